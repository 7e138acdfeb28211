// The floor the shell is measured against: a bare GTK + WebKitGTK program with one or two windows
// showing a static page from a custom scheme, and a script message handler with reply that answers
// at once. Once the first window's page has loaded it runs the same page-side probe as the shell's
// benchmark hook (shell/gtk/bench_probe.h) and prints its lines: "paint <epoch ms> fcp <epoch ms or
// -1>" and, with --trip, "trip <ms per call>..." for batches of no-op round trips.
// Usage: bench_shell_bare [windows] [--no-compositing] [--trip] [--shared-process]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/gtk/bench_probe.h"

namespace {

const char kPage[] =
    "<!doctype html><html lang=en><head><meta charset=utf-8><title>Bare</title></head>"
    "<body><h1>Bare WebKitGTK</h1><p>A static page, the floor of the measurement.</p></body></html>";

bool trip = false;

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "{\"ok\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void reported(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::fprintf(stderr, "the probe failed: %s\n", error ? error->message : "no answer");
    if (error) g_error_free(error);
    return;
  }
  {
    char* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    std::fflush(stdout);
    g_free(text);
    g_object_unref(value);
  }
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer first) {
  if (event != WEBKIT_LOAD_FINISHED || !GPOINTER_TO_INT(first)) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "mode", g_variant_new_string(trip ? "trip" : "paint"));
  g_variant_builder_add(&args, "{sv}", "channel", g_variant_new_string("bare"));
  webkit_web_view_call_async_javascript_function(view, lumen::shell::gtk::kBenchProbeScript, -1, g_variant_builder_end(&args), nullptr,
                                                 nullptr, nullptr, reported, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int windows = 1;
  bool no_compositing = false, shared_process = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-compositing") == 0) {
      no_compositing = true;
    } else if (std::strcmp(argv[i], "--trip") == 0) {
      trip = true;
    } else if (std::strcmp(argv[i], "--shared-process") == 0) {
      shared_process = true;
    } else {
      windows = std::atoi(argv[i]);
    }
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  WebKitWebView* first = nullptr;
  for (int i = 0; i < windows; ++i) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 720);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
    WebKitSettings* settings = webkit_settings_new();
    if (no_compositing) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings", settings,
        shared_process && first ? "related-view" : nullptr, first, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (!first) first = view;
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), GINT_TO_POINTER(i == 0));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, "bare://localhost/index.html");
    gtk_widget_show_all(window);
  }
  gtk_main();
  return 0;
}
