#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/common/files.h"
#include "launcher/common/result.h"
#include "launcher/sources/game_source.h"

namespace corvale::launcher {

// A disc image read through the Xbox disc file system (XDVDFS) of its game
// partition. Open walks the whole directory tree once; afterwards only file
// contents are read.
class DiscImageSource final : public GameSource {
 public:
  // Directory tables larger than this are refused.
  static constexpr uint64_t kMaxTableBytes = 0x2000000;
  // Folders nest at most this many levels below the root (the root is level 0).
  static constexpr uint32_t kMaxDepth = 32;
  // At most this many entries (files and folders together) are listed.
  static constexpr uint64_t kMaxEntries = 200'000;
  // At most this many bytes of path text are kept for all entries together.
  static constexpr uint64_t kMaxPathBytes = 64ull << 20;

  // Opens the image and lists its files, sorted by their position in the
  // image. Errors are lower-case phrases (see the .cpp for the list).
  static Result<std::unique_ptr<DiscImageSource>> Open(const std::filesystem::path& path);

  const std::vector<SourceFile>& Files() const override { return files_; }
  // Fails when the range is not inside the file's listed size, or when it
  // passes the end of the image (a truncated image lists files it cannot hold).
  bool ReadAt(const SourceFile& file, uint64_t offset, void* buffer, uint64_t length) override;
  bool IsDiscImage() const override { return true; }

  // Where the XDVDFS partition starts in the image file.
  uint64_t PartitionBase() const { return partition_base_; }
  // The largest end (offset + size) of any listed file; an image shorter than
  // this is incomplete.
  uint64_t RequiredSize() const { return required_size_; }
  // XXH3-128 of the root directory table as 32 hex digits; empty when the root
  // table is empty.
  const std::string& RootFingerprint() const { return root_fingerprint_; }
  // The image file's size when it was opened.
  uint64_t ImageSize() const { return static_cast<uint64_t>(reader_.Size()); }

 private:
  DiscImageSource() = default;
  Result<void> ReadTree();

  FileReader reader_;
  uint64_t partition_base_ = 0;
  uint64_t required_size_ = 0;
  std::string root_fingerprint_;
  std::vector<SourceFile> files_;
};

}  // namespace corvale::launcher
