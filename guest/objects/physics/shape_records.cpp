// The collision shape records: construction, copies, feature counts, the
// point projection, the plane volumes' planes, the body's refresh of its
// shape and the two operations on contact pair sides.
#include <cstddef>
#include <cstring>

#include "guest/objects/objects_internal.h"
#include "guest/objects/physics/physics_internal.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {

namespace {

// Bytes move as they are stored, with no conversion of their order, and memmove lets the two
// ranges overlap.
void Copy(Guest& g, u32 destination, u32 source, u32 size) {
  std::memmove(g.Host(destination), g.Host(source), size);
}

// What every shape record's constructor does first.
void ConstructCommon(Guest& g, u32 shape, u32 owner, u32 vtable, u32 kind) {
  // The two matrices at 64 and 128 are not set here. They have to be filled before
  // CollisionBodyUpdateShape multiplies by them.
  g.Write<u32>(shape, vtable);
  g.Write<u32>(shape + 4, owner);
  g.Write<u8>(shape + 8, 0);
  g.Write<u16>(shape + 44, 0);
  g.Write<u16>(shape + 46, 0);
  g.Write<s32>(shape + 48, -1);
  g.Write<s32>(shape + 52, -1);
  g.Write<u32>(shape + 192, 0);
  g.Write<u32>(shape + 196, kind);
}

// The planes of a box with the six distances, built by the math library.
void BoxPlanes(Guest& g, u32 planes, float d0, float d1, float d2, float d3, float d4, float d5) {
  math::Call(g, guest::math::routine::OrthoFrustumPlanes, planes, d0, d1, d2, d3, d4, d5);
}
// Only the first distance differs between callers, and the last pair has its signs the other way
// round from the middle pair. With first = -2 and s = 2 the routine gets -2, 2, -2, 2, 2, -2.
void CubePlanes(Guest& g, u32 planes, float first, float s) { BoxPlanes(g, planes, first, s, -s, s, s, -s); }

}  // namespace

// Builds the record of kind 0. The common part comes first, then the fields from 208 on that
// belong to this kind.
void CollisionShapeAConstruct(Guest& g, u32 shape, u32 owner) {
  ConstructCommon(g, shape, owner, guest::objects::title::kVtable_820025E0, 0);
  // Fills the first three words of the 16-byte groups at 208, 224, 272 and 288. Their fourth
  // words, at 220, 236, 284 and 300, are not written.
  for (u32 i = 0; i < 3; ++i) {
    PutConstant(g, shape + 208 + 4 * i, guest::objects::title::kShapeC1);
    PutConstant(g, shape + 224 + 4 * i, guest::objects::title::kShapeC2);
    PutConstant(g, shape + 272 + 4 * i, guest::objects::title::kShapeC1);
    PutConstant(g, shape + 288 + 4 * i, guest::objects::title::kShapeC2);
  }
  // Clears 240 up to 272, the gap between the two pairs of groups, with zero bytes and not with a
  // title constant.
  std::memset(g.Host(shape + 240), 0, 32);
  for (u32 i = 0; i < 16; ++i) PutConstant(g, shape + 304 + 4 * i, title::kNeutral);
  PutConstant(g, shape + 368, title::kUnit);
}
GUEST_FUNCTION(0x820A9288, CollisionShapeAConstruct);

void CollisionShapeBConstruct(Guest& g, u32 shape, u32 owner) {
  ConstructCommon(g, shape, owner, guest::objects::title::kVtable_82002628, 1);
  // Each pair is a field offset and the guest address of its constant, not the value itself;
  // PutConstant reads through the address. The four words at 208 and the four at 224 follow the
  // same pattern.
  static constexpr std::pair<u32, u32> kDefaults[] = {
      {208, guest::objects::title::kShapeC1}, {212, guest::objects::title::kShapeC2}, {216, title::kNeutral}, {220, title::kNeutral},
      {224, guest::objects::title::kShapeC1}, {228, guest::objects::title::kShapeC2}, {232, title::kNeutral}, {236, title::kNeutral},
      {240, title::kNeutral}, {244, title::kNeutral}, {248, title::kUnit},
  };
  for (const auto& [offset, constant] : kDefaults) PutConstant(g, shape + offset, constant);
}
GUEST_FUNCTION(0x820A9480, CollisionShapeBConstruct);

// The destination keeps its vtable and owner, at 0 and 4, but takes the source's kind word at 196.
// Both records must therefore be of the same kind already, or the vtable and the kind would
// disagree.
void CollisionShapeCopyBase(Guest& g, u32 destination, u32 source) {
  static constexpr ByteSpan kSpans[] = {
      {8, 56},    // name block, two index words
      {64, 200},  // both matrices, flags and kind
  };
  CopySpans(g, destination, source, kSpans);
}
GUEST_FUNCTION(0x820A9358, CollisionShapeCopyBase);

void CollisionShapeBCopy(Guest& g, u32 destination, u32 source) {
  g.Call(guest::objects::routine::CollisionShapeCopyBase, destination, source);
  // The 48 bytes run from 208 to 256: the eleven words the constructor sets, 208 to 248, and the
  // word at 252.
  Copy(g, destination + 208, source + 208, 48);
}
GUEST_FUNCTION(0x820A9508, CollisionShapeBCopy);

// A value that is not equal to the neutral constant (a NaN included) adds features.
u32 FeatureCountA(Guest& g, u32 shape) {
  EnterScalarFloatMode(g.ctx);
  const u32 flags = g.Read<u32>(shape + 192);
  // Starts at 3 and grows in threes, so the result is 3, 6, 9 or 12. One flag set and a neutral
  // extra value give 6.
  u32 count = 3;
  if (F(g, shape + CollisionShapeA::kExtra) != F(g, title::kNeutral)) count += 3;
  if (flags & CollisionShape::kFeatureFlagA) count += 3;
  if (flags & CollisionShape::kFeatureFlagB) count += 3;
  return count;
}
GUEST_FUNCTION(0x820A9420, FeatureCountA);

u32 FeatureCountB(Guest& g, u32 shape) {
  EnterScalarFloatMode(g.ctx);
  const u32 flags = g.Read<u32>(shape + 192);
  u32 count = 5;
  // This is an ordered test, unlike the one in FeatureCountA: a value below the neutral constant,
  // or a NaN, adds nothing. The result runs from 5 to 8; an extra value above neutral and one flag
  // give 7.
  if (F(g, shape + CollisionShapeB::kExtra) > F(g, title::kNeutral)) count += 1;
  if (flags & CollisionShape::kFeatureFlagB) count += 1;
  if (flags & CollisionShape::kFeatureFlagA) count += 1;
  return count;
}
GUEST_FUNCTION(0x820A95A8, FeatureCountB);

u32 FeatureCountNine(Guest&, u32) { return 9; }
GUEST_FUNCTION(0x820A9478, FeatureCountNine);

u32 FeatureCountSeven(Guest&, u32) { return 7; }
GUEST_FUNCTION(0x820A95E0, FeatureCountSeven);

// A point shape: both ends of its interval are the projection of the position.
float CollisionShapeProjectPoint(Guest& g, u32, u32 axis, u32 matrix, u32 out_first, u32 out_second) {
  // The position is the fourth row of the matrix, at +48. The shape argument is not read, so no
  // radius widens the interval.
  const float d = math::Dot3(g, math::Load(g, axis), math::Load(g, matrix + 48));
  g.Write<float>(out_second, d);
  g.Write<float>(out_first, d);
  return d;
}
GUEST_FUNCTION(0x820A91B8, CollisionShapeProjectPoint);

void CubePlanesScaled(Guest& g, u32 volume, u32 planes) {
  EnterScalarFloatMode(g.ctx);
  // The half extent is the product of the two sizes: 3 and 0.5 give s = 1.5, and the distances
  // become -1.5, 1.5, -1.5, 1.5, 1.5, -1.5.
  const float s = static_cast<float>(MultiplySingle(float{g.At<PlaneVolume>(volume).size_a}, float{g.At<PlaneVolume>(volume).size_b}));
  CubePlanes(g, planes, -s, s);
}
GUEST_FUNCTION(0x820A9870, CubePlanesScaled);

void CubePlanesPlain(Guest& g, u32 volume, u32 planes) {
  EnterScalarFloatMode(g.ctx);
  const float s = float{g.At<PlaneVolume>(volume).size_a};
  CubePlanes(g, planes, -s, s);
}
GUEST_FUNCTION(0x820AAAE8, CubePlanesPlain);

// The first distance is the title's neutral value, not -s.
void CubePlanesFromZero(Guest& g, u32 volume, u32 planes) {
  EnterScalarFloatMode(g.ctx);
  const float s = static_cast<float>(MultiplySingle(float{g.At<PlaneVolume>(volume).size_a}, float{g.At<PlaneVolume>(volume).size_b}));
  CubePlanes(g, planes, F(g, title::kNeutral), s);
}
GUEST_FUNCTION(0x820AB380, CubePlanesFromZero);

// Kind 0 hands out the stored set A; every other value builds a cube from half_size on the spot
// and leaves the stored sets unread. The matrix is copied in both cases.
void GetPlanesAndMatrix(Guest& g, u32 volume, u32, u32 kind, u32 planes, u32 matrix) {
  if (kind == 0) {
    Copy(g, planes, volume + static_cast<u32>(offsetof(PlaneVolume, planes_a)), PlaneVolume::kPlaneSetSize);
  } else {
    EnterScalarFloatMode(g.ctx);
    const float s = float{g.At<PlaneVolume>(volume).half_size};
    CubePlanes(g, planes, -s, s);
  }
  Copy(g, matrix, volume + static_cast<u32>(offsetof(PlaneVolume, matrix)), 64);
}
GUEST_FUNCTION(0x820AB130, GetPlanesAndMatrix);

void CopyPlaneSetA(Guest& g, u32 volume, u32 planes) {
  Copy(g, planes, volume + static_cast<u32>(offsetof(PlaneVolume, planes_a)), PlaneVolume::kPlaneSetSize);
}
GUEST_FUNCTION(0x820AB0C0, CopyPlaneSetA);

void CopyPlaneSetB(Guest& g, u32 volume, u32 planes) {
  Copy(g, planes, volume + static_cast<u32>(offsetof(PlaneVolume, planes_b)), PlaneVolume::kPlaneSetSize);
}
GUEST_FUNCTION(0x820AB100, CopyPlaneSetB);

// Slot 40 gets (c, a) with the third argument register still holding c.
void QueryAndGetMatrix(Guest& g, u32 volume, u32 a, u32, u32 c, u32 out) {
  g.CallVirtual<void>(volume, PlaneVolume::kQuerySlot, c, a, c);
  // Copied after the virtual call, so a change that the slot makes to the matrix is seen by the
  // caller.
  Copy(g, out, volume + static_cast<u32>(offsetof(PlaneVolume, matrix)), 64);
}
GUEST_FUNCTION(0x820A98A0, QueryAndGetMatrix);

// Brings the body's world matrices up to date, then passes them to the shape's update slot. The
// shape pointer is used without a null test, so a body needs its shape before this call.
void CollisionBodyUpdateShape(Guest& g, u32 body, u32 first, u32 second) {
  const auto field = [&](size_t offset) { return body + static_cast<u32>(offset); };
  const u32 first_world = field(offsetof(CollisionBody, first_world));
  const u32 second_world = field(offsetof(CollisionBody, second_world));
  const u32 shape = g.At<CollisionBody>(body).shape;
  g.Call(guest::math::routine::Mat44MultiplyAffine, first_world, shape + 64, first);
  // A zero second matrix skips the product. second_world then keeps its earlier contents, yet its
  // address still goes to the slot, along with the zero.
  if (second != 0) g.Call(guest::math::routine::Mat44MultiplyAffine, second_world, shape + 128, second);
  // Both bytes must be nonzero for the flag to be 1: changed = 1 with enabled = 0 passes 0.
  const u32 flag = g.At<CollisionBody>(body).changed != 0 && g.At<CollisionBody>(body).enabled != 0;
  g.CallVirtual<void>(shape, CollisionShape::kUpdateSlot, field(offsetof(CollisionBody, shape_block)), first, second,
                      first_world, second_world, flag);
  // Cleared only after the flag has been taken and the slot has returned, and whether or not the
  // body is enabled. A mark set during the slot's call is cleared too.
  g.At<CollisionBody>(body).changed = 0;
}
GUEST_FUNCTION(0x820A91E0, CollisionBodyUpdateShape);

// A side is 0 or 1; the title indexes with the value as given.
void ContactPairCopySide(Guest& g, u32 destination, u32 to, u32 from, u32 source) {
  // The words lie as rows of two sides, 8 bytes a row and 4 a side. Copying side 1 to side 0 in
  // row 1 reads the source at words + 12 and writes the destination at words + 8.
  constexpr u32 kWords = offsetof(ContactPair, words), kAccepts = offsetof(ContactPair, accepts),
                kValue = offsetof(ContactPair, value);
  for (u32 w = 0; w < ContactPair::kWordCount; ++w) {
    g.Write<u32>(destination + kWords + 8 * w + 4 * to, g.Read<u32>(source + kWords + 8 * w + 4 * from));
  }
  g.Write<u8>(destination + kAccepts + to, g.Read<u8>(source + kAccepts + from));
  g.Write<u32>(destination + kValue + 4 * to, g.Read<u32>(source + kValue + 4 * from));
}
GUEST_FUNCTION(0x820A96D8, ContactPairCopySide);

// A side counts as present when either of its words in the first two rows is nonzero, and an
// absent side cannot refuse. Two absent sides therefore give 1, while a present first side with
// accepts 0 gives 0 before the second is looked at.
u32 ContactPairSidesAccept(Guest& g, u32 pair) {
  const ContactPair& p = g.At<ContactPair>(pair);
  const bool first_present = p.words[1][0] != 0 || p.words[0][0] != 0;
  if (first_present && p.accepts[0] == 0) return 0;
  const bool second_present = p.words[1][1] != 0 || p.words[0][1] != 0;
  if (!second_present) return 1;
  return p.accepts[1] != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820A9658, ContactPairSidesAccept);

}  // namespace corvale::guest::objects::physics
