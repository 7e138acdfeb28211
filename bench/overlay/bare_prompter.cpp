// The floor the overlay's following is measured against: a bare GTK + WebKitGTK program with one
// transparent, undecorated 640 by 220 window like the overlay, showing a rounded dark panel of prompter
// text that a requestAnimationFrame loop scrolls at a fixed speed, without any native call per frame.
// After the run the page reports, as one JSON line on standard output, the times of the frames that
// moved the text; then the program ends. With --ticks the page also makes one round trip per frame, as
// the overlay's pacer_tick does (never two at once), to a handler with reply that answers a number: the
// cost of the round trip in WebKit alone, without the program's channel.
// Usage: bench_overlay_bare <px per second> <seconds> <words> [--compositing] [--clear] [--ticks]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kPage[] = R"page(<!doctype html><html lang=en><head><meta charset=utf-8><title>Bare prompter</title>
<style>
html, body { height: 100%; margin: 0; background: transparent; }
#panel { height: 100%; overflow: hidden; border-radius: 16px; background: rgba(0,0,0,.8); container-type: size; }
#scroller { height: 100%; overflow-y: auto; scrollbar-width: none;
  mask-image: linear-gradient(to bottom, black calc(56.25px + 56.25px), transparent 100%);
  -webkit-mask-image: linear-gradient(to bottom, black calc(56.25px + 56.25px), transparent 100%); }
#scroller::-webkit-scrollbar { display: none; }
#text { color: #fff; white-space: pre-wrap; overflow-wrap: break-word; -webkit-text-stroke: .12em black;
  paint-order: stroke fill; font: 700 25px/1.5 sans-serif; text-align: center; padding: 0 45px; }
</style></head><body><div id=panel><div id=scroller><div style="padding-top: 56.25px; padding-bottom: calc(100cqh - 56.25px)">
<div id=text></div></div></div></div>
<script>
const [speed, seconds, words, ticks] = location.search.slice(1).split(",").map(Number);
const text = document.getElementById("text");
text.textContent = Array.from({ length: words }, (_, i) => "word" + i).join(" ");
const scroller = document.getElementById("scroller");
const moved = [];
let position = 0, last = null, start = null, ticking = false;
function frame(now) {
  if (ticks && !ticking) {
    ticking = true;
    window.webkit.messageHandlers.tick.postMessage(JSON.stringify({ nowMs: now })).then((answer) => {
      JSON.parse(answer);
      ticking = false;
    });
  }
  if (start === null) start = now;
  if (last !== null) position += speed * (now - last) / 1000;
  last = now;
  const before = scroller.scrollTop;
  scroller.scrollTop = position;
  if (scroller.scrollTop !== before) moved.push(now);
  if (now - start < seconds * 1000) requestAnimationFrame(frame);
  else window.webkit.messageHandlers.bare.postMessage(JSON.stringify({ moved, scroll: scroller.scrollTop }));
}
requestAnimationFrame(frame);
</script></body></html>)page";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(message);
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  gtk_main_quit();
  return TRUE;
}

gboolean on_tick(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "{\"ok\":0}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// Clears the window to transparent before the web view draws over it (--clear).
gboolean clear_window(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <px per second> <seconds> <words> [--compositing] [--clear] [--ticks]\n", argv[0]);
    return 2;
  }
  bool compositing = false, clear_first = false, ticks = false;
  for (int i = 4; i < argc; ++i) {
    compositing = compositing || std::strcmp(argv[i], "--compositing") == 0;
    clear_first = clear_first || std::strcmp(argv[i], "--clear") == 0;
    ticks = ticks || std::strcmp(argv[i], "--ticks") == 0;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare prompter");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 220);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, visual);
  }
  gtk_widget_set_app_paintable(window, TRUE);
  if (clear_first) g_signal_connect(window, "draw", G_CALLBACK(clear_window), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tick", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::tick", G_CALLBACK(on_tick), nullptr);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(
      settings, compositing ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const std::string uri = std::string("bare://localhost/index.html?") + argv[1] + "," + argv[2] + "," + argv[3] +
                          (ticks ? ",1" : ",0");
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
