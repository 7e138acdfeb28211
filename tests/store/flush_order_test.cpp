// The order in which a save reaches the disk, seen from the calls themselves: fsync and rename are
// wrapped at link time (-Wl,--wrap=fsync,--wrap=rename), so this binary records each call and can make
// one fail. A killed process cannot show a missing flush; only this order keeps a save whole through a
// power cut: the data of the temporary file on the disk, then the rename, then the folder's entry.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "desktop/store/files.h"
#include "desktop/store/scripts.h"
#include "tests/store/store_fixture.h"
#include "tests/support/printers.h"
#include "tests/support/temp_dir.h"

namespace {

struct Calls {
  bool recording = false;
  bool fail_file_fsync = false;
  std::vector<std::string> steps;
};
Calls calls;

std::string fd_path(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n < 0 ? "?" : std::string(target, static_cast<std::size_t>(n));
}

}  // namespace

extern "C" {
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);

int __wrap_fsync(int fd) {
  if (!calls.recording) return __real_fsync(fd);
  struct stat info {};
  ::fstat(fd, &info);
  std::string step = "fsync " + fd_path(fd);
  if (S_ISREG(info.st_mode)) step += " (" + std::to_string(info.st_size) + " bytes)";
  calls.steps.push_back(step);
  if (S_ISREG(info.st_mode) && calls.fail_file_fsync) {
    errno = EIO;
    return -1;
  }
  return __real_fsync(fd);
}

int __wrap_rename(const char* from, const char* to) {
  if (calls.recording) calls.steps.push_back(std::string("rename ") + from + " -> " + to);
  return __real_rename(from, to);
}
}

namespace lumen::desktop {
namespace {

namespace fs = std::filesystem;

using store_test::slurp;

class FlushOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = Store::create(fs::canonical(dir.path()), dir.path() / "recordings");
    ASSERT_TRUE(created.ok());
    store = created.value();
    auto script = create_script_file(*store);
    ASSERT_TRUE(script.ok());
    id = script.value().id;
    target = store->scripts_dir / (id + ".json");
    calls = Calls{};
    calls.recording = true;
  }
  void TearDown() override { calls = Calls{}; }

  lumen::testing::TempDir dir;
  std::shared_ptr<const Store> store;
  std::string id;
  fs::path target;
};

TEST_F(FlushOrder, TheWholeTemporaryFileIsFlushedThenRenamedThenTheFolderFlushed) {
  auto saved = save_script_file(*store, id, "Title", "A body of some words.");
  ASSERT_TRUE(saved.ok());
  const std::string text = script_file_text(Script{id, "Title", "A body of some words.", saved.value().updated_ms});
  const fs::path temp = temp_path_for(target);
  EXPECT_EQ(calls.steps, (std::vector<std::string>{
                             "fsync " + temp.string() + " (" + std::to_string(text.size()) + " bytes)",
                             "rename " + temp.string() + " -> " + target.string(),
                             "fsync " + store->scripts_dir.string(),
                         }));
  EXPECT_EQ(slurp(target), text);
}

TEST_F(FlushOrder, AFailedFlushStopsBeforeTheRenameAndKeepsTheOldScript) {
  const std::string before = slurp(target);
  calls.fail_file_fsync = true;
  auto saved = save_script_file(*store, id, "New", "text");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), AppError::io("Input/output error"));
  ASSERT_EQ(calls.steps.size(), 1u);
  EXPECT_EQ(calls.steps[0].rfind("fsync ", 0), 0u);
  EXPECT_EQ(slurp(target), before);
  EXPECT_FALSE(fs::exists(temp_path_for(target)));
}

}  // namespace
}  // namespace lumen::desktop
