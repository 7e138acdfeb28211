/*
 * Turns the settings file into a value the caller can use at once, since every failure falls back
 * to the default. The loader finds the folder, reads the whole file and passes the bytes to the
 * parser, keeping nothing between calls. A missing folder or file is silent; other failures go
 * through one helper that logs the reason.
 */
#include "desktop/updater/update_settings.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "common/json_reader.h"
#include "common/log.h"
#include "common/unique_handle.h"

namespace lumen::updater {
namespace {

struct FileRelease {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = UniqueHandle<std::FILE, FileRelease>;

// The bytes, or nullopt with `error` set to the errno value of the failure.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, int& error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = errno;
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  while (true) {
    // A short count means either the end of the file or an error, and ferror tells them apart
    // after the loop. A file of exactly 4096 bytes takes a second read, which returns 0 and ends
    // the loop.
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  // A folder opens but fails to read (EISDIR).
  if (std::ferror(file.get())) {
    // Saved before the return closes the file, because fclose may overwrite errno.
    error = errno;
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<Settings> parse_update_settings(std::string_view bytes) {
  const auto parsed = json::parse(bytes);
  if (!parsed.value) return std::nullopt;
  static constexpr json::Field kFields[] = {{"auto_check", true}};
  const auto fields = json::read_struct(*parsed.value, "Settings", kFields);
  if (fields.error || fields.values.size() != 1 || fields.values[0] == nullptr) return std::nullopt;
  const json::Node& value = *fields.values[0];
  if (value.type != json::Node::Type::Bool) return std::nullopt;
  return Settings{value.boolean};
}

Settings load_update_settings(const shell::AppHandle& app) {
  const auto folder = app.app_data_dir();
  if (!folder) return {};
  const auto path = *folder / "updates.json";
  // A file that is there but cannot be used counts as checking; the log says why.
  const auto skipped = [&](std::string_view reason) {
    log::warn(log::kUpdater, "settings file {} not used, checking for updates: {}", path.string(), reason);
    return Settings{};
  };
  int error = 0;
  const auto bytes = read_whole_file(path, error);
  // Only ENOENT is the normal case of a user without settings; a refused permission, for example,
  // is logged.
  if (!bytes) return error == ENOENT ? Settings{} : skipped(std::system_category().message(error));
  const auto settings = parse_update_settings(*bytes);
  if (!settings) return skipped("not a valid settings document");
  return *settings;
}

}  // namespace lumen::updater
