// A single-precision result as a JSON number: the double nearest to the shortest decimal that reads
// back as the float, so a page that parses the answer holds that decimal's value (0.1f arrives as 0.1,
// not as 0.10000000149011612, the float's own double).
#pragma once

#include "shell/json.h"

namespace lumen::desktop {

// `value` must be finite.
shell::Json float_json(float value);

}  // namespace lumen::desktop
