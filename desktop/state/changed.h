// Tells every window's page that one kind of data changed ("scripts", "appearance", "update"), so it
// fetches that data again. Safe from any thread; a failure to deliver is dropped, unreported.
#pragma once

#include <string_view>

#include "shell/app_handle.h"

namespace lumen::desktop {

void emit_changed(shell::AppHandle& app, std::string_view name);

}  // namespace lumen::desktop
