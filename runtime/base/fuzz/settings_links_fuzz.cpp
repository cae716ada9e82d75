// Fuzzes following a path's links and the settings save through them, on
// trees of files, folders and links that the input lays out, one line each:
//
//   F where [fps]   a settings file there, "[game]\nfps = <fps>\n"
//   D where         a folder
//   L where text    a link with that text ("/" at its start: the tree's own
//                   top folder)
//   Q path          the settings file's path, from the tree's top folder
//
// `where` is a path of names below the top folder (missing folders on the
// way are made). os::FollowLinks goes where the system goes: to the same
// file, to a name that isn't there where the system finds none (and where
// the system's own open makes a file, the same file), and refuses a loop and
// a file taken for a folder as the system does. A save either fails and
// leaves the tree exactly as it was, or writes the file the system opens for
// that path, which then loads with the saved value, and changes nothing else:
// each link stays, no other file changes, no temporary file is left, and
// no folder is made but where the system's own mkdir -p of the file's folder
// makes one (none through a link to nowhere, none for a file that is a
// link).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "os/files.h"
#include "runtime/base/setting.h"
#include "runtime/base/settings.h"

namespace {

namespace fs = std::filesystem;

struct Game : qel::SettingOwner {
  Game() : SettingOwner("game") {}
  qel::Setting<int32_t> fps{*this, "fps", 60, "Frame rate"};
};

// Names below the top folder: a few, each short, none that climbs.
std::optional<fs::path> Where(std::string_view text) {
  fs::path where;
  int names = 0;
  std::stringstream parts{std::string(text)};
  for (std::string name; std::getline(parts, name, '/');) {
    if (name.empty() || name == "." || name == ".." || name.size() > 16 || name.find('\0') != std::string::npos ||
        ++names > 3) {
      return std::nullopt;
    }
    where /= name;
  }
  if (names == 0) return std::nullopt;
  return where;
}

// What each name below `top` is, links not followed: a link's text, a
// file's bytes, "folder".
std::map<std::string, std::string> Tree(const fs::path& top) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (fs::recursive_directory_iterator it(top, error), end; it != end; it.increment(error)) {
    const std::string name = it->path().lexically_relative(top).string();
    if (it->is_symlink(error)) {
      tree[name] = "link " + fs::read_symlink(it->path(), error).string();
    } else if (it->is_directory(error)) {
      tree[name] = "folder";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      tree[name] = "file " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return tree;
}

// Whether `path`, as written, is `top` or lies below it (no ".." that climbs
// out).
bool Inside(const fs::path& path, const fs::path& top) {
  const fs::path relative = path.lexically_normal().lexically_relative(top);
  return !relative.empty() && *relative.begin() != "..";
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// os::FollowLinks against the system's own stat and open of `path`.
void FollowAsTheSystem(const fs::path& path, const fs::path& top) {
  const std::expected<fs::path, std::error_code> followed = corvale::os::FollowLinks(path);
  struct stat system {};
  if (::stat(path.c_str(), &system) == 0) {
    struct stat found {};
    if (!followed || ::stat(followed->c_str(), &found) != 0 || !SameFile(found, system)) __builtin_trap();
    return;
  }
  const int error = errno;
  if (error == ELOOP || error == ENOTDIR) {
    if (followed || followed.error().value() != error) __builtin_trap();
    return;
  }
  if (error != ENOENT) return;
  if (!followed) __builtin_trap();
  struct stat found {};
  if (::lstat(followed->c_str(), &found) == 0 || errno != ENOENT) __builtin_trap();
  // Where the system's open makes the file, FollowLinks named it.
  const std::string text = path.string();
  if (text.ends_with('/') || path.filename() == "." || path.filename() == ".." || !Inside(*followed, top)) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fstat(fd, &system);
  ::close(fd);
  if (::stat(followed->c_str(), &found) != 0 || !SameFile(found, system)) __builtin_trap();
  ::unlink(followed->c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path base = fs::temp_directory_path() / ("qelbase-links-fuzz-" + std::to_string(::getpid()));
  // Deep enough that a ".." out of the tree lands in folders of this run.
  static const fs::path top = base / "1" / "2" / "3" / "top";
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directories(top);
  fs::path query = top / "settings.toml";
  std::stringstream lines{std::string(reinterpret_cast<const char*>(data), size)};
  int ops = 0;
  for (std::string line; std::getline(lines, line) && ops < 12;) {
    if (line.size() < 3 || line[1] != ' ' || line.find('\0') != std::string::npos || line.size() > 80) continue;
    ++ops;
    const std::string rest = line.substr(2);
    if (line[0] == 'Q') {
      query = rest.starts_with('/') ? top / rest.substr(1) : top / rest;
      continue;
    }
    const size_t space = rest.find(' ');
    const std::optional<fs::path> where = Where(rest.substr(0, space));
    if (!where) continue;
    const std::string after = space == std::string::npos ? std::string() : rest.substr(space + 1);
    const fs::path at = top / *where;
    fs::create_directories(at.parent_path(), ec);
    if (ec || fs::symlink_status(at, ec).type() != fs::file_type::not_found) continue;
    if (line[0] == 'F') {
      // A number of a few digits: every file loads, so that no save keeps
      // one aside.
      const std::string digits = after.substr(0, std::min<size_t>(after.find_first_not_of("0123456789"), 4));
      std::ofstream(at, std::ios::binary) << "[game]\nfps = " << (digits.empty() ? 30 : std::stoi(digits)) << "\n";
    } else if (line[0] == 'D') {
      fs::create_directory(at, ec);
    } else if (line[0] == 'L' && !after.empty()) {
      fs::create_symlink(after.starts_with('/') ? (top.string() + after) : after, at, ec);
    }
  }

  FollowAsTheSystem(query, top);

  // Where the save writes, when that is inside the tree; a path the system
  // can't follow is the save's to refuse.
  const std::expected<fs::path, std::error_code> followed = corvale::os::FollowLinks(query);
  if (followed && !Inside(*followed, top)) return 0;
  if (!Inside(query, top)) return 0;
  // Folders may be made only where the system's own mkdir -p of the file's
  // folder makes them: not through a link to nowhere, and not for a file
  // that is a link (the system's open through it makes none).
  bool folders_made = !fs::is_symlink(fs::symlink_status(query, ec));
  fs::path at;
  for (const fs::path& part : query.parent_path()) {
    at /= part;
    struct stat entry {};
    struct stat reached {};
    if (::lstat(at.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) && ::stat(at.c_str(), &reached) != 0) {
      folders_made = false;
    }
  }
  const std::map<std::string, std::string> before = Tree(top);
  qel::SettingsRegistry registry;
  Game game;
  if (!registry.Register(game)) __builtin_trap();
  (void)registry.Load(query);
  const int32_t fps = game.fps.Get() == 24 ? 25 : 24;
  if (!game.fps.SetText(qel::kLayerPlayer, std::to_string(fps))) __builtin_trap();
  const bool saved = registry.Save(query).has_value();
  const std::map<std::string, std::string> after = Tree(top);
  registry.Unregister(game);
  if (!saved) {
    if (after != before) __builtin_trap();
    return 0;
  }
  // The file the system opens for the path is the one written.
  {
    qel::SettingsRegistry again;
    Game reread;
    if (!again.Register(reread) || !again.Load(query) || reread.fps.Get() != fps) __builtin_trap();
    again.Unregister(reread);
  }
  struct stat written {};
  if (::stat(query.c_str(), &written) != 0) __builtin_trap();
  // The folders on the way, as mkdir -p goes: each name of the file's
  // folder as written.
  std::set<fs::path> on_the_way;
  at.clear();
  for (const fs::path& part : query.parent_path()) {
    at /= part;
    if (const fs::path reached = fs::canonical(at, ec); !ec) on_the_way.insert(reached);
  }
  // Each new name is the written file, or a folder on its way: a temporary
  // file left behind is neither.
  for (const auto& [name, what] : after) {
    const auto was = before.find(name);
    struct stat now {};
    const bool is_written = ::stat((top / name).c_str(), &now) == 0 && SameFile(now, written);
    if (was == before.end()) {
      const bool made_on_the_way = what == "folder" && on_the_way.contains(fs::canonical(top / name, ec));
      if (!is_written && !(folders_made && made_on_the_way)) __builtin_trap();
    } else if (was->second != what && !(is_written && was->second.starts_with("file "))) {
      __builtin_trap();
    }
  }
  for (const auto& [name, what] : before) {
    if (!after.contains(name)) __builtin_trap();
  }
  return 0;
}
