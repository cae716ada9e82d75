// Body groups over a synthetic slotted node: activation of a state (plain and
// compound shapes, unresolved sub-shapes, failed link allocations, sibling
// masks past bit 31, connections, wake), the collision group, state switches,
// the rebuild's key link, the contact-pair pass (impulse thresholds, merges,
// the event-state rules, release), unique item selection, the world pass and
// the member-block holder's destructor.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/body_groups.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::effects {
namespace {

using body_groups::BodyLink;
using body_groups::ContactPair;
using broad_phase::Body;
using guest::testing::FakeFunction;
namespace pair = body_groups::pair;

constexpr u32 kSetVtable = 0x823FE000, kShapeVtable = 0x823FE400, kCompoundVtable = 0x823FE800;
// The fake of Class727GetType returns the same compound value, and that equality is what marks a
// shape as compound. The plain value just has to differ from it.
constexpr u32 kCompoundType = 0x7270000, kPlainType = 0x5560000;
// The bit patterns of -8.0 and 8.0. They are kept as words so that the box corners can be compared
// without going through floats.
constexpr u32 kEmptyMin = 0xC1000000, kEmptyMax = 0x41000000;

// The fixture builds a set that points to a node with 40 records and to a definition whose states
// name some of those records. GiveShape and States describe the input, Activate makes the links,
// and the accessors read links, flags and masks back out of guest memory.
class BodyGroupsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(core::title::kFloatEpsilon, 0.001f);
    env.PutTitle<u32>(core::title::kBoxEmptyMin, kEmptyMin);
    env.PutTitle<u32>(core::title::kBoxHigh, kEmptyMax);
    world = Zeroed(256);
    g.Write<u32>(core::title::kGlobalContext, world);

    // The link pool's arena.
    auto& alloc = env.AddFake("arena alloc").Does([this](PPCContext& c, u8*) {
      // Once the budget reaches 0 the arena answers null, which is how a test makes link
      // allocation fail partway. With a budget of 2 the third request fails.
      c.r3.u64 = allocations_left == 0 ? 0 : Zeroed(c.r4.u32);
      if (allocations_left > 0) --allocations_left;
    });
    const u32 table = Zeroed(32), arena = Zeroed(16);
    g.Write<u32>(table + 16, alloc.address());
    g.Write<u32>(arena, table);
    // The pool reaches its allocator in three hops: the heap's +40 names the arena, the arena's
    // first word names its table, and slot 4 of that table is the routine.
    g.Write<u32>(core::title::kTreeNodeHeap + 40, arena);

    // The set's virtual slots: 44 and 55 over its link array.
    FakeFunction& other_slot = env.AddFake("other slot");
    // These slots get fakes of their own so that a test can count or script them. The remaining
    // slots share one filler, so a call through them still lands on a valid address.
    for (const u32 s : {22u, 42u, 44u, 55u, 61u, 63u, 66u, 69u, 71u}) slots[s] = &env.AddFake("slot " + std::to_string(s));
    slots[44]->Does([this](PPCContext& c, u8*) { c.r3.u64 = static_cast<u64>(static_cast<s64>(LinkCountOf(c.r3.u32))); });
    // The index is compared as unsigned, so a negative one becomes a very large number and gives 0
    // like an index past the end.
    slots[55]->Does([this](PPCContext& c, u8*) {
      const u32 array = g.Read<u32>(c.r3.u32 + 48);
      c.r3.u64 = c.r4.u32 < LinkCountOf(c.r3.u32) ? g.Read<u32>(array + 4 * c.r4.u32) : 0;
    });
    slots[66]->Does([this](PPCContext& c, u8*) { c.r3.u64 = second_ring; });
    slots[69]->Does([this](PPCContext& c, u8*) { c.r3.u64 = in_world; });
    slots[22]->Does([this](PPCContext& c, u8*) { c.r3.u64 = key_mode; });
    // Covers slots 0 to 79 in one pass, so the named fakes need no second write over the filler.
    for (u32 s = 0; s < 80; ++s) env.PutTitle<u32>(kSetVtable + 4 * s, slots.count(s) ? slots[s]->address() : other_slot.address());
    env.PutTitle<u32>(kShapeVtable, env.AddFake("plain type").Returns(kPlainType).address());
    env.PutTitle<u32>(kCompoundVtable, env.AddFake("compound type").Returns(kCompoundType).address());
    env.FakeAt(AddressOf(routine::Class727GetType), "727").Returns(kCompoundType);

    // States puts the record address at +8 of a state entry, and a 0 there comes back as no
    // record.
    find = &env.FakeAt(AddressOf(routine::FindLinkedRecord), "find").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = g.Read<u32>(c.r4.u32);  // the key's first word names the record
    });
    // A sub-shape word of -1 stays -1 after sign extension and stands for a sub-shape that could
    // not be resolved.
    find_index = &env.FakeAt(AddressOf(render::routine::FindNodeRecordIndexForDefinition), "index").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = static_cast<u64>(static_cast<s64>(static_cast<s32>(c.r4.u32)));  // sub-shape word = record index
    });
    env.FakeAt(AddressOf(render::routine::ResolveLinkedHandle), "resolve").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r5.u32, Record(c.r4.u32));
    });
    init = &env.FakeAt(AddressOf(world::routine::ArticulatedPartInit), "link init");
    update = &env.FakeAt(AddressOf(routine::VmxObjectUpdate), "update");
    detach = &env.FakeAt(AddressOf(world::routine::SyncPairLinkLists), "detach");
    add_set = &env.FakeAt(AddressOf(render::routine::SceneRecordAddObject), "add set");
    // State and flags are read during the call, because the record can be a copy on the guest
    // stack whose contents are gone by the time a test looks.
    post = &env.FakeAt(AddressOf(world::routine::KindEntryTableAdd), "post").Does([this](PPCContext& c, u8*) {
      posted.push_back({static_cast<s32>(c.r4.u32), c.r6.u32, g.Read<s32>(c.r6.u32 + 76), g.Read<u16>(c.r6.u32 + 106)});
    });
    freed = &env.FakeAt(AddressOf(objects::routine::ObjectFree), "free");
    // The pointer is cleared as well as counted, so the count tells a test whether activation got
    // as far as dropping the old links.
    env.FakeAt(AddressOf(world::routine::FreeObjectArray), "free links").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, 0);
      ++link_arrays_freed;
    });
    // Arrays here keep their element count in the word just before the first element. The new
    // elements are zero, so a slot that activation does not fill reads as no link. This memory
    // does not come out of allocations_left.
    env.FakeAt(AddressOf(world::routine::ResizeOwnedObjectArray), "resize links").Does([this](PPCContext& c, u8*) {
      const u32 n = c.r4.u32, array = Zeroed(4 + 4 * n) + 4;
      g.Write<u32>(array - 4, n);
      g.Write<u32>(c.r3.u32, array);
    });

    node = Zeroed(600);
    records = Zeroed(288 * kRecords);
    g.Write<u32>(node + 468, records);
    g.Write<s32>(node + 472, static_cast<s32>(kRecords));
    // Records that the set gives up get this owner back, and the value is easy to recognise in a
    // failed comparison.
    g.Write<u32>(node + 488, kDefaultOwner);
    // Connections name their two records by hierarchy index, so making it equal to the record
    // number lets a test write the numbers directly.
    for (u32 i = 0; i < kRecords; ++i) g.Write<u8>(Record(i) + offsetof(Body, hierarchy_index), static_cast<u8>(i));
    set = Zeroed(2200);
    g.Write<u32>(set, kSetVtable);
    g.Write<u32>(set + 12, node);
    g.Write<u32>(set + 32, 0x5);
    g.Write<u32>(set + 36, 0xF0);
    definition = Zeroed(16);
    g.Write<u32>(set + 8, definition);
  }
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    return at;
  }
  u32 Record(u32 i) const { return records + 288 * i; }
  // A set without an array has no links; the null test must come first, since the count sits just
  // below the array's address.
  u32 LinkCountOf(u32 of) const {
    const u32 array = g.Read<u32>(of + 48);
    return array == 0 ? 0 : g.Read<u32>(array - 4);
  }
  // There is no range check here, so a test has to establish the link count before asking for a
  // link.
  u32 LinkAt(u32 j) const { return g.Read<u32>(g.Read<u32>(set + 48) + 4 * j); }
  u32 Flags(u32 i) const { return g.Read<u32>(Record(i) + 248); }
  u32 Sibling(u32 i) const { return g.Read<u32>(Record(i) + 276); }

  // A shape for record i: plain, or compound over the given sub-shape words.
  void GiveShape(u32 i, std::vector<s32> subs = {}, bool compound = false) {
    const u32 shape = Zeroed(224);
    g.Write<u32>(shape, compound ? kCompoundVtable : kShapeVtable);
    if (compound) {
      // One extra word is allocated for the count and the pointer is moved past it, as in the link
      // arrays.
      const u32 array = Zeroed(4 + 4 * static_cast<u32>(subs.size())) + 4;
      g.Write<u32>(array - 4, static_cast<u32>(subs.size()));
      for (size_t k = 0; k < subs.size(); ++k) g.Write<s32>(array + 4 * static_cast<u32>(k), subs[k]);
      g.Write<u32>(shape + 208, array);
    }
    g.Write<u32>(Record(i) + 264, shape);
  }
  // The definition's states: each names a record (0 = no record) with options.
  void States(std::vector<std::pair<u32, u32>> states) {
    // A fresh array is built on every call, so a test can replace the definition's states between
    // activations.
    const u32 array = Zeroed(4 + 4 * static_cast<u32>(states.size())) + 4;
    g.Write<u32>(array - 4, static_cast<u32>(states.size()));
    for (size_t i = 0; i < states.size(); ++i) {
      const u32 entry = Zeroed(64);
      g.Write<u32>(entry + 8, states[i].first);
      // The option bits matter to most of the rules tested here: 0x1 allows contact pairs and 0x4
      // asks for a wake, for example.
      g.Write<u32>(entry + 48, states[i].second);
      g.Write<u32>(array + 4 * static_cast<u32>(i), entry);
    }
    g.Write<u32>(definition + 8, array);
  }
  void Activate() { env.Call(AddressOf(routine::BodySetActivateState), set, node); }

  struct Posted {
    s32 kind;
    u32 record;
    s32 state;
    u16 flags;
  };

  // Enough for 36 parts in one state plus a compound record at 39 that is not one of its own
  // parts.
  static constexpr u32 kRecords = 40, kDefaultOwner = 0xD0D0;
  u32 world = 0, node = 0, records = 0, set = 0, definition = 0;
  u32 second_ring = 0, in_world = 0, key_mode = 0;
  s32 allocations_left = 1000;
  int link_arrays_freed = 0;
  std::vector<Posted> posted;
  std::map<u32, FakeFunction*> slots;
  FakeFunction *find, *find_index, *init, *update, *detach, *add_set, *post, *freed;
};

TEST_F(BodyGroupsTest, ActivationOutsideTheDefinitionChangesNothing) {
  // No states and five states are both refused, while the next test shows that four are accepted.
  // The old link array must survive a refusal, which the free count of 0 confirms.
  for (const s32 states : {0, 5}) {
    SCOPED_TRACE(states);
    States(std::vector<std::pair<u32, u32>>(static_cast<size_t>(states), {Record(0), 0}));
    GiveShape(0);
    Activate();
    EXPECT_EQ(link_arrays_freed, 0);
    EXPECT_TRUE(slots[61]->calls().empty());
  }
  States({{Record(0), 0}});
  // One state exists, so index 1 is the first one out of range.
  g.Write<s32>(set + 40, 1);
  Activate();
  EXPECT_EQ(link_arrays_freed, 0);
}

TEST_F(BodyGroupsTest, ActivationGivesTheSelectedStateItsRecordsAndWorksOutSiblings) {
  // State 0: a plain record 0 and a compound record 1 over records 2, 3 and an
  // unresolved sub-shape between them; state 1: record 4; state 2 names none.
  GiveShape(0);
  GiveShape(1, {2, -1, 3}, true);
  GiveShape(4);
  States({{Record(0), 0x1}, {Record(1), 0x2}, {Record(4), 0}, {0, 0}});
  g.Write<s32>(set + 40, 1);
  // The records start with bits already set, so the test can tell bits that activation adds from
  // bits it keeps.
  for (const u32 i : {2u, 3u}) g.Write<u32>(Record(i) + 248, 0x6);
  // A bit outside the ones activation handles; it has to come through the hand-back unchanged.
  g.Write<u32>(Record(4) + 248, 0x80000000);
  // A connection joining records 2 and 3 (hierarchy indices).
  const u32 connection = Zeroed(200), joint = Zeroed(200), connections = Zeroed(8);
  g.Write<u32>(connection + 144, joint);
  g.Write<s32>(joint + 52, -1);
  g.Write<s32>(connection + 160, 2);
  g.Write<s32>(connection + 164, 3);
  g.Write<u32>(connections, connection);
  g.Write<u32>(node + 476, connections);
  g.Write<s32>(node + 484, 1);
  g.Write<u16>(node + 200, 0x2);
  Activate();

  // One link for the plain shape, one per resolved sub-shape, one for state 2:
  // the array keeps its counted size and the unresolved slot stays empty.
  ASSERT_EQ(LinkCountOf(set), 1u + 3u + 1u);
  EXPECT_EQ(init->calls().size(), 4u) << "no link for the unresolved sub-shape";
  EXPECT_EQ(g.Read<u32>(LinkAt(0) + 36), Record(0));
  EXPECT_EQ(g.Read<u32>(LinkAt(1) + 36), Record(2));
  // Resolved parts are packed: record 3 follows record 2 directly, and the slot saved by the
  // unresolved sub-shape ends up at the end of the array.
  EXPECT_EQ(g.Read<u32>(LinkAt(2) + 36), Record(3));
  EXPECT_EQ(g.Read<u32>(LinkAt(3) + 36), Record(4));
  EXPECT_EQ(LinkAt(4), 0u);
  // The word at +180 is the index of the state the link was made for, so both parts of the
  // compound carry 1.
  EXPECT_EQ(g.Read<s32>(LinkAt(2) + 180), 1);
  EXPECT_EQ(g.Read<s32>(LinkAt(2) + 104), 30);
  for (const u32 i : {0u, 2u, 3u, 4u}) EXPECT_EQ(g.Read<u32>(Record(i) + 268), 0x5u) << i;
  EXPECT_EQ(g.Read<u32>(Record(1) + 268), 0u) << "a compound record gives its group to its parts";

  // State 1 selected: records 2 and 3 held by the set with the state's option.
  EXPECT_EQ(g.Read<s32>(set + 44), 2);
  for (const u32 i : {2u, 3u}) {
    EXPECT_EQ(g.Read<u32>(Record(i) + 244), set);
    // The old 0x6 is kept and the rest is added, which gives 0x8146 in full.
    EXPECT_EQ(Flags(i), 0x6u | 0x40u | 0x100u | 0x8000u) << i;
  }
  // The byte at +252 is the record's link index. Record 3 has link 2, because link 0 belongs to
  // state 0 and link 1 to record 2.
  EXPECT_EQ(g.Read<u8>(Record(3) + 252), 2u);
  // The others handed back to the node.
  for (const u32 i : {0u, 4u}) {
    EXPECT_EQ(g.Read<u32>(Record(i) + 244), kDefaultOwner);
    // Of the three bits looked at, 0x2 and 0x4 are off and 0x40 is on, whatever the record started
    // with.
    EXPECT_EQ(Flags(i) & 0x46u, 0x40u);
  }
  EXPECT_EQ(Flags(4), 0x80000040u);
  // Handing a record back detaches it, so records 0 and 4 account for both calls, while the update
  // runs for the four linked records.
  EXPECT_EQ(detach->calls().size(), 2u);
  EXPECT_EQ(update->calls().size(), 4u);
  EXPECT_EQ(g.Read<u32>(Record(2) + 208), kEmptyMin);
  EXPECT_EQ(g.Read<u32>(Record(2) + 224), kEmptyMax);

  // Sibling masks by link index (records 0 and 4 carry index 0); the
  // connection clears 2's bit in 1's and 1's in 2's.
  EXPECT_EQ(Sibling(0), 0x1u | 0x2u | 0x4u);
  EXPECT_EQ(Sibling(2), 0x1u | 0x1u);
  EXPECT_EQ(Sibling(3), 0x1u);
  EXPECT_EQ(g.Read<u16>(set + 1904), 0x4u | 0x2u | 0x20u);
  EXPECT_EQ(g.Read<u8>(set + 18), 1u);
  EXPECT_EQ(g.Read<u8>(set + 19), 1u);
  ASSERT_EQ(add_set->calls().size(), 1u);
  EXPECT_EQ(add_set->calls()[0].r[0], world);
  EXPECT_EQ(add_set->calls()[0].r[1], set);
  EXPECT_TRUE(slots[42]->calls().empty()) << "nothing moves and the state does not ask";
}

TEST_F(BodyGroupsTest, ActivationWakesOnTheOptionOrOnMotion) {
  GiveShape(0);
  GiveShape(1);
  // State 0 asks for the wake by its option 0x4; state 1 has no option, so motion alone decides
  // there.
  States({{Record(0), 0x4}, {Record(1), 0}});
  in_world = 1;
  Activate();
  EXPECT_EQ(slots[42]->calls().size(), 1u);
  EXPECT_EQ(slots[42]->calls()[0].r[2], 1u);
  EXPECT_EQ(Flags(0), 0x1042u);
  EXPECT_TRUE(add_set->calls().empty()) << "already in the world";
  g.Write<s32>(set + 40, 1);
  // The limit is the 0.001 stored at kFloatEpsilon: 0.002 wakes the set and 0.0005 below does not.
  g.Write<float>(Record(1) + 128 + 4, 0.002f);
  Activate();
  EXPECT_EQ(slots[42]->calls().size(), 2u);
  g.Write<float>(Record(1) + 128 + 4, 0.0005f);
  Activate();
  // The count stays at 2, so this third activation added no wake.
  EXPECT_EQ(slots[42]->calls().size(), 2u);
}

TEST_F(BodyGroupsTest, ActivationSurvivesFailedLinksAndMasksPastBit31) {
  // 36 plain records in one state: link indices run past 31, whose bits are 0.
  std::vector<std::pair<u32, u32>> states;
  std::vector<s32> subs;
  for (u32 i = 0; i < 36; ++i) subs.push_back(static_cast<s32>(i));
  GiveShape(39, subs, true);
  States({{Record(39), 0}});
  Activate();
  ASSERT_EQ(LinkCountOf(set), 36u);
  // A record's own bit is left out: index 0 gives up bit 0 and gets bits 1 to 31 from its
  // siblings.
  EXPECT_EQ(Sibling(0), 0xFFFFFFFEu);
  // Record 33 has no bit of its own to leave out, and the 32 siblings below index 32 fill the
  // whole mask.
  EXPECT_EQ(Sibling(33), 0xFFFFFFFFu) << "indices 32 to 35 give no bit";
  EXPECT_EQ(g.Read<u8>(Record(35) + 252), 35u);

  // The pool runs dry after two links: the rest of the array stays empty.
  allocations_left = 2;
  Activate();
  EXPECT_NE(LinkAt(1), 0u);
  EXPECT_EQ(LinkAt(2), 0u);
  // The held count follows the links that were really made and not the 36 slots of the array.
  EXPECT_EQ(g.Read<s32>(set + 44), 2);
}

TEST_F(BodyGroupsTest, SetGroupRefreshesEveryRecord) {
  GiveShape(0);
  GiveShape(1);
  States({{Record(0), 0}, {Record(1), 0}});
  Activate();
  // Activation has already updated both records, so the test compares against this count and not
  // against zero.
  const size_t before = update->calls().size();
  env.Call(AddressOf(routine::BodySetSetGroup), set, 0x77u);
  EXPECT_EQ(g.Read<u32>(set + 32), 0x77u);
  EXPECT_EQ(g.Read<u32>(Record(0) + 268), 0x77u);
  EXPECT_EQ(g.Read<u32>(Record(1) + 268), 0x77u);
  EXPECT_EQ(update->calls().size() - before, 2u);
}

TEST_F(BodyGroupsTest, SwitchingStateMovesTheNewRecords) {
  GiveShape(0);
  GiveShape(1);
  States({{Record(0), 0}, {Record(1), 0}});
  Activate();
  const u32 offset = Zeroed(16);
  // All four lanes are set so that the test also sees what happens to the fourth one.
  for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(offset + 4 * lane, 1.5f);
  g.Write<float>(Record(1) + 48, 2.0f);
  // The routine answers with a byte, so the rest of the result register is masked off before
  // comparing.
  auto call = [&](s32 n, u8 wake) { return env.Call<u32>(AddressOf(routine::BodySetSwitchState), set, n, offset, wake) & 0xFF; };
  const size_t updates = update->calls().size(), detaches = detach->calls().size();
  // There are states 0 and 1, so 2 is refused with 0. Asking for the current state counts as
  // success but does no work.
  EXPECT_EQ(call(2, 1), 0u);
  EXPECT_EQ(call(0, 1), 1u);
  EXPECT_EQ(update->calls().size(), updates) << "the current state touches nothing";
  second_ring = 1;
  EXPECT_EQ(call(1, 0), 1u);
  EXPECT_EQ(g.Read<s32>(set + 40), 1);
  EXPECT_EQ(g.Read<s32>(set + 44), 1);
  EXPECT_EQ(g.Read<u32>(Record(0) + 244), kDefaultOwner);
  EXPECT_EQ(detach->calls().size(), detaches + 1);
  EXPECT_EQ(g.Read<u32>(Record(1) + 244), set);
  EXPECT_EQ(g.Read<u8>(Record(1) + 252), 1u);
  EXPECT_EQ(Flags(1) & 0x42u, 0x42u);
  // The offset is added to the position: x goes from 2.0 to 3.5, and the fourth lane from 0 to
  // 1.5.
  EXPECT_EQ(g.Read<float>(Record(1) + 48), 3.5f);
  EXPECT_EQ(g.Read<float>(Record(1) + 60), 1.5f);
  EXPECT_EQ(update->calls().size(), updates + 1);
  // The wake argument was 0 in this switch; the switch back below passes 1 and gets its one call.
  EXPECT_TRUE(slots[42]->calls().empty());
  // c1 = 0 clears the resting flag, c2 = 0 does not set it again.
  second_ring = 0;
  EXPECT_EQ(call(0, 1), 1u);
  EXPECT_EQ(Flags(0) & 0x40u, 0u);
  EXPECT_EQ(slots[42]->calls().size(), 1u);

  // SetLinkPosition copies the vector and re-registers.
  env.Call(AddressOf(routine::BodySetSetLinkPosition), set, 0, offset);
  EXPECT_EQ(g.Read<float>(Record(0) + 56), 1.5f);
  // Two links exist, so index 9 finds nothing and the call must return without writing a position.
  env.Call(AddressOf(routine::BodySetSetLinkPosition), set, 9, offset);  // no link
}

TEST_F(BodyGroupsTest, RebuildFindsTheKeyLinkAndSkipsWhatIsMissing) {
  GiveShape(0);
  GiveShape(1);
  States({{Record(0), 0}, {Record(1), 0}});
  FakeFunction& chain = env.FakeAt(AddressOf(world::routine::FreeNodeChain), "chain");
  FakeFunction& cast = env.FakeAt(AddressOf(render::routine::ClassAE393073DynamicCast), "cast");
  // A marker value, so that the 0.25 found later must have been copied from the state's entry.
  g.Write<float>(set + 1980, 9.0f);
  key_mode = 1;
  const u32 entry = g.Read<u32>(g.Read<u32>(definition + 8));
  g.Write<float>(entry + 52, 0.25f);
  // The cast succeeds for state 0's entry alone, which makes state 1's entry one of another class.
  cast.Does([&](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == entry ? entry : 0; });
  env.Call(AddressOf(routine::BodySetRebuild), set, node);
  EXPECT_EQ(chain.calls()[0].r[0], set + 2072u);
  EXPECT_EQ(g.Read<u8>(set + 18), 0u);
  EXPECT_EQ(g.Read<s32>(set + 2068), 0);
  EXPECT_EQ(g.Read<float>(set + 1980), 0.25f);
  EXPECT_EQ(Flags(0) & 0x4u, 0x4u);
  // State 1's entry is of another class and its record has no shape: the
  // value stays and no record is flagged.
  g.Write<u32>(Record(1) + 264, 0);
  g.Write<s32>(set + 40, 1);
  env.Call(AddressOf(routine::BodySetRebuild), set, node);
  EXPECT_EQ(g.Read<s32>(set + 2068), -1);
  // Still the 0.25 of the first rebuild: a failed cast must not overwrite the value.
  EXPECT_EQ(g.Read<float>(set + 1980), 0.25f);
}

// ---------------------------------------------------------------------------
// Contact pairs.

class ContactPairsTest : public BodyGroupsTest {
 protected:
  void SetUp() override {
    // The base goes first, because the lines below change the set and the definition it creates.
    BodyGroupsTest::SetUp();
    // Assembly A owns the group; assembly B owns the second bodies' group.
    for (u32* a : {&assembly_a, &assembly_b}) {
      *a = Zeroed(600);
      const u32 def = Zeroed(128);
      g.Write<u32>(*a + 240, def);
      g.Write<float>(def + 124, 2.0f);
    }
    // Replaces the 2.0 from the loop. With 2.0 for A and 5.0 for B, one impulse sum can reach the
    // first threshold and miss the second.
    g.Write<float>(g.Read<u32>(assembly_b + 240) + 124, 5.0f);
    g.Write<u32>(set + 12, assembly_a);
    group_b = Zeroed(2200);
    g.Write<u32>(group_b + 12, assembly_b);
    body_a = Zeroed(288);
    body_b = Zeroed(288);
    // The way from a second body to its threshold: the body's +244 names group B, whose +12 names
    // assembly B. The first body needs no such link, since the group being updated already names
    // assembly A.
    g.Write<u32>(body_b + 244, group_b);
    for (const u32 a : {assembly_a, assembly_b}) {
      // Each assembly gets one record of its own, so the record address in an update call tells
      // which assembly was woken.
      g.Write<u32>(a + 468, Zeroed(288));
      g.Write<s32>(a + 472, 1);
    }
    // Option 0x1 lets the pass keep contact pairs; with the option cleared it releases them.
    States({{0, 0x1}});
    // A pair is stepped as the collision code's joint: its evaluation, then
    // its force measure over the step time.
    env.FakeAt(AddressOf(guest::objects::routine::BodyJointEvaluate), "evaluate").Does([this](PPCContext& c, u8*) {
      joint_steps.push_back({"evaluate", c.r3.u32, 0.0});
    });
    env.FakeAt(AddressOf(guest::objects::routine::BodyJointMeasureForce), "measure").Does([this](PPCContext& c, u8*) {
      joint_steps.push_back({"measure", c.r3.u32, c.f[1]});
    });
  }
  struct JointStep {
    std::string name;
    u32 pair;
    double step_time;
    bool operator==(const JointStep&) const = default;
  };
  // Appends to a closed ring with next at +108 and previous at +112. A first pair ends up pointing
  // to itself; a second is hooked between the old tail and the head. The set's head at +1860 and
  // count at +1864 are renewed at each call, so clearing the vector starts a new ring.
  u32 Pair(u16 flags, s32 state = 0, u32 second = 0) {
    const u32 p = Zeroed(116);
    g.Write<u32>(p + 60, body_a);
    g.Write<u32>(p + 64, second);
    g.Write<u16>(p + 106, flags);
    g.Write<s32>(p + 76, state);
    if (!ring.empty()) {
      g.Write<u32>(ring.back() + 108, p);
      g.Write<u32>(p + 112, ring.back());
    }
    ring.push_back(p);
    g.Write<u32>(ring.front() + 112, p);
    g.Write<u32>(p + 108, ring.front());
    g.Write<u32>(set + 1860, ring.front());
    g.Write<s32>(set + 1864, static_cast<s32>(ring.size()));
    return p;
  }
  void Impulses(u32 p, std::vector<float> values) {
    const u32 points = Zeroed(224 * static_cast<u32>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
      // A contact point holds a pointer to its impulse at +128 and not the number itself, so each
      // value gets its own allocation.
      const u32 f = Zeroed(4);
      g.Write<float>(f, values[i]);
      g.Write<u32>(points + 224 * static_cast<u32>(i) + 128, f);
    }
    g.Write<u32>(p + 68, points);
    g.Write<s32>(p + 72, static_cast<s32>(values.size()));
  }
  // The step time of 0.5 is what the measure fake should receive.
  void Run() { env.Call(AddressOf(routine::BodyGroupUpdateContactPairs), set, 0.5f); }
  u32 AssemblyOfUpdate(size_t i) const {
    const u32 r = static_cast<u32>(update->calls()[i].r[0]);
    return r == g.Read<u32>(assembly_a + 468) ? assembly_a : r == g.Read<u32>(assembly_b + 468) ? assembly_b : 0;
  }
  u16 PairFlags(u32 p) const { return g.Read<u16>(p + 106); }

  u32 assembly_a = 0, assembly_b = 0, group_b = 0, body_a = 0, body_b = 0;
  std::vector<u32> ring;
  std::vector<JointStep> joint_steps;
};

TEST_F(ContactPairsTest, AnImpulseAtTheThresholdWakesAndNeverWakeHolds) {
  // In the body flags, 0x20000 makes a body wakeable and 0x10000 on top of it blocks the wake.
  struct Case {
    const char* name;
    u32 flags_a, flags_b;
    std::vector<float> impulses;
    std::vector<u32> woken;
    u16 copy_flags;
  };
  // Reaching the threshold is enough: 0.5 + 1.5 is exactly 2.0 and wakes A, while 0.5 + 1.4999999
  // stays one float step below. A sum of 6.0 passes both 2.0 and 5.0 and wakes both sides.
  const std::vector<Case> cases = {
      {"sum equal to A's threshold", 0x20000, 0, {0.5f, 1.5f}, {1}, pair::kWokeFirst},
      {"just below", 0x20000, 0, {0.5f, 1.4999999f}, {}, 0},
      {"A never wakes, B at its threshold", 0x30000, 0x20000, {5.0f}, {2}, pair::kWokeSecond},
      {"both", 0x20000, 0x20000, {6.0f}, {1, 2}, pair::kWokeFirst | pair::kWokeSecond},
      {"not wakeable", 0, 0, {9.0f}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ring.clear();
    posted.clear();
    const size_t updates = update->calls().size();
    g.Write<u32>(body_a + 248, c.flags_a);
    g.Write<u32>(body_b + 248, c.flags_b);
    // Already marked as stepped, so the joint routines stay out of this test and just the impulse
    // sum decides.
    const u32 p = Pair(pair::kWasTouching | pair::kStepped, 0, body_b);
    Impulses(p, c.impulses);
    Run();
    // This has to stop the test on a mismatch, because the loop below indexes the calls by the
    // expected number.
    ASSERT_EQ(update->calls().size() - updates, c.woken.size());
    for (size_t i = 0; i < c.woken.size(); ++i) {
      EXPECT_EQ(AssemblyOfUpdate(updates + i), c.woken[i] == 1 ? assembly_a : assembly_b);
      EXPECT_EQ(update->calls()[updates + i].r[1], 1u);
    }
    if (c.woken.empty()) continue;
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0].kind, 1);
    EXPECT_NE(posted[0].record, p) << "a stack copy";
    EXPECT_EQ(posted[0].state, 4);
    EXPECT_EQ(posted[0].flags & (pair::kWokeFirst | pair::kWokeSecond), c.copy_flags);
    EXPECT_EQ(post->calls().back().r[2], assembly_a);
  }
}

// A pair not yet stepped is evaluated and measured over the step time, in
// that order, and marked stepped; a stepped one is left as it is.
TEST_F(ContactPairsTest, PairsAreSteppedOnceAndNoImpulseTestSkipsTheSum) {
  g.Write<u32>(body_a + 248, 0x20000);
  const u32 stepped = Pair(pair::kTouching | pair::kNoImpulseTest | pair::kLive | pair::kStepped, 2);
  // Far above A's threshold of 2.0, so an update would show up if the sum were taken despite the
  // flag.
  Impulses(stepped, {100.0f});
  const u32 fresh = Pair(0);
  const u32 unstepped = Pair(pair::kTouching | pair::kNoImpulseTest | pair::kLive, 3);
  Run();
  EXPECT_EQ(joint_steps, (std::vector<JointStep>{
                             {"evaluate", fresh, 0}, {"measure", fresh, 0.5}, {"evaluate", unstepped, 0}, {"measure", unstepped, 0.5}}));
  EXPECT_TRUE(update->calls().empty());
  EXPECT_NE(PairFlags(unstepped) & pair::kStepped, 0);
  EXPECT_TRUE(freed->calls().size() == 1u && freed->calls()[0].r[0] == fresh) << "a pair with no live bit ends";
}

// A live pair's frames are counted by the joint's hold-frame count, while
// its touching bits still say whether it is in contact; a pair that is not
// live is not counted.
TEST_F(ContactPairsTest, LivePairsAreCountedByTheJointsHoldFrameCount) {
  std::vector<std::pair<u32, u16>> counted;
  env.FakeAt(AddressOf(guest::objects::routine::BodyJointCountHoldFrames), "count").Does([&](PPCContext& c, u8*) {
    // The flags are stored at the moment of the count. Afterwards the pass clears the touching
    // bit, so reading them later would not show what the counter saw.
    counted.emplace_back(c.r3.u32, PairFlags(c.r3.u32));
  });
  const u32 touching = Pair(pair::kLive | pair::kTouching | pair::kStepped, 2);
  Pair(pair::kStepped, 2);
  const u32 apart = Pair(pair::kLive | pair::kStepped, 3);
  Run();
  const u16 touching_flags = pair::kLive | pair::kTouching | pair::kStepped, apart_flags = pair::kLive | pair::kStepped;
  EXPECT_EQ(counted, (std::vector<std::pair<u32, u16>>{{touching, touching_flags}, {apart, apart_flags}}));
  EXPECT_EQ(PairFlags(touching) & pair::kTouching, 0) << "cleared after the count";
}

TEST_F(ContactPairsTest, DisabledContactsReleaseEveryPair) {
  for (int i = 0; i < 3; ++i) Pair(pair::kLive | pair::kTouching, 2);
  // Clears the option of the one state, which turns contacts off for pairs that are live and
  // touching.
  g.Write<u32>(g.Read<u32>(g.Read<u32>(definition + 8)) + 48, 0);
  Run();
  ASSERT_EQ(freed->calls().size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(freed->calls()[i].r[0], ring[i]);
  EXPECT_EQ(g.Read<u32>(set + 1860), 0u);
  EXPECT_EQ(g.Read<s32>(set + 1864), 0);
  EXPECT_TRUE(posted.empty());
  // An empty ring does nothing at all.
  Run();
  EXPECT_EQ(freed->calls().size(), 3u);
}

// The duplicate's record is folded into the first pair's: the larger +36 with
// its flag 0x0010 (which then reports the pair once), +84 and +88 and the
// first vector averaged, +92 and +96 summed; the rest of the first pair's
// record stays.
TEST_F(ContactPairsTest, DuplicatesMergeIntoTheFirstAndAreReleased) {
  // The averages need this constant, and the shared SetUp does not store it.
  env.PutTitle<float>(core::title::kFloatHalf, 0.5f);
  const u16 live = pair::kLive | pair::kTouching | pair::kStepped;
  // The four pairs share the key at +48, but other is in state 3 and so is no duplicate of p. Both
  // q and r match p, and a single run merges just the first of them.
  const u32 p = Pair(live, 2), other = Pair(live, 3), q = Pair(live | pair::kReportOnce, 2), r = Pair(live, 2);
  for (const u32 x : {p, other, q, r}) g.Write<u32>(x + 48, 0xAB);
  g.Write<u32>(other + 48, 0xAB);
  const float first[] = {1, 2, 3, 4, 9, 1.0f, 1, 3, 2, 4}, second[] = {3, 5, 6, 8, 7, 2.5f, 3, 5, 5, -1};
  const u32 fields[] = {0, 4, 8, 12, 16, 36, 84, 88, 92, 96};
  for (u32 i = 0; i < std::size(fields); ++i) {
    g.Write<float>(p + fields[i], first[i]);
    g.Write<float>(q + fields[i], second[i]);
  }
  Run();
  // Worked out: x is (1 + 3) / 2 = 2, +16 keeps the first pair's 9, +36 takes the larger 2.5, +84
  // is (1 + 3) / 2 = 2, +92 is 2 + 5 = 7 and +96 is 4 - 1 = 3.
  const float merged[] = {2, 3.5f, 4.5f, 6, 9, 2.5f, 2, 4, 7, 3};
  for (u32 i = 0; i < std::size(fields); ++i) EXPECT_EQ(g.Read<float>(p + fields[i]), merged[i]) << "+" << fields[i];
  ASSERT_EQ(posted.size(), 1u) << "the merged flag reports the first pair once";
  EXPECT_EQ(posted[0].kind, 4);
  EXPECT_EQ(PairFlags(p) & pair::kReportOnce, 0);
  ASSERT_EQ(freed->calls().size(), 1u) << "only the first duplicate merges into the first pair";
  EXPECT_EQ(freed->calls()[0].r[0], q);
  EXPECT_EQ(g.Read<u32>(p + 108), other);
  // With q unlinked, other and r must point to each other in both directions, or a later walk
  // would reach a released pair.
  EXPECT_EQ(g.Read<u32>(other + 108), r);
  EXPECT_EQ(g.Read<u32>(r + 112), other);
  EXPECT_EQ(g.Read<s32>(set + 1864), 3);
  EXPECT_EQ(PairFlags(p) & (pair::kTouching | pair::kWasTouching), 0);
  EXPECT_EQ(g.Read<u16>(p + 100), 1u);
}

TEST_F(ContactPairsTest, EventStatesFollowTheirRules) {
  // The three counters go to +100, +102 and +104 of the pair: frames in contact, frames the
  // pending state was seen, and frames apart.
  struct Case {
    const char* name;
    u16 flags;
    s32 state, pending;
    u16 in_contact, seen, apart;
    std::vector<s32> kinds;  // kinds posted, in order
    s32 state_after;
    bool live_after;
    u16 apart_after;
  };
  constexpr u16 kL = pair::kLive, kT = pair::kTouching, kW = pair::kWasTouching, kC = pair::kChangesAllowed;
  // Neighbouring rows mark the limits. Leaving after 4 frames in contact reports kind 1, after 3
  // it does not. A pending state seen 3 times replaces the old one quietly, from 4 on other rules
  // apply. A pair apart for 5 frames goes on to 6 and lives; one at 6 goes to 7 and ends unless
  // changes are allowed.
  const std::vector<Case> cases = {
      {"touching in a new-touch state", kL | kT, 5, 0, 0, 0, 7, {4}, 5, true, 7},
      {"touching, report once", kL | kT | pair::kReportOnce, 2, 0, 0, 0, 3, {4}, 2, true, 0},
      {"left contact, same pending", kL | kW, 2, 2, 4, 3, 0, {1}, 2, true, 0},
      {"left contact, short contact", kL | kW, 2, 2, 3, 3, 0, {}, 2, true, 0},
      {"left contact from none, changes allowed", kL | kW | kC, 0, 2, 5, 0, 0, {3}, 2, true, 0},
      {"left contact from none", kL | kW, 0, 2, 5, 0, 0, {}, 0, false, 0},
      {"pending seen less than four times", kL | kW, 2, 3, 0, 3, 0, {}, 3, true, 0},
      {"pending seen long, new touch: ends", kL | kW | kC, 2, 4, 0, 4, 0, {3}, 4, false, 0},
      {"pending seen long, other: old kept", kL | kW | kC, 2, 3, 0, 4, 0, {3, 1}, 2, true, 0},
      {"pending seen long, no changes", kL | kW, 2, 3, 0, 4, 0, {}, 2, false, 0},
      {"apart in state none", kL, 0, 0, 0, 0, 2, {}, 0, false, 3},
      {"apart six frames, changes allowed", kL | kC, 2, 0, 0, 0, 6, {3}, 2, true, 7},
      {"apart six frames", kL, 2, 0, 0, 0, 6, {}, 2, false, 7},
      {"apart five frames", kL, 2, 0, 0, 0, 5, {}, 2, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ring.clear();
    posted.clear();
    // The stepped flag is added to each case so that the joint is not evaluated and the state
    // rules are tested alone.
    const u32 p = Pair(static_cast<u16>(c.flags | pair::kStepped), c.state);
    g.Write<s32>(p + 80, c.pending);
    g.Write<u16>(p + 100, c.in_contact);
    g.Write<u16>(p + 102, c.seen);
    g.Write<u16>(p + 104, c.apart);
    const size_t frees = freed->calls().size();
    Run();
    std::vector<s32> kinds;
    for (const Posted& e : posted) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, c.kinds);
    // Works for ended pairs too, because the faked free leaves their memory as it was.
    EXPECT_EQ(g.Read<s32>(p + 76), c.state_after);
    EXPECT_EQ(freed->calls().size() - frees, c.live_after ? 0u : 1u);
    EXPECT_EQ(g.Read<u16>(p + 104), c.apart_after);
  }
  // The report-once copy: state 1, changes-allowed cleared; the bit is spent.
  ring.clear();
  posted.clear();
  const u32 p = Pair(pair::kLive | pair::kTouching | pair::kReportOnce | pair::kChangesAllowed | pair::kStepped, 2);
  Run();
  ASSERT_EQ(posted.size(), 1u);
  // The reported record is a changed copy: it says state 1, while the pair itself keeps state 2.
  EXPECT_NE(posted[0].record, p);
  EXPECT_EQ(posted[0].state, 1);
  EXPECT_EQ(posted[0].flags & pair::kChangesAllowed, 0);
  EXPECT_EQ(PairFlags(p) & pair::kReportOnce, 0);
  EXPECT_EQ(g.Read<u16>(p + 100), 1u);
}

// ---------------------------------------------------------------------------
// Item selection, the world pass and the holder's destructor.

TEST_F(BodyGroupsTest, UniqueSelectionNeedsExactlyOneItem) {
  GiveShape(0);
  GiveShape(1);
  GiveShape(2);
  States({{Record(0), 0}, {Record(1), 0}, {Record(2), 0}});
  Activate();
  auto select = [&](s32 index) {
    return env.Call<u32>(AddressOf(routine::BodyGroupSelectUniqueItem), set, index, Zeroed(16), 0u) & 0xFF;
  };
  // A marker: a search would overwrite it with a link index or -1, so finding 77 afterwards proves
  // that the search did not run.
  g.Write<s32>(set + 2068, 77);
  EXPECT_EQ(select(0), 1u);
  EXPECT_EQ(g.Read<s32>(set + 2068), 77) << "the current item: nothing searched";
  EXPECT_EQ(select(3), 0u);
  EXPECT_EQ(select(-1), 0u);
  EXPECT_EQ(select(2), 1u);
  EXPECT_EQ(g.Read<s32>(set + 40), 2);
  EXPECT_EQ(g.Read<s32>(set + 2068), 2);
  EXPECT_EQ(Flags(2) & 0x4u, 0x4u);
  // Two items carrying index 1: no selection, +2068 names the last.
  g.Write<s32>(LinkAt(0) + 180, 1);
  EXPECT_EQ(select(1), 0u);
  // The search writes its find as it goes, so +2068 changes even though the selection fails and
  // the state at +40 stays 2.
  EXPECT_EQ(g.Read<s32>(set + 2068), 1);
  EXPECT_EQ(g.Read<s32>(set + 40), 2);
}

TEST_F(BodyGroupsTest, TheWorldPassStopsAfterTwoBodies) {
  // Two groups in the world's second ring; the first has a locked, a resting
  // and three live bodies.
  GiveShape(0);
  std::vector<s32> subs = {0, 1, 2, 3, 4};
  GiveShape(10, subs, true);
  States({{Record(10), 0}});
  Activate();
  const u32 other = Zeroed(2200);
  g.Write<u32>(other, kSetVtable);
  // Both groups share one link array, so a visit to the second group would offer the same bodies
  // again.
  g.Write<u32>(other + 48, g.Read<u32>(set + 48));
  // The second ring runs through +1868, closed over the two groups, and the world's +16 is where
  // the walk starts.
  g.Write<u32>(set + 1868, other);
  g.Write<u32>(other + 1868, set);
  g.Write<u32>(world + 16, set);
  // Bodies with 0x40 alone qualify. Record 0 also has 0x800 and record 1 lacks 0x40, so both are
  // passed over and records 2 and 3 are the first two taken.
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(Record(i) + 248, 0x40);
  g.Write<u32>(Record(0) + 248, 0x840);
  g.Write<u32>(Record(1) + 248, 0x2);
  const size_t before = update->calls().size(), asked = slots[44]->calls().size();
  env.Call(AddressOf(routine::BodyWorldUpdateGroupBodies), world);
  ASSERT_EQ(update->calls().size() - before, 2u);
  EXPECT_EQ(update->calls()[before].r[0], Record(2));
  EXPECT_EQ(update->calls()[before + 1].r[0], Record(3));
  EXPECT_EQ(update->calls()[before].r[1], 1u);
  // The limit is reached inside the first group, so the second is not even asked for its count.
  for (size_t i = asked; i < slots[44]->calls().size(); ++i) EXPECT_EQ(slots[44]->calls()[i].r[0], set);
  // Nothing updatable: every group visited once.
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(Record(i) + 248, 0x840);
  const size_t asked2 = slots[44]->calls().size();
  env.Call(AddressOf(routine::BodyWorldUpdateGroupBodies), world);
  EXPECT_EQ(update->calls().size() - before, 2u);
  // The count is asked before each of the five links and once more to end the loop, which makes
  // six calls for each of the two groups.
  EXPECT_EQ(slots[44]->calls().size() - asked2, 2u * 6u);
  // A world whose ring head is null has no groups to visit, and the call must simply return.
  env.Call(AddressOf(routine::BodyWorldUpdateGroupBodies), Zeroed(32));
}

TEST_F(BodyGroupsTest, TheHolderDestructorReleasesItsBlock) {
  FakeFunction& release = env.FakeAt(AddressOf(routine::Class758ReleaseRecord), "release").Does([this](PPCContext& c, u8*) {
    // Checked inside the fake because the order matters: the object must carry its own class table
    // while the block is released, and the root table is put in afterwards.
    EXPECT_EQ(g.Read<u32>(c.r3.u32), world::title::kClass758Vtable);
  });
  const u32 object = Zeroed(40);
  env.Call(AddressOf(routine::Class758Destroy), object);
  ASSERT_EQ(release.calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(object), core::title::kRootVtable);
}

}  // namespace
}  // namespace corvale::guest::effects
