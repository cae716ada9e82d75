// The joint chain's rotation pass (every joint's pending rotation, then the
// chain's end frame carried by the last joint), the shared render state's
// object query and an empty virtual.
#include <algorithm>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/joint_chain.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {
using effects::ChainJoint;
using effects::JointChain;
inline constexpr u32 kStateObjectHandle = 236;
}  // namespace

// (chain, flag): each joint's rotation, the count read again after every
// joint; then end frame = base frame carried by the last joint's frame. The
// count is capped at the joints the chain holds, and a chain without joints
// keeps its end frame (there is no last joint to carry it).
void JointChainApplyRotations(Guest& g, u32 chain, u32 flag) {
  const auto count = [&] {
    const s32 n = g.At(Ptr<JointChain>(chain)).count;
    if (n > static_cast<s32>(effects::joint::kMaxJoints)) {
      GUEST_LOG_ONCE(kWarning, "corvale: a joint chain counts more joints than it holds; the rest are passed by");
    }
    return static_cast<u32>(std::clamp<s32>(n, 0, effects::joint::kMaxJoints));
  };
  for (u32 i = 0; i < count(); ++i) {
    g.Call(guest::render::routine::JointChainApplyJointRotation, chain, i, static_cast<u8>(flag));
  }
  const u32 n = count();
  if (n == 0) return;
  g.Call(guest::math::routine::Mat44MultiplyAffine, chain + offsetof(JointChain, end_frame),
         chain + offsetof(JointChain, base_frame),
         chain + offsetof(JointChain, joints) + static_cast<u32>(sizeof(ChainJoint)) * (n - 1));
}
GUEST_FUNCTION(0x820D7840, JointChainApplyRotations);

// () -> the object the shared render state's handle +236 names, or 0 (also
// without a shared render state).
u32 GetSharedRenderStateObject(Guest& g) {
  const u32 state = g.Read<u32>(guest::core::title::kSceneServices);
  return state == 0 ? 0 : core::ResolveHandle(g, g.Read<u32>(state + kStateObjectHandle));
}
GUEST_FUNCTION(0x820D7E28, GetSharedRenderStateObject);

void NoOpVirtual(Guest&) {}
GUEST_FUNCTION(0x820D80D8, NoOpVirtual);

}  // namespace corvale::guest::render
