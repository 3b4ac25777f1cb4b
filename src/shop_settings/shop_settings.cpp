// The shop settings record: reading from rows, the rows' text form, the JSON form and validation.
#include "shop_settings/shop_settings.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>

#include "core/counter_helpers.h"
#include "core/text.h"
#include "printing/print_document.h"

namespace wexlo::shop_settings {
namespace {

// The first match wins, so later pairs with the same key have no effect. The returned view points
// into `pairs` and is valid only while that vector lives unchanged.
std::optional<std::string_view> find(const std::vector<Pair>& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs) {
    if (k == key) return std::string_view(v);
  }
  return std::nullopt;
}

// Missing and blank are treated alike: a stored "   " for shop_name gives the fallback "Wexlo".
// The result is a copy, so it outlives `pairs`.
std::string text_or(const std::vector<Pair>& pairs, std::string_view key, std::string_view fallback) {
  const auto value = find(pairs, key);
  if (!value) return std::string(fallback);
  const std::string_view trimmed = core::trim(*value);
  if (trimmed.empty()) return std::string(fallback);
  return std::string(trimmed);
}

bool flag_or(const std::vector<Pair>& pairs, std::string_view key, bool fallback) {
  const auto value = find(pairs, key);
  if (!value) return fallback;
  const std::string_view trimmed = core::trim(*value);
  if (trimmed.empty()) return fallback;
  // The match is case-sensitive, and any other non-blank text means off even when the fallback is
  // true: "True" and "yes" switch a default-on flag off, while a blank row leaves it on.
  return trimmed == "1" || trimmed == "true";
}

// A stored tag length: a decimal number of millimetres (optional sign, fraction and exponent) from 30 to 200;
// anything else reads as the default. Parsed with from_chars, which ignores the process locale.
std::uint16_t tag_length_from(const std::vector<Pair>& pairs) {
  const auto value = find(pairs, "tag_length_mm");
  if (!value) return kDefaultTagLengthTenths;
  std::string_view text = core::trim(*value);
  // from_chars does not accept a leading plus sign, so it is removed first and "+40" reads as 400
  // tenths.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Catches both a blank row and a lone "+", which is empty once the sign is gone.
  if (text.empty()) return kDefaultTagLengthTenths;
  double millimetres = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), millimetres, std::chars_format::general);
  // from_chars stops at the first character it cannot use and still reports success, so the end
  // pointer must be compared as well: "35mm" parses as 35 but stops at the "m" and gives the
  // default.
  if (error != std::errc() || end != text.data() + text.size()) return kDefaultTagLengthTenths;
  // from_chars also accepts "inf" and "nan", and NaN would slip through both range comparisons
  // because each is false for it. The range is tested before rounding, so 200.04 gives the default
  // instead of rounding down to 2000.
  if (!std::isfinite(millimetres) || millimetres < 30.0 || millimetres > 200.0)
    return kDefaultTagLengthTenths;
  // Rounds to whole tenths: "32.46" becomes 324.6 and then 325. The range check above keeps the
  // result between 300 and 2000, which fits 16 bits.
  return static_cast<std::uint16_t>(std::round(millimetres * 10.0));
}

// Covers the characters below space, including tab, line feed and carriage return, then DEL and
// the C1 controls up to U+009F.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Works on whole characters because a UTF-8 continuation byte can have a value in the control
// range: the Devanagari letter U+0905 ends in byte 0x85, and a byte-by-byte test would refuse it.
bool has_control(std::string_view text, bool allow_line_feed) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::optional<char32_t> c = core::next_scalar(text, offset);
    // Bytes that give no character are passed over without being judged. The loop relies on
    // next_scalar having moved `offset`, since nothing else here does.
    if (!c) continue;
    if (allow_line_feed && *c == U'\n') continue;
    if (is_control(*c)) return true;
  }
  return false;
}

}  // namespace

// The order must match entries(), and the count must match the placeholders in read_pairs. A new
// setting also needs a line in from_pairs and json_record.
const std::vector<std::string>& row_keys() {
  static const std::vector<std::string> keys = {"shop_name",
                                                "shop_address",
                                                "shop_phone",
                                                "receipt_footer",
                                                "receipt_message",
                                                "order_prefix",
                                                "print_shop_name_on_bill",
                                                "print_shop_address",
                                                "print_shop_phone",
                                                "print_customer_phone",
                                                "print_received_at",
                                                "print_ready_by",
                                                "print_shop_name_on_tags",
                                                "tag_line",
                                                "tag_length_mm"};
  return keys;
}

// Looks up each field by key, so the order of `pairs` does not matter and unknown keys are
// ignored. Texts are trimmed but not validated: a stored prefix "ab" stays lower case until the
// record goes through validate.
ShopSettings ShopSettings::from_pairs(const std::vector<Pair>& pairs) {
  ShopSettings s;
  s.shop_name = text_or(pairs, "shop_name", kDefaultShopName);
  s.shop_address = text_or(pairs, "shop_address", "");
  s.shop_phone = text_or(pairs, "shop_phone", "");
  s.receipt_footer = text_or(pairs, "receipt_footer", "");
  s.receipt_message = text_or(pairs, "receipt_message", "");
  s.order_prefix = text_or(pairs, "order_prefix", kDefaultOrderPrefix);
  s.print_shop_name_on_bill = flag_or(pairs, "print_shop_name_on_bill", true);
  s.print_shop_address = flag_or(pairs, "print_shop_address", true);
  s.print_shop_phone = flag_or(pairs, "print_shop_phone", true);
  s.print_customer_phone = flag_or(pairs, "print_customer_phone", true);
  s.print_received_at = flag_or(pairs, "print_received_at", true);
  s.print_ready_by = flag_or(pairs, "print_ready_by", true);
  // The one switch that is off when its row is missing or blank.
  s.print_shop_name_on_tags = flag_or(pairs, "print_shop_name_on_tags", false);
  s.tag_line = text_or(pairs, "tag_line", "");
  s.tag_length_tenths = tag_length_from(pairs);
  return s;
}

// This is the text form in which two records can be compared row by row. Flags always come out as
// "true" or "false", so a row stored as "1" yields the same text as one stored as "true".
std::vector<Pair> ShopSettings::entries() const {
  const auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
  // The tag length is split with integer arithmetic, so no floating-point rounding enters: 325
  // gives 32 and 5, hence "32.5", and 300 gives "30.0".
  return {
      {"shop_name", shop_name},
      {"shop_address", shop_address},
      {"shop_phone", shop_phone},
      {"receipt_footer", receipt_footer},
      {"receipt_message", receipt_message},
      {"order_prefix", order_prefix},
      {"print_shop_name_on_bill", flag(print_shop_name_on_bill)},
      {"print_shop_address", flag(print_shop_address)},
      {"print_shop_phone", flag(print_shop_phone)},
      {"print_customer_phone", flag(print_customer_phone)},
      {"print_received_at", flag(print_received_at)},
      {"print_ready_by", flag(print_ready_by)},
      {"print_shop_name_on_tags", flag(print_shop_name_on_tags)},
      {"tag_line", tag_line},
      {"tag_length_mm", fmt::format("{}.{}", tag_length_tenths / 10, tag_length_tenths % 10)},
  };
}

printing::BillHeader ShopSettings::bill_header() const {
  // A header text never exceeds what print validation allows, whatever the rows hold.
  const auto first_200 = [](const std::string& text) {
    // Steps over up to 200 characters and cuts at the byte offset reached, so a multi-byte
    // character is never split. 199 three-byte letters and a line feed, for example, keep 598
    // bytes. The footer needs this even when validated, as it may hold 600 characters.
    std::size_t offset = 0;
    for (int count = 0; count < 200 && offset < text.size(); ++count) core::next_scalar(text, offset);
    return text.substr(0, offset);
  };
  printing::BillHeader header;
  header.shop_name = first_200(shop_name);
  header.address = first_200(shop_address);
  header.phone = first_200(shop_phone);
  header.message = first_200(receipt_message);
  header.footer = first_200(receipt_footer);
  header.show_shop_name = print_shop_name_on_bill;
  header.show_shop_address = print_shop_address;
  header.show_shop_phone = print_shop_phone;
  header.show_customer_phone = print_customer_phone;
  header.show_received_at = print_received_at;
  header.show_ready_by = print_ready_by;
  return header;
}

// Columns are fetched by name, so the statement must produce columns called `key` and `value`. The
// first failure discards the pairs gathered so far; no rows at all gives an empty list, not an
// error.
Result<std::vector<Pair>> pairs_from(storage::Statement& rows) {
  std::vector<Pair> pairs;
  while (true) {
    auto more = rows.step();
    // step() has two layers: an error, or a flag that tells whether a row is ready. Both must be
    // checked before a column is read.
    if (!more) return fail(core::db_err(more.error()));
    if (!*more) break;
    auto key = rows.text("key");
    if (!key) return fail(core::db_err(key.error()));
    auto value = rows.text("value");
    if (!value) return fail(core::db_err(value.error()));
    pairs.emplace_back(std::move(*key), std::move(*value));
  }
  return pairs;
}

Result<std::vector<Pair>> read_pairs(storage::Connection& connection) {
  // The 15 placeholders must equal the size of row_keys(). There is no ORDER BY, so rows come in
  // no promised order, and readers have to look them up by key.
  auto statement =
      connection.prepare("SELECT key,value FROM app_settings WHERE key IN (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  if (!statement) return fail(core::db_err(statement.error()));
  int index = 0;
  for (const std::string& key : row_keys()) {
    // SQLite numbers parameters from 1, hence the increment before use: the keys take positions 1
    // to 15.
    if (auto bound = statement->bind(++index, key); !bound) return fail(core::db_err(bound.error()));
  }
  return pairs_from(*statement);
}

// Takes the caller's connection so that settings changed earlier in the same transaction are seen.
// A failure here is a database failure, because from_pairs accepts any stored text.
Result<ShopSettings> load_for_order(storage::Connection& connection) {
  return ShopSettings::from_pairs(TRY(read_pairs(connection)));
}

Result<std::string> clean_text(std::string_view label, std::string_view text, std::size_t limit,
                               bool required) {
  // Trimming comes first, so outer spaces do not count towards the limit and an outer line break
  // is dropped: "  Clean Corner\n" passes, while a tab between the words is refused.
  const std::string_view trimmed = core::trim(text);
  if (has_control(trimmed, false))
    return fail(fmt::format("{} cannot contain line breaks or control characters.", label));
  if (core::char_count(trimmed) > limit)
    return fail(fmt::format("{} must be {} characters or fewer.", label, limit));
  // The label is lower-cased to fit inside the sentence: "Shop name" gives "Enter the shop name."
  if (required && trimmed.empty()) return fail(fmt::format("Enter the {}.", core::to_lower(label)));
  return std::string(trimmed);
}

Result<std::string> clean_footer(std::string_view label, std::string_view text, std::size_t limit) {
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Turns CR LF and a lone CR into one line feed each, so "\r\rOne\rTwo" becomes "\n\nOne\nTwo".
    // Skipping the LF of a pair keeps it from counting as a second break.
    if (text[i] == '\r') {
      unified.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      unified.push_back(text[i]);
    }
  }
  // Must follow the unifying step, or every carriage return would be refused. It runs before
  // trimming, unlike in clean_text, so a tab at the end of a line is an error and is not silently
  // removed.
  if (has_control(unified, true)) return fail(fmt::format("{} cannot contain control characters.", label));
  std::string joined;
  std::size_t start = 0;
  bool first = true;
  // Handles one line per round. A final line feed leaves `start` at the end of the text, so it
  // adds no empty last line.
  while (start < unified.size()) {
    std::size_t end = unified.find('\n', start);
    if (end == std::string::npos) end = unified.size();
    // Writing the break before every line except the first keeps inner blank lines: "Thank you",
    // "" and "  Visit again  " join to "Thank you\n\nVisit again".
    if (!first) joined.push_back('\n');
    joined.append(core::trim(std::string_view(unified).substr(start, end - start)));
    first = false;
    start = end + 1;
  }
  // Removes leading and trailing blank lines. The limit is measured on this cleaned text, in which
  // the remaining line feeds count as characters.
  std::string cleaned(core::trim(joined));
  if (core::char_count(cleaned) > limit)
    return fail(fmt::format("{} must be {} characters or fewer.", label, limit));
  return cleaned;
}

Result<std::string> clean_prefix(std::string_view text) {
  // Upper-casing comes before the length check because it can lengthen the text: "ß" becomes the
  // two letters "SS".
  const std::string upper = core::to_upper(core::trim(text));
  // Counting bytes is enough here, since the loop below refuses everything outside ASCII and an
  // accepted prefix has one byte per character.
  bool ok = !upper.empty() && upper.size() <= 6;
  for (char c : upper) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) ok = false;
  }
  if (!ok) return fail("The bill number prefix must be 1 to 6 letters or digits.");
  return upper;
}

Result<ShopSettings> validate(const ShopSettings& record) {
  // The limits are in tenths of a millimetre and inclusive. This check comes first, so a record
  // with a bad tag length and an empty name reports the tag length.
  if (record.tag_length_tenths < 300 || record.tag_length_tenths > 2000) {
    return fail("Tag cut length must be between 30 and 200 mm.");
  }
  // The copy carries over the switches and the tag length, which need no cleaning. The texts are
  // replaced below, and `record` itself stays as sent.
  ShopSettings cleaned = record;
  // TRY leaves at the first failure, so the order of these lines decides which message a record
  // with several faults gets.
  cleaned.shop_name = TRY(clean_text("Shop name", record.shop_name, 60, true));
  cleaned.shop_address = TRY(clean_text("Address", record.shop_address, 120, false));
  cleaned.shop_phone = TRY(clean_text("Phone", record.shop_phone, 20, false));
  cleaned.receipt_footer = TRY(clean_footer("Bill footer / terms", record.receipt_footer, 600));
  cleaned.receipt_message = TRY(clean_text("Message line", record.receipt_message, 120, false));
  cleaned.order_prefix = TRY(clean_prefix(record.order_prefix));
  cleaned.tag_line = TRY(clean_text("Tag line", record.tag_line, 40, false));
  return cleaned;
}

// Keys without kDefaulted must be present: name, address, phone, footer and prefix. The others
// keep their ShopSettings default when absent. Decoding neither trims nor applies validate's
// limits, so a decoded record still has to pass validate before it is stored. The tag length is in
// millimetres in JSON and in tenths in the record: 45 reads as 450.
json::Record<ShopSettings> json_record(json::Tag<ShopSettings>) {
  using R = ShopSettings;
  return json::Record<R>("ShopSettings", {.refuse_unknown_keys = true})
      .field("shopName", &R::shop_name)
      .field("shopAddress", &R::shop_address)
      .field("shopPhone", &R::shop_phone)
      .field("receiptFooter", &R::receipt_footer)
      .field("receiptMessage", &R::receipt_message, json::kDefaulted)
      .field("orderPrefix", &R::order_prefix)
      .field("printShopNameOnBill", &R::print_shop_name_on_bill, json::kDefaulted)
      .field("printShopAddress", &R::print_shop_address, json::kDefaulted)
      .field("printShopPhone", &R::print_shop_phone, json::kDefaulted)
      .field("printCustomerPhone", &R::print_customer_phone, json::kDefaulted)
      .field("printReceivedAt", &R::print_received_at, json::kDefaulted)
      .field("printReadyBy", &R::print_ready_by, json::kDefaulted)
      .field("printShopNameOnTags", &R::print_shop_name_on_tags, json::kDefaulted)
      .field("tagLine", &R::tag_line, json::kDefaulted)
      .custom("tagLengthMm", &R::tag_length_tenths, printing::tenths_mm::read, printing::tenths_mm::write,
              json::kDefaulted);
}

}  // namespace wexlo::shop_settings
