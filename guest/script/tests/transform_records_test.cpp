// Transform records applied to instance objects: the matrix from position,
// angles and scale, the id by name, the update chosen by the exact class, and
// indices at and past either array's count.
#include <bit>
#include <string>
#include <vector>

#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::testing {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kApply = 0x821F4B38;
constexpr u32 kSetHandle = 0x00010003;
constexpr u32 kType45 = 0x1045, kType45Derived = 0x1145, kType48 = 0x1048, kType52 = 0x1052;

class TransformRecordTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.FakeAt(AddressOf(guest::render::routine::Class45GetType)).Returns(kType45);
    env.FakeAt(AddressOf(guest::render::routine::Class48GetType)).Returns(kType48);
    env.FakeAt(AddressOf(guest::render::routine::Class52GetType)).Returns(kType52);
    indexed = &env.FakeAt(AddressOf(guest::effects::routine::UpdateIndexedHandleObject), "indexed");
    rate = &env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeSetRateValue), "rate");
    trail = &env.FakeAt(AddressOf(guest::render::routine::TrailNodeUpdate), "class52");
    owned = &env.FakeAt(AddressOf(guest::render::routine::LinkedSpatialNodeLinkTo), "owned");
    env.FakeAt(AddressOf(routine::Class505DynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == class505_record ? c.r3.u32 : 0;
    });
    // Rotation rows with every lane distinct: row r lane l = r + 1 + l / 8.
    env.FakeAt(AddressOf(guest::math::routine::MatrixFromThreeAngles)).Does([this](PPCContext& c, u8*) {
      angles_seen = {static_cast<float>(c.f[1]), static_cast<float>(c.f[2]), static_cast<float>(c.f[3])};
      for (u32 r = 0; r < 3; ++r) {
        for (u32 l = 0; l < 4; ++l) g.Write<float>(c.r3.u32 + 16 * r + 4 * l, Row(r, l));
      }
    });
    holder = env.Alloc(1024);
    set = env.Alloc(256);
    g.Write<u32>(set + 68, kSetHandle);
    env.PutTitle<u32>(guest::core::title::kHandleTable + 4 * (kSetHandle & 0xFFFF), set);
    g.Write<u32>(holder + 88, kSetHandle);
    const u32 slot_vt = env.Alloc(256);
    by_name = &env.AddFake("id by name").Returns(77);
    g.Write<u32>(slot_vt + 36 * 4, by_name->address());
    g.Write<u32>(holder + 176, slot_vt);
    set_matrix = &env.AddFake("set matrix").Does([this](PPCContext& c, u8*) {
      matrix.clear();
      for (u32 i = 0; i < 16; ++i) matrix.push_back(g.Read<float>(c.r4.u32 + 4 * i));
    });
    type = &env.AddFake("type");
  }
  static float Row(u32 r, u32 l) { return static_cast<float>(r + 1) + static_cast<float>(l) / 8.0f; }
  // A counted array followed by a copy of its first item, so that a read past
  // the count would find a live entry.
  u32 Counted(const std::vector<u32>& items) {
    const u32 n = static_cast<u32>(items.size());
    const u32 a = env.Alloc(4 + 4 * n + 4);
    g.Write<u32>(a, n);
    for (u32 i = 0; i < n; ++i) g.Write<u32>(a + 4 + 4 * i, items[i]);
    g.Write<u32>(a + 4 + 4 * n, items.empty() ? 0 : items[0]);
    return a + 4;
  }
  u32 Record(float value) {
    const u32 r = env.Alloc(160);
    const float position[4] = {10, 20, 30, 1}, scale[4] = {2, 0, 0.5f, 3};
    for (u32 i = 0; i < 4; ++i) {
      g.Write<float>(r + 64 + 4 * i, position[i]);
      g.Write<float>(r + 96 + 4 * i, scale[i]);
    }
    g.Write<float>(r + 80, 0.25f);
    g.Write<float>(r + 84, 0.5f);
    g.Write<float>(r + 88, 0.75f);
    g.Write<float>(r + 128, value);
    return r;
  }
  u32 Instance(u32 class_type) {
    const u32 vt = env.Alloc(256);
    g.Write<u32>(vt, type->address());
    g.Write<u32>(vt + 35 * 4, set_matrix->address());
    const u32 n = env.Alloc(512);
    g.Write<u32>(n, vt);
    type->Returns(class_type);
    return n;
  }
  void Arrays(const std::vector<u32>& records, const std::vector<u32>& instances) {
    g.Write<u32>(set + 100, Counted(records));
    g.Write<u32>(holder + 704, Counted(instances));
  }

  u32 holder = 0, set = 0, class505_record = 0;
  std::vector<float> matrix, angles_seen;
  FakeFunction *indexed = nullptr, *rate = nullptr, *trail = nullptr, *owned = nullptr, *by_name = nullptr;
  FakeFunction *set_matrix = nullptr, *type = nullptr;
};

// The matrix: rows 0-2 from the angles scaled lane by lane (zero lanes give
// zeros), row 3 the position unscaled; the id by the record's name goes to
// the ownership test with the instance.
TEST_F(TransformRecordTest, BuildsTheScaledMatrixAndAsksForTheIdByName) {
  const u32 r = Record(0), n = Instance(0x9999);
  Arrays({r}, {n});
  env.Call(kApply, holder, 0u);
  ASSERT_EQ(matrix.size(), 16u);
  EXPECT_EQ(angles_seen, (std::vector<float>{0.25f, 0.5f, 0.75f}));
  const float scale[4] = {2, 0, 0.5f, 3};
  for (u32 row = 0; row < 3; ++row) {
    for (u32 l = 0; l < 4; ++l) EXPECT_EQ(matrix[4 * row + l], Row(row, l) * scale[l]) << row << " " << l;
  }
  EXPECT_EQ(matrix[12], 10.0f);
  EXPECT_EQ(matrix[15], 1.0f);
  ASSERT_EQ(by_name->calls().size(), 1u);
  EXPECT_EQ(by_name->calls()[0].r[1], r + 12);
  ASSERT_EQ(owned->calls().size(), 1u);
  EXPECT_EQ(owned->calls()[0].r[0], holder + 176);
  EXPECT_EQ(owned->calls()[0].r[1], n);
  EXPECT_EQ(owned->calls()[0].r[2], 77u);
}

// The class-specific update by exact class: a Class45 subclass and a Class48
// whose record is not a Class505 get none.
TEST_F(TransformRecordTest, UpdatesByExactClass) {
  struct Case {
    u32 type;
    bool class505;
    std::string want;
  } cases[] = {
      {kType45, false, "indexed"}, {kType45Derived, false, ""}, {kType48, true, "rate"},
      {kType48, false, ""},        {kType52, false, "class52"}, {0x7777, false, ""},
  };
  for (const Case& c : cases) {
    const size_t before[3] = {indexed->calls().size(), rate->calls().size(), trail->calls().size()};
    const u32 r = Record(4.5f), n = Instance(c.type);
    class505_record = c.class505 ? r : 0;
    Arrays({r}, {n});
    env.Call(kApply, holder, 0u);
    std::string got;
    if (indexed->calls().size() > before[0]) got += "indexed";
    if (rate->calls().size() > before[1]) {
      got += "rate";
      EXPECT_EQ(rate->calls().back().f[0], 4.5);
    }
    if (trail->calls().size() > before[2]) got += "class52";
    EXPECT_EQ(got, c.want) << std::hex << c.type;
  }
}

// An index at either array's count, a dead record set or a null entry does
// nothing at all.
TEST_F(TransformRecordTest, IndicesOutsideEitherArrayDoNothing) {
  const u32 r = Record(0), n = Instance(kType45);
  struct Case {
    std::vector<u32> records, instances;
    u32 index;
  } cases[] = {
      {{r}, {n}, 1}, {{r}, {n, n}, 1}, {{r, r}, {n}, 1}, {{0}, {n}, 0}, {{r}, {0}, 0},
  };
  for (const Case& c : cases) {
    Arrays(c.records, c.instances);
    env.Call(kApply, holder, c.index);
  }
  g.Write<u32>(set + 68, 0);
  Arrays({r}, {n});
  env.Call(kApply, holder, 0u);
  EXPECT_TRUE(set_matrix->calls().empty());
  EXPECT_TRUE(owned->calls().empty());
  EXPECT_TRUE(indexed->calls().empty());
}

}  // namespace
}  // namespace corvale::guest::script::testing
