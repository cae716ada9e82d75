// The versioned loads of Class285, Class308, Class714, Class645, Class796
// and Class224 over every edge of their version windows (old versions keep
// the members they do not store; Class285's, Class645's and Class224's
// obsolete data is consumed and dropped; Class308's obsolete member is
// created and deleted, and with a failing allocator the chunk is still left
// at its end), the sized passes of the seven classes, and Class113's
// construction, sized pass and colour.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/called_routines.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/tests/record_fakes.h"

namespace corvale::guest::script::oplike {
namespace {

using testing::Writer;

constexpr u32 kNoObject = 0xFFFF0000;  // an object record naming no object
// Vtable addresses of the records inside the ops. Records() names them for the log, apart from
// kObsoleteRecord, whose table SetUp fills by hand.
constexpr u32 kHolderVtable = 0x8200D4C4, kRecord308 = 0x8200DA28, kRecord645 = 0x8200D6D8,
              kObsoleteRecord = 0x8200D6A0, kPairRecord = 0x8200D610, kKindRecord = 0x82010848;
constexpr u32 kCreate285 = 0x82212850, kCreate308 = 0x82212A00, kCreate224 = 0x82212AD8, kCreate796 = 0x82212C88,
              kCreate714 = 0x82212F38, kCreate113 = 0x822131C0;

// Binds the extra vtable argument of Class645Load, which gives it the same four-argument shape as
// the other loads handed to HostLoad.
u32 Load645(Guest& g, u32 op, u32 stream, u32 heap) { return Class645Load(g, op, stream, heap, kObsoleteRecord); }

// One class's load: first and last bound the accepted versions, and size is the number of op bytes
// that must stay unchanged when a chunk is refused. The body writes the chunk as the given version
// stores it.
struct LoadCase {
  std::string name;
  u32 size, first, last;
  std::function<void(Writer&, u32)> body;
  // Checks the op after an accepted chunk of the version.
  std::function<void(u32)> check;
};

class SourceAndCameraLoadsTest : public testing::RecordOpsTest {
 protected:
  std::vector<std::pair<u32, std::string>> Records() const override {
    return {{testing::kSlotVtable, "slot"}, {testing::kRefVtable, "ref"}, {kHolderVtable, "holder"},
            {kRecord308, "c308"},           {kRecord645, "c645"},           {kPairRecord, "pair"},
            {kKindRecord, "kind"}};
  }
  void SetUp() override {
    RecordOpsTest::SetUp();
    // The obsolete record of Class645's version 3: its load reads a word and
    // makes the record own a leaf of that value.
    std::vector<u32> slots(15, 0);
    // Slot 5 acts as the record's load. The record arrives in r3 and the stream in r4. It takes
    // one word from the stream, puts a leaf of that value into the element word at record + 8 and
    // returns 1 for success. The word 333 therefore becomes leaf 333, which can be followed in the
    // log until its deletion.
    slots[5] = env.AddFake().Does([this](PPCContext& c, u8*) {
      const u32 record = c.r3.u32, value = NextWord(c.r4.u32);
      g.Write<u32>(record + 8, NewLeaf(value));
      c.r3.u64 = 1;
    }).address();
    // The 15 slots are four bytes each, so slot 5 lands at 0x8200D6B4. The others are 0, and the
    // obsolete record must not be called through them.
    for (u32 i = 0; i < slots.size(); ++i) env.PutTitle<u32>(kObsoleteRecord + 4 * i, slots[i]);
    create645 = 0x822130E8;  // Class645's creator
  }
  u32 New(u32 creator) { return op = env.Call<u32>(creator, heap, 0x5555u); }
  // Copies the raw guest bytes, so a snapshot taken before a load is not changed by it.
  std::vector<u8> Bytes(u32 at, u32 size) { return std::vector<u8>(g.Host(at), g.Host(at) + size); }
  // Looks for an exact event anywhere in the log and says nothing about order. It serves for
  // deletion events as well as loads.
  bool Loaded(const std::string& what) {
    for (const std::string& e : log.events) {
      if (e == what) return true;
    }
    return false;
  }
  // A heap record whose allocator answers 0 for every request.
  u32 FailingHeap() {
    // The allocator is reached through the heap record's word at +40, and its vtable entry at +16
    // is the fake that answers 0. The rest of the heap record is zeroed.
    const u32 record = env.Alloc(64), allocator = env.Alloc(16), vtable = env.Alloc(32);
    for (u32 b = 0; b < 64; b += 4) g.Write<u32>(record + b, 0);
    g.Write<u32>(record + 40, allocator);
    g.Write<u32>(allocator, vtable);
    g.Write<u32>(vtable + 16, env.AddFake().Does([](PPCContext& c, u8*) { c.r3.u64 = 0; }).address());
    return record;
  }

  // The written values mostly repeat the target offset, so a swapped or skipped member shows up as
  // a wrong number. MemberChunk(w, 60) must give Value(op, 60) == 60, and a record's word 0x64
  // logs as "slot loaded 64 +64". Each body must write in the order in which the load reads.
  std::vector<LoadCase> Cases() {
    return {
        {"Class285", 84, 4, 6,
         [](Writer& w, u32 v) {
           w.Word(0x12);
           if (v >= 5) w.Word(0x56);
           // Version 4 has neither the ref record nor the switch. It carries a nested chunk and
           // two bytes instead, none of which may end up in the op's switch at +80.
           if (v == 4) {
             const size_t nested = w.Begin(3);
             w.Word(0xDEADBEEF);
             w.End(nested);
             w.Byte(1);
             w.Byte(1);
           }
           if (v == 6) w.Byte(1);
         },
         [this](u32 v) {
           EXPECT_TRUE(Loaded("slot loaded 12 +12"));
           EXPECT_EQ(Loaded("ref loaded 56 +56"), v >= 5);
           EXPECT_EQ(g.Read<u8>(op + 80), v == 6 ? 1 : 7) << "the switch is stored in version 6 only";
         }},
        {"Class308", 140, 6, 9,
         [](Writer& w, u32 v) {
           w.Word(0x12);
           MemberChunk(w, 60);
           MemberChunk(w, 128);
           if (v >= 8) MemberChunk(w, 132);
           MemberChunk(w, 136);
           w.Word(0x64);
           // Before version 7 an object record stands where the c308 record is stored later.
           // Nothing is logged for c308 then, and the kind at +120 becomes 7.
           if (v < 7) {
             w.Word(kNoObject);
           } else {
             w.Word(0x108);
           }
           w.Word(2);
           // The obsolete member comes last in the chunk, after the word for +56. The check wants
           // both its load and its deletion in the log for versions 6 to 8, and not both for
           // version 9.
           if (v < 9) MemberChunk(w, 999);
         },
         [this](u32 v) {
           EXPECT_EQ(Value(op, 60), 60u);
           EXPECT_EQ(Value(op, 128), 128u);
           EXPECT_EQ(Value(op, 132), v >= 8 ? 132u : 0u);
           EXPECT_EQ(Value(op, 136), 136u);
           EXPECT_TRUE(Loaded("slot loaded 64 +64"));
           EXPECT_EQ(Loaded("c308 loaded 108 +108"), v >= 7);
           EXPECT_EQ(g.Read<u32>(op + 120), v < 7 ? 7u : 1u) << "the old inline form stores the kind 7";
           EXPECT_EQ(g.Read<u32>(op + 56), 2u);
           EXPECT_EQ(Loaded("leaf 999 loaded") && Loaded("leaf 999 deleted"), v < 9) << "the obsolete member is dropped";
         }},
        {"Class714", 80, 1, 3,
         [](Writer& w, u32 v) {
           w.Word(5);
           w.Word(0x16);
           w.Word(kNoObject);
           w.Word(kNoObject);
           MemberChunk(w, 68);
           if (v >= 2) LeafObject(w, 72);
           if (v == 3) w.Word(9);
         },
         [this](u32 v) {
           EXPECT_EQ(g.Read<u32>(op + 12), 5u);
           EXPECT_TRUE(Loaded("slot loaded 16 +16"));
           EXPECT_EQ(Value(op, 68), 68u);
           EXPECT_EQ(Value(op, 72), v >= 2 ? 72u : 0u);
           // The word at +76 is stored from version 3 on. For versions 1 and 2 the op keeps the 1
           // it was created with.
           EXPECT_EQ(g.Read<u32>(op + 76), v == 3 ? 9u : 1u);
         }},
        {"Class645", 116, 3, 4,
         [](Writer& w, u32 v) {
           // Version 3 puts the obsolete record ahead of everything else. If its word were not
           // consumed, 333 would be taken for the 5 that belongs at +12.
           if (v == 3) w.Word(333);  // the obsolete record
           // The stream order is not the offset order: the word for +20 comes before the member at
           // +96, and the word for +16 follows it.
           w.Word(5);
           w.Word(3);
           MemberChunk(w, 96);
           w.Word(0);
           if (v == 4) {
             w.Word(0x32);
             MemberChunk(w, 112);
             w.Word(0x76);
             MemberChunk(w, 104);
             MemberChunk(w, 108);
             MemberChunk(w, 100);
             // 0xFFFFFFFB is -5 as a signed word. It and the two zero bytes differ from the
             // created values -1, 1 and 1, which version 3 must leave in place.
             w.Word(0xFFFFFFFB);
             w.Byte(0);
             w.Byte(0);
           }
         },
         [this](u32 v) {
           EXPECT_EQ(g.Read<u32>(op + 12), 5u);
           EXPECT_EQ(g.Read<u32>(op + 20), 3u);
           EXPECT_EQ(Value(op, 96), 96u);
           EXPECT_EQ(g.Read<u32>(op + 16), 0u);
           EXPECT_EQ(Loaded("leaf 333 deleted"), v == 3) << "the obsolete record's element is deleted at once";
           for (const u32 at : {100u, 104u, 108u, 112u}) EXPECT_EQ(Value(op, at), v == 4 ? at : 0u) << at;
           EXPECT_EQ(Loaded("slot loaded 32 +32") && Loaded("c645 loaded 76 +76"), v == 4);
           EXPECT_EQ(g.Read<s32>(op + 28), v == 4 ? -5 : -1);
           EXPECT_EQ(g.Read<u8>(op + 24), v == 4 ? 0 : 1);
           EXPECT_EQ(g.Read<u8>(op + 25), v == 4 ? 0 : 1);
         }},
        {"Class796", 100, 1, 4,
         [](Writer& w, u32 v) {
           w.Word(0x12);
           w.Word(11);
           // A byte of 3 must be stored as 1, so the load normalises it and does not copy it.
           w.Byte(3);
           MemberChunk(w, 76);
           MemberChunk(w, 80);
           w.Word(0x80FF0000);
           w.Word(kNoObject);
           // Later versions append to the chunk: the handle at +92 from 2, the byte at +73 from 3
           // and the handle at +96 in 4. A record naming no object sets its handle to 0, so a
           // leftover 0x9292 or 0x9696 shows that the handle was not read.
           if (v >= 2) w.Word(kNoObject);
           if (v >= 3) w.Byte(1);
           if (v == 4) w.Word(kNoObject);
         },
         [this](u32 v) {
           EXPECT_TRUE(Loaded("holder loaded 12 +12"));
           EXPECT_EQ(g.Read<u32>(op + 68), 11u);
           EXPECT_EQ(g.Read<u8>(op + 72), 1);  // a bool
           EXPECT_EQ(Value(op, 76), 76u);
           EXPECT_EQ(Value(op, 80), 80u);
           EXPECT_EQ(g.Read<u32>(op + 84), 0x80FF0000u);
           EXPECT_EQ(g.Read<u32>(op + 92), v >= 2 ? 0u : 0x9292u);
           EXPECT_EQ(g.Read<u8>(op + 73), v >= 3 ? 1 : 0x73);
           EXPECT_EQ(g.Read<u32>(op + 96), v == 4 ? 0u : 0x9696u);
         }},
        {"Class224", 352, 15, 18,
         [](Writer& w, u32 v) {
           w.Word(0x12);
           // Version 18 inserts the handle and its word directly after the first record, so
           // everything that follows moves along in the stream compared with version 17.
           if (v == 18) {
             w.Word(kNoObject);
             w.Word(0x40);
           }
           w.Word(2);
           w.Word(0x48);
           w.Word(0x68);
           w.Name("first");
           // The member at +256 is stored before the one at +156. Ordering these two by offset
           // would exchange their values.
           MemberChunk(w, 256);
           MemberChunk(w, 156);
           w.Word(0x160);
           w.Name("second");
           for (const u32 at : {244, 248, 252}) MemberChunk(w, at);
           for (int b = 0; b < 3; ++b) w.Byte(1);
           w.Word(268);
           for (const u32 at : {272, 276}) MemberChunk(w, at);
           w.Word(280);
           for (const u32 at : {284, 288, 292, 296}) MemberChunk(w, at);
           w.Word(1);
           w.Word(0x304);
           w.Byte(1);
           w.Byte(1);
           // Versions 15 to 17 carry a nested chunk here that version 18 dropped. It has to be
           // passed over before the members at +324 onwards can be read correctly.
           if (v < 18) {
             const size_t nested = w.Begin(1);
             w.Word(0xDEADBEEF);
             w.End(nested);
           }
           MemberChunk(w, 324);
           MemberChunk(w, 328);
           // The three members are inserted in the middle, not appended. In versions 15 and 16 the
           // member at +344 directly follows the one at +328.
           if (v >= 17) {
             for (const u32 at : {332, 336, 340}) MemberChunk(w, at);
           }
           MemberChunk(w, 344);
           MemberChunk(w, 348);
           if (v >= 16) w.Byte(1);
         },
         [this](u32 v) {
           EXPECT_EQ(g.Read<u32>(op + 40), v == 18 ? 0x40u : 0x4040u) << "the handle's word from 18";
           EXPECT_EQ(g.Read<u32>(op + 44), 2u);
           EXPECT_EQ(Read(op + 116), "first");
           EXPECT_EQ(Read(op + 204), "second");
           // A sample from the runs of members. +348 is the last member stored, so a miscount
           // earlier in the chunk is likely to show there.
           for (const u32 at : {156u, 244u, 256u, 296u, 324u, 348u}) EXPECT_EQ(Value(op, at), at) << at;
           for (const u32 at : {332u, 336u, 340u}) EXPECT_EQ(Value(op, at), v >= 17 ? at : 0u) << at;
           EXPECT_EQ(g.Read<u32>(op + 300), 1u);
           EXPECT_TRUE(Loaded("kind loaded 304 +304"));
           EXPECT_EQ(g.Read<u8>(op + 265), v >= 16 ? 1 : 0x65);
         }},
    };
  }
  // Any name without a branch falls through to Class796, here and in Loader, so a new LoadCase
  // needs a branch in both.
  u32 Creator(const std::string& name) {
    if (name == "Class285") return kCreate285;
    if (name == "Class308") return kCreate308;
    if (name == "Class714") return kCreate714;
    if (name == "Class645") return create645;
    if (name == "Class224") return kCreate224;
    return kCreate796;
  }
  u32 Loader(const std::string& name) {
    if (name == "Class285") return HostLoad(Class285Load);
    if (name == "Class308") return HostLoad(Class308Load);
    if (name == "Class714") return HostLoad(Class714Load);
    if (name == "Class645") return HostLoad(Load645);
    // Class224's load is called at its guest address, while the other five are C++ functions
    // wrapped by HostLoad.
    if (name == "Class224") return 0x821E7E38;
    return HostLoad(Class796Load);
  }

  u32 create645 = 0;
};

TEST_F(SourceAndCameraLoadsTest, EachVersionWindowReadsWhatItsVersionStores) {
  for (const LoadCase& c : Cases()) {
    const u32 load = Loader(c.name);
    // Runs from one version below the window to one above it: Class285 with its window 4 to 6 is
    // tried with 3 to 7. Where the window starts at 1, the lower edge is version 0.
    for (u32 v = c.first - 1; v <= c.last + 1; ++v) {
      SCOPED_TRACE(fmt::format("{} version {}", c.name, v));
      // The marker 7 is neither 0 nor the 1 that version 6 stores, so a kept value can be told
      // from a written one. The markers below work the same way and must be set before the
      // snapshot is taken.
      New(Creator(c.name));
      // Values the old versions must keep.
      if (c.name == "Class285") g.Write<u8>(op + 80, 7);
      if (c.name == "Class796") {
        g.Write<u32>(op + 92, 0x9292);
        g.Write<u8>(op + 73, 0x73);
        g.Write<u32>(op + 96, 0x9696);
      }
      if (c.name == "Class224") {
        g.Write<u32>(op + 40, 0x4040);
        g.Write<u8>(op + 265, 0x65);
      }
      // Taken after the markers are written, so a refused load has to preserve those as well.
      const std::vector<u8> before = Bytes(op, c.size);
      log.events.clear();
      const bool accepted = v >= c.first && v <= c.last;
      // A refused version gets the body of the nearest accepted one: Class285's version 3 carries
      // the body of version 4. The chunk is well formed, which leaves the version number as the
      // reason for the refusal.
      EXPECT_EQ(Load(load, op, v, [&](Writer& w, u32) { c.body(w, std::clamp(v, c.first, c.last)); }), accepted ? 1u : 0u);
      if (accepted) {
        c.check(v);
      } else {
        EXPECT_TRUE(log.events.empty());
        EXPECT_EQ(Bytes(op, c.size), before) << "a refused chunk leaves the op as it was";
      }
    }
  }
}

TEST_F(SourceAndCameraLoadsTest, AnOldClass308ChunkWithoutRoomForItsObsoleteMemberStillEndsAtTheChunkEnd) {
  New(kCreate308);
  const u32 failing = FailingHeap();
  // This is the version 7 layout: no member for +132, which begins with version 8, but the c308
  // word 0x108 and the trailing obsolete member. The load still returns 1 although that member
  // cannot be created, and no load event for leaf 999 may appear.
  EXPECT_EQ(Load(HostLoad(Class308Load), op, 7, [](Writer& w, u32) {
    w.Word(0x12);
    MemberChunk(w, 60);
    MemberChunk(w, 128);
    MemberChunk(w, 136);
    w.Word(0x64);
    w.Word(0x108);
    w.Word(1);
    MemberChunk(w, 999);
  }, failing), 1u);
  EXPECT_EQ(g.Read<u32>(op + 56), 1u) << "the members before the obsolete one are read";
  EXPECT_FALSE(Loaded("leaf 999 loaded"));
}

TEST_F(SourceAndCameraLoadsTest, SizedPassesTakeTheirMembersInTheirOrders) {
  struct Case {
    std::string name;
    u32 creator;
    std::function<void(u32)> pass;
    std::vector<std::string> events;
  };
  // Both helpers give a pass the same shape, one calling a guest address and the other a C++
  // function. They read op when the pass runs, not when the table is built, so the table can exist
  // before New has created any op.
  auto bound = [this](u32 at) { return [this, at](u32 handle) { env.Call(at, op, handle); }; };
  auto host = [this](void (*fn)(Guest&, u32, u32)) { return [this, fn](u32 handle) { fn(g, op, handle); }; };
  const std::vector<Case> cases = {
      {"Class285", kCreate285, bound(0x821E51D8), {"slot sized +12", "ref sized +56"}},
      {"Class308", kCreate308, bound(0x821E5938), {"slot sized +12", "slot sized +64", "c308 sized +108"}},
      {"Class224", kCreate224, bound(0x821E7BE8),
       {"pair sized +12", "kind sized +48", "slot sized +68", "slot sized +160", "kind sized +304"}},
      {"Class796", kCreate796, bound(0x821E9680), {"holder sized +12"}},
      {"Class714", kCreate714, host(Class714LoadSized), {"slot sized +16"}},
      {"Class645", 0, bound(0x821EB910), {"slot sized +32", "c645 sized +76"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    New(c.creator != 0 ? c.creator : create645);
    // The ops are freshly created and their elements empty, so only the inner records log
    // anything.
    EXPECT_EQ(SizedEvents(c.pass), c.events);
  }
}

// Every step of the sized passes in order: the trace hook's argument (a
// word or byte, or the address of a name handed first), each owned
// element's nested block, each handle's target and each record's pass. The
// traced fields hold their offsets (bytes past 255 hold the offset less 200).
// The hook does nothing with its argument, and the member rows hand a byte
// on as the word at its address: the log takes such a word's leading byte.
TEST_F(SourceAndCameraLoadsTest, SizedPassesHandEveryMemberToItsStepInOrder) {
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([this](PPCContext& c, u8*) {
    // The hook is called in two ways. A first argument strictly inside op and op + 0x200 is taken
    // as a name's address and logged by offset, such as "hook +116". The 512 bytes cover the
    // largest op here, Class224 with 352.
    const bool address_first = c.r3.u32 > op && c.r3.u32 < op + 0x200;
    // A byte holding 80 that arrives as the word at its address reads 0x50xxxxxx, and shifting by
    // 24 gives 80 again. Word fields such as 268 stay below the limit and are logged unchanged.
    const u32 value = c.r4.u32 > 0xFFFFFF ? c.r4.u32 >> 24 : c.r4.u32;
    log.events.push_back(address_first ? fmt::format("hook {}", Name(c.r3.u32)) : fmt::format("hook {}", value));
  });
  // With this routine faked, a member is logged by its offset even when it is empty, so no leaves
  // have to be planted.
  env.FakeAt(AddressOf(guest::script::routine::LoadSizedPolymorphicMember)).Does([this](PPCContext& c, u8*) {
    log.events.push_back(fmt::format("member {}", Name(c.r3.u32)));
  });
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([this](PPCContext& c, u8*) {
    log.events.push_back(fmt::format("handle {}", Name(c.r3.u32)));
  });
  auto members = [](std::initializer_list<u32> at) {
    std::vector<std::string> out;
    for (const u32 a : at) out.push_back(fmt::format("member +{}", a));
    return out;
  };
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    std::string name;
    u32 creator, pass;
    std::vector<u32> words, bytes;
    std::vector<std::string> events;
  };
  // In Class224's list "hook 60" to "hook 65" are the bytes at +260 to +265, not fields at +60 to
  // +65. The words listed for a class receive their own offset, so "hook 268" is the field at
  // +268.
  const std::vector<Case> cases = {
      {"Class285", kCreate285, 0x821E51D8, {}, {80}, {"hook 0", "slot sized +12", "ref sized +56", "hook 80"}},
      {"Class308", kCreate308, 0x821E5938, {56}, {},
       join({{"hook 0", "slot sized +12"}, members({60, 128, 132, 136}), {"slot sized +64", "c308 sized +108", "hook 56"}})},
      {"Class224", kCreate224, 0x821E7BE8, {40, 44, 268, 280, 300}, {260, 261, 262, 263, 264, 265},
       join({{"hook 0", "pair sized +12", "handle +36", "hook 40", "hook 44", "kind sized +48", "slot sized +68",
              "hook +116"},
             members({256, 156}), {"slot sized +160", "hook +204"}, members({244, 248, 252}),
             {"hook 60", "hook 61", "hook 62", "hook 268"}, members({272, 276}), {"hook 280"},
             members({284, 288, 292, 296}), {"hook 300", "kind sized +304", "hook 63", "hook 64"},
             members({324, 328, 332, 336, 340, 344, 348}), {"hook 65"}})},
      {"Class796", kCreate796, 0x821E9680, {68, 84}, {72, 73},
       join({{"hook 0", "holder sized +12", "hook 68", "hook 72"}, members({76, 80}),
             {"hook 84", "handle +88", "handle +92", "hook 73", "handle +96"}})},
      {"Class645", 0, 0x821EB910, {12, 16, 20, 28}, {24, 25},
       join({{"hook 0", "hook 12", "hook 20", "member +96", "hook 16", "slot sized +32", "member +112",
              "c645 sized +76"},
             members({104, 108, 100}), {"hook 28", "hook 24", "hook 25"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    New(c.creator != 0 ? c.creator : create645);
    for (const u32 at : c.words) g.Write<u32>(op + at, at);
    // 260 does not fit a byte and would be cut to 4, so 200 is subtracted and it is stored as 60.
    // The results 60 to 65 do not collide with Class224's words 40, 44, 268, 280 and 300.
    for (const u32 at : c.bytes) g.Write<u8>(op + at, static_cast<u8>(at > 255 ? at - 200 : at));
    EXPECT_EQ(SizedEvents([&](u32 handle) { env.Call(c.pass, op, handle); }), c.events);
  }
}

TEST_F(SourceAndCameraLoadsTest, Class113StartsDisabledAndReadsNoSlotPastItsCount) {
  New(kCreate113);
  EXPECT_EQ(g.Read<u32>(op + 8), 1u) << "created disabled";
  const u32 array = g.Read<u32>(op + 20);
  ASSERT_NE(array, 0u);
  // The array's element count is kept in the word just before its first slot.
  EXPECT_EQ(g.Read<u32>(array - 4), 3u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(array + 4 * i), 0u);
  EXPECT_EQ(g.Read<u32>(op + 24), op);

  // Slot 1 holds a leaf; a shorter array hides the leaf of its slot 2.
  g.Write<u32>(array + 4, NewLeaf(1));
  // Slots 0 and 2 are still null and are passed over without an event.
  EXPECT_EQ(SizedEvents([&](u32 handle) { Class113LoadSized(g, op, handle); }), std::vector<std::string>{"leaf 1 sized"});
  g.Write<u32>(array + 8, NewLeaf(2));
  // Slot 2 now holds a leaf, but with the count lowered to 2 the pass must stop after slot 1. This
  // shows that it goes by the stored count and not by a fixed three.
  g.Write<u32>(array - 4, 2);
  EXPECT_EQ(SizedEvents([&](u32 handle) { Class113LoadSized(g, op, handle); }), std::vector<std::string>{"leaf 1 sized"});
  // Puts the count back so that it matches the three slots again.
  g.Write<u32>(array - 4, 3);

  const u32 colour = env.Alloc(4);
  // The colour goes to the address passed in, and none of its bytes comes from the 0x1234 placed
  // at +12.
  g.Write<u32>(op + 12, 0x1234);
  Class113GetColour(g, colour, op);
  EXPECT_EQ(g.Read<u32>(colour), 0xFF008000u);
  // Guest words are big-endian, so the byte at the lowest address is the top one, 0xFF.
  EXPECT_EQ(g.Read<u8>(colour), 255);
}

}  // namespace
}  // namespace corvale::guest::script::oplike
