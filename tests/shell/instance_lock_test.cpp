// The lock that keeps a library to one running copy.
#include "shell/gtk/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace lumen::shell {
namespace {

namespace fs = std::filesystem;
using lumen::testing::TempDir;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(InstanceLock, OneHolderAtATimeAndLetGoWithItsHolder) {
  TempDir dir;
  const fs::path file = dir.path() / "data" / ".instance.lock";
  {
    const auto first = InstanceLock::take(file);
    ASSERT_EQ(first.state(), InstanceLock::State::Held) << first.error();
    // flock locks belong to one opening of the file, so a second opening, in this process or any
    // other, finds it held.
    EXPECT_EQ(InstanceLock::take(file).state(), InstanceLock::State::HeldByAnother);
    const std::string other = "flock --nonblock --conflict-exit-code 7 " + file.string() + " true";
    EXPECT_EQ(WEXITSTATUS(std::system(other.c_str())), 7);
    // A program this process starts does not inherit the lock: it would hold it past an exec.
    const fs::path listing = dir.path() / "descriptors";
    ASSERT_EQ(std::system(("ls -l /proc/self/fd/ > " + listing.string()).c_str()), 0);
    EXPECT_NE(slurp(listing).find("/proc/"), std::string::npos);  // ls's own listing of its folder
    EXPECT_EQ(slurp(listing).find(file.filename().string()), std::string::npos);
  }
  EXPECT_EQ(InstanceLock::take(file).state(), InstanceLock::State::Held);

  // A data folder that cannot be made, or a lock file that is not a file, leaves the lock unavailable.
  const fs::path blocked = dir.path() / "a-file";
  std::ofstream(blocked) << "x";
  const auto unavailable = InstanceLock::take(blocked / ".instance.lock");
  EXPECT_EQ(unavailable.state(), InstanceLock::State::Unavailable);
  EXPECT_FALSE(unavailable.error().empty());
  const fs::path fifo = dir.path() / "fifo.lock";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(InstanceLock::take(fifo).state(), InstanceLock::State::Unavailable);
}

}  // namespace
}  // namespace lumen::shell
