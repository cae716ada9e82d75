/*
 * Sets up bodies, a row pool and title constants in guest memory, runs the guest's row builders on
 * them, and works out on the host what each row should hold. A test makes its bodies, calls
 * Prepare for their lever arms and inverse masses, calls Jacobian for rows with linear or point
 * responses, and lets Row gather the expected fields. Build then empties the pool and runs the
 * builder, and ExpectRows compares both ends of the pool with the list. Host and guest meet in the
 * tables of masses and inertias, which the fake slot 27 and Prepare both read by a body's
 * attachment index.
 */
#pragma once

#include <cmath>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "guest/effects/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/physics/physics.h"
#include "guest/objects/title_data.h"
#include "guest/world/constraint_rows.h"
#include "guest/world/routines.h"
#include "guest/world/tests/contact_solving_fixture.h"
#include "guest/world/tests/row_builder_call.h"
#include "guest/world/title_data.h"

// The row builders' fixture: a collision work pool, collision bodies whose
// owning objects answer slot 27 from a table, distinct title values, and a
// host reference of the builders' arithmetic in their f32 order.
namespace corvale::guest::world::testing {

// a x b as the rows write it, E(a) D(b) - D(a) E(b), with the controls
// (y, z, x) at D and (z, x, y) at E.
inline V4 PCross(const V4& a, const V4& b) { return Cross(b, a); }
inline V4 Sub(const V4& a, const V4& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }
inline V4 Add(const V4& a, const V4& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
inline V4 Scale(float s, const V4& v) { return {s * v[0], s * v[1], s * v[2], s * v[3]}; }
// Divides by the length, so the input must not be zero; the w lane is cleared whatever it was.
inline V4 Unit(const V4& v) {
  const float l = std::sqrt(Dot3(v, v));
  return {v[0] / l, v[1] / l, v[2] / l, 0.0f};
}

class RowBuilderTest : public ContactSolvingTest {
 public:
  // The title's zero is 0.25 here and its two 1.75, so an expected value has to be written with
  // these names: a literal 0 or 2 gives other bits wherever the builder loads the constant.
  static constexpr float kZ = 0.25f, kK = 1.0f, kJointFactor = 0.375f, kPenetrationFactor = 0.625f,
                         kRestitution = 0.5f, kBounce = 0.2f, kEntryFactor = 0.5f, kShort = 0.3f, kTwo = 1.75f,
                         kSlop = 0.04f, kEps = 0.0625f, kAngleFactor = 1.25f, kBound = 0.8f, kObjectLimit = 3.5f;
  // The faked frame routine gives these two for whatever direction it is asked, so a tangent equal
  // to kFrameFirst shows that the builder fell back on the frame of the normal.
  static constexpr V4 kFrameFirst{1, 0, 0, 0}, kFrameSecond{0, 1, 0, 0};

  // Selects the responses a row carries: linear and angular, linear alone, or angular alone about
  // a given axis.
  enum class Jac { kFull, kLinear, kAngular };
  struct Expected {
    u32 kind;
    V4 direction;
    float bias, mass, limit;
    u32 result, run;
    u16 tag;
    V4 lin_a, lin_b, ang_a, ang_b, lever_a, lever_b;
  };

  // What the builders compute, from the bodies in guest memory.
  struct Reference {
    const RowBuilderTest* t;
    u32 a, b;
    V4 ra, rb, ia, ib;
    float ma, mb;
    // Written by the const Jacobian, since the tests hold their Reference as const. Row copies
    // them, so a later Jacobian call for another direction leaves earlier Expected rows as they
    // were.
    mutable V4 lin_a{}, lin_b{}, ang_a{}, ang_b{};

    // The zero test is against kZ, so a denominator of 0.5 gives 1 / 0.5 = 2, but one of exactly
    // 0.25 gives 0.25 and not 4.
    float Eff(float d) const { return d == kZ ? kZ : kK / d; }
    void Jacobian(const V4& n) const {
      lin_a = Scale(ma, n);
      lin_b = Scale(mb, n);
      ang_a = LaneMul(ia, PCross(ra, n));
      ang_b = LaneMul(ib, PCross(rb, n));
    }
    // The order of the sums is part of the result: inverse masses first, then A's rotational term,
    // then B's. Float addition is not associative, and ExpectRows compares bits, so regrouping can
    // fail a test.
    float PointDenominator(const V4& n) const {
      float d = ma + mb;
      d = d + Dot3(n, PCross(LaneMul(ia, PCross(ra, n)), ra));
      return d + Dot3(n, PCross(LaneMul(ib, PCross(rb, n)), rb));
    }
    // Inverse masses play no part about an axis. Two fixed bodies with inertia 4 about z and the
    // axis (0, 0, 1) give 4 + 4 = 8, hence an effective mass of 0.125.
    float AxisDenominator(const V4& x) const {
      return std::fabs(Dot3(x, LaneMul(ia, x))) + std::fabs(Dot3(x, LaneMul(ib, x)));
    }
    // A's point velocity less B's; with b zero the other side is the static world, and nothing is
    // read for it.
    V4 RelativeVelocity() const {
      V4 v = Add(t->Velocity(a), PCross(t->Spin(a), ra));
      if (b != 0) v = Sub(v, Add(t->Velocity(b), PCross(t->Spin(b), rb)));
      return v;
    }
    // The axis is not normalised, so its length scales the answer: A at rest, B spinning at 0.25
    // about z and the axis (0, 0, -2) give -0.25 x -2 = 0.5.
    float Spin(const V4& x) const { return Dot3(x, b != 0 ? Sub(t->Spin(a), t->Spin(b)) : t->Spin(a)); }
    // Full and linear rows take what the last Jacobian call left, so that call must come first;
    // angular rows use only the axis passed here. The lever arms are copied for every kind of
    // response, so a test whose builder writes none has to clear ra and rb beforehand.
    Expected Row(u32 kind, const V4& direction, float bias, float mass, float limit, u32 result, u32 run, u16 tag,
                 Jac jac, const V4& axis = {}) const {
      Expected e{kind, direction, bias, mass, limit, result, run, tag, {}, {}, {}, {}, ra, rb};
      if (jac != Jac::kAngular) {
        e.lin_a = lin_a;
        e.lin_b = lin_b;
      }
      if (jac == Jac::kFull) {
        e.ang_a = ang_a;
        e.ang_b = ang_b;
      }
      if (jac == Jac::kAngular) {
        e.ang_a = LaneMul(ia, axis);
        e.ang_b = LaneMul(ib, axis);
      }
      return e;
    }
  };

 protected:
  void SetUp() override {
    ContactSolvingTest::SetUp();
    // Each lane's four control bytes select one source lane: lane 0 of yzx takes bytes 4 to 7, the
    // source's y, and lane 3 keeps w in both.
    const u32 yzx[4] = {1, 2, 0, 3}, zxy[4] = {2, 0, 1, 3};
    for (u32 lane = 0; lane < 4; ++lane) {
      for (u32 byte = 0; byte < 4; ++byte) {
        env.PutTitle<u8>(guest::core::title::kRotateYzx + 4 * lane + byte, u8(4 * yzx[lane] + byte));
        env.PutTitle<u8>(guest::core::title::kRotateZxy + 4 * lane + byte, u8(4 * zxy[lane] + byte));
      }
      env.PutTitle<u32>(guest::core::title::kSignMask + 4 * lane, 0x80000000u);
      env.PutTitle<float>(objects::title::kDuplicateTolerance + 4 * lane, 0.01f);
    }
    PutConstants(kZ);
    // The context word holds the table's address, and the entry factor is the float at 0x18 in it.
    // PutConstants does not write it, so a test that changes it has to put it back itself.
    const u32 table = env.Alloc(32);
    g.Write<float>(table + 0x18, kEntryFactor);
    env.PutTitle<u32>(guest::core::title::kGlobalContext, table);
    pool = env.Alloc(sizeof(objects::physics::TwoEndedRecordPool));
    material = env.Alloc(0x30);
    g.Write<float>(material + 0x20, kRestitution);
    g.Write<float>(material + 0x24, kBound);
    limit_object = env.Alloc(0x30);
    g.Write<float>(limit_object + 0x28, kObjectLimit);
    masses.assign(256, 1.0f);
    inertias.assign(256, V4{1, 1, 1, 0});
    // The index comes in r4, and the mass and inertia go out through r5 and r6. The tables are
    // read at the time of the call, so all bodies can share one fake.
    mass_fake = &env.AddFake("slot 27").Does([this](PPCContext& c, u8*) {
      g.Write<float>(c.r5.u32, masses[c.r4.u32 & 0xFF]);
      PutVec(c.r6.u32, inertias[c.r4.u32 & 0xFF]);
    });
    env.FakeAt(AddressOf(guest::math::routine::FrameFromDirection)).Does([this](PPCContext& c, u8*) {
      PutVec(c.r3.u32, kFrameFirst);
      PutVec(c.r3.u32 + 32, kFrameSecond);
    });
  }
  // Rewrites the one as well as the zero, so a test overriding kFloatOne must do so after this
  // call. Reference goes on using kZ, so a test passing another z needs its expected values
  // spelled out.
  void PutConstants(float z) {
    env.PutTitle<float>(guest::core::title::kFloatZero, z);
    env.PutTitle<float>(guest::core::title::kFloatOne, kK);
    env.PutTitle<float>(title::kJointCorrectionFactor, kJointFactor);
    env.PutTitle<float>(title::kPenetrationCorrectionFactor, kPenetrationFactor);
    env.PutTitle<float>(title::kBounceThreshold, kBounce);
    env.PutTitle<float>(guest::core::title::kJointShort, kShort);
    env.PutTitle<float>(guest::core::title::kFloatTwo, kTwo);
    env.PutTitle<float>(effects::title::kMarkerHalfSize, kSlop);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, kEps);
    env.PutTitle<float>(guest::math::title::kMathConstAngleFactor, kAngleFactor);
  }

  static float Uniform(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  // The w lane is random too, so the bitwise comparison also covers what the builders do with it.
  static V4 RandomVec(std::mt19937& rng) {
    return {Uniform(rng, -2, 2), Uniform(rng, -2, 2), Uniform(rng, -2, 2), Uniform(rng, -1, 1)};
  }
  // A collision body with an owning object (slot 27 answers from the tables)
  // or none.
  u32 NewBody(const V4& position, const V4& velocity, const V4& spin, u32 flags, float mass, const V4& inertia,
              bool owned = true) {
    const u32 body = env.Alloc(sizeof(objects::physics::RigidBody));
    using objects::physics::RigidBody;
    PutVec(body + offsetof(RigidBody, position), position);
    PutVec(body + offsetof(RigidBody, velocity), velocity);
    PutVec(body + offsetof(RigidBody, angular_velocity), spin);
    g.Write<u32>(body + offsetof(RigidBody, flags), flags);
    // The index is one byte and keys both tables, so a test can have 256 distinct bodies; one more
    // would overwrite the first one's mass and inertia.
    const u8 part = static_cast<u8>(next_part++);
    g.Write<u8>(body + offsetof(RigidBody, attachment_index), part);
    masses[part] = mass;
    inertias[part] = inertia;
    if (owned) {
      const u32 owner = ObjectWithTable(16, 32);
      SetSlot(owner, 27, mass_fake->address());
      g.Write<u32>(body + offsetof(RigidBody, entity), owner);
    }
    return body;
  }
  u32 RandomBody(std::mt19937& rng) {
    const V4 inertia{Uniform(rng, 0.1f, 2), Uniform(rng, 0.1f, 2), Uniform(rng, 0.1f, 2), Uniform(rng, 0, 1)};
    // About one body in three lacks the 0x2 flag, which exercises both outcomes of Movable in
    // Prepare.
    return NewBody(RandomVec(rng), RandomVec(rng), RandomVec(rng), rng() % 3 == 0 ? 0u : 0x2u, Uniform(rng, 0.1f, 2),
                   inertia);
  }
  // Placed at the origin, so its lever arm equals the contact point. It still carries the movable
  // flag.
  u32 FixedBody(const V4& velocity, const V4& spin, bool owned = true) {
    return NewBody({0, 0, 0, 0}, velocity, spin, 0x2, 0.5f, {1, 2, 4, 0}, owned);
  }
  float MassOf(u32 body) { return masses[g.Read<u8>(body + offsetof(objects::physics::RigidBody, attachment_index))]; }
  V4 Velocity(u32 body) const { return Read(body + offsetof(objects::physics::RigidBody, velocity)); }
  V4 Spin(u32 body) const { return Read(body + offsetof(objects::physics::RigidBody, angular_velocity)); }
  V4 Read(u32 at) const {
    return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)};
  }
  bool Movable(u32 body) const { return (g.Read<u32>(body + offsetof(objects::physics::RigidBody, flags)) & 0x2) != 0; }

  // Takes guest addresses for the points p and q. With b zero, q itself serves as B's lever arm.
  Reference Prepare(u32 a, u32 b, u32 p, u32 q, u32 flags) {
    using objects::physics::RigidBody;
    Reference r{this, a, b, Sub(ReadVec(p), ReadVec(a + offsetof(RigidBody, position))),
                b != 0 ? Sub(ReadVec(q), ReadVec(b + offsetof(RigidBody, position))) : ReadVec(q),
                {}, {}, kZ, kZ};
    // Both flag bits ask whether B is movable: bit 0 then takes away A's mass and bit 1 B's. A
    // side without mass keeps kZ and a zero inertia, so flags 3 with a movable B give 0.25 + 0.25
    // = 0.5 and an effective mass of 2. A missing owner is not modelled here.
    if (!((flags & 1) && b != 0 && Movable(b))) {
      r.ma = MassOf(a);
      r.ia = inertias[g.Read<u8>(a + offsetof(RigidBody, attachment_index))];
    }
    if (!(b == 0 || ((flags & 2) && Movable(b)))) {
      r.mb = MassOf(b);
      r.ib = inertias[g.Read<u8>(b + offsetof(RigidBody, attachment_index))];
    }
    return r;
  }
  // Runs the guest's own routine, because Unit's host square root and division need not give the
  // same bits.
  V4 NormalizedByTheGuest(const V4& v) {
    const u32 at = Vec(v);
    env.Call<float>(AddressOf(guest::math::routine::Vec3Normalize), at);
    return ReadVec(at);
  }

  // Empties the pool and calls a builder: r3 the pool, then the integers
  // from r4 and the floats from f1, the stacked words at their positions.
  template <class Routine>
  u32 Build(const Routine& routine, std::initializer_list<u32> ints, std::initializer_list<float> floats,
            std::initializer_list<std::pair<unsigned, u32>> stacked = {}, bool in_vector_mode = false) {
    env.Call<void>(AddressOf(guest::world::routine::ConstraintPoolReset), pool);
    return Invoke(routine, ints, floats, stacked, in_vector_mode);
  }
  // The builder on the pool as it is.
  template <class Routine>
  u32 Invoke(const Routine& routine, std::initializer_list<u32> ints, std::initializer_list<float> floats,
             std::initializer_list<std::pair<unsigned, u32>> stacked = {}, bool in_vector_mode = false) {
    return CallRowBuilder(g, AddressOf(routine), pool, ints, floats, stacked, in_vector_mode);
  }
  u32 FrontRow(u32 i) const { return pool + ConstraintPoolField::kRows + sizeof(ConstraintRow) * i; }
  // Counts down from the last slot, so BackRow(0) is the slot at kRowCapacity - 1.
  u32 BackRow(u32 i) const { return FrontRow(ConstraintPoolField::kRowCapacity - 1 - i); }
  u32 Count(u32 field) const { return g.Read<u32>(pool + field); }
  template <class T>
  T Field(u32 row, u32 offset) const {
    return g.Read<T>(row + offset);
  }

  void ExpectVecBits(u32 at, const V4& v, const std::string& what) {
    for (u32 lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(g.Read<u32>(at + 4 * lane), Bits(v[lane])) << what << " lane " << lane;
    }
  }
  // The rows made, in order: velocity kinds from the front, position kinds
  // from the back, every field bit for bit.
  void ExpectRows(const std::vector<Expected>& rows, const std::string& what) {
    u32 front = 0, back = 0;
    // Each end has its own counter, so order matters only among rows of the same end: kinds 0 and
    // 3 are looked for at FrontRow(0) and BackRow(0).
    for (const Expected& e : rows) {
      const bool from_back = e.kind >= 2 && e.kind <= 6;
      const u32 row = from_back ? BackRow(back++) : FrontRow(front++);
      const std::string at = what + " kind " + std::to_string(e.kind);
      EXPECT_EQ(Field<u32>(row, offsetof(ConstraintRow, kind)), e.kind) << at;
      ExpectVecBits(row + offsetof(ConstraintRow, direction), e.direction, at + " direction");
      EXPECT_EQ(Field<u32>(row, offsetof(ConstraintRow, bias)), Bits(e.bias)) << at << " bias";
      EXPECT_EQ(Field<u32>(row, offsetof(ConstraintRow, mass)), Bits(e.mass)) << at << " mass";
      EXPECT_EQ(Field<u32>(row, offsetof(ConstraintRow, limit)), Bits(e.limit)) << at << " limit";
      // An expected result of 0 means the row points at its own result slot.
      EXPECT_EQ(Field<u32>(row, offsetof(ConstraintRow, result)),
                e.result != 0 ? e.result : row + offsetof(ConstraintRow, own_result))
          << at << " result";
      EXPECT_EQ(Field<u32>(row, offsetof(ConstraintRow, run)), e.run) << at;
      EXPECT_EQ(Field<u16>(row, offsetof(ConstraintRow, tag)), e.tag) << at;
      // The order has to follow the row's layout, where these are the first six vectors, 16 bytes
      // apart.
      const V4* vectors[6] = {&e.lin_a, &e.lin_b, &e.ang_a, &e.ang_b, &e.lever_a, &e.lever_b};
      for (u32 k = 0; k < 6; ++k) ExpectVecBits(row + 16 * k, *vectors[k], at + " vector " + std::to_string(k));
    }
    // The counts catch surplus rows, and with an empty list they check that the builder made none.
    EXPECT_EQ(Count(ConstraintPoolField::kFrontCount), front) << what;
    EXPECT_EQ(Count(ConstraintPoolField::kBackCount), back) << what;
  }

  u32 pool = 0, material = 0, limit_object = 0, next_part = 0;
  std::vector<float> masses;
  std::vector<V4> inertias;
  guest::testing::FakeFunction* mass_fake = nullptr;
};

}  // namespace corvale::guest::world::testing
