/*
 * Keeps each script as a JSON file of its own and lists, reads, creates, saves, deletes and
 * imports them. An id passes through script_path, which checks it, before it becomes part of a
 * file name. Creating, saving and importing all end in write_script, which replaces the file and
 * returns a view of the script it wrote. Importing cleans the text, settles the title and only
 * then draws an id. Apart from the files, the one thing remembered between calls is the Store's
 * set of names already logged as left out.
 */
#include "desktop/store/scripts.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/log.h"
#include "common/unique_handle.h"
#include "desktop/store/files.h"
#include "desktop/store/text.h"

namespace lumen::desktop {
namespace {

struct DirRelease {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = UniqueHandle<DIR, DirRelease>;

// The extension is what follows the last "."; a name whose only "." leads it has none.
bool has_json_extension(std::string_view name) {
  // Only the last extension counts, so the "<id>.json.tmp" of a write in progress is not listed.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "json";
}

// A file that is left out of the list stays where it is; the log says which and why, once a run: a listing
// follows every save, and a line per listing would push everything else out of the log.
void warn_skipped(const Store& store, const char* name, const std::string& reason) {
  // The set holds names only: a file that later fails for a different reason gets no second line.
  if (!store.entries_left_out.first(name)) return;
  log::warn(log::kState, "script file {} left out of the list: {}", (store.scripts_dir / name).string(), reason);
}

// The id settles equal times, so the order of such scripts does not hang on the order in which the
// folder gives its entries.
bool newest_first(const ScriptView& a, const ScriptView& b) {
  if (a.updated_ms != b.updated_ms) return a.updated_ms > b.updated_ms;
  return a.id < b.id;  // char_traits<char> compares as unsigned bytes
}

}  // namespace

Result<std::filesystem::path> script_path(const Store& store, std::string_view id) {
  // A checked id holds only hyphens and hexadecimal digits, so it can carry no separator or dot
  // and the path stays directly inside scripts_dir.
  if (auto checked = validate_script_id(id); !checked) return checked.error();
  std::string name(id);
  name += ".json";
  return store.scripts_dir / name;
}

Result<ScriptView> write_script(const Store& store, Script script) {
  auto path = script_path(store, script.id);
  if (!path) return path.error();
  if (auto written = replace_file(path.value(), temp_path_for(path.value()), script_file_text(script)); !written) {
    return written.error();
  }
  return script_view(std::move(script));
}

Result<ScriptView> read_script(const Store& store, std::string_view id) {
  auto path = script_path(store, id);
  if (!path) return path.error();
  int error = 0;
  auto bytes = read_whole_file(path.value(), error);
  if (!bytes) {
    if (error == ENOENT) return AppError::not_found(std::string(id));
    return AppError::io(read_error_text(error));
  }
  auto parsed = parse_script_file(*bytes);
  if (auto* fault = std::get_if<JsonError>(&parsed)) return AppError::from_json(*fault);
  return script_view(std::get<Script>(std::move(parsed)));
}

Result<std::vector<ScriptView>> list_scripts(const Store& store) {
  DirHandle dir(::opendir(store.scripts_dir.c_str()));
  if (!dir) return AppError::io(os_error_text(errno));
  // The descriptor belongs to the DIR and is closed with it, so it must not be closed here or used
  // after `dir` is gone.
  const int dir_fd = ::dirfd(dir.get());
  std::vector<ScriptView> views;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;  // the end, or an entry the listing could not give: nothing more to read
    if (!has_json_extension(entry->d_name)) continue;
    int error = 0;
    auto bytes = read_whole_file_at(dir_fd, entry->d_name, error);
    if (!bytes) {
      // An entry deleted since the folder was listed is simply gone; anything else the user should hear of.
      if (error != ENOENT) warn_skipped(store, entry->d_name, read_error_text(error));
      // One file that cannot be read does not fail the listing; the others still appear.
      continue;
    }
    auto parsed = parse_script_file(*bytes);
    if (auto* script = std::get_if<Script>(&parsed)) {
      views.push_back(script_view(std::move(*script)));
    } else {
      warn_skipped(store, entry->d_name, std::get<JsonError>(parsed).display());
    }
  }
  std::stable_sort(views.begin(), views.end(), newest_first);
  return views;
}

Result<ScriptView> create_script_file(const Store& store) {
  auto id = new_script_id();
  if (!id) return id.error();
  // Title and body start empty, and the file exists on disk before the caller gets the view.
  return write_script(store, Script{std::move(id.value()), {}, {}, now_ms()});
}

Result<ScriptView> save_script_file(const Store& store, std::string_view id, std::string title, std::string body) {
  auto path = script_path(store, id);
  if (!path) return path.error();
  struct stat info {};
  // write_script would create a missing file, so without this check a late save would bring a
  // deleted script back.
  if (::stat(path.value().c_str(), &info) != 0) return AppError::not_found(std::string(id));
  // The whole record is rewritten with the current time, which is what moves a saved script up in
  // newest_first order.
  return write_script(store, Script{std::string(id), std::move(title), std::move(body), now_ms()});
}

Outcome delete_script_files(const Store& store, std::string_view id) {
  auto path = script_path(store, id);
  if (!path) return path.error();
  std::error_code error;
  // The recordings go first. If that fails, the script file is still there, so the script stays in
  // the list and the deletion can be tried again; the other order could leave recordings that no
  // script refers to.
  std::filesystem::remove_all(store.recordings_dir / std::string(id), error);
  if (error && error != std::errc::no_such_file_or_directory) return AppError::io(error.message());
  if (::unlink(path.value().c_str()) != 0 && errno != ENOENT) return AppError::io(os_error_text(errno));
  return Done{};
}

std::string clean_import_text(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string joined;
  joined.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    // Only the first piece starts at 0, so this puts a line feed between pieces and none in front.
    // For "\n Hi \r\n\n" the pieces trim to "", " Hi", "" and "", joined as "\n Hi\n\n", and the
    // result is " Hi" with its indent kept.
    if (start != 0) joined += '\n';
    joined += text::trim_end(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Lines of white space alone are empty by now, so stripping line feeds also removes blank lines
  // at both ends.
  const std::size_t first = joined.find_first_not_of('\n');
  if (first == std::string::npos) return {};
  const std::size_t last = joined.find_last_not_of('\n');
  return joined.substr(first, last - first + 1);
}

std::optional<std::string> title_from_file_name(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of("/\\");
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  std::string_view name = text::trim(file_name);
  // Only the last extension is cut: "notes/talk.v2.txt" gives "talk.v2". A name such as ".txt"
  // leaves nothing, so the caller has to find another title.
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  name = text::trim(name);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> import_file_name(std::string_view path) {
  std::size_t end = path.size();
  while (true) {
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
    if (end == 0) return std::nullopt;  // empty, or a root
    const std::size_t cut = path.find_last_of("/\\", end - 1);
    const std::size_t begin = cut == std::string_view::npos ? 0 : cut + 1;
    const std::string_view component = path.substr(begin, end - begin);
    if (component == ".") {
      // Drops the "." and looks again at what stands before it: "a/b/./" shrinks to "a/b/" and
      // then gives "b".
      end = begin;
      continue;
    }
    if (component == "..") return std::nullopt;
    // A drive ("C:") standing first is the path's prefix, not a name.
    if (begin == 0 && component.size() == 2 && component[1] == ':' &&
        ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'))) {
      return std::nullopt;
    }
    return text::decode_utf8_lossy(component);
  }
}

Result<ScriptView> import_text(const Store& store, std::string_view text, std::optional<std::string_view> file_name) {
  std::string body = clean_import_text(text);
  // Checked before an id is drawn or a file written, so a refused import leaves nothing behind.
  if (body.empty()) return AppError::nothing_to_import();
  std::optional<std::string> title;
  if (file_name) title = title_from_file_name(*file_name);
  // Without a usable file name the title comes from the cleaned body's first line that is not
  // blank.
  if (!title) title = display_title_from_body(body);
  auto id = new_script_id();
  if (!id) return id.error();
  return write_script(store, Script{std::move(id.value()), title.value_or(std::string()), std::move(body), now_ms()});
}

}  // namespace lumen::desktop
