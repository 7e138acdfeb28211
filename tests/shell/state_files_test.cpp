// What the shell does with its own files when something else stands in their place: a FIFO (which
// would hold an open or a read for ever), a link to a device (which would be read for ever), a
// folder, a huge file; and the lock that keeps a library to one running copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "shell/gtk/instance_lock.h"
#include "shell/gtk/log_file.h"
#include "shell/gtk/window_state_file.h"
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

struct StandIn {
  const char* name;
  std::function<void(const fs::path&)> make;
};

// A fault here hangs the test rather than failing it: the test's time-out reports that.
const StandIn kStandIns[] = {
    {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"link-to-dev-zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    {"folder", [](const fs::path& p) { fs::create_directory(p); }},
};

TEST(StateFiles, WindowStateThatIsNotARegularFileOfItsSizeGivesNoStates) {
  TempDir dir;
  for (const auto& stand_in : kStandIns) {
    const fs::path file = dir.path() / (std::string(stand_in.name) + ".json");
    stand_in.make(file);
    EXPECT_TRUE(read_window_states(file).empty()) << stand_in.name;
  }
  const std::string saved = R"({"main": {"width": 900, "height": 600}})";
  const fs::path huge = dir.path() / "huge.json";
  std::ofstream(huge) << saved << std::string(kWindowStateFileLimit, ' ');
  EXPECT_TRUE(read_window_states(huge).empty());
  // A link the user made to a real file elsewhere is used like the file.
  const fs::path real = dir.path() / "real.json", link = dir.path() / "link.json";
  std::ofstream(real) << saved;
  fs::create_symlink(real, link);
  EXPECT_EQ(read_window_states(link).at("main").width, 900);
}

TEST(StateFiles, LogFileThatIsNotARegularFileIsRefusedAndLeftAlone) {
  TempDir dir;
  for (const auto& stand_in : kStandIns) {
    const fs::path file = dir.path() / stand_in.name / "Lumenscrivet.log";
    fs::create_directories(file.parent_path());
    stand_in.make(file);
    std::string error;
    EXPECT_FALSE(LogFile::open(file, 40'000, &error)) << stand_in.name;
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << stand_in.name;  // not deleted to start afresh
  }
  // Through a link to a regular file the lines land in that file, also once it is started afresh.
  const fs::path real = dir.path() / "real.log", link = dir.path() / "link" / "Lumenscrivet.log";
  fs::create_directories(link.parent_path());
  std::ofstream(real) << "earlier\n";
  fs::create_symlink(real, link);
  auto log = LogFile::open(link, 40'000, nullptr);
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->write_line("later"));
  EXPECT_EQ(slurp(real), "earlier\nlater\n");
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
