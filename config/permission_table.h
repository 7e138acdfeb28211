// Which of the shell's built-in commands ("plugin:<namespace>|<command>") each window may call.
// Built once with the configuration and read-only afterwards; the shell consults it for every
// built-in command call. The program's own commands (no "plugin:" prefix) are never looked up here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumen::config {

// One rule of the allow-list: pages served from the program's own assets, in a window whose label
// matches one of the patterns (glob: '*' any run, '?' one character).
struct AllowRule {
  bool local_only = true;
  std::vector<std::string> windows;
};

enum class CallDecision {
  Program,  // one of the program's own commands from a local page: goes to the dispatcher
  Allowed,  // a built-in command the table allows for this window
  Refused,  // answered with not_allowed_by_acl()
};

class PermissionTable {
 public:
  // The table of this program: the expansion of its one grant for the windows main and overlay.
  static PermissionTable build();

  const std::map<std::string, std::vector<AllowRule>, std::less<>>& allowed() const { return allowed_; }
  const std::map<std::string, std::vector<AllowRule>, std::less<>>& denied() const { return denied_; }

  // window_label: the label of the calling page's window, nullopt for a web view outside any window.
  // local: the page was served from the program's own assets.
  CallDecision check(std::string_view command, const std::optional<std::string>& window_label, bool local) const;

 private:
  std::map<std::string, std::vector<AllowRule>, std::less<>> allowed_;
  std::map<std::string, std::vector<AllowRule>, std::less<>> denied_;
};

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace lumen::config
