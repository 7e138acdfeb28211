// The floor the shell is measured against: a bare GTK + WebKitGTK program with one or two windows
// showing a static page from a custom scheme, nothing else. It prints, once the first window's page
// has painted, "paint <epoch ms>" (Paint Timing's first contentful paint, or the load's end where
// WebKit reports none). Usage: bench_shell_bare [windows] [--no-compositing]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kPage[] =
    "<!doctype html><html lang=en><head><meta charset=utf-8><title>Bare</title></head>"
    "<body><h1>Bare WebKitGTK</h1><p>A static page, the floor of the measurement.</p></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

void reported(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value) {
    std::printf("paint %.1f\n", jsc_value_to_double(value));
    std::fflush(stdout);
    g_object_unref(value);
  }
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer first) {
  if (event != WEBKIT_LOAD_FINISHED || !GPOINTER_TO_INT(first)) return;
  const char* script =
      "return new Promise((done) => requestAnimationFrame(() => setTimeout(() => {"
      "  const p = performance.getEntriesByType('paint');"
      "  done(performance.timeOrigin + (p.length ? p[0].startTime : performance.now()));"
      "}, 0)))";
  webkit_web_view_call_async_javascript_function(view, script, -1, nullptr, nullptr, nullptr, nullptr, reported,
                                                 nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int windows = argc > 1 ? std::atoi(argv[1]) : 1;
  const bool no_compositing = argc > 2 && std::strcmp(argv[2], "--no-compositing") == 0;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  for (int i = 0; i < windows; ++i) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    if (no_compositing) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), GINT_TO_POINTER(i == 0));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, "bare://localhost/index.html");
    gtk_widget_show_all(window);
  }
  gtk_main();
  return 0;
}
