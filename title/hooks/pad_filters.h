#pragma once

// The pad-filter chain: host functions that see, and may change, every pad
// state the title reads, in table order.

#include <cstdint>
#include <span>

namespace corvale {

// A pad state as the title reads it.
struct PadState {
  uint32_t packet = 0;
  uint16_t buttons = 0;
  uint8_t left_trigger = 0;
  uint8_t right_trigger = 0;
  int16_t left_x = 0;
  int16_t left_y = 0;
  int16_t right_x = 0;
  int16_t right_y = 0;
};

using PadFilter = void (*)(uint32_t user_index, PadState& state, bool connected);

inline constexpr size_t kMaxPadFilters = 8;

// Adds a filter at the front (the others move back one) or at the back. A
// filter beyond the eighth is ignored. The table is filled on the main thread
// before the title first reads a pad and is read without a lock.
void AddPadFilter(PadFilter filter, bool front);
// The filters in table order.
std::span<const PadFilter> GetPadFilters();
// Runs the filters in table order over one pad state.
void RunPadFilters(uint32_t user_index, PadState& state, bool connected);

}  // namespace corvale
