// Fuzzes the names a held folder is given: the input is a name (its first
// byte chooses the step). Beside the held folder r/s stand a link in it to
// the folder above it ("up" -> ".."), one to a folder outside ("out"), a
// sub-folder and a file. Whatever the name, the step changes nothing outside
// the held folder, and a step on one name changes nothing in it but that name
// (a rename also the name it moves from); OpenFolder, which takes a path of
// names below the folder, changes nothing outside it either.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "os/files.h"
#include "os/folder_handle.h"

namespace {

namespace fs = std::filesystem;

// What is there below `root`, links not followed: a path's kind and a file's
// bytes or a link's text.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> there;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(root);
    const fs::file_status status = it->symlink_status();
    std::string what;
    if (fs::is_symlink(status)) {
      what = "link " + fs::read_symlink(it->path(), error).string();
    } else if (fs::is_regular_file(status)) {
      std::ifstream file(it->path(), std::ios::binary);
      what = "file " + std::string(std::istreambuf_iterator<char>(file), {});
    } else {
      what = "folder";
    }
    there[relative.string()] = what;
  }
  return there;
}

void Make(const fs::path& root) {
  std::error_code ignored;
  fs::remove_all(root, ignored);
  fs::create_directories(root / "r" / "s" / "sub");
  fs::create_directories(root / "outside");
  std::ofstream(root / "r" / "s" / "file") << "kept";
  std::ofstream(root / "outside" / "target") << "kept";
  fs::create_directory_symlink("..", root / "r" / "s" / "up");
  fs::create_directory_symlink(root / "outside", root / "r" / "s" / "out");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::os;
  if (size == 0 || size > 64) return 0;
  static const fs::path root = fs::temp_directory_path() / ("held-folder-fuzz-" + std::to_string(::getpid()));
  Make(root);
  const std::map<std::string, std::string> before = Snapshot(root);
  const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
  {
    std::expected<FolderHandle, std::error_code> held = FolderHandle::Open(root / "r" / "s");
    if (!held) __builtin_trap();
    switch (data[0] % 8) {
      case 0: (void)held->WriteFileAtomically(name, "new"); break;
      case 1:
        if (std::FILE* file = held->CreateFile(name)) {
          (void)WriteFile(file, "new", 3);
          (void)CloseFile(file);
        }
        break;
      case 2:
        if (std::FILE* file = held->AppendFile(name)) {
          (void)WriteFile(file, "new", 3);
          (void)CloseFile(file);
        }
        break;
      case 3: (void)held->Rename("file", name); break;
      case 4: (void)held->RemoveFile(name); break;
      case 5: (void)held->RemoveFolder(name); break;
      case 6: (void)held->SyncFile(name); break;
      case 7: (void)held->OpenFolder(name, true); break;
    }
  }
  const std::map<std::string, std::string> after = Snapshot(root);
  // The entries of the held folder a step may change: its name's (and a
  // rename's source); OpenFolder's, any below the folder.
  const std::string held_prefix = (fs::path("r") / "s").string() + "/";
  const auto allowed = [&](const std::string& path) {
    if (!path.starts_with(held_prefix)) return false;
    const std::string inside = path.substr(held_prefix.size());
    if (data[0] % 8 == 7) return true;
    return inside == name || (data[0] % 8 == 3 && inside == "file");
  };
  for (const auto& [path, what] : before) {
    const auto found = after.find(path);
    if ((found == after.end() || found->second != what) && !allowed(path)) __builtin_trap();
  }
  for (const auto& [path, what] : after) {
    if (!before.contains(path) && !allowed(path)) __builtin_trap();
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
