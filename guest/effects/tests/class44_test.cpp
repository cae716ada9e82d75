// Class44 over chunk files that the test writes, read by the core runtime's
// real stream and chunk reader: versions 19 to 30 (the bool and constant
// rules of 21, 22 and 26 to 28), the sized form, the constructor, and copies
// and destruction that free each owned object once.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/tests/definition_load_test.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::effects {
namespace {

using testing::kUntouched;
using testing::Writer;

// Loads, copies and destroys Class44 objects, using chunks written byte by byte and read through
// the real stream code. One loop writes a chunk for each version from 19 to 30 and derives the
// expected fields from the same version number, so the write conditions and the expectations must
// be changed together. Fakes replace the base level and the nested loaders but still consume or
// report enough to show the stream stays in step. The last test gives two objects an owned object
// apiece and follows both through copy and deletion.
constexpr u32 kConstruct = 0x82126FC8, kCopy = 0x82127090, kDelete = 0x82127188;
constexpr u32 kLoad = 0x8213C718, kLoadSized = 0x8212E238;
constexpr u32 kOne = 0x3F800000;

class Class44Test : public testing::DefinitionLoadTest {
 protected:
  void SetUp() override {
    DefinitionLoadTest::SetUp();
    env.PutTitle<u32>(guest::core::title::kFloatOne, kOne);
    // The fake base level takes nothing from the stream, so the chunk bodies below start directly
    // with the word for +92. Setting base to 0 makes the base level fail.
    env.FakeAt(AddressOf(guest::render::routine::LoadVersion2WithScalar)).Does([this](PPCContext& c, u8*) { c.r3.u64 = base; });
    // Lists and record arrays: a count and one word each.
    CountedWordsReader(AddressOf(guest::core::routine::LoadOwnedPtrArray), 0x4C000000);
    // The faked readers leave 0x4C000000 combined with the count in the slot, so a list of two
    // words shows up as 0x4C000002.
    CountedWordsReader(AddressOf(guest::render::routine::LoadRecord40Array), 0x4C000000);
    // The owned object: one word of the chunk into the slot.
    created = &env.FakeAt(AddressOf(guest::core::routine::CreateAndLoadObject)).Does([](PPCContext& c, u8* b) {
      // The real word reader is called here, which moves the stream on as a nested object would;
      // r6 is the slot that receives the word.
      Guest(c, b).Call(guest::core::routine::ChunkReader_ReadU32, c.r3.u32, c.r6.u32);
    });
  }
  u32 Object() { return DefinitionLoadTest::Object(168, {96}); }

  guest::testing::FakeFunction* created = nullptr;
};

TEST_F(Class44Test, VersionsTwentyToTwentyNineFollowTheirRules) {
  for (u32 v = 19; v <= 30; ++v) {
    SCOPED_TRACE(v);
    // Versions 19 and 30 lie just outside the accepted range on either side.
    const bool accepted = v >= 20 && v <= 29;
    Writer w;
    w.Header();
    // Begin returns the chunk's place in the writer, which End needs to close it after the body is
    // complete.
    const size_t end = w.Begin(v);
    w.Word(0x0B1EC792);                 // +92
    w.Word(1), w.Word(0xAA960001);      // +96
    w.Byte(5);                          // +116
    if (v < 27) w.Word(0x100);
    w.Word(0x112);
    w.Word(1), w.Word(0x1281);          // +128
    w.Word(2), w.Word(0x1561), w.Word(0x1562);  // +156
    // A nonzero byte that no field may show; a loader that failed to skip it would misread the
    // rest of the chunk.
    if (v < 22) w.Byte(9);              // dropped
    w.Word(0x104);
    w.Word(0);                          // +144
    if (v < 27) w.Word(0x108);
    w.Word(0x0B1EC152);                 // the owned object
    w.Byte(3);                          // +118
    if (v >= 21) w.Byte(4);             // +117
    if (v >= 23) w.Byte(6);             // +119
    // Zero is written here on purpose: +120 must change from the 0xEE fill to 0, which separates a
    // stored false from a byte never read.
    if (v >= 24) w.Byte(0);             // +120
    if (v >= 25) w.Word(0x124);
    if (v >= 26) w.Word(0x164);
    if (v >= 29) w.Word(3), w.Word(1), w.Word(2), w.Word(3);  // +136
    w.End(end);
    const u32 handle = Open(w);
    const u32 object = Object();
    EXPECT_EQ(env.Call<u32>(kLoad, object, handle, 0x99), accepted ? 1u : 0u);
    // The stream must stand at the end for refused versions too, so that whatever follows a chunk
    // can still be read.
    EXPECT_EQ(Tell(handle), size);
    if (!accepted) {
      for (u32 at = 100; at < 168; at += 4) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << "+" << at;
      Close(handle);
      continue;
    }
    // Versions 26 and 27 carry a word for +164, yet the field ends up as 1.0 there, just as in
    // versions that lack the word. From 28 on the stored word is kept.
    const std::map<u32, u32> words = {
        {92, 0x0B1EC792}, {100, v < 27 ? 0x100u : kUntouched}, {104, 0x104}, {108, v < 27 ? 0x108u : kUntouched},
        {112, 0x112}, {124, v >= 25 ? 0x124u : kUntouched}, {128, 0x4C000001}, {136, v >= 29 ? 0x4C000003u : kUntouched},
        {144, 0x4C000000}, {152, 0x0B1EC152}, {156, 0x4C000002}, {160, kUntouched},
        {164, v >= 28 ? 0x164u : kOne}};
    for (const auto& [at, value] : words) EXPECT_EQ(g.Read<u32>(object + at), value) << "+" << at;
    const u32 handles = g.Read<u32>(object + 96);
    ASSERT_EQ(core::CountedArrayCount(g, handles), 1u);
    EXPECT_EQ(g.Read<u32>(handles), 0xAA960001u);
    // Versions before 22 read +117 and then clear it and +116.
    EXPECT_EQ(g.Read<u8>(object + 116), v < 22 ? 0u : 1u);
    // Version 20 has no byte for +117 and still ends with 0; version 21 reads 4 and ends with 0;
    // from 22 on the 4 becomes 1.
    EXPECT_EQ(g.Read<u8>(object + 117), v < 21 ? 0u : (v < 22 ? 0u : 1u));
    EXPECT_EQ(g.Read<u8>(object + 118), 1u);
    EXPECT_EQ(g.Read<u8>(object + 119), v >= 23 ? 1u : 0xEEu);
    EXPECT_EQ(g.Read<u8>(object + 120), v >= 24 ? 0u : 0xEEu);
    // The owned object is made in the load's heap, owned by the object.
    ASSERT_FALSE(created->calls().empty());
    EXPECT_EQ(created->calls().back().r[1], 0x99u);
    EXPECT_EQ(created->calls().back().r[2], object);
    EXPECT_EQ(created->calls().back().r[3], object + 152);
    EXPECT_EQ(slot6->calls().back().r[1], 0x99u);
    Close(handle);
  }
  // A failed base level skips the chunk.
  base = 0;
  Writer w;
  w.Header();
  const size_t end = w.Begin(29);
  // The word for +92 is present but must not be read once the base level has failed; the position
  // is still moved to the chunk's end.
  w.Word(0x0B1EC792);
  w.End(end);
  const u32 handle = Open(w);
  const u32 object = Object();
  EXPECT_EQ(env.Call<u32>(kLoad, object, handle, 0), 0u);
  EXPECT_EQ(Tell(handle), size);
  EXPECT_EQ(g.Read<u32>(object + 92), kUntouched);
  Close(handle);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(Class44Test, SizedFormChangesNothing) {
  const u32 object = Object();
  // Empty slots here keep a routine that follows one of them from taking the fill pattern for an
  // address.
  for (const u32 at : {92u, 128u, 136u, 144u, 152u, 156u, 160u}) g.Write<u32>(object + at, 0);
  std::vector<u8> before(g.Host(object), g.Host(object) + 168);
  Writer w;
  w.Word(0x11111111), w.Byte(1);
  w.Align();
  w.Word(0x22222222);
  const u32 handle = Open(w);
  // Starting at byte 5 makes alignment visible: the next word boundary is 8, and the position must
  // end on a multiple of four.
  env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(handle), 5u);
  env.Call(kLoadSized, object, handle);
  EXPECT_EQ(std::vector<u8>(g.Host(object), g.Host(object) + 168), before);
  EXPECT_EQ(Tell(handle) % 4, 0u);  // only the blocks' alignment moves the stream
  EXPECT_LE(Tell(handle), 16u);
  EXPECT_TRUE(env.traps().empty());
  Close(handle);
}

TEST_F(Class44Test, CopiesAndDestructionFreeEachOwnedObjectOnce) {
  env.PutTitle<u32>(guest::render::title::kDefaultFarDepth, 0x44FA0000);
  env.PutTitle<u32>(guest::core::title::kSmoothStepC3, 0x40400000);
  env.PutTitle<u32>(guest::core::title::kFloatMinusOne, 0xBF800000);
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0);
  const u32 a = Object(), b = Object();
  EXPECT_EQ(env.Call<u32>(kConstruct, a), a);
  env.Call(kConstruct, b);
  // The words at +132, +140 and +148 hold the object's own address. At +120 a single byte is set
  // to 1, and since the guest is big-endian it appears at the top of the word above three bytes of
  // fill.
  const std::map<u32, u32> defaults = {
      {0, guest::input::title::kClass44Vtable}, {88, 0x44FA0000}, {92, 0}, {96, 0}, {100, 0x44FA0000}, {104, 0},
      {108, 0x40400000}, {112, 0}, {116, 0}, {120, 0x01EEEEEE}, {124, 0xBF800000}, {128, 0}, {132, a}, {136, 0}, {140, a},
      {144, 0}, {148, a}, {152, 0}, {156, 0}, {160, 0}, {164, kOne}};
  for (const auto& [at, value] : defaults) EXPECT_EQ(g.Read<u32>(a + at), value) << "+" << at;

  // Owned objects whose deleting destructor counts its calls and frees them.
  std::map<u32, int> deleted;
  const auto& destroy = env.AddFake("owned slot 9").Does([&](PPCContext& c, u8*) {
    // Counting per address shows a double deletion as a 2 instead of hiding it in a total.
    ++deleted[c.r3.u32];
    world.Free(arena, c.r3.u32);
  });
  const u32 owned_vtable = env.Alloc(64);
  g.Write<u32>(owned_vtable + 36, destroy.address());
  const auto owned = [&] {
    const u32 o = world.Alloc(arena, 16);
    g.Write<u32>(o, owned_vtable);
    return o;
  };
  const u32 mine = owned(), theirs = owned();
  g.Write<u32>(a + 152, mine);
  g.Write<u32>(b + 152, theirs);
  // Each word gets a value naming its offset, for example 0x5000 + 124 = 0x507C. This also puts
  // 0x5078 at +120, whose top byte is 0, which is why the copied flag reads 0 below.
  for (u32 at = 88; at < 128; at += 4) g.Write<u32>(a + at, 0x5000 + at);
  // The slot at +96 holds an array pointer, and the number written by the loop would be followed
  // as one.
  g.Write<u32>(a + 96, 0);
  g.Write<u32>(a + 164, 0x5164);
  EXPECT_EQ(env.Call<u32>(kCopy, b, a), b);
  for (u32 at = 88; at < 120; at += 4) EXPECT_EQ(g.Read<u32>(b + at), g.Read<u32>(a + at)) << "+" << at;
  EXPECT_EQ(g.Read<u32>(b + 120), 0x00EEEEEEu);  // the flag byte; the padding after it stays
  EXPECT_EQ(g.Read<u32>(b + 124), 0x507Cu);
  EXPECT_EQ(g.Read<u32>(b + 164), 0x5164u);
  EXPECT_EQ(g.Read<u32>(b + 152), theirs);  // the copy keeps its own
  EXPECT_EQ(g.Read<u32>(b + 132), b);       // and owns its arrays

  env.Call(kDelete, a, 1);
  env.Call(kDelete, b, 1);
  EXPECT_EQ(deleted, (std::map<u32, int>{{mine, 1}, {theirs, 1}}));
  EXPECT_EQ(world.Check(arena), "");
  // Walking all blocks catches a leak that the deletion counts alone would miss.
  for (const auto& block : world.Blocks(arena)) EXPECT_TRUE(block.free) << std::hex << block.address;
}

}  // namespace
}  // namespace corvale::guest::effects
