// The appearance settings: one record in `appearance.json`. Every value that leaves here has been
// normalised (a value that is not a number takes its field's default, every other number is pulled
// into its field's range), on reading and again before writing.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "common/app_error.h"
#include "common/json_reader.h"
#include "desktop/store/result.h"
#include "desktop/store/store.h"
#include "shell/json.h"

namespace lumen::desktop {

enum class Font { Sans, Serif, Mono };
enum class Align { Start, Center };

struct Appearance {
  float font_size = 25.0f;
  float line_height = 1.5f;
  float margin = 45.0f;
  Font font = Font::Sans;
  Align align = Align::Center;
  bool bold = true;
  bool mirror_horizontal = false;
  bool mirror_vertical = false;
  float reading_line = 0.15f;

  bool operator==(const Appearance&) const = default;
};

Appearance normalise_appearance(Appearance value);

// An object with any of the nine keys (others skipped, a key twice refused) or an array of at most
// nine values in key order; missing fields keep their defaults. Number fields need a JSON number,
// boolean fields true or false; `font` and `align` never fail and fall back to their defaults.
std::variant<Appearance, JsonError> read_appearance_json(const json::Node& value);

// Never fails: a missing, unreadable or malformed file gives the defaults (the last two with a warn line).
Appearance load_appearance(const Store& store);
// Normalises, writes through `appearance.json.tmp` and one rename; the value as stored, or Io.
Result<Appearance> save_appearance_file(const Store& store, const Appearance& value);

// The file form: the nine keys in order, two-space indent, no line break after "}".
std::string appearance_file_text(const Appearance& value);
// The compact answer object, keys in the same order, numbers as in the file.
shell::Json appearance_json(const Appearance& value);

// The shortest text that reads back as the same 32-bit float; a whole number keeps ".0".
std::string float_text(float value);

}  // namespace lumen::desktop
