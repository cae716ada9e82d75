/*
 * Checks guest routines that construct and copy collision shapes, count features, build plane
 * sets, update a body's shape and handle the two sides of a contact pair. Many objects are
 * prefilled with 0xEE, so a word that a routine leaves alone can be recognised. Where a routine
 * passes work on, a fake stands at the callee's address or in a vtable slot, and the test checks
 * the registers it recorded. The fakes keep their calls for the whole test, so loops compare
 * against the count taken before the call.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "guest/objects/physics/tests/physics_fixture.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {
namespace {

using testing::V4;

class ShapeRecordsTest : public testing::PhysicsTest {
 protected:
  u32 Filled(u32 size, u8 byte = 0xEE) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), byte, size);
    return at;
  }
  void ExpectFloats(u32 shape, std::initializer_list<std::pair<u32, float>> fields) {
    for (const auto& [offset, value] : fields) EXPECT_EQ(g.Read<float>(shape + offset), value) << offset;
  }
};

TEST_F(ShapeRecordsTest, ConstructorsSetTheDefaults) {
  const u32 a = Filled(CollisionShapeA::kSize + 16);
  env.Call(AddressOf(guest::objects::routine::CollisionShapeAConstruct), a, 0x4444u);
  EXPECT_EQ(g.Read<u32>(a), guest::objects::title::kVtable_820025E0);
  EXPECT_EQ(g.Read<u32>(a + 4), 0x4444u);
  EXPECT_EQ(g.Read<u8>(a + 8), 0u);
  // The constructor clears the single byte at +8; its neighbour keeps the filling.
  EXPECT_EQ(g.Read<u8>(a + 9), 0xEEu);
  EXPECT_EQ(g.Read<u32>(a + 44), 0u);
  EXPECT_EQ(g.Read<s32>(a + 48), -1);
  EXPECT_EQ(g.Read<s32>(a + 52), -1);
  EXPECT_EQ(g.Read<u32>(a + 192), 0u);
  EXPECT_EQ(g.Read<u32>(a + 196), 0u);
  // Three lanes of each vector are checked: 8.5 in the vectors at +208 and +272, 9.25 in those at
  // +224 and +288. The two vectors between them, +240 to +271, are zero.
  for (u32 i = 0; i < 3; ++i) {
    ExpectFloats(a, {{208 + 4 * i, 8.5f}, {224 + 4 * i, 9.25f}, {272 + 4 * i, 8.5f}, {288 + 4 * i, 9.25f}});
  }
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(g.Read<u32>(a + 240 + 4 * i), 0u);
  env.PutTitle<float>(title::kNeutral, 0.125f);  // the lanes come from the title's neutral value
  // The value is read while constructing, so the same memory is constructed again after the
  // change. The words at +372 and +56 must survive both calls.
  env.Call(AddressOf(guest::objects::routine::CollisionShapeAConstruct), a, 0x4444u);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<float>(a + 304 + 4 * i), 0.125f);
  EXPECT_EQ(g.Read<float>(a + 368), 1.0f);
  EXPECT_EQ(g.Read<u32>(a + 372), 0xEEEEEEEEu);
  EXPECT_EQ(g.Read<u32>(a + 56), 0xEEEEEEEEu);

  const u32 b = Filled(CollisionShapeB::kSize);
  env.Call(AddressOf(guest::objects::routine::CollisionShapeBConstruct), b, 0x5555u);
  EXPECT_EQ(g.Read<u32>(b), guest::objects::title::kVtable_82002628);
  EXPECT_EQ(g.Read<u32>(b + 4), 0x5555u);
  EXPECT_EQ(g.Read<u32>(b + 196), 1u);
  ExpectFloats(b, {{208, 8.5f}, {212, 9.25f}, {216, 0.125f}, {220, 0.125f}, {224, 8.5f}, {228, 9.25f},
                   {232, 0.125f}, {236, 0.125f}, {240, 0.125f}, {244, 0.125f}, {248, 1.0f}});
  EXPECT_EQ(g.Read<u32>(b + 252), 0xEEEEEEEEu);
}

TEST_F(ShapeRecordsTest, CopiesTakeTheCommonPartAndTheTwelveWords) {
  // The pairs are start and end offsets, the end excluded, so +208 to +256 is 48 bytes or twelve
  // words. The first 8 bytes are in neither list: they hold the vtable and the word given to the
  // constructor.
  ExpectCopiesExactly(AddressOf(guest::objects::routine::CollisionShapeCopyBase), 272, {{8, 56}, {64, 200}});
  ExpectCopiesExactly(AddressOf(guest::objects::routine::CollisionShapeBCopy), 272, {{8, 56}, {64, 200}, {208, 256}});
}

TEST_F(ShapeRecordsTest, FeatureCounts) {
  struct Case {
    u32 address;
    float extra;
    u32 flags;
    u32 expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  env.PutTitle<float>(title::kNeutral, 0.5f);
  // FeatureCountA's answers follow 3 plus 3 for an extra that differs from the neutral value, 3
  // for flag 2 and 3 for flag 4: extra 1.0 with flags 6 gives 12, and NaN counts as different.
  // FeatureCountB's follow 5 plus 1 for an extra greater than the neutral value and 1 per flag:
  // NaN is not greater, so NaN with flags 6 gives 7.
  const Case cases[] = {
      {AddressOf(guest::objects::routine::FeatureCountA), 0.5f, 0, 3},  {AddressOf(guest::objects::routine::FeatureCountA), 0.0f, 0, 6},
      {AddressOf(guest::objects::routine::FeatureCountA), nan, 0, 6},   {AddressOf(guest::objects::routine::FeatureCountA), 0.5f, 2, 6},
      {AddressOf(guest::objects::routine::FeatureCountA), 0.5f, 4, 6},  {AddressOf(guest::objects::routine::FeatureCountA), 1.0f, 6, 12},
      {AddressOf(guest::objects::routine::FeatureCountB), 0.5f, 0, 5},  {AddressOf(guest::objects::routine::FeatureCountB), 0.75f, 0, 6},
      {AddressOf(guest::objects::routine::FeatureCountB), 0.0f, 0, 5},  {AddressOf(guest::objects::routine::FeatureCountB), nan, 6, 7},
      {AddressOf(guest::objects::routine::FeatureCountB), 0.5f, 4, 6},  {AddressOf(guest::objects::routine::FeatureCountB), 1.0f, 6, 8},
      {AddressOf(guest::objects::routine::FeatureCountNine), 1.0f, 6, 9}, {AddressOf(guest::objects::routine::FeatureCountSeven), 1.0f, 6, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.address << " " << c.extra << " " << c.flags);
    const u32 shape = Filled(400);
    g.Write<u32>(shape + 192, c.flags);
    const u32 extra = c.address == AddressOf(guest::objects::routine::FeatureCountA) ? 372 : 252;
    g.Write<float>(shape + extra, c.extra);
    EXPECT_EQ(env.Call<u32>(c.address, shape), c.expected);
  }
}

TEST_F(ShapeRecordsTest, ProjectPointWritesBothEnds) {
  for (int n = 0; n < 8; ++n) {
    const V4 axis = NextVec(), position = NextVec();
    const u32 matrix = Matrix({NextVec(), NextVec(), NextVec(), position}), out = Filled(16);
    // The shape argument is 0, as the projection needs the matrix's position row and nothing from
    // the shape. The ends go to out and out + 8 so that the word between them can show a stray
    // write.
    const float got = env.Call<float>(AddressOf(guest::objects::routine::CollisionShapeProjectPoint), 0u, Vec(axis), matrix, out, out + 8);
    const float expected = testing::Dot3(axis, position);
    EXPECT_EQ(BitsOf(got), BitsOf(expected));
    EXPECT_EQ(Bits(out), BitsOf(expected));
    EXPECT_EQ(Bits(out + 8), BitsOf(expected));
    EXPECT_EQ(Bits(out + 4), 0xEEEEEEEEu);
  }
}

TEST_F(ShapeRecordsTest, PlaneVolumes) {
  auto& planes = env.FakeAt(AddressOf(guest::math::routine::OrthoFrustumPlanes), "box planes");
  const u32 volume = env.Alloc(1024);
  g.Write<float>(volume + 96, 1.5f);
  g.Write<float>(volume + 100, 2.75f);
  g.Write<float>(volume + 728, 0.625f);
  env.PutTitle<float>(title::kNeutral, 0.25f);
  // The product is 4.125, exact in a float, so the doubles the fake recorded can be compared
  // exactly.
  const float s = 1.5f * 2.75f;
  struct Case {
    u32 address;
    std::array<double, 6> distances;
  };
  // The fake records the six distances in argument order. CubePlanesPlain uses the float at +96
  // alone, and CubePlanesFromZero passes the title's neutral value, 0.25 here, in place of the
  // first -s.
  const Case cases[] = {
      {AddressOf(guest::objects::routine::CubePlanesScaled), {-s, s, -s, s, s, -s}},
      {AddressOf(guest::objects::routine::CubePlanesPlain), {-1.5, 1.5, -1.5, 1.5, 1.5, -1.5}},
      {AddressOf(guest::objects::routine::CubePlanesFromZero), {0.25, s, -s, s, s, -s}},
  };
  const u32 out = env.Alloc(96);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.address);
    const size_t before = planes.calls().size();
    env.Call(c.address, volume, out);
    ASSERT_EQ(planes.calls().size(), before + 1);
    const auto& call = planes.calls().back();
    EXPECT_EQ(call.r[0], out);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(call.f[i], c.distances[i]) << i;
  }

  // Kind 0 copies the stored planes, any other builds the cube of the half size.
  for (u32 i = 0; i < 96; ++i) g.Write<u8>(volume + 832 + i, static_cast<u8>(i));
  // The two plane sets and the matrix get different byte patterns, so a copy from the wrong one
  // fails. This set ends at +1024, the end of the allocation.
  for (u32 i = 0; i < 96; ++i) g.Write<u8>(volume + 928 + i, static_cast<u8>(200 - i));
  for (u32 i = 0; i < 64; ++i) g.Write<u8>(volume + 16 + i, static_cast<u8>(100 + i));
  for (const u32 kind : {0u, 3u}) {
    SCOPED_TRACE(kind);
    const u32 set = Filled(96), matrix = Filled(64);
    const size_t before = planes.calls().size();
    env.Call(AddressOf(guest::objects::routine::GetPlanesAndMatrix), volume, 0u, kind, set, matrix);
    EXPECT_EQ(std::memcmp(g.Host(matrix), g.Host(volume + 16), 64), 0);
    if (kind == 0) {
      EXPECT_EQ(planes.calls().size(), before);
      EXPECT_EQ(std::memcmp(g.Host(set), g.Host(volume + 832), 96), 0);
    } else {
      ASSERT_EQ(planes.calls().size(), before + 1);
      const auto& f = planes.calls().back().f;
      EXPECT_EQ((std::array<double, 6>{f[0], f[1], f[2], f[3], f[4], f[5]}),
                (std::array<double, 6>{-0.625, 0.625, -0.625, 0.625, 0.625, -0.625}));
      EXPECT_EQ(Bits(set), 0xEEEEEEEEu);
    }
  }
  for (const auto& [address, offset] : {std::pair{AddressOf(guest::objects::routine::CopyPlaneSetA), 832u}, {AddressOf(guest::objects::routine::CopyPlaneSetB), 928u}}) {
    const u32 set = Filled(112);
    env.Call(address, volume, set);
    EXPECT_EQ(std::memcmp(g.Host(set), g.Host(volume + offset), 96), 0);
    EXPECT_EQ(Bits(set + 96), 0xEEEEEEEEu);
  }

  // Slot 40 gets (c, a), the third argument register still c; then the matrix.
  auto& slot = env.AddFake("slot 40");
  const u32 vtable = env.Alloc(4 * 48), matrix = Filled(64);
  g.Write<u32>(vtable + 4 * 40, slot.address());
  g.Write<u32>(volume, vtable);
  // With a, b and c as 11, 22 and 33, b reaches none of the four registers checked.
  env.Call(AddressOf(guest::objects::routine::QueryAndGetMatrix), volume, 11u, 22u, 33u, matrix);
  ASSERT_EQ(slot.calls().size(), 1u);
  EXPECT_EQ(slot.calls()[0].r[0], volume);
  EXPECT_EQ(slot.calls()[0].r[1], 33u);
  EXPECT_EQ(slot.calls()[0].r[2], 11u);
  EXPECT_EQ(slot.calls()[0].r[3], 33u);
  EXPECT_EQ(std::memcmp(g.Host(matrix), g.Host(volume + 16), 64), 0);
}

TEST_F(ShapeRecordsTest, UpdateShapeTransformsAndCallsSlot16) {
  auto& transform = env.FakeAt(AddressOf(guest::math::routine::Mat44MultiplyAffine), "transform");
  auto& slot = env.AddFake("slot 16");
  struct Case {
    bool second;
    u8 enabled, changed;
    u32 flag;
  };
  // The flag handed to slot 16 is 1 when both bytes are set. A missing second matrix drops the
  // second transform but not the slot call.
  const Case cases[] = {{true, 1, 1, 1}, {false, 1, 1, 1}, {true, 0, 1, 0}, {true, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.second << int(c.enabled) << int(c.changed));
    const u32 body = Filled(200), shape = env.Alloc(256), vtable = env.Alloc(4 * 20);
    g.Write<u32>(vtable + 4 * 16, slot.address());
    g.Write<u32>(shape, vtable);
    g.Write<u32>(body + 144, shape);
    g.Write<u8>(body + 149, c.enabled);
    g.Write<u8>(body + 150, c.changed);
    const u32 m1 = env.Alloc(64), m2 = c.second ? env.Alloc(64) : 0;
    const size_t transforms = transform.calls().size(), calls = slot.calls().size();
    env.Call(AddressOf(guest::objects::routine::CollisionBodyUpdateShape), body, m1, m2);

    ASSERT_EQ(transform.calls().size(), transforms + (c.second ? 2 : 1));
    const auto& t1 = transform.calls()[transforms].r;
    EXPECT_EQ((std::array<u64, 3>{t1[0], t1[1], t1[2]}), (std::array<u64, 3>{body + 16, shape + 64, m1}));
    if (c.second) {
      const auto& t2 = transform.calls()[transforms + 1].r;
      EXPECT_EQ((std::array<u64, 3>{t2[0], t2[1], t2[2]}), (std::array<u64, 3>{body + 80, shape + 128, m2}));
    }
    ASSERT_EQ(slot.calls().size(), calls + 1);
    const auto& r = slot.calls().back().r;
    // The address body + 80 is passed even when m2 is 0 and no second transform took place.
    EXPECT_EQ((std::array<u64, 7>{r[0], r[1], r[2], r[3], r[4], r[5], r[6]}),
              (std::array<u64, 7>{shape, body + 156, m1, m2, body + 16, body + 80, c.flag}));
    // The changed byte is cleared even while enabled is 0, so a later call does not see that
    // change.
    EXPECT_EQ(g.Read<u8>(body + 150), 0u);
    EXPECT_EQ(g.Read<u8>(body + 149), c.enabled);
  }
}

TEST_F(ShapeRecordsTest, ContactPairSides) {
  struct Accept {
    u32 w12, w16, w20, w24;
    u8 b9, b10;
    u32 expected;
  };
  // Side 0 counts as present when +12 or +20 is non-zero, side 1 when +16 or +24 is. A present
  // side accepts through its byte, +9 or +10, and an absent side has no say: in the fourth row +10
  // is 0 but side 1 is absent, so the pair is accepted.
  const Accept accepts[] = {
      {0, 0, 0, 0, 0, 0, 1},  // no side present
      {1, 0, 0, 0, 0, 1, 0},  // side 0 present, refuses
      {0, 1, 1, 0, 0, 1, 0},  // side 0 present by +20, refuses whatever side 1 holds
      {1, 0, 0, 0, 1, 0, 1},  // side 1 absent
      {0, 0, 1, 1, 1, 0, 0},  // side 1 present by +24, refuses
      {0, 1, 0, 0, 0, 1, 1},  // side 0 absent, side 1 accepts
      {0, 1, 0, 0, 0, 0, 0},
  };
  for (const Accept& c : accepts) {
    SCOPED_TRACE(::testing::Message() << c.w12 << c.w16 << c.w20 << c.w24 << int(c.b9) << int(c.b10));
    const u32 pair = env.Alloc(64);
    g.Write<u32>(pair + 12, c.w12);
    g.Write<u32>(pair + 16, c.w16);
    g.Write<u32>(pair + 20, c.w20);
    g.Write<u32>(pair + 24, c.w24);
    g.Write<u8>(pair + 9, c.b9);
    g.Write<u8>(pair + 10, c.b10);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ContactPairSidesAccept), pair), c.expected);
  }

  for (const auto& [to, from] : {std::pair{0u, 1u}, {1u, 0u}, {1u, 1u}}) {
    SCOPED_TRACE(::testing::Message() << from << " -> " << to);
    const u32 source = env.Alloc(64), destination = Filled(64);
    // The source bytes are 1 to 64, all different and none equal to 0xEE, so a copied byte tells
    // which offset it came from.
    for (u32 i = 0; i < 64; ++i) g.Write<u8>(source + i, static_cast<u8>(i + 1));
    env.Call(AddressOf(guest::objects::routine::ContactPairCopySide), destination, to, from, source);
    std::vector<bool> copied(64, false);
    // Each base starts a pair of words, side 0 first. From 1 to 0, the word at +16 goes to +12 and
    // the byte at +10 to +9. That makes 25 copied bytes, and the other 39 must keep the filling.
    for (u32 base : {12u, 20u, 28u, 36u, 44u, 52u}) {
      for (u32 k = 0; k < 4; ++k) {
        copied[base + 4 * to + k] = true;
        EXPECT_EQ(g.Read<u8>(destination + base + 4 * to + k), g.Read<u8>(source + base + 4 * from + k)) << base;
      }
    }
    copied[9 + to] = true;
    EXPECT_EQ(g.Read<u8>(destination + 9 + to), g.Read<u8>(source + 9 + from));
    for (u32 i = 0; i < 64; ++i) {
      if (!copied[i]) {
        EXPECT_EQ(g.Read<u8>(destination + i), 0xEEu) << i;
      }
    }
  }
}

}  // namespace
}  // namespace corvale::guest::objects::physics
