#pragma once

// The problem report: a zip file, normally on the player's Desktop, with a
// description of the machine and the install, the settings, the updater's
// records and the newest logs, scrubbed of the user's home folder, name and
// computer name.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/common/result.h"
#include "launcher/paths.h"
#include "launcher/system_check.h"

namespace corvale::launcher {

struct ProblemReportContext {
  LauncherPaths paths;
  std::string version;
  std::string summary;  // one line about the install
  std::string note;     // the tester's own words; may be empty
};

struct ScrubRule {
  std::string pattern;
  std::string replacement;
};

struct ReportEntry {
  std::string name;
  std::string content;
};

// A file's content is its last this many bytes.
inline constexpr uint64_t kReportFileTailBytes = 4u << 20;
inline constexpr std::string_view kLeftOutLine = "[... earlier part of the log left out ...]\n";

// The Desktop named in the XDG user folders; the temporary folder when there
// is none.
std::filesystem::path GetProblemReportFolder();

// From HOME, USER, the host name and the domain; longest pattern first.
std::vector<ScrubRule> BuildScrubRules();
std::string ScrubText(std::string text, const std::vector<ScrubRule>& rules);
// Adds the file's (last) content, scrubbed; nothing for a missing file or a
// folder.
void AddReportFile(std::vector<ReportEntry>& entries, const std::vector<ScrubRule>& rules,
                   const std::filesystem::path& path, std::string name);

// The zip's path, or a message for the player.
Result<std::filesystem::path> WriteProblemReport(const ProblemReportContext& context, const SystemInfo& system,
                                                 const std::filesystem::path& folder);

// The wizard's "Report a problem": writes the report and returns the message
// shown to the player. `folder` empty: GetProblemReportFolder.
std::string MakeProblemReport(const LauncherPaths& paths, const std::string& start_message,
                              const std::filesystem::path& folder = {});

}  // namespace corvale::launcher
