/*
 * Tests how the updater's settings are parsed and loaded, and how the update loop uses them. The
 * rule throughout is that checking stays on unless a readable, valid document turns it off, so
 * doubtful input must give auto_check true. The file tests also compare the log, where a file that
 * is present but unusable must be named with its reason. The loop tests replace sleeping and the
 * update pass with hooks, which record the steps, change the settings between cycles and end the
 * loop by throwing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <vector>

#include "desktop/updater/update_loop.h"
#include "desktop/updater/update_settings.h"
#include "tests/updater/test_support.h"

namespace lumen::updater {
namespace {
using namespace testing;

TEST(UpdateSettings, OnlyAValidFalseSkipsThePass) {
  struct Case {
    std::string_view text;
    bool auto_check;
  };
  const Case cases[] = {
      {R"({"auto_check": false})", false},
      {"{\"auto_check\": false}\n", false},
      {"\t\r\n {\"auto_check\":false} \r\n\t", false},
      {R"([false])", false},
      {R"({"other": [1, {"deep": [null, {"a": "b"}]}], "auto_check": false, "x": 1.5e3})", false},
      {R"({"auto_check": true})", true},
      {R"([true])", true},
      {R"({"auto_check": false}x)", true},
      {R"({"auto_check": false},)", true},
      {"\xEF\xBB\xBF{\"auto_check\": false}", true},
      {"", true},
      {"   \n", true},
      {"not json", true},
      {R"({})", true},
      {R"([])", true},
      {R"([false, false])", true},
      {R"([false,])", true},
      {R"({"Auto_check": false})", true},
      {R"({"auto_check": "false"})", true},
      {R"({"auto_check": 0})", true},
      {R"({"auto_check": null})", true},
      {R"({"auto_check": false, "auto_check": false})", true},
      {R"({"auto_check": false,})", true},
      {R"(false)", true},
      {R"("auto_check")", true},
      {R"({"auto_check": false} // comment)", true},
      {R"({"auto\u005fcheck": false})", false},
  };
  for (const auto& c : cases) {
    // A rejected document falls back to default Settings, so this table cannot tell rejection from
    // a valid true; the log tests below can.
    EXPECT_EQ(parse_update_settings(c.text).value_or(Settings{}).auto_check, c.auto_check) << c.text;
  }
}

TEST(UpdateSettings, LoadsFromTheDataFolderAndDefaultsToChecking) {
  TempDir dir;
  // Has no data folder set, so there is no place to look for a file.
  FakeApp no_folder;
  EXPECT_TRUE(load_update_settings(no_folder).auto_check);
  FakeApp app;
  app.data_dir = dir.path();
  EXPECT_TRUE(load_update_settings(app).auto_check);  // no file
  write_text(dir.path() / "updates.json", R"({"auto_check": false})");
  EXPECT_FALSE(load_update_settings(app).auto_check);
  fs::remove(dir.path() / "updates.json");
  fs::create_directory(dir.path() / "updates.json");
  EXPECT_TRUE(load_update_settings(app).auto_check);
}

// A data folder of its own, its settings file's path, and the start of the warning that names it.
class SettingsFile : public ::testing::Test {
 protected:
  SettingsFile() { app.data_dir = dir.path(); }
  TempDir dir;
  FakeApp app;
  // Members are initialised in the order of declaration: dir must come before file, and file
  // before prefix, which is built from it.
  const fs::path file = dir.path() / "updates.json";
  const std::string prefix = "WARN lumenscrivet_desktop::updater: settings file " + file.string() +
                             " not used, checking for updates: ";
};

TEST_F(SettingsFile, AFileThatIsThereButCannotBeUsedIsNamedInTheLog) {
  {
    // Each phase has a Journal of its own in its own block, so the records of one phase cannot
    // satisfy or spoil the comparison of the next.
    Journal journal;
    EXPECT_TRUE(load_update_settings(app).auto_check);  // no file: nothing to say
    write_text(file, R"({"auto_check": false})");
    EXPECT_FALSE(load_update_settings(app).auto_check);
    EXPECT_TRUE(journal.lines().empty());
  }
  write_text(file, R"({"auto_check": "no"})");
  {
    Journal journal;
    EXPECT_TRUE(load_update_settings(app).auto_check);
    // Comparing the whole list also proves that the warning is logged once and nothing else with
    // it.
    EXPECT_EQ(journal.lines(), std::vector<std::string>{prefix + "not a valid settings document"});
  }
  fs::remove(file);
  fs::create_directory(file);
  {
    Journal journal;
    EXPECT_TRUE(load_update_settings(app).auto_check);
    EXPECT_EQ(journal.lines(), std::vector<std::string>{prefix + "Is a directory"});
  }
}

// What the user or another program may leave in the settings file's place: none may hold the
// updater's thread (a FIFO without a writer) or fill memory (a link to a device).
TEST_F(SettingsFile, AFileThatIsNotARegularFileIsPassedOverWithoutWaiting) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  };
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends. The
  // large file is valid JSON, 21 bytes followed by 102400 spaces, so its size alone is the reason
  // for refusal.
  const Case cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, "not a regular file"},
      {"too large", [&] { write_text(file, R"({"auto_check": false})" + std::string(100 * 1024, ' ')); },
       "File too large"},
  };
  for (const Case& c : cases) {
    // Does nothing in the first case, where no file exists yet; for the link it removes the link
    // and not the device.
    fs::remove(file);
    c.make();
    Journal journal;
    EXPECT_TRUE(load_update_settings(app).auto_check) << c.name;
    EXPECT_EQ(journal.lines(), std::vector<std::string>{prefix + c.reason}) << c.name;
  }
}

// The way out of a loop that does not return by itself. It has to be thrown from the sleep hook,
// because whatever the pass hook throws is caught and logged.
struct StopLoop {};

TEST(UpdateLoop, WaitsThenChecksEachCycleWithFreshSettings) {
  TempDir dir;
  FakeApp app;
  app.data_dir = dir.path();
  const fs::path file = dir.path() / "updates.json";
  std::vector<std::string> steps;
  int cycle = 0;
  LoopHooks hooks;
  hooks.pass = [&](shell::AppHandle& a) {
    EXPECT_EQ(&a, &app);
    steps.push_back("pass");
  };
  hooks.sleep = [&](std::chrono::seconds d) {
    // Recorded before the switch, so the sleep that ends the loop is in the list as well.
    steps.push_back("sleep " + std::to_string(d.count()));
    // Between cycles the user edits the file; the loop must read it anew each time.
    switch (cycle++) {
      case 0: write_text(file, R"({"auto_check": false})"); break;
      case 1: break;
      case 2: write_text(file, R"({"auto_check": true})"); break;
      case 3: write_text(file, "[false, false]"); break;
      default: throw StopLoop{};
    }
  };
  EXPECT_THROW(auto_update_loop(app, hooks), StopLoop);
  // After the first sleep the file says false and no pass runs; it is unchanged after the second,
  // with the same result. After the third it says true, and after the fourth it is invalid, which
  // counts as checking, so both give a pass. The fifth sleep throws.
  const std::vector<std::string> expected = {"sleep 30",    "sleep 21600", "sleep 21600", "pass",
                                             "sleep 21600", "pass",        "sleep 21600"};
  EXPECT_EQ(steps, expected);
  // The length of "[false, false]", the last text written by the sleep hook.
  EXPECT_EQ(fs::file_size(file), 14u);  // the loop never wrote it
}

TEST(UpdateLoop, AnExceptionInOnePassIsLoggedAndTheNextCycleRuns) {
  TempDir dir;
  FakeApp app;
  app.data_dir = dir.path();
  Journal journal;
  int passes = 0;
  LoopHooks hooks;
  // No settings file exists here, so checking is on in each cycle. Passes 1 and 2 throw, pass 3
  // returns normally, and the fourth sleep ends the loop, which gives the count of 3 below.
  hooks.pass = [&](shell::AppHandle&) {
    ++passes;
    if (passes == 1) throw std::runtime_error("the manifest parser broke");
    if (passes == 2) throw 42;  // not even a std::exception
  };
  int sleeps = 0;
  hooks.sleep = [&](std::chrono::seconds) {
    if (++sleeps == 4) throw StopLoop{};
  };
  EXPECT_THROW(auto_update_loop(app, hooks), StopLoop);
  EXPECT_EQ(passes, 3);
  EXPECT_TRUE(journal.contains("ERROR lumenscrivet_desktop::updater: update pass failed: the manifest parser broke"));
  EXPECT_TRUE(journal.contains("ERROR lumenscrivet_desktop::updater: update pass failed: an unknown exception"));
}

}  // namespace
}  // namespace lumen::updater
