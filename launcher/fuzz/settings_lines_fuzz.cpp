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
  for (const corvale::launcher::LineValue& value : corvale::launcher::SettingValuesInLines(text, "profile.name")) {
    if (value.begin < last || value.end < value.begin || value.end > text.size()) __builtin_trap();
    last = value.end;
  }
  return 0;
}
