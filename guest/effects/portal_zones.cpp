// The view visibility over the level's portal zones: a zone's render step
// (its node lists, its attached node, the open-area search through the
// portals that face the view), the portal traversal from the view's zone with
// its narrowed planes and joined screen rectangles, the walk of the cell
// trees, the per-view entry that runs them with the view's lists and pass
// objects, and the draw submissions that end in it (pass-driven nodes, the
// render context's view entries, the scaled render-hub entry and the
// two-cone one).
#include <cstddef>
#include <cstring>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/portal_zones.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/rooms.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/kit.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/env_slots.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

s32 RenderContextFindOrAddScissorRect(Guest& g, u32 context, u32 rect) {
  constexpr u32 kCount = 10336, kTable = 10340, kCapacity = 256, kSize = 16;
  const u32 count = g.Read<u32>(context + kCount);
  const u32 known = count < kCapacity ? count : kCapacity;
  for (u32 i = 0; i < known; ++i) {
    if (std::memcmp(g.Host(context + kTable + kSize * i), g.Host(rect), kSize) == 0) return static_cast<s32>(i);
  }
  if (count >= kCapacity) {
    GUEST_LOG_ONCE(kWarning, "corvale: the render context's {} screen rectangles are taken; a view keeps none", kCapacity);
    return -1;
  }
  std::memcpy(g.Host(context + kTable + kSize * count), g.Host(rect), kSize);
  g.Write<u32>(context + kCount, count + 1);
  return static_cast<s32>(count);
}

void ViewPostPass(Guest&, u32, u32) { GUEST_LOG_ONCE(kInfo, "corvale: the last step of a view pass is not run yet"); }
GUEST_HOST_LEAST_FORM(ViewPostPass, "asked for by the effect runtime's view visibility 0x82162360 (its last step when the view's flag bit 0 is set, after the pass objects' slot 17 and before the context's pass bytes +18178 and +18179 are cleared); the effect runtime's outline of the scene renderer gives (render context, camera view) and no address; searched the scene renderer's own routines by name, by that form and by the context's +18178/+18179, and compared the debug draws run under the same flag (DrawMeshTablesDebug, the pass objects' slot 17), the view passes of that form (BeginCubeFaceViewPass 0x82154988, Class632::BeginViewPass 0x8214BD98, DrawMeshVolumes 0x82154E10), the view-target faces' driver 0x8214AEA8 (context, pass entry) and Class747's render to texture 0x8214D3A0 (object, context, view): none is the final step of a view pass");

namespace {

// Render context fields of the view pass.
constexpr u32 kLayerMask = 4, kPassFlags = 8, kCurrentView = 12;
constexpr u32 kWordCount = 10284, kWords = 10288, kViewEntryCount = 10324, kViewEntries = 10328;
constexpr u32 kCurrentRect = 10332, kRectCount = 10336, kRectTable = 10340, kRectSize = 16;
constexpr u32 kPassIndexB = 32, kPassIndexA = 10320, kPassEntryCount = 14436, kPassEntries = 14440, kPassEntrySize = 20;
constexpr u32 kClearedA = 15720, kClearedB = 15852, kDrawVector = 18160, kDrawByteA = 18176, kDrawByteB = 18177;
constexpr u32 kViewInOpenZone = 18178, kOpenZoneSeen = 18179, kContextFlags = 19380;
constexpr u32 kForceAttached = 0x2000;
// View record fields.
constexpr u32 kViewFlags = 4, kViewSub = 8, kViewPosition = 288, kPassKind = 508, kPassValue = 512;
constexpr u32 kViewAngles = 516, kLinkedObject = 592, kCellQueries = 612, kAttachments = 616;
// Nodes.
constexpr u32 kNodeKinds = 104, kNodeLayers = 106, kDrawSlot = 17, kDrawLayers = 0x40, kDrawMask = 0xFFFF;
// The pass service's pass objects by kind and its last object.
constexpr u32 kPassObjects = 512, kLastPassObject = 524;
// The six planes of a frustum (16 bytes each), a screen rectangle.
constexpr u32 kPlanesSize = 6 * 16;

float F(const Guest& g, u32 address) { return g.Read<float>(address); }

float Dot3(const Guest& g, u32 a, const float* b) { return (F(g, a) * b[0] + F(g, a + 4) * b[1]) + F(g, a + 8) * b[2]; }

// The zone a portal leads to from a zone with this side code, or 0.
u32 FarZone(const Guest& g, u32 portal, bool first_side) {
  const auto& p = g.At<ZonePortal>(portal);
  return core::ResolveHandle(g, first_side ? u32(p.far_first) : u32(p.far_second));
}

// Depth of the recursions of this thread, held so a long chain of zones
// cannot exhaust the guest stack.
class ZoneDepth {
 public:
  explicit ZoneDepth(const char* walk) : walk_(walk) { ++depth_; }
  ~ZoneDepth() { --depth_; }
  ZoneDepth(const ZoneDepth&) = delete;
  ZoneDepth& operator=(const ZoneDepth&) = delete;
  bool TooDeep() const {
    if (depth_ <= kMaxZoneDepth) return false;
    GUEST_LOG_ONCE(kWarning, "corvale: {} follows more than {} zones in a row; the zones past them are not entered", walk_,
                   kMaxZoneDepth);
    return true;
  }

 private:
  static thread_local u32 depth_;
  const char* walk_;
};
thread_local u32 ZoneDepth::depth_ = 0;

// The portals of a zone that the open-area search may follow: live, enabled
// and facing the view direction by the zone's side code.
template <class Visit>
bool ForEachFacingPortal(Guest& g, u32 zone, const float* direction, Visit&& visit) {
  const float threshold = F(g, core::title::kFloatZero);
  for (u32 i = 0; i < core::CountedArrayCount(g, g.At<PortalZone>(zone).portals); ++i) {
    const auto& z = g.At<PortalZone>(zone);
    const u32 portal = core::ResolveHandle(g, g.Read<u32>(z.portals + 4 * i));
    if (portal == 0 || g.At<ZonePortal>(portal).enabled == 0) continue;
    const bool first_side = g.Read<u8>(z.sides + i) == 1;
    const float d = Dot3(g, portal + offsetof(ZonePortal, normal), direction);
    if (first_side ? !(d < threshold) : !(d >= threshold)) continue;
    if (visit(portal, first_side)) return true;
  }
  return false;
}

void ViewDirection(Guest& g, u32 view, u32 out, float* direction) {
  g.Call(math::routine::DirectionFromAngles, out, F(g, view + kViewAngles), F(g, view + kViewAngles + 4));
  for (u32 l = 0; l < 4; ++l) direction[l] = F(g, out + 4 * l);
}

// X(a, b) of the plane construction: lane by lane, the products of the two
// permutes of a and b.
Vec128 CrossByMasks(Guest& g, Vec128 a, Vec128 b) {
  const Vec128 m1 = LoadVector(g.base, core::title::kRotateZxy), m2 = LoadVector(g.base, core::title::kRotateYzx);
  const Vec128 left = VectorMultiplyFloat(g.ctx, VectorPermute(a, a, m1), VectorPermute(b, b, m2));
  const Vec128 right = VectorMultiplyFloat(g.ctx, VectorPermute(a, a, m2), VectorPermute(b, b, m1));
  return VectorSubtractFloat(g.ctx, left, right);
}

// The six planes through a portal's quad seen along the view direction.
void BuildPortalPlanes(Guest& g, u32 view, u32 portal, u32 direction_at, const float* direction, u32 planes, u32 scratch) {
  const float s = F(g, input::title::kFloat744E);
  const u32 position = view + kViewPosition;
  // Plane 0 faces back along the view (the sign mask applied bitwise).
  for (u32 l = 0; l < 4; ++l) {
    g.Write<u32>(planes + 4 * l, g.Read<u32>(core::title::kSignMask + 4 * l) ^ g.Read<u32>(direction_at + 4 * l));
  }
  float back[3] = {F(g, planes), F(g, planes + 4), F(g, planes + 8)};
  g.Write<float>(planes + 12, Dot3(g, position, back) - s);
  for (u32 l = 0; l < 3; ++l) g.Write<float>(planes + 16 + 4 * l, direction[l]);
  g.Write<float>(planes + 28, Dot3(g, position, direction) + s);
  const u32 corners = portal + offsetof(ZonePortal, corners);
  const Vec128 d = LoadVector(g.base, direction_at);
  for (u32 c = 0; c < 4; ++c) {
    const u32 from = corners + 16 * c, to = corners + 16 * ((c + 1) % 4);
    for (u32 l = 0; l < 4; ++l) g.Write<float>(scratch + 4 * l, F(g, to + 4 * l) - F(g, from + 4 * l));
    g.Call(math::routine::Vec3Normalize, scratch);
    StoreVector(g.base, scratch, CrossByMasks(g, d, LoadVector(g.base, scratch)));
    g.Call(math::routine::Vec3Normalize, scratch);
    StoreVector(g.base, scratch, CrossByMasks(g, LoadVector(g.base, scratch), d));
    g.Call(math::routine::Vec3Normalize, scratch);
    const u32 plane = planes + 32 + 16 * c;
    for (u32 l = 0; l < 3; ++l) g.Write<u32>(plane + 4 * l, g.Read<u32>(scratch + 4 * l));
    const float normal[3] = {F(g, scratch), F(g, scratch + 4), F(g, scratch + 8)};
    g.Write<float>(plane + 12, Dot3(g, from, normal));
  }
}

}  // namespace

// PortalZone::SearchThroughPortals (zone, view, view sub-record, planes) ->
// non-zero when an open zone is reached behind the portals that the view's
// planes see.
u8 PortalZoneSearchThroughPortals(Guest& g, u32 zone, u32 view, u32 sub, u32 planes) {
  if ((g.At<PortalZone>(zone).flags & 1) == 0) return 1;
  const ZoneDepth depth("the open-area search");
  if (depth.TooDeep()) return 0;
  GuestFrame frame(g, 16 + kPlanesSize + 16);
  const u32 direction_at = frame.Locals(), scratch = direction_at + 16;
  float direction[4];
  ViewDirection(g, view, direction_at, direction);
  g.At<PortalZone>(zone).visiting = 1;
  u8 result = 0;
  ForEachFacingPortal(g, zone, direction, [&](u32 portal, bool first_side) {
    // The clip's side flag is not named by its caller here; the zone's side
    // is handed on, as the portal traversal hands it.
    if (g.Call(render::routine::NarrowFrustumToQuad, portal, view, view + kViewPosition, sub, planes, first_side ? 1u : 0u,
               scratch, 0u) == 0) {
      return false;
    }
    const u32 next = FarZone(g, portal, first_side);
    if (next == 0 || g.At<PortalZone>(next).visiting != 0) return false;
    result |= g.Call(routine::PortalZoneSearchThroughPortals, next, view, sub, planes);
    return result != 0;
  });
  g.At<PortalZone>(zone).visiting = 0;
  return result;
}
GUEST_FUNCTION(0x82158FF8, PortalZoneSearchThroughPortals);

// PortalZone::FindVisibleOpenZone (zone, view) -> non-zero when an open zone
// is seen through a chain of portals from the view's zone.
u8 PortalZoneFindVisibleOpenZone(Guest& g, u32 zone, u32 view) {
  if ((g.At<PortalZone>(zone).flags & 1) == 0) return 1;
  GuestFrame frame(g, 16 + kPlanesSize + 16);
  const u32 direction_at = frame.Locals(), planes = direction_at + 16, scratch = planes + kPlanesSize;
  float direction[4];
  ViewDirection(g, view, direction_at, direction);
  g.At<PortalZone>(zone).visiting = 1;
  u8 result = 0;
  ForEachFacingPortal(g, zone, direction, [&](u32 portal, bool first_side) {
    const u32 next = FarZone(g, portal, first_side);
    if (next == 0) return false;
    BuildPortalPlanes(g, view, portal, direction_at, direction, planes, scratch);
    if (g.At<PortalZone>(next).visiting == 0) {
      result |= g.Call(routine::PortalZoneSearchThroughPortals, next, view, view + kViewSub, planes);
    }
    return result != 0;
  });
  g.At<PortalZone>(zone).visiting = 0;
  return result;
}
GUEST_FUNCTION(0x821591F8, PortalZoneFindVisibleOpenZone);

// PortalZone::RenderStep (zone, render context, view, stamp, two words, f1):
// the zone's lists and attached node drawn; once per stamp the open-area
// answers recorded in the context and the zone's object told of the view.
void PortalZoneRenderStep(Guest& g, u32 zone, u32 context, u32 view, u32 stamp, u32 a, u32 b, float f) {
  g.Call(input::routine::DispatchVisibleLinks, zone, u32(g.At<PortalZone>(zone).list_b), context, view, stamp, a, b, f);
  g.Call(input::routine::DispatchVisibleLinks, zone, u32(g.At<PortalZone>(zone).list_a), context, view, stamp, a, b, f);
  const u32 node = g.At<PortalZone>(zone).attached;
  if (node != 0 && g.At<PortalZone>(zone).draw_attached != 0) {
    const bool shown = (g.Read<u16>(node + kNodeKinds) & g.Read<u32>(context + kPassFlags)) != 0 &&
                       (g.Read<u16>(node + kNodeLayers) & g.Read<u16>(context + kLayerMask)) != 0;
    if (shown || (g.Read<u32>(context + kContextFlags) & kForceAttached) != 0) {
      g.ctx.f[1] = f;
      g.CallVirtual(node, kDrawSlot, context, view, stamp, a, b, kDrawLayers, kDrawMask);
    }
  }
  auto& z = g.At<PortalZone>(zone);
  if (z.serial == stamp) return;
  z.serial = stamp;
  if ((g.Read<u32>(view + kViewFlags) & 7) != 0 && g.Read<u32>(view + kPassKind) != 0 &&
      g.Read<u8>(context + kOpenZoneSeen) == 0) {
    if (g.Call(routine::PortalZoneFindVisibleOpenZone, zone, view) != 0) g.Write<u8>(context + kOpenZoneSeen, 1);
  }
  if ((g.At<PortalZone>(zone).flags & 1) == 0) g.Write<u8>(context + kViewInOpenZone, 1);
  if (const u32 object = core::ResolveHandle(g, g.At<PortalZone>(zone).view_object)) {
    g.Call(world::routine::TrackCubeMapForObject, object, view);
  }
}
GUEST_FUNCTION(0x8215B818, PortalZoneRenderStep);

namespace {

// The union of two screen rectangles, into the first.
void JoinRect(Guest& g, u32 into, u32 other) {
  const s32 x0 = g.Read<s32>(into), y0 = g.Read<s32>(into + 4);
  const s32 x1 = g.Read<s32>(other), y1 = g.Read<s32>(other + 4);
  const auto add = [](s32 p, s32 q) { return static_cast<s32>(static_cast<u32>(p) + static_cast<u32>(q)); };
  const s32 right = std::max(add(x0, g.Read<s32>(into + 8)), add(x1, g.Read<s32>(other + 8)));
  const s32 bottom = std::max(add(y0, g.Read<s32>(into + 12)), add(y1, g.Read<s32>(other + 12)));
  const s32 left = std::min(x0, x1), top = std::min(y0, y1);
  g.Write<s32>(into, left);
  g.Write<s32>(into + 4, top);
  g.Write<s32>(into + 8, add(right, -left));
  g.Write<s32>(into + 12, add(bottom, -top));
}

// Calls the portal traversal (a raw routine: its ninth argument is a stack
// word, f1 is passed on).
void CallTraverse(Guest& g, u32 cell, u32 context, u32 view, u32 serial, u32 planes, u32 position, u32 rect,
                  u32 entry_portal, u32 word, double f) {
  GuestFrame call(g, 0);
  WriteStackArgument(g, call, 8, word);
  g.ctx.f[1] = f;
  g.CallAt(AddressOf(routine::TraversePortalCell), cell, context, view, serial, planes, position, rect, entry_portal);
}

void CallWalkTree(Guest& g, u32 tree, u32 context, u32 view, u32 serial, u32 rect, u32 planes, u32 position,
                  u8 draw_directly, double f) {
  GuestFrame call(g, 0);
  WriteStackArgument(g, call, 8, u32(draw_directly));
  g.ctx.f[1] = f;
  g.CallAt(AddressOf(routine::WalkCellTree), tree, context, view, serial, rect, planes, position);
}

void CallRunVisibility(Guest& g, u32 scene, u32 context, u32 view, u32 rect, u32 planes, u32 position, u8 force,
                       float f) {
  g.ctx.f[1] = f;
  g.CallAt(AddressOf(routine::RunViewVisibility), scene, context, view, rect, planes, position, 0u, u32(force));
}

void DrawCell(Guest& g, u32 cell, u32 context, u32 view, u32 serial, u32 rect, u32 planes, double f) {
  g.Call(routine::PortalZoneRenderStep, cell, context, view, serial, rect, planes, static_cast<float>(f));
}

}  // namespace

// TraversePortalCell: r3 cell, r4 render context, r5 view, r6 pass serial,
// r7 culling planes, r8 view position, r9 screen rectangle, r10 the handle
// of the portal that led here (0 at the start); a stack word and f1 passed
// through. The cell is drawn, then every portal the view sees through is
// followed with the planes and rectangle it narrows.
void TraversePortalCell(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 cell = ctx.r3.u32, context = ctx.r4.u32, view = ctx.r5.u32, serial = ctx.r6.u32, planes = ctx.r7.u32;
  const u32 position = ctx.r8.u32, rect = ctx.r9.u32, entry_handle = ctx.r10.u32;
  const u32 word = ReadStackArgument(g, 8);
  const double f = ctx.f[1];
  const ZoneDepth depth("the portal traversal");
  if (depth.TooDeep()) return;

  const u32 saved_rect = g.Read<u32>(context + kCurrentRect);
  if (g.At<PortalZone>(cell).serial == serial) {
    // A cell that got no rectangle (a full table) has none to join.
    const u32 index = g.At<PortalZone>(cell).rect_index;
    if (index < g.Read<u32>(context + kRectCount)) JoinRect(g, context + kRectTable + kRectSize * index, rect);
  } else {
    const s32 index = RenderContextFindOrAddScissorRect(g, context, rect);
    g.At<PortalZone>(cell).rect_index = static_cast<u32>(index);
    g.Write<u32>(context + kCurrentRect, static_cast<u32>(index));
  }
  DrawCell(g, cell, context, view, serial, rect, planes, f);
  g.At<PortalZone>(cell).on_path = 1;

  GuestFrame frame(g, kPlanesSize + 16 + 64);
  const u32 local_planes = frame.Locals(), local_rect = local_planes + kPlanesSize, constants = local_rect + 16;
  const u32 portals = g.At<PortalZone>(cell).portals;
  const u32 count = core::CountedArrayCount(g, portals);
  s32 entry = -1;
  if (core::ResolveHandle(g, entry_handle) != 0) {
    for (u32 i = 0; i < count; ++i) {
      if (g.Read<u32>(portals + 4 * i) == entry_handle) {
        entry = static_cast<s32>(i);
        break;
      }
    }
  }
  const bool narrow_rect = (g.Read<u32>(view + kViewFlags) & 7) != 0;
  for (u32 i = 0; i < count; ++i) {
    const auto& c = g.At<PortalZone>(cell);
    if (entry != -1) {
      const u32 row = g.Read<u32>(c.visibility + 4 * static_cast<u32>(entry));
      if (g.Read<u8>(row + i) == 0) continue;
    }
    const u32 portal = core::ResolveHandle(g, g.Read<u32>(c.portals + 4 * i));
    if (portal == 0 || g.At<ZonePortal>(portal).enabled == 0) continue;
    const bool first_side = g.Read<u8>(c.sides + i) == 1;
    if (g.Call(render::routine::TestPointPlaneSide, portal, position, u8{first_side ? u8{1} : u8{0}}) == 0) continue;
    std::memcpy(g.Host(local_rect), g.Host(rect), 16);
    if (g.Call(render::routine::NarrowFrustumToQuad, portal, view, position, rect, planes, first_side ? 1u : 0u,
               local_planes, narrow_rect ? local_rect : 0u) == 0) {
      continue;
    }
    g.Call(render::routine::GetVmxConstants, constants);
    // The portal's four corners against the context's plane sets, placed by
    // the constant rows: 0x80000 when one set rejects them all.
    if (g.Call(world::routine::ClassifyPointsByPlaneSets, context, portal + offsetof(ZonePortal, corners), 4u, constants,
               0xFFFFu) == 0x80000) {
      continue;
    }
    const u32 next = FarZone(g, portal, first_side);
    if (next == 0 || g.At<PortalZone>(next).on_path != 0) continue;
    CallTraverse(g, next, context, view, serial, local_planes, position, local_rect, g.At<ZonePortal>(portal).handle, word,
                 f);
  }
  g.At<PortalZone>(cell).on_path = 0;
  g.Write<u32>(context + kCurrentRect, saved_rect);
}
GUEST_FUNCTION(0x8215B9D0, TraversePortalCell);

// WalkCellTree: r3 cell tree, r4 render context, r5 view, r6 pass serial,
// r7 screen rectangle, r8 culling planes, r9 view position; the draw-directly
// byte on the stack, f1 passed through. The visible leaf cells are drawn or
// traversed from. The pending nodes are held in host memory (the title's 50
// entries in its frame are not enough for every tree); child and leaf
// indices outside the tree's arrays are skipped.
void WalkCellTree(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 tree = ctx.r3.u32, context = ctx.r4.u32, view = ctx.r5.u32, serial = ctx.r6.u32, rect = ctx.r7.u32;
  const u32 planes = ctx.r8.u32, position = ctx.r9.u32;
  const bool draw_directly = (ReadStackArgument(g, 8) & 0xFF) != 0;
  const double f = ctx.f[1];
  const u32 nodes = g.At<ZoneTree>(tree).nodes, leaves = g.At<ZoneTree>(tree).leaves;
  const u32 node_count = core::CountedArrayCount(g, nodes), leaf_count = core::CountedArrayCount(g, leaves);
  if (node_count == 0 || leaf_count == 0) return;
  std::vector<u32> pending{0};
  for (u32 visits = 0; !pending.empty();) {
    const u32 index = pending.back();
    pending.pop_back();
    if (++visits > node_count) {
      GUEST_LOG_ONCE(kWarning, "corvale: a cell tree's nodes lead back into the tree; its walk ends there");
      return;
    }
    const u32 node = nodes + sizeof(ZoneTreeNode) * index;
    const u32 result = g.Call(math::routine::BoxVsPlanes, planes, node + offsetof(ZoneTreeNode, bounds), 64u);
    if (result == 0) continue;
    const u16 kind = g.At<ZoneTreeNode>(node).kind;
    if ((kind & 0x8000) != 0) {
      // The first child takes the popped entry and the second goes above it;
      // children past the node array are not entered.
      const u32 child = kind & 0x7FFF;
      if (child < node_count) pending.push_back(child);
      if (child + 1 < node_count) pending.push_back(child + 1);
      continue;
    }
    const u32 first = g.At<ZoneTreeNode>(node).first_leaf;
    for (u32 k = first; k < first + kind && k < leaf_count; ++k) {
      const u32 cell = core::ResolveHandle(g, g.Read<u32>(leaves + 4 * k));
      if (cell == 0) continue;
      if (result != 127 &&
          g.Call(math::routine::BoxVsPlanes, planes, cell + offsetof(PortalZone, bounds), result) == 0) {
        continue;
      }
      if (draw_directly) {
        DrawCell(g, cell, context, view, serial, rect, planes, f);
      } else if ((g.At<PortalZone>(cell).flags & 1) == 0) {
        CallTraverse(g, cell, context, view, serial, planes, position, rect, 0, 0, f);
      }
    }
  }
}
GUEST_FUNCTION(0x8215D6C8, WalkCellTree);

// RunViewVisibility: r3 scene, r4 render context, r5 view, r6 screen
// rectangle, r7 culling planes, r8 view position, r10 the force-tree byte, f1
// passed on: one view's visibility pass. (The force byte is the seventh
// argument in the routine's own description, but both callers that name
// registers hand it in r10 with r9 unnamed: r10 is read.)
void RunViewVisibility(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 scene = ctx.r3.u32, context = ctx.r4.u32, view = ctx.r5.u32, rect = ctx.r6.u32, planes = ctx.r7.u32;
  const u32 position = ctx.r8.u32;
  const u8 force = static_cast<u8>(ctx.r10.u32);
  EnterScalarFloatMode(ctx);
  const float f = static_cast<float>(ctx.f[1]);
  const u32 serial = g.Call(objects::routine::NextSerialNumber);
  // The scene's two lists are object rings, drawn by the room queries' ring
  // dispatch: a zone's lists are its rooms' viewer-link rings, drawn by the
  // links dispatch that skips a viewer met again in the pass; an object of a
  // ring is met once.
  input::DispatchVisibleRing(g, scene, g.Read<u32>(scene + 4), context, view, serial, rect, planes, f);
  u32 cell = 0;
  if (const u32 queries = g.Read<u32>(view + kCellQueries)) {
    GuestFrame frame(g, 16);
    g.Write<u32>(frame.Locals(), 0);
    g.Call(render::routine::BoundedRegionHandleIfContains, frame.Locals(), queries, position);
    cell = core::ResolveHandle(g, g.Read<u32>(frame.Locals()));
  }
  if (cell == 0) cell = g.Call(input::routine::QueryFirstLiveObject, scene, 0u, position);
  if (cell != 0 && force == 0) {
    CallTraverse(g, cell, context, view, serial, planes, position, rect, 0, 0, f);
  } else {
    // The trees are the records at +88 of the three holders.
    for (const u32 at : {32u, 36u, 40u}) {
      if (const u32 holder = g.Read<u32>(scene + at)) {
        CallWalkTree(g, holder + 88, context, view, serial, rect, planes, position, force, f);
      }
    }
  }
  if (!(cell != 0 && g.Read<u8>(context + kViewInOpenZone) == 0 && force == 0)) {
    input::DispatchVisibleRing(g, scene, g.Read<u32>(scene), context, view, serial, rect, planes, f);
  }
  const u32 flags = g.Read<u32>(view + kViewFlags);
  if ((flags & 1) != 0) g.Call(routine::DrawNavMeshDebug, context, view, f);
  const u32 service = g.Read<u32>(core::title::kSceneServices);
  const s32 kind = g.Read<s32>(view + kPassKind);
  if ((flags & 7) != 0 && kind != 0 && !(g.Read<u8>(context + kOpenZoneSeen) == 0 && cell != 0)) {
    EnterScalarFloatMode(g.ctx);
    if (F(g, view + kPassValue) > F(g, core::title::kFloatZero) && kind >= 1 && kind <= 3 && service != 0) {
      if (const u32 pass = g.Read<u32>(service + kPassObjects + 4 * static_cast<u32>(kind - 1))) {
        g.ctx.f[1] = f;
        g.CallVirtual(pass, kDrawSlot, context, view, serial, rect, planes, kDrawLayers, kDrawMask);
      }
    }
  }
  if (const u32 linked = core::ResolveHandle(g, g.Read<u32>(view + kLinkedObject))) {
    if (g.Read<u8>(context + kViewInOpenZone) != 0) {
      // Every caller of the pass hands it the title's 1 as f1, the constant
      // the forward draws its member with.
      g.Call(objects::routine::ForwardToMemberSlot17, linked, context, view, serial, rect, planes);
    }
  }
  // The slot set's draw takes (set, context) and does not read the view it
  // is handed after them; the pass serial is not passed.
  g.Call(render::routine::ObjectLayerHandOverParams, view + kAttachments, context, view);
  if ((flags & 5) != 0 && service != 0) {
    if (const u32 last = g.Read<u32>(service + kLastPassObject)) {
      g.ctx.f[1] = f;
      g.CallVirtual(last, kDrawSlot, context, view, serial, rect, planes, kDrawLayers, kDrawMask);
    }
  }
  if ((flags & 1) != 0) ViewPostPass(g, context, view);
  g.Write<u8>(context + kOpenZoneSeen, 0);
  g.Write<u8>(context + kViewInOpenZone, 0);
}
GUEST_FUNCTION(0x82162360, RunViewVisibility);

// PassDrawNode::SubmitPasses (object, render context, a, b, pass entry i):
// one queued draw command and one visibility pass per pass of the object's
// mode.
void PassDrawNodeSubmitPasses(Guest& g, u32 object, u32 context, u32 a, u32, u32 i) {
  if (g.Call(render::routine::IsSlotPending, object, static_cast<s32>(i), a) == 0) return;
  // Locals: W1, H, the bytes B0, B1, B2, the vector V, local bounds, the
  // matrix M, world bounds, the four-word block and the batch's area.
  GuestFrame frame(g, 16 + 16 + 32 + 64 + 32 + 16 + 64);
  const u32 at = frame.Locals();
  const u32 w1 = at, h = at + 4, b0 = at + 8, b1 = at + 9, b2 = at + 10, v = at + 16, local_bounds = at + 32;
  const u32 matrix = local_bounds + 32, world_bounds = matrix + 64, block = world_bounds + 32, area = block + 16;
  g.Write<u32>(h, 0);
  WriteStackArgument(g, frame, 8, b2);
  WriteStackArgument(g, frame, 9, b1);
  g.CallVirtual(object, 44, context, a, i, w1, h, b0, v);
  const s32 mode = g.Call(objects::routine::QueryThroughVirtuals, object, static_cast<s32>(i));
  g.CallVirtual(object, 47, a, i, local_bounds, matrix);
  g.Call(render::routine::TransformBoundsByMatrix, world_bounds, local_bounds, matrix);
  const u32 x = g.CallVirtual<u32>(object, 51, i, a);
  g.Write<u32>(block, 0);
  g.Write<u32>(block + 4, 0);
  g.Write<u32>(block + 8, x);
  g.Write<u32>(block + 12, x);

  struct Pass {
    u32 id, flags;
  };
  Pass passes[2];
  u32 n = 0;
  if (mode == 1) {
    passes[n++] = {1, 0x3000};
  } else if (mode == 2 && g.Read<u8>(object + 545) != 0) {
    passes[n++] = {2, 0x3000};
  } else if (mode == 2) {
    const u32 e = object + 16 * i;
    if (g.Read<u32>(e + 556) != 0 && g.Read<u32>(e + 564) != 0 && g.Read<u32>(e + 568) != 0) {
      passes[n++] = {4, 0x2000};
    } else {
      passes[n++] = {3, 0x1000};
      passes[n++] = {4, 0x2000};
    }
  } else {
    passes[n++] = {2, 0x3000};
  }
  for (u32 k = 0; k < n; ++k) {
    g.Write<u16>(context + kLayerMask, mode == 2 ? 4 : 2);
    g.Write<u32>(context + kWordCount, 0);
    g.Write<u32>(context + kClearedB, 0);
    g.Write<u32>(context + kClearedA, 0);
    g.Write<u32>(context + kPassFlags, passes[k].flags);
    std::memcpy(g.Host(context + kDrawVector), g.Host(v), 16);
    g.Write<u8>(context + kDrawByteA, g.Read<u8>(b2));
    g.Write<u8>(context + kDrawByteB, g.Read<u8>(b0));
    const u32 resolved = core::ResolveHandle(g, g.Read<u32>(h));
    {
      GuestFrame call(g, 0);
      WriteStackArgument(g, call, 8, (passes[k].id << 8) | i);
      g.Call(objects::routine::FrameViewRecordAddDrawItem, context, 7u, a, object, resolved,
             AddressOf(render::routine::RenderViewTargetFaces), g.Read<u32>(w1), 130u);
    }
    CallRunVisibility(g, g.Read<u32>(context), context, a, block, world_bounds, area, g.Read<u8>(b1),
                      F(g, core::title::kFloatOne));
  }
}
GUEST_FUNCTION(0x82164200, PassDrawNodeSubmitPasses);

// PassDrawNode::Draw (object, render context, a, b, pass entry i, two slot
// words): the passes submitted, then the objects of the scene's three
// owner-thread trees visited (the scene is the render context's +0 word).
void PassDrawNodeDraw(Guest& g, u32 object, u32 context, u32 a, u32 b, u32 i, u32 c, u32 d) {
  g.Call(routine::PassDrawNodeSubmitPasses, object, context, a, b, i);
  if (g.Call(render::routine::IsSlotPending, object, static_cast<s32>(i), a) != 0) {
    g.Call(input::routine::RoomSetVisitTrees, g.Read<u32>(context), context, a, c, d);
  }
}
GUEST_FUNCTION(0x821645C8, PassDrawNodeDraw);

// RenderContext::DrawViewEntries (render context, first-entry byte): one
// visibility pass per view entry of the context.
void RenderContextDrawViewEntries(Guest& g, u32 context, u8 first) {
  for (u32 k = 0; k < g.Read<u32>(context + kViewEntryCount); ++k) {
    const u32 entry = g.Read<u32>(context + kViewEntries) + 992 * k;
    const u32 saved = g.Read<u32>(context + kCurrentView);
    g.Write<u32>(context + kCurrentView, entry);
    const u32 near = g.Call(render::routine::Mat44RowDotNear, entry + 48);
    const u32 vector = (near & 0xFF) != 0 ? entry + 272 : entry + 304;
    g.Write<u32>(context + kWordCount, 0);
    g.Write<u32>(context + kPassFlags, 0x3000);
    g.Write<u32>(context + kClearedB, 0);
    g.Write<u32>(context + kClearedA, 0);
    std::memcpy(g.Host(context + kDrawVector), g.Host(vector), 16);
    g.Write<u8>(context + kDrawByteB, 1);
    g.Write<u8>(context + kDrawByteA, static_cast<u8>(g.Call(render::routine::Mat44RowDotNear, entry + 48)));
    for (const u32 word : {948u, 952u, 956u, 960u, 964u}) {
      const u32 n = g.Read<u32>(context + kWordCount);
      g.Write<u32>(context + kWords + 4 * n, g.Read<u32>(entry + word));
      g.Write<u32>(context + kWordCount, n + 1);
    }
    g.Write<u16>(context + kLayerMask, static_cast<u16>(g.Read<u32>(entry + 980)));
    g.Write<u32>(entry + 20, g.Read<u32>(entry + 984));
    CallRunVisibility(g, g.Read<u32>(context), context, entry + 16, entry, entry + 832, entry + 928,
                      static_cast<u8>(first != 0 && k == 0 ? 1 : 0), F(g, core::title::kFloatOne));
    g.Write<u32>(context + kCurrentView, saved);
  }
}
GUEST_FUNCTION(0x82164798, RenderContextDrawViewEntries);

// ScaledNodeRenderEntry (node, four words passed on): the render hub entered
// with the node's matrix, its first three rows scaled by its linked object's
// three factors.
void ScaledNodeRenderEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 node = ctx.r3.u32, r4 = ctx.r4.u32, r5 = ctx.r5.u32, r6 = ctx.r6.u32, r7 = ctx.r7.u32;
  const u32 linked = g.Read<u32>(node + 240);
  GuestFrame frame(g, 96);
  const u32 request = frame.Locals();
  g.Write<u32>(request, 92);
  g.Write<u32>(request + 4, render::title::kLargeVolumeVertices);
  g.Write<u32>(request + 8, 540);
  g.Write<u32>(request + 12, render::title::kLargeVolumeIndices);
  const Vec128 rows[3] = {LoadVector(base, node + 16), LoadVector(base, node + 32), LoadVector(base, node + 48)};
  for (u32 r = 0; r < 3; ++r) {
    const float s = F(g, linked + 96 + 4 * r);
    const Vec128 scale = _mm_castps_si128(_mm_set1_ps(s));
    StoreVector(base, request + 16 + 16 * r, VectorMultiplyFloat(ctx, rows[r], scale));
  }
  std::memcpy(g.Host(request + 64), g.Host(node + 64), 16);
  EnterScalarFloatMode(ctx);
  const float size = F(g, node + 96) * F(g, node + 100);
  g.Write<float>(request + 80, F(g, core::title::kBinnedArenaFactor) * size);
  WriteStackArgument(g, frame, 8, request);
  WriteStackArgument(g, frame, 9, request);
  g.Call(render::routine::DrawMeshVolumes, node, r4, r5, r6, r7, node + 16, 1u, 1u);
}
GUEST_FUNCTION(0x82159A00, ScaledNodeRenderEntry);

// DrawShapeThroughRenderHub (object, four words passed on): the render hub
// entered with two cone meshes on the object's frame, the first along its
// axes, the second along its axes turned by the title's sign mask (the cone
// opposite), scaled by the object's sizes at +400 and +708.
void DrawShapeThroughRenderHub(Guest& g, u32 object, u32 a2, u32 a3, u32 a4, u32 a5) {
  // The records are the mesh-volume pass's: 96 bytes apart, the first word
  // the vertex count it copies (count x 16 bytes) and draws, as its own
  // small-mesh entry gives it for this cone mesh. Read as the float 0.03125
  // that word would be a count of 0x3D000000 vertices.
  constexpr u32 kRecordBytes = 96, kConeVertices = 61, kConeIndices = 354;
  EnterScalarFloatMode(g.ctx);
  const float factor = F(g, core::title::kBinnedArenaFactor);
  const float scales[2] = {F(g, object + 400) * factor, F(g, object + 708) * factor};
  const Vec128 mask = LoadVector(g.base, core::title::kSignMask);
  GuestFrame frame(g, 2 * kRecordBytes);
  for (u32 k = 0; k < 2; ++k) {
    const u32 record = frame.Locals() + kRecordBytes * k;
    g.Write<u32>(record, kConeVertices);
    g.Write<u32>(record + 4, render::title::kSmallVolumeVertices);
    g.Write<u32>(record + 8, kConeIndices);
    g.Write<u32>(record + 12, render::title::kSmallVolumeIndices);
    for (u32 r = 0; r < 4; ++r) {
      const Vec128 row = LoadVector(g.base, object + 16 + 16 * r);
      StoreVector(g.base, record + 16 + 16 * r, k == 1 && r < 3 ? _mm_xor_si128(row, mask) : row);
    }
    g.Write<float>(record + 80, scales[k]);
  }
  WriteStackArgument(g, frame, 8, 2u);
  WriteStackArgument(g, frame, 9, frame.Locals());
  g.Call(render::routine::DrawMeshVolumes, object, a2, a3, a4, a5, object + 16, 1u, 1u);
}
GUEST_FUNCTION(0x82159B48, DrawShapeThroughRenderHub);

// RenderViewWhilePending (render context, view record): the record's camera
// view rendered through the context's target record, then the scene pass
// repeated while the front end reports unfinished jobs. The context's +12 is
// restored on every path that changes it.
void RenderViewWhilePending(Guest& g, u32 context, u32 record) {
  if ((g.Read<u32>(record) & 0x20) == 0) return;
  GuestFrame frame(g, 96 + sizeof(render::CameraView) + 64 + kPlanesSize);
  const u32 rows = frame.Locals(), camera = rows + 96, matrix = camera + sizeof(render::CameraView), out = matrix + 64;
  const float a = F(g, title::kViewPassExtentA), b = F(g, render::title::kParamListLinkedSize);
  // The planes routine takes three pairs; the pass names (A, B, A, B): the
  // pair is given for the third as well.
  g.Call(math::routine::OrthoFrustumPlanes, rows, a, b, a, b, a, b);
  g.Call(render::routine::CameraViewReset, camera);
  g.Call(render::routine::SetTransform, camera, rows);
  g.Call(math::routine::GetStaticIdentityRows, matrix);
  std::memcpy(g.Host(matrix + 48), g.Host(record + kViewPosition), 16);
  g.Call(render::routine::SetWorldMatrix, camera, matrix, u8{1});
  // The pass set-up is the frame view record's view add (the context is that
  // record, and the steps below read the view it adds at +10328): its seven
  // view arguments and two stacked words; the third zero word stacked after
  // them is not read. The add copies six planes from the output record,
  // which nothing here writes: they are zero.
  std::memset(g.Host(out), 0, kPlanesSize);
  {
    GuestFrame call(g, 0);
    WriteStackArgument(g, call, 8, g.Read<u32>(record + 808));
    WriteStackArgument(g, call, 9, 0u);
    g.Call(render::routine::FrameViewRecordAddView, context, camera, record + 8, out, record + kViewPosition, 0u, 1u, 64u);
  }

  const u32 saved = g.Read<u32>(context + kCurrentView);
  const u32 target = g.Read<u32>(context + kViewEntries);
  g.Write<u32>(context + kCurrentView, target);
  g.Write<u32>(context + kPassFlags, 0x3000);
  g.Write<u32>(context + kWordCount, 0);
  g.Write<u32>(context + kClearedB, 0);
  g.Write<u32>(context + kClearedA, 0);
  g.Write<u32>(context + kWords, g.Read<u32>(target + 952));
  std::memset(g.Host(context + kDrawVector), 0, 16);
  g.Write<u8>(context + kDrawByteA, 0);
  g.Write<u8>(context + kDrawByteB, 0);
  g.Write<u16>(context + kLayerMask, static_cast<u16>(g.Read<u32>(target + 980) >> 16));
  g.Write<u32>(target + 20, g.Read<u32>(target + 984));
  CallRunVisibility(g, g.Read<u32>(context), context, target + 16, target, target + 832, target + 928, 0,
                    F(g, core::title::kFloatOne));

  const u32 device = g.Read<u32>(core::title::kGraphicsDevice);
  const auto present = [&] {
    g.Call(console::routine::GfxPostResolve, device);
    g.Call(console::routine::DeviceCallAt8227AE08, device);
    g.Call(objects::routine::ResetSessionCounters, 0u);
  };
  for (u32 i = 0; i < g.Read<u32>(context + kPassEntryCount); ++i) {
    g.Write<u32>(context + kPassIndexA, i);
    g.Write<u32>(context + kPassIndexB, i);
    g.Call(render::routine::DeferredCallRecordInvoke, context, context + kPassEntries + kPassEntrySize * i, target);
    g.Call(objects::routine::ForEachLinkedCall, context, i);
    present();
  }
  while (platform::EnvSlotAnyIncomplete(g) != 0) {
    g.Write<u32>(context + kPassFlags, 0x3000);
    g.Write<u32>(context + kPassIndexB, 0);
    g.Write<u16>(context + kLayerMask, 1);
    g.Write<u32>(context + 40, 0);
    g.Write<u32>(context + kWordCount, 0);
    g.Write<s32>(context + kCurrentRect, -1);
    g.Write<u32>(context + kRectCount, 0);
    g.Write<u32>(context + kPassEntryCount, 0);
    g.Write<u32>(context + kViewEntryCount, 0);
    g.Write<u32>(context + kPassIndexA, 0);
    g.Write<u32>(context + kClearedA, 0);
    std::memset(g.Host(context + kDrawVector), 0, 16);
    for (u32 k = 0; k < 4; ++k) g.Write<u8>(context + kDrawByteA + k, 0);
    g.Write<u32>(context + 19352, 0);
    g.Write<u32>(context + 19356, 0);
    g.Write<s32>(context + 19360, -1);
    g.Write<s32>(context + 19364, -1);
    ViewPostPass(g, context, record);
    g.Call(routine::RenderContextDrawViewEntries, context, u8{0});
    g.Call(render::routine::RenderViewList, context, 0u, 0u);
    present();
  }
  platform::EnvSlotPublishComplete(g);
  g.Write<u32>(context + kCurrentView, saved);
}
GUEST_FUNCTION(0x82164928, RenderViewWhilePending);

}  // namespace corvale::guest::effects
