/*
 * Decides where patched files live and whether an earlier set can be reused. Input files are
 * reduced to a size and a sampled hash, from which the caller forms a key. WritePatchOutputs
 * stores the files and then a stamp holding that key, the item positions and the output sizes;
 * CheckStamp reads the stamp back and compares it with the key and the files on disk. StampText
 * and CheckStamp must agree on the field order, and the sizes follow the order of PatchInputFiles.
 */
#include "title/quit/patch_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "runtime/base/atomic_file.h"
#include "title/hooks/path_helpers.h"

namespace corvale::quit::data {

namespace {

constexpr uint64_t kSample = 65536;
constexpr uint64_t kWholeLimit = 16 * kSample;

}  // namespace

// Each setting has its own folder, so switching between them does not overwrite the other set.
std::string PatchFolderName(bool menu_items) {
  return menu_items ? std::string(kPatchFolderName) : std::string(kPatchFolderName) + "-noquit";
}

std::vector<std::string> PatchInputFiles(bool menu_items) {
  std::vector<std::string> files;
  // Without menu items the map is left out, which shifts the .gam file from index 1 to index 0.
  if (menu_items) files.push_back("Maps\\CE314EA5F3F1F99E.map");
  files.push_back("Games\\0000000100000001.gam");
  for (const char* language : {"eng", "fre", "ger", "ita", "spa"}) {
    files.push_back(fmt::format("Games\\{}\\0000000100000001.loc", language));
  }
  return files;
}

std::filesystem::path PatchFilePath(const std::filesystem::path& folder, std::string_view name) {
  std::string relative(name);
  // Only Windows treats a backslash as a folder separator; elsewhere it would become part of the
  // file name.
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return JoinWidePath(folder, std::filesystem::path(relative));
}

// FNV-1a over up to 16 samples. An empty file needs no read and gives the starting value; a failed
// read gives no hash at all.
std::optional<uint64_t> FingerprintHash(uint64_t size, const ReadAt& read) {
  uint64_t hash = 0xcbf29ce484222325ull;
  std::vector<uint8_t> buffer(kSample);
  for (uint64_t i = 0; i < 16; ++i) {
    uint64_t start = 0;
    uint64_t length = kSample;
    // Up to 1 MiB the samples join up and cover the whole file. Beyond that they are spread
    // evenly: at 1,565,536 bytes they start every 100,000 bytes, and the last ends exactly at the
    // end of the file.
    if (size <= kWholeLimit) {
      start = i * kSample;
      if (start >= size) break;
      length = std::min(kSample, size - start);
    } else {
      start = i * (size - kSample) / 15;
    }
    const std::span<uint8_t> sample(buffer.data(), length);
    if (!read(start, sample)) return std::nullopt;
    for (uint8_t byte : sample) {
      hash ^= byte;
      hash *= 0x100000001b3ull;
    }
  }
  return hash;
}

std::string Fingerprint(uint64_t size, uint64_t hash) { return fmt::format("{}:{:016x}", size, hash); }

std::string StampText(std::string_view key, const ItemPositions& positions,
                      const std::vector<uint64_t>& output_sizes) {
  std::string text = fmt::format("{}\n{} {} {}\n", key, positions.main_menu_item_pos, positions.pause_item_pos,
                                 positions.pc_settings_item_pos);
  for (uint64_t size : output_sizes) text += fmt::format("{}\n", size);
  return text;
}

std::optional<ItemPositions> CheckStamp(const std::filesystem::path& folder, std::string_view key,
                                        bool menu_items, const std::vector<std::string>& outputs) {
  std::ifstream file(folder / "stamp.txt", std::ios::binary);
  if (!file) return std::nullopt;
  std::string first_line;
  if (!std::getline(file, first_line) || first_line != key) return std::nullopt;
  ItemPositions positions;
  if (!(file >> positions.main_menu_item_pos >> positions.pause_item_pos >> positions.pc_settings_item_pos)) {
    return std::nullopt;
  }
  // Zero counts as a position that was not set. The other two positions matter only with menu
  // items.
  if (positions.pc_settings_item_pos == 0) return std::nullopt;
  if (menu_items && (positions.main_menu_item_pos == 0 || positions.pause_item_pos == 0)) return std::nullopt;
  for (const std::string& name : outputs) {
    uint64_t size = 0;
    if (!(file >> size)) return std::nullopt;
    std::error_code error;
    // The error_code overload turns a missing file into a rebuild instead of an exception. Only
    // the size is compared, not the contents.
    const auto actual = std::filesystem::file_size(PatchFilePath(folder, name), error);
    if (error || actual != size) return std::nullopt;
  }
  return positions;
}

qel::Expected<void> WritePatchOutputs(const std::filesystem::path& folder,
                                      const std::vector<std::string>& names,
                                      const std::vector<std::vector<uint8_t>>& contents,
                                      std::string_view key, const ItemPositions& positions) {
  std::vector<uint64_t> sizes;
  for (size_t i = 0; i < names.size() && i < contents.size(); ++i) {
    const std::filesystem::path path = PatchFilePath(folder, names[i]);
    const std::string_view bytes(reinterpret_cast<const char*>(contents[i].data()), contents[i].size());
    // A failed write returns before the new stamp is written, so the new key is not recorded for
    // an incomplete set.
    if (!qel::WriteFileAtomically(path, bytes, corvale::os::MissingFolder::kMake)) {
      return qel::MakeError(9, fmt::format("cannot write {}", path.string()));
    }
    sizes.push_back(contents[i].size());
  }
  // The stamp goes last; a failure to write it only means a rebuild next time.
  (void)qel::WriteFileAtomically(folder / "stamp.txt", StampText(key, positions, sizes),
                                 corvale::os::MissingFolder::kMake);
  return {};
}

}  // namespace corvale::quit::data
