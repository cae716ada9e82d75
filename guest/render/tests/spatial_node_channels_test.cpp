// Channel nodes: definition and the two setters with their random durations,
// the source refresh, the slot pointers and readiness
// test, the render tests and the render parameters of Class627Node and the
// colour volume node, read back from a synthetic render context.
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

#include "guest/render/render_context.h"
#include "guest/render/tests/spatial_node_fixture.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

namespace title = guest::core::title;
using testing::FakeFunction;

constexpr u32 kInit = AddressOf(guest::render::routine::ChannelNodeInitChannels);
constexpr u32 kSetA = AddressOf(guest::render::routine::ChannelNodeSetChannelA);
constexpr u32 kSetB = AddressOf(guest::render::routine::ChannelNodeSetChannelB);
constexpr u32 kApply = AddressOf(guest::render::routine::Class627NodeApplyParams);
constexpr u32 kRefresh = AddressOf(guest::render::routine::ChannelNodeRefreshSourceObject);
constexpr u32 kFill = AddressOf(guest::render::routine::FillSlotPointers);
constexpr u32 kPending = AddressOf(guest::render::routine::IsSlotPending);
constexpr u32 kPasses = AddressOf(guest::render::routine::ChannelNodePassesRenderTests);
constexpr u32 kStore627 = AddressOf(guest::render::routine::Class627NodeStoreRenderParams);
constexpr u32 kStoreVolume = AddressOf(guest::render::routine::ColourVolumeNodeStoreRenderParams);

// SetUp writes these values into the title's constants. A random duration is ticks times source
// length times random word times scale, so the word 0x80000000 contributes exactly one half.
constexpr s32 kTicks = 50000000;          // the title's tick scale
constexpr float kRandomScale = 0x1p-32f;  // a random word to [0, 1)
constexpr float kRangeBound = 1.0e6f;
constexpr float kByteScale = 1.0f / 255.0f;

class ChannelNodeTest : public testing::SpatialNodeFixture {
 protected:
  void SetUp() override {
    SpatialNodeFixture::SetUp();
    env.PutTitle<s32>(title::kTimebaseFrequency, kTicks);
    env.PutTitle<float>(title::kRandomTripleScale, kRandomScale);
    env.PutTitle<float>(title::kRangeBound, kRangeBound);
    env.PutTitle<float>(title::kByteToUnit, kByteScale);
    for (u32 i = 0; i < 4; ++i) {
      // Every lane gets its own value, 2 to 5 here and 10 to 13 below, so a swapped or repeated
      // lane shows up in the render parameter test.
      env.PutTitle<float>(title::kMatrixParamVector + 4 * i, 2.0f + static_cast<float>(i));
      env.PutTitle<float>(title::kScreenVectorValue + 4 * i, 10.0f + static_cast<float>(i));
    }
    random = &env.FakeAt(AddressOf(guest::core::routine::RandomIntUnseeded), "random");
    // A channel node's table: the fixture's slots and 30, 38 and 43.
    table = env.Alloc(4 * 52);
    // The copy has to come before the three writes below, or it would overwrite slots 30 and 38
    // with the fixture's entries. Slot 43 lies beyond the copied range.
    for (u32 slot = 0; slot < 40; ++slot) g.Write<u32>(table + 4 * slot, g.Read<u32>(node_table + 4 * slot));
    advance = &env.AddFake("slot 30");
    takes_part = &env.AddFake("slot 38");
    // Both tests say yes by default, so a case has to refuse explicitly.
    takes_part->Returns(1);
    accepts = &env.AddFake("slot 43");
    accepts->Returns(1);
    g.Write<u32>(table + 4 * kChannelSlotAdvance, advance->address());
    g.Write<u32>(table + 4 * kChannelSlotTakesPart, takes_part->address());
    g.Write<u32>(table + 4 * kChannelSlotAcceptsRecord, accepts->address());
  }

  // Only the table word is written. The slot pointer test relies on linked_object starting out as
  // 0.
  u32 NewChannelNode() {
    const u32 node = env.Alloc(sizeof(ChannelNode));
    g.Write<u32>(node, table);
    return node;
  }
  ChannelNode& N(u32 node) { return g.At<ChannelNode>(node); }
  // Channel B's setter takes its arguments in r5, r8..r10 and f1..f3.
  void SetB(u32 node, u32 source, u32 flag, u32 randomise, s32 length, float value, float level_a, float level_b) {
    // The registers are loaded by hand because this setter skips r4, r6 and r7, which a plain
    // argument list would fill in order.
    ctx.r3.u64 = node;
    ctx.r5.u64 = source;
    ctx.r8.u64 = flag;
    ctx.r9.u64 = randomise;
    ctx.r10.s64 = length;
    ctx.f[1] = value;
    ctx.f[2] = level_a;
    ctx.f[3] = level_b;
    env.Call(kSetB);
  }

  // A live source object whose length track's last value is `length`.
  u32 Source(u32 index, float length) {
    // The data pointer points past its count word. The first value, -7, is a decoy: reading it
    // instead of the last one would turn the duration negative.
    const u32 object = Live(index);
    const u32 data = env.Alloc(16) + 4;
    g.Write<u32>(data - 4, 2);
    g.Write<float>(data, -7.0f);
    g.Write<float>(data + 4, length);
    g.Write<u32>(object + 96, data);
    return object;
  }

  // A linked object whose slot count (slot 19) is `slots`.
  u32 Linked(s32 slots) {
    const u32 object = env.Alloc(128);
    const u32 vtable = env.Alloc(4 * 24);
    // count is replaced on each call, so it refers to the most recently made linked object and its
    // log starts empty.
    count = &env.AddFake("slot 19");
    count->Returns(static_cast<u64>(static_cast<s64>(slots)));
    g.Write<u32>(vtable + 4 * kLinkedSlotCount, count->address());
    g.Write<u32>(object, vtable);
    return object;
  }

  FakeFunction* random = nullptr;
  FakeFunction* advance = nullptr;
  FakeFunction* takes_part = nullptr;
  FakeFunction* accepts = nullptr;
  FakeFunction* count = nullptr;
  u32 table = 0;
};

// The random duration of a setting: switch, source and the saturating,
// single-rounded product.
TEST_F(ChannelNodeTest, RandomDurations) {
  constexpr u32 kWord = 0xC386BBC4;
  constexpr float kLength = 1.3927415609359741f;
  // Each product rounded to single; the unrounded product truncates to 53187032.
  const float single = static_cast<float>(kTicks) * (kLength * (static_cast<float>(kWord) * kRandomScale));
  // These two asserts prove that the inputs tell the roundings apart. Floats of this size are 4
  // apart, so rounding after each product lands one step above the value truncated from the double
  // product.
  ASSERT_EQ(static_cast<s32>(single), 53187036);
  ASSERT_EQ(static_cast<s32>(static_cast<double>(kWord) * kRandomScale * kLength * kTicks), 53187032);
  struct Case {
    const char* name;
    u8 randomise;
    bool live, stale;
    float length;
    u32 word;
    s32 want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The last two rows fix the conversion to an integer: 1e30 times 5e7 is far above the s32 range
  // and saturates to 0x7FFFFFFF, while a NaN becomes 0x80000000.
  const Case cases[] = {
      {"switch 0 with a live source", 0, true, false, kLength, kWord, 0},
      {"no source", 1, false, false, kLength, kWord, 0},
      {"stale source", 1, true, true, kLength, kWord, 0},
      {"live, rounded at each step", 1, true, false, kLength, kWord, 53187036},
      {"overflow", 1, true, false, 1.0e30f, 0xFFFFFFFF, 0x7FFFFFFF},
      {"not a number", 1, true, false, nan, kWord, std::bit_cast<s32>(0x80000000u)},
  };
  // Incremented before use, so each live case gets an object of its own, from index 21 on.
  u32 index = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    random->Returns(c.word);
    u32 handle = 0;
    if (c.live) {
      Source(++index, c.length);
      // Adding 0x20000 leaves the low 17 bits alone, so the handle resembles the live one but must
      // no longer resolve. A case without a source passes 0.
      handle = HandleOf(index) + (c.stale ? 0x20000 : 0);
    }
    const u32 node = NewChannelNode();
    env.Call(kSetA, node, 5u, handle, 0u, u8{1}, c.randomise, s32{0}, 0.5f);
    EXPECT_EQ(N(node).channel_a.duration, c.want);
    // Both setters must draw the same duration from the same switch, source and word. Length 0
    // keeps transitions out of this test.
    SetB(node, handle, 1, c.randomise, 0, 0.5f, 0.25f, 0.125f);
    EXPECT_EQ(N(node).channel_b.duration, c.want);
  }
}

TEST_F(ChannelNodeTest, DefinitionPutsBothChannelsAtRest) {
  // Only the object's existence and its length of 2 matter here; the parameters refer to it by
  // handle, so the address is dropped.
  const u32 source = Source(7, 2.0f);
  (void)source;
  random->Returns(0x80000000u);  // half: each duration is ticks x 2 x 0.5
  const u32 params = env.Alloc(sizeof(AttachedNodeParams));
  AttachedNodeParams& p = g.At<AttachedNodeParams>(params);
  p.value_a = 0xAAAA0001;
  p.value_b = 3.5f;
  p.definition_a = 8.0f;
  p.definition_b = 12.0f;
  p.definition_switch = 1;
  p.randomise = 1;
  p.definition_word = 0x52;
  p.source = 0x56;
  p.source_b = HandleOf(7);
  p.source_a = 0x64;  // dead: the title's 0 times the scale
  const u32 node = NewChannelNode();
  // Nonzero lengths make both channels look mid-transition, so the zeros expected below show that
  // the definition ends any transition.
  N(node).length_a = 9;
  N(node).length_b = 9;
  env.Call(kInit, node, params);
  const ChannelNode& n = N(node);
  EXPECT_EQ(n.definition_a, 8.0f);
  EXPECT_EQ(n.definition_b, 12.0f);
  EXPECT_EQ(n.definition_switch, 1);
  EXPECT_EQ(n.definition_word, 0x52u);
  EXPECT_EQ(n.source, 0x56u);
  EXPECT_EQ(n.length_a, 0);
  EXPECT_EQ(n.length_b, 0);
  EXPECT_EQ(n.progress_a, 1.0f);
  EXPECT_EQ(n.progress_b, 1.0f);
  // 50000000 x 2 x 0.5 gives back exactly the tick scale.
  EXPECT_EQ(n.channel_b.duration, kTicks);
  EXPECT_EQ(n.channel_b.value, 3.5f);
  EXPECT_EQ(n.channel_b.level_a, 1.0f);
  EXPECT_EQ(n.channel_b.level_b, 1.0f);
  EXPECT_EQ(n.channel_b.flag, 1);
  EXPECT_EQ(n.channel_b.source, HandleOf(7));
  // The randomise switch is on for this channel too, but its source does not resolve, so the
  // duration is 0.
  EXPECT_EQ(n.channel_a.duration, 0);
  EXPECT_EQ(n.channel_a.level, 1.0f);
  EXPECT_EQ(n.channel_a.flag, 1);
  EXPECT_EQ(n.channel_a.value, 0xAAAA0001u);
  EXPECT_EQ(n.channel_a.source, 0x64u);
  // One draw serves channel B alone; a source that does not resolve uses up no random word.
  EXPECT_EQ(random->calls().size(), 1u);
  ASSERT_EQ(advance->calls().size(), 1u);
  EXPECT_EQ(advance->calls()[0].r[0], node);
  EXPECT_EQ(advance->calls()[0].r[1], 0u);

  // Class627Node's definition virtual: the channels, then the size factor.
  const u32 other = NewChannelNode();
  env.Call(kApply, other, params);
  EXPECT_EQ(N(other).channel_a.value, 0xAAAA0001u);
  // The factor comes from definition_a, which is 8 in the shared parameters.
  EXPECT_EQ(N(other).linked.node.size_factors[0], 8.0f);
  EXPECT_EQ(Words(*change).back(), (std::array<u32, 3>{other, 4, 0}));
}

// The setters at rest, with length 0, and mid-transition.
TEST_F(ChannelNodeTest, SettersAndTransitions) {
  // Four combinations: a channel at rest or 5 into a transition, each given a new setting with
  // length 0 or 30.
  for (const s32 running : {0, 5}) {
    for (const s32 length : {0, 30}) {
      SCOPED_TRACE(::testing::Message() << "running " << running << " length " << length);
      const u32 node = NewChannelNode();
      {
        ChannelNode& n = N(node);
        // The initialisers follow field order: duration, level, flag, padding, value, source.
        // Channel B has two levels and a float value. Every number differs between current and
        // previous, so the asserts can tell where a field was copied from.
        n.channel_a = {11, 0.75f, 1, {}, 0x1111, 0x2222};
        n.previous_a = {99, 9.0f, 9, {}, 0x9999, 0x9998};
        n.channel_b = {12, 0.5f, 0.25f, 1, {}, 6.0f, 0x3333};
        n.previous_b = {98, 8.0f, 8.0f, 8, {}, 8.5f, 0x9997};
        n.length_a = running;
        n.length_b = running;
        n.progress_a = 0.6f;
        n.progress_b = 0.7f;
        n.effect_a = 0x4444;
        n.effect_b = 4.5f;
      }
      env.Call(kSetA, node, 0x5555u, 0x66u, 0u, u8{0}, u8{0}, length, 0.125f);
      // The flag is passed as 0x100 and must be stored as 0, because only its low byte counts.
      SetB(node, 0x77, 0x100, 0, length, 2.5f, 3.5f, 4.5f);  // flag's low byte 0
      const ChannelNode& n = N(node);
      EXPECT_EQ(n.channel_a.value, 0x5555u);
      EXPECT_EQ(n.channel_a.source, 0x66u);
      EXPECT_EQ(n.channel_a.level, 0.125f);
      EXPECT_EQ(n.channel_a.flag, 0);
      EXPECT_EQ(n.channel_a.duration, 0);
      EXPECT_EQ(n.channel_b.value, 2.5f);
      EXPECT_EQ(n.channel_b.level_a, 3.5f);
      EXPECT_EQ(n.channel_b.level_b, 4.5f);
      EXPECT_EQ(n.channel_b.flag, 0);
      EXPECT_EQ(n.channel_b.source, 0x77u);
      // With length 0 the new setting takes over at once. Previous setting, length and progress
      // stay as they were, even when a transition is under way.
      if (length == 0) {
        EXPECT_EQ(n.previous_a.value, 0x9999u);
        EXPECT_EQ(n.previous_b.value, 8.5f);
        EXPECT_EQ(n.length_a, running);
        EXPECT_EQ(n.progress_a, 0.6f);
        EXPECT_EQ(n.progress_b, 0.7f);
        continue;
      }
      EXPECT_EQ(n.length_a, 30);
      EXPECT_EQ(n.length_b, 30);
      EXPECT_EQ(n.progress_a, 0.0f);
      EXPECT_EQ(n.progress_b, 0.0f);
      // The old current setting moves into previous, replacing the 99 put there above; its
      // duration and levels are carried over in either state.
      EXPECT_EQ(n.previous_a.duration, 11);
      EXPECT_EQ(n.previous_a.level, 0.75f);
      EXPECT_EQ(n.previous_b.level_a, 0.5f);
      // Mid-transition the copied setting starts from the value in effect
      // and has lost its source.
      EXPECT_EQ(n.previous_a.value, running > 0 ? 0x4444u : 0x1111u);
      EXPECT_EQ(n.previous_a.source, running > 0 ? 0u : 0x2222u);
      // Mid-transition, B continues from the 4.5 in effect, not from its target of 6, so the value
      // does not jump. At rest the two agree in role and 6 is kept.
      EXPECT_EQ(n.previous_b.value, running > 0 ? 4.5f : 6.0f);
      EXPECT_EQ(n.previous_b.source, running > 0 ? 0u : 0x3333u);
    }
  }
}

TEST_F(ChannelNodeTest, SourceRefresh) {
  // The fake's 0x77 makes it visible in the result whether the copy was made, since the other
  // paths return 0.
  FakeFunction& copy = env.FakeAt(AddressOf(guest::objects::routine::SmallRecordABind)).Returns(0x77);
  const u32 node = NewChannelNode();
  const u32 object = Live(3);
  N(node).source = HandleOf(3);
  EXPECT_EQ(env.Call<u32>(kRefresh, node, 0x1234u), 0u);  // bit 0x02 of +90 clear
  g.Write<u8>(object + 90, 0x02);
  EXPECT_EQ(env.Call<u32>(kRefresh, node, 0x1234u), 0x77u);
  // One call in total, so the earlier attempt with the bit clear returned before copying.
  ASSERT_EQ(copy.calls().size(), 1u);
  EXPECT_EQ(copy.calls()[0].r[0], object);
  EXPECT_EQ(copy.calls()[0].r[1], 0x1234u);
  N(node).source = HandleOf(3) + 0x20000;  // stale
  EXPECT_EQ(env.Call<u32>(kRefresh, node, 0x1234u), 0u);

}

// Slot pointers and readiness: complete entries, the count asked after every
// slot, and a linked object that reports more slots than the node has.
TEST_F(ChannelNodeTest, SlotPointersAndPendingSlots) {
  // Indexed by slot number, which the query receives in r4; the mask below keeps the index inside
  // the array.
  s32 answers[8] = {1, 0, 2, 1, 1, 1, 1, 1};
  FakeFunction& query = env.FakeAt(AddressOf(guest::objects::routine::QueryThroughVirtuals)).Does(
      [&](PPCContext& c, u8*) { c.r3.s64 = answers[c.r4.u32 & 7]; });
  const u32 node = NewChannelNode();
  for (u32 i = 0; i < kChannelSlotEntries; ++i) N(node).slots[i] = {0xE000 + i, 0, 1, 1};
  N(node).slots[3].word_b = 0;  // incomplete
  const u32 context = env.Alloc(sizeof(RenderContext));
  const u32 words = context + offsetof(RenderContext, matrix_slot_words);
  // The marker tells words left alone from words written as 0.
  for (u32 i = 0; i < 12; ++i) g.Write<u32>(words + 4 * i, 0xDDDDDDDD);

  env.Call(kFill, node, context, 0x99u);  // no linked object: no slots
  EXPECT_EQ(g.Read<u32>(words), 0xDDDDDDDDu);
  EXPECT_EQ(query.calls().size(), 0u);

  N(node).linked.node.linked_object = Linked(4);
  env.Call(kFill, node, context, 0x99u);
  // Slot 0 is complete and answers 1, slot 2 answers 2, so both get their word. Slot 1 answers 0
  // and slot 3 is incomplete, so each is written as 0. Slot 4 is past the reported count and keeps
  // the marker.
  const u32 want[] = {0xE000, 0, 0xE002, 0, 0xDDDDDDDD};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(words + 4 * i), want[i]) << i;
  // Four slots take five count calls: the loop asks again before each pass, and the fifth answer
  // ends it.
  EXPECT_EQ(count->calls().size(), 5u);
  EXPECT_EQ(query.calls().back().r[2], 0x99u);

  N(node).linked.node.linked_object = Linked(40);
  env.Call(kFill, node, context, 0x99u);
  // The object claims 40 slots, but filling stops after the node's fifth entry, so the words
  // behind it survive.
  EXPECT_EQ(g.Read<u32>(words + 16), 0xE004u);
  for (u32 i = 5; i < 12; ++i) EXPECT_EQ(g.Read<u32>(words + 4 * i), 0xDDDDDDDDu) << i;

  // Pending: 1 only with an incomplete entry, 2 always (asked twice), 0 never.
  struct Case {
    s32 slot;
    // What the query answers on its first and second call; queries is how many calls the routine
    // may make.
    s32 first, second;
    u32 want;
    size_t queries;
  };
  // Slot 3 with answer 1 is pending after one query because its entry is incomplete. Slot 0 with
  // answer 1 is complete, so a second query checks for 2 and finds none. Slots 5, 40 and -1 are
  // outside the node's entries and are rejected without a query, although the linked object
  // reports 40.
  const Case cases[] = {
      {3, 1, 1, 1, 1},  {0, 1, 1, 0, 2},  {0, 2, 2, 1, 2},  {1, 0, 0, 0, 2},
      {3, 0, 2, 1, 2},  {5, 2, 2, 0, 0},  {40, 2, 2, 0, 0}, {-1, 2, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    size_t asked = 0;
    // The fake refers to this pass's counter and case, so it has to be installed anew for each
    // case.
    query.Does([&](PPCContext& ctx2, u8*) { ctx2.r3.s64 = asked++ == 0 ? c.first : c.second; });
    EXPECT_EQ(env.Call<u32>(kPending, node, c.slot, 0x99u), c.want);
    EXPECT_EQ(asked, c.queries);
  }
  N(node).linked.node.linked_object = 0;
  EXPECT_EQ(env.Call<u32>(kPending, node, s32{0}, 0x99u), 0u);
}

TEST_F(ChannelNodeTest, RenderTestsPassOnlyWhenEveryStepDoes) {
  const u32 node = NewChannelNode();
  const u32 context = env.Alloc(sizeof(RenderContext));
  const u32 provider = env.Alloc(16), provider_table = env.Alloc(32);
  FakeFunction& ready = env.AddFake("provider slot 4");
  // Byte 16 of the table is slot 4.
  g.Write<u32>(provider_table + 16, ready.address());
  g.Write<u32>(provider, provider_table);
  const u32 shared = env.Alloc(256);
  Live(9);
  const u32 record = env.Alloc(16);
  // Everything passes; each case breaks one step.
  const auto reset = [&] {
    // Node, context and record are shared by all cases, so reset must restore every value that a
    // case can break.
    g.At<RenderContext>(context).option_o1 = provider;
    g.At<RenderContext>(context).option_o2 = 0x20;
    ready.Returns(1);
    g.Write<u32>(record + 4, 0x7 | 0x20);
    // Only checked for being nonzero; no object exists at this address.
    N(node).linked.node.linked_object = 0x5000;
    takes_part->Returns(1);
    N(node).intensity = 0.5f;
    g.Write<u32>(title::kSceneServices, shared);
    g.Write<u32>(shared + 236, HandleOf(9));
    accepts->Returns(1);
  };
  struct Case {
    const char* name;
    std::function<void()> breaks;
    u32 want;
  };
  // 0xDF sets every low bit except 0x20, which shows that this one bit is required. 0x100 and
  // 0x200 have a zero low byte, so those answers count as no. A NaN intensity passes because the
  // test is for equality with 0, which a NaN fails.
  const Case cases[] = {
      {"all pass", [] {}, 1},
      {"context flag", [&] { g.At<RenderContext>(context).option_o2 = 0xDF; }, 0},
      {"no provider", [&] { g.At<RenderContext>(context).option_o1 = 0; }, 0},
      {"provider not ready", [&] { ready.Returns(0x100); }, 0},
      {"record kind bits", [&] { g.Write<u32>(record + 4, 0x10); }, 0},
      {"no linked object", [&] { N(node).linked.node.linked_object = 0; }, 0},
      {"node's own test", [&] { takes_part->Returns(0); }, 0},
      {"intensity the title's 0", [&] { N(node).intensity = 0.0f; }, 0},
      {"intensity not a number", [&] { N(node).intensity = std::numeric_limits<float>::quiet_NaN(); }, 1},
      {"no shared state", [&] { g.Write<u32>(title::kSceneServices, 0); }, 0},
      {"stale draw handle", [&] { g.Write<u32>(shared + 236, HandleOf(9) + 0x20000); }, 0},
      {"record refused", [&] { accepts->Returns(0x200); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.breaks();
    // The accepting slot comes last in the chain, so a case that breaks an earlier step must leave
    // this count unchanged.
    const size_t accepted = accepts->calls().size();
    EXPECT_EQ(env.Call<u32>(kPasses, node, context, record), c.want);
    if (c.want == 1) {
      EXPECT_EQ(takes_part->calls().back().r[1], context);
      EXPECT_EQ(takes_part->calls().back().r[2], record);
      EXPECT_EQ(accepts->calls().back().r[1], record);
    } else if (std::string_view(c.name) != "record refused") {
      EXPECT_EQ(accepts->calls().size(), accepted);
    }
  }
}

// The render parameters of both classes read back from a synthetic context.
TEST_F(ChannelNodeTest, RenderParameters) {
  FakeFunction& matrix = env.FakeAt(AddressOf(guest::render::routine::StoreMatrixParams));
  std::array<float, 4> scale{};
  // The vector is copied out during the call, because the pointer in r5 need only be valid until
  // the call returns.
  matrix.Does([&](PPCContext& c, u8* b) {
    for (u32 i = 0; i < 4; ++i) scale[i] = Guest(c, b).Read<float>(c.r5.u32 + 4 * i);
  });
  // With e = 2^-23, a x a is 1 + 2e + e^2. Rounded separately it loses e^2 and the difference is
  // e; fused, the difference keeps it and is e + e^2.
  const float a1 = 1.0f + 0x1p-23f;  // a x b - a fused differs from separate
  struct Case {
    const char* name;
    float a, b;
    u8 switch_byte;
    float intensity;
    bool linked;
    float want_range;
  };
  const float fused = qel::FusedMultiplyAdd(a1, a1, -a1);
  ASSERT_NE(fused, static_cast<float>(a1 * a1) - a1);
  // The second row gives 2 x 500001 - 2 = 1000000, exactly the bound. The NaN row expects the
  // bound as well, so an unordered comparison must select it.
  const Case cases[] = {
      {"fused range term", a1, a1, 0, 0.5f, true, fused},
      {"at the bound", 2.0f, kRangeBound / 2.0f + 1.0f, 1, 2.0f, true, kRangeBound},
      {"not a number", 2.0f, std::numeric_limits<float>::quiet_NaN(), 0, 0.0f, false, kRangeBound},
  };
  for (const bool volume : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (volume ? " (volume)" : ""));
      const u32 node = NewChannelNode();
      const u32 context = env.Alloc(sizeof(RenderContext));
      // Marks the whole range read back below, so parameters that a class leaves unwritten can be
      // recognised.
      for (u32 i = 18192; i < 19376; i += 4) g.Write<u32>(context + i, 0xDDDDDDDD);
      ChannelNode& n = N(node);
      // Elements run from 100 to 115, so a value names its place: 112 begins the last row and 104
      // the second.
      for (u32 i = 0; i < 16; ++i) n.linked.node.world_matrix[i] = 100.0f + static_cast<float>(i);
      n.linked.node.block_a_scalars[1] = c.a;
      n.definition_b = c.b;
      n.definition_switch = c.switch_byte;
      n.source = 0xABCD;
      n.intensity = c.intensity;
      const u8 colour[4] = {255, 51, 102, 204};
      for (u32 i = 0; i < 4; ++i) n.colour[i] = colour[i];
      if (c.linked) {
        const u32 linked = Linked(0);
        for (u32 i = 0; i < 3; ++i) g.Write<float>(linked + 108 + 4 * i, 7.0f + static_cast<float>(i));
        n.linked.node.linked_object = linked;
      }
      env.Call(volume ? kStoreVolume : kStore627, node, context, 0u);
      const auto at = [&](u32 offset, u32 lane) { return g.Read<float>(context + offset + 4 * lane); };
      for (u32 lane = 0; lane < 4; ++lane) {
        // The first colour byte ends up in the last lane: 255, 51, 102, 204 are read as 51, 102,
        // 204, 255. With intensity 0.5 the lanes become about 0.1, 0.2, 0.4 and 0.5; the last lane
        // is scaled too.
        const float byte_value = static_cast<float>(colour[(lane + 1) % 4]) * kByteScale;
        EXPECT_EQ(at(18608, lane), byte_value * c.intensity) << lane;
        EXPECT_EQ(at(18576, lane), 112.0f + static_cast<float>(lane));
        EXPECT_EQ(at(19280, lane), 10.0f + static_cast<float>(lane));
        EXPECT_EQ(scale[lane], 2.0f + static_cast<float>(lane));
        // The switch is stored inverted: byte 0 gives 1.0 in the first lane, byte 1 gives 0.
        EXPECT_EQ(at(19152, lane), lane == 0 && c.switch_byte == 0 ? 1.0f : 0.0f);
        // Only the colour volume node stores the matrix's second row; for the other class the
        // marker must remain.
        EXPECT_EQ(g.Read<u32>(context + 18592 + 4 * lane),
                  volume ? std::bit_cast<u32>(104.0f + static_cast<float>(lane)) : 0xDDDDDDDDu);
      }
      EXPECT_EQ(matrix.calls().back().r[1], node + 16);
      EXPECT_EQ(at(18672, 0), 1.0f / c.a);
      EXPECT_EQ(at(18672, 1), c.a);
      // The reciprocal of the limited range is stored, so at the bound the four lanes are 0.5, 2,
      // one millionth and 0.
      EXPECT_EQ(at(18672, 2), 1.0f / c.want_range);
      EXPECT_EQ(at(18672, 3), 0.0f);
      for (u32 i = 0; i < 3; ++i) {
        // These three floats come from offset 108 of the linked object. Without one, the context
        // words are left alone, not cleared.
        EXPECT_EQ(g.Read<u32>(context + 19088 + 4 * i), c.linked ? std::bit_cast<u32>(7.0f + static_cast<float>(i)) : 0xDDDDDDDDu);
      }
      EXPECT_EQ(g.Read<u32>(context + 18656), 0xABCDu);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::render
