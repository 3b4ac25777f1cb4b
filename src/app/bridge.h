// The bridge between the page and the system: the "wexlo" script message channel of the webview. Commands go
// to the command table, dialog requests to the native dialogs; every reply goes back on the main thread.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

#include "commands/command_table.h"

namespace wexlo::app {

inline constexpr const char* kMessageChannel = "wexlo";

class Bridge {
 public:
  // Registers the channel on `manager`; `parent` is the window the page's dialogs belong to. Main thread
  // only.
  Bridge(WebKitUserContentManager* manager, GtkWindow* parent);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // From now on messages are served by `table`, beginning with those that arrived before; until this is
  // called every message waits. `table` lives until the program ends.
  void serve(const commands::CommandTable& table);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(JSCValue* message, WebKitScriptMessageReply* reply);

  WebKitUserContentManager* manager_;  // a reference of our own
  GtkWindow* parent_;                  // weak
  gulong handler_id_ = 0;
  const commands::CommandTable* table_ = nullptr;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace wexlo::app
