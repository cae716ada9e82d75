// The slot-object component of a world entity (its queries, switches and
// state sync) and the two serialisers beside it: the owner snapshot and the
// node's shape field.
#include "guest/script/flow/entity_components.h"

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/script/title_data.h"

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

void Class187Destroy(Guest& g, u32 component) {
  g.Write<u32>(component, kClass187Table.vtable);
  SwitchSlotObject(g, component, false);
  g.Call(guest::script::routine::UpdateSlotBinding, component, 0u);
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

// Motion-state fields of the snapshot.
constexpr u32 kMotionAngles = 32;
constexpr u32 kMotionValueA = 64;
constexpr u32 kMotionValueB = 68;
constexpr u32 kMotionTarget = 84;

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

// One sub-record's transform: position, rotation rows and two vectors.
void WriteTransform(Guest& g, u32 x, u32 stream, u8 packed) {
  g.Call(guest::script::routine::BitSyncWriteVec3, x + 48, stream, kPositionBits[0], kPositionBits[1], packed);
  g.Call(guest::script::routine::BitSyncWriteMatrix3, x, stream, kAngleBits[0], kAngleBits[1], packed);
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
  SyncBaseState(g, object, sync);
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

void SyncBaseState(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the base-level state sync of a family-F12 object is a least form; nothing synchronised");
}

}  // namespace corvale::guest::script::flow
