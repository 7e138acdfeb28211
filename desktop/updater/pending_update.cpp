#include "desktop/updater/pending_update.h"

#include <mutex>

namespace lumen::updater {
namespace {

// Never destroyed: the updater thread is never joined and may still reach the slot while the
// process runs its exit-time destructors.
struct Slot {
  std::mutex mutex;
  std::optional<PendingUpdate> pending;
};
Slot& the_slot() {
  static Slot* slot = new Slot;
  return *slot;
}
std::optional<PendingUpdate>& slot() { return the_slot().pending; }

}  // namespace

std::optional<std::string> pending_update_version() {
  std::lock_guard lock(the_slot().mutex);
  if (!slot()) return std::nullopt;
  return slot()->update.version;
}

void store_pending_update(PendingUpdate update) {
  std::optional<PendingUpdate> released;  // freed after the unlock
  std::lock_guard lock(the_slot().mutex);
  released = std::exchange(slot(), std::move(update));
}

std::optional<PendingUpdate> take_pending_update() {
  std::lock_guard lock(the_slot().mutex);
  return std::exchange(slot(), std::nullopt);
}

}  // namespace lumen::updater
