// Partner linking over the circular list, the cube-map slot upkeep, the
// handle redirects and the indexed float binding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::world {
namespace {

inline constexpr u32 kLink = 0x82104A38, kTrack = 0x82104B58, kRedirectA = 0x82105490, kRedirectB = 0x82105500,
                     kBind = 0x82105200;
inline constexpr u32 kHandles = 0x82420300, kListHead = 0x8244DEA0, kServices = 0x8244DEA4;

class ObjectLinksTest : public guest::testing::GuestTest {
 protected:
  // An object registered under table slot `slot` with a live handle.
  u32 Object(u32 slot) {
    const u32 object = env.Alloc(272);
    // The handle at +68 carries the slot in its low half and a generation of 1 in its upper half,
    // so slot 5 gives 0x00010005.
    g.Write<u32>(object + 68, 0x00010000 | slot);
    g.Write<u32>(kHandles + 4 * slot, object);
    return object;
  }
  u32 Handle(u32 object) const { return g.Read<u32>(object + 68); }
  // Raising the upper half by one leaves the table entry in place but makes older copies of the
  // handle stale: for slot 15, 0x0001000F becomes 0x0002000F.
  void Kill(u32 object) { g.Write<u32>(object + 68, Handle(object) + 0x10000); }
  std::vector<u32> queried;
};

TEST_F(ObjectLinksTest, ObjectsWithoutALivePartnerTakeAFreeFoundObject) {
  const u32 a = Object(1), b = Object(2), c = Object(3);
  const u32 free_found = Object(11), held_found = Object(12), dead_found = Object(13), holder = Object(14);
  g.Write<u32>(a + 120, b);
  g.Write<u32>(b + 120, c);
  g.Write<u32>(c + 120, a);
  g.Write<u32>(kListHead, a);
  const u32 old_partner = Object(15);
  // The handle is stored before Kill changes it. In the other order a would hold the new value,
  // the partner would count as live and a would not be queried.
  g.Write<u32>(a + 116, Handle(old_partner));
  Kill(old_partner);  // a's partner was deleted: a is linked again
  g.Write<u32>(a + 112, free_found);
  g.Write<u32>(b + 112, held_found);
  g.Write<u32>(held_found + 252, Handle(holder));
  g.Write<u32>(c + 112, dead_found);
  g.Write<u32>(kHandles + 4 * 13, 0);  // the found object left the handle table
  env.FakeAt(0x820F3A90).Does([this](PPCContext& x, u8*) {
    EXPECT_EQ(x.r4.u32, 0u);
    queried.push_back(x.r3.u32);
    x.r3.u64 = x.r3.u32;  // the query record names the object found
  });
  // The fake stores its second argument at +252 of its first, which lets the test read back who
  // holds a found object after the linking.
  env.FakeAt(0x820BB9E8).Does([](PPCContext& x, u8* base) { Guest(x, base).Write<u32>(x.r3.u32 + 252, x.r4.u32); });
  env.Call(kLink);
  EXPECT_EQ(queried, (std::vector<u32>{free_found, held_found, dead_found}));
  EXPECT_EQ(g.Read<u32>(a + 116), Handle(free_found));
  EXPECT_EQ(g.Read<u32>(free_found + 252), Handle(a));
  EXPECT_EQ(g.Read<u32>(b + 116), 0u) << "the found object's holder is live";
  EXPECT_EQ(g.Read<u32>(c + 116), 0u) << "the found object died";
  queried.clear();
  env.Call(kLink);
  // free_found is missing here because a's +116 now holds its live handle; b and c still have no
  // partner, so what they found is queried again.
  EXPECT_EQ(queried, (std::vector<u32>{held_found, dead_found})) << "a keeps its live partner";

  // A list that never comes back to its first object ends after 65,536 steps.
  g.Write<u32>(c + 120, b);
  // With c pointing to b, the walk from a goes round b and c and never meets a again. Both get a
  // live partner first, so the long walk needs no query.
  for (u32 o : {b, c}) g.Write<u32>(o + 116, Handle(holder));
  env.Call(kLink);
  g.Write<u32>(kListHead, 0);
  env.Call(kLink);  // an empty list
}

TEST_F(ObjectLinksTest, CubeMapSlotsAreTouchedOrAcquiredOnlyForAskingEvents) {
  const u32 object = Object(4), event = env.Alloc(8);
  u32 owned = 0;
  std::vector<std::string> log;
  env.FakeAt(0x820DD608).Does([&](PPCContext& x, u8*) { x.r3.u64 = owned; });
  env.FakeAt(0x820DD678).Does([&](PPCContext& x, u8*) { log.push_back("touch " + std::to_string(x.r3.u32)); });
  env.FakeAt(0x820DD780).Does([&](PPCContext& x, u8*) { log.push_back("acquire " + std::to_string(x.r3.u32)); });
  struct Case {
    u32 flags, owned, target;
    std::vector<std::string> want;
  };
  const std::string h = std::to_string(Handle(object));
  // The logged number is the object's handle, not its address, and a target of 0 is passed on as
  // 0. The 0x42 row sets 0x40 together with 0x2 and expects no call.
  const std::vector<Case> cases = {{0x2, 1, object, {}},           {0x42, 1, object, {}},
                                   {0x80, 1, object, {}},          {0x1, 1, object, {"touch " + h}},
                                   {0x40, 0, object, {"acquire " + h}}, {0x4, 0, 0, {"acquire 0"}}};
  for (const Case& c : cases) {
    log.clear();
    owned = c.owned;
    g.Write<u32>(event + 4, c.flags);
    env.Call(kTrack, c.target, event);
    EXPECT_EQ(log, c.want) << c.flags;
  }
}

TEST_F(ObjectLinksTest, RedirectsGiveTheServicesHandleForTheFocusObject) {
  const u32 focus = Object(5), other = Object(6), services = env.Alloc(256), out = env.Alloc(4);
  g.Write<u32>(kServices, services);
  g.Write<u32>(services + 220, 0xABCD0001);
  g.Write<u32>(0x82451E90, Handle(focus));
  struct Case {
    u32 routine, object, want;
  };
  // In these cases the two routines differ only for an object that is not the focus: the first
  // gives back that object's own handle, the second gives 0.
  const std::vector<Case> cases = {{kRedirectA, focus, 0xABCD0001}, {kRedirectA, other, Handle(other)},
                                   {kRedirectA, 0, 0},              {kRedirectB, focus, 0xABCD0001},
                                   {kRedirectB, other, 0},          {kRedirectB, 0, 0}};
  for (const Case& c : cases) {
    // Filling the word first tells a stored 0 from a result that was never written.
    g.Write<u32>(out, 0xFFFFFFFF);
    EXPECT_EQ(env.Call<u32>(c.routine, out, 1u, 2u, c.object), out);
    EXPECT_EQ(g.Read<u32>(out), c.want) << c.routine << " " << c.object;
  }
}

TEST_F(ObjectLinksTest, TheIndexedFloatIsBoundWhileItsIndexIsInRange) {
  g.Write<float>(0x82000A0C, 0.0f);
  g.Write<float>(0x82000A10, 1.0f);
  const u32 bound = Object(7), member = env.Alloc(64), binding = env.Alloc(16), context = env.Alloc(1024);
  // The array starts four bytes into its block because its count sits in the word before the first
  // element, at array - 4.
  const u32 services = env.Alloc(256), array = env.Alloc(16) + 4, table = env.Alloc(16);
  g.Write<u32>(kServices, services);
  g.Write<u32>(services + 104, array);
  g.Write<u32>(array - 4, 0xC0000003);  // three elements; the top bits are flags
  g.Write<u32>(binding + 8, Handle(bound));
  for (u32 i = 0; i < 3; ++i) g.Write<float>(table + 4 * i, 10.0f + static_cast<float>(i));
  u32 part = member;
  env.FakeAt(0x820E3FE0).Does([&](PPCContext& x, u8*) {
    EXPECT_EQ(x.r3.u32, binding + 8);
    x.r3.u64 = part;
  });
  std::vector<float> bound_values;
  env.FakeAt(0x820AD658).Does([&](PPCContext& x, u8* base) {
    Guest guest(x, base);
    // The arguments 2, 4, 5 and 6 of the call below arrive in r3 to r6; the context between them
    // is not handed on, and r7 points to the value.
    EXPECT_EQ((std::vector<u32>{x.r3.u32, x.r4.u32, x.r5.u32, x.r6.u32}), (std::vector<u32>{2, 4, 5, 6}));
    EXPECT_EQ(guest.Read<float>(x.r7.u32 + 12), 0.0f);
    bound_values.push_back(guest.Read<float>(x.r7.u32));
  });
  struct Case {
    u16 index;
    u32 table;
    u32 member;
    bool live;
    std::vector<float> want;
  };
  // Index 2 reads 10 + 2 = 12, while index 3 equals the count and binds nothing. Without a table
  // the value is the 1.0 stored at 0x82000A10. A zero member or a stale handle binds nothing even
  // though index 0 is in range.
  const std::vector<Case> cases = {{2, table, member, true, {12.0f}}, {3, table, member, true, {}},
                                   {0, 0, member, true, {1.0f}},      {0, table, 0, true, {}},
                                   {0, table, member, false, {}}};
  for (const Case& c : cases) {
    bound_values.clear();
    g.Write<u16>(member + 54, c.index);
    g.Write<u32>(context + 808, c.table);
    part = c.member;
    g.Write<u32>(binding + 8, c.live ? Handle(bound) : Handle(bound) + 0x10000);
    env.Call(kBind, binding, 2u, context, 4u, 5u, 6u);
    EXPECT_EQ(bound_values, c.want) << c.index;
  }
}

}  // namespace
}  // namespace corvale::guest::world
