// Reading, decoding and applying the administrator PIN reset file.
#include "staff/pin_reset_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/clock.h"
#include "core/counter_helpers.h"
#include "core/text.h"
#include "core/time.h"
#include "staff/account.h"
#include "staff/audit.h"

namespace wexlo::staff {
namespace {

constexpr const char* kNotValidText = "the text file is not valid text";

std::string os_error(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// A PIN with any white space around it that a person would save is a few bytes; anything longer than this
// holds no PIN, and reading stops there, so an entry that never ends (a link to a device) cannot exhaust
// memory at start-up.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// The whole file, or the operating system's error text. Opened without blocking, so that a FIFO of that name
// cannot hold up start-up; close-on-exec like every descriptor.
Result<std::string> read_all(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(os_error(errno));
  std::string bytes;
  char buffer[4096];
  while (true) {
    if (bytes.size() > kMaxFileBytes) {
      ::close(fd);
      return fail(os_error(EFBIG));
    }
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(os_error(error));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

Result<std::string> decode_utf16(std::string_view bytes, bool little_endian) {
  if (bytes.size() % 2 != 0) return fail("the text file is cut off");
  std::string out;
  out.reserve(bytes.size());
  auto unit_at = [&](std::size_t index) -> char16_t {
    const auto first = static_cast<unsigned char>(bytes[index]);
    const auto second = static_cast<unsigned char>(bytes[index + 1]);
    return little_endian ? static_cast<char16_t>(first | (second << 8))
                         : static_cast<char16_t>((first << 8) | second);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const char16_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return fail(kNotValidText);
      const char16_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return fail(kNotValidText);
      core::append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail(kNotValidText);
    } else {
      core::append_utf8(out, unit);
    }
  }
  return out;
}

// The reset on the database, all in one counter write transaction. The error is the gate's sentence or the
// database error sentence; `no_administrator` is set when there is nobody to reset.
Result<void> reset_first_administrator(const storage::DatabaseState& state, std::string_view pin,
                                       bool& no_administrator) {
  storage::PooledTransaction transaction = TRY(state.begin_counter_write());
  // The administrator created first, whether active or not.
  auto admin_id = [&]() -> Result<std::optional<std::string>> {
    storage::Statement statement = TRY(
        transaction->query("SELECT id FROM counter_accounts WHERE role='admin' ORDER BY created_at LIMIT 1"));
    if (!TRY(statement.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(statement.text("id")));
  }();
  if (!admin_id) return fail(core::db_err(admin_id.error()));
  if (!*admin_id) {
    no_administrator = true;
    return {};
  }
  const std::string& id = **admin_id;

  const Credential credential = TRY(new_pin_credential(pin));
  const std::string now = core::rfc3339(core::now_utc());
  TRY(store_pin_credential(transaction, id, credential, now));
  TRY(audit(transaction, id, "admin_pin_reset_by_file", "account", id, now));
  if (auto committed = transaction.commit(); !committed) return fail(core::db_err(committed.error()));
  return {};
}

}  // namespace

Result<std::string> decode_text_file(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    return decode_utf16(bytes.substr(2), true);
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
    return decode_utf16(bytes.substr(2), false);
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (!core::is_valid_utf8(bytes)) return fail(kNotValidText);
  return std::string(bytes);
}

std::optional<std::string> apply_admin_pin_reset_file(const storage::DatabaseState& state) {
  auto folder = state.data_folder();
  if (!folder) return std::nullopt;
  const std::filesystem::path path = *folder / kPinResetFileName;
  struct stat metadata;
  if (::stat(path.c_str(), &metadata) != 0) return std::nullopt;

  auto bytes = read_all(path);
  if (!bytes) {
    return fmt::format("The administrator PIN was not reset: the file could not be read ({}).",
                       bytes.error());
  }
  // Deleted before anything is applied: a file that stayed behind would reset the PIN again at every start.
  if (::unlink(path.c_str()) != 0) {
    return fmt::format(
        "The administrator PIN was not reset: the file could not be deleted ({}), and a file that stays "
        "behind "
        "would be applied at every start. Delete reset-admin-pin.txt and try again.",
        os_error(errno));
  }
  auto text = decode_text_file(*bytes);
  if (!text) {
    return fmt::format(
        "The administrator PIN was not reset: {}. The file was deleted. Save it as plain text containing "
        "only the "
        "PIN.",
        text.error());
  }
  const std::string pin(core::trim(*text));
  if (auto valid = validate_account(AccountInput{"Administrator", pin}); !valid) {
    return fmt::format("The administrator PIN was not reset: {} The file was deleted.", valid.error());
  }

  bool no_administrator = false;
  if (auto reset = reset_first_administrator(state, pin, no_administrator); !reset) {
    return fmt::format(
        "The administrator PIN was not reset ({}). The file was deleted; create it again and restart.",
        reset.error());
  }
  if (no_administrator) {
    return "The administrator PIN was not reset: no administrator exists yet, so there is nothing to reset. "
           "The "
           "file was deleted.";
  }
  return "The administrator PIN was reset from reset-admin-pin.txt.";
}

}  // namespace wexlo::staff
