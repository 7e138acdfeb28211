#include "desktop/updater/failed_install.h"

#include <unistd.h>

#include "common/json_reader.h"
#include "common/log.h"
#include "common/regular_file.h"
#include "desktop/store/files.h"
#include "desktop/updater/version.h"
#include "shell/json.h"

namespace lumen::updater {
namespace {

constexpr std::size_t kLargestRecord = 1024;

}  // namespace

void record_failed_install(const shell::AppHandle& app, std::string_view version) {
  const auto folder = app.app_data_dir();
  if (!folder) return;
  const auto path = *folder / kFailedInstallFile;
  const auto written =
      desktop::replace_file(path, desktop::temp_path_for(path), shell::Json{{"version", std::string(version)}}.dump());
  if (!written) {
    log::warn(log::kUpdater, "cannot note that update {} was not installed: {}", version, written.error().display());
  }
}

std::optional<std::string> take_failed_install(const shell::AppHandle& app, std::string_view running) {
  const auto folder = app.app_data_dir();
  if (!folder) return std::nullopt;
  const auto path = *folder / kFailedInstallFile;
  int error = 0;
  const auto bytes = read_whole_file(path, error, kLargestRecord);
  ::unlink(path.c_str());
  if (!bytes) return std::nullopt;
  const auto parsed = json::parse(*bytes);
  if (!parsed.value) return std::nullopt;
  static constexpr json::Field kFields[] = {{"version", true}};
  const auto fields = json::read_struct(*parsed.value, "FailedInstall", kFields);
  if (fields.error || fields.values.size() != 1 || fields.values[0] == nullptr ||
      fields.values[0]->type != json::Node::Type::String) {
    return std::nullopt;
  }
  const std::string version = fields.values[0]->text;
  const auto failed = parse_version(version);
  const auto current = parse_version(running);
  if (!failed || !current || !is_newer(*failed, *current)) return std::nullopt;
  return version;
}

}  // namespace lumen::updater
