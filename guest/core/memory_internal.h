#pragma once

#include "guest/core/memory.h"
#include "guest/platform/platform_calls.h"
#include "runtime/base/log.h"
#include "guest/platform/routines.h"

namespace corvale::guest::core {

// Messages of the memory routines start with "guest.memory:".
extern qel::log::LogCategory g_memory_log;

// Holds a guest critical section from construction to destruction; a section
// address of 0 holds nothing.
class CriticalSectionHold {
 public:
  CriticalSectionHold(Guest& g, u32 section) : g_(g), section_(section) {
    if (section_ != 0) g_.Call(guest::platform::routine::RtlEnterCriticalSection, section_);
  }
  ~CriticalSectionHold() {
    if (section_ != 0) g_.Call(guest::platform::routine::RtlLeaveCriticalSection, section_);
  }
  CriticalSectionHold(const CriticalSectionHold&) = delete;
  CriticalSectionHold& operator=(const CriticalSectionHold&) = delete;

 private:
  Guest& g_;
  u32 section_;
};

// The locked section of an arena operation: the arena's own critical section,
// held only when the arena's locking flag is set on entry.
inline CriticalSectionHold HoldArena(Guest& g, u32 arena) {
  const bool locking = (g.At<HeapArena>(arena).flags & kArenaLocking) != 0;
  return CriticalSectionHold(g, locking ? arena + static_cast<u32>(offsetof(HeapArena, lock)) : 0);
}

// The block a scope of `used` bytes reserves: the bytes and the slack of a
// 16-byte alignment, computed wide so that a size near 4 GiB cannot wrap.
inline u64 ScopeReservation(u32 used) { return u64{used} + 12; }

}  // namespace corvale::guest::core
