// The object entry op (the activity guard, the four modes on an entry of the
// object's entry array) and the slot-value copy op (a literal or a source
// slot object's value into the destination's, through the selected pair).
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/object_fixture.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::kK1;
namespace sr = guest::script::routine;
namespace rr = guest::render::routine;

// 5/16 is exact in binary, so the level returned for another state can be compared without a
// tolerance.
constexpr float kLevelStep = 0.3125f;
constexpr u32 kResource = 0x40B00000;
constexpr u32 kResourceHandle = 0x00120034;

// Runs the object entry op with its callees replaced by recording fakes. By default the object is
// active, its reference resolves and the resource exists, so a test has to change just the input
// it is about.
class ObjectEntryOpTest : public testing::ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    env.PutTitle<float>(guest::core::title::kLevelStep, kLevelStep);
    active = &env.FakeAt(AddressOf(sr::IsObjectActive), "active").Returns(1);
    marked = &env.FakeAt(AddressOf(sr::IsAttachmentFlagged), "marked").Returns(0);
    resource_ref = &env.FakeAt(AddressOf(sr::OwnedRefGetAsClass776), "resource").Returns(kResource);
    global_flag = &env.FakeAt(AddressOf(sr::IsGlobalStateFlagSetB), "global flag").Returns(0);
    timed = &env.FakeAt(AddressOf(rr::AverageMemberValue), "timed");
    // r9 holds the address of a word, which is read while the call runs, before the op can reuse
    // that memory.
    forward = &env.FakeAt(AddressOf(sr::ForwardToScene), "forward").Does([this](PPCContext& c, u8*) {
      forwarded_word = g.Read<u32>(c.r9.u32);
    });
    component = &env.FakeAt(AddressOf(guest::script::ops::routine::ResetSceneEntry), "component");
    channel = &env.FakeAt(AddressOf(rr::FlaggedEntrySetChannelTarget), "channel");
    g.Write<u32>(kResource + 68, kResourceHandle);
    op = env.Alloc(128);
    object = env.Alloc(1024);
    Names(op + 16, object);
    for (u32 i = 0; i < 3; ++i) entries[i] = env.Alloc(256);
    // The gap at index 2 serves as the empty entry and shifts what follows: index 3 leads to
    // entries[2].
    g.Write<u32>(object + 712, Array({entries[0], entries[1], 0, entries[2]}));
  }
  float Run() { return env.Call<float>(AddressOf(routine::ObjectEntryOpExecute), op); }
  // Sums the calls the modes end in. The return value cannot serve as the sign that the op acted,
  // since it is kK0 in modes 0, 1 and 2 as well as after a refusal.
  size_t Acted() const {
    return forward->calls().size() + component->calls().size() + channel->calls().size() + resource_ref->calls().size();
  }

  FakeFunction *active = nullptr, *marked = nullptr, *resource_ref = nullptr, *global_flag = nullptr;
  FakeFunction *timed = nullptr, *forward = nullptr, *component = nullptr, *channel = nullptr;
  u32 op = 0, object = 0, entries[3] = {};
  u32 forwarded_word = 0;
};

TEST_F(ObjectEntryOpTest, TheObjectAndTheActivityGuardComeFirst) {
  struct Case {
    std::string name;
    bool named_object;
    u32 active, marked;
    bool acts;
    size_t definition_asked;
  };
  // An inactive object is refused when its entry is marked; an active one passes without the
  // second question. Only the low byte of an answer counts, so 0x100 reads as 0: the object is
  // inactive and its entry unmarked, and the op acts.
  const Case cases[] = {
      {"no object", false, 1, 1, false, 0},
      {"active: the definition is not asked", true, 1, 1, true, 0},
      {"inactive, the entry marked", true, 0, 1, false, 1},
      {"inactive, the entry unmarked", true, 0, 0, true, 1},
      {"the answers are bytes", true, 0x100, 0x100, true, 1},
  };
  SetValue(op + 60, 1.0f);
  // Mode 1 makes exactly one call when it acts, the component call, so the count per case is 0 or
  // 1.
  g.Write<u32>(op + 12, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Names(op + 16, c.named_object ? object : 0);
    active->Returns(c.active);
    marked->Returns(c.marked);
    const size_t asked = marked->calls().size(), acted = Acted();
    EXPECT_EQ(Run(), kK0);
    EXPECT_EQ(marked->calls().size() - asked, c.definition_asked);
    EXPECT_EQ(Acted() - acted, c.acts ? 1u : 0u);
  }
  EXPECT_EQ(Evaluated().back(), (std::pair<u32, u32>{op + 16, 1}));
  EXPECT_EQ(marked->calls().back().r[0], object);
  EXPECT_EQ(marked->calls().back().r[1], 1u) << "the entry index";
}

TEST_F(ObjectEntryOpTest, ModeZeroStartsTheEntryFromTheResource) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    u32 resource, global_flag;
    bool start_set;
    float index, start;
    u8 flag;
    u32 expect_index;
    float expect_start;
    size_t timed;
  };
  // The index is truncated toward zero (1.9 becomes 1, -0.7 becomes 0) and not checked against the
  // array's four entries. The start value is kept when it is above kK0 and is kK0 otherwise; a NaN
  // fails that comparison and so ends at kK0.
  const Case cases[] = {
      {"an empty start value passes K0", kResource, 0, false, 2.0f, 0, 1, 2, kK0, 0},
      {"a start value above K0", kResource, 0, true, 1.9f, 2.5f, 0, 1, 2.5f, 0},
      {"a negative start value becomes K0", kResource, 0, true, 0.0f, -3.0f, 1, 0, kK0, 0},
      {"K0 itself", kResource, 0, true, 0.0f, kK0, 1, 0, kK0, 0},
      {"a NaN becomes K0", kResource, 0, true, 0.0f, nan, 1, 0, kK0, 0},
      {"the global flag times the resource", kResource, 1, true, -0.7f, 1.0f, 7, 0, 1.0f, 1},
      {"an index past the array is handed on", kResource, 0, true, 9.0f, 1.0f, 0, 9, 1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetValue(op + 60, c.index);
    if (c.start_set) SetValue(op + 84, c.start);
    else g.Write<u32>(op + 84, 1);  // a tagged word: no element
    g.Write<u8>(op + 96, c.flag);
    resource_ref->Returns(c.resource);
    global_flag->Returns(c.global_flag);
    const size_t timed_before = timed->calls().size();
    EXPECT_EQ(Run(), kK0);
    EXPECT_EQ(timed->calls().size() - timed_before, c.timed);
    ASSERT_FALSE(forward->calls().empty());
    const auto& call = forward->calls().back();
    EXPECT_EQ(call.r[0], object);
    EXPECT_EQ(call.r[1], c.expect_index);
    EXPECT_EQ(call.r[2], kResourceHandle);
    EXPECT_EQ((std::vector<u64>{call.r[3], call.r[4], call.r[5]}), (std::vector<u64>{0, 0, 0}));
    EXPECT_EQ(forwarded_word, kResourceHandle) << "r9 addresses a word holding the handle";
    // The byte at +96 is handed on whole, not as a truth value: 7 arrives as 7.
    EXPECT_EQ(call.r[7], c.flag);
    EXPECT_EQ(static_cast<float>(call.f[0]), c.expect_start);
  }
  EXPECT_EQ(resource_ref->calls().back().r[0], op + 64);
  EXPECT_EQ(resource_ref->calls().back().r[1], 1u);
  EXPECT_EQ(timed->calls().back().r[0], kResource);

  // The index, start value and flag of the last case stay in place, so the absent resource alone
  // stops the call.
  resource_ref->Returns(0);
  const size_t forwards = forward->calls().size();
  EXPECT_EQ(Run(), kK0);
  EXPECT_EQ(forward->calls().size(), forwards) << "no resource: nothing starts";
}

TEST_F(ObjectEntryOpTest, ModesOneToThreeActOnTheIndexedEntry) {
  // The word at +216 is the entry's state: 0 is answered with kK0, 2 with kK1, and 5, standing for
  // another state, with the level step from the title data.
  g.Write<u32>(entries[0] + 216, 0);
  g.Write<u32>(entries[1] + 216, 2);
  g.Write<u32>(entries[2] + 216, 5);
  SetValue(op + 88, 3.7f);   // channel 3
  SetValue(op + 92, 0.5f);   // its value
  struct Case {
    std::string name;
    u32 mode;
    float index;
    float expect;
    u32 channel_entry;  // 0: no channel set
  };
  // Mode 3 answers through the return value, mode 2 through a call while returning kK0. Index -1,
  // the count 4 and the empty entry 2 give kK0 and no call in both; an unknown mode does nothing
  // even on a valid entry.
  const Case cases[] = {
      {"state 0", 3, 0.0f, kK0, 0},
      {"state 2", 3, 1.0f, kK1, 0},
      {"another state", 3, 3.0f, kLevelStep, 0},
      {"state query at index -1", 3, -1.0f, kK0, 0},
      {"state query of an empty entry", 3, 2.0f, kK0, 0},
      {"state query at the count", 3, 4.0f, kK0, 0},
      {"channel on entry 1", 2, 1.0f, kK0, entries[1]},
      {"channel at index -1", 2, -1.0f, kK0, 0},
      {"channel at the count", 2, 4.0f, kK0, 0},
      {"channel on an empty entry", 2, 2.0f, kK0, 0},
      {"an unknown mode", 4, 1.0f, kK0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(op + 12, c.mode);
    SetValue(op + 60, c.index);
    const size_t channels = channel->calls().size();
    EXPECT_EQ(Run(), c.expect);
    ASSERT_EQ(channel->calls().size() - channels, c.channel_entry != 0 ? 1u : 0u);
    if (c.channel_entry == 0) continue;
    EXPECT_EQ(channel->calls().back().r[0], c.channel_entry);
    EXPECT_EQ(channel->calls().back().r[1], 3u) << "the channel number, truncated";
    EXPECT_EQ(static_cast<float>(channel->calls().back().f[0]), 0.5f);
  }
  EXPECT_TRUE(component->calls().empty());

  // Mode 1 hands the object and the index on as they are: the component call
  // checks both itself.
  g.Write<u32>(op + 12, 1);
  SetValue(op + 60, -1.0f);
  EXPECT_EQ(Run(), kK0);
  ASSERT_EQ(component->calls().size(), 1u);
  EXPECT_EQ(component->calls()[0].r[0], object);
  EXPECT_EQ(static_cast<s32>(component->calls()[0].r[1]), -1);
}

TEST_F(ObjectEntryOpTest, TheDefinitionMarkReadsTheEntryRecordsFlags) {
  // The fixture replaced this routine with a fake; here its own code has to run again.
  env.RestoreLinked(AddressOf(sr::IsAttachmentFlagged));
  const u32 definition = LiveObject(0x00050007);
  const u32 marked_record = env.Alloc(64), unmarked_record = env.Alloc(64);
  // The mark is bit 0 of the halfword at +56. Both records have the top bit set, so a test for
  // nonzero would take the second one for marked too.
  g.Write<u16>(marked_record + 56, 0x8001);
  g.Write<u16>(unmarked_record + 56, 0x8000);
  g.Write<u32>(definition + 108, Array({marked_record, unmarked_record, 0, marked_record}));
  struct Case {
    std::string name;
    u32 handle;
    s32 index;
    u32 expect;
  };
  // Handle 0x00060007 finds the definition registered as 0x00050007 because the low half picks the
  // slot and the upper half is not compared. Record 2 is empty and -1 and 4 lie outside the array;
  // these answer 0 instead of failing.
  const Case cases[] = {
      {"marked", 0x00050007, 0, 1},
      {"unmarked", 0x00050007, 1, 0},
      {"no record", 0x00050007, 2, 0},
      {"the last entry", 0x00050007, 3, 1},
      {"index -1", 0x00050007, -1, 0},
      {"index at the entry count", 0x00050007, 4, 0},
      {"a stale definition: the slot alone counts", 0x00060007, 0, 1},
      {"no definition", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(object + 88, c.handle);
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::IsAttachmentFlagged), object, c.index), c.expect);
  }
}

// SlotValueCopyOp: +12 literal, +16 source switch, +20 selector, +24 the
// destination, +68 the source.
class SlotValueCopyOpTest : public testing::ObjectCommandTest {
 protected:
  void SetUp() override {
    ObjectCommandTest::SetUp();
    // The slot object is asked for by the address at +176 of the object, so the fake can tell
    // source from destination. Answering from the two members lets a test withdraw a slot object
    // by setting one to 0.
    env.FakeAt(AddressOf(rr::GetSlotObject), "slot object").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == source + 176 ? source_slot : c.r3.u32 == destination + 176 ? destination_slot : 0;
    });
    std::vector<std::pair<u32, u32>> slots;
    // Slots 38 and 39 are the getters, 40 and 41 the setters; the first pair is 38 with 40, the
    // second 39 with 41.
    for (u32 slot = 38; slot < 42; ++slot) {
      FakeFunction& fake = env.AddFake("slot " + std::to_string(slot)).Does([this, slot](PPCContext& c, u8*) {
        // A getter takes no value, so whatever is left in r4 is logged as 0.
        log.push_back({slot, c.r3.u32, slot < 40 ? 0 : c.r4.u32});
        // Each slot returns its own value, 38 giving 0xABC00026, so the setter's r4 shows which
        // getter supplied it.
        c.r3.u64 = 0xABC00000 + slot;
      });
      slots.push_back({slot, fake.address()});
    }
    const u32 vtable = Vtable({slots[0], slots[1], slots[2], slots[3]});
    op = env.Alloc(128);
    source = env.Alloc(1024);
    destination = env.Alloc(1024);
    for (const u32 slot_object : {source_slot_object, destination_slot_object}) g.Write<u32>(slot_object, vtable);
    Prepare();
  }
  // Both objects pass the slot checks (current component 1 of two); the
  // records are cleared.
  void Prepare() {
    // Component 0 is empty and component 1 is present, so moving the current component at +148 to
    // 0, 2 or -1 produces the three kinds of component failure.
    for (const u32 object : {source, destination}) {
      g.Write<s8>(object + 148, 1);
      g.Write<u32>(object + 724, Array({0, env.Alloc(16)}));
    }
    source_slot = source_slot_object;
    destination_slot = destination_slot_object;
    g.Write<u32>(op + 12, 0x0000BEEF);
    g.Write<u32>(op + 16, 1);
    g.Write<u32>(op + 20, 0);
    Names(op + 24, destination);
    Names(op + 68, source);
    log.clear();
    ForgetEvaluated();
  }
  float Run() { return env.Call<float>(AddressOf(routine::SlotValueCopyOpExecute), op); }

  std::vector<std::vector<u32>> log;  // the slot object virtuals run: (slot, r3, the setters' r4)
  u32 op = 0, source = 0, destination = 0, source_slot = 0, destination_slot = 0;
  // Allocated when the fixture is constructed, before SetUp writes the vtable address into them.
  const u32 source_slot_object = env.Alloc(16), destination_slot_object = env.Alloc(16);
};

TEST_F(SlotValueCopyOpTest, TheValueGoesThroughTheSelectedPair) {
  struct Case {
    std::string name;
    u32 source_switch, selector;
    std::vector<std::vector<u32>> expect;
  };
  const u32 s = source_slot_object, d = destination_slot_object;
  // The switch is tested for nonzero, as 7 shows, but the selector for exactly 1, as 2 shows. With
  // the source, the setter receives the getter's result and the literal 0xBEEF is ignored.
  const Case cases[] = {
      {"a literal, first setter", 0, 0, {{40, d, 0xBEEF}}},
      {"a literal, second setter", 0, 1, {{41, d, 0xBEEF}}},
      {"the source, first pair", 1, 0, {{38, s, 0}, {40, d, 0xABC00026}}},
      {"the source, second pair", 7, 1, {{39, s, 0}, {41, d, 0xABC00027}}},
      {"a selector other than 1 is the first pair", 1, 2, {{38, s, 0}, {40, d, 0xABC00026}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare();
    g.Write<u32>(op + 16, c.source_switch);
    g.Write<u32>(op + 20, c.selector);
    EXPECT_EQ(Run(), kK1);
    EXPECT_EQ(log, c.expect);
    std::vector<std::pair<u32, u32>> refs{{op + 24, 1}};
    if (c.source_switch != 0) refs.insert(refs.begin(), {op + 68, 1});
    EXPECT_EQ(Evaluated(), refs) << "the literal leaves the source reference alone";
  }
}

TEST_F(SlotValueCopyOpTest, AFailedSlotCheckStopsTheCopy) {
  enum Fault { kNoObject, kNoCurrent, kCurrentAtCount, kEmptyComponent, kNoSlotObject };
  const std::pair<Fault, const char*> faults[] = {
      {kNoObject, "no object"},
      {kNoCurrent, "current component -1"},
      {kCurrentAtCount, "current component at the count"},
      {kEmptyComponent, "an empty component"},
      {kNoSlotObject, "no slot object"},
  };
  for (const auto& [fault, name] : faults) {
    for (const bool in_source : {true, false}) {
      SCOPED_TRACE(std::string(name) + (in_source ? " (source)" : " (destination)"));
      // Undoes the previous fault and empties the logs, since the faults change the shared
      // objects, references or slot members.
      Prepare();
      const u32 object = in_source ? source : destination;
      switch (fault) {
        case kNoObject: Names(in_source ? op + 68 : op + 24, 0); break;
        case kNoCurrent: g.Write<s8>(object + 148, -1); break;
        case kCurrentAtCount: g.Write<s8>(object + 148, 2); break;
        case kEmptyComponent: g.Write<s8>(object + 148, 0); break;
        case kNoSlotObject: (in_source ? source_slot : destination_slot) = 0; break;
      }
      EXPECT_EQ(Run(), kK0);
      // A failed source stops before the destination is evaluated; a failed
      // destination comes after the source's getter has run.
      if (in_source) {
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(Evaluated(), (std::vector<std::pair<u32, u32>>{{op + 68, 1}}));
      } else {
        // Getter 38 ran but no setter followed, so the value read from the source is dropped.
        EXPECT_EQ(log, (std::vector<std::vector<u32>>{{38, source_slot_object, 0}}));
      }
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands
