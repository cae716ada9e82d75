/*
 * Parses the line-based disc manifest into a DiscManifest and writes one back as text.
 * ParseDiscManifest splits each line into keyword and value, and hands file lines to ParseFileLine
 * and then to AddFile. AddFile keeps the entries in the order they came, plus an index from
 * lower-cased path to position, which Find uses. Checks that need the whole text, such as whether
 * the entry is listed, wait until the last line has been read.
 */
#include "launcher/install/manifest.h"

#include <algorithm>

#include <fmt/format.h>

#include "launcher/common/safe_path.h"
#include "launcher/common/text.h"

namespace corvale::launcher {

// One match is enough, since a file may list several accepted hashes. A file without hashes
// accepts nothing.
bool ManifestFile::Accepts(const Hash128& hash) const {
  return std::find(hashes.begin(), hashes.end(), hash) != hashes.end();
}

// Ignores ASCII case, because AddFile builds its keys with the same ToLowerAscii. The pointer
// refers to the manifest's own entry, so it must not outlive the manifest.
const ManifestFile* DiscManifest::Find(std::string_view path) const {
  auto found = index_.find(ToLowerAscii(path));
  return found == index_.end() ? nullptr : &files_[found->second];
}

// Prefixes are compared as text, not folder by folder: "data/mov" also covers "data/movie.bin".
bool DiscManifest::IsSkipped(std::string_view path) const {
  for (const std::string& prefix : skips) {
    if (path.size() >= prefix.size() && StringEquals(path.substr(0, prefix.size()), prefix)) return true;
  }
  return false;
}

// Merges repeated paths: "a.bin" and then "A.BIN", both of 100 bytes, become one entry spelled
// "a.bin" that accepts the hashes of both, and the total grows by 100 once. A different size gives
// false and leaves the first entry as it was.
bool DiscManifest::AddFile(ManifestFile file) {
  std::string key = ToLowerAscii(file.path);
  // The index stores the position the file is about to get, so the entry must be appended below
  // before anything else is.
  auto [slot, added] = index_.try_emplace(std::move(key), files_.size());
  if (!added) {
    ManifestFile& present = files_[slot->second];
    if (present.size != file.size) return false;
    for (const Hash128& hash : file.hashes) {
      if (!present.Accepts(hash)) present.hashes.push_back(hash);
    }
    return true;
  }
  total_bytes_ += file.size;
  files_.push_back(std::move(file));
  return true;
}

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string_view SkipSpaces(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// Splits off the text before the next space; `rest` keeps what follows it.
std::string_view TakeField(std::string_view& rest) {
  // `rest` keeps its leading space, so callers run SkipSpaces before taking the next field;
  // otherwise that field would be empty.
  size_t space = rest.find(' ');
  std::string_view field = rest.substr(0, space);
  rest = space == std::string_view::npos ? std::string_view() : rest.substr(space);
  return field;
}

bool ParseTitle(std::string_view digits, uint32_t& title) {
  if (digits.empty()) return false;
  uint64_t value = 0;
  for (char c : digits) {
    if (!IsHexDigit(c)) return false;
    // Each digit shifts the value by four bits: "1F" gives 1 * 16 + 15 = 31. Setting bit 0x20
    // turns an upper-case letter into its lower-case form.
    value = value << 4 | static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    // Checked after every digit, so the 64-bit value can't overflow however long the text is.
    // Leading zeros are harmless.
    if (value > 0xFFFFFFFFu) return false;
  }
  title = static_cast<uint32_t>(value);
  return true;
}

bool ParseSize(std::string_view digits, uint64_t& size) {
  if (digits.empty()) return false;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, as an overflow would wrap unnoticed. After 1844674407370955161 a
    // 5 still fits and gives UINT64_MAX, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  size = value;
  return true;
}

// The value of a `file` line: size, hashes, path. Returns the error message,
// or an empty text when the file was read.
std::string ParseFileLine(std::string_view value, ManifestFile& file) {
  // For "1024 h1,h2 data/My File.bin" the size and the hash list end at spaces, and the path is
  // everything after them, so it may contain spaces itself.
  std::string_view rest = value;
  if (!ParseSize(TakeField(rest), file.size)) return "bad size";
  rest = SkipSpaces(rest);
  std::string_view list = TakeField(rest);
  if (list.ends_with(',')) list.remove_suffix(1);  // a trailing comma is tolerated
  if (!list.empty()) {
    for (;;) {
      size_t comma = list.find(',');
      std::optional<Hash128> hash = ParseHash128(list.substr(0, comma));
      if (!hash) return "bad hash";
      file.hashes.push_back(*hash);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  std::string_view path = SkipSpaces(rest);
  if (file.hashes.empty() || path.empty()) return "missing hash or path";
  // Checked while reading, so that a manifest parsed from text holds only paths that passed this
  // test.
  if (!IsSafeRelativePath(path)) return "path must be a plain relative path";
  file.path = std::string(path);
  return {};
}

}  // namespace

Result<DiscManifest> ParseDiscManifest(std::string_view text) {
  DiscManifest manifest;
  bool is_manifest = false;
  size_t line_number = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so the number in a message matches the line in a text
    // editor.
    ++line_number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A comment needs '#' as its very first character. A line of spaces alone isn't blank here and
    // fails as an unknown keyword.
    if (line.empty() || line.front() == '#') continue;

    std::string_view rest = SkipSpaces(line);
    std::string_view keyword = TakeField(rest);
    std::string_view value = SkipSpaces(rest);
    auto line_error = [&](std::string_view message) {
      return Fail(fmt::format("manifest line {}: {}", line_number, message));
    };
    // The canonical text ends each line with a line feed alone, and a
    // carriage return before one is dropped when read: a text that ends in a
    // carriage return of its own would not read back as it was written.
    const bool text_keyword = keyword == "id" || keyword == "name" || keyword == "entry" || keyword == "skip";
    if (text_keyword && value.ends_with('\r')) return line_error("value ends in a carriage return");

    if (keyword == "manifest") {
      if (value != "1") return line_error("unsupported manifest version");
      is_manifest = true;
    } else if (keyword == "id") {
      // A repeated id, title, name or entry replaces the earlier one, while skip lines add up.
      manifest.id = std::string(value);
    } else if (keyword == "title") {
      if (!ParseTitle(value, manifest.title)) return line_error("bad title id");
    } else if (keyword == "name") {
      manifest.name = std::string(value);
    } else if (keyword == "entry") {
      manifest.entry = std::string(value);
    } else if (keyword == "skip") {
      manifest.skips.emplace_back(value);
    } else if (keyword == "file") {
      ManifestFile file;
      if (std::string message = ParseFileLine(value, file); !message.empty()) return line_error(message);
      // Copied because `file` is moved into AddFile before the message may need its path.
      const std::string path = file.path;
      if (!manifest.AddFile(std::move(file))) return line_error(fmt::format("{} is listed before at another size", path));
    } else {
      return line_error(fmt::format("unknown keyword '{}'", keyword));
    }
  }
  // The version line may stand anywhere in the text, as only its presence is checked here.
  if (!is_manifest) return Fail("not a disc manifest");
  // Title 0 stands for no title, so an explicit "title 00000000" is refused as well.
  if (manifest.id.empty() || manifest.title == 0) return Fail("manifest has no id or title");
  // Looked up only now, so the entry line may come before the file line it names.
  if (manifest.Find(manifest.entry) == nullptr) {
    return Fail(fmt::format("manifest does not list its entry '{}'", manifest.entry));
  }
  return manifest;
}

// Comments and the original spacing of a parsed text are not kept, and merged duplicates come out
// as one line with their hashes joined by commas.
std::string WriteDiscManifest(const DiscManifest& manifest) {
  std::string text;
  // An estimate to save reallocations, 9728 bytes for 100 files. Longer text still fits, as the
  // string grows.
  text.reserve(128 + manifest.Files().size() * 96);
  text += "# CorvalePC disc manifest: file names, sizes and XXH3-128 hashes. No game data.\n";
  text += "manifest 1\n";
  fmt::format_to(std::back_inserter(text), "id {}\ntitle {:08X}\nname {}\nentry {}\n", manifest.id, manifest.title,
                 manifest.name, manifest.entry);
  for (const std::string& prefix : manifest.skips) fmt::format_to(std::back_inserter(text), "skip {}\n", prefix);
  for (const ManifestFile& file : manifest.Files()) {
    fmt::format_to(std::back_inserter(text), "file {} ", file.size);
    for (size_t i = 0; i < file.hashes.size(); ++i) {
      if (i != 0) text += ',';
      text += file.hashes[i].ToHex();
    }
    text += ' ';
    text += file.path;
    text += '\n';
  }
  return text;
}

}  // namespace corvale::launcher
