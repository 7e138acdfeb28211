#include "desktop/pacer/float_text.h"

#include <array>
#include <charconv>

namespace lumen::desktop {

// The JSON writer prints a double as a text that reads back as that double: for this double that is
// the float's shortest decimal itself, except for about one value in a thousand where its digit
// generator (Grisu2) gives up on the shortest form and writes 17 digits (0.0010000028000000001), which
// still read back as the very same double.
shell::Json float_json(float value) {
  // to_chars/from_chars ignore the locale, which GTK sets from the environment.
  std::array<char, 64> text{};
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
  double nearest = value;
  std::from_chars(text.data(), written.ptr, nearest);
  return shell::Json(nearest);
}

}  // namespace lumen::desktop
