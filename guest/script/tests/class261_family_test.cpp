// The Class261 subclasses: what the constructors store, what each copy
// takes (Class263 keeping its own block, so two objects never free one
// block), the parameter hand-over's block, and the loads of the
// handle-and-object base over written chunks.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/node_text_test.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::nodes {
namespace {

constexpr u32 kClassB85311E8Construct = 0x821F6308, kClassB85311E8Copy = 0x821F63D8, kSendParameterBlock = 0x821F6548;
constexpr u32 kClass270Construct = 0x821F6648, kClass270Copy = 0x821F66D8;
constexpr u32 kClass263Construct = 0x821F6750, kClass263Copy = 0x821F67E0, kClass263Destroy = 0x821F6858;
constexpr u32 kBaseLoadSized = 0x821F68B0, kBaseLoad = 0x821F6910;

// The tests call the routines by address on raw memory and judge them by the bytes they leave and
// by the calls that the tracked fakes record.
class Class261FamilyTest : public NodeTextTest {
 protected:
  // Byte i holds seed + i, wrapping at 256, so a byte's value tells both its origin and its
  // offset.
  u32 Filled(u32 size, u8 seed) {
    const u32 o = env.Alloc(size, 16);
    for (u32 i = 0; i < size; ++i) g.Write<u8>(o + i, static_cast<u8>(seed + i));
    return o;
  }
};

TEST_F(Class261FamilyTest, ConstructorsStoreTheClass261PartAndTheirOwnWords) {
  // Overwrites the title's zero constant with another value. The three words at +224 to +232 must
  // then show it, which proves that they are loaded from that place and not simply cleared.
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0x3E800000);
  constexpr u32 kInit = AddressOf(guest::script::ops::routine::MatrixRecordInit);
  Track(kInit, 1);
  // The Class261 part: (offset, width, value).
  struct Store {
    u32 at, width, value;
  };
  // Common to all three classes, so each case lists just what it adds. Bytes 18, 19 and 53 are not
  // listed and so are not checked.
  const std::vector<Store> part = {{8, 4, 0},  {12, 4, 0},          {16, 1, 0},          {17, 1, 0}, {20, 4, 0}, {24, 4, 0},
                                   {28, 4, 0}, {32, 4, 0},          {36, 4, 0xFFFFFFFF}, {40, 4, 0xFFFFFFFF},
                                   {44, 4, 0}, {48, 2, 1},          {50, 1, 0},          {51, 1, 0}, {52, 1, 0}, {54, 2, 0}};
  const struct Case {
    const char* name;
    u32 construct, size, vtable;
    std::vector<Store> own;
    // Offsets of the embedded records whose init routine must be called, in this order. An empty
    // list demands that it is not called at all.
    std::vector<u32> matrices;
  } cases[] = {
      {"ClassB85311E8", kClassB85311E8Construct, 256, guest::script::title::kClassB85311E8Vtable,
       {{224, 4, 0x3E800000}, {228, 4, 0x3E800000}, {232, 4, 0x3E800000}, {236, 1, 0}, {237, 1, 0}, {238, 1, 0}, {240, 2, 0}},
       {64, 144}},
      {"Class270", kClass270Construct, 76, guest::script::title::kClass270Vtable,
       {{56, 4, 0}, {60, 4, 0}, {64, 2, 0}, {66, 2, 0xFFFF}, {68, 1, 0}, {69, 1, 0}, {70, 1, 0}, {72, 2, 0}}, {}},
      {"Class263", kClass263Construct, 72, guest::script::title::kClass263Vtable,
       {{56, 4, 0}, {60, 1, 0}, {61, 1, 0}, {62, 1, 0}, {64, 2, 0}, {66, 1, 0}, {67, 1, 0}, {68, 1, 0}, {70, 2, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = env.Alloc(c.size, 16);
    // With this filler a field that the constructor skips reads as 0xEE bytes and cannot pass for
    // a stored zero.
    for (u32 i = 0; i < c.size; ++i) g.Write<u8>(o + i, 0xEE);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.construct, o, 0x4F000040u), o);
    EXPECT_EQ(g.Read<u32>(o), c.vtable);
    EXPECT_EQ(g.Read<u32>(o + 4), 0x4F000040u);
    std::vector<Store> all = part;
    all.insert(all.end(), c.own.begin(), c.own.end());
    for (const Store& s : all) {
      // Reads at the width of the store, so a field is judged without the bytes beside it.
      const u32 got = s.width == 4 ? g.Read<u32>(o + s.at) : s.width == 2 ? g.Read<u16>(o + s.at) : g.Read<u8>(o + s.at);
      EXPECT_EQ(got, s.value) << "+" << s.at;
    }
    std::vector<std::string> inits;
    for (const u32 m : c.matrices) inits.push_back(Line(kInit, {o + m}));
    // The calls are tracked rather than judged by their results: one per record address, and none
    // for the two classes without such records.
    EXPECT_EQ(journal, inits);
  }
}

TEST_F(Class261FamilyTest, CopiesTakeTheirFieldsAndClass263KeepsItsOwnBlock) {
  // Byte ranges [from, to) that each copy takes; every other byte stays.
  using Ranges = std::vector<std::array<u32, 2>>;
  // The table at +0 and the word at +4 are in no range, so a copy must leave both alone. Bytes 18
  // and 19 stay as well.
  const Ranges part = {{8, 18}, {20, 56}};
  const struct Case {
    const char* name;
    u32 copy, size;
    Ranges own;
  } cases[] = {
      // The matrix records' bytes +14/+15 are padding; the floats, then the
      // half-words +236..+241.
      {"ClassB85311E8", kClassB85311E8Copy, 256, {{64, 78}, {80, 144}, {144, 158}, {160, 224}, {224, 242}}},
      {"Class270", kClass270Copy, 76, {{56, 74}}},
      // +56 (the owned block) stays the destination's.
      {"Class263", kClass263Copy, 72, {{60, 72}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The seeds 0x10 and 0x80 differ at every offset, so a taken byte cannot be mistaken for a
    // kept one.
    const u32 o = Filled(c.size, 0x10), s = Filled(c.size, 0x80);
    env.Call(c.copy, o, s);
    Ranges copied = part;
    copied.insert(copied.end(), c.own.begin(), c.own.end());
    // Checks every byte, so a copy that takes too much fails like one that takes too little. Byte
    // 18 must stay 0x10 + 18 = 0x22, while byte 20 must become 0x80 + 20 = 0x94.
    for (u32 i = 0; i < c.size; ++i) {
      bool taken = false;
      for (const auto& r : copied) taken = taken || (i >= r[0] && i < r[1]);
      EXPECT_EQ(g.Read<u8>(o + i), static_cast<u8>((taken ? 0x80 : 0x10) + i)) << "+" << i;
    }
  }
}

TEST_F(Class261FamilyTest, Class263CopiesAndBothDestructionsLeaveTheHeapConsistent) {
  core::testing::HeapWorld world(env);
  const u32 heap = world.NewBinnedHeap(0x10000);
  const u32 arena = world.ArenaOf(heap);
  // Frees that look up the owning heap by address are led to this test heap.
  Answer(AddressOf(guest::core::routine::FindHeapForPointer), heap);
  const u32 a = world.Alloc(arena, 72), b = world.Alloc(arena, 72);
  env.Call(kClass263Construct, a, 0u);
  env.Call(kClass263Construct, b, 0u);
  // Each object gets a block of its own. If the copy took the address at +56, both destructions
  // would free block_a and block_b would leak.
  const u32 block_a = world.Alloc(arena, 160), block_b = world.Alloc(arena, 160);
  g.Write<u32>(a + 56, block_a);
  g.Write<u32>(b + 56, block_b);
  // Gives the source something to hand over, so the next check shows that the copy really ran.
  g.Write<u16>(a + 60, 0x1234);
  env.Call(kClass263Copy, b, a);
  EXPECT_EQ(g.Read<u16>(b + 60), 0x1234);
  EXPECT_EQ(g.Read<u32>(b + 56), block_b);
  for (const u32 o : {a, b}) {
    // Destruction frees the block, clears +56 and leaves the root table, but it does not free the
    // object, so the test does that next.
    env.Call(kClass263Destroy, o);
    EXPECT_EQ(g.Read<u32>(o + 56), 0u);
    EXPECT_EQ(g.Read<u32>(o), guest::core::title::kRootVtable);
    world.Free(arena, o);
  }
  EXPECT_EQ(world.Check(arena), "");
  // All four blocks must be free by now; one still in use is a leak, reported by its address.
  for (const core::testing::BlockInfo& block : world.Blocks(arena)) EXPECT_TRUE(block.free) << std::hex << block.address;
  // With no block there is nothing to free.
  const u32 c = world.Alloc(arena, 72);
  env.Call(kClass263Construct, c, 0u);
  env.Call(kClass263Destroy, c);
  EXPECT_EQ(world.Check(arena), "");
  EXPECT_TRUE(env.traps().empty());
}

// The send happens only if the word at +8 passes the Class670 cast and the word at +12 passes the
// Class90 cast. The block then goes to slot 49 of the Class90 object's table.
TEST_F(Class261FamilyTest, SendParameterBlockHandsTheClass670ParametersToTheClass90Object) {
  F(AddressOf(guest::script::ops::routine::MatrixRecordInit));
  // The casts accept exactly the addresses in these sets: a member comes back unchanged in r3,
  // anything else becomes 0.
  std::set<u32> class90, class670;
  F(AddressOf(guest::script::routine::Class90DynamicCast)).Does([&](PPCContext& c, u8*) {
    if (class90.count(c.r3.u32) == 0) c.r3.u64 = 0;
  });
  // The second cast leaves stale bytes below the stack pointer, where the
  // block is built next.
  F(AddressOf(guest::script::routine::Class670DynamicCast)).Does([&](PPCContext& c, u8*) {
    for (u32 i = 1; i <= 1024; ++i) g.Write<u8>(c.r1.u32 - i, 0xEE);
    if (class670.count(c.r3.u32) == 0) c.r3.u64 = 0;
  });
  std::vector<std::vector<u8>> blocks;
  const u32 vtable = env.Alloc(4 * 64);
  // The bytes are copied out during the call, because the block lies on the caller's stack and
  // does not outlive it.
  g.Write<u32>(vtable + 4 * 49, F(0x823FA400).Does([&](PPCContext& c, u8*) {
    std::vector<u8> bytes;
    for (u32 i = 0; i < 68; ++i) bytes.push_back(g.Read<u8>(c.r4.u32 + i));
    blocks.push_back(bytes);
  }).address());
  const u32 target = env.Alloc(64), other = env.Alloc(64);
  g.Write<u32>(target, vtable);
  // `other` has the same table, so only the failed cast, and not a lack of the slot, keeps the
  // call from reaching it.
  g.Write<u32>(other, vtable);
  // 196 bytes reach just past the last parameter, the word at +192.
  const u32 source = Filled(196, 0x01);
  class90.insert(target);
  class670.insert(source);
  // The sending case stands last on purpose: `blocks` is cleared in each pass, and the comparison
  // after the loop needs the block from this one.
  const struct {
    const char* name;
    u32 at8, at12;
    bool sent;
  } cases[] = {
      {"both absent", 0, 0, false},
      {"no Class90 object", source, 0, false},
      {"no Class670 object", 0, target, false},
      {"a target of another class", source, other, false},
      {"a source of another class", other, target, false},
      {"both", source, target, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 o = env.Alloc(256, 16);
    env.Call(kClassB85311E8Construct, o, 0u);
    g.Write<u32>(o + 8, c.at8);
    g.Write<u32>(o + 12, c.at12);
    blocks.clear();
    env.Call(kSendParameterBlock, o);
    ASSERT_EQ(blocks.size(), c.sent ? 1u : 0u);
  }
  // Block offset <- source offset, by width.
  const struct {
    u32 block, from, width;
  } table[] = {{0, 128, 4},  {4, 132, 4},  {8, 136, 4},  {12, 140, 4}, {16, 144, 4}, {20, 148, 4}, {24, 152, 4},
               {28, 156, 4}, {32, 160, 4}, {36, 164, 4}, {40, 176, 4}, {44, 180, 4}, {48, 168, 1}, {49, 169, 1},
               {52, 172, 4}, {56, 184, 4}, {60, 188, 4}, {64, 192, 4}};
  // Starts at zero because no row covers bytes 50 and 51. They must be cleared in the block,
  // although the stack under it was filled with 0xEE.
  std::vector<u8> expected(68, 0);
  for (const auto& row : table) {
    for (u32 k = 0; k < row.width; ++k) expected[row.block + k] = g.Read<u8>(source + row.from + k);
  }
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], expected);
}

TEST_F(Class261FamilyTest, HandleObjectBaseLoadsVersionTwoAndPassesItsMembers) {
  core::testing::ArchiveFiles files(env, "script-handle-object-base");
  ASSERT_TRUE(files.ready());
  constexpr u32 kHandleLoad = AddressOf(guest::world::routine::ObjectHandleLoad);
  constexpr u32 kObjectRecord = AddressOf(guest::core::routine::ReadObjectInOwnerHeap);
  // The fakes hold this by reference and log offsets from it, so it must be set to the current
  // object before each load.
  u32 object = 0;
  std::vector<std::string> steps;
  F(kHandleLoad).Does([&](PPCContext& c, u8*) { steps.push_back("handle +" + std::to_string(c.r3.u32 - object)); });
  F(kObjectRecord).Does([&](PPCContext& c, u8*) { steps.push_back("object +" + std::to_string(c.r3.u32 - object)); });
  core::testing::Writer w;
  w.Header();
  std::vector<u32> starts, ends;
  // Writes three empty chunks that differ only in version, and notes where each begins and ends so
  // that they can be loaded one by one.
  for (const u32 version : {1u, 2u, 3u}) {
    starts.push_back(static_cast<u32>(w.bytes.size()));
    w.End(w.Begin(version));
    ends.push_back(static_cast<u32>(w.bytes.size()));
  }
  const u32 stream = files.OpenArchive(w.bytes);
  ASSERT_NE(stream, 0u);
  for (u32 k = 0; k < 3; ++k) {
    SCOPED_TRACE(::testing::Message() << "version " << k + 1);
    object = env.Alloc(24);
    // The member loaders are faked, so this pattern must survive whole: the base load writes
    // nothing into the object itself.
    for (u32 i = 0; i < 24; i += 4) g.Write<u32>(object + i, 0x5A5A5A5A);
    steps.clear();
    env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(stream), starts[k]);
    // Only version 2 is accepted. The result is masked because just its low byte carries the
    // answer.
    EXPECT_EQ(env.Call<u32>(kBaseLoad, object, stream, 0u) & 0xFF, k == 1 ? 1u : 0u);
    // Holds for the refused versions too: the load must leave the stream at the chunk's end, where
    // the next one starts.
    EXPECT_EQ(Tell(stream), ends[k]);
    EXPECT_EQ(steps, k == 1 ? (std::vector<std::string>{"handle +8", "object +16"}) : std::vector<std::string>{});
    for (u32 i = 0; i < 24; i += 4) EXPECT_EQ(g.Read<u32>(object + i), 0x5A5A5A5Au) << "+" << i;
  }
  // The sized form: the handle's target, the word to the trace hook, the
  // object's target, in a block of its own.
  constexpr u32 kBeginSized = AddressOf(guest::core::routine::ChunkReaderBeginSized);
  constexpr u32 kHook = AddressOf(guest::script::routine::EmptyHook);
  constexpr u32 kHandlePass = AddressOf(guest::core::routine::SerializeHandleTarget);
  Track(kBeginSized, 3);
  Track(AddressOf(guest::core::routine::ChunkReaderEndSized), 1);
  for (const u32 at : {kHook, kHandlePass}) Track(at, 2);
  const u32 o = env.Alloc(24);
  // The hook receives this word by value, whereas the two handle passes receive the addresses +8
  // and +16.
  g.Write<u32>(o + 12, 0x1212);
  journal.clear();
  env.Call(kBaseLoadSized, o, 0x51u);
  // Must hold before the next line, which takes the first entry apart.
  ASSERT_EQ(journal.size(), 5u);
  // The reader is created inside the routine, so its address is not known beforehand. It is cut
  // out of the first journal line, eight hex digits from position 9, and the later calls must then
  // name the same reader.
  const u32 reader = std::stoul(journal[0].substr(9, 8), nullptr, 16);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kBeginSized, {reader, 0x51, 2}), Line(kHandlePass, {o + 8, reader}),
                                               Line(kHook, {reader, 0x1212}), Line(kHandlePass, {o + 16, reader}),
                                               Line(AddressOf(guest::core::routine::ChunkReaderEndSized), {reader})}));
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::nodes
