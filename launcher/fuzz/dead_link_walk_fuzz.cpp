// Fuzzes the dead-link walk against the system's own: the input builds a
// small tree of folders, files and links (relative and absolute, with ".."
// and names that aren't there) twice, and a path through it. The walk names
// each link once. In one tree the system makes the path's folders itself
// (std::filesystem::create_directories, each folder made by the system's
// mkdir of its path): where that works no link is dead on the way, and where
// a name that isn't there stops it the walk names a link. In the other the
// path is made as the install makes it, when the walk's notes let it: it is
// made where the system made it, and then the folder is there and the walk
// names nothing more; or the way is refused as the system refuses it (a file
// or a loop on it) and nothing is left made.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "launcher/install/folders.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNames[] = {"a", "b", "c", "m", "..", ".", "missing", "f"};

// Reads the input a byte at a time; 0 past its end.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Next() { return at < size ? data[at++] : 0; }
  bool Done() const { return at >= size; }
};

// Up to four names of kNames, chosen by the bytes.
fs::path Names(Bytes& in, size_t count) {
  fs::path path;
  for (size_t i = 0; i < count; ++i) path /= std::string(kNames[in.Next() % std::size(kNames)]);
  return path;
}

struct Entry {
  int parent;  // index into the folders made so far
  int kind;    // 0 folder, 1 file, 2 link
  std::string name;
  fs::path text;  // a link's: relative, or below the tree's root (absolute)
  bool absolute = false;
};

struct Plan {
  std::vector<Entry> entries;
  fs::path target;  // below the tree's root
};

Plan Read(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  Plan plan;
  const size_t count = in.Next() % 10;
  for (size_t i = 0; i < count && !in.Done(); ++i) {
    Entry entry;
    entry.parent = in.Next();
    const uint8_t shape = in.Next();
    entry.kind = shape % 3;
    entry.name = std::string(kNames[(shape >> 2) % 4]);  // a, b, c or m
    if (entry.kind == 2) {
      entry.absolute = (shape >> 4) & 1;
      entry.text = Names(in, 1 + (shape >> 5) % 4);
    }
    plan.entries.push_back(std::move(entry));
  }
  plan.target = Names(in, 1 + in.Next() % 6) / "Game";
  return plan;
}

// Builds the plan's tree below `root`; entries whose folder or name can't be
// had are left out.
void Build(const Plan& plan, const fs::path& root) {
  std::error_code error;
  fs::create_directories(root);
  std::vector<fs::path> folders{root};
  for (const Entry& entry : plan.entries) {
    const fs::path at = folders[entry.parent % folders.size()] / entry.name;
    if (fs::exists(fs::symlink_status(at, error))) continue;
    switch (entry.kind) {
      case 0:
        if (fs::create_directory(at, error)) folders.push_back(at);
        break;
      case 1: std::ofstream(at) << "x"; break;
      case 2: fs::create_directory_symlink(entry.absolute ? root / entry.text : entry.text, at, error); break;
    }
  }
}

// What is there below `root`, links not followed.
std::map<std::string, int> Snapshot(const fs::path& root) {
  std::map<std::string, int> there;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    there[it->path().string()] = static_cast<int>(it->symlink_status().type());
  }
  return there;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::launcher;
  if (size > 96) return 0;
  static const fs::path base = [] {
    const fs::path made = fs::temp_directory_path() / ("dead-link-walk-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return fs::canonical(made);
  }();
  // Each tree's root lies deeper in a folder of its own than the ".." of a
  // path and a link's text lead up: what they make above the root stays in
  // that folder, which goes with the run.
  const auto deep = [](fs::path at) {
    for (int i = 0; i < 16; ++i) at /= std::to_string(i);
    return at / "root";
  };
  const Plan plan = Read(data, size);
  std::error_code cleared;
  fs::remove_all(base / "system", cleared);
  fs::remove_all(base / "install", cleared);
  const fs::path system_root = deep(base / "system"), install_root = deep(base / "install");
  Build(plan, system_root);
  Build(plan, install_root);

  const fs::path target = install_root / plan.target;
  const std::vector<DeadLink> dead = FindDeadLinks(target);
  // Each link once, wherever it really is.
  std::set<fs::path> said;
  for (const DeadLink& link : dead) {
    std::error_code error;
    const fs::path where = fs::weakly_canonical(link.link.parent_path(), error) / link.link.filename();
    if (!said.insert(where).second) __builtin_trap();
  }

  // The system's own making of the path.
  std::error_code made_by_system;
  fs::create_directories(system_root / plan.target, made_by_system);
  if (!made_by_system && !dead.empty()) __builtin_trap();
  if (made_by_system == std::errc::no_such_file_or_directory && dead.empty()) __builtin_trap();

  // The install's, when the notes let it go ahead.
  if (!DeadLinksNote(dead).empty()) return 0;
  const std::map<std::string, int> before = Snapshot(base / "install");
  const std::error_code made = MakeFolderThroughLinks(target);
  if (made && !made_by_system) __builtin_trap();  // the system made it, the install could not
  if (!made) {
    std::error_code error;
    if (!fs::is_directory(target, error)) __builtin_trap();
    if (!FindDeadLinks(target).empty()) __builtin_trap();
  } else {
    // A file on the way (reached past a folder the install makes, the
    // system's making meets it as a name that is there), a loop, a path too
    // long.
    if (made != std::errc::not_a_directory && made != std::errc::file_exists &&
        made != std::errc::too_many_symbolic_link_levels && made != std::errc::filename_too_long) {
      __builtin_trap();
    }
    if (Snapshot(base / "install") != before) __builtin_trap();
  }
  return 0;
}
