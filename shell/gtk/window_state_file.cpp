/*
 * Converts window states between memory and JSON text on disk. Reading goes from bounded file text
 * through a non-throwing parse to per-member checks, so bad input costs a value, an entry or the
 * whole map but raises no parse error. Writing builds the JSON, fills a sibling temporary file and
 * renames it over the target. Filtering is a separate step: neither reading nor writing applies
 * the flags.
 */
#include "shell/gtk/window_state_file.h"

#include <fstream>
#include <system_error>

#include "common/regular_file.h"

namespace lumen::shell {
namespace {

// Gives nullopt for a missing key, a wrong type or an out-of-range number alike, so callers need
// only test the optional.
template <typename T>
std::optional<T> member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) return it->template get<bool>();
  } else {
    // A float such as 800.0 fails this test and counts as absent.
    if (it->is_number_integer()) {
      const auto value = it->template get<std::int64_t>();
      // The bound is checked on the 64-bit value before narrowing, so the cast to int can't
      // overflow: 1000000 passes, 1000001 is dropped.
      if (value >= -1'000'000 && value <= 1'000'000) return static_cast<T>(value);
    }
  }
  return std::nullopt;
}

}  // namespace

// Parts not chosen stay empty rather than zero; flags of 5 keep size and maximized only.
SavedWindowState filter_state(const SavedWindowState& state, std::uint32_t flags) {
  SavedWindowState out;
  if (flags & state_flags::kSize) {
    out.width = state.width;
    out.height = state.height;
  }
  if (flags & state_flags::kPosition) {
    out.x = state.x;
    out.y = state.y;
  }
  if (flags & state_flags::kMaximized) out.maximized = state.maximized;
  if (flags & state_flags::kDecorations) out.decorated = state.decorated;
  if (flags & state_flags::kFullscreen) out.fullscreen = state.fullscreen;
  return out;
}

Json to_json(const WindowStates& states) {
  Json root = Json::object();
  for (const auto& [label, state] : states) {
    Json entry = Json::object();
    // Empty optionals write no key, so they read back as empty.
    if (state.width) entry["width"] = *state.width;
    if (state.height) entry["height"] = *state.height;
    if (state.x) entry["x"] = *state.x;
    if (state.y) entry["y"] = *state.y;
    if (state.maximized) entry["maximized"] = *state.maximized;
    if (state.decorated) entry["decorated"] = *state.decorated;
    if (state.fullscreen) entry["fullscreen"] = *state.fullscreen;
    root[label] = std::move(entry);
  }
  return root;
}

WindowStates window_states_from_json(const Json& json) {
  WindowStates states;
  if (!json.is_object()) return states;
  for (const auto& [label, value] : json.items()) {
    if (!value.is_object()) continue;
    SavedWindowState state;
    state.width = member<int>(value, "width");
    state.height = member<int>(value, "height");
    // Size is kept only as a positive pair: width 800 with height 0 loses both.
    if (!state.width || !state.height || *state.width <= 0 || *state.height <= 0) state.width = state.height = {};
    state.x = member<int>(value, "x");
    state.y = member<int>(value, "y");
    // Position also needs both halves, but zero and negative coordinates are valid.
    if (!state.x || !state.y) state.x = state.y = {};
    state.maximized = member<bool>(value, "maximized");
    state.decorated = member<bool>(value, "decorated");
    state.fullscreen = member<bool>(value, "fullscreen");
    states.emplace(label, state);
  }
  return states;
}

WindowStates read_window_states(const std::filesystem::path& file) {
  int error = 0;
  const auto text = read_whole_file(file, error, kWindowStateFileLimit);
  if (!text) return {};
  Json json = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return {};
  return window_states_from_json(json);
}

bool write_window_states(const std::filesystem::path& file, const WindowStates& states, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    if (error) *error = ec.message();
    return false;
  }
  auto temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << to_json(states).dump(2);
    // Pushes buffered text out so that a late write failure shows in the check below.
    out.flush();
    if (!out) {
      if (error) *error = "could not write " + temporary.string();
      // A write refused part way (a full disk) leaves nothing behind; a name that could not be opened
      // is not ours to remove.
      const bool created = out.is_open();
      out.close();
      if (created) std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  // The block above has closed the stream by now, so the complete text is in place before the old
  // file is replaced.
  std::filesystem::rename(temporary, file, ec);
  if (ec) {
    if (error) *error = ec.message();
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  return true;
}

}  // namespace lumen::shell
