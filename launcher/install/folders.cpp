#include "launcher/install/folders.h"

#include <ctime>
#include <deque>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "os/files.h"
#include "os/folders.h"
#include "os/system.h"
#include "runtime/app/plugin_loader.h"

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

std::optional<fs::path> PlayerFolder(os::KnownFolder known) {
  std::optional<fs::path> folder = os::GetKnownFolder(known);
  std::error_code error;
  if (!folder || folder->empty() || !fs::is_directory(*folder, error)) return std::nullopt;
  return folder;
}

fs::path ProblemReportFolder() {
  if (std::optional<fs::path> desktop = PlayerFolder(os::KnownFolder::kDesktop)) return *desktop;
#if !defined(_WIN32)
  if (std::optional<fs::path> home = PlayerFolder(os::KnownFolder::kHome)) return *home;
#endif
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  return error || temp.empty() ? fs::path("/tmp") : temp;
}

std::string WriteTestFailure(const fs::path& path) {
  fs::path folder = path;
  while (!folder.empty() && !Exists(folder)) {
    fs::path parent = folder.parent_path();
    if (parent == folder) break;
    folder = std::move(parent);
  }
  if (folder.empty()) return "no folder to write in";
  const fs::path probe = JoinWidePath(folder, ".corvale-write-test");
  std::FILE* file = os::OpenFile(probe, "wb");
  if (file == nullptr) {
    std::string reason = os::LastErrorText();
    return reason.empty() ? std::string("it can't be written") : reason;
  }
  (void)os::CloseFile(file);
  std::error_code ignored;
  fs::remove(probe, ignored);
  return {};
}

bool CanWriteIn(const fs::path& path) { return WriteTestFailure(path).empty(); }

namespace {

// The way to a folder as the system will go it once the install has made
// what it makes.
struct Way {
  std::vector<DeadLink> dead;
  std::vector<fs::path> made;  // the folders the install makes, in the order it makes them, where they really are
  std::error_code stop;        // where the system stops on the way: past a file, in a loop of links, ...
};

// Walked name by name from the root, each link's text walked in its place
// (a chain of links to its end, a relative one from the folder it is in),
// ".." from the folder as it really is. A name that isn't there is a folder
// the install makes: nothing is below it, and a link that leads into it is
// judged with it made. Past a link to nowhere the walk goes on as the system
// goes once what it leads to is made, so that a link after a ".." beyond it
// is found too. Past a file the system stops (ENOTDIR), and so does the walk.
Way WalkTheWay(const fs::path& folder) {
  Way way;
  const os::RootAndRest split = os::SplitRoot(folder);
  std::deque<fs::path> rest(split.rest.begin(), split.rest.end());
  std::set<fs::path> made;   // way.made, to look up
  std::set<fs::path> named;  // the links said, where they really are
  fs::path at = split.root;       // where the walk is, as it really is
  fs::path written = split.root;  // `folder` as written, up to here
  bool as_written = true;         // `written` leads where the walk is: no ".." or link to nowhere yet
  bool at_file = false;           // `at` is there and no folder
  int links = 0;
  // The link whose text the walk is in (the first of a chain): as it is
  // named, and where it really is; the names of `rest` past its text.
  std::optional<std::pair<fs::path, fs::path>> link;
  size_t past_link = 0;
  const auto say = [&](DeadLink found, const fs::path& where) {
    if (named.insert(where).second) way.dead.push_back(std::move(found));
  };
  while (!rest.empty()) {
    if (link && rest.size() == past_link) link.reset();  // its text is walked: it leads somewhere
    const fs::path name = std::move(rest.front());
    rest.pop_front();
    if (as_written && !link) written /= name;
    // Any name past a file, "", "." and ".." too.
    if (at_file) {
      way.stop = std::make_error_code(std::errc::not_a_directory);
      return way;
    }
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!link) as_written = false;
      if (made.contains(at)) {
        at = at.parent_path();
        continue;
      }
      // A folder the user may not look into ends the walk: nothing past it
      // can be told.
      std::error_code error;
      at = os::RealPath(at.empty() ? fs::path(".") : at, error).parent_path();
      if (error) {
        way.stop = error;
        return way;
      }
      continue;
    }
    const fs::path path = at / name;
    std::error_code error;
    const fs::file_type type = made.contains(path) ? fs::file_type::directory
                               : made.contains(at) ? fs::file_type::not_found
                                                   : os::LinkStatus(path, error).type();
    // A name the system can't look up (one too long, in a folder the user may
    // not look into): the system stops there too.
    if (error && type != fs::file_type::not_found) {
      way.stop = error;
      return way;
    }
    if (type == fs::file_type::not_found) {
      if (link) {
        // The link's text leads to nowhere: to this name, with the rest of
        // its text after it.
        fs::path leads_to = path;
        for (size_t i = 0; i + past_link < rest.size(); ++i) leads_to /= rest[i];
        say(DeadLink{link->first, leads_to, false, made.contains(leads_to.parent_path())}, link->second);
        link.reset();
        as_written = false;
      }
      made.insert(path);
      way.made.push_back(path);
      at = path;
      continue;
    }
    if (type != fs::file_type::symlink) {
      at = path;
      at_file = type != fs::file_type::directory;
      continue;
    }
    const fs::path& said = link ? link->first : as_written ? written : path;
    const fs::path& where = link ? link->second : path;
    // One walk follows no more links than the system does in one path.
    if (++links > os::kMostLinksFollowed) {
      say(DeadLink{said, {}, true}, where);
      way.stop = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return way;
    }
    const fs::path text = fs::read_symlink(path, error);
    if (error) {
      // One the system follows (on Windows a junction, whose destination
      // can't be read here) is gone through as it is; past one it can't
      // follow, nothing more is found.
      std::error_code followed;
      (void)fs::status(path, followed);
      if (!followed) {
        at = path;
        continue;
      }
      if (followed == std::errc::no_such_file_or_directory || followed == std::errc::too_many_symbolic_link_levels) {
        say(DeadLink{said, {}, followed == std::errc::too_many_symbolic_link_levels}, where);
      }
      way.stop = followed;
      return way;
    }
    if (!link) {
      link.emplace(said, where);
      past_link = rest.size();
    }
    const os::RootAndRest inside = os::SplitRoot(text);
    rest.insert(rest.begin(), inside.rest.begin(), inside.rest.end());
    if (!inside.root.empty()) at = inside.root;
  }
  // The folder itself is a file.
  if (at_file) way.stop = std::make_error_code(std::errc::not_a_directory);
  return way;
}

}  // namespace

std::vector<DeadLink> FindDeadLinks(const fs::path& folder) { return WalkTheWay(folder).dead; }

std::error_code MakeFolderThroughLinks(const fs::path& folder) {
  if (folder.empty()) return std::make_error_code(std::errc::invalid_argument);
  const Way way = WalkTheWay(folder);
  if (way.stop) return way.stop;
  std::error_code error;
  std::vector<fs::path> made;
  for (const fs::path& at : way.made) {
    if (os::MakeFolder(at, error)) made.push_back(at);
    if (error) break;
  }
  if (error) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      std::error_code ignored;
      fs::remove(*it, ignored);
    }
  }
  return error;
}

std::string DeadLinkNote(const DeadLink& dead) {
  const std::string link = WideToUtf8(dead.link);
  if (dead.loops) {
    return fmt::format("{} is a link that leads round in a loop of links, or through more than {} of them. Delete the "
                       "link, or make it lead to a folder, or choose another folder.",
                       link, os::kMostLinksFollowed);
  }
  if (dead.leads_to.empty()) {
    return fmt::format("{} is a link to a place that isn't there. Delete the link, or choose another folder.", link);
  }
  const std::string leads_to = WideToUtf8(dead.leads_to);
  const fs::path holder = dead.leads_to.parent_path();
  std::error_code error;
  if (!dead.holder_made && !fs::is_directory(holder, error)) {
    // The drive it leads to is probably not connected: nothing is made in
    // place of it. Said of the first folder that isn't there (of
    // "missing/..", the folder "missing").
    return fmt::format("{} is a link to {}, which isn't there, and neither is {}: the drive it is on may not be "
                       "connected. Connect it, or delete the link, or choose another folder.",
                       link, leads_to, WideToUtf8(os::FirstMissing(holder)));
  }
  if (std::string why = WriteTestFailure(holder); !why.empty()) {
    return fmt::format("{} is a link to {}, which isn't there, and the game can't make it ({}). Make the link lead to "
                       "a folder you can write to, or delete it, or choose another folder.",
                       link, leads_to, why);
  }
  return {};
}

std::string DeadLinksNote(const std::vector<DeadLink>& dead) {
  std::string notes;
  for (const DeadLink& link : dead) {
    if (const std::string note = DeadLinkNote(link); !note.empty()) notes += (notes.empty() ? "" : " ") + note;
  }
  return notes;
}

bool IsInstalledIntoPrefix(const fs::path& exe_folder) {
#if defined(_WIN32)
  (void)exe_folder;
  return false;
#else
  std::error_code ignored;
  return exe_folder.filename() == "bin" &&
         fs::is_directory(exe_folder.parent_path() / fs::path(qel::app::kInstalledPluginFolder), ignored);
#endif
}

fs::path DefaultGameFolder(const LauncherPaths& paths) {
  // PREFIX/bin holds the user's other programs: a game of gigabytes among
  // them would be lost there.
  const bool own_folder = paths.portable || !IsInstalledIntoPrefix(paths.exe_folder);
  return JoinWidePath(own_folder && CanWriteIn(paths.exe_folder) ? paths.exe_folder : paths.data_folder, "game");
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
