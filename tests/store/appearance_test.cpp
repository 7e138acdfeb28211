/*
 * Checks how appearance settings turn into text, are held to their ranges, and are loaded from and
 * saved to one file of the store. Floats go out in their shortest form and the fields in a fixed
 * order; on the way in, text is parsed, read into the fields and then clamped. A file that breaks
 * the expected shape yields the full defaults, while an unknown font name costs only that field.
 * The fixture gives each test its own temporary store, with helpers that write and read raw bytes
 * without the code under test.
 */
#include "desktop/store/appearance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "desktop/store/files.h"
#include "tests/support/printers.h"
#include "tests/support/temp_dir.h"

namespace lumen::desktop {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte, so the field order, the two-space indent, the fraction on whole floats
// and the absence of a final newline are all part of the file format.
const std::string kDefaultFile =
    "{\n"
    "  \"font_size\": 25.0,\n"
    "  \"line_height\": 1.5,\n"
    "  \"margin\": 45.0,\n"
    "  \"font\": \"sans\",\n"
    "  \"align\": \"center\",\n"
    "  \"bold\": true,\n"
    "  \"mirror_horizontal\": false,\n"
    "  \"mirror_vertical\": false,\n"
    "  \"reading_line\": 0.15\n"
    "}";

Appearance with(auto change) {
  Appearance value;
  change(value);
  return value;
}

class AppearanceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = Store::create(dir.path(), dir.path() / "recordings");
    ASSERT_TRUE(created.ok());
    store = created.value();
  }
  // The stream closes when this returns, so the bytes are in the file before the test loads it.
  // Opening truncates, so each call replaces the previous content.
  void put(std::string_view bytes) {
    std::ofstream out(store->appearance_path, std::ios::binary);
    out << bytes;
  }
  std::string stored() const {
    std::ifstream in(store->appearance_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  lumen::testing::TempDir dir;
  std::shared_ptr<const Store> store;
};

TEST(FloatText, ShortestTextThatReadsBackKeepingAFraction) {
  struct Case {
    float value;
    std::string text;
  };
  // A whole value gains a fraction, as 25 becomes 25.0, but a text with an exponent does not:
  // 3e-05 stays as it is. 1e-45 reads back as the smallest float above zero.
  const Case cases[] = {{25.0f, "25.0"},  {0.15f, "0.15"}, {1.5f, "1.5"},   {2.2f, "2.2"},       {120.0f, "120.0"},
                        {0.0f, "0.0"},    {-5.0f, "-5.0"}, {0.1f, "0.1"},   {16.333334f, "16.333334"},
                        {1e-45f, "1e-45"}, {3.0e-5f, "3e-05"}};
  for (const auto& c : cases) {
    EXPECT_EQ(float_text(c.value), c.text);
    EXPECT_EQ(std::strtof(float_text(c.value).c_str(), nullptr), c.value) << c.text;
  }
}

TEST(AppearanceForms, FileAndAnswerOfTheDefaults) {
  EXPECT_EQ(appearance_file_text(Appearance{}), kDefaultFile);
  EXPECT_EQ(appearance_json(Appearance{}).dump(),
            R"({"font_size":25.0,"line_height":1.5,"margin":45.0,"font":"sans","align":"center","bold":true,)"
            R"("mirror_horizontal":false,"mirror_vertical":false,"reading_line":0.15})");
  const Appearance odd = with([](Appearance& a) {
    a.font_size = 16.333334f;
    a.margin = 1e-45f;
    a.font = Font::Mono;
    a.align = Align::Start;
    a.reading_line = 0.7f;
  });
  EXPECT_EQ(appearance_json(odd).dump(),
            R"({"font_size":16.333334,"line_height":1.5,"margin":1e-45,"font":"mono","align":"start","bold":true,)"
            R"("mirror_horizontal":false,"mirror_vertical":false,"reading_line":0.7})");
}

TEST(AppearanceForms, NormaliseClampsAndReplacesWhatIsNotANumber) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Appearance raw = with([&](Appearance& a) {
    // An infinity is clamped like any other number out of range, here to 2.2 or 0, but NaN has no
    // nearest bound, so it takes the default 25 instead.
    a.font_size = nan;
    a.line_height = inf;
    a.margin = -inf;
    a.reading_line = 0.1f;
  });
  const Appearance normal = normalise_appearance(raw);
  EXPECT_EQ(normal.font_size, 25.0f);
  EXPECT_EQ(normal.line_height, 2.2f);
  EXPECT_EQ(normal.margin, 0.0f);
  EXPECT_EQ(normal.reading_line, 0.1f);
}

TEST(AppearanceForms, NormaliseHoldsEachFieldToBothOfItsBounds) {
  struct Case {
    float Appearance::*field;
    float below, low, high, above;
  };
  // Each range includes its ends: for font_size, 15.9 rises to 16, 16 and 120 stay, and 120.5
  // falls to 120.
  const Case cases[] = {
      {&Appearance::font_size, 15.9f, 16.0f, 120.0f, 120.5f},
      {&Appearance::line_height, 0.99f, 1.0f, 2.2f, 2.21f},
      {&Appearance::margin, -0.5f, 0.0f, 96.0f, 96.5f},
      {&Appearance::reading_line, 0.09f, 0.1f, 0.7f, 0.71f},
  };
  for (const auto& c : cases) {
    const auto normalised = [&](float value) {
      Appearance raw;
      raw.*c.field = value;
      return normalise_appearance(raw).*c.field;
    };
    EXPECT_EQ(normalised(c.below), c.low) << c.low;
    EXPECT_EQ(normalised(c.low), c.low) << c.low;
    EXPECT_EQ(normalised(c.high), c.high) << c.high;
    EXPECT_EQ(normalised(c.above), c.high) << c.high;
  }
}

TEST_F(AppearanceFile, LoadReadsWhatItCanAndFallsBackWhole) {
  struct Case {
    std::string text;
    Appearance expected;
  };
  const Appearance defaults;
  // font_size 200 is readable and only clamped to 120, but font_size given as a string discards
  // the whole file, so bold false is lost with it. An unknown font such as Serif leaves just that
  // field at its default and keeps bold false. margin 1e39 exceeds a float yet still ends at the
  // upper bound 96, whereas 1e400 exceeds a double too and gives the defaults.
  const Case cases[] = {
      {"{}", defaults},
      {"[]", defaults},
      {R"({"font_size": 200})", with([](Appearance& a) { a.font_size = 120; })},
      {R"({"font_size": "30", "bold": false})", defaults},
      {R"({"font_size": null})", defaults},
      {R"({"font": "Serif", "bold": false})", with([](Appearance& a) { a.bold = false; })},
      {R"({"font": "serif"})", with([](Appearance& a) { a.font = Font::Serif; })},
      {R"({"font": {"mono": null}})", with([](Appearance& a) { a.font = Font::Mono; })},
      {R"({"align": {"start": null}})", with([](Appearance& a) { a.align = Align::Start; })},
      {R"({"align": {"start": 1}})", defaults},
      {R"({"align": {"start": null, "center": null}})", defaults},
      {R"({"align": ["start"], "font": 3})", defaults},
      {R"([30, 1.2])", with([](Appearance& a) { a.font_size = 30, a.line_height = 1.2f; })},
      {R"([30, 1.2, 0, "mono", "start", false, true, true, 0.5])", with([](Appearance& a) {
         // The array form is positional: nine values in the order of the object's fields. A
         // shorter array leaves the rest at their defaults, and a tenth value makes the whole
         // array fall back to them.
         a.font_size = 30, a.line_height = 1.2f, a.margin = 0, a.font = Font::Mono, a.align = Align::Start;
         a.bold = false, a.mirror_horizontal = true, a.mirror_vertical = true, a.reading_line = 0.5f;
       })},
      {R"([30, 1.2, 0, "mono", "start", false, true, true, 0.5, 1])", defaults},
      {R"({"margin": 1e39})", with([](Appearance& a) { a.margin = 96; })},
      {R"({"margin": -5})", with([](Appearance& a) { a.margin = 0; })},
      {R"({"margin": 1e400})", defaults},
      {R"({"margin": 10,})", defaults},
      {R"({"margin": 10} {})", defaults},
      {"\xEF\xBB\xBF{\"margin\": 10}", defaults},
      {R"({"colour": [1, {"x": 2}], "margin": 10})", with([](Appearance& a) { a.margin = 10; })},
      {R"({"margin": 10, "margin": 11})", defaults},
      {R"({"bold": 1})", defaults},
      {R"({"line_height": 3, "reading_line": 0.01})", with([](Appearance& a) { a.line_height = 2.2f, a.reading_line = 0.1f; })},
      {"", defaults},
      {"\"sans\"", defaults},
  };
  for (const auto& c : cases) {
    put(c.text);
    EXPECT_EQ(load_appearance(*store), c.expected) << c.text;
  }
}

TEST_F(AppearanceFile, MissingFileGivesTheDefaultsAndIsNotCreated) {
  EXPECT_EQ(load_appearance(*store), Appearance{});
  EXPECT_FALSE(fs::exists(store->appearance_path));
}

TEST_F(AppearanceFile, SaveNormalisesWritesTheFileFormAndReadsBack) {
  auto saved = save_appearance_file(*store, with([](Appearance& a) { a.line_height = 3; }));
  ASSERT_TRUE(saved.ok());
  // The answer holds the normalised value, so the caller learns that 2.2 was stored and not the 3
  // it passed.
  EXPECT_EQ(saved.value().line_height, 2.2f);
  EXPECT_EQ(load_appearance(*store).line_height, 2.2f);
  EXPECT_FALSE(fs::exists(temp_path_for(store->appearance_path)));

  ASSERT_TRUE(save_appearance_file(*store, Appearance{}).ok());
  EXPECT_EQ(stored(), kDefaultFile);
}

TEST_F(AppearanceFile, AFailedSaveKeepsTheOldFile) {
  put(kDefaultFile);
  // A folder at the temporary name makes the write fail before the rename, the step that would
  // replace the old file.
  fs::create_directory(temp_path_for(store->appearance_path));
  auto saved = save_appearance_file(*store, with([](Appearance& a) { a.bold = false; }));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), AppError::io("Is a directory"));
  EXPECT_EQ(stored(), kDefaultFile);
}

TEST(AppearanceReader, ReportsWhyAValueDoesNotRead) {
  struct Case {
    std::string text, error;
  };
  // These texts are all valid JSON, so the errors come from the reader and not the parser. The
  // last one has two font values of the wrong type yet reports the duplicate, which means the
  // parser must hand both entries on and a font of the wrong type is not itself an error.
  const Case cases[] = {
      {R"({"bold": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"font_size": "30"})", "invalid type: string \"30\", expected f32"},
      {R"(null)", "invalid type: null, expected struct Appearance"},
      {R"([1,2,3,4,5,6,7,8,9,10])", "trailing characters"},
      {R"({"font": 1, "font": 2})", "duplicate field `font`"},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.text);
    ASSERT_TRUE(parsed.value) << c.text;
    auto read = read_appearance_json(*parsed.value);
    ASSERT_TRUE(std::holds_alternative<JsonError>(read)) << c.text;
    EXPECT_EQ(std::get<JsonError>(read).message, c.error);
  }
}

}  // namespace
}  // namespace lumen::desktop
