#pragma once

#include <cstddef>

#include "guest/kit/counted_array.h"
#include "guest/kit/kit.h"

// The title's memory: arenas (the binned arena with its size bins and the
// bump-allocating linear arena), named heaps in one global list, heap scopes
// and counted arrays. Every routine is a guest function at its own guest
// address; other code reaches it through that address.
namespace corvale::guest::core {

// ---------------------------------------------------------------------------
// Arenas

// Flag word bits of an arena; all other bits belong to the creator.
inline constexpr u32 kArenaLocking = 0x08000000;         // operations hold the arena's critical section
inline constexpr u32 kArenaDetached = 0x00000020;        // ContainsPointer answers false until the next Reset
inline constexpr u32 kArenaExternalMemory = 0x00000010;  // the region was given by the creator; Release keeps it
inline constexpr u32 kArenaWriteCombined = 0x00000002;   // the region is write-combined physical memory

// Virtual slots of every arena.
inline constexpr u32 kArenaSlotReset = 1;
inline constexpr u32 kArenaSlotAlloc = 4;         // (size, alignment, source-file text, line) -> pointer or 0
inline constexpr u32 kArenaSlotFree = 5;          // (pointer)
inline constexpr u32 kArenaSlotPushScope = 6;     // (scope) -> previous scope
inline constexpr u32 kArenaSlotPopScope = 7;      // (scope, previous scope)
inline constexpr u32 kArenaSlotSuspendScope = 8;  // (flag byte)

inline constexpr u32 kCriticalSectionSize = 28;

// Base of every arena.
struct HeapArena {
  be<u32> vtable;
  be<u32> size;      // region size as requested, a multiple of 256; 0 = no region
  be<u32> capacity;  // usable bytes: size times the factor, a multiple of 32
  be<u32> base;      // guest address of the region, 0 = none
  be<u32> flags;
  be<u32> name;      // the owning heap's name text, or 0
  be<float> factor;  // capacity factor of the derived class
  u8 lock[kCriticalSectionSize];

  // HeapArena::HeapArena (arena, name, flags; factor).
  static void Construct(Guest& g, Ptr<HeapArena> arena, u32 name, u32 flags, float factor);
  // HeapArena::~HeapArena.
  static void Destroy(Guest& g, Ptr<HeapArena> arena);
  static void CreateRegion(Guest& g, Ptr<HeapArena> arena, u32 requested_size, u32 region);
  static void Release(Guest& g, Ptr<HeapArena> arena);
  static bool ContainsPointer(Guest& g, Ptr<HeapArena> arena, u32 pointer);
  // Fills the slots of an arena kind that has nothing to do there.
  static u32 NoOp(Guest& g);
};
GUEST_SIZE(HeapArena, 56);
GUEST_OFFSET(HeapArena, size, 4);
GUEST_OFFSET(HeapArena, capacity, 8);
GUEST_OFFSET(HeapArena, base, 12);
GUEST_OFFSET(HeapArena, flags, 16);
GUEST_OFFSET(HeapArena, name, 20);
GUEST_OFFSET(HeapArena, factor, 24);
GUEST_OFFSET(HeapArena, lock, 28);

inline constexpr u32 kBinCount = 96;
inline constexpr u32 kLastBin = 95;
inline constexpr u32 kNoScopeOwner = 0xFFFFFFFF;

// The general-purpose arena: free blocks filed in 96 size bins.
struct BinnedArena {
  HeapArena common;
  be<u32> bins[kBinCount];  // head of each bin's free list, 0 = empty
  be<u32> bitmap[3];        // bit (b & 31) of word (b >> 5) set while bin b may hold blocks
  be<u32> in_use;
  be<u32> last_block;   // block of the latest allocation; 0 after any release
  be<u32> scope;        // current HeapScope, 0 = none
  be<u32> scope_owner;  // thread id of the scope chain's owner, kNoScopeOwner = none

  // BinnedArena::BinnedArena (arena, name, size, flags, region or 0).
  static void Construct(Guest& g, Ptr<BinnedArena> arena, u32 name, u32 size, u32 flags, u32 region);
  static void Reset(Guest& g, Ptr<BinnedArena> arena);
  static u32 Alloc(Guest& g, Ptr<BinnedArena> arena, u32 size, s32 alignment, u32 source_file, s32 line);
  static void Free(Guest& g, Ptr<BinnedArena> arena, u32 pointer);
  static u32 BytesInUse(Guest& g, Ptr<BinnedArena> arena);
  static u32 PushScope(Guest& g, Ptr<BinnedArena> arena, u32 scope);
  static void PopScope(Guest& g, Ptr<BinnedArena> arena, u32 scope, u32 previous);
  static void SuspendScope(Guest& g, Ptr<BinnedArena> arena, bool suspend);
};
GUEST_SIZE(BinnedArena, 468);
GUEST_OFFSET(BinnedArena, bins, 56);
GUEST_OFFSET(BinnedArena, bitmap, 440);
GUEST_OFFSET(BinnedArena, in_use, 452);
GUEST_OFFSET(BinnedArena, last_block, 456);
GUEST_OFFSET(BinnedArena, scope, 460);
GUEST_OFFSET(BinnedArena, scope_owner, 464);

// Header bits of a block.
inline constexpr u32 kBlockFree = 0x4;
inline constexpr u32 kBlockPreviousFree = 0x2;
inline constexpr u32 kBlockPadded = 0x1;
inline constexpr u32 kBlockFlags = 0x7;

// A block of a binned arena's region. Its user area is `Size()` bytes from
// +8; the next block starts at block + Size() + 4.
struct Block {
  be<u32> previous_size;  // valid while the previous-free bit is set
  be<u32> header;         // size * 2 in bits 3..31, then free, previous free, padded
  be<u32> next;           // while free: next block of the same bin

  u32 Size() const { return (header >> 1) & ~3u; }
  u32 Flags() const { return header & kBlockFlags; }
  void SetSize(u32 size) { header = (size << 1) | Flags(); }
};
GUEST_SIZE(Block, 12);
GUEST_OFFSET(Block, header, 4);
GUEST_OFFSET(Block, next, 8);

// The block that holds a user pointer: the word before an unpadded pointer is
// the block header (bit 0 clear); a padded one holds padding * 2 + 1.
inline u32 BlockOfUserPointer(const Guest& g, u32 user) {
  const u32 word = g.Read<u32>(user - 4);
  if (word & 1) user -= word >> 1;
  return user - 8;
}

// Binned-arena routines below the virtual slots.
u32 Heap_Alloc(Guest& g, Ptr<BinnedArena> arena, u32 size, s32 alignment, u32 source_file, s32 line);
u32 Heap_BinIndex(Guest& g, Ptr<Block> block);
u32 Heap_RequestBin(Guest& g, u32 rounded_size);
void Heap_InsertFree(Guest& g, Ptr<BinnedArena> arena, Ptr<Block> block);
void Heap_UnlinkFree(Guest& g, Ptr<BinnedArena> arena, Ptr<Block> block, u32 bin);
bool Heap_FindBinFrom(Guest& g, Ptr<BinnedArena> arena, u32 start, u32 out_bin);
u32 LowestSetBitFrom(Guest& g, u32 word, u32 bit);
void Heap_AlignUser(Guest& g, Ptr<Block> block, u32 alignment);
void Heap_FreeBlock(Guest& g, Ptr<BinnedArena> arena, u32 user);
void Heap_MergeNext(Guest& g, Ptr<BinnedArena> arena, Ptr<Block> block, Ptr<Block> following);
void Heap_MergeIntoPrev(Guest& g, Ptr<BinnedArena> arena, Ptr<Block> previous, Ptr<Block> block);

// The bump-allocating arena.
struct LinearArena {
  HeapArena common;
  be<u32> cursor;  // next free byte of the region

  // LinearArena::LinearArena (arena, name, size, flags, region or 0).
  static void Construct(Guest& g, Ptr<LinearArena> arena, u32 name, u32 size, u32 flags, u32 region);
  static void Reset(Guest& g, Ptr<LinearArena> arena);
  static u32 Alloc(Guest& g, Ptr<LinearArena> arena, u32 size, s32 alignment, u32 source_file, s32 line);
  static u32 BytesInUse(Guest& g, Ptr<LinearArena> arena);
};
GUEST_SIZE(LinearArena, 60);
GUEST_OFFSET(LinearArena, cursor, 56);

// ---------------------------------------------------------------------------
// Heaps

inline constexpr u32 kHeapTableSize = 8;
inline constexpr u32 kHeapNameSize = 32;

struct HeapKey {
  be<u32> first;
  be<u32> second;
};
GUEST_SIZE(HeapKey, 8);

// A named heap in the global heap list.
struct Heap {
  be<u32> vtable;
  be<u32> name_crc;
  char name[kHeapNameSize];  // at most 31 characters; the last byte is always 0
  be<u32> arena;             // the heap's HeapArena
  be<u32> root;              // root object whose objects the heap holds
  be<u32> next;              // heap list links
  be<u32> prev;
  HeapKey keys[kHeapTableSize];
  be<u32> values[kHeapTableSize];
  be<s32> count;

  // Heap::Heap (heap, arena, name).
  static void Construct(Guest& g, Ptr<Heap> heap, u32 arena, u32 name);
  // Heap::~Heap.
  static void Destroy(Guest& g, Ptr<Heap> heap);
  static void SetName(Guest& g, Ptr<Heap> heap, u32 text);
  // Constructs a LinearHeap.
  static void ConstructDefault(Guest& g, Ptr<Heap> heap, u32 name, u32 size, u32 flags);
};
GUEST_SIZE(Heap, 156);
GUEST_OFFSET(Heap, name_crc, 4);
GUEST_OFFSET(Heap, name, 8);
GUEST_OFFSET(Heap, arena, 40);
GUEST_OFFSET(Heap, root, 44);
GUEST_OFFSET(Heap, next, 48);
GUEST_OFFSET(Heap, prev, 52);
GUEST_OFFSET(Heap, keys, 56);
GUEST_OFFSET(Heap, values, 120);
GUEST_OFFSET(Heap, count, 152);

// A heap with its linear arena inside the record.
struct LinearHeap {
  Heap heap;
  LinearArena arena;
};
GUEST_SIZE(LinearHeap, 216);
GUEST_OFFSET(LinearHeap, arena, 156);

// The heap list and the search by pointer.
u32 GetHeapListLock(Guest& g);
u32 FindHeapForPointer(Guest& g, u32 pointer);
void FreeToOwningHeap(Guest& g, u32 pointer);
bool HeapOwnsPointer(Guest& g, u32 pointer, Ptr<Heap> heap, u32 category_mask);
bool FindTableEntryById(Guest& g, Ptr<Heap> heap, u32 key, u32 out_value);
void SetTableEntryById(Guest& g, Ptr<Heap> heap, u32 key, u32 value);
u32 InitGlobalHeapOnce(Guest& g);

// Category bits of a managed object's flag word (+56), which HeapOwnsPointer tests.
inline constexpr u32 kObjectOwnerOffset = 4;
inline constexpr u32 kObjectFlagsOffset = 56;
inline constexpr u32 kObjectCategoryBits = 0xFFF00000;

// ---------------------------------------------------------------------------
// Heap scopes

// A group of allocations placed in one block of a binned arena. Lives on the
// stack of the thread that owns it.
struct HeapScope {
  be<u32> block;    // user pointer of the scope's block
  be<u32> used;     // bytes to reserve before the push; bytes handed out or measured after it
  be<s32> suspend;  // serves allocations only while 0
  u8 active;        // allocations are carved from the block, frees inside it ignored
  u8 given_block;   // the creator gave the block; the pop releases it
  u8 spare[2];
  be<u32> heap;      // Heap whose arena holds the scope
  be<u32> previous;  // scope current before this one

  static u32 Begin(Guest& g, Ptr<HeapScope> scope, Ptr<Heap> heap, u32 size);
  static u32 BeginOverBlock(Guest& g, Ptr<HeapScope> scope, u32 block, u32 flag);
};
GUEST_SIZE(HeapScope, 24);
GUEST_OFFSET(HeapScope, used, 4);
GUEST_OFFSET(HeapScope, suspend, 8);
GUEST_OFFSET(HeapScope, active, 12);
GUEST_OFFSET(HeapScope, given_block, 13);
GUEST_OFFSET(HeapScope, heap, 16);
GUEST_OFFSET(HeapScope, previous, 20);

// Suspends the current scope of a heap for its lifetime.
struct ScopeSuspendGuard {
  be<u32> heap;

  static u32 Construct(Guest& g, Ptr<ScopeSuspendGuard> guard, Ptr<Heap> heap);
  static void Destroy(Guest& g, Ptr<ScopeSuspendGuard> guard);
};
GUEST_SIZE(ScopeSuspendGuard, 4);

u32 Heap_CurrentScope(Guest& g, Ptr<BinnedArena> arena);
bool Heap_ScopeContains(Guest& g, Ptr<HeapScope> scope, u32 pointer);
void CallHeapArenaSlot7(Guest& g, Ptr<HeapScope> scope);

// ---------------------------------------------------------------------------
// Counted arrays: the u32 before the data holds the count in bits 0..29 and,
// in bits 30..31, how many more words before it the heap block starts.

using guest::kArrayCountMask;  // guest/kit/counted_array.h, for the kit's rows too
inline constexpr u32 kArrayHeaderCodeShift = 30;

using guest::CountedArrayCount;
using guest::CountedArrayWord;
// The heap block that holds a counted array.
inline u32 CountedArrayBlock(const Guest& g, u32 data) {
  return data - 4 - 4 * (g.Read<u32>(data - 4) >> kArrayHeaderCodeShift);
}

// How the arrays of one element type are laid out and requested: plain (the
// count in the block's first word) or with the data on a 16-byte boundary
// (padding words in the count word's top bits), the arena alignment, and
// whether the source-file text and line go with the request.
struct ArrayShape {
  u32 element;
  bool padded;
  s32 alignment;
  bool tagged;
};

// A counted array in the heap that holds `anchor`. A count of 0 or less, a
// count the count word cannot hold or a request past 32 bits, no heap for the
// anchor or a failing arena give 0, and nothing is allocated.
u32 AllocateCountedArray(Guest& g, u32 anchor, s32 count, const ArrayShape& shape);

u32 AllocateArray12(Guest& g, u32 heap_address, s32 count);
u32 AllocateArray24(Guest& g, u32 heap_address, s32 count);
u32 AllocateArray16(Guest& g, u32 heap_address, s32 count);
u32 AllocateArray32(Guest& g, u32 heap_address, s32 count);
u32 AllocateArray64(Guest& g, u32 heap_address, s32 count);
u32 AllocateArray128(Guest& g, u32 heap_address, s32 count);
void FreeCountedArray(Guest& g, u32 slot);
void ConstructArrayElements(Guest& g, u32 array, s32 element_size, s32 count, u32 constructor);
void DebugTraceArray(Guest& g, u32 slot, u32 value);
void DebugTraceArray16(Guest& g, u32 slot, u32 value);

// One counted-array assignment: the element width, how many leading bytes of
// each element are copied, the allocator (anchor slot, count) and the release
// (slot).
struct AssignShape {
  u32 element;
  u32 copied;
  u32 allocate;
  u32 release;
};

// Equal counts copy in place (the destination keeps its address); other
// counts release the destination and allocate the source's count in the
// destination slot's heap (none for an empty source). Returns the slot.
u32 AssignCountedArray(Guest& g, u32 destination, u32 source, const AssignShape& shape);
// Copies the leading bytes of `count` elements of that shape.
void CopyArrayElements(Guest& g, u32 to, u32 from, u32 count, const AssignShape& shape);

// One count-setting resize: the element width, the allocator (anchor slot,
// count), the copy of one element (destination, source) and the release of
// the old array (slot).
struct CountedResize {
  u32 element;
  u32 (*allocate)(Guest&, u32 anchor, s32 count);
  void (*copy)(Guest&, u32 destination, u32 source);
  void (*release)(Guest&, u32 slot);
};
// The same count changes nothing; otherwise a fresh array takes the kept
// elements and copies of the fill, and replaces the old one. False when no
// fresh array could be had for a positive count (the old one stays).
bool SetCountedArrayCount(Guest& g, u32 slot, s32 count, u32 fill, const CountedResize& form);

// ---------------------------------------------------------------------------
// Guest addresses of the routines above.

}  // namespace corvale::guest::core
