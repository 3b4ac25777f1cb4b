// SHA-256 on OpenSSL libcrypto, base64 (encoding through EVP_EncodeBlock, a strict decoder of our own) and
// hexadecimal text.

// The low-level SHA-256 functions are deprecated in OpenSSL 3 in favour of EVP, which allocates per digest;
// this file alone uses them, for the reason given at Sha256 in hash.h.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "core/hash.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace wexlo::core {
namespace {

static_assert(sizeof(SHA256_CTX) <= 128 && alignof(SHA256_CTX) <= 8);

SHA256_CTX* ctx(unsigned char* state) {
  return std::launder(reinterpret_cast<SHA256_CTX*>(state));
}

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each base64 character, -1 for any other byte.
constexpr std::array<std::int8_t, 256> kBase64Values = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
    values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}();

}  // namespace

Sha256::Sha256() {
  new (state_) SHA256_CTX;
  reset();
}

// The low-level calls only report failure for a null context, which cannot happen here.
void Sha256::reset() {
  SHA256_Init(ctx(state_));
}

void Sha256::update(std::string_view bytes) {
  SHA256_Update(ctx(state_), bytes.data(), bytes.size());
}

void Sha256::finish(Sha256Digest& out) {
  SHA256_Final(reinterpret_cast<unsigned char*>(out.data()), ctx(state_));
  reset();
}

std::string sha256(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  Sha256Digest out;
  digest.finish(out);
  return std::string(digest_bytes(out));
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[byte >> 4];
    out[2 * i + 1] = kDigits[byte & 0x0F];
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  // EVP_EncodeBlock takes an int length, so very long inputs go in whole groups of three bytes. Each call
  // ends its output with a NUL, which the next chunk overwrites (the last lands on the string's terminator).
  constexpr std::size_t kChunk = 3 * (1u << 20);
  auto* target = reinterpret_cast<unsigned char*>(out.data());
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kChunk);
    target +=
        EVP_EncodeBlock(target, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(take));
    bytes.remove_prefix(take);
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  if (padding == 1 && text.back() != '=') return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  const std::size_t data_length = text.size() - padding;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_length; ++i) {
    const std::int8_t value = kBase64Values[static_cast<unsigned char>(text[i])];
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits that no byte used must be zero, so every byte string has exactly one encoding.
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace wexlo::core
