// The one process-wide slot for the downloaded update that waits to be installed. Its mutex is held
// only while a value is copied in or out: never during network work, verification, installation,
// logging or an event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/updater/updater.h"

namespace lumen::updater {

struct PendingUpdate {
  UpdateDescription update;
  std::vector<std::uint8_t> bytes;  // the whole verified package
};

// A copy of the waiting update's version; the record stays in the slot.
std::optional<std::string> pending_update_version();
// Stores `update`, releasing whatever the slot held (the check is the slot's only writer).
void store_pending_update(PendingUpdate update);
// Takes the record out; the slot is empty afterwards.
std::optional<PendingUpdate> take_pending_update();

}  // namespace lumen::updater
