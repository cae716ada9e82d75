// Object memory of the engine's object base: memory pools and the counted
// pool, striped locks, and the release of objects and owned object arrays to
// the heaps that hold them.
#include "guest/core/threads.h"
#include "guest/platform/platform_calls.h"
#include "guest/objects/objects_internal.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"

namespace corvale::guest::objects {

qel::log::LogCategory g_objects_log("guest.objects", "The engine's object base: object memory and release");

// ---------------------------------------------------------------------------
// Memory pools

void MemoryPool::Construct(Guest& g, Ptr<MemoryPool> pool, u32 name, u32 size, u32 flags) {
  const u32 arena = pool.address + static_cast<u32>(offsetof(MemoryPool, arena));
  g.Call(guest::core::routine::HeapConstruct, pool, arena, name);
  g[pool].heap.vtable = guest::objects::title::kMemoryPoolVtable;
  // The arena is named by the heap's copy of the name.
  g.Call(guest::core::routine::BinnedArenaConstruct, arena, pool.address + static_cast<u32>(offsetof(core::Heap, name)),
         size, flags, 0u);
}
GUEST_FUNCTION(0x8209F440, MemoryPool::Construct);

u32 MemoryPool::DeletingDestructor(Guest& g, Ptr<MemoryPool> pool, u32 flags) {
  g[pool].heap.vtable = guest::objects::title::kMemoryPoolVtable;
  g.Call(guest::core::routine::HeapArenaDestroy, pool.address + static_cast<u32>(offsetof(MemoryPool, arena)));
  g.Call(guest::core::routine::HeapDestroy, pool);
  if (flags & 1) g.Call(guest::core::routine::FreeToOwningHeap, pool);
  return pool.address;
}
GUEST_FUNCTION(0x8209F4A0, MemoryPool::DeletingDestructor);

// The counted pool is sized from the title's parameter record. Without the
// record there is nothing to size it from, and a size that does not fit in
// 32 bits cannot be asked of the arena: both create nothing.
u32 CreateCountedPool(Guest& g) {
  const u32 params = g.Read<u32>(guest::core::title::kCameraSettings);
  if (params == 0) {
    QEL_LOG(g_objects_log, qel::log::kError, "guest.objects: no title parameters to size the counted pool with");
    return 1;
  }
  const TitleParams& p = g.At<TitleParams>(params);
  const u64 size = u64{p.counted_pool_large} * kCountedPoolLargeEntry +
                   u64{p.counted_pool_small} * kCountedPoolSmallEntry + kCountedPoolReserve;
  if (size > 0xFFFFFFFFu) {
    QEL_LOG(g_objects_log, qel::log::kError, "guest.objects: a counted pool of {} bytes is too large; not created",
            size);
    return 1;
  }
  g.Call(guest::core::routine::HeapArenaCreateRegion, g.At<core::Heap>(guest::objects::title::kCountedPool).arena.value(),
         static_cast<u32>(size), 0u);
  return 1;
}
GUEST_FUNCTION(0x820A0870, CreateCountedPool);

void ReleaseCountedPool(Guest& g) {
  g.Call(guest::core::routine::HeapArenaRelease, g.At<core::Heap>(guest::objects::title::kCountedPool).arena.value());
}
GUEST_FUNCTION(0x820A08C8, ReleaseCountedPool);

// ---------------------------------------------------------------------------
// Striped locks

// The stripe is the low three bits of the integer-noise step of the key,
// drawn with a counter of 0; the section is left by the holder.
void StripedLock::Enter(Guest& g, Ptr<StripedLock> lock, u32 key) {
  g[lock].key = key;
  u32 hash;
  {
    GuestFrame frame(g, 8);
    g.Write<u32>(frame.Locals(), 0);
    hash = g.Call(guest::core::routine::RandomIntFrom, frame.Locals(), key);
  }
  const u32 stripe = hash & (kStripeCount - 1);
  g[lock].stripe = stripe;
  g.Call(guest::platform::routine::RtlEnterCriticalSection, guest::core::title::kStripeSections + core::kCriticalSectionSize * stripe);
}
GUEST_FUNCTION(0x8209F898, StripedLock::Enter);

// ---------------------------------------------------------------------------
// Object release

// Returns an object's block to the arena of the heap that holds it.
void ObjectFree(Guest& g, u32 object) {
  if (object == 0) return;
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, object);
  if (heap == 0) {
    // Not a heap block: there is no arena to return it to.
    QEL_LOG(g_objects_log, qel::log::kError, "guest.objects: free of {:08X}, which no heap holds", object);
    return;
  }
  g.CallVirtual(g.At<core::Heap>(heap).arena, core::kArenaSlotFree, object);
}
GUEST_FUNCTION(0x820A8D70, ObjectFree);

// ObjectFree with the block in the second argument.
void ObjectFreeFrom(Guest& g, u32, u32 object) { ObjectFree(g, object); }
GUEST_FUNCTION(0x820A2DD0, ObjectFreeFrom);

void OwnedArrayHolder::DestroyBody(Guest& g, Ptr<OwnedArrayHolder> holder) {
  g[holder].vtable = guest::objects::title::kOwnedArrayHolderVtable;
  g.Call(guest::core::routine::DeleteOwnedPtrArray, holder.address + static_cast<u32>(offsetof(OwnedArrayHolder, array)));
  g[holder].vtable = title::kInterfaceVtable;
}
GUEST_FUNCTION(0x820A78A8, OwnedArrayHolder::DestroyBody);

}  // namespace corvale::guest::objects
