/*
 * Decides whether a newer release is on offer by fetching the feed and its signature, verifying
 * one against the other, parsing the text and then comparing versions. Every step returns early on
 * failure, so a later step can rely on what the earlier ones established. The check takes its key
 * from the context and does not call ReleaseKey() itself.
 */
#include "launcher/updater/check.h"

namespace corvale::launcher {

namespace detail {
// The release key text configured for this build (may be empty).
extern const char kReleaseKeyText[];
extern const size_t kReleaseKeySize;
}  // namespace detail

MinisignPublicKey ReleaseKeyFromText(std::string_view text) {
  return ParseMinisignPublicKey(text).value_or(MinisignPublicKey{});
}

const MinisignPublicKey& ReleaseKey() {
  static const MinisignPublicKey key =
      ReleaseKeyFromText(std::string_view(detail::kReleaseKeyText, detail::kReleaseKeySize));
  return key;
}

CheckResult CheckForUpdate(const UpdaterContext& ctx, const std::string& feed_location, bool allow_prerelease) {
  CheckResult result;
  result.feed_location = feed_location;
  // The status starts as kFailed, so setting the error is enough. The shared result is moved out
  // here, so the value has to be returned at once.
  const auto failed = [&result](std::string message) {
    result.error = std::move(message);
    return std::move(result);
  };

  if (ctx.release_key.IsAbsent()) return failed("this build has no release key");
  if (ctx.version == Version{}) return failed("this build has no valid version number");
  if (ctx.transport == nullptr) return failed("this check has no way to reach the release files");

  Result<std::string> feed_text = ctx.transport->Fetch(ResolveUrl(feed_location, "update.toml"), kFeedLimit);
  if (!feed_text) return failed(std::move(feed_text.error()));
  Result<std::string> signature =
      ctx.transport->Fetch(ResolveUrl(feed_location, "update.toml.minisig"), kSignatureLimit);
  if (!signature) return failed(std::move(signature.error()));
  // Unverified text never reaches the TOML parser.
  if (Result<std::string> verified = VerifyMinisignSignature(ctx.release_key, *feed_text, *signature); !verified) {
    return failed(std::move(verified.error()));
  }
  Result<UpdateFeed> feed = ParseUpdateFeed(*feed_text);
  if (!feed) return failed(std::move(feed.error()));

  // Running 1.0.0 with 1.1.0 on offer and a min_from of 1.0.5 is newer but below 1.0.5, hence
  // kBelowMinFrom. An offer that is not newer is kUpToDate whatever its min_from says.
  const bool newer = feed->version.Compare(ctx.version) > 0 && (allow_prerelease || !feed->version.IsPrerelease());
  if (!newer) {
    result.status = CheckStatus::kUpToDate;
  } else if (ctx.version.Compare(feed->min_from) < 0) {
    result.status = CheckStatus::kBelowMinFrom;
  } else {
    result.status = CheckStatus::kAvailable;
  }
  result.feed = std::move(*feed);
  return result;
}

}  // namespace corvale::launcher
