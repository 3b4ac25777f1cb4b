// PIN hashes against values computed independently, the name and PIN check, the unusable mirror credential,
// the reading of AccountInput and the mapping of account rows.
#include "staff/account.h"

#include <gtest/gtest.h>

#include <regex>

#include "storage/sqlite.h"

namespace wexlo::staff {
namespace {

// Pins down the hash formats, the input checks and the JSON and row mappings that stored accounts
// depend on. Hashes are compared with fixed texts, while credentials, which are random, are
// checked by shape and by being different on each call. The remaining tests run tables of cases,
// with the failing input printed beside the result. Account rows come from an in-memory database
// that selects literals, so no schema is needed.
constexpr std::string_view kSalt = "8c5e1f0a-3b2d-4e6f-9a1b-2c3d4e5f6a7b";

// Expected digests come from a separate implementation of the algorithm (salt ":" pin, then rounds 0 to
// 149,999 over digest, salt and the round as four little-endian bytes). Counting rounds from 1, big-endian
// numbers or one round more or less all give other values.
TEST(HashPinTest, MatchesIndependentlyComputedHashes) {
  struct Case {
    std::string_view pin;
    std::string_view salt;
    std::string_view expected;
  };
  // The cases vary the salt alone, then the PIN's length and leading zeros. The last one shows
  // that hash_pin itself refuses nothing: with both parts empty the first digest is that of ":"
  // alone, and the length rule is left to validate_account.
  const Case cases[] = {
      {"1234", kSalt, "f63cbe8e79db954ab055614178fc6e4ae07411b856bde42cdb6485c9b9bd486b"},
      {"1234", "other-salt", "2db8494466c818330e32e01f19359c07c4627942c8fb03f85c0ba8de8b5c0baf"},
      {"00001111", kSalt, "f2ce36dd7bda95c5dbb1b0503a967a3bb8f399f8acc284ba4ef858be6d41ef22"},
      {"", "", "c937c56760c78beb99bc712d45f40a3ce6dd07c5b9305704b4b6cbc62417de0b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hash_pin(c.pin, c.salt), c.expected) << c.pin << " / " << c.salt;
  }
}

TEST(HashPinTest, LegacyHashIsBase64OfOneSaltedDigest) {
  const std::string hash = legacy_hash("1234", "c2FsdHNhbHRzYWx0c2FsdA==");
  EXPECT_EQ(hash, "g1cneZrdWFzjdQHtDMKXNnYSXlis3whzvWPE5DyoAEg=");
  // A digest of 32 bytes gives 44 base64 characters, the last one being padding.
  EXPECT_EQ(hash.size(), 44u);
  EXPECT_NE(legacy_hash("1234", "another salt"), hash);
}

TEST(HashPinTest, NewCredentialHasAFreshUuidSaltAndItsHash) {
  // The third group must start with 4, the UUID version, and the fourth with 8, 9, a or b, the
  // variant.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  Result<Credential> first = new_pin_credential("1234");
  Result<Credential> second = new_pin_credential("1234");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(std::regex_match(first->salt, uuid)) << first->salt;
  // Hashing the PIN again with the returned salt must give the returned hash, since that is how a
  // stored credential can be checked later.
  EXPECT_EQ(first->hash, hash_pin("1234", first->salt));
  EXPECT_NE(first->salt, second->salt);
  // The same PIN gives two hashes because the salts differ, so equal PINs can't be spotted by
  // comparing rows.
  EXPECT_NE(first->hash, second->hash);
}

TEST(UnusableCredentialTest, HasTheCurrentShapeAndIsFreshEachTime) {
  const std::regex hex64("[0-9a-f]{64}");
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  Result<Credential> first = unusable_legacy_credential();
  Result<Credential> second = unusable_legacy_credential();
  ASSERT_TRUE(first && second);
  // 64 hexadecimal digits is also the form hash_pin returns, so a mirror row looks like a current
  // credential.
  EXPECT_TRUE(std::regex_match(first->hash, hex64)) << first->hash;
  EXPECT_TRUE(std::regex_match(first->salt, uuid)) << first->salt;
  EXPECT_NE(first->hash, second->hash);
  EXPECT_NE(first->salt, second->salt);
  // Not the hash of an obvious PIN with its own salt, in either form.
  EXPECT_NE(first->hash, hash_pin("0000", first->salt));
  EXPECT_NE(first->hash, legacy_hash("0000", first->salt));
}

TEST(ValidateAccountTest, NameThenPin) {
  constexpr std::string_view kName = "Enter a staff name under 100 characters.";
  constexpr std::string_view kPin = "PIN must contain 4 to 8 digits.";
  std::string devanagari_100;
  // The text is 100 characters but 300 bytes; it passes, which shows that the limit counts
  // characters and not bytes.
  for (int i = 0; i < 100; ++i) devanagari_100 += "\u0915";  // क, three bytes each
  struct Case {
    std::string name;
    std::string pin;
    std::string_view expected;  // empty: passes
  };
  // Names are tried on both sides of the limit, 100 and 101 characters, and with Unicode blanks
  // around them that trimming must remove before counting. PINs are tried at 3, 4, 8 and 9 digits,
  // and with blanks, which are not trimmed there.
  const Case cases[] = {
      {"Ravi", "1234", ""},
      {"  Ravi\t", "12345678", ""},
      {std::string(100, 'a'), "1234", ""},
      {devanagari_100, "1234", ""},
      {"\u00A0" + std::string(100, 'a') + "\u3000", "1234", ""},
      {std::string(101, 'a'), "1234", kName},
      {devanagari_100 + "\u0915", "1234", kName},
      {"", "1234", kName},
      {" \t \u2003", "1234", kName},
      {"", "12", kName},  // both wrong: only the name is reported
      {"Ravi", "123", kPin},
      {"Ravi", "123456789", kPin},
      {"Ravi", " 1234", kPin},
      {"Ravi", "1234 ", kPin},
      {"Ravi", "12a4", kPin},
      {"Ravi", "", kPin},
      {"Ravi", "\u0967\u0968\u0969\u096A", kPin},  // Devanagari digits
      {"Ravi", "\uFF11\uFF12\uFF13\uFF14", kPin},  // fullwidth digits
  };
  for (const Case& c : cases) {
    Result<void> result = validate_account(AccountInput{c.name, c.pin});
    if (c.expected.empty()) {
      EXPECT_TRUE(result) << c.name << " / " << c.pin << ": " << result.error();
    } else {
      // Stops the test here when a bad input passes, since the next line reads an error that would
      // not exist.
      ASSERT_FALSE(result) << c.name << " / " << c.pin;
      EXPECT_EQ(result.error(), c.expected) << c.name << " / " << c.pin;
    }
  }
}

TEST(AccountInputTest, ReadsObjectsAndPairsOfStrings) {
  struct Case {
    std::string_view json;
    bool accepted;
    std::string_view name;
    std::string_view pin;
  };
  // Blanks around the name and the zeros of "0042" must survive reading. A PIN sent as a number is
  // refused, not converted: 0042 could not keep its zeros that way. An extra key in an object is
  // ignored, but a third element in an array is refused.
  const Case cases[] = {
      {R"({"fullName":" Ravi ","pin":"1234"})", true, " Ravi ", "1234"},
      {R"({"pin":"1234","fullName":"Ravi","role":"admin"})", true, "Ravi", "1234"},
      {R"(["Ravi","0042"])", true, "Ravi", "0042"},
      {R"({"fullName":"Ravi","pin":1234})", false, "", ""},
      {R"({"fullName":"Ravi"})", false, "", ""},
      {R"({"fullName":null,"pin":"1234"})", false, "", ""},
      {R"(["Ravi"])", false, "", ""},
      {R"(["Ravi","1234","extra"])", false, "", ""},
      {R"(["Ravi",1234])", false, "", ""},
      {R"("Ravi")", false, "", ""},
  };
  for (const Case& c : cases) {
    Result<AccountInput> input = json::decode_text<AccountInput>(c.json);
    // Must hold before the fields are read, as a refused input has no value to look into.
    ASSERT_EQ(input.has_value(), c.accepted) << c.json;
    if (c.accepted) {
      EXPECT_EQ(input->full_name, c.name) << c.json;
      EXPECT_EQ(input->pin, c.pin) << c.json;
    }
  }
}

TEST(AccountTest, WritesTheFourKeysInOrder) {
  const Account account{"id-1", "Ravi \u0915", "staff", true};
  // Compares the written text, not the parsed values, so that the order of the keys is tested too.
  EXPECT_EQ(json::write(json::encode(account)),
            R"({"id":"id-1","fullName":"Ravi क","role":"staff","active":true})");
}

TEST(AccountTest, MapsRowsAndRefusesUnreadableOnes) {
  storage::Connection connection = *storage::Connection::open_memory();
  struct Case {
    std::string_view select;
    bool mapped;
    bool active;
  };
  // Values of active other than 1, such as 2 and -1, map to an inactive account without an error.
  // A missing column, a NULL name and the text '1' in place of the number each make the whole row
  // unreadable.
  const Case cases[] = {
      {"SELECT 'a' AS id,'Ravi' AS full_name,'staff' AS role,1 AS active", true, true},
      {"SELECT 'a' AS id,'Ravi' AS full_name,'staff' AS role,0 AS active", true, false},
      {"SELECT 'a' AS id,'Ravi' AS full_name,'staff' AS role,2 AS active", true, false},
      {"SELECT 'a' AS id,'Ravi' AS full_name,'staff' AS role,-1 AS active", true, false},
      {"SELECT 'a' AS id,'Ravi' AS full_name,'staff' AS role", false, false},
      {"SELECT 'a' AS id,NULL AS full_name,'staff' AS role,1 AS active", false, false},
      {"SELECT 'a' AS id,'Ravi' AS full_name,'staff' AS role,'1' AS active", false, false},
  };
  for (const Case& c : cases) {
    auto statement = connection.query(c.select);
    ASSERT_TRUE(statement) << statement.error();
    // The statement must stand on a row before account can read its columns.
    ASSERT_TRUE(*statement->step());
    Result<Account> result = account(*statement);
    ASSERT_EQ(result.has_value(), c.mapped) << c.select;
    if (c.mapped) {
      EXPECT_EQ(result->active, c.active) << c.select;
      EXPECT_EQ(*result, (Account{"a", "Ravi", "staff", c.active}));
    } else {
      // Checks the prefix alone, which shows that the error went through db_err; the detail after
      // it is left open.
      EXPECT_TRUE(result.error().starts_with("Local counter database error: ")) << result.error();
    }
  }
}

}  // namespace
}  // namespace wexlo::staff
