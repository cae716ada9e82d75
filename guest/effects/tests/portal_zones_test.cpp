// The view visibility over a synthetic level: zones joined by portals (side
// codes, visibility rows, a disabled portal, stale handles), cell trees and a
// render context with its rectangle table; the open-area search, the render
// step, the per-view pass and the draw submissions, with recording fakes for
// the portal clip, the draw routines and the render hub.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/portal_zones.h"
#include "guest/effects/tests/zone_fixture.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/effects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kRenderStep = 0x8215B818, kFindOpen = 0x821591F8, kSearch = 0x82158FF8, kTraverse = 0x8215B9D0;
constexpr u32 kWalkTree = 0x8215D6C8, kRunView = 0x82162360, kSubmitPasses = 0x82164200, kDraw = 0x821645C8;
constexpr u32 kViewEntries = 0x82164798, kScaledEntry = 0x82159A00;
// Routines the code calls.
constexpr u32 kClipView = 0x821540B0, kDispatchLinks = 0x820F0C68, kNotifyZone = 0x82104B58, kBoxVsPlanes = 0x822606A0;
constexpr u32 kDirection = 0x8209E2A0, kQueryFirst = 0x820F3A90, kNextSerial = 0x820A5630, kSlotPending = 0x820D7D98;
constexpr u32 kQueryVirtuals = 0x820AA7B8, kTransformBounds = 0x820B3770, kAddDrawItem = 0x820A0938;
constexpr u32 kRowDotNear = 0x820B3720, kRenderHub = 0x82154E10;

constexpr u32 kRectCount = 10336, kRectTable = 10340, kCurrentRect = 10332;

class PortalZonesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    context = env.Alloc(20000);
    view = env.Alloc(1024);
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(input::title::kFloat744E, 0.5f);
    // Direction (0, 0, 1) for every view.
    env.FakeAt(kDirection).Does([](PPCContext& c, u8* b) {
      Guest h(c, b);
      for (u32 l = 0; l < 4; ++l) h.Write<float>(c.r3.u32 + 4 * l, l == 2 ? 1.0f : 0.0f);
    });
    clip = &env.FakeAt(kClipView).Does([this](PPCContext& c, u8* b) {
      Guest h(c, b);
      const u32 portal = c.r3.u32;
      clipped.push_back(portal);
      c.r3.u64 = refuse.count(portal) ? 0 : 1;
      // Narrowed planes: a marker naming the portal; the rectangle the
      // portal's own.
      h.Write<u32>(c.r9.u32, 0x50000000 | (portal & 0xFFFF));
      if (c.r10.u32 != 0 && rects.count(portal)) std::memcpy(h.Host(c.r10.u32), rects[portal].data(), 16);
    });
  }

  // The render step of a cell records the cell and marks it reached in the
  // pass, as the real one does.
  void FakeSteps() {
    env.FakeAt(kRenderStep).Does([this](PPCContext& c, u8* b) {
      Guest h(c, b);
      drawn.push_back(c.r3.u32);
      planes_seen.push_back(h.Read<u32>(c.r8.u32));
      h.Write<u32>(c.r3.u32 + offsetof(PortalZone, serial), c.r6.u32);
    });
  }

  u32 Live(u32 size = 320) { return objects.Live(size); }
  u32 HandleOf(u32 object) { return objects.HandleOf(object); }
  u32 Stale(u32 object) { return objects.Stale(object); }
  u32 Array(const std::vector<u32>& words) { return objects.Array(words); }
  u32 Bytes(const std::vector<u8>& bytes) { return objects.Bytes(bytes); }

  u32 Zone(bool enclosed = true) {
    const u32 z = Live();
    g.Write<u32>(z + offsetof(PortalZone, flags), enclosed ? 1 : 0);
    return z;
  }
  u32 Portal(u32 far_first, u32 far_second, bool enabled = true, float normal_z = -1.0f) {
    const u32 p = Live();
    g.Write<u32>(p + offsetof(ZonePortal, far_first), far_first ? HandleOf(far_first) : 0);
    g.Write<u32>(p + offsetof(ZonePortal, far_second), far_second ? HandleOf(far_second) : 0);
    g.Write<u8>(p + offsetof(ZonePortal, enabled), enabled ? 1 : 0);
    g.Write<float>(p + offsetof(ZonePortal, normal) + 8, normal_z);
    return p;
  }
  // Gives a zone its portals (handles as given) and side codes, and
  // optionally visibility rows.
  void Link(u32 zone, const std::vector<u32>& handles, const std::vector<u8>& sides,
            const std::vector<std::vector<u8>>& rows = {}) {
    g.Write<u32>(zone + offsetof(PortalZone, portals), Array(handles));
    g.Write<u32>(zone + offsetof(PortalZone, sides), Bytes(sides));
    if (!rows.empty()) {
      std::vector<u32> row_words;
      for (const auto& r : rows) row_words.push_back(Bytes(r));
      g.Write<u32>(zone + offsetof(PortalZone, visibility), Array(row_words));
    }
  }

  void Traverse(u32 cell, u32 serial, u32 rect, u32 planes, u32 entry = 0) {
    GuestFrame frame(g, 0);
    WriteStackArgument(g, frame, 8, 0x5555u);
    ctx.f[1] = 2.0;
    env.Call(kTraverse, cell, context, view, serial, planes, position, rect, entry);
  }

  // The view position (0, 0, 1): in front of a portal whose normal is
  // (0, 0, 1) (its side 0) and behind one whose normal is (0, 0, -1) (its
  // side 1).
  void ViewerAtHeightOne() {
    position = env.Alloc(16);
    g.Write<float>(position + 8, 1.0f);
  }

  u32 Rect(s32 x, s32 y, s32 w, s32 h) {
    const u32 r = env.Alloc(16);
    g.Write<s32>(r, x);
    g.Write<s32>(r + 4, y);
    g.Write<s32>(r + 8, w);
    g.Write<s32>(r + 12, h);
    return r;
  }
  std::array<s32, 4> RectAt(u32 index) {
    const u32 r = context + kRectTable + 16 * index;
    return {g.Read<s32>(r), g.Read<s32>(r + 4), g.Read<s32>(r + 8), g.Read<s32>(r + 12)};
  }
  static std::array<u8, 16> RectBytes(s32 x, s32 y, s32 w, s32 h) {
    std::array<u8, 16> b{};
    const s32 v[4] = {x, y, w, h};
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < 4; ++k) b[4 * i + k] = static_cast<u8>(static_cast<u32>(v[i]) >> (24 - 8 * k));
    }
    return b;
  }

  u32 context = 0, view = 0, position = 0;
  testing::ZoneObjects objects{env, 40};
  FakeFunction* clip = nullptr;
  std::vector<u32> drawn, planes_seen, clipped;
  std::map<u32, std::array<u8, 16>> rects;
  std::map<u32, bool> refuse;
};

TEST_F(PortalZonesTest, TraversalFollowsSeenPortalsOnceAlongThePathAndNarrowsPlanes) {
  FakeSteps();
  const u32 a = Zone(), b = Zone(), c = Zone(), d = Zone();
  const u32 ab = Portal(b, a), ad_off = Portal(d, a, false), bc = Portal(b, c, true, 1.0f), ba = ab;
  const u32 gone = Portal(d, d);
  // a: to b by side 1, a disabled portal to d, a stale handle to d.
  Link(a, {HandleOf(ab), HandleOf(ad_off), Stale(gone)}, {1, 1, 1});
  // b: back through ab (side 0 leads to a, which is on the path), on to c
  // (side 0 of bc reaches +252 = c); row of the entry portal ab lets c be seen.
  Link(b, {HandleOf(ba), HandleOf(bc)}, {0, 0}, {{0, 1}, {1, 1}});
  // c: back to b (on the path).
  Link(c, {HandleOf(bc)}, {1});
  ViewerAtHeightOne();
  const u32 planes = env.Alloc(96);
  g.Write<u32>(planes, 0xAAAA0000);
  Traverse(a, 7, Rect(0, 0, 640, 480), planes);
  EXPECT_EQ(drawn, (std::vector<u32>{a, b, c}));
  EXPECT_EQ(planes_seen, (std::vector<u32>{0xAAAA0000, 0x50000000 | (ab & 0xFFFF), 0x50000000 | (bc & 0xFFFF)}))
      << "each cell drawn with the planes its portal narrowed";
  for (const u32 z : {a, b, c, d}) EXPECT_EQ(g.Read<u8>(z + offsetof(PortalZone, on_path)), 0) << "path marks cleared";
  EXPECT_EQ(g.Read<u32>(context + kCurrentRect), 0u) << "the context's rectangle index restored";

  // The entry row of b hides c: b is drawn, c is not.
  drawn.clear();
  Link(b, {HandleOf(ba), HandleOf(bc)}, {0, 0}, {{0, 0}, {1, 1}});
  Traverse(a, 8, Rect(0, 0, 640, 480), planes);
  EXPECT_EQ(drawn, (std::vector<u32>{a, b}));

  // A view on the far side of ab's plane sees nothing through it, nor on the
  // plane itself.
  for (const float height : {-1.0f, 0.0f}) {
    drawn.clear();
    g.Write<float>(position + 8, height);
    Traverse(a, 9, Rect(0, 0, 640, 480), planes);
    EXPECT_EQ(drawn, (std::vector<u32>{a})) << height;
  }
}

// A portal whose corners one of the context's plane sets rejects leads
// nowhere; one the set keeps is followed.
TEST_F(PortalZonesTest, APortalOutsideAPlaneSetOfTheContextIsNotFollowed) {
  FakeSteps();
  const u32 a = Zone(), b = Zone();
  const u32 ab = Portal(b, a);
  Link(a, {HandleOf(ab)}, {1});
  ViewerAtHeightOne();
  const u32 planes = env.Alloc(96);
  // One set of one plane, z = 0 facing +z, offset by d: the corners (all at
  // the origin here) lie behind it for d = 1 and in front for d = -1.
  g.Write<u32>(context + 15720, 1);
  g.Write<u32>(context + 15724, 1);
  g.Write<u32>(context + 15728, 0);
  g.Write<float>(context + 15856 + 8, 1.0f);
  for (const auto& [d, expected] : {std::pair{1.0f, std::vector<u32>{a}}, std::pair{-1.0f, std::vector<u32>{a, b}}}) {
    SCOPED_TRACE(d);
    drawn.clear();
    g.Write<float>(context + 15856 + 12, d);
    Traverse(a, d > 0 ? 11 : 12, Rect(0, 0, 640, 480), planes);
    EXPECT_EQ(drawn, expected);
  }
}

TEST_F(PortalZonesTest, ACellReachedTwiceInAPassJoinsItsRectangles) {
  FakeSteps();
  const u32 a = Zone(), b = Zone(), c = Zone(), d = Zone();
  const u32 ab = Portal(b, a), ac = Portal(c, a), bd = Portal(d, b), cd = Portal(d, c);
  Link(a, {HandleOf(ab), HandleOf(ac)}, {1, 1});
  Link(b, {HandleOf(bd)}, {1});
  Link(c, {HandleOf(cd)}, {1});
  rects[bd] = RectBytes(10, 20, 30, 40);
  rects[cd] = RectBytes(50, 5, 10, 10);
  g.Write<u32>(view + 4, 1);  // the view narrows rectangles
  ViewerAtHeightOne();
  Traverse(a, 3, Rect(0, 0, 640, 480), env.Alloc(96));
  EXPECT_EQ(drawn, (std::vector<u32>{a, b, d, c, d}));
  const u32 index = g.Read<u32>(d + offsetof(PortalZone, rect_index));
  EXPECT_EQ(RectAt(index), (std::array<s32, 4>{10, 5, 50, 55})) << "the union of both rectangles";

  // A view that narrows no rectangle hands the clip no rectangle.
  clipped.clear();
  g.Write<u32>(view + 4, 0);
  const size_t before = clip->calls().size();
  Traverse(a, 4, Rect(0, 0, 640, 480), env.Alloc(96));
  for (size_t k = before; k < clip->calls().size(); ++k) EXPECT_EQ(clip->calls()[k].r[7], 0u);
}

TEST_F(PortalZonesTest, ALongPortalChainStopsAtTheDepthCap) {
  FakeSteps();
  std::vector<u32> zones;
  for (int i = 0; i < 2000; ++i) zones.push_back(Zone());
  for (int i = 0; i + 1 < 2000; ++i) Link(zones[i], {HandleOf(Portal(zones[i + 1], 0))}, {1});
  ViewerAtHeightOne();
  Traverse(zones[0], 1, Rect(0, 0, 64, 64), env.Alloc(96));
  EXPECT_EQ(drawn.size(), kMaxZoneDepth);
  EXPECT_EQ(drawn.back(), zones[kMaxZoneDepth - 1]);
  // The search over the same chain (an open zone at its far end) gives up
  // at the cap as well, and the marks are cleared.
  g.Write<u32>(zones.back() + offsetof(PortalZone, flags), 0);
  for (int i = 0; i + 1 < 2000; ++i) {
    const u32 p = core::ResolveHandle(g, g.Read<u32>(g.Read<u32>(zones[i] + offsetof(PortalZone, portals))));
    g.Write<float>(p + offsetof(ZonePortal, normal) + 8, -1.0f);
  }
  EXPECT_EQ(env.Call<u32>(kSearch, zones[0], view, view + 8, env.Alloc(96)) & 0xFF, 0u);
  for (const u32 z : zones) ASSERT_EQ(g.Read<u8>(z + offsetof(PortalZone, visiting)), 0);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(PortalZonesTest, OpenAreaSearchFollowsFacingPortalsAndMarksItsPath) {
  // a (enclosed) - b (enclosed) - c (open). Side 1 passes when the normal's
  // dot with (0, 0, 1) is below 0; other sides when it is not.
  const u32 a = Zone(), b = Zone(), c = Zone(false);
  const u32 ab = Portal(b, a, true, -1.0f), bc = Portal(0, c, true, 1.0f), ba = ab;
  Link(a, {HandleOf(ab)}, {1});
  Link(b, {HandleOf(ba), HandleOf(bc)}, {0, 2});
  std::vector<u8> marks;
  clip->Does([&](PPCContext& cx, u8* bs) {
    Guest h(cx, bs);
    marks.push_back(h.Read<u8>(a + offsetof(PortalZone, visiting)));
    cx.r3.u64 = 1;
  });
  EXPECT_EQ(env.Call<u32>(kFindOpen, a, view) & 0xFF, 1u);
  EXPECT_EQ(marks, (std::vector<u8>{1})) << "only bc is clipped (ab faces away on b's side), a on the path";
  for (const u32 z : {a, b, c}) EXPECT_EQ(g.Read<u8>(z + offsetof(PortalZone, visiting)), 0);

  // Facing away by the side rule, disabled or with a stale far zone: no
  // open zone is reached.
  struct Case {
    float normal;
    bool enabled;
    bool stale;
  };
  for (const Case k : {Case{-1.0f, true, false}, Case{1.0f, false, false}, Case{1.0f, true, true}}) {
    g.Write<float>(bc + offsetof(ZonePortal, normal) + 8, k.normal);
    g.Write<u8>(bc + offsetof(ZonePortal, enabled), k.enabled ? 1 : 0);
    g.Write<u32>(bc + offsetof(ZonePortal, far_second), k.stale ? Stale(c) : HandleOf(c));
    EXPECT_EQ(env.Call<u32>(kFindOpen, a, view) & 0xFF, 0u) << k.normal << k.enabled << k.stale;
  }
  // An open view zone answers at once.
  EXPECT_EQ(env.Call<u32>(kFindOpen, c, view) & 0xFF, 1u);
}

TEST_F(PortalZonesTest, RenderStepDrawsEveryTimeButSearchesOncePerStamp) {
  auto& lists = env.FakeAt(kDispatchLinks);
  auto& notify = env.FakeAt(kNotifyZone);
  auto& find = env.FakeAt(kFindOpen).Returns(1);
  auto& node_draw = env.AddFake("node draw");
  const u32 vtable = env.Alloc(128);
  g.Write<u32>(vtable + 4 * 17, node_draw.address());
  const u32 zone = Zone(false), node = env.Alloc(256), object = Live();
  g.Write<u32>(node, vtable);
  g.Write<u16>(node + 104, 0x0001);
  g.Write<u16>(node + 106, 0x0002);
  g.Write<u32>(zone + offsetof(PortalZone, attached), node);
  g.Write<u8>(zone + offsetof(PortalZone, draw_attached), 1);
  g.Write<u32>(zone + offsetof(PortalZone, view_object), HandleOf(object));
  g.Write<u32>(zone + offsetof(PortalZone, list_a), 0x300);
  g.Write<u32>(zone + offsetof(PortalZone, list_b), 0x304);
  g.Write<u32>(view + 4, 1);
  g.Write<u32>(view + 508, 2);
  g.Write<u32>(context + 8, 0x0001);
  g.Write<u16>(context + 4, 0x0002);
  ctx.f[1] = 3.0;
  env.Call(kRenderStep, zone, context, view, 9u, 0xA7u, 0xA8u);
  ASSERT_EQ(lists.calls().size(), 2u);
  EXPECT_EQ(lists.calls()[0].r[1], 0x304u) << "the list at +304 first";
  EXPECT_EQ(lists.calls()[1].r[1], 0x300u);
  ASSERT_EQ(node_draw.calls().size(), 1u);
  EXPECT_EQ(node_draw.calls()[0].r[6], 0x40u);
  EXPECT_EQ(node_draw.calls()[0].r[7], 0xFFFFu);
  EXPECT_EQ(node_draw.calls()[0].f[0], 3.0);
  EXPECT_EQ(find.calls().size(), 1u);
  EXPECT_EQ(g.Read<u8>(context + 18179), 1);
  EXPECT_EQ(g.Read<u8>(context + 18178), 1) << "the view's zone is open";
  EXPECT_EQ(notify.calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(zone + offsetof(PortalZone, serial)), 9u);

  // The same stamp: drawn again, no search, no notice.
  g.Write<u8>(context + 18178, 0);
  g.Write<u8>(context + 18179, 0);
  env.Call(kRenderStep, zone, context, view, 9u, 0xA7u, 0xA8u);
  EXPECT_EQ(lists.calls().size(), 4u);
  EXPECT_EQ(node_draw.calls().size(), 2u);
  EXPECT_EQ(find.calls().size(), 1u);
  EXPECT_EQ(notify.calls().size(), 1u);
  EXPECT_EQ(g.Read<u8>(context + 18178), 0);

  // Masks that do not meet skip the node unless the context forces it.
  g.Write<u16>(context + 4, 0x0001);
  env.Call(kRenderStep, zone, context, view, 10u, 0u, 0u);
  EXPECT_EQ(node_draw.calls().size(), 2u);
  g.Write<u32>(context + 19380, 0x2000);
  env.Call(kRenderStep, zone, context, view, 10u, 0u, 0u);
  EXPECT_EQ(node_draw.calls().size(), 3u);
}

// A tree of cells: inner nodes name children (low bits, +1), leaf nodes a run
// of leaf handles.
struct TreeBuilder {
  std::vector<std::pair<u16, u16>> nodes;  // (first leaf, kind)
  std::vector<u32> leaves;
};

class CellTreeWalkTest : public PortalZonesTest {
 protected:
  u32 Tree(const TreeBuilder& t) {
    const u32 block = env.Alloc(4 + 48 * static_cast<u32>(t.nodes.size()) + 16);
    g.Write<u32>(block, static_cast<u32>(t.nodes.size()));
    for (size_t i = 0; i < t.nodes.size(); ++i) {
      g.Write<u16>(block + 4 + 48 * static_cast<u32>(i), t.nodes[i].first);
      g.Write<u16>(block + 6 + 48 * static_cast<u32>(i), t.nodes[i].second);
    }
    const u32 tree = env.Alloc(16);
    g.Write<u32>(tree, block + 4);
    g.Write<u32>(tree + 4, Array(t.leaves));
    return tree;
  }
  void Walk(u32 tree, bool draw_directly) {
    GuestFrame frame(g, 0);
    WriteStackArgument(g, frame, 8, draw_directly ? 1u : 0u);
    ctx.f[1] = 1.0;
    env.Call(kWalkTree, tree, context, view, 5u, env.Alloc(16), env.Alloc(96), position);
  }
};

TEST_F(CellTreeWalkTest, ADeepTreeNeedsMoreThanFiftyPendingNodesAndBadIndicesAreSkipped) {
  FakeSteps();
  env.FakeAt(kBoxVsPlanes).Returns(127);
  // A chain of 100 inner nodes, each with a leaf as its first child and the
  // next inner node as its second: 100 first children wait at once.
  TreeBuilder t;
  std::vector<u32> cells;
  for (u16 i = 0; i < 100; ++i) {
    const u16 leaf = static_cast<u16>(2 * i + 1);
    t.nodes.push_back({0, static_cast<u16>(0x8000 | leaf)});
    t.nodes.push_back({static_cast<u16>(i), 1});
    cells.push_back(Zone());
    t.leaves.push_back(HandleOf(cells.back()));
  }
  // Node 198's second child is past the array; node 199's leaf run reaches
  // past the leaf array.
  t.nodes.back() = {99, 5};
  Walk(Tree(t), true);
  EXPECT_EQ(drawn.size(), 100u) << "every leaf cell drawn once";
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(CellTreeWalkTest, LeavesAreTestedByTheirNodesResultAndTraversedUnlessMarked) {
  FakeSteps();
  const u32 plain = Zone(), marked = Zone(), hidden = Zone();
  g.Write<u32>(marked + offsetof(PortalZone, flags), 1);
  g.Write<u32>(plain + offsetof(PortalZone, flags), 0);
  g.Write<u32>(hidden + offsetof(PortalZone, flags), 0);
  TreeBuilder t;
  t.nodes = {{0, 0x8001}, {0, 3}, {0, 0}};
  t.leaves = {HandleOf(plain), HandleOf(marked), HandleOf(hidden)};
  std::vector<u32> tested;
  env.FakeAt(kBoxVsPlanes).Does([&](PPCContext& c, u8*) {
    tested.push_back(c.r5.u32);
    // Nodes answer a partial mask; the hidden cell's bounds are outside.
    c.r3.u64 = c.r4.u32 == hidden + offsetof(PortalZone, bounds) ? 0 : 0x21;
  });
  Walk(Tree(t), false);
  EXPECT_EQ(drawn, (std::vector<u32>{plain})) << "the marked cell starts no traversal, the hidden one is outside";
  EXPECT_EQ(tested, (std::vector<u32>{64, 64, 64, 0x21, 0x21, 0x21})) << "nodes with 64, leaves with the node's result";
  drawn.clear();
  Walk(Tree(t), true);
  EXPECT_EQ(drawn, (std::vector<u32>{plain, marked})) << "drawn directly, marks aside";
}

TEST_F(CellTreeWalkTest, RunViewWalksTheTreesWithoutACellAndRunsPassObjectsByKind) {
  FakeSteps();
  env.FakeAt(kBoxVsPlanes).Returns(127);
  env.FakeAt(kNextSerial).Returns(77);
  auto& query = env.FakeAt(kQueryFirst).Returns(0);
  const u32 scene = env.Alloc(64);
  std::vector<u32> cells;
  for (const u32 at : {32u, 36u, 40u}) {
    TreeBuilder t;
    t.nodes = {{0, 1}};
    cells.push_back(Zone());
    g.Write<u32>(cells.back() + offsetof(PortalZone, flags), 0);
    t.leaves = {HandleOf(cells.back())};
    const u32 tree = Tree(t);
    const u32 holder = env.Alloc(96);
    g.Write<u32>(holder + 88, g.Read<u32>(tree));
    g.Write<u32>(holder + 92, g.Read<u32>(tree + 4));
    g.Write<u32>(scene + at, holder);
  }
  const u32 service = env.Alloc(600);
  g.Write<u32>(core::title::kSceneServices, service);
  std::vector<FakeFunction*> pass(4);
  for (u32 k = 0; k < 4; ++k) {
    pass[k] = &env.AddFake("pass object");
    const u32 object = env.Alloc(16), vtable = env.Alloc(128);
    g.Write<u32>(object, vtable);
    g.Write<u32>(vtable + 4 * 17, pass[k]->address());
    g.Write<u32>(service + 512 + 4 * k, object);  // kinds 1-3 and the last object (+524)
  }
  position = env.Alloc(16);
  g.Write<float>(view + 512, 1.0f);
  g.Write<u32>(view + 4, 0x4);  // bit 2: no debug or post step, the last object runs
  for (const s32 kind : {1, 2, 3, 4}) {
    drawn.clear();
    std::vector<size_t> before;
    for (auto* p : pass) before.push_back(p->calls().size());
    g.Write<s32>(view + 508, kind);
    g.Write<u8>(context + 18178, 1);
    g.Write<u8>(context + 18179, 1);
    ctx.f[1] = 1.5;
    env.Call(kRunView, scene, context, view, env.Alloc(16), env.Alloc(96), position, 0u, 0u);
    EXPECT_EQ(drawn, cells) << "no camera cell: the three trees in order";
    for (u32 k = 0; k < 3; ++k) {
      EXPECT_EQ(pass[k]->calls().size() - before[k], kind == static_cast<s32>(k + 1) ? 1u : 0u) << kind;
    }
    EXPECT_EQ(pass[3]->calls().size() - before[3], 1u) << "the last object runs for every kind";
    EXPECT_EQ(g.Read<u8>(context + 18178), 0);
    EXPECT_EQ(g.Read<u8>(context + 18179), 0) << "pass bytes cleared";
  }
  ASSERT_FALSE(pass[3]->calls().empty());
  EXPECT_EQ(pass[3]->calls()[0].r[6], 64u);
  EXPECT_EQ(pass[3]->calls()[0].f[0], 1.5);

  // A camera cell with the force flag clear traverses from it; set, the
  // trees are walked and their cells drawn directly.
  const u32 camera = Zone();
  query.Returns(camera);
  drawn.clear();
  env.Call(kRunView, scene, context, view, env.Alloc(16), env.Alloc(96), position, 0u, 0u);
  EXPECT_EQ(drawn, (std::vector<u32>{camera}));
  drawn.clear();
  env.Call(kRunView, scene, context, view, env.Alloc(16), env.Alloc(96), position, 0u, 1u);
  EXPECT_EQ(drawn, cells);
}

// The pass's services get their arguments: the scene's two object rings (an
// object whose masks meet the context's is drawn through its slot 17 with
// the volume test's answer), the debug drawing on view flag bit 0, the
// linked object when the view sits in an open zone, and the view's slot set
// at +616.
TEST_F(PortalZonesTest, RunViewHandsItsServicesTheirArguments) {
  env.FakeAt(kNextSerial).Returns(77);
  env.FakeAt(kQueryFirst).Returns(0);
  env.FakeAt(AddressOf(math::routine::SphereVsPlanes)).Returns(0x21);
  auto& debug = env.FakeAt(AddressOf(routine::DrawNavMeshDebug));
  auto& forward = env.FakeAt(AddressOf(objects::routine::ForwardToMemberSlot17));
  auto& slots = env.FakeAt(AddressOf(render::routine::ObjectLayerHandOverParams));
  const u32 scene = env.Alloc(64), linked = objects.Live();
  // Ring +4: one object; ring +0: one object whose masks miss the context's.
  auto& drawn_object = env.AddFake("object slot 17");
  const u32 vtable = env.Alloc(4 * 32);
  g.Write<u32>(vtable + 4 * 17, drawn_object.address());
  const auto ring_object = [&](u16 masks) {
    const u32 object = env.Alloc(128);
    g.Write<u32>(object, vtable);
    g.Write<u16>(object + 104, masks);
    g.Write<u16>(object + 106, masks);
    g.Write<u32>(object + 112, object);
    return object;
  };
  const u32 shown = ring_object(1), hidden = ring_object(2);
  g.Write<u32>(scene + 4, shown);
  g.Write<u32>(scene, hidden);
  g.Write<u16>(context + 4, 1);
  g.Write<u32>(context + 8, 1);
  g.Write<u32>(view + 592, objects.HandleOf(linked));
  const u32 rect = env.Alloc(16), planes = env.Alloc(96);
  position = env.Alloc(16);
  for (const u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    g.Write<u32>(view + 4, flags);
    for (const u8 open : {u8{0}, u8{1}}) {
      const size_t before = forward.calls().size();
      // The traversal would clear the open-zone byte: no cell is found, and
      // the trees are absent.
      g.Write<u8>(context + 18178, open);
      ctx.f[1] = 1.0;
      env.Call(kRunView, scene, context, view, rect, planes, position, 0u, 0u);
      EXPECT_EQ(forward.calls().size() - before, open);
    }
  }
  ASSERT_EQ(drawn_object.calls().size(), 4u) << "the shown object once a pass, the hidden one never";
  const auto& draw = drawn_object.calls()[0];
  EXPECT_EQ((std::vector<u32>{u32(draw.r[0]), u32(draw.r[1]), u32(draw.r[2]), u32(draw.r[3]), u32(draw.r[4]), u32(draw.r[5]),
                              u32(draw.r[6])}),
            (std::vector<u32>{shown, context, view, 77, rect, planes, 0x21}));
  ASSERT_EQ(debug.calls().size(), 2u) << "flag bit 0 only";
  EXPECT_EQ(debug.calls()[0].r[0], context);
  EXPECT_EQ(debug.calls()[0].r[1], view);
  const auto& call = forward.calls()[0];
  EXPECT_EQ((std::vector<u32>{u32(call.r[0]), u32(call.r[1]), u32(call.r[2]), u32(call.r[3]), u32(call.r[4]), u32(call.r[5])}),
            (std::vector<u32>{linked, context, view, 77, rect, planes}));
  ASSERT_EQ(slots.calls().size(), 4u);
  EXPECT_EQ(slots.calls()[0].r[0], view + 616);
  EXPECT_EQ(slots.calls()[0].r[1], context);
}

TEST_F(PortalZonesTest, SubmitPassesQueuesOneCommandAndOnePassPerModePass) {
  env.FakeAt(kSlotPending).Returns(1);
  env.FakeAt(kTransformBounds);
  std::vector<u32> words;  // each command's stack word, read during its call
  auto& item = env.FakeAt(kAddDrawItem).Does([&](PPCContext& c, u8* b) { words.push_back(ReadStackArgument(Guest(c, b), 8)); });
  auto& run = env.FakeAt(kRunView);
  auto& mode = env.FakeAt(kQueryVirtuals);
  auto& slot44 = env.AddFake("slot 44").Does([](PPCContext& c, u8* b) {
    Guest h(c, b);
    h.Write<u32>(c.r7.u32, 0xC0FFEE);  // W1
    h.Write<u8>(c.r9.u32, 0xB0);       // B0
    h.Write<u8>(ReadStackArgument(h, 8), 0xB2);
    h.Write<u8>(ReadStackArgument(h, 9), 0xB1);
  });
  auto& slot47 = env.AddFake("slot 47");
  auto& slot51 = env.AddFake("slot 51").Returns(0x51);
  const u32 object = env.Alloc(700), vtable = env.Alloc(256);
  g.Write<u32>(object, vtable);
  g.Write<u32>(vtable + 4 * 44, slot44.address());
  g.Write<u32>(vtable + 4 * 47, slot47.address());
  g.Write<u32>(vtable + 4 * 51, slot51.address());
  g.Write<u32>(context, 0xC0);
  struct Case {
    s32 mode;
    u8 single;
    bool complete;
    std::vector<u32> passes;  // (id << 8) | i
    std::vector<u32> flags;
  };
  const u32 i = 1;
  const Case cases[] = {
      {1, 0, false, {0x101}, {0x3000}},
      {2, 1, false, {0x201}, {0x3000}},
      {2, 0, true, {0x401}, {0x2000}},
      {2, 0, false, {0x301, 0x401}, {0x1000, 0x2000}},
      {5, 0, false, {0x201}, {0x3000}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode * 10 + k.single);
    const size_t items_before = item.calls().size(), runs_before = run.calls().size();
    std::vector<u32> flags;
    run.Does([&](PPCContext& c, u8* b) { flags.push_back(Guest(c, b).Read<u32>(context + 8)); });
    mode.Returns(static_cast<u32>(k.mode));
    g.Write<u8>(object + 545, k.single);
    for (const u32 w : {556u, 564u, 568u}) g.Write<u32>(object + 16 * i + w, k.complete ? 1 : 0);
    env.Call(kSubmitPasses, object, context, 0xAAu, 0xBBu, i);
    ASSERT_EQ(item.calls().size() - items_before, k.passes.size());
    ASSERT_EQ(run.calls().size() - runs_before, k.passes.size());
    EXPECT_EQ(flags, k.flags);
    for (size_t n = 0; n < k.passes.size(); ++n) {
      const auto& call = item.calls()[items_before + n];
      EXPECT_EQ(call.r[1], 7u);
      EXPECT_EQ(call.r[6], 0xC0FFEEu);
      EXPECT_EQ(call.r[7], 130u);
      EXPECT_EQ(words[items_before + n], k.passes[n]);
      const auto& batch = run.calls()[runs_before + n];
      EXPECT_EQ(batch.r[0], 0xC0u);
      EXPECT_EQ(batch.r[7], 0xB1u) << "r10 = B1";
      EXPECT_EQ(g.Read<u32>(batch.r[3] + 8), 0x51u);
    }
    EXPECT_EQ(g.Read<u16>(context + 4), k.mode == 2 ? 4 : 2);
    EXPECT_EQ(g.Read<u8>(context + 18176), 0xB2);
    EXPECT_EQ(g.Read<u8>(context + 18177), 0xB0);
  }
  // Not pending: nothing submitted, no slots drawn.
  env.FakeAt(kSlotPending).Returns(0);
  auto& slots = env.FakeAt(AddressOf(input::routine::RoomSetVisitTrees));
  const size_t before = item.calls().size();
  env.Call(kDraw, object, context, 0xAAu, 0xBBu, i, 0x88u, 0x99u);
  EXPECT_EQ(item.calls().size(), before);
  EXPECT_TRUE(slots.calls().empty());
}

// A pending node's slots: the scene (the context's +0 word) is a room set
// whose owner-thread trees are each visited once, with one serial, by the
// tree query: (the holder's tree, the context, a, the serial, then the two
// slot words).
TEST_F(PortalZonesTest, APendingNodeVisitsTheScenesOwnerThreadTrees) {
  env.FakeAt(kSubmitPasses);
  env.FakeAt(kSlotPending).Returns(1);
  auto& serial = env.FakeAt(AddressOf(objects::routine::NextSerialNumber)).Returns(0x5E);
  auto& visit = env.FakeAt(AddressOf(render::routine::BoundsTreeQuery));
  const u32 scene = env.Alloc(64), holder_a = env.Alloc(96), holder_c = env.Alloc(96);
  std::memset(g.Host(scene), 0, 64);
  g.Write<u32>(scene + 20, env.Alloc(96));  // another thread's: not visited
  g.Write<u32>(scene + 32, holder_a);
  g.Write<u32>(scene + 40, holder_c);
  g.Write<u32>(context, scene);
  env.Call(kDraw, env.Alloc(600), context, 0xAAu, 0xBBu, 1u, 0x88u, 0x99u);
  EXPECT_EQ(serial.calls().size(), 1u);
  ASSERT_EQ(visit.calls().size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    const auto& r = visit.calls()[k].r;
    EXPECT_EQ((std::vector<u64>{r[0], r[1], r[2], r[3], r[4], r[5]}),
              (std::vector<u64>{(k == 0 ? holder_a : holder_c) + 88, context, 0xAA, 0x5E, 0x88, 0x99}));
  }
}

TEST_F(PortalZonesTest, ViewEntriesEachDrawOnceAndOnlyTheFirstGetsTheFlag) {
  auto& run = env.FakeAt(kRunView);
  env.FakeAt(kRowDotNear).Returns(1);
  const u32 entries = env.Alloc(3 * 992);
  for (u32 k = 0; k < 3; ++k) {
    const u32 e = entries + 992 * k;
    g.Write<u32>(e + 980, 0x00050000 | (k + 1));
    g.Write<u32>(e + 984, 0xE0 + k);
    for (u32 w = 0; w < 5; ++w) g.Write<u32>(e + 948 + 4 * w, 100 * k + w);
  }
  g.Write<u32>(context + 10328, entries);
  g.Write<u32>(context + 10324, 3);
  g.Write<u32>(context + 12, 0x1234);
  std::vector<u32> current;
  run.Does([&](PPCContext& c, u8* b) { current.push_back(Guest(c, b).Read<u32>(context + 12)); });
  env.Call(kViewEntries, context, 1u);
  ASSERT_EQ(run.calls().size(), 3u);
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(run.calls()[k].r[7], k == 0 ? 1u : 0u);
    EXPECT_EQ(run.calls()[k].r[2], entries + 992 * k + 16);
    EXPECT_EQ(current[k], entries + 992 * k);
    EXPECT_EQ(g.Read<u32>(entries + 992 * k + 20), 0xE0 + k);
  }
  EXPECT_EQ(g.Read<u32>(context + 10284), 5u);
  EXPECT_EQ(g.Read<u32>(context + 10288 + 16), 204u);
  EXPECT_EQ(g.Read<u16>(context + 4), 3);
  EXPECT_EQ(g.Read<u32>(context + 12), 0x1234u) << "restored";
  // No entries: nothing drawn, +12 untouched.
  g.Write<u32>(context + 10324, 0);
  env.Call(kViewEntries, context, 1u);
  EXPECT_EQ(run.calls().size(), 3u);
}

TEST_F(PortalZonesTest, ScaledEntryScalesThreeRowsAndPassesItsArgumentsOn) {
  auto& hub = env.FakeAt(kRenderHub);
  env.PutTitle<float>(core::title::kBinnedArenaFactor, 0.1f);
  const u32 node = env.Alloc(256), linked = env.Alloc(128);
  for (u32 r = 0; r < 4; ++r) {
    for (u32 l = 0; l < 4; ++l) g.Write<float>(node + 16 + 16 * r + 4 * l, static_cast<float>(r * 4 + l + 1));
  }
  g.Write<float>(node + 96, 3.0f);
  g.Write<float>(node + 100, 0.7f);
  g.Write<u32>(node + 240, linked);
  g.Write<float>(linked + 96, 2.0f);
  g.Write<float>(linked + 100, 0.5f);
  g.Write<float>(linked + 104, -1.0f);
  std::vector<float> request;
  hub.Does([&](PPCContext& c, u8* b) {
    Guest h(c, b);
    const u32 at = ReadStackArgument(h, 8);
    EXPECT_EQ(ReadStackArgument(h, 9), at);
    EXPECT_EQ(h.Read<u32>(at), 92u);
    EXPECT_EQ(h.Read<u32>(at + 8), 540u);
    for (u32 k = 0; k < 17; ++k) request.push_back(h.Read<float>(at + 16 + 4 * k));
  });
  env.Call(kScaledEntry, node, 4u, 5u, 6u, 7u);
  ASSERT_EQ(hub.calls().size(), 1u);
  const auto& call = hub.calls()[0];
  EXPECT_EQ(call.r[0], node);
  EXPECT_EQ(call.r[1], 4u);
  EXPECT_EQ(call.r[4], 7u);
  EXPECT_EQ(call.r[5], node + 16);
  EXPECT_EQ(call.r[6], 1u);
  EXPECT_EQ(call.r[7], 1u);
  ASSERT_EQ(request.size(), 17u);
  EXPECT_EQ(request[0], 2.0f);
  EXPECT_EQ(request[5], 3.0f);    // 6 x 0.5
  EXPECT_EQ(request[8], -9.0f);   // 9 x -1
  EXPECT_EQ(request[12], 13.0f);  // row 3 unscaled
  // Each product rounded to single: 0.1f x (3 x 0.7f rounded).
  EXPECT_EQ(request[16], 0.1f * static_cast<float>(3.0f * 0.7f));
}

// Two cone meshes on the object's frame, the second with its three axes
// through the sign mask, each scaled by one of the object's sizes.
TEST_F(PortalZonesTest, TwoConeEntryDrawsTheConeAndItsOppositeAtTheObjectsSizes) {
  auto& hub = env.FakeAt(kRenderHub);
  env.PutTitle<float>(core::title::kBinnedArenaFactor, 0.1f);
  for (u32 lane = 0; lane < 4; ++lane) env.PutTitle<u32>(core::title::kSignMask + 4 * lane, lane < 3 ? 0x80000000u : 0u);
  const u32 object = env.Alloc(720);
  for (u32 k = 0; k < 16; ++k) g.Write<float>(object + 16 + 4 * k, static_cast<float>(k + 1));
  g.Write<float>(object + 400, 3.0f);
  g.Write<float>(object + 708, 0.7f);
  u32 count = 0;
  std::vector<u32> words;
  hub.Does([&](PPCContext& c, u8* b) {
    Guest h(c, b);
    count = ReadStackArgument(h, 8);
    const u32 records = ReadStackArgument(h, 9);
    for (u32 k = 0; k < 2 * 24; ++k) words.push_back(h.Read<u32>(records + 4 * k));
  });
  env.Call(0x82159B48, object, 4u, 5u, 6u, 7u);
  ASSERT_EQ(hub.calls().size(), 1u);
  const auto& call = hub.calls()[0];
  EXPECT_EQ((std::vector<u32>{u32(call.r[0]), u32(call.r[1]), u32(call.r[2]), u32(call.r[3]), u32(call.r[4]),
                              u32(call.r[5]), u32(call.r[6]), u32(call.r[7])}),
            (std::vector<u32>{object, 4, 5, 6, 7, object + 16, 1, 1}));
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(words.size(), 48u);
  const float scales[2] = {3.0f * 0.1f, 0.7f * 0.1f};
  for (u32 m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    const u32* r = words.data() + 24 * m;
    EXPECT_EQ((std::array<u32, 4>{r[0], r[1], r[2], r[3]}), (std::array<u32, 4>{61, 0x824128A0, 354, 0x82411680}));
    for (u32 k = 0; k < 16; ++k) {
      const bool turned = m == 1 && k < 12 && k % 4 != 3;
      EXPECT_EQ(std::bit_cast<float>(r[4 + k]), turned ? -static_cast<float>(k + 1) : static_cast<float>(k + 1)) << k;
    }
    EXPECT_EQ(std::bit_cast<float>(r[20]), scales[m]);
  }
}

// The pass reads each record's first word as the vertex count it copies and
// draws: the two cone records name the cone mesh with the same four words as
// the pass's own small-mesh entry does, 96 bytes apart.
TEST_F(PortalZonesTest, TwoConeRecordsNameTheirMeshAsThePassesSmallMeshEntryDoes) {
  constexpr u32 kSmallMeshEntry = 0x82155E60;
  auto& hub = env.FakeAt(kRenderHub);
  const u32 object = env.Alloc(720);
  std::vector<std::array<u32, 4>> meshes;
  hub.Does([&](PPCContext& c, u8* b) {
    Guest h(c, b);
    const u32 records = ReadStackArgument(h, 9);
    for (u32 m = 0; m < ReadStackArgument(h, 8); ++m) {
      const u32 at = records + 96 * m;
      meshes.push_back({h.Read<u32>(at), h.Read<u32>(at + 4), h.Read<u32>(at + 8), h.Read<u32>(at + 12)});
    }
  });
  env.Call(kSmallMeshEntry, object, 4u, 5u, 6u, 7u);
  ASSERT_EQ(meshes.size(), 1u);
  const std::array<u32, 4> small = meshes[0];
  meshes.clear();
  env.Call(0x82159B48, object, 4u, 5u, 6u, 7u);
  EXPECT_EQ(meshes, (std::vector<std::array<u32, 4>>{small, small}));
  EXPECT_EQ(small[0], 61u) << "a vertex count, not the bits of a float";
}

// The pending-work render over a context whose view array already holds
// room: the camera view is added as the context's first view, and the
// visibility pass and the pass entries run on it.
class RenderWhilePendingTest : public PortalZonesTest {
 protected:
  void SetUp() override {
    PortalZonesTest::SetUp();
    run = &env.FakeAt(kRunView);
    linked = &env.FakeAt(AddressOf(objects::routine::ForEachLinkedCall));
    resolve = &env.FakeAt(0x8226DDF8);  // the two graphics-device calls
    device = &env.FakeAt(0x8227AE08);
    invoke = &env.FakeAt(AddressOf(render::routine::DeferredCallRecordInvoke));
    views = &env.FakeAt(AddressOf(render::routine::RenderViewList));
    for (const u32 at : {0x822621A8u, 0x82143D10u, 0x820EB138u, 0x820B2FA0u, 0x8210E5E8u}) env.FakeAt(at);
    g.Write<u32>(core::title::kGraphicsDevice, 0xDE71CE00);
    const u32 settings = env.Alloc(128);
    g.Write<u32>(settings + 100, 4);  // room for four views
    g.Write<u32>(core::title::kCameraSettings, settings);
    record = env.Alloc(1024);
    target = env.Alloc(4 * 992);
    g.Write<u32>(context + 10328, target);
    g.Write<u32>(context + 12, 0x1234);
  }
  FakeFunction *run = nullptr, *linked = nullptr, *resolve = nullptr, *device = nullptr, *invoke = nullptr,
               *views = nullptr;
  u32 record = 0, target = 0;
};

TEST_F(RenderWhilePendingTest, AddsTheCameraViewRunsEachPassEntryAndRestoresTheCurrentView) {
  // A record without the enabled flag leaves the context untouched.
  env.Call(0x82164928, context, record);
  EXPECT_TRUE(run->calls().empty());
  EXPECT_EQ(g.Read<u32>(context + 8), 0u);
  EXPECT_EQ(g.Read<u32>(context + 10324), 0u);
  g.Write<u32>(record, 0x20);
  for (u32 k = 0; k < 4; ++k) g.Write<u32>(record + 8 + 4 * k, 0xA0 + k);  // the viewport
  g.Write<u32>(record + 808, 0x808);
  for (const u32 entries : {0u, 2u}) {
    SCOPED_TRACE(entries);
    const size_t runs = run->calls().size(), calls = linked->calls().size(), invoked = invoke->calls().size();
    g.Write<u32>(context + 10324, 0);
    g.Write<u32>(context + 40, 0);
    g.Write<u32>(context + 14436, entries);
    std::vector<u32> current;
    run->Does([&](PPCContext& c, u8* b) { current.push_back(Guest(c, b).Read<u32>(context + 12)); });
    env.Call(0x82164928, context, record);
    EXPECT_EQ(g.Read<u32>(context + 10324), 1u) << "the view added";
    EXPECT_EQ(g.Read<u32>(context + 40), 5u) << "with its five pass entries";
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(g.Read<u32>(target + 4 * k), 0xA0 + k) << "the view's viewport";
    EXPECT_EQ(g.Read<u32>(target + 968), 0x808u) << "the first stacked word";
    EXPECT_EQ(g.Read<u32>(target + 972), 0u);
    EXPECT_EQ(g.Read<u32>(target + 980), 1u);
    for (u32 at = 832; at < 928; at += 4) EXPECT_EQ(g.Read<u32>(target + at), 0u) << "planes " << at;
    ASSERT_EQ(run->calls().size(), runs + 1) << "the visibility pass runs with or without entries";
    EXPECT_EQ(run->calls().back().r[2], target + 16);
    EXPECT_EQ(run->calls().back().r[3], target);
    EXPECT_EQ(current.back(), target);
    ASSERT_EQ(linked->calls().size(), calls + entries);
    for (u32 k = 0; k < entries; ++k) EXPECT_EQ(linked->calls()[calls + k].r[1], k);
    // Each pass entry is invoked as a deferred call: the context as owner,
    // the 20-byte entry as record, the view's target record as target.
    ASSERT_EQ(invoke->calls().size(), invoked + entries);
    for (u32 k = 0; k < entries; ++k) {
      const auto& call = invoke->calls()[invoked + k];
      EXPECT_EQ(call.r[0], context);
      EXPECT_EQ(call.r[1], context + 14440 + 20 * k);
      EXPECT_EQ(call.r[2], target);
    }
    EXPECT_EQ(resolve->calls().size(), device->calls().size());
    EXPECT_EQ(g.Read<u32>(context + 12), 0x1234u) << "restored";
    // The layer mask is the upper half of the view's +980 word, its flags
    // its +984 word: the add's last two view arguments, 1 and 64.
    EXPECT_EQ(g.Read<u16>(context + 4), 0);
    EXPECT_EQ(g.Read<u32>(context + 10288), g.Read<u32>(target + 952));
    EXPECT_EQ(g.Read<u32>(target + 20), 64u);
  }
  EXPECT_EQ(resolve->calls().size(), 2u);
  EXPECT_EQ(resolve->calls()[0].r[0], 0xDE71CE00u);
}

// Each present resets the session counters once: once per pass entry, and
// once more per round while a live environment slot's map is not complete.
// At the end every live slot whose map is complete gets its full ready
// weight; a slot without a live owner keeps its weight.
TEST_F(RenderWhilePendingTest, EachPresentResetsTheFrameCountersOnceAndFinishedMapsArePublished) {
  u32 state_reads = 0;
  env.FakeAt(AddressOf(objects::routine::LockedStateGet)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = ++state_reads == 1 ? 0u : 6u;  // pending for one round
  });
  g.Write<u32>(record, 0x20);
  struct Case {
    u32 entries;
    bool pending;
    u32 presents;
  };
  for (const Case& c : {Case{0, false, 0}, Case{2, false, 2}, Case{1, true, 2}}) {
    SCOPED_TRACE(c.entries * 10 + c.pending);
    state_reads = 0;
    g.Write<u32>(core::title::kRecords + 64, c.pending ? objects.HandleOf(objects.Live()) : 0u);
    g.Write<u32>(core::title::kFrameCounter, 41);
    g.Write<u32>(objects::title::kSessionCounters, 7);
    g.Write<u32>(context + 10324, 0);
    g.Write<u32>(context + 14436, c.entries);
    g.Write<float>(core::title::kRecords + 72, 0.25f);
    const size_t presents = device->calls().size(), rendered = views->calls().size();
    env.Call(0x82164928, context, record);
    EXPECT_EQ(device->calls().size() - presents, c.presents);
    // Each pending round renders the context's view list with two zero words.
    ASSERT_EQ(views->calls().size() - rendered, c.pending ? 1u : 0u);
    if (c.pending) {
      EXPECT_EQ(views->calls().back().r[0], context);
      EXPECT_EQ(views->calls().back().r[1], 0u);
      EXPECT_EQ(views->calls().back().r[2], 0u);
    }
    EXPECT_EQ(g.Read<u32>(core::title::kFrameCounter), 41 + c.presents);
    EXPECT_EQ(g.Read<u32>(objects::title::kSessionCounters), c.presents == 0 ? 7u : 0u);
    EXPECT_EQ(state_reads, c.pending ? 3u : 0u) << "two rounds' checks and the publishing walk";
    EXPECT_EQ(g.Read<float>(core::title::kRecords + 72), c.pending ? 1.0f : 0.25f);
  }
}

}  // namespace
}  // namespace corvale::guest::effects
