// The shell on GTK 3 and WebKitGTK 4.1, as the program sees it: a builder that takes the plugins
// and handlers in order, builds the shell from the configuration, and runs its event loop. No GTK
// or WebKit type appears here; everything platform-specific is in the .cpp files of this folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/log.h"
#include "config/app_configuration.h"
#include "shell/app_handle.h"
#include "shell/invoke.h"
#include "shell/status.h"
#include "shell/window.h"

namespace lumen::shell {

class WindowEvent {
 public:
  enum class Kind { CloseRequested, Destroyed };
  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // Only meaningful for CloseRequested: the window stays.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  Kind kind_;
  bool close_prevented_ = false;
};

struct RunEvent {
  // ExitRequested: the system asks the program to end (SIGTERM, SIGINT, SIGHUP); the handler may end
  // it as a close would, and the shell then asks for the exit itself, which waits for every window
  // still closing its page.
  enum class Kind { Ready, ExitRequested, Exit };
  Kind kind;
  int exit_code = 0;  // Exit only: the code the process ends with
};

// Called in the running copy, on the main thread, when another copy is started; that copy then ends
// with status 0 before it builds any window.
using SingleInstanceCallback =
    std::function<void(AppHandle& app, const std::vector<std::string>& args, const std::string& cwd)>;

struct LogSettings {
  std::string file_name = "Lumenscrivet.log";  // in the log folder
  std::uint64_t max_file_size = 40'000;
  log::Level level = log::Level::Info;
};

struct WindowStateSettings {
  std::uint32_t flags = 55;  // every bit but visibility, which is never saved
  std::string file_name = ".window-state.json";  // in the configuration folder
};

// The updater's registration point: called once when the shell is built, before any window exists,
// with the configuration's updater settings and the program's version.
struct UpdaterPlugin {
  std::function<void(AppHandle& app, const config::UpdaterConfig& settings, std::string_view current_version)>
      on_build;
};

using SetupHook = std::function<Status(AppHandle& app)>;
using WindowEventHandler = std::function<void(AppHandle& app, Window& window, WindowEvent& event)>;
// True: the call belongs to the handler (answered now or later). False: the shell answers
// command_not_found().
using InvokeHandler = std::function<bool(Invoke& call)>;
using RunEventHandler = std::function<void(AppHandle& app, const RunEvent& event)>;

struct LaunchOptions {
  std::vector<std::string> args;  // argv, program name first
  // Lets WebKitWebDriver drive the windows, and skips single-instance registration.
  bool automation = false;
};

class Shell;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  // Plugins start in the order they are registered.
  Builder& plugin_single_instance(SingleInstanceCallback callback);
  Builder& plugin_log(LogSettings settings);
  Builder& plugin_dialog();
  Builder& plugin_updater(UpdaterPlugin plugin);
  Builder& plugin_window_state(WindowStateSettings settings);

  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& invoke_handler(InvokeHandler handler);

  // Opens the display, registers the single instance and starts the plugins. The error text when the
  // shell cannot be built (for example, no display).
  std::variant<std::unique_ptr<Shell>, std::string> build(config::AppConfiguration config, LaunchOptions options);

  struct Parts;

 private:
  std::unique_ptr<Parts> parts_;
};

class Shell {
 public:
  ~Shell();
  // Runs the event loop on the calling (main) thread: creates the configured windows, calls the setup
  // hook, serves the pages until the program exits. Returns the exit code after on_run_event saw the
  // exit. In a second copy of the program it only hands over to the running copy and returns 0.
  int run(RunEventHandler on_run_event);
  AppHandle& handle();

  struct Impl;
  explicit Shell(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumen::shell
