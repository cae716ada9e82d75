// Entry references and the value methods over operand records: the key that
// each reference kind gives (with and without an evaluation frame; Class135,
// Class284 and other objects; index modes), the indexed item methods inside
// and outside the item list, the entry pruning against live and dead targets,
// the typed gets, the evaluators' edge cases and the two entry queries.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/entry_references.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/routines.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script {
namespace {

// Title addresses where SetUp places one-word vtables for Class135 and Class284. Their slot 0
// answers the object's type, which is how a reference tells an owner from an entry or from an
// object of neither class.
constexpr u32 kClass135Vtable = 0x82007A40, kClass284Vtable = 0x82007A48, kElementVtable = 0x82007A50,
              kItemVtable = 0x82007AC0;
constexpr u32 kClass135GetType = 0x8221B040;
// The title's default float, written at kFloatZero. It is deliberately not 0, so a fallback to the
// default cannot be mistaken for a computed 0.0 or for a register that happens to be clear.
constexpr float kDefault = 0.25f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What a recording fake was called with.
struct Call {
  // A fake that has no use for an argument stores 0 in its field, so a zero here does not prove
  // that the register was zero.
  u32 r3, r4, r5, r6;
  double f1;
};

// Builds the guest records that the entry reference code reads, and keeps what the fakes were
// asked, so a test can check both the result and the path that led to it.
class EntryReferenceTest : public testing::ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    env.PutTitleVtable(kClass135Vtable, {kClass135GetType});
    env.PutTitleVtable(kClass284Vtable, {AddressOf(guest::script::routine::Class284GetType)});
    // Elements whose slot 13 answers what `answers` holds for them (an
    // object in r3, a float in f1) and notes its arguments.
    auto& evaluate = env.AddFake("evaluate").Does([this](PPCContext& c, u8*) {
      // The arguments are noted before the answer is written, because r3 carries the element in
      // and the object out.
      evaluations.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.f[1]});
      // An element with no entry in the map gets one here, and so answers a null object and 0.0.
      const auto& [object, value] = answers[c.r3.u32];
      c.r3.u64 = object;
      c.f[1] = value;
    });
    std::vector<u32> slots(14, 0);
    // Only slot 13, at byte 52 of the table, is filled. The other slots stay null, so an evaluator
    // that calls through a different slot cannot get an answer by accident.
    slots[13] = evaluate.address();
    const u32 table = env.Alloc(64);
    for (u32 i = 0; i < 14; ++i) g.Write<u32>(table + 4 * i, slots[i]);
    element_table = table;
  }

  // The element's address is its key in the map of answers. A test marks a pointer as borrowed by
  // setting its low bit, as in `time | 1`; the plain address returned here counts as owned.
  u32 Element(u32 object, float value) {
    const u32 e = env.Alloc(32);
    g.Write<u32>(e, element_table);
    answers[e] = {object, value};
    return e;
  }
  // An object with a live handle in slot `index`.
  u32 Live(u32 vtable, u32 index, u32 size = 128) {
    // A handle is live when its table slot leads back to the object, so both sides are written.
    // Index 5 gives the handle 0x00010005 at +68 and puts the object at byte 20 of the table.
    // Nothing here uses index 9, which is why 0x00010009 serves as the dead handle throughout.
    const u32 object = env.Alloc(size);
    g.Write<u32>(object, vtable);
    g.Write<u32>(object + 68, 0x00010000 | index);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    return object;
  }
  u32 HandleOf(u32 object) { return g.Read<u32>(object + 68); }
  // Builds a counted array: the count stands in the word before the address that is returned. {10,
  // 20, 30} puts 3 at the block's start and the items at +4, +8 and +12, and gives back block + 4.
  // An empty list still gives a non-null address with a count of 0, which differs from a null
  // array word.
  u32 Counted(std::vector<u32> words) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()) + 4);
    g.Write<u32>(block, static_cast<u32>(words.size()));
    for (u32 i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * i, words[i]);
    return block + 4;
  }
  // The current evaluation frame: its argument and parameter blocks.
  void Frame(u32 arguments, u32 parameters) {
    // The new frame replaces the stack's head, so the latest call decides what the frame kinds
    // see. Either block may be 0.
    const u32 frame = env.Alloc(32);
    g.Write<u32>(frame + 12, arguments);
    g.Write<u32>(frame + 16, parameters);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
  }
  // Lays out a reference: the kind in byte 0, the index mode in byte 1, the stored handle at +4
  // and the stored key at +8. Of the kinds tested, only 7 takes its key from the stored pair.
  u32 Reference(u8 kind, u8 mode, u32 handle = 0, u32 key = 0) {
    const u32 r = env.Alloc(16);
    g.Write<u8>(r, kind);
    g.Write<u8>(r + 1, mode);
    g.Write<u32>(r + 4, handle);
    g.Write<u32>(r + 8, key);
    return r;
  }
  // The key pair and offset that the final typed resolution was given.
  struct Resolved {
    u32 handle, key;
    // Signed, as the caller's offset is passed on as a signed word.
    s32 offset;
    bool operator==(const Resolved&) const = default;
  };
  void RecordResolutions() {
    auto& fake = env.FakeAt(AddressOf(guest::script::routine::ObjectHandleTableResolveTyped), "resolve");
    fake.Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      // r3 only points at the key pair, so its two words are copied during the call and not looked
      // up afterwards.
      resolutions.push_back({guest.Read<u32>(c.r3.u32), guest.Read<u32>(c.r3.u32 + 4), static_cast<s32>(c.r4.u32)});
      // A fixed marker, so a test can see that the resolver's result is returned unchanged.
      c.r3.u64 = 0x5000;
    });
  }

  std::map<u32, std::pair<u32, float>> answers;
  std::vector<Call> evaluations;
  std::vector<Resolved> resolutions;
  u32 element_table = 0;
};

TEST_F(EntryReferenceTest, EachKindNamesItsKey) {
  RecordResolutions();
  // The Class284 owner (slot 5) holds two entries; the Class135 object is its
  // second entry; a third object is of neither class.
  const u32 owner = Live(kClass284Vtable, 5);
  const u32 e0 = env.Alloc(40), e1 = env.Alloc(72);
  g.Write<u32>(e1, kClass135Vtable);
  g.Write<u32>(e0 + 32, 0x00030000);
  // An entry does not carry its owner's handle: it points to the owner at +4 and has its own key
  // at +32. A reference to e1 therefore gives the owner's handle with the key 0x00040001.
  g.Write<u32>(e1 + 4, owner);
  g.Write<u32>(e1 + 32, 0x00040001);
  g.Write<u32>(owner + 88, Counted({e0, e1}));
  const u32 other = NewLeaf(3);
  // Kinds 1 to 4 read arguments 0 to 3 in this order, so kind 1 names the owner, kind 2 the entry,
  // and kinds 3 and 4 name nothing: one finds an object of neither class, the other a null.
  const u32 arguments = Counted({owner, e1, other, 0});
  const u32 parameters = env.Alloc(80);
  // The two objects alternate, so a kind that read the word next to its own would give the wrong
  // one of the two results.
  for (u32 k = 0; k < 7; ++k) g.Write<u32>(parameters + 44 + 4 * k, (k % 2) == 0 ? e1 : owner);
  // The 9 is the offset given to ResolveEntryRef. It must reach the resolver even when the key
  // pair is empty.
  const Resolved none{0, 0, 9};
  const Resolved of_owner{HandleOf(owner), 0, 9};
  const Resolved of_entry{HandleOf(owner), 0x00040001, 9};
  struct Case {
    u8 kind;
    Resolved want;
  };
  // Parameter words: +44 (kind 5) entry, +48 (6) owner, +52 (8) entry, +56
  // (9) owner, +60 (10) entry, +64 (11) owner.
  const Case cases[] = {{0, none},      {1, of_owner}, {2, of_entry},    {3, none},     {4, none},
                        {5, of_entry},  {6, of_owner}, {7, {0x77, 0x88, 9}}, {8, of_entry}, {9, of_owner},
                        {10, of_entry}, {11, of_owner}, {12, none}};
  Frame(arguments, parameters);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    resolutions.clear();
    // Every kind gets the stored pair 0x77, 0x88, which shows that the kinds other than 7 ignore
    // it.
    EXPECT_EQ(ResolveEntryRef(g, Reference(c.kind, 0, 0x77, 0x88), 9, 0), 0x5000u);
    // A reference that names nothing still makes one call, with a zero pair; the lookup is not cut
    // short.
    ASSERT_EQ(resolutions.size(), 1u);
    EXPECT_EQ(resolutions[0], c.want);
  }
  // Without a frame, or with a frame without its blocks, the frame kinds
  // name nothing; the stored key does not need one.
  for (const bool has_frame : {false, true}) {
    if (has_frame) {
      Frame(0, 0);
    } else {
      g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0);
    }
    // The first and last kinds of each block: 1 and 4 read the arguments, 5 and 11 the parameters.
    for (const u8 kind : {1, 4, 5, 11}) {
      resolutions.clear();
      ResolveEntryRef(g, Reference(kind, 0), 9, 0);
      EXPECT_EQ(resolutions.at(0), none) << static_cast<int>(kind);
    }
    resolutions.clear();
    ResolveEntryRef(g, Reference(7, 0, 0x77, 0x88), 9, 0);
    EXPECT_EQ(resolutions.at(0), (Resolved{0x77, 0x88, 9}));
  }
}

TEST_F(EntryReferenceTest, IndexModesNameTheFirstOrLastEntryOfALiveObject) {
  RecordResolutions();
  const u32 owner = Live(kClass284Vtable, 5), empty = Live(kClass284Vtable, 7);
  const u32 e0 = env.Alloc(40), e1 = env.Alloc(40), e2 = env.Alloc(40);
  g.Write<u32>(e0 + 32, 0x00030000);
  g.Write<u32>(e1 + 32, 0x00030001);
  g.Write<u32>(e2 + 32, 0x00030002);
  // The entries' keys differ only in their low digit, so the key that comes back tells which entry
  // was picked.
  g.Write<u32>(owner + 88, Counted({e0, e1, e2}));
  g.Write<u32>(empty + 88, Counted({}));
  struct Case {
    u32 handle;
    u8 mode;
    Resolved want;
  };
  // Mode 0 keeps the stored key 0x99. Modes 1 and 2 replace it with the key at +32 of the first or
  // last entry: with three entries, mode 2 takes index 3 - 1 = 2 and gives 0x00030002. When there
  // is no such entry the handle is cleared along with the key.
  const Case cases[] = {
      {HandleOf(owner), 0, {HandleOf(owner), 0x99, 2}},
      {HandleOf(owner), 1, {HandleOf(owner), 0x00030000, 2}},
      {HandleOf(owner), 2, {HandleOf(owner), 0x00030002, 2}},
      // The last entry of an object without entries (index -1) is none.
      {HandleOf(empty), 2, {0, 0, 2}},
      {HandleOf(empty), 1, {0, 0, 2}},
      // A dead handle keeps its key: no mode applies.
      {0x00010009, 1, {0x00010009, 0x99, 2}},
      {0x00010009, 3, {0x00010009, 0x99, 2}},
  };
  for (const Case& c : cases) {
    resolutions.clear();
    ResolveEntryRef(g, Reference(7, c.mode, c.handle, 0x99), 2, 1);
    ASSERT_EQ(resolutions.size(), 1u);
    EXPECT_EQ(resolutions[0], c.want) << static_cast<int>(c.mode) << " " << std::hex << c.handle;
  }
  // A null array word must act like an empty array, without a read of the count in front of it.
  g.Write<u32>(empty + 88, 0);
  resolutions.clear();
  ResolveEntryRef(g, Reference(7, 2, HandleOf(empty), 0x99), 2, 1);
  EXPECT_EQ(resolutions.at(0), (Resolved{0, 0, 2})) << "no array at all";
}

TEST_F(EntryReferenceTest, KindZeroAndADeadStoredHandleResolveToNothing) {
  // The resolver is not faked in this test, so the results are the objects themselves.
  Frame(Counted({NewLeaf(1)}), 0);
  // The index mode has no effect on kind 0, which has no object to index.
  EXPECT_EQ(ResolveEntryRef(g, Reference(0, 1), 0, 0), 0u);
  EXPECT_EQ(ResolveEntryRef(g, Reference(7, 0, 0x00010009, 0), 0, 0), 0u);
  const u32 owner = Live(kClass284Vtable, 5);
  EXPECT_EQ(ResolveEntryRef(g, Reference(7, 0, HandleOf(owner), 0), 0, 0), owner) << "key 0 names the object";
}

TEST_F(EntryReferenceTest, IndexedItemMethodsCallOnlyAnItemInsideTheList) {
  std::vector<std::string> calls;
  // Each slot notes its number, the item's number, the position and its
  // value argument (slot 18: r5, slot 17: f1).
  const auto item_slot = [&](u32 slot) {
    return env.AddFake("slot").Does([&, slot](PPCContext& c, u8*) {
      // The item's number at +4 identifies the item that was called, apart from the position the
      // caller handed over in r4.
      std::string line = std::to_string(slot) + " " + std::to_string(g.Read<u32>(c.r3.u32 + 4)) + " " + std::to_string(c.r4.u32);
      if (slot == 18) line += " " + std::to_string(c.r5.u32) + " " + std::to_string(c.r6.u32);
      if (slot == 17) line += " " + std::to_string(c.f[1]);
      calls.push_back(line);
      // Only the get through slot 22 uses this result; the two setters leave it unread.
      c.f[1] = 6.5;
    }).address();
  };
  std::vector<u32> slots(23, 0);
  slots[17] = item_slot(17);
  slots[18] = item_slot(18);
  slots[22] = item_slot(22);
  const u32 table = env.Alloc(4 * 23);
  for (u32 i = 0; i < 23; ++i) g.Write<u32>(table + 4 * i, slots[i]);
  const auto item = [&](u32 number) {
    const u32 i = env.Alloc(16);
    g.Write<u32>(i, table);
    g.Write<u32>(i + 4, number);
    return i;
  };
  const u32 list = env.Alloc(128);
  // Index 1 is a hole: it lies inside the count of 3 but has no item to call.
  g.Write<u32>(list + 92, Counted({item(100), 0, item(102)}));
  u32 located = list;
  u32 position = 4, index = 0;
  // Stands in for the lookup: it writes the position and the index through r4 and r5 and returns
  // the list, so each case can pick a combination directly.
  env.FakeAt(AddressOf(guest::script::tracks::routine::LocateIndexedEntry)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.Write<u32>(c.r4.u32, position);
    guest.Write<u32>(c.r5.u32, index);
    c.r3.u64 = located;
  });
  struct Case {
    u32 list, index;
    bool called;
  };
  // Index 3 equals the count and is the first one outside. 0xFFFFFFFF would pass a signed
  // comparison with the count, so the bound has to hold for it as unsigned or below zero. The last
  // case has no list at all.
  for (const Case& c : {Case{list, 0, true}, Case{list, 2, true}, Case{list, 1, false}, Case{list, 3, false},
                        Case{list, 0xFFFFFFFF, false}, Case{0, 0, false}}) {
    SCOPED_TRACE(c.index);
    located = c.list;
    index = c.index;
    calls.clear();
    SetIndexedEntryValue(g, 0x1234, 0xAB);
    const float got = GetIndexedItemFloat(g, 0x1234, 1);
    SetIndexedItemFloat(g, 0x1234, 1, 1.5f);
    if (c.called) {
      const std::string n = std::to_string(100 + c.index);
      // For index 0 the first line is "18 100 4 171 1": slot 18 on item 100, the located position
      // 4, the value 0xAB and a final 1. The position comes from the lookup and is not the index.
      EXPECT_EQ(calls, (std::vector<std::string>{"18 " + n + " 4 171 1", "22 " + n + " 4", "17 " + n + " 4 1.500000"}));
      EXPECT_EQ(got, 6.5f);
    } else {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(got, kDefault);
    }
  }
}

TEST_F(EntryReferenceTest, PruningKeepsTheEntriesTheTargetHoldsAndDropsAllForADeadTarget) {
  // The refresh before a prune is the handler base's set-up, with the owner
  // and the argument.
  env.FakeAt(AddressOf(guest::script::elements::routine::Class132SetupTree), "set-up").Does([this](PPCContext& c, u8*) {
    log.events.push_back(fmt::format("set-up {:X} {:X}", c.r3.u32, c.r4.u32));
  });
  // The target's class plays no part here, so its vtable word stays 0; it is found through its
  // handle alone.
  const u32 target = Live(0, 8, 160);
  const auto key = [&](u32 second) {
    const u32 k = env.Alloc(16);
    g.Write<u32>(k + 12, second);
    return k;
  };
  // The words at +12 are matched with the leaves' numbers, so the target holds 1 and 3 but not 2.
  g.Write<u32>(target + 128, Counted({key(1), key(3)}));
  for (const auto& [live, refresh] : {std::pair{true, u8{1}}, std::pair{true, u8{0}}, std::pair{false, u8{1}}}) {
    SCOPED_TRACE(::testing::Message() << "live " << live << " refresh " << int{refresh});
    // The owner and its block come from the script heap and not from env.Alloc, so the arena check
    // at the end covers what pruning does to them.
    const u32 owner = world.Alloc(world.ArenaOf(heap), 208);
    std::memset(g.Host(owner), 0, 208);
    g.Write<u32>(owner + 192, live ? HandleOf(target) : 0x00010009);
    g.Write<u32>(owner + 200, owner);
    // Twenty bytes: the count word and four entries, one of them null.
    const u32 block = world.Alloc(world.ArenaOf(heap), 20);
    g.Write<u32>(block, 4);
    const u32 entries[] = {NewLeaf(1), NewLeaf(2), 0, NewLeaf(3)};
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(block + 4 + 4 * i, entries[i]);
    g.Write<u32>(owner + 196, block + 4);
    log.events.clear();
    PruneEntries(g, owner, 0x77, refresh);
    // Read again after the call, since pruning may have put another array in place.
    const u32 data = g.Read<u32>(owner + 196);
    std::vector<std::string> events;
    // The logs are compared in order, so the set-up has to come before any deletion.
    if (refresh != 0) events.push_back(fmt::format("set-up {:X} 77", owner));
    if (live) {
      // {1, 2, null, 3} becomes {1, 3}: the kept entries close up in their old order. The null is
      // dropped as well, but only leaf 2 leaves a deletion in the log.
      ASSERT_EQ(core::CountedArrayCount(g, data), 2u);
      EXPECT_EQ(g.Read<u32>(data), entries[0]);
      EXPECT_EQ(g.Read<u32>(data + 4), entries[3]);
      events.push_back("leaf 2 deleted");
    } else {
      EXPECT_EQ(core::CountedArrayCount(g, data), 0u);
      for (const char* leaf : {"leaf 1 deleted", "leaf 2 deleted", "leaf 3 deleted"}) events.push_back(leaf);
    }
    EXPECT_EQ(log.events, events);
    EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
  }
}

TEST_F(EntryReferenceTest, TypedGetsRunAnOwnedElementAndResolveAnythingElse) {
  std::vector<Call> references;
  env.FakeAt(AddressOf(guest::script::routine::ResolveRefAsType)).Does([&](PPCContext& c, u8*) {
    references.push_back({c.r3.u32, c.r4.u32, c.r5.u32, 0, 0});
    c.r3.u64 = 0x6000;
  });
  // The expected types come from the title's own type routines, so the test depends on no
  // particular type value.
  const u32 class155 = env.Call<u32>(AddressOf(guest::script::routine::Class155GetType));
  const u32 class69 = env.Call<u32>(AddressOf(guest::render::routine::Class69GetType));
  for (const auto& [get, type] : {std::pair{&ElementRefGetAsClass155, class155}, std::pair{&ElementRefGetAsClass69, class69}}) {
    const u32 record = env.Alloc(20);
    // The reference pair at +12 and +16 is filled in even while the record owns an element, so the
    // first get shows that the element takes precedence. 0x7000 means the element answered, 0x6000
    // the reference.
    g.Write<u32>(record + 12, 7);
    g.Write<u32>(record + 16, 0x1234);
    const u32 element = Element(0x7000, 0);
    g.Write<u32>(record + 8, element);
    evaluations.clear();
    EXPECT_EQ(get(g, record, 3), 0x7000u);
    ASSERT_EQ(evaluations.size(), 1u);
    EXPECT_EQ(evaluations[0].r4, 3u);
    EXPECT_EQ(evaluations[0].r5, type);
    // A borrowed pointer (low bit set) and no pointer take the reference.
    for (const u32 word : {element | 1, 0u}) {
      g.Write<u32>(record + 8, word);
      references.clear();
      evaluations.clear();
      EXPECT_EQ(get(g, record, 3), 0x6000u);
      EXPECT_TRUE(evaluations.empty());
      ASSERT_EQ(references.size(), 1u);
      EXPECT_EQ(references[0].r3, 7u);
      EXPECT_EQ(references[0].r4, 0x1234u);
      EXPECT_EQ(references[0].r5, type);
    }
  }
}

TEST_F(EntryReferenceTest, FloatTrackElementEvaluatesItsTrackAtItsTime) {
  u32 track = 0x8800;
  std::vector<Call> runs, samples;
  env.FakeAt(AddressOf(guest::script::routine::RunChildElement)).Does([&](PPCContext& c, u8*) {
    runs.push_back({c.r3.u32, c.r4.u32, c.r5.u32, 0, 0});
    c.r3.u64 = track;
  });
  env.FakeAt(AddressOf(guest::effects::routine::FloatTrackEvaluate)).Does([&](PPCContext& c, u8*) {
    samples.push_back({c.r3.u32, 0, 0, 0, c.f[1]});
    c.f[1] = 7.5;
  });
  const u32 object = env.Alloc(32);
  struct Case {
    u32 track, time;
    float want;
    double at;
  };
  const u32 time = Element(0, 0.5f);
  // Only an owned time element is run. A borrowed or null word samples the track at the default
  // time, 0.25. Without a track nothing is sampled, so the -1 in the last case is never compared.
  for (const Case& c : {Case{0x8800, time, 7.5f, 0.5}, Case{0x8800, time | 1, 7.5f, kDefault}, Case{0x8800, 0, 7.5f, kDefault},
                        Case{0, time, kDefault, -1}}) {
    track = c.track;
    g.Write<u32>(object + 28, c.time);
    runs.clear();
    samples.clear();
    EXPECT_EQ(EvaluateFloatTrackElement(g, object, 5), c.want);
    ASSERT_EQ(runs.size(), 1u);
    // The child is passed as the address of its word at +8, not as the word itself, and the last
    // argument is 1 whatever the caller's own argument, here 5.
    EXPECT_EQ(runs[0].r3, object + 8);
    EXPECT_EQ(runs[0].r4, env.Call<u32>(AddressOf(guest::render::routine::Class13GetType)));
    EXPECT_EQ(runs[0].r5, 1u);
    if (c.track == 0) {
      EXPECT_TRUE(samples.empty());
    } else {
      ASSERT_EQ(samples.size(), 1u);
      // The evaluator samples the float track that lies inside the object at +88.
      EXPECT_EQ(samples[0].r3, c.track + 88);
      EXPECT_EQ(samples[0].f1, c.at);
    }
  }
}

TEST_F(EntryReferenceTest, IntArrayQueryModesAndItsInclusiveBound) {
  u32 x = env.Alloc(112);
  g.Write<u32>(x + 100, Counted({10, 20, 30}));
  // The bound is the last index allowed, not a count: with 1, indices 0 and 1 can be read although
  // the array holds three items.
  g.Write<s32>(x + 104, 1);
  u32 resolved = x;
  env.FakeAt(AddressOf(guest::script::routine::OwnedRefResolveAs)).Does([&](PPCContext& c, u8*) { c.r3.u64 = resolved; });
  const u32 object = env.Alloc(40);
  struct Case {
    const char* what;
    bool found;
    u32 mode;
    u32 index;  // the index element (or a tagged word)
    float want;
  };
  // Mode 0 gives the count, mode 1 the bound and mode 2 the item at the index, which is truncated
  // toward zero before the bound is applied. So 1.9 reads item 1, and -0.5 reads item 0, while 2.0
  // and -1.0 fall outside. A tagged index is not run: the default 0.25 takes its place and
  // truncates to 0.
  const Case cases[] = {
      {"count", true, 0, 0, 3.0f},
      {"bound", true, 1, 0, 1.0f},
      {"first", true, 2, Element(0, 0.0f), 10.0f},
      {"at the bound", true, 2, Element(0, 1.9f), 20.0f},
      {"past the bound", true, 2, Element(0, 2.0f), kDefault},
      {"negative", true, 2, Element(0, -0.5f), 10.0f},  // truncated to 0
      {"below zero", true, 2, Element(0, -1.0f), kDefault},
      {"NaN", true, 2, Element(0, kNaN), kDefault},
      {"tagged index: the default value, index 0", true, 2, 0x101, 10.0f},
      {"other mode", true, 3, 0, kDefault},
      {"no object", false, 0, 0, kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resolved = c.found ? x : 0;
    g.Write<u32>(object + 28, c.mode);
    g.Write<u32>(object + 32, c.index);
    EXPECT_EQ(EvaluateIntArrayQuery(g, object, 1), c.want);
  }
  // An index inside the bound but past the array's count.
  resolved = x;
  // With the bound at 9, index 3 passes it, and only the array's count of 3 stops the read.
  g.Write<s32>(x + 104, 9);
  g.Write<u32>(object + 28, 2);
  g.Write<u32>(object + 32, Element(0, 3.0f));
  EXPECT_EQ(EvaluateIntArrayQuery(g, object, 1), kDefault);
  // Mode 0 without an array is a true count of zero, so the result is 0.0 and not the default
  // 0.25.
  g.Write<u32>(x + 100, 0);
  g.Write<u32>(object + 28, 0);
  EXPECT_EQ(EvaluateIntArrayQuery(g, object, 1), 0.0f) << "no array counts 0";
}

TEST_F(EntryReferenceTest, Class284EntryByIndexOrThroughTheReference) {
  RecordResolutions();
  const u32 c284 = env.Alloc(96);
  // The entries are plain marker words; an entry found by index is returned as it stands and is
  // not read.
  g.Write<u32>(c284 + 88, Counted({0xE0, 0xE1}));
  const u32 object = env.Alloc(32);
  struct Case {
    const char* what;
    u32 owner;
    u32 index;  // element word at +24
    u32 want;
  };
  // The index has to lie within the two entries after truncation; NaN and negative values give 0.
  // In the tagged case the word 1 is not an element, and the default 0.25 becomes index 0.
  const Case cases[] = {
      {"first", c284, Element(0, 0.0f), 0xE0},  {"second", c284, Element(0, 1.0f), 0xE1},
      {"past", c284, Element(0, 2.0f), 0},      {"negative", c284, Element(0, -1.0f), 0},
      {"NaN", c284, Element(0, kNaN), 0},       {"no Class284", 0, Element(0, 0.0f), 0},
      {"tagged index: the default", c284, 1, 0xE0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.Write<u32>(object + 8, Element(c.owner, 0));
    g.Write<u32>(object + 24, c.index);
    evaluations.clear();
    EXPECT_EQ(GetClass284Entry(g, object, 4), c.want);
    EXPECT_EQ(evaluations.back().r4, 4u) << "the element runs in the caller's frame";
    // The last evaluation recorded has to be the one that asks for the Class284, so the index
    // element may not run after it.
    EXPECT_EQ(evaluations.back().r5, env.Call<u32>(AddressOf(guest::script::routine::Class284GetType)));
  }
  // A borrowed element: the entry reference at +12 with the index as offset.
  g.Write<u32>(object + 8, 0x2001);
  // The reference takes up +12 to +23 of the object and ends right before the index word at +24.
  const u32 reference = object + 12;
  g.Write<u8>(reference, 7);
  g.Write<u8>(reference + 1, 0);
  g.Write<u32>(reference + 4, 0x00010009);
  g.Write<u32>(reference + 8, 0x42);
  g.Write<u32>(object + 24, Element(0, 3.0f));
  EXPECT_EQ(GetClass284Entry(g, object, 4), 0x5000u);
  // The index 3.0 arrives as offset 3. The handle is dead, yet the pair goes to the resolver as it
  // was stored.
  EXPECT_EQ(resolutions.at(0), (Resolved{0x00010009, 0x42, 3}));
}

TEST_F(EntryReferenceTest, EntryQueriesReadTheSelectedEntry) {
  // The querying object: its element at +16 gives the Class284, its index
  // element at +32 picks entry 0.
  const u32 owner = Live(kClass284Vtable, 5);
  // An owner that is not a Class284, so an entry that points to it gives no handle.
  const u32 foreign = NewLeaf(4);
  const u32 text = env.Alloc(16);
  for (u32 i = 0; i < 3; ++i) g.Write<u16>(text + 2 * i, static_cast<u16>("abc"[i]));
  env.PutTitle<u16>(guest::script::title::kDefaultName, 'D');
  // Replaces the fixture's 0.25 for this test, so the case without an entry expects 0.5.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.5f);
  const auto entry = [&](u32 entry_owner, u32 entry_text, u32 word = 0x3232) {
    const u32 e = env.Alloc(40);
    g.Write<u32>(e + 4, entry_owner);
    g.Write<u32>(e + 24, entry_text);
    g.Write<u32>(e + 32, word);
    return e;
  };
  const u32 c284 = env.Alloc(96);
  const u32 object = env.Alloc(48);
  g.Write<u32>(object + 16, Element(c284, 0));
  g.Write<u32>(object + 32, Element(0, 0.0f));
  struct Case {
    const char* what;
    u32 entry;  // 0: none
    std::u16string text;
    u32 handle, word;
    float value;  // the low half of the word; the default constant without an entry
  };
  // The value is the low 16 bits of the word at +32 as an unsigned number: 0x3232 is 12850, and
  // 0x0001FFFF gives 65535 and not 131071 or -1. The handle query returns the whole word, even
  // where the owner's class leaves the handle 0.
  const Case cases[] = {
      {"Class284 owner", entry(owner, text), u"abc", HandleOf(owner), 0x3232, 12850.0f},
      {"other owner", entry(foreign, text), u"abc", 0, 0x3232, 12850.0f},
      {"no text", entry(owner, 0), u"D", HandleOf(owner), 0x3232, 12850.0f},
      {"a high half", entry(owner, text, 0x0001FFFF), u"abc", HandleOf(owner), 0x0001FFFF, 65535.0f},
      {"no entry", 0, u"D", 0, 0, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without an entry the array is empty but present, so index 0 is already past its end and the
    // queries fall back to the default name and the default float.
    g.Write<u32>(c284 + 88, c.entry != 0 ? Counted({c.entry}) : Counted({}));
    const u32 out = env.Alloc(8);
    GetReferencedEntryHandle(g, object, out);
    EXPECT_EQ(g.Read<u32>(out), c.handle);
    EXPECT_EQ(g.Read<u32>(out + 4), c.word);
    const u32 buffer = env.Alloc(32);
    CopyReferencedEntryText(g, object, buffer, 8);
    std::u16string got;
    for (u32 i = 0; g.Read<u16>(buffer + 2 * i) != 0 && i < 8; ++i) got.push_back(g.Read<u16>(buffer + 2 * i));
    EXPECT_EQ(got, c.text);
    EXPECT_EQ(EvaluateClass284EntryValue(g, object), c.value);
  }
}

}  // namespace
}  // namespace corvale::guest::script
