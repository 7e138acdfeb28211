// The shell's built-in plugin commands ("plugin:<namespace>|<command>") for a call the permission table
// allowed: event subscription and sending, the log plugin's page call, the open dialog, and moving,
// maximising and resizing the window. Each reads its arguments by type (plugin_args.h) and answers the
// call exactly once, or hands it to the window's open dialog, which answers it later.
#pragma once

#include "shell/channel/caller.h"
#include "shell/invoke.h"

namespace lumen::shell::channel {

// Which of the optional plugins the shell was built with; a call to one that is absent is an unknown
// command.
struct BuiltinPlugins {
  bool log = false;
  bool dialog = false;
};

void run_builtin(Invoke& call, CallerWindow& caller, const BuiltinPlugins& plugins);

}  // namespace lumen::shell::channel
