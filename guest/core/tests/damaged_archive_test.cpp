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
      const u32 handle = OpenArchive(w.bytes, "big.arc");
      ASSERT_NE(handle, 0u) << what;
      const u32 reader = ReaderOver(handle);
      const u32 slot = env.Alloc(8);
      env.Call(address::kReadObject, slot, reader, heap);
      EXPECT_EQ(g.Read<u32>(slot), 0u) << what << ": the damaged record makes nothing";
      EXPECT_EQ(log.Count(qel::log::kWarning, {"guest.archives:", "the record is skipped"}), 1) << what;
      EXPECT_EQ(world.Check(world.ArenaOf(heap)), "") << what;

      g.Write<u32>(slot, 0);
      env.Call(address::kReadObject, slot, reader, heap);
      const u32 next = ResolveHandle(g, g.Read<u32>(slot));
      ASSERT_NE(next, 0u) << what << ": the next record";
      EXPECT_EQ(g.At<ManagedObject>(next).id_a, id + 1) << what;
      EXPECT_EQ(g.Read<u32>(next + kWordOffset), 0x600Du) << what;
      EXPECT_EQ(NextWord(reader), 0xC0DEC0DEu) << what;
      EXPECT_EQ(world.Check(world.ArenaOf(heap)), "") << what;
      env.Call(address::kStreamHandleClose, handle, false);
      id += 2;
    }
  }

  // The scope itself refuses a reservation its arena cannot hold.
  const u32 scope = env.Alloc(sizeof(HeapScope));
  env.Call(address::kHeapScopeBegin, scope, heap, 0xFFFFFFF4u);
  EXPECT_EQ(g.At<HeapScope>(scope).block, 0u);
  env.Call(address::kCallHeapArenaSlot7, scope);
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
  EXPECT_EQ(env.Call<u32>(address::kLoadArchiveInfo, env.AddText("game:/data/info.arc"), info), 1u);
  EXPECT_EQ(g.At<ArchiveInfo>(info).stamp, 0x2345u);
  EXPECT_EQ(g.At<ArchiveInfo>(info).pair[1], 0xB2u);
  EXPECT_EQ(g.At<ArchiveInfo>(info).word56, 56u);
  for (u32 a = 0; a < 4096; ++a) ASSERT_EQ(g.Read<u8>(a), 0x5A) << "guest " << a;
  std::memset(g.Host(0), 0, 4096);
}

// Part hosts (CoreClassC) whose parts are part hosts again.
class NestedHostTest : public GraphTest {
 protected:
  static constexpr u32 kHostClass = 950;
  void SetUp() override {
    GraphTest::SetUp();
    env.PutTitleVtable(title::kCoreClassCVtable,
                       {address::kCoreClassCObjectType, 0, 0, 0, address::kCoreClassCLoadSized,
                        address::kCoreClassCLoad, after_load.address(), 0, 0, address::kCoreClassCDeletingDestructor,
                        0, address::kCoreClassCVisitMembers, 0, name_changed.address()});
    env.Call<u32>(address::kRegisterType, 0u, 0u, kHostClass, env.Call<u32>(address::kSharedBaseGetType),
                  address::kCoreClassCCreate, 0u, 0u, 0u);
  }
  // A host chunk holding one part, a host again, `levels` deep.
  static void Host(Writer& w, u32 levels) {
    const size_t chunk = w.Begin(1);
    const size_t base = w.Begin(1);
    const size_t name = w.Begin(1);
    w.Name("h");
    w.End(name);
    w.End(base);
    if (levels > 1) {
      w.Word(1);
      w.Word(kHostClass);
      Host(w, levels - 1);
    } else {
      w.Word(0);
    }
    w.End(chunk);
  }
  u32 Depth(u32 host) {
    u32 depth = 1;
    for (;;) {
      const u32 data = g.At<CoreClassC>(host).parts.data;
      if (CountedArrayCount(g, data) == 0 || g.Read<u32>(data) == 0) return depth;
      host = g.Read<u32>(data);
      ++depth;
    }
  }
  testing::FakeFunction& after_load = env.AddFake("after load");
};

TEST_F(NestedHostTest, OwnersNestedTooDeepAreSteppedOverInStep) {
  struct Case {
    u32 levels;
    u32 depth;  // hosts loaded, the outermost counted
    int refusals;
  };
  for (const Case& c : {Case{kMaxNestedOwners, kMaxNestedOwners, 0}, Case{500, kMaxNestedOwners + 1, 1}}) {
    qel::testing::LogCapture log;
    Writer w;
    w.Header();
    Host(w, c.levels);
    w.Word(0xC0DEC0DE);
    const u32 handle = OpenArchive(w.bytes, "nested.arc");
    ASSERT_NE(handle, 0u);
    const u32 host = env.Call<u32>(address::kCoreClassCCreate, heap, 0u);
    EXPECT_EQ(env.Call<u32>(address::kCoreClassCLoad, host, handle, heap), 1u) << c.levels;
    // The refused host is made, but loads nothing: its parts stay empty.
    EXPECT_EQ(Depth(host), c.depth) << c.levels;
    EXPECT_EQ(log.Count(qel::log::kWarning, {"nested deeper than 64 owners"}), c.refusals) << c.levels;
    EXPECT_EQ(NextWord(ReaderOver(handle)), 0xC0DEC0DEu) << c.levels;
    EXPECT_EQ(world.Check(world.ArenaOf(heap)), "") << c.levels;
    env.Call(address::kStreamHandleClose, handle, false);
  }
}

}  // namespace
}  // namespace corvale::guest::core
