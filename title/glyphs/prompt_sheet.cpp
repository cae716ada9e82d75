/*
 * Finds one texture fetch constant in guest memory and switches it between the title's own sheet
 * and a key sheet. UpdatePromptSheet drives each step: a handle-table search yields the constant's
 * address, TakeSheetAt captures the title's words and texels, OfferedSheet returns a drawing that
 * fits them or starts a job, and SwapCheck uploads the bytes and rewrites the constant. That order
 * matters because the key constant is derived from the captured one. GlyphState carries results
 * between frames; its known flag gates the swap, and a failed read or write clears it until a
 * later search succeeds.
 */
#include "title/glyphs/prompt_sheet.h"

#include <fmt/format.h>

#include <cstring>
#include <string>

#include "runtime/base/log.h"
#include "title/glyphs/glyph_module.h"
#include "title/glyphs/layout_tracking.h"
#include "title/kbm/kbm_state.h"
#include "guest/kit/called_routines.h"

namespace corvale::glyphs {

namespace {

constexpr std::string_view kSheetName = "ui_x360buttons";
constexpr uint32_t kNameOffset = 8;
constexpr uint32_t kObjectSpan = 1024;
// The last start that leaves room for a whole constant: 1000 + 24 bytes = kObjectSpan.
constexpr uint32_t kLastConstantOffset = 1000;
constexpr uint32_t kHandleTableLast = ::corvale::guest::core::title::kHandleTable + kHandleTableEntries * 4 - 1;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kSearchEvery = 60;
// A divisor of kSearchEvery, so every 60th frame that searches also runs the swap check. On the
// pad this is what retries a restore that failed, because the frames between return early.
constexpr uint32_t kSwapCheckEvery = 15;
constexpr int32_t kKbmSheetSide = 512;

// Alpha probes of the title's sheet: inside the A glyph, and an empty corner.
constexpr int32_t kInkX = 23, kInkY = 22, kEmptyX = 250, kEmptyY = 250;
constexpr uint8_t kLeastInkAlpha = 201;

uint32_t Swap(uint32_t value) { return __builtin_bswap32(value); }

const uint8_t* Base() { return GetGlyphState().memory->base(); }

// Asks the heap for the protection at this single address, so callers probe both the first and the
// last byte of a range before reading it through Base().
bool Readable(uint32_t address) {
  const qel::kernel::BaseHeap* heap = GetGlyphState().memory->address_space().LookupHeap(address);
  uint32_t protect = 0;
  return heap != nullptr && heap->QueryProtect(address, &protect, nullptr) && (protect & qel::kernel::kProtectRead);
}

// Guest words are big-endian, and memcpy avoids an unaligned host load. There is no check here:
// the address must have passed Readable.
uint32_t LoadBig32(uint32_t address) {
  uint32_t value;
  std::memcpy(&value, Base() + address, 4);
  return Swap(value);
}

FetchWords ReadWordsAt(uint32_t address) {
  FetchWords words;
  for (size_t i = 0; i < words.size(); ++i) words[i] = LoadBig32(address + static_cast<uint32_t>(i) * 4);
  return words;
}

// Derived anew from saved on each call. Before the key sheet is allocated the result is all zeros,
// which FindSheetConstant and WhoseConstant both treat as no key constant.
FetchWords KeySheetConstant(const GlyphState& s) {
  return s.key_sheet != 0 ? MakeKbmConstant(s.saved, s.key_sheet & kPhysicalMask) : FetchWords{};
}

std::string SlotText(const SheetSlot& slot) {
  switch (slot.kind) {
    case kOneKey:
      return slot.labels[0];
    case kMouseButton:
      return fmt::format("mouse{}", slot.button);
    case kMouseWheel:
      return slot.wheel > 0 ? "wheel+" : "wheel-";
    case kKeyPair:
      return slot.labels[0] + "+" + slot.labels[1];
    case kKeyCluster:
      return slot.labels[0] + slot.labels[1] + slot.labels[2] + slot.labels[3];
    case kMouseMovement:
      return "mousemove";
    default:
      return "pad";
  }
}

std::string DescribeSlots(const SheetLayout& slots) {
  std::string text;
  for (size_t i = 0; i < slots.size(); ++i) {
    // Slot i belongs to cell i of the table, giving text such as "A=mouse0 X=pad".
    text += fmt::format("{}{}={}", i == 0 ? "" : " ", kSheetCellTable[i].name, SlotText(slots[i]));
  }
  return text;
}

// The handle-table search: the cached index first, then every entry.
uint32_t SearchSheetConstant(GlyphState& s) {
  if (!Readable(::corvale::guest::core::title::kHandleTable) || !Readable(kHandleTableLast)) return 0;
  if (s.cached_index_valid) {
    // The cached entry is verified by name and content like any other, so an index whose object
    // was replaced falls through to the full scan of 65,536 entries.
    if (const uint32_t found = FindSheetConstant(LoadBig32(::corvale::guest::core::title::kHandleTable + s.cached_index * 4))) return found;
    s.cached_index_valid = false;
  }
  for (uint32_t i = 0; i < kHandleTableEntries; ++i) {
    const uint32_t object = LoadBig32(::corvale::guest::core::title::kHandleTable + i * 4);
    if (object == 0) continue;
    if (const uint32_t found = FindSheetConstant(object)) {
      s.cached_index = i;
      s.cached_index_valid = true;
      return found;
    }
  }
  return 0;
}

// Takes the constant at `address` on (capturing the title's sheet when the
// constant is the title's and new); sheet known follows the outcome.
void TakeSheetAt(GlyphState& s, uint32_t address) {
  if (s.known && address != s.constant_address) {
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: the button sheet moved from {:08X} to {:08X}",
            s.constant_address, address);
  }
  if (address == 0) {
    s.known = false;
    if (!s.not_loaded_logged) {
      s.not_loaded_logged = true;
      QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: the button sheet is not loaded yet");
    }
    return;
  }
  const std::optional<FetchWords> words = ReadFetchConstant(address);
  if (!words) {
    s.known = false;
    return;
  }
  // The key sheet's constant fails IsGameSheetConstant because its size fields hold 511, not 255.
  // Finding the title already switched therefore leaves saved and captured alone. An unchanged
  // title constant with a capture skips the copy too, which also avoids a redraw.
  if (IsGameSheetConstant(*words) && !(*words == s.saved && s.captured)) {
    // The constant holds the texture's physical address; the CPU sees it in
    // the physical window.
    const uint32_t texture = (*words)[1] & 0xFFFFF000;
    const std::span<const uint8_t> bytes =
        s.memory->GetReadOnlySpan(s.physical_window + (texture & kPhysicalMask), kGameSheetBytes);
    // The constant can be in place while the texels are not, so two alpha samples are tested
    // before anything is stored. On failure known is cleared, saved and captured keep their
    // earlier values, and the next search tries again.
    bool looks_right = false;
    if (bytes.size() == kGameSheetBytes) {
      const Image image = ReadGameSheet(bytes);
      looks_right = image.At(kInkX, kInkY)[3] >= kLeastInkAlpha && image.At(kEmptyX, kEmptyY)[3] == 0;
    }
    if (!looks_right) {
      QEL_LOG(qel::log::Core(), qel::log::kWarning,
              "corvale_glyphs: the texture at {:08X} does not look like the button sheet", texture);
      s.known = false;
      return;
    }
    s.saved = *words;
    // A new capture is a new shared object, and OfferedSheet compares it with drawn_from, so this
    // assignment is what makes an older drawing outdated. The job shares the same bytes, which
    // stay alive for it even if a later capture replaces them here.
    s.captured = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
  }
  if (!s.known || address != s.constant_address) {
    s.constant_address = address;
    s.known = true;
    QEL_LOG(qel::log::Core(), qel::log::kInfo,
            "corvale_glyphs: button sheet at {:08X}, fetch constant at {:08X} (asset {:04X})", s.saved[1] & 0xFFFFF000,
            address, s.cached_index_valid ? s.cached_index : 0);
  }
}

// The sheet to show: the last drawn one when it fits the current cells and
// capture, else none (and a drawing is started unless one runs).
SharedBytes OfferedSheet(GlyphState& s, bool debug) {
  const SheetLayout slots = BuildSheetSlots(GlyphBindings());
  DrawnSheet& drawn = GetDrawnSheet();
  {
    std::lock_guard lock(drawn.lock);
    // A drawing is stale when there is none, when the bindings now give other slots, or when it
    // came from another capture.
    const bool needed = !drawn.sheet || drawn.slots != slots || drawn.drawn_from != s.captured;
    if (!needed) return drawn.sheet;
    if (drawn.drawing) return nullptr;
    // Set under the same lock as the test above, so calls in the following frames see a running
    // job and return null instead of starting a second one.
    drawn.drawing = true;
  }
  if (debug) {
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: drawing the keyboard and mouse sheet: {}",
            DescribeSlots(slots));
  }
  auto job = std::make_unique<SheetJob>();
  job->slots = slots;
  job->captured = s.captured;
  job->font_bytes = s.font_bytes;
  job->dump_folder = kbm::GetKbmSettings().debug_dump_prompts.Get();
  StartSheetJob(std::move(job));
  return nullptr;
}

// Writes all six words back in guest byte order. On failure known is cleared, so no further swap
// is tried until a search finds the constant again.
void WriteConstant(GlyphState& s, const FetchWords& words, std::string_view what, bool debug) {
  std::array<uint8_t, 24> bytes;
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t big = Swap(words[i]);
    std::memcpy(bytes.data() + i * 4, &big, 4);
  }
  if (s.memory->CopyTo(s.constant_address, bytes)) {
    if (debug) {
      QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: fetch constant at {:08X} now shows {}",
              s.constant_address, what);
    }
  } else {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale_glyphs: cannot write the fetch constant at {:08X}",
            s.constant_address);
    s.known = false;
  }
}

void SwapCheck(GlyphState& s, bool wanted, const SharedBytes& offered, bool debug) {
  const std::optional<FetchWords> current = ReadFetchConstant(s.constant_address);
  // Decided from what guest memory holds now, not from what was last written, since the title may
  // have reused or rewritten the constant in between. An unreadable constant counts as belonging
  // to neither sheet.
  const int whose = current ? WhoseConstant(*current, s.saved, KeySheetConstant(s)) : 2;
  if (whose == 2) {
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: the fetch constant at {:08X} no longer holds the sheet",
            s.constant_address);
    s.known = false;
    return;
  }
  if (wanted && offered) {
    // Allocated on first need and then kept, so later drawings overwrite the same block and its
    // constant stays valid. A failed allocation is remembered, so it is neither retried nor logged
    // every frame.
    if (s.key_sheet == 0) {
      if (s.allocation_failed) return;
      // Physical memory, read-write: the title's GPU reads the sheet from there.
      qel::Expected<uint32_t> block =
          s.memory->Allocate(kKbmSheetBytes, kKbmSheetAlignment, qel::kernel::kProtectReadWrite, s.physical_window);
      if (!block) {
        QEL_LOG(qel::log::Core(), qel::log::kWarning,
                "corvale_glyphs: cannot allocate the keyboard and mouse sheet: {}", block.error().message);
        s.allocation_failed = true;
        return;
      }
      s.key_sheet = *block;
      QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: keyboard and mouse sheet ({}x{}) at {:08X}",
              kKbmSheetSide, kKbmSheetSide, s.key_sheet);
    }
    // The texels go in before the constant is pointed at them; the other order would let the GPU
    // sample a block not yet filled. If the copy fails, uploaded stays as it was and the constant
    // is left untouched.
    if (offered != s.uploaded) {
      if (!s.memory->CopyTo(s.key_sheet, *offered)) {
        QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale_glyphs: cannot write the keyboard and mouse sheet");
        return;
      }
      s.uploaded = offered;
    }
    // The constant already points at the key sheet, so after a change of bindings the upload alone
    // replaces the picture.
    if (whose == 1) return;
    WriteConstant(s, MakeKbmConstant(s.saved, s.key_sheet & kPhysicalMask), "the keyboard and mouse sheet", debug);
  } else if (whose == 1 && !wanted) {
    WriteConstant(s, s.saved, "the game's sheet", debug);
  }
}

}  // namespace

GlyphState& GetGlyphState() {
  static GlyphState state;
  return state;
}

BindingSource GlyphBindings() {
  const GlyphState& s = GetGlyphState();
  return s.bindings.settings != nullptr ? s.bindings : ModuleBindings();
}

uint32_t FindSheetConstant(uint32_t object) {
  // Rejects addresses whose 1,024-byte span would wrap past the top of the 32-bit address space.
  if (object == 0 || object > 0xFFFFFFFF - (kObjectSpan - 1)) return 0;
  if (!Readable(object) || !Readable(object + kObjectSpan - 1)) return 0;
  const char* name = reinterpret_cast<const char*>(Base() + object + kNameOffset);
  // The limit of one byte more than the name requires a terminator right after it: a longer name
  // with the same beginning measures 15 instead of 14 and is refused.
  if (strnlen(name, kSheetName.size() + 1) != kSheetName.size() ||
      kSheetName.compare(0, kSheetName.size(), name, kSheetName.size()) != 0) {
    return 0;
  }
  const FetchWords key_sheet = KeySheetConstant(GetGlyphState());
  for (uint32_t offset = 0; offset <= kLastConstantOffset; offset += 4) {
    const FetchWords words = ReadWordsAt(object + offset);
    if (IsGameSheetConstant(words) || (key_sheet != FetchWords{} && words == key_sheet)) return object + offset;
  }
  return 0;
}

std::optional<FetchWords> ReadFetchConstant(uint32_t address) {
  const std::span<const uint8_t> bytes = GetGlyphState().memory->GetReadOnlySpan(address, 24);
  if (bytes.size() != 24) return std::nullopt;
  FetchWords words;
  for (size_t i = 0; i < words.size(); ++i) {
    uint32_t big;
    std::memcpy(&big, bytes.data() + i * 4, 4);
    words[i] = Swap(big);
  }
  return words;
}

void UpdatePromptSheet() {
  GlyphState& s = GetGlyphState();
  // The acquire load comes before any other field is read, so values stored before a releasing
  // store to ready are visible here.
  if (!s.ready.load(std::memory_order_acquire) || s.memory == nullptr) return;
  ++s.frame;
  const kbm::KbmSettings& settings = kbm::GetKbmSettings();
  const bool debug = settings.debug_log.Get();
  const bool wanted = settings.prompt_icons.Get() && kbm::IsKbmActive();
  const bool changed = wanted != s.previous_kbm;
  GlyphFlags& flags = GetGlyphFlags();

  // A change of input device searches at once; otherwise the table is looked at every 60th frame,
  // which also notices a sheet that was loaded late or moved.
  bool search = changed || s.frame % kSearchEvery == 0;
  if (wanted) {
    const bool layout = flags.layout_shown.load();
    flags.panel_visible.store(layout);
    // The exchange lets just the first step that finds the layout shown request the panel; later
    // steps only change panel_visible. Without a UI the flag stays unset, so the request can still
    // happen.
    if (layout && s.ui != nullptr && !flags.panel_requested.exchange(true)) ShowLayoutPanel(*s.ui);
  } else {
    flags.panel_visible.store(false);
    if (!search) {
      s.previous_kbm = false;
      return;
    }
  }

  if (search) TakeSheetAt(s, SearchSheetConstant(s));

  SharedBytes offered;
  bool offered_new = false;
  if (wanted && s.captured) {
    offered = OfferedSheet(s, debug);
    // A finished drawing differs from uploaded until SwapCheck copies it, so it is shown in this
    // frame instead of waiting for the next 15th one.
    offered_new = offered && offered != s.uploaded;
  }

  if (s.known && (changed || offered_new || s.frame % kSwapCheckEvery == 0)) SwapCheck(s, wanted, offered, debug);

  if (changed) {
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_glyphs: prompts show {}{}",
            wanted ? "keyboard and mouse" : "the pad", s.known ? "" : " (sheet not found yet)");
  }
  s.previous_kbm = wanted;
}

void ResetGlyphStateForTesting(qel::kernel::GuestMemory* memory, uint32_t physical_window, BindingSource bindings) {
  GlyphState& s = GetGlyphState();
  // With ready false, UpdatePromptSheet does nothing until the caller sets it again.
  s.ready = false;
  s.memory = memory;
  s.physical_window = physical_window;
  s.bindings = bindings;
  s.font_bytes.clear();
  s.frame = 0;
  s.previous_kbm = false;
  s.not_loaded_logged = false;
  s.known = false;
  s.constant_address = 0;
  s.cached_index_valid = false;
  s.cached_index = 0;
  s.saved = {};
  s.captured.reset();
  s.key_sheet = 0;
  s.allocation_failed = false;
  s.uploaded.reset();
  DrawnSheet& drawn = GetDrawnSheet();
  std::lock_guard lock(drawn.lock);
  drawn.sheet.reset();
  drawn.slots = {};
  drawn.drawn_from.reset();
  drawn.drawing = false;
}

}  // namespace corvale::glyphs
