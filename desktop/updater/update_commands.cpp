#include "desktop/updater/update_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/overlay/option_string_response.h"
#include "desktop/updater/failed_install.h"
#include "desktop/updater/fresh_start.h"
#include "desktop/updater/pending_update.h"
#include "desktop/updater/plugin.h"
#include "shell/end_signals.h"

namespace lumen::updater {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kProbeName = ".lumenscrivet-update-probe";

// The update a Restart took out, with its call left unanswered, from the Restart until the event
// loop has ended. Never destroyed, like the waiting-update slot.
struct RestartRequest {
  PendingUpdate pending;
  shell::Invoke call;
};
struct RestartSlot {
  std::mutex mutex;
  std::optional<RestartRequest> request;
};
RestartSlot& restart_slot() {
  static RestartSlot* slot = new RestartSlot;
  return *slot;
}

Result<Updater> built_updater(const shell::AppHandle& app) {
  const auto plugin = updater_plugin(app);
  if (!plugin) return Error{"the updater is not set up"};
  return Updater::build(plugin->options);
}

Status verify(const shell::AppHandle& app, const PendingUpdate& pending) {
  auto updater = built_updater(app);
  if (!updater) return updater.error();
  return updater.value().verify(pending.update, pending.bytes);
}

Status install(const shell::AppHandle& app, const PendingUpdate& pending) {
  auto updater = built_updater(app);
  if (!updater) return updater.error();
  return updater.value().install(pending.update, pending.bytes);
}

// The registered path comes first because it was settled before any install; once the folders are
// swapped, the running program's own file is no longer the one at that path.
std::optional<fs::path> program_file_of(const shell::AppHandle& app) {
  if (const auto plugin = updater_plugin(app); plugin && !plugin->options.program_file.empty()) {
    return plugin->options.program_file;
  }
  return current_program_file();
}

// Creates the probe file empty, closes it and deletes it; true when the creation succeeded. The
// deletion is tried either way and its outcome does not count.
bool probe_writable(const fs::path& folder) {
  const fs::path probe = folder / kProbeName;
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool created = fd >= 0;
  if (created) ::close(fd);
  ::unlink(probe.c_str());
  return created;
}

// The kernel ends each argument with a zero byte, so "a\0\0b\0" gives {"a", "", "b"} and empty
// arguments survive. An unreadable file gives an empty list.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    const auto end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

// A Restart's update, once the event loop has ended. The working folder is taken by its name
// first: the install replaces the program folder, which may be the one the program runs in.
void install_and_restart(shell::AppHandle& app, const PendingUpdate& pending) {
  const std::string& version = pending.update.version;
  const auto program = program_file_of(app);
  const fs::path folder = working_folder_by_name(program ? program->parent_path() : fs::path("/"));
  const auto installed = install(app, pending);
  if (!installed) {
    // The old folder is as it was: the old version starts again and tells the user.
    log::error(log::kUpdater, "update install: {}", installed.error().message);
    record_failed_install(app, version);
  }
  // Ending the old version's processes can take a moment, in which the session may still ask.
  end_child_processes();
  // A signal that came after the Restart is the session asking the program to end.
  if (shell::end_signal_came()) {
    log::info(log::kUpdater, "update {} {}; nothing is started again: the program was asked to end", version,
              installed ? "installed" : "not installed");
    return;
  }
  if (installed) {
    log::info(log::kUpdater, "update {} installed, starting it", version);
  } else {
    log::info(log::kUpdater, "update {} not installed, starting the running version again", version);
  }
  const Error failed = program ? restart_program(*program, folder) : Error{"the program file is unknown"};
  log::error(log::kUpdater, "update restart: {}", failed.message);
}

}  // namespace

void update_ready(shell::Invoke& call) { desktop::option_string_response(call, pending_update_version()); }

void update_failed(shell::Invoke& call) {
  const auto plugin = updater_plugin(call.app());
  desktop::option_string_response(call, plugin ? plugin->failed_version : std::nullopt);
}

void update_restart(shell::Invoke& call) {
  auto pending = take_pending_update();
  if (!pending) {
    call.reject("No update is waiting.");
    return;
  }
  // Verified now, while the page can still be told; the close below takes the page away.
  if (auto verified = verify(call.app(), *pending); !verified) {
    log::error(log::kUpdater, "update install: {}", verified.error().message);
    pending.reset();
    call.reject("Couldn't install the update.");
    return;
  }
  shell::AppHandle& app = call.app();
  log::info(log::kUpdater, "update {} verified; the program ends to install it", pending->update.version);
  {
    std::lock_guard lock(restart_slot().mutex);
    restart_slot().request.emplace(RestartRequest{std::move(*pending), std::move(call)});
  }
  // The close runs once this call has returned to the shell, not from inside it.
  const auto plugin = updater_plugin(app);
  app.run_on_main([&app, end = plugin ? plugin->end_program : ProgramEnder{}] {
    if (end) {
      end(app);
    } else {
      app.exit(0);
    }
  });
}

void install_on_exit(shell::AppHandle& app) {
  std::optional<RestartRequest> restart;
  {
    std::lock_guard lock(restart_slot().mutex);
    restart = std::exchange(restart_slot().request, std::nullopt);
  }
  if (restart) {
    install_and_restart(app, restart->pending);
    return;
  }
  auto pending = take_pending_update();
  if (!pending) return;
  const auto program = program_file_of(app);
  const auto folder = program ? probe_folder(*program) : std::nullopt;
  if (folder && probe_writable(*folder)) {
    if (auto installed = install(app, *pending); !installed) {
      log::error(log::kUpdater, "update install on quit: {}", installed.error().message);
      record_failed_install(app, pending->update.version);
    } else {
      log::info(log::kUpdater, "update {} installed on quit", pending->update.version);
    }
  } else {
    log::info(log::kUpdater, "update {} waits: the app's folder isn't writable", pending->update.version);
  }
}

std::optional<fs::path> probe_folder(const fs::path& program_file) {
  fs::path folder = program_file;
  // "/home/u/app/usr/bin/lumen" gives "/home/u". "/opt/app/lumen" reaches the root after three
  // steps, so the fourth finds no parent and gives nullopt.
  for (int step = 0; step < 4; ++step) {
    if (!folder.has_relative_path()) return std::nullopt;  // the root has no parent
    folder = folder.parent_path();
  }
  return folder;
}

Error restart_program(const fs::path& program_file, const fs::path& working_folder) {
  std::vector<std::string> args = own_arguments();
  if (args.empty()) args.emplace_back();
  args[0] = program_file.string();
  return start_afresh(program_file, std::move(args), working_folder);
}

}  // namespace lumen::updater
