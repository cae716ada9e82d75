// The sized loaders of the world object and the global state object, and the
// slot record's and the two-group record's loads: the stored member order,
// the traced words, and where a refused chunk leaves the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/managed/world_loaders.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"

namespace corvale::guest::script::managed {
namespace {

using script::testing::Writer;

// Written behind the last chunk. Reading it back afterwards proves that the loads left the stream
// exactly at the end of the chunks.
constexpr u32 kMarker = 0x5E5E5E5E;

// The sized tests share one pattern: install the journalling fakes, set `base` to the object under
// test, run one load and compare the whole journal. A step that is missing, repeated or moved
// therefore fails the comparison, not just one with a wrong offset.
class WorldLoadersTest : public script::testing::ManagedObjectsTest {
 protected:
  // Journals every member step of a sized form as "NAME +OFFSET" relative to
  // `base`, traces as "trace VALUE", and embedded records' own sized loads
  // (through the shared record vtable) as "record +OFFSET".
  void JournalSteps() {
    JournalSizedBlock();
    // The name is copied into the fake, but `base` is read through `this` when the fake runs. A
    // test may therefore set `base` after JournalSteps, as long as it does so before the load.
    const auto relative = [this](std::string name) {
      return [this, name](PPCContext& c, u8*) { journal.push_back(fmt::format("{} +{}", name, c.r3.u32 - base)); };
    };
    env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does(relative("ref"));
    env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicArray)).Does(relative("array"));
    env.FakeAt(AddressOf(guest::render::routine::SerializeHandleArray)).Does(relative("handles"));
    env.FakeAt(AddressOf(guest::objects::routine::SkipThreeSized)).Does(relative("bases"));
    env.FakeAt(AddressOf(guest::core::routine::SerializeChildRings)).Does(relative("children"));
    env.FakeAt(AddressOf(guest::script::routine::LoadSizedRefMembers)).Does(relative("base"));
    // The traced value arrives in r4 and is logged in upper-case hex without a prefix, so 0x12
    // reads "trace 12".
    env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("trace {:X}", c.r4.u32));
    });
    // Embedded records are loaded through slot 4 of their vtable, the word at +16. A record whose
    // vtable word isn't set to record_vtable would not reach this fake.
    const u32 load = env.AddFake().Does(relative("record")).address();
    record_vtable = env.Alloc(64);
    g.Write<u32>(record_vtable + 16, load);
  }
  std::vector<std::string> Steps(const std::string& name, const std::vector<u32>& offsets) {
    std::vector<std::string> s;
    for (const u32 at : offsets) s.push_back(fmt::format("{} +{}", name, at));
    return s;
  }
  static void Append(std::vector<std::string>& to, const std::vector<std::string>& more) { to.insert(to.end(), more.begin(), more.end()); }

  // The address that journalled offsets are relative to. With a stale value the unsigned
  // subtraction would give offsets that match no expected step.
  u32 base = 0;
  u32 record_vtable = 0;
};

TEST_F(WorldLoadersTest, TheWorldObjectStoresItsMembersInItsOwnOrderAndTracesItsPlainWords) {
  JournalSteps();
  const u32 world = env.Alloc(6448), stream = env.Alloc(16);
  base = world;
  // The expected load order, not the layout order: 772 comes after 856, 1248 after 1276, and the
  // run 968 to 1052 is left for the end.
  const std::vector<u32> records{100, 128, 156, 184, 212, 240, 268, 296, 324, 352, 380, 408, 436, 464, 492,
                                 520, 548, 576, 604, 632, 660, 688, 716, 744, 800, 828, 856, 772, 884, 912,
                                 940, 1080, 1108, 1136, 1164, 1192, 1220, 1276, 1248, 968, 996, 1024, 1052};
  // From 100 to 1276 in steps of 28 gives 43 records. The next step, 1304, is already the first
  // plain reference, so the bound has to exclude it.
  for (u32 at = 100; at < 1304; at += 28) g.Write<u32>(world + at, record_vtable);
  g.Write<u32>(world + 6272, record_vtable);
  // Each traced word holds 0xA000 plus its own offset, so a trace names the member it came from:
  // +1368 is logged as A558.
  for (const u32 at : {1340u, 1344u, 1352u, 1368u, 1372u, 1308u, 1316u}) g.Write<u32>(world + at, 0xA000 + at);
  WorldObjectLoadSized(g, world, stream);

  std::vector<std::string> want{fmt::format("begin {:X} 1", stream), "bases +0", "children +0"};
  // These five words are traced in the loader's order, which again differs from their order in the
  // object.
  for (const u32 traced : {1368u, 1372u, 1344u, 1352u, 1340u}) want.push_back(fmt::format("trace {:X}", 0xA000 + traced));
  Append(want, {"ref +1304", fmt::format("trace {:X}", 0xA000 + 1308), "ref +1312", fmt::format("trace {:X}", 0xA000 + 1316),
                "array +6432"});
  Append(want, Steps("ref", {1320, 1324, 1328, 1332, 1336}));
  Append(want, {"record +6272"});
  Append(want, Steps("record", records));
  Append(want, {"ref +1360", fmt::format("end {:X}", reader)});
  EXPECT_EQ(journal, want);

  // Every record of the 43 is loaded once; two pairs leave their layout order.
  const auto at = [&](u32 offset) { return std::find(journal.begin(), journal.end(), fmt::format("record +{}", offset)) - journal.begin(); };
  // A larger journal index means a later load: the record at +772 must follow the one at +856
  // although it lies in front of it.
  EXPECT_GT(at(772), at(856));
  EXPECT_GT(at(1248), at(1276));
  // The 43 records of the run and the one at +6272 make 44. rfind with position 0 is a prefix
  // test, so only lines that begin with "record" count.
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::string& s) { return s.rfind("record", 0) == 0; }), 44);
}

TEST_F(WorldLoadersTest, TheGlobalStateObjectLoadsItsBaseThenItsArrayRecordsAndReferences) {
  JournalSteps();
  const u32 state = env.Alloc(848), stream = env.Alloc(16);
  base = state;
  // Seven records, from 160 to 328. The traced words are left unset, so "trace 0" below fixes
  // where a trace happens but not which member it reads.
  for (u32 at = 160; at <= 328; at += 28) g.Write<u32>(state + at, record_vtable);
  GlobalStateObjectLoadSized(g, state, stream);
  std::vector<std::string> want{fmt::format("begin {:X} 1", stream), "base +0", "trace 0", "array +832"};
  // The last two are swapped against the layout: +328 loads before +300.
  Append(want, Steps("record", {160, 188, 216, 244, 272, 328, 300}));
  Append(want, {"trace 0", "ref +368", "ref +372", fmt::format("end {:X}", reader)});
  EXPECT_EQ(journal, want);
}

TEST_F(WorldLoadersTest, TheTwoGroupRecordTracesItsCountsThenLoadsBothGroupsAndItsReferences) {
  JournalSteps();
  const u32 record = New(128), stream = env.Alloc(16);
  base = record;
  const u32 list = Array({1, 2, 3});
  // The count lies in the word before the first element. Its top two bits are set here, and the
  // expected trace is 3, not C0000003.
  g.Write<u32>(list - 4, 0xC0000003);  // the count's flag bits are not traced
  g.Write<u32>(record + 84, list);
  for (const u32 at : {72u, 80u, 92u, 104u, 116u, 124u}) g.Write<u32>(record + at, 0xB000 + at);
  // 32 words cover all 128 bytes of the record, so a write to any member would show in the
  // comparison at the end.
  const std::vector<u32> before = Words(record, 32);
  DualGroupRecordLoadSized(g, record, stream);
  const auto trace = [](u32 v) { return fmt::format("trace {:X}", v); };
  // The count and two marked words come first (0xB000 + 92 is logged as B05C). Each group is then
  // two arrays and a handle array, the second lying 20 bytes after the first, and the remaining
  // references alternate with their traced words.
  EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("begin {:X} 1", stream), trace(3), trace(0xB000 + 92), trace(0xB000 + 104),
                                               trace(0), "array +8", "array +16", "handles +24", "array +28", "array +36",
                                               "handles +44", trace(2), "ref +68", trace(0xB000 + 72), "ref +76",
                                               trace(0xB000 + 80), "ref +112", trace(0xB000 + 116), "ref +120",
                                               trace(0xB000 + 124), fmt::format("end {:X}", reader)}));
  EXPECT_EQ(Words(record, 32), before) << "a sized pass stores nothing in the record";
}

TEST_F(WorldLoadersTest, TheSlotRecordsSizedFormLoadsOnlyAnOwnedElement) {
  JournalSteps();
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicObject)).Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("element {:X}", c.r4.u32));
  });
  const u32 stream = env.Alloc(16);
  for (const bool owned : {true, false}) {
    SCOPED_TRACE(owned);
    journal.clear();
    const u32 record = New(28);
    base = record;
    const u32 element = NewLeaf(4, heap, record);
    g.Write<u32>(record + 12, 0x12);
    g.Write<u32>(record + 16, 0x16);
    // An owned element is stored as a plain pointer. The other form is the record's own address
    // with bit 0 set, which must not be taken for an element, so the journal then goes from "ref
    // +20" straight to the end line.
    g.Write<u32>(record + 24, owned ? element : (record | 1));
    SlotRecord28LoadSized(g, record, stream);
    std::vector<std::string> want{fmt::format("begin {:X} 1", stream), "ref +8", "trace 12", "trace 16", "ref +20"};
    if (owned) want.push_back(fmt::format("element {:X}", element));
    want.push_back(fmt::format("end {:X}", reader));
    EXPECT_EQ(journal, want);
  }
}

TEST_F(WorldLoadersTest, TheSlotRecordTakesOnlyVersion2AndSkipsAnyOtherChunkWhole) {
  // The member loaders journal their fields and read nothing: a version-2
  // chunk then holds only the four raw bytes of +16.
  std::vector<std::string> calls;
  const auto note = [&](const char* name) {
    return [&calls, name, this](PPCContext& c, u8*) { calls.push_back(fmt::format("{} +{}", name, c.r3.u32 - base)); };
  };
  env.FakeAt(AddressOf(guest::world::routine::ObjectHandleLoad)).Does(note("handle"));
  env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does(note("object"));
  env.FakeAt(AddressOf(guest::core::routine::InstantiateOwnedRef)).Does(note("owned"));
  Writer w;
  w.Header();
  for (const u32 version : {1u, 2u, 3u}) {
    const size_t c = w.Begin(version);
    // The word differs per chunk, so a load that read from the wrong one is caught: version 2
    // stores 0x11223346.
    w.Word(0x11223344 + version);
    // Refused chunks are one word longer than the accepted form. A loader that skipped by the
    // version-2 layout instead of the stored size would stop four bytes short and misread the next
    // chunk.
    if (version != 2) w.Word(0x55667788);
    w.End(c);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  ASSERT_NE(handle, 0u);
  for (const u32 version : {1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    calls.clear();
    const u32 record = New(28);
    base = record;
    // Each word gets its own non-zero value, so a cleared or moved member differs from the
    // snapshot taken next.
    for (u32 b = 0; b < 28; b += 4) g.Write<u32>(record + b, 0xEE000000 + b);
    const std::vector<u32> before = Words(record, 7);
    EXPECT_EQ(SlotRecord28Load(g, record, handle, heap), version == 2 ? 1u : 0u);
    if (version == 2) {
      EXPECT_EQ(calls, (std::vector<std::string>{"handle +8", "object +20", "owned +24"}));
      EXPECT_EQ(g.Read<u32>(record + 16), 0x11223346u);
      EXPECT_EQ(g.Read<u32>(record + 12), before[3]) << "+12 is not part of the versioned form";
    } else {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(Words(record, 7), before) << "a refused chunk leaves the record unchanged";
    }
  }
  // All three chunks are read from one stream without reopening it, so this one word checks the
  // position after both skips and the load between them.
  EXPECT_EQ(NextWord(handle), kMarker);
}

}  // namespace
}  // namespace corvale::guest::script::managed
