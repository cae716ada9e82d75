// The compound shape's children: their count and accessor, the copy that
// clones them, the destructor body, and pair collision through one child
// (its contacts stamped with the child's index) or through the other shape's
// own entry with the pair exchanged.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/world/collision_shapes.h"
#include "guest/core/title_data.h"

namespace corvale::guest::world::collision {

namespace {

constexpr u32 kChildPairSlot = 24, kSwappedPairSlot = 25;
constexpr u32 kBaseVectorA = 224, kBaseVectorB = 240;

bool IsSet(u32 byte_result) { return (byte_result & 0xFF) != 0; }

s32 ChildCount(Guest& g, u32 compound) {
  const u32 children = g.Read<u32>(compound + offsetof(CompoundShape, parts));
  return children == 0 ? 0 : s32(core::CountedArrayCount(g, children));
}

}  // namespace

s32 CompoundShapeGetChildCount(Guest& g, u32 compound) { return ChildCount(g, compound); }
GUEST_FUNCTION(0x820C6210, CompoundShapeGetChildCount);

// The index comes from the caller (and, through the forwarded queries, from a
// query record): one outside the child array gives 0 rather than a word past it.
u32 CompoundShapeGetChild(Guest& g, u32 compound, s32 index) {
  if (index < 0 || index >= ChildCount(g, compound)) return 0;
  return g.Read<u32>(g.Read<u32>(compound + offsetof(CompoundShape, parts)) + 4 * u32(index));
}
GUEST_FUNCTION(0x820C6290, CompoundShapeGetChild);

// The shape base's vectors, clones of the source's children in place of this
// compound's own, and the compound's two vectors.
void CompoundShapeCopyFrom(Guest& g, u32 compound, u32 source) {
  g.Call(guest::objects::routine::Class551CopyFrom, compound, source);
  g.Call(guest::core::routine::CloneOwnedPtrArray, compound + offsetof(CompoundShape, parts),
         source + offsetof(CompoundShape, parts));
  std::memmove(g.Host(compound + kBaseVectorA), g.Host(source + kBaseVectorA), 32);
}
GUEST_FUNCTION(0x820C6230, CompoundShapeCopyFrom);

// Child `index` against B in the child's world frame (its local frame placed
// by A's); its contacts carry the index's low byte in tag byte 0. A child the
// compound does not hold gives no call and no contact.
u32 CompoundShapeCollideChild(Guest& g, u32 compound, u32 b, s32 index, u32 part_b, u32 matrix_a, u32 matrix_b,
                              u32 list) {
  const u32 child = CompoundShapeGetChild(g, compound, index);
  if (child == 0) return 0;
  constexpr u32 kMatrix = 0, kLocal = 64, kSize = kLocal + sizeof(ContactList);
  GuestFrame frame(g, kSize);
  const u32 at = frame.Locals();
  math::Call(g, AddressOf(guest::math::routine::Mat44MultiplyAffine), at + kMatrix,
             child + u32{offsetof(CollisionShape, frame)}, matrix_a);
  EmptyList(g, at + kLocal);
  if (!IsSet(g.CallVirtual<u32>(child, kChildPairSlot, b, 0u, part_b, at + kMatrix, matrix_b, at + kLocal))) return 0;
  TagAndAppend(g, at + kLocal, list, u32(index), -1, false);
  return 1;
}
GUEST_FUNCTION(0x820C4008, CompoundShapeCollideChild);
GUEST_FUNCTION(0x820C6FC8, CompoundShapeCollideChild);  // an entry that only branches to it

// B's own entry with both pairs of arguments exchanged; then every contact the
// list holds (at most its 32, earlier ones too) is turned back to A's view.
u32 CompoundShapeCollideSwapped(Guest& g, u32 a, u32 b, u32 part_a, u32 part_b, u32 matrix_a, u32 matrix_b,
                                u32 list) {
  return SwappedPairTestAt(g, kSwappedPairSlot, a, b, part_a, part_b, matrix_a, matrix_b, list);
}
GUEST_FUNCTION(0x820C6F28, CompoundShapeCollideSwapped);

// The compound's interval on an axis: a temporary box on the stack takes the
// compound's offset block for the matrix, then projects (axis, block, out
// minimum, out maximum). The temporary is left as it is, not destroyed.
void CompoundShapeStepViaTemporary(Guest& g, u32 compound, u32 axis, u32 matrix, u32 minimum, u32 maximum) {
  constexpr u32 kBox = 0, kBlock = sizeof(BoxShape), kSize = kBlock + 64;
  GuestFrame frame(g, kSize);
  const u32 at = frame.Locals();
  g.Call(guest::objects::routine::Class551Construct, at + kBox, 0u);
  g.Write<u32>(at + kBox, guest::core::title::kBoxVtable);
  g.Call(guest::objects::routine::ApplyShapeOffset, compound, matrix, at + kBox, at + kBlock);
  g.Call(guest::objects::routine::BoxProjectOntoAxis, at + kBox, axis, at + kBlock, minimum, maximum);
}
GUEST_FUNCTION(0x820C62A0, CompoundShapeStepViaTemporary);

}  // namespace corvale::guest::world::collision
