// The ring of enabled attached nodes: enabling and disabling objects, and the
// per-tick walk that disables the objects whose node went inactive, with
// fakes for the node's virtuals and the spatial-node setters.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

// Guest address of the word holding the ring's first object, 0 while the ring is empty.
constexpr u32 kHead = 0x8244DE98;
constexpr u32 kEnable = 0x820D8420, kUpdate = 0x820D85A0;

// An object holds its owner word at +168, its node at +172, the previous and next links at +176
// and +180 and the enabled byte at +192. Guest code runs the ring, while the node's side is faked
// and recorded, so a journal lists the calls that reached a node and in what order.
class AttachedNodesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, 0.0f);
    g.Write<u32>(kHead, 0);
    env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetOwner)).Does([this](PPCContext& c, u8*) {
      journal.push_back("owner " + Name(c.r3.u32) + " " + std::to_string(c.r4.u32));
    });
    env.FakeAt(AddressOf(guest::render::routine::SpatialNodeMarkMoved)).Does([this](PPCContext& c, u8*) {
      journal.push_back("moved " + Name(c.r3.u32));
    });
    // r4 carries the flags to set and r5 the flags to clear: "flags 0 3 0" sets 3 on node 0, and
    // "flags 0 0 3" clears them again.
    auto& flags = env.AddFake("flags").Does([this](PPCContext& c, u8*) {
      journal.push_back("flags " + Name(c.r3.u32) + " " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32));
    });
    auto& advance = env.AddFake("advance").Does([this](PPCContext& c, u8*) {
      const u32 node = c.r3.u32;
      steps.push_back(c.r4.u32);
      // The hook runs before the activity is stored, so a test can change the ring in the middle
      // of an advance. A node without an entry in activity reports 1.0 and stays enabled.
      if (auto it = on_advance.find(node); it != on_advance.end()) it->second();
      g.Write<float>(node + 532, activity.count(node) ? activity[node] : 1.0f);
    });
    vtable = env.Alloc(4 * 32);
    g.Write<u32>(vtable + 4 * 13, flags.address());
    g.Write<u32>(vtable + 4 * 30, advance.address());
  }

  // An object with a node (named by its index) and owner word 100 + index.
  u32 Object() {
    const u32 object = env.Alloc(196), node = env.Alloc(544);
    g.Write<u32>(node, vtable);
    g.Write<u32>(object + 168, 100 + static_cast<u32>(objects.size()));
    g.Write<u32>(object + 172, node);
    names[node] = std::to_string(objects.size());
    objects.push_back(object);
    return object;
  }
  u32 Node(u32 object) { return g.Read<u32>(object + 172); }
  std::string Name(u32 node) { return names.count(node) ? names[node] : "?"; }
  void Enable(u32 object, u8 on) { env.Call(kEnable, object, on); }
  // The ring from the head by its next links.
  std::vector<u32> Ring() {
    std::vector<u32> ring;
    const u32 head = g.Read<u32>(kHead);
    // Ends at a zero link or on returning to the head. The 5000 cap keeps a damaged ring from
    // looping forever and leaves room for the 2000 members of the largest test.
    for (u32 at = head; at != 0 && ring.size() < 5000;) {
      ring.push_back(at);
      // Checks the back link at each step, so a ring that is right only in the forward direction
      // fails here.
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(at + 180) + 176), at) << "previous link of the next member";
      at = g.Read<u32>(at + 180);
      if (at == head) break;
    }
    return ring;
  }

  u32 vtable = 0;
  std::vector<u32> objects;
  std::map<u32, std::string> names;
  std::map<u32, float> activity;
  std::map<u32, std::function<void()>> on_advance;
  std::vector<std::string> journal;
  std::vector<u32> steps;
};

TEST_F(AttachedNodesTest, EnablingJoinsTheRingOnceAndDisablingLeavesIt) {
  const u32 a = Object(), b = Object(), c = Object();
  Enable(a, 1);
  Enable(a, 1);
  EXPECT_EQ(journal, (std::vector<std::string>{"owner 0 100", "flags 0 3 0"})) << "enabling twice links once";
  // A value other than 1 enables as well, and the byte keeps it unchanged, as the read of b + 192
  // shows.
  Enable(b, 2);
  Enable(c, 1);
  // New members join at the end, just before the head, so the order is that of enabling.
  EXPECT_EQ(Ring(), (std::vector<u32>{a, b, c}));
  EXPECT_EQ(g.Read<u8>(b + 192), 2u);
  journal.clear();
  Enable(a, 0);
  // Leaving undoes the flags set on joining and then marks the node as moved. The owner is not set
  // again.
  EXPECT_EQ(journal, (std::vector<std::string>{"flags 0 0 3", "moved 0"}));
  EXPECT_EQ(Ring(), (std::vector<u32>{b, c})) << "the head's next member becomes the head";
  // Both links return to zero, which is also what the walk in
  // ANodeThatDisablesItsOwnObjectEndsTheWalk stops at.
  EXPECT_EQ(g.Read<u32>(a + 176), 0u);
  EXPECT_EQ(g.Read<u32>(a + 180), 0u);
  journal.clear();
  Enable(a, 0);
  EXPECT_TRUE(journal.empty()) << "disabling an unlinked object only stores the byte";
  // Without a node only the byte changes.
  const u32 bare = env.Alloc(196);
  Enable(bare, 1);
  EXPECT_EQ(g.Read<u8>(bare + 192), 1u);
  EXPECT_EQ(Ring(), (std::vector<u32>{b, c}));
}

TEST_F(AttachedNodesTest, TheTickDisablesTheObjectsWhoseNodeWentInactive) {
  env.Call(kUpdate, 5);
  EXPECT_TRUE(steps.empty()) << "an empty ring";
  // One object whose node ends at the threshold: inactive.
  const u32 a = Object();
  Enable(a, 1);
  journal.clear();
  // Zero counts as inactive: a node has to end above it to stay enabled.
  activity[Node(a)] = 0.0f;
  env.Call(kUpdate, 5);
  EXPECT_EQ(steps, std::vector<u32>{5}) << "the node advances by the tick step";
  EXPECT_EQ(journal, (std::vector<std::string>{"flags 0 0 3", "moved 0"}));
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  // The OR of the two links is zero only if both are, so one comparison covers the pair.
  EXPECT_EQ(g.Read<u32>(a + 176) | g.Read<u32>(a + 180), 0u);
  EXPECT_EQ(g.Read<u8>(a + 192), 0u);
  // Of three, the middle one stays active.
  const u32 b = Object(), c = Object(), d = Object();
  for (const u32 o : {b, c, d}) Enable(o, 1);
  // The head b and the last member d drop out during the same walk while c stays. All three must
  // still be advanced, so removing b may not cut the walk short. Object a left earlier and gets no
  // step.
  activity[Node(b)] = -1.0f;
  activity[Node(c)] = 0.5f;
  activity[Node(d)] = 0.0f;
  steps.clear();
  env.Call(kUpdate, 7);
  EXPECT_EQ(steps.size(), 3u);
  // A ring of one links to itself both ways, which Ring checks before it returns.
  EXPECT_EQ(Ring(), std::vector<u32>{c});
}

TEST_F(AttachedNodesTest, TwoThousandObjectsGoInactiveInOneTick) {
  // Every member leaves during the walk, so the head is replaced again and again. Exactly 2000
  // steps means no node was skipped and none advanced twice.
  for (int i = 0; i < 2000; ++i) {
    const u32 o = Object();
    Enable(o, 1);
    activity[Node(o)] = 0.0f;
  }
  ASSERT_EQ(Ring().size(), 2000u);
  env.Call(kUpdate, 1);
  EXPECT_EQ(steps.size(), 2000u);
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  for (const u32 o : objects) ASSERT_EQ(g.Read<u32>(o + 180), 0u);
}

TEST_F(AttachedNodesTest, ANodeThatDisablesItsOwnObjectEndsTheWalk) {
  const u32 a = Object(), b = Object();
  Enable(a, 1);
  Enable(b, 1);
  // The node disables its own object while it is being advanced, which zeroes the next link before
  // the walk reads it. Node b is therefore not advanced in this tick, but it remains in the ring
  // as its only member.
  on_advance[Node(a)] = [&] { Enable(a, 0); };
  env.Call(kUpdate, 3);
  EXPECT_EQ(steps.size(), 1u) << "the walk stops at the zero next link";
  EXPECT_EQ(Ring(), std::vector<u32>{b});
}

// Class636's copy: the parameter block byte for byte (the bytes between kept),
// the source node's matrix only when both objects have a node, the name from
// a live handle only when the destination has none, and the block handed to
// the destination's node as its record.
TEST_F(AttachedNodesTest, CopyTakesTheBlockAndTheMatrixWhenBothHaveANode) {
  constexpr u32 kCopy = 0x820D81D0, kTarget = 0x4000;
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectCopyFrom)).Does([this](PPCContext&, u8*) { journal.push_back("base"); });
  env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Does([](PPCContext& c, u8*) { c.r3.u64 = 0x77; });
  // r3 is the address of a handle, not the handle itself. Only 5 resolves here, so 6 plays the
  // stale handle and 0 the missing one.
  env.FakeAt(AddressOf(guest::core::routine::ResolveHandleAt)).Does([this](PPCContext& c, u8*) {
    c.r3.u64 = g.Read<u32>(c.r3.u32) == 5 ? kTarget : 0;
  });
  env.FakeAt(AddressOf(guest::core::routine::ObjectNameMakeUnique)).Does([this](PPCContext& c, u8*) {
    // Prints the distance from the resolved object, so "name 8" means the name was passed as the
    // address 8 bytes into it.
    journal.push_back("name " + std::to_string(c.r4.u32 - kTarget));
  });
  env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetLocalMatrix)).Does([this](PPCContext& c, u8*) {
    // The matrix is passed as an address 128 bytes into the source node. Subtracting 128 gives the
    // node back, so its name can be printed.
    journal.push_back("matrix " + Name(c.r3.u32) + " from " + Name(c.r4.u32 - 128));
  });
  std::vector<u8> record;
  auto& reset = env.AddFake("reset").Does([this](PPCContext& c, u8*) { journal.push_back("reset " + std::to_string(c.r4.u32)); });
  auto& refresh = env.AddFake("refresh").Does([this](PPCContext& c, u8*) { journal.push_back("refresh " + Name(c.r3.u32)); });
  auto& params = env.AddFake("params").Does([&](PPCContext& c, u8*) {
    journal.push_back("params " + Name(c.r3.u32));
    // The bytes are taken during the call, because the block is known only by the address passed
    // in r4.
    for (u32 i = 0; i < 68; ++i) record.push_back(g.Read<u8>(c.r4.u32 + i));
  });
  const u32 object_table = env.Alloc(4 * 16);
  g.Write<u32>(object_table + 4 * 6, reset.address());
  g.Write<u32>(vtable + 4 * 26, refresh.address());
  g.Write<u32>(vtable + 4 * 49, params.address());
  struct Case {
    const char* name;
    bool destination_node, source_node;
    u16 source_flags, name_length;
    u32 handle;
    std::vector<std::string> journal;
  };
  const Case cases[] = {
      {"both nodes, stale source matrix, live handle", true, true, 0x4, 0, 5,
       {"base", "reset 119", "refresh 1", "matrix 0 from 1", "name 8", "params 0"}},
      {"fresh source matrix, destination already named", true, true, 0, 3, 5,
       {"base", "reset 119", "matrix 0 from 1", "params 0"}},
      {"source without a node: no matrix, stale handle", true, false, 0x4, 0, 6, {"base", "reset 119", "params 0"}},
      {"destination without a node, no handle", false, true, 0x4, 0, 0, {"base", "reset 119"}},
  };
  for (const Case& c : cases) {
    // Starting the numbering afresh makes the destination node "0" and the source node "1" in each
    // case, as the expected journals assume.
    objects.clear();
    names.clear();
    journal.clear();
    record.clear();
    const u32 to = Object(), from = Object();
    const u32 to_node = Node(to), from_node = Node(from);
    g.Write<u32>(to, object_table);
    // Flag 0x4 on the source node makes the copy call slot 26 on it before its matrix is taken.
    // That is the "refresh 1" of the first case, absent from the second, where the flags are 0.
    g.Write<u16>(from_node + 200, c.source_flags);
    // Each source byte holds its own offset and each destination byte 0xEE. A copied byte at +100
    // reads 100 and an untouched one 238, a value no offset below 196 can take.
    for (u32 at = 88; at < 196; ++at) {
      g.Write<u8>(to + at, 0xEE);
      g.Write<u8>(from + at, static_cast<u8>(at));
    }
    // The fill has just overwritten both node pointers, so these and the fields below are set only
    // after it.
    g.Write<u32>(to + 172, c.destination_node ? to_node : 0);
    g.Write<u32>(from + 172, c.source_node ? from_node : 0);
    g.Write<u32>(from + 88, c.handle);
    // The name length decides whether the destination takes a name: 0 lets the copy give it one, 3
    // makes it keep its own even though the handle is live.
    g.Write<u16>(to + 44, c.name_length);
    EXPECT_EQ(env.Call<u32>(kCopy, to, from), to) << c.name;
    EXPECT_EQ(journal, c.journal) << c.name;
    EXPECT_EQ(g.Read<u32>(to + 88), c.handle) << c.name;
    for (u32 at = 92; at < 172; ++at) {
      // The gaps at +133 to +135 and at +155 must keep 0xEE, which shows the block is copied field
      // by field and not as one run of bytes.
      const bool copied = (at >= 92 && at < 133) || (at >= 136 && at < 155) || at >= 156;
      EXPECT_EQ(g.Read<u8>(to + at), copied ? static_cast<u8>(at) : 0xEE) << c.name << " +" << at;
    }
    // The links and the enabled byte are not part of the copy, so copying from an enabled object
    // does not put the destination into the ring.
    for (u32 at = 176; at < 196; ++at) EXPECT_EQ(g.Read<u8>(to + at), 0xEE) << c.name << " +" << at;
    // Without a node on the destination no block is handed over, and record stays empty.
    if (!c.destination_node) continue;
    ASSERT_EQ(record.size(), 68u) << c.name;
    // Each pair is an offset in the block and the object offset its word comes from. The order
    // differs in places: the word at 52 comes from +156, ahead of the words at 40 and 44, which
    // come from +160 and +164.
    const std::pair<u32, u32> words[] = {{0, 92},  {4, 96},  {8, 100}, {12, 104}, {16, 108}, {20, 112},
                                         {24, 116}, {28, 120}, {32, 124}, {36, 128}, {40, 160}, {44, 164},
                                         {52, 156}, {56, 136}, {60, 140}, {64, 144}};
    for (const auto& [at, from_offset] : words) {
      for (u32 i = 0; i < 4; ++i) EXPECT_EQ(record[at + i], static_cast<u8>(from_offset + i)) << c.name << " record +" << at;
    }
    // Single bytes from +132 and +154. As each source byte holds its offset, the values name the
    // bytes they came from.
    EXPECT_EQ(record[48], 132u) << c.name;
    EXPECT_EQ(record[49], 154u) << c.name;
  }
}

// Class792's switch: no ring and no test of the previous state.
TEST_F(AttachedNodesTest, TheSecondSwitchSetsAndClearsFlagOneEveryTime) {
  constexpr u32 kSwitch = 0x820D9AE8;
  const u32 object = env.Alloc(128), node = Node(Object());
  // This object keeps its owner word at +112, its node at +116 and the switch byte at +120.
  g.Write<u32>(object + 112, 7);
  g.Write<u32>(object + 116, node);
  env.Call(kSwitch, object, 1);
  // Switching on a second time sends the owner and the flag to the node again, unlike Enable in
  // the ring tests, where the second call does nothing to the node.
  env.Call(kSwitch, object, 1);
  EXPECT_EQ(g.Read<u8>(object + 120), 1);
  // Only flag 1 is cleared here, against 3 for the ring, and the node is again marked as moved.
  env.Call(kSwitch, object, 0);
  EXPECT_EQ(g.Read<u8>(object + 120), 0);
  EXPECT_EQ(journal, (std::vector<std::string>{"owner 0 7", "flags 0 1 0", "owner 0 7", "flags 0 1 0", "flags 0 0 1",
                                               "moved 0"}));
  journal.clear();
  g.Write<u32>(object + 116, 0);
  env.Call(kSwitch, object, 0x101);
  EXPECT_EQ(g.Read<u8>(object + 120), 1) << "the low byte";
  EXPECT_TRUE(journal.empty()) << "without a node only the byte is stored";
}

// Class792's Loads over archives read by the core's stream and chunk reader:
// the word and three floats, the held node made, kept or deleted by its class
// id and linked to the scene's handle, the node's own chunk, the after-load
// slot; refused versions and a failing parent level keep the fields.
class Class792LoadTest : public AttachedNodesTest {
 protected:
  // kContext is 3084 in decimal, the number that shows up in the journals wherever the load passes
  // it on.
  static constexpr u32 kLoad = 0x820D99D0, kSized = 0x820D9950, kNodeClass = 55, kContext = 0x0C0C;
  void SetUp() override {
    AttachedNodesTest::SetUp();
    ASSERT_TRUE(files.ready());
    // Takes the place of the parent level, reading nothing from the archive and returning base: 1
    // lets the load go on, 0 makes it fail.
    env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Does([this](PPCContext& c, u8*) { c.r3.u64 = base; });
    type = env.Alloc(64);
    // Builds the new node through Object, so the first one made is named "0". The trailing 1 in
    // "create 3084 1" says the object being loaded was passed along.
    auto& creator = env.AddFake("creator").Does([this](PPCContext& c, u8*) {
      journal.push_back("create " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32 == object));
      c.r3.u64 = Node(Object());
    });
    g.Write<u32>(type + 16, creator.address());
    // Knows the single class id 55 and answers 0 for others. The faked slot 0 of a node returns
    // the same type, which is how a held node can be matched with the id in the chunk.
    env.FakeAt(AddressOf(guest::core::routine::FindTypeById)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == kNodeClass ? type : 0;
    });
    env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetLinkedObject)).Does([this](PPCContext& c, u8*) {
      journal.push_back("link " + Name(c.r3.u32) + " " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32));
    });
    auto& node_type = env.AddFake("node type").Does([this](PPCContext& c, u8*) { c.r3.u64 = type; });
    auto& node_load = env.AddFake("node load").Does([this](PPCContext& c, u8*) {
      journal.push_back("node load " + Name(c.r3.u32) + " " + std::to_string(c.r5.u32));
    });
    auto& node_delete = env.AddFake("node delete").Does([this](PPCContext& c, u8*) { journal.push_back("delete " + Name(c.r3.u32)); });
    auto& node_sized = env.AddFake("node sized").Does([this](PPCContext& c, u8*) { journal.push_back("node sized " + Name(c.r3.u32)); });
    g.Write<u32>(vtable + 0, node_type.address());
    g.Write<u32>(vtable + 4 * 4, node_sized.address());
    g.Write<u32>(vtable + 4 * 5, node_load.address());
    g.Write<u32>(vtable + 4 * 9, node_delete.address());
    auto& after = env.AddFake("after load").Does([this](PPCContext& c, u8*) {
      journal.push_back("after " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32));
    });
    const u32 table = env.Alloc(4 * 16);
    g.Write<u32>(table + 4 * 6, after.address());
    object = env.Alloc(128);
    g.Write<u32>(object, table);
    // The pattern exposes any field a load leaves alone. The node at +116 is then cleared, so that
    // the first load finds none and has to make one.
    for (u32 at = 88; at < 128; at += 4) g.Write<u32>(object + at, 0xEEEEEEEE);
    g.Write<u32>(object + 116, 0);
    services = env.Alloc(512);
    // The linked object's handle in the scene's block; 0x00010009 is 65545, as "link 0 65545 0"
    // prints it.
    g.Write<u32>(services + 460, 0x00010009);
    g.Write<u32>(0x8244DEA4, services);
  }
  // A Class792 chunk: the container level (read by the fake), the word, the
  // floats, the node's class id and, for a class, the node's own chunk.
  static core::testing::Writer Chunk(u32 version, u32 node_class) {
    core::testing::Writer w;
    w.Header();
    const size_t e = w.Begin(version);
    w.Word(0x11223344);
    // The bit patterns of 1.0, 2.0 and 3.0, which the test later compares as words at +96, +100
    // and +104.
    for (const u32 f : {0x3F800000u, 0x40000000u, 0x40400000u}) w.Word(f);
    w.Word(node_class);
    // The node's chunk is written only for a real class. The faked node load reads none of it, so
    // the position check in Load also shows that the unread chunk is passed over.
    if (node_class == kNodeClass) {
      const size_t n = w.Begin(3);
      w.Word(0xABCDEF01);
      w.End(n);
    }
    w.End(e);
    return w;
  }
  u32 Load(const core::testing::Writer& w) {
    // The counter gives each archive a file name of its own within a test.
    const u32 handle = files.OpenArchive(w.bytes, "c" + std::to_string(opened++) + ".arc");
    EXPECT_NE(handle, 0u);
    const u32 result = env.Call<u32>(kLoad, object, handle, kContext);
    // Checked on every load, so a refused version or a failing parent must also leave the stream
    // at the end of the chunk.
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), w.bytes.size())
        << "the stream sits after the chunk's trailing word";
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
    return result;
  }

  core::testing::ArchiveFiles files{env, "class792-loads"};
  unsigned opened = 0;
  u32 type = 0, object = 0, services = 0, base = 1;
};

TEST_F(Class792LoadTest, TheHeldNodeIsMadeKeptOrDeletedByItsClassId) {
  EXPECT_EQ(Load(Chunk(1, kNodeClass)), 1u);
  const u32 node = g.Read<u32>(object + 116);
  // The order counts: the node is made, linked, then loaded, and the object's own after-load slot
  // runs last.
  EXPECT_EQ(journal, (std::vector<std::string>{"create 3084 1", "link 0 65545 0", "node load 0 3084", "after 3084 0"}));
  EXPECT_EQ(g.Read<u32>(object + 88), 0x11223344u);
  EXPECT_EQ(g.Read<u32>(object + 96), 0x3F800000u);
  EXPECT_EQ(g.Read<u32>(object + 100), 0x40000000u);
  EXPECT_EQ(g.Read<u32>(object + 104), 0x40400000u);
  // Nothing is stored past the third float, so the word at +108 keeps the pattern.
  EXPECT_EQ(g.Read<u32>(object + 108), 0xEEEEEEEEu);
  // Twice in place: the node of the same class is kept and loads again.
  journal.clear();
  // Clearing the scene pointer makes the link handle 0. The missing "create" in the journal then
  // shows that the held node was reused.
  g.Write<u32>(0x8244DEA4, 0);
  EXPECT_EQ(Load(Chunk(1, kNodeClass)), 1u);
  EXPECT_EQ(g.Read<u32>(object + 116), node);
  EXPECT_EQ(journal, (std::vector<std::string>{"link 0 0 0", "node load 0 3084", "after 3084 0"}))
      << "without the scene object the node is linked to no object";
  // Class id -1 deletes it; nothing is linked or loaded.
  journal.clear();
  EXPECT_EQ(Load(Chunk(1, 0xFFFFFFFF)), 1u);
  EXPECT_EQ(g.Read<u32>(object + 116), 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{"delete 0", "after 3084 0"}));
  // A refused version and a failing parent level store nothing.
  struct Case {
    const char* name;
    u32 version, base;
  };
  // Only version 1 is accepted, so one version on each side of it is tried. The third case has a
  // good version and fails through base alone.
  for (const Case c : {Case{"version 2", 2, 1}, Case{"version 0", 0, 1}, Case{"parent fails", 1, 0}}) {
    journal.clear();
    // The pattern is written again because the earlier loads changed the fields; whatever a
    // refused load stored would show up against it.
    for (u32 at = 88; at < 128; at += 4) g.Write<u32>(object + at, 0xEEEEEEEE);
    g.Write<u32>(object + 116, 0);
    base = c.base;
    EXPECT_EQ(Load(Chunk(c.version, kNodeClass)), 0u) << c.name;
    for (u32 at = 88; at < 128; at += 4) {
      EXPECT_EQ(g.Read<u32>(object + at), at == 116 ? 0u : 0xEEEEEEEEu) << c.name << " +" << at;
    }
    EXPECT_TRUE(journal.empty()) << c.name;
  }
}

TEST_F(Class792LoadTest, TheSizedFormChangesNoFieldAndTracesTheNode) {
  for (const bool with_node : {false, true}) {
    journal.clear();
    // Object is called only in the second round, so its node is the first one made and carries the
    // name "0" that the journal expects.
    g.Write<u32>(object + 116, with_node ? Node(Object()) : 0);
    std::vector<u8> before;
    for (u32 i = 0; i < 128; ++i) before.push_back(g.Read<u8>(object + i));
    // The archive holds nothing but its header, so the sized form has no chunk to read and must
    // leave the stream where opening it did.
    core::testing::Writer w;
    w.Header();
    const u32 handle = files.OpenArchive(w.bytes, "s" + std::to_string(opened++) + ".arc");
    env.Call(kSized, object, handle);
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), w.bytes.size());
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
    // Compares the whole object, including the node pointer, with the bytes saved before the call.
    for (u32 i = 0; i < 128; ++i) EXPECT_EQ(g.Read<u8>(object + i), before[i]) << "+" << i;
    EXPECT_EQ(journal, with_node ? std::vector<std::string>{"node sized 0"} : std::vector<std::string>{});
  }
}

// Class792's copy: the word and 16 bytes from +96, the matrix only with both
// nodes, the name of the scene's linked object whether or not one was set.
TEST_F(AttachedNodesTest, Class792CopyTakesTheBlockAndTheSceneObjectsName) {
  constexpr u32 kCopy = 0x820D9860, kTarget = 0x5000;
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectCopyFrom)).Does([this](PPCContext&, u8*) { journal.push_back("base"); });
  env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Does([](PPCContext& c, u8*) { c.r3.u64 = 0x77; });
  env.FakeAt(AddressOf(guest::core::routine::ObjectNameMakeUnique)).Does([this](PPCContext& c, u8*) {
    journal.push_back("name " + std::to_string(c.r4.u32 - kTarget));
  });
  env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetLocalMatrix)).Does([this](PPCContext& c, u8*) {
    journal.push_back("matrix " + Name(c.r3.u32) + " from " + Name(c.r4.u32 - 128));
  });
  auto& reset = env.AddFake("reset").Does([this](PPCContext& c, u8*) { journal.push_back("reset " + std::to_string(c.r4.u32)); });
  const u32 table = env.Alloc(4 * 16);
  g.Write<u32>(table + 4 * 6, reset.address());
  // A live object at handle index 3 for the scene's link.
  g.Write<u32>(0x82420300 + 4 * 3, kTarget);
  g.Write<u32>(kTarget + 68, 0x00010003);
  const u32 services = env.Alloc(512);
  struct Case {
    const char* name;
    bool destination_node, source_node, scene;
    u32 link;
    std::vector<std::string> journal;
  };
  const Case cases[] = {
      {"both nodes, live link", true, true, true, 0x00010003, {"base", "reset 119", "matrix 0 from 1", "name 8"}},
      {"source without a node, stale link", true, false, true, 0x00020003, {"base", "reset 119"}},
      {"no scene object", false, true, false, 0x00010003, {"base", "reset 119"}},
  };
  for (const Case& c : cases) {
    objects.clear();
    names.clear();
    journal.clear();
    // The destination's node is created first and so is "0", the source's "1", even in a case
    // where one of them is not attached.
    const u32 to_node = Node(Object()), from_node = Node(Object());
    const u32 to = env.Alloc(128), from = env.Alloc(128);
    g.Write<u32>(to, table);
    for (u32 at = 88; at < 128; ++at) {
      g.Write<u8>(to + at, 0xEE);
      g.Write<u8>(from + at, static_cast<u8>(at));
    }
    g.Write<u32>(to + 116, c.destination_node ? to_node : 0);
    g.Write<u32>(from + 116, c.source_node ? from_node : 0);
    g.Write<u16>(to + 44, 5);  // named already: the copy names it anyway
    // The name comes from the object linked to the scene, not from a handle in the source as in
    // the other copy. A missing scene and a stale link both leave the name alone.
    g.Write<u32>(services + 460, c.link);
    g.Write<u32>(0x8244DEA4, c.scene ? services : 0);
    EXPECT_EQ(env.Call<u32>(kCopy, to, from), to) << c.name;
    EXPECT_EQ(journal, c.journal) << c.name;
    for (u32 at = 88; at < 112; ++at) {
      // +88 to +91 and +96 to +111 are copied; the word at +92 between them keeps 0xEE.
      const bool copied = at < 92 || at >= 96;
      EXPECT_EQ(g.Read<u8>(to + at), copied ? static_cast<u8>(at) : 0xEE) << c.name << " +" << at;
    }
    // The destination keeps its own node. Only the matrix passes between the two, so the objects
    // do not end up sharing one.
    EXPECT_EQ(g.Read<u32>(to + 116), c.destination_node ? to_node : 0u) << c.name;
    // The switch byte is not copied, so the destination keeps its on or off state.
    EXPECT_EQ(g.Read<u8>(to + 120), 0xEE) << c.name;
  }
  journal.clear();
  const u32 to = env.Alloc(128);
  g.Write<u32>(to + 88, 0x1234);
  // A zero source returns the destination before even the base copy is called, and the word at +88
  // keeps its value.
  EXPECT_EQ(env.Call<u32>(kCopy, to, 0u), to);
  EXPECT_TRUE(journal.empty()) << "nothing is copied from no source";
  EXPECT_EQ(g.Read<u32>(to + 88), 0x1234u);
}

}  // namespace
}  // namespace corvale::guest::render
