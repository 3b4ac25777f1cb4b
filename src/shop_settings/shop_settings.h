// The shop settings record: the shop's name, address and phone, the bill texts, the bill number prefix, the
// bill's show switches and the tag settings. Stored as one `app_settings` row per field (the row key is the
// field's name), read back leniently (whatever is stored reads as some record), and cleaned by `validate`
// before a save. Its JSON form on the command interface is strict: unknown and repeated keys are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_decode.h"
#include "core/result.h"
#include "printing/print_document.h"
#include "storage/sqlite.h"

namespace wexlo::shop_settings {

inline constexpr std::string_view kDefaultShopName = "Wexlo";
inline constexpr std::string_view kDefaultOrderPrefix = "LA";
inline constexpr std::uint16_t kDefaultTagLengthTenths = 300;

using Pair = std::pair<std::string, std::string>;

struct ShopSettings {
  std::string shop_name{kDefaultShopName};
  std::string shop_address;
  std::string shop_phone;
  std::string receipt_footer;  // may hold line feeds
  std::string receipt_message;
  std::string order_prefix{kDefaultOrderPrefix};
  bool print_shop_name_on_bill = true;
  bool print_shop_address = true;
  bool print_shop_phone = true;
  bool print_customer_phone = true;
  bool print_received_at = true;
  bool print_ready_by = true;
  bool print_shop_name_on_tags = false;
  std::string tag_line;
  std::uint16_t tag_length_tenths = kDefaultTagLengthTenths;

  friend bool operator==(const ShopSettings&, const ShopSettings&) = default;

  // The record built from stored (key, value) pairs: the first pair of each row key counts, values are
  // trimmed, a missing or blank row takes its default. Never fails.
  static ShopSettings from_pairs(const std::vector<Pair>& pairs);
  // The 15 (row key, text) pairs in field order: flags "true"/"false", the tag length in millimetres with
  // exactly one decimal ("30.0").
  std::vector<Pair> entries() const;
  // The shop block of a bill: the five texts cut to their first 200 characters, the six bill switches.
  printing::BillHeader bill_header() const;
};

// The 15 row keys in field order.
const std::vector<std::string>& row_keys();

// (key, value) text pairs of the rows of a "SELECT key,value" statement, run to its end.
Result<std::vector<Pair>> pairs_from(storage::Statement& rows);
// The stored settings rows on `connection` (a pooled connection or an open transaction's).
Result<std::vector<Pair>> read_pairs(storage::Connection& connection);
// The record as `connection` sees it; order saving and bill editing call it inside their write transaction.
Result<ShopSettings> load_for_order(storage::Connection& connection);

// One-field checks: trimmed text, or the sentence naming `label`.
Result<std::string> clean_text(std::string_view label, std::string_view text, std::size_t limit,
                               bool required);
// The bill footer: line breaks unified, each line trimmed, outer blank lines dropped.
Result<std::string> clean_footer(std::string_view label, std::string_view text, std::size_t limit);
// The bill number prefix, upper-cased: 1 to 6 of A-Z and 0-9.
Result<std::string> clean_prefix(std::string_view text);
// The cleaned record, or the sentence of the first check that fails.
Result<ShopSettings> validate(const ShopSettings& record);

json::Record<ShopSettings> json_record(json::Tag<ShopSettings>);

}  // namespace wexlo::shop_settings
