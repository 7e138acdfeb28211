// The application error: the script library, the appearance settings, the speech engine and voice
// preparation all fail with one of these five variants, each carrying at most one text.
#pragma once

#include <string>
#include <string_view>

namespace lumen {

// A fault met while reading JSON into one of the program's types. line 0 means no position.
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  // "{message} at line {line} column {column}", or the message alone without a position.
  std::string display() const;
};

class AppError {
 public:
  enum class Kind { Io, NotFound, Invalid, NothingToImport, Speech };

  static AppError io(std::string reason) { return {Kind::Io, std::move(reason)}; }
  static AppError not_found(std::string id) { return {Kind::NotFound, std::move(id)}; }
  static AppError invalid(std::string reason) { return {Kind::Invalid, std::move(reason)}; }
  static AppError nothing_to_import() { return {Kind::NothingToImport, {}}; }
  static AppError speech(std::string reason) { return {Kind::Speech, std::move(reason)}; }
  // Invalid, with the reader's message and, where it has one, its position.
  static AppError from_json(const JsonError& error) { return invalid(error.display()); }

  Kind kind() const { return kind_; }
  // The variant's one text: `reason`, or `id` for NotFound; empty for NothingToImport.
  const std::string& text() const { return text_; }

  // The display form: the reason unchanged for Io, Invalid and Speech; fixed texts otherwise.
  std::string display() const;
  // The developer-facing form: `Io { reason: "..." }`, `NotFound { id: "..." }`, `NothingToImport`.
  std::string debug() const;

  bool operator==(const AppError&) const = default;

 private:
  AppError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace lumen
