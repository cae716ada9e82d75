// Bounds of BaseClassA objects: the reset, the flag gates, children rebuilt
// or taken as they stand, placed and united; cut rings and deep trees; the
// half-extent boxes of the two own-bounds extensions.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/math/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"

namespace corvale::guest::script::elements {
namespace {

// The update and the half-extent bounds through the addresses at which the
// bound records' refresh and the element bounds' update reach them.
constexpr u32 kUpdateBounds = AddressOf(routine::RecomputeElementBounds), kHalfExtents = AddressOf(routine::ElementBoundsBaseUpdate),
              kTextBounds = 0x823F5D48;
GUEST_FUNCTION(0x823F5D48, TextRefHolderAddTextBounds);
constexpr u32 kSlot30 = 0x823F5D50, kSlot31 = 0x823F5D54;

constexpr float kEmptyMin = 1.0e30f, kEmptyMax = -1.0e30f;
using Box = std::array<float, 6>;  // min x y z, max x y z
constexpr Box kEmpty = {kEmptyMin, kEmptyMin, kEmptyMin, kEmptyMax, kEmptyMax, kEmptyMax};

class BoundsTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, kEmptyMin);
    env.PutTitle<float>(guest::core::title::kBoxHigh, kEmptyMax);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    // Slot 30 puts the object's own contribution (its +400 box) into place;
    // slot 31 notes the flags it sees.
    F(kSlot30).Does([this](PPCContext& c, u8*) {
      const u32 o = c.r3.u32;
      order.push_back(o);
      SetBox(o + 48, GetBox(o + 400));
    });
    F(kSlot31).Does([this](PPCContext& c, u8*) { flags_at_31.push_back(g.Read<u32>(c.r3.u32 + 24)); });
    // The placement moves a box by +100 in x.
    F(AddressOf(guest::math::routine::TransformBox)).Does([this](PPCContext& c, u8*) {
      placed_by.push_back({c.r4.u32, g.Read<u32>(c.r5.u32 + 48)});
      Box b = GetBox(c.r4.u32);
      b[0] += 100.0f, b[3] += 100.0f;
      SetBox(c.r3.u32, b);
    });
    // The child's local matrix: journalled (buffer, child, with the extra
    // translation); the buffer is marked with the child.
    F(AddressOf(routine::TrackedElementComputeLocalMatrix)).Does([this](PPCContext& c, u8*) {
      locals.push_back({c.r3.u32, c.r4.u32, c.r5.u32 & 0xFF});
      g.Write<u32>(c.r3.u32 + 48, c.r4.u32);
    });
    vtable = env.Alloc(4 * 40);
    g.Write<u32>(vtable + 4 * 30, kSlot30);
    g.Write<u32>(vtable + 4 * 31, kSlot31);
  }
  Box GetBox(u32 at) {
    Box b;
    for (u32 i = 0; i < 3; ++i) b[i] = g.Read<float>(at + 4 * i), b[3 + i] = g.Read<float>(at + 16 + 4 * i);
    return b;
  }
  void SetBox(u32 at, const Box& b) {
    for (u32 i = 0; i < 3; ++i) g.Write<float>(at + 4 * i, b[i]), g.Write<float>(at + 16 + 4 * i, b[3 + i]);
  }
  // An object with flags, its own box (+400) and a box it holds now (+48).
  u32 Element(u32 flags, const Box& own = kEmpty, const Box& held = kEmpty) {
    const u32 o = env.Alloc(432);
    g.Write<u32>(o, vtable);
    g.Write<u32>(o + 24, flags);
    SetBox(o + 400, own);
    SetBox(o + 48, held);
    return o;
  }
  void Ring(u32 parent, const std::vector<u32>& children) {
    g.Write<u32>(parent + 28, children.empty() ? 0 : children[0]);
    for (size_t i = 0; i < children.size(); ++i) {
      g.Write<u32>(children[i] + 4, parent);
      g.Write<u32>(children[i] + 36, children[(i + 1) % children.size()]);
    }
  }
  struct Local {
    u32 buffer, element, with_extra;
    bool operator==(const Local&) const = default;
  };
  u32 vtable = 0;
  std::vector<u32> order, flags_at_31;
  std::vector<Local> locals;
  std::vector<std::pair<u32, u32>> placed_by;  // (box, the element whose local matrix placed it)
};

TEST_F(BoundsTest, RebuildsFromTheOwnContributionAndTheChildrensPlacedBoxes) {
  const Box own = {-1, -2, -3, 1, 2, 3};
  const Box a_own = {0, 0, 0, 1, 1, 1}, a_held = {5, 5, 5, 6, 6, 6};
  struct Case {
    const char* name;
    u32 flags;
    bool rebuild;
    bool children_empty;
    Box expected;
    u32 flags_after;
    size_t slot30_calls;
  } cases[] = {
      {"no bit 0x2: the empty box", 0xA00, true, false, kEmpty, 0x800, 0},
      {"rebuild false: the empty box", 0xA02, false, false, kEmpty, 0x802, 0},
      {"children with empty boxes: only the own box", 0xA02, true, true, own, 0x2, 1},
      {"children as they stand, placed", 0xA02, true, false, {-1, -2, -3, 106, 6, 6}, 0x2, 1},
      {"children rebuilt first", 0x1A02, true, false, {-1, -2, -3, 101, 2, 3}, 0x2, 2},
  };
  for (const Case& k : cases) {
    order.clear(), flags_at_31.clear(), locals.clear(), placed_by.clear();
    const u32 parent = Element(k.flags, own);
    const u32 a = k.children_empty ? Element(0) : Element(0x2, a_own, a_held);
    const u32 b = Element(0);
    Ring(parent, {a, b});
    env.Call(kUpdateBounds, parent, 1u * k.rebuild);
    if (k.slot30_calls > 0) {
      // Each child's box is placed by that child's local matrix, made
      // without the extra translation.
      ASSERT_EQ(locals.size(), 2u) << k.name;
      EXPECT_EQ(std::tie(locals[0].element, locals[0].with_extra, locals[1].element, locals[1].with_extra),
                std::make_tuple(a, 0u, b, 0u))
          << k.name;
      EXPECT_EQ(placed_by, (std::vector<std::pair<u32, u32>>{{a + 48, a}, {b + 48, b}})) << k.name;
    } else {
      EXPECT_TRUE(locals.empty()) << k.name;
    }
    EXPECT_EQ(GetBox(parent + 48), k.expected) << k.name;
    EXPECT_EQ(g.Read<u32>(parent + 24), k.flags_after) << k.name;
    EXPECT_EQ(order.size(), k.slot30_calls) << k.name;
    if (k.slot30_calls > 0) {
      ASSERT_EQ(flags_at_31.size(), k.slot30_calls) << k.name;
      EXPECT_EQ(flags_at_31.back() & 0x1800, 0u) << k.name << ": 0x800 and 0x1000 cleared before slot 31";
      EXPECT_NE(flags_at_31.back() & 0x200, 0u) << k.name << ": 0x200 cleared after it";
      EXPECT_EQ(order.front(), parent) << k.name << ": children are rebuilt after the parent's slot 30";
    }
  }
}

TEST_F(BoundsTest, AnOpenRingIsCutAndADeepTreeIsRebuiltDownToItsBound) {
  // a -> b -> b ...: never back to a.
  const u32 parent = Element(0x1002), a = Element(0x2), b = Element(0x2);
  g.Write<u32>(parent + 28, a);
  g.Write<u32>(a + 36, b);
  g.Write<u32>(b + 36, b);
  env.Call(kUpdateBounds, parent, 1u);
  EXPECT_EQ(g.Read<u32>(parent + 24), 0x2u);

  // A 300-deep chain, each asking for its child first.
  std::vector<u32> chain;
  for (u32 i = 0; i < 300; ++i) chain.push_back(Element(0x1002, {0, 0, 0, 1, 1, 1}));
  for (u32 i = 0; i + 1 < chain.size(); ++i) Ring(chain[i], {chain[i + 1]});
  order.clear();
  env.Call(kUpdateBounds, chain[0], 1u);
  ASSERT_EQ(order.size(), 256u);
  EXPECT_EQ(order[255], chain[255]) << "depth 255 is the deepest rebuilt";
}

TEST_F(BoundsTest, HalfExtentBoxesAreUnitedIntoTheBox) {
  struct Case {
    const char* name;
    u32 fn;
    u32 word12;
    std::array<float, 6> fields;  // +320 +324 | +356 +360 +380 +384
    Box before, expected;
  } cases[] = {
      {"no +12: nothing added", kHalfExtents, 0, {4, -2}, {-1, -1, -1, 1, 1, 1}, {-1, -1, -1, 1, 1, 1}},
      {"into an empty box: the half extents", kHalfExtents, 1, {4, -2}, kEmpty, {-2, -0.0f, 1, 2, 0, -1}},
      {"united with a box", kHalfExtents, 1, {6, 8}, {-1, -1, -1, 1, 1, 1}, {-3, -1, -4, 3, 1, 4}},
      {"text: the larger extents", kTextBounds, 0, {0, 0, 2, 9, 6, 1}, kEmpty, {-3, -0.0f, -4.5f, 3, 0, 4.5f}},
      {"text: the own width, the measured height", kTextBounds, 0, {0, 0, 7, 1, 6, 9}, kEmpty, {-3.5f, -0.0f, -4.5f, 3.5f, 0, 4.5f}},
  };
  // The half extents' parent step is the sized element's size update; the
  // text's is the sheet frame fit, which measures the text into +380/+384
  // (here the case's values, over stale ones).
  std::vector<u32> sized, fitted;
  const Case* now = nullptr;
  F(AddressOf(routine::UpdateElementSize)).Does([&](PPCContext& c, u8*) { sized.push_back(c.r3.u32); });
  F(AddressOf(routine::FittingSheetElementFitFrames)).Does([&](PPCContext& c, u8*) {
    fitted.push_back(c.r3.u32);
    g.Write<float>(c.r3.u32 + 380, now->fields[4]);
    g.Write<float>(c.r3.u32 + 384, now->fields[5]);
  });
  for (const Case& k : cases) {
    now = &k;
    sized.clear();
    fitted.clear();
    const u32 o = Element(0, kEmpty, k.before);
    g.Write<u32>(o + 12, k.word12);
    g.Write<float>(o + 320, k.fields[0]);
    g.Write<float>(o + 324, k.fields[1]);
    g.Write<float>(o + 356, k.fields[2]);
    g.Write<float>(o + 360, k.fields[3]);
    g.Write<float>(o + 380, 1000.0f);
    g.Write<float>(o + 384, 1000.0f);
    env.Call(k.fn, o);
    EXPECT_EQ(GetBox(o + 48), k.expected) << k.name;
    EXPECT_EQ(sized, k.fn == kHalfExtents ? std::vector<u32>{o} : std::vector<u32>{}) << k.name;
    EXPECT_EQ(fitted, k.fn == kTextBounds ? std::vector<u32>{o} : std::vector<u32>{}) << k.name;
  }
}

}  // namespace
}  // namespace corvale::guest::script::elements
