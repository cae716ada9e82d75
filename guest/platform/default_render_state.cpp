// The default render-state record, set up on first use.
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::platform {

// () -> the first word of the default render-state record, which is set up
// on first use.
u32 GetDefaultRenderState(Guest& g) {
  if (g.Read<u8>(guest::core::title::kGlobalRingSorted) == 0) {
    g.Write<u8>(guest::core::title::kGlobalRingSorted, 1);
    g.Call(guest::render::routine::InitDefaultRenderState, guest::core::title::kGlobalRing);
  }
  return g.Read<u32>(guest::core::title::kGlobalRing);
}
GUEST_FUNCTION(0x820DE5A8, GetDefaultRenderState);

}  // namespace corvale::guest::platform
