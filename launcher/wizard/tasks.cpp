/*
 * Looks for a disc image, checks the drives and removes the source image, each as a plain blocking
 * function that a Task can run on its own thread. When no thread can be made, Task calls its
 * `failed` argument with the system's message, and the NotStarted functions turn such a message
 * into an ordinary result. The refusal counter lets tests force that path; it is the only state
 * kept here between calls.
 */
#include "launcher/wizard/tasks.h"

#include <fmt/format.h>

#include "launcher/install/installed_files.h"
#include "launcher/sources/image_search.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

// A count, not a flag: with two refusals alive, the end of one leaves tasks refused until the
// other ends too.
std::atomic<int> g_refusals{0};

constexpr int32_t kSearchDepth = 2;
constexpr uint64_t kSearchMinimumBytes = 1ull << 30;
constexpr uint64_t kSearchEntryBudget = 20'000;

}  // namespace

void detail::ThrowIfTasksRefused() {
  // Has to be a std::system_error, the one type Task's start functions catch around this call.
  if (g_refusals.load() > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

RefuseTasksForTesting::RefuseTasksForTesting() { ++g_refusals; }
RefuseTasksForTesting::~RefuseTasksForTesting() { --g_refusals; }

std::optional<FoundDiscImage> SearchForDiscImage(const std::vector<fs::path>& folders, const DiscManifest& manifest,
                                                 const std::atomic<bool>* cancel, const fs::path& recorded,
                                                 const SourceProber& probe) {
  std::vector<fs::path> candidates;
  std::error_code error;
  if (!recorded.empty() && fs::is_regular_file(recorded, error)) candidates.push_back(recorded);
  for (fs::path& found : FindDiscImageCandidates(folders, kSearchDepth, kSearchMinimumBytes, kSearchEntryBudget)) {
    // Compares the files themselves, so the first candidate found again through a link is dropped.
    // If the comparison fails it gives false and the file stays in.
    if (candidates.empty() || !fs::equivalent(found, candidates.front(), error)) candidates.push_back(std::move(found));
  }
  return FirstUsableDiscImage(candidates, manifest, cancel, probe);
}

std::optional<DiscInDrive> CheckDrives(const std::function<std::vector<OpticalVolume>()>& enumerator) {
  if (!enumerator) return std::nullopt;
  return FindDiscInDrive(enumerator());
}

RecycleResult RemoveSourceImage(const SourceStamp& stamp, const std::function<RecycleResult(const fs::path&)>& recycle,
                                const fs::path& game_path, const DiscManifest& manifest) {
  // The flush comes first: the image may go only once the installed copy has been written out.
  if (std::string text = FlushInstalledFiles(game_path, manifest); !text.empty()) {
    return RecycleResult{RecycleOutcome::Failed, std::move(text), false, true};
  }
  // Checked right before the removal, as the file at that path may have changed since the install.
  if (std::string reason = CheckSourceStamp(stamp); !reason.empty()) {
    return RecycleResult{RecycleOutcome::Failed, "it isn't the file the game was installed from: " + reason, false,
                         false};
  }
  if (!recycle) return RecycleResult{RecycleOutcome::NotRecyclable, "", true, false};
  return recycle(stamp.path);
}

ProbeResult ProbeNotStarted(std::string system_text) {
  ProbeResult result;
  result.verdict = ProbeVerdict::Unreadable;
  result.headline = "The game file couldn't be checked.";
  result.detail = fmt::format("The system couldn't start the check ({}). Try again.", system_text);
  return result;
}

TargetStatus StatusNotStarted(const TargetQuery& query, std::string system_text) {
  TargetStatus status;
  // The folder as the player chose it, unresolved; the sizes stay unknown and only the note tells
  // of the failure.
  status.target = query.target_folder;
  status.note = fmt::format("The folder couldn't be checked ({}). Press \"Check again\".", system_text);
  return status;
}

RecycleResult RemovalNotStarted(std::string system_text) {
  return RecycleResult{RecycleOutcome::Failed, fmt::format("the system couldn't start the removal ({})", system_text),
                       false, false};
}

}  // namespace corvale::launcher
