// The shell's page-side scripts, injected into every page before its own scripts run. Their bytes
// are hashed into the served policy at build time (config/CMakeLists.txt), so they are embedded
// verbatim from shell/gtk/page/.
#pragma once

#include <array>
#include <string_view>

namespace lumen::shell::gtk {
// ipc.js, event.js, window.js, in injection order.
extern const std::array<std::string_view, 3> kPageScripts;
}
