// Member visitors through their guest addresses: the five element classes
// and the two-member node. A member of a wanted category is reported to the
// callback, any other walks its own members; stale handles, borrowed and
// null pointers, empty rings and arrays walk nothing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/nodes/routines.h"

namespace corvale::guest::script::elements {
namespace {

namespace title = guest::core::title;

// Guest addresses of the visits under test. The tests call them by address, so the registered
// guest entry point runs and not a host function picked by name.
constexpr u32 kKeyedSourceGroupVisit = 0x821A89B0, kElementDefinitionVisit = 0x821AA7D8, kClass354Visit = 0x821AB068;
constexpr u32 kClass194Visit = 0x821AB2A0, kClass55D40D7CVisit = 0x821A8250, kDualMemberNodeVisit = 0x821A5EE8;
constexpr u32 kManagedVtable = 0x82007B00, kPlainVtable = 0x82007B40;
// kWanted carries the mask's bit and one more: 0x00300000 & 0x00100000 = 0x00100000, which is not
// zero, though the two words differ. A visit that compared for equality would miss such a member.
// The plain members' 0x000FFFFF gives 0 under the same mask.
constexpr u32 kWanted = 0x00300000, kMask = 0x00100000, kArgument = 0xA5, kExtra = 0xE7;

// The fakes write one line per report or walk into events, so a test compares a whole visit, order
// included, with a list of strings. Addresses turn into names through the names map, which the
// builders fill as they lay out guest memory.
class VisitTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // The virtual visit of a member: r3 is the member, r5 the object that walks it. The mask in r4
    // and the extra word in r8 must arrive unchanged, so they are checked on each walk rather than
    // logged.
    const u32 visit = env.AddFake("visit").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, kMask);
      EXPECT_EQ(c.r8.u32, kExtra);
      events.push_back(fmt::format("walk {} from {}", Name(c.r3.u32), Name(c.r5.u32)));
    }).address();
    // Eleven zeros put the fake at slot 11, byte offset 44 of the table. Both tables carry it, so
    // a managed member that is walked by mistake shows up as a "walk" line.
    env.PutTitleVtable(kManagedVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, visit});
    env.PutTitleVtable(kPlainVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, visit});
    // The callback gets the owner in r3 and the reported member in r4, the reverse of the order in
    // the logged text.
    callback = env.AddFake("callback").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r5.u32, kArgument);
      events.push_back(fmt::format("report {} of {}", Name(c.r4.u32), Name(c.r3.u32)));
    }).address();
    // Only the managed class is a SharedBase.
    env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext& c, u8* b) {
      // On success r3 is left as it came, so the cast answers the object itself. A null or a plain
      // object answers 0, and the category word of such a member then has no say.
      Guest guest(c, b);
      if (c.r3.u32 == 0 || guest.Read<u32>(c.r3.u32) != kManagedVtable) c.r3.u64 = 0;
    });
    // This fake does not run the callback it is given. A report made through it therefore leaves
    // one "flagging report" line and no ordinary "report" line.
    env.FakeAt(AddressOf(guest::core::routine::InvokeCallbackAndFlag)).Does([this](PPCContext& c, u8*) {
      events.push_back(fmt::format("flagging report of {} in {}", Name(c.r3.u32), Name(c.r5.u32)));
    });
    // The base level's visit, at its address.
    env.FakeAt(AddressOf(nodes::routine::VisitSingleMember)).Does([this](PPCContext& c, u8*) {
      // Kept apart from events and written as raw hex, so the call to the base level can be
      // checked on all six arguments without disturbing the list of walks.
      base_calls.push_back(fmt::format("VisitSingleMember {:X} {:X} {:X} {:X} {:X} {:X}", c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32,
                                       c.r7.u32, c.r8.u32));
    });
    names[kParent] = "parent";
  }

  // A member of the wanted category (reported) or of no category (walked).
  u32 Member(const std::string& name, bool wanted, u32 at = 0) {
    // A nonzero address places the member inside an enclosing object, for embedded members;
    // otherwise it gets a block of its own. Table and category go together: wanted members are
    // managed, the others plain.
    const u32 m = at != 0 ? at : env.Alloc(96);
    g.Write<u32>(m, wanted ? kManagedVtable : kPlainVtable);
    g.Write<u32>(m + 56, wanted ? kWanted : 0x000FFFFF);
    names[m] = name;
    return m;
  }
  // The low half of a handle is its table slot, the upper half a number that must match the
  // object's own word at +68. Slot 11 gives 0x1000B, with the object's address at byte 44 of the
  // table. A later change of +68 makes the handle stale.
  u32 Handle(u32 object, u32 slot) {
    const u32 handle = 0x10000 | slot;
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(title::kHandleTable + 4 * slot, object);
    return handle;
  }
  // The count sits in the word before the first element, and the returned address is that of the
  // element. An empty list thus yields a non-null pointer with count 0, which is a different case
  // from a null array pointer.
  u32 Counted(const std::vector<u32>& words) {
    const u32 data = env.Alloc(8 + 4 * static_cast<u32>(words.size())) + 4;
    g.Write<u32>(data - 4, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(data + 4 * static_cast<u32>(i), words[i]);
    return data;
  }
  u32 Object(u32 size) {
    const u32 o = env.Alloc(size);
    names[o] = "object";
    return o;
  }
  // An address without a name prints as hex, so an unexpected member can be told from the failure
  // text.
  std::string Name(u32 address) const {
    const auto it = names.find(address);
    return it != names.end() ? it->second : fmt::format("{:X}", address);
  }
  // Both logs are cleared first, so one fixture can run several visits. The arguments land in r3
  // to r8 in this order; 0 for with_callback means that there is no callback.
  void Visit(u32 at, u32 object, u32 with_callback) {
    events.clear();
    base_calls.clear();
    env.Call(at, object, kMask, kParent, with_callback, kArgument, kExtra);
  }

  static constexpr u32 kParent = 0x70000;
  u32 callback = 0;
  std::map<u32, std::string> names;
  std::vector<std::string> events, base_calls;
};

TEST_F(VisitTest, EachClassWalksItsMembersInOrder) {
  struct Case {
    const char* name;
    u32 at;
    // A function rather than a finished address, so that the object is laid out inside its own
    // pass of the loop.
    std::function<u32()> build;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases{
      {"keyed source group", kKeyedSourceGroupVisit,
       [&] {
         const u32 o = Object(28);
         g.Write<u32>(o + 12, Handle(Member("handled", true), 11));
         // The null in the middle must be passed over without ending the array: "b" after it is
         // still reported.
         g.Write<u32>(o + 20, Counted({Member("a", false), 0, Member("b", true)}));
         return o;
       },
       {"report object of parent", "report handled of object", "walk a from object", "report b of object"}},
      {"element definition", kElementDefinitionVisit,
       [&] {
         // The children form a ring: +60 of the object names the first, +68 of a child the next
         // one. The second links back to the first, and the walk has to stop there instead of
         // going round again. The counted array at +72 comes before the ring.
         const u32 o = Object(80);
         g.Write<u32>(o + 72, Counted({Member("owned", false)}));
         const u32 r1 = Member("first child", false), r2 = Member("second child", true);
         g.Write<u32>(r1 + 68, r2);
         g.Write<u32>(r2 + 68, r1);
         g.Write<u32>(o + 60, r1);
         return o;
       },
       {"report object of parent", "walk owned from object", "walk first child from object", "report second child of object"}},
      {"Class354", kClass354Visit,
       [&] {
         const u32 o = Object(128);
         g.Write<u32>(o + 120, Handle(Member("target", false), 12));
         return o;
       },
       {"flagging report of object in parent", "walk target from object"}},
      {"Class194", kClass194Visit,
       [&] {
         // Two members here must leave no line. The handle 0x1000D no longer matches the 0x2000D
         // in the object it leads to, and the pointer at +20 has bit 0 set. The array and the last
         // pointer behind them are still visited.
         const u32 o = Object(40);
         const u32 replaced = Member("replaced", true);
         g.Write<u32>(o + 12, Handle(replaced, 13));
         g.Write<u32>(replaced + 68, 0x20000 | 13);  // its slot now names another object
         g.Write<u32>(o + 20, o | 1);                // the constructor's self-tagged empty slot
         g.Write<u32>(o + 24, Counted({Member("slot", true)}));
         g.Write<u32>(o + 32, Member("last", false));
         return o;
       },
       {"report object of parent", "report slot of object", "walk last from object"}},
      {"Class55D40D7C", kClass55D40D7CVisit,
       [&] {
         // No line reports the object itself from this level. That is left to the base visit,
         // which is faked here and checked through base_calls below.
         const u32 o = Object(96);
         Member("record", true, o + 32);  // always walked, whatever its category
         Member("reference", true, o + 68);
         return o;
       },
       {"walk record from object", "report reference of object"}},
      {"two-member node", kDualMemberNodeVisit,
       [&] {
         // Bit 0 of the pointer at +28 marks it as borrowed, so "borrowed" appears in no line
         // although its address is valid. The embedded member at +8 has no pointer to test.
         const u32 o = Object(36);
         Member("embedded", false, o + 8);
         g.Write<u32>(o + 28, Member("borrowed", false) | 1);
         g.Write<u32>(o + 32, Member("second", true));
         return o;
       },
       {"report object of parent", "walk embedded from object", "report second of object"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 object = c.build();
    Visit(c.at, object, callback);
    EXPECT_EQ(events, c.events);
    if (c.at == kClass55D40D7CVisit) {
      EXPECT_EQ(base_calls, (std::vector<std::string>{fmt::format("VisitSingleMember {:X} {:X} {:X} {:X} {:X} {:X}", object,
                                                                  kMask, kParent, callback, kArgument, kExtra)}))
          << "the base part first, with the same arguments";
    }
  }
}

// A wanted member is dropped, not walked in place of the missing report, and the object itself
// goes unreported too. The unwanted neighbour in the array is still walked.
TEST_F(VisitTest, WithoutACallbackWantedMembersAreNeitherReportedNorWalked) {
  const u32 o = Object(80);
  g.Write<u32>(o + 72, Counted({Member("wanted", true), Member("other", false)}));
  const u32 child = Member("child", true);
  // A ring of one: the child is its own successor, so the walk must end after a single step.
  g.Write<u32>(child + 68, child);
  g.Write<u32>(o + 60, child);
  Visit(kElementDefinitionVisit, o, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"walk other from object"}));
}

TEST_F(VisitTest, EmptyRingsArraysAndZeroHandlesWalkNothing) {
  // The definition and the Class194 object get no writes at all, so the test relies on new blocks
  // reading as zero: null ring, null arrays, handle 0. The group differs in holding an array
  // pointer whose count is 0.
  const u32 definition = Object(80), group = Object(28), node = Object(36), c194 = Object(40);
  g.Write<u32>(group + 20, Counted({}));
  // The embedded member is part of the node and cannot be absent, so it alone is reported while
  // the node's two pointers are null.
  Member("embedded", true, node + 8);
  for (const u32 at : {kElementDefinitionVisit, kKeyedSourceGroupVisit, kClass194Visit}) {
    const u32 o = at == kElementDefinitionVisit ? definition : at == kKeyedSourceGroupVisit ? group : c194;
    Visit(at, o, callback);
    EXPECT_EQ(events, (std::vector<std::string>{"report object of parent"})) << std::hex << at;
  }
  Visit(kDualMemberNodeVisit, node, callback);
  EXPECT_EQ(events, (std::vector<std::string>{"report object of parent", "report embedded of object"}));
}

}  // namespace
}  // namespace corvale::guest::script::elements
