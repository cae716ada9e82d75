#pragma once

// Where the patched front-end files live and how a build is recognised as up
// to date: the patch folder, the fingerprints of the retail inputs, the stamp
// and the durable writes of the outputs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/error.h"

namespace corvale::quit::data {

inline constexpr std::string_view kPatchFolderName = "corvale-quit-8";

// The folder name of a build with or without the quit items.
std::string PatchFolderName(bool menu_items);
// The retail files a build reads, in order (the front-end map only with the items).
std::vector<std::string> PatchInputFiles(bool menu_items);
// The output of a title file name ('\' separated) under the folder.
std::filesystem::path PatchFilePath(const std::filesystem::path& folder, std::string_view name);

// Reads size bytes at offset into the buffer; false when the read fails or
// comes back short.
using ReadAt = std::function<bool(uint64_t offset, std::span<uint8_t> buffer)>;

// FNV-1a 64 over up to sixteen 64 KiB samples: a file of at most 1 MiB whole,
// a larger one at sixteen spread offsets ending at its end. Empty when a read fails.
std::optional<uint64_t> FingerprintHash(uint64_t size, const ReadAt& read);
// "size:hash" with the hash as 16 lower-case hex digits.
std::string Fingerprint(uint64_t size, uint64_t hash);

struct ItemPositions {
  uint32_t main_menu_item_pos = 0;
  uint32_t pause_item_pos = 0;
  uint32_t pc_settings_item_pos = 0;
};

// The stamp's text: the key, the positions and one output size per line.
std::string StampText(std::string_view key, const ItemPositions& positions,
                      const std::vector<uint64_t>& output_sizes);
// The positions of an up-to-date build: the stamp's key matches, its
// positions are set (the first two only with the items) and every output has
// the size the stamp gives.
std::optional<ItemPositions> CheckStamp(const std::filesystem::path& folder, std::string_view key,
                                        bool menu_items, const std::vector<std::string>& outputs);

// Writes the outputs, then the stamp last, each under a temporary name that is
// flushed and renamed, so that a stamp never vouches for outputs not on the disk.
qel::Expected<void> WritePatchOutputs(const std::filesystem::path& folder,
                                      const std::vector<std::string>& names,
                                      const std::vector<std::vector<uint8_t>>& contents,
                                      std::string_view key, const ItemPositions& positions);

}  // namespace corvale::quit::data
