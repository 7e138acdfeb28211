/*
 * Builds error texts with fmt; each function depends on its arguments alone and returns a new
 * string, leaving it to the caller to deliver it.
 */
#include "shell/invoke.h"

#include <fmt/format.h>

namespace lumen::shell {

std::string command_not_found(std::string_view command) { return fmt::format("command {} not found", command); }

// The text names the key before the command, the reverse of the parameters: ("open", "path",
// "missing") gives "invalid args `path` for command `open`: missing".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string state_not_managed(std::string_view command) {
  return fmt::format("state not managed for command `{}`", command);
}

std::string not_allowed_by_acl(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

std::string no_window(std::string_view command) {
  return fmt::format("command `{}` was not called from a window", command);
}

}  // namespace lumen::shell
