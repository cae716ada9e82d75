// The five object property ops: the float slot by index, the node scalar's
// limit and the mode bits, the tracked object with indexes that are set,
// saturated or taken from the node, the slot object's two switches, and the
// element chosen by key.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/component_fixture.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::kK1;
namespace rr = guest::render::routine;
namespace er = guest::effects::routine;

// SetUp writes this into the title data as the limit the scalar op compares with. A quarter is
// exact in single precision, so a stored limit can be compared with ==.
constexpr float kLimit = 0.25f;

// Each test gets a fresh op block and object. A test writes the op's fields, runs one op through
// Run, then looks at the float answer, the guest memory and the calls the fakes recorded. The base
// fixtures supply the object references, keys and activity that the ops ask about.
class ObjectPropertyOpsTest : public testing::ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, kLimit);
    op = env.Alloc(192);
    object = World(0x00010001);
    // The ops do not keep their object reference at the same offset, so the object is named at
    // both +12 and +16 and one setup serves all five. A test that needs to know which slot is read
    // has to clear the other one.
    for (const u32 slot : {12u, 16u}) Names(op + slot, object);
  }
  float Run(u32 address) { return env.Call<float>(address, op); }
  // The low words of the r3.. arguments of each call since `from`.
  static std::vector<std::vector<u64>> Args(const FakeFunction& f, size_t count, size_t from = 0) {
    // The fakes keep their calls for the whole test, so a table row passes the call count it saw
    // beforehand as `from` and gets just its own calls. The mask drops the upper half of the
    // 64-bit registers: -1 compares as 0xFFFFFFFF whether the caller sign-extended it or not.
    std::vector<std::vector<u64>> out;
    for (size_t i = from; i < f.calls().size(); ++i) {
      std::vector<u64> words;
      for (size_t j = 0; j < count; ++j) words.push_back(f.calls()[i].r[j] & 0xFFFFFFFFu);
      out.push_back(words);
    }
    return out;
  }

  u32 op = 0, object = 0;
};

TEST_F(ObjectPropertyOpsTest, EveryOpAnswersK0WithoutAnActiveObject) {
  const u32 ops[] = {AddressOf(routine::ObjectFloatSlotOpExecute), AddressOf(routine::NodeScalarFlagsOpExecute),
                     AddressOf(routine::NodeTrackSelectOpExecute), AddressOf(routine::SlotObjectFlagOpExecute),
                     AddressOf(routine::ElementSelectOpExecute)};
  // Faked so that its calls are counted: an op that went ahead to the node without a usable object
  // would show up here even if it still answered K0.
  auto& attach = env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner));
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "inactive" : "missing");
    for (const u32 slot : {12u, 16u}) Names(op + slot, present ? object : 0);
    // Nothing takes the object out of `inactive` again, so the inactive pass has to come after the
    // missing one.
    if (present) inactive.insert(object);
    for (const u32 address : ops) EXPECT_EQ(Run(address), kK0);
  }
  EXPECT_TRUE(attach.calls().empty());
}

TEST_F(ObjectPropertyOpsTest, FloatSlotOpStoresOnlyTheIndexedSlot) {
  SetValue(op + 56, 6.5f);
  // -1 and 4 lie one step outside the four slots. For both, the op must write nothing and still
  // answer K1, so the answer does not tell whether a store took place.
  for (const s32 slot : {-1, 0, 1, 2, 3, 4}) {
    SCOPED_TRACE(slot);
    // Six floats from +612 to +632 are reset: the four slots at +616 to +628 and one guard on each
    // side. A store with index -1 would hit +612 and one with index 4 would hit +632. For slot 2
    // the loop below expects 6.5 at +624 and -9 in the other five.
    for (u32 i = 0; i < 6; ++i) g.Write<float>(object + 612 + 4 * i, -9.0f);
    g.Write<s32>(op + 60, slot);
    EXPECT_EQ(Run(AddressOf(routine::ObjectFloatSlotOpExecute)), kK1);
    for (s32 i = -1; i < 5; ++i) EXPECT_EQ(g.Read<float>(object + 616 + 4 * i), i == slot && i >= 0 && i < 4 ? 6.5f : -9.0f);
  }
}

TEST_F(ObjectPropertyOpsTest, ScalarOpRaisesTheScalarToTheLimitAndSetsTheModesBits) {
  auto& attach = env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeAttachToOwner));
  const u32 node = object + 176;
  struct Mode {
    u32 mode;
    u16 bits;
  };
  // Modes 1 to 3 each set one of the bits 0x20, 0x40 and 0x80, and modes 4 to 6 set pairs of them
  // (4 is 0x20 with 0x40). Mode 0 and the values from 7 up tried here set all three, so an unknown
  // mode is not refused.
  const Mode modes[] = {{0, 0xE0}, {1, 0x20}, {2, 0x40}, {3, 0x80}, {4, 0x60}, {5, 0xC0}, {6, 0xA0}, {7, 0xE0}, {1000, 0xE0}};
  for (const Mode& m : modes) {
    // Old values with the bits clear, set and mixed show that the three bits are replaced, not
    // merely added, and that the other thirteen survive. Mode 3 over 0x1234 gives 0x1214 | 0x80 =
    // 0x1294; mode 1 over 0xFFFF gives 0xFF3F.
    for (const u16 old : {u16{0x0000}, u16{0xFFFF}, u16{0x1234}}) {
      SCOPED_TRACE(std::to_string(m.mode) + " over " + std::to_string(old));
      g.Write<u16>(node + 200, old);
      g.Write<u32>(op + 60, m.mode);
      SetValue(op + 56, 3.0f);
      EXPECT_EQ(Run(AddressOf(routine::NodeScalarFlagsOpExecute)), kK1);
      EXPECT_EQ(g.Read<u16>(node + 200), (old & 0xFF1F) | m.bits);
    }
  }
  struct Scalar {
    float value, stored;
  };
  // 0.2500001 is a few single-precision steps above the limit and must be stored unchanged, which
  // rules out a tolerance in the comparison. NaN compares false with everything, and its row fixes
  // the outcome of that: the limit is stored, not the NaN. The mode is still 1000 from the loop
  // above.
  const Scalar scalars[] = {{3.0f, 3.0f}, {0.2500001f, 0.2500001f}, {kLimit, kLimit}, {0.1f, kLimit},
                            {-5.0f, kLimit}, {NAN, kLimit}};
  for (const Scalar& s : scalars) {
    SCOPED_TRACE(s.value);
    SetValue(op + 56, s.value);
    EXPECT_EQ(Run(AddressOf(routine::NodeScalarFlagsOpExecute)), kK1);
    EXPECT_EQ(g.Read<float>(node + 196), s.stored);
  }
  g.Write<u32>(op + 56, 0);  // no element: K0, below the limit here
  EXPECT_EQ(Run(AddressOf(routine::NodeScalarFlagsOpExecute)), kK1);
  EXPECT_EQ(g.Read<float>(node + 196), kLimit);
  ASSERT_FALSE(attach.calls().empty());
  // The attach routine is given the node inside the object, at +176, not the object itself.
  EXPECT_EQ(attach.calls().back().r[0], node);
}

TEST_F(ObjectPropertyOpsTest, TrackOpTakesSetIndexesOrTheNodesAndTracksByMode) {
  const u32 node = object + 176;
  auto& set_index = env.FakeAt(AddressOf(rr::GetSelectedSetIndex)).Returns(3);
  // The four getters answer different numbers so that a swapped argument is visible. The expected
  // order after the node is set, A, C, B, which is 3, 10, 11, 12 and not alphabetical.
  env.FakeAt(AddressOf(rr::GetSelectedEntryIndexA)).Returns(10);
  env.FakeAt(AddressOf(rr::GetSelectedEntryIndexC)).Returns(11);  // +460 in the set's list +96
  env.FakeAt(AddressOf(rr::GetSelectedEntryIndexB)).Returns(12);  // +464 in the set's list +92
  env.FakeAt(AddressOf(rr::Class69GetType)).Returns(0x690000);
  // The op ends in one of two routines: this one when it has a set index, the other when it has to
  // go by handle. Both are recorded, so that a row can demand that the other one stayed silent.
  auto& indexed = env.FakeAt(AddressOf(er::UpdateIndexedHandleObject), "indexed");
  auto& by_handle = env.FakeAt(AddressOf(er::SetValueAndUpdateTracked), "by handle");
  g.Write<u32>(node + 428, 0x00770007);
  const u32 other = World(0x00020002);
  // The other object's node also starts at +176, so its tracked handle is at 176 + 428 = 604.
  g.Write<u32>(other + 604, 0x00880008);
  const u32 item = LiveObject(0x00090009);
  const u32 item_element = Element(0, item);
  // `arrange` runs after the loop has reset the parameters and changes just what the row is about.
  // An empty list in `indexed` or `by_handle` is a demand too: that routine must not be called.
  struct Case {
    std::string name;
    u32 mode;
    std::function<void()> arrange;
    float expect;
    std::vector<std::vector<u64>> indexed, by_handle;
  };
  const u64 node64 = node;
  auto u = [](s32 v) { return static_cast<u64>(static_cast<u32>(v)); };
  // The floats at +60, +128, +132 and +136 become integers by truncation toward zero: 2.9 gives 2
  // and -1.5 gives -1. 3.0e9 saturates at 2147483647 and NaN gives the lowest integer. A set index
  // of -1 diverts the op to the handle, while an entry index of -1 is passed on as it is. A
  // missing other object ends mode 1 with K0, but a missing item in mode 2 goes through as handle
  // 0 and answers K1.
  const Case cases[] = {
      {"mode 0, nothing set: the node's own state again", 0, [] {}, kK1, {{node64, 3, 10, 11, 12}}, {}},
      {"mode 0, set indexes truncated and saturated", 0,
       [&] {
         SetValue(op + 60, 2.9f);
         SetValue(op + 128, -1.5f);
         SetValue(op + 132, NAN);
         SetValue(op + 136, 3.0e9f);
       },
       kK1, {{node64, 2, u(-1), u(INT32_MIN), u(INT32_MAX)}}, {}},
      {"mode 0, a set index of -1 keeps the tracked handle", 0, [&] { SetValue(op + 60, -1.0f); }, kK1, {},
       {{node64, 0x00770007, 10, 11, 12}}},
      {"mode 0, the node tracking nothing known", 0, [&] { set_index.Returns(u(-1)); }, kK1, {},
       {{node64, 0x00770007, 10, 11, 12}}},
      {"mode 1: what the other object's node tracks", 1, [&] { Names(op + 64, other); }, kK1, {},
       {{node64, 0x00880008, 10, 11, 12}}},
      {"mode 1 without the other object", 1, [&] { Names(op + 64, 0); }, kK0, {}, {}},
      {"mode 1 with the other object inactive", 1, [&] { Names(op + 64, other);
         inactive.insert(other); }, kK0, {}, {}},
      {"mode 2: the item's handle", 2, [&] { g.Write<u32>(op + 116, item_element); }, kK1, {},
       {{node64, 0x00090009, 10, 11, 12}}},
      {"mode 2 without an item", 2, [&] { g.Write<u32>(op + 116, 0); }, kK1, {}, {{node64, 0, 10, 11, 12}}},
      {"mode 3 does nothing", 3, [] {}, kK1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed parameters mean "not set", so the values of one row do not reach the next. The words
    // at +64 and +116 are not reset; the rows of modes 1 and 2 set them for themselves.
    for (const u32 slot : {60u, 128u, 132u, 136u}) g.Write<u32>(op + slot, 0);
    set_index.Returns(3);
    inactive.clear();
    g.Write<u32>(op + 56, c.mode);
    c.arrange();
    const size_t i = indexed.calls().size(), h = by_handle.calls().size();
    EXPECT_EQ(Run(AddressOf(routine::NodeTrackSelectOpExecute)), c.expect);
    EXPECT_EQ(Args(indexed, 5, i), c.indexed);
    EXPECT_EQ(Args(by_handle, 5, h), c.by_handle);
  }
}

TEST_F(ObjectPropertyOpsTest, SlotObjectOpSwitchesThroughTheModesVirtual) {
  constexpr u32 kScene = 0x13630000;
  auto& switch_a = env.AddFake("switch a");
  auto& switch_b = env.AddFake("switch b");
  const u32 slot_object = env.Alloc(64);
  g.Write<u32>(slot_object, Vtable({{42, switch_a.address()}, {63, switch_b.address()}}));
  auto& slot = env.FakeAt(AddressOf(rr::GetSlotObject)).Returns(slot_object);
  auto& cast = env.FakeAt(AddressOf(er::Class563DynamicCast)).Returns(slot_object);
  env.FakeAt(AddressOf(rr::Class1363F5B0GetType)).Returns(kScene);
  // `a` and `b` are the expected calls of the two virtuals as object, switch state and one more
  // argument, which is 1 for mode 0 and 0 for mode 1.
  struct Case {
    std::string name;
    s32 mode;
    float value;
    std::function<void()> arrange;
    float expect;
    std::vector<std::vector<u64>> a, b;
  };
  // The switch is off when the value equals K0 and on otherwise. K0 is not 0.0 in this fixture, so
  // 0.0 counts as on, and so does NaN, which equals nothing. A scene object is refused in mode 1
  // with K0 but accepted in mode 0.
  const Case cases[] = {
      {"mode 0 off", 0, kK0, [] {}, kK1, {{slot_object, 0, 1}}, {}},
      {"mode 0 on", 0, 0.0f, [] {}, kK1, {{slot_object, 1, 1}}, {}},
      {"mode 0, NaN is on", 0, NAN, [] {}, kK1, {{slot_object, 1, 1}}, {}},
      {"mode 1 on", 1, kK1, [] {}, kK1, {}, {{slot_object, 1, 0}}},
      {"mode 1 on a scene object", 1, kK1, [&] { kinds[slot_object] = kScene; }, kK0, {}, {}},
      {"mode 0 on a scene object", 0, kK1, [&] { kinds[slot_object] = kScene; }, kK1, {{slot_object, 1, 1}}, {}},
      {"mode 2", 2, kK1, [] {}, kK0, {}, {}},
      {"mode -1", -1, kK1, [] {}, kK0, {}, {}},
      {"no slot object", 0, kK1, [&] { slot.Returns(0); }, kK0, {}, {}},
      {"a slot object of another class", 0, kK1, [&] { cast.Returns(0); }, kK0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows change the object's class and the answers of both fakes, so these are put back
    // before `arrange` runs.
    kinds.erase(slot_object);
    slot.Returns(slot_object);
    cast.Returns(slot_object);
    // In this op the word at +12 is the mode, while SetUp also named the object under that
    // address.
    g.Write<s32>(op + 12, c.mode);
    Names(op + 12, 0);  // the object is named at +16 only
    SetValue(op + 60, c.value);
    c.arrange();
    const size_t a = switch_a.calls().size(), b = switch_b.calls().size();
    EXPECT_EQ(Run(AddressOf(routine::SlotObjectFlagOpExecute)), c.expect);
    EXPECT_EQ(Args(switch_a, 3, a), c.a);
    EXPECT_EQ(Args(switch_b, 3, b), c.b);
  }
  EXPECT_EQ(slot.calls().back().r[0], object + 176);
}

TEST_F(ObjectPropertyOpsTest, ElementSelectOpChoosesTheFirstEntryOfTheKey) {
  auto& select = env.FakeAt(AddressOf(guest::script::routine::SelectChildRecord), "select");
  const u32 linked = LiveObject(0x00030003, 256);
  // An entry carries its key as two words at +8 and +12.
  auto entry = [&](u32 a, u32 b) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e + 8, a);
    g.Write<u32>(e + 12, b);
    return e;
  };
  // The entries' positions are what the op reports: {5, 7} is at 2 and again at 3, so 2 shows that
  // the search stops at the first match. {8, 9}, at 4, is the linked object's own key, written to
  // +124 and +128 below.
  g.Write<u32>(linked + 132, Array({entry(0, 0), entry(5, 6), entry(5, 7), entry(5, 7), entry(8, 9)}));
  g.Write<u32>(linked + 124, 8);
  g.Write<u32>(linked + 128, 9);
  struct Case {
    std::string name;
    u8 own_key;
    testing::Key key;
    u32 linked_handle;
    std::vector<std::vector<u64>> selected;
    size_t evaluations;
  };
  const u64 o = object;
  auto none = static_cast<u64>(0xFFFFFFFFu);
  // "None" and "nothing" differ. An unmatched key still calls the select routine, with -1, whereas
  // a stale link makes no call. The stale handle 0x00040003 differs from the live 0x00030003 in
  // its upper half alone. With the own-key byte set, the key reference is not evaluated: {5, 6}
  // would have chosen 1, but the row expects 4. The key is evaluated even when the link proves
  // stale.
  const Case cases[] = {
      {"the first of two entries of the key", 0, {5, 7}, 0x00030003, {{o, 2}}, 1},
      {"both words must match", 0, {5, 8}, 0x00030003, {{o, none}}, 1},
      {"the key {0, 0} selects none, though an entry carries it", 0, {0, 0}, 0x00030003, {{o, none}}, 1},
      {"the linked object's own key", 1, {5, 6}, 0x00030003, {{o, 4}}, 0},
      {"a stale link selects nothing", 0, {5, 6}, 0x00040003, {}, 1},
      {"a stale link and its own key", 1, {5, 6}, 0x00040003, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u8>(op + 80, c.own_key);
    keys[op + 56] = c.key;
    g.Write<u32>(object + 88, c.linked_handle);
    const size_t s = select.calls().size(), k = key_refs->calls().size();
    EXPECT_EQ(Run(AddressOf(routine::ElementSelectOpExecute)), kK1);
    EXPECT_EQ(Args(select, 2, s), c.selected);
    EXPECT_EQ(key_refs->calls().size() - k, c.evaluations);
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands
