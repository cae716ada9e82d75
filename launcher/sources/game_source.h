#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::launcher {

// One file of a game source.
struct SourceFile {
  std::string path;     // relative to the top of the source, "/"-separated, UTF-8
  uint64_t size = 0;    // bytes
  uint64_t offset = 0;  // a disc image: where the file starts in the image; 0 for a folder
  uint64_t order = 0;   // the read-order key the list is sorted by
};

// The player's game files: a disc image or a folder. Owned by one owner,
// never copied.
class GameSource {
 public:
  GameSource() = default;
  GameSource(const GameSource&) = delete;
  GameSource& operator=(const GameSource&) = delete;
  virtual ~GameSource() = default;

  // Every file, in the source's order; built once when the source is opened.
  virtual const std::vector<SourceFile>& Files() const = 0;

  // Reads `length` bytes of `file` (a record of Files()) from `offset` on; true
  // only when all of them were read.
  virtual bool ReadAt(const SourceFile& file, uint64_t offset, void* buffer, uint64_t length) = 0;

  // True for a disc image, false for a folder.
  virtual bool IsDiscImage() const = 0;

  // The first file whose path equals `path`, ASCII letter case ignored; null
  // when there is none.
  const SourceFile* FindFile(std::string_view path) const;
};

}  // namespace corvale::launcher
