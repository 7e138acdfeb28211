/*
 * Runs the start-up steps on fake applications whose folders lie in a temporary directory. The
 * tests fill in paths, windows and monitors, let setup run, and then look at the folders on disk,
 * the registered state and the moves the fake overlay window recorded. Setup makes the folders,
 * registers one state, places the overlay unless a place was saved, and starts the updater last. A
 * missing folder ends it with an error, while trouble with the overlay does not.
 */
#include "desktop/lib/setup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/state/app_state.h"
#include "tests/support/fake_app.h"
#include "tests/support/printers.h"
#include "tests/support/temp_dir.h"

namespace lumen::desktop {
namespace {

namespace fs = std::filesystem;

// Setup with the updater thread replaced: the real one would outlive the fake application.
shell::Status run_setup(shell::AppHandle& app) {
  return setup_app(app, [](shell::AppHandle&) { return shell::Status::success(); });
}

// Only sets paths; setup has to create the folders itself. The data and the config folder are the
// same one, so both the store's files and the window-state file lie there.
class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    app.data_dir = dir.path() / "share" / "app.lumenscrivet.desktop";
    app.config_dir = app.data_dir;
    app.resources = dir.path() / "program";
  }
  // Without an outer width the size stays unset, which stands for a window whose size cannot be
  // read.
  lumen::testing::FakeWindow& overlay(double scale, int work_x, int work_y, int work_width,
                                      std::optional<int> outer_width) {
    auto& window = app.add_window("overlay");
    shell::Monitor monitor;
    monitor.scale_factor = scale;
    monitor.work_x = work_x;
    monitor.work_y = work_y;
    monitor.work_width = work_width;
    window.monitor = monitor;
    if (outer_width) window.size = shell::PhysicalSize{*outer_width, 330};
    return window;
  }
  void window_state(std::string_view bytes) {
    fs::create_directories(*app.config_dir);
    // Each call replaces the file, and the temporary stream closes it at the end of the statement,
    // so the next read sees all bytes.
    std::ofstream(*app.config_dir / ".window-state.json", std::ios::binary) << bytes;
  }

  // Declared before `app`, so it is destroyed after it and the folder outlives the state.
  lumen::testing::TempDir dir;
  lumen::testing::FakeApp app;
};

TEST_F(Setup, FirstStartCreatesTheFoldersAndTheState) {
  auto& window = overlay(1.5, 0, 0, 2880, 960);
  const shell::Status status = run_setup(app);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(fs::is_directory(*app.data_dir / "recordings"));
  EXPECT_TRUE(fs::is_directory(*app.data_dir / "scripts"));

  auto state = app.state<AppState>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->model_dir, *app.resources / "models" / "eng1");
  EXPECT_EQ(state->store->scripts_dir, *app.data_dir / "scripts");
  EXPECT_EQ(state->store->recordings_dir, *app.data_dir / "recordings");
  EXPECT_EQ(state->store->appearance_path, *app.data_dir / "appearance.json");
  EXPECT_EQ(state->voice.lock()->status, VoiceStatus::idle());
  EXPECT_EQ(state->generation.load(), 0u);
  EXPECT_TRUE(state->pacers.lock()->empty());
  EXPECT_FALSE(state->overlay_script_id.lock()->has_value());

  ASSERT_EQ(window.positions.size(), 1u);
  // In logical units the work area is 2880 / 1.5 = 1920 wide and the window 960 / 1.5 = 640, so
  // centring gives (1920 - 640) / 2 = 640. The 8 is the gap below the top of the work area.
  EXPECT_EQ(window.positions[0], std::make_pair(640.0, 8.0));
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(app.events().empty());  // no `voice` event for the first status
}

TEST_F(Setup, OverlayPlacement) {
  struct Case {
    const char* what;
    double scale;
    int work_x, work_y, work_width;
    std::optional<int> outer_width;
    std::optional<std::pair<double, double>> position;
  };
  // The origin is scaled as well: on the second monitor x is 3840 / 2 + (1920 - 640) / 2 = 2560
  // and y is 100 / 2 + 8 = 58. An unreadable size counts as width 0, so x is 2000 / 1.25 / 2 =
  // 800.
  const Case cases[] = {
      {"task bar on top", 1.0, 0, 40, 1920, 640, std::pair(640.0, 48.0)},
      {"second monitor origin", 2.0, 3840, 100, 3840, 1280, std::pair(2560.0, 58.0)},
      {"size unreadable", 1.25, 0, 0, 2000, std::nullopt, std::pair(800.0, 8.0)},
  };
  for (const auto& c : cases) {
    // A new application and data folder for each case, since a state is registered once and
    // exactly one move is expected.
    lumen::testing::FakeApp fresh;
    fresh.data_dir = dir.path() / c.what;
    fresh.config_dir = fresh.data_dir;
    fresh.resources = app.resources;
    auto& window = fresh.add_window("overlay");
    shell::Monitor monitor;
    monitor.scale_factor = c.scale;
    monitor.work_x = c.work_x, monitor.work_y = c.work_y, monitor.work_width = c.work_width;
    window.monitor = monitor;
    if (c.outer_width) window.size = shell::PhysicalSize{*c.outer_width, 100};
    ASSERT_TRUE(run_setup(fresh).ok()) << c.what;
    ASSERT_EQ(window.positions.size(), 1u) << c.what;
    EXPECT_EQ(window.positions[0], *c.position) << c.what;
  }
}

TEST_F(Setup, ASavedOverlayPlaceIsKept) {
  struct Case {
    std::string file;
    bool placed;
  };
  // The cases pin a search for the name in its quotation marks, not a reading of the JSON
  // structure.
  const Case cases[] = {
      {R"({"overlay":{"x":1,"y":2}})", false},
      {R"({"main":{"note":"overlay"}})", false},  // anywhere, even as a value
      {R"({"main":{"x":1}})", true},
      {"", true},
      {"{\"overlay\" \xFF}", true},  // not UTF-8: as if missing
      {"overlay", true},             // without its quotation marks
  };
  for (const auto& c : cases) {
    window_state(c.file);
    EXPECT_EQ(overlay_has_saved_place(app.config_dir), !c.placed) << c.file;
  }
  EXPECT_FALSE(overlay_has_saved_place(std::nullopt));

  // An entry without coordinates already counts as a saved place, so setup makes no move.
  window_state(R"({"overlay":{}})");
  auto& window = overlay(1.0, 0, 0, 1920, 640);
  ASSERT_TRUE(run_setup(app).ok());
  EXPECT_TRUE(window.positions.empty());
}

TEST_F(Setup, PlacementProblemsNeverFailStartUp) {
  // No overlay window at all.
  ASSERT_TRUE(run_setup(app).ok());
  // No primary monitor; and a refused move.
  lumen::testing::FakeApp other;
  other.data_dir = dir.path() / "other";
  other.resources = app.resources;
  auto& window = other.add_window("overlay");
  ASSERT_TRUE(run_setup(other).ok());
  EXPECT_TRUE(window.positions.empty());
  window.monitor = shell::Monitor{};
  window.set_position_fails = true;
  place_overlay_first_time(other);
  // The fake records the attempt although it refuses it; the refusal goes no further.
  EXPECT_EQ(window.positions.size(), 1u);
}

TEST_F(Setup, FailuresEndSetupWithTheirText) {
  lumen::testing::FakeApp no_data;
  EXPECT_FALSE(run_setup(no_data).ok());
  EXPECT_FALSE(no_data.state<AppState>());

  lumen::testing::FakeApp no_resources;
  no_resources.data_dir = dir.path() / "d1";
  const shell::Status missing = run_setup(no_resources);
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(no_resources.state<AppState>());

  lumen::testing::FakeApp blocked;
  blocked.data_dir = dir.path() / "d2";
  blocked.resources = app.resources;
  fs::create_directories(*blocked.data_dir);
  std::ofstream(*blocked.data_dir / "scripts") << "a file";
  const shell::Status store_failed = run_setup(blocked);
  EXPECT_FALSE(store_failed.ok());
  const std::string scripts = (*blocked.data_dir / "scripts").string();
  EXPECT_EQ(store_failed.error(), "the folder " + scripts + " cannot be made: " + scripts + " is a file, not a folder");
  EXPECT_FALSE(blocked.state<AppState>());

  lumen::testing::FakeApp no_folder;
  no_folder.data_dir = dir.path() / "file-in-the-way";
  no_folder.resources = app.resources;
  std::ofstream(*no_folder.data_dir) << "x";
  const shell::Status recordings_failed = run_setup(no_folder);
  EXPECT_FALSE(recordings_failed.ok());
  EXPECT_FALSE(recordings_failed.error().empty());
}

TEST_F(Setup, AStateIsRegisteredOnceAndTheFirstKept) {
  ASSERT_TRUE(run_setup(app).ok());
  auto first = app.state<AppState>();
  ASSERT_TRUE(run_setup(app).ok());
  EXPECT_EQ(app.state<AppState>(), first);
}

TEST_F(Setup, TheUpdaterStartsLastAndOnlyAfterEverythingElseWorked) {
  auto& window = overlay(1.0, 0, 0, 1920, 640);
  int started = 0;
  const shell::Status status = setup_app(app, [&](shell::AppHandle& handle) {
    ++started;
    // These checks run inside setup, so they prove the state and the move came first.
    EXPECT_TRUE(handle.state<AppState>());
    EXPECT_EQ(window.positions.size(), 1u);
    return shell::Status::success();
  });
  ASSERT_TRUE(status.ok()) << status.error();
  // Without this count a starter that was never called would pass unnoticed.
  EXPECT_EQ(started, 1);

  lumen::testing::FakeApp fails;
  fails.data_dir = dir.path() / "d3";
  fails.resources = app.resources;
  const shell::Status refused =
      setup_app(fails, [](shell::AppHandle&) { return shell::Status::failure("no thread"); });
  EXPECT_EQ(refused.error(), "no thread");

  lumen::testing::FakeApp no_data;
  setup_app(no_data, [&](shell::AppHandle&) {
    ++started;
    return shell::Status::success();
  });
  // Still 1: setup ended at the missing data folder before it reached the starter.
  EXPECT_EQ(started, 1);
}

}  // namespace
}  // namespace lumen::desktop
