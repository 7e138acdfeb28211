#include "desktop/lib/setup.h"

#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "desktop/state/app_state.h"
#include "desktop/store/files.h"
#include "desktop/store/store.h"
#include "desktop/store/text.h"
#include "desktop/updater/update_loop.h"

namespace lumen::desktop {

// The window-state file holds a few hundred bytes; anything far larger is not the shell's and counts
// as unreadable, like a FIFO or a device in its place (read_whole_file neither waits nor reads those).
constexpr std::size_t kWindowStateFileLimit = 1024 * 1024;

bool overlay_has_saved_place(const std::optional<std::filesystem::path>& config_dir) {
  if (!config_dir) return false;
  int error = 0;
  const auto text = read_whole_file(*config_dir / ".window-state.json", error, kWindowStateFileLimit);
  if (!text || !text::is_valid_utf8(*text)) return false;
  return text->find("\"overlay\"") != std::string::npos;
}

void place_overlay_first_time(shell::AppHandle& app) {
  shell::Window* overlay = app.window("overlay");
  if (overlay == nullptr) return;
  if (overlay_has_saved_place(app.app_config_dir())) return;
  const auto monitor = overlay->primary_monitor();
  if (!monitor) return;
  const double s = monitor->scale_factor;
  const double ax = monitor->work_x, ay = monitor->work_y, aw = monitor->work_width;
  const auto size = overlay->outer_size();
  const double w = size ? size->width : 0;
  // Work area and window size are divided by the scale to get logical pixels: with ax 0, aw 2880,
  // w 600 and s 1.5, x is (1920 - 400) * 0.5 = 760. An unknown size counts as width 0, which puts
  // the left edge at the centre.
  const double x = ax / s + (aw / s - w / s) * 0.5;
  const double y = ay / s + 8;
  (void)overlay->set_position(x, y);
}

shell::Status start_updater_thread(shell::AppHandle& app) {
  try {
    // Never joined: the thread runs until the process ends; the shell's handle outlives the loop.
    std::thread(updater::auto_update_thread, std::ref(app)).detach();
  } catch (const std::system_error& error) {
    return shell::Status::failure(fmt::format("couldn't start the updater thread: {}", error.what()));
  }
  return shell::Status::success();
}

shell::Status setup_app(shell::AppHandle& app) { return setup_app(app, start_updater_thread); }

shell::Status setup_app(shell::AppHandle& app, const UpdaterStarter& start_updater) {
  const auto data_dir = app.app_data_dir();
  if (!data_dir) return shell::Status::failure("couldn't find the application data folder");

  const std::filesystem::path recordings_dir = *data_dir / "recordings";
  if (auto made = create_folders(recordings_dir); !made) return shell::Status::failure(made.error().display());

  auto store = Store::create(*data_dir, recordings_dir);
  if (!store) return shell::Status::failure(store.error().display());

  const auto resource_dir = app.resource_dir();
  if (!resource_dir) return shell::Status::failure("couldn't find the resource folder");

  auto state = std::make_shared<AppState>(*resource_dir / "models" / "eng1", std::move(store.value()));
  app.manage(std::move(state));

  place_overlay_first_time(app);

  // Last, once AppState is registered and the overlay placed.
  return start_updater(app);
}

}  // namespace lumen::desktop
