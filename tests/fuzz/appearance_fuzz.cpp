// Any bytes given to the appearance reader: no crash, no sanitizer report; what reads is normalised
// into its ranges, and the file form of the normalised value reads back as that value.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "common/json_reader.h"
#include "desktop/store/appearance.h"

namespace {

bool within(float value, float low, float high) { return value >= low && value <= high; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumen::desktop;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const lumen::json::Parsed parsed = lumen::json::parse(bytes);
  if (!parsed.value) return 0;
  auto read = read_appearance_json(*parsed.value);
  if (!std::holds_alternative<Appearance>(read)) return 0;
  const Appearance normal = normalise_appearance(std::get<Appearance>(read));
  if (!within(normal.font_size, 16, 120) || !within(normal.line_height, 1, 2.2f) || !within(normal.margin, 0, 96) ||
      !within(normal.reading_line, 0.1f, 0.7f)) {
    __builtin_trap();
  }
  const lumen::json::Parsed again = lumen::json::parse(appearance_file_text(normal));
  if (!again.value) __builtin_trap();
  auto reread = read_appearance_json(*again.value);
  if (!std::holds_alternative<Appearance>(reread) || std::get<Appearance>(reread) != normal) __builtin_trap();
  (void)appearance_json(normal).dump();
  return 0;
}
