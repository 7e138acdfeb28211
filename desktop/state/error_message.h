// The user's message for an AppError. Io, Invalid and Speech also write their error log line
// ("error: {}" / "speech: {}", target lumenscrivet_desktop::state).
#pragma once

#include <string>

#include "common/app_error.h"

namespace lumen::desktop {

std::string error_message(const AppError& error);

}  // namespace lumen::desktop
