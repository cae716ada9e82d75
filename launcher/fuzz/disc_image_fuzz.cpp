// Fuzzes the reading of a chosen disc image: the directory tree of its Xbox
// file system, the files it lists and the probe's verdict. The input's first
// byte places the rest: an even byte puts it at 64 KiB, where the volume
// descriptor lies (the bytes before are zeros), an odd one at the image's
// start, where other kinds of files are told by their first bytes. Whatever
// the damage, an image opens or is refused with a message, every listed file
// is read inside its own range and the image, and the probe says what it found.
// Then the image is taken as a disc of its own, with a manifest of the bytes
// it holds: cut just after the first byte of one of its files (the first
// byte's other bits choose which) and filled out with zeros to its size, it
// is never found good when the cut changed a file the manifest lists.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "launcher/install/embedded_manifest.h"
#include "launcher/install/hash.h"
#include "launcher/sources/disc_image_source.h"
#include "launcher/sources/probe.h"

namespace {

using namespace corvale::launcher;
namespace fs = std::filesystem;

fs::path FuzzFile(const char* name) {
  static const fs::path folder = [] {
    const fs::path made = fs::temp_directory_path() / ("launcher-image-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  return folder / name;
}

void Write(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The hash of every listed file's bytes as the image holds them; none when
// one can't be read (the probe says such an image is incomplete before it
// reads a file) or the files add up to more than the check reads.
std::optional<std::vector<Hash128>> FileHashes(DiscImageSource& source) {
  constexpr uint64_t kMostBytesRead = 16 << 20;
  uint64_t total = 0;
  for (const SourceFile& listed : source.Files()) {
    total += listed.size;
    if (total > kMostBytesRead) return std::nullopt;
  }
  std::vector<Hash128> hashes;
  std::vector<uint8_t> bytes;
  for (const SourceFile& listed : source.Files()) {
    bytes.resize(listed.size);
    if (!source.ReadAt(listed, 0, bytes.data(), bytes.size())) return std::nullopt;
    hashes.push_back(Xxh128(bytes));
  }
  return hashes;
}

bool SameListing(const std::vector<SourceFile>& a, const std::vector<SourceFile>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SourceFile& x, const SourceFile& y) {
    return x.path == y.path && x.offset == y.offset && x.size == y.size;
  });
}

// The image as the disc: the embedded manifest's name, title, entry and
// skips, and every file the image lists, with its bytes' hash. Cut where the
// cut leaves the listing as it was (a cut into the folders' tables takes
// files out of it, which the install says), a file whose bytes the cut
// changed makes the image no good one.
void CheckACutOfTheImageAsItsOwnDisc(DiscImageSource& source, std::vector<uint8_t> bytes, uint8_t choice) {
  if (source.Files().empty()) return;
  const std::optional<std::vector<Hash128>> hashes = FileHashes(source);
  if (!hashes) return;
  const DiscManifest& embedded = EmbeddedDiscManifest();
  DiscManifest own;
  own.id = embedded.id;
  own.title = embedded.title;
  own.name = embedded.name;
  own.entry = embedded.entry;
  own.skips = embedded.skips;
  for (size_t i = 0; i < hashes->size(); ++i) {
    own.AddFile({source.Files()[i].path, source.Files()[i].size, {(*hashes)[i]}});
  }
  if (own.Find(own.entry) == nullptr) return;
  const SourceFile& cut_in = source.Files()[choice % source.Files().size()];
  const uint64_t cut = std::min<uint64_t>(cut_in.offset + 1, bytes.size());
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end(), 0);
  const fs::path file = FuzzFile("cut.iso");
  Write(file, bytes);
  bool changed = false;
  {
    Result<std::unique_ptr<DiscImageSource>> cut_image = DiscImageSource::Open(file);
    if (!cut_image || !SameListing((*cut_image)->Files(), source.Files())) return;
    const std::optional<std::vector<Hash128>> now = FileHashes(**cut_image);
    if (!now) __builtin_trap();  // the same files, read as before
    for (size_t i = 0; i < now->size() && !changed; ++i) {
      const ManifestFile* listed = own.Find(source.Files()[i].path);
      changed = !own.IsSkipped(listed->path) && listed->size == source.Files()[i].size && !listed->Accepts((*now)[i]);
    }
  }
  if (changed && ProbeSource(file, own).verdict == ProbeVerdict::Found) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const fs::path file = FuzzFile("disc.iso");
  const uint64_t at = data[0] % 2 == 0 ? 0x10000 : 0;
  std::vector<uint8_t> bytes(at, 0);
  bytes.insert(bytes.end(), data + 1, data + size);
  Write(file, bytes);
  const uint64_t image_size = bytes.size();

  if (Result<std::unique_ptr<DiscImageSource>> image = DiscImageSource::Open(file)) {
    DiscImageSource& source = **image;
    if (source.Files().size() > DiscImageSource::kMaxEntries || source.ImageSize() != image_size) __builtin_trap();
    std::vector<uint8_t> buffer(64);
    for (const SourceFile& listed : source.Files()) {
      if (listed.path.empty() || listed.path.back() == '/' || listed.offset + listed.size > source.RequiredSize()) {
        __builtin_trap();
      }
      // A range inside the file and the image reads; one past either does not.
      const uint64_t length = std::min<uint64_t>(listed.size, buffer.size());
      const bool inside = length == 0 || listed.offset + length <= image_size;
      if (source.ReadAt(listed, 0, buffer.data(), length) != inside) __builtin_trap();
      if (source.ReadAt(listed, listed.size, buffer.data(), 1)) __builtin_trap();
    }
    CheckACutOfTheImageAsItsOwnDisc(source, bytes, static_cast<uint8_t>(data[0] >> 1));
  } else if (image.error().empty()) {
    __builtin_trap();
  }

  const ProbeResult probe = ProbeSource(file, EmbeddedDiscManifest());
  if (probe.headline.empty()) __builtin_trap();
  if ((probe.verdict == ProbeVerdict::Found) != (probe.game_source != nullptr)) __builtin_trap();
  return 0;
}
