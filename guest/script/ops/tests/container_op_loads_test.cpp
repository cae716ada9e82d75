// Class215's and Class214's versioned loads on archive images, Class215's
// array shorter than its three elements among them, and Class215's
// destruction order.
#include <algorithm>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kMarker;
using testing::Writer;

// Builds archive images in memory, runs guest load routines on them by address and checks the
// resulting guest objects word by word. A chunk builder writes the op's data, Load appends a
// marker and calls the routine, and the tests read the op at fixed offsets or compare the log of
// leaf deletions. The ops exist before the load, so a refused version shows in what stays
// untouched in them.
constexpr u32 kClass215Create = 0x821B2CF0, kClass215Load = 0x821B3218, kClass215Destroy = 0x821B31B0,
              kClass214Load = 0x821B32E0;

class ContainerOpLoadsTest : public testing::OpLoadTest {
 protected:
  static void ListChunk(Writer& w, const std::vector<u32>& values) {
    const size_t c = w.Begin(1);
    w.Word(static_cast<u32>(values.size()));
    for (const u32 v : values) LeafObject(w, v);
    w.End(c);
  }
  static void Class215Chunk(Writer& w, u32 version) {
    const size_t c = w.Begin(version);
    OpBase(w);
    ListChunk(w, {1, 2});
    for (const u32 v : {10u, 11u, 12u}) LeafObject(w, v);
    w.End(c);
  }
  // The next word read must be the marker whatever the routine returned. A refused version
  // therefore has to skip to the chunk's end too, or the caller would read the rest of the archive
  // out of step.
  u32 Load(u32 at, u32 op, u32 version, void (*chunk)(Writer&, u32)) {
    Writer w;
    w.Header();
    chunk(w, version);
    w.Word(kMarker);
    const u32 handle = Open(w);
    const u32 result = env.Call<u32>(at, op, handle, heap);
    EXPECT_EQ(NextWord(handle), kMarker) << "the stream ends at the chunk's end";
    Close(handle);
    return result;
  }
  // Goes through the array pointer at offset 12, so it is no use once that pointer is null.
  u32 Element(u32 op, u32 i) { return g.Read<u32>(g.Read<u32>(op + 12) + 4 * i); }
};

TEST_F(ContainerOpLoadsTest, Class215LoadsVersionOneOnlyAndFillsItsThreeElements) {
  for (const u32 version : {0u, 2u}) {
    const u32 op = env.Call<u32>(kClass215Create, heap, 0x5555u);
    EXPECT_EQ(Load(kClass215Load, op, version, Class215Chunk), 0u);
    EXPECT_EQ(g.Read<u32>(op + 20), 0u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(Element(op, i), 0u);
  }
  const u32 op = env.Call<u32>(kClass215Create, heap, 0x5555u);
  const u32 existing = NewLeaf(99, heap, op);
  // Slot 1 starts with a leaf of value 99. After the load the slot holds the same pointer but the
  // leaf reads 11, so it was reused and not replaced.
  g.Write<u32>(g.Read<u32>(op + 12) + 4, existing);
  log.events.clear();
  EXPECT_EQ(Load(kClass215Load, op, 1, Class215Chunk), 1u);
  EXPECT_EQ(Values(g.Read<u32>(op + 20)), (std::vector<u32>{1, 2}));
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(Element(op, i) + testing::kLeafValue), 10 + i);
  EXPECT_EQ(Element(op, 1), existing) << "an element of the record's class is loaded in place";

  // Destruction: the list before the array.
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kClass215Destroy, op, 0u), op);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 1 deleted", "leaf 2 deleted", "leaf 10 deleted",
                                                  "leaf 11 deleted", "leaf 12 deleted"}));
  EXPECT_EQ(g.Read<u32>(op), guest::core::title::kRootVtable);
}

TEST_F(ContainerOpLoadsTest, Class215NeverWritesPastItsArrayAndDeletesObjectsWithNoElementToGoTo) {
  // An array left with one element, and no array at all.
  for (const bool none : {false, true}) {
    SCOPED_TRACE(none);
    const u32 op = env.Call<u32>(kClass215Create, heap, 0x5555u);
    const u32 data = g.Read<u32>(op + 12);
    if (none) {
      g.Write<u32>(op + 12, 0);
    } else {
      // The word before the data holds the count; its other bits are kept and the count becomes 1.
      // Of the leaves 10, 11 and 12 in the stream, the first has a slot and the other two must be
      // read and then deleted.
      g.Write<u32>(data - 4, (g.Read<u32>(data - 4) & ~kArrayCountMask) | 1);
    }
    // Both slots are still inside the original allocation, so the markers reveal a write past the
    // shortened count or through the detached array.
    g.Write<u32>(data + 4, kMarker);
    g.Write<u32>(data + 8, kMarker);
    log.events.clear();
    EXPECT_EQ(Load(kClass215Load, op, 1, Class215Chunk), 1u);
    EXPECT_EQ(g.Read<u32>(data + 4), kMarker);
    EXPECT_EQ(g.Read<u32>(data + 8), kMarker);
    if (none) {
      EXPECT_EQ(g.Read<u32>(op + 12), 0u);
      EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "leaf 10 deleted"), 1);
    } else {
      EXPECT_EQ(g.Read<u32>(Element(op, 0) + testing::kLeafValue), 10u);
    }
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "leaf 11 deleted"), 1);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "leaf 12 deleted"), 1);
  }
}

TEST_F(ContainerOpLoadsTest, Class214LoadsItsReferenceAndTwoListsFromVersionOne) {
  // Stays without captures because Load takes a plain function pointer.
  const auto chunk = [](Writer& w, u32 version) {
    const size_t c = w.Begin(version);
    OpBase(w);
    LeafObject(w, 5);
    ListChunk(w, {1});
    ListChunk(w, {2, 3});
    w.End(c);
  };
  for (const u32 version : {0u, 1u, 2u}) {
    SCOPED_TRACE(version);
    const u32 op = NewOp(32, 0x8200BB98, {12}, {16, 24});
    EXPECT_EQ(Load(kClass214Load, op, version, chunk), version == 1 ? 1u : 0u);
    if (version != 1) {
      // The op's own address with bit 0 set is the unset form of a reference, so the refused load
      // stored nothing here.
      EXPECT_EQ(g.Read<u32>(op + 12), op | 1);
      EXPECT_EQ(g.Read<u32>(op + 16), 0u);
      continue;
    }
    EXPECT_EQ(g.Read<u32>(g.Read<u32>(op + 12) + testing::kLeafValue), 5u);
    EXPECT_EQ(Values(g.Read<u32>(op + 16)), (std::vector<u32>{1}));
    EXPECT_EQ(Values(g.Read<u32>(op + 24)), (std::vector<u32>{2, 3}));
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
