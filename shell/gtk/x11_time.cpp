/*
 * Queries the X server only for a non-null X11 window, otherwise returns GDK_CURRENT_TIME.
 */
#include "shell/gtk/x11_time.h"

#include <gdk/gdkx.h>

namespace lumen::shell::gtk {
guint32 server_time(GdkWindow* window) {
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
  return GDK_CURRENT_TIME;
}
}  // namespace lumen::shell::gtk
