/*
 * Runs the chain solve at 0x82149718 on records built in guest memory and checks which routines it
 * calls, in what order and with which arguments. The fixture fills the records and puts a
 * recording fake at each routine address named below; a test then changes single fields, calls
 * Solve and reads the call names, the fakes' arguments and guest memory. Values travel between
 * fakes: what the target fake writes, the init fake must find. The call names cover the latest
 * Solve alone, because Solve clears them first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/routines.h"
#include "guest/kit/varargs.h"
#include "guest/render/skeleton_pose.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kUpdateChainLink = AddressOf(guest::render::routine::BlendMatrixRecordStep), kPrepare = 0x820D4238, kTarget = 0x820D3E58, kCollect = 0x820D41D0;
constexpr u32 kInit = 0x820A13F8, kAddBone = 0x820AA2A0, kAddConstraint = 0x820AA380, kSetTargets = 0x820AA450;
constexpr u32 kSolve = 0x8213DD78, kApply = 0x820AA618, kTargets = 0x8212E0A0;
constexpr u32 kBones = 6, kChain = 1;

// A six-bone skeleton whose chain 1 holds bones 2, 3, 4 (4's parent is 1),
// a constraint on bone 3, a track record with a ring of two nodes and fakes
// for everything the solving calls, each noting its name in `calls`.
class BoneChainTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82000A10, 1.0f);
    skeleton = env.Alloc(432);
    const u32 bone_definitions = env.Alloc(128 * kBones);
    // Word 0 of a 128-byte definition is the parent. Bone 4 hangs from 1 although 3 precedes it in
    // the chain, so a solve that took the previous chain entry for the parent would pass matrices
    // + 192 where matrices + 64 is expected.
    for (u32 b = 0; b < kBones; ++b) g.Write<u32>(bone_definitions + 128 * b, b == 4 ? 1 : (b == 0 ? 0 : b - 1));
    g.Write<u32>(skeleton + 412, bone_definitions);
    chains = env.Alloc(128 * 2);
    g.Write<u32>(skeleton + 424, chains);
    constraints = env.Alloc(240 * 2);
    g.Write<u32>(skeleton + 428, constraints);
    g.Write<u32>(constraints + 240 + 40, 0x2A);
    SetBones({2, 3, 4});
    // Parallel to the bone list, with -1 for none: bones 2 and 4 have no constraint and bone 3
    // uses record 1, at constraints + 240.
    SetConstraints({-1, 1, -1});

    matrices = Counted(kBones, 64);
    // The floats count up across the array, so a copied matrix names its source: matrix 3 starts
    // at 48.
    for (u32 i = 0; i < 16 * kBones; ++i) g.Write<float>(matrices + 4 * i, static_cast<float>(i));
    pose = env.Alloc(64 * kBones);
    parameters = env.Alloc(80);
    g.Write<s32>(parameters + 56, 7);
    g.Write<float>(parameters + 60, 0.5f);
    g.Write<float>(parameters + 64, 0.75f);

    track = env.Alloc(112);
    node_a = env.Alloc(96);
    node_b = env.Alloc(96);
    // The signed halfword at +66 is the node's bone, with -1 for none. The words at +80 close the
    // ring a, b, a; the track holds the first node at +92 and the current one at +96.
    g.Write<s16>(node_a + 66, 3);
    g.Write<s16>(node_b + 66, -1);
    g.Write<u32>(node_a + 80, node_b);
    g.Write<u32>(node_b + 80, node_a);
    g.Write<u32>(track + 92, node_a);
    g.Write<u32>(track + 96, node_b);
    g.Write<u16>(track + 0, 0x0003);
    g.Write<float>(track + 80, 0.25f);
    g.Write<float>(track + 84, 0.125f);
    g.Write<float>(track + 88, 0.125f);

    Note(kUpdateChainLink, "link");
    Note(kPrepare, "prepare");
    // This Does replaces the one Note set, so it has to record the name itself. It writes 1 to 4
    // and 5 to 8 as two vectors and 9, 10, 11 as three floats; the distinct numbers would show a
    // swapped pointer in the init checks.
    Note(kTarget, "target").Does([this](PPCContext& x, u8*) {
      calls.push_back("target");
      for (u32 lane = 0; lane < 4; ++lane) {
        g.Write<float>(x.r4.u32 + 4 * lane, 1.0f + static_cast<float>(lane));
        g.Write<float>(x.r5.u32 + 4 * lane, 5.0f + static_cast<float>(lane));
      }
      g.Write<float>(x.r6.u32, 9.0f);
      g.Write<float>(x.r7.u32, 10.0f);
      g.Write<float>(x.r8.u32, 11.0f);
    });
    Note(kCollect, "collect");
    Note(kInit, "init").Does([this](PPCContext& x, u8*) {
      calls.push_back("init");
      const u32 s = x.r3.u32;
      init_words = {g.Read<u32>(s + 16), g.Read<u32>(s + 23588), g.Read<u32>(s + 23592)};
      init_vectors = {g.Read<float>(x.r6.u32), g.Read<float>(x.r6.u32 + 12), g.Read<float>(x.r7.u32),
                      g.Read<float>(x.r7.u32 + 12)};
      // The ninth argument goes on the stack. 8 * 8 steps over the eight doubleword slots of the
      // register arguments, and + 4 takes the low word of the big-endian ninth slot. It is read
      // during the call, while r1 still marks the caller's frame.
      ninth_word = g.Read<u32>(x.r1.u32 + kParameterSaveOffset + 8 * 8 + 4);
    });
    Note(kAddBone, "bone");
    Note(kAddConstraint, "constraint");
    Note(kTargets, "targets").Does([this](PPCContext& x, u8*) {
      calls.push_back("targets");
      for (u32 k = 0; k < x.r6.u32; ++k) {
        g.Write<float>(x.r4.u32 + 4 * k, 0.5f);
        g.Write<float>(x.r5.u32 + 4 * k, 0.25f);
      }
    });
    Note(kSetTargets, "set targets");
    Note(kSolve, "solve");
    Note(kApply, "apply");
  }

  // Installs a fake whose default behaviour records its name, and keeps its address for Fake. The
  // fake has to stay in place while the test runs, and a further Does on the returned reference
  // replaces the recording.
  FakeFunction& Note(u32 address, const char* name) {
    FakeFunction& fake = env.FakeAt(address, name);
    fakes[address] = &fake;
    return fake.Does([this, name](PPCContext&, u8*) { calls.push_back(name); });
  }
  const FakeFunction& Fake(u32 address) { return *fakes.at(address); }
  // Returns the address of the elements, with their count in the word just before. Six matrices
  // take 16 + 384 bytes and the 6 lies at data - 4. The 16-byte header leaves the elements as well
  // aligned as the block, up to 16 bytes, and a count of 0 still gives a non-null address.
  u32 Counted(u32 count, u32 size) {
    const u32 data = env.Alloc(16 + count * size) + 16;
    g.Write<u32>(data - 4, count);
    return data;
  }
  void SetBones(const std::vector<u32>& bones) {
    const u32 list = Counted(static_cast<u32>(bones.size()), 4);
    for (u32 k = 0; k < bones.size(); ++k) g.Write<u32>(list + 4 * k, bones[k]);
    g.Write<u32>(chains + 128 * kChain + 116, list);
  }
  void SetConstraints(const std::vector<s32>& indices) {
    const u32 list = Counted(static_cast<u32>(indices.size()), 4);
    for (u32 k = 0; k < indices.size(); ++k) g.Write<s32>(list + 4 * k, indices[k]);
    g.Write<u32>(chains + 128 * kChain + 120, list);
  }
  s32 Solve(s32 ticks = 2) {
    calls.clear();
    return g.CallAt<s32>(0x82149718, track, matrices, pose, ticks, parameters, kChain, skeleton);
  }

  u32 skeleton = 0, chains = 0, constraints = 0, matrices = 0, pose = 0, parameters = 0;
  u32 track = 0, node_a = 0, node_b = 0;
  std::vector<std::string> calls;
  std::map<u32, FakeFunction*> fakes;
  std::array<u32, 3> init_words{};
  std::array<float, 4> init_vectors{};
  u32 ninth_word = 0;
};

TEST_F(BoneChainTest, SolvesTheChainFromItsLastBoneBack) {
  g.Write<u32>(pose, 0);
  EXPECT_EQ(Solve(), 4);
  EXPECT_EQ(calls, (std::vector<std::string>{"link", "link", "prepare", "target", "init", "bone", "bone", "constraint",
                                             "bone", "targets", "set targets", "solve", "apply"}));
  // The nodes: the one with a bone takes its world matrix; the current one is flagged.
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<float>(node_a + 4 * i), static_cast<float>(48 + i));
  const auto& links = Fake(kUpdateChainLink).calls();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ((std::array<u64, 3>{links[0].r[0], links[0].r[1], links[0].r[2]}), (std::array<u64, 3>{node_a, 2, 0}));
  EXPECT_EQ((std::array<u64, 3>{links[1].r[0], links[1].r[1], links[1].r[2]}), (std::array<u64, 3>{node_b, 2, 1}));

  const auto& init = Fake(kInit).calls().back();
  EXPECT_EQ(init.r[1], matrices + 64 * 1) << "the parent of the last bone";
  EXPECT_EQ(init.r[2], chains + 128 * kChain + 48);
  EXPECT_EQ(init_vectors, (std::array<float, 4>{1, 4, 5, 8}));
  EXPECT_EQ((std::array<double, 5>{init.f[0], init.f[1], init.f[2], init.f[3], init.f[4]}),
            (std::array<double, 5>{9, 10, 11, 0.5, 0.75}));
  EXPECT_EQ(ninth_word, 7u);
  EXPECT_EQ(init_words, (std::array<u32, 3>{0, 0, 3}));

  const auto& bones = Fake(kAddBone).calls();
  ASSERT_EQ(bones.size(), 3u);
  // The bones go in as 4, 3, 2, the reverse of the list, and bone 4 must come with the matrix at
  // matrices + 256.
  for (u32 k = 0; k < 3; ++k) {
    const u32 bone = 4 - k;
    EXPECT_EQ(bones[k].r[0], init.r[0]);
    EXPECT_EQ(bones[k].r[1], matrices + 64 * bone);
    EXPECT_EQ(bones[k].r[2], bone);
    EXPECT_EQ(bones[k].r[3], skeleton);
  }
  const auto& constraint = Fake(kAddConstraint).calls().back();
  const u32 k1 = constraints + 240;
  EXPECT_EQ((std::array<u64, 5>{constraint.r[1], constraint.r[2], constraint.r[3], constraint.r[4], constraint.r[5]}),
            (std::array<u64, 5>{k1 + 48, k1 + 112, 0x2A, k1 + 192, k1 + 208}));

  const auto& targets = Fake(kTargets).calls().back();
  EXPECT_EQ(targets.r[0], parameters);
  EXPECT_EQ(targets.r[3], 3u);
  const auto& set = Fake(kSetTargets).calls().back();
  EXPECT_EQ((std::array<u64, 4>{set.r[0], set.r[1], set.r[2], set.r[3]}),
            (std::array<u64, 4>{init.r[0], targets.r[1], targets.r[2], 3}));
  EXPECT_EQ(Fake(kSolve).calls().back().r[0], init.r[0]);
  const auto& apply = Fake(kApply).calls().back();
  EXPECT_EQ((std::array<u64, 4>{apply.r[0], apply.r[1], apply.r[2], apply.r[3]}),
            (std::array<u64, 4>{init.r[0], pose, matrices, matrices}));
  // The weight is stepped before it is applied: apply gets the new 0.5, not the 0.25 the track
  // began with.
  EXPECT_EQ(apply.f[0], 0.5) << "0.25 + 0.125 * 2";
  EXPECT_EQ(g.Read<float>(track + 80), 0.5f);
}

// The solver's start as bound (not faked) takes the count from the ninth
// argument word and the five floats from f1..f5.
TEST_F(BoneChainTest, TheSolverStartReadsTheIterationCountAndFactors) {
  env.RestoreLinked(kInit);
  std::vector<u32> counts;
  std::array<float, 5> factors{};
  // The record is read here because init has run by the time a bone is added. Three bones give
  // three readings of the count per solve.
  env.FakeAt(kAddBone).Does([&](PPCContext& x, u8*) {
    counts.push_back(g.Read<u32>(x.r3.u32));
    for (u32 k = 0; k < 3; ++k) factors[k] = g.Read<float>(x.r3.u32 + 23552 + 4 * k);
    for (u32 k = 0; k < 2; ++k) factors[3 + k] = g.Read<float>(x.r3.u32 + 23260 + 4 * k);
  });
  // Positive counts are kept, while 0 and -3 both become 10.
  for (const auto& [given, used] : {std::pair{7, 7u}, std::pair{0, 10u}, std::pair{-3, 10u}, std::pair{1, 1u}}) {
    g.Write<s32>(parameters + 56, given);
    counts.clear();
    EXPECT_EQ(Solve(), 4);
    EXPECT_EQ(counts, std::vector<u32>(3, used)) << given;
  }
  EXPECT_EQ(factors, (std::array<float, 5>{9, 10, 11, 0.5f, 0.75f}));
}

TEST_F(BoneChainTest, WeightBlendsInAndOutWithOneFusedStep) {
  struct Case {
    const char* what;
    u16 flags;
    float w, rate;
    s32 ticks;
    float expected;
    bool stops;
  };
  // Inputs where the fused step and a separately rounded one differ.
  const Case cases[] = {
      {"blending in", 0x0003, 0.1f, 0.1f, 6, qel::FusedMultiplyAdd(0.1f, 6.0f, 0.1f), false},
      {"blending in past one", 0x0003, 0.75f, 0.125f, 4, 1.0f, false},
      {"blending in from zero at rate zero", 0x0003, 0.0f, 0.0f, 2, 0.0f, false},
      {"blending out", 0x0002, 0.1f, 0.013f, 5, qel::FusedMultiplyAdd(-0.013f, 5.0f, 0.1f), false},
      {"blending out to exactly zero", 0x0002, 0.5f, 0.25f, 2, 0.0f, true},
      {"blending out past zero", 0x0002, 0.5f, 0.25f, 3, 0.0f, true},
      {"blending out from NaN", 0x0002, std::nanf(""), 0.25f, 1, 0.0f, true},
  };
  for (const Case& c : cases) {
    // Bit 0x0100 takes no part in the blending and must survive. Stopping clears 0x0002 alone, so
    // 0x0102 becomes 0x0100.
    g.Write<u16>(track, static_cast<u16>(c.flags | 0x0100));
    g.Write<float>(track + 80, c.w);
    g.Write<float>(track + 84, c.rate);
    g.Write<float>(track + 88, c.rate);
    const s32 result = Solve(c.ticks);
    EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(track + 80)), std::bit_cast<u32>(c.expected)) << c.what;
    EXPECT_EQ(result, c.stops ? -1 : 4) << c.what;
    const bool collected = std::find(calls.begin(), calls.end(), "collect") != calls.end();
    EXPECT_EQ(collected, c.stops) << c.what;
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "init") != calls.end(), !c.stops) << c.what;
    EXPECT_EQ(g.Read<u16>(track), c.stops ? (c.flags | 0x0100) & ~0x0002 : c.flags | 0x0100) << c.what;
  }
  // Shows that the first row can tell the two roundings apart; with equal results it would pass
  // either way.
  EXPECT_NE(std::bit_cast<u32>(qel::FusedMultiplyAdd(0.1f, 6.0f, 0.1f)), std::bit_cast<u32>(0.1f * 6.0f + 0.1f));
}

// Rejection has to come before the first side effect: no call is recorded, not even a link update,
// and the weight keeps its value.
TEST_F(BoneChainTest, ChainsThatCannotBeSolvedDoNothing) {
  struct Case {
    const char* what;
    std::vector<u32> bones;
    bool no_nodes;
  };
  // 51 entries, wrapped with % so that all indices are valid and the length alone can be the
  // reason for the refusal.
  std::vector<u32> many(51);
  for (u32 k = 0; k < many.size(); ++k) many[k] = k % kBones;
  const Case cases[] = {
      {"no track nodes", {2, 3, 4}, true},
      {"no bones", {}, false},
      {"a bone past the matrices", {2, kBones, 4}, false},
      {"more bones than the solver holds", many, false},
  };
  qel::testing::LogCapture log;
  for (const Case& c : cases) {
    SetBones(c.bones);
    g.Write<u32>(track + 92, c.no_nodes ? 0 : node_a);
    const float w = g.Read<float>(track + 80);
    EXPECT_EQ(Solve(), -1) << c.what;
    EXPECT_TRUE(calls.empty()) << c.what;
    EXPECT_EQ(g.Read<float>(track + 80), w) << c.what;
  }
  EXPECT_EQ(log.Count(qel::log::kWarning, {"bone chain names bones"}), 1) << "logged once";
}

TEST_F(BoneChainTest, ShortConstraintListsAndStrayNodeBonesAreSkipped) {
  SetConstraints({1});  // only the first bone (2) has an entry
  // kBones equals the matrix count, so it is the smallest index out of range. The -1 filling below
  // occurs in no matrix, so a wrong copy would show.
  g.Write<s16>(node_b + 66, static_cast<s16>(kBones));
  for (u32 i = 0; i < 16; ++i) g.Write<float>(node_b + 4 * i, -1.0f);
  EXPECT_EQ(Solve(), 4);
  // Bones go in as 4, 3, 2. The list is too short for the first two, which count as unconstrained,
  // so the constraint follows the third bone.
  EXPECT_EQ(calls, (std::vector<std::string>{"link", "link", "prepare", "target", "init", "bone", "bone", "bone",
                                             "constraint", "targets", "set targets", "solve", "apply"}));
  EXPECT_EQ(g.Read<float>(node_b), -1.0f) << "a node bone past the matrices copies nothing";
}

TEST_F(BoneChainTest, ADamagedNodeRingEndsWithTheLogLine) {
  qel::testing::LogCapture log;
  g.Write<u32>(node_b + 80, node_b);  // never returns to the first node
  EXPECT_EQ(Solve(), 4);
  // node_b points at itself, so a walk waiting for node_a would not end. It is cut after 65536
  // link updates, and the solve still goes on and returns 4.
  EXPECT_EQ(Fake(kUpdateChainLink).calls().size(), 65536u);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"bone chain's node ring", "65536"}), 1);
}

}  // namespace
}  // namespace corvale::guest::render
