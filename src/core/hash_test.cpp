// Published vectors and strictness cases for SHA-256, hexadecimal and base64.
#include "core/hash.h"

#include <gtest/gtest.h>

#include <string>

namespace wexlo::core {
namespace {

TEST(HashTest, Sha256MatchesPublishedVectors) {
  struct Case {
    std::string message;
    std::string digest_hex;
  };
  // The 56-byte message leaves no room in its 64-byte block for the padding byte and 8-byte length
  // (56 + 1 + 8 = 65), so padding spills into a second block. The million-byte message is exactly
  // 15,625 blocks and is followed by a block of padding alone.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters so a failure does not print a million letters; the shorter messages
    // still appear whole.
    SCOPED_TRACE(c.message.substr(0, 60));
    const std::string digest = sha256(c.message);
    EXPECT_EQ(digest.size(), kSha256Size);
    EXPECT_EQ(hex(digest), c.digest_hex);
  }
}

TEST(HashTest, ReusedContextGivesFreshDigests) {
  Sha256 context;
  Sha256Digest digest;
  // The digest must depend on the bytes alone, not on how calls divide them, and an empty update
  // in between must change nothing.
  context.update("ab");
  context.update("");
  context.update("c");
  context.finish(digest);
  EXPECT_EQ(std::string(digest_bytes(digest)), sha256("abc"));

  // finish() starts over: the next digest does not carry the previous input.
  context.update("abc");
  context.finish(digest);
  EXPECT_EQ(std::string(digest_bytes(digest)), sha256("abc"));

  // reset() drops what was fed.
  context.update("something else");
  context.reset();
  context.finish(digest);
  EXPECT_EQ(std::string(digest_bytes(digest)), sha256(""));

  // Feeding a digest back in, the shape of a round loop.
  context.update(digest_bytes(digest));
  context.update("salt");
  // The view fed in above points into `digest` itself. This is sound because update() has consumed
  // those bytes before finish() overwrites the array.
  context.finish(digest);
  EXPECT_EQ(std::string(digest_bytes(digest)), sha256(sha256("") + "salt"));
}

TEST(HashTest, CopiedContextContinuesIndependently) {
  Sha256 first;
  first.update("ab");
  // The hash state is held by value, so the default copy duplicates the "ab" prefix and neither
  // object sees what the other is fed afterwards.
  Sha256 second = first;
  first.update("c");
  second.update("d");
  Sha256Digest a;
  Sha256Digest b;
  first.finish(a);
  second.finish(b);
  EXPECT_EQ(std::string(digest_bytes(a)), sha256("abc"));
  EXPECT_EQ(std::string(digest_bytes(b)), sha256("abd"));
}

TEST(HashTest, HexWritesTwoLowerCaseDigitsPerByte) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Strings containing NUL need an explicit length, since the constructor from a literal would
  // stop at the first NUL. The ff case has its top bit set, so hex() must index its digits with an
  // unsigned value.
  const Case cases[] = {
      {"", ""},       {std::string("\x00\x0f\xa0", 3), "000fa0"},
      {"\xff", "ff"}, {std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8), "0123456789abcdef"},
      {"AZ", "415a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(c.bytes), c.text);
  }
}

TEST(HashTest, Base64EncodesAndDecodesStandardAlphabet) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The lengths cover zero, one and two leftover bytes. The bytes fb ff split into the values 62,
  // 63 and 60, which reach both "+" and "/" before the "8".
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
      {std::string("\x00\x00\x00", 3), "AAAA"},
      {std::string("\x00", 1), "AA=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    // Empty text must decode to an engaged optional holding an empty string, not to nullopt.
    EXPECT_EQ(base64_decode(c.text), c.bytes);
  }
}

TEST(HashTest, Base64LengthsOfDigestsAndUuids) {
  // 32 bytes are ten groups of three plus two bytes: (32 + 2) / 3 * 4 = 44 characters with one
  // "=". 16 bytes leave one byte over, giving 24 characters and "==".
  const std::string digest = base64_encode(sha256("salt:1234"));
  EXPECT_EQ(digest.size(), 44u);
  EXPECT_TRUE(digest.ends_with("=") && !digest.ends_with("=="));
  const std::string sixteen = base64_encode(std::string(16, '\x5a'));
  EXPECT_EQ(sixteen.size(), 24u);
  EXPECT_TRUE(sixteen.ends_with("=="));
}

TEST(HashTest, Base64DecodeIsStrict) {
  // Inputs whose length is not a multiple of four fail at once. In "Z===" only two "=" count as
  // padding, so the third is looked up as data and refused. In "Zh==" the "h" is 33, binary
  // 100001, whose low four bits belong to no byte and must be zero.
  const char* const cases[] = {
      "Zg",    // missing padding
      "Zg=",   // short padding
      "Z===",  // three padding characters
      "====",      "=Zg=",
      "Zg==Zg==",  // padding inside
      "Zg==\n",    // line break
      " Zg==",     "Zm9v\r\n",
      "Zh==",  // unused bits set
      "Zm9=",
      "Zm9v-_==",  // URL-safe alphabet
      "Zm9v YmFy", "Zm9v\xc3\xa9",
  };
  for (const char* text : cases) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

TEST(HashTest, Base64HandlesInputsLongerThanOneEncoderCall) {
  // One encoder call takes 3 * 2^20 bytes, so the five extra bytes force a second call.
  std::string bytes(3 * (1u << 20) + 5, '\0');
  // Without i / 7 the pattern would repeat every 256 bytes and start afresh at the chunk boundary.
  // With it the second chunk begins with 109 instead of 0, so encoding the wrong chunk shows.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
  const std::string text = base64_encode(bytes);
  EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
  // A NUL left in the text would mean the second chunk did not overwrite the terminator written
  // after the first.
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(base64_decode(text), bytes);
}

}  // namespace
}  // namespace wexlo::core
