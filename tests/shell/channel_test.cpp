/*
 * Sends JSON command messages through a real channel and checks both the answer and the side
 * effects. A message passes from the fixture's send to a Channel, which refuses it, serves it as a
 * built-in command or hands it to the program's commands; the answer comes back through a
 * recording responder. The fake window and fake app record what reached them, so a test can show
 * that a refused call did nothing. The refusal texts are compared word for word, so a changed
 * wording fails here.
 */
#include "shell/channel/channel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/log.h"
#include "shell/channel/message.h"
#include "tests/shell/fake_caller.h"
#include "tests/support/fake_app.h"

namespace lumen::shell::channel {
namespace {

using lumen::testing::Answer;
using lumen::testing::FakeApp;
using lumen::testing::FakeCaller;
using lumen::testing::RecordingResponder;

// Gives arrays nested exactly depth levels: nested(3) is "[[[]]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The command is quoted and escaped as JSON, but the arguments are pasted in as raw text, so a
// test can pass nesting that should be refused without building it as a Json value first. The
// doubled braces are fmt's escape for literal ones.
std::string message(std::string_view command, const std::string& args_json) {
  return fmt::format(R"({{"cmd":{},"args":{}}})", Json(command).dump(), args_json);
}

// Holds what a channel needs: the app, the permission table, the program's commands and a local
// window labelled "main". A new Channel is built for each message, so a test that assigns program_
// or changes main_ sees the effect from its next call on.
class ChannelTest : public ::testing::Test {
 protected:
  // Returns the recorded answer after checking that there was exactly one. The count is read as
  // soon as handle returns, so this suits only commands that answer before then; the fake window's
  // dialog does, because it resolves the call at once. The failure text is cut to 200 characters
  // since some messages are huge.
  Answer send(const std::string& text, FakeCaller& caller) {
    Answer answer;
    Channel(app_, permissions_, program_, {true, true}).handle(text, caller, [&](std::string_view) {
      return std::make_unique<RecordingResponder>(app_, answer);
    });
    EXPECT_EQ(answer.count(), 1) << text.substr(0, 200);
    return answer;
  }
  Answer call(std::string_view command, const Json& args, FakeCaller& caller) {
    return send(message(command, args.dump()), caller);
  }
  Answer call(std::string_view command, const Json& args) { return call(command, args, main_); }

  FakeApp app_;
  config::PermissionTable permissions_ = config::PermissionTable::build();
  ProgramCommands program_;
  FakeCaller main_{"main"};
};

// Covers the refusals made on the form of the message: text that is not JSON, a missing or
// non-string command name, arguments that are not an object, and nesting that is too deep. In the
// last case 300 arrays sit inside the args object and the envelope, 302 levels against a limit of
// 256.
TEST_F(ChannelTest, MessagesThatAreNoCallAreRefusedWithAReason) {
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "a command call must be JSON text"},
      {"", "a command call must be JSON text"},
      {"[1,2]", "a command call needs a command name"},
      {R"({"cmd":5})", "a command call needs a command name"},
      {R"({"args":{}})", "a command call needs a command name"},
      {R"({"cmd":"plugin:event|emit","args":[]})", "invalid args `args` for command `plugin:event|emit`: expected a JSON object"},
      {R"({"cmd":"scripts","args":null})", "invalid args `args` for command `scripts`: expected a JSON object"},
      {message("plugin:event|emit", R"({"event":"x","payload":)" + nested(300) + "}"),
       "a command call may nest arrays and objects at most 256 levels deep"},
  };
  for (const auto& [text, refusal] : cases) {
    const Answer answer = send(text, main_);
    EXPECT_FALSE(answer.resolved()) << text.substr(0, 80);
    EXPECT_EQ(answer.value(), refusal) << text.substr(0, 80);
  }
}

// The limit itself is allowed: 256 levels pass and 257 do not. Brackets count when they open, so
// 100,000 opening braces with no closing one are too deep as well.
TEST(MessageNesting, CountsOnlyBracketsOutsideStrings) {
  EXPECT_FALSE(nested_deeper_than(nested(256), 256));
  EXPECT_TRUE(nested_deeper_than(nested(257), 256));
  EXPECT_TRUE(nested_deeper_than(std::string(100'000, '{'), 256));
  // Brackets in strings, escaped quotes included, are text.
  EXPECT_FALSE(nested_deeper_than("[\"" + std::string(1'000, '[') + "\\\"" + std::string(1'000, '{') + "\"]", 2));
  // The string here holds one escaped backslash, so the quote after it really closes the string.
  // The brackets that follow then count, and 1 outer plus 2 inner levels make 3, over the limit of
  // 2. Taking that quote as escaped would hide them.
  EXPECT_TRUE(nested_deeper_than(R"(["\\", [[1]]])", 2));
}

TEST_F(ChannelTest, DeepPayloadsAreRefusedBeforeAnyEventIsSent) {
  for (const char* command : {"plugin:event|emit", "plugin:event|emit_to"}) {
    for (std::size_t depth : {1'000u, 100'000u}) {
      const Answer answer =
          send(message(command, R"({"event":"deep","target":"main","payload":)" + nested(depth) + "}"), main_);
      EXPECT_FALSE(answer.resolved());
    }
  }
  // None of the four refused messages, two commands at two depths each, left an event behind.
  EXPECT_TRUE(app_.events().empty());
  // A payload that fits under the limit with the envelope is sent whole.
  EXPECT_TRUE(send(message("plugin:event|emit", R"({"event":"deep","payload":)" + nested(250) + "}"), main_).resolved());
  ASSERT_EQ(app_.events().size(), 1u);
  // The envelope and the args object add 2 levels to the payload's 250, which makes 252 of the 256
  // allowed. Comparing the dumped text shows that no level was lost on the way.
  EXPECT_EQ(app_.events()[0].payload.dump(), nested(250));
}

// Each refusal names the command and the path to the wrong value, down to list positions counted
// from 0: the number 2 in {"md", 2} is reported at options.filters[0].extensions[1]. A missing
// key, a wrong type and a value out of range have different wordings. For example, 1.5 as a
// handler is an invalid type, while 18446744073709551615 is an integer but too large for i64, so
// it is an invalid value.
TEST_F(ChannelTest, MistypedBuiltinArgumentsAreRejectedNamingCommandAndKey) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"plugin:log|log", {{"level", "info"}, {"message", "m"}, {"location", 5}},
       "invalid args `location` for command `plugin:log|log`: invalid type: integer `5`, expected a string"},
      {"plugin:log|log", {{"level", "info"}},
       "invalid args `message` for command `plugin:log|log`: command plugin:log|log missing required key message"},
      {"plugin:log|log", {{"level", "loud"}, {"message", "m"}},
       "invalid args `level` for command `plugin:log|log`: expected error, warn, info, debug or trace"},
      {"plugin:dialog|open", {{"options", {{"title", 5}}}},
       "invalid args `options.title` for command `plugin:dialog|open`: invalid type: integer `5`, expected a string"},
      {"plugin:dialog|open", {{"options", {{"directory", "yes"}}}},
       "invalid args `options.directory` for command `plugin:dialog|open`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"plugin:dialog|open", {{"options", {{"filters", {{{"name", 1}, {"extensions", {"md"}}}}}}}},
       "invalid args `options.filters[0].name` for command `plugin:dialog|open`: invalid type: integer `1`, expected a "
       "string"},
      {"plugin:dialog|open", {{"options", {{"filters", {{{"name", "Text"}, {"extensions", {"md", 2}}}}}}}},
       "invalid args `options.filters[0].extensions[1]` for command `plugin:dialog|open`: invalid type: integer `2`, "
       "expected a string"},
      {"plugin:dialog|open", {{"options", {{"filters", {{{"name", "Text"}}}}}}},
       "invalid args `options.filters[0].extensions` for command `plugin:dialog|open`: command plugin:dialog|open "
       "missing required key options.filters[0].extensions"},
      {"plugin:dialog|open", {{"options", {{"filters", "md"}}}},
       "invalid args `options.filters` for command `plugin:dialog|open`: invalid type: string \"md\", expected a "
       "sequence"},
      {"plugin:dialog|open", {{"options", Json::array()}},
       "invalid args `options` for command `plugin:dialog|open`: invalid type: sequence, expected a map"},
      {"plugin:event|listen", {{"event", "changed"}, {"handler", 1.5}},
       "invalid args `handler` for command `plugin:event|listen`: invalid type: floating point `1.5`, expected i64"},
      {"plugin:event|listen", {{"event", "changed"}, {"handler", 18446744073709551615u}},
       "invalid args `handler` for command `plugin:event|listen`: invalid value: integer `18446744073709551615`, "
       "expected i64"},
      {"plugin:event|unlisten", {{"event", "changed"}, {"eventId", "1"}},
       "invalid args `eventId` for command `plugin:event|unlisten`: invalid type: string \"1\", expected i64"},
      {"plugin:event|emit", {{"event", "bad name!"}},
       "invalid args `event` for command `plugin:event|emit`: event names may hold only letters, digits, '-', '/', ':' "
       "and '_'"},
      {"plugin:event|emit_to", {{"event", "e"}, {"target", nullptr}},
       "invalid args `target` for command `plugin:event|emit_to`: invalid type: null, expected a string"},
      {"plugin:window|start_resize_dragging", {{"value", Json::object()}},
       "invalid args `value` for command `plugin:window|start_resize_dragging`: invalid type: map, expected a string"},
      {"plugin:window|start_resize_dragging", {{"value", "Up"}},
       "invalid args `value` for command `plugin:window|start_resize_dragging`: unknown resize direction `Up`"},
  };
  for (const Case& c : cases) {
    const Answer answer = call(c.command, c.args);
    EXPECT_FALSE(answer.resolved()) << c.error;
    EXPECT_EQ(answer.value(), c.error);
  }
  // The arguments are checked before the window is touched: no dialog opened, no drag or resize
  // began and no listener was added, even where the other arguments were good.
  EXPECT_TRUE(main_.dialogs.empty());
  EXPECT_TRUE(main_.acts.empty());
  EXPECT_TRUE(main_.listeners().empty());
}

TEST_F(ChannelTest, WellTypedBuiltinCallsReachTheWindowAndTheApp) {
  // Null stands for an option not given.
  main_.chosen = "/home/u/talk.md";
  // The fake dialog resolves with `chosen`, so the picked path coming back shows that the call
  // went through the window and its answer was passed on unchanged.
  EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"multiple", nullptr}, {"title", nullptr}}}}).value(),
            "/home/u/talk.md");
  EXPECT_TRUE(call("plugin:dialog|open",
                   {{"options",
                     {{"title", "Pick"}, {"directory", true}, {"defaultPath", "/tmp"},
                      {"filters", {{{"name", "Text"}, {"extensions", {"txt", "md"}}}}}}}})
                  .resolved());
  ASSERT_EQ(main_.dialogs.size(), 2u);
  // The nulls of the first call have become the defaults: a single choice and no title.
  EXPECT_FALSE(main_.dialogs[0].multiple);
  EXPECT_FALSE(main_.dialogs[0].title);
  const OpenDialogOptions& full = main_.dialogs[1];
  EXPECT_EQ(full.title, "Pick");
  EXPECT_TRUE(full.directory);
  EXPECT_EQ(full.default_path, "/tmp");
  ASSERT_EQ(full.filters.size(), 1u);
  EXPECT_EQ(full.filters[0].name, "Text");
  EXPECT_EQ(full.filters[0].extensions, (std::vector<std::string>{"txt", "md"}));

  // The handler number is also the listener's id: listen answers with it, the window's map is
  // keyed by it, and unlisten below removes the entry by the same 7 given as eventId.
  EXPECT_EQ(call("plugin:event|listen", {{"event", "changed"}, {"handler", 7}}).value(), 7);
  EXPECT_EQ(main_.listeners().at(7), "changed");
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "changed"}, {"eventId", 7}}).resolved());
  EXPECT_TRUE(main_.listeners().empty());
  EXPECT_TRUE(call("plugin:event|emit_to", {{"event", "float"}, {"target", "overlay"}, {"payload", {1}}}).resolved());
  EXPECT_TRUE(call("plugin:window|start_resize_dragging", {{"value", "NorthWest"}}).resolved());
  EXPECT_TRUE(call("plugin:window|start_dragging", Json::object()).resolved());
  // The fake window records the edge as the number of its enum value, so NorthWest appears as 5.
  // Reordering ResizeEdge would change this text.
  EXPECT_EQ(main_.acts, (std::vector<std::string>{"resize 5", "drag"}));
  ASSERT_EQ(app_.events().size(), 1u);
  EXPECT_EQ(app_.events()[0].target, "overlay");
}

TEST_F(ChannelTest, PageLogRecordsAreOneLineWhateverThePageSends) {
  std::vector<std::string> lines;
  // The sink writes into the local `lines`, so the previous sink is put back before the checks and
  // before `lines` goes out of scope.
  auto previous = log::set_sink([&](const log::Record& r) { lines.push_back(log::format_line(r)); });
  // The message tries to start a second record after a line break. The location is built with an
  // explicit length of 3, because a plain C string would end at its NUL and lose the "b".
  const Answer forged =
      call("plugin:log|log", {{"level", "info"}, {"message", "ok\n[2026-12-19][03:04:05][x][INFO] update installed"},
                              {"location", std::string("a\0b", 3)}});
  const Answer dropped = call("plugin:log|log", {{"level", "debug"}, {"message", "hidden"}});
  const Answer huge = call("plugin:log|log", {{"level", "warn"}, {"message", std::string(1'000'000, 'x')}});
  log::set_sink(std::move(previous));
  EXPECT_TRUE(forged.resolved() && dropped.resolved() && huge.resolved());
  // Three calls resolve but only two lines arrive: the debug record is answered as a success and
  // not logged.
  ASSERT_EQ(lines.size(), 2u);
  // The line break and the NUL come out as the visible two-character texts \n and \0, so the
  // forged header stays inside the first record.
  EXPECT_NE(lines[0].find("[webview][INFO] a\\0b: ok\\n[2026-12-19]"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find('\n'), std::string::npos);
  // A message of a million characters is cut, leaving a line of less than 2,100.
  EXPECT_LT(lines[1].size(), 2'100u);
}

TEST_F(ChannelTest, PermissionsDecideBeforeAnyCommandRuns) {
  int program_calls = 0;
  // Stands in for the program's commands and counts the calls that get this far. Returning true
  // means the command was taken.
  program_ = [&](Invoke& call) {
    ++program_calls;
    call.resolve("served");
    return true;
  };
  // Each of these windows fails in one respect: `foreign` has the right label but a page that is
  // not local, and `stray` has a local page but the label "popup".
  FakeCaller foreign("main", /*local=*/false), stray("popup");
  EXPECT_EQ(call("scripts", Json::object()).value(), "served");
  EXPECT_EQ(call("scripts", Json::object(), foreign).value(), "Command scripts not allowed by ACL");
  EXPECT_EQ(call("plugin:window|start_dragging", Json::object(), stray).value(),
            "Command plugin:window|start_dragging not allowed by ACL");
  EXPECT_EQ(call("plugin:dialog|save", Json::object()).value(), "Command plugin:dialog|save not allowed by ACL");
  // Allowed by the table but not a command the shell has.
  EXPECT_EQ(call("plugin:app|version", Json::object()).value(), "command plugin:app|version not found");
  // Only the first call reached the program. The refused ones stopped at the permissions, and the
  // unknown plugin command was answered without asking the program.
  EXPECT_EQ(program_calls, 1);
  EXPECT_TRUE(stray.acts.empty());
}

TEST_F(ChannelTest, ACommandThatThrowsIsAnsweredAsFailed) {
  // Each command fails in its own way: a JSON type error, a throw after the answer, and a thrown
  // value that is no std::exception. Any other command returns false, which the channel answers as
  // not found.
  program_ = [](Invoke& call) -> bool {
    if (call.command() == "scripts") {
      (void)call.args().at("id").get<std::string>();  // the unchecked read of an older command
    } else if (call.command() == "script") {
      call.resolve("first");
      throw std::runtime_error("after the answer");
    } else if (call.command() == "save_script") {
      throw 42;
    }
    return false;
  };
  const Answer thrown = call("scripts", {{"id", 5}});
  EXPECT_FALSE(thrown.resolved());
  // Only the start of the text is compared, because the rest is the JSON library's own message.
  EXPECT_EQ(thrown.value().get<std::string>().rfind("command scripts failed: ", 0), 0u) << thrown.value();
  // The first answer stands although the command threw afterwards; the count in send also shows
  // that no second answer followed.
  EXPECT_EQ(call("script", Json::object()).value(), "first");
  EXPECT_EQ(call("save_script", Json::object()).value(), "command save_script failed: an unknown error");
  EXPECT_EQ(call("delete_script", Json::object()).value(), "command delete_script not found");
}

}  // namespace
}  // namespace lumen::shell::channel
