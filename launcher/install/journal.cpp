/*
 * Reads and formats the two small text files that describe an install folder's state. The journal
 * is replayed line by line into two sets of paths, and the marker is parsed into its four values.
 * Both readers limit the size they load and answer with an empty journal or no marker instead of
 * an error. The text builders only return strings, and they must stay in step with the readers,
 * which expect exactly these line starts.
 */
#include "launcher/install/journal.h"

#include <charconv>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/text.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

// Shared by reader and writer. It has no trailing space, so the reader has to check for itself
// that the version word ends here.
constexpr std::string_view kHeaderStart = "corvale-install 1";
constexpr std::string_view kManifestLine = "manifest ";

}  // namespace

// Replays the records in order. Each one moves its path into one set and out of the other, so a
// path is never in both and its last record wins.
InstallJournal ReadInstallJournal(const fs::path& folder) {
  InstallJournal journal;
  Result<std::string> text = ReadTextFileLimited(JoinWidePath(folder, kInstallJournalName), kMaxInstallJournalBytes);
  if (!text) return journal;
  std::string_view rest = *text;
  bool first = true;
  // Only lines that end in a line feed are taken, so a header whose writing was cut off leaves
  // `header_ok` false.
  for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (first) {
      first = false;
      if (!line.starts_with(kHeaderStart)) return journal;
      line.remove_prefix(kHeaderStart.size());
      // The whole version word: "corvale-install 10" is no version-1 journal.
      if (!line.empty() && line.front() != ' ') return journal;
      if (line.starts_with(' ')) line.remove_prefix(1);
      // The id ends at the first space and the source is all the rest: "corvale-install 1 abc disc
      // one" gives "abc" and "disc one". With no space, the whole remainder is the id and the
      // source stays empty.
      const size_t space = line.find(' ');
      journal.manifest_id = std::string(line.substr(0, space));
      if (space != std::string_view::npos) journal.source = std::string(line.substr(space + 1));
      journal.header_ok = true;
      continue;
    }
    // The shortest record is a letter, a space and one character of path. Shorter lines and
    // unknown letters are passed over without ending the replay.
    if (line.size() < 3 || line[1] != ' ') continue;
    // Lower-cased so that "D Data/A.bin" and a later "M data/a.bin" concern the same file. Lookups
    // in the sets need the same lower-casing.
    std::string key = ToLowerAscii(line.substr(2));
    if (line[0] == 'D') {
      journal.mismatched.erase(key);
      journal.done.insert(std::move(key));
    } else if (line[0] == 'M') {
      journal.done.erase(key);
      journal.mismatched.insert(std::move(key));
    }
  }
  return journal;
}

InstallJournalSummary ReadInstallJournalSummary(const fs::path& folder) {
  InstallJournal journal = ReadInstallJournal(folder);
  // `done_count` counts distinct paths, not "D" lines, and leaves out mismatched files.
  return {journal.header_ok, std::move(journal.manifest_id), std::move(journal.source), journal.done.size()};
}

// A manifest id containing a space would not read back whole, since the reader splits at the first
// one.
std::string InstallJournalHeader(std::string_view manifest_id, std::string_view source) {
  return fmt::format("{} {} {}\n", kHeaderStart, manifest_id, source);
}

// Looser than ReadInstallMarker: the first manifest line is enough, and the other values are
// neither needed nor checked.
bool HasInstallMarker(const fs::path& folder, std::string* manifest_id) {
  Result<std::string> text = ReadTextFileLimited(JoinWidePath(folder, kInstallMarkerName), kMaxInstallMarkerBytes);
  if (!text) return false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // Unlike the journal, a last line without a line feed is still read.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with(kManifestLine)) {
      if (manifest_id != nullptr) *manifest_id = std::string(line.substr(kManifestLine.size()));
      return true;
    }
  }
  return false;
}

std::optional<InstallMarker> ReadInstallMarker(const fs::path& folder) {
  Result<std::string> text = ReadTextFileLimited(JoinWidePath(folder, kInstallMarkerName), kMaxInstallMarkerBytes);
  if (!text) return std::nullopt;
  const auto number = [](std::string_view digits, uint64_t& out) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    // from_chars stops at the first character that isn't a digit, so the end must match too: "12x"
    // is refused, as are an empty text and a number too large for 64 bits.
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
  };
  InstallMarker marker;
  bool manifest = false;
  bool files = false;
  bool bytes = false;
  bool override_read = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The lines may come in any order. The first valid line of each kind counts; a number that
    // fails to parse leaves its flag unset, so a later line can still supply it.
    if (!manifest && line.starts_with(kManifestLine)) {
      marker.manifest_id = std::string(line.substr(kManifestLine.size()));
      manifest = true;
    } else if (!files && line.starts_with("files ")) {
      files = number(line.substr(6), marker.files);
    } else if (!bytes && line.starts_with("bytes ")) {
      bytes = number(line.substr(6), marker.bytes);
    } else if (!override_read && line.starts_with("override ")) {
      uint64_t flag = 0;
      // "override 2" parses as a number but doesn't count as read, so without a valid line the
      // marker is refused.
      override_read = number(line.substr(9), flag) && flag <= 1;
      marker.override_accepted = flag == 1;
    }
  }
  if (!manifest || !files || !bytes || !override_read) return std::nullopt;
  return marker;
}

std::string InstallMarkerText(std::string_view manifest_id, uint64_t files, uint64_t bytes, bool override_accepted) {
  return fmt::format("manifest {}\nfiles {}\nbytes {}\noverride {}\n", manifest_id, files, bytes,
                     override_accepted ? 1 : 0);
}

}  // namespace corvale::launcher
