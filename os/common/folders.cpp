#include "os/folders.h"

#include <atomic>
#include <utility>

#include "os/detail/folders.h"

namespace corvale::os {

namespace fs = std::filesystem;

struct KnownFolderAccess {
  static std::atomic<ScopedKnownFolder*> active;

  static const ScopedKnownFolder* Find(KnownFolder folder) {
    for (const ScopedKnownFolder* seam = active.load(std::memory_order_acquire); seam != nullptr;
         seam = seam->previous_) {
      if (seam->folder_ == folder) return seam;
    }
    return nullptr;
  }
  static const fs::path& PathOf(const ScopedKnownFolder& seam) { return seam.path_; }
};

std::atomic<ScopedKnownFolder*> KnownFolderAccess::active{nullptr};

ScopedKnownFolder::ScopedKnownFolder(KnownFolder folder, fs::path path)
    : folder_(folder), path_(std::move(path)), previous_(KnownFolderAccess::active.load(std::memory_order_acquire)) {
  KnownFolderAccess::active.store(this, std::memory_order_release);
}

ScopedKnownFolder::~ScopedKnownFolder() { KnownFolderAccess::active.store(previous_, std::memory_order_release); }

std::optional<fs::path> GetKnownFolder(KnownFolder folder) {
  if (const ScopedKnownFolder* seam = KnownFolderAccess::Find(folder)) {
    const fs::path& path = KnownFolderAccess::PathOf(*seam);
    return path.empty() ? std::nullopt : std::optional<fs::path>(path);
  }
  return detail::SystemKnownFolder(folder);
}

}  // namespace corvale::os
