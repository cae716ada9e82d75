#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/common/result.h"
#include "launcher/install/install_job.h"
#include "launcher/install/install_kind.h"
#include "launcher/install/journal.h"
#include "launcher/install/manifest.h"
#include "launcher/sources/game_source.h"

namespace corvale::launcher {

// The launcher's memory of how the game was installed ("install.toml").
struct InstallRecord {
  InstallKind kind = InstallKind::kCopy;
  std::filesystem::path game_path;  // the copy's folder, the player's folder or the disc image
  std::filesystem::path source;     // what the game was installed or verified from
  std::string manifest_id;
  int64_t files = 0;
  int64_t bytes = 0;
  bool override_accepted = false;
  std::vector<std::string> mismatched;
  std::vector<std::string> missing;
  int64_t stamp_size = 0;  // a disc image's size when verified; -1 when unreadable
  int64_t stamp_time = 0;  // its LastWriteTicks; 0 when unreadable
  std::string installed_at;

  // Replaces the record file with this record (written whole, atomically).
  WriteResult<void> WriteInstallRecord(const std::filesystem::path& path) const;

  friend bool operator==(const InstallRecord&, const InstallRecord&) = default;
};

// The record of a finished install or check: what `result` took from `source`
// into `game_path` (the copy's folder, or the player's folder or disc image
// itself), with a disc image's size and write time and the time now.
InstallRecord RecordOfInstall(InstallKind kind, std::filesystem::path game_path, std::filesystem::path source,
                              std::string manifest_id, const InstallResult& result);

// How usable the recorded install is (logged as its number).
enum class InstallHealth : int32_t {
  kHealthy = 0,
  kNotInstalled = 1,
  kGameMissing = 2,
  kInterrupted = 3,    // a copy install stopped; its journal can resume it
  kNeedsChecking = 4,
};

struct InstallCheck {
  InstallHealth health = InstallHealth::kNotInstalled;
  std::string message;  // for the player; empty when healthy or not installed
  // NeedsChecking because a check of the installed game found the damage
  // that the record lists, which the player neither repaired nor accepted.
  bool recorded_damage = false;
};

// The record's first line.
inline constexpr std::string_view kInstallRecordComment =
    "# Written by the CorvalePC install wizard. Run the wizard again to change it.";
// The largest record file read.
inline constexpr uint64_t kMaxInstallRecordBytes = 4u << 20;

// Reads and checks the record. Messages: the read's own, "{} is damaged: {}",
// "{} has an unknown version", "{} has an unknown kind", "{} names no game
// path" ({} the path).
Result<InstallRecord> ReadInstallRecord(const std::filesystem::path& path);

// Whether a copy's record and its folder's marker agree: the same manifest,
// files and bytes, and the record accepts problems when the marker does. A
// copy install counts only then.
bool RecordAgreesWithMarker(const InstallRecord& record, const std::optional<InstallMarker>& marker);

// Whether the record lists damaged or missing files that the player did not
// accept: what a check of the installed game leaves when it found damage and
// nothing was settled.
bool RecordsUnacceptedDamage(const InstallRecord& record);

// Judges the install against the files on disk: a status query and one read
// and hash of the entry file (or, for a disc image, its size and write time
// before it is opened); for a copy, the marker too, which must agree with the
// record. A record with unaccepted damage needs checking. Changes nothing.
InstallCheck CheckInstall(const std::optional<InstallRecord>& record, const DiscManifest& manifest);

// Verifies the manifest's entry file inside an opened disc image; on false the
// message says why.
bool CheckEntryInImage(GameSource& source, const DiscManifest& manifest, std::string& message);

// "folder", "image", and "copy" for every other value.
std::string_view InstallKindName(InstallKind kind);
// Exactly "copy", "folder" or "image".
std::optional<InstallKind> ParseInstallKind(std::string_view text);

}  // namespace corvale::launcher
