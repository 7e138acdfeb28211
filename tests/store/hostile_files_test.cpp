// What the store does with files that are not what they claim to be: devices, FIFOs, folders, huge
// files and links in place of its own files; and the warn lines for the files listings leave out.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "common/log.h"
#include "desktop/store/appearance.h"
#include "desktop/store/files.h"
#include "desktop/store/scripts.h"
#include "tests/mic/log_capture.h"
#include "tests/support/printers.h"
#include "tests/store/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace lumen::desktop {
namespace {

namespace fs = std::filesystem;
using lumen::test::LogCapture;
using lumen::testing::TempDir;

using store_test::put;
using store_test::slurp;

// A sparse file of `size` zero bytes: made at once, whatever its size.
void sized(const fs::path& path, std::uintmax_t size) {
  put(path, "");
  fs::resize_file(path, size);
}

std::vector<std::string> warnings(const LogCapture& logs) {
  std::vector<std::string> out;
  for (const auto& line : logs.lines()) {
    if (line.level == log::Level::Warn && line.target == log::kState) out.push_back(line.message);
  }
  return out;
}

// Without a writer, opening a FIFO for reading waits for one unless it is opened without blocking: a
// fault here hangs the test instead of failing it, and the test's time-out reports it.
TEST(ImportRead, RefusesWhatIsNotARegularFileOfAScriptsSizeBeforeReadingIt) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir.path() / "folder.txt";
  fs::create_directory(folder);
  const fs::path huge = dir.path() / "huge.txt";
  sized(huge, kImportLimitBytes + 1);
  const fs::path at_limit = dir.path() / "at-limit.txt";
  sized(at_limit, kImportLimitBytes);

  struct Case {
    fs::path path;
    int error;  // 0: read whole
  };
  std::vector<Case> cases = {
      {"/dev/zero", kNotARegularFile}, {fifo, kNotARegularFile}, {folder, EISDIR},
      {huge, EFBIG},                   {at_limit, 0},
  };
  // A link to each is taken as the file it names (choosing it is the user's act), and refused alike.
  for (std::size_t k = 0, n = cases.size(); k < n; ++k) {
    const fs::path link = dir.path() / ("link-" + std::to_string(k));
    fs::create_symlink(cases[k].path, link);
    cases.push_back({link, cases[k].error});
  }
  for (const auto& c : cases) {
    int error = 0;
    const auto bytes = read_whole_file(c.path, error, kImportLimitBytes);
    if (c.error == 0) {
      ASSERT_TRUE(bytes) << c.path;
      EXPECT_EQ(bytes->size(), kImportLimitBytes);
    } else {
      EXPECT_FALSE(bytes) << c.path;
      EXPECT_EQ(error, c.error) << c.path;
    }
  }
  // A file whose size the system does not know beforehand (as in /proc) is cut off past the limit too.
  int error = 0;
  EXPECT_FALSE(read_whole_file("/proc/self/maps", error, 16));
  EXPECT_EQ(error, EFBIG);
  EXPECT_TRUE(read_whole_file("/proc/self/maps", error));
}

class HostileStore : public store_test::StoreFixture {};

TEST_F(HostileStore, WhateverStandsAtTheTemporaryNameIsReplacedNeverWrittenThrough) {
  const fs::path victim = dir.path() / "victim.txt";
  const fs::path absent = dir.path() / "absent.txt";
  struct Case {
    std::string name;
    std::function<void(const fs::path& temp)> plant;
  };
  const Case cases[] = {
      {"link to a file", [&](const fs::path& temp) { fs::create_symlink(victim, temp); }},
      {"link to nothing", [&](const fs::path& temp) { fs::create_symlink(absent, temp); }},
      {"hard link", [&](const fs::path& temp) { fs::create_hard_link(victim, temp); }},
      {"leftover of a failed write", [&](const fs::path& temp) { put(temp, "{\"id\": \"half"); }},
  };
  for (const auto& c : cases) {
    put(victim, "the user's own file");
    fs::remove(absent);
    auto created = create_script_file(*store);
    ASSERT_TRUE(created.ok());
    const std::string id = created.value().id;
    c.plant(temp_path_for(file(id)));

    auto saved = save_script_file(*store, id, "Title", "Body\n");
    ASSERT_TRUE(saved.ok()) << c.name;
    EXPECT_EQ(slurp(file(id)), script_file_text(Script{id, "Title", "Body\n", saved.value().updated_ms})) << c.name;
    EXPECT_FALSE(fs::is_symlink(file(id))) << c.name;
    EXPECT_EQ(slurp(victim), "the user's own file") << c.name;
    EXPECT_EQ(fs::hard_link_count(victim), 1u) << c.name;
    EXPECT_FALSE(fs::exists(absent)) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_path_for(file(id))))) << c.name;
  }
  // The appearance file is written the same way.
  put(victim, "the user's own file");
  fs::create_symlink(victim, temp_path_for(store->appearance_path));
  ASSERT_TRUE(save_appearance_file(*store, Appearance{}).ok());
  EXPECT_EQ(slurp(victim), "the user's own file");
  EXPECT_EQ(slurp(store->appearance_path), appearance_file_text(Appearance{}));
}

TEST_F(HostileStore, ListingsNameEachFileTheyLeaveOutOnceAndWhy) {
  put(file("a"), script_file_text(Script{"a", "", "", 1}));
  put(file("bad"), R"({"id":"bad","title":"t","body":"b"})");
  fs::create_directory(file("folder"));
  ASSERT_EQ(::mkfifo(file("fade").c_str(), 0600), 0);  // a FIFO with no writer
  fs::create_symlink("/dev/zero", file("zero"));
  put(store->scripts_dir / "notes.txt", "not a script");  // not a script file's name: passed over quietly
  put(temp_path_for(file("a")), "half");

  // A listing follows every save: ten of them name each entry once.
  LogCapture logs;
  for (int round = 0; round < 10; ++round) {
    ASSERT_TRUE(save_script_file(*store, "a", "", std::to_string(round)).ok());
    auto listed = list_scripts(*store);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 1u);
    EXPECT_EQ(listed.value()[0].id, "a");
  }

  auto found = warnings(logs);
  std::sort(found.begin(), found.end());
  const auto left_out = [&](std::string_view name, std::string_view reason) {
    return "script file " + (store->scripts_dir / name).string() + " left out of the list: " + std::string(reason);
  };
  EXPECT_EQ(found, (std::vector<std::string>{
                       left_out("bad.json", "missing field `updated_ms` at line 1 column 35"),
                       left_out("fade.json", "not a regular file"),
                       left_out("folder.json", "Is a directory"),
                       left_out("zero.json", "not a regular file"),
                   }));
  // Nothing was touched.
  EXPECT_EQ(slurp(file("bad")), R"({"id":"bad","title":"t","body":"b"})");
  EXPECT_TRUE(fs::is_fifo(file("fade")));
  EXPECT_TRUE(fs::is_symlink(file("zero")));

  // Reading a script that is no regular file says so rather than waiting on it.
  EXPECT_EQ(read_script(*store, "fade").error(), AppError::io("not a regular file"));
}

TEST_F(HostileStore, AnAppearanceFileThatCannotBeUsedIsNamedInTheLog) {
  {
    LogCapture logs;
    EXPECT_EQ(load_appearance(*store), Appearance{});  // no file: the usual first start, nothing to say
    EXPECT_TRUE(warnings(logs).empty());
  }
  const std::string name = store->appearance_path.string();
  struct Case {
    std::function<void()> make;
    std::string warning;
  };
  const Case cases[] = {
      {[&] { put(store->appearance_path, R"({"margin": 10,})"); },
       "settings file " + name + " not used, defaults instead: trailing comma at line 1 column 15"},
      {[&] { put(store->appearance_path, R"({"bold": 1})"); },
       "settings file " + name + " not used, defaults instead: invalid type: integer `1`, expected a boolean at line 1 column 10"},
      {[&] { fs::create_directory(store->appearance_path); },
       "settings file " + name + " not used, defaults instead: Is a directory"},
      {[&] { ASSERT_EQ(::mkfifo(store->appearance_path.c_str(), 0600), 0); },
       "settings file " + name + " not used, defaults instead: not a regular file"},
  };
  for (const auto& c : cases) {
    fs::remove_all(store->appearance_path);
    c.make();
    LogCapture logs;
    EXPECT_EQ(load_appearance(*store), Appearance{}) << c.warning;
    EXPECT_EQ(warnings(logs), std::vector<std::string>{c.warning});
  }
}

// A start that cannot make its folders ends with this text: it says which path and what is wrong.
TEST(CreateFolders, MakesWhatIsMissingAndNamesWhatStandsInTheWay) {
  TempDir dir;
  const fs::path file = dir.path() / "a-file";
  put(file, "x");
  const fs::path fifo = dir.path() / "a-fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.path() / "real");
  fs::create_symlink(dir.path() / "real", dir.path() / "link");
  struct Case {
    fs::path path;
    std::string error;  // empty: made, or there already
  };
  const Case cases[] = {
      {dir.path() / "new" / "deeper" / "recordings", ""},
      {dir.path() / "new" / "deeper", ""},
      {dir.path() / "link" / "scripts", ""},
      {file, "the folder " + file.string() + " cannot be made: " + file.string() + " is a file, not a folder"},
      {file / "recordings", "the folder " + (file / "recordings").string() + " cannot be made: " + file.string() +
                                " is a file, not a folder"},
      {fifo / "x", "the folder " + (fifo / "x").string() + " cannot be made: " + fifo.string() + " is not a folder"},
  };
  for (const auto& c : cases) {
    const Outcome made = create_folders(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(made) << c.path << ": " << made.error().display();
      EXPECT_TRUE(fs::is_directory(c.path)) << c.path;
    } else {
      ASSERT_FALSE(made) << c.path;
      EXPECT_EQ(made.error(), AppError::io(c.error));
    }
  }
  EXPECT_EQ(store_test::slurp(file), "x");
}

}  // namespace
}  // namespace lumen::desktop
