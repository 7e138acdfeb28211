// Reading one message of the command channel: JSON text {"cmd": name, "args": object}. A message is
// refused before it is parsed when its arrays and objects nest deeper than kMaxNesting: nothing that
// later walks a value (serialising an event payload, copying it, freeing it) has to fear its depth.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "shell/json.h"

namespace lumen::shell::channel {

inline constexpr std::size_t kMaxNesting = 256;

// True when arrays and objects in `text` nest more than `limit` levels deep. Brackets inside strings do
// not count; text that is not JSON may be judged either way (the parser refuses it anyway).
bool nested_deeper_than(std::string_view text, std::size_t limit);

struct Request {
  std::string command;
  Json args;  // as given: the channel itself checks that it is an object
};

// The call a message carries, or the text that refuses it.
std::variant<Request, std::string> read_request(std::string_view text);

}  // namespace lumen::shell::channel
