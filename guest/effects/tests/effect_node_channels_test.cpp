/*
 * Runs two guest routines against objects laid out by hand in guest memory. The first fixture
 * builds a node, its parent and a definition, then checks how curve answers change three channel
 * floats before the node's apply operation sees them. The second covers the leaf step that calls
 * that channel pass, here replaced by a fake, and checks the in-range bit and the copied block
 * that reach the output routine. In both, SetUp lays out the objects, a test then alters fields or
 * adds links, and Run makes the guest call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/effect_records.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::effects {
namespace {

constexpr u32 kEvaluate = 0x821216F8, kModulators = 0x821295D8, kLeafOutput = 0x820F25F0;
constexpr u32 kLow = 0x82001D0C, kHigh = 0x820067F0, kNodeVtable = 0x82007F40;
// The low 16 bits pick the handle table slot, so these two and the handles given out from
// 0x10000100 upwards must not share low halves.
constexpr u32 kDefinition = 0x10000051, kLeafDefinition = 0x10000052;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A node in a group whose definition lists modulator links; the curves'
// track evaluation and the node's apply operation are fakes.
class NodeChannelTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kTickScale, 0.25f);
    env.PutTitle<float>(kLow, -10.0f);
    env.PutTitle<float>(kHigh, 10.0f);
    apply = &env.AddFake("apply");
    // The three floats are read during the call, so a test sees what the node was given at that
    // moment. 0xAA and 0xBB are the markers Run passes, which must arrive here untouched.
    apply->Does([this](PPCContext& x, u8* m) {
      Guest h(x, m);
      applied.push_back({h.Read<float>(x.r6.u32), h.Read<float>(x.r6.u32 + 4), h.Read<float>(x.r6.u32 + 8)});
      EXPECT_EQ(x.r4.u32, 0xAAu);
      EXPECT_EQ(x.r5.u32, 0xBBu);
    });
    // The ten zeros put the fake in slot 10, the one the channel pass calls on the node.
    env.PutTitleVtable(kNodeVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, apply->address()});
    // f1 carries the curve's input in and its answer out. r3 points 88 bytes into the curve
    // object, so subtracting 88 gives back the address that Modulator used as the map key.
    env.FakeAt(kEvaluate).Does([this](PPCContext& x, u8*) {
      inputs.push_back(static_cast<float>(x.f[1]));
      x.f[1] = curve_values[x.r3.u32 - 88];
    });
    entry = env.Alloc(320);
    parent = env.Alloc(80);
    definition = env.Alloc(160);
    Register(definition, kDefinition);
    g.Write<u32>(parent + 52, kDefinition);
    node = env.Alloc(96);
    g.Write<u32>(node, kNodeVtable);
    g.Write<u32>(node + 8, entry);
    g.Write<u32>(node + 12, parent);
    g.Write<s32>(node + 16, kNodeRunning);
    link_count = 0;
    // The array's count sits in the word just before its first element, hence the 4 extra bytes
    // and the shifted pointer. There is room for 16 links.
    links = env.Alloc(4 + 4 * 16) + 4;
    g.Write<u32>(definition + 116, links);
  }
  // A handle resolves only if the object in its slot also carries the same full handle at +68.
  // That is what lets a test make a stale handle by changing the upper half alone.
  void Register(u32 object, u32 handle) {
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
  }
  // A link (mask) to a new modulator over a new curve that answers v.
  u32 Modulator(u32 flags, u32 input, u32 output, u32 variable, float v) {
    const u32 m = env.Alloc(112), curve = env.Alloc(128);
    // Modulators take even offsets and curves odd ones. next_handle is not reset by SetUp, so
    // handles stay distinct when a test calls SetUp repeatedly.
    Register(m, 0x10000100 + next_handle);
    Register(curve, 0x10000101 + next_handle);
    next_handle += 2;
    g.Write<u32>(m + 88, flags);
    g.Write<u32>(m + 92, input);
    g.Write<u32>(m + 96, output);
    g.Write<u32>(m + 100, variable);
    g.Write<u32>(m + 104, g.Read<u32>(curve + 68));
    curve_values[curve] = v;
    return m;
  }
  // The link holds the modulator's handle, not its address, so the modulator must already be
  // registered. The same modulator may be linked several times and then takes effect once per
  // matching link.
  void Link(u32 modulator, u32 mask) {
    const u32 link = env.Alloc(16);
    g.Write<u32>(link + 8, g.Read<u32>(modulator + 68));
    g.Write<u32>(link + 12, mask);
    g.Write<u32>(links + 4 * link_count, link);
    g.Write<s32>(links - 4, static_cast<s32>(++link_count));
  }
  std::vector<float> Run(float c0, float c1, float c2) {
    // Only the apply record is reset here; inputs keeps growing over several runs until a test
    // clears it.
    applied.clear();
    const u32 channels = env.Alloc(16);
    g.Write<float>(channels, c0);
    g.Write<float>(channels + 4, c1);
    g.Write<float>(channels + 8, c2);
    env.Call<void>(kModulators, node, 0xAAu, 0xBBu, channels);
    // The pass works in place, so the results are read back from the block that held the
    // arguments.
    return {g.Read<float>(channels), g.Read<float>(channels + 4), g.Read<float>(channels + 8)};
  }

  u32 entry = 0, parent = 0, definition = 0, node = 0, links = 0, link_count = 0, next_handle = 0;
  guest::testing::FakeFunction* apply = nullptr;
  std::vector<std::vector<float>> applied;
  std::vector<float> inputs;
  std::map<u32, float> curve_values;
};

TEST_F(NodeChannelTest, NoParentInactiveNodeAndStaleDefinition) {
  Link(Modulator(0, 3, 0, 0, 0.5f), ~0u);
  g.Write<u32>(node + 12, 0);
  EXPECT_EQ(Run(0.8f, 1, 0.6f), (std::vector<float>{0.8f, 1, 0.6f}));
  EXPECT_EQ(applied.size(), 1u) << "applied unchanged";
  EXPECT_TRUE(inputs.empty());
  g.Write<u32>(node + 12, parent);
  g.Write<s32>(node + 16, kNodeIdle);
  Run(0.8f, 1, 0.6f);
  EXPECT_TRUE(applied.empty()) << "an inactive node is not applied";
  g.Write<s32>(node + 16, kNodeRunning);
  // The slot is still 0x51, but the object there carries the old upper half, so the lookup finds a
  // mismatch.
  g.Write<u32>(parent + 52, kDefinition + 0x10000);
  Run(0.8f, 1, 0.6f);
  EXPECT_TRUE(applied.empty()) << "a stale definition ends the step";
  EXPECT_TRUE(inputs.empty());
}

TEST_F(NodeChannelTest, IdBitsSelectTheLinks) {
  const u32 m = Modulator(0, 3, 0, 0, 0.5f);
  Link(m, 1u << 3);
  Link(m, 1u << 3);
  Link(m, 1u << 4);
  // A null entry counts towards the length and must be stepped over without ending or breaking the
  // pass.
  g.Write<u32>(links + 4 * link_count, 0);  // a null link
  g.Write<s32>(links - 4, static_cast<s32>(++link_count));
  struct Case {
    s32 id;
    float want;
  };
  // Id 3 matches two links, so 0.8 * 0.5 * 0.5 = 0.2, while id 4 matches one and gives 0.4. The
  // bit is 1 shifted by the id's low six bits, as the PowerPC shift does: 67 acts as 3, but 35
  // shifts the bit out and matches nothing.
  for (const Case c : {Case{3, 0.2f}, Case{4, 0.4f}, Case{5, 0.8f}, Case{35, 0.8f}, Case{67, 0.2f}}) {
    g.Write<s32>(node + 36, c.id);
    EXPECT_EQ(Run(0.8f, 0, 0)[0], c.want) << "id " << c.id;
  }
  g.Write<s32>(node + 36, 33);
  // Even a mask with all bits set fails here, because the shifted id bit itself is zero.
  g.Write<u32>(g.Read<u32>(links) + 12, ~0u);
  EXPECT_EQ(Run(0.8f, 0, 0)[0], 0.8f) << "ids 32 to 63 match no mask";
}

TEST_F(NodeChannelTest, InputsAndTheFinishingCounter) {
  // Variable 2 lies 8 bytes into a bank. The banks start at entry + 80 and entry + 160, and
  // kModulatorFirstBank chooses the former.
  g.Write<float>(entry + 80 + 8, 1.5f);
  g.Write<float>(entry + 160 + 8, 2.5f);
  g.Write<float>(parent + 64, 3.5f);
  // Both counters are scaled by the tick constant 0.25, so 8 becomes an input of 2.0 and -4
  // becomes -1.0. The negative value also shows that the counter is converted as signed.
  g.Write<s32>(node + 24, 8);
  g.Write<s32>(node + 32, -4);
  Link(Modulator(kModulatorFirstBank, 0, 3, 2, 1), ~0u);
  Link(Modulator(0, 0, 3, 2, 1), ~0u);
  Link(Modulator(0, 1, 3, 0, 1), ~0u);
  Link(Modulator(0, 2, 1, 0, 1), ~0u);  // parameter 1, written to channel 1
  // Input 7 has no source of its own, and the curve is still evaluated, with 0.
  Link(Modulator(0, 7, 3, 0, 1), ~0u);
  Link(Modulator(kModulatorFinishing, 1, 3, 0, 1), ~0u);
  EXPECT_EQ(Run(0.5f, 0, 0), (std::vector<float>{0.5f, 1, 0})) << "output 3 changes nothing";
  EXPECT_EQ(inputs, (std::vector<float>{1.5f, 2.5f, 2.0f, 3.5f, 0.0f})) << "a finishing modulator is skipped outside state 3";
  inputs.clear();
  // The finishing modulator was linked last, so its input is the last one recorded.
  g.Write<s32>(node + 16, kNodeFinishing);
  Run(0.5f, 0, 0);
  EXPECT_EQ(inputs.back(), -1.0f) << "the finishing counter";
}

// Channels 0 and 2 are multiplied by the curve's answer and held to 0..1, while channel 1 is added
// to and held to -10..10. For example 0.8 * 0.5 = 0.4 and 2 + 1 = 3, whereas 2 + 50 = 52 is cut to
// 10.
TEST_F(NodeChannelTest, ClampsOfTheThreeChannels) {
  struct Case {
    const char* what;
    float v0, v1, v2;
    bool unbounded;
    std::vector<float> in, want;
  };
  const Case cases[] = {
      {"inside", 0.5f, 1.0f, 0.5f, false, {0.8f, 2, 0.6f}, {0.4f, 3, 0.3f}},
      {"upper bounds", 3.0f, 50.0f, 3.0f, false, {0.8f, 2, 0.6f}, {1, 10, 1}},
      {"lower bounds", -1.0f, -50.0f, -1.0f, false, {0.8f, 2, 0.6f}, {0, -10, 0}},
      {"exactly at the bounds", 1.25f, 8.0f, 0.0f, false, {0.8f, 2, 0.6f}, {1, 10, 0}},
      {"channel 0 unbounded", 3.0f, 0.0f, 1.0f, true, {0.8f, 2, 0.6f}, {2.4f, 2, 0.6f}},
      {"unbounded still floors at Z", -3.0f, 0.0f, 1.0f, true, {0.8f, 2, 0.6f}, {0, 2, 0.6f}},
      {"NaN gives the lower bound", kNaN, kNaN, kNaN, false, {0.8f, 2, 0.6f}, {0, -10, 0}},
      {"NaN unbounded gives Z", kNaN, 0.0f, 1.0f, true, {0.8f, 2, 0.6f}, {0, 2, 0.6f}},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh node and an empty link list, or the links of earlier cases would act
    // again.
    SetUp();
    Link(Modulator(0, 3, 0, 0, c.v0), ~0u);
    Link(Modulator(0, 3, 1, 0, c.v1), ~0u);
    Link(Modulator(0, 3, 2, 0, c.v2), ~0u);
    // This extra link multiplies by 1, so it lifts the upper bound without changing the value: 3 *
    // 0.8 stays 2.4.
    if (c.unbounded) Link(Modulator(kModulatorUnbounded, 3, 0, 0, 1), ~0u);  // the flag counts on channel 0
    EXPECT_EQ(Run(c.in[0], c.in[1], c.in[2]), c.want) << c.what;
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], c.want) << c.what << ": applied after the clamps";
  }
  // Channels no link touches are not clamped.
  SetUp();
  EXPECT_EQ(Run(5, -50, 7), (std::vector<float>{5, -50, 7}));
}

// The leaf range step over a faked modulator pass and output routine.
class LeafRangeTest : public guest::testing::GuestTest {
 public:
  // The members are public because the case table's lambdas reach them through a LeafRangeTest
  // reference, which protected access would not allow from a derived test class.
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    modulators = &env.FakeAt(kModulators);
    output = &env.FakeAt(kLeafOutput);
    // The block and the in-range bit are sampled while the output routine runs, which proves that
    // the step settles both before calling it.
    output->Does([this](PPCContext& x, u8* m) {
      Guest h(x, m);
      EXPECT_EQ(x.r3.u32, node);
      output_channel0 = h.Read<float>(x.r4.u32);
      output_last_word = h.Read<u32>(x.r4.u32 + 180);
      in_range_at_output = (h.Read<u32>(node + 4) & 1) != 0;
    });
    entry = env.Alloc(320);
    g.Write<float>(entry + 64, 1.0f);
    g.Write<float>(entry + 68, 2.0f);
    g.Write<float>(entry + 72, 3.0f);
    parent = env.Alloc(80);
    g.Write<u32>(parent + 4, kGroupNeedsRange);
    g.Write<u32>(parent + 52, kDefinition);
    definition = env.Alloc(160);
    Register(definition, kDefinition);
    // Again the count precedes the elements. Slot 0 gets no template and slot 1 does, so the
    // node's id of 1 passes the template check and id 0 fails it.
    const u32 templates = env.Alloc(16) + 4;
    g.Write<u32>(templates - 4, 2);
    g.Write<u32>(templates + 4, env.Alloc(16));
    g.Write<u32>(definition + 96, templates);
    leaf_definition = env.Alloc(112);
    Register(leaf_definition, kLeafDefinition);
    g.Write<s32>(leaf_definition + 96, 1);
    g.Write<float>(leaf_definition + 100, 0.5f);
    node = env.Alloc(96);
    // The in-range bit starts set, so a false result shows that the step cleared it. The 0x10 bit
    // stands for unrelated flags that must survive.
    g.Write<u32>(node + 4, 0x10 | kNodeInRange);
    g.Write<u32>(node + 8, entry);
    g.Write<u32>(node + 12, parent);
    g.Write<s32>(node + 16, kNodeRunning);
    g.Write<s32>(node + 36, 1);
    g.Write<float>(node + 40, 5.0f);
    g.Write<u32>(node + 52, kLeafDefinition);
    listeners = env.Alloc(64 * 3);
    block = env.Alloc(kLeafBlockSize);
    g.Write<float>(block, 0.8f);
    // A marker in the block's word at +180, far from channel 0, to detect a copy that stops early.
    g.Write<u32>(block + 180, 0x12345678);
  }
  void Register(u32 object, u32 handle) {
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
  }
  void FakeTemplateLookup() { env.FakeAt(0x820BCFA8).Returns(1); }
  // Listeners are 64 bytes apart, with the position at +48 in each.
  void Listener(u32 index, float x, float y, float z) {
    g.Write<float>(listeners + 64 * index + 48, x);
    g.Write<float>(listeners + 64 * index + 52, y);
    g.Write<float>(listeners + 64 * index + 56, z);
  }
  bool Run(s32 count) {
    env.Call<void>(AddressOf(routine::EffectLeafNodeRangeStep), node, listeners, count, block);
    EXPECT_EQ(g.Read<float>(block), 0.8f) << "the caller's block is not changed";
    EXPECT_EQ(output_last_word, 0x12345678u) << "the whole block is copied";
    EXPECT_EQ(g.Read<u32>(node + 4) & ~1u, 0x10u) << "the other flags kept";
    return in_range_at_output;
  }

  u32 entry = 0, parent = 0, definition = 0, leaf_definition = 0, node = 0, listeners = 0, block = 0;
  guest::testing::FakeFunction* modulators = nullptr;
  guest::testing::FakeFunction* output = nullptr;
  float output_channel0 = 0;
  u32 output_last_word = 0;
  bool in_range_at_output = false;
};

TEST_F(LeafRangeTest, ListenersWithinTheRadius) {
  Listener(0, 100, 0, 0);
  // The entry is at (1, 2, 3), so the distance is 8 - 3 = 5, equal to the radius; the comparison
  // is strict.
  Listener(1, 1, 2, 8);  // exactly at the radius 5
  EXPECT_FALSE(Run(2)) << "a listener at the radius is out";
  EXPECT_EQ(output_channel0, 0.4f) << "channel 0 times the leaf's factor";
  ASSERT_EQ(modulators->calls().size(), 1u);
  EXPECT_EQ(modulators->calls()[0].r[0], node);
  EXPECT_EQ(modulators->calls()[0].r[1], listeners);
  EXPECT_EQ(modulators->calls()[0].r[2], 2u);
  EXPECT_NE(modulators->calls()[0].r[3], block) << "a copy";
  // Now the distance is 4.99, and one listener inside is enough although the other two are out.
  Listener(2, 1, 2, 7.99f);
  EXPECT_TRUE(Run(3));
  // The previous run left the bit set, so this also checks that an empty list clears it. A
  // negative count behaves like an empty list.
  EXPECT_FALSE(Run(0));
  EXPECT_FALSE(Run(-1));
}

// The cases run with no listeners, so only an always-in-range flag can give true. A channel 0 of
// 0.4 means the leaf's factor was applied, and 0.8 means a gate stopped the step before it.
TEST_F(LeafRangeTest, GatesAndAlwaysInRange) {
  struct Case {
    const char* what;
    void (*arrange)(Guest&, LeafRangeTest&);
    bool in_range;
    float channel0;
  };
  const Case cases[] = {
      {"definition flag 2", [](Guest& g, LeafRangeTest& t) { g.Write<u32>(t.definition + 88, kGroupAlwaysInRange); }, true, 0.4f},
      {"entry flag 4", [](Guest& g, LeafRangeTest& t) { g.Write<u16>(t.entry + 8, kEntryAlwaysInRange); }, true, 0.4f},
      {"count 0", [](Guest& g, LeafRangeTest& t) {
         // A leaf count of zero or less overrides the always-in-range flags, but the factor still
         // applies.
         g.Write<u32>(t.definition + 88, kGroupAlwaysInRange);
         g.Write<s32>(t.leaf_definition + 96, 0);
       }, false, 0.4f},
      {"negative count", [](Guest& g, LeafRangeTest& t) {
         g.Write<u16>(t.entry + 8, kEntryAlwaysInRange);
         g.Write<s32>(t.leaf_definition + 96, -2);
       }, false, 0.4f},
      {"no parent", [](Guest& g, LeafRangeTest& t) { g.Write<u32>(t.node + 12, 0); }, false, 0.8f},
      {"range test off", [](Guest& g, LeafRangeTest& t) { g.Write<u32>(t.parent + 4, 0); }, false, 0.8f},
      {"radius not above Z", [](Guest& g, LeafRangeTest& t) { g.Write<float>(t.node + 40, 0.0f); }, false, 0.8f},
      {"no template at the id", [](Guest& g, LeafRangeTest& t) { g.Write<s32>(t.node + 36, 0); }, false, 0.8f},
      {"stale leaf definition", [](Guest& g, LeafRangeTest& t) { g.Write<u32>(t.node + 52, kLeafDefinition + 0x10000); }, false, 0.8f},
      // Last: the template lookup stays faked.
      {"stale group definition after the factor", [](Guest& g, LeafRangeTest& t) {
         // With the lookup answering 1, the step gets past the template check despite the bad
         // group handle, so the later use of that handle is what fails.
         t.FakeTemplateLookup();
         g.Write<u32>(t.parent + 52, 0);
       }, false, 0.4f},
  };
  for (const Case& c : cases) {
    SetUp();
    g.Write<u16>(entry + 8, 0);
    // This must follow SetUp, which allocates new objects and would discard the change.
    c.arrange(g, *this);
    EXPECT_EQ(Run(0), c.in_range) << c.what;
    EXPECT_EQ(output_channel0, c.channel0) << c.what;
  }
}

TEST_F(LeafRangeTest, AnInactiveNodeClearsTheBitAndPassesTheBlock) {
  // The flag would force the node in range if it were running, so the false result comes from the
  // state alone.
  g.Write<u32>(definition + 88, kGroupAlwaysInRange);
  g.Write<s32>(node + 16, kNodeIdle);
  EXPECT_FALSE(Run(0));
  EXPECT_EQ(output_channel0, 0.8f);
  EXPECT_TRUE(modulators->calls().empty());
}

}  // namespace
}  // namespace corvale::guest::effects
