// The zone owner (Class546): its zones attached to a host (portals linked by
// side, stale handles passed over, the host's three slots), its destructor and
// its versioned Load over archives written by the archive writer, with the
// member readers faked to read a counted list of words.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/effects/portal_zones.h"
#include "guest/effects/routines.h"
#include "guest/effects/tests/zone_fixture.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using core::testing::Writer;

// Runs three guest routines by address on objects laid out by hand in guest memory, while most of
// the routines they call are replaced by fakes that add a line to a shared journal. Each test
// fills the owner, host and zone words, makes the call, then compares the journal for call order
// and arguments, and guest memory for what was stored. The load test also needs real stream reads,
// so its fakes pull words through the chunk reader and the stream position is checked afterwards.
// Tests that loop over cases clear the journal at the start of each round, since it keeps growing
// otherwise.
constexpr u32 kAttachToHost = 0x8215CFB8, kDestroy = 0x82158ED0, kLoad = 0x82161BC8;

class ZoneOwnerTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    // Each routine journalled with the arguments it takes (the tree insert
    // with the node its word holds).
    const std::pair<u32, int> routines[] = {
        {AddressOf(render::routine::DetachFromSlotRecord), 2}, {AddressOf(input::routine::UpdateThreeSlots), 1},
        {AddressOf(input::routine::UpdateOwnerRings), 1},      {AddressOf(render::routine::SpatialNodeSetOwner), 2},
        {AddressOf(routine::CellTreeInsertNode), 3},           {AddressOf(world::routine::PortalSetRoomHandle), 3},
        {AddressOf(routine::LoadRecordArray48), 1},            {AddressOf(core::routine::SkipOptionalObject), 0},
        {AddressOf(core::routine::FreeCountedArray), 1},       {AddressOf(world::routine::FreeAlignedCountedArray), 1},
        {AddressOf(core::routine::ManagedObjectDestroy), 1},
    };
    // The number beside each address says how many of r3 to r5 are kept. SkipOptionalObject has 0,
    // so its line carries no arguments, and the load test searches for exactly that.
    for (const auto& [at, count] : routines) {
      F(at).Does([this, at, count](PPCContext& c, u8* b) {
        std::vector<u32> args{c.r3.u32, c.r4.u32, c.r5.u32};
        args.resize(count);
        // The insert receives the address of a word, not the node itself. Reading the word during
        // the call gives a value the test can name in its expected line.
        if (at == AddressOf(routine::CellTreeInsertNode)) args[1] = Guest(c, b).Read<u32>(c.r4.u32);
        journal.push_back(Line(at, args));
      });
    }
    // The result is read from the fixture at call time, so a test can set parent_result after
    // SetUp and make the parent level fail.
    F(AddressOf(core::routine::LoadNameAndFlags)).Does([this](PPCContext& c, u8*) { c.r3.u64 = parent_result; });
    // A counted list of words: the count, then the words, into a fresh array.
    F(AddressOf(render::routine::ReadRawArrayA)).Does([this](PPCContext& c, u8* b) {
      Guest h(c, b);
      // Both arguments are copied out before the nested calls, which run on the same registers.
      // The cell at count_at first receives the count and then each word in turn.
      const u32 member = c.r3.u32, reader = c.r4.u32, count_at = env.Alloc(4);
      h.Call(core::routine::ChunkReader_ReadU32, reader, count_at);
      std::vector<u32> words(h.Read<u32>(count_at));
      for (auto& w : words) {
        h.Call(core::routine::ChunkReader_ReadU32, reader, count_at);
        w = h.Read<u32>(count_at);
      }
      h.Write<u32>(member, Array(words));
    });
    F(AddressOf(world::routine::PointerArraySetCountAt)).Does([this](PPCContext& c, u8* b) {
      // The new entries hold a filler pattern, so an entry the caller sizes but never fills shows
      // up when the list is compared.
      Guest(c, b).Write<u32>(c.r3.u32, Array(std::vector<u32>(c.r4.u32, 0xDDDDDDDD)));
      c.r3.u64 = 1;
    });
    world = env.Alloc(64);
    broad_phase = env.Alloc(128);
    g.Write<u32>(core::title::kGlobalContext, world);
    // The attach test expects its tree at broad_phase + 40, reached through the global context and
    // this word at world + 28.
    g.Write<u32>(world + 28, broad_phase);
  }

  u32 Live(u32 size = 320) { return objects.Live(size); }
  u32 HandleOf(u32 object) { return objects.HandleOf(object); }
  u32 Stale(u32 object) { return objects.Stale(object); }
  u32 Array(const std::vector<u32>& words) { return objects.Array(words); }
  // The count sits in the word before the data, in its low 30 bits; a null array reads as an empty
  // list.
  std::vector<u32> Words(u32 data) {
    std::vector<u32> out;
    for (u32 i = 0; data != 0 && i < (g.Read<u32>(data - 4) & 0x3FFFFFFF); ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  }
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(core::routine::Stream_Tell), g.Read<u32>(handle)); }

  core::testing::ArchiveFiles files{env, "zone-owner"};
  testing::ZoneObjects objects{env, 60};
  u32 world = 0, broad_phase = 0, parent_result = 1;
  // Numbers the archive names so that each round of a loop opens a file of its own.
  unsigned opened = 0;
};

TEST_F(ZoneOwnerTest, AttachingLinksLivePortalsBySideAndTakesTheFirstFreeHostSlot) {
  const u32 zone = Live(), other = Live(), p1 = Live(), p2 = Live(), p3 = Live(), node = env.Alloc(64);
  const u32 bare = Live();  // a zone without an attached node
  g.Write<u32>(zone + offsetof(PortalZone, portals), Array({HandleOf(p1), Stale(p2), HandleOf(p3)}));
  const u32 sides = env.Alloc(8);
  g.Write<u8>(sides, 1);
  g.Write<u8>(sides + 1, 1);
  // Portal and side share an index, even past a stale handle. p3 is third and takes this 7, which
  // is not 1 and so links as side 0; had the stale p2 been dropped first, p3 would have taken the
  // second byte and linked as 1.
  g.Write<u8>(sides + 2, 7);
  g.Write<u32>(zone + offsetof(PortalZone, sides), sides);
  g.Write<u32>(zone + offsetof(PortalZone, attached), node);
  const u32 owner = env.Alloc(128), host = env.Alloc(64);
  // The zone list: a zero handle, a stale one, the zone, the bare zone.
  g.Write<u32>(owner + 92, Array({0, Stale(other), HandleOf(zone), HandleOf(bare)}));
  // Two nonzero words occupy the slots at +20 and +24, which leaves +28 as the first free one.
  g.Write<u32>(host + 20, 0x1);
  g.Write<u32>(host + 24, 0x2);
  env.Call(kAttachToHost, owner, host);
  // The order matters: portals are linked first, the node gets its owner before it enters the
  // tree, and the host's rings are updated once at the end. The bare zone adds no line.
  EXPECT_EQ(journal, (std::vector<std::string>{
                         Line(AddressOf(world::routine::PortalSetRoomHandle), {p1, HandleOf(zone), 1}),
                         Line(AddressOf(world::routine::PortalSetRoomHandle), {p3, HandleOf(zone), 0}),
                         Line(AddressOf(render::routine::SpatialNodeSetOwner), {node, host}),
                         Line(AddressOf(routine::CellTreeInsertNode), {broad_phase + 40, node, 1}),
                         Line(AddressOf(input::routine::UpdateOwnerRings), {host}),
                     }));
  EXPECT_EQ(g.Read<u32>(owner + 108), host);
  EXPECT_EQ(g.Read<u32>(host + 28), owner) << "the first free slot";
  // The bare zone still gets both back links, although it has neither portals nor a node.
  for (const u32 z : {zone, bare}) {
    EXPECT_EQ(g.Read<u32>(z + offsetof(PortalZone, host)), host);
    EXPECT_EQ(g.Read<u32>(z + offsetof(PortalZone, owner)), owner);
  }
  EXPECT_EQ(g.Read<u32>(other + offsetof(PortalZone, host)), 0u) << "a stale handle attaches nothing";

  // All three slots taken: the slots stay, the rest still runs.
  const u32 full = env.Alloc(64);
  // Each slot holds its own offset, so an overwritten or swapped slot would be noticed.
  for (const u32 s : {20u, 24u, 28u}) g.Write<u32>(full + s, s);
  journal.clear();
  env.Call(kAttachToHost, owner, full);
  for (const u32 s : {20u, 24u, 28u}) EXPECT_EQ(g.Read<u32>(full + s), s);
  EXPECT_EQ(journal.back(), Line(AddressOf(input::routine::UpdateOwnerRings), {full}));
}

TEST_F(ZoneOwnerTest, DestructorDetachesOnlyFromAHost) {
  for (const bool hosted : {false, true}) {
    journal.clear();
    const u32 owner = env.Alloc(128), host = hosted ? env.Alloc(64) : 0u;
    g.Write<u32>(owner + 108, host);
    env.Call(kDestroy, owner);
    std::vector<std::string> expected;
    if (hosted) {
      expected.push_back(Line(AddressOf(render::routine::DetachFromSlotRecord), {owner, host}));
      expected.push_back(Line(AddressOf(input::routine::UpdateThreeSlots), {host}));
    }
    // The members are released from the highest offset down, each by the address of its word in
    // the owner, and the base teardown comes last.
    expected.push_back(Line(AddressOf(core::routine::FreeCountedArray), {owner + 96}));
    expected.push_back(Line(AddressOf(core::routine::FreeCountedArray), {owner + 92}));
    expected.push_back(Line(AddressOf(world::routine::FreeAlignedCountedArray), {owner + 88}));
    expected.push_back(Line(AddressOf(core::routine::ManagedObjectDestroy), {owner}));
    EXPECT_EQ(journal, expected) << hosted;
    // The base teardown is a fake, so the table pointer that the destructor stores is still there
    // to be read.
    EXPECT_EQ(g.Read<u32>(owner), render::title::kClass546Vtable);
  }
}

TEST_F(ZoneOwnerTest, LoadReadsVersionsOneToFourAroundADetachAndReattach) {
  // Owned objects of the previous load, deleted through slot 9 with 1.
  auto& deleting = env.AddFake("deleting destructor");
  const u32 vtable = env.Alloc(64);
  // Slot 9 lies at byte 36 of the table.
  g.Write<u32>(vtable + 4 * 9, deleting.address());
  // Two zones whose lists are {5, 7} and {7, 9}.
  const u32 za = Live(), zb = Live(), gone = Live();
  // The 7 appears in both lists on purpose: a version 1 load must merge them to {5, 7, 9} without
  // repeating it.
  g.Write<u32>(za + offsetof(PortalZone, portals), Array({5, 7}));
  g.Write<u32>(zb + offsetof(PortalZone, portals), Array({7, 9}));
  g.Write<u32>(gone + offsetof(PortalZone, portals), Array({11}));
  for (const u32 version : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    journal.clear();
    const u32 owner = env.Alloc(128), host = env.Alloc(64), old = Live();
    g.Write<u32>(old, vtable);
    // Both handles name the same object, one live and one stale, so a single deletion shows that
    // the stale one was passed over.
    g.Write<u32>(owner + 92, Array({HandleOf(old), Stale(old)}));
    // A filler in place of the value list; the final comparison holds only if the load replaces
    // it.
    g.Write<u32>(owner + 96, 0xEEEEEEEE);
    g.Write<u32>(owner + 108, host);
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    // The zone list (a stale handle among them), the value list, the
    // optional object's marker word.
    w.Word(3);
    w.Word(HandleOf(za));
    w.Word(Stale(gone));
    w.Word(HandleOf(zb));
    // A version 1 chunk ends after the zone list, and its values are gathered from the portal
    // lists of the live zones instead.
    if (version >= 2) {
      w.Word(1);
      w.Word(0x42);
    }
    w.End(end);
    const u32 after = static_cast<u32>(w.bytes.size());
    const u32 handle = files.OpenArchive(w.bytes, "z" + std::to_string(opened++) + ".arc");
    ASSERT_NE(handle, 0u);
    // The fake keeps its calls across versions, so the check below counts from here.
    const size_t deleted = deleting.calls().size();
    const u32 result = env.Call<u32>(kLoad, owner, handle, 0u);
    EXPECT_EQ(Tell(handle), after);
    EXPECT_EQ(result, 1u);
    ASSERT_EQ(deleting.calls().size(), deleted + 1) << "the live object of the old list";
    EXPECT_EQ(deleting.calls().back().r[0], old);
    EXPECT_EQ(deleting.calls().back().r[1], 1u);
    // With at least four lines, the closing UpdateThreeSlots cannot be the same entry as
    // journal[1].
    ASSERT_GE(journal.size(), 4u);
    EXPECT_EQ(journal[0], Line(AddressOf(render::routine::DetachFromSlotRecord), {owner, host}));
    EXPECT_EQ(journal[1], Line(AddressOf(input::routine::UpdateThreeSlots), {host}));
    EXPECT_EQ(journal.back(), Line(AddressOf(input::routine::UpdateThreeSlots), {host}));
    // The host is fresh and its slots are empty, so attaching again takes the first one, at +20.
    EXPECT_EQ(g.Read<u32>(host + 20), owner) << "attached again";
    // The stale handle stays in the stored list; it is passed over only when the list is used.
    EXPECT_EQ(Words(g.Read<u32>(owner + 92)), (std::vector<u32>{HandleOf(za), Stale(gone), HandleOf(zb)}));
    const bool optional = std::find(journal.begin(), journal.end(), Line(AddressOf(core::routine::SkipOptionalObject), {})) !=
                          journal.end();
    // Only version 3 goes through the optional object; version 4 does not.
    EXPECT_EQ(optional, version == 3);
    if (version == 1) {
      EXPECT_EQ(Words(g.Read<u32>(owner + 96)), (std::vector<u32>{5, 7, 9})) << "the stale zone's list is not read";
    } else {
      EXPECT_EQ(Words(g.Read<u32>(owner + 96)), (std::vector<u32>{0x42}));
    }
  }
}

TEST_F(ZoneOwnerTest, ASkippedChunkChangesNothing) {
  // Versions 0 and 5, and a version-2 chunk whose parent level fails.
  for (const auto& [version, parent] : {std::pair{0u, 1u}, std::pair{5u, 1u}, std::pair{2u, 0u}}) {
    SCOPED_TRACE("version " + std::to_string(version) + " parent " + std::to_string(parent));
    parent_result = parent;
    journal.clear();
    const u32 owner = env.Alloc(128), host = env.Alloc(64);
    g.Write<u32>(owner + 108, host);
    // A marker rather than a real array, which must still be there after the call.
    g.Write<u32>(owner + 92, 0xABCD0000);
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    w.Word(0);
    w.Word(0);
    w.End(end);
    const u32 handle = files.OpenArchive(w.bytes, "s" + std::to_string(opened++) + ".arc");
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(env.Call<u32>(kLoad, owner, handle, 0u), 0u);
    EXPECT_TRUE(journal.empty()) << "nothing detached, nothing deleted";
    EXPECT_EQ(g.Read<u32>(owner + 92), 0xABCD0000u);
    // Even a refused chunk leaves the stream at its end, so whatever follows could still be read.
    EXPECT_EQ(Tell(handle), static_cast<u32>(w.bytes.size()));
  }
}

}  // namespace
}  // namespace corvale::guest::effects
