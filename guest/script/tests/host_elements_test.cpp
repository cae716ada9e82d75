// Host elements: the vertical layout through the manager's cursors, the draw
// of the root with and without a manager, the heap release over child hosts,
// and the wait-frame render with and without a host.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

namespace routine = guest::script::routine;
using guest::testing::FakeCall;
using guest::testing::FakeFunction;

// Runs the guest's host-element routines on objects laid out by hand in guest memory, then checks
// the words they leave behind and the calls they make. The base fixture supplies a manager with
// two layout cursors, hosts whose root sits at +112, and fakes for the view test and the draw,
// whose arguments end up in `drawn`. The derived fixture puts fakes over frame-level routines that
// append their names to `order`, so call sequences compare as lists. Fakes keep their call history
// for a whole test, so multi-case tests count from a baseline or clear `order`.
constexpr u32 kManagerKind = 112, kLiveCursor = 320, kCommittedCursor = 12632;

class HostElementsTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    math::testing::PutMathTitleData(env);
    manager = env.Alloc(12688);
    // The answer 1 counts a box as in view, so draws go ahead unless a test sets it to 0.
    view_test = &env.FakeAt(AddressOf(guest::math::routine::BoxVsPlanes), "view test").Returns(1);
    draw = &env.AddFake("draw");
    // The matrix floats are copied during the call, so later changes to that memory can't alter
    // the record. Row 3 of a 4x4 float matrix starts at +48, which makes +48 its x and +52 its y.
    draw->Does([this](PPCContext& c, u8*) {
      drawn.push_back({c.r4.u32, c.r5.u32, g.Read<float>(c.r6.u32 + 52), g.Read<float>(c.r6.u32 + 48), static_cast<float>(c.f[1])});
    });
  }
  // A host whose root element draws through `draw`, with the committed flag
  // and opacity that let it draw and an identity committed matrix.
  u32 Host(u32 host_manager, float min_y, float max_y, bool committed = true) {
    const u32 root_table = env.Alloc(4 * 40);
    // The root draws through slot 32 of its function table, hence a private table with the fake
    // there.
    g.Write<u32>(root_table + 4 * 32, draw->address());
    const u32 h = Object({}, 1024);
    const u32 root = h + 112;
    g.Write<u32>(root, root_table);
    g.Write<u32>(root + 192, 0x1);
    g.Write<float>(root + 196, 0.5f);
    // Diagonal floats of a 4x4 matrix lie 20 bytes apart (one 16-byte row plus one float), so i =
    // 3 writes root + 268.
    for (u32 i = 0; i < 4; ++i) g.Write<float>(root + 208 + 20 * i, 1.0f);
    g.Write<u32>(h + 468, host_manager);
    g.Write<u8>(h + 576, 1);
    // The committed box is at +544/+560 and the live one at +160/+176. One of the two gets its y
    // values (lane +4), so the layout call must be given the same `committed` choice.
    const u32 min = committed ? 544 : 160, max = committed ? 560 : 176;
    g.Write<float>(h + min + 4, min_y);
    g.Write<float>(h + max + 4, max_y);
    return h;
  }
  // Besides answering the offset, the call moves the matching manager cursor, so the order of
  // calls on several hosts decides their places.
  float Slot(u32 host, bool committed) { return env.Call<float>(AddressOf(routine::HostElementTakeLayoutSlot), host, u32{committed}); }
  float Cursor(u32 at) { return g.Read<float>(manager + at); }
  // The passed opacity 0.5 meets the root's own 0.5, which is why a recorded draw shows 0.25.
  void DrawTree(u32 host, u32 matrix) {
    env.Call(AddressOf(routine::HostElementDrawTree), host, 0x5000u, 0x6000u, matrix, 0.5f);
  }
  // Field order must match the braces in the draw fake, with row3_y before row3_x. The defaulted
  // comparison is exact on floats, so expected values need to be exactly representable.
  struct Drawn {
    u32 record, view;
    float row3_y, row3_x, opacity;
    bool operator==(const Drawn&) const = default;
  };
  u32 manager = 0;
  FakeFunction* draw = nullptr;
  FakeFunction* view_test = nullptr;
  std::vector<Drawn> drawn;
};

TEST_F(HostElementsTest, LayoutStacksBoxTopsAtTheCursorAndMovesItDownByTheHeightFromZero) {
  struct Case {
    const char* name;
    bool committed, gap;
    float min_a, max_a, min_b, max_b;
    float offset_a, cursor_a, offset_b, cursor_b;
  };
  // The box is first widened to include 0: top = max(max_y, 0), bottom = min(min_y, 0). The offset
  // is cursor - top, and the cursor then drops by top - bottom, plus 1 with the gap. In the last
  // case box a (2..4) has top 4 and bottom 0, giving offset -4 and cursor -4; box b (-8..-6) has
  // top 0 and bottom -8, giving offset -4 and cursor -12.
  const Case cases[] = {
      {"two boxes", true, false, -10, 0, -5, 5, 0, -10, -15, -20},
      {"live boxes", false, false, -10, 0, -5, 5, 0, -10, -15, -20},
      {"with the gap", true, true, -10, 0, -5, 5, 0, -11, -16, -22},
      {"boxes away from 0", true, false, 2, 4, -8, -6, -4, -4, -4, -12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 cursor = c.committed ? kCommittedCursor : kLiveCursor, other = c.committed ? kLiveCursor : kCommittedCursor;
    // Kind 0x1 adds the gap of 1 after a box; kind 0x2 adds none.
    g.Write<u32>(manager + kManagerKind, c.gap ? 0x1 : 0x2);
    g.Write<float>(manager + cursor, 0.0f);
    // The 7 must survive both calls, which shows that the committed and live layouts don't disturb
    // each other's cursor.
    g.Write<float>(manager + other, 7.0f);
    const u32 a = Host(manager, c.min_a, c.max_a, c.committed), b = Host(manager, c.min_b, c.max_b, c.committed);
    EXPECT_EQ(Slot(a, c.committed), c.offset_a);
    EXPECT_EQ(Cursor(cursor), c.cursor_a);
    EXPECT_EQ(Slot(b, c.committed), c.offset_b);
    EXPECT_EQ(Cursor(cursor), c.cursor_b);
    EXPECT_EQ(Cursor(other), 7.0f);
  }
  // An empty box (minimum above maximum in every lane) answers 0 and keeps the cursor.
  const u32 empty = Host(manager, 1, -1);
  // Host sets just the y lane, so the minimum's x (+544) and z (+552) are raised here as well.
  for (const u32 at : {544u, 552u}) g.Write<float>(empty + at, 1.0f);
  // Starting at -3 instead of 0 tells a kept cursor from one that was reset.
  g.Write<float>(manager + kCommittedCursor, -3.0f);
  EXPECT_EQ(Slot(empty, true), 0.0f);
  EXPECT_EQ(Cursor(kCommittedCursor), -3.0f);
}

TEST_F(HostElementsTest, TheRootDrawsItsTreeMovedByTheLayoutSlotOnlyWithAManager) {
  const u32 matrix = env.Alloc(64);
  for (u32 i = 0; i < 4; ++i) g.Write<float>(matrix + 20 * i, 1.0f);
  g.Write<float>(matrix + 52, 2.0f);  // a translation of 2 in y
  g.Write<float>(manager + kCommittedCursor, -10.0f);

  const u32 alone = Host(0, -5, 5), managed = Host(manager, -5, 5), disabled = Host(manager, -5, 5);
  // The byte at +576 lets a host draw. This host goes first, while `drawn` is empty and the cursor
  // still has its starting value.
  g.Write<u8>(disabled + 576, 0);
  DrawTree(disabled, matrix);
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(Cursor(kCommittedCursor), -10.0f) << "a host that does not draw takes no slot";
  DrawTree(alone, matrix);
  DrawTree(managed, matrix);
  // Without a manager the matrix is unchanged; with one, row 3 moves by the
  // offset -15 (the box top 5 at the cursor -10). The opacity is multiplied
  // by the root's committed 0.5.
  const std::vector<Drawn> want = {{0x5000, 0x6000, 2.0f, 0.0f, 0.25f}, {0x5000, 0x6000, -13.0f, 0.0f, 0.25f}};
  EXPECT_EQ(drawn, want);
  // One box height of 10 below the start of -10: the managed host took a slot and the one without
  // a manager took none.
  EXPECT_EQ(Cursor(kCommittedCursor), -20.0f);

  // The root's box is tested against the view's planes at +128.
  ASSERT_EQ(view_test->calls().size(), 2u);
  EXPECT_EQ(view_test->calls()[0].r[0], 0x6000u + 128);
  // A root outside the view, not drawn or skipped draws nothing.
  view_test->Returns(0);
  // The host without a manager is reused here, so these draws have no slot to take.
  DrawTree(alone, matrix);
  view_test->Returns(1);
  // 0x0 lacks the drawn bit 0x1; 0x08000001 has it, but bit 0x08000000 makes the draw skip the
  // root.
  for (const u32 flags : {0x0u, 0x08000001u}) {
    g.Write<u32>(alone + 112 + 192, flags);
    DrawTree(alone, matrix);
  }
  EXPECT_EQ(drawn.size(), 2u);
}

// The root's refresh is the subtree refresh: a changed root refreshes its
// own node and each changed child's, and both change marks go.
TEST_F(HostElementsTest, AChangedRootRefreshesItsSubtree) {
  std::vector<u32> refreshed;
  FakeFunction& refresh = env.AddFake("refresh").Does([&](PPCContext& c, u8*) { refreshed.push_back(c.r3.u32); });
  const u32 host = Object({{33, &refresh}}, 1024), root = host + 112;
  // The root is embedded in the host and needs its own table pointer; sharing the host's gives it
  // the same slot 33.
  g.Write<u32>(root, g.Read<u32>(host));
  const u32 changed = Object({{33, &refresh}}), still = Object({{33, &refresh}});
  // +28 holds the first child and +36 the next sibling. The two siblings form a ring, so the walk
  // has to stop when it comes back to the first.
  g.Write<u32>(root + 28, changed);
  g.Write<u32>(changed + 36, still);
  g.Write<u32>(still + 36, changed);
  g.Write<u32>(changed + 24, 0x400);
  const auto run = [&] { env.Call(AddressOf(routine::HostElementRefreshRootIfChanged), host); };
  // The child is already marked 0x400 here, yet nothing is refreshed: without a mark on the root
  // its children aren't looked at.
  run();
  EXPECT_TRUE(refreshed.empty()) << "an unchanged root";
  // Sets both marks, 0x2000 and 0x400, plus an unrelated bit 0x1 that has to survive the clearing.
  g.Write<u32>(root + 24, 0x2400 | 0x1);
  run();
  // The root comes before its child, and `still`, which has no mark, is passed over.
  EXPECT_EQ(refreshed, (std::vector<u32>{root, changed}));
  EXPECT_EQ(g.Read<u32>(root + 24), 0x1u);
  EXPECT_EQ(g.Read<u32>(changed + 24), 0u);
}

TEST_F(HostElementsTest, HeapReleaseClearsWordsInTheHeapTellsTheChildrenAndQueuesGoneOrOwnedHosts) {
  const u32 heap = env.Alloc(64);
  g.Write<u32>(heap + 40, 0x7700);  // the arena
  // Answers 1 just for arena 0x7700 and addresses from 0x10000 up to but not including 0x20000, so
  // 0x10040 is inside and 0x30000 outside.
  env.FakeAt(AddressOf(guest::core::routine::HeapArenaContainsPointer), "contains").Does([](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == 0x7700 && c.r4.u32 >= 0x10000 && c.r4.u32 < 0x20000 ? 1 : 0;
  });
  FakeFunction& owns = env.FakeAt(AddressOf(guest::core::routine::HeapOwnsPointer), "owns");
  FakeFunction& queue = env.FakeAt(AddressOf(routine::LinkIntoParentRing), "queue");
  FakeFunction& child_release = env.AddFake("child release");
  const u32 child_a = Object({{10, &child_release}}), child_b = Object({{10, &child_release}});
  g.Write<u32>(child_a + 484, child_b);
  g.Write<u32>(child_b + 484, child_a);

  struct Case {
    const char* name;
    u32 heap, mask;
    bool live, owned;
    bool cleared, queued;
  };
  // Clearing depends on a heap being given. Queueing depends on the target: a host is queued when
  // its target is gone or when the ownership check answers yes, whatever the heap.
  const Case cases[] = {
      {"no heap, no target", 0, 0, false, false, false, true},
      {"no heap, a live target", 0, 0, true, false, false, false},
      {"a live target outside the mask", heap, 0x3, true, false, true, false},
      {"a live target of the mask", heap, 0x3, true, true, true, true},
  };
  u32 index = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 host = Host(0, 0, 0), target = Object();
    g.Write<u32>(host + 476, child_a);
    g.Write<u32>(host + 600, 0x10040);  // in the arena
    g.Write<u32>(host + 604, 0x30000);  // outside it
    // +92 holds the target's handle. Each live case takes a fresh handle index, so no two share
    // one.
    if (c.live) g.Write<u32>(host + 92, Live(target, index++));
    owns.Returns(c.owned ? 1 : 0);
    const size_t told = child_release.calls().size(), queued = queue.calls().size();
    env.Call(AddressOf(routine::HostElementReleaseHeap), host, c.heap, c.mask);
    EXPECT_EQ(g.Read<u32>(host + 600), c.cleared ? 0u : 0x10040u);
    EXPECT_EQ(g.Read<u32>(host + 604), 0x30000u);
    // Exactly two calls: the sibling ring through +484 is walked once and ends on returning to
    // child_a.
    ASSERT_EQ(child_release.calls().size(), told + 2);
    EXPECT_EQ(child_release.calls()[told].r[0], child_a);
    EXPECT_EQ(child_release.calls()[told + 1].r[0], child_b);
    EXPECT_EQ(child_release.calls()[told].r[1], c.heap);
    EXPECT_EQ(child_release.calls()[told].r[2], c.mask);
    ASSERT_EQ(queue.calls().size(), queued + (c.queued ? 1 : 0));
    if (c.queued) {
      EXPECT_EQ(queue.calls().back().r[0], host);
    }
    if (c.live) {
      // The target is new in each case, so a match can't come from an earlier call. Ownership is
      // asked even when no heap is given.
      EXPECT_EQ(owns.calls().back().r[0], target);
    }
  }

  // A damaged tree whose host is its own child ends; the host is still queued.
  const u32 table = env.Alloc(4 * 40);
  // Slot 10 is the release routine itself, so telling the child re-enters it on the same host.
  g.Write<u32>(table + 4 * 10, AddressOf(routine::HostElementReleaseHeap));
  const u32 looped = env.Alloc(1024);
  g.Write<u32>(looped, table);
  g.Write<u32>(looped + 476, looped);
  g.Write<u32>(looped + 484, looped);
  const size_t queued = queue.calls().size();
  env.Call(AddressOf(routine::HostElementReleaseHeap), looped, 0u, 0u);
  // Re-entry may queue the host more than once, so the count only has to grow; the main point is
  // that the call returns.
  EXPECT_GT(queue.calls().size(), queued);
}

class WaitFrameTest : public HostElementsTest {
 protected:
  void SetUp() override {
    // The base must run first, since it writes the title data and makes the manager that these
    // tests inherit.
    HostElementsTest::SetUp();
    Track(AddressOf(guest::render::routine::FrameViewSetup), "setup");
    Track(AddressOf(guest::objects::routine::FrameViewRecordCaptureGlobalSettings), "capture");
    Track(AddressOf(guest::platform::routine::ResetDefaults), "reset");
    Track(AddressOf(guest::platform::routine::ApplyA), "apply");
    Track(AddressOf(guest::platform::routine::ClearRenderTargets), "clear");
    Track(AddressOf(guest::platform::routine::GpuFrameSetupB), "setup b");
    Track(AddressOf(guest::platform::routine::FrameEnd), "frame end");
    Track(AddressOf(guest::render::routine::FrameViewReleaseBuffers), "release");
  }
  FakeFunction& Track(u32 at, const char* name) {
    FakeFunction& f = env.FakeAt(at, name);
    f.Does([this, name](PPCContext& c, u8*) {
      order.push_back(name);
      // Compared as a string because `name` is a pointer. `reset_answer` is read at call time, so
      // a case can change it after SetUp.
      if (name == std::string("reset")) c.r3.u64 = reset_answer;
    });
    // Stored by address so that Fake can find it later; `at` throws for an address that was not
    // tracked.
    fakes[at] = &f;
    return f;
  }
  FakeFunction& Fake(u32 at) { return *fakes.at(at); }
  std::map<u32, FakeFunction*> fakes;
  std::vector<std::string> order;
  u32 reset_answer = 1;
};

TEST_F(WaitFrameTest, AWaitFrameClearsUpdatesAndDrawsTheHostAndEndsTheFrame) {
  FakeFunction& draw_host = Track(AddressOf(routine::DrawWaitFrameHost), "draw host");
  FakeFunction& update = env.AddFake("update");
  update.Does([this](PPCContext&, u8*) { order.push_back("update"); });
  const u32 host = Object({{18, &update}});
  // RenderWaitFrame takes the address of a cell holding the host pointer, not the host itself, so
  // each case rewrites the cell.
  const u32 slot = env.Alloc(4);

  struct Case {
    const char* name;
    u32 host;
    u32 reset;
    std::vector<std::string> want;
  };
  // A missing host drops just the update and the host draw. A reset answering 0 ends the frame
  // early, yet the buffers are still released.
  const Case cases[] = {
      {"a host", host, 1, {"setup", "capture", "reset", "apply", "clear", "update", "draw host", "setup b", "frame end", "release"}},
      {"no host", 0, 1, {"setup", "capture", "reset", "apply", "clear", "setup b", "frame end", "release"}},
      {"no device state", host, 0, {"setup", "capture", "reset", "release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    order.clear();
    reset_answer = c.reset;
    g.Write<u32>(slot, c.host);
    env.Call(AddressOf(routine::RenderWaitFrame), slot);
    EXPECT_EQ(order, c.want);
  }
  // The host is drawn into the frame record that was set up and cleared in
  // full: colour, depth and stencil, no rectangle, depth 1.
  const FakeCall& clear = Fake(AddressOf(guest::platform::routine::ClearRenderTargets)).calls()[0];
  const u32 record = Fake(AddressOf(guest::render::routine::FrameViewSetup)).calls()[0].r[0];
  EXPECT_EQ(clear.r[0], record);
  // Arguments 1, 2, 3 and 5 are compared by their low byte alone, while 4 and 6 are compared
  // whole.
  EXPECT_EQ((std::vector<u64>{clear.r[1] & 0xFF, clear.r[2] & 0xFF, clear.r[3] & 0xFF, clear.r[4], clear.r[5] & 0xFF, clear.r[6]}),
            (std::vector<u64>{1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(clear.f[0], 1.0);
  // One call over all three cases, since the first is the only one that reaches the draw.
  ASSERT_EQ(draw_host.calls().size(), 1u);
  EXPECT_EQ(draw_host.calls()[0].r[0], host);
  EXPECT_EQ(draw_host.calls()[0].r[1], record);
}

TEST_F(WaitFrameTest, TheWaitFrameHostDrawsThroughAnAttachedDefaultViewWithTheStaticRows) {
  u32 view_flags = 0;
  Track(AddressOf(guest::render::routine::CameraViewReset), "view reset");
  // Does replaces the handler that Track installed, so this one logs its own name. Copying the
  // view's first word at the call shows that 0x40 was set by the time of the attach.
  Track(AddressOf(guest::effects::routine::SetViewProjectionFromExtents), "attach").Does([&](PPCContext& c, u8*) {
    order.push_back("attach");
    view_flags = g.Read<u32>(c.r3.u32);
  });
  Track(AddressOf(guest::render::routine::GetVmxConstants), "rows");
  FakeFunction& tree = Track(AddressOf(routine::HostElementDrawTree), "tree");
  Track(AddressOf(routine::EmptyHook), "hook");
  env.Call(AddressOf(routine::DrawWaitFrameHost), 0x4400u, 0x5500u);
  EXPECT_EQ(order, (std::vector<std::string>{"view reset", "attach", "apply", "rows", "tree", "hook"}));
  EXPECT_EQ(view_flags & 0x40, 0x40u);
  const FakeCall& call = tree.calls()[0];
  EXPECT_EQ(call.r[0], 0x4400u);
  EXPECT_EQ(call.r[1], 0x5500u);
  // The view that was reset and the buffer handed to GetVmxConstants must be the very ones the
  // tree draw receives, as its view and matrix.
  EXPECT_EQ(call.r[2], Fake(AddressOf(guest::render::routine::CameraViewReset)).calls()[0].r[0]);
  EXPECT_EQ(call.r[3], Fake(AddressOf(guest::render::routine::GetVmxConstants)).calls()[0].r[0]);
  EXPECT_EQ(call.f[0], 1.0);
}

}  // namespace
}  // namespace corvale::guest::script
