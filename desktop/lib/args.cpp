/*
 * Decodes named command arguments from the call's JSON. Each typed getter goes through present,
 * which finds the key or rejects the call, and then checks the JSON type before converting. An
 * empty result therefore means the call is already rejected, and the caller must not answer it
 * again. Rejection texts and whole-value conversion share node_at, so a value is described by the
 * same rules by which it is converted.
 */
#include "desktop/lib/args.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace lumen::desktop::args {
namespace {

// Bounds the recursion of node_at. Starting from 0, a container at depth 63 still gets its
// children; one at depth 64 comes out empty, while strings and numbers there keep their text.
constexpr int kNodeDepth = 64;

// The result points into `object` and lives only as long as that JSON is unchanged. Arguments that
// are not an object count as having no keys.
const shell::Json* find(const shell::Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == key) return &*it;
  }
  return nullptr;
}

std::string number_text(const shell::Json& value) {
  // Unsigned must be tested first, because is_number_integer is also true for unsigned values:
  // 18446744073709551615 read as int64 would come out as -1.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  // A fractional number keeps a fraction or an exponent in its text, so it never reads as an integer.
  std::string text = fmt::format("{}", value.get<double>());
  // A bare "2" becomes "2.0", while "1e+30" is left alone; the n in the set catches "nan" and
  // "inf".
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

json::Node node_at(const shell::Json& value, int depth) {
  json::Node node;
  switch (value.type()) {
    case shell::Json::value_t::null:
    case shell::Json::value_t::discarded: node.type = json::Node::Type::Null; break;
    case shell::Json::value_t::boolean:
      node.type = json::Node::Type::Bool;
      node.boolean = value.get<bool>();
      break;
    case shell::Json::value_t::number_integer:
    case shell::Json::value_t::number_unsigned:
    case shell::Json::value_t::number_float:
      node.type = json::Node::Type::Number;
      node.text = number_text(value);
      break;
    case shell::Json::value_t::string:
      node.type = json::Node::Type::String;
      node.text = value.get_ref<const std::string&>();
      break;
    case shell::Json::value_t::binary:
    case shell::Json::value_t::array:
      node.type = json::Node::Type::Array;
      // A binary value is not an array to is_array, so it becomes an Array node without items.
      if (depth < kNodeDepth && value.is_array()) {
        for (const auto& item : value) node.items.push_back(node_at(item, depth + 1));
      }
      break;
    case shell::Json::value_t::object:
      node.type = json::Node::Type::Object;
      if (depth < kNodeDepth) {
        for (auto it = value.begin(); it != value.end(); ++it) {
          node.members.push_back(json::Member{it.key(), {}, node_at(it.value(), depth + 1)});
        }
      }
      break;
  }
  return node;
}

// serde's words for a value that does not fit: `string "x"`, `integer `-1``, `floating point `1.5``...
std::string unexpected(const shell::Json& value) {
  // Starting at the depth limit keeps the conversion shallow: a large array or object is described
  // without copying its contents.
  json::Node shallow = node_at(value, kNodeDepth);
  return json::unexpected(shallow);
}

std::string invalid_type(const shell::Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}

// A key holding JSON null counts as present, so it is rejected later by the getter's type check
// and not as a missing key.
const shell::Json* present(shell::Invoke& call, std::string_view key) {
  const shell::Json* found = find(call.args(), key);
  if (found == nullptr) {
    reject_invalid(call, key, fmt::format("command {} missing required key {}", call.command(), key));
  }
  return found;
}

}  // namespace

std::shared_ptr<AppState> app_state(shell::Invoke& call) {
  auto state = call.app().state<AppState>();
  if (!state) call.reject(shell::state_not_managed(call.command()));
  return state;
}

void reject_invalid(shell::Invoke& call, std::string_view key, std::string_view reason) {
  call.reject(shell::invalid_args(call.command(), key, reason));
}

const shell::Json* value(shell::Invoke& call, std::string_view key) { return present(call, key); }

std::optional<std::string> string(shell::Invoke& call, std::string_view key) {
  const shell::Json* found = present(call, key);
  if (found == nullptr) return std::nullopt;
  if (!found->is_string()) {
    reject_invalid(call, key, invalid_type(*found, "a string"));
    return std::nullopt;
  }
  return found->get<std::string>();
}

std::optional<std::uint32_t> whole(shell::Invoke& call, std::string_view key) {
  const shell::Json* found = present(call, key);
  if (found == nullptr) return std::nullopt;
  if (found->is_number_unsigned()) {
    const auto number = found->get<std::uint64_t>();
    // A number out of range falls through to the last rejection: 4294967296 and -1 are an "invalid
    // value", while 3.0, stored as a float, is an "invalid type".
    if (number <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(number);
  } else if (found->is_number_integer()) {
    // Values built in C++ arrive as signed integers; "-0" parses as one too.
    const auto number = found->get<std::int64_t>();
    if (number >= 0 && number <= std::int64_t{std::numeric_limits<std::uint32_t>::max()})
      return static_cast<std::uint32_t>(number);
  } else {
    reject_invalid(call, key, invalid_type(*found, "u32"));
    return std::nullopt;
  }
  reject_invalid(call, key, fmt::format("invalid value: {}, expected u32", unexpected(*found)));
  return std::nullopt;
}

std::optional<float> f32(shell::Invoke& call, std::string_view key) {
  const shell::Json* found = present(call, key);
  if (found == nullptr) return std::nullopt;
  if (!found->is_number()) {
    reject_invalid(call, key, invalid_type(*found, "f32"));
    return std::nullopt;
  }
  // Integers go straight to float so that they are rounded once. Through double, 2^60 + 2^36 + 1
  // would first lose its 1, then tie and round down to 2^60, not up to 2^60 + 2^37.
  if (found->is_number_unsigned()) return static_cast<float>(found->get<std::uint64_t>());
  if (found->is_number_integer()) return static_cast<float>(found->get<std::int64_t>());
  return static_cast<float>(found->get<double>());
}

std::optional<double> f64(shell::Invoke& call, std::string_view key) {
  const shell::Json* found = present(call, key);
  if (found == nullptr) return std::nullopt;
  if (!found->is_number()) {
    reject_invalid(call, key, invalid_type(*found, "f64"));
    return std::nullopt;
  }
  // Integers are accepted too; beyond 2^53 they are rounded, so 9007199254740993 gives
  // 9007199254740992.
  return found->get<double>();
}

json::Node to_node(const shell::Json& value) { return node_at(value, 0); }

}  // namespace lumen::desktop::args
