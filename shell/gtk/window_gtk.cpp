// One configured window: its GtkWindow, its web view and what the window-state plugin tracks.
#include <cmath>
#include <cstdio>

#include "shell/gtk/bench_probe.h"
#include "shell/gtk/page_scripts.h"
#include "shell/gtk/shell_impl.h"
#include "shell/gtk/undo_keys.h"
#include "shell/gtk/x11_time.h"

namespace lumen::shell::gtk {
namespace {

// How long a closing window waits for its page to run its beforeunload handlers.
constexpr guint kPageCloseWaitMs = 2000;
// How often a window-manager move or resize started from the page is checked for its end.
constexpr guint kDragWatchMs = 50;

struct GdkEventRelease {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using GdkEventPtr = UniqueHandle<GdkEvent, GdkEventRelease>;

void add_page_scripts(WebKitUserContentManager* content) {
  for (std::string_view source : kPageScripts) {
    const std::string text(source);
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
}

bool is_local_uri(const char* uri) {
  if (!uri) return false;
  const std::string_view text(uri);
  return text == kOrigin || (text.starts_with(kOrigin) && text.size() > kOrigin.size() && text[kOrigin.size()] == '/');
}

// Benchmarks only (LUMEN_BENCH_PROBE): the probe's lines go to standard output.
void run_bench_probe(WebKitWebView* view, bool trips) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "mode", g_variant_new_string(trips ? "trip" : "paint"));
  g_variant_builder_add(&args, "{sv}", "channel", g_variant_new_string("shell"));
  webkit_web_view_call_async_javascript_function(
      view, kBenchProbeScript, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GErrorPtr error;
        GObjectPtr<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error.out()));
        if (!value) {
          std::fprintf(stderr, "the benchmark probe failed: %s\n", error ? error.get()->message : "no answer");
          return;
        }
        GCharPtr text(jsc_value_to_string(value.get()));
        std::printf("%s\n", text.get());
        std::fflush(stdout);
      },
      nullptr);
}

}  // namespace

GtkWindowHandle::GtkWindowHandle(ShellCore& core, const config::WindowDefinition& definition)
    : core_(core), definition_(definition) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_application_add_window(GTK_APPLICATION(core_.app_.get()), window);
  gtk_window_set_title(window, definition_.title.c_str());
  gtk_window_set_default_size(window, definition_.width, definition_.height);
  if (definition_.min_width || definition_.min_height || definition_.max_width || definition_.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (definition_.min_width || definition_.min_height) {
      geometry.min_width = definition_.min_width.value_or(0);
      geometry.min_height = definition_.min_height.value_or(0);
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (definition_.max_width || definition_.max_height) {
      geometry.max_width = definition_.max_width.value_or(G_MAXSHORT);
      geometry.max_height = definition_.max_height.value_or(G_MAXSHORT);
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  gtk_window_set_resizable(window, definition_.resizable);
  gtk_window_set_decorated(window, definition_.decorations);
  gtk_window_set_deletable(window, definition_.closable);
  gtk_window_set_accept_focus(window, definition_.focusable);
  gtk_window_set_focus_on_map(window, definition_.focus);
  request_window_manager_states();
  if (definition_.x && definition_.y) gtk_window_move(window, *definition_.x, *definition_.y);
  if (definition_.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (definition_.transparent) {
    // The visual must be chosen before the window is realised; without a compositor the
    // transparent pixels show black, which is the system's limit, not ours.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  if (const auto& icon = core_.config().window_icon) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                 icon->height, icon->width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }

  content_.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kChannelName, nullptr);
  g_signal_connect(content_.get(), (std::string("script-message-with-reply-received::") + kChannelName).c_str(),
                   G_CALLBACK(on_message), this);
  add_page_scripts(content_.get());

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, definition_.javascript);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Our pages are text and a few boxes. Without accelerated compositing the first paint comes about
  // a third sooner and the program holds about a fifth less memory. A transparent window keeps it:
  // without it WebKit paints each update of translucent content over what it painted before, so a
  // scrolling or changing overlay darkens to opaque and leaves ghosts of old text
  // (bench/overlay measures both).
  webkit_settings_set_hardware_acceleration_policy(settings, definition_.transparent
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core_.context(), "user-content-manager",
                                       content_.get(), "settings", settings, "is-controlled-by-automation",
                                       core_.options().automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (definition_.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "leave-notify-event", G_CALLBACK(on_view_leave), this);
  connect_undo_keys(view_);

  geometry_.width = definition_.width;
  geometry_.height = definition_.height;
  geometry_.decorated = definition_.decorations;
  if (auto saved = core_.saved_state(definition_.label)) restore(*saved);

  const std::string uri = std::string(kOrigin) + "/" + definition_.page;
  webkit_web_view_load_uri(view_, uri.c_str());
  if (definition_.visible) gtk_widget_show(window_);
}

GtkWindowHandle::~GtkWindowHandle() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  }
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
}

// GTK keeps what was asked of the window manager only as far as the window manager confirms it: it
// reads the window's state back, and at each hiding takes what it read then as the request for the
// next showing. openbox puts a stuck window on every desktop without naming it stuck in
// _NET_WM_STATE, so GTK soon counts it unstuck and shows it again on one desktop only; and a window
// manager drops a withdrawn window's desktop and states altogether. Each showing therefore asks
// again for everything the window's definition wants, just before a hidden window is shown.
void GtkWindowHandle::request_window_manager_states() {
  if (gtk_widget_get_visible(window_)) return;
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_keep_above(window, definition_.always_on_top);
  gtk_window_set_keep_below(window, definition_.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, definition_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, definition_.skip_taskbar);
  if (definition_.visible_on_all_workspaces) gtk_window_stick(window);
}

void GtkWindowHandle::restore(const SavedWindowState& state) {
  GtkWindow* window = GTK_WINDOW(window_);
  if (state.width && state.height) {
    gtk_window_set_default_size(window, *state.width, *state.height);
    geometry_.width = state.width;
    geometry_.height = state.height;
  }
  if (state.x && state.y) {
    gtk_window_move(window, *state.x, *state.y);
    geometry_.x = state.x;
    geometry_.y = state.y;
  }
  if (state.decorated) {
    gtk_window_set_decorated(window, *state.decorated);
    geometry_.decorated = state.decorated;
  }
  if (state.maximized && *state.maximized && definition_.maximizable) gtk_window_maximize(window);
  if (state.fullscreen && *state.fullscreen) gtk_window_fullscreen(window);
}

SavedWindowState GtkWindowHandle::current_state() const {
  if (state_at_close_) return *state_at_close_;
  SavedWindowState state = geometry_;
  state.maximized = maximized_;
  state.fullscreen = fullscreen_;
  if (window_) state.decorated = gtk_window_get_decorated(GTK_WINDOW(window_)) != FALSE;
  return state;
}

void GtkWindowHandle::remember_geometry() {
  if (!window_ || maximized_ || fullscreen_ || !gtk_widget_get_visible(window_)) return;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  geometry_.width = width;
  geometry_.height = height;
  geometry_.x = x;
  geometry_.y = y;
}

bool GtkWindowHandle::page_is_local() const { return view_ && is_local_uri(webkit_web_view_get_uri(view_)); }

bool GtkWindowHandle::is_visible() const { return window_ && gtk_widget_get_visible(window_); }

Status GtkWindowHandle::show() {
  if (!window_) return Status::failure("the window is closed");
  request_window_manager_states();
  gtk_widget_show(window_);
  return Status::success();
}

Status GtkWindowHandle::hide() {
  if (!window_) return Status::failure("the window is closed");
  remember_geometry();
  gtk_widget_hide(window_);
  return Status::success();
}

Status GtkWindowHandle::set_focus() {
  if (!window_) return Status::failure("the window is closed");
  // Presenting a hidden window shows it.
  request_window_manager_states();
  // X11 window managers refuse focus to a request without a real timestamp.
  gtk_window_present_with_time(GTK_WINDOW(window_), server_time(gtk_widget_get_window(window_)));
  return Status::success();
}

Status GtkWindowHandle::unminimize() {
  if (!window_) return Status::failure("the window is closed");
  gtk_window_deiconify(GTK_WINDOW(window_));
  return Status::success();
}

Status GtkWindowHandle::set_position(double logical_x, double logical_y) {
  if (!window_) return Status::failure("the window is closed");
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(logical_x)), static_cast<int>(std::lround(logical_y)));
  geometry_.x = static_cast<int>(std::lround(logical_x));
  geometry_.y = static_cast<int>(std::lround(logical_y));
  return Status::success();
}

std::optional<PhysicalSize> GtkWindowHandle::outer_size() const {
  if (!window_) return std::nullopt;
  const int scale = gtk_widget_get_scale_factor(window_);
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_); gdk_window && gtk_widget_get_mapped(window_)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return PhysicalSize{frame.width * scale, frame.height * scale};
  }
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return PhysicalSize{width * scale, height * scale};
}

std::optional<Monitor> GtkWindowHandle::primary_monitor() const {
  GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // X servers without a RandR primary (Xvfb among them) report none: the first monitor stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area{}, work{};
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  Monitor out;
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  out.x = area.x * scale;
  out.y = area.y * scale;
  out.width = area.width * scale;
  out.height = area.height * scale;
  out.work_x = work.x * scale;
  out.work_y = work.y * scale;
  out.work_width = work.width * scale;
  out.work_height = work.height * scale;
  out.scale_factor = scale;
  return out;
}

void GtkWindowHandle::deliver(std::string_view event, const std::string& payload_json) {
  if (!view_) return;
  Json ids = Json::array();
  for (const auto& [id, name] : listeners_) {
    if (name == event) ids.push_back(id);
  }
  if (ids.empty()) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  const std::string event_name(event);
  const std::string ids_json = ids.dump();
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event_name.c_str()));
  g_variant_builder_add(&args, "{sv}", "ids", g_variant_new_string(ids_json.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(
      view_, "window.__LUMEN_SHELL_EVENTS__ && window.__LUMEN_SHELL_EVENTS__.dispatch(event, JSON.parse(ids), payload);",
      -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

GdkDevice* GtkWindowHandle::pointer() const {
  if (!window_) return nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// While the window manager moves or resizes the window it holds the pointer, and the web view hears
// only the leave of that grab, at the point that was pressed: its page still counts the pointer
// there, so what shows under the pointer stays shown while the user drags. A drag that ends with the
// pointer over the window brings an enter from the X server; one that ends outside (a resize down to
// the least size leaves the pointer behind) brings the window nothing at all, and no event marks the
// end of the window manager's drag. So the pointer's button is watched until it is let go, and the
// page is told that the pointer has gone when it is no longer over the window.
//
// The page asks for a drag when its press arrives, after the X server has had it. A quick tap has
// been let go by then, and a window manager told to move the window with the button up (openbox,
// for one) follows the pointer until the next click, waiting for a release that has already
// happened. So a drag begins only while the button is down, as the X server reports it now.
void GtkWindowHandle::start_dragging() {
  if (!primary_button_down()) return;
  GdkDevice* device = pointer();
  int x = 0, y = 0;
  gdk_device_get_position(device, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  drag_watch_.reset(g_timeout_add(kDragWatchMs, on_drag_watch, this));
}

void GtkWindowHandle::start_resize_dragging(GdkWindowEdge edge) {
  if (!definition_.resizable || !primary_button_down()) return;
  GdkDevice* device = pointer();
  int x = 0, y = 0;
  gdk_device_get_position(device, nullptr, &x, &y);
  gtk_window_begin_resize_drag(GTK_WINDOW(window_), edge, 1, x, y, GDK_CURRENT_TIME);
  drag_watch_.reset(g_timeout_add(kDragWatchMs, on_drag_watch, this));
}

// The button the drags are begun with.
bool GtkWindowHandle::primary_button_down() const {
  GdkDevice* device = pointer();
  GdkWindow* window = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!device || !window) return false;
  GdkModifierType state{};
  gdk_device_get_state(device, window, nullptr, &state);
  return (state & GDK_BUTTON1_MASK) != 0;
}

gboolean GtkWindowHandle::on_drag_watch(gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  if (handle->primary_button_down()) return G_SOURCE_CONTINUE;
  if (handle->window_ && !handle->pointer_over_window()) handle->tell_page_pointer_left();
  handle->drag_watch_.ran();
  return G_SOURCE_REMOVE;
}

bool GtkWindowHandle::pointer_over_window() const {
  GdkDevice* device = pointer();
  GdkWindow* window = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!device || !window) return false;
  GdkWindow* under = gdk_device_get_window_at_position(device, nullptr, nullptr);
  return under && gdk_window_get_toplevel(under) == window;
}

// WebKit hands its page a leave as a pointer move to the leave's own coordinates (it moves only those
// within a pixel of the edge out of the view), and the page keeps :hover on whatever lies there:
// (-1, -1) lies outside every element.
void GtkWindowHandle::tell_page_pointer_left() {
  GdkDevice* device = pointer();
  GtkWidget* view = GTK_WIDGET(view_);
  GdkWindow* view_window = view ? gtk_widget_get_window(view) : nullptr;
  if (!device || !view_window) return;
  GdkEventPtr event(gdk_event_new(GDK_LEAVE_NOTIFY));
  GdkEventCrossing& leave = event.get()->crossing;
  leave.window = GDK_WINDOW(g_object_ref(view_window));
  leave.send_event = TRUE;
  leave.time = GDK_CURRENT_TIME;
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(view_window, &origin_x, &origin_y);
  leave.x = leave.y = -1;
  leave.x_root = origin_x - 1;
  leave.y_root = origin_y - 1;
  leave.mode = GDK_CROSSING_NORMAL;
  leave.detail = GDK_NOTIFY_ANCESTOR;
  gdk_event_set_device(event.get(), device);
  gtk_widget_event(view, event.get());
}

void GtkWindowHandle::toggle_maximize() {
  if (!window_ || !definition_.maximizable || !definition_.resizable) return;
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

gboolean GtkWindowHandle::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  handle->remember_geometry();
  WindowEvent event(WindowEvent::Kind::CloseRequested);
  handle->core_.window_close_requested(*handle, event);
  if (event.close_prevented()) return TRUE;
  handle->close_page_first();
  return TRUE;
}

// A close the program asks for (a signal, Restart) takes the same road as the user's.
Status GtkWindowHandle::close() {
  if (!window_) return Status::failure("the window is closed");
  on_delete(window_, nullptr, this);
  return Status::success();
}

// A close that goes ahead lets the page run its beforeunload handlers first (an editor sends its
// pending save there, and the command is served before the page's answer arrives); the view's close
// signal then destroys the window. A page that does not let go in time is closed anyway.
void GtkWindowHandle::close_page_first() {
  if (!window_) return;
  if (!view_) {
    gtk_widget_destroy(window_);
    return;
  }
  if (page_closing()) return;
  // Hidden, the window is withdrawn, and the window manager drops its states: GTK then reports it
  // unmaximised (and not full screen) while the page may still be sending what waits. What is saved
  // is the window as it was when its close was asked for.
  state_at_close_ = current_state();
  gtk_widget_hide(window_);
  page_close_wait_.reset(g_timeout_add(kPageCloseWaitMs, on_page_close_overdue, this));
  webkit_web_view_try_close(view_);
}

gboolean GtkWindowHandle::on_page_close_overdue(gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  handle->page_close_wait_.ran();
  if (handle->window_) gtk_widget_destroy(handle->window_);
  return G_SOURCE_REMOVE;
}

void GtkWindowHandle::on_destroy(GtkWidget*, gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  handle->page_close_wait_.reset();
  handle->drag_watch_.reset();
  handle->window_ = nullptr;
  handle->view_ = nullptr;
  handle->core_.window_destroyed(*handle);
}

gboolean GtkWindowHandle::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  static_cast<GtkWindowHandle*>(self)->remember_geometry();
  return FALSE;
}

gboolean GtkWindowHandle::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  handle->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  handle->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // A window manager may maximise on its own (a double click on a frame we do not draw): undo it.
  if (handle->maximized_ && !handle->definition_.maximizable) gtk_window_unmaximize(handle->gtk_window());
  if ((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) && !handle->definition_.minimizable) {
    gtk_window_deiconify(handle->gtk_window());
  }
  return FALSE;
}

void GtkWindowHandle::on_realize(GtkWidget* widget, gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  const auto& definition = handle->definition_;
  if (definition.maximizable && definition.minimizable) return;
  // Tell the window manager which frame functions exist (Motif hints on X11).
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (definition.resizable) functions |= GDK_FUNC_RESIZE;
  if (definition.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (definition.minimizable) functions |= GDK_FUNC_MINIMIZE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

gboolean GtkWindowHandle::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      // The pages never leave the program's own origin, in any frame.
      if (is_local_uri(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* GtkWindowHandle::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void GtkWindowHandle::on_view_close(WebKitWebView*, gpointer self) {
  // The automation driver closes browsing contexts this way; the window goes with its view.
  auto* handle = static_cast<GtkWindowHandle*>(self);
  if (handle->window_) gtk_widget_destroy(handle->window_);
}

void GtkWindowHandle::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  // A new document starts without subscriptions.
  if (event == WEBKIT_LOAD_COMMITTED) handle->listeners_.clear();
  if (event == WEBKIT_LOAD_FINISHED && handle->label() == "main" && handle->core_.take_bench_probe()) {
    run_bench_probe(view, handle->core_.bench_probe_trips());
  }
}

void GtkWindowHandle::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                                gpointer self) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A crashed page would leave a blank window: load it again.
  std::fprintf(stderr, "the page of window `%s` ended unexpectedly; loading it again\n",
               static_cast<GtkWindowHandle*>(self)->label().c_str());
  webkit_web_view_reload(view);
}

// WebKit passes every leave on as a move to the leave's own point, which lies inside the view
// whenever the pointer did not cross the view's edge, and the page goes on counting the pointer
// there. Such a leave is moved out of the view, before WebKit's own handler (which runs after this
// one) passes it on, whenever the page can no longer hear the pointer:
// - The window is hidden under the pointer. WebKit looks at the point again after each scroll, so
//   the window shown later with the pointer elsewhere would show its hover state again; and a hidden
//   page takes a move sent after this leave only in a later rendering update, too late.
// - Another of our windows takes GTK's grab (the modal file chooser, say). GTK sends the view this
//   leave at the pointer's place, before that window even comes up, and hands every later crossing
//   and move to the grab's window, so the page would hear nothing more until the grab ends, wherever
//   the pointer went meanwhile.
// - Another window lies under the pointer now: it came up over the view, or the pointer has gone.
// A leave with the pointer still over the window (the window manager taking the pointer for a move
// or resize begun from the page) keeps its point: what is under the pointer stays shown meanwhile.
gboolean GtkWindowHandle::on_view_leave(GtkWidget* view, GdkEventCrossing* event, gpointer self) {
  const auto* handle = static_cast<GtkWindowHandle*>(self);
  const bool page_keeps_pointer = gtk_widget_get_mapped(view) && event->mode != GDK_CROSSING_GTK_GRAB &&
                                  handle->pointer_over_window();
  if (page_keeps_pointer) return FALSE;
  event->x_root -= event->x + 1;
  event->y_root -= event->y + 1;
  event->x = event->y = -1;
  return FALSE;
}

gboolean GtkWindowHandle::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                     gpointer self) {
  auto* handle = static_cast<GtkWindowHandle*>(self);
  handle->core_.handle_call(*handle, message, reply);
  return TRUE;
}

}  // namespace lumen::shell::gtk
