// Element conditions, session hooks, reference helpers, lookups, segment
// and bounds records, and the value filter, float choice and graph sums.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/script/model/model.h"
#include "guest/script/services/services.h"
#include "guest/script/tests/object_world.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Differs from 0.0f on purpose: a routine that compared with a literal zero instead of the title's
// own float would give the wrong answer for a result of 0.0f.
constexpr float kNeutral = -1.0f;  // the title's neutral float in these tests

class ConditionsTest : public testing::ObjectWorldTest {
 protected:
  // Every test of this fixture therefore reads -1 where guest code loads the title's zero.
  // GraphSumsTest overrides that word again after calling this.
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kNeutral);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  }
  // The float run: records its holder and argument words, answers `result`.
  float result = 0.0f;
  // One call as the fake saw it. The words at +0 and +4 and the byte at +24 come from the record
  // in r4, the four floats from +8 to +20 of the block in r5.
  struct Run {
    u32 holder, object, second, flag;
    float params[4];
  };
  std::vector<Run> runs;
  // Installed by the member initializer, so it is in place before SetUp and for every test of the
  // derived fixture too. It takes the holder in r3 and answers in f1, as a routine returning a
  // float does.
  FakeFunction& evaluate = env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate").Does([this](PPCContext& c, u8*) {
    Run r{c.r3.u32, g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4), g.Read<u8>(c.r4.u32 + 24), {}};
    for (u32 i = 0; i < 4; ++i) r.params[i] = g.Read<float>(c.r5.u32 + 8 + 4 * i);
    // The words at +8, +12, +16 and +20 of the argument record must be zero on every run,
    // whichever routine built it, so this check sits in the fake and not in the tests.
    for (u32 i = 8; i < 24; i += 4) EXPECT_EQ(g.Read<u32>(c.r4.u32 + i), 0u);
    runs.push_back(r);
    c.f[1] = result;
  });
  // An object whose selected slot names `selected`.
  u32 WithSelection(u32 selected) {
    const u32 object = Object();
    const u32 record = env.Alloc(128);
    g.Write<u32>(object + 868, record);
    g.Write<s8>(record + 2, 0);
    g.Write<u32>(record + 60, Live(selected, 300));
    return object;
  }
};

// Both conditions share one rule and differ in where the holder lies. The holder's word at +8
// decides whether an element exists; without one the answer is 1 and no float run happens.
TEST_F(ConditionsTest, ConditionsAreTrueWithoutAnElementAndFalseOnTheNeutralValue) {
  const u32 selected = Object();
  const u32 object = WithSelection(selected);
  struct Case {
    u32 routine, holder;
  };
  for (const Case c : {Case{AddressOf(guest::script::routine::EvaluateConditionA), 0x58}, Case{AddressOf(guest::script::routine::EvaluateConditionB), 0x7C}}) {
    const u32 condition = env.Alloc(256);
    // The second condition must start from an empty log, because the checks below index from
    // runs[0] and expect exactly three runs.
    runs.clear();
    EXPECT_EQ(env.Call<u32>(c.routine, condition, object), 1u) << "absent element";
    EXPECT_TRUE(runs.empty());
    // Being non-zero is what makes the element count as present. The float run is faked, so the
    // fake never follows this word.
    g.Write<u32>(condition + c.holder + 8, 0x1234);
    struct Value {
      float result;
      u32 answer;
    };
    // The answer is "result differs from the neutral float": -1 gives 0 and 0.0 gives 1. NaN
    // equals nothing, so it gives 1 as well; a test written as less-or-greater would turn that
    // case round.
    for (const Value v : {Value{kNeutral, 0}, Value{0.0f, 1}, Value{std::numeric_limits<float>::quiet_NaN(), 1}}) {
      result = v.result;
      EXPECT_EQ(env.Call<u32>(c.routine, condition, object), v.answer) << v.result;
    }
    // One run for each value above, none for the absent element. The assert keeps the indexing
    // below inside the vector.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].holder, condition + c.holder);
    EXPECT_EQ(runs[0].object, object);
    EXPECT_EQ(runs[0].second, selected);
    EXPECT_EQ(runs[0].flag, 1u);
    for (const float p : runs[0].params) EXPECT_EQ(p, kNeutral);
  }
}

// Covers the two hooks that run an element held inside the current session: one at +0x4A8 with no
// object, one at +0x3AC with the object that a link names.
TEST_F(ConditionsTest, SessionHooks) {
  // The current-session word has not been written yet, so the hook has to return before it forms
  // an address from it.
  env.Call(AddressOf(guest::script::routine::RunSessionHookB), 0u);
  EXPECT_TRUE(runs.empty()) << "no session";
  const u32 session = env.Alloc(0x500);
  g.Write<u32>(guest::core::title::kCurrentSession, session);
  env.Call(AddressOf(guest::script::routine::RunSessionHookB), 0u);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].holder, session + 0x4A8);
  EXPECT_EQ(runs[0].object, 0u);

  FakeFunction& change = env.FakeAt(0x820BC3E8, "change flags");
  const u32 target = Object();
  // The link holds a handle at +0x1C, a pending byte at +0x20 and an entry address at +0x24. The
  // hook consumes the last two.
  const u32 link = env.Alloc(64), entry = env.Alloc(0x130);
  g.Write<u32>(link + 0x1C, Live(target, 301));
  g.Write<u32>(link + 0x24, entry);
  // Non-zero marks in the three entry words make their clearing visible further down.
  for (const u32 at : {0x11Cu, 0x120u, 0x124u}) g.Write<u32>(entry + at, 0xFFFF);
  env.Call(AddressOf(guest::script::routine::RunSessionObjectHook), link);
  // The one run is still hook B's; with the pending byte at 0 the object hook leaves the log
  // alone.
  EXPECT_EQ(runs.size(), 1u) << "not pending";
  g.Write<u8>(link + 0x20, 1);
  env.Call(AddressOf(guest::script::routine::RunSessionObjectHook), link);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].holder, session + 0x3AC);
  EXPECT_EQ(runs[1].object, target);
  // A finished hook clears the pending byte and drops the entry, so a second call without a new
  // request does nothing.
  EXPECT_EQ(g.Read<u8>(link + 0x20), 0u);
  EXPECT_EQ(g.Read<u32>(link + 0x24), 0u);
  for (const u32 at : {0x11Cu, 0x120u, 0x124u}) EXPECT_EQ(g.Read<u32>(entry + at), 0u);
  // The flags change once per hook, called with the entry, 0 and 1. The entry address must be
  // taken before the link's word is cleared.
  ASSERT_EQ(change.calls().size(), 1u);
  EXPECT_EQ(change.calls()[0].r[0], entry);
  EXPECT_EQ(change.calls()[0].r[1], 0u);
  EXPECT_EQ(change.calls()[0].r[2], 1u);
  // A stale handle runs the hook for no object.
  g.Write<u32>(target + 68, 0);
  // The earlier run cleared this byte, so it has to be set again. The entry word is still 0, which
  // means this run also goes through without an entry.
  g.Write<u8>(link + 0x20, 1);
  env.Call(AddressOf(guest::script::routine::RunSessionObjectHook), link);
  // The run before this one recorded the target, so a hook that did not run at all would fail here
  // too.
  EXPECT_EQ(runs.back().object, 0u);
}

// The word at +8 is a tagged address: even and non-zero means owned, low bit set means borrowed.
// An owned target is asked through its slot 13; otherwise the reference words at +0x0C and +0x10
// are resolved.
TEST_F(ConditionsTest, RunChildElementAsksTheOwnedTargetOrTheStoredReference) {
  // The two fakes give different answers, 0x7000 and 0x8000, so the returned word alone tells
  // which way the call went.
  FakeFunction& slot13 = env.AddFake("slot 13").Returns(0x7000);
  FakeFunction& resolve = env.FakeAt(AddressOf(guest::script::routine::ResolveRefAsType), "resolve").Returns(0x8000);
  const u32 target = Object({{13, &slot13}});
  const u32 slot = env.Alloc(32);
  g.Write<u32>(slot + 8, target);
  g.Write<u32>(slot + 0x0C, 7);
  g.Write<u32>(slot + 0x10, 0x10005);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::RunChildElement), slot, 0x4000u, 0x55u), 0x7000u);
  // The two arguments reach slot 13 in swapped order: 0x55 first, then 0x4000.
  EXPECT_EQ(slot13.calls()[0].r[1], 0x55u);
  EXPECT_EQ(slot13.calls()[0].r[2], 0x4000u);
  EXPECT_TRUE(resolve.calls().empty());
  for (const u32 word : {target | 1, 0u}) {  // borrowed, or none
    g.Write<u32>(slot + 8, word);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::RunChildElement), slot, 0x4000u, 0x55u), 0x8000u);
    EXPECT_EQ(resolve.calls().back().r[0], 7u);
    EXPECT_EQ(resolve.calls().back().r[1], 0x10005u);
    // The resolver gets the caller's first argument, 0x4000, as its third, behind the two stored
    // words.
    EXPECT_EQ(resolve.calls().back().r[2], 0x4000u);
  }
  // Still the single call from the owned case, so a borrowed target is not called even though its
  // address is there to be found.
  EXPECT_EQ(slot13.calls().size(), 1u);
}

// The first half builds a narrow text from a kind byte and a suffix byte. The second turns a float
// into a code, looks up that code's text and stores it as 16-bit characters.
TEST_F(ConditionsTest, ReferenceTextsAndValueNames) {
  env.PutTitleText(0x82008F70, "kind3");
  env.PutTitleText(guest::core::title::kPathSeparators, "/");
  env.PutTitleText(0x82008FA4, "one");
  env.PutTitleText(guest::core::title::kLanguageUnknownText, "?");
  // Kind 7 takes its text from this lookup, while kind 3 uses a fixed title text.
  env.FakeAt(AddressOf(guest::core::routine::GetObjectNameByHandle), "name").Returns(env.AddText("Crate"));
  const u32 record = env.Alloc(8), buffer = env.Alloc(64);
  struct Case {
    u8 kind, suffix;
    const char* text;
  };
  // Suffix 0 adds nothing; another suffix adds the separator and a word. Kind 7 with suffix 2
  // gives "Crate", then "/", then the unknown text "?".
  for (const Case c : {Case{3, 0, "kind3"}, Case{7, 0, "Crate"}, Case{3, 1, "kind3/one"}, Case{7, 2, "Crate/?"}}) {
    g.Write<u8>(record, c.kind);
    g.Write<u8>(record + 1, c.suffix);
    // Emptied for each case, so text left by the case before cannot become part of the next
    // result.
    g.Write<u8>(buffer, 0);
    env.Call(AddressOf(guest::script::routine::DescribeElementRef), record, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(buffer))), c.text);
  }

  float value = 0;
  // Captures `value` by reference, so the loop below sets what the target answers before each
  // call.
  FakeFunction& slot13 = env.AddFake("value").Does([&](PPCContext& c, u8*) { c.f[1] = value; });
  FakeFunction& text_for = env.FakeAt(0x820915A0, "text for code").Returns(env.AddText("name"));
  const u32 object = env.Alloc(16);
  const u32 target = Object({{13, &slot13}});
  struct Value {
    u32 slot;
    float value;
    s32 code;
  };
  // The conversion cuts toward zero (2.9 to 2, -1.5 to -1) and saturates. 2147483647.0f is stored
  // as 2^31, one past the largest s32, so it must clamp to the maximum. NaN gives the minimum.
  const Value values[] = {{target, 2.9f, 2},
                          {target, -1.5f, -1},
                          {target, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<s32>::min()},
                          {target, 3.0e9f, std::numeric_limits<s32>::max()},
                          {target, 2147483647.0f, std::numeric_limits<s32>::max()},
                          {target, -3.0e9f, std::numeric_limits<s32>::min()},
                          {target | 1, 5.0f, -1}};  // borrowed: the neutral value
  const u32 wide = env.Alloc(32);
  for (const Value& v : values) {
    value = v.value;
    // The same tagging as in the child element's slot. For the borrowed target, asking slot 13
    // would give 5; the expected -1 is the neutral float converted.
    g.Write<u32>(object + 8, v.slot);
    env.Call(AddressOf(guest::script::routine::DescribeValueAsName), object, wide, 16u);
    EXPECT_EQ(static_cast<s32>(text_for.calls().back().r[0]), v.code) << v.value;
  }
  // The narrow text comes out widened: the first 16-bit unit is the letter itself.
  EXPECT_EQ(g.Read<u16>(wide), u16{'n'});
}

// Index checks at both levels of nested lists. Each level must turn away negative indices, indices
// equal to the count and null entries before it reads through them.
TEST_F(ConditionsTest, NestedListsAndHandlesAtTheirBounds) {
  const u32 a = Object(), b = Object();
  const u32 ha = Live(a, 400), hb = Live(b, 401);
  const u32 object = env.Alloc(0x400);
  // The outer count word carries its top bit as a flag, so a bounds check that did not mask it
  // would see a huge or negative count. The entries are a list, a null, and a list with one handle
  // that no longer matches.
  g.Write<u32>(object + 0x78, Counted({Counted({ha, hb}), 0, Counted({ha | 0x40000})}, 0x80000000));
  struct Case {
    s32 i, j;
    u32 object;
  };
  // The inner list has two handles, so j = 2 is the first index past it; i = 3 is the same for the
  // outer list. Row 1 is the null list, and row 2 is in range but its handle is dead.
  for (const Case c : {Case{0, 0, a}, Case{0, 1, b}, Case{0, 2, 0}, Case{0, -1, 0}, Case{1, 0, 0}, Case{2, 0, 0},
                       Case{3, 0, 0}, Case{-1, 0, 0}}) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveTwoLevelHandle), object, c.i, c.j), c.object) << c.i << " " << c.j;
  }
  const u32 entry = env.Alloc(64);
  // The entry keeps its own list at +0x30, and these are plain values, not handles. The `object`
  // field of the cases below holds the expected value.
  g.Write<u32>(entry + 0x30, Counted({0x61, 0x62}));
  g.Write<u32>(object + 0x340, Counted({entry, 0}));
  // Index (0, 1) gives the second value, 0x62. The second entry is null, so (1, 0) has to stop
  // before reading at +0x30.
  for (const Case c : {Case{0, 1, 0x62}, Case{0, 2, 0}, Case{0, -1, 0}, Case{1, 0, 0}, Case{2, 0, 0}, Case{-1, 0, 0}}) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::GetNestedListEntry), object, c.i, c.j), c.object) << c.i << " " << c.j;
  }

  // Children with key pairs at +8/+16.
  const u32 key = env.Alloc(8);
  g.Write<u32>(key, 1);
  g.Write<u32>(key + 4, 2);
  const u32 other = env.Alloc(32), match = env.Alloc(32);
  g.Write<u32>(match + 16, 1);
  g.Write<u32>(match + 20, 2);
  const u32 parent = env.Alloc(64);
  // A null child and a child without the pair: the null must be stepped over, not read, and the
  // answer stays 0.
  g.Write<u32>(parent + 0x30, Counted({0, other}));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AnyChildMatches), parent, key), 0u);
  // The match comes last, so an answer of 1 needs the search to go on past both entries before it.
  g.Write<u32>(parent + 0x30, Counted({0, other, match}));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AnyChildMatches), parent, key), 1u);

  const u32 holder = env.Alloc(16);
  g.Write<u32>(holder + 8, ha);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsHandleTargetAlive), holder), 1u);
  // Adding 0x20000 keeps the handle's table index and changes its generation, which makes it
  // stale. Other tests here use the same step.
  g.Write<u32>(holder + 8, ha + 0x20000);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsHandleTargetAlive), holder), 0u);
}

// Comparing and copying list names treat a stale handle differently: the comparison still reads
// the list, the copy gives an empty name.
TEST_F(ConditionsTest, ListNames) {
  auto wide = [&](std::u16string text) {
    // Two bytes for each character and two for the terminator, so "Bravo" takes 12. The loop runs
    // to i == size and writes the zero there.
    const u32 at = env.Alloc(2 * static_cast<u32>(text.size()) + 2);
    for (size_t i = 0; i <= text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), i < text.size() ? text[i] : 0);
    return at;
  };
  env.PutTitle<u16>(guest::script::title::kDefaultName, 0);  // an empty default
  const u32 named = env.Alloc(32), unnamed = env.Alloc(32);
  // The name's address is at +0x18. `unnamed` keeps no address there, so it falls back to the
  // title's default.
  g.Write<u32>(named + 0x18, wide(u"Bravo"));
  const u32 list = Object();
  g.Write<u32>(list + 0x58, Counted({named, unnamed, 0}));
  const u32 holder = env.Alloc(16);
  const u32 handle = Live(list, 402);
  g.Write<u32>(holder + 8, handle);
  // "Bravo" against the empty default is greater, hence above 0.
  EXPECT_GT(env.CallAt<s32>(AddressOf(guest::script::routine::CompareListNames), holder, 0, 1), 0);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::CompareListNames), holder, 1, 5), 0) << "both the default";
  // Index 2 is a null entry and -1 lies before the list; both fall back to the default and compare
  // equal.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::CompareListNames), holder, 2, -1), 0);
  // Without the generation check: a stale handle still names the list.
  g.Write<u32>(holder + 8, handle + 0x20000);
  EXPECT_GT(env.CallAt<s32>(AddressOf(guest::script::routine::CompareListNames), holder, 0, 1), 0);

  const u32 out = env.Alloc(32);
  // A mark that has to be overwritten: an empty name is a written terminator, not an untouched
  // buffer.
  g.Write<u16>(out, 'x');
  env.Call(AddressOf(guest::script::routine::CopyListName), holder, 0, out, 8);
  EXPECT_EQ(g.Read<u16>(out), 0u) << "stale: an empty name";
  g.Write<u32>(holder + 8, handle);
  env.Call(AddressOf(guest::script::routine::CopyListName), holder, 0, out, 8);
  EXPECT_EQ(g.Read<u16>(out), u16{'B'});
  // A null entry, the first index past the list, and a negative index. Each one still writes the
  // terminator.
  for (const s32 index : {2, 3, -1}) {
    g.Write<u16>(out, 'x');
    env.Call(AddressOf(guest::script::routine::CopyListName), holder, index, out, 8);
    EXPECT_EQ(g.Read<u16>(out), 0u) << index;
  }
  g.Write<u16>(out, 'x');
  env.Call(AddressOf(guest::script::routine::CopyListName), holder, 2, out, 0);
  EXPECT_EQ(g.Read<u16>(out), u16{'x'}) << "size 0 writes nothing";
}

TEST_F(ConditionsTest, PrimaryObjectPassesTheSlotsObjectEvenWhenStale) {
  FakeFunction& mark = env.FakeAt(0x820948C8, "mark");
  const u32 game = env.Alloc(128), object = Object(), out = env.Alloc(8);
  g.Write<u32>(guest::core::title::kGameObject, game);
  const u32 handle = Live(object, 403);
  // The generation no longer matches, yet the object below is still expected: this routine goes by
  // the slot the handle names and leaves the generation alone.
  g.Write<u32>(game + 100, handle + 0x20000);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AttachWorldPrimaryObject), out, 0u, 5u), out);
  ASSERT_EQ(mark.calls().size(), 1u);
  // The marking call gets the output address, the object and 5. The middle argument, 0, is not the
  // one passed on as the object.
  EXPECT_EQ(mark.calls()[0].r[0], out);
  EXPECT_EQ(mark.calls()[0].r[1], object);
  EXPECT_EQ(mark.calls()[0].r[2], 5u);
  // Handle 0 names nothing, but the marking call is still made, with object 0.
  g.Write<u32>(game + 100, 0);
  env.Call(AddressOf(guest::script::routine::AttachWorldPrimaryObject), out, 0u, 5u);
  EXPECT_EQ(mark.calls()[1].r[1], 0u);
}

// The attach point's matrix comes from slot 37 of the object's part at
// +0xB0; the output gets its position row at +0x10 and its angles at +0x20.
TEST_F(ConditionsTest, TheAttachmentFrameTakesThePositionAndAnglesOfTheAttachPoint) {
  // Adds 100 to the first three floats of the matrix it is given. The results can therefore be
  // told from the matrix itself, and the fourth lane of the output is not written.
  FakeFunction& angles = env.FakeAt(AddressOf(guest::render::routine::MatrixToAngleVector), "angles").Does([this](PPCContext& c, u8*) {
    for (u32 i = 0; i < 3; ++i) g.Write<float>(c.r4.u32 + 4 * i, g.Read<float>(c.r3.u32 + 4 * i) + 100.0f);
  });
  // Lane i gets i plus a quarter of the attach point number. Point 4 adds 1.0, so row 3 holds 13,
  // 14, 15 and 16, and the first three angles come to 101, 102 and 103.
  FakeFunction& slot37 = env.AddFake("attach point matrix").Does([this](PPCContext& c, u8*) {
    for (u32 i = 0; i < 16; ++i) g.Write<float>(c.r5.u32 + 4 * i, static_cast<float>(i) + 0.25f * static_cast<float>(c.r4.u32));
  });
  const u32 object = env.Alloc(512), table = env.Alloc(4 * 40);
  g.Write<u32>(table + 4 * 37, slot37.address());
  // The part lies inside the object and starts with its own table address. The call must go
  // through this table with the part's address, not the object's.
  g.Write<u32>(object + 0xB0, table);
  const u32 source = env.Alloc(0xB0), output = env.Alloc(0x40);
  // A pattern over the whole output shows which words the routine leaves alone.
  for (u32 i = 0; i < 0x40; i += 4) g.Write<u32>(output + i, 0xA5A5A5A5);
  g.Write<u32>(source + 0xA0, Live(object, 321));
  g.Write<u32>(source + 0xA4, 4);
  env.Call(AddressOf(guest::script::routine::GetAttachmentFrame), output, source);
  ASSERT_EQ(slot37.calls().size(), 1u);
  EXPECT_EQ(slot37.calls()[0].r[0], object + 0xB0) << "the part's own slot";
  EXPECT_EQ(slot37.calls()[0].r[1], 4u) << "the attach point";
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<float>(output + 0x10 + 4 * i), static_cast<float>(12 + i) + 1.0f) << "row 3, lane " << i;
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<float>(output + 0x20 + 4 * i), static_cast<float>(i) + 101.0f) << "angle " << i;
  EXPECT_EQ(g.Read<u32>(output + 0x2C), 0xA5A5A5A5u) << "the angles' fourth lane stays";
  // Nothing is written at the start of the output; the position begins at +0x10.
  EXPECT_EQ(g.Read<u32>(output), 0xA5A5A5A5u);

  // A stale handle writes nothing and asks nothing.
  g.Write<u32>(source + 0xA0, g.Read<u32>(source + 0xA0) + 0x20000);
  // Zeroed so that a write would show: the live run put 13.0 here.
  g.Write<u32>(output + 0x10, 0);
  env.Call(AddressOf(guest::script::routine::GetAttachmentFrame), output, source);
  EXPECT_EQ(slot37.calls().size(), 1u);
  EXPECT_EQ(angles.calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(output + 0x10), 0u);
}

// The segment from (1, 2, 3) to (4, 6, 3) has the difference (3, 4, 0) and so a length of exactly
// 5. That keeps the expected direction, centre and radius simple enough for equality checks.
TEST_F(ConditionsTest, SegmentAndBoundsRecords) {
  // The centre and radius are halves, so this title word is put in place before the record is
  // built.
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  auto vec = [&](float x, float y, float z, float w) {
    const u32 v = env.Alloc(16);
    // The counter lives in the loop's own initializer and steps once per float, which writes the
    // four lanes in order.
    for (u32 i = 0; const float f : {x, y, z, w}) g.Write<float>(v + 4 * i++, f);
    return v;
  };
  const u32 record = env.Alloc(0x240);
  env.Call(AddressOf(guest::script::routine::InitSegmentRecord), record, vec(1, 2, 3, 0), vec(4, 6, 3, 0), 0x11u, 0x22u, 0x33u);
  auto at = [&](u32 offset) { return g.Read<float>(record + offset); };
  EXPECT_EQ(at(0x00), 1.0f);
  EXPECT_EQ(at(0x14), 6.0f);
  EXPECT_EQ(at(0x44), 2.0f) << "the start again";
  // Direction is 3/5 and 4/5, with the length kept apart at +0x60. The centre, ((1 + 4) / 2, (2 +
  // 6) / 2, 3), shares its vector at +0x30 with the radius in the fourth lane.
  EXPECT_EQ(at(0x50), 0.6f);
  EXPECT_EQ(at(0x54), 0.8f);
  EXPECT_EQ(at(0x58), 0.0f);
  EXPECT_EQ(at(0x60), 5.0f);
  EXPECT_EQ(at(0x30), 2.5f);
  EXPECT_EQ(at(0x34), 4.0f);
  EXPECT_EQ(at(0x38), 3.0f);
  EXPECT_EQ(at(0x3C), 2.5f) << "radius: half the length";
  EXPECT_EQ(g.Read<u32>(record + 0x20), 0x11u);
  EXPECT_EQ(g.Read<u32>(record + 0x24), 0x22u);
  EXPECT_EQ(g.Read<u32>(record + 0x23C), 0x33u);

  // The empty box has its minimum far above its maximum, so that the first point added would
  // replace both.
  env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1.0e30f);
  env.PutTitle<float>(guest::core::title::kBoxHigh, -1.0e30f);
  FakeFunction& constants = env.FakeAt(0x820B3208, "vector constants");
  const u32 bounds = env.Alloc(0x70), extent = env.Alloc(16);
  env.Call(AddressOf(guest::script::routine::InitBoundsRecord), bounds);
  EXPECT_EQ(g.Read<float>(bounds + 4), 1.0f);
  EXPECT_EQ(constants.calls()[0].r[0], bounds + 0x10);
  // Marks in the output, so the zeros expected next must have been written.
  for (u32 i = 0; i < 4; ++i) g.Write<float>(extent + 4 * i, 9.0f);
  env.Call(AddressOf(guest::script::routine::GetBoxExtent), extent, bounds);
  // Subtracting would give about -2e30 in a lane. A box that is inverted throughout is answered
  // with zeros instead.
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<float>(extent + 4 * i), 0.0f) << "a fresh box is empty";
  // Only x inverted: the extent is negative there.
  for (u32 i = 0; i < 4; ++i) {
    // The minimum is at +0x50 and the maximum at +0x60, which makes the extent 2 in every lane
    // until x is changed.
    g.Write<float>(bounds + 0x50 + 4 * i, 0.0f);
    g.Write<float>(bounds + 0x60 + 4 * i, 2.0f);
  }
  g.Write<float>(bounds + 0x50, 3.0f);
  env.Call(AddressOf(guest::script::routine::GetBoxExtent), extent, bounds);
  // 2 - 3 = -1 is returned as it is: one inverted axis does not make the box count as empty.
  EXPECT_EQ(g.Read<float>(extent), -1.0f);
  EXPECT_EQ(g.Read<float>(extent + 4), 2.0f);
  EXPECT_EQ(g.Read<float>(extent + 12), 2.0f);
}

// ---------------------------------------------------------------------------
// Value filter, float choice and graph sums

class GraphSumsTest : public ConditionsTest {
 protected:
  // What the sums answer on failure. It differs from -1 and from every partial sum used here, so a
  // failure cannot be mistaken for a total.
  static constexpr float kFailure = -99.0f;
  // The base must run first, or its -1 would overwrite the 1.0. Here the title's zero is 1.0, so
  // sums start from 1 and the conditions treat 1.0 as neutral.
  void SetUp() override {
    ConditionsTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, 1.0f);  // the sums' start value C
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, kFailure);
  }
  // A graph object named by handle; its children's handles at +116.
  u32 GraphObject(u32 index) {
    const u32 o = Object({{18, &slot18}, {19, &slot19}});
    handles[o] = Live(o, index);
    return o;
  }
  void Children(u32 object, const std::vector<u32>& list) {
    std::vector<u32> words;
    // Known objects become their handles and other words pass as given, which lets a test put in a
    // stale handle. Using count first keeps the lookup from adding a zero entry.
    for (const u32 c : list) words.push_back(handles.count(c) ? handles[c] : c);
    g.Write<u32>(object + 116, Counted(words));
  }
  std::map<u32, u32> handles;
  float child_value = 0.0f;
  // Answers the float at +200 of the object asked, so a test gives each object its value by
  // writing there.
  FakeFunction& slot18 = env.AddFake("slot 18").Does([this](PPCContext& c, u8*) { c.f[1] = g.Read<float>(c.r3.u32 + 200); });
  // Accepts unless the byte at +204 is set.
  FakeFunction& slot19 = env.AddFake("slot 19").Does([this](PPCContext& c, u8*) { c.r3.u64 = g.Read<u8>(c.r3.u32 + 204) == 0; });
  u32 node = env.Alloc(128);
};

// The include list at +88 decides alone when it exists: 2 is accepted although it is also
// excluded. The exclude list at +92 counts only without an include list, and with neither
// everything passes.
TEST_F(GraphSumsTest, FilterTables) {
  struct Case {
    std::vector<u32> include, exclude;
    u32 value, accepted;
  };
  const Case cases[] = {{{}, {}, 7, 1},     {{1, 2}, {}, 2, 1},    {{1, 2}, {}, 3, 0},
                        {{1, 2}, {3}, 3, 0}, {{1, 2}, {2}, 2, 1},  {{}, {3}, 3, 0},
                        {{}, {3}, 4, 1}};
  for (const Case& c : cases) {
    // An empty table is given as a null address. The flag bits in the include list's count word
    // have to be masked off before the search uses it as a length.
    g.Write<u32>(node + 88, c.include.empty() ? 0 : Counted(c.include, 0xC0000000));
    g.Write<u32>(node + 92, c.exclude.empty() ? 0 : Counted(c.exclude));
    // The answer is a truth value in the low byte of r3, so the bits above it are ignored.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ValueFilterAccepts), node, c.value) & 0xFF, c.accepted) << c.value;
  }
}

// The byte at +88 chooses: non-zero returns the float at +92 without looking at the context, zero
// runs the element held at +96.
TEST_F(GraphSumsTest, FloatChoiceTakesTheConstantOrRunsTheElement) {
  g.Write<u8>(node + 88, 1);
  g.Write<float>(node + 92, 4.5f);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::FloatChoiceEvaluate), node, 0u), 4.5f);
  EXPECT_TRUE(runs.empty());
  g.Write<u8>(node + 88, 0);
  const u32 selected = Object();
  const u32 context = WithSelection(selected);
  result = 6.0f;
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::FloatChoiceEvaluate), node, context), 6.0f);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].holder, node + 96);
  EXPECT_EQ(runs[0].object, context);
  EXPECT_EQ(runs[0].second, selected);
}

// One working setup is broken in one way at a time. Each failure must give the sentinel for the
// whole sum, never a partial total.
TEST_F(GraphSumsTest, SumsOfChildrenAndEveryFailure) {
  FakeFunction& child = env.FakeAt(AddressOf(guest::script::routine::EvaluateSelectorScore), "child value").Does([this](PPCContext& c, u8*) {
    c.f[1] = child_value;
  });
  const u32 top = GraphObject(500), a = GraphObject(501), b = GraphObject(502);
  Children(top, {a, b});
  // Children of 2^-24 each: added one at a time in single precision the sum
  // stays 1 (ties to even); summed in double and rounded once it would not.
  child_value = std::ldexp(1.0f, -24);
  // 1 + 2 * 2^-24 is 1 + 2^-23, the next float above 1. Added singly, each 2^-24 is half a step
  // and rounds back to 1.
  const float once = static_cast<float>(1.0 + 2.0 * std::ldexp(1.0, -24));
  const float sum = env.Call<float>(AddressOf(guest::script::routine::SumGraphValues), node, 0x9u, handles[top]);
  EXPECT_EQ(std::bit_cast<u32>(sum), std::bit_cast<u32>(1.0f));
  EXPECT_NE(std::bit_cast<u32>(sum), std::bit_cast<u32>(once));
  ASSERT_EQ(child.calls().size(), 2u);
  EXPECT_EQ(child.calls()[0].r[0], node);
  EXPECT_EQ(child.calls()[0].r[1], 0x9u);
  // The child value routine gets the node and the caller's word unchanged, with the child's
  // handle, not its address, as the third argument.
  EXPECT_EQ(child.calls()[1].r[2], handles[b]);

  child_value = 2.0f;
  // The start value 1 plus two children of 2.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumGraphValues), node, 0x9u, handles[top]), 5.0f);
  auto fails = [&](const char* why) {
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumGraphValues), node, 0x9u, handles[top]), kFailure) << why;
  };
  // The failure must be recognised and returned as it is; adding it would give 1 - 99 - 99 = -197.
  child_value = kFailure;
  fails("a child's value is the sentinel");
  child_value = 2.0f;
  Children(top, {});
  fails("no children: the sentinel, not C");
  // The first child is good, so a sum has already begun when the dead handle is met, and it has to
  // be dropped.
  Children(top, {a, handles[b] + 0x20000});
  fails("a dead child");
  Children(top, {a});
  // An include list holding just 1 refuses the object's handle.
  g.Write<u32>(node + 88, Counted({1}));
  fails("the filter refuses the handle");
  // Undone before the next case, so that the condition alone can cause the failure there.
  g.Write<u32>(node + 88, 0);
  // 0x60 is the condition's holder at 0x58 plus 8, the word that makes an element present. In this
  // fixture the neutral value is 1.0, hence the result below.
  g.Write<u32>(top + 0x60, 1);  // the condition's element runs and answers the neutral value
  result = 1.0f;
  fails("the condition fails");
  g.Write<u32>(top + 0x60, 0);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumGraphValues), node, 0x9u, handles[top] + 0x20000), kFailure) << "dead";
}

// The child value routine is made to call the sum again, which is how a sum comes to meet itself
// in the graph. The sum has to notice that and answer the sentinel.
TEST_F(GraphSumsTest, ACyclicGraphFailsInsteadOfRecursingForEver) {
  // The child value sums the child's own graph again: a <-> b.
  env.FakeAt(AddressOf(guest::script::routine::EvaluateSelectorScore), "child value").Does([this](PPCContext& c, u8* b) {
    // A nested guest call on the same context, with the three arguments passed straight through.
    Guest inner(c, b);
    c.f[1] = inner.Call(guest::script::routine::SumGraphValues, c.r3.u32, c.r4.u32, c.r5.u32);
  });
  const u32 a = GraphObject(510), b = GraphObject(511);
  Children(a, {b});
  Children(b, {a});
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumGraphValues), node, 0u, handles[a]), kFailure);
  // A chain that ends: the leaves' values are summed up through every level.
  const u32 leaf_holder = GraphObject(512), leaf = GraphObject(513);
  Children(leaf_holder, {leaf});
  // Replaces b's link back to a, which breaks the cycle. The same objects are used after the
  // failed sum, so anything the failure left behind would spoil this one.
  Children(b, {leaf_holder});
  env.FakeAt(AddressOf(guest::script::routine::EvaluateSelectorScore), "child value").Does([this, leaf](PPCContext& c, u8* base) {
    Guest inner(c, base);
    // The leaf has to answer 2 itself: it has no children, and its own sum would be a failure.
    c.f[1] = c.r5.u32 == handles[leaf] ? 2.0f : inner.Call(guest::script::routine::SumGraphValues, c.r3.u32, c.r4.u32, c.r5.u32);
  });
  // Each of a, b and leaf_holder adds its start value of 1, and the leaf adds 2, which makes 5.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumGraphValues), node, 0u, handles[a]), 1.0f + 1.0f + 1.0f + 2.0f);
}

TEST_F(GraphSumsTest, AcceptedValues) {
  // Unlike SumGraphValues, this sum answers its start value when there is nothing to add.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumAcceptedValues), node, 0u), 1.0f) << "empty: C";
  const u32 a = GraphObject(520), b = GraphObject(521);
  g.Write<float>(a + 200, 2.0f);
  g.Write<float>(b + 200, kFailure);
  g.Write<u32>(node + 116, Counted({handles[a], handles[b]}));
  // 1 + 2 - 99 = -96. A sentinel from slot 18 does not stop this sum; only a refusal or a dead
  // handle does.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumAcceptedValues), node, 0x3u), 1.0f + 2.0f + kFailure)
      << "the sentinel from slot 18 is added like any value";
  // The caller's word goes on to slot 19, which decides whether the object is accepted.
  EXPECT_EQ(slot19.calls().back().r[1], 0x3u);
  g.Write<u8>(b + 204, 1);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumAcceptedValues), node, 0x3u), kFailure) << "b refuses";
  g.Write<u8>(b + 204, 0);
  // The calls made so far, to show that the next sum makes none.
  const size_t asked = slot18.calls().size() + slot19.calls().size();
  // The dead handle comes first and the live b second, so an unchanged call count also shows that
  // the sum stops there instead of skipping to b.
  g.Write<u32>(node + 116, Counted({handles[a] + 0x20000, handles[b]}));
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SumAcceptedValues), node, 0x3u), kFailure) << "a dead handle";
  EXPECT_EQ(slot18.calls().size() + slot19.calls().size(), asked) << "nothing asked of object 0";
}

}  // namespace
}  // namespace corvale::guest::script
