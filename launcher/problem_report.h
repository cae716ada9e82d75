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
  // The profile's name (profile.name) when the player gave one: left out
  // wherever it stands, as the user's name is.
  std::string player_name = {};
  // The settings file, in the report as "corvale.toml"; none when empty.
  std::filesystem::path settings_file = {};
};

// The setting of the profile's name.
inline constexpr std::string_view kPlayerNameKey = "profile.name";

struct ScrubRule {
  std::string pattern;
  std::string replacement;
};

struct ReportEntry {
  std::string name;
  std::string content;
};

// A file's content is its last this many bytes, after the line that says so.
inline constexpr uint64_t kReportFileTailBytes = 4u << 20;
inline constexpr std::string_view kLeftOutLine = "[... earlier part of the file left out ...]\n";
// The largest file a mask is given (whole).
inline constexpr uint64_t kReportMaskedFileBytes = 64u << 20;

// ProblemReportFolder: the player's Desktop (on Linux as the XDG user-dirs
// name it, else ~/Desktop), on Linux without one the home folder, else the
// temporary folder; the disc image search finds the player's folders alike.
std::filesystem::path GetProblemReportFolder();
// Where a report goes when that folder can't take it: the temporary folder
// (empty when the system names none).
std::filesystem::path GetOtherProblemReportFolder();

// From HOME, USER, the host name and the domain (each of 2 bytes or more),
// and the player's name when given ("<player>"; of any length, when it holds
// a letter or a digit); longest pattern first.
std::vector<ScrubRule> BuildScrubRules(std::string_view player_name = {});
// Replaces each rule's pattern (ASCII case ignored) where it stands as a whole
// word: an end of the pattern that is a letter, digit, underscore or UTF-8
// byte must not continue a word of the text. Then the user-name part of
// profile paths ("users\", "users/", "/home/" at the start of a word). Before
// both, every credential the text holds: the user and password of each
// address, before its host ("https://user:pass@host" and, without a scheme,
// "user:pass@host" read "<credentials>@host"), and the value of each key that
// names a credential, wherever it stands ("?token=<credentials>",
// "api_token = \"<credentials>\"").
std::string ScrubText(std::string text, const std::vector<ScrubRule>& rules);
// A value of a text to mask: its bytes, and what stands in their place.
struct TextMask {
  size_t begin;
  size_t end;
  std::string_view with;
};
// The text with each mask's bytes replaced; the masks are in the order of the
// text. Why not, when one runs past the text or back over the one before:
// what found them is at fault, and no part of the text can be taken as
// masked.
Result<std::string> MaskText(std::string_view text, const std::vector<TextMask>& masks);

// A file's text made fit for the report, and what the report says of it
// (empty when nothing needs saying).
struct MaskedFile {
  std::string text;
  std::string note;
};
// The settings file's text with the profile's name (the key name of the
// section profile) masked as "<player>", whatever it holds, in every spelling
// that the settings file's reader takes (a [profile] table, a dotted or quoted
// key, an inline table; a value on several lines, escapes), and so the values
// of every key it would name as a misspelling of it, and of keys below
// either (IsKeyOfSetting). Of a text the reader refuses (a damaged one, or
// one larger than it reads), each line that may set such a key, and the note
// says so. A failure says why the name couldn't be masked.
Result<MaskedFile> MaskPlayerName(std::string text);
// Adds the file's (last) content, scrubbed; with `mask`, the whole file is
// masked before its last part is taken. Nothing for a missing file or
// anything but a regular file (a folder, a pipe). A file its mask refuses, or too large to mask, is left out.
// Returns the line the report gives the file, its name first: why it is
// left out, or the mask's note; empty when there is nothing to say.
std::string AddReportFile(std::vector<ReportEntry>& entries, const std::vector<ScrubRule>& rules,
                          const std::filesystem::path& path, std::string name,
                          Result<MaskedFile> (*mask)(std::string) = nullptr);

// The zip's path, or a message for the player that names the folder and why
// it couldn't take the report (a folder that can't be made is the reason
// given, not the file that then can't be). Three logs go in: `run_log`, the
// log of the run being reported, whenever it is there, and the newest others
// of `logs_folder` (empty: LogsFolder of the paths).
Result<std::filesystem::path> WriteProblemReport(const ProblemReportContext& context, const SystemInfo& system,
                                                 const std::filesystem::path& folder,
                                                 const std::filesystem::path& logs_folder = {},
                                                 const std::filesystem::path& run_log = {});

// The wizard's "Report a problem": writes the report and returns the message
// shown to the player, which names the folder the file went to ("on your
// Desktop", or the folder used in its place). When `folder` can't take it,
// the report goes to `other_folder`, and the message says why the first
// couldn't; when neither can, it names both folders and why. `folder` empty:
// GetProblemReportFolder; `other_folder` empty: GetOtherProblemReportFolder;
// `logs_folder` and `run_log` as for WriteProblemReport.
std::string MakeProblemReport(const LauncherPaths& paths, const std::string& start_message,
                              const std::filesystem::path& folder = {},
                              const std::filesystem::path& logs_folder = {},
                              const std::filesystem::path& other_folder = {},
                              const std::filesystem::path& run_log = {});

}  // namespace corvale::launcher
