// What the command channel needs of the window a call came from: its label, whether its page is the
// program's own, the page's event subscriptions, and the acts only the platform can do (moving and
// resizing the window from the pointer, the native open dialog). The GTK shell implements it for its
// windows; tests and the fuzz build fake it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/invoke.h"

namespace lumen::shell::channel {

enum class ResizeEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, matched in any letter case
};

struct OpenDialogOptions {
  std::optional<std::string> title;  // absent or empty: the platform's own title
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

class CallerWindow {
 public:
  virtual ~CallerWindow() = default;

  virtual const std::string& label() const = 0;
  // The page was served from the program's own assets.
  virtual bool page_is_local() const = 0;
  // Event subscriptions of the page now loaded: handler id -> event name.
  virtual std::map<std::int64_t, std::string>& listeners() = 0;

  virtual void start_dragging() = 0;
  virtual void toggle_maximize() = 0;
  virtual void start_resize_dragging(ResizeEdge edge) = 0;
  // Shows the open dialog and answers `call`, now or later, with the chosen path (a list of paths when
  // `multiple`), or null when the user cancels.
  virtual void open_dialog(const OpenDialogOptions& options, Invoke call) = 0;
};

}  // namespace lumen::shell::channel
