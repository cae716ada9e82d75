// The colour-range node's render parameters (colour by intensity, switch,
// matrix parameters, position, range terms with the fused range term,
// per-axis reciprocals, the published word) and its range copy.
#include <cmath>

#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::world {

namespace {

// Writes a node's colour, switch, position and range values as four-float rows at fixed offsets of
// a render context, and loads the node's range from a source record. Both entry points first call
// a render routine and then store their own values. They meet at node + 704: the range copy puts
// three words there, and the apply step reads the first as its range term r.
float F(const Guest& g, u32 at) { return g.Read<float>(at); }

void Row(Guest& g, u32 at, float x, float y, float z, float w) {
  g.Write<float>(at, x);
  g.Write<float>(at + 4, y);
  g.Write<float>(at + 8, z);
  g.Write<float>(at + 12, w);
}

// Moves whole 32-bit words, so float bits pass unchanged and a size that is not a multiple of 4 is
// rounded up.
void Copy(Guest& g, u32 to, u32 from, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}

}  // namespace

// (node, context)
void ColorRangeNodeApplyRenderParams(Guest& g, u32 node, u32 context) {
  g.CallAt(AddressOf(guest::render::routine::FillSlotPointers), node, context);
  const float k0 = F(g, guest::core::title::kFloatZero), k1 = F(g, guest::core::title::kFloatOne);
  const float intensity = F(g, node + 548) * F(g, node + 532);
  const float s = F(g, guest::core::title::kByteToUnit);
  // Byte 0 goes to the row's last lane and bytes 1 to 3 to the first three; intensity scales all
  // four.
  const auto lane = [&](u32 byte) { return static_cast<float>(g.Read<u8>(node + 552 + byte)) * s; };
  Row(g, context + 18608, lane(1) * intensity, lane(2) * intensity, lane(3) * intensity, lane(0) * intensity);
  Row(g, context + 19152, g.Read<u8>(node + 408) != 0 ? k0 : k1, k0, k0, k0);
  {
    GuestFrame frame(g, 16);
    Copy(g, frame.Locals(), guest::core::title::kMatrixParamVector, 16);
    g.Call(guest::render::routine::StoreMatrixParams, context, node + 16, frame.Locals());
  }
  Copy(g, context + 19280, guest::core::title::kScreenVectorValue, 16);
  Copy(g, context + 18576, node + 64, 16);
  const float r = F(g, node + 704);
  // One rounding of (value at +404 - 1) * r: 1.5 with r = 10 gives 5, and the row below becomes
  // 0.1, 10, 0.2, 0 if the bound exceeds 5.
  const float x = qel::FusedMultiplyAdd(F(g, node + 404), r, -r);
  const float bound = F(g, guest::core::title::kRangeBound);
  const float k = x < bound ? x : bound;  // the bound when x is not a number
  Row(g, context + 18672, k1 / r, r, k1 / k, k0);
  const u32 linked = g.Read<u32>(node + 240);
  Row(g, context + 19296, k1 / F(g, linked + 96), k1 / F(g, linked + 100), k1 / F(g, linked + 104), k0);
  for (u32 at : {19088u, 19092u, 19096u}) g.Write<float>(context + at, k0);
  g.Write<u32>(context + 18656, g.Read<u32>(node + 416));
}
GUEST_FUNCTION(0x820FC1B8, ColorRangeNodeApplyRenderParams);

// (node, source)
void ColorRangeNodeCopyRangeParams(Guest& g, u32 node, u32 source) {
  g.Call(guest::render::routine::ChannelNodeInitChannels, node, source);
  const float near = F(g, source + 8), range = F(g, source + 20);
  // The larger of the two is passed on; range is used when they are equal or either is not a
  // number.
  g.Call(guest::render::routine::SetFloatProperty, node, near > range ? near : range);
  // Source +16 lands at +704 and the range from +20 at +708.
  Copy(g, node + 704, source + 16, 12);
}
GUEST_FUNCTION(0x820FC6D0, ColorRangeNodeCopyRangeParams);

}  // namespace corvale::guest::world
