// An element's target angles blended against its owner's current frame, and
// a motion of the owner started from a source object.
#include <cmath>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/classes/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/placement/owner_placement.h"

namespace corvale::guest::script::placement {

namespace {

constexpr u32 kElementOwner = 4;
constexpr u32 kNodeLocalMatrix = 128;
constexpr u32 kMotionFrame = 32, kMotionBlendFactors = 48;

// An angle difference is wrapped once by a full turn when its magnitude
// exceeds half a turn, as the title's other angle-difference wraps do.
constexpr u32 kWrapLimit = guest::render::title::kDefinitionWrap;
constexpr u32 kWrapStep = guest::core::title::kMathConstHeadingWrap;

float Title(const Guest& g, u32 at) { return g.Read<float>(at); }

}  // namespace

// The pending-refresh test of step one is the node's own (its update-pending
// flag), so that the frame read here is the one every other reader sees.
void BlendOwnerAngles(Guest& g, u32 element, u32 output, u32 snap_threshold) {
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
  const double limit = Title(g, kWrapLimit), step = Title(g, kWrapStep), snap = Title(g, snap_threshold);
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

}  // namespace corvale::guest::script::placement
