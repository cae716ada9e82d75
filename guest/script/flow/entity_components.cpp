// The slot-object component of a world entity (its queries, switches and
// state sync) and the two serialisers beside it: the owner snapshot and the
// node's shape field.
#include "guest/script/flow/entity_components.h"

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/world_entity.h"
#include "guest/world/routines.h"
#include "guest/render/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/script/title_data.h"
#include "guest/script/flow/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace mem = ::corvale::guest::members;
using mem::Kind;

// Class187.
struct SlotComponent {
  u8 pad0[4];
  be<u32> owner;
  u8 base[40];
  be<u32> word48;
  u8 flags;  // kSlotComponentActive
  u8 byte53;
  u8 pad54[2];
  be<u16> half56;
  u8 pad58[6];
  be<float> vector[4];
  be<u32> word80;
  u8 sync[6];  // the component's sync block: u8 +84, +85, +86, u16 +88
  u8 pad90[6];
};
GUEST_SIZE(SlotComponent, 96);
GUEST_OFFSET(SlotComponent, owner, 4);
GUEST_OFFSET(SlotComponent, base, 8);
GUEST_OFFSET(SlotComponent, word48, 48);
GUEST_OFFSET(SlotComponent, flags, 52);
GUEST_OFFSET(SlotComponent, half56, 56);
GUEST_OFFSET(SlotComponent, vector, 64);
GUEST_OFFSET(SlotComponent, word80, 80);
GUEST_OFFSET(SlotComponent, sync, 84);
constexpr u8 kSlotComponentActive = 0x1;

// The scene slot object (Class1363F5B0) fields and slots the component uses.
struct SceneSlotObject {
  u8 pad0[16];
  u8 busy_b;
  u8 busy_a;
  u8 pad18[1938];
  be<float> level;  // +1956
  u8 pad1960[8];
  be<float> values[3];  // +1968, +1972, +1976
  u8 pad1980[84];
  be<u16> state;  // +2064
};
GUEST_OFFSET(SceneSlotObject, busy_b, 16);
GUEST_OFFSET(SceneSlotObject, busy_a, 17);
GUEST_OFFSET(SceneSlotObject, level, 1956);
GUEST_OFFSET(SceneSlotObject, values, 1968);
GUEST_OFFSET(SceneSlotObject, state, 2064);
constexpr u16 kSceneStateA = 0x1;
constexpr u16 kSceneStateB = 0x2;
constexpr u32 kSlotSceneGetIdA = 38;
constexpr u32 kSlotSceneGetIdB = 39;
constexpr u32 kSlotSceneSetIdA = 40;
constexpr u32 kSlotSceneSetIdB = 41;
constexpr u32 kSlotSceneSetAim = 58;
constexpr u32 kSlotSceneGetAim = 59;
constexpr u32 kSlotSceneSubRecordCount = 44;
constexpr u32 kSlotSceneSubRecord = 56;
constexpr u32 kSlotSceneFlagA = 66;
constexpr u32 kSlotPlainSmallValue = 21;
constexpr u32 kSubRecordTransform = 36;

// The fixed-point fields of the sync block and of the snapshot.
constexpr s32 kSceneValueBits[2] = {17, 11};
constexpr s32 kAngleBits[2] = {9, 2};

float Zero(const Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
float One(const Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }
u32 OwnerOf(const Guest& g, u32 component) { return g.Read<u32>(component + offsetof(SlotComponent, owner)); }

u32 SceneCast(Guest& g, u32 object) {
  return classes::DynamicCast<AddressOf(guest::render::routine::Class1363F5B0GetType)>(g, object);
}
// The owner's slot object when it is a scene slot object, else 0.
u32 SceneSlotObjectOf(Guest& g, u32 owner) {
  if (owner == 0) return 0;
  return SceneCast(g, g.Call(guest::render::routine::GetSlotObject, owner + kEntityNode));
}

// Switches the slot object on or off through the owner's node, when the
// component is active and the owner allows it.
void SwitchSlotObject(Guest& g, u32 component, bool on) {
  const u32 owner = OwnerOf(g, component);
  if (owner == 0 || g.Read<u32>(owner + kEntityUsesSlots) == 0) return;
  if ((g.Read<u8>(component + offsetof(SlotComponent, flags)) & kSlotComponentActive) == 0) return;
  g.Call(guest::render::routine::ResolveThroughSlotObject, owner + kEntityNode, on ? 1u : 0u);
}

float SlotFloat(Guest& g, u32 component, u32 index) {
  const u32 s = SceneSlotObjectOf(g, OwnerOf(g, component));
  return s == 0 ? Zero(g) : g.Read<float>(s + offsetof(SceneSlotObject, values) + 4 * index);
}

void WriteFixed(Guest& g, u32 stream, float value, const s32 (&bits)[2], u8 compact) {
  g.Call(guest::core::routine::BitStreamWriteFixed, stream, value, bits[0], bits[1], compact);
}
void ReadFixed(Guest& g, u32 stream, u32 at, const s32 (&bits)[2]) {
  g.Call(guest::core::routine::BitStreamReadFixed, stream, at, bits[0], bits[1], 1u);
}

}  // namespace

// The copy: the base block, the words and bytes and the three sync halves;
// the owner stays.
GUEST_MEMBER_TABLE(kClass187Table,
                   {.size = 96, .alignment = 16, .vtable = 0x8200BEA8, .head = 8,
                    .members = {{{8, Kind::kRecord, 40, 0, 0, 0, {.plain = true}},
                                 {48, Kind::kU32},
                                 {52, Kind::kU8},
                                 {53, Kind::kU8},
                                 {56, Kind::kU16},
                                 {64, Kind::kVector},
                                 {80, Kind::kU32},
                                 {84, Kind::kU16},
                                 {86, Kind::kU16},
                                 {88, Kind::kU16}}}});
inline constexpr mem::AssignRow kClass187AssignRow{};

u32 Class187Assign(Guest& g, u32 component, u32 source) {
  return mem::Assign<kClass187Table, kClass187AssignRow>(g, component, source);
}
GUEST_FUNCTION(0x8218A090, Class187Assign);

void Class187Enable(Guest& g, u32 component) { SwitchSlotObject(g, component, true); }
void Class187Disable(Guest& g, u32 component) { SwitchSlotObject(g, component, false); }

// Only an active component (bit 0x1 of +52) switches the slot object off
// (when its owner allows it) and updates the slot type flag.
void Class187Destroy(Guest& g, u32 component) {
  g.Write<u32>(component, kClass187Table.vtable);
  if ((g.Read<u8>(component + offsetof(SlotComponent, flags)) & kSlotComponentActive) != 0) {
    SwitchSlotObject(g, component, false);
    g.Call(guest::script::routine::UpdateSlotBinding, component, 0u);
  }
  g.Write<u32>(component, guest::core::title::kRootVtable);
}

float Class187GetSlotFloatA(Guest& g, u32 component) { return SlotFloat(g, component, 0); }
GUEST_FUNCTION(0x8218A198, Class187GetSlotFloatA);
float Class187GetSlotFloatB(Guest& g, u32 component) { return SlotFloat(g, component, 1); }
GUEST_FUNCTION(0x8218A1E0, Class187GetSlotFloatB);
float Class187GetSlotFloatC(Guest& g, u32 component) { return SlotFloat(g, component, 2); }
GUEST_FUNCTION(0x8218A228, Class187GetSlotFloatC);

bool Class187IsSlotReadyA(Guest& g, u32 component) {
  const u32 s = SceneSlotObjectOf(g, OwnerOf(g, component));
  if (s == 0 || g.Read<u8>(s + offsetof(SceneSlotObject, busy_a)) != 0) return false;
  if ((g.Read<u16>(s + offsetof(SceneSlotObject, state)) & (kSceneStateA | kSceneStateB)) != 0) return false;
  return g.Read<float>(s + offsetof(SceneSlotObject, level)) > Zero(g);
}
GUEST_FUNCTION(0x8218A270, Class187IsSlotReadyA);

bool Class187IsSlotReadyB(Guest& g, u32 component) {
  const u32 s = SceneSlotObjectOf(g, OwnerOf(g, component));
  if (s == 0 || g.Read<u8>(s + offsetof(SceneSlotObject, busy_a)) != 0 || g.Read<u8>(s + offsetof(SceneSlotObject, busy_b)) != 0) return false;
  return (g.Read<u16>(s + offsetof(SceneSlotObject, state)) & kSceneStateB) != 0 && g.Read<float>(s + offsetof(SceneSlotObject, level)) > Zero(g);
}
GUEST_FUNCTION(0x8218A2C0, Class187IsSlotReadyB);

// Writes (mode bit 0x1) or reads (bit 0x2) the slot object's identifiers,
// values and aim angles. A reader whose owner has no scene slot object after
// a presence bit 1 reads the values and drops them, so that the stream stays
// in step.
void Class187SyncSlotState(Guest& g, u32 component, u32 sync) {
  const u32 mode = g.Read<u32>(sync + offsetof(BitSyncContext, mode));
  const u32 node = OwnerOf(g, component) + kEntityNode;
  const u32 block = component + offsetof(SlotComponent, sync);
  GuestFrame frame(g, 32);
  const u32 scratch = frame.Locals();  // aim vector, then read values
  if ((mode & sync_mode::kWrite) != 0) {
    const u32 w = g.Call(guest::script::routine::BitSyncWriteFlag, sync, block, 1);
    if (w == 0) return;
    const u32 s = g.Call(guest::render::routine::FindSlotObjectOfType, node, g.Call(guest::render::routine::Class1363F5B0GetType));
    g.Call(guest::core::routine::BitStreamPutBit, w, s != 0 ? 1u : 0u);
    if (s != 0) {
      g.Call(guest::core::routine::BitStreamWriteU32, w, g.CallVirtual<u32>(s, kSlotSceneGetIdA), 32, 1u);
      g.Call(guest::core::routine::BitStreamWriteU32, w, g.CallVirtual<u32>(s, kSlotSceneGetIdB), 32, 1u);
      for (u32 i = 0; i < 3; ++i) WriteFixed(g, w, g.Read<float>(s + offsetof(SceneSlotObject, values) + 4 * i), kSceneValueBits, 1);
      g.CallVirtual(s, kSlotSceneGetAim, scratch);
      g.Call(guest::math::routine::AnglesFromDirection, scratch, scratch + 16, scratch + 20);
      WriteFixed(g, w, g.Read<float>(scratch + 16), kAngleBits, 1);
      WriteFixed(g, w, g.Read<float>(scratch + 20), kAngleBits, 1);
    }
    g.Call(guest::script::routine::BitSyncCommitValue, sync);
    return;
  }
  if ((mode & sync_mode::kRead) == 0) return;
  const u32 r = g.Call(guest::script::routine::BitSyncReadValue, sync, block);
  if (r == 0) return;
  if (TakeBit(g, r) != 0) {
    const u32 s = g.Call(guest::render::routine::FindSlotObjectOfType, node, g.Call(guest::render::routine::Class1363F5B0GetType));
    if (s == 0) GUEST_LOG_ONCE(kWarning, "corvale: a slot-object sync found no slot object; its values were dropped");
    for (u32 slot : {kSlotSceneSetIdA, kSlotSceneSetIdB}) {
      g.Call(guest::core::routine::BitStreamReadU32, r, scratch, 32, 1u);
      if (s != 0) g.CallVirtual(s, slot, g.Read<u32>(scratch));
    }
    for (u32 i = 0; i < 3; ++i) ReadFixed(g, r, s != 0 ? s + offsetof(SceneSlotObject, values) + 4 * i : scratch, kSceneValueBits);
    ReadFixed(g, r, scratch + 16, kAngleBits);
    ReadFixed(g, r, scratch + 20, kAngleBits);
    if (s != 0) {
      g.Call(guest::math::routine::DirectionFromAngles, scratch, g.Read<float>(scratch + 16), g.Read<float>(scratch + 20));
      g.CallVirtual(s, kSlotSceneSetAim, scratch);
    }
  }
  g.Write<u32>(sync + offsetof(BitSyncContext, open_state), 0);
}

// ---------------------------------------------------------------------------
// Owner snapshot and node shape.

namespace {

constexpr u32 kMotionAngles = offsetof(MotionState, angles);
constexpr u32 kMotionValueA = offsetof(MotionState, value_a);
constexpr u32 kMotionValueB = offsetof(MotionState, value_b);
constexpr u32 kMotionTarget = offsetof(MotionState, target);

constexpr s32 kPositionBits[2] = {14, 11};
constexpr s32 kTargetBits[2] = {3, 8};
constexpr s32 kShapeBits[2] = {11, 10};
constexpr s32 kTransformBits[2] = {12, 10};

// Node-shape object and node fields.
constexpr u32 kShapeNode = 12;
constexpr u32 kShapeSyncBlock = 36;
constexpr u32 kNodeShapeValue = 196;
constexpr u32 kNodeShapeFlags = 200;
constexpr u16 kNodeShapeField = 0xE0;

// A world matrix's position (row 3) and rotation rows.
void WriteTransformHead(Guest& g, u32 m, u32 stream, u8 packed) {
  g.Call(guest::script::routine::BitSyncWriteVec3, m + 48, stream, kPositionBits[0], kPositionBits[1], packed);
  g.Call(guest::script::routine::BitSyncWriteMatrix3, m, stream, kAngleBits[0], kAngleBits[1], packed);
}

// One sub-record's transform: position, rotation rows and two vectors.
void WriteTransform(Guest& g, u32 x, u32 stream, u8 packed) {
  WriteTransformHead(g, x, stream, packed);
  g.Call(guest::script::routine::BitSyncWriteVec3, x + 128, stream, kTransformBits[0], kTransformBits[1], packed);
  g.Call(guest::script::routine::BitSyncWriteVec3, x + 144, stream, kTransformBits[0], kTransformBits[1], packed);
}

}  // namespace

// The owner's position, motion angles and values, and its scene slot
// object's sub-record transforms (`raw`: the angles taken from the matrix and
// the transforms as raw floats). An owner without a motion state writes
// zeros where the motion values go, so that the layout stays the same.
void WriteOwnerSnapshot(Guest& g, u32 component, u32 stream, bool raw) {
  const u32 owner = OwnerOf(g, component);
  const u32 block = g.Call(guest::script::routine::GetRefreshedSubobject, owner);
  const u32 motion = g.Read<u32>(owner + kEntityMotion);
  for (u32 i = 0; i < 3; ++i) WriteFixed(g, stream, g.Read<float>(block + 48 + 4 * i), kPositionBits, 0);
  GuestFrame frame(g, 16);
  const u32 angles = frame.Locals();
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(angles + i, motion != 0 ? g.Read<u32>(motion + kMotionAngles + i) : 0);
  if (raw) g.Call(guest::render::routine::MatrixToAngleVector, block, angles);
  for (u32 i = 0; i < 3; ++i) WriteFixed(g, stream, g.Read<float>(angles + 4 * i), kAngleBits, 1);
  const float target = motion != 0 ? g.Read<float>(motion + kMotionTarget) : 0.0f;
  WriteFixed(g, stream, target, kTargetBits, 1);
  const float scaled = target * g.Read<float>(guest::script::title::kMotionTestScale);
  if (motion != 0 && static_cast<u32>(ConvertToWordTruncated(scaled)) != 0) {
    WriteFixed(g, stream, g.Read<float>(motion + kMotionValueA), kAngleBits, 1);
    WriteFixed(g, stream, g.Read<float>(motion + kMotionValueB), kAngleBits, 1);
  }
  const u32 node = owner + kEntityNode;
  const u32 plain = g.Call(guest::render::routine::GetSlotObject, node);
  const u32 s = SceneCast(g, plain);
  g.Call(guest::core::routine::BitStreamPutBit, stream, s != 0 ? 1u : 0u);
  if (s == 0) return;
  g.Call(guest::core::routine::BitStreamPutBit, stream, (g.CallVirtual<u32>(s, kSlotSceneFlagA) & 0xFF) != 0 ? 1u : 0u);
  g.Call(guest::core::routine::BitStreamWriteS32, stream, static_cast<s32>(plain != 0 ? g.CallVirtual<u32>(plain, kSlotPlainSmallValue) : 0u), 4, 1u);
  const u32 count = g.CallVirtual<u32>(s, kSlotSceneSubRecordCount) & 0xFF;
  g.Call(guest::core::routine::BitStreamWriteU32, stream, count, 8, 1u);
  const u8 packed = raw ? 0 : 1;
  for (u32 i = 0; i < count; ++i) {
    const u32 item = g.CallVirtual<u32>(s, kSlotSceneSubRecord, i);
    const u32 x = g.Read<u32>(item + kSubRecordTransform);
    g.Call(guest::core::routine::BitStreamPutBit, stream, x != 0 ? 1u : 0u);
    if (x != 0) WriteTransform(g, x, stream, packed);
  }
}

// The node's 3-bit shape field (bits 0xE0 of its u16 +200) and its float
// +196, after the base level's block. A read takes only the field's bits
// from the stream's byte and raises the float to the title's lower bound.
void SyncNodeShape(Guest& g, u32 object, u32 sync) {
  g.Call(guest::script::routine::RampRecordSync, object, sync);
  const u32 node = g.Read<u32>(object + kShapeNode);
  if (node == 0) return;
  const u32 mode = g.Read<u32>(sync + offsetof(BitSyncContext, mode));
  if ((mode & sync_mode::kWrite) != 0) {
    const u32 w = g.Call(guest::script::routine::BitSyncWriteFlag, sync, object + kShapeSyncBlock, 1);
    if (w == 0) return;
    const u32 field = g.Read<u16>(node + kNodeShapeFlags) & kNodeShapeField;
    g.Call(guest::core::routine::BitStreamPutBit, w, field != 0 ? 1u : 0u);
    if (field != 0) {
      g.Call(guest::core::routine::BitStreamWriteU32, w, field, 8, 1u);
      WriteFixed(g, w, g.Read<float>(node + kNodeShapeValue), kShapeBits, 1);
    }
    g.Call(guest::script::routine::BitSyncCommitValue, sync);
    return;
  }
  if ((mode & sync_mode::kRead) == 0) return;
  const u32 r = g.Call(guest::script::routine::BitSyncReadValue, sync, object + kShapeSyncBlock);
  if (r == 0) return;
  if (TakeBit(g, r) != 0) {
    GuestFrame frame(g, 16);
    const u32 at = frame.Locals();
    g.Write<u32>(at, 0);
    g.Call(guest::core::routine::BitStreamReadU32, r, at, 8, 1u);
    ReadFixed(g, r, at + 4, kShapeBits);
    const float bound = g.Read<float>(guest::core::title::kFloatEpsilon);
    const float value = g.Read<float>(at + 4);
    g.Write<float>(node + kNodeShapeValue, value < bound ? bound : value);
    const u16 field = static_cast<u16>(g.Read<u32>(at) & kNodeShapeField);
    g.Write<u16>(node + kNodeShapeFlags, static_cast<u16>((g.Read<u16>(node + kNodeShapeFlags) & ~kNodeShapeField) | field));
    g.Call(guest::objects::routine::SpatialNodeAttachToOwner, node);
  }
  g.Write<u32>(sync + offsetof(BitSyncContext, open_state), 0);
}


// ---------------------------------------------------------------------------
// Shared by the constraint, follow and node-entry components.

namespace {

constexpr u32 kSlotNodeFindBone = 36;  // (node, name block, 0) -> index, negative when absent
constexpr u32 kSlotDescriptorRefused = 7;  // (descriptor, pointer to a flag byte)
constexpr u32 kNameLength = 36;

// The slot descriptor of a constraint or node-entry component.
constexpr u32 kComponentDescriptor = 8;
constexpr u32 kDescriptorHolder = 4;
constexpr u32 kHolderHandle = 96;
constexpr u32 kDescriptorIndex = 20;        // s8
constexpr u32 kDescriptorPairedIndex = 22;  // s16

s32 FindBone(Guest& g, u32 entity, u32 name) {
  return static_cast<s32>(g.CallVirtual<u32>(entity + kEntityNode, kSlotNodeFindBone, name, 0u));
}
s32 DescriptorIndex(const Guest& g, u32 component) {
  return g.Read<s8>(g.Read<u32>(component + kComponentDescriptor) + kDescriptorIndex);
}
// The object that the descriptor's holder names, when it is alive.
u32 HolderObject(const Guest& g, u32 component) {
  const u32 holder = g.Read<u32>(g.Read<u32>(component + kComponentDescriptor) + kDescriptorHolder);
  return LiveObject(g, g.Read<u32>(holder + kHolderHandle));
}
// Whether element `index` of the counted word array at `at` of `object`
// exists and is non-zero (a missing array counts 0).
bool ArrayEntrySet(const Guest& g, u32 object, u32 at, s32 index) {
  const u32 array = g.Read<u32>(object + at);
  if (index < 0 || array == 0 || static_cast<u32>(index) >= g.Read<u32>(array - 4)) return false;
  return g.Read<u32>(array + 4 * static_cast<u32>(index)) != 0;
}
void Refuse(Guest& g, u32 component) {
  GuestFrame frame(g, 16);
  g.Write<u8>(frame.Locals(), 0);
  g.CallVirtual(g.Read<u32>(component + kComponentDescriptor), kSlotDescriptorRefused, frame.Locals());
}

}  // namespace

// ---------------------------------------------------------------------------
// Constraint component.

namespace {

struct ConstraintComponent {
  u8 pad0[4];
  be<u32> owner;
  be<u32> descriptor;
  u8 pad12[52];
  be<u16> kind;  // kTarget*
  be<u16> channel;
  be<u32> locator;
  be<u32> target;
  be<s16> bone;
  u8 pad78[2];
  be<float> matrix[16];
  be<u16> last_kind;
  be<u16> last_channel;
  be<u32> last_locator;
  be<u32> last_target;
  be<s16> last_bone;
  u8 pad158[2];
  be<float> last_matrix[16];
  be<float> durations[3];
};
GUEST_OFFSET(ConstraintComponent, kind, 64);
GUEST_OFFSET(ConstraintComponent, channel, 66);
GUEST_OFFSET(ConstraintComponent, locator, 68);
GUEST_OFFSET(ConstraintComponent, target, 72);
GUEST_OFFSET(ConstraintComponent, bone, 76);
GUEST_OFFSET(ConstraintComponent, matrix, 80);
GUEST_OFFSET(ConstraintComponent, last_kind, 144);
GUEST_OFFSET(ConstraintComponent, last_channel, 146);
GUEST_OFFSET(ConstraintComponent, last_locator, 148);
GUEST_OFFSET(ConstraintComponent, last_target, 152);
GUEST_OFFSET(ConstraintComponent, last_bone, 156);
GUEST_OFFSET(ConstraintComponent, last_matrix, 160);
GUEST_OFFSET(ConstraintComponent, durations, 224);
constexpr u16 kTargetBone = 1, kTargetLocator = 2, kTargetStored = 3;
constexpr u32 kLocatorMatrix = 96;
constexpr u32 kNodeConstraints = 512;  // of the node: its 112-byte constraint records (the chains' blend stacks)
constexpr u32 kConstraintRecordSize = 112;
constexpr u32 kConstraintRateA = 84, kConstraintRateB = 88;
constexpr u16 kConstraintBlendA = 0x100, kConstraintBlendB = 0x200;
constexpr u16 kNodeConstraintBlend = 0x1000;
constexpr u16 kNodeIntervalReset = 0x0010;
constexpr u32 kHolderConstraintSlots = 136;
inline constexpr u32 kDefaultConstraintRate = guest::render::title::kParamListLinkedSize;  // the f32 at 0x8200464C

void StoreIdentity(Guest& g, u32 component) {
  GuestFrame frame(g, 64);
  g.Call(guest::render::routine::GetVmxConstants, frame.Locals());
  CopyGuestWords(g, component + offsetof(ConstraintComponent, matrix), frame.Locals(), 64);
}

// The owner node's constraint record for the descriptor's index; 0 for a
// negative index or a node without records.
u32 ConstraintRecord(const Guest& g, u32 component) {
  const u32 owner = g.Read<u32>(component + offsetof(SlotComponent, owner));
  const u32 records = g.Read<u32>(owner + kEntityNode + kNodeConstraints);
  const s32 index = DescriptorIndex(g, component);
  if (records == 0 || index < 0) return 0;
  return records + kConstraintRecordSize * static_cast<u32>(index);
}

}  // namespace

// The bone index comes from the object in the handle's table slot, taken
// without the generation test as the title does; an empty slot gives -1.
void SetConstraintBoneTarget(Guest& g, u32 component, u32 handle, u32 name, u16 channel) {
  g.Write<u16>(component + offsetof(ConstraintComponent, channel), channel);
  g.Write<u32>(component + offsetof(ConstraintComponent, target), handle);
  g.Write<u16>(component + offsetof(ConstraintComponent, kind), kTargetBone);
  const u32 object = SlotObject(g, handle);
  g.Write<s16>(component + offsetof(ConstraintComponent, bone), object != 0 ? static_cast<s16>(FindBone(g, object, name)) : s16{-1});
  g.Write<u32>(component + offsetof(ConstraintComponent, locator), 0);
  StoreIdentity(g, component);
}

void SetConstraintLocatorTarget(Guest& g, u32 component, u32 handle, u16 channel) {
  g.Write<u16>(component + offsetof(ConstraintComponent, channel), channel);
  g.Write<u32>(component + offsetof(ConstraintComponent, locator), handle);
  g.Write<u16>(component + offsetof(ConstraintComponent, kind), kTargetLocator);
  g.Write<u32>(component + offsetof(ConstraintComponent, target), 0);
  g.Write<s16>(component + offsetof(ConstraintComponent, bone), -1);
  StoreIdentity(g, component);
}

// Builds the target matrix into `target`, compares the configuration with
// the last update's, stores the cache and the record's two rates. False
// when the target is dead, the kind or channel unknown, or when a negative
// index or a node without constraint records leaves no record to write.
bool PrepareConstraintTarget(Guest& g, u32 component, u32 target, ConstraintApplication& out) {
  const u32 owner = g.Read<u32>(component + offsetof(SlotComponent, owner));
  out.own_bone = -1;
  switch (g.Read<u16>(component + offsetof(ConstraintComponent, kind))) {
    case kTargetBone: {
      const u32 object = LiveObject(g, g.Read<u32>(component + offsetof(ConstraintComponent, target)));
      if (object == 0) return false;
      const s32 bone = g.Read<s16>(component + offsetof(ConstraintComponent, bone));
      EntityBoneMatrix(g, object, bone, target);
      if (object == owner) out.own_bone = bone;
      break;
    }
    case kTargetLocator: {
      const u32 locator = LiveObject(g, g.Read<u32>(component + offsetof(ConstraintComponent, locator)));
      if (locator == 0) return false;
      CopyGuestWords(g, target, locator + kLocatorMatrix, 64);
      break;
    }
    case kTargetStored: CopyGuestWords(g, target, component + offsetof(ConstraintComponent, matrix), 64); break;
    default: return false;
  }
  const u16 channel = g.Read<u16>(component + offsetof(ConstraintComponent, channel));
  if (channel < 1 || channel > 3) return false;
  out.mask = 1u << (channel - 1);
  const auto same16 = [&](u32 a, u32 b) { return g.Read<u16>(component + a) == g.Read<u16>(component + b); };
  const auto same32 = [&](u32 a, u32 b) { return g.Read<u32>(component + a) == g.Read<u32>(component + b); };
  const bool unchanged = same16(144, 64) && same16(146, 66) && same32(148, 68) && same32(152, 72) && same16(156, 76) &&
                         (g.Call(guest::render::routine::Mat44Compare, component + 80, component + 160) & 0xFF) != 0;
  out.changed = !unchanged;
  CopyGuestWords(g, component + offsetof(ConstraintComponent, last_kind), component + offsetof(ConstraintComponent, kind), 16);
  CopyGuestWords(g, component + offsetof(ConstraintComponent, last_matrix), component + offsetof(ConstraintComponent, matrix), 64);
  float rates[3];
  const float zero = Zero(g), numerator = g.Read<float>(guest::core::title::kTickScale);
  for (u32 i = 0; i < 3; ++i) {
    const float duration = g.Read<float>(component + offsetof(ConstraintComponent, durations) + 4 * i);
    rates[i] = duration > zero ? numerator / duration : g.Read<float>(kDefaultConstraintRate);
  }
  out.rate = rates[2];
  out.record = ConstraintRecord(g, component);
  if (out.record == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a constraint names no record of its owner's node; nothing applied");
    return false;
  }
  g.Write<float>(out.record + kConstraintRateA, rates[0]);
  g.Write<float>(out.record + kConstraintRateB, rates[1]);
  return true;
}

// Also the forwarding component's step (the constraint component's update
// after the base update). The constraint record is the chain's blend stack:
// the target matrix is pushed onto it with the own bone (-1 for another
// object's, 0xFFFF in the tag's 16 bits) as the tag, the channel's mask as
// the kind, a change as force-new and the third rate. The push reads its
// force-new flag from the sixth argument register and never the fifth, so
// the change goes sixth and the fifth is 0.
void ApplyConstraintTarget(Guest& g, u32 component) {
  GuestFrame frame(g, 64);
  ConstraintApplication a;
  if (PrepareConstraintTarget(g, component, frame.Locals(), a)) {
    g.Call(guest::render::routine::MatrixBlendStackPush, a.record, frame.Locals(), static_cast<u32>(a.own_bone), a.mask,
           0u, a.changed ? 1u : 0u, a.rate);
  }
}
GUEST_FUNCTION(0x8218D638, ApplyConstraintTarget);

void StartConstraintBlend(Guest& g, u32 component, s32 ticks) {
  if (!IsConstraintSlotActive(g, component)) {
    Refuse(g, component);
    return;
  }
  const float t = static_cast<float>(ticks);
  g.Write<float>(component + offsetof(ConstraintComponent, durations), t < Zero(g) ? Zero(g) : g.Read<float>(guest::core::title::kTickScale) * t);
  if (const u32 record = ConstraintRecord(g, component)) {
    g.Write<u16>(record, static_cast<u16>(g.Read<u16>(record) | kConstraintBlendA));
    g.Write<u16>(record, static_cast<u16>(g.Read<u16>(record) | kConstraintBlendB));
  }
  const u32 owner = g.Read<u32>(component + offsetof(SlotComponent, owner));
  g.Write<u16>(owner + kEntityNodeFlags, static_cast<u16>(g.Read<u16>(owner + kEntityNodeFlags) | kNodeConstraintBlend));
}

bool IsConstraintSlotActive(Guest& g, u32 component) {
  const u32 object = HolderObject(g, component);
  return object != 0 && ArrayEntrySet(g, object, kHolderConstraintSlots, DescriptorIndex(g, component));
}

// A virtual of the component's table: one update with the second duration
// at `count` ticks, then a fresh start: the three durations K0, both target
// records (+64, the last update's at +144) set up anew, the slot's
// constraint record without bit 0x1 and the owner node with bit 0x10. A slot
// that names no record (a negative index, a node without records) has no
// bit cleared.
void StepIntervalAndReset(Guest& g, u32 component, s32 count) {
  const u32 durations = component + offsetof(ConstraintComponent, durations);
  g.Write<float>(durations + 4, static_cast<float>(MultiplySingle(g.Read<float>(guest::core::title::kTickScale),
                                                                  static_cast<double>(count))));
  g.Call(guest::script::routine::ApplyConstraintTarget, component);
  for (u32 i = 0; i < 3; ++i) g.Write<float>(durations + 4 * i, Zero(g));
  g.Call(guest::script::ops::routine::MatrixRecordInit, component + offsetof(ConstraintComponent, kind));
  g.Call(guest::script::ops::routine::MatrixRecordInit, component + offsetof(ConstraintComponent, last_kind));
  if (const u32 record = ConstraintRecord(g, component)) g.Write<u16>(record, static_cast<u16>(g.Read<u16>(record) & ~1u));
  const u32 owner = g.Read<u32>(component + offsetof(SlotComponent, owner));
  g.Write<u16>(owner + kEntityNodeFlags, static_cast<u16>(g.Read<u16>(owner + kEntityNodeFlags) | kNodeIntervalReset));
}

// ---------------------------------------------------------------------------
// Bone target record.

namespace {

constexpr u32 kClass471Owner = 12;  // the target object of the class's update
constexpr u32 kFollowPoint = 36, kFollowEntity = 40, kFollowKind = 44, kFollowBone = 46;
constexpr u32 kTargetFlagA = 716, kTargetFlagB = 717;

constexpr classes::LoadField kClass471Fields[] = {
    {8, classes::FieldKind::kRaw4}, {12, classes::FieldKind::kRaw4}, {16, classes::FieldKind::kRaw4},
    {20, classes::FieldKind::kRaw4}, {24, classes::FieldKind::kRaw4}};
constexpr classes::LoadTableRow kClass471Load{.fields = kClass471Fields};

// The follow fields of Class471 and Class244: the entity's handle, the bone
// kind and the bone that its node finds by name (-1 when it is not alive).
void SetFollowBone(Guest& g, u32 record, u32 handle, u32 name) {
  g.Write<u32>(record + kFollowEntity, handle);
  g.Write<u16>(record + kFollowKind, 0);
  const u32 entity = LiveObject(g, handle);
  g.Write<s16>(record + kFollowBone, entity != 0 ? static_cast<s16>(FindBone(g, entity, name)) : s16{-1});
  g.Write<u32>(record + kFollowPoint, 0);
}

}  // namespace

GUEST_MEMBER_TABLE(kClass471Table,
                   {.size = 56, .vtable = 0x8200BFD8, .head = 8,
                    .members = {{{8, Kind::kU32}, {12, Kind::kU32}, {16, Kind::kF32}, {20, Kind::kF32}, {24, Kind::kF32},
                                 {28, Kind::kU8}, {29, Kind::kU8}, {30, Kind::kU8}, {32, Kind::kU16}, {36, Kind::kU32},
                                 {40, Kind::kU32}, {44, Kind::kU16}, {46, Kind::kU16}, {48, Kind::kU8}, {49, Kind::kU8},
                                 {50, Kind::kU8}, {52, Kind::kU16}}}});

u32 Class471Assign(Guest& g, u32 record, u32 source) { return mem::Assign<kClass471Table, kClass187AssignRow>(g, record, source); }
bool Class471Load(Guest& g, u32 record, u32 stream) { return classes::LoadByTable(g, kClass471Load, record, stream, 0) != 0; }
void Class471LoadSized(Guest& g, u32 record, u32 stream) { classes::LoadSizedByTable(g, kClass471Load, record, stream); }

// Points the record at a bone and clears the two flags of its target
// object. The target word comes raw from an archive: the flags are cleared
// only when it addresses memory in a heap.
void Class471SetTarget(Guest& g, u32 record, u32 handle, u32 name) {
  SetFollowBone(g, record, handle, name);
  const u32 object = g.Read<u32>(record + kClass471Owner);
  if (object == 0) return;
  if (g.Call(guest::core::routine::FindHeapForPointer, object) == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a bone target's object word {:08X} addresses no heap; its flags were left", object);
    return;
  }
  g.Write<u8>(object + kTargetFlagB, 0);
  g.Write<u8>(object + kTargetFlagA, 0);
}

void SetBoneTargetByName(Guest& g, u32 object, u32 target, u32 name) {
  constexpr u32 kPairHandle = 204, kPairBone = 208;
  g.Write<u32>(object + kPairHandle, target != 0 ? g.Read<u32>(target + kEntityOwnHandle) : 0);
  g.Write<u32>(object + kPairBone, 0xFFFFFFFF);
  if (g.Read<u16>(name + kNameLength) != 0 && target != 0) g.Write<u32>(object + kPairBone, static_cast<u32>(FindBone(g, target, name)));
}

// ---------------------------------------------------------------------------
// Follow component.

namespace {

constexpr u32 kFollowRequestArgument = 48, kFollowRequestA = 52, kFollowRequestB = 53;
constexpr u32 kFollowedPoint = 144;
constexpr u32 kSlotWorldMatrix = 18;  // (slot object, out matrix, owner node)
constexpr u32 kSlotReceiveMotion = 48;
constexpr u32 kSlotItemCount = 44, kSlotItem = 56, kSlotFlagB = 64, kSlotFlagA = 66;
constexpr u32 kEntityFollowSlots = 0x1;
constexpr u32 kMotionFlags = offsetof(MotionState, flags);
constexpr u32 kMotionFollowing = 0x20 | 0x100;

u32 EffectSlotObject(Guest& g, u32 owner) {
  return g.Call(guest::effects::routine::Class563DynamicCast, g.Call(guest::render::routine::GetSlotObject, owner + kEntityNode));
}

}  // namespace

GUEST_MEMBER_TABLE(kClass244Table, {.size = 56, .vtable = 0x82009840, .head = 8,
                                    .members = {{{8, Kind::kU8}, {44, Kind::kU16}, {46, Kind::kU16}, {48, Kind::kU32},
                                                 {52, Kind::kU8}, {53, Kind::kU8}}}});

u32 Class244Create(Guest& g, u32 context, u32 owner) { return mem::Create<kClass244Table>(g, context, owner); }

void Class244SetBoneTarget(Guest& g, u32 component, u32 handle, u32 name) { SetFollowBone(g, component, handle, name); }

// The component's head is a ramp record: its update runs first.
void Class244Update(Guest& g, u32 component, u32 argument) {
  g.Call(guest::script::routine::RampRecordUpdate, component, argument);
  const u32 target = g.Read<u32>(component + kClass471Owner);
  if (target == 0) return;
  const u16 kind = g.Read<u16>(component + kFollowKind);
  if (kind == 0) {
    if (const u32 entity = LiveObject(g, g.Read<u32>(component + kFollowEntity))) {
      GuestFrame frame(g, 64);
      EntityBoneMatrix(g, entity, g.Read<s16>(component + kFollowBone), frame.Locals());
      g.Call(guest::objects::routine::SpatialNodeSetLocalTarget, target, frame.Locals() + 48);
    }
  } else if (kind == 1) {
    if (const u32 entity = LiveObject(g, g.Read<u32>(component + kFollowPoint))) {
      g.Call(guest::objects::routine::SpatialNodeSetLocalTarget, target, entity + kFollowedPoint);
    }
  }
  if (g.Read<u8>(component + kFollowRequestA) != 0) {
    g.Call(guest::objects::routine::SpatialNodeSetSignedState, target, g.Read<s32>(component + kFollowRequestArgument));
    g.Write<u8>(component + kFollowRequestA, 0);
  }
  // The second request is a one-shot spawn of one element of the target's
  // emitter.
  if (g.Read<u8>(component + kFollowRequestB) != 0) {
    g.Call(guest::effects::routine::SpawnEmitterElement, target);
    g.Write<u8>(component + kFollowRequestB, 0);
  }
}
GUEST_FUNCTION(0x8218E330, Class244Update);

// Switches the slot object on again and takes the angles from the matrix.
// An owner without a motion state skips the motion steps.
void Class244ResetAttachment(Guest& g, u32 component) {
  const u32 owner = g.Read<u32>(component + offsetof(SlotComponent, owner));
  g.Call(guest::script::routine::UpdateSlotBinding, component, g.Call(guest::effects::routine::Class563GetType));
  if ((g.Read<u32>(owner + kEntityFlags) & kEntityFollowSlots) != 0 && g.Read<u32>(owner + kEntityUsesSlots) != 0 &&
      (g.Read<u8>(component + kFollowRequestA) & 1) != 0) {
    g.Call(guest::render::routine::ResolveThroughSlotObject, owner + kEntityNode, 1u);
  }
  const u32 motion = g.Read<u32>(owner + kEntityMotion);
  if (motion == 0) return;
  g.Write<u32>(motion + kMotionFlags, g.Read<u32>(motion + kMotionFlags) & ~kMotionFollowing);
  g.Call(guest::render::routine::MatrixToAngleVector, g.Call(guest::script::routine::GetRefreshedSubobject, owner), motion + 32);
}

void Class244ApplySlotMotion(Guest& g, u32 component) {
  const u32 owner = g.Read<u32>(component + offsetof(SlotComponent, owner));
  if (const u32 c = EffectSlotObject(g, owner)) g.CallVirtual(c, kSlotReceiveMotion, g.Read<u32>(owner + kEntityMotion));
}

void Class244Tick(Guest& g, u32 component, s32 ticks) {
  const u32 owner = g.Read<u32>(component + offsetof(SlotComponent, owner));
  GuestFrame frame(g, 64);
  const u32 world = frame.Locals();
  if (const u32 slot = g.Call(guest::render::routine::GetSlotObject, owner + kEntityNode)) {
    g.CallVirtual(slot, kSlotWorldMatrix, world, owner + kEntityNode);
  } else {
    CopyGuestWords(g, world, g.Call(guest::script::routine::GetRefreshedSubobject, owner), 64);
  }
  g.Call(guest::script::routine::ComputeVectorState, component, ticks, world);
}

void Class244WriteState(Guest& g, u32 component, u32 stream, bool exact) {
  const u32 owner = g.Read<u32>(component + offsetof(SlotComponent, owner));
  const u8 packed = exact ? 0 : 1;
  const u32 c = EffectSlotObject(g, owner);
  g.Call(guest::core::routine::BitStreamPutBit, stream, c != 0 ? 1u : 0u);
  if (c == 0) return;
  g.Call(guest::core::routine::BitStreamPutBit, stream, (g.CallVirtual<u32>(c, kSlotFlagA) & 0xFF) != 0 ? 1u : 0u);
  const u32 m = g.Call(guest::script::routine::GetRefreshedSubobject, owner);
  WriteTransformHead(g, m, stream, packed);
  const u32 count = g.CallVirtual<u32>(c, kSlotItemCount) & 0xFF;
  g.Call(guest::core::routine::BitStreamWriteU32, stream, count, 8, 1u);
  for (u32 i = 0; i < count; ++i) {
    const u32 o = g.Read<u32>(g.CallVirtual<u32>(c, kSlotItem, i) + kSubRecordTransform);
    g.Call(guest::core::routine::BitStreamPutBit, stream, o != 0 ? 1u : 0u);
    if (o != 0) WriteTransform(g, o, stream, packed);
  }
  g.Call(guest::core::routine::BitStreamPutBit, stream, (g.CallVirtual<u32>(c, kSlotFlagB) & 0xFF) != 0 ? 1u : 0u);
}

// ---------------------------------------------------------------------------
// Node entry component.

namespace {

constexpr u32 kEntryCleared = 56, kEntryEntity = 60, kEntryKind = 64, kEntryBone = 66;
constexpr u16 kEntryKindEntity = 1, kEntryKindOwner = 3;
constexpr u32 kHolderPermissions = 128;
constexpr u32 kNodeEntries = 508, kNodeEntryFlagWord = 370;
constexpr u32 kEntrySize = 32, kEntryFlags = 24;
constexpr u16 kEntryOn = 0x1, kEntrySwitchedOn = 0x2, kEntrySnapped = 0x4;
constexpr u16 kNodeEntrySwitched = 0x10;

// Entry `index` of the node's table; 0 for a negative index or no table.
u32 NodeEntry(const Guest& g, u32 node, s32 index) {
  const u32 entries = g.Read<u32>(node + kNodeEntries);
  if (entries == 0 || index < 0) return 0;
  return entries + kEntrySize * static_cast<u32>(index);
}
u16 EntryFlags(const Guest& g, u32 entry) { return g.Read<u16>(entry + kEntryFlags); }
void SetEntryFlags(const Guest& g, u32 entry, u16 flags) { g.Write<u16>(entry + kEntryFlags, flags); }
u32 OwnerNode(const Guest& g, u32 component) { return g.Read<u32>(component + offsetof(SlotComponent, owner)) + kEntityNode; }

}  // namespace

void SetNodeEntryEnabled(Guest& g, u32 node, s32 index, bool on) {
  const u32 entry = NodeEntry(g, node, index);
  if (entry == 0) return;
  const u16 flags = EntryFlags(g, entry);
  SetEntryFlags(g, entry, on ? static_cast<u16>(flags | kEntryOn | kEntrySwitchedOn) : static_cast<u16>(flags & ~kEntryOn));
  g.Write<u16>(node + kNodeEntryFlagWord, static_cast<u16>(g.Read<u16>(node + kNodeEntryFlagWord) | kNodeEntrySwitched));
}

void SetNodeEntryFirstValue(Guest& g, u32 node, s32 index, float value) {
  const u32 entry = NodeEntry(g, node, index);
  if (entry == 0) return;
  g.Write<float>(entry, value);
  if ((EntryFlags(g, entry) & kEntrySnapped) != 0) g.Write<float>(entry + 4, Zero(g));
  g.Write<float>(entry + 8, Zero(g));
  SetEntryFlags(g, entry, static_cast<u16>(EntryFlags(g, entry) & ~kEntrySnapped));
}

void SetNodeEntrySecondValue(Guest& g, u32 node, s32 index, float value) {
  const u32 entry = NodeEntry(g, node, index);
  if (entry == 0) return;
  g.Write<float>(entry + 4, value);
  if ((EntryFlags(g, entry) & kEntrySnapped) != 0) g.Write<float>(entry, Zero(g));
  g.Write<float>(entry + 8, Zero(g));
  SetEntryFlags(g, entry, static_cast<u16>(EntryFlags(g, entry) & ~kEntrySnapped));
}

bool Class270IsEntryAllowed(Guest& g, u32 component) {
  const s32 index = DescriptorIndex(g, component);
  if (index < 0) return false;
  const u32 object = HolderObject(g, component);
  return object != 0 && ArrayEntrySet(g, object, kHolderPermissions, index);
}

void Class270Enable(Guest& g, u32 component) {
  if (Class270IsEntryAllowed(g, component)) {
    SetNodeEntryEnabled(g, OwnerNode(g, component), DescriptorIndex(g, component), true);
  } else {
    Refuse(g, component);
  }
}

void Class270Disable(Guest& g, u32 component) { SetNodeEntryEnabled(g, OwnerNode(g, component), DescriptorIndex(g, component), false); }

void Class270SetValues(Guest& g, u32 component, float first, float second, u8 snap) {
  g.Write<u16>(component + kEntryKind, 0);
  g.Write<u32>(component + kEntryEntity, 0);
  g.Write<u32>(component + kEntryCleared, 0);
  const u32 node = OwnerNode(g, component);
  const s32 index = DescriptorIndex(g, component);
  SetNodeEntryFirstValue(g, node, index, first);
  SetNodeEntrySecondValue(g, node, index, second);
  const u32 entry = NodeEntry(g, node, index);
  if (snap == 0 || entry == 0) return;
  g.Write<u32>(entry + 16, g.Read<u32>(entry));
  g.Write<u32>(entry + 20, g.Read<u32>(entry + 4));
  g.Write<float>(entry + 8, Zero(g));
  SetEntryFlags(g, entry, static_cast<u16>(EntryFlags(g, entry) & ~kEntrySnapped));
}
// The positioning component's update (a target that is gone) and the
// one-entry target sync's reader (the values of kind 0) call it.
GUEST_FUNCTION(0x8218DF98, Class270SetValues);

void Class270SetBoneOfEntity(Guest& g, u32 component, u32 handle, u32 name) {
  g.Write<u32>(component + kEntryEntity, handle);
  g.Write<u16>(component + kEntryKind, kEntryKindEntity);
  const u32 entity = LiveObject(g, handle);
  g.Write<s16>(component + kEntryBone, entity != 0 ? static_cast<s16>(FindBone(g, entity, name)) : s16{-1});
  g.Write<u32>(component + kEntryCleared, 0);
}

void Class270SetBoneOfOwner(Guest& g, u32 component, u32 name) {
  g.Write<u32>(component + kEntryCleared, 0);
  g.Write<u16>(component + kEntryKind, kEntryKindOwner);
  g.Write<u32>(component + kEntryEntity, 0);
  g.Write<s16>(component + kEntryBone, static_cast<s16>(FindBone(g, g.Read<u32>(component + offsetof(SlotComponent, owner)), name)));
}

void Class270ResolveHandles(Guest& g, u32 component, u32 argument) {
  const s32 index = g.Read<s16>(g.Read<u32>(component + kComponentDescriptor) + kDescriptorPairedIndex);
  g.Call(guest::world::routine::FadeEntrySetSwitchLayer, OwnerNode(g, component), index + 1, 1u, static_cast<s32>(argument));
}

// ---------------------------------------------------------------------------
// Target channel forwarders.

namespace {

constexpr u32 kChannelTarget = 12;
constexpr u32 kChannelSyncBlock = 36;
constexpr u32 kModeValue = 532, kModeFlagValue = 536, kModeWord = 540;

u32 ChannelTarget(Guest& g, u32 component) {
  return classes::DynamicCast<AddressOf(guest::objects::routine::Class90GetType)>(g, g.Read<u32>(component + kChannelTarget));
}


}  // namespace

void CallChannelNodeSetChannelB(Guest& g, u32 node, u32 source, u8 flag, u8 randomise, s32 length, float value,
                                float level_a, float level_b) {
  g.ctx.r3.u64 = node;
  g.ctx.r5.u64 = source;
  g.ctx.r8.u64 = flag;
  g.ctx.r9.u64 = randomise;
  g.ctx.r10.s64 = length;
  g.ctx.f[1] = value;
  g.ctx.f[2] = level_a;
  g.ctx.f[3] = level_b;
  g.CallAt(AddressOf(guest::render::routine::ChannelNodeSetChannelB));
}

void Class90SetChannelMode(Guest& g, u32 object, u8 flag, u32 word) {
  if (word == 0) {
    g.Write<float>(object + kModeValue, flag != 0 ? One(g) : Zero(g));
    return;
  }
  g.Write<float>(object + kModeFlagValue, flag != 0 ? One(g) : g.Read<float>(guest::core::title::kFloatMinusOne));
  g.Write<u32>(object + kModeWord, word);
}

void TargetSetChannelMode(Guest& g, u32 component, u8 flag, u32 word) {
  if (const u32 target = ChannelTarget(g, component)) Class90SetChannelMode(g, target, flag, word);
}

void TargetSetChannelA(Guest& g, u32 component, u32 word, s32 count) {
  if (const u32 target = ChannelTarget(g, component)) {
    g.Call(guest::render::routine::ChannelNodeSetChannelA, target, word, 0u, 0u, 0u, 0u, count, One(g));
  }
}

void TargetSetChannelAByHandle(Guest& g, u32 component, u32 handle, u8 byte, u8 derive, s32 count, float x) {
  const u32 target = ChannelTarget(g, component);
  if (target == 0 || handle == 0 || LiveObject(g, handle) == 0) return;
  g.Call(guest::render::routine::ChannelNodeSetChannelA, target, 0xFFFFFFFFu, handle, 0u, byte, derive, count, x);
}

void TargetSetChannelB(Guest& g, u32 component, s32 count, float x) {
  if (const u32 target = ChannelTarget(g, component)) CallChannelNodeSetChannelB(g, target, 0, 0, 0, count, x, One(g), One(g));
}

void TargetSetChannelBByHandle(Guest& g, u32 component, u32 handle, u8 byte, u8 derive, s32 count, float y, float z) {
  const u32 target = ChannelTarget(g, component);
  if (target == 0 || handle == 0 || LiveObject(g, handle) == 0) return;
  CallChannelNodeSetChannelB(g, target, handle, byte, derive, count, One(g), y, z);
}

// The base level's block, then the component's: the target's channel state
// when the target is a Class90 (its two channels and their counters, the
// Class90 state writer and reader). A mode with both bits only sends.
void SyncTargetChannels(Guest& g, u32 component, u32 sync) {
  g.Call(guest::script::routine::RampRecordSync, component, sync);
  const u32 mode = g.Read<u32>(sync + offsetof(BitSyncContext, mode));
  const u32 block = component + kChannelSyncBlock;
  if ((mode & sync_mode::kWrite) != 0) {
    const u32 w = g.Call(guest::script::routine::BitSyncWriteFlag, sync, block, 1);
    if (w == 0) return;
    if (const u32 target = ChannelTarget(g, component)) g.Call(guest::input::routine::Class90WriteState, target, w);
    g.Call(guest::script::routine::BitSyncCommitValue, sync);
  } else if ((mode & sync_mode::kRead) != 0) {
    const u32 r = g.Call(guest::script::routine::BitSyncReadValue, sync, block);
    if (r == 0) return;
    if (const u32 target = ChannelTarget(g, component)) g.Call(guest::input::routine::Class90ReadState, target, r);
    g.Write<u32>(sync + offsetof(BitSyncContext, open_state), 0);
  }
}

// ---------------------------------------------------------------------------
// Class670 and Class504.

namespace {

struct Class670Defaults {
  u32 offset;
  u32 title;  // the title float stored, or 0 for a plain word
  u32 word;
};

}  // namespace

u32 Class670Construct(Guest& g, u32 object, u32 owner) {
  using namespace guest::core::title;
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u8>(object + 12, 0);
  g.Write<u16>(object + 48, 0);
  g.Write<u16>(object + 50, 0);
  g.Write<u32>(object + 52, 0);
  for (u32 v = 0; v < 3; ++v) {
    for (u32 i = 0; i < 3; ++i) g.Write<u32>(object + 64 + 16 * v + 4 * i, g.Read<u32>(v < 2 ? kFloatZero : kFloatOne));
  }
  g.Write<u8>(object + 112, 1);
  g.Write<s32>(object + 128, -1);
  const Class670Defaults defaults[] = {{132, kFloatOne, 0}, {136, kFloatFour, 0}, {140, kJointShort, 0}, {144, kFloatOne, 0},
                                       {148, kFloatFour, 0}, {152, kJointShort, 0}, {156, kFloatHalf, 0}, {160, kFloatHalf, 0},
                                       {164, kCubeAngle, 0}, {172, 0, 0}, {176, kFloatOne, 0}, {180, kFloatOne, 0},
                                       {184, 0, 0}, {188, 0, 0}, {192, 0, 0}};
  for (const Class670Defaults& d : defaults) g.Write<u32>(object + d.offset, d.title != 0 ? g.Read<u32>(d.title) : d.word);
  g.Write<u8>(object + 168, 0);
  g.Write<u8>(object + 169, 0);
  g.Write<u32>(object, 0x8200C088);
  return object;
}

GUEST_MEMBER_TABLE(kClass670Table, {.size = 208, .alignment = 16, .vtable = 0x8200C088, .head = 128,
                                    .members = {{{128, Kind::kU32}, {132, Kind::kF32}, {136, Kind::kF32}, {140, Kind::kF32},
                                                 {144, Kind::kF32}, {148, Kind::kF32}, {152, Kind::kF32}, {156, Kind::kF32},
                                                 {160, Kind::kF32}, {164, Kind::kF32}, {168, Kind::kU8}, {169, Kind::kU8},
                                                 {172, Kind::kU32}, {176, Kind::kF32}, {180, Kind::kF32}, {184, Kind::kU32},
                                                 {188, Kind::kU32}, {192, Kind::kU32}}}});

// The creator that Class670's type getter names: the constructor over a
// block of the table's size and alignment from the heap's allocator; 0 when
// the allocator gives none.
u32 Class670Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = classes::AllocateInHeap(g, heap, kClass670Table.size, kClass670Table.alignment);
  return object != 0 ? Class670Construct(g, object, owner) : 0;
}

u32 Class670Assign(Guest& g, u32 object, u32 other) {
  g.Call(flow::routine::VectorRecordAssign, object, other);
  mem::AssignMembers<kClass670Table>(g, object, other);
  return object;
}
GUEST_FUNCTION(0x8218DA50, Class670Assign);

// The u16 rows at +28, +30, +54 and +56 copy the bytes beside the flag
// bytes with them (+57 among them, which the constructor never writes).
GUEST_MEMBER_TABLE(kClass504Table, {.size = 60, .vtable = 0x8200C134, .head = 8,
                                    .members = {{{8, Kind::kU32}, {12, Kind::kU32}, {16, Kind::kF32}, {20, Kind::kF32},
                                                 {24, Kind::kF32}, {28, Kind::kU16}, {30, Kind::kU16}, {32, Kind::kU16},
                                                 {36, Kind::kU32}, {40, Kind::kU32}, {44, Kind::kU16}, {46, Kind::kU16},
                                                 {48, Kind::kU32}, {52, Kind::kU8}, {53, Kind::kU8}, {54, Kind::kU16},
                                                 {56, Kind::kU16}, {58, Kind::kU16}}}});

u32 Class504Assign(Guest& g, u32 object, u32 other) { return mem::Assign<kClass504Table, kClass187AssignRow>(g, object, other); }
GUEST_FUNCTION(0x8218E240, Class504Assign);

}  // namespace corvale::guest::script::flow
