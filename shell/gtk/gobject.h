// Owners for the GObject-family handles the backend keeps (internal to shell/gtk).
#pragma once

#include <glib-object.h>

#include "common/unique_handle.h"

namespace lumen::shell::gtk {

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = UniqueHandle<T, GObjectRelease>;

struct GFreeRelease {
  void operator()(gpointer data) const { g_free(data); }
};
using GCharPtr = UniqueHandle<gchar, GFreeRelease>;

struct GErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = UniqueHandle<GError, GErrorRelease>;

}  // namespace lumen::shell::gtk
