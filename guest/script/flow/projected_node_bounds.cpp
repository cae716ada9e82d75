// The projected bounds of a spatial node's box through a view: the projected
// centre and the extent of the eight projected corners.
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/binding.h"
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

constexpr u32 kVec = 16;
constexpr u32 kCorners = 8;
// The node's world matrix rows (row 3 the translation) and its flag word,
// whose value-4 bit asks for the node's refresh (slot 26) before the rows
// are read.
constexpr u32 kNodeRows = 128;
constexpr u32 kNodeFlags = 200;
constexpr u16 kNodeRefreshFlag = 0x0004;
constexpr u32 kSlotRefresh = 26;
constexpr s32 kAnyTarget = -1;

Vec128 Splat(float x) { return FloatsInGuestOrder(x, x, x, x); }

void RefreshWhenAsked(Guest& g, u32 node) {
  if ((g.Read<u16>(node + kNodeFlags) & kNodeRefreshFlag) != 0) g.CallVirtual(node, kSlotRefresh);
}

// T(p) = ((row0 x P0 + row3) + row1 x P1) + row2 x P2, Pk the lanes of p
// spread by the title's permute control k; every product and sum rounded.
Vec128 ThroughNode(Guest& g, u32 node, Vec128 p) {
  PPCContext& ctx = g.ctx;
  const auto row = [&](u32 i) { return LoadVector(g.base, node + kNodeRows + kVec * i); };
  const auto spread = [&](u32 control) { return VectorPermute(p, p, LoadVector(g.base, control)); };
  Vec128 r = VectorMultiplyAddFloat(ctx, row(0), spread(guest::script::title::kSplatXControl), row(3));
  r = VectorMultiplyAddFloat(ctx, row(1), spread(guest::script::title::kSplatYControl), r);
  return VectorMultiplyAddFloat(ctx, row(2), spread(guest::script::title::kSplatZControl), r);
}

}  // namespace

// (-, view, node, centre out, extent out) -> 1 when a corner projected. The
// first argument is not read. The extent is written only when a corner
// projected; every corner's projection (the depth lane replaced) widens the
// bounds whether it projected or not.
u32 ProjectNodeBounds(Guest& g, u32, u32 view, u32 node, u32 centre_out, u32 extent_out) {
  GuestFrame frame(g, 2 * kVec + kCorners * kVec + 2 * kVec);
  const u32 box = frame.Locals(), corners = box + 2 * kVec, centre = corners + kCorners * kVec, projected = centre + kVec;
  PPCContext& ctx = g.ctx;
  g.Call(guest::render::routine::SlottedNodeComputeBounds, node, box);
  g.Call(guest::math::routine::BoxCorners, box, corners);
  const Vec128 half = Splat(g.Read<float>(guest::core::title::kFloatHalf));
  const Vec128 sum = VectorAddFloat(ctx, LoadVector(g.base, box + kVec), LoadVector(g.base, box));
  StoreVector(g.base, centre, VectorMultiplyFloat(ctx, sum, half));
  RefreshWhenAsked(g, node);
  StoreVector(g.base, centre, ThroughNode(g, node, LoadVector(g.base, centre)));
  g.Call(guest::render::routine::ProjectPointToScreen, view, centre, centre_out, kAnyTarget, kAnyTarget);
  // The fourth lane starts like the other three (the accumulators are whole
  // vectors, so no lane of the extent comes from stale frame memory).
  Vec128 low = Splat(g.Read<float>(guest::core::title::kBoxEmptyMin));
  Vec128 high = Splat(g.Read<float>(guest::core::title::kBoxHigh));
  const float depth = g.Read<float>(guest::core::title::kFloatZero);
  bool any = false;
  for (u32 i = 0; i < kCorners; ++i) {
    const u32 corner = corners + kVec * i;
    RefreshWhenAsked(g, node);
    StoreVector(g.base, corner, ThroughNode(g, node, LoadVector(g.base, corner)));
    if ((g.Call(guest::render::routine::ProjectPointToScreen, view, corner, projected, kAnyTarget, kAnyTarget) & 0xFF) != 0) any = true;
    g.Write<float>(projected + 8, depth);
    const Vec128 q = LoadVector(g.base, projected);
    low = VectorMinFloat(ctx, low, q);
    high = VectorMaxFloat(ctx, high, q);
  }
  if (!any) return 0;
  StoreVector(g.base, extent_out, VectorSubtractFloat(ctx, high, low));
  return 1;
}
GUEST_FUNCTION(0x821FB7A8, ProjectNodeBounds);

}  // namespace corvale::guest::script::flow
