#include "desktop/updater/update_settings.h"

#include <cerrno>
#include <string>

#include "common/json_reader.h"
#include "common/log.h"
#include "common/regular_file.h"

namespace lumen::updater {
namespace {

// A settings document is a few bytes; anything much larger is not one.
constexpr std::size_t kLargestSettingsFile = 64 * 1024;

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
  const auto bytes = read_whole_file(path, error, kLargestSettingsFile);
  if (!bytes) return error == ENOENT ? Settings{} : skipped(read_error_text(error));
  const auto settings = parse_update_settings(*bytes);
  if (!settings) return skipped("not a valid settings document");
  return *settings;
}

}  // namespace lumen::updater
