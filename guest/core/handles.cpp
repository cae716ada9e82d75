// Object handles: the 30000-slot table of object pointers with a random
// generation in each handle, and the id hash of registered objects, both
// under one lazily created lock.
#include "guest/core/objects.h"
#include "guest/core/threads.h"
#include "guest/platform/platform_calls.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::core {

namespace {

// Registration enters an object in two structures at once: a slot table, whose index becomes part
// of the object's handle, and a ring of objects per id bucket for lookup by id. Both are changed
// under the lock that IdLockHold takes for a scope. The bucket is computed from id_a and id_b each
// time, so these must be set before registration and stay unchanged until the object is
// unregistered.
u32 SlotAddress(u32 index) { return guest::core::title::kHandleTable + 4 * index; }
// The mask replaces a modulo, which requires the bucket count to be a power of two.
u32 BucketAddress(u32 id) { return guest::core::title::kIdHash + 4 * (id & (kIdBuckets - 1)); }
u32 IdOf(const ManagedObject& o) { return o.id_a ^ o.id_b; }

class IdLockHold {
 public:
  // Fetching the lock through the init routine creates it on first use, so no separate start-up
  // call is needed.
  explicit IdLockHold(Guest& g) : g_(g), lock_(g.Call(guest::core::routine::HandleTableInitLockOnce)) {
    g_.Call(guest::platform::routine::RtlEnterCriticalSection, lock_);
  }
  ~IdLockHold() { g_.Call(guest::platform::routine::RtlLeaveCriticalSection, lock_); }
  IdLockHold(const IdLockHold&) = delete;
  IdLockHold& operator=(const IdLockHold&) = delete;

 private:
  Guest& g_;
  u32 lock_;
};

}  // namespace

u32 HandleTableInitLockOnce(Guest& g) {
  const u32 guard = g.Read<u32>(guest::core::title::kIdLockGuard);
  if ((guard & 1) == 0) {
    g.Write<u32>(guest::core::title::kIdLockGuard, guard | 1);
    g.Call(guest::platform::routine::RtlInitializeCriticalSection, guest::core::title::kIdLock);
    // The title registers an exit routine for the lock here; its guest address
    // is not known, so none is registered (the process ends with the lock).
  }
  return guest::core::title::kIdLock;
}
GUEST_FUNCTION(0x820951E0, HandleTableInitLockOnce);

// Searches from the cursor to the end and then wraps to the start, so a slot just freed is usually
// not the next one handed out. After slot 29999 is taken the cursor is 30000, the first loop is
// empty and the search resumes at 0. Returns -1 when the table is full. The caller holds the lock.
s32 HandleTableFindFreeSlot(Guest& g) {
  const u32 cursor = g.Read<u32>(guest::core::title::kHandleCursor);
  auto take = [&](u32 i) {
    g.Write<u32>(guest::core::title::kHandleCursor, i + 1);
    return static_cast<s32>(i);
  };
  for (u32 i = cursor; i < kHandleSlots; ++i) {
    if (g.Read<u32>(SlotAddress(i)) == 0) return take(i);
  }
  for (u32 i = 0; i < cursor && i < kHandleSlots; ++i) {
    if (g.Read<u32>(SlotAddress(i)) == 0) return take(i);
  }
  return -1;
}
GUEST_FUNCTION(0x82091BA0, HandleTableFindFreeSlot);

u32 HandleTableRegister(Guest& g, u32 object) {
  IdLockHold hold(g);
  const s32 index = g.Call(guest::core::routine::HandleTableFindFreeSlot);
  if (index < 0) return 0;
  const u32 random = g.Call(guest::core::routine::RandomInt);
  ManagedObject& o = g.At<ManagedObject>(object);
  // Only the low 16 bits of the random number survive the shift, and an index below 30000 fits
  // under them. Random 0x12345 and index 7 give 0x23450007 combined with the tag.
  o.handle = (random << 16) | static_cast<u32>(index) | kHandleTag;
  g.Write<u32>(SlotAddress(static_cast<u32>(index)), object);
  RingInsertTail(g, BucketAddress(IdOf(o)), object, IdRingLinks{});
  return 1;
}
GUEST_FUNCTION(0x82095240, HandleTableRegister);

void HandleTableUnregister(Guest& g, u32 object) {
  IdLockHold hold(g);
  ManagedObject& o = g.At<ManagedObject>(object);
  const u32 index = o.handle & kHandleIndexMask;
  // The bound keeps a handle whose index lies outside the table from writing past it.
  if (index < kHandleSlots) g.Write<u32>(SlotAddress(index), 0);
  RingUnlink(g, BucketAddress(IdOf(o)), object, IdRingLinks{});
}
GUEST_FUNCTION(0x82095310, HandleTableUnregister);

u32 LookupObjectById(Guest& g, u32 id_pointer) {
  const u32 id = g.Read<u32>(id_pointer);
  if (id == 0) return 0;
  IdLockHold hold(g);
  // Ids with equal low bits share a bucket, so the full id is compared. An object whose id_a
  // equals id_b has id 0 and cannot be found here, as 0 was already answered above.
  return RingFind(g, BucketAddress(id), IdRingLinks{}, [&](u32 o) { return IdOf(g.At<ManagedObject>(o)) == id; });
}
GUEST_FUNCTION(0x820953D8, LookupObjectById);

u32 GetObjectNameByHandle(Guest& g, u32 handle_pointer) {
  const u32 handle = g.Read<u32>(handle_pointer);
  if (handle == 0) return guest::core::title::kNoObjectText;
  const u32 object = ResolveHandle(g, handle);
  if (object == 0) return guest::core::title::kStaleHandleText;
  if (g.At<ManagedObject>(object).name.length == 0) return guest::core::title::kUnnamedObjectText;
  // This address points into the object, so it is usable only while the object lives; the other
  // results are fixed title texts.
  return object + static_cast<u32>(offsetof(ManagedObject, name));
}
GUEST_FUNCTION(0x8209E068, GetObjectNameByHandle);

}  // namespace corvale::guest::core
