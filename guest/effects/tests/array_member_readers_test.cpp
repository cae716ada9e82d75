#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/testing/heap_world.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::effects {
namespace {

using core::testing::Writer;

// One reader of counted-array members: its address, element stride, the
// element reader it calls (faked here) and the fewest bytes one element
// takes in the stream.
struct ReaderCase {
  const char* name;
  u32 address;
  u32 stride;
  u32 element_reader;
  bool reader_first;
  u32 least;
};

constexpr u32 kByteArrayReader = 0x8210BB40;

constexpr ReaderCase kReaders[] = {
    {"records of 52", 0x821236B8, 52, 0x820B4A48, false, 4},
    {"records of 48", 0x82123730, 48, 0x820B4AC0, false, 4},
    {"handles", 0x821237A8, 8, 0x820E6B88, false, 4},
    {"object references", 0x82123820, 8, 0x821C3C50, true, 8},
    {"records of 32", 0x82123988, 32, 0x820BACE0, false, 4},
    {"records of 92", 0x82123A10, 92, 0x820E22B0, false, 4},
    {"records of 48 (second)", 0x82123E08, 48, 0x820E0AB0, false, 4},
    {"vector pair records", 0x82134570, 48, 0x820F0A38, false, 4},
    {"byte arrays", 0x82142588, 4, 0x8210BB40, false, 4},
    {"records of 128", 0x82142600, 128, 0x82118948, false, 4},
    {"placements", 0x82142678, 64, 0x820E82C0, false, 48},
    {"records of 160", 0x821426E0, 160, 0x821189A8, false, 4},
    {"records of 240", 0x82142758, 240, 0x82118A10, false, 4},
    {"object records", 0x82123918, 4, 0x8209C478, false, 4},
};

// Members in a binned heap, stream files from the archive writer; each
// element reader is a fake that takes its element's share of the stream and
// stores the first word in the element.
class ArrayMemberReadersTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    arena = world.ArenaOf(world.NewBinnedHeap(0x40000));
    env.PutTitle<u32>(0x82000A0C, 0x3F200000);  // the default records' title constant
  }

  // A fake element reader that records the elements it was given.
  std::vector<u32>& FakeReader(const ReaderCase& c) {
    if (faked.count(c.element_reader)) return elements;
    faked.insert(c.element_reader);
    env.FakeAt(c.element_reader, c.name).Does([this, c](PPCContext& x, u8* b) {
      Guest guest(x, b);
      const u32 element = c.reader_first ? x.r4.u32 : x.r3.u32;
      const u32 reader = c.reader_first ? x.r3.u32 : x.r4.u32;
      elements.push_back(element);
      const u32 word = env.Alloc(4);
      for (u32 i = 0; i < c.least; i += 4) {
        guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
        // Byte-array lists own their elements: those stay null.
        if (i == 0 && c.element_reader != kByteArrayReader) guest.Write<u32>(element, guest.Read<u32>(word));
      }
    });
    return elements;
  }

  // A reader over a stream file of a count and then `elements` element
  // payloads (first word 0x100 + i, the rest filler), and a trailing word.
  u32 Reader(u32 count, u32 payloads, u32 least) {
    Writer w;
    w.Header();
    w.Word(count);
    for (u32 i = 0; i < payloads; ++i) {
      w.Word(0x100 + i);
      for (u32 k = 4; k < least; k += 4) w.Word(0xF111F111);
    }
    w.Word(0x7A11E200);
    size = static_cast<u32>(w.bytes.size());
    return Open(w);
  }
  // A reader over the stream file `w` wrote.
  u32 Open(const Writer& w) {
    const u32 handle = files.OpenArchive(w.bytes, "r" + std::to_string(opened++) + ".arc");
    const u32 reader = env.Alloc(32);
    g.Write<u32>(reader, handle);
    return reader;
  }
  // The counted array the reader at `address` reads into a new member.
  u32 ReadMember(u32 address, u32 reader) {
    const u32 member = Member();
    env.Call(address, member, reader);
    return g.Read<u32>(member);
  }
  u32 Stream(u32 reader) { return g.Read<u32>(g.Read<u32>(reader)); }
  // Streams are few: each case closes its own.
  void Close(u32 reader) { env.Call(AddressOf(guest::core::routine::BlockStreamClose), Stream(reader)); }
  u32 Tell(u32 reader) { return g.Call(guest::core::routine::Stream_Tell, Ptr<core::BlockStream>(Stream(reader))); }

  u32 Member() {
    const u32 member = world.Alloc(arena, 16);
    g.Write<u32>(member, 0);
    return member;
  }
  // Leftovers in the stack below r1, which a reader's default element must not keep.
  void DirtyStack() {
    const u32 sp = env.ctx().r1.u32;
    for (u32 at = sp - 0x2000; at < sp; at += 4) g.Write<u32>(at, 0xCDCDCDCD);
  }

  core::testing::ArchiveFiles files{env, "effect-array-readers"};
  unsigned opened = 0;
  u32 arena = 0;
  u32 size = 0;
  std::vector<u32> elements;
  std::set<u32> faked;
};

TEST_F(ArrayMemberReadersTest, ReadsEachCountInOrderAtItsStride) {
  for (const ReaderCase& c : kReaders) {
    FakeReader(c);
    for (const u32 count : {0u, 1u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + " count " + std::to_string(count));
      elements.clear();
      const u32 reader = Reader(count, count, c.least);
      const u32 member = Member();
      const u32 start = Tell(reader);
      env.Call(c.address, member, reader);
      const u32 data = g.Read<u32>(member);
      ASSERT_EQ(core::CountedArrayCount(g, data), count);
      ASSERT_EQ(elements.size(), count);
      for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(elements[i], data + i * c.stride);
        if (c.element_reader != kByteArrayReader) {
          EXPECT_EQ(g.Read<u32>(data + i * c.stride), 0x100 + i);
        }
      }
      EXPECT_EQ(Tell(reader) - start, 4 + count * c.least);
      EXPECT_EQ(world.Check(arena), "");
      Close(reader);
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

// The second 48-byte records are packed parameter records, read field by
// field in their own order: the words at +36 and +40, the half-words at +44
// and +46, the eight words from +0, then the byte at +32.
TEST_F(ArrayMemberReadersTest, PackedParameterRecordsReadInTheirFieldOrder) {
  Writer w;
  w.Header();
  w.Word(1);
  w.Word(0x36363636);
  w.Word(0x40404040);
  w.Half(0x4444);
  w.Half(0x4646);
  for (u32 k = 0; k < 8; ++k) w.Word(0x1000 + 4 * k);
  w.Byte(0x32);
  const u32 reader = Open(w);
  const u32 record = ReadMember(0x82123E08u, reader);
  ASSERT_EQ(core::CountedArrayCount(g, record), 1u);
  EXPECT_EQ(g.Read<u32>(record + 36), 0x36363636u);
  EXPECT_EQ(g.Read<u32>(record + 40), 0x40404040u);
  EXPECT_EQ(g.Read<u16>(record + 44), 0x4444u);
  EXPECT_EQ(g.Read<u16>(record + 46), 0x4646u);
  for (u32 k = 0; k < 8; ++k) EXPECT_EQ(g.Read<u32>(record + 4 * k), 0x1000 + 4 * k) << k;
  EXPECT_EQ(g.Read<u8>(record + 32), 0x32u);
  Close(reader);
}

// The 92-byte records are loaded vertex buffers: each element's chunk gives
// its name and its four words; a buffer of no data keeps a null block.
TEST_F(ArrayMemberReadersTest, VertexBufferRecordsReadTheirChunks) {
  Writer w;
  w.Header();
  w.Word(2);
  for (u32 i = 0; i < 2; ++i) {
    const size_t end = w.Begin(1);
    w.Name(i == 0 ? "first" : "second");
    for (u32 k = 0; k < 3; ++k) w.Word(0x100 * (i + 1) + k);
    w.Word(0);  // no data
    w.End(end);
  }
  const u32 reader = Open(w);
  const u32 data = ReadMember(0x82123A10u, reader);
  ASSERT_EQ(core::CountedArrayCount(g, data), 2u);
  for (u32 i = 0; i < 2; ++i) {
    const u32 record = data + 92 * i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(record))), i == 0 ? "first" : "second");
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(g.Read<u32>(record + 40 + 4 * k), 0x100 * (i + 1) + k) << i;
    EXPECT_EQ(g.Read<u32>(record + 56), 0u) << i;
  }
  EXPECT_EQ(Tell(reader), static_cast<u32>(w.bytes.size()));
  Close(reader);
}

TEST_F(ArrayMemberReadersTest, RefusesCountsTheFileCannotHold) {
  for (const ReaderCase& c : kReaders) {
    FakeReader(c);
    for (const u32 count : {0x3FFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 40u}) {
      SCOPED_TRACE(std::string(c.name) + " count " + std::to_string(count));
      // An earlier member of two elements is emptied, not kept half-read.
      const u32 member = Member();
      const u32 first = Reader(2, 2, c.least);
      env.Call(c.address, member, first);
      Close(first);
      ASSERT_EQ(core::CountedArrayCount(g, g.Read<u32>(member)), 2u);
      elements.clear();
      const u32 reader = Reader(count, 2, c.least);
      env.Call(c.address, member, reader);
      EXPECT_EQ(g.Read<u32>(member), 0u);
      EXPECT_TRUE(elements.empty());
      EXPECT_EQ(Tell(reader), size);
      EXPECT_EQ(world.Check(arena), "");
      Close(reader);
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ArrayMemberReadersTest, ReadsNoMoreElementsThanTheResizeGave) {
  // 2000 records of 240 bytes do not fit the heap: the resize keeps the old
  // two, and only those are read.
  const ReaderCase& c = kReaders[12];
  FakeReader(c);
  const u32 member = Member();
  const u32 first = Reader(2, 2, c.least);
  env.Call(c.address, member, first);
  Close(first);
  const u32 kept = g.Read<u32>(member);
  elements.clear();
  env.Call(c.address, member, Reader(2000, 2000, c.least));
  EXPECT_EQ(g.Read<u32>(member), kept);
  EXPECT_EQ(elements, (std::vector<u32>{kept, kept + 240}));
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(ArrayMemberReadersTest, NewElementsComeFromAZeroedDefault) {
  struct Field {
    u32 offset, value;
  };
  struct Case {
    const ReaderCase& reader;
    std::vector<Field> fields;  // every other word from +4 on is zero
  } cases[] = {
      {kReaders[4], {{4, 0x3F200000}, {8, 0x3F200000}, {16, 0x3F200000}, {20, 0x3F200000}}},
      {kReaders[5], {{48, 2}}},
      {kReaders[0], {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader.name);
    elements.clear();
    FakeReader(c.reader);
    const u32 member = Member();
    DirtyStack();
    const u32 reader = Reader(1, 1, c.reader.least);
    env.Call(c.reader.address, member, reader);
    Close(reader);
    const u32 data = g.Read<u32>(member);
    ASSERT_NE(data, 0u);
    for (u32 at = 4; at + 4 <= c.reader.stride; at += 4) {
      u32 want = 0;
      for (const Field& f : c.fields) {
        if (f.offset == at) want = f.value;
      }
      EXPECT_EQ(g.Read<u32>(data + at), want) << "+" << at;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::effects
