// The desktop's undo and redo keys for the pages' text fields.
#pragma once

#include <webkit2/webkit2.h>

namespace lumen::shell::gtk {

// WebKitGTK turns a key into an editing command through GTK 3's text-view bindings and a few keys of
// its own, none of which is Undo or Redo; so Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y reached the page as plain
// keys and changed nothing, while the fields kept their history. Every key goes to the page first, and
// one the page leaves unhandled comes back to the view through GTK: only then are these three run as
// the engine's own Undo and Redo, so a page that takes one of them for itself still has it.
void connect_undo_keys(WebKitWebView* view);

}  // namespace lumen::shell::gtk
