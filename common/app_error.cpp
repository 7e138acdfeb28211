/*
 * Turns errors into text in two forms: display gives the wording for people, debug names the
 * variant and shows its stored text where it has one.
 */
#include "common/app_error.h"

#include <fmt/format.h>

namespace lumen {

std::string JsonError::display() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string AppError::display() const {
  switch (kind_) {
    // The id kept in text_ stays out of this sentence; debug shows it.
    case Kind::NotFound: return "That script no longer exists.";
    case Kind::NothingToImport: return "There's no text to import.";
    case Kind::Io:
    case Kind::Invalid:
    case Kind::Speech: return text_;
  }
  // Reached only if kind_ holds a value outside the enumeration.
  return text_;
}

std::string AppError::debug() const {
  switch (kind_) {
    case Kind::Io: return fmt::format("Io {{ reason: \"{}\" }}", text_);
    case Kind::NotFound: return fmt::format("NotFound {{ id: \"{}\" }}", text_);
    case Kind::Invalid: return fmt::format("Invalid {{ reason: \"{}\" }}", text_);
    case Kind::NothingToImport: return "NothingToImport";
    case Kind::Speech: return fmt::format("Speech {{ reason: \"{}\" }}", text_);
  }
  return {};
}

}  // namespace lumen
