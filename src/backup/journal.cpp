// The restore journal.
#include "backup/journal.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/json.h"
#include "core/text.h"
#include "storage/database_state.h"
#include "storage/file_calls.h"
#include "storage/snapshot.h"

namespace wexlo::backup {
namespace {

// Shared by every refusal in validate_journal_filename, so the message doesn't tell which rule the
// name broke.
constexpr const char* kUnsafe = "The restore journal contains an unsafe path.";

std::string os_error(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// These words are the stored format and must match the comparisons in decode_apply_journal.
// Changing one here alone would make the next read fail with an unknown variant.
const char* phase_word(ApplyPhase phase) {
  switch (phase) {
    case ApplyPhase::kPrepared:
      return "prepared";
    case ApplyPhase::kOriginalMoved:
      return "original_moved";
    case ApplyPhase::kReplacementInstalled:
      return "replacement_installed";
  }
  return "prepared";
}

// A missing key and an explicit null both give an empty optional. Any other non-string is an error
// naming the key: {"old_database":7} fails with a text ending in "at `old_database`".
Result<std::optional<std::string>> optional_name(const json::Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string())
    return fail(json::messages::invalid_type(*found, "a string or null") + " at `" + key + "`");
  return std::optional<std::string>(found->get<std::string>());
}

}  // namespace

// The explicit "." also gives paths built here a non-empty parent_path, which write_apply_journal
// uses for its temporary file and error texts.
std::filesystem::path data_folder_file(const std::filesystem::path& database_path, std::string_view name) {
  std::filesystem::path folder = storage::parent_folder(database_path).value_or(std::filesystem::path());
  if (folder.empty()) folder = ".";
  return folder / name;
}

std::filesystem::path pending_restore_path(const std::filesystem::path& database_path) {
  return data_folder_file(database_path, storage::kPendingRestoreFileName);
}

std::filesystem::path apply_journal_path(const std::filesystem::path& database_path) {
  return data_folder_file(database_path, storage::kRestoreJournalFileName);
}

std::string encode_apply_journal(const ApplyJournal& journal) {
  json::Json out = json::Json::object();
  out["phase"] = phase_word(journal.phase);
  // An absent name is written as null, so the three keys are present in each journal written.
  out["old_database"] = journal.old_database ? json::Json(*journal.old_database) : json::Json(nullptr);
  out["recovery_snapshot"] =
      journal.recovery_snapshot ? json::Json(*journal.recovery_snapshot) : json::Json(nullptr);
  return json::write(out);
}

Result<ApplyJournal> decode_apply_journal(std::string_view text) {
  // Repeated keys are refused, so a text with two phases can't be settled by whichever one the
  // parser happens to keep.
  json::Json value = TRY(json::read(text, json::RepeatedKeys::kRefuse));
  if (!value.is_object()) return fail(json::messages::invalid_type(value, "a restore journal object"));
  auto phase = value.find("phase");
  if (phase == value.end()) return fail(json::messages::missing_field("phase"));
  if (!phase->is_string()) return fail(json::messages::invalid_type(*phase, "a phase"));
  ApplyJournal journal;
  const std::string word = phase->get<std::string>();
  // An unknown word is an error and doesn't fall back to the default kPrepared, which would
  // misstate how far the apply has come.
  if (word == "prepared") {
    journal.phase = ApplyPhase::kPrepared;
  } else if (word == "original_moved") {
    journal.phase = ApplyPhase::kOriginalMoved;
  } else if (word == "replacement_installed") {
    journal.phase = ApplyPhase::kReplacementInstalled;
  } else {
    return fail(fmt::format(
        "unknown variant `{}`, expected one of `prepared`, `original_moved`, `replacement_installed`", word));
  }
  // Only the JSON type is checked here. Whether a name is acceptable as a path is decided
  // separately by validate_journal_filename.
  journal.old_database = TRY(optional_name(value, "old_database"));
  journal.recovery_snapshot = TRY(optional_name(value, "recovery_snapshot"));
  return journal;
}

// Until the rename succeeds, a journal already in place keeps its full content, so a failure in an
// earlier step leaves the last recorded phase readable.
Result<void> write_apply_journal(const std::filesystem::path& database_path, const ApplyJournal& journal) {
  const std::string text = encode_apply_journal(journal);
  const std::filesystem::path target = apply_journal_path(database_path);
  // The temporary file stands in the same folder because a rename replaces its target atomically
  // only within one file system.
  const std::filesystem::path temporary = target.parent_path() / (target.filename().native() + ".tmp");
  // O_TRUNC clears whatever an interrupted earlier write left under the temporary name.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(fmt::format("Could not write the restore journal: {}", os_error(errno)));
  if (const int error = storage::file_calls::write_all(fd, text, temporary); error != 0) {
    ::close(fd);
    return fail(fmt::format("Could not write the restore journal: {}",
                            storage::file_error_text(error, temporary.parent_path())));
  }
  // The content must reach the disk before the rename; otherwise a power cut could leave the
  // journal's name on an empty or partial file.
  if (const int error = storage::file_calls::fsync(fd, temporary); error != 0) {
    ::close(fd);
    return fail(fmt::format("Could not sync the restore journal: {}",
                            storage::file_error_text(error, temporary.parent_path())));
  }
  ::close(fd);
  if (const int error = storage::file_calls::rename(temporary, target); error != 0) {
    return fail(fmt::format("Could not publish the restore journal: {}", os_error(error)));
  }
  // The rename is an entry in the folder and needs its own flush. If this flush fails the caller
  // gets an error although the new journal already stands under its name.
  return storage::sync_parent_directory(target);
}

// A missing journal is an error here, whereas remove_apply_journal accepts it.
Result<ApplyJournal> read_apply_journal(const std::filesystem::path& database_path) {
  std::ifstream in(apply_journal_path(database_path), std::ios::binary);
  // A failed stream open need not set errno, so zero is reported as ENOENT.
  if (!in)
    return fail(fmt::format("Could not read the restore journal: {}", os_error(errno ? errno : ENOENT)));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(fmt::format("Could not read the restore journal: {}", os_error(EIO)));
  auto journal = decode_apply_journal(text.str());
  if (!journal)
    return fail(fmt::format("The restore journal is invalid and was preserved: {}", journal.error()));
  return journal;
}

Result<void> remove_apply_journal(const std::filesystem::path& database_path) {
  const std::filesystem::path journal = apply_journal_path(database_path);
  if (!storage::file_present(journal)) return {};
  if (const int error = storage::file_calls::unlink(journal); error != 0) {
    return fail(fmt::format("Could not remove the completed restore journal: {}", os_error(error)));
  }
  // Without this flush a power cut could bring the removed journal back, and the next start would
  // find a restore that is already finished.
  return storage::sync_parent_directory(journal);
}

Result<void> validate_journal_filename(std::string_view name, std::string_view prefix) {
  const std::filesystem::path path{std::string(name)};
  int components = 0;
  for (const auto& part : path) {
    (void)part;
    ++components;
  }
  // An empty name has no components, and "backups/a.db" or "../a.db" has two. "/" alone counts as
  // one, which is why absolute paths are tested as well.
  if (components != 1 || path.is_absolute()) return fail(kUnsafe);
  const std::string file_name = path.filename().native();
  if (file_name.empty() || !core::is_valid_utf8(file_name) || file_name != name) return fail(kUnsafe);
  // Both are single relative components, so the count above lets them through.
  if (name == "." || name == "..") return fail(kUnsafe);
  if (!name.starts_with(prefix)) return fail(kUnsafe);
  const std::size_t dot = name.rfind('.');
  // The last dot decides, and case matters: "a.db.tmp" and "a.DB" are refused. A dot at position 0
  // is refused too, so ".db" doesn't pass as a name without a stem.
  if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "db") return fail(kUnsafe);
  return {};
}

// The name is validated before it is joined, so the result stays directly inside the backup
// folder. Whether the file exists is not checked. Unlike data_folder_file, an unavailable parent
// folder is an error here.
Result<std::filesystem::path> safe_journal_backup_path(const std::filesystem::path& database_path,
                                                       std::string_view name, std::string_view prefix) {
  TRY(validate_journal_filename(name, prefix));
  std::optional<std::filesystem::path> folder = storage::parent_folder(database_path);
  if (!folder) return fail("The local database directory is unavailable.");
  return *folder / storage::kBackupFolderName / std::string(name);
}

}  // namespace wexlo::backup
