// The native dialogs: the open-file and message dialogs the page asks for, and the save dialog that the
// system itself opens from a worker thread.
#pragma once

#include <gtk/gtk.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge_protocol.h"
#include "core/save_dialog.h"

namespace wexlo::app {

// Both show a modal dialog over `parent` and return at once; `done` runs on the main thread with the chosen
// paths or the label of the button pressed, or nullopt when the dialog was cancelled or closed.
void show_open_dialog(GtkWindow* parent, const OpenDialogRequest& request,
                      std::function<void(std::optional<std::vector<std::string>>)> done);
void show_message_dialog(GtkWindow* parent, const MessageDialogRequest& request,
                         std::function<void(std::optional<std::string>)> done);

// The save dialog lent to the system: a worker asks, the dialog opens on the main thread, and the worker
// waits while the main loop goes on serving the page.
class GtkSaveDialog : public core::SaveDialog, public std::enable_shared_from_this<GtkSaveDialog> {
 public:
  // Main thread only. The window the dialog belongs to; held weakly.
  void set_parent(GtkWindow* parent);

  Result<std::optional<std::filesystem::path>> choose_save_path(
      const core::SaveDialogRequest& request) override;

  // After the main loop has ended: every waiting and every later request is answered as cancelled, since no
  // dialog can open any more.
  void shut_down();

 private:
  struct Slot {
    bool answered = false;
    std::optional<std::filesystem::path> path;
  };
  void open_on_main_thread(const core::SaveDialogRequest& request, std::shared_ptr<Slot> slot);
  void answer(const std::shared_ptr<Slot>& slot, std::optional<std::filesystem::path> path);

  GtkWindow* parent_ = nullptr;  // main thread only
  std::mutex mutex_;
  std::condition_variable answered_;
  bool closed_ = false;
};

}  // namespace wexlo::app
