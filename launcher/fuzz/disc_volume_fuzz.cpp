// Fuzzes the disc volume search over a damaged or cut disc image: the search
// finds a volume only where its descriptor lies inside the image.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "launcher/sources/game_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::launcher;
  namespace fs = std::filesystem;
  static const fs::path file = [] {
    const fs::path folder = fs::temp_directory_path() / ("launcher-volume-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder / "disc.iso";
  }();
  // The input is the image from 64 KiB on, where the first known volume
  // descriptor lies; the bytes before it are zeros.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.seekp(0x10000);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  FileReader reader;
  if (!reader.Open(file)) return 0;
  const auto volume = FindXdvdfsVolume(reader);
  if (volume && *volume + 0x10000 + 20 > fs::file_size(file)) __builtin_trap();
  return 0;
}
