/*
 * Runs the guest routines that register, put to sleep or wake, and release a scene object, against
 * an object laid out by hand in guest memory. The object's virtual calls land in fakes that answer
 * from the fixture's fields, so a test sets a field, calls a routine by address, then checks the
 * recorded calls and the words left in memory. The fields do not follow the routines: after a
 * sleep request the asleep query keeps its old answer until the test changes it. Call lists grow
 * over a whole test, so later checks count on top of earlier ones.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/scene_record.h"
#include "runtime/base/testing/test_support.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kSetRegistered = 0x82149220, kSetAsleep = 0x821493D8, kRelease = 0x821492C8;
constexpr u32 kSleep = 0x820CD6E8, kWake = 0x820CD7C8, kKindAdd = 0x820CC630, kDetach = 0x820CD380;
constexpr u32 kIdentity = 0x1D;

// An object whose vtable answers from the test's fields: the element list,
// the asleep and registered states.
class LargeSceneObjectTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // The routines reach the record through this title global, and the tests expect its address
    // back as the first argument of the add calls.
    g.Write<u32>(guest::core::title::kGlobalContext, record);
    object = env.Alloc(2096);
    const u32 vtable = env.Alloc(4 * 72);
    g.Write<u32>(object, vtable);
    g.Write<u32>(object + 40, kIdentity);
    g.Write<u32>(object + 12, 0x12);
    auto slot = [&](u32 n, FakeFunction& f) { g.Write<u32>(vtable + 4 * n, f.address()); };
    // A count of -1 defers to the list; 0 or more overrides it, which lets a test make the count
    // and the list disagree.
    slot(44, env.AddFake("count").Does([this](PPCContext& x, u8*) { x.r3.u64 = count >= 0 ? static_cast<u64>(count) : elements.size(); }));
    slot(55, element_at.Does([this](PPCContext& x, u8*) {
      const u32 i = x.r4.u32;
      x.r3.u64 = i < elements.size() ? elements[i] : 0;
      // The hook runs after the answer is set, so a count it changes is seen by the next count
      // query, not by this element.
      if (on_element) on_element();
    }));
    slot(61, released);
    // Bits above the low byte are set in both answers, so 0x300 means awake only to a caller that
    // tests the low byte alone.
    slot(66, env.AddFake("asleep").Does([this](PPCContext& x, u8*) { x.r3.u64 = asleep ? 0x301 : 0x300; }));
    slot(69, env.AddFake("registered").Does([this](PPCContext& x, u8*) { x.r3.u64 = registered ? 0x201 : 0x200; }));
  }
  using FakeFunction = guest::testing::FakeFunction;
  u32 Element(u32 identity, u32 body) {
    const u32 e = env.Alloc(192);
    g.Write<u32>(e + 180, identity);
    g.Write<u32>(e + 36, body);
    return e;
  }

  // Member initialisers run before SetUp, which already needs the record and the fakes declared
  // below.
  const u32 record = env.Alloc(64);
  u32 object = 0;
  std::vector<u32> elements;
  std::function<void()> on_element;
  s64 count = -1;  // the element count answered, when not the list's size
  bool asleep = false, registered = false;
  FakeFunction& element_at = env.AddFake("element at");
  FakeFunction& released = env.AddFake("released");
  FakeFunction& add = env.FakeAt(AddressOf(guest::render::routine::SceneRecordAddObject));
  FakeFunction& remove = env.FakeAt(AddressOf(guest::render::routine::SceneRecordRemoveObject));
  FakeFunction& sleep = env.FakeAt(kSleep);
  FakeFunction& wake = env.FakeAt(kWake);
  FakeFunction& kind_add = env.FakeAt(kKindAdd);
  FakeFunction& detach = env.FakeAt(kDetach);
};

TEST_F(LargeSceneObjectTest, RegistrationFollowsTheRegisteredQuery) {
  struct Case {
    const char* what;
    bool registered;
    u32 argument;
    size_t adds, removes;
  };
  const Case cases[] = {{"register", false, 1, 1, 0}, {"register twice", true, 1, 0, 0},
                        {"unregister", true, 0, 0, 1}, {"unregister twice", false, 0, 0, 0},
                        {"only the low byte counts", false, 0x101, 1, 0}};
  for (const Case& c : cases) {
    registered = c.registered;
    // The fakes keep their calls from earlier cases, so each case is measured as a difference.
    const size_t adds = add.calls().size(), removes = remove.calls().size();
    g.CallAt(kSetRegistered, object, c.argument);
    EXPECT_EQ(add.calls().size() - adds, c.adds) << c.what;
    EXPECT_EQ(remove.calls().size() - removes, c.removes) << c.what;
  }
  EXPECT_EQ(add.calls().back().r[0], record);
  EXPECT_EQ(add.calls().back().r[1], object);
}

TEST_F(LargeSceneObjectTest, SleepMovesOwnElementsAndClearsMarkedContactSources) {
  const u32 mine = Element(kIdentity, 0), other = Element(0x99, 0);
  // The null entry stands between the two elements: the walk has to step over it rather than stop
  // or pass it on.
  elements = {mine, 0, other};
  // Contact-source ring: marked (0x0060), unmarked with 0x0040, marked 0x0020.
  std::vector<u32> nodes;
  for (const u16 marks : {u16{0x0061}, u16{0x0040}, u16{0x0020}}) {
    nodes.push_back(env.Alloc(112));
    g.Write<u16>(nodes.back() + 106, marks);
  }
  // The modulo links the last node back to the first, closing the ring that the object's +1860
  // word enters.
  for (size_t i = 0; i < nodes.size(); ++i) g.Write<u32>(nodes[i] + 108, nodes[(i + 1) % nodes.size()]);
  g.Write<u32>(object + 1860, nodes[0]);
  registered = true;

  asleep = false;
  g.CallAt(kSetAsleep, object, 0u, 7u);
  EXPECT_TRUE(sleep.calls().empty() && wake.calls().empty() && kind_add.calls().empty() && remove.calls().empty())
      << "the current state calls nothing";

  g.CallAt(kSetAsleep, object, 1u, 7u);
  ASSERT_EQ(sleep.calls().size(), 1u) << "other identities keep their state";
  EXPECT_EQ(sleep.calls()[0].r[0], mine);
  EXPECT_EQ(g.Read<u16>(object + 1904) & 0x0004, 0x0004);
  ASSERT_EQ(kind_add.calls().size(), 2u);
  EXPECT_EQ(kind_add.calls()[0].r[0], record);
  EXPECT_EQ(kind_add.calls()[0].r[1], 3u);
  EXPECT_EQ(kind_add.calls()[0].r[2], 0x12u);
  // The second mark query result shows in the next line: nodes[1] lacks 0x0020, so the calls go
  // from nodes[0] straight to nodes[2].
  EXPECT_EQ(kind_add.calls()[0].r[3], nodes[0]);
  EXPECT_EQ(kind_add.calls()[1].r[3], nodes[2]);
  EXPECT_EQ(g.Read<u16>(nodes[0] + 106), 0x0001);
  EXPECT_EQ(g.Read<u16>(nodes[1] + 106), 0x0040) << "without 0x0020 the 0x0040 mark stays";
  EXPECT_EQ(g.Read<u16>(nodes[2] + 106), 0x0000);
  // A registered object is taken out of the record once and added once around the change of state.
  EXPECT_EQ(remove.calls().size(), 1u);
  EXPECT_EQ(add.calls().size(), 1u);

  // Set by hand, since the fake would otherwise still answer awake and the request for 0 would
  // change nothing.
  asleep = true;
  registered = false;
  g.CallAt(kSetAsleep, object, 0u, 7u);
  ASSERT_EQ(wake.calls().size(), 1u);
  EXPECT_EQ(wake.calls()[0].r[1], 7u);
  EXPECT_EQ(g.Read<u16>(object + 1904) & 0x0004, 0);
  EXPECT_EQ(add.calls().size(), 1u) << "an unregistered object stays out of the lists";

  // A damaged contact-source ring ends with the log line.
  qel::testing::LogCapture log;
  // The last node now points at itself, so a walk from nodes[0] never meets its starting node
  // again and needs a limit to end.
  g.Write<u32>(nodes[2] + 108, nodes[2]);
  asleep = false;
  g.CallAt(kSetAsleep, object, 1u, 0u);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"contact-source ring", "65536"}), 1);
}

TEST_F(LargeSceneObjectTest, ReleaseParksBodiesAndFreesTheElements) {
  auto& free_array = env.FakeAt(0x820E4668);
  const u32 body_a = env.Alloc(256), body_b = env.Alloc(256), owner = env.Alloc(496);
  g.Write<u32>(owner + 488, 0x488);
  g.Write<u32>(body_a + 248, 0xFFFF);
  g.Write<u32>(body_a + 244, 1);
  g.Write<u8>(body_a + 252, 9);
  // Covers an element with a body, one without, a null entry, and a last one whose body must stay
  // untouched.
  elements = {Element(kIdentity, body_a), Element(0x99, 0), 0, Element(0x99, body_b)};
  g.Write<u32>(object + 48, 0x4800);
  g.Write<u32>(object + 44, 5);
  g.Write<u8>(object + 19, 6);
  registered = true;
  // The body routine removes the elements after the first (the element
  // slot still answers them): the count read again ends the loop.
  on_element = [this] {
    // Acts on the first element query after a detach; until then the count is the list's size, 4.
    if (!detach.calls().empty()) count = 1;
  };
  g.CallAt(kRelease, object, owner);
  // From 0xFFFF the routine clears 0x0306 and keeps 0x0040 set, giving 0xFCF9; the next check
  // shows that +244 took the owner's +488 word.
  EXPECT_EQ(g.Read<u32>(body_a + 248), (0xFFFFu & ~0x306u) | 0x40u);
  EXPECT_EQ(g.Read<u32>(body_a + 244), 0x488u);
  EXPECT_EQ(g.Read<u8>(body_a + 252), 0);
  ASSERT_EQ(detach.calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(body_b + 244), 0u) << "the loop ended before the last element";
  ASSERT_EQ(released.calls().size(), 1u);
  EXPECT_EQ(released.calls()[0].r[1], 0u);
  EXPECT_EQ(remove.calls().size(), 1u);
  ASSERT_EQ(free_array.calls().size(), 1u);
  EXPECT_EQ(free_array.calls()[0].r[0], 0x4800u);
  EXPECT_EQ(g.Read<u32>(object + 44), 0u);
  EXPECT_EQ(g.Read<u8>(object + 19), 0);
}

}  // namespace
}  // namespace corvale::guest::render
