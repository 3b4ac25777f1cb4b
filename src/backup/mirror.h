// The second backup folder (a USB stick, say): choosing and checking it, the subfolder named from the device
// id that receives the copies, the copy of each new backup with its own retention, and drive-letter
// comparison.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "staff/session.h"
#include "storage/database_state.h"

namespace wexlo::backup {

inline constexpr std::size_t kKeptMirrorCopies = 90;

// "Wexlo-backups-" and the first eight ASCII letters or digits of `device_id`.
std::string mirror_folder_name(std::string_view device_id);
// `base` joined with the folder name from the stored `device_id`.
std::filesystem::path mirror_target(const storage::DatabaseState& state, const std::filesystem::path& base);

// Copies the finished backup `backup` into the existing copy folder `folder` through a hidden ".partial"
// file, flushed and renamed, then keeps the newest 90 copies there. Messages begin in lower case.
Result<void> mirror_backup(const std::filesystem::path& backup, const std::filesystem::path& folder);
// Deletes the hidden unfinished copies (".laundry-....db.partial") that an interrupted copy left in this
// shop's copy folder of the second backup folder, when one is set and reachable. Start-up only.
void remove_unfinished_mirror_copies(const storage::DatabaseState& state);

// Keeps the newest 90 "laundry-....db" copies in `folder`; never removes `protect` (the copy just made, which
// sorts first when the clock was set back).
Result<void> prune_mirror(const std::filesystem::path& folder,
                          const std::optional<std::filesystem::path>& protect = std::nullopt);

// The upper-case drive letter of a path text ("E:\..." or "\\?\E:\..."), or none.
std::optional<char> drive_letter(std::string_view path);
bool same_drive(std::string_view a, std::string_view b);

// counter_set_backup_mirror: checks and stores the second folder (absent, null or blank clears it).
Result<void> set_backup_mirror(const storage::DatabaseState& state, const staff::CounterSession& session,
                               const std::optional<std::string>& directory);

}  // namespace wexlo::backup
