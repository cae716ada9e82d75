// A camera entry's height tracking with the target point, the distance
// measure, the object update and the followers faked; the free camera over a
// synthetic camera-stack object with pad records, player slots and world
// objects, its matrix routines faked.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "guest/script/tests/world_fixture.h"
#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/camera_free_tracking.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr u32 kStackSize = 18912;

// Test values of the title's constants: the threshold factor, the rate cap
// and the rate scale.
constexpr float kK = 0.3f, kL = 100.0f, kM = 0.3f;

class CameraTrackingTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatHalf, kK);
    env.PutTitle<float>(guest::effects::title::kConfigFloat296, kL);
    env.PutTitle<float>(guest::script::title::kTrackingRateScale, kM);
    body = env.Alloc(8192);
    // A value that can be recognised again. It has to arrive as the third argument of the object
    // update.
    g.Write<u32>(body + 3504, 0x3504);
    tracker = env.Alloc(128);
    position = env.Alloc(16);
    // Logs which follower is stepped by its offset in the tracker and changes nothing. The height
    // at +36 therefore keeps the value that a test wrote, and the rate can be worked out from it.
    step = &env.FakeAt(AddressOf(routine::StepFloatFollower), "step").Does([this](PPCContext& c, u8*) {
      log.push_back("step +" + std::to_string(c.r3.u32 - tracker));
      EXPECT_EQ(c.f[1], 0.25);
      EXPECT_EQ(c.f[2], 4.0);
    });
    env.FakeAt(AddressOf(routine::GetMarkerPosition), "point").Does([this](PPCContext& c, u8*) {
      log.push_back("point");
      EXPECT_EQ(c.r3.u32, tracker);
      for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r4.u32 + 4 * i, tracked[i]);
    });
    // Takes the reach from the tracker's +68 in f1 and answers with the distance d in the same
    // register, which the tracking multiplies by K.
    env.FakeAt(AddressOf(routine::ComputeViewCornerRadius), "measure").Does([this](PPCContext& c, u8*) {
      log.push_back("measure");
      EXPECT_EQ(c.r3.u32, body);
      EXPECT_EQ(c.f[1], 6.5);  // the reach
      c.f[1] = d;
    });
    update = &env.FakeAt(AddressOf(routine::ForwardToObjectUpdate), "update").Does([this](PPCContext& c, u8*) {
      log.push_back("update");
      // The local point is copied before a hit overwrites its third component, so local_seen holds
      // what the tracker asked with and not the answer.
      for (u32 i = 0; i < 4; ++i) local_seen[i] = g.Read<float>(c.r7.u32 + 4 * i);
      if (hit) g.Write<float>(c.r7.u32 + 8, hit_z);
      c.r3.u64 = hit ? 1 : 0;
    });
  }

  u32 body = 0, tracker = 0, position = 0;
  float tracked[4] = {1, 2, 0, 1};
  float d = 0, hit_z = 0, local_seen[4] = {};
  bool hit = false;
  guest::testing::FakeFunction *step = nullptr, *update = nullptr;
};

TEST_F(CameraTrackingTest, ThresholdRateAndTheHeadroomQuery) {
  const u32 target = NewObject("target");
  const u32 live = Live(target, 12);
  struct Case {
    const char* name;
    u8 enabled;
    float threshold, current, v, d;
    bool hit;
    float hit_z;
    u32 handle;  // 1: the live target, 2: a stale handle
    u32 want_result;
    float want_threshold;
    bool measured, updated;
  };
  // The query is reached when the tracked height v lies more than K times d above the current
  // height. With v 8, current 6 and d 20/3 both sides are 2, which is not past; with v 9 and d 4
  // it is 3 against 1.2. A hit sets the threshold to K times the hit height plus v, here 0.3 x (2
  // + 9) = 3.3.
  const Case cases[] = {
      {"disabled: the threshold follows v", 0, 5, 6, 9, 0, true, 0, 1, 0, 9, false, false},
      {"v below the threshold pulls it down", 1, 10, 6, 8, 0, true, 0, 1, 0, 8, false, false},
      {"at the threshold, not past K times d", 1, 8, 6, 8, 20.0f / 3, true, 0, 1, 0, 8, true, false},
      {"past K times d, the update hits", 1, 8, 6, 9, 4, true, 2, 1, 1, kK * (2.0f + 9.0f), true, true},
      {"past K times d, the update misses", 1, 8, 6, 9, 4, false, 0, 1, 0, 8, true, true},
      {"a stale handle still asks the update", 1, 8, 6, 9, 4, true, 2, 2, 1, kK * (2.0f + 9.0f), true, true},
      {"a NaN threshold goes to the query", 1, kNaN, 6, 9, 4, false, 0, 1, 0, kNaN, true, true},
      {"a NaN position never passes", 1, 8, 6, kNaN, 4, true, 0, 1, 0, 8, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // Adding 0x20000 makes the handle stale. The update is asked all the same, but with 0 in place
    // of the target.
    g.Write<u32>(tracker, c.handle == 1 ? live : live + 0x20000);
    g.Write<u8>(tracker + 10, c.enabled);
    g.Write<float>(tracker + 36, c.current);
    g.Write<float>(tracker + 40, c.threshold);
    g.Write<float>(tracker + 68, 6.5f);
    tracked[2] = c.v;
    d = c.d;
    hit = c.hit;
    hit_z = c.hit_z;
    const size_t updates = update->calls().size();
    const u32 result = env.Call<u32>(AddressOf(routine::TrackCameraTarget), tracker, body, 0u, 0u, position, 0.25f, 4.0f);
    EXPECT_EQ(result, c.want_result);
    const float threshold = g.Read<float>(tracker + 40);
    if (std::isnan(c.want_threshold)) {
      EXPECT_TRUE(std::isnan(threshold));
    } else {
      EXPECT_EQ(threshold, c.want_threshold);
    }
    // The follower at +12 and the target point come first and the follower at +36 last on every
    // path, including the one where tracking is disabled. The last step depends on the rate that
    // the middle part has just written.
    std::vector<std::string> want = {"step +12", "point"};
    if (c.measured) want.push_back("measure");
    if (c.updated) want.push_back("update");
    want.push_back("step +36");
    EXPECT_EQ(log, want);
    if (c.updated) {
      const auto& call = update->calls().at(updates);
      EXPECT_EQ(call.r[0], body);
      EXPECT_EQ(call.r[1], c.handle == 1 ? target : 0u);
      EXPECT_EQ(call.r[2], 0x3504u);
      EXPECT_EQ(call.r[3], position);
      // The three arguments are combined so that one check shows that all of them are 0.
      EXPECT_EQ(call.r[5] | call.r[6] | call.r[7], 0u);
      EXPECT_EQ(call.f[0], c.d);  // the radius
      EXPECT_EQ(local_seen[0], 1.0f);
      EXPECT_EQ(local_seen[1], 2.0f);
      // The query starts at the tracked point's first two components but at the tracker's current
      // height, not at v.
      EXPECT_EQ(local_seen[2], c.current);
    }
    // The rate: M times the gap, which lies below L here but for a NaN
    // threshold's, which takes L; the position takes the height.
    const float gap = std::fabs(threshold - c.current);
    // When the query misses at v 9, the threshold stays 8 and the rate is 0.3 x 2 = 0.6. With a
    // hit the threshold is 3.3, so the gap is 2.7 and the rate 0.81.
    EXPECT_EQ(g.Read<float>(tracker + 56), std::isnan(gap) ? kM * kL : kM * gap);
    EXPECT_EQ(g.Read<float>(position + 8), c.current);
    EXPECT_EQ(g.Read<float>(position), 1.0f);
  }
}

TEST_F(CameraTrackingTest, RateCapAndSinglePrecisionSteps) {
  g.Write<u8>(tracker + 10, 1);
  g.Write<float>(tracker + 68, 6.5f);
  // A gap beyond the cap takes L; one at the cap takes L too; one just
  // below it is taken.
  for (const auto& [current, gap] : {std::pair{-500.0f, kL}, std::pair{10.0f - kL, kL}, std::pair{10.5f - kL, kL - 0.5f}}) {
    // With the threshold at 10 the three heights -500, -90 and -89.5 give gaps of 510, 100 and
    // 99.5. The cap of 100 replaces the first, equals the second and leaves the third alone.
    g.Write<float>(tracker + 36, current);
    // Put back to 20 each time, because the call itself lowers the threshold to v.
    g.Write<float>(tracker + 40, 20.0f);
    tracked[2] = 10.0f;  // below: the threshold becomes 10
    env.Call<u32>(AddressOf(routine::TrackCameraTarget), tracker, body, 0u, 0u, position, 0.25f, 4.0f);
    EXPECT_EQ(g.Read<float>(tracker + 56), kM * gap) << current;
  }
  // A cap of -0 and no gap: +0 is not smaller than -0, so the cap is taken.
  env.PutTitle<float>(guest::effects::title::kConfigFloat296, -0.0f);
  g.Write<float>(tracker + 36, 10.0f);
  env.Call<u32>(AddressOf(routine::TrackCameraTarget), tracker, body, 0u, 0u, position, 0.25f, 4.0f);
  // Compared by bits, since +0 and -0 are equal as floats and a wrong choice between them would go
  // unnoticed.
  EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(tracker + 56)), 0x80000000u);
  // The gap is rounded to single before the scale: 2^24 - 0.75 becomes 2^24 - 1.
  g.Write<float>(tracker + 36, 0.75f);
  tracked[2] = 16777216.0f;
  g.Write<float>(tracker + 40, 16777216.0f);
  // A cap far above the gap, so that the rounding of the gap is what reaches the result.
  env.PutTitle<float>(guest::effects::title::kConfigFloat296, 1e30f);
  d = 1e30f;  // no query update
  env.Call<u32>(AddressOf(routine::TrackCameraTarget), tracker, body, 0u, 0u, position, 0.25f, 4.0f);
  // The exact gap is 16777215.25. Singles just below 2^24 are 1 apart, so it becomes 16777215
  // before it is multiplied by 0.3.
  EXPECT_EQ(g.Read<float>(tracker + 56), 0x1.333332p+22f);
  // Shows that the input can tell the two ways apart: a calculation in double with one rounding at
  // the end gives a different single.
  EXPECT_NE(0x1.333332p+22f, static_cast<float>(double{kM} * (16777216.0 - 0.75)));
  // The hit's sum is rounded to single before K: (1.0000001 + 1) x 0.3.
  g.Write<float>(tracker + 36, 0.0f);
  g.Write<float>(tracker + 40, 1.0f);
  tracked[2] = 1.0f;
  d = 0.0f;
  hit = true;
  // One step above 1.0. Adding 1 lands halfway between two singles and rounds to the even one,
  // exactly 2.0, so the threshold becomes 0.3 x 2.
  hit_z = 0x1.000002p+0f;
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::TrackCameraTarget), tracker, body, 0u, 0u, position, 0.25f, 4.0f), 1u);
  EXPECT_EQ(g.Read<float>(tracker + 40), 0x1.333334p-1f);
  EXPECT_NE(0x1.333334p-1f, static_cast<float>(double{kK} * (double{0x1.000002p+0f} + 1.0)));
}

// The free camera's tuning at test values.
constexpr flow::FreeCameraTuning kTuning{2.0f, 3.0f, 5.0f, {7.0f, 11.0f, 13.0f, 17.0f}, 19.0f, -10.0f, 10.0f};

// Pad entries of the inputs (an entry is 24 bytes; buttons are its byte +5).
enum Input : u32 {
  kMoveA = 0, kTurnA = 1, kMoveB = 2, kTurnB = 3, kDrop = 8, kFreeze = 10, kBoost = 11, kDepth = 14, kToggleB = 18,
  kToggleA = 21
};
// Buttons are read as a byte and all other inputs as a float, the two triggers kBoost and kDepth
// included.
bool IsButton(u32 e) { return e == kDrop || e == kFreeze || e == kToggleA || e == kToggleB; }
// The all-pads pair of each input.
std::pair<u32, u32> PairOf(u32 e) {
  // The second number is the input's entry index. The first goes with its kind: 0 for the buttons,
  // 1 for the two triggers and 5 for the axes. The default serves kDrop, so a new input needs a
  // case of its own or it takes that pair.
  switch (e) {
    case kToggleA: return {0, 21};
    case kToggleB: return {0, 18};
    case kMoveA: return {5, 0};
    case kMoveB: return {5, 2};
    case kDepth: return {1, 14};
    case kTurnA: return {5, 1};
    case kTurnB: return {5, 3};
    case kBoost: return {1, 11};
    case kFreeze: return {0, 10};
    default: return {0, 8};
  }
}

class FreeCameraTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    stacks = env.Alloc(5 * kStackSize);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    // The body lies 16 bytes into stack 2 of five. The routine has to work out that stack number
    // from the address to find the player slot, so body, stacks and kStackSize must agree.
    body = stacks + 2 * kStackSize + 16;
    slots = env.Alloc(8 * 68);
    // At +48 a slot names the camera stack it owns and -1 means none. Without this the slots would
    // all read as owners of some stack.
    for (u32 i = 0; i < 8; ++i) g.Write<s32>(slots + 68 * i + 48, -1);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, slots);
    g.Write<s32>(slots + 68 * 3 + 48, 2);  // slot 3 owns stack 2
    g.Write<s32>(slots + 68 * 3 + 32, 1);  // on pad 1
    g.Write<u8>(guest::script::title::kAutoCameraGate, 1);
    // The view's world matrix: three axis rows and the position row.
    const float rows[16] = {0.3f, 2, 3, 0, 5, 7, 11, 0, 13, 17, 19, 0, 1, 200, 300, 1};
    // The rows differ in nearly every number, so a movement along the wrong row or column gives a
    // different position.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(body + 4784 + 4 * i, rows[i]);
    env.FakeAt(AddressOf(guest::render::routine::MatrixToAngleVector), "angles").Does([this](PPCContext& c, u8*) {
      log.push_back("angles");
      for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r4.u32 + 4 * i, start_angles[i]);
    });
    env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles), "rotation").Does([this](PPCContext& c, u8*) {
      log.push_back("rotation");
      for (u32 i = 0; i < 3; ++i) angles[i] = static_cast<float>(c.f[1 + i]);
      // Fills the three rotation rows with 0.5 and leaves the fourth row alone, so the position
      // has to be put there by the routine itself.
      for (u32 i = 0; i < 12; ++i) g.Write<float>(c.r3.u32 + 4 * i, 0.5f);
    });
    env.FakeAt(AddressOf(guest::render::routine::SetWorldMatrix), "world").Does([this](PPCContext& c, u8*) {
      log.push_back("world");
      EXPECT_EQ(c.r3.u32, body + 4544);
      EXPECT_EQ(c.r5.u32 & 0xFF, 0u);
      // Keeps the matrix given to the view. Its elements 12 to 15 are the new position row, which
      // the movement tests compare.
      for (u32 i = 0; i < 16; ++i) world[i] = g.Read<float>(c.r4.u32 + 4 * i);
    });
    env.FakeAt(AddressOf(routine::IsGlobalStateFlagSetB), "flag B").Does([this](PPCContext& c, u8*) { c.r3.u64 = flag_b; });
    env.FakeAt(AddressOf(routine::SumPadInputValue), "sum").Does([this](PPCContext& c, u8*) {
      const std::pair<u32, u32> pair{c.r3.u32, c.r4.u32};
      // The pairs are kept in the order of the calls, because the tests check the reading order as
      // well as the values. A pair with no entry in summed counts as 0.
      sums.push_back(pair);
      c.f[1] = summed.count(pair) ? summed[pair] : 0.0f;
    });
    env.FakeAt(AddressOf(routine::ComputeWrappedAngle), "heading").Does([this](PPCContext& c, u8*) {
      log.push_back("heading");
      c.f[1] = 33.0;
    });
    env.FakeAt(AddressOf(guest::math::routine::MatrixFromAngle), "heading matrix").Does([this](PPCContext& c, u8*) {
      log.push_back("heading matrix " + std::to_string(c.f[1]));
    });
    env.FakeAt(AddressOf(routine::RefreshLinkedObjects), "place").Does([this](PPCContext& c, u8*) {
      log.push_back("place " + NameOf(c.r3.u32) + " " + std::to_string(c.r5.u32) + std::to_string(c.r6.u32));
      placed_row3 = g.Read<float>(c.r4.u32 + 48);
    });
    env.FakeAt(AddressOf(routine::GetRefreshedSubobject), "subobject").Does([this](PPCContext& c, u8*) {
      log.push_back("subobject " + NameOf(c.r3.u32));
    });
  }
  void Press(u32 pad, u32 e, float v) {
    // A pad's block is 2116 bytes long. kFreeze on pad 1 thus lies at 2116 + 240 = 2356 from the
    // start of the states, and its button byte at 2361.
    const u32 entry = guest::core::title::kControllerStates + 2116 * pad + 24 * e;
    if (IsButton(e)) {
      g.Write<u8>(entry + 5, static_cast<u8>(v));
    } else {
      g.Write<float>(entry, v);
    }
  }
  // Writes 0 to each input on four pads. This means released only while the title's default float
  // is 0; one test below changes that.
  void ClearPads() {
    for (u32 pad = 0; pad < 4; ++pad) {
      for (u32 e : {kMoveA, kTurnA, kMoveB, kTurnB, kDrop, kFreeze, kBoost, kDepth, kToggleB, kToggleA}) Press(pad, e, 0);
    }
  }
  void Run() {
    log.clear();
    sums.clear();
    env.Call(AddressOf(routine::CameraStackBodyUpdateFreeCamera), body);
  }
  // Runs the same update with a tuning chosen by the test. Run goes through the guest routine's
  // address instead, so the tests that use it do not rely on any tuning values.
  void RunWith(const flow::FreeCameraTuning& t) {
    log.clear();
    sums.clear();
    flow::CameraStackBodyUpdateFreeCameraWith(g, body, t);
  }
  u8 FreeOn() const { return g.Read<u8>(body + 4532); }
  u8 Frozen() const { return g.Read<u8>(body + 4533); }
  void SetState(u8 on, u8 frozen) {
    g.Write<u8>(body + 4532, on);
    g.Write<u8>(body + 4533, frozen);
  }

  u32 stacks = 0, body = 0, slots = 0;
  float start_angles[3] = {40.0f, 1.0f, -20.0f};
  float angles[3] = {}, world[16] = {}, placed_row3 = 0;
  u64 flag_b = 0;
  std::map<std::pair<u32, u32>, float> summed;
  std::vector<std::pair<u32, u32>> sums;
};

using Log = std::vector<std::string>;

TEST_F(FreeCameraTest, SwitchesAndFreeze) {
  struct Case {
    const char* name;
    u8 gate, on, frozen;
    u64 flag_b;
    std::vector<std::pair<u32, float>> pad1;  // inputs pressed on pad 1
    u8 want_on, want_frozen;
    bool moved;
  };
  // A toggle acts before the freeze logic. Switching on takes its frozen state from flag B,
  // switching off ignores that flag, and two toggles pressed together still count as one switch.
  const Case cases[] = {
      {"switch byte 0: nothing, whatever the pad", 0, 0, 0, 0, {{kToggleA, 1}, {kFreeze, 1}}, 0, 0, false},
      {"off stays off", 1, 0, 0, 0, {{kMoveA, 1}}, 0, 0, false},
      {"toggle A switches on and moves", 1, 0, 0, 0, {{kToggleA, 1}}, 1, 0, true},
      {"toggle B switches on", 1, 0, 0, 0, {{kToggleB, 255}}, 1, 0, true},
      {"a toggle switches off", 1, 1, 0, 0, {{kToggleA, 1}}, 0, 0, false},
      {"both toggles switch once", 1, 1, 0, 0, {{kToggleA, 1}, {kToggleB, 1}}, 0, 0, false},
      {"switching on under flag B starts frozen", 1, 0, 0, 1, {{kToggleB, 1}}, 1, 1, false},
      {"flag B does not freeze a switch off", 1, 1, 0, 1, {{kToggleA, 1}}, 0, 0, false},
      {"on without input moves by nothing", 1, 1, 0, 0, {}, 1, 0, true},
      {"frozen: not moved", 1, 1, 1, 0, {{kMoveA, 1}}, 1, 1, false},
      {"the freeze button freezes", 1, 1, 0, 0, {{kFreeze, 1}}, 1, 1, false},
      {"the freeze button thaws", 1, 1, 1, 0, {{kFreeze, 1}}, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearPads();
    for (const auto& [e, v] : c.pad1) Press(1, e, v);
    Press(0, kToggleA, 1);  // another pad's input counts for nothing
    g.Write<u8>(guest::script::title::kAutoCameraGate, c.gate);
    SetState(c.on, c.frozen);
    flag_b = c.flag_b;
    Run();
    EXPECT_EQ(FreeOn(), c.want_on);
    EXPECT_EQ(Frozen(), c.want_frozen);
    // The "world" event appears once when the view is moved and not at all when the camera is off
    // or frozen, so its count stands for the movement.
    EXPECT_EQ(std::count(log.begin(), log.end(), "world"), c.moved ? 1 : 0);
    if (c.gate == 0) {
      EXPECT_TRUE(log.empty());
    }
    // Slot 3 gives stack 2 the pad index 1, so the inputs are read from that pad and the sum over
    // all pads is not asked.
    EXPECT_TRUE(sums.empty());
  }
}

TEST_F(FreeCameraTest, MovementTurnBoostAndTheAngleLimits) {
  struct Case {
    const char* name;
    float move_a, move_b, depth, turn_a, turn_b, boost;
    float start_a2;
  };
  const Case cases[] = {
      {"depth released: axis 2 along the second row", 1.5f, 2.5f, 0, 0.5f, 0.25f, 0, 1.0f},
      {"depth pressed: along the third row", 1.5f, 2.5f, 1, 0.5f, 0.25f, 0, 1.0f},
      {"a NaN depth trigger counts as pressed", 1.5f, 2.5f, kNaN, 0, 0, 0, 1.0f},
      {"boost scales movement and turning", 1.5f, -2.5f, 0, 0.5f, 0.05f, 1, 1.0f},
      {"boost with depth", 1.5f, 2.5f, -1, 0.5f, 0.05f, 0.5f, 1.0f},
      {"the second angle held at Hi", 0, 0, 0, 0, 3.0f, 0, 1.0f},
      {"the second angle held at Lo", 0, 0, 0, 0, -3.0f, 0, 1.0f},
      {"at Lo it stays Lo", 0, 0, 0, 0, 0, 0, -10.0f},
      {"at Hi it stays Hi", 0, 0, 0, 0, 0, 0, 10.0f},
      {"a NaN second angle becomes Hi", 0, 0, 0, 0, 0, 0, kNaN},
  };
  const flow::FreeCameraTuning& t = kTuning;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearPads();
    SetState(1, 0);
    Press(1, kMoveA, c.move_a);
    Press(1, kMoveB, c.move_b);
    Press(1, kDepth, c.depth);
    Press(1, kTurnA, c.turn_a);
    Press(1, kTurnB, c.turn_b);
    Press(1, kBoost, c.boost);
    start_angles[1] = c.start_a2;
    RunWith(t);
    // The angles are read first, the rotation is built from the changed angles, and the finished
    // matrix is set last.
    ASSERT_EQ(log, (Log{"angles", "rotation", "world"}));
    // Reference in single precision.
    const bool depth = !(c.depth == 0.0f), boost = !(c.boost == 0.0f);
    // Move B feeds the second and the third component, and the depth trigger decides which one is
    // dropped. With 1.5 and 2.5 at speed 2 this gives (3, 5, 0) when released and (3, 0, 5) when
    // pressed.
    float m[3] = {t.speed * c.move_a, t.speed * c.move_b, t.speed * c.move_b};
    (depth ? m[1] : m[2]) = 0.0f;
    // A turn input of 0.5 gives 1.5 on the first angle and 0.25 gives 1.25 on the second. The
    // boost multiplies these by 19, while each movement component has a factor of its own.
    float turn[3] = {t.turn_a * c.turn_a, t.turn_b * c.turn_b, 0.0f};
    if (boost) {
      for (u32 i = 0; i < 3; ++i) {
        m[i] *= t.move_boost[i];
        turn[i] *= t.turn_boost;
      }
    }
    EXPECT_EQ(angles[0], 40.0f + turn[0]);
    float a2 = c.start_a2 + turn[1];
    // The order of the comparisons decides what NaN does: it fails both and ends at the high
    // limit. A turn of 3.0 gives 1 + 15 = 16, which is held at 10.
    a2 = a2 <= t.low ? t.low : (a2 < t.high ? a2 : t.high);
    EXPECT_EQ(angles[1], a2);
    EXPECT_GE(angles[1], t.low);
    EXPECT_LE(angles[1], t.high);
    EXPECT_EQ(angles[2], -20.0f + turn[2]);
    const float rows[4][4] = {{0.3f, 2, 3, 0}, {5, 7, 11, 0}, {13, 17, 19, 0}, {1, 200, 300, 1}};
    for (u32 k = 0; k < 4; ++k) {
      float want = rows[3][k];
      for (u32 r = 0; r < 3; ++r) {
        // The product is stored as a float before the sum, and the rows are added in order. Fusing
        // the two steps or changing the order could alter the last bit, and the check below is
        // exact.
        const float product = rows[r][k] * m[r];
        want = want + product;
      }
      EXPECT_EQ(world[12 + k], want) << k;
    }
    EXPECT_EQ(world[0], 0.5f);  // the rotation's rows
    EXPECT_EQ(world[11], 0.5f);
  }
}

TEST_F(FreeCameraTest, PositionStepsAreSeparatelyRounded) {
  // x = 1 + 0.3 x 2.9: the product is rounded before the sum.
  ClearPads();
  SetState(1, 0);
  Press(1, kMoveA, 1.45f);  // m1 = 2 x 1.45 = 2.9
  const float rows[12] = {0.3f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (u32 i = 0; i < 12; ++i) g.Write<float>(body + 4784 + 4 * i, rows[i]);
  RunWith(kTuning);
  EXPECT_EQ(world[12], 0x1.deb854p+0f);
  // A fused multiply and add gives another single for these numbers, which shows that the case can
  // detect a missing rounding step.
  EXPECT_NE(world[12], static_cast<float>(std::fma(double{0.3f}, double{2.9f}, 1.0)));
}

TEST_F(FreeCameraTest, InputsComeFromTheSlotsPadOrTheSumOverAllPads) {
  // No slot for the stack: pad 0.
  ClearPads();
  SetState(1, 0);
  // No slot owns stack 2 any more, so pad 0 is read: the movement is 2 x 1 along 0.3. Reading pad
  // 1 would have given 2 x 4.
  g.Write<s32>(slots + 68 * 3 + 48, -1);
  Press(0, kMoveA, 1.0f);
  Press(1, kMoveA, 4.0f);
  RunWith(kTuning);
  EXPECT_EQ(world[12], 1.0f + 0.3f * 2.0f);
  EXPECT_TRUE(sums.empty());
  // Pad index -1: every input is the sum of its pair.
  g.Write<s32>(slots + 68 * 3 + 48, 2);
  g.Write<s32>(slots + 68 * 3 + 32, -1);
  ClearPads();
  Press(1, kMoveA, 4.0f);  // not read
  summed = {{{5, 0}, 1.0f}, {{1, 14}, 1.0f}, {{5, 2}, 3.0f}, {{0, 21}, 0.0f}, {{0, 18}, 0.0f}};
  RunWith(kTuning);
  // The order in which the ten inputs are read: both toggles, the movement, the turn, the boost,
  // then the freeze and the drop button.
  const std::vector<std::pair<u32, u32>> want = {PairOf(kToggleA), PairOf(kToggleB), PairOf(kMoveA), PairOf(kMoveB),
                                                 PairOf(kDepth),   PairOf(kTurnA),   PairOf(kTurnB), PairOf(kBoost),
                                                 PairOf(kFreeze),  PairOf(kDrop)};
  EXPECT_EQ(sums, want);
  // m = (2, Z, 6) with the depth trigger summed active: along rows 1 and 3.
  EXPECT_EQ(world[12], 1.0f + 0.3f * 2.0f + 13.0f * 6.0f);
  // A summed toggle switches the free camera off; the other toggle is not read.
  summed[{0, 21}] = 2.0f;
  RunWith(kTuning);
  // The toggle that switches the camera off also ends the update, so none of the later inputs is
  // summed.
  EXPECT_EQ(FreeOn(), 0);
  EXPECT_EQ(sums, (std::vector<std::pair<u32, u32>>{PairOf(kToggleA)}));
}

TEST_F(FreeCameraTest, ReleasedMeansTheDefaultFloat) {
  // With the default float at 2, a button byte of 2 and an axis at 2 are
  // released, and the unused movement component is 2.
  env.PutTitle<float>(guest::core::title::kFloatZero, 2.0f);
  ClearPads();
  // ClearPads has written 0, which now counts as pressed. The buttons and triggers are therefore
  // set to 2 to be released.
  for (u32 e : {kToggleA, kToggleB, kFreeze, kDrop, kDepth, kBoost}) Press(1, e, 2.0f);
  Press(1, kMoveA, 0.0f);
  Press(1, kMoveB, 0.0f);
  Press(1, kTurnA, 2.0f);
  Press(1, kTurnB, 0.0f);
  SetState(1, 0);
  RunWith(kTuning);
  EXPECT_EQ(FreeOn(), 1);
  EXPECT_EQ(Frozen(), 0);
  // There is no "heading" event, so the drop button's byte of 2 was taken as released too.
  EXPECT_EQ(log, (Log{"angles", "rotation", "world"}));
  // m = (0, 0, Z = 2): the third row twice; t = (6, 0, 2).
  EXPECT_EQ(world[12], 1.0f + 13.0f * 2.0f);
  // The first angle turns by 3 x 2 = 6 from 40. The third has no input and takes the default
  // float, so -20 becomes -18.
  EXPECT_EQ(angles[0], 46.0f);
  EXPECT_EQ(angles[2], -18.0f);
}

TEST_F(FreeCameraTest, DropPlacesTheRootOfThePlayersChain) {
  const u32 player = NewObject("player"), mid = NewObject("mid"), root = NewObject("root");
  // The field at +780 leads from the player to mid and on to root. The drop has to place the last
  // object of this chain, not the player.
  g.Write<u32>(player + 780, mid);
  g.Write<u32>(mid + 780, root);
  const u32 handle = Live(player, 40);
  g.Write<u32>(slots + 8, handle);  // the first slot record's object
  const auto drop = [&] {
    ClearPads();
    SetState(1, 0);
    // Pressed on both pads because the case without slot records falls back to pad 0, while the
    // others read pad 1.
    Press(0, kDrop, 1);
    Press(1, kDrop, 1);
    RunWith(kTuning);
  };
  drop();
  // The view is moved before anything is placed. The root is then placed with a matrix built from
  // the heading, and its subobject is refreshed after that.
  EXPECT_EQ(log, (Log{"angles", "rotation", "world", "heading", "heading matrix 33.000000", "place root 11",
                      "subobject root"}));
  EXPECT_EQ(FreeOn(), 0);
  EXPECT_EQ(placed_row3, 1.0f);  // the new position row stays
  // Frozen: no drop.
  ClearPads();
  SetState(1, 1);
  Press(1, kDrop, 1);
  RunWith(kTuning);
  // A frozen camera still reads its angles but goes no further, so the drop button has no effect
  // and the camera stays on.
  EXPECT_EQ(log, (Log{"angles"}));
  EXPECT_EQ(FreeOn(), 1);
  // A stale player handle, no slot records, and a ring in the chain: the view
  // moves, nothing is placed and the free camera stays on.
  for (const char* name : {"stale", "no records", "ring"}) {
    SCOPED_TRACE(name);
    const std::string which = name;
    g.Write<u32>(slots + 8, which == "stale" ? handle + 0x20000 : handle);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, which == "no records" ? 0 : slots);
    // The root points back to the player, so the chain has no end. The walk has to notice this and
    // give up instead of running forever.
    g.Write<u32>(root + 780, which == "ring" ? player : 0);
    drop();
    EXPECT_EQ(log, (Log{"angles", "rotation", "world"}));
    EXPECT_EQ(FreeOn(), 1);
  }
}

}  // namespace
}  // namespace corvale::guest::script
