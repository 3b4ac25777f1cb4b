// Form and randomness of random bytes and version-4 UUIDs.
#include "core/ids.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/hash.h"

namespace wexlo::core {
namespace {

TEST(IdsTest, RandomBytesHaveTheAskedLength) {
  // Zero is a valid request and must give an empty string, not an error.
  for (std::size_t count : {0u, 1u, 16u, 32u, 1000u}) {
    const Result<std::string> bytes = random_bytes(count);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(bytes->size(), count);
  }
  // Two honest 32-byte draws coincide with probability 2^-256, so equality would mean the output
  // is not random.
  EXPECT_NE(random_bytes(32).value(), random_bytes(32).value());
}

TEST(IdsTest, UuidTextHasVersionFourAndTheRfcVariant) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  std::set<char> variant_digits;
  // With 256 draws, the chance that some variant digit never appears is about 4 * 0.75^256, under
  // 1e-31, so the check below does not fail by bad luck.
  for (int i = 0; i < 256; ++i) {
    const Result<std::string> uuid = uuid_v4();
    ASSERT_TRUE(uuid.has_value()) << uuid.error();
    EXPECT_TRUE(std::regex_match(*uuid, form)) << *uuid;
    // Index 19 follows 8 + 4 + 4 digits and three hyphens: the first digit of the fourth group.
    variant_digits.insert((*uuid)[19]);
    seen.insert(*uuid);
  }
  EXPECT_EQ(seen.size(), 256u);
  // The two free bits of the variant digit still vary (all four of 8, 9, a, b turn up).
  EXPECT_EQ(variant_digits.size(), 4u);
}

TEST(IdsTest, UuidFormsShareTheBytesOfTheText) {
  Uuid uuid;
  // Byte i prints as its own digit twice, so a swapped byte or misplaced hyphen is visible. These
  // bytes carry no version 4, and the text forms must print them unchanged.
  for (std::size_t i = 0; i < uuid.bytes.size(); ++i) uuid.bytes[i] = static_cast<char>(i * 0x11);
  EXPECT_EQ(uuid.text(), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(uuid.simple(), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(hex(uuid.byte_string()), uuid.simple());
  EXPECT_EQ(base64_encode(uuid.byte_string()), "ABEiM0RVZneImaq7zN3u/w==");
}

TEST(IdsTest, NewUuidSetsVersionAndVariantInItsBytes) {
  for (int i = 0; i < 64; ++i) {
    const Uuid uuid = new_uuid().value();
    EXPECT_EQ(static_cast<unsigned char>(uuid.bytes[6]) >> 4, 4);
    // The cast matters here: this byte has its top bit set, so where char is signed 9a would shift
    // to -2 instead of 2.
    EXPECT_EQ(static_cast<unsigned char>(uuid.bytes[8]) >> 6, 2);
    const std::string text = uuid.text();
    std::string without_hyphens = text;
    std::erase(without_hyphens, '-');
    EXPECT_EQ(without_hyphens, uuid.simple());
  }
}

}  // namespace
}  // namespace wexlo::core
