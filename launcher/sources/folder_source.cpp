#include "launcher/sources/folder_source.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "launcher/common/text.h"
#include "os/files.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

// The system's own text of a path (UTF-16 on Windows): no conversion on the way.
using NativeText = fs::path::string_type;

bool HasLongPathPrefix(const NativeText& text) {
  const fs::path::value_type prefix[] = {'\\', '\\', '?', '\\', 0};
  return text.size() > 5 && text.starts_with(prefix) &&
         ((text[4] >= 'A' && text[4] <= 'Z') || (text[4] >= 'a' && text[4] <= 'z')) && text[5] == ':';
}

constexpr std::string_view kLauncherFilePrefix = ".corvale-";

}  // namespace

fs::path RelativePathUnder(const fs::path& path, const fs::path& top) {
  NativeText path_text = path.native();
  NativeText top_text = top.native();
  if (HasLongPathPrefix(path_text) && HasLongPathPrefix(top_text)) {
    path_text.erase(0, 4);
    top_text.erase(0, 4);
  }
  return fs::path(path_text).lexically_relative(fs::path(top_text));
}

Result<std::unique_ptr<FolderSource>> FolderSource::Open(const fs::path& folder) {
  std::unique_ptr<FolderSource> source(new FolderSource(folder));
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  if (error) return Fail(fmt::format("can't read the folder: {}", error.message()));
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code entry_error;
    const fs::path& entry_path = it->path();
    const fs::file_status status = it->status(entry_error);
    // A link to a folder is not entered. The C++ library does not enter a
    // symbolic link, but on Windows it sees a junction as the folder it leads to.
    std::error_code link_error;
    if (!entry_error && fs::is_directory(status) && fs::is_symlink(os::LinkStatus(entry_path, link_error))) {
      it.disable_recursion_pending();
    }
    if (!fs::is_regular_file(status) || entry_error) continue;
    // Paths here are UTF-8 already and "/" is the only separator: a backslash
    // is part of a name and stays as it is.
    std::string path = RelativePathUnder(entry_path, folder).generic_string();
    if (path.starts_with(kLauncherFilePrefix)) continue;
    const uint64_t size = it->file_size(entry_error);
    if (entry_error) continue;
    source->files_.push_back({std::move(path), size, 0, 0});
    if (source->files_.size() > kMaxFiles) return Fail("the folder has too many files");
  }
  if (error) return Fail(fmt::format("can't read the folder: {}", error.message()));
  std::sort(source->files_.begin(), source->files_.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  for (size_t i = 0; i < source->files_.size(); ++i) source->files_[i].order = i;
  return source;
}

bool FolderSource::ReadAt(const SourceFile& file, uint64_t offset, void* buffer, uint64_t length) {
  if (&file != open_file_) {
    reader_.Close();
    open_file_ = nullptr;
    if (!reader_.Open(JoinWidePath(root_, Utf8ToWide(file.path)))) return false;
    open_file_ = &file;
  }
  return reader_.ReadAt(offset, buffer, length);
}

}  // namespace corvale::launcher
