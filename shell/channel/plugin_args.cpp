/*
 * Looks up arguments in a call's JSON and tests their type before reading them. Failures run
 * through reject_invalid, which answers the call; the command then sees only nullptr, nullopt or
 * false and must return without answering again. For type errors the value is recast as a
 * json::Node, so that the wording comes from the strict reader.
 */
#include "shell/channel/plugin_args.h"

#include <limits>

#include <fmt/format.h>

#include "common/json_reader.h"

namespace lumen::shell::channel::args {
namespace {

// A number's text as the strict reader holds it: an integer stays one, a fraction keeps its point.
std::string number_text(const Json& value) {
  // Tested first because is_number_integer is also true for unsigned values, and one above the
  // signed maximum would come out negative.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  std::string text = fmt::format("{}", value.get<double>());
  // A double such as 5.0 can print as "5" and would then read as an integer. Exponents are left
  // alone, and the "n" keeps "nan" and "inf" from gaining a ".0".
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// Yields a pointer into `object`, good only while that value lives unchanged. A value that is not
// an object simply has no members.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == key) return &*it;
  }
  return nullptr;
}

}  // namespace

std::string unexpected(const Json& value) {
  // Only the type and the scalar to be quoted are filled in; the contents of arrays and objects
  // are not copied.
  json::Node node;
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: node.type = json::Node::Type::Null; break;
    case Json::value_t::boolean:
      node.type = json::Node::Type::Bool;
      node.boolean = value.get<bool>();
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      node.type = json::Node::Type::Number;
      node.text = number_text(value);
      break;
    case Json::value_t::string:
      node.type = json::Node::Type::String;
      node.text = value.get_ref<const std::string&>();
      break;
    case Json::value_t::binary:
    case Json::value_t::array: node.type = json::Node::Type::Array; break;
    case Json::value_t::object: node.type = json::Node::Type::Object; break;
  }
  return json::unexpected(node);
}

void reject_invalid(Invoke& call, std::string_view name, std::string_view reason) {
  call.reject(invalid_args(call.command(), name, reason));
}

void reject_type(Invoke& call, std::string_view name, const Json& value, std::string_view expected) {
  reject_invalid(call, name, fmt::format("invalid type: {}, expected {}", unexpected(value), expected));
}

const Json* required(Invoke& call, std::string_view key) {
  // A null value counts as present here, so the typed readers below refuse it as a wrong type, not
  // as a missing key.
  const Json* found = member(call.args(), key);
  if (found == nullptr) {
    reject_invalid(call, key, fmt::format("command {} missing required key {}", call.command(), key));
  }
  return found;
}

const std::string* required_string(Invoke& call, std::string_view key) {
  const Json* value = required(call, key);
  if (value == nullptr) return nullptr;
  if (!value->is_string()) {
    reject_type(call, key, *value, "a string");
    return nullptr;
  }
  return value->get_ptr<const std::string*>();
}

std::optional<std::int64_t> required_i64(Invoke& call, std::string_view key) {
  const Json* value = required(call, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    // The parser stores non-negative integers as unsigned, so 5 comes this way.
    // 9223372036854775807 still passes; one more is rejected as an invalid value where the cast
    // would turn it negative.
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(number);
    }
    reject_invalid(call, key, fmt::format("invalid value: {}, expected i64", unexpected(*value)));
    return std::nullopt;
  }
  // Signed integers already fit. A fraction, even 5.0, falls through to the type error.
  if (value->is_number_integer()) return value->get<std::int64_t>();
  reject_type(call, key, *value, "i64");
  return std::nullopt;
}

const Json* given(const Json& object, std::string_view key) {
  const Json* found = member(object, key);
  return found != nullptr && !found->is_null() ? found : nullptr;
}

// `key` is what gets looked up and `name` is what the rejection shows, such as "title" and
// "options.title".
bool optional_string(Invoke& call, const Json& object, std::string_view key, std::string_view name,
                     std::optional<std::string>& out) {
  const Json* value = given(object, key);
  if (value == nullptr) return true;
  if (!value->is_string()) {
    reject_type(call, name, *value, "a string");
    return false;
  }
  out = value->get<std::string>();
  return true;
}

// Nothing is coerced: 1 or "true" rejects the call. When the key is not given, `out` keeps the
// default its caller put there.
bool optional_bool(Invoke& call, const Json& object, std::string_view key, std::string_view name, bool& out) {
  const Json* value = given(object, key);
  if (value == nullptr) return true;
  if (!value->is_boolean()) {
    reject_type(call, name, *value, "a boolean");
    return false;
  }
  out = value->get<bool>();
  return true;
}

}  // namespace lumen::shell::channel::args
