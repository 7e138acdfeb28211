/*
 * Decides whether a page may run a command. PermissionTable::build expands a short list of
 * namespaces into full command names, each with one rule for local pages in the two windows.
 * PermissionTable::check lets the program's own commands from local pages through, then consults
 * the denied map before the allowed one, matching window labels with glob_match. What has no
 * matching allow rule is refused, so a new built-in command stays closed until granted_commands
 * lists it. build leaves the denied map empty.
 */
#include "config/permission_table.h"

#include <array>
#include <utility>

namespace lumen::config {
namespace {

// The views point at string literals, which live as long as the program; build copies them into
// the keys the table owns.
struct NamespaceGrant {
  std::string_view name;  // as it appears in "plugin:<name>|<command>"
  std::vector<std::string_view> commands;
};

// The expansion of the program's one grant: the shell's core default sets, window dragging and
// resize dragging, the open-file dialog and the log call. Window changes by value, the updater and
// the window-state commands are deliberately absent: the native side does those.
std::vector<NamespaceGrant> granted_commands() {
  return {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "shell_version", "version"}},
      {"dialog", {"open"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"log", {"log"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
        "resolve_external_bin"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
        "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
        "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
        "show_menu"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "start_dragging",
        "start_resize_dragging", "theme", "title"}},
  };
}

// build and check share this prefix, so the stored keys and the test for built-in commands cannot
// drift apart.
constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace

// For "a*b" against "abcb", the star first takes nothing and 'b' matches too early. The pattern is
// then used up with text left, so the star grows to "b", then to "bc", and the last 'b' completes
// the match.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point for the last '*': linear enough for window labels.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star starts out matching nothing; its place and the text position are kept for a later
      // retry.
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // Gives the last star one more character and retries the pattern after it. Earlier stars
      // need no retry, since the last one can absorb whatever they could.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over here means the text ended too soon: "main?" does not match "main".
  return p == pattern.size();
}

PermissionTable PermissionTable::build() {
  PermissionTable table;
  // The labels hold no wildcard, so each pattern matches just its own window.
  const AllowRule rule{true, {"main", "overlay"}};
  for (const auto& grant : granted_commands()) {
    for (std::string_view command : grant.commands) {
      std::string name;
      name.reserve(kPluginPrefix.size() + grant.name.size() + 1 + command.size());
      name.append(kPluginPrefix).append(grant.name).append("|").append(command);
      // A key looks like "plugin:event|emit_to". emplace keeps the first entry, so a command
      // listed twice still gets a single rule.
      table.allowed_.emplace(std::move(name), std::vector<AllowRule>{rule});
    }
  }
  return table;
}

// "plugin:log|log" from a local page in main is Allowed; from a page that is not local, or from a
// window labelled "other", it is Refused.
CallDecision PermissionTable::check(std::string_view command, const std::optional<std::string>& window_label,
                                    bool local) const {
  const bool builtin = command.substr(0, kPluginPrefix.size()) == kPluginPrefix;
  // This comes before the label test, so a local page outside any window still reaches the
  // program's own commands.
  if (!builtin && local) return CallDecision::Program;
  // A program command from a foreign page falls through to the lookup, which holds no rule for it.
  if (!window_label) return CallDecision::Refused;
  // A rule matches when its locality condition holds and at least one pattern fits; a rule with no
  // patterns matches nothing.
  const auto matches = [&](const std::vector<AllowRule>& rules) {
    for (const AllowRule& rule : rules) {
      if (rule.local_only && !local) continue;
      for (const std::string& pattern : rule.windows) {
        if (glob_match(pattern, *window_label)) return true;
      }
    }
    return false;
  };
  // Denial is tested first, so a command with matching rules in both maps is refused.
  if (auto denied = denied_.find(command); denied != denied_.end() && matches(denied->second)) {
    return CallDecision::Refused;
  }
  auto found = allowed_.find(command);
  if (found == allowed_.end() || !matches(found->second)) return CallDecision::Refused;
  return CallDecision::Allowed;
}

}  // namespace lumen::config
