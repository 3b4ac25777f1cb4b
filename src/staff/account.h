// Staff accounts and everything that handles a PIN: the account as the interface sees it and as it sends a
// new one, the name and PIN check, the current and the legacy PIN hash, and the unusable credential that
// fills a mirror row in `local_users`.
#pragma once

#include <string>
#include <string_view>

#include "core/json_decode.h"
#include "core/result.h"
#include "storage/pool.h"
#include "storage/sqlite.h"

namespace wexlo::staff {

// Rounds of the current PIN hash after its first digest.
inline constexpr std::uint32_t kPinHashRounds = 150'000;

struct Account {
  std::string id;
  std::string full_name;
  std::string role;  // "admin" or "staff"
  bool active = false;

  friend bool operator==(const Account&, const Account&) = default;
};

inline json::Record<Account> json_record(json::Tag<Account>) {
  using R = Account;
  return json::Record<R>("Account")
      .field("id", &R::id)
      .field("fullName", &R::full_name)
      .field("role", &R::role)
      .field("active", &R::active);
}

// A new account as the interface sends it: an object with both keys as strings (others ignored), or an array
// of exactly two strings, name first. Taken as sent; validate_account checks it.
struct AccountInput {
  std::string full_name;
  std::string pin;
};

inline json::Record<AccountInput> json_record(json::Tag<AccountInput>) {
  using R = AccountInput;
  return json::Record<R>("AccountInput", {.array_form = true})
      .field("fullName", &R::full_name)
      .field("pin", &R::pin);
}

// A (pin_hash, pin_salt) pair.
struct Credential {
  std::string hash;
  std::string salt;
};

// The current PIN hash: SHA-256 of "salt:pin", then 150,000 rounds each over the previous digest, the salt
// and the round number (0 first) as four little-endian bytes; 64 lower-case hexadecimal digits.
std::string hash_pin(std::string_view pin, std::string_view salt);

// The hash of the first schema version: standard base64 of SHA-256 of "salt:pin" (44 characters).
std::string legacy_hash(std::string_view pin, std::string_view salt);

// A current credential for `pin` with a fresh salt (a version-4 UUID text).
Result<Credential> new_pin_credential(std::string_view pin);

// A fresh pair in the current credential's shape that is the hash of no PIN: the mirror rows in `local_users`
// carry it, so a copy of the database never holds a quickly tested form of a PIN.
Result<Credential> unusable_legacy_credential();

// Makes `credential` the PIN of the account `id` in the caller's write transaction, so that it signs in with
// it at once: the account is active, no wrong PINs are counted and no lock holds. Its mirror row in
// `local_users`, which may still carry a quickly tested hash of an older PIN, gets a fresh unusable
// credential. Both rows take `now` as updated_at. A failed write is the database error sentence.
Result<void> store_pin_credential(const storage::PooledTransaction& transaction, std::string_view id,
                                  const Credential& credential, std::string_view now);

// The name and PIN check, in this order: the name trimmed of White_Space must have 1 to 100 characters
// ("Enter a staff name under 100 characters."); the PIN, untrimmed, must be 4 to 8 ASCII digits ("PIN must
// contain 4 to 8 digits.").
Result<void> validate_account(const AccountInput& input);

// The account of a row that has the columns id, full_name, role and active (active only when it is 1); a
// column that is missing or of another type gives the database error sentence.
Result<Account> account(const storage::Statement& row);

}  // namespace wexlo::staff
