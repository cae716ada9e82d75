// Process-wide services kept in title globals: serial numbers, the session
// counters, the registered thread, the global context, the named slot table,
// 16-bit masks and the singleton holder's destructor.
#include "guest/core/text.h"
#include "guest/platform/platform_calls.h"
#include "guest/objects/objects_internal.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

namespace {

// `1 << bit` as the guest's shift computes it: the count is the low six bits,
// and a count of 32 or more gives 0.
u32 GuestBit(u32 bit) { return (bit & 0x20) != 0 ? 0 : 1u << (bit & 0x1F); }

}  // namespace

// 1, 2, ..., 0xFFFFFFFF, 1, ...: never 0; distinct across threads.
u32 NextSerialNumber(Guest& g) {
  // The lock spans the read, the increment and the write-back; without it two threads could read
  // the same counter and return the same serial.
  CriticalSectionHold hold(g, guest::objects::title::kSerialLock);
  u32 serial = g.Read<u32>(guest::objects::title::kSerialCounter) + 1;
  // 0xFFFFFFFF + 1 wraps to 0, which is replaced by 1 before it is stored, so the counter itself
  // restarts at 1 too.
  if (serial == 0) serial = 1;
  g.Write<u32>(guest::objects::title::kSerialCounter, serial);
  return serial;
}
GUEST_FUNCTION(0x820A5630, NextSerialNumber);

void ResetSessionCounters(Guest& g, u32 amount) {
  // This call comes before any clearing, so whatever it reaches still finds the old records and
  // counters.
  g.Call(guest::objects::routine::CallbackRingNotifyAll2);
  for (u32 i = 0; i < kSessionRecordCount; ++i) {
    g.Call(guest::console::routine::FillMemory, guest::objects::title::kSessionRecords + kSessionRecordSize * i, 0u, kSessionRecordSize);
  }
  for (u32 i = 0; i < kSessionCounterCount; ++i) g.Write<u32>(guest::objects::title::kSessionCounters + 4 * i, 0);
  const u32 generation = g.Read<u32>(guest::core::title::kFrameCounter) + 1;
  // The counter stays in 1 to 0x7FFFFFFF: from 0x7FFFFFFF the increment gives 0x80000000, negative
  // as a signed word, and 1 is stored instead.
  g.Write<u32>(guest::core::title::kFrameCounter, static_cast<s32>(generation) > 0 ? generation : 1u);
  // The total is carried over resets, growing by `amount` modulo 2^32, while the session counters
  // return to 0.
  g.Write<u32>(guest::objects::title::kRunningTotal, g.Read<u32>(guest::objects::title::kRunningTotal) + amount);
}
GUEST_FUNCTION(0x820A53A0, ResetSessionCounters);

// An `id` of 0 removes the registration, after which IsRegisteredThread accepts every caller.
void SetRegisteredThreadId(Guest& g, u32 id) { g.Write<u32>(guest::objects::title::kRegisteredThreadId, id); }
GUEST_FUNCTION(0x820A5288, SetRegisteredThreadId);

// Every thread passes while none is registered.
bool IsRegisteredThread(Guest& g) {
  const u32 registered = g.Read<u32>(guest::objects::title::kRegisteredThreadId);
  return registered == 0 || g.Call(guest::console::routine::GetCurrentThreadId) == registered;
}
GUEST_FUNCTION(0x820A5298, IsRegisteredThread);

u32 GetGlobalContext(Guest& g) { return g.Read<u32>(guest::core::title::kGlobalContext); }
GUEST_FUNCTION(0x820A7220, GetGlobalContext);

bool GetSlotName(Guest& g, u32 slot, u32 buffer) {
  // The mask has 16 bits, so slots 16 to 63 give false; on false the buffer is left untouched.
  if ((g.Read<u16>(guest::core::title::kSlotNameMask) & GuestBit(slot)) == 0) return false;
  g.Call(guest::core::routine::StrCpy, buffer, guest::core::title::kSlotNames + kSlotNameSize * slot);
  return true;
}
GUEST_FUNCTION(0x820A51F8, GetSlotName);

void SetBit16(Guest& g, u32 bit, bool value, u32 mask) {
  const u16 word = g.Read<u16>(mask);
  // With word 0x0005, setting bit 3 gives 0x000D and clearing bit 2 gives 0x0001; bits 16 to 63
  // leave the word as it was.
  g.Write<u16>(mask, static_cast<u16>(value ? word | GuestBit(bit) : word & ~GuestBit(bit)));
}
GUEST_FUNCTION(0x820A5258, SetBit16);

void SingletonHolder::Destroy(Guest& g, Ptr<SingletonHolder> holder) {
  g[holder].base.vtable = guest::objects::title::kSingletonHolderVtable;
  // The global is cleared only if it still names this holder, so destroying one holder does not
  // unregister another.
  if (g.Read<u32>(guest::core::title::kSingletonHolder) == holder.address) g.Write<u32>(guest::core::title::kSingletonHolder, 0);
  const auto field = [&](size_t offset) { return holder.address + static_cast<u32>(offset); };
  // The members go before ManagedObjectDestroy because they lie inside the holder; each call gets
  // the address of the field, not the pointer stored there.
  g.Call(guest::core::routine::DeleteOwnedPtrArray, field(offsetof(SingletonHolder, second)));
  g.Call(guest::core::routine::OwnedPtrReset, field(offsetof(SingletonHolder, owned)));
  g.Call(guest::core::routine::DeleteOwnedPtrArray, field(offsetof(SingletonHolder, first)));
  g.Call(guest::core::routine::ManagedObjectDestroy, holder);
}
GUEST_FUNCTION(0x820A50E0, SingletonHolder::Destroy);

}  // namespace corvale::guest::objects
