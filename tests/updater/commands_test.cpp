// The waiting-update slot as the commands and the exit handler see it.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "desktop/updater/pending_update.h"
#include "desktop/updater/plugin.h"
#include "desktop/updater/update_commands.h"
#include "tests/updater/test_support.h"

namespace lumen::updater {
namespace {
using namespace testing;
using shell::Json;

class UpdateCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_dir = new TempDir;
    keys = new Keys(make_keys(keys_dir->path(), "release"));
  }
  static void TearDownTestSuite() {
    delete keys;
    delete keys_dir;
  }

  void SetUp() override {
    (void)take_pending_update();
    app_.reset();
    tmp = std::make_unique<TempDir>();
    // The program file sits four levels below the probe folder: probe/opt/lumen/program/app.
    probe = tmp->path() / "probe";
    program_dir = probe / "opt" / "lumen" / "program";
    fs::create_directories(program_dir);
    write_text(program_dir / "app", "old");
    fs::permissions(program_dir / "app", fs::perms::owner_all);
    make_package(kNewProgram);
    package_file = tmp->path() / "fresh.tar.gz";
    options.endpoints = {"https://127.0.0.1:1/latest-linux.json"};
    options.pubkey = keys->pubkey;
    options.install_mode = "passive";
    options.current_version = "0.1.3";
    options.program_file = program_dir / "app";
  }
  void TearDown() override { (void)take_pending_update(); }

  // The 0.2.0 package, with `program` as its program file.
  void make_package(const std::string& program) {
    const fs::path fresh = tmp->path() / "fresh";
    fs::remove_all(fresh);
    fs::create_directories(fresh);
    write_text(fresh / "app", program);
    fs::permissions(fresh / "app", fs::perms::owner_all);
    package = tar_gz(fresh);
  }

  void store(bool genuine) {
    UpdateDescription update;
    update.version = "0.2.0";
    update.signature = sign(*keys, package_file, "timestamp:1\tversion:0.2.0");
    auto bytes = package;
    if (!genuine) bytes.back() ^= 0x01;
    store_pending_update({update, bytes});
  }
  Answer call(void (*command)(shell::Invoke&), FakeApp& app) {
    Answer answer;
    auto invoke = make_call(app, "command", Json::object(), answer);
    command(invoke);
    return answer;
  }
  FakeApp& app() {
    if (!app_) {
      app_ = std::make_unique<FakeApp>();
      app_->data_dir = tmp->path() / "data";
      fs::create_directories(*app_->data_dir);
      register_updater(*app_, options, emit_changed_for_tests, end_program);
    }
    return *app_;
  }
  // "old", "new" (the package's program, which answers as 0.2.0) or what else the program file holds.
  std::string program_text() const {
    const auto bytes = read_bytes(program_dir / "app");
    const std::string text(bytes.begin(), bytes.end());
    return text == kNewProgram ? "new" : text;
  }
  static inline const std::string kNewProgram = "#!/bin/sh\necho 'Lumenscrivet 0.2.0'\n";

  static inline TempDir* keys_dir = nullptr;
  static inline Keys* keys = nullptr;
  std::unique_ptr<TempDir> tmp;
  fs::path probe;
  fs::path program_dir;
  std::vector<std::uint8_t> package;
  fs::path package_file;
  UpdaterOptions options;
  ProgramEnder end_program;
  std::unique_ptr<FakeApp> app_;
  Journal journal;
};

TEST_F(UpdateCommands, UpdateReadyAnswersTheWaitingVersionOrNull) {
  auto answer = call(update_ready, app());
  EXPECT_TRUE(answer.answered() && answer.resolved());
  EXPECT_EQ(answer.value(), Json(nullptr));
  store(true);
  // Asking twice shows that reading the version leaves the update in the slot.
  for (int i = 0; i < 2; ++i) {
    answer = call(update_ready, app());
    EXPECT_TRUE(answer.resolved());
    EXPECT_EQ(answer.value(), Json("0.2.0"));
  }
}

TEST_F(UpdateCommands, RestartWithoutAnUpdateOrWithABrokenOne) {
  auto answer = call(update_restart, app());
  EXPECT_FALSE(answer.resolved());
  EXPECT_EQ(answer.value(), Json("No update is waiting."));
  // An empty slot is reported to the caller only and leaves no log line.
  EXPECT_TRUE(journal.lines().empty());

  store(false);
  answer = call(update_restart, app());
  EXPECT_FALSE(answer.resolved());
  EXPECT_EQ(answer.value(), Json("Couldn't install the update."));
  ASSERT_EQ(journal.lines().size(), 1u);
  EXPECT_EQ(journal.lines()[0],
            "ERROR lumenscrivet_desktop::updater: update install: the package's signature does not verify");
  // The failed install has used up the update, so a second restart gets the same answer as if none
  // had ever been stored.
  EXPECT_EQ(call(update_ready, app()).value(), Json(nullptr));
  EXPECT_EQ(call(update_restart, app()).value(), Json("No update is waiting."));
  EXPECT_EQ(program_text(), "old");
  EXPECT_FALSE(app().exit_code());
}

// Restart ends the program as a close does before anything is installed, so that the pages can
// still send their edits and the window state is saved; the install follows once the loop has ended.
// When it fails (a program that cannot start here, a package that does not unpack), the old version
// starts again and the failure is recorded for it.
TEST_F(UpdateCommands, RestartEndsTheProgramFirstAndInstallsOnceTheLoopHasEnded) {
  for (const bool truncated : {false, true}) {
    SetUp();
    std::vector<std::string> seen;
    end_program = [&](shell::AppHandle&) { seen.push_back("ended with the program " + program_text()); };
    if (!truncated) {
      make_package("new, but no program this machine can start");
    } else {
      // Signed as it is, but no complete archive: it verifies and then fails to unpack.
      package.resize(package.size() / 2);
    }
    write_bytes(package_file, package);
    store(true);
    const auto answer = call(update_restart, app());
    EXPECT_EQ(seen, std::vector<std::string>{"ended with the program old"});
    EXPECT_FALSE(answer.answered());
    EXPECT_EQ(call(update_ready, app()).value(), Json(nullptr));
    const auto before = journal.lines().size();

    // The old program file is no executable format, so starting it again fails here and says so.
    install_on_exit(app());
    const auto lines = journal.lines();
    EXPECT_EQ(program_text(), "old");
    ASSERT_EQ(lines.size() - before, 3u);
    EXPECT_TRUE(lines[before].starts_with(std::string("ERROR lumenscrivet_desktop::updater: update install: 0.2.0 is not "
                                                      "installed: ") +
                                          (truncated ? "the package is" : "the new program cannot start")))
        << lines[before];
    EXPECT_EQ(lines[before + 1],
              "INFO lumenscrivet_desktop::updater: update 0.2.0 not installed, starting the running version again");
    EXPECT_EQ(lines.back(), "ERROR lumenscrivet_desktop::updater: update restart: cannot start " +
                                (program_dir / "app").string() + ": Exec format error");
    EXPECT_FALSE(answer.answered());
    EXPECT_EQ(seen.size(), 1u);
    // The next start is told.
    FakeApp next;
    next.data_dir = app().data_dir;
    register_updater(next, options, emit_changed_for_tests);
    EXPECT_EQ(call(update_failed, next).value(), Json("0.2.0"));
  }
}

// The record of a failed install is read once, by the next start, and only a newer version than the
// running one counts; a record that is no small regular file is passed over without waiting on it.
TEST_F(UpdateCommands, UpdateFailedAnswersTheRecordOfTheLastRunOnce) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> place;
    Json answer;
  };
  const std::vector<Case> cases = {
      {"no record", [](const fs::path&) {}, Json(nullptr)},
      {"a newer version", [](const fs::path& file) { write_text(file, R"({"version":"0.2.0"})"); }, Json("0.2.0")},
      {"the running version", [](const fs::path& file) { write_text(file, R"({"version":"0.1.3"})"); }, Json(nullptr)},
      {"an older version", [](const fs::path& file) { write_text(file, R"({"version":"0.1.0"})"); }, Json(nullptr)},
      {"no version", [](const fs::path& file) { write_text(file, R"({"version":7})"); }, Json(nullptr)},
      {"damaged", [](const fs::path& file) { write_text(file, "{\"vers"); }, Json(nullptr)},
      {"a fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, Json(nullptr)},
      {"a link to a device", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }, Json(nullptr)},
  };
  for (const auto& c : cases) {
    SetUp();
    const fs::path record = tmp->path() / "data" / ".update-failed.json";
    fs::create_directories(record.parent_path());
    c.place(record);
    EXPECT_EQ(call(update_failed, app()).value(), c.answer) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(record))) << c.name;
    FakeApp next;
    next.data_dir = tmp->path() / "data";
    register_updater(next, options, emit_changed_for_tests);
    EXPECT_EQ(call(update_failed, next).value(), Json(nullptr)) << c.name << ": read twice";
  }
}

TEST_F(UpdateCommands, ProbeFolderIsTheFourthAncestor) {
  // The ancestors of /a/b/c/d/prog are /a/b/c/d, /a/b/c, /a/b and /a, so the fourth is /a. With
  // one level less the fourth is the root itself, and with two less there are only three ancestors
  // and so no probe folder.
  EXPECT_EQ(probe_folder("/a/b/c/d/prog"), fs::path("/a"));
  EXPECT_EQ(probe_folder("/a/b/c/prog"), fs::path("/"));
  EXPECT_EQ(probe_folder("/a/b/prog"), std::nullopt);
  EXPECT_EQ(probe_folder("/prog"), std::nullopt);
}

TEST_F(UpdateCommands, InstallAtExit) {
  struct Case {
    const char* name;
    bool waiting;
    bool genuine;
    std::function<void()> prepare;
    const char* line;  // null: no line at all
    const char* program_after;
  };
  const std::vector<Case> cases = {
      {"empty slot", false, true, [] {}, nullptr, "old"},
      {"installs", true, true, [] {}, "INFO lumenscrivet_desktop::updater: update 0.2.0 installed on quit", "new"},
      {"an old probe file is emptied and removed", true, true, [&] { write_text(probe / ".lumenscrivet-update-probe", "left over"); },
       "INFO lumenscrivet_desktop::updater: update 0.2.0 installed on quit", "new"},
      {"bad package", true, false, [] {},
       "ERROR lumenscrivet_desktop::updater: update install on quit: 0.2.0 is not installed: the package's signature "
       "does not verify",
       "old"},
      {"probe cannot be created", true, true, [&] { fs::create_directory(probe / ".lumenscrivet-update-probe"); },
       "INFO lumenscrivet_desktop::updater: update 0.2.0 waits: the app's folder isn't writable", "old"},
      {"too shallow for a probe folder", true, true, [&] { options.program_file = "/lumen/app"; },
       "INFO lumenscrivet_desktop::updater: update 0.2.0 waits: the app's folder isn't writable", "old"},
  };
  for (const auto& c : cases) {
    SetUp();
    const fs::path probe_file = probe / ".lumenscrivet-update-probe";
    c.prepare();
    if (c.waiting) store(c.genuine);
    const auto before = journal.lines().size();
    install_on_exit(app());
    const auto lines = journal.lines();
    ASSERT_EQ(lines.size() - before, c.line ? 1u : 0u) << c.name;
    if (c.line) {
      EXPECT_EQ(lines.back(), c.line) << c.name;
    }
    EXPECT_EQ(program_text(), c.program_after) << c.name;
    EXPECT_FALSE(pending_update_version()) << c.name;
    // The probe never stays behind (a folder in its place is not ours to remove).
    EXPECT_EQ(fs::exists(probe_file), std::string_view(c.name) == "probe cannot be created") << c.name;
  }
}

}  // namespace
}  // namespace lumen::updater
