// The BaseClassA property ops on a synthetic object: every code of each op
// class read, written (the words a write changes and only those, the marking
// that follows) and read back, codes outside the tables, objects of another
// class, the flag bits read and written (K0 clears, anything else sets), the
// current-child selection, the clamped level and the counter.
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/typed_object_fixture.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::kK1;
namespace sr = guest::script::routine;
namespace er = guest::script::elements::routine;

// The type id that the faked BaseClassAGetType returns, so it is the class the ops ask the
// reference for. kOtherType is the type an object of another class offers in its place.
constexpr u32 kBaseType = 0x40BA0000, kOtherType = 0x40BB0000;
// Large enough for the highest words the tests use, the second pair at +608/+612. Snapshots span
// the whole block, so a store that lands on a wrong word inside it shows up as a change.
constexpr u32 kObjectSize = 640;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The stored value of the round trips.
constexpr double kValue = 2.5;

// The initial float of the object's word at `offset` (every word that is not
// a link or the flags).
float Initial(u32 offset) { return static_cast<float>(offset / 4) + 0.5f; }

// What follows a write.
enum class Mark { kNone, kRefresh, kPropagate, kPairSet };

// Shared ground for the op tests: one guest object with a distinct float in nearly every word, an
// op block that refers to it at +8 and holds its code or selector at +44, and fakes for the
// routines and virtual slots the ops call. Tests set the code, run a read or store routine on the
// op, then compare the object's words and the fakes' call lists. The op, owner, group and vtable
// live for the whole test, while NewObject replaces the object.
class BasePropertyOpsTest : public testing::TypedObjectTest {
 protected:
  // NewObject has to come last: it writes the vtable, owner and group addresses into the object
  // and points the op's reference at it, so all four must exist by then.
  void SetUp() override {
    TypedObjectTest::SetUp();
    env.FakeAt(AddressOf(sr::BaseClassAGetType)).Returns(kBaseType);
    refresh = &env.FakeAt(AddressOf(er::RefreshIfFlagged), "refresh");
    mark_c = &env.FakeAt(AddressOf(er::PropagateFlagsToChildrenC), "mark C");
    mark_b = &env.FakeAt(AddressOf(er::PropagateFlagsToChildrenB), "mark B");
    ancestors = &env.FakeAt(AddressOf(er::PropagateFlagCToAncestors), "ancestors");
    // Element k of the matrix is 100 + k, so a result names the element it came from: the
    // placement reads expect 112, 113 and 114, elements 12 to 14, the translation row.
    env.FakeAt(AddressOf(er::TrackedElementComputeWorldMatrix), "world").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, object);
      for (u32 k = 0; k < 16; ++k) g.Write<float>(c.r3.u32 + 4 * k, 100.0f + static_cast<float>(k));
    });
    // The four words are 7, 8, 9 and 10. The pair op's codes 2 and 3 expect 7 and 9, which are
    // words 0 and 2.
    env.FakeAt(AddressOf(sr::GetBoundsExtent), "extent").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, object);
      for (u32 k = 0; k < 4; ++k) g.Write<float>(c.r3.u32 + 4 * k, 7.0f + static_cast<float>(k));
    });
    // The index is sign-extended to the full register, so -1 reaches the caller as a negative
    // number and not as 4294967295.
    env.FakeAt(AddressOf(er::TrackedElementGetChildIndex), "child index").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = static_cast<u64>(static_cast<s64>(child_index));
    });
    // Shares child_index with the fake above, so a position stored through the op is the one a
    // later read reports.
    move = &env.FakeAt(AddressOf(er::TrackedElementSetChildIndex), "move").Does([this](PPCContext& c, u8*) {
      child_index = static_cast<s32>(c.r4.u32);
    });
    select = &env.FakeAt(AddressOf(guest::script::ui::routine::FocusHostSetSelected), "select").Returns(1);
    // The class pair (+600/+604) and the second pair (+608/+612): getters
    // (buffer, object) -> the buffer; setters (object, pair).
    const auto getter = [this](u32 at) {
      return [this, at](PPCContext& c, u8*) {
        // Both words are copied in one 64-bit access and r3 is left as it came, so the caller gets
        // the buffer's address back as the result.
        g.Write<u64>(c.r3.u32, g.Read<u64>(c.r4.u32 + at));
      };
    };
    const auto setter = [this](u32 at) {
      // The setter rewrites both words of the pair. A store meant for one word therefore shows a
      // single change only if the op passes the other word back with its old value.
      return [this, at](PPCContext& c, u8*) { g.Write<u64>(c.r3.u32 + at, g.Read<u64>(c.r4.u32)); };
    };
    pair_set = &env.AddFake("pair set").Does(setter(600));
    second_set = &env.AddFake("second pair set").Does(setter(608));
    notify27 = &env.AddFake("slot 27");
    notify28 = &env.AddFake("slot 28");
    // Keys are slot numbers. The order differs between the pairs: the class pair has its setter in
    // slot 15 before its getter in 16, while the second pair has its getter in 17 before its
    // setter in 18.
    vtable = Vtable({{15, pair_set->address()},
                     {16, env.AddFake("pair get").Does(getter(600)).address()},
                     {17, env.AddFake("second pair get").Does(getter(608)).address()},
                     {18, second_set->address()},
                     {27, notify27->address()},
                     {28, notify28->address()}});
    // The owner is a separate object with a vtable of its own; the select flag's store reports
    // through slot 19 of that one, not of the object's.
    owner_notified = &env.AddFake("owner slot 19");
    owner = env.Alloc(64);
    g.Write<u32>(owner, Vtable({{19, owner_notified->address()}}));
    // Must reach past +592, the word that holds the group's current child.
    group = env.Alloc(1024);
    op = env.Alloc(64);
    NewObject();
  }

  // A fresh object that the op's reference gives as a BaseClassA.
  void NewObject(u32 flags = 0) {
    object = env.Alloc(kObjectSize);
    // The fill gives each word its own value, for example 20.5 at +80 and 22.5 at +88, so a read
    // from a wrong offset cannot pass. It must precede the writes below, which replace the header
    // words with real links and flags.
    for (u32 at = 0; at < kObjectSize; at += 4) g.Write<float>(object + at, Initial(at));
    g.Write<u32>(object, vtable);
    g.Write<u32>(object + 4, 0);
    g.Write<u32>(object + 16, owner);
    g.Write<u32>(object + 20, group);
    g.Write<u32>(object + 24, flags);
    // The reference offers two types with the wanted one second. Tests for another class call this
    // again with kOtherType alone.
    Offers(op + 8, object, {kOtherType, kBaseType});
    // Reset here because a store under placement code 6 changes it through the move fake.
    child_index = 3;
  }
  // Writes the whole word at +44. The flag tests write a single byte at the same address as their
  // selector instead, so a test sets one or the other.
  void SetCode(u32 code) { g.Write<u32>(op + 44, code); }
  float Read(u32 routine) { return env.Call<float>(routine, op); }
  void Store(u32 routine, double value) { env.Call(routine, op, value); }
  // The calls so far of the fake that belongs to a mark. For kNone it gives the sum over the four
  // marking fakes, which CheckCodes uses to notice a marking of the wrong kind. The counts grow
  // through the whole test, so callers compare differences.
  size_t Marks(Mark mark) const {
    switch (mark) {
      case Mark::kRefresh: return mark_c->calls().size();
      case Mark::kPropagate: return mark_b->calls().size();
      case Mark::kPairSet: return pair_set->calls().size() + second_set->calls().size();
      case Mark::kNone: break;
    }
    return mark_c->calls().size() + mark_b->calls().size() + pair_set->calls().size() + second_set->calls().size();
  }

  // One row of a code table. Read-only and unknown codes have an empty `written` and kNone. The
  // read-back code may differ from the stored one, as with placement codes 4 and 5, which cross
  // over.
  struct CodeCase {
    u32 code;
    float read;
    std::set<u32> written;  // the words a store of kValue changes
    Mark mark;
    s32 read_back;  // the code that reads the stored value back (-1: none)
  };
  // Each code read, stored with kValue (only `written` changes, with its
  // mark on the object) and read back, each on a fresh object.
  void CheckCodes(u32 read, u32 store, const std::vector<CodeCase>& cases) {
    for (const CodeCase& c : cases) {
      SCOPED_TRACE("code " + std::to_string(c.code));
      // A new object per row brings back the initial words and child index 3, so rows don't depend
      // on their order.
      NewObject();
      SetCode(c.code);
      EXPECT_EQ(Read(read), c.read);
      // Taken after the read, so the comparison below covers the store alone.
      const auto before = Words(object, kObjectSize);
      const size_t marks = Marks(c.mark), all = Marks(Mark::kNone);
      Store(store, kValue);
      EXPECT_EQ(Changed(object, before), c.written);
      const size_t expected_marks = c.mark == Mark::kNone ? 0 : 1;
      // The row's own counter and the total must both rise by the same amount. If a code made the
      // right marking and another one as well, the total would rise by 2 and the second check
      // would fail.
      EXPECT_EQ(Marks(c.mark) - marks, expected_marks);
      EXPECT_EQ(Marks(Mark::kNone) - all, expected_marks) << "no other marking";
      if (c.mark == Mark::kRefresh) {
        EXPECT_EQ(mark_c->calls().back().r[0], object);
      }
      if (c.mark == Mark::kPropagate) {
        EXPECT_EQ(mark_b->calls().back().r[0], object);
      }
      if (c.read_back < 0) continue;
      SetCode(static_cast<u32>(c.read_back));
      // 2.5 is exact in single precision, so the store and the read can be compared without a
      // tolerance.
      EXPECT_EQ(Read(read), static_cast<float>(kValue)) << "read back under code " << c.read_back;
    }
  }

  // The fakes are held by env and these are plain pointers to them, set in SetUp.
  FakeFunction *refresh = nullptr, *mark_c = nullptr, *mark_b = nullptr, *ancestors = nullptr, *move = nullptr;
  FakeFunction *select = nullptr, *pair_set = nullptr, *second_set = nullptr, *notify27 = nullptr,
               *notify28 = nullptr, *owner_notified = nullptr;
  // Guest addresses, not host pointers; they are reached through g.
  u32 vtable = 0, owner = 0, group = 0, op = 0, object = 0;
  // State shared by the child-index and move fakes; -1 means the object has no parent.
  s32 child_index = 3;
};

TEST_F(BasePropertyOpsTest, PlacementCodesReadWriteAndReadBack) {
  CheckCodes(AddressOf(routine::ObjectPlacementOpExecute), AddressOf(routine::ObjectPlacementOpStore),
             {
                 {0, Initial(80), {80}, Mark::kRefresh, 0},
                 {1, Initial(88), {88}, Mark::kRefresh, 1},
                 {2, 112.0f, {}, Mark::kNone, -1},  // world x, read only
                 {3, 114.0f, {}, Mark::kNone, -1},  // world z
                 // The class pair: code 4 reads the first value and writes the
                 // second, code 5 the other way round.
                 {4, Initial(600), {604}, Mark::kPairSet, 5},
                 {5, Initial(604), {600}, Mark::kPairSet, 4},
                 // The position among the siblings: the object moves (the
                 // position's own round trip is below) and the value goes to
                 // +160 as code 8 stores it.
                 {6, 3.0f, {160}, Mark::kRefresh, 8},
                 {7, Initial(104), {104}, Mark::kPropagate, 7},
                 {8, Initial(160), {160}, Mark::kRefresh, 8},
                 {9, Initial(168), {168}, Mark::kRefresh, 9},
                 {10, Initial(164), {164}, Mark::kRefresh, 10},
                 {11, Initial(84), {84}, Mark::kRefresh, 11},
                 {12, 113.0f, {}, Mark::kNone, -1},  // world y
                 {13, kK0, {}, Mark::kNone, -1},
                 {0xFFFFFFFF, kK0, {}, Mark::kNone, -1},
             });
  // Code 6 is the one row that may move the object. CheckCodes doesn't count moves as marks, so
  // this is checked over the whole table.
  EXPECT_EQ(move->calls().size(), 1u);
}

// Unlike the class pair in the placement op, these codes read and write the same word, so each
// writable code reads itself back. Triple code 2 and placement code 7 both reach +104.
TEST_F(BasePropertyOpsTest, TripleAndPairCodesReadWriteAndReadBack) {
  CheckCodes(AddressOf(routine::ObjectTripleValueOpExecute), AddressOf(routine::ObjectTripleValueOpStore),
             {
                 {0, Initial(96), {96}, Mark::kPropagate, 0},
                 {1, Initial(100), {100}, Mark::kPropagate, 1},
                 {2, Initial(104), {104}, Mark::kPropagate, 2},
                 {3, kK0, {}, Mark::kNone, -1},
             });
  CheckCodes(AddressOf(routine::ObjectPairValueOpExecute), AddressOf(routine::ObjectPairValueOpStore),
             {
                 {0, Initial(608), {608}, Mark::kPairSet, 0},
                 {1, Initial(612), {612}, Mark::kPairSet, 1},
                 {2, 7.0f, {}, Mark::kNone, -1},  // the bounds' extent x, read only
                 {3, 9.0f, {}, Mark::kNone, -1},  // and z
                 {4, Initial(112), {112}, Mark::kPropagate, 4},
                 {5, Initial(120), {120}, Mark::kPropagate, 5},
                 {6, kK0, {}, Mark::kNone, -1},
             });
  // CheckCodes adds the calls of both pair setters under kPairSet and can't tell which one ran.
  // This check rules out the class pair's setter.
  EXPECT_TRUE(pair_set->calls().empty()) << "the pair op writes its own pair only";
}

// The reads that may depend on the owner's state refresh it once, with the owner as argument. With
// a zero at +16 there is nothing to refresh and the call must not happen. The triple read and the
// placement store are the counterexamples.
TEST_F(BasePropertyOpsTest, PlacementAndPairReadsRefreshTheOwnerFirst) {
  struct Case {
    u32 routine;
    bool refreshes;
  };
  const Case cases[] = {
      {AddressOf(routine::ObjectPlacementOpExecute), true},
      {AddressOf(routine::ObjectPairValueOpExecute), true},
      {AddressOf(routine::ObjectTripleValueOpExecute), false},
      {AddressOf(routine::ObjectPlacementOpStore), false},
  };
  SetCode(0);
  for (const Case& c : cases) {
    for (const u32 with_owner : {owner, 0u}) {
      g.Write<u32>(object + 16, with_owner);
      const size_t before = refresh->calls().size();
      // The store routine goes through Read as well. Its float result is dropped, since the number
      // of refresh calls is what counts here.
      Read(c.routine);
      ASSERT_EQ(refresh->calls().size() - before, c.refreshes && with_owner != 0 ? 1u : 0u);
      if (refresh->calls().size() > before) {
        EXPECT_EQ(refresh->calls().back().r[0], owner);
      }
    }
  }
}

// The position a stored value moves the object to: truncated toward zero,
// saturating.
TEST_F(BasePropertyOpsTest, PlacementChildPositionIsTheTruncatedValue) {
  struct Case {
    float value;
    s32 position;
  };
  // 2.9 and -2.7 lose their fraction towards zero. 2147483647 has no single-precision form and
  // becomes 2147483648, one above the s32 range, so it saturates like 3e9. A NaN gives INT32_MIN.
  const Case cases[] = {
      {2.9f, 2}, {-2.7f, -2}, {kNaN, INT32_MIN}, {3e9f, INT32_MAX}, {2147483647.0f, INT32_MAX}, {-3e9f, INT32_MIN},
  };
  // One object serves all the rows, since each store overwrites both +160 and the child index.
  SetCode(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Store(AddressOf(routine::ObjectPlacementOpStore), c.value);
    EXPECT_EQ(move->calls().back().r[0], object);
    EXPECT_EQ(static_cast<s32>(move->calls().back().r[1]), c.position);
    // The word at +160 keeps the unconverted value. Bits are compared because a NaN is not equal
    // to itself.
    EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(object + 160)), std::bit_cast<u32>(c.value));
    // The read converts the position back to single precision, so INT32_MAX comes out as
    // 2147483648.0.
    EXPECT_EQ(Read(AddressOf(routine::ObjectPlacementOpExecute)), static_cast<float>(c.position));
  }
  child_index = -1;  // no parent
  EXPECT_EQ(Read(AddressOf(routine::ObjectPlacementOpExecute)), -1.0f);
}

TEST_F(BasePropertyOpsTest, ObjectsOfAnotherClassAreLeftAlone) {
  const u32 reads[] = {AddressOf(routine::ObjectPlacementOpExecute),   AddressOf(routine::ObjectTripleValueOpExecute),
                       AddressOf(routine::ObjectPairValueOpExecute),   AddressOf(routine::ObjectFlagPairAOpExecute),
                       AddressOf(routine::ObjectFlagPairBOpExecute),   AddressOf(routine::ObjectSelectFlagOpExecute),
                       AddressOf(routine::ObjectFlagBit7TestOpExecute), AddressOf(routine::ObjectClampedValueOpExecute)};
  const u32 stores[] = {AddressOf(routine::ObjectPlacementOpStore), AddressOf(routine::ObjectTripleValueOpStore),
                        AddressOf(routine::ObjectPairValueOpStore), AddressOf(routine::ObjectFlagPairAOpStore),
                        AddressOf(routine::ObjectFlagPairBOpStore), AddressOf(routine::ObjectSelectFlagOpStore),
                        AddressOf(routine::ObjectClampedValueOpStore)};
  // With the low eight flag bits set, a read that ignored the class would find its bit and answer
  // K1, and a store of K0 would have bits to clear.
  NewObject(0xFF);
  Offers(op + 8, object, {kOtherType});
  // The object is its group's current child, so a K0 store under selector 0 would have something
  // to deselect if it went ahead.
  g.Write<u32>(group + 592, object);
  // The zero word serves as code 0 for the coded ops and as selector 0 for the flag ops.
  SetCode(0);
  const auto before = Words(object, kObjectSize);
  for (const u32 read : reads) EXPECT_EQ(Read(read), kK0);
  for (const u32 store : stores) {
    // K0 and K1 are both stored, since one value alone could agree with the state already there
    // and hide a write.
    Store(store, kK0);
    Store(store, kK1);
  }
  EXPECT_EQ(Changed(object, before), std::set<u32>{});
  // The refusal comes from a type query: the last one asked for the base class.
  EXPECT_EQ(typed->calls().back().r[1], kBaseType);
  // The owner is linked at +16, yet even the placement and pair reads must not refresh it, so the
  // class check comes before the refresh.
  for (const FakeFunction* service : {refresh, mark_c, mark_b, ancestors, move, select, pair_set, second_set,
                                      notify27, notify28, owner_notified})
    EXPECT_TRUE(service->calls().empty()) << service->name();
}

TEST_F(BasePropertyOpsTest, FlagsReadTheirBitAndWriteAsSetUnlessK0) {
  // One read and at most one store on an object with given flags. A `store` of 0 marks a flag that
  // is only read, and its `value` and `flags_after` then go unused.
  struct Case {
    std::string name;
    u32 read, store;
    u8 selector;
    u32 flags;
    float read_before;
    double value;
    u32 flags_after;
    FakeFunction* notified;  // null: nobody
  };
  // In the first row pair A has 0x4 set and stores K0: 0x8 is already clear and 0x4 is not
  // touched, so the word stays 0x4, yet slot 28 is called because 0x4 disagrees with the new
  // state. With both bits clear the same store notifies nobody. Pair B follows the same split with
  // 0x1 and 0x2 and calls slot 27.
  const Case cases[] = {
      // Pair A reads 0x4 and writes 0x8 (the setter compares both).
      {"A: 0x4 reads set", AddressOf(routine::ObjectFlagPairAOpExecute), AddressOf(routine::ObjectFlagPairAOpStore), 0,
       0x4, kK1, kK0, 0x4, notify28},
      {"A: 0x8 alone reads clear", AddressOf(routine::ObjectFlagPairAOpExecute), AddressOf(routine::ObjectFlagPairAOpStore),
       0, 0x8, kK0, kK1, 0x8, notify28},
      {"A: K1 sets", AddressOf(routine::ObjectFlagPairAOpExecute), AddressOf(routine::ObjectFlagPairAOpStore), 0, 0, kK0,
       kK1, 0x8, notify28},
      {"A: NaN sets", AddressOf(routine::ObjectFlagPairAOpExecute), AddressOf(routine::ObjectFlagPairAOpStore), 0, 0, kK0,
       kNaN, 0x8, notify28},
      {"A: 0.0 is not K0", AddressOf(routine::ObjectFlagPairAOpExecute), AddressOf(routine::ObjectFlagPairAOpStore), 0, 0,
       kK0, 0.0, 0x8, notify28},
      {"A: K0 on clear bits", AddressOf(routine::ObjectFlagPairAOpExecute), AddressOf(routine::ObjectFlagPairAOpStore), 0,
       0, kK0, kK0, 0, nullptr},
      // Pair B reads 0x1 and writes 0x2.
      {"B: 0x1 reads set, K1 sets 0x2", AddressOf(routine::ObjectFlagPairBOpExecute),
       AddressOf(routine::ObjectFlagPairBOpStore), 0, 0x1, kK1, kK1, 0x3, notify27},
      {"B: both set, K1", AddressOf(routine::ObjectFlagPairBOpExecute), AddressOf(routine::ObjectFlagPairBOpStore), 0, 0x3,
       kK1, kK1, 0x3, nullptr},
      {"B: 0x2 alone reads clear, K0 clears", AddressOf(routine::ObjectFlagPairBOpExecute),
       AddressOf(routine::ObjectFlagPairBOpStore), 0, 0x2, kK0, kK0, 0, notify27},
      // The select flag: selector non-zero reads and writes 0x10, telling the
      // owner at +16.
      {"select 1: K0 clears", AddressOf(routine::ObjectSelectFlagOpExecute), AddressOf(routine::ObjectSelectFlagOpStore), 1,
       0x10, kK1, kK0, 0, owner_notified},
      {"select 1: NaN sets", AddressOf(routine::ObjectSelectFlagOpExecute), AddressOf(routine::ObjectSelectFlagOpStore), 1,
       0x20, kK0, kNaN, 0x30, owner_notified},
      {"select 1: set stays", AddressOf(routine::ObjectSelectFlagOpExecute), AddressOf(routine::ObjectSelectFlagOpStore), 1,
       0x10, kK1, kK1, 0x10, nullptr},
      // Bit 7, read only.
      {"bit 7 set", AddressOf(routine::ObjectFlagBit7TestOpExecute), 0, 0, 0x80, kK1, 0, 0x80, nullptr},
      {"bit 7 clear", AddressOf(routine::ObjectFlagBit7TestOpExecute), 0, 0, 0x7F, kK0, 0, 0x7F, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewObject(c.flags);
    // A single byte, which is the first of the word at +44 in the guest's big-endian order.
    g.Write<u8>(op + 44, c.selector);
    EXPECT_EQ(Read(c.read), c.read_before);
    if (c.store == 0) continue;
    const auto before = Words(object, kObjectSize);
    // The order of these counts must match the `notifiers` array below, as the two are walked with
    // one index.
    const size_t calls[] = {notify27->calls().size(), notify28->calls().size(), owner_notified->calls().size()};
    Store(c.store, c.value);
    EXPECT_EQ(g.Read<u32>(object + 24), c.flags_after);
    std::set<u32> changed = Changed(object, before);
    // Erasing a missing offset does nothing, so this also holds for the rows whose flags stay the
    // same.
    changed.erase(24);
    EXPECT_EQ(changed, std::set<u32>{}) << "only the flag word changes";
    const FakeFunction* notifiers[] = {notify27, notify28, owner_notified};
    // Each notifier is checked, so a row fails if the wrong one is called as well as if the right
    // one is not.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(notifiers[i]->calls().size() - calls[i], notifiers[i] == c.notified ? 1u : 0u) << notifiers[i]->name();
    // The owner's slot gets the owner, the object, a zero and the flag word after the change. A
    // NaN store on 0x20 thus passes 0x30.
    if (c.notified == owner_notified) {
      const auto& call = owner_notified->calls().back();
      EXPECT_EQ((std::vector<u64>{call.r[0], call.r[1], call.r[2], call.r[3]}),
                (std::vector<u64>{owner, object, 0, c.flags_after}));
    }
  }
  // Selector 0 reads bit 0x20.
  NewObject(0x20);
  // The selector byte belongs to the op and outlives NewObject, so it also governs the 0x10 case
  // below, where the bit of the non-zero selector must not be read.
  g.Write<u8>(op + 44, 0);
  EXPECT_EQ(Read(AddressOf(routine::ObjectSelectFlagOpExecute)), kK1);
  NewObject(0x10);
  EXPECT_EQ(Read(AddressOf(routine::ObjectSelectFlagOpExecute)), kK0);
}

// Selector 0 writes the object's being its group's current child.
TEST_F(BasePropertyOpsTest, SelectFlagZeroSetsTheGroupsCurrentChild) {
  // The object's address is not known until NewObject runs in the loop, so `current` and
  // `selected` use 1 in its place.
  struct Case {
    std::string name;
    bool grouped;
    u32 current;  // 1: the object itself
    double value;
    bool selects;
    u32 selected;  // 1: the object
  };
  // K0 acts when the object itself is the current child and leaves another child selected. Any
  // other value, NaN included, selects the object. Without a group no call is made.
  const Case cases[] = {
      {"K1 selects the object", true, 0, kK1, true, 1},
      {"NaN selects it", true, 0, kNaN, true, 1},
      {"K0 deselects the current child", true, 1, kK0, true, 0},
      {"K0 on another current child", true, 0x40DD0000, kK0, false, 0},
      {"no group", false, 0, kK1, false, 0},
  };
  g.Write<u8>(op + 44, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewObject(0);
    g.Write<u32>(object + 20, c.grouped ? group : 0);
    // The select fake doesn't update this word, so each row sets the current child it starts from.
    g.Write<u32>(group + 592, c.current == 1 ? object : c.current);
    const size_t before = select->calls().size();
    Store(AddressOf(routine::ObjectSelectFlagOpStore), c.value);
    // Stops the test on a mismatch, so the lines below don't read the last call of a list that may
    // be empty.
    ASSERT_EQ(select->calls().size() - before, c.selects ? 1u : 0u);
    if (!c.selects) continue;
    EXPECT_EQ(select->calls().back().r[0], group);
    // Deselecting is the same call with a zero in place of the child.
    EXPECT_EQ(select->calls().back().r[1], c.selected == 1 ? object : 0u);
  }
}

// The level is stored clamped to [K0, K1] (a NaN gives K0); an equal value
// changes nothing.
TEST_F(BasePropertyOpsTest, ClampedLevelRoundTrips) {
  struct Case {
    double value;
    float stored;
    bool marks;
  };
  // Each row starts from a level of 0.25. The last row stores 0.25 again and must neither change
  // the word nor mark the ancestors; the others end on another value and mark them once.
  const Case cases[] = {
      {0.5, 0.5f, true},   {kK1, kK1, true},    {0.7500001, kK1, true}, {1e30, kK1, true},
      {kK0, kK0, true},    {-0.2, kK0, true},   {kNaN, kK0, true},      {0.25, 0.25f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    NewObject();
    // Replaces the fill value, which is 44.5 at this offset, with a level that the equal-value row
    // can repeat.
    g.Write<float>(object + 176, 0.25f);
    const auto before = Words(object, kObjectSize);
    const size_t marks = ancestors->calls().size();
    Store(AddressOf(routine::ObjectClampedValueOpStore), c.value);
    EXPECT_EQ(Read(AddressOf(routine::ObjectClampedValueOpExecute)), c.stored);
    // The level word at +176 may change, and no other. The ancestors are marked by a call, not by
    // a write to this object.
    EXPECT_EQ(Changed(object, before), c.stored != 0.25f ? std::set<u32>{176} : std::set<u32>{});
    EXPECT_EQ(ancestors->calls().size() - marks, c.marks ? 1u : 0u);
  }
}

// The counter takes any live object (no class asked) and reads its node's
// level word.
TEST_F(BasePropertyOpsTest, CounterReadsTheNodeLevelOfALiveObject) {
  struct Case {
    s32 level;
    float read;
  };
  // INT32_MAX has no exact single-precision form and rounds up to 2147483648. The -7 row shows
  // that the word is read as signed.
  const Case cases[] = {{-7, -7.0f}, {0, 0.0f}, {INT32_MAX, 2147483648.0f}};
  // A plain block, not the fixture's object: it has no vtable and offers no type, which the op
  // must not need.
  const u32 live = env.Alloc(1024);
  for (const Case& c : cases) {
    g.Write<s32>(live + 612, c.level);
    Names(op + 8, live);
    EXPECT_EQ(Read(AddressOf(routine::ObjectCounterOpExecute)), c.read);
  }
  // The object comes from evaluating the reference at op+8 with 1 as the second argument.
  EXPECT_EQ(Evaluated().back(), std::make_pair(op + 8, 1u));
  // A reference that gives no object answers K0 and reads no level.
  Names(op + 8, 0);
  EXPECT_EQ(Read(AddressOf(routine::ObjectCounterOpExecute)), kK0);
  // No type query was made in the whole test, so the op accepts an object of any class.
  EXPECT_TRUE(typed->calls().empty());
}

}  // namespace
}  // namespace corvale::guest::script::commands
