// The locked value list.
#include "guest/input/locked_list.h"

#include <mutex>

#include "guest/kit/least_forms.h"
#include "guest/platform/platform_calls.h"

namespace corvale::guest::input::locked_list {

namespace {
// First calls may overlap: the guard is tested and set, and the lock set up,
// by one caller at a time, so the lock is initialised once and nobody enters
// it before that.
std::mutex g_set_up;

void SetUpOnce(Guest& g) {
  const std::lock_guard hold(g_set_up);
  const u32 guard = g.Read<u32>(globals::kGuard);
  if ((guard & 1) != 0) return;
  g.Call(platform::kRtlInitializeCriticalSection, globals::kLock);
  g.Call(platform::kAtExit, address::kExitRoutine);
  g.Write<u32>(globals::kGuard, guard | 1);
}
}  // namespace

void AppendFrom(Guest& g, u32 record) {
  SetUpOnce(g);
  g.Call(platform::kRtlEnterCriticalSection, globals::kLock);
  {
    GuestFrame frame(g, 16);
    const u32 value = frame.Locals();
    g.Write<u32>(value, g.CallVirtual<u32>(record, 1));
    // The resize leaves the list as it was when it cannot grow.
    const s32 count = g.Read<s32>(globals::kList + 4);
    g.Call(address::kU32VectorResize, globals::kList, count + 1, value);
  }
  g.Call(platform::kRtlLeaveCriticalSection, globals::kLock);
}
GUEST_FUNCTION(0x8211C7F0, AppendFrom);

// The exit routine the list registers: it returns at once, so the lock stays.
GUEST_NO_EFFECT(0x823B35E8);

}  // namespace corvale::guest::input::locked_list
