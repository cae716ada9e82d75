// The scene hub's binding refresh and Class29's source binding, with the
// routines they hand on to faked.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

// Both fixtures use Live to give objects handles that the routines can resolve, and both lay their
// objects out by byte offset in guest memory. The refresh tests call kRefreshBindings on a hub and
// follow its instance slots, its float array, its companion and its attached node, mostly through
// the calls that the fakes record. The source tests call kBindSource on a node and follow the path
// from the node's linked object through a handle to a source, whose counts, float and box end up
// in the node's work arrays, property and radius. Several fakes write guest memory that the
// routine reads back, so they have to be in place before the call.
constexpr u32 kRefreshBindings = 0x8213F380, kBindSource = 0x8213EF50;

class LiveObjects : public GuestTest {
 protected:
  // An object with a live handle; returns the handle.
  u32 Live(u32 object) {
    // Each call takes a new table entry, starting with handle 0x00010060. Calling it twice for one
    // object overwrites +68, so the earlier handle stops resolving.
    const u32 handle = 0x00010000 | next++;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    g.Write<u32>(object + 68, handle);
    return handle;
  }
  u32 next = 0x60;
};

class HubRefreshTest : public LiveObjects {
 protected:
  void SetUp() override {
    hub = env.Alloc(528);
    context = env.Alloc(64);
    const u32 heap = env.Alloc(16), table = env.Alloc(32);
    // The size comes in r4 and the block goes back in r3. The flag is read at call time, so a test
    // can make allocation fail after SetUp.
    allocate = &env.AddFake("allocate").Does([this](PPCContext& c, u8*) { c.r3.u64 = refuse ? 0 : env.Alloc(c.r4.u32); });
    // Slot 4 of the heap's table; the routine finds the heap through context +40.
    g.Write<u32>(table + 16, allocate->address());
    g.Write<u32>(heap, table);
    g.Write<u32>(context + 40, heap);
    // This 3 is the element count that the float array resize is later expected to receive.
    env.FakeAt(AddressOf(guest::world::routine::CountAtOwnerRoot)).Returns(3);
    resize = &env.FakeAt(AddressOf(guest::input::routine::FloatArrayResize));
    destroy = &env.AddFake("slot 9");
    instance_table = env.Alloc(64);
    g.Write<u32>(instance_table + 36, destroy->address());
    // Stands for the real rebind by making an instance of the source in r5 and storing it at the
    // address in r6, so that the hub slot can be read back afterwards.
    rebind = &env.FakeAt(AddressOf(guest::objects::routine::InstanceSlotRebind)).Does([this](PPCContext& c, u8* b) {
      Guest(c, b).Write<u32>(c.r6.u32, Instance(c.r5.u32));
    });
    env.FakeAt(AddressOf(routine::Array12Resize)).Returns(1);
    node_step = &env.AddFake("node slot 6");
    // All 16 slots lead to one fake, so a virtual call on the node through any of them shows up in
    // the call count.
    for (u32 i = 0; i < 16; ++i) env.PutTitle<u32>(guest::render::title::kAttachedNodeVtable + 4 * i, node_step->address());
    // The companion is alive unless a case kills it.
    const u32 companion = env.Alloc(96);
    g.Write<u32>(hub + 460, Live(companion));
  }
  // The source at +240 is what a refresh compares with the target of the hub's handle; the table
  // lets the instance be destroyed through slot 9.
  u32 Instance(u32 source) {
    const u32 instance = env.Alloc(256);
    g.Write<u32>(instance, instance_table);
    g.Write<u32>(instance + 240, source);
    return instance;
  }
  u32 hub = 0, context = 0, instance_table = 0;
  bool refuse = false;
  FakeFunction *allocate = nullptr, *resize = nullptr, *destroy = nullptr, *rebind = nullptr, *node_step = nullptr;
};

TEST_F(HubRefreshTest, InstancesAreKeptRemadeOrReleasedByTheirHandles) {
  const u32 a = env.Alloc(96), b = env.Alloc(96), b2 = env.Alloc(96), c = env.Alloc(96);
  // The handle at +284 + 4 * i goes with the instance at +512 + 4 * i. Here i = 0 still matches, i
  // = 1 has changed its source and i = 2 is dead.
  g.Write<u32>(hub + 284, Live(a));
  const u32 kept = Instance(a);
  g.Write<u32>(hub + 512, kept);
  g.Write<u32>(hub + 288, Live(b2));  // re-pointed from b to b2
  const u32 old = Instance(b);
  g.Write<u32>(hub + 516, old);
  // Adding 0x20000 turns the upper half from 1 into 3 and leaves the table index alone, so the
  // lookup finds c but the handles differ.
  g.Write<u32>(hub + 292, Live(c) + 0x20000);  // dead
  const u32 dead = Instance(c);
  g.Write<u32>(hub + 520, dead);
  // While this handle is live the float array takes its size from the faked count of 3.
  g.Write<u32>(hub + 100, Live(env.Alloc(96)));
  env.Call(kRefreshBindings, hub, context);

  EXPECT_EQ(g.Read<u32>(hub + 512), kept) << "the same source keeps its instance";
  const u32 remade = g.Read<u32>(hub + 516);
  EXPECT_NE(remade, old);
  EXPECT_EQ(g.Read<u32>(remade + 240), b2);
  EXPECT_EQ(g.Read<u32>(hub + 520), 0u) << "a dead handle leaves its slot empty";
  // The re-pointed and the dead instance are released, in slot order; the kept one must not appear
  // here.
  ASSERT_EQ(destroy->calls().size(), 2u);
  EXPECT_EQ(destroy->calls()[0].r[0], old);
  EXPECT_EQ(destroy->calls()[0].r[1], 1u);
  EXPECT_EQ(destroy->calls()[1].r[0], dead);
  // Only the re-pointed slot is rebound. The last argument is the address of the slot, not the
  // instance in it.
  ASSERT_EQ(rebind->calls().size(), 1u);
  EXPECT_EQ((std::vector<u64>{rebind->calls()[0].r[0], rebind->calls()[0].r[1], rebind->calls()[0].r[2], rebind->calls()[0].r[3]}),
            (std::vector<u64>{context, hub, b2, hub + 516}));
  ASSERT_EQ(resize->calls().size(), 1u);
  EXPECT_EQ(resize->calls()[0].r[0], hub + 104);
  EXPECT_EQ(resize->calls()[0].r[1], 3u);

  // The attached node: made once, stepped with the context on every call.
  const u32 node = g.Read<u32>(hub + 524);
  ASSERT_NE(node, 0u);
  EXPECT_EQ(g.Read<u32>(node), guest::render::title::kAttachedNodeVtable);
  g.Write<u32>(hub + 100, 0);  // now dead: the float array shrinks to nothing
  env.Call(kRefreshBindings, hub, context);
  EXPECT_EQ(g.Read<u32>(hub + 524), node);
  EXPECT_EQ(resize->calls().back().r[1], 0u);
  // One allocation over two refreshes: the second finds the node at +524 and uses it again.
  EXPECT_EQ(allocate->calls().size(), 1u);
  ASSERT_EQ(node_step->calls().size(), 2u);
  EXPECT_EQ((std::vector<u64>{node_step->calls()[1].r[0], node_step->calls()[1].r[1], node_step->calls()[1].r[2]}),
            (std::vector<u64>{node, context, 1}));
}

TEST_F(HubRefreshTest, AMissingCompanionIsMadeMarkedAndNamedAndNothingIsUsedThatCouldNotBeMade) {
  const u32 type = env.Alloc(44);
  env.FakeAt(AddressOf(routine::Class790GetType)).Returns(type);
  // The made object's slot 0 returns the same type as Class790GetType, so the two agree if they
  // are compared.
  FakeFunction& type_of = env.AddFake("slot 0").Returns(type);
  FakeFunction& registered = env.AddFake("slot 13");
  const u32 table = env.Alloc(64);
  g.Write<u32>(table, type_of.address());
  g.Write<u32>(table + 52, registered.address());
  u32 made = 0;
  // The two words behind r5 are checked inside the fake, while the caller's block is sure to be
  // filled. The object returned is read through a reference, so it is null until the test sets it.
  FakeFunction& create = env.FakeAt(AddressOf(guest::core::routine::CreateRecordObject)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    EXPECT_EQ(guest.Read<u32>(c.r5.u32), 1u);
    EXPECT_EQ(guest.Read<u32>(c.r5.u32 + 4), 1u);
    c.r3.u64 = made;
  });
  FakeFunction& name = env.FakeAt(AddressOf(guest::core::routine::ObjectNameFormat));
  env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(0);

  // Nothing can be made: no companion, no node, nothing marked or stepped.
  g.Write<u32>(hub + 460, 0);
  // Both ways of making something now fail: the create fake returns 0 for the companion and the
  // heap returns 0 for the node.
  refuse = true;
  env.Call(kRefreshBindings, hub, context);
  EXPECT_EQ(create.calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(hub + 460), 0u);
  EXPECT_TRUE(name.calls().empty());
  EXPECT_EQ(g.Read<u32>(hub + 524), 0u);
  EXPECT_TRUE(node_step->calls().empty());

  // The same hub is refreshed again, which shows that a failed attempt does not stop a later one.
  made = env.Alloc(96);
  g.Write<u32>(made, table);
  const u32 handle = Live(made);
  g.Write<u32>(made + 56, 0x1);
  refuse = false;
  env.Call(kRefreshBindings, hub, context);
  EXPECT_EQ(create.calls().back().r[1], type);
  EXPECT_EQ(g.Read<u32>(hub + 460), handle);
  // Bits 0x20 and 0x80 are added and the 0x1 that was there stays: 0x1 | 0xA0 = 0xA1.
  EXPECT_EQ(g.Read<u32>(made + 56), 0xA1u);
  ASSERT_EQ(name.calls().size(), 1u);
  EXPECT_EQ(name.calls()[0].r[0], made + 8u);
  EXPECT_EQ(name.calls()[0].r[1], guest::render::title::kHubCompanionName);
  EXPECT_EQ(registered.calls().size(), 1u);
  EXPECT_EQ(node_step->calls().size(), 1u);

  // A live companion is left alone.
  env.Call(kRefreshBindings, hub, context);
  // The count covers the whole test: one failed attempt, one that succeeded and none for this last
  // refresh.
  EXPECT_EQ(create.calls().size(), 2u);
}

// ---------------------------------------------------------------------------

class SourceBindingTest : public LiveObjects {
 protected:
  void SetUp() override {
    // A value other than the -1 in the constant's name, so a result equal to K shows that the
    // routine loaded the title word.
    k = -0.5f;
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, k);
    // With the minimum above the maximum on all axes, a box that nothing fills in counts as empty.
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1e30f);
    env.PutTitle<float>(guest::core::title::kBoxHigh, -1e30f);
    node = env.Alloc(288);
    linked = env.Alloc(96);
    property = &env.FakeAt(AddressOf(routine::SetFloatProperty));
    env.FakeAt(AddressOf(routine::CombineHandleTargetFlags)).Returns(0x0A05);
    // Work arrays: a fresh counted array of the count, its words the fill.
    auto words = [this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 n = c.r4.u32, field = c.r3.u32, fill = guest.Read<u32>(c.r5.u32);
      // The count word lies just before the data. At least one data word is allocated, although a
      // count of zero leaves the field null below.
      const u32 data = env.Alloc(4 + 4 * std::max(n, 1u)) + 4;
      guest.Write<u32>(data - 4, n);
      for (u32 i = 0; i < n; ++i) guest.Write<u32>(data + 4 * i, fill | 0xF0000000);  // stale words to be cleared
      guest.Write<u32>(field, n != 0 ? data : 0);
      c.r3.u64 = 1;
    };
    env.FakeAt(AddressOf(guest::script::routine::PointerArrayAssignResized)).Does(words);
    env.FakeAt(AddressOf(guest::core::routine::PointerArraySetCountB)).Does(words);
    // Writes the test's current box to the buffer in r4 as eight floats, the four minimum lanes
    // first, so a case can change the box between calls.
    bounds_slot = &env.AddFake("slot 23").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      for (u32 i = 0; i < 8; ++i) guest.Write<float>(c.r4.u32 + 4 * (i < 4 ? i : i + 0), box[i]);
    });
    bounds_table = env.Alloc(128);
    g.Write<u32>(bounds_table + 92, bounds_slot->address());
  }
  // A source with n elements at +400 and m at +412 and, when asked, a bounds object.
  u32 Source(u32 n, u32 m, bool bounds) {
    const u32 source = env.Alloc(432);
    // The float that the routine is expected to hand to SetFloatProperty.
    g.Write<float>(source + 92, 7.0f);
    // Only the count words are filled in; the element words are left as allocated.
    for (const auto& [at, count] : {std::pair{400u, n}, std::pair{412u, m}}) {
      const u32 data = env.Alloc(4 + 4 * count) + 4;
      g.Write<u32>(data - 4, count);
      g.Write<u32>(source + at, data);
    }
    if (bounds) {
      const u32 object = env.Alloc(16);
      g.Write<u32>(object, bounds_table);
      g.Write<u32>(source + 420, object);
    }
    return source;
  }
  float Radius() { return g.Read<float>(node + 248); }
  float k = 0;
  float box[8] = {};
  u32 node = 0, linked = 0, bounds_table = 0;
  FakeFunction *property = nullptr, *bounds_slot = nullptr;
};

TEST_F(SourceBindingTest, WithoutASourceThePropertyAndRadiusAreKAndTheWorkArraysEmpty) {
  // Two ways to have no source: the node links to nothing, or the linked object's handle at +88
  // does not resolve.
  for (const bool has_linked : {false, true}) {
    SCOPED_TRACE(has_linked ? "a dead source handle" : "no linked object");
    g.Write<u32>(node + 240, has_linked ? linked : 0);
    g.Write<u32>(linked + 88, 0x00990099);  // names nothing
    // A marker that must survive, since the mask is replaced only when the layer list at +92 is
    // live.
    g.Write<u16>(node + 202, 0x1234);
    g.Write<u32>(linked + 92, 0x00980098);  // a dead layer list: the mask stays
    g.Write<u32>(node + 272, 0xC0C0C0C0);
    env.Call(kBindSource, node);
    EXPECT_EQ(property->calls().back().f[0], k);
    EXPECT_EQ(Radius(), k) << "the empty box gives K";
    EXPECT_EQ(g.Read<u32>(node + 264), 0u);
    EXPECT_EQ(g.Read<u32>(node + 268), 0u);
    EXPECT_EQ(g.Read<u32>(node + 272), 0xC0C0C0C0u) << "C is left as it was";
    EXPECT_EQ(g.Read<u16>(node + 202), 0x1234);
  }
}

TEST_F(SourceBindingTest, ASourceSizesAndClearsTheWorkArraysAndItsBoxGivesTheRadius) {
  struct Case {
    const char* name;
    float box[8];  // min x y z w, max x y z w
  };
  const Case cases[] = {
      {"an ordinary box", {-1, -2, -3, 0, 4, 5, 6, 0}},
      {"inverted in one lane", {5, -2, -3, 0, 4, 5, 6, 0}},
      {"inverted in two lanes", {5, 6, -3, 0, 4, 5, 6, 0}},
      {"inverted in every lane", {5, 6, 7, 0, 4, 5, 6, 0}},
  };
  g.Write<u32>(node + 240, linked);
  const u32 layers = env.Alloc(96);
  // With a live layer list the mask at +202 becomes the 0x0A05 of the faked flag routine.
  g.Write<u32>(linked + 92, Live(layers));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::copy(std::begin(c.box), std::end(c.box), box);
    // Each case gets a new source and handle, so the work arrays are sized again from 3 and 2
    // elements.
    g.Write<u32>(linked + 88, Live(Source(3, 2, true)));
    env.Call(kBindSource, node);
    EXPECT_EQ(property->calls().back().f[0], 7.0f);
    EXPECT_EQ(g.Read<u16>(node + 202), 0x0A05);
    float want = k;
    // A box inverted on one or two axes is still measured; only one inverted on all three is empty
    // and gives K.
    const bool inverted = box[0] > box[4] && box[1] > box[5] && box[2] > box[6];
    if (!inverted) {
      // Bits 0, 1 and 2 of the corner number choose the maximum for x, y and z. For the ordinary
      // box corner 7 is (4, 5, 6), the farthest: 16 + 25 + 36 = 77, so the radius is about 8.775.
      for (u32 corner = 0; corner < 8; ++corner) {
        const float x = box[(corner & 1) ? 4 : 0], y = box[(corner & 2) ? 5 : 1], z = box[(corner & 4) ? 6 : 2];
        // Each product and sum is rounded to single precision, because the radius is compared
        // exactly.
        want = std::max(want, static_cast<float>(static_cast<float>(static_cast<float>(x * x) + static_cast<float>(y * y)) +
                                                 static_cast<float>(z * z)));
      }
      want = std::sqrt(want);
    }
    EXPECT_EQ(Radius(), want);
    // These two fields hold an array of one array, sized by the source's count at +400; the field
    // at +272 holds a flat array sized by the count at +412.
    for (const u32 work : {264u, 268u}) {
      const u32 outer = g.Read<u32>(node + work);
      ASSERT_EQ(core::CountedArrayCount(g, outer), 1u);
      const u32 inner = g.Read<u32>(outer);
      ASSERT_EQ(core::CountedArrayCount(g, inner), 3u);
      // The resize fakes set high bits in all words, so zeros here prove that the routine cleared
      // them itself.
      for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(inner + 4 * i), 0u);
    }
    const u32 third = g.Read<u32>(node + 272);
    ASSERT_EQ(core::CountedArrayCount(g, third), 2u);
    for (u32 i = 0; i < 2; ++i) EXPECT_EQ(g.Read<u32>(third + 4 * i), 0u);
  }
  // A source without a bounds object keeps the empty box: the radius is K.
  const size_t asked = bounds_slot->calls().size();
  g.Write<u32>(linked + 88, Live(Source(1, 1, false)));
  env.Call(kBindSource, node);
  // The call count has not moved, so no box was asked for and the radius comes from the empty box.
  EXPECT_EQ(bounds_slot->calls().size(), asked);
  EXPECT_EQ(Radius(), k);
}

}  // namespace
}  // namespace corvale::guest::render
