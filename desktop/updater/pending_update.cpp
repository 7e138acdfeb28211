#include "desktop/updater/pending_update.h"

#include <mutex>

namespace lumen::updater {
namespace {

std::mutex slot_mutex;
std::optional<PendingUpdate>& slot() {
  static std::optional<PendingUpdate> pending;
  return pending;
}

}  // namespace

std::optional<std::string> pending_update_version() {
  std::lock_guard lock(slot_mutex);
  if (!slot()) return std::nullopt;
  return slot()->update.version;
}

void store_pending_update(PendingUpdate update) {
  std::optional<PendingUpdate> released;  // freed after the unlock
  std::lock_guard lock(slot_mutex);
  released = std::exchange(slot(), std::move(update));
}

std::optional<PendingUpdate> take_pending_update() {
  std::lock_guard lock(slot_mutex);
  return std::exchange(slot(), std::nullopt);
}

}  // namespace lumen::updater
