// The component and typed-object property ops: each read's codes (the value,
// K0 outside the codes) and each write's (the fields it changes and only
// those), the round trips of the writable codes, float-list and entry indices
// at and past their bounds, flags written as set unless the value is K0, and
// K0 or nothing for a missing object, component, cast or record.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/memory_snapshots.h"
#include "guest/script/commands/tests/object_fixture.h"
#include "guest/script/elements/routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::ChangedWords;
using testing::kK1;
namespace sr = guest::script::routine;
namespace er = guest::script::elements::routine;
namespace mr = guest::math::routine;
namespace rr = guest::render::routine;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Large enough for the highest offset these tests use in the object, the vector pointer at +748,
// and it is the range that whole-object snapshots compare.
constexpr u32 kObjectBytes = 1024;

// The offsets of the 4-byte words that differ between two copies.
class PropertyOpsTest : public testing::ObjectCommandTest {
 protected:
  // Derived fixtures call this first and then place their own data. Nothing is designated yet, so
  // a typed reference resolves to 0 until Designates runs.
  void SetUp() override {
    ObjectCommandTest::SetUp();
    op = env.Alloc(128);
    object = env.Alloc(kObjectBytes);
    // Typed references: the object when the wanted type is the one the
    // record was given, 0 otherwise.
    typed_refs = &env.FakeAt(AddressOf(sr::ResolveObjectParam), "typed ref").Does([this](PPCContext& c, u8*) {
      // The key is the guest address of the reference record in r3, and r4 carries the wanted
      // type. A hit also needs r5 to be 1, so an op that passes another third argument gets 0,
      // just as for a wrong class.
      const auto it = typed.find(c.r3.u32);
      const bool match = it != typed.end() && it->second.second == c.r4.u32 && c.r5.u32 == 1;
      c.r3.u64 = match ? it->second.first : 0;
    });
    // The three type getters answer different constants, so an object designated with one of them
    // fails the lookup of an op that asks for another. The wrong-class tests rest on this.
    env.FakeAt(AddressOf(sr::Class6B1A8F96GetType)).Returns(kTextType);
    env.FakeAt(AddressOf(guest::script::classes::routine::Class9313D8A8GetType)).Returns(kSubRecordType);
    env.FakeAt(AddressOf(guest::script::classes::routine::Class7F6D0448GetType)).Returns(kFlagType);
    // This fake has no behaviour of its own. It records calls, from which the tests count
    // propagations and check their first argument.
    propagated = &env.FakeAt(AddressOf(er::PropagateFlagsToChildren), "propagate");
  }
  // The reference record at op+8 designates `target` as an object of `type`.
  void Designates(u32 target, u32 type) { typed[op + 8] = {target, type}; }
  std::vector<u8> Snapshot(u32 at, u32 size) const { return testing::Snapshot(g, at, size); }
  // The ops take the address of their own record as the one integer argument. The modes,
  // parameters and references they use are therefore set by writing into `op` before the call.
  float Read(u32 address) { return env.Call<float>(address, op); }
  // The value travels as a double in a floating-point register, which lets the tests hand a store
  // K0, 0.0 or NaN unchanged.
  void Write(u32 address, double value) { env.Call<void>(address, op, value); }
  // A table of `count` virtual slots.
  u32 BigVtable(std::initializer_list<std::pair<u32, u32>> slots, u32 count = 80) {
    // Slots are indices, not byte offsets: slot 16 lands at +64. The default of 80 slots covers
    // the highest index used below, 77; a higher slot needs a larger `count`, or the write runs
    // past the table.
    const u32 vtable = env.Alloc(4 * count);
    for (const auto& [slot, function] : slots) g.Write<u32>(vtable + 4 * slot, function);
    return vtable;
  }

  // The values only have to differ from one another, since the typed-reference fake compares them
  // for equality.
  static constexpr u32 kTextType = 0x40C00010, kSubRecordType = 0x40C00020, kFlagType = 0x40C00030;
  u32 op = 0, object = 0;
  // Reference record address to (object, type). Designating the same record again replaces the
  // earlier pair, which is how a test turns the object into one of another class.
  std::map<u32, std::pair<u32, u32>> typed;
  FakeFunction* typed_refs = nullptr;
  FakeFunction* propagated = nullptr;
};

// ---------------------------------------------------------------------------
// The text object.

class TextObjectValueOpTest : public PropertyOpsTest {
 protected:
  // Neighbouring fields get different values, so a mode that read the wrong one would show: 10 to
  // 13 in the four floats from +356, and 0.5, 1.5 and 2.5 in the list.
  void SetUp() override {
    PropertyOpsTest::SetUp();
    Designates(object, kTextType);
    // "Hello" in 16-bit units.
    text = env.Alloc(16);
    const char* hello = "Hello";
    // Six units are copied, so the terminating zero goes in too. Mode 0 must leave it out of the
    // length and read 5.0.
    for (u32 i = 0; i < 6; ++i) g.Write<u16>(text + 2 * i, static_cast<u16>(hello[i]));
    env.FakeAt(AddressOf(sr::GetTargetPointerOrDefault), "text").Returns(text);
    for (u32 i = 0; i < 4; ++i) g.Write<float>(object + 356 + 4 * i, 10.0f + static_cast<float>(i));
    // Bit 0 is the flag. Bit 15 is set beside it so that a store replacing the whole halfword,
    // rather than the one bit, changes a value the tests compare.
    g.Write<u16>(object + 304, 0x8001);
    // The list pointer addresses the first entry, and the entry count sits in the word before it,
    // at list - 4.
    list = Array({std::bit_cast<u32>(0.5f), std::bit_cast<u32>(1.5f), std::bit_cast<u32>(2.5f)});
    g.Write<u32>(object + 324, list);
    // The parameter at +48 is the list index for mode 6; 1.0 selects the entry 1.5.
    SetValue(op + 48, 1.0f);
  }
  float Execute() { return Read(AddressOf(routine::TextObjectValueOpExecute)); }
  void Store(double value) { Write(AddressOf(routine::TextObjectValueOpStore), value); }

  u32 text = 0, list = 0;
};

// For each mode the test reads, stores 7.0, compares the object word by word with its earlier
// copy, and restores it. No starting value is 7.0, so a store that reaches a float field shows as
// a change.
TEST_F(TextObjectValueOpTest, EachModeReadsItsFieldAndWritesOnlyIt) {
  struct Case {
    std::string name;
    u32 mode;
    float read;
    // Byte offsets from the start of the object. The list entry lies in a separate allocation and
    // so has its own column.
    std::vector<u32> changed;  // words of the object a store of 7.0 changes
    bool list_entry_changed;
  };
  const Case cases[] = {
      {"0: the text's length, not written", 0, 5.0f, {}, false},
      {"1: first of the +356 pair", 1, 10.0f, {356}, false},
      {"2: second of the +356 pair", 2, 11.0f, {360}, false},
      {"3: first of the +364 pair", 3, 12.0f, {364}, false},
      {"4: second of the +364 pair", 4, 13.0f, {368}, false},
      {"5: the flag, set", 5, kK1, {}, false},  // 7.0 is set already
      {"6: float list entry 1", 6, 1.5f, {}, true},
      {"7: outside the modes", 7, kK0, {}, false},
      {"a huge mode", 0xFFFFFFFF, kK0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(op + 44, c.mode);
    EXPECT_EQ(Execute(), c.read);
    const auto before = Snapshot(object, kObjectBytes);
    const float entry = g.Read<float>(list + 4);
    Store(7.0);
    EXPECT_EQ(ChangedWords(before, Snapshot(object, kObjectBytes)), c.changed);
    EXPECT_EQ(g.Read<float>(list + 4) != entry, c.list_entry_changed);
    // Modes that change nothing are left out of the read-back: the length stays 5.0, the flag
    // reads K1 rather than 7.0, and the modes outside the range stay K0.
    if (!c.changed.empty() || c.list_entry_changed) {
      EXPECT_EQ(Execute(), 7.0f) << "read back under the same mode";
    }
    // Restore what the store changed.
    std::memcpy(g.Host(object), before.data(), kObjectBytes);
    // The list is not part of the object snapshot, so its entry is put back separately.
    g.Write<float>(list + 4, entry);
  }
}

// Only K0 clears the flag; 0.0 and NaN both set it. The propagation count shows that children are
// told only when the bit really changes.
TEST_F(TextObjectValueOpTest, TheFlagIsSetUnlessTheValueIsK0AndAChangeIsPropagated) {
  g.Write<u32>(op + 44, 5);
  struct Case {
    std::string name;
    u16 before;
    double value;
    u16 after;
    float read;
    size_t propagations;
  };
  const Case cases[] = {
      {"K0 clears", 0x8001, kK0, 0x8000, kK0, 1},
      {"K0 on a clear flag changes nothing", 0x8000, kK0, 0x8000, kK0, 0},
      {"0.0 is not K0: sets", 0x8000, 0.0, 0x8001, kK1, 1},
      {"NaN sets", 0x0000, kNaN, 0x0001, kK1, 1},
      {"K1 on a set flag changes nothing", 0x0001, kK1, 0x0001, kK1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u16>(object + 304, c.before);
    // The call log grows over the whole test, so each case compares against the count taken just
    // before its store.
    const size_t calls = propagated->calls().size();
    Store(c.value);
    // Comparing the whole halfword also proves that bit 15 survives: clearing 0x8001 must give
    // 0x8000, not 0.
    EXPECT_EQ(g.Read<u16>(object + 304), c.after);
    EXPECT_EQ(propagated->calls().size() - calls, c.propagations);
    EXPECT_EQ(Execute(), c.read);
  }
  EXPECT_EQ(propagated->calls().back().r[0], object);
}

// The index is a float that is truncated toward zero before the bounds check, so -0.5 is still
// entry 0 while -1 is outside. With three entries the valid results are 0, 1 and 2.
TEST_F(TextObjectValueOpTest, FloatListIndicesOutsideTheListReadK0AndWriteNothing) {
  g.Write<u32>(op + 44, 6);
  struct Case {
    std::string name;
    float index;
    int entry;  // -1: none
  };
  const Case cases[] = {
      {"0", 0.0f, 0},
      {"2.9 truncates to 2", 2.9f, 2},
      {"-0.5 truncates to 0", -0.5f, 0},
      {"-1", -1.0f, -1},
      {"the count", 3.0f, -1},
      {"2^31 saturates", 2147483648.0f, -1},
      {"NaN", kNaN, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetValue(op + 48, c.index);
    // The expected value comes from the list itself, so it depends on the previous case having
    // restored its entry.
    EXPECT_EQ(Execute(), c.entry < 0 ? kK0 : g.Read<float>(list + 4 * static_cast<u32>(c.entry)));
    // Starting at the count lets the comparison catch a store to index -1, which would overwrite
    // the count, and one to index 3, which would hit the word after the last entry.
    const auto before = Snapshot(list - 4, 20);  // the count, three entries, the word past them
    Store(-3.0);
    const auto changed = ChangedWords(before, Snapshot(list - 4, 20));
    if (c.entry < 0) {
      EXPECT_TRUE(changed.empty());
    } else {
      // Offsets count from list - 4, so the count takes the first four bytes and entry 2 appears
      // at 4 + 4 * 2 = 12.
      EXPECT_EQ(changed, (std::vector<u32>{4 + 4 * static_cast<u32>(c.entry)}));
      EXPECT_EQ(Execute(), -3.0f);
      // Two cases use entry 0. Without the restore the second would store -3.0 over -3.0 and show
      // no change.
      std::memcpy(g.Host(list - 4), before.data(), 20);
    }
  }
  // No list at all: count 0.
  g.Write<u32>(object + 324, 0);
  // Index 0 is valid for the three-entry list, so here K0 can only come from the null list
  // pointer.
  SetValue(op + 48, 0.0f);
  EXPECT_EQ(Execute(), kK0);
  Store(1.0);
}

// Mode 4 addresses the second float of the pair at +364, which starts as 13.0. Storing 13.0 again
// must not propagate; storing -2.0 must do so once and leave 12.0 in the first float.
TEST_F(TextObjectValueOpTest, APairStoreKeepsTheOtherHalfAndAnUnchangedPairIsNotPropagated) {
  g.Write<u32>(op + 44, 4);
  Store(13.0);  // already stored
  EXPECT_TRUE(propagated->calls().empty());
  Store(-2.0);
  EXPECT_EQ(g.Read<float>(object + 364), 12.0f);
  EXPECT_EQ(g.Read<float>(object + 368), -2.0f);
  ASSERT_EQ(propagated->calls().size(), 1u);
  EXPECT_EQ(propagated->calls()[0].r[0], object);
}

// ---------------------------------------------------------------------------
// The sub-record.

class SubRecordValueOpTest : public PropertyOpsTest {
 protected:
  void SetUp() override {
    PropertyOpsTest::SetUp();
    Designates(object, kSubRecordType);
    // This answer is a signed integer that the op converts, giving -7.0, while the one below is
    // the bit pattern of a float in an integer register. Mixing the two up would give wildly
    // different reads.
    by_float = &env.AddFake("by float").Returns(static_cast<u64>(-7));
    by_index = &env.AddFake("by index").Returns(std::bit_cast<u32>(0.375f));
    record = env.Alloc(64);
    g.Write<u32>(record, BigVtable({{16, by_float->address()}, {17, by_index->address()}}));
    // One counter is negative to show that the words are read as signed, and 1 << 30 is a power of
    // two, so its conversion to float is exact.
    for (const auto& [at, value] : {std::pair<u32, s32>{20, 20}, {24, -24}, {28, 28}, {32, 1 << 30}})
      g.Write<s32>(record + at, value);
    g.Write<u32>(object + 324, record);
    // The fraction separates the two uses of the parameter: mode 4 truncates it to index 2, while
    // mode 5 passes on the bits of 2.75f.
    SetValue(op + 48, 2.75f);
  }
  float Execute() { return Read(AddressOf(routine::SubRecordValueOpExecute)); }

  FakeFunction *by_float = nullptr, *by_index = nullptr;
  u32 record = 0;
};

// The counters do not follow their order in memory: modes 0 to 3 read +28, +20, +24 and +32. Mode
// 6 is the first one outside the range.
TEST_F(SubRecordValueOpTest, EachModeReadsACounterOrAKeyedValue) {
  struct Case {
    u32 mode;
    float read;
  };
  const Case cases[] = {{0, 28.0f}, {1, 20.0f}, {2, -24.0f}, {3, 1073741824.0f}, {4, 0.375f}, {5, -7.0f}, {6, kK0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    g.Write<u32>(op + 44, c.mode);
    EXPECT_EQ(Execute(), c.read);
  }
  // One call to each keyed slot over all seven modes shows that the counter modes and the outside
  // mode leave both alone.
  ASSERT_EQ(by_index->calls().size(), 1u);
  EXPECT_EQ(by_index->calls()[0].r[0], record);
  EXPECT_EQ(by_index->calls()[0].r[1], 2u) << "the parameter as an index";
  ASSERT_EQ(by_float->calls().size(), 1u);
  EXPECT_EQ(static_cast<u32>(by_float->calls()[0].r[1]), std::bit_cast<u32>(2.75f)) << "the value's bits";
  // A double answer is rounded to the nearest single first: 1/3 is
  // 0x3EAAAAAB, where cutting off its low bits would give 0x3EAAAAAA.
  g.Write<u32>(op + 44, 5);
  // Element supplies the parameter as a double, unlike SetValue with its float, so the narrowing
  // to single happens inside the op.
  g.Write<u32>(op + 48, Element(1.0 / 3.0));
  EXPECT_EQ(Execute(), -7.0f);
  EXPECT_EQ(static_cast<u32>(by_float->calls().back().r[1]), 0x3EAAAAABu);
}

TEST_F(SubRecordValueOpTest, AMissingOrMarkedRecordOrAnotherClassReadsK0) {
  g.Write<u32>(op + 44, 0);
  // A record word counts as missing when it is 0, and also when its low bit is set, even though
  // the remaining bits still give the address of a usable record.
  for (const u32 word : {0u, record | 1}) {
    g.Write<u32>(object + 324, word);
    EXPECT_EQ(Execute(), kK0) << word;
  }
  // The good record goes back first, so the K0 that follows is due to the class alone.
  g.Write<u32>(object + 324, record);
  Designates(object, kTextType);
  EXPECT_EQ(Execute(), kK0);
  // The op asked for its own type. Together with the K0 above, this shows that the type match
  // decides, not the contents of the object.
  EXPECT_EQ(typed_refs->calls().back().r[1], kSubRecordType);
}

// ---------------------------------------------------------------------------
// The typed flag and the component flags.

TEST_F(PropertyOpsTest, TheTypedFlagReadsBit0AndIsWrittenThroughTheNotifyingSetter) {
  Designates(object, kFlagType);
  // The setter is replaced, so a store leaves the word at +336 as it was. What is checked is the
  // arguments the op passes, not a read-back.
  auto& set = env.FakeAt(AddressOf(er::SetStateBitAndNotify), "set flag");
  // 2 and 0xFFFFFFFF show that bit 0 alone counts: the first has another bit set and reads K0, the
  // second has them all and reads K1.
  for (const auto& [word, read] : {std::pair<u32, float>{0, kK0}, {1, kK1}, {2, kK0}, {0xFFFFFFFF, kK1}}) {
    g.Write<u32>(object + 336, word);
    EXPECT_EQ(Read(AddressOf(routine::TypedFlagOpExecute)), read) << word;
  }
  for (const auto& [value, bit] : {std::pair<double, u32>{kK0, 0}, {0.0, 1}, {kNaN, 1}, {kK1, 1}}) {
    Write(AddressOf(routine::TypedFlagOpStore), value);
    EXPECT_EQ(set.calls().back().r[0], object);
    // Only the low byte of the argument is compared, because a bool is passed in a wider register.
    EXPECT_EQ(set.calls().back().r[1] & 0xFF, bit) << value;
  }
  // Another class: K0, and nothing is set.
  const size_t sets = set.calls().size();
  Designates(object, kTextType);
  EXPECT_EQ(Read(AddressOf(routine::TypedFlagOpExecute)), kK0);
  Write(AddressOf(routine::TypedFlagOpStore), kK1);
  EXPECT_EQ(set.calls().size(), sets);
}

// Mode 0 uses the byte at +56 and mode 1 the byte at +57; mode 2 has no byte, so it reads K0 and
// its store changes nothing.
TEST_F(PropertyOpsTest, ComponentFlagsAreTheCurrentComponentsBytes56And57) {
  const u32 component = env.Alloc(64);
  auto& current = env.FakeAt(AddressOf(sr::GetCurrentClass242Entry), "current").Returns(component);
  Names(op + 8, object);
  struct Case {
    u32 mode;
    float read;       // with +56 = 0 and +57 = 2
    int written_at;   // the byte a store writes, -1 none
  };
  const Case cases[] = {{0, kK0, 56}, {1, kK1, 57}, {2, kK0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    g.Write<u32>(op + 52, c.mode);
    // Guest memory is big-endian, so this one halfword puts 0 at +56 and 2 at +57. The 2 also
    // shows that a byte other than 0 reads K1, not just 1.
    g.Write<u16>(component + 56, 0x0002);
    EXPECT_EQ(Read(AddressOf(routine::ComponentFlagOpExecute)), c.read);
    for (const auto& [value, byte] : {std::pair<double, u8>{kNaN, 1}, {kK0, 0}, {0.0, 1}}) {
      const auto before = Snapshot(component, 64);
      Write(AddressOf(routine::ComponentFlagOpStore), value);
      auto expect = before;
      // Only this byte of the copy is altered, so comparing all 64 bytes also proves that the
      // neighbouring flag is kept.
      if (c.written_at >= 0) expect[static_cast<u32>(c.written_at)] = byte;
      EXPECT_EQ(Snapshot(component, 64), expect) << value;
      if (c.written_at >= 0) {
        EXPECT_EQ(Read(AddressOf(routine::ComponentFlagOpExecute)), byte ? kK1 : kK0);
      }
    }
  }
  EXPECT_EQ(current.calls().back().r[0], object);
  // No component, no object: K0 and nothing written.
  g.Write<u32>(op + 52, 0);
  // With 1 in the byte, a read that got this far would answer K1, and the K0 store below would
  // clear it. Either slip would therefore be visible.
  g.Write<u8>(component + 56, 1);
  // The first round has the object but no component, the second the component but no object, so
  // each check is tried with the other one satisfied.
  for (const bool component_missing : {true, false}) {
    current.Returns(component_missing ? 0 : component);
    Names(op + 8, component_missing ? object : 0);
    EXPECT_EQ(Read(AddressOf(routine::ComponentFlagOpExecute)), kK0);
    Write(AddressOf(routine::ComponentFlagOpStore), kK0);
    EXPECT_EQ(g.Read<u8>(component + 56), 1);
  }
}

// ---------------------------------------------------------------------------
// The child flag test.

TEST_F(PropertyOpsTest, TheChildFlagTestAnswersByTheSwitchAndTheChildsFlag) {
  // The test reads the child's flag from bit 0 of the halfword at +48 and the switch from the byte
  // at op+76.
  const u32 child = env.Alloc(64);
  auto& key = env.FakeAt(AddressOf(sr::ElementRefEvaluate), "key").Does([this](PPCContext& c, u8*) {
    // An evaluation may leave its output untouched, so the op has to zero both words of the key
    // before the call; otherwise stale stack contents could pass as a key.
    EXPECT_EQ(g.Read<u64>(c.r4.u32), 0u) << "the key is cleared first";
    g.Write<u32>(c.r4.u32, 0xC0DE0001);
    g.Write<u32>(c.r4.u32 + 4, 0x00000002);
  });
  // The acquire fake captures this by reference, so changing it in the loop decides what the next
  // lookup returns.
  u32 found = child;
  auto& acquire = env.FakeAt(AddressOf(guest::script::keys::routine::AcquireDefaultObject), "acquire")
                      .Does([&](PPCContext& c, u8*) {
                        EXPECT_EQ(c.r3.u32, object);
                        EXPECT_EQ(g.Read<u32>(c.r4.u32), 0xC0DE0001u);
                        EXPECT_EQ(g.Read<u32>(c.r4.u32 + 4), 2u);
                        EXPECT_EQ(c.r5.u32, 0u);
                        EXPECT_EQ(c.r6.u32, 0u) << "the default child class";
                        c.r3.u64 = found;
                      });
  struct Case {
    std::string name;
    bool has_object, has_child;
    u8 on;
    u16 flags;
    float expect;
  };
  const Case cases[] = {
      {"switch off: K1 whatever the flag", true, true, 0, 0x0001, kK1},
      {"switch on, flag clear: 1.0", true, true, 1, 0xFFFE, 1.0f},
      {"switch on, flag set: 0.0", true, true, 1, 0x0001, 0.0f},
      {"no child", true, false, 0, 0, kK0},
      {"no object: the key is still evaluated", false, true, 0, 0, kK0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Names(op + 8, c.has_object ? object : 0);
    found = c.has_child ? child : 0;
    g.Write<u8>(op + 76, c.on);
    g.Write<u16>(child + 48, c.flags);
    // Both counts are taken before the read: the key is evaluated once in every case, while the
    // child is looked up only when there is an object.
    const size_t keys = key.calls().size(), acquired = acquire.calls().size();
    EXPECT_EQ(Read(AddressOf(routine::ChildFlagTestOpExecute)), c.expect);
    EXPECT_EQ(key.calls().size() - keys, 1u);
    EXPECT_EQ(key.calls().back().r[0], op + 52);
    EXPECT_EQ(acquire.calls().size() - acquired, c.has_object ? 1u : 0u);
  }
}

// ---------------------------------------------------------------------------
// The vector query.

class ObjectVectorQueryOpTest : public PropertyOpsTest {
 protected:
  // The first three floats give a length of exactly 13 (9 + 16 + 144 = 169). The fourth, 99, would
  // spoil that result if it were ever included.
  void SetUp() override {
    PropertyOpsTest::SetUp();
    Names(op + 12, object);
    vector = env.Alloc(16);
    for (const auto& [at, value] : {std::pair<u32, float>{0, 3.0f}, {4, 4.0f}, {8, 12.0f}, {12, 99.0f}})
      g.Write<float>(vector + at, value);
    g.Write<u32>(object + 748, vector);
    // The normaliser halves the vector it is given; the heading and the arc
    // sine answer what they see.
    normalize = &env.FakeAt(AddressOf(mr::Vec3Normalize), "normalize").Does([this](PPCContext& c, u8*) {
      // Halving gives (1.5, 2, 6), which differs from the original, so the heading and arc sine
      // answers reveal whether they were handed the normalised vector.
      for (u32 i = 0; i < 16; i += 4) g.Write<float>(c.r3.u32 + i, g.Read<float>(c.r3.u32 + i) / 2);
    });
    heading = &env.FakeAt(AddressOf(mr::HeadingFromDirection), "heading").Does([this](PPCContext& c, u8*) {
      // Weighting y by 100 keeps both inputs visible in one number: 1.5 + 100 * 2 = 201.5.
      c.f[1] = g.Read<float>(c.r3.u32) + 100.0f * g.Read<float>(c.r3.u32 + 4);
    });
    arc_sine = &env.FakeAt(AddressOf(mr::ClampedArcSine), "arc sine").Does([](PPCContext& c, u8*) { c.f[1] = -c.f[1]; });
    matrix = env.Alloc(64);
    // Three rows of four floats. Against (3, 4, 12) they project to 3, 2 and 0.75 + 1 + 24 =
    // 25.75, three different answers, so swapped rows or a transposed matrix would show.
    const float rows[12] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0.25f, 0.25f, 2, 0};
    for (u32 i = 0; i < 12; ++i) g.Write<float>(matrix + 4 * i, rows[i]);
    env.FakeAt(AddressOf(sr::GetRefreshedSubobject), "matrix").Returns(matrix);
  }
  float Query(u32 code) {
    // In this op the code sits at +8 and the object reference at +12, unlike the other ops here,
    // whose reference is at +8.
    g.Write<u32>(op + 8, code);
    return Read(AddressOf(routine::ObjectVectorQueryOpExecute));
  }

  u32 vector = 0, matrix = 0;
  FakeFunction *normalize = nullptr, *heading = nullptr, *arc_sine = nullptr;
};

TEST_F(ObjectVectorQueryOpTest, EachCodeReadsAComponentAnAngleAProjectionOrALength) {
  // Code 9 takes the length with z replaced by K0, so 12 plays no part: 3 * 3 + 4 * 4 = 25, plus
  // K0 squared.
  const float length9 = std::sqrt(25.0f + kK0 * kK0);
  struct Case {
    u32 code;
    float expect;
  };
  const Case cases[] = {
      {0, 3.0f}, {1, 4.0f}, {2, 12.0f},
      {3, 1.5f + 200.0f},   // the heading of the normalised copy
      {4, -6.0f},           // the arc sine of its z
      {5, 3.0f},            // V . row 0
      {6, 2.0f},            // V . row 1
      {7, 0.75f + 1.0f + 24.0f},
      {8, 13.0f},
      {9, length9},  // (x, y, K0)
      {10, kK0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Query(c.code), c.expect);
  }
  EXPECT_EQ(g.Read<float>(vector), 3.0f) << "the object's own vector is left as it is";
  // Only codes 3 and 4 normalise; the plain components, projections and lengths use the vector as
  // stored.
  EXPECT_EQ(normalize->calls().size(), 2u);
}

// A null pointer at +748 is not the same as a missing object: the queries go on with (0, 0, 0) and
// answer 0.0 rather than K0.
TEST_F(ObjectVectorQueryOpTest, WithoutAVectorTheQueriesSeeAZeroVector) {
  g.Write<u32>(object + 748, 0);
  for (const u32 code : {0u, 1u, 2u, 5u, 8u}) EXPECT_EQ(Query(code), 0.0f) << code;
  // K0 is negative, so the square root of its square is -K0.
  EXPECT_EQ(Query(9), -kK0) << "the length of (0, 0, K0)";
  EXPECT_EQ(Query(3), 0.0f);
}

TEST_F(ObjectVectorQueryOpTest, NoObjectReadsK0) {
  Names(op + 12, 0);
  for (const u32 code : {0u, 8u, 9u}) EXPECT_EQ(Query(code), kK0) << code;
  // The last reference evaluated is the record at op+12, so K0 follows from the object being
  // absent and not from skipping the evaluation.
  EXPECT_EQ(Evaluated().back(), (std::pair<u32, u32>{op + 12, 1}));
}

// ---------------------------------------------------------------------------
// The slot component.

class SlotComponentValueOpTest : public PropertyOpsTest {
 protected:
  void SetUp() override {
    PropertyOpsTest::SetUp();
    Names(op + 8, object);
    auto fake = [this](const char* name) { return &env.AddFake(name); };
    slots = env.Alloc(64);
    current_entry = env.Alloc(256);
    // The possible picks have different indices: 3 for the current entry, 6 for the linked one, 5
    // for the record's and 0 as the default. The index passed to slot 55 thus tells which path the
    // selector took.
    g.Write<u8>(current_entry + 252, 3);
    linked_entry = env.Alloc(256);
    g.Write<u8>(linked_entry + 252, 6);
    has_current = fake("has current");
    has_current->Returns(1);
    current = fake("current");
    current->Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<s32>(c.r4.u32), -1) << "the output word is preset";
      c.r3.u64 = current_entry;
    });
    index_of = fake("index of record");
    index_of->Returns(5);
    entry = fake("entry");
    entry->Returns(0);
    rate = fake("rate");
    // The rate comes back through the pointer in r5 and not as a return value, so this fake must
    // write it.
    rate->Does([this](PPCContext& c, u8*) { g.Write<float>(c.r5.u32, rate_value); });
    state = fake("state");
    count = fake("count");
    // Only the low byte counts: 0x1FE becomes 0xFE, which is 254.
    count->Returns(0x1FE);
    value = fake("value");
    value->ReturnsFloat(-2.5);
    set_value = fake("set value");
    vectors = fake("vectors");
    vectors->Does([this](PPCContext& c, u8*) {
      // The lengths come out whole: 4 + 9 + 36 = 49 gives 7, and 1 + 16 + 64 = 81 gives 9. The
      // fourth float must stay out of the sum.
      const float a[4] = {2, 3, 6, 50}, b[4] = {1, 4, 8, 50};
      for (u32 i = 0; i < 4; ++i) {
        g.Write<float>(c.r5.u32 + 4 * i, a[i]);
        g.Write<float>(c.r6.u32 + 4 * i, b[i]);
      }
    });
    g.Write<u32>(slots, BigVtable({{19, current->address()}, {22, has_current->address()}, {25, vectors->address()},
                                   {27, rate->address()}, {55, entry->address()}, {66, state->address()},
                                   {74, value->address()}, {75, set_value->address()}, {76, count->address()},
                                   {77, index_of->address()}}));
    slot_object = &env.FakeAt(AddressOf(rr::GetSlotObject), "slot object").Returns(slots);
    // For a match the fake leaves r3 alone, so the cast returns the pointer it was given;
    // otherwise it returns 0.
    cast = &env.FakeAt(AddressOf(guest::effects::routine::Class563DynamicCast), "cast").Does([this](PPCContext& c, u8*) {
      if (!is_class563) c.r3.u64 = 0;
    });
    lookup = &env.FakeAt(AddressOf(rr::FindRecordForSlot), "lookup").Returns(4);
    resolve = &env.FakeAt(AddressOf(rr::ResolveLinkedHandle), "resolve").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r5.u32, linked);
      c.r3.u64 = linked;
    });
    // The slot count at +648. With 2, the parameter at +96 may name slot 0 or 1.
    g.Write<u32>(object + 648, 2);
    SetValue(op + 96, 1.0f);
  }
  float Execute(u32 mode, u32 selector) {
    g.Write<u32>(op + 52, mode);
    g.Write<u32>(op + 100, selector);
    return Read(AddressOf(routine::SlotComponentValueOpExecute));
  }
  // The entry that slot 55 gives: its object's flag word at +248.
  void EntryFlags(u32 flags) {
    // The op follows two pointers to reach the flags: from the entry through +36 to an object,
    // then to the word at +248.
    const u32 e = env.Alloc(64), o = env.Alloc(256);
    g.Write<u32>(e + 36, o);
    g.Write<u32>(o + 248, flags);
    entry->Returns(e);
  }

  u32 slots = 0, current_entry = 0, linked_entry = 0, linked = 0;
  float rate_value = 4.0f;
  bool is_class563 = true;
  FakeFunction *has_current = nullptr, *current = nullptr, *index_of = nullptr, *entry = nullptr, *rate = nullptr;
  FakeFunction *state = nullptr, *count = nullptr, *value = nullptr, *set_value = nullptr, *vectors = nullptr;
  FakeFunction *slot_object = nullptr, *cast = nullptr, *lookup = nullptr, *resolve = nullptr;
};

TEST_F(SlotComponentValueOpTest, EachModeAsksTheSlotObject) {
  // Selector 1 picks entry 5; modes 3, 4 and 5 always ask about entry 0.
  struct Case {
    std::string name;
    u32 mode;
    u32 entry_flags;
    u32 state;
    float expect;
    // The fake expected to answer the mode, or null where the mode gets K0 without consulting one
    // of the value slots.
    FakeFunction* FakeFn;
    u32 index;
  };
  const Case cases[] = {
      {"0: flag 0x40 clear", 0, 0x10, 0, kK1, entry, 5},
      {"0: flag 0x40 set", 0, 0x40, 0, kK0, entry, 5},
      {"1: K1 over the rate", 1, 0, 0, kK1 / 4.0f, rate, 5},
      {"2: flag 0x10 set", 2, 0x10, 0, kK1, entry, 5},
      {"2: flag 0x10 clear", 2, 0x40, 0, kK0, entry, 5},
      {"3: state 0", 3, 0, 0x100, kK1, state, 0},
      {"3: state not 0", 3, 0, 0x01, kK0, state, 0},
      {"4: the count byte", 4, 0, 0, 254.0f, count, 0},
      {"5: the value", 5, 0, 0, -2.5f, value, 0},
      {"6: K0", 6, 0, 0, kK0, nullptr, 0},
      {"7: length of the first vector", 7, 0, 0, 7.0f, vectors, 5},
      {"8: length of the second", 8, 0, 0, 9.0f, vectors, 5},
      {"9: outside the modes", 9, 0, 0, kK0, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryFlags(c.entry_flags);
    // State 0x100 must read as K1, the answer for state 0, since only the low byte of the returned
    // register is tested.
    state->Returns(c.state);
    const size_t asked = index_of->calls().size();
    const size_t calls = c.FakeFn != nullptr ? c.FakeFn->calls().size() : 0;
    EXPECT_EQ(Execute(c.mode, 1), c.expect);
    // Modes 3, 4 and 5 skip the selector. The others evaluate it first, and that includes mode 6
    // and the outside mode 9, which end in K0 all the same.
    EXPECT_EQ(index_of->calls().size() - asked, c.mode >= 3 && c.mode <= 5 ? 0u : 1u) << "the selector is asked";
    if (c.FakeFn != nullptr) {
      ASSERT_EQ(c.FakeFn->calls().size(), calls + 1);
      EXPECT_EQ(c.FakeFn->calls().back().r[0], slots);
      EXPECT_EQ(c.FakeFn->calls().back().r[1], c.index);
    }
  }
  EXPECT_EQ(index_of->calls().back().r[1], op + 56) << "the parameter record";
  EXPECT_EQ(slot_object->calls().back().r[0], object + 176);
}

// K1 is divided by the rate without a check for zero, so the sign of the zero decides between the
// two infinities. Selector 3 picks entry 0 without needing any other data.
TEST_F(SlotComponentValueOpTest, AZeroRateGivesTheIeeeQuotient) {
  rate_value = 0.0f;
  EXPECT_EQ(Execute(1, 3), kInf);
  rate_value = -0.0f;
  EXPECT_EQ(Execute(1, 3), -kInf);
}

TEST_F(SlotComponentValueOpTest, TheSelectorPicksTheEntry) {
  // With flag 0x40 clear, mode 0 answers K1 as soon as an entry is picked, so K0 in the table
  // means that the selector found none.
  EntryFlags(0);
  struct Case {
    std::string name;
    u32 selector;
    u32 has_current;
    s32 record_index;
    float slot_index;  // the parameter at +96
    s32 lookup;
    u32 linked;
    float expect;
    s64 index;  // the entry slot 55 is asked about, kNone for none
  };
  // A value outside the 32-bit range, so it cannot be confused with a real index such as -2.
  constexpr s64 kNone = std::numeric_limits<s64>::min();
  const Case cases[] = {
      {"0: the current entry's byte", 0, 1, 0, 0, 0, 0, kK1, 3},
      {"0: no current entry", 0, 0, 0, 0, 0, 0, kK0, kNone},
      {"0: a bool answer's low byte", 0, 0x100, 0, 0, 0, 0, kK0, kNone},
      {"1: the record's index", 1, 0, 9, 0, 0, 0, kK1, 9},
      {"1: -1 is none", 1, 0, -1, 0, 0, 0, kK0, kNone},
      {"1: another negative index is passed on", 1, 0, -2, 0, 0, 0, kK1, -2},
      {"2: the linked entry's byte", 2, 0, 0, 1.0f, 4, 1, kK1, 6},
      {"2: nothing linked: entry 0", 2, 0, 0, 1.0f, 4, 0, kK1, 0},
      {"2: the slot count is out of range", 2, 0, 0, 2.0f, 4, 1, kK0, kNone},
      {"2: a negative slot index is out of range", 2, 0, 0, -1.0f, 4, 1, kK0, kNone},
      {"2: NaN is out of range", 2, 0, 0, kNaN, 4, 1, kK0, kNone},
      {"2: no record for the slot", 2, 0, 0, 0.0f, -1, 1, kK0, kNone},
      {"3: entry 0", 3, 0, 0, 0, 0, 0, kK1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    has_current->Returns(c.has_current);
    // Sign extension fills the whole 64-bit register, as a guest function returning a negative s32
    // would leave it.
    index_of->Returns(static_cast<u64>(static_cast<s64>(c.record_index)));
    SetValue(op + 96, c.slot_index);
    lookup->Returns(static_cast<u64>(static_cast<s64>(c.lookup)));
    linked = c.linked != 0 ? linked_entry : 0;
    const size_t asked = entry->calls().size(), lookups = lookup->calls().size();
    EXPECT_EQ(Execute(0, c.selector), c.expect);
    if (c.index == kNone) {
      EXPECT_EQ(entry->calls().size(), asked);
    } else {
      ASSERT_EQ(entry->calls().size(), asked + 1);
      // Narrowing to s32 recovers negative indices: the -2 case must arrive at slot 55 as -2,
      // since -1 is the only value that means none for selector 1.
      EXPECT_EQ(static_cast<s32>(entry->calls().back().r[1]), c.index);
    }
    // The lookup runs only for selector 2 with a slot index in range; 2.0, -1.0 and NaN are turned
    // away before it.
    if (lookup->calls().size() > lookups) {
      EXPECT_EQ(lookup->calls().back().r[0], object + 176);
      EXPECT_EQ(lookup->calls().back().r[1], static_cast<u64>(static_cast<s64>(static_cast<s32>(c.slot_index))));
      EXPECT_EQ(lookup->calls().back().r[2], 1u);
    }
  }
  // The case without a record comes after those that found record 4. Were -1 passed on to the
  // resolver, it would be the last call recorded here.
  EXPECT_EQ(resolve->calls().back().r[1], 4u) << "the record index found";
}

TEST_F(SlotComponentValueOpTest, OnlyMode5StoresAndOnlyWithASlotObject) {
  // Modes 0 to 8 each get one store, and the single recorded call must come from mode 5.
  for (u32 mode = 0; mode < 9; ++mode) {
    g.Write<u32>(op + 52, mode);
    Write(AddressOf(routine::SlotComponentValueOpStore), 1.25);
  }
  ASSERT_EQ(set_value->calls().size(), 1u);
  EXPECT_EQ(set_value->calls()[0].r[0], slots);
  EXPECT_EQ(set_value->calls()[0].f[0], 1.25);
  // The value fake answers a fixed -2.5 and does not keep the stored 1.25, so this checks which
  // slot is read, not the number written. It also leaves the mode at 5 for the store below.
  EXPECT_EQ(Execute(5, 0), -2.5f) << "read back through the value slot";
  is_class563 = false;
  // The mode is still 5, the one that stores, so the failed cast alone holds this write back.
  Write(AddressOf(routine::SlotComponentValueOpStore), 1.0);
  EXPECT_EQ(set_value->calls().size(), 1u);
}

// ---------------------------------------------------------------------------
// Every op without its object, cast or slot object.

TEST_F(SlotComponentValueOpTest, EveryReadWithoutItsObjectAnswersK0AndNoWriteActs) {
  // Everything present answers, so that only the missing piece gives K0.
  env.FakeAt(AddressOf(sr::GetCurrentClass242Entry)).Returns(env.Alloc(64));
  env.FakeAt(AddressOf(guest::script::keys::routine::AcquireDefaultObject)).Returns(env.Alloc(64));
  auto& set_flag = env.FakeAt(AddressOf(er::SetStateBitAndNotify), "set flag");
  env.FakeAt(AddressOf(sr::ElementRefEvaluate), "key");
  // All seven reads are listed, but only four ops have a store in these tests: the sub-record, the
  // child flag test and the vector query are read only here.
  const u32 reads[] = {AddressOf(routine::TextObjectValueOpExecute), AddressOf(routine::SubRecordValueOpExecute),
                       AddressOf(routine::TypedFlagOpExecute),       AddressOf(routine::ComponentFlagOpExecute),
                       AddressOf(routine::ChildFlagTestOpExecute),   AddressOf(routine::ObjectVectorQueryOpExecute),
                       AddressOf(routine::SlotComponentValueOpExecute)};
  const u32 writes[] = {AddressOf(routine::TextObjectValueOpStore), AddressOf(routine::TypedFlagOpStore),
                        AddressOf(routine::ComponentFlagOpStore), AddressOf(routine::SlotComponentValueOpStore)};
  g.Write<u32>(op + 44, 1);
  // Mode 5 is the one slot component mode that can both read and store, so neither its K0 nor its
  // missing write can be put down to the mode.
  g.Write<u32>(op + 52, 5);
  Names(op + 8, 0);
  Names(op + 12, 0);
  // The typed ops do not go through Names, so their references have to be emptied here as well.
  typed.clear();
  const auto before = Snapshot(object, kObjectBytes);
  // The address is printed in hex because it is all that tells the ops apart when one of them
  // fails.
  for (const u32 read : reads) EXPECT_EQ(Read(read), kK0) << std::hex << read;
  for (const u32 write : writes) Write(write, 1.0);
  EXPECT_EQ(Snapshot(object, kObjectBytes), before);
  EXPECT_TRUE(set_flag.calls().empty());
  EXPECT_TRUE(set_value->calls().empty());
  EXPECT_TRUE(propagated->calls().empty());
  // With the object but a slot object of another class.
  Names(op + 8, object);
  // The object is back and only the cast fails, so the read must stop before it reaches the value
  // slot.
  is_class563 = false;
  EXPECT_EQ(Execute(5, 0), kK0);
  EXPECT_TRUE(value->calls().empty());
}

}  // namespace
}  // namespace corvale::guest::script::commands
