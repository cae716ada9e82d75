// The camera-mode routines over a synthetic stack body and entry, with the
// target tracker, the followers, the placement, the swept queries and the
// vector helpers scripted. Expected bits come from an exact rational
// reference (each step rounded to single once, fused steps once in all).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;
using Vec = std::array<float, 4>;

u32 Bits(float x) { return std::bit_cast<u32>(x); }
float FromBits(u32 b) { return std::bit_cast<float>(b); }

// The low half, 5, picks the slot in the handle table, and the whole word must match the one
// stored at +68 of the object found there. Adding 0x10000 therefore still reaches the same slot
// but fails the match, which is how the stale-handle cases are made.
constexpr u32 kHandle = 0x00070005;

// One recorded sweep call. The start point is copied by value at the time of the call, while the
// end point and the normal are kept as guest addresses, so tests can check where the routine asked
// for the result. The field order must match the braces in the sweep fake.
struct Sweep {
  u32 target, query, flags, normal, to;
  Vec from;
  float radius;
};
// A scripted reply, shared by the sweep queue and the plane queue. A default-constructed one is a
// miss. In the plane queue the first lane of the normal carries the ray parameter t instead of a
// normal.
struct SweepAnswer {
  bool hit = false;
  Vec point{}, normal{};
};

class CameraModesTest : public guest::testing::GuestTest {
 public:
  void SetUp() override {
    namespace ct = guest::core::title;
    env.PutTitle<float>(ct::kTickScale, 0.7f);
    env.PutTitle<float>(ct::kFloatOne, 1.0f);
    env.PutTitle<float>(ct::kFloatZero, 0.0f);
    env.PutTitle<float>(ct::kFloatEpsilon, 0.01f);
    env.PutTitle<float>(ct::kLogScale, 0.3f);
    // The next three values belong together: headings run from -3.0 to 3.0 and one turn is 6.0.
    // The wrap cases in OrbitEdgeCases are worked out from them, so changing one changes those
    // results.
    env.PutTitle<float>(guest::render::title::kDefinitionWrap, 3.0f);
    env.PutTitle<float>(ct::kMathConstHeadingThreshold, -3.0f);
    env.PutTitle<float>(ct::kMathConstHeadingWrap, 6.0f);
    env.PutTitle<float>(guest::input::title::kOldAngleScale, 1.2f);
    env.PutTitle<float>(guest::script::title::kOrbitTiltFloor, -1.2f);
    env.PutTitle<float>(guest::script::title::kLowestPitch, -1.5f);
    env.PutTitle<float>(guest::script::title::kHighestPitch, 1.5f);
    // Despite the name this holds 0.7, which the blocked-orbit test relies on: 8 - 2.3 x 0.7 gives
    // a ray length of 6.39, where a hard-coded 0.5 would give 6.85.
    env.PutTitle<float>(ct::kFloatHalf, 0.7f);
    env.PutTitle<float>(ct::kDepthOffsetScale2, 0.05f);
    env.PutTitle<float>(ct::kSteerC2, 0.75f);
    env.PutTitle<float>(ct::kLevelStep, 0.25f);

    body = env.Alloc(8192);
    // The two query words are markers that repeat their own offsets, so a recorded sweep shows
    // which of the two fields its query came from.
    g.Write<u32>(body + 3504, 0x3504);
    g.Write<u32>(body + 3508, 0x3508);
    entry = env.Alloc(576);
    target = env.Alloc(128);
    // A handle resolves in two steps, the table slot and then the identity word at +68, so both
    // have to be written before a mode accepts the target.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (kHandle & 0xFFFF), target);
    g.Write<u32>(target + 68, kHandle);
    g.Write<u32>(entry + 160, kHandle);

    // Stands in for the target tracker. It captures the time step and its inverse from the two
    // float arguments, hands back the scripted target point through r7 and returns the scripted
    // headroom result.
    env.FakeAt(AddressOf(routine::TrackCameraTarget)).Does([this](PPCContext& c, u8*) {
      log.push_back("track");
      EXPECT_EQ(c.r3.u32, entry + 160);
      EXPECT_EQ(c.r4.u32, body);
      dt = static_cast<float>(c.f[1]);
      inv = static_cast<float>(c.f[2]);
      Put(c.r7.u32, point);
      c.r3.u64 = tracker_hit;
    });
    // The fake followers log the call and leave the values alone. Any change a test sees in a
    // followed value therefore comes from the mode routine itself or from another fake.
    env.FakeAt(AddressOf(routine::StepFloatFollower)).Does([this](PPCContext& c, u8*) {
      log.push_back("float +" + std::to_string(c.r3.u32 - entry));
    });
    env.FakeAt(AddressOf(routine::StepAngleFollower)).Does([this](PPCContext& c, u8*) {
      const u32 at = c.r3.u32 - entry;
      log.push_back("angles +" + std::to_string(at));
      // The targets and then the values are captured during the step, because with the hold flag
      // set the routine changes the targets before the call and puts the tilt target back after
      // it.
      if (at == 256) held_targets = {F(272), F(276), F(256), F(260)};
    });
    env.FakeAt(AddressOf(routine::ComputeFloatRecordA)).Does([this](PPCContext& c, u8*) {
      // An offset vector at any address other than +448 is logged as +0. The follow mode passes
      // such an address, the clipped mode passes +448.
      log.push_back("place +" + std::to_string(c.r7.u32 == entry + 448 ? 448 : 0));
      EXPECT_EQ(c.r3.u32, entry + 160);
      EXPECT_EQ(c.r4.u32, entry + 16);
      EXPECT_EQ(c.r5.u32, entry + 32);
      EXPECT_EQ(c.r6.u32, 0u);
      offset_seen = Get(c.r7.u32);
      Put(c.r4.u32, placed);
    });
    env.FakeAt(AddressOf(routine::ComputeViewCornerRadius)).Does([this](PPCContext& c, u8*) {
      log.push_back("radius");
      EXPECT_EQ(c.r3.u32, body);
      radius_parameter = static_cast<float>(c.f[1]);
      c.f[1] = radius;
    });
    env.FakeAt(AddressOf(routine::ForwardToObjectUpdate)).Does([this](PPCContext& c, u8*) {
      log.push_back("sweep");
      sweeps.push_back({c.r4.u32, c.r5.u32, c.r9.u32, c.r10.u32, c.r7.u32, Get(c.r6.u32), static_cast<float>(c.f[1])});
      // An empty queue answers with a miss, so a test queues replies up to the last hit it needs.
      // To block the third query, for example, it queues two empty answers and then the hit.
      SweepAnswer a;
      if (!answers.empty()) {
        a = answers.front();
        answers.pop_front();
      }
      if (a.hit) {
        // A hit overwrites the end point in guest memory, so the caller's wanted position is lost
        // unless it kept a copy. The normal is written back when the caller gave an address for
        // it.
        Put(c.r7.u32, a.point);
        if (c.r10.u32 != 0) Put(c.r10.u32, a.normal);
      }
      c.r3.u64 = a.hit ? 1 : 0;
    });
    // A plain normalisation: the length in single steps, the three lanes
    // divided by it; a zero vector stays and gives 0.
    env.FakeAt(AddressOf(guest::math::routine::Vec3Normalize)).Does([this](PPCContext& c, u8*) {
      Vec v = Get(c.r3.u32);
      const float squared = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
      const float length = std::sqrt(squared);
      if (squared != 0.0f) {
        for (int i = 0; i < 3; ++i) v[i] = v[i] / length;
        Put(c.r3.u32, v);
      }
      // Lengths are kept in call order, zero vectors included, and tests index this list. An added
      // or reordered normalisation in a routine shifts the entries they read.
      normalized.push_back(length);
      c.f[1] = squared == 0.0f ? 0.0 : length;
    });
    env.FakeAt(AddressOf(guest::math::routine::DirectionFromAngles)).Does([this](PPCContext& c, u8*) {
      log.push_back("direction");
      direction_angles.push_back({static_cast<float>(c.f[1]), static_cast<float>(c.f[2])});
      // With nothing queued the direction is +y, which puts the orbit point straight behind the
      // target: with T = (0, 0, 0.3) and a distance of 7.3 it lands at (0, -7.3, 0.3).
      Vec d = {0.0f, 1.0f, 0.0f, 0.0f};
      if (!directions.empty()) {
        d = directions.front();
        directions.pop_front();
      }
      Put(c.r3.u32, d);
    });
    env.FakeAt(AddressOf(guest::math::routine::AnglesFromDirection)).Does([this](PPCContext& c, u8*) {
      log.push_back("aim +" + std::to_string(c.r4.u32 - entry));
      aimed = Get(c.r3.u32);
      // The fixed angles 0.25 and 0.125 mark a field as written by the aim step, so a test can
      // tell a new aim from a value that was left in place.
      g.Write<float>(c.r4.u32, 0.25f);
      g.Write<float>(c.r5.u32, 0.125f);
    });
    env.FakeAt(AddressOf(guest::math::routine::HeadingFromDirection)).Does([this](PPCContext& c, u8*) {
      c.f[1] = heading;
    });
    env.FakeAt(AddressOf(guest::math::routine::ClampedArcSine)).Does([this](PPCContext& c, u8*) {
      c.f[1] = tilt;
    });
    env.FakeAt(AddressOf(guest::math::routine::RayPlaneHit)).Does([this](PPCContext& c, u8*) {
      log.push_back("plane");
      // The ray length is recorded before the reply is chosen, so a plane test that misses is
      // counted as well.
      ray_lengths.push_back(g.Read<float>(c.r3.u32 + 32));
      if (plane_hits.empty() || !plane_hits.front().hit) {
        if (!plane_hits.empty()) plane_hits.pop_front();
        c.r3.u64 = 0;
        return;
      }
      const SweepAnswer a = plane_hits.front();
      plane_hits.pop_front();
      Put(c.r5.u32, a.point);
      g.Write<float>(c.r5.u32 + 32, a.normal[0]);  // the parameter t
      c.r3.u64 = 1;
    });
  }

  Vec Get(u32 at) const {
    Vec v;
    for (int i = 0; i < 4; ++i) v[i] = g.Read<float>(at + 4 * i);
    return v;
  }
  void Put(u32 at, const Vec& v) {
    for (int i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
  }
  // Gives the lambdas of the edge-case table access to guest memory, for the byte flags that SetF
  // cannot write.
  Guest& Mem() { return g; }
  float F(u32 offset) const { return g.Read<float>(entry + offset); }
  void SetF(u32 offset, float x) { g.Write<float>(entry + offset, x); }
  // Copies the raw bytes of the whole 576-byte entry, so a comparison catches a write to any
  // field, even one no test names.
  std::vector<u8> Snapshot() const { return std::vector<u8>(base + entry, base + entry + 576); }

  void Run(u32 mode, s32 n = 3) { env.Call(mode, body, entry, static_cast<u32>(n)); }

  // The orbit camera's free case: target ahead of the camera, nothing in
  // the way, a vertical share of the target's motion.
  void FreeOrbit() {
    // The target is exactly 10 from the camera along y and at the same height, so distances in the
    // orbit tests can be read off the y lane. Many cases override single fields after this call
    // and keep the rest.
    point = {0.0f, 0.0f, 0.3f, 0.0f};
    Put(entry + 16, {0.0f, -10.0f, 0.3f, 0.0f});
    // The target point of the previous step. Against the current point it gives a level motion of
    // length 5 and a rise of 0.3, the inputs of the tilt calculation.
    Put(entry + 512, {3.0f, 4.0f, 0.0f, 0.0f});
    // The distance fields are +220 the desired distance, +224 the minimum, +232 the current value
    // and +236 the target it is stepped towards.
    SetF(220, 9.0f);
    SetF(224, 2.0f);
    SetF(232, 7.3f);
    SetF(236, 1.0f);
    // Heading and tilt sit at +256 and +260. The offsets at +384 and +388 are added to them in
    // each orbit step, here giving 0.6 and 0.15.
    SetF(256, 0.4f);
    SetF(260, 0.1f);
    SetF(384, 0.2f);
    SetF(388, 0.05f);
    heading = 0.5f;
    tilt = 0.7f;
    radius = 2.3f;
  }

  u32 body = 0, entry = 0, target = 0;
  Vec point{}, placed{}, offset_seen{}, aimed{}, held_targets{};
  u32 tracker_hit = 0;
  float dt = 0, inv = 0, radius = 1.0f, radius_parameter = 0, heading = 0, tilt = 0;
  std::vector<std::string> log;
  std::vector<Sweep> sweeps;
  std::deque<SweepAnswer> answers, plane_hits;
  std::deque<Vec> directions;
  std::vector<std::array<float, 2>> direction_angles;
  std::vector<float> normalized, ray_lengths;
};

constexpr u32 kLookAt = AddressOf(routine::CameraModeLookAtTarget);
constexpr u32 kFollow = AddressOf(routine::CameraModeFollowTarget);
constexpr u32 kClipped = AddressOf(routine::CameraModeFollowTargetClipped);
constexpr u32 kOrbit = AddressOf(routine::CameraModeOrbitTarget);

// A mode that cannot run must return before the tracker call and leave all 576 bytes as they were.
// The look-at mode has no case for a zero or negative count because it steps for those too, as the
// next test shows.
TEST_F(CameraModesTest, NoTargetOrNoStepLeavesTheEntryAlone) {
  struct Case {
    const char* name;
    u32 mode;
    u32 handle;
    s32 n;
  };
  const Case cases[] = {
      {"look-at, zero handle", kLookAt, 0, 3},        {"follow, zero handle", kFollow, 0, 3},
      {"clipped, zero handle", kClipped, 0, 3},       {"orbit, zero handle", kOrbit, 0, 3},
      {"look-at, stale handle", kLookAt, kHandle + 0x10000, 3},
      {"follow, stale handle", kFollow, kHandle + 0x10000, 3},
      {"clipped, stale handle", kClipped, kHandle + 0x10000, 3},
      {"orbit, stale handle", kOrbit, kHandle + 0x10000, 3},
      {"follow, n = 0", kFollow, kHandle, 0},          {"clipped, n = 0", kClipped, kHandle, 0},
      {"orbit, n = 0", kOrbit, kHandle, 0},            {"follow, n < 0", kFollow, kHandle, -2},
      {"clipped, n < 0", kClipped, kHandle, -2},       {"orbit, n < 0", kOrbit, kHandle, -2},
  };
  // Fills the entry with non-zero data first, so that a stray write of zeros would show up in the
  // byte comparison.
  FreeOrbit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(entry + 160, c.handle);
    log.clear();
    const std::vector<u8> before = Snapshot();
    Run(c.mode, c.n);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(log.empty());
  }
}

TEST_F(CameraModesTest, LookAtStepsForEveryCountWithIeeeFactors) {
  Put(entry + 16, {1.0f, 1.0f, 1.0f, 0.0f});
  Put(entry + 256, {0.5f, 0.25f, 0.125f, 0.0f});
  // n = 3: dt = single(3 x 0.7), inv = single(1 / dt); an unrounded dt
  // would give 0x3EF3CF3D.
  point = {1.0f, 4.0f, 1.0f, 0.0f};
  Run(kLookAt, 3);
  EXPECT_EQ(Bits(dt), 0x40066666u);
  EXPECT_EQ(Bits(inv), 0x3EF3CF3Eu);
  EXPECT_EQ(log, (std::vector<std::string>{"track", "aim +272", "angles +256"}));
  // Target minus camera is (0, 3, 0), which normalises to (0, 1, 0). The resulting angles go to
  // the targets at +272, while the output at +32 is a copy of the stepped angles at +256.
  EXPECT_EQ(aimed, (Vec{0.0f, 1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(Get(entry + 32), (Vec{0.5f, 0.25f, 0.125f, 0.0f}));
  EXPECT_EQ(Get(entry + 16), (Vec{1.0f, 1.0f, 1.0f, 0.0f}));

  // n = 0 and n < 0 still step: a zero dt makes inv infinite, a negative one
  // a negative factor; nothing traps.
  for (const s32 n : {0, -2}) {
    log.clear();
    Run(kLookAt, n);
    EXPECT_EQ(log, (std::vector<std::string>{"track", "aim +272", "angles +256"})) << n;
  }
  Run(kLookAt, 0);
  EXPECT_EQ(dt, 0.0f);
  EXPECT_TRUE(std::isinf(inv) && inv > 0);
  Run(kLookAt, -2);
  EXPECT_EQ(Bits(dt), Bits(-1.4f));
  EXPECT_TRUE(env.traps().empty());

  // The target on the camera: the angle targets stay, the angles still step
  // and reach the output.
  log.clear();
  // The difference is now a zero vector with length 0, so the aim step must be skipped. If it ran,
  // the fake would replace 9 and 8 with 0.25 and 0.125.
  point = {1.0f, 1.0f, 1.0f, 0.0f};
  SetF(272, 9.0f);
  SetF(276, 8.0f);
  SetF(256, 0.75f);
  Run(kLookAt, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"track", "angles +256"}));
  EXPECT_EQ(F(272), 9.0f);
  EXPECT_EQ(F(276), 8.0f);
  EXPECT_EQ(F(32), 0.75f);
}

TEST_F(CameraModesTest, FollowPlacesWithoutOffsetAndWithoutQuery) {
  placed = {5.0f, 6.0f, 7.0f, 1.0f};
  // A non-zero offset at +448 shows that this mode ignores the field: the placement must still
  // receive a zero vector.
  Put(entry + 448, {1.0f, 1.0f, 1.0f, 1.0f});
  Run(kFollow);
  EXPECT_EQ(log, (std::vector<std::string>{"track", "float +232", "place +0"}));
  EXPECT_EQ(offset_seen, (Vec{0.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(Get(entry + 16), placed);
  EXPECT_TRUE(sweeps.empty());
}

TEST_F(CameraModesTest, ClippedModePullsTheCameraToTheSweepsHit) {
  point = {0.1f, 0.2f, 0.3f, 0.0f};
  placed = {4.0f, 4.0f, 4.0f, 0.0f};
  SetF(220, 6.5f);
  SetF(228, 1.5f);
  SetF(232, 5.0f);
  Put(entry + 448, {0.5f, 0.25f, 0.0f, 0.0f});
  radius = 0.75f;

  // No hit: the placement stands, the distance target is the desired one.
  Run(kClipped);
  EXPECT_EQ(log, (std::vector<std::string>{"track", "float +232", "angles +256", "angles +448", "place +448", "radius", "sweep"}));
  EXPECT_EQ(offset_seen, (Vec{0.5f, 0.25f, 0.0f, 0.0f}));
  EXPECT_EQ(radius_parameter, 1.5f);
  ASSERT_EQ(sweeps.size(), 1u);
  EXPECT_EQ(sweeps[0].target, target);
  EXPECT_EQ(sweeps[0].query, 0x3504u);
  EXPECT_EQ(sweeps[0].flags, 0u);
  EXPECT_EQ(sweeps[0].normal, 0u);
  EXPECT_EQ(sweeps[0].to, entry + 16);
  EXPECT_EQ(sweeps[0].from, point);
  EXPECT_EQ(sweeps[0].radius, 0.75f);
  EXPECT_EQ(Get(entry + 16), placed);
  EXPECT_EQ(F(232), 5.0f);
  EXPECT_EQ(F(236), 6.5f);

  // Blocked halfway: +16 the hit point and +232 its distance from the target
  // point (single steps; rounding once from double gives 0x404F48F0).
  answers.push_back({.hit = true, .point = {1.3f, 1.3f, 3.1f, 0.0f}});
  Run(kClipped);
  EXPECT_EQ(Get(entry + 16), (Vec{1.3f, 1.3f, 3.1f, 0.0f}));
  // The differences are 1.2, 1.1 and 2.8, so the squares add up to 10.49 and the distance is about
  // 3.2388. The target at +236 stays at the desired 6.5 even though the current distance was cut.
  EXPECT_EQ(Bits(F(232)), 0x404F48F1u);
  EXPECT_EQ(F(236), 6.5f);
}

TEST_F(CameraModesTest, OrbitFreePathRoundsAsTheGuest) {
  FreeOrbit();
  directions = {{0.6f, -0.8f, 0.15f, 0.0f}};
  Run(kOrbit);
  EXPECT_EQ(log, (std::vector<std::string>{"track", "radius", "sweep", "float +232", "angles +320", "angles +384", "angles +256",
                                           "direction", "sweep", "sweep"}));
  ASSERT_EQ(sweeps.size(), 3u);
  // The obstruction query from the target point, the orbit point's, and the
  // move from the position at entry.
  EXPECT_EQ(sweeps[0].query, 0x3508u);
  // This query must pass an address for the normal, since a hit is followed by a plane test. The
  // final move passes 0 instead.
  EXPECT_EQ(sweeps[0].normal != 0, true);
  EXPECT_EQ(sweeps[0].from, point);
  EXPECT_EQ(sweeps[1].query, 0x3508u);
  EXPECT_EQ(sweeps[2].query, 0x3504u);
  EXPECT_EQ(sweeps[2].flags, 3u);
  EXPECT_EQ(sweeps[2].normal, 0u);
  EXPECT_EQ(sweeps[2].from, (Vec{0.0f, -10.0f, 0.3f, 0.0f}));
  EXPECT_EQ(sweeps[2].to, entry + 16);
  for (const Sweep& s : sweeps) EXPECT_EQ(s.target, target);
  for (const Sweep& s : sweeps) EXPECT_EQ(s.radius, 2.3f);

  // The current target point is stored for the next step, which measures the target's motion from
  // it.
  EXPECT_EQ(Get(entry + 512), point);
  EXPECT_EQ(F(336), 0.5f);
  // w = fma(5, 0.3, 0.3) (separate: 0x3FE66666), then the tilt
  // fma(0.7 - 0.1, 0.3 / w, 0.1) (separate: 0x3E4CCCCC).
  EXPECT_EQ(Bits(F(340)), 0x3E4CCCCDu);
  EXPECT_EQ(Bits(F(256)), 0x3F19999Au);  // 0.4 + 0.2
  EXPECT_EQ(Bits(F(260)), 0x3E19999Au);  // 0.1 + 0.05
  EXPECT_EQ(F(388), 0.05f);
  ASSERT_EQ(direction_angles.size(), 1u);
  EXPECT_EQ(Bits(direction_angles[0][0]), 0x3F19999Au);
  EXPECT_EQ(Bits(direction_angles[0][1]), 0x3E19999Au);
  EXPECT_EQ(F(236), 9.0f);
  // T + dirF x (-7.3), product and sum rounded apart (fused: lane 2 0xBF4B8520).
  const Vec p = Get(entry + 16);
  // The three lanes are 0 - 0.6 x 7.3 = -4.38, 0 + 0.8 x 7.3 = 5.84 and 0.3 - 0.15 x 7.3 = -0.795.
  EXPECT_EQ(Bits(p[0]), 0xC08C28F6u);
  EXPECT_EQ(Bits(p[1]), 0x40BAE148u);
  EXPECT_EQ(Bits(p[2]), 0xBF4B851Fu);
  EXPECT_EQ(Get(entry + 32), Get(entry + 256));
  EXPECT_EQ(Bits(dt), 0x40066666u);
  EXPECT_EQ(Bits(inv), 0x3EF3CF3Eu);
}

TEST_F(CameraModesTest, OrbitObstructionNearTheCameraMovesTheLookAtPoint) {
  FreeOrbit();
  // The obstruction query hits at H with normal N; the line from the
  // previous target point to the camera meets the plane at the output point.
  answers.push_back({.hit = true, .point = {0.0f, -5.0f, 0.3f, 0.0f}, .normal = {0.0f, 1.0f, 0.0f, 0.0f}});
  plane_hits.push_back({.hit = true, .point = {0.0f, -4.0f, 0.3f, 0.0f}, .normal = {2.0f}});
  Run(kOrbit);
  ASSERT_GE(ray_lengths.size(), 1u);
  // The ray from +512 to S: its length from the normalisation.
  EXPECT_EQ(ray_lengths[0], normalized[0]);
  // d = T - C with C the plane point: (0, 4, 0) normalised.
  ASSERT_GE(normalized.size(), 2u);
  // The target is 10 from the camera and 5 from the obstruction hit, so a length of 4 shows that
  // the plane point was used as the look-at point.
  EXPECT_EQ(normalized[1], 4.0f);
}

TEST_F(CameraModesTest, OrbitEdgeCases) {
  // Each case starts from FreeOrbit, changes a few fields in set_up and looks at the result in
  // check. A failed ASSERT leaves just that lambda, so the loop goes on with the next case.
  struct Case {
    const char* name;
    std::function<void(CameraModesTest&)> set_up;
    std::function<void(CameraModesTest&)> check;
  };
  const Case cases[] = {
      {"tracker headroom hit: no first query, the look-at point is the camera",
       [](CameraModesTest& t) { t.tracker_hit = 1; },
       [](CameraModesTest& t) {
         EXPECT_EQ(t.sweeps.size(), 2u);
         ASSERT_GE(t.normalized.size(), 1u);
         EXPECT_EQ(t.normalized[0], 10.0f);
       }},
      {"camera within range: no first query",
       [](CameraModesTest& t) { t.SetF(232, 10.0f); },
       [](CameraModesTest& t) {
         // Only the orbit point's query: the orbit point is the camera, so
         // the move is in the dead zone too.
         ASSERT_EQ(t.sweeps.size(), 1u);
         EXPECT_EQ(t.sweeps[0].query, 0x3508u);
         EXPECT_EQ(t.normalized[0], 10.0f);
       }},
      {"heading wraps down",
       [](CameraModesTest& t) {
         // 2.9 + 0.2 = 3.1 passes the limit of 3.0, so one turn of 6.0 is taken off and the
         // heading becomes about -2.9.
         t.SetF(256, 2.9f);
         t.SetF(384, 0.2f);
       },
       [](CameraModesTest& t) { EXPECT_EQ(t.direction_angles[0][0], (2.9f + 0.2f) - 6.0f); }},
      {"heading wraps up",
       [](CameraModesTest& t) {
         // The mirror case: -3.1 lies below -3.0, and adding 6.0 gives about 2.9.
         t.SetF(256, -2.9f);
         t.SetF(384, -0.2f);
       },
       [](CameraModesTest& t) { EXPECT_EQ(t.direction_angles[0][0], (-2.9f - 0.2f) + 6.0f); }},
      {"tilt offset above the upper limit",
       [](CameraModesTest& t) {
         t.SetF(260, 1.0f);
         t.SetF(388, 0.5f);
       },
       [](CameraModesTest& t) {
         // 1.0 + 0.5 would pass the limit of 1.2, so the offset itself is cut to 0.2 and written
         // back, and the tilt ends at 1.2.
         EXPECT_EQ(t.F(388), 1.2f - 1.0f);
         EXPECT_EQ(t.F(260), 1.0f + (1.2f - 1.0f));
       }},
      {"tilt offset below the lower limit",
       [](CameraModesTest& t) {
         t.SetF(260, -1.0f);
         t.SetF(388, -0.5f);
       },
       [](CameraModesTest& t) {
         EXPECT_EQ(t.F(388), -1.2f + 1.0f);
         EXPECT_EQ(t.F(260), -1.0f + (-1.2f + 1.0f));
       }},
      {"tilt below the floor while the difference is positive: offset K, tilt clamped",
       [](CameraModesTest& t) {
         t.SetF(260, -1.6f);
         t.SetF(388, -0.5f);
       },
       [](CameraModesTest& t) {
         // The room left to the floor is -1.2 + 1.6 = 0.4, which is positive. Using it would turn
         // a downward offset into an upward one, so the offset becomes 0 and the tilt is then
         // clamped from -1.6 to the lowest pitch of -1.5.
         EXPECT_EQ(t.F(388), 0.0f);
         EXPECT_EQ(t.F(260), -1.5f);
       }},
      {"tilt clamped at the top",
       [](CameraModesTest& t) {
         // The tilt starts above both 1.2 and 1.5. The expected 1.5 shows that the 1.2 limit does
         // not pull back a tilt already past it; the final pitch clamp decides.
         t.SetF(260, 1.6f);
         t.SetF(388, 0.0f);
       },
       [](CameraModesTest& t) { EXPECT_EQ(t.F(260), 1.5f); }},
      {"move below the dead zone",
       [](CameraModesTest& t) {
         t.Put(t.entry + 16, {0.0f, -7.3f, 0.3f, 0.0f});
         t.SetF(232, 7.3f);
         t.SetF(220, 5.0f);
       },
       [](CameraModesTest& t) {
         EXPECT_EQ(t.Get(t.entry + 16), (Vec{0.0f, -7.3f, 0.3f, 0.0f}));
         // The camera is within range too: the orbit point's query only.
         ASSERT_EQ(t.sweeps.size(), 1u);
         EXPECT_EQ(t.sweeps[0].query, 0x3508u);
         EXPECT_EQ(t.F(232), 7.3f);
         EXPECT_EQ(t.F(236), 5.0f);
       }},
      {"blocked move with little progress on a long distance",
       [](CameraModesTest& t) {
         // The move from -10 to -7.3 is stopped after 0.1 of its 2.7. The stop point is dropped
         // for the orbit point, and the angles are aimed again from there, which is why the
         // scripted 0.25 appears in the heading and in the output.
         t.answers = {{}, {}, {.hit = true, .point = {0.0f, -9.9f, 0.3f, 0.0f}}};
       },
       [](CameraModesTest& t) {
         // The unobstructed orbit point, then the distance from it.
         EXPECT_EQ(t.Get(t.entry + 16), (Vec{0.0f, -7.3f, 0.3f, 0.0f}));
         EXPECT_EQ(t.F(232), 7.3f);
         EXPECT_EQ(t.F(236), 7.3f);
         EXPECT_EQ(t.aimed, (Vec{0.0f, 1.0f, 0.0f, 0.0f}));
         EXPECT_EQ(t.F(256), 0.25f);
         EXPECT_EQ(t.F(32), 0.25f);
       }},
      {"blocked move with progress keeps the stop point",
       [](CameraModesTest& t) {
         // Here the camera gets 2.0 of the 2.7 before it stops. That point is kept, and its
         // distance of 8 from the target goes into both the current distance and its target.
         t.answers = {{}, {}, {.hit = true, .point = {0.0f, -8.0f, 0.3f, 0.0f}}};
       },
       [](CameraModesTest& t) {
         EXPECT_EQ(t.Get(t.entry + 16), (Vec{0.0f, -8.0f, 0.3f, 0.0f}));
         EXPECT_EQ(t.F(232), 8.0f);
         EXPECT_EQ(t.F(236), 8.0f);
       }},
      {"hold flag",
       [](CameraModesTest& t) {
         // Byte +168 alone would keep 2.0 in the heading target, as the next case shows. The 0.4
         // expected here therefore comes from the hold byte at +169, which copies the current
         // heading.
         t.Mem().Write<u8>(t.entry + 168, 1);
         t.Mem().Write<u8>(t.entry + 169, 1);
         t.SetF(272, 2.0f);
         t.SetF(276, 0.9f);
       },
       [](CameraModesTest& t) {
         // During the step the targets equal the values; afterwards the tilt
         // target is back and the heading target keeps the copied heading.
         EXPECT_EQ(t.held_targets[0], t.held_targets[2]);
         EXPECT_EQ(t.held_targets[1], t.held_targets[3]);
         EXPECT_EQ(t.F(276), 0.9f);
         EXPECT_EQ(t.F(272), 0.4f);
       }},
      {"heading flag set keeps the heading target",
       [](CameraModesTest& t) {
         t.Mem().Write<u8>(t.entry + 168, 1);
         t.SetF(272, 2.0f);
       },
       [](CameraModesTest& t) { EXPECT_EQ(t.F(272), 2.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraModesTest& t = *this;
    // Each run writes back into the entry, so it is zeroed for every case. This also wipes the
    // handle, which must be restored before the run.
    std::memset(base + entry, 0, 576);
    g.Write<u32>(entry + 160, kHandle);
    log.clear();
    sweeps.clear();
    answers.clear();
    directions.clear();
    direction_angles.clear();
    normalized.clear();
    tracker_hit = 0;
    FreeOrbit();
    c.set_up(t);
    Run(kOrbit);
    c.check(t);
  }
}

TEST_F(CameraModesTest, OrbitBlockedOrbitPoint) {
  // The expected distance target depends on how far the stop is from T and on whether the offsets
  // move. A stop at 1 is raised to the minimum of 2, but with still offsets a higher target such
  // as 9 is kept.
  struct Case {
    const char* name;
    Vec hit;             // where the orbit point's query stops
    bool plane;          // the look-at ray meets the obstacle's plane
    float offset;        // heading offset value (+384)
    float target_before;  // +236 before
    float expected_target;
  };
  // T = (0, 0, 0.3), the minimum distance 2; the plane test gives t = 3.5.
  const Case cases[] = {
      {"nearer than the minimum, offsets moving", {0.0f, -1.0f, 0.3f, 0.0f}, false, 0.2f, 9.0f, 2.0f},
      {"nearer than the minimum, offsets still, target higher", {0.0f, -1.0f, 0.3f, 0.0f}, false, 0.0f, 9.0f, 9.0f},
      {"nearer than the minimum, offsets still, target lower", {0.0f, -1.0f, 0.3f, 0.0f}, false, 0.0f, 1.0f, 2.0f},
      {"plane cut, offsets still", {0.0f, -6.0f, 0.3f, 0.0f}, true, 0.0f, 1.0f, 3.5f},
      {"no cut, offsets moving", {0.0f, -6.0f, 0.3f, 0.0f}, false, 0.2f, 1.0f, 6.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(base + entry, 0, 576);
    g.Write<u32>(entry + 160, kHandle);
    FreeOrbit();
    SetF(232, 8.0f);
    SetF(384, c.offset);
    // With the tilt offset at zero, the heading offset alone decides whether the offsets count as
    // moving.
    SetF(388, 0.0f);
    SetF(236, c.target_before);
    Put(entry + 320, {0.0f, 0.0f, 0.0f, 0.0f});
    tracker_hit = 1;  // no first query
    // The hit belongs to the orbit point's query, which comes first because the tracker result
    // suppresses the obstruction query. The empty answer lets the move through.
    answers = {{.hit = true, .point = c.hit, .normal = {0.0f, 1.0f, 0.0f, 0.0f}}, {}};
    plane_hits.clear();
    if (c.plane) plane_hits.push_back({.hit = true, .point = {0.0f, -3.5f, 0.3f, 0.0f}, .normal = {3.5f}});
    ray_lengths.clear();
    direction_angles.clear();
    directions = {{0.0f, -1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}};
    Run(kOrbit);
    EXPECT_EQ(F(236), c.expected_target);
    // The look-at line counts as cut either by the obstacle's plane or by a stop nearer than the
    // minimum, which in this table is the hit at y = -1.
    const bool cut = c.plane || c.hit[1] == -1.0f;
    // The cut gives the camera the look-at angles (the step of +320 left
    // them as the copy of +256 before its own step).
    ASSERT_EQ(direction_angles.size(), 3u);
    // With a moving heading offset the camera's own heading differs from
    // the look-at heading by the offset.
    if (c.offset != 0.0f) {
      // With the copied heading of 0.4 and an offset of 0.2, the last direction is asked for at
      // 0.4 when the line is cut and at 0.6 when it is not.
      EXPECT_EQ(direction_angles[2][0], cut ? F(320) : F(320) + c.offset);
    }
    if (c.hit[1] != -1.0f) {
      // len2 = 8 less rad x C(half) in one fused step: 8 - 2.3 x 0.7
      // (separate: 0x40CC7AE2).
      ASSERT_EQ(ray_lengths.size(), 1u);
      EXPECT_EQ(Bits(ray_lengths[0]), 0x40CC7AE1u);
    } else {
      // A stop nearer than the minimum settles the cut by itself, so no plane test may be made.
      EXPECT_TRUE(ray_lengths.empty());
    }
  }
  (void)FromBits;
}

}  // namespace
}  // namespace corvale::guest::script
