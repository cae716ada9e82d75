#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/updater/feed.h"
#include "launcher/updater/minisign.h"
#include "launcher/updater/transport.h"
#include "launcher/updater/version.h"

namespace corvale::launcher {

// What every updater operation receives; read-only for them.
struct UpdaterContext {
  std::filesystem::path root;     // the program folder; every update path is relative to it
  MinisignPublicKey release_key;  // a copy of ReleaseKey()
  Transport* transport = nullptr; // not owned; null for operations that fetch nothing
  Version version;                // the running build's version
};

// The release public key built into the program, parsed once on first use; all
// zero bytes when the build carries no key (or one that does not parse), and
// then no check ever succeeds.
const MinisignPublicKey& ReleaseKey();

// The key of a release key text, or the all-zero absent key when it does not parse.
MinisignPublicKey ReleaseKeyFromText(std::string_view text);

enum class CheckStatus : int32_t {
  kUpToDate = 0,      // verified; nothing newer this build may take
  kAvailable = 1,     // newer, and may be installed from the running version
  kBelowMinFrom = 2,  // newer, but the running version is older than the feed's min_from
  kFailed = 3,        // `error` says why
};

struct CheckResult {
  CheckStatus status = CheckStatus::kFailed;
  std::optional<UpdateFeed> feed;  // present unless the check failed
  std::string feed_location;       // as passed in; the package is resolved against it
  std::string error;               // for kFailed only
};

// Limits of the two fetches of a check.
inline constexpr uint64_t kFeedLimit = uint64_t{4} << 20;
inline constexpr uint64_t kSignatureLimit = 8 << 10;

// Asks one feed location whether a newer version exists: fetches "update.toml"
// and "update.toml.minisig", verifies the signature over the exact bytes
// fetched with the context's release key, only then parses the feed, and
// compares versions. Pre-releases count only with `allow_prerelease`. Changes
// nothing on disk; every failure is a kFailed result carrying the transport's,
// the verifier's or the parser's message.
CheckResult CheckForUpdate(const UpdaterContext& ctx, const std::string& feed_location, bool allow_prerelease);

}  // namespace corvale::launcher
