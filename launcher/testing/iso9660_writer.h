#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace corvale::launcher::testing {

// Writes plain ISO 9660 images (level 1 names, no Rock Ridge or Joliet) for
// tests, the way a disc-burning tool lays one out: 16 empty system sectors,
// the primary volume descriptor and the set terminator, both path tables,
// then the folders' records (sorted by name, never crossing a sector) and
// each file's bytes in its own sectors.
class Iso9660Writer {
 public:
  static constexpr uint32_t kSectorBytes = 2048;

  explicit Iso9660Writer(std::string volume_id) : volume_id_(std::move(volume_id)) {}

  // Adds a file ("/"-separated path of upper-case names) with its bytes;
  // missing folders on the way are added.
  void AddFile(std::string_view path, std::string bytes);

  // Adds every regular file below `folder`, names upper-cased.
  void AddFolder(const std::filesystem::path& folder);

  // Writes the image, replacing any file at the path; false when it can't.
  bool Write(const std::filesystem::path& path);

 private:
  struct Node {
    explicit Node(bool folder) : is_folder(folder) {}
    bool is_folder;
    std::string bytes;
    std::map<std::string, std::unique_ptr<Node>> children;
    Node* parent = nullptr;
    uint32_t number = 0;  // of a folder, in the path table (1 for the root)
    uint32_t sector = 0;
    uint32_t size = 0;  // of a folder: its records' sectors in bytes
  };

  std::string volume_id_;
  Node root_{true};
};

}  // namespace corvale::launcher::testing
