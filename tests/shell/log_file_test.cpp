#include "shell/gtk/log_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/log.h"
#include "tests/shell/stand_ins.h"
#include "tests/support/temp_dir.h"

namespace lumen::shell {
namespace {

namespace fs = std::filesystem;

std::string slurp_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lumen-log-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    file_ = dir_ / "logs" / "Lumenscrivet.log";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void fill(std::size_t bytes) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << std::string(bytes, 'x');
  }
  std::string contents() const { return slurp_file(file_); }
  fs::path dir_, file_;
};

TEST_F(LogFileTest, CreatesFolderAndAppendsLines) {
  auto log = LogFile::open(file_, 40'000, nullptr);
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->write_line("one"));
  EXPECT_TRUE(log->write_line("two"));
  EXPECT_EQ(contents(), "one\ntwo\n");
  log.reset();
  // A small file found at start stays and is appended to.
  auto again = LogFile::open(file_, 40'000, nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 8u);
  again->write_line("three");
  EXPECT_EQ(contents(), "one\ntwo\nthree\n");
}

TEST_F(LogFileTest, FileAtOrOverTheLimitAtStartIsStartedEmpty) {
  for (std::size_t size : {40'000u, 45'000u}) {
    fill(size);
    auto log = LogFile::open(file_, 40'000, nullptr);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->size(), 0u);
    EXPECT_EQ(fs::file_size(file_), 0u) << size;
  }
  fill(39'999);
  EXPECT_EQ(LogFile::open(file_, 40'000, nullptr)->size(), 39'999u);
}

TEST_F(LogFileTest, LineThatWouldPassTheLimitStartsAFreshFile) {
  struct Case {
    std::size_t before;
    std::size_t line;  // with its line end
    std::size_t after;
  };
  // 39,990 + 10 reaches exactly the limit; + 20 would pass it, so the line starts a new file.
  for (const Case& c : {Case{39'990, 10, 40'000}, Case{39'990, 20, 20}, Case{39'990, 11, 11}}) {
    fill(c.before);
    auto log = LogFile::open(file_, 40'000, nullptr);
    ASSERT_TRUE(log);
    log->write_line(std::string(c.line - 1, 'a'));
    EXPECT_EQ(fs::file_size(file_), c.after) << c.line;
    EXPECT_EQ(log->size(), c.after);
    if (c.after == c.line) {
      EXPECT_EQ(contents(), std::string(c.line - 1, 'a') + "\n");
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator{}), 1);
}

TEST_F(LogFileTest, OversizedLineIsWrittenWholeIntoAFreshFile) {
  fill(100);
  auto log = LogFile::open(file_, 40'000, nullptr);
  const std::string huge(50'000, 'h');
  EXPECT_TRUE(log->write_line(huge));
  EXPECT_EQ(contents(), huge + "\n");
  // An empty file takes even an oversized line without being started again.
  auto fresh_dir = dir_ / "b";
  auto other = LogFile::open(fresh_dir / "x.log", 40'000, nullptr);
  other->write_line(huge);
  EXPECT_EQ(fs::file_size(fresh_dir / "x.log"), huge.size() + 1);
}

TEST_F(LogFileTest, UnwritableFolderIsAnError) {
  fill(1);
  std::string error;
  // A folder path that runs through a regular file cannot be made.
  EXPECT_FALSE(LogFile::open(file_ / "sub" / "a.log", 40'000, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(LogFileTest, HostileRecordsStayOneLineEachWithinTheLimit) {
  auto log = LogFile::open(file_, 40'000, nullptr);
  ASSERT_TRUE(log);
  const auto now = std::chrono::system_clock::now();
  std::string earlier;
  for (int k = 0; k < 5; ++k) {
    const std::string line = log::format_line({log::Level::Info, log::kState, fmt::format("earlier record {}", k), now});
    log->write_line(line);
    earlier += line + "\n";
  }
  // A script id of 40 KB with line breaks and NULs, as a command might quote it.
  std::string id(40'000, 'i');
  for (std::size_t k = 0; k < id.size(); k += 97) id[k] = (k % 2) ? '\n' : '\0';
  const std::string line =
      log::format_line({log::Level::Warn, log::kState, fmt::format("script {} cannot be read", id), now});
  log->write_line(line);
  // One line, and short enough that the earlier records are kept.
  EXPECT_EQ(contents(), earlier + line + "\n");
  EXPECT_LT(line.size(), 2'100u);

  // A flood of 10 MB messages never takes the file past its limit, and each record stays one line.
  const std::string flood(10'000'000, '\n');
  for (int k = 0; k < 30; ++k) {
    log->write_line(log::format_line({log::Level::Info, "webview", flood, now}));
    ASSERT_LE(fs::file_size(file_), 40'000u);
  }
  std::istringstream written(contents());
  int lines = 0;
  for (std::string each; std::getline(written, each); ++lines) ASSERT_EQ(each.rfind("[20", 0), 0u) << lines;
  EXPECT_GT(lines, 1);
}

TEST(LogFileStandIns, AnythingButARegularFileIsRefusedAndLeftAlone) {
  lumen::testing::TempDir dir;
  for (const auto& stand_in : test::kStandIns) {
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
  EXPECT_EQ(slurp_file(real), "earlier\nlater\n");
}

TEST(LogLine, LayoutOfAFormattedRecord) {
  // 2026-12-19 03:04:05 UTC
  const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1797649445));
  const log::Record record{log::Level::Warn, "lumenscrivet_desktop::voice", "hello", time};
  EXPECT_EQ(log::format_line(record), "[2026-12-19][03:04:05][lumenscrivet_desktop::voice][WARN] hello");
}

}  // namespace
}  // namespace lumen::shell
