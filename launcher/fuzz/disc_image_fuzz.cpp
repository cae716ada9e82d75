// Fuzzes the reading of a chosen disc image: the directory tree of its Xbox
// file system, the files it lists and the probe's verdict. The input's first
// byte places the rest: an even byte puts it at 64 KiB, where the volume
// descriptor lies (the bytes before are zeros), an odd one at the image's
// start, where other kinds of files are told by their first bytes. Whatever
// the damage, an image opens or is refused with a message, every listed file
// is read inside its own range and the image, and the probe says what it found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "launcher/install/embedded_manifest.h"
#include "launcher/sources/disc_image_source.h"
#include "launcher/sources/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::launcher;
  namespace fs = std::filesystem;
  if (size == 0) return 0;
  static const fs::path file = [] {
    const fs::path folder = fs::temp_directory_path() / ("launcher-image-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder / "disc.iso";
  }();
  const uint64_t at = data[0] % 2 == 0 ? 0x10000 : 0;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  const uint64_t image_size = at + size - 1;

  if (Result<std::unique_ptr<DiscImageSource>> image = DiscImageSource::Open(file)) {
    DiscImageSource& source = **image;
    if (source.Files().size() > DiscImageSource::kMaxEntries || source.ImageSize() != image_size) __builtin_trap();
    std::vector<uint8_t> buffer(64);
    for (const SourceFile& listed : source.Files()) {
      if (listed.path.empty() || listed.path.back() == '/' || listed.offset + listed.size > source.RequiredSize()) {
        __builtin_trap();
      }
      // A range inside the file and the image reads; one past either does not.
      const uint64_t length = std::min<uint64_t>(listed.size, buffer.size());
      const bool inside = length == 0 || listed.offset + length <= image_size;
      if (source.ReadAt(listed, 0, buffer.data(), length) != inside) __builtin_trap();
      if (source.ReadAt(listed, listed.size, buffer.data(), 1)) __builtin_trap();
    }
  } else if (image.error().empty()) {
    __builtin_trap();
  }

  const ProbeResult probe = ProbeSource(file, EmbeddedDiscManifest());
  if (probe.headline.empty()) __builtin_trap();
  if ((probe.verdict == ProbeVerdict::Found) != (probe.game_source != nullptr)) __builtin_trap();
  return 0;
}
