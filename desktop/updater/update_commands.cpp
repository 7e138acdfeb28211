/*
 * Uses up the one waiting update, either on a restart request or when the program exits. Both ways
 * empty the slot first, so one record can't be installed twice, and a failed install drops it
 * instead of putting it back. The install runs through an updater built from the registered
 * settings. After a restart request the process is then replaced, or told to exit if that fails.
 */
#include "desktop/updater/update_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/overlay/option_string_response.h"
#include "desktop/updater/pending_update.h"
#include "desktop/updater/plugin.h"

namespace lumen::updater {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kProbeName = ".lumenscrivet-update-probe";

Status install(const shell::AppHandle& app, const PendingUpdate& pending) {
  const auto plugin = updater_plugin(app);
  if (!plugin) return Error{"the updater is not set up"};
  auto updater = Updater::build(plugin->options);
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

}  // namespace

void update_ready(shell::Invoke& call) { desktop::option_string_response(call, pending_update_version()); }

void update_restart(shell::Invoke& call) {
  auto pending = take_pending_update();
  if (!pending) {
    call.reject("No update is waiting.");
    return;
  }
  if (auto installed = install(call.app(), *pending); !installed) {
    log::error(log::kUpdater, "update install: {}", installed.error().message);
    pending.reset();
    call.reject("Couldn't install the update.");
    return;
  }
  pending.reset();
  const auto program = program_file_of(call.app());
  // restart_program comes back only on failure, so `failed` holds a real error in both cases.
  const Error failed = program ? restart_program(*program) : Error{"the program file is unknown"};
  // The new version is in place; it starts with the next launch. Ending here keeps the promise
  // that a successful Restart ends this process.
  log::error(log::kUpdater, "update restart: {}", failed.message);
  call.app().exit(0);
}

void install_on_exit(shell::AppHandle& app) {
  auto pending = take_pending_update();
  if (!pending) return;
  const auto program = program_file_of(app);
  // An unknown program file and a path with too few ancestors both give no folder, and the update
  // is then logged as waiting.
  const auto folder = program ? probe_folder(*program) : std::nullopt;
  if (folder && probe_writable(*folder)) {
    if (auto installed = install(app, *pending); !installed) {
      log::error(log::kUpdater, "update install on quit: {}", installed.error().message);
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

Error restart_program(const fs::path& program_file) {
  std::vector<std::string> args = own_arguments();
  // Guarantees a first element to overwrite when the arguments couldn't be read.
  if (args.empty()) args.emplace_back();
  args[0] = program_file.string();
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must not change or go away before execv;
  // the list has to end with a null pointer.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // A successful execv discards this process's memory, and with it any output still buffered.
  std::fflush(nullptr);
  ::execv(program_file.c_str(), argv.data());
  return Error{fmt::format("cannot start {}: {}", program_file.string(), std::strerror(errno))};
}

}  // namespace lumen::updater
