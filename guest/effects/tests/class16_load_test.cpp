// Class16's versioned Load over archives written by the archive writer:
// every version from 0 to 13, the members older versions carried read and
// dropped, and the load heap refusing a temporary holder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {
namespace {

using core::testing::Writer;

// A repeated byte, so a skipped member shows as 0xEEEEEEEE when read as a word and as 0xEE when
// read as a single byte.
constexpr u32 kUntouched = 0xEEEEEEEE;

// Runs Class16Load on an archive with the routines it calls for members, parent, releases and
// slots replaced by fakes. The fakes append to the journal, and the tests compare that call order,
// the object's memory and the final stream position. Words, halves and bytes read without a faked
// routine leave no journal line, so only the memory checks cover them.
class Class16LoadTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    // Each member reader reads one word into its member, journalled by the
    // member's offset (holders outside the object by their role).
    for (const u32 reader : {AddressOf(guest::core::routine::LoadNameAndFlags), AddressOf(guest::render::routine::ReadRawArrayA),
                             AddressOf(routine::ReadRawArrayB), AddressOf(routine::ReadRecordArray48),
                             AddressOf(guest::core::routine::LoadOwnedPtrArray), AddressOf(guest::core::routine::ReadObjectInOwnerHeap),
                             AddressOf(guest::render::routine::LoadPointerArrayRawB)}) {
      F(reader).Does([this, reader](PPCContext& c, u8* b) {
        const bool parent = reader == AddressOf(guest::core::routine::LoadNameAndFlags);
        // The parent level is journalled as the object itself, offset 0, without relying on its
        // first argument. For the other readers the first argument is the member's address.
        const u32 member = parent ? object : c.r3.u32;
        journal.push_back(Line(reader, {Where(member)}));
        Guest guest(c, b);
        if (parent) {
          // The parent level: its own chunk of one word.
          guest.Call(guest::core::routine::ChunkReaderBegin, frame_reader, c.r4.u32, 1u, u8{1});
          // The word goes to +4 because +0 holds the vtable pointer that the after-load call needs
          // later.
          guest.Call(guest::core::routine::ChunkReader_ReadU32, frame_reader, object + 4);
          guest.Call(guest::core::routine::ChunkReaderEnd, frame_reader);
          // Set only after the inner chunk has been opened, read and ended, so a parent answering
          // 0 has still consumed its own bytes.
          c.r3.u64 = parent_result;
          return;
        }
        // Exactly one word is consumed per faked reader, which is why the tests write one word for
        // whole arrays and object references.
        guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, member);
        if (reader == AddressOf(routine::ReadRecordArray48)) {
          // A one-record array, as the version-5 resize will find it.
          const u32 data = env.Alloc(64) + 4;
          // The count sits in the word just before the data, and the member then points at the
          // data instead of keeping the word read from the archive.
          guest.Write<u32>(data - 4, 1);
          guest.Write<u32>(member, data);
        }
      });
    }
    for (const u32 routine : {AddressOf(guest::core::routine::ResizeOwnedPtrArray), AddressOf(guest::core::routine::FreeCountedArray),
                              AddressOf(guest::core::routine::FreeToOwningHeap)}) {
      // These fakes only journal and change no memory, so a member found cleared afterwards was
      // not cleared by them.
      F(routine).Does([this, routine](PPCContext& c, u8*) { journal.push_back(Line(routine, {Where(c.r3.u32)})); });
    }
    // Consumes nothing from the stream, so the archives carry no bytes for the slot records. The
    // third argument is journalled raw and is expected to be the load heap.
    F(AddressOf(routine::LoadSlotRecords)).Does([this](PPCContext& c, u8*) {
      journal.push_back(Line(AddressOf(routine::LoadSlotRecords), {Where(c.r3.u32), c.r5.u32}));
    });
    // The lambda reads after_load through this when it is called, by which time the assignment has
    // given it the fake's address.
    after_load = env.AddFake("after load").Does([this](PPCContext& c, u8*) {
      journal.push_back(Line(after_load, {Where(c.r3.u32), c.r4.u32, c.r5.u32}));
    }).address();
    F(AddressOf(guest::core::routine::FindHeapForPointer)).Does([this](PPCContext& c, u8*) { c.r3.u64 = heap; });
    // The load heap's arena: slot 4 answers a fresh block or, on the failing
    // request, 0.
    heap = env.Alloc(64);
    // The allocator is reached in three steps: the heap's arena field gives the arena object, its
    // first word gives the table, and the table's slot gives the fake.
    const u32 arena_object = env.Alloc(16), table = env.Alloc(64);
    g.Write<u32>(heap + classes::kHeapArenaOffset, arena_object);
    g.Write<u32>(arena_object, table);
    auto& alloc = env.AddFake("arena alloc").Does([this](PPCContext& c, u8*) {
      ++requests;
      // A refused request is counted but adds no holder. If request 1 of 2 fails, the block from
      // request 2 becomes holder 0 and is journalled as 0x1000.
      c.r3.u64 = requests == fail_request ? 0 : (holders.push_back(env.Alloc(c.r4.u32)), holders.back());
    });
    g.Write<u32>(table + 4 * classes::kArenaAllocSlot, alloc.address());
    frame_reader = env.Alloc(32);
    object = env.Alloc(160);
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 4 * classes::kAfterLoadSlot, after_load);
    g.Write<u32>(object, vtable);
  }
  // A member by its offset in the object, a temporary holder by its number.
  u32 Where(u32 address) {
    // Turns run-dependent addresses into fixed numbers that expected lines can name: object + 88
    // gives 88, the second holder gives 0x1001. Holders match only by their exact start address.
    if (address >= object && address < object + 160) return address - object;
    for (size_t i = 0; i < holders.size(); ++i) {
      if (holders[i] == address) return 0x1000 + static_cast<u32>(i);
    }
    return address == 0 ? 0xDEAD : 0xF000;  // 0xF000: a word outside the object and the heap
  }
  void Close(u32 handle) { core::StreamHandle::Close(g, Ptr<core::StreamHandle>(handle), false); }
  // The handle's first word is the stream, so the position has to be taken before Close.
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }

  core::testing::ArchiveFiles files{env, "class16-load"};
  unsigned opened = 0;
  u32 heap = 0, object = 0, frame_reader = 0, after_load = 0;
  u32 parent_result = 1;
  size_t requests = 0, fail_request = 0;  // 1-based; 0 fails none
  std::vector<u32> holders;
};

TEST_F(Class16LoadTest, EachVersionReadsItsMembersAndLeavesTheStreamAfterTheChunk) {
  const u32 parent = AddressOf(guest::core::routine::LoadNameAndFlags), raw_a = AddressOf(guest::render::routine::ReadRawArrayA),
            raw_b = AddressOf(routine::ReadRawArrayB), records = AddressOf(routine::ReadRecordArray48),
            owned = AddressOf(guest::core::routine::LoadOwnedPtrArray), object_ref = AddressOf(guest::core::routine::ReadObjectInOwnerHeap),
            pointers = AddressOf(guest::render::routine::LoadPointerArrayRawB),
            resize_owned = AddressOf(guest::core::routine::ResizeOwnedPtrArray), free_array = AddressOf(guest::core::routine::FreeCountedArray),
            free_block = AddressOf(guest::core::routine::FreeToOwningHeap);
  for (u32 version = 0; version <= 13; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    journal.clear();
    holders.clear();
    requests = 0;
    // One object serves all versions, so the previous version's values must be wiped. The fill
    // starts at 4 to keep the vtable pointer at +0.
    for (u32 at = 4; at < 160; at += 4) g.Write<u32>(object + at, kUntouched);
    const bool read = version >= 1 && version <= 12;
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    const size_t inner = w.Begin(1);
    w.Word(0x0B0B0B0B);  // the parent level
    w.End(inner);
    if (version >= 5 && version <= 12) {
      w.Word(0x58585858);                                   // +88
      if (version <= 9) w.Word(0xD1D1D1D1);                 // dropped
      w.Word(0x5C5C5C5C);                                   // +92
      // Values repeat the member's offset as bytes: 0x60 is 96, so +96 should receive 0x60606060.
      // A value landing in the wrong member is then recognisable.
      for (const u32 word : {0x60u, 0x64u, 0x68u, 0x6Cu}) w.Word(word * 0x01010101u);
      for (const u16 half : {0x7070, 0x7272, 0x7474}) w.Half(half);
      if (version == 5) {
        w.Word(0x78787878);  // +120
        w.Word(0x7C7C7C7C);  // +124
        w.Word(0xD2D2D2D2);  // dropped
      }
      if (version >= 7) w.Byte(0x76);
      if (version >= 9) w.Byte(1);
      if (version >= 11) {
        w.Word(0x8C8C8C8C);  // +140
        w.Word(0x90909090);  // +144
      }
    } else if (version != 0) {
      // Version 13 comes here as well as 1 to 4. The load has to step over this word to end at the
      // chunk's end, though no member takes it.
      w.Word(0x12345678);  // more of an older chunk, passed over
    }
    w.End(end);
    // Taken before the next word is appended, so that word lies beyond the chunk and a load
    // reading one word too far would end at after + 4.
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0x5EC0D000);
    const u32 handle = files.OpenArchive(w.bytes, "c" + std::to_string(opened++) + ".arc");
    ASSERT_NE(handle, 0u);

    EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class16Load), object, handle, heap) & 0xFF, read ? 1u : 0u);
    EXPECT_EQ(Tell(handle), after) << "the stream after the chunk as the writer left it";
    // Copied before Close, so calls to the faked routines while closing cannot enter the
    // comparison.
    const std::vector<std::string> seen = journal;
    Close(handle);
    std::vector<std::string> expected;
    if (read) expected.push_back(Line(parent, {0}));
    if (version >= 5 && version <= 12) {
      expected.push_back(Line(raw_a, {88}));
      if (version <= 9) {
        // The dropped word of versions 5 to 9 is read into a heap holder, whose array is released
        // before the holder block itself.
        expected.insert(expected.end(), {Line(raw_a, {0x1000}), Line(free_array, {0x1000}), Line(free_block, {0x1000})});
      }
      expected.push_back(Line(object_ref, {92}));
      if (version == 5) {
        // Version 5 requests a second holder, hence 0x1001. Both older arrays are read first, then
        // +120 is freed and +124 resized, and only then is the last dropped member read.
        expected.insert(expected.end(), {Line(records, {120}), Line(owned, {124}), Line(free_array, {120}), Line(resize_owned, {124}),
                                         Line(pointers, {0x1001}), Line(free_array, {0x1001}), Line(free_block, {0x1001})});
      }
      if (version >= 11) expected.insert(expected.end(), {Line(raw_a, {140}), Line(raw_b, {144})});
      expected.push_back(Line(AddressOf(routine::LoadSlotRecords), {0, heap}));
      expected.push_back(Line(after_load, {0, heap, 0}));
    }
    EXPECT_EQ(seen, expected);
    auto word = [&](u32 at) { return g.Read<u32>(object + at); };
    // Versions 1 to 4 succeed after the parent level alone, while 0 and 13 fail without calling
    // it. In all of them the members from +88 on must stay as filled.
    if (version < 5 || version > 12) {
      for (u32 at = 88; at < 160; at += 4) EXPECT_EQ(word(at), kUntouched) << "+" << at;
      continue;
    }
    EXPECT_EQ(word(88), 0x58585858u);
    EXPECT_EQ(word(92), 0x5C5C5C5Cu);
    for (const u32 at : {96u, 100u, 104u, 108u}) EXPECT_EQ(word(at), at * 0x01010101u) << "+" << at;
    // Two halves seen as one big-endian word: 0x7070 at +112 and 0x7272 at +114.
    EXPECT_EQ(word(112), 0x70707272u);
    EXPECT_EQ(g.Read<u16>(object + 116), 0x7474u);
    // Below version 7 the archive has no such byte, and the load leaves the member as it was
    // instead of giving it a default.
    EXPECT_EQ(g.Read<u8>(object + 118), version >= 7 ? 0x76u : 0xEEu);
    EXPECT_EQ(g.Read<u8>(object + 119), version >= 9 ? 1u : 0xEEu);
    EXPECT_EQ(word(120), version == 5 ? 0u : kUntouched) << "version 5 reads +120 and empties it";
    EXPECT_EQ(word(140), version >= 11 ? 0x8C8C8C8Cu : kUntouched);
    EXPECT_EQ(word(144), version >= 11 ? 0x90909090u : kUntouched);
  }
}

TEST_F(Class16LoadTest, AParentThatSkipsAndARefusedHolderKeepTheStreamInStep) {
  for (const u32 version : {6u, 5u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    for (const size_t fail : {size_t{0}, size_t{1}, size_t{2}}) {
      // Version 6 requests a single holder, so there is no second request to refuse.
      if (version == 6 && fail == 2) continue;
      SCOPED_TRACE("failing request " + std::to_string(fail));
      journal.clear();
      holders.clear();
      requests = 0;
      fail_request = fail;
      // Only version 6 with no refusal gets a skipping parent. Version 5 with no refusal is the
      // plain run, where no frame word may appear.
      parent_result = fail == 0 && version == 6 ? 0 : 1;
      Writer w;
      w.Header();
      const size_t end = w.Begin(version);
      const size_t inner = w.Begin(1);
      w.Word(0x0B0B0B0B);
      w.End(inner);
      // Only the total length matters here. Version 5 takes 10 words and 3 halves, 46 bytes, and
      // version 6 takes 7 words and 3 halves, 34 bytes. Version 5 reads its halves before its last
      // three words, so the values do not line up with members and are not checked.
      for (u32 i = 0; i < (version == 5 ? 10u : 7u); ++i) w.Word(0x11111111 * (i % 15 + 1));
      for (int i = 0; i < 3; ++i) w.Half(0x2222);
      w.End(end);
      const u32 after = static_cast<u32>(w.bytes.size());
      const u32 handle = files.OpenArchive(w.bytes, "f" + std::to_string(opened++) + ".arc");
      ASSERT_NE(handle, 0u);
      g.Write<u32>(object + 88, kUntouched);
      const u32 result = env.Call<u32>(AddressOf(routine::Class16Load), object, handle, heap) & 0xFF;
      EXPECT_EQ(Tell(handle), after);
      const std::vector<std::string> seen = journal;
      Close(handle);
      if (parent_result == 0) {
        EXPECT_EQ(result, 0u) << "a parent that skips skips the chunk";
        EXPECT_EQ(g.Read<u32>(object + 88), kUntouched);
        continue;
      }
      EXPECT_EQ(result, 1u);
      // The refused holder is a frame word: the reader and the release get
      // it, never address 0, and it is not freed to a heap.
      for (const std::string& line : seen) EXPECT_EQ(line.find(" 0000DEAD"), std::string::npos) << line;
      size_t frame_words = 0;
      for (const std::string& line : seen) frame_words += line.find(" 0000F000") != std::string::npos;
      // One refusal gives two such lines, one from the reader and one from FreeCountedArray. A
      // third would mean the frame word had also gone to FreeToOwningHeap.
      EXPECT_EQ(frame_words, fail == 0 ? 0u : 2u) << "the reader and FreeCountedArray get the frame word";
      // A refused request is not repeated, and version 5 still makes its second request after the
      // first was refused.
      EXPECT_EQ(requests, version == 5 ? 2u : 1u);
    }
  }
  fail_request = 0;
  parent_result = 1;
}

}  // namespace
}  // namespace corvale::guest::effects
