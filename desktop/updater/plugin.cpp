/*
 * Completes the updater's options at start-up and hands them to the application handle as shared
 * state, from which later callers fetch them by type.
 */
#include "desktop/updater/plugin.h"

#include "desktop/updater/failed_install.h"

namespace lumen::updater {

void register_updater(shell::AppHandle& app, UpdaterOptions options, ChangedEmitter emit_changed,
                      ProgramEnder end_program) {
  if (options.program_file.empty()) {
    if (auto program = current_program_file()) options.program_file = *program;
  }
  // Comes before the registration because options, whose current_version is read here, is moved
  // from there.
  auto failed = take_failed_install(app, options.current_version);
  app.manage(std::make_shared<UpdaterPlugin>(
      UpdaterPlugin{std::move(options), std::move(emit_changed), std::move(end_program), std::move(failed)}));
}

std::shared_ptr<UpdaterPlugin> updater_plugin(const shell::AppHandle& app) { return app.state<UpdaterPlugin>(); }

}  // namespace lumen::updater
