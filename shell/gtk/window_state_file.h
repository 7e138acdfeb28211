// The window-state plugin's file: a JSON object keyed by window label, each value the saved size,
// position, maximised, decorated and full-screen state of that window. Visibility is never stored.
// The flags choose which parts are saved and restored (1 size, 2 position, 4 maximised, 8 visible,
// 16 decorations, 32 full screen); bit 8 is ignored whatever the caller passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "shell/json.h"

namespace lumen::shell {

namespace state_flags {
inline constexpr std::uint32_t kSize = 1, kPosition = 2, kMaximized = 4, kVisible = 8, kDecorations = 16,
                               kFullscreen = 32;
}

// Logical pixels. Size and position are those of the window when it was last neither maximised nor
// full screen, so that restoring a maximised window gives it a sensible size to return to.
struct SavedWindowState {
  std::optional<int> width, height;
  std::optional<int> x, y;
  std::optional<bool> maximized;
  std::optional<bool> decorated;
  std::optional<bool> fullscreen;
};

using WindowStates = std::map<std::string, SavedWindowState, std::less<>>;

// Keeps only the parts the flags name.
SavedWindowState filter_state(const SavedWindowState& state, std::uint32_t flags);

Json to_json(const WindowStates& states);
// Unknown members and members of the wrong type are ignored; a value that is not an object is skipped.
WindowStates window_states_from_json(const Json& json);

// A few windows' states take a few hundred bytes: a larger file is not one this program wrote.
inline constexpr std::size_t kWindowStateFileLimit = 1024 * 1024;

// A missing or unreadable file gives no states, and so does anything but a regular file (a FIFO, a
// device, a folder, a link to one of them) or a file over kWindowStateFileLimit: the file is opened
// without waiting and read only within that bound.
WindowStates read_window_states(const std::filesystem::path& file);
// Pretty JSON (two spaces) through a temporary file beside the target, then moved over it.
bool write_window_states(const std::filesystem::path& file, const WindowStates& states, std::string* error);

}  // namespace lumen::shell
