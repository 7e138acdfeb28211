// Answers a command whose result is an optional text: a JSON string, or JSON null when absent.
#pragma once

#include <optional>
#include <string>

#include "shell/invoke.h"

namespace lumen::desktop {

void option_string_response(shell::Invoke& call, std::optional<std::string> text);

}  // namespace lumen::desktop
