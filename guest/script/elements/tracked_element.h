#pragma once

// TrackedElement, the 304-byte base of the title's placed elements: a node of
// a tree with a parent (+4), a ring of children (+28 first child, +32/+36
// ring links), an id in its table owner's element id table, a definition, a
// box and transform parameters, and a committed snapshot at +192.
#include <cstddef>

#include "guest/kit/guest.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::script::elements {

struct ElementSnapshotLayout {
  u32 flags;            // +0
  u32 opacity;          // +4 (f32)
  u8 gap8[8];           // +8
  u8 matrix[64];        // +16
  u8 box_min[16];       // +80
  u8 box_max[16];       // +96
};
static_assert(sizeof(ElementSnapshotLayout) == 112);

struct TrackedElementLayout {
  u32 vtable;           // +0
  u32 parent;           // +4
  u32 id;               // +8
  u32 definition;       // +12
  u32 table_owner;      // +16
  u32 host;             // +20
  u32 flags;            // +24
  u32 first_child;      // +28
  u32 previous;         // +32
  u32 next;             // +36
  u8 pivot_mode;        // +40
  u8 gap41[7];          // +41
  u8 box_min[16];       // +48
  u8 box_max[16];       // +64
  u8 position[16];      // +80
  u8 rotation[16];      // +96
  u8 scale[16];         // +112
  u8 pivot[16];         // +128
  u8 layout_offset[16]; // +144
  u8 translation[16];   // +160
  u32 opacity;          // +176 (f32)
  u8 gap180[12];        // +180
  ElementSnapshotLayout snapshot;  // +192
};
static_assert(sizeof(TrackedElementLayout) == 304);
static_assert(offsetof(TrackedElementLayout, snapshot) == 192);

// A sized element: the size it takes from its definition or a measuring
// object, the size at the last snapshot, and the links of forwarded events.
struct SizedElementLayout {
  TrackedElementLayout base;
  u32 width;            // +304 (f32)
  u32 height;           // +308 (f32)
  u32 committed_width;  // +312 (f32)
  u32 committed_height; // +316 (f32)
  u32 content;          // +320: its address goes to the measuring object
  u32 value_link;       // +324: with bit 0 clear, an object whose +20 is the forwarded value
  u32 measurer;         // +328: handle
  u32 linked;           // +332: receives forwarded events
};
static_assert(sizeof(SizedElementLayout) == 336);
static_assert(offsetof(SizedElementLayout, measurer) == 328);

// Subclasses that keep current and previous floats, and one whose two
// float channels read through a handle target.
struct DoublePairElementLayout {
  TrackedElementLayout base;
  u32 pair[2];            // +304 (f32)
  u32 previous_pair[2];   // +312
  u32 pair_b[2];          // +320
  u32 previous_pair_b[2]; // +328
};
static_assert(sizeof(DoublePairElementLayout) == 336);
struct SplitFloatElementLayout {
  TrackedElementLayout base;
  u32 value;              // +304 (f32)
  u32 previous_value;     // +308
  u32 pair[2];            // +312
  u32 previous_pair[2];   // +320
};
static_assert(sizeof(SplitFloatElementLayout) == 328);
struct HandleFloatElementLayout {
  TrackedElementLayout base;
  u32 target;             // +304: handle
  u32 gap308;
  u32 channels[2];        // +312 (f32)
};
static_assert(offsetof(HandleFloatElementLayout, channels) == 312);

// Flag word bits.
inline constexpr u32 kElementActive = 0x1;
inline constexpr u32 kElementPointerTesting = 0x4;
inline constexpr u32 kElementFlagged = 0x10;
inline constexpr u32 kElementNoPointerInside = 0x80;
inline constexpr u32 kElementMatrixDirty = 0x100;
inline constexpr u32 kElementOffsetChanged = 0x400;
inline constexpr u32 kElementLaidOut = 0x10000;
inline constexpr u32 kElementWidthFixed = 0x20000;
inline constexpr u32 kElementHeightFixed = 0x40000;
// The flag bits that a packed state carries.
inline constexpr u32 kElementPackedFlags = 0x000E007F;

// Ring walks and parent walks stop after this many steps: a ring that never
// comes back to its first child or a parent chain with a cycle is cut off.
inline constexpr u32 kMaxElementWalk = 0x10000;

// The routines that go down (or up) a tree one nested call per level stop
// this many levels deep: a parent chain with a cycle, or a tree deeper than
// any the title builds, is cut off there (logged once).
inline constexpr u32 kMaxElementDepth = 256;

// Visits the children of the ring at +28 along +36, each once; a ring that
// does not close is cut off after kMaxElementWalk steps (logged once).
template <class Visit>
void ForEachElementChild(Guest& g, u32 element, Visit&& visit) {
  constexpr u32 kFirstChild = 28, kNext = 36;
  const u32 first = g.Read<u32>(element + kFirstChild);
  if (first == 0) return;
  u32 child = first;
  for (u32 steps = 0; steps < kMaxElementWalk; ++steps) {
    const u32 next = g.Read<u32>(child + kNext);
    visit(child);
    if (next == first || next == 0) return;
    child = next;
  }
  GUEST_LOG_ONCE(kWarning, "corvale: the child ring of element {:08X} does not close within {} steps; the walk stops",
                 element, kMaxElementWalk);
}

// One level of a nested walk on this thread; within() is false past the cap.
class ElementDepthGuard {
 public:
  ElementDepthGuard();
  ~ElementDepthGuard();
  ElementDepthGuard(const ElementDepthGuard&) = delete;
  ElementDepthGuard& operator=(const ElementDepthGuard&) = delete;
  bool within() const { return within_; }

 private:
  static u32& CurrentElementDepth();
  bool within_;
};

// A box whose minimum lies above its maximum in x, y and z has no extent.
bool ElementBoxEmpty(Guest& g, u32 element);

// (snapshot) -> snapshot: flags 0, opacity the title's one, the matrix from
// the transform constants, the box copies at the empty-box extremes.
u32 ElementSnapshotConstruct(Guest& g, u32 snapshot);
// (this, parent) -> this; the parent is stored as it is.
u32 TrackedElementConstruct(Guest& g, u32 object, u32 parent);
// (this, text): the definition's name, or the title's unknown text.
void TrackedElementGetDefinitionName(Guest& g, u32 object, u32 text);
// (pair): both floats to the title's zero.
void InitFloatPair(Guest& g, u32 pair);
// The parent cast to a TrackedElement, or 0.
u32 TrackedElementParent(Guest& g, u32 object);
void TrackedElementUnlink(Guest& g, u32 object);
void TrackedElementSetChildIndex(Guest& g, u32 object, s32 index);
s32 TrackedElementGetChildIndex(Guest& g, u32 object);
u32 TrackedElementFindTopFlaggedAncestor(Guest& g, u32 object);
// (this): the children through their deleting destructors (each unlinks
// itself), the element out of its parent's ring and id table, then the root
// vtable. Past the depth cap the children are only detached.
void TrackedElementDestroy(Guest& g, u32 object);
// (this): deletes children while the ring has a first child; stops when a
// deleted child is still first.
void TrackedElementDeleteChildren(Guest& g, u32 object);
// (this, stream handle): the definition's sized block, version 7.
void ElementDefinitionLoadSized(Guest& g, u32 object, u32 stream);

// Transforms. (out, element, with extra translation) -> out; (out, element)
// -> out; (this).
u32 TrackedElementComputeLocalMatrix(Guest& g, u32 out, u32 element, u8 with_extra);
u32 TrackedElementComputeWorldMatrix(Guest& g, u32 out, u32 element);
void TrackedElementCommitSnapshot(Guest& g, u32 object);
// (out, position, angles, scale) -> out: the rotation of the three angles,
// row i scaled by scale lane i, and the position as row 3.
u32 BuildTransformMatrix(Guest& g, u32 out, u32 position, u32 angles, u32 scale);
// (matrix, tolerance): 1 when one of rows 0 to 2 is not of unit length.
u32 MatrixHasScaledRows(Guest& g, u32 matrix, float tolerance);

// Layout: (element, axis); (element).
void TrackedElementLayoutAxis(Guest& g, u32 element, u32 axis);
void TrackedElementUpdatePivotFromAnchor(Guest& g, u32 element);

// (element, world matrix): the main pointer and the pads against the box.
void TrackedElementTestPointers(Guest& g, u32 element, u32 world);

// Events: (element, argument) -> 1 handled / 0; float sources; packing.
u32 TrackedElementRaiseEventA(Guest& g, u32 element, u32 argument);
u32 TrackedElementRaiseEventB(Guest& g, u32 element, u32 argument);
float TrackedElementReadFloatSource(Guest& g, u32 element, u32 kind, u32 index, u32 values, u32 object);
void TrackedElementPackState(Guest& g, u32 element, u32 stream);
// Sized elements and their definitions. The size selectors name their
// float-source kind through FloatLevelIndex (1 to 4, else 0).
void UpdateElementSize(Guest& g, u32 element);
void CommitSizedSnapshot(Guest& g, u32 element);
void SizeDefinitionLoadSized(Guest& g, u32 definition, u32 stream);
void PaddedDefinitionLoadSized(Guest& g, u32 definition, u32 stream);
void FitElementBoxToContent(Guest& g, u32 element);
u32 ForwardEventA(Guest& g, u32 element, u32 argument);
u32 ForwardEventB(Guest& g, u32 element, u32 argument);
// (element): the box grows to hold half the panel's width (+312) and height
// (+316) on each side of the origin.
void ClipPanelElementExtendBox(Guest& g, u32 element);

// Subclass overrides: snapshots (element); channels (element); sync
// (element, bit stream); definition loads (definition, stream handle); the
// subtree's pointer test (element, parent matrix, opacity factor); the
// children's layout (element).
void DoublePairElementCommitSnapshot(Guest& g, u32 element);
void SplitFloatElementCommitSnapshot(Guest& g, u32 element);
void HandleFloatElementUpdateChannels(Guest& g, u32 element);
void HandleFloatElementWriteSync(Guest& g, u32 element, u32 stream);
void HandleFloatElementReadSync(Guest& g, u32 element, u32 stream);
void HandleDefinitionLoadSized(Guest& g, u32 definition, u32 stream);
void HandleListDefinitionLoadSized(Guest& g, u32 definition, u32 stream);
void WrappedDefinitionLoadSized(Guest& g, u32 definition, u32 stream);
void TrackedElementTestPointersTree(Guest& g, u32 element, u32 parent_matrix, float factor);
void TrackedElementLayoutChildren(Guest& g, u32 element);
// (element, argument): the node's run (slot 20 of +112); in run mode 1
// with an event record of its own, after the slot's linked word is
// refreshed, and followed by the slot's pending switch.
void SwitchingElementRun(Guest& g, u32 element, u32 argument);

// Text, caret and input state. Text element: (element, text or 0, index) ->
// 1 replaced / 0; (element, position). Host element: (host) -> 1/0 or a
// direction 0..3 / -1. State element: (element, on).
u32 ReplaceElementText(Guest& g, u32 element, u32 text, s32 index);
void SetCaretPosition(Guest& g, u32 element, s32 position);
u32 HasFlaggedActiveChild(Guest& g, u32 host);
u32 IsFrontElementReady(Guest& g, u32 host);
// The hosts the front-element test turns down first: one without a manager
// (+468) or not its manager's front host (+208). The test's body starts
// with this; a caller may make it in place of the call while that body is
// bound.
inline constexpr u32 kHostElementManager = 468, kManagerFrontHost = 208;
inline bool IsNotFrontElement(const Guest& g, u32 host) {
  const u32 manager = g.Read<u32>(host + kHostElementManager);
  return manager == 0 || g.Read<u32>(manager + kManagerFrontHost) != host;
}
u32 HasActivePadForElement(Guest& g, u32 host);
s32 ReadFourWayInput(Guest& g, u32 host);
void SetStateBitAndNotify(Guest& g, u32 element, u8 on);
// (manager) -> 1 when it is the global manager or the global one is idle.
u32 ElementManagerIsUnblocked(Guest& g, u32 manager);
// (host) -> 1 when no child of its ring takes part.
u32 HasNoActiveChildren(Guest& g, u32 host);

// The 28-byte event record of an element's notices: {element, five zero
// words, byte 1 at +24}.
inline constexpr u32 kElementEventRecordBytes = 28;
void WriteElementEventRecord(Guest& g, u32 record, u32 element);
// A FloatParamRecord with `first` as its first float, F0 as the other three
// and default vectors from 32 bytes at `zeros`, which are zeroed first.
void InitElementFloatParams(Guest& g, u32 params, u32 zeros, float first);

}  // namespace corvale::guest::script::elements
