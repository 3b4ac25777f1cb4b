// SHA-256, base64 and hexadecimal text.
//
// Byte strings are `char` sequences throughout the core: std::string_view to take bytes, std::string to
// return a byte string of any length, std::array<char, N> for a fixed-size buffer. A text is its UTF-8 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wexlo::core {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = std::array<char, kSha256Size>;

// The bytes of a digest, for update() or hex().
inline std::string_view digest_bytes(const Sha256Digest& digest) {
  return {digest.data(), digest.size()};
}

// A reusable SHA-256 computation for hot loops (PIN hashing runs 150,000 digests in a row): no allocation,
// nothing but the digest's own work per use. One object is used by one thread at a time.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = default;
  Sha256& operator=(const Sha256&) = default;

  // Drops what was fed so far and starts a new digest.
  void reset();
  void update(std::string_view bytes);
  // Writes the digest of everything fed since the last reset() or finish(), then starts a new digest.
  void finish(Sha256Digest& out);

 private:
  // OpenSSL's low-level SHA-256 state, held by value (its type stays in hash.cpp). It runs the same assembly
  // as the EVP interface, but OpenSSL 3.0's EVP_DigestInit frees and allocates its provider context on every
  // digest, which makes a 150,000-round loop about half again as slow (see bench/sha256_bench.cpp).
  alignas(8) unsigned char state_[128];
};

// The 32 raw bytes of the SHA-256 digest of `bytes`.
std::string sha256(std::string_view bytes);

// Lower-case hexadecimal text, two digits per byte, no separators: bytes 00 0F A0 give "000fa0".
std::string hex(std::string_view bytes);

// Standard base64 (RFC 4648 alphabet with "+" and "/"), "=" padding, no line breaks.
std::string base64_encode(std::string_view bytes);

// Strict standard base64: the length is a multiple of four, only the alphabet and at most two "=" at the
// very end, no blanks or line breaks, and the unused low bits of the last character are zero. Anything else
// gives nullopt.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace wexlo::core
