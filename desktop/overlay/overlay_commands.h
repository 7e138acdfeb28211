// The overlay's commands. Each answers its call once, synchronously, on the command (main) thread.
#pragma once

#include "shell/invoke.h"

namespace lumen::desktop::commands {

// scriptId: remembers it as the overlay's script, sends `float` with it to the overlay, then shows and
// focuses the overlay. Null; "The overlay isn't available." without an overlay window; the shell's own
// text when the show request fails (the id stays remembered and `float` sent either way).
void overlay_open(shell::Invoke& call);
// No arguments: close_overlay, then null.
void overlay_close(shell::Invoke& call);
// No arguments: the remembered script id, or null.
void overlay_script(shell::Invoke& call);

}  // namespace lumen::desktop::commands
