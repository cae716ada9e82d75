#include "guest/math/tests/math_test.h"
#include "guest/core/routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

class RandomConeTest : public MathTest {
 protected:
  // Fakes for one pair of generators: a fixed float and counting integers.
  struct Generators {
    guest::testing::FakeFunction* random_float;
    guest::testing::FakeFunction* random_int;
  };
  Generators Bind(u32 float_address, u32 int_address, double value, u32 first_int) {
    Generators generators;
    generators.random_float = &env.FakeAt(float_address).ReturnsFloat(value);
    next_int_ = first_int;
    generators.random_int = &env.FakeAt(int_address).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = next_int_;
      next_int_ += 0x10000000;
    });
    return generators;
  }
  u32 next_int_ = 0;
};

TEST_F(RandomConeTest, AZeroAngleGivesTheAxis) {
  Bind(AddressOf(guest::core::routine::RandomFloat), AddressOf(guest::core::routine::RandomInt), 0.37, 0x12345678);
  const u32 marker = 0x7F7F7F7F;
  const u32 out = Scratch(16, marker);
  env.Call(AddressOf(guest::math::routine::RandomConeDirection), out, 0.0f);
  EXPECT_EQ(F(out), 0.0f);
  EXPECT_EQ(F(out + 4), 1.0f);
  EXPECT_EQ(F(out + 8), 0.0f);
  EXPECT_EQ(W(out + 12), marker);
}

TEST_F(RandomConeTest, TheAzimuthTurnsFromXTowardsZ) {
  // A random float of one, a quarter turn at most, and a quarter of the
  // integer range: the direction lies in the x-z plane along +z.
  const auto generators = Bind(AddressOf(guest::core::routine::RandomFloat), AddressOf(guest::core::routine::RandomInt), 1.0, 0x40000000);
  const u32 out = Scratch(16);
  env.Call(AddressOf(guest::math::routine::RandomConeDirection), out, 90.0f);
  EXPECT_THAT(ReadXyz(out), XyzNear(Vec3{0, 0, 1}));
  EXPECT_EQ(F(out + 4), static_cast<float>(std::cos(static_cast<double>(90.0f * kAngleFactor))));
  EXPECT_EQ(generators.random_float->calls().size(), 1u);
  EXPECT_EQ(generators.random_int->calls().size(), 1u);

  // The next integer advances the azimuth by 0x10000000 of the turn.
  env.Call(AddressOf(guest::math::routine::RandomConeDirection), out, 90.0f);
  EXPECT_THAT(ReadXyz(out), XyzNear(Vec3{-0.38268343f, 0, 0.9238795f}));
}

TEST_F(RandomConeTest, TheUnseededFormUsesTheUnseededGenerators) {
  const auto seeded = Bind(AddressOf(guest::core::routine::RandomFloat), AddressOf(guest::core::routine::RandomInt), 0.0, 0);
  const auto unseeded = Bind(AddressOf(guest::core::routine::RandomFloatUnseeded), AddressOf(guest::core::routine::RandomIntUnseeded), 0.5, 0);
  const u32 out = Scratch(16);
  env.Call(AddressOf(guest::math::routine::RandomConeDirectionUnseeded), out, 60.0f);
  EXPECT_TRUE(seeded.random_float->calls().empty());
  EXPECT_TRUE(seeded.random_int->calls().empty());
  EXPECT_EQ(unseeded.random_float->calls().size(), 1u);
  EXPECT_EQ(unseeded.random_int->calls().size(), 1u);
  // Half of 60 degrees from +y, azimuth zero: towards +x.
  EXPECT_THAT(ReadXyz(out), XyzNear(Vec3{0.5f, 0.8660254f, 0}));
}

}  // namespace
}  // namespace corvale::guest::math::testing
