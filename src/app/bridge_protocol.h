// The message protocol between the page and the shell, without the webview: reading the page's dialog
// requests and writing the replies. The page posts one object per request and always gets back the text of
// {"ok": <value>} or {"error": "<sentence>"}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.h"
#include "core/result.h"

namespace wexlo::app {

// The request kinds, by the value of the message's "type" member.
inline constexpr std::string_view kCommandRequest = "command";
inline constexpr std::string_view kOpenDialogRequest = "dialog.open";
inline constexpr std::string_view kMessageDialogRequest = "dialog.message";

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "db"
};

struct OpenDialogRequest {
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
};

enum class MessageKind { kInfo, kWarning, kError };

struct MessageDialogRequest {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::kInfo;
  std::vector<std::string> buttons;  // never empty once decoded
};

// Read from the whole message as JSON text; one sentence when a member is missing or of the wrong kind.
Result<OpenDialogRequest> decode_open_dialog_request(std::string_view message_json);
Result<MessageDialogRequest> decode_message_dialog_request(std::string_view message_json);

// The glob that matches one extension in either case ("db" gives "*.[dD][bB]").
std::string extension_pattern(std::string_view extension);

// A command's answer as the reply text: its result JSON inside "ok", or its sentence inside "error".
std::string command_reply(const commands::Answer& answer);
std::string error_reply(std::string_view sentence);
// A dialog's answer: the chosen path or button label, or null when nothing was chosen.
std::string choice_reply(const std::optional<std::string>& choice);
// The answer of an open-file dialog that allows several files: the list of paths, or null.
std::string choices_reply(const std::optional<std::vector<std::string>>& choices);

std::string unknown_command_sentence(std::string_view name);
std::string unknown_request_sentence(std::string_view type);
std::string arguments_not_object_sentence(std::string_view name);

}  // namespace wexlo::app
