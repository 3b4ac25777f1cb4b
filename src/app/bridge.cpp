// The script message channel: reads each message the page posts, hands it to the command table or a dialog,
// and sends the reply back as JSON text.
#include "app/bridge.h"

#include <memory>
#include <optional>
#include <string>

#include "app/bridge_protocol.h"
#include "app/dialogs.h"
#include "app/gobject_ptr.h"
#include "app/main_thread.h"

namespace wexlo::app {

namespace {

// The page's pending reply. The reply value has to be made in the message's own JavaScript context, so the
// context is held alongside. Created, used and released on the main thread only.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    // A reply never sent goes back to the page as undefined, which it reports as a failure without a
    // sentence.
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const std::string& reply_json) {
    if (sent_) return;
    sent_ = true;
    BytesPtr bytes(g_bytes_new(reply_json.data(), reply_json.size()));
    GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(context_, bytes.get()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;
};

// Workers hold the reply until they answer; whoever drops it last, the release happens on the main thread.
std::shared_ptr<PendingReply> pending_reply(WebKitScriptMessageReply* reply, JSCValue* message) {
  return std::shared_ptr<PendingReply>(
      new PendingReply(reply, jsc_value_get_context(message)),
      [](PendingReply* pending) { run_on_main_thread([pending] { delete pending; }); });
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  BytesPtr bytes(jsc_value_to_string_as_bytes(value.get()));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data == nullptr ? "" : data, size);
}

std::optional<std::string> as_json(JSCValue* value) {
  CharsPtr text(jsc_value_to_json(value, 0));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

}  // namespace

Bridge::Bridge(WebKitUserContentManager* manager, GtkWindow* parent)
    : manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager))), parent_(parent) {
  g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  std::string signal = std::string("script-message-with-reply-received::") + kMessageChannel;
  handler_id_ = g_signal_connect(manager_, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kMessageChannel, nullptr);
}

Bridge::~Bridge() {
  if (parent_ != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  g_signal_handler_disconnect(manager_, handler_id_);
  webkit_user_content_manager_unregister_script_message_handler(manager_, kMessageChannel);
  g_object_unref(manager_);
}

void Bridge::serve(const commands::CommandTable& table) {
  table_ = &table;
  std::vector<std::function<void()>> waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& deliver : waiting) deliver();
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
  static_cast<Bridge*>(self)->handle(message, reply);
  return TRUE;
}

void Bridge::handle(JSCValue* message, WebKitScriptMessageReply* reply) {
  if (table_ == nullptr) {
    // Set-up has not finished: the message waits, holding what it needs to be answered later.
    g_object_ref(message);
    webkit_script_message_reply_ref(reply);
    waiting_.push_back([this, message, reply] {
      handle(message, reply);
      g_object_unref(message);
      webkit_script_message_reply_unref(reply);
    });
    return;
  }

  auto pending = pending_reply(reply, message);
  std::optional<std::string> type;
  if (jsc_value_is_object(message) && !jsc_value_is_array(message)) type = string_property(message, "type");
  if (!type) {
    pending->send(error_reply("The request has no type."));
    return;
  }

  if (*type == kCommandRequest) {
    std::optional<std::string> name = string_property(message, "name");
    if (!name) {
      pending->send(error_reply("The command request has no name."));
      return;
    }
    std::string args_json = "{}";
    GObjectPtr<JSCValue> args(jsc_value_object_get_property(message, "args"));
    if (args && !jsc_value_is_undefined(args.get()) && !jsc_value_is_null(args.get())) {
      std::optional<std::string> text;
      if (jsc_value_is_object(args.get()) && !jsc_value_is_array(args.get())) text = as_json(args.get());
      if (!text || !text->starts_with('{')) {
        pending->send(error_reply(arguments_not_object_sentence(*name)));
        return;
      }
      args_json = std::move(*text);
    }
    bool known = table_->dispatch(*name, args_json, [pending](commands::Answer answer) {
      // The reply text is written on the worker; only handing it to the page waits for the main thread.
      std::string reply_json = command_reply(answer);
      run_on_main_thread([pending, reply_json = std::move(reply_json)] { pending->send(reply_json); });
    });
    if (!known) pending->send(error_reply(unknown_command_sentence(*name)));
    return;
  }

  if (*type == kOpenDialogRequest || *type == kMessageDialogRequest) {
    std::optional<std::string> message_json = as_json(message);
    if (!message_json) {
      pending->send(error_reply("The dialog request cannot be read."));
      return;
    }
    if (*type == kOpenDialogRequest) {
      Result<OpenDialogRequest> request = decode_open_dialog_request(*message_json);
      if (!request) {
        pending->send(error_reply(request.error()));
        return;
      }
      bool multiple = request->multiple;
      show_open_dialog(
          parent_, *request, [pending, multiple](std::optional<std::vector<std::string>> chosen) {
            if (multiple) {
              pending->send(choices_reply(chosen));
            } else {
              pending->send(
                  choice_reply(chosen ? std::optional<std::string>(chosen->front()) : std::nullopt));
            }
          });
    } else {
      Result<MessageDialogRequest> request = decode_message_dialog_request(*message_json);
      if (!request) {
        pending->send(error_reply(request.error()));
        return;
      }
      show_message_dialog(parent_, *request, [pending](std::optional<std::string> pressed) {
        pending->send(choice_reply(pressed));
      });
    }
    return;
  }

  pending->send(error_reply(unknown_request_sentence(*type)));
}

}  // namespace wexlo::app
