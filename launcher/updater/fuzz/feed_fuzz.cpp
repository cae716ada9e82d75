// Fuzzes the release feed: any text gives a feed or a message starting with
// "update.toml: ", and a feed that is read keeps the limits its reader
// promises (package and file sizes, the number of files). Numbers come from
// integers, booleans and whole floats only, checked before any conversion.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/updater/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::launcher;
  const Result<UpdateFeed> feed = ParseUpdateFeed(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!feed) {
    if (!feed.error().starts_with("update.toml: ")) __builtin_trap();
    return 0;
  }
  if (feed->package.size < 1 || feed->package.size > kMaxFeedFileSize) __builtin_trap();
  if (feed->files.empty() || feed->files.size() > kMaxFeedFiles) __builtin_trap();
  for (const FeedFile& file : feed->files) {
    if (file.size > kMaxFeedFileSize || !IsAllowedUpdatePath(file.path)) __builtin_trap();
  }
  return 0;
}
