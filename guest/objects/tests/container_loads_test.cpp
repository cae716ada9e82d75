// The container level, the sized skips and Class782 and Class783 over chunk
// files of the test's own making.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/core/archive.h"
#include "guest/objects/objects.h"
#include "guest/objects/tests/chunk_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {
namespace {

using testing::ChunkTest;
using testing::LevelLoad;
using testing::LoadedField;
using testing::Writer;

std::vector<LoadedField> NoFields(u32) { return {}; }
// Describes consecutive four-byte fields: Words(88, 4) gives offsets 88, 92, 96 and 100.
std::vector<LoadedField> Words(u32 first, u32 count) {
  std::vector<LoadedField> out;
  for (u32 i = 0; i < count; ++i) out.push_back({first + 4 * i, 4});
  return out;
}

class ContainerLoadsTest : public ChunkTest {};

TEST_F(ContainerLoadsTest, VersionedLevelsAcceptTheirVersionAfterTheParent) {
  CheckLevel({"ContainerObject", AddressOf(guest::objects::routine::ContainerObjectLoad), AddressOf(guest::core::routine::LoadNameAndFlags), 96, {1}, NoFields});
  // Both classes sit on the container level, so their parent here is ContainerObjectLoad, while
  // the container's own parent is LoadNameAndFlags. The twelve words from 88 end at 136.
  CheckLevel({"Class782", AddressOf(guest::objects::routine::Class782Load), AddressOf(guest::objects::routine::ContainerObjectLoad), sizeof(Class782), {2},
              [](u32) { return Words(88, 12); }});
  CheckLevel({"Class783", AddressOf(guest::objects::routine::Class783Load), AddressOf(guest::objects::routine::ContainerObjectLoad), sizeof(Class783), {1},
              [](u32) { return Words(88, 4); }});
}

TEST_F(ContainerLoadsTest, Class783ReadsItsMembersAfterTheNestedContainerChunk) {
  // Faking the lowest level means nothing is read from the stream for it, so the container chunk
  // below needs framing but no contents.
  auto& container = Fake(AddressOf(guest::core::routine::LoadNameAndFlags)).Returns(1);
  Writer w;
  const size_t outer = w.Begin(1);
  // The container level reads its own chunk before Class783 reads its members, so this chunk must
  // be closed before the four words are written.
  const size_t inner = w.Begin(1);
  w.End(inner);
  // The words land at 88, 92, 96 and 100 in this order: 1.0, the plain integer 7, 2.0 and 3.0 as
  // single-precision bits.
  for (u32 v : {0x3F800000u, 7u, 0x40000000u, 0x40400000u}) w.Word(v);
  w.End(outer);
  const u32 handle = Open(w);
  const u32 object = SentinelObject(sizeof(Class783));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::Class783Load), object, handle, kContext) & 0xFF, 1u);
  ASSERT_EQ(container.calls().size(), 1u);
  EXPECT_EQ(container.calls()[0].r[2], kContext) << "the context goes on to the container";
  EXPECT_EQ(g.Read<u32>(object + 92), 7u);
  EXPECT_EQ(g.Read<u32>(object + 100), 0x40400000u);
  // Reaching the end of the file shows that the closing framing of both chunks was consumed too.
  EXPECT_EQ(Tell(handle), w.bytes.size());
  Close(handle);
}

TEST_F(ContainerLoadsTest, SizedFormsConsumeOnlyTheirFraming) {
  CheckSized("SkipThreeSized", AddressOf(guest::objects::routine::SkipThreeSized), 96);
  CheckSized("data-less base", 0x820A2200, 96);
  CheckSized("Class782", AddressOf(guest::objects::routine::Class782LoadSized), sizeof(Class782));
  CheckSized("Class783", AddressOf(guest::objects::routine::Class783LoadSized), sizeof(Class783));
}

TEST_F(ContainerLoadsTest, ConstructorsTakeTheTitleConstants) {
  const u32 constants[] = {guest::core::title::kFloatZero, guest::core::title::kFloatOne, guest::core::title::kFloatHalf, guest::objects::title::kFloat2130,
                           guest::core::title::kCubeDepthBias,       guest::objects::title::kFloat2138,      guest::objects::title::kFloat213C, guest::objects::title::kFloat2140};
  // Each constant is replaced by a mark that carries its index, so a member shows which constant
  // it was loaded from, even where two real constants might be equal.
  for (u32 i = 0; i < std::size(constants); ++i) env.PutTitle<u32>(constants[i], 0xC0DE0000 + i);
  const u32 a = SentinelObject(sizeof(Class782));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::Class782Construct), a, 0x1234u), a);
  EXPECT_EQ(g.Read<u32>(a), guest::objects::title::kClass782Vtable);
  EXPECT_EQ(g.Read<u32>(a + 4), 0x1234u);
  // Entry 1 is 7, so the word at 92 must be 0xC0DE0007, the mark planted at kFloat2140. Each of
  // the eight constants is used at least once.
  const u32 expected782[] = {0, 7, 0, 1, 2, 7, 6, 7, 5, 4, 4, 3};  // index into constants
  for (u32 i = 0; i < 12; ++i) EXPECT_EQ(g.Read<u32>(a + 88 + 4 * i), 0xC0DE0000 + expected782[i]) << i;

  const u32 b = SentinelObject(sizeof(Class783));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::Class783Construct), b, 0x1234u), b);
  EXPECT_EQ(g.Read<u32>(b), guest::objects::title::kClass783Vtable);
  EXPECT_EQ(g.Read<u32>(b + 88), 0xC0DE0000u);
  // This member starts as a literal zero. Had it been loaded from kFloatZero like the one at 88,
  // it would read 0xC0DE0000 here.
  EXPECT_EQ(g.Read<u32>(b + 92), 0u);
  EXPECT_EQ(g.Read<u32>(b + 96), 0xC0DE0003u);
  EXPECT_EQ(g.Read<u32>(b + 100), 0xC0DE0001u);
}

TEST_F(ContainerLoadsTest, Class783CopyTakesTheNameAndTheFourMembers) {
  const u32 source = SentinelObject(sizeof(Class783));
  // The source gets an owner of 0x1111, which differs from the destination's 0xCD fill, so a
  // copied owner word would be noticed.
  env.Call(AddressOf(guest::objects::routine::Class783Construct), source, 0x1111u);
  std::strcpy(reinterpret_cast<char*>(g.Host(source + 8)), "named");
  // Overwrites what the constructor stored with four different values, so a swapped or skipped
  // member cannot go unnoticed.
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(source + 88 + 4 * i, 0xA0 + i);
  const u32 destination = SentinelObject(sizeof(Class783));
  // The destination is never constructed: whatever the copy leaves alone still holds the 0xCD
  // fill, which the last two checks rely on.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::Class783CopyFrom), destination, source), destination);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(destination + 8)), "named");
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(destination + 88 + 4 * i), 0xA0 + i);
  EXPECT_EQ(g.Read<u32>(destination + 4), 0xCDCDCDCDu) << "the owner stays";
  EXPECT_EQ(g.Read<u32>(destination + 68), 0xCDCDCDCDu) << "the handle stays";
}

}  // namespace
}  // namespace corvale::guest::objects
