/*
 * Finds a file by its path, or a disc image's file system by its magic, taking the first match in
 * a fixed order.
 */
#include "launcher/sources/game_lookup.h"

#include <array>
#include <cstring>

#include "launcher/common/text.h"

namespace corvale::launcher {

const SourceFile* GameSource::FindFile(std::string_view path) const { return FindGameFile(*this, path); }

const SourceFile* FindGameFile(const GameSource& source, std::string_view path) {
  for (const SourceFile& file : source.Files()) {
    // Points into the source's own list, so it must not outlive the source.
    if (StringEquals(file.path, path)) return &file;
  }
  return nullptr;
}

std::optional<uint64_t> FindXdvdfsVolume(FileReader& image) {
  static constexpr std::array<uint64_t, 6> kVolumeOffsets = {0x0, 0xFB20, 0x20600, 0x2080000, 0xFD90000, 0x18300000};
  static constexpr char kMagic[] = "MICROSOFT*XBOX*MEDIA";
  constexpr uint64_t kDescriptorOffset = 0x10000;
  constexpr size_t kMagicBytes = sizeof(kMagic) - 1;
  for (uint64_t offset : kVolumeOffsets) {
    char bytes[kMagicBytes];
    // A failed read, as past a short image's end, just moves on to the next offset; 0xFB20 is
    // checked at 0x1FB20.
    if (image.ReadAt(offset + kDescriptorOffset, bytes, kMagicBytes) && std::memcmp(bytes, kMagic, kMagicBytes) == 0) {
      return offset;
    }
  }
  return std::nullopt;
}

}  // namespace corvale::launcher
