#pragma once

// Small helpers shared by the code that runs a world and drains its requests.

#include <cmath>
#include <limits>
#include <vector>

#include "guest/app/app.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::app::world {

inline u32 Flags(const Guest& g, u32 world) { return g.Read<u32>(world + kWorldFlagsOffset); }
inline bool Has(const Guest& g, u32 world, u32 mask) { return (Flags(g, world) & mask) != 0; }
inline void Set(Guest& g, u32 world, u32 mask) { g.Write<u32>(world + kWorldFlagsOffset, Flags(g, world) | mask); }
inline void Clear(Guest& g, u32 world, u32 mask) { g.Write<u32>(world + kWorldFlagsOffset, Flags(g, world) & ~mask); }

inline bool Pump(Guest& g) { return (g.Call(guest::core::routine::PumpSystemEvents) & 0xFF) != 0; }
inline void Yield(Guest& g) { g.Call(guest::core::routine::YieldAtLowPriority); }
inline u32 Service(Guest& g) { return g.Call(guest::script::routine::ThreadedServiceInstance); }

// The current cine manager, or 0.
inline u32 CurrentCineManager(const Guest& g) {
  const u32 index = g.Read<u32>(guest::core::title::kCineManagerIndex);
  if (index > 1) return 0;
  return g.Read<u32>(guest::core::title::kCineManagers + 4 * index);
}

// Truncation toward zero into a signed 32-bit integer, as the processor's
// conversion does it: out-of-range values give the nearest end, NaN the
// lowest value.
inline s32 TruncateToS32(double v) {
  if (std::isnan(v)) return std::numeric_limits<s32>::min();
  if (v >= 2147483648.0) return std::numeric_limits<s32>::max();
  if (v <= -2147483649.0) return std::numeric_limits<s32>::min();
  return static_cast<s32>(v);
}
inline s64 TruncateToS64(double v) {
  if (std::isnan(v)) return std::numeric_limits<s64>::min();
  if (v >= 9223372036854775808.0) return std::numeric_limits<s64>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<s64>::min();
  return static_cast<s64>(v);
}

// The performance counter.
inline u64 Counter(Guest& g) {
  GuestFrame frame(g, 8);
  g.Call(guest::console::routine::QueryPerformanceCounter, frame.Locals());
  return g.Read<u64>(frame.Locals());
}

// Whether messages go to the network peers: not in a networked game (global
// flag 0x1) unless it also has flag 0x4.
inline bool SendsNetworkNotices(const Guest& g) { return (g.Read<u32>(guest::core::title::kNetModeWord) & 0x5u) != 0x1u; }

// An element reference names an element when it is non-zero with bit 0 clear.
inline bool IsElement(u32 reference) { return reference != 0 && (reference & 1) == 0; }

// The running cue sequences, in ring order from the head.
std::vector<u32> RunningCueSequences(Guest& g);

// Releases the objects that live in the heap, in the three steps of their areas.
inline void ReleaseHeapObjects(Guest& g, u32 heap) {
  g.Call(guest::script::routine::KillContainerObjects, heap);
  g.Call(guest::script::routine::ReleaseHeapElements, heap);
  g.Call(guest::world::routine::ReleaseHeapObjectsC, heap);
}

// Lowers the script run mode for the lifetime of the object.
class ScriptsPaused {
 public:
  explicit ScriptsPaused(Guest& g) : g_(g) { g_.Write<s32>(guest::core::title::kScriptRunMode, g_.Read<s32>(guest::core::title::kScriptRunMode) - 1); }
  ~ScriptsPaused() { g_.Write<s32>(guest::core::title::kScriptRunMode, g_.Read<s32>(guest::core::title::kScriptRunMode) + 1); }
  ScriptsPaused(const ScriptsPaused&) = delete;
  ScriptsPaused& operator=(const ScriptsPaused&) = delete;

 private:
  Guest& g_;
};

// Evaluates the script element in `slot` with a fresh float parameter record
// whose first value is `value` and the others the title's neutral value,
// against `context` (0: none); gives the element's value.
float EvaluateElement(Guest& g, u32 slot, float value, u32 context = 0);
// The same with the title's neutral value first.
float EvaluateElement(Guest& g, u32 slot);

}  // namespace corvale::guest::app::world
