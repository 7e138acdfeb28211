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

// A main-loop source by its id (a time-out), removed when the owner goes unless it has already run.
class SourceId {
 public:
  SourceId() = default;
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  ~SourceId() { reset(); }
  void reset(guint id = 0) {
    if (id_ != 0) g_source_remove(id_);
    id_ = id;
  }
  // The source has run and removed itself: forget its id without removing it.
  void ran() { id_ = 0; }
  bool active() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

}  // namespace lumen::shell::gtk
