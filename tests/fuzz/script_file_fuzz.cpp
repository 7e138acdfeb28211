// Any bytes given to the script-file reader: no crash, no sanitizer report, and whatever reads as a
// script is written back byte-exact and reads back as the same script.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "desktop/store/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumen::desktop;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_script_file(bytes);
  if (auto* error = std::get_if<lumen::JsonError>(&parsed)) {
    if (error->message.empty() || error->line == 0) __builtin_trap();
    return 0;
  }
  const Script& script = std::get<Script>(parsed);
  const std::string text = script_file_text(script);
  auto again = parse_script_file(text);
  if (!std::holds_alternative<Script>(again) || std::get<Script>(again) != script) __builtin_trap();
  if (script_file_text(std::get<Script>(again)) != text) __builtin_trap();
  const ScriptView view = script_view(script);
  (void)script_view_json(view).dump();
  return 0;
}
