// What every command wrapper takes out of its call: the managed AppState and the named arguments,
// each decoded to its type. A missing or mistyped argument, or a missing state, rejects the call with
// the shell's own text naming the command (and the key) and gives nullopt/nullptr: the wrapper then
// returns at once, having read, written and emitted nothing.
//
// Types: a string is a JSON string; a whole number is a JSON integer from 0 to 4294967295 written
// without fraction or exponent; a 32-bit or 64-bit number is any JSON number, held at that width.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "desktop/state/app_state.h"
#include "shell/invoke.h"
#include "shell/json.h"

namespace lumen::desktop::args {

std::shared_ptr<AppState> app_state(shell::Invoke& call);

std::optional<std::string> string(shell::Invoke& call, std::string_view key);
std::optional<std::uint32_t> whole(shell::Invoke& call, std::string_view key);
std::optional<float> f32(shell::Invoke& call, std::string_view key);
std::optional<double> f64(shell::Invoke& call, std::string_view key);
// The argument's JSON value as it came; nullptr (and the call rejected) when it is missing.
const shell::Json* value(shell::Invoke& call, std::string_view key);

// Rejects the call with the shell's argument text for `key`.
void reject_invalid(shell::Invoke& call, std::string_view key, std::string_view reason);

// An argument value as the strict reader's node, so that a record (the Appearance) is read by the same
// code for a file and for an argument. Nothing below 64 levels is kept but each value's type: no
// reader of ours looks that deep.
json::Node to_node(const shell::Json& value);

}  // namespace lumen::desktop::args
