// PIN hashing, account checks and the storing of a new PIN.
#include "staff/account.h"

#include <cstring>

#include "core/counter_helpers.h"
#include "core/hash.h"
#include "core/ids.h"
#include "core/text.h"

namespace wexlo::staff {
namespace {

// Turns a PIN into a stored credential and checks new accounts before they are saved. A new
// credential draws a random salt and runs the many-round hash over it; storing it writes that pair
// to the account row and a random, unmatchable pair to the mirror row, both on the caller's
// transaction, which the caller commits. Failures of the writes and of row mapping leave here as
// one database error sentence.
constexpr std::size_t kMaxNameCharacters = 100;
constexpr std::size_t kMinPinDigits = 4;
constexpr std::size_t kMaxPinDigits = 8;

// Compares bytes, so digits of other scripts, which take several bytes in UTF-8, fail the range
// test, as does a blank at either end.
bool is_valid_pin(std::string_view pin) {
  if (pin.size() < kMinPinDigits || pin.size() > kMaxPinDigits) return false;
  for (char c : pin) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string hash_pin(std::string_view pin, std::string_view salt) {
  // Each round's input is laid out once in one buffer (digest, salt, round number) and only the digest and
  // the number change in place, so a round is a single update of one context: no allocation, no copying of
  // the salt.
  core::Sha256 context;
  core::Sha256Digest digest;
  context.update(salt);
  context.update(":");
  context.update(pin);
  context.finish(digest);
  // With a 36-character salt the block is 32 + 36 + 4 = 72 bytes, and the salt stays at offset 32
  // throughout.
  std::string block(core::kSha256Size + salt.size() + 4, '\0');
  std::memcpy(block.data() + core::kSha256Size, salt.data(), salt.size());
  char* const round_bytes = block.data() + core::kSha256Size + salt.size();
  for (std::uint32_t round = 0; round < kPinHashRounds; ++round) {
    std::memcpy(block.data(), digest.data(), core::kSha256Size);
    // Shifting fixes the byte order whatever the machine's own: the last round, 149,999
    // (0x0249EF), is stored as EF 49 02 00. Stored hashes depend on this order and on the round
    // count.
    round_bytes[0] = static_cast<char>(round & 0xFF);
    round_bytes[1] = static_cast<char>((round >> 8) & 0xFF);
    round_bytes[2] = static_cast<char>((round >> 16) & 0xFF);
    round_bytes[3] = static_cast<char>((round >> 24) & 0xFF);
    context.update(block);
    context.finish(digest);
  }
  return core::hex(core::digest_bytes(digest));
}

std::string legacy_hash(std::string_view pin, std::string_view salt) {
  std::string joined;
  joined.reserve(salt.size() + 1 + pin.size());
  joined.append(salt).append(":").append(pin);
  return core::base64_encode(core::sha256(joined));
}

Result<Credential> new_pin_credential(std::string_view pin) {
  std::string salt = TRY(core::uuid_v4());
  std::string hash = hash_pin(pin, salt);
  return Credential{std::move(hash), std::move(salt)};
}

Result<Credential> unusable_legacy_credential() {
  // The hash covers two random ids that are dropped on return, and the salt is a third one
  // unrelated to them.
  const core::Uuid first = TRY(core::new_uuid());
  const core::Uuid second = TRY(core::new_uuid());
  const core::Uuid salt = TRY(core::new_uuid());
  return Credential{core::hex(core::sha256(first.simple() + second.simple())), salt.text()};
}

Result<void> store_pin_credential(const storage::PooledTransaction& transaction, std::string_view id,
                                  const Credential& credential, std::string_view now) {
  // Made before the first UPDATE, so a failure to generate ids returns with neither row touched.
  const Credential mirror = TRY(unusable_legacy_credential());
  // The lambda gathers the errors of both statements, so that they are wrapped in one place below.
  auto written = [&]() -> Result<void> {
    TRY(transaction->execute(
        "UPDATE counter_accounts SET pin_hash=?,pin_salt=?,active=1,failed_attempts=0,locked_until=NULL,"
        "updated_at=? WHERE id=?",
        credential.hash, credential.salt, now, id));
    TRY(transaction->execute("UPDATE local_users SET pin_hash=?,pin_salt=?,updated_at=? WHERE id=?",
                             mirror.hash, mirror.salt, now, id));
    return {};
  }();
  if (!written) return fail(core::db_err(written.error()));
  return {};
}

Result<void> validate_account(const AccountInput& input) {
  const std::string_view name = core::trim(input.full_name);
  if (name.empty() || core::char_count(name) > kMaxNameCharacters) {
    return fail("Enter a staff name under 100 characters.");
  }
  if (!is_valid_pin(input.pin)) return fail("PIN must contain 4 to 8 digits.");
  return {};
}

Result<Account> account(const storage::Statement& row) {
  auto mapped = [&]() -> Result<Account> {
    Account out;
    out.id = TRY(row.text("id"));
    out.full_name = TRY(row.text("full_name"));
    out.role = TRY(row.text("role"));
    out.active = TRY(row.integer("active")) == 1;
    return out;
  }();
  if (!mapped) return fail(core::db_err(mapped.error()));
  return mapped;
}

}  // namespace wexlo::staff
