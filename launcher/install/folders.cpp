#include "launcher/install/folders.h"

#include <ctime>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "os/files.h"
#include "os/folders.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

bool Exists(const fs::path& path) {
  std::error_code ignored;
  return !path.empty() && fs::exists(path, ignored);
}

LauncherPaths ResolveDataFolders(const fs::path& exe_folder) {
  LauncherPaths paths;
  paths.exe_folder = exe_folder;
  if (Exists(JoinWidePath(exe_folder, "portable.txt"))) {
    paths.portable = true;
    paths.config_folder = exe_folder;
    paths.data_folder = exe_folder;
    return paths;
  }
  if (auto roaming = os::GetKnownFolder(os::KnownFolder::kRoamingAppData)) {
    paths.config_folder = JoinWidePath(*roaming, kAppFolderName);
  }
  if (auto local = os::GetKnownFolder(os::KnownFolder::kLocalAppData)) {
    paths.data_folder = JoinWidePath(*local, kAppFolderName);
  }
  return paths;
}

bool CanWriteIn(const fs::path& path) {
  fs::path folder = path;
  while (!folder.empty() && !Exists(folder)) {
    fs::path parent = folder.parent_path();
    if (parent == folder) break;
    folder = std::move(parent);
  }
  if (folder.empty()) return false;
  const fs::path probe = JoinWidePath(folder, ".corvale-write-test");
  FileWriter writer;
  if (!writer.Create(probe)) return false;
  writer.Close();
  std::error_code ignored;
  fs::remove(probe, ignored);
  return true;
}

fs::path DefaultGameFolder(const LauncherPaths& paths) {
  return JoinWidePath(CanWriteIn(paths.exe_folder) ? paths.exe_folder : paths.data_folder, "game");
}

fs::path UpdateWorkFolder(const fs::path& folder) { return JoinWidePath(folder, ".update"); }

fs::path UpdateJournalPath(const fs::path& folder) { return JoinWidePath(UpdateWorkFolder(folder), "journal.toml"); }

Result<fs::path> FreeDiscardPath(const fs::path& folder, const fs::path& file) {
  const fs::path discard = JoinWidePath(UpdateWorkFolder(folder), "discard");
  std::error_code ignored;
  fs::create_directories(discard, ignored);
  const std::string name = WideToUtf8(file.filename());
  for (int n = 0; n < 1000; ++n) {
    fs::path candidate = JoinWidePath(discard, Utf8ToWide(fmt::format("{}-{}", name, n)));
    if (!Exists(candidate)) return candidate;
  }
  return Fail("too many discarded files");
}

Result<void> MoveAside(const fs::path& folder, const fs::path& file) {
  const Result<fs::path> target = FreeDiscardPath(folder, file);
  if (!target) return Fail(target.error());
  if (std::error_code error = os::MoveFileReplacing(file, *target)) {
    return Fail(fmt::format("can't move '{}' aside: {}", WideToUtf8(file), error.message()));
  }
  return {};
}

std::string UtcStamp(std::chrono::system_clock::time_point time) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(seconds));
}

std::string UtcStampNow() { return UtcStamp(std::chrono::system_clock::now()); }

int64_t LastWriteTicks(const fs::path& path) { return os::LastWriteTicks(path); }

}  // namespace corvale::launcher
