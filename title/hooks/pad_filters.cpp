/*
 * Keeps the filter table, each user's last merged state and two optional update steps for the
 * overrides to fetch. The table is plain data that must be complete before pads are read, the
 * merged states each have their own lock, and the steps are atomic pointers.
 */
#include "title/hooks/pad_filters.h"

#include <array>
#include <atomic>
#include <mutex>

namespace corvale {

namespace {

std::array<PadFilter, kMaxPadFilters> g_filters{};
size_t g_count = 0;

struct MergedPad {
  std::mutex lock;
  PadState last;
  uint32_t changes = 0;
};
std::array<MergedPad, kPadUsers> g_merged;

}  // namespace

void AddPadFilter(PadFilter filter, bool front) {
  if (!filter || g_count == kMaxPadFilters) return;
  if (front) {
    // Moves entries from the back so that none is overwritten before it is copied; the count check
    // above guarantees a free slot for the last one.
    for (size_t i = g_count; i > 0; --i) g_filters[i] = g_filters[i - 1];
    g_filters[0] = filter;
  } else {
    g_filters[g_count] = filter;
  }
  ++g_count;
}

std::span<const PadFilter> GetPadFilters() { return {g_filters.data(), g_count}; }

void RunPadFilters(uint32_t user_index, PadState& state, bool& connected) {
  for (PadFilter filter : GetPadFilters()) filter(user_index, state, connected);
}

std::vector<PadFilter> ReplacePadFiltersForTesting(std::span<const PadFilter> filters) {
  // Copied out first, because the span looks straight into the table that the loop below refills.
  std::vector<PadFilter> held(GetPadFilters().begin(), GetPadFilters().end());
  g_count = 0;
  for (PadFilter filter : filters) AddPadFilter(filter, false);
  return held;
}

uint32_t RecordMergedPadState(uint32_t user_index, const PadState& state) {
  // The checked access throws for a user index of 4 or more.
  MergedPad& merged = g_merged.at(user_index);
  std::lock_guard lock(merged.lock);
  // A repeated state leaves the counter alone: after some other state, A, A, B moves it up by two.
  if (state != merged.last) {
    merged.last = state;
    ++merged.changes;
  }
  return merged.changes;
}

uint32_t PadChangeCounter(uint32_t user_index) {
  MergedPad& merged = g_merged.at(user_index);
  std::lock_guard lock(merged.lock);
  return merged.changes;
}

namespace {
std::atomic<InputUpdateStep> g_input_update_step{nullptr};
}  // namespace

// The release store pairs with the acquire load in the getter, so what was written before setting
// a step is visible to the thread that runs it.
void SetInputUpdateStep(InputUpdateStep step) { g_input_update_step.store(step, std::memory_order_release); }

InputUpdateStep GetInputUpdateStep() { return g_input_update_step.load(std::memory_order_acquire); }

namespace {
std::atomic<ElementUpdateStep> g_element_update_step{nullptr};
}  // namespace

void SetElementUpdateStep(ElementUpdateStep step) { g_element_update_step.store(step, std::memory_order_release); }

ElementUpdateStep GetElementUpdateStep() { return g_element_update_step.load(std::memory_order_acquire); }

}  // namespace corvale
