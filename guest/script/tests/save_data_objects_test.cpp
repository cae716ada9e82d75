// ClassB48D79DF's copy, attach, member visit and destructor, the leaf item
// search and child selection, and the constructors, copies, float pair and
// deleting destructors of the composite record and the derived save-data
// classes, over synthetic objects in a heap.
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/handles.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/flow/save_data_objects.h"
#include "guest/script/keys/routines.h"
#include "guest/script/model/composite_records.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tests/world_entity_fixture.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/focus_nodes.h"
#include "guest/script/ui/widget_fields.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::testing {
namespace {

using B = flow::ClassB48D79DF;
// The flag bit handed to the member visits. A visit sets it in the word at +56 of the object it
// runs on, and an object that already carries it is reported but not entered.
constexpr u32 kMask = 0x00100000;

// Builds the objects under test with the real constructor in zeroed heap memory, then watches the
// routines they reach through fakes that write one line per call into `calls`. Tests compare the
// whole list, so an extra, absent or reordered call fails them.
class SaveDataObjectTest : public WorldEntityWorld {
 public:
  // A larger size makes room for a derived class: the base constructor still runs, and the words
  // past its own part stay 0 until a test writes them. Class129 objects in the copy and visit
  // tests are made this way.
  u32 NewObject(u32 size = sizeof(B)) {
    const u32 object = Zeroed(size);
    // The class's table is not known and stands at 0: the constructor's own
    // type query (its record's owner search) goes through slot 0 there, the
    // managed object's as the fixture fakes it.
    g.Write<u32>(guest::script::title::kClassB48D79DFVtable, g.Read<u32>(guest::core::title::kManagedObjectVtable));
    flow::ClassB48D79DFConstruct(g, object, 0);
    // The class's and its record's own tables are not known: the tests give
    // the object the managed object's and the record the composite record's,
    // whose slots the fixture fakes.
    g.Write<u32>(object, guest::core::title::kManagedObjectVtable);
    g.Write<u32>(object + offsetof(B, record), guest::script::title::kClass132Vtable);
    return object;
  }
  // An address without a name comes out in hex, so an unexpected object shows up in the failed
  // comparison instead of stopping the test.
  std::string Name(u32 object) {
    const auto it = names.find(object);
    return it != names.end() ? it->second : fmt::format("{:X}", object);
  }
  // Journals the routine's first argument by name, or by its offset inside
  // `object`.
  void Journal(u32 routine, const std::string& name, const u32& object) {
    // `object` is captured by reference because the tests set up the journal first and create the
    // object afterwards; the address is read when the fake runs. The caller's variable must
    // therefore outlive every call to the fake.
    env.FakeAt(routine, name).Does([this, name, &object](PPCContext& c, u8*) {
      const u32 v = c.r3.u32;
      // 400 covers the largest object journalled here. With `object` at 0x1000, an argument of
      // 0x1090 is logged as "+144"; an address outside the range is logged by name.
      calls.push_back(v >= object && v < object + 400 ? fmt::format("{} +{}", name, v - object) : fmt::format("{} {}", name, Name(v)));
    });
  }
  std::map<u32, std::string> names;
};

// ---------------------------------------------------------------------------
// ClassB48D79DF

// The copy's word arrays are assigned by the array list's assignment at its
// own address, handed the two members.
TEST_F(SaveDataObjectTest, ACopyAssignsItsWordArraysThroughTheListAssignment) {
  env.FakeAt(AddressOf(routine::CompositeRecordAssign));
  std::vector<std::vector<u32>> heard;
  // The fake stands in for the assignment itself, so no array is copied here; it notes the first
  // two arguments, destination and then source.
  env.FakeAt(AddressOf(routine::OwnedArrayAssign), "list assignment").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
  });
  const u32 source = NewObject(), destination = NewObject();
  g.Call(guest::script::classes::routine::ClassB48D79DFAssign, destination, source);
  const u32 at = offsetof(B, word_arrays);
  // One entry is expected, so the handle arrays and the run-time words must not be copied through
  // this same routine.
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{destination + at, source + at}}));
}

TEST_F(SaveDataObjectTest, ACopyTakesTheMembersAndAZeroFilledRunTimeArrayOfTheSourcesLength) {
  // The record copy is replaced by a recorder, so the embedded record is checked further down by
  // the two addresses passed and not by its contents.
  FakeFunction& record_copy = env.FakeAt(AddressOf(routine::CompositeRecordAssign));
  const u32 source = NewObject(), destination = NewObject();
  B& s = g.At(Ptr<B>(source));
  s.options = 1;
  s.word92 = 0x92;
  s.related = 0x96;
  s.handles116 = Counted({0x11, 0x12});
  s.word_arrays = Counted({Counted({0x21}), Counted({0x22, 0x23})});
  s.handles124 = Counted({0x31});
  s.run_words = Counted({5, 6, 7});
  s.float336 = 1.5f;
  s.float340 = -2.5f;
  // The destination starts with one non-zero word, so a result of three zeros shows that both the
  // old length and the old value are gone.
  g.At(Ptr<B>(destination)).run_words = Counted({9});
  EXPECT_EQ(g.Call(guest::script::classes::routine::ClassB48D79DFAssign, destination, source), destination);
  const B& d = g.At(Ptr<B>(destination));
  EXPECT_EQ(d.options, 1u);
  EXPECT_EQ(d.word92, 0x92u);
  EXPECT_EQ(d.related, 0x96u);
  EXPECT_EQ(Words(d.handles116), (std::vector<u32>{0x11, 0x12}));
  ASSERT_EQ(Words(d.word_arrays).size(), 2u);
  // The inner arrays are compared by content, not by address, so this line does not settle whether
  // the two objects share them.
  EXPECT_EQ(Words(Words(d.word_arrays)[1]), (std::vector<u32>{0x22, 0x23}));
  EXPECT_EQ(Words(d.handles124), (std::vector<u32>{0x31}));
  EXPECT_EQ(Words(d.run_words), (std::vector<u32>{0, 0, 0})) << "as long as the source's, none of its values";
  EXPECT_EQ(d.float336, 1.5f);
  EXPECT_EQ(d.float340, -2.5f);
  ASSERT_EQ(record_copy.calls().size(), 1u);
  // +144 is where the embedded record lies in both objects.
  EXPECT_EQ(record_copy.calls()[0].r[0], destination + 144);
  EXPECT_EQ(record_copy.calls()[0].r[1], source + 144);
  // Onto itself nothing is done; so too for Class129.
  EXPECT_EQ(g.Call(guest::script::classes::routine::ClassB48D79DFAssign, source, source), source);
  // A self-copy that went on to the run-time array would replace it with zeros, so the surviving
  // 5, 6, 7 show that the routine returns early.
  EXPECT_EQ(Words(s.run_words), (std::vector<u32>{5, 6, 7}));
  const u32 c129 = NewObject(sizeof(flow::Class129));
  g.Write<u32>(c129 + 352, 0x352);
  EXPECT_EQ(g.Call(guest::script::classes::routine::Class129Assign, c129, c129), c129);
  EXPECT_EQ(g.Read<u32>(c129 + 352), 0x352u);
  // The count is still the 1 from the first copy: neither self-assignment reached the record copy.
  EXPECT_EQ(record_copy.calls().size(), 1u);
}

TEST_F(SaveDataObjectTest, Class129AndTheTextNodeClassesCopyTheirOwnWordsAfterTheirBase) {
  env.FakeAt(AddressOf(routine::CompositeRecordAssign));
  FakeFunction& text_copy = env.FakeAt(AddressOf(guest::script::classes::routine::Class6B1A8F96Assign));
  const u32 a = NewObject(sizeof(flow::Class129)), b = NewObject(sizeof(flow::Class129));
  // Each of the four words from +352 to +364 holds its own offset, so a word copied to the wrong
  // place would be noticed.
  for (u32 at = 352; at < 368; at += 4) g.Write<u32>(b + at, at);
  EXPECT_EQ(g.Call(guest::script::classes::routine::Class129Assign, a, b), a);
  for (u32 at = 352; at < 368; at += 4) EXPECT_EQ(g.Read<u32>(a + at), at);
  struct Case {
    u32 routine, words;
  };
  // The number is how many words each class copies itself from +496 on: 6 ends at +516 and 7 ends
  // at +520. The base copy is a fake, so nothing else fills this range.
  for (const Case c : {Case{AddressOf(guest::script::classes::routine::Class7F6A2594Assign), 6}, {AddressOf(guest::script::classes::routine::ClassD908849FAssign), 7}}) {
    const u32 dst = Zeroed(528), src = Zeroed(528);
    // All eight source words are filled, more than either class copies, so that copying too far
    // would also be seen.
    for (u32 at = 496; at < 528; at += 4) g.Write<u32>(src + at, 0x1000 + at);
    const size_t before = text_copy.calls().size();
    EXPECT_EQ(env.Call<u32>(c.routine, dst, src), dst);
    ASSERT_EQ(text_copy.calls().size(), before + 1);
    // For the 6-word class, i = 5 expects 0x1000 + 516 at +516, while +520 and +524 must still be
    // 0.
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(g.Read<u32>(dst + 496 + 4 * i), i < c.words ? 0x1000 + 496 + 4 * i : 0u) << i;
    EXPECT_EQ(env.Call<u32>(c.routine, src, src), src);
    EXPECT_EQ(text_copy.calls().size(), before + 1) << "onto itself nothing is done";
  }
}

// Attaching gives each live, unflagged target in handles116 a zeroed array as long as its count,
// in the same position of word_arrays. Trailing zeros of the run-time words are cut whether or not
// bit 0 is set, and both child lists are attached before the record.
TEST_F(SaveDataObjectTest, AnAttachBuildsTheWordArraysOnlyWithBit0AndTrimsTheRunTimeWords) {
  u32 object = 0;
  Journal(AddressOf(guest::core::routine::CallSlot6OnElements), "children attach", object);
  // Returns the word at +4 of whichever target it is asked about, so each target can state its own
  // count.
  env.FakeAt(AddressOf(guest::world::routine::CountAtOwnerRoot)).Does([this](PPCContext& c, u8*) {
    c.r3.u64 = g.Read<u32>(c.r3.u32 + 4);  // the test's count
  });
  // Reached through slot 6 of the record's table. The third argument is logged as well, and is
  // expected to be 1 in every case.
  const u32 record_attach = env.AddFake("record attach").Does([this, &object](PPCContext& c, u8*) {
    calls.push_back(fmt::format("record attach +{} {}", c.r3.u32 - object, c.r5.u32));
  }).address();
  // Returns the handle and not the address, since handles116 holds handles. Each target needs an
  // index of its own.
  const auto target = [&](u32 count, u32 flags, u32 index) {
    const u32 t = Zeroed(128);
    g.Write<u32>(t + 4, count);
    g.Write<u32>(t + 56, flags);
    return Live(t, index);
  };
  struct Case {
    const char* what;
    u32 options;
    std::vector<u32> run_words, trimmed;
  };
  // The zero between 1 and 2 stays because trimming works back from the end and stops at the first
  // non-zero word: {1, 0, 2, 0, 0} becomes {1, 0, 2}. An array of zeros becomes empty, and a null
  // array remains empty.
  const Case cases[] = {
      {"bit 0 set", 1, {1, 0, 2, 0, 0}, {1, 0, 2}},
      {"bit 0 clear", 0, {0, 0}, {}},
      {"nothing to trim", 1, {5}, {5}},
      {"no run-time words", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    object = NewObject();
    // The table is replaced after construction so that the record's slot 6 leads to the fake.
    g.Write<u32>(object + 144, Table({{6, record_attach}}));
    B& o = g.At(Ptr<B>(object));
    o.options = c.options;
    // Adding 0x20000 to a live handle gives one that no longer resolves. The target's count is 9,
    // so mistaking it for a live one would show as a nine-word array.
    const u32 dead = target(9, 0, 130) + 0x20000;
    // The four entries are a live target with count 2, a dead handle, a live target with flag 0x8
    // set, and a null handle.
    o.handles116 = Counted({target(2, 0, 131), dead, target(4, 0x8, 132), 0});
    const u32 kept_dead = Counted({0xD1}), kept_flagged = Counted({0xF1});
    // Positions 1 and 2 start with arrays at known addresses. Comparing those addresses later
    // shows that the arrays were left in place, not rebuilt with similar contents.
    o.word_arrays = Counted({0, kept_dead, kept_flagged, 0});
    o.run_words = c.run_words.empty() ? 0 : Counted(c.run_words);
    calls.clear();
    flow::ClassB48D79DFAttach(g, object, heap);
    const B& after = g.At(Ptr<B>(object));
    if (c.options & 1) {
      const std::vector<u32> arrays = Words(after.word_arrays);
      ASSERT_EQ(arrays.size(), 4u);
      // Two zero words, from the first target's count of 2.
      EXPECT_EQ(Words(arrays[0]), std::vector<u32>(2, 0u));
      EXPECT_EQ(arrays[1], kept_dead) << "a dead handle keeps its array";
      EXPECT_EQ(arrays[2], kept_flagged) << "a flagged object keeps its array";
      EXPECT_EQ(arrays[3], 0u);
    } else {
      EXPECT_EQ(Words(after.word_arrays).size(), 0u) << "without bit 0 the list is emptied";
    }
    EXPECT_EQ(Words(after.run_words), c.trimmed);
    EXPECT_EQ(calls, (std::vector<std::string>{"children attach +108", "children attach +128", "record attach +144 1"}));
  }
}

// The visit reports itself to the callback with its parent, sets the mask in its flags and then
// goes through its members. Members without the mask are entered through slot 11 of their table;
// those with it are reported with the visiting object as parent.
TEST_F(SaveDataObjectTest, TheVisitStampsItselfAndGoesOverTheMembersInOrder) {
  // Every object but the embedded record (a composite record) is a SharedBase.
  std::set<u32> records;
  // The cast leaves r3, which carries both argument and result, as it is for ordinary objects and
  // returns null for the embedded records.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([&records](PPCContext& c, u8*) {
    if (records.count(c.r3.u32) != 0) c.r3.u64 = 0;
  });
  const u32 callback = env.AddFake("report").Does([this](PPCContext& c, u8*) {
    calls.push_back(fmt::format("report {} {}", Name(c.r3.u32), Name(c.r4.u32)));
  }).address();
  const u32 enter = env.AddFake("enter").Does([this](PPCContext& c, u8*) { calls.push_back("enter " + Name(c.r3.u32)); }).address();
  u32 index = 140;
  // Makes a live object whose slot 11 leads to the "enter" fake and returns its address. Passing
  // kMask as the flags makes it look already visited.
  const auto object = [&](const std::string& name, u32 flags = 0) {
    const u32 t = Zeroed(128);
    g.Write<u32>(t, Table({{11, enter}}));
    g.Write<u32>(t + 56, flags);
    names[t] = name;
    Live(t, index++);
    return t;
  };
  // Reads back the handle that Live left at +68. Related, handles116, word_arrays and handles124
  // take handles, while the three child lists take plain addresses.
  const auto handle = [&](u32 t) { return g.Read<u32>(t + 68); };
  const u32 self = NewObject();
  names[self] = "self";
  // Only a label for the parent: the test expects the visit to pass this number on to the callback
  // unchanged.
  names[0xCAFE] = "parent";
  Live(self, index++);
  B& o = g.At(Ptr<B>(self));
  o.related = handle(object("related"));
  // The null between a1 and a2, like the null inner array in word_arrays below, must be skipped
  // without a call.
  o.children_a.data = Counted({object("a1"), 0, object("a2")});
  o.children_b.data = Counted({object("b1")});
  o.handles116 = Counted({handle(object("h116")), handle(object("stamped", kMask))});
  o.word_arrays = Counted({Counted({handle(object("w0"))}), 0, Counted({handle(object("w2a")), handle(object("w2b"))})});
  o.handles124 = Counted({handle(object("h124"))});
  o.children_c.data = Counted({object("c1")});
  g.Write<u32>(self + 144, Table({{11, enter}}));
  names[self + 144] = "record";
  records.insert(self + 144);
  flow::ClassB48D79DFVisitMembers(g, self, kMask, 0xCAFE, callback, 0, 0);
  // The record comes after children_a and before children_b, so the order is not simply that of
  // the kinds of member. "stamped" is reported but not entered, and an entered member gets no
  // report from this object, since its own visit would make one.
  EXPECT_EQ(calls, (std::vector<std::string>{"report parent self", "enter related", "enter a1", "enter a2", "enter record",
                                             "enter b1", "enter h116", "report self stamped", "enter w0", "enter w2a",
                                             "enter w2b", "enter h124", "enter c1"}));
  EXPECT_EQ(g.Read<u32>(self + 56) & kMask, kMask);
  // Class129: the base level's visit, then its two handles, and no report of
  // its own.
  const u32 c129 = NewObject(sizeof(flow::Class129));
  names[c129] = "c129";
  g.Write<u32>(c129 + 360, handle(object("h360")));
  g.Write<u32>(c129 + 364, handle(object("h364", kMask)));
  g.Write<u32>(c129 + 144, Table({{11, enter}}));
  names[c129 + 144] = "record";
  records.insert(c129 + 144);
  calls.clear();
  flow::Class129VisitMembers(g, c129, kMask, 0xCAFE, callback, 0, 0);
  // "report parent c129" appears once, from the base level. h360 is entered, while h364 already
  // carries the mask and is reported with c129 as its parent.
  EXPECT_EQ(calls, (std::vector<std::string>{"report parent c129", "enter record", "enter h360", "report c129 h364"}));
}

// Members must go from the highest offset, the record at +144, down to +100, and the managed
// object's base comes last. Bit 0 of the flags adds one step after all of these, the freeing of
// the object's memory.
TEST_F(SaveDataObjectTest, TheDestructorReleasesTheMembersInReverseOrder) {
  u32 object = 0;
  Journal(AddressOf(routine::ElementWithArrayDestroy), "record", object);
  Journal(AddressOf(guest::core::routine::FreeCountedArray), "free", object);
  Journal(AddressOf(guest::core::routine::DeleteOwnedPtrArray), "delete", object);
  Journal(AddressOf(guest::effects::routine::ReleasePointerArray), "release", object);
  Journal(AddressOf(guest::core::routine::ManagedObjectDestroy), "base", object);
  Journal(AddressOf(guest::objects::routine::ObjectFree), "ObjectFree", object);
  // Assigned after the journals are in place; they read the variable anew on each call and so log
  // offsets inside this object.
  object = NewObject();
  flow::ClassB48D79DFDeletingDestructor(g, object, 0);
  const std::vector<std::string> body = {"record +144", "free +136",    "delete +128", "free +124", "release +120",
                                         "free +116",   "delete +108", "delete +100", "base +0"};
  EXPECT_EQ(calls, body);
  calls.clear();
  // The same object can be destroyed a second time because the journalled routines are fakes that
  // free nothing.
  flow::ClassB48D79DFDeletingDestructor(g, object, 1);
  std::vector<std::string> freed = body;
  freed.push_back("ObjectFree +0");
  EXPECT_EQ(calls, freed);
}

// ---------------------------------------------------------------------------
// Leaf items and child selection

class LeafSearchTest : public SaveDataObjectTest {
 public:
  // Sets up a holder whose record lists groups of items, and replaces the type queries with set
  // lookups: an item is a leaf if its address is in `leaves`, and a group to evaluate if it is in
  // `evaluated_groups`. The base set-up has to come first, since the fakes and the heap come from
  // it.
  void SetUp() override {
    SaveDataObjectTest::SetUp();
    env.FakeAt(AddressOf(guest::script::keys::routine::Class717GetType)).Returns(0x717);
    env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r4.u32 == 0x717 && leaves.count(c.r3.u32) != 0 ? 1 : 0;
    });
    // An empty body leaves r3 untouched, so this cast returns its argument and succeeds for each
    // item.
    env.FakeAt(AddressOf(routine::Class717DynamicCast)).Does([](PPCContext&, u8*) {});
    // Returns null unless the item is in the set, so a test has to opt in before a group can be
    // evaluated.
    env.FakeAt(AddressOf(routine::Class718DynamicCast)).Does([this](PPCContext& c, u8*) {
      if (evaluated_groups.count(c.r3.u32) == 0) c.r3.u64 = 0;
    });
    env.FakeAt(AddressOf(routine::ResolveSelectedSlotObject)).Returns(0x5E1);
    // The routine receives an address 100 bytes into the item, so 100 is taken off to find the
    // name. The second argument points at two words: the holder and the selected slot's object,
    // here the marker 0x5E1.
    evaluate = &env.FakeAt(AddressOf(routine::EvaluateFloatElement)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("evaluate {} with {} {:X}", Name(c.r3.u32 - 100), Name(g.Read<u32>(c.r4.u32)),
                                  g.Read<u32>(c.r4.u32 + 4)));
    });
    holder = Zeroed(880);
    names[holder] = "holder";
    record = Zeroed(200);
    g.Write<u32>(holder + 868, record);
    g.Write<s8>(record + 1, 1);
  }
  // Returns a handle, while `leaves` and `names` are keyed by address. A test that needs the
  // address has to resolve the handle first.
  u32 Item(const std::string& name, bool leaf) {
    const u32 item = Zeroed(128);
    names[item] = name;
    if (leaf) leaves.insert(item);
    return Live(item, next_index++);
  }
  // Group k of the search: a group object whose +116 lists the item handles.
  void Group(u32 k, const std::vector<u32>& items) {
    const u32 group = Zeroed(128);
    g.Write<u32>(group + 116, Counted(items));
    // Group handles are 4 bytes apart from +120 of the record, so group 1 is at +124.
    g.Write<u32>(record + 120 + 4 * k, Live(group, next_index++));
  }
  // Positions count from 0. The output word starts at 0, and staying 0 means that no leaf was
  // found. The counters are checked after each search because they live outside the call: a value
  // left over would shift the next search.
  std::string Find(s32 position, u8 evaluate_groups = 0) {
    const u32 out = Zeroed(8);
    flow::FindNthLeafItem(g, holder, position, out, evaluate_groups);
    EXPECT_EQ(flow::LeafSearchCallIndex(), 0u) << "the search's counters are 0 afterwards";
    EXPECT_EQ(flow::LeafSearchCount(), 0u);
    return g.Read<u32>(out) != 0 ? Name(g.Read<u32>(out)) : "none";
  }

  std::set<u32> leaves, evaluated_groups;
  u32 holder = 0, record = 0, next_index = 150;
  FakeFunction* evaluate = nullptr;
};

// An item that is no leaf does not name the group it stands for; each nested search takes the next
// group in turn. Here L1 is 0, the dead handle is passed over, "inner" opens group 1 with L2 as 1,
// and back in group 0 L3 is 2.
TEST_F(LeafSearchTest, LeavesAreCountedDepthFirstOverTheGroupsInCallOrder) {
  // Group 0: L1, a group item (searched through group 1: L2), L3.
  const u32 l1 = Item("L1", true), inner = Item("inner", false), l3 = Item("L3", true);
  // Registered as a leaf so that, if the dead handle were resolved and counted, L2 and L3 would
  // each move up by one.
  const u32 dead = Item("gone", true) + 0x20000;
  Group(0, {l1, dead, inner, l3});
  Group(1, {Item("L2", true)});
  for (const auto& [position, want] : {std::pair{0, "L1"}, {1, "L2"}, {2, "L3"}, {3, "none"}, {-1, "none"}}) {
    EXPECT_EQ(Find(position), want) << position;
  }
  EXPECT_TRUE(evaluate->calls().empty()) << "groups are evaluated only when asked";
}

// After "inner" the count is 2, from L1 and L2, which equals the wanted position, so "inner" is
// evaluated. The leaf at position 2 is still to come, and the search goes on to L3.
TEST_F(LeafSearchTest, AGroupAfterWhichTheCountReachesThePositionIsEvaluatedOnceAndTheSearchGoesOn) {
  const u32 l1 = Item("L1", true), inner = Item("inner", false), l3 = Item("L3", true);
  Group(0, {l1, inner, l3});
  Group(1, {Item("L2", true)});
  // The set holds addresses, so the item's handle is resolved first.
  evaluated_groups.insert(handles::Resolve(g, inner));
  EXPECT_EQ(Find(2, 1), "L3");
  EXPECT_EQ(calls, (std::vector<std::string>{"evaluate inner with holder 5E1"}));
}

TEST_F(LeafSearchTest, GroupsThatHoldThemselvesEndAfterTheRecordsTwentyGroups) {
  const u32 loop = Item("loop", false);
  // Each group leads to the next through the same item. The last, k = 19, is at +196, the final
  // word of the 200-byte record, so a further descent would read beyond it.
  for (u32 k = 0; k < flow::kLeafSearchGroups; ++k) Group(k, {loop});
  EXPECT_EQ(Find(0), "none");
}

// The position at +4 counts from 1, unlike the search's own: 1 gives L1 and 2 gives L2, while 0,
// negative values and 3 give nothing. The byte at +1 must be positive, so 0 and -1 also give
// nothing.
TEST_F(LeafSearchTest, TheSelectedLeafIsThePositionTheRecordHolds) {
  Group(0, {Item("L1", true), Item("L2", true)});
  const auto selected = [&] {
    const u32 leaf = env.Call<u32>(AddressOf(routine::FindSelectedLeafItem), holder);
    return leaf != 0 ? Name(leaf) : "none";
  };
  struct Case {
    s16 position;
    s8 running;
    const char* want;
  };
  for (const Case c : {Case{1, 1, "L1"}, {2, 1, "L2"}, {3, 1, "none"}, {0, 1, "none"}, {-2, 1, "none"}, {1, 0, "none"},
                       {1, -1, "none"}}) {
    g.Write<s16>(record + 4, c.position);
    g.Write<s8>(record + 1, c.running);
    EXPECT_EQ(selected(), c.want) << c.position << " " << int{c.running};
  }
  g.Write<u32>(holder + 868, 0);
  EXPECT_EQ(selected(), "none") << "no record";
}

// n counts from 1 and 0 stands for the entity itself: n = 2 selects children whose index is 1. The
// index is a 16-bit value at +22 of the child's descriptor, several children may share it, and the
// event goes to each of them.
TEST_F(SaveDataObjectTest, SelectingAChildSendsEvent14ToEveryChildOfThatIndex) {
  FakeFunction& deliver = env.FakeAt(AddressOf(routine::ResolveHandleAt88));
  FakeFunction& evaluate = env.FakeAt(AddressOf(routine::EvaluateInWorldContext));
  env.FakeAt(0x8220EC70).Returns(0x263);  // Class263's getter
  std::set<u32> class263;
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r4.u32 == 0x263 && class263.count(c.r3.u32) != 0 ? 1 : 0;
  });
  const u32 entity = Zeroed(880);
  names[entity] = "entity";
  const auto child = [&](const std::string& name, s16 index, bool is263) {
    const u32 c = Zeroed(128), descriptor = Zeroed(32);
    g.Write<u32>(c + 4, Zeroed(256));  // an active owner
    g.Write<u32>(c + 8, descriptor);
    g.Write<s16>(descriptor + 22, index);
    // The event is delivered to an address 12 bytes into the child, so the name is registered
    // there.
    names[c + 12] = name;
    if (is263) class263.insert(c);
    return c;
  };
  // For n = 2, "other" is left out by its index and "plain" by its type, and the null entry is
  // skipped.
  g.Write<u32>(entity + offsetof(flow::WorldObject, elements),
               Counted({child("first", 1, true), child("other", 0, true), child("second", 1, true), child("plain", 1, false), 0}));
  flow::WorldEntitySelectChild(g, entity, 2);
  std::vector<std::string> sent;
  for (const auto& call : evaluate.calls()) {
    sent.push_back(fmt::format("{} {}", Name(static_cast<u32>(call.r[0])), g.Read<u32>(static_cast<u32>(call.r[1]) + 4)));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"first 14", "second 14"}));
  EXPECT_TRUE(deliver.calls().empty());
  // n = 0: the event goes to the entity itself, through its entry point.
  flow::WorldEntitySelectChild(g, entity, 0);
  ASSERT_EQ(deliver.calls().size(), 1u);
  EXPECT_EQ(deliver.calls()[0].r[0], entity);
  EXPECT_EQ(deliver.calls()[0].r[1], 1u);
  EXPECT_EQ(g.Read<u32>(static_cast<u32>(deliver.calls()[0].r[2]) + 4), 14u);
  EXPECT_EQ(g.Read<u32>(static_cast<u32>(deliver.calls()[0].r[3])), entity);
  // Through a child of the entity: the entity is the child's +4.
  env.FakeAt(AddressOf(routine::Class140DynamicCast)).Does([&](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == entity ? entity : 0; });
  const u32 node = Zeroed(16);
  g.Write<u32>(node + 4, entity);
  flow::SelectChildOfOwner(g, node, 0);
  EXPECT_EQ(deliver.calls().size(), 2u);
  g.Write<u32>(node + 4, Zeroed(16));
  flow::SelectChildOfOwner(g, node, 0);
  // The node's owner now fails the cast, so nothing is sent and the count stays at 2.
  EXPECT_EQ(deliver.calls().size(), 2u);
}

// ---------------------------------------------------------------------------
// Constructors, the float pair and deleting destructors

TEST_F(SaveDataObjectTest, TheCompositeRecordsOwnerIsTheFirstClassB48D79DFUpItsParentChain) {
  env.FakeAt(AddressOf(routine::ClassB48D79DFGetType)).Returns(0xB48);
  std::set<u32> b48;
  // Says yes only for the class under test and only for objects in the set, so the test decides
  // which link of the parent chain matches.
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r4.u32 == 0xB48 && b48.count(c.r3.u32) != 0 ? 1 : 0;
  });
  // An unusual value instead of 1, so that the check on `scale` shows the constant was read from
  // this address.
  env.PutTitle<float>(guest::core::title::kFloatOne, 0.75f);
  const float scale[4] = {1.5f, 2.5f, 3.5f, 4.5f};
  for (u32 lane = 0; lane < 4; ++lane) env.PutTitle<float>(guest::core::title::kElementScale + 4 * lane, scale[lane]);
  env.PutTitle<float>(guest::core::title::kElementScale + 16, 9.5f);  // the word after the vector is not taken
  const u32 top = Zeroed(128), middle = Zeroed(128), parent = Zeroed(128);
  // The chain runs through +4: parent, middle, top. The match is put on the middle link, so the
  // search has to pass the direct parent; without a match it runs to the end and the owner is 0.
  g.Write<u32>(parent + 4, middle);
  g.Write<u32>(middle + 4, top);
  for (const bool with_b48 : {true, false}) {
    b48.clear();
    if (with_b48) b48.insert(middle);
    const u32 record = Zeroed(192);
    // Filled with 0xCC so that each zero found later must have been stored by the constructor.
    std::memset(g.Host(record), 0xCC, 192);
    EXPECT_EQ(g.Call(routine::CompositeRecordConstruct, record, parent), record);
    const CompositeRecord& r = g.At(Ptr<CompositeRecord>(record));
    EXPECT_EQ(r.owner, with_b48 ? middle : 0u);
    EXPECT_EQ(r.parent, parent);
    EXPECT_EQ(r.vtable, guest::script::title::kClass132Vtable);
    EXPECT_EQ(r.name[0], 0u);
    EXPECT_EQ(r.word52, 3u);
    EXPECT_EQ(r.objects.context, record);
    for (const u32 at : {56u, 60u, 64u, 68u, 72u, 80u, 84u, 88u, 92u, 96u, 100u, 104u}) EXPECT_EQ(g.Read<u32>(record + at), 0u) << at;
    EXPECT_EQ(r.byte108, 5u);
    for (u32 at = 112; at < 144; at += 4) EXPECT_EQ(g.Read<u32>(record + at), 0u) << at;
    for (u32 at = 160; at < 176; at += 4) EXPECT_EQ(g.Read<u32>(record + at), 0u) << at;
    // +144 is the element scale vector, all four lanes, as an element's scale
    // is without a definition.
    for (u32 lane = 0; lane < 4; ++lane) EXPECT_EQ(g.Read<float>(record + 144 + 4 * lane), scale[lane]) << lane;
    EXPECT_EQ(r.scale, 0.75f) << "the handled-result constant";
  }
}

TEST_F(SaveDataObjectTest, TheConstructorsStoreTheirDefaults) {
  // The fake stores nothing but the parent, at +4 of the record. Other record words checked below
  // are therefore set by the enclosing constructors.
  env.FakeAt(AddressOf(routine::CompositeRecordConstruct)).Does([this](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32 + 4, c.r4.u32); });
  const u32 object = Zeroed(368);
  // The fill runs from +88 to the end of the object at +368 and leaves the managed object's part
  // zeroed.
  std::memset(g.Host(object + 88), 0xCC, 280);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class129Construct), object, 0x4444u), object);
  const flow::Class129& o = g.At(Ptr<flow::Class129>(object));
  EXPECT_EQ(o.base.base.context, 0x4444u);
  for (const u32 at : {88u, 92u, 96u, 100u, 108u, 116u, 120u, 124u, 128u, 136u}) EXPECT_EQ(g.Read<u32>(object + at), 0u) << at;
  for (const u32 at : {104u, 112u, 132u}) EXPECT_EQ(g.Read<u32>(object + at), object) << "owner word +" << at;
  EXPECT_EQ(g.Read<u32>(object + 148), object) << "the record's parent is the object";
  // +200 is the record's own +56, which the record's constructor sets to 0, so the enclosing
  // constructor has to store this value after it.
  EXPECT_EQ(g.Read<u32>(object + 200), flow::kUnsetRecordId);
  EXPECT_EQ(g.Read<u32>(object), guest::script::title::kClass129Vtable) << "Class129's own table over ClassB48D79DF's";
  EXPECT_EQ(g.Read<u32>(object + 144), guest::script::title::kClassB48D79DFRecordVtable) << "the record's final table";
  EXPECT_EQ(o.base.float336, kDefault);
  EXPECT_EQ(o.base.float340, kDefault);
  EXPECT_EQ(o.word352, 2u);
  EXPECT_EQ(o.word356, 0u);
  EXPECT_EQ(o.handle360, 0u);
  EXPECT_EQ(o.handle364, 0u);
}

TEST_F(SaveDataObjectTest, TheTextNodeClassesAndTheFocusHostStoreTheirDefaultsOverTheirBase) {
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1e30f);
  env.PutTitle<float>(guest::core::title::kBoxHigh, -1e30f);
  const u32 a = Zeroed(528), d = Zeroed(528);
  // Only the words these two classes add are filled; the base constructor runs for real over
  // zeroed memory.
  std::memset(g.Host(a + 496), 0xCC, 32);
  std::memset(g.Host(d + 496), 0xCC, 32);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::Class7F6A2594Construct), a, 0x4444u), a);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::ClassD908849FConstruct), d, 0x4444u), d);
  EXPECT_EQ(g.Read<u32>(a + 4), 0x4444u) << "the text node's constructor ran";
  // Each stores its own class's table over its base's (the datum, while it
  // is not known), never keeping the tracked element's.
  EXPECT_EQ(g.Read<u32>(a), guest::script::title::kClass7F6A2594Vtable);
  EXPECT_EQ(g.Read<u32>(d), guest::script::title::kClassD908849FVtable);
  // The same offsets have different defaults in the two classes: here a 1 and five zero words, in
  // the other a 0 and six floats of kDefault.
  EXPECT_EQ(g.Read<u32>(a + 496), 1u);
  for (u32 at = 500; at < 520; at += 4) EXPECT_EQ(g.Read<u32>(a + at), 0u) << at;
  EXPECT_EQ(g.Read<u32>(d + 496), 0u);
  for (u32 at = 500; at < 524; at += 4) EXPECT_EQ(g.Read<float>(d + at), kDefault) << at;

  const u32 host = Zeroed(720);
  std::memset(g.Host(host + 464), 0xCC, 256);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::FocusHostConstruct), host, 0x4444u), host);
  EXPECT_EQ(g.Read<u32>(host), guest::script::title::kClass4FFA0C5BVtable) << "its own table over Class7ABC85D2's";
  for (u32 at = 464; at <= 508; at += 4) EXPECT_EQ(g.Read<u32>(host + at), 0u) << at;
  EXPECT_EQ(g.Read<s32>(host + 512), -1);
  for (u32 at = 516; at <= 528; at += 4) EXPECT_EQ(g.Read<u32>(host + at), 0u) << at;
  // The committed box starts empty, as the root element's own box does.
  for (u32 lane = 0; lane < 3; ++lane) {
    // The low corner at +544 starts far above the high corner at +560, which is how an empty box
    // is expressed: the first point added replaces both.
    EXPECT_EQ(g.Read<float>(host + 544 + 4 * lane), 1e30f);
    EXPECT_EQ(g.Read<float>(host + 560 + 4 * lane), -1e30f);
  }
  EXPECT_EQ(g.Read<u32>(host + 556), 0xCCCCCCCCu) << "the fourth lanes are not set";
  EXPECT_EQ(g.Read<u32>(host + 572), 0xCCCCCCCCu);
  EXPECT_EQ(g.Read<u8>(host + 576), 1u);
  for (u32 at = 592; at <= 604; at += 4) EXPECT_EQ(g.Read<u32>(host + at), 0u) << at;
  // User -1 has a record too, so there are five, each with three zero words followed by two floats
  // of kDefault.
  for (s32 user = -1; user < 4; ++user) {
    const u32 r = ui::widget::FocusRecordAt(host, user);
    EXPECT_EQ(g.Read<u32>(r), 0u);
    EXPECT_EQ(g.Read<u32>(r + 4), 0u);
    EXPECT_EQ(g.Read<u32>(r + 8), 0u);
    EXPECT_EQ(g.Read<float>(r + 12), kDefault);
    EXPECT_EQ(g.Read<float>(r + 16), kDefault);
  }
  // Under a manager, a host never propagated takes no layout room.
  const u32 manager = Zeroed(12688);
  g.Write<float>(manager + 12632, -3.0f);
  // Has to follow the constructor, which sets +468 to 0.
  g.Write<u32>(host + 468, manager);
  EXPECT_EQ(env.Call<float>(AddressOf(routine::HostElementTakeLayoutSlot), host, 1u), kDefault);
  EXPECT_EQ(g.Read<float>(manager + 12632), -3.0f) << "the committed layout cursor stays";
}

// The setter stores the pair and returns 1 when either float differs, and in that case propagates
// exactly once. It compares as floats, so a stored NaN differs even from the same NaN and counts
// as a change each time.
TEST_F(SaveDataObjectTest, TheFloatPairIsStoredAndPropagatedOnlyWhenItChanges) {
  FakeFunction& propagate = env.FakeAt(AddressOf(guest::script::elements::routine::PropagateFlagsToChildren));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float stored[2], pair[2];
    u32 changed;
  };
  for (const Case c : {Case{{1, 2}, {1, 2}, 0}, {{1, 2}, {1, 3}, 1}, {{1, 2}, {0, 2}, 1}, {{nan, 2}, {nan, 2}, 1},
                       {{1, nan}, {1, 2}, 1}}) {
    const u32 node = Zeroed(528), pair = Zeroed(8);
    g.Write<float>(node + 508, c.stored[0]);
    g.Write<float>(node + 512, c.stored[1]);
    g.Write<float>(pair, c.pair[0]);
    g.Write<float>(pair + 4, c.pair[1]);
    const size_t before = propagate.calls().size();
    EXPECT_EQ(flow::ClassD908849FSetFloatPair(g, node, pair), c.changed) << c.stored[0] << " " << c.pair[1];
    EXPECT_EQ(propagate.calls().size() - before, c.changed);
    // Compared as raw words, because a float comparison would fail for the NaN cases even when the
    // bits match.
    EXPECT_EQ(g.Read<u32>(node + 508), g.Read<u32>(pair));
    EXPECT_EQ(g.Read<u32>(node + 512), g.Read<u32>(pair + 4));
    const u32 out = Zeroed(8);
    EXPECT_EQ(flow::ClassD908849FGetFloatPair(g, out, node), out);
    EXPECT_EQ(g.Read<u32>(out), g.Read<u32>(node + 508));
    EXPECT_EQ(g.Read<u32>(out + 4), g.Read<u32>(node + 512));
  }
}

TEST_F(SaveDataObjectTest, TheDescriptorWordGettersAndTypeThunksAskTheirClassesGetter) {
  struct Getter {
    u32 address, descriptor;
  };
  std::vector<Getter> getters;
  for (const u32 address : {AddressOf(routine::ClassB48D79DFGetType), AddressOf(routine::Class7ABC85D2GetType),
                            AddressOf(routine::Class140GetType), AddressOf(routine::Class6B1A8F96GetType)}) {
    const u32 descriptor = Zeroed(32);
    // The words are built from the getter's address, so the result tells which getter was asked
    // and which word was read. An address of 0x8220EC70 gives 0xA08220EC at +20 and 0xB08220EC at
    // +24.
    g.Write<u32>(descriptor + 20, 0xA0000000 | address >> 8);
    g.Write<u32>(descriptor + 24, 0xB0000000 | address >> 8);
    env.FakeAt(address).Returns(descriptor);
    getters.push_back({address, descriptor});
  }
  // Returns 0 for an address that is not in the list; every getter in the two tables below is in
  // it.
  const auto descriptor_of = [&](u32 address) {
    for (const Getter& getter : getters) {
      if (getter.address == address) return getter.descriptor;
    }
    return 0u;
  };
  struct WordCase {
    const char* what;
    u32 (*word)(Guest&);
    u32 getter, offset;
  };
  const WordCase words[] = {
      {"ClassB48D79DF A", flow::ClassB48D79DFGetExtraWordA, AddressOf(routine::ClassB48D79DFGetType), 20},
      {"ClassB48D79DF B", flow::ClassB48D79DFGetExtraWordB, AddressOf(routine::ClassB48D79DFGetType), 24},
      {"Class7ABC85D2 A", flow::Class7ABC85D2GetExtraWordA, AddressOf(routine::Class7ABC85D2GetType), 20},
      {"Class7ABC85D2 B", flow::Class7ABC85D2GetExtraWordB, AddressOf(routine::Class7ABC85D2GetType), 24},
      {"WorldEntity A", flow::WorldEntityGetExtraWordA, AddressOf(routine::Class140GetType), 20},
      {"WorldEntity B", flow::WorldEntityGetExtraWordB, AddressOf(routine::Class140GetType), 24},
  };
  for (const WordCase& c : words) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.word(g), g.Read<u32>(descriptor_of(c.getter) + c.offset));
  }
  struct ThunkCase {
    const char* what;
    void (*thunk)(PPCContext&, u8*);
    u32 getter;
  };
  const ThunkCase thunks[] = {
      {"Class7ABC85D2", flow::Class7ABC85D2GetTypeThunk, AddressOf(routine::Class7ABC85D2GetType)},
      {"Class6B1A8F96", flow::Class6B1A8F96GetTypeThunk, AddressOf(routine::Class6B1A8F96GetType)},
      {"WorldEntity", flow::WorldEntityGetTypeThunk, AddressOf(routine::Class140GetType)},
  };
  for (const ThunkCase& c : thunks) {
    SCOPED_TRACE(c.what);
    // Set again for each case because the thunk returns its result in the same register that
    // carries the object.
    ctx.r3.u64 = NewObject();
    c.thunk(ctx, base);
    EXPECT_EQ(ctx.r3.u32, descriptor_of(c.getter));
  }
}

TEST_F(SaveDataObjectTest, DeletingDestructorsFreeTheMemoryOnlyForFlagBit0) {
  using Deleting = u32 (*)(Guest&, u32, u32);
  struct Case {
    const char* what;
    Deleting deleting;
  };
  const Case cases[] = {
      {"ClassB48D79DF", &flow::ClassB48D79DFDeletingDestructor},
      {"WorldEntity", &flow::WorldEntityDeletingDestructor},
      {"Class130", &ui::Class130DeletingDestructor},
      {"FocusHost", &ui::FocusHostDeletingDestructor},
      {"Class6B1A8F96", &ui::Class6B1A8F96DeletingDestructor},
  };
  // The base levels' bodies are other tests' business.
  for (const u32 routine : {AddressOf(guest::core::routine::ManagedObjectDestroy), AddressOf(routine::ElementWithArrayDestroy),
                            AddressOf(routine::DestroyStaticObjectA), AddressOf(routine::ClearAttachments),
                            AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody),
                            AddressOf(guest::script::elements::routine::TrackedElementDestroy)}) {
    env.FakeAt(routine);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const u32 flags : {0u, 1u}) {
      const u32 arena = world.ArenaOf(heap);
      // One size serves all five classes; it is the size the other tests give a world entity.
      const u32 object = Zeroed(880);
      EXPECT_EQ(c.deleting(g, object, flags), object);
      bool free = false;
      for (const auto& block : world.Blocks(arena)) {
        // Looks for the block that contains the address, not one that starts there, so the check
        // does not depend on where in its block the object lies. If no block matches, `free` stays
        // false.
        if (object >= block.address && object < block.address + block.size) free = block.free;
      }
      EXPECT_EQ(free, flags == 1) << "flags " << flags;
      // An empty string means that the arena's check found nothing to report, which must hold
      // after freeing as well as without it.
      EXPECT_EQ(world.Check(arena), "");
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing
