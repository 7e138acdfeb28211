/*
 * Turns the command line into a running desktop shell and decides how that shell ends. run answers
 * the version query first, then registers plugins and handlers on a builder, has the configuration
 * built on a separate thread, and hands both to the shell's event loop. Closing a window, a
 * requested exit and the updater's request to end meet in on_window_event, where a window other
 * than the overlay leads to exit code 0. The handlers keep no state of their own and look the main
 * window up by its label each time.
 */
#include "desktop/app/start_up.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>

#include "common/log.h"
#include "config/app_configuration.h"
#include "desktop/overlay/overlay.h"
#include "desktop/state/changed.h"
#include "desktop/updater/plugin.h"
#include "desktop/updater/program_check.h"
#include "desktop/updater/update_commands.h"
#include "shell/assets/asset_table.h"

#include "desktop/lib/dispatch.h"
#include "desktop/lib/setup.h"

namespace lumen::desktop {
namespace {

constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;

// Lives on the waiting thread's stack, so that thread must join before its frame ends. `result`
// stays empty until the builder thread fills it.
struct ConfigurationJob {
  std::span<const assets::Asset> assets;
  std::optional<config::AppConfiguration> result;
};

// No exception may leave a thread's start routine, so both handlers end the whole process with
// 101. _Exit runs no exit handlers or static destructors, which matters while the main thread is
// still blocked in the join.
void* build_configuration(void* data) {
  auto* job = static_cast<ConfigurationJob*>(data);
  try {
    job->result = config::build_app_context_entry(job->assets);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "the generated configuration panicked during its creation: %s\n", error.what());
    std::_Exit(101);
  } catch (...) {
    std::fprintf(stderr, "the generated configuration panicked during its creation\n");
    std::_Exit(101);
  }
  return nullptr;
}

// The configuration is built on a thread of its own with a generous stack; the main thread waits.
config::AppConfiguration configuration_on_its_thread(std::span<const assets::Asset> assets) {
  ConfigurationJob job{assets, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigurationStack);
  pthread_t thread;
  const int failed = pthread_create(&thread, &attributes, build_configuration, &job);
  pthread_attr_destroy(&attributes);
  if (failed) {
    std::fprintf(stderr, "failed to spawn the thread that creates the generated configuration\n");
    std::exit(101);
  }
  // Must come before the join, after which the thread handle is no longer valid. Linux allows 15
  // characters for a name; this one has 10.
  pthread_setname_np(thread, "app-config");
  pthread_join(thread, nullptr);
  // The optional holds a value here: a build that throws ends the process instead of returning to
  // the join.
  return std::move(*job.result);
}

shell::UpdaterPlugin updater_plugin(std::function<void(updater::UpdaterOptions&)> adjust) {
  shell::UpdaterPlugin plugin;
  plugin.on_build = [adjust = std::move(adjust)](shell::AppHandle& app, const config::UpdaterConfig& settings,
                                                 std::string_view version) {
    updater::UpdaterOptions options;
    options.endpoints = settings.endpoints;
    options.pubkey = settings.pubkey;
    options.install_mode = settings.install_mode;
    options.current_version = std::string(version);
    // Runs after the configured values are copied in, so the hook sees them and can replace any of
    // them before registration.
    if (adjust) adjust(options);
    updater::register_updater(app, std::move(options), emit_changed, end_as_main_window_closes);
  };
  return plugin;
}

shell::Status setup(shell::AppHandle& app) { return setup_app(app); }

bool dispatch(shell::Invoke& call) { return invoke_handler(call); }

}  // namespace

void focus_main_window(shell::AppHandle& app, const std::vector<std::string>&, const std::string&) {
  shell::Window* main = app.window("main");
  if (!main) return;
  // Each request is made even when the one before failed.
  (void)main->unminimize();
  (void)main->show();
  (void)main->set_focus();
}

void on_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind() != shell::WindowEvent::Kind::CloseRequested) return;
  if (is_overlay(window.label())) {
    // The overlay is only ever hidden, so a later overlay_open shows the same window and page again.
    event.prevent_close();
    close_overlay(app);
    return;
  }
  app.exit(0);
}

void end_as_main_window_closes(shell::AppHandle& app) {
  // The close request reaches on_window_event, which asks for the exit.
  if (shell::Window* main = app.window("main"); main && main->close().ok()) return;
  // Reached when there is no main window or its close call reports failure, so the request to end
  // is not lost.
  app.exit(0);
}

void on_run_event(shell::AppHandle& app, const shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEvent::Kind::ExitRequested:
      end_as_main_window_closes(app);
      return;
    case shell::RunEvent::Kind::Exit:
      updater::install_on_exit(app);
      return;
    case shell::RunEvent::Kind::Ready:
      return;
  }
}

void run(int argc, char** argv, StartOptions options) {
  // Answered before anything starts: an install runs the new program so, to see that it starts here.
  if (argc == 2 && std::string_view(argv[1]) == updater::kVersionFlag) {
    // Needs the flag as the sole argument: with a second one, argc is 3 and the program starts
    // normally.
    std::printf("%s\n", updater::version_answer(config::program_version()).c_str());
    std::fflush(stdout);
    std::exit(0);
  }
  shell::LaunchOptions launch;
  // Index 0, the program name, is passed on with the rest but is not compared with the flag.
  for (int i = 0; i < argc; ++i) {
    launch.args.emplace_back(argv[i]);
    if (i > 0 && std::string_view(argv[i]) == "--automation") launch.automation = true;
  }

  shell::Builder builder;
  builder.plugin_single_instance(focus_main_window)
      .plugin_log(shell::LogSettings{})
      .plugin_dialog()
      .plugin_updater(updater_plugin(std::move(options.adjust_updater)))
      .plugin_window_state(shell::WindowStateSettings{});
  builder.setup(setup).on_window_event(on_window_event);
  if (options.extra_commands) {
    builder.invoke_handler([extra = std::move(options.extra_commands)](shell::Invoke& call) {
      // The || stops at the first handler that returns true, so a command taken by `extra` does
      // not reach dispatch.
      return extra(call) || dispatch(call);
    });
  } else {
    builder.invoke_handler(dispatch);
  }

  config::AppConfiguration configuration = configuration_on_its_thread(assets::embedded());
  auto built = builder.build(std::move(configuration), std::move(launch));
  if (auto* error = std::get_if<std::string>(&built)) {
    log::error(log::kDesktop, "Lumenscrivet failed to start: {}", *error);
    return;
  }
  auto& shell = std::get<std::unique_ptr<shell::Shell>>(built);
  const int code = shell->run(on_run_event);
  std::fflush(stdout);
  // std::exit does not unwind this frame, so the destructors of `built` and `builder` do not run.
  std::exit(code);
}

}  // namespace lumen::desktop
