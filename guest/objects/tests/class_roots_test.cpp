/*
 * Checks type registration, the deleting destructors and the root's versioned load by running
 * guest routines against faked or wrapped callees. In RootsTest a fake registration derives each
 * descriptor from the class id, so the expected parent can be computed without registering it, and
 * the recorded calls show both arguments and order. The destructor test wraps the real destroy
 * routine to see the object's table word on entry. The load test puts a small chunk inside a
 * larger file and compares the result, the stream position and the object's bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/objects/objects.h"
#include "guest/objects/tests/kernel_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {
namespace {

using core::testing::HeapTest;

// A registration that hands out one descriptor per class id and records
// the ids in order.
class RootsTest : public HeapTest {
 protected:
  // The class id is the third argument, so it is r5 here and r[2] in the recorded calls; the
  // descriptor goes back in r3.
  void SetUp() override {
    register_type = &env.FakeAt(core::address::kRegisterType, "register").Does([](PPCContext& c, u8*) {
      c.r3.u64 = Descriptor(c.r5.u32);
    });
  }
  // Descriptors lie 64 apart, so different ids cannot share one: id 22 gives 0x41000000 + 1408 =
  // 0x41000580.
  static u32 Descriptor(u32 id) { return 0x41000000 + 64 * id; }
  std::vector<u32> RegisteredIds(size_t from = 0) const {
    std::vector<u32> ids;
    for (size_t i = from; i < register_type->calls().size(); ++i) ids.push_back(register_type->calls()[i].r[2]);
    return ids;
  }
  guest::testing::FakeFunction* register_type = nullptr;
};

struct Root {
  u32 getter;
  u32 id;
  u32 parent_id;
  u32 cache;
  u32 name;
  u32 sort;
};
// The row order decides the id list checked at the end of the test. 22 stands before its children
// 26 and 23, so its own getter registers it and the children find it cached.
constexpr Root kRoots[] = {
    {0x8209F378, 624, 1, 0x82451C70, 0x82001A58, 0x82001A44},
    {0x8209F828, 22, 1, 0x824B4C04, 0x82001C7C, 0x82001C74},
    {0x8209F8F8, 26, 22, 0x82450930, 0x82001C90, 0x82001C84},
    {0x820A0530, 23, 22, 0x824B7BAC, 0x82001D34, 0x82001D24},
    {0x8209FA28, 772, 1, 0x824B8F58, 0x82001CAC, 0x82001CA0},
    {0x820A0160, 551, 1, 0x82451C78, 0x82001D18, 0x82001D10},
    {0x820A0EB0, 762, 1, 0x82450934, 0x82001DA8, 0x82001D98},
    {0x820A0F20, 562, 1, 0x8244FC5C, 0x82001DCC, 0x82001DB8},
    {0x820A1388, 730, 1, 0x8244DFA4, 0x82001DEC, 0x82001DE4},
    {0x820A14B8, 573, 1, 0x824B87F8, 0x82001DF4, 0x82001DF4},
    {0x820A1520, 559, 1, 0x8244DFA0, 0x82001E2C, 0x82001E10},
};

TEST_F(RootsTest, EachRootRegistersOnceUnderItsParent) {
  for (const Root& r : kRoots) {
    SCOPED_TRACE(r.id);
    const size_t before = register_type->calls().size();
    const u32 type = env.Call<u32>(r.getter);
    EXPECT_EQ(type, Descriptor(r.id));
    EXPECT_EQ(g.Read<u32>(r.cache), type);
    ASSERT_FALSE(register_type->calls().empty());
    // A parent is registered before its child, so the last call is the one for the class itself.
    const auto& call = register_type->calls().back();
    EXPECT_EQ(call.r[0], r.name);
    EXPECT_EQ(call.r[1], r.sort);
    EXPECT_EQ(call.r[2], r.id);
    EXPECT_EQ(call.r[3], Descriptor(r.parent_id));
    for (int i = 4; i < 8; ++i) EXPECT_EQ(call.r[i], 0u) << "no creator, no words, flags 0";
    const size_t after = register_type->calls().size();
    // A lower bound, because the first row adds two calls (1, then 624), while the later rows find
    // their parent cached and add one.
    EXPECT_GE(after, before + 1);
    // Cached: the second call registers nothing.
    EXPECT_EQ(env.Call<u32>(r.getter), type);
    EXPECT_EQ(register_type->calls().size(), after);
  }
  // The root registered once, as did Class22 for its two children.
  EXPECT_EQ(RegisteredIds(), (std::vector<u32>{1, 624, 22, 26, 23, 772, 551, 762, 562, 730, 573, 559}));
}

TEST_F(RootsTest, AChildGetterRegistersItsParentFirst) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::Class26GetType)), Descriptor(26));
  EXPECT_EQ(RegisteredIds(), (std::vector<u32>{1, 22, 26}));
  EXPECT_EQ(g.Read<u32>(guest::objects::title::kClass22Type), Descriptor(22));
  // Class22 is cached by now, so this getter adds a single call, the fourth; RegisteredIds(3)
  // skips the three before it.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::Class23GetType)), Descriptor(23));
  EXPECT_EQ(RegisteredIds(3), (std::vector<u32>{23}));
}

TEST_F(RootsTest, DeletingDestructorsStoreTheirTableThenDestroyAndFreeOnFlagBit0) {
  const u32 heap = world.NewBinnedHeap(0x2000);
  const u32 arena = world.ArenaOf(heap);
  std::vector<u32> seen_tables;
  PPCFunc* destroy = env.LinkedBody(AddressOf(guest::core::routine::ManagedObjectDestroy));
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext& c, u8* b) {
    // The table word must be read before the real body runs. After the destructor returns, the
    // word is kRootVtable or the object has been freed, and the class's own table can no longer be
    // seen.
    seen_tables.push_back(Guest(c, b).Read<u32>(c.r3.u32));
    destroy(c, b);
  });
  struct Case {
    u32 destructor;
    u32 table;
  } cases[] = {{AddressOf(guest::objects::routine::RootClassADeletingDestructor), guest::core::title::kRootClassAVtable},
               {AddressOf(guest::objects::routine::RootClassBDeletingDestructor), guest::objects::title::kRootClassBVtable}};
  for (const Case& c : cases) {
    // Bit 0 alone decides about the memory: 2 keeps the object just as 0 does, and 3 frees it just
    // as 1 does.
    for (const u32 flags : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(flags);
      const u32 object = world.Alloc(arena, sizeof(core::ManagedObject));
      env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), object, 0u);
      // Counted while the object is allocated, so a free shows as exactly one block fewer.
      const size_t blocks = world.Blocks(arena).size();
      seen_tables.clear();
      EXPECT_EQ(env.Call<u32>(c.destructor, object, flags), object);
      EXPECT_EQ(seen_tables, std::vector<u32>{c.table});
      // The word is read only while the object still exists; with bit 0 set its memory has gone
      // back to the arena.
      if (!(flags & 1)) {
        EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
      }
      EXPECT_EQ(world.Blocks(arena).size(), (flags & 1) ? blocks - 1 : blocks);
      EXPECT_EQ(world.Check(arena), "");
      // Objects the destructor kept are freed here, so they do not pile up in the arena over the
      // cases.
      if (!(flags & 1)) world.Free(arena, object);
    }
  }
}

// ---------------------------------------------------------------------------
// The root's versioned load over a chunk file

class RootLoadTest : public testing::KernelTest {};

TEST_F(RootLoadTest, OnlyVersion1IsAcceptedAndTheStreamEndsAfterTheChunk) {
  // The chunk starts at 8: an ignored word, the end word (36), the version,
  // 20 bytes of payload and the trailing word at 36.
  constexpr u32 kStart = 8;
  // An offset from the start of the file, not of the chunk: a skip goes to 36, and the trailing
  // word then takes the stream to 40.
  constexpr u32 kEnd = 36;
  // One word follows the chunk, so stopping behind it (40) can be told from running to the end of
  // the file (44).
  constexpr u32 kFileSize = kEnd + 8;
  // An accepted version does not seek to the end word: from 8, three header words and one more
  // word give 24, which is still inside the payload.
  struct Case {
    u32 version;
    u32 end_word;
    u32 result;
    u32 position;
  } cases[] = {
      {1, kEnd, 1, kStart + 16},  // the three header words and the trailing word; nothing else
      {0, kEnd, 0, kEnd + 4},     // stepped over whole
      {2, kEnd, 0, kEnd + 4},
      {2, 4, 0, kFileSize},       // a damaged end word (pointing back) ends the archive
      {2, 0x7FFFFFF0, 0, kFileSize},  // one past the file does too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::vector<u8> bytes;
    testing::PutWord(bytes, 0, 0xEEEEEEEE);
    testing::PutWord(bytes, kStart, 0xAAAAAAAA);
    testing::PutWord(bytes, kStart + 4, c.end_word);
    testing::PutWord(bytes, kStart + 8, c.version);
    for (u32 p = kStart + 12; p < kEnd; p += 4) testing::PutWord(bytes, p, 0x11110000 + p);
    testing::PutWord(bytes, kEnd, 0x7EA11E55);
    testing::PutWord(bytes, kEnd + 4, 0x55555555);
    ASSERT_EQ(bytes.size(), kFileSize);
    // Version 2 occurs three times, so the end word is needed as well to give each case a file
    // name of its own.
    const u32 handle = OpenHandle("root" + std::to_string(c.version) + "-" + std::to_string(c.end_word), bytes);
    Seek(handle, kStart);
    const u32 object = env.Alloc(sizeof(core::ManagedObject));
    env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), object, 0x1234u);
    const std::vector<u8> before(g.Host(object), g.Host(object) + sizeof(core::ManagedObject));

    // Just the low byte of the returned register is compared with the expected result.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::RootObjectLoad), object, handle) & 0xFF, c.result);
    EXPECT_EQ(Tell(handle), c.position);
    EXPECT_EQ(std::vector<u8>(g.Host(object), g.Host(object) + sizeof(core::ManagedObject)), before)
        << "the root has no data of its own";
    env.Call(AddressOf(guest::core::routine::StreamHandleClose), handle, false);
  }
}

}  // namespace
}  // namespace corvale::guest::objects
