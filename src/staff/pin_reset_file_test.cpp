// The administrator PIN reset file: its encodings, every refusal with what happens to the file and the
// database, and the choice of the administrator.
#include "staff/pin_reset_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "core/clock.h"
#include "core/time.h"
#include "staff/account.h"
#include "staff/sign_in.h"
#include "support/counter_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace wexlo::staff {
namespace {

using testing::write_file;

using namespace std::chrono_literals;
using testing::CounterFixture;

// Calls the decoder and the start-up step directly, without a runner process. Decoder cases
// compare bytes with text or an error; the other tests put an entry in the database folder, apply
// it and compare the returned sentence, whether the entry is still there, and usually the stored
// credential, the audit rows or a sign-in. Since the file is read and deleted before the database
// is touched, failures of those two steps are tested with a state that has no open database.
constexpr std::string_view kSuccess = "The administrator PIN was reset from reset-admin-pin.txt.";
constexpr std::string_view kBadPin =
    "The administrator PIN was not reset: PIN must contain 4 to 8 digits. The file was deleted.";

// The decoder's reason has no final full stop, so it is added here. kBadPin differs because the
// PIN rule's sentence brings its own.
std::string undecodable(std::string_view why) {
  return "The administrator PIN was not reset: " + std::string(why) +
         ". The file was deleted. Save it as plain text containing only the PIN.";
}

// Builds a marked UTF-16 file from ASCII, where the high byte of every unit is zero. For example
// "2580" in little-endian becomes FF FE 32 00 35 00 38 00 30 00, ten bytes. Characters outside
// ASCII would come out wrong.
std::string utf16(std::string_view ascii, bool little_endian) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    if (little_endian) {
      out += c;
      out += '\0';
    } else {
      out += '\0';
      out += c;
    }
  }
  return out;
}

TEST(DecodeTextFileTest, ByteOrderMarksAndFaults) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    std::optional<std::string> text;  // nullopt: refused with `error`
    std::string_view error;
  };
  // The s suffix keeps zero bytes that would otherwise end the string, and literals are split
  // where a following digit would be read as part of the hex escape. In the surrogate pair, 3D D8
  // 00 DE gives the units D83D and DE00, hence 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
  // cut-off cases leave three bytes and one byte after the mark, both odd.
  const Case cases[] = {
      {"", "", ""},
      {"2580\n", "2580\n", ""},
      {"\xEF\xBB\xBF"
       "2580",
       "2580", ""},
      {"\xEF\xBB\xBF", "", ""},
      {utf16("2580\r\n", true), "2580\r\n", ""},
      {utf16(" 2580 ", false), " 2580 ", ""},
      {"\xFF\xFE", "", ""},
      {"\xFF\xFE"
       "\x3D\xD8\x00\xDE"s,
       "\U0001F600", ""},  // a surrogate pair
      {"\xFE\xFF"
       "\xD8\x3D\xDE\x00"s,
       "\U0001F600", ""},
      {"12", "12", ""},  // two bytes that are no mark
      {"\xFF\xFE"
       "2\x00"
       "5"s,
       std::nullopt, "the text file is cut off"},
      {"\xFE\xFF\x00"s, std::nullopt, "the text file is cut off"},
      {"\xFF\xFE"
       "\x00\xD8"
       "2\x00"s,
       std::nullopt, "the text file is not valid text"},  // lone high surrogate
      {"\xFF\xFE"
       "\x00\xD8"s,
       std::nullopt, "the text file is not valid text"},  // high surrogate at the end
      {"\xFF\xFE"
       "\x00\xDC"s,
       std::nullopt, "the text file is not valid text"},  // lone low surrogate
      {"25\x80", std::nullopt, "the text file is not valid text"},
      {"\xEF\xBB\xBF"
       "\xC0\xAF",
       std::nullopt, "the text file is not valid text"},
      {"\xFF", std::nullopt, "the text file is not valid text"},
  };
  for (const Case& c : cases) {
    Result<std::string> text = decode_text_file(c.bytes);
    if (c.text) {
      // Must stop the test here on a refusal, because the next line dereferences the result.
      // PrintToString makes unprintable bytes readable in the failure message.
      ASSERT_TRUE(text) << ::testing::PrintToString(c.bytes) << ": " << text.error();
      EXPECT_EQ(*text, *c.text);
    } else {
      ASSERT_FALSE(text) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(text.error(), c.error);
    }
  }
}

struct PinResetTest : ::testing::Test {
  PinResetTest() : file(counter.folder() / kPinResetFileName) {}

  std::optional<std::string> apply() { return apply_admin_pin_reset_file(counter.state()); }
  // Not a pure query: it locks the counter first, and a success leaves the administrator signed
  // in. Wrong PINs count towards the lock-out, so repeated failing calls could change later
  // results.
  bool signs_in(std::string_view pin) {
    counter.ok("counter_lock");
    return counter.call("counter_login", {{"userId", counter.admin_id()}, {"pin", pin}}).has_value();
  }
  // The audit row is written in the same transaction as the new credential, so zero rows means no
  // reset was committed.
  std::int64_t reset_rows() {
    return counter.integer("SELECT COUNT(*) FROM counter_audit WHERE action='admin_pin_reset_by_file'");
  }

  // Declared before the path, because members are initialised in this order and the path is built
  // from the fixture's folder.
  CounterFixture counter;
  std::filesystem::path file;
};

TEST_F(PinResetTest, NoFileNoSentence) {
  EXPECT_EQ(apply(), std::nullopt);
  EXPECT_TRUE(signs_in(testing::kAdminPin));
}

TEST_F(PinResetTest, EveryEncodingOfTheSamePinResetsIt) {
  // The third entry surrounds the PIN with a no-break space and an ideographic space, so trimming
  // has to cover Unicode white space and not just ASCII.
  const std::string encodings[] = {
      "2580",
      "2580\n",
      "\r\n\t 2580 \u00A0\u3000\n",
      "\xEF\xBB\xBF"
      "2580\r\n",
      utf16("2580\r\n", true),
      utf16("\t2580 ", false),
  };
  for (const std::string& bytes : encodings) {
    write_file(file, bytes);
    EXPECT_EQ(apply(), kSuccess) << ::testing::PrintToString(bytes);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(signs_in("2580")) << ::testing::PrintToString(bytes);
    // Put the old PIN back for the next encoding, through the file as well.
    write_file(file, testing::kAdminPin);
    // Stops the test if the old PIN is not back; otherwise the next round could sign in with 2580
    // thanks to the previous reset.
    ASSERT_EQ(apply(), kSuccess);
  }
  EXPECT_TRUE(signs_in(testing::kAdminPin));
}

TEST_F(PinResetTest, RefusedFilesAreDeletedAndChangeNothing) {
  // Compared again after all refusals, to show that the stored credential was left alone.
  const std::string salt_before =
      *counter.text("SELECT pin_salt FROM counter_accounts WHERE id=?", counter.admin_id());
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // Seven bytes of the ten-byte UTF-16 file leave five after the mark, an odd number. The
  // remaining refusals after the decoding errors come from the PIN rule: nine digits and three
  // digits lie just outside 4 to 8, and trimming removes white space at the ends but not between
  // digits.
  const Case cases[] = {
      {utf16("2580", true).substr(0, 7), undecodable("the text file is cut off")},
      {"25\x80"
       "0",
       undecodable("the text file is not valid text")},
      {std::string("\xFF\xFE\x00\xDC", 4), undecodable("the text file is not valid text")},
      {"\u0968\u096B\u096E\u0966", std::string(kBadPin)},  // Devanagari digits
      {"25a0", std::string(kBadPin)},
      {"123456789", std::string(kBadPin)},
      {"123", std::string(kBadPin)},
      {"25 80", std::string(kBadPin)},
      {"", std::string(kBadPin)},
      {" \n\t\r\n", std::string(kBadPin)},
      {"2580\n2580", std::string(kBadPin)},
  };
  for (const Case& c : cases) {
    write_file(file, c.bytes);
    EXPECT_EQ(apply(), c.expected) << ::testing::PrintToString(c.bytes);
    // Refused files are gone too, since deletion comes before decoding and the PIN check.
    EXPECT_FALSE(std::filesystem::exists(file)) << ::testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(counter.text("SELECT pin_salt FROM counter_accounts WHERE id=?", counter.admin_id()),
            salt_before);
  EXPECT_EQ(reset_rows(), 0);
  EXPECT_TRUE(signs_in(testing::kAdminPin));
}

TEST_F(PinResetTest, ResetsTheFirstAdministratorActivatesAndUnlocksIt) {
  // A fixed clock makes the written timestamps predictable, down to the millisecond expected
  // below.
  const core::Instant now = date::sys_days{date::year{2026} / 3 / 1} + 8h + 1ms;
  core::set_now_for_testing(now);
  const std::string first = counter.admin_id();
  const std::string second = "33333333-4444-4555-8666-777777777777";
  // This administrator is active but created in 2099, so a choice that preferred active accounts
  // would pick it wrongly. The hash "h" is a marker that must survive.
  counter.execute(
      "INSERT INTO counter_accounts(id,full_name,pin_hash,pin_salt,role,active,created_at,updated_at) "
      "VALUES(?,'Later Admin','h','s','admin',1,'2099-01-01T00:00:00+00:00','t')",
      second);
  // Puts the first administrator in the worst state: inactive, with failed attempts and locked
  // until 2099. The 2020 creation date makes it the earliest, which alone decides the choice.
  counter.execute(
      "UPDATE counter_accounts SET active=0,failed_attempts=2,locked_until='2099-01-01T00:00:00+00:00',"
      "created_at='2020-01-01T00:00:00+00:00' WHERE id=?",
      first);
  const std::string mirror_before = *counter.text("SELECT pin_hash FROM local_users WHERE id=?", first);

  write_file(file, "86420\n");
  EXPECT_EQ(apply(), kSuccess);

  const std::string time = "2026-03-01T08:00:00.001+00:00";
  // Joins the four columns into one string. Without ifnull, a cleared lock would turn the whole
  // concatenation into NULL.
  EXPECT_EQ(
      counter.text("SELECT active||'|'||failed_attempts||'|'||ifnull(locked_until,'-')||'|'||updated_at FROM "
                   "counter_accounts WHERE id=?",
                   first),
      "1|0|-|" + time);
  const std::string salt = *counter.text("SELECT pin_salt FROM counter_accounts WHERE id=?", first);
  // The expected hash is recomputed from the salt just stored, so the test needs no fixed value.
  EXPECT_EQ(counter.text("SELECT pin_hash FROM counter_accounts WHERE id=?", first), hash_pin("86420", salt));
  EXPECT_EQ(counter.text("SELECT pin_hash FROM counter_accounts WHERE id=?", second), "h");

  // The mirror row is renewed, with no hash of the new PIN in it.
  const std::string mirror_salt = *counter.text("SELECT pin_salt FROM local_users WHERE id=?", first);
  const std::string mirror_hash = *counter.text("SELECT pin_hash FROM local_users WHERE id=?", first);
  EXPECT_NE(mirror_hash, mirror_before);
  // Tried with both hash functions under the mirror's own salt, so neither form of the new PIN can
  // be sitting in that row.
  EXPECT_NE(mirror_hash, legacy_hash("86420", mirror_salt));
  EXPECT_NE(mirror_hash, hash_pin("86420", mirror_salt));
  EXPECT_EQ(counter.text("SELECT updated_at FROM local_users WHERE id=?", first), time);

  // The administrator is recorded as both actor and subject, and the details stay an empty object,
  // so the PIN does not reach the audit trail.
  EXPECT_EQ(
      counter.text("SELECT actor_id||'|'||entity_type||'|'||entity_id||'|'||details_json||'|'||created_at "
                   "FROM counter_audit WHERE action='admin_pin_reset_by_file'"),
      first + "|account|" + first + "|{}|" + time);

  EXPECT_FALSE(signs_in(testing::kAdminPin));
  // Succeeds only if the reset also re-activated the account and lifted the 2099 lock.
  EXPECT_TRUE(signs_in("86420"));
}

TEST_F(PinResetTest, RefusedWriteIsReportedAndTheFileIsGone) {
  // With this flag set, opening the counter write transaction is refused. By then the file has
  // already been deleted, which is why the sentence asks for it to be created again.
  counter.state().restore_staged()->store(true);
  write_file(file, "2580");
  EXPECT_EQ(apply(),
            "The administrator PIN was not reset (A restore is staged. Close and reopen the app before "
            "writing.). The "
            "file was deleted; create it again and restart.");
  EXPECT_FALSE(std::filesystem::exists(file));
  counter.state().restore_staged()->store(false);
  EXPECT_EQ(reset_rows(), 0);
  EXPECT_TRUE(signs_in(testing::kAdminPin));
}

TEST(PinResetNoAdminTest, NothingToResetWithoutAnAdministrator) {
  // Without an administrator the reset ends without an error and sets a flag instead, which
  // selects a different sentence from a failed write.
  CounterFixture counter({.set_up_admin = false});
  const std::filesystem::path file = counter.folder() / kPinResetFileName;
  write_file(file, "2580");
  EXPECT_EQ(apply_admin_pin_reset_file(counter.state()),
            "The administrator PIN was not reset: no administrator exists yet, so there is nothing to reset. "
            "The file "
            "was deleted.");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_accounts"), 0);
  EXPECT_EQ(counter.integer("SELECT COUNT(*) FROM counter_audit"), 0);
}

TEST(PinResetFileSystemTest, UnreadableEntryStaysAndIsReportedAtEveryStart) {
  testing::TempDir dir;
  // The folder is known even though the database is not open, and that is enough to find and read
  // the entry.
  const storage::DatabaseState state =
      storage::DatabaseState::failed(dir / storage::kDatabaseFileName, "not opened", std::nullopt, false);
  // A directory passes the stat check and can be opened for reading, but reading it fails. That
  // happens before the deletion, so the entry stays and the second start reports it again.
  std::filesystem::create_directory(dir / kPinResetFileName);
  for (int start = 0; start < 2; ++start) {
    std::optional<std::string> message = apply_admin_pin_reset_file(state);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "The administrator PIN was not reset: the file could not be read (Is a directory).");
    EXPECT_TRUE(std::filesystem::is_directory(dir / kPinResetFileName));
  }
}

// A PIN file is a few bytes. Reading stops past a generous bound, so an entry of that name that never ends
// (a link to a device) or a huge file cannot exhaust memory at start-up; it stays, reported like any file
// that cannot be read.
TEST_F(PinResetTest, EntryLargerThanAnyPinFileIsNotReadToItsEnd) {
  // Repeats the private limit of the reader; change both together.
  constexpr std::size_t kBound = 1 << 20;
  constexpr std::string_view kTooLarge =
      "The administrator PIN was not reset: the file could not be read (File too large).";
  struct Case {
    std::string_view description;
    std::optional<std::string> bytes;  // nullopt: a link to /dev/zero
    std::string_view expected;
    bool stays;
  };
  // The limit is inclusive: 1,048,572 spaces plus four digits make exactly 1,048,576 bytes and are
  // accepted, while one more space exceeds it. The device never reports an end, so only the limit
  // stops that read.
  const Case cases[] = {
      {"exactly the bound", std::string(kBound - 4, ' ') + "2580", kSuccess, false},
      {"one byte more", std::string(kBound - 3, ' ') + "2580", kTooLarge, true},
      {"endless device", std::nullopt, kTooLarge, true},
  };
  for (const Case& c : cases) {
    if (c.bytes) {
      write_file(file, *c.bytes);
    } else {
      std::filesystem::create_symlink("/dev/zero", file);
    }
    EXPECT_EQ(apply(), c.expected) << c.description;
    // symlink_status looks at the entry itself instead of following the link to the device.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(file)), c.stays) << c.description;
    // Clears an entry that stayed, so the next case can create its own. For the link this removes
    // the link, not its target.
    std::filesystem::remove(file);
  }
  EXPECT_TRUE(signs_in("2580"));
  // Only the first case got as far as the database.
  EXPECT_EQ(reset_rows(), 1);
}

// Deleting needs write access to the folder. Permissions do not bind a privileged user, so the attempt runs
// in a child process as an unprivileged user when the test itself runs as root.
TEST(PinResetFileSystemTest, FileThatCannotBeDeletedStaysAndNothingIsApplied) {
  testing::TempDir dir;
  // A folder inside the temporary one can lose its write permission while the parent stays open
  // for the unprivileged child to pass through.
  const std::filesystem::path folder = dir / "data";
  std::filesystem::create_directory(folder);
  write_file(folder / kPinResetFileName, "2580");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((folder / kPinResetFileName).c_str(), 0644);
  ::chmod(folder.c_str(), 0555);
  // No open database is needed, because the refused deletion ends the work before any write.
  const storage::DatabaseState state =
      storage::DatabaseState::failed(folder / storage::kDatabaseFileName, "not opened", std::nullopt, false);

  for (int start = 0; start < 2; ++start) {
    // Carries the sentence back, since the child's memory is separate from the parent's.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it does not go on to run the rest of the test program or
    // its exit handlers.
    if (child == 0) {
      ::close(pipe_fds[0]);
      // The group is changed first, as a process that has given up root may no longer change it.
      // Exit code 2 marks a failed switch, 3 an incomplete write.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
      const std::string message = apply_admin_pin_reset_file(state).value_or("(none)");
      const ssize_t written = ::write(pipe_fds[1], message.data(), message.size());
      ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 3);
    }
    ::close(pipe_fds[1]);
    std::string message;
    char buffer[512];
    // Reads until end of file, which arrives only because the parent closed its own writing end
    // first.
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, got);
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(
        message,
        "The administrator PIN was not reset: the file could not be deleted (Permission denied), and a file "
        "that stays behind would be applied at every start. Delete reset-admin-pin.txt and try again.");
    // Checked in both rounds: the file outlives the first start and leads to the same sentence at
    // the second.
    EXPECT_TRUE(std::filesystem::exists(folder / kPinResetFileName));
  }
  ::chmod(folder.c_str(), 0755);
}

}  // namespace
}  // namespace wexlo::staff
