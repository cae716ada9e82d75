// Object handles, pointer arrays, deletion in a heap scope, self-unlinking
// lists, lookups through handles, keys and registry ids, and the walks over
// the linked-object trees (children linked, ancestors linked, subtree marks)
// with the pending relinks of an owner's ring.
#include <algorithm>
#include <atomic>

#include "guest/core/ring.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/script/model/model.h"
#include "guest/script/model/walks.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {

namespace {

// Works on guest memory through byte offsets: the structs declared here serve for their field
// offsets, and objects travel as 32-bit guest addresses with 0 for none. The lookups compare keys,
// ids and handles as plain words and answer with an address, a flag or 0. Walks over child rings,
// parents and registered entries are bounded, so a broken link ends in a logged warning instead of
// an endless loop. Relink requests wait in a table inside their owner until ApplyPendingRelinks
// runs them in order, with MoveInRing doing the moves, and then resets the count.
constexpr u32 kHandleTag = 0x10000;
// Bits 17 to 30. Bit 16 is left to the tag, bit 31 stays clear, and the low 16 bits belong to the
// index.
constexpr u32 kGenerationMask = 0x7FFE0000;

struct HandleHeap {
  u8 pad0[40];
  be<u32> allocator;  // of a heap
};
GUEST_OFFSET(HandleHeap, allocator, 40);
constexpr u32 kAllocSlot = 4;         // (size, alignment, source text, line)
constexpr u32 kAllocLine = 274;

// Registered entries and the registry records.
struct RegistryEntry {
  u8 pad0[4];
  be<u32> key;
  be<u32> handle;
  u8 pad12[72];
  be<u32> next;
};
GUEST_OFFSET(RegistryEntry, key, 4);
GUEST_OFFSET(RegistryEntry, handle, 8);
GUEST_OFFSET(RegistryEntry, next, 84);
constexpr u32 kRegistryRecordCount = 8;
// The eight records lie back to back, so the last one starts at 7 * 68 = 476 bytes into the table.
constexpr u32 kRegistryRecordSize = 68;

// The linked-object tree.
struct HandleLinkedObject {
  u8 pad0[464];
  be<u32> flags;
  u8 pad468[4];
  be<u32> parent;
  be<u32> first_child;
  u8 pad480[4];
  be<u32> next_sibling;
  u8 pad488[8];
  // An object counts as linked when this word and the next are both non-zero; one alone is not
  // enough.
  be<u32> link_a;
  be<u32> link_b;
  // These two words chain the owner's ring, which is separate from the parent, child and sibling
  // links above.
  be<u32> ring_previous;
  be<u32> ring_next;
  u8 pad512[64];
  u8 ring_byte;
};
GUEST_OFFSET(HandleLinkedObject, flags, 464);
GUEST_OFFSET(HandleLinkedObject, parent, 472);
GUEST_OFFSET(HandleLinkedObject, first_child, 476);
GUEST_OFFSET(HandleLinkedObject, next_sibling, 484);
GUEST_OFFSET(HandleLinkedObject, link_a, 496);
GUEST_OFFSET(HandleLinkedObject, link_b, 500);
GUEST_OFFSET(HandleLinkedObject, ring_previous, 504);
GUEST_OFFSET(HandleLinkedObject, ring_next, 508);
GUEST_OFFSET(HandleLinkedObject, ring_byte, 576);
// With this bit an object passes the child test without links, and as an ancestor it counts as
// linked.
constexpr u32 kLinkedExempt = 0x2;

// The scene node tree of the subtree marks.
struct HandleTreeNode {
  u8 pad0[24];
  be<u32> flags;
  be<u32> first_child;
  u8 pad32[4];
  be<u32> next_sibling;
};
GUEST_OFFSET(HandleTreeNode, flags, 24);
GUEST_OFFSET(HandleTreeNode, first_child, 28);
GUEST_OFFSET(HandleTreeNode, next_sibling, 36);

// The pending relinks of an owner.
struct RelinkQueue {
  u8 pad0[336];
  be<u32> ring_head;
  // First word of a table held inside the owner, not a pointer to one. A request is three words:
  // the kind, the object and the anchor.
  be<u32> requests;
  u8 pad344[12284];
  be<u32> count;
};
GUEST_OFFSET(RelinkQueue, ring_head, 336);
GUEST_OFFSET(RelinkQueue, requests, 340);
GUEST_OFFSET(RelinkQueue, count, 12628);
constexpr u32 kRelinkRequestSize = 12;
// The table runs up to the count word: (12628 - 340) / 12 = 1024.
constexpr s32 kMaxRelinkRequests = (offsetof(RelinkQueue, count) - offsetof(RelinkQueue, requests)) / kRelinkRequestSize;  // 1,024

}  // namespace

// Nothing here writes the head word, so the loop advances only when deleting an object changes it.
// The head is read afresh each round because the deleted object can no longer be asked for its
// next.
void DeleteUntilEmpty(Guest& g, u32 head_word) {
  while (const u32 object = g.Read<u32>(head_word)) {
    g.CallVirtual(object, 9, 1u);
    // The same address still at the head means the object did not unlink itself; another round
    // would delete it a second time.
    if (g.Read<u32>(head_word) == object) {
      GUEST_LOG_ONCE(kWarning, "corvale: a deleted object stayed at the head of its list; the deletions stop");
      return;
    }
  }
}

void MakeObjectHandle(Guest& g, u32 destination, u32 index, u8 plain) {
  // The tag keeps a handle non-zero even for index 0, which matters because lookups read 0 as no
  // handle. The index has to fit in 16 bits, or it would run into the tag.
  u32 handle = index | kHandleTag;
  // Random bits 1 to 14 survive the shift and mask. With index 5 and a random value of 6,
  // 0x00060000 joins 0x00010005 to give 0x00070005; a plain handle would stay 0x00010005.
  if (plain == 0) handle |= (g.Call(guest::core::routine::RandomInt) << 16) & kGenerationMask;
  g.Write<u32>(destination, handle);
}
GUEST_FUNCTION(0x8216FA90, MakeObjectHandle);

// (owner, count) -> a counted pointer array in the owner's heap, or 0. A
// count whose size does not fit 32 bits, or a failed allocation, gives 0.
u32 NewPointerArray(Guest& g, u32 owner, s32 count) {
  if (count <= 0) return 0;
  // One extra word holds the count, so 3 pointers take 16 bytes. The sum is made in 64 bits
  // because a count of 0x3FFFFFFF needs 0x100000000 bytes, which would wrap to 0 in 32.
  const u64 bytes = (u64{static_cast<u32>(count)} + 1) * 4;
  if (bytes > 0xFFFFFFFFull) return 0;
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, owner);
  if (heap == 0) return 0;
  const u32 allocator = g.Read<u32>(heap + offsetof(HandleHeap, allocator));
  const u32 block = g.CallVirtual<u32>(allocator, kAllocSlot, static_cast<u32>(bytes), 4u, guest::core::title::kArraySourceFile,
                                       kAllocLine);
  if (block == 0) return 0;
  g.Write<u32>(block, static_cast<u32>(count));
  // The caller gets the address of the first pointer, so the count sits 4 bytes before it and the
  // allocator's block starts there. The entries themselves are not written here.
  return block + 4;
}
GUEST_FUNCTION(0x8216FB40, NewPointerArray);

void DeleteInHeapScope(Guest& g, u32 object) {
  GuestFrame frame(g, sizeof(core::HeapScope));
  const u32 scope = frame.Locals();
  // The scope record lives in the stack frame, not in the object, so it can still be closed once
  // the object is gone. It is opened and closed for a null object too.
  g.Call(guest::core::routine::HeapScopeBeginOverBlock, scope, object, 1u);
  if (object != 0) g.CallVirtual(object, 9, 1u);
  g.Call(guest::core::routine::CallHeapArenaSlot7, scope);
}
GUEST_FUNCTION(0x8216BB20, DeleteInHeapScope);

void DeleteAllRegistered(Guest& g) { DeleteUntilEmpty(g, guest::script::title::kRegisteredObjects); }
GUEST_FUNCTION(0x821688A8, DeleteAllRegistered);

void DeleteAllChildren(Guest& g, u32 owner) { DeleteUntilEmpty(g, owner + 28); }
GUEST_FUNCTION(0x8216BE50, DeleteAllChildren);

// (key, handle) -> the first entry with the key whose handle matches, or any
// entry with the key when the handle is 0 or names no live object.
u32 FindRegisteredEntry(Guest& g, u32 key, u32 handle) {
  const u32 head = g.Read<u32>(guest::core::title::kRegisteredEntryRing);
  // Settled once before the walk. A handle whose object has died widens the search to any entry
  // with the key rather than making it fail.
  const bool any = handle == 0 || members::LiveHandleTarget(g, handle) == 0;
  u32 found = 0;
  const bool whole = WalkRing(g, head, offsetof(RegistryEntry, next), [&](u32 entry) {
    if (g.Read<u32>(entry + offsetof(RegistryEntry, key)) != key) return true;
    if (any || g.Read<u32>(entry + offsetof(RegistryEntry, handle)) == handle) found = entry;
    // Returning false ends the walk, so the first match in ring order wins.
    return found == 0;
  });
  if (!whole)
    GUEST_LOG_ONCE(kWarning, "corvale: the registered-entry search stopped at its bound (a cycle or a broken ring)");
  return found;
}
GUEST_FUNCTION(0x82168828, FindRegisteredEntry);

// (owner) -> the live object of the selected handle of the owner's slot
// record; 0 without a record or with an index outside its twelve handles.
u32 ResolveSelectedSlotObject(Guest& g, u32 owner) {
  const u32 record = g.At<SlotListOwner>(owner).slot_list;
  if (record == 0) return 0;
  // Read as a signed byte, so a stored 0xFF becomes -1 and the range test turns it away.
  const s32 index = g.Read<s8>(record + offsetof(SlotList, selected));
  if (index < 0 || index >= kSlotListEntries) return 0;
  return members::LiveHandleTarget(g, g.Read<u32>(record + offsetof(SlotList, handles) + 4 * static_cast<u32>(index)));
}
GUEST_FUNCTION(0x821682C0, ResolveSelectedSlotObject);

// The key argument is the address of two words, not the key itself. The entry at +392 is tried
// before the one at +396, and both words must match.
u32 FindListEntryByKey(Guest& g, u32 owner, u32 key) {
  for (const u32 at : {392u, 396u}) {
    const u32 entry = g.Read<u32>(owner + at);
    if (entry != 0 && g.Read<u32>(entry + 48) == g.Read<u32>(key) && g.Read<u32>(entry + 52) == g.Read<u32>(key + 4)) {
      return entry;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x8216A458, FindListEntryByKey);

u32 HasKeyPair(Guest& g, u32 owner, u32 key) {
  for (const u32 at : {8u, 16u}) {
    // Both words have to match within one pair, +8 with +12 or +16 with +20; a match across the
    // pairs does not count.
    if (g.Read<u32>(owner + at) == g.Read<u32>(key) && g.Read<u32>(owner + at + 4) == g.Read<u32>(key + 4)) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x82167D18, HasKeyPair);

u32 HasIdExcept(Guest& g, u32 owner, u32 id, s32 skip) {
  // The id at +608 takes part only when skip is not negative. With skip 2 the ids at +608, +632,
  // +652 and +692 are compared; with -1 only the four from +632 on are.
  if (skip >= 0 && g.Read<u32>(owner + 608) == id) return 1;
  for (s32 j = 0; j < 4; ++j) {
    if (j != skip && g.Read<u32>(owner + 632 + 20 * static_cast<u32>(j)) == id) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x8216B990, HasIdExcept);

u32 FindRegistryRecord(Guest& g, u32 id) {
  // An id that the registry lookup does not know is turned away before the table is read.
  if (g.Call(guest::app::routine::Lookup, id) == 0) return 0;
  const u32 records = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  for (u32 i = 0; i < kRegistryRecordCount; ++i) {
    const u32 record = records + i * kRegistryRecordSize;
    if (g.Read<u32>(record + 40) == id) return record;
  }
  return 0;
}
GUEST_FUNCTION(0x8216D8A8, FindRegistryRecord);

u32 FillRegistryRecord(Guest& g, u32 id, u32 word, u32 text, float value) {
  const s32 index = g.Call(guest::script::routine::FindFreePlayerSlot);
  // Without a free slot the answer is 0 and no record is touched.
  if (index < 0) return 0;
  const u32 record = g.Read<u32>(guest::core::title::kPlayerSlotTable) + static_cast<u32>(index) * kRegistryRecordSize;
  // The same word that FindRegistryRecord compares, so the record can be found by this id
  // afterwards.
  g.Write<u32>(record + 40, id);
  g.Write<u8>(record + 52, 0);
  g.Write<u8>(record + 53, 1);
  g.Write<u32>(record + 36, word);
  // The bound of 20 keeps the text within +12 to +31, below the word at +36.
  g.Call(guest::core::routine::StrCopyBounded, record + 12, text, 20u);
  g.Write<float>(record + 56, value);
  return 1;
}
GUEST_FUNCTION(0x8216DB60, FillRegistryRecord);

u32 ForwardPairedHandles(Guest& g, u32 element, u32 argument) {
  const u32 sub_object = g.Read<u32>(element + 4) + 176;
  // The stored number is signed and moves up by one, so -1 selects 0 and 4 selects 5.
  const s32 index = g.Read<s16>(g.Read<u32>(element + 8) + 22) + 1;
  return g.CallAt<u32>(AddressOf(guest::world::routine::FadeEntrySetSwitchLayer), sub_object, index, 0u, argument);
}
GUEST_FUNCTION(0x8216D778, ForwardPairedHandles);

// (node) -> 0 at the first child that is neither exempt nor linked both ways.
u32 AllChildrenLinked(Guest& g, u32 node) {
  // A node without children answers 1, and so does a walk cut off at its bound when the children
  // it reached all passed.
  u32 result = 1;
  const bool whole = WalkRing(g, g.Read<u32>(node + offsetof(HandleLinkedObject, first_child)), offsetof(HandleLinkedObject, next_sibling), [&](u32 child) {
    const bool exempt = (g.Read<u32>(child + offsetof(HandleLinkedObject, flags)) & kLinkedExempt) != 0;
    if (!exempt && (g.Read<u32>(child + offsetof(HandleLinkedObject, link_a)) == 0 || g.Read<u32>(child + offsetof(HandleLinkedObject, link_b)) == 0)) result = 0;
    return result == 1;
  });
  if (!whole)
    GUEST_LOG_ONCE(kWarning, "corvale: the children-linked test stopped at its bound (a cycle or a broken ring)");
  return result;
}
GUEST_FUNCTION(0x8216B7E0, AllChildrenLinked);

// (node) -> 1 at the first ancestor that is exempt or linked both ways.
u32 AnyAncestorLinked(Guest& g, u32 node) {
  // Starts at the parent, so the node's own flags and links have no say.
  u32 ancestor = g.Read<u32>(node + offsetof(HandleLinkedObject, parent));
  for (u32 steps = 0; ancestor != 0; ++steps, ancestor = g.Read<u32>(ancestor + offsetof(HandleLinkedObject, parent))) {
    // A chain this long is taken for a cycle and answers 0, as if no ancestor were linked.
    if (steps == kMaxWalkSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: the ancestor-linked test stopped at its bound (a cycle or a broken ring)");
      return 0;
    }
    if ((g.Read<u32>(ancestor + offsetof(HandleLinkedObject, flags)) & kLinkedExempt) != 0) return 1;
    if (g.Read<u32>(ancestor + offsetof(HandleLinkedObject, link_a)) != 0 && g.Read<u32>(ancestor + offsetof(HandleLinkedObject, link_b)) != 0) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x8216B840, AnyAncestorLinked);

// (node): 0x0600 on the node (0x3600 with children), and the same on every
// child that lacks 0x0200 or 0x0400.
void MarkLinkedSubtree(Guest& g, u32 node) {
  // The recursion goes through a guest call, so the depth is kept outside the arguments; one
  // counter per thread keeps walks on different threads from adding to each other.
  static thread_local u32 depth = 0;
  const DepthScope scope(depth);
  if (!scope.ok()) {
    GUEST_LOG_ONCE(kWarning, "corvale: a subtree mark stopped at its bound (a cycle or a broken ring)");
    return;
  }
  const u32 first = g.Read<u32>(node + offsetof(HandleTreeNode, first_child));
  // Written before the children are visited, so a link leading back to this node finds both bits
  // set and goes no deeper. Other bits stay: flags of 0x0001 become 0x3601 with children and
  // 0x0601 without.
  g.Write<u32>(node + offsetof(HandleTreeNode, flags), g.Read<u32>(node + offsetof(HandleTreeNode, flags)) | 0x0600 | (first != 0 ? 0x3000 : 0));
  const bool whole = WalkRing(g, first, offsetof(HandleTreeNode, next_sibling), [&](u32 child) {
    // A child that already has both bits is passed over together with everything below it; one
    // with only 0x0200 or only 0x0400 is still marked.
    if ((g.Read<u32>(child + offsetof(HandleTreeNode, flags)) & 0x0600) != 0x0600) g.Call(guest::script::routine::MarkLinkedSubtree, child);
    return true;
  });
  if (!whole)
    GUEST_LOG_ONCE(kWarning, "corvale: a subtree mark's children stopped at its bound (a cycle or a broken ring)");
}
GUEST_FUNCTION(0x8216BF28, MarkLinkedSubtree);

namespace {

using RelinkRing = core::OffsetLinks<offsetof(HandleLinkedObject, ring_next), offsetof(HandleLinkedObject, ring_previous)>;

// Links a member in after `after`.
void LinkAfter(Guest& g, u32 after, u32 object) {
  // Taken before the anchor's next is overwritten. In a ring of one, next is the anchor itself,
  // and the four writes leave the two members pointing at each other.
  const u32 next = g.Read<u32>(after + offsetof(HandleLinkedObject, ring_next));
  g.Write<u32>(object + offsetof(HandleLinkedObject, ring_previous), after);
  g.Write<u32>(object + offsetof(HandleLinkedObject, ring_next), next);
  g.Write<u32>(next + offsetof(HandleLinkedObject, ring_previous), object);
  g.Write<u32>(after + offsetof(HandleLinkedObject, ring_next), object);
}

void MoveInRing(Guest& g, u32 owner, u32 object, u32 anchor) {
  const u32 head_word = owner + offsetof(RelinkQueue, ring_head);
  // Unlinking comes first because it can change the head or empty the ring, and the head word is
  // read again just below.
  core::RingUnlink(g, head_word, object, RelinkRing{});
  // An anchor equal to the object has just left the ring and cannot hold a place in it; a zero
  // next marks an anchor that is in no ring.
  if (g.Read<u32>(head_word) != 0 && anchor != 0 && anchor != object && g.Read<u32>(anchor + offsetof(HandleLinkedObject, ring_next)) != 0) {
    LinkAfter(g, anchor, object);
    return;
  }
  // No anchor (or an empty ring): the object becomes the head, before the old one.
  core::RingInsertTail(g, head_word, object, RelinkRing{});
  // The ring is circular, so the tail lies just before the head and moving the head word is
  // enough. With A, B and a new C, the insert gives A, B, C and this write turns it into C, A, B.
  g.Write<u32>(head_word, object);
}

}  // namespace

// (owner): runs the owner's pending requests, at most the 1,024 that its
// request table holds, and empties the queue.
void ApplyPendingRelinks(Guest& g, u32 owner) {
  const s32 count = g.Read<s32>(owner + offsetof(RelinkQueue, count));
  if (count > kMaxRelinkRequests) {
    GUEST_LOG_ONCE(kWarning, "corvale: a relink queue counts more requests than its table holds; the table's are run");
  }
  // Requests run in table order, so a later move sees the ring as earlier ones left it. A negative
  // count runs none.
  for (s32 i = 0; i < std::min(count, kMaxRelinkRequests); ++i) {
    const u32 request = owner + offsetof(RelinkQueue, requests) + static_cast<u32>(i) * kRelinkRequestSize;
    const u32 object = g.Read<u32>(request + 4);
    switch (g.Read<u32>(request)) {
      case 1:
        // Only a move reads the third word; an anchor of 0 sends the object to the head of the
        // ring.
        MoveInRing(g, owner, object, g.Read<u32>(request + 8));
        break;
      case 2:
        g.Write<u8>(object + offsetof(HandleLinkedObject, ring_byte), 1);
        break;
      case 3:
        g.Write<u8>(object + offsetof(HandleLinkedObject, ring_byte), 0);
        break;
      // An unknown kind changes nothing, but it is dropped with the rest when the count is reset.
      default:
        break;
    }
  }
  g.Write<s32>(owner + offsetof(RelinkQueue, count), 0);
}
GUEST_FUNCTION(0x8216B3F0, ApplyPendingRelinks);

}  // namespace corvale::guest::script
