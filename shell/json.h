// The JSON value of command arguments, answers and event payloads. Ordered, so objects keep the
// key order the program writes (ScriptView, Appearance and VoiceStatus fix theirs).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace lumen::shell {
using Json = nlohmann::ordered_json;

// A value as compact JSON text for a page. Text that is not UTF-8 is written with U+FFFD in place of
// the bad bytes rather than throwing: what goes to a page must never end the program.
inline std::string page_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
}
