// The object-set loop over a synthetic world list and player-slot table:
// the eight selection kinds' filters, the player slots (skips and a body
// answering 0), the screen box through the scene renderer's projection of
// the first camera's view (edges, swapped corners, a failed projection, a
// node refreshed first), a world list that shrinks under the loop, the body
// chain's run in the frame, and a run outside any frame.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/query_fixture.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {
namespace {

namespace r = guest::script::routine;
namespace ct = guest::core::title;
namespace st = guest::script::title;
using routine::ObjectSetLoopOpExecute;
using testing::Matrix;
using testing::Vec;
using testing::kOne;
using testing::kZero;

constexpr u32 kSavedLoopObject = 0x5A5A;

class SetLoopTest : public testing::QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    // The loop's view is the first stack's camera view: the fixture's view.
    std::memcpy(base + stacks + 4560, base + camera + 4544, sizeof(render::CameraView));
    g.Write<u32>(result_record + 44, kSavedLoopObject);
    op = env.Alloc(128);
    env.FakeAt(AddressOf(r::EvaluateElementInFrame), "body").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<u32>(c.r3.u32), result_record);
      EXPECT_EQ(c.r5.u32, op + 44);
      g.Write<u32>(result_record + 44, c.r4.u32);
      visited.push_back(Index(c.r4.u32));
      g.Write<float>(c.r3.u32 + 8, static_cast<float>(visited.size()));
      c.r3.u64 = body ? body(c.r4.u32) : 1;
    });
    auto& refresh = env.AddFake("refresh").Does([this](PPCContext& c, u8*) { refreshed.push_back(Index(c.r3.u32 - 176)); });
    g.Write<u32>(node_vtable + 4 * 26, refresh.address());
  }
  // World objects at positions, listed in the world list.
  void World(const std::vector<Vec>& positions) {
    objects.clear();
    for (const Vec& p : positions) objects.push_back(NewObject(Identity(p)));
    List(objects);
  }
  void List(const std::vector<u32>& list) {
    for (u32 i = 0; i < list.size(); ++i) g.Write<u32>(st::kWorldObjectTable + 4 * i, list[i]);
    g.Write<s32>(st::kWorldObjectCount, static_cast<s32>(list.size()));
  }
  int Index(u32 object) const {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i] == object) return static_cast<int>(i);
    }
    return -1;
  }
  float Run() {
    visited.clear();
    refreshed.clear();
    ctx.f[1] = -1.0;
    env.Call(AddressOf(ObjectSetLoopOpExecute), op);
    return static_cast<float>(ctx.f[1]);
  }
  // The first camera view's projection of a point: {x, y} and whether it is
  // on screen.
  std::pair<Vec, bool> Project(const Vec& p) {
    const u32 point = env.Alloc(16), out = env.Alloc(16);
    PutVec(point, p);
    const u32 shown = env.Call<u32>(AddressOf(guest::render::routine::ProjectPointToScreen), stacks + 4560, point, out, s32{-1}, s32{-1});
    return {GetVec(out), (shown & 0xFF) != 0};
  }
  void Box(float a, float b, float c, float d, u8 enabled = 1) {
    g.Write<u8>(ct::kGlobalStateRecord + 127, enabled);
    const float corners[] = {a, b, c, d};
    for (u32 i = 0; i < 4; ++i) g.Write<float>(ct::kGlobalStateRecord + 160 + 4 * i, corners[i]);
  }

  u32 op = 0;
  std::vector<u32> objects;
  std::vector<int> visited, refreshed;
  std::function<u32(u32)> body;
};

TEST_F(SetLoopTest, SelectionKinds) {
  World({{0, 0, 1, 1}, {0, 0, 2, 1}, {0, 0, 3, 1}, {0, 0, 4, 1}, {0, 0, 5, 1}});
  const u32 bits[] = {0x1, 0x8, 0x9, 0x80000000u, 0};
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(objects[i] + 156, bits[i]);
  // Objects 1 and 3 name the compared definition; 4 by a stale handle.
  const u32 definition = NewObject(), handle = 0x00020033;
  g.Write<u32>(definition + 68, handle);
  g.Write<u32>(ct::kHandleTable + 4 * 0x33, definition);
  g.Write<u32>(objects[1] + 88, handle);
  g.Write<u32>(objects[3] + 88, handle);
  g.Write<u32>(objects[4] + 88, handle + 0x10000);
  const u32 pairs = env.Alloc(32) + 4;
  g.Write<u32>(pairs - 4, 0x40000002);
  g.Write<u32>(op + 52, pairs);
  g.Write<u32>(op + 56, 0x8);
  std::vector<std::string> asked;
  env.FakeAt(AddressOf(r::DefinitionHasAnyPair), "any").Does([&](PPCContext& c, u8*) {
    asked.push_back(fmt::format("any {} {}", Index(c.r3.u32), c.r4.s32));
    c.r3.u64 = Index(c.r3.u32) < 2 ? 1 : 0;
  });
  env.FakeAt(AddressOf(r::DefinitionHasAllPairs), "all").Does([&](PPCContext& c, u8*) {
    asked.push_back(fmt::format("all {} {}", Index(c.r3.u32), c.r4.s32));
    c.r3.u64 = Index(c.r3.u32) == 2 ? 1 : Index(c.r3.u32) == 3 ? 0x200 : 0;  // the low byte counts
  });
  env.FakeAt(AddressOf(r::EvaluateClass142Ref), "definition").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, op + 20);
    EXPECT_EQ(c.r4.u32, 1u);
    c.r3.u64 = definition;
  });
  struct Case {
    u32 kind;
    float value;  // kind 6: the bit number plus K1
    std::vector<int> want;
  };
  const std::vector<Case> cases = {
      {0, 0, {0, 1}},
      {1, 0, {2}},
      {2, 0, {1, 3}},
      {3, 0, {0, 1, 2, 3, 4}},
      {5, 0, {1, 2}},
      {6, kOne, {0, 2}},            // bit 0
      {6, kOne + 3.75f, {1, 2}},    // bit 3, truncated
      {6, kOne + 31, {3}},          // bit 31
      {6, kOne + 32, {}},           // 32: nothing
      {6, kOne - 32, {}},           // -32 has bit 5 set: nothing
      {6, kOne - 33, {3}},          // -33: bit 5 clear, the low five bits 31
      {7, 0, {0, 1, 2, 3, 4}},
      {12, 0, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("kind {} value {}", c.kind, c.value));
    asked.clear();
    g.Write<u32>(op + 12, c.kind);
    g.Write<u32>(op + 60, Element(c.value));
    EXPECT_EQ(Run(), c.want.empty() ? kZero : static_cast<float>(c.want.size()));
    EXPECT_EQ(visited, c.want);
    if (c.kind <= 1) {
      const char* name = c.kind == 0 ? "any" : "all";
      EXPECT_EQ(asked, (std::vector<std::string>{fmt::format("{} 0 2", name), fmt::format("{} 1 2", name), fmt::format("{} 2 2", name),
                                                 fmt::format("{} 3 2", name), fmt::format("{} 4 2", name)}));
    }
  }
  // An empty pair list passes a count of 0.
  asked.clear();
  g.Write<u32>(op + 12, 0);
  g.Write<u32>(op + 52, 0);
  Run();
  EXPECT_EQ(asked.front(), "any 0 0");
}

TEST_F(SetLoopTest, PlayerSlots) {
  World({{0, 0, 1, 1}, {0, 0, 2, 1}, {0, 0, 3, 1}, {0, 0, 4, 1}});
  const u32 table = env.Alloc(8 * 68);
  g.Write<u32>(ct::kPlayerSlotTable, table);
  // Slot 0 empty; slot 1 stale; slot 2 an object not taking part; slots 3,
  // 5 and 6 objects 1, 2 and 3.
  const u32 handles[] = {0, 0x00010041, 0x00010042, 0x00010043, 0, 0x00010045, 0x00010046, 0};
  const int slot_objects[] = {-1, 0, 0, 1, -1, 2, 3, -1};
  for (u32 i = 0; i < 8; ++i) {
    g.Write<u32>(table + 68 * i + 8, handles[i]);
    if (slot_objects[i] < 0) continue;
    const u32 o = objects[static_cast<size_t>(slot_objects[i])];
    g.Write<u32>(ct::kHandleTable + 4 * (handles[i] & 0xFFFF), o);
    g.Write<u32>(o + 68, i == 1 ? handles[i] + 0x10000 : handles[i]);
    g.Write<u32>(o + 140, i == 2 ? 0x2 : 0x1);
  }
  g.Write<u32>(op + 12, 4);
  for (const u32 screen_box : {0u, 1u}) {
    SCOPED_TRACE(screen_box);
    g.Write<u32>(op + 16, screen_box);
    Box(0, 0, 0, 0, 0);  // off: the switch is not consulted
    body = nullptr;
    EXPECT_EQ(Run(), 3.0f);
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3}));
    body = [this](u32 object) -> u32 { return Index(object) == 2 ? 0 : 1; };
    EXPECT_EQ(Run(), 2.0f);
    EXPECT_EQ(visited, (std::vector<int>{1, 2}));
  }
}

TEST_F(SetLoopTest, ScreenBoxThroughTheProjection) {
  // In front of the camera at the same height: L and R give the box's left
  // and right edges, M lies between, O right of R, B behind the camera.
  const Vec l{0.1f, 0.1f, 1.5f, 1}, m{0.12f, 0.1f, 1.5f, 1}, rr{0.15f, 0.1f, 1.5f, 1}, o{0.3f, 0.1f, 1.5f, 1},
      b{0, 0, -5, 1};
  World({l, m, rr, o, b});
  const auto [pl, shown_l] = Project(l);
  const auto [pr, shown_r] = Project(rr);
  ASSERT_TRUE(shown_l && shown_r && Project(o).second);
  ASSERT_FALSE(Project(b).second);
  // The box's right edge x + w lands exactly on R's x.
  ASSERT_EQ(pl[0] + (pr[0] - pl[0]), pr[0]);
  const float top = pl[1] - 4, bottom = pl[1] + 4;
  ASSERT_EQ(top + (pl[1] - top), pl[1]);
  g.Write<u16>(objects[1] + 376, 0x0004);  // M's node is refreshed before it is projected
  g.Write<u32>(op + 16, 1);
  g.Write<u32>(op + 12, 3);
  struct Case {
    const char* what;
    float a, b, c, d;
    std::vector<int> want;
  };
  const std::vector<Case> cases = {
      {"corners in order", pl[0], top, pr[0], bottom, {0, 1}},
      {"corners swapped", pr[0], bottom, pl[0], top, {0, 1}},
      {"bottom edge on the points", pl[0], top, pr[0] + 1, pl[1], {}},
      {"top edge on the points", pl[0], pl[1], pr[0] + 1, bottom, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Box(c.a, c.b, c.c, c.d);
    EXPECT_EQ(Run(), c.want.empty() ? kZero : static_cast<float>(c.want.size()));
    EXPECT_EQ(visited, c.want);
    EXPECT_EQ(refreshed, std::vector<int>{1});
  }
  // The box switched off: nothing runs and the answer is K0.
  Box(pl[0], top, pr[0], bottom, 0);
  g.Write<float>(result_record, 0);
  EXPECT_EQ(Run(), kZero);
  EXPECT_TRUE(visited.empty());
}

TEST_F(SetLoopTest, WorldListShrinkingUnderTheLoop) {
  World({{0, 0, 1, 1}, {0, 0, 2, 1}, {0, 0, 3, 1}, {0, 0, 4, 1}, {0, 0, 5, 1}});
  g.Write<u32>(op + 12, 3);
  // Visiting object 1 removes two objects; a body answering 0 does not end
  // the walk.
  body = [this](u32 object) -> u32 {
    if (Index(object) == 1) g.Write<s32>(st::kWorldObjectCount, 3);
    return 0;
  };
  g.Write<u32>(result_record, 0x1 | 0x2 | 0x4 | 0x10);
  EXPECT_EQ(Run(), 3.0f);
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(g.Read<u32>(result_record), 0x11u);
  EXPECT_EQ(g.Read<u32>(result_record + 44), kSavedLoopObject);
  // A null entry ends the walk; so does an empty list.
  body = nullptr;
  List({objects[0], 0, objects[2]});
  Run();
  EXPECT_EQ(visited, std::vector<int>{0});
  List({});
  EXPECT_EQ(Run(), kZero);
  EXPECT_TRUE(visited.empty());
}

// With the linked evaluation and chain run (or the run bound to a fake that
// passes the call on), every object runs the body chain in the caller's
// frame: each element as the frame's current element, the object in the
// record's word; a stop bit an element sets ends the chain for its object
// and the ones after it, and the loop's float is the record's result.
TEST_F(SetLoopTest, EveryObjectRunsTheBodyChainInTheFrame) {
  struct Step {
    int object;
    u32 element, current;
    bool operator==(const Step&) const = default;
  };
  for (const bool run_faked : {false, true}) {
    SCOPED_TRACE(run_faked);
    World({{0, 0, 1, 1}, {0, 0, 2, 1}, {0, 0, 3, 1}});
    g.Write<u32>(op + 12, 3);
    env.RestoreLinked(AddressOf(r::EvaluateElementInFrame));
    int runs = 0;
    if (run_faked) {
      PPCFunc* const linked = env.LinkedBody(AddressOf(r::RunElementInFrame));
      env.FakeAt(AddressOf(r::RunElementInFrame), "run").Does([&runs, linked](PPCContext& c, u8* b) {
        ++runs;
        linked(c, b);
      });
    }
    const u32 vtable = env.Alloc(4 * 32), first = env.Alloc(16), second = env.Alloc(16);
    std::vector<Step> steps;
    auto& evaluate = env.AddFake("evaluate").Does([&](PPCContext& c, u8*) {
      const int object = Index(g.Read<u32>(result_record + 44));
      steps.push_back({object, c.r3.u32, g.Read<u32>(frame + 4)});
      if (c.r3.u32 == first && object == 1) g.Write<u32>(result_record, g.Read<u32>(result_record) | kStopBit1);
    });
    g.Write<u32>(vtable + 4 * kSlotEvaluate, evaluate.address());
    g.Write<u32>(vtable + 4 * kSlotGetNext, AddressOf(r::ElementGetNext));
    g.Write<u32>(first, vtable);
    g.Write<u32>(first + 8, second);
    g.Write<u32>(second, vtable);
    g.Write<u32>(op + 44, first);
    g.Write<u32>(result_record, 0);
    g.Write<float>(result_record + 4, 2.5f);
    g.Write<u32>(frame + 4, 0x1234);

    EXPECT_EQ(Run(), 2.5f);
    const std::vector<Step> expected = {{0, first, first}, {0, second, second}, {1, first, first}};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(runs, run_faked ? 3 : 0);
    EXPECT_EQ(g.Read<u32>(frame + 4), 0x1234u);
    EXPECT_EQ(g.Read<u32>(result_record), 0u);
    EXPECT_EQ(g.Read<u32>(result_record + 44), kSavedLoopObject);
  }
}

TEST_F(SetLoopTest, OutsideAnyFrameNothingRuns) {
  World({{0, 0, 1, 1}});
  g.Write<u32>(op + 12, 3);
  NoFrame();
  EXPECT_EQ(Run(), kZero);
  EXPECT_TRUE(visited.empty());
}

}  // namespace
}  // namespace corvale::guest::script::commands
