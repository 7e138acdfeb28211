// Where the program's folders are on Linux, computed from the environment and nothing else:
//   app data = config folder = $XDG_DATA_HOME/<identifier>   (default ~/.local/share/<identifier>)
//   log folder               = $XDG_STATE_HOME/<identifier>/logs (default ~/.local/state/<identifier>/logs)
//   WebKit's cache           = $XDG_CACHE_HOME/<identifier>   (default ~/.cache/<identifier>)
//   resource folder          = the folder holding the program file
// A relative XDG variable is ignored, as the XDG base-directory rules ask. No folder is created here.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumen::shell {

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct Folders {
  std::optional<std::filesystem::path> app_data;
  std::optional<std::filesystem::path> app_config;
  std::optional<std::filesystem::path> app_log;
  std::optional<std::filesystem::path> app_cache;
  std::optional<std::filesystem::path> resource;
};

// program_file: the running program's path (nullopt when unknown).
Folders linux_folders(std::string_view identifier, const EnvLookup& env,
                      const std::optional<std::filesystem::path>& program_file);

// The process environment, with the password database as the fallback for an unset HOME.
EnvLookup process_environment();
// /proc/self/exe resolved; nullopt when it cannot be read.
std::optional<std::filesystem::path> running_program_file();

}  // namespace lumen::shell
