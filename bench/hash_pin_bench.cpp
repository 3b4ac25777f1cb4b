// The cost of one current PIN hash against the raw cost of the digests it is made of: 150,001 one-shot
// SHA-256 digests of the same sizes (the first over "salt:pin", then 150,000 over 72 bytes: digest,
// 36-character salt, round number), written straight into one buffer with no per-digest set-up beyond
// OpenSSL's own. The hash should cost no more than 1.3 times the raw digests.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "staff/account.h"

namespace {

constexpr std::string_view kSalt = "8c5e1f0a-3b2d-4e6f-9a1b-2c3d4e5f6a7b";
constexpr std::string_view kPin = "13572468";

void BM_HashPin(benchmark::State& state) {
  for (auto _ : state) {
    std::string hash = wexlo::staff::hash_pin(kPin, kSalt);
    benchmark::DoNotOptimize(hash);
  }
}
BENCHMARK(BM_HashPin)->Unit(benchmark::kMillisecond);

void BM_RawDigestsOfTheSameSizes(benchmark::State& state) {
  const std::string first = std::string(kSalt) + ":" + std::string(kPin);
  unsigned char buffer[32 + kSalt.size() + 4];
  std::memcpy(buffer + 32, kSalt.data(), kSalt.size());
  auto digest = [](const unsigned char* bytes, std::size_t size, unsigned char* out) {
    SHA256_CTX context;
    SHA256_Init(&context);
    SHA256_Update(&context, bytes, size);
    SHA256_Final(out, &context);
  };
  for (auto _ : state) {
    digest(reinterpret_cast<const unsigned char*>(first.data()), first.size(), buffer);
    for (std::uint32_t round = 0; round < wexlo::staff::kPinHashRounds; ++round) {
      unsigned char* number = buffer + 32 + kSalt.size();
      number[0] = static_cast<unsigned char>(round);
      number[1] = static_cast<unsigned char>(round >> 8);
      number[2] = static_cast<unsigned char>(round >> 16);
      number[3] = static_cast<unsigned char>(round >> 24);
      digest(buffer, sizeof buffer, buffer);
    }
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_RawDigestsOfTheSameSizes)->Unit(benchmark::kMillisecond);

}  // namespace
