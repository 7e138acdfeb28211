// Building the shell and running its event loop; the AppHandle the program holds.
#include "shell/gtk/shell_app.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "shell/end_signals.h"
#include "shell/gtk/shell_impl.h"

namespace lumen::shell {

using gtk::ShellCore;
using PluginStart = std::function<std::optional<std::string>(ShellCore&)>;

// What the plugin and handler calls collect until build() uses it. The start functions keep their
// registration order, and build() moves the three handlers out, so a builder is good for one
// build.
struct Builder::Parts {
  std::vector<PluginStart> plugin_starts;
  SetupHook setup;
  WindowEventHandler window_event;
  InvokeHandler invoke;
};

// Keeps ShellCore, and GTK with it, out of the public header.
struct Shell::Impl {
  std::unique_ptr<ShellCore> core;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
// Defined here because unique_ptr needs the complete Parts type to delete it.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

// Only stores the callback. ShellCore::build() sees it after this start function returns and
// registers the application then, so plugins registered after this one do not start in a second
// copy.
Builder& Builder::plugin_single_instance(SingleInstanceCallback callback) {
  parts_->plugin_starts.push_back([callback = std::move(callback)](ShellCore& core) -> std::optional<std::string> {
    core.plugins().single_instance = callback;
    return std::nullopt;
  });
  return *this;
}

Builder& Builder::plugin_log(LogSettings settings) {
  parts_->plugin_starts.push_back([settings](ShellCore& core) -> std::optional<std::string> {
    std::shared_ptr<LogFile> file;
    if (auto dir = core.app_log_dir()) {
      std::string error;
      file = LogFile::open(*dir / settings.file_name, settings.max_file_size, &error);
      // The program runs on without it: its records still go to standard output.
      if (!file) {
        std::fprintf(stderr, "the log file cannot be used, so nothing is logged to a file: %s\n", error.c_str());
      }
    }
    log::set_max_level(settings.level);
    log::set_sink([file](const log::Record& record) {
      const std::string line = log::format_line(record);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      if (file) file->write_line(line);
    });
    core.plugins().log = true;
    return std::nullopt;
  });
  return *this;
}

Builder& Builder::plugin_dialog() {
  parts_->plugin_starts.push_back([](ShellCore& core) -> std::optional<std::string> {
    core.plugins().dialog = true;
    return std::nullopt;
  });
  return *this;
}

Builder& Builder::plugin_updater(UpdaterPlugin plugin) {
  parts_->plugin_starts.push_back([plugin = std::move(plugin)](ShellCore& core) -> std::optional<std::string> {
    if (plugin.on_build) plugin.on_build(core, core.config().updater, core.config().version);
    return std::nullopt;
  });
  return *this;
}

Builder& Builder::plugin_window_state(WindowStateSettings settings) {
  // Clears the bit even if the caller set it. The same flags later filter both the states that are
  // saved and those handed back to windows.
  settings.flags &= ~state_flags::kVisible;
  parts_->plugin_starts.push_back([settings](ShellCore& core) -> std::optional<std::string> {
    core.plugins().window_state = true;
    core.plugins().window_state_settings = settings;
    return std::nullopt;
  });
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_->window_event = std::move(handler);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_->invoke = std::move(handler);
  return *this;
}

// Returns the shell or an error text. A second copy of the program also gets a shell: the core
// stops building early without an error, and run() then does the handover.
std::variant<std::unique_ptr<Shell>, std::string> Builder::build(config::AppConfiguration config,
                                                                  LaunchOptions options) {
  auto core = std::make_unique<ShellCore>(std::move(config), std::move(options));
  core->setup_hook = std::move(parts_->setup);
  core->window_event_handler = std::move(parts_->window_event);
  core->invoke_handler = std::move(parts_->invoke);
  if (auto error = core->build(parts_->plugin_starts)) return *error;
  auto impl = std::make_unique<Shell::Impl>();
  impl->core = std::move(core);
  return std::make_unique<Shell>(std::move(impl));
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;
int Shell::run(RunEventHandler on_run_event) { return impl_->core->run(std::move(on_run_event)); }
AppHandle& Shell::handle() { return *impl_->core; }

namespace gtk {
namespace {

// Accepts ASCII letters and digits and the four marks below, so "page:ready/1" passes while
// "page.ready" and an empty name fail. The g_ascii test does not depend on the locale.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

// Returning G_SOURCE_REMOVE makes GLib drop the source, and that calls delete_job. The job is
// therefore freed once, even if its source is removed before it ran.
gboolean run_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void delete_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// On a Wayland session GTK would open Wayland windows, where the overlay's keep-above, skip-taskbar,
// sticky and placement requests are ignored, so the prompter would not float. X11 (XWayland there)
// comes first; Wayland only where no X display can be opened. A GDK_BACKEND the user set is their
// choice and is left to GTK.
void prefer_x11_backend() {
  if (g_getenv("GDK_BACKEND") == nullptr) gdk_set_allowed_backends("x11,wayland");
}

}  // namespace

// Members are initialised in the order of their declaration, and config_ comes first. The later
// ones must read config_, because the parameter of nearly the same name has been moved from by
// then.
ShellCore::ShellCore(config::AppConfiguration config, LaunchOptions options)
    : config_(std::move(config)),
      options_(std::move(options)),
      folders_(linux_folders(config_.identifier, process_environment(), running_program_file())),
      assets_(config_.assets),
      served_policy_(config::policy_with_script_hashes(config_.content_security_policy,
                                                        config_.injected_script_hashes)) {}

// The windows hold a reference to this core. They go here, while all its members still exist; left
// to the member order, window_states_ and on_run_event_ would be destroyed before them.
ShellCore::~ShellCore() {
  for (auto& window : windows_) window.reset();
}

std::optional<std::string> ShellCore::build(std::vector<PluginStart>& plugin_starts) {
  // The program name names what GLib and GTK keep for us (WM_CLASS, recently used files).
  g_set_prgname("lumenscrivet");
  g_set_application_name(config_.product_name.c_str());
  if (const char* probe = g_getenv("LUMEN_BENCH_PROBE")) {
    bench_probe_ = true;
    bench_probe_trips_ = std::string_view(probe) == "trip";
  }
  prefer_x11_backend();
  if (!gtk_init_check(nullptr, nullptr)) return std::string("failed to initialise GTK: cannot open the display");

  for (auto& start : plugin_starts) {
    if (auto error = start(*this)) return error;
    // A second copy hands over to the running one; it must not open the log or build anything.
    if (app_ && g_application_get_is_remote(G_APPLICATION(app_.get()))) return std::nullopt;
    if (plugins_.single_instance && !app_) {
      const bool unique = !options_.automation;
      auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                  (unique ? 0 : G_APPLICATION_NON_UNIQUE));
      app_.reset(gtk_application_new(config_.identifier.c_str(), flags));
      GError* raw = nullptr;
      if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &raw)) {
        GErrorPtr error(raw);
        return std::string("failed to register the single instance: ") + error.get()->message;
      }
      if (g_application_get_is_remote(G_APPLICATION(app_.get()))) return std::nullopt;
      // No copy on this bus. One elsewhere (another session or display, or no bus at all) holds the lock.
      if (!take_library_lock()) return std::nullopt;
    }
  }
  if (!app_) {
    // Without the single-instance plugin every copy runs on its own.
    app_.reset(gtk_application_new(config_.identifier.c_str(),
                                   static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                                  G_APPLICATION_NON_UNIQUE)));
  }

  if (plugins_.window_state && folders_.app_config) {
    window_states_ = read_window_states(*folders_.app_config / plugins_.window_state_settings.file_name);
  }

  // WebKit's own data and cache live under our identifier, not under a generic program name.
  GObjectPtr<WebKitWebsiteDataManager> data;
  if (folders_.app_data && folders_.app_cache) {
    const auto webkit_data = *folders_.app_data / "webkit";
    data.reset(webkit_website_data_manager_new("base-data-directory", webkit_data.c_str(), "base-cache-directory",
                                               folders_.app_cache->c_str(), nullptr));
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  context_.reset(data ? webkit_web_context_new_with_website_data_manager(data.get()) : webkit_web_context_new());
  G_GNUC_END_IGNORE_DEPRECATIONS
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  // The pages come from memory, not the network: no page or resource cache is worth keeping (the
  // web-browser model measured no lower in memory or first paint).
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(
      context_.get(), kScheme,
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<ShellCore*>(self)->serve(request); }, this,
      nullptr);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return std::nullopt;
}

void ShellCore::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* core = static_cast<ShellCore*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "lumenscrivet");
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that are not found keep their 0: "1.4" gives 1, 4, 0, and "1.4.2-beta" gives 1, 4, 2.
  std::sscanf(core->config_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver asks for a browsing context to start in: the main window's view.
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     auto* core = static_cast<ShellCore*>(self);
                     // Without a window labelled main the first one in the list serves, and with
                     // no window the driver gets null.
                     for (auto& window : core->windows_) {
                       if (window->label() == "main") return window->view();
                     }
                     return core->windows_.empty() ? nullptr : core->windows_.front()->view();
                   }),
                   self);
}

int ShellCore::run(RunEventHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  std::vector<char*> argv;
  for (auto& arg : options_.args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (another_copy_runs_) return tell_another_copy_runs();
  GApplication* app = G_APPLICATION(app_.get());
  if (g_application_get_is_remote(app)) {
    // Hands the argument list and the working folder to the running copy and ends with its answer.
    return g_application_run(app, static_cast<int>(argv.size() - 1), argv.data());
  }
  mark_main_thread();
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), this);
  // Left to their default, these signals would end the process on the spot: what a page has not yet
  // sent and the windows' state would be lost. Caught, they end the program from the loop; once the
  // loop has ended they are held, so the saving and an install that has begun are finished. One the
  // program was started with ignored stays ignored. The sources outlive the exit handler: removing
  // the last one gives a signal its default action back.
  SourceId end_signals[kEndSignals.size()];
  for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
    if (!ignored_signal(kEndSignals[i])) end_signals[i].reset(g_unix_signal_add(kEndSignals[i], on_end_signal, this));
  }
  g_application_hold(app);
  g_application_run(app, static_cast<int>(argv.size() - 1), argv.data());
  hold_end_signals();
  save_window_states();
  if (on_run_event_) on_run_event_(*this, RunEvent{RunEvent::Kind::Exit, exit_code_});
  exiting_ = true;
  while (!windows_.empty()) {
    GtkWidget* widget = GTK_WIDGET(windows_.back()->gtk_window());
    windows_.back().reset();
    windows_.pop_back();
    gtk_widget_destroy(widget);
  }
  return exit_code_;
}

// Runs in the first copy, both for its own start and for each later copy that hands over. Its own
// start opens the windows; a later copy's arguments and working folder go to the single-instance
// callback. The 0 returned becomes the exit status of the copy that called.
gint ShellCore::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
  auto* core = static_cast<ShellCore*>(self);
  if (!g_application_command_line_get_is_remote(line)) {
    if (!core->started_) core->start_windows();
    return 0;
  }
  if (core->plugins_.single_instance && *core->plugins_.single_instance) {
    std::vector<std::string> args;
    gint argc = 0;
    // The array belongs to the caller, so it is copied into strings and freed before the callback
    // runs.
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    for (gint i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    (*core->plugins_.single_instance)(*core, args, cwd ? cwd : "");
  }
  return 0;
}

gboolean ShellCore::on_end_signal(gpointer self) {
  auto* core = static_cast<ShellCore*>(self);
  note_end_signal();
  if (core->on_run_event_) core->on_run_event_(*core, RunEvent{RunEvent::Kind::ExitRequested, 0});
  // Whatever the handler did, the program ends; an exit it asked for keeps its code (queued jobs run
  // in order, so its request is seen here).
  core->run_on_main([core] {
    if (!core->quit_requested_) core->exit(0);
  });
  return G_SOURCE_CONTINUE;
}

// The windows exist before the setup hook runs, so the hook can look them up by label. Ready is
// sent only after the hook has succeeded.
void ShellCore::start_windows() {
  started_ = true;
  for (const config::WindowDefinition& definition : config_.windows) {
    if (!definition.create) continue;
    windows_.push_back(std::make_unique<GtkWindowHandle>(*this, definition));
  }
  if (setup_hook) {
    Status status = setup_hook(*this);
    // A failed hook ends the process with status 101 on the spot. The rest of run() is skipped, so
    // no window state is saved and no Exit event is sent.
    if (!status.ok()) {
      std::fprintf(stderr, "error while running %s: %s\n", config_.product_name.c_str(), status.error().c_str());
      std::fflush(stdout);
      std::exit(101);
    }
  }
  if (on_run_event_) on_run_event_(*this, RunEvent{RunEvent::Kind::Ready, 0});
}

// Empty when the plugin is off or nothing is stored under the label.
std::optional<SavedWindowState> ShellCore::saved_state(std::string_view label) const {
  if (!plugins_.window_state) return std::nullopt;
  auto found = window_states_.find(label);
  if (found == window_states_.end()) return std::nullopt;
  return filter_state(found->second, plugins_.window_state_settings.flags);
}

void ShellCore::save_window_states() {
  if (!plugins_.window_state || !folders_.app_config) return;
  // Updates only the windows still open. Entries of windows closed earlier, or read from the file
  // and not opened this time, stay in the map and are written back.
  for (auto& window : windows_) {
    window_states_[window->label()] =
        filter_state(window->current_state(), plugins_.window_state_settings.flags);
  }
  std::string error;
  if (!write_window_states(*folders_.app_config / plugins_.window_state_settings.file_name, window_states_,
                           &error)) {
    std::fprintf(stderr, "the window state cannot be saved: %s\n", error.c_str());
  }
}

// The handler runs first because it may prevent the close; the state is stored only when the close
// goes ahead.
void ShellCore::window_close_requested(GtkWindowHandle& window, WindowEvent& event) {
  if (window_event_handler) window_event_handler(*this, window, event);
  if (!event.close_prevented()) {
    // Keep its last state: the window is about to go.
    window_states_[window.label()] = filter_state(window.current_state(), plugins_.window_state_settings.flags);
  }
}

// Stores the last state and tells the handler while the window is still in the list, then removes
// it and checks whether the program should end.
void ShellCore::window_destroyed(GtkWindowHandle& window) {
  if (exiting_) return;
  if (plugins_.window_state) {
    window_states_[window.label()] = filter_state(window.current_state(), plugins_.window_state_settings.flags);
  }
  WindowEvent event(WindowEvent::Kind::Destroyed);
  if (window_event_handler) window_event_handler(*this, window, event);
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() == &window) {
      // Destroyed from a GTK signal of this very window: let the handle go once the signal returns.
      GtkWindowHandle* handle = it->release();
      // The erase makes the iterator invalid, so the loop must be left right after the deletion is
      // queued.
      windows_.erase(it);
      g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer h) -> gboolean {
        delete static_cast<GtkWindowHandle*>(h);
        return G_SOURCE_REMOVE;
      }, handle, nullptr);
      break;
    }
  }
  // Closing the last window ends the program with the code already set, which is 0 unless an
  // earlier exit() changed it.
  if (windows_.empty()) exit(exit_code_);
  // An exit asked for earlier may have been waiting for just this window, which no longer counts
  // now that it is off the list.
  quit_when_pages_closed();
}

// The name and the payload text are copied into the job, since it may run after the caller's views
// are gone. Success means the event was accepted, not that a page has received it.
Status ShellCore::emit(std::string_view event, const Json& payload) {
  if (!valid_event_name(event)) return Status::failure(fmt::format("invalid event name `{}`", event));
  on_main_in_order([this, name = std::string(event), text = page_json(payload)] {
    for (auto& window : windows_) window->deliver(name, text);
  });
  return Status::success();
}

Status ShellCore::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (!valid_event_name(event)) return Status::failure(fmt::format("invalid event name `{}`", event));
  // Checks the configuration, not the open windows. An event for a configured window that is
  // closed or was not created succeeds and reaches nobody.
  if (!config_.window(label)) return Status::failure(fmt::format("there is no window labelled `{}`", label));
  on_main_in_order([this, target = std::string(label), name = std::string(event), text = page_json(payload)] {
    for (auto& window : windows_) {
      if (window->label() == target) window->deliver(name, text);
    }
  });
  return Status::success();
}

// The pointer is borrowed and ends with its window, so look it up again rather than keep it. Null
// when no open window has the label.
Window* ShellCore::window(std::string_view label) {
  for (auto& window : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

// On the main thread an event goes out at once, so a page receives it before the answer of the
// command that sent it (answers are handed to WebKit at once too). From other threads it is queued.
void ShellCore::on_main_in_order(std::function<void()> job) {
  if (on_main_thread()) {
    job();
    return;
  }
  run_on_main(std::move(job));
}

// Always queues, even on the main thread, so the job never runs inside this call. GLib lets any
// thread add a source, and the default priority keeps the job from waiting behind GTK's redraws as
// an ordinary idle would.
void ShellCore::run_on_main(std::function<void()> job) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)), delete_job);
}

// Returns before anything ends and may be called from any thread, since the fields are changed
// only in the queued job. A second call made while the loop still runs replaces the code.
void ShellCore::exit(int code) {
  run_on_main([this, code] {
    exit_code_ = code;
    quit_requested_ = true;
    quit_when_pages_closed();
  });
}

// A window closing its page is still serving what its beforeunload handlers send; the loop waits for
// it (each such wait is bounded by the window's own time-out).
void ShellCore::quit_when_pages_closed() {
  // Called both when exit is asked for and when a window has gone, as either can be the last
  // condition to be met.
  if (!quit_requested_) return;
  for (auto& window : windows_) {
    if (window->page_closing()) return;
  }
  g_application_quit(G_APPLICATION(app_.get()));
}

}  // namespace gtk
}  // namespace lumen::shell
