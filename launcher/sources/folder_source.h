#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "launcher/common/files.h"
#include "launcher/common/result.h"
#include "launcher/sources/game_source.h"

namespace corvale::launcher {

// A folder that holds the game's files directly. Every regular file below it
// is listed once when it is opened (links to folders are not entered); a
// file's bytes are read on demand, with at most one file open at a time.
class FolderSource final : public GameSource {
 public:
  static constexpr uint64_t kMaxFiles = 200'000;

  // "can't read the folder: {}" when the listing can't start or fails
  // part-way; "the folder has too many files" past kMaxFiles.
  static Result<std::unique_ptr<FolderSource>> Open(const std::filesystem::path& folder);

  // Sorted by path, bytewise; `order` is the index, `offset` 0.
  const std::vector<SourceFile>& Files() const override { return files_; }
  // Reads from the file as it is now: the listed size is not consulted.
  bool ReadAt(const SourceFile& file, uint64_t offset, void* buffer, uint64_t length) override;
  bool IsDiscImage() const override { return false; }

  const std::filesystem::path& Root() const { return root_; }

 private:
  explicit FolderSource(std::filesystem::path root) : root_(std::move(root)) {}

  std::filesystem::path root_;
  std::vector<SourceFile> files_;
  const SourceFile* open_file_ = nullptr;
  FileReader reader_;
};

// `path` relative to `top`, lexically: empty when their root names differ or
// only one of them is absolute; otherwise the shared leading elements are
// dropped and one ".." stands for each remaining element of `top`. A leading
// long-path prefix (\\?\ and a drive letter with its colon) on both is dropped
// first.
std::filesystem::path RelativePathUnder(const std::filesystem::path& path, const std::filesystem::path& top);

}  // namespace corvale::launcher
