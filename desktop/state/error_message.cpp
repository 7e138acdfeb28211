/*
 * Maps each error kind to a fixed sentence; the error's own text goes to the log for some kinds
 * and is not part of the returned message.
 */
#include "desktop/state/error_message.h"

#include "common/log.h"

namespace lumen::desktop {

std::string error_message(const AppError& error) {
  switch (error.kind()) {
    case AppError::Kind::Io:
    case AppError::Kind::Invalid:
      log::error(log::kState, "error: {}", error.text());
      return "Something went wrong.";
    case AppError::Kind::NotFound: return "That script no longer exists.";
    case AppError::Kind::NothingToImport: return "There's no text to import.";
    case AppError::Kind::Speech:
      log::error(log::kState, "speech: {}", error.text());
      return "Voice tracking isn't available.";
  }
  // Reached only when kind() is none of the listed values.
  return "Something went wrong.";
}

}  // namespace lumen::desktop
