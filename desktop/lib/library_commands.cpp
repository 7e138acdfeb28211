/*
 * Serves the script library and the appearance settings to the pages. Each command takes the
 * managed state first, then its arguments one by one, and returns as soon as one is missing, since
 * the call has been rejected by then. The store function does the work, and its result becomes
 * either the JSON answer or an error text. Commands that change the store answer through
 * changed_then_resolve, which is reached only after the store reported success, so a failed change
 * emits no event.
 */
#include "desktop/lib/library_commands.h"

#include "desktop/lib/args.h"
#include "desktop/state/changed.h"
#include "desktop/state/error_message.h"
#include "desktop/store/appearance.h"
#include "desktop/store/files.h"
#include "desktop/store/scripts.h"
#include "desktop/store/text.h"

namespace lumen::desktop::commands {
namespace {

void reject_error(shell::Invoke& call, const AppError& error) { call.reject(error_message(error)); }

// Emits `changed` and then answers: the pages refetch on the event, so it must not trail the answer.
void changed_then_resolve(shell::Invoke& call, shell::AppHandle& app, std::string_view name, const shell::Json& answer) {
  emit_changed(app, name);
  call.resolve(answer);
}

}  // namespace

void scripts(shell::Invoke& call) {
  auto state = args::app_state(call);
  if (!state) return;
  auto views = list_scripts(*state->store);
  if (!views) return reject_error(call, views.error());
  // Made an array explicitly: a default Json is null, and an empty library must answer [] and not
  // null.
  shell::Json answer = shell::Json::array();
  for (const ScriptView& view : views.value()) answer.push_back(script_view_json(view));
  call.resolve(answer);
}

void script(shell::Invoke& call) {
  auto state = args::app_state(call);
  if (!state) return;
  auto id = args::string(call, "id");
  if (!id) return;
  auto view = read_script(*state->store, *id);
  if (!view) return reject_error(call, view.error());
  call.resolve(script_view_json(view.value()));
}

void create_script(shell::Invoke& call) {
  shell::AppHandle& app = call.app();
  auto state = args::app_state(call);
  if (!state) return;
  auto view = create_script_file(*state->store);
  if (!view) return reject_error(call, view.error());
  changed_then_resolve(call, app, "scripts", script_view_json(view.value()));
}

void save_script(shell::Invoke& call) {
  shell::AppHandle& app = call.app();
  auto state = args::app_state(call);
  if (!state) return;
  auto id = args::string(call, "id");
  if (!id) return;
  auto title = args::string(call, "title");
  if (!title) return;
  auto body = args::string(call, "body");
  if (!body) return;
  // Title and body are moved into the store and must not be used afterwards. The answer is built
  // from the view the store returns, not from the arguments.
  auto view = save_script_file(*state->store, *id, std::move(*title), std::move(*body));
  if (!view) return reject_error(call, view.error());
  changed_then_resolve(call, app, "scripts", script_view_json(view.value()));
}

void delete_script(shell::Invoke& call) {
  shell::AppHandle& app = call.app();
  auto state = args::app_state(call);
  if (!state) return;
  auto id = args::string(call, "id");
  if (!id) return;
  auto deleted = delete_script_files(*state->store, *id);
  if (!deleted) return reject_error(call, deleted.error());
  // There is no script left to describe, so the answer is JSON null.
  changed_then_resolve(call, app, "scripts", nullptr);
}

void import_file(shell::Invoke& call) {
  shell::AppHandle& app = call.app();
  auto state = args::app_state(call);
  if (!state) return;
  auto path = args::string(call, "path");
  if (!path) return;
  // The chosen file is opened as given: choosing it is the user's act. Its system error is not shown.
  // Only a regular file of a script's plausible size is read (no FIFO, device or folder).
  int error = 0;
  const auto bytes = read_whole_file(*path, error, kImportLimitBytes);
  if (!bytes) return call.reject("Couldn't read that file.");
  // Malformed UTF-8 does not fail the import, because the decoding is lossy; only a failed read or
  // an error from the store does.
  const std::string text = text::decode_utf8_lossy(*bytes);
  const auto file_name = import_file_name(*path);
  // The view refers to the characters held by file_name, which stays alive until the function
  // ends. Without a usable name the import still goes ahead, with nullopt in its place.
  auto view = import_text(*state->store, text,
                          file_name ? std::optional<std::string_view>(*file_name) : std::nullopt);
  if (!view) return reject_error(call, view.error());
  changed_then_resolve(call, app, "scripts", script_view_json(view.value()));
}

void appearance(shell::Invoke& call) {
  auto state = args::app_state(call);
  if (!state) return;
  // Loading yields an Appearance directly, with no error branch, so once the state is found this
  // command resolves.
  call.resolve(appearance_json(load_appearance(*state->store)));
}

void save_appearance(shell::Invoke& call) {
  shell::AppHandle& app = call.app();
  auto state = args::app_state(call);
  if (!state) return;
  const shell::Json* argument = args::value(call, "appearance");
  if (argument == nullptr) return;
  // The reader gives either an Appearance or a JsonError. The fault is handled before anything is
  // written, so a rejected argument leaves the stored appearance as it was.
  auto read = read_appearance_json(args::to_node(*argument));
  if (auto* fault = std::get_if<JsonError>(&read)) {
    // The argument has no text of its own, so its fault has no line and column to show.
    return args::reject_invalid(call, "appearance", fault->message);
  }
  auto stored = save_appearance_file(*state->store, std::get<Appearance>(read));
  if (!stored) return reject_error(call, stored.error());
  // Answers with the appearance the store returned, so the page gets the value as saved even if it
  // differs from what it sent.
  changed_then_resolve(call, app, "appearance", appearance_json(stored.value()));
}

void reset_appearance(shell::Invoke& call) {
  shell::AppHandle& app = call.app();
  auto state = args::app_state(call);
  if (!state) return;
  // Resetting writes a default-constructed Appearance through the same function as an ordinary
  // save, so the pages get the same event and the same form of answer.
  auto stored = save_appearance_file(*state->store, Appearance{});
  if (!stored) return reject_error(call, stored.error());
  changed_then_resolve(call, app, "appearance", appearance_json(stored.value()));
}

}  // namespace lumen::desktop::commands
