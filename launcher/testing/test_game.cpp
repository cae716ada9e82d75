/*
 * Builds one fixed set of made-up files and hands it out as a manifest, a folder on disk or a disc
 * image. TestGameFiles is the single source that the other builders loop over, so hashes in the
 * manifest match the bytes written. The image variants fill an XdvdfsWriter with the same files,
 * then replace, rename or add an entry before calling Write.
 */
#include "launcher/testing/test_game.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "os/files.h"

namespace corvale::launcher::testing {

// Reads errno at the time of the call, so call it before another library call can change it. Zero
// gives "unknown error" rather than a message that sounds like success.
std::string ErrnoText() {
  return errno != 0 ? std::error_code(errno, std::generic_category()).message() : std::string("unknown error");
}

namespace {

struct FileLayout {
  const char* path;
  size_t size;
};

// The disc's layout: a few files in each kind of place the real disc has them,
// one empty file, one above 64 KiB, and a system update that is not game data.
constexpr FileLayout kFiles[] = {
    {"$SystemUpdate/su20076000_00000000", 3000},
    {"Configurations/Empty.cfg", 0},
    {"Maps/ce314ea5f3f1f99e.map", 30 * 1024 + 7},
    {"Movies/Intro.wmv", 100 * 1024},
    {"Regions/Region01/Terrain.bin", 5 * 1024 + 3},
    {"Sounds/English/Speech01.xwb", 12 * 1024},
    {"Sounds/Music.xwb", 200 * 1024 + 11},
    {"default.xex", 40 * 1024},
    {"nxeart", 8 * 1024},
};

// Each path starts its own sequence, so files differ even at equal sizes. Bytes come in blocks of
// eight and the last copy is cut to what is left: for 5,123 bytes the block at 5,120 gives 3.
std::vector<uint8_t> Contents(std::string_view path, size_t size) {
  // splitmix64 seeded with an FNV-1a hash of the path.
  uint64_t state = 0xcbf29ce484222325ull;
  for (char c : path) state = (state ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i += 8) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    std::memcpy(bytes.data() + i, &z, std::min<size_t>(8, size - i));
  }
  // Overwrites the first four generated bytes, so this file's size must stay at least 4.
  if (path == "default.xex") std::memcpy(bytes.data(), "XEX2", 4);
  return bytes;
}

}  // namespace

const std::vector<TestGameFile>& TestGameFiles() {
  // Built on the first call and kept for the program's life, so references into the list stay
  // valid.
  static const std::vector<TestGameFile> files = [] {
    std::vector<TestGameFile> list;
    for (const FileLayout& layout : kFiles) list.push_back({layout.path, Contents(layout.path, layout.size)});
    // Byte order puts "$" before capitals and capitals before small letters, so "Sounds/Music.xwb"
    // precedes "default.xex".
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return list;
  }();
  return files;
}

DiscManifest TestGameManifest() {
  DiscManifest manifest;
  manifest.id = "51A0C3E9-test1";
  manifest.title = 0x51A0C3E9;
  manifest.name = "Corvale test disc";
  manifest.entry = "default.xex";
  manifest.skips = {"$SystemUpdate/"};
  for (const TestGameFile& file : TestGameFiles()) {
    if (manifest.IsSkipped(file.path)) continue;
    manifest.AddFile({file.path, file.bytes.size(), {Xxh128(file.bytes)}});
  }
  return manifest;
}

std::string WriteTestGameFolder(const std::filesystem::path& folder) {
  for (const TestGameFile& file : TestGameFiles()) {
    const std::filesystem::path path = folder / file.path;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fmt::format("couldn't make the folder {}: {}", path.parent_path().string(), error.message());
    // Cleared so that a failure which sets no errno isn't reported with the words of an earlier
    // one.
    errno = 0;
    std::FILE* out = os::OpenFile(path, "wb");
    bool written = out != nullptr && os::WriteFile(out, file.bytes.data(), file.bytes.size());
    // The close stands first in the condition so that it also runs after a failed write; a failed
    // close counts as a failed write.
    if (out != nullptr) written = os::CloseFile(out) && written;
    if (!written) return fmt::format("couldn't write {}: {}", path.string(), ErrnoText());
  }
  return {};
}

void AddTestGame(XdvdfsWriter& writer) {
  for (const TestGameFile& file : TestGameFiles()) writer.AddFile(file.path, file.bytes);
}

bool WriteTestGameImage(const std::filesystem::path& path, uint64_t base) {
  XdvdfsWriter writer(base);
  AddTestGame(writer);
  return writer.Write(path);
}

bool WriteTestGameImageWithFile(const std::filesystem::path& path, std::string_view replaced, std::vector<uint8_t> bytes) {
  const auto& files = TestGameFiles();
  // Without this check AddFile would quietly add a tenth file instead of replacing one.
  if (std::none_of(files.begin(), files.end(), [&](const TestGameFile& file) { return file.path == replaced; })) {
    return false;
  }
  XdvdfsWriter writer;
  AddTestGame(writer);
  // Adding a path again replaces the earlier file, so the image still lists it once.
  writer.AddFile(std::string(replaced), std::move(bytes));
  return writer.Write(path);
}

bool WriteDamagedTestGameImage(const std::filesystem::path& path, std::string_view damaged) {
  for (const TestGameFile& file : TestGameFiles()) {
    // An empty file has no bit to flip, so asking for "Configurations/Empty.cfg" ends in false,
    // with no image written.
    if (file.path != damaged || file.bytes.empty()) continue;
    std::vector<uint8_t> bytes = file.bytes;
    // Flips one bit in the middle byte, number 20,480 of the 40,960 in "default.xex"; the size
    // stays the same.
    bytes[bytes.size() / 2] ^= 0x10;
    return WriteTestGameImageWithFile(path, damaged, std::move(bytes));
  }
  return false;
}

bool WriteTestGameImageInCapitals(const std::filesystem::path& path) {
  XdvdfsWriter writer;
  for (const TestGameFile& file : TestGameFiles()) {
    std::string capitals = file.path;
    std::transform(capitals.begin(), capitals.end(), capitals.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    writer.AddFile(capitals, file.bytes);
  }
  return writer.Write(path);
}

bool WriteTestGameImageWithDoubledEntry(const std::filesystem::path& path, bool other_first) {
  XdvdfsWriter writer;
  AddTestGame(writer);
  // A file named next to the executable, sorted before or after it in the
  // root table, renamed to it once laid out.
  const std::string stand_in = other_first ? "default.xew" : "default.xey";
  for (const TestGameFile& file : TestGameFiles()) {
    if (file.path != "default.xex") continue;
    std::vector<uint8_t> bytes = file.bytes;
    bytes.back() ^= 1;
    writer.AddFile(stand_in, std::move(bytes));
  }
  writer.patch_entry = [stand_in](const std::string& entry_path, XdvdfsRawEntry& entry) {
    if (entry_path == stand_in) entry.name = "DEFAULT.XEX";
  };
  return writer.Write(path);
}

}  // namespace corvale::launcher::testing
