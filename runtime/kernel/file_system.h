#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "runtime/base/error.h"
#include "runtime/base/utility.h"

namespace qel::kernel {

// The title's file system: a table of devices ("game", "d", ...), each
// mapped to a host folder. A guest path names its device and then a path
// inside it: "game:\data\x.arc" or "d:/data/x.arc". Device names are matched
// without regard to case; '\' and '/' both separate components.
//
// A guest path never reaches outside its device's folder: a path without a
// device or with an unknown one, a ".." that climbs above the folder, and a
// path whose existing part leads out of the folder through a symbolic link are
// all refused.
// A file of the title's file system opened for reading.
class TitleFile {
 public:
  TitleFile(std::ifstream stream, uint64_t size) : stream_(std::move(stream)), size_(size) {}
  uint64_t Size() const { return size_; }
  // Reads up to buffer.size() bytes at offset: the count read (short at the
  // end of the file), or an error when the read fails.
  Expected<size_t> ReadAt(std::span<uint8_t> buffer, uint64_t offset);

 private:
  std::ifstream stream_;
  uint64_t size_ = 0;
};

class TitleFileSystem : NonCopyable {
 public:
  // Maps a device (its name without the colon) to an existing host folder,
  // replacing an earlier mapping of the same device. Only a writable device
  // (a content package) takes file creation, writes and deletions.
  Expected<> Mount(std::string_view device, const std::filesystem::path& folder, bool writable = false);
  void Unmount(std::string_view device);
  bool IsMounted(std::string_view device) const;

  // The host path that a guest path names (it need not exist), or an error
  // (kErrorNotFound for an unknown device, kErrorInvalidArgument for a path
  // that leaves its device's folder).
  Expected<std::filesystem::path> Resolve(std::string_view guest_path) const;
  // The same for a path whose device is writable; a path on any other device
  // is refused with kErrorInvalidArgument.
  Expected<std::filesystem::path> ResolveWritable(std::string_view guest_path) const;
  // Opens an existing regular file that a guest path names, for reading.
  Expected<TitleFile> OpenRead(std::string_view guest_path) const;

 private:
  struct Device {
    std::filesystem::path root;  // canonical
    bool writable = false;
  };
  Expected<std::filesystem::path> ResolveIn(std::string_view guest_path, bool writable_only) const;

  mutable std::mutex lock_;
  std::map<std::string, Device> devices_;  // by lower-case name
};

}  // namespace qel::kernel
