// Key path orientations and cursor steps: the keys the sample takes, its
// roll bit for bit against a fused multiply-add, and the key a step heads for.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_test.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render::testing {
namespace {

namespace rr = guest::render::routine;
using math::testing::Vec4;

// One set of values feeds both the title data and the expected rolls below. Rolls are in degrees,
// and both ends of the range belong to it, since the wrap tests are strict.
constexpr float kLower = -180.0f, kTurn = 360.0f, kHalf = 180.0f;

class KeyPathsTest : public math::testing::MathTest {
 protected:
  KeyPathsTest() {
    env.PutTitle<float>(guest::core::title::kMathConstHeadingThreshold, kLower);
    env.PutTitle<float>(guest::core::title::kMathConstHeadingWrap, kTurn);
    env.PutTitle<float>(guest::script::title::kHeadingWrapHigh, kHalf);
  }
  // A path of keys at the positions with the rolls, its lengths filled in.
  u32 Path(const std::vector<Vec4>& positions, const std::vector<float>& rolls) {
    // With no positions the object goes back without a write at +88 and without PathFinish, which
    // is the keyless path the sampling test needs.
    const u32 object = env.Alloc(96);
    if (positions.empty()) return object;
    // A 16-byte header precedes the keys and its last word holds their count. Each key takes 32
    // bytes, with the position at 0 and the roll at 16, so key 2 has its roll at data + 80.
    const u32 data = env.Alloc(16 + 32 * static_cast<u32>(positions.size())) + 16;
    g.Write<u32>(data - 4, static_cast<u32>(positions.size()));
    for (size_t k = 0; k < positions.size(); ++k) {
      WriteVector(data + 32 * static_cast<u32>(k), positions[k]);
      g.Write<float>(data + 32 * static_cast<u32>(k) + 16, rolls[k]);
    }
    g.Write<u32>(object + 88, data);
    env.Call(AddressOf(rr::PathFinish), object);
    return object;
  }
};

TEST_F(KeyPathsTest, SamplesTakeTheirKeysAndInterpolateTheRollTheShortWay) {
  // Key k at (k, k * k, 0): the direction between two keys names them.
  auto& angles = env.FakeAt(AddressOf(guest::math::routine::AnglesFromDirection));
  auto& matrix = env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles));
  std::vector<Vec4> directions;
  // The fixed 1.5 and 2.5 mark the matrix arguments as coming from this call; a sample that skips
  // it must pass zeros instead.
  angles.Does([&](PPCContext& c, u8*) {
    directions.push_back(ReadVector(c.r3.u32));
    g.Write<float>(c.r4.u32, 1.5f);
    g.Write<float>(c.r5.u32, 2.5f);
  });
  // The fixed seed keeps the cases repeatable. Two rolls within 179 of zero differ by at most 358,
  // so one turn is enough to correct any difference.
  std::mt19937 random(144);
  std::uniform_real_distribution<float> angle(-179.0f, 179.0f);
  std::vector<Vec4> positions;
  std::vector<float> rolls;
  for (int k = 0; k < 5; ++k) positions.push_back({float(k), float(k * k), 0, 1}), rolls.push_back(angle(random));
  rolls[3] = 170.0f, rolls[4] = -170.0f;  // the short way round crosses the wrap
  const u32 path = Path(positions, rolls), out = env.Alloc(64);

  struct Case {
    float t;
    bool reverse;
    int i, j;
  };
  std::uniform_real_distribution<float> param(0.0f, 4.0f);
  // Here i is the key the sample starts from and j the one it heads for, both before clamping: -2
  // and -1 both become key 0, and 9 becomes key 4.
  std::vector<Case> cases = {{2.5f, false, 2, 3}, {4.0f, false, 4, 4}, {0.3f, true, 1, 0}, {0.0f, true, 0, 0},
                             {3.5f, false, 3, 4}, {3.25f, true, 4, 3}, {-2.0f, false, -2, -1}, {9.0f, true, 4, 4}};
  for (int s = 0; s < 40; ++s) {
    const float t = param(random);
    const bool reverse = s % 2 == 1;
    // Reverse starts at the key above t and heads down, so 2.3 gives 3 then 2, where forward gives
    // 2 then 3.
    const int i = reverse ? int(std::ceil(t)) : int(t);
    cases.push_back({t, reverse, i, reverse ? std::max(i - 1, 0) : std::min(i + 1, 4)});
  }
  for (const Case& c : cases) {
    directions.clear();
    const size_t before = matrix.calls().size();
    // The forward word 0x100 is nonzero, so a routine that tested the whole word for reverse would
    // fail the forward cases.
    env.Call(AddressOf(rr::KeyPathSampleOrientation), path, 0u, out, c.reverse ? 0x101u : 0x100u, c.t);
    ASSERT_EQ(matrix.calls().size(), before + 1);
    const auto& call = matrix.calls().back();
    EXPECT_EQ(call.r[0], out);
    // i and j, clamped into the keys, give the direction (or none).
    const int i = std::clamp(c.i, 0, 4), j = std::clamp(c.j, 0, 4);
    if (i == j) {
      EXPECT_TRUE(directions.empty()) << c.t;
      EXPECT_EQ(call.f[0], 0.0);
      EXPECT_EQ(call.f[1], 0.0);
    } else {
      ASSERT_EQ(directions.size(), 1u) << c.t;
      // The slope between two keys is i + j, 5 for keys 2 and 3, and the sign of dx tells forward
      // from reverse.
      const double dx = j - i, dy = j * j - i * i, n = std::sqrt(dx * dx + dy * dy);
      EXPECT_NEAR(directions[0][0], dx / n, 1e-6) << c.t;
      EXPECT_NEAR(directions[0][1], dy / n, 1e-6) << c.t;
      EXPECT_EQ(call.f[0], 1.5);
      EXPECT_EQ(call.f[1], 2.5);
    }
    float delta = rolls[j] - rolls[i];
    // From 170 to -170 the difference is -340, which becomes +20. At t = 3.5 the roll is then 170
    // + 10 = 180, which stays as it is.
    if (std::fabs(delta) > kHalf) delta = delta >= 0 ? delta - kTurn : delta + kTurn;
    const float f = c.t - float(int(c.t));
    const float weight = c.reverse ? 1.0f - f : f;
    // The operands are doubles and the result is narrowed once; rounding the product to float
    // first could change the last bit and break the exact comparison.
    float roll = float(qel::FusedMultiplyAdd(double(weight), double(delta), double(rolls[i])));
    // Reverse at 3.25 has weight 0.75 and difference -20 from -170: -185 wraps to 175, and the
    // sign change below makes it -175.
    roll = roll > kHalf ? roll - kTurn : roll < kLower ? roll + kTurn : roll;
    if (c.reverse) roll = -roll;
    EXPECT_EQ(float(call.f[2]), roll) << c.t << (c.reverse ? " reverse" : "");
  }

  // No keys: the identity pattern, w lanes untouched, no matrix built.
  const u32 none = Path({}, {}), identity = Scratch(64);
  env.Call(AddressOf(rr::KeyPathSampleOrientation), none, 0u, identity, 0u, 1.0f);
  for (u32 row = 0; row < 4; ++row) {
    for (u32 lane = 0; lane < 3; ++lane) EXPECT_EQ(F(identity + 16 * row + 4 * lane), row == lane ? 1.0f : 0.0f);
    // The fill word must survive in each row's fourth lane, so storing whole 16-byte rows would
    // fail here.
    EXPECT_EQ(W(identity + 16 * row + 12), 0x7F7F7F7Fu);
  }
}

TEST_F(KeyPathsTest, StepsHeadForTheNextKey) {
  // Five keys one apart, so lengths are parameters.
  const u32 path = Path({{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}}, {0, 0, 0, 0, 0});
  const u32 cursor = env.Alloc(16);
  struct Case {
    const char* what;
    float target, current, step, limit_squared, want;
  };
  // The direction comes from the target's side of the current value, and the result is the key at
  // or beyond the stepped position: 1.2 + 1.2 = 2.4 gives 3, 3.5 - 2 = 1.5 gives 1, and 8.5 stops
  // at the last key, 4.
  const Case cases[] = {
      {"forward from 1.2 to 2.4", 4, 1.2f, 1.2f, 1000, 3},
      {"backward from 1.2 to 0.4", 0, 1.2f, 0.8f, 1000, 0},
      {"backward from 3.5 to 1.5", 0, 3.5f, 2.0f, 1000, 1},
      {"forward past the end", 4, 3.5f, 5.0f, 1000, 4},
      {"a step at the limit stays", 4, 1.2f, 1.0f, 16, 1.2f},
      {"a step past the limit stays", 4, 1.2f, 2.0f, 16, 1.2f},
  };
  for (const Case& c : cases) {
    g.Write<float>(cursor + 8, c.target);
    g.Write<float>(cursor + 12, c.current);
    // Exact equality holds because the keys lie at whole numbers and a step that stays returns the
    // current value itself.
    EXPECT_EQ(env.Call<float>(AddressOf(rr::KeyPathNextKeyAfterStep), cursor, path, c.step, c.limit_squared), c.want) << c.what;
  }
}

}  // namespace
}  // namespace corvale::guest::render::testing
