// The strict JSON reader on nlohmann's SAX parser, the two compact writers, and the decoder's sentences.
#include "core/json.h"

#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <unordered_set>
#include <utility>
#include <vector>

namespace wexlo::json {
namespace {

// Marks a binary value that `read` made from an integer literal too long for i64 and u64. JSON text can never
// produce a binary value, so the marker cannot be confused with anything read.
constexpr std::uint64_t kLongIntegerSubtype = 0x6c6f6e67;  // "long"

bool is_integer_literal(const std::string& text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '-' && i == 0) continue;
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Line and column (both from 1) of the byte at `offset`, as the syntax errors count them.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// Builds the tree while nlohmann's parser walks the text. It keeps its own stack, so nesting costs no
// recursion.
class TreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit TreeBuilder(RepeatedKeys repeats) : repeats_(repeats) {}

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
  bool number_float(number_float_t value, const string_t& written) override {
    // nlohmann falls back to a float when an integer literal overflows; keep such a literal as written.
    if (is_integer_literal(written)) {
      return add(
          Json::binary(std::vector<std::uint8_t>(written.begin(), written.end()), kLongIntegerSubtype));
    }
    return add(Json(value));
  }
  bool string(string_t& value) override { return add(Json(std::move(value))); }
  bool binary(binary_t&) override { return false; }  // only binary formats have these, never JSON text

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& key) override {
    Frame& frame = frames_.back();
    if (repeats_ == RepeatedKeys::kRefuse && !frame.keys.insert(key).second) {
      error_ = messages::duplicate_field(key);
      return false;
    }
    frame.key = std::move(key);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = syntax_message(position, ex);
    return false;
  }

  void set_text(std::string_view text) { text_ = text; }
  Json take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json* container;
    std::string key;                       // the key whose value comes next, in an object
    std::unordered_set<std::string> keys;  // keys seen so far, only when repeats are refused
  };

  // Places a finished value in the container being built and returns where it now lives.
  Json* place(Json&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.container->is_array()) {
      auto& array = *frame.container->get_ptr<Json::array_t*>();
      array.push_back(std::move(value));
      return &array.back();
    }
    // Append to the member vector directly, so a kept repeat stays a member of its own in written order.
    auto& members = static_cast<Json::object_t::Container&>(*frame.container->get_ptr<Json::object_t*>());
    members.emplace_back(std::move(frame.key), std::move(value));
    return &members.back().second;
  }

  bool add(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    if (frames_.size() >= kMaxDepth) {
      error_ = fmt::format("JSON nesting is deeper than {} levels", kMaxDepth);
      return false;
    }
    Json* placed = place(std::move(container));
    frames_.push_back(Frame{placed, {}, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  std::string syntax_message(std::size_t position, const nlohmann::detail::exception& ex) const {
    std::string what = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag; the rest is one readable line.
    if (const auto end = what.find("] "); !what.empty() && what.front() == '[' && end != std::string::npos) {
      what.erase(0, end + 2);
    }
    if (what.starts_with("parse error at line ")) return what;
    // Errors other than syntax errors (a number too large for a double) carry no place: add it. nlohmann's
    // position is just past the last byte it read.
    const auto [line, column] = line_and_column(text_, position == 0 ? 0 : position - 1);
    return fmt::format("parse error at line {}, column {}: {}", line, column, what);
  }

  RepeatedKeys repeats_;
  std::string_view text_;
  Json root_;
  std::vector<Frame> frames_;
  std::string error_;
};

std::string dump(const auto& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

Result<Json> read(std::string_view text, RepeatedKeys repeats) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fail("parse error at line 1, column 1: a byte order mark is not allowed before the JSON value");
  }
  // nlohmann takes a NUL byte for the end of the input, which would let "1\0garbage" through. No JSON text
  // holds a raw NUL (not even inside a string), so any NUL is refused.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    const auto [line, column] = line_and_column(text, nul);
    return fail(fmt::format("parse error at line {}, column {}: a NUL byte is not allowed in JSON text", line,
                            column));
  }
  try {
    TreeBuilder builder(repeats);
    builder.set_text(text);
    const bool parsed =
        Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false);
    if (!parsed) {
      if (builder.error().empty()) return fail("the JSON text could not be read");
      return fail(builder.error());
    }
    return builder.take_root();
  } catch (const std::exception& ex) {
    return fail(fmt::format("the JSON text could not be read: {}", ex.what()));
  } catch (...) {
    return fail("the JSON text could not be read");
  }
}

std::string write(const Json& value) {
  return dump(value);
}

std::string write_sorted(const SortedJson& value) {
  return dump(value);
}

bool is_long_integer(const Json& value) {
  if (!value.is_binary()) return false;
  const auto& binary = *value.get_ptr<const Json::binary_t*>();
  return binary.has_subtype() && binary.subtype() == kLongIntegerSubtype;
}

std::string_view long_integer_text(const Json& value) {
  if (!is_long_integer(value)) return {};
  const auto& bytes = *value.get_ptr<const Json::binary_t*>();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

namespace messages {

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", dump(value));
    case Json::value_t::string:
      return fmt::format("string {}", dump(value));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      if (is_long_integer(value)) return fmt::format("integer `{}`", long_integer_text(value));
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "no value";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string invalid_integer_value(std::string_view integer, std::string_view expected) {
  return fmt::format("invalid value: integer `{}`, expected {}", integer, expected);
}

std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

std::string unknown_field(std::string_view key, std::span<const std::string> expected_keys) {
  switch (expected_keys.size()) {
    case 0:
      return fmt::format("unknown field `{}`, there are no fields", key);
    case 1:
      return fmt::format("unknown field `{}`, expected `{}`", key, expected_keys[0]);
    case 2:
      return fmt::format("unknown field `{}`, expected `{}` or `{}`", key, expected_keys[0],
                         expected_keys[1]);
    default:
      break;
  }
  std::string list;
  for (const std::string& expected : expected_keys) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", expected);
  }
  return fmt::format("unknown field `{}`, expected one of {}", key, list);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

}  // namespace messages

}  // namespace wexlo::json
