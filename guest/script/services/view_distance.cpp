// The distance from a viewer to a point, which the script core's conditions
// and lookups ask.
#include <cmath>

#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::script {

// (viewer, point): the distance from the viewer's position (+288), or the
// neutral value when the viewer's matrix test holds.
float ViewDistanceToPoint(Guest& g, u32 viewer, u32 point) {
  if ((g.Call(guest::render::routine::Mat44RowDotNear, viewer + 32) & 0xFF) != 0) return g.Read<float>(guest::core::title::kFloatZero);
  EnterScalarFloatMode(g.ctx);
  float sum = 0.0f;
  for (u32 i = 0; i < 12; i += 4) {
    const float d = g.Read<float>(viewer + 288 + i) - g.Read<float>(point + i);
    sum = sum + d * d;
  }
  return std::sqrt(sum);
}
GUEST_FUNCTION(0x820B4DA0, ViewDistanceToPoint);

}  // namespace corvale::guest::script
