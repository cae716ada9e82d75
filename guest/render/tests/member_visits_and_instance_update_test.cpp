/*
 * Drives two groups of guest render routines on objects laid out by hand in guest memory, with
 * fakes at their callees that record the argument registers. The first fixture checks how an
 * object's members are visited: which are entered through their own table, which are reported to
 * the callback, and with which parent. The second checks an instance update that does its work
 * once per stamp, from the flag gate through the test call to the reaction and the change or
 * release routines. Fakes keep counting through a whole test, so later checks compare running
 * totals.
 */
#include <cstring>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/tests/spatial_node_fixture.h"

namespace corvale::guest::render {
namespace {

namespace rr = guest::render::routine;
using testing::FakeCall;
using testing::FakeFunction;

// Covers bits 20 and 21. A member whose flag word shares a bit with it counts as visited:
// 0x00100000 and 0x00200000 do, 0x00400000 does not.
constexpr u32 kMask = 0x00300000;

class MemberVisitTest : public testing::SpatialNodeFixture {
 protected:
  void SetUp() override {
    SpatialNodeFixture::SetUp();
    // Being a fake, the self report sets no flag on the object, which the cycle test relies on to
    // keep the recursion going.
    self = &env.FakeAt(AddressOf(guest::core::routine::InvokeCallbackAndFlag), "self report");
    // Leaves r3 alone. It holds the first argument on entry and the result on return, so the cast
    // yields the pointer it was given.
    env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext& c, u8*) { (void)c; });
    visit = &env.AddFake("slot 11");
    callback = &env.AddFake("callback");
    member_table = env.Alloc(64);
    // Slot 11 lies at byte 44 (4 * 11). Entering a member calls through it, so the fake sees the
    // visits of members that use this table.
    g.Write<u32>(member_table + 44, visit->address());
  }
  // A member object with the recording table and the given flag word.
  u32 Member(u32 flags = 0) {
    const u32 object = env.Alloc(80);
    g.Write<u32>(object, member_table);
    g.Write<u32>(object + 56, flags);
    return object;
  }
  // A counted array of words (count in the word before the data).
  u32 Array(std::initializer_list<u32> words) {
    // The extra word holds the count. The returned address is past it, so a reader finds the count
    // at data - 4, and an empty list still yields a non-zero address.
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()));
    g.Write<u32>(block, static_cast<u32>(words.size()));
    u32 at = block + 4;
    for (const u32 w : words) g.Write<u32>(at, w), at += 4;
    return block + 4;
  }
  // Narrows the first six integer arguments of a call to 32 bits, so that whole call lists, order
  // included, can be compared at once.
  static std::vector<std::array<u32, 6>> Six(const FakeFunction& f) {
    std::vector<std::array<u32, 6>> out;
    for (const FakeCall& c : f.calls()) {
      out.push_back({static_cast<u32>(c.r[0]), static_cast<u32>(c.r[1]), static_cast<u32>(c.r[2]), static_cast<u32>(c.r[3]),
                     static_cast<u32>(c.r[4]), static_cast<u32>(c.r[5])});
    }
    return out;
  }
  FakeFunction* self = nullptr;
  FakeFunction* visit = nullptr;
  FakeFunction* callback = nullptr;
  u32 member_table = 0;
};

TEST_F(MemberVisitTest, PointerMembersAreEnteredInOrderAndVisitedOnesReported) {
  const u32 a = Member(), visited = Member(0x00100000), other_category = Member(0x00400000), c = Member();
  const u32 object = env.Alloc(96);
  // One entry per case: two plain members, a null to be skipped, one already marked within the
  // mask, and one marked outside it, which is still entered.
  g.Write<u32>(object + 88, Array({a, 0, visited, other_category, c}));
  const u32 cb = callback->address();
  env.Call(AddressOf(rr::PointerMemberListVisitMembers), object, kMask, 0x9000u, cb, 0x51u, 0x52u);
  // The self report receives the routine's own arguments, 0x9000 as the parent included. The
  // members below receive the object in that third place instead.
  EXPECT_EQ(Six(*self), (std::vector<std::array<u32, 6>>{{object, kMask, 0x9000, cb, 0x51, 0x52}}));
  EXPECT_EQ(Six(*visit), (std::vector<std::array<u32, 6>>{{a, kMask, object, cb, 0x51, 0x52},
                                                          {other_category, kMask, object, cb, 0x51, 0x52},
                                                          {c, kMask, object, cb, 0x51, 0x52}}));
  // The callback gets the parent, the member and the first of the two user words; 0x51 arrives,
  // 0x52 is not among the three compared.
  EXPECT_EQ(Words(*callback), (std::vector<std::array<u32, 3>>{{object, visited, 0x51}}));

  // Without a callback a visited member is neither reported nor entered.
  env.Call(AddressOf(rr::PointerMemberListVisitMembers), object, kMask, 0x9000u, 0u, 0x51u, 0x52u);
  // The totals include the first call: three visits then and three now make six, while the
  // callback stays at its single earlier report.
  EXPECT_EQ(visit->calls().size(), 6u);
  EXPECT_EQ(callback->calls().size(), 1u);
}

TEST_F(MemberVisitTest, HandleMembersSkipStaleHandlesAndWalkBothLists) {
  const u32 first = Live(1), second = Live(2), visited = Live(3);
  // Live objects need the recording table too, or entering them would not reach the fake in slot
  // 11.
  for (const u32 m : {first, second, visited}) g.Write<u32>(m, member_table);
  // Bit 21 this time, the other half of the mask, so either bit alone is shown to mark a member as
  // visited.
  g.Write<u32>(visited + 56, 0x00200000);
  const u32 object = env.Alloc(100);
  // The list at +92 is walked before the one at +96, which is why the second object is expected
  // ahead of the first.
  g.Write<u32>(object + 92, Array({HandleOf(2), HandleOf(9), 0, HandleOf(3)}));
  g.Write<u32>(object + 96, Array({HandleOf(1), 0x00020002}));  // the second: slot 2 under another handle
  const u32 cb = callback->address();
  env.Call(AddressOf(rr::HandleMemberListsVisitMembers), object, kMask, 0u, cb, 7u, 8u);
  EXPECT_EQ(Six(*visit), (std::vector<std::array<u32, 6>>{{second, kMask, object, cb, 7, 8}, {first, kMask, object, cb, 7, 8}}));
  EXPECT_EQ(Words(*callback), (std::vector<std::array<u32, 3>>{{object, visited, 7}}));
}

TEST_F(MemberVisitTest, AMemberCycleEndsAtTheNestingCap) {
  const u32 object = env.Alloc(96);
  const u32 table = env.Alloc(64);
  // Slot 11 of the object's table is the routine under test, so entering the member calls the same
  // routine again on the same object.
  g.Write<u32>(table + 44, AddressOf(rr::PointerMemberListVisitMembers));
  g.Write<u32>(object, table);
  g.Write<u32>(object + 88, Array({object}));  // its own member: never marked, the self report is a fake
  env.Call(AddressOf(rr::PointerMemberListVisitMembers), object, kMask, 0u, callback->address(), 1u, 2u);
  // One report from the outer call and one from each nested level. At the cap the member is no
  // longer entered but goes to the callback as a visited one would, hence the single report below.
  EXPECT_EQ(self->calls().size(), 1u + members::kVisitNestingCap);
  EXPECT_EQ(Words(*callback), (std::vector<std::array<u32, 3>>{{object, object, 1}}));
}

// ---------------------------------------------------------------------------
// The once-per-stamp instance update

class InstanceUpdateTest : public testing::SpatialNodeFixture {
 protected:
  // Builds one record with a definition and a node but no second object. The tests then change
  // flags, lists or the second object to choose a path.
  void SetUp() override {
    SpatialNodeFixture::SetUp();
    overlap = &env.FakeAt(AddressOf(rr::CollisionPairCollideTreeShape), "overlap");
    react = &env.FakeAt(AddressOf(rr::CollisionPairRespondToContacts), "react");
    changed_a = &env.FakeAt(AddressOf(guest::objects::routine::BodyContactNotifyEntities), "changed A");
    changed_b = &env.FakeAt(AddressOf(guest::objects::routine::BodyContactDropMarkedPoints), "changed B");
    release = &env.FakeAt(AddressOf(guest::objects::routine::BodyContactFreeAllPoints), "release");
    test = &env.AddFake("test");
    const u32 test_table = env.Alloc(160);
    // Slot 32 lies at byte 128 of the table, inside its 160 bytes.
    g.Write<u32>(test_table + 4 * 32, test->address());
    test_object = env.Alloc(16);
    g.Write<u32>(test_object, test_table);
    definition = env.Alloc(272);
    // The definition's matrix holds 100 to 115 and the node's 200 to 215, so a swapped or mixed-up
    // matrix argument fails the byte comparison.
    for (u32 i = 0; i < 16; ++i) g.Write<float>(definition + 4 * i, 100.0f + static_cast<float>(i));
    g.Write<u32>(definition + 264, test_object);
    node = NewNode();
    for (u32 i = 0; i < 16; ++i) g.Write<float>(node + 128 + 4 * i, 200.0f + static_cast<float>(i));
    record = env.Alloc(96);
    g.Write<u32>(record + 16, definition);
    g.Write<u32>(record + 24, node);
    g.Write<u32>(record + 28, 0x4B);
    g.Write<u32>(record + 56, 0x56);
    g.Write<u32>(record + 60, 0x60);
    // The last stamp seen. No test passes 0xFFFF, so the first update of a test is not taken for a
    // repeat.
    g.Write<u16>(record + 68, 0xFFFF);
  }
  // A list of `n` entries linked through `next`, its u16 state at `state`.
  std::vector<u32> List(u32 at, u32 n, u32 next, u32 state) {
    std::vector<u32> entries;
    // Allocates the entries before linking them, because an entry needs the address of its
    // successor.
    for (u32 i = 0; i < n; ++i) entries.push_back(env.Alloc(32));
    for (u32 i = 0; i < n; ++i) {
      g.Write<u32>(entries[i] + next, i + 1 < n ? entries[i + 1] : 0);
      // The starting state has low digit 2. An entry reached by a changing update is expected to
      // end as 0xFFF1, one not reached stays 0xFFF2.
      g.Write<u16>(entries[i] + state, 0xFFF2);
    }
    g.Write<u32>(record + at, n != 0 ? entries[0] : 0);
    return entries;
  }
  // Passes fixed values for the last two arguments. 0xC0 and 0.5 have to turn up again in the
  // reaction's r5 and f1.
  u32 Update(u16 stamp) { return g.Call(rr::UpdateInstanceOnce, record, stamp, u32{0xC0}, 0.5f); }

  FakeFunction *overlap, *react, *changed_a, *changed_b, *release, *test;
  u32 test_object = 0, definition = 0, node = 0, record = 0;
};

TEST_F(InstanceUpdateTest, TheGateAndTheStampDecideWhetherAnythingRuns) {
  struct Case {
    // The definition's flags are f and the second object's are e. The gate needs 0x2 on either of
    // them, and 0x10000 on either stops it.
    const char* name;
    u32 f;
    bool second;
    u32 e;
    bool runs;
  } cases[] = {
      {"disabled definition", 0x10000 | 0x2, false, 0, false},
      {"needs a second object", 0x40 | 0x2, false, 0, false},
      {"second object flagged 0x40", 0x40 | 0x2, true, 0x40, false},
      {"second object disabled", 0x2, true, 0x10000, false},
      {"not standalone, no second object", 0, false, 0, false},
      {"not standalone, second object without 0x2", 0, true, 0, false},
      {"not standalone, second object with 0x2", 0, true, 0x2, true},
      {"standalone", 0x2, false, 0, true},
  };
  test->Returns(0);
  u16 stamp = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(definition + 248, c.f);
    const u32 second = c.second ? env.Alloc(272) : 0;
    if (second != 0) g.Write<u32>(second + 248, c.e);
    g.Write<u32>(record + 20, second);
    // The fake is shared by all cases, so the calls of one case are the difference from this
    // count.
    const size_t tests = test->calls().size();
    EXPECT_EQ(Update(stamp), 0u);
    // The stamp is stored even when the gate stops the update, so a gated instance is also
    // finished for this stamp.
    EXPECT_EQ(g.Read<u16>(record + 68), stamp);
    EXPECT_EQ(test->calls().size() - tests, c.runs ? 1u : 0u);
    EXPECT_EQ(Update(stamp), 0u);  // the same stamp again: nothing
    EXPECT_EQ(test->calls().size() - tests, c.runs ? 1u : 0u);
    // The record is reused, so without a new stamp the next case would be skipped as a repeat.
    ++stamp;
  }
}

TEST_F(InstanceUpdateTest, TheTestSeesBothMatricesAndTheKeyAndAReactionChangesTheInstance) {
  g.Write<u32>(definition + 248, 0x2);
  g.At<SpatialNode>(node).flags = 0x0004;  // the node is brought up to date first
  // Links at +12 and states at +16 here, but +20 and +24 in the second list: an entry has
  // different fields for the two lists it can be on.
  const auto first = List(72, 3, 12, 16);
  g.Write<u16>(record + 66, 2);  // the count stops the walk before the third entry
  const auto second_list = List(76, 2, 20, 24);
  g.Write<u16>(record + 80, 5);  // the 0 link stops it before the count
  std::vector<std::string> order;
  joined->Does([&](PPCContext&, u8*) { order.push_back("node"); });
  test->Does([&](PPCContext& c, u8* b) {
    Guest x(c, b);
    order.push_back("test");
    EXPECT_EQ(c.r3.u32, test_object);
    EXPECT_EQ(c.r4.u32, 0x4Bu);
    EXPECT_EQ(c.r5.u32, 0x56u);
    EXPECT_EQ(c.r6.u32, 0x60u);
    EXPECT_EQ(std::memcmp(x.Host(c.r7.u32), x.Host(definition), 64), 0);
    EXPECT_EQ(std::memcmp(x.Host(c.r8.u32), x.Host(node + 128), 64), 0);
    // Marks the output block. The reaction must find the same 9.0 behind its r4, which shows that
    // the test's result is handed on.
    x.Write<float>(c.r9.u32, 9.0f);
    // A non-zero result sends the update to the reaction, and the reaction's own 1 then makes the
    // update report a change.
    c.r3.u64 = 1;
  });
  react->Does([&](PPCContext& c, u8* b) {
    Guest x(c, b);
    order.push_back("react");
    EXPECT_EQ(c.r3.u32, record);
    EXPECT_EQ(x.Read<float>(c.r4.u32), 9.0f);
    EXPECT_EQ(c.r5.u32, 0xC0u);
    EXPECT_EQ(c.r6.u32, 0u);  // the part id
    EXPECT_EQ(c.r7.u32, 0x60u);
    EXPECT_EQ(c.f[1], 0.5);
    EXPECT_EQ(x.Read<u16>(record + 64) & 2, 0);
    c.r3.u64 = 1;
  });
  changed_a->Does([&](PPCContext& c, u8* b) {
    order.push_back("changed");
    EXPECT_EQ(c.r4.u32, 0u);
    EXPECT_EQ(Guest(c, b).Read<u16>(record + 64) & 2, 0);  // a reaction never sets the change bit
  });
  EXPECT_EQ(Update(7), 1u);
  EXPECT_EQ(order, (std::vector<std::string>{"node", "test", "react", "changed"}));
  EXPECT_EQ(changed_b->calls().size(), 1u);
  EXPECT_TRUE(release->calls().empty());
  EXPECT_EQ(g.Read<u16>(first[0] + 16), 0xFFF1);
  EXPECT_EQ(g.Read<u16>(first[1] + 16), 0xFFF1);
  // Two entries were counted, so the third keeps its state although it is linked.
  EXPECT_EQ(g.Read<u16>(first[2] + 16), 0xFFF2);
  EXPECT_EQ(g.Read<u16>(second_list[0] + 24), 0xFFF1);
  EXPECT_EQ(g.Read<u16>(second_list[1] + 24), 0xFFF1);
}

TEST_F(InstanceUpdateTest, TheFlagPathMovesTheInstanceWithTheChangeBitSetWhileTheChangeRoutinesRun) {
  const u32 second = env.Alloc(272);
  g.Write<u32>(definition + 248, 0x2);
  g.Write<u32>(second + 248, 0);
  // With a second object present, the word at its +264 replaces the record's 0x4B as the test's
  // second argument, and its matrix replaces the node's.
  g.Write<u32>(second + 264, 0x77);
  for (u32 i = 0; i < 16; ++i) g.Write<float>(second + 4 * i, 300.0f + static_cast<float>(i));
  g.Write<u32>(record + 20, second);
  g.Write<u32>(definition + 248, 0x2);
  g.Write<u32>(second + 248, 0x2);
  test->Does([&](PPCContext& c, u8* b) {
    Guest x(c, b);
    EXPECT_EQ(c.r4.u32, 0x77u);
    EXPECT_EQ(std::memcmp(x.Host(c.r8.u32), x.Host(second), 64), 0);
    for (u32 i = 0; i < 4; ++i) x.Write<float>(c.r9.u32 + 4 * i, 1.0f + static_cast<float>(i));
    x.Write<u8>(c.r10.u32, 1);  // the flag byte, just after R
    EXPECT_EQ(c.r10.u32, c.r9.u32 + 16);
    // Returns 0, so the flag byte alone makes the update take the four floats as the instance's
    // new first four words, with no reaction.
    c.r3.u64 = 0;
  });
  changed_b->Does([&](PPCContext& c, u8* b) { EXPECT_EQ(Guest(c, b).Read<u16>(record + 64) & 2, 2); });
  EXPECT_EQ(Update(3), 1u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<float>(record + 4 * i), 1.0f + static_cast<float>(i));
  // The change bit is set while the change routines run and is cleared again before the update
  // returns.
  EXPECT_EQ(g.Read<u16>(record + 64) & 2, 0);
  EXPECT_TRUE(react->calls().empty());
  EXPECT_EQ(changed_b->calls().size(), 1u);
}

TEST_F(InstanceUpdateTest, TheOverlapPathAndNoChange) {
  const u32 second = env.Alloc(272);
  g.Write<u32>(definition + 248, 0x2);
  // Flag 0x400 on the second object selects the overlap routine in place of the test object's
  // slot.
  g.Write<u32>(second + 248, 0x400);
  g.Write<u32>(record + 20, second);
  overlap->Returns(1);
  EXPECT_EQ(Update(1), 1u);
  ASSERT_EQ(overlap->calls().size(), 1u);
  EXPECT_EQ(overlap->calls()[0].r[0], record);
  EXPECT_EQ(overlap->calls()[0].r[1], 0xC0u);
  EXPECT_TRUE(test->calls().empty());

  overlap->Returns(0);
  EXPECT_EQ(Update(2), 0u);
  // The totals span both updates: the one that changed something accounts for the call to
  // changed_a, the one that did not for the release.
  EXPECT_EQ(release->calls().size(), 1u);
  EXPECT_EQ(changed_a->calls().size(), 1u);
}

}  // namespace
}  // namespace corvale::guest::render
