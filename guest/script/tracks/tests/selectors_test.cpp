// Selector scores and paths over scratch objects: the self-scoring class and
// the selector cast are fakes that know which objects are of which class; the
// handle-score evaluator is a fake that answers each child's score or, for a
// nested selector, asks the selector score again.
#include <cmath>
#include <map>
#include <set>

#include "guest/core/title_data.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/selectors.h"

namespace corvale::guest::script::tracks {
namespace {

using guest::testing::FakeCall;
using guest::testing::FakeFunction;
using script::testing::ObjectWorldTest;

// This is written into the title slot kFloatMinusOne in SetUp, and its value differs from -1 on
// purpose of the checks: a score that matches it must have been read from title data, not from a
// literal.
constexpr float kNone = -99.0f;
constexpr u32 kSelfScoringType = 0x8200F000;

// SetUp fakes the routines that the score evaluation calls, and the helpers below build the
// objects it walks. The fakes look in the sets and maps at call time, so a test may register an
// object after SetUp has run. Results come back in three places: the returned score, the index
// stored in the selector, and the path table in `record`.
class SelectorTest : public ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, kNone);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.FakeAt(AddressOf(guest::script::keys::routine::Class717GetType)).Returns(kSelfScoringType);
    // Both conditions must hold for a yes: the object was registered as self-scoring and the type
    // asked about is the one the faked type getter returned. The register is read before the
    // answer overwrites it.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = self_scoring.contains(c.r3.u32) && c.r4.u32 == kSelfScoringType ? 1 : 0;
    });
    env.FakeAt(AddressOf(routine::Class718DynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = selectors.contains(c.r3.u32) ? c.r3.u32 : 0;
    });
    // A handle in `nested` goes back through the selector score with the caller's own first two
    // arguments, so recursion runs through the real evaluation. For other handles `scores.at`
    // throws when no score was registered, so an unexpected child cannot pass as a zero score.
    env.FakeAt(AddressOf(guest::script::routine::SumGraphValues)).Does([this](PPCContext& c, u8* b) {
      const u32 handle = c.r5.u32;
      if (nested.contains(handle)) {
        Guest inner(c, b);
        c.f[1] = inner.Call(guest::script::routine::EvaluateSelectorScore, c.r3.u32, c.r4.u32, handle);
      } else {
        c.f[1] = scores.at(handle);
      }
    });
    element = &env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement)).ReturnsFloat(0.0);
    // The sequence repeats when it runs out. With the default {5} each draw is 5, and a test that
    // needs different draws replaces `randoms` first.
    env.FakeAt(AddressOf(guest::core::routine::RandomIntUnseeded)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = randoms.at(next_random++ % randoms.size());
    });
    owner = env.Alloc(1024);
    record = env.Alloc(256);
    // The path pushes are given `owner` and the tests read their result from `record`, so this
    // link must be in place before a push.
    g.Write<u32>(owner + 868, record);
  }
  // A selector over `children` (handles); returns its handle.
  u32 Selector(std::vector<u32> children, u8 first_scored = 0, u32 chosen = 7) {
    // An empty child list is stored as a zero pointer, not as an array of count 0. The default
    // chosen index 7 lies past the child lists used here, so finding 7 afterwards means that no
    // choice was written.
    const u32 object = Object({}, 256);
    g.Write<u8>(object + kSelectorFirstScored, first_scored);
    g.Write<u32>(object + kSelectorChildren, children.empty() ? 0 : Counted(children));
    g.Write<u32>(object + kSelectorChosen, chosen);
    selectors.insert(object);
    // Each object takes a fresh slot, which keeps earlier handles alive. The counter starts at 10
    // and stays below slots 40 and 50, which two tests fill by hand.
    return Live(object, next_slot++);
  }
  // A plain child with a score; returns its handle.
  u32 Child(float score) {
    const u32 handle = Live(Object({}, 256), next_slot++);
    scores[handle] = score;
    return handle;
  }
  // The low 16 bits of a handle select a four-byte entry of the handle table, and that entry is
  // the object's address.
  u32 Of(u32 handle) { return g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF)); }
  float Score(u32 handle) { return env.Call<float>(0x82227CD8, 0x5150u, owner, handle); }
  u32 Chosen(u32 handle) { return g.Read<u32>(Of(handle) + kSelectorChosen); }

  std::set<u32> self_scoring, selectors, nested;
  std::map<u32, float> scores;
  std::vector<u32> randoms{5};
  size_t next_random = 0;
  u32 next_slot = 10;
  u32 owner = 0, record = 0;
  FakeFunction* element = nullptr;
};

TEST_F(SelectorTest, ChoosesTheLowestScoreAndRunsItsElement) {
  struct Case {
    const char* name;
    std::vector<float> scores;
    u8 first_scored;
    u32 chosen;
    float result;
  };
  // For {1, 1, 1} the draw 5 mod 3 is 2, so the third tie wins. For {2, 2, 1, 4} the 1 at index 2
  // displaces the ties at 0 and 1. With first_scored set, {none, 5, 2} stops at index 1 and gives
  // 5, although 2 is lower.
  const Case cases[] = {
      {"lowest of 3 1 2", {3, 1, 2}, 0, 1, 1},
      {"three ties take random 5 mod 3", {1, 1, 1}, 0, 2, 1},
      {"a later lower score resets the ties", {2, 2, 1, 4}, 0, 2, 1},
      {"no child scored keeps the old index", {kNone, kNone}, 0, 7, kNone},
      {"first scored takes the first with a score", {kNone, 5, 2}, 1, 1, 5},
  };
  for (const Case& c : cases) {
    std::vector<u32> children;
    for (const float s : c.scores) children.push_back(Child(s));
    const u32 selector = Selector(children, c.first_scored);
    // The element fake is shared by all the cases and its call list keeps growing, so each case
    // compares against the count before its own evaluation.
    const size_t runs = element->calls().size();
    EXPECT_EQ(Score(selector), c.result) << c.name;
    EXPECT_EQ(Chosen(selector), c.chosen) << c.name;
    ASSERT_EQ(element->calls().size(), runs + 1) << c.name << ": the selector's element runs";
    EXPECT_EQ(element->calls().back().r[0], Of(selector) + kSelectorElement) << c.name;
    // The element's second argument is the address of a word that holds the owner, hence the extra
    // read.
    EXPECT_EQ(g.Read<u32>(element->calls().back().r[1]), owner) << c.name;
  }
}

TEST_F(SelectorTest, TiesFollowTheRandomSequence) {
  randoms = {4, 9, 2};
  // The draw indexes the list of tied children, not the child list. A draw of 2 therefore picks
  // the third tie, which is child 3, and the child with score 3 at index 2 is passed over.
  const u32 selector = Selector({Child(1), Child(1), Child(3), Child(1)});
  std::vector<u32> chosen;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Score(selector), 1.0f);
    chosen.push_back(Chosen(selector));
  }
  // Ties {0, 1, 3}: 4 mod 3, 9 mod 3, 2 mod 3.
  EXPECT_EQ(chosen, (std::vector<u32>{1, 0, 3}));
}

TEST_F(SelectorTest, NothingToScoreGivesTheNoScoreValue) {
  const u32 dead_child = Live(Object({}, 256), 40, 1);
  Live(Object({}, 256), 40, 2);  // the slot now holds another object
  // The live child comes first and has a usable score, so the untouched index shows that one dead
  // child discards what was already scored.
  const u32 with_dead = Selector({Child(1), dead_child});
  EXPECT_EQ(Score(with_dead), kNone);
  EXPECT_EQ(Chosen(with_dead), 7u) << "a dead child ends the evaluation before the choice";
  EXPECT_TRUE(element->calls().empty()) << "and the element does not run";
  EXPECT_EQ(Score(Selector({})), kNone);
  EXPECT_EQ(Score(0), kNone) << "a zero handle";
  EXPECT_EQ(Score(dead_child), kNone) << "a dead handle";
  EXPECT_TRUE(element->calls().empty());
}

TEST_F(SelectorTest, SelfScoringObjectsAskTheirOwnVirtuals) {
  FakeFunction& can = env.AddFake("can score").Returns(0);
  FakeFunction& score = env.AddFake("score").ReturnsFloat(2.5);
  // Slot 19 answers whether the object can score now, and slot 18 gives the score. Slot 18 must
  // stay uncalled while slot 19 answers 0.
  const u32 object = Object({{19, &can}, {18, &score}});
  self_scoring.insert(object);
  const u32 handle = Live(object, 50);
  EXPECT_EQ(Score(handle), kNone);
  EXPECT_TRUE(score.calls().empty());
  can.Returns(1);
  EXPECT_EQ(Score(handle), 2.5f);
  ASSERT_EQ(score.calls().size(), 1u);
  EXPECT_EQ(score.calls()[0].r[1], owner);
}

TEST_F(SelectorTest, ACyclicTreeEndsAtTheDepthBound) {
  const u32 selector = Selector({});
  // The selector's handle exists only once it has been created, so the link to itself has to be
  // written afterwards.
  g.Write<u32>(Of(selector) + kSelectorChildren, Counted({selector}));
  nested.insert(selector);
  EXPECT_EQ(Score(selector), kNone);
  // The element runs once for each level entered, so the call count measures the depth. No level
  // finds a scored child, which is why the result is the no-score value.
  EXPECT_EQ(element->calls().size(), static_cast<size_t>(kMaxSelectorDepth));
  // The bound is per evaluation: a fresh one goes as deep again.
  EXPECT_EQ(Score(selector), kNone);
  EXPECT_EQ(element->calls().size(), 2u * kMaxSelectorDepth);
}

TEST_F(SelectorTest, PushesTheChosenPathInOrder) {
  // root -> chosen child A; A lists selectors S1 and S2, whose chosen
  // children are B and C.
  const u32 b = Child(0), c = Child(0);
  // S1 has chosen index 1, which is `b`, and S2 has chosen index 0, which is `c`. The unchosen
  // first child of S1 must not appear in the path.
  const u32 s1 = Selector({Child(0), b}, 0, 1), s2 = Selector({c}, 0, 0);
  const u32 a = Child(0);
  g.Write<u32>(Of(a) + kChosenFurther, Counted({s1, s2}));
  const u32 root = Selector({Child(0), a}, 0, 1);
  env.Call(0x82227F78, 0u, owner, root);
  // The three entries are the chosen children alone: the handles of root, S1 and S2 are not
  // pushed. A chosen child comes before whatever its further selectors add.
  ASSERT_EQ(g.Read<s8>(record + kPathCount), 3);
  EXPECT_EQ(g.Read<u32>(record + kPathTable), a);
  EXPECT_EQ(g.Read<u32>(record + kPathTable + 4), b);
  EXPECT_EQ(g.Read<u32>(record + kPathTable + 8), c);
}

TEST_F(SelectorTest, PushesStopAtTheRecordsRoomAndAtDeadHandles) {
  const u32 looping = Selector({}, 0, 0);
  const u32 self_child = Child(0);
  g.Write<u32>(Of(looping) + kSelectorChildren, Counted({self_child}));
  // Listing the selector twice makes every visit branch in two as well as loop, so only the room
  // in the table ends the walk.
  g.Write<u32>(Of(self_child) + kChosenFurther, Counted({looping, looping}));
  env.Call(0x82227F78, 0u, owner, looping);
  EXPECT_EQ(g.Read<s8>(record + kPathCount), kPathRoom) << "a cycle fills the table and stops";
  for (s8 i = 0; i < kPathRoom; ++i) EXPECT_EQ(g.Read<u32>(record + kPathTable + 4 * i), self_child);
  EXPECT_EQ(g.Read<u32>(record + kPathTable + 4 * kPathRoom), 0u) << "nothing is written past the table";

  // The count left by the full table is cleared, since a full table would also push nothing and
  // hide the result of the next two calls.
  g.Write<s8>(record + kPathCount, 0);
  env.Call(0x82227F78, 0u, owner, 0u);
  env.Call(0x82227F78, 0u, owner, Selector({Child(0)}, 0, 3));  // chosen index past the children
  EXPECT_EQ(g.Read<s8>(record + kPathCount), 0) << "a dead handle or a chosen index past the children pushes nothing";
}

}  // namespace
}  // namespace corvale::guest::script::tracks
