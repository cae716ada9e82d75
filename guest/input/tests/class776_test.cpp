/*
 * Checks destruction, member visits, the sized pass, type registration and creation for the 776
 * object and some related renderable classes. The object is plain guest memory that the tests fill
 * by hand, so no constructor has run on it. Fakes take the place of the called routines, and most
 * append a line to one journal; comparing the whole journal checks order, arguments and the
 * absence of extra calls at once. In recorded calls r[0] is the first guest argument, the one a
 * fake sees as c.r3.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/input/arrays.h"
#include "guest/input/class776.h"
#include "guest/input/renderable_rows.h"
#include "guest/input/shapes/class558.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::class776 {
namespace {

// Holds the object under test, the journal, and the names that make journal lines readable. Fakes
// capture `this`, so they all write to the same journal.
class Class776Test : public input::testing::InputTest {
 protected:
  // An object with a vtable whose slots 9 and 11 record into the journal.
  u32 Child(const std::string& name) {
    const u32 child = env.Alloc(96);
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(child, vtable);
    // Slot 9 lies at vtable offset 36. The name is captured by value because the fake runs long
    // after Child has returned, when the reference parameter may refer to a destroyed string.
    g.Write<u32>(vtable + 4 * 9, env.AddFake().Does([this, name](PPCContext& c, u8*) {
      journal.push_back("delete " + name + " " + std::to_string(c.r4.u32));
    }).address());
    g.Write<u32>(vtable + 4 * 11, env.AddFake().Does([this, name](PPCContext& c, u8*) {
      // The mask is shifted down by 20 to print small numbers: 0x00200000 appears as 2. The parent
      // shows as 776 only when r5 is exactly the object under test.
      journal.push_back("visit " + name + " parent " + (c.r5.u32 == this->object ? "776" : "?") + " mask " +
                        std::to_string(c.r4.u32 >> 20) + " extra " + std::to_string(c.r8.u32));
    }).address());
    names[child] = name;
    return child;
  }
  u32 List(const std::vector<u32>& entries) { return CountedArray(entries); }
  // Known children print by name; any other address prints as its distance from the object, so the
  // field at object + 96 reads "96".
  std::string Name(u32 address) { return names.contains(address) ? names[address] : std::to_string(address - object); }

  u32 object = env.Alloc(kSize);
  std::map<u32, std::string> names;
  std::vector<std::string> journal;
};

TEST_F(Class776Test, DestructionReleasesInReverseOrderAndDeletesLiveChildren) {
  env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray)).Does([this](PPCContext& c, u8*) {
    journal.push_back("free " + Name(c.r3.u32));
    // Clears the slot as it logs, so a slot handed over twice would still appear twice in the
    // journal but hold no array the second time.
    g.Write<u32>(c.r3.u32, 0);
  });
  env.FakeAt(AddressOf(guest::world::routine::FreeAlignedCountedArray)).Does([this](PPCContext& c, u8*) {
    journal.push_back("release " + Name(c.r3.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([this](PPCContext& c, u8*) {
    // Logs 1 if the object carries its class's vtable when the base destructor is entered, and 0
    // otherwise.
    journal.push_back("base, vtable " + std::to_string(g.Read<u32>(c.r3.u32) == guest::input::title::kVtable_82005D08));
  });
  // Starts with a foreign vtable value, so the "vtable 1" entry can only come from the destructor
  // storing the right one itself.
  g.Write<u32>(object, 0x1234);
  // The zero entries check that empty places in the list are stepped over and not called through.
  g.Write<u32>(object + kFirstChildren, List({0, Child("a"), 0, Child("b")}));
  // The second list, both arrays and the vectors are null.
  env.Call(AddressOf(guest::input::routine::Destroy), object);
  // Fields go from the highest offset down. The children in the first list are deleted before the
  // list at 96 is freed, since the list is what leads to them; the 1 after each name is the flag
  // passed to the deleting slot.
  EXPECT_EQ(journal, (std::vector<std::string>{"release 140", "free 116", "free 112", "free 108", "delete a 1",
                                               "delete b 1", "free 96", "base, vtable 1"}));
}

TEST_F(Class776Test, VisitReportsChildrenOfTheMasksCategoriesAndDescendsIntoTheRest) {
  const u32 reported = Child("reported"), shared = Child("shared"), foreign = Child("foreign");
  // Shares the bit 0x00200000 with the mask used below, so this child is reported.
  g.Write<u32>(reported + 56, 0x00300000);  // categories 1 and 2
  // Has no bit in common with the mask 0x00200000, so the visit enters this child instead of
  // reporting it.
  g.Write<u32>(shared + 56, 0x00400000);    // category 4
  g.Write<u32>(foreign + 56, 0x00100000);   // not a SharedBase: its flags mean nothing
  // The cast decides whether the flags at +56 may be read at all: it answers 0 for `foreign` and
  // the object itself for the others.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == foreign ? 0 : c.r3.u32;
  });
  auto& self = env.FakeAt(AddressOf(guest::core::routine::InvokeCallbackAndFlag), "self");
  const u32 callback = env.AddFake().Does([&](PPCContext& c, u8*) {
    journal.push_back("report " + Name(c.r4.u32) + " from " + (c.r3.u32 == object ? "776" : "?") + " user " +
                      std::to_string(c.r5.u32));
  }).address();
  g.Write<u32>(object + kFirstChildren, List({0, reported, shared}));
  g.Write<u32>(object + kSecondChildren, List({foreign}));

  env.Call(AddressOf(guest::input::routine::VisitMembers), object, 0x00200000u, 0x777u, callback, 5u, 6u);
  ASSERT_EQ(self.calls().size(), 1u);
  // The object's own step must receive all six arguments unchanged and run exactly once.
  EXPECT_EQ((std::vector<u64>(self.calls()[0].r.begin(), self.calls()[0].r.begin() + 6)),
            (std::vector<u64>{object, 0x00200000, 0x777, callback, 5, 6}));
  // The first list is finished before the second. The fifth argument, 5, goes to the callback as
  // its user value, while an entered child gets the sixth, 6, in r8.
  EXPECT_EQ(journal, (std::vector<std::string>{"report reported from 776 user 5", "visit shared parent 776 mask 2 extra 6",
                                               "visit foreign parent 776 mask 2 extra 6"}));

  journal.clear();
  env.Call(AddressOf(guest::input::routine::VisitMembers), object, 0x00200000u, 0x777u, 0u, 5u, 6u);
  EXPECT_EQ(journal.size(), 2u) << "no callback: the reported child is passed over, the others still entered";

  journal.clear();
  // A null list means no children, so the walk must test the list address before reading a count
  // in front of it.
  g.Write<u32>(object + kFirstChildren, 0);
  g.Write<u32>(object + kSecondChildren, 0);
  env.Call(AddressOf(guest::input::routine::VisitMembers), object, 0x00200000u, 0x777u, callback, 5u, 6u);
  EXPECT_TRUE(journal.empty()) << "null lists";
}

TEST_F(Class776Test, SizedPassCarriesOnlyTheTwoChildLists) {
  for (const auto& [at, what] : std::vector<std::pair<u32, std::string>>{
           {AddressOf(guest::core::routine::ChunkReaderBeginSized), "begin"},
           {AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), "base"},
           {AddressOf(guest::core::routine::LoadPolymorphicArray), "array"},
           {AddressOf(guest::core::routine::ChunkReaderEndSized), "end"}}) {
    // `what` is captured by value, since the fakes run after the loop and its table are gone. One
    // body serves all four: "begin" adds its size argument, "array" adds the field it was given.
    env.FakeAt(at).Does([this, what](PPCContext& c, u8*) {
      journal.push_back(what == "begin" ? "begin " + std::to_string(c.r5.u32)
                                        : what == "array" ? "array " + Name(c.r3.u32) : what);
    });
  }
  env.Call(AddressOf(guest::input::routine::LoadSized), object, 0x5000u);
  // The base part comes before the lists, and both lie between begin and end. The size announced
  // is 8, and the arrays follow in offset order.
  EXPECT_EQ(journal, (std::vector<std::string>{"begin 8", "base", "array 96", "array 116", "end"}));
}

// The registrations and creators the module needs of the renderable classes.
TEST_F(Class776Test, RenderableRowsRegisterOnceAndCreate) {
  struct Row {
    u32 getter, parent, id, flags, creator, name, sort, word_a, word_b, cache;
  };
  // Each row holds the arguments its getter must pass to RegisterType, plus the address where the
  // answer is cached. A class without the two extra words passes 0 for both.
  const Row rows[] = {
      {AddressOf(guest::input::routine::GetType), AddressOf(guest::core::routine::SharedBaseGetType), 776, 5, AddressOf(guest::input::routine::Create), 0x82006D0C, 0x82006CEC,
       0x82006CFC, 0x82006CE8, 0x824BD028},
      {AddressOf(guest::input::routine::Class556GetType), 0x820A0160, 556, 0, AddressOf(guest::input::routine::Class556Create), 0x82006EE4,
       0x82006ED8, 0, 0, 0x824BAA3C},
  };
  for (const Row& r : rows) {
    env.FakeAt(r.parent).Returns(0x4444);
    auto& reg = env.FakeAt(AddressOf(guest::core::routine::RegisterType)).Returns(0x5555);
    EXPECT_EQ(env.Call<u32>(r.getter), 0x5555u);
    // The second call has to be answered from the cache, which is why a single registration is
    // expected after two calls.
    EXPECT_EQ(env.Call<u32>(r.getter), 0x5555u);
    ASSERT_EQ(reg.calls().size(), 1u) << std::hex << r.getter;
    const auto& a = reg.calls()[0].r;
    // Covers all eight argument registers. 0x4444 in fourth place shows that the parent's getter
    // was asked and its answer passed on.
    EXPECT_EQ((std::vector<u64>(a.begin(), a.end())),
              (std::vector<u64>{r.name, r.sort, r.id, 0x4444, r.creator, r.word_a, r.word_b, r.flags}));
    EXPECT_EQ(g.Read<u32>(r.cache), 0x5555u);
  }

  struct Creator {
    u32 creator, size, alignment, constructor;
  };
  const Creator creators[] = {{AddressOf(guest::input::routine::Create), 144, 4, AddressOf(guest::effects::routine::Class776Construct)},
                              {AddressOf(guest::input::routine::Class556Create), 272, 16, AddressOf(guest::effects::routine::Class556Construct)}};
  for (const Creator& c : creators) {
    const u32 heap = env.Alloc(64), arena = env.Alloc(16), vtable = env.Alloc(32);
    // The creator finds its allocator through three steps: heap + 40 gives the arena, the arena's
    // first word its vtable, and vtable + 16 the allocation slot.
    g.Write<u32>(heap + 40, arena);
    g.Write<u32>(arena, vtable);
    bool give = true;
    // The address is never written through, because the constructor is a fake as well. `give`
    // turns the same allocator into a failing one.
    auto& alloc = env.AddFake().Does([&](PPCContext& ctx, u8*) { ctx.r3.u64 = give ? 0x40001000 : 0; });
    g.Write<u32>(vtable + 16, alloc.address());
    auto& construct = env.FakeAt(c.constructor);
    EXPECT_EQ(env.Call<u32>(c.creator, heap, 0x99u), 0x40001000u);
    ASSERT_EQ(alloc.calls().size(), 1u);
    EXPECT_EQ((std::vector<u64>{alloc.calls()[0].r[1], alloc.calls()[0].r[2]}), (std::vector<u64>{c.size, c.alignment}));
    ASSERT_EQ(construct.calls().size(), 1u);
    EXPECT_EQ((std::vector<u64>{construct.calls()[0].r[0], construct.calls()[0].r[1]}),
              (std::vector<u64>{0x40001000, 0x99}));
    give = false;
    // With no block the creator answers 0 and must not call the constructor, which would otherwise
    // write to address 0.
    EXPECT_EQ(env.Call<u32>(c.creator, heap, 0x99u), 0u);
    EXPECT_EQ(construct.calls().size(), 1u) << "nothing to construct";
  }

  // Class558's checked copy: a source of another class copies nothing.
  const u32 mine = env.Alloc(16), other = env.Alloc(16), stranger = env.Alloc(16);
  env.FakeAt(AddressOf(guest::input::routine::Class558Cast)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == stranger ? 0 : c.r3.u32;
  });
  auto& assign = env.FakeAt(AddressOf(guest::input::routine::Class558Assign));
  EXPECT_EQ(renderable::Class558CopyFrom(g, mine, other), mine);
  // The destination is returned whether or not the cast succeeds, so the return value does not
  // tell a caller if anything was copied. The single Class558Assign call does.
  EXPECT_EQ(renderable::Class558CopyFrom(g, mine, stranger), mine);
  ASSERT_EQ(assign.calls().size(), 1u);
  EXPECT_EQ((std::vector<u64>{assign.calls()[0].r[0], assign.calls()[0].r[1]}), (std::vector<u64>{mine, other}));
}

}  // namespace
}  // namespace corvale::guest::input::class776
