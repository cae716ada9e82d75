// The ballistic mover over a synthetic owner, motion record and parameter
// record, with scripted ray and sphere queries and the hit event faked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/script/tests/world_fixture.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;
using Vec = std::array<float, 4>;

// The routine under test, run through Step with the mover and a tick count.
constexpr u32 kStep = 0x8223F860;
constexpr u32 kVec3Normalize = 0x8209E318;
// Rays and spheres each have a setup and a run routine. The fixture gives both kinds the same
// fakes, so a test scripts its answers without regard to which query the mover picks.
constexpr u32 kRaySetup = 0x820F1CD0, kSphereSetup = 0x8219BAD8;
constexpr u32 kRayRun = 0x8215DFA8, kSphereRun = 0x8215E128;
// Used in two ways by the mover: an object that would travel no more than this in a step is at
// rest, and after a hit the next sweep starts this far from the surface.
constexpr float kMinimum = 0.01f;

// One scripted query answer: no hit, or a hit with its record fields.
struct Answer {
  bool hit = false;
  float distance = 0;
  Vec position{}, normal{};
  bool member_solid = false;  // the hit member's +52 bit 0: no bounce
};

// Runs the mover against memory laid out by hand. Each sweep records its end points in ends and
// takes the next entry of answers, and the final position is caught in placed. Motion comes from
// the record at owner + 748 and tuning values from params, which a test fills in before it calls
// Step.
class BallisticMoverTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // With this scale the default 2 ticks of Step make dt = 1, so a velocity reads directly as the
    // distance travelled in the step.
    env.PutTitle<float>(0x82000984, 0.5f);   // tick scale
    env.PutTitle<float>(0x82001A38, kMinimum);
    env.PutTitle<float>(0x820019CC, 1e6f);
    env.PutTitle<float>(0x82001F28, -2.0f);  // reflection
    env.PutTitle<float>(0x82000A08, 1.0f);
    env.PutTitle<float>(0x820019C4, 1.0f);
    env.PutTitle<float>(0x82013970, 1.0f);
    for (u32 p = 0; p < 3; ++p) {
      for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(0x820087D0 + 16 * p + i, static_cast<u8>(i));
    }
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    owner = NewObject("owner");
    motion = env.Alloc(256);
    g.Write<u32>(owner + 748, motion);
    params = env.Alloc(64);
    mover = env.Alloc(64);
    g.Write<u32>(mover + 4, owner);
    g.Write<u32>(mover + 48, params);
    session = env.Alloc(1024);
    g.Write<u32>(guest::core::title::kGlobalStateObject, session);
    member = env.Alloc(64);
    Logged(0x82168270, "transform").Does([this](PPCContext& c, u8*) {
      // The owner's transform starts at +304 of the object, the same base Place writes to; the
      // position is its row at +48.
      c.r3.u64 = c.r3.u32 + 304;
      if (flushing_after == "transform") LeaveFlushing(c);
    });
    Logged(0x82261330, "orient");
    Logged(0x820A7AC0, "ignore");
    Logged(AddressOf(guest::script::routine::Class140GetType), "type", 0, 0, 0);
    Logged(core::address::kIsKindOf, "is kind");
    // Gives the hit member whose word at +52 the run fake sets, which is how member_solid reaches
    // the mover.
    Logged(0x820E4048, "member").Does([this](PPCContext& c, u8*) { c.r3.u64 = member; });
    Logged(AddressOf(guest::input::routine::LookupPairRecord), "pair");
    Logged(AddressOf(guest::script::routine::AttachWorldPrimaryObject), "attach", 0x40E10000);
    Logged(AddressOf(guest::script::routine::ResolveHandleAt88), "hit event");
    Logged(0x8216FCA8, "class45");
    Logged(AddressOf(guest::script::routine::BlendOwnerAngles), "angles");
    Logged(0x82261978, "angle matrix");
    Logged(0x82094078, "random", 0xFFFFFFFF);
    Logged(0x8218C5C0, "apply").Does([this](PPCContext& c, u8*) {
      log.push_back("apply");
      // Keeps the translation row of the matrix handed over, the position the mover settled on. A
      // test that expects no move has to count the apply calls instead, as placed keeps its
      // earlier value.
      placed = Load(c.r5.u32 + 48);
      if (flushing_after == "apply") LeaveFlushing(c);
    });
    for (const u32 at : {kRaySetup, kSphereSetup}) {
      Logged(at, "setup").Does([this](PPCContext& c, u8*) {
        log.push_back("setup");
        // Start and end are copied at setup time, one pair for each sweep, so ends[1] describes
        // the second sweep of a step.
        ends.push_back({Load(c.r4.u32), Load(c.r5.u32)});
      });
    }
    for (const u32 at : {kRayRun, kSphereRun}) {
      Logged(at, "run").Does([this](PPCContext& c, u8*) {
        log.push_back("run");
        const u32 query = c.r3.u32;
        // Once the scripted answers run out, every further sweep is a miss, so a test lists only
        // the hits it needs.
        const Answer a = answers.empty() ? Answer{} : answers.front();
        if (!answers.empty()) answers.pop_front();
        c.r3.u64 = a.hit ? 1 : 0;
        // Comes before the early return so that a miss leaves the flushing state behind just as a
        // hit does.
        if (flushing_after == "run") LeaveFlushing(c);
        if (!a.hit) return;
        g.Write<u32>(member + 52, a.member_solid ? 1 : 0);
        // The hit record starts at query + 176: the distance first, then the position at +16, the
        // normal at +32 and the object that was hit at +60.
        g.Write<float>(query + 176, a.distance);
        Store(query + 176 + 16, a.position);
        Store(query + 176 + 32, a.normal);
        g.Write<u32>(query + 176 + 60, hit_object);
      });
    }
  }
  Vec Load(u32 at) const {
    return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)};
  }
  void Store(u32 at, const Vec& v) const {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
  }
  void Place(const Vec& position, const Vec& velocity) {
    Store(owner + 304 + 48, position);
    Store(owner + 304 + 16, {1, 0, 0, 0});
    Store(motion, velocity);
  }
  void Step(s32 ticks = 2) { env.Call(kStep, mover, static_cast<u32>(ticks)); }
  // Guest vector code that ran with denormal flushing and then cleared the
  // vector unit's flushing bit: the host control register still flushes.
  static void LeaveFlushing(PPCContext& c) {
    // The guest bit must be set while the vector mode is entered and cleared only afterwards. The
    // result is a guest state that says no flushing while the host still flushes, so code that
    // trusts the bit alone is caught out.
    c.vscr_nj = 1;
    EnterVectorFloatMode(c);
    c.vscr_nj = 0;
  }
  std::string flushing_after;

  u32 owner = 0, motion = 0, params = 0, mover = 0, session = 0, member = 0, hit_object = 0;
  std::deque<Answer> answers;
  std::vector<std::pair<Vec, Vec>> ends;
  Vec placed{};
};

TEST_F(BallisticMoverTest, ARestingObjectIsLeftUntouched) {
  // A strong pull that must have no effect on a resting object. The rest test looks at the
  // velocity before acceleration is added; done after, -100 would set every case moving.
  Store(session + 928, {0, -100, 0, 0});
  g.Write<float>(params + 24, 1.0f);
  // A speed of exactly the minimum distance still rests; the next float moves.
  for (const float speed : {0.005f, kMinimum, std::nextafter(kMinimum, 1.0f)}) {
    SCOPED_TRACE(speed);
    log.clear();
    ends.clear();
    Place({1, 2, 3, 1}, {speed, 0, 0, 0});
    Step();
    // With dt = 1 the speed is also the distance, and the comparison is strict: 0.01 rests, and
    // the next float above it sweeps once.
    const bool moves = speed > kMinimum;
    EXPECT_EQ(log.empty(), !moves);
    EXPECT_EQ(ends.size(), moves ? 1u : 0u);
    if (!moves) {
      EXPECT_EQ(Load(motion), (Vec{speed, 0, 0, 0}));
    }
  }
}

TEST_F(BallisticMoverTest, WithoutAHitTheObjectMovesTheWholeWay) {
  Store(session + 928, {0, -4, 0, 0});
  // Velocity is updated before the move, so the whole -2 counts: y goes from 2 to 0, where an
  // average of old and new velocity would end at 1.
  g.Write<float>(params + 24, 0.5f);  // acceleration (0, -2, 0)
  Place({1, 2, 3, 1}, {10, 0, 0, 0});
  Step();  // dt = 1
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].first, (Vec{1, 2, 3, 1}));
  EXPECT_EQ(ends[0].second, (Vec{11, 0, 3, 1}));
  EXPECT_EQ(placed, (Vec{11, 0, 3, 1}));
  EXPECT_EQ(Count("run"), 1u);
  EXPECT_EQ(Count("hit event owner"), 0u);
  const float speed = std::sqrt(104.0f);
  EXPECT_NEAR(g.Read<float>(motion), 10.0f, 1e-5f);
  EXPECT_NEAR(g.Read<float>(motion + 4), -2.0f, 1e-5f);
  EXPECT_NEAR(std::sqrt(g.Read<float>(motion) * g.Read<float>(motion) +
                        g.Read<float>(motion + 4) * g.Read<float>(motion + 4)),
              speed, 1e-4f);
  // With no hit, the length of the whole move is added to the distance travelled since the last
  // hit: the square root of 10 * 10 + 2 * 2, about 10.198.
  EXPECT_EQ(g.Read<float>(mover + 60), std::sqrt(104.0f));
}

// Without the travel orientation the mover's matrix is built from the angles
// of its owner's angle blend, asked with the mover and the tick count.
TEST_F(BallisticMoverTest, TheOrientationIsTheOwnersBlendedAngles) {
  Fake(AddressOf(guest::script::routine::BlendOwnerAngles)).Does([this](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, mover);
    // The blend gets the raw tick count, not the 1.5 that the tick scale makes of it.
    EXPECT_EQ(c.r5.u32, 3u);
    Store(c.r4.u32, {0.5f, 1.5f, 2.5f, 0});
  });
  Store(session + 928, {0, -4, 0, 0});
  Place({1, 2, 3, 1}, {10, 0, 0, 0});
  Step(3);
  ASSERT_EQ(Fake(AddressOf(guest::script::routine::BlendOwnerAngles)).calls().size(), 1u);
  const auto& matrix = Fake(0x82261978).calls();
  ASSERT_EQ(matrix.size(), 1u);
  EXPECT_EQ((std::vector<double>{matrix[0].f[0], matrix[0].f[1], matrix[0].f[2]}), (std::vector<double>{0.5, 1.5, 2.5}));
}

TEST_F(BallisticMoverTest, HostFloatWorkAfterACallKeepsDenormals) {
  // Every value here is a power of two: the sums and products are exact.
  const float tiny = std::ldexp(1.0f, -130);     // the velocity's y, a denormal
  const float travelled = std::ldexp(1.0f, -135);
  g.ctx.vscr_nj = 0;
  g.Write<u32>(params + 20, 0x2);  // the hit ends the pass: its distance is added
  // Each round leaves flushing on at a different point: before the step, or after one of the faked
  // calls inside it. The mover has to restore its scalar mode after every one of them, as a single
  // missed place would turn the small values into 0.
  for (const std::string after : {"caller", "transform", "run", "apply"}) {
    SCOPED_TRACE(after);
    flushing_after = after;
    Place({0, 0, 0, 1}, {8, tiny, 0, 0});
    g.Write<float>(mover + 60, travelled);
    // The hit distance equals the distance already stored, so the expected sum is 2^-135 + 2^-135
    // = 2^-134, which is still a denormal and exact.
    answers = {{true, travelled, {1, 0, 0, 1}, {-1, 0, 0, 0}, false}};
    if (after == "caller") LeaveFlushing(g.ctx);
    Step();
    // Puts the host back in scalar mode before the test works out its own expected value, which is
    // a denormal too.
    EnterScalarFloatMode(g.ctx);
    // Bits, not floats: a comparison made while flushing would call both zero.
    EXPECT_EQ(g.Read<u32>(mover + 60), std::bit_cast<u32>(std::ldexp(1.0f, -134)));
    EXPECT_EQ(g.Read<u32>(motion), std::bit_cast<u32>(8.0f));
    EXPECT_EQ(g.Read<u32>(motion + 4), std::bit_cast<u32>(tiny));
  }
}

TEST_F(BallisticMoverTest, ABounceReflectsSlowsAndPushesOffTheSurface) {
  const u32 holder = env.Alloc(64);
  g.Write<u32>(guest::core::title::kCurrentSession, holder);
  struct Case {
    float speed_factor;
    Vec velocity;
  };
  // The last two slow a speed of 10 to exactly the minimum distance (which
  // stops it) and to the next float above it (which keeps it).
  for (const Case c : {Case{0.5f, {-5, 0, 0, 0}}, Case{0.0005f, {0, 0, 0, 0}}, Case{0.000999999931f, {0, 0, 0, 0}},
                       Case{0.00100000005f, {-std::nextafter(kMinimum, 1.0f), 0, 0, 0}}}) {
    SCOPED_TRACE(c.speed_factor);
    log.clear();
    ends.clear();
    // Reflection turns a velocity of 10 into -10, and the factor then scales it: 0.5 gives -5,
    // while 0.0005 gives a speed of 0.005, below the minimum, which becomes a full stop.
    g.Write<float>(params + 28, c.speed_factor);
    g.Write<float>(mover + 60, 0.0f);
    Place({0, 0, 0, 1}, {10, 0, 0, 0});
    answers = {{true, 4.0f, {4, 0, 0, 1}, {-1, 0, 0, 0}, false}, Answer{}};
    Step();
    EXPECT_EQ(Count("hit event owner"), 1u);
    EXPECT_EQ(g.Read<u8>(mover + 56), 1u);
    ASSERT_EQ(ends.size(), 2u);
    // The hit at 4 leaves 6 of the 10 units. The second sweep starts 0.01 off the surface, at
    // 3.99, and runs those 6 units back to -2.01. The slowdown affects only the stored velocity,
    // not the rest of this step's path.
    EXPECT_EQ(ends[1].first, (Vec{4 - kMinimum, 0, 0, 1}));
    EXPECT_EQ(ends[1].second, (Vec{4 - kMinimum - 6, 0, 0, 1}));
    EXPECT_EQ(placed, ends[1].second);
    EXPECT_EQ(Load(motion)[0], c.velocity[0]);
    // The hit event: kind 13 of the hook holder, delivered through the owner.
    const auto& attach = Fake(AddressOf(guest::script::routine::AttachWorldPrimaryObject)).calls()[0];
    EXPECT_EQ(attach.r[1], holder);
    EXPECT_EQ(attach.r[2], 13u);
    const auto& event = Fake(AddressOf(guest::script::routine::ResolveHandleAt88)).calls()[0];
    EXPECT_EQ(event.r[0], owner);
    EXPECT_EQ(event.r[1], 1u);
    EXPECT_EQ(event.r[2], 0x40E10000u);
    EXPECT_EQ(g.Read<u32>(static_cast<u32>(event.r[3])), owner);
    EXPECT_EQ(g.Read<float>(static_cast<u32>(event.r[4]) + 8), 4.0f);   // distance since the last hit
    EXPECT_EQ(g.Read<float>(static_cast<u32>(event.r[4]) + 12), -1.0f);  // direction . normal
    EXPECT_EQ(g.Read<float>(mover + 60), 6.0f);  // reset at the hit, then the rest
  }
}

TEST_F(BallisticMoverTest, ASphereSweepStopsAtAPlainHitAndSweepsPastARenderObject) {
  g.Write<u32>(params + 20, 0x1000);
  g.Write<float>(params + 40, 0.5f);
  hit_object = env.Alloc(64);
  for (const bool render_object : {false, true}) {
    SCOPED_TRACE(render_object);
    log.clear();
    ends.clear();
    // This answer decides whether the object hit counts as a render object; the geometry is the
    // same in both rounds.
    Fake(0x8216FCA8).Returns(render_object ? hit_object : 0).Does(nullptr);
    Place({0, 0, 0, 1}, {10, 0, 0, 0});
    answers = {{true, 3.0f, {3.5f, 0, 0, 1}, {-1, 0, 0, 0}, true}, Answer{}};
    Step();
    // A plain hit ends the sweeping, while a render object is put on the ignore list and the sweep
    // is done again. Either way the object ends at 10, the end of the pass, so only the number of
    // sweeps tells the two apart.
    EXPECT_EQ(Count("run"), render_object ? 2u : 1u);
    EXPECT_EQ(placed, (Vec{10, 0, 0, 1}));
    EXPECT_EQ(Fake(0x8219BAD8).calls().back().f[0], 0.5);  // the radius
    if (render_object) {
      ASSERT_EQ(ends.size(), 2u);
      EXPECT_EQ(ends[1].first, (Vec{0, 0, 0, 1}));  // from where the pass began
      EXPECT_EQ(Fake(0x820A7AC0).calls().back().r[1], hit_object);
    }
  }
}

TEST_F(BallisticMoverTest, IgnoredHitsEndAtThePassEnd) {
  g.Write<u32>(params + 20, 0x2);
  Place({0, 0, 0, 1}, {10, 0, 0, 0});
  answers = {{true, 4.0f, {4, 0, 0, 1}, {-1, 0, 0, 0}, false}};
  Step();
  EXPECT_EQ(Count("hit event owner"), 0u);
  EXPECT_EQ(Count("run"), 1u);
  // The hit at 4 neither stops the object nor shortens its path; it raises no event and needs no
  // second sweep.
  EXPECT_EQ(placed, (Vec{10, 0, 0, 1}));
}

TEST_F(BallisticMoverTest, AParentedObjectStopsAfterItsFirstHit) {
  const u32 parent = NewObject("parent");
  const u32 parent_motion = env.Alloc(256);
  g.Write<u32>(parent + 748, parent_motion);
  g.Write<u32>(owner + offsetof(flow::WorldObject, parent), parent);
  // The owner's own velocity is zero and the parent's is 10, so a sweep happens at all only
  // because the parent's motion record is the one used.
  Place({0, 0, 0, 1}, {0, 0, 0, 0});
  Store(parent_motion, {10, 0, 0, 0});
  // The second answer is there to be left over: a mover that swept on after the first hit would
  // take it and raise a second event.
  answers = {{true, 4.0f, {4, 0, 0, 1}, {-1, 0, 0, 0}, false}, {true, 1.0f, {0, 0, 0, 1}, {1, 0, 0, 0}, false}};
  Step();
  EXPECT_EQ(Count("hit event owner"), 1u);
  EXPECT_EQ(Count("run"), 1u);
  EXPECT_EQ(Count("apply"), 0u);
  // A parented owner does not bounce: the parent's velocity is neither reflected nor slowed by the
  // hit.
  EXPECT_EQ(Load(parent_motion), (Vec{10, 0, 0, 0}));
}

TEST_F(BallisticMoverTest, AtMostFourSweepsRunPerStep) {
  Place({0, 0, 0, 1}, {100, 0, 0, 0});
  // Six hits are on offer, 10 units apart, but the step stops after four sweeps and drops the rest
  // of its 100 units.
  for (int i = 0; i < 6; ++i) {
    const float x = 10.0f * static_cast<float>(i + 1);
    answers.push_back({true, 10.0f, {x, 0, 0, 1}, {-1, 0, 0, 0}, true});  // solid: no bounce, the ray goes on
  }
  Step();
  EXPECT_EQ(Count("run"), 4u);
  EXPECT_EQ(Count("hit event owner"), 4u);
  // After a solid hit the object is pushed 0.01 on in its direction of travel, not back from the
  // surface, hence 40.01 after the fourth hit and not 39.99.
  EXPECT_EQ(placed[0], 40.0f + kMinimum);
}

TEST_F(BallisticMoverTest, SteersTowardTheTargetMarkerWithOneFusedStep) {
  // Candidates for the steering constant: the first for which the fused and
  // the separately rounded forms differ.
  const float random = 4294967296.0f;  // RandomInt answers 0xFFFFFFFF
  const float x = 0.3f;
  // Zero doubles as the mark for nothing found, which is safe to test for because every candidate
  // is at least 1e-10.
  float c1 = 0, fused = 0;
  for (int i = 0; i < 4000 && c1 == 0; ++i) {
    const float candidate = 1e-10f * (1.0f + static_cast<float>(i) / 1000.0f);
    // The first product is rounded to a float in both forms; they differ only in whether
    // multiplying by the candidate and adding x is rounded once or twice. For the first candidate
    // the sum is about 0.129 + 0.3.
    const float product = random * x;
    const float once = qel::FusedMultiplyAdd(product, candidate, x);
    const float twice = product * candidate + x;
    if (once != twice) {
      c1 = candidate;
      fused = once;
      break;
    }
  }
  ASSERT_NE(c1, 0.0f) << "no candidate tells the fused form apart";
  env.PutTitle<float>(0x820019C4, c1);
  // The same x serves as the factor of the random number and as the added base, matching the
  // expression used in the search above.
  g.Write<float>(params + 36, x);
  g.Write<float>(params + 32, 1.0f);
  const u32 target = NewObject("target");
  FakeFunction& frame = Logged(0, "marker frame");
  frame.Does([this](PPCContext& c, u8*) {
    // Writes a marker frame with unit axes: elements 0, 5 and 10 are 1. Element 15 is set too and
    // then put back to 0 by the next write.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(c.r5.u32 + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    g.Write<float>(c.r5.u32 + 60, 0.0f);
  });
  const u32 table = env.Alloc(4 * 40);
  g.Write<u32>(table + 4 * flow::kSlotPartMarkerFrame, frame.address());
  g.Write<u32>(target + offsetof(flow::WorldObject, part), table);
  // The target is named by a live handle at +204 of the motion record, with the marker's
  // identifier next to it at +208, which has to reach the frame call as its second argument.
  g.Write<u32>(motion + 204, Live(target, 30));
  g.Write<u32>(motion + 208, 0x99);
  Vec steered{};
  env.FakeAt(kVec3Normalize).Does([&, body = env.LinkedBody(kVec3Normalize)](PPCContext& c, u8* b) {
    // The vector is read before the linked body runs, because normalizing in place would destroy
    // the unscaled sum that shows the rounding.
    steered = Load(c.r3.u32);
    body(c, b);
  });
  Place({-10, 0, 5, 0}, {10, 0, 0, 0});  // ends at (0, 0, 5): the marker's local direction is +z
  Step();
  EXPECT_EQ(frame.calls()[0].r[1], 0x99u);
  EXPECT_EQ(steered[0], 10.0f);
  EXPECT_EQ(steered[2], -fused);  // k x 1 x c2 (1) x rate (1) x dt (1)
  // Steering changes the velocity but not the path of this step: -10 + 10 puts x at 0, and z stays
  // 5.
  EXPECT_EQ(placed, (Vec{0, 0, 5, 0}));
}

}  // namespace
}  // namespace corvale::guest::script
