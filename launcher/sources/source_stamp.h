#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvale::launcher {

// What identifies the disc image a game was installed from, so that it is only
// ever removed while it is still that very file. A stamp with an empty path or
// fingerprint records nothing.
struct SourceStamp {
  std::filesystem::path path;  // absolute
  uint64_t size = 0;           // the image size when it was opened
  std::string fingerprint;     // the image's root fingerprint
  int64_t write_time = 0;      // last-write ticks; 0 when unknown
};

// The stamp of the disc image at `path`; nothing when it is not a regular file
// that opens as a disc image.
std::optional<SourceStamp> ReadSourceStamp(const std::filesystem::path& path);

// What the checks say of a stamped file that is not there (any more).
inline constexpr std::string_view kStampedFileGone = "it isn't there any more";

// The cheap checks of CheckSourceStamp alone: empty when the file at the
// stamp's path is a regular file of the stamped size and write time;
// otherwise why not, as CheckSourceStamp says it. Its contents are not read.
std::string QuickCheckSourceStamp(const SourceStamp& stamp);

// Empty when the file at the stamp's path is still the stamped image;
// otherwise why not, as a phrase for a sentence. Cheap checks come first; the
// image is only reopened (its directory tree read, never its contents hashed)
// when size and write time agree.
std::string CheckSourceStamp(const SourceStamp& stamp);

}  // namespace corvale::launcher
