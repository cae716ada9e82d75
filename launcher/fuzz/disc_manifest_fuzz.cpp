// Fuzzes the disc manifest: any text is read or refused with a message, and
// a manifest that is read gives a canonical text that reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/install/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::launcher;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = ParseDiscManifest(text);
  if (!parsed) return 0;
  const std::string canonical = WriteDiscManifest(*parsed);
  const auto again = ParseDiscManifest(canonical);
  if (!again || WriteDiscManifest(*again) != canonical) __builtin_trap();
  return 0;
}
