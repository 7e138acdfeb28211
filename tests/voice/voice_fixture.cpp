#include "tests/voice/voice_fixture.h"

#include <stdexcept>

namespace lumen::test {

CallResult::Answer call(RecordingApp& app, void (*command)(shell::Invoke&), const std::string& name,
                        shell::Json args) {
  auto result = std::make_shared<CallResult>();
  shell::Invoke invoke(name, std::move(args), std::string("overlay"), app, std::make_unique<ResultResponder>(result));
  command(invoke);
  auto answer = result->wait();
  if (!answer) throw std::runtime_error(name + " gave no answer");
  return *answer;
}

std::filesystem::path test_models() { return LUMEN_TEST_MODELS; }

}  // namespace lumen::test
