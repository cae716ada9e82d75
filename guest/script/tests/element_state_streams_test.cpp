// Element paths, the bound record's state read and Class6B1A8F96's state
// writer on the core's bit streams.
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <vector>

#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/element_stream_fixture.h"
#include "guest/world/routines.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::guest::script::elements {
namespace {

constexpr u32 kWritePath = 0x82220938, kReadDelta = 0x82220AA8, kReadState = 0x82221130, kWriteState = 0x8220C638;

class ElementStateStreamTest : public testing::ElementStreamTest {
 protected:
  void SetUp() override {
    ElementStreamTest::SetUp();
    F(AddressOf(guest::script::routine::Class8CCAB06DDynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = elements.count(c.r3.u32) ? c.r3.u32 : 0;
    });
    // Targets: their root's slot count at +200, the active slots as a mask
    // at +204.
    F(AddressOf(guest::world::routine::CountAtOwnerRoot)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = g.Read<u32>(c.r3.u32 + 200);
    });
    F(AddressOf(guest::core::routine::PartHostIsPartFlagged)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = (g.Read<u32>(c.r3.u32 + 204) >> c.r4.u32) & 1;
    });
  }
  // An element of id `id` held by `holder`, and its bound record.
  u32 BoundRecordOf(u32 index, u32 id, u32 holder) {
    const u32 element = env.Alloc(320);
    std::memset(g.Host(element), 0, 320);
    elements.insert(element);
    g.Write<u32>(element + 8, id);
    g.Write<u32>(element + 16, holder);
    const u32 record = Live(index);
    g.Write<u32>(record + 4, element);
    g.Write<u32>(element + 304, record);
    return record;
  }
  u32 Floats(const std::vector<float>& values) {
    std::vector<u32> words;
    for (float v : values) words.push_back(std::bit_cast<u32>(v));
    return Array(words);
  }
  std::vector<float> FloatsAt(u32 row) {
    std::vector<float> out;
    for (u32 i = 0; i < g.Read<u32>(row - 4); ++i) out.push_back(g.Read<float>(row + 4 * i));
    return out;
  }
  std::vector<u32> WordsAt(u32 row) {
    std::vector<u32> out;
    for (u32 i = 0; i < (g.Read<u32>(row - 4) & 0x3FFFFFFF); ++i) out.push_back(g.Read<u32>(row + 4 * i));
    return out;
  }
  u32 Target(u32 index, u32 slots, u32 mask) {
    const u32 target = Live(index);
    g.Write<u32>(target + 200, slots);
    g.Write<u32>(target + 204, mask);
    return target;
  }
  u32 Entry(u32 target_handle, u32 defaults = 0) {
    const u32 entry = env.Alloc(16);
    g.Write<u32>(entry + 8, target_handle);
    g.Write<u32>(entry + 12, defaults);
    return entry;
  }

  std::set<u32> elements;
};

// ---------------------------------------------------------------------------
// Paths

TEST_F(ElementStateStreamTest, PathsNameTheRootObjectThenEachElementLevel) {
  const u32 root = Live(10, 0x1234);
  const u32 outer = BoundRecordOf(11, 0x99, root);
  const u32 inner = BoundRecordOf(12, 7, outer);

  env.Call(kWritePath, stream, root);
  EXPECT_EQ(Cursor(), 1 + 33 + 1);
  Rewind();
  EXPECT_EQ(Bit(), 1u);
  EXPECT_EQ(U32(), 0x1234u);
  EXPECT_EQ(Bit(), 0u);

  Clear();
  env.Call(kWritePath, stream, inner);
  const s32 written = Cursor();
  Rewind();
  for (const u32 step : {0x1234u, 0x99u, 7u}) {
    EXPECT_EQ(Bit(), 1u) << step;
    EXPECT_EQ(U32(), step);
  }
  EXPECT_EQ(Bit(), 0u);
  EXPECT_EQ(Cursor(), written);

  // None: a single 0, no path.
  Clear();
  env.Call(kWritePath, stream, 0u);
  EXPECT_EQ(Cursor(), 1);
  Rewind();
  EXPECT_EQ(Bit(), 0u);
}

// A pending entry reads back as it was written, whether it names an element
// or none, and the fields after it stay in step.
TEST_F(ElementStateStreamTest, APendingEntryWithOrWithoutAnElementReadsBackInStep) {
  const u32 root = Live(10, 0x1234);
  for (const u32 element : {0u, root}) {
    SCOPED_TRACE(element);
    Clear();
    const u32 entry = env.Alloc(32);
    std::memset(g.Host(entry), 0, 32);
    for (const auto& [at, value] : {std::pair{0u, 5u}, {8u, 0x10000u}, {12u, 1u}, {16u, 77u}}) g.Write<u32>(entry + at, value);
    g.Write<u32>(entry + 20, element);
    g.Call(routine::PendingEntryWriteBits, entry, stream);
    PutU32(0xC0FFEE);
    Rewind();
    const u32 read = env.Alloc(32);
    std::memset(g.Host(read), 0, 32);
    g.Write<u32>(read + 20, 0xDEAD);
    g.Call(routine::PendingEntryReadBits, read, stream);
    for (const u32 at : {0u, 8u, 12u, 16u}) EXPECT_EQ(g.Read<u32>(read + at), g.Read<u32>(entry + at)) << at;
    EXPECT_EQ(g.Read<u32>(read + 20), element);
    EXPECT_EQ(U32(), 0xC0FFEEu) << "the field after the entry";
  }
}

TEST_F(ElementStateStreamTest, APathThatLeadsBackToItselfIsCutAtTheDepthBound) {
  // The element's holder is its own bound record.
  const u32 record = BoundRecordOf(13, 1, 0);
  g.Write<u32>(g.Read<u32>(record + 4) + 16, record);
  qel::testing::LogCapture log;
  env.Call(kWritePath, stream, record);
  // 256 levels of 1 and the compact id 1 (1, 1), then the closing 0.
  EXPECT_EQ(Cursor(), 256 * 3 + 1);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"element path deeper than 256"}), 1);
}

// ---------------------------------------------------------------------------
// The bound record's state read

class BoundRecordReadTest : public ElementStateStreamTest {
 protected:
  void SetUp() override {
    ElementStateStreamTest::SetUp();
    // The embedded tree's own state read is shown with the node update flags;
    // here it reads nothing, so the stream holds only the record's blocks.
    F(AddressOf(elements::routine::ReadNodeTreeState)).Does([](PPCContext&, u8*) {});
    record = Live(1);
    handler = Live(2);
    g.Write<u32>(record + 92, Handle(handler));
    // Floats: row 0 has four slots (slot 1 inactive) and two defaults; row
    // 1's target is gone; row 2's target counts three slots, the row two.
    const u32 t0 = Target(3, 4, 0b1101), t2 = Target(4, 3, 0b111);
    rows = {Floats({9, 9, 9, 9}), Floats({9}), Floats({9, 9})};
    g.Write<u32>(record + 432, Array(rows, 0x40000000));
    float_entries = {Entry(Handle(t0), Floats({10, 20})), Entry(0x00B50030), Entry(Handle(t2))};
    g.Write<u32>(handler + 108, Array(float_entries));
    // References: one row of two active slots; the entries' count word has
    // a flag bit that does not count.
    const u32 tr = Target(5, 2, 0b11);
    refs = Array({0, 0});
    g.Write<u32>(record + 440, Array({refs}));
    g.Write<u32>(handler + 116, Array({Entry(Handle(tr))}, 0x80000000));
    values = Array({0xAAAA, 0xBBBB});
    g.Write<u32>(record + 436, Array({values}));
    o1 = Live(6, 0x111);
    o2 = Live(7, 0x222);
    o3 = Live(8, 0x333);
  }
  void Reset() {
    for (u32 row : rows) {
      for (u32 i = 0; i < g.Read<u32>(row - 4); ++i) g.Write<float>(row + 4 * i, 9);
    }
    g.Write<u32>(refs, 0);
    g.Write<u32>(refs + 4, 0);
    g.Write<u32>(values, 0xAAAA);
    g.Write<u32>(values + 4, 0xBBBB);
    for (u32 at = 88; at < 92; at += 4) g.Write<u32>(record + at, 0x5E5E5E5E);
    for (u32 at = 444; at < 460; at += 4) g.Write<u32>(record + at, 0x5E5E5E5E);
  }
  std::vector<u32> Snapshot() {
    std::vector<u32> out;
    for (u32 row : rows) {
      for (float v : FloatsAt(row)) out.push_back(std::bit_cast<u32>(v));
    }
    for (u32 row : {refs, values}) {
      for (u32 w : WordsAt(row)) out.push_back(w);
    }
    for (u32 at : {88u, 444u, 448u, 452u, 456u}) out.push_back(g.Read<u32>(record + at));
    return out;
  }
  // The values the matching stream holds: the flag word, row 0's changed
  // bits (0, then 1 and 7.5, then 0), the two references, the two values,
  // the reference record.
  void WriteMatching() {
    PutU32(0xC0DE0001);
    PutBit(0);
    PutBit(1);
    PutFloat(7.5f);
    PutBit(0);
    PutRef(o1);
    PutRef(o2);
    PutU32(7);
    PutU32(1);
    WriteTail();
  }
  void WriteTail() {
    PutRef(o3);
    PutU32(17);
    PutU32(0xFFFFFFFF);
  }

  u32 record = 0, handler = 0, refs = 0, values = 0, o1 = 0, o2 = 0, o3 = 0;
  std::vector<u32> rows, float_entries;
};

TEST_F(BoundRecordReadTest, MatchingCountsReadEveryBlockAndDefaultsOnlyWhereThereAreSome) {
  Reset();
  WriteMatching();
  const s32 written = Cursor();
  Rewind();
  env.Call(kReadDelta, record, stream);
  EXPECT_EQ(Cursor(), written);
  EXPECT_EQ(g.Read<u32>(record + 88), 0xC0DE0001u);
  // Slot 0 takes its default, slot 1 is inactive, slot 2 is read, slot 3 has
  // no default and keeps its value.
  EXPECT_EQ(FloatsAt(rows[0]), (std::vector<float>{10, 9, 7.5f, 9}));
  EXPECT_EQ(FloatsAt(rows[1]), (std::vector<float>{9}));
  EXPECT_EQ(FloatsAt(rows[2]), (std::vector<float>{9, 9}));
  EXPECT_EQ(WordsAt(refs), (std::vector<u32>{Handle(o1), Handle(o2)}));
  EXPECT_EQ(WordsAt(values), (std::vector<u32>{7, 1}));
  EXPECT_EQ(g.Read<u32>(record + 444), Handle(o3));
  EXPECT_EQ(g.Read<u32>(record + 452), 17u);
  EXPECT_EQ(g.Read<u32>(record + 456), 0xFFFFFFFFu);

  // The element's virtual reads the same through its bound record; without
  // one it reads nothing.
  Reset();
  const u32 element = env.Alloc(320);
  std::memset(g.Host(element), 0, 320);
  Rewind();
  env.Call(kReadState, element, stream);
  EXPECT_EQ(Cursor(), 0);
  g.Write<u32>(element + 304, record);
  env.Call(kReadState, element, stream);
  EXPECT_EQ(Cursor(), written);
  EXPECT_EQ(FloatsAt(rows[0]), (std::vector<float>{10, 9, 7.5f, 9}));
}

TEST_F(BoundRecordReadTest, MismatchedCountsSkipTheirBlockAndTheLaterBlocksStillRead) {
  Reset();
  g.Write<u32>(handler + 108, Array({float_entries[0], float_entries[1]}));
  g.Write<u32>(handler + 116, Array({}));
  PutU32(0x22);
  PutU32(7);
  PutU32(1);
  WriteTail();
  const s32 written = Cursor();
  Rewind();
  env.Call(kReadDelta, record, stream);
  EXPECT_EQ(Cursor(), written);
  EXPECT_EQ(FloatsAt(rows[0]), (std::vector<float>{9, 9, 9, 9}));
  EXPECT_EQ(WordsAt(refs), (std::vector<u32>{0, 0}));
  EXPECT_EQ(WordsAt(values), (std::vector<u32>{7, 1}));
  EXPECT_EQ(g.Read<u32>(record + 444), Handle(o3));
}

TEST_F(BoundRecordReadTest, ARecordWhoseHandlerIsGoneReadsNothing) {
  WriteMatching();
  // Handle 0, an empty slot and a slot whose object has another handle.
  g.Write<u32>(Live(9) + 68, 0x00A60009);
  for (const u32 handle : {0u, 0x00A50031u, 0x00A50009u}) {
    Reset();
    g.Write<u32>(record + 92, handle);
    Rewind();
    env.Call(kReadDelta, record, stream);
    EXPECT_EQ(Cursor(), 0) << std::hex << handle;
    EXPECT_EQ(g.Read<u32>(record + 88), 0x5E5E5E5Eu);
    EXPECT_EQ(FloatsAt(rows[0]), (std::vector<float>{9, 9, 9, 9}));
  }
}

// A stream cut at any bit length reads zeros past its data: what lies past
// the cut changes nothing.
TEST_F(BoundRecordReadTest, AStreamCutAtAnyBitLengthReadsNothingPastItsData) {
  WriteMatching();
  const s32 written = Cursor();
  const std::vector<u8> data = Data();
  for (s32 bits = 0; bits <= written; ++bits) {
    std::vector<u32> seen[2];
    for (const u8 fill : {u8{0x00}, u8{0xFF}}) {
      Reset();
      CutAt(data, bits, fill);
      env.Call(kReadDelta, record, stream);
      seen[fill ? 1 : 0] = Snapshot();
    }
    ASSERT_EQ(seen[0], seen[1]) << bits << " bits";
  }
}

// ---------------------------------------------------------------------------
// Class6B1A8F96's state

TEST_F(ElementStateStreamTest, AZeroElementWritesTheCompactZerosAndRawFloatsInOrder) {
  const u32 element = env.Alloc(496);
  std::memset(g.Host(element), 0, 496);
  // The BaseClassA part is not read: whatever it holds, the stream is the same.
  std::memset(g.Host(element), 0xA5, 304);
  env.Call(kWriteState, element, stream);
  std::vector<u32> expected;
  auto zeros = [&](int codes) {
    for (int i = 0; i < codes; ++i) expected.insert(expected.end(), {1, 0});
  };
  zeros(14);  // u16, u8, reference, reference and word, four array counts, five words
  // Three raw float pairs, then the record's pair: bytes from the next byte
  // boundary on.
  expected.insert(expected.end(), 4 + 256, 0);
  zeros(5);   // the record's word and its four u16 values
  EXPECT_EQ(Cursor(), static_cast<s32>(expected.size()));
  Rewind();
  EXPECT_EQ(Bits(static_cast<s32>(expected.size())), expected);

  // Values go in field order with their own widths; the floats and the
  // record's five codes follow the five words.
  Clear();
  const u32 o = Live(20, 0x4444);
  g.Write<u16>(element + 304, 0x1234);
  g.Write<u8>(element + 306, 0x56);
  g.Write<u32>(element + 308, Handle(o));
  g.Write<u32>(element + 316, 0x77);
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(element + 336 + 4 * i, 0xFFFFFFFF - i);
  env.Call(kWriteState, element, stream);
  const s32 written = Cursor();
  Rewind();
  EXPECT_EQ(U32(16), 0x1234u);
  EXPECT_EQ(U32(8), 0x56u);
  EXPECT_EQ(U32(), 0x4444u);
  EXPECT_EQ(U32(), 0u);     // the reference at +312
  EXPECT_EQ(U32(), 0x77u);  // its word
  for (int i = 0; i < 4; ++i) EXPECT_EQ(U32(), 0u) << "array " << i;
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(U32(), 0xFFFFFFFF - i);
  EXPECT_EQ(written, ((Cursor() + 7) & ~7) + 256 + 10);
}

}  // namespace
}  // namespace corvale::guest::script::elements
