// The program's start-up and the handlers it gives the shell: the single-instance callback, the
// window-event handler and the run-event handler.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/shell_app.h"

namespace lumen::updater {
struct UpdaterOptions;
}

namespace lumen::desktop {

struct StartOptions {
  // Asked for a command before the program's own dispatcher; only the end-to-end probe sets it.
  shell::InvokeHandler extra_commands;
  // Changes the updater's settings taken from the configuration; only the end-to-end update probe
  // sets it (a release build checks its configured endpoint against the system's trust store).
  std::function<void(updater::UpdaterOptions&)> adjust_updater;
};

// Builds the shell and runs it. Returns only when the shell cannot be built; otherwise the process
// ends from inside with the exit code the program asked for.
void run(int argc, char** argv, StartOptions options = {});

// A second launch: unminimise, show and focus the main window; the arguments change nothing.
void focus_main_window(shell::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

// A close of the overlay is prevented and runs close_overlay; closing any other window ends the program with 0.
void on_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event);

// Ends the program the way a close of the main window does: the pages send what they have pending,
// the window state is saved, then the event loop ends. Without a main window it asks for the exit.
void end_as_main_window_closes(shell::AppHandle& app);

// A signal that asks the program to end ends it as a close of the main window does; the exit, once
// the event loop has ended, goes to the updater (a Restart's update, or one waiting, is installed).
void on_run_event(shell::AppHandle& app, const shell::RunEvent& event);

}  // namespace lumen::desktop
