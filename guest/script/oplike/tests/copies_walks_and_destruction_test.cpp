// The walks, copies and destruction of Class285, Class308, Class796,
// Class714, Class645 and Class113 through their guest addresses (and host
// forms where the title's address is not known): walk orders with live,
// stale and empty handles, borrowed and owned elements in copies, release
// orders and the freeing by flag.
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/tests/record_fakes.h"

namespace corvale::guest::script::oplike {
namespace {

constexpr u32 kCreate285 = 0x82212850, kCreate308 = 0x82212A00, kCreate796 = 0x82212C88, kCreate714 = 0x82212F38,
              kCreate113 = 0x822131C0;
constexpr u32 kLive = testing::kLiveHandle, kStale = testing::kStaleHandle;

class CopiesWalksAndDestructionTest : public testing::HolderAndSourceOpsTest {
 protected:
  // Runs a walk with mask 0 and callback 0, so the events are those that the members' own fakes
  // log. The log is cleared first to leave out what creating the op and its leaves wrote.
  std::vector<std::string> Walk(void (*walk)(Guest&, u32, u32, u32, u32, u32, u32)) {
    log.events.clear();
    walk(g, op, 0, testing::kParent, 0, 0, 0);
    return log.events;
  }
  std::vector<std::string> Walk(u32 at) {
    log.events.clear();
    env.Call(at, op, 0u, testing::kParent, 0u, 0u, 0u);
    return log.events;
  }

  // Counts the blocks in use in the heap's arena. The tests compare two counts, so what earlier
  // cases left allocated does not matter.
  u32 UsedBlocks() {
    u32 n = 0;
    for (const auto& block : world.Blocks(world.ArenaOf(heap))) n += block.free ? 0 : 1;
    return n;
  }
};

TEST_F(CopiesWalksAndDestructionTest, WalksTakeTheirMembersInOrderAndSkipDeadHandlesAndEmptyElements) {
  New(kCreate285);
  EXPECT_EQ(Walk(Class285VisitMembers), (std::vector<std::string>{"slot walked +12", "ref walked +56"}));

  New(kCreate308);
  g.Write<u32>(op + 128, NewLeaf(128));
  // Bit 0 makes this element borrowed, and a walk enters only owned ones: leaf 128 is expected and
  // leaf 136 is not.
  g.Write<u32>(op + 136, NewLeaf(136) | 1);
  EXPECT_EQ(Walk(0x821E5C38),
            (std::vector<std::string>{"slot walked +12", "slot walked +64", "c308 walked +108", "leaf 128 walked"}));

  New(kCreate796);
  g.Write<u32>(op + 80, NewLeaf(80));
  g.Write<u32>(op + 88, kStale);
  // The live handle leads to the object with value 70, visited after the element at +80 although
  // it is written later here. The stale handle at +88 leaves no event.
  g.Write<u32>(op + 92, kLive);
  EXPECT_EQ(Walk(0x821E98A8), (std::vector<std::string>{"holder walked +12", "leaf 80 walked", "leaf 70 walked"}));

  New(kCreate714);
  g.Write<u32>(op + 60, kLive);
  g.Write<u32>(op + 64, kStale);
  g.Write<u32>(op + 72, NewLeaf(72));
  EXPECT_EQ(Walk(0x821EA6D8), (std::vector<std::string>{"slot walked +16", "leaf 70 walked", "leaf 72 walked"}));

  New(create645);
  EXPECT_EQ(Walk(Class645VisitMembers), (std::vector<std::string>{"slot walked +32", "c645 walked +76"}))
      << "a new op visits its two records and none of its elements";
  // Written in the opposite order on purpose of the check: the walk goes by offset, so leaf 2 at
  // +100 comes before leaf 5 at +112.
  g.Write<u32>(op + 112, NewLeaf(5));
  g.Write<u32>(op + 100, NewLeaf(2));
  EXPECT_EQ(Walk(Class645VisitMembers),
            (std::vector<std::string>{"slot walked +32", "c645 walked +76", "leaf 2 walked", "leaf 5 walked"}));

  New(kCreate113);
  EXPECT_TRUE(Walk(Class113VisitMembers).empty()) << "a new op reports only itself (no callback here)";
  // Entry 1 is filled and entry 0 left null, so the walk must pass over a null entry and go on.
  g.Write<u32>(g.Read<u32>(op + 20) + 4, NewLeaf(1));
  EXPECT_EQ(Walk(Class113VisitMembers), std::vector<std::string>{"leaf 1 walked"});
}

TEST_F(CopiesWalksAndDestructionTest, CopiesCloneOwnedElementsAndTakeBorrowedOnesAsEmpty) {
  struct Case {
    std::string name;
    // An assign address of 0 selects the host function Class796Assign; an element or borrowed
    // offset of 0 means the class has no such word to check.
    u32 creator, assign, element;  // an owning word the copy clones
    u32 borrowed;                  // an owning word holding a borrowed element
    std::vector<u32> words;        // plain words and handles copied as they are
  };
  const std::vector<Case> cases = {
      {"Class308", kCreate308, 0x821E62C0, 128, 132, {56}},
      {"Class796", kCreate796, 0, 80, 76, {68, 84, 88, 92, 96}},
      {"Class714", kCreate714, 0x821EAB80, 68, 72, {12, 60, 64, 76}},
      {"Class645", create645, 0x821EC4B0, 96, 100, {12, 16, 20, 28}},
      {"Class285", kCreate285, 0x821E5550, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 source = New(c.creator);
    // All bits are set in the source and only 0x10 in the destination. Taking bits 0 and 1 and
    // keeping the rest gives 0x10 | 3 = 0x13.
    g.Write<u32>(source + 8, 0xFFFFFFFF);
    if (c.element != 0) g.Write<u32>(source + c.element, NewLeaf(c.element));
    if (c.borrowed != 0) g.Write<u32>(source + c.borrowed, NewLeaf(c.borrowed) | 1);
    // Each word gets a value made from its own offset, such as 0x103C at +60, so two members
    // exchanged by the copy would show.
    for (const u32 at : c.words) g.Write<u32>(source + at, 0x1000 + at);
    if (c.name == "Class285") g.Write<u8>(source + 80, 1);
    const u32 destination = env.Call<u32>(c.creator, heap, 0x6666u);
    g.Write<u32>(destination + 8, 0x10);
    const u32 result = c.assign != 0 ? env.Call<u32>(c.assign, destination, source) : Class796Assign(g, destination, source);
    EXPECT_EQ(result, destination);
    EXPECT_EQ(g.Read<u32>(destination + 8), 0x13u) << "flag bits 0 and 1 only";
    if (c.element != 0) {
      EXPECT_EQ(Value(destination, c.element), c.element);
      EXPECT_NE(g.Read<u32>(destination + c.element), g.Read<u32>(source + c.element));
    }
    if (c.borrowed != 0) {
      EXPECT_EQ(g.Read<u32>(destination + c.borrowed), destination | 1) << "empty, keyed by the copy";
    }
    for (const u32 at : c.words) EXPECT_EQ(g.Read<u32>(destination + at), 0x1000 + at) << at;
    if (c.name == "Class285") {
      EXPECT_EQ(g.Read<u8>(destination + 80), 1);
    }
    // The owner given to the creator stays; the copy does not take over the source's 0x4 word.
    EXPECT_EQ(g.Read<u32>(destination + 4), 0x6666u);
  }
}

TEST_F(CopiesWalksAndDestructionTest, DestructionReleasesInReverseOrderAndFreesOnlyWithBitZero) {
  struct Case {
    std::string name;
    u32 creator;
    std::vector<u32> owned;     // in release order
    // The lambdas read `op` when they are called, so the table can be built before the loop
    // creates the op.
    std::function<u32(u32)> destroy;  // (flags) -> result
  };
  const std::vector<Case> cases = {
      {"Class308", kCreate308, {136, 132, 128, 60}, [this](u32 flags) { return env.Call<u32>(0x821E6380, op, flags); }},
      {"Class796", kCreate796, {80, 76}, [this](u32 flags) { return Class796Delete(g, op, flags); }},
      {"Class714", kCreate714, {72, 68}, [this](u32 flags) { return Class714Delete(g, op, flags); }},
      {"Class645", create645, {112, 108, 104, 100, 96}, [this](u32 flags) { return Class645Delete(g, op, flags); }},
  };
  for (const Case& c : cases) {
    for (const u32 flags : {0u, 1u}) {
      SCOPED_TRACE(fmt::format("{} flags {}", c.name, flags));
      New(c.creator);
      // Each leaf's value is the offset it is stored at, so the deletion log reads directly as the
      // order in which the members were released.
      for (const u32 at : c.owned) g.Write<u32>(op + at, NewLeaf(at));
      // Counted after the leaves are made, so that they are part of the difference below.
      const u32 blocks = UsedBlocks();
      log.events.clear();
      EXPECT_EQ(c.destroy(flags), op);
      std::vector<std::string> expected;
      for (const u32 at : c.owned) expected.push_back(fmt::format("leaf {} deleted", at));
      EXPECT_EQ(Deletions(), expected);
      // The op's memory may be read afterwards only when bit 0 was clear; with bit 0 set the block
      // has been given back.
      if (flags == 0) {
        EXPECT_EQ(g.Read<u32>(op), testing::kRootVtable);
        if (c.name == "Class308") {
          EXPECT_EQ(g.Read<u32>(op + 108), testing::kRootVtable) << "the typed record's own vtable";
        }
      }
      // Class308 owns four elements here, so its count falls by 4 with flags 0 and by 5 with flags
      // 1.
      EXPECT_EQ(UsedBlocks(), blocks - static_cast<u32>(c.owned.size()) - flags)
          << "the elements, and the op with bit 0";
    }
  }
}

// Class308's copy assigns its owned pointers in member order: the first
// slot's (its record's and its ElementRef's), the selected source, the
// second slot's, the typed record's, then the three elements.
TEST_F(CopiesWalksAndDestructionTest, Class308CopiesItsMembersInOrder) {
  const u32 source = New(kCreate308);
  const u32 destination = env.Call<u32>(kCreate308, heap, 0x6666u);
  std::vector<std::string> assigned;
  // Replaces the pointer assignment itself: nothing is cloned, and each call only leaves the
  // destination's offset in the list. It hands back the destination address as its result.
  env.FakeAt(AddressOf(guest::objects::routine::OwnedPtrAssign)).Does([&](PPCContext& c, u8*) {
    assigned.push_back(fmt::format("+{}", c.r3.u32 - destination));
    c.r3.u64 = c.r3.u32;
  });
  EXPECT_EQ(env.Call<u32>(0x821E62C0, destination, source), destination);
  // The slots start at +12 and +64 and each has pointers at its own +8 and +40, which gives +20,
  // +52, +72 and +104. The record at +108 has one at its +8, hence +116.
  EXPECT_EQ(assigned, (std::vector<std::string>{"+20", "+52", "+60", "+72", "+104", "+116", "+128", "+132", "+136"}));
}

}  // namespace
}  // namespace corvale::guest::script::oplike
