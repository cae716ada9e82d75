// The optional member block: its load behind a presence flag over archives
// written by the archive writer, with an arena that can refuse the block, and
// its deletion.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using core::testing::Writer;

constexpr u32 kLoadOptional = 0x8215A8E0;
constexpr u32 kDelete = 0x8215A880;
// Fills a word before a call to tell "never written" from "set to 0", which is a real outcome when
// the arena refuses the block.
constexpr u32 kUntouched = 0xEEEEEEEE;

// Replaces the three member loaders with one-word readers and builds a heap by hand whose arena
// logs its requests and scope calls. The tests clear journal, requests and scopes themselves
// between cases, because these grow over the life of the fixture.
class MemberBlockTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    // Each member reads one word into its place, journalled.
    for (const u32 loader : {AddressOf(guest::render::routine::LoadCountedArrayD), AddressOf(guest::render::routine::LoadArray92),
                             AddressOf(guest::core::routine::LoadOwnedPtrArray)}) {
      // Reading exactly one word per member makes the stream order visible in the values: a loader
      // called out of turn stores its neighbour's word.
      F(loader).Does([this, loader](PPCContext& c, u8* b) {
        const u32 member = c.r3.u32, reader = c.r4.u32;
        journal.push_back(Line(loader, {member}));
        Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, reader, member);
      });
    }
    // The heap's arena: slot 4 answers a fresh block or, on the failing
    // request, 0; slot 8 opens and closes the scope.
    heap = env.Alloc(64);
    // The chain the loaders follow is heap, arena object, function table, slot. Each link is a
    // 32-bit guest address, and the table is the first word of the arena object.
    const u32 arena_object = env.Alloc(16), table = env.Alloc(64);
    g.Write<u32>(heap + classes::kHeapArenaOffset, arena_object);
    g.Write<u32>(arena_object, table);
    auto& alloc = env.AddFake("arena alloc").Does([this](PPCContext& c, u8*) {
      // The request is logged before the size is compared, so the first request sees a size of 1.
      // That makes fail_request 1-based and lets 0 match no request.
      requests.push_back({c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32});
      c.r3.u64 = requests.size() == fail_request ? 0 : env.Alloc(c.r4.u32);
    });
    auto& scope = env.AddFake("arena scope").Does([this](PPCContext& c, u8*) { scopes.push_back(c.r4.u32); });
    // Table entries are four bytes wide, hence the slot number times 4.
    g.Write<u32>(table + 4 * classes::kArenaAllocSlot, alloc.address());
    g.Write<u32>(table + 4 * 8, scope.address());
  }
  // The first word of the handle is the stream, and Stream_Tell wants that rather than the handle.
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }

  core::testing::ArchiveFiles files{env, "member-block"};
  // Goes into each archive's name, so cases within one test do not write over a file opened
  // earlier.
  unsigned opened = 0;
  u32 heap = 0;
  size_t fail_request = 0;  // 1-based; 0 fails none
  std::vector<std::array<u32, 4>> requests;
  std::vector<u32> scopes;
};

TEST_F(MemberBlockTest, LoadOptionalReadsItsVersionsAndFlagAndKeepsTheStreamInStep) {
  struct Case {
    u32 version;
    u8 present;
    size_t fail;  // the failing allocation, 0 for none
    bool block;   // a block is made and loaded
  };
  // In order: a version without a flag, a clear flag, two versions that load the block, and a set
  // flag whose allocation fails.
  const Case cases[] = {
      {0, 1, 0, false}, {1, 0, 0, false}, {1, 1, 0, true}, {2, 1, 0, true}, {1, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " present " + std::to_string(c.present) + " fail " + std::to_string(c.fail));
    journal.clear();
    requests.clear();
    scopes.clear();
    fail_request = c.fail;
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.version);
    // A version-0 chunk is written empty, without even the flag byte. A clear flag is likewise the
    // last byte of its chunk.
    if (c.version >= 1) {
      w.Byte(c.present);
      if (c.present) {
        w.Word(0x0A0A0A0A);
        w.Word(0x0B0B0B0B);
        w.Word(0x0C0C0C0C);
      }
    }
    w.End(end);
    // Taken before the trailing word is added, so a load that runs past its chunk shows up as a
    // position beyond this one.
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0x5EC0D000);  // what follows the chunk
    const u32 handle = files.OpenArchive(w.bytes, "b" + std::to_string(opened++) + ".arc");
    ASSERT_NE(handle, 0u);
    const u32 record = env.Alloc(64);
    g.Write<u32>(record + kMemberBlockHolderOffset, kUntouched);

    env.Call(kLoadOptional, record, handle, heap);
    // This also holds when the allocation fails: the three member words are then read by no
    // loader, and the load still has to leave the stream behind them.
    EXPECT_EQ(Tell(handle), after) << "the stream after the chunk as the writer left it";
    EXPECT_EQ(scopes, (std::vector<u32>{1, 0})) << "the heap scope opened and closed";
    const u32 held = g.Read<u32>(record + kMemberBlockHolderOffset);
    if (c.version == 0 || !c.present) {
      // Without a block in the stream the holder is not written at all, not even with 0, so a
      // caller must have given it a value beforehand.
      EXPECT_EQ(held, kUntouched);
      EXPECT_TRUE(requests.empty());
      EXPECT_TRUE(journal.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    // 16 bytes are three member words plus the word at +12 that points back to the record.
    EXPECT_EQ(requests[0], (std::array<u32, 4>{16, 0, 0, 0xFFFFFFFF}));
    if (!c.block) {
      // Unlike the absent case, a refused allocation does write the holder: the filler must have
      // become 0.
      EXPECT_EQ(held, 0u) << "no block held";
      EXPECT_TRUE(journal.empty()) << "nothing loaded through address 0";
      continue;
    }
    ASSERT_NE(held, 0u);
    // The words sit in the block in stream order, and the last one is the address of the record
    // that holds it.
    EXPECT_EQ((std::array<u32, 4>{g.Read<u32>(held), g.Read<u32>(held + 4), g.Read<u32>(held + 8), g.Read<u32>(held + 12)}),
              (std::array<u32, 4>{0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C, record}));
    EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::render::routine::LoadCountedArrayD), {held}),
                                                 Line(AddressOf(guest::render::routine::LoadArray92), {held + 4}),
                                                 Line(AddressOf(guest::core::routine::LoadOwnedPtrArray), {held + 8})}));
  }
}

TEST_F(MemberBlockTest, DeletionReleasesTheMembersLastFirstAndFreesOnlyOnBitZero) {
  const u32 block = env.Alloc(16);
  // Flags 2 show that bit 0 is tested and not just any nonzero value: 2 & 1 is 0, so no free is
  // expected.
  for (const u32 flags : {0u, 1u, 2u}) {
    journal.clear();
    Track(AddressOf(guest::core::routine::DeleteOwnedPtrArray), 1);
    Track(AddressOf(guest::world::routine::ReleaseListMember), 1);
    Track(AddressOf(guest::effects::routine::ReleasePointerArray), 1);
    Track(AddressOf(guest::core::routine::FreeToOwningHeap), 1);
    EXPECT_EQ(env.Call<u32>(kDelete, block, flags), block);
    // Members go from +8 down to +0, the reverse of the load order, and the storage follows last
    // if it goes at all.
    std::vector<std::string> expected{Line(AddressOf(guest::core::routine::DeleteOwnedPtrArray), {block + 8}),
                                      Line(AddressOf(guest::world::routine::ReleaseListMember), {block + 4}),
                                      Line(AddressOf(guest::effects::routine::ReleasePointerArray), {block})};
    if (flags & 1) expected.push_back(Line(AddressOf(guest::core::routine::FreeToOwningHeap), {block}));
    EXPECT_EQ(journal, expected) << "flags " << flags;
  }
}


// The block's pointer-array load, not faked: it gets the chunk reader, reads
// its count from the reader's stream and hands the same reader to each
// element's load, so the members after it read from where it stopped.
TEST_F(MemberBlockTest, ThePointerArrayLoadReadsFromTheChunkReaderItIsGiven) {
  // SetUp put a fake over this loader, and here the linked body has to run.
  env.RestoreLinked(AddressOf(guest::render::routine::LoadCountedArrayD));
  F(AddressOf(guest::script::routine::PointerArrayAssignResized)).Does([this](PPCContext& c, u8*) {
    // The count lives in the word before the data. For a count of 2 this allocates 12 bytes and
    // stores an address 4 bytes into them, so the elements start there and the count is found at
    // data - 4.
    const u32 count = c.r4.u32, data = env.Alloc(4 + 4 * count) + 4;
    g.Write<u32>(data - 4, count);
    g.Write<u32>(c.r3.u32, data);
    c.r3.u64 = 1;
  });
  // The fakes below hold these by reference, so they must stay in scope until the load has run.
  std::vector<u32> element_readers, member_readers;
  F(AddressOf(guest::render::routine::LoadPointerArrayRawB)).Does([&](PPCContext& c, u8* b) {
    element_readers.push_back(c.r4.u32);
    Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
  });
  // Takes the place of SetUp's fake for this member: it still reads one word, and also notes which
  // reader it was given.
  F(AddressOf(guest::render::routine::LoadArray92)).Does([&](PPCContext& c, u8* b) {
    member_readers.push_back(c.r4.u32);
    Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
  });
  Writer w;
  w.Header();
  const size_t end = w.Begin(1);
  w.Byte(1);
  // The first word is the count, the next two are the elements, and the last two belong to the
  // members at +4 and +8. The member at +8 is still read by SetUp's fake.
  for (const u32 word : {2u, 0x11111111u, 0x22222222u, 0x0B0B0B0Bu, 0x0C0C0C0Cu}) w.Word(word);
  w.End(end);
  const u32 after = static_cast<u32>(w.bytes.size());
  w.Word(0x5EC0D000);
  const u32 handle = files.OpenArchive(w.bytes, "p" + std::to_string(opened++) + ".arc");
  ASSERT_NE(handle, 0u);
  const u32 record = env.Alloc(64);

  env.Call(kLoadOptional, record, handle, heap);
  EXPECT_EQ(Tell(handle), after);
  const u32 block = g.Read<u32>(record + kMemberBlockHolderOffset);
  ASSERT_NE(block, 0u);
  const u32 pointers = g.Read<u32>(block);
  ASSERT_NE(pointers, 0u);
  ASSERT_EQ(g.Read<u32>(pointers - 4), 2u) << "the count from the chunk";
  EXPECT_EQ(g.Read<u32>(pointers), 0x11111111u);
  EXPECT_EQ(g.Read<u32>(pointers + 4), 0x22222222u);
  EXPECT_EQ(g.Read<u32>(block + 4), 0x0B0B0B0Bu) << "the next member reads where the array stopped";
  EXPECT_EQ(g.Read<u32>(block + 8), 0x0C0C0C0Cu);
  ASSERT_EQ(member_readers.size(), 1u);
  // The reader passed to the +4 member serves as the reference, since its address is not known in
  // advance. Two entries also show one load per element.
  EXPECT_EQ(element_readers, (std::vector<u32>{member_readers[0], member_readers[0]})) << "each element gets the chunk reader";
}


// Versions 1 to 3 are read; 0 and 4 lie just outside and must be refused without touching the
// object, yet with the stream moved past the chunk.
TEST_F(MemberBlockTest, Class758LoadReadsItsVersionsAndReloadsItsBlock) {
  // Offset of the word that holds the member block. The plain fields checked here lie below it,
  // from +8 to +24.
  constexpr u32 kRecord = 28;
  for (u32 version = 0; version <= 4; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    journal.clear();
    requests.clear();
    scopes.clear();
    Track(AddressOf(guest::core::routine::DeleteOwnedPtrArray), 1);
    Track(AddressOf(guest::world::routine::ReleaseListMember), 1);
    Track(AddressOf(guest::effects::routine::ReleasePointerArray), 1);
    Track(AddressOf(guest::core::routine::FreeToOwningHeap), 1);
    const bool read = version >= 1 && version <= 3;
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    if (read) {
      // The stream order is not the offset order: +8 and +12 come first, version 2 adds +24, and
      // version 3 then adds +16 and +20.
      w.Word(0x08080808);
      w.Word(0x0C0C0C0C);
      if (version >= 2) w.Word(0x18181818);
      if (version == 3) {
        w.Word(0x10101010);
        w.Word(0x14141414);
      }
      // The block sits in a chunk of its own inside the record's chunk, with its own version and
      // presence flag.
      const size_t block = w.Begin(1);
      w.Byte(1);
      for (const u32 word : {0x0A0A0A0Au, 0x0B0B0B0Bu, 0x0C0C0C0Cu}) w.Word(word);
      w.End(block);
    } else {
      // Gives the refused chunk a body, so that passing over it differs from merely stopping after
      // its header.
      w.Word(0x12345678);
    }
    w.End(end);
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0x5EC0D000);
    const u32 handle = files.OpenArchive(w.bytes, "r" + std::to_string(opened++) + ".arc");
    ASSERT_NE(handle, 0u);
    const u32 object = env.Alloc(64), old = env.Alloc(16);
    for (u32 at = 8; at < kRecord; at += 4) g.Write<u32>(object + at, kUntouched);
    // The object starts out holding a block, so a successful load has to delete it and a refused
    // one has to keep it.
    g.Write<u32>(object + kRecord, old);

    // Just the low byte of the answer is compared; the upper bits of the register are left out of
    // the check.
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::effects::routine::Class758Load), object, handle, heap) & 0xFF, read ? 1u : 0u);
    EXPECT_EQ(Tell(handle), after) << "the stream after the chunk as the writer left it";
    // Whatever closing the handle adds to the journal is dropped by restoring this copy, so the
    // checks below see what the load itself did.
    const std::vector<std::string> seen = journal;
    core::StreamHandle::Close(g, Ptr<core::StreamHandle>(handle), false);
    journal = seen;
    auto word = [&](u32 at) { return g.Read<u32>(object + at); };
    if (!read) {
      for (u32 at = 8; at < kRecord; at += 4) EXPECT_EQ(word(at), kUntouched) << "+" << at;
      EXPECT_EQ(word(kRecord), old);
      EXPECT_TRUE(journal.empty());
      continue;
    }
    EXPECT_EQ(word(8), 0x08080808u);
    EXPECT_EQ(word(12), 0x0C0C0C0Cu);
    // A field that the version does not carry keeps its former value and is not reset to 0.
    EXPECT_EQ(word(24), version >= 2 ? 0x18181818u : kUntouched);
    EXPECT_EQ(word(16), version == 3 ? 0x10101010u : kUntouched);
    EXPECT_EQ(word(20), version == 3 ? 0x14141414u : kUntouched);
    const u32 held = word(kRecord);
    ASSERT_NE(held, 0u);
    ASSERT_NE(held, old);
    EXPECT_EQ(g.Read<u32>(held + 12), object) << "the new block names its record";
    // Guards the iterator range below, which would run past the end of a shorter journal.
    ASSERT_GE(journal.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + 4),
              (std::vector<std::string>{Line(AddressOf(guest::core::routine::DeleteOwnedPtrArray), {old + 8}),
                                        Line(AddressOf(guest::world::routine::ReleaseListMember), {old + 4}),
                                        Line(AddressOf(guest::effects::routine::ReleasePointerArray), {old}),
                                        Line(AddressOf(guest::core::routine::FreeToOwningHeap), {old})}))
        << "the old block deleted with its storage first";
    EXPECT_EQ(g.Read<u32>(held), 0x0A0A0A0Au);
  }
  // ReleaseRecord without a block does nothing.
  {
    // The slot records' load passes over its chunk and creates no record.
    Writer w;
    w.Header();
    const size_t end = w.Begin(1);
    // The first flag is already set, so the load has to stop reading there and pass over the other
    // six bytes. The chunk holds far fewer than the 36 flags of a full set.
    for (int i = 0; i < 7; ++i) w.Byte(1);
    w.End(end);
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0x5EC0D000);
    const u32 handle = files.OpenArchive(w.bytes, "s.arc");
    ASSERT_NE(handle, 0u);
    const u32 object = env.Alloc(176);
    // Six slot addresses lie at +148 to +168, which is why the object is given 176 bytes.
    for (u32 k = 0; k < 6; ++k) g.Write<u32>(object + 148 + 4 * k, 0);
    requests.clear();
    env.Call(AddressOf(guest::effects::routine::LoadSlotRecords), object, handle, heap);
    EXPECT_EQ(Tell(handle), after);
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(g.Read<u32>(object + 148 + 4 * k), 0u);
    EXPECT_TRUE(requests.empty());
  }
  journal.clear();
  const u32 bare = env.Alloc(64);
  // A holder of 0 stands for no block, and releasing it must make none of the tracked calls.
  g.Write<u32>(bare + kRecord, 0);
  env.Call(AddressOf(guest::effects::routine::Class758ReleaseRecord), bare);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(g.Read<u32>(bare + kRecord), 0u);
}

// The slot records' load: two flags for each of the six slots' three
// sub-entries, then the +120 records and the +124 owned pointers; a set flag
// passes over the rest of the chunk, a version-0 chunk is passed over whole.
TEST_F(MemberBlockTest, SlotRecordsLoadReadsTheFlagsThenTheTwoMembers) {
  // Stands in for the +120 loader, again with one word per member. The +124 member goes through
  // the LoadOwnedPtrArray fake from SetUp.
  F(AddressOf(guest::effects::routine::ReadRecordArray48)).Does([this](PPCContext& c, u8* b) {
    journal.push_back(Line(AddressOf(guest::effects::routine::ReadRecordArray48), {c.r3.u32}));
    Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
  });
  struct Case {
    const char* what;
    u32 version;
    int set;  // the flag read set (slot x 6 + sub-entry x 2 + half), -1 for none
  };
  const Case cases[] = {
      {"every flag clear", 1, -1},
      {"version 0", 0, -1},
      {"the first flag of slot 2, sub-entry 1", 1, 2 * 6 + 1 * 2},
      {"the very first flag", 1, 0},
      {"the second flag of the last sub-entry", 1, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journal.clear();
    requests.clear();
    scopes.clear();
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.version);
    if (c.version != 0) {
      // 36 flags are six slots times three sub-entries times two halves, one byte each.
      for (int i = 0; i < 36; ++i) w.Byte(i == c.set ? 1 : 0);
      w.Word(0x78787878);  // +120
      w.Word(0x7C7C7C7C);  // +124
      if (c.set >= 0) {
        // Extra bytes after a set flag make the chunk longer than the flags and the two words, so
        // the load must go by the chunk's end to land in the right place.
        for (int i = 0; i < 40; ++i) w.Byte(0x11);  // what a set flag's half would hold
      }
    }
    w.End(end);
    const u32 after = static_cast<u32>(w.bytes.size());
    w.Word(0x5EC0D000);
    const u32 handle = files.OpenArchive(w.bytes, "slots" + std::to_string(opened++) + ".arc");
    ASSERT_NE(handle, 0u);
    const u32 object = env.Alloc(176);
    for (u32 k = 0; k < 6; ++k) g.Write<u32>(object + 148 + 4 * k, 0);
    g.Write<u32>(object + 120, kUntouched);
    g.Write<u32>(object + 124, kUntouched);

    env.Call(AddressOf(guest::effects::routine::LoadSlotRecords), object, handle, heap);
    EXPECT_EQ(Tell(handle), after) << "the stream after the chunk";
    EXPECT_EQ(scopes, (std::vector<u32>{1, 0})) << "the heap scope opened and closed";
    // Holds for every case, the ones with a set flag included: the load asks the arena for
    // nothing, and all six slots stay 0.
    EXPECT_TRUE(requests.empty()) << "no slot record made";
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(g.Read<u32>(object + 148 + 4 * k), 0u) << "slot " << k;
    // The two members are read when the version is not 0 and no flag is set. In the other cases
    // both words keep the filler and the journal stays empty, even when the set flag is the last
    // of the 36.
    const bool whole = c.version != 0 && c.set < 0;
    EXPECT_EQ(journal, whole ? (std::vector<std::string>{Line(AddressOf(guest::effects::routine::ReadRecordArray48), {object + 120}),
                                                        Line(AddressOf(guest::core::routine::LoadOwnedPtrArray), {object + 124})})
                             : std::vector<std::string>{});
    EXPECT_EQ(g.Read<u32>(object + 120), whole ? 0x78787878u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 124), whole ? 0x7C7C7C7Cu : kUntouched);
  }
}

}  // namespace
}  // namespace corvale::guest::effects
