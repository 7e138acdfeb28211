// What the voice tests share over the common fake shell: calls that wait for an answer from another
// thread, the `state` of each `voice` event, and the engine's test models.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/invoke.h"
#include "tests/support/fake_app.h"

namespace lumen::test {

// Calls `command` the way the dispatcher does and waits for its answer.
testing::Answer call(testing::FakeApp& app, void (*command)(shell::Invoke&), const std::string& name,
                     shell::Json args = shell::Json::object());

// The `state` of every `voice` event, in order.
std::vector<std::string> voice_states(const testing::FakeApp& app);

std::filesystem::path test_models();

}  // namespace lumen::test
