// The resource queries of scene nodes: default and variant picks with the
// linked settings' switch and the optional object, the describe virtuals'
// outputs (aligned vector, stacked byte outputs, the shared state's
// alternatives) and the node word setter.
#include <bit>

#include "guest/kit/stack_arguments.h"
#include "guest/render/tests/spatial_node_fixture.h"

namespace corvale::guest::render {
namespace {

namespace title = guest::core::title;
using testing::FakeFunction;

constexpr u32 kQueryDefault = AddressOf(guest::render::routine::QueryDefaultResourceObject);
constexpr u32 kQueryVariant = AddressOf(guest::render::routine::QueryVariantResourceObject);
constexpr u32 kQuery627 = AddressOf(guest::render::routine::Class627NodeQueryVariantResourceObject);
constexpr u32 kDescribeDefault = AddressOf(guest::render::routine::DescribeOutputsDefault);
constexpr u32 kDescribeShared = AddressOf(guest::render::routine::DescribeOutputsShared);
constexpr u32 kWord25 = AddressOf(guest::render::routine::StoreNodeWord25);

class ResourceQueriesTest : public testing::SpatialNodeFixture {};

TEST_F(ResourceQueriesTest, PicksByVariantAndPresence) {
  const u32 picked = Live(4);
  Live(3);
  const u32 node = NewNode(520);
  const u32 settings = env.Alloc(128);
  // The faked query's answer decides whether a variant is wanted at all; 0 forces variant 0, and
  // both nonzero answers used below, 1 and 2, behave alike.
  FakeFunction& query = env.FakeAt(AddressOf(guest::objects::routine::QueryThroughVirtuals));
  struct Picker {
    const char* name;
    u32 routine, picker;
  };
  const Picker pickers[] = {
      {"scene node", kQueryVariant, AddressOf(guest::render::routine::RenderContextPickVariantResource)},
      {"Class627Node", kQuery627, AddressOf(guest::render::routine::RenderContextPickResourceFrom296)},
  };
  struct Case {
    const char* name;
    s32 asked;
    bool linked;
    u8 setting;
    u32 handle;
    u32 variant, present;
  };
  // For a nonzero answer the switch byte picks variant 1 when clear and 2 when set. The last row
  // leaves the byte at 1 but unlinks the settings, so getting variant 1 proves the missing object
  // is handled before the switch counts.
  const Case cases[] = {
      {"unqueried: variant 0 whatever the switch", 0, true, 1, HandleOf(3), 0, 1},
      {"switch 0", 1, true, 0, HandleOf(3), 1, 1},
      {"switch set, stale object", 1, true, 1, HandleOf(3) + 0x20000, 2, 0},
      {"no optional object", 2, true, 1, 0, 2, 0},
      {"no linked object reads as switch 0", 1, false, 1, HandleOf(3), 1, 1},
  };
  for (const Picker& p : pickers) {
    u32 answer = HandleOf(4);
    // The picker returns its handle through the address in r3. It holds answer by reference, so
    // assigning answer later changes what the next call writes.
    FakeFunction& pick = env.FakeAt(p.picker).Does([&](PPCContext& c, u8* b) { Guest(c, b).Write<u32>(c.r3.u32, answer); });
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << p.name << ": " << c.name);
      query.Returns(static_cast<u64>(c.asked));
      g.Write<u8>(settings + 104, c.setting);
      g.At<SpatialNode>(node).linked_object = c.linked ? settings : 0;
      // The optional object is judged by whether its handle is live, not by whether it is nonzero:
      // the stale handle reports 0 for presence just as handle 0 does.
      g.Write<u32>(node + 416, c.handle);
      // The result is the object's address, resolved from the handle the picker wrote, while 0xC0
      // only has to reach the picker unchanged.
      EXPECT_EQ(env.Call<u32>(p.routine, node, 0xC0u), picked);
      EXPECT_EQ(pick.calls().back().r[1], 0xC0u);
      EXPECT_EQ(pick.calls().back().r[2], c.variant);
      EXPECT_EQ(pick.calls().back().r[3], c.present);
    }
    answer = HandleOf(4) + 0x20000;  // the provider's handle is dead
    EXPECT_EQ(env.Call<u32>(p.routine, node, 0xC0u), 0u);
  }

  u32 answer = HandleOf(4);
  FakeFunction& pick = env.FakeAt(AddressOf(guest::render::routine::RenderContextPickDefaultResource))
                           .Does([&](PPCContext& c, u8* b) { Guest(c, b).Write<u32>(c.r3.u32, answer); });
  EXPECT_EQ(env.Call<u32>(kQueryDefault, node, 0xC0u), picked);
  EXPECT_EQ(pick.calls().back().r[1], 0xC0u);
  answer = 0;
  EXPECT_EQ(env.Call<u32>(kQueryDefault, node, 0xC0u), 0u);
}

TEST_F(ResourceQueriesTest, DescribeOutputs) {
  const u32 node = NewNode(520);
  // Each element equals its index, so the fourth row reads 12, 13, 14, 15 and cannot be mistaken
  // for another row or for a column.
  for (u32 i = 0; i < 16; ++i) g.At<SpatialNode>(node).world_matrix[i] = static_cast<float>(i);
  const u32 settings = env.Alloc(128);
  const u32 shared = env.Alloc(256);
  g.Write<u32>(shared + 116, 0x116);
  g.Write<u32>(shared + 120, 0x120);
  struct Case {
    const char* name;
    u32 routine;
    bool linked, global;
    u8 setting;
    u32 second;
  };
  // The default routine gives 0 for the second output even with everything present. The shared one
  // takes the word at 116 or 120 by the switch, falls back to 116 without a linked object, and
  // gives 0 without shared state.
  const Case cases[] = {
      {"default", kDescribeDefault, true, true, 1, 0},
      {"shared, switch 0", kDescribeShared, true, true, 0, 0x116},
      {"shared, switch set", kDescribeShared, true, true, 1, 0x120},
      {"shared, no linked object", kDescribeShared, false, true, 1, 0x116},
      {"shared, no shared state", kDescribeShared, true, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u8>(settings + 104, c.setting);
    g.At<SpatialNode>(node).linked_object = c.linked ? settings : 0;
    g.Write<u32>(title::kSceneServices, c.global ? shared : 0);
    // A new block filled with 0xDD per case exposes stores that are missing or too wide.
    const u32 out = env.Alloc(64);
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(out + i, 0xDDDDDDDD);
    {
      // Eight arguments fill the registers, so those with indices 8 and 9 go on the guest stack.
      // The frame must stay alive across the call, and the inner scope ends it before the outputs
      // are read.
      GuestFrame frame(g, StackArgumentFrameLocals(9));
      WriteStackArgument(g, frame, 8, out + 12);
      WriteStackArgument(g, frame, 9, out + 13);
      // The vector's address is deliberately 7 bytes past out + 32. The store drops the low four
      // address bits, so the lanes are expected at out + 32.
      env.Call(c.routine, node, 0u, 0u, 0u, out, out + 4, out + 8, out + 32 + 7);
    }
    EXPECT_EQ(g.Read<u32>(out), 0u);
    EXPECT_EQ(g.Read<u32>(out + 4), c.second);
    EXPECT_EQ(g.Read<u8>(out + 8), 1);
    // The byte after the flag keeps its fill, which shows a one-byte store and not a word.
    EXPECT_EQ(g.Read<u8>(out + 9), 0xDD);
    EXPECT_EQ(g.Read<u8>(out + 12), 0);
    EXPECT_EQ(g.Read<u8>(out + 13), 0);
    EXPECT_EQ(g.Read<u8>(out + 14), 0xDD);
    for (u32 lane = 0; lane < 4; ++lane) EXPECT_EQ(g.Read<float>(out + 32 + 4 * lane), 12.0f + static_cast<float>(lane));
  }
}

TEST_F(ResourceQueriesTest, TheNodeWordIsSetOnlyByTheFlagsLowByte) {
  const u32 node = NewNode(520);
  g.At<SpatialNode>(node).resource_field = 7;
  // 0x100 is nonzero but its low byte is 0, so the 7 survives; 0x101 stores 25. The middle
  // argument is 1 in the first call and 0 in the second, so it cannot be what decides.
  env.Call(kWord25, node, 1u, u32{0x100});
  EXPECT_EQ(g.At<SpatialNode>(node).resource_field, 7);
  env.Call(kWord25, node, 0u, u32{0x101});
  EXPECT_EQ(g.At<SpatialNode>(node).resource_field, 25);
}

}  // namespace
}  // namespace corvale::guest::render
