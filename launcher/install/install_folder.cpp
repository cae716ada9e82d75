#include "launcher/install/install_folder.h"

#include "launcher/common/safe_path.h"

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

}  // namespace corvale::launcher
