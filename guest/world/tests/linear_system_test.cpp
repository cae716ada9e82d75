/*
 * Tests a guest routine that solves systems of up to 32 equations by scaled elimination with row
 * pivoting. A host version repeats the same single-precision steps, so results can be compared bit
 * for bit, and a separate double-precision elimination confirms that they are close to the true
 * solution. The fixture writes the same three constants to title data and keeps them for the host
 * version, so both sides work from equal values. Snapshots of the matrix, the solution and the
 * right-hand side show that a solve changes only the first n solution words and a refusal changes
 * none.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/world/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::world::testing {
namespace {

namespace routine = guest::world::routine;

// Unused words hold this pattern so that a write outside the expected range shows up in the
// snapshots.
constexpr u32 kGuard = 0xFEEDFACE;

struct Constants {
  float zero, one, threshold;
};

// The solver's steps on host floats: equilibrated rows, pivots through a
// permutation, each update a - f * c fused and rounded once (or, to show the
// fusion matters, rounded twice).
bool Reference(const std::vector<float>& a, const std::vector<float>& b, u32 n, const Constants& c,
               std::vector<float>& x, bool fused = true) {
  const auto update = [fused](float f, float v, float s) {
    if (fused) return static_cast<float>(qel::FusedMultiplyAdd(-double(f), double(v), double(s)));
    const float product = f * v;
    return s - product;
  };
  // Each working row has one extra column for the right-hand side, which is then scaled and
  // eliminated along with the coefficients.
  std::vector<std::vector<float>> w(n, std::vector<float>(n + 1));
  std::vector<u32> p(n);
  for (u32 r = 0; r < n; ++r) {
    p[r] = r;
    float m = c.zero;
    // The search starts at the title zero and needs a strictly larger magnitude. With that value
    // at 0.5, a row whose largest entry is 0.5 finds nothing and the system is refused.
    for (u32 k = 0; k < n; ++k) m = std::fabs(a[32 * r + k]) > m ? std::fabs(a[32 * r + k]) : m;
    if (m == c.zero) return false;
    // The right-hand side is scaled by the same factor, so the solution does not change. For 4x =
    // 2 with one at 1, the factor is 0.25 and the row becomes 1x = 0.5.
    const float s = c.one / m;
    for (u32 k = 0; k < n; ++k) w[r][k] = a[32 * r + k] * s;
    w[r][n] = b[r] * s;
  }
  // The last column needs no elimination, so its pivot skips this loop and is later compared with
  // zero only, not with the threshold.
  for (u32 i = 0; i + 1 < n; ++i) {
    float m = c.zero;
    u32 at = i;
    for (u32 q = i; q < n; ++q) {
      // The strict comparison keeps the first of several equal candidates, which decides the row
      // order and so the rounding of the result.
      if (std::fabs(w[p[q]][i]) > m) m = std::fabs(w[p[q]][i]), at = q;
    }
    if (m == c.zero) return false;
    // Only the indices are exchanged and the rows stay where they are, so later accesses must go
    // through the permutation.
    std::swap(p[at], p[i]);
    const float pivot = w[p[i]][i];
    // A pivot exactly at the threshold is refused.
    if (std::fabs(pivot) <= c.threshold) return false;
    for (u32 j = i + 1; j < n; ++j) {
      const float f = w[p[j]][i] / pivot;
      w[p[j]][i] = c.zero;
      for (u32 k = i + 1; k <= n; ++k) w[p[j]][k] = update(f, w[p[i]][k], w[p[j]][k]);
    }
  }
  if (w[p[n - 1]][n - 1] == c.zero) return false;
  x.assign(n, 0.0f);
  // The unknowns are found from the last to the first, since each needs those after it. Testing
  // before the decrement lets the unsigned index stop after zero.
  for (u32 i = n; i-- > 0;) {
    float s = w[p[i]][n];
    for (u32 k = i + 1; k < n; ++k) s = update(w[p[i]][k], x[k], s);
    x[i] = s / w[p[i]][i];
  }
  return true;
}

class LinearSystemTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // A value of 2 for one makes the scaling depend visibly on title data: the largest entry of a
    // row becomes about 2, not 1.
    Use({0.0f, 2.0f, 1.0f / 4096});
    // The matrix has 16 extra bytes, and both vectors have a 33rd word, to catch writes past the
    // largest size.
    a = env.Alloc(32 * 32 * 4 + 16);
    x = env.Alloc(33 * 4);
    b = env.Alloc(33 * 4);
  }
  void Use(const Constants& c) {
    constants = c;
    env.PutTitle<float>(guest::core::title::kFloatZero, c.zero);
    env.PutTitle<float>(guest::core::title::kFloatOne, c.one);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, c.threshold);
  }
  // A (32 x 32, unused entries a guard pattern), b and x (33 words, guards
  // past n).
  void Put(const std::vector<float>& matrix, const std::vector<float>& rhs) {
    for (u32 i = 0; i < 32 * 32 + 4; ++i) g.Write<u32>(a + 4 * i, kGuard);
    for (u32 i = 0; i < matrix.size(); ++i) g.Write<float>(a + 4 * i, matrix[i]);
    for (u32 i = 0; i < 33; ++i) {
      g.Write<u32>(x + 4 * i, kGuard);
      g.Write<u32>(b + 4 * i, kGuard);
    }
    for (u32 i = 0; i < rhs.size(); ++i) g.Write<float>(b + 4 * i, rhs[i]);
  }
  // The order matrix, solution, right-hand side matters, because the random test finds the
  // solution in the snapshot by its byte offset.
  std::vector<u8> Memory() {
    std::vector<u8> bytes;
    for (const auto& [at, size] : {std::pair{a, 32u * 32 * 4 + 16}, std::pair{x, 33u * 4}, std::pair{b, 33u * 4}}) {
      bytes.insert(bytes.end(), g.Host(at), g.Host(at) + size);
    }
    return bytes;
  }
  u32 Solve(u32 n) { return env.Call<u32>(AddressOf(routine::SolveLinearSystem), 0xDEAD0000u, a, x, b, n); }
  std::vector<float> X(u32 n) {
    std::vector<float> out(n);
    for (u32 i = 0; i < n; ++i) out[i] = g.Read<float>(x + 4 * i);
    return out;
  }
  Constants constants{};
  u32 a = 0, x = 0, b = 0;
};

// Diagonally weighted random systems of every size: bit for bit the fused
// single-precision steps, and near the double-precision solution.
TEST_F(LinearSystemTest, RandomSystemsMatchTheFusedStepsAndTheExactSolution) {
  std::mt19937 random(146);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  bool fusion_shows = false;
  for (u32 n = 1; n <= 32; ++n) {
    SCOPED_TRACE(n);
    std::vector<float> matrix(32 * 32, 0.0f), rhs(n);
    for (u32 i = 0; i < n; ++i) {
      rhs[i] = 8.0f * value(random);
      // Rows shuffled so that the pivots come through the permutation.
      const u32 diagonal = (i + 3) % n;
      // The heavy entry is at least n - 1 while the others sum to at most n - 1 in magnitude,
      // which keeps the systems well conditioned. For n = 5 the heavy entry of row 0 is in column
      // 3, so rows have to be exchanged.
      for (u32 k = 0; k < n; ++k) matrix[32 * i + k] = value(random) + (k == diagonal ? float(n) : 0.0f);
    }
    Put(matrix, rhs);
    const std::vector<u8> before = Memory();
    ASSERT_EQ(Solve(n), 1u);

    std::vector<float> expected, unfused;
    ASSERT_TRUE(Reference(matrix, rhs, n, constants, expected));
    const std::vector<float> got = X(n);
    for (u32 i = 0; i < n; ++i) EXPECT_EQ(std::bit_cast<u32>(got[i]), std::bit_cast<u32>(expected[i])) << "x" << i;
    Reference(matrix, rhs, n, constants, unfused, false);
    // Rounding twice need not change every system, so it is enough that one of the 32 sizes gives
    // a different result.
    fusion_shows = fusion_shows || unfused != expected;

    // Double elimination with partial pivoting on the original rows.
    std::vector<std::vector<double>> m(n, std::vector<double>(n + 1));
    for (u32 i = 0; i < n; ++i) {
      for (u32 k = 0; k < n; ++k) m[i][k] = matrix[32 * i + k];
      m[i][n] = rhs[i];
    }
    for (u32 i = 0; i < n; ++i) {
      u32 best = i;
      // This elimination does no scaling and swaps whole rows, so it does not share the host
      // version's steps and can expose an error common to both others.
      for (u32 r = i + 1; r < n; ++r) best = std::fabs(m[r][i]) > std::fabs(m[best][i]) ? r : best;
      std::swap(m[i], m[best]);
      for (u32 r = i + 1; r < n; ++r) {
        const double f = m[r][i] / m[i][i];
        for (u32 k = i; k <= n; ++k) m[r][k] -= f * m[i][k];
      }
    }
    std::vector<double> exact(n);
    for (u32 i = n; i-- > 0;) {
      double s = m[i][n];
      for (u32 k = i + 1; k < n; ++k) s -= m[i][k] * exact[k];
      exact[i] = s / m[i][i];
    }
    for (u32 i = 0; i < n; ++i) EXPECT_NEAR(got[i], exact[i], 1e-5) << "x" << i;

    // A and b untouched, x written only up to n.
    std::vector<u8> after = Memory();
    // The n solution words are put back to their earlier contents at offset 4112, where the
    // solution starts. Any difference that remains is a write the solver should not have made.
    std::memcpy(after.data() + 32 * 32 * 4 + 16, before.data() + 32 * 32 * 4 + 16, 4 * n);
    EXPECT_EQ(after, before);
  }
  EXPECT_TRUE(fusion_shows) << "no system shows the single rounding of the updates";
}

// Singular and badly pivoted systems, the threshold on both sides, the zero
// title value as the start of each search, and refused sizes.
TEST_F(LinearSystemTest, SingularSystemsAndRefusedSizesWriteNothing) {
  struct Case {
    const char* name;
    Constants constants;
    u32 n;
    std::vector<float> rows;  // n x n, packed
    std::vector<float> rhs;
    u32 solved;
    std::vector<float> solution;  // when given
  };
  const Constants plain{0.0f, 1.0f, 1.0f / 4096};
  // The equal rows of size 2 pass the first pivot and fail only at the final check, where the last
  // coefficient has become zero. In the threshold cases the largest entry of each row is 1, so
  // scaling leaves the pivots alone: 0.0625 equals the threshold and is refused, while 0.125
  // passes.
  const std::vector<Case> cases = {
      {"n = 1", plain, 1, {4.0f}, {2.0f}, 1, {0.5f}},
      {"n = 1, zero coefficient", plain, 1, {0.0f}, {2.0f}, 0, {}},
      {"zero row", plain, 3, {1, 2, 3, 0, 0, 0, 4, 5, 7}, {1, 2, 3}, 0, {}},
      {"equal rows", plain, 3, {1, 2, 3, 1, 2, 3, 4, 5, 7}, {1, 2, 3}, 0, {}},
      {"equal rows last", plain, 2, {1, 2, 1, 2}, {1, 1}, 0, {}},
      {"zero diagonal, pivoted", plain, 2, {0, 1, 1, 0}, {3, 5}, 1, {5, 3}},
      {"zero diagonal, three", plain, 3, {0, 0, 2, 0, 4, 0, 8, 0, 0}, {2, 8, 32}, 1, {4, 2, 1}},
      {"pivot at the threshold", {0.0f, 1.0f, 0.0625f}, 2, {0.0625f, 1, 0.03125f, -1}, {1, 1}, 0, {}},
      {"pivot above the threshold", {0.0f, 1.0f, 0.0625f}, 2, {0.125f, 1, 0.0625f, -1}, {0.25f, 0.25f}, 1, {}},
      {"a row whose largest entry is the zero value", {0.5f, 1.0f, 1.0f / 4096}, 2, {0.5f, -0.25f, 1, 1},
       {1, 1}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(c.constants);
    std::vector<float> matrix(32 * 32, 0.0f);
    for (u32 i = 0; i < c.n; ++i) {
      // The packed n by n values are spread over rows that are always 32 floats wide, whatever the
      // system size.
      for (u32 k = 0; k < c.n; ++k) matrix[32 * i + k] = c.rows[c.n * i + k];
    }
    Put(matrix, c.rhs);
    std::vector<float> expected;
    const bool solvable = Reference(matrix, c.rhs, c.n, c.constants, expected);
    const std::vector<u8> before = Memory();
    // The host version has to agree with the verdict written in the table before it is used to
    // judge the guest routine.
    ASSERT_EQ(solvable, c.solved == 1);
    EXPECT_EQ(Solve(c.n), c.solved);
    if (solvable) {
      EXPECT_EQ(X(c.n), expected);
      if (!c.solution.empty()) {
        EXPECT_EQ(X(c.n), c.solution);
      }
    } else {
      // A refused system must leave the solution words alone too, even when the failure is found
      // only after elimination has begun.
      EXPECT_EQ(Memory(), before);
    }
  }

  Use(plain);
  std::vector<float> matrix(32 * 32);
  // Index 33 * i is row i, column i, so this is the identity matrix. It can be solved at every
  // valid size, which leaves the size itself as the only reason for a refusal.
  for (u32 i = 0; i < 32; ++i) matrix[33 * i] = 1.0f;
  Put(matrix, std::vector<float>(32, 1.0f));
  const std::vector<u8> before = Memory();
  // These are the values just below and just above the accepted range, and one that would be
  // negative if read as signed.
  for (const u32 n : {0u, 33u, 0x80000000u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Solve(n), 0u);
    EXPECT_EQ(Memory(), before);
  }
}

}  // namespace
}  // namespace corvale::guest::world::testing
