/*
 * Tests the table that decides whether a window may make a named call. A name starting with
 * "plugin:" is allowed only if it is listed exactly, the calling window's label matches the rule
 * and the call comes from a local page. Other names get the answer Program from a local page and
 * are refused from elsewhere. The last test covers the glob matcher by itself.
 */
#include "config/permission_table.h"

#include <gtest/gtest.h>

#include <set>

namespace lumen::config {
namespace {

// The label is optional because a call may come without one; such a plugin call is refused below.
const std::optional<std::string> kMain = "main";
const std::optional<std::string> kOverlay = "overlay";

TEST(PermissionTable, AllowListHasOneRuleForEachOfItsDistinctNames) {
  const PermissionTable table = PermissionTable::build();
  EXPECT_EQ(table.allowed().size(), 101u);
  EXPECT_TRUE(table.denied().empty());
  std::map<std::string, int> per_namespace;
  for (const auto& [name, rules] : table.allowed()) {
    // Fatal, because rules[0] is read next.
    ASSERT_EQ(rules.size(), 1u) << name;
    EXPECT_TRUE(rules[0].local_only);
    EXPECT_EQ(rules[0].windows, (std::vector<std::string>{"main", "overlay"}));
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    // Cuts out the part between "plugin:", which is 7 characters, and the bar. For
    // "plugin:event|listen" the bar is at 12, so 5 characters are taken: "event".
    ++per_namespace[name.substr(7, name.find('|') - 7)];
  }
  // The counts add up to the 101 checked above, so a new permission changes a count here and the
  // total.
  const std::map<std::string, int> expected{{"app", 8},   {"dialog", 1}, {"event", 4},    {"image", 5},
                                            {"log", 1},   {"menu", 22},  {"path", 9},     {"resources", 1},
                                            {"tray", 16}, {"webview", 4}, {"window", 30}};
  EXPECT_EQ(per_namespace, expected);
}

TEST(PermissionTable, PagesCallsAreAllowedFromBothWindows) {
  const PermissionTable table = PermissionTable::build();
  for (const char* name : {"plugin:event|listen", "plugin:event|unlisten", "plugin:log|log", "plugin:dialog|open",
                           "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
                           "plugin:window|start_resize_dragging"}) {
    EXPECT_EQ(table.check(name, kMain, true), CallDecision::Allowed) << name;
    EXPECT_EQ(table.check(name, kOverlay, true), CallDecision::Allowed) << name;
  }
}

TEST(PermissionTable, RefusesWhatTheGrantLeavesOut) {
  const PermissionTable table = PermissionTable::build();
  // The deny list is empty, so these are refused simply because no rule names them. Having other
  // names of the same plugin on the list does not help: "window" has 30 allowed names, yet
  // set_size is refused.
  for (const char* name :
       {"plugin:window|set_size", "plugin:window|show", "plugin:window|close", "plugin:window|set_always_on_top",
        "plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
        "plugin:updater|download_and_install", "plugin:window-state|filename", "plugin:window-state|restore_state",
        "plugin:window-state|save_window_state", "plugin:dialog|save", "plugin:dialog|message", "plugin:dialog|ask",
        "plugin:app|exit", "plugin:webview|create_webview_window", "plugin:unknown|thing",
        // Exact text only: no prefix, case or whitespace variants.
        "plugin:window|start_dragging ", "plugin:Window|start_dragging", "plugin:window|", "plugin:"}) {
    EXPECT_EQ(table.check(name, kMain, true), CallDecision::Refused) << name;
    EXPECT_EQ(table.check(name, kOverlay, true), CallDecision::Refused) << name;
  }
}

TEST(PermissionTable, ChecksTheCallingWindowAndOrigin) {
  const PermissionTable table = PermissionTable::build();
  EXPECT_EQ(table.check("plugin:event|listen", std::string("settings"), true), CallDecision::Refused);
  // The rule's window name has to match the whole label, not just its beginning.
  EXPECT_EQ(table.check("plugin:event|listen", std::string("mainx"), true), CallDecision::Refused);
  EXPECT_EQ(table.check("plugin:event|listen", std::nullopt, true), CallDecision::Refused);
  EXPECT_EQ(table.check("plugin:event|listen", kMain, false), CallDecision::Refused);
  // The program's own commands skip the table, from any window, but only from our own pages.
  EXPECT_EQ(table.check("scripts", kMain, true), CallDecision::Program);
  EXPECT_EQ(table.check("overlay_open", kOverlay, true), CallDecision::Program);
  // Program only means that the table has no say. An unknown command from an unknown window gets
  // it too, so the caller still has to find out whether the command exists.
  EXPECT_EQ(table.check("no_such_command", std::string("other"), true), CallDecision::Program);
  EXPECT_EQ(table.check("scripts", kMain, false), CallDecision::Refused);
}

TEST(GlobMatch, Patterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // A star takes any run of characters, even none, and a question mark exactly one. For "a*b*c" on
  // "aXbYbc" the first star takes X and the second Yb. The match must use up the whole text, so
  // "m*n" fails on "mainx" with the x left over.
  for (const Case& c : {Case{"main", "main", true}, Case{"main", "mai", false}, Case{"main", "main2", false},
                        Case{"*", "", true}, Case{"m*n", "main", true}, Case{"m*n", "mainx", false},
                        Case{"?ain", "main", true}, Case{"*lay", "overlay", true}, Case{"a*b*c", "aXbYbc", true},
                        Case{"a*b*c", "aXbYb", false}, Case{"", "", true}, Case{"", "x", false}}) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

}  // namespace
}  // namespace lumen::config
