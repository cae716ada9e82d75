// Property references: the target found through the node's id table and
// checked against the declaring object (id 0x7FFFFFFF, undeclared and
// mismatched ids, dead declarers, the classes kinds 16-18 take), each
// accessor with and without a target (equal and NaN values), and the three
// keyed operations.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tracks/routines.h"
#include "guest/script/tests/focus_host_fixture.h"
#include "guest/script/ui/focus_nodes.h"

namespace corvale::guest::script {
namespace {

namespace ui = guest::script::ui;
using Log = std::vector<std::string>;

// Type descriptors answered by the faked getters. The IsKindOf fake compares them as plain
// numbers, so they need only differ from one another.
constexpr u32 kBaseType = 0xB0B0, kTextType = 0x7070, kHandleRefType = 0xACAC;
// The id that resolves to the node's own default entry at +112 and needs neither a declaration nor
// an element.
constexpr u32 kDefaultId = 0x7FFFFFFF;

// Sets up one node with two elements in its id table and one object that declares three ids. Id
// 0x30007 is declared but has no element, which is how the tests get a reference without a target.
class PropertyRefTest : public testing::FocusHostTest {
 protected:
  void SetUp() override {
    FocusHostTest::SetUp();
    env.FakeAt(AddressOf(guest::script::routine::BaseClassAGetType)).Returns(kBaseType);
    env.FakeAt(AddressOf(guest::script::routine::Class6B1A8F96GetType)).Returns(kTextType);
    env.FakeAt(AddressOf(guest::script::routine::ClassAC34E4D9GetType)).Returns(kHandleRefType);
    // Answers from `kinds`: r3 is the object, r4 the type asked for. An address that was never
    // entered is of no class, so each object a test wants accepted must be listed with its base
    // types too, as the fake knows no inheritance.
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) {
      const auto it = kinds.find(c.r3.u32);
      c.r3.u64 = it != kinds.end() && it->second.count(c.r4.u32) != 0 ? 1 : 0;
    });
    env.FakeAt(AddressOf(guest::script::routine::Class8CCAB06DDynamicCast)).Returns(0);
    // Membership in `refs` decides what passes as a property reference. The cast gives the object
    // back unchanged, or 0 when it is not in the set.
    env.FakeAt(AddressOf(classes::routine::ClassA4A4420EDynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = refs.count(c.r3.u32) != 0 ? c.r3.u32 : 0;
    });
    JournalAt(AddressOf(elements::routine::PropagateFlagsToChildrenC), "marked", 1);
    // The handle store answers `handle_changed`.
    env.FakeAt(AddressOf(tracks::routine::ApplyHandleByKind), "store").Does([this](PPCContext& c, u8*) {
      // Stores go to `neighbours`, not to `log`, so a test can find `log` empty although the store
      // was called. Name brings its own leading space: kind 17, the text element and 0x1234 give
      // "store 17 text 1234".
      neighbours.push_back(fmt::format("store {}{} {:X}", c.r3.u32, Name(c.r4.u32), c.r5.u32));
      c.r3.u64 = handle_changed ? 1 : 0;
    });
    declaring = Object({}, 256);
    declaring_handle = Live(declaring, 300);
    // The node has to exist before the first Element call, which writes the table pointer into it
    // at +96.
    node = Node(0x15);
    names.emplace_back(node, "node");
    text = Element("text", {kTextType, kBaseType}, 0x10005);
    plain = Element("plain", {kBaseType}, 0x20006);
    // The default entry is part of the node itself, so no Element call gives it a class.
    kinds[node + 112] = {kBaseType};  // the node's default entry
    Declare({0x10005, 0x20006, 0x30007});
  }
  // An element entered in the node's id table under `id`.
  u32 Element(const std::string& name, std::set<u32> types, u32 id) {
    // The low half of the id is the slot and the full id is kept at +8 of the element: 0x10005
    // goes to slot 5, 0x20006 to slot 6.
    const u32 e = Item(name);
    g.Write<u32>(e + 8, id);
    kinds[e] = std::move(types);
    const u32 slot = id & 0xFFFF;
    // Taking the larger size keeps the later slots when an element with a lower index is added
    // after them.
    entries.resize(std::max<size_t>(entries.size(), slot + 1));
    entries[slot] = e;
    // The guest array is built anew from `entries` and the node pointed at it, so each element is
    // visible as soon as this returns.
    g.Write<u32>(node + 96, Counted(entries));
    return e;
  }
  // The declaring object's declarations: an entry per id, at its index.
  void Declare(const std::vector<u32>& ids) {
    // Eight slots, so the low half of a declared id must be 0 to 7. Slots without a declaration
    // stay null.
    std::vector<u32> table(8, 0);
    for (const u32 id : ids) {
      const u32 entry = env.Alloc(64);
      g.Write<u32>(entry + 56, id);
      table[id & 0xFFFF] = entry;
    }
    g.Write<u32>(declaring + 136, Counted(table));
  }
  // A property reference that names its declarer by handle, not by address, so a test can make the
  // declarer dead by changing the handle alone. It is entered in `refs` so that the cast fake
  // accepts it.
  u32 Ref(u32 kind, u32 id) {
    const u32 ref = env.Alloc(128);
    g.Write<u32>(ref + 12, 55);  // its change event's code
    g.Write<u32>(ref + 16, kind);
    g.Write<u32>(ref + 24, id);
    g.Write<u32>(ref + 92, declaring_handle);
    refs.insert(ref);
    return ref;
  }
  // The types each object counts as, read by the IsKindOf fake at the time of the call; tests may
  // add to it later.
  std::map<u32, std::set<u32>> kinds;
  // Addresses that the cast fake accepts as property references.
  std::set<u32> refs;
  // The answer of the faked handle store: whether the stored handle differed from the old one.
  bool handle_changed = false;
  // Host copy of the node's id table, indexed by the low half of the id.
  std::vector<u32> entries;
  u32 declaring = 0, declaring_handle = 0, node = 0, text = 0, plain = 0;
};

TEST_F(PropertyRefTest, TheTargetIsTheDeclaredElementOfTheKindsClass) {
  struct Case {
    const char* name;
    u32 kind, id;
    bool dead_declarer;
    u32 want;
  };
  // Kind 16 refuses the plain element because its set lacks kTextType, while kind 18 takes both
  // elements, which share kBaseType. Id 0x40009 has index 9, past the eight declarations. Id
  // 0x50006 reaches index 6, but the declaration there holds 0x20006, so the whole id must agree
  // and not just the index.
  for (const Case& k : {Case{"a float kind", 3, 0x20006, false, plain},
                        Case{"kind 18, a plain element", 18, 0x20006, false, plain},
                        Case{"kind 16, a text element", 16, 0x10005, false, text},
                        Case{"kind 17, a plain element", 17, 0x20006, false, 0},
                        Case{"kind 16, a plain element", 16, 0x20006, false, 0},
                        Case{"kind 18, a text element", 18, 0x10005, false, text},
                        Case{"the default id, no table needed", 0, kDefaultId, false, 0},
                        Case{"id 0", 0, 0, false, 0},
                        Case{"declared, not in the node's table", 0, 0x30007, false, 0},
                        Case{"an index past the declarations", 0, 0x40009, false, 0},
                        Case{"another id at a declared index", 0, 0x50006, false, 0},
                        Case{"a dead declarer", 0, 0x20006, true, 0}}) {
    SCOPED_TRACE(k.name);
    const u32 ref = Ref(k.kind, k.id);
    // Adding 1 << 17 leaves slot 300 in the low bits and changes only the bits above it, so the
    // slot is found but no longer matches the handle.
    if (k.dead_declarer) g.Write<u32>(ref + 92, declaring_handle + (1 << 17));
    u32 want = k.want;
    // The expected address depends on the node allocated in SetUp, so it replaces the 0 in the
    // table here.
    if (k.id == kDefaultId) want = node + 112;
    EXPECT_EQ(ui::PropertyRefResolveTarget(g, ref, node, k.kind), want);
  }
  // This has to come after the loop: it takes the declarations away from the object that the
  // references above share.
  g.Write<u32>(declaring + 136, 0);
  EXPECT_EQ(ui::PropertyRefResolveTarget(g, Ref(0, kDefaultId), node, 0), node + 112) << "without any declaration array";
}

TEST_F(PropertyRefTest, FloatsAreReadAndWrittenWithTheChangeEventOnlyForAChange) {
  // Both ids are declared, but only 0x20006 has an element, so `missing` passes the declaration
  // check and fails in the node's table.
  const u32 ref = Ref(1, 0x20006), missing = Ref(1, 0x30007);
  g.Write<float>(plain + 84, 2.5f);
  EXPECT_EQ(ui::PropertyRefGetFloat(g, ref, node), 2.5f);
  EXPECT_EQ(ui::PropertyRefGetFloat(g, missing, node), 0.0f) << "the default constant";
  struct Case {
    const char* name;
    float current, value;
    bool writes;
  };
  // A NaN compares unequal to everything, so a NaN on either side counts as a change and is
  // written; only 2.5 over 2.5 is left alone.
  for (const Case& k : {Case{"equal", 2.5f, 2.5f, false}, Case{"different", 2.5f, -1.0f, true},
                        Case{"a NaN current value", std::numeric_limits<float>::quiet_NaN(), 4.0f, true},
                        Case{"a NaN new value", 1.0f, std::numeric_limits<float>::quiet_NaN(), true}}) {
    SCOPED_TRACE(k.name);
    g.Write<float>(plain + 84, k.current);
    log.clear();
    ui::PropertyRefSetFloat(g, ref, node, k.value);
    // The element is marked before the event is raised. The 55 comes from +12 of the reference,
    // and the event goes to the node, not to the element.
    EXPECT_EQ(log, k.writes ? (Log{"marked plain", "bindings 55 node"}) : Log{});
    if (k.writes) {
      // Compared as bits, because a NaN is not equal to itself and a float comparison would fail
      // on a correct store.
      EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(plain + 84)), std::bit_cast<u32>(k.value));
    }
  }
  log.clear();
  ui::PropertyRefSetFloat(g, missing, node, 9.0f);
  EXPECT_TRUE(log.empty()) << "no target";
}

TEST_F(PropertyRefTest, HandlesStringsAndPairsWithTheirDefaults) {
  const u32 result = env.Alloc(8), buffer = env.Alloc(16), out = env.Alloc(16);
  const u32 missing = Ref(16, 0x30007), handle_ref = Ref(17, 0x10005), text_ref = Ref(16, 0x10005);
  // A nonzero preset, so that the 0 read back proves the getter wrote its default and did not
  // merely leave the slot.
  g.Write<u32>(result, 0xAAAA);
  ui::PropertyRefGetHandle(g, result, missing, node);
  EXPECT_EQ(g.Read<u32>(result), 0u);
  log.clear();
  ui::PropertyRefSetHandle(g, handle_ref, node, 0x1234);
  EXPECT_TRUE(log.empty()) << "an unchanged handle raises nothing";
  // Shows that the store was really called with kind, target and handle, and that the empty log is
  // due to its answer.
  EXPECT_EQ(neighbours, Log{"store 17 text 1234"});
  handle_changed = true;
  ui::PropertyRefSetHandle(g, handle_ref, node, 0x1234);
  EXPECT_EQ(log, Log{"bindings 55 node"}) << "a changed handle raises the change event";
  // Strings: size 0 without a target writes nothing; a size writes an empty text.
  g.Write<u16>(buffer, 0x41);
  // The first unit holds 'A' beforehand. With size 0 there is no room even for a terminator, so it
  // must survive.
  ui::PropertyRefGetString(g, missing, node, buffer, 0);
  EXPECT_EQ(g.Read<u16>(buffer), 0x41u);
  ui::PropertyRefGetString(g, missing, node, buffer, 4);
  EXPECT_EQ(g.Read<u16>(buffer), 0u);
  // Pairs: kind 16 copies the text's reference pair (+312, +316) while its
  // handle lives, else zeros; kind 17 leaves the output; no target gives
  // zeros.
  const u32 pair = env.Alloc(16);
  // Slot 301 keeps this handle apart from the declarer's slot 300. Sharing it would make the
  // declarer's handle dead and every reference here lose its target.
  const u32 handle = Live(pair, 301);
  g.Write<u32>(text + 312, handle);
  g.Write<u32>(text + 316, 0);
  // The presets 7 and 8 tell the three outcomes apart: left alone, copied, or zeroed.
  g.Write<u32>(out, 7);
  g.Write<u32>(out + 4, 8);
  ui::PropertyRefGetPair(g, handle_ref, node, out);
  EXPECT_EQ(g.Read<u32>(out), 7u);
  ui::PropertyRefGetPair(g, text_ref, node, out);
  EXPECT_EQ(g.Read<u32>(out), handle);
  EXPECT_EQ(g.Read<u32>(out + 4), 0u);
  g.Write<u32>(text + 312, handle + (1 << 17));  // another generation: dead
  ui::PropertyRefGetPair(g, text_ref, node, out);
  // The OR of the two words is 0 only when both are 0.
  EXPECT_EQ(g.Read<u32>(out) | g.Read<u32>(out + 4), 0u);
  g.Write<u32>(out, 7);
  ui::PropertyRefGetPair(g, missing, node, out);
  EXPECT_EQ(g.Read<u32>(out) | g.Read<u32>(out + 4), 0u);
}

TEST_F(PropertyRefTest, SelectionsOfKind16RaiseTheChangeEventWhenTheyChangeSomething) {
  // The entry selection sets the text from a source element.
  u32 selects = 0;
  // Both references name the same text element, so when `other` does nothing, the kind in the
  // reference is the reason and not the element's class.
  const u32 text_ref = Ref(16, 0x10005), other = Ref(18, 0x10005), name = env.Alloc(16), source = env.Alloc(16);
  env.FakeAt(AddressOf(guest::script::routine::QueryTargetByElement)).Does([&](PPCContext& c, u8*) {
    Note(fmt::format("set from element{} {} {}", Name(c.r3.u32), c.r4.u32 == source ? "source" : "other", c.r5.s32));
    // 0x100 is nonzero as a whole word, so a caller that tested more than the low byte would raise
    // the event on the first selection too.
    c.r3.u64 = selects != 0 ? 0x101 : 0x100;  // only the low byte answers
  });
  ui::PropertyRefSelectEntry(g, other, node, source);
  EXPECT_TRUE(log.empty()) << "another kind";
  ui::PropertyRefSelectEntry(g, text_ref, node, source);
  EXPECT_EQ(log, Log{"set from element text source -1"});
  selects = 1;
  log.clear();
  ui::PropertyRefSelectEntry(g, text_ref, node, source);
  EXPECT_EQ(log, (Log{"set from element text source -1", "bindings 55 node"}));
  // The child selection: a new text in the element's buffer is a change.
  const u32 buffer = env.Alloc(32);
  g.Write<u32>(buffer, 8);
  g.Write<u32>(text + 320, buffer + 4);
  // The first word of the element names its method table. Slot 36, at byte 144, is replaced with a
  // journal entry so that the notification of a new text becomes visible.
  g.Write<u32>(g.Read<u32>(text) + 4 * 36, env.AddFake("text changed").Does([this](PPCContext& c, u8*) { Note("text changed" + Name(c.r3.u32)); }).address());
  g.Write<u16>(name, 'X');
  g.Write<u16>(name + 2, 0);
  log.clear();
  ui::PropertyRefSelectChild(g, other, node, name);
  EXPECT_TRUE(log.empty()) << "another kind";
  ui::PropertyRefSelectChild(g, text_ref, node, name);
  EXPECT_EQ(log, (Log{"text changed text", "bindings 55 node"}));
  log.clear();
  ui::PropertyRefSelectChild(g, text_ref, node, name);
  EXPECT_TRUE(log.empty()) << "the same text again changes nothing";
  // Only the case differs from the stored "X", so a comparison that ignored case would leave the
  // log empty.
  g.Write<u16>(name, 'x');
  ui::PropertyRefSelectChild(g, text_ref, node, name);
  EXPECT_EQ(log, (Log{"text changed text", "bindings 55 node"})) << "letter case counts";
  // The selection is the routine at the text replacement's address, handed
  // (target, name, -1); its answer decides the event.
  u32 replaced = 0;
  std::vector<std::vector<u32>> heard;
  // Installed only now, because the checks above rely on the real comparison of texts and on the
  // call through slot 36. From here on nothing is compared and `replaced` alone gives the answer.
  env.FakeAt(AddressOf(elements::routine::ReplaceElementText)).Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
    c.r3.u64 = replaced;
  });
  for (const u32 answer : {0u, 1u}) {
    log.clear();
    heard.clear();
    replaced = answer;
    ui::PropertyRefSelectChild(g, text_ref, node, name);
    // The -1 is seen here as the unsigned word 0xFFFFFFFF.
    EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{text, name, 0xFFFFFFFF}}));
    EXPECT_EQ(log, answer != 0 ? Log{"bindings 55 node"} : Log{});
  }
}

// Adds a table object whose entries are found by two key words at +8 and +12. An operation carries
// the same two words and its value or record at +16.
class KeyedOperationTest : public PropertyRefTest {
 protected:
  void SetUp() override {
    PropertyRefTest::SetUp();
    table_object = env.Alloc(256);
    // The node's +92 names the table's slot; the generation is not checked.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * 302, table_object);
    g.Write<u32>(node + 92, 0x30000 | 302);
    handle_entry = Entry(1, 2);
    // Known by its type and left out of `refs`, so the cast to a property reference gives 0 for
    // it.
    kinds[handle_entry] = {kHandleRefType};
    // Filled in by hand instead of through Ref, because an entry needs its key at +8 and +12. Ref
    // puts the event code at +12, where this entry has key word 4.
    float_ref = Entry(3, 4);
    g.Write<u32>(float_ref + 16, 1);
    g.Write<u32>(float_ref + 24, 0x20006);
    g.Write<u32>(float_ref + 92, declaring_handle);
    refs.insert(float_ref);
    text_ref = Entry(5, 6);
    g.Write<u32>(text_ref + 16, 16);
    g.Write<u32>(text_ref + 24, 0x10005);
    g.Write<u32>(text_ref + 92, declaring_handle);
    refs.insert(text_ref);
    // Built after the three Entry calls, since the array holds the list as it is now. A test that
    // adds an entry has to write this pointer again.
    g.Write<u32>(table_object + 128, Counted(list));
    JournalAt(AddressOf(keys::routine::UpdateHandleTableEntry), "table cell", 4);
    JournalAt(AddressOf(elements::routine::ResolveAndQueryTarget), "query", 4);
    // The float-table entry's getter registers by id under FamilyF8Base.
    env.FakeAt(AddressOf(guest::script::routine::FamilyF8BaseGetType)).Returns(kFamilyF8Type);
    // Answers the type only for this class id under this parent. Another pair gets 0, which no set
    // in `kinds` contains, so the entry would then not be recognised.
    env.FakeAt(AddressOf(guest::core::routine::RegisterType)).Does([](PPCContext& c, u8*) {
      c.r3.u64 = c.r5.u32 == 0xFBE08691 && c.r6.u32 == kFamilyF8Type ? kFloatTableType : 0;
    });
  }
  static constexpr u32 kFamilyF8Type = 0xF8F8, kFloatTableType = 0xFBFB;
  // Adds an entry with key (a, b) to the host list only; the guest sees it once the list is
  // written to +128 of the table.
  u32 Entry(u32 a, u32 b) {
    const u32 e = env.Alloc(128);
    g.Write<u32>(e + 8, a);
    g.Write<u32>(e + 12, b);
    list.push_back(e);
    return e;
  }
  // An operation record for key (a, b). Floats are passed as their bit pattern in `value`.
  u32 Op(u32 a, u32 b, u32 value) {
    const u32 op = env.Alloc(64);
    g.Write<u32>(op + 8, a);
    g.Write<u32>(op + 12, b);
    g.Write<u32>(op + 16, value);
    return op;
  }
  u32 table_object = 0, handle_entry = 0, float_ref = 0, text_ref = 0;
  std::vector<u32> list;
};

TEST_F(KeyedOperationTest, TheKeyedAssignmentsSetThroughTheEntryAndRaiseNoEvent) {
  ui::SetKeyedFloat(g, Op(3, 4, std::bit_cast<u32>(6.5f)), node);
  EXPECT_EQ(g.Read<float>(plain + 84), 6.5f);
  EXPECT_EQ(log, Log{"marked plain"}) << "no change event";
  log.clear();
  // The same words swapped, (4, 3), match no entry, so nothing is stored or logged.
  ui::SetKeyedFloat(g, Op(4, 3, std::bit_cast<u32>(1.0f)), node);
  EXPECT_TRUE(log.empty()) << "the key words in their order";
  // Naming the address +16 of the entry lets the log show that the cell itself is passed, not its
  // contents.
  names.emplace_back(handle_entry + 16, "cell");
  ui::SetKeyedHandle(g, Op(1, 2, 0xD00D), node);
  EXPECT_EQ(log, Log{fmt::format("table cell node cell {} 0", static_cast<s32>(0xD00D))});
  log.clear();
  neighbours.clear();
  ui::SetKeyedHandle(g, Op(3, 4, 0xD00D), node);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(neighbours, Log{fmt::format("store 1 plain {:X}", 0xD00D)}) << "through the reference, its answer unused";
  // With the table gone the same key finds nothing, and the 6.5 stored at the start of the test
  // stays.
  g.Write<u32>(node + 92, 0);
  ui::SetKeyedFloat(g, Op(3, 4, std::bit_cast<u32>(9.0f)), node);
  EXPECT_EQ(g.Read<float>(plain + 84), 6.5f) << "handle 0 names no table";
}

// A float-table entry reference (ClassFBE08691, registered by id under
// FamilyF8Base) takes the float-table path; an entry of another class goes
// to the property reference.
TEST_F(KeyedOperationTest, AFloatTableEntryTakesTheFloatTablePath) {
  env.FakeAt(AddressOf(guest::script::routine::SetFloatCell), "float cell").Does([this](PPCContext& c, u8*) {
    // The float travels in f1 and still takes up the place of r5, so the argument after it is read
    // from r6.
    Note(fmt::format("float cell{}{} {} {}", Name(c.r3.u32), Name(c.r4.u32), c.f[1], c.r6.u32));
  });
  const u32 float_table = Entry(7, 8);
  // SetUp wrote the array before this entry existed, so it is written again to include key (7, 8).
  g.Write<u32>(table_object + 128, Counted(list));
  kinds[float_table] = {kFloatTableType};
  names.emplace_back(float_table + 16, "cell");
  ui::SetKeyedFloat(g, Op(7, 8, std::bit_cast<u32>(2.5f)), node);
  EXPECT_EQ(log, Log{"float cell node cell 2.5 0"});
  log.clear();
  ui::SetKeyedFloat(g, Op(3, 4, std::bit_cast<u32>(6.5f)), node);
  EXPECT_EQ(log, Log{"marked plain"}) << "a property reference";
  EXPECT_EQ(g.Read<float>(plain + 84), 6.5f);
}

TEST_F(KeyedOperationTest, TheQueryGoesToAKind16TargetOnly) {
  const u32 op = Op(5, 6, 0);
  // The log can then show that the query receives the address of the record inside the operation,
  // at +16.
  names.emplace_back(op + 16, "record");
  ui::QueryKeyedTarget(g, op, node);
  EXPECT_EQ(log, Log{"query text record 0 -1"});
  log.clear();
  ui::QueryKeyedTarget(g, Op(3, 4, 0), node);
  EXPECT_TRUE(log.empty()) << "a float kind";
  // Key (1, 2) finds the handle entry, which the cast refuses, so no target is looked up.
  ui::QueryKeyedTarget(g, Op(1, 2, 0), node);
  EXPECT_TRUE(log.empty()) << "not a property reference";
}

}  // namespace
}  // namespace corvale::guest::script
