/*
 * Turns the settings file into an Appearance and back again. Loading reads the bytes, parses them,
 * reads the fields and pulls the numbers into range, and a failure at one of the first three
 * stages ends in the defaults. Saving normalises first, then replaces the file and hands back the
 * value as written, which can differ from the one passed in. The file text and the answer object
 * take their numbers from float_text and their words from the same two tables, so the two forms
 * agree. Nothing is kept in memory between calls.
 */
#include "desktop/store/appearance.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/log.h"
#include "desktop/store/files.h"

namespace lumen::desktop {
namespace {

// The record is a few hundred bytes; a far larger file is not one the program wrote.
constexpr std::size_t kAppearanceFileLimit = 1024 * 1024;

// Both tables follow the order of their enums: reading casts a word's index to the enumerator, and
// writing uses the enumerator as the index. A new word needs the same place in both.
constexpr std::string_view kFontWords[] = {"sans", "serif", "mono"};
constexpr std::string_view kAlignWords[] = {"start", "center"};

// NaN has to be tested first: both comparisons are false for it, so it would otherwise come out
// unchanged. An infinity needs no test of its own; as a font size, positive infinity gives 120.
float clamp_or_default(float value, float low, float high, float fallback) {
  if (std::isnan(value)) return fallback;
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// A word of the field as a string, or as a one-member object {"word": null}; anything else is no word.
template <std::size_t N>
std::optional<std::size_t> enum_word(const json::Node& node, const std::string_view (&words)[N]) {
  const std::string* word = nullptr;
  if (node.type == json::Node::Type::String) {
    word = &node.text;
  } else if (node.type == json::Node::Type::Object && node.members.size() == 1 &&
             node.members[0].value.type == json::Node::Type::Null) {
    word = &node.members[0].key;
  }
  if (word == nullptr) return std::nullopt;
  // The match is exact, case included: "Serif" finds nothing, and the caller then uses its
  // fallback.
  for (std::size_t k = 0; k < N; ++k) {
    if (*word == words[k]) return k;
  }
  return std::nullopt;
}

std::optional<float> read_f32(const json::Node& node, JsonError& error) {
  if (node.type != json::Node::Type::Number) {
    error = json::invalid_type(node, "f32");
    return std::nullopt;
  }
  // Nearest float to the written number; beyond the float range this is an infinity, which
  // normalisation turns into the nearer bound.
  return std::strtof(node.text.c_str(), nullptr);
}

std::optional<bool> read_bool(const json::Node& node, JsonError& error) {
  if (node.type != json::Node::Type::Bool) {
    error = json::invalid_type(node, "a boolean");
    return std::nullopt;
  }
  return node.boolean;
}

}  // namespace

Appearance normalise_appearance(Appearance value) {
  const Appearance defaults;
  value.font_size = clamp_or_default(value.font_size, 16.0f, 120.0f, defaults.font_size);
  value.line_height = clamp_or_default(value.line_height, 1.0f, 2.2f, defaults.line_height);
  value.margin = clamp_or_default(value.margin, 0.0f, 96.0f, defaults.margin);
  value.reading_line = clamp_or_default(value.reading_line, 0.1f, 0.7f, defaults.reading_line);
  return value;
}

std::variant<Appearance, JsonError> read_appearance_json(const json::Node& value) {
  static constexpr json::Field kFields[] = {
      {"font_size", false}, {"line_height", false},       {"margin", false},
      {"font", false},      {"align", false},             {"bold", false},
      {"mirror_horizontal", false}, {"mirror_vertical", false}, {"reading_line", false},
  };
  // The values come back by position in kFields, whatever the order in the file. The fixed indices
  // below (0 to 2, 3, 4, 5 to 7, 8) therefore have to move with the table.
  const json::StructFields fields = json::read_struct(value, "Appearance", kFields);
  if (fields.error) return *fields.error;

  Appearance out;
  JsonError error;
  float* numbers[] = {&out.font_size, &out.line_height, &out.margin};
  for (std::size_t k = 0; k < 3; ++k) {
    // A field that was not given keeps the default its member initialiser put into `out`.
    if (!fields.values[k]) continue;
    auto number = read_f32(*fields.values[k], error);
    // One number of the wrong type refuses the whole record; fields already read are dropped with
    // `out`.
    if (!number) return error;
    *numbers[k] = *number;
  }
  // The fallback indices 0 and 1 are Sans and Center, the defaults in the struct, and have to
  // change with them. An unknown word such as "comic" thus gives Sans instead of an error.
  if (fields.values[3]) out.font = static_cast<Font>(enum_word(*fields.values[3], kFontWords).value_or(0));
  if (fields.values[4]) out.align = static_cast<Align>(enum_word(*fields.values[4], kAlignWords).value_or(1));
  bool* flags[] = {&out.bold, &out.mirror_horizontal, &out.mirror_vertical};
  for (std::size_t k = 0; k < 3; ++k) {
    // The three flags sit at positions 5 to 7 of kFields: k = 1 reads position 6,
    // mirror_horizontal.
    if (!fields.values[5 + k]) continue;
    auto flag = read_bool(*fields.values[5 + k], error);
    if (!flag) return error;
    *flags[k] = *flag;
  }
  if (fields.values[8]) {
    auto number = read_f32(*fields.values[8], error);
    if (!number) return error;
    out.reading_line = *number;
  }
  // The numbers are still as written here: a font_size of 500 leaves as 500, and only
  // normalise_appearance makes it 120.
  return out;
}

Appearance load_appearance(const Store& store) {
  const Appearance defaults = normalise_appearance(Appearance{});
  // A settings file that is there but does not read gives the defaults; the log says why.
  const auto skipped = [&](const std::string& reason) {
    log::warn(log::kState, "settings file {} not used, defaults instead: {}", store.appearance_path.string(), reason);
    return defaults;
  };
  int error = 0;
  const auto bytes = read_whole_file(store.appearance_path, error, kAppearanceFileLimit);
  // A missing file gives the defaults without a log line; every other read error is logged first.
  if (!bytes) return error == ENOENT ? defaults : skipped(read_error_text(error));
  const json::Parsed parsed = json::parse(*bytes);
  if (!parsed.value) return skipped(parsed.error.display());
  auto read = read_appearance_json(*parsed.value);
  if (auto* value = std::get_if<Appearance>(&read)) return normalise_appearance(*value);
  return skipped(std::get<JsonError>(read).display());
}

Result<Appearance> save_appearance_file(const Store& store, const Appearance& value) {
  const Appearance stored = normalise_appearance(value);
  // The value is normalised before it becomes text, so the file holds no number outside its range
  // and no NaN.
  auto written = replace_file(store.appearance_path, temp_path_for(store.appearance_path), appearance_file_text(stored));
  if (!written) return written.error();
  return stored;
}

std::string float_text(float value) {
  char buffer[32];
  // Without a precision argument, to_chars gives the shortest text that reads back as the same
  // float, and it ignores the locale, so the decimal sign is always a point.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  // Text with a point or an exponent is already a fractional form, and the "n" catches "nan" and
  // "inf". So 25 becomes "25.0", while 1e+20 stays as it is.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// Expects a normalised value: float_text would put a NaN or an infinity into the file as a bare
// word, which is not JSON.
std::string appearance_file_text(const Appearance& value) {
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string out = "{\n";
  out += "  \"font_size\": " + float_text(value.font_size) + ",\n";
  out += "  \"line_height\": " + float_text(value.line_height) + ",\n";
  out += "  \"margin\": " + float_text(value.margin) + ",\n";
  out += "  \"font\": \"" + std::string(kFontWords[static_cast<int>(value.font)]) + "\",\n";
  out += "  \"align\": \"" + std::string(kAlignWords[static_cast<int>(value.align)]) + "\",\n";
  out += std::string("  \"bold\": ") + flag(value.bold) + ",\n";
  out += std::string("  \"mirror_horizontal\": ") + flag(value.mirror_horizontal) + ",\n";
  out += std::string("  \"mirror_vertical\": ") + flag(value.mirror_vertical) + ",\n";
  out += "  \"reading_line\": " + float_text(value.reading_line) + "\n}";
  return out;
}

shell::Json appearance_json(const Appearance& value) {
  // The answer is dumped by nlohmann, which prints a double as the shortest text that reads back as
  // that double (".0" kept for whole numbers). Handing it the double nearest to the float's own
  // shortest text makes the answer print exactly as the file does: 0.15, not 0.15000000596046448.
  const auto number = [](float f) -> shell::Json {
    // JSON has no NaN or infinity, so either is answered as null.
    if (!std::isfinite(f)) return nullptr;
    return std::strtod(float_text(f).c_str(), nullptr);
  };
  shell::Json out = shell::Json::object();
  out["font_size"] = number(value.font_size);
  out["line_height"] = number(value.line_height);
  out["margin"] = number(value.margin);
  out["font"] = std::string(kFontWords[static_cast<int>(value.font)]);
  out["align"] = std::string(kAlignWords[static_cast<int>(value.align)]);
  out["bold"] = value.bold;
  out["mirror_horizontal"] = value.mirror_horizontal;
  out["mirror_vertical"] = value.mirror_vertical;
  out["reading_line"] = number(value.reading_line);
  return out;
}

}  // namespace lumen::desktop
