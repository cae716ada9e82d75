// TrackedElement's construction, its place in the parent's child ring and
// the walk up the parent chain. A parent word that does not name a
// TrackedElement counts as no parent.
#include "guest/script/elements/tracked_element.h"

#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"
#include "guest/script/elements/routines.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

// The child ring is circular: the parent holds only the first child, and that child's previous
// link is the last one. An element alone in its ring links to itself both ways.
constexpr u32 kParent = 4, kFlags = 24, kFirstChild = 28, kPrevious = 32, kNext = 36;
// The definition's ring of sub-objects: first entry +60, next link +68.
constexpr u32 kDefinitionRing = 60, kDefinitionRingNext = 68;

// Writes offsets 0, 4 and 8 only; the fourth lane of a 16-byte vector keeps what it held.
void FillThree(Guest& g, u32 at, u32 word) {
  for (u32 i = 0; i < 12; i += 4) g.Write<u32>(at + i, word);
}

void ZeroVector(Guest& g, u32 at) {
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(at + i, 0);
}

bool Flagged(Guest& g, u32 element) { return (g.Read<u32>(element + kFlags) & kElementFlagged) != 0; }

// Takes the element out of its parent's ring; +4 and the id stay. An element
// with only one link word set is not in the ring.
void TakeOutOfRing(Guest& g, u32 object, u32 parent) {
  guest::core::RingUnlink(g, parent + kFirstChild, object, guest::core::OffsetLinks<kNext, kPrevious>{});
}

// The element must already be out of any ring, since its old links are overwritten. The parent's
// first-child word is not touched, so a caller inserting a new first child has to move it too. A
// ring of one works as well: `before` is then `at` itself, and both its links end up on the new
// element.
void InsertBefore(Guest& g, u32 object, u32 at) {
  const u32 before = g.Read<u32>(at + kPrevious);
  g.Write<u32>(object + kNext, at);
  g.Write<u32>(object + kPrevious, before);
  g.Write<u32>(before + kNext, object);
  g.Write<u32>(at + kPrevious, object);
}

void LogCutDepth() {
  GUEST_LOG_ONCE(kWarning, "corvale: an element tree is more than {} levels deep; the levels below are left out",
                 kMaxElementDepth);
}

void LogCutWalk() {
  GUEST_LOG_ONCE(kWarning, "corvale: an element ring or parent chain does not end within {} steps; the walk is cut off",
                 kMaxElementWalk);
}

}  // namespace

// Sets up an empty box at +80/+96. Inside an element the snapshot starts at +192, so that box lies
// at +272/+288 of the element, apart from the element's own box at +48/+64.
u32 ElementSnapshotConstruct(Guest& g, u32 snapshot) {
  g.Write<u32>(snapshot + 0, 0);
  g.Write<u32>(snapshot + 4, g.Read<u32>(title::kFloatOne));
  g.Call(guest::render::routine::GetVmxConstants, snapshot + 16);
  FillThree(g, snapshot + 80, g.Read<u32>(title::kBoxEmptyMin));
  FillThree(g, snapshot + 96, g.Read<u32>(title::kBoxHigh));
  return snapshot;
}

// Only records the parent word; the element is not put into the parent's ring, and both links
// start at 0. Until something links it, TrackedElementGetChildIndex gives -1 for it. Words not
// written here, such as +20, keep what the memory held.
u32 TrackedElementConstruct(Guest& g, u32 object, u32 parent) {
  g.Write<u32>(object + 0, title::kTrackedElementVtable);
  g.Write<u32>(object + kParent, parent);
  for (const u32 at : {8u, 12u, 16u, 24u, 28u, 32u, 36u}) g.Write<u32>(object + at, 0);
  g.Write<u8>(object + 40, 5);
  for (const u32 at : {80u, 96u, 128u, 144u, 160u}) ZeroVector(g, object + at);
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(object + 112 + i, g.Read<u32>(title::kElementScale + i));
  g.Write<u32>(object + 176, g.Read<u32>(title::kFloatOne));
  ElementSnapshotConstruct(g, object + 192);
  FillThree(g, object + 48, g.Read<u32>(title::kBoxEmptyMin));
  FillThree(g, object + 64, g.Read<u32>(title::kBoxHigh));
  return object;
}

// No length is passed, so `text` must have room for the whole name and its terminator.
void TrackedElementGetDefinitionName(Guest& g, u32 object, u32 text) {
  const u32 definition = g.Read<u32>(object + 12);
  g.Call(guest::core::routine::StrCpy, text, definition != 0 ? definition + 8 : title::kLanguageUnknownText);
}

void InitFloatPair(Guest& g, u32 pair) {
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(pair, zero);
  g.Write<u32>(pair + 4, zero);
}

u32 TrackedElementParent(Guest& g, u32 object) {
  return guest::classes::DynamicCast<AddressOf(guest::script::routine::BaseClassAGetType)>(g, g.Read<u32>(object + kParent));
}

// The parent word is cleared only after the ring step, which needs the parent. A second call finds
// no parent and returns at once, before the id table is touched.
void TrackedElementUnlink(Guest& g, u32 object) {
  const u32 parent = TrackedElementParent(g, object);
  if (parent == 0) return;
  TakeOutOfRing(g, object, parent);
  g.Write<u32>(object + kParent, 0);
  g.Call(guest::script::routine::IdTableRemove, g.Read<u32>(object + 16), object);
}

// The index counts positions with the element already taken out. Moving A to 1 in A B C leaves B
// C, steps to C and inserts before it, giving B A C. A parent whose ring is empty is left as it
// is.
void TrackedElementSetChildIndex(Guest& g, u32 object, s32 index) {
  const u32 parent = TrackedElementParent(g, object);
  if (parent == 0 || g.Read<u32>(parent + kFirstChild) == 0) return;
  TakeOutOfRing(g, object, parent);
  // Read again because taking the element out may have changed the first child. Zero now means it
  // was the only one, so it becomes a ring of one again.
  const u32 first = g.Read<u32>(parent + kFirstChild);
  if (first == 0) {
    g.Write<u32>(parent + kFirstChild, object);
    g.Write<u32>(object + kPrevious, object);
    g.Write<u32>(object + kNext, object);
    return;
  }
  if (index <= 0) {
    InsertBefore(g, object, first);
    // Without this write the element would count as the last child, because the place before the
    // first child is also the end of the ring.
    g.Write<u32>(parent + kFirstChild, object);
    return;
  }
  // Step to position `index`; coming back to the first child (or a ring that
  // does not close) appends.
  u32 at = first;
  // With A B C left in the ring, index 2 steps to B, then C, and inserts before C. Index 3 comes
  // back to A and so appends after C.
  for (s32 position = 0; position < index; ++position) {
    at = g.Read<u32>(at + kNext);
    if (at == first || at == 0) break;
    if (static_cast<u32>(position) >= kMaxElementWalk) {
      LogCutWalk();
      at = first;
      break;
    }
  }
  if (at == 0) at = first;
  InsertBefore(g, object, at);  // before the first child is the end of the ring
}

// Gives -1 when there is no parent, the ring is empty, the element is not in it, or the walk is
// cut.
s32 TrackedElementGetChildIndex(Guest& g, u32 object) {
  const u32 parent = TrackedElementParent(g, object);
  if (parent == 0) return -1;
  const u32 first = g.Read<u32>(parent + kFirstChild);
  if (first == 0) return -1;
  u32 at = first;
  for (s32 count = 0; static_cast<u32>(count) <= kMaxElementWalk; ++count) {
    if (at == object) return count;
    at = g.Read<u32>(at + kNext);
    if (at == first || at == 0) return -1;
  }
  LogCutWalk();
  return -1;
}

// Finds the top of the nearest unbroken run of flagged ancestors, not the topmost flagged one.
// With parents P1 and P2 flagged, P3 not and P4 flagged, the result is P2. The element itself is
// considered only after the walk finds no such ancestor.
u32 TrackedElementFindTopFlaggedAncestor(Guest& g, u32 object) {
  u32 a = TrackedElementParent(g, object);
  for (u32 steps = 0; a != 0; ++steps) {
    if (steps >= kMaxElementWalk) {
      LogCutWalk();
      break;
    }
    const u32 p = TrackedElementParent(g, a);
    if (Flagged(g, a) && (p == 0 || !Flagged(g, p))) return a;
    a = p;
  }
  return Flagged(g, object) ? object : 0;
}

// `within_` records whether this guard was counted, so that the destructor takes back exactly what
// was added. A guard refused at the limit leaves the depth unchanged.
ElementDepthGuard::ElementDepthGuard() : within_(CurrentElementDepth() < kMaxElementDepth) {
  if (within_) {
    ++CurrentElementDepth();
  } else {
    LogCutDepth();
  }
}

ElementDepthGuard::~ElementDepthGuard() {
  if (within_) --CurrentElementDepth();
}

u32& ElementDepthGuard::CurrentElementDepth() {
  // One count per thread, shared by nested guards whichever element they are for.
  thread_local u32 depth = 0;
  return depth;
}

// Reads the first child afresh each round instead of following next links, because a deleted
// child's memory may be gone. Progress depends on the child's destructor unlinking itself, which
// moves the parent's first-child word on.
void TrackedElementDeleteChildren(Guest& g, u32 object) {
  for (u32 steps = 0;; ++steps) {
    const u32 child = g.Read<u32>(object + kFirstChild);
    if (child == 0) return;
    if (steps >= kMaxElementWalk) {
      LogCutWalk();
      return;
    }
    g.CallVirtual(child, 9, 1u);
    if (g.Read<u32>(object + kFirstChild) == child) {
      // The child's destructor left it in the ring: deleting it again would
      // free it twice.
      GUEST_LOG_ONCE(kWarning, "corvale: a deleted element {:08X} stayed in its parent's child ring; the rest are kept",
                     child);
      return;
    }
  }
}

// Children go first, while this element still has its class vtable: each child's unlink casts its
// parent word, which names this element. The root vtable is therefore written last.
void TrackedElementDestroy(Guest& g, u32 object) {
  g.Write<u32>(object, title::kTrackedElementVtable);
  {
    // Each child's deleting destructor comes back here one level deeper.
    const ElementDepthGuard depth;
    if (depth.within()) {
      TrackedElementDeleteChildren(g, object);
    } else {
      // Too deep to delete: the children are left whole, detached from this
      // element so that none keeps naming it.
      for (u32 steps = 0; g.Read<u32>(object + kFirstChild) != 0 && steps < kMaxElementWalk; ++steps) {
        const u32 child = g.Read<u32>(object + kFirstChild);
        TakeOutOfRing(g, child, object);
        g.Write<u32>(child + kParent, 0);
        // If the unlink left the head on this child, clearing it keeps the loop from meeting the
        // same child again.
        if (g.Read<u32>(object + kFirstChild) == child) g.Write<u32>(object + kFirstChild, 0);
      }
    }
  }
  g.Call(routine::TrackedElementUnlink, object);
  g.Write<u32>(object, title::kRootVtable);
}

// A zero link ends the count just as a return to the first entry does, and an entry linked to
// itself counts as 1.
u32 ElementDefinitionCountRing(Guest& g, u32 first) {
  if (first == 0) return 0;
  u32 n = 1;
  for (u32 at = g.Read<u32>(first + kDefinitionRingNext); at != first && at != 0; at = g.Read<u32>(at + kDefinitionRingNext)) {
    if (n >= kMaxElementWalk) {
      LogCutWalk();
      break;
    }
    ++n;
  }
  return n;
}

// Trace is handed values, not addresses, so those lines leave the fields as they are. Loading is
// done by the calls given the object, its array at +72 or a ring entry.
void ElementDefinitionLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 7);
  g.Call(guest::script::routine::LoadEmptySizedChunk, object, stream);
  block.Trace(g.Read<u32>(object + 52));
  block.Trace(g.Read<u32>(object + 56));
  g.Call(guest::core::routine::LoadPolymorphicArray, object + 72, block.reader());
  for (const u32 at : {80u, 84u, 88u, 92u, 96u, 100u}) block.Trace(g.Read<u32>(object + at));
  block.Trace(g.Read<u16>(object + 104));
  block.Trace(g.Read<u16>(object + 106));
  block.Trace(g.Read<u8>(object + 108));
  // A vector setting is traced lane by lane (x, y, z).
  for (const u32 at : {112u, 128u, 144u, 160u}) {
    for (u32 lane = 0; lane < 12; lane += 4) block.Trace(g.Read<u32>(object + at + lane));
  }
  block.Trace(g.Read<u32>(object + 176));
  const u32 first = g.Read<u32>(object + kDefinitionRing);
  // The count comes from the ring already in memory, not from the stream, so the entries must be
  // linked before this runs.
  const u32 n = ElementDefinitionCountRing(g, first);
  block.Trace(n);
  u32 at = first;
  // Bounded by n rather than by the links: in a chain ending in 0, `at` becomes 0 only after the
  // last entry has been loaded.
  for (u32 i = 0; i < n; ++i, at = g.Read<u32>(at + kDefinitionRingNext)) {
    g.Call(guest::core::routine::LoadPolymorphicObject, block.reader(), at);
  }
}

GUEST_FUNCTION(0x82180E68, ElementDefinitionLoadSized);
GUEST_FUNCTION(0x821AAC48, TrackedElementDestroy);
GUEST_FUNCTION(0x82180FD0, TrackedElementConstruct);
GUEST_FUNCTION(0x821810D8, TrackedElementGetDefinitionName);
GUEST_FUNCTION(0x82181100, InitFloatPair);
GUEST_FUNCTION(0x82181388, TrackedElementUnlink);
GUEST_FUNCTION(0x82181430, TrackedElementSetChildIndex);
GUEST_FUNCTION(0x82181590, TrackedElementGetChildIndex);
GUEST_FUNCTION(0x82181608, TrackedElementFindTopFlaggedAncestor);

}  // namespace corvale::guest::script::elements
