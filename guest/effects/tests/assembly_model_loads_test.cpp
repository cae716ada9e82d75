// Assembly models (Class28) and body assemblies loaded from archives written
// by the archive writer: the model's chunk and data chunk (every member
// reader in order, the stage table's stage lists read for real), the stage
// count that the loaded model gives a node, the refused versions, a missing
// stage table, a stage-list resize that fails, and the body assembly's load
// of versions 1 to 6.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using core::testing::Writer;

// The stage lists are read by real code down to their single records; only this innermost reader
// is faked.
constexpr u32 kReadElement48 = 0x820E0AB0;  // a stage record's own reader
// The low half, 7, picks the slot in the title's handle table. The whole value, with 3 in the high
// half, must also equal the word at +68 of the object found there.
constexpr u32 kHandle = 0x00030007;

// The chunk code under test runs for real over archive files, while the member readers and the
// parent load are fakes. Each fake reader takes one word from the real stream and adds its label,
// its target and the value to the journal, so one comparison checks the order, the targets and the
// stream position together. The model is 464 zeroed bytes in a binned heap whose state can be
// checked afterwards.
class AssemblyModelLoadsTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    heap = world.NewBinnedHeap(0x40000);
    arena = world.ArenaOf(heap);
    model = world.Alloc(arena, 464, 16);
    std::memset(g.Host(model), 0, 464);
    // The owned arrays at +432 and +440 are two words each; the second word, at +436 and +444,
    // points back to the model.
    for (const u32 holder : {432u, 440u}) g.Write<u32>(model + holder + 4, model);
    // The member readers read one word each, journalled by the member.
    const std::pair<u32, const char*> readers[] = {
        {AddressOf(routine::LoadRecordArray128), "records128"}, {AddressOf(routine::LoadPlacementArray64), "placements"},
        {AddressOf(routine::LoadRecordArray160), "records160"}, {AddressOf(render::routine::LoadCountedArrayB), "records128b"},
        {AddressOf(routine::LoadRecordArray240), "records240"}, {AddressOf(core::routine::LoadOwnedPtrArray), "owned"},
        {AddressOf(render::routine::ReadVec3AndFloat), "vector"}, {AddressOf(routine::LoadRecordListArray), "record lists"},
        {AddressOf(render::routine::LoadByteArray), "bytes"}, {AddressOf(render::routine::LoadPointerArrayRawB), "raw words"},
        {AddressOf(render::routine::LoadArray92), "records92"}, {AddressOf(platform::routine::IndexBufferResourceLoad), "raw block"},
        {kReadElement48, "stage record"}};
    for (const auto& [address, name] : readers) {
      const std::string label = name;
      // The raw block's loader is given the stream handle itself in r4. The other readers get a
      // chunk reader whose first word is the handle, so they need one more load to reach it.
      const bool takes_handle = address == AddressOf(platform::routine::IndexBufferResourceLoad);
      env.FakeAt(address, label).Does([this, label, takes_handle](PPCContext& c, u8* b) {
        Guest guest(c, b);
        const u32 member = c.r3.u32, word = env.Alloc(4);
        const u32 handle = takes_handle ? c.r4.u32 : guest.Read<u32>(c.r4.u32);
        // Reading through the real stream routine moves the position by four bytes, so a reader
        // that is skipped or called twice shifts the values journalled after it.
        env.Call(AddressOf(core::routine::BlockStreamRead), guest.Read<u32>(handle), word, 4u);
        journal.push_back(label + " " + Where(member) + " " + std::to_string(guest.Read<u32>(word)));
        // Only stage records keep their word, because the tests later walk the loaded lists and
        // compare what the records hold.
        if (label == "stage record") guest.Write<u32>(member, guest.Read<u32>(word));
      });
    }
    // The result is looked up at each call, so a test can change parent_result after SetUp and
    // make the parent refuse.
    parent = &env.FakeAt(AddressOf(render::routine::ManagedFloatObjectLoad), "parent").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = parent_result;
    });
  }
  // Turns an address into text that does not depend on where the heap put things: an offset in the
  // model, an offset in its stage table, or "elsewhere" for list elements.
  std::string Where(u32 address) {
    if (address >= model && address < model + 464) return "+" + std::to_string(address - model);
    // The table is found through the model's own word at +448, so a "table+4" entry also shows
    // that the loader had stored the table there before it read the table's members.
    const u32 table = g.Read<u32>(model + 448);
    if (table != 0 && address >= table && address < table + 104) return "table+" + std::to_string(address - table);
    return "elsewhere";
  }
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(core::routine::Stream_Tell), g.Read<u32>(handle)); }
  u32 Open(const Writer& w) { return files.OpenArchive(w.bytes, "m" + std::to_string(opened++) + ".arc"); }

  // The stage list: stage i's first member holds i % 3 slots of one record
  // (0x100 i + slot), its second member one empty slot.
  static void WriteStages(Writer& w, u32 stages) {
    // Five stages have 0, 1, 2, 0 and 1 slots in their first member. Stage 2, for example, is the
    // words 2, 1, 0x200, 1, 0x201, 1, 0: two slots of one record each, then one slot of no
    // records.
    w.Word(stages);
    for (u32 i = 0; i < stages; ++i) {
      w.Word(i % 3);
      for (u32 s = 0; s < i % 3; ++s) {
        w.Word(1);
        w.Word(0x100 * i + s);
      }
      w.Word(1);
      w.Word(0);
    }
  }
  // The leading byte tells whether model data follows. Each later word has its own value, 0xA0 to
  // 0xA7 before the stage lists and 0xB0 to 0xB4 after them, so a journal line shows which word
  // its reader took.
  static void WriteData(Writer& w, u32 version, bool present, u32 stages = 5) {
    const size_t data = w.Begin(version);
    w.Byte(present ? 1 : 0);
    if (present) {
      for (u16 h = 1; h <= 5; ++h) w.Half(static_cast<u16>(0x1110 * h));
      for (u32 m = 0; m < 8; ++m) w.Word(0xA0 + m);  // the five arrays, two owned arrays, the vector
      WriteStages(w, stages);
      for (u32 m = 0; m < 5; ++m) w.Word(0xB0 + m);  // record lists, bytes, raw words, records92, raw block
      w.Word(0x60606060);
      const std::string text = "stage table";
      w.Word(static_cast<u32>(text.size()));
      for (char ch : text) w.Byte(static_cast<u8>(ch));
    } else if (version == 0) {
      w.Word(0xDEADBEEF);  // passed over
    }
    w.End(data);
  }
  // Values appear in decimal: 0xA0 is 160 and 0xB0 is 176. The owned array at +440 is read before
  // the one at +432, and the vector at +384 comes last before the stage table.
  std::vector<std::string> ExpectedMembers() {
    std::vector<std::string> e = {"records128 +412 160", "placements +416 161", "records160 +420 162", "records128b +424 163",
                                  "records240 +428 164", "owned +440 165", "owned +432 166", "vector +384 167"};
    // For five stages this gives four records, 256, 512, 513 and 1024; stages 0 and 3 have none.
    for (u32 i = 0; i < 5; ++i) {
      for (u32 s = 0; s < i % 3; ++s) e.push_back("stage record elsewhere " + std::to_string(0x100 * i + s));
    }
    for (const char* m : {"record lists table+4 176", "bytes table+8 177", "raw words table+12 178", "records92 table+16 179",
                          "raw block table+20 180"}) {
      e.push_back(m);
    }
    return e;
  }

  core::testing::ArchiveFiles files{env, "assembly-models"};
  int opened = 0;
  u32 heap = 0, arena = 0, model = 0;
  u32 parent_result = 1;
  std::vector<std::string> journal;
  guest::testing::FakeFunction* parent = nullptr;
};

// Both data versions must load alike. The second round runs on the model the first one filled, so
// it also covers loading over an existing stage table.
TEST_F(AssemblyModelLoadsTest, AModelLoadsItsMembersAndStageTableAndGivesItsStageCount) {
  for (const u32 data_version : {1u, 2u}) {
    SCOPED_TRACE("data chunk version " + std::to_string(data_version));
    journal.clear();
    Writer w;
    w.Header();
    const size_t end = w.Begin(9);
    WriteData(w, data_version, true);
    w.End(end);
    const u32 after = static_cast<u32>(w.bytes.size());
    // A word behind the chunk keeps the chunk's end apart from the file's end, so a load that runs
    // on to the end of the file fails the position check.
    w.Word(0x5EC0D000);
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class28Load), model, handle, heap), 1u);
    EXPECT_EQ(Tell(handle), after);
    EXPECT_EQ(journal, ExpectedMembers());
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<u16>(model + 400 + 2 * i), 0x1110 * (i + 1));
    const u32 table = g.Read<u32>(model + 448);
    ASSERT_NE(table, 0u);
    EXPECT_EQ(g.Read<u32>(table + 60), 0x60606060u);
    EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(table + 64)), "stage table");
    const u32 stages = g.Read<u32>(table);
    ASSERT_EQ(core::CountedArrayCount(g, stages), 5u);
    for (u32 i = 0; i < 5; ++i) {
      // A stage entry is 8 bytes, two pointers to counted arrays. Each slot in those arrays is in
      // turn a pointer to a counted array of records.
      const u32 first = g.Read<u32>(stages + 8 * i), second = g.Read<u32>(stages + 8 * i + 4);
      ASSERT_EQ(core::CountedArrayCount(g, first), i % 3) << "stage " << i;
      for (u32 s = 0; s < i % 3; ++s) {
        const u32 records = g.Read<u32>(first + 4 * s);
        ASSERT_EQ(core::CountedArrayCount(g, records), 1u);
        EXPECT_EQ(g.Read<u32>(records), 0x100 * i + s);
      }
      ASSERT_EQ(core::CountedArrayCount(g, second), 1u);
      EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(second)), 0u);
    }
    EXPECT_EQ(world.Check(arena), "");
    // A node whose definition names the model counts its five stages; a dead
    // handle or no definition counts none.
    const u32 node = env.Alloc(512), definition = env.Alloc(128);
    // The count is reached in steps: node +240 to the definition, its +92 to the handle, the
    // handle table to the model, then the model's stage table.
    g.Write<u32>(node + 240, definition);
    g.Write<u32>(definition + 92, kHandle);
    g.Write<u32>(model + 68, kHandle);
    g.Write<u32>(core::title::kHandleTable + 4 * (kHandle & 0xFFFF), model);
    EXPECT_EQ(env.Call<u32>(AddressOf(platform::routine::VariantCount), node), 5u);
    // The handle becomes 0x00040007, which still maps to slot 7 but no longer equals the
    // definition's handle, so the model found there is not accepted.
    g.Write<u32>(model + 68, kHandle + 0x10000);
    EXPECT_EQ(env.Call<u32>(AddressOf(platform::routine::VariantCount), node), 0u);
    g.Write<u32>(node + 240, 0);
    EXPECT_EQ(env.Call<u32>(AddressOf(platform::routine::VariantCount), node), 0u);
    // Loading again replaces the stage table; releasing the members frees it.
    core::StreamHandle::Close(g, Ptr<core::StreamHandle>(handle), false);
  }
  // The model's own block stays allocated; what its members own is given back and the word at +448
  // is cleared.
  env.Call(AddressOf(routine::Class28ReleaseMembers), model);
  EXPECT_EQ(g.Read<u32>(model + 448), 0u);
  EXPECT_EQ(world.Check(arena), "");
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(AssemblyModelLoadsTest, RefusedChunksAndAnAbsentModelLeaveTheStreamAfterTheChunk) {
  struct Case {
    const char* name;
    u32 version, data_version;
    bool present;
    u32 parent_result, loaded;
  };
  // The first two cases carry full model data but return 0. The last two carry none and still
  // return 1, since a model without data is a valid load.
  for (const Case& c : {Case{"version 8", 8, 1, true, 1, 0}, Case{"the parent refuses", 9, 1, true, 0, 0},
                        Case{"data version 0", 9, 0, false, 1, 1}, Case{"no model data", 9, 1, false, 1, 1}}) {
    SCOPED_TRACE(c.name);
    journal.clear();
    g.Write<u32>(model + 448, 0);
    parent_result = c.parent_result;
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.version);
    WriteData(w, c.data_version, c.present);
    w.End(end);
    // Even a refused chunk must be left at its end, or the next object in the archive would be
    // read from the middle of this one.
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0x5EC0D000);
    const u32 handle = Open(w);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class28Load), model, handle, heap), c.loaded);
    EXPECT_EQ(Tell(handle), after);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(g.Read<u32>(model + 448), 0u);
    core::StreamHandle::Close(g, Ptr<core::StreamHandle>(handle), false);
  }
  EXPECT_EQ(parent->calls().size(), 3u) << "version 8 never reaches the parent";
}

TEST_F(AssemblyModelLoadsTest, WithoutMemoryForTheStageTableTheRestOfTheDataIsPassedOver) {
  // An arena whose allocation refuses, and whose scope suspension is recorded.
  const u32 refusing = env.Alloc(16), vtable = env.Alloc(64);
  auto& alloc = env.AddFake("refusing alloc").Returns(0);
  auto& suspend = env.AddFake("suspend");
  g.Write<u32>(refusing, vtable);
  g.Write<u32>(vtable + 4 * core::kArenaSlotAlloc, alloc.address());
  g.Write<u32>(vtable + 4 * core::kArenaSlotSuspendScope, suspend.address());
  const u32 other_heap = env.Alloc(64);
  g.Write<u32>(other_heap + 40, refusing);
  Writer w;
  w.Header();
  const size_t end = w.Begin(9);
  WriteData(w, 1, true);
  w.End(end);
  const u32 after = static_cast<u32>(w.bytes.size());
  w.Word(0x5EC0D000);
  const u32 handle = Open(w);
  // The load still reports success; the model just ends up without a stage table.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class28Load), model, handle, other_heap), 1u);
  EXPECT_EQ(Tell(handle), after);
  EXPECT_EQ(g.Read<u32>(model + 448), 0u);
  ASSERT_EQ(alloc.calls().size(), 1u);
  EXPECT_EQ(alloc.calls()[0].r[1], 104u);
  // Scope suspension is switched on once and off once, so it stays balanced although the
  // allocation failed.
  ASSERT_EQ(suspend.calls().size(), 2u);
  EXPECT_EQ(suspend.calls()[0].r[1], 1u);
  EXPECT_EQ(suspend.calls()[1].r[1], 0u);
  // One line for each of the words 0xA0 to 0xA7; no stage record or later table member is read.
  EXPECT_EQ(journal.size(), 8u) << "the members before the stage table";
}

TEST_F(AssemblyModelLoadsTest, AStageListThatCannotGrowReadsTheRestIntoASpareEntry) {
  for (const bool fits : {true, false}) {
    SCOPED_TRACE(fits ? "the resize fails" : "a count past the file");
    journal.clear();
    // The list holds two empty entries; the new array cannot be had.
    const u32 table = world.Alloc(arena, 104);
    std::memset(g.Host(table), 0, 104);
    // One count word and two 8-byte entries. The table points just past the count, at block + 4.
    const u32 block = world.Alloc(arena, 4 + 16);
    g.Write<u32>(block, 2);
    for (u32 at = 4; at < 20; at += 4) g.Write<u32>(block + at, 0);
    g.Write<u32>(table, block + 4);
    auto& refuse = env.FakeAt(AddressOf(script::routine::NewPairArray)).Returns(0);
    Writer w;
    w.Header();
    const size_t end = w.Begin(1);
    if (fits) {
      WriteStages(w, 5);
    } else {
      // Even at four bytes an entry this count needs 2^32 bytes, which wraps to 0 in a u32, so it
      // has to be refused before any size is worked out from it.
      w.Word(0x40000000);
    }
    // Taken before the trailing word, which here lies inside the chunk: the stage reader must stop
    // right after its lists and leave the chunk's end to its caller.
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0x5EC0D000);
    w.End(end);
    const u32 handle = Open(w);
    const u32 reader = env.Alloc(32);
    // The stage reader is called directly, without the model's load around it, so the chunk has to
    // be opened by hand first.
    env.Call(AddressOf(core::routine::ChunkReaderBegin), reader, handle, 1u, 1u);
    env.Call(AddressOf(routine::StageTableLoadStages), table, reader);
    if (fits) {
      EXPECT_EQ(Tell(handle), after);
      EXPECT_EQ(refuse.calls().size(), 1u);
      EXPECT_EQ(g.Read<u32>(table), block + 4) << "the old list kept";
      // Stages 0 and 1 land in the two old entries. Stages 2 to 4 have no entry of their own, but
      // their words must still be consumed to keep the stream in step.
      EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(block + 4 + 8)), 1u) << "entry 1 holds stage 1's slot";
      std::vector<std::string> records;
      for (u32 i = 0; i < 5; ++i) {
        for (u32 s = 0; s < i % 3; ++s) records.push_back("stage record elsewhere " + std::to_string(0x100 * i + s));
      }
      EXPECT_EQ(journal, records) << "every stage's records are read";
    } else {
      EXPECT_EQ(Tell(handle), g.Read<u32>(g.Read<u32>(handle) + 28)) << "at the file's end";
      EXPECT_TRUE(journal.empty());
    }
    env.Call(AddressOf(routine::ArrayPairArrayRelease), table);
    EXPECT_EQ(world.Check(arena), "");
    core::StreamHandle::Close(g, Ptr<core::StreamHandle>(handle), false);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(AssemblyModelLoadsTest, ABodyAssemblyLoadsVersionsTwoToFiveAndEntersTheSavedStage) {
  // An assembly over a model of five stages; entering a stage stores it.
  const u32 assembly = env.Alloc(600), definition = env.Alloc(128), table = env.Alloc(104), stages = env.Alloc(48);
  std::memset(g.Host(assembly), 0, 600);
  g.Write<u32>(stages, 5);
  g.Write<u32>(table, stages + 4);
  g.Write<u32>(model + 448, table);
  g.Write<u32>(model + 68, kHandle);
  g.Write<u32>(core::title::kHandleTable + 4 * (kHandle & 0xFFFF), model);
  g.Write<u32>(definition + 92, kHandle);
  g.Write<u32>(assembly + 240, definition);
  std::vector<u32> entered;
  // The fake keeps the entered stage at +436, the word each round resets to 0. A saved stage of 3
  // is then reached by entering 1, 2 and 3 in turn, not by a jump.
  env.FakeAt(AddressOf(routine::BodyAssemblyEnterStage)).Does([&](PPCContext& c, u8*) {
    entered.push_back(c.r4.u32);
    g.Write<u32>(c.r3.u32 + 436, c.r4.u32);
  });
  auto& base = env.FakeAt(AddressOf(render::routine::LoadVersion1Chunk)).Returns(1);
  auto& after_load = env.AddFake("after load");
  const u32 vtable = env.Alloc(64);
  g.Write<u32>(vtable + 4 * 6, after_load.address());
  g.Write<u32>(assembly, vtable);
  for (u32 version = 1; version <= 6; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    entered.clear();
    g.Write<u32>(assembly + 436, 0);
    // The fakes' call lists grow over all six rounds, so each round compares against the totals
    // taken before its load.
    const size_t bases = base.calls().size(), afters = after_load.calls().size();
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    // Versions 2 and 3 hold a nested chunk that enters no stage, version 4 holds nothing of its
    // own, and version 5 holds the saved stage.
    if (version == 2 || version == 3) {
      const size_t legacy = w.Begin(1);
      w.Word(0x1E6AC700);
      w.End(legacy);
    }
    if (version == 5) w.Word(3);
    if (version == 1 || version == 6) w.Word(3);  // passed over
    w.End(end);
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0x5EC0D000);
    const u32 handle = Open(w);
    const bool known = version >= 2 && version <= 5;
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::BodyAssemblyLoad), assembly, handle, 0xC0C0u), known ? 1u : 0u);
    EXPECT_EQ(Tell(handle), after);
    // An unknown version is turned away before the base load and the after-load call, so neither
    // count moves.
    EXPECT_EQ(base.calls().size(), bases + (known ? 1 : 0));
    ASSERT_EQ(after_load.calls().size(), afters + (known ? 1 : 0));
    if (known) {
      EXPECT_EQ(after_load.calls().back().r[1], 0xC0C0u);
      EXPECT_EQ(after_load.calls().back().r[2], 0u);
    }
    EXPECT_EQ(entered, version == 5 ? (std::vector<u32>{1, 2, 3}) : std::vector<u32>{});
    core::StreamHandle::Close(g, Ptr<core::StreamHandle>(handle), false);
  }
  // A base load that fails skips the chunk.
  base.Returns(0);
  Writer w;
  w.Header();
  const size_t end = w.Begin(5);
  // The version 6 round left +436 at 0, so acting on this saved stage would show up as entered
  // stages.
  w.Word(3);
  w.End(end);
  const u32 after = static_cast<u32>(w.bytes.size());
  const u32 handle = Open(w);
  entered.clear();
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::BodyAssemblyLoad), assembly, handle, 0u), 0u);
  EXPECT_EQ(Tell(handle), after);
  EXPECT_TRUE(entered.empty());
}

}  // namespace
}  // namespace corvale::guest::effects
