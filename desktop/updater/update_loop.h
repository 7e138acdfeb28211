// The updater's background thread: 30 seconds after start, then 6 hours after the end of each
// cycle, it reads updates.json and, unless auto_check is false, runs one check-and-download pass.
// It is the only starter of check_updates, so two passes never run at once.
#pragma once

#include <chrono>
#include <functional>

#include "shell/app_handle.h"

namespace lumen::updater {

inline constexpr std::chrono::seconds kFirstWait{30};
inline constexpr std::chrono::seconds kCycleWait{21'600};

// One pass: skips when an update already waits; otherwise builds the updater from the registered
// settings, checks, downloads, logs "update {} downloaded", stores the update and then sends
// `changed` with "update". Every failure is a warn line under kUpdater; it never throws on purpose.
void check_updates(shell::AppHandle& app);

// What the loop does between and in its cycles; tests replace the sleep and the pass. The program
// uses the defaults: a real sleep and check_updates.
struct LoopHooks {
  std::function<void(std::chrono::seconds)> sleep;  // empty: std::this_thread::sleep_for
  std::function<void(shell::AppHandle&)> pass;      // empty: check_updates
};

// Never returns, except when the task runtime cannot run a pass (it is shutting down): then the thread
// ends and the program goes on without background checks. An exception inside a cycle (the settings
// read or the pass) is logged as an error line under kUpdater and the loop goes on with the next cycle.
void auto_update_loop(shell::AppHandle& app, const LoopHooks& hooks = {});

// The thread's entry. `app` must outlive the process's event loop (the shell's handle does); the
// thread is never joined.
void auto_update_thread(shell::AppHandle& app);

}  // namespace lumen::updater
