// Reading the page's dialog requests and writing the shell's replies.
#include "app/bridge_protocol.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace wexlo::app {

namespace {

using nlohmann::json;

// The result carries its own quotes and escapes, so callers place it in a reply or a sentence
// without adding any: a"b becomes "a\"b". Without the replace handler, dump would throw on invalid
// UTF-8.
std::string json_string(std::string_view text) {
  // A sentence with broken UTF-8 still reaches the page, with the bad bytes replaced.
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<json> parse_object(std::string_view text, std::string_view what) {
  // The last argument turns exceptions off: malformed text comes back as a discarded value and
  // takes the same error path as valid JSON that is not an object, such as a list.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    return fail(fmt::format("The {} request is not a JSON object.", what));
  }
  return value;
}

// A missing member and an explicit null count as the same. When the member is optional both give
// an empty string, which the caller cannot tell from "" sent by the page. `required` asks only for
// presence, so an empty text passes, and a value of another type is an error either way.
Result<std::string> text_member(const json& object, const char* key, std::string_view what, bool required) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) {
    if (required) return fail(fmt::format("The {} request has no \"{}\".", what, key));
    return std::string();
  }
  if (!found->is_string()) return fail(fmt::format("The \"{}\" of the {} request must be text.", key, what));
  return found->get<std::string>();
}

Result<bool> flag_member(const json& object, const char* key, std::string_view what) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return false;
  // Nothing is converted: 0, 1 and "true" are refused, and only absence or null means false.
  if (!found->is_boolean()) {
    return fail(fmt::format("The \"{}\" of the {} request must be true or false.", key, what));
  }
  return found->get<bool>();
}

Result<std::vector<std::string>> texts_member(const json& object, const char* key, std::string_view what) {
  std::vector<std::string> texts;
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return texts;
  std::string wrong = fmt::format("The \"{}\" of the {} request must be a list of texts.", key, what);
  if (!found->is_array()) return fail(wrong);
  for (const json& item : *found) {
    // One entry that is not text, null included, fails the whole list; entries are never skipped.
    if (!item.is_string()) return fail(wrong);
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// Extensions end up in a glob built by extension_pattern, so characters with a meaning there, such
// as *, ? and [, must not pass. "tar.gz" is accepted; "*" and the empty text are not.
bool is_plain_extension(std::string_view extension) {
  if (extension.empty()) return false;
  for (char c : extension) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                 c == '-' || c == '+' || c == '.';
    if (!plain) return false;
  }
  return true;
}

constexpr std::string_view kOpenWhat = "open-file dialog";
constexpr std::string_view kMessageWhat = "message dialog";

}  // namespace

// Reading stops at the first fault, whose sentence goes back to the page as the error. Members not
// asked for here, such as the message's own "type", are ignored.
Result<OpenDialogRequest> decode_open_dialog_request(std::string_view message_json) {
  json message = TRY(parse_object(message_json, kOpenWhat));
  OpenDialogRequest request;
  request.title = TRY(text_member(message, "title", kOpenWhat, false));
  request.multiple = TRY(flag_member(message, "multiple", kOpenWhat));
  request.directory = TRY(flag_member(message, "directory", kOpenWhat));
  auto filters = message.find("filters");
  if (filters != message.end() && !filters->is_null()) {
    if (!filters->is_array()) return fail("The \"filters\" of the open-file dialog request must be a list.");
    for (const json& item : *filters) {
      if (!item.is_object()) return fail("Each filter of the open-file dialog request must be an object.");
      FileFilter filter;
      filter.name = TRY(text_member(item, "name", "file filter", true));
      // The list may be missing or empty, so a filter can come out with a name and no extensions.
      filter.extensions = TRY(texts_member(item, "extensions", "file filter"));
      for (const std::string& extension : filter.extensions) {
        if (!is_plain_extension(extension)) {
          return fail(fmt::format("The file extension {} of the open-file dialog request is not valid.",
                                  json_string(extension)));
        }
      }
      request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

Result<MessageDialogRequest> decode_message_dialog_request(std::string_view message_json) {
  json message = TRY(parse_object(message_json, kMessageWhat));
  MessageDialogRequest request;
  request.title = TRY(text_member(message, "title", kMessageWhat, false));
  request.message = TRY(text_member(message, "message", kMessageWhat, true));
  std::string kind = TRY(text_member(message, "kind", kMessageWhat, false));
  // An absent, null or empty kind means info. The names are matched exactly, so "Warning" is
  // refused.
  if (kind.empty() || kind == "info") {
    request.kind = MessageKind::kInfo;
  } else if (kind == "warning") {
    request.kind = MessageKind::kWarning;
  } else if (kind == "error") {
    request.kind = MessageKind::kError;
  } else {
    return fail(fmt::format("The message dialog kind {} is not info, warning or error.", json_string(kind)));
  }
  request.buttons = TRY(texts_member(message, "buttons", kMessageWhat));
  for (const std::string& button : request.buttons) {
    if (button.empty()) return fail("A button of the message dialog request has no label.");
  }
  // Runs after the label check, so a decoded request always has at least one button and none
  // without a label.
  if (request.buttons.empty()) request.buttons.push_back("OK");
  return request;
}

// Spells both cases of each ASCII letter so that the glob matches either: "mp3" becomes
// "*.[mM][pP]3", which also finds SONG.MP3. Other characters are copied unchanged, which relies on
// is_plain_extension having kept glob characters out.
std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    if (c >= 'a' && c <= 'z') {
      // The arithmetic yields an int; without the cast fmt would print the number 80 for 'p'
      // instead of the letter P.
      pattern += fmt::format("[{}{}]", c, static_cast<char>(c - 'a' + 'A'));
    } else if (c >= 'A' && c <= 'Z') {
      pattern += fmt::format("[{}{}]", static_cast<char>(c - 'A' + 'a'), c);
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::string command_reply(const commands::Answer& answer) {
  if (!answer) return error_reply(answer.error());
  // The result is already JSON text; it is placed as it stands so its key order and numbers are kept.
  const std::string& result = *answer;
  // Doubled braces are fmt's escape for single ones: the result [1,2] gives {"ok":[1,2]}, and an
  // empty result gives {"ok":null}. The text is not parsed here, so a command must return
  // well-formed JSON.
  return fmt::format("{{\"ok\":{}}}", result.empty() ? std::string_view("null") : std::string_view(result));
}

std::string error_reply(std::string_view sentence) {
  return fmt::format("{{\"error\":{}}}", json_string(sentence));
}

// No choice is sent as null, which stays distinct from an empty text, sent as "".
std::string choice_reply(const std::optional<std::string>& choice) {
  return fmt::format("{{\"ok\":{}}}", choice ? json_string(*choice) : std::string("null"));
}

// Without a value the answer is null rather than an empty list, the same as for a single choice,
// so the page can tell "nothing chosen" from a list.
std::string choices_reply(const std::optional<std::vector<std::string>>& choices) {
  if (!choices) return choice_reply(std::nullopt);
  json list = json::array();
  for (const std::string& choice : *choices) list.push_back(choice);
  return fmt::format("{{\"ok\":{}}}", list.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The name comes from the page and is shown quoted and escaped. error_reply then escapes the whole
// sentence once more, so these quotes do not break the reply.
std::string unknown_command_sentence(std::string_view name) {
  return fmt::format("Unknown command {}.", json_string(name));
}

std::string unknown_request_sentence(std::string_view type) {
  return fmt::format("Unknown request type {}.", json_string(type));
}

std::string arguments_not_object_sentence(std::string_view name) {
  return fmt::format("The arguments of {} must be a JSON object.", name);
}

}  // namespace wexlo::app
