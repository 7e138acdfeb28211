// The second half of the single instance: a copy that cannot reach the running one over its session
// bus (another login session, another display, no bus at all) still finds it through the library's
// lock, and ends without opening the library.
#include <cstdio>

#include "shell/gtk/shell_impl.h"

namespace lumen::shell::gtk {
namespace {

constexpr const char* kLockFileName = ".instance.lock";

}  // namespace

bool ShellCore::take_library_lock() {
  if (!folders_.app_data) return true;
  library_lock_.emplace(InstanceLock::take(*folders_.app_data / kLockFileName));
  switch (library_lock_->state()) {
    case InstanceLock::State::Held:
      return true;
    case InstanceLock::State::HeldByAnother:
      another_copy_runs_ = true;
      return false;
    case InstanceLock::State::Unavailable:
      // A start is not refused for a lock that cannot be had (a read-only or odd folder): the copy
      // runs as before the lock, and says what is missing.
      std::fprintf(stderr, "the lock that keeps other copies of %s off these scripts cannot be taken: %s\n",
                   config_.product_name.c_str(), library_lock_->error().c_str());
      return true;
  }
  return true;
}

// Said on standard error and in a small window: a start from a menu shows no standard error.
int ShellCore::tell_another_copy_runs() {
  const std::string& name = config_.product_name;
  const std::string headline = name + " is already running in another session";
  const std::string advice =
      "Only one copy at a time can use your scripts. Close " + name + " there, then start it again here.";
  std::fprintf(stderr, "%s. %s\n", headline.c_str(), advice.c_str());
  std::fflush(stderr);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE, "%s",
                                             headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", advice.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), name.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // A message window keeps out of the task bar by default; this one is the launch's only window.
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), FALSE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return 1;
}

}  // namespace lumen::shell::gtk
