/*
 * Checks the command table row by row and then the handler that finds a call's command by its
 * name. The table tests compare the names with a fixed set and try near misses on the lookup. The
 * dispatch tests send calls through a fake application and count the answers: a served command
 * gives exactly one, while an unknown name or a row without a handler gives none and returns
 * false.
 */
#include "desktop/lib/dispatch.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/fake_app.h"
#include "tests/support/printers.h"

namespace lumen::desktop {
namespace {

using lumen::testing::Answer;
using lumen::testing::FakeApp;
using lumen::testing::make_call;

const std::set<std::string_view> kNames = {
    "scripts",       "script",          "create_script",  "save_script",    "delete_script",    "import_file",
    "appearance",    "save_appearance", "reset_appearance", "voice_prepare", "voice_listen",     "voice_pause",
    "voice_seek",    "voice_status",    "pacer_start",    "pacer_reader_at", "pacer_tick",      "pacer_reset",
    "pacer_stop",    "pacer_relayout", "overlay_open",    "overlay_close",  "overlay_script", "update_ready",     "update_restart",
    "update_failed"};

TEST(CommandTable, HoldsExactlyTheTwentySixNames) {
  std::set<std::string_view> names;
  for (const Command& command : command_table()) {
    names.insert(command.name);
    // The names go from 7 characters (scripts) straight to 10 (appearance), so a new name of 8 or
    // 9 fails here.
    EXPECT_NE(command.name.size(), 8u);
    EXPECT_NE(command.name.size(), 9u);
    // Compares addresses, so of two rows with the same name at least one would fail.
    EXPECT_EQ(find_command(command.name), &command);
  }
  // The set drops repeats: 27 rows with one name twice would still leave 26 names, so the rows are
  // counted too.
  EXPECT_EQ(command_table().size(), 26u);
  EXPECT_EQ(names, kNames);
}

TEST(CommandTable, MatchesOnlyTheSameLengthAndBytes) {
  for (std::string_view name : {"Scripts", "SCRIPT", "scripts ", " scripts", "script_", "scrip", "save_scrip",
                                "reset_appearances", "", "pacer", "voice_prepare\n", "update_restart!"}) {
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
  }
  // The explicit length keeps the trailing NUL in the name. Without it the view would stop at 7
  // characters and match a real row.
  EXPECT_EQ(find_command(std::string_view("scripts\0", 8)), nullptr);
}

TEST(Dispatch, LeavesUnknownNamesToTheShellUnanswered) {
  FakeApp app;
  Answer answer;
  auto call = make_call(app, "Scripts", shell::Json::object(), answer);
  EXPECT_FALSE(invoke_handler(call));
  EXPECT_FALSE(call.answered());
  EXPECT_EQ(answer.count(), 0);
}

TEST(Dispatch, TheLibraryCommandsAreServed) {
  FakeApp app;  // no state managed: each library command answers the shell's state text
  for (std::string_view name : {"scripts", "script", "create_script", "save_script", "delete_script", "import_file",
                                "appearance", "save_appearance", "reset_appearance"}) {
    Answer answer;
    auto call = make_call(app, std::string(name), shell::Json::object(), answer);
    EXPECT_TRUE(invoke_handler(call)) << name;
    EXPECT_EQ(answer.count(), 1) << name;
    EXPECT_EQ(answer.value(), shell::state_not_managed(name)) << name;
  }
  EXPECT_TRUE(app.events().empty());
}

TEST(Dispatch, EveryServedCommandAnswersOnceEvenBeforeSetup) {
  // update_restart is left out: its success replaces the process.
  FakeApp app;
  for (const Command& command : command_table()) {
    // Rows without a handler have the opposite expectation and are tested below.
    if (command.handler == nullptr || command.name == "update_restart") continue;
    Answer answer;
    auto call = make_call(app, std::string(command.name), shell::Json::object(), answer);
    EXPECT_TRUE(invoke_handler(call)) << command.name;
    EXPECT_EQ(answer.count(), 1) << command.name;
  }
}

TEST(Dispatch, ACommandWithoutAServingSubsystemIsNotHandled) {
  FakeApp app;
  for (const Command& command : command_table()) {
    if (command.handler != nullptr) continue;
    Answer answer;
    auto call = make_call(app, std::string(command.name), shell::Json::object(), answer);
    EXPECT_FALSE(invoke_handler(call)) << command.name;
    EXPECT_EQ(answer.count(), 0) << command.name;
  }
}

}  // namespace
}  // namespace lumen::desktop
