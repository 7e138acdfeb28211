/*
 * Resolves the call once on either branch; an empty text is still a string, not null.
 */
#include "desktop/overlay/option_string_response.h"

#include <utility>

namespace lumen::desktop {

void option_string_response(shell::Invoke& call, std::optional<std::string> text) {
  if (text) call.resolve(shell::Json(std::move(*text)));
  else call.resolve(nullptr);
}

}  // namespace lumen::desktop
