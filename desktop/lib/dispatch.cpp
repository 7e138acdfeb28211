/*
 * Runs the found handler inline; true means the call was handed over, not that it succeeded.
 */
#include "desktop/lib/dispatch.h"

namespace lumen::desktop {

bool invoke_handler(shell::Invoke& call) {
  const Command* command = find_command(call.command());
  if (command == nullptr || command->handler == nullptr) return false;
  command->handler(call);
  return true;
}

}  // namespace lumen::desktop
