/*
 * Runs the commands the shell itself offers to pages: event subscriptions, events, logging, the
 * file dialog and window moves. The dispatcher picks a handler by the full command name, and the
 * handler checks its arguments before it acts. Argument readers reject the call themselves, so an
 * empty result means the handler must return without answering again. Most handlers answer before
 * returning; the dialog passes the call on to the window instead. Subscriptions live in the
 * calling window's listener map, keyed by the page's handler number.
 */
#include "shell/channel/builtins.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "shell/channel/plugin_args.h"

namespace lumen::shell::channel {
namespace {

// The match is exact and case-sensitive: "NorthEast" is found, "northeast" gives nullopt.
std::optional<ResizeEdge> edge_named(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ResizeEdge>, 8> edges{{
      {"North", ResizeEdge::North},         {"South", ResizeEdge::South},
      {"East", ResizeEdge::East},           {"West", ResizeEdge::West},
      {"NorthEast", ResizeEdge::NorthEast}, {"NorthWest", ResizeEdge::NorthWest},
      {"SouthEast", ResizeEdge::SouthEast}, {"SouthWest", ResizeEdge::SouthWest},
  }};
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

// ASCII ranges are spelled out so the result does not depend on the locale. "voice" passes; "voice
// state" fails on the space, and an empty name fails too.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!(alnum || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  }
  return true;
}

// Null means the call has been rejected, whether the name was absent or badly formed. Otherwise
// the pointer is the reader's own, not a copy.
const std::string* event_arg(Invoke& call) {
  const std::string* event = args::required_string(call, "event");
  if (event && !valid_event_name(*event)) {
    args::reject_invalid(call, "event", "event names may hold only letters, digits, '-', '/', ':' and '_'");
    return nullptr;
  }
  return event;
}

void listen(Invoke& call, CallerWindow& caller) {
  const std::string* event = event_arg(call);
  if (!event) return;
  const auto handler = args::required_i64(call, "handler");
  if (!handler) return;
  // The handler number is the key, so listening again with the same number replaces the event
  // name. The same number is the answer, and unlisten takes it back as eventId.
  caller.listeners()[*handler] = *event;
  call.resolve(*handler);
}

void unlisten(Invoke& call, CallerWindow& caller) {
  if (!event_arg(call)) return;
  const auto id = args::required_i64(call, "eventId");
  if (!id) return;
  // The id alone selects the entry; the event name is checked only for its form. An id that is not
  // registered is answered with null as well.
  caller.listeners().erase(*id);
  call.resolve(nullptr);
}

void emit(Invoke& call, bool to_one_window) {
  const std::string* event = event_arg(call);
  if (!event) return;
  const std::string* target = nullptr;
  // For a plain emit the first operand is false, so target is never read and stays null. That null
  // is what selects delivery to all windows below.
  if (to_one_window && !(target = args::required_string(call, "target"))) return;
  const Json* given = args::given(call.args(), "payload");
  // A payload that was not given is sent as a default-constructed Json, so the event goes out
  // either way.
  const Json payload = given ? *given : Json();
  const Status status = target ? call.app().emit_to(*target, *event, payload) : call.app().emit(*event, payload);
  if (status.ok()) {
    call.resolve(nullptr);
  } else {
    call.reject(status.error());
  }
}

void page_log(Invoke& call) {
  const std::string* level_text = args::required_string(call, "level");
  if (!level_text) return;
  const auto level = level_named(*level_text);
  if (!level) {
    args::reject_invalid(call, "level", "expected error, warn, info, debug or trace");
    return;
  }
  const std::string* message = args::required_string(call, "message");
  if (!message) return;
  std::optional<std::string> location;
  // False means the location was present but unusable and the call is already rejected; leaving it
  // out is fine.
  if (!args::optional_string(call, call.args(), "location", "location", location)) return;
  // A level that is switched off skips the formatting and the write, but the page still gets its
  // null, so it can't tell the difference.
  if (log::enabled(*level)) {
    log::write(*level, "webview",
               location && !location->empty() ? fmt::format("{}: {}", *location, *message) : *message);
  }
  call.resolve(nullptr);
}

// A nested key the dialog needs; rejects the call when it is missing or null.
const Json* required_member(Invoke& call, const Json& object, std::string_view key, const std::string& name) {
  const Json* value = args::given(object, key);
  if (value == nullptr) {
    args::reject_invalid(call, name, fmt::format("command {} missing required key {}", call.command(), name));
  }
  return value;
}

// Fills filter step by step and returns false once the call has been rejected. The filter may be
// partly filled by then, so the caller must drop it.
bool read_filter(Invoke& call, const Json& entry, const std::string& name, FileFilter& filter) {
  if (!entry.is_object()) {
    args::reject_type(call, name, entry, "a map");
    return false;
  }
  const Json* filter_name = required_member(call, entry, "name", name + ".name");
  if (!filter_name) return false;
  if (!filter_name->is_string()) {
    args::reject_type(call, name + ".name", *filter_name, "a string");
    return false;
  }
  filter.name = filter_name->get<std::string>();
  const Json* extensions = required_member(call, entry, "extensions", name + ".extensions");
  if (!extensions) return false;
  if (!extensions->is_array()) {
    args::reject_type(call, name + ".extensions", *extensions, "a sequence");
    return false;
  }
  for (std::size_t k = 0; k < extensions->size(); ++k) {
    const Json& extension = (*extensions)[k];
    // One bad entry rejects the whole call, and the message gives its zero-based position, such as
    // "options.filters[0].extensions[2]".
    if (!extension.is_string()) {
      args::reject_type(call, fmt::format("{}.extensions[{}]", name, k), extension, "a string");
      return false;
    }
    filter.extensions.push_back(extension.get<std::string>());
  }
  return true;
}

// Missing options are allowed and leave the defaults in place. Any bad option rejects the call
// before a dialog is shown.
void dialog_open(Invoke& call, CallerWindow& caller) {
  OpenDialogOptions options;
  if (const Json* given = args::given(call.args(), "options")) {
    if (!given->is_object()) return args::reject_type(call, "options", *given, "a map");
    // The || chain stops at the first reader that fails, so the call is rejected once even when
    // several options are wrong.
    if (!args::optional_string(call, *given, "title", "options.title", options.title) ||
        !args::optional_bool(call, *given, "directory", "options.directory", options.directory) ||
        !args::optional_bool(call, *given, "multiple", "options.multiple", options.multiple) ||
        !args::optional_string(call, *given, "defaultPath", "options.defaultPath", options.default_path)) {
      return;
    }
    if (const Json* filters = args::given(*given, "filters")) {
      if (!filters->is_array()) return args::reject_type(call, "options.filters", *filters, "a sequence");
      for (std::size_t k = 0; k < filters->size(); ++k) {
        FileFilter filter;
        if (!read_filter(call, (*filters)[k], fmt::format("options.filters[{}]", k), filter)) return;
        options.filters.push_back(std::move(filter));
      }
    }
  }
  // The window takes over the call and owes the answer. The call must not be touched after this,
  // and its arguments have already been read into options.
  caller.open_dialog(options, std::move(call));
}

void start_resize_dragging(Invoke& call, CallerWindow& caller) {
  const std::string* direction = args::required_string(call, "value");
  if (!direction) return;
  const auto edge = edge_named(*direction);
  // Unknown names are rejected before the window is touched, so a drag starts only with a valid
  // edge.
  if (!edge) {
    args::reject_invalid(call, "value", fmt::format("unknown resize direction `{}`", *direction));
    return;
  }
  caller.start_resize_dragging(*edge);
  call.resolve(nullptr);
}

}  // namespace

// Answers a call whose name is matched in full, prefix included. The log and dialog commands also
// need their plugin switched on; without it they fall through to the last branch and look like any
// unknown command. The window and event commands have no such switch.
void run_builtin(Invoke& call, CallerWindow& caller, const BuiltinPlugins& plugins) {
  const std::string_view command = call.command();
  if (command == "plugin:event|listen") {
    listen(call, caller);
  } else if (command == "plugin:event|unlisten") {
    unlisten(call, caller);
  } else if (command == "plugin:event|emit") {
    emit(call, false);
  } else if (command == "plugin:event|emit_to") {
    emit(call, true);
  } else if (command == "plugin:log|log" && plugins.log) {
    page_log(call);
  } else if (command == "plugin:dialog|open" && plugins.dialog) {
    dialog_open(call, caller);
  } else if (command == "plugin:window|start_dragging") {
    caller.start_dragging();
    // Answered as soon as the request is made to the window; the null carries no result of the
    // drag.
    call.resolve(nullptr);
  } else if (command == "plugin:window|internal_toggle_maximize") {
    caller.toggle_maximize();
    call.resolve(nullptr);
  } else if (command == "plugin:window|start_resize_dragging") {
    start_resize_dragging(call, caller);
  } else {
    call.reject(command_not_found(command));
  }
}

}  // namespace lumen::shell::channel
