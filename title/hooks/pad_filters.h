#pragma once

// The pad-filter chain: host functions that see, and may change, every pad
// state the title reads, in table order, and the merged state of each user
// that the chain last produced.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "guest/kit/kit.h"
#include "runtime/kernel/platform_services.h"

namespace corvale {

// The gamepad part of a pad state record, in host byte order: the pad state
// the platform's pad source reports.
using PadState = qel::kernel::PadReading;
static_assert(sizeof(PadState) == 12);

// Pad button bits.
inline constexpr uint16_t kPadDpadUp = 0x0001;
inline constexpr uint16_t kPadDpadDown = 0x0002;
inline constexpr uint16_t kPadDpadLeft = 0x0004;
inline constexpr uint16_t kPadDpadRight = 0x0008;
inline constexpr uint16_t kPadStart = 0x0010;
inline constexpr uint16_t kPadBack = 0x0020;
inline constexpr uint16_t kPadLeftThumb = 0x0040;
inline constexpr uint16_t kPadRightThumb = 0x0080;
inline constexpr uint16_t kPadLeftShoulder = 0x0100;
inline constexpr uint16_t kPadRightShoulder = 0x0200;
inline constexpr uint16_t kPadA = 0x1000;
inline constexpr uint16_t kPadB = 0x2000;
inline constexpr uint16_t kPadX = 0x4000;
inline constexpr uint16_t kPadY = 0x8000;

// Work run by the input update override before the title's own input
// update, with the ticks (its first argument); null for none.
using InputUpdateStep = void (*)(uint32_t ticks);
void SetInputUpdateStep(InputUpdateStep step);
InputUpdateStep GetInputUpdateStep();

// Work run by the controller-element override after the title's element
// update, when the update's flag byte is non-zero: the calling thread's guest
// context and the guest memory base; null for none.
using ElementUpdateStep = void (*)(guest::PPCContext& ctx, uint8_t* base);
void SetElementUpdateStep(ElementUpdateStep step);
ElementUpdateStep GetElementUpdateStep();

// A filter may change any field of the state and the connected flag.
using PadFilter = void (*)(uint32_t user_index, PadState& state, bool& connected);

inline constexpr size_t kMaxPadFilters = 8;
// Users whose merged state the chain keeps.
inline constexpr uint32_t kPadUsers = 4;

// Adds a filter at the front (the others move back one) or at the back. A
// filter beyond the eighth is ignored. The table is filled on the main thread
// before the title first reads a pad and is read without a lock.
void AddPadFilter(PadFilter filter, bool front);
// The filters in table order.
std::span<const PadFilter> GetPadFilters();
// Runs the filters in table order over one pad state.
void RunPadFilters(uint32_t user_index, PadState& state, bool& connected);
// Empties the table, adds `filters` at the back in their order and returns
// what the table held: a test puts the table back as it found it.
std::vector<PadFilter> ReplacePadFiltersForTesting(std::span<const PadFilter> filters);

// Records a merged state of a user (below kPadUsers): when it differs from
// the user's last one it becomes the last one and the user's change counter
// goes up by one. Returns the counter after the update. Two guest threads read
// pads, so each user's state and counter change together under the user's lock.
uint32_t RecordMergedPadState(uint32_t user_index, const PadState& state);
// The user's change counter so far.
uint32_t PadChangeCounter(uint32_t user_index);

}  // namespace corvale
