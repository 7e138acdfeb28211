/*
 * Turns a message's text into a command name with its arguments, or into the sentence that refuses
 * it. The depth scan reads the raw text before the parser does, and malformed input is reported
 * through the return value.
 */
#include "shell/channel/message.h"

#include <fmt/format.h>

namespace lumen::shell::channel {

bool nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (in_string) {
      if (c == '\\') {
        ++k;  // the escaped character, whatever it is, cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The guard on depth matters because the count is unsigned: a stray "]" at depth 0 would
      // wrap it to its maximum.
      --depth;
    }
  }
  return false;
}

std::variant<Request, std::string> read_request(std::string_view text) {
  if (nested_deeper_than(text, kMaxNesting)) {
    return fmt::format("a command call may nest arrays and objects at most {} levels deep", kMaxNesting);
  }
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return std::string("a command call must be JSON text");
  // A message that is not an object ends up at end() too, so it shares the refusal below.
  const auto name = message.is_object() ? message.find("cmd") : message.end();
  if (name == message.end() || !name->is_string()) return std::string("a command call needs a command name");
  // Without "args" the call gets an empty object; an explicit null is kept as null.
  Request request{std::move(name->get_ref<std::string&>()), Json::object()};
  if (auto args = message.find("args"); args != message.end()) request.args = std::move(*args);
  return request;
}

}  // namespace lumen::shell::channel
