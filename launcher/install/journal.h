#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace corvale::launcher {

// The install journal: what a copy install has copied and tested so far, so
// that a stopped install continues where it ended. Line 1 is the header
// "corvale-install 1 {manifest id} {source identity}"; every further line a
// record "D {path}" (copied, matched) or "M {path}" (copied, did not match).
// The last record of a path counts.
inline constexpr std::string_view kInstallJournalName = ".corvale-install.log";
// The install marker: present only once an install has completed.
inline constexpr std::string_view kInstallMarkerName = ".corvale-installed";
// The install lock (FileLock): held by the copy of the program whose job is
// installing into the folder, for the job's whole life, so that a second copy
// can't install into the same folder at once. Never written.
inline constexpr std::string_view kInstallLockName = ".corvale-install.lock";

struct InstallJournal {
  std::string manifest_id;
  std::string source;
  std::unordered_set<std::string> done;        // ASCII-lower-cased paths whose last record is "D"
  std::unordered_set<std::string> mismatched;  // the same for "M"
  bool header_ok = false;
};

struct InstallJournalSummary {
  bool valid = false;  // the header was usable
  std::string manifest_id;
  std::string source;
  uint64_t done_count = 0;
};

// The largest journal and marker read.
inline constexpr uint64_t kMaxInstallJournalBytes = 64u << 20;
inline constexpr uint64_t kMaxInstallMarkerBytes = 64u << 10;

// Reads the folder's journal; absent, unreadable, too large or without a
// usable header reads as an empty journal. A last line without a line feed is
// left out (its writing was cut off).
InstallJournal ReadInstallJournal(const std::filesystem::path& folder);
InstallJournalSummary ReadInstallJournalSummary(const std::filesystem::path& folder);

// The journal's header line, with its line feed.
std::string InstallJournalHeader(std::string_view manifest_id, std::string_view source);

// Whether the folder holds a marker with a "manifest " line; the text after it
// goes to `manifest_id` when given.
bool HasInstallMarker(const std::filesystem::path& folder, std::string* manifest_id = nullptr);

// The marker's four lines.
std::string InstallMarkerText(std::string_view manifest_id, uint64_t files, uint64_t bytes, bool override_accepted);

// What a marker vouches for: the install it completed.
struct InstallMarker {
  std::string manifest_id;
  uint64_t files = 0;
  uint64_t bytes = 0;
  bool override_accepted = false;
};

// The folder's marker when it has all four lines ("manifest ", "files ",
// "bytes " and "override " with decimal numbers, 0 or 1 for the override);
// none otherwise.
std::optional<InstallMarker> ReadInstallMarker(const std::filesystem::path& folder);

}  // namespace corvale::launcher
