#include "launcher/install/install_folder.h"

#include <algorithm>
#include <deque>
#include <map>
#include <span>
#include <vector>

#include "launcher/common/safe_path.h"
#include "launcher/common/text.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

std::optional<fs::path> JoinGameRelativePath(const fs::path& folder, std::string_view relative) {
  return ResolveUnderRoot(folder, relative);
}

std::expected<InstalledPlace, std::error_code> OpenInstalledPlace(const os::FolderHandle& root,
                                                                  std::string_view relative, bool create) {
  const size_t slash = relative.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  std::expected<os::FolderHandle, std::error_code> opened = root.OpenFolder(folder, create);
  if (!opened) return std::unexpected(opened.error());
  return InstalledPlace{std::move(*opened), std::string(relative.substr(slash + 1))};
}

bool IsInPlace(const os::FolderHandle& root, std::string_view relative, uint64_t size) {
  std::expected<InstalledPlace, std::error_code> place = OpenInstalledPlace(root, relative, false);
  if (!place) return false;
  std::expected<os::EntryStatus, std::error_code> status = place->folder.Status(place->name);
  return status && status->is_file && status->size == size;
}

namespace {

// The components of a "/"-separated path.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  for (size_t start = 0; start <= path.size();) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The other spellings of `parts` below `folder`: with `exact`, `folder` is
// spelled as the manifest spells it, and a name spelled otherwise counts only
// beside the manifest's own; without, every spelling does.
class SpellingSweep {
 public:
  void Sweep(const os::FolderHandle& folder, const std::string& at, std::span<const std::string_view> parts, bool exact) {
    const std::vector<std::string>* names = Listing(folder, at, exact);
    if (names == nullptr || parts.empty()) return;
    const std::string_view own = parts.front();
    const bool own_there = std::find(names->begin(), names->end(), own) != names->end();
    if (exact && !own_there) return;
    for (const std::string& name : *names) {
      if (!StringEquals(name, own)) continue;
      const bool other = !exact || name != own;
      std::expected<os::EntryStatus, std::error_code> status = folder.Status(name);
      if (!status || status->is_link) continue;
      if (parts.size() == 1) {
        if (other && status->is_file) (void)folder.RemoveFile(name);
        continue;
      }
      if (!status->is_folder) continue;
      std::expected<os::FolderHandle, std::error_code> below = folder.OpenFolder(name, false);
      if (!below) continue;
      Sweep(*below, at + "/" + name, parts.subspan(1), !other);
      if (other) (void)folder.RemoveFolder(name);
    }
  }

 private:
  // A folder spelled as the manifest does is listed once for every file.
  const std::vector<std::string>* Listing(const os::FolderHandle& folder, const std::string& at, bool exact) {
    if (exact) {
      if (auto known = listings_.find(at); known != listings_.end()) return &known->second;
    }
    std::expected<std::vector<std::string>, std::error_code> names = folder.Names();
    if (!names) return nullptr;
    if (!exact) {
      scratch_.push_back(std::move(*names));
      return &scratch_.back();
    }
    return &listings_.emplace(at, std::move(*names)).first->second;
  }

  std::map<std::string, std::vector<std::string>> listings_;
  std::deque<std::vector<std::string>> scratch_;  // stays put while a sweep holds one
};

}  // namespace

void RemoveOtherSpellings(const os::FolderHandle& root, const DiscManifest& manifest) {
  SpellingSweep sweep;
  for (const ManifestFile& file : manifest.Files()) {
    // Only a file in place under the manifest's name has copies to spare: one
    // that is not is all there is of it. Every name is reached through the
    // folder handles, which refuse "..", empty names and links.
    std::expected<InstalledPlace, std::error_code> place = OpenInstalledPlace(root, file.path, false);
    if (!place) continue;
    std::expected<os::EntryStatus, std::error_code> own = place->folder.Status(place->name);
    if (!own || !own->is_file) continue;
    const std::vector<std::string_view> parts = Components(file.path);
    sweep.Sweep(root, "", parts, true);
  }
}

}  // namespace corvale::launcher
