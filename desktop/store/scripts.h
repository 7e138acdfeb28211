// The script library: one JSON file per script in the Store's `scripts` folder. Every operation works
// on the files directly; nothing is cached, so `list_scripts` reads and parses every file each time.
// No lock is taken: a write goes through `<id>.json.tmp` and one rename, so a reader on another
// thread (voice preparation) sees the old or the new script whole.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/store/result.h"
#include "desktop/store/script.h"
#include "desktop/store/store.h"

namespace lumen::desktop {

// `scripts/<id>.json`, after the id check.
Result<std::filesystem::path> script_path(const Store& store, std::string_view id);

// Every readable script, newest first; equal times by id (bytes, ascending). Entries that are not
// `*.json` in lower case are passed over; one that cannot be read or parsed is passed over with a warn
// line naming the file and the reason (one that vanished since the folder was listed, silently). Io
// when the folder cannot be listed.
Result<std::vector<ScriptView>> list_scripts(const Store& store);
// Invalid for a bad id or a malformed file, NotFound when the file does not exist, Io otherwise.
Result<ScriptView> read_script(const Store& store, std::string_view id);
Result<ScriptView> create_script_file(const Store& store);
// NotFound (and nothing written) when the file's metadata cannot be read, whatever the cause.
Result<ScriptView> save_script_file(const Store& store, std::string_view id, std::string title, std::string body);
// Removes `recordings/<id>` with its contents, then the script file; either being absent is no error.
Outcome delete_script_files(const Store& store, std::string_view id);

// Writes the script through its temporary file; the view of what was written.
Result<ScriptView> write_script(const Store& store, Script script);

// The imported text as it will be stored: one leading byte-order mark dropped, trailing white space
// cut from every line (CR of CR LF included), line feeds stripped at both ends.
std::string clean_import_text(std::string_view text);
// The title an import takes from its file name: after the last "/" or "\", trimmed, cut before the
// last ".", trimmed again; nullopt when nothing is left.
std::optional<std::string> title_from_file_name(std::string_view file_name);
// The file name an import passes on: the path's last component when it is a name ("/" and "\" both
// separate; trailing separators and "." components are ignored; a root, a drive or ".." is none).
std::optional<std::string> import_file_name(std::string_view path);
// The largest file `import_file` takes, far above any script (a two-hour speech is some 150 KB): a
// larger one is refused before it is read, so it can neither hold the window up nor swell the library.
inline constexpr std::size_t kImportLimitBytes = 4 * 1024 * 1024;

// NothingToImport when the cleaned text is empty; otherwise a new script.
Result<ScriptView> import_text(const Store& store, std::string_view text, std::optional<std::string_view> file_name);

}  // namespace lumen::desktop
