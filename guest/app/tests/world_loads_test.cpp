// The versioned Loads of the world object and its smaller sibling over chunk
// files that the test writes, read by the core runtime's real stream and
// chunk reader; the base level, the lists and the sub-objects are fakes that
// read their own words.
#include <bit>

#include "guest/app/tests/world_test.h"
#include "guest/core/archive.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/kit/classes.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {
namespace {

// The offsets stand in load order, not address order: 328 comes before 300. The position gives the
// expected word, so 328 takes 0x505 and 300 takes 0x506, and sorting the array would break the
// comparison.
constexpr u32 kSubOrder[] = {160, 188, 216, 244, 272, 328, 300};
constexpr u32 kFound = 0x4440;

// The fakes take their words from the same stream as the Load under test, so one read too many or
// too few shifts every later field and shows up as a wrong value.
class WorldLoadTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_TRUE(files.ready());
    // The lambda reads base_answer when it is called, so a test can change the answer after SetUp.
    // It takes no word from the chunk.
    Tracked(AddressOf(guest::script::routine::GlobalStateObjectLoad), "base", 0, [this](PPCContext& c, u8*) { c.r3.u64 = base_answer; });
    Tracked(AddressOf(guest::script::routine::UnloadBothChildren), "after base");
    Tracked(AddressOf(guest::core::routine::LoadOwnedPtrArray), "list", 0, [this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 array = c.r3.u32;
      const u32 word = env.Alloc(4);
      guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, word);
      lists.push_back({array, guest.Read<u32>(word)});
    });
    // An object record is one word here, read into its slot.
    Tracked(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), "record", 0, [](PPCContext& c, u8* b) {
      Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
    // The sub-objects' heap; any other pointer goes to the real search.
    PPCFunc* find = env.LinkedBody(AddressOf(guest::core::routine::FindHeapForPointer));
    // The range is half open, so the object's end address already goes to the real search. That
    // body is called directly through find, not back through this fake.
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Does([this, find](PPCContext& c, u8* b) {
      if (c.r3.u32 >= object && c.r3.u32 < object + sizeof(GlobalStateObject)) {
        c.r3.u64 = kFound;
      } else {
        find(c, b);
      }
    });
    // Reads four raw bytes from the stream whose handle is the reader's first word. The offset
    // within the object is recorded, not the address, so entries compare directly with kSubOrder.
    FakeFunction& sub = env.AddFake("sub").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 sub_object = c.r3.u32;
      EXPECT_EQ(c.r5.u32, kFound);
      const u32 word = env.Alloc(4);
      guest.Call(guest::core::routine::BlockStreamRead, guest.Read<u32>(c.r4.u32), word, 4u);
      subs.push_back({sub_object - object, guest.Read<u32>(word)});
    });
    // Slot 5, at byte 20, is the one the Loads call on a sub-object; the other seven stay zero.
    sub_table = Zeroed(4 * 8);
    g.Write<u32>(sub_table + 4 * 5, sub.address());
    object = ObjectWithTable(sizeof(GlobalStateObject), 24);
    Slot(object, 6, "after load");
    // A sub-object lies inside the object and starts with its table pointer, so one word at each
    // offset is enough to make it callable.
    for (u32 offset : kSubOrder) g.Write<u32>(object + offset, sub_table);
  }
  // The handle is the address of a word that holds the stream, hence the read before the call.
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }

  // A world chunk of `version` with every field the newest version has,
  // less those that the version lacks; `end` is the trailing word's position.
  u32 WorldChunk(u32 version, u32* end) {
    core::testing::Writer image;
    image.Header();
    const size_t end_word = image.Begin(version);
    image.Word(0x38383838);
    image.Word(2);  // the list's count
    for (u32 i = 0; i < 7; ++i) image.Word(0x500 + i);
    // The nested chunk has to be skipped whole. If its words were read as fields, 0xDEAD would
    // land in the vector that follows.
    if (version < 20) {
      const size_t nested = image.Begin(1);
      image.Word(0xDEAD);
      image.Word(0xBEEF);
      image.End(nested);
    }
    for (float v : {1.0f, 2.0f, 3.0f}) image.Word(std::bit_cast<u32>(v));
    // Version 17 has neither of these two words, 18 has the first, and 19 and later have both.
    if (version > 17) image.Word(0x368);
    if (version > 18) image.Word(0x372);
    image.End(end_word);
    *end = static_cast<u32>(image.bytes.size()) - 4;
    // This word lies past the chunk. A Load that stops correctly leaves the stream right before
    // it, at end + 4.
    image.Word(0xFEEDFACE);
    return files.OpenArchive(image.bytes, "w" + std::to_string(opened++) + ".arc");
  }

  core::testing::ArchiveFiles files{env, "world-loads"};
  unsigned opened = 0;
  // Held at full register width so that a test can set bits above the low byte.
  u64 base_answer = 1;
  u32 object = 0;
  u32 sub_table = 0;
  // Pairs of array address and the count word read for it.
  std::vector<std::pair<u32, u32>> lists;
  std::vector<std::pair<u32, u32>> subs;
};

TEST_F(WorldLoadTest, EachVersionReadsItsFieldsInOrderAndTheStreamEndsAtTheChunksEnd) {
  for (u32 version : {15u, 17u, 18u, 19u, 20u, 21u}) {
    order.clear();
    lists.clear();
    subs.clear();
    // The same object serves all rounds, so the words from 368 are cleared to let a zero mean that
    // this round's Load did not write them.
    std::memset(g.Host(object + 368), 0, 8);
    u32 end = 0;
    const u32 handle = WorldChunk(version, &end);
    ASSERT_NE(handle, 0u);
    // Version 16 is accepted too but takes the conversion path, which needs a real heap argument;
    // ConversionTest covers it.
    const bool accepted = version >= 16 && version <= 20;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::LoadGlobalStateObject), object, handle, 0x9000u), accepted ? 1u : 0u) << version;
    EXPECT_EQ(Tell(handle), end + 4) << version;
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
    if (!accepted) {
      // A refused version is turned away before the base level is called, yet the position check
      // above shows that its chunk is still consumed.
      EXPECT_TRUE(order.empty()) << version;
      continue;
    }
    const GlobalStateObject& w = g.At<GlobalStateObject>(object);
    EXPECT_EQ(w.start_entry, 0x38383838u);
    EXPECT_EQ(lists, (std::vector<std::pair<u32, u32>>{{object + 832, 2}}));
    std::vector<std::pair<u32, u32>> expected_subs;
    for (u32 i = 0; i < 7; ++i) expected_subs.push_back({kSubOrder[i], 0x500 + i});
    EXPECT_EQ(subs, expected_subs) << version;
    EXPECT_EQ(std::bit_cast<float>(w.vector[0].value()), 1.0f);
    EXPECT_EQ(std::bit_cast<float>(w.vector[2].value()), 3.0f);
    EXPECT_EQ(w.record368, version > 17 ? 0x368u : 0u) << version;
    EXPECT_EQ(w.camera_word, version > 18 ? 0x372u : 0u) << version;
    EXPECT_EQ(OrderOf({"base", "after base", "list", "after load"}),
              (std::vector<std::string>{"base", "after base", "list", "after load"}));
    EXPECT_EQ(Fake(AddressOf(guest::script::routine::GlobalStateObjectLoad)).calls().back().r[2], 0x9000u);
  }
  // A base level that refuses skips the chunk.
  base_answer = 0x100;
  // The answer 0x100 is nonzero as a whole but has a zero low byte. The Load must treat it as a
  // refusal, so it may test the low byte alone.
  u32 end = 0;
  const u32 handle = WorldChunk(20, &end);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::LoadGlobalStateObject), object, handle, 0x9000u), 0u);
  EXPECT_EQ(Tell(handle), end + 4);
}

class ConversionTest : public WorldLoadTest {
 protected:
  void SetUp() override {
    WorldLoadTest::SetUp();
    heap = Zeroed(64);
    allocator = ObjectWithTable(16, 8);
    g.Write<u32>(heap + 40, allocator);
    Slot(allocator, 4, "allocate", 0, [this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, 56u);
      EXPECT_EQ(c.r5.u32, 4u);
      // Without room, entry keeps its initial 0, which also keeps the fill below from running.
      c.r3.u64 = room ? (entry = Zeroed(64)) : 0;
      // The fill makes the later zero checks meaningful: a field that reads 0 must have been
      // written by the conversion.
      if (entry != 0) std::memset(g.Host(entry), 0xCC, 56);
    });
    // The old array holds one element, which the conversion deletes.
    old = ObjectWithTable(32);
    Slot(old, 9, "delete old");
    // The count sits in the word before the first element, and nested points at the element, not
    // at the count.
    const u32 array = Zeroed(8);
    g.Write<u32>(array, 1);
    g.Write<u32>(array + 4, old);
    g.At<GlobalStateObject>(object).nested = array + 4;
    // The fake checks the arguments but resizes nothing, so the one-element array stays in place
    // and its slot later receives the new entry.
    Tracked(AddressOf(guest::core::routine::ResizeOwnedPtrArray), "resize", 0, [this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, object + 832);
      EXPECT_EQ(c.r4.u32, 1u);
    });
    Tracked(AddressOf(guest::core::routine::ObjectNameFormat), "name", 0, [](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, guest::app::title::kNestedEntryNameFormat);
    });
    // AddFake does not record into order by itself, so the lambda adds the name for the sequence
    // check.
    FakeFunction& named = env.AddFake("entry named").Does([this](PPCContext& c, u8*) {
      order.push_back("entry named");
      EXPECT_EQ(c.r3.u32, entry);
    });
    std::vector<u32> slots(14, 0);
    slots[13] = named.address();
    // The conversion stores this fixed table address in the entry, so the fake has to be placed in
    // the table there, at slot 13.
    env.PutTitleVtable(guest::app::title::kNestedEntryVtable, {slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6],
                                                   slots[7], slots[8], slots[9], slots[10], slots[11], slots[12],
                                                   slots[13]});
  }
  u32 heap = 0;
  u32 allocator = 0;
  u32 old = 0;
  u32 entry = 0;
  bool room = true;
};

// Version 16 kept one entry's list: it becomes the list of a new entry.
TEST_F(ConversionTest, Version16LoadsTheOldListIntoANewEntry) {
  u32 end = 0;
  const u32 handle = WorldChunk(16, &end);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::LoadGlobalStateObject), object, handle, heap), 1u);
  EXPECT_EQ(Tell(handle), end + 4);
  ASSERT_NE(entry, 0u);
  const u32 array = g.At<GlobalStateObject>(object).nested;
  EXPECT_EQ(g.Read<u32>(array), entry);
  EXPECT_EQ(g.Read<u32>(entry), guest::app::title::kNestedEntryVtable);
  EXPECT_EQ(g.Read<u32>(entry + 4), object);
  EXPECT_EQ(g.Read<u8>(entry + 8), 0);
  EXPECT_EQ(g.Read<u32>(entry + 44), 0u);
  EXPECT_EQ(g.Read<u32>(entry + 48), 0u);
  // The word at 52 points back at the entry itself.
  EXPECT_EQ(g.Read<u32>(entry + 52), entry);
  // The old list goes to the new entry at offset 48, not to object + 832 as in later versions. The
  // list fake stores nothing there, which is why that word still reads 0 above.
  EXPECT_EQ(lists, (std::vector<std::pair<u32, u32>>{{entry + 48, 2}}));
  // The old element goes before the new one is allocated, and the entry is named before its list
  // loads.
  EXPECT_EQ(OrderOf({"resize", "delete old", "allocate", "name", "entry named", "list"}),
            (std::vector<std::string>{"resize", "delete old", "allocate", "name", "entry named", "list"}));
  EXPECT_EQ(subs.size(), 7u);
}

// Without room for the entry there is nothing to load the old list into: the
// chunk is skipped and the Load answers 0.
TEST_F(ConversionTest, AFailedAllocationSkipsTheChunk) {
  room = false;
  u32 end = 0;
  const u32 handle = WorldChunk(16, &end);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::LoadGlobalStateObject), object, handle, heap), 0u);
  EXPECT_EQ(Tell(handle), end + 4);
  EXPECT_TRUE(lists.empty());
  // The Load gives up before the sub-objects, although their words are present in the chunk.
  EXPECT_TRUE(subs.empty());
  EXPECT_EQ(CountOf("after load"), 0u);
  // The slot is cleared before the allocation is tried, so a failure leaves a null there and not a
  // pointer to the deleted element.
  EXPECT_EQ(g.Read<u32>(g.At<GlobalStateObject>(object).nested), 0u) << "the old element is gone";
}

TEST_F(WorldLoadTest, TheMinorObjectLoadsOneOrTwoSubObjects) {
  for (u32 version : {2u, 3u, 4u, 5u}) {
    subs.clear();
    core::testing::Writer image;
    image.Header();
    const size_t end_word = image.Begin(version);
    image.Word(0x600);
    // Versions 2 and 5 also carry the second word, so a refusal has two words to skip.
    if (version != 3) image.Word(0x601);
    image.End(end_word);
    const u32 end = static_cast<u32>(image.bytes.size()) - 4;
    const u32 handle = files.OpenArchive(image.bytes, "m" + std::to_string(opened++) + ".arc");
    ASSERT_NE(handle, 0u);
    const bool accepted = version == 3 || version == 4;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::LoadMinorStateObject), object, handle, 0x9000u), accepted ? 1u : 0u);
    EXPECT_EQ(Tell(handle), end + 4) << version;
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
    std::vector<std::pair<u32, u32>> expected;
    if (accepted) expected.push_back({160, 0x600});
    if (version == 4) expected.push_back({188, 0x601});
    // Version 3 gives {160, 0x600}, version 4 adds {188, 0x601}, and a refused version calls no
    // sub-object.
    EXPECT_EQ(subs, expected) << version;
  }
}

}  // namespace
}  // namespace corvale::guest::app
