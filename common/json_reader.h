// A strict JSON reader that keeps what the program's own file readers need and a DOM hides: every
// member of an object in order (duplicates included), the source text of numbers, and the line and
// column at which each value ends, for messages of the form "{} at line {} column {}".
//
// Accepted: exactly one JSON value (RFC 8259), with only space, tab, line feed and carriage return
// around it. No comments, no trailing commas; a byte-order mark is not white space.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.h"

namespace lumen::json {

// 1-based line; column counts bytes on that line, 1-based, the last byte read included.
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};

struct Node;
struct Member;

struct Node {
  enum class Type { Null, Bool, Number, String, Array, Object };

  Type type = Type::Null;
  bool boolean = false;
  // String: the decoded text (UTF-8). Number: its source text, as written.
  std::string text;
  std::vector<Node> items;
  std::vector<Member> members;
  Position end;  // just after the value's last character

  // Number helpers: a number written without fraction or exponent.
  bool is_integer() const;
  bool is_negative() const;
  // The value of a non-negative integer that fits in 64 bits.
  std::optional<std::uint64_t> as_u64() const;
  // The value of an integer that fits in a signed 64-bit integer.
  std::optional<std::int64_t> as_i64() const;
  // Any number, rounded to the nearest double.
  double as_f64() const;
};

struct Member {
  std::string key;
  Position key_end;
  Node value;
};

struct Parsed {
  std::optional<Node> value;
  JsonError error;  // when value is empty
};

Parsed parse(std::string_view text);

// A fault found at `where` (usually a node's end).
JsonError error_at(Position where, std::string message);

// How a value that does not fit is named in a message: `string "abc"`, `integer `-1``,
// `floating point `1.5``, `boolean `true``, `null`, `sequence`, `map`.
std::string unexpected(const Node& node);
// "invalid type: {unexpected}, expected {expected}" at the node's end.
JsonError invalid_type(const Node& node, std::string_view expected);
// "invalid value: {unexpected}, expected {expected}" at the node's end.
JsonError invalid_value(const Node& node, std::string_view expected);

// Reads the fields of a struct written either as an object (keys matched exactly, any order, unknown
// keys skipped, a key twice refused) or as an array of values in field order. Returns one pointer per
// field, null where an optional field is absent. Messages: "missing field `{}`" (the first missing
// required field in declared order), "duplicate field `{}`", "invalid length {n}, expected struct {name}
// with {k} elements" (a short array whose missing fields are required), "trailing characters" (a longer
// array), "invalid type: ..., expected struct {name}" (neither object nor array).
struct Field {
  std::string_view name;
  bool required = true;
};
struct StructFields {
  std::vector<const Node*> values;
  std::optional<JsonError> error;
};
StructFields read_struct(const Node& node, std::string_view struct_name, std::span<const Field> fields);

// Integer readers in serde's words: "invalid type: floating point `512.0`, expected u64",
// "invalid value: integer `-1`, expected u64", "invalid value: integer `4294967296`, expected u32".
std::optional<std::uint64_t> read_u64(const Node& node, JsonError& error);
std::optional<std::uint32_t> read_u32(const Node& node, JsonError& error);
std::optional<std::int64_t> read_i64(const Node& node, JsonError& error);
std::optional<double> read_f64(const Node& node, JsonError& error);
std::optional<std::string> read_string(const Node& node, JsonError& error);

}  // namespace lumen::json
