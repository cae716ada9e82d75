// Tracked elements on trees built in guest memory: construction defaults,
// the child ring (unlink, reorder, indices), the walk for the outermost
// flagged ancestor, the definition's name, and rings or chains that never
// end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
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

}  // namespace
}  // namespace corvale::guest::script
