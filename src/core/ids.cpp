// Random bytes and version-4 UUIDs on OpenSSL's RAND_bytes.
#include "core/ids.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "core/hash.h"

namespace wexlo::core {
namespace {

// Fills `out` from OpenSSL's generator; RAND_bytes takes an int length, so long requests go in pieces.
Result<void> fill_random(char* bytes, std::size_t count) {
  auto* out = reinterpret_cast<unsigned char*>(bytes);
  while (count > 0) {
    // The cap keeps the cast to int below from overflowing. A count of zero skips the loop and
    // succeeds without calling OpenSSL.
    const std::size_t take = std::min<std::size_t>(count, INT_MAX);
    if (RAND_bytes(out, static_cast<int>(take)) != 1) {
      // This takes the oldest queued error; clearing the rest keeps them from being reported for a
      // later OpenSSL failure on the same thread.
      const unsigned long code = ERR_get_error();
      ERR_clear_error();
      char reason[256] = "the random number generator is not available";
      // With no queued error the default wording above stands.
      if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
      return fail(fmt::format("Could not generate random bytes: {}", reason));
    }
    out += take;
    count -= take;
  }
  return {};
}

}  // namespace

Result<std::string> random_bytes(std::size_t count) {
  std::string out(count, '\0');
  TRY(fill_random(out.data(), count));
  return out;
}

std::string Uuid::byte_string() const {
  return std::string(bytes.data(), bytes.size());
}

std::string Uuid::simple() const {
  return hex(byte_string());
}

std::string Uuid::text() const {
  const std::string digits = simple();
  std::string out;
  out.reserve(36);
  // The groups of 8, 4, 4, 4 and 12 use all 32 digits, and four hyphens make 36 characters.
  out.append(digits, 0, 8).append(1, '-');
  out.append(digits, 8, 4).append(1, '-');
  out.append(digits, 12, 4).append(1, '-');
  out.append(digits, 16, 4).append(1, '-');
  out.append(digits, 20, 12);
  return out;
}

Result<Uuid> new_uuid() {
  Uuid uuid;
  TRY(fill_random(uuid.bytes.data(), uuid.bytes.size()));
  // Only the high nibble is replaced: a7 becomes 47, so the third group starts with "4".
  uuid.bytes[6] = static_cast<char>((static_cast<unsigned char>(uuid.bytes[6]) & 0x0F) | 0x40);
  // The top two bits become 10 and six stay random: ff becomes bf. That leaves 122 random bits in
  // the UUID.
  uuid.bytes[8] = static_cast<char>((static_cast<unsigned char>(uuid.bytes[8]) & 0x3F) | 0x80);
  return uuid;
}

Result<std::string> uuid_v4() {
  const Uuid uuid = TRY(new_uuid());
  return uuid.text();
}

}  // namespace wexlo::core
