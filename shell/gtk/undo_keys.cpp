#include "shell/gtk/undo_keys.h"

namespace lumen::shell::gtk {
namespace {

// The letter the key stands for in the keyboard's first layout, as GTK's own shortcuts read it, so
// that Ctrl+Z still undoes while another layout (Cyrillic, Greek) is chosen.
guint shortcut_letter(const GdkEventKey* event) {
  guint letter = gdk_keyval_to_lower(event->keyval);
  if (event->group == 0) return letter;
  guint first_layout = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, GdkModifierType(0), 0, &first_layout,
                                          nullptr, nullptr, nullptr)) {
    letter = gdk_keyval_to_lower(first_layout);
  }
  return letter;
}

gboolean on_key_left_to_us(GtkWidget* view, GdkEventKey* event, gpointer) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint letter = shortcut_letter(event);
  const char* command = nullptr;
  if (modifiers == GDK_CONTROL_MASK && letter == GDK_KEY_z) command = WEBKIT_EDITING_COMMAND_UNDO;
  if ((modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && letter == GDK_KEY_z) ||
      (modifiers == GDK_CONTROL_MASK && letter == GDK_KEY_y)) {
    command = WEBKIT_EDITING_COMMAND_REDO;
  }
  if (!command) return FALSE;
  webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
  return TRUE;
}

}  // namespace

void connect_undo_keys(WebKitWebView* view) {
  // After WebKit's own handler: that one sends each new key to the page and stops it there; only a key
  // the page has left unhandled, handed back to the view, goes on to handlers connected after it.
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_left_to_us), nullptr);
}

}  // namespace lumen::shell::gtk
