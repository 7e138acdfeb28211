/*
 * Turns a script into its stored JSON text and back, and derives what is shown about it. Parsing
 * and writing use the same four keys, so text from script_file_text reads back through
 * parse_script_file. A view adds a display title and word count computed from the title and body
 * at that moment, so neither can go stale in a file. The id check and id generator fit together:
 * generated ids use only characters the check accepts. Nothing here opens a script file or keeps
 * state between calls.
 */
#include "desktop/store/script.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>

#include <sys/random.h>

#include <fmt/format.h>

#include "desktop/store/files.h"
#include "desktop/store/text.h"

namespace lumen::desktop {
namespace {

constexpr std::size_t kTitleChars = 60;

// Neither a dot nor a slash passes, so an accepted id stays a single name when it becomes part of
// a path.
bool is_id_char(char c) {
  return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<std::string> display_title_from_body(std::string_view body) {
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    // Trimming also drops the carriage return of a CR LF line end.
    const std::string_view line = text::trim(body.substr(start, end - start));
    if (!line.empty()) {
      // The limit counts characters, not bytes, so a multi-byte character is not split. A line of
      // 61 characters gives the first 60 plus the ellipsis; one of exactly 60 stays whole.
      const std::string_view head = text::first_scalars(line, kTitleChars);
      std::string title(head);
      if (head.size() < line.size()) title += "\u2026";
      return title;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// A title that is blank after trimming counts as missing and the body supplies the text; if both
// are blank, display_title stays empty. A given title is not shortened, and only the body's words
// are counted.
ScriptSummary script_summary(std::string_view title, std::string_view body) {
  ScriptSummary summary;
  const std::string_view trimmed = text::trim(title);
  if (!trimmed.empty()) {
    summary.display_title = std::string(trimmed);
  } else if (auto from_body = display_title_from_body(body)) {
    summary.display_title = std::move(*from_body);
  }
  summary.word_count = text::word_count(body);
  return summary;
}

ScriptView script_view(Script script) {
  // This must come before the moves below, which take the title and body out of the script.
  ScriptSummary summary = script_summary(script.title, script.body);
  return ScriptView{std::move(script.id),           std::move(script.title), std::move(script.body),
                    script.updated_ms,              std::move(summary.display_title),
                    summary.word_count};
}

shell::Json script_view_json(const ScriptView& view) {
  shell::Json out = shell::Json::object();
  out["id"] = view.id;
  out["title"] = view.title;
  out["body"] = view.body;
  out["updated_ms"] = view.updated_ms;
  out["display_title"] = view.display_title;
  out["word_count"] = view.word_count;
  return out;
}

Outcome validate_script_id(std::string_view id) {
  // The loop does not run for an empty id, so emptiness is rejected here. The UUID shape is not
  // required: "-" or "a1" passes.
  bool valid = !id.empty();
  for (char c : id) valid = valid && is_id_char(c);
  if (!valid) return AppError::invalid(fmt::format("bad script id: {}", id));
  return Done{};
}

Result<std::string> new_script_id() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what has already arrived.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return AppError::io(os_error_text(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  // Only the top four bits change here: 0xAB becomes 0x4B. In byte 8 only the top two do: 0xFF
  // becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant: bits 1 0
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(36);
  for (int k = 0; k < 16; ++k) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters
    // in total.
    if (k == 4 || k == 6 || k == 8 || k == 10) id += '-';
    id += kHex[bytes[k] >> 4];
    id += kHex[bytes[k] & 0x0F];
  }
  return id;
}

std::int64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test for
    // control characters below; as unsigned it is 195 and is copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char escape[7];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string script_file_text(const Script& script) {
  std::string out;
  out.reserve(script.title.size() + script.body.size() + script.id.size() + 80);
  out += "{\n  \"id\": ";
  append_json_string(out, script.id);
  out += ",\n  \"title\": ";
  append_json_string(out, script.title);
  out += ",\n  \"body\": ";
  append_json_string(out, script.body);
  out += ",\n  \"updated_ms\": ";
  // The longest 64-bit value takes 20 characters including the minus sign, so the conversion
  // always fits.
  char number[24];
  const auto [end, ec] = std::to_chars(number, number + sizeof number, script.updated_ms);
  out.append(number, end);
  out += "\n}";
  return out;
}

std::variant<Script, JsonError> parse_script_file(std::string_view bytes) {
  json::Parsed parsed = json::parse(bytes);
  if (!parsed.value) return std::move(parsed.error);
  // The order fixes the indices used below: values[0] is the id and values[3] the time. They are
  // dereferenced only after fields.error has been ruled out, and the first value of the wrong type
  // ends the read.
  static constexpr json::Field kFields[] = {{"id"}, {"title"}, {"body"}, {"updated_ms"}};
  const json::StructFields fields = json::read_struct(*parsed.value, "Script", kFields);
  if (fields.error) return *fields.error;
  JsonError error;
  Script script;
  auto id = json::read_string(*fields.values[0], error);
  if (!id) return error;
  auto title = json::read_string(*fields.values[1], error);
  if (!title) return error;
  auto body = json::read_string(*fields.values[2], error);
  if (!body) return error;
  auto updated = json::read_i64(*fields.values[3], error);
  if (!updated) return error;
  return Script{std::move(*id), std::move(*title), std::move(*body), *updated};
}

}  // namespace lumen::desktop
