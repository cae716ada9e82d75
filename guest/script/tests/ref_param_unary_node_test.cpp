// The unary node with a parameter slot: loads from archive images, the
// destructor body with owned and self-tagged children, the visit order and
// the copy into another heap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/ref_param_unary_node.h"
#include "guest/script/elements/unary_node_loads.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::elements {
namespace {

using guest::testing::FakeFunction;
using script::testing::ScriptLoadTest;
using script::testing::Writer;

// Each constant repeats the literal given to GUEST_FUNCTION, and the tests call through the
// constant. Change both together, or a call goes to an address where nothing is registered.
constexpr u32 kSized = 0x823F4400;
constexpr u32 kLoad = 0x823F4404;
constexpr u32 kDestroy = 0x823F4408;
constexpr u32 kVisit = 0x823F440C;
constexpr u32 kAssign = 0x823F4410;
GUEST_FUNCTION(0x823F4400, RefParamUnaryNodeLoadSized);
GUEST_FUNCTION(0x823F4404, RefParamUnaryNodeLoad);
GUEST_FUNCTION(0x823F4408, RefParamUnaryNodeDestroy);
GUEST_FUNCTION(0x823F440C, RefParamUnaryNodeVisitMembers);
GUEST_FUNCTION(0x823F4410, RefParamUnaryNodeAssign);
constexpr u32 kClass537Load = 0x823F4414;
GUEST_FUNCTION(0x823F4414, Class537Load);
constexpr u32 kSlotVtable = 0x82007F00;
constexpr u32 kNodeVtable = 0x82007F40;

class RefParamUnaryNodeTest : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // The position in the list is the slot number: 4 is the sized pass, 5 the load and 11 the
    // visit. The node reaches the embedded slot through this table, so a shifted entry would send
    // a call to address zero or to the wrong fake.
    env.PutTitleVtable(kSlotVtable, {0, 0, 0, 0, slot_sized_.address(), slot_load_.address(), 0, 0, 0, 0, 0,
                                     slot_visit_.address()});
    slot_sized_.Does([this](PPCContext&, u8*) { log.events.push_back("slot sized"); });
    // Stands in for the slot's own load. It takes one word from the stream and stores it at slot +
    // 12, which is node + 28 because the slot starts at node + 16. Returning 1 reports success to
    // the node's load.
    slot_load_.Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 slot = c.r3.u32, reader = ReaderOver(c.r4.u32), word = env.Alloc(4);
      guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
      guest.Write<u32>(slot + 12, guest.Read<u32>(word));
      log.events.push_back(fmt::format("slot loads in heap {:X}", c.r5.u32));
      c.r3.u64 = 1;
    });
    slot_visit_.Does([this](PPCContext& c, u8*) { log.events.push_back(fmt::format("slot visited from {:X}", c.r5.u32)); });
  }
  // A node in the heap: the child self-tagged, the slot empty.
  u32 NewNode() {
    // The node comes from the arena of a real heap so that destruction can free it and the block
    // counts can show it. Words +8 and +36 carry a set low bit, which marks them as keys that own
    // nothing; a test that wants an owned element overwrites them with a leaf.
    const u32 node = world.Alloc(world.ArenaOf(heap), 40);
    g.Write<u32>(node, kNodeVtable);
    g.Write<u32>(node + 4, 0x4444);
    g.Write<u32>(node + 8, node | 1);
    g.Write<u32>(node + 12, 0);
    g.Write<u32>(node + 16, kSlotVtable);
    g.Write<u32>(node + 20, node);
    for (u32 b = 24; b < 36; b += 4) g.Write<u32>(node + b, 0);
    g.Write<u32>(node + 36, node | 1);
    return node;
  }
  FakeFunction& slot_sized_ = env.FakeAt(0x823F44F0, "slot sized");
  FakeFunction& slot_load_ = env.FakeAt(0x823F44F4, "slot load");
  FakeFunction& slot_visit_ = env.FakeAt(0x823F44F8, "slot visit");
};

TEST_F(RefParamUnaryNodeTest, OnlyAVersionOneChunkIsRead) {
  env.FakeAt(AddressOf(guest::render::routine::LoadVersion1Chunk)).Returns(1);
  // This fake consumes nothing from the stream, so the chunk's first word, 0x12, is left for the
  // node's own field at +12 and the second, 0x5107, for the slot.
  env.FakeAt(AddressOf(guest::script::routine::LoadVersionedMemberChunk)).Does([this](PPCContext& c, u8*) {
    log.events.push_back(fmt::format("child +{}", c.r3.u32 & 0x3F));
  });
  for (const u32 version : {1u, 2u}) {
    SCOPED_TRACE(version);
    log.events.clear();
    const u32 node = NewNode();
    Writer w;
    w.Header();
    const size_t c = w.Begin(version);
    w.Word(0x12);
    w.Word(0x5107);
    w.End(c);
    w.Word(0x5E5E5E5E);
    const u32 stream = Open(w);
    // The caller passes 0 as the heap, yet the slot is expected to see the heap the node lives in,
    // so the load must find it from the node itself. The result is compared in its low byte.
    EXPECT_EQ(env.Call<u32>(kLoad, node, stream, 0u) & 0xFF, version == 1 ? 1u : 0u);
    if (version == 1) {
      EXPECT_EQ(log.events.size(), 2u);
      EXPECT_EQ(log.events[1], fmt::format("slot loads in heap {:X}", heap));
      EXPECT_EQ(g.Read<u32>(node + 12), 0x12u);
      EXPECT_EQ(g.Read<u32>(node + 28), 0x5107u);
    } else {
      EXPECT_TRUE(log.events.empty());
      EXPECT_EQ(g.Read<u32>(node + 12), 0u) << "unchanged";
    }
    // The marker word follows the chunk. Reading it next shows that a refused chunk was skipped
    // whole, with its two payload words, and that an accepted one was not overrun.
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
  }
}

// All four steps are faked to note themselves, which pins their order. The word at +12 is handed
// to the trace hook as a value, and the marker is still the next word in the stream, so the node's
// own steps read nothing.
TEST_F(RefParamUnaryNodeTest, TheSizedPassTracesTheWordAndHandsOnTheChildAndTheSlot) {
  std::vector<std::string> events;
  env.FakeAt(AddressOf(guest::script::routine::ScriptNodeLoadSizedBase)).Does([&](PPCContext&, u8*) { events.push_back("base"); });
  env.FakeAt(AddressOf(guest::script::routine::LoadSizedPolymorphicMember)).Does([&](PPCContext&, u8*) { events.push_back("child"); });
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    events.push_back(fmt::format("trace {:X}", c.r4.u32));
  });
  slot_sized_.Does([&](PPCContext&, u8*) { events.push_back("slot"); });
  const u32 node = NewNode();
  g.Write<u32>(node + 12, 0xAB);
  Writer w;
  w.Header();
  w.Word(0x5E5E5E5E);
  const u32 stream = Open(w);
  env.Call(kSized, node, stream);
  EXPECT_EQ(events, (std::vector<std::string>{"base", "child", "trace AB", "slot"}));
  EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
}

TEST_F(RefParamUnaryNodeTest, DestructionReleasesOnlyOwnedMembersAndFreesForFlagOne) {
  struct Case {
    const char* name;
    bool owned_child;
    u32 flags;
  } cases[] = {{"owned child, kept", true, 0}, {"self-tagged child, freed", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.events.clear();
    const u32 node = NewNode();
    if (c.owned_child) g.Write<u32>(node + 8, NewLeaf(1, heap, node));
    g.Write<u32>(node + 36, NewLeaf(2, heap, node + 16));
    // Counted after the leaves exist, so it must drop in both cases: the first releases two leaves
    // and keeps the node, the second releases one leaf and the node itself.
    const u32 in_use = world.Binned(world.ArenaOf(heap)).in_use;
    EXPECT_EQ(env.Call<u32>(kDestroy, node, c.flags), node);
    std::vector<std::string> expected{"leaf 2 deleted"};
    if (c.owned_child) expected.push_back("leaf 1 deleted");
    EXPECT_EQ(log.events, expected) << "the slot's element first, then the child";
    EXPECT_EQ(g.Read<u32>(node + 16), guest::core::title::kRootVtable);
    // These two words are read when flag 0 keeps the memory; after a free they no longer belong to
    // the node.
    if (c.flags == 0) {
      EXPECT_EQ(g.Read<u32>(node), guest::core::title::kRootVtable);
      EXPECT_EQ(g.Read<u32>(node + 4), 0x4444u) << "the memory is kept";
    }
    EXPECT_LT(world.Binned(world.ArenaOf(heap)).in_use, in_use);
  }
}

TEST_F(RefParamUnaryNodeTest, TheVisitReportsTheNodeThenTheOwnedChildThenTheSlot) {
  FakeFunction& callback = env.FakeAt(0x823F44FC, "callback");
  // The visit passes its third argument, 0x9999, through to the callback as the first one, with
  // the node second. Child and slot instead receive the node in r5, as the parent they are visited
  // from.
  callback.Does([this](PPCContext& c, u8*) { log.events.push_back(fmt::format("callback {:X} {:X}", c.r3.u32, c.r4.u32)); });
  const u32 child_vtable = 0x82007F80;
  FakeFunction& child_visit = env.FakeAt(0x823F44EC, "child visit");
  child_visit.Does([this](PPCContext& c, u8*) { log.events.push_back(fmt::format("child visited from {:X}", c.r5.u32)); });
  env.PutTitleVtable(child_vtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, child_visit.address()});
  const u32 node = NewNode();
  const u32 child = env.Alloc(96);
  g.Write<u32>(child, child_vtable);
  // The second round puts the tagged word back. The child's visit must then drop out while the
  // slot's remains, since a key must not be followed as a pointer.
  for (const bool owned : {true, false}) {
    SCOPED_TRACE(owned);
    log.events.clear();
    g.Write<u32>(node + 8, owned ? child : node | 1);
    env.Call(kVisit, node, 0u, 0x9999u, callback.address(), 0u, 0u);
    std::vector<std::string> expected{fmt::format("callback 9999 {:X}", node)};
    if (owned) expected.push_back(fmt::format("child visited from {:X}", node));
    expected.push_back(fmt::format("slot visited from {:X}", node));
    EXPECT_EQ(log.events, expected);
  }
}

// The source's slot holds a key, so the child at +8 is the one element to clone. Its copy must
// have another address but the same leaf value, 5; the word at +28 is the slot's +12 and shows
// that the slot's contents came along.
TEST_F(RefParamUnaryNodeTest, AssignmentClonesTheChildAndCopiesTheWordAndTheSlot) {
  const u32 source = NewNode(), destination = NewNode();
  g.Write<u32>(source + 8, NewLeaf(5, heap, source));
  g.Write<u32>(source + 12, 0x77);
  g.Write<u32>(source + 28, 0x2828);
  EXPECT_EQ(env.Call<u32>(kAssign, destination, source), destination);
  const u32 child = g.Read<u32>(destination + 8);
  ASSERT_NE(child, 0u);
  EXPECT_NE(child, g.Read<u32>(source + 8));
  EXPECT_EQ(g.Read<u32>(child + script::testing::kLeafValue), 5u);
  EXPECT_EQ(g.Read<u32>(destination + 12), 0x77u);
  EXPECT_EQ(g.Read<u32>(destination + 28), 0x2828u);
  EXPECT_EQ(g.Read<u32>(destination + 16), kSlotVtable) << "the slot keeps its table";
}

TEST_F(RefParamUnaryNodeTest, Class537ReadsAnInlineReferenceFromVersionOneAndRefusesVersionThree) {
  env.FakeAt(AddressOf(guest::render::routine::LoadVersion1Chunk)).Returns(1);
  // Stores the word read from the chunk directly in the member it is handed, so the raw value
  // 0x0B1EC7 can be compared at +24.
  env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 member = c.r3.u32;
    guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, member);
  });
  env.FakeAt(AddressOf(guest::script::routine::LoadVersionedMemberChunk)).Does([this](PPCContext& c, u8*) {
    log.events.push_back(fmt::format("member +{}", c.r3.u32 & 0x3F));
  });
  for (const u32 version : {1u, 3u}) {
    SCOPED_TRACE(version);
    log.events.clear();
    // The member fake notes the low six bits of an address as an offset. That works because the
    // node starts on a 64-byte boundary: node + 28 gives 28, node + 32 gives 32.
    const u32 node = env.Alloc(64, 64);
    g.Write<u32>(node + 20, 1);
    Writer w;
    w.Header();
    const size_t c = w.Begin(version);
    w.Word(0x0B1EC7);
    w.End(c);
    w.Word(0x5E5E5E5E);
    const u32 stream = Open(w);
    EXPECT_EQ(env.Call<u32>(kClass537Load, node, stream, heap) & 0xFF, version == 1 ? 1u : 0u);
    if (version == 1) {
      EXPECT_EQ(g.Read<u32>(node + 20), 7u) << "a kind-7 reference";
      EXPECT_EQ(g.Read<u32>(node + 24), 0x0B1EC7u) << "to the object the chunk stores";
      EXPECT_EQ(log.events, (std::vector<std::string>{"member +28", "member +32"}));
    } else {
      EXPECT_EQ(g.Read<u32>(node + 20), 1u);
      EXPECT_TRUE(log.events.empty());
    }
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
  }
}

}  // namespace
}  // namespace corvale::guest::script::elements
