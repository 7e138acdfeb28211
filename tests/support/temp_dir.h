// A fresh folder under the system's temporary folder, removed with everything in it with the object.
#pragma once

#include <filesystem>

namespace lumen::testing {

class TempDir {
 public:
  enum class Access {
    owner,     // only the owner may enter it, as mkdtemp makes it
    everyone,  // others may read and enter it too: for a test that runs a program as another user
  };

  explicit TempDir(Access access = Access::owner);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace lumen::testing
