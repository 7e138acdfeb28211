/*
 * Turns a command that may answer from another thread into a blocking call, and reduces recorded
 * events to comparable state strings.
 */
#include "tests/voice/voice_fixture.h"

#include <stdexcept>

namespace lumen::test {

testing::Answer call(testing::FakeApp& app, void (*command)(shell::Invoke&), const std::string& name,
                     shell::Json args) {
  testing::Answer answer;
  auto invoke = testing::make_call(app, name, std::move(args), answer, std::string("overlay"));
  command(invoke);
  // A refused command still returns normally, so tests can check its message; only a missing
  // answer throws.
  if (!answer.wait()) throw std::runtime_error(name + " gave no answer");
  return answer;
}

std::vector<std::string> voice_states(const testing::FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& payload : app.payloads("voice")) out.push_back(payload["state"].get<std::string>());
  return out;
}

std::filesystem::path test_models() { return LUMEN_TEST_MODELS; }

}  // namespace lumen::test
