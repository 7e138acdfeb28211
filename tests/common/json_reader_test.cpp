/*
 * Exercises the JSON reader in two stages. parse() turns text into a tree of nodes or an error
 * with a position; read_u64, read_u32 and read_struct then check a finished node against the type
 * the caller wants. The tests hold both stages to exact message text, line and column. Duplicate
 * keys show the split: the parser keeps them, and only read_struct refuses them.
 */
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <array>

namespace lumen::json {
namespace {

// EXPECT_FALSE records a failure but does not return, so text that parses by mistake also yields a
// second mismatch in the caller's comparison.
std::string error_of(std::string_view text) {
  const Parsed parsed = parse(text);
  EXPECT_FALSE(parsed.value.has_value()) << text;
  return parsed.error.display();
}

TEST(JsonReader, RejectsWhatStrictJsonRejects) {
  struct Case {
    std::string_view text;
    std::string message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"// c\n{}", "expected value at line 1 column 1"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 3"},
      {"{\n  \"a\": nul\n}", "expected ident at line 2 column 11"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(JsonReader, KeepsMembersInOrderWithDuplicatesAndDecodesStrings) {
  const Parsed parsed = parse(" {\"b\": \"\\u00e9\\ud83d\\ude00\\n\", \"a\": [true, null], \"b\": -0.5e1}\r\n");
  ASSERT_TRUE(parsed.value) << parsed.error.display();
  const Node& root = *parsed.value;
  ASSERT_EQ(root.members.size(), 3u);
  EXPECT_EQ(root.members[0].key, "b");
  // The pair D83D DE00 joins into one scalar: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, written as
  // the four bytes F0 9F 98 80. U+00E9 before it takes two bytes.
  EXPECT_EQ(root.members[0].value.text, "\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(root.members[1].value.items.size(), 2u);
  EXPECT_EQ(root.members[2].value.as_f64(), -5.0);
  EXPECT_EQ(root.members[2].value.text, "-0.5e1");
}

TEST(JsonReader, IntegersKeepTheirWrittenForm) {
  struct Case {
    std::string_view text;
    std::string u64;  // value, or the message
    std::string u32;
  };
  // The written form decides the type: 512.0 and 5e2 are whole numbers but count as floating
  // point, and the message shows 5e2 as 500.0. 4294967296 is 2^32, one more than a u32 holds;
  // 18446744073709551615 is 2^64 - 1, the largest u64. The column is that of the value's last
  // byte.
  const Case cases[] = {
      {"512", "512", "512"},
      {"512.0", "invalid type: floating point `512.0`, expected u64 at line 1 column 5",
       "invalid type: floating point `512.0`, expected u32 at line 1 column 5"},
      {"5e2", "invalid type: floating point `500.0`, expected u64 at line 1 column 3",
       "invalid type: floating point `500.0`, expected u32 at line 1 column 3"},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2",
       "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"4294967296", "4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"18446744073709551615", "18446744073709551615",
       "invalid value: integer `18446744073709551615`, expected u32 at line 1 column 20"},
      {"\"7\"", "invalid type: string \"7\", expected u64 at line 1 column 3",
       "invalid type: string \"7\", expected u32 at line 1 column 3"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.text);
    ASSERT_TRUE(parsed.value) << c.text;
    // Both reads share this object, so the first message is compared before read_u32 can overwrite
    // it.
    JsonError error;
    const auto u64 = read_u64(*parsed.value, error);
    EXPECT_EQ(u64 ? std::to_string(*u64) : error.display(), c.u64) << c.text;
    const auto u32 = read_u32(*parsed.value, error);
    EXPECT_EQ(u32 ? std::to_string(*u32) : error.display(), c.u32) << c.text;
  }
}

TEST(JsonReader, ReadStructObjectAndArrayForms) {
  // The flag says whether the field is required: a missing "c" is fine, a missing "a" or "b" is an
  // error.
  const std::array<Field, 3> fields{{{"a", true}, {"b", true}, {"c", false}}};
  struct Case {
    std::string_view text;
    std::string outcome;  // "ok" with the fields found, or the message
  };
  // Objects match by name and skip unknown members such as "x"; arrays fill the fields by
  // position. With several fields missing, the first in declared order is named, so {} reports
  // `a`. The duplicate is caught at byte 10, the closing quote of the second "a", before its value
  // is read.
  const Case cases[] = {
      {R"({"b":2,"x":{"y":[]},"a":1})", "ok a b -"},
      {R"([1,2,3])", "ok a b c"},
      {R"([1,2])", "ok a b -"},
      {R"([1])", "invalid length 1, expected struct S with 3 elements at line 1 column 3"},
      {R"([1,2,3,4])", "trailing characters at line 1 column 8"},
      {R"({"a":1})", "missing field `b` at line 1 column 7"},
      {R"({})", "missing field `a` at line 1 column 2"},
      {R"({"a":1,"a":2,"b":3})", "duplicate field `a` at line 1 column 10"},
      {R"("s")", "invalid type: string \"s\", expected struct S at line 1 column 3"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.text);
    ASSERT_TRUE(parsed.value) << c.text;
    const StructFields result = read_struct(*parsed.value, "S", fields);
    std::string outcome;
    if (result.error) {
      outcome = result.error->display();
    } else {
      outcome = "ok";
      for (std::size_t k = 0; k < fields.size(); ++k)
        outcome += result.values[k] ? " " + std::string(fields[k].name) : " -";
    }
    EXPECT_EQ(outcome, c.outcome) << c.text;
  }
}

TEST(JsonReader, DeepNestingIsRefusedNotACrash) {
  const std::string deep(100000, '[');
  // The first 128 brackets are accepted and the 129th is refused, so the depth of recursion stays
  // bounded however long the input is.
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 129");
}

}  // namespace
}  // namespace lumen::json
