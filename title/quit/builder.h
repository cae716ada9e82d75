#pragma once

// Makes the patched copies of the title's front-end files once and reuses them
// while the retail files they came from are unchanged.

#include <cstdint>
#include <filesystem>

#include "runtime/base/error.h"

namespace qel::kernel {
class TitleFileSystem;
}  // namespace qel::kernel

namespace corvale::quit::data {

struct PatchedMenuData {
  std::filesystem::path folder;
  uint32_t main_menu_item_pos = 0;
  uint32_t pause_item_pos = 0;
  uint32_t pc_settings_item_pos = 0;
  bool menu_items = false;
  uint64_t bytes_read = 0;  // retail bytes read by this call
};

// Reads the retail files under "game:\", trusts an up-to-date stamp in the
// patch folder under base, else applies the recipe and writes the outputs
// and the stamp. Every failure is an error with code 9; nothing is written
// when the recipe refuses the files.
qel::Expected<PatchedMenuData> BuildPatchedMenuData(const qel::kernel::TitleFileSystem& files,
                                                    const std::filesystem::path& base, bool menu_items);

}  // namespace corvale::quit::data
