#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/common/result.h"
#include "launcher/install/hash.h"
#include "launcher/updater/version.h"

namespace corvale::launcher {

// The release feed "update.toml": the version on offer, the package to fetch,
// the files the unpacked package must hold and the files the update deletes.

struct FeedPackage {
  std::string url;  // a bare file name next to the feed, or an address under the release prefix
  uint64_t size = 0;
  Sha256Bytes sha256{};
};

struct FeedFile {
  std::string path;  // relative, '/' separated, as written in the feed
  uint64_t size = 0;
  Sha256Bytes sha256{};
};

struct UpdateFeed {
  Version version;
  std::string channel;
  std::string released;
  Version min_from;
  std::string notes;
  FeedPackage package;
  std::vector<FeedFile> files;
  std::vector<std::string> remove;
};

// Largest package and largest file a feed may name, and most files.
inline constexpr uint64_t kMaxFeedFileSize = uint64_t{1} << 30;
inline constexpr size_t kMaxFeedFiles = 4096;

// Parses a feed strictly: any key that is present but wrong refuses the whole
// feed. Messages begin "update.toml: ".
Result<UpdateFeed> ParseUpdateFeed(std::string_view text);

// The feed's TOML text (all tables and keys written, empty ones too), ending in
// a line feed.
std::string WriteUpdateFeed(const UpdateFeed& feed);

// Whether an update may create, replace or delete this relative path: safe
// names separated by single slashes, at most 260 bytes, no "~" before a digit,
// nothing under the player's and the updater's own folders (game, user, mods,
// cache, logs, updates, .update) and not the settings file, the install
// record or the portable marker at the top.
bool IsAllowedUpdatePath(std::string_view path);

// The same rule as ParseUpdateFeed's for a package address, for a given
// release prefix (ending in "/"): a bare file name, or an address under the
// prefix.
bool IsAllowedPackageUrl(std::string_view url, std::string_view release_prefix);

}  // namespace corvale::launcher
