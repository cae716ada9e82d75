/*
 * Works out a user's standard folders from the environment, the password database and the
 * user-dirs.dirs file, and the running program's path from /proc. Nothing is cached, so a changed
 * variable or file shows at the next call. The config and data folders fall back to places under
 * the home folder; the desktop, downloads and documents folders need a home folder first and then
 * look for their entry in the config folder. An empty result means no folder could be worked out,
 * and whether a folder exists is not checked.
 */
#include "os/folders.h"

#include "os/detail/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvale::os {
namespace {

namespace fs = std::filesystem;

// An environment value that names a folder: set, non-empty and absolute.
std::optional<fs::path> FolderFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // An empty value fails here too: its first character is the terminating null.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> HomeFolder() {
  if (auto home = FolderFromEnvironment("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, so a fixed size stands in.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  // pw_dir points into buffer, so its text has to be copied into the path before buffer goes.
  return fs::path(found->pw_dir);
}

std::optional<fs::path> ConfigHome() {
  if (auto config = FolderFromEnvironment("XDG_CONFIG_HOME")) return config;
  if (auto home = HomeFolder()) return *home / ".config";
  return std::nullopt;
}

std::optional<fs::path> DataHome() {
  if (auto data = FolderFromEnvironment("XDG_DATA_HOME")) return data;
  if (auto home = HomeFolder()) return *home / ".local" / "share";
  return std::nullopt;
}

// One value of user-dirs.dirs: KEY="$HOME/relative" or KEY="/absolute", with
// backslash escapes inside the quotes. Anything else is ignored.
std::optional<fs::path> ParseUserDir(std::string_view value, const fs::path& home) {
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  value.remove_prefix(1);
  bool relative_to_home = false;
  if (value.starts_with("$HOME")) {
    value.remove_prefix(5);
    // Keeps a longer variable name from passing as the home folder: "$HOMEWORK/x" is refused,
    // "$HOME" and "$HOME/x" go on.
    if (!value.empty() && value.front() != '/' && value.front() != '"') return std::nullopt;
    relative_to_home = true;
  } else if (value.front() != '/') {
    return std::nullopt;
  }
  std::string text;
  bool closed = false;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // The escaped character is taken as it is, so \" does not end the value.
    if (c == '\\' && i + 1 < value.size()) {
      text += value[++i];
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      text += c;
    }
  }
  if (!closed) return std::nullopt;
  if (!relative_to_home) return fs::path(text);
  while (!text.empty() && text.front() == '/') text.erase(text.begin());
  // Joining a path that starts with a slash would drop home. With home /home/u, "$HOME/Music"
  // leaves "/Music", then "Music", and gives /home/u/Music; "$HOME/" leaves nothing and gives home
  // itself.
  return text.empty() ? home : home / text;
}

std::optional<fs::path> UserDir(const char* key, const char* default_name) {
  std::optional<fs::path> home = HomeFolder();
  if (!home) return std::nullopt;
  std::optional<fs::path> found;
  if (std::optional<fs::path> config = ConfigHome()) {
    std::ifstream file(*config / "user-dirs.dirs");
    std::string line;
    const std::string_view wanted(key);
    while (std::getline(file, line)) {
      std::string_view rest(line);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      if (!rest.starts_with(wanted)) continue;
      rest.remove_prefix(wanted.size());
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      // The key must end here: XDG_DOCUMENTS_DIR_EXTRA also starts with XDG_DOCUMENTS_DIR but has
      // "_" where "=" is due.
      if (!rest.starts_with('=')) continue;
      rest.remove_prefix(1);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      if (std::optional<fs::path> dir = ParseUserDir(rest, *home)) found = dir;  // the last line wins
    }
  }
  // A missing file, or one with no usable line for the key, ends at the default name.
  return found ? found : *home / default_name;
}

}  // namespace

std::optional<fs::path> detail::SystemKnownFolder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::kRoamingAppData:
      return ConfigHome();
    case KnownFolder::kLocalAppData:
      return DataHome();
    case KnownFolder::kDownloads:
      return UserDir("XDG_DOWNLOAD_DIR", "Downloads");
    case KnownFolder::kDesktop:
      return UserDir("XDG_DESKTOP_DIR", "Desktop");
    case KnownFolder::kDocuments:
      return UserDir("XDG_DOCUMENTS_DIR", "Documents");
    case KnownFolder::kHome:
      return HomeFolder();
  }
  return std::nullopt;
}

fs::path GetExecutablePath() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe;
}

fs::path GetExecutableFolder() { return GetExecutablePath().parent_path(); }

}  // namespace corvale::os
