// Class225's state read over streams written here through the core's bit
// streams: snap or blend by distance, the optional angles, the element block
// with and without the render object, and streams cut short.
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/placement/owner_placement.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::testing {
namespace {

using core::BitStream;
using guest::testing::FakeFunction;

constexpr u32 kRead = 0x821F4470;
constexpr u32 kCapacity = 512;
constexpr float kNear = 2.0f, kFar = 10.0f;

struct Element {
  bool present = true;
  float x = 1.0f;  // position x; the other vectors derive from it
};

struct StreamFields {
  float position[3] = {0, 0, 0};
  float angles[3] = {0.25f, 0.5f, -0.75f};
  float control = 0.0f;
  float a = 1.25f, b = -2.5f;
  bool block = false, render_flag = true;
  s32 selector = 5;
  std::vector<Element> elements;
};

class FollowerSyncTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(0x82000A10, 1.0f);
    env.PutTitle<float>(0x820049F4, kNear);
    env.PutTitle<float>(0x82013970, kFar);
    env.PutTitle<float>(0x820019CC, 1e30f);
    env.PutTitle<float>(0x82003304, -1e30f);
    buffer = env.Alloc(kCapacity);
    stream = env.Alloc(sizeof(BitStream));
    follower = env.Alloc(128);
    owner = env.Alloc(1024);
    record = env.Alloc(128);
    g.Write<u32>(follower + 4, owner);
    g.Write<u32>(owner + 748, record);
    current = env.Alloc(64);
    env.FakeAt(AddressOf(routine::GetRefreshedSubobject)).Returns(current);
    refresh = &env.FakeAt(AddressOf(routine::RefreshLinkedObjects), "refresh").Does([this](PPCContext& c, u8*) {
      snapped_to = g.Read<float>(c.r4.u32 + 48);
    });
    three = &env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles), "three");
    env.FakeAt(AddressOf(guest::render::routine::GetSlotObject)).Returns(0x1234);
    cast = &env.FakeAt(AddressOf(routine::Class1363F5B0DynamicCast)).Returns(0);
    forward = &env.FakeAt(AddressOf(routine::CallSlotObjectSlot20), "forward");
    update = &env.FakeAt(AddressOf(guest::effects::routine::VmxObjectUpdate), "update");
    render = env.Alloc(64);
    const u32 vt = env.Alloc(256);
    show = &env.AddFake("show");
    element_of = &env.AddFake("element").Does([this](PPCContext& c, u8*) {
      const u32 i = c.r4.u32;
      c.r3.u64 = i < elements.size() ? elements[i] : 0;
    });
    g.Write<u32>(vt + 42 * 4, show->address());
    g.Write<u32>(vt + 55 * 4, element_of->address());
    g.Write<u32>(render, vt);
  }
  void Rewind(s32 capacity) {
    std::memset(g.Host(stream), 0, sizeof(BitStream));
    g.At<BitStream>(stream).buffer = buffer;
    g.At<BitStream>(stream).capacity = capacity;
  }
  s32 Cursor() { return g.At<BitStream>(stream).cursor; }
  void Fixed(float v, u32 e, u32 f, u32 compact) {
    env.Call(AddressOf(guest::core::routine::BitStreamWriteFixed), stream, v, e, f, compact);
  }
  void Bit(bool b) { env.Call(AddressOf(guest::core::routine::BitStreamPutBit), stream, b ? 1u : 0u); }
  void Vec(u32 at, float x, u32 e, u32 f, u8 packed) {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, x + static_cast<float>(i));
    env.Call(AddressOf(routine::BitSyncWriteVec3), at, stream, e, f, u32{packed});
  }
  // Writes the stream these fields describe; returns its length in bits.
  s32 Write(const StreamFields& s, u8 exact) {
    std::memset(g.Host(buffer), 0, kCapacity);
    Rewind(kCapacity);
    for (float v : s.position) Fixed(v, 14, 11, 0);
    for (float v : s.angles) Fixed(v, 9, 2, 1);
    Fixed(s.control, 3, 8, 1);
    if (s.control != 0.0f) {
      Fixed(s.a, 9, 2, 1);
      Fixed(s.b, 9, 2, 1);
    }
    Bit(s.block);
    if (s.block) {
      Bit(s.render_flag);
      env.Call(AddressOf(guest::core::routine::BitStreamWriteS32), stream, s.selector, 4u, 1u);
      env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, static_cast<u32>(s.elements.size()), 8u,
               1u);
      const u32 scratch = env.Alloc(64);
      const u8 packed = exact == 0;
      for (const Element& e : s.elements) {
        Bit(e.present);
        if (!e.present) continue;
        Vec(scratch, e.x, 14, 11, packed);
        for (u32 r = 0; r < 3; ++r) {
          for (u32 i = 0; i < 4; ++i) g.Write<float>(scratch + 16 * r + 4 * i, static_cast<float>(r) + 0.25f * i);
        }
        env.Call(AddressOf(routine::BitSyncWriteMatrix3), scratch, stream, 9u, 2u, u32{packed});
        Vec(scratch, e.x + 10, 12, 10, packed);
        Vec(scratch, e.x + 20, 12, 10, packed);
      }
    }
    const s32 written = Cursor();
    g.At<BitStream>(stream).cursor = 0;
    return written;
  }
  // A render element whose placement record is `placement`.
  u32 RenderElement(u32 placement) {
    const u32 e = env.Alloc(64);
    g.Write<u32>(e + 36, placement);
    return e;
  }

  u32 buffer = 0, stream = 0, follower = 0, owner = 0, record = 0, current = 0, render = 0;
  std::vector<u32> elements;
  std::optional<float> snapped_to;
  FakeFunction *refresh = nullptr, *three = nullptr, *cast = nullptr, *forward = nullptr, *update = nullptr;
  FakeFunction *show = nullptr, *element_of = nullptr;
};

// Snap or blend by the distance d of the received position from the owner's:
// d <= c0 blends, d < N1 snaps, d <= N2 blends, beyond snaps; exact snaps
// always and applies the angles.
TEST_F(FollowerSyncTest, SnapsOrBlendsByDistance) {
  struct Case {
    float x;
    u8 exact;
    bool snap;
  } cases[] = {{0, 0, false}, {1, 0, true},  {kNear, 0, false}, {5, 0, false},
               {kFar, 0, false}, {11, 0, true}, {5, 1, true}};
  for (const Case& c : cases) {
    StreamFields s;
    s.position[0] = c.x;
    snapped_to.reset();
    const size_t refreshes = refresh->calls().size(), turns = three->calls().size();
    const s32 written = Write(s, c.exact);
    env.Call(kRead, follower, stream, u32{c.exact});
    EXPECT_EQ(Cursor(), written);
    EXPECT_EQ(g.Read<float>(record + 16), c.x);
    EXPECT_EQ(refresh->calls().size() - refreshes, c.snap ? 1u : 0u) << c.x;
    EXPECT_EQ(g.Read<s8>(record + 100), c.snap ? 0 : 3) << c.x;
    if (c.snap) {
      EXPECT_EQ(snapped_to, c.x);
      EXPECT_EQ(refresh->calls().back().r[2], u64{c.exact});
      EXPECT_EQ(refresh->calls().back().r[3], c.exact ? 0u : 1u);
    }
    EXPECT_EQ(three->calls().size() - turns, c.exact ? 1u : 0u);
    EXPECT_EQ(g.Read<float>(record + 36), 0.5f);  // the angles, always
  }
}

// A control value equal to c0 has no angles A and B: the next bit is the
// element block's; any other value carries them.
TEST_F(FollowerSyncTest, AnglesFollowOnlyANonZeroControlValue) {
  for (const float control : {0.0f, 1.5f}) {
    StreamFields s;
    s.control = control;
    s.block = true;
    g.Write<float>(record + 64, 9.0f);
    const s32 written = Write(s, 0);
    env.Call(kRead, follower, stream, 0u);
    EXPECT_EQ(Cursor(), written);
    EXPECT_EQ(g.Read<float>(record + 84), control);
    EXPECT_EQ(g.Read<float>(record + 64), control == 0.0f ? 9.0f : 1.25f);
  }
}

// The element block: with the render object, the selector is forwarded, the
// render flag shown, and every present element with a placement record gets
// its vectors; absent elements take one bit, elements the render object does
// not have and placement records that are 0 still consume their vectors.
TEST_F(FollowerSyncTest, ElementBlockWithAndWithoutTheRenderObject) {
  const u32 p0 = env.Alloc(256), p2 = env.Alloc(256);
  g.Write<u32>(p0 + 248, 0x20);
  elements = {RenderElement(p0), RenderElement(0), RenderElement(p2)};
  StreamFields s;
  s.block = true;
  s.selector = 6;
  s.render_flag = false;
  s.elements = {{true, 1}, {true, 2}, {false, 0}, {true, 4}};
  for (const bool with_render : {true, false}) {
    cast->Returns(with_render ? render : 0);
    const size_t updates = update->calls().size(), shows = show->calls().size();
    const s32 written = Write(s, 0);
    env.Call(kRead, follower, stream, 0u);
    EXPECT_EQ(Cursor(), written);
    if (!with_render) {
      EXPECT_EQ(update->calls().size(), updates);
      EXPECT_EQ(show->calls().size(), shows);
      continue;
    }
    ASSERT_EQ(forward->calls().size(), 1u);
    EXPECT_EQ(forward->calls()[0].r[1], 6u);
    ASSERT_EQ(show->calls().size(), 1u);
    EXPECT_EQ(show->calls()[0].r[1], 0u);
    EXPECT_EQ(show->calls()[0].r[2], 1u);
    ASSERT_EQ(update->calls().size(), 1u);  // element 1's record is 0, element 2 absent, 3 unknown
    EXPECT_EQ(update->calls()[0].r[0], p0);
    EXPECT_EQ(g.Read<float>(p0 + 48), 1.0f);
    EXPECT_EQ(g.Read<float>(p0 + 128), 11.0f);
    EXPECT_EQ(g.Read<float>(p0 + 144 + 8), 23.0f);
    EXPECT_EQ(g.Read<float>(p0 + 16 + 4), 1.25f);
    EXPECT_EQ(g.Read<float>(p0 + 208), 1e30f);
    EXPECT_EQ(g.Read<float>(p0 + 224 + 8), -1e30f);
    EXPECT_EQ(g.Read<u32>(p0 + 248), 0x01u);
    EXPECT_EQ(g.Read<float>(p2 + 48), 0.0f);
  }
}

// Without an offset control record the record's fields go to scratch, the
// stream is read to its end, and nothing is snapped, blended or written at a
// null record.
TEST_F(FollowerSyncTest, WithoutARecordTheFieldsAreReadAndDropped) {
  g.Write<u32>(owner + 748, 0);
  for (u32 at = 0; at < 128; at += 4) g.Write<u32>(at, 0x5E5E5E5E);
  StreamFields s;
  s.position[0] = 5;
  s.control = 1.5f;
  s.block = true;
  const s32 written = Write(s, 0);
  env.Call(kRead, follower, stream, 0u);
  EXPECT_EQ(Cursor(), written);
  EXPECT_TRUE(refresh->calls().empty());
  for (u32 at = 0; at < 128; at += 4) EXPECT_EQ(g.Read<u32>(at), 0x5E5E5E5Eu) << at;
}

// A stream cut at any length reads zeros past its capacity: bytes past the
// cut change nothing.
TEST_F(FollowerSyncTest, AStreamCutShortReadsNothingPastItsEnd) {
  const u32 p0 = env.Alloc(256);
  elements = {RenderElement(p0)};
  cast->Returns(render);
  StreamFields s;
  s.position[0] = 5;
  s.control = 1.5f;
  s.block = true;
  s.elements = {{true, 3}};
  const s32 written = Write(s, 0);
  std::vector<u8> full(kCapacity);
  std::memcpy(full.data(), g.Host(buffer), kCapacity);
  for (s32 bytes = 0; bytes <= (written + 7) / 8; ++bytes) {
    std::vector<u32> seen[2];
    for (const u8 fill : {u8{0x00}, u8{0xFF}}) {
      std::memcpy(g.Host(buffer), full.data(), kCapacity);
      std::memset(g.Host(buffer + static_cast<u32>(bytes)), fill, kCapacity - static_cast<u32>(bytes));
      std::memset(g.Host(record), 0, 128);
      std::memset(g.Host(p0), 0, 256);
      Rewind(bytes);
      env.Call(kRead, follower, stream, 0u);
      auto& v = seen[fill ? 1 : 0];
      for (u32 i = 0; i < 128; i += 4) v.push_back(g.Read<u32>(record + i));
      for (u32 i = 0; i < 256; i += 4) v.push_back(g.Read<u32>(p0 + i));
    }
    EXPECT_EQ(seen[0], seen[1]) << bytes << " bytes";
  }
}

// The owner placement: escaped angle fields give the title's default
// constants, the translation row's fourth word is K1 and the motion vector's
// K0, and the motion state is cleared unless it is kept.
TEST_F(FollowerSyncTest, OwnerPlacementReadsEscapedAnglesAndSetsTheFourthWords) {
  const u32 motion = env.Alloc(32);
  std::memset(g.Host(motion), 0xCD, 32);
  g.Write<u32>(owner + 748, motion);
  std::vector<double> angles;
  three->Does([&](PPCContext& c, u8*) { angles = {c.f[1], c.f[2], c.f[3]}; });
  for (const u8 keep : {u8{0}, u8{1}}) {
    std::memset(g.Host(buffer), 0, kCapacity);
    Rewind(kCapacity);
    for (float v : {1.5f, -2.0f, 3.0f}) Fixed(v, 14, 11, 0);
    for (float v : {0.0f, 1.0f, 0.25f}) Fixed(v, 9, 2, 1);  // two escapes, then a value
    for (float v : {0.5f, -0.25f, 2.0f}) Fixed(v, 12, 10, 1);
    const s32 written = Cursor();
    g.At<BitStream>(stream).cursor = 0;
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.125f);
    env.PutTitle<float>(0x82000A10, 0.875f);
    u32 matrix_w = 0;
    refresh->Does([&](PPCContext& c, u8*) {
      snapped_to = g.Read<float>(c.r4.u32 + 48);
      matrix_w = g.Read<u32>(c.r4.u32 + 60);
    });
    const size_t before = refresh->calls().size();
    placement::ReadOwnerPlacement(g, follower, stream, keep);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(0x82000A10, 1.0f);
    EXPECT_EQ(Cursor(), written);
    EXPECT_EQ(angles, (std::vector<double>{0.125, 0.875, 0.25}));
    ASSERT_EQ(refresh->calls().size(), before + 1);
    const auto& call = refresh->calls().back();
    EXPECT_EQ(call.r[0], owner);
    EXPECT_EQ(call.r[2], 0u);
    EXPECT_EQ(call.r[3], keep ? 0u : 1u);
    EXPECT_EQ(snapped_to, 1.5f);
    EXPECT_EQ(matrix_w, std::bit_cast<u32>(0.875f));
    EXPECT_EQ(g.Read<float>(motion + 4), -0.25f);
    EXPECT_EQ(g.Read<float>(motion + 12), 0.125f);
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing
