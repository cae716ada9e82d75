// A widget's pending entry queue written to the core's bit stream and read
// back: order, values and node paths survive (their element levels resolved
// through real id tables), old entries are freed, a failing allocation keeps
// the stream in step and a cut stream ends the queue.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <vector>

#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/element_stream_fixture.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::guest::script::elements {
namespace {

constexpr u32 kWriteQueue = 0x82228BF8, kReadQueue = 0x82228C58;

struct Fields {
  u32 a, handle, b, c, d, element;
  bool operator==(const Fields&) const = default;
};

class PendingEntryStreamTest : public testing::ElementStreamTest {
 protected:
  void SetUp() override {
    ElementStreamTest::SetUp();
    F(AddressOf(guest::script::routine::Class8CCAB06DDynamicCast)).Returns(0);
    // Entries come from `blocks` in order; a 0 there is a failed allocation.
    F(AddressOf(guest::script::routine::AllocatePendingRecord)).Does([this](PPCContext& c, u8*) {
      u32 block = 0;
      if (!blocks.empty()) {
        block = blocks.front();
        blocks.pop_front();
      } else {
        block = env.Alloc(32);
      }
      if (block != 0) std::memset(g.Host(block), 0, 32);
      c.r3.u64 = block;
    });
    F(AddressOf(guest::core::routine::FreeToOwningHeap)).Does([this](PPCContext& c, u8*) { freed.push_back(c.r3.u32); });
    queue = env.Alloc(8);
    std::memset(g.Host(queue), 0, 8);
    root = Live(30, 0x3030);
    other = Live(31, 0x3131);
  }
  u32 Entry(const Fields& f) {
    const u32 e = env.Alloc(32);
    std::memset(g.Host(e), 0, 32);
    const u32 words[] = {f.a, f.handle, f.b, f.c, f.d, f.element};
    for (u32 i = 0; i < 6; ++i) g.Write<u32>(e + 4 * i, words[i]);
    return e;
  }
  // Links the entries into the queue's ring in order.
  void Ring(const std::vector<u32>& entries) {
    g.Write<u32>(queue + 4, entries.empty() ? 0 : entries[0]);
    for (size_t i = 0; i < entries.size(); ++i) {
      g.Write<u32>(entries[i] + 24, entries[(i + entries.size() - 1) % entries.size()]);
      g.Write<u32>(entries[i] + 28, entries[(i + 1) % entries.size()]);
    }
  }
  // The queue's entries in ring order, with the ring's links checked both
  // ways.
  std::vector<Fields> Read() {
    std::vector<Fields> out;
    const u32 head = g.Read<u32>(queue + 4);
    for (u32 e = head; e != 0 && out.size() < 16;) {
      out.push_back({g.Read<u32>(e), g.Read<u32>(e + 4), g.Read<u32>(e + 8), g.Read<u32>(e + 12), g.Read<u32>(e + 16),
                     g.Read<u32>(e + 20)});
      const u32 next = g.Read<u32>(e + 28);
      EXPECT_EQ(g.Read<u32>(next + 24), e);
      e = next;
      if (e == head) break;
    }
    return out;
  }

  // The cast to Class8CCAB06D answers the elements made by BoundRecord.
  void Cast8CCAB06D() {
    F(AddressOf(guest::script::routine::Class8CCAB06DDynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = elements.count(c.r3.u32) != 0 ? c.r3.u32 : 0;
    });
  }
  // The id table of a node (its +96 holds it once PutTables ran): 8 slots.
  std::vector<u32>& Table(u32 node) {
    auto [it, made] = tables.try_emplace(node, std::vector<u32>(8, 0));
    return it->second;
  }
  void PutTables() {
    for (const auto& [node, slots] : tables) g.Write<u32>(node + 96, Array(slots));
  }
  // The bound record (a live object of handle index `index`) of a new
  // Class8CCAB06D element of id `id` in the holder's id table.
  u32 BoundRecord(u32 holder, u32 id, u32 index) {
    const u32 element = env.Alloc(320);
    std::memset(g.Host(element), 0, 320);
    elements.insert(element);
    g.Write<u32>(element + 8, id);
    g.Write<u32>(element + 16, holder);
    Table(holder)[id & 0xFFFF] = element;
    const u32 record = Live(index);
    g.Write<u32>(record + 4, element);
    g.Write<u32>(element + 304, record);
    PutTables();
    return record;
  }

  std::set<u32> elements;
  std::map<u32, std::vector<u32>> tables;
  std::deque<u32> blocks;
  std::vector<u32> freed;
  u32 queue = 0, root = 0, other = 0;
};

TEST_F(PendingEntryStreamTest, AWrittenQueueReadsBackInOrderIntoAQueueWhoseOldEntriesAreFreed) {
  const std::vector<Fields> written = {{0, Handle(other), 1, 0x12345678, 2, root}, {0xFFFFFFFF, 0, 7, 0, 1, root}};
  Ring({Entry(written[0]), Entry(written[1])});
  env.Call(kWriteQueue, queue, stream);
  const s32 end = Cursor();

  // The queue read into holds an entry of its own first.
  const u32 old = Entry({5, 0, 5, 5, 5, 0});
  Ring({old});
  Rewind();
  env.Call(kReadQueue, queue, stream);
  EXPECT_EQ(Cursor(), end);
  EXPECT_EQ(freed, (std::vector<u32>{old}));
  EXPECT_EQ(Read(), written);

  // An empty queue is the single bit 0, and reads back empty.
  Clear();
  Ring({});
  env.Call(kWriteQueue, queue, stream);
  EXPECT_EQ(Cursor(), 1);
  Rewind();
  EXPECT_EQ(Bit(), 0u);
  Rewind();
  env.Call(kReadQueue, queue, stream);
  EXPECT_EQ(g.Read<u32>(queue + 4), 0u);
  EXPECT_EQ(Cursor(), 1);
}

TEST_F(PendingEntryStreamTest, AnEntryThatCannotBeAllocatedIsReadAndDroppedInStep) {
  const std::vector<Fields> written = {
      {1, 0, 2, 3, 4, root}, {0x10000, Handle(other), 0x20000, 0x30000, 0x40000, other}, {9, 0, 8, 7, 6, root}};
  Ring({Entry(written[0]), Entry(written[1]), Entry(written[2])});
  env.Call(kWriteQueue, queue, stream);
  const s32 end = Cursor();
  Ring({});
  blocks = {env.Alloc(32), 0, env.Alloc(32)};
  Rewind();
  env.Call(kReadQueue, queue, stream);
  EXPECT_EQ(Cursor(), end);
  EXPECT_EQ(Read(), (std::vector<Fields>{written[0], written[2]}));
}

// Element levels of a path resolve through the holders' id tables: an entry
// naming the bound record of an element two levels below its root reads back
// naming that record, as the writer left it.
TEST_F(PendingEntryStreamTest, APathThroughElementLevelsReadsBackAsTheBoundRecordItNamed) {
  Cast8CCAB06D();
  const u32 outer = BoundRecord(root, 0x10004, 32);
  const u32 inner = BoundRecord(outer, 0x20001, 33);
  Ring({Entry({1, 0, 2, 3, 4, inner}), Entry({5, 0, 6, 7, 8, outer}), Entry({9, 0, 9, 9, 9, root})});
  env.Call(kWriteQueue, queue, stream);
  const s32 end = Cursor();
  Ring({});
  Rewind();
  env.Call(kReadQueue, queue, stream);
  EXPECT_EQ(Cursor(), end);
  EXPECT_EQ(Read(), (std::vector<Fields>{{1, 0, 2, 3, 4, inner}, {5, 0, 6, 7, 8, outer}, {9, 0, 9, 9, 9, root}}));
}

// Paths as the stream holds them, each read as an entry's last field with a
// marker after it: whatever the path names, the field after it reads right.
TEST_F(PendingEntryStreamTest, NodePathsResolveEachStepOrEndAtNoNode) {
  Cast8CCAB06D();
  const u32 outer = BoundRecord(root, 0x10004, 32);
  const u32 inner = BoundRecord(outer, 0x20001, 33);
  // In the outer record's table at slot 2: an entry that is no Class8CCAB06D.
  const u32 plain = env.Alloc(320);
  std::memset(g.Host(plain), 0, 320);
  g.Write<u32>(plain + 8, 0x30002);
  Table(outer)[2] = plain;
  PutTables();
  // What a step that found no element would take for a node if it read the
  // bound record of element 0.
  g.Write<u32>(304, 0xBAD00304);
  const u32 gone = 0x7777;  // the persistent id of no object
  struct Case {
    const char* name;
    bool path;      // the first bit
    u32 start_id;   // the start object's persistent id
    std::vector<u32> steps;
    u32 expected;
  } cases[] = {
      {"a 0 bit: no path", false, 0, {}, 0},
      {"1, id, 0: the start node", true, 0x3030, {}, root},
      {"a start that no object has", true, gone, {}, 0},
      {"a start that no object has, with steps", true, gone, {0x10004}, 0},
      {"one step", true, 0x3030, {0x10004}, outer},
      {"two steps", true, 0x3030, {0x10004, 0x20001}, inner},
      {"a step to an entry of another class", true, 0x3030, {0x10004, 0x30002}, 0},
      {"a step past one to another class", true, 0x3030, {0x10004, 0x30002, 0x20001}, 0},
      {"an id whose slot is empty", true, 0x3030, {0x10005}, 0},
      {"an id past the table", true, 0x3030, {0x10009}, 0},
      {"an id whose slot holds another id", true, 0x3030, {0x20004}, 0},
      {"id 0", true, 0x3030, {0}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Clear();
    for (const u32 v : {1u, 0u, 2u, 3u, 4u}) PutU32(v);
    PutBit(k.path ? 1 : 0);
    if (k.path) {
      PutU32(k.start_id);
      for (const u32 id : k.steps) {
        PutBit(1);
        PutU32(id);
      }
      PutBit(0);
    }
    PutU32(0xC0FFEE);
    const u32 entry = Entry({0, 0, 0, 0, 0, 0xDEAD});
    Rewind();
    g.Call(routine::PendingEntryReadBits, entry, stream);
    EXPECT_EQ(g.Read<u32>(entry + 20), k.expected);
    EXPECT_EQ(U32(), 0xC0FFEEu) << "the field after the path";
  }
}

// A path whose start object is not a node of an id table (another class)
// names nothing: the object's +96 is not searched as an id table, so no
// entry found there is cast or has its type slot called, and the field after
// the path still reads right.
TEST_F(PendingEntryStreamTest, APathFromAnObjectOfAnotherClassNamesNothingAndCallsNothing) {
  u32 casts = 0;
  F(AddressOf(guest::script::routine::Class8CCAB06DDynamicCast)).Does([this, &casts](PPCContext& c, u8*) {
    ++casts;
    c.r3.u64 = elements.count(c.r3.u32) != 0 ? c.r3.u32 : 0;
  });
  // Its +96 holds what an id table would, leading to a bound record.
  const u32 foreign = Live(34, 0x3434);
  BoundRecord(foreign, 0x10004, 35);
  other_class.insert(foreign);
  Clear();
  for (const u32 v : {1u, 0u, 2u, 3u, 4u}) PutU32(v);
  PutBit(1);
  PutU32(0x3434);
  PutBit(1);
  PutU32(0x10004);
  PutBit(0);
  PutU32(0xC0FFEE);
  const u32 entry = Entry({0, 0, 0, 0, 0, 0xDEAD});
  Rewind();
  g.Call(routine::PendingEntryReadBits, entry, stream);
  EXPECT_EQ(g.Read<u32>(entry + 20), 0u);
  EXPECT_EQ(casts, 0u) << "an entry found through the object was cast";
  EXPECT_EQ(U32(), 0xC0FFEEu) << "the field after the path";
}

// A queue cut at any bit length ends with its data: the bits past the cut
// (all zeros or all ones) change nothing.
TEST_F(PendingEntryStreamTest, AQueueCutAtAnyBitLengthEndsWithItsData) {
  Ring({Entry({1, Handle(other), 0x77777777, 3, 4, root}), Entry({0, 0, 1, 0, 1, other})});
  env.Call(kWriteQueue, queue, stream);
  const s32 end = Cursor();
  const std::vector<u8> data = Data();
  for (s32 bits = 0; bits <= end; ++bits) {
    std::vector<Fields> seen[2];
    for (const u8 fill : {u8{0x00}, u8{0xFF}}) {
      Ring({});
      CutAt(data, bits, fill);
      env.Call(kReadQueue, queue, stream);
      seen[fill ? 1 : 0] = Read();
    }
    ASSERT_EQ(seen[0], seen[1]) << bits << " bits";
    ASSERT_LE(seen[0].size(), 2u) << bits << " bits";
  }
}

}  // namespace
}  // namespace corvale::guest::script::elements
