// A stored script, its view as the pages get it, and the two texts derived from title and body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_error.h"
#include "common/json_reader.h"
#include "desktop/store/result.h"
#include "shell/json.h"

namespace lumen::desktop {

struct Script {
  std::string id;
  std::string title;
  std::string body;
  std::int64_t updated_ms = 0;

  bool operator==(const Script&) const = default;
};

// A Script with display_title and word_count after its four fields; the two are computed each time
// a view is built and never stored.
struct ScriptView {
  std::string id;
  std::string title;
  std::string body;
  std::int64_t updated_ms = 0;
  std::string display_title;
  std::uint32_t word_count = 0;

  bool operator==(const ScriptView&) const = default;
};

struct ScriptSummary {
  std::string display_title;
  std::uint32_t word_count = 0;
};

// The body's first non-blank line, trimmed, cut to 60 characters with U+2026 after a longer line;
// nullopt when every line is blank.
std::optional<std::string> display_title_from_body(std::string_view body);
ScriptSummary script_summary(std::string_view title, std::string_view body);
ScriptView script_view(Script script);

// The compact answer object, keys in ScriptView order.
shell::Json script_view_json(const ScriptView& view);

// An id is any non-empty text of "-" and ASCII hexadecimal digits of either case; Invalid with
// "bad script id: {}" otherwise.
Outcome validate_script_id(std::string_view id);
// A new lower-case version 4 UUID from the system's random source; Io when that source fails.
Result<std::string> new_script_id();
// Whole milliseconds since the Unix epoch on the wall clock; 0 for a clock set before 1970.
std::int64_t now_ms();

// The script file's text: the four keys in order, two-space indent, no line break after "}".
std::string script_file_text(const Script& script);
// Reads a script file's bytes: one JSON object with the four keys (or an array of the four values),
// other keys skipped; an error with the reader's message and position otherwise.
std::variant<Script, JsonError> parse_script_file(std::string_view bytes);

// A JSON string as the stored files write it: quote and backslash escaped, \b \t \n \f \r, other
// characters below U+0020 as \u00xx (lower case), everything else as its own UTF-8 bytes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace lumen::desktop
