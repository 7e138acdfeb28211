/*
 * Parses one JSON text into a tree of Nodes by recursive descent, then turns nodes into typed
 * values. parse runs a one-use Reader whose methods share a byte index, a line and column, and one
 * error; the first failure sets the error and unwinds as false. The tree keeps number text and end
 * positions, so the second stage, read_struct and the read_ functions, can still point at a place
 * in the source. A caller must parse first, pick fields with read_struct, then convert the nodes
 * it points to while the tree is still alive.
 */
#include "common/json_reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "common/utf8.h"

namespace lumen::json {
namespace {

// Bounds the recursion, and so the call stack, on nested input. The outermost array or object is
// entered at depth 0, so 128 nested ones pass and the 129th is refused; a plain value inside the
// 128th is still read.
constexpr int kMaxDepth = 128;

// i_ and pos_ move only in advance, one byte at a time, so they stay in step. peek and advance
// need a byte to be left, so callers must know that at_end is false. A method that returns false
// has set error_, and its callers return at once without touching it.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Parsed run() {
    Parsed out;
    Node root;
    skip_space();
    if (!value(root, 0)) {
      out.error = std::move(error_);
      return out;
    }
    skip_space();
    if (i_ < text_.size()) {
      advance();
      out.error = error_at(pos_, "trailing characters");
      return out;
    }
    out.value = std::move(root);
    return out;
  }

 private:
  bool at_end() const { return i_ >= text_.size(); }
  char peek() const { return text_[i_]; }
  char advance() {
    const char c = text_[i_++];
    if (c == '\n') {
      ++pos_.line;
      pos_.column = 0;
    } else {
      ++pos_.column;
    }
    return c;
  }
  // Reports at the last byte read, which suits the end of the text and faults in characters
  // already taken.
  bool fail(std::string message) {
    error_ = error_at(pos_, std::move(message));
    return false;
  }
  // Errors found on the character just looked at report that character's column.
  bool fail_here(std::string message) {
    // Advancing over a line feed would move the error to column 0 of the next line. A raw line
    // feed straight after the three bytes "ab is thus reported at column 4 of the line it ends.
    if (peek() == '\n') {
      error_ = error_at({pos_.line, pos_.column + 1}, std::move(message));
      return false;
    }
    advance();
    return fail(std::move(message));
  }
  void skip_space() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      advance();
    }
  }
  // Does not look at what follows the word: nullx matches here and then fails in run as trailing
  // characters, while nulx fails here at column 4.
  bool literal(std::string_view word) {
    for (char expected : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != expected) return fail_here("expected ident");
      advance();
    }
    return true;
  }

  // Picks the reader by the first byte; the caller has already skipped white space. depth counts
  // the arrays and objects around this value. The opening quote, bracket or brace is consumed
  // here, so string, array and object start just after it.
  bool value(Node& node, int depth) {
    if (at_end()) return fail("EOF while parsing a value");
    const char c = peek();
    switch (c) {
      case 'n':
        node.type = Node::Type::Null;
        if (!literal("null")) return false;
        break;
      case 't':
        node.type = Node::Type::Bool;
        node.boolean = true;
        if (!literal("true")) return false;
        break;
      case 'f':
        node.type = Node::Type::Bool;
        if (!literal("false")) return false;
        break;
      case '"':
        node.type = Node::Type::String;
        advance();
        if (!string(node.text)) return false;
        break;
      case '[':
        if (depth >= kMaxDepth) return fail_here("recursion limit exceeded");
        node.type = Node::Type::Array;
        advance();
        if (!array(node, depth + 1)) return false;
        break;
      case '{':
        if (depth >= kMaxDepth) return fail_here("recursion limit exceeded");
        node.type = Node::Type::Object;
        advance();
        if (!object(node, depth + 1)) return false;
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          node.type = Node::Type::Number;
          if (!number(node.text)) return false;
          break;
        }
        return fail_here("expected value");
    }
    // pos_ is now on the value's last byte, since the white space after it has not been skipped;
    // later type errors report this place.
    node.end = pos_;
    return true;
  }

  bool digits() {
    if (at_end() || peek() < '0' || peek() > '9') {
      if (at_end()) return fail("EOF while parsing a value");
      return fail_here("invalid number");
    }
    while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    return true;
  }

  bool number(std::string& out) {
    const std::size_t start = i_;
    if (peek() == '-') advance();
    if (at_end()) return fail("EOF while parsing a value");
    // A leading zero must stand alone: 0 and 0.5 pass, 01 fails at its second digit.
    if (peek() == '0') {
      advance();
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail_here("invalid number");
    } else if (!digits()) {
      return false;
    }
    if (!at_end() && peek() == '.') {
      advance();
      if (!digits()) return false;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (!digits()) return false;
    }
    out.assign(text_.substr(start, i_ - start));
    // Checks the range with the same helpers that later read the number. Integers that fit in 64
    // bits pass as they are; larger ones and fractions pass when they have a finite double, so
    // 18446744073709551616 is kept and 1e400 is refused.
    Node probe;
    probe.type = Node::Type::Number;
    probe.text = out;
    if (!probe.as_u64() && !probe.as_i64() && !std::isfinite(probe.as_f64())) return fail("number out of range");
    return true;
  }

  bool hex4(std::uint32_t& unit) {
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = advance();
      unit <<= 4;
      if (c >= '0' && c <= '9') unit |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') unit |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') unit |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return fail("invalid escape");
    }
    return true;
  }

  // Starts after the backslash and appends the decoded character. A code unit outside the
  // surrogate range is complete by itself; a high surrogate needs a low one right behind it as a
  // second escape.
  bool escape(std::string& out) {
    if (at_end()) return fail("EOF while parsing a string");
    const char c = advance();
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return fail("invalid escape");
    }
    std::uint32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (at_end() || peek() != '\\') return fail("unexpected end of hex escape");
      advance();
      if (at_end() || peek() != 'u') return fail("unexpected end of hex escape");
      advance();
      std::uint32_t low = 0;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::append(out, unit);
    return true;
  }

  // One UTF-8 sequence starting at the current byte (already known to be >= 0x80), copied as is.
  bool multibyte(std::string& out) {
    const auto sequence = utf8::decode(text_, i_);
    if (sequence.valid) {
      out.append(text_.substr(i_, sequence.length));
      for (std::size_t k = 0; k < sequence.length; ++k) advance();
      return true;
    }
    // An error points where a scan of the sequence's shape stops: at a lead byte that starts none, at
    // the first byte that is no continuation byte, at the end of the text, or just after a sequence
    // of the right shape whose value is not allowed (overlong, a surrogate, above U+10FFFF).
    const std::size_t length = utf8::sequence_length(static_cast<unsigned char>(peek()));
    if (length == 0) return fail_here("invalid unicode code point");
    advance();
    for (std::size_t k = 1; k < length; ++k) {
      if (at_end()) return fail("EOF while parsing a string");
      if (!utf8::is_continuation(static_cast<unsigned char>(peek()))) return fail_here("invalid unicode code point");
      advance();
    }
    return fail("invalid unicode code point");
  }

  // Reads up to and including the closing quote; the opening one is already consumed. Text is
  // appended to out, which callers pass in empty. Bytes from 0x80 on go through multibyte, so that
  // malformed UTF-8 is refused.
  bool string(std::string& out) {
    while (true) {
      if (at_end()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return true;
      }
      if (c == '\\') {
        advance();
        if (!escape(out)) return false;
      } else if (c < 0x20) {
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      } else if (c < 0x80) {
        out += static_cast<char>(c);
        advance();
      } else if (!multibyte(out)) {
        return false;
      }
    }
  }

  // Starts after the bracket, with depth already raised for the items. The empty list is handled
  // before the loop, because inside it a value must follow: [1,] is refused as a trailing comma.
  bool array(Node& node, int depth) {
    skip_space();
    if (at_end()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      return true;
    }
    while (true) {
      Node item;
      if (!value(item, depth)) return false;
      node.items.push_back(std::move(item));
      skip_space();
      if (at_end()) return fail("EOF while parsing a list");
      const char c = peek();
      if (c == ']') {
        advance();
        return true;
      }
      if (c != ',') return fail_here("expected `,` or `]`");
      advance();
      skip_space();
      if (!at_end() && peek() == ']') return fail_here("trailing comma");
    }
  }

  // Members stay in source order and repeated keys are not merged, since read_struct has to see
  // both to refuse a duplicate.
  bool object(Node& node, int depth) {
    skip_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      return true;
    }
    while (true) {
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') return fail_here("key must be a string");
      advance();
      Member member;
      if (!string(member.key)) return false;
      // Taken before the colon is read, so a duplicate-field message points at the key and not at
      // its value.
      member.key_end = pos_;
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail_here("expected `:`");
      advance();
      skip_space();
      if (!value(member.value, depth)) return false;
      node.members.push_back(std::move(member));
      skip_space();
      if (at_end()) return fail("EOF while parsing an object");
      const char c = peek();
      if (c == '}') {
        advance();
        return true;
      }
      if (c != ',') return fail_here("expected `,` or `}`");
      advance();
      skip_space();
      if (!at_end() && peek() == '}') return fail_here("trailing comma");
    }
  }

  std::string_view text_;
  std::size_t i_ = 0;
  Position pos_;
  JsonError error_;
};

// Keeps whole doubles recognisable as floating point in messages: 512 becomes 512.0. Text with a
// point or an exponent stays as it is, and the n in the set leaves inf and nan alone.
std::string float_text(double value) {
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

// Judged by spelling and not by value: 512.0 and 5e2 are no integers here, though both are whole
// numbers.
bool Node::is_integer() const {
  return type == Type::Number && text.find_first_of(".eE") == std::string::npos;
}

bool Node::is_negative() const { return type == Type::Number && !text.empty() && text[0] == '-'; }

std::optional<std::uint64_t> Node::as_u64() const {
  if (!is_integer() || is_negative()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> Node::as_i64() const {
  if (!is_integer()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

double Node::as_f64() const {
  if (type != Type::Number) return 0.0;
  // strtod is correctly rounded in glibc; from_chars for double would also do, but strtod reports
  // overflow as HUGE_VAL, which the parser turns into "number out of range".
  return std::strtod(text.c_str(), nullptr);
}

Parsed parse(std::string_view text) { return Reader(text).run(); }

JsonError error_at(Position where, std::string message) { return {std::move(message), where.line, where.column}; }

std::string unexpected(const Node& node) {
  switch (node.type) {
    case Node::Type::Null: return "null";
    case Node::Type::Bool: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Type::String: return "string " + quoted(node.text);
    case Node::Type::Array: return "sequence";
    case Node::Type::Object: return "map";
    case Node::Type::Number:
      // Unsigned is tried first, so values up to 18446744073709551615 are named as integers, then
      // negative ones. An integer too large for both is named as a floating point.
      if (auto u = node.as_u64()) return fmt::format("integer `{}`", *u);
      if (auto s = node.as_i64()) return fmt::format("integer `{}`", *s);
      return fmt::format("floating point `{}`", float_text(node.as_f64()));
  }
  return "value";
}

JsonError invalid_type(const Node& node, std::string_view expected) {
  return error_at(node.end, fmt::format("invalid type: {}, expected {}", unexpected(node), expected));
}

JsonError invalid_value(const Node& node, std::string_view expected) {
  return error_at(node.end, fmt::format("invalid value: {}, expected {}", unexpected(node), expected));
}

// The returned pointers lead into node, which must outlive them and stay unchanged. In an object,
// duplicates are looked for before missing fields, so input with both faults reports the
// duplicate.
StructFields read_struct(const Node& node, std::string_view struct_name, std::span<const Field> fields) {
  StructFields out;
  out.values.assign(fields.size(), nullptr);
  if (node.type == Node::Type::Object) {
    for (const Member& member : node.members) {
      for (std::size_t k = 0; k < fields.size(); ++k) {
        if (member.key != fields[k].name) continue;
        if (out.values[k] != nullptr) {
          out.error = error_at(member.key_end, fmt::format("duplicate field `{}`", fields[k].name));
          return out;
        }
        // A member written as null still counts as present: the pointer is set, and the reader of
        // that field decides about it.
        out.values[k] = &member.value;
        break;
      }
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (fields[k].required && out.values[k] == nullptr) {
        out.error = error_at(node.end, fmt::format("missing field `{}`", fields[k].name));
        return out;
      }
    }
    return out;
  }
  if (node.type == Node::Type::Array) {
    const std::size_t given = node.items.size();
    if (given > fields.size()) {
      out.error = error_at(node.items[fields.size()].end, "trailing characters");
      return out;
    }
    for (std::size_t k = 0; k < given; ++k) out.values[k] = &node.items[k];
    // A short array leaves its tail null, which is accepted while the fields there are optional;
    // the first required one gives the error.
    for (std::size_t k = given; k < fields.size(); ++k) {
      if (fields[k].required) {
        out.error = error_at(node.end, fmt::format("invalid length {}, expected struct {} with {} elements", given,
                                                   struct_name, fields.size()));
        return out;
      }
    }
    return out;
  }
  out.error = invalid_type(node, fmt::format("struct {}", struct_name));
  return out;
}

std::optional<std::uint64_t> read_u64(const Node& node, JsonError& error) {
  if (auto value = node.as_u64()) return value;
  // -1 is an integer outside the range, so its value is at fault; 1.5 or a string has the wrong
  // type.
  if (node.type == Node::Type::Number && node.as_i64()) error = invalid_value(node, "u64");
  else error = invalid_type(node, "u64");
  return std::nullopt;
}

std::optional<std::uint32_t> read_u32(const Node& node, JsonError& error) {
  // Goes through 64 bits to tell too large from wrong type: 4294967296 is an invalid value, not an
  // invalid type.
  if (auto value = node.as_u64()) {
    if (*value <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(*value);
    error = invalid_value(node, "u32");
    return std::nullopt;
  }
  if (node.type == Node::Type::Number && node.as_i64()) error = invalid_value(node, "u32");
  else error = invalid_type(node, "u32");
  return std::nullopt;
}

std::optional<std::int64_t> read_i64(const Node& node, JsonError& error) {
  if (auto value = node.as_i64()) return value;
  if (node.as_u64()) error = invalid_value(node, "i64");
  else error = invalid_type(node, "i64");
  return std::nullopt;
}

std::optional<double> read_f64(const Node& node, JsonError& error) {
  if (node.type == Node::Type::Number) return node.as_f64();
  error = invalid_type(node, "f64");
  return std::nullopt;
}

std::optional<std::string> read_string(const Node& node, JsonError& error) {
  if (node.type == Node::Type::String) return node.text;
  error = invalid_type(node, "a string");
  return std::nullopt;
}

}  // namespace lumen::json
