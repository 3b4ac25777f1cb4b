/*
 * Makes a uniquely named folder under the system's temporary directory and deletes the whole tree
 * on destruction, ignoring file system errors reported there.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace wexlo::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "wexlo-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind (unwritable backup folders); make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The walk enters a folder only on increment, after its permissions are widened here.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace wexlo::testing
