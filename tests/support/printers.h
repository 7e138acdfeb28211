// Readable test failure output for the program's own types.
#pragma once

#include <ostream>

#include "common/app_error.h"

namespace lumen {

inline void PrintTo(const AppError& error, std::ostream* out) { *out << error.debug(); }

}  // namespace lumen
