// How the built-in plugin commands read their arguments: by type, never by a conversion that can
// throw. A missing or mistyped argument rejects the call with the shell's argument text naming the
// command and the key, worded like the program's own commands ("invalid type: integer `5`, expected a
// string"), and the reader reports failure so that the command returns at once.
//
// Optional keys: absent and null both mean "not given". Keys inside an object argument are named by
// their path ("options.title", "options.filters[0].name").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invoke.h"
#include "shell/json.h"

namespace lumen::shell::channel::args {

// serde's words for a value of the wrong type: "integer `5`", "string \"x\"", "sequence", "map".
std::string unexpected(const Json& value);

// Rejects the call with the shell's argument text for `name`.
void reject_invalid(Invoke& call, std::string_view name, std::string_view reason);
void reject_type(Invoke& call, std::string_view name, const Json& value, std::string_view expected);

// The member `key` of the call's arguments; nullptr and the call rejected when it is missing.
const Json* required(Invoke& call, std::string_view key);
const std::string* required_string(Invoke& call, std::string_view key);
std::optional<std::int64_t> required_i64(Invoke& call, std::string_view key);

// The member `key` of `object`, nullptr when it is absent or null.
const Json* given(const Json& object, std::string_view key);

// False (the call rejected) when `key` of `object` holds another type; `out` is set only when the
// value is given.
bool optional_string(Invoke& call, const Json& object, std::string_view key, std::string_view name,
                     std::optional<std::string>& out);
bool optional_bool(Invoke& call, const Json& object, std::string_view key, std::string_view name, bool& out);

}  // namespace lumen::shell::channel::args
