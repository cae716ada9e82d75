#pragma once

// TrackedElement, the 304-byte base of the title's placed elements: a node of
// a tree with a parent (+4), a ring of children (+28 first child, +32/+36
// ring links), an id in its table owner's element id table, a definition, a
// box and transform parameters, and a committed snapshot at +192.
#include <cstddef>

#include "guest/kit/guest.h"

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

// Flag word bits.
inline constexpr u32 kElementFlagged = 0x10;

// Ring walks and parent walks stop after this many steps: a ring that never
// comes back to its first child or a parent chain with a cycle is cut off.
inline constexpr u32 kMaxElementWalk = 0x10000;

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

}  // namespace corvale::guest::script::elements
