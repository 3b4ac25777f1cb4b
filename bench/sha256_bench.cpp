// The cost of one PIN-hash round (SHA-256 over a 32-byte digest, a 36-character salt and a 4-byte round
// number) through core::Sha256, against OpenSSL's bare low-level digest and its reused EVP context. The
// context should stay within 1.3 times the bare digest; the EVP figure shows why it does not use EVP.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <string_view>

#include "core/hash.h"

namespace {

constexpr std::string_view kSalt = "8c5e1f0a-3b2d-4e6f-9a1b-2c3d4e5f6a7b";

void round_bytes(std::uint32_t round, char (&out)[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((round >> (8 * i)) & 0xFF);
}

void BM_BareDigestRound(benchmark::State& state) {
  unsigned char digest[32] = {};
  std::uint32_t round = 0;
  for (auto _ : state) {
    char number[4];
    round_bytes(round++, number);
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, digest, sizeof digest);
    SHA256_Update(&ctx, kSalt.data(), kSalt.size());
    SHA256_Update(&ctx, number, sizeof number);
    SHA256_Final(digest, &ctx);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_BareDigestRound);

void BM_Sha256ContextRound(benchmark::State& state) {
  wexlo::core::Sha256 context;
  wexlo::core::Sha256Digest digest{};
  std::uint32_t round = 0;
  for (auto _ : state) {
    char number[4];
    round_bytes(round++, number);
    context.update(wexlo::core::digest_bytes(digest));
    context.update(kSalt);
    context.update(std::string_view(number, sizeof number));
    context.finish(digest);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_Sha256ContextRound);

void BM_EvpReusedContextRound(benchmark::State& state) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[32] = {};
  std::uint32_t round = 0;
  for (auto _ : state) {
    char number[4];
    round_bytes(round++, number);
    unsigned int length = 0;
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, digest, sizeof digest);
    EVP_DigestUpdate(ctx, kSalt.data(), kSalt.size());
    EVP_DigestUpdate(ctx, number, sizeof number);
    EVP_DigestFinal_ex(ctx, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_free(md);
  EVP_MD_CTX_free(ctx);
}
BENCHMARK(BM_EvpReusedContextRound);

}  // namespace
