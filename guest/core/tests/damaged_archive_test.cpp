// Damaged archives: each case is a small archive image with the damage that
// once reached past the reader's data, and the arena stays whole after it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/tests/graph_fixture.h"
#include "runtime/base/testing/test_support.h"
#include "guest/core/routines.h"

namespace corvale::guest::core {
namespace {

using namespace graph_testing;

TEST_F(GraphTest, RecordsAskingForMoreThanTheirArenaAreSkippedInStep) {
  // Sizes near 4 GiB wrapped the scope's reservation into a block of 0-11
  // bytes; sizes the arena cannot hold are refused all the same.
  const u32 capacity = g.At<HeapArena>(world.ArenaOf(heap)).capacity;
  u32 id = 10;
  for (const u32 size : {0xFFFFFFF4u, 0xFFFFFFFFu, 0x7FFFFFFFu, capacity}) {
    for (const bool body : {true, false}) {
      const std::string what = std::to_string(size) + (body ? " with a body" : " without a body");
      qel::testing::LogCapture log;
      Writer w;
      w.Header();
      Record(w, id, id, body, 0xB0D1, {.load_size = size});
      Record(w, id + 1, id + 1, true, 0x600D, {.load_size = 0x40});
      w.Word(0xC0DEC0DE);
      const u32 handle = OpenArchive(w.bytes);
      ASSERT_NE(handle, 0u) << what;
      const u32 reader = ReaderOver(handle);
      const u32 slot = env.Alloc(8);
      env.Call(AddressOf(guest::core::routine::ReadObject), slot, reader, heap);
      EXPECT_EQ(g.Read<u32>(slot), 0u) << what << ": the damaged record makes nothing";
      EXPECT_EQ(log.Count(qel::log::kWarning, {"guest.archives:", "the record is skipped"}), 1) << what;
      EXPECT_EQ(world.Check(world.ArenaOf(heap)), "") << what;

      g.Write<u32>(slot, 0);
      env.Call(AddressOf(guest::core::routine::ReadObject), slot, reader, heap);
      const u32 next = ResolveHandle(g, g.Read<u32>(slot));
      ASSERT_NE(next, 0u) << what << ": the next record";
      EXPECT_EQ(g.At<ManagedObject>(next).id_a, id + 1) << what;
      EXPECT_EQ(g.Read<u32>(next + kWordOffset), 0x600Du) << what;
      EXPECT_EQ(NextWord(reader), 0xC0DEC0DEu) << what;
      EXPECT_EQ(world.Check(world.ArenaOf(heap)), "") << what;
      env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, false);
      id += 2;
    }
  }

  // The scope itself refuses a reservation its arena cannot hold.
  const u32 scope = env.Alloc(sizeof(HeapScope));
  env.Call(AddressOf(guest::core::routine::HeapScopeBegin), scope, heap, 0xFFFFFFF4u);
  EXPECT_EQ(g.At<HeapScope>(scope).block, 0u);
  env.Call(AddressOf(guest::core::routine::CallHeapArenaSlot7), scope);
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
}

TEST_F(GraphTest, ArchiveInfoEndsItsChunkBeforeTheStreamCloses) {
  Writer w;
  w.Header();
  const size_t outer = w.Begin(1);
  const size_t info_chunk = w.Begin(2);
  w.Word(0);
  w.Word(0x00012345);  // the stamp is its low half
  w.Word(0xA1);
  w.Word(0xB2);
  w.Name("title");
  w.Word(48);
  w.Word(60);
  w.Word(56);
  w.End(info_chunk);
  w.End(outer);
  WriteFile("info.arc", w.bytes);
  // Guest page 0 holds a pattern: a chunk ended over a closed stream reads its
  // stream record from there and writes into it.
  std::memset(g.Host(0), 0x5A, 4096);
  const u32 info = env.Alloc(sizeof(ArchiveInfo));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LoadArchiveInfo), env.AddText("game:/data/info.arc"), info), 1u);
  EXPECT_EQ(g.At<ArchiveInfo>(info).stamp, 0x2345u);
  EXPECT_EQ(g.At<ArchiveInfo>(info).pair[1], 0xB2u);
  EXPECT_EQ(g.At<ArchiveInfo>(info).word56, 56u);
  for (u32 a = 0; a < 4096; ++a) ASSERT_EQ(g.Read<u8>(a), 0x5A) << "guest " << a;
  std::memset(g.Host(0), 0, 4096);
}

}  // namespace
}  // namespace corvale::guest::core
