/*
 * Pins down the two text forms an AppError gives, the sentence from display() and the structured
 * dump from debug(), for each kind built here. Also covers turning a JSON error into an AppError
 * of kind Invalid.
 */
#include "common/app_error.h"

#include <gtest/gtest.h>

namespace lumen {
namespace {

TEST(AppError, DisplayAndDebugForms) {
  struct Case {
    AppError error;
    std::string display;
    std::string debug;
  };
  const Case cases[] = {
      {AppError::io("No such file or directory"), "No such file or directory",
       "Io { reason: \"No such file or directory\" }"},
      {AppError::not_found("abc"), "That script no longer exists.", "NotFound { id: \"abc\" }"},
      {AppError::invalid("bad script id: ../x"), "bad script id: ../x", "Invalid { reason: \"bad script id: ../x\" }"},
      {AppError::nothing_to_import(), "There's no text to import.", "NothingToImport"},
      {AppError::speech("The speech model is missing meta.json."), "The speech model is missing meta.json.",
       "Speech { reason: \"The speech model is missing meta.json.\" }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(AppError, FromJsonAddsThePositionWhenThereIsOne) {
  EXPECT_EQ(AppError::from_json({"missing field `id`", 3, 1}).display(), "missing field `id` at line 3 column 1");
  EXPECT_EQ(AppError::from_json({"EOF while parsing", 0, 0}).display(), "EOF while parsing");
  EXPECT_EQ(AppError::from_json({"x", 1, 1}).kind(), AppError::Kind::Invalid);
}

}  // namespace
}  // namespace lumen
