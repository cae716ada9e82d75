/*
 * Turns the text of a release feed into an UpdateFeed and back. Parsing runs from the schema
 * through versions, channel and package to the file and remove lists, and the first rule broken
 * ends it with a prefixed message, so a caller gets a complete feed or none. Paths from both lists
 * pass the same path rule, which keeps an update away from reserved folders and files. Writing
 * applies none of these checks.
 */
#include "launcher/updater/feed.h"

#include <array>
#include <sstream>
#include <unordered_set>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "launcher/common/safe_path.h"
#include "launcher/common/text.h"
#include "launcher/install/record_file.h"
#include "launcher/updater/build_settings.h"
#include "runtime/base/toml_parse.h"

namespace corvale::launcher {

namespace {

constexpr std::string_view kPrefix = "update.toml: ";
constexpr size_t kMaxUpdatePathLength = 260;

// Folders that belong to the player or to the updater itself.
constexpr std::array<std::string_view, 7> kReservedFolders = {"game/",  "user/",    "mods/",   "cache/",
                                                              "logs/",  "updates/", ".update/"};
// The portable marker, the settings file and the install record.
constexpr std::array<std::string_view, 3> kReservedFiles = {"portable.txt", "corvale.toml", "install.toml"};

std::unexpected<std::string> FeedError(std::string_view message) {
  return Fail(std::string(kPrefix) + std::string(message));
}

std::string Text(const toml::node_view<const toml::node>& node, std::string_view fallback = {}) {
  if (const toml::value<std::string>* text = node.as_string()) return text->get();
  return std::string(fallback);
}

// "setup~1.exe" is caught at "~1", while "a~b" and a "~" at the very end pass. The bound is
// written as i + 1 < size because size - 1 would wrap around for an empty text.
bool HasTildeBeforeDigit(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '~' && text[i + 1] >= '0' && text[i + 1] <= '9') return true;
  }
  return false;
}

// An empty url counts as a bare name here, so ParseUpdateFeed refuses empty ones on its own before
// it asks about the address. The colon is excluded along with the slashes, which rules out a
// scheme or a drive letter.
bool IsBareFileName(std::string_view url) {
  return url.find_first_of("/\\:") == std::string_view::npos && url != "." && url != "..";
}

}  // namespace

bool IsAllowedUpdatePath(std::string_view path) {
  // Safe names between single slashes (no backslash, colon, empty, "." or ".."
  // piece); a "~" before a digit would name a short alias of another file.
  if (path.size() > kMaxUpdatePathLength || !IsSafeRelativePath(path) || HasTildeBeforeDigit(path)) return false;
  // Compared in lower case because "Mods/x" and "mods/x" are the same file on a file system that
  // ignores case.
  const std::string lower = ToLowerAscii(path);
  for (std::string_view folder : kReservedFolders) {
    // The reserved names keep their slash, so "game/a" is refused but "gameplay.txt" is not. The
    // second test drops the slash to catch a path that is the folder's own name, "game".
    if (lower.starts_with(folder) || lower == folder.substr(0, folder.size() - 1)) return false;
  }
  // Only the whole path is compared, so these names are reserved at the top of the program folder:
  // "install.toml" is refused, "docs/install.toml" is not.
  for (std::string_view file : kReservedFiles) {
    if (lower == file) return false;
  }
  return true;
}

bool IsAllowedPackageUrl(std::string_view url, std::string_view release_prefix) {
  // The prefix ends with the "/" after the host (or a folder), so a host that
  // merely begins with the same letters does not pass.
  return IsBareFileName(url) || (!release_prefix.empty() && url.starts_with(release_prefix));
}

Result<UpdateFeed> ParseUpdateFeed(std::string_view text) {
  toml::table document;
  try {
    // A syntax error arrives as an exception and is turned into a failed Result here, so callers
    // need no handler for parse errors.
    document = qel::ParseToml(text);
  } catch (const toml::parse_error& error) {
    return FeedError(error.description());
  }
  const toml::table& root = document;

  const toml::table* update = root["update"].as_table();
  // The schema is checked before anything else is read, since the meaning of the other keys
  // depends on it.
  if (update == nullptr || RecordInteger(update->get("schema")) != 1) return FeedError("unknown schema");

  UpdateFeed feed;
  std::optional<Version> version = Version::Parse(Text((*update)["version"]));
  // A feed without min_from gets 0.0.0, the lowest bound, so it holds back no ordinary running
  // version.
  std::optional<Version> min_from = Version::Parse(Text((*update)["min_from"], "0.0.0"));
  if (!version || !min_from) return FeedError("bad version");
  feed.version = std::move(*version);
  feed.min_from = std::move(*min_from);

  feed.channel = Text((*update)["channel"], "stable");
  if (feed.channel != "stable" && feed.channel != "beta") return FeedError("bad channel");
  feed.released = Text((*update)["released"]);
  feed.notes = Text((*update)["notes"]);

  const toml::node_view<const toml::node> package = root["package"];
  feed.package.url = Text(package["url"]);
  // A size that is missing or not a usable number becomes 0, and the lower bound of 1 below then
  // refuses it together with real zeros and negatives. Files differ: an empty file of size 0 is
  // allowed, an empty package is not.
  const int64_t package_size = RecordInteger(package["size"].node()).value_or(0);
  const std::optional<Sha256Bytes> package_digest = ParseSha256Hex(Text(package["sha256"]));
  if (feed.package.url.empty() || !package_digest || package_size < 1 ||
      static_cast<uint64_t>(package_size) > kMaxFeedFileSize) {
    return FeedError("bad package");
  }
  feed.package.size = static_cast<uint64_t>(package_size);
  feed.package.sha256 = *package_digest;
  if (!IsAllowedPackageUrl(feed.package.url, build::kReleasePrefix)) {
    return FeedError(fmt::format("the package must be next to update.toml or on {}", build::kReleaseHostName));
  }

  if (const toml::array* files = root["file"].as_array()) {
    // Holds lower-case paths, so "Bin/A.dll" and "bin/a.dll" count as one file listed twice; where
    // case is ignored, the second would overwrite the first.
    std::unordered_set<std::string> seen;
    for (const toml::node& element : *files) {
      const toml::table* entry = element.as_table();
      if (entry == nullptr) return FeedError("bad file entry");
      FeedFile file;
      file.path = Text((*entry)["path"]);
      const std::optional<int64_t> size = RecordInteger(entry->get("size"));
      const std::optional<Sha256Bytes> digest = ParseSha256Hex(Text((*entry)["sha256"]));
      if (!IsAllowedUpdatePath(file.path)) return FeedError(fmt::format("path not allowed: '{}'", file.path));
      // A size below 0 is refused too: it would pass as a huge unsigned size.
      if (!digest || !size || *size < 0 || static_cast<uint64_t>(*size) > kMaxFeedFileSize) {
        return FeedError(fmt::format("bad entry for '{}'", file.path));
      }
      if (!seen.insert(ToLowerAscii(file.path)).second) return FeedError(fmt::format("'{}' listed twice", file.path));
      file.size = static_cast<uint64_t>(*size);
      file.sha256 = *digest;
      feed.files.push_back(std::move(file));
      // Tested after the entry is added: 4096 files pass, and the 4097th refuses the feed and ends
      // the loop.
      if (feed.files.size() > kMaxFeedFiles) return FeedError("too many files");
    }
  }
  // Also reached when the "file" key is missing or is not an array, as the loop above is then
  // skipped.
  if (feed.files.empty()) return FeedError("no files");

  // The list is optional: a feed without it removes nothing. One bad path refuses the whole feed
  // instead of being left out, so a feed is never carried out in part.
  if (const toml::array* paths = root["remove"]["paths"].as_array()) {
    for (const toml::node& element : *paths) {
      const toml::value<std::string>* path = element.as_string();
      if (path == nullptr || !IsAllowedUpdatePath(path->get())) return FeedError("remove path not allowed");
      feed.remove.push_back(path->get());
    }
  }
  return feed;
}

// The caller has to pass a feed that keeps the limits; one with no files, for example, is written
// without complaint but refused by ParseUpdateFeed. TOML integers are signed 64-bit, hence the
// casts, and sizes up to kMaxFeedFileSize fit easily.
std::string WriteUpdateFeed(const UpdateFeed& feed) {
  toml::array files;
  for (const FeedFile& file : feed.files) {
    files.push_back(toml::table{{"path", file.path},
                                {"size", static_cast<int64_t>(file.size)},
                                {"sha256", HexEncode(file.sha256)}});
  }
  toml::array remove;
  for (const std::string& path : feed.remove) remove.push_back(path);

  // toml++ keeps the keys of a table sorted, so the order in the written text does not follow the
  // order here.
  const toml::table document{
      {"update", toml::table{{"schema", 1},
                             {"version", feed.version.ToString()},
                             {"channel", feed.channel},
                             {"released", feed.released},
                             {"min_from", feed.min_from.ToString()},
                             {"notes", feed.notes}}},
      {"package", toml::table{{"url", feed.package.url},
                              {"size", static_cast<int64_t>(feed.package.size)},
                              {"sha256", HexEncode(feed.package.sha256)}}},
      {"file", std::move(files)},
      {"remove", toml::table{{"paths", std::move(remove)}}},
  };
  std::ostringstream out;
  out << document << '\n';
  return std::move(out).str();
}

}  // namespace corvale::launcher
