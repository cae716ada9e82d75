// The reference group (Class64) over chunk files that the test writes, read
// by the core runtime's real stream and chunk reader: versions 4 to 10, the
// one-reference form of the older versions (an allocation that fails keeps
// the stream in step), the constructor, the copy with its record-array
// assignments, and the deleting destructor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/tests/definition_load_test.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {
namespace {

using testing::kUntouched;
using testing::Writer;

constexpr u32 kConstruct = 0x82127DE0, kCopy = 0x821282B0, kDelete = 0x82128330, kLoad = 0x82128398;

class ReferenceGroupTest : public testing::DefinitionLoadTest {
 protected:
  void SetUp() override {
    DefinitionLoadTest::SetUp();
    // The 14-byte records: a count and one word each.
    CountedWordsReader(AddressOf(guest::render::routine::LoadRecord14Array), 0x14000000);
  }
  u32 Object() { return DefinitionLoadTest::Object(116, {92}); }

  // A chunk of version v: references (one without a count before version
  // 8), the dropped word before 9, the four words, the records from 8.
  Writer GroupFile(u32 v, std::vector<u32> references) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(v);
    if (v >= 8) w.Word(static_cast<u32>(references.size()));
    for (const u32 r : references) w.Word(r);
    if (v < 9) w.Word(0xD15CA4D0);
    for (const u32 word : {0x96u, 0x100u, 0x88u, 0x104u}) w.Word(word);
    if (v >= 8) w.Word(2), w.Word(0x1401), w.Word(0x1402);
    w.End(end);
    return w;
  }
};

TEST_F(ReferenceGroupTest, VersionsFiveToNineAreReadAndOthersSkippedWhole) {
  for (u32 v = 4; v <= 10; ++v) {
    SCOPED_TRACE(v);
    const bool accepted = v >= 5 && v <= 9;
    const u32 handle = Open(GroupFile(v, v >= 8 ? std::vector<u32>{0xAA01, 0xAA02} : std::vector<u32>{0xAA01}));
    const u32 object = Object();
    const size_t calls = slot6->calls().size();
    EXPECT_EQ(env.Call<u32>(kLoad, object, handle, 0x77), accepted ? 1u : 0u);
    EXPECT_EQ(Tell(handle), size);
    if (!accepted) {
      for (u32 at = 96; at < 116; at += 4) EXPECT_EQ(g.Read<u32>(object + at), kUntouched);
      EXPECT_EQ(g.Read<u32>(object + 92), 0u);
      EXPECT_EQ(slot6->calls().size(), calls);
      Close(handle);
      continue;
    }
    EXPECT_EQ(Values(g.Read<u32>(object + 92)), v >= 8 ? (std::vector<u32>{0xAA01, 0xAA02}) : std::vector<u32>{0xAA01});
    EXPECT_EQ(g.Read<u32>(object + 96), 0x96u);
    EXPECT_EQ(g.Read<u32>(object + 100), 0x100u);
    EXPECT_EQ(g.Read<u32>(object + 88), 0x88u);
    EXPECT_EQ(g.Read<u32>(object + 104), 0x104u);
    EXPECT_EQ(g.Read<u32>(object + 108), v >= 8 ? 0x14000002u : kUntouched);
    ASSERT_EQ(slot6->calls().size(), calls + 1);
    EXPECT_EQ(slot6->calls().back().r[1], 0x77u);
    Close(handle);
  }
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(ReferenceGroupTest, OlderVersionsLeaveExactlyOneReference) {
  // An array of three becomes one holding the reference read; one of one is
  // kept as it is.
  for (const u32 n : {3u, 1u}) {
    SCOPED_TRACE(n);
    const u32 object = Object();
    const u32 old = Array(n, 4, 0);
    g.Write<u32>(object + 92, old);
    const u32 handle = Open(GroupFile(7, {0xBB01}));
    EXPECT_EQ(env.Call<u32>(kLoad, object, handle, 0), 1u);
    EXPECT_EQ(Values(g.Read<u32>(object + 92)), std::vector<u32>{0xBB01});
    if (n == 1) {
      EXPECT_EQ(g.Read<u32>(object + 92), old);
    }
    Close(handle);
  }
  // When no one-element array can be had the reference is read and dropped:
  // the words after it still land in their fields.
  env.FakeAt(AddressOf(guest::script::routine::NewPointerArray)).Returns(0);
  const u32 object = Object();
  const u32 handle = Open(GroupFile(6, {0xCC01}));
  EXPECT_EQ(env.Call<u32>(kLoad, object, handle, 0), 1u);
  EXPECT_EQ(Tell(handle), size);
  EXPECT_EQ(g.Read<u32>(object + 92), 0u);
  EXPECT_EQ(g.Read<u32>(object + 96), 0x96u);
  EXPECT_EQ(g.Read<u32>(object + 104), 0x104u);
  Close(handle);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(ReferenceGroupTest, AFailedBasePartSkipsTheChunk) {
  base = 0;
  const u32 object = Object();
  const u32 handle = Open(GroupFile(9, {0xAA01}));
  EXPECT_EQ(env.Call<u32>(kLoad, object, handle, 0), 0u);
  EXPECT_EQ(Tell(handle), size);
  EXPECT_EQ(g.Read<u32>(object + 96), kUntouched);
  EXPECT_TRUE(slot6->calls().empty());
  Close(handle);
}

TEST_F(ReferenceGroupTest, ConstructCopyAndDestroy) {
  env.PutTitle<u32>(guest::core::title::kPeriodB, 0x3E000000);
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0);
  const u32 a = Object(), b = Object();
  EXPECT_EQ(env.Call<u32>(kConstruct, a), a);
  env.Call(kConstruct, b);
  EXPECT_EQ(g.Read<u32>(a), guest::effects::title::kClass64Vtable);
  const std::vector<std::pair<u32, u32>> defaults = {{88, 0}, {92, 0}, {96, 0x3E000000}, {100, 0x3E000000},
                                                     {104, 0}, {108, 0}, {112, 0}};
  for (const auto& [at, value] : defaults) EXPECT_EQ(g.Read<u32>(a + at), value) << "+" << at;

  // The source: every member set; the destination's references and 24-byte
  // records have the source's counts (reused), its 14-byte records another
  // count (replaced).
  g.Write<u32>(a + 88, 0x88), g.Write<u32>(a + 96, 0x96), g.Write<u32>(a + 100, 0x100), g.Write<u32>(a + 104, 0x104);
  g.Write<u32>(a + 92, Array(2, 4, 0x10));
  g.Write<u32>(a + 108, Array(3, 14, 0x20));
  g.Write<u32>(a + 112, Array(2, 24, 0x30));
  g.Write<u32>(b + 92, Array(2, 4, 0x90));
  g.Write<u32>(b + 108, Array(1, 14, 0x90));
  g.Write<u32>(b + 112, Array(2, 24, 0x90));
  const u32 kept92 = g.Read<u32>(b + 92), kept112 = g.Read<u32>(b + 112), old108 = g.Read<u32>(b + 108);
  EXPECT_EQ(env.Call<u32>(kCopy, b, a), b);
  for (const u32 at : {88u, 96u, 100u, 104u}) EXPECT_EQ(g.Read<u32>(b + at), g.Read<u32>(a + at)) << "+" << at;
  EXPECT_EQ(g.Read<u32>(b + 92), kept92);
  EXPECT_EQ(g.Read<u32>(b + 112), kept112);
  EXPECT_NE(g.Read<u32>(b + 108), old108);
  for (const auto& [at, width] : {std::pair{92u, 4u}, std::pair{108u, 14u}, std::pair{112u, 24u}}) {
    const u32 from = g.Read<u32>(a + at), to = g.Read<u32>(b + at);
    ASSERT_EQ(core::CountedArrayCount(g, to), core::CountedArrayCount(g, from)) << "+" << at;
    for (u32 i = 0; i < core::CountedArrayCount(g, from) * width; ++i) EXPECT_EQ(g.Read<u8>(to + i), g.Read<u8>(from + i));
  }
  // An empty source array empties the destination's.
  env.Call(AddressOf(guest::core::routine::FreeCountedArray), a + 108);
  env.Call(kCopy, b, a);
  EXPECT_EQ(g.Read<u32>(b + 108), 0u);

  // The deleting destructor frees the three arrays and, with bit 0, the
  // object: the heap holds nothing of either object afterwards.
  EXPECT_EQ(env.Call<u32>(kDelete, b, 1), b);
  EXPECT_EQ(env.Call<u32>(kDelete, a, 0), a);
  EXPECT_EQ(g.Read<u32>(a + 92), 0u);
  EXPECT_EQ(g.Read<u32>(a + 112), 0u);
  EXPECT_EQ(g.Read<u32>(a), guest::core::title::kRootVtable);
  world.Free(arena, a);
  EXPECT_EQ(world.Check(arena), "");
  for (const auto& block : world.Blocks(arena)) EXPECT_TRUE(block.free) << std::hex << block.address;
}

}  // namespace
}  // namespace corvale::guest::effects
