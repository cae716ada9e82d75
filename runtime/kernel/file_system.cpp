/*
 * Turns guest paths into host paths that stay below a mounted folder, and reads the files found
 * that way. Mount stores a canonical folder under a lower-cased name; Resolve and ResolveWritable
 * share ResolveIn, which finds the device, walks the components as text, then follows links and
 * compares the outcome with the stored folder. OpenRead builds on Resolve and returns a stream
 * with the size taken at opening. The device table is the shared state, and lock_ covers access to
 * it but not the host file system calls.
 */
#include "runtime/kernel/file_system.h"

#include <vector>

#include <fmt/format.h>

#include "os/files.h"

namespace qel::kernel {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// True when `path` is `root` or lies below it (both canonical).
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& root) {
  const std::string p = path.generic_string();
  std::string r = root.generic_string();
  if (p == r) return true;
  // The slash makes the match end at a component boundary: with root "/a/game", the path
  // "/a/game2/x" would pass a bare prefix test but fails against "/a/game/".
  if (!r.ends_with('/')) r += '/';
  return p.starts_with(r);
}

}  // namespace

Expected<> TitleFileSystem::Mount(std::string_view device, const std::filesystem::path& folder, bool writable) {
  // ResolveIn takes the text before the first colon as the device, so a name that held a colon
  // could never be found.
  if (device.empty() || device.find_first_of(":\\/") != std::string_view::npos) {
    return MakeError(kErrorInvalidArgument, fmt::format("kernel: \"{}\" is not a device name", device));
  }
  std::error_code error;
  // The root must be canonical because ResolveIn compares it as text with a path whose links are
  // resolved.
  std::filesystem::path root = corvale::os::RealPath(folder, error);
  if (error || !std::filesystem::is_directory(root, error)) {
    return MakeError(kErrorNotFound, fmt::format("kernel: device folder {} does not exist", folder.string()));
  }
  std::lock_guard lock(lock_);
  devices_[Lower(device)] = Device{std::move(root), writable};
  return {};
}

void TitleFileSystem::Unmount(std::string_view device) {
  std::lock_guard lock(lock_);
  devices_.erase(Lower(device));
}

bool TitleFileSystem::IsMounted(std::string_view device) const {
  std::lock_guard lock(lock_);
  return devices_.contains(Lower(device));
}

Expected<std::filesystem::path> TitleFileSystem::Resolve(std::string_view guest_path) const {
  return ResolveIn(guest_path, false);
}

Expected<TitleFile> TitleFileSystem::OpenRead(std::string_view guest_path) const {
  auto host = Resolve(guest_path);
  if (!host) return std::unexpected(host.error());
  std::error_code error;
  if (!std::filesystem::is_regular_file(*host, error)) {
    return MakeError(kErrorNotFound, fmt::format("{} is not a file", host->string()));
  }
  const uint64_t size = std::filesystem::file_size(*host, error);
  std::ifstream stream(*host, std::ios::binary);
  // One test covers both calls: error still holds the outcome of file_size, which opening the
  // stream does not touch.
  if (error || !stream) return MakeError(kErrorIo, fmt::format("cannot open {}", host->string()));
  return TitleFile(std::move(stream), size);
}

Expected<size_t> TitleFile::ReadAt(std::span<uint8_t> buffer, uint64_t offset) {
  if (offset >= size_) return size_t{0};
  // A read that ran into the end leaves the stream's end and fail bits set, and the next read
  // would then fail. With size 10, offset 8 and a buffer of 4, the read sets both bits but not
  // bad(), and 2 is returned. Seek and read share the stream's position, so one object serves one
  // thread at a time.
  stream_.clear();
  stream_.seekg(static_cast<std::streamoff>(offset));
  stream_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
  if (stream_.bad() || stream_.gcount() < 0) return MakeError(kErrorIo, "read failed");
  return static_cast<size_t>(stream_.gcount());
}

Expected<std::filesystem::path> TitleFileSystem::ResolveWritable(std::string_view guest_path) const {
  return ResolveIn(guest_path, true);
}

Expected<std::filesystem::path> TitleFileSystem::ResolveIn(std::string_view guest_path, bool writable_only) const {
  const size_t colon = guest_path.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return MakeError(kErrorInvalidArgument, fmt::format("kernel: guest path \"{}\" names no device", guest_path));
  }
  std::filesystem::path root;
  {
    std::lock_guard lock(lock_);
    auto device = devices_.find(Lower(guest_path.substr(0, colon)));
    if (device == devices_.end()) {
      return MakeError(kErrorNotFound, fmt::format("kernel: guest path \"{}\" names an unknown device", guest_path));
    }
    if (writable_only && !device->second.writable) {
      return MakeError(kErrorInvalidArgument,
                       fmt::format("kernel: guest path \"{}\" is on a device that cannot be written", guest_path));
    }
    // Copied so that the lock can go before the host file system is asked; a later Unmount does
    // not disturb this call.
    root = device->second.root;
  }

  // Lexical walk: "." is dropped, ".." takes back a component and may not
  // climb above the device's folder.
  std::vector<std::string_view> parts;
  // "\data\..\x.arc" gives an empty part (dropped), "data" (kept), ".." (takes "data" back) and
  // "x.arc", so the outcome is root/x.arc. The parts are views into guest_path.
  std::string_view rest = guest_path.substr(colon + 1);
  while (!rest.empty()) {
    const size_t end = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) {
        return MakeError(kErrorInvalidArgument,
                         fmt::format("kernel: guest path \"{}\" leaves its device", guest_path));
      }
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  // Names are UTF-8 text, as the folder listings hand them to the guest: on
  // Windows a narrow code-page conversion would name other files.
  std::filesystem::path host = root;
  for (std::string_view part : parts) host /= std::filesystem::path(std::u8string(part.begin(), part.end()));

  // Links in the part that exists (symbolic links; junctions on Windows)
  // must not lead out of the folder.
  std::error_code error;
  std::filesystem::path real = corvale::os::RealPath(host, error);
  if (error) {
    return MakeError(kErrorIo, fmt::format("kernel: guest path \"{}\": {}", guest_path, error.message()),
                     static_cast<uint32_t>(error.value()));
  }
  if (!IsInside(real, root)) {
    return MakeError(kErrorInvalidArgument,
                     fmt::format("kernel: guest path \"{}\" leads out of its device", guest_path));
  }
  // The resolved path goes back, not the joined one, so the caller opens the very location that
  // was compared with the root.
  return real;
}

}  // namespace qel::kernel
