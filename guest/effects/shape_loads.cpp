// The shapes of the Class551 family: their versioned Loads and sized forms as
// load tables over the shape base level, the bounding radius and thickness
// every Load refreshes, the polyhedron's record blocks, the cylinder's hull,
// the capsule's points, Class556 with its seven element arrays, and the
// deleting destructors.
#include <cstdint>

#include "guest/core/archive.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/shapes/class558.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/math/records.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {
namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;
using input::shapes::Class558;

constexpr u32 kBaseLoad = AddressOf(guest::input::routine::Class551Load);
constexpr u32 kBaseSized = AddressOf(guest::input::routine::Class551LoadSized);

inline constexpr u32 kBoundingRadiusSlot = 22, kLocalBoundsSlot = 23, kDeletingDestructorSlot = 9;
inline constexpr u32 kBoundingRadius = 132, kThickness = 136;
inline constexpr u32 kHeapAllocatorOffset = 40, kAllocatorFreeSlot = 5;

// The fields of the shapes after the base level.
inline constexpr u32 kFirstValue = 208, kSecondValue = 212, kThirdValue = 216;
inline constexpr u32 kCompoundBoundsMid = 224, kCompoundBoundsSpan = 240;
inline constexpr u32 kCapsulePointCount = 216, kCapsulePoints = 224;
inline constexpr s32 kCapsulePointsMost = 4;
inline constexpr u32 kHullSize = 256, kHullAlignment = 16;

u32 HandleOf(Guest& g, u32 reader) { return g.Read<u32>(reader); }

// Slot 22's float, rounded to single precision, at +132.
void StoreBoundingRadius(Guest& g, u32 shape) {
  g.Write<float>(shape + kBoundingRadius, g.CallVirtual<float>(shape, kBoundingRadiusSlot));
}

void RadiusAndThickness(Guest& g, u32 shape) {
  StoreBoundingRadius(g, shape);
  g.Call(guest::effects::routine::ComputeFromShapeExtents, shape);
}

void AfterRadiusAndThickness(Guest& g, u32 shape, u32, u32, u32, u32) { RadiusAndThickness(g, shape); }
void AfterRadius(Guest& g, u32 shape, u32, u32, u32, u32) { StoreBoundingRadius(g, shape); }

// The shape's local bounds (slot 23) in the frame of the constant block.
void LocalBounds(Guest& g, u32 shape, u32 box) {
  GuestFrame frame(g, sizeof(math::Matrix44));
  const u32 constants = frame.Locals();
  g.Call(guest::render::routine::GetVmxConstants, constants);
  g.CallVirtual(shape, kLocalBoundsSlot, box, constants);
}

// ---- Two values, extents --------------------------------------------------------------

constexpr LoadField kTwoValueFields[] = {{.offset = kFirstValue}, {.offset = kSecondValue}};
constexpr LoadTableRow kTwoValueShape{.base_load = kBaseLoad, .base_sized = kBaseSized, .fields = kTwoValueFields,
                                      .after_load = AfterRadiusAndThickness};

constexpr LoadField kExtentFields[] = {{.offset = kFirstValue, .kind = FieldKind::kRaw12}};
constexpr LoadTableRow kExtentShape{.base_load = kBaseLoad, .base_sized = kBaseSized, .fields = kExtentFields,
                                    .after_load = AfterRadiusAndThickness};

// ---- Compound ----------------------------------------------------------------------------

// After the radius and thickness: the middle and half span of the local
// bounds, four lanes each.
void AfterCompound(Guest& g, u32 shape, u32, u32, u32, u32) {
  RadiusAndThickness(g, shape);
  GuestFrame frame(g, sizeof(math::AxisBox));
  const u32 box = frame.Locals();
  LocalBounds(g, shape, box);
  const Vec128 low = math::Load(g, box + offsetof(math::AxisBox, min));
  const Vec128 high = math::Load(g, box + offsetof(math::AxisBox, max));
  const Vec128 half = math::Splat(g.Read<float>(guest::core::title::kFloatHalf));
  math::Store(g, shape + kCompoundBoundsMid, math::Mul(g, math::Add(g, high, low), half));
  math::Store(g, shape + kCompoundBoundsSpan, math::Mul(g, math::Sub(g, high, low), half));
}

// The child array: read by the owned-pointer list loader, and in the sized
// form every child's own sized form.
constexpr LoadField kCompoundFields[] = {
    {.offset = kFirstValue, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::core::routine::LoadOwnedPtrArray)},
    {.offset = kFirstValue, .kind = FieldKind::kObjectArray, .sized_only = true},
};
constexpr LoadTableRow kCompoundShape{.base_load = kBaseLoad, .base_sized = kBaseSized, .fields = kCompoundFields,
                                      .after_load = AfterCompound};

// ---- Cylinder: radius, half height and a hull rebuilt on every Load ----------------------

void AfterCylinder(Guest& g, u32 shape, u32, u32 context, u32, u32) {
  const u32 hull_slot = shape + kThirdValue;
  if (const u32 old = g.Read<u32>(hull_slot); old != 0) {
    g.CallVirtual(old, kDeletingDestructorSlot, 1u);
    g.Write<u32>(hull_slot, 0);
  }
  const u32 memory = classes::AllocateInHeap(g, context, kHullSize, kHullAlignment);
  u32 hull = 0;
  if (memory != 0) {
    g.Call(guest::input::routine::Class558Construct, memory, shape);
    hull = memory;
  }
  g.Write<u32>(hull_slot, hull);
  // A failed hull still loads: the shape reports success without one.
  if (hull != 0) {
    g.Call(guest::input::routine::Class558BuildCylinder, hull, g.Read<float>(shape + kFirstValue),
           g.Read<float>(shape + kSecondValue));
  }
  RadiusAndThickness(g, shape);
}
constexpr LoadTableRow kCylinderShape{.base_load = kBaseLoad, .base_sized = kBaseSized, .fields = kTwoValueFields,
                                      .after_load = AfterCylinder};

// ---- Capsule: radius, half length and up to four points along z ------------------------

void AfterCapsule(Guest& g, u32 shape, u32, u32, u32, u32) {
  RadiusAndThickness(g, shape);
  GuestFrame frame(g, 48);
  const u32 record = frame.Locals();
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float h = g.Read<float>(shape + kSecondValue);
  math::Store(g, record, math::Floats(zero, zero, -h, zero));
  math::Store(g, record + 16, math::Floats(zero, zero, h, zero));
  g.Write<u32>(record + 32, g.Read<u32>(shape + kFirstValue));
  g.Call(guest::effects::routine::SampleCapsulePoints, record, shape + kCapsulePointCount, shape + kCapsulePoints,
         kCapsulePointsMost);
}
constexpr LoadTableRow kCapsuleShape{.base_load = kBaseLoad, .base_sized = kBaseSized, .fields = kTwoValueFields,
                                     .after_load = AfterCapsule};

// ---- Class727: a counted array of words --------------------------------------------------

constexpr LoadField kClass727Fields[] = {
    {.offset = kFirstValue, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::render::routine::LoadPointerArrayRawB)}};
constexpr LoadTableRow kClass727{.base_load = kBaseLoad, .fields = kClass727Fields};

// ---- The polyhedron (Class558): three vector arrays, a byte array, two record blocks ---

// Set by the record step when a block count is refused or its block cannot
// be had: the Load then skips the rest of its chunk and answers 0.
thread_local bool t_blocks_refused = false;

void FreeBlock(Guest& g, u32 slot) {
  const u32 block = g.Read<u32>(slot);
  if (block == 0) return;
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, block);
  if (heap != 0) g.CallVirtual(g.Read<u32>(heap + kHeapAllocatorOffset), kAllocatorFreeSlot, block);
  g.Write<u32>(slot, 0);
}

// One block: its count, a zero-filled block of count records, then each
// record byte by byte. A count the rest of the file cannot hold, or a block
// that cannot be had, leaves the count 0 and no block.
bool LoadBlock(Guest& g, u32 shape, u32 reader, u32 context, u32 count_offset, u32 block_offset, u32 record_size,
               const auto& read_record) {
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, shape + count_offset);
  const u32 count = g.Read<u32>(shape + count_offset);
  const std::uint64_t bytes = std::uint64_t{count} * record_size;
  if (!core::CountFitsInFile(g, reader, count, record_size)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a shape's {} records of {} bytes do not fit its file; the shape is not loaded",
                   count, record_size);
    g.Write<u32>(shape + count_offset, 0);
    return false;
  }
  const u32 block = g.Call(guest::core::routine::AllocZeroedArray, g.Read<u32>(context + kHeapAllocatorOffset), count,
                           record_size, s32{0}, 0u, s32{0});
  g.Write<u32>(shape + block_offset, block);
  if (block == 0 && bytes != 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: no room for a shape's {} records of {} bytes; the shape is not loaded", count,
                   record_size);
    g.Write<u32>(shape + count_offset, 0);
    return false;
  }
  for (u32 i = 0; i < count; ++i) g.Call(read_record, block + record_size * i, HandleOf(g, reader));
  return true;
}

void LoadRecordBlocks(Guest& g, u32 shape, u32, u32 context, u32 reader, u32) {
  FreeBlock(g, shape + offsetof(Class558, faces));
  FreeBlock(g, shape + offsetof(Class558, edges));
  t_blocks_refused =
      !LoadBlock(g, shape, reader, context, offsetof(Class558, face_count), offsetof(Class558, faces),
                 input::shapes::class558::kFaceRecordSize, guest::objects::routine::ByteQuadLoad) ||
      !LoadBlock(g, shape, reader, context, offsetof(Class558, edge_count), offsetof(Class558, edges),
                 input::shapes::class558::kEdgeRecordSize, guest::objects::routine::ByteTripleLoad);
  if (t_blocks_refused) classes::SeekToChunkEnd(g, reader);
}

void AfterMesh(Guest& g, u32 shape, u32, u32, u32, u32) {
  if (!t_blocks_refused) RadiusAndThickness(g, shape);
}

constexpr LoadField kMeshFields[] = {
    {.offset = offsetof(Class558, vertices), .kind = FieldKind::kMemberReader,
     .routine = AddressOf(guest::render::routine::LoadVec3Array)},
    {.offset = offsetof(Class558, normals), .kind = FieldKind::kMemberReader,
     .routine = AddressOf(guest::render::routine::LoadVec3Array)},
    {.offset = offsetof(Class558, directions), .kind = FieldKind::kMemberReader,
     .routine = AddressOf(guest::render::routine::LoadVec3Array)},
    {.offset = offsetof(Class558, face_indices), .kind = FieldKind::kMemberReader,
     .routine = AddressOf(guest::render::routine::LoadByteArray)},
    {.offset = offsetof(Class558, face_count), .kind = FieldKind::kStep, .step = LoadRecordBlocks},
};
constexpr LoadTableRow kMeshShape{.base_load = kBaseLoad, .base_sized = kBaseSized, .fields = kMeshFields,
                                  .after_load = AfterMesh};

// The sized form hands the counts and each record byte to the trace hook.
void TraceRecordBlocks(Guest& g, u32 shape, u32, u32 reader) {
  const auto trace = [&](u32 count_offset, u32 block_offset, u32 record_size) {
    g.Call(guest::script::routine::EmptyHook, shape + count_offset, reader);
    const u32 block = g.Read<u32>(shape + block_offset);
    if (block == 0) return;
    const u32 bytes = g.Read<u32>(shape + count_offset) * record_size;
    for (u32 i = 0; i < bytes; ++i) g.Call(guest::script::routine::EmptyHook, u32{g.Read<u8>(block + i)}, reader);
  };
  trace(offsetof(Class558, face_count), offsetof(Class558, faces), input::shapes::class558::kFaceRecordSize);
  trace(offsetof(Class558, edge_count), offsetof(Class558, edges), input::shapes::class558::kEdgeRecordSize);
}
constexpr LoadTableRow kMeshShapeSized{.base_sized = kBaseSized,
                                       .fields = std::span<const LoadField>(kMeshFields, 4),
                                       .after_sized = TraceRecordBlocks};

// ---- Class556: a count, two corners and seven element arrays (version 6) --------------

void ReadCorners(Guest& g, u32 shape, u32, u32, u32 reader, u32) {
  g.Call(guest::render::routine::ReadTwoVec3, shape + 240, HandleOf(g, reader));
}

constexpr LoadField ArrayField(u32 offset, u32 reader) {
  return {.offset = offset, .kind = FieldKind::kMemberReader, .routine = reader};
}

constexpr LoadField kClass556Fields[] = {
    {.offset = 236, .kind = FieldKind::kRaw2},
    {.offset = 240, .kind = FieldKind::kStep, .step = ReadCorners},
    ArrayField(208, AddressOf(guest::render::routine::LoadVec3Array)),
    ArrayField(212, AddressOf(guest::render::routine::LoadWordArray)),
    ArrayField(216, AddressOf(guest::render::routine::LoadArray16B)),
    ArrayField(220, AddressOf(guest::render::routine::LoadIndexRecordArray)),
    ArrayField(224, AddressOf(guest::render::routine::LoadTwoVec3Array)),
    ArrayField(228, AddressOf(guest::render::routine::LoadWordPairArray)),
    ArrayField(232, AddressOf(guest::render::routine::LoadRecord24Array)),
};
constexpr LoadTableRow kClass556{.version = 6, .first = 6, .last = 6, .base_load = kBaseLoad, .base_sized = kBaseSized,
                                 .fields = kClass556Fields, .after_load = AfterRadius};

}  // namespace

GUEST_VERSIONED_LOAD(0x8212B280, kExtentShape);
GUEST_SIZED_LOAD(0x8212B218, kExtentShape);  // the box shape's three floats
GUEST_VERSIONED_LOAD(0x8212B5F8, kTwoValueShape);
GUEST_SIZED_LOAD(0x8212B588, kTwoValueShape);
GUEST_VERSIONED_LOAD(0x8212BB18, kCompoundShape);
GUEST_SIZED_LOAD(0x8212BAB8, kCompoundShape);
GUEST_VERSIONED_LOAD(0x8212C138, kCylinderShape);
GUEST_VERSIONED_LOAD(0x8212C678, kCapsuleShape);
GUEST_VERSIONED_LOAD(0x8212CD18, kClass727);
GUEST_SIZED_LOAD(0x8212BE70, kMeshShapeSized);
GUEST_VERSIONED_LOAD(0x8212C568, kClass556);
GUEST_SIZED_LOAD(0x8212C4A8, kClass556);

// The polyhedron's Load: a refused record block ends it with 0.
u32 MeshShapeLoad(Guest& g, u32 shape, u32 handle, u32 context) {
  t_blocks_refused = false;
  const u32 loaded = classes::LoadByTable(g, kMeshShape, shape, handle, context);
  const bool refused = t_blocks_refused;
  t_blocks_refused = false;
  return refused ? 0 : loaded;
}
GUEST_FUNCTION(0x8212BF48, MeshShapeLoad);

GUEST_DELETING_DESTRUCTOR(0x8212BE20, {.destructor = AddressOf(guest::input::routine::Class558Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});
GUEST_DELETING_DESTRUCTOR(0x8212CCC8, {.destructor = AddressOf(guest::input::routine::Class727Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});
GUEST_DELETING_DESTRUCTOR(0x8212C458, {.destructor = AddressOf(guest::input::routine::Class556Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// The base level, then the class's table over seven empty arrays and a zero
// count; the corners stay as the allocation left them.
u32 Class556Construct(Guest& g, u32 shape, u32 owner) {
  g.Call(guest::objects::routine::Class551Construct, shape, owner);
  g.Write<u32>(shape, guest::input::title::kClass556Vtable);
  for (u32 at = 208; at <= 232; at += 4) g.Write<u32>(shape + at, 0);
  g.Write<u16>(shape + 236, 0);
  return shape;
}
GUEST_FUNCTION(0x8212C3F8, Class556Construct);

// A factor times the smallest extent of the shape's local bounds, or zero
// for a box empty on all three axes (one empty on fewer is measured as it
// stands, its negative extent then the smallest).
void ComputeFromShapeExtents(Guest& g, u32 shape) {
  if (shape == 0) return;  // no shape to ask: nothing stored
  GuestFrame frame(g, sizeof(math::AxisBox));
  const u32 box = frame.Locals();
  LocalBounds(g, shape, box);
  math::Scalar(g);
  const auto& b = g.At(Ptr<math::AxisBox>(box));
  const float ex = b.max.x - b.min.x, ey = b.max.y - b.min.y, ez = b.max.z - b.min.z;
  if (b.max.x < b.min.x && b.max.y < b.min.y && b.max.z < b.min.z) {
    g.Write<u32>(shape + kThickness, g.Read<u32>(guest::core::title::kFloatZero));
    return;
  }
  float m = ey;
  if (!(ez > m)) m = ez;
  if (m > ex) m = ex;
  g.Write<float>(shape + kThickness, g.Read<float>(guest::effects::title::kShapeExtentFactor) * m);
}
GUEST_FUNCTION(0x820CD568, ComputeFromShapeExtents);

}  // namespace corvale::guest::effects
