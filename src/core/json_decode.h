// Typed JSON records: each input or result type declares its fields once, and one decoder and one encoder
// work from that declaration. Messages come from core/json.h, so every record refuses in the same words.
//
// Declaring a record. Beside the struct, in the struct's own namespace, define `json_record(json::Tag<T>)`
// returning the declaration (found by argument-dependent lookup; built once, on first use):
//
//   struct AccountInput {
//     std::string full_name;
//     std::string pin;
//   };
//   inline json::Record<AccountInput> json_record(json::Tag<AccountInput>) {
//     using R = AccountInput;
//     return json::Record<R>("AccountInput", {.array_form = true})
//         .field("fullName", &R::full_name)
//         .field("pin", &R::pin);
//   }
//
// Fields, in declared order (the order of the array form, of "missing field" and of the written object):
//   .field(key, &R::m)                    required; but a std::optional member is optional: null or absent
//                                         gives no value, written as null when it has none
//   .field(key, &R::m, json::kDefaulted)  may be absent and then keeps the member's value in `R{}` (give the
//                                         default as the member's initializer); null is refused
//   .field(key, &R::m, json::kOmitWhenAbsent)   std::optional member, read as optional, left out of the
//                                         written object when it has no value
//   .custom(key, &R::m, reader, writer [, json::kDefaulted | json::kOmitWhenAbsent])
//                                         a field with its own reader `Result<V>(const json::Json&)` and
//                                         writer `json::Json(const V&)`, V the member type (or, for a
//                                         std::optional member, its value type: null then gives no value
//                                         without calling the reader). A plain member's reader also gets
//                                         null, so it can refuse it with `json::decode<double>(v)` and the
//                                         like.
//   .flatten(&R::m)                       the members of record m stand at this record's own level: this
//                                         record's keys are read as they are met, every other key is held
//                                         aside; after this record's own missing keys are reported, m is read
//                                         from the held keys. Such a record is refused as an array. When the
//                                         outer record refuses unknown keys, a key that neither it nor a
//                                         flattened part declares is refused, the message listing both.
// Options: `.array_form = true` also accepts an array of the values in field order, which may end early only
// where every left-out field has a default (optional and defaulted fields), and may not be longer than the
// field count; `.refuse_unknown_keys = true` refuses a key that is not declared ("unknown field `x`, expected
// `a` or `b`") instead of skipping it with its value.
//
// Value types: std::string ("a string"), bool ("a boolean"), every integer type (i64, u32, u16, ... by width;
// only integers written without fraction or exponent, in range), double ("f64": any JSON number),
// std::vector<T> ("a sequence"), std::optional<T>, declared records ("struct Name"), and raw trees
// `json::Json` / `json::SortedJson` (any value, no repeated keys inside). Another value type can be added by
// specialising `json::Codec<T>` with `read`, `write` and `expected`.
//
// Decoding and writing, as a subsystem does it:
//
//   // An input argument, in the command table: the argument object is read once with repeats kept, then
//   // each argument is decoded by key in the order of the command's arguments.
//   const json::Json args = TRY(json::read(args_text, json::RepeatedKeys::kKeep));
//   AccountInput input = TRY(json::decode_argument<AccountInput>(args, "input"));
//   auto filter = TRY(json::decode_argument<std::optional<std::string>>(args, "filter"));
//
//   // A stored document, read from its text (repeats kept for the decoder, as above):
//   TagDocument document = TRY(json::decode_text<TagDocument>(payload_json));
//
//   // A result: declare it like an input (the declaration serves both ways), then encode and write it.
//   struct Account { std::string id; std::string full_name; std::string role; bool active = false; };
//   inline json::Record<Account> json_record(json::Tag<Account>) {
//     using R = Account;
//     return json::Record<R>("Account").field("id", &R::id).field("fullName", &R::full_name)
//         .field("role", &R::role).field("active", &R::active);
//   }
//   std::string text = json::write(json::encode(account));    // {"id":"...","fullName":"...",...}
//   std::string list = json::write(json::encode(accounts));   // a std::vector<Account> as an array
//
//   // Audit details and row values: the same trees, keys sorted at every level.
//   std::string details = json::write_sorted(json::SortedJson(json::encode(account)));
//
// `decode_argument` follows the command table's argument types: text (std::string), count (std::uint32_t),
// integer (std::int64_t), flag (bool), list of texts (std::vector<std::string>) and records must be present;
// optional text and optional records (std::optional<T>) may be null or absent. A key given twice is refused.
// Its error is the decoder's sentence alone; the command table adds the key and the command's name.
#pragma once

#include <fmt/format.h>

#include <charconv>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace wexlo::json {

template <class T>
struct Tag {};

inline constexpr struct DefaultedTag {
} kDefaulted;
inline constexpr struct OmitWhenAbsentTag {
} kOmitWhenAbsent;

struct RecordOptions {
  bool array_form = false;
  bool refuse_unknown_keys = false;
};

template <class R>
class Record;

// How one value type is read, written and named in type errors. Specialised below for the supported types.
template <class T>
struct Codec;

template <class R>
concept DeclaredRecord = requires {
  { json_record(Tag<R>{}) } -> std::same_as<Record<R>>;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
Result<T> decode(const Json& value) {
  return Codec<T>::read(value);
}

template <class T>
Json encode(const T& value) {
  return Codec<T>::write(value);
}

template <class T>
Result<T> decode_text(std::string_view text) {
  const Json value = TRY(read(text, RepeatedKeys::kKeep));
  return Codec<T>::read(value);
}

namespace detail {

// The members of an object in written order, repeats included.
inline const Json::object_t::Container& members(const Json& object) {
  return *object.get_ptr<const Json::object_t*>();
}

inline void append_member(Json& object, const std::string& key, Json value) {
  static_cast<Json::object_t::Container&>(*object.get_ptr<Json::object_t*>())
      .emplace_back(key, std::move(value));
}

// A raw tree made fit to keep: repeated keys refused, long integers turned into the doubles they denote.
inline Result<Json> plain_tree(const Json& value) {
  if (is_long_integer(value)) {
    const std::string_view text = long_integer_text(value);
    double number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return Json(number);
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : *value.get_ptr<const Json::array_t*>()) out.push_back(TRY(plain_tree(item)));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    std::unordered_set<std::string_view> seen;
    for (const auto& [key, item] : members(value)) {
      if (!seen.insert(key).second) return fail(messages::duplicate_field(key));
      append_member(out, key, TRY(plain_tree(item)));
    }
    return out;
  }
  return value;
}

}  // namespace detail

template <>
struct Codec<std::string> {
  static std::string expected() { return "a string"; }
  static Result<std::string> read(const Json& value) {
    if (const auto* text = value.get_ptr<const std::string*>()) return *text;
    return fail(messages::invalid_type(value, expected()));
  }
  static Json write(const std::string& value) { return value; }
};

template <>
struct Codec<bool> {
  static std::string expected() { return "a boolean"; }
  static Result<bool> read(const Json& value) {
    if (const auto* flag = value.get_ptr<const bool*>()) return *flag;
    return fail(messages::invalid_type(value, expected()));
  }
  static Json write(bool value) { return value; }
};

template <std::integral T>
requires(!std::same_as<T, bool>) struct Codec<T> {
  static std::string expected() {
    return fmt::format("{}{}", std::is_signed_v<T> ? 'i' : 'u', sizeof(T) * 8);
  }
  static Result<T> read(const Json& value) {
    // nlohmann types every non-negative integer as unsigned and every negative one as signed.
    if (const auto* number = value.get_ptr<const Json::number_unsigned_t*>()) {
      if (std::in_range<T>(*number)) return static_cast<T>(*number);
      return fail(messages::invalid_integer_value(fmt::format("{}", *number), expected()));
    }
    if (const auto* number = value.get_ptr<const Json::number_integer_t*>()) {
      if (std::in_range<T>(*number)) return static_cast<T>(*number);
      return fail(messages::invalid_integer_value(fmt::format("{}", *number), expected()));
    }
    if (is_long_integer(value))
      return fail(messages::invalid_integer_value(long_integer_text(value), expected()));
    return fail(messages::invalid_type(value, expected()));
  }
  static Json write(T value) { return value; }
};

template <>
struct Codec<double> {
  static std::string expected() { return "f64"; }
  static Result<double> read(const Json& value) {
    if (const auto* number = value.get_ptr<const Json::number_float_t*>()) return *number;
    if (const auto* number = value.get_ptr<const Json::number_unsigned_t*>())
      return static_cast<double>(*number);
    if (const auto* number = value.get_ptr<const Json::number_integer_t*>())
      return static_cast<double>(*number);
    if (is_long_integer(value)) return TRY(detail::plain_tree(value)).get<double>();
    return fail(messages::invalid_type(value, expected()));
  }
  static Json write(double value) { return value; }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string expected() { return "a sequence"; }
  static Result<std::vector<T>> read(const Json& value) {
    const auto* items = value.get_ptr<const Json::array_t*>();
    if (items == nullptr) return fail(messages::invalid_type(value, expected()));
    std::vector<T> out;
    out.reserve(items->size());
    for (const Json& item : *items) out.push_back(TRY(Codec<T>::read(item)));
    return out;
  }
  static Json write(const std::vector<T>& value) {
    Json out = Json::array();
    for (const T& item : value) out.push_back(Codec<T>::write(item));
    return out;
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static std::string expected() { return Codec<T>::expected(); }
  static Result<std::optional<T>> read(const Json& value) {
    if (value.is_null()) return std::optional<T>();
    return std::optional<T>(TRY(Codec<T>::read(value)));
  }
  static Json write(const std::optional<T>& value) {
    if (!value) return nullptr;
    return Codec<T>::write(*value);
  }
};

template <>
struct Codec<Json> {
  static std::string expected() { return "any value"; }
  static Result<Json> read(const Json& value) { return detail::plain_tree(value); }
  static Json write(const Json& value) { return value; }
};

template <>
struct Codec<SortedJson> {
  static std::string expected() { return "any value"; }
  static Result<SortedJson> read(const Json& value) { return SortedJson(TRY(detail::plain_tree(value))); }
  static Json write(const SortedJson& value) { return Json(value); }
};

// The one declaration of record R, built on first use.
template <DeclaredRecord R>
const Record<R>& record_of() {
  static const Record<R> declaration = json_record(Tag<R>{});
  return declaration;
}

template <DeclaredRecord R>
struct Codec<R> {
  static std::string expected() { return record_of<R>().expected(); }
  static Result<R> read(const Json& value) { return record_of<R>().read(value); }
  static Json write(const R& value) { return record_of<R>().write(value); }
};

template <class R>
class Record {
 public:
  explicit Record(std::string name, RecordOptions options = {}) : name_(std::move(name)), options_(options) {}

  template <class M>
  Record&& field(std::string key, M R::*member) && {
    return std::move(*this).add_plain(std::move(key), member,
                                      kIsOptional<M> ? Presence::kOptional : Presence::kRequired, false);
  }
  template <class M>
  Record&& field(std::string key, M R::*member, DefaultedTag) && {
    return std::move(*this).add_plain(std::move(key), member, Presence::kDefaulted, false);
  }
  template <class M>
  Record&& field(std::string key, std::optional<M> R::*member, OmitWhenAbsentTag) && {
    return std::move(*this).add_plain(std::move(key), member, Presence::kOptional, true);
  }

  template <class M, class Reader, class Writer>
  Record&& custom(std::string key, M R::*member, Reader reader, Writer writer) && {
    return std::move(*this).add_custom(std::move(key), member, std::move(reader), std::move(writer),
                                       kIsOptional<M> ? Presence::kOptional : Presence::kRequired, false);
  }
  template <class M, class Reader, class Writer>
  Record&& custom(std::string key, M R::*member, Reader reader, Writer writer, DefaultedTag) && {
    return std::move(*this).add_custom(std::move(key), member, std::move(reader), std::move(writer),
                                       Presence::kDefaulted, false);
  }
  template <class M, class Reader, class Writer>
  Record&& custom(std::string key, std::optional<M> R::*member, Reader reader, Writer writer,
                  OmitWhenAbsentTag) && {
    return std::move(*this).add_custom(std::move(key), member, std::move(reader), std::move(writer),
                                       Presence::kOptional, true);
  }

  template <DeclaredRecord M>
  Record&& flatten(M R::*member) && {
    Entry entry;
    entry.flattened = true;
    entry.read = [member](R& out, const Json& held) -> Result<void> {
      out.*member = TRY(record_of<M>().read_object(held));
      return {};
    };
    entry.write = [member](const R& in, Json& object) { record_of<M>().write_members(in.*member, object); };
    entry.declares = [](const std::string& key) { return record_of<M>().declares_key(key); };
    entry.keys = [] { return record_of<M>().all_keys(); };
    entries_.push_back(std::move(entry));
    has_flatten_ = true;
    return std::move(*this);
  }

  const std::string& name() const { return name_; }
  std::string expected() const { return "struct " + name_; }

  // Whether `key` is one of this record's keys, its flattened parts' included.
  bool declares_key(const std::string& key) const {
    for (const Entry& entry : entries_) {
      if (entry.flattened ? entry.declares(key) : entry.key == key) return true;
    }
    return false;
  }
  // Every key the record reads at its own level, in field order, a flattened part's keys in its place.
  std::vector<std::string> all_keys() const {
    std::vector<std::string> keys;
    for (const Entry& entry : entries_) {
      if (!entry.flattened) {
        keys.push_back(entry.key);
        continue;
      }
      std::vector<std::string> inner = entry.keys();
      keys.insert(keys.end(), inner.begin(), inner.end());
    }
    return keys;
  }

  Result<R> read(const Json& value) const {
    if (value.is_object()) return read_object(value);
    if (value.is_array() && options_.array_form && !has_flatten_) return read_array(value);
    return fail(messages::invalid_type(value, expected()));
  }

  Result<R> read_object(const Json& object) const {
    if (!object.is_object()) return fail(messages::invalid_type(object, expected()));
    R out{};
    std::vector<bool> seen(entries_.size(), false);
    Json held;  // the keys a flattened record reads, only when there is one
    if (has_flatten_) held = Json::object();
    for (const auto& [key, value] : detail::members(object)) {
      const std::optional<std::size_t> index = index_of(key);
      if (!index) {
        if (has_flatten_) {
          if (options_.refuse_unknown_keys && !declares_key(key)) {
            return fail(messages::unknown_field(key, all_keys()));
          }
          detail::append_member(held, key, value);
        } else if (options_.refuse_unknown_keys) {
          return fail(messages::unknown_field(key, keys_));
        }
        continue;
      }
      if (seen[*index]) return fail(messages::duplicate_field(key));
      seen[*index] = true;
      TRY(entries_[*index].read(out, value));
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& entry = entries_[i];
      if (!seen[i] && !entry.flattened && entry.presence == Presence::kRequired) {
        return fail(messages::missing_field(entry.key));
      }
    }
    for (const Entry& entry : entries_) {
      if (entry.flattened) TRY(entry.read(out, held));
    }
    return out;
  }

  Json write(const R& value) const {
    Json object = Json::object();
    write_members(value, object);
    return object;
  }

  void write_members(const R& value, Json& object) const {
    for (const Entry& entry : entries_) entry.write(value, object);
  }

 private:
  enum class Presence { kRequired, kDefaulted, kOptional };

  struct Entry {
    std::string key;
    Presence presence = Presence::kRequired;
    bool flattened = false;
    // Reads the value under the key (or, when flattened, the held keys) into the record.
    std::function<Result<void>(R&, const Json&)> read;
    // Appends the field's member (or the flattened record's members) to an object.
    std::function<void(const R&, Json&)> write;
    // A flattened record's keys: whether it declares one, and all of them in order.
    std::function<bool(const std::string&)> declares;
    std::function<std::vector<std::string>()> keys;
  };

  template <class M>
  Record&& add_plain(std::string key, M R::*member, Presence presence, bool omit_when_absent) && {
    Entry entry;
    entry.key = key;
    entry.presence = presence;
    entry.read = [member](R& out, const Json& value) -> Result<void> {
      out.*member = TRY(Codec<M>::read(value));
      return {};
    };
    entry.write = [key, member, omit_when_absent](const R& in, Json& object) {
      if constexpr (kIsOptional<M>) {
        if (omit_when_absent && !(in.*member).has_value()) return;
      }
      detail::append_member(object, key, Codec<M>::write(in.*member));
    };
    return std::move(*this).add(std::move(entry));
  }

  template <class M, class Reader, class Writer>
  Record&& add_custom(std::string key, M R::*member, Reader reader, Writer writer, Presence presence,
                      bool omit_when_absent) && {
    Entry entry;
    entry.key = key;
    entry.presence = presence;
    entry.read = [member, reader](R& out, const Json& value) -> Result<void> {
      if constexpr (kIsOptional<M>) {
        if (value.is_null()) {
          out.*member = std::nullopt;
          return {};
        }
      }
      out.*member = TRY(reader(value));
      return {};
    };
    entry.write = [key, member, writer, omit_when_absent](const R& in, Json& object) {
      if constexpr (kIsOptional<M>) {
        if (!(in.*member).has_value()) {
          if (!omit_when_absent) detail::append_member(object, key, nullptr);
          return;
        }
        detail::append_member(object, key, writer(*(in.*member)));
      } else {
        detail::append_member(object, key, writer(in.*member));
      }
    };
    return std::move(*this).add(std::move(entry));
  }

  Record&& add(Entry entry) && {
    keys_.push_back(entry.key);
    entries_.push_back(std::move(entry));
    return std::move(*this);
  }

  std::optional<std::size_t> index_of(const std::string& key) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (!entries_[i].flattened && entries_[i].key == key) return i;
    }
    return std::nullopt;
  }

  Result<R> read_array(const Json& array) const {
    const auto& items = *array.get_ptr<const Json::array_t*>();
    R out{};
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < items.size() && i < count; ++i) TRY(entries_[i].read(out, items[i]));
    for (std::size_t i = items.size(); i < count; ++i) {
      if (entries_[i].presence == Presence::kRequired) {
        return fail(messages::invalid_length(
            items.size(), fmt::format("{} with {} element{}", expected(), count, count == 1 ? "" : "s")));
      }
    }
    if (items.size() > count) return fail(messages::invalid_length(items.size(), "fewer elements in array"));
    return out;
  }

  std::string name_;
  RecordOptions options_;
  std::vector<Entry> entries_;
  std::vector<std::string> keys_;  // the declared keys in order, as "unknown field" lists them
  bool has_flatten_ = false;
};

template <class T>
Result<T> decode_argument(const Json& args, std::string_view key) {
  if (!args.is_object()) return fail(messages::invalid_type(args, "a map"));
  const Json* found = nullptr;
  for (const auto& [name, value] : detail::members(args)) {
    if (name != key) continue;
    if (found != nullptr) return fail(messages::duplicate_field(key));
    found = &value;
  }
  if (found == nullptr) {
    if constexpr (kIsOptional<T>) {
      return T();
    } else {
      return fail(messages::missing_field(key));
    }
  }
  return Codec<T>::read(*found);
}

}  // namespace wexlo::json
