// Small node routines: Class90's state through a real bit stream, the model
// node's refresh, the requeue step, Class757's member walk, Class744's
// construction and the one-line virtuals.
#include <cstring>

#include "guest/input/nodes/nodes.h"
#include "guest/input/nodes/tests/model_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::nodes::testing {
namespace {

constexpr u32 kWriteBitWord = 0x820933C8, kReadBitWord = 0x820933E0;

// Swaps the four sub-record codecs for doubles that pass each word to the bit codecs at the two
// addresses above: five words, 20 bytes, for record A and six words, 24 bytes, for record B.
// Class90's own fields therefore share one real stream with its sub-records, and a wrong order or
// width in either direction misplaces what follows.
class NodeRoutinesTest : public ModelTest {
 protected:
  NodeRoutinesTest() {
    // The sub-record codecs write and read their words through the stream.
    for (const auto& [at, words, codec] :
         {std::tuple{AddressOf(guest::world::routine::SyncRecordAWrite), 5u, kWriteBitWord}, std::tuple{AddressOf(guest::world::routine::SyncRecordARead), 5u, kReadBitWord},
          std::tuple{AddressOf(guest::world::routine::SyncRecordBWrite), 6u, kWriteBitWord}, std::tuple{AddressOf(guest::world::routine::SyncRecordBRead), 6u, kReadBitWord}}) {
      env.FakeAt(at).Does([this, words, codec](PPCContext& c, u8*) {
        // Both registers are read before the loop because the nested calls take their own
        // arguments in r3 and r4.
        const u32 record = c.r3.u32, stream = c.r4.u32;
        for (u32 i = 0; i < words; ++i) g.CallAt(codec, record + 4 * i, stream);
      });
    }
  }
  // Word 0 holds the buffer, +4 its size and +8 the position, which a test sets back to 0 between
  // writing and reading.
  u32 Stream() {
    const u32 stream = env.Alloc(24);
    g.Write<u32>(stream, env.Alloc(512));
    g.Write<s32>(stream + 4, 512);
    return stream;
  }
  static constexpr u32 kU16[] = {508, 512, 540};
  static constexpr u32 kFloats[] = {516, 520, 532, 536};
};

TEST_F(NodeRoutinesTest, Class90StateReadsBackWhatWasWritten) {
  const u32 source = env.Alloc(560), copy = env.Alloc(560);
  // A different value in every word, from 105 to 126 times 0x01020304, so a skipped or exchanged
  // word shows in the comparison.
  for (u32 at = 420; at < 508; at += 4) g.Write<u32>(source + at, 0x01020304u * (at / 4));
  for (const u32 at : kU16) g.Write<u16>(source + at, static_cast<u16>(0xA000 + at));
  const float floats[] = {2.5f, 1.0f, 0.0f, 1e-3f};  // 1 and 0 take the short form
  for (u32 i = 0; i < 4; ++i) g.Write<float>(source + kFloats[i], floats[i]);
  const u32 stream = Stream();
  env.Call(AddressOf(guest::input::routine::Class90WriteState), source, stream);
  g.Write<s32>(stream + 8, 0);
  env.Call(AddressOf(guest::input::routine::Class90ReadState), copy, stream);
  EXPECT_EQ(std::memcmp(g.Host(source + 420), g.Host(copy + 420), 88), 0) << "sub-records";
  for (const u32 at : kU16) EXPECT_EQ(g.Read<u16>(copy + at), g.Read<u16>(source + at)) << "+" << at;
  // Compared as raw words, so a float that lost even its lowest bit on the way fails.
  for (const u32 at : kFloats) EXPECT_EQ(g.Read<u32>(copy + at), g.Read<u32>(source + at)) << "+" << at;

  // A stream with the two 20-byte records swapped reads them into each other's place.
  const u32 swapped = Stream(), other = env.Alloc(560);
  // Record A from +440 goes in first, so the reader, which fills +420 first, must put it there.
  env.Call(AddressOf(guest::world::routine::SyncRecordAWrite), source + 440, swapped);
  env.Call(AddressOf(guest::world::routine::SyncRecordBWrite), source + 460, swapped);
  env.Call(AddressOf(guest::world::routine::SyncRecordAWrite), source + 420, swapped);
  g.Write<s32>(swapped + 8, 0);
  env.Call(AddressOf(guest::input::routine::Class90ReadState), other, swapped);
  EXPECT_EQ(std::memcmp(g.Host(other + 420), g.Host(source + 440), 20), 0);
  // Shows that the two source records differ; without it the check above could pass on equal data.
  EXPECT_NE(std::memcmp(g.Host(other + 420), g.Host(source + 420), 20), 0);
}

TEST_F(NodeRoutinesTest, RefreshResizesToTheCountPlusOneAndCachesTheMask) {
  std::vector<u32> sizes;
  // The double notes each requested count and answers 1. r5 points to the fill record, whose 32
  // bytes must be zero.
  env.FakeAt(AddressOf(guest::world::routine::Array32Resize)).Does([&](PPCContext& c, u8*) {
    sizes.push_back(c.r4.u32);
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(g.Read<u8>(c.r5.u32 + i), 0) << "fill byte " << i;
    c.r3.u64 = 1;
  });
  const u32 model_object = Live(120, 0x10031);
  g.Write<u16>(model_object + 114, 0x0F0F);
  const u32 node = env.Alloc(420), def = env.Alloc(120);
  struct Case {
    u32 definition, count, handle;
    std::vector<u32> sizes;
    u16 mask;
  };
  // Handle 0x20031 selects the same table entry as the live 0x10031, but the object's own handle
  // word differs, so it does not resolve and the mask becomes 0. A count of 6 asks for 7 records,
  // while 0xFFFFFFFF plus one wraps to 0 and asks for no resize at all, though the mask is still
  // taken from the model.
  const Case cases[] = {
      {def, 0, 0x10031, {1}, 0x0F0F},
      {def, 6, 0x20031, {7}, 0},            // stale model handle
      {def, 0xFFFFFFFF, 0x10031, {}, 0x0F0F},  // the count wraps: the array stays
      {0, 0, 0, {0}, 0x1234},                 // no definition: no records, the mask stays
  };
  for (const Case& c : cases) {
    sizes.clear();
    // Nonzero before each call, so the zeros checked at the end must come from the refresh;
    // likewise 0x1234 shows whether the mask was written.
    g.Write<u32>(node + 404, 1);
    g.Write<u32>(node + 412, 1);
    g.Write<u16>(node + 202, 0x1234);
    g.Write<u32>(node + 240, c.definition);
    g.Write<u32>(def + 100, c.count);
    g.Write<u32>(def + 92, c.handle);
    env.Call(AddressOf(guest::input::routine::ModelNodeRefreshFromDefinition), node);
    EXPECT_EQ(sizes, c.sizes) << "count " << c.count;
    EXPECT_EQ(g.Read<u16>(node + 202), c.mask) << "count " << c.count;
    EXPECT_EQ(g.Read<u32>(node + 404) | g.Read<u32>(node + 412), 0u);
  }
}

// The first call has 0 at +244 and only follows the bone. With 0x4444 there, the second call
// passes that word to the ring routine before it follows the bone.
TEST_F(NodeRoutinesTest, RequeueMarksLinksAndFollowsTheBone) {
  std::vector<std::string> log;
  env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAddToOwnerRing)).Does([&](PPCContext& c, u8*) { log.push_back("ring " + std::to_string(c.r3.u32)); });
  env.FakeAt(AddressOf(guest::input::routine::SpatialNodeFollowLinkedBone)).Does([&](PPCContext&, u8*) { log.push_back("bone"); });
  const u32 node = env.Alloc(560);
  env.Call(AddressOf(guest::input::routine::PartModelMarkMovedAndRequeue), node);
  g.Write<u32>(node + 244, 0x4444);
  env.Call(AddressOf(guest::input::routine::PartModelMarkMovedAndRequeue), node);
  EXPECT_EQ(g.Read<u8>(node + 544), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"bone", "ring " + std::to_string(0x4444), "bone"}));
}

// The base visit comes first in both runs. An object that is shared and marked goes to the
// callback as an edge and is not walked; with no callback it is passed over. Unmarked and unshared
// members are walked either way, and the 0 entry in the list is skipped.
TEST_F(NodeRoutinesTest, Class757WalksItsOwnedMembersAfterTheBase) {
  std::vector<std::string> log;
  const u32 marked = env.Alloc(96), unmarked = env.Alloc(96), plain = env.Alloc(96);
  g.Write<u32>(marked + 56, 0x00200000);
  g.Write<u32>(plain + 56, 0x00200000);  // marks count only on shared objects
  const auto name = [&](u32 o) { return o == marked ? "marked" : o == unmarked ? "unmarked" : "plain"; };
  const u32 table = Table({{11, env.AddFake().Does([&](PPCContext& c, u8*) {
                                    log.push_back(std::string("walk ") + name(c.r3.u32));
                                  }).address()}});
  for (const u32 o : {marked, unmarked, plain}) g.Write<u32>(o, table);
  // Answering 0 for plain makes it not shared, so its mark at +56 must be ignored.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([&](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == plain ? 0 : c.r3.u32; });
  env.FakeAt(AddressOf(guest::core::routine::MarkAndVisitChildren)).Does([&](PPCContext&, u8*) { log.push_back("base"); });
  auto& callback = env.AddFake().Does([&](PPCContext& c, u8*) { log.push_back(std::string("edge ") + name(c.r4.u32)); });
  const u32 object = env.Alloc(112);
  g.Write<u32>(object + 100, Words({marked, 0, unmarked, plain}));
  env.Call(AddressOf(guest::input::routine::Class757VisitMembers), object, 0x00300000u, 0u, callback.address(), 0u, 0u);
  env.Call(AddressOf(guest::input::routine::Class757VisitMembers), object, 0x00300000u, 0u, 0u, 0u, 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"base", "edge marked", "walk unmarked", "walk plain", "base",
                                           "walk unmarked", "walk plain"}));
}

TEST_F(NodeRoutinesTest, Class744ConstructorAndOneLineVirtuals) {
  const float constants[] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
  const u32 addresses[] = {guest::core::title::kDepthOffsetScale2, guest::core::title::kFloat2948, guest::core::title::kFloat2944,
                           guest::core::title::kPeriodB, guest::input::title::kFloat744E};
  for (u32 i = 0; i < 5; ++i) env.PutTitle<float>(addresses[i], constants[i]);
  auto& base_constructor = env.FakeAt(AddressOf(guest::objects::routine::SmallRecordDConstruct)).Does([](PPCContext&, u8*) {});
  const u32 block = env.Alloc(132);
  // Filled with 0xEE so that the zeros checked below can only have been written by the
  // constructor. The base double writes nothing.
  std::memset(g.Host(block), 0xEE, 132);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::Class744Construct), block, 0x9999u), block);
  EXPECT_EQ(base_constructor.calls().at(0).r[1], 0x9999u);
  EXPECT_EQ(g.Read<u32>(block), guest::input::title::kClass744Vtable);
  EXPECT_EQ(g.Read<u32>(block + 96), 0u);
  EXPECT_EQ(g.Read<u32>(block + 100), 128u);
  EXPECT_EQ(g.Read<u8>(block + 104), 0);
  EXPECT_EQ(g.Read<u32>(block + 120), 0u);
  // In the order of addresses above, with five different values so that two exchanged loads show.
  // +120 is left out because it holds a zero word, not a float.
  const u32 floats[] = {108, 112, 116, 124, 128};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(g.Read<float>(block + floats[i]), constants[i]) << "+" << floats[i];

  const u32 out = env.Alloc(4);
  g.Write<u32>(out, 7);
  env.Call(AddressOf(guest::input::routine::ClearOutWord), 0u, 0u, out);
  EXPECT_EQ(g.Read<u32>(out), 0u);
  const u32 object = env.Alloc(128);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::CountAt120), object), 0u);
  const u32 data = Array(3, 4);
  // The count word sits four bytes before the data; 0xC0000003 has the top two bits set and must
  // still read as 3.
  g.Write<u32>(data - 4, 0xC0000003);  // the header bits are not part of the count
  g.Write<u32>(object + 120, data);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::CountAt120), object), 3u);
}

}  // namespace
}  // namespace corvale::guest::input::nodes::testing
