/*
 * Stores type-erased shared values by type under one mutex; a lookup returns its own shared
 * reference, usable after the lock is released, or null for an absent type.
 */
#include "shell/app_handle.h"

namespace lumen::shell {

bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(managed_mutex_);
  return managed_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(managed_mutex_);
  const auto found = managed_.find(type);
  return found == managed_.end() ? nullptr : found->second;
}

}  // namespace lumen::shell
