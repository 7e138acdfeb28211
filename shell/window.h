// A window of the shell, reached by its label. Requests run on the main thread.
#pragma once

#include <optional>
#include <string>

#include "shell/status.h"

namespace lumen::shell {

struct PhysicalSize {
  int width = 0;
  int height = 0;
};

// Positions and sizes in physical pixels; logical = physical / scale_factor.
struct Monitor {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
  double scale_factor = 1.0;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual bool is_visible() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status unminimize() = 0;
  // Closes the window as the user's close does: the window-event handler hears the request and may
  // keep the window; a close that goes ahead lets the page send what it has pending first.
  virtual Status close() = 0;
  // The outer position, frame included, in logical pixels.
  virtual Status set_position(double logical_x, double logical_y) = 0;
  // Width and height in physical pixels, frame included; nullopt when it cannot be read.
  virtual std::optional<PhysicalSize> outer_size() const = 0;
  // The primary monitor of this window's display; nullopt when the system reports none.
  virtual std::optional<Monitor> primary_monitor() const = 0;
};

}  // namespace lumen::shell
