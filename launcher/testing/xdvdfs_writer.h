#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale::launcher::testing {

// One directory entry as it goes into its table; the writer's hooks may change
// it before it is written.
struct XdvdfsRawEntry {
  uint16_t left = 0;   // in 4-byte units from the table's start; 0 = none
  uint16_t right = 0;
  uint32_t sector = 0;  // counted from the partition base
  uint32_t size = 0;
  uint8_t attributes = 0;  // 0x10 = folder
  uint8_t name_length = 0;
  // Written into the space laid out for the original name: cut to it, or
  // padded with zero bytes.
  std::string name;
};

// Writes Xbox disc images (XDVDFS) for tests: files and folders at any
// partition base, each folder's entries as a balanced tree that starts at byte 0
// of its table, entries never crossing a sector, the rest of each table filled
// with 0xFF. Contents are written with pwrite into a sparse file, so files
// given only a size, and large bases, cost no disk space.
class XdvdfsWriter {
 public:
  static constexpr uint64_t kSectorBytes = 2048;
  static constexpr uint32_t kDescriptorSector = 32;
  // The root table comes first, right after the volume descriptor.
  static constexpr uint32_t kRootSector = 33;

  explicit XdvdfsWriter(uint64_t partition_base = 0) : partition_base_(partition_base) {}

  // Adds a file ("/"-separated path) with its bytes; missing folders on the way
  // are added. Names are taken as given, so tests may put any byte in them. A
  // file and a folder of one name are two entries of their table (the file's
  // first), as a damaged image may list them.
  void AddFile(std::string_view path, std::vector<uint8_t> bytes);
  // Adds a file of `size` bytes whose contents stay a hole (zero bytes).
  void AddSizedFile(std::string_view path, uint64_t size);
  // Adds a folder (empty unless files are added below it).
  void AddFolder(std::string_view path);

  // Hooks that damage the image: each entry (by its path, "a/b") before it is
  // written; each table (by its folder's path, "" for the root) after its
  // entries are written; the volume descriptor's 2,048 bytes.
  std::function<void(const std::string& path, XdvdfsRawEntry& entry)> patch_entry;
  std::function<void(const std::string& folder, std::vector<uint8_t>& table)> patch_table;
  std::function<void(std::vector<uint8_t>& descriptor)> patch_descriptor;
  // Cuts or extends the image file to this size after everything is written.
  std::optional<uint64_t> image_size;

  // Writes the image, replacing any file at the path; false when it can't.
  bool Write(const std::filesystem::path& path);

  // After Write: the absolute position in the image of a file's first byte.
  std::optional<uint64_t> PositionOf(std::string_view path) const;

 private:
  struct Node {
    explicit Node(bool folder = false) : is_folder(folder) {}
    bool is_folder;
    uint64_t size = 0;
    std::vector<uint8_t> bytes;  // empty for a sized file
    // By name, then whether the child is a folder.
    std::map<std::pair<std::string, bool>, std::unique_ptr<Node>> children;
    uint32_t sector = 0;
    uint32_t table_size = 0;
  };
  Node& FolderAt(std::string_view path);
  Node& Leaf(std::string_view path);

  uint64_t partition_base_;
  Node root_{true};
  std::map<std::string, uint64_t> positions_;
};

}  // namespace corvale::launcher::testing
