#include "guest/objects/object_memory.h"

#include "runtime/base/log.h"

namespace corvale::guest::objects {

namespace {
qel::log::LogCategory g_log("guest.objects", "The engine's object base: object memory and release");
}  // namespace

void MemoryPool::Construct(Guest& g, Ptr<MemoryPool> pool, u32 name, u32 size, u32 flags) {
  const u32 arena = pool.address + static_cast<u32>(offsetof(MemoryPool, arena));
  g.Call(core::address::kHeapConstruct, pool, arena, name);
  g[pool].heap.vtable = title::kMemoryPoolVtable;
  // The arena is named by the heap's copy of the name.
  g.Call(core::address::kBinnedArenaConstruct, arena, pool.address + static_cast<u32>(offsetof(core::Heap, name)),
         size, flags, 0u);
}
GUEST_FUNCTION(0x8209F440, MemoryPool::Construct);

// Returns an object's block to the arena of the heap that holds it.
void ObjectFree(Guest& g, u32 object) {
  if (object == 0) return;
  const u32 heap = g.Call<u32>(core::address::kFindHeapForPointer, object);
  if (heap == 0) {
    // Not a heap block: there is no arena to return it to.
    QEL_LOG(g_log, qel::log::kError, "guest.objects: free of {:08X}, which no heap holds", object);
    return;
  }
  g.CallVirtual(g.At<core::Heap>(heap).arena, core::kArenaSlotFree, object);
}
GUEST_FUNCTION(0x820A8D70, ObjectFree);

}  // namespace corvale::guest::objects
