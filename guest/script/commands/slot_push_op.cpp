// The slot push op: pushes the parts of the object in an object's selected
// slot. A directed push sends one part from an origin along a direction, an
// angled push one part along a direction built from two angles, a radial push
// every part within a range away from an origin, once at the part's centre
// and once where the push line meets the part's shape. What a push does to a
// part is the slot object's business: the op only computes the points and
// vectors it hands to the slot object's virtuals.
#include <bit>
#include <cmath>
#include <cstddef>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/math/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/title_data.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/title_data.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace rr = guest::render::routine;
namespace mr = guest::math::routine;

// The op.
constexpr u32 kMode = 12;
constexpr u32 kOriginSource = 16;
constexpr u32 kDirectionSource = 20;
constexpr u32 kNodeKey = 24;
constexpr u32 kObjectRef = 64;
constexpr u32 kYawOffset = 108;  // float parameters from here to +128
constexpr u32 kPitchOffset = 112;
constexpr u32 kStrength = 116;
constexpr u32 kYaw = 120;
constexpr u32 kPitch = 124;
constexpr u32 kSpeed = 128;
constexpr u32 kPartSelector = 132;
constexpr u32 kPartName = 136;  // an ObjectName
constexpr u32 kListIndex = 176;
constexpr u32 kRange = 180;
constexpr u32 kSecondRef = 184;

// The object's node and its number of part records.
constexpr u32 kPartCount = flow::kEntityNode + offsetof(render::SlottedNode, record_count);

// A part (a record of the node): its position, the slot object it belongs
// to, the index the slot object's push methods take and its shape.
constexpr u32 kPartPosition = 48;
constexpr u32 kPartOwner = offsetof(render::NodeRecord, slot_object);
constexpr u32 kPartIndex = 252;
constexpr u32 kPartShape = 264;
// The shape's two extents.
constexpr u32 kShapeExtentA = 132;
constexpr u32 kShapeExtentB = 136;

// Virtuals of the slot object, of the node and of a part's shape.
constexpr u32 kSlotNextPart = 19;     // (s32* cursor, -1 starts) -> part or 0
constexpr u32 kSlotHasOwnPart = 22;   // -> 1 when part selector 0 may go on
constexpr u32 kSlotPartTransform = 28;  // (part index, 64-byte out)
constexpr u32 kSlotAngledPush = 31;     // (part index, zero vector, push)
constexpr u32 kSlotAngledPushB = 35;
constexpr u32 kSlotPush = 32;           // (part index, point, push)
constexpr u32 kSlotPushB = 34;
constexpr u32 kSlotPreparePush = 42;    // (0, 1), a Class563 only
constexpr u32 kSlotNodeIndex = 36;      // (key, 0) -> index, negative none
constexpr u32 kSlotNodeTransform = 37;  // (index, 64-byte out)
constexpr u32 kSlotShapeWeight = 34;    // -> f1
constexpr u32 kSlotShapeHit = 39;       // (unit direction, part, point out)

// A transform's direction and position rows; the frame object's transform.
constexpr u32 kDirectionRow = 16;
constexpr u32 kPositionRow = 48;
constexpr u32 kFrameObject = 12;
constexpr u32 kFrameTransform = 16;

// The title's constants, named where other areas first declared them: the
// scale of the extents (kFloatHalf), the strength factor (kClass798ValueDefault),
// the centre and surface push factors (kFrictionScale, kEnclosureStep), the
// random direction's angle range (kDefinitionWrap), the per-lane minimum
// distance (kDuplicateTolerance), the sign mask (kSizedBoxSignMask) and the
// fixed direction (kPickPlane).

// Origin and direction sources.
enum : u32 { kFromPart = 3, kFromFrame = 4, kFromNode = 5, kFromSecond = 7 };
enum : u32 { kDirPart = 0, kDirFrame = 1, kDirNode = 2, kDirFixed = 3, kDirSecond = 4 };

struct Vec {
  float v[4] = {0, 0, 0, 0};
};

// 16-byte vector loads and stores ignore the low four bits of the address.
Vec Load(const Guest& g, u32 address) {
  Vec out;
  for (u32 i = 0; i < 4; ++i) out.v[i] = g.Read<float>((address & ~15u) + 4 * i);
  return out;
}
void Store(Guest& g, u32 address, const Vec& value) {
  for (u32 i = 0; i < 4; ++i) g.Write<float>((address & ~15u) + 4 * i, value.v[i]);
}
Vec Minus(const Vec& a, const Vec& b) {
  Vec out;
  for (u32 i = 0; i < 4; ++i) out.v[i] = a.v[i] - b.v[i];
  return out;
}
Vec Times(const Vec& a, float s) {
  Vec out;
  for (u32 i = 0; i < 4; ++i) out.v[i] = a.v[i] * s;
  return out;
}

// Whether every lane of |d| (d with the sign mask's bits cleared) is below
// the title's minimum distance.
bool WithinMinimum(const Guest& g, const Vec& d) {
  for (u32 i = 0; i < 4; ++i) {
    const u32 mask = g.Read<u32>(guest::script::title::kSizedBoxSignMask + 4 * i);
    const float magnitude = std::bit_cast<float>(std::bit_cast<u32>(d.v[i]) & ~mask);
    if (!(magnitude < g.Read<float>(guest::objects::title::kDuplicateTolerance + 4 * i))) return false;
  }
  return true;
}

bool IsClass563(Guest& g, u32 object) {
  return (g.Call(guest::core::routine::IsKindOf, object, g.Call(guest::effects::routine::Class563GetType)) & 0xFF) != 0;
}

// The part index of a directed or angled push, or -1 when the selection
// fails. Selector 0 asks the slot object for its first part, 1 takes the
// node's part of that name when it is the slot object's, 2 the part that the
// link of the list index leads to (part 0 when the link gives none).
s32 SelectPart(Guest& g, u32 op, u32 object, u32 slot_object) {
  const u32 node = object + flow::kEntityNode;
  GuestFrame frame(g, 16);
  const u32 word = frame.Locals();
  switch (g.Read<u32>(op + kPartSelector)) {
    case 0: {
      if (g.CallVirtual<u32>(slot_object, kSlotHasOwnPart) != 1) return -1;
      g.Write<s32>(word, -1);
      const u32 part = g.CallVirtual<u32>(slot_object, kSlotNextPart, word);
      // A slot object that offers no part has none to push.
      return part != 0 ? g.Read<u8>(part + kPartIndex) : -1;
    }
    case 1: {
      g.Call(rr::FindNodeRecordByName, node, op + kPartName, word);  // ResolveLinkedHandleAndRelease
      const u32 part = g.Read<u32>(word);
      if (part == 0 || g.Read<u32>(part + kPartOwner) != slot_object) return -1;
      return g.Read<u8>(part + kPartIndex);
    }
    case 2: {
      const float value = FloatParam(g, op + kListIndex);
      EnterScalarFloatMode(g.ctx);
      const s32 index = static_cast<s32>(ConvertToWordTruncated(value));
      // A negative index names no part (the title would read before the list).
      if (index < 0 || index >= g.Read<s32>(object + kPartCount)) return -1;
      const s32 link = g.Call(rr::FindRecordForSlot, node, index, 1u);  // LookupSlotIndex
      if (link < 0) return -1;
      g.Write<u32>(word, 0);
      g.Call(rr::ResolveLinkedHandle, node, static_cast<u32>(link), word);
      const u32 part = g.Read<u32>(word);
      return part != 0 ? g.Read<u8>(part + kPartIndex) : 0;
    }
    default:
      return 0;
  }
}

float AngledPush(Guest& g, u32 op, u32 mode, u32 slot_object, u32 part) {
  const float yaw = FloatParam(g, op + kYaw);
  const float pitch = FloatParam(g, op + kPitch);
  const float speed = FloatParam(g, op + kSpeed);
  GuestFrame frame(g, 48);
  const u32 direction = frame.Locals(), zero = direction + 16, push = direction + 32;
  Store(g, direction, Vec{});
  Store(g, zero, Vec{});
  g.Call(mr::DirectionFromAngles, direction, yaw, pitch);
  EnterScalarFloatMode(g.ctx);
  Store(g, push, Times(Load(g, direction), speed));
  if (mode == 3 || mode == 6) g.CallVirtual<void>(slot_object, mode == 3 ? kSlotAngledPush : kSlotAngledPushB, part, zero, push);
  return K1(g);
}

// The radial push over every part of the slot object, away from `origin`.
void RadialPush(Guest& g, u32 op, u32 push_slot, u32 slot_object, const Vec& origin) {
  if (IsClass563(g, slot_object)) g.CallVirtual<void>(slot_object, kSlotPreparePush, 0u, 1u);
  const float strength = FloatParam(g, op + kStrength);
  const float range = FloatParam(g, op + kRange);
  GuestFrame frame(g, 64);
  const u32 cursor = frame.Locals(), difference = cursor + 16, hit = cursor + 32, push = cursor + 48;
  g.Write<s32>(cursor, -1);
  for (u32 part = g.CallVirtual<u32>(slot_object, kSlotNextPart, cursor); part != 0;
       part = g.CallVirtual<u32>(slot_object, kSlotNextPart, cursor)) {
    EnterScalarFloatMode(g.ctx);
    const Vec centre = Load(g, part + kPartPosition);
    Store(g, difference, Minus(centre, origin));
    float distance = 0;
    if (WithinMinimum(g, Load(g, difference))) {
      // The centre sits on the origin: a random direction, at no distance.
      g.Call(mr::RandomConeDirection, difference, g.Read<float>(guest::render::title::kDefinitionWrap));  // RandomDirection
      distance = K0(g);
    } else {
      distance = g.Call(mr::Vec3Normalize, difference);
    }
    EnterScalarFloatMode(g.ctx);
    if (range <= distance) continue;
    const u32 shape = g.Read<u32>(part + kPartShape);
    const float weight = g.CallVirtual<float>(shape, kSlotShapeWeight);
    EnterScalarFloatMode(g.ctx);
    const float extents = g.Read<float>(shape + kShapeExtentA) + g.Read<float>(shape + kShapeExtentB);
    const float scaled = extents * g.Read<float>(guest::core::title::kFloatHalf);
    float s = weight / scaled;
    s = s * g.Read<float>(guest::effects::title::kClass798ValueDefault);
    s = s * (range - distance);
    s = s * strength;
    const u32 index = g.Read<u8>(part + kPartIndex);
    Store(g, push, Times(Load(g, difference), s * g.Read<float>(guest::input::title::kFrictionScale)));
    g.CallVirtual<void>(slot_object, push_slot, index, part + kPartPosition, push);
    g.CallVirtual<void>(shape, kSlotShapeHit, difference, part, hit);
    EnterScalarFloatMode(g.ctx);
    const Vec point = Load(g, hit);
    const Vec surface = Minus(point, origin);
    if (WithinMinimum(g, surface)) continue;
    const Vec inside = Minus(Load(g, part + kPartPosition), point);
    const float length = std::sqrt(inside.v[0] * inside.v[0] + inside.v[1] * inside.v[1] + inside.v[2] * inside.v[2]);
    if (length > g.Read<float>(shape + kShapeExtentA) * g.Read<float>(title::kHitDistanceFactor)) continue;
    Store(g, push, surface);
    g.Call(mr::Vec3Normalize, push);
    EnterScalarFloatMode(g.ctx);
    Store(g, push, Times(Load(g, push), s * g.Read<float>(guest::effects::title::kEnclosureStep)));
    g.CallVirtual<void>(slot_object, push_slot, index, hit, push);
  }
}

}  // namespace

float SlotPushOpExecute(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kObjectRef, 1u);
  if (object == 0 || (g.Call(sr::IsObjectActive, object) & 0xFF) == 0) return K0(g);
  const u32 slot_object = g.Call(rr::GetSlotObject, object + flow::kEntityNode);
  if (slot_object == 0) return K0(g);
  const u32 mode = g.Read<u32>(op + kMode);
  const bool radial = mode == 4 || mode == 7;
  s32 part = 0;
  if (!radial) {
    part = SelectPart(g, op, object, slot_object);
    if (part < 0) return K0(g);
  }
  if (mode != 2 && mode != 5 && !radial) return AngledPush(g, op, mode, slot_object, static_cast<u32>(part));

  // The transforms the origin and direction sources need, in this order.
  const u32 origin_source = g.Read<u32>(op + kOriginSource);
  const u32 direction_source = g.Read<u32>(op + kDirectionSource);
  GuestFrame frame(g, 160);
  const u32 node_transform = frame.Locals(), part_transform = node_transform + 64, vectors = node_transform + 128;
  for (u32 i = 0; i < 160; i += 4) g.Write<u32>(node_transform + i, 0);
  if (origin_source == kFromNode || direction_source == kDirNode) {
    const u32 node = object + flow::kEntityNode;
    const s32 index = g.CallVirtual<s32>(node, kSlotNodeIndex, op + kNodeKey, 0u);
    if (index < 0) return K0(g);
    g.CallVirtual<void>(node, kSlotNodeTransform, index, node_transform);
  }
  if (origin_source == kFromPart || direction_source == kDirPart) {
    g.CallVirtual<void>(slot_object, kSlotPartTransform, static_cast<u32>(part), part_transform);
  }
  Vec second_position, second_direction;
  if (origin_source == kFromSecond || direction_source == kDirSecond) {
    const u32 second = g.Call(sr::EvaluateObjectRef, op + kSecondRef, 1u);
    if (second == 0) return K0(g);
    const u32 matrix = g.Call(sr::GetRefreshedSubobject, second);
    second_position = Load(g, matrix + kPositionRow);
    second_direction = Load(g, matrix + kDirectionRow);
  }
  // The current frame object's transform; a source that asks for it without
  // one fails the op.
  const u32 head = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  const u32 frame_object = head != 0 ? g.Read<u32>(head + kFrameObject) : 0;
  const u32 frame_transform = frame_object != 0 ? g.Read<u32>(frame_object + kFrameTransform) : 0;
  Vec origin;
  switch (origin_source) {
    case kFromPart: origin = Load(g, part_transform + kPositionRow); break;
    case kFromFrame:
      if (frame_transform == 0) return K0(g);
      origin = Load(g, frame_transform + kPositionRow);
      break;
    case kFromNode: origin = Load(g, node_transform + kPositionRow); break;
    case kFromSecond: origin = second_position; break;
    default: break;
  }
  const u32 push_slot = mode == 2 || mode == 4 ? kSlotPush : kSlotPushB;
  if (radial) {
    RadialPush(g, op, push_slot, slot_object, origin);
    return K1(g);
  }

  Vec direction;
  switch (direction_source) {
    case kDirPart: direction = Load(g, part_transform + kDirectionRow); break;
    case kDirFrame:
      if (frame_transform == 0) return K0(g);
      direction = Load(g, frame_transform + kDirectionRow);
      break;
    case kDirNode: direction = Load(g, node_transform + kDirectionRow); break;
    case kDirFixed: direction = Load(g, guest::script::title::kPickPlane); break;
    case kDirSecond: direction = second_direction; break;
    default: break;
  }
  const float yaw_offset = FloatParam(g, op + kYawOffset);
  const float pitch_offset = FloatParam(g, op + kPitchOffset);
  const u32 origin_at = vectors, push = vectors + 16;
  EnterScalarFloatMode(g.ctx);
  // Offsets that are both exactly K0 keep the source's direction as it is
  // (a NaN counts as an offset).
  if (!(yaw_offset == K0(g) && pitch_offset == K0(g))) {
    Store(g, push, direction);
    const float heading = g.Call(mr::HeadingFromDirection, push);  // FloatKernelC
    const float elevation = g.Call(mr::ClampedArcSine, direction.v[2]);
    EnterScalarFloatMode(g.ctx);
    g.Call(mr::DirectionFromAngles, push, heading + yaw_offset, elevation + pitch_offset);
    direction = Load(g, push);
  }
  if (IsClass563(g, slot_object)) g.CallVirtual<void>(slot_object, kSlotPreparePush, 0u, 1u);
  const float strength = FloatParam(g, op + kStrength);
  EnterScalarFloatMode(g.ctx);
  Store(g, origin_at, origin);
  Store(g, push, Times(direction, strength));
  g.CallVirtual<void>(slot_object, push_slot, static_cast<u32>(part), origin_at, push);
  return K1(g);
}
GUEST_FUNCTION(0x82253018, SlotPushOpExecute);

}  // namespace corvale::guest::script::commands
