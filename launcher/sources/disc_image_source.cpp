/*
 * Lists the files of an XDVDFS disc image and reads their contents by position. Open finds the
 * partition, then ReadTree walks the directory tables with two explicit stacks, one of folders
 * still to read and one of entries in the current table. Each table's position and size come from
 * the image, so they are checked before the table is read, and a failure discards the half-built
 * source. ReadAt later needs only the open reader and the absolute offsets that the walk stored.
 */
#include "launcher/sources/disc_image_source.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "launcher/common/safe_path.h"
#include "launcher/install/hash.h"
#include "launcher/sources/game_lookup.h"

namespace corvale::launcher {

namespace {

constexpr uint64_t kSectorBytes = 2048;
constexpr uint64_t kVolumeDescriptorOffset = 0x10000;
// The fixed part before the name: two links (2 bytes each), start sector (4), size (4), attributes
// (1) and name length (1).
constexpr uint64_t kEntryHeaderBytes = 14;
constexpr uint16_t kFillerLink = 0xFFFF;
constexpr uint8_t kDirectoryAttribute = 0x10;

constexpr const char* kDamagedTree = "the directory tree is damaged";
constexpr const char* kTooManyEntries = "the image lists too many files";

// Built byte by byte, so an entry needs no alignment and the host's byte order doesn't matter.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

struct PendingDirectory {
  uint64_t position;  // absolute, in the image file
  uint64_t size;
  std::string path;  // "" for the root, else ending in "/"
  uint32_t depth;
};

}  // namespace

Result<std::unique_ptr<DiscImageSource>> DiscImageSource::Open(const std::filesystem::path& path) {
  std::unique_ptr<DiscImageSource> source(new DiscImageSource());
  if (Result<void> opened = source->reader_.Open(path); !opened) return Fail(std::move(opened.error()));
  std::optional<uint64_t> base = FindXdvdfsVolume(source->reader_);
  if (!base) return Fail("no Xbox file system (XDVDFS) in the image");
  // ReadTree adds this to every sector number, so it must be set first.
  source->partition_base_ = *base;
  if (Result<void> tree = source->ReadTree(); !tree) return Fail(std::move(tree.error()));
  return source;
}

Result<void> DiscImageSource::ReadTree() {
  uint8_t descriptor[kSectorBytes];
  if (!reader_.ReadAt(partition_base_ + kVolumeDescriptorOffset, descriptor, sizeof(descriptor))) {
    return Fail("can't read the volume descriptor");
  }
  const uint64_t image_size = ImageSize();

  // Sector numbers are 32 bits and count 2,048-byte sectors, so every position
  // and end is computed in 64 bits. Folders count against the entry limit as
  // files do, and the tables read may not add up to more than the image holds:
  // together these keep a damaged image from growing the directory stack or
  // reading table after table without end.
  std::vector<PendingDirectory> directories;
  // The root table's sector is at byte 20 and its size at byte 24. With a base of 0, sector 33
  // gives position 33 * 2048 = 67584.
  directories.push_back({partition_base_ + uint64_t{Le32(descriptor + 20)} * kSectorBytes, Le32(descriptor + 24), "", 0});
  std::unordered_set<uint64_t> tables_read;
  bool first_table = true;
  uint64_t entries = 0;
  uint64_t table_bytes_read = 0;
  uint64_t path_bytes = 0;
  std::vector<uint8_t> table;
  std::vector<uint64_t> walk;
  std::unordered_set<uint64_t> visited;

  while (!directories.empty()) {
    PendingDirectory directory = std::move(directories.back());
    directories.pop_back();
    if (directory.size == 0) continue;
    // A position seen before means that two folders share a table or that a folder leads back to
    // itself.
    if (directory.size > kMaxTableBytes || directory.depth > kMaxDepth || tables_read.contains(directory.position)) {
      return Fail(kDamagedTree);
    }
    tables_read.insert(directory.position);
    // The position is compared first so that the subtraction can't wrap below zero.
    if (directory.position > image_size || image_size - directory.position < directory.size) {
      return Fail("the image ends inside a directory (incomplete image?)");
    }
    // Tables at different positions can still overlap, which the set of positions doesn't notice;
    // the running total does.
    table_bytes_read += directory.size;
    if (table_bytes_read > image_size) return Fail(kDamagedTree);
    table.resize(directory.size);
    if (!reader_.ReadAt(directory.position, table.data(), table.size())) {
      return Fail("the image ends inside a directory (incomplete image?)");
    }
    if (first_table) {
      // The root is alone on the stack at the start, so the first table read is the root's.
      root_fingerprint_ = Xxh128(table).ToHex();
      first_table = false;
    }

    const uint64_t table_size = table.size();
    walk.assign(1, 0);
    visited.clear();
    while (!walk.empty()) {
      const uint64_t d = walk.back();
      walk.pop_back();
      // A repeated offset means that the links form a loop or that two entries share a child.
      if (visited.contains(d) || d + kEntryHeaderBytes > table_size) return Fail(kDamagedTree);
      visited.insert(d);
      const uint8_t* entry = table.data() + d;
      const uint16_t left = Le16(entry);
      const uint16_t right = Le16(entry + 2);
      if (left == kFillerLink && right == kFillerLink) continue;
      const uint64_t name_length = entry[13];
      if (name_length == 0 || d + kEntryHeaderBytes + name_length > table_size) return Fail(kDamagedTree);
      const std::string_view name(reinterpret_cast<const char*>(entry + kEntryHeaderBytes), name_length);
      if (!IsPlainEntryName(name)) return Fail("the disc image is damaged (a file name can't be read)");
      // Links count 4-byte units: a link of 9 leads to byte 36. Zero means no child, since offset
      // 0 is where the walk began.
      if (left != 0) walk.push_back(uint64_t{left} * 4);
      if (right != 0) walk.push_back(uint64_t{right} * 4);

      if (++entries > kMaxEntries) return Fail(kTooManyEntries);
      // The extra byte stands for a folder's closing slash and is counted for files too.
      path_bytes += directory.path.size() + name.size() + 1;
      if (path_bytes > kMaxPathBytes) return Fail(kTooManyEntries);
      const uint64_t position = partition_base_ + uint64_t{Le32(entry + 4)} * kSectorBytes;
      const uint64_t size = Le32(entry + 8);
      std::string full_path = directory.path;
      full_path += name;
      if (entry[12] & kDirectoryAttribute) {
        full_path += '/';
        directories.push_back({position, size, std::move(full_path), directory.depth + 1});
      } else {
        required_size_ = std::max(required_size_, position + size);
        // The position is stored twice, as the offset to read from and as the sort key.
        files_.push_back({std::move(full_path), size, position, position});
      }
    }
  }
  // Folders come off a stack, so files are found in no useful order. Sorted, a caller that reads
  // them in turn moves forward through the image.
  std::sort(files_.begin(), files_.end(), [](const SourceFile& a, const SourceFile& b) { return a.order < b.order; });
  return {};
}

bool DiscImageSource::ReadAt(const SourceFile& file, uint64_t offset, void* buffer, uint64_t length) {
  // For a file of 100 bytes, offset 90 with length 10 passes and length 11 fails. Testing the
  // offset first keeps the subtraction from wrapping.
  if (offset > file.size || file.size - offset < length) return false;
  if (length == 0) return true;
  return reader_.ReadAt(file.offset + offset, buffer, length);
}

}  // namespace corvale::launcher
