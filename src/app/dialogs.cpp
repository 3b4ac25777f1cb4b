// The native GTK dialogs, shown asynchronously so the main loop keeps serving the page while one is open.
#include "app/dialogs.h"

#include "app/main_thread.h"

namespace wexlo::app {

namespace {

// One dialog's answer. Exactly one answer is given: from the response, or as cancelled when the dialog goes
// away without one (its window was destroyed).
template <class Choice>
struct DialogCall {
  std::function<void(std::optional<Choice>)> done;
  bool answered = false;

  void answer(std::optional<Choice> choice) {
    if (answered) return;
    // Set before `done` runs, so a second answer arriving while the callback is still at work is
    // dropped too.
    answered = true;
    done(std::move(choice));
  }
};

// GLib calls this when the "response" handler is released, which happens as the dialog is
// destroyed. It is the one place that deletes the call. After a normal response the nullopt given
// here is ignored; without a response it is the cancelled answer.
template <class Choice>
void free_call(gpointer data, GClosure*) {
  auto* call = static_cast<DialogCall<Choice>*>(data);
  call->answer(std::nullopt);
  delete call;
}

std::optional<std::vector<std::string>> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<char*>(item->data));
  }
  // The caller owns both the list and the strings in it; the paths were copied out above, so both
  // can go.
  g_slist_free_full(files, g_free);
  // An accepted dialog without any file path counts as cancelled, so `done` never receives an
  // empty list.
  if (paths.empty()) return std::nullopt;
  return paths;
}

void on_open_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall<std::vector<std::string>>*>(data);
  std::optional<std::vector<std::string>> choice;
  if (response == GTK_RESPONSE_ACCEPT) choice = chosen_files(GTK_FILE_CHOOSER(dialog));
  // Answered before the destroy below, which releases the handler and leads to free_call; by then
  // `answered` is set and the cancel there does nothing.
  call->answer(std::move(choice));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

struct MessageCall {
  DialogCall<std::string> call;
  // A copy of the labels, because the dialog outlives show_message_dialog and the request it was
  // given by reference.
  std::vector<std::string> buttons;
};

void free_message_call(gpointer data, GClosure*) {
  auto* message_call = static_cast<MessageCall*>(data);
  message_call->call.answer(std::nullopt);
  delete message_call;
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* message_call = static_cast<MessageCall*>(data);
  std::optional<std::string> pressed;
  // Buttons carry their index as response id, while GTK's own ids, such as the one for closing the
  // window, are negative. With "Stage restore" and "Cancel", 1 gives "Cancel" and a closed window
  // gives nullopt.
  if (response >= 0 && static_cast<std::size_t>(response) < message_call->buttons.size()) {
    pressed = message_call->buttons[static_cast<std::size_t>(response)];
  }
  message_call->call.answer(std::move(pressed));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// GTK reads an underscore in a button label as a mnemonic mark; a doubled one shows as itself.
std::string literal_label(const std::string& label) {
  std::string escaped;
  for (char c : label) {
    escaped += c;
    // "daily_report" becomes "daily__report", which GTK shows with one underscore.
    if (c == '_') escaped += '_';
  }
  return escaped;
}

const char* message_icon(MessageKind kind) {
  switch (kind) {
    case MessageKind::kWarning:
      return "dialog-warning";
    case MessageKind::kError:
      return "dialog-error";
    case MessageKind::kInfo:
      break;
  }
  return "dialog-information";
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::kWarning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::kError:
      return GTK_MESSAGE_ERROR;
    case MessageKind::kInfo:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Follows the same rule as DialogCall: the first answer counts and later ones are dropped. Here
// the answer also releases a waiting worker, so a dialog that ends without one would leave that
// worker blocked.
struct SaveCall {
  std::function<void(std::optional<std::filesystem::path>)> done;
  bool answered = false;
  void answer(std::optional<std::filesystem::path> path) {
    if (answered) return;
    answered = true;
    done(std::move(path));
  }
};

void free_save_call(gpointer data, GClosure*) {
  auto* call = static_cast<SaveCall*>(data);
  call->answer(std::nullopt);
  delete call;
}

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<SaveCall*>(data);
  std::optional<std::filesystem::path> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    // GTK hands over a newly allocated string, freed once the path has copied it. A null name
    // leaves `path` empty, and the answer is then the same as a cancel.
    if (char* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); filename != nullptr) {
      path = std::filesystem::path(filename);
      g_free(filename);
    }
  }
  call->answer(std::move(path));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void make_modal_over(GtkWidget* dialog, GtkWindow* parent) {
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (parent != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    // A dialog that goes away with its parent gives no response; the release of its handler then
    // answers as cancelled.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const OpenDialogRequest& request,
                      std::function<void(std::optional<std::vector<std::string>>)> done) {
  GtkFileChooserAction action =
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title.c_str(), parent, action, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  for (const FileFilter& wanted : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    // Several extensions go into one filter, which shows a file that matches any of its patterns.
    for (const std::string& extension : wanted.extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  make_modal_over(dialog, parent);
  // From the connection below on, the signal handler owns the call, and free_call deletes it.
  auto* call = new DialogCall<std::vector<std::string>>{std::move(done)};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_open_response), call,
                        free_call<std::vector<std::string>>, GConnectFlags(0));
  gtk_widget_show(dialog);
}

void show_message_dialog(GtkWindow* parent, const MessageDialogRequest& request,
                         std::function<void(std::optional<std::string>)> done) {
  // The message goes in through "%s" because this parameter is a printf format; a percent sign in
  // the text would otherwise be read as a conversion.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(request.kind),
                                             GTK_BUTTONS_NONE, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // GTK 3 no longer shows the kind's icon by itself; a warning has to look like one.
  GtkWidget* icon = gtk_image_new_from_icon_name(message_icon(request.kind), GTK_ICON_SIZE_DIALOG);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(icon);
  for (std::size_t i = 0; i < request.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), literal_label(request.buttons[i]).c_str(),
                          static_cast<gint>(i));
  }
  if (request.kind == MessageKind::kWarning && request.buttons.size() > 1) {
    // A warning asks before something that cannot be taken back: Return picks the way out (the last
    // button, "Cancel"), so a stray key press never confirms it.
    const auto way_out = static_cast<gint>(request.buttons.size() - 1);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), way_out);
    // Return presses a focused button whatever the default response is, so the way out needs the
    // focus as well. With two buttons its id is 1.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), way_out));
  }
  make_modal_over(dialog, parent);
  auto* call = new MessageCall{DialogCall<std::string>{std::move(done)}, request.buttons};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), call, free_message_call,
                        GConnectFlags(0));
  gtk_widget_show(dialog);
}

// The weak pointer makes GLib set `parent_` to null when the window is finalized, so later dialogs
// open without a parent. The old registration has to go first, or the end of the old window would
// clear the pointer to the new one.
void GtkSaveDialog::set_parent(GtkWindow* parent) {
  if (parent_ != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  parent_ = parent;
  if (parent_ != nullptr) g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
}

Result<std::optional<std::filesystem::path>> GtkSaveDialog::choose_save_path(
    const core::SaveDialogRequest& request) {
  // The main thread would wait here for an answer that only its own loop can deliver, and would
  // never wake.
  if (on_main_thread()) return fail("The save dialog cannot be opened from the main thread.");
  // Shared by the worker and the dialog: at shut-down the worker can return while a queued or open
  // dialog still holds the slot.
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::optional<std::filesystem::path>();
  }
  // The request is captured by value for the same reason: this work can still be queued after the
  // caller has gone. `self` keeps the service alive until then.
  run_on_main_thread(
      [self = shared_from_this(), request, slot] { self->open_on_main_thread(request, slot); });
  std::unique_lock lock(mutex_);
  // The wait gives up the mutex, so `answer` and `shut_down` can get in. Leaving because of
  // `closed_` returns the slot's path, still empty if no answer came, which reads as cancelled.
  answered_.wait(lock, [&] { return slot->answered || closed_; });
  return slot->path;
}

void GtkSaveDialog::open_on_main_thread(const core::SaveDialogRequest& request, std::shared_ptr<Slot> slot) {
  {
    std::lock_guard lock(mutex_);
    // Shut-down may have come between the request and this turn of the loop. The slot needs no
    // answer then, since `closed_` has already released the worker.
    if (closed_) return;
  }
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(request.title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!request.suggested_name.empty())
    gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  if (request.filter_pattern) {
    GtkFileFilter* filter = gtk_file_filter_new();
    // Without a name the filter shows its own pattern, for instance "*.csv".
    gtk_file_filter_set_name(filter, request.filter_name.value_or(*request.filter_pattern).c_str());
    gtk_file_filter_add_pattern(filter, request.filter_pattern->c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  make_modal_over(dialog, parent_);
  auto* call = new SaveCall{[self = shared_from_this(), slot](std::optional<std::filesystem::path> path) {
    self->answer(slot, std::move(path));
  }};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_save_response), call, free_save_call,
                        GConnectFlags(0));
  gtk_widget_show(dialog);
}

// Each request has its own slot, but all waiting workers share one condition variable. Everyone is
// woken, and those whose slot is still unanswered go back to waiting.
void GtkSaveDialog::answer(const std::shared_ptr<Slot>& slot, std::optional<std::filesystem::path> path) {
  {
    std::lock_guard lock(mutex_);
    slot->answered = true;
    slot->path = std::move(path);
  }
  answered_.notify_all();
}

void GtkSaveDialog::shut_down() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex, so a worker that has just tested its condition is already waiting
    // when the notification comes and cannot miss it.
    closed_ = true;
  }
  answered_.notify_all();
}

}  // namespace wexlo::app
