// The cell-tree draw over synthetic trees: cells outside, inside (whole
// ranges) and rejected, stamped entries, own-entry mode, the hide distance,
// a walk deeper than its stack and a cyclic child link.
#include <map>
#include <set>

#include "guest/input/nodes/tests/model_fixture.h"
#include "guest/input/routines.h"
#include "guest/world/routines.h"
#include "guest/input/title_data.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input::nodes::testing {
namespace {

constexpr u32 kHasFirst = 0x80000000u, kHasSecond = 0x40000000u, kWhole = 0x20000000u;
constexpr u32 kPlaneSet = 0x7000;  // what the caller passes as the view's plane set

class CellTreeTest : public ModelTest {
 protected:
  struct Cell {
    u16 first, count;
    u32 flags;
  };

  CellTreeTest() {
    env.FakeAt(AddressOf(guest::render::routine::EvaluateMatrixCase)).ReturnsFloat(3.0);
    env.FakeAt(AddressOf(guest::render::routine::TransformSixVec3)).Does([this](PPCContext& c, u8*) { plane_builds.push_back({c.r4.u32, c.r5.u32}); });
    env.FakeAt(AddressOf(guest::render::routine::AxisMaskScaleVector)).Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r4.u32 + 4 * i, 1.0f);
    });
    // Boxes carry their tag in the first float: cells 1000 + index, entries the index.
    env.FakeAt(AddressOf(guest::math::routine::BoxVsPlanes)).Does([this](PPCContext& c, u8*) {
      const s32 tag = static_cast<s32>(g.Read<float>(c.r4.u32));
      if (tag >= 1000) tested.push_back(static_cast<u32>(tag - 1000));
      const auto it = plane_answer.find(tag);
      c.r3.u64 = it != plane_answer.end() ? it->second : 0x3;
    });
    env.FakeAt(AddressOf(guest::world::routine::TestBoxVisibility)).Does([this](PPCContext& c, u8*) {
      const s32 tag = static_cast<s32>(g.Read<float>(c.r4.u32));
      c.r3.u64 = rejected.count(tag) ? 0x80000 : c.r6.u32;
    });
    node = env.Alloc(400);
    g.Write<float>(node + 100, 1.0f);
    def = env.Alloc(120);
    g.Write<u32>(node + 240, def);
    g.Write<u32>(def + 88, 0x10020);
    g.Write<u32>(def + 92, 0x10021);
    tree = Live(416, 0x10020);
    g.Write<u32>(tree + 88, 1);
    owner = Live(96, 0x10021);
    model_a = Live(120, 0x10022);
    g.Write<u16>(model_a + 114, 0xA);
    g.Write<u8>(model_a + 108, 1);
    model_b = Live(120, 0x10023);
    g.Write<u16>(model_b + 114, 0xB);
    model_c = Live(120, 0x10024);
    g.Write<u16>(model_c + 114, 0xC);
    g.Write<u32>(model_a + 88, Words({0x10023, 0x20023}));  // one extra live, one dead
    g.Write<u32>(owner + 88, Words({0x10022, 0x10024}));
  }

  void Build(const std::vector<Cell>& cells, const std::vector<u16>& entry_flags) {
    const u32 n = static_cast<u32>(cells.size()), e = static_cast<u32>(entry_flags.size());
    const u32 records = env.Alloc(8 * n), bounds = env.Alloc(32 * n);
    for (u32 i = 0; i < n; ++i) {
      g.Write<u16>(records + 8 * i, cells[i].first);
      g.Write<u16>(records + 8 * i + 2, cells[i].count);
      g.Write<u32>(records + 8 * i + 4, cells[i].flags);
      g.Write<float>(bounds + 32 * i, static_cast<float>(1000 + i));
    }
    const u32 flags = env.Alloc(2 * e + 2), entry_bounds = env.Alloc(32 * e + 32);
    for (u32 i = 0; i < e; ++i) {
      g.Write<u16>(flags + 2 * i, entry_flags[i]);
      g.Write<float>(entry_bounds + 32 * i, static_cast<float>(i));
    }
    g.Write<u32>(tree + 400, records);
    g.Write<u32>(tree + 404, bounds);
    g.Write<u32>(tree + 408, flags);
    g.Write<u32>(tree + 412, entry_bounds);
    for (const u32 field : {264u, 268u}) {
      const u32 holder = env.Alloc(16);
      g.Write<u32>(holder, env.Alloc(4 * n));
      g.Write<u32>(node + field, holder);
    }
    g.Write<u32>(node + 272, env.Alloc(4 * e + 4));
  }
  void Draw(u32 stamp, u32 mask = 0x3, float scale = 2.0f) {
    PPCContext& c = ctx;
    c.r3.u64 = node;
    c.r4.u64 = env.Alloc(16);  // context
    c.r5.u64 = viewer;
    c.r6.u64 = stamp;
    c.r7.u64 = 0;
    c.r8.u64 = kPlaneSet;
    c.r9.u64 = mask;
    c.r10.u64 = 0x55;
    c.f[1] = scale;
    CallAddress(c, base, AddressOf(guest::input::routine::CellTreeNodeDraw));
  }
  Submission Entry(u32 model_object, u32 key) const {
    return {model_object, 0, 1, g.Read<u16>(model_object + 114), g.Read<u8>(model_object + 108) ? 0x1000u : 0u,
            node, key, 0, 3.0f, 2.0f};
  }

  std::vector<std::pair<u32, u32>> plane_builds;
  std::map<s32, u32> plane_answer;
  std::set<s32> rejected;
  std::vector<u32> tested;
  u32 node = 0, def = 0, tree = 0, owner = 0, model_a = 0, model_b = 0, model_c = 0;
  u32 viewer = env.Alloc(320);
};

TEST_F(CellTreeTest, FifteenCellTreeDrawsVisibleCellsAndWholeRanges) {
  // A complete tree: cell c's children are 2c+1 and 2c+2. Cell 1 is partly
  // inside, its child 3 outside and 4 rejected; cell 2 is inside and drawn
  // whole; leaves have their own entry each.
  std::vector<Cell> cells(15);
  for (u32 c = 0; c < 15; ++c) {
    cells[c] = {static_cast<u16>(c + 5), 1, c < 7 ? (kHasFirst | kHasSecond | (2 * c + 1)) : 0};
  }
  cells[0] = {0, 2, kHasFirst | kHasSecond | 1};
  cells[1] = {2, 1, kHasFirst | kHasSecond | 3};
  cells[2] = {20, 3, kHasFirst | kHasSecond | kWhole | 5};
  std::vector<u16> flags(23, 0x8001);
  flags[0] = 0x8000;  // model A
  flags[1] = 0x0001;  // not drawn in own-entry mode
  flags[21] = 0x0001;  // drawn in whole-range mode all the same
  Build(cells, flags);
  plane_answer = {{1003, 0}, {1002, 0x7F}};
  rejected = {1004};

  Draw(9);
  EXPECT_EQ(g.Read<u32>(guest::input::title::kCellDrawCounter), 1u);
  EXPECT_EQ(plane_builds, (std::vector<std::pair<u32, u32>>{{kPlaneSet, node + 16}}));
  EXPECT_EQ(submissions, (std::vector<Submission>{Entry(model_a, 0), Entry(model_b, 0),
                                                  Entry(model_c, 0x80000000u | 2 << 16 | 0),
                                                  Entry(model_c, 0x80000000u | 2 << 16 | 1),
                                                  Entry(model_c, 0x80000000u | 2 << 16 | 2),
                                                  Entry(model_c, 1 << 16 | 0)}));
  // Cells 5, 6 (below the whole range) and those under 3 and 4 are not entered.
  EXPECT_EQ(tested, (std::vector<u32>{0, 2, 1, 4, 3}));

  // The same stamp again: the cells' stamps send the walk through the
  // entry passes, whose stamped entries are not submitted again.
  submissions.clear();
  Draw(9);
  EXPECT_TRUE(submissions.empty());
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(g.Read<u32>(node + 268)) + 8), 9u) << "whole-range stamp of cell 2";
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(g.Read<u32>(node + 264))), 9u) << "own-entries stamp of cell 0";
}

TEST_F(CellTreeTest, NothingIsDrawnWithoutATreeOrNearerThanTheHideDistance) {
  Build({{0, 1, 0}}, {0x8000});
  g.Write<u32>(tree + 88, 0);
  Draw(1);
  EXPECT_EQ(g.Read<u32>(guest::input::title::kCellDrawCounter), 0u) << "an empty tree does not count";
  g.Write<u32>(tree + 88, 1);
  g.Write<float>(def + 104, 4.0f);  // hide distance above d = 3
  Draw(2);
  EXPECT_TRUE(submissions.empty());
  g.Write<u32>(viewer, 0x10);  // the viewer ignores hide distances
  Draw(3);
  EXPECT_EQ(submissions.size(), 2u);
}

TEST_F(CellTreeTest, NodeFlagBuildsPlanesFromItsRowsAndStartsInside) {
  Build({{0, 1, 0}}, {0x8000});
  g.Write<u16>(node + 104, 0x8);
  Draw(1, 0x3);
  EXPECT_EQ(plane_builds, (std::vector<std::pair<u32, u32>>{{node + 16, viewer + 288}}));
  EXPECT_TRUE(tested.empty()) << "inside all planes: no plane test";
  EXPECT_EQ(submissions.size(), 2u);
}

TEST_F(CellTreeTest, DeepTreeDropsPushesPastTheStackAndCyclesEnd) {
  // A 600-deep spine: spine cell 2k has a leaf (2k+1) and the next spine cell
  // (2k+2), so every level leaves one cell on the stack.
  const u32 depth = 600;
  std::vector<Cell> cells(2 * depth + 1, Cell{0, 0, 0});
  for (u32 k = 0; k < depth; ++k) cells[2 * k] = {0, 0, kHasFirst | kHasSecond | (2 * k + 1)};
  Build(cells, {0x8000});
  Draw(1);
  const std::set<u32> distinct(tested.begin(), tested.end());
  EXPECT_EQ(distinct.size(), tested.size()) << "no cell entered twice";
  EXPECT_GT(tested.size(), 256u);
  EXPECT_LT(tested.size(), cells.size()) << "the deeper cells were dropped";

  // Cell 1's child link leads back to cell 0.
  tested.clear();
  Build({{0, 0, kHasFirst | 1}, {0, 0, kHasFirst | kHasSecond | 0}}, {0x8000});
  Draw(2);
  EXPECT_EQ(tested, (std::vector<u32>{0, 1}));
}

}  // namespace
}  // namespace corvale::guest::input::nodes::testing
