// Game-flow evaluators: tables over the kinds of B, E and F, the saturating
// counts of D and G, C's scaled integer and A's value, H's forward, and the
// casts, copies and type thunks of the five classes.
#include <cmath>
#include <cstring>
#include <limits>

#include "guest/app/evaluators.h"
#include "guest/app/tests/app_fixture.h"
#include "guest/app/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::app {
namespace {

// 0.7f is not exactly 0.7, so a product computed in double can differ from one rounded to single
// precision.
constexpr float kScale = 0.7f;
constexpr s32 kMin = std::numeric_limits<s32>::min();
constexpr s32 kMax = std::numeric_limits<s32>::max();

// Shared setup for the evaluators. The fakes hand out object and player and log in slots the
// offset, within the element, of the part they were asked to evaluate, so a test can tell which
// part was used. They read the members at call time, so a test can change object, player or active
// after setup.
class EvaluatorTest : public AppTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<u32>(guest::core::title::kTimebaseFrequency, 1000);
    env.PutTitle<float>(guest::core::title::kTickScale, kScale);
    element = Zeroed(64);
    object = Zeroed(1024);
    player = Zeroed(1024);
    Track(AddressOf(guest::script::routine::EvaluateObjectRef), "ref", 0, [this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, 1u);
      slots.push_back(c.r3.u32 - element);
      c.r3.u64 = object;
    });
    Track(AddressOf(guest::script::routine::EvaluateObjectRefInTable), "table ref", 0, [this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, 1u);
      slots.push_back(c.r3.u32 - element);
      c.r3.u64 = object;
    });
    Track(AddressOf(guest::script::routine::EvaluatePlayerRef), "player ref", 0, [this](PPCContext& c, u8*) { c.r3.u64 = player; });
    // The whole word is returned, so a test can set bits above the low byte.
    Track(AddressOf(guest::script::routine::IsObjectActive), "active", 0, [this](PPCContext& c, u8*) { c.r3.u64 = active; });
    // Writes a value that names its source: the part at offset 52 gives 0xAB00 + 52 = 0xAB34. The
    // caller has to clear the 64-bit result beforehand.
    Track(AddressOf(guest::script::routine::ElementRefEvaluate), "value", 0, [this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<u64>(c.r4.u32), 0u) << "a zeroed result";
      g.Write<u32>(c.r4.u32, 0xAB00 + c.r3.u32 - element);
    });
  }
  float Evaluate(u32 address) { return env.Call<float>(address, element); }
  void Kind(u32 kind) { g.Write<u32>(element + 8, kind); }
  // The value record that an applier received.
  u32 ValueOf(const FakeCall& call, int arg) { return g.Read<u32>(static_cast<u32>(call.r[arg])); }

  u32 element = 0, object = 0, player = 0;
  u32 active = 1;
  std::vector<u32> slots;
};

TEST_F(EvaluatorTest, AAppliesTheValueToAnActiveObject) {
  FakeFunction& apply = env.FakeAt(AddressOf(guest::script::routine::SetTableFloat));
  apply.Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, object);
    EXPECT_EQ(g.Read<u32>(c.r4.u32), 0xAB00u + 52);
    EXPECT_EQ(c.f[1], 2.5);
  });
  // The object reference is the part at offset 8 and the value the part at offset 52; the float
  // argument reaches the applier unchanged.
  env.Call(AddressOf(guest::app::routine::EvaluatorA), element, 2.5f);
  EXPECT_EQ(apply.calls().size(), 1u);
  EXPECT_EQ(slots, (std::vector<u32>{8}));
  active = 0x100;  // only the low byte counts: inactive
  env.Call(AddressOf(guest::app::routine::EvaluatorA), element, 2.5f);
  EXPECT_EQ(apply.calls().size(), 1u);
}

// Inputs and result of one evaluation. current is an index into ids, and record_flag counts only
// if has_record lets the cast succeed.
struct BCase {
  const char* name;
  u32 kind;
  std::vector<u32> ids;  // empty with has_set: an id set of count 0
  bool has_set;
  u8 current;
  u8 record_flag;
  bool has_record;
  float expected;
};

class EvaluatorBTest : public EvaluatorTest, public ::testing::WithParamInterface<BCase> {};

TEST_P(EvaluatorBTest, Kinds) {
  const BCase& c = GetParam();
  Kind(c.kind);
  // The id being looked for. Kind 0 compares it with the current id alone, kind 1 with each id in
  // the set, and kind 2 uses the record's flag instead.
  g.Write<u32>(element + 56, 0x77);
  if (c.has_set) {
    const u32 set = Zeroed(64);
    // The set holds its count in byte 0, the index of the current id in byte 2 and the ids from
    // offset 12, four bytes each. With ids {5, 0x77} and current 1, kind 0 compares the word at
    // offset 16 and matches.
    g.Write<u8>(set, static_cast<u8>(c.ids.size()));
    g.Write<u8>(set + 2, c.current);
    for (size_t i = 0; i < c.ids.size(); ++i) g.Write<u32>(set + 12 + 4 * static_cast<u32>(i), c.ids[i]);
    g.Write<u32>(object + 868, set);
  }
  const u32 record = Zeroed(256);
  g.Write<u8>(record + 181, c.record_flag);
  env.FakeAt(AddressOf(guest::script::routine::FindSelectedLeafItem)).Returns(0x1234);
  env.FakeAt(AddressOf(guest::script::routine::Class717DynamicCast)).Does([&](PPCContext& x, u8*) {
    EXPECT_EQ(x.r3.u32, 0x1234u);
    // A failed cast gives null. NoRecord sets the flag byte all the same, so a result of 0 shows
    // that the record was not used.
    x.r3.u64 = c.has_record ? record : 0;
  });
  EXPECT_EQ(Evaluate(AddressOf(guest::app::routine::EvaluatorB)), c.expected);
  EXPECT_EQ(slots, (std::vector<u32>{12}));
}

INSTANTIATE_TEST_SUITE_P(
    Ids, EvaluatorBTest,
    ::testing::Values(BCase{"CurrentIdMatches", 0, {5, 0x77}, true, 1, 0, false, 1.0f},
                      BCase{"CurrentIdDiffers", 0, {0x77, 5}, true, 1, 0, false, 0.0f},
                      BCase{"AnyIdMatches", 1, {1, 2, 0x77}, true, 0, 0, false, 1.0f},
                      BCase{"NoIdMatches", 1, {1, 2}, true, 0, 0, false, 0.0f},
                      BCase{"EmptyIdSet", 1, {}, true, 0, 0, false, 0.0f},
                      BCase{"NoIdSet", 1, {}, false, 0, 0, false, 0.0f},
                      BCase{"RecordFlagSet", 2, {}, true, 0, 1, true, 1.0f},
                      BCase{"RecordFlagClear", 2, {}, true, 0, 0, true, 0.0f},
                      BCase{"NoRecord", 2, {}, true, 0, 1, false, 0.0f},
                      BCase{"OtherKind", 3, {0x77}, true, 0, 0, false, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EvaluatorTest, BWithoutAnActiveObjectIsFalse) {
  Kind(1);
  active = 0;
  EXPECT_EQ(Evaluate(AddressOf(guest::app::routine::EvaluatorB)), 0.0f);
}

TEST_F(EvaluatorTest, CScalesTheQueriedIntegerInSinglePrecision) {
  env.FakeAt(AddressOf(guest::script::routine::GetWordCell)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, object);
    EXPECT_EQ(g.Read<u32>(c.r5.u32), 0xAB00u + 52);
    // The integer comes back through the pointer in r3, while the object is in r4 and the value in
    // r5. The result is 3 x 0.7f, taken in single precision.
    g.Write<s32>(c.r3.u32, 3);
  });
  EXPECT_EQ(Evaluate(AddressOf(guest::app::routine::EvaluatorC)), 3.0f * kScale);
  EXPECT_EQ(slots, (std::vector<u32>{8}));
  // A null object gives 0.
  object = 0;
  EXPECT_EQ(Evaluate(AddressOf(guest::app::routine::EvaluatorC)), 0.0f);
}

struct ECase {
  const char* name;
  u32 kind;
  bool with_player;
  float expected;
};

class EvaluatorETest : public EvaluatorTest, public ::testing::WithParamInterface<ECase> {};

TEST_P(EvaluatorETest, Kinds) {
  const ECase& c = GetParam();
  Kind(c.kind);
  if (!c.with_player) player = 0;
  env.FakeAt(AddressOf(guest::script::routine::GetFloatCell)).Does([&](PPCContext& x, u8*) {
    EXPECT_EQ(x.r3.u32, object);
    EXPECT_EQ(g.Read<u32>(x.r4.u32), 0xAB00u + 56);
    x.f[1] = 6.25;
  });
  // The index is converted as a signed number: -1 must come out as -1.0, not as a value near
  // 4.29e9.
  env.FakeAt(AddressOf(guest::script::routine::GetPadIndexOrOwner)).Returns(static_cast<u32>(-1));
  // Kinds 1 and 5 scale these two signed counters: 10 x 0.7f and -4 x 0.7f.
  g.Write<s32>(player + 516, 10);
  g.Write<s32>(player + 520, -4);
  const u32 linked = Zeroed(256);
  // Kind 3 follows the link at player + 468 and asks whether the word at +208 there names the same
  // player. Without a player there is nothing to link, so the writes are skipped.
  if (player != 0) {
    g.Write<u32>(player + 468, linked);
    g.Write<u32>(linked + 208, player);
  }
  // Every bit but the lowest is set. Kind 2 still gives 1, so it tests bit 0 alone and is true
  // when that bit is clear.
  g.Write<u32>(object + 88, 0xFFFFFFFE);
  EXPECT_EQ(Evaluate(AddressOf(guest::app::routine::EvaluatorE)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EvaluatorETest,
                         ::testing::Values(ECase{"Kind0Query", 0, true, 6.25f},
                                           ECase{"Kind1Counter", 1, true, 10.0f * kScale},
                                           ECase{"Kind1NoPlayer", 1, false, 0.0f},
                                           ECase{"Kind2FlagClear", 2, true, 1.0f},
                                           ECase{"Kind2NeedsNoPlayer", 2, false, 1.0f},
                                           ECase{"Kind3LinkedNamesPlayer", 3, true, 1.0f},
                                           ECase{"Kind4PadIndex", 4, true, -1.0f},
                                           ECase{"Kind5Counter", 5, true, -4.0f * kScale},
                                           ECase{"Kind6", 6, true, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The opposite outcomes: bit 0 set for kind 2, and for kind 3 a link that names another address,
// then a null link.
TEST_F(EvaluatorTest, EFlagAndLinkFailures) {
  Kind(2);
  g.Write<u32>(object + 88, 1);
  EXPECT_EQ(Evaluate(AddressOf(guest::app::routine::EvaluatorE)), 0.0f);
  Kind(3);
  const u32 linked = Zeroed(256);
  g.Write<u32>(player + 468, linked);
  g.Write<u32>(linked + 208, player + 4);
  EXPECT_EQ(Evaluate(AddressOf(guest::app::routine::EvaluatorE)), 0.0f);
  g.Write<u32>(player + 468, 0);
  EXPECT_EQ(Evaluate(AddressOf(guest::app::routine::EvaluatorE)), 0.0f);
}

TEST_F(EvaluatorTest, FKind4SetsOnlyAPadIndexInRange) {
  Kind(4);
  // The value is truncated toward zero before the range check, so 3.9 gives 3 and -0.5 gives 0,
  // while 4.0, -1.0 and NaN leave the old index. The starting 9 lies outside 0 to 3, so an
  // unwanted store would show.
  for (const auto& [x, pad] : std::vector<std::pair<float, s32>>{
           {4.0f, 9}, {-1.0f, 9}, {3.9f, 3}, {std::nanf(""), 9}, {0.5f, 0}, {-0.5f, 0}}) {
    SCOPED_TRACE(x);
    g.Write<s32>(player + 512, 9);
    env.Call(AddressOf(guest::app::routine::EvaluatorF), element, x);
    EXPECT_EQ(g.Read<s32>(player + 512), pad);
  }
}

TEST_F(EvaluatorTest, FKind0And3) {
  FakeFunction& two = env.FakeAt(AddressOf(guest::script::routine::SetFloatCell));
  Kind(0);
  env.Call(AddressOf(guest::app::routine::EvaluatorF), element, 1.5f);
  ASSERT_EQ(two.calls().size(), 1u);
  EXPECT_EQ(two.calls()[0].r[0], object);
  EXPECT_EQ(ValueOf(two.calls()[0], 1), 0xAB00u + 56);
  EXPECT_EQ(two.calls()[0].r[3], 1u);
  EXPECT_EQ(two.calls()[0].f[0], 1.5);

  Kind(3);
  const u32 linked = Zeroed(256);
  g.Write<u32>(player + 468, linked);
  Track(AddressOf(guest::script::ui::routine::WidgetScreenSetFocus), "A");
  Track(AddressOf(guest::script::ui::routine::WidgetScreenRemoveFromFocusRing), "B");
  env.Call(AddressOf(guest::app::routine::EvaluatorF), element, 1.0f);
  // NaN counts as nonzero here and takes the same path as 1.0.
  env.Call(AddressOf(guest::app::routine::EvaluatorF), element, std::nanf(""));
  env.Call(AddressOf(guest::app::routine::EvaluatorF), element, 0.0f);  // the link does not name the player
  // With zero, the second routine runs only once the link names the player. That is why the three
  // labels come from four calls.
  g.Write<u32>(linked + 208, player);
  env.Call(AddressOf(guest::app::routine::EvaluatorF), element, 0.0f);
  EXPECT_EQ(OrderOf({"A", "B"}), (std::vector<std::string>{"A", "A", "B"}));
}

// Counts truncate toward zero and saturate; D's product is rounded to single
// precision first (1000 x 0.7f is 700 there, 699.99... in double).
TEST_F(EvaluatorTest, DAndGCountsSaturate) {
  FakeFunction& d = env.FakeAt(AddressOf(guest::script::routine::SetWordCell));
  FakeFunction& gc = env.FakeAt(AddressOf(guest::effects::routine::SlottedNodeSetStage));
  const float reference = static_cast<float>(1000.0 * static_cast<double>(0.7f));
  // D multiplies by the timebase frequency of 1000 before truncating and G truncates the value
  // itself, so -2.9 gives -2900 and -2. 3e9 is above kMax even without the factor, and NaN gives
  // the lowest value in both.
  for (const auto& [x, d_count, g_count] : std::vector<std::tuple<float, s32, s32>>{
           {0.7f, static_cast<s32>(reference), 0},
           {1e30f, kMax, kMax},
           {-1e30f, kMin, kMin},
           {std::nanf(""), kMin, kMin},
           {3e9f, kMax, kMax},
           {-2.9f, -2900, -2}}) {
    SCOPED_TRACE(x);
    env.Call(AddressOf(guest::app::routine::EvaluatorD), element, x);
    env.Call(AddressOf(guest::app::routine::EvaluatorG), element, x);
    EXPECT_EQ(static_cast<s32>(d.calls().back().r[2]), d_count);
    EXPECT_EQ(static_cast<s32>(gc.calls().back().r[1]), g_count);
  }
  // Pins the first row as a number, so the test does not rest on the computed reference alone.
  EXPECT_EQ(static_cast<s32>(d.calls()[0].r[2]), 700);
  EXPECT_EQ(gc.calls()[0].r[0], object + 176);
  EXPECT_EQ(ValueOf(d.calls()[0], 1), 0xAB00u + 52);
}

TEST_F(EvaluatorTest, HForwardsToTheTableEvaluation) {
  // The address is passed on as it is, with no offset added: part 20 goes in and 20 is logged.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::EvaluatorH), element + 20, 1u), object);
  EXPECT_EQ(slots, (std::vector<u32>{20}));
}

class FlowClassTest : public EvaluatorTest, public ::testing::WithParamInterface<FlowClassRoutines> {};

TEST_P(FlowClassTest, CastCopyAndTypeThunk) {
  const FlowClassRoutines& c = GetParam();
  constexpr u32 kType = 0x4242;
  env.FakeAt(c.getter).Returns(kType);
  // Stands in for the type check by comparing the word at object + 4 with the wanted type, so an
  // object gets its class from that one word.
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([](PPCContext& x, u8* b) {
    x.r3.u64 = Guest(x, b).Read<u32>(x.r3.u32 + 4) == x.r4.u32 ? 1 : 0;
  });
  const u32 same = Zeroed(512), other = Zeroed(512);
  g.Write<u32>(same + 4, kType);
  g.Write<u32>(other + 4, kType + 1);
  EXPECT_EQ(env.Call<u32>(c.cast, same), same);
  EXPECT_EQ(env.Call<u32>(c.cast, other), 0u);
  EXPECT_EQ(env.Call<u32>(c.cast, 0u), 0u);
  EXPECT_EQ(env.Call<u32>(c.type_thunk), kType);

  // The copy runs the base copy with the cast object, then copies exactly
  // the class's own words.
  g.Write<u32>(same, 0x1000);  // its table word: no own word of any class
  // Starts at 8 to leave the type word at +4 alone, or the cast inside the copy would fail. Each
  // word holds 0x1000 plus its own offset, so a word copied to the wrong place shows up.
  for (u32 i = 8; i < 512; i += 4) g.Write<u32>(same + i, 0x1000 + i);
  const u32 self = Zeroed(512);
  FakeFunction& base_copy = env.FakeAt(c.base_copy);
  env.Call(c.copy, self, same);
  ASSERT_EQ(base_copy.calls().size(), 1u);
  EXPECT_EQ(base_copy.calls()[0].r[0], self);
  EXPECT_EQ(base_copy.calls()[0].r[1], same);
  for (u32 i = 0; i < 512; i += 4) {
    // An entry of 0 in own_words stands for no word: offset 0 is expected to stay 0 even though
    // the source holds 0x1000 there. The base copy is a fake that writes nothing, so the remaining
    // words must be 0 too.
    const bool own = i == c.own_words[0] || i == c.own_words[1];
    EXPECT_EQ(g.Read<u32>(self + i), own && i != 0 ? 0x1000 + i : 0u) << i;
  }

  // A source of another class: no base copy, no word copied.
  for (u32 i = 8; i < 512; i += 4) g.Write<u32>(other + i, 0x3000 + i);
  const u32 untouched = Zeroed(512);
  env.Call(c.copy, untouched, other);
  // Still the one call from the matching source: the cast fails before the base copy is reached.
  EXPECT_EQ(base_copy.calls().size(), 1u);
  for (u32 i = 0; i < 512; i += 4) EXPECT_EQ(g.Read<u32>(untouched + i), 0u) << i;
}

INSTANTIATE_TEST_SUITE_P(Classes, FlowClassTest, ::testing::ValuesIn(kFlowClasses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvale::guest::app
