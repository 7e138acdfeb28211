/*
 * Derives the program's folders from an environment lookup passed in as a function, so the rules
 * can run on made-up values. Each folder is worked out on its own and stays empty when its base
 * cannot be found.
 */
#include "shell/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace lumen::shell {
namespace {

std::optional<std::filesystem::path> base_dir(const EnvLookup& env, std::string_view variable,
                                              std::string_view home_relative) {
  // With XDG_DATA_HOME set to "data" and HOME to "/home/u", the result is "/home/u/.local/share".
  if (auto value = env(variable); value && !value->empty() && value->front() == '/') {
    return std::filesystem::path(*value);
  }
  auto home = env("HOME");
  if (!home || home->empty() || home->front() != '/') return std::nullopt;
  return std::filesystem::path(*home) / home_relative;
}

}  // namespace

Folders linux_folders(std::string_view identifier, const EnvLookup& env,
                      const std::optional<std::filesystem::path>& program_file) {
  Folders folders;
  if (auto data = base_dir(env, "XDG_DATA_HOME", ".local/share")) {
    // The identifier must be relative: joining an absolute path would replace the base.
    folders.app_data = *data / identifier;
    folders.app_config = folders.app_data;
  }
  if (auto state = base_dir(env, "XDG_STATE_HOME", ".local/state")) folders.app_log = *state / identifier / "logs";
  if (auto cache = base_dir(env, "XDG_CACHE_HOME", ".cache")) folders.app_cache = *cache / identifier;
  if (program_file && program_file->has_parent_path()) folders.resource = program_file->parent_path();
  return folders;
}

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) return std::string(value);
    // Reached only when the variable is unset. An empty HOME is returned as it is, and base_dir
    // then gives up.
    if (key != "HOME") return std::nullopt;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The call also returns 0 when the user has no entry, hence the test of `found`. The folder is
    // copied because it points into `buffer`.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
      return std::string(found->pw_dir);
    }
    return std::nullopt;
  };
}

std::optional<std::filesystem::path> running_program_file() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace lumen::shell
