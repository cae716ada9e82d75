// Class757's constructor and deleting destructor, called through their guest
// addresses over fakes of the heap, its arena, the pool and the member list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

// Runs the constructor and the deleting destructor at their guest addresses and checks both the
// object's words and the order of the calls made. The fakes write their arguments to a shared
// journal, which the constructor tests compare with expected lines. Memory comes in two stages:
// the heap's arena provides the pool, and the pool's own allocator then provides the first member.
// Tests choose the answers of both allocators, and the ancestor found, before calling the
// constructor.
constexpr u32 kConstruct = 0x8212EEA0, kDeletingDestructor = 0x8212EFF8;

// Zero answers stand for failed allocations or a missing ancestor, and they are the defaults, so a
// test must set pool_answer and member_answer to get a full construction.
class PooledMemberObjectTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    object = env.Alloc(112);
    heap = env.Alloc(64);
    pool = env.Alloc(624);
    member = env.Alloc(16);
    named = env.Alloc(64);
    const u32 settings = env.Alloc(272);
    // This word comes back as the third argument of the pool's constructor, which shows that the
    // size setting is read from the settings block.
    g.Write<u32>(settings + 268, 0x6000);
    g.Write<u32>(guest::core::title::kCameraSettings, settings);
    env.FakeAt(AddressOf(guest::effects::routine::SessionBaseConstruct)).Does([this](PPCContext& c, u8*) {
      Note("base", c.r4.u32);
      // The base leaves its own table address and a nonzero word at +92, so the tests can tell
      // that the constructor replaces the first and clears the second afterwards.
      g.Write<u32>(c.r3.u32, 0x82006360);
      g.Write<u32>(c.r3.u32 + 92, 0x00100000);
    });
    env.FakeAt(AddressOf(guest::core::routine::FindScopeInOwnerChain)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = ancestor;
    });
    env.FakeAt(AddressOf(guest::core::routine::ObjectNameFormat)).Does([this](PPCContext& c, u8*) {
      Note("name", c.r3.u32, c.r4.u32);
    });
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(heap);
    env.FakeAt(AddressOf(guest::core::routine::ScopeSuspendGuardConstruct)).Does([this](PPCContext& c, u8*) {
      Note("open", c.r4.u32);
    });
    env.FakeAt(AddressOf(guest::core::routine::ScopeSuspendGuardDestroy)).Does([this](PPCContext&, u8*) { Note("close"); });
    // The arena allocator hangs at +40 of the heap, and the pool gets its allocator at the same
    // offset only once its constructor has run. A member request before that would find no
    // allocator.
    g.Write<u32>(heap + 40, Allocator("arena", [this] { return pool_answer; }));
    env.FakeAt(AddressOf(guest::objects::routine::MemoryPoolConstruct)).Does([this](PPCContext& c, u8*) {
      Note("pool", c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32);
      g.Write<u32>(c.r3.u32 + 40, Allocator("member", [this] { return member_answer; }));
    });
    env.FakeAt(AddressOf(guest::render::routine::Class630Construct)).Does([this](PPCContext& c, u8*) {
      Note("construct", c.r3.u32, c.r4.u32, c.r5.u32);
    });
    // Records the call without changing the list, so the words at +96 and +100 show only what the
    // constructor itself wrote.
    env.FakeAt(AddressOf(guest::core::routine::PointerArraySetCountB)).Does([this](PPCContext& c, u8*) {
      Note("append", c.r3.u32, c.r4.u32, c.r5.u32);
    });
  }

  // An allocator object whose slot 4 answers `answer()`, noting its arguments.
  template <class Answer>
  u32 Allocator(const char* name, Answer answer) {
    const u32 allocator = env.Alloc(8), table = env.Alloc(32);
    g.Write<u32>(allocator, table);
    // The answer is evaluated at each call rather than here, because tests set the answers after
    // SetUp has built the allocators.
    FakeFunction& alloc = env.AddFake(name).Does([this, name, answer](PPCContext& c, u8*) {
      Note(name, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32);
      c.r3.u64 = answer();
    });
    // Slot 4 of a table of 4-byte entries is at offset 16.
    g.Write<u32>(table + 16, alloc.address());
    return allocator;
  }
  void Note(std::string what, std::initializer_list<u32> values) {
    for (const u32 v : values) what += " " + std::to_string(v);
    journal.push_back(what);
  }
  template <class... T>
  void Note(const std::string& what, T... values) {
    // The braced list selects the overload above, which does the formatting.
    Note(what, {static_cast<u32>(values)...});
  }
  // Must format exactly as Note does, values in decimal with one space before each, since journal
  // entries are compared as text.
  std::string Line(std::string what, std::initializer_list<u32> values) {
    for (const u32 v : values) what += " " + std::to_string(v);
    return what;
  }

  u32 object = 0, heap = 0, pool = 0, member = 0, named = 0;
  u32 ancestor = 0, pool_answer = 0, member_answer = 0;
  std::vector<std::string> journal;
};

TEST_F(PooledMemberObjectTest, BuildsItsPoolInItsOwnHeapAndAppendsItsFirstMember) {
  pool_answer = pool;
  member_answer = member;
  EXPECT_EQ(env.Call<u32>(kConstruct, object, 0x40400000u), object);
  // The scope is open only around the pool's allocation and construction; the member is requested
  // after it closes. No name line appears because the ancestor is zero.
  EXPECT_EQ(journal, (std::vector<std::string>{
                         Line("base", {0x40400000}), Line("open", {heap}), Line("arena", {624, 0, 0, 0xFFFFFFFF}),
                         Line("pool", {pool, 0x82006954, 0x6000, 0}), Line("close", {}), Line("member", {16, 4, 0, 0}),
                         Line("construct", {member, object, 0}), Line("append", {object + 96, 1, member})}));
  EXPECT_EQ(g.Read<u32>(object), 0x82006248u);
  EXPECT_EQ(g.Read<u32>(object + 92), 0u);
  EXPECT_EQ(g.Read<u32>(object + 100), 0u);
  EXPECT_EQ(g.Read<u32>(object + 104), object);
  EXPECT_EQ(g.Read<u32>(object + 108), pool);
  EXPECT_EQ(g.Read<u32>(pool + 44), object) << "the pool knows its owner";
}

TEST_F(PooledMemberObjectTest, OnlyAnUnnamedObjectTakesItsAncestorsName) {
  pool_answer = pool;
  member_answer = member;
  struct Case {
    u32 ancestor;
    u16 length;
    bool named;
  };
  // Naming needs both an ancestor and a zero length at +44. Each of the last two cases breaks one
  // condition.
  for (const Case c : {Case{named, 0, true}, Case{named, 5, false}, Case{0, 0, false}}) {
    journal.clear();
    ancestor = c.ancestor;
    // The length is set before the call and survives it, as neither the fake base nor the fake
    // formatter writes +44.
    g.Write<u16>(object + 44, c.length);
    env.Call(kConstruct, object, 0x40400000u);
    // A name would be formatted straight after the base constructor, from the ancestor's +8 to the
    // object's +8. The size check guards the index.
    const bool formatted = journal.size() > 1 && journal[1] == Line("name", {object + 8, named + 8});
    EXPECT_EQ(formatted, c.named) << "ancestor " << c.ancestor << " length " << c.length;
    EXPECT_EQ(g.Read<u16>(object + 44), c.length);
  }
}

TEST_F(PooledMemberObjectTest, AFailedMemberAllocationAppendsZero) {
  pool_answer = pool;
  member_answer = 0;
  env.Call(kConstruct, object, 0x40400000u);
  EXPECT_EQ(journal.back(), Line("append", {object + 96, 1, 0}));
  // rfind with position 0 matches only at the start of the line, so 0 means the entry begins with
  // that word.
  for (const std::string& line : journal) EXPECT_NE(line.rfind("construct", 0), 0u) << "nothing constructed";
}

TEST_F(PooledMemberObjectTest, AFailedPoolAllocationClosesTheScopeAndLeavesNoMembers) {
  pool_answer = 0;
  EXPECT_EQ(env.Call<u32>(kConstruct, object, 0x40400000u), object);
  // Without a pool there is no member allocator, so construction stops after closing the scope,
  // yet the object is still returned.
  EXPECT_EQ(journal, (std::vector<std::string>{Line("base", {0x40400000}), Line("open", {heap}),
                                               Line("arena", {624, 0, 0, 0xFFFFFFFF}), Line("close", {})}));
  EXPECT_EQ(g.Read<u32>(object + 108), 0u);
  EXPECT_EQ(g.Read<u32>(object + 92), 0u);
  EXPECT_EQ(g.Read<u32>(object + 96), 0u) << "the member list stays empty";
}

TEST_F(PooledMemberObjectTest, TheDeletingDestructorFreesOnlyOnFlagBitZero) {
  for (const u32 flags : {0u, 1u, 2u, 3u}) {
    // Both fakes are set up again each round, and the expected counts are those of a single call.
    FakeFunction& body = env.FakeAt(AddressOf(guest::input::routine::Class757Destroy));
    FakeFunction& free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree));
    EXPECT_EQ(env.Call<u32>(kDeletingDestructor, object, flags), object);
    ASSERT_EQ(body.calls().size(), 1u);
    EXPECT_EQ(body.calls()[0].r[0], object);
    // Flags 1 and 3 free the object, 0 and 2 do not; the destructor body runs and the object's
    // address is returned in all four cases.
    EXPECT_EQ(free.calls().size(), (flags & 1) ? 1u : 0u) << "flags " << flags;
  }
}

}  // namespace
}  // namespace corvale::guest::effects
