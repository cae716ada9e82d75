// Smoothed parameters (targets, advances and previews) bit for bit against
// steps rounded one at a time, and the matrix blend stack: pushes, releases
// and the evaluation of its weighted entries.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/tests/math_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render::testing {
namespace {

namespace rr = guest::render::routine;
using math::testing::Bits;
using math::testing::Vec4;
using guest::testing::FakeFunction;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Shared with the math tests, so that "within the threshold" means the same distance in both
// places.
constexpr float kThreshold = math::testing::kEpsilon;

// One rounding to single after each step, in double arithmetic.
float R(double x) { return static_cast<float>(x); }

// Mirrors the 12 guest bytes of a parameter, in this order. A rate of 0 means that the parameter
// is settled and an advance leaves it where it is.
struct Record {
  float current, target, rate;
};

class SmoothedParamsTest : public math::testing::MathTest {
 protected:
  // A block of `records` and a live range holder whose list has `ranges`
  // entries, entry i spanning [lo_i, hi_i].
  void Make(const std::vector<Record>& records, u32 ranges = 0) {
    // The block uses three places: the range holder's handle at +0, the record array's address at
    // +28 and the flag byte at +32. Each one is written here, so nothing depends on what the
    // scratch memory held.
    block = Scratch(36);
    g.Write<u32>(block + 28, 0);
    g.Write<u8>(block + 32, 0);
    if (!records.empty()) {
      const u32 header = env.Alloc(4 + 12 * static_cast<u32>(records.size()) + 16);
      // For three records the word is 0x40000003. A routine that compared an index with the
      // unmasked word would accept indexes far past the array.
      g.Write<u32>(header, 0x40000000u | static_cast<u32>(records.size()));  // a flag bit in the count word
      g.Write<u32>(block + 28, header + 4);
      for (u32 i = 0; i < records.size(); ++i) Put(i, records[i]);
      // This extra record is not counted. Tests read it back to prove that no routine writes
      // behind the last real record.
      Put(static_cast<u32>(records.size()), {7.0f, 7.0f, 7.0f});  // just past the array
    }
    holder = env.Alloc(128);
    const u32 list = env.Alloc(4 + 4 * 8);
    g.Write<u32>(list, ranges);
    // Eight entries exist whatever the count says. An index past the count would thus find
    // plausible bounds, and a missing count check would show up as a computed rate.
    for (u32 i = 0; i < 8; ++i) {
      const u32 entry = env.Alloc(32);
      g.Write<float>(entry + 24, kLow[i % 4]);
      g.Write<float>(entry + 28, kHigh[i % 4]);
      g.Write<u32>(list + 4 + 4 * i, entry);
    }
    g.Write<u32>(holder + 96, list + 4);
    g.Write<u32>(holder + 68, kHandle);
    // The low 16 bits of the handle, 0x11, select the table entry. The holder counts as live only
    // while its word at +68 equals the whole handle.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (kHandle & 0xFFFF), holder);
    g.Write<u32>(block, kHandle);
  }
  void Put(u32 i, const Record& r) {
    // There is no check against the count, which is what lets Make and ExpectRecord reach the
    // record just past the array.
    const u32 at = g.Read<u32>(block + 28) + 12 * i;
    g.Write<float>(at, r.current);
    g.Write<float>(at + 4, r.target);
    g.Write<float>(at + 8, r.rate);
  }
  Record Get(u32 i) {
    const u32 at = g.Read<u32>(block + 28) + 12 * i;
    return {F(at), F(at + 4), F(at + 8)};
  }
  // Comparing bits lets a NaN match itself, tells -0 from 0 and shows a difference of a single
  // rounding.
  void ExpectRecord(u32 i, const Record& want, const char* what) {
    const Record got = Get(i);
    EXPECT_EQ(Bits(got.current), Bits(want.current)) << what << ": current";
    EXPECT_EQ(Bits(got.target), Bits(want.target)) << what << ": target";
    EXPECT_EQ(Bits(got.rate), Bits(want.rate)) << what << ": rate";
  }

  static constexpr u32 kHandle = 0x00030011;
  static constexpr float kLow[4] = {0.1f, -2.5f, 0.0f, 1.0f};
  static constexpr float kHigh[4] = {1.7f, 4.1f, 0.3f, 1.0f};
  u32 block = 0, holder = 0;
};

TEST_F(SmoothedParamsTest, SetTargetArmsARateOnlyInRateModeWithFramesAndADistance) {
  struct Case {
    const char* what;
    u8 flags;
    u32 index;
    s32 frames;
    float value;
    bool dead_holder;
    bool rate_path;
  } cases[] = {
      {"before the first advance", 0x00, 1, 3, 2.0f, false, false},
      {"rate mode, n = 0", 0x08, 1, 0, 2.0f, false, false},
      {"rate mode, rising", 0x08, 1, 3, 2.0f, false, true},
      {"rate mode, falling, n < 0", 0x08, 0, -7, -3.0f, false, true},
      {"within the threshold", 0x08, 1, 3, 0.5f + kThreshold * 0.5f, false, false},
      {"a NaN value", 0x08, 1, 3, kNaN, false, false},
      {"a dead range holder", 0x08, 1, 3, 2.0f, true, false},
      {"an index past the range list", 0x08, 2, 3, 2.0f, false, false},
  };
  for (const Case& c : cases) {
    // Three records but only two ranges: index 2 is a valid parameter without a range, which is
    // one of the cases that must settle at once.
    Make({{0.25f, 9.0f, 0.125f}, {0.5f, 9.0f, 0.125f}, {0.75f, 9.0f, 0.125f}}, 2);
    g.Write<u8>(block + 32, c.flags);
    // The holder's word becomes 0x00040011 while the block still has 0x00030011, so the handle no
    // longer resolves although the table entry is unchanged.
    if (c.dead_holder) g.Write<u32>(holder + 68, kHandle + 0x10000);
    const Record before = Get(c.index);
    // The third argument is an arbitrary word, there to show that the outcome does not depend on
    // it.
    env.Call(AddressOf(rr::SmoothedParamBlockSetTarget), block, c.index, 0xDEADu, c.frames, c.value);
    if (c.rate_path) {
      // The rate comes from the width of the range, not from the distance to the value. For index
      // 1 and 3 frames it is (4.1 - -2.5) / 3 = 2.2; for index 0 and -7 frames it is 1.6 / -7, so
      // the sign of the count carries over.
      const float rate = R(static_cast<double>(R(double{kHigh[c.index]} - kLow[c.index])) / c.frames);
      ExpectRecord(c.index, {before.current, c.value, rate}, c.what);
    } else {
      // Without a rate the value takes effect immediately: current and target both become the
      // value, even a NaN, and any earlier rate is dropped.
      ExpectRecord(c.index, {c.value, c.value, 0.0f}, c.what);
    }
  }
  // An index past the records writes nothing, not even the word after them.
  Make({{0.25f, 9.0f, 0.125f}}, 4);
  // Here four ranges exist for one record, so only the check against the record count can stop the
  // write.
  env.Call(AddressOf(rr::SmoothedParamBlockSetTarget), block, 1u, 0u, 3, 2.0f);
  ExpectRecord(1, {7.0f, 7.0f, 7.0f}, "past the records");
}

// The reference step: ((float) n * sign) * rate, clamped to [-|d|, |d|].
float Step(s32 n, const Record& r) {
  // The sign of the distance gives the direction, and its magnitude is the furthest a step may go,
  // so a step never overshoots the target.
  const float d = R(double{r.target} - r.current), m = std::fabs(d);
  const float step = R(double{R(double(n) * (d >= 0.0f ? 1.0 : -1.0))} * r.rate);
  // The negated comparisons decide what a NaN does: "step > -m" is false for it, so the result is
  // -m. For an ordinary case, a distance of 0.2 with 3 frames at 0.5 gives 1.5, which is cut to
  // 0.2.
  return !(step > -m) ? -m : !(step < m) ? m : step;
}

TEST_F(SmoothedParamsTest, AdvanceAndPreviewStepTowardTheTargetRoundingEachStep) {
  const s32 n = 3;
  struct Case {
    const char* what;
    Record r;
    bool snaps;  // Advance settles it on its target
  } cases[] = {
      {"rising", {0.1f, 0.9f, 0.0371f}, false},
      {"falling", {0.7f, -0.4f, 0.0213f}, false},
      {"clamped to |d|", {0.1f, 0.3f, 0.5f}, false},
      {"clamped to -|d|", {0.3f, 0.1f, 0.5f}, false},
      {"a NaN rate steps by -|d|", {0.1f, 0.3f, kNaN}, false},
      {"within the threshold", {0.5f, 0.5f + kThreshold * 0.5f, 0.25f}, true},
      {"settled", {0.5f, 0.9f, 0.0f}, false},
  };
  std::vector<Record> records;
  for (const Case& c : cases) records.push_back(c.r);
  Make(records);
  const u32 out = Scratch(4 * static_cast<u32>(records.size()));
  // The preview runs first on the same block. It must leave the records alone, or the advance
  // below would start from other values and the shared expectation would not hold.
  env.Call(AddressOf(rr::SmoothedParamBlockPreview), block, n, out);
  for (u32 i = 0; i < records.size(); ++i) ExpectRecord(i, records[i], "the preview changes nothing");
  EXPECT_EQ(g.Read<u8>(block + 32), 0) << "the preview does not set rate mode";
  env.Call(AddressOf(rr::SmoothedParamBlockAdvance), block, n);
  // This is the bit that SetTarget needs before it arms a rate, so a target set before the first
  // advance takes effect at once.
  EXPECT_EQ(g.Read<u8>(block + 32), 0x08);

  bool two_roundings_mattered = false;
  for (u32 i = 0; i < records.size(); ++i) {
    const Case& c = cases[i];
    // A zero rate keeps the current value even when the target differs, as in the settled case
    // with 0.5 and 0.9. A NaN rate is not equal to 0, so it does count as moving.
    const bool moves = c.r.rate != 0.0f && !c.snaps;
    const float moved = moves ? R(double{c.r.current} + Step(n, c.r)) : c.r.current;
    // For a value within the threshold the preview still reports the current value. Only the
    // advance replaces it with the target and clears the rate.
    EXPECT_EQ(Bits(F(out + 4 * i)), Bits(moved)) << c.what << ": preview";
    if (c.snaps) {
      ExpectRecord(i, {c.r.target, c.r.target, 0.0f}, c.what);
    } else {
      ExpectRecord(i, {moved, c.r.target, c.r.rate}, c.what);
    }
    if (moves && !std::isnan(c.r.rate)) {
      const float fused = qel::FusedMultiplyAdd(static_cast<float>(n), c.r.rate, c.r.current);
      two_roundings_mattered |= std::fabs(Step(n, c.r)) < std::fabs(c.r.target - c.r.current) && Bits(fused) != Bits(moved);
    }
  }
  EXPECT_TRUE(two_roundings_mattered);
  ExpectRecord(static_cast<u32>(records.size()), {7.0f, 7.0f, 7.0f}, "past the records");

  // n = 0: the preview writes the current values; the advance still settles
  // values within the threshold.
  Make(records);
  env.Call(AddressOf(rr::SmoothedParamBlockPreview), block, 0, out);
  for (u32 i = 0; i < records.size(); ++i) {
    // The NaN rate is left out because 0 times NaN is still NaN. By the reference step it would
    // move by -|d| even with no frames.
    if (!std::isnan(records[i].rate)) {
      EXPECT_EQ(Bits(F(out + 4 * i)), Bits(records[i].current)) << cases[i].what;
    }
  }

  // A block without records: the advance only sets rate mode.
  Make({});
  // The array address is 0 in this block, so the routine must return before it looks for a count
  // word, yet still after setting the flag.
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::SmoothedParamBlockAdvance), block, n), 0u);
  EXPECT_EQ(g.Read<u8>(block + 32), 0x08);
}

// ---------------------------------------------------------------------------

class MatrixBlendStackTest : public math::testing::MathTest {
 protected:
  MatrixBlendStackTest() {
    // Puts the vector (0, 0, 0, 1) in the title data for the blend routines to read as their
    // default.
    for (u32 k = 0; k < 4; ++k) env.PutTitle<float>(world::title::kBlendDefault + 4 * k, k == 3 ? 1.0f : 0.0f);
    alloc = &env.AddFake("alloc");
    // The allocator is asked for 96 bytes aligned to 16, the size of one entry. The pattern in the
    // returned block makes a field that a push forgets to set stand out.
    alloc->Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, 96u);
      EXPECT_EQ(c.r5.u32, 16u);
      c.r3.u64 = alloc_fails ? 0 : Scratch(96, 0x5A5A5A5A);
    });
    const u32 table = env.Alloc(32), heap = env.Alloc(16);
    // Pushes reach the allocator through the global heap object, its table and the entry at byte
    // 16, so all three links have to be set up.
    g.Write<u32>(table + 16, alloc->address());
    g.Write<u32>(heap, table);
    g.Write<u32>(guest::core::title::kObjectHeap, heap);
    // The fake only records the address. A released entry therefore stays readable, and its
    // address is not handed out again.
    env.FakeAt(AddressOf(guest::objects::routine::ObjectFree), "free").Does([this](PPCContext& c, u8*) { freed.push_back(c.r3.u32); });
    stack = Scratch(112);
    // The stack has a flag halfword at +0, the first entry at +92, the current one at +96 and the
    // count at +100. All of them start at zero, which is the empty stack.
    g.Write<u16>(stack, 0);
    for (u32 at : {92u, 96u, 100u}) g.Write<u32>(stack + at, 0);
  }

  u32 Count() { return g.Read<u32>(stack + 100); }
  u32 Current() { return g.Read<u32>(stack + 96); }
  void Push(u32 matrix, u32 tag, u32 kind, u32 force_new, float rate) {
    env.Call(AddressOf(rr::MatrixBlendStackPush), stack, matrix, tag, kind, 0u, force_new, rate);
  }
  std::vector<u32> Ring() {
    std::vector<u32> ring;
    // Follows the next links from the first entry until they lead back to it. The limit of eight
    // keeps a wrongly linked ring from looping forever, and a test then sees a wrong size.
    for (u32 e = g.Read<u32>(stack + 92); e != 0 && ring.size() < 8;) {
      ring.push_back(e);
      e = g.Read<u32>(e + 80);
      if (e == g.Read<u32>(stack + 92)) break;
    }
    return ring;
  }
  // A ring of entries made by hand: (kind, weight, fourth row, rotation about z).
  struct Entry {
    u16 kind;
    float weight;
    Vec4 row;
    double angle;
  };
  void MakeRing(const std::vector<Entry>& entries) {
    std::vector<u32> at;
    for (const Entry& e : entries) {
      const u32 m = Scratch(96);
      // The rows are (c, s) and (-s, c), so a positive angle shows up as a positive sine in column
      // 1 of row 0. The evaluation test relies on that sign.
      const float c = static_cast<float>(std::cos(e.angle)), s = static_cast<float>(std::sin(e.angle));
      WriteVector(m, {c, s, 0, 0});
      WriteVector(m + 16, {-s, c, 0, 0});
      WriteVector(m + 32, {0, 0, 1, 0});
      WriteVector(m + 48, e.row);
      g.Write<u16>(m + 64, e.kind);
      g.Write<float>(m + 68, e.weight);
      at.push_back(m);
    }
    // Closes the ring in both directions, with next at +80 and previous at +76. The modulo makes a
    // single entry its own neighbour on both sides.
    for (size_t i = 0; i < at.size(); ++i) {
      g.Write<u32>(at[i] + 80, at[(i + 1) % at.size()]);
      g.Write<u32>(at[i] + 76, at[(i + at.size() - 1) % at.size()]);
    }
    g.Write<u32>(stack + 92, at.empty() ? 0 : at[0]);
    // The last entry is the current one, just as after a series of pushes.
    g.Write<u32>(stack + 96, at.empty() ? 0 : at.back());
    g.Write<u32>(stack + 100, static_cast<u32>(at.size()));
  }
  struct Result {
    Vec4 rows[4], vector;
    float position, rotation, vec;
  };
  Result Evaluate() {
    const u32 m = Scratch(64), v = Scratch(16), f = Scratch(12);
    // The outputs are a matrix, a vector and three fractions, and the fractions arrive in the
    // order position, rotation, vector.
    env.Call(AddressOf(rr::MatrixBlendStackEvaluate), stack, m, v, f, f + 4, f + 8);
    return {{ReadVector(m), ReadVector(m + 16), ReadVector(m + 32), ReadVector(m + 48)}, ReadVector(v), F(f), F(f + 4), F(f + 8)};
  }

  FakeFunction* alloc = nullptr;
  bool alloc_fails = false;
  std::vector<u32> freed;
  u32 stack = 0;
};

TEST_F(MatrixBlendStackTest, PushesRewriteTheCurrentEntryOrAddUpToFour) {
  const u32 m1 = Matrix({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
  const u32 m2 = Matrix({{-1, -2, -3, -4}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 1}});
  alloc_fails = true;
  Push(m1, 7, 2, 0, 0.25f);
  EXPECT_EQ(Count(), 0u) << "a failed allocation changes nothing";

  alloc_fails = false;
  // 0x10007 is stored as tag 7 and 0x10002 as kind 2, because both fields are halfwords in the
  // entry.
  Push(m1, 0x10007, 0x10002, 0, 0.25f);  // only the low halves count
  ASSERT_EQ(Count(), 1u);
  const u32 first = Current();
  EXPECT_EQ(Ring(), std::vector<u32>{first});
  // A lone entry links to itself, so later insertions need no special case for a missing
  // neighbour.
  EXPECT_EQ(g.Read<u32>(first + 76), first);
  EXPECT_EQ(F(first + 68), 1.0f) << "the first entry has full weight";
  EXPECT_EQ(ReadVector(first + 48), (Vec4{13, 14, 15, 16}));
  EXPECT_EQ(g.Read<u16>(first + 64), 2);
  EXPECT_EQ(g.Read<u16>(first + 66), 7);

  Push(m2, 9, 1, 0, 0.5f);  // no force-new: the same entry is rewritten
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(ReadVector(first + 48), (Vec4{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(ReadVector(first), (Vec4{-1, -2, -3, -4}));
  EXPECT_EQ(g.Read<u16>(first + 64), 1);
  EXPECT_EQ(g.Read<u16>(first + 66), 9);

  // Each forced push adds an entry behind the current one. The tags are 20, 21 and 22 and the
  // rates 0.75, 1.75 and 2.75, so the entries can be told apart afterwards.
  for (u32 k = 0; k < 3; ++k) Push(m1, 20 + k, 3, 0x101, 0.75f + k);
  ASSERT_EQ(Count(), 4u);
  const std::vector<u32> ring = Ring();
  ASSERT_EQ(ring.size(), 4u);
  EXPECT_EQ(ring[0], first);
  EXPECT_EQ(Current(), ring[3]);
  for (u32 k = 1; k < 4; ++k) {
    EXPECT_EQ(F(ring[k] + 68), 0.0f) << "later entries start at zero weight";
    EXPECT_EQ(g.Read<u16>(ring[k] + 66), 19 + k);
    // The previous links must agree with the next links that Ring followed, since an entry is
    // unlinked through both.
    EXPECT_EQ(g.Read<u32>(ring[k] + 76), ring[k - 1]);
  }
  for (u32 e : ring) EXPECT_EQ(F(e + 72), 2.75f) << "every entry takes the latest rate";

  // The limit is checked before anything is written or allocated, so the rate 9 must not reach the
  // existing entries.
  Push(m2, 30, 4, 1, 9.0f);  // a fifth entry is never made
  EXPECT_EQ(Count(), 4u);
  EXPECT_EQ(alloc->calls().size(), 5u) << "the failed one, the first and three more: the dropped push allocates nothing";
  for (u32 e : ring) EXPECT_EQ(F(e + 72), 2.75f) << "not even the rates change";
}

TEST_F(MatrixBlendStackTest, ReleasesFreeAtMostFourEntriesInRingOrder) {
  // Faded: weight exactly 0 goes (-0 too); with flag 0x0001 the current one stays.
  for (u16 flags : {u16{0}, u16{1}}) {
    // The current entry is the last one, with weight 0. Without the flag it goes as well, and with
    // the flag set it is spared, while the entry of weight 0.5 stays in both cases.
    MakeRing({{1, 0.0f, {}, 0}, {1, 0.5f, {}, 0}, {1, -0.0f, {}, 0}, {1, 0.0f, {}, 0}});
    g.Write<u16>(stack, flags);
    // The order has to be read before the release, because the call unlinks the entries it frees.
    const std::vector<u32> ring = Ring();
    freed.clear();
    env.Call(AddressOf(rr::MatrixBlendStackReleaseFaded), stack);
    std::vector<u32> want = {ring[0], ring[2]};
    if (flags == 0) want.push_back(ring[3]);
    EXPECT_EQ(freed, want) << flags;
    EXPECT_EQ(Count(), 4u - want.size());
    EXPECT_EQ(Ring().size(), 4u - want.size());
  }
  MakeRing({{1, 0.0f, {}, 0}, {1, 0.5f, {}, 0}});
  freed.clear();
  // Weights do not matter here. The flag is still set from the last round above, and the current
  // entry is freed all the same.
  env.Call(AddressOf(rr::MatrixBlendStackReleaseAll), stack);
  EXPECT_EQ(freed.size(), 2u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(g.Read<u32>(stack + 92), 0u);

  // A damaged ring of six: the first four go, and the call returns.
  for (u32 rr_at : {AddressOf(rr::MatrixBlendStackReleaseAll), AddressOf(rr::MatrixBlendStackReleaseFaded)}) {
    // All weights are 0, so the faded release would take every one of the six if it were not
    // limited to four steps.
    MakeRing({{1, 0.0f, {}, 0}, {1, 0.0f, {}, 0}, {1, 0.0f, {}, 0}, {1, 0.0f, {}, 0}, {1, 0.0f, {}, 0}, {1, 0.0f, {}, 0}});
    const std::vector<u32> ring = Ring();
    freed.clear();
    env.Call(rr_at, stack);
    ASSERT_EQ(ring.size(), 6u);
    EXPECT_EQ(freed, std::vector<u32>(ring.begin(), ring.begin() + 4));
  }
}

TEST_F(MatrixBlendStackTest, EvaluationWeighsEachKindAndDividesByThePositionAndVectorWeights) {
  const Vec4 a = {1.1f, 2.3f, -0.7f, 1.0f}, b = {0.3f, -4.9f, 2.2f, 1.0f}, c = {7.3f, 0.1f, 0.9f, 0.0f};
  const float wa = 0.3f, wb = 0.7f, wc = 0.45f, wd = 0.2f;
  const double quarter = std::acos(-1.0) / 2;
  // Kind 1 adds to the position, kind 3 to the rotation, kind 2 to both and kind 4 to the vector.
  // The rows of nines would spoil the sums visibly if an entry were counted where it should not
  // be.
  MakeRing({{1, wa, a, 0},
            {2, wb, b, 0},
            {3, wd, {9, 9, 9, 9}, quarter},
            {4, wc, c, 0},
            {5, 0.9f, {9, 9, 9, 9}, 1.0},    // another kind takes no part
            {2, 0.0f, {9, 9, 9, 9}, 1.0}});  // nor a zero weight
  const Result r = Evaluate();
  bool fused_mattered = false;
  for (u32 k = 0; k < 4; ++k) {
    // Each product and the sum are rounded to single, and the result is multiplied by a rounded
    // reciprocal rather than divided. For k = 0 that is (0.33 + 0.21) * 1 = 0.54.
    const float p = R(double{R(double{R(double{wa} * a[k])} + R(double{wb} * b[k]))} * R(1.0 / R(double{wa} + wb)));
    EXPECT_EQ(Bits(r.rows[3][k]), Bits(p)) << k;
    EXPECT_EQ(Bits(r.vector[k]), Bits(R(double{R(double{wc} * c[k])} * R(1.0 / wc)))) << k;
    // Checks the inputs themselves: at least one component must differ between fused and separate
    // rounding, or the bit comparison above could not tell the two apart.
    fused_mattered |= Bits(qel::FusedMultiplyAdd(wb, b[k], R(double{wa} * a[k]))) != Bits(R(double{R(double{wa} * a[k])} + R(double{wb} * b[k])));
  }
  EXPECT_TRUE(fused_mattered);
  // The total is made of the position and vector weights alone, 1.0 + 0.45 = 1.45. The rotation
  // weight of 0.9 is divided by it too, giving about 0.62, so the three fractions need not add up
  // to 1.
  const float wp = R(double{wa} + wb), wr = R(double{wb} + wd), t = R(double{wc} + wp);
  EXPECT_EQ(Bits(r.position), Bits(R(double{wp} / t)));
  EXPECT_EQ(Bits(r.rotation), Bits(R(double{wr} / t)));
  EXPECT_EQ(Bits(r.vec), Bits(R(double{wc} / t)));
  // The rotation: the kind-2 entry (angle 0) replaces the start, then the
  // quarter turn joins at wd / (wb + wd).
  const double angle = quarter * (wd / (wb + wd));
  EXPECT_NEAR(r.rows[0][0], std::cos(angle), 1e-5);
  EXPECT_NEAR(r.rows[0][1], std::sin(angle), 1e-5);
  EXPECT_NEAR(r.rows[1][0], -std::sin(angle), 1e-5);
  EXPECT_NEAR(r.rows[2][2], 1.0, 1e-5);
}

TEST_F(MatrixBlendStackTest, AnEmptyOrRotationOnlyStackGivesZeroFractions) {
  for (bool rotation_only : {false, true}) {
    // In the second round the total of position and vector weights is 0 although a rotation takes
    // part, so the division must be avoided there as well as for an empty stack.
    MakeRing(rotation_only ? std::vector<Entry>{{3, 0.5f, {9, 9, 9, 9}, std::acos(-1.0) / 2}} : std::vector<Entry>{});
    const Result r = Evaluate();
    // The fourth component is 0 too, so without a position entry the row is not that of an
    // ordinary transform.
    EXPECT_EQ(r.rows[3], (Vec4{0, 0, 0, 0})) << rotation_only;
    EXPECT_EQ(r.vector, (Vec4{0, 0, 0, 0})) << rotation_only;
    // Even the rotation fraction is 0 for an entry of weight 0.5, because the total it would be
    // divided by is 0.
    for (float f : {r.position, r.rotation, r.vec}) EXPECT_EQ(Bits(f), Bits(0.0f)) << rotation_only;
    // The start rotation is the identity; a lone rotation entry replaces it.
    EXPECT_NEAR(r.rows[0][0], rotation_only ? 0.0 : 1.0, 1e-6) << rotation_only;
    EXPECT_NEAR(r.rows[0][1], rotation_only ? 1.0 : 0.0, 1e-6) << rotation_only;
    EXPECT_NEAR(r.rows[2][2], 1.0, 1e-6) << rotation_only;
  }
  // Bit 0 of the guard word marks the start rotation as set up, and it stays set after both
  // evaluations.
  EXPECT_EQ(g.Read<u32>(title::kBlendStartQuaternionGuard) & 1, 1u) << "the start rotation is copied once";
}

}  // namespace
}  // namespace corvale::guest::render::testing
