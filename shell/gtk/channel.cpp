// The command channel on WebKitGTK: calls arrive through the web view's script message handler as
// JSON text and go to the platform-free channel (shell/channel/), which reads, checks and serves them;
// the answer goes back as {"ok": value} or {"error": value}, which the page-side script turns into a
// resolved or rejected promise. Here live only what needs GTK: the reply to WebKit, and the window's
// drag, resize and open dialog.
#include <atomic>
#include <cstdio>

#include "shell/channel/channel.h"
#include "shell/gtk/shell_impl.h"

namespace lumen::shell::gtk {
namespace {

// The answer's text: {"ok": value} or {"error": value}, which the page-side script parses. Written
// straight from the value, without building an envelope that would copy it.
std::string envelope(std::string_view key, const Json& value) {
  std::string text = "{\"";
  text.append(key).append("\":");
  text += page_json(value);
  text += '}';
  return text;
}

GThread* main_thread = nullptr;  // the thread that runs the shell's main loop

void return_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

class ScriptReply final : public Responder {
 public:
  ScriptReply(std::string command, WebKitScriptMessageReply* reply, JSCContext* context)
      : command_(std::move(command)), reply_(webkit_script_message_reply_ref(reply)), context_(context) {
    g_object_ref(context_);
  }
  ~ScriptReply() override {
    // A command that let its call go unanswered must not leave the page waiting for nothing.
    if (!answered_) send("error", Json(fmt::format("command {} ended without an answer", command_)));
    if (ShellCore::on_main_thread()) {
      // Most answers come while the call is being handled: no hop through the main loop.
      return_text(reply_, context_, text_);
      webkit_script_message_reply_unref(reply_);
      g_object_unref(context_);
      return;
    }
    // WebKit wants its reply back on the main thread. An idle source always runs there, where
    // g_main_context_invoke could run it here whenever the main thread sits between iterations.
    auto* answer = new Answer{std::move(text_), reply_, context_};
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &Answer::deliver, answer, &Answer::destroy);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }
  void resolve(const Json& value) override { send("ok", value); }
  void reject(const Json& value) override { send("error", value); }

 private:
  struct Answer {
    std::string text;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    static gboolean deliver(gpointer data) {
      auto* answer = static_cast<Answer*>(data);
      return_text(answer->reply, answer->context, answer->text);
      return G_SOURCE_REMOVE;
    }
    static void destroy(gpointer data) {
      auto* answer = static_cast<Answer*>(data);
      webkit_script_message_reply_unref(answer->reply);
      g_object_unref(answer->context);
      delete answer;
    }
  };

  void send(std::string_view key, const Json& value) {
    if (answered_) return;
    answered_ = true;
    // Serialised here, on the answering thread; the hand-over happens in the destructor, which the
    // Invoke runs right after resolve/reject.
    text_ = envelope(key, value);
  }

  std::string command_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string text_;
  bool answered_ = false;
};

}  // namespace

void ShellCore::mark_main_thread() { main_thread = g_thread_self(); }

bool ShellCore::on_main_thread() { return g_thread_self() == main_thread; }

namespace {

// A pattern that matches the extension in any letter case: "md" -> "*.[mM][dD]".
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

struct PendingDialog {
  Invoke call;
  bool multiple;
};

void on_dialog_response(GtkNativeDialog* native, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
    Json paths = Json::array();
    for (GSList* item = files; item; item = item->next) {
      paths.push_back(static_cast<const char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
    if (pending->multiple) {
      answer = std::move(paths);
    } else if (!paths.empty()) {
      answer = paths.front();
    }
  }
  pending->call.resolve(answer);
  g_object_unref(native);
}

void show_open_dialog(GtkWindow* parent, const channel::OpenDialogOptions& options, Invoke call) {
  const bool titled = options.title && !options.title->empty();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      titled ? options.title->c_str() : (options.directory ? "Open Folder" : "Open File"), parent,
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (const channel::FileFilter& entry : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const std::string& extension : entry.extensions) {
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  if (options.default_path) gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
  // The dialog's response hands the call back and answers it.
  auto pending = std::make_unique<PendingDialog>(PendingDialog{std::move(call), options.multiple});
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), pending.release());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

GdkWindowEdge gdk_edge(channel::ResizeEdge edge) {
  switch (edge) {
    case channel::ResizeEdge::North: return GDK_WINDOW_EDGE_NORTH;
    case channel::ResizeEdge::South: return GDK_WINDOW_EDGE_SOUTH;
    case channel::ResizeEdge::East: return GDK_WINDOW_EDGE_EAST;
    case channel::ResizeEdge::West: return GDK_WINDOW_EDGE_WEST;
    case channel::ResizeEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case channel::ResizeEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case channel::ResizeEdge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case channel::ResizeEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// The calling window as the channel sees it.
class GtkCaller final : public channel::CallerWindow {
 public:
  explicit GtkCaller(GtkWindowHandle& window) : window_(window) {}
  const std::string& label() const override { return window_.label(); }
  bool page_is_local() const override { return window_.page_is_local(); }
  std::map<std::int64_t, std::string>& listeners() override { return window_.listeners(); }
  void start_dragging() override { window_.start_dragging(); }
  void toggle_maximize() override { window_.toggle_maximize(); }
  void start_resize_dragging(channel::ResizeEdge edge) override { window_.start_resize_dragging(gdk_edge(edge)); }
  void open_dialog(const channel::OpenDialogOptions& options, Invoke call) override {
    show_open_dialog(window_.gtk_window(), options, std::move(call));
  }

 private:
  GtkWindowHandle& window_;
};

}  // namespace

void ShellCore::handle_call(GtkWindowHandle& window, JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(message);
  if (!jsc_value_is_string(message)) {
    return_text(reply, context, envelope("error", Json("a command call must be JSON text")));
    return;
  }
  GCharPtr text(jsc_value_to_string(message));
  GtkCaller caller(window);
  const channel::Channel channel(*this, config_.permissions, invoke_handler, {plugins_.log, plugins_.dialog});
  channel.handle(text.get(), caller, [&](std::string_view command) {
    return std::make_unique<ScriptReply>(std::string(command), reply, context);
  });
}

}  // namespace lumen::shell::gtk
