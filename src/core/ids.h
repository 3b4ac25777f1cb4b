// Random bytes and random version-4 UUIDs from OpenSSL's generator.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "core/result.h"

namespace wexlo::core {

// `count` random bytes (see hash.h for how bytes are carried), or "Could not generate random bytes: {}"
// when OpenSSL's generator fails.
Result<std::string> random_bytes(std::size_t count);

// A version-4 UUID: 16 bytes in the order of its text form, version nibble 4, variant bits 10.
struct Uuid {
  std::array<char, 16> bytes{};

  // "8c5e1f0a-3b2d-4e6f-9a1b-2c3d4e5f6a7b": lower case, hyphens after 8, 12, 16 and 20 digits.
  std::string text() const;
  // The same 32 lower-case hexadecimal digits without hyphens.
  std::string simple() const;
  // The 16 bytes as a byte string.
  std::string byte_string() const;
};

// A fresh random version-4 UUID, or the random_bytes error.
Result<Uuid> new_uuid();

// The text of a fresh random version-4 UUID (Uuid::text()).
Result<std::string> uuid_v4();

}  // namespace wexlo::core
