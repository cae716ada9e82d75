// The constraint, follow and node-entry components, the bone target record,
// the target channel forwarders and the two record classes' construction
// and copy, over entities whose nodes answer bone names and matrices.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/ops/routines.h"
#include "guest/script/flow/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/tests/world_fixture.h"

namespace corvale::guest::script {
namespace {

namespace flow = ::corvale::guest::script::flow;
using guest::testing::FakeFunction;

// The two values stay apart from every rate the constraint tests compute: a duration of 2 gives
// 0.5 / 2 = 0.25 and one of 4 gives 0.125, so a 7.0 in a rate field can only be the default.
constexpr float kTickLength = 0.5f, kDefaultRate = 7.0f;

// Shared ground for the component tests. A component reaches its owner through the word at +4 and
// its descriptor through +8; the descriptor leads by +4 to a holder, whose word at +96 is a live
// handle to holder_object. The lists that say which slots may be used hang off holder_object, and
// the slot index itself is a byte in the descriptor.
class ComponentClassTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kTickScale, kTickLength);
    // This title float is the rate used when a duration is not above zero;
    // RatesDurationsAndChannelsOutOfRange reads it back from the record and from the returned
    // application.
    env.PutTitle<float>(guest::render::title::kParamListLinkedSize, kDefaultRate);
    env.FakeAt(AddressOf(guest::render::routine::GetVmxConstants)).Does([this](PPCContext& c, u8*) {
      // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so this stores identity. The
      // bone setter's stored matrix is checked against it at float 5.
      for (u32 i = 0; i < 16; ++i) g.Write<float>(c.r3.u32 + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    });
    // Equality here is word by word, not by float value, and the answer is 1 for equal. The
    // constraint's change detection rests on it: one differing word among the sixteen makes a
    // stored matrix count as changed.
    env.FakeAt(AddressOf(guest::render::routine::Mat44Compare)).Does([this](PPCContext& c, u8*) {
      bool same = true;
      for (u32 i = 0; i < 64; i += 4) same = same && g.Read<u32>(c.r3.u32 + i) == g.Read<u32>(c.r4.u32 + i);
      c.r3.u64 = same;
    });
    // Node slots: 36 answers the name block's first word as the bone index,
    // 37 writes a matrix whose first value is the bone index.
    auto& find = env.AddFake();
    find.Does([this](PPCContext& c, u8*) { c.r3.u64 = g.Read<u32>(c.r4.u32); });
    auto& matrix = env.AddFake();
    matrix.Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 16; ++i) g.Write<float>(c.r5.u32 + 4 * i, 0.0f);
      // The index goes through s32 first, so a bone of -1 yields -1.0 and not a huge positive
      // number. Bone 6 gives 6.0 in the first float and 106.0 at +48, the start of row 3, which
      // the constraint and follow tests both look for.
      g.Write<float>(c.r5.u32, static_cast<float>(static_cast<s32>(c.r4.u32)));
      g.Write<float>(c.r5.u32 + 48, 100.0f + static_cast<float>(static_cast<s32>(c.r4.u32)));
    });
    // Only slots 36 and 37 of the forty are filled. The table must exist before the first Entity
    // call, because Entity stores its address as the first word of the embedded node.
    node_table = env.Alloc(4 * 40);
    g.Write<u32>(node_table + 4 * 36, find.address());
    g.Write<u32>(node_table + 4 * 37, matrix.address());
    owner = Entity("owner", 3);
    refused = &env.AddFake();
    // The log line carries the byte that the second argument points at, so a test can tell what
    // was handed to slot 7 as well as that the call was refused.
    refused->Does([this](PPCContext& c, u8*) { log.push_back("refused " + std::to_string(g.Read<u8>(c.r4.u32))); });
    descriptor = Object({{7, refused}});
    holder = env.Alloc(128);
    g.Write<u32>(descriptor + 4, holder);
    holder_object = NewObject("holder");
    // Each live object in these tests takes its own handle index: 3 for the owner, 4 here, and 5,
    // 6, 8 or 9 for entities made later. Reusing one within a test would put two objects in the
    // same table slot.
    g.Write<u32>(holder + 96, Live(holder_object, 4));
    name = env.Alloc(64);
    g.Write<u32>(name, 6);
    // This halfword has to be nonzero for a name lookup to give a bone;
    // BoneTargetByNameAndTheRecordCopy sets it to 0 and gets -1 although the first word is still
    // 6.
    g.Write<u16>(name + 36, 4);
  }
  u32 Entity(const std::string& label, u32 index) {
    const u32 e = NewObject(label);
    // The node is part of the entity, not a separate allocation, so writing the table here makes
    // the entity's node answer virtual calls at once.
    g.Write<u32>(e + flow::kEntityNode, node_table);
    Live(e, index);
    return e;
  }
  // Reads the handle that the entity itself carries. Tests add 0x20000 to it to get a stale
  // handle: the table index stays the same while the whole value no longer matches the entity.
  u32 Handle(u32 e) const { return g.Read<u32>(e + 68); }
  u32 Component(u32 size = 256) {
    const u32 c = env.Alloc(size);
    g.Write<u32>(c + 4, owner);
    g.Write<u32>(c + 8, descriptor);
    return c;
  }
  // The index is a signed byte, so -1 can stand for a component without a slot; several tests rely
  // on that to reach the paths that write nothing.
  void Index(s8 i) const { g.Write<s8>(descriptor + 20, i); }

  u32 node_table = 0, owner = 0, descriptor = 0, holder = 0, holder_object = 0, name = 0;
  FakeFunction* refused = nullptr;
};

// ---------------------------------------------------------------------------

class ConstraintTest : public ComponentClassTest {
 protected:
  // The base set-up must run first, since owner, holder_object and the descriptor come from it.
  // Four records of 112 bytes hang off the owner's node at +512, while the list on holder_object
  // has three entries, so index 3 lies inside the table but outside the list.
  void SetUp() override {
    ComponentClassTest::SetUp();
    records = env.Alloc(112 * 4);
    g.Write<u32>(owner + flow::kEntityNode + 512, records);
    g.Write<u32>(holder_object + 136, Counted({1, 0, 1}));
    // Slot 2 is the last one the list {1, 0, 1} allows, and it puts the record at an offset of 224
    // bytes, so code that ignored the index would write to the wrong place and be noticed.
    Index(2);
    component = Component();
    other = Entity("other", 5);
    locator = Entity("locator", 6);
    // The sixteen floats run from 50 to 65, all different, so a value found in the target matrix
    // also tells which element it came from.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(locator + 96 + 4 * i, 50.0f + static_cast<float>(i));
    target = env.Alloc(64);
  }
  // The result goes into one member that successive calls share. Read it only after a call that
  // returned true, and before the next call, as the tests do.
  bool Prepare() { return flow::PrepareConstraintTarget(g, component, target, applied); }
  u32 records = 0, component = 0, other = 0, locator = 0, target = 0;
  flow::ConstraintApplication applied;
};

TEST_F(ConstraintTest, TheThreeKindsBuildTheirTargetMatrices) {
  // The configuration starts at +64 with the kind, the channel at +66 and the bone at +76. The
  // bone is looked up when the target is set, not at update time, which is why it can be read back
  // before Prepare runs.
  flow::SetConstraintBoneTarget(g, component, Handle(other), name, 2);
  EXPECT_EQ(g.Read<s16>(component + 76), 6);
  EXPECT_EQ(g.Read<float>(component + 80 + 20), 1.0f);  // identity rows stored
  ASSERT_TRUE(Prepare());
  EXPECT_EQ(g.Read<float>(target + 48), 106.0f);
  // The mask has one bit per channel, counted from 1: channel 1 gives 1, channel 2 gives 2 and
  // channel 3 gives 4.
  EXPECT_EQ(applied.mask, 2u);
  // The own bone is reported only when the target is the component's owner. Here the target is
  // another entity, so it stays -1 although bone 6 was found.
  EXPECT_EQ(applied.own_bone, -1);
  EXPECT_EQ(applied.record, records + 2 * 112);
  flow::SetConstraintLocatorTarget(g, component, Handle(locator), 3);
  // Switching to a locator has to drop the earlier bone target, both the bone and the word at +72;
  // otherwise parts of the two kinds would be mixed in one configuration.
  EXPECT_EQ(g.Read<u16>(component + 76), 0xFFFF);
  EXPECT_EQ(g.Read<u32>(component + 72), 0u);
  ASSERT_TRUE(Prepare());
  // The last float of the locator's matrix at +96 is 50 + 15 = 65, so the matrix was copied
  // through to its end.
  EXPECT_EQ(g.Read<float>(target + 60), 65.0f);
  EXPECT_EQ(applied.mask, 4u);
  // Kind 3 takes the matrix stored in the component at +80. The channel is still 3 from the
  // locator call, so only the source of the matrix changes.
  g.Write<u16>(component + 64, 3);
  g.Write<float>(component + 80, 9.0f);
  ASSERT_TRUE(Prepare());
  EXPECT_EQ(g.Read<float>(target), 9.0f);
  // Kinds run from 1 to 3 in this test; 4 is past them and yields no target.
  g.Write<u16>(component + 64, 4);
  EXPECT_FALSE(Prepare());
}

TEST_F(ConstraintTest, ChangedFlagDeadTargetsAndTheOwnSkeleton) {
  // Targeting the owner makes the own bone 6. The first Prepare finds a cache that matches nothing
  // and reports a change; the second finds the same configuration and matrix and reports none.
  flow::SetConstraintBoneTarget(g, component, Handle(owner), name, 1);
  ASSERT_TRUE(Prepare());
  EXPECT_TRUE(applied.changed);
  EXPECT_EQ(applied.own_bone, 6);
  ASSERT_TRUE(Prepare());
  EXPECT_FALSE(applied.changed);
  // A target that died returns before the cache is touched.
  flow::SetConstraintBoneTarget(g, component, Handle(other), name, 1);
  const u32 handle = Handle(other);
  // Changing the handle in the entity, not in the component, makes the component's stored handle
  // stale, as if the entity had gone. The word is put back afterwards so that the same target
  // comes alive again.
  g.Write<u32>(other + 68, handle + 0x20000);
  EXPECT_FALSE(Prepare());
  // The cache at +144 mirrors the configuration at +64, 80 bytes further on, so +152 answers to
  // +72. It still names the owner, which is why the next successful Prepare reports a change.
  EXPECT_EQ(g.Read<u32>(component + 152), Handle(owner));
  g.Write<u32>(other + 68, handle);
  ASSERT_TRUE(Prepare());
  EXPECT_TRUE(applied.changed);
  // Changing only the stored matrix is a change.
  g.Write<u16>(component + 64, 3);
  // The first of these two calls absorbs the switch to kind 3, and the second shows a quiet state.
  // Without that baseline the change reported after the matrix edit could be due to the new kind.
  ASSERT_TRUE(Prepare());
  ASSERT_TRUE(Prepare());
  EXPECT_FALSE(applied.changed);
  g.Write<float>(component + 80 + 36, 2.0f);
  ASSERT_TRUE(Prepare());
  EXPECT_TRUE(applied.changed);
}

TEST_F(ConstraintTest, RatesDurationsAndChannelsOutOfRange) {
  g.Write<u16>(component + 64, 3);
  g.Write<u16>(component + 66, 1);
  const float durations[3] = {0.0f, 2.0f, -1.0f};
  // The three durations give three rates: the first two go to the record at +84 and +88 and the
  // third comes back in the application. 0.0 and -1.0 are not above zero and take the default 7.0,
  // while 2.0 gives 0.5 / 2 = 0.25.
  for (u32 i = 0; i < 3; ++i) g.Write<float>(component + 224 + 4 * i, durations[i]);
  ASSERT_TRUE(Prepare());
  EXPECT_EQ(g.Read<float>(records + 2 * 112 + 84), kDefaultRate);
  EXPECT_EQ(g.Read<float>(records + 2 * 112 + 88), kTickLength / 2.0f);
  EXPECT_EQ(applied.rate, kDefaultRate);
  // Channels 1 to 3 are accepted, so 0 and 4 are the nearest values outside on each side. The
  // 0x7777 put in the cached channel would be overwritten if the cache were updated before the
  // range check.
  for (const u16 channel : {0, 4}) {
    g.Write<u16>(component + 66, channel);
    g.Write<u16>(component + 146, 0x7777);
    EXPECT_FALSE(Prepare()) << channel;
    EXPECT_EQ(g.Read<u16>(component + 146), 0x7777);  // the cache is not written
  }
}

TEST_F(ConstraintTest, ANegativeIndexOrNoRecordsWritesNothing) {
  g.Write<u16>(component + 64, 3);
  g.Write<u16>(component + 66, 1);
  Index(-1);
  EXPECT_FALSE(Prepare());
  // With index -1 a plain multiplication would land 112 bytes before the table. Prepare has to
  // give up before it forms a record address, and the whole table must still read zero.
  for (u32 i = 0; i < 112 * 4; i += 4) EXPECT_EQ(g.Read<u32>(records + i), 0u);
  Index(0);
  g.Write<u32>(owner + flow::kEntityNode + 512, 0);
  EXPECT_FALSE(Prepare());
  // There is no record table now, so the full update has to end quietly. The test passes by the
  // call returning at all.
  flow::ApplyConstraintTarget(g, component);
}

// The forwarding component's update runs the base update, then the
// constraint's: the record of the component's slot gets its two rates and
// the cache the configuration.
TEST_F(ConstraintTest, TheForwardingUpdateAppliesTheConstraintTarget) {
  // The base update calls out through this hook; the bare fake takes the call so that only the
  // constraint's part leaves traces to check.
  env.FakeAt(AddressOf(guest::script::routine::TickOwnerHookSlot));
  g.Write<u16>(component + 64, 3);
  g.Write<u16>(component + 66, 1);
  g.Write<float>(component + 224, 4.0f);
  g.Write<float>(component + 228, 2.0f);
  // The call goes through the routine's address, so it covers the registration of the forwarding
  // update as well as its body.
  env.Call(0x822450A8, component, 5u);
  // Durations of 4 and 2 with a tick of 0.5 give rates of 0.125 and 0.25. They differ so that
  // swapped fields would show.
  EXPECT_EQ(g.Read<float>(records + 2 * 112 + 84), kTickLength / 4.0f);
  EXPECT_EQ(g.Read<float>(records + 2 * 112 + 88), kTickLength / 2.0f);
  EXPECT_EQ(g.Read<u16>(component + 144), 3u) << "the kind cached";
}

// The update pushes the target matrix onto the slot's record, the chain's
// blend stack: the own bone as the tag (-1 for another object's, 0xFFFF in
// the tag's 16 bits), the channel's mask as the kind, a change as force-new
// in the sixth argument register (the fifth is not read) and the third
// rate; an update that finds no record pushes nothing.
TEST_F(ConstraintTest, TheUpdatePushesTheTargetOntoTheRecordsBlendStack) {
  std::vector<std::array<float, 2>> matrices;
  FakeFunction& push = env.FakeAt(AddressOf(guest::render::routine::MatrixBlendStackPush), "push").Does([&](PPCContext& c, u8*) {
    // Two floats are copied out while the push is running, because the recorded call is used only
    // for register values and the matrix behind r4 need not outlive the call.
    matrices.push_back({g.Read<float>(c.r4.u32), g.Read<float>(c.r4.u32 + 48)});
  });
  g.Write<float>(component + 232, 4.0f);
  // Going through the address here means that what is tested is the routine other code reaches,
  // with its argument taken from r3.
  const auto update = [&] { env.Call(AddressOf(guest::script::routine::ApplyConstraintTarget), component); };
  flow::SetConstraintBoneTarget(g, component, Handle(owner), name, 3);
  // The same update runs twice on purpose: the first must ask for a new entry on the stack and the
  // second, with nothing changed, must not.
  update();
  update();
  flow::SetConstraintBoneTarget(g, component, Handle(other), name, 1);
  update();
  struct Pushed {
    u32 stack, tag, kind, fifth, force_new;
    double rate;
    bool operator==(const Pushed&) const = default;
  };
  std::vector<Pushed> pushed;
  for (const auto& c : push.calls()) {
    // In a recorded call the argument registers count from zero, so r[0] is r3 and r[5] is r8. Tag
    // and kind are cut to 16 bits and force_new to 8, the widths that matter, so that higher bits
    // cannot fail the comparison.
    pushed.push_back({u32(c.r[0]), u32(c.r[2]) & 0xFFFF, u32(c.r[3]) & 0xFFFF, u32(c.r[4]), u32(c.r[5]) & 0xFF, c.f[0]});
  }
  const u32 record = records + 2 * 112;
  const double rate = kTickLength / 4.0f;
  // Channel 3 gives mask 4 and the owner's bone gives tag 6; the third update targets another
  // entity on channel 1, so the tag becomes 0xFFFF and the mask 1. The third duration of 4 gives
  // the rate 0.5 / 4 = 0.125 throughout.
  EXPECT_EQ(pushed, (std::vector<Pushed>{{record, 6, 4, 0, 1, rate}, {record, 6, 4, 0, 0, rate}, {record, 0xFFFF, 1, 0, 1, rate}}));
  EXPECT_EQ(matrices, (std::vector<std::array<float, 2>>{{6.0f, 106.0f}, {6.0f, 106.0f}, {6.0f, 106.0f}}));
  // Without a slot the update must stop before the push, so the count stays at the three made
  // above.
  Index(-1);
  update();
  EXPECT_EQ(push.calls().size(), 3u);
}

TEST_F(ConstraintTest, ABoneTargetInAnEmptySlotGetsBoneMinusOne) {
  // Index 5 is the one `other` was made live with, so this empties exactly its slot in the handle
  // table. The handle kept in the entity is untouched.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 5, 0);
  flow::SetConstraintBoneTarget(g, component, Handle(other), name, 1);
  EXPECT_EQ(g.Read<s16>(component + 76), -1);
  // A stale handle still asks the slot's object, as the title does.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 5, other);
  // The setter finds the object by the index part alone and does not compare the whole handle, so
  // the bone is still 6. Class471SetTarget and Class244SetBoneTarget do compare and answer -1 for
  // such a handle.
  flow::SetConstraintBoneTarget(g, component, Handle(other) + 0x20000, name, 1);
  EXPECT_EQ(g.Read<s16>(component + 76), 6);
}

TEST_F(ConstraintTest, SlotActivityBoundsAndTheBlendStart) {
  struct Case {
    s8 index;
    bool active;
  } cases[] = {{-1, false}, {0, true}, {1, false}, {2, true}, {3, false}};
  for (const Case& k : cases) {
    Index(k.index);
    EXPECT_EQ(flow::IsConstraintSlotActive(g, component), k.active) << int(k.index);
  }
  // A null list must read as no active slot and not be followed.
  g.Write<u32>(holder_object + 136, 0);
  Index(0);
  EXPECT_FALSE(flow::IsConstraintSlotActive(g, component));
  // A blend on an inactive slot is reported through the descriptor's slot 7 with a zero byte.
  flow::StartConstraintBlend(g, component, 4);
  EXPECT_EQ(log, std::vector<std::string>{"refused 0"});
  g.Write<u32>(holder_object + 136, Counted({1}));
  flow::StartConstraintBlend(g, component, 4);
  // The duration is the tick count times the tick length, 4 * 0.5 = 2.0. The start also marks the
  // record's flags at its head and the node's own flags, and both are needed for the blend to be
  // seen.
  EXPECT_EQ(g.Read<float>(component + 224), 2.0f);
  EXPECT_EQ(g.Read<u16>(records), 0x300);
  EXPECT_EQ(g.Read<u16>(owner + flow::kEntityNodeFlags), 0x1000);
  flow::StartConstraintBlend(g, component, -2);
  // A count of -2 would give -1.0; the stored duration stops at zero instead, which the rate step
  // then treats as "use the default".
  EXPECT_EQ(g.Read<float>(component + 224), 0.0f);
}

// The interval step runs one update with the second duration at `count`
// ticks (the update's second rate is the tick length over it: the product of
// the count and the tick length, rounded to single precision once), then
// starts afresh.
TEST_F(ConstraintTest, AnIntervalStepUpdatesWithTheTicksThenStartsAfresh) {
  // The expected rate is kept as bits because the third case differs from a wrong calculation only
  // in the last place, which a float written in decimal would hide.
  struct Case {
    s32 count;
    float tick;
    u32 rate_bits;  // of the record's second rate during the update
  };
  // In the third case 16777217 * 3 = 50331651 is rounded once, to 50331652, the nearest float, and
  // the rate is 0x337FFFFF. Converting the count to a float first would lose its last bit, give
  // 50331648 and lead to 0x33800000.
  const Case cases[] = {
      {4, 0.5f, 0x3E800000},          // 0.5 / 2.0
      {-3, 0.5f, 0x40E00000},         // a duration below K0: the default rate, 7.0
      {16777217, 3.0f, 0x337FFFFF},   // 3 / f32(50331651.0) = 3 / 50331652
  };
  std::vector<u32> set_up;  // the target records set up anew, by offset
  env.FakeAt(AddressOf(guest::script::ops::routine::MatrixRecordInit)).Does([&](PPCContext& c, u8*) {
    // Offsets relative to the component show which records were set up: 64 is the configuration
    // and 144 its cache. The fake resets nothing, so the old contents stay in place.
    set_up.push_back(c.r3.u32 - component);
  });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count);
    set_up.clear();
    // The tick length belongs to the case, so it is put back into the title data each time round;
    // the set-up's 0.5 would not fit the third case.
    env.PutTitle<float>(guest::core::title::kTickScale, k.tick);
    g.Write<u16>(component + 64, 3);
    g.Write<u16>(component + 66, 1);
    // Kind 3 has its matrix at +80, so junk in the words at +68 to +76 does not keep the update
    // from writing its rates.
    for (u32 at = 68; at < 80; at += 4) g.Write<u32>(component + at, 0x99);
    // All three durations start at 9. The step replaces only the second before the update, which
    // is why the first rate comes out as tick / 9 while the second depends on the count.
    for (u32 i = 0; i < 3; ++i) g.Write<float>(component + 224 + 4 * i, 9.0f);
    g.Write<u32>(component + 236, 0x23623623);  // past the three durations
    // The head starts as 0x0301 and must end as 0x0300, so the step clears bit 0 and keeps the
    // others. The node's flags go the other way: 0x10 is added to 0x1000.
    g.Write<u16>(records + 2 * 112, 0x0301);
    g.Write<u16>(owner + flow::kEntityNodeFlags, 0x1000);
    flow::StepIntervalAndReset(g, component, k.count);
    EXPECT_EQ(g.Read<u32>(records + 2 * 112 + 88), k.rate_bits);
    EXPECT_EQ(g.Read<float>(records + 2 * 112 + 84), k.tick / 9.0f) << "the first duration as it was";
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<float>(component + 224 + 4 * i), 0.0f) << i;
    EXPECT_EQ(g.Read<u32>(component + 236), 0x23623623u);
    EXPECT_EQ(set_up, (std::vector<u32>{64, 144}));
    EXPECT_EQ(g.Read<u16>(records + 2 * 112), 0x0300);
    EXPECT_EQ(g.Read<u16>(owner + flow::kEntityNodeFlags), 0x1010);
  }
  // A slot that names no record clears no record's bit; the owner's node
  // still takes its own.
  Index(-1);
  // Each record has bit 0 set beforehand, so a clear through index -1 or through a fallback to
  // slot 0 would be visible in one of them.
  for (u32 r = 0; r < 4; ++r) g.Write<u16>(records + 112 * r, 0x0001);
  g.Write<u16>(owner + flow::kEntityNodeFlags, 0);
  flow::StepIntervalAndReset(g, component, 1);
  EXPECT_EQ(g.Read<u16>(owner + flow::kEntityNodeFlags), 0x0010);
  for (u32 r = 0; r < 4; ++r) EXPECT_EQ(g.Read<u16>(records + 112 * r), 0x0001) << r;
}

// The interval's update is the constraint target's routine at its own
// address, handed the component while the second duration holds the ticks
// and before the durations start afresh.
TEST_F(ConstraintTest, AnIntervalStepAppliesTheTargetThroughItsAddress) {
  std::vector<std::vector<float>> heard;  // the component's offset, its first two durations
  env.FakeAt(AddressOf(guest::script::routine::ApplyConstraintTarget), "apply").Does([&](PPCContext& c, u8*) {
    // The durations are read inside the fake since they hold these values only during the call: 4
    // ticks * 0.5 = 2.0 in the second, and the 9.0 still in the first. After the step the second
    // reads zero again.
    heard.push_back({static_cast<float>(c.r3.u32 - component), g.Read<float>(c.r3.u32 + 224), g.Read<float>(c.r3.u32 + 228)});
  });
  env.FakeAt(AddressOf(guest::script::ops::routine::MatrixRecordInit));
  env.PutTitle<float>(guest::core::title::kTickScale, 0.5f);
  for (u32 i = 0; i < 3; ++i) g.Write<float>(component + 224 + 4 * i, 9.0f);
  flow::StepIntervalAndReset(g, component, 4);
  EXPECT_EQ(heard, (std::vector<std::vector<float>>{{0.0f, 9.0f, 2.0f}}));
  EXPECT_EQ(g.Read<float>(component + 228), 0.0f);
}

// ---------------------------------------------------------------------------

TEST_F(ComponentClassTest, BoneTargetRecordSetTargetAndItsHeapCheck) {
  const u32 record = env.Alloc(64);
  const u32 flagged = env.Alloc(1024);
  // The two bytes at +716 and +717 are cleared together through the record's pointer at +12, but
  // only if that pointer lies in a heap.
  g.Write<u8>(flagged + 716, 1);
  g.Write<u8>(flagged + 717, 1);
  bool in_heap = true;
  // The fake captures in_heap by reference, so flipping the variable later in the test changes its
  // answer without a new fake.
  env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Does([&](PPCContext& c, u8*) { c.r3.u64 = in_heap ? 0x1000 : 0; });
  const u32 other = Entity("other", 8);
  struct Case {
    u32 handle;
    s16 bone;
  } cases[] = {{Handle(other), 6}, {0, -1}, {Handle(other) + 0x20000, -1}};
  for (const Case& k : cases) {
    // The fives stand for state left from an earlier target; a new target must reset +36 and +44
    // whether or not its bone was found.
    g.Write<u32>(record + 36, 5);
    g.Write<u16>(record + 44, 5);
    g.Write<u32>(record + 12, flagged);
    flow::Class471SetTarget(g, record, k.handle, name);
    EXPECT_EQ(g.Read<u32>(record + 40), k.handle);
    EXPECT_EQ(g.Read<s16>(record + 46), k.bone);
    EXPECT_EQ(g.Read<u32>(record + 36), 0u);
    EXPECT_EQ(g.Read<u16>(record + 44), 0u);
    EXPECT_EQ(g.Read<u16>(flagged + 716), 0u);
    // Sets the flags again for the next case. After the last one it also leaves 0x0101 in place,
    // which the check outside the loop needs in order to show that nothing was cleared.
    g.Write<u16>(flagged + 716, 0x0101);
  }
  // A word that addresses no heap is left alone.
  in_heap = false;
  flow::Class471SetTarget(g, record, 0, name);
  EXPECT_EQ(g.Read<u32>(record + 40), 0u);
  EXPECT_EQ(g.Read<u16>(flagged + 716), 0x0101);
}

TEST_F(ComponentClassTest, BoneTargetByNameAndTheRecordCopy) {
  const u32 object = env.Alloc(256);
  const u32 other = Entity("other", 8);
  // This setter takes the entity's address and stores its handle, unlike the component setters,
  // which are given a handle. The bone is kept as a full word here, so -1 reads back as
  // 0xFFFFFFFF.
  flow::SetBoneTargetByName(g, object, other, name);
  EXPECT_EQ(g.Read<u32>(object + 204), Handle(other));
  EXPECT_EQ(g.Read<u32>(object + 208), 6u);
  g.Write<u16>(name + 36, 0);
  flow::SetBoneTargetByName(g, object, other, name);
  EXPECT_EQ(g.Read<u32>(object + 208), 0xFFFFFFFFu);
  // A null entity stores a zero handle and is not followed.
  flow::SetBoneTargetByName(g, object, 0, name);
  EXPECT_EQ(g.Read<u32>(object + 204), 0u);
  const u32 a = env.Alloc(56), b = env.Alloc(56);
  // Each byte of the source is nonzero, so a zero in the copy marks a byte that was left out: the
  // word at +4, which stays the destination's own, and the byte at +31.
  for (u32 i = 0; i < 56; ++i) g.Write<u8>(b + i, static_cast<u8>(i + 1));
  flow::Class471Assign(g, a, b);
  EXPECT_EQ(g.Read<u32>(a + 4), 0u);
  EXPECT_EQ(g.Read<u32>(a + 8), g.Read<u32>(b + 8));
  EXPECT_EQ(g.Read<u16>(a + 52), g.Read<u16>(b + 52));
  EXPECT_EQ(g.Read<u8>(a + 31), 0u);
}

// ---------------------------------------------------------------------------

// The component's head is a ramp record (target +12, value +16, limit +20,
// rate +24); the target is a spatial node with an attachment at +240, its
// matrix rows at +128.. and its update slot 30 logged.
class FollowTest : public ComponentClassTest {
 protected:
  // The ramp starts at rest, with value and limit at 1 and rate 0, so tests that are not about it
  // see the target's scale unchanged. The title's 1.0 must be in place before an update runs.
  void SetUp() override {
    ComponentClassTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    component = Component(64);
    g.Write<float>(component + 16, 1.0f);
    g.Write<float>(component + 20, 1.0f);
    g.Write<float>(component + 24, 0.0f);
    auto& update = env.AddFake("update");
    update.Does([this](PPCContext& c, u8*) { log.push_back("update " + std::to_string(c.r4.u32)); });
    target = Object({{30, &update}});
    record = env.Alloc(128);
    // The halfword at +92 of this record is the hold: while it is set, the target refuses both a
    // new position and a new signed state. The allocation leaves it clear.
    g.Write<u32>(target + 240, record);
    // Rows x, y, z swapped to (y, z, x), placed at (1, 2, 3).
    const float rows[4][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {1, 2, 3}};
    for (u32 r = 0; r < 4; ++r) {
      for (u32 i = 0; i < 3; ++i) g.Write<float>(target + 128 + 16 * r + 4 * i, rows[r][i]);
    }
    g.Write<float>(target + 276, 2.0f);
    g.Write<u32>(component + 12, target);
  }
  // Reads the position the follow step stored in the target, already in the target's own frame and
  // not in the world's.
  std::array<float, 3> LocalTarget() const {
    return {g.Read<float>(target + 448), g.Read<float>(target + 452), g.Read<float>(target + 456)};
  }
  u32 component = 0, target = 0, record = 0;
};

// A bone follow carries the bone's position (row 3 of its matrix) into the
// target's frame, a point follow the followed entity's point; the ramp
// advances and scales the target first and its update runs.
TEST_F(FollowTest, AFollowComponentMovesItsTargetAfterTheRampUpdate) {
  const u32 followed = Entity("followed", 9);
  flow::Class244SetBoneTarget(g, component, Handle(followed), name);
  g.Write<float>(component + 16, 0.5f);
  g.Write<float>(component + 24, 0.25f);
  // The bone's position (106, 0, 0) less (1, 2, 3) is (105, -2, -3). The dot products with rows
  // (0, 1, 0), (0, 0, 1) and (1, 0, 0) give -2, -3 and 105. The scale shows the order: 2.0 * 0.75
  // = 1.5 uses the advanced ramp value, not the old 0.5.
  flow::Class244Update(g, component, 77);
  // Bone 6's matrix has (106, 0, 0) in row 3: less the position (1, 2, 3),
  // taken along the rows (y, z, x).
  EXPECT_EQ(LocalTarget(), (std::array<float, 3>{-2.0f, -3.0f, 105.0f}));
  EXPECT_EQ(g.Read<float>(component + 16), 0.75f) << "the ramp advanced by its rate";
  EXPECT_EQ(g.Read<float>(target + 276), 1.5f) << "and scaled the target by its value";
  EXPECT_EQ(log, std::vector<std::string>{"update 77"});

  // The ramp reaches its limit: the value stops there and the rate ends.
  g.Write<float>(component + 24, 0.5f);
  g.Write<float>(target + 276, 2.0f);
  log.clear();
  // 0.75 + 0.5 would be 1.25, past the limit of 1, so the value is held at the limit and the rate
  // drops to zero to keep later updates from pushing on.
  flow::Class244Update(g, component, 78);
  EXPECT_EQ(g.Read<float>(component + 16), 1.0f);
  EXPECT_EQ(g.Read<float>(component + 24), 0.0f);
  EXPECT_EQ(g.Read<float>(target + 276), 2.0f) << "a value of one scales nothing";

  g.Write<u16>(component + 44, 1);
  // A point follow reads its handle from +36, while the bone follow set earlier uses +40. Both may
  // be filled at once; the halfword at +44 decides which is used.
  g.Write<u32>(component + 36, Handle(followed));
  for (u32 i = 0; i < 3; ++i) g.Write<float>(followed + 144 + 4 * i, 4.0f + static_cast<float>(i));
  flow::Class244Update(g, component, 0);
  EXPECT_EQ(LocalTarget(), (std::array<float, 3>{3.0f, 3.0f, 3.0f})) << "the point (4, 5, 6) less (1, 2, 3)";

  // A holding attachment keeps the target where it is.
  g.Write<u16>(record + 92, 1);
  // Without the hold, a point of (9, 9, 9) would move the local target to (7, 6, 8). The old (3,
  // 3, 3) therefore proves that the step was refused and not merely repeated.
  for (u32 i = 0; i < 3; ++i) g.Write<float>(followed + 144 + 4 * i, 9.0f);
  flow::Class244Update(g, component, 0);
  EXPECT_EQ(LocalTarget(), (std::array<float, 3>{3.0f, 3.0f, 3.0f}));
}

// The update at its address: its steps are the routines at the ramp
// update's and the node's addresses.
TEST_F(FollowTest, TheStepsAreTheRoutinesAtTheirAddresses) {
  Logged(AddressOf(guest::script::routine::RampRecordUpdate), "ramp");
  Logged(AddressOf(guest::objects::routine::SpatialNodeSetLocalTarget), "local target");
  Logged(AddressOf(guest::objects::routine::SpatialNodeSetSignedState), "signed state");
  // Entries in names turn addresses into words in the log, so the expected lists can be written
  // without numbers.
  names[component] = "component";
  names[target] = "target";
  const u32 followed = Entity("followed", 9);
  flow::Class244SetBoneTarget(g, component, Handle(followed), name);
  Logged(AddressOf(guest::effects::routine::SpawnEmitterElement), "spawn");
  // The byte at +52 asks for the signed state held at +48, and the one at +53 asks for a spawn.
  // Each is a one-time request that the update clears after acting on it.
  g.Write<u8>(component + 52, 1);
  g.Write<s32>(component + 48, -3);
  g.Write<u8>(component + 53, 1);
  // The order is fixed: ramp, then position, then signed state, then spawn. An element spawned
  // earlier would start from the target's previous placement and state.
  env.Call(AddressOf(guest::script::routine::Class244Update), component, 77u);
  // The second request spawns one element of the target's emitter, once.
  EXPECT_EQ(log, (std::vector<std::string>{"ramp component", "local target target", "signed state target", "spawn target"}));
  EXPECT_EQ(g.Read<u8>(component + 53), 0);
  log.clear();
  // With both requests used up, the second update runs only the steps that happen each time.
  flow::Class244Update(g, component, 77);
  EXPECT_EQ(log, (std::vector<std::string>{"ramp component", "local target target"}));
  // The update's own second argument, 77, is passed on unchanged to the ramp update.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::RampRecordUpdate)).calls()[0].r[1], 77u);
  EXPECT_EQ(static_cast<s32>(Fake(AddressOf(guest::objects::routine::SpatialNodeSetSignedState)).calls()[0].r[1]), -3);
}

TEST_F(FollowTest, RequestsRunOnlyWithATargetAndAZeroHandleMovesNothing) {
  Logged(AddressOf(guest::effects::routine::SpawnEmitterElement), "spawn");
  // A point follow whose handle at +36 is zero has nothing to follow. The requests must still be
  // served, since they depend on the target and not on the followed entity.
  g.Write<u16>(component + 44, 1);
  g.Write<u8>(component + 52, 1);
  g.Write<u32>(component + 48, 0);
  g.Write<u8>(component + 53, 1);
  flow::Class244Update(g, component, 0);
  EXPECT_EQ(g.Read<u8>(target + 444) & 3, 3);
  EXPECT_EQ(g.Read<u8>(component + 52), 0);
  EXPECT_EQ(g.Read<u8>(component + 53), 0);
  // Without a target the request bytes stay at 1, so they are carried over to an update that has
  // one. The single spawn counted below is the one from the first half.
  g.Write<u32>(component + 12, 0);
  g.Write<u8>(component + 52, 1);
  g.Write<u8>(component + 53, 1);
  flow::Class244Update(g, component, 0);
  EXPECT_EQ(g.Read<u8>(component + 52), 1);
  EXPECT_EQ(g.Read<u8>(component + 53), 1);
  EXPECT_EQ(Fake(AddressOf(guest::effects::routine::SpawnEmitterElement)).calls().size(), 1u) << "the spawn waits for a target";
}

TEST_F(FollowTest, ModeValueBitsBySign) {
  struct Case {
    s32 value;
    // The two low bits depend on the value's sign: none for a negative value, both for zero and
    // only the second for a positive one. Starting from 0xF1 shows that bit 0 is cleared where it
    // is not wanted and that the high bits survive.
    u8 bits;
  } cases[] = {{-4, 0}, {0, 3}, {9, 2}};
  for (const Case& k : cases) {
    g.Write<u8>(target + 444, 0xF1);
    g.Write<u8>(component + 52, 1);
    g.Write<s32>(component + 48, k.value);
    flow::Class244Update(g, component, 0);
    EXPECT_EQ(g.Read<u8>(target + 444), 0xF0 | k.bits) << k.value;
    EXPECT_EQ(g.Read<s32>(target + 440), k.value);
  }
  g.Write<u16>(record + 92, 1);  // the record refuses
  g.Write<u8>(component + 52, 1);
  g.Write<s32>(component + 48, 77);
  // The refusal leaves the 9 of the last case in place; 77 never reaches the target.
  flow::Class244Update(g, component, 0);
  EXPECT_EQ(g.Read<s32>(target + 440), 9);
}

TEST_F(FollowTest, SetBoneTargetWithAStaleHandleAndTheStateWithoutASlotObject) {
  const u32 other = Entity("other", 8);
  // The handle is kept although it is stale, but its bone is -1, so the name is not looked up on
  // whatever now sits in the slot.
  flow::Class244SetBoneTarget(g, component, Handle(other) + 0x20000, name);
  EXPECT_EQ(g.Read<u32>(component + 40), Handle(other) + 0x20000);
  EXPECT_EQ(g.Read<s16>(component + 46), -1);
  env.FakeAt(AddressOf(guest::render::routine::GetSlotObject)).Returns(0);
  env.FakeAt(AddressOf(guest::effects::routine::Class563DynamicCast)).Returns(0);
  const u32 stream = env.Alloc(32);
  g.Write<u32>(stream, env.Alloc(16));
  g.Write<s32>(stream + 4, 8);
  // With no effect object the state is a single presence bit, and the stream's bit position at +8
  // moves from 0 to 1.
  flow::Class244WriteState(g, component, stream, false);
  EXPECT_EQ(g.Read<s32>(stream + 8), 1);
}

TEST_F(FollowTest, ResetAttachmentWithAndWithoutAMotionState) {
  Logged(AddressOf(guest::script::routine::UpdateSlotBinding), "binding", 0, 0, 2);
  env.FakeAt(AddressOf(guest::effects::routine::Class563GetType)).Returns(0x563);
  env.FakeAt(AddressOf(guest::script::routine::GetRefreshedSubobject)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 + 304; });
  Logged(AddressOf(guest::render::routine::MatrixToAngleVector), "angles");
  flow::Class244ResetAttachment(g, component);  // no motion state: the motion steps are skipped
  EXPECT_EQ(Only("angles").size(), 0u);
  const u32 motion = env.Alloc(256);
  g.Write<u32>(owner + flow::kEntityMotion, motion);
  // All nine low bits are set so that the mask is visible: 0x1FF becomes 0x0DF, which means bits
  // 0x100 and 0x20 are cleared and the rest kept.
  g.Write<u32>(motion + 96, 0x1FF);
  flow::Class244ResetAttachment(g, component);
  EXPECT_EQ(g.Read<u32>(motion + 96), 0x0DFu);
  EXPECT_EQ(Only("angles").size(), 1u);
  // The slot type flag is set again for the Class563 type.
  const std::string binding = "binding " + NameOf(component) + " " + std::to_string(0x563);
  // One binding per reset, so two in all: the binding does not depend on the motion state, unlike
  // the angle step, which ran once.
  EXPECT_EQ(Only("binding"), (std::vector<std::string>{binding, binding}));
}

TEST_F(FollowTest, TickHandsTheSlotObjectsOrTheOwnersMatrixToTheMotionStep) {
  std::vector<float> seen;
  env.FakeAt(AddressOf(guest::script::routine::ComputeVectorState)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, component);
    EXPECT_EQ(c.r4.s32, 3);
    // The matrix is read during the call, at its position row, which is enough to tell the two
    // sources apart: 11 is the owner's and 22 the slot object's.
    seen.push_back(g.Read<float>(c.r5.u32 + 48));
  });
  env.FakeAt(AddressOf(guest::script::routine::GetRefreshedSubobject)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 + 304; });
  g.Write<float>(owner + 304 + 48, 11.0f);
  u32 slot = 0;
  // The answer follows the local variable, so the first tick sees no slot object and the second
  // sees the one made below.
  env.FakeAt(AddressOf(guest::render::routine::GetSlotObject)).Does([&](PPCContext& c, u8*) { c.r3.u64 = slot; });
  flow::Class244Tick(g, component, 3);
  auto& world = env.AddFake();
  // The slot object's virtual 18 fills a matrix that the caller provides in r4 and is told the
  // owner's node in r5. Its result takes precedence over the owner's own matrix.
  world.Does([this](PPCContext& c, u8*) {
    EXPECT_EQ(c.r5.u32, owner + flow::kEntityNode);
    g.Write<float>(c.r4.u32 + 48, 22.0f);
  });
  slot = Object({{18, &world}});
  flow::Class244Tick(g, component, 3);
  EXPECT_EQ(seen, (std::vector<float>{11.0f, 22.0f}));
}

TEST_F(FollowTest, SlotMotionAndTheStateLayoutOfAnEffectSlotObject) {
  const u32 motion = env.Alloc(256);
  g.Write<u32>(owner + flow::kEntityMotion, motion);
  auto& receive = env.AddFake();
  auto& count = env.AddFake().Returns(2);
  const u32 x = env.Alloc(160), with = env.Alloc(64), without = env.Alloc(64);
  // Item 0 has something attached at +36 and item 1 has nothing there; the state must write a 1
  // bit with the attached data for the first and only a 0 bit for the second.
  g.Write<u32>(with + 36, x);
  auto& item = env.AddFake();
  item.Does([with, without](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 == 0 ? with : without; });
  auto& flag_a = env.AddFake().Returns(0);
  auto& flag_b = env.AddFake().Returns(1);
  const u32 c = Object({{48, &receive}, {44, &count}, {56, &item}, {64, &flag_b}, {66, &flag_a}});
  env.FakeAt(AddressOf(guest::render::routine::GetSlotObject)).Returns(c);
  // Only this one object passes the cast, so a call with another pointer would take the no-effect
  // path and shorten the state.
  env.FakeAt(AddressOf(guest::effects::routine::Class563DynamicCast)).Does([c](PPCContext& ctx, u8*) { ctx.r3.u64 = ctx.r3.u32 == c ? c : 0; });
  flow::Class244ApplySlotMotion(g, component);
  // The motion state goes to the slot object's virtual 48 as its first argument after the object.
  ASSERT_EQ(receive.calls().size(), 1u);
  EXPECT_EQ(receive.calls()[0].r[1], motion);
  env.FakeAt(AddressOf(guest::script::routine::GetRefreshedSubobject)).Does([](PPCContext& ctx, u8*) { ctx.r3.u64 = ctx.r3.u32 + 304; });
  // These two fakes log the address they were given but put no bits into the stream. The position
  // afterwards therefore counts only the bits that the state writer adds itself, 14 in all.
  Logged(AddressOf(guest::script::routine::BitSyncWriteVec3), "vec3").Does([this](PPCContext& ctx, u8*) {
    log.push_back("vec3 " + std::to_string(ctx.r3.u32) + " " + std::to_string(ctx.r7.u32 & 0xFF));
  });
  Logged(AddressOf(guest::script::routine::BitSyncWriteMatrix3), "matrix").Does([this](PPCContext& ctx, u8*) {
    log.push_back("matrix " + std::to_string(ctx.r3.u32) + " " + std::to_string(ctx.r7.u32 & 0xFF));
  });
  const u32 stream = env.Alloc(32);
  g.Write<u32>(stream, env.Alloc(32));
  g.Write<s32>(stream + 4, 16);
  flow::Class244WriteState(g, component, stream, true);
  const std::string m = std::to_string(owner + 304);
  EXPECT_EQ(log, (std::vector<std::string>{"vec3 " + std::to_string(owner + 352) + " 0", "matrix " + m + " 0",
                                           "vec3 " + std::to_string(x + 48) + " 0", "matrix " + std::to_string(x) + " 0",
                                           "vec3 " + std::to_string(x + 128) + " 0", "vec3 " + std::to_string(x + 144) + " 0"}));
  // Presence, slot 66, the 8-bit count (compact: 9 bits), the two items' bits, slot 64.
  EXPECT_EQ(g.Read<s32>(stream + 8), 1 + 1 + 9 + 1 + 1 + 1);
  // Rewinds the stream to read back what was written: the presence bit is 1 and slot 66's answer
  // is 0.
  g.Write<s32>(stream + 8, 0);
  const std::vector<u32> bits = {1, 0};
  for (const u32 b : bits) EXPECT_EQ(TakeBit(g, stream), b);
  // Position 11 is past presence, slot 66 and the 9-bit count (1 + 1 + 9). What follows is item
  // 0's bit, item 1's bit and slot 64's answer.
  g.Write<s32>(stream + 8, 11);
  EXPECT_EQ(TakeBit(g, stream), 1u);
  EXPECT_EQ(TakeBit(g, stream), 0u);
  EXPECT_EQ(TakeBit(g, stream), 1u);
}

// ---------------------------------------------------------------------------

class NodeEntryTest : public ComponentClassTest {
 protected:
  void SetUp() override {
    ComponentClassTest::SetUp();
    entries = env.Alloc(32 * 4);
    g.Write<u32>(owner + flow::kEntityNode + 508, entries);
    // Same shape as the constraint's list, but kept at +128 of holder_object where the
    // constraint's is at +136; the two features are switched on separately.
    g.Write<u32>(holder_object + 128, Counted({1, 0, 1}));
    component = env.Alloc(80);
    env.Call(AddressOf(guest::script::routine::Class270Construct), component, owner);
    // The constructor is given only the component and its owner, so the descriptor is added by
    // hand. It has to follow the construction and come before any entry call, because those take
    // their index from it.
    g.Write<u32>(component + 8, descriptor);
  }
  u32 Entry(u32 i) const { return entries + 32 * i; }
  u32 entries = 0, component = 0;
};

TEST_F(NodeEntryTest, EntriesAreAllowedBelowTheCountWhenSet) {
  struct Case {
    s8 index;
    bool allowed;
  } cases[] = {{-1, false}, {0, true}, {1, false}, {2, true}, {3, false}};
  // The same bounds as for constraint slots: a negative index, a zero entry and an index equal to
  // the count are all refused.
  for (const Case& k : cases) {
    Index(k.index);
    EXPECT_EQ(flow::Class270IsEntryAllowed(g, component), k.allowed) << int(k.index);
  }
  g.Write<u32>(holder_object + 128, 0);
  Index(0);
  EXPECT_FALSE(flow::Class270IsEntryAllowed(g, component));
}

TEST_F(NodeEntryTest, EnableDisableAndTheRefusal) {
  Index(2);
  flow::Class270Enable(g, component);
  // Enabling sets two bits in the entry and one in the owner's node; disabling takes back only bit
  // 0, so the entry keeps 0x2.
  EXPECT_EQ(g.Read<u16>(Entry(2) + 24), 0x3);
  EXPECT_EQ(g.Read<u16>(owner + flow::kEntityNode + 370), 0x10);
  flow::Class270Disable(g, component);
  EXPECT_EQ(g.Read<u16>(Entry(2) + 24), 0x2);
  Index(-1);
  flow::Class270Enable(g, component);
  EXPECT_EQ(log, std::vector<std::string>{"refused 0"});
  flow::Class270Disable(g, component);  // a negative index writes nothing
  flow::Class270SetValues(g, component, 1, 2, 1);
  // The node now has no entry table, so Disable and SetValues must both notice the null pointer
  // even though the index is a plain 1.
  g.Write<u32>(owner + flow::kEntityNode + 508, 0);
  Index(1);
  flow::Class270Disable(g, component);  // nor does a node without a table
  flow::Class270SetValues(g, component, 1, 2, 1);
  // Flags are a halfword at +24 and guest memory is big-endian, so 0x0002 there reads as
  // 0x00020000 when taken as a word. It is the only trace left in the four entries.
  for (u32 i = 0; i < 32 * 4; i += 4) EXPECT_EQ(g.Read<u32>(entries + i), i == 2 * 32 + 24 ? 0x00020000u : 0u) << i;
}

TEST_F(NodeEntryTest, SetValuesWithAndWithoutTheSnap) {
  Index(1);
  g.Write<float>(Entry(1) + 8, 5.0f);
  g.Write<float>(Entry(1) + 16, 8.0f);
  g.Write<u16>(Entry(1) + 24, 0x5);
  g.Write<u16>(component + 64, 3);
  // Without the snap the pair at +16 keeps its old 8.0 and only the first pair changes. The float
  // at +8 returns to zero, flag 0x4 goes while 0x1 stays, and the component's kind is cleared.
  flow::Class270SetValues(g, component, 1.5f, 2.5f, 0);
  EXPECT_EQ(g.Read<float>(Entry(1)), 1.5f);
  EXPECT_EQ(g.Read<float>(Entry(1) + 4), 2.5f);
  EXPECT_EQ(g.Read<float>(Entry(1) + 8), 0.0f);
  EXPECT_EQ(g.Read<float>(Entry(1) + 16), 8.0f);
  EXPECT_EQ(g.Read<u16>(Entry(1) + 24), 0x1);
  EXPECT_EQ(g.Read<u16>(component + 64), 0);
  // With the snap the second pair takes the new values as well, so both pairs of the entry agree
  // at once.
  flow::Class270SetValues(g, component, 3.5f, 4.5f, 1);
  EXPECT_EQ(g.Read<float>(Entry(1) + 16), 3.5f);
  EXPECT_EQ(g.Read<float>(Entry(1) + 20), 4.5f);
}

TEST_F(NodeEntryTest, BoneSettersAndTheConstructorsValues) {
  EXPECT_EQ(g.Read<u32>(component), 0x82013A90u);
  EXPECT_EQ(g.Read<s16>(component + 66), -1);
  // A zero handle still selects kind 1 but finds no bone, so the bone remains -1.
  flow::Class270SetBoneOfEntity(g, component, 0, name);
  EXPECT_EQ(g.Read<u16>(component + 64), 1);
  EXPECT_EQ(g.Read<u32>(component + 60), 0u);
  EXPECT_EQ(g.Read<s16>(component + 66), -1);
  const u32 other = Entity("other", 8);
  flow::Class270SetBoneOfEntity(g, component, Handle(other), name);
  EXPECT_EQ(g.Read<s16>(component + 66), 6);
  // The owner's bone is kind 3 and needs no handle; the word at +60 is cleared so that the earlier
  // entity is no longer referred to.
  flow::Class270SetBoneOfOwner(g, component, name);
  EXPECT_EQ(g.Read<u16>(component + 64), 3);
  EXPECT_EQ(g.Read<u32>(component + 60), 0u);
  EXPECT_EQ(g.Read<s16>(component + 66), 6);
}

// ---------------------------------------------------------------------------

class ChannelTest : public ComponentClassTest {
 protected:
  void SetUp() override {
    ComponentClassTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    env.FakeAt(AddressOf(guest::objects::routine::Class90GetType)).Returns(0x90);
    // The type check passes for exactly one address, so pointing the component at anything else
    // makes the forwarders see a target of another class.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == channel_target; });
    Logged(AddressOf(guest::render::routine::ChannelNodeSetChannelA), "A").Does([this](PPCContext& c, u8*) {
      // In the context the registers carry their own numbers, so f[1] is f1, while recorded calls
      // count from zero. Bytes are masked because only their low 8 bits are the argument.
      log.push_back("A " + std::to_string(c.r4.s32) + " " + std::to_string(c.r5.u32) + " " + std::to_string(c.r7.u32 & 0xFF) + " " +
                    std::to_string(c.r8.u32 & 0xFF) + " " + std::to_string(c.r9.s32) + " " + std::to_string(c.f[1]));
    });
    Logged(AddressOf(guest::render::routine::ChannelNodeSetChannelB), "B").Does([this](PPCContext& c, u8*) {
      log.push_back("B " + std::to_string(c.r5.u32) + " " + std::to_string(c.r8.u32 & 0xFF) + " " + std::to_string(c.r9.u32 & 0xFF) + " " +
                    std::to_string(c.r10.s32) + " " + std::to_string(c.f[1]) + " " + std::to_string(c.f[2]) + " " + std::to_string(c.f[3]));
    });
    channel_target = env.Alloc(1024);
    component = env.Alloc(64);
    g.Write<u32>(component + 12, channel_target);
    other = Entity("other", 8);
  }
  u32 channel_target = 0, component = 0, other = 0;
};

TEST_F(ChannelTest, ForwardersPassTheirArgumentsInOrder) {
  flow::TargetSetChannelA(g, component, 12, 3);
  flow::TargetSetChannelAByHandle(g, component, Handle(other), 1, 2, 4, 0.5f);
  flow::TargetSetChannelB(g, component, 5, 0.25f);
  flow::TargetSetChannelBByHandle(g, component, Handle(other), 3, 1, 6, 0.75f, 2.0f);
  const std::string h = std::to_string(Handle(other));
  // The plain forms pass handle 0 and zero flags, and the handle form of A passes -1 as its index.
  // For B the value moves: the plain form has 0.25 in f1 with ones after it, the handle form has
  // 1.0 in f1 and its two values in f2 and f3.
  EXPECT_EQ(log, (std::vector<std::string>{"A 12 0 0 0 3 1.000000", "A -1 " + h + " 1 2 4 0.500000", "B 0 0 0 5 0.250000 1.000000 1.000000",
                                           "B " + h + " 3 1 6 1.000000 0.750000 2.000000"}));
  flow::TargetSetChannelMode(g, component, 1, 0);
  EXPECT_EQ(g.Read<float>(channel_target + 532), 1.0f);
  // Mode 1 wrote 1.0 at +532; mode 0 writes -1.0 at +536 and the extra number at +540, so the two
  // modes use different fields.
  flow::TargetSetChannelMode(g, component, 0, 9);
  EXPECT_EQ(g.Read<float>(channel_target + 536), -1.0f);
  EXPECT_EQ(g.Read<u32>(channel_target + 540), 9u);
}

TEST_F(ChannelTest, OtherTargetsAndStaleHandlesDoNothing) {
  // The handle forms have to resolve the handle before they forward, so a stale one and a zero one
  // both end without a call although the target itself is fine.
  flow::TargetSetChannelAByHandle(g, component, Handle(other) + 0x20000, 1, 2, 4, 0.5f);
  flow::TargetSetChannelBByHandle(g, component, 0, 3, 1, 6, 0.75f, 2.0f);
  g.Write<u32>(component + 12, env.Alloc(1024));  // not a Class90
  flow::TargetSetChannelA(g, component, 12, 3);
  flow::TargetSetChannelB(g, component, 5, 0.25f);
  flow::TargetSetChannelMode(g, component, 1, 0);
  EXPECT_TRUE(log.empty());
  g.Write<u32>(component + 12, 0);
  flow::TargetSetChannelA(g, component, 12, 3);
  EXPECT_TRUE(log.empty());
}

// The component's ramp head syncs first (its block at +28, kept closed
// here); the target's channel state goes through the Class90 state writer
// and reader, into the stream that the component's block at +36 opens.
TEST_F(ChannelTest, TheSyncSendsWhenBothModeBitsAreSet) {
  const auto block = [this](const std::string& name) {
    return [this, name](PPCContext& c, u8*) {
      log.push_back(name + " +" + std::to_string(c.r4.u32 - component));
      // Only the block at +36 opens, with 0x5000 as its stream; the ramp head's at +28 stays
      // closed. That value appears in the log as 20480, which shows that the stream was handed on.
      c.r3.u64 = c.r4.u32 == component + 36 ? 0x5000 : 0;
    };
  };
  env.FakeAt(AddressOf(guest::script::routine::BitSyncWriteFlag)).Does(block("open"));
  env.FakeAt(AddressOf(guest::script::routine::BitSyncReadValue)).Does(block("read"));
  Logged(AddressOf(guest::script::routine::BitSyncCommitValue), "commit");
  const auto state = [this](const std::string& name) {
    return [this, name](PPCContext& c, u8*) {
      log.push_back(name + (c.r3.u32 == channel_target ? " target " : " other ") + std::to_string(c.r4.u32));
    };
  };
  env.FakeAt(AddressOf(guest::input::routine::Class90WriteState)).Does(state("state write"));
  env.FakeAt(AddressOf(guest::input::routine::Class90ReadState)).Does(state("state read"));
  const u32 sync = env.Alloc(32);
  names[sync] = "sync";
  g.Write<u32>(sync, 3);
  flow::SyncTargetChannels(g, component, sync);
  EXPECT_EQ(log, (std::vector<std::string>{"open +28", "open +36", "state write target 20480", "commit sync"}));
  log.clear();
  // Mode 2 alone reads, while 3 and 1 both write, so bit 0 decides. The word at +20 is set
  // beforehand because the read path has to clear it.
  g.Write<u32>(sync, 2);
  g.Write<u32>(sync + 20, 1);
  flow::SyncTargetChannels(g, component, sync);
  EXPECT_EQ(log, (std::vector<std::string>{"read +28", "read +36", "state read target 20480"}));
  EXPECT_EQ(g.Read<u32>(sync + 20), 0u);
  // A target that is not a Class90 has no channel state.
  log.clear();
  // The block at +36 is still opened and the value still committed for a target of another class;
  // only the state call is left out.
  g.Write<u32>(component + 12, other);
  g.Write<u32>(sync, 1);
  flow::SyncTargetChannels(g, component, sync);
  EXPECT_EQ(log, (std::vector<std::string>{"open +28", "open +36", "commit sync"}));
}

// ---------------------------------------------------------------------------

TEST_F(ComponentClassTest, Class670StartsAndCopiesItsFields) {
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  env.PutTitle<float>(guest::core::title::kFloatFour, 4.0f);
  env.PutTitle<float>(guest::core::title::kJointShort, 3.0f);
  env.PutTitle<float>(guest::core::title::kCubeAngle, 45.0f);
  const u32 a = env.Alloc(208);
  // A fill that no field is expected to hold makes untouched words recognisable later.
  for (u32 i = 0; i < 208; i += 4) g.Write<u32>(a + i, 0xEEEEEEEE);
  EXPECT_EQ(flow::Class670Construct(g, a, 0x1234), a);
  const struct {
    u32 at;
    float value;
  } floats[] = {{64, 0}, {80, 0}, {96, 1}, {104, 1}, {132, 1}, {136, 4}, {140, 3}, {144, 1}, {148, 4}, {152, 3},
                {156, 0.5f}, {160, 0.5f}, {164, 45}, {176, 1}, {180, 1}};
  for (const auto& f : floats) EXPECT_EQ(g.Read<float>(a + f.at), f.value) << f.at;
  // The three vectors at +64, +80 and +96 have three components each. Their fourth lanes are not
  // written by the constructor and still show the fill.
  for (const u32 lane : {76u, 92u, 108u}) EXPECT_EQ(g.Read<u32>(a + lane), 0xEEEEEEEEu) << lane;
  EXPECT_EQ(g.Read<u32>(a), 0x8200C088u);
  EXPECT_EQ(g.Read<s32>(a + 128), -1);
  EXPECT_EQ(g.Read<u8>(a + 112), 1);
  const u32 b = env.Alloc(208);
  // Each byte holds its own offset, and 208 is below 256, so no two bytes are alike and a field
  // copied from the wrong place is caught.
  for (u32 i = 0; i < 208; ++i) g.Write<u8>(b + i, static_cast<u8>(i));
  flow::Class670Assign(g, a, b);
  EXPECT_EQ(g.Read<u32>(a + 4), 0x1234u);
  // The copy does include the fourth lanes that the constructor leaves alone, while the word at +4
  // stays the destination's own.
  for (const u32 at : {76u, 92u, 108u, 128u, 164u, 172u, 192u}) EXPECT_EQ(g.Read<u32>(a + at), g.Read<u32>(b + at)) << at;
  EXPECT_EQ(g.Read<u16>(a + 168), g.Read<u16>(b + 168));
}

// Class670's copy starts with the vector record's assignment at its own
// address, handed (destination, source), then copies its own members.
TEST_F(ComponentClassTest, Class670CopiesItsBaseThroughTheVectorRecordsAssignment) {
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(flow::routine::VectorRecordAssign), "base copy").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
  });
  const u32 a = env.Alloc(208), b = env.Alloc(208);
  for (u32 i = 0; i < 208; ++i) g.Write<u8>(b + i, static_cast<u8>(i));
  // The base copy is faked and moves nothing, so +64 stays zero while +164, one of the class's own
  // members, arrives. The result is the destination's address.
  EXPECT_EQ(flow::Class670Assign(g, a, b), a);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{a, b}}));
  EXPECT_EQ(g.Read<u32>(a + 164), g.Read<u32>(b + 164));
  EXPECT_EQ(g.Read<u32>(a + 64), 0u) << "the base's part is the base copy's";
}

TEST_F(ComponentClassTest, Class504CopiesTheByteBesideItsFlags) {
  const u32 a = env.Alloc(60), b = env.Alloc(60);
  g.Write<u32>(a + 4, 0x77);
  // The source's first word is left out of the pattern, and neither it nor its counterpart is
  // checked after the copy.
  for (u32 i = 4; i < 60; ++i) g.Write<u8>(b + i, static_cast<u8>(i));
  flow::Class504Assign(g, a, b);
  EXPECT_EQ(g.Read<u32>(a + 4), 0x77u);
  EXPECT_EQ(g.Read<u8>(a + 57), 57);
  for (u32 i = 8; i < 60; ++i) {
    // Bytes 34 and 35 are the only ones from +8 on that the copy leaves out; they stay zero in the
    // destination.
    const bool copied = !(i == 34 || i == 35);
    EXPECT_EQ(g.Read<u8>(a + i), copied ? static_cast<u8>(i) : 0) << i;
  }
}

}  // namespace
}  // namespace corvale::guest::script

namespace corvale::guest::script {
namespace {

class BoneTargetLoadTest : public testing::ScriptLoadTest {};

TEST_F(BoneTargetLoadTest, AVersionOneChunkFillsFiveFieldsAndAnotherLoadsNothing) {
  constexpr u32 kMarker = 0x5EED5EED;
  testing::Writer w;
  w.Header();
  for (const u32 version : {1u, 2u}) {
    const size_t c = w.Begin(version);
    // The second chunk's words are each one higher than the first's, so data taken from the wrong
    // chunk could not pass for the expected values.
    for (const u32 word : {0x11u, 0x22u, 0x3F800000u, 0x40000000u, 0x40400000u}) w.Word(word + version - 1);
    w.End(c);
  }
  // The marker follows both chunks and is used to find where the reading ended.
  w.Word(kMarker);
  const u32 handle = Open(w);
  const u32 record = env.Alloc(56);
  for (u32 i = 8; i < 56; i += 4) g.Write<u32>(record + i, 0xAAAAAAAA);
  EXPECT_TRUE(flow::Class471Load(g, record, handle));
  // The last three words are the floats 1, 2 and 3, compared as raw bits. The five words land at
  // +8 to +24, and +28 keeps its fill, so the load does not run over.
  const u32 expected[] = {0x11, 0x22, 0x3F800000, 0x40000000, 0x40400000};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u32>(record + 8 + 4 * i), expected[i]) << i;
  EXPECT_EQ(g.Read<u32>(record + 28), 0xAAAAAAAAu);
  const u32 fresh = env.Alloc(56);
  // The unknown version returns false and leaves the record at zero, yet the chunk has to be
  // skipped in full: the next word read must be the marker, or whatever is stored after it would
  // be misread.
  EXPECT_FALSE(flow::Class471Load(g, fresh, handle));
  for (u32 i = 8; i < 56; i += 4) EXPECT_EQ(g.Read<u32>(fresh + i), 0u) << i;
  EXPECT_EQ(NextWord(handle), kMarker);
}

}  // namespace
}  // namespace corvale::guest::script
