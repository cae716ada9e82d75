// The camera queries that scripts ask of world objects: where an object or
// one of its attach points lies on a camera's screen, where a second point
// lies relative to an attach point, and the heading or pitch at which an
// attach point aims at a target. Every step is rounded to single precision.
#include <cmath>

#include "guest/kit/binding.h"
#include "guest/kit/fp.h"
#include "guest/kit/vector.h"
#include "guest/render/render_context.h"
#include "guest/console/routines.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/position_queries.h"
#include "guest/script/commands/title_data.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/flow/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/ops/op_values.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {

namespace {

using ops::Owns;
using render::CameraView;
namespace camera_view = render::camera_view;

constexpr u32 kVec = 16;
constexpr u32 kMatrix = 64;
constexpr u32 kNameSize = 40;
constexpr u32 kTranslation = 48;  // row 3 of a 4x4 matrix

// A world object's embedded spatial node (the entity's node) has slot 36,
// which names an attach point's index ((name, 0) -> index, negative for
// none), and slot 37, which writes its 4x4 world matrix ((index, matrix));
// the two floats whose product is the object's size; the entity's motion
// record holds its motion in its first 16 bytes (0 none).
constexpr u32 kSizeA = 368, kSizeB = 372;
constexpr u32 kSlotAttachIndex = 36, kSlotAttachMatrix = 37;
// A Class563 slot object's vector (slot 59: (out)).
constexpr u32 kSlotVector = 59;

// A camera record: its position, its render view, the depth scale (the
// view's zoom ratio) and its 4x4 matrix (the view's world matrix).
constexpr u32 kCameraPosition = 0;
constexpr u32 kCameraView = 4544;
constexpr u32 kCameraDepthScale = kCameraView + offsetof(CameraView, zoom_ratio);
constexpr u32 kCameraMatrix = kCameraView + offsetof(CameraView, world_matrix);

constexpr s32 kAnyExtent = -1;

float Float(Guest& g, u32 at) {
  EnterScalarFloatMode(g.ctx);
  return g.Read<float>(at);
}
float Lane(Guest& g, u32 v, u32 i) { return g.Read<float>(v + 4 * i); }
void SetLane(Guest& g, u32 v, u32 i, float x) { g.Write<float>(v + 4 * i, x); }
void CopyWords(Guest& g, u32 to, u32 from, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}
void Clear(Guest& g, u32 at, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(at + i, 0);
}

// An element slot's value, K0 when it holds no element.
float ValueOrK0(Guest& g, u32 slot) { return ops::ValueOrUnset(g, slot, K0(g)); }

s32 AttachIndexByName(Guest& g, u32 object, u32 name) {
  return g.CallVirtual<s32>(object + flow::kEntityNode, kSlotAttachIndex, name, 0u);
}
void AttachMatrix(Guest& g, u32 object, s32 index, u32 out) {
  g.CallVirtual(object + flow::kEntityNode, kSlotAttachMatrix, index, out);
}

// An attach point given by a name and an element: an empty name with an
// element is the element's integer value; otherwise the node's index of the
// name built by `format` (the name, with the element's integer appended when
// there is one) into a cleared buffer.
template <class Format>
s32 AttachIndex(Guest& g, u32 object, u32 name, u32 slot, Format format) {
  if (g.Read<u16>(name + offsetof(core::ObjectName, length)) == 0 && Owns(slot)) return ops::IntegerOf(g, slot, 0);
  GuestFrame frame(g, kNameSize);
  const u32 buffer = frame.Locals();
  Clear(g, buffer, kNameSize);
  format(buffer);
  return AttachIndexByName(g, object, buffer);
}


float Dot3(Guest& g, u32 a, u32 b) {
  EnterScalarFloatMode(g.ctx);
  return (Lane(g, a, 0) * Lane(g, b, 0) + Lane(g, a, 1) * Lane(g, b, 1)) + Lane(g, a, 2) * Lane(g, b, 2);
}
// v = (row0 . v, row1 . v, row2 . v) over three components; the fourth lane
// is kept.
void IntoAxes(Guest& g, u32 rows, u32 v) {
  const float x = Dot3(g, rows, v), y = Dot3(g, rows + kVec, v), z = Dot3(g, rows + 2 * kVec, v);
  SetLane(g, v, 0, x);
  SetLane(g, v, 1, y);
  SetLane(g, v, 2, z);
}
void FlipBySignMask(Guest& g, u32 v) {
  for (u32 i = 0; i < kVec; i += 4) g.Write<u32>(v + i, g.Read<u32>(v + i) ^ g.Read<u32>(guest::script::title::kSizedBoxSignMask + i));
}

}  // namespace

// ---------------------------------------------------------------------------
// The screen position of an object's attach point, or of its bounds.

float ObjectScreenQueryEvaluate(Guest& g, u32 query) {
  const auto& q = g.At(Ptr<ObjectScreenQuery>(query));
  const u32 object = g.Call(guest::script::routine::EvaluateObjectRef, query + offsetof(ObjectScreenQuery, object), 1u);
  if (object == 0) return Float(g, guest::core::title::kFloatMinusOne);
  const u32 kind = q.kind;
  if (kind == kScreenObjectSize) return Float(g, object + kSizeA) * Float(g, object + kSizeB);
  const u32 camera = g.Call(guest::script::routine::CameraStackSelect, query + offsetof(ObjectScreenQuery, camera), 1u);
  if (camera == 0) return Float(g, guest::core::title::kFloatMinusOne);

  GuestFrame frame(g, kMatrix + 4 * kVec + sizeof(CameraView));
  const u32 local = frame.Locals(), point = local + kMatrix, still = point + kVec, screen = still + kVec, extent = screen + kVec;
  const u32 view = extent + kVec;
  const u32 name = query + offsetof(ObjectScreenQuery, point_name);
  if (q.point_source == 0) {
    u32 matrix = 0;
    if (g.Read<u16>(name + offsetof(core::ObjectName, length)) != 0) {
      const s32 index = AttachIndexByName(g, object, name);
      if (index >= 0) {
        AttachMatrix(g, object, index, local);
        matrix = local;
      }
    }
    if (matrix == 0) matrix = g.Call(guest::script::routine::GetRefreshedSubobject, object);
    CopyWords(g, point, matrix + kTranslation, kVec);
    const float height = ValueOrK0(g, q.height);
    SetLane(g, point, 2, Lane(g, point, 2) + height);
  } else {
    // The index reaches slot 37 as the node gives it: what a negative one
    // means is the node's class's to say.
    AttachMatrix(g, object, AttachIndexByName(g, object, name), local);
    Clear(g, still, kVec);
    const u32 record = g.Read<u32>(object + flow::kEntityMotion);
    CopyWords(g, screen, record != 0 ? record : still, kVec);
    const float speed = ValueOrK0(g, q.speed);
    g.Call(guest::script::flow::routine::ComputeInterceptPoint, camera + kCameraPosition, still, local + kTranslation, screen, speed, point);
  }

  const u32 camera_view = camera + kCameraView;
  g.Call(guest::render::routine::CameraViewReset, view);
  g.Write<u32>(view, g.Read<u32>(view) | camera_view::kFlagDisplayPixels);
  g.Call(guest::effects::routine::SetViewProjectionFromExtents, view, camera_view);
  const auto plane = [&](u32 row) { return Float(g, view + offsetof(CameraView, local_volume) + 16 * row + 12); };
  const float half = Float(g, guest::core::title::kFloatHalf);
  const float half_y = std::fabs(plane(4) + plane(5)) * half;
  const float half_x = std::fabs(plane(3) + plane(2)) * half;

  Clear(g, screen, 2 * kVec);
  const bool bounds = q.bounds != 0 || kind == kScreenWidth || kind == kScreenHeight || kind == kScreenAll;
  const u32 visible = bounds ? g.Call(guest::script::routine::ProjectNodeBounds, query, camera_view, object + flow::kEntityNode, screen, extent)
                             : g.Call(guest::render::routine::ProjectPointToScreen, camera_view, point, screen, kAnyExtent, kAnyExtent);
  if ((visible & 0xFF) == 0) return K0(g);

  const bool normalise = q.normalise != 0;
  const float size = Float(g, guest::core::title::kFloatTwo);
  const auto x = [&] { return normalise ? Lane(g, screen, 0) / half_x : Lane(g, screen, 0); };
  const auto y = [&] { return normalise ? Lane(g, screen, 1) / half_y : Lane(g, screen, 1); };
  const auto width = [&] {
    if (!normalise) return Lane(g, extent, 0);
    const float scale = size * half_x;
    return Lane(g, extent, 0) / scale;
  };
  const auto height = [&] {
    if (!normalise) return Lane(g, extent, 1);
    const float scale = size * half_y;
    return Lane(g, extent, 1) / scale;
  };
  switch (kind) {
    case kScreenX: return x();
    case kScreenY: return y();
    case kScreenWidth: return width();
    case kScreenHeight: return height();
    case kScreenPoint:
    case kScreenAll: {
      const u32 record = FrameWord(g, offsetof(EvaluationFrame, record));
      if (record != 0) {
        g.Write<float>(record + kResultX, x());
        g.Write<float>(record + kResultY, y());
        g.Write<float>(record + kResultDepth, kind == kScreenPoint ? Lane(g, screen, 2) * Float(g, camera + kCameraDepthScale) : Lane(g, screen, 2));
        if (kind == kScreenAll) {
          g.Write<float>(record + kResultWidth, width());
          g.Write<float>(record + kResultHeight, height());
        }
      }
      return K1(g);
    }
    default: return Float(g, guest::core::title::kFloatMinusOne);
  }
}
GUEST_FUNCTION(0x8225AF20, ObjectScreenQueryEvaluate);

// ---------------------------------------------------------------------------
// A second point relative to an attach point of an object.

float RelativePositionQueryEvaluate(Guest& g, u32 query) {
  const auto& q = g.At(Ptr<RelativePositionQuery>(query));
  const u32 flags = q.flags;
  const u32 a = g.Call(guest::script::routine::EvaluateObjectRef, query + offsetof(RelativePositionQuery, object_a), 1u);
  if (a == 0) return K0(g);
  const auto side_name = [&](u8 side) {
    return [&g, query, side](u32 buffer) { g.Call(guest::script::routine::Class229FormatValueName, query, buffer, side); };
  };
  const s32 index_a = AttachIndex(g, a, query + offsetof(RelativePositionQuery, name_a), q.index_a, side_name(1));

  GuestFrame frame(g, 2 * kMatrix + 2 * kVec);
  const u32 matrix = frame.Locals(), axes = matrix + kMatrix, point = axes + kMatrix, v = point + kVec;
  const bool second_axes = (flags & kRelativeSecondAxes) != 0;
  switch (q.source) {
    case kRelativeToObject: {
      const u32 b = g.Call(guest::script::routine::EvaluateObjectRef, query + offsetof(RelativePositionQuery, object_b), 1u);
      if (b == 0) return K0(g);
      const s32 index_b = AttachIndex(g, b, query + offsetof(RelativePositionQuery, name_b), q.index_b, side_name(0));
      AttachMatrix(g, b, index_b, matrix);
      CopyWords(g, point, matrix + kTranslation, kVec);
      if (second_axes) AttachMatrix(g, b, index_b, axes);
      break;
    }
    case kRelativeToClass67: {
      const u32 c = g.Call(guest::script::routine::OwnedRefGetAsClass67, query + offsetof(RelativePositionQuery, class67), 1u);
      if (c == 0) return K0(g);
      CopyWords(g, point, c + kClass67Position, kVec);
      if (second_axes) CopyWords(g, axes, c + kClass67Matrix, 3 * kVec);
      break;
    }
    case kRelativeToFrame: {
      const u32 m = FrameContextMatrix(g);
      if (m == 0) return K0(g);
      CopyWords(g, point, m + kTranslation, kVec);
      if (second_axes) CopyWords(g, axes, m, 3 * kVec);
      break;
    }
    case kRelativeToCamera: {
      const u32 camera = g.Call(guest::script::routine::CameraStackSelect, query + offsetof(RelativePositionQuery, camera), 1u);
      if (camera == 0) return K0(g);
      CopyWords(g, point, camera + kCameraPosition, kVec);
      if (second_axes) CopyWords(g, axes, camera + kCameraMatrix, 3 * kVec);
      break;
    }
    // Any other source names no second point, so there is no offset to
    // measure: no answer, as for a missing point.
    default: return K0(g);
  }
  g.Call(guest::script::routine::GetOffsetFromObjectOrigin, a, static_cast<u32>(index_a), point, v);
  if ((flags & kRelativeFlip) != 0) FlipBySignMask(g, v);
  if ((flags & kRelativeOwnAxes) != 0) {
    AttachMatrix(g, a, index_a, matrix);
    IntoAxes(g, matrix, v);
  } else if (second_axes) {
    IntoAxes(g, axes, v);
  }

  const bool squared = (flags & kRelativeSquared) != 0;
  const u32 kind = q.kind;
  switch (kind) {
    case kRelativeFlat: SetLane(g, v, 2, K0(g)); [[fallthrough]];
    case kRelativeDistance: {
      const float length = Dot3(g, v, v);
      return squared ? length : std::sqrt(length);
    }
    case 0:
    case 1:
    case 2: {
      EnterScalarFloatMode(g.ctx);
      const float c = Lane(g, v, kind);
      if ((flags & kRelativeSigned) == 0) return squared ? c * c : std::fabs(c);
      if (!squared) return c;
      const float side = c >= K0(g) ? K1(g) : Float(g, guest::core::title::kFloatMinusOne);
      return (c * c) * side;
    }
    // Kinds past the distances name no component of the offset.
    default: return K0(g);
  }
}
GUEST_FUNCTION(0x8225A7C8, RelativePositionQueryEvaluate);

// ---------------------------------------------------------------------------
// The heading or pitch at which an attach point aims at a target.

namespace {

// The circle offset: v moves by the radius around the direction of v, at
// the angle, in the plane across it that the title's up vector fixes.
void CircleOffset(Guest& g, u32 query, u32 v, u32 scratch) {
  const auto& q = g.At(Ptr<AimAngleQuery>(query));
  const u32 d = g.Call(guest::script::routine::EvaluateObjectRef, query + offsetof(AimAngleQuery, object_b), 1u);
  if (d == 0) return;
  const float radius = Owns(q.amount) ? ValueOrK0(g, q.amount) : Float(g, d + kSizeA) * Float(g, d + kSizeB);
  if (!(radius > K0(g))) return;
  const float angle = ValueOrK0(g, q.angle);
  CopyWords(g, scratch, v, kVec);
  g.Call(guest::math::routine::Vec3Normalize, scratch);
  PPCContext& ctx = g.ctx;
  const Vec128 p1 = LoadVector(g.base, guest::core::title::kRotateZxy), p2 = LoadVector(g.base, guest::core::title::kRotateYzx);
  const auto perm = [](Vec128 a, Vec128 control) { return VectorPermute(a, a, control); };
  const auto cross = [&](Vec128 a, Vec128 b) {
    return VectorSubtractFloat(ctx, VectorMultiplyFloat(ctx, perm(a, p2), perm(b, p1)), VectorMultiplyFloat(ctx, perm(a, p1), perm(b, p2)));
  };
  const Vec128 u = LoadVector(g.base, scratch);
  StoreVector(g.base, scratch, cross(LoadVector(g.base, title::kCircleUp), u));
  g.Call(guest::math::routine::Vec3Normalize, scratch);
  const Vec128 w = LoadVector(g.base, scratch);
  const Vec128 x = cross(u, w);
  EnterScalarFloatMode(ctx);
  const float cosine_arg = angle * Float(g, guest::math::title::kMathConstAngleFactor);
  const float sine_arg = angle * Float(g, title::kCircleSineScale);
  const float along_x = static_cast<float>(g.Call(guest::console::routine::Cosine, static_cast<double>(cosine_arg))) * radius;
  const float along_w = static_cast<float>(g.Call(guest::console::routine::Sine, static_cast<double>(sine_arg))) * radius;
  Vec128 r = VectorAddFloat(ctx, LoadVector(g.base, v), VectorMultiplyFloat(ctx, FloatsInGuestOrder(along_x, along_x, along_x, along_x), x));
  r = VectorAddFloat(ctx, r, VectorMultiplyFloat(ctx, FloatsInGuestOrder(along_w, along_w, along_w, along_w), w));
  StoreVector(g.base, v, r);
  EnterScalarFloatMode(ctx);
}

}  // namespace

float AimAngleQueryEvaluate(Guest& g, u32 query) {
  const auto& q = g.At(Ptr<AimAngleQuery>(query));
  const u32 flags = q.flags;
  const u32 a = g.Call(guest::script::routine::EvaluateObjectRef, query + offsetof(AimAngleQuery, object_a), 1u);
  if (a == 0) return K0(g);
  const auto named = [&g, query](u32 name, u32 slot) {
    return [&g, query, name, slot](u32 buffer) { g.Call(guest::script::ops::routine::FormatNameWithValue, query, name, slot, buffer); };
  };
  const u32 name_a = query + offsetof(AimAngleQuery, name_a);
  const s32 index_a = AttachIndex(g, a, name_a, q.index_a, named(name_a, query + offsetof(AimAngleQuery, index_a)));

  GuestFrame frame(g, 3 * kMatrix + 4 * kVec);
  const u32 ma = frame.Locals(), mb = ma + kMatrix, axes = mb + kMatrix, v = axes + kMatrix, target = v + kVec;
  const u32 scratch = target + kVec, w = scratch + kVec;
  AttachMatrix(g, a, index_a, ma);
  const u32 position = ma + kTranslation;
  if (q.kind == kAimRoll) return g.Call(guest::script::routine::MatrixHeadingAngle, ma);

  Clear(g, v, kVec);
  const float speed = ValueOrK0(g, q.speed);
  const bool target_axes = (flags & kAimTargetAxes) != 0;
  bool has_axes = false;
  const auto offset_to = [&](u32 point) { g.Call(guest::script::routine::GetOffsetFromObjectOrigin, a, static_cast<u32>(index_a), point, v); };
  switch (q.source) {
    case kAimAlongAxis: CopyWords(g, v, ma + kVec, kVec); break;
    case kAimAtObject: {
      const u32 b = g.Call(guest::script::routine::EvaluateObjectRef, query + offsetof(AimAngleQuery, object_b), 1u);
      if (b == 0) return K0(g);
      const u32 name_b = query + offsetof(AimAngleQuery, name_b);
      const s32 index_b = AttachIndex(g, b, name_b, q.index_b, named(name_b, query + offsetof(AimAngleQuery, index_b)));
      if (q.lead == 0) {
        AttachMatrix(g, b, index_b, mb);
        offset_to(mb + kTranslation);
      } else {
        g.Call(guest::script::flow::routine::ComputeAimVector, a, index_a, b, index_b, speed, v);
      }
      if (target_axes) {
        AttachMatrix(g, b, index_b, axes);
        has_axes = true;
      }
      break;
    }
    case kAimAtClass67: {
      const u32 c = g.Call(guest::script::routine::OwnedRefGetAsClass67, query + offsetof(AimAngleQuery, class67), 1u);
      if (c == 0) return K0(g);
      offset_to(c + kClass67Position);
      if (target_axes) CopyWords(g, axes, c + kClass67Matrix, 3 * kVec);
      has_axes = target_axes;
      break;
    }
    case kAimAtFrame: {
      const u32 m = FrameContextMatrix(g);
      if (m == 0) return K0(g);
      offset_to(m + kTranslation);
      if (target_axes) CopyWords(g, axes, m, 3 * kVec);
      has_axes = target_axes;
      break;
    }
    case kAimAtCamera: {
      const u32 camera = g.Call(guest::script::routine::CameraStackSelect, query + offsetof(AimAngleQuery, camera), 1u);
      if (camera == 0) return K0(g);
      CopyWords(g, target, camera + kCameraPosition, kVec);
      offset_to(target);
      if (target_axes) CopyWords(g, axes, camera + kCameraMatrix, 3 * kVec);
      has_axes = target_axes;
      break;
    }
    default: break;  // no target: the zero vector
  }

  switch (q.adjustment) {
    case kAimRaise: {
      const float raise = ValueOrK0(g, q.amount);
      SetLane(g, v, 2, Lane(g, v, 2) + raise);
      break;
    }
    case kAimCircle: CircleOffset(g, query, v, scratch); break;
    default: break;
  }
  if ((flags & kAimFlip) != 0) FlipBySignMask(g, v);
  CopyWords(g, target, v, kVec);
  g.Call(guest::math::routine::Vec3Normalize, v);

  const float gravity = ValueOrK0(g, q.gravity);
  if (!(gravity == K0(g))) {
    EnterScalarFloatMode(g.ctx);
    for (u32 i = 0; i < 4; ++i) SetLane(g, target, i, Lane(g, target, i) + Lane(g, position, i));
    const float yaw = g.Call(guest::math::routine::HeadingFromDirection, v);
    const float scale = ValueOrK0(g, q.gravity);
    const float pitch = g.Call(guest::script::flow::routine::ComputeLaunchElevation, position, target, speed, scale, (flags & kAimOtherArc) != 0,
                               (flags & kAimRederive) != 0);
    g.Call(guest::math::routine::DirectionFromAngles, v, yaw, pitch);
  }
  // Target axes are asked for by the flag alone; a target without axes (the
  // attach point's own axis, no target) leaves the aim as it is.
  if ((flags & kAimOwnAxes) != 0) {
    IntoAxes(g, ma, v);
  } else if (has_axes) {
    IntoAxes(g, axes, v);
  }

  switch (q.kind) {
    case kAimHeading: return g.Call(guest::math::routine::HeadingFromDirection, v);
    case kAimPitch: return g.Call(guest::math::routine::ClampedArcSine, Float(g, v + 8));
    case kAimSlotHeading:
    case kAimSlotPitch: {
      const u32 slot = g.Call(guest::render::routine::GetSlotObject, a + flow::kEntityNode);
      const u32 s = g.Call(guest::effects::routine::Class563DynamicCast, slot);
      if (s == 0) return K0(g);
      g.CallVirtual(s, kSlotVector, w);
      if ((flags & kAimOwnAxes) != 0) IntoAxes(g, ma, w);
      if (q.kind == kAimSlotHeading) return g.Call(guest::math::routine::HeadingFromDirection, w);
      return g.Call(guest::math::routine::ClampedArcSine, Float(g, w + 8));
    }
    default: return K0(g);
  }
}
GUEST_FUNCTION(0x82259E78, AimAngleQueryEvaluate);

}  // namespace corvale::guest::script::commands
