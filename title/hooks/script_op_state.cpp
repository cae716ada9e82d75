/*
 * Holds the flag query and the counters through which the script op hooks and their reader meet
 * without a lock. The hooks add to a counter, and a take swaps it for 0 in one atomic step, so an
 * event noted at the same time falls into this take or the next. Counter accesses on these paths
 * are relaxed, as the counts order no other data, while the query pointer is published with
 * release and read with acquire.
 */
#include "title/hooks/script_op_state.h"

#include <array>
#include <atomic>
#include <bit>

namespace corvale::title::hooks {

namespace {

struct VarCounters {
  std::atomic<uint32_t> reads{0};
  std::atomic<uint32_t> writes{0};
  std::atomic<uint32_t> last_read{0};     // f32 bits
  std::atomic<uint32_t> last_written{0};  // f32 bits
};

std::atomic<ScriptOpFlagsQuery> g_flags{nullptr};
std::atomic<uint32_t> g_gameplay_reads{0};
std::atomic<uint32_t> g_zeroed{0};
std::array<VarCounters, kCameraVarCount> g_vars;

}  // namespace

void SetScriptOpFlagsQuery(ScriptOpFlagsQuery query) { g_flags.store(query, std::memory_order_release); }

ScriptOpFlags GetScriptOpFlags() {
  // Loaded once, so the null test and the call use the same pointer.
  const ScriptOpFlagsQuery query = g_flags.load(std::memory_order_acquire);
  return query != nullptr ? query() : ScriptOpFlags{};
}

void NoteGameplayCameraRead() { g_gameplay_reads.fetch_add(1, std::memory_order_relaxed); }
uint32_t TakeGameplayCameraReads() { return g_gameplay_reads.exchange(0, std::memory_order_relaxed); }
void NoteAimAssistZeroed() { g_zeroed.fetch_add(1, std::memory_order_relaxed); }
uint32_t TakeAimAssistZeroed() { return g_zeroed.exchange(0, std::memory_order_relaxed); }

void NoteCameraVarRead(uint32_t index, float value) {
  // Keeps the array access in bounds: 32 is the last index counted, 33 is dropped.
  if (index >= kCameraVarCount) return;
  g_vars[index].reads.fetch_add(1, std::memory_order_relaxed);
  g_vars[index].last_read.store(std::bit_cast<uint32_t>(value), std::memory_order_relaxed);
}

void NoteCameraVarWrite(uint32_t index, float value) {
  if (index >= kCameraVarCount) return;
  g_vars[index].writes.fetch_add(1, std::memory_order_relaxed);
  g_vars[index].last_written.store(std::bit_cast<uint32_t>(value), std::memory_order_relaxed);
}

CameraVarCounts TakeCameraVarCounts(uint32_t index) {
  if (index >= kCameraVarCount) return {};
  VarCounters& v = g_vars[index];
  // The four fields are read one after another, so a note in between can show in one and not in
  // another.
  return {v.reads.exchange(0, std::memory_order_relaxed), v.writes.exchange(0, std::memory_order_relaxed),
          std::bit_cast<float>(v.last_read.load(std::memory_order_relaxed)),
          std::bit_cast<float>(v.last_written.load(std::memory_order_relaxed))};
}

uint32_t PeekCameraVarReads(uint32_t index) {
  return index < kCameraVarCount ? g_vars[index].reads.load(std::memory_order_relaxed) : 0;
}

// The flag query stays set; zero bits read back as 0.0f.
void ResetScriptOpCountersForTesting() {
  g_gameplay_reads = 0;
  g_zeroed = 0;
  for (VarCounters& v : g_vars) {
    v.reads = 0;
    v.writes = 0;
    v.last_read = 0;
    v.last_written = 0;
  }
}

}  // namespace corvale::title::hooks
