// The component link and channel ops: the link record linked, left or
// cleared; items started on the keyed component's channel (channel base -1
// giving channel 0) or channel 0, with the title's -1 as the unset
// transition value and a stopped component started first; the channel
// update's channel, item key check and tick count.
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/render/channel_items.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/component_fixture.h"
#include "guest/script/managed/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::kK1;
namespace sr = guest::script::routine;

// A token that the faked type getter returns and Keyed gives to its components, so a lookup by
// type can match them.
constexpr u32 kType263 = 0x02630000;
constexpr float kMinusOne = -0.625f;  // the title's -1 at a test value
constexpr testing::Key kKey{0x1111, 0x2222};
// The low 16 bits pick the handle table slot: 5 for the live item, 6 for the dead one.
constexpr u32 kItemHandle = 0x00050005, kDeadItemHandle = 0x00060006;

// The fixture stands fakes in for what the ops call and notes the results: item starts in
// `starts`, member target updates in `updates`, and SetRunning and link calls in their fakes. A
// test fills the operand maps and the op's memory, runs one op and compares its answer with what
// was noted.
class ComponentChannelOpsTest : public testing::ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, kMinusOne);
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 60);
    env.FakeAt(AddressOf(guest::script::classes::routine::Class263GetType)).Returns(kType263);
    // Both item getters answer from one map keyed by the address of the reference inside the op,
    // so a test sets an operand with items[op + offset]. An address not in the map gives 0,
    // meaning no item.
    for (const u32 address : {AddressOf(sr::OwnedRefGetAsClass406), AddressOf(sr::ElementRefGetAsClass461)}) {
      env.FakeAt(address, "item").Does([this](PPCContext& c, u8*) {
        const auto it = items.find(c.r3.u32);
        c.r3.u64 = it != items.end() ? it->second : 0;
      });
    }
    set_running = &env.FakeAt(AddressOf(sr::TargetBaseSetActive), "set running");
    link_set = &env.FakeAt(AddressOf(guest::script::managed::routine::InitHandleRecord), "link set");
    // r3 points at a key whose first word is a handle; the test passes when that handle names a
    // live object.
    target_test = &env.FakeAt(AddressOf(guest::core::routine::HandleRefHasPart), "target test").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = LiveObjectOf(g.Read<u32>(c.r3.u32)) ? 1 : 0;
    });
    op = env.Alloc(160);
    object = World(0x00010001);
    owner = World(0x00020002);
    ListOwner(0x00030003, 4);
    item = LiveObject(kItemHandle);
    dead_item = env.Alloc(128);
    g.Write<u32>(dead_item + 68, kDeadItemHandle);  // its table slot holds nothing
    Names(op + 12, object);
    // The start log is a global pointer into this fixture, so TearDown has to reset it before
    // `starts` is destroyed.
    render::channel_item_calls = &starts;
    // The layer's member target setter: (set, layer, key, -, ticks, f1 value).
    env.FakeAt(AddressOf(world::routine::FadeEntrySetSetMemberTarget), "member target").Does([this](PPCContext& c, u8*) {
      updates.push_back(fmt::format("update {:#x} {} {:#x}:{:#x} {} {}", c.r3.u32, s32(c.r4.u32), g.Read<u32>(c.r5.u32),
                                    g.Read<u32>(c.r5.u32 + 4), float(c.f[1]), s32(c.r7.u32)));
    });
  }
  void TearDown() override { render::channel_item_calls = nullptr; }
  // The slot comes from the low 16 bits, but the object's own word at +68 must equal the whole
  // handle. For 0x00050005 that is slot 5, at table + 20; another handle that shares the slot is
  // not live.
  bool LiveObjectOf(u32 handle) {
    const u32 slot = g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF));
    return handle != 0 && slot != 0 && g.Read<u32>(slot + 68) == handle;
  }
  // A Class263 component of `owner`'s, listed in the op's object, with the
  // key, a channel base and a state word.
  u32 Keyed(s16 base, u16 state = 0, testing::Key key = kKey) {
    // The ops use channel base + 1, so base 4 gives channel 5 and -1 gives channel 0. Bit 0 of the
    // state word marks a stopped component: 0x0003 is stopped, 0xFFFE is running.
    const u32 component = Component(object, kType263, key, 0, 0x00030003);
    g.Write<u32>(component + 4, owner);
    g.Write<s16>(g.Read<u32>(component + 8) + 22, base);
    g.Write<u16>(component + 48, state);
    return component;
  }
  float Run(u32 address) { return env.Call<float>(address, op); }
  // Formatting to text lets a NaN value compare equal to the expected one, which a float
  // comparison would refuse.
  std::string Start(u32 on, s32 channel, u32 handle, float value) const {
    return fmt::format("start {:#x} {} {:#x} {}", on + 176, channel, handle, value);
  }

  FakeFunction *set_running = nullptr, *link_set = nullptr, *target_test = nullptr;
  std::map<u32, u32> items;
  std::vector<std::string> starts, updates;
  u32 op = 0, object = 0, owner = 0, item = 0, dead_item = 0;
};

TEST_F(ComponentChannelOpsTest, EveryOpAnswersK0WithoutAnActiveObject) {
  const u32 ops[] = {AddressOf(routine::ComponentLinkOpExecute), AddressOf(routine::ComponentChannelOpExecute),
                     AddressOf(routine::ChannelPlayOpExecute), AddressOf(routine::ChannelUpdateOpExecute)};
  // The component is stopped and live items stand at the operand offsets, so an op that skipped
  // the object check would have work to do.
  Keyed(3, 1);
  items[op + 80] = items[op + 56] = items[op + 60] = item;
  for (const bool present : {false, true}) {
    Names(op + 12, present ? object : 0);
    if (present) inactive.insert(object);
    for (const u32 address : ops) EXPECT_EQ(Run(address), kK0);
  }
  EXPECT_TRUE(starts.empty());
  EXPECT_TRUE(updates.empty());
  EXPECT_TRUE(set_running->calls().empty());
  EXPECT_TRUE(link_set->calls().empty());
}

TEST_F(ComponentChannelOpsTest, LinkOpLinksALiveItemOrClearsTheRecord) {
  const u32 component = Keyed(0);
  const u32 link = env.Alloc(32);
  // The answer tells whether the keyed component was found, not whether anything was linked: a
  // dead item, a null link record and an unknown mode all still give K1.
  struct Case {
    std::string name;
    u32 mode, item, link;
    float expect;
    bool linked;
    u32 first_word;  // of the record after the op
  };
  const Case cases[] = {
      {"mode 0 links a live item", 0, item, link, kK1, true, 0xAAAAAAAA},
      {"mode 0 with a dead item", 0, dead_item, link, kK1, false, 0xAAAAAAAA},
      {"mode 0 without an item", 0, 0, link, kK1, false, 0xAAAAAAAA},
      {"mode 0 without a link record", 0, item, 0, kK1, false, 0xAAAAAAAA},
      {"mode 1 clears the record without an item", 1, 0, link, kK1, false, 0},
      {"mode 1 without a link record", 1, 0, 0, kK1, false, 0xAAAAAAAA},
      {"mode 2 does nothing", 2, item, link, kK1, false, 0xAAAAAAAA},
  };
  keys[op + 80] = kKey;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pattern is rewritten for each row because mode 1 zeroes the record. The link call is
    // faked and writes nothing, so even the linked row keeps the pattern.
    for (u32 i = 0; i < 6; ++i) g.Write<u32>(link + 4 * i, 0xAAAAAAAA);
    g.Write<u32>(component + 56, c.link);
    g.Write<u32>(op + 56, c.mode);
    items[op + 60] = c.item;
    const size_t before = link_set->calls().size();
    EXPECT_EQ(Run(AddressOf(routine::ComponentLinkOpExecute)), c.expect);
    ASSERT_EQ(link_set->calls().size() - before, c.linked ? 1u : 0u);
    if (c.linked) {
      const auto& call = link_set->calls().back();
      // The link call takes the record, the component's owner and the item's handle, not the
      // item's address.
      EXPECT_EQ(std::vector<u64>(call.r.begin(), call.r.begin() + 3), (std::vector<u64>{link, owner, kItemHandle}));
    }
    // Mode 1 clears five words, 20 bytes; the sixth word lies past the record and must keep its
    // pattern.
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(link + 4 * i), c.first_word);
    EXPECT_EQ(g.Read<u32>(link + 20), 0xAAAAAAAA);
  }
  keys[op + 80] = {0x1111, 0x9999};  // no component of that key
  EXPECT_EQ(Run(AddressOf(routine::ComponentLinkOpExecute)), kK0);
}

TEST_F(ComponentChannelOpsTest, ChannelStartsUseTheComponentsChannelOrChannelZero) {
  enum On { kNothing, kOwner, kObject };
  struct Case {
    std::string name;
    u32 address;
    s16 base;
    u16 state;
    u32 item;
    std::function<void()> arrange;
    float expect;
    On on;
    s32 channel;
    float value;
    size_t started;  // Class263::SetRunning calls
  };
  const u32 component_op = AddressOf(routine::ComponentChannelOpExecute), play_op = AddressOf(routine::ChannelPlayOpExecute);
  const Case cases[] = {
      {"a stopped component is started first", component_op, 4, 0x0003, item, [] {}, kK1, kOwner, 5, kMinusOne, 1},
      {"a running component is not", component_op, 4, 0xFFFE, item, [] {}, kK1, kOwner, 5, kMinusOne, 0},
      {"channel base -1 gives channel 0", component_op, -1, 0, item, [] {}, kK1, kOwner, 0, kMinusOne, 0},
      {"a set transition value", component_op, 4, 0, item, [&] { SetValue(op + 100, 2.5f); }, kK1, kOwner, 5, 2.5f, 0},
      {"a dead item leaves the stopped component", component_op, 4, 1, dead_item, [] {}, kK0, kNothing, 0, 0, 0},
      {"no item", component_op, 4, 1, 0, [] {}, kK0, kNothing, 0, 0, 0},
      {"no component of the key", component_op, 4, 1, item, [&] { keys[op + 56] = {0x1111, 0x9999}; }, kK0, kNothing, 0, 0, 0},
      {"an empty key", component_op, 4, 1, item, [&] { keys[op + 56] = {0, 0}; }, kK0, kNothing, 0, 0, 0},
      {"play: channel 0 of the object", play_op, 4, 1, item, [] {}, kK1, kObject, 0, kMinusOne, 0},
      {"play: a set transition value", play_op, 4, 1, item, [&] { SetValue(op + 76, NAN); }, kK1, kObject, 0, NAN, 0},
      {"play: a dead item", play_op, 4, 1, dead_item, [] {}, kK0, kNothing, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own object, since Keyed adds a component and one from an earlier row with
    // the same key could be found instead. The handle is built from the row number, which is the
    // distance of `c` from the start of the array.
    object = World(0x00100040 + static_cast<u32>(&c - cases));
    Names(op + 12, object);
    const u32 component = Keyed(c.base, c.state);
    keys[op + 56] = kKey;
    // The ops read their transition value from +76 (play) or +100 (component). Zeroing both makes
    // it unset, so a value from an earlier row cannot leak in and the title's -1 is expected.
    for (const u32 slot : {76u, 100u}) g.Write<u32>(op + slot, 0);
    items.clear();
    // +56 is the component key for the component op but the item reference for the play op, so the
    // item's offset depends on the op under test.
    items[c.address == component_op ? op + 80 : op + 56] = c.item;
    // This must come after the defaults above, because some rows replace the key or the value just
    // set.
    c.arrange();
    starts.clear();
    // The fake keeps its calls across rows, so the row is judged by the difference. A dead item
    // expects 0 even with a stopped component: the item is checked before the component is
    // started.
    const size_t running = set_running->calls().size();
    EXPECT_EQ(Run(c.address), c.expect);
    std::vector<std::string> expected;
    // The component op starts the item on the component's owner, the play op on the op's own
    // object.
    if (c.on != kNothing) expected.push_back(Start(c.on == kOwner ? owner : object, c.channel, kItemHandle, c.value));
    EXPECT_EQ(starts, expected);
    ASSERT_EQ(set_running->calls().size() - running, c.started);
    if (c.started != 0) {
      const auto& call = set_running->calls().back();
      EXPECT_EQ(call.r[0], component);
      // The call is (component, 1, -1). Only the low byte of the second argument and the low 32
      // bits of the third are compared, so upper register bits do not matter.
      EXPECT_EQ(call.r[1] & 0xFF, 1u);
      EXPECT_EQ(call.r[2] & 0xFFFFFFFF, 0xFFFFFFFFu);
    }
  }
}

TEST_F(ComponentChannelOpsTest, UpdateOpHandsTheValueAndTicksToTheChannelsItems) {
  Keyed(6);
  const u32 live_target = 0x00030003;  // the list owner is live
  // Rounding the product to single gives 17.0 and so 17 ticks; truncating the unrounded product
  // would give 16.
  const float rounds_up = std::bit_cast<float>(0x3E911111u);  // 0.28333333: 60 x it is 16.99999988 before rounding
  struct Case {
    std::string name;
    u8 use_component;
    testing::Key component_key, item_key;
    std::function<void()> arrange;
    float expect;
    std::vector<std::string> updates;
    size_t key_evaluations;  // of the component key
  };
  // The set is the one at +176 of the op's object even when the component supplies the channel,
  // unlike the component start, which goes to the owner. Ticks are seconds times 60, cut toward
  // zero: -0.125 * 60 = -7.5 gives -7.
  auto update = [&](s32 channel, float value, s32 frames) {
    return fmt::format("update {:#x} {} {:#x}:{:#x} {} {}", object + 176, channel, live_target, 0x44u, value, frames);
  };
  // Unset, the value and the seconds are K0 (-0.125 here: -7 ticks).
  const Case cases[] = {
      {"channel 0 without reading the component key", 0, kKey, {live_target, 0x44}, [] {}, kK1, {update(0, kK0, -7)}, 0},
      {"the keyed component's channel", 1, kKey, {live_target, 0x44}, [] {}, kK1, {update(7, kK0, -7)}, 1},
      {"no component of the key", 1, {0x1111, 0x9999}, {live_target, 0x44}, [] {}, kK0, {}, 1},
      {"an item key the target test refuses", 0, kKey, {0x00090009, 0x44}, [] {}, kK0, {}, 0},
      {"value and seconds as ticks", 0, kKey, {live_target, 0x44},
       [&] {
         SetValue(op + 104, 3.5f);
         // 0.5 seconds at the tick rate of 60 gives the 30 ticks expected below.
         SetValue(op + 108, 0.5f);
       },
       kK1, {update(0, 3.5f, 30)}, 0},
      {"the tick product rounded to single", 0, kKey, {live_target, 0x44}, [&] { SetValue(op + 108, rounds_up); }, kK1,
       {update(0, kK0, 17)}, 0},
      {"ticks saturate", 0, kKey, {live_target, 0x44}, [&] { SetValue(op + 108, 1.0e30f); }, kK1,
       {update(0, kK0, INT32_MAX)}, 0},
      {"a NaN duration", 0, kKey, {live_target, 0x44}, [&] { SetValue(op + 108, NAN); }, kK1, {update(0, kK0, INT32_MIN)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed slots count as unset, so a row that sets only the seconds still sends K0 as its
    // value.
    for (const u32 slot : {104u, 108u}) g.Write<u32>(op + slot, 0);
    g.Write<u8>(op + 64, c.use_component);
    keys[op + 56] = c.component_key;
    keys[op + 80] = c.item_key;
    c.arrange();
    updates.clear();
    size_t evaluations = 0;
    const size_t from = key_refs->calls().size();
    EXPECT_EQ(Run(AddressOf(routine::ChannelUpdateOpExecute)), c.expect);
    // The key fake also serves other references, so only calls for the one at +56 are counted.
    // With the byte at +64 clear, the op must not evaluate the component key at all.
    for (size_t i = from; i < key_refs->calls().size(); ++i) evaluations += key_refs->calls()[i].r[0] == op + 56 ? 1 : 0;
    EXPECT_EQ(evaluations, c.key_evaluations);
    EXPECT_EQ(updates, c.updates);
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands
