// Named heaps: the heap record, the global heap list and its lock, free by
// pointer, the keyed table of associated heaps, the linear arena and the
// lazily created global heap.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "guest/core/memory.h"
#include "guest/core/memory_internal.h"
#include "guest/core/ring.h"
#include "guest/platform/platform_calls.h"
#include "guest/core/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::core {

namespace {

// Keeps heap records in one locked list so that a bare pointer can be traced to the heap whose
// arena contains it, which is how blocks are freed without naming a heap. A linear heap is a
// single piece of memory, the Heap record followed directly by its arena, and the arena hands out
// memory by advancing a cursor. The list lock and the global heap are created on first use behind
// guard words. Construction runs from base to derived, each stage replacing the vtable set by the
// one before.
constexpr u32 kHeapArenaOffset = sizeof(Heap);
constexpr u32 kHeapNameOffset = offsetof(Heap, name);
constexpr u32 kGlobalHeapSize = 16384;

// Rounding in 64 bits, so that a request near the top of the address space
// is refused rather than wrapped.
u64 RoundUpWide(u64 value, u32 alignment) { return (value + alignment - 1) / alignment * alignment; }

// The heap list's critical section, held for a scope.
CriticalSectionHold HoldHeapList(Guest& g) { return CriticalSectionHold(g, g.Call(guest::core::routine::GetHeapListLock)); }

}  // namespace

// ---------------------------------------------------------------------------
// Heap record and heap list

void Heap::Construct(Guest& g, Ptr<Heap> heap_ptr, u32 arena, u32 name) {
  Heap& heap = g[heap_ptr];
  heap.vtable = guest::core::title::kHeapVtable;
  heap.arena = arena;
  heap.root = 0;
  heap.next = 0;
  heap.prev = 0;
  for (HeapKey& key : heap.keys) key = HeapKey{0, 0};
  heap.count = 0;
  g.Call(guest::core::routine::HeapSetName, heap_ptr, name);

  // The record joins the list last, with its fields and name already filled in, because other
  // threads can find it from here on.
  auto hold = HoldHeapList(g);
  RingAppend<&Heap::next, &Heap::prev>(g, guest::core::title::kHeapListHead, heap_ptr.address);
}
GUEST_FUNCTION(0x82095AA0, Heap::Construct);

void Heap::Destroy(Guest& g, Ptr<Heap> heap_ptr) {
  Heap& heap = g[heap_ptr];
  // Puts back the base vtable, as the derived stage of the object is already over.
  heap.vtable = guest::core::title::kHeapVtable;
  {
    // The inner scope drops the list lock before the arena is released, and by then a search can
    // no longer reach this heap.
    auto hold = HoldHeapList(g);
    RingRemove<&Heap::next, &Heap::prev>(g, guest::core::title::kHeapListHead, heap_ptr.address);
  }
  if (heap.arena != 0) g.Call(guest::core::routine::HeapArenaRelease, heap.arena.value());
}
GUEST_FUNCTION(0x82095B68, Heap::Destroy);

// Bit 0 of the guard word records that the lock exists; the other bits are preserved.
u32 GetHeapListLock(Guest& g) {
  const u32 guard = g.Read<u32>(guest::core::title::kHeapListLockGuard);
  if (!(guard & 1)) {
    g.Write<u32>(guest::core::title::kHeapListLockGuard, guard | 1);
    g.Call(guest::platform::routine::RtlInitializeCriticalSection, guest::core::title::kHeapListLock);
    g.Call(guest::console::routine::AtExit, AddressOf(guest::core::routine::HeapListLockExit));
  }
  return guest::core::title::kHeapListLock;
}
GUEST_FUNCTION(0x82095A40, GetHeapListLock);

// The heap-list lock lives for the whole run; its exit routine has nothing to do.
void HeapListLockExit(Guest&) {}
GUEST_FUNCTION(0x823B31E8, HeapListLockExit);

// Asks each heap's arena in turn while the list is locked, so no heap can leave the list during
// the search. The result is 0 when no arena contains the pointer.
u32 FindHeapForPointer(Guest& g, u32 pointer) {
  auto hold = HoldHeapList(g);
  return RingFind(g, guest::core::title::kHeapListHead, FieldLinks<&Heap::next, &Heap::prev>{}, [&](u32 heap) {
    return g.Call(guest::core::routine::HeapArenaContainsPointer, g.At<Heap>(heap).arena.value(), pointer) != 0;
  });
}
GUEST_FUNCTION(0x82095C18, FindHeapForPointer);

void FreeToOwningHeap(Guest& g, u32 pointer) {
  if (pointer == 0) return;
  if (const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, pointer)) {
    // The search has already released the list lock, so the arena's free routine runs without it.
    g.CallVirtual(g.At<Heap>(heap).arena, kArenaSlotFree, pointer);
    return;
  }
  // Blocks of the platform's own allocator.
  g.Call(guest::console::routine::AlignedFree, pointer);
}
GUEST_FUNCTION(0x82097000, FreeToOwningHeap);

// Accepts a pointer on either of two grounds: it lies in the given heap's arena, or it leads to a
// managed object whose category the mask allows. A null heap skips the first test and a zero mask
// the second.
bool HeapOwnsPointer(Guest& g, u32 pointer, Ptr<Heap> heap, u32 category_mask) {
  if (pointer == 0) return false;
  if (heap && g.Call(guest::core::routine::HeapArenaContainsPointer, g[heap].arena.value(), pointer)) return true;
  if (category_mask == 0) return false;
  // The first managed object on the way from the pointer up its owners.
  u32 object = 0;
  for (u32 candidate = pointer; candidate != 0; candidate = g.Read<u32>(candidate + kObjectOwnerOffset)) {
    object = g.Call(guest::core::routine::SharedBaseDynamicCast, candidate);
    if (object != 0) break;
  }
  if (object == 0) return false;
  const u32 category = g.Read<u32>(object + kObjectFlagsOffset) & kObjectCategoryBits;
  // Every category bit of the object must be in the mask, and an object with no category is
  // rejected. Category bits 101 pass mask 111 but fail mask 100.
  return category != 0 && (category & ~category_mask) == 0;
}
GUEST_FUNCTION(0x8209CBB0, HeapOwnsPointer);

// Copies at most kHeapNameSize - 1 characters, and a null text gives an empty name. The checksum
// is taken over the stored copy, so long names that differ only after the cut get the same value.
void Heap::SetName(Guest& g, Ptr<Heap> heap_ptr, u32 text) {
  Heap& heap = g[heap_ptr];
  u32 length = 0;
  if (text != 0) {
    while (length < kHeapNameSize - 1 && g.Read<u8>(text + length) != 0) ++length;
    std::memcpy(heap.name, g.Host(text), length);
  }
  heap.name[length] = 0;
  heap.name[kHeapNameSize - 1] = 0;
  // Reflected CRC-32 over the title's own table.
  u32 crc = 0xFFFFFFFF;
  for (u32 i = 0; i < length; ++i) {
    const u8 c = static_cast<u8>(heap.name[i]);
    crc = g.Read<u32>(guest::core::title::kNameCrcTable + 4 * ((crc ^ c) & 0xFF)) ^ (crc >> 8);
  }
  // The final inversion makes the checksum of an empty name 0.
  heap.name_crc = ~crc;
}
GUEST_FUNCTION(0x82093B40, Heap::SetName);

namespace {

// The key argument is the address of two words, and both must match. Returns the entry's index, or
// -1.
s32 FindKey(const Guest& g, const Heap& heap, u32 key) {
  const u32 first = g.Read<u32>(key);
  const u32 second = g.Read<u32>(key + 4);
  // Capping the count keeps the scan inside the array even if the stored count is too large; a
  // negative count scans nothing.
  const s32 count = std::min<s32>(heap.count, kHeapTableSize);
  for (s32 i = 0; i < count; ++i) {
    if (heap.keys[i].first == first && heap.keys[i].second == second) return i;
  }
  return -1;
}

}  // namespace

bool FindTableEntryById(Guest& g, Ptr<Heap> heap_ptr, u32 key, u32 out_value) {
  // A miss therefore leaves 0 in the output. The word is cleared before the key is read, so the
  // two must not overlap.
  g.Write<u32>(out_value, 0);
  const Heap& heap = g[heap_ptr];
  const s32 i = FindKey(g, heap, key);
  if (i < 0) return false;
  g.Write<u32>(out_value, heap.values[i]);
  return true;
}
GUEST_FUNCTION(0x820927D8, FindTableEntryById);

void SetTableEntryById(Guest& g, Ptr<Heap> heap_ptr, u32 key, u32 value) {
  Heap& heap = g[heap_ptr];
  // An existing key is updated in place, which keeps keys unique and lets a full table still
  // accept new values for keys it holds.
  if (const s32 i = FindKey(g, heap, key); i >= 0) {
    heap.values[i] = value;
    return;
  }
  const s32 count = heap.count;
  // A full table or a count out of range drops the new entry with a warning; the caller gets no
  // result to tell it so.
  if (count < 0 || count >= static_cast<s32>(kHeapTableSize)) {
    QEL_LOG(g_memory_log, qel::log::kWarning, "guest.memory: heap '{}' has no room for another table entry",
            std::string_view(heap.name, strnlen(heap.name, kHeapNameSize)));
    return;
  }
  heap.keys[count] = HeapKey{g.Read<u32>(key), g.Read<u32>(key + 4)};
  heap.values[count] = value;
  heap.count = count + 1;
}
GUEST_FUNCTION(0x82092730, SetTableEntryById);

// ---------------------------------------------------------------------------
// Linear heaps and the global heap

void Heap::ConstructDefault(Guest& g, Ptr<Heap> heap, u32 name, u32 size, u32 flags) {
  g.Call(guest::core::routine::HeapConstruct, heap, heap.address + kHeapArenaOffset, name);
  // HeapConstruct stores the base vtable, so this has to come after it.
  g[heap].vtable = guest::core::title::kLinearHeapVtable;
  // The arena is given the address of the heap's own copy of the name, which HeapConstruct has
  // just filled.
  g.Call(guest::core::routine::LinearArenaConstruct, heap.address + kHeapArenaOffset, heap.address + kHeapNameOffset, size, flags,
         0u);
}
GUEST_FUNCTION(0x82098260, Heap::ConstructDefault);

// The heap is built and its exit routine registered on the first call only, while the global
// pointer is stored again on every call.
u32 InitGlobalHeapOnce(Guest& g) {
  const u32 guard = g.Read<u32>(guest::core::title::kGlobalHeapGuard);
  if (!(guard & 1)) {
    g.Write<u32>(guest::core::title::kGlobalHeapGuard, guard | 1);
    g.Call(guest::core::routine::HeapConstructDefault, guest::core::title::kGlobalHeap, guest::core::title::kGlobalHeapName, kGlobalHeapSize, 0u);
    g.Call(guest::console::routine::AtExit, AddressOf(guest::core::routine::GlobalHeapExit));
  }
  g.Write<u32>(guest::core::title::kGlobalHeapPointer, guest::core::title::kGlobalHeap);
  return guest::core::title::kGlobalHeap;
}
GUEST_FUNCTION(0x82099C48, InitGlobalHeapOnce);

// Runs at exit: takes the global heap out of the list and returns its region.
void GlobalHeapExit(Guest& g) {
  g.At<Heap>(guest::core::title::kGlobalHeap).vtable = guest::core::title::kLinearHeapVtable;
  g.Call(guest::core::routine::HeapArenaDestroy, guest::core::title::kGlobalHeapArena);
  g.Call(guest::core::routine::HeapDestroy, guest::core::title::kGlobalHeap);
}
GUEST_FUNCTION(0x823B3200, GlobalHeapExit);

void LinearArena::Construct(Guest& g, Ptr<LinearArena> arena, u32 name, u32 size, u32 flags, u32 region) {
  g.Call(guest::core::routine::HeapArenaConstruct, arena, name, flags, g.Read<float>(title::kLinearArenaFactor));
  g[arena].common.vtable = guest::core::title::kLinearArenaVtable;
  g[arena].cursor = 0;
  // A size of 0 builds an arena without a region.
  if (size != 0) g.Call(guest::core::routine::HeapArenaCreateRegion, arena, size, region);
}
GUEST_FUNCTION(0x820955E0, LinearArena::Construct);

// Gives back everything at once by moving the cursor to the base, so addresses handed out earlier
// will be handed out again. The cursor is a guest address, not an offset.
void LinearArena::Reset(Guest& g, Ptr<LinearArena> arena_ptr) {
  auto hold = HoldArena(g, arena_ptr.address);
  LinearArena& arena = g[arena_ptr];
  arena.common.flags &= ~kArenaDetached;
  arena.cursor = arena.common.base.value();
}
GUEST_FUNCTION(0x82091DA8, LinearArena::Reset);

u32 LinearArena::Alloc(Guest& g, Ptr<LinearArena> arena_ptr, u32 size, s32 alignment, u32, s32) {
  if (size == 0) return 0;
  auto hold = HoldArena(g, arena_ptr.address);
  LinearArena& arena = g[arena_ptr];
  // Alignments of 4 or less, negative ones included, become 4. Rounding divides instead of
  // masking, so an alignment need not be a power of two.
  const u32 align = alignment <= 4 ? 4u : static_cast<u32>(alignment);
  const u64 start = RoundUpWide(arena.cursor, align);
  // The end is rounded as well as the start. With the cursor at 0x1004, 10 bytes aligned to 8
  // start at 0x1008, end at 0x1012 and move the cursor to 0x1018.
  const u64 end = RoundUpWide(start + size, align);
  // An allocation may end exactly at the limit. A refused one returns 0 and leaves the cursor
  // where it was, so a smaller request can still succeed.
  if (end > u64{arena.common.base} + arena.common.capacity) return 0;
  arena.cursor = static_cast<u32>(end);
  return static_cast<u32>(start);
}
GUEST_FUNCTION(0x82091E00, LinearArena::Alloc);

u32 LinearArena::BytesInUse(Guest& g, Ptr<LinearArena> arena_ptr) {
  auto hold = HoldArena(g, arena_ptr.address);
  // Counts alignment padding too: with a base of 0x1000, a cursor at 0x1018 reports 24 bytes.
  return g[arena_ptr].cursor - g[arena_ptr].common.base;
}
GUEST_FUNCTION(0x82095640, LinearArena::BytesInUse);

}  // namespace corvale::guest::core
