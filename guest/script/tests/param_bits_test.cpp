#include <gtest/gtest.h>

#include <utility>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/model/model.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/id_objects_fixture.h"

namespace corvale::guest::script {
namespace {

constexpr float kDefaultFloat = -7.5f;

// Handle references and float parameter records through the core's real bit
// streams; objects are found again by id through a lookup fake.
class ParamBitsTest : public IdObjectsTest {
 protected:
  void SetUp() override {
    IdObjectsTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefaultFloat);
  }
  u32 Object(u32 slot, u32 id) { return IdObjectsTest::Object(slot, id, 0x20); }
  void Rewind() { g[stream].cursor = 0; }
  s32 Bits() { return g[stream].cursor; }
  std::pair<u32, u32> RoundTrip(u32 handle, u32 member, s32* bits = nullptr) {
    const u32 ref = env.Alloc(8), back = env.Alloc(8);
    g.Write<u32>(ref, handle);
    g.Write<u32>(ref + 4, member);
    g.Write<u32>(back, 0xEEEEEEEE);
    g.Write<u32>(back + 4, 0xEEEEEEEE);
    Rewind();
    env.Call(AddressOf(guest::script::routine::HandleRefWriteBits), stream.address, ref);
    if (bits) *bits = Bits();
    Rewind();
    env.Call(AddressOf(guest::script::routine::HandleRefReadBits), stream.address, back);
    return {g.Read<u32>(back), g.Read<u32>(back + 4)};
  }
};

TEST_F(ParamBitsTest, HandleRefsOfLiveStaleAndZeroHandles) {
  const u32 live = Object(5, 0x1234567);
  using Value = std::pair<u32, u32>;
  struct Case {
    u32 handle, member;
    Value back;
  };
  const Case cases[] = {{live, 0x00050001, {live, 0x00050001}},
                        {live, 0, {live, 0}},
                        {live + 0x10000, 0x77, {0, 0x77}},  // stale: id 0, member kept
                        {0, 1, {0, 1}}};
  for (const Case& c : cases) EXPECT_EQ(RoundTrip(c.handle, c.member), c.back) << std::hex << c.handle << " " << c.member;
  // Member words 0 and 1 take the short form; any other the full one. The
  // object id is the same in each, so the difference is the member's coding.
  s32 short0 = 0, short1 = 0, full = 0;
  RoundTrip(live, 0, &short0);
  RoundTrip(live, 1, &short1);
  RoundTrip(live, 2, &full);
  EXPECT_EQ(short0, short1);
  EXPECT_EQ(full - short0, 31);
}

TEST_F(ParamBitsTest, FloatParamRecordReadsBackThePackedPartOverDefaults) {
  const u32 a = Object(6, 0x600), b = Object(7, 0x700);
  const Ptr<FloatParamRecord> sent(env.Alloc(sizeof(FloatParamRecord))), got(env.Alloc(sizeof(FloatParamRecord)));
  for (u32 i = 0; i < 21; ++i) {
    g.Write<u32>(sent.address + 4 * i, 0x51000000 + i);
    g.Write<u32>(got.address + 4 * i, 0x9A000000 + i);
  }
  for (u32 i = 0; i < 4; ++i) g[sent].params[i] = 1.0f + static_cast<float>(i);
  g[sent].value_a[0] = a;
  g[sent].value_a[1] = 0x00030002;
  g[sent].value_b[0] = b + 0x10000;  // stale
  g[sent].value_b[1] = 9;
  Rewind();
  env.Call(AddressOf(guest::script::routine::FloatParamRecordWriteBits), sent.address, stream.address);
  Rewind();
  env.Call(AddressOf(guest::script::routine::FloatParamRecordReadBits), got.address, stream.address);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(float{g[got].params[i]}, 1.0f + static_cast<float>(i));
  EXPECT_EQ(u32{g[got].value_a[0]}, a);
  EXPECT_EQ(u32{g[got].value_a[1]}, 0x00030002u);
  EXPECT_EQ(u32{g[got].value_b[0]}, 0u);
  EXPECT_EQ(u32{g[got].value_b[1]}, 9u);
  // What is not packed comes back as a fresh record has it, not as sent or
  // as the receiver held it.
  const Ptr<FloatParamRecord> fresh(env.Alloc(sizeof(FloatParamRecord)));
  const u32 empty = env.Alloc(16);
  env.Call(AddressOf(guest::script::routine::FloatParamRecordInit), fresh.address, kDefaultFloat, kDefaultFloat, kDefaultFloat,
           kDefaultFloat, empty, empty + 8);
  for (const u32 at : {0u, 4u, 24u, 28u, 32u, 36u, 40u, 44u, 48u, 52u, 56u, 60u, 64u}) {
    EXPECT_EQ(g.Read<u32>(got.address + at), g.Read<u32>(fresh.address + at)) << "+" << at;
  }
}

}  // namespace
}  // namespace corvale::guest::script
