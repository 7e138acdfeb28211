/*
 * Creates a uniquely named folder when the object is built and deletes the whole tree when it goes
 * away.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace lumen::testing {

namespace fs = std::filesystem;

TempDir::TempDir(Access access) {
  std::string pattern = (fs::temp_directory_path() / "lumen-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so the pattern must be a writable string.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (access == Access::everyone) {
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
}

TempDir::~TempDir() {
  // With an error code, a failed removal is dropped, not thrown out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace lumen::testing
