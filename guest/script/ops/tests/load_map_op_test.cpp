// The load-map op's execute, called through its guest address: key
// resolution by literal or by table index, the request filed in the world
// object, and the mark on the active map.
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "guest/kit/testing/guest_test.h"
#include "guest/script/ops/ops.h"

namespace corvale::guest::script::ops {
namespace {

constexpr u32 kExecute = 0x82183918;
constexpr u32 kWorldGlobal = 0x824FA3B0, kActiveGlobal = 0x824FA3C4;
constexpr u32 kArgumentA = 0x8241934C, kArgumentB = 0x82419350;
constexpr u32 kCheckStateGate = 0x8217ADF8, kRandomInt = 0x82094078;
constexpr u32 kToken = 6252, kPendingMap = 6256, kPendingEntry = 6264, kLoaded = 1372;
constexpr u32 kMapTable = 1368, kEntryTable = 1340;
constexpr u32 kActiveFlags = 360, kActiveKey = 48;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class LoadMapOpTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82000A10, 1.0f);
    env.FakeAt(kRandomInt, "RandomInt").Returns(0x40);
    world = env.Alloc(6400);
    active = env.Alloc(400);
    g.Write<u32>(kWorldGlobal, world);
    g.Write<u32>(kActiveGlobal, active);
    g.Write<u32>(active + kActiveFlags, 0x100);
    g.Write<u64>(active + kActiveKey, 0xAC71'0000'0000'00A1);
    g.Write<u64>(world + kPendingMap, 0x5A5A'0000'0000'0001);
    g.Write<u64>(world + kPendingEntry, 0x5E5E'0000'0000'0002);
    g.Write<u64>(world + kLoaded, 0x10AD'0000'0000'0003);
    g.Write<u32>(world + kMapTable, Table({0x3A00'0000'0000'0010, 0x3A00'0000'0000'0011}));
    g.Write<u32>(world + kEntryTable, Table({0xE700'0000'0000'0020, 0xE700'0000'0000'0021, 0xE700'0000'0000'0022}));
    op = env.Alloc(56);
    g.Write<u32>(op + 8, 0);
    for (u32 slot : {20u, 36u, 48u, 52u}) g.Write<u32>(op + slot, op | 1);
    g.Write<u64>(op + 24, 0x11AA'0000'0000'0001);
    g.Write<u64>(op + 40, 0x22BB'0000'0000'0002);
  }

  // A counted array of 8-byte keys: the count word (with flag bits above
  // bit 29) before the data.
  u32 Table(std::initializer_list<u64> keys) {
    const u32 block = env.Alloc(8 + 8 * static_cast<u32>(keys.size()));
    g.Write<u32>(block + 4, 0x80000000u | static_cast<u32>(keys.size()));
    u32 at = block + 8;
    for (u64 k : keys) {
      g.Write<u64>(at, k);
      at += 8;
    }
    return block + 8;
  }

  // An element whose evaluate (slot 13) answers `value`.
  u32 Element(float value) {
    auto& evaluate = env.AddFake().ReturnsFloat(value);
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 4 * kSlotEvaluate, evaluate.address());
    const u32 element = env.Alloc(16);
    g.Write<u32>(element, vtable);
    return element;
  }

  float Run(s32 kind) {
    g.Write<s32>(op + 12, kind);
    return env.Call<float>(kExecute, op);
  }

  bool Requested() const { return g.Read<u32>(world + kToken) == 0x41; }
  bool Marked() const { return (g.Read<u32>(active + kActiveFlags) & 2) != 0; }

  u32 world = 0, active = 0, op = 0;
};

TEST_F(LoadMapOpTest, EachKindFilesMarksOrLeavesAsItsTableSays) {
  struct Case {
    s32 kind;
    bool requested, marked;  // requested: a fresh token stored
    u64 map, entry;  // the pending keys afterwards
  };
  constexpr u64 kOldMap = 0x5A5A'0000'0000'0001, kOldEntry = 0x5E5E'0000'0000'0002;
  const std::vector<Case> cases = {
      {0, true, true, 0x11AA'0000'0000'0001, 0x22BB'0000'0000'0002},
      {1, true, false, 0x11AA'0000'0000'0001, 0x22BB'0000'0000'0002},
      {2, true, true, 0xAC71'0000'0000'00A1, 0x22BB'0000'0000'0002},
      {3, false, true, kOldMap, kOldEntry},
      {4, true, true, 0x10AD'0000'0000'0003, 0x22BB'0000'0000'0002},
      {5, false, false, kOldMap, kOldEntry},
      {7, false, false, kOldMap, kOldEntry},
      {-1, false, false, kOldMap, kOldEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    SetUp();
    EXPECT_EQ(Run(c.kind), 1.0f);
    EXPECT_EQ(Requested(), c.requested);
    EXPECT_EQ(Marked(), c.marked);
    EXPECT_EQ(g.Read<u32>(active + kActiveFlags) & ~2u, 0x100u);  // other bits kept
    EXPECT_EQ(g.Read<u64>(world + kPendingMap), c.map);
    EXPECT_EQ(g.Read<u64>(world + kPendingEntry), c.entry);
    if (c.requested && c.kind != 4) {  // kind 4 stores the loaded map's key again, without arguments
      EXPECT_EQ(g.Read<s32>(kArgumentA), -1);  // unset arguments
      EXPECT_EQ(g.Read<s32>(kArgumentB), -1);
    }
  }
}

TEST_F(LoadMapOpTest, KindZeroNamingThePendingMapRequestsAndMarksNothing) {
  g.Write<u64>(op + 24, 0x5A5A'0000'0000'0001);
  EXPECT_EQ(Run(0), 1.0f);
  EXPECT_FALSE(Requested());
  EXPECT_FALSE(Marked());
  SetUp();
  g.Write<u64>(op + 24, 0x5A5A'0000'0000'0001);
  EXPECT_EQ(Run(1), 1.0f);  // kind 1 with the same map: no request either
  EXPECT_FALSE(Requested());
}

TEST_F(LoadMapOpTest, TableIndicesSelectKeysAndAnIndexAtTheCountOrBelowZeroStops) {
  g.Write<u8>(op + 16, 1);
  g.Write<u32>(op + 20, Element(1.9f));  // map index 1 (truncated)
  g.Write<u8>(op + 32, 1);
  g.Write<u32>(op + 36, Element(2.0f));  // entry index 2, the last
  g.Write<u32>(op + 48, Element(2.9f));
  g.Write<u32>(op + 52, Element(kNaN));
  EXPECT_EQ(Run(0), 1.0f);
  EXPECT_EQ(g.Read<u64>(world + kPendingMap), 0x3A00'0000'0000'0011u);
  EXPECT_EQ(g.Read<u64>(world + kPendingEntry), 0xE700'0000'0000'0022u);
  EXPECT_EQ(g.Read<s32>(kArgumentA), 2);
  EXPECT_EQ(g.Read<s32>(kArgumentB), std::numeric_limits<s32>::min());  // NaN saturates low

  for (float index : {2.0f, -0.5f + -1.0f, 3e9f}) {  // at the count, negative, far past it
    SCOPED_TRACE(index);
    SetUp();
    g.Write<u8>(op + 16, 1);
    g.Write<u32>(op + 20, Element(index));
    EXPECT_EQ(Run(0), 0.0f);
    EXPECT_FALSE(Requested());
    EXPECT_FALSE(Marked());
  }
  // An unset index slot is index int(C0) = 0; a broken entry index does not
  // stop kind 3, which resolves no key.
  SetUp();
  g.Write<u8>(op + 16, 1);
  EXPECT_EQ(Run(1), 1.0f);
  EXPECT_EQ(g.Read<u64>(world + kPendingMap), 0x3A00'0000'0000'0010u);
  SetUp();
  g.Write<u8>(op + 32, 1);
  g.Write<u32>(op + 36, Element(9.0f));
  EXPECT_EQ(Run(7), 0.0f);  // other kinds still resolve the entry key
  EXPECT_EQ(Run(3), 1.0f);
  EXPECT_TRUE(Marked());
}

TEST_F(LoadMapOpTest, ReenteringTakesTheActiveMapAndThePendingEntryWhenItsIndexIsUnset) {
  g.Write<u8>(op + 32, 1);  // by index, with no index element
  EXPECT_EQ(Run(2), 1.0f);
  EXPECT_EQ(g.Read<u64>(world + kPendingMap), 0xAC71'0000'0000'00A1u);
  EXPECT_EQ(g.Read<u64>(world + kPendingEntry), 0x5E5E'0000'0000'0002u);
  EXPECT_TRUE(Marked());

  SetUp();
  g.Write<u32>(kActiveGlobal, 0);
  EXPECT_EQ(Run(2), 0.0f);
  EXPECT_FALSE(Requested());
  EXPECT_EQ(Run(0), 1.0f);  // other kinds run without an active map, marking nothing
  EXPECT_TRUE(Requested());
}

TEST_F(LoadMapOpTest, WithoutAWorldObjectNothingIsRequestedAndByIndexKeysFallBackToLiterals) {
  g.Write<u32>(kWorldGlobal, 0);
  g.Write<u8>(op + 16, 1);
  g.Write<u32>(op + 20, Element(99.0f));  // would be past any table
  for (s32 kind : {0, 1, 2, 4}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(Run(kind), 0.0f);
    EXPECT_FALSE(Marked());
    EXPECT_FALSE(Requested());
    EXPECT_EQ(g.Read<u32>(kArgumentA), 0u);
  }
  EXPECT_EQ(Run(3), 1.0f);
  EXPECT_TRUE(Marked());
  EXPECT_EQ(Run(6), 1.0f);
  u32 out = env.Alloc(8);
  EXPECT_TRUE(LoadMapOpResolveMapKey(g, op, out));
  EXPECT_EQ(g.Read<u64>(out), 0x11AA'0000'0000'0001u);
}

TEST_F(LoadMapOpTest, AClosedStateGateStopsEveryKind) {
  env.FakeAt(kCheckStateGate, "CheckStateGate").Returns(0);
  for (s32 kind : {0, 3, 7}) {
    EXPECT_EQ(Run(kind), 0.0f);
    EXPECT_FALSE(Marked());
    EXPECT_FALSE(Requested());
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
