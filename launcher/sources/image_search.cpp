#include "launcher/sources/image_search.h"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>

#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "launcher/sources/probe.h"
#include "os/files.h"
#include "os/folders.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

bool IsSkippedFolderName(const std::string& name) {
  return name.starts_with('$') || name.starts_with('.') || StringEquals(name, "node_modules") ||
         StringEquals(name, "AppData");
}

// The end of the name from its last dot on; a name whose only dot is its first
// character has none.
std::string_view Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

struct Candidate {
  fs::path path;
  int64_t write_time;
};

}  // namespace

std::vector<fs::path> DefaultSearchFolders() {
  std::vector<fs::path> folders;
  for (os::KnownFolder known : {os::KnownFolder::kDownloads, os::KnownFolder::kDesktop, os::KnownFolder::kDocuments}) {
    // Only folders that are there: the page names the places it looked in.
    std::optional<fs::path> folder = PlayerFolder(known);
    if (!folder) continue;
    if (std::find(folders.begin(), folders.end(), *folder) == folders.end()) folders.push_back(std::move(*folder));
  }
  return folders;
}

std::vector<fs::path> FindDiscImageCandidates(const std::vector<fs::path>& folders, int32_t max_depth, uint64_t min_size,
                                              uint64_t entry_budget) {
  uint64_t examined = 0;
  std::vector<Candidate> candidates;
  for (const fs::path& start : folders) {
    std::error_code error;
    if (!fs::is_directory(fs::status(start, error)) || error) continue;
    // Links are never followed, so a folder is entered only through its own
    // name; loops made by bind mounts still end at the depth and the budget.
    std::vector<std::pair<fs::path, int32_t>> stack{{start, 0}};
    while (!stack.empty() && examined < entry_budget) {
      auto [folder, depth] = std::move(stack.back());
      stack.pop_back();
      fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
      if (error) continue;
      for (; it != fs::directory_iterator() && examined < entry_budget; it.increment(error)) {
        ++examined;
        std::error_code entry_error;
        const fs::file_status status = os::LinkStatus(it->path(), entry_error);
        if (entry_error || fs::is_symlink(status)) continue;
        const std::string name = it->path().filename().string();
        if (fs::is_directory(status)) {
          if (depth < max_depth && !IsSkippedFolderName(name)) stack.push_back({it->path(), depth + 1});
          continue;
        }
        if (!StringEquals(Extension(name), ".iso")) continue;
        const uint64_t size = it->file_size(entry_error);
        if (entry_error || size < min_size) continue;
        const fs::file_time_type time = it->last_write_time(entry_error);
        candidates.push_back({it->path(), entry_error ? std::numeric_limits<int64_t>::min()
                                                      : static_cast<int64_t>(time.time_since_epoch().count())});
      }
      // An error while listing ends this folder; what was read before stands.
      error.clear();
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.write_time > b.write_time; });
  std::vector<fs::path> paths;
  for (Candidate& candidate : candidates) paths.push_back(std::move(candidate.path));
  return paths;
}

std::optional<FoundDiscImage> FirstUsableDiscImage(const std::vector<fs::path>& candidates, const DiscManifest& manifest,
                                                   const std::atomic<bool>* cancel, const SourceProber& probe) {
  std::optional<FoundDiscImage> damaged;
  for (const fs::path& candidate : candidates) {
    if (cancel != nullptr && cancel->load()) return std::nullopt;
    // The probe's source, when it opened one, is closed when the result goes.
    const ProbeResult result = probe(candidate, manifest);
    if (result.verdict == ProbeVerdict::Found) return FoundDiscImage{candidate, {}};
    // The game's image, but damaged (its executable changed, empty, can't be
    // read, or listed twice): named with what to do when no good one turns up.
    const bool game_but_damaged = result.damaged_copy || result.verdict == ProbeVerdict::DuplicateName;
    if (game_but_damaged && !damaged) damaged = FoundDiscImage{candidate, result.detail};
  }
  return damaged;
}

}  // namespace corvale::launcher
