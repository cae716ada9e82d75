/*
 * Holds files in memory, or computes their bytes from offset and seed, and answers ranged reads of
 * them. files_ and contents_ run in parallel: both ways of adding push to each in step, and ReadAt
 * finds the contents by index. BytesOf and Manifest read through ReadAt, while ReadGate blocks
 * threads in Wait until Release.
 */
#include "launcher/testing/memory_source.h"

#include <algorithm>

#include "launcher/common/text.h"
#include "launcher/install/hash.h"

namespace corvale::launcher::testing {

void MemorySource::Add(std::string_view path, std::vector<uint8_t> bytes) {
  files_.push_back({std::string(path), bytes.size(), 0, files_.size()});
  contents_.push_back({std::move(bytes), 0, false, {}});
}

void MemorySource::AddGenerated(std::string_view path, uint64_t size, uint8_t seed) {
  files_.push_back({std::string(path), size, 0, files_.size()});
  contents_.push_back({{}, seed, true, {}});
}

uint8_t MemorySource::ByteAt(const Contents& contents, uint64_t offset) const {
  uint8_t byte = contents.generated ? static_cast<uint8_t>((offset * 2654435761u >> 13) + contents.seed + offset)
                                    : contents.bytes[offset];
  if (std::find(contents.flipped.begin(), contents.flipped.end(), offset) != contents.flipped.end()) byte = ~byte;
  return byte;
}

bool MemorySource::ReadAt(const SourceFile& file, uint64_t offset, void* buffer, uint64_t length) {
  if (before_read && !before_read(file, offset)) return false;
  // Subtracting keeps a huge length from wrapping: size 10, offset 8 and length 4 leave 2 < 4, so
  // the read is refused.
  if (offset > file.size || file.size - offset < length) return false;
  // The index comes from the address, so file must be the element inside files_, not a copy of it.
  const Contents& contents = contents_[&file - files_.data()];
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (!contents.generated && contents.flipped.empty()) {
    std::copy_n(contents.bytes.begin() + offset, length, out);
    return true;
  }
  for (uint64_t i = 0; i < length; ++i) out[i] = ByteAt(contents, offset + i);
  return true;
}

std::vector<uint8_t> MemorySource::BytesOf(const SourceFile& file) const {
  std::vector<uint8_t> bytes(file.size);
  // Goes through before_read and sees flipped bytes, so a manifest of the undamaged files has to
  // be taken before Damage.
  const_cast<MemorySource*>(this)->ReadAt(file, 0, bytes.data(), bytes.size());
  return bytes;
}

DiscManifest MemorySource::Manifest(std::string_view skip) const {
  DiscManifest manifest;
  manifest.id = "test-manifest";
  manifest.title = 1;
  if (!skip.empty()) manifest.skips.push_back(std::string(skip));
  for (const SourceFile& file : files_) {
    if (manifest.IsSkipped(file.path)) continue;
    manifest.AddFile({file.path, file.size, {Xxh128(BytesOf(file))}});
  }
  return manifest;
}

void MemorySource::Damage(std::string_view path, uint64_t offset) {
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].path == path) contents_[i].flipped.push_back(offset);
  }
}

void ReadGate::Release() {
  {
    // Changed under the lock so a waiter can't miss it between testing held_ and going to sleep.
    std::lock_guard lock(lock_);
    held_ = false;
  }
  released_.notify_all();
}

void ReadGate::Wait() {
  std::unique_lock lock(lock_);
  released_.wait(lock, [this] { return !held_; });
}

}  // namespace corvale::launcher::testing
