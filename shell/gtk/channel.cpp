// The command channel: calls arrive through the web view's script message handler as JSON text
// {"cmd": name, "args": object}; the answer goes back as {"ok": value} or {"error": value}, which
// the page-side script turns into a resolved or rejected promise. Built-in commands are checked
// against the permission table for the calling window; the program's own go to the invoke handler.
#include <atomic>
#include <cstdio>

#include "shell/gtk/shell_impl.h"

namespace lumen::shell::gtk {
namespace {

// The answer's text: {"ok": value} or {"error": value}, which the page-side script parses. Written
// straight from the value, without building an envelope that would copy it.
std::string envelope(std::string_view key, const Json& value) {
  std::string text = "{\"";
  text.append(key).append("\":");
  text += value.dump(-1, ' ', false, Json::error_handler_t::replace);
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

void answer_now(WebKitScriptMessageReply* reply, JSCValue* message, std::string_view error) {
  return_text(reply, jsc_value_get_context(message), envelope("error", Json(error)));
}

std::optional<GdkWindowEdge> edge_named(std::string_view name) {
  static const std::pair<std::string_view, GdkWindowEdge> edges[] = {
      {"North", GDK_WINDOW_EDGE_NORTH},         {"South", GDK_WINDOW_EDGE_SOUTH},
      {"East", GDK_WINDOW_EDGE_EAST},           {"West", GDK_WINDOW_EDGE_WEST},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST}, {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST}};
  for (const auto& [text, edge] : edges) {
    if (text == name) return edge;
  }
  return std::nullopt;
}

std::optional<log::Level> level_named(std::string_view name) {
  if (name == "error") return log::Level::Error;
  if (name == "warn") return log::Level::Warn;
  if (name == "info") return log::Level::Info;
  if (name == "debug") return log::Level::Debug;
  if (name == "trace") return log::Level::Trace;
  return std::nullopt;
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

// A string member, or the argument error naming it.
const std::string* string_arg(Invoke& call, const char* key) {
  auto it = call.args().find(key);
  if (it == call.args().end()) {
    call.reject(invalid_args(call.command(), key, "missing required key"));
    return nullptr;
  }
  if (!it->is_string()) {
    call.reject(invalid_args(call.command(), key, "expected a string"));
    return nullptr;
  }
  return it->get_ptr<const std::string*>();
}

const std::string* event_arg(Invoke& call) {
  const std::string* event = string_arg(call, "event");
  if (event && !valid_event_name(*event)) {
    call.reject(invalid_args(call.command(), "event",
                             "event names may hold only letters, digits, '-', '/', ':' and '_'"));
    return nullptr;
  }
  return event;
}

}  // namespace

void ShellCore::mark_main_thread() { main_thread = g_thread_self(); }

bool ShellCore::on_main_thread() { return g_thread_self() == main_thread; }

void ShellCore::handle_call(GtkWindowHandle& window, JSCValue* message, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_string(message)) {
    answer_now(reply, message, "a command call must be JSON text");
    return;
  }
  GCharPtr text(jsc_value_to_string(message));
  Json request = Json::parse(text.get(), nullptr, /*allow_exceptions=*/false);
  const auto name = request.is_object() ? request.find("cmd") : request.end();
  if (name == request.end() || !name->is_string()) {
    answer_now(reply, message, "a command call needs a command name");
    return;
  }
  std::string command = std::move(name->get_ref<std::string&>());
  const auto given = request.find("args");
  Json args = given != request.end() ? std::move(*given) : Json::object();
  auto responder = std::make_unique<ScriptReply>(command, reply, jsc_value_get_context(message));
  Invoke call(command, std::move(args), window.label(), *this, std::move(responder));
  if (!call.args().is_object()) {
    call.reject(invalid_args(command, "args", "expected a JSON object"));
    return;
  }
  switch (config_.permissions.check(command, window.label(), window.page_is_local())) {
    case config::CallDecision::Refused:
      call.reject(not_allowed_by_acl(command));
      return;
    case config::CallDecision::Program:
      if (!invoke_handler || !invoke_handler(call)) {
        if (!call.answered()) call.reject(command_not_found(command));
      }
      return;
    case config::CallDecision::Allowed:
      builtin(window, call);
      return;
  }
}

void ShellCore::builtin(GtkWindowHandle& window, Invoke& call) {
  const std::string_view command = call.command();
  if (command == "plugin:event|listen") {
    const std::string* event = event_arg(call);
    if (!event) return;
    auto handler = call.args().find("handler");
    if (handler == call.args().end() || !handler->is_number_integer()) {
      call.reject(invalid_args(command, "handler", "expected an integer"));
      return;
    }
    window.listeners()[handler->get<std::int64_t>()] = *event;
    call.resolve(*handler);
  } else if (command == "plugin:event|unlisten") {
    if (!event_arg(call)) return;
    auto id = call.args().find("eventId");
    if (id == call.args().end() || !id->is_number_integer()) {
      call.reject(invalid_args(command, "eventId", "expected an integer"));
      return;
    }
    window.listeners().erase(id->get<std::int64_t>());
    call.resolve(nullptr);
  } else if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
    const std::string* event = event_arg(call);
    if (!event) return;
    const Json payload = call.args().value("payload", Json());
    Status status = Status::success();
    if (command == "plugin:event|emit") {
      status = emit(*event, payload);
    } else {
      const std::string* target = string_arg(call, "target");
      if (!target) return;
      status = emit_to(*target, *event, payload);
    }
    if (status.ok()) {
      call.resolve(nullptr);
    } else {
      call.reject(status.error());
    }
  } else if (command == "plugin:log|log" && plugins_.log) {
    const std::string* level_text = string_arg(call, "level");
    if (!level_text) return;
    const auto level = level_named(*level_text);
    if (!level) {
      call.reject(invalid_args(command, "level", "expected error, warn, info, debug or trace"));
      return;
    }
    const std::string* message = string_arg(call, "message");
    if (!message) return;
    const std::string location = call.args().value("location", std::string());
    if (log::enabled(*level)) {
      log::write(*level, "webview", location.empty() ? *message : fmt::format("{}: {}", location, *message));
    }
    call.resolve(nullptr);
  } else if (command == "plugin:dialog|open" && plugins_.dialog) {
    dialog_open(window, std::move(call));
  } else if (command == "plugin:window|start_dragging") {
    window.start_dragging();
    call.resolve(nullptr);
  } else if (command == "plugin:window|internal_toggle_maximize") {
    window.toggle_maximize();
    call.resolve(nullptr);
  } else if (command == "plugin:window|start_resize_dragging") {
    const std::string* direction = string_arg(call, "value");
    if (!direction) return;
    const auto edge = edge_named(*direction);
    if (!edge) {
      call.reject(invalid_args(command, "value", fmt::format("unknown resize direction `{}`", *direction)));
      return;
    }
    window.start_resize_dragging(*edge);
    call.resolve(nullptr);
  } else {
    call.reject(command_not_found(command));
  }
}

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

}  // namespace

void ShellCore::dialog_open(GtkWindowHandle& window, Invoke call) {
  const Json options = call.args().value("options", Json::object());
  if (!options.is_object()) {
    call.reject(invalid_args(call.command(), "options", "expected a JSON object"));
    return;
  }
  const bool directory = options.value("directory", false);
  const bool multiple = options.value("multiple", false);
  const std::string title = options.value("title", std::string());
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? (directory ? "Open Folder" : "Open File") : title.c_str(), window.gtk_window(),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (auto filters = options.find("filters"); filters != options.end() && filters->is_array()) {
    for (const Json& entry : *filters) {
      if (!entry.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, entry.value("name", std::string()).c_str());
      for (const Json& extension : entry.value("extensions", Json::array())) {
        if (extension.is_string()) gtk_file_filter_add_pattern(filter, any_case_pattern(extension.get<std::string>()).c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
  }
  if (auto folder = options.find("defaultPath"); folder != options.end() && folder->is_string()) {
    gtk_file_chooser_set_current_folder(chooser, folder->get<std::string>().c_str());
  }
  auto* pending = new PendingDialog{std::move(call), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                     std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
                     GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
                     Json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(chooser);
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
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace lumen::shell::gtk
