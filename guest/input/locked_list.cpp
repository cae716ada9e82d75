// The locked value list.
#include "guest/input/locked_list.h"

#include <mutex>

#include "guest/kit/kit.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/platform/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::locked_list {

namespace {
// First calls may overlap: the guard is tested and set, and the lock set up,
// by one caller at a time, so the lock is initialised once and nobody enters
// it before that.
std::mutex g_set_up;

void SetUpOnce(Guest& g) {
  const std::lock_guard hold(g_set_up);
  const u32 guard = g.Read<u32>(guest::input::title::kGuard);
  if ((guard & 1) != 0) return;
  g.Call(guest::platform::routine::RtlInitializeCriticalSection, guest::input::title::kLock);
  g.Call(guest::console::routine::AtExit, AddressOf(guest::input::routine::ExitRoutine));
  g.Write<u32>(guest::input::title::kGuard, guard | 1);
}
}  // namespace

void AppendFrom(Guest& g, u32 record) {
  SetUpOnce(g);
  g.Call(guest::platform::routine::RtlEnterCriticalSection, guest::input::title::kLock);
  {
    GuestFrame frame(g, 16);
    const u32 value = frame.Locals();
    g.Write<u32>(value, g.CallVirtual<u32>(record, 1));
    // The resize leaves the list as it was when it cannot grow.
    const s32 count = g.Read<s32>(guest::input::title::kList + 4);
    g.Call(guest::world::routine::ResizeHolderWord, guest::input::title::kList, count + 1, value);
  }
  g.Call(guest::platform::routine::RtlLeaveCriticalSection, guest::input::title::kLock);
}
GUEST_FUNCTION(0x8211C7F0, AppendFrom);

// The exit routine the list registers: it returns at once, leaving every
// register as it is, so the lock stays.
void ExitRoutine(PPCContext&, u8*) {}
GUEST_FUNCTION(0x823B35E8, ExitRoutine);

}  // namespace corvale::guest::input::locked_list
