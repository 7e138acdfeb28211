/*
 * Sends the script and appearance commands through the real dispatcher, over a store in a
 * temporary folder, and checks the answer, the events and the files left behind. The fixture's
 * call helper clears the journal, runs one command and returns its answer, so the expect helpers
 * describe the latest command only and must run before the next call. A successful change has to
 * emit one "changed" event and then resolve; a failure has to reject and emit nothing.
 */
#include "desktop/lib/library_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/lib/dispatch.h"
#include "desktop/state/app_state.h"
#include "desktop/store/appearance.h"
#include "tests/support/fake_app.h"
#include "tests/support/printers.h"
#include "tests/support/temp_dir.h"

namespace lumen::desktop {
namespace {

namespace fs = std::filesystem;
using lumen::testing::Answer;

// Compared as text, so field order and number form matter too: 25.0 would not match 25.
const char* kDefaults =
    R"({"font_size":25.0,"line_height":1.5,"margin":45.0,"font":"sans","align":"center","bold":true,)"
    R"("mirror_horizontal":false,"mirror_vertical":false,"reading_line":0.15})";

// The test and the application share one AppState, which lets a test inspect or disturb the
// store's paths between commands. The folder is declared first and is therefore destroyed last,
// after the application and the state.
class LibraryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = Store::create(dir.path() / "data", dir.path() / "data" / "recordings");
    ASSERT_TRUE(store.ok());
    state = std::make_shared<AppState>(dir.path() / "models" / "eng1", store.value());
    app.manage(state);
  }

  // Runs one command through the dispatcher; the journal then holds its events and its answer in order.
  Answer call(std::string name, shell::Json args = shell::Json::object()) {
    // Without this, events of an earlier command would be counted against this one.
    app.clear();
    Answer answer;
    auto invoke = lumen::testing::make_call(app, std::move(name), std::move(args), answer);
    EXPECT_TRUE(invoke_handler(invoke));
    EXPECT_EQ(answer.count(), 1);
    return answer;
  }
  // The journal must hold exactly two entries, the event before the answer. A page that reacts to
  // the event and one that waits for the answer both depend on this order.
  void expect_changed_then_answer(const std::string& name, const Answer& answer) {
    ASSERT_TRUE(answer.resolved()) << answer.value().dump();
    const auto journal = app.journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0], "emit changed [\"" + name + "\"]");
    EXPECT_EQ(journal[1], "resolve " + answer.value().dump());
  }
  void expect_rejected(const Answer& answer, const std::string& message) {
    EXPECT_FALSE(answer.resolved());
    EXPECT_EQ(answer.value(), message);
    EXPECT_TRUE(app.events().empty()) << "a failed command emitted";
  }
  // Binary mode keeps line endings and invalid bytes as given. The stream is a temporary, so the
  // file is flushed and closed before the path is returned. Folders in the name must already
  // exist.
  fs::path write(const std::string& name, std::string_view bytes) {
    const fs::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Counts only .json files; the comparison adds 0 or 1 for each entry.
  std::size_t script_files() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(state->store->scripts_dir)) count += entry.path().extension() == ".json";
    return count;
  }

  lumen::testing::TempDir dir;
  lumen::testing::FakeApp app;
  std::shared_ptr<AppState> state;
};

TEST_F(LibraryCommands, ScriptsRoundTrip) {
  EXPECT_EQ(call("scripts").value().dump(), "[]");

  const Answer created = call("create_script");
  expect_changed_then_answer("scripts", created);
  const std::string id = created.value()["id"];

  // The display title is trimmed, and a line break separates words just as a space does: "one",
  // "two" and "three" make 3.
  const Answer saved = call("save_script", {{"id", id}, {"title", " Talk "}, {"body", "one two\r\nthree"}});
  expect_changed_then_answer("scripts", saved);
  EXPECT_EQ(saved.value()["display_title"], "Talk");
  EXPECT_EQ(saved.value()["word_count"], 3);

  const Answer read = call("script", {{"id", id}});
  EXPECT_TRUE(read.resolved());
  EXPECT_EQ(read.value(), saved.value());
  EXPECT_TRUE(app.events().empty());

  const Answer listed = call("scripts");
  EXPECT_EQ(listed.value().dump(), "[" + saved.value().dump() + "]");

  expect_changed_then_answer("scripts", call("delete_script", {{"id", id}}));
  EXPECT_EQ(call("scripts").value().dump(), "[]");
  // Deleting what is already gone still succeeds and still tells the pages.
  const Answer again = call("delete_script", {{"id", id}});
  expect_changed_then_answer("scripts", again);
  EXPECT_EQ(again.value(), nullptr);
}

// A well-formed id without a file gets the message about a missing script, while "../x" and "x y"
// are not acceptable ids and get the general one.
TEST_F(LibraryCommands, ScriptFailures) {
  expect_rejected(call("script", {{"id", "abcdef"}}), "That script no longer exists.");
  expect_rejected(call("script", {{"id", "../x"}}), "Something went wrong.");
  expect_rejected(call("save_script", {{"id", "abcdef"}, {"title", ""}, {"body", ""}}), "That script no longer exists.");
  // The script does not exist either, yet the missing body is what gets reported: arguments are
  // read before the store is consulted. In the next case three arguments are bad and the first
  // one, id, is named.
  expect_rejected(call("save_script", {{"id", "abcdef"}, {"title", "t"}}),
                  "invalid args `body` for command `save_script`: command save_script missing required key body");
  expect_rejected(call("save_script", {{"id", 7}, {"title", 1}}),
                  "invalid args `id` for command `save_script`: invalid type: integer `7`, expected a string");
  expect_rejected(call("delete_script", {{"id", "x y"}}), "Something went wrong.");
  EXPECT_EQ(script_files(), 0u);
}

// The arguments are empty as well, so this also fixes the order: the state is looked up before any
// argument is read.
TEST_F(LibraryCommands, NoManagedStateIsTheShellsText) {
  lumen::testing::FakeApp bare;
  Answer answer;
  auto invoke = lumen::testing::make_call(bare, "save_script", shell::Json::object(), answer);
  ASSERT_TRUE(invoke_handler(invoke));
  EXPECT_EQ(answer.value(), "state not managed for command `save_script`");
  EXPECT_TRUE(bare.events().empty());
}

TEST_F(LibraryCommands, ImportFile) {
  expect_rejected(call("import_file", {{"path", (dir.path() / "missing.txt").string()}}), "Couldn't read that file.");
  expect_rejected(call("import_file", {{"path", dir.path().string()}}), "Couldn't read that file.");
  expect_rejected(call("import_file", {{"path", write("blank.txt", "\n  \r\n\n").string()}}), "There's no text to import.");
  EXPECT_EQ(script_files(), 0u);

  // Only the last extension is removed for the title. In the body, FF becomes one replacement
  // character and the cut-off sequence E2 82 becomes one more, while the final line break is
  // dropped.
  const Answer named = call("import_file", {{"path", write("Keynote.final.txt", "Good \xFF\xE2\x82 evening\r\n").string()}});
  expect_changed_then_answer("scripts", named);
  EXPECT_EQ(named.value()["title"], "Keynote.final");
  EXPECT_EQ(named.value()["body"], "Good \xEF\xBF\xBD\xEF\xBF\xBD evening");
  EXPECT_EQ(script_files(), 1u);

  fs::create_directory(dir.path() / "sub");
  // A name that is nothing but an extension gives no title, so the first line of text is used,
  // without its leading spaces.
  const Answer dotted = call("import_file", {{"path", write("sub/.txt", "  Opening words\nmore").string()}});
  expect_changed_then_answer("scripts", dotted);
  EXPECT_EQ(dotted.value()["title"], "Opening words");
}

TEST_F(LibraryCommands, Appearance) {
  EXPECT_EQ(call("appearance").value().dump(), kDefaults);
  // Reading the defaults must not create the file.
  EXPECT_FALSE(fs::exists(state->store->appearance_path));

  struct Case {
    std::string argument;
    std::string stored;  // the answer's changed fields, as JSON text fragments
  };
  // Out-of-range numbers are clamped, 500 to 120.0 and 3 to 2.2, and unknown fonts and keys do not
  // cause a refusal. An array fills the fields by position, so [30] sets the font size. An empty
  // expected fragment skips the text check, but the read afterwards must still equal the saved
  // answer.
  const Case cases[] = {
      {R"({})", ""},
      {R"({"font_size":500})", R"("font_size":120.0)"},
      {R"({"font":"Comic","bold":false})", R"("bold":false)"},
      {R"([30])", R"("font_size":30.0)"},
      {R"({"colour":"red","line_height":3})", R"("line_height":2.2)"},
      {R"({"align":{"start":null}})", R"("align":"start")"},
  };
  for (const auto& c : cases) {
    const Answer saved = call("save_appearance", {{"appearance", shell::Json::parse(c.argument)}});
    expect_changed_then_answer("appearance", saved);
    if (!c.stored.empty()) {
      EXPECT_NE(saved.value().dump().find(c.stored), std::string::npos) << saved.value().dump();
    }
    EXPECT_EQ(call("appearance").value(), saved.value()) << c.argument;
  }

  const std::string prefix = "invalid args `appearance` for command `save_appearance`: ";
  // Here the second member holds the full rejection text instead of a fragment. The array has ten
  // values for nine fields, hence "trailing characters".
  const Case refused[] = {
      {R"({"bold":"yes"})", prefix + "invalid type: string \"yes\", expected a boolean"},
      {R"({"font_size":"30"})", prefix + "invalid type: string \"30\", expected f32"},
      {R"([1,2,3,4,5,6,7,8,9,10])", prefix + "trailing characters"},
      {R"(null)", prefix + "invalid type: null, expected struct Appearance"},
      {R"("sans")", prefix + "invalid type: string \"sans\", expected struct Appearance"},
  };
  const Answer before = call("appearance");
  for (const auto& c : refused) {
    expect_rejected(call("save_appearance", {{"appearance", shell::Json::parse(c.argument)}}), c.stored);
  }
  expect_rejected(call("save_appearance"), prefix + "command save_appearance missing required key appearance");
  // None of the refused saves may have touched the stored appearance.
  EXPECT_EQ(call("appearance").value(), before.value());

  const Answer reset = call("reset_appearance");
  expect_changed_then_answer("appearance", reset);
  EXPECT_EQ(reset.value().dump(), kDefaults);
  EXPECT_EQ(appearance_file_text(Appearance{}),
            std::string(std::istreambuf_iterator<char>(std::ifstream(state->store->appearance_path).rdbuf()), {}));
  // Storing what is stored already still rewrites the file and tells the pages.
  fs::remove(state->store->appearance_path);
  expect_changed_then_answer("appearance", call("reset_appearance"));
  EXPECT_TRUE(fs::exists(state->store->appearance_path));
}

TEST_F(LibraryCommands, AFailedWriteAnswersTheMessageAndEmitsNothing) {
  // A folder occupying the ".tmp" name beside the appearance file makes the write fail without
  // relying on file permissions.
  fs::path blocked = state->store->appearance_path;
  blocked += ".tmp";
  fs::create_directory(blocked);
  expect_rejected(call("reset_appearance"), "Something went wrong.");
  expect_rejected(call("save_appearance", {{"appearance", shell::Json::object()}}), "Something went wrong.");
  // With the folder gone, listing is an error and not an empty list, and creating a script does
  // not bring the folder back.
  fs::remove_all(state->store->scripts_dir);
  expect_rejected(call("create_script"), "Something went wrong.");
  expect_rejected(call("scripts"), "Something went wrong.");
}

}  // namespace
}  // namespace lumen::desktop
