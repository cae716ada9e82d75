// The engine hub's member walk (order, marks, no callback, dead handles, an
// array changed from a callback) and its destructor's order.
#include <functional>
#include <map>
#include <set>

#include "guest/input/nodes/tests/model_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::input::nodes::testing {
namespace {

// Walks the hub's handle members with fake objects that log each visit, then runs its destructor
// and checks the teardown order. A member's handle is resolved and the object is cast: if the cast
// succeeds and the mark is already set, the callback gets an edge, otherwise the member's own walk
// is called. That walk sets the mark, which is how a second reference to the same object is
// recognised. The tests share one log, so the order of base, walk and edge entries is what they
// compare.
constexpr u32 kMark = 0x00100000;

// The hub's members in the order the walk visits them (0 stands for the array).
std::vector<u32> WalkOrder() {
  // Zero can stand for the array because offset 0 of the hub holds its table pointer and is no
  // member. The groups are deliberately not in ascending order: +224 comes before +200, and +112
  // is nearly last.
  std::vector<u32> order = {100, 0};
  for (u32 at = 116; at <= 196; at += 4) order.push_back(at);
  for (const u32 at : {224, 260, 268, 272, 276, 280, 236, 240, 244}) order.push_back(at);
  for (u32 at = 296; at <= 344; at += 4) order.push_back(at);
  for (u32 at = 372; at <= 436; at += 4) order.push_back(at);
  for (const u32 at : {452, 456, 460, 288, 284, 292, 252, 256, 264, 248}) order.push_back(at);
  for (const u32 at : {200, 204, 208, 212, 448, 228, 216, 220}) order.push_back(at);
  for (const u32 at : {464, 468, 476, 472, 440, 444, 112, 232}) order.push_back(at);
  return order;
}

class EngineHubTest : public ModelTest {
 protected:
  EngineHubTest() {
    hub = env.Alloc(528);
    // A member's own walk marks it, as its base walk does.
    walk = env.AddFake("walk").Does([this](PPCContext& c, u8*) {
      // Members receive the hub in r5 as the object they were reached from, not the 0x1234 that
      // was passed to the hub's own walk.
      log.push_back("walk " + Name(c.r3.u32));
      EXPECT_EQ(c.r5.u32, hub);
      EXPECT_EQ(c.r8.u32, 0xE8u) << "extra word passed on";
      // Only the top twelve bits of r4 are merged into the mark word at +56, so its lower bits are
      // preserved.
      g.Write<u32>(c.r3.u32 + 56, g.Read<u32>(c.r3.u32 + 56) | (c.r4.u32 & 0xFFF00000));
    }).address();
    callback = env.AddFake("callback").Does([this](PPCContext& c, u8*) {
      log.push_back("edge " + Name(c.r4.u32));
      if (on_edge) on_edge(c.r4.u32);
    }).address();
    env.FakeAt(AddressOf(guest::core::routine::MarkAndVisitChildren)).Does([this](PPCContext&, u8*) { log.push_back("base"); });
    // A null cast result makes an object "plain": the walk then has no mark to consult. Other
    // objects cast to their own address.
    env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = plain.count(c.r3.u32) ? 0 : c.r3.u32;
    });
    // The hub reaches a member's walk through slot 11 of the member's table.
    table = Table({{11, walk}});
  }
  u32 Member(const std::string& name, u32 handle) {
    const u32 object = Live(96, handle);
    g.Write<u32>(object, table);
    names[object] = name;
    return object;
  }
  std::string Name(u32 object) { return names.count(object) ? names[object] : "?"; }
  void Walk(u32 with_callback) { env.Call(AddressOf(guest::input::routine::EngineHubVisitMembers), hub, kMark, 0x1234u, with_callback, 0x55u, 0xE8u); }

  u32 hub = 0, walk = 0, callback = 0, table = 0;
  std::vector<std::string> log;
  std::map<u32, std::string> names;
  std::set<u32> plain;
  std::function<void(u32)> on_edge;
};

TEST_F(EngineHubTest, EveryHandleMemberIsWalkedInOrder) {
  u32 handle = 0x10100;
  std::vector<std::string> expected = {"base"};
  for (const u32 at : WalkOrder()) {
    if (at == 0) {
      // The zero in the middle must be skipped without ending the array, so element 2 is still
      // expected.
      g.Write<u32>(hub + 108, Words({handle, 0, handle + 1}));
      Member("array 0", handle++);
      Member("array 2", handle++);
      expected.push_back("walk array 0");
      expected.push_back("walk array 2");
      continue;
    }
    g.Write<u32>(hub + at, handle);
    Member("+" + std::to_string(at), handle++);
    expected.push_back("walk +" + std::to_string(at));
  }
  // These words get a live handle on purpose. By then its object is marked, so visiting them would
  // add "edge array 0" entries to the log.
  for (u32 at = 348; at < 372; at += 4) g.Write<u32>(hub + at, 0x10100);  // never walked
  Walk(callback);
  EXPECT_EQ(log, expected);
}

TEST_F(EngineHubTest, MarkedMembersAreReportedOnceEnteredAndPlainOnesWalkedEachTime) {
  const u32 shared = Member("shared", 0x10201);
  const u32 base_only = Member("plain", 0x10202);
  plain.insert(base_only);
  g.Write<u32>(base_only + 56, kMark);  // its mark does not count
  g.Write<u32>(hub + 100, 0x10201);
  g.Write<u32>(hub + 116, 0x10202);
  g.Write<u32>(hub + 120, 0x10201);
  g.Write<u32>(hub + 124, 0x10202);
  // Differs from the live handle 0x10201 only in its upper half, so a lookup that ignored that
  // half would report the shared object again.
  g.Write<u32>(hub + 128, 0x20201);  // dead: the table entry names another handle
  Walk(callback);
  // Shared is walked at +100 and becomes marked, so +120 yields an edge. Plain is walked at both
  // +116 and +124 despite its mark bit, and the dead handle at +128 adds nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"base", "walk shared", "walk plain", "edge shared", "walk plain"}));

  // With no callback marked members are skipped and the rest still walked.
  log.clear();
  Member("fresh", 0x10203);
  g.Write<u32>(hub + 132, 0x10203);
  Walk(0);
  EXPECT_EQ(log, (std::vector<std::string>{"base", "walk plain", "walk plain", "walk fresh"}));
  // The walk leaves marks in place, which is why the second pass skipped shared without a reset.
  EXPECT_NE(g.Read<u32>(shared + 56) & kMark, 0u);
}

TEST_F(EngineHubTest, ArrayChangedFromACallbackIsReadAfresh) {
  const u32 first = Member("a", 0x10301);
  // Marking the first element in advance makes the walk report it as an edge, which gives the
  // callback its chance to alter the array in mid-walk.
  g.Write<u32>(first + 56, kMark);
  Member("b", 0x10302);
  Member("c", 0x10303);
  const u32 array = Words({0x10301, 0x10302, 0x10303});
  g.Write<u32>(hub + 108, array);
  on_edge = [&](u32 object) {
    // The element count sits in the word before the data. Lowering it to 1 must end the loop after
    // index 0, so b and c are not reached.
    if (object == first) g.Write<u32>(array - 4, 1);  // shrink to one element
  };
  Walk(callback);
  EXPECT_EQ(log, (std::vector<std::string>{"base", "edge a"}));

  log.clear();
  g.Write<u32>(array - 4, 3);
  on_edge = [&](u32 object) {
    // The index carries over to the replacement array: index 0 was a, and index 1 is now c, so b
    // is never visited.
    if (object == first) g.Write<u32>(hub + 108, Words({0x10301, 0x10303}));  // a new array
  };
  Walk(callback);
  EXPECT_EQ(log, (std::vector<std::string>{"base", "edge a", "walk c"}));
}

TEST_F(EngineHubTest, DestructorDeletesOwnedObjectsThenChildrenThenFrees) {
  std::vector<std::string> order;
  std::map<u32, std::string> owned;
  const u32 deleting = env.AddFake().Does([&](PPCContext& c, u8*) {
    // The value 1 in r4 is the argument each owned object's slot 9 must receive when the hub
    // deletes it.
    EXPECT_EQ(c.r4.u32, 1u);
    order.push_back("delete " + owned[c.r3.u32]);
  }).address();
  const u32 owned_table = Table({{9, deleting}});
  for (const u32 at : {512u, 516u, 520u, 524u}) {
    const u32 o = env.Alloc(16);
    g.Write<u32>(o, owned_table);
    owned[o] = std::to_string(at);
    g.Write<u32>(hub + at, o);
  }
  // An empty slot must be passed over, so no "delete 516" appears in the expected order.
  g.Write<u32>(hub + 516, 0);
  g.Write<u32>(guest::core::title::kSceneServices, hub);
  env.FakeAt(AddressOf(guest::core::routine::DeleteChildObjects)).Does([&](PPCContext&, u8*) { order.push_back("children"); });
  env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray)).Does([&](PPCContext& c, u8*) {
    // The global pointer to the hub has to be cleared before the first array is freed.
    EXPECT_EQ(g.Read<u32>(guest::core::title::kSceneServices), 0u);
    // The argument is the address of the array field inside the hub, so subtracting the hub gives
    // its offset, such as 108.
    order.push_back("free " + std::to_string(c.r3.u32 - hub));
  });
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext&, u8*) { order.push_back("base"); });
  env.Call(AddressOf(guest::input::routine::EngineHubDestroy), hub);
  EXPECT_EQ(order, (std::vector<std::string>{"delete 520", "delete 512", "delete 524", "children", "free 108",
                                             "free 104", "free 96", "base"}));
  for (const u32 at : {512u, 516u, 520u, 524u}) EXPECT_EQ(g.Read<u32>(hub + at), 0u);
  // The faked base destructor only logs, so the table pointer stored by the hub's own destructor
  // is still there to check.
  EXPECT_EQ(g.Read<u32>(hub), guest::input::title::kHubVtable);
}

}  // namespace
}  // namespace corvale::guest::input::nodes::testing
