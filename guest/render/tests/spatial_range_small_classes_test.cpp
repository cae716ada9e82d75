// Small classes of the spatial-node range, each called through its guest
// address with fakes at the routines they call.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "guest/render/tests/render_test_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using namespace render::testing;  // NOLINT
using SpatialRangeSmallClassesTest = RenderTest;

constexpr u32 kManagedConstruct = AddressOf(guest::core::routine::ManagedObjectConstruct);
constexpr u32 kManagedDestroy = AddressOf(guest::core::routine::ManagedObjectDestroy);
constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);

// The expectations live in the fixture's helper; this test supplies just the creator's address,
// the figures 112 and 4, and the constructor it should reach.
TEST_F(SpatialRangeSmallClassesTest, Class600CreatorConstructsOnlyWhatTheArenaGives) {
  ExpectCreatorConstructs(0x820BB848, 112, 4, AddressOf(guest::objects::routine::SmallRecordCConstruct));
}

TEST_F(SpatialRangeSmallClassesTest, ConstructorsRunTheirBaseThenStoreTheirTableAndFields) {
  // The title's zero is given the bits of 0.125, so a field loaded from it can be told from one
  // cleared with a literal 0. In the last case +104 must read 0 while +108 and +112 must read
  // 0x3E000000.
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0x3E000000);
  env.PutTitle<u32>(guest::core::title::kFloatOne, 0x3F800000);
  const u32 vmx = AddressOf(guest::render::routine::GetVmxConstants);
  const u32 base76 = AddressOf(guest::objects::routine::FloatPairObjectConstruct);
  struct Case {
    u32 constructor, base, vtable, size;
    std::vector<std::pair<u32, u32>> words;
    std::vector<u32> calls;  // routines called after the base, with the object + offset
  };
  // A row's size is also the offset of the first word the constructor must leave alone. Only the
  // first row has a follow-up call, which takes the object + 96.
  const Case cases[] = {
      {0x820BB7A0, kManagedConstruct, 0x82001F38, 176, {{160, 0x00FF4000}}, {vmx}},
      {0x820BC048, kManagedConstruct, 0x82001F98, 100, {{88, 0}, {92, 0x3F800000}, {96, 0}}, {}},
      {0x820BE6E0, kManagedConstruct, 0x820020A0, 108, {{88, 0}, {92, 0}, {96, 0}, {100, 0}, {104, 0}}, {}},
      {0x820BEC88, base76, 0x82003B10, 128,
       {{104, 0}, {108, 0x3E000000}, {112, 0x3E000000}, {116, 0x3F800000}, {120, 0x3F800000}, {124, 0}}, {}},
  };
  for (const Case& c : cases) {
    journal.clear();
    const u32 object = env.Alloc(c.size + 16);
    // Every word, including 16 bytes past the end, starts as 0xEEEEEEEE. An expected 0 therefore
    // proves a store, and the word at the object's size shows an overrun.
    for (u32 i = 0; i < c.size + 16; i += 4) g.Write<u32>(object + i, 0xEEEEEEEE);
    Track(c.base, 2);
    Track(vmx, 1);
    // The base is a fake that builds nothing, so the table and field values checked below come
    // from the constructor under test. The second argument must reach the base unchanged, and the
    // object's address must come back.
    EXPECT_EQ(env.Call<u32>(c.constructor, object, 0x0E0Eu), object) << Hex(c.constructor);
    std::vector<std::string> expected{Line(c.base, {object, 0x0E0E})};
    for (const u32 call : c.calls) expected.push_back(Line(call, {object + 96}));
    EXPECT_EQ(journal, expected) << Hex(c.constructor);
    EXPECT_EQ(g.Read<u32>(object), c.vtable) << Hex(c.constructor);
    for (const auto& [offset, value] : c.words) EXPECT_EQ(g.Read<u32>(object + offset), value) << Hex(c.constructor) << " +" << offset;
    EXPECT_EQ(g.Read<u32>(object + c.size), 0xEEEEEEEEu) << Hex(c.constructor) << ": past the object";
  }
}

// A vtable of 0 in a row means the destructor goes straight to its body routine and leaves the
// table word as it was.
TEST_F(SpatialRangeSmallClassesTest, DeletingDestructorsFreeOnBitZeroOnly) {
  struct Case {
    u32 destructor, vtable, body;
  };
  const Case cases[] = {
      {0x820BB7F0, 0x82001F38, kManagedDestroy},
      {0x820BC0A0, 0, AddressOf(guest::objects::routine::OwnedMemberHolderDestroyBody)},
      {0x820BE738, 0x820020A0, kManagedDestroy},
      {0x820BEDC0, 0, kManagedDestroy},
  };
  for (const Case& c : cases) {
    // Values 2 and 3 show that bit 1 has no say: 2 must not free, and 3 must free exactly as 1
    // does.
    for (const u32 flags : {0u, 1u, 2u, 3u}) {
      journal.clear();
      const u32 object = env.Alloc(64);
      g.Write<u32>(object, 0x11111111);
      // The fake reads the object's first word while the body is being called, so the journal
      // shows that the table was put back before the body ran and not just by the end.
      F(c.body).Does([&, object](PPCContext& x, u8*) { journal.push_back(Line(c.body, {x.r3.u32, g.Read<u32>(object)})); });
      Track(kObjectFree, 1);
      EXPECT_EQ(env.Call<u32>(c.destructor, object, flags), object);
      std::vector<std::string> expected{Line(c.body, {object, c.vtable != 0 ? c.vtable : 0x11111111})};
      if (flags & 1) expected.push_back(Line(kObjectFree, {object}));
      EXPECT_EQ(journal, expected) << Hex(c.destructor) << " flags " << flags;
    }
  }
}

// The bind looks up the factory by handle, has the slot at +96 filled by the rebind, then works on
// the node it finds there. All that follows the rebind depends on that slot being non-zero.
TEST_F(SpatialRangeSmallClassesTest, Class442BindRebindsThroughALiveFactoryAndUpdatesTheNode) {
  constexpr float kFloor = 0.25f;
  env.PutTitle<float>(guest::core::title::kFloatEpsilon, kFloor);
  const u32 rebind = AddressOf(guest::objects::routine::InstanceSlotRebind);
  const u32 ring = AddressOf(guest::objects::routine::SpatialNodeAddToOwnerRing);
  constexpr u32 kSlot = 0x321;
  const u32 factory = env.Alloc(128);
  // The low part of the handle picks the table entry: 0x00020321 leads to entry 0x321. The factory
  // carries the same full value, so the lookup finds a match.
  const u32 live = 0x00020000 | kSlot;
  g.Write<u32>(factory + members::kObjectHandleOffset, live);
  const u32 node = env.Alloc(256), table = env.Alloc(128), owner = env.Alloc(16);
  g.Write<u32>(node, table);
  // The node's virtual calls go through this table, at entry 13 (+52) and entry 24 (+96), so both
  // must hold callable addresses before the bind runs.
  g.Write<u32>(table + 4 * 13, Track(0x82381400, 3).address());
  g.Write<u32>(table + 4 * 24, Track(0x82381410, 1).address());
  Track(ring, 2);
  struct Case {
    const char* what;
    u32 entry;      // the handle table's entry
    bool fills;     // the rebind leaves the node in the slot
    float value;
    u32 node_owner;
    float stored;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The stored value is the object's +92 raised to the floor of 0.25: 2.5 stays, 0.125 becomes
  // 0.25. A NaN also ends as 0.25, because a comparison with it is false, so the order of the
  // operands in that comparison matters.
  for (const Case& c : {Case{"live", factory, true, 2.5f, owner, 2.5f}, Case{"below the floor", factory, true, 0.125f, 0, kFloor},
                        Case{"unordered", factory, true, nan, 0, kFloor}, Case{"at the floor", factory, true, kFloor, 0, kFloor},
                        Case{"dead factory", 0, false, 2.5f, owner, 0.0f}}) {
    journal.clear();
    g.Write<u32>(guest::core::title::kHandleTable + 4 * kSlot, c.entry);
    const u32 object = env.Alloc(100), binder = 0x0B0B;
    g.Write<u32>(object + 88, live);
    g.Write<float>(object + 92, c.value);
    // The slot starts empty, so a node can get there only through the rebind fake. In the dead
    // factory case it stays 0 and the node must remain untouched.
    g.Write<u32>(object + 96, 0);
    // The update must set bits and keep those already there: 0x0101 with 0x00E0 added gives
    // 0x01E1.
    g.Write<u16>(node + 200, 0x0101);
    g.Write<u32>(node + 244, c.node_owner);
    g.Write<u32>(node + 196, 0xEEEEEEEE);
    F(rebind).Does([&, object](PPCContext& x, u8*) {
      journal.push_back(Line(rebind, {x.r3.u32, x.r4.u32, x.r5.u32, x.r6.u32}));
      if (c.fills) g.Write<u32>(object + 96, node);
    });
    env.Call(0x820BC0F0u, object, binder);
    // The journal fixes the order: rebind, entry 13 with 8 and 0, the owner's ring if the node has
    // an owner at +244, then entry 24. A dead factory is still passed to the rebind, as 0.
    std::vector<std::string> expected{Line(rebind, {binder, object, c.entry, object + 96})};
    if (c.fills) {
      expected.push_back(Line(0x82381400, {node, 8, 0}));
      if (c.node_owner != 0) expected.push_back(Line(ring, {c.node_owner, node}));
      expected.push_back(Line(0x82381410, {node}));
      EXPECT_EQ(g.Read<float>(node + 196), c.stored) << c.what;
      EXPECT_EQ(g.Read<u16>(node + 200), 0x01E1u) << c.what;
    } else {
      EXPECT_EQ(g.Read<u32>(node + 196), 0xEEEEEEEEu) << c.what << ": nothing else happens";
    }
    EXPECT_EQ(journal, expected) << c.what;
  }
}

TEST_F(SpatialRangeSmallClassesTest, TypeWordsAndTheRecordBodyCopy) {
  // Each routine asks its getter for a descriptor and returns one word of it. The last two share a
  // getter and differ in the offset, +20 against +24.
  for (const auto& [routine, getter, word] : {std::tuple{0x820BE320u, 0x820B55D8u, 20u}, std::tuple{0x820BE798u, 0x820B5650u, 20u},
                                              std::tuple{0x820BE7C0u, 0x820B5650u, 24u}}) {
    Answer(getter, Descriptor(1, 0xAAAA0020, 0xBBBB0024));
    EXPECT_EQ(env.Call<u32>(routine, 0u), word == 20 ? 0xAAAA0020u : 0xBBBB0024u) << Hex(routine);
    // With no descriptor the routine must answer 0 and not read through the null pointer.
    Answer(getter, 0);
    EXPECT_EQ(env.Call<u32>(routine, 0u), 0u) << Hex(routine);
  }
  const u32 to = env.Alloc(80), from = env.Alloc(80);
  for (u32 i = 0; i < 80; i += 4) {
    g.Write<u32>(from + i, 0x01000000 + i);
    g.Write<u32>(to + i, 0xEEEEEEEE);
  }
  env.Call(0x820BC2C8u, to, from);
  // The copy covers bytes 4 to 71, which is 17 words. The destination keeps its own first word and
  // the two words at +72 and +76.
  for (u32 i = 0; i < 80; i += 4) {
    EXPECT_EQ(g.Read<u32>(to + i), i >= 4 && i < 72 ? 0x01000000 + i : 0xEEEEEEEEu) << i;
  }
}

}  // namespace
}  // namespace corvale::guest::render
