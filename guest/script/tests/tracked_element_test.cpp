// Tracked elements on trees built in guest memory: construction defaults,
// the child ring (unlink, reorder, indices), the walk for the outermost
// flagged ancestor, the definition's name, and rings or chains that never
// end.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/services/services.h"
#include "guest/script/title_data.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_element.h"
#include "guest/script/routines.h"
#include "guest/script/model/walks.h"
#include "guest/core/testing/heap_world.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

namespace routine = guest::script::elements::routine;
namespace title = guest::core::title;

// Serves as the type getter in slot 0 of other_table_. A fake there answers with the second
// registered type, so any object with that table fails the element type check.
constexpr u32 kOtherGetter = 0x823FE734;

// A game object whose +100 word names, with a stale generation, a primary
// object owned by a root with numbered part slots: references to the world
// entries are made against that root, so entry n's key is 0x10000 + n and
// the handle is the primary object's own. Returns that handle.
u32 PutPrimaryObject(guest::testing::GuestEnvironment& env, Guest& g) {
  // The links built here run from the title's game object through its +100 word to the primary
  // object, and from the primary object's owner word to the root. The owner is stored as a live
  // handle rather than as an address, so both objects have to be entered before the references
  // resolve.
  const u32 game = env.Alloc(128), primary = env.Alloc(128), root = env.Alloc(128);
  g.Write<u32>(title::kGameObject, game);
  g.Write<u8>(root + core::kPartFlagsOffset, core::kPartNumberedSlots);
  g.Write<u32>(primary + core::kPartOwnerOffset, testing::EnterLive(g, root, 4002));
  const u32 handle = testing::EnterLive(g, primary, 4001);
  // Adding 0x20000 leaves the low slot bits alone and changes the bits above them. The event tests
  // expect the handle returned here in their references, so a routine that merely passed the +100
  // word on would fail them.
  g.Write<u32>(game + 100, handle + 0x20000);
  return handle;
}
// As floats these words are -10, 10 and 1. The box limits are compared as bit patterns copied from
// title data, so their values only need to differ from each other and from the fill word. Since
// -10 lies below 10, a freshly constructed element does not have an inverted box under this
// fixture.
constexpr u32 kFmin = 0xC1200000, kFmax = 0x41200000, kOne = 0x3F800000;

// Builds real elements in guest memory through the constructor, then swaps in a vtable the tests
// control. Type checks run against two registered types, one for elements and one for everything
// else, and the derived fixtures add behaviour by filling further slots of the same table.
class TrackedElementTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    core::testing::HeapTest::SetUp();
    const u32 root = env.Call<u32>(AddressOf(guest::core::routine::SharedBaseGetType));
    // The element type and the other type are both registered with the shared base's type and not
    // with each other. An object of the second type is therefore a live object with a valid type
    // that still does not count as an element, which the parent checks below rely on.
    const u32 element = env.Call<u32>(core::address::kRegisterType, 0u, 0u, 0x1EC64893u, root, 0u, 0u, 0u, 0u);
    const u32 other = env.Call<u32>(core::address::kRegisterType, 0u, 0u, 7777u, root, 0u, 0u, 0u, 0u);
    env.FakeAt(AddressOf(guest::script::routine::BaseClassAGetType)).Returns(element);
    env.FakeAt(kOtherGetter).Returns(other);
    // Forty slots of four bytes. Slot 0 is the type getter; the later fixtures and tests fill
    // slots such as 9, 17, 19, 25, 32 and 34. A test that makes a routine call another slot has to
    // fill it first.
    element_table_ = env.Alloc(4 * 40);
    g.Write<u32>(element_table_, AddressOf(guest::script::routine::BaseClassAGetType));
    other_table_ = env.Alloc(4 * 40);
    g.Write<u32>(other_table_, kOtherGetter);
    g.Write<u32>(title::kFloatOne, kOne);
    g.Write<u32>(title::kBoxEmptyMin, kFmin);
    g.Write<u32>(title::kBoxHigh, kFmax);
    // Each lane gets its own bit pattern, 0x40000000 to 0x40000003, which is 2.0 and its next
    // three neighbours. A constructor that copied one lane to all four, or mixed up their order,
    // would show.
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(title::kElementScale + 4 * i, 0x40000000 + i);
  }
  // The constructor only stores the parent word, so an element made with a parent is not in that
  // parent's child ring until Ring or a move puts it there. The vtable and flags are written
  // afterwards because construction sets both.
  u32 Element(u32 parent = 0, u32 flags = 0) {
    const u32 e = env.Alloc(304);
    env.Call<u32>(AddressOf(routine::TrackedElementConstruct), e, parent);
    g.Write<u32>(e, element_table_);
    g.Write<u32>(e + 24, flags);
    return e;
  }
  // Runs no constructor: the object is zero-filled apart from its table as far as these tests set
  // it, and its type getter is what makes parent checks turn it down.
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
      // Indices wrap, so the last child points forward to the first. With three children, child 0
      // gets (0 + 3 - 1) % 3 = 2 as its previous one, and a single child points at itself both
      // ways.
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
      // Collects until the walk comes back to the first child or holds 64 entries. The bound makes
      // a wrongly linked ring fail its comparison instead of looping without end.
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
  // Fills the whole object with a marker first, so a field the constructor leaves alone can be
  // told from one it sets to zero. The host word at +20 and the w lanes of the boxes are expected
  // to keep the marker.
  for (u32 i = 0; i < 304; i += 4) g.Write<u32>(e + i, 0xA5A5A5A5);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::TrackedElementConstruct), e, 0x1234u), e);
  EXPECT_EQ(g.Read<u32>(e), title::kTrackedElementVtable);
  EXPECT_EQ(g.Read<u32>(e + 4), 0x1234u) << "stored as it is";
  for (const u32 at : {8u, 12u, 16u, 24u, 28u, 32u, 36u}) EXPECT_EQ(g.Read<u32>(e + at), 0u) << at;
  EXPECT_EQ(g.Read<u32>(e + 20), 0xA5A5A5A5u) << "the host is not written";
  // The start value 5 is one of the pivot modes; the pivot mode test shows it placing the pivot at
  // (0, 0, 0).
  EXPECT_EQ(g.Read<u8>(e + 40), 5);
  // The boxes at +48 and +272 are the current one and the one a snapshot commits. Both start from
  // the same limits, with the minimum at the offset itself and the maximum 16 bytes on.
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
  // Opacity 1 at +176 and its committed copy at +196, with committed flags 0 between them. Drawing
  // goes by the committed flags, so an element that has never been committed is not drawn by its
  // parent.
  EXPECT_EQ(g.Read<u32>(e + 176), kOne);
  EXPECT_EQ(g.Read<u32>(e + 192), 0u);
  EXPECT_EQ(g.Read<u32>(e + 196), kOne);
  // The expected rows come from calling the constants routine itself, so the committed matrix at
  // +208 is checked word for word without writing those constants out here.
  const u32 rows = env.Alloc(64);
  env.Call<void>(AddressOf(guest::render::routine::GetVmxConstants), rows);
  for (u32 i = 0; i < 64; i += 4) EXPECT_EQ(g.Read<u32>(e + 208 + i), g.Read<u32>(rows + i)) << i;
}

TEST_F(TrackedElementTest, DefinitionNameAndFloatPair) {
  const u32 e = Element(), text = env.Alloc(64);
  const char kUnknown[] = "unknown";
  // sizeof counts the terminating zero, so the copy ends the string and Name below can read up to
  // it.
  for (size_t i = 0; i < sizeof kUnknown; ++i) g.Write<u8>(title::kLanguageUnknownText + static_cast<u32>(i), kUnknown[i]);
  auto Name = [&] {
    env.Call<void>(AddressOf(routine::TrackedElementGetDefinitionName), e, text);
    std::string s;
    for (u32 at = text; g.Read<u8>(at) != 0; ++at) s += static_cast<char>(g.Read<u8>(at));
    return s;
  };
  // Without a definition at +12 the name falls back to the title's text. Once the definition is
  // set, the name is read from its +8.
  EXPECT_EQ(Name(), "unknown");
  const u32 definition = env.Alloc(192);
  const char kName[] = "PanelLeft";
  for (size_t i = 0; i < sizeof kName; ++i) g.Write<u8>(definition + 8 + static_cast<u32>(i), kName[i]);
  g.Write<u32>(e + 12, definition);
  EXPECT_EQ(Name(), "PanelLeft");

  const u32 pair = env.Alloc(16);
  // The title's zero is set to 0.1 here. The pair only matches if the routine reads the title
  // constant, since a literal zero would fail, and the 7 at +8 shows that it writes just the two
  // floats.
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
  // The owner's table at +96 maps the low 16 bits of an element's id to its address. Ids
  // 0x00010000, 0x00020001 and 0x00030002 thus name slots 0, 1 and 2, and unlinking has to clear
  // exactly that slot.
  g.Write<u32>(owner + 96, Counted({a, b, c}));
  for (const u32 e : {a, b, c}) g.Write<u32>(e + 16, owner);
  g.Write<u32>(a + 8, 0x00010000), g.Write<u32>(b + 8, 0x00020001), g.Write<u32>(c + 8, 0x00030002);
  const u32 slots = g.Read<u32>(owner + 96);

  // Removing the first child is the case that must also move the parent's head word at +28; if it
  // stayed on a, the ring would be read from an element that is no longer linked.
  env.Call<void>(AddressOf(routine::TrackedElementUnlink), a);  // the first child
  EXPECT_EQ(Order(p), (std::vector<u32>{b, c}));
  EXPECT_EQ(g.Read<u32>(a + 4), 0u);
  EXPECT_EQ(g.Read<u32>(a + 32), 0u);
  EXPECT_EQ(g.Read<u32>(a + 36), 0u);
  EXPECT_EQ(g.Read<u32>(slots), 0u);
  EXPECT_EQ(g.Read<u32>(slots + 4), b);

  // Taking c and then b covers a last child and an only child. With b gone there is no neighbour
  // to close the ring, so the head has to become 0.
  env.Call<void>(AddressOf(routine::TrackedElementUnlink), c);
  env.Call<void>(AddressOf(routine::TrackedElementUnlink), b);  // the only child
  EXPECT_EQ(g.Read<u32>(p + 28), 0u);
  EXPECT_EQ(g.Read<u32>(slots + 4), 0u);

  // Without a parent (none, or not an element) nothing happens at all.
  const u32 lone = Element(), odd = Element(NonElement());
  // The slot deliberately holds the very element whose id names it, so a routine that cleared the
  // table before checking the parent would be caught. For the element with a non-element parent,
  // the parent word is kept as well.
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
  // The index is the position the element ends up with, counted without it. Moving a to 2 in {a,
  // b, c, d} leaves {b, c, d}, then inserts before d and gives {b, c, a, d}. Negative indices mean
  // the front and indices past the end mean the back.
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
    // Reading every index back ties the two routines together: the position a move produces must
    // be the one the index lookup reports, for the moved element and for the ones it pushed along.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Index(want[i]), static_cast<s32>(i));
  }
  // The only child stays linked to itself; a parent without children leaves
  // the element unlinked; a non-element parent moves nothing.
  const u32 p = Element(), only = Element();
  // A one-element ring is removed and put back in a single move. The self links must survive it,
  // or the next walk would leave the ring.
  Ring(p, {only});
  Move(only, 5);
  EXPECT_EQ(Order(p), std::vector<u32>{only});
  EXPECT_EQ(g.Read<u32>(only + 32), only);
  const u32 empty = Element(), loose = Element(empty);
  Move(loose, 0);
  EXPECT_EQ(g.Read<u32>(empty + 28), 0u);
  EXPECT_EQ(g.Read<u32>(loose + 36), 0u);
  EXPECT_EQ(Index(loose), -1);
  // x and y are properly linked, but under an object that fails the type check. Both the move and
  // the lookup have to test the parent's type before they read its child ring, so the order stays
  // and the index is -1.
  const u32 q = NonElement(), x = Element(), y = Element();
  Ring(q, {x, y});
  Move(y, 0);
  EXPECT_EQ(g.Read<u32>(q + 28), x);
  EXPECT_EQ(Index(y), -1);
}

TEST_F(TrackedElementTest, GetChildIndexOfAnElementOutsideItsParentsRing) {
  // stray names p as its parent without being in the ring. The lookup walks the ring to compare
  // addresses, so the parent word alone is not enough to give an index.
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
  // The climb from e passes A and B, both flagged, and stops at the unflagged C, so the last
  // flagged one seen, B, is the answer. The tested bit is 0x10; A's extra 0x1 makes no difference.
  EXPECT_EQ(Top(e), b);
  EXPECT_EQ(Top(a), b);
  // An element's own flag does not count while it has a parent: B is flagged, yet its climb starts
  // at C and goes on to D. Only an element without an element parent can answer with itself.
  EXPECT_EQ(Top(b), d) << "C breaks the run: the next run above counts";
  EXPECT_EQ(Top(c), d);
  EXPECT_EQ(Top(d), d) << "no parent: the element itself when flagged";
  EXPECT_EQ(Top(Element()), 0u);
  // A non-element parent ends the climb like a missing one, so the flagged element returns itself
  // and the unflagged one returns 0.
  const u32 under_odd = Element(NonElement(), 0x10);
  EXPECT_EQ(Top(under_odd), under_odd);
  EXPECT_EQ(Top(Element(NonElement())), 0u);
}

TEST_F(TrackedElementTest, DamagedRingsAndChainsAreCutOff) {
  // A ring that loops among later children without returning to the first.
  const u32 p = Element(), a = Element(), b = Element(), c = Element(), out = Element();
  Ring(p, {a, b, c});
  // From a the walk now goes b, c, b, c and never meets a again. A loop that ends only on
  // returning to the first child would not finish, so the routines must bound their steps.
  g.Write<u32>(c + 36, b);  // c -> b -> c -> ...
  g.Write<u32>(out + 4, p);
  EXPECT_EQ(Index(out), -1);
  // c is still found, at position 2, because it is reached before the walk starts to repeat.
  EXPECT_EQ(Index(c), 2);
  Move(out, 1000000);  // appended before the first child
  EXPECT_EQ(g.Read<u32>(a + 32), out);
  EXPECT_EQ(g.Read<u32>(out + 36), a);

  // A parent chain of 5,000 unflagged elements, and a cycle.
  u32 deep = Element();
  // An unflagged chain gives 0 whether the climb reaches its end or is cut short, so this test
  // checks that it ends, and not where.
  for (int i = 0; i < 5000; ++i) deep = Element(deep);
  EXPECT_EQ(Top(deep), 0u);
  // x and y are each other's parent. Unflagged, the climb finds nothing and returns 0; flagged, it
  // passes x, y, x, y and keeps the latest one. The answer y therefore goes with an even number of
  // steps, and changing the step limit by one would change it.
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
  // The base setup has to run first because it allocates the element table that is extended here.
  // The math constants are put in before the single floats, so the values written below are the
  // ones that hold.
  void SetUp() override {
    TrackedElementTest::SetUp();
    guest::math::testing::PutMathTitleData(env);
    // The base type's own table, which the destructor stores first.
    env.PutTitleVtable(title::kTrackedElementVtable, {AddressOf(guest::script::routine::BaseClassAGetType)});
    // This deleting destructor notes the element and then runs the real destructor at its guest
    // address. An element is noted before its own children are, so the list comes out parent
    // first.
    auto& del = env.AddFake("delete");
    del.Does([this](PPCContext& c, u8*) {
      const u32 e = c.r3.u32;
      deleted.push_back(e);
      g.CallAt(AddressOf(routine::TrackedElementDestroy), e);
    });
    g.Write<u32>(element_table_ + 4 * 9, del.address());
    stuck_table_ = env.Alloc(4 * 40);
    // Copies the table as it stands at this point and replaces slot 9 by a fake that does nothing.
    // Slots that derived fixtures fill later in element_table_ are not carried over.
    for (u32 i = 0; i < 40; ++i) g.Write<u32>(stuck_table_ + 4 * i, g.Read<u32>(element_table_ + 4 * i));
    g.Write<u32>(stuck_table_ + 4 * 9, env.AddFake("stuck delete").address());
    g.Write<float>(guest::core::title::kFloatZero, 0.0f);
    g.Write<float>(title::kFloatHalf, 0.5f);
    g.Write<float>(title::kDepthBias1, 1.0f);
    g.Write<float>(title::kFloatOne, 1.0f);
    // Sine and cosine of degrees, as the title's angle unit.
    env.FakeAt(AddressOf(guest::math::routine::SinCos)).Does([this](PPCContext& c, u8*) {
      // The angle comes in as degrees in f1, and the sine goes to the address in r4 and the cosine
      // to the one in r5. For 90 the radians are pi / 2, giving 1 and a value next to 0.
      const double radians = c.f[1] * std::numbers::pi / 180.0;
      g.Write<float>(c.r4.u32, static_cast<float>(std::sin(radians)));
      g.Write<float>(c.r5.u32, static_cast<float>(std::cos(radians)));
    });
  }
  void Vec(u32 at, float x, float y, float z, float w = 0.0f) {
    g.Write<float>(at, x), g.Write<float>(at + 4, y), g.Write<float>(at + 8, z), g.Write<float>(at + 12, w);
  }
  // Layout works in x and z only, so the y range is left at 0 to 0. The minimum is stored at +48
  // and the maximum at +64.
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
  // Deleting a runs its destructor, which deletes a1 before control returns to p, and only then is
  // b taken. The list {a, a1, b} depends on each deleted child unlinking itself, which moves p's
  // head on to the next one.
  EXPECT_EQ(deleted, (std::vector<u32>{a, a1, b}));
  for (const u32 e : {a, a1, b}) EXPECT_EQ(g.Read<u32>(e), guest::core::title::kRootVtable);
  EXPECT_EQ(g.Read<u32>(p), guest::core::title::kRootVtable);
  // p has to end with no children and no parent, and top's ring must close around sibling, which
  // comes before p in it.
  EXPECT_EQ(g.Read<u32>(p + 28), 0u);
  EXPECT_EQ(g.Read<u32>(p + 4), 0u);
  EXPECT_EQ(Order(top), std::vector<u32>{sibling});

  // A child whose deleting destructor leaves it in the ring is not deleted
  // again; a 5,000-deep chain of first children is cut at the depth cap.
  const u32 q = Element(), odd = Element();
  // The stuck child stays p's head after its delete call, so a loop that simply repeats until the
  // ring is empty would never end. The root table at the end shows that the destructor ran
  // through.
  Ring(q, {odd});
  g.Write<u32>(odd, stuck_table_);
  env.Call<void>(AddressOf(routine::TrackedElementDestroy), q);
  EXPECT_EQ(g.Read<u32>(q), guest::core::title::kRootVtable);
  std::vector<u32> chain{Element()};
  // Builds a chain of 5,001 elements, each the only child of the one before. Destruction recurses
  // once per level through slot 9, so the depth has to be limited to keep the stack bounded.
  for (int i = 0; i < 5000; ++i) {
    chain.push_back(Element());
    Ring(chain[chain.size() - 2], {chain.back()});
  }
  deleted.clear();
  env.Call<void>(AddressOf(routine::TrackedElementDestroy), chain[0]);
  // chain[0] is destroyed directly and is not in the list, so n deletions cover chain[1] to
  // chain[n], and chain[n + 1] is the first one not deleted. The bounds 100 and 1000 leave the
  // exact cap open.
  const size_t n = deleted.size();
  ASSERT_GT(n, 100u);
  ASSERT_LT(n, 1000u);
  EXPECT_EQ(g.Read<u32>(chain[n + 1] + 4), 0u) << "the first element below the cap is detached";
  EXPECT_EQ(g.Read<u32>(chain[n + 1]), element_table_) << "and not deleted";
}

// The destructor leaves its parent through the unlink at the unlink's own
// address, before the root table is stored.
TEST_F(TrackedElementPassTest, DestructorLeavesItsParentThroughTheUnlinksAddress) {
  const u32 top = Element(), e = Element();
  Ring(top, {e});
  std::vector<std::pair<u32, u32>> heard;  // the element and its table at the call
  // The fake replaces the unlink and does not change the ring; it only records the table word at
  // that moment. Since Element installed element_table_, seeing the title's own table proves that
  // the destructor stored it before making this call.
  env.FakeAt(AddressOf(routine::TrackedElementUnlink), "unlink").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, g.Read<u32>(c.r3.u32)});
  });
  env.Call<void>(AddressOf(routine::TrackedElementDestroy), e);
  EXPECT_EQ(heard, (std::vector<std::pair<u32, u32>>{{e, title::kTrackedElementVtable}}));
  EXPECT_EQ(g.Read<u32>(e), guest::core::title::kRootVtable);
}

TEST_F(TrackedElementPassTest, DefinitionSizedLoadTracesSettingsThenLoadsTheRingInOrder) {
  std::vector<std::string> calls;
  // Every stubbed routine appends to one list, so the test checks the order across all of them.
  // With value set, the entry also carries r4, the traced word or the object being loaded.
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
  // Each word holds its own offset, so a traced number names the field it was read from. The byte
  // at +108, the ring head at +60 and the links are written after the fill because they lie inside
  // the filled range or need real addresses.
  for (u32 at = 52; at < 180; at += 4) g.Write<u32>(d + at, at);
  g.Write<u8>(d + 108, 9);
  g.Write<u32>(d + 60, r0);
  // The three records form a ring through +68, starting from +60 of the definition. Loading has to
  // stop when it comes back to r0, or it would load the same records again.
  g.Write<u32>(r0 + 68, r1), g.Write<u32>(r1 + 68, r2), g.Write<u32>(r2 + 68, r0);
  env.Call<void>(AddressOf(routine::ElementDefinitionLoadSized), d, 0x5000u);
  // 0x5000 is the reader's address, which is 20480 in decimal. The base block is handled after the
  // sized block is opened, and the closing call must be the last entry, so everything else lies
  // within the block.
  std::vector<std::string> expected{"begin 20480 version 7", "base", "trace 52", "trace 56", "array"};
  for (const u32 at : {80u, 84u, 88u, 92u, 96u, 100u}) expected.push_back("trace " + std::to_string(at));
  // The halfwords at +104 and +106 are the two halves of one filled word, so their expected values
  // are read back from guest memory instead of being worked out from the byte order.
  expected.push_back("trace " + std::to_string(g.Read<u16>(d + 104)));
  expected.push_back("trace " + std::to_string(g.Read<u16>(d + 106)));
  expected.push_back("trace 9");
  // Four vectors follow, of which only the first three lanes are traced; the w lanes at +124,
  // +140, +156 and +172 must not show up in the list.
  for (const u32 v : {112u, 128u, 144u, 160u}) {
    for (const u32 lane : {0u, 4u, 8u}) expected.push_back("trace " + std::to_string(v + lane));
  }
  expected.push_back("trace 176");
  // The ring's length, 3, is traced before its records are loaded, so the count needs a walk of
  // its own ahead of the loads.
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

// Treats both matrices as affine: the fourth lane of a's rows is never read, and b's translation
// row enters only for row 3. Each step is stored in a float so that the roundings fall in the same
// places as in the math library.
M4 Affine(const M4& a, const M4& b) {
  M4 out{};
  for (int i = 0; i < 4; ++i) {
    for (int l = 0; l < 4; ++l) {
      // The order of the additions is part of the result. Adding b's translation after the z
      // product, for example, would be equal on paper but could differ in the last bit, and the
      // tests below compare bits.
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
    // The rotation comes from the title's own routine, with the three angles at +96, so the
    // reference does not depend on rounding of a second sine and cosine. What it checks is how the
    // pieces are put together.
    env.Call<void>(AddressOf(guest::math::routine::MatrixFromThreeAngles), rot, L(e, 96, 0), L(e, 96, 1), L(e, 96, 2));
    M4 r = Read(rot), m{};
    // Row i of the rotation is scaled by lane i of the scale at +112. Scaling columns instead
    // would give another matrix as soon as the element is rotated and its scale is uneven.
    for (int i = 0; i < 3; ++i)
      for (int l = 0; l < 4; ++l) m.m[i][l] = r.m[i][l] * L(e, 112, i);
    for (int l = 0; l < 4; ++l) {
      // The translation is the position at +80 plus the layout offset at +144, and the extra
      // offset at +160 is added last when asked for. The sums are taken in this order because each
      // one rounds.
      m.m[3][l] = L(e, 80, l) + L(e, 144, l);
      if (extra) m.m[3][l] = m.m[3][l] + L(e, 160, l);
    }
    // The pivot at +128 becomes a pure translation applied ahead of scale and rotation, so it is
    // itself scaled and turned by them.
    M4 p{};
    for (int i = 0; i < 3; ++i) p.m[i][i] = 1.0f;
    for (int l = 0; l < 4; ++l) p.m[3][l] = L(e, 128, l);
    return Affine(p, m);
  }
  // Flags 0x101 hold the active bit and the bit that the matrix computation clears. The decimals
  // are mostly not exact in binary and vary with k, so each level of a chain rounds differently
  // and a wrong order of operations is likely to show.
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
  // Compares bit patterns, so 0.0 against -0.0 counts as a difference, which an ordinary float
  // comparison would let pass.
  void ExpectBits(const M4& got, const M4& want, const char* what) {
    for (int i = 0; i < 4; ++i)
      for (int l = 0; l < 4; ++l)
        EXPECT_EQ(std::bit_cast<u32>(got.m[i][l]), std::bit_cast<u32>(want.m[i][l])) << what << " row " << i << " lane " << l;
  }
};

TEST_F(TrackedElementMatrixTest, LocalAndWorldMatricesAreBitExactAndClearTheDirtyBit) {
  // The root's parent is not an element, so the chain has to stop there and take the root's local
  // matrix as its world matrix. Treating that parent as an element would read its zeroed fields as
  // a transform.
  const u32 root = Placed(NonElement(), 1.0f), mid = Placed(root, 0.37f), leaf = Placed(mid, -2.9f);
  const u32 out = env.Alloc(64);
  for (const u8 extra : {u8{0}, u8{1}}) {
    // The flags are set again on each turn, since the call before has cleared 0x100 and a second
    // run would otherwise prove nothing about it.
    g.Write<u32>(leaf + 24, 0x101);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::TrackedElementComputeLocalMatrix), out, leaf, extra), out);
    ExpectBits(Read(out), Local(leaf, extra != 0), extra ? "local with extra" : "local without extra");
    EXPECT_EQ(g.Read<u32>(leaf + 24), 0x1u);
  }
  for (const u32 e : {root, mid, leaf}) g.Write<u32>(e + 24, 0x101);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::TrackedElementComputeWorldMatrix), out, leaf), out);
  // The product is grouped as leaf times (mid times root), which is what building on the parent's
  // finished world matrix gives. Grouping it as (leaf times mid) times root would round
  // differently.
  ExpectBits(Read(out), Affine(Local(leaf, true), Affine(Local(mid, true), Local(root, true))), "world");
  for (const u32 e : {root, mid, leaf}) EXPECT_EQ(g.Read<u32>(e + 24), 0x1u) << "every level clears 0x100";
  // A root under a non-element: its local matrix is its world matrix.
  env.Call<u32>(AddressOf(routine::TrackedElementComputeWorldMatrix), out, root);
  ExpectBits(Read(out), Local(root, true), "root world");
  // The pivot (1, 0, 0) moves the translation row by the scaled row 0.
  const u32 plain = Element();
  // With scale 2 in x and no rotation, the pivot (1, 0, 0) turns into (2, 0, 0), and position and
  // offsets are still zero from construction. The translation row is therefore 2 in x and 0 in y.
  Vec(plain + 112, 2.0f, 3.0f, 4.0f);
  Vec(plain + 128, 1.0f, 0.0f, 0.0f);
  env.Call<u32>(AddressOf(routine::TrackedElementComputeLocalMatrix), out, plain, u8{1});
  EXPECT_EQ(g.Read<float>(out + 48), 2.0f);
  EXPECT_EQ(g.Read<float>(out + 52), 0.0f);
}

// The world matrix takes the element's local matrix (with the extra offset)
// and its parent's world matrix from the routines at their own addresses,
// and the snapshot its local matrix likewise.
TEST_F(TrackedElementMatrixTest, WorldMatrixAndSnapshotTakeTheirMatricesFromTheirRoutines) {
  // Writes an identity matrix with a translation. The diagonal lies 20 bytes apart, one 16-byte
  // row plus one 4-byte lane, and the translation starts at +48.
  const auto translation = [&](u32 at, float x, float y, float z) {
    for (u32 i = 0; i < 64; i += 4) g.Write<float>(at + i, 0.0f);
    for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 20 * i, 1.0f);
    Vec(at + 48, x, y, z, 1.0f);
  };
  std::vector<std::vector<u32>> locals, worlds;
  env.FakeAt(AddressOf(routine::TrackedElementComputeLocalMatrix), "local").Does([&](PPCContext& c, u8*) {
    locals.push_back({c.r4.u32, c.r5.u32 & 0xFF});
    translation(c.r3.u32, 1.0f, 2.0f, 3.0f);
  });
  env.FakeAt(AddressOf(routine::TrackedElementComputeWorldMatrix), "parent's world").Does([&](PPCContext& c, u8*) {
    worlds.push_back({c.r4.u32});
    translation(c.r3.u32, 10.0f, 20.0f, 30.0f);
  });
  const u32 parent = Element(), e = Element(parent), lone = Element(), out = env.Alloc(64);
  // Calls the C++ function directly, because its guest address now holds the fake. The function
  // under test runs once, and its request for the parent's matrix goes to the fake instead of
  // recursing.
  EXPECT_EQ(elements::TrackedElementComputeWorldMatrix(g, out, e), out);
  EXPECT_EQ(locals, (std::vector<std::vector<u32>>{{e, 1}}));
  EXPECT_EQ(worlds, (std::vector<std::vector<u32>>{{parent}}));
  // The local translation (1, 2, 3) under the parent's (10, 20, 30) gives (11, 22, 33), so both
  // faked matrices went into the product.
  EXPECT_EQ(Read(out).m[3][0], 11.0f);
  EXPECT_EQ(Read(out).m[3][1], 22.0f);
  EXPECT_EQ(Read(out).m[3][2], 33.0f);
  locals.clear();
  elements::TrackedElementComputeWorldMatrix(g, out, lone);
  EXPECT_EQ(locals, (std::vector<std::vector<u32>>{{lone, 1}}));
  EXPECT_EQ(worlds.size(), 1u) << "no parent, no parent's world";
  EXPECT_EQ(Read(out).m[3][2], 3.0f);
  locals.clear();
  env.Call<void>(AddressOf(routine::TrackedElementCommitSnapshot), e);
  EXPECT_EQ(locals, (std::vector<std::vector<u32>>{{e, 1}}));
  // +208 is the committed matrix and 56 is row 3, lane 2, so this is the z of the faked local
  // matrix. The snapshot did not work out a matrix of its own.
  EXPECT_EQ(g.Read<float>(e + 208 + 56), 3.0f);
}

TEST_F(TrackedElementMatrixTest, SnapshotKeepsFlagsAsTheyWereAndFreezesMatrixAndBox) {
  const u32 e = Placed(0, 0.8f);
  g.Write<u32>(e + 24, 0x10105);
  g.Write<float>(e + 176, 0.625f);
  Box(e, -1.5f, -2.5f, 3.5f, 4.5f);
  const M4 want = Local(e, true);
  g.Write<u32>(e + 24, 0x10105);
  env.Call<void>(AddressOf(routine::TrackedElementCommitSnapshot), e);
  // The committed flags still contain 0x100 while the current ones have lost it. The snapshot has
  // to copy the flags before it computes the matrix, because that computation clears the bit:
  // 0x10105 is kept and 0x10005 remains.
  EXPECT_EQ(g.Read<u32>(e + 192), 0x10105u);
  EXPECT_EQ(g.Read<u32>(e + 24), 0x10005u);
  EXPECT_EQ(g.Read<float>(e + 196), 0.625f);
  ExpectBits(Read(e + 208), want, "snapshot");
  // All 32 bytes of the current box are compared, so the w lanes are copied along with the limits.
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
    // The default entry is a whole element embedded in the owner at +112. It is constructed in
    // place and gets the test table, just as a separately allocated element would.
    owner = env.Alloc(512);
    env.Call<u32>(AddressOf(routine::TrackedElementConstruct), owner + 112, 0u);
    g.Write<u32>(owner + 112, element_table_);
    parent = Element(), self = Element(), sibling = Element();
    Ring(parent, {self, sibling});
    // Slot 0 stays empty so that an anchor id of 0 has nothing to find. The ids below become
    // 0x00010001, 0x00020002 and 0x00030003, each naming its own slot in the low half.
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
    // Construction leaves mode 5 here. Layout takes the element's own pivot into its point only
    // when this byte is not 0, while the pivot of a sibling used as the anchor counts at mode 0
    // too.
    for (const u32 e : {self, sibling}) g.Write<u8>(e + 40, 0);
  }
  u32 Id(u32 e) { return g.Read<u32>(e + 8); }
  // Axis 0 is x and axis 1 is z. The definition holds one anchor id per axis from +96, then the
  // element's own point for each axis at +104 and the anchor's point at +106, where 0 is the
  // minimum, 1 the centre and 2 the maximum.
  void Anchor(u32 e, u32 axis, u32 id, u8 own, u8 target) {
    const u32 d = g.Read<u32>(e + 12);
    g.Write<u32>(d + 96 + 4 * axis, id);
    g.Write<u8>(d + 104 + axis, own);
    g.Write<u8>(d + 106 + axis, target);
  }
  // The result is read from the offset vector at +144: lane 0 for x, and lane 2, 8 bytes on, for
  // z.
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
  // The parent's point is taken from its box alone, as the children live in its space. A sibling
  // adds its offset, position and pivot: its minimum is 7 + 2 + (100 + 0.5) = 109.5, less the own
  // maximum with pivot, 3 + 0.125, which leaves 106.375. Empty boxes and unknown modes add
  // nothing.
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
    // The order matches the anchor numbers in the cases. 0x7FFFFFFF selects the owner's default
    // entry rather than a slot of the table.
    const u32 ids[] = {Id(parent), Id(sibling), 0x7FFFFFFF, 0, stale};
    Anchor(self, c.axis, ids[c.anchor], c.own, c.target);
    g.Write<u8>(self + 40, c.pivot_mode);
    if (c.empty_self) Empty(self);
    if (c.empty_anchor) Empty(c.anchor == 0 ? parent : sibling);
    // Starts from 55, which none of the cases expects, so a result of 0 has to have been written
    // and cannot be left over.
    g.Write<float>(self + 144 + (c.axis == 0 ? 0 : 8), 55.0f);
    g.Write<u32>(self + 24, 0);
    g.Write<u32>(sibling + 24, 0x10000);  // already laid out
    EXPECT_EQ(Lay(self, c.axis), c.expected);
    const bool moved = c.expected != 55.0f;
    // 0x10000 marks the element as laid out and is set in each case. A changed offset adds 0x100
    // and 0x400, giving 0x10500, but an anchor that cannot be found sets the offset to 0 without
    // those two bits.
    EXPECT_EQ(g.Read<u32>(self + 24), c.anchor >= 3 ? 0x10000u : (moved ? 0x10500u : 0x10000u));
  }
}

// An anchor that is not laid out yet is laid out first, on the same axis,
// through the routine at the layout's own address; a laid out anchor and the
// parent are not.
TEST_F(TrackedElementLayoutTest, AnAnchorNotLaidOutIsLaidOutThroughTheLayoutsAddressFirst) {
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(routine::TrackedElementLayoutAxis), "lay out").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
  });
  for (const u32 axis : {0u, 1u}) {
    for (const bool laid_out : {false, true}) {
      heard.clear();
      Build();
      Anchor(self, axis, Id(sibling), 0, 0);
      g.Write<u32>(sibling + 24, laid_out ? 0x10000 : 0);
      // Called directly, since the layout's address holds the fake. Whatever appears in the list
      // is thus a request that the routine made for its anchor.
      elements::TrackedElementLayoutAxis(g, self, axis);
      EXPECT_EQ(heard, (laid_out ? std::vector<std::vector<u32>>{} : std::vector<std::vector<u32>>{{sibling, axis}})) << axis;
    }
    heard.clear();
    Build();
    Anchor(self, axis, Id(parent), 0, 0);
    g.Write<u32>(parent + 24, 0);
    elements::TrackedElementLayoutAxis(g, self, axis);
    EXPECT_TRUE(heard.empty()) << "the parent";
  }
}

TEST_F(TrackedElementLayoutTest, UnchangedInputsWriteNothingAndMutualAnchorsStop) {
  Anchor(self, 0, Id(parent), 0, 0);
  Lay(self, 0);
  // Clears the flags but keeps the offset from the first run, so the second run works out the same
  // 1 and has nothing to store. Only the laid-out bit may come back.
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
  // With self's old offset 1 and maximum 3, plus pivot 0.125, less sibling's minimum 2, sibling
  // gets 2.125. Self then builds on that new value: 2.125 + 6 + 100.5 + 1 = 109.625.
  const float sibling_new = (1.0f + 3.0f + (0.0f + 0.125f)) - 2.0f;
  const float self_new = (sibling_new + 6.0f + (100.0f + 0.5f)) - -1.0f;
  EXPECT_EQ(Lay(self, 0), self_new);
  EXPECT_EQ(g.Read<float>(sibling + 144), sibling_new);

  // An anchor without a definition keeps its offset and is not followed.
  const u32 bare = Element();
  // The id's low half is 4, so the table is rebuilt with a fifth entry for the element to be found
  // in slot 4.
  g.Write<u32>(bare + 16, owner), g.Write<u32>(bare + 8, 0x00050004);
  g.Write<u32>(owner + 96, Counted({0, parent, self, sibling, bare}));
  Vec(bare + 144, 4.0f, 0.0f, 4.0f);
  Empty(bare);
  Anchor(self, 1, 0x00050004, 0, 0);
  g.Write<u32>(self + 24, 0);
  // The empty box contributes no point, so the anchor lies at its offset 4 alone, and self's
  // minimum of -2 makes the result 6. The anchor gets the laid-out mark even though there is no
  // definition to follow.
  EXPECT_EQ(Lay(self, 1), 4.0f - -2.0f);
  EXPECT_EQ(g.Read<float>(bare + 152), 4.0f);
  EXPECT_EQ(g.Read<u32>(bare + 24), 0x10000u);
}

TEST_F(TrackedElementLayoutTest, CentreModeOfTheTargetIsOneFusedStep) {
  // With H = 0.1 and the offset the negated rounded product, the fused step
  // leaves the product's rounding error where separate steps leave zero.
  g.Write<float>(title::kFloatHalf, 0.1f);
  // Own mode 5 is no known point and contributes 0, so the result is the anchor's centre by itself
  // and its last bits are not lost in a further subtraction.
  Anchor(self, 0, Id(sibling), 5, 1);
  Box(sibling, 0.0f, 0.0f, 1.0f / 3.0f, 0.0f);
  Vec(sibling + 80, 0.0f, 0.0f, 0.0f);
  Vec(sibling + 128, 0.0f, 0.0f, 0.0f);
  // The centre is (min + max) times the title's half, plus the offset. Setting the offset to minus
  // the rounded product makes two-step arithmetic cancel to 0, while one fused step keeps the
  // small remainder that the rounding dropped.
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
  // Modes run in groups of three. Within a group x is half, none and all of the width; z is the
  // full height for 1 to 3, 0 for 4 to 6 and half for 7 to 9. Mode 7 thus gives (2, 4) for an
  // extent of (4, 8), and a mode past 9 gives zeros.
  for (const auto& c : cases) {
    // The 9s show which lanes are written: a known mode replaces x, y and z and leaves w.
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
  // All four lanes are checked here, because the empty-box path stores a whole zero vector, unlike
  // the mode table, which keeps w.
  for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<u32>(self + 128 + i), 0u) << "empty box: the zero vector";
}

TEST_F(TrackedElementMatrixTest, WorldMatrixOfAChainDeeperThanTheCapStopsThere) {
  // Every level starts with 0x100 set, and computing a level's matrix clears it. The bit therefore
  // shows how far up the chain the computation went: it is gone at the leaf and still there at the
  // far end.
  std::vector<u32> chain{Element(0, 0x100)};
  for (int i = 0; i < 5000; ++i) chain.push_back(Element(chain.back(), 0x100));
  const u32 out = env.Alloc(64);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::TrackedElementComputeWorldMatrix), out, chain.back()), out);
  EXPECT_EQ(g.Read<u32>(chain.back() + 24), 0u);
  EXPECT_EQ(g.Read<u32>(chain[0] + 24), 0x100u) << "the levels past the cap are not reached";
}

// ---------------------------------------------------------------------------
// Pointer test

class TrackedElementPointerTest : public TrackedElementPassTest {
 protected:
  void SetUp() override {
    TrackedElementPassTest::SetUp();
    // The two inverse routines are faked with results that cannot be confused. This one, taken for
    // unit rows, moves a point by (-10, 0, -20), and the other halves it, so the recorded local
    // point also shows which of them was used.
    env.FakeAt(AddressOf(guest::render::routine::VmxMaskedPermute)).Does([this](PPCContext& c, u8*) {
      inverses.push_back("rigid");
      for (u32 i = 0; i < 3; ++i) Vec(c.r3.u32 + 16 * i, i == 0, i == 1, i == 2);
      Vec(c.r3.u32 + 48, -10.0f, 0.0f, -20.0f, 1.0f);
    });
    env.FakeAt(AddressOf(guest::math::routine::Mat44InverseAffine)).Does([this](PPCContext& c, u8*) {
      inverses.push_back("general");
      for (u32 i = 0; i < 3; ++i) Vec(c.r3.u32 + 16 * i, 0.5f * (i == 0), 0.5f * (i == 1), 0.5f * (i == 2));
      Vec(c.r3.u32 + 48, 0.0f, 0.0f, 0.0f, 1.0f);
    });
    Build();
  }
  // A testable element under a host whose manager holds valid pointers.
  void Build() {
    g.Write<float>(title::kFloatEpsilon, 0.001f);
    g.Write<s32>(title::kPadOwner, -1);
    // Flag 0x1 means active and 0x4 lets the element take part in pointer tests. The definition's
    // 0x08 at +52 is needed as well, and the precondition test below removes these one at a time.
    e = Element(0, 0x5);
    definition = env.Alloc(192);
    g.Write<u32>(definition + 52, 0x08);
    g.Write<u32>(e + 12, definition);
    Vec(e + 48, -1.0f, -1.0f, -1.0f);
    Vec(e + 64, 1.0f, 1.0f, 1.0f);
    host = env.Alloc(720);
    manager = env.Alloc(12704);
    g.Write<u32>(e + 20, host);
    g.Write<u32>(host + 468, manager);
    // This bit marks the manager's pointers as valid; 0x3FFFFFFF, with every lower bit set, does
    // not count.
    g.Write<u32>(manager + 112, 0x40000000);
    g.Write<s32>(host + 512, -1);
    world = env.Alloc(64);
    // The world matrix: unit rows and the translation (10, 0, 20); its
    // rigid inverse moves by (-10, 0, -20); a scaled one halves.
    for (u32 i = 0; i < 3; ++i) Vec(world + 16 * i, i == 0, i == 1, i == 2);
    Vec(world + 48, 10.0f, 0.0f, 20.0f, 1.0f);
  }
  void Main(float x, float z) { g.Write<float>(manager + 12636, x), g.Write<float>(manager + 12640, z); }
  // A pad has a state record of 2116 bytes, in which both presence bytes are set together, and a
  // pointer position of 8 bytes in the manager. The positions start at +12644, directly after the
  // main pointer's pair.
  void Pad(u32 p, bool present, float x, float z) {
    const u32 record = title::kControllerStates + 2116 * p;
    g.Write<u8>(record + 2068, present), g.Write<u8>(record + 2081, present);
    g.Write<float>(manager + 12644 + 8 * p, x), g.Write<float>(manager + 12648 + 8 * p, z);
  }
  u32 Hit(u32 record) { return g.Read<u32>(host + record); }
  void Test() { env.Call<void>(AddressOf(routine::TrackedElementTestPointers), e, world); }
  void ClearRecords() {
    // Clears five records of 20 bytes: the main pointer's at +612 and the four pads' from +632 to
    // the end at +712. Records are not reset by a miss alone in what the tests assume, so repeated
    // runs clear them first.
    for (u32 i = 612; i < 712; i += 4) g.Write<u32>(host + i, 0);
  }
  u32 e = 0, definition = 0, host = 0, manager = 0, world = 0;
  std::vector<std::string> inverses;
};

TEST_F(TrackedElementPointerTest, MainPointerOnTheBoundaryHitsAndAMissSetsTheFlag) {
  Main(11.0f, 19.0f);  // local (1, -1): on the box's edge
  // Starts with 0x80 already set, as after an earlier miss, so the expected 0x5 shows that a hit
  // actively removes it.
  g.Write<u32>(e + 24, 0x85);
  Test();
  EXPECT_EQ(Hit(612), e);
  EXPECT_EQ(g.Read<float>(host + 620), 1.0f);
  EXPECT_EQ(g.Read<float>(host + 624), -1.0f);
  EXPECT_EQ(g.Read<u32>(e + 24), 0x5u) << "a hit clears 0x80";
  EXPECT_EQ(inverses, std::vector<std::string>{"rigid"});
  ClearRecords();
  // The local x is now 1.001, just over the box's maximum of 1. Together with the hit at exactly
  // 1, this fixes the limits as inclusive.
  Main(11.001f, 19.0f);
  Test();
  EXPECT_EQ(Hit(612), 0u);
  EXPECT_EQ(g.Read<u32>(e + 24), 0x85u) << "ran and found nothing";

  // A scaled row takes the general inverse: local = world position / 2.
  Vec(world, 2.0f, 0.0f, 0.0f);
  Main(1.5f, -2.0f);
  Test();
  EXPECT_EQ(inverses.back(), "general");
  EXPECT_EQ(Hit(612), e);
  EXPECT_EQ(g.Read<float>(host + 620), 0.75f);
  EXPECT_EQ(g.Read<float>(host + 624), -1.0f);
}

TEST_F(TrackedElementPointerTest, AFailedPreconditionClearsTheFlagAndRecordsNothing) {
  const u32 target = env.Alloc(400);
  const u32 handle = testing::EnterLive(g, target, 77);
  const struct {
    const char* name;
    std::function<void()> spoil;
  } cases[] = {
      {"definition may not be tested", [&] { g.Write<u32>(definition + 52, 0x10); }},
      {"no definition", [&] { g.Write<u32>(e + 12, 0); }},
      {"inactive", [&] { g.Write<u32>(e + 24, 0x84); }},
      {"testing off", [&] { g.Write<u32>(e + 24, 0x81); }},
      {"empty box", [&] { Empty(e); }},
      {"no host", [&] { g.Write<u32>(e + 20, 0); }},
      {"target suppresses", [&] { g.Write<u32>(host + 92, handle), g.Write<u32>(target + 352, 0x100); }},
      {"no manager", [&] { g.Write<u32>(host + 468, 0); }},
      {"pointers not valid", [&] { g.Write<u32>(manager + 112, 0x3FFFFFFF); }},
  };
  for (const auto& c : cases) {
    Build();
    // This position is the centre of the element, local (0, 0). Without the spoiled precondition
    // it would hit, so an empty record can only come from that condition.
    Main(10.0f, 20.0f);
    g.Write<u32>(e + 24, 0x85);
    c.spoil();
    // 0x80 is put back after the spoiling step, because two of the cases overwrite the flags. The
    // test must find the bit set to show that an early exit clears it, unlike a test that ran and
    // missed.
    g.Write<u32>(e + 24, g.Read<u32>(e + 24) | 0x80);
    Test();
    EXPECT_EQ(Hit(612), 0u) << c.name;
    EXPECT_EQ(g.Read<u32>(e + 24) & 0x80, 0u) << c.name;
  }
  // A target without the bit, a dead handle or none do not stop the test.
  Build();
  // A live target blocks only through bit 0x100, so 0xFF lets the test go on. The handle with
  // changed upper bits names no live object, and 0 names none; neither may block.
  for (const u32 h : {handle, handle + 0x20000, 0u}) {
    ClearRecords();
    g.Write<u32>(host + 92, h);
    g.Write<u32>(target + 352, 0xFF);
    Main(10.0f, 20.0f);
    Test();
    EXPECT_EQ(Hit(612), e) << h;
  }
}

TEST_F(TrackedElementPointerTest, PadsHitByTheHostsPadIndex) {
  struct Case {
    s32 index;
    std::vector<u32> hits;  // pads whose record names the element
  } cases[] = {{2, {2}}, {-1, {0, 2, 3}}, {7, {0, 2, 3}} /* no such pad: as none */, {1, {}}};
  for (const Case& c : cases) {
    ClearRecords();
    // Puts the main pointer at local (90, 80), far outside the box, so only the pads can clear the
    // miss flag.
    Main(100.0f, 100.0f);
    // Pads 0, 2 and 3 are present and all of them point inside the box. Their z differs by 0.125
    // per pad, so a record filled from the wrong pad shows up in its stored position.
    for (u32 p = 0; p < 4; ++p) Pad(p, p != 1, 10.5f, 20.25f + 0.125f * p);
    // An index from 0 to 3 limits the test to that one pad, so index 1, the absent pad, gives no
    // hits at all. Other values let every present pad take part.
    g.Write<s32>(host + 512, c.index);
    g.Write<u32>(e + 24, 0x85);
    Test();
    std::vector<u32> hits;
    for (u32 p = 0; p < 4; ++p) {
      if (Hit(632 + 20 * p) == e) {
        hits.push_back(p);
        EXPECT_EQ(g.Read<float>(host + 632 + 20 * p + 8), 0.5f);
        EXPECT_EQ(g.Read<float>(host + 632 + 20 * p + 12), 0.25f + 0.125f * p);
      }
    }
    EXPECT_EQ(hits, c.hits) << c.index;
    EXPECT_EQ(g.Read<u32>(e + 24), c.hits.empty() ? 0x85u : 0x5u) << c.index;
  }
}

// ---------------------------------------------------------------------------
// Events, float sources and state packing

class TrackedElementEventTest : public TrackedElementPassTest {
 protected:
  void SetUp() override {
    TrackedElementPassTest::SetUp();
    primary = PutPrimaryObject(env, g);
    // Places a fake in slot n of the table that all elements of this fixture share, so parents and
    // children answer through the same handlers and the recorded address tells them apart.
    auto slot = [&](u32 n, const char* name) -> guest::testing::FakeFunction& {
      auto& f = env.AddFake(name);
      g.Write<u32>(element_table_ + 4 * n, f.address());
      return f;
    };
    slot(19, "handler").Does([this](PPCContext& c, u8*) {
      // r4 points to the event reference, the handle followed by the entry key; r5 to the event
      // record and r6 is the raiser's argument. The handler answers in f1, where any non-zero
      // value means the event was taken.
      heard.push_back({c.r3.u32, g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4), c.r5.u32, c.r6.u32});
      // Copies the record's contents during the call, since the pointer alone would not show what
      // the handler saw.
      for (u32 i = 0; i < 24; i += 4) record_words.push_back(g.Read<u32>(c.r5.u32 + i));
      record_words.push_back(g.Read<u8>(c.r5.u32 + 24));
      c.f[1] = handler_result;
    });
    for (const u32 n : {25u, 26u}) {
      slot(n, n == 25 ? "bubble A" : "bubble B").Does([this, n](PPCContext& c, u8*) {
        bubbled.push_back({n, c.r3.u32, g.Read<float>(c.r4.u32 + 8)});
        // Returns 0x70 + n, which is neither 0 nor 1, so a test can tell the parent's answer
        // passed straight through from a plain yes.
        c.r3.u64 = 0x70 + n;
      });
    }
    // Float source kind 3 reads its value from the vector this slot writes.
    slot(17, "vector").Does([this](PPCContext& c, u8*) {
      Vec(c.r4.u32, 1.5f, 2.5f, 3.5f, 4.5f);
      c.r3.u64 = c.r4.u32;
    });
    slot(34, "pack own").Does([this](PPCContext& c, u8*) { packed.push_back(c.r3.u32); });
  }
  struct Heard {
    u32 element, handle, entry, record, argument;
    bool operator==(const Heard&) const = default;
  };
  struct Bubbled {
    u32 slot, parent;
    float first;
    bool operator==(const Bubbled&) const = default;
  };
  u32 primary = 0;
  double handler_result = 0.0;
  std::vector<Heard> heard;
  std::vector<u32> record_words, packed;
  std::vector<Bubbled> bubbled;
};

TEST_F(TrackedElementEventTest, EventsGoToTheHandlerThenBubbleByTheParentsDefinition) {
  const u32 parent = Element(0, 0x1), child = Element(parent, 0x1), definition = env.Alloc(192);
  const auto A = [&](u32 e) { return env.Call<u32>(AddressOf(routine::TrackedElementRaiseEventA), e, 0x5151u); };
  const auto B = [&](u32 e) { return env.Call<u32>(AddressOf(routine::TrackedElementRaiseEventB), e, 0x5252u); };

  g.Write<u32>(child + 24, 0);
  EXPECT_EQ(A(child), 0u);
  EXPECT_TRUE(heard.empty()) << "an inactive element calls nothing";
  g.Write<u32>(child + 24, 1);

  handler_result = 0.25;
  EXPECT_EQ(A(child), 1u);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].element, child);
  EXPECT_EQ(heard[0].handle, primary);
  EXPECT_EQ(heard[0].entry, 0x10014u) << "entry 20 under the primary object's root";
  EXPECT_EQ(heard[0].argument, 0x5151u);
  // The record names the raising element in its first word; the next five words are 0 and the byte
  // at +24 is 1.
  EXPECT_EQ(record_words, (std::vector<u32>{child, 0, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(bubbled.empty());

  // With the handler answering 0, the event goes up only if there is a parent and the parent's
  // definition allows it: bit 0x10 at +52 for event A and bit 0x20 for event B. Each missing piece
  // gives 0.
  handler_result = 0.0;
  EXPECT_EQ(A(parent), 0u) << "a root does not bubble";
  EXPECT_EQ(A(child), 0u) << "the parent has no definition";
  g.Write<u32>(parent + 12, definition);
  g.Write<u32>(definition + 52, 0x20);
  EXPECT_EQ(A(child), 0u) << "bit 0x10 missing";
  // The parent's slot 26 is called for event B and its answer 0x8A is returned unchanged.
  EXPECT_EQ(B(child), 0x70u + 26);
  EXPECT_EQ(heard.back().entry, 0x10015u);
  g.Write<u32>(definition + 52, 0x10);
  EXPECT_EQ(A(child), 0x70u + 25);
  EXPECT_EQ(B(child), 0u);
  EXPECT_EQ(bubbled, (std::vector<Bubbled>{{26, parent, 0.0f}, {25, parent, 0.0f}}));
}

TEST_F(TrackedElementEventTest, FloatSourcesByKind) {
  const u32 parent = Element(), e = Element(parent), orphan = Element(), values = env.Alloc(16), object = env.Alloc(128);
  const u32 source = env.Alloc(256);
  Vec(values, 0.5f, 1.5f, 2.5f, 3.5f);
  // The three ranges start at 20, 40 and 80, so a value names both its source and its lane. 43,
  // for instance, can only be lane 3 of the source object's vector at +240.
  for (u32 i = 0; i < 4; ++i) {
    g.Write<float>(source + 224 + 4 * i, 20.0f + i);
    g.Write<float>(source + 240 + 4 * i, 40.0f + i);
    g.Write<float>(object + 88 + 4 * i, 80.0f + i);
  }
  g.Write<float>(guest::core::title::kFloatZero, -0.0f);  // tells F0 from a zero read
  const auto read = [&](u32 element, u32 kind, u32 index, u32 v, u32 o) {
    return std::bit_cast<u32>(env.Call<float>(AddressOf(routine::TrackedElementReadFloatSource), element, kind, index, v, o));
  };
  const u32 f0 = std::bit_cast<u32>(-0.0f);
  const auto bits = [](float f) { return std::bit_cast<u32>(f); };
  // Kinds 1 and 2 read from the current source object, so without one they have to fall back to
  // the title's zero and not read from address 0.
  g.Write<u32>(guest::script::title::kCurrentSpawner, 0);
  EXPECT_EQ(read(e, 1, 2, values, object), f0) << "no source object";
  EXPECT_EQ(read(e, 2, 2, values, object), f0);
  g.Write<u32>(guest::script::title::kCurrentSpawner, source);
  const struct {
    u32 element, kind, index, values, object, want;
  } cases[] = {
      {e, 0, 2, values, object, bits(2.5f)},  {e, 0, 1, 0, object, f0},         {e, 1, 3, values, object, bits(43.0f)},
      {e, 2, 1, values, object, bits(21.0f)}, {e, 3, 0, values, object, bits(1.5f)}, {e, 3, 3, values, object, bits(4.5f)},
      {e, 3, 4, values, object, f0},          {orphan, 3, 1, values, object, f0}, {e, 4, 2, values, object, bits(82.0f)},
      {e, 4, 2, values, 0, f0},               {e, 5, 0, values, object, f0},      {e, 99, 0, values, object, f0},
  };
  // Kind 0 takes the passed values, 1 and 2 the source object's vectors at +240 and +224, 3 a
  // vector that needs a parent, and 4 the passed object's floats at +88. A missing source, an
  // index of 4 for kind 3 and any other kind give the title's zero.
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.element, c.kind, c.index, c.values, c.object), c.want) << c.kind << " " << c.index;
  }
}

TEST_F(TrackedElementEventTest, PackedStateReadsBackElementByElementInTreeOrder) {
  const u32 root = Element(), a = Element(), a1 = Element(), b = Element();
  Ring(root, {a, b});
  Ring(a, {a1});
  float k = 1.0f;
  for (const u32 e : {root, a, a1, b}) {
    // Every flag bit is set except those in the element's number, so the read-back shows the mask
    // 0x000E007F at work: the root has 0xFFFFFFFE and packs 0x000E007E.
    g.Write<u32>(e + 24, 0xFFFFFFFF ^ static_cast<u32>(k));
    g.Write<u8>(e + 40, static_cast<u8>(3 * k));
    // Eight vectors from +48 to +160, with 99 in each w lane. Only 12 bytes per vector are read
    // back below, so a packed w would throw off everything after it.
    for (u32 v = 48; v <= 160; v += 16) Vec(e + v, k * v, -k, k + 0.5f, 99.0f);
    g.Write<float>(e + 176, 0.125f * k);
    k += 1.0f;
  }
  const u32 stream = env.Alloc(24), buffer = env.Alloc(1024);
  // The stream holds its buffer, its size and its position. Setting the position back to 0 further
  // down is enough to read what was written.
  g.Write<u32>(stream, buffer), g.Write<s32>(stream + 4, 1024), g.Write<s32>(stream + 8, 0);
  env.Call<void>(AddressOf(routine::TrackedElementPackState), root, stream);
  EXPECT_EQ(packed, (std::vector<u32>{root, a, a1, b})) << "each subtree whole before the next sibling";
  const s32 end = g.Read<s32>(stream + 8);
  g.Write<s32>(stream + 8, 0);
  const Ptr<guest::core::BitStream> bits(stream);
  const u32 word = env.Alloc(16);
  for (const u32 e : {root, a, a1, b}) {
    SCOPED_TRACE(e);
    // Reads must follow the packing order exactly, since nothing in the stream names the fields:
    // 32 bits of flags, 8 bits of mode, the vectors, then the opacity.
    env.Call<void>(AddressOf(guest::core::routine::BitStreamReadU32), bits, word, 32, u8{1});
    EXPECT_EQ(g.Read<u32>(word), g.Read<u32>(e + 24) & 0x000E007Fu);
    env.Call<void>(AddressOf(guest::core::routine::BitStreamReadU32), bits, word, 8, u8{1});
    EXPECT_EQ(g.Read<u32>(word), g.Read<u8>(e + 40));
    for (u32 v = 48; v <= 160; v += 16) {
      env.Call<void>(AddressOf(guest::core::routine::BitStreamReadBytes), bits, 12, word);
      for (u32 i = 0; i < 12; i += 4) EXPECT_EQ(g.Read<u32>(word + i), g.Read<u32>(e + v + i)) << v + i;
    }
    env.Call<void>(AddressOf(guest::core::routine::BitStreamReadFloat), bits, word, u8{1});
    EXPECT_EQ(g.Read<float>(word), g.Read<float>(e + 176));
  }
  EXPECT_EQ(g.Read<s32>(stream + 8), end) << "nothing between or after the elements";
}

// Each child is packed through the routine at the pack's own address, with
// the stream, after the element's own state.
TEST_F(TrackedElementEventTest, EachChildIsPackedThroughThePacksAddress) {
  const u32 root = Element(), a = Element(), b = Element();
  Ring(root, {a, b});
  const u32 stream = env.Alloc(24), buffer = env.Alloc(256);
  g.Write<u32>(stream, buffer), g.Write<s32>(stream + 4, 256), g.Write<s32>(stream + 8, 0);
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(routine::TrackedElementPackState), "pack").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32, static_cast<u32>(packed.size())});
  });
  elements::TrackedElementPackState(g, root, stream);
  // The third number is how many elements had packed their own state at the call. It is 1 for both
  // children because the root has gone first and the fake packs nothing itself.
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{a, stream, 1}, {b, stream, 1}}));
  EXPECT_EQ(packed, std::vector<u32>{root});
}

// ---------------------------------------------------------------------------
// Sized elements

class SizedElementTest : public TrackedElementEventTest {
 protected:
  void SetUp() override {
    TrackedElementEventTest::SetUp();
    // Selectors of kinds 0 ("none") to 4.
    const float levels[5] = {-5.0f, -1.0f, -2.0f, -3.0f, -4.0f};
    // A definition picks a float source by holding the level of that kind: -2 selects kind 2, for
    // example. -5 is the level of kind 0.
    for (u32 i = 0; i < 5; ++i) g.Write<float>(guest::script::title::kFloatLevels[i], levels[i]);
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(guest::script::title::kSizedBoxSignMask + i, 0x80000000);
    source = env.Alloc(256);
    g.Write<u32>(guest::script::title::kCurrentSpawner, source);
    // Matches the selectors in the size test: kind 2 at index 0 reads +224, which is 20, and kind
    // 1 at index 1 reads +244, which is 41.
    g.Write<float>(source + 224, 20.0f);
    g.Write<float>(source + 244, 41.0f);
    e = env.Alloc(336);
    env.Call<u32>(AddressOf(routine::TrackedElementConstruct), e, 0u);
    g.Write<u32>(e, element_table_);
    definition = env.Alloc(240);
    g.Write<u32>(e + 12, definition);
  }
  void ExpectBox(u32 element, std::vector<float> want) {
    // Checks the three used lanes of both limits as floats, so -0.0 and 0.0 are equal here and w
    // is ignored.
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_EQ(g.Read<float>(element + 48 + 4 * i), want[i]) << "min " << i;
      EXPECT_EQ(g.Read<float>(element + 64 + 4 * i), want[3 + i]) << "max " << i;
    }
  }
  u32 source = 0, e = 0, definition = 0;
};

TEST_F(SizedElementTest, SizeComesFromTheSelectedSourcesAndMergesIntoTheBox) {
  g.Write<float>(definition + 192, -2.0f);  // kind 2, index 0
  g.Write<float>(definition + 196, -1.0f);  // kind 1, index 1
  Empty(e);
  env.Call<void>(AddressOf(routine::UpdateElementSize), e);
  EXPECT_EQ(g.Read<float>(e + 304), 20.0f);
  EXPECT_EQ(g.Read<float>(e + 308), 41.0f);
  // The size is spread evenly around the origin: 20 gives -10 to 10 in x, and 41 gives -20.5 to
  // 20.5 in z.
  ExpectBox(e, {-10.0f, -0.0f, -20.5f, 10.0f, 0.0f, 20.5f});

  // Fixed sizes are kept and still merged; an unknown selector reads F0.
  g.Write<u32>(e + 24, 0x60000);
  g.Write<float>(e + 304, 3.0f), g.Write<float>(e + 308, 4.0f);
  Vec(e + 48, -1.0f, -1.0f, -1.0f), Vec(e + 64, 1.0f, 1.0f, 1.0f);
  env.Call<void>(AddressOf(routine::UpdateElementSize), e);
  EXPECT_EQ(g.Read<float>(e + 304), 3.0f);
  ExpectBox(e, {-1.5f, -1.0f, -2.0f, 1.5f, 1.0f, 2.0f});
  g.Write<u32>(e + 24, 0x40000);
  g.Write<float>(definition + 192, -5.0f);
  env.Call<void>(AddressOf(routine::UpdateElementSize), e);
  EXPECT_EQ(g.Read<float>(e + 304), 0.0f);

  // The clip panel's box holds half its width and height about the origin.
  Empty(e);
  g.Write<float>(e + 312, 6.0f), g.Write<float>(e + 316, 3.0f);
  env.Call<void>(AddressOf(routine::ClipPanelElementExtendBox), e);
  ExpectBox(e, {-3.0f, -0.0f, -1.5f, 3.0f, 0.0f, 1.5f});
  // The union works on each side separately. The left edge at -5 is already further out than -3
  // and stays, while the right edge moves from 1 to 3 and z grows to -1.5 and 1.5.
  Vec(e + 48, -5.0f, -1.0f, 0.0f), Vec(e + 64, 1.0f, 1.0f, 0.5f);
  env.Call<void>(AddressOf(routine::ClipPanelElementExtendBox), e);
  ExpectBox(e, {-5.0f, -1.0f, -1.5f, 3.0f, 1.0f, 1.5f});

  // The snapshot keeps the size after the base snapshot.
  g.Write<u32>(e + 24, 0x105);
  env.Call<void>(AddressOf(routine::CommitSizedSnapshot), e);
  EXPECT_EQ(g.Read<u32>(e + 192), 0x105u);
  EXPECT_EQ(g.Read<float>(e + 312), 0.0f);
  EXPECT_EQ(g.Read<float>(e + 316), 4.0f);
}

TEST_F(SizedElementTest, FittingWidensTheBoxAroundTheContentWithMargins) {
  std::vector<std::vector<u32>> measured;
  float ax = 0, ay = 0;
  auto& measure = env.AddFake("measure");
  // The measurer gets the available size through r4, the address e + 320 in r5 and a 1 in r6, and
  // writes the content's size through r7. The available size is copied at the call so it can be
  // compared later.
  measure.Does([&](PPCContext& c, u8*) {
    measured.push_back({g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4), c.r5.u32, c.r6.u32});
    g.Write<float>(c.r7.u32, ax), g.Write<float>(c.r7.u32 + 4, ay);
  });
  const u32 table = env.Alloc(4 * 24), measurer = env.Alloc(128);
  g.Write<u32>(table + 4 * 20, measure.address());
  g.Write<u32>(measurer, table);
  const u32 handle = testing::EnterLive(g, measurer, 91);
  const auto fit = [&] { env.Call<void>(AddressOf(routine::FitElementBoxToContent), e); };

  // Empty box, nothing to measure: the empty-box extremes widened by the
  // margins.
  g.Write<float>(title::kBoxEmptyMin, 100.0f), g.Write<float>(title::kBoxHigh, -100.0f);
  for (const auto& [at, m] : std::vector<std::pair<u32, float>>{{220, 1}, {224, 2}, {228, 3}, {232, 4}}) {
    g.Write<float>(definition + at, m);
  }
  Empty(e);
  fit();
  ExpectBox(e, {99.0f, 100.0f, 98.0f, -97.0f, -100.0f, -96.0f});

  // A measured box grows by half the difference plus the margins.
  for (const u32 at : {220u, 224u, 228u, 232u}) g.Write<float>(definition + at, 0.25f);
  g.Write<u32>(definition + 208, 3);
  g.Write<u32>(e + 328, handle);
  Vec(e + 48, -1.0f, 5.0f, -2.0f), Vec(e + 64, 3.0f, 6.0f, 2.0f);
  // The box is 4 by 4 and the content 8 by 6. Half of each difference, 2 and 1, plus a margin of
  // 0.25 is added on both sides: x goes from -1..3 to -3.25..5.25 and z from -2..2 to -3.25..3.25.
  ax = 8.0f, ay = 6.0f;
  fit();
  ASSERT_EQ(measured.size(), 1u);
  EXPECT_EQ(measured[0], (std::vector<u32>{std::bit_cast<u32>(4.0f), std::bit_cast<u32>(4.0f), e + 320, 1}));
  ExpectBox(e, {-3.25f, 5.0f, -3.25f, 5.25f, 6.0f, 3.25f});
  // Content smaller than the box never shrinks it.
  ax = 0.0f, ay = 0.0f;
  for (const u32 at : {220u, 224u, 228u, 232u}) g.Write<float>(definition + at, 0.0f);
  fit();
  ExpectBox(e, {-3.25f, 5.0f, -3.25f, 5.25f, 6.0f, 3.25f});
  // An empty box with content takes the content's box around the origin.
  Empty(e);
  ax = 8.0f, ay = 6.0f;
  fit();
  ExpectBox(e, {-4.0f, -0.0f, -3.0f, 4.0f, 0.0f, 3.0f});
}

TEST_F(SizedElementTest, EventsAreForwardedToTheLinkedElementWhenTheBaseDoesNotTakeThem) {
  const u32 linked = Element(0, 0x20), link = env.Alloc(32), argument = env.Alloc(16);
  // The link's +20 holds a signed integer, which event A forwards as a float in the first argument
  // value. -7 checks that the sign survives the conversion.
  g.Write<u32>(link + 20, static_cast<u32>(-7));
  g.Write<float>(argument + 8, 9.5f);
  g.Write<u32>(e + 324, link);
  g.Write<u32>(e + 332, linked);
  const auto A = [&] { return env.Call<u32>(AddressOf(routine::ForwardEventA), e, 0x11u); };
  const auto B = [&] { return env.Call<u32>(AddressOf(routine::ForwardEventB), e, argument); };

  g.Write<u32>(e + 24, 1);
  handler_result = 1.0;
  EXPECT_EQ(A(), 1u);
  EXPECT_TRUE(bubbled.empty()) << "handled by the base: the link is not asked";
  // An inactive element calls no handler, so the base answers 0 and the event goes on to the
  // linked one. Event A turns the linked answer into a plain 1, while event B returns it as it is.
  g.Write<u32>(e + 24, 0);
  EXPECT_EQ(A(), 1u);
  EXPECT_EQ(B(), 0x70u + 26);
  EXPECT_EQ(bubbled, (std::vector<Bubbled>{{25, linked, -7.0f}, {26, linked, 9.5f}}));
  g.Write<u32>(e + 324, link + 1);  // a tagged link sends 0
  A();
  EXPECT_EQ(bubbled.back().first, 0.0f);
  // Forwarding needs bit 0x20 in the linked element's flags; being active, 0x1, is not enough.
  g.Write<u32>(linked + 24, 0x1);
  EXPECT_EQ(A(), 0u) << "the linked element does not allow forwarding";
  EXPECT_EQ(B(), 0u);
  g.Write<u32>(e + 332, 0);
  EXPECT_EQ(A(), 0u);
}

TEST_F(SizedElementTest, DefinitionLevelsLoadInsideTheirOwnSizedBlocks) {
  std::vector<std::string> calls;
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized)).Does([&](PPCContext& c, u8*) {
    calls.push_back("begin " + std::to_string(c.r5.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized)).Does([&](PPCContext&, u8*) { calls.push_back("end"); });
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) {
    calls.push_back("trace " + std::to_string(c.r4.u32));
  });
  env.FakeAt(AddressOf(routine::ElementDefinitionLoadSized)).Does([&](PPCContext& c, u8*) {
    // The reader and the definition must both be handed on unchanged, and a wrong argument would
    // show in the list as a different word.
    calls.push_back(c.r3.u32 == definition && c.r4.u32 == 0x6000 ? "base" : "base?");
  });
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicObject)).Does([&](PPCContext& c, u8*) {
    calls.push_back("object " + std::to_string(c.r4.u32));
  });
  g.Write<u32>(definition + 192, 11), g.Write<u32>(definition + 196, 12), g.Write<u32>(definition + 208, 13);
  g.Write<u32>(definition + 212, 0x4000);
  env.Call<void>(AddressOf(routine::PaddedDefinitionLoadSized), definition, 0x6000u);
  // The inner level opens its own block inside the outer one and closes it before the outer level
  // reads its fields. The numbers after begin are the versions passed for each block, 3 outside
  // and 10 inside.
  EXPECT_EQ(calls, (std::vector<std::string>{"begin 3", "begin 10", "base", "trace 11", "trace 12", "end", "trace 13",
                                             "object 16384", "end"}));
  calls.clear();
  // The low bit of the member word is a tag, so 0x4001 is not an address to load. Entry 7 of the
  // list is the object load, which then receives 0.
  g.Write<u32>(definition + 212, 0x4001);
  env.Call<void>(AddressOf(routine::PaddedDefinitionLoadSized), definition, 0x6000u);
  EXPECT_EQ(calls[7], "object 0") << "a tagged member is not loaded";
}

// ---------------------------------------------------------------------------
// Subclass overrides

TEST_F(SizedElementTest, LinkedNodeSnapshotRefreshesAChangedLinkedNode) {
  std::vector<u32> refreshed;
  env.FakeAt(AddressOf(guest::script::routine::RefreshSubtree)).Does([&](PPCContext& c, u8*) {
    refreshed.push_back(c.r3.u32);
  });
  const u32 linked = env.Alloc(480);
  const struct {
    u32 linked, node_flags;
    bool refresh;
  } cases[] = {{0, 0x2400, false}, {linked, 0, false}, {linked, 0x800, false},
               {linked, 0x400, true}, {linked, 0x2000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node_flags);
    refreshed.clear();
    g.Write<u32>(e + 304, c.linked);
    // +136 is the flag word of the element embedded in the linked node at +112, as 112 + 24 = 136.
    // Either 0x400 or 0x2000 there asks for a refresh of the subtree that starts at that embedded
    // element.
    g.Write<u32>(linked + 136, c.node_flags);
    // 0x2000 on the element itself is dropped only when a refresh ran, so 0x2105 ends as 0x005 or
    // 0x2005.
    g.Write<u32>(e + 24, 0x2105);
    env.Call<void>(AddressOf(routine::LinkedNodeElementCommitSnapshot), e);
    EXPECT_EQ(g.Read<u32>(e + 192) & 0x105, 0x105u) << "the base snapshot ran";
    EXPECT_EQ(refreshed, c.refresh ? std::vector<u32>{linked + 112} : std::vector<u32>{});
    EXPECT_EQ(g.Read<u32>(e + 24), c.refresh ? 0x005u : 0x2005u) << "the base clears 0x100";
  }
}

TEST_F(SizedElementTest, SubclassSnapshotsCopyCurrentIntoPrevious) {
  const struct {
    u32 routine;
    std::vector<std::pair<u32, u32>> copies;  // to, from
  } cases[] = {
      {AddressOf(routine::DoublePairElementCommitSnapshot), {{312, 304}, {316, 308}, {328, 320}, {332, 324}}},
      {AddressOf(routine::SplitFloatElementCommitSnapshot), {{308, 304}, {320, 312}, {324, 316}}},
  };
  for (const auto& c : cases) {
    // Gives every word a value of its own, so the check can tell a copied word from an untouched
    // one and find a copy taken from the wrong place.
    for (u32 at = 304; at < 336; at += 4) g.Write<u32>(e + at, 0x1000 + at);
    g.Write<u32>(e + 24, 0x105);
    env.Call<void>(c.routine, e);
    EXPECT_EQ(g.Read<u32>(e + 192), 0x105u) << "the base snapshot ran";
    for (u32 at = 304; at < 336; at += 4) {
      u32 want = 0x1000 + at;
      for (const auto& [to, from] : c.copies) {
        if (to == at) want = 0x1000 + from;
      }
      EXPECT_EQ(g.Read<u32>(e + at), want) << at;
    }
  }
}

TEST_F(SizedElementTest, HandleChannelsReadTheirSourcesUnlessFixed) {
  const u32 target = env.Alloc(128);
  g.Write<u32>(e + 304, testing::EnterLive(g, target, 93));
  g.Write<float>(target + 88, 5.0f), g.Write<float>(target + 92, 6.0f);
  g.Write<float>(definition + 200, -4.0f);  // kind 4: the target's floats
  g.Write<float>(definition + 204, -2.0f);  // kind 2: the source object's
  g.Write<float>(source + 228, 22.0f);
  // Both channels are set to 1 and 2 before each run, which makes a channel that was left alone
  // visible next to one that was read again.
  const auto run = [&](u32 flags) {
    g.Write<u32>(e + 24, flags);
    g.Write<float>(e + 312, 1.0f), g.Write<float>(e + 316, 2.0f);
    env.Call<void>(AddressOf(routine::HandleFloatElementUpdateChannels), e);
    return std::pair{g.Read<float>(e + 312), g.Read<float>(e + 316)};
  };
  EXPECT_EQ(run(0), (std::pair{5.0f, 22.0f}));
  // 0x20000 fixes the first channel and 0x40000 the second, each without affecting the other.
  EXPECT_EQ(run(0x20000), (std::pair{1.0f, 22.0f}));
  EXPECT_EQ(run(0x40000), (std::pair{5.0f, 2.0f}));
  // Kind 0 leaves a channel as it is, unlike the element's size, which takes the title's zero for
  // the same selector.
  g.Write<float>(definition + 204, -5.0f);  // kind 0: the channel keeps its value
  EXPECT_EQ(run(0), (std::pair{5.0f, 2.0f}));
  g.Write<u32>(e + 304, 0);  // a dead target reads F0 for kind 4
  EXPECT_EQ(run(0x40000).first, 0.0f);
}

TEST_F(SizedElementTest, SubclassDefinitionLoadsNestTheirBlocks) {
  std::vector<std::string> calls;
  // reg selects what goes in the entry: 0 for the name only, 4 for r4 and 5 for r5, which carries
  // the version of a block.
  const auto record = [&](u32 address, std::string name, int reg) {
    env.FakeAt(address).Does([&calls, name, reg](PPCContext& c, u8*) {
      calls.push_back(reg == 0 ? name : name + " " + std::to_string(reg == 4 ? c.r4.u32 : c.r5.u32));
    });
  };
  record(AddressOf(guest::core::routine::ChunkReaderBeginSized), "begin", 5);
  record(AddressOf(guest::core::routine::ChunkReaderEndSized), "end", 0);
  record(AddressOf(guest::script::routine::EmptyHook), "trace", 4);
  record(AddressOf(routine::ElementDefinitionLoadSized), "base", 0);
  record(AddressOf(routine::SizeDefinitionLoadSized), "size", 0);
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([&](PPCContext& c, u8*) {
    // Noting the distance from the definition gives the field's offset, whatever address the
    // definition was allocated at.
    calls.push_back("handle +" + std::to_string(c.r3.u32 - definition));
  });
  env.FakeAt(AddressOf(guest::core::routine::LoadPolymorphicArray)).Does([&](PPCContext& c, u8*) {
    calls.push_back("array +" + std::to_string(c.r3.u32 - definition));
  });
  for (u32 at = 192; at < 208; at += 4) g.Write<u32>(definition + at, at);
  const struct {
    u32 routine;
    std::vector<std::string> want;
  } cases[] = {
      {AddressOf(routine::HandleDefinitionLoadSized),
       {"begin 8", "base", "trace 192", "handle +196", "trace 200", "trace 204", "end"}},
      {AddressOf(routine::HandleListDefinitionLoadSized), {"begin 1", "base", "handle +192", "array +196", "end"}},
      {AddressOf(routine::WrappedDefinitionLoadSized), {"begin 1", "size", "end"}},
  };
  for (const auto& c : cases) {
    calls.clear();
    env.Call<void>(c.routine, definition, 0x6000u);
    EXPECT_EQ(calls, c.want);
  }
}

TEST_F(SizedElementTest, SubtreePointerTestCombinesMatricesAndSkipsHiddenBranches) {
  // Slot 24 holds the tree test itself, so the walk descends through each child's table and only
  // the test of the single element is faked.
  g.Write<u32>(element_table_ + 4 * 24, AddressOf(routine::TrackedElementTestPointersTree));
  std::vector<std::pair<u32, float>> tested;  // element, combined row 3 x
  env.FakeAt(AddressOf(routine::TrackedElementTestPointers)).Does([&](PPCContext& c, u8*) {
    tested.emplace_back(c.r3.u32, g.Read<float>(c.r4.u32 + 48));
  });
  const u32 root = Element(0, 1), a = Element(0, 1), a1 = Element(0, 1), hidden = Element(0, 1), under = Element(0, 1),
            off = Element(0, 0);
  Ring(root, {a, hidden, off});
  Ring(a, {a1});
  Ring(hidden, {under});
  g.Write<float>(hidden + 176, 0.0f);
  // The offsets 1, 2 and 4 give every path its own sum on top of the parent's 100: the root has
  // 101, a has 103 and a1 has 107. A level left out or counted twice would give another number.
  for (const auto& [el, x] : std::vector<std::pair<u32, float>>{{root, 1.0f}, {a, 2.0f}, {a1, 4.0f}}) {
    Vec(el + 80, x, 0.0f, 0.0f);
    Vec(el + 112, 1.0f, 1.0f, 1.0f);
  }
  const u32 parent = env.Alloc(64);
  for (u32 i = 0; i < 3; ++i) Vec(parent + 16 * i, i == 0, i == 1, i == 2);
  Vec(parent + 48, 100.0f, 0.0f, 0.0f, 1.0f);
  env.Call<void>(AddressOf(routine::TrackedElementTestPointersTree), root, parent, 1.0f);
  EXPECT_EQ(tested, (std::vector<std::pair<u32, float>>{{root, 101.0f}, {a, 103.0f}, {a1, 107.0f}}))
      << "a zero opacity hides the branch, an inactive child is skipped";
}

TEST_F(SizedElementTest, LayoutChildrenRunsEachAxisThenClearsTheMarks) {
  std::vector<std::pair<u32, u32>> laid;
  env.FakeAt(AddressOf(routine::TrackedElementLayoutAxis)).Does([&](PPCContext& c, u8*) {
    laid.emplace_back(c.r3.u32, c.r4.u32);
  });
  // b and c arrive with the laid-out mark 0x10000, so axis 0 leaves them out. The mark is gone by
  // the time axis 1 runs, which therefore covers all three, and it is cleared again at the end
  // while the other bits stay.
  const u32 p = Element(), a = Element(0, 0x5), b = Element(0, 0x10005), c = Element(0, 0x10000);
  Ring(p, {a, b, c});
  env.Call<void>(AddressOf(routine::TrackedElementLayoutChildren), p);
  EXPECT_EQ(laid, (std::vector<std::pair<u32, u32>>{{a, 0}, {a, 1}, {b, 1}, {c, 1}}));
  EXPECT_EQ(g.Read<u32>(b + 24), 0x5u);
  EXPECT_EQ(g.Read<u32>(c + 24), 0u);
}

TEST_F(SizedElementTest, SwitchingElementRunsItsNodeAndInRunModeOneSwitchesSources) {
  const u32 element = env.Alloc(512), node_table = env.Alloc(4 * 24), linked = env.Alloc(128);
  auto& run = env.AddFake("node run");
  std::vector<std::vector<u32>> runs;
  run.Does([&](PPCContext& c, u8*) { runs.push_back({c.r3.u32, c.r4.u32}); });
  g.Write<u32>(node_table + 4 * 20, run.address());
  // The node is embedded in the element at +112 and run through slot 20 of its own table, so the
  // expected first argument is element + 112.
  g.Write<u32>(element + 112, node_table);
  g.Write<u32>(element + 444, testing::EnterLive(g, linked, 95));
  g.Write<u32>(linked + 92, 0x5EED);
  std::vector<u32> applied;
  // Records the slot's address, then from the record in r4 the element, the word at +20 and the
  // byte at +24, and last the word at +8 behind r5.
  env.FakeAt(AddressOf(guest::script::routine::SwitchSlotApplyPending)).Does([&](PPCContext& c, u8*) {
    applied = {c.r3.u32, g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 20), g.Read<u8>(c.r4.u32 + 24),
               g.Read<u32>(c.r5.u32 + 8)};
  });
  // In these two modes the node just gets the caller's argument and no source is switched; only
  // mode 1 takes the longer path below.
  for (const u32 mode : {0u, 2u}) {
    runs.clear();
    g.Write<u32>(guest::core::title::kScriptRunMode, mode);
    env.Call<void>(AddressOf(routine::SwitchingElementRun), element, 0x4242u);
    EXPECT_EQ(runs, (std::vector<std::vector<u32>>{{element + 112, 0x4242}})) << mode;
    EXPECT_TRUE(applied.empty()) << mode;
  }
  runs.clear();
  g.Write<u32>(guest::core::title::kScriptRunMode, 1);
  env.Call<void>(AddressOf(routine::SwitchingElementRun), element, 0x4242u);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0][1], 0x4242u) << "the node runs with the element's own record";
  // The word at +92 of the object behind the slot's handle is copied into the slot, at +456,
  // before the pending switch is applied.
  EXPECT_EQ(g.Read<u32>(element + 456), 0x5EEDu) << "the slot's linked word was refreshed";
  EXPECT_EQ(applied, (std::vector<u32>{element + 444, element, 0, 1, 0}));
}

// The linked node element runs its linked switching element with its own
// argument; without one it runs nothing.
TEST_F(SizedElementTest, LinkedNodeExecuteRunsTheLinkedSwitchingElement) {
  constexpr u32 kLinkedNodeExecute = 0x821A9ED0;
  std::vector<std::vector<u32>> runs;
  env.FakeAt(AddressOf(routine::SwitchingElementRun)).Does([&](PPCContext& c, u8*) { runs.push_back({c.r3.u32, c.r4.u32}); });
  const u32 element = env.Alloc(320), linked = env.Alloc(512);
  g.Write<u32>(element + 304, 0);
  env.Call(kLinkedNodeExecute, element, 0x77u);
  EXPECT_TRUE(runs.empty());
  g.Write<u32>(element + 304, linked);
  env.Call(kLinkedNodeExecute, element, 0x77u);
  EXPECT_EQ(runs, (std::vector<std::vector<u32>>{{linked, 0x77}}));
}

// Only bits 0 and 1 of the flag word come from the other Class245; another
// class or none leaves the flags alone.
TEST_F(SizedElementTest, Class245CopiesTheTwoStateBitsOfAnotherClass245) {
  constexpr u32 kCopyStateFlags = 0x821AB1B8, kClass245Type = 0x245D0;
  env.FakeAt(AddressOf(guest::script::routine::ScriptOpGetType)).Returns(0x5C0D0);
  env.FakeAt(AddressOf(guest::core::routine::RegisterType)).Returns(kClass245Type);
  const u32 element = env.Alloc(16), other = env.Alloc(16), stranger = env.Alloc(16);
  // Answers yes only for the one object and the one type, so a copy from stranger could only
  // happen if the type check were left out.
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == other && c.r4.u32 == kClass245Type ? 1 : 0;
  });
  const struct {
    u32 mine, theirs, expected;
  } cases[] = {{0xF0F0, 0x1, 0xF0F1}, {0xF0F3, 0x2, 0xF0F2}, {0xF0F3, 0xFFFFFFFC, 0xF0F0}, {0x0, 0x3, 0x3}};
  // The two low bits are replaced, not added: 0xF0F3 with a source of 0xFFFFFFFC becomes 0xF0F0,
  // which clears both and takes none of the source's higher bits.
  for (const auto& k : cases) {
    g.Write<u32>(element + 8, k.mine), g.Write<u32>(other + 8, k.theirs);
    env.Call(kCopyStateFlags, element, other);
    EXPECT_EQ(g.Read<u32>(element + 8), k.expected) << std::hex << k.mine << " " << k.theirs;
  }
  g.Write<u32>(element + 8, 0x10), g.Write<u32>(stranger + 8, 0x3);
  env.Call(kCopyStateFlags, element, stranger);
  env.Call(kCopyStateFlags, element, 0u);
  EXPECT_EQ(g.Read<u32>(element + 8), 0x10u);
}

TEST_F(SizedElementTest, HandleChannelsTravelThroughTheBitStream) {
  const u32 stream = env.Alloc(24), buffer = env.Alloc(256), other = env.Alloc(336);
  g.Write<u32>(stream, buffer), g.Write<s32>(stream + 4, 256), g.Write<s32>(stream + 8, 0);
  g.Write<u32>(e + 304, 0);
  g.Write<float>(e + 312, 1.25f), g.Write<float>(e + 316, -3.5f);
  env.Call<void>(AddressOf(routine::HandleFloatElementWriteSync), e, stream);
  const s32 end = g.Read<s32>(stream + 8);
  g.Write<s32>(stream + 8, 0);
  env.Call<void>(AddressOf(routine::HandleFloatElementReadSync), other, stream);
  // The reader has to stop at exactly the position the writer reached, or whatever follows in the
  // stream would be read out of step.
  EXPECT_EQ(g.Read<s32>(stream + 8), end);
  EXPECT_EQ(g.Read<float>(other + 312), 1.25f);
  EXPECT_EQ(g.Read<float>(other + 316), -3.5f);
  // The pair goes as 8 raw bytes after the reference.
  EXPECT_EQ(g.Read<u32>(buffer + static_cast<u32>(end) / 8 - 8), std::bit_cast<u32>(1.25f));
}

// ---------------------------------------------------------------------------
// Text, caret and input state

class ElementInputTest : public SizedElementTest {
 protected:
  u32 Text(std::u16string_view text, u32 capacity) {
    // A text buffer has its capacity in the word before the characters, and the address handed out
    // is that of the first character. The capacity counts 16-bit units including the terminator.
    const u32 block = env.Alloc(8 + 2 * capacity);
    g.Write<u32>(block, capacity);
    for (size_t i = 0; i < text.size(); ++i) g.Write<u16>(block + 4 + 2 * static_cast<u32>(i), text[i]);
    g.Write<u16>(block + 4 + 2 * static_cast<u32>(text.size()), 0);
    return block + 4;
  }
  std::u16string Read(u32 text) {
    std::u16string s;
    for (u32 at = text; g.Read<u16>(at) != 0; at += 2) s += static_cast<char16_t>(g.Read<u16>(at));
    return s;
  }
  u32 Host(u32 manager = 0) {
    const u32 h = env.Alloc(720);
    g.Write<u32>(h + 468, manager);
    // -1 stands for no chosen pad, so tests that need one write the index themselves.
    g.Write<s32>(h + 512, -1);
    return h;
  }
  void HostRing(u32 host, const std::vector<u32>& children) {
    g.Write<u32>(host + 476, children.empty() ? 0 : children[0]);
    // Hosts form their ring through other words than elements do: the head is at +476 and the next
    // link at +484.
    for (size_t i = 0; i < children.size(); ++i) g.Write<u32>(children[i] + 484, children[(i + 1) % children.size()]);
  }
  u32 Target(u32 host, u32 word) {
    // The slot number is static and grows with every call, so each target gets its own entry even
    // when one host is given several targets in turn.
    static u32 slot = 200;
    const u32 t = env.Alloc(400);
    g.Write<u32>(t + 352, word);
    g.Write<u32>(host + 92, testing::EnterLive(g, t, slot++));
    return t;
  }
};

TEST_F(ElementInputTest, ReplacingATextAndMovingTheCaret) {
  std::vector<u32> replaced;
  auto& slot36 = env.AddFake("text replaced");
  slot36.Does([&](PPCContext& c, u8*) { replaced.push_back(c.r4.u32); });
  g.Write<u32>(element_table_ + 4 * 36, slot36.address());
  const auto replace = [&](u32 text, s32 index) {
    return env.Call<u32>(AddressOf(routine::ReplaceElementText), e, text, index);
  };
  const u32 main = Text(u"abc", 6), same = Text(u"abc", 4), longer = Text(u"abcdefgh", 9);
  // A negative index means this main buffer at +320; an index from 0 up selects an entry of the
  // counted array at +328.
  g.Write<u32>(e + 320, main);
  EXPECT_EQ(replace(same, -1), 0u);
  EXPECT_TRUE(replaced.empty()) << "an equal text calls nothing";
  EXPECT_EQ(replace(longer, -1), 1u);
  EXPECT_EQ(Read(main), u"abcde") << "capacity - 1 characters and the terminator";
  // A null text empties the buffer and counts as a change, and -5 selects the main buffer just as
  // -1 does. Repeating it changes nothing and returns 0, so the hook in slot 36 is not called.
  EXPECT_EQ(replace(0, -5), 1u);
  EXPECT_EQ(Read(main), u"");
  EXPECT_EQ(replace(0, -1), 0u) << "already empty";
  EXPECT_EQ(replaced, (std::vector<u32>{longer, 0}));
  const u32 slot_text = Text(u"x", 3);
  g.Write<u32>(e + 328, Counted({slot_text, 0}));
  // The buffer holds 3 units, so two characters and the terminator fit and "abc" is cut to "ab".
  // The array's second entry is null, and index 2 equals its count; both return 0.
  EXPECT_EQ(replace(same, 0), 1u);
  EXPECT_EQ(Read(slot_text), u"ab");
  EXPECT_EQ(replace(same, 1), 0u) << "an empty slot";
  EXPECT_EQ(replace(same, 2), 0u) << "index equal to the count";
  g.Write<u32>(e + 320, 0);
  EXPECT_EQ(replace(same, -1), 0u) << "no main buffer";

  g.Write<u32>(e + 320, Text(u"abc", 8));
  g.Write<u32>(definition + 244, 0xC0FFEE);
  const auto caret = [&](s32 n) {
    // Clears the state word and the copied word before each call, so that what is read afterwards
    // comes from this call.
    g.Write<u32>(e + 496, 0), g.Write<u32>(e + 516, 0);
    env.Call<void>(AddressOf(routine::SetCaretPosition), e, n);
    return std::tuple{g.Read<s32>(e + 508), g.Read<u32>(e + 496), g.Read<u32>(e + 516)};
  };
  g.Write<s32>(e + 508, 2);
  // Positions are clamped to the text: -5 becomes 0 and 10 becomes 3, the length of "abc". A real
  // change sets the state bit and copies the definition's word at +244 to +516.
  EXPECT_EQ(caret(-5), (std::tuple{0, 1u, 0xC0FFEEu}));
  EXPECT_EQ(caret(10), (std::tuple{3, 1u, 0xC0FFEEu}));
  EXPECT_EQ(caret(3), (std::tuple{3, 0u, 0u})) << "unchanged: no state bit, no copy";
  g.Write<u32>(e + 12, 0);
  EXPECT_EQ(caret(1), (std::tuple{3, 0u, 0u})) << "no definition";
}

TEST_F(ElementInputTest, FlaggedChildrenAndTheReadyFrontElement) {
  const u32 global = title::kWaitScreenSource;
  const u32 host = Host(global), a = Host(), b = Host(), queued = Host();
  // The queued host also gets a target with the wanted bit 0x200, so being queued is the only
  // reason left for it not to count.
  g.Write<u32>(queued + 496, 1), g.Write<u32>(queued + 500, 1);
  Target(queued, 0x200);
  HostRing(host, {queued});
  const auto flagged = [&](u32 h) { return env.Call<u32>(AddressOf(routine::HasFlaggedActiveChild), h); };
  const auto ready = [&](u32 h) { return env.Call<u32>(AddressOf(routine::IsFrontElementReady), h); };
  EXPECT_EQ(flagged(host), 0u) << "the only child is queued for deletion";
  HostRing(host, {queued, a, b});
  Target(a, 0x100);
  EXPECT_EQ(flagged(host), 0u);
  Target(b, 0x200);
  EXPECT_EQ(flagged(host), 1u);
  g.Write<u32>(b + 464, 2);
  EXPECT_EQ(flagged(host), 0u) << "a child that takes no part";

  g.Write<u32>(global + 208, host);
  EXPECT_EQ(ready(host), 0u) << "child a still takes part";
  g.Write<u32>(a + 464, 2);
  // With the gate at 0 the target's state is not asked for, which is why the host is ready here
  // without having a target.
  g.Write<s32>(guest::script::title::kFrontElementGate, 0);
  EXPECT_EQ(ready(host), 1u);
  g.Write<s32>(guest::script::title::kFrontElementGate, 1);
  Target(host, 0);
  EXPECT_EQ(ready(host), 0u) << "the gate asks for the target's ready bit";
  Target(host, 0x400);
  // With the gate at 1, bit 0x400 of the target's word at +352 has to be set, and a live target
  // without it is not enough.
  EXPECT_EQ(ready(host), 1u);
  g.Write<u32>(global + 208, a);
  EXPECT_EQ(ready(host), 0u) << "not the front element";
  // Another manager waits while the global one is busy.
  const u32 other = env.Alloc(256);
  // The host now belongs to another manager and is that one's front element. Its readiness still
  // depends on the global manager, whose busy byte at +63 makes it wait.
  g.Write<u32>(other + 208, host), g.Write<u32>(host + 468, other);
  EXPECT_EQ(ready(host), 1u);
  g.Write<u8>(global + 63, 1);
  EXPECT_EQ(ready(host), 0u);
}

TEST_F(ElementInputTest, PadsAndFourWayInput) {
  const u32 host = Host();
  const auto active = [&] { return env.Call<u32>(AddressOf(routine::HasActivePadForElement), host); };
  const auto four = [&] { return env.Call<s32>(AddressOf(routine::ReadFourWayInput), host); };
  const auto pad = [&](u32 p, bool present) {
    const u32 r = title::kControllerStates + 2116 * p;
    g.Write<u8>(r + 2068, present), g.Write<u8>(r + 2081, present);
  };
  std::vector<s32> summed;
  env.FakeAt(AddressOf(guest::script::routine::SumPadInputValue)).Does([&](PPCContext& c, u8*) {
    summed.push_back(static_cast<s32>(c.r4.u32));
    // Only control 38 answers with a value, so the four-way reading has to pass 36 and 37 before
    // it finds a direction.
    c.f[1] = c.r4.u32 == 38 ? 0.5 : 0.0;
  });
  g.Write<s32>(title::kPadOwner, -1);
  EXPECT_EQ(active(), 0u);
  pad(3, true);
  // Pad 3 is the only one present, and neither 2 nor 7 names it. The answer is 1 all the same, so
  // the host's index does not narrow this test, unlike the pointer test.
  for (const s32 index : {-1, 2, 7}) {
    g.Write<s32>(host + 512, index);
    EXPECT_EQ(active(), 1u) << index << ": any present pad";
  }
  Target(host, 0x100);
  EXPECT_EQ(active(), 0u) << "the target suppresses the pads";
  g.Write<u32>(host + 92, 0);
  pad(3, false);

  // No active pad: the host's pad's direction bytes, else the summed controls.
  g.Write<s32>(host + 512, 2);
  // The direction bytes of a pad lie 24 apart from +869, so the one at 869 + 24 stands for
  // direction 1.
  g.Write<u8>(title::kControllerStates + 2116 * 2 + 869 + 24 * 1, 1);
  EXPECT_EQ(four(), 1);
  for (const s32 index : {-1, 7}) {
    summed.clear();
    g.Write<s32>(host + 512, index);
    EXPECT_EQ(four(), 2) << index;
    // Controls 36, 37 and 38 are asked in order and stand for directions 0, 1 and 2. The list ends
    // at 38 because the search stops at the first that answers.
    EXPECT_EQ(summed, (std::vector<s32>{36, 37, 38})) << index;
  }
  // An active pad reads the second device: off, then direction 1.
  pad(0, true);
  const u32 device = title::kControlOptionsA;
  EXPECT_EQ(four(), -1);
  // Switching the device on is not a direction, so the result stays -1 until one of the direction
  // bytes is set. When several are set the lowest direction wins, as the later 0 over 1 shows.
  g.Write<u8>(device + 2569, 1);
  EXPECT_EQ(four(), -1);
  g.Write<u8>(device + 2096, 1);
  EXPECT_EQ(four(), 1);
  g.Write<u8>(device + 2045, 1);
  EXPECT_EQ(four(), 0);
}

// The four-way input asks the pad test at its own address, with the host:
// its answer chooses between the pads and the second device.
TEST_F(ElementInputTest, FourWayInputAsksThePadTestAtItsAddress) {
  const u32 host = Host();
  g.Write<s32>(host + 512, -1);
  g.Write<s32>(title::kPadOwner, -1);
  std::vector<u32> asked;
  u32 active = 0;
  env.FakeAt(AddressOf(routine::HasActivePadForElement), "pad test").Does([&](PPCContext& c, u8*) {
    asked.push_back(c.r3.u32);
    c.r3.u64 = active;
  });
  std::vector<s32> summed;
  env.FakeAt(AddressOf(guest::script::routine::SumPadInputValue)).Does([&](PPCContext& c, u8*) {
    summed.push_back(static_cast<s32>(c.r4.u32));
    c.f[1] = c.r4.u32 == 38 ? 0.5 : 0.0;
  });
  // The second device is set to give direction 1 throughout, while the summed controls would give
  // 2. The result therefore tells which way was taken, and only the faked answer changes between
  // the turns.
  g.Write<u8>(title::kControlOptionsA + 2569, 1);
  g.Write<u8>(title::kControlOptionsA + 2096, 1);
  for (const u32 a : {0u, 1u}) {
    asked.clear();
    summed.clear();
    active = a;
    EXPECT_EQ(env.Call<s32>(AddressOf(routine::ReadFourWayInput), host), a == 0 ? 2 : 1);
    EXPECT_EQ(asked, std::vector<u32>{host});
    EXPECT_EQ(summed, a == 0 ? (std::vector<s32>{36, 37, 38}) : std::vector<s32>{});
  }
}

TEST_F(ElementInputTest, SwitchingTheStateBitNotifiesOnce) {
  std::vector<float> firsts;
  auto& handler = env.AddFake("state handler");
  std::vector<std::pair<u32, u32>> references;
  handler.Does([&](PPCContext& c, u8*) {
    references.push_back({g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4)});
    firsts.push_back(g.Read<float>(c.r6.u32 + 8));
  });
  const u32 primary = PutPrimaryObject(env, g);
  g.Write<u32>(element_table_ + 4 * 19, handler.address());
  g.Write<float>(title::kFloatOne, 1.0f);
  // On, on, off, off: only the first and third calls change the bit, so two notifications are
  // expected, with 1 for switched on and 0 for switched off.
  for (const u8 on : {u8{1}, u8{1}, u8{0}, u8{0}}) env.Call<void>(AddressOf(routine::SetStateBitAndNotify), e, on);
  // Entry 30 of the primary object, under its root.
  EXPECT_EQ(references, (std::vector<std::pair<u32, u32>>{{primary, 0x1001E}, {primary, 0x1001E}}));
  EXPECT_EQ(firsts, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(g.Read<u32>(e + 336) & 1, 0u);
}

// Draws recorded by element slot 32 (which draws its own children as the
// base does) and by a target's slot 19; the scissor sets in order.
class ElementDrawTest : public TrackedElementPassTest {
 protected:
  struct Draw {
    u32 element, frame, view;
    float tx, ty, tz, opacity;
    bool operator==(const Draw&) const = default;
  };
  struct TargetDraw {
    u32 target, frame, view, matrix, first, second, byte, mode;
    float opacity;
    bool operator==(const TargetDraw&) const = default;
  };
  void SetUp() override {
    TrackedElementPassTest::SetUp();
    auto& draw = env.AddFake("draw");
    draw.Does([this](PPCContext& c, u8*) {
      // Row 3 of the matrix passed in r6, so the recorded translation is the one already combined
      // with the parent's.
      const u32 m = c.r6.u32 + 48;
      const float opacity = static_cast<float>(c.f[1]);
      draws.push_back({c.r3.u32, c.r4.u32, c.r5.u32, g.Read<float>(m), g.Read<float>(m + 4), g.Read<float>(m + 8),
                       opacity});
      // Draws the element's own children with the matrix and opacity it was given, which makes
      // recorded draws continue down the tree through the same slot.
      g.Call(guest::script::routine::CullChildren, c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, opacity);
    });
    g.Write<u32>(element_table_ + 4 * 32, draw.address());
    view_test = &env.FakeAt(AddressOf(guest::math::routine::BoxVsPlanes), "view test").Returns(1);
    target_table = env.Alloc(4 * 40);
    auto& target_draw = env.AddFake("target draw");
    target_draw.Does([this](PPCContext& c, u8*) {
      targets.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32 & 0xFF, c.r10.u32,
                         static_cast<float>(c.f[1])});
      // The two pointer arguments may be null. What they point to is copied during the call, since
      // only the addresses are kept in the record.
      if (c.r7.u32 != 0) pointed = {g.Read<u32>(c.r7.u32), g.Read<u32>(c.r7.u32 + 4)};
      if (c.r8.u32 != 0) pointed.push_back(g.Read<u32>(c.r8.u32)), pointed.push_back(g.Read<u32>(c.r8.u32 + 4));
    });
    g.Write<u32>(target_table + 4 * 19, target_draw.address());
    env.FakeAt(AddressOf(guest::platform::routine::ApplyB)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r5.u32 & 0xFF, 0u) << "not forced";
      std::vector<s32> block;
      for (u32 i = 0; i < 16; i += 4) block.push_back(g.Read<s32>(c.r4.u32 + i));
      scissors.push_back(block);
    });
    // Large enough for the four scissor words at +18216, which the clip panel keeps and puts back.
    frame = env.Alloc(18240);
    view = env.Alloc(256);
    matrix = Matrix(10.0f, 0.0f, 20.0f);
  }
  // Unit rows and the translation (x, y, z).
  u32 Matrix(float x, float y, float z) {
    const u32 m = env.Alloc(64);
    for (u32 i = 0; i < 3; ++i) Vec(m + 16 * i, i == 0, i == 1, i == 2);
    Vec(m + 48, x, y, z, 1.0f);
    return m;
  }
  // An element whose committed state draws it (flags 1) at opacity o and
  // moved by (x, y, z).
  u32 Drawn(float o = 1.0f, float x = 0.0f, float y = 0.0f, float z = 0.0f, u32 flags = 1, u32 size = 336) {
    const u32 e = env.Alloc(size);
    env.Call<u32>(AddressOf(routine::TrackedElementConstruct), e, 0u);
    g.Write<u32>(e, element_table_);
    // Writes the committed fields directly instead of taking a snapshot, because drawing reads the
    // flags at +192, the opacity at +196 and the matrix at +208. The current fields keep their
    // start values.
    g.Write<u32>(e + 192, flags);
    g.Write<float>(e + 196, o);
    for (u32 i = 0; i < 3; ++i) Vec(e + 208 + 16 * i, i == 0, i == 1, i == 2);
    Vec(e + 256, x, y, z, 1.0f);
    return e;
  }
  u32 Target() {
    static u32 slot = 300;
    const u32 t = env.Alloc(128);
    g.Write<u32>(t, target_table);
    return testing::EnterLive(g, t, slot++);
  }
  void Run(u32 address, u32 e, float opacity = 0.5f) {
    g.ctx.f[1] = opacity;
    env.Call<void>(address, e, frame, view, matrix, opacity);
  }
  std::vector<Draw> draws;
  std::vector<TargetDraw> targets;
  std::vector<u32> pointed;
  std::vector<std::vector<s32>> scissors;
  u32 frame = 0, view = 0, matrix = 0, target_table = 0;
  testing::FakeFunction* view_test = nullptr;
};

TEST_F(ElementDrawTest, ChildrenDrawByTheirCommittedFlagsOpacityAndMatrix) {
  const u32 e = Drawn(), definition = env.Alloc(240);
  const u32 a = Drawn(0.5f, 1.0f, 2.0f, 3.0f), hidden = Drawn(1.0f, 0, 0, 0, 0);
  const u32 skipped = Drawn(1.0f, 0, 0, 0, 0x08000001), bit19 = Drawn(1.0f, 0, 0, 0, 0x80001);
  const u32 clear = Drawn(0.0f), b = Drawn(1.0f), b1 = Drawn(0.25f, 0.0f, 0.0f, 1.0f);
  Ring(e, {a, hidden, skipped, bit19, clear, b});
  Ring(b, {b1});
  for (const u32 d : {0u, definition}) {
    SCOPED_TRACE(d);
    g.Write<u32>(e + 12, d);  // a definition without a drawable box changes nothing
    draws.clear();
    Run(AddressOf(routine::BoxTargetElementDraw), e, 0.8f);
    // Opacity multiplies down the tree and translations add up: a has 0.8 * 0.5 = 0.4 at (10 + 1,
    // 2, 20 + 3), and b1 has 0.8 * 1 * 0.25 = 0.2 at z 21. The children with no active bit, with
    // 0x08000000 or with opacity 0 are missing, and b1 follows b directly.
    EXPECT_EQ(draws, (std::vector<Draw>{{a, frame, view, 11.0f, 2.0f, 23.0f, 0.4f},
                                        {bit19, frame, view, 10.0f, 0.0f, 20.0f, 0.8f},
                                        {b, frame, view, 10.0f, 0.0f, 20.0f, 0.8f},
                                        {b1, frame, view, 10.0f, 0.0f, 21.0f, 0.2f}}));
    EXPECT_TRUE(targets.empty());
  }
  // Every child that its flags and opacity let through is tested against the
  // view; one the view refuses draws nothing, nor do its children.
  view_test->Returns(0);
  draws.clear();
  Run(AddressOf(routine::BoxTargetElementDraw), e, 0.8f);
  EXPECT_TRUE(draws.empty());
}

TEST_F(ElementDrawTest, BoxTargetDrawsItsTargetFittedToTheCommittedBox) {
  // Keeps the rounding visible. The fitted centre is the minimum plus the extent times this
  // factor, for instance -11.5 + 37.25 * 0.1, about -7.775.
  g.Write<float>(title::kFloatHalf, 0.1f);  // a factor whose product rounds
  const u32 e = Drawn(), child = Drawn(), definition = env.Alloc(240);
  Ring(e, {child});
  g.Write<u32>(e + 12, definition);
  Vec(e + 272, -11.5f, 0.0f, 4.75f);
  Vec(e + 288, 25.75f, 1.0f, 33.25f);
  const u32 handle = Target(), target = guest::core::ResolveHandle(g, handle);
  g.Write<u32>(e + 332, handle);
  for (const u32 bit : {0u, 1u}) {
    // Bit 0x10 of the definition's word at +208 is set in both turns so that the target is drawn;
    // the lowest bit only moves the mode passed on from 2 to 3.
    g.Write<u32>(definition + 208, 0x10 | bit);
    targets.clear(), draws.clear();
    Run(AddressOf(routine::BoxTargetElementDraw), e);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].target, target);
    EXPECT_EQ(std::tie(targets[0].frame, targets[0].view, targets[0].matrix), std::tie(frame, view, matrix));
    EXPECT_EQ(targets[0].byte, 1u);
    EXPECT_EQ(targets[0].mode, 2 + bit);
    EXPECT_EQ(targets[0].opacity, 0.5f);
    // Size (37.25, 28.5); centre min + extent * 0.1 with one rounding (the
    // separate product and sum give 0xC0F8CCCC and 0x40F33334).
    EXPECT_EQ(pointed, (std::vector<u32>{0x42150000, 0x41E40000, 0xC0F8CCCD, 0x40F33333}));
    EXPECT_EQ(draws.size(), 1u) << "then the children";
  }
  // An empty committed box, a dead handle: only the children.
  Vec(e + 272, 1.0f, 1.0f, 1.0f), Vec(e + 288, 0.0f, 0.0f, 0.0f);
  targets.clear(), draws.clear();
  Run(AddressOf(routine::BoxTargetElementDraw), e);
  EXPECT_TRUE(targets.empty());
  EXPECT_EQ(draws.size(), 1u);
  // The box now runs from -1 to 0 in x while y and z stay inverted, and that already makes it
  // count as not empty. The only thing left to stop the target is its handle, which no longer
  // resolves.
  Vec(e + 272, -1.0f, 1.0f, 1.0f);  // not empty in x
  g.Write<u32>(e + 332, handle + 0x10000);
  Run(AddressOf(routine::BoxTargetElementDraw), e);
  EXPECT_TRUE(targets.empty());
}

TEST_F(ElementDrawTest, ClipPanelSetsItsBlockOffsetsTheChildrenAndRestores) {
  const u32 e = Drawn(), child = Drawn();
  Ring(e, {child});
  // These four words are the block in force before the panel draws. They have to be set again
  // after the children, or the panel's clipping would go on to affect whatever is drawn next.
  for (u32 i = 0; i < 4; ++i) g.Write<s32>(frame + 18216 + 4 * i, static_cast<s32>(i + 1));
  matrix = Matrix(200.7f, 5.0f, 100.2f);
  g.Write<float>(e + 328, 3.0f), g.Write<float>(e + 332, -4.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float w, h;
    std::vector<s32> block;
  } cases[] = {
      {100.0f, 50.0f, {150, 75, 100, 50}},  // truncated toward zero
      {401.9f, 0.0f, {0, 100, 401, 0}},     // 200.7 - 200.95 = -0.25 truncates to 0
      {6e9f, -6e9f, {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}},
      {nan, 10.0f, {INT32_MIN, 95, INT32_MIN, 10}},
  };
  // The block's corner is the translation less half the size: 200.7 - 50 = 150.7 and 100.2 - 25 =
  // 75.2, cut to 150 and 75. Values outside the integer range take the nearest limit, and a NaN
  // gives INT32_MIN.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    g.Write<float>(e + 312, c.w), g.Write<float>(e + 316, c.h);
    scissors.clear(), draws.clear();
    Run(AddressOf(routine::ClipPanelElementDraw), e);
    EXPECT_EQ(scissors, (std::vector<std::vector<s32>>{c.block, {1, 2, 3, 4}})) << "set, then the kept block";
    // The child is moved by the offsets at +328 and +332: 200.7 + 3 = 203.7 in x and 100.2 - 4 =
    // 96.2 in z. The panel's width and height do not enter.
    EXPECT_EQ(draws, (std::vector<Draw>{{child, frame, view, 203.7f, 5.0f, 96.2f, 0.5f}}));
  }
  for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<float>(matrix + i), i == 0 ? 1.0f : 0.0f) << "caller's matrix kept";
}

TEST_F(ElementDrawTest, LinkedTargetAndAttachedRoot) {
  const u32 e = Drawn(), child = Drawn(), definition = env.Alloc(240);
  Ring(e, {child});
  const u32 handle = Target(), target = guest::core::ResolveHandle(g, handle);
  g.Write<u32>(e + 308, handle);
  // Only the low byte of this word is compared, so 0x3FF arrives as 0xFF. The target also gets the
  // address e + 320 as its first pointer and none as its second.
  g.Write<u32>(definition + 192, 0x3FF);
  Run(AddressOf(routine::LinkedTargetElementDraw), e);
  EXPECT_TRUE(targets.empty()) << "no definition";
  g.Write<u32>(e + 12, definition);
  Run(AddressOf(routine::LinkedTargetElementDraw), e);
  EXPECT_EQ(targets, (std::vector<TargetDraw>{{target, frame, view, matrix, e + 320, 0, 0xFF, 3, 0.5f}}));
  g.Write<u32>(e + 308, 0);
  Run(AddressOf(routine::LinkedTargetElementDraw), e);
  EXPECT_EQ(targets.size(), 1u) << "no target";
  EXPECT_EQ(draws.size(), 3u) << "the children every time";

  // The attached root is the element embedded in the host at +112, so it is filled from a drawn
  // element's 304 bytes and has no allocation of its own.
  const u32 host = env.Alloc(720), root = host + 112, leaf = Drawn(1.0f, 0.0f, 7.0f, 0.0f);
  for (u32 i = 0; i < 304; i += 4) g.Write<u32>(root + i, g.Read<u32>(Drawn(0.5f) + i));
  Ring(root, {leaf});
  g.Write<u32>(e + 304, host);
  draws.clear();
  Run(AddressOf(routine::AttachedRootElementDraw), e);
  // The element's own children come first and the attached tree after them. The root's committed
  // opacity of 0.5 halves the given 0.5 to 0.25, and the leaf, at opacity 1, keeps that.
  EXPECT_EQ(draws, (std::vector<Draw>{{child, frame, view, 10.0f, 0.0f, 20.0f, 0.5f},
                                      {root, frame, view, 10.0f, 0.0f, 20.0f, 0.25f},
                                      {leaf, frame, view, 10.0f, 7.0f, 20.0f, 0.25f}}));
  g.Write<u32>(e + 304, 0);
  draws.clear();
  Run(AddressOf(routine::AttachedRootElementDraw), e);
  EXPECT_EQ(draws.size(), 1u);
}

TEST_F(ElementDrawTest, SheetFrameDrawsItsFrameThenItsChildren) {
  const u32 e = Drawn(), child = Drawn();
  Ring(e, {child});
  std::vector<std::string> order;
  env.FakeAt(AddressOf(routine::SheetFrameElementDrawFrame)).Does([&](PPCContext& c, u8*) {
    // The frame routine must get the caller's own matrix and opacity, with nothing of the
    // element's committed state multiplied in.
    EXPECT_EQ(std::tie(c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32), std::tie(e, frame, view, matrix));
    EXPECT_EQ(c.f[1], 0.5);
    order.push_back("frame");
  });
  Run(AddressOf(routine::SheetFrameElementDraw), e);
  for (const auto& d : draws) order.push_back(d.element == child ? "child" : "other");
  EXPECT_EQ(order, (std::vector<std::string>{"frame", "child"}));
}

// A ring that holds its own element closes at it, so each pass draws it once;
// its draw slot culls its children again, and the pass stops at its depth
// bound.
TEST_F(ElementDrawTest, AnElementThatIsItsOwnChildStopsAtTheDepthBound) {
  const u32 e = Drawn(1.0f, 1.0f, 0.0f, 0.0f);
  Ring(e, {e});
  Run(AddressOf(routine::AttachedRootElementDraw), e);
  // Each level draws the element once more and moves it by another 1 in x, starting at 10 + 1 =
  // 11. The depth bound is therefore seen both in the number of draws and in the last translation.
  ASSERT_EQ(draws.size(), kMaxTreeDepth);
  for (u32 i : {0u, 1u, kMaxTreeDepth - 1}) EXPECT_EQ(std::make_pair(draws[i].element, draws[i].tx), std::make_pair(e, 11.0f + static_cast<float>(i))) << i;
}

}  // namespace
}  // namespace corvale::guest::script
