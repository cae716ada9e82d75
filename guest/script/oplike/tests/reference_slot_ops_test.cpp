// Class128, Class328, Class329 and Class393: construction defaults, the
// version windows of their loads on archives from the archive writer (the
// obsolete nested chunk of version 5, the integer element of versions 1-3),
// sized passes, member walks, copies, destruction and describe texts; then
// the edges of their loads (ClassFD70105E's with them), walks and texts.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::oplike {
namespace {

using ops::testing::kMarker;
using ops::testing::Writer;

// Guest addresses of the three vtables that SetUp fills with fakes. The construction test expects
// them inside an op at +12 (slot), +60 (record) and +80 (ref).
constexpr u32 kSlotVtable = 0x82010548, kRecordVtable = 0x8200D578, kRefVtable = 0x8200D490;
constexpr u32 kClass128Create = 0x82210758, kClass328Create = 0x8220ECE0, kClass329Create = 0x82211388,
              kClass393Create = 0x8220EEE8;
// Routines reached through env.Call by guest address. Where a test needs one that has no constant
// here, it calls the host function directly with `g`, as with Class329LoadSized.
constexpr u32 kClass128Describe = 0x821DC7B8, kClass128Sized = 0x821DC808, kClass128Assign = 0x821DCA48;
constexpr u32 kClass328Sized = 0x821DBD30, kClass328Visit = 0x821DBEC8, kClass328Delete = 0x821DC0B8;
constexpr u32 kClass329Describe = 0x821DF278, kClass329Assign = 0x821DF6F0, kClass329Delete = 0x821DF770;
constexpr u32 kClass393Describe = 0x821DC608, kClass393Assign = 0x821DC6D0, kClass393Delete = 0x821DC750;
constexpr u32 kFDCreate = 0x82211460, kFDVtable = 0x820123B0, kFDLoad = 0x821DF8D0, kFDVisit = 0x821DFA80;
// Differs from the 1.0, 2.0 and 3.0 that the archives store, so a lane still at 1.5 after a load
// was not read. It must also stay below 2.0, whose bit pattern 0x40000000 would collide with
// kTagged in the construction test.
constexpr float kDefaultLane = 1.5f;

// Fixture whose log names places by their distance from `op`. A test sets `op` to the object under
// test before running anything that logs, otherwise the offsets mean nothing.
class ReferenceSlotOpsTest : public ops::testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // Has to be in title memory before a Class393 is created, because its constructor's three
    // lanes are expected to equal this value.
    env.PutTitle<float>(0x82000A0C, kDefaultLane);
    // The pieces the describers put together. " v=%.1f,%.1f,%.1f" prints the three lanes to one
    // decimal, and "?" is what Class393 shows for an element that is still self-tagged.
    for (const auto& [at, t] : std::vector<std::pair<u32, const char*>>{
             {0x82011F4C, "<128>"}, {0x82012374, " rec=%s"}, {0x82012394, " mode one"},
             {0x82011EBC, " el="}, {0x82011E9C, " v=%.1f,%.1f,%.1f"}, {0x8200A348, "?"}}) {
      env.PutTitleText(at, t);
    }
    // The embedded records: each load reads one word into +16 and is logged;
    // the sized loads, walks and describes are logged by their offset.
    for (const auto& [vtable, name] : std::vector<std::pair<u32, std::string>>{
             {kSlotVtable, "slot"}, {kRecordVtable, "record"}, {kRefVtable, "ref"}}) {
      // Fifteen entries reach up to slot 14, the highest one faked. Entries not assigned below
      // stay 0 and have no routine behind them.
      std::vector<u32> slots(15, 0);
      slots[0] = script::testing::kLeafGetType;
      // `name` is captured by copy because the vector it refers to is a temporary that dies with
      // the loop, while the fakes run later in the tests.
      slots[4] = env.AddFake().Does([this, name](PPCContext& c, u8*) { Note(name + " sized", c.r3.u32); }).address();
      slots[5] = env.AddFake().Does([this, name](PPCContext& c, u8*) {
        // Taken before the nested call, so the logged offset does not depend on what that call
        // leaves in r3.
        const u32 record = c.r3.u32;
        // The word lands 16 bytes into the record: the slot at +12 fills op+28, the record at +60
        // fills op+76 and the ref at +80 fills op+96. The load tests read those places back.
        g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), record + 16);
        Note(name + " loaded", record);
        // Reports success in r3, the same value an op's own load is expected to return for an
        // accepted chunk.
        c.r3.u64 = 1;
      }).address();
      // Slot 7 gives the record's plain name, which ends up behind " rec=". Slot 14 below gives
      // the bracketed form that opens the describe texts.
      slots[7] = env.AddFake().Does([this, name](PPCContext& c, u8*) { Append(c.r4.u32, name); }).address();
      // Logs first and calls back second, so a walk shows as "slot walked +12" followed by "report
      // +12 from op". r5 is the parent, r6 the callback and r7 a value handed on to it. A callback
      // of 0 is skipped, but the walk is still logged.
      slots[11] = env.AddFake().Does([this, name](PPCContext& c, u8*) {
        Note(name + " walked", c.r3.u32);
        if (c.r6.u32 != 0) env.Call(c.r6.u32, c.r5.u32, c.r3.u32, c.r7.u32);
      }).address();
      slots[14] = env.AddFake().Does([this, name](PPCContext& c, u8*) { Append(c.r4.u32, "[" + name + "]"); }).address();
      // Entries are 4-byte guest addresses, so slot 11 sits at vtable + 44.
      for (u32 i = 0; i < slots.size(); ++i) env.PutTitle<u32>(vtable + 4 * i, slots[i]);
    }
    // The walk callback: r3 holds the parent and r4 the node being reported.
    report = env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("report {} from {}", Name(c.r4.u32), Name(c.r3.u32)));
    }).address();
  }

  // Logs the distance from `op`, so the expected events hold wherever the heap places the object.
  void Note(const std::string& what, u32 at) { log.events.push_back(fmt::format("{} +{}", what, at - op)); }
  // Appends behind what the text already holds, so successive describers build one line.
  void Append(u32 text, const std::string& what) { std::strcat(reinterpret_cast<char*>(g.Host(text)), what.c_str()); }
  // 0x7777 is the made-up parent the walk tests pass in. It is tested before the offset form,
  // which would turn it into a meaningless distance.
  std::string Name(u32 at) { return at == op ? "op" : at == 0x7777 ? "parent" : fmt::format("+{}", at - op); }

  // A host routine at a spare fixture address.
  u32 Host(u32 (*load)(Guest&, u32, u32, u32)) {
    // Gives a host load a guest address, so it can be passed to Load() or env.Call like a guest
    // routine. The object, stream handle and heap arrive in r3 to r5, and the result goes back in
    // r3.
    return env.AddFake().Does([this, load](PPCContext& c, u8*) { c.r3.u64 = load(g, c.r3.u32, c.r4.u32, c.r5.u32); }).address();
  }
  // Runs the describer at guest address `at` on the current `op` and returns the text it wrote.
  std::string Describe(u32 at) {
    const u32 out = env.Alloc(1024);
    env.Call(at, op, out);
    return reinterpret_cast<const char*>(g.Host(out));
  }

  // The object under test. Note and Name read it when a fake runs, not when the fake is installed,
  // so a test can move on to another object without new fakes.
  u32 op = 0;
  u32 report = 0;
};

// Checks the words every one of these classes shares (vtable, owner, flags, slot), then the
// class's own words from the table.
TEST_F(ReferenceSlotOpsTest, ConstructionGivesEachClassItsDefaults) {
  struct Case {
    u32 creator, vtable;
    // For example {20, kTagged | 13} expects op + 13 at op+20, which is the slot's address op + 12
    // with bit 0 set.
    std::vector<std::pair<u32, u32>> words;  // offset, value (the op's address added where tagged)
  };
  // Bit 30 can serve as the mark because no literal in the table has it set: the vtables begin
  // with 0x82 and 1.5f is 0x3FC00000. A literal with that bit would be taken for an offset from
  // the op.
  constexpr u32 kTagged = 0x40000000;  // the value is op + low bits
  const u32 lane = std::bit_cast<u32>(kDefaultLane);
  for (const Case& c : {
           Case{kClass128Create, 0x82011EE0, {{20, kTagged | 13}}},
           Case{kClass328Create, 0x82011D78, {{20, kTagged | 13}, {56, 0}, {60, kRecordVtable}, {64, kTagged}, {68, kTagged | 61}, {72, 7}, {76, 0}}},
           Case{kClass329Create, 0x82012308,
                {{56, 0}, {68, kTagged | 61}, {72, 7}, {80, kRefVtable}, {84, kTagged}, {92, 0}, {96, 0}, {100, kTagged | 1}}},
           Case{kClass393Create, 0x82011E30, {{56, kTagged | 1}, {64, lane}, {68, lane}, {72, lane}}},
       }) {
    SCOPED_TRACE(fmt::format("{:08X}", c.vtable));
    op = env.Call<u32>(c.creator, heap, 0x5555u);
    ASSERT_NE(op, 0u);
    EXPECT_EQ(g.Read<u32>(op), c.vtable);
    EXPECT_EQ(g.Read<u32>(op + 4), 0x5555u);
    // The flag word starts at 0. The copy test shows that an assignment takes over its two lowest
    // bits.
    EXPECT_EQ(g.Read<u32>(op + 8), 0u);
    EXPECT_EQ(g.Read<u32>(op + 12), kSlotVtable);
    EXPECT_EQ(g.Read<u8>(op + 24), 1);
    EXPECT_EQ(g.Read<u8>(op + 25), 0);
    EXPECT_EQ(g.Read<u8>(op + 26), 0);
    EXPECT_EQ(g.Read<u32>(op + 52), (op + 12) | 1) << "the slot's ElementRef is keyed by the slot";
    for (const auto& [at, value] : c.words) {
      // Strips the mark and adds the op's address, so kTagged alone expects the op itself and
      // kTagged | 1 expects the op with bit 0 set.
      EXPECT_EQ(g.Read<u32>(op + at), (value & kTagged) ? op + (value & ~kTagged) : value) << "+" << at;
    }
    if (c.creator == kClass393Create) {
      EXPECT_EQ(g.Read<u8>(op + 80), 1);
    }
  }
}

// Versions 4 and 7 lie just outside the window and must be refused without loading a record.
// Class328 covers both sides of the window, Class329 the accepted versions.
TEST_F(ReferenceSlotOpsTest, Class328AndClass329TakeVersionsFiveAndSix) {
  struct Case {
    u32 version;
    bool second_ref;
  };
  const u32 load328 = Host(Class328Load), load329 = Host(Class329Load);
  for (const Case& c : {Case{4, false}, Case{5, false}, Case{6, false}, Case{7, false}, Case{5, true}, Case{6, true}}) {
    SCOPED_TRACE(fmt::format("version {}{}", c.version, c.second_ref ? " Class329" : ""));
    op = env.Call<u32>(c.second_ref ? kClass329Create : kClass328Create, heap, 0x5555u);
    log.events.clear();
    const bool accepted = c.version == 5 || c.version == 6;
    EXPECT_EQ(Load(c.second_ref ? load329 : load328, op, c.version, [&](Writer& w, u32 v) {
      w.Word(0x51);   // the slot's word
      // Mode 2 differs from the constructed 0, so the check of op+56 tells a stored mode from an
      // untouched one.
      w.Word(0x2);    // the mode
      w.Word(0x60);   // the record's word
      // Version 5 carries this chunk between the record and the ref. If the load did not skip it
      // whole, Class329's ref would read 0xDEADBEEF instead of 0x80.
      if (v == 5) {   // the obsolete nested chunk
        const size_t nested = w.Begin(2);
        w.Word(0xDEADBEEF);
        w.Word(0xDEADBEEF);
        w.End(nested);
      }
      if (c.second_ref) w.Word(0x80);
    }), accepted ? 1u : 0u);
    std::vector<std::string> expected;
    // The order matters: the slot, record and ref read from one stream, so a swapped pair would
    // receive each other's words.
    if (accepted) expected = {"slot loaded +12", "record loaded +60"};
    if (accepted && c.second_ref) expected.push_back("ref loaded +80");
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(g.Read<u32>(op + 56), accepted ? 2u : 0u);
    if (accepted) {
      EXPECT_EQ(g.Read<u32>(op + 76), 0x60u);
    }
    if (accepted && c.second_ref) {
      EXPECT_EQ(g.Read<u32>(op + 96), 0x80u) << "read after the skipped chunk";
    }
  }
}

// Walks through versions 0 to 6, where 0 and 6 must be refused. The stored members differ by
// version: version 2 has no lanes, versions 1 to 3 hold an integer where later ones hold a member
// chunk, and version 5 adds the flag byte.
TEST_F(ReferenceSlotOpsTest, Class393ReadsEachVersionsMembersAndConvertsTheStoredInteger) {
  const u32 load = Host(Class393Load);
  for (const u32 version : {0u, 1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(version);
    op = env.Call<u32>(kClass393Create, heap, 0x5555u);
    // 7 is neither the constructed 1 nor the 0 stored by version 5, so it shows whether a load
    // wrote the byte.
    g.Write<u8>(op + 80, 7);
    const bool accepted = version >= 1 && version <= 5;
    EXPECT_EQ(Load(load, op, version, [&](Writer& w, u32 v) {
      w.Word(0x51);
      if (v != 2) {
        w.Word(std::bit_cast<u32>(1.0f));
        w.Word(std::bit_cast<u32>(2.0f));
        w.Word(std::bit_cast<u32>(3.0f));
      }
      if (v >= 4) {
        MemberChunk(w, 44);
      } else {
        // Stored as 0xFFFFFFFE. The load must convert it as a signed integer to get -2.0; read as
        // unsigned it would become about 4.29 billion.
        w.Word(static_cast<u32>(-2));
      }
      // The load has to consume this byte to reach the chunk's end, yet must not store it at +80,
      // where 7 is still expected.
      if (v == 1) w.Byte(1);  // the obsolete bool
      if (v >= 5) w.Byte(0);
    }), accepted ? 1u : 0u);
    if (!accepted) {
      // A refused chunk leaves the element self-tagged, as construction set it.
      EXPECT_EQ(g.Read<u32>(op + 56), op | 1);
      continue;
    }
    // Version 2 stores no lanes, so they keep the constructed 1.5.
    const float first = version == 2 ? kDefaultLane : 1.0f, third = version == 2 ? kDefaultLane : 3.0f;
    EXPECT_EQ(g.Read<float>(op + 64), first);
    EXPECT_EQ(g.Read<float>(op + 72), third);
    const u32 element = g.Read<u32>(op + 56);
    // Bit 0 marks an element the op does not own. After an accepted load the pointer must be set
    // with that bit clear.
    ASSERT_TRUE(element != 0 && (element & 1) == 0);
    if (version >= 4) {
      EXPECT_EQ(Value(op, 56), 44u);
    } else {
      // An element made from the integer keeps its value as a float at +8 and the op as its owner
      // at +4.
      EXPECT_EQ(g.Read<float>(element + 8), -2.0f) << "a stored -2 becomes -2.0";
      EXPECT_EQ(g.Read<u32>(element + 4), op);
    }
    EXPECT_EQ(g.Read<u8>(op + 80), version >= 5 ? 0 : 7) << "older versions keep the flag byte";
  }
}

// Runs each sized pass on a stream whose next word is the marker. The faked sized loads read
// nothing, so the marker must still be next afterwards.
TEST_F(ReferenceSlotOpsTest, SizedPassesRunTheRecordsInOrderAndEndAtTheWritersBlockEnd) {
  struct Case {
    std::string name;
    u32 creator;
    std::function<void(u32)> pass;
    std::vector<std::string> expected;
  };
  // The passes read `op` when they are called, so the loop can create the object after this table
  // is built.
  const std::vector<Case> cases = {
      {"Class128", kClass128Create, [&](u32 h) { env.Call(kClass128Sized, op, h); }, {"slot sized +12"}},
      {"Class328", kClass328Create, [&](u32 h) { env.Call(kClass328Sized, op, h); }, {"slot sized +12", "record sized +60"}},
      {"Class329", kClass329Create, [&](u32 h) { Class329LoadSized(g, op, h); },
       {"slot sized +12", "record sized +60", "ref sized +80"}},
      {"Class393", kClass393Create, [&](u32 h) { Class393LoadSized(g, op, h); }, {"slot sized +12", "leaf 9 sized"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op = env.Call<u32>(c.creator, heap, 0x5555u);
    // A new Class393 holds a self-tagged element. An owned leaf takes its place so that the pass
    // has an element to load and "leaf 9 sized" appears.
    if (c.creator == kClass393Create) g.Write<u32>(op + 56, NewLeaf(9, heap, op));
    Writer w;
    w.Header();
    w.Word(kMarker);
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    // Cleared after the setup, so the comparison sees the events of the pass alone.
    log.events.clear();
    c.pass(handle);
    EXPECT_EQ(log.events, c.expected);
    EXPECT_EQ(NextWord(handle), kMarker);
    Close(handle);
  }
}

// The op reports itself to the parent it was given, then enters its records in ascending offset
// with itself as their parent.
TEST_F(ReferenceSlotOpsTest, WalksReportTheOpThenEnterEachRecordInOrder) {
  op = env.Call<u32>(kClass329Create, heap, 0x5555u);
  Class329VisitMembers(g, op, 0, 0x7777, report, 0, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"report op from parent", "slot walked +12", "report +12 from op",
                                                  "record walked +60", "report +60 from op", "ref walked +80",
                                                  "report +80 from op"}));
  log.events.clear();
  op = env.Call<u32>(kClass328Create, heap, 0x5555u);
  // The fourth argument is the callback. With 0 nothing is reported, but both records must still
  // be walked.
  env.Call(kClass328Visit, op, 0u, 0x7777u, 0u, 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"slot walked +12", "record walked +60"})) << "callback 0 still descends";
  log.events.clear();
  op = env.Call<u32>(kClass128Create, heap, 0x5555u);
  Class128VisitMembers(g, op, 0, 0x7777, report, 0, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"report op from parent", "slot walked +12", "report +12 from op"}));
}

TEST_F(ReferenceSlotOpsTest, CopiesTakeFlagBitsZeroAndOneAndCloneOwnedElements) {
  struct Case {
    std::string name;
    u32 creator;
    std::function<void(u32, u32)> assign;
  };
  const std::vector<Case> cases = {
      {"Class128", kClass128Create, [&](u32 d, u32 s) { env.Call(kClass128Assign, d, s); }},
      {"Class328", kClass328Create, [&](u32 d, u32 s) { Class328Assign(g, d, s); }},
      {"Class329", kClass329Create, [&](u32 d, u32 s) { env.Call(kClass329Assign, d, s); }},
      {"Class393", kClass393Create, [&](u32 d, u32 s) { env.Call(kClass393Assign, d, s); }},
  };
  std::vector<std::pair<u32, u32>> objects;  // source, destination
  for (const Case& c : cases) {
    // The two owners differ, so the later check of +4 shows that an assignment leaves the
    // destination's owner alone.
    objects.emplace_back(env.Call<u32>(c.creator, heap, 0x5555u), env.Call<u32>(c.creator, heap, 0x6666u));
  }
  // Class393's destination lives in a heap of its own, where its clone must go.
  const u32 other = world.NewBinnedHeap(0x40000, 0, "other");
  // 96 bytes is the Class393 size the load cases below use too. The object is placed by hand
  // because its creator would put it in `heap`, and the clone's heap could then not be told from
  // the source's.
  objects.back().second = world.Alloc(world.ArenaOf(other), 96, 16);
  env.Call(0x821DC310u, objects.back().second, 0x6666u);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto [source, destination] = objects[i];
    ASSERT_NE(source, 0u);
    ASSERT_NE(destination, 0u);
    // 0xF1 ends in binary 01 and the destination's 0x0C has bits 0 and 1 clear, so the result is
    // 0x0C | 0x01 = 0x0D. Copying the whole word would give 0xF1.
    g.Write<u32>(source + 8, 0xF1);
    g.Write<u32>(destination + 8, 0x0C);
    g.Write<u32>(source + 56, c.creator == kClass393Create ? NewLeaf(31, heap, source) : 2u);
    g.Write<u32>(source + 76, 0x76767676);
    c.assign(destination, source);
    EXPECT_EQ(g.Read<u32>(destination + 8), 0x0Du) << "bits 0-1 from the source, 2-31 kept";
    EXPECT_EQ(g.Read<u32>(destination + 4), 0x6666u);
    if (c.creator == kClass393Create) {
      // The clone must be owned (bit 0 clear), have an address of its own and carry the same
      // value, 31. Sharing the source's pointer would leave two ops owning one leaf.
      const u32 clone = g.Read<u32>(destination + 56);
      ASSERT_TRUE(clone != 0 && (clone & 1) == 0);
      EXPECT_NE(clone, g.Read<u32>(source + 56));
      EXPECT_EQ(g.Read<u32>(clone + script::testing::kLeafValue), 31u);
      EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), clone), other) << "the clone lives in the destination's heap";
      EXPECT_EQ(g.Read<u32>(destination + 76), 0x76767676u) << "the fourth lane moves with the vector";
    } else if (c.creator != kClass128Create) {
      EXPECT_EQ(g.Read<u32>(destination + 56), 2u);
    }
  }
}

// The second argument carries the flags: with bit 0 clear the members are released but the op's
// memory stays, so its words can still be read afterwards.
TEST_F(ReferenceSlotOpsTest, DeletingDestructorsReleaseOwnedMembersAndFreeOnlyWithBitZero) {
  op = env.Call<u32>(kClass393Create, heap, 0x5555u);
  g.Write<u32>(op + 56, NewLeaf(5, heap, op));
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(kClass393Delete, op, 0u), op);
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 5 deleted"}));
  // Destruction leaves the root vtable in the op. Class128 below differs and keeps its own.
  EXPECT_EQ(g.Read<u32>(op), 0x820009D4u);
  for (const u32 at : {kClass328Delete, kClass329Delete}) {
    op = env.Call<u32>(at == kClass328Delete ? kClass328Create : kClass329Create, heap, 0x5555u);
    EXPECT_EQ(env.Call<u32>(at, op, 1u), op);
    EXPECT_EQ(g.Read<u32>(op + 60), 0x820009D4u) << "the record goes back to the root table";
  }
  op = env.Call<u32>(kClass128Create, heap, 0x5555u);
  // +20 is the slot's element word, so the leaf's owner is the slot at op + 12 and not the op.
  g.Write<u32>(op + 20, NewLeaf(6, heap, op + 12));
  log.events.clear();
  EXPECT_EQ(Class128Delete(g, op, 0), op);
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 6 deleted"}));
  EXPECT_EQ(g.Read<u32>(op), 0x82011EE0u) << "the class's own vtable stays";
}

TEST_F(ReferenceSlotOpsTest, DescribeTextsExactly) {
  op = env.Call<u32>(kClass329Create, heap, 0x5555u);
  // The mode at +56 chooses what follows the slot's text: 0 adds the record's text, 1 the fixed "
  // mode one" and 2 nothing.
  for (const auto& [mode, text] : std::vector<std::pair<u32, std::string>>{
           {0, "[slot] rec=record"}, {1, "[slot] mode one"}, {2, "[slot]"}}) {
    g.Write<u32>(op + 56, mode);
    EXPECT_EQ(Describe(kClass329Describe), text) << mode;
  }
  op = env.Call<u32>(kClass128Create, heap, 0x5555u);
  EXPECT_EQ(Describe(kClass128Describe), "[slot]<128>");
  op = env.Call<u32>(kClass393Create, heap, 0x5555u);
  // Changes the middle lane alone, so the printed 1.5,-0.5,1.5 also proves the order of the lanes.
  g.Write<float>(op + 68, -0.5f);
  EXPECT_EQ(Describe(kClass393Describe), "[slot] el=? v=1.5,-0.5,1.5");
}


// The edges of the five reference-slot ops (ClassFD70105E with them): every
// version window edge of their loads, where a refused chunk leaves the op
// byte for byte as it was; a chunk whose end word points back before it; an
// owned element naming its own op; a record text longer than a local text.
class ReferenceSlotOpEdgesTest : public ReferenceSlotOpsTest {
 protected:
  // The base fills the record's slot 7 with a fixed name, so the replacement has to come after it.
  // The new fake reads `record_text` when it runs, which lets a test change the text between
  // describes.
  void SetUp() override {
    ReferenceSlotOpsTest::SetUp();
    // The record at +60 names itself with `record_text`.
    env.PutTitle<u32>(kRecordVtable + 4 * 7, env.AddFake().Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, record_text);
    }).address());
  }
  // Copies the guest bytes out, so a snapshot keeps its values when the op changes later.
  std::vector<u8> Bytes(u32 at, u32 size) {
    const u8* p = g.Host(at);
    return std::vector<u8>(p, p + size);
  }

  // One op class: `size` is the number of bytes compared when a chunk is refused, `slot` the
  // offset of its embedded slot, and `body` writes what follows the op base for a given version.
  struct LoadCase {
    std::string name;
    u32 creator, size, slot;
    u32 first, last;  // the accepted versions
    std::function<void(Writer&, u32)> body;
  };

  // The five loads and what each version of their chunks holds after the op base.
  static std::vector<LoadCase> LoadCases() {
    // Class328 and Class329 share this layout; `second_ref` adds the word that only Class329
    // reads.
    auto mode_op = [](bool second_ref) {
      return [second_ref](Writer& w, u32 v) {
        w.Word(0x51);  // the slot's word
        w.Word(1);     // the mode
        w.Word(0x60);  // the record's word
        // Here the obsolete chunk is empty, so the load must also get past a nested chunk that
        // holds no words.
        if (v == 5) w.End(w.Begin(2));
        if (second_ref) w.Word(0x80);
      };
    };
    return {
        {"Class128", kClass128Create, 56, 12, 1, 1, [](Writer& w, u32) { w.Word(0x51); }},
        {"Class328", kClass328Create, 80, 12, 5, 6, mode_op(false)},
        {"Class329", kClass329Create, 104, 12, 5, 6, mode_op(true)},
        {"Class393", kClass393Create, 96, 12, 1, 5,
         [](Writer& w, u32 v) {
           w.Word(0x51);
           if (v != 2) {
             for (const float f : {1.0f, 2.0f, 3.0f}) w.Word(std::bit_cast<u32>(f));
           }
           if (v >= 4) {
             MemberChunk(w, 44);
           } else {
             w.Word(5);
           }
           if (v == 1) w.Byte(1);
           if (v >= 5) w.Byte(0);
         }},
        {"ClassFD70105E", kFDCreate, 64, 16, 1, 1,
         [](Writer& w, u32) {
           // A word comes before the slot's own here, and the slot sits at +16 rather than +12.
           w.Word(2);
           w.Word(0x51);
           MemberChunk(w, 60);
         }},
    };
  }
  // Has the same order as LoadCases(), because the tests pair the two lists by index.
  std::vector<u32> Loads() {
    return {Host(Class128Load), Host(Class328Load), Host(Class329Load), Host(Class393Load), kFDLoad};
  }

  std::string record_text;
};

TEST_F(ReferenceSlotOpEdgesTest, EachVersionEdgeLoadsOrLeavesTheOpUnchangedAtTheChunkEnd) {
  const std::vector<u32> loads = Loads();
  const std::vector<LoadCase> cases = LoadCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const LoadCase& c = cases[i];
    // Goes one version past each edge: 0 to 2 for Class128, 4 to 7 for Class328. The versions are
    // unsigned, so `first` must be at least 1; with 0 the start would wrap around and the loop
    // would not run.
    for (u32 v = c.first - 1; v <= c.last + 1; ++v) {
      SCOPED_TRACE(fmt::format("{} version {}", c.name, v));
      op = env.Call<u32>(c.creator, heap, 0x5555u);
      ASSERT_NE(op, 0u);
      // Taken after construction and before the load, so a single byte written by a refused load
      // would show up.
      const std::vector<u8> before = Bytes(op, c.size);
      log.events.clear();
      const bool accepted = v >= c.first && v <= c.last;
      // Load() checks that the stream stands at the marker after the chunk.
      EXPECT_EQ(Load(loads[i], op, v, c.body), accepted ? 1u : 0u);
      if (!accepted) {
        EXPECT_EQ(Bytes(op, c.size), before);
        EXPECT_TRUE(log.events.empty());
        continue;
      }
      ASSERT_FALSE(log.events.empty());
      EXPECT_EQ(log.events.front(), fmt::format("slot loaded +{}", c.slot));
      // The fake stores its word 16 bytes into the slot: op+28 for a slot at +12, op+32 for
      // ClassFD70105E's at +16.
      EXPECT_EQ(g.Read<u32>(op + c.slot + 16), 0x51u) << "the slot read its word";
    }
  }
}

TEST_F(ReferenceSlotOpEdgesTest, AnEndWordBeforeTheChunkEndsTheFile) {
  const std::vector<u32> loads = Loads();
  const std::vector<LoadCase> cases = LoadCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const LoadCase& c = cases[i];
    SCOPED_TRACE(c.name);
    Writer w;
    w.Header();
    // One version past the window, so the load refuses the chunk and has to rely on its end word
    // to get past it.
    const size_t chunk = w.Begin(c.last + 1);
    OpBase(w);
    c.body(w, c.last);
    w.End(chunk);
    // Comes after End so that this value is the one left in the file.
    w.PutAt(chunk, 4);  // points back into the archive header
    w.Word(kMarker);
    // Counts the marker too, so a stream standing at `size` is at the very end of the file and not
    // at the marker.
    const u32 size = static_cast<u32>(w.bytes.size());
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    op = env.Call<u32>(c.creator, heap, 0x5555u);
    const std::vector<u8> before = Bytes(op, c.size);
    // A caller that loads until a load fails would re-read a chunk that moved
    // the stream backwards for ever; the second call finds the file's end.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(env.Call<u32>(loads[i], op, handle, heap), 0u);
      EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)), size);
    }
    EXPECT_EQ(Bytes(op, c.size), before);
    Close(handle);
  }
}

TEST_F(ReferenceSlotOpEdgesTest, AWalkEntersTheSlotAndAnElementNamingItsOwnOpEndsAtTheNestingCap) {
  // The element is entered through its own vtable. Since the op will be its own element, its visit
  // slot must lead to kFDVisit for the walk to recurse.
  env.PutTitle<u32>(kFDVtable + 4 * members::kSlotVisitMembers, kFDVisit);
  op = env.Call<u32>(kFDCreate, heap, 0x5555u);
  std::vector<std::pair<u32, u32>> reports;  // parent, node
  const u32 callback = env.AddFake().Does([&](PPCContext& c, u8*) { reports.emplace_back(c.r3.u32, c.r4.u32); }).address();
  // With its default (self-tagged) element the op reports itself and enters its slot only.
  log.events.clear();
  env.Call(kFDVisit, op, 0u, 0x7777u, callback, 0u, 0u);
  // The op reports itself; the second entry comes from the slot's faked walk, which calls the
  // callback with the op as parent.
  EXPECT_EQ(reports, (std::vector<std::pair<u32, u32>>{{0x7777u, op}, {op, op + 16}}));
  EXPECT_EQ(log.events, std::vector<std::string>{"slot walked +16"});
  reports.clear();
  log.events.clear();
  // Makes a cycle: each visit of the op finds the op again as its element, so nothing but the
  // nesting cap ends the walk.
  g.Write<u32>(op + 60, op);  // owned (bit 0 clear) and the op itself
  // The stack pointer must come back to this value, which shows that the nested visits unwound
  // completely.
  const u32 stack = env.ctx().r1.u32;
  env.Call(kFDVisit, op, 0u, 0x7777u, callback, 0u, 0u);
  EXPECT_EQ(env.ctx().r1.u32, stack);
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
  // Each level reports the op and (through the slot's walk) the slot; at the
  // deepest level the slot and the element are reported as edges, not entered.
  const u32 levels = members::kVisitNestingCap + 1;
  ASSERT_EQ(reports.size(), 2 * levels + 1);
  EXPECT_EQ(reports.front(), std::make_pair(0x7777u, op));
  for (u32 k = 1; k < reports.size(); ++k) {
    // Odd entries are the slot and even ones the op. Apart from the first, they have the op as
    // parent.
    EXPECT_EQ(reports[k], std::make_pair(op, k % 2 == 1 ? op + 16 : op)) << k;
  }
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "slot walked +16"), members::kVisitNestingCap);
  // Restores the self tag, so the op no longer owns itself.
  g.Write<u32>(op + 60, op | 1);
}

TEST_F(ReferenceSlotOpEdgesTest, Class329KeepsAtMostALocalTextOfTheRecordsText) {
  op = env.Call<u32>(kClass329Create, heap, 0x5555u);
  const u32 stack = env.ctx().r1.u32;
  // 255 is the longest text kept whole; 256 is the first to lose a character, and 1500 is far
  // beyond the limit. The last two must both come out as 255.
  for (const size_t length : {size_t{255}, size_t{256}, size_t{1500}}) {
    SCOPED_TRACE(length);
    record_text.assign(length, 'r');
    EXPECT_EQ(Describe(kClass329Describe), "[slot] rec=" + std::string(std::min<size_t>(length, 255), 'r'));
    // An overlong record text must not disturb the stack pointer either.
    EXPECT_EQ(env.ctx().r1.u32, stack);
  }
}

}  // namespace
}  // namespace corvale::guest::script::oplike
