#pragma once

// Small helpers shared by the code that runs a world and drains its requests.

#include "guest/app/app.h"

namespace corvale::guest::app::world {

inline u32 Flags(const Guest& g, u32 world) { return g.Read<u32>(world + kWorldFlagsOffset); }
inline bool Has(const Guest& g, u32 world, u32 mask) { return (Flags(g, world) & mask) != 0; }
inline void Set(Guest& g, u32 world, u32 mask) { g.Write<u32>(world + kWorldFlagsOffset, Flags(g, world) | mask); }
inline void Clear(Guest& g, u32 world, u32 mask) { g.Write<u32>(world + kWorldFlagsOffset, Flags(g, world) & ~mask); }

inline bool Pump(Guest& g) { return (g.Call<u32>(neighbour::kPumpSystemEvents) & 0xFF) != 0; }
inline void Yield(Guest& g) { g.Call(neighbour::kYieldAtLowPriority); }
inline u32 Service(Guest& g) { return g.Call<u32>(neighbour::kThreadedServiceInstance); }

// The current cine manager, or 0.
inline u32 CurrentCineManager(const Guest& g) {
  const u32 index = g.Read<u32>(globals::kCineManagerIndex);
  if (index > 1) return 0;
  return g.Read<u32>(globals::kCineManagers + 4 * index);
}

// Releases the objects that live in the heap, in the three steps of their areas.
inline void ReleaseHeapObjects(Guest& g, u32 heap) {
  g.Call(neighbour::kReleaseHeapObjectsA, heap);
  g.Call(neighbour::kReleaseHeapObjectsB, heap);
  g.Call(neighbour::kReleaseHeapObjectsC, heap);
}

// Lowers the script run mode for the lifetime of the object.
class ScriptsPaused {
 public:
  explicit ScriptsPaused(Guest& g) : g_(g) { g_.Write<s32>(globals::kScriptRunMode, g_.Read<s32>(globals::kScriptRunMode) - 1); }
  ~ScriptsPaused() { g_.Write<s32>(globals::kScriptRunMode, g_.Read<s32>(globals::kScriptRunMode) + 1); }
  ScriptsPaused(const ScriptsPaused&) = delete;
  ScriptsPaused& operator=(const ScriptsPaused&) = delete;

 private:
  Guest& g_;
};

// Evaluates the script element in `slot` with a fresh float parameter record
// whose first value is `value` and the others the title's neutral value;
// gives the element's value.
float EvaluateElement(Guest& g, u32 slot, float value);
// The same with the title's neutral value first.
float EvaluateElement(Guest& g, u32 slot);

}  // namespace corvale::guest::app::world
