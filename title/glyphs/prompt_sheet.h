#pragma once

// The key-sheet swap. The title draws its button prompts from one 256 x 256
// texture, found through its object "ui_x360buttons" in the title's handle
// table and sampled through one texture fetch constant in guest memory. While
// keyboard and mouse are in use, UpdatePromptSheet (run by the input update
// every frame, on the guest thread) has a 512 x 512 key sheet drawn from the
// title's own glyphs, places it in guest memory it allocates and points the
// fetch constant at it; back on the pad it writes the title's constant back.
// It never waits for a drawing.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/app/ui_system.h"
#include "runtime/kernel/guest_services.h"
#include "title/glyphs/binding_texts.h"
#include "title/glyphs/sheet.h"
#include "title/glyphs/sheet_job.h"

namespace corvale::glyphs {

inline constexpr uint32_t kHandleTableEntries = 0x10000;
inline constexpr uint32_t kGameSheetBytes = 0x56000;
inline constexpr uint32_t kKbmSheetAlignment = 0x10000;

// The module's state. Written on the guest thread that runs the step, except
// where noted.
struct GlyphState {
  std::atomic<bool> ready{false};  // set at title launch

  // Kept at start-up and title launch.
  qel::ui::IUISystem* ui = nullptr;
  qel::ui::FontId panel_font = nullptr;
  std::vector<uint8_t> font_bytes;  // the key-label font file, or empty
  qel::kernel::GuestMemory* memory = nullptr;
  // Guest physical address P is the guest address physical_window + P; the
  // key sheet is allocated from the heap there.
  uint32_t physical_window = 0xA0000000;
  BindingSource bindings;  // null settings: the module's own

  uint32_t frame = 0;
  bool previous_kbm = false;
  bool not_loaded_logged = false;

  std::atomic<bool> known{false};
  uint32_t constant_address = 0;
  bool cached_index_valid = false;
  uint32_t cached_index = 0;

  FetchWords saved{};    // the title's own constant
  SharedBytes captured;  // the title's sheet bytes, once captured

  uint32_t key_sheet = 0;  // guest address of the key sheet, 0 until allocated
  bool allocation_failed = false;
  SharedBytes uploaded;  // the sheet last copied into guest memory
};
GlyphState& GetGlyphState();
// The bindings the sheet and the panel show: the state's, else the module's.
BindingSource GlyphBindings();

// The guest address of the title-sheet fetch constant inside the object at
// `object` (a handle-table entry), or 0: the object must be readable for
// 1,024 bytes and named "ui_x360buttons"; the constant is the first 4-byte
// aligned position from 0 to 1000 that holds the title's sheet constant or,
// once the key sheet exists, the key sheet's.
uint32_t FindSheetConstant(uint32_t object);

// The six words at `address` in host order; none unless all 24 bytes read.
std::optional<FetchWords> ReadFetchConstant(uint32_t address);

// One step; nothing until the module is ready.
void UpdatePromptSheet();

// Back to the state of a process that has not launched the title (the
// drawn-sheet slot included); the memory and bindings are set anew.
void ResetGlyphStateForTesting(qel::kernel::GuestMemory* memory, uint32_t physical_window, BindingSource bindings);

}  // namespace corvale::glyphs
