/*
 * Checks the script part of the store, from single strings up to whole folders. The plain tests
 * feed tables of input and expected output to the functions that check ids, derive titles and word
 * counts, write and parse the file text, and clean imported text. The fixture tests run the same
 * functions through a real store on disk, planting files by hand where a state cannot be reached
 * by saving. Error cases compare the exact error, so a change in wording or in a reported column
 * fails here.
 */
#include "desktop/store/scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "desktop/store/files.h"
#include "tests/support/printers.h"
#include "tests/store/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace lumen::desktop {
namespace {

namespace fs = std::filesystem;
using lumen::testing::TempDir;

using store_test::put;
using store_test::slurp;

class ScriptStore : public store_test::StoreFixture {};

// An id becomes part of a file name, so dots, slashes and spaces must fail. Either letter case
// passes, and so does a lone hyphen: the check looks at the characters, not at the UUID shape that
// new ids have.
TEST(ScriptId, AcceptsHexAndHyphensOnly) {
  for (std::string_view id : {"ABCDEF01-2345-6789", "-", "0123", "a-b-c-d-e-f"}) {
    EXPECT_TRUE(validate_script_id(id).ok()) << id;
  }
  for (std::string_view id : {"", "g", "abc.json", "../x", "a/b", "a b", "\xC3\xA9"}) {
    auto checked = validate_script_id(id);
    ASSERT_FALSE(checked.ok()) << id;
    EXPECT_EQ(checked.error(), AppError::invalid("bad script id: " + std::string(id)));
  }
}

TEST(ScriptId, NewIdsAreLowerCaseVersion4) {
  // The 4 opening the third group is the UUID version, and 8, 9, a or b opening the fourth is the
  // variant. regex_match must match the whole string, so extra characters fail too.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  auto a = new_script_id();
  auto b = new_script_id();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(std::regex_match(a.value(), uuid)) << a.value();
  EXPECT_NE(a.value(), b.value());
}

TEST(ScriptSummary, DisplayTitleAndWordCount) {
  const std::string sixty(60, 'x');
  std::string sixty_emoji;
  // Each emoji is one code point in four UTF-8 bytes, so sixty of them are 240 bytes. They must
  // come through uncut, which shows that the limit counts characters and not bytes.
  for (int k = 0; k < 60; ++k) sixty_emoji += "\xF0\x9F\x98\x80";
  struct Case {
    std::string title, body, display;
    std::uint32_t words;
  };
  // A title with visible text is trimmed but not shortened, even at 200 characters. A blank one
  // gives way to the first non-blank body line, trimmed and cut after 60 characters with an
  // ellipsis. Words are counted in the body alone, so "Keynote" over an empty body gives 0. A lone
  // carriage return separates words but does not end a line, and the no-break and ideographic
  // spaces count as blank.
  const Case cases[] = {
      {"  Keynote  ", "", "Keynote", 0},
      {std::string(200, 't'), "a b", std::string(200, 't'), 2},
      {" \t", "\n\n   \n  Opening line  \nmore", "Opening line", 3},
      {"", sixty, sixty, 1},
      {"", sixty + "y", sixty + "\u2026", 1},
      {"", sixty_emoji, sixty_emoji, 1},
      {"", sixty_emoji + "!", sixty_emoji + "\u2026", 1},
      {"", "first\r\nsecond", "first", 2},
      {"", "lone\rcarriage", "lone\rcarriage", 2},
      {"\u00A0", " \n\u3000", "", 0},
      {"", "one  two\tthree\nfour", "one  two\tthree", 4},
  };
  for (const auto& c : cases) {
    const ScriptSummary summary = script_summary(c.title, c.body);
    EXPECT_EQ(summary.display_title, c.display) << c.body;
    EXPECT_EQ(summary.word_count, c.words) << c.body;
  }
}

TEST(ScriptFile, WritesTheExactLayoutAndEscapes) {
  // The body holds the control characters with a short JSON escape, two without one, then 0x7F and
  // an emoji, which JSON allows unescaped.
  const Script script{"ab-12", "Ti\"tle\\ /\xC3\xA9",
                      std::string("\b\t\n\f\r\x01\x1F\x7F", 8) + "\xF0\x9F\x98\x80", -42};
  EXPECT_EQ(script_file_text(script),
            "{\n"
            "  \"id\": \"ab-12\",\n"
            "  \"title\": \"Ti\\\"tle\\\\ /\xC3\xA9\",\n"
            "  \"body\": \"\\b\\t\\n\\f\\r\\u0001\\u001f\x7F\xF0\x9F\x98\x80\",\n"
            "  \"updated_ms\": -42\n"
            "}");
  auto back = parse_script_file(script_file_text(script));
  ASSERT_TRUE(std::holds_alternative<Script>(back));
  EXPECT_EQ(std::get<Script>(back), script);
}

TEST(ScriptFile, ReadsExactlyWhatTheFormatAllows) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // This text is 48 bytes long, which helps in checking the columns below: with " {}" added, the
  // stray brace is byte 50.
  const std::string good = R"({"id":"a","title":"t","body":"b","updated_ms":5})";
  // Columns count bytes from 1 and point at the byte where the parser gave up. A missing field
  // shows only at the closing brace, column 33, while a repeated key is caught at the end of its
  // name, column 14. Unknown keys are skipped, and an array of the four values in field order also
  // reads. The smallest 64-bit integer is accepted and one past the largest is refused.
  const Case cases[] = {
      {good, ""},
      {" \r\n\t" + good + "\n ", ""},
      {R"({"display_title":"x","id":"a","title":"t","body":"b","updated_ms":-9223372036854775808,"n":null})", ""},
      {R"(["a","t","b",5])", ""},
      {R"({"id":"a","title":"t","body":"b"})", "missing field `updated_ms` at line 1 column 33"},
      {R"({"id":"a","id":"c","title":"t","body":"b","updated_ms":5})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":null,"title":"t","body":"b","updated_ms":5})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","title":1,"body":"b","updated_ms":5})", "invalid type: integer `1`, expected a string at line 1 column 19"},
      {R"({"id":"a","title":"t","body":"b","updated_ms":"5"})", "invalid type: string \"5\", expected i64 at line 1 column 49"},
      {R"({"id":"a","title":"t","body":"b","updated_ms":5.0})", "invalid type: floating point `5.0`, expected i64 at line 1 column 49"},
      {R"({"id":"a","title":"t","body":"b","updated_ms":5e3})", "invalid type: floating point `5000.0`, expected i64 at line 1 column 49"},
      {R"({"id":"a","title":"t","body":"b","updated_ms":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 65"},
      {R"(["a","t","b"])", "invalid length 3, expected struct Script with 4 elements at line 1 column 13"},
      {R"(["a","t","b",5,6])", "trailing characters at line 1 column 16"},
      {"[]", "invalid length 0, expected struct Script with 4 elements at line 1 column 2"},
      {"null", "invalid type: null, expected struct Script at line 1 column 4"},
      {"\xEF\xBB\xBF" + good, "expected value at line 1 column 1"},
      {good + " {}", "trailing characters at line 1 column 50"},
      {"{\"id\":\"a\",\"title\":\"t\",\"body\":\"\xFF\",\"updated_ms\":5}", "invalid unicode code point at line 1 column 31"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto read = parse_script_file(c.text);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the check fails. On success the variant holds
      // a Script, and std::get<JsonError> would throw.
      EXPECT_TRUE(std::holds_alternative<Script>(read)) << c.text << ": " << std::get<JsonError>(read).display();
    } else {
      ASSERT_TRUE(std::holds_alternative<JsonError>(read)) << c.text;
      EXPECT_EQ(std::get<JsonError>(read).display(), c.error) << c.text;
    }
  }
}

TEST(StoreNew, CreatesBothFoldersAndLeavesExistingOnesAlone) {
  TempDir dir;
  auto first = Store::create(dir.path() / "data", dir.path() / "data" / "recordings");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value()->scripts_dir, dir.path() / "data" / "scripts");
  EXPECT_EQ(first.value()->appearance_path, dir.path() / "data" / "appearance.json");
  EXPECT_TRUE(fs::is_directory(dir.path() / "data" / "scripts"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "data" / "recordings"));
  // The content need not be a script: it only has to survive the second create unchanged.
  put(dir.path() / "data" / "scripts" / "keep.json", "x");
  ASSERT_TRUE(Store::create(dir.path() / "data", dir.path() / "data" / "recordings").ok());
  EXPECT_EQ(slurp(dir.path() / "data" / "scripts" / "keep.json"), "x");
}

// The scripts folder is made first, so when that fails nothing has been created for the
// recordings.
TEST(StoreNew, AScriptsPathTakenByAFileFailsBeforeTheRecordingsFolder) {
  TempDir dir;
  put(dir.path() / "scripts", "not a folder");
  auto store = Store::create(dir.path(), dir.path() / "recordings");
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().kind(), AppError::Kind::Io);
  EXPECT_FALSE(fs::exists(dir.path() / "recordings"));
}

TEST_F(ScriptStore, CreateSaveReadRoundTrip) {
  auto created = create_script_file(*store);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created.value().title, "");
  // The bound is a time in 2020 counted in milliseconds; a clock value in seconds would be a
  // thousand times smaller and fail.
  EXPECT_GT(created.value().updated_ms, 1'600'000'000'000);
  const std::string id = created.value().id;
  EXPECT_TRUE(fs::exists(file(id)));

  // Title and body are kept byte for byte, line ends and outer spaces included. Trimming affects
  // only the derived display title.
  auto saved = save_script_file(*store, id, "  Title \r\n", " Body\r\n text ");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved.value().title, "  Title \r\n");
  EXPECT_EQ(saved.value().body, " Body\r\n text ");
  EXPECT_EQ(saved.value().display_title, "Title");
  EXPECT_EQ(saved.value().word_count, 2u);
  // Not strictly greater, since both writes can fall within the same millisecond.
  EXPECT_GE(saved.value().updated_ms, created.value().updated_ms);

  auto read = read_script(*store, id);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), saved.value());
  EXPECT_FALSE(fs::exists(temp_path_for(file(id))));
  // The view adds the two derived values after the four stored fields.
  EXPECT_EQ(script_view_json(read.value()).dump(),
            R"({"id":")" + id + R"(","title":"  Title \r\n","body":" Body\r\n text ","updated_ms":)" +
                std::to_string(read.value().updated_ms) + R"(,"display_title":"Title","word_count":2})");
}

TEST_F(ScriptStore, ReadAndSaveErrors) {
  EXPECT_EQ(read_script(*store, "abc").error(), AppError::not_found("abc"));
  EXPECT_EQ(read_script(*store, "../x").error(), AppError::invalid("bad script id: ../x"));
  // Saving updates an existing script and never creates one, so an unknown id must leave neither a
  // file nor a temporary file behind.
  EXPECT_EQ(save_script_file(*store, "abc", "t", "b").error(), AppError::not_found("abc"));
  EXPECT_FALSE(fs::exists(file("abc")));
  EXPECT_FALSE(fs::exists(temp_path_for(file("abc"))));
  EXPECT_EQ(save_script_file(*store, "", "t", "b").error(), AppError::invalid("bad script id: "));

  put(file("bad"), R"({"id":"bad","title":"t","body":"b"})");
  // The closing brace is at column 35 here, two further than with the one-letter id "a", because
  // "bad" is two bytes longer.
  EXPECT_EQ(read_script(*store, "bad").error(), AppError::invalid("missing field `updated_ms` at line 1 column 35"));
  fs::create_directory(file("d1"));
  EXPECT_EQ(read_script(*store, "d1").error().kind(), AppError::Kind::Io);
}

TEST_F(ScriptStore, AFailedMoveKeepsTheTargetAndLeavesNoTemporaryFile) {
  // A folder in the target's place exists (so the save passes the metadata check) but cannot be
  // replaced by a file.
  fs::create_directories(file("ab") / "inside");
  auto saved = save_script_file(*store, "ab", "new", "text");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().kind(), AppError::Kind::Io);
  EXPECT_TRUE(fs::is_directory(file("ab") / "inside"));
  // symlink_status does not follow links, so even a dangling link left at the temporary name would
  // be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp_path_for(file("ab")))));
}

TEST_F(ScriptStore, AFailedWriteLeavesTheTargetUnchanged) {
  auto created = create_script_file(*store);
  ASSERT_TRUE(created.ok());
  const std::string id = created.value().id;
  const std::string before = slurp(file(id));
  // A folder at the temporary name cannot give way to the new file, so the save stops there and
  // the target is not reached.
  fs::create_directory(temp_path_for(file(id)));
  auto saved = save_script_file(*store, id, "t", "b");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), AppError::io("Is a directory"));
  EXPECT_EQ(slurp(file(id)), before);
}

TEST_F(ScriptStore, ListPassesOverWhatIsNotAReadableScriptAndSortsNewestFirst) {
  const auto script = [](std::string id, std::int64_t ms) { return script_file_text(Script{id, "", "", ms}); };
  put(file("b"), script("b", 10));
  put(file("a"), script("a", 10));
  put(file("ab"), script("ab", 10));
  put(file("c"), script("c", 30));
  put(file("d"), script("not-the-name", 20));
  put(file("e"), script("zz..", 5));  // a stored id that fails the check is still listed
  // The entries stamped 99 would head the list if their names were let through. The suffix must be
  // exactly ".json", in lower case, with something before it.
  put(store->scripts_dir / "f.JSON", script("f", 99));
  put(store->scripts_dir / "g.json.tmp", script("g", 99));
  put(store->scripts_dir / ".json", script("h", 99));
  put(store->scripts_dir / "i.txt", script("i", 99));
  put(file("empty"), "[]");
  put(file("null"), "null");
  put(file("partial"), R"({"id":"p","title":"","body":""})");
  fs::create_directory(file("folder"));

  auto listed = list_scripts(*store);
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> ids;
  for (const auto& view : listed.value()) ids.push_back(view.id);
  // Ids come from the file's content, so d.json is listed as "not-the-name". The three scripts
  // stamped 10 come out as a, ab, b, although they were written in another order.
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "not-the-name", "a", "ab", "b", "zz.."}));
}

TEST_F(ScriptStore, ListOfAnEmptyOrMissingFolder) {
  auto empty = list_scripts(*store);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
  // A missing folder is an error, not an empty list, so lost scripts are not mistaken for having
  // none.
  fs::remove(store->scripts_dir);
  auto missing = list_scripts(*store);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), AppError::io("No such file or directory"));
}

TEST_F(ScriptStore, AFurtherKeyIsReadAndDroppedByTheNextSave) {
  put(file("ab"), R"({"id":"ab","title":"t","body":"b","updated_ms":1,"display_title":"x"})");
  ASSERT_TRUE(read_script(*store, "ab").ok());
  ASSERT_TRUE(save_script_file(*store, "ab", "t", "b").ok());
  EXPECT_EQ(slurp(file("ab")).find("display_title"), std::string::npos);
}

TEST_F(ScriptStore, DeleteRemovesTheRecordingsFolderThenTheFile) {
  auto created = create_script_file(*store);
  ASSERT_TRUE(created.ok());
  const std::string id = created.value().id;
  fs::create_directories(store->recordings_dir / id / "take1");
  put(store->recordings_dir / id / "take1" / "a.wav", "riff");
  ASSERT_TRUE(delete_script_files(*store, id).ok());
  EXPECT_FALSE(fs::exists(store->recordings_dir / id));
  EXPECT_FALSE(fs::exists(file(id)));
  EXPECT_TRUE(fs::is_directory(store->recordings_dir));

  // Deleting what is already gone succeeds, so a delete can be repeated.
  EXPECT_TRUE(delete_script_files(*store, "abc").ok());  // neither folder nor file
  EXPECT_EQ(delete_script_files(*store, "x/y").error(), AppError::invalid("bad script id: x/y"));
}

TEST(ImportText, CleansLinesAndEnds) {
  struct Case {
    std::string text, body;
  };
  // The byte order mark is a separate literal because a following "a" would be read as another
  // digit of the hex escape. One mark is dropped and a second stays as text. Blank lines go from
  // both ends, but the first kept line keeps its indent, and a lone carriage return is not a line
  // end.
  const Case cases[] = {
      {"First line  \r\n\r\nSecond\t\r\n\r\n\r\n", "First line\n\nSecond"},
      {"  indented\n", "  indented"},
      {"\n\n  x", "  x"},
      {"\xEF\xBB\xBF" "a", "a"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},
      {"a\rb \r\n", "a\rb"},
      {"a\u00A0\u3000\nb", "a\nb"},
      {"  \n \t\r\n\n", ""},
      {"\xEF\xBB\xBF", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_import_text(c.text), c.body) << ::testing::PrintToString(c.text);
}

TEST(ImportText, TitleFromTheFileName) {
  struct Case {
    std::string name;
    std::optional<std::string> title;
  };
  // Only the last extension is removed. A name with nothing visible before it gives no title,
  // which lets an import fall back on the body.
  const Case cases[] = {
      {"Keynote.final.txt", "Keynote.final"},
      {"README", "README"},
      {".txt", std::nullopt},
      {"   .txt", std::nullopt},
      {" Talk notes .md", "Talk notes"},
      {"dir\\sub/Speech.txt", "Speech"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_from_file_name(c.name), c.title) << c.name;
}

TEST(ImportText, FileNameOfThePath) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  // Backslashes and drive letters are understood whatever system the test runs on. Trailing
  // slashes and "." parts are passed over, while a final ".." names no file.
  const Case cases[] = {
      {"/home/u/Keynote.final.txt", "Keynote.final.txt"},
      {"notes.txt", "notes.txt"},
      {"C:\\Users\\u\\talk.txt", "talk.txt"},
      {"/home/u/dir/", "dir"},
      {"/home/u/dir/./.", "dir"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"C:\\", std::nullopt},
      {"C:", std::nullopt},
      {"/home/u/..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(import_file_name(c.path), c.name) << c.path;
}

TEST_F(ScriptStore, ImportMakesANewScript) {
  auto named = import_text(*store, "Hello\r\nworld\r\n", "Keynote.final.txt");
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named.value().title, "Keynote.final");
  EXPECT_EQ(named.value().body, "Hello\nworld");
  EXPECT_TRUE(read_script(*store, named.value().id).ok());

  // ".txt" yields no title, so the first line of the cleaned body is used: 61 letters become 60
  // and an ellipsis. The body itself keeps all 61.
  auto unnamed = import_text(*store, "\n  " + std::string(61, 'w') + "  \nnext", ".txt");
  ASSERT_TRUE(unnamed.ok());
  EXPECT_EQ(unnamed.value().title, std::string(60, 'w') + "\u2026");
  EXPECT_EQ(unnamed.value().body, "  " + std::string(61, 'w') + "\nnext");

  EXPECT_EQ(import_text(*store, " \r\n\r\n", std::nullopt).error(), AppError::nothing_to_import());
  auto listed = list_scripts(*store);
  ASSERT_TRUE(listed.ok());
  // Two and not three: the refused blank import wrote no file.
  EXPECT_EQ(listed.value().size(), 2u);
}

}  // namespace
}  // namespace lumen::desktop
