/*
 * Runs the argument readers against small JSON objects and checks the two ways a read can end.
 * Either a value comes back and the call is still unanswered, or nothing comes back and the call
 * has already been rejected with an exact text. The rejection helper turns both endings into one
 * string, so most checks are a pair of input and expected text. Values are then compared on
 * separate calls, and the last test covers the conversion of a whole argument into a json::Node.
 */
#include "desktop/lib/args.h"

#include <gtest/gtest.h>

#include "tests/support/fake_app.h"
#include "tests/support/printers.h"

namespace lumen::desktop {
namespace {

using lumen::testing::Answer;
using lumen::testing::FakeApp;
using lumen::testing::make_call;

// Gives "ok" when the reader returned a value and the rejection text otherwise. The check inside
// ties the two together: a reader that fails without answering, or answers and still returns a
// value, fails for that input.
template <typename Decode>
std::string rejection(Decode decode, std::string_view args_text) {
  FakeApp app;
  Answer answer;
  auto call = make_call(app, "cmd", shell::Json::parse(args_text), answer);
  const bool decoded = decode(call).has_value();
  EXPECT_EQ(decoded, answer.count() == 0) << args_text;
  return decoded ? std::string("ok") : answer.value().get<std::string>();
}

// The accepted range ends at 4294967295, which is 2^32 - 1; one more is refused, as is -1. The
// JSON form counts as well as the value: 1.0 and 1e2 are whole numbers but parse as floating
// point, so they are refused, the second reported as `100.0`. Keys are case-sensitive, so "Offset"
// counts as missing.
TEST(Args, WholeNumbers) {
  const auto whole = [](shell::Invoke& call) { return args::whole(call, "offset"); };
  struct Case {
    std::string args, answer;
  };
  const std::string prefix = "invalid args `offset` for command `cmd`: ";
  const Case cases[] = {
      {R"({"offset":0})", "ok"},
      {R"({"offset":4294967295})", "ok"},
      {R"({"offset":4294967296})", prefix + "invalid value: integer `4294967296`, expected u32"},
      {R"({"offset":-1})", prefix + "invalid value: integer `-1`, expected u32"},
      {R"({"offset":1.0})", prefix + "invalid type: floating point `1.0`, expected u32"},
      {R"({"offset":1e2})", prefix + "invalid type: floating point `100.0`, expected u32"},
      {R"({"offset":"3"})", prefix + "invalid type: string \"3\", expected u32"},
      {R"({"offset":null})", prefix + "invalid type: null, expected u32"},
      {R"({"Offset":3})", prefix + "command cmd missing required key offset"},
      {R"({})", prefix + "command cmd missing required key offset"},
  };
  for (const auto& c : cases) EXPECT_EQ(rejection(whole, c.args), c.answer) << c.args;

  // The table sees only "ok" for a success, so the largest value is read once more here to show it
  // arrives unwrapped.
  FakeApp app;
  Answer answer;
  auto call = make_call(app, "cmd", shell::Json::parse(R"({"offset":4294967295})"), answer);
  EXPECT_EQ(args::whole(call, "offset"), 4294967295u);
}

TEST(Args, StringsAndFloats) {
  const std::string prefix = "invalid args `k` for command `cmd`: ";
  const auto string = [](shell::Invoke& call) { return args::string(call, "k"); };
  EXPECT_EQ(rejection(string, R"({"k":""})"), "ok");
  EXPECT_EQ(rejection(string, R"({"k":5})"), prefix + "invalid type: integer `5`, expected a string");
  EXPECT_EQ(rejection(string, R"({"k":[]})"), prefix + "invalid type: sequence, expected a string");
  EXPECT_EQ(rejection(string, R"({"k":{}})"), prefix + "invalid type: map, expected a string");
  EXPECT_EQ(rejection(string, R"({"k":true})"), prefix + "invalid type: boolean `true`, expected a string");
  const auto f32 = [](shell::Invoke& call) { return args::f32(call, "k"); };
  const auto f64 = [](shell::Invoke& call) { return args::f64(call, "k"); };
  // An integer is accepted where a float is wanted, but a number inside a string is not.
  EXPECT_EQ(rejection(f32, R"({"k":-3})"), "ok");
  EXPECT_EQ(rejection(f32, R"({"k":"1.5"})"), prefix + "invalid type: string \"1.5\", expected f32");
  EXPECT_EQ(rejection(f64, R"({"k":null})"), prefix + "invalid type: null, expected f64");

  FakeApp app;
  Answer answer;
  // The value of "c" is 2^64 - 1, which a float cannot hold exactly; it is rounded to the nearest
  // float, not refused.
  auto call = make_call(app, "cmd", shell::Json::parse(R"({"a":0.1,"b":12345.678901,"c":18446744073709551615})"), answer);
  EXPECT_EQ(args::f32(call, "a"), 0.1f);
  EXPECT_EQ(args::f64(call, "b"), 12345.678901);
  EXPECT_EQ(args::f32(call, "c"), 18446744073709551615.0f);
  EXPECT_EQ(answer.count(), 0);
}

TEST(Args, NodeFromAnArgumentKeepsTypesAndOrder) {
  // "b" stands before "a" in the text and must still be first in the node, so neither the parse
  // nor the conversion may sort the keys.
  const json::Node node = args::to_node(shell::Json::parse(R"({"b":[1,-2,2.5,true,null],"a":{"x":"y"}})"));
  ASSERT_EQ(node.type, json::Node::Type::Object);
  ASSERT_EQ(node.members.size(), 2u);
  EXPECT_EQ(node.members[0].key, "b");
  const auto& items = node.members[0].value.items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].as_u64(), 1u);
  EXPECT_EQ(items[1].as_i64(), -2);
  EXPECT_FALSE(items[2].is_integer());
  EXPECT_EQ(items[2].as_f64(), 2.5);
  EXPECT_TRUE(items[3].boolean);
  EXPECT_EQ(items[4].type, json::Node::Type::Null);
  EXPECT_EQ(node.members[1].value.members[0].value.text, "y");
}

}  // namespace
}  // namespace lumen::desktop
