// The JSON value of command arguments, answers and event payloads. Ordered, so objects keep the
// key order the program writes (ScriptView, Appearance and VoiceStatus fix theirs).
#pragma once

#include <nlohmann/json.hpp>

namespace lumen::shell {
using Json = nlohmann::ordered_json;
}
