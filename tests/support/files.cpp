// The file helpers for tests.
#include "support/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace wexlo::testing {

// Writes and reads whole files in binary mode and lists folders. A failed write is recorded as a
// test failure, whereas an unreadable file looks just like an empty one to the caller.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so the check below also catches bytes that could not be stored.
  out.close();
  // A test whose files were never laid out must not pass.
  if (!out) ADD_FAILURE() << "could not write " << path;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  // An error part way ends the loop and keeps the names found so far.
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

}  // namespace wexlo::testing
