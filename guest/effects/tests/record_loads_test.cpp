// The versioned Loads of the effect definitions' records over chunk files
// that the test writes, read by the core runtime's real stream and chunk
// reader: each version, one below and one above, and the bytes each takes.
#include <gtest/gtest.h>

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

constexpr u32 kPointSetLoad = 0x8212A428;
constexpr u32 kGroupLoad = 0x8212D260;
constexpr u32 kArrayTripleLoad = 0x82128878;
constexpr u32 kFloatMemberLoad = 0x821333F0;
constexpr u32 kArrayBundleLoad = 0x82125A68;
constexpr u32 kArrayBundleLoadMembers = 0x82125BA0;
// Fill for object words before a load. A field that still holds it afterwards was not written,
// which is how the tests see that a refused version leaves the object alone.
constexpr u32 kUntouched = 0xEEEEEEEE;

// A test builds bytes with `Writer`, opens them with `Open`, loads into memory from `Object` and
// compares `Tell` with `size`. The fakes that stand for file data still read it through the real
// reader, so stream positions stay meaningful.
class RecordLoadsTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    arena = world.ArenaOf(world.NewBinnedHeap(0x20000));
    // An object record is one word here, read through the reader.
    env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap)).Does([](PPCContext& c, u8* base) {
      Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
    // The base part of managed objects: its answer is the test's.
    env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Does([this](PPCContext& c, u8*) { c.r3.u64 = base; });
    // Owned-pointer lists: a count, then one key word per element, each
    // element a fresh 16-byte record with the key at +8.
    env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 list = c.r3.u32, reader = c.r4.u32;  // calls below change the registers
      const u32 word = env.Alloc(4);
      guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
      const u32 n = guest.Read<u32>(word);
      // The count sits in the word before the first pointer: for three elements 16 bytes are
      // taken, the count goes into the first word and the list gets the address of the second. An
      // empty list is stored as zero instead.
      const u32 data = env.Alloc(4 + 4 * n) + 4;
      guest.Write<u32>(data - 4, n);
      for (u32 i = 0; i < n; ++i) {
        const u32 element = env.Alloc(16);
        guest.Call(guest::core::routine::ChunkReader_ReadU32, reader, element + 8);
        guest.Write<u32>(data + 4 * i, element);
      }
      guest.Write<u32>(list, n == 0 ? 0 : data);
    });
    slot6 = &env.AddFake("after load");
    vtable = env.Alloc(4 * 16);
    // All sixteen slots lead to one fake, so a virtual call through any of them is recorded.
    for (u32 i = 0; i < 16; ++i) g.Write<u32>(vtable + 4 * i, slot6->address());
    owner = env.Alloc(64);
    // The loads get their heap from +40 of the owner; the group test puts zero there to make an
    // allocation fail.
    g.Write<u32>(owner + 40, arena);
  }

  // An object in the heap, filled with kUntouched, its table at +0.
  u32 Object(u32 size) {
    // The parameter hides the member `size`, so the archive length set by Open stays as it was.
    const u32 object = world.Alloc(arena, size);
    for (u32 i = 4; i < size; i += 4) g.Write<u32>(object + i, kUntouched);
    g.Write<u32>(object, vtable);
    return object;
  }
  u32 Open(const Writer& w) {
    // The files end with their outer chunk, so this length is also the position a load must reach,
    // whether it reads the chunk or skips it.
    size = static_cast<u32>(w.bytes.size());
    return files.OpenArchive(w.bytes, "l" + std::to_string(opened++) + ".arc");
  }
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }
  void Close(u32 handle) { env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle)); }

  core::testing::ArchiveFiles files{env, "effect-record-loads"};
  unsigned opened = 0;
  u32 arena = 0, owner = 0, vtable = 0, size = 0;
  u32 base = 1;
  guest::testing::FakeFunction* slot6 = nullptr;
};

// Versions 1 and 5 are the nearest refused ones. Versions 2 and 4 each carry one word more than 3,
// in different places, so reading with the wrong layout would shift what follows.
TEST_F(RecordLoadsTest, PointSetReadsItsVersionsAndSkipsOthersWhole) {
  for (const u32 version : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(version);
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    const size_t inner = w.Begin(1);  // the base chunk: one word for +8
    w.Word(0xBA5E0008);
    w.End(inner);
    w.Word(0x0B1EC700);  // the object record
    w.Word(0x16161616);
    // This word lands in no field checked below; the values after it and the final position show
    // that it was consumed.
    if (version == 2) w.Word(0xD0D0D0D0);
    w.Word(0x08080808);
    for (u32 at = 20; at <= 36; at += 4) w.Word(0x1000 + at);
    if (version == 4) w.Word(0x40404040);
    w.Word(2);  // two points of x, y, z
    for (u32 i = 0; i < 6; ++i) w.Word(0x3F800000 + i);
    w.End(end);
    const u32 handle = Open(w);
    const u32 object = Object(64);
    const bool accepted = version >= 2 && version <= 4;
    EXPECT_EQ(env.Call<u32>(kPointSetLoad, object, handle, owner), accepted ? 1u : 0u);
    EXPECT_EQ(Tell(handle), size);  // the chunk taken exactly, or skipped to its end
    EXPECT_EQ(g.Read<u32>(object + 8), accepted ? 0x08080808u : kUntouched);  // the class chunk's value wins
    EXPECT_EQ(g.Read<u32>(object + 12), accepted ? 0x0B1EC700u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 16), accepted ? 0x16161616u : kUntouched);
    for (u32 at = 20; at <= 36; at += 4) EXPECT_EQ(g.Read<u32>(object + at), accepted ? 0x1000 + at : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 40), version == 4 ? 0x40404040u : kUntouched);
    if (accepted) {
      const u32 points = g.Read<u32>(object + 44);
      ASSERT_EQ(core::CountedArrayCount(g, points), 2u);
      // A point takes 16 bytes in memory against 12 in the file. The z of the second point is the
      // sixth word written, 0x3F800000 + 5, and lies at 16 + 8.
      EXPECT_EQ(g.Read<u32>(points + 16 + 8), 0x3F800005u);
    } else {
      EXPECT_EQ(g.Read<u32>(object + 44), kUntouched);
    }
    Close(handle);
  }
  // One call for each accepted version, 2, 3 and 4; a refused load makes none.
  EXPECT_EQ(slot6->calls().size(), 3u);
  EXPECT_TRUE(env.traps().empty());
}

// Version 2 is a format of its own: one object record, for which the load creates a single list
// element. Versions 3 to 6 share the list layout, with two words added from 4 on. Versions 1 and 7
// are written in that layout too, but must be skipped.
TEST_F(RecordLoadsTest, GroupReadsItsListsSortsOldVersionsAndRefusesAFailedElement) {
  struct Case {
    u32 version;
    bool fail_allocation;
    u32 answer;
  } cases[] = {{1, false, 0}, {2, false, 1}, {2, true, 0}, {3, false, 1},
               {4, false, 1}, {5, false, 1}, {6, false, 1}, {7, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + (c.fail_allocation ? " failing" : ""));
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.version);
    if (c.version == 2) {
      w.Word(0x0B1EC760);  // the object record for the new element's +8
      w.Word(0x5C1B5C1B);  // the rest of the chunk, skipped
    } else {
      w.Word(1), w.Word(0xA1);  // +88
      w.Word(0);                // +96
      w.Byte(0x52);             // +152
      w.Half(0x1540);           // +154
      w.Word(3), w.Word(30), w.Word(10), w.Word(20);  // +104, unordered
      for (int i = 0; i < 4; ++i) w.Word(0);           // +112..+136
      if (c.version >= 4) w.Word(0x0B1EC144), w.Word(0x148);
    }
    w.End(end);
    const u32 handle = Open(w);
    const u32 object = Object(160);
    // The list is a holder that the load works on, so it has to start as zero and not as the fill.
    g.Write<u32>(object + 88, 0);
    g.Write<u32>(object + 92, object);  // the list's context: its owner
    if (c.fail_allocation) g.Write<u32>(owner + 40, 0);
    EXPECT_EQ(env.Call<u32>(kGroupLoad, object, handle, owner), c.answer);
    // Put back at once, since later cases need a working heap. The position is checked for the
    // failing case too: the chunk is consumed although no element was made.
    g.Write<u32>(owner + 40, arena);
    EXPECT_EQ(Tell(handle), size);
    const u32 first = g.Read<u32>(object + 88);
    if (c.version == 2 && !c.fail_allocation) {
      ASSERT_EQ(core::CountedArrayCount(g, first), 1u);
      const u32 element = g.Read<u32>(first);
      EXPECT_EQ(g.Read<u32>(element + 4), object);
      EXPECT_EQ(g.Read<u32>(element + 8), 0x0B1EC760u);
    } else if (c.answer == 1) {
      EXPECT_EQ(g.Read<u8>(object + 152), 0x52);
      EXPECT_EQ(g.Read<u16>(object + 154), 0x1540);
      const u32 sorted = g.Read<u32>(object + 104);
      std::vector<u32> keys;
      for (u32 i = 0; i < 3; ++i) keys.push_back(g.Read<u32>(g.Read<u32>(sorted + 4 * i) + 8));
      // The file order 30, 10, 20 must come back as 10, 20, 30 for versions 3 to 5 and unchanged
      // for version 6.
      EXPECT_EQ(keys, c.version <= 5 ? (std::vector<u32>{10, 20, 30}) : (std::vector<u32>{30, 10, 20}));
      EXPECT_EQ(g.Read<u32>(object + 144), c.version >= 4 ? 0x0B1EC144u : kUntouched);
    } else {
      EXPECT_EQ(first, 0u);
      EXPECT_EQ(g.Read<u32>(object + 152), kUntouched);
    }
    Close(handle);
  }
  EXPECT_EQ(world.Check(arena), "");
  EXPECT_TRUE(env.traps().empty());
}

// The outer load reads a triple and then a float array, and it passes on the triple's refusal:
// with inner version 0 or 2 the float array stays unread, yet the stream still ends after the
// outer chunk.
TEST_F(RecordLoadsTest, ArrayTripleAndTheLoadOverItTakeVersionOneOnly) {
  auto triple = [](Writer& w, u32 version, u32 n) {
    const size_t end = w.Begin(version);
    w.Word(n);
    for (u32 i = 0; i < n; ++i) w.Word(0x3F800000 + i);
    w.Word(n);
    for (u32 i = 0; i < n; ++i) w.Byte(static_cast<u8>(0xB0 + i));
    w.Word(n);
    for (u32 i = 0; i < 3 * n; ++i) w.Word(0x1200 + i);
    w.End(end);
  };
  struct Case {
    u32 outer, inner, count, answer;
  } cases[] = {{0, 1, 0, 0}, {1, 1, 0, 1}, {1, 1, 3, 1}, {1, 0, 3, 0}, {1, 2, 3, 0}, {2, 1, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outer) + "/" + std::to_string(c.inner) + " count " + std::to_string(c.count));
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.outer);
    triple(w, c.inner, c.count);
    w.Word(1), w.Word(0x41200000);  // the float array at +24
    w.End(end);
    const u32 handle = Open(w);
    const u32 object = Object(32);
    // Zero stands for an empty array here, and CountedArrayCount gives 0 for it in the checks
    // below.
    for (const u32 at : {8u, 12u, 16u, 24u}) g.Write<u32>(object + at, 0);
    EXPECT_EQ(env.Call<u32>(kFloatMemberLoad, object, handle, owner), c.answer);
    EXPECT_EQ(Tell(handle), size);
    const bool triple_read = c.outer == 1 && c.inner == 1;
    EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(object + 16)), triple_read ? c.count : 0u);
    if (triple_read && c.count == 3) {
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(object + 8) + 8), 0x3F800002u);
      EXPECT_EQ(g.Read<u8>(g.Read<u32>(object + 12) + 2), 0xB2);
      // These elements are 12 bytes apart: the last word of element 2 is at 2 * 12 + 8 = 32 and
      // was written as 0x1200 + 8.
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(object + 16) + 32), 0x1208u);
    }
    // The float array has one element when the load succeeds, so the answer doubles as the
    // expected count.
    EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(object + 24)), c.answer);
    Close(handle);
  }
  // The triple on its own.
  Writer w;
  w.Header();
  triple(w, 1, 0);
  const u32 handle = Open(w);
  const u32 object = Object(32);
  EXPECT_EQ(env.Call<u32>(kArrayTripleLoad, object, handle, 0u), 1u);
  EXPECT_EQ(Tell(handle), size);
  Close(handle);
  EXPECT_EQ(world.Check(arena), "");
}

// The bundle's first two members: one element each; a version-1 chunk holds
// the 6-byte element as three bytes.
void BundleFirstMembers(Writer& w, u32 version) {
  // The values are 1, 2, 3 in both widths, so the test can expect the same u16 elements whichever
  // one the file used.
  w.Word(1);
  if (version == 1) {
    for (u8 b : {1, 2, 3}) w.Byte(b);
  } else {
    for (u16 h : {1, 2, 3}) w.Half(h);
  }
  w.Word(1);
  for (u32 i = 0; i < 4; ++i) w.Word(0x3F000000 + i);
}
// +16 (two 12-byte elements), +20 (three u16) and +24.
void BundleLaterMembers(Writer& w) {
  w.Word(2);
  for (u32 i = 0; i < 6; ++i) w.Word(0x1600 + i);
  w.Word(3);
  for (u16 h : {0x2001, 0x2002, 0x2003}) w.Half(h);
  w.Word(0x24242424);
}

// Versions 1 and 2 keep the later members in a nested chunk that may mark them absent; version 3
// has them inline. Absent members must stay as they were, not be cleared.
TEST_F(RecordLoadsTest, ArrayBundleReadsItsLaterMembersDirectlyOrFromANestedChunk) {
  struct Case {
    u32 version;
    bool nested_present;  // versions 1 and 2: the nested chunk's bool
    u32 answer;
  } cases[] = {{0, false, 0}, {1, false, 1}, {1, true, 1}, {2, false, 1}, {2, true, 1}, {3, false, 1}, {4, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + (c.nested_present ? " with" : " without"));
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.version);
    BundleFirstMembers(w, c.version);
    if (c.version == 3) {
      BundleLaterMembers(w);
    } else {
      const size_t nested = w.Begin(7);  // any version
      w.Byte(c.nested_present ? 1 : 0);
      if (c.nested_present) BundleLaterMembers(w);
      w.End(nested);
    }
    w.End(end);
    const u32 handle = Open(w);
    // The array holders keep the fill here, so a load that released an old array first would be
    // handed 0xEEEEEEEE as its address.
    const u32 object = Object(28);
    EXPECT_EQ(env.Call<u32>(kArrayBundleLoad, object, handle, owner) & 0xFF, c.answer);
    EXPECT_EQ(Tell(handle), size);
    if (c.answer == 0) {
      for (u32 at = 8; at < 28; at += 4) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << at;
      Close(handle);
      continue;
    }
    const u32 triples = g.Read<u32>(object + 8), quads = g.Read<u32>(object + 12);
    ASSERT_EQ(core::CountedArrayCount(g, triples), 1u);
    // The third u16 of the element, at 2 * 2; in version 1 it was a single byte and has been
    // widened.
    EXPECT_EQ(g.Read<u16>(triples + 4), 3);
    ASSERT_EQ(core::CountedArrayCount(g, quads), 1u);
    EXPECT_EQ(g.Read<u32>(quads + 12), 0x3F000003u);
    if (c.version == 3 || c.nested_present) {
      const u32 vectors = g.Read<u32>(object + 16), halves = g.Read<u32>(object + 20);
      ASSERT_EQ(core::CountedArrayCount(g, vectors), 2u);
      EXPECT_EQ(g.Read<u32>(vectors + 16 + 8), 0x1605u);  // 12 bytes read into each 16-byte element
      ASSERT_EQ(core::CountedArrayCount(g, halves), 3u);
      EXPECT_EQ(g.Read<u16>(halves + 4), 0x2003);
      EXPECT_EQ(g.Read<u32>(object + 24), 0x24242424u);
    } else {
      for (const u32 at : {16u, 20u, 24u}) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << at;
    }
    Close(handle);
  }
  EXPECT_EQ(world.Check(arena), "");
  EXPECT_TRUE(env.traps().empty());
}

// The routine gets a reader that the test has begun itself, and it stops after two members instead
// of moving on to the chunk's end as the full load does.
TEST_F(RecordLoadsTest, ArrayBundleMembersAloneReadTheFirstTwoWithTheReaderTheyAreGiven) {
  Writer w;
  w.Header();
  const size_t end = w.Begin(2);
  BundleFirstMembers(w, 2);
  // Taken before the extra word is added, so it marks where the two members end; reading further
  // would move the position past it.
  const u32 members_end = static_cast<u32>(w.bytes.size());
  w.Word(0xEEEEEEEE);
  w.End(end);
  const u32 handle = Open(w);
  const u32 reader = env.Alloc(32);
  env.Call(AddressOf(guest::core::routine::ChunkReaderBegin), reader, handle, 2u, 1u);
  const u32 object = Object(28);
  env.Call(kArrayBundleLoadMembers, object, reader);
  EXPECT_EQ(Tell(handle), members_end);
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(object + 8)), 1u);
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(object + 12)), 1u);
  for (const u32 at : {16u, 20u, 24u}) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << at;
  Close(handle);
}

}  // namespace
}  // namespace corvale::guest::effects

namespace corvale::guest::effects {
namespace {

// The version and the base part's answer are varied separately, and either can refuse the load.
// The handles are then skipped and the list stays empty.
TEST_F(RecordLoadsTest, HandleListTakesVersionOneAndReadsTheRawHandles) {
  constexpr u32 kHandleListLoad = 0x8212BA28;
  struct Case {
    u32 version, base, answer;
  } cases[] = {{1, 1, 1}, {0, 1, 0}, {2, 1, 0}, {1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " base " + std::to_string(c.base));
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.version);
    w.Word(3);
    for (u32 i = 0; i < 3; ++i) w.Word(0x00010040 + i);
    w.End(end);
    const u32 handle = Open(w);
    const u32 object = Object(96);
    g.Write<u32>(object + 88, 0);
    base = c.base;
    EXPECT_EQ(env.Call<u32>(kHandleListLoad, object, handle, owner), c.answer);
    EXPECT_EQ(Tell(handle), size);
    const u32 handles = g.Read<u32>(object + 88);
    EXPECT_EQ(core::CountedArrayCount(g, handles), c.answer != 0 ? 3u : 0u);
    if (c.answer != 0) {
      // The third entry, at 2 * 4, equals the word in the file: the handles are stored as read.
      EXPECT_EQ(g.Read<u32>(handles + 8), 0x00010042u);
    }
    Close(handle);
  }
}

}  // namespace
}  // namespace corvale::guest::effects
