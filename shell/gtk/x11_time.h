// The X server's current time for focus requests (kept apart: X11 headers define Status and more).
#pragma once

#include <gdk/gdk.h>

namespace lumen::shell::gtk {
// GDK_CURRENT_TIME when the window is not realised or not on X11.
guint32 server_time(GdkWindow* window);
}
