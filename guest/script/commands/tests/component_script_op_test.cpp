// The component script op: the four floats, the frame's context (zero
// outside a frame), the list run once first, each keyed component's script
// on behalf of its owner with a fresh float record and the shared context,
// and the answer of the last component (K0 for an inactive last owner).
#include <functional>
#include <string>
#include <vector>

#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/component_fixture.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {
namespace {

using testing::kK0;
using testing::kK1;
namespace sr = guest::script::routine;

constexpr u32 kType261 = 0x02610000;
// Two different keys, so that a script handed the key that selects components (op + 56) instead of
// the one at op + 80 shows.
constexpr testing::Key kKey{0x1111, 0x2222}, kHanded{0x7777, 0x8888};

// What one evaluation saw.
struct Seen {
  // The addresses tell a shared block from a separate one; the contents below are copied at the
  // call, because later scripts write to the same context.
  u32 script = 0, context = 0, params = 0;
  std::vector<u32> context_words;
  std::vector<float> floats;
  testing::Key handed;
};

// The two evaluators are fakes that log what they are handed, while the op itself runs for real.
// The script fake also writes to the float record and the context it was given, so the next call's
// log shows which of the two the op renews and which it shares.
class ComponentScriptOpTest : public testing::ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    env.FakeAt(AddressOf(guest::script::keys::routine::Class261GetType)).Returns(kType261);
    env.FakeAt(AddressOf(sr::EvaluateEachInList), "list").Does([this](PPCContext& c, u8*) {
      lists.push_back(Look(0, c.r4.u32, c.r5.u32));
      EXPECT_EQ(c.r7.u32, 256u);
      EXPECT_NE(c.r6.u32, 0u);
    });
    env.FakeAt(AddressOf(sr::EvaluateInWorldContext), "script").Does([this](PPCContext& c, u8*) {
      // The snapshot comes before the writes below, so it holds what the op handed over and not
      // this script's own changes.
      Seen seen = Look(c.r3.u32, c.r5.u32, c.r6.u32);
      seen.handed = {g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4)};
      scripts.push_back(seen);
      // A script that changes its float record and the context's second word.
      g.Write<float>(c.r6.u32 + 8, 99.0f);
      g.Write<u32>(c.r5.u32 + 4, 0xBEEF0000u + static_cast<u32>(scripts.size()));
      // The answer counts the scripts run so far: 11 after the first, 12 after the second. A
      // result thus names the script that answered last.
      c.f[1] = 10.0 + static_cast<double>(scripts.size());
    });
    op = env.Alloc(128);
    object = World(0x00010001);
    Names(op + 12, object);
    keys[op + 56] = kKey;
    keys[op + 80] = kHanded;
    floats = env.Alloc(16);
    const u32 values[] = {Element(1.5), 0, Element(-2.0), Element(0.25)};
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(floats + 4 * i, values[i]);
    g.Write<u32>(op + 104, floats);
    g.Write<u32>(op + 112, Element(0));
    EnterFrame();
  }
  Seen Look(u32 script, u32 context, u32 params) {
    Seen seen{script, context, params, {}, {}, {}};
    for (u32 i = 0; i < 28; i += 4) seen.context_words.push_back(g.Read<u32>(context + i));
    for (u32 i = 0; i < 4; ++i) seen.floats.push_back(g.Read<float>(params + 8 + 4 * i));
    return seen;
  }
  // The expected context is the frame's seven words with the first one replaced. The tests call it
  // after the run, so it also shows that the op works on a copy: had a script's write reached the
  // frame's own block, its second word would no longer match.
  std::vector<u32> FrameContext(u32 first) const {
    std::vector<u32> words;
    for (u32 i = 0; i < 28; i += 4) words.push_back(g.Read<u32>(frame_context + i));
    words[0] = first;
    return words;
  }
  // The component hangs on the op's object, but its word at +4 is overwritten with another owner,
  // so the tests can tell the object searched from the object a script runs for.
  u32 Keyed(u32 owner, testing::Key key = kKey) {
    const u32 component = Component(object, kType261, key, 0, 0);
    g.Write<u32>(component + 4, owner);
    return component;
  }
  float Run() { return env.Call<float>(AddressOf(routine::ComponentScriptOpExecute), op); }

  std::vector<Seen> lists, scripts;
  u32 op = 0, object = 0, floats = 0;
};

TEST_F(ComponentScriptOpTest, EachComponentsScriptRunsForItsOwnerWithAFreshRecord) {
  const u32 a = World(0x00020002), b = World(0x00030003);
  const u32 first = Keyed(a);
  Keyed(b, {0x1111, 0x3333});  // another key
  const u32 second = Keyed(b);
  EXPECT_EQ(Run(), 12.0f);
  const std::vector<float> record{1.5f, kK0, -2.0f, 0.25f};
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].context_words, FrameContext(0xC0DE0000));
  EXPECT_EQ(lists[0].floats, record);
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].script, first + 12);
  EXPECT_EQ(scripts[1].script, second + 12);
  // Each sees its owner first, the earlier scripts' changes to the rest of
  // the shared context, and the float record as it was before any script.
  std::vector<u32> later = FrameContext(b);
  later[1] = 0xBEEF0001;
  EXPECT_EQ(scripts[0].context_words, FrameContext(a));
  EXPECT_EQ(scripts[1].context_words, later);
  for (const Seen& s : scripts) {
    // The first script left 99 in the first float, so an equal record in the second means it was
    // filled anew.
    EXPECT_EQ(s.floats, record);
    EXPECT_EQ(s.handed, kHanded);
    EXPECT_EQ(s.context, lists[0].context);
    EXPECT_NE(s.params, lists[0].params);
  }
}

TEST_F(ComponentScriptOpTest, AnInactiveOwnerIsPassedOverAndALastOneAnswersK0) {
  const u32 a = World(0x00020002), b = World(0x00030003);
  struct Case {
    std::string name;
    std::vector<u32> owners;
    std::vector<u32> inactive;
    float expect;
    size_t scripts;
  };
  // A script that ran earlier does not save the answer: with {a, b} and b inactive, a answers 11
  // and the op still gives kK0. With a inactive instead, b is the first to run and gives 11.
  const Case cases[] = {
      {"the last owner inactive", {a, b}, {b}, kK0, 1},
      {"the first owner inactive", {a, b}, {a}, 11.0f, 1},
      {"the only owner inactive", {b}, {b}, kK0, 0},
      {"no component", {}, {}, kK1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets an object of its own, 0x00100040 plus the row's number, so components of
    // earlier rows are not found again.
    object = World(0x00100040 + static_cast<u32>(&c - cases));
    Names(op + 12, object);
    for (const u32 owner : c.owners) Keyed(owner);
    inactive = {c.inactive.begin(), c.inactive.end()};
    scripts.clear();
    lists.clear();
    EXPECT_EQ(Run(), c.expect);
    EXPECT_EQ(scripts.size(), c.scripts);
    EXPECT_EQ(lists.size(), 1u);  // the list runs whatever the components
  }
  keys[op + 56] = {0, 0};
  // The component of kKey is active, so kK1 and not 11 shows that an empty key selects nothing.
  Keyed(a);
  EXPECT_EQ(Run(), kK1);
}

TEST_F(ComponentScriptOpTest, FloatsContextAndListWithoutTheirSources) {
  const u32 a = World(0x00020002);
  Keyed(a);
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::vector<float> floats;
    bool zero_context;
    size_t lists;
  };
  const Case cases[] = {
      {"no float array", [&] { g.Write<u32>(op + 104, 0); }, {kK0, kK0, kK0, kK0}, false, 1},
      {"outside any frame", [&] { g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0); }, {1.5f, kK0, -2.0f, 0.25f},
       true, 1},
      {"a frame without a context", [&] { g.Write<u32>(frame + 12, 0); }, {1.5f, kK0, -2.0f, 0.25f}, true, 1},
      {"no list", [&] { g.Write<u32>(op + 112, 0); }, {1.5f, kK0, -2.0f, 0.25f}, false, 0},
      {"a list word with bit 0 set", [&] { g.Write<u32>(op + 112, 0x40000001); }, {1.5f, kK0, -2.0f, 0.25f}, false, 0},
  };
  const u32 list = g.Read<u32>(op + 112);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(op + 104, floats);
    g.Write<u32>(op + 112, list);
    // Entering again puts back the stack head and the frame's context word, which the second and
    // third rows clear.
    EnterFrame();
    c.arrange();
    scripts.clear();
    lists.clear();
    EXPECT_EQ(Run(), 11.0f);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].floats, c.floats);
    // The owner is written even into a zero context, so outside a frame the words are a followed
    // by six zeros.
    std::vector<u32> context = c.zero_context ? std::vector<u32>(7, 0) : FrameContext(0);
    context[0] = a;
    EXPECT_EQ(scripts[0].context_words, context);
    EXPECT_EQ(lists.size(), c.lists);
  }
}

TEST_F(ComponentScriptOpTest, NoActiveObjectEvaluatesNothing) {
  Keyed(World(0x00020002));
  for (const bool present : {false, true}) {
    Names(op + 12, present ? object : 0);
    if (present) inactive.insert(object);
    EXPECT_EQ(Run(), kK0);
  }
  EXPECT_TRUE(lists.empty());
  EXPECT_TRUE(scripts.empty());
  EXPECT_TRUE(evaluated.empty());  // not even the four floats
}

}  // namespace
}  // namespace corvale::guest::script::commands
