// Fuzzes the reading of a settings file's text that the reader refuses: any
// text gives the values of the key in the order of the text, each inside it,
// none overlapping.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/settings_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t last = 0;
  for (const auto& [begin, end] : corvale::launcher::SettingValuesInLines(text, "profile.name")) {
    if (begin < last || end < begin || end > text.size()) __builtin_trap();
    last = end;
  }
  return 0;
}
