// An element's target angles blended against its owner's current frame, and
// a motion of the owner started from a source object.
#include <cmath>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/kit/stack_arguments.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/placement/motion_sources.h"
#include "guest/render/title_data.h"
#include "guest/script/classes/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/placement/owner_placement.h"
#include "guest/script/placement/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::placement {

namespace {

constexpr u32 kElementOwner = 4;
constexpr u32 kNodeLocalMatrix = 128;
constexpr u32 kMotionFrame = 32, kMotionBlendFactors = 48;
// The motion record's started motion: its component, its two times and the
// record it was started with.
constexpr u32 kMotionFlags = 96, kMotionComponent = 180, kMotionStartTime = 188, kMotionTime = 192, kMotionStartRecord = 196;
constexpr u32 kMotionStarted = 0x01, kMotionOffsetByLinkedFloat = 0x02, kMotionRecordBit = 0x200;
constexpr u32 kSourceEntries = 88;  // counted array
constexpr u32 kMatrixSize = 64;

// An angle difference is wrapped once by a full turn when its magnitude
// exceeds half a turn, as the title's other angle-difference wraps do.
constexpr u32 kWrapLimit = guest::render::title::kDefinitionWrap;
constexpr u32 kWrapStep = guest::core::title::kMathConstHeadingWrap;

float Title(const Guest& g, u32 at) { return g.Read<float>(at); }

}  // namespace

// The pending-refresh test of step one is the node's own (its update-pending
// flag), so that the frame read here is the one every other reader sees.
// Without the snap threshold's address (0) every axis takes its target angle.
void BlendOwnerAnglesAgainst(Guest& g, u32 element, u32 output, u32 snap_threshold) {
  const u32 owner = g.Read<u32>(element + kElementOwner);
  const u32 node = owner + flow::kEntityNode;
  g.Call(guest::objects::routine::SpatialNodeUpdateIfPending, node);
  GuestFrame frame(g, 16);
  const u32 current = frame.Locals();
  g.Call(guest::render::routine::MatrixToAngleVector, node + kNodeLocalMatrix, current);
  const u32 motion = g.Read<u32>(owner + flow::kEntityMotion);
  if (g.Call(classes::routine::FamilyF12BaseDynamicCast, owner) == 0) {
    flow::CopyGuestWords(g, output, motion + kMotionFrame, 16);
    return;
  }
  EnterScalarFloatMode(g.ctx);
  const double k0 = Title(g, guest::core::title::kFloatZero), k1 = Title(g, guest::core::title::kFloatOne);
  const double limit = Title(g, kWrapLimit), step = Title(g, kWrapStep);
  const double snap = snap_threshold != 0 ? Title(g, snap_threshold) : 0.0;
  for (u32 i = 0; i < 3; ++i) {
    const double a = g.Read<float>(motion + kMotionFrame + 4 * i);
    const double b = g.Read<float>(current + 4 * i);
    const double c = g.Read<float>(motion + kMotionBlendFactors + 4 * i);
    double d = SubtractSingle(a, b);
    if (std::fabs(d) > limit) d = d < k0 ? AddSingle(d, step) : SubtractSingle(d, step);
    double out = a;
    if (std::fabs(d) < snap) {
      const double blended = MultiplyAddSingle(SubtractSingle(k1, c), d, MultiplySingle(c, k0));
      out = AddSingle(b, blended);
    }
    g.Write<float>(output + 4 * i, static_cast<float>(out));
  }
}

// (element, output, a word its callers pass on, which it does not use).
void BlendOwnerAngles(Guest& g, u32 element, u32 output, u32) {
  BlendOwnerAnglesAgainst(g, element, output, title::kBlendSnapThreshold);
}
GUEST_FUNCTION(0x821B99C8, BlendOwnerAngles);

// The local matrix starts as the owner's current placement, so that the
// parts the source does not fill (the translation row's fourth word) hold the
// owner's own values. The floats come in f1 and f2 (their argument places,
// r5 and r6, carry nothing), the four flags in r7 to r10, the record bit and
// the record in the ninth and tenth argument slots; a flag counts by its low
// byte.
void StartOwnerMotion(Guest& g, u32 element, u32 source, float x, float y, u32 first, u32 second, u32 refresh,
                      u32 offset_by_linked_float) {
  const u32 record_bit = ReadStackArgument(g, 8) & 0xFF;
  const u32 record = ReadStackArgument(g, 9);
  if (source == 0) return;
  const u32 entries = g.Read<u32>(source + kSourceEntries);
  if (entries == 0 || (g.Read<u32>(entries - 4) & 0x3FFFFFFF) == 0) return;
  const u32 owner = g.Read<u32>(element + kElementOwner);
  const u32 motion = g.Read<u32>(owner + flow::kEntityMotion);
  const u32 current = g.Call(routine::GetRefreshedSubobject, owner);
  StartMotionComponent(g, motion + kMotionComponent, g.Read<u32>(source + flow::kEntityOwnHandle), current + 48, first,
                              second, second, 0, x, y);
  u32 flags = g.Read<u32>(motion + kMotionFlags) | kMotionStarted;
  const bool lift = (offset_by_linked_float & 0xFF) != 0;
  flags = lift ? flags | kMotionOffsetByLinkedFloat : flags & ~kMotionOffsetByLinkedFloat;
  flags = record_bit != 0 ? flags | kMotionRecordBit : flags & ~kMotionRecordBit;
  g.Write<u32>(motion + kMotionFlags, flags);
  g.Write<u32>(motion + kMotionStartRecord, record != 0 && g.Read<u32>(record + 8) != 0 ? record : 0);
  GuestFrame frame(g, kMatrixSize);
  const u32 matrix = frame.Locals();
  flow::CopyGuestWords(g, matrix, current, kMatrixSize);
  EnterScalarFloatMode(g.ctx);
  const float time = g.Read<float>(motion + kMotionTime);
  // The source is a key path: its orientation frame at the time, then its
  // point there (the time is the float argument; the flag is set when the
  // time lies past the start).
  g.Call(guest::render::routine::KeyPathSampleOrientation, source, 0u, matrix,
         u32{time > g.Read<float>(motion + kMotionStartTime) ? 1u : 0u}, time);
  g.Call(guest::render::routine::PolylinePointAtParam, source, matrix + 48, time);
  if (lift) {
    const float lift = g.Call(guest::render::routine::EvaluateLinkedFloatVector, owner + flow::kEntityNode);
    EnterScalarFloatMode(g.ctx);
    g.Write<float>(matrix + 56, g.Read<float>(matrix + 56) + lift);
  }
  if ((refresh & 0xFF) != 0) g.Call(routine::RefreshLinkedObjects, owner, matrix, 1u, 1u);
}
GUEST_FUNCTION(0x821B9848, StartOwnerMotion);

}  // namespace corvale::guest::script::placement
