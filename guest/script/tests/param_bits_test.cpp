#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/model/model.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using guest::testing::GuestTest;

constexpr float kDefaultFloat = -7.5f;

// Handle references and float parameter records through the core's real bit
// streams; objects are found again by id through a lookup fake.
class ParamBitsTest : public GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefaultFloat);
    env.FakeAt(AddressOf(guest::core::routine::LookupObjectById), "by id").Does([this](PPCContext& ctx, u8*) {
      const auto it = by_id.find(g.Read<u32>(ctx.r3.u32));
      ctx.r3.u64 = it == by_id.end() ? 0 : it->second;
    });
    stream = Ptr<core::BitStream>(env.Alloc(sizeof(core::BitStream)));
    g[stream].buffer = env.Alloc(256);
    g[stream].capacity = 256;
  }
  // A live object with its own handle in the handle table and an id.
  u32 Object(u32 slot, u32 id) {
    const u32 object = env.Alloc(112);
    const u32 handle = (0x20u << 16) | slot;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(object + 48, id);
    g.Write<u32>(object + 52, 0);
    g.Write<u32>(object + 56, core::kObjectFromRecord);
    by_id[id] = object;
    return handle;
  }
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

  std::map<u32, u32> by_id;
  Ptr<core::BitStream> stream;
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
