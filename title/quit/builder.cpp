/*
 * Turns the title's front-end files into a patched set in a folder chosen by the menu_items flag.
 * A first pass samples each input and strings the fingerprints into a key; when the stored stamp
 * carries the same key, its item positions are returned and nothing is rewritten. Otherwise a
 * second pass loads the files whole, the recipe edits them in memory, and the results go to disk
 * with the key. Names and contents are paired by index, so both passes walk the one list in its
 * order.
 */
#include "title/quit/builder.h"

#include <fmt/format.h>

#include "runtime/base/log.h"
#include "runtime/kernel/file_system.h"
#include "title/hooks/path_helpers.h"
#include "title/quit/patch_store.h"
#include "title/quit/recipe.h"

namespace corvale::quit::data {

namespace {

constexpr uint8_t kBuildError = 9;

qel::Expected<qel::kernel::TitleFile> OpenInput(const qel::kernel::TitleFileSystem& files, const std::string& path) {
  auto file = files.OpenRead(path);
  if (!file) return qel::MakeError(kBuildError, fmt::format("cannot open {}: {}", path, file.error().message));
  return file;
}

}  // namespace

qel::Expected<PatchedMenuData> BuildPatchedMenuData(const qel::kernel::TitleFileSystem& files,
                                                    const std::filesystem::path& base, bool menu_items) {
  PatchedMenuData result;
  result.folder = JoinWidePath(base, std::filesystem::path(PatchFolderName(menu_items)));
  result.menu_items = menu_items;
  const std::vector<std::string> names = PatchInputFiles(menu_items);

  // The key has to stay on a single line, because CheckStamp compares it with the first line of
  // the stamp.
  std::string key = PatchFolderName(menu_items);
  for (const std::string& name : names) {
    const std::string path = "game:\\" + name;
    auto file = OpenInput(files, path);
    if (!file) return std::unexpected(file.error());
    const uint64_t size = file->Size();
    const auto hash = FingerprintHash(size, [&](uint64_t offset, std::span<uint8_t> buffer) {
      // A short read counts as a failure, yet its bytes are still added to bytes_read.
      const auto read = file->ReadAt(buffer, offset);
      if (read) result.bytes_read += *read;
      return read && *read == buffer.size();
    });
    if (!hash) return qel::MakeError(kBuildError, fmt::format("cannot read {}", path));
    key += fmt::format(" {}={}", name, Fingerprint(size, *hash));
  }

  if (const auto stamped = CheckStamp(result.folder, key, menu_items, names)) {
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_quit: patched menu data already written ({})",
            result.folder.string());
    result.main_menu_item_pos = stamped->main_menu_item_pos;
    result.pause_item_pos = stamped->pause_item_pos;
    result.pc_settings_item_pos = stamped->pc_settings_item_pos;
    return result;
  }

  // The files are opened again and read whole, so a 1000-byte file adds 1000 to bytes_read during
  // hashing and 1000 more here.
  std::vector<Bytes> contents;
  for (const std::string& name : names) {
    const std::string path = "game:\\" + name;
    auto file = OpenInput(files, path);
    if (!file) return std::unexpected(file.error());
    Bytes bytes(file->Size());
    const auto read = file->ReadAt(bytes, 0);
    if (read) result.bytes_read += *read;
    if (!read || *read != bytes.size()) return qel::MakeError(kBuildError, fmt::format("cannot read {}", path));
    contents.push_back(std::move(bytes));
  }

  ItemPositions positions;
  // Only PatchError becomes an error value here. The edits happen in contents, so a refusal
  // halfway simply drops the buffers.
  try {
    positions = ApplyQuitRecipe(contents, menu_items);
  } catch (const PatchError& error) {
    return qel::MakeError(kBuildError,
                          fmt::format("the disc data is not the expected retail version ({})", error.what()));
  }
  if (auto written = WritePatchOutputs(result.folder, names, contents, key, positions); !written) {
    return std::unexpected(written.error());
  }
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_quit: wrote patched menu data to {}", result.folder.string());
  result.main_menu_item_pos = positions.main_menu_item_pos;
  result.pause_item_pos = positions.pause_item_pos;
  result.pc_settings_item_pos = positions.pc_settings_item_pos;
  return result;
}

}  // namespace corvale::quit::data
