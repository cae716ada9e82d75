#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/common/result.h"
#include "launcher/updater/check.h"

namespace corvale::launcher {

// The updater's two record files in its work folder root/.update: the journal
// that makes a swap recoverable, and the outcome of the last background check.
// Both are TOML, rewritten whole through an atomic replace; a missing,
// oversized or unparsable file reads as absent.

enum class JournalStepKind : int32_t { kReplace = 0, kAdd = 1, kRemove = 2 };

struct JournalStep {
  std::string path;  // relative, '/' separated, as the feed names it
  JournalStepKind kind = JournalStepKind::kReplace;

  friend bool operator==(const JournalStep&, const JournalStep&) = default;
};

struct Journal {
  // "swapping", "swapped", "verifying", "done", "rolled_back", or "undone": a
  // cut-off swap undone at start-up that the next start still has to report.
  std::string state;
  std::string from;   // version text of the build that applied the update
  std::string to;     // version text of the update
  int32_t boots = 0;  // starts of the new version while it is being verified
  std::vector<JournalStep> steps;
  std::string message;  // "undone": the undo's error, empty when it went well

  friend bool operator==(const Journal&, const Journal&) = default;
};

struct CheckRecord {
  int64_t checked_at = 0;  // seconds since 1970-01-01 00:00 UTC
  bool available = false;  // an update newer than the running build was found
  std::string version;
  std::string notes;

  // Whether to offer the recorded update at start-up: only when offers are
  // enabled, the record says one is available and it is not the skipped version.
  bool OffersUpdate(bool enabled, std::string_view skipped_version) const;
};

// The version the player last went back from, in root/.update/went_back.toml:
// the check record offers no version up to it again.
struct WentBackRecord {
  std::string version;
};

// The first line of the journal.
inline constexpr std::string_view kJournalComment = "# CorvalePC updater journal. Don't edit.";

std::filesystem::path CheckRecordPath(const UpdaterContext& ctx);  // root/.update/check.toml
std::filesystem::path WentBackRecordPath(const UpdaterContext& ctx);  // root/.update/went_back.toml

// No journal for a missing, oversized (over 4 MiB) or unparsable file, and for
// one with any step whose path an update may not touch.
std::optional<Journal> ReadJournal(const UpdaterContext& ctx);
// The file writer's failure; the previous journal is then untouched.
WriteResult<void> WriteJournal(const UpdaterContext& ctx, const Journal& journal);

// No record for a missing, oversized (over 1 MiB) or unparsable file. An
// `available` update that is not newer than the context's version, or than
// the version the player went back from, reads as not available.
std::optional<CheckRecord> ReadCheckRecord(const UpdaterContext& ctx);
// Records a check's outcome at `checked_at`; a failed write is ignored.
void WriteCheckRecord(const UpdaterContext& ctx, const CheckResult& check, int64_t checked_at);

// Remembers that the player went back from `version` (a failed write is
// ignored: the version is then offered again).
void WriteWentBackRecord(const UpdaterContext& ctx, std::string_view version);
// No record for a missing, oversized (over 1 MiB) or unparsable file.
std::optional<WentBackRecord> ReadWentBackRecord(const UpdaterContext& ctx);

// Whether the next background check is due at `now`: with no record, when the
// clock went back behind the recorded time, or once `interval_hours` passed.
bool IsCheckDue(const UpdaterContext& ctx, int interval_hours, int64_t now);

}  // namespace corvale::launcher
