/*
 * Turns the outcome of an install into a TOML record and later judges from that record whether the
 * game can be played. RecordOfInstall builds the record, WriteInstallRecord stores it and
 * ReadInstallRecord loads it back, refusing one without a known kind or a game path. CheckInstall
 * then sets the record against what is on disk: the stamp of a disc image, or the folder and, for
 * a copy, its marker. Only the manifest's entry file is hashed at that point; the state of the
 * other files is taken from the record's damage lists.
 */
#include "launcher/install/install_record.h"

#include <system_error>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "launcher/install/hash.h"
#include "launcher/install/journal.h"
#include "launcher/install/record_file.h"
#include "launcher/sources/disc_image_source.h"
#include "os/files.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

// The largest entry file read when the install is judged.
constexpr uint64_t kMaxEntryBytes = 64u << 20;

// Keeps the order of the texts; an empty vector gives an empty array, so the key is still written.
toml::array TextArray(const std::vector<std::string>& texts) {
  toml::array array;
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

// Takes a boolean or an integer: 0 is false, 1 or 2 is true. An absent key or another type, such
// as the string "true", counts as false, so an unreadable flag never counts as accepted damage.
bool RecordFlag(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return false;
  if (const toml::value<bool>* flag = node->as_boolean()) return flag->get();
  if (const toml::value<int64_t>* number = node->as_integer()) return number->get() != 0;
  return false;
}

}  // namespace

// The default covers kCopy and any number outside the enum, so the result is a word that
// ParseInstallKind can read back.
std::string_view InstallKindName(InstallKind kind) {
  switch (kind) {
    case InstallKind::kFolder:
      return "folder";
    case InstallKind::kImage:
      return "image";
    default:
      return "copy";
  }
}

// The match is exact, letter case included: "Copy" gives nothing, and ReadInstallRecord then fails
// instead of falling back to a kind.
std::optional<InstallKind> ParseInstallKind(std::string_view text) {
  if (text == "copy") return InstallKind::kCopy;
  if (text == "folder") return InstallKind::kFolder;
  if (text == "image") return InstallKind::kImage;
  return std::nullopt;
}

// Only the kind and the game path can make a loaded record fail here. The counts are taken as they
// come, negative ones too; RecordAgreesWithMarker turns those down later.
Result<InstallRecord> ReadInstallRecord(const fs::path& path) {
  Result<toml::table> table = ReadRecordFile(path, kMaxInstallRecordBytes, "install", 1);
  if (!table) return Fail(std::move(table.error()));
  const std::optional<InstallKind> kind = ParseInstallKind(RecordText(*table, "kind"));
  if (!kind) return Fail(fmt::format("{} has an unknown kind", WideToUtf8(path)));

  InstallRecord record;
  record.kind = *kind;
  record.game_path = Utf8ToWide(RecordText(*table, "game_path"));
  record.source = Utf8ToWide(RecordText(*table, "source"));
  record.manifest_id = RecordText(*table, "manifest_id");
  record.files = RecordInt(*table, "files");
  record.bytes = RecordInt(*table, "bytes");
  record.override_accepted = RecordFlag(*table, "override_accepted");
  record.mismatched = RecordTextList(*table, "mismatched");
  record.missing = RecordTextList(*table, "missing");
  record.stamp_size = RecordInt(*table, "stamp_size");
  record.stamp_time = RecordInt(*table, "stamp_time");
  record.installed_at = RecordText(*table, "installed_at");
  if (record.game_path.empty()) return Fail(fmt::format("{} names no game path", WideToUtf8(path)));
  return record;
}

// The keys must stay the same as those ReadInstallRecord asks for. The kind is stored as a word,
// so the file doesn't depend on the enum's numbers.
WriteResult<void> InstallRecord::WriteInstallRecord(const fs::path& path) const {
  toml::table install;
  install.insert("version", 1);
  install.insert("kind", std::string(InstallKindName(kind)));
  install.insert("game_path", WideToUtf8(game_path));
  install.insert("source", WideToUtf8(source));
  install.insert("manifest_id", manifest_id);
  install.insert("files", files);
  install.insert("bytes", bytes);
  install.insert("override_accepted", override_accepted);
  install.insert("mismatched", TextArray(mismatched));
  install.insert("missing", TextArray(missing));
  install.insert("stamp_size", stamp_size);
  install.insert("stamp_time", stamp_time);
  install.insert("installed_at", installed_at);
  toml::table document;
  document.insert("install", std::move(install));
  return WriteRecordFile(path, {kInstallRecordComment}, document);
}

InstallRecord RecordOfInstall(InstallKind kind, fs::path game_path, fs::path source, std::string manifest_id,
                              const InstallResult& result) {
  InstallRecord record;
  record.kind = kind;
  record.game_path = std::move(game_path);
  record.source = std::move(source);
  record.manifest_id = std::move(manifest_id);
  record.files = static_cast<int64_t>(result.files);
  record.bytes = static_cast<int64_t>(result.bytes);
  record.override_accepted = result.override_accepted != 0;
  record.mismatched = result.mismatched;
  record.missing = result.missing;
  // Only an image gets a stamp, which lets CheckInstall notice a changed image without reading it
  // through.
  if (record.kind == InstallKind::kImage) {
    std::error_code error;
    const uintmax_t size = fs::file_size(record.game_path, error);
    // A size that can't be read is stored as -1, which equals no real file's size, so CheckInstall
    // will ask for a new check.
    record.stamp_size = error ? -1 : static_cast<int64_t>(size);
    record.stamp_time = LastWriteTicks(record.game_path);
  }
  record.installed_at = UtcStampNow();
  return record;
}

// Sets the message only when it returns false. The tests run from cheap to dear: lookup, size,
// read, then hash.
bool CheckEntryInImage(GameSource& source, const DiscManifest& manifest, std::string& message) {
  const ManifestFile* listed = manifest.Find(manifest.entry);
  const SourceFile* file = source.FindFile(manifest.entry);
  if (listed == nullptr || file == nullptr) {
    message = fmt::format("{} is missing.", manifest.entry);
    return false;
  }
  if (file->size != listed->size) {
    message = fmt::format("{} has the wrong size.", manifest.entry);
    return false;
  }
  // The sizes are known to be equal by now, so a buffer of the manifest's size holds the whole
  // file.
  std::vector<uint8_t> bytes(listed->size, 0);
  if (!source.ReadAt(*file, 0, bytes.data(), bytes.size())) {
    message = fmt::format("{} can't be read.", manifest.entry);
    return false;
  }
  if (!listed->Accepts(Xxh128(bytes))) {
    message = fmt::format("{} has changed.", manifest.entry);
    return false;
  }
  return true;
}

// Without a marker nothing agrees. The counts are tested for a negative value before the cast, as
// -1 would otherwise become 18446744073709551615.
bool RecordAgreesWithMarker(const InstallRecord& record, const std::optional<InstallMarker>& marker) {
  // The record must say what the marker vouches for: the same manifest, files
  // and bytes, and the accepted problems when the marker says there were
  // any. A record that accepted problems over a clean marker still agrees: a
  // check of the installed copy (which writes no marker) may have accepted
  // them since, and keeps an earlier acceptance in the record.
  return marker && marker->manifest_id == record.manifest_id && record.files >= 0 &&
         static_cast<uint64_t>(record.files) == marker->files && record.bytes >= 0 &&
         static_cast<uint64_t>(record.bytes) == marker->bytes &&
         (!marker->override_accepted || record.override_accepted);
}

bool RecordsUnacceptedDamage(const InstallRecord& record) {
  return !record.override_accepted && (!record.mismatched.empty() || !record.missing.empty());
}

// The first test that fails decides the answer, so the order of the tests also picks the message
// the player sees.
InstallCheck CheckInstall(const std::optional<InstallRecord>& record, const DiscManifest& manifest) {
  if (!record) return {InstallHealth::kNotInstalled, {}};
  const fs::path& game = record->game_path;
  // A check of the installed game found damage that the player neither
  // accepted nor repaired: the game is not played until that is settled.
  const InstallCheck damaged{InstallHealth::kNeedsChecking,
                             "Some game files were damaged or missing when they were last checked.", true};

  if (record->kind == InstallKind::kImage) {
    const std::expected<uint64_t, std::error_code> size = os::FileSize(game);
    if (!size) {
      return {InstallHealth::kGameMissing, fmt::format("The disc image {} can't be found.", WideToUtf8(game))};
    }
    // Both parts must match: an image of the same size with another write time still needs
    // checking.
    if (static_cast<int64_t>(*size) != record->stamp_size || LastWriteTicks(game) != record->stamp_time) {
      return {InstallHealth::kNeedsChecking, "The disc image has changed since it was checked."};
    }
    // Comes after the stamp test, so an image replaced since the damage was found is reported as
    // changed, not as damaged.
    if (RecordsUnacceptedDamage(*record)) return damaged;
    Result<std::unique_ptr<DiscImageSource>> image = DiscImageSource::Open(game);
    if (!image) return {InstallHealth::kNeedsChecking, std::move(image.error())};
    std::string message;
    if (!CheckEntryInImage(**image, manifest, message)) return {InstallHealth::kNeedsChecking, std::move(message)};
    return {InstallHealth::kHealthy, {}};
  }

  if (record->kind != InstallKind::kCopy && record->kind != InstallKind::kFolder) {
    return {InstallHealth::kNotInstalled, {}};
  }
  std::error_code ec;
  // With the error code passed, a path that can't be queried gives false instead of throwing, and
  // is reported as a missing folder.
  if (!fs::is_directory(game, ec)) {
    return {InstallHealth::kGameMissing, fmt::format("The game folder {} can't be found.", WideToUtf8(game))};
  }
  // Only a copy needs a marker; a player's own folder goes straight on to the damage test. A valid
  // journal makes the state kInterrupted, otherwise the copy needs checking, with the same message
  // for both.
  if (record->kind == InstallKind::kCopy && !HasInstallMarker(game)) {
    const bool resumable = ReadInstallJournalSummary(game).valid;
    return {resumable ? InstallHealth::kInterrupted : InstallHealth::kNeedsChecking,
            "The installation didn't finish."};
  }
  // Tested before the marker's details, so damage found by a later check is named as damage and
  // not as an unfinished installation.
  if (RecordsUnacceptedDamage(*record)) return damaged;
  if (record->kind == InstallKind::kCopy && !RecordAgreesWithMarker(*record, ReadInstallMarker(game))) {
    // The copy completed, but the record is not the one written at its end
    // (the window closed before Play left the early record): the install
    // does not count until it is checked again.
    return {InstallHealth::kNeedsChecking, "The installation didn't finish."};
  }
  // May be null when the manifest doesn't list its own entry; the test below then fails and the
  // install is not healthy.
  const ManifestFile* listed = manifest.Find(manifest.entry);
  Result<std::vector<uint8_t>> bytes = ReadFileCapped(JoinWidePath(game, Utf8ToWide(manifest.entry)), kMaxEntryBytes);
  if (!bytes) return {InstallHealth::kNeedsChecking, fmt::format("{} is missing.", manifest.entry)};
  // The size is compared first, so a file of another length is turned down without being hashed.
  if (listed != nullptr && bytes->size() == listed->size && listed->Accepts(Xxh128(*bytes))) {
    return {InstallHealth::kHealthy, {}};
  }
  return {InstallHealth::kNeedsChecking, fmt::format("{} has changed.", manifest.entry)};
}

}  // namespace corvale::launcher
