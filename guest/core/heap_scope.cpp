// Heap scopes: one thread places a group of allocations in one block of a
// binned arena, and frees inside the block are ignored while the scope is
// current. The carving itself is in BinnedArena::Alloc.
#include "guest/core/memory.h"
#include "guest/core/memory_internal.h"
#include "guest/platform/platform_calls.h"
#include "guest/core/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {

namespace {

u32 CurrentThreadId(Guest& g) { return g.Call(guest::console::routine::GetCurrentThreadId); }

// The arena of a scope's heap.
u32 ScopeArena(Guest& g, const HeapScope& scope) { return g.At<Heap>(scope.heap).arena; }

}  // namespace

u32 Heap_CurrentScope(Guest& g, Ptr<BinnedArena> arena) {
  const u32 owner = g[arena].scope_owner;
  if (owner == kNoScopeOwner) return g[arena].scope;
  return CurrentThreadId(g) == owner ? g[arena].scope.value() : 0;
}
GUEST_FUNCTION(0x82092348, Heap_CurrentScope);

bool Heap_ScopeContains(Guest& g, Ptr<HeapScope> scope, u32 pointer) {
  const u32 user = g[scope].block;
  if (user == 0) return false;
  const u32 block = BlockOfUserPointer(g, user);
  return pointer >= block && u64{pointer} < u64{block} + g.At<Block>(block).Size() + 4;
}
GUEST_FUNCTION(0x82092538, Heap_ScopeContains);

u32 BinnedArena::PushScope(Guest& g, Ptr<BinnedArena> arena_ptr, u32 scope_ptr) {
  auto hold = HoldArena(g, arena_ptr.address);
  const u32 thread = CurrentThreadId(g);
  if (g[arena_ptr].scope_owner != kNoScopeOwner && g[arena_ptr].scope_owner != thread) return 0;
  HeapScope& scope = g.At<HeapScope>(scope_ptr);
  if (scope.active && !scope.given_block && scope.used != 0) {
    // The reservation carries the slack of a 16-byte alignment. One the arena
    // cannot hold (a damaged size) is refused: the scope gets no block.
    const u64 reservation = ScopeReservation(scope.used);
    if (reservation > g[arena_ptr].common.capacity) {
      QEL_LOG(g_memory_log, qel::log::kWarning, "guest.memory: refused a scope of {} bytes in an arena of {}",
              scope.used.value(), g[arena_ptr].common.capacity.value());
      scope.block = 0;
    } else {
      scope.block = g.Call(guest::core::routine::Heap_Alloc, arena_ptr, static_cast<u32>(reservation), s32{16},
                                guest::core::title::kScopeSourceFile, s32{0});
    }
  }
  scope.used = 0;
  const u32 previous = g.Call(guest::core::routine::Heap_CurrentScope, arena_ptr);
  g[arena_ptr].scope = scope_ptr;
  g[arena_ptr].scope_owner = thread;
  return previous;
}
GUEST_FUNCTION(0x82095958, BinnedArena::PushScope);

void BinnedArena::PopScope(Guest& g, Ptr<BinnedArena> arena_ptr, u32 scope_ptr, u32 previous) {
  auto hold = HoldArena(g, arena_ptr.address);
  if (g[arena_ptr].scope_owner != CurrentThreadId(g)) return;
  const HeapScope& scope = g.At<HeapScope>(scope_ptr);
  if (scope.active && scope.given_block && scope.block != 0) {
    g.Call(guest::core::routine::Heap_FreeBlock, arena_ptr, scope.block.value());
  }
  g[arena_ptr].scope = previous;
  if (previous == 0) g[arena_ptr].scope_owner = kNoScopeOwner;
}
GUEST_FUNCTION(0x82092620, BinnedArena::PopScope);

void BinnedArena::SuspendScope(Guest& g, Ptr<BinnedArena> arena_ptr, bool suspend) {
  auto hold = HoldArena(g, arena_ptr.address);
  if (const u32 scope = g.Call(guest::core::routine::Heap_CurrentScope, arena_ptr)) {
    g.At<HeapScope>(scope).suspend += suspend ? 1 : -1;
  }
}
GUEST_FUNCTION(0x820926B8, BinnedArena::SuspendScope);

u32 HeapScope::Begin(Guest& g, Ptr<HeapScope> scope_ptr, Ptr<Heap> heap, u32 size) {
  HeapScope& scope = g[scope_ptr];
  scope.heap = heap.address;
  scope.used = size;
  scope.block = 0;
  scope.suspend = 0;
  scope.given_block = 0;
  scope.active = 1;
  scope.previous = g.CallVirtual<u32>(ScopeArena(g, scope), kArenaSlotPushScope, scope_ptr);
  return scope_ptr.address;
}
GUEST_FUNCTION(0x82091C28, HeapScope::Begin);

// The flag argument is not used: the scope is always active.
u32 HeapScope::BeginOverBlock(Guest& g, Ptr<HeapScope> scope_ptr, u32 block, u32) {
  HeapScope& scope = g[scope_ptr];
  scope.block = block;
  scope.used = 0;
  scope.suspend = 0;
  scope.given_block = 1;
  scope.heap = g.Call(guest::core::routine::FindHeapForPointer, block);
  scope.active = 1;
  if (scope.heap == 0) {
    // A block outside every heap: nothing to push, and the end does nothing.
    QEL_LOG(g_memory_log, qel::log::kError, "guest.memory: scope over {:08X}, which no heap holds", block);
    scope.previous = 0;
    return scope_ptr.address;
  }
  scope.previous = g.CallVirtual<u32>(ScopeArena(g, scope), kArenaSlotPushScope, scope_ptr);
  return scope_ptr.address;
}
GUEST_FUNCTION(0x82098098, HeapScope::BeginOverBlock);

// Ends a scope begun by either routine above.
void CallHeapArenaSlot7(Guest& g, Ptr<HeapScope> scope_ptr) {
  const HeapScope& scope = g[scope_ptr];
  if (scope.heap == 0) return;
  g.CallVirtual(ScopeArena(g, scope), kArenaSlotPopScope, scope_ptr, scope.previous.value());
}
GUEST_FUNCTION(0x82091C98, CallHeapArenaSlot7);

u32 ScopeSuspendGuard::Construct(Guest& g, Ptr<ScopeSuspendGuard> guard, Ptr<Heap> heap) {
  g[guard].heap = heap.address;
  g.CallVirtual(g[heap].arena, kArenaSlotSuspendScope, 1u);
  return guard.address;
}
GUEST_FUNCTION(0x82091CC8, ScopeSuspendGuard::Construct);

void ScopeSuspendGuard::Destroy(Guest& g, Ptr<ScopeSuspendGuard> guard) {
  g.CallVirtual(g.At<Heap>(g[guard].heap).arena, kArenaSlotSuspendScope, 0u);
}
GUEST_FUNCTION(0x82091D18, ScopeSuspendGuard::Destroy);

}  // namespace corvale::guest::core
