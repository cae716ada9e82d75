// The small value records over chunk files of the test's own making: their
// loads at every chunk version, the bytes each consumes, and the fields their
// trace and describe routines hand to the trace hook.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "guest/objects/objects.h"
#include "guest/objects/tests/chunk_fixture.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {
namespace {

using testing::ChunkTest;
using testing::Writer;
using Bytes = std::vector<u8>;

// Splits each float's bit pattern into four bytes, most significant first, as the chunk payloads
// here hold words: 1.0f is 0x3F800000 and gives 3F 80 00 00.
Bytes FloatBytes(std::initializer_list<float> values) {
  Bytes out;
  for (float v : values) {
    const u32 w = std::bit_cast<u32>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(w >> (24 - 8 * i)));
  }
  return out;
}

class ValueRecordsTest : public ChunkTest {
 protected:
  // Runs a record load (record, chunk reader) inside a chunk of `version`
  // whose payload is `payload`; answers the bytes the load consumed.
  u32 LoadInChunk(u32 load, u32 record, u32 version, const Bytes& payload) {
    Writer w;
    const size_t end = w.Begin(version);
    for (u8 b : payload) w.Byte(b);
    w.End(end);
    const u32 handle = Open(w);
    const u32 reader = env.Alloc(sizeof(core::ChunkReader));
    env.Call(AddressOf(guest::core::routine::ChunkReaderBegin), reader, handle, version, u8{1});
    // Measured after ChunkReaderBegin, so whatever that call reads from the stream is not counted
    // as part of the record. The end position has to be taken before the handle is closed.
    const u32 start = Tell(handle);
    env.Call(load, record, reader);
    const u32 consumed = Tell(handle) - start;
    Close(handle);
    return consumed;
  }
  // The hook's call list grows for the whole test, so a test that traces a second record passes
  // the list's length from before that trace as `from`. Each call must carry the target first and
  // the field's value second.
  std::vector<u32> TracedValues(size_t from = 0) {
    std::vector<u32> values;
    for (size_t i = from; i < trace->calls().size(); ++i) {
      EXPECT_EQ(trace->calls()[i].r[0], kTarget);
      values.push_back(static_cast<u32>(trace->calls()[i].r[1]));
    }
    return values;
  }
  // An arbitrary marker, handed to the trace routines as their second argument and expected back
  // unchanged as the hook's first.
  static constexpr u32 kTarget = 0x5151;
};

// Version 1 stores one byte per index, and the positions widen differently. The first stays plain,
// so 255 becomes 0x00FF. In the second, 255 becomes 0xFFFF while 7 stays 7. In the third, 254 and
// 255 become 0xFFFE and 0xFFFF. One record serves all three loads because each load overwrites all
// six bytes.
TEST_F(ValueRecordsTest, IndexTripleWidensTheMarksOfVersion1) {
  const u32 record = SentinelObject(sizeof(IndexTriple));
  EXPECT_EQ(LoadInChunk(AddressOf(guest::objects::routine::IndexTripleLoad), record, 1, {255, 255, 254}), 3u);
  EXPECT_EQ(Memory(record, 6), (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(LoadInChunk(AddressOf(guest::objects::routine::IndexTripleLoad), record, 1, {254, 7, 255}), 3u);
  EXPECT_EQ(Memory(record, 6), (Bytes{0x00, 0xFE, 0x00, 0x07, 0xFF, 0xFF}));
  EXPECT_EQ(LoadInChunk(AddressOf(guest::objects::routine::IndexTripleLoad), record, 2, {0, 255, 0, 254, 0x12, 0x34}), 6u);
  EXPECT_EQ(Memory(record, 6), (Bytes{0, 255, 0, 254, 0x12, 0x34})) << "later versions store 16-bit values as they are";
}

TEST_F(ValueRecordsTest, PackedEntryReadsEachVersionsFields) {
  struct Case {
    u32 version;
    Bytes payload;
    Bytes expected;
  };
  // Version 8 adds a leading 16-bit value at offset 0 and a seventh trailing byte at offset 12 to
  // what version 7 reads. Of 0xF123 only the low 12 bits survive: 0x123 moves up four bits and
  // joins the old low nibble D, giving 0x123D. Byte 13 is never written.
  const Bytes v8_payload{0x77, 0x88, 0xF1, 0x23, 0x0A, 0xBC, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  const Bytes v8_expected{0x77, 0x88, 0x12, 0x3D, 0xAB, 0xCD, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0xCD};
  const Case cases[] = {
      {5, {1, 2, 3, 4}, {0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 1, 2, 3, 4, 0xCD, 0xCD}},
      {0, {9, 8, 7, 6}, {0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 9, 8, 7, 6, 0xCD, 0xCD}},
      // 300 keeps 44; -1.5 truncates to -1; 5e9 is 64-bit (low byte 0, not a
      // saturated 0xFF); NaN gives the most negative integer.
      {6, FloatBytes({300.0f, -1.5f, 5e9f, std::nanf("")}),
       {0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 44, 0xFF, 0x00, 0x00, 0xCD, 0xCD}},
      // Two 12-bit values over the kept low 4 bits (the sentinel's D), six bytes.
      {7, {0xF1, 0x23, 0x0A, 0xBC, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16},
       {0xCD, 0xCD, 0x12, 0x3D, 0xAB, 0xCD, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0xCD, 0xCD}},
      {8, v8_payload, v8_expected},
      {9, v8_payload, v8_expected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // A fresh record for each case: bytes that a version does not load must still show the
    // sentinel, which a record reused from an earlier version would hide.
    const u32 record = SentinelObject(sizeof(PackedEntry));
    // Consumption follows the version, not the record's size: version 6 reads sixteen bytes of
    // floats to fill just four bytes.
    EXPECT_EQ(LoadInChunk(AddressOf(guest::objects::routine::PackedEntryLoad), record, c.version, c.payload), c.payload.size());
    EXPECT_EQ(Memory(record, 14), c.expected);
  }
}

// Six stream bytes fill an eight-byte layout: the float is stored at offset 4, and the two bytes
// between it and the pair keep the sentinel.
TEST_F(ValueRecordsTest, BytePairFloatReadsTwoBytesAndTheFloat) {
  const u32 record = SentinelObject(sizeof(BytePairFloat));
  EXPECT_EQ(LoadInChunk(AddressOf(guest::objects::routine::BytePairFloatLoad), record, 3, {1, 2, 0x3F, 0x80, 0, 0}), 6u);
  EXPECT_EQ(Memory(record, 8), (Bytes{1, 2, 0xCD, 0xCD, 0x3F, 0x80, 0, 0}));
}

TEST_F(ValueRecordsTest, TraceRoutinesHandEachFieldToTheHook) {
  const u32 triple = env.Alloc(8);
  g.Write<u16>(triple, 1);
  g.Write<u16>(triple + 2, 0xFFFF);
  g.Write<u16>(triple + 4, 3);
  env.Call(AddressOf(guest::objects::routine::IndexTripleTrace), triple, kTarget);
  EXPECT_EQ(TracedValues(), (std::vector<u32>{1, 0xFFFF, 3}));

  const u32 entry = env.Alloc(16);
  // Thirteen values are given, so the last byte is zero; it is not among the expected traced
  // values. The packed fields are traced without their low nibble: 0xABCF gives 0xABC and 0x0120
  // gives 0x012.
  const u8 bytes[14] = {0x12, 0x34, 0xAB, 0xCF, 0x01, 0x20, 1, 2, 3, 4, 5, 6, 7};
  std::copy(std::begin(bytes), std::end(bytes), g.Host(entry));
  const size_t before = trace->calls().size();
  env.Call(AddressOf(guest::objects::routine::PackedEntryTrace), entry, kTarget);
  EXPECT_EQ(TracedValues(before), (std::vector<u32>{0x1234, 0xABC, 0x012, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace corvale::guest::objects

namespace corvale::guest::objects {
namespace {

using testing::ChunkTest;
using testing::Writer;

class PlainRecordsTest : public ChunkTest {
 protected:
  // Loads a record from a stream handle at an unaligned position; answers
  // the bytes consumed.
  u32 LoadFrom(u32 load, u32 record, u32 file_bytes = 40) {
    Writer w;
    // Byte i of the stream is 0x10 + i, so after the seek to position 1 the first byte loaded is
    // 0x11. A load that aligned the stream first would show up both in the contents and in the
    // count.
    for (u32 i = 0; i < file_bytes; ++i) w.Byte(static_cast<u8>(0x10 + i));
    const u32 handle = Open(w);
    Seek(handle, 1);
    env.Call(load, record, handle);
    const u32 consumed = Tell(handle) - 1;
    Close(handle);
    return consumed;
  }
};

TEST_F(PlainRecordsTest, LoadsConsumeExactlyTheirFields) {
  struct Case {
    const char* name;
    u32 load;
    u32 size;
  } cases[] = {
      {"ByteQuad", AddressOf(guest::objects::routine::ByteQuadLoad), 4},
      {"ByteTriple", AddressOf(guest::objects::routine::ByteTripleLoad), 3},
      {"TriIndexRecord", AddressOf(guest::objects::routine::TriIndexRecordLoad), 16},
      {"FiveWordRecord", AddressOf(guest::objects::routine::FiveWordRecordLoad), 24},
      {"WordPair", AddressOf(guest::objects::routine::WordPairLoad), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The four extra bytes are a guard: they must still hold the sentinel after the load, which
    // catches a write past the record's end.
    const u32 record = SentinelObject(c.size + 4);
    EXPECT_EQ(LoadFrom(c.load, record), c.size);
    std::vector<u8> expected(c.size + 4, kSentinel);
    for (u32 i = 0; i < c.size; ++i) expected[i] = static_cast<u8>(0x11 + i);
    EXPECT_EQ(Memory(record, c.size + 4), expected) << "the stream's bytes as they stand, nothing past the record";
  }
}

TEST_F(PlainRecordsTest, DescribesTraceTheFieldsInLoadOrder) {
  constexpr u32 kVisitor = 0x6161;
  const u32 record = env.Alloc(24);
  // Bytes 1 to 24 make each field's value reveal its offset and width: the word at offset 4 reads
  // 0x05060708, and the halfword at offset 20 reads 0x1516.
  for (u32 i = 0; i < 24; ++i) g.Write<u8>(record + i, static_cast<u8>(i + 1));
  env.Call(AddressOf(guest::objects::routine::FiveWordRecordDescribe), record, kVisitor);
  std::vector<u32> values;
  for (const auto& call : trace->calls()) {
    EXPECT_EQ(call.r[0], kVisitor);
    values.push_back(static_cast<u32>(call.r[1]));
  }
  EXPECT_EQ(values, (std::vector<u32>{0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10, 0x11121314, 0x1516, 0x1718}));

  const size_t before = trace->calls().size();
  env.Call(AddressOf(guest::objects::routine::TriIndexRecordDescribe), record, kVisitor);
  // Asserted rather than expected, since the lines below index these four calls and must not run
  // if there are fewer.
  ASSERT_EQ(trace->calls().size(), before + 4);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(trace->calls()[before + i].r[1], 3u) << "a triple goes as its count and address";
    // The triples are three 16-bit values each, so they start at offsets 0 and 6, and the two
    // single halfwords follow at 12 and 14.
    EXPECT_EQ(trace->calls()[before + i].r[2], record + 6 * i);
  }
  EXPECT_EQ(trace->calls()[before + 2].r[1], 0x0D0Eu);
  EXPECT_EQ(trace->calls()[before + 3].r[1], 0x0F10u);
}

TEST_F(PlainRecordsTest, HolderLoadsAndDeletesItsObjectOnlyWhenItHasOne) {
  auto& type = env.AddFake("type");
  auto& sized = env.AddFake("sized load");
  auto& deleting = env.AddFake("deleting destructor");
  // Only slots 0, 4 and 9 hold fakes, the ones the holder is expected to reach through the held
  // object; the other slots stay zero.
  std::vector<u32> slots(10, 0);
  slots[0] = type.address();
  slots[4] = sized.address();
  slots[9] = deleting.address();
  const u32 vtable = env.Alloc(40);
  for (u32 i = 0; i < 10; ++i) g.Write<u32>(vtable + 4 * i, slots[i]);
  const u32 held = env.Alloc(16);
  g.Write<u32>(held, vtable);

  // The null pass comes first. The fakes' call lists carry over between passes, hence the counts
  // taken relative to `loads` and `deletes`.
  for (const u32 object : {0u, held}) {
    SCOPED_TRACE(object);
    const u32 holder = SentinelObject(sizeof(OwnedObjectHolder));
    g.Write<u32>(holder + 8, object);
    const size_t loads = sized.calls().size();
    // The stream starts at position 1 and ends at 4, the next multiple of four. The count is the
    // same with an object, because the fake load reads nothing from the stream.
    EXPECT_EQ(LoadFrom(AddressOf(guest::objects::routine::OwnedObjectHolderLoad), holder), 3u) << "the sized block's alignment only";
    EXPECT_EQ(sized.calls().size(), loads + (object ? 1 : 0));
    if (object) {
      // An absolute count: it also proves that the null pass did not call the type slot.
      EXPECT_EQ(type.calls().size(), 1u);
      EXPECT_EQ(sized.calls().back().r[0], held);
    }
    const size_t deletes = deleting.calls().size();
    env.Call(AddressOf(guest::objects::routine::OwnedObjectHolderDestroy), holder);
    EXPECT_EQ(deleting.calls().size(), deletes + (object ? 1 : 0));
    if (object) {
      EXPECT_EQ(deleting.calls().back().r[0], held);
      EXPECT_EQ(deleting.calls().back().r[1], 1u);
    }
    // Checked for both passes: destroying leaves the object field null and the interface table in
    // the first word, whether or not there was an object to delete.
    EXPECT_EQ(g.Read<u32>(holder + 8), 0u);
    EXPECT_EQ(g.Read<u32>(holder), title::kInterfaceVtable);
  }
}

// The routine takes the source from offset 12 of the view, stores the address source + 468 at
// offset 20, and copies the word at source + 472, here 9, to offset 24. The word at offset 16 must
// keep its sentinel, showing that the routine leaves it alone.
TEST_F(PlainRecordsTest, ArrayViewPointsIntoTheSourcesEmbeddedArray) {
  const u32 source = env.Alloc(480);
  g.Write<u32>(source + 472, 9);
  const u32 view = SentinelObject(28);
  g.Write<u32>(view + 12, source);
  env.Call(AddressOf(guest::objects::routine::BindEmbeddedArrayView), view);
  EXPECT_EQ(g.Read<u32>(view + 20), source + 468);
  EXPECT_EQ(g.Read<u32>(view + 24), 9u);
  EXPECT_EQ(g.Read<u32>(view + 16), 0xCDCDCDCDu);
}

}  // namespace
}  // namespace corvale::guest::objects
