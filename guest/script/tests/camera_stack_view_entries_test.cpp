// A camera view's stack of entries: the update that advances, blends and
// drops them and rebuilds the world matrix, the push that fills a new entry,
// and the five pushes of fixed kinds with their repeat checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/camera_stack_body.h"
#include "guest/script/flow/camera_stack_views.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using flow::camera_body::kEntries;
using flow::camera_body::kEntrySize;

struct Event {
  u32 object, code;
  float first;
  u32 view;
  bool operator==(const Event&) const = default;
};

using testing::FakeFunction;

class CameraViewEntriesTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    view = env.Alloc(flow::camera_body::kSize);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.FakeAt(AddressOf(routine::InitFloatRecordWithSub), "default entry").Does([](PPCContext& c, u8* m) {
      std::memset(m + c.r3.u32, 0, kEntrySize);
    });
    env.FakeAt(AddressOf(routine::FloatRecordWithSubAssign), "assign").Does([](PPCContext& c, u8* m) {
      std::memmove(m + c.r3.u32, m + c.r4.u32, kEntrySize);
    });
    env.FakeAt(AddressOf(routine::AttachWorldPrimaryObject), "key").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32 + 4, c.r5.u32);
    });
    env.FakeAt(AddressOf(routine::ResolveHandleAt88), "deliver").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<u32>(c.r6.u32), c.r3.u32);  // the arguments name the object
      events.push_back({c.r3.u32, g.Read<u32>(c.r5.u32 + 4), g.Read<float>(c.r7.u32 + 8), flow::CurrentCameraStackView()});
    });
    env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles), "matrix").Does([](PPCContext&, u8*) {});
    env.FakeAt(AddressOf(guest::render::routine::SetWorldMatrix), "world matrix").Does([this](PPCContext& c, u8*) {
      worlds.push_back({g.Read<float>(c.r4.u32 + 48), g.Read<float>(c.r4.u32 + 52), static_cast<float>(c.r5.u32 & 0xFF)});
    });
    env.FakeAt(AddressOf(guest::math::routine::DirectionFromAngles), "direction").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r3.u32 + 4 * i, i == 0 ? 1.0f : 0.0f);
    });
    env.FakeAt(AddressOf(guest::math::routine::Vec3Normalize), "normalise").Does([this](PPCContext& c, u8*) {
      const float x = g.Read<float>(c.r3.u32), y = g.Read<float>(c.r3.u32 + 4), z = g.Read<float>(c.r3.u32 + 8);
      const float length = std::sqrt(x * x + y * y + z * z);
      if (length > 0) for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r3.u32 + 4 * i, g.Read<float>(c.r3.u32 + 4 * i) / length);
      c.f[1] = length;
    });
    env.FakeAt(AddressOf(guest::math::routine::AnglesFromDirection), "angles").Does([this](PPCContext& c, u8*) {
      g.Write<float>(c.r4.u32, 100.0f + g.Read<float>(c.r3.u32));
      g.Write<float>(c.r5.u32, 200.0f + g.Read<float>(c.r3.u32 + 4));
    });
    env.FakeAt(AddressOf(guest::math::routine::HeadingFromDirection), "heading").Does([this](PPCContext& c, u8*) {
      c.f[1] = 300.0f + g.Read<float>(c.r3.u32);
    });
    env.FakeAt(AddressOf(routine::ComputeFloatRecordA), "camera position").Does([](PPCContext&, u8*) {});
    env.FakeAt(AddressOf(routine::ComputeViewCornerRadius), "framing").Does([](PPCContext& c, u8*) { c.f[1] = c.f[1] + 1.0; });
    env.FakeAt(AddressOf(routine::ForwardToObjectUpdate), "object update").Does([this](PPCContext& c, u8*) {
      forwarded.push_back(c.r4.u32);
    });
    env.FakeAt(AddressOf(routine::FloatRateRecordUpdate), "rate").Does([](PPCContext&, u8*) {});
    // The blend's factor from the newer entry's progress ratio: `factor`, 1
    // unless a test asks for another (the newer entry then takes over).
    env.FakeAt(AddressOf(guest::core::routine::FloatRatioKernel), "ratio").Does([this](PPCContext& c, u8*) {
      ratios.push_back(static_cast<float>(c.f[1]));
      c.f[1] = factor;
    });
    mode = &env.AddFake("mode").Does([this](PPCContext& c, u8*) {
      modes.push_back((c.r4.u32 - (view + kEntries)) / kEntrySize);
      EXPECT_EQ(c.r3.u32, view);
      steps.push_back("mode " + std::to_string(modes.back()));
    });
    // An entry's own step: its angle offsets follower, then its angles.
    step_angles = &env.FakeAt(AddressOf(routine::StepAngleFollower), "offsets").Does([this](PPCContext& c, u8*) {
      steps.push_back("offsets " + std::to_string((c.r3.u32 - 96 - (view + kEntries)) / kEntrySize));
    });
    env.FakeAt(AddressOf(routine::ComposeCameraAngles), "angles").Does([this](PPCContext& c, u8*) {
      steps.push_back("angles " + std::to_string((c.r3.u32 - (view + kEntries)) / kEntrySize));
    });
    for (u32 kind = 0; kind < 8; ++kind) env.PutTitle<u32>(title::kCameraModeTable + 4 * kind, kind == 4 ? 0 : mode->address());
    // A target whose spatial node gives point (10, 20, 30) for every index.
    FakeFunction& point = env.AddFake("point").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r5.u32 + 48 + 4 * i, 10.0f * static_cast<float>(i + 1));
    });
    target_object = Object();
    g.Write<u32>(target_object + 176, Object({{37, &point}}));
    target = Live(target_object, 7);
  }

  u32 Entry(u32 i) const { return view + kEntries + kEntrySize * i; }
  void Vector(u32 at, float x, float y, float z, float w = 0) {
    const float v[] = {x, y, z, w};
    for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
  }
  // `count` entries of kind 1 with the given clocks, durations 10, each
  // with target and current x = its index.
  void Entries(std::vector<s32> clocks) {
    g.Write<s32>(view + 32, static_cast<s32>(clocks.size()));
    for (u32 i = 0; i < clocks.size(); ++i) {
      g.Write<u32>(Entry(i), 1);
      g.Write<s32>(Entry(i) + 80, clocks[i]);
      g.Write<s32>(Entry(i) + 84, 10);
      Vector(Entry(i) + 16, static_cast<float>(i), 0, 0);
      Vector(Entry(i) + 48, static_cast<float>(i), 0, 0);
    }
  }

  u32 view = 0, target_object = 0, target = 0;
  float factor = 1.0f;
  std::vector<float> ratios;
  FakeFunction* mode = nullptr;
  FakeFunction* step_angles = nullptr;
  std::vector<std::string> steps;
  std::vector<u32> modes, forwarded;
  std::vector<Event> events;
  std::vector<std::vector<float>> worlds;
};

TEST_F(CameraViewEntriesTest, UpdateAdvancesBlendsAndDropsEntries) {
  struct Case {
    const char* name;
    std::vector<s32> clocks;
    s32 ticks;
    std::vector<u32> advanced;  // the entries whose kind routine ran
    s32 count;                  // after
    float x;                    // the view's position: the last entry that stood
  };
  const Case cases[] = {
      {"a waiting top entry stays as it is", {5, 2, -10}, 4, {0, 1}, 3, 1.0f},
      {"a waiting first entry stops everything", {-10, 0}, 4, {}, 2, 0.0f},
      {"six running entries blend", {1, 1, 1, 1, 1, 1}, 1, {0, 1, 2, 3, 4, 5}, 6, 5.0f},
      // Entry 2 completes: entries 0 and 1 go, the rest moves down and the
      // walk goes on from the new entry 1.
      {"a completed entry drops those below it", {1, 1, 9, 1, -10, 1}, 1, {0, 1, 2, 1}, 4, 3.0f},
      {"the tick sum wraps", {0x7FFFFFFF}, 1, {}, 1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modes.clear();
    worlds.clear();
    Entries(c.clocks);
    Vector(view, -1, -1, -1);
    const u32 waiting = Entry(static_cast<u32>(c.clocks.size()) - 1);
    const u32 waiting_current = g.Read<u32>(waiting + 48);
    flow::CameraStackViewUpdate(g, view, c.ticks);
    EXPECT_EQ(modes, c.advanced);
    EXPECT_EQ(g.Read<s32>(view + 32), c.count);
    if (c.advanced.empty()) {
      EXPECT_EQ(g.Read<u32>(waiting + 48), waiting_current);
    } else {
      EXPECT_EQ(g.Read<float>(view), c.x);
    }
    EXPECT_EQ(worlds.size(), 1u);
  }
  // The wrapped clock is negative: the entry waits.
  EXPECT_EQ(g.Read<u32>(Entry(0) + 80), 0x80000000u);
}

// After its mode each advanced entry takes its own step by the update's
// ticks: its angle offsets follower (+96) by the step time and its inverse,
// then its angles from the mode's; an entry that follows its target is then
// placed behind it by the view's follow distance. A waiting entry takes none.
TEST_F(CameraViewEntriesTest, EachAdvancedEntryStepsItsAngleOffsetsAfterItsModeThenFollows) {
  env.PutTitle<float>(guest::core::title::kTickScale, 0.5f);
  env.FakeAt(AddressOf(model::routine::PlaceBehindAlongAngles), "follow").Does([this](PPCContext& c, u8*) {
    steps.push_back("follow " + std::to_string((c.r3.u32 - (view + kEntries)) / kEntrySize) + " by " +
                    std::to_string(static_cast<int>(c.f[1])));
  });
  Entries({5, 2, -10});
  g.Write<u8>(Entry(1) + 5, 1);
  g.Write<float>(view + 4588, 8.0f);
  flow::CameraStackViewUpdate(g, view, 4);
  EXPECT_EQ(steps, (std::vector<std::string>{"mode 0", "offsets 0", "angles 0", "mode 1", "offsets 1", "angles 1",
                                             "follow 1 by 8"}));
  for (const auto& c : step_angles->calls()) {
    EXPECT_EQ(c.f[0], 2.0) << "4 ticks of 0.5";
    EXPECT_EQ(c.f[1], 0.5);
  }
}

// The update blends each entry into the ones below it by the entry's own
// progress. Unlinked, the position goes from the lower entry's towards the
// newer one's; linked to a live target, the blended entry is placed behind
// its target by the follow distance, blended from 0 (the lower entry does not
// follow) to the view's.
TEST_F(CameraViewEntriesTest, TheUpdateBlendsTwoEntriesByTheNewerOnesProgress) {
  factor = 0.25f;
  Entries({6, 3});
  Vector(Entry(0) + 16, 2, 4, 0);
  Vector(Entry(1) + 16, 10, 8, 0);
  g.Write<float>(view + 4588, 8.0f);
  g.Write<u8>(view + 4534, 0);
  g.Write<u8>(view + 4536, 0);
  flow::CameraStackViewUpdate(g, view, 1);
  EXPECT_EQ(ratios, std::vector<float>{0.4f}) << "entry 1 at 4 of its 10 ticks";
  EXPECT_EQ(worlds, (std::vector<std::vector<float>>{{4.0f, 5.0f, 0.0f}}));
  EXPECT_EQ(g.Read<s32>(view + 32), 2) << "an entry short of its duration drops nothing";

  worlds.clear();
  g.Write<u32>(Entry(1) + 160, target);
  g.Write<u8>(Entry(1) + 4, 1);
  g.Write<u8>(Entry(1) + 5, 1);
  flow::CameraStackViewUpdate(g, view, 1);
  // Its target's eye is the origin here: 0 - 2 x (1, 0, 0).
  EXPECT_EQ(worlds, (std::vector<std::vector<float>>{{-2.0f, 0.0f, 0.0f}}));
}

// The view is the camera controller: its pending shake disturbs the blended
// angles (the accumulated entry's) before the view takes them.
TEST_F(CameraViewEntriesTest, TheViewsShakeDisturbsTheBlendedAnglesBeforeTheViewTakesThem) {
  std::vector<u32> shaken;
  env.FakeAt(AddressOf(routine::ApplyCameraShake), "shake").Does([&](PPCContext& c, u8*) {
    shaken.push_back(c.r3.u32);
    for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r4.u32 + 4 * i, g.Read<float>(c.r4.u32 + 4 * i) + 0.5f * static_cast<float>(i + 1));
  });
  Entries({6});
  Vector(Entry(0) + 64, 1.0f, 2.0f, 3.0f);
  flow::CameraStackViewUpdate(g, view, 1);
  EXPECT_EQ(shaken, std::vector<u32>{view});
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<float>(view + 16 + 4 * i), 1.5f * static_cast<float>(i + 1)) << i;
}

TEST_F(CameraViewEntriesTest, UpdateLeavesAViewWithABadCountAloneAndSkipsAKindWithoutRoutine) {
  for (const s32 count : {0, 7, -1}) {
    Entries({1});
    g.Write<s32>(view + 32, count);
    flow::CameraStackViewUpdate(g, view, 1);
    EXPECT_TRUE(worlds.empty()) << count;
    EXPECT_EQ(g.Read<s32>(Entry(0) + 80), 1) << count;
  }
  Entries({1});
  g.Write<u32>(Entry(0), 4);  // its table word is 0
  flow::CameraStackViewUpdate(g, view, 1);
  EXPECT_TRUE(modes.empty());
  EXPECT_EQ(worlds.size(), 1u);
}

TEST_F(CameraViewEntriesTest, ACutThenAnUpdateSetsTheWorldMatrixWithTheCutFlag) {
  Entries({3, 3, 3});
  Vector(view, 4, 5, 6);
  const u32 e = flow::CameraStackViewPush(g, view, 1, 0, 0);
  EXPECT_EQ(e, Entry(0));
  EXPECT_EQ(g.Read<s32>(view + 32), 1);
  EXPECT_EQ(g.Read<s32>(e + 80), 0);
  flow::CameraStackViewUpdate(g, view, 1);
  EXPECT_EQ(worlds, (std::vector<std::vector<float>>{{4, 5, 1}}));
}

TEST_F(CameraViewEntriesTest, PushChoosesItsSlot) {
  struct Case {
    const char* name;
    std::vector<s32> clocks;
    s32 duration;
    u32 slot;
    s32 count;
    float first_x;  // entry 0's current x afterwards
    s32 clock;      // the new entry's clock
  };
  const Case cases[] = {
      {"a cut", {5, 5}, -3, 0, 1, 4.0f, 0},
      {"a waiting top entry is reused", {5, 0}, 8, 1, 2, 0.0f, 0},
      {"a running top entry gets one above it", {5, 3}, 8, 2, 3, 0.0f, 0},
      {"an earlier clock carries over", {-7, 0}, 8, 1, 2, 0.0f, -7},
      // A blend factor of 1: the newer of the two oldest takes over.
      {"six running entries blend their two oldest", {1, 2, 3, 4, 5, 6}, 8, 5, 6, 1.0f, 0},
      {"a count outside 1..6 is a cut", {5, 5, 5, 5, 5, 5, 5}, 8, 0, 1, 4.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entries(c.clocks);
    Vector(view, 4, 0, 0);
    g.Write<u8>(view + 4536, 0);
    const u32 e = flow::CameraStackViewPush(g, view, 3, c.duration, 0x1234);
    EXPECT_EQ(e, Entry(c.slot));
    EXPECT_EQ(g.Read<s32>(view + 32), c.count);
    EXPECT_EQ(g.Read<u8>(view + 4536), c.slot == 0 ? 1 : 0);
    EXPECT_EQ(g.Read<u32>(e), 3u);
    EXPECT_EQ(g.Read<s32>(e + 84), c.duration);
    EXPECT_EQ(g.Read<u32>(e + 160), 0x1234u);
    EXPECT_EQ(g.Read<float>(e + 32), 4.0f);
    EXPECT_EQ(g.Read<s32>(e + 80), c.clock);
    if (c.slot != 0) {
      EXPECT_EQ(g.Read<float>(Entry(0) + 48), c.first_x);
    }
  }
}

TEST_F(CameraViewEntriesTest, PushAndUpdateAnnounceToTheFocusOrTheTarget) {
  const u32 focus_object = Object();
  const u32 focus = Live(focus_object, 9);
  flow::CameraStackViewPush(g, view, 3, 0, target);
  flow::CameraStackViewPush(g, view, 3, 5, target);
  g.Write<u32>(view + 6176, focus);
  flow::CameraStackViewPush(g, view, 3, 5, 0);
  EXPECT_EQ(events, (std::vector<Event>{{target_object, 45, 0.0f, view}, {target_object, 45, 1.0f, view}, {focus_object, 45, 1.0f, view}}));
  EXPECT_EQ(flow::CurrentCameraStackView(), 0u);
  // The update announces for a top entry with a live target only while the
  // view asks for it.
  events.clear();
  Entries({1});
  g.Write<u32>(Entry(0) + 160, target);
  flow::CameraStackViewUpdate(g, view, 1);
  g.Write<u8>(view + 4534, 1);
  flow::CameraStackViewUpdate(g, view, 1);
  g.Write<u32>(Entry(0) + 160, 0);
  flow::CameraStackViewUpdate(g, view, 1);
  EXPECT_EQ(events, (std::vector<Event>{{focus_object, 46, 0.0f, view}}));
}

TEST_F(CameraViewEntriesTest, RepeatedPushesOfTheSameCameraPushNothing) {
  const float nan = std::nanf("");
  const u32 a = env.Alloc(16), b = env.Alloc(16), other = env.Alloc(16), with_nan = env.Alloc(16), negative_zero = env.Alloc(16);
  Vector(a, 1, 2, 3, 4);
  Vector(b, 5, 6, 7, 8);
  Vector(other, 1, 2, 3, 5);  // the fourth lane counts
  Vector(with_nan, 1, nan, 3, 4);
  Vector(negative_zero, 0, 0, 0, 0);
  struct Case {
    const char* name;
    std::function<void(s32)> push;  // the same push every time
    std::function<void(s32)> again;
    s32 duration;
    bool pushed;
  };
  const std::vector<Case> cases = {
      {"kind 1 the same", [&](s32 d) { flow::CameraStackViewPushPositions(g, view, d, a, b); },
       [&](s32 d) { flow::CameraStackViewPushPositions(g, view, d, a, b); }, 10, false},
      {"kind 1 longer", [&](s32 d) { flow::CameraStackViewPushPositions(g, view, d, a, b); },
       [&](s32) { flow::CameraStackViewPushPositions(g, view, 11, a, b); }, 10, false},
      {"kind 1 shorter", [&](s32 d) { flow::CameraStackViewPushPositions(g, view, d, a, b); },
       [&](s32) { flow::CameraStackViewPushPositions(g, view, 9, a, b); }, 10, true},
      {"kind 1 another fourth lane", [&](s32 d) { flow::CameraStackViewPushPositions(g, view, d, a, b); },
       [&](s32 d) { flow::CameraStackViewPushPositions(g, view, d, other, b); }, 10, true},
      {"kind 1 a NaN lane", [&](s32 d) { flow::CameraStackViewPushPositions(g, view, d, with_nan, b); },
       [&](s32 d) { flow::CameraStackViewPushPositions(g, view, d, with_nan, b); }, 10, true},
      {"kind 2 the same", [&](s32 d) { flow::CameraStackViewPushLookAt(g, view, d, a, target); },
       [&](s32 d) { flow::CameraStackViewPushLookAt(g, view, d, a, target); }, 10, false},
      {"kind 2 another target", [&](s32 d) { flow::CameraStackViewPushLookAt(g, view, d, a, target); },
       [&](s32 d) { flow::CameraStackViewPushLookAt(g, view, d, a, target + 1); }, 10, true},
      {"kind 3 the same", [&](s32 d) { flow::CameraStackViewPushTarget(g, view, d, target, 2, 1); },
       [&](s32 d) { flow::CameraStackViewPushTarget(g, view, d, target, 2, 0); }, 10, false},
      {"kind 3 another point", [&](s32 d) { flow::CameraStackViewPushTarget(g, view, d, target, 2, 1); },
       [&](s32 d) { flow::CameraStackViewPushTarget(g, view, d, target, 3, 1); }, 10, true},
      {"kind 3 after a kind 1", [&](s32 d) { flow::CameraStackViewPushPositions(g, view, d, a, b); },
       [&](s32 d) { flow::CameraStackViewPushTarget(g, view, d, 0, 0, 1); }, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entries({0});
    c.push(c.duration);
    g.Write<s32>(Entry(0) + 80, 1);  // running, so a new push goes above it
    c.again(c.duration);
    EXPECT_EQ(g.Read<s32>(view + 32), c.pushed ? 2 : 1);
  }
  // +0 equals -0.
  Entries({0});
  flow::CameraStackViewPushPositions(g, view, 10, negative_zero, b);
  g.Write<s32>(Entry(0) + 80, 1);
  Vector(negative_zero, -0.0f, -0.0f, -0.0f, -0.0f);
  flow::CameraStackViewPushPositions(g, view, 10, negative_zero, b);
  EXPECT_EQ(g.Read<s32>(view + 32), 1);
}

// Each push of a fixed kind takes its entry from the push at the push's own
// address, handed (view, kind, duration, the target or 0), and fills in the
// entry that routine answers.
TEST_F(CameraViewEntriesTest, EachKindsPushTakesItsEntryFromThePushsAddress) {
  const u32 e = env.Alloc(kEntrySize, 16), a = env.Alloc(16), b = env.Alloc(16);
  Vector(a, 1, 2, 3, 4);
  Vector(b, 5, 6, 7, 8);
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(routine::CameraStackViewPush), "push").Does([&](PPCContext& c, u8* m) {
    heard.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32});
    std::memset(m + e, 0, kEntrySize);
    c.r3.u64 = e;
  });
  struct Case {
    const char* name;
    std::function<void()> push;
    std::vector<u32> heard;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"kind 1", [&] { flow::CameraStackViewPushPositions(g, view, 7, a, b); }, {view, 1, 7, 0},
       [&] {
         EXPECT_EQ(g.Read<float>(e + 16 + 12), 4.0f);
         EXPECT_EQ(g.Read<float>(e + 32 + 12), 8.0f);
       }},
      {"kind 2", [&] { flow::CameraStackViewPushLookAt(g, view, 7, a, target); }, {view, 2, 7, target},
       [&] { EXPECT_EQ(g.Read<float>(e + 16 + 8), 3.0f); }},
      {"kind 3", [&] { flow::CameraStackViewPushTarget(g, view, 7, target, 2, 1); }, {view, 3, 7, target},
       [&] {
         EXPECT_EQ(g.Read<u8>(e + 5), 1u);
         EXPECT_EQ(g.Read<u32>(e + 164), 2u);
       }},
      {"kind 5", [&] { flow::CameraStackViewPushTargetFollow(g, view, 7, target); }, {view, 5, 7, target},
       [&] { EXPECT_EQ(g.Read<u8>(e + 5), 1u); }},
      {"kind 6", [&] { flow::CameraStackViewPushTargetHeading(g, view, 7, target); }, {view, 6, 7, target},
       [&] { EXPECT_EQ(g.Read<u8>(e + 5), 1u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard.clear();
    g.Write<s32>(view + 32, 0);
    c.push();
    EXPECT_EQ(heard, std::vector<std::vector<u32>>{c.heard});
    c.check();
  }
}

TEST_F(CameraViewEntriesTest, LookAtTurnsTowardsTheTargetUnlessItSitsOnTheCamera) {
  Vector(view + 16, 1, 2, 3, 4);
  const u32 position = env.Alloc(16);
  struct Case {
    const char* name;
    float x, y, z;
    float angles[4];
  };
  const Case cases[] = {
      {"towards the target", 10, 20, 40, {100, 200, 3, 4}},  // d = (0, 0, -10): unit (0, 0, -1)
      {"a zero direction keeps the view's angles", 10, 20, 30, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector(position, c.x, c.y, c.z);
    Entries({0});
    const u32 e = Entry(0);
    flow::CameraStackViewPushLookAt(g, view, 0, position, target);
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(g.Read<float>(e + 256 + 4 * i), c.angles[i]) << i;
      EXPECT_EQ(g.Read<float>(e + 272 + 4 * i), g.Read<float>(e + 256 + 4 * i)) << i;
    }
    EXPECT_EQ(g.Read<float>(e + 196), 30.0f);
    EXPECT_EQ(g.Read<float>(e + 16), c.x);
  }
}

TEST_F(CameraViewEntriesTest, TargetPushesFollowALiveTargetAndKeepPushingForAGoneOne) {
  Vector(view, 10, 20, 20);  // the target point lies straight above
  Vector(view + 16, 7, 8, 9);
  struct Case {
    const char* name;
    bool heading;
    u32 handle;
    s32 duration;
    u8 keep;
    float aim0;
    float point_z;
    std::vector<u32> forwarded;
  };
  const u32 gone = target + (1 << 17);  // the slot holds a newer handle
  const Case cases[] = {
      {"kind 5 follows", false, 0, 5, 0, 7, 30, {1}},
      {"kind 5 with a gone target", false, gone, 5, 0, 7, 0.5f, {}},
      {"kind 6 turns to the target", true, 0, 5, 0, 300, 30, {1}},
      {"kind 6 keeps the heading when the record asks", true, 0, 5, 1, 7, 30, {1}},
      {"kind 6 with a duration of 0 keeps the view's angle", true, 0, 0, 0, 7, 30, {1}},
      {"kind 6 with a gone target: no direction", true, gone, 5, 0, 7, 0.5f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forwarded.clear();
    Entries({5});
    const u32 handle = c.handle != 0 ? c.handle : target;
    // The point of a gone target is the entry's own +16: the view's position.
    Vector(view, 10, 20, c.point_z == 0.5f ? 0.5f : 20);
    if (c.keep != 0) {
      // The default entry comes with the record's keep-heading byte set.
      env.FakeAt(AddressOf(routine::InitFloatRecordWithSub), "default entry").Does([](PPCContext& pc, u8* m) {
        std::memset(m + pc.r3.u32, 0, kEntrySize);
        m[pc.r3.u32 + 168] = 1;
      });
    }
    if (c.heading) {
      flow::CameraStackViewPushTargetHeading(g, view, c.duration, handle);
    } else {
      flow::CameraStackViewPushTargetFollow(g, view, c.duration, handle);
    }
    const u32 e = g.Read<s32>(view + 32) == 2 ? Entry(1) : Entry(0);
    EXPECT_EQ(g.Read<u32>(e), c.heading ? 6u : 5u);
    EXPECT_EQ(g.Read<u8>(e + 5), 1);
    EXPECT_EQ(g.Read<float>(e + 520), c.point_z);
    EXPECT_EQ(g.Read<float>(e + 196), c.point_z);
    EXPECT_EQ(g.Read<float>(e + 256), c.aim0);
    std::vector<u32> want;
    for (const u32 f : c.forwarded) want.push_back(f != 0 ? target_object : 0);
    EXPECT_EQ(forwarded, want);
    env.FakeAt(AddressOf(routine::InitFloatRecordWithSub), "default entry").Does([](PPCContext& pc, u8* m) {
      std::memset(m + pc.r3.u32, 0, kEntrySize);
    });
  }
}

TEST_F(CameraViewEntriesTest, LowerEntriesShareTargetLooksAtEveryEntryBelowTheTop) {
  struct Case {
    std::vector<u32> kinds;
    std::vector<u32> targets;
    u8 want;
  };
  const Case cases[] = {
      {{1}, {0}, 1},                 // no entry below the top
      {{4, 5, 1}, {3, 3, 9}, 1},     // the top does not count
      {{4, 3, 1}, {3, 3, 3}, 0},     // a kind below 4
      {{6, 6, 6}, {3, 4, 3}, 0},     // another target
  };
  for (const Case& c : cases) {
    g.Write<s32>(view + 32, static_cast<s32>(c.kinds.size()));
    for (u32 i = 0; i < c.kinds.size(); ++i) {
      g.Write<u32>(Entry(i), c.kinds[i]);
      g.Write<u32>(Entry(i) + 160, c.targets[i]);
    }
    EXPECT_EQ(flow::LowerEntriesShareTarget(g, view), c.want);
  }
}

}  // namespace
}  // namespace corvale::guest::script
