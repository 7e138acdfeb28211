// The inside of the GTK shell (internal to shell/gtk). Everything here runs on the main thread
// unless a member says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "config/app_configuration.h"
#include "shell/assets/asset_table.h"
#include "shell/folders.h"
#include "shell/gtk/gobject.h"
#include "shell/gtk/instance_lock.h"
#include "shell/gtk/log_file.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/window_state_file.h"

namespace lumen::shell::gtk {

inline constexpr const char* kScheme = "lumen";
inline constexpr std::string_view kOrigin = "lumen://localhost";
inline constexpr const char* kChannelName = "lumenscrivet";

class ShellCore;

// One configured window: a GtkWindow holding one WebKitWebView.
class GtkWindowHandle final : public Window {
 public:
  GtkWindowHandle(ShellCore& core, const config::WindowDefinition& definition);
  ~GtkWindowHandle() override;

  const std::string& label() const override { return definition_.label; }
  bool is_visible() const override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status unminimize() override;
  Status close() override;
  Status set_position(double logical_x, double logical_y) override;
  std::optional<PhysicalSize> outer_size() const override;
  std::optional<Monitor> primary_monitor() const override;

  const config::WindowDefinition& definition() const { return definition_; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }
  bool page_is_local() const;

  void restore(const SavedWindowState& state);
  // The state to save: size and place from the last time the window was neither maximised nor full
  // screen. Once a close goes ahead, the state the window had then.
  SavedWindowState current_state() const;

  // Event subscriptions of the page now loaded: handler id -> event name.
  std::map<std::int64_t, std::string>& listeners() { return listeners_; }
  void deliver(std::string_view event, const std::string& payload_json);

  // True from a close that goes ahead until the window is gone (see close_page_first).
  bool page_closing() const { return page_close_wait_.active(); }

  void start_dragging();
  void start_resize_dragging(GdkWindowEdge edge);
  void toggle_maximize();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static gboolean on_view_leave(GtkWidget*, GdkEventCrossing*, gpointer self);
  static gboolean on_drag_watch(gpointer self);

  void remember_geometry();
  void request_window_manager_states();
  void close_page_first();
  static gboolean on_page_close_overdue(gpointer self);
  // The seat's pointer, or null once the window is gone.
  GdkDevice* pointer() const;
  // Tells the page that the pointer has left the web view (see window_gtk.cpp).
  void tell_page_pointer_left();
  // What the X server reports now, with a round trip.
  bool primary_button_down() const;
  bool pointer_over_window() const;

  ShellCore& core_;
  config::WindowDefinition definition_;
  GtkWidget* window_ = nullptr;  // owned by GTK; cleared on destroy
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_;
  std::map<std::int64_t, std::string> listeners_;
  SavedWindowState geometry_;
  bool maximized_ = false, fullscreen_ = false;
  std::optional<SavedWindowState> state_at_close_;  // set once a close goes ahead (close_page_first)
  SourceId page_close_wait_;
  SourceId drag_watch_;  // while the window manager moves or resizes the window for the page
};

struct Plugins {
  std::optional<SingleInstanceCallback> single_instance;
  bool log = false;
  bool dialog = false;
  bool window_state = false;
  WindowStateSettings window_state_settings;
};

class ShellCore final : public AppHandle {
 public:
  ShellCore(config::AppConfiguration config, LaunchOptions options);
  ~ShellCore() override;

  // AppHandle
  Status emit(std::string_view event, const Json& payload) override;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  Window* window(std::string_view label) override;
  void run_on_main(std::function<void()> job) override;
  void exit(int code) override;
  std::optional<std::filesystem::path> app_data_dir() const override { return folders_.app_data; }
  std::optional<std::filesystem::path> app_config_dir() const override { return folders_.app_config; }
  std::optional<std::filesystem::path> app_log_dir() const override { return folders_.app_log; }
  std::optional<std::filesystem::path> resource_dir() const override { return folders_.resource; }

  // Building and running (shell_app.cpp).
  std::optional<std::string> build(std::vector<std::function<std::optional<std::string>(ShellCore&)>>& plugin_starts);
  int run(RunEventHandler on_run_event);

  // Used by the windows and the channel.
  const config::AppConfiguration& config() const { return config_; }
  const LaunchOptions& options() const { return options_; }
  WebKitWebContext* context() const { return context_.get(); }
  Plugins& plugins() { return plugins_; }
  const Folders& folders() const { return folders_; }
  void window_close_requested(GtkWindowHandle& window, WindowEvent& event);
  void window_destroyed(GtkWindowHandle& window);
  // Ends the event loop once exit has been asked for and no window is still closing its page.
  void quit_when_pages_closed();
  void handle_call(GtkWindowHandle& window, JSCValue* message, WebKitScriptMessageReply* reply);  // channel.cpp
  // The calling thread runs the main loop: answers made on it go to WebKit at once (channel.cpp).
  static void mark_main_thread();
  static bool on_main_thread();
  // On the main thread `job` runs at once; from other threads it is queued like run_on_main.
  void on_main_in_order(std::function<void()> job);
  void serve(WebKitURISchemeRequest* request);  // serving.cpp
  std::optional<SavedWindowState> saved_state(std::string_view label) const;
  // Benchmarks only: true once, when LUMEN_BENCH_PROBE asked for the probe (bench_probe.h).
  bool take_bench_probe() { return std::exchange(bench_probe_, false); }
  bool bench_probe_trips() const { return bench_probe_trips_; }

  SetupHook setup_hook;
  WindowEventHandler window_event_handler;
  InvokeHandler invoke_handler;

 private:
  void start_windows();
  void save_window_states();
  // The primary instance on its bus takes the library's lock (single_instance.cpp). False when another
  // copy holds it: this one then opens nothing and run() tells the user (tell_another_copy_runs).
  bool take_library_lock();
  int tell_another_copy_runs();
  static gint on_command_line(GApplication*, GApplicationCommandLine*, gpointer self);
  static gboolean on_end_signal(gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);

  config::AppConfiguration config_;
  LaunchOptions options_;
  Plugins plugins_;
  Folders folders_;
  assets::AssetTable assets_;
  std::string served_policy_;
  GObjectPtr<GtkApplication> app_;
  std::optional<InstanceLock> library_lock_;  // held for the whole run
  bool another_copy_runs_ = false;
  GObjectPtr<WebKitWebContext> context_;
  std::vector<std::unique_ptr<GtkWindowHandle>> windows_;
  WindowStates window_states_;  // loaded at build, updated from the windows at exit
  RunEventHandler on_run_event_;
  bool started_ = false;
  bool bench_probe_ = false, bench_probe_trips_ = false;
  bool exiting_ = false;
  bool quit_requested_ = false;
  int exit_code_ = 0;

  std::map<std::type_index, std::shared_ptr<void>> states_;

  friend class GtkWindowHandle;
};

}  // namespace lumen::shell::gtk
