// Small file helpers for tests: write and read whole files, list a folder's names.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace wexlo::testing {

// Writes `bytes` as the whole file (binary; NUL bytes kept); a failure is recorded as a test failure.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file, or the empty text when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// The file names directly in `folder`; empty when it cannot be listed.
std::set<std::string> names_in(const std::filesystem::path& folder);

}  // namespace wexlo::testing
