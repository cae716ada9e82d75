// Tracked elements on trees built in guest memory: construction defaults,
// the child ring (unlink, reorder, indices), the walk for the outermost
// flagged ancestor, the definition's name, and rings or chains that never
// end.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_element.h"
#include "guest/script/routines.h"
#include "guest/core/testing/heap_world.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

namespace routine = guest::script::elements::routine;
namespace title = guest::core::title;

constexpr u32 kOtherGetter = 0x823FE734;
constexpr u32 kFmin = 0xC1200000, kFmax = 0x41200000, kOne = 0x3F800000;

class TrackedElementTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    core::testing::HeapTest::SetUp();
    const u32 root = env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
    const u32 element = env.Call<u32>(core::address::kRegisterType, 0u, 0u, 0x1EC64893u, root, 0u, 0u, 0u, 0u);
    const u32 other = env.Call<u32>(core::address::kRegisterType, 0u, 0u, 7777u, root, 0u, 0u, 0u, 0u);
    env.FakeAt(AddressOf(guest::script::routine::BaseClassAGetType)).Returns(element);
    env.FakeAt(kOtherGetter).Returns(other);
    element_table_ = env.Alloc(4 * 40);
    g.Write<u32>(element_table_, AddressOf(guest::script::routine::BaseClassAGetType));
    other_table_ = env.Alloc(4 * 40);
    g.Write<u32>(other_table_, kOtherGetter);
    g.Write<u32>(title::kFloatOne, kOne);
    g.Write<u32>(title::kBoxEmptyMin, kFmin);
    g.Write<u32>(title::kBoxHigh, kFmax);
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(title::kElementScale + 4 * i, 0x40000000 + i);
  }
  u32 Element(u32 parent = 0, u32 flags = 0) {
    const u32 e = env.Alloc(304);
    env.Call<u32>(AddressOf(routine::TrackedElementConstruct), e, parent);
    g.Write<u32>(e, element_table_);
    g.Write<u32>(e + 24, flags);
    return e;
  }
  u32 NonElement() {
    const u32 o = env.Alloc(304);
    g.Write<u32>(o, other_table_);
    return o;
  }
  // Links the children into a closed ring under the parent, in order.
  void Ring(u32 parent, const std::vector<u32>& children) {
    g.Write<u32>(parent + 28, children.empty() ? 0 : children[0]);
    for (size_t i = 0; i < children.size(); ++i) {
      g.Write<u32>(children[i] + 4, parent);
      g.Write<u32>(children[i] + 36, children[(i + 1) % children.size()]);
      g.Write<u32>(children[i] + 32, children[(i + children.size() - 1) % children.size()]);
    }
  }
  // The ring read along +36 from the first child, checking the +32 links.
  std::vector<u32> Order(u32 parent) {
    std::vector<u32> out;
    const u32 first = g.Read<u32>(parent + 28);
    if (first == 0) return out;
    u32 at = first;
    do {
      out.push_back(at);
      const u32 next = g.Read<u32>(at + 36);
      EXPECT_EQ(g.Read<u32>(next + 32), at) << "back link";
      at = next;
    } while (at != first && out.size() < 64);
    return out;
  }
  s32 Index(u32 e) { return env.Call<s32>(AddressOf(routine::TrackedElementGetChildIndex), e); }
  void Move(u32 e, s32 index) { env.Call<void>(AddressOf(routine::TrackedElementSetChildIndex), e, index); }
  u32 Top(u32 e) { return env.Call<u32>(AddressOf(routine::TrackedElementFindTopFlaggedAncestor), e); }

  u32 Counted(const std::vector<u32>& words) { return testing::CountedWords(env, g, words); }
  u32 element_table_ = 0, other_table_ = 0;
};

TEST_F(TrackedElementTest, ConstructionSetsEveryFieldToItsStartValue) {
  const u32 e = env.Alloc(304);
  for (u32 i = 0; i < 304; i += 4) g.Write<u32>(e + i, 0xA5A5A5A5);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::TrackedElementConstruct), e, 0x1234u), e);
  EXPECT_EQ(g.Read<u32>(e), title::kTrackedElementVtable);
  EXPECT_EQ(g.Read<u32>(e + 4), 0x1234u) << "stored as it is";
  for (const u32 at : {8u, 12u, 16u, 24u, 28u, 32u, 36u}) EXPECT_EQ(g.Read<u32>(e + at), 0u) << at;
  EXPECT_EQ(g.Read<u32>(e + 20), 0xA5A5A5A5u) << "the host is not written";
  EXPECT_EQ(g.Read<u8>(e + 40), 5);
  for (const u32 box : {48u, 272u}) {
    for (u32 i = 0; i < 12; i += 4) EXPECT_EQ(g.Read<u32>(e + box + i), kFmin) << box + i;
    EXPECT_EQ(g.Read<u32>(e + box + 12), 0xA5A5A5A5u) << "w lane not set";
  }
  for (const u32 box : {64u, 288u}) {
    for (u32 i = 0; i < 12; i += 4) EXPECT_EQ(g.Read<u32>(e + box + i), kFmax) << box + i;
  }
  for (const u32 v : {80u, 96u, 128u, 144u, 160u}) {
    for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<u32>(e + v + i), 0u) << v + i;
  }
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(e + 112 + 4 * i), 0x40000000 + i);
  EXPECT_EQ(g.Read<u32>(e + 176), kOne);
  EXPECT_EQ(g.Read<u32>(e + 192), 0u);
  EXPECT_EQ(g.Read<u32>(e + 196), kOne);
  const u32 rows = env.Alloc(64);
  env.Call<void>(AddressOf(guest::render::routine::GetVmxConstants), rows);
  for (u32 i = 0; i < 64; i += 4) EXPECT_EQ(g.Read<u32>(e + 208 + i), g.Read<u32>(rows + i)) << i;
}

TEST_F(TrackedElementTest, DefinitionNameAndFloatPair) {
  const u32 e = Element(), text = env.Alloc(64);
  const char kUnknown[] = "unknown";
  for (size_t i = 0; i < sizeof kUnknown; ++i) g.Write<u8>(title::kLanguageUnknownText + static_cast<u32>(i), kUnknown[i]);
  auto Name = [&] {
    env.Call<void>(AddressOf(routine::TrackedElementGetDefinitionName), e, text);
    std::string s;
    for (u32 at = text; g.Read<u8>(at) != 0; ++at) s += static_cast<char>(g.Read<u8>(at));
    return s;
  };
  EXPECT_EQ(Name(), "unknown");
  const u32 definition = env.Alloc(192);
  const char kName[] = "PanelLeft";
  for (size_t i = 0; i < sizeof kName; ++i) g.Write<u8>(definition + 8 + static_cast<u32>(i), kName[i]);
  g.Write<u32>(e + 12, definition);
  EXPECT_EQ(Name(), "PanelLeft");

  const u32 pair = env.Alloc(16);
  g.Write<u32>(guest::core::title::kFloatZero, 0x3DCCCCCD);
  g.Write<u32>(pair + 8, 7);
  env.Call<void>(AddressOf(routine::InitFloatPair), pair);
  EXPECT_EQ(g.Read<u32>(pair), 0x3DCCCCCDu);
  EXPECT_EQ(g.Read<u32>(pair + 4), 0x3DCCCCCDu);
  EXPECT_EQ(g.Read<u32>(pair + 8), 7u);
}

TEST_F(TrackedElementTest, UnlinkTakesTheElementOutOfRingAndIdTableOnlyWithAParent) {
  const u32 owner = env.Alloc(256), p = Element();
  const u32 a = Element(), b = Element(), c = Element();
  Ring(p, {a, b, c});
  g.Write<u32>(owner + 96, Counted({a, b, c}));
  for (const u32 e : {a, b, c}) g.Write<u32>(e + 16, owner);
  g.Write<u32>(a + 8, 0x00010000), g.Write<u32>(b + 8, 0x00020001), g.Write<u32>(c + 8, 0x00030002);
  const u32 slots = g.Read<u32>(owner + 96);

  env.Call<void>(AddressOf(routine::TrackedElementUnlink), a);  // the first child
  EXPECT_EQ(Order(p), (std::vector<u32>{b, c}));
  EXPECT_EQ(g.Read<u32>(a + 4), 0u);
  EXPECT_EQ(g.Read<u32>(a + 32), 0u);
  EXPECT_EQ(g.Read<u32>(a + 36), 0u);
  EXPECT_EQ(g.Read<u32>(slots), 0u);
  EXPECT_EQ(g.Read<u32>(slots + 4), b);

  env.Call<void>(AddressOf(routine::TrackedElementUnlink), c);
  env.Call<void>(AddressOf(routine::TrackedElementUnlink), b);  // the only child
  EXPECT_EQ(g.Read<u32>(p + 28), 0u);
  EXPECT_EQ(g.Read<u32>(slots + 4), 0u);

  // Without a parent (none, or not an element) nothing happens at all.
  const u32 lone = Element(), odd = Element(NonElement());
  for (const u32 e : {lone, odd}) {
    g.Write<u32>(e + 16, owner);
    g.Write<u32>(e + 8, 0x00040000);
    g.Write<u32>(slots, e);
    env.Call<void>(AddressOf(routine::TrackedElementUnlink), e);
    EXPECT_EQ(g.Read<u32>(slots), e);
  }
  EXPECT_NE(g.Read<u32>(odd + 4), 0u);
}

TEST_F(TrackedElementTest, SetChildIndexMovesWithinTheRing) {
  struct Case {
    const char* name;
    u32 moved;  // index into {a, b, c, d}
    s32 index;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"negative", 2, -3, {2, 0, 1, 3}}, {"zero", 3, 0, {3, 0, 1, 2}},      {"middle", 0, 2, {1, 2, 0, 3}},
      {"last", 1, 3, {0, 2, 3, 1}},      {"past the end", 0, 9, {1, 2, 3, 0}}, {"first to 1", 0, 1, {1, 0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 p = Element();
    const std::vector<u32> kids = {Element(), Element(), Element(), Element()};
    Ring(p, kids);
    Move(kids[c.moved], c.index);
    std::vector<u32> want;
    for (const int i : c.want) want.push_back(kids[i]);
    EXPECT_EQ(Order(p), want);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Index(want[i]), static_cast<s32>(i));
  }
  // The only child stays linked to itself; a parent without children leaves
  // the element unlinked; a non-element parent moves nothing.
  const u32 p = Element(), only = Element();
  Ring(p, {only});
  Move(only, 5);
  EXPECT_EQ(Order(p), std::vector<u32>{only});
  EXPECT_EQ(g.Read<u32>(only + 32), only);
  const u32 empty = Element(), loose = Element(empty);
  Move(loose, 0);
  EXPECT_EQ(g.Read<u32>(empty + 28), 0u);
  EXPECT_EQ(g.Read<u32>(loose + 36), 0u);
  EXPECT_EQ(Index(loose), -1);
  const u32 q = NonElement(), x = Element(), y = Element();
  Ring(q, {x, y});
  Move(y, 0);
  EXPECT_EQ(g.Read<u32>(q + 28), x);
  EXPECT_EQ(Index(y), -1);
}

TEST_F(TrackedElementTest, GetChildIndexOfAnElementOutsideItsParentsRing) {
  const u32 p = Element(), a = Element(), b = Element(), stray = Element(p);
  Ring(p, {a, b});
  EXPECT_EQ(Index(a), 0);
  EXPECT_EQ(Index(b), 1);
  EXPECT_EQ(Index(stray), -1);
  EXPECT_EQ(Index(Element()), -1);
}

TEST_F(TrackedElementTest, TopFlaggedAncestorIsTheOutermostOfTheFirstFlaggedRun) {
  // element -> A (flag) -> B (flag) -> C -> D (flag)
  const u32 d = Element(0, 0x10), c = Element(d), b = Element(c, 0x10), a = Element(b, 0x11), e = Element(a);
  EXPECT_EQ(Top(e), b);
  EXPECT_EQ(Top(a), b);
  EXPECT_EQ(Top(b), d) << "C breaks the run: the next run above counts";
  EXPECT_EQ(Top(c), d);
  EXPECT_EQ(Top(d), d) << "no parent: the element itself when flagged";
  EXPECT_EQ(Top(Element()), 0u);
  const u32 under_odd = Element(NonElement(), 0x10);
  EXPECT_EQ(Top(under_odd), under_odd);
  EXPECT_EQ(Top(Element(NonElement())), 0u);
}

TEST_F(TrackedElementTest, DamagedRingsAndChainsAreCutOff) {
  // A ring that loops among later children without returning to the first.
  const u32 p = Element(), a = Element(), b = Element(), c = Element(), out = Element();
  Ring(p, {a, b, c});
  g.Write<u32>(c + 36, b);  // c -> b -> c -> ...
  g.Write<u32>(out + 4, p);
  EXPECT_EQ(Index(out), -1);
  EXPECT_EQ(Index(c), 2);
  Move(out, 1000000);  // appended before the first child
  EXPECT_EQ(g.Read<u32>(a + 32), out);
  EXPECT_EQ(g.Read<u32>(out + 36), a);

  // A parent chain of 5,000 unflagged elements, and a cycle.
  u32 deep = Element();
  for (int i = 0; i < 5000; ++i) deep = Element(deep);
  EXPECT_EQ(Top(deep), 0u);
  const u32 x = Element(), y = Element(x);
  g.Write<u32>(x + 4, y);
  EXPECT_EQ(Top(y), 0u);
  g.Write<u32>(x + 24, 0x10);
  g.Write<u32>(y + 24, 0x10);
  EXPECT_EQ(Top(y), y) << "an all-flagged cycle ends at the step limit";
}


// ---------------------------------------------------------------------------
// Destruction and the definition's sized load

// Deleting destructors (slot 9) that run the base destructor and note the
// element; `stuck` ignores the call.
class TrackedElementPassTest : public TrackedElementTest {
 protected:
  void SetUp() override {
    TrackedElementTest::SetUp();
    guest::math::testing::PutMathTitleData(env);
    // The base type's own table, which the destructor stores first.
    env.PutTitleVtable(title::kTrackedElementVtable, {AddressOf(guest::script::routine::BaseClassAGetType)});
    auto& del = env.AddFake("delete");
    del.Does([this](PPCContext& c, u8*) {
      const u32 e = c.r3.u32;
      deleted.push_back(e);
      g.CallAt(AddressOf(routine::TrackedElementDestroy), e);
    });
    g.Write<u32>(element_table_ + 4 * 9, del.address());
    stuck_table_ = env.Alloc(4 * 40);
    for (u32 i = 0; i < 40; ++i) g.Write<u32>(stuck_table_ + 4 * i, g.Read<u32>(element_table_ + 4 * i));
    g.Write<u32>(stuck_table_ + 4 * 9, env.AddFake("stuck delete").address());
    g.Write<float>(guest::core::title::kFloatZero, 0.0f);
    g.Write<float>(title::kFloatHalf, 0.5f);
    g.Write<float>(title::kDepthBias1, 1.0f);
    g.Write<float>(title::kFloatOne, 1.0f);
    // Sine and cosine of degrees, as the title's angle unit.
    env.FakeAt(AddressOf(guest::math::routine::SinCos)).Does([this](PPCContext& c, u8*) {
      const double radians = c.f[1] * std::numbers::pi / 180.0;
      g.Write<float>(c.r4.u32, static_cast<float>(std::sin(radians)));
      g.Write<float>(c.r5.u32, static_cast<float>(std::cos(radians)));
    });
  }
  void Vec(u32 at, float x, float y, float z, float w = 0.0f) {
    g.Write<float>(at, x), g.Write<float>(at + 4, y), g.Write<float>(at + 8, z), g.Write<float>(at + 12, w);
  }
  void Box(u32 e, float x0, float z0, float x1, float z1) {
    Vec(e + 48, x0, 0.0f, z0);
    Vec(e + 64, x1, 0.0f, z1);
  }
  // Minimum above maximum in x, y and z.
  void Empty(u32 e) {
    Vec(e + 48, 1.0f, 1.0f, 1.0f);
    Vec(e + 64, 0.0f, 0.0f, 0.0f);
  }
  std::vector<u32> deleted;
  u32 stuck_table_ = 0;
};

TEST_F(TrackedElementPassTest, DestructorDeletesEachSubtreeThenLeavesItsParent) {
  const u32 top = Element(), p = Element(), a = Element(), a1 = Element(), b = Element(), sibling = Element();
  Ring(top, {sibling, p});
  Ring(p, {a, b});
  Ring(a, {a1});
  env.Call<void>(AddressOf(routine::TrackedElementDestroy), p);
  EXPECT_EQ(deleted, (std::vector<u32>{a, a1, b}));
  for (const u32 e : {a, a1, b}) EXPECT_EQ(g.Read<u32>(e), guest::core::title::kRootVtable);
  EXPECT_EQ(g.Read<u32>(p), guest::core::title::kRootVtable);
  EXPECT_EQ(g.Read<u32>(p + 28), 0u);
  EXPECT_EQ(g.Read<u32>(p + 4), 0u);
  EXPECT_EQ(Order(top), std::vector<u32>{sibling});

  // A child whose deleting destructor leaves it in the ring is not deleted
  // again; a 5,000-deep chain of first children is cut at the depth cap.
  const u32 q = Element(), odd = Element();
  Ring(q, {odd});
  g.Write<u32>(odd, stuck_table_);
  env.Call<void>(AddressOf(routine::TrackedElementDestroy), q);
  EXPECT_EQ(g.Read<u32>(q), guest::core::title::kRootVtable);
  std::vector<u32> chain{Element()};
  for (int i = 0; i < 5000; ++i) {
    chain.push_back(Element());
    Ring(chain[chain.size() - 2], {chain.back()});
  }
  deleted.clear();
  env.Call<void>(AddressOf(routine::TrackedElementDestroy), chain[0]);
  const size_t n = deleted.size();
  ASSERT_GT(n, 100u);
  ASSERT_LT(n, 1000u);
  EXPECT_EQ(g.Read<u32>(chain[n + 1] + 4), 0u) << "the first element below the cap is detached";
  EXPECT_EQ(g.Read<u32>(chain[n + 1]), element_table_) << "and not deleted";
}

TEST_F(TrackedElementPassTest, DefinitionSizedLoadTracesSettingsThenLoadsTheRingInOrder) {
  std::vector<std::string> calls;
  auto note = [&](u32 address, const char* name, bool value) {
    env.FakeAt(address).Does([&calls, name, value](PPCContext& c, u8*) {
      calls.push_back(std::string(name) + (value ? " " + std::to_string(c.r4.u32) : ""));
    });
  };
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized)).Does([&calls](PPCContext& c, u8*) {
    calls.push_back("begin " + std::to_string(c.r4.u32) + " version " + std::to_string(c.r5.u32));
  });
  note(AddressOf(guest::script::routine::LoadEmptySizedChunk), "base", false);
  note(AddressOf(guest::script::routine::EmptyHook), "trace", true);
  note(AddressOf(guest::core::routine::LoadPolymorphicArray), "array", false);
  note(AddressOf(guest::core::routine::LoadPolymorphicObject), "object", true);
  note(AddressOf(guest::core::routine::ChunkReaderEndSized), "end", false);
  const u32 d = env.Alloc(192), r0 = env.Alloc(80), r1 = env.Alloc(80), r2 = env.Alloc(80);
  for (u32 at = 52; at < 180; at += 4) g.Write<u32>(d + at, at);
  g.Write<u8>(d + 108, 9);
  g.Write<u32>(d + 60, r0);
  g.Write<u32>(r0 + 68, r1), g.Write<u32>(r1 + 68, r2), g.Write<u32>(r2 + 68, r0);
  env.Call<void>(AddressOf(routine::ElementDefinitionLoadSized), d, 0x5000u);
  std::vector<std::string> expected{"begin 20480 version 7", "base", "trace 52", "trace 56", "array"};
  for (const u32 at : {80u, 84u, 88u, 92u, 96u, 100u}) expected.push_back("trace " + std::to_string(at));
  expected.push_back("trace " + std::to_string(g.Read<u16>(d + 104)));
  expected.push_back("trace " + std::to_string(g.Read<u16>(d + 106)));
  expected.push_back("trace 9");
  for (const u32 v : {112u, 128u, 144u, 160u}) {
    for (const u32 lane : {0u, 4u, 8u}) expected.push_back("trace " + std::to_string(v + lane));
  }
  expected.push_back("trace 176");
  expected.push_back("trace 3");
  for (const u32 r : {r0, r1, r2}) expected.push_back("object " + std::to_string(r));
  expected.push_back("end");
  EXPECT_EQ(calls, expected);
}

// ---------------------------------------------------------------------------
// Matrices, against a reference that follows the math library's rounding:
// row i of A·B = ((A_i.x·B_0 [+ B_3 for row 3]) + A_i.y·B_1) + A_i.z·B_2.

struct M4 {
  float m[4][4];
};

M4 Affine(const M4& a, const M4& b) {
  M4 out{};
  for (int i = 0; i < 4; ++i) {
    for (int l = 0; l < 4; ++l) {
      float t = a.m[i][0] * b.m[0][l];
      if (i == 3) t = t + b.m[3][l];
      t = a.m[i][1] * b.m[1][l] + t;
      out.m[i][l] = a.m[i][2] * b.m[2][l] + t;
    }
  }
  return out;
}

class TrackedElementMatrixTest : public TrackedElementPassTest {
 protected:
  M4 Read(u32 at) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
      for (int l = 0; l < 4; ++l) r.m[i][l] = g.Read<float>(at + 16 * i + 4 * l);
    return r;
  }
  float L(u32 e, u32 v, int lane) { return g.Read<float>(e + v + 4 * lane); }
  // The element's local matrix by the title's recipe.
  M4 Local(u32 e, bool extra) {
    const u32 rot = env.Alloc(64);
    env.Call<void>(AddressOf(guest::math::routine::MatrixFromThreeAngles), rot, L(e, 96, 0), L(e, 96, 1), L(e, 96, 2));
    M4 r = Read(rot), m{};
    for (int i = 0; i < 3; ++i)
      for (int l = 0; l < 4; ++l) m.m[i][l] = r.m[i][l] * L(e, 112, i);
    for (int l = 0; l < 4; ++l) {
      m.m[3][l] = L(e, 80, l) + L(e, 144, l);
      if (extra) m.m[3][l] = m.m[3][l] + L(e, 160, l);
    }
    M4 p{};
    for (int i = 0; i < 3; ++i) p.m[i][i] = 1.0f;
    for (int l = 0; l < 4; ++l) p.m[3][l] = L(e, 128, l);
    return Affine(p, m);
  }
  u32 Placed(u32 parent, float k) {
    const u32 e = Element(parent, 0x101);
    Vec(e + 80, 1.1f * k, -2.3f, 3.7f + k);
    Vec(e + 96, 30.0f * k, 12.5f, -47.0f + k);
    Vec(e + 112, 1.5f, 0.7f * k, 3.1f);
    Vec(e + 128, 0.3f, -1.7f * k, 2.9f);
    Vec(e + 144, 0.01f * k, 0.2f, -0.3f);
    Vec(e + 160, 10.1f, 5.3f, -7.9f * k);
    return e;
  }
  void ExpectBits(const M4& got, const M4& want, const char* what) {
    for (int i = 0; i < 4; ++i)
      for (int l = 0; l < 4; ++l)
        EXPECT_EQ(std::bit_cast<u32>(got.m[i][l]), std::bit_cast<u32>(want.m[i][l])) << what << " row " << i << " lane " << l;
  }
};

TEST_F(TrackedElementMatrixTest, LocalAndWorldMatricesAreBitExactAndClearTheDirtyBit) {
  const u32 root = Placed(NonElement(), 1.0f), mid = Placed(root, 0.37f), leaf = Placed(mid, -2.9f);
  const u32 out = env.Alloc(64);
  for (const u8 extra : {u8{0}, u8{1}}) {
    g.Write<u32>(leaf + 24, 0x101);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::TrackedElementComputeLocalMatrix), out, leaf, extra), out);
    ExpectBits(Read(out), Local(leaf, extra != 0), extra ? "local with extra" : "local without extra");
    EXPECT_EQ(g.Read<u32>(leaf + 24), 0x1u);
  }
  for (const u32 e : {root, mid, leaf}) g.Write<u32>(e + 24, 0x101);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::TrackedElementComputeWorldMatrix), out, leaf), out);
  ExpectBits(Read(out), Affine(Local(leaf, true), Affine(Local(mid, true), Local(root, true))), "world");
  for (const u32 e : {root, mid, leaf}) EXPECT_EQ(g.Read<u32>(e + 24), 0x1u) << "every level clears 0x100";
  // A root under a non-element: its local matrix is its world matrix.
  env.Call<u32>(AddressOf(routine::TrackedElementComputeWorldMatrix), out, root);
  ExpectBits(Read(out), Local(root, true), "root world");
  // The pivot (1, 0, 0) moves the translation row by the scaled row 0.
  const u32 plain = Element();
  Vec(plain + 112, 2.0f, 3.0f, 4.0f);
  Vec(plain + 128, 1.0f, 0.0f, 0.0f);
  env.Call<u32>(AddressOf(routine::TrackedElementComputeLocalMatrix), out, plain, u8{1});
  EXPECT_EQ(g.Read<float>(out + 48), 2.0f);
  EXPECT_EQ(g.Read<float>(out + 52), 0.0f);
}

TEST_F(TrackedElementMatrixTest, SnapshotKeepsFlagsAsTheyWereAndFreezesMatrixAndBox) {
  const u32 e = Placed(0, 0.8f);
  g.Write<u32>(e + 24, 0x10105);
  g.Write<float>(e + 176, 0.625f);
  Box(e, -1.5f, -2.5f, 3.5f, 4.5f);
  const M4 want = Local(e, true);
  g.Write<u32>(e + 24, 0x10105);
  env.Call<void>(AddressOf(routine::TrackedElementCommitSnapshot), e);
  EXPECT_EQ(g.Read<u32>(e + 192), 0x10105u);
  EXPECT_EQ(g.Read<u32>(e + 24), 0x10005u);
  EXPECT_EQ(g.Read<float>(e + 196), 0.625f);
  ExpectBits(Read(e + 208), want, "snapshot");
  for (u32 i = 0; i < 32; i += 4) EXPECT_EQ(g.Read<u32>(e + 272 + i), g.Read<u32>(e + 48 + i)) << i;
}

// ---------------------------------------------------------------------------
// Layout

class TrackedElementLayoutTest : public TrackedElementPassTest {
 protected:
  void SetUp() override {
    TrackedElementPassTest::SetUp();
    Build();
  }
  // A fresh tree: the owner (default entry at +112), a parent and two of its
  // children, each with a definition and an id.
  void Build() {
    owner = env.Alloc(512);
    env.Call<u32>(AddressOf(routine::TrackedElementConstruct), owner + 112, 0u);
    g.Write<u32>(owner + 112, element_table_);
    parent = Element(), self = Element(), sibling = Element();
    Ring(parent, {self, sibling});
    g.Write<u32>(owner + 96, Counted({0, parent, self, sibling}));
    u32 id = 1;
    for (const u32 e : {parent, self, sibling}) {
      g.Write<u32>(e + 16, owner);
      g.Write<u32>(e + 8, 0x00010000 * id + id);
      g.Write<u32>(e + 12, env.Alloc(192));
      ++id;
    }
    Box(parent, 0.0f, 0.0f, 10.0f, 20.0f);
    Box(self, -1.0f, -2.0f, 3.0f, 6.0f);
    Vec(self + 128, 0.125f, 0.0f, 0.375f);
    Box(sibling, 2.0f, 1.0f, 6.0f, 5.0f);
    Vec(sibling + 80, 100.0f, 0.0f, 200.0f);
    Vec(sibling + 128, 0.5f, 0.0f, 0.25f);
    Vec(sibling + 144, 7.0f, 0.0f, 9.0f);
    Box(owner + 112, 1.0f, 1.0f, 3.0f, 3.0f);
    Vec(owner + 112 + 144, 0.25f, 0.0f, 0.75f);
    for (const u32 e : {self, sibling}) g.Write<u8>(e + 40, 0);
  }
  u32 Id(u32 e) { return g.Read<u32>(e + 8); }
  void Anchor(u32 e, u32 axis, u32 id, u8 own, u8 target) {
    const u32 d = g.Read<u32>(e + 12);
    g.Write<u32>(d + 96 + 4 * axis, id);
    g.Write<u8>(d + 104 + axis, own);
    g.Write<u8>(d + 106 + axis, target);
  }
  float Lay(u32 e, u32 axis) {
    env.Call<void>(AddressOf(routine::TrackedElementLayoutAxis), e, axis);
    return g.Read<float>(e + 144 + (axis == 0 ? 0 : 8));
  }
  u32 owner = 0, parent = 0, self = 0, sibling = 0;
};

TEST_F(TrackedElementLayoutTest, OffsetPutsTheOwnPointOnTheAnchorsPoint) {
  struct Case {
    const char* name;
    int anchor;  // 0 parent, 1 sibling, 2 default entry, 3 id 0, 4 stale id
    u32 axis;
    u8 own, target, pivot_mode;
    bool empty_self, empty_anchor;
    float expected;
  };
  const Case cases[] = {
      {"parent min/min", 0, 0, 0, 0, 0, false, false, 0.0f - -1.0f},
      {"parent centre/centre z", 0, 1, 1, 1, 0, false, false, 10.0f - 2.0f},
      {"parent max/max with pivot", 0, 0, 2, 2, 5, false, false, 10.0f - (0.125f + 3.0f)},
      {"parent, unknown modes", 0, 0, 7, 9, 0, false, false, 0.0f},
      {"sibling max/min with pivot", 1, 0, 2, 0, 5, false, false, (7.0f + 2.0f + (100.0f + 0.5f)) - 3.125f},
      {"sibling centre z", 1, 1, 1, 1, 0, false, false, (9.0f + 3.0f + (200.0f + 0.25f)) - 2.0f},
      {"default entry", 2, 0, 0, 2, 0, false, false, 0.25f + 3.0f - -1.0f},
      {"both empty, sibling", 1, 0, 1, 1, 5, true, true, 7.0f},
      {"both empty, parent", 0, 1, 1, 1, 5, true, true, 0.0f},
      {"id 0", 3, 0, 0, 0, 0, false, false, 0.0f},
      {"stale id", 4, 1, 0, 0, 0, false, false, 0.0f},
  };
  const u32 stale = 0x00090002;  // slot 2 holds an element with another id
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build();
    const u32 ids[] = {Id(parent), Id(sibling), 0x7FFFFFFF, 0, stale};
    Anchor(self, c.axis, ids[c.anchor], c.own, c.target);
    g.Write<u8>(self + 40, c.pivot_mode);
    if (c.empty_self) Empty(self);
    if (c.empty_anchor) Empty(c.anchor == 0 ? parent : sibling);
    g.Write<float>(self + 144 + (c.axis == 0 ? 0 : 8), 55.0f);
    g.Write<u32>(self + 24, 0);
    g.Write<u32>(sibling + 24, 0x10000);  // already laid out
    EXPECT_EQ(Lay(self, c.axis), c.expected);
    const bool moved = c.expected != 55.0f;
    EXPECT_EQ(g.Read<u32>(self + 24), c.anchor >= 3 ? 0x10000u : (moved ? 0x10500u : 0x10000u));
  }
}

TEST_F(TrackedElementLayoutTest, UnchangedInputsWriteNothingAndMutualAnchorsStop) {
  Anchor(self, 0, Id(parent), 0, 0);
  Lay(self, 0);
  g.Write<u32>(self + 24, 0);
  EXPECT_EQ(Lay(self, 0), 1.0f);
  EXPECT_EQ(g.Read<u32>(self + 24), 0x10000u) << "no 0x100 or 0x400 when nothing changes";
  g.Write<u32>(self + 144, 0x7FC00000);  // a NaN offset is always rewritten
  g.Write<u32>(self + 24, 0);
  EXPECT_EQ(Lay(self, 0), 1.0f);
  EXPECT_EQ(g.Read<u32>(self + 24), 0x10500u);

  // self and sibling anchor on each other (min on max).
  Anchor(self, 0, Id(sibling), 0, 2);
  Anchor(sibling, 0, Id(self), 0, 2);
  g.Write<float>(self + 144, 1.0f), g.Write<float>(sibling + 144, 7.0f);
  g.Write<u32>(self + 24, 0), g.Write<u32>(sibling + 24, 0);
  const float sibling_new = (1.0f + 3.0f + (0.0f + 0.125f)) - 2.0f;
  const float self_new = (sibling_new + 6.0f + (100.0f + 0.5f)) - -1.0f;
  EXPECT_EQ(Lay(self, 0), self_new);
  EXPECT_EQ(g.Read<float>(sibling + 144), sibling_new);

  // An anchor without a definition keeps its offset and is not followed.
  const u32 bare = Element();
  g.Write<u32>(bare + 16, owner), g.Write<u32>(bare + 8, 0x00050004);
  g.Write<u32>(owner + 96, Counted({0, parent, self, sibling, bare}));
  Vec(bare + 144, 4.0f, 0.0f, 4.0f);
  Empty(bare);
  Anchor(self, 1, 0x00050004, 0, 0);
  g.Write<u32>(self + 24, 0);
  EXPECT_EQ(Lay(self, 1), 4.0f - -2.0f);
  EXPECT_EQ(g.Read<float>(bare + 152), 4.0f);
  EXPECT_EQ(g.Read<u32>(bare + 24), 0x10000u);
}

TEST_F(TrackedElementLayoutTest, CentreModeOfTheTargetIsOneFusedStep) {
  // With H = 0.1 and the offset the negated rounded product, the fused step
  // leaves the product's rounding error where separate steps leave zero.
  g.Write<float>(title::kFloatHalf, 0.1f);
  Anchor(self, 0, Id(sibling), 5, 1);
  Box(sibling, 0.0f, 0.0f, 1.0f / 3.0f, 0.0f);
  Vec(sibling + 80, 0.0f, 0.0f, 0.0f);
  Vec(sibling + 128, 0.0f, 0.0f, 0.0f);
  const float sum = 0.0f + 1.0f / 3.0f, rounded = sum * 0.1f;
  Vec(sibling + 144, -rounded, 0.0f, 0.0f);
  g.Write<u32>(sibling + 24, 0x10000);
  const float fused = std::fma(sum, 0.1f, -rounded) + (0.0f + 0.0f);
  const float separate = sum * 0.1f + -rounded;
  ASSERT_NE(fused, separate) << "the inputs must tell the two apart";
  EXPECT_EQ(Lay(self, 0), fused - 0.0f);
}

TEST_F(TrackedElementLayoutTest, PivotFollowsTheModeTable) {
  // extent (4, 8); H = 0.5, H2 = 1.
  const struct {
    u8 mode;
    float x, z;
  } cases[] = {{1, 2, 8}, {2, 0, 8}, {3, 4, 8}, {4, 2, 0}, {5, 0, 0}, {6, 4, 0}, {7, 2, 4}, {8, 0, 4}, {9, 4, 4}, {12, 0, 0}};
  for (const auto& c : cases) {
    Vec(self + 128, 9.0f, 9.0f, 9.0f, 9.0f);
    g.Write<u8>(self + 40, c.mode);
    env.Call<void>(AddressOf(routine::TrackedElementUpdatePivotFromAnchor), self);
    EXPECT_EQ(g.Read<float>(self + 128), c.x) << int{c.mode};
    EXPECT_EQ(g.Read<float>(self + 132), 0.0f) << int{c.mode};
    EXPECT_EQ(g.Read<float>(self + 136), c.z) << int{c.mode};
    EXPECT_EQ(g.Read<float>(self + 140), 9.0f) << "w lane not set";
  }
  Vec(self + 128, 9.0f, 9.0f, 9.0f, 9.0f);
  g.Write<u8>(self + 40, 0);
  env.Call<void>(AddressOf(routine::TrackedElementUpdatePivotFromAnchor), self);
  EXPECT_EQ(g.Read<float>(self + 128), 9.0f) << "mode 0 keeps the pivot";
  g.Write<u8>(self + 40, 5);
  Empty(self);
  env.Call<void>(AddressOf(routine::TrackedElementUpdatePivotFromAnchor), self);
  for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<u32>(self + 128 + i), 0u) << "empty box: the zero vector";
}

}  // namespace
}  // namespace corvale::guest::script
