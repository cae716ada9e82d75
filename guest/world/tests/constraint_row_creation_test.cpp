/*
 * Checks how a constraint row is taken from the pool and filled, and how lever arms and masses are
 * computed for its bodies. BindKindCallbacks takes a row from the front or the back of one shared
 * array depending on its kind, gives each body a solver body, and returns the row's address, or 0
 * when it refuses. The tests read the pool's counts and the row's fields straight from guest
 * memory afterwards, and force a count close to its limit to reach the refusals. Every test starts
 * from a pool that has just been reset.
 */
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "guest/objects/physics/physics.h"
#include "guest/objects/routines.h"
#include "guest/world/constraint_rows.h"
#include "guest/world/routines.h"
#include "guest/world/tests/contact_solving_fixture.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::testing {
namespace {

namespace routine = guest::world::routine;
using F = ConstraintPoolField;
using objects::physics::RigidBody;

constexpr float kZ = 0.25f;

class RowCreationTest : public ContactSolvingTest {
 protected:
  void SetUp() override {
    ContactSolvingTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, kZ);
    env.PutTitle<float>(title::kJointCorrectionFactor, 0.5f);
    env.PutTitle<float>(title::kPenetrationCorrectionFactor, 0.75f);
    pool = env.Alloc(sizeof(objects::physics::TwoEndedRecordPool));
    env.Call<void>(AddressOf(routine::ConstraintPoolReset), pool);
    // Every vector differs from the others, for example vectors[2] is {3, 4, 5, 6}, so two swapped
    // arguments cannot pass unnoticed.
    for (u32 i = 0; i < 6; ++i) vectors[i] = Vec({1.0f + i, 2.0f + i, 3.0f + i, 4.0f + i});
    direction = Vec({0.0f, 0.6f, 0.8f, 0.0f});
    // The fake answers with a mass that depends on the part number, 0.125 * (part + 1), and logs
    // each part asked for. A test can therefore tell which body was queried, in what order, and
    // whether the answer reached the right output.
    mass_fake = &env.AddFake("slot 27").Does([this](PPCContext& c, u8*) {
      parts.push_back(c.r4.u32);
      g.Write<float>(c.r5.u32, 0.125f * static_cast<float>(c.r4.u32 + 1));
      PutVec(c.r6.u32, {2.0f, 3.0f, 4.0f, 5.0f});
    });
  }
  // A collision body at the position with an owning object (slot 27 the fake) or none.
  u32 Body(const V4& position, u32 flags = 0x2, u8 part = 3, bool owned = true) {
    const u32 body = env.Alloc(sizeof(RigidBody));
    PutVec(body + offsetof(RigidBody, position), position);
    g.Write<u32>(body + offsetof(RigidBody, flags), flags);
    g.Write<u8>(body + offsetof(RigidBody, attachment_index), part);
    if (owned) {
      const u32 owner = ObjectWithTable(16, 32);
      SetSlot(owner, 27, mass_fake->address());
      g.Write<u32>(body + offsetof(RigidBody, entity), owner);
    }
    return body;
  }
  u32 Bind(u32 kind, u32 a, u32 b, u32 result = 0, u32 run = 0, u32 tag = 0xFFFF,
           std::array<double, 3> floats = {1.5, 2.5, 3.5}, bool flushing = false) {
    // The frame is sized by the highest argument index written below, 11 + 5 = 16, so adding a
    // stack argument means raising this number too.
    GuestFrame frame(g, StackArgumentFrameLocals(16));
    WriteStackArgument(g, frame, 8, kind);
    WriteStackArgument(g, frame, 9, a);
    WriteStackArgument(g, frame, 10, b);
    for (u32 i = 0; i < 6; ++i) WriteStackArgument(g, frame, 11 + i, vectors[i]);
    auto& ctx = env.ctx();
    ctx.r3.u64 = pool;
    ctx.r4.u64 = direction;
    // The three floats travel in f1 to f3, and r5 to r7 carry no argument. They get a junk value
    // so that a routine reading them by mistake would produce a visibly wrong row.
    ctx.r5.u64 = ctx.r6.u64 = ctx.r7.u64 = 0xBAD0;
    ctx.r8.u64 = result;
    ctx.r9.u64 = run;
    ctx.r10.u64 = tag;
    for (u32 i = 0; i < 3; ++i) ctx.f[1 + i] = floats[i];
    // The mode is switched last, after all arguments are in place, so that only the routine itself
    // runs with it.
    if (flushing) EnterVectorFloatMode(ctx);
    env.Call(AddressOf(routine::BindKindCallbacks));
    return ctx.r3.u32;
  }
  u32 Count(u32 field) { return g.Read<u32>(pool + field); }
  u32 RowAt(u32 index) { return pool + F::kRows + sizeof(ConstraintRow) * index; }
  u32 pool = 0, direction = 0, vectors[6] = {};
  guest::testing::FakeFunction* mass_fake = nullptr;
  std::vector<u32> parts;
};

TEST_F(RowCreationTest, ARowHoldsItsArgumentsAndItsKindsCallbacks) {
  const u32 a = Body({1, 2, 3, 0}), b = Body({4, 5, 6, 0});
  const u32 point = AddressOf(objects::routine::RelativePointVelocity),
            angular = AddressOf(routine::RelativeAngularVelocity), correction = AddressOf(routine::RelativePointCorrection),
            angular_correction = AddressOf(routine::RelativeAngularCorrection);
  // Indexed by kind. Kinds 2 to 6 use the correction callbacks and are the position kinds; 0, 1,
  // 7, 8 and 9 use velocities. That split gives the five front rows and five back rows counted
  // after the loop.
  const u32 velocity[10] = {point, angular, correction, correction, angular_correction, correction, correction, point, angular, point};
  const u32 impulse[10] = {0x820A61C0, 0x820A61C0, 0x820A6270, 0x820A6340, 0x820A63B8,
                           0x820A6430, 0x820A6500, 0x820A61C0, 0x820A61C0, 0x820A61C0};
  for (u32 kind = 0; kind < 10; ++kind) {
    // Odd kinds get a second body and even kinds are bound to the static world. The tag is passed
    // as 0x10002 to show that only its low 16 bits are stored, leaving 2.
    const u32 row = Bind(kind, a, kind % 2 ? b : 0u, 0, 0x1234, 0x10002);
    ASSERT_NE(row, 0u) << kind;
    const ConstraintRow& r = g.At<ConstraintRow>(row);
    EXPECT_EQ(r.velocity_callback, velocity[kind]) << kind;
    EXPECT_EQ(r.impulse_callback, impulse[kind]) << kind;
    EXPECT_EQ(r.kind, kind);
    EXPECT_EQ(ReadVec(row + offsetof(ConstraintRow, direction)), ReadVec(direction));
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(ReadVec(row + 16 * i), ReadVec(vectors[i])) << kind << " " << i;
    EXPECT_EQ(r.bias, 1.5f);
    EXPECT_EQ(r.mass, 2.5f);
    EXPECT_EQ(r.limit, 3.5f);
    EXPECT_EQ(r.own_result, kZ);
    EXPECT_EQ(r.result, row + offsetof(ConstraintRow, own_result)) << "its own slot";
    EXPECT_EQ(r.run, 0x1234u);
    EXPECT_EQ(r.tag, 2);
    EXPECT_EQ(r.previous, 0u);
    EXPECT_EQ(r.body_a, g.Read<u32>(a + offsetof(RigidBody, body)));
    EXPECT_EQ(r.body_b, kind % 2 ? g.Read<u32>(b + offsetof(RigidBody, body)) : 0u) << "static world";
  }
  // Position kinds come from the back: the first is index 4999.
  EXPECT_EQ(Count(F::kFrontCount), 5u);
  EXPECT_EQ(Count(F::kBackCount), 5u);
  const u32 slot = env.Alloc(4);
  const u32 given = Bind(0, a, 0, slot);
  EXPECT_EQ(g.At<ConstraintRow>(given).result, slot);
  // Body A was bound in all eleven rows and B in five, yet only two solver bodies exist: a body
  // keeps the one it was first given, and later rows reuse it.
  EXPECT_EQ(Count(F::kBodyCount), 2u);
}

// The bias, mass and limit are narrowed with the scalar mode's bits in either
// mode: a denormal among them (or the least normal) is kept, not flushed.
TEST_F(RowCreationTest, ARowsFloatsKeepTheirBitsInEitherMode) {
  const u32 a = Body({1, 2, 3, 0});
  // Widened singles, as a guest load leaves them in the registers (no
  // conversion here, whose bits the mode in force could change), and the
  // singles' own bits.
  const double tiny = 0x1p-130, least = 0x1p-126;
  // The denormal's bits follow from the single format, whose smallest step is 2^-149: 2^-130 is
  // 2^19 of those steps, which is 0x00080000. The least normal, 2^-126, is 2^23 steps, or
  // 0x00800000.
  const u32 k15 = 0x3FC00000, k25 = 0x40200000, k35 = 0x40600000, kTiny = 0x00080000, kLeast = 0x00800000,
            kSign = 0x80000000;
  struct Case {
    std::array<double, 3> widened;
    std::array<u32, 3> bits;
  };
  const Case cases[] = {{{1.5, 2.5, 3.5}, {k15, k25, k35}},
                        {{tiny, 2.5, 3.5}, {kTiny, k25, k35}},
                        {{1.5, -tiny, 3.5}, {k15, kSign | kTiny, k35}},
                        {{1.5, 2.5, tiny}, {k15, k25, kTiny}},
                        {{least, -least, 0.0}, {kLeast, kSign | kLeast, 0}},
                        // The largest denormal, just below the least normal.
                        {{0x1.fffffcp-127, 2.5, -0x1.fffffcp-127}, {kLeast - 1, k25, kSign | (kLeast - 1)}}};
  for (const bool flushing : {false, true}) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      g.ctx.vscr_nj = nj;
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (flushing ? "the vector mode" : "the scalar mode") << ", vscr_nj "
                                          << int{nj} << ", bits " << c.bits[0] << " " << c.bits[1] << " " << c.bits[2]);
        // Each bind starts from the scalar mode, so a vector mode entered for the previous case
        // cannot carry over into a case meant to run without it.
        EnterScalarFloatMode(g.ctx);
        const u32 row = Bind(0, a, 0, 0, 0, 0xFFFF, c.widened, flushing);
        ASSERT_NE(row, 0u);
        // The fields are read as integers because the vector mode may still be in force here, and
        // a float comparison could then treat a denormal as equal to zero.
        EXPECT_EQ(g.Read<u32>(row + offsetof(ConstraintRow, bias)), c.bits[0]);
        EXPECT_EQ(g.Read<u32>(row + offsetof(ConstraintRow, mass)), c.bits[1]);
        EXPECT_EQ(g.Read<u32>(row + offsetof(ConstraintRow, limit)), c.bits[2]);
      }
    }
  }
  g.ctx.vscr_nj = 1;
  EnterScalarFloatMode(g.ctx);
}

TEST_F(RowCreationTest, RowsComeFromTheirEndAndARefusalKeepsTheCounts) {
  const u32 a = Body({0, 0, 0, 0});
  EXPECT_EQ(Bind(3, a, 0), RowAt(4999));
  EXPECT_EQ(Bind(0, a, 0), RowAt(0));
  // Kind 10 has no callbacks: refused, nothing taken.
  EXPECT_EQ(Bind(10, a, 0), 0u);
  EXPECT_EQ(Count(F::kFrontCount), 1u);
  EXPECT_EQ(Count(F::kBackCount), 1u);
  // 4,999 rows in use: one more is made, the next is refused with the counts kept.
  g.Write<u32>(pool + F::kFrontCount, 4998);
  // The front now holds rows 0 to 4998 and the back holds row 4999, so the two ends meet. The next
  // request is of a back kind and is refused as well, which shows that the limit applies to both
  // counts together.
  EXPECT_EQ(Bind(0, a, 0), RowAt(4998));
  EXPECT_EQ(Bind(5, a, 0), 0u);
  EXPECT_EQ(Count(F::kFrontCount), 4999u);
  EXPECT_EQ(Count(F::kBackCount), 1u);
  // With islands disabled the ring word stays as it was.
  g.Write<u32>(pool + F::kFrontCount, 10);
  // A marker is planted in the row about to be handed out; had binding linked the row into a ring,
  // the marker would be overwritten.
  g.Write<u32>(RowAt(10) + offsetof(ConstraintRow, next), 0xDEAD0000u);
  EXPECT_EQ(Bind(0, a, 0), RowAt(10));
  EXPECT_EQ(g.Read<u32>(RowAt(10) + offsetof(ConstraintRow, next)), 0xDEAD0000u);
}

TEST_F(RowCreationTest, ANoIslandOrNoSolverBodyRefusalGivesTheRowBack) {
  g.Write<u8>(pool + F::kIslandsEnabled, 1);
  const u32 a = Body({0, 0, 0, 0}), b = Body({1, 0, 0, 0});
  const u32 row = Bind(2, a, b);
  ASSERT_EQ(row, RowAt(4999));
  // The solver body's address is read only after the bind, since binding is what fills the body's
  // field. The first island made is the first record of the pool's island array.
  const u32 island = g.Read<u32>(g.Read<u32>(a + offsetof(RigidBody, body)) + offsetof(SolverBody, island));
  EXPECT_EQ(island, pool + F::kIslands);
  EXPECT_EQ(g.Read<u32>(island + 4), row) << "the back ring";
  // No island record left: the row is given back, its new solver body stays.
  g.Write<s32>(pool + F::kIslandCount, 1000);
  const u32 c = Body({2, 0, 0, 0});
  // The row is counted back out, so the front count returns to 0, but the body count goes from 2
  // to 3. A refusal therefore undoes the row alone, and code that retries will find the body
  // already set up.
  EXPECT_EQ(Bind(0, c, 0), 0u);
  EXPECT_EQ(Count(F::kFrontCount), 0u);
  EXPECT_EQ(Count(F::kBodyCount), 3u);
  EXPECT_NE(g.Read<u32>(c + offsetof(RigidBody, body)), 0u);
  // No solver body left: refused likewise.
  g.Write<u32>(pool + F::kBodyCount, 2000);
  EXPECT_EQ(Bind(3, Body({3, 0, 0, 0}), 0), 0u);
  EXPECT_EQ(Count(F::kBackCount), 1u);
}

TEST_F(RowCreationTest, LeverArmsAndMassesFollowTheImmovableFlags) {
  std::mt19937 rng(146);
  std::uniform_real_distribution<float> d(-50.0f, 50.0f);
  const u32 la = env.Alloc(16), lb = env.Alloc(16), ia = env.Alloc(16), ib = env.Alloc(16), ma = env.Alloc(4),
            mb = env.Alloc(4);
  const auto run = [&](u32 a, u32 b, u32 p, u32 q, u32 flags) {
    GuestFrame frame(g, StackArgumentFrameLocals(10));
    WriteStackArgument(g, frame, 8, ma);
    WriteStackArgument(g, frame, 9, mb);
    // The upper half is filled with junk, so the routine passes only if it looks at the low bits
    // of the flags word.
    WriteStackArgument(g, frame, 10, 0xABCD0000u | flags);
    env.Call<void>(AddressOf(routine::ComputeLeverArmsAndMasses), a, b, p, q, la, lb, ia, ib);
  };
  const V4 none{0, 0, 0, 0}, inertia{2, 3, 4, 5};
  struct Case {
    u32 flags, b_flags;
    bool has_b, a_asked, b_asked;
  };
  // Bit 0x1 leaves A out and bit 0x2 leaves B out. With both set, the two are left out only when B
  // exists and has its own flag 0x2: the fourth case clears that flag and both are asked, and the
  // last has no B, so A is asked.
  const Case cases[] = {
      {0x0, 0x2, true, true, true},   {0x1, 0x2, true, false, true}, {0x2, 0x2, true, true, false},
      {0x3, 0x0, true, true, true},   {0x3, 0x2, true, false, false}, {0x3, 0x2, false, true, false},
  };
  for (const Case& c : cases) {
    const V4 pa{d(rng), d(rng), d(rng), d(rng)}, pb{d(rng), d(rng), d(rng), d(rng)}, p{d(rng), d(rng), d(rng), d(rng)},
        q{d(rng), d(rng), d(rng), d(rng)};
    const u32 a = Body(pa, 0x2, 4), b = c.has_b ? Body(pb, c.b_flags, 6) : 0;
    parts.clear();
    run(a, b, Vec(p), Vec(q), c.flags);
    const V4 got_a = ReadVec(la), got_b = ReadVec(lb);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Bits(got_a[i]), Bits(p[i] - pa[i])) << c.flags;
      EXPECT_EQ(Bits(got_b[i]), Bits(c.has_b ? q[i] - pb[i] : q[i])) << c.flags << " Q itself without B";
    }
    // Part 4 gives 0.125 * 5 = 0.625 and part 6 gives 0.125 * 7 = 0.875. A body that is not asked
    // gets the title's zero constant as its mass, here 0.25, but true zeros in its inertia vector.
    EXPECT_EQ(g.Read<float>(ma), c.a_asked ? 0.625f : kZ) << c.flags;
    EXPECT_EQ(ReadVec(ia), c.a_asked ? inertia : none) << c.flags;
    EXPECT_EQ(g.Read<float>(mb), c.b_asked ? 0.875f : kZ) << c.flags;
    EXPECT_EQ(ReadVec(ib), c.b_asked ? inertia : none) << c.flags;
    std::vector<u32> asked;
    if (c.a_asked) asked.push_back(4);
    if (c.b_asked) asked.push_back(6);
    // Comparing the whole log also checks that A is asked before B and that neither is asked
    // twice.
    EXPECT_EQ(parts, asked) << c.flags;
  }
  // A body without an owning object is immovable.
  const u32 lone = Body({1, 1, 1, 0}, 0x2, 0, false);
  // The output is preset to 9 so that the check below proves it was written. The flags are 0, so
  // the missing owner alone keeps the body from being asked.
  g.Write<float>(ma, 9.0f);
  run(lone, 0, Vec({0, 0, 0, 0}), Vec({0, 0, 0, 0}), 0);
  EXPECT_EQ(g.Read<float>(ma), kZ);
  EXPECT_EQ(ReadVec(ia), none);
}

}  // namespace
}  // namespace corvale::guest::world::testing
