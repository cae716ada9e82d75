// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/render/render_context.h"

// The shared element builder (node, draw record, view, fade record,
// definition, chain head, element block, colour): builds nothing, answers 0.

// The float that a handle's linked record gives a view (binding source 76):
// the title's neutral value until the registry's records are translated.
GUEST_NEUTRAL_FLOAT(0x82104C00);  // QueryHandleLinkedFloat (handle, view)

// The platform workers' exit handlers, registered at their first use.
GUEST_NOT_TRANSLATED(0x823B3720);  // WorkerAExitThunk
GUEST_NOT_TRANSLATED(0x823B3740);  // WorkerBExitThunk

namespace corvale::guest::render {

bool PortalIsViewerOnSide(Guest&, u32, u32, u32) {
  GUEST_LOG_ONCE(kInfo, "corvale: a portal's side test is not translated yet; every view position passes");
  return true;
}

void ViewPostPass(Guest&, u32, u32) { GUEST_LOG_ONCE(kInfo, "corvale: the last step of a view pass is not run yet"); }

void ScenePassSetup(Guest&, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32) {
  GUEST_LOG_ONCE(kInfo, "corvale: a camera view's scene pass set-up is not translated yet");
}
void ScenePassRun(Guest&, u32, u32, u32) { GUEST_LOG_ONCE(kInfo, "corvale: a scene pass entry is not run yet"); }
void RenderScenePass(Guest&, u32, u32, u32) { GUEST_LOG_ONCE(kInfo, "corvale: the scene pass is not rendered yet"); }

void PhysicsWorldDestroy(Guest&, u32) {
  GUEST_LOG_ONCE(kInfo, "corvale: the physics world's destructor body is not translated yet; its members are kept");
}

}  // namespace corvale::guest::render
