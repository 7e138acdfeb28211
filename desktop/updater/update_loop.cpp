#include "desktop/updater/update_loop.h"

#include <exception>
#include <thread>

#include "common/log.h"
#include "desktop/runtime/runtime.h"
#include "desktop/updater/package.h"
#include "desktop/updater/pending_update.h"
#include "desktop/updater/plugin.h"
#include "desktop/updater/update_settings.h"

namespace lumen::updater {

void check_updates(shell::AppHandle& app) {
  // A waiting update is not looked up or downloaded again. Once the slot has been emptied, even by
  // a failed install, the next pass checks anew.
  if (pending_update_version()) return;
  const auto plugin = updater_plugin(app);
  if (!plugin) {
    log::warn(log::kUpdater, "update check: {}", "the updater is not set up");
    return;
  }
  auto updater = Updater::build(plugin->options);
  if (!updater) {
    log::warn(log::kUpdater, "update check: {}", updater.error().message);
    return;
  }
  auto checked = updater.value().check();
  if (!checked) {
    log::warn(log::kUpdater, "update check: {}", checked.error().message);
    return;
  }
  if (!checked.value()) return;
  UpdateDescription update = std::move(*checked.value());
  auto bytes = updater.value().download(update);
  if (!bytes) {
    log::warn(log::kUpdater, "update download: {}", bytes.error().message);
    return;
  }
  // Logged before the store, because `update` is moved into the slot there and its version can't
  // be read from it afterwards.
  log::info(log::kUpdater, "update {} downloaded", update.version);
  store_pending_update(PendingUpdate{std::move(update), bytes.take()});
  // Sent after the store, so a window that reacts by asking for the version finds it.
  if (plugin->emit_changed) plugin->emit_changed(app, "update");
}

namespace {

// One cycle's settings read and pass. An exception that escapes them is logged and ends only this
// cycle: the loop goes on to the next one.
bool run_cycle(shell::AppHandle& app, const LoopHooks& hooks) {
  try {
    // Read again in each cycle, so a changed setting takes effect without a restart; true only
    // means that the loop goes on.
    if (!load_update_settings(app).auto_check) return true;
    const auto ran = runtime::shared().block_on([&] {
      // Caught inside the task, so a failed pass still yields a value and isn't mistaken for a
      // runtime that is shutting down.
      try {
        if (hooks.pass) {
          hooks.pass(app);
        } else {
          check_updates(app);
        }
      } catch (const std::exception& error) {
        log::error(log::kUpdater, "update pass failed: {}", error.what());
      } catch (...) {
        log::error(log::kUpdater, "update pass failed: {}", "an unknown exception");
      }
      return true;
    });
    // Empty only when the runtime dropped the pass unrun: it is shutting down.
    return ran.has_value();
  } catch (const std::exception& error) {
    log::error(log::kUpdater, "update cycle failed: {}", error.what());
  } catch (...) {
    log::error(log::kUpdater, "update cycle failed: {}", "an unknown exception");
  }
  return true;
}

}  // namespace

void auto_update_loop(shell::AppHandle& app, const LoopHooks& hooks) {
  const auto sleep = [&](std::chrono::seconds duration) {
    if (hooks.sleep) {
      hooks.sleep(duration);
    } else {
      std::this_thread::sleep_for(duration);
    }
  };
  sleep(kFirstWait);
  while (true) {
    if (!run_cycle(app, hooks)) return;
    sleep(kCycleWait);
  }
}

void auto_update_thread(shell::AppHandle& app) {
  // What an install that was cut short left beside the program folder goes first, off the main thread.
  if (const auto plugin = updater_plugin(app)) remove_install_leftovers(plugin->options.program_file);
  auto_update_loop(app);
}

}  // namespace lumen::updater
