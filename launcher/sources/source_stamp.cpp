/*
 * Records which disc image a game was installed from and later tells whether the file at that path
 * is still that image. ReadSourceStamp opens the image and notes its size, fingerprint and write
 * time. QuickCheckSourceStamp compares only what the file system knows, and CheckSourceStamp runs
 * it first, then takes a fresh stamp and compares that.
 */
#include "launcher/sources/source_stamp.h"

#include <system_error>

#include "launcher/install/folders.h"
#include "launcher/sources/disc_image_source.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

bool IsRegularFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && fs::is_regular_file(status);
}

}  // namespace

std::optional<SourceStamp> ReadSourceStamp(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error || absolute.empty() || !IsRegularFile(absolute)) return std::nullopt;
  Result<std::unique_ptr<DiscImageSource>> image = DiscImageSource::Open(absolute);
  if (!image) return std::nullopt;
  SourceStamp stamp{absolute, (*image)->ImageSize(), (*image)->RootFingerprint(), 0};
  // The stamp already holds the size and fingerprint, so the image is closed here, before the
  // write time is read.
  image->reset();
  stamp.write_time = LastWriteTicks(absolute);
  return stamp;
}

std::string QuickCheckSourceStamp(const SourceStamp& stamp) {
  if (stamp.path.empty() || stamp.fingerprint.empty()) return "nothing recorded about the file";
  if (!IsRegularFile(stamp.path)) return std::string(kStampedFileGone);
  std::error_code error;
  const uint64_t size = fs::file_size(stamp.path, error);
  if (error || size != stamp.size) return "its size changed";
  if (LastWriteTicks(stamp.path) != stamp.write_time) return "it was changed since";
  return {};
}

std::string CheckSourceStamp(const SourceStamp& stamp) {
  if (std::string changed = QuickCheckSourceStamp(stamp); !changed.empty()) return changed;
  const std::optional<SourceStamp> now = ReadSourceStamp(stamp.path);
  if (!now) return "it can't be read as a disc image";
  // The write time was compared by the quick check, so only what the image itself tells is left.
  if (now->size != stamp.size || now->fingerprint != stamp.fingerprint) return "its contents changed";
  return {};
}

}  // namespace corvale::launcher
