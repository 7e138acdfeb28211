// Saves that the disk itself refuses part way: a full file system (a tiny tmpfs mounted over the data
// folder, where the test may mount one) and a file-size limit (RLIMIT_FSIZE, which any user can set).
// A refused save keeps the old file and leaves no temporary file beside it; the next save goes through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/store/appearance.h"
#include "desktop/store/files.h"
#include "desktop/store/scripts.h"
#include "tests/store/store_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/printers.h"
#include "tests/support/temp_dir.h"

namespace lumen::desktop {
namespace {

namespace fs = std::filesystem;

using store_test::slurp;

// A tmpfs of `bytes` on `dir` for the object's life.
class SmallDisk {
 public:
  static std::unique_ptr<SmallDisk> mount(const fs::path& dir, std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) return nullptr;
    return std::unique_ptr<SmallDisk>(new SmallDisk(dir));
  }
  ~SmallDisk() { ::umount2(dir_.c_str(), MNT_DETACH); }

 private:
  explicit SmallDisk(fs::path dir) : dir_(std::move(dir)) {}
  fs::path dir_;
};

// Writes `file` until the file system has no room left.
void fill(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::vector<char> block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  ::close(fd);
}

struct Refusal {
  const char* name;
  std::string error;
  bool full_disk;
  // Sets the refusal up for a store in `data`, before the store exists; what it returns is kept until
  // the case ends, and null means the refusal cannot be had here.
  std::function<std::shared_ptr<void>(const fs::path& data)> prepare;
  // Brings the refusal on, once the files to keep are written; it lasts while the result lives.
  std::function<std::shared_ptr<void>(const fs::path& data)> refuse;
};

TEST(RefusedWrite, ASaveTheDiskRefusesKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::vector<Refusal> refusals = {
      {"full disk", "No space left on device", true,
       [](const fs::path& data) { return std::shared_ptr<void>(SmallDisk::mount(data, 256 * 1024)); },
       [](const fs::path& data) {
         fill(data / "filler");
         return std::shared_ptr<void>(nullptr, [data](void*) { fs::remove(data / "filler"); });
       }},
      {"file-size limit", "File too large", false, [](const fs::path&) { return std::make_shared<int>(0); },
       [](const fs::path&) { return std::make_shared<lumen::testing::FileSizeLimit>(100); }},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    lumen::testing::TempDir dir;
    const auto prepared = refusal.prepare(dir.path());
    if (!prepared) {
      // Mounting needs the right to (root, as the test machines run); the limit case still runs.
      std::cout << "skipped \"" << refusal.name << "\": cannot mount a tmpfs here\n";
      continue;
    }
    auto created = Store::create(dir.path(), dir.path() / "recordings");
    ASSERT_TRUE(created.ok());
    const Store& store = *created.value();
    auto script = create_script_file(store);
    ASSERT_TRUE(script.ok());
    const std::string id = script.value().id;
    ASSERT_TRUE(save_script_file(store, id, "Kept", "The text that was saved.").ok());
    Appearance larger;
    larger.font_size = 40;
    ASSERT_TRUE(save_appearance_file(store, larger).ok());
    const fs::path script_file = store.scripts_dir / (id + ".json");
    const std::string script_before = slurp(script_file);
    const std::string appearance_before = slurp(store.appearance_path);
    const std::string body(20'000, 'w');

    {
      auto refused = refusal.refuse(dir.path());
      auto saved = save_script_file(store, id, "New", body);
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), AppError::io(refusal.error));
      EXPECT_EQ(slurp(script_file), script_before);
      EXPECT_FALSE(fs::exists(fs::symlink_status(temp_path_for(script_file))));

      auto appearance = save_appearance_file(store, Appearance{});
      ASSERT_FALSE(appearance.ok());
      EXPECT_EQ(appearance.error(), AppError::io(refusal.error));
      EXPECT_EQ(slurp(store.appearance_path), appearance_before);
      EXPECT_FALSE(fs::exists(fs::symlink_status(temp_path_for(store.appearance_path))));

      // Nothing but the two files (and the filler of a full disk) is left in either folder.
      std::vector<std::string> names;
      for (const auto& folder : {store.scripts_dir, dir.path()}) {
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
      }
      std::vector<std::string> expected = {"appearance.json", id + ".json", "recordings", "scripts"};
      if (refusal.full_disk) expected.push_back("filler");
      std::sort(names.begin(), names.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(names, expected);
    }
    // Room again: the next save goes through.
    ASSERT_TRUE(save_script_file(store, id, "New", body).ok());
    EXPECT_EQ(read_script(store, id).value().body, body);
  }
}

}  // namespace
}  // namespace lumen::desktop
