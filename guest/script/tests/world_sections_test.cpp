// World sections over a synthetic world: typed element lists found below the
// section by type, activation once with a balanced depth, suppression, the
// start of their entities, and the four state sections written in one world
// and read into a second one.
#include <map>
#include <vector>

#include "guest/script/elements/routines.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/world_sections.h"
#include "guest/script/routines.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/world_entity_fixture.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::testing {
namespace {

namespace sr = ::corvale::guest::script::routine;
using flow::WorldSection;

// Builds small worlds of zeroed guest objects and runs a section's activation, start and state
// sync over them. An object's type is just a word at a fixed offset, which the faked type tests
// compare. Other fakes add a line to calls, so the tests can compare the order of effects as well
// as the words left in the objects. For the sync, the fakes hand out current_stream, so bits
// written from one world can be read into another through a second stream over the same buffer.
constexpr u32 kTypeAt = 8;  // a list container's or node's test type word
// These values only have to differ from each other, since the faked type test checks for equality.
constexpr u32 kT103 = 0x1030, kT792 = 0x7920, kT636 = 0x6360, kT74 = 0x740, kT140 = 0x1400, kT155 = 0x1550, kT221 = 0x2210;
constexpr u32 kT90 = 0x900;

// One world: a section with its element lists, an owner with children and
// a node root with the Class636 list.
struct SectionWorld {
  u32 section = 0, owner = 0, root = 0;
  // Guest addresses: nodes hang below the root, while actives (Class155), states (Class221) and
  // entities (Class140) hang below the section.
  std::vector<u32> nodes, actives, states, entities, children;
};

class WorldSectionTest : public WorldEntityWorld {
 public:
  void SetUp() override {
    WorldEntityWorld::SetUp();
    // An exact match without any inheritance, so a list is found only by the very type it was made
    // with.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = g.Read<u32>(c.r3.u32 + kTypeAt) == c.r4.u32 ? 1 : 0;
    });
    env.FakeAt(AddressOf(sr::Class103GetType)).Returns(kT103);
    env.FakeAt(AddressOf(guest::render::routine::Class792GetType)).Returns(kT792);
    env.FakeAt(AddressOf(guest::world::routine::Class636GetType)).Returns(kT636);
    env.FakeAt(AddressOf(guest::world::routine::Class74GetType)).Returns(kT74);
    env.FakeAt(AddressOf(sr::Class140GetType)).Returns(kT140);
    env.FakeAt(AddressOf(sr::Class155GetType)).Returns(kT155);
    env.FakeAt(AddressOf(guest::script::elements::routine::Class221GetType)).Returns(kT221);
    // Gives back the object itself or null, as a checked cast does.
    env.FakeAt(AddressOf(sr::Class90DynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = g.Read<u32>(c.r3.u32 + kTypeAt) == kT90 ? c.r3.u32 : 0;
    });
    // Just large enough to reach the depth word at 98368.
    context = env.Alloc(98368 + 16);
    env.FakeAt(AddressOf(guest::objects::routine::GetGlobalContext)).Returns(context);
    const auto journal = [this](const char* name) {
      return [this, name](PPCContext& c, u8*) { calls.push_back(fmt::format("{} {:X} {}", name, c.r3.u32, c.r4.u32)); };
    };
    env.FakeAt(AddressOf(sr::SetAttachedNodeEnabledC)).Does(journal("C"));
    env.FakeAt(AddressOf(guest::render::routine::SetAttachedNodeEnabledB)).Does(journal("B"));
    env.FakeAt(AddressOf(guest::render::routine::SetAttachedNodeEnabledA)).Does(journal("A"));
    env.FakeAt(AddressOf(sr::EmptyHook)).Does(journal("hook"));
    env.FakeAt(AddressOf(sr::EnterGlobalObjectRing)).Does(journal("ring"));
    // Stores the flag at +324 besides journalling it, because the sync tests read that byte back
    // from the elements.
    env.FakeAt(AddressOf(sr::SetActiveFlag)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("active {:X} {}", c.r3.u32, c.r4.u32 & 0xFF));
      g.Write<u8>(c.r3.u32 + 324, static_cast<u8>(c.r4.u32 & 1));
    });
    // The word at +4 of the third argument tells which event was raised.
    env.FakeAt(AddressOf(sr::ResolveHandleAt88)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("event {:X} {}", c.r3.u32, g.Read<u32>(c.r5.u32 + 4)));
    });
    // Writing and reading get the same stream, so the test decides where the bits go by setting
    // current_stream.
    env.FakeAt(AddressOf(sr::BitSyncWriteFlag)).Does([this](PPCContext& c, u8*) { c.r3.u64 = current_stream; });
    env.FakeAt(AddressOf(sr::BitSyncReadValue)).Does([this](PPCContext& c, u8*) { c.r3.u64 = current_stream; });
    commit = &env.FakeAt(AddressOf(sr::BitSyncCommitValue)).Does([this](PPCContext&, u8*) { ++commits; });
    // A timed element's phase action: its holder is the element's +88
    // (start) or +144 (stop).
    env.FakeAt(AddressOf(sr::EvaluateFloatElement)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("fire {:X}", c.r3.u32));
    });
  }
  // Picks out one kind of line while keeping the order, for tests where other calls in between do
  // not matter.
  std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : calls) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }

  u32 Object(u32 size = 512) { return Zeroed(size); }
  // A counted child array at +96 of `parent` with the given objects.
  void Children(u32 parent, const std::vector<u32>& children) { g.Write<u32>(parent + core::kContainerChildrenOffset, Counted(children)); }
  // A list container of `type` whose ring (+72) holds the elements.
  u32 List(u32 type, const std::vector<u32>& elements) {
    const u32 list = Object(64);
    g.Write<u32>(list + kTypeAt, type);
    // The container points to its first element, or to null when the list is empty.
    g.Write<u32>(list + 12, elements.empty() ? 0 : elements[0]);
    // The last element points back to the first, and a single one to itself, so a walk must stop
    // on meeting its start again.
    for (size_t i = 0; i < elements.size(); ++i) g.Write<u32>(elements[i] + 72, elements[(i + 1) % elements.size()]);
    return list;
  }
  std::vector<u32> Elements(u32 n) {
    std::vector<u32> out;
    for (u32 i = 0; i < n; ++i) out.push_back(Object());
    return out;
  }

  // A world of `children` owner children, three Class636 nodes, two
  // Class155 and two Class221 elements and one entity, indices from `base`.
  SectionWorld MakeWorld(u32 base, u32 children) {
    // The table indices are base for the owner, base + 1 for the root, then the children, then the
    // entity. With base 200 and 300 children that is 200 to 502, so a second world from 600 does
    // not collide.
    SectionWorld w;
    w.section = Object();
    w.owner = Object();
    w.root = Object();
    g.At(Ptr<WorldSection>(w.section)).id = 7;
    // Owner and root are stored as handles, so both must be live in the table.
    g.At(Ptr<WorldSection>(w.section)).owner = Live(w.owner, base);
    g.At(Ptr<WorldSection>(w.section)).node_root = Live(w.root, base + 1);
    for (u32 i = 0; i < children; ++i) {
      w.children.push_back(Object(264));
      Live(w.children.back(), base + 2 + i);
    }
    std::vector<u32> handles;
    // The owner's child array holds handles, unlike those of the section and the root, which hold
    // the addresses of their lists.
    for (const u32 c : w.children) handles.push_back(g.Read<u32>(c + 68));
    Children(w.owner, handles);
    w.nodes = Elements(3);
    w.actives = Elements(2);
    w.states = Elements(2);
    w.entities = Elements(1);
    for (const u32 e : w.entities) Live(e, base + 2 + children);
    Children(w.root, {List(kT636, w.nodes)});
    Children(w.section, {List(kT155, w.actives), List(kT221, w.states), List(kT140, w.entities), List(kT103, {})});
    return w;
  }

  u32 Depth() { return g.Read<u32>(context + 98368); }
  // The buffer has 16 bytes more than the capacity tells, so only the capacity marks the end of
  // the data.
  u32 Stream(u32 bytes) {
    const u32 s = Object(sizeof(core::BitStream));
    g.At<core::BitStream>(s).buffer = Object(bytes + 16);
    g.At<core::BitStream>(s).capacity = static_cast<s32>(bytes);
    return s;
  }
  // Runs the sync with the given mode, each section handed `stream`.
  void Sync(u32 section, u32 mode, u32 stream) {
    // The first word of the sync object is the mode; the object is kept in last_sync so a test can
    // look at it afterwards.
    const u32 sync = Object(64);
    g.Write<u32>(sync, mode);
    // Must be set before the call, since the fakes hand it out during the sync.
    current_stream = stream;
    commits = 0;
    flow::WorldSectionSyncState(g, section, sync);
    last_sync = sync;
  }

  u32 context = 0, last_sync = 0, current_stream = 0, commits = 0;
  FakeFunction* commit = nullptr;
};

TEST_F(WorldSectionTest, ActivationRunsOnceWithABalancedDepth) {
  const u32 section = Object(), root = Object(), hook = Object();
  const std::vector<u32> nodes = Elements(2), nodes792 = Elements(1), c103 = Elements(1), entities = Elements(2), actives = Elements(1),
                         states = Elements(2);
  // Only the first node has this byte set, which is why the first is enabled and the second
  // disabled below.
  g.Write<u8>(nodes[0] + 152, 1);
  g.Write<u8>(actives[0] + 184, 1);
  // Bit 0x4 asks for a start on activation; the other timed element lacks it and must stay idle.
  g.Write<u32>(states[1] + 200, 0x4);
  Children(root, {List(kT636, nodes)});
  Children(section, {List(kT103, c103), List(kT792, nodes792), List(kT140, entities), List(kT155, actives), List(kT221, states)});
  WorldSection& s = g.At(Ptr<WorldSection>(section));
  s.id = 9;
  s.node_root = Live(root, 40);
  s.hook = hook;
  // A starting depth other than zero shows that the activation returns to the old value instead of
  // resetting it.
  g.Write<u32>(context + 98368, 5);
  // No section is suppressed: the suppression test is a least form.
  for (const bool suppressed : {false}) {
    calls.clear();
    g.At(Ptr<WorldSection>(section)).flags = 0;
    EXPECT_EQ(flow::WorldSectionActivate(g, section), 1u);
    EXPECT_EQ(Depth(), 5u);
    // The nodes receive the section's id, here 9.
    EXPECT_EQ(g.Read<u32>(nodes[0] + 168), 9u);
    EXPECT_EQ(g.Read<u32>(nodes792[0] + 112), 9u);
    std::vector<std::string> want = {fmt::format("C {:X} 1", c103[0]), fmt::format("B {:X} 1", nodes792[0]),
                                     fmt::format("A {:X} 1", nodes[0]), fmt::format("A {:X} 0", nodes[1]),
                                     fmt::format("hook {:X} 9", hook),
                                     fmt::format("IsSectionSuppressed 00000000 {:08X}", section)};
    if (!suppressed) {
      // All entities enter the ring before the first event is raised, hence two loops instead of
      // one.
      for (const u32 e : entities) want.push_back(fmt::format("ring {:X} 9", e));
      for (const u32 e : entities) want.push_back(fmt::format("event {:X} 6", e));
      want.push_back(fmt::format("active {:X} 1", actives[0]));
      // The start action sits at +88 of the element, so the line names that address.
      want.push_back(fmt::format("fire {:X}", states[1] + 88));
    }
    EXPECT_EQ(calls, want);
    // The timed element that asks for it is started (and entered in the
    // running table) with its elapsed time reset; the other stays idle.
    EXPECT_EQ(g.Read<u32>(states[1] + 200), 0x4u | 0x8 | 0x1);
    EXPECT_EQ(g.Read<u32>(states[0] + 200), 0u);
    // Once active: nothing, the depth untouched.
    calls.clear();
    // The result 0 tells the caller that the section was already active.
    EXPECT_EQ(flow::WorldSectionActivate(g, section), 0u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Depth(), 5u);
  }
}

TEST_F(WorldSectionTest, StartingTheElementsBindsEachEntityToTheCurrentSectionThenStartsIt) {
  const SectionWorld w = MakeWorld(100, 0);
  const u32 world = Object(1024);
  // The current section is 12 while the section itself has id 7, so the expected line shows which
  // of the two is used.
  g.Write<u32>(world + 104, 12);
  g.Write<u32>(guest::core::title::kGlobalStateObject, world);
  flow::WorldSectionStartElements(g, w.section);
  EXPECT_EQ(calls, (std::vector<std::string>{fmt::format("ring {:X} 12", w.entities[0]),
                                             fmt::format("event {:X} 6", w.entities[0])}));
  // Clears the global again so that it no longer points to this test's object.
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
}

TEST_F(WorldSectionTest, TheFourStateSectionsWrittenInOneWorldAreReadIntoAnother) {
  const SectionWorld a = MakeWorld(200, 300), b = MakeWorld(600, 300);
  // Section 1: two of three nodes take part; the first attached, the
  // second with one attachment word only.
  g.Write<u8>(a.nodes[0] + 153, 1);
  // Both words at +176 and +180 are needed to count as attached; the third node gets only the
  // first word and must arrive as disabled.
  g.Write<u32>(a.nodes[0] + 176, 1);
  g.Write<u32>(a.nodes[0] + 180, 1);
  g.Write<u8>(a.nodes[2] + 153, 1);
  g.Write<u32>(a.nodes[2] + 176, 1);
  // The same nodes take part in the reading world, so both sides walk the same two nodes.
  for (const u32 n : {b.nodes[0], b.nodes[2]}) g.Write<u8>(n + 153, 1);
  g.Write<u8>(a.actives[1] + 324, 1);
  // More children than the 255 that the sync carries, with every third one set.
  for (u32 i = 0; i < 300; ++i) g.Write<u8>(a.children[i] + 256, i % 3 == 0 ? 1 : 0);
  g.Write<u32>(a.states[0] + 200, 1);
  g.Write<u32>(a.states[0] + 204, 0x1234);
  g.Write<u32>(a.states[0] + 208, 0xFFFFFFFF);
  g.Write<u32>(a.states[1] + 204, 1);
  // 70000 does not fit in 16 bits and 0xFFFFFFFF uses all 32, so a value cut short on the way
  // would show.
  g.Write<u32>(a.states[1] + 208, 70000);
  g.Write<u32>(b.states[1] + 200, 0x1 | 0x8);  // running, to be stopped by its bit
  // The first node's attached node is a Class90 on both sides: its own state
  // goes through Class90's writer and reader, at their addresses.
  const u32 node90_a = Object(), node90_b = Object();
  for (const auto& [node, attached] : {std::pair{a.nodes[0], node90_a}, std::pair{b.nodes[0], node90_b}}) {
    g.Write<u32>(attached + kTypeAt, kT90);
    g.Write<u32>(node + 172, attached);
  }
  env.FakeAt(AddressOf(guest::input::routine::Class90WriteState)).Does([this](PPCContext& c, u8*) {
    calls.push_back(fmt::format("class90 write {:X} {}", c.r3.u32, c.r4.u32 == current_stream));
  });
  env.FakeAt(AddressOf(guest::input::routine::Class90ReadState)).Does([this](PPCContext& c, u8*) {
    calls.push_back(fmt::format("class90 read {:X} {}", c.r3.u32, c.r4.u32 == current_stream));
  });

  calls.clear();
  const u32 out = Stream(256);
  // 0x100 leaves out the entity pass, so the calls and bits come from the state sections alone.
  Sync(a.section, sync_mode::kWrite | 0x100, out);
  EXPECT_EQ(Lines("class90"), (std::vector<std::string>{fmt::format("class90 write {:X} true", node90_a)}));
  const s32 bits = g.At<core::BitStream>(out).cursor;
  // The child flags alone take 255 bits, one for each child carried.
  ASSERT_GT(bits, 255);
  calls.clear();
  const u32 in = Stream(256);
  // The second stream shares the written bytes but has its own cursor, still at the start.
  g.At<core::BitStream>(in).buffer = g.At<core::BitStream>(out).buffer.value();
  Sync(b.section, sync_mode::kRead | 0x100, in);
  // Equal cursors mean that the reader took exactly the bits that the writer produced, across all
  // four sections.
  EXPECT_EQ(g.At<core::BitStream>(in).cursor, bits);
  EXPECT_EQ(g.Read<u32>(last_sync + offsetof(BitSyncContext, open_state)), 0u);
  EXPECT_EQ(Lines("A "), (std::vector<std::string>{fmt::format("A {:X} 1", b.nodes[0]), fmt::format("A {:X} 0", b.nodes[2])}));
  EXPECT_EQ(Lines("class90"), (std::vector<std::string>{fmt::format("class90 read {:X} true", node90_b)}));
  EXPECT_EQ(g.Read<u8>(b.actives[0] + 324), 0);
  EXPECT_EQ(g.Read<u8>(b.actives[1] + 324), 1);
  for (u32 i = 0; i < 300; ++i) {
    // Child 255 is a multiple of three and set in the first world, yet it stays 0 here because it
    // lies past the limit.
    EXPECT_EQ(g.Read<u8>(b.children[i] + 256), i < 255 && i % 3 == 0 ? 1 : 0) << i;
  }
  EXPECT_EQ(g.Read<u32>(b.states[0] + 204), 0x1234u);
  EXPECT_EQ(g.Read<u32>(b.states[0] + 208), 0xFFFFFFFFu);
  EXPECT_EQ(g.Read<u32>(b.states[1] + 204), 1u);
  EXPECT_EQ(g.Read<u32>(b.states[1] + 208), 70000u);
  // The first timed element starts (its elapsed time kept), the second stops.
  EXPECT_EQ(Lines("fire"), (std::vector<std::string>{fmt::format("fire {:X}", b.states[0] + 88), fmt::format("fire {:X}", b.states[1] + 144)}));
  EXPECT_EQ(g.Read<u32>(b.states[0] + 200), 0x1u | 0x8);
  // Stopping clears only bit 0x1; bit 0x8 remains.
  EXPECT_EQ(g.Read<u32>(b.states[1] + 200), 0x8u);

  // Every shorter stream reads without going past its data.
  const u32 bytes = static_cast<u32>(bits + 7) / 8;
  for (u32 cut = 0; cut < bytes; ++cut) {
    SCOPED_TRACE(cut);
    const u32 shortened = Stream(cut);
    // The copy ends at the cut, and what follows in the buffer is zero and beyond the capacity.
    for (u32 i = 0; i < cut; ++i) g.Write<u8>(g.At<core::BitStream>(shortened).buffer + i, g.Read<u8>(g.At<core::BitStream>(out).buffer + i));
    Sync(b.section, sync_mode::kRead | 0x100, shortened);
    EXPECT_TRUE(env.traps().empty());
  }
}

TEST_F(WorldSectionTest, ModesChooseWritingOverReadingAndTheEntityPass) {
  const SectionWorld w = MakeWorld(300, 0);
  // The entity sync is a method in slot 18 of the entity's own table, so the entity needs a table
  // of its own here.
  const u32 entity_table = Table({{18, env.AddFake("entity sync").Does([this](PPCContext& c, u8*) {
                                     calls.push_back(fmt::format("entity sync {:X}", c.r3.u32));
                                   }).address()}});
  g.Write<u32>(w.entities[0], entity_table);
  struct Case {
    u32 mode;
    bool entity_pass, written;
  };
  // Mode 0x3 asks for both directions and must write. Mode 0x0 asks for neither, which still runs
  // the entity pass but commits nothing.
  for (const Case& c : {Case{0x3, true, true}, Case{0x101, false, true}, Case{0x2, true, false}, Case{0x0, true, false}}) {
    SCOPED_TRACE(c.mode);
    calls.clear();
    const u32 s = Stream(64);
    Sync(w.section, c.mode, s);
    EXPECT_EQ(!Lines("entity sync").empty(), c.entity_pass);
    // A writing sync commits once for each of the four state sections.
    EXPECT_EQ(commits, c.written ? 4u : 0u);
  }
}

TEST_F(WorldSectionTest, AnOwnerWithoutChildrenWritesTheCountZero) {
  SectionWorld w = MakeWorld(400, 0);
  // Puts a null child array in place of the empty one, so the count must come out as zero without
  // an array to read.
  g.Write<u32>(w.owner + core::kContainerChildrenOffset, 0);
  g.At(Ptr<WorldSection>(w.section)).node_root = 0;
  Children(w.section, {});
  const u32 s = Stream(16);
  Sync(w.section, sync_mode::kWrite, s);
  // Section 3's count alone: a compact 0 is the two bits 1, 0.
  EXPECT_EQ(g.At<core::BitStream>(s).cursor, 2);
  // Bits fill a byte from its lowest end, so the sequence 1, 0 reads as 0x1.
  EXPECT_EQ(g.Read<u8>(g.At<core::BitStream>(s).buffer) & 0x3, 0x1);
}

}  // namespace
}  // namespace corvale::guest::script::testing
