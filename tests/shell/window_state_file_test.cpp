/*
 * Saves window states to a JSON file and reads them back, with damage put in at different stages.
 * One path runs from a map keyed by window label through write_window_states to disk and back
 * through read_window_states. Two tests skip the file: one feeds parsed JSON straight to
 * window_states_from_json, the other passes a single state through filter_state. Bad input on the
 * reading side shows up as missing states or unset fields, while a refused write returns false
 * with an error text.
 */
#include "shell/gtk/window_state_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/file_size_limit.h"

#include "tests/shell/stand_ins.h"
#include "tests/support/temp_dir.h"

namespace lumen::shell {
namespace {

namespace fs = std::filesystem;

TEST(WindowStateFile, RoundTripKeyedByLabel) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const fs::path dir = fs::temp_directory_path() / ("lumen-ws-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path file = dir / ".window-state.json";
  WindowStates states;
  states["main"] = SavedWindowState{1200, 800, 30, 40, false, true, false};
  states["overlay"] = SavedWindowState{640, 220, 600, 8, false, false, false};
  ASSERT_TRUE(write_window_states(file, states, nullptr));
  EXPECT_FALSE(fs::exists(dir / ".window-state.json.tmp"));

  std::ifstream in(file);
  // Parsed here without read_window_states, so a mistake made alike in writer and reader cannot
  // hide behind a matching round trip.
  const Json json = Json::parse(in);
  ASSERT_TRUE(json.is_object());
  EXPECT_TRUE(json.contains("main") && json.contains("overlay"));
  EXPECT_FALSE(json["overlay"].contains("visible"));
  EXPECT_EQ(json["main"]["width"], 1200);

  const WindowStates back = read_window_states(file);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at("main").width, 1200);
  EXPECT_EQ(back.at("main").y, 40);
  EXPECT_EQ(back.at("overlay").decorated, false);
  fs::remove_all(dir);
}

TEST(WindowStateFile, AWriteRefusedPartWayKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const fs::path dir = fs::temp_directory_path() / ("lumen-ws-refused-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path file = dir / ".window-state.json";
  WindowStates states;
  states["main"] = SavedWindowState{1200, 800, 30, 40, false, true, false};
  ASSERT_TRUE(write_window_states(file, states, nullptr));
  const auto slurp = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Taken after the first good save, so the comparison below is byte for byte with a file that
  // holds only "main".
  const std::string before = slurp(file);
  states["overlay"] = SavedWindowState{640, 220, 600, 8, false, false, false};
  {
    // The width and height of "main" alone take more than 32 bytes as JSON, so the write cannot
    // finish. The limit is held only for this block.
    const lumen::testing::FileSizeLimit full(32);  // as a disk that fills while the file is written
    std::string error;
    EXPECT_FALSE(write_window_states(file, states, &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(slurp(file), before);
  // symlink_status does not follow links, so even a dangling link left under this name would count
  // as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".window-state.json.tmp")));
  fs::remove_all(dir);
}

TEST(WindowStateFile, FlagsChooseWhatIsKept) {
  const SavedWindowState full{100, 200, 5, 6, true, false, true};
  const SavedWindowState kept = filter_state(full, 55);
  EXPECT_EQ(kept.width, 100);
  EXPECT_EQ(kept.x, 5);
  EXPECT_EQ(kept.maximized, true);
  EXPECT_EQ(kept.decorated, false);
  EXPECT_EQ(kept.fullscreen, true);
  const SavedWindowState size_only = filter_state(full, state_flags::kSize);
  EXPECT_EQ(size_only.height, 200);
  EXPECT_FALSE(size_only.x || size_only.maximized || size_only.decorated || size_only.fullscreen);
}

TEST(WindowStateFile, DamagedContentGivesWhatCanBeTrusted) {
  struct Case {
    const char* text;
    std::size_t windows;
  };
  // A label whose value is not an object is dropped, but an empty object still counts as one
  // window with nothing set. In the last case the valid height 3 goes too, because "wide" is no
  // number.
  for (const Case& c : {Case{"", 0}, Case{"not json", 0}, Case{"[1,2]", 0}, Case{"{\"main\": 3}", 0},
                        Case{"{\"main\": {}}", 1}, Case{"{\"main\": {\"width\": \"wide\", \"height\": 3}}", 1}}) {
    // With exceptions off, text that does not parse becomes a discarded value, which the function
    // must take like any other wrong type.
    const WindowStates states = window_states_from_json(Json::parse(c.text, nullptr, false));
    EXPECT_EQ(states.size(), c.windows) << c.text;
    for (const auto& [label, state] : states) {
      EXPECT_FALSE(state.width) << c.text;  // half a size is no size
    }
  }
  // Negative or absurd sizes are dropped; a position needs both coordinates.
  const auto states =
      window_states_from_json(Json::parse(R"({"main": {"width": -5, "height": 10, "x": 3, "maximized": 1}})"));
  // Here -5 rules out the width, x has no y beside it, and maximized is the number 1 rather than a
  // boolean.
  EXPECT_FALSE(states.at("main").width);
  EXPECT_FALSE(states.at("main").x);
  EXPECT_FALSE(states.at("main").maximized);
  EXPECT_TRUE(read_window_states("/nonexistent/dir/.window-state.json").empty());
}

TEST(WindowStateFile, AnythingButARegularFileOfItsSizeGivesNoStates) {
  lumen::testing::TempDir dir;
  for (const auto& stand_in : test::kStandIns) {
    const fs::path file = dir.path() / (std::string(stand_in.name) + ".json");
    stand_in.make(file);
    EXPECT_TRUE(read_window_states(file).empty()) << stand_in.name;
  }
  const std::string saved = R"({"main": {"width": 900, "height": 600}})";
  const fs::path huge = dir.path() / "huge.json";
  // Trailing spaces are valid JSON, so the content would parse; only the size, over the limit by
  // the length of the saved text, is a reason to refuse it.
  std::ofstream(huge) << saved << std::string(kWindowStateFileLimit, ' ');
  EXPECT_TRUE(read_window_states(huge).empty());
  // A link the user made to a real file elsewhere is used like the file.
  const fs::path real = dir.path() / "real.json", link = dir.path() / "link.json";
  std::ofstream(real) << saved;
  fs::create_symlink(real, link);
  EXPECT_EQ(read_window_states(link).at("main").width, 900);
}

}  // namespace
}  // namespace lumen::shell
