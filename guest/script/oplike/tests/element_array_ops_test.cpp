// Class192, Class267, Class768, Class507, Class332, Class335, Class472 and
// Class269's creator: construction defaults, version windows on archives
// from the archive writer, sized passes, walks, destruction, copies and
// describe texts; and the methods of op classes kept elsewhere (Class448 and
// Class529 destruction, Class529's walk, Class118's list position text,
// Class115's describe, Class385's evaluate, Class671's copy).
#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/ops/tests/op_chunks.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::oplike {
namespace {

using ops::testing::kMarker;
using ops::testing::Writer;
using script::testing::kLeafVtable;

// Two names share 0x82010848, so the fakes put there for the record of Class472 also serve the
// record of Class448.
constexpr u32 kSlotVtable = 0x82010548, kRefVtable = 0x8200D490, kRecord335Vtable = 0x8200D7C8,
              kRecord472Vtable = 0x82010848, kRecord448Vtable = 0x82010848, kRecord529Vtable = 0x8200D818;
constexpr u32 kClass335Create = 0x822117D8, kClass192Create = 0x822118B0, kClass267Create = 0x82211AA8,
              kClass768Create = 0x82211C70, kClass507Create = 0x82211E50, kClass472Create = 0x82212130;
// The vtable that an object or embedded record is left with after its destruction, as long as its
// memory is not freed.
constexpr u32 kRoot = 0x820009D4;

// Fills the vtables of embedded members and leaves with fakes that log by offset or value. A test
// creates an op, stores it in `op`, runs one method and compares the log or the text, so the
// expected lists show both which members were reached and in what order.
class ElementArrayOpsTest : public ops::testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    // Short marks for the title's strings, so that an expected text can be read as its parts. The
    // describes tested through guest addresses take their separators and formats from here.
    for (const auto& [at, t] : std::vector<std::pair<u32, const char*>>{
             {0x8200A348, "?"}, {0x82000E3C, ""}, {0x82000EFC, "/"}, {0x8200907C, ")"}, {0x82008C6C, ","},
             {0x82000D54, "none"}, {0x82000D5C, "%d"}, {0x82009EDC, "%s%s"}, {0x8201276C, " short"},
             {0x82012780, " second=%s"}, {0x820127FC, "<%s>"}, {0x82012814, "{%s}"}, {0x8200C4E4, " %s:"},
             {0x82000ACC, "lang"}, {0x820125A0, " A="}, {0x8200E87C, " ["}, {0x8200E874, "]"}, {0x8201258C, " flag"},
             {0x8200E884, ";"}, {0x82012E04, "oth"}, {0x82012E00, "cur"}}) {
      env.PutTitleText(at, t);
    }
    // The embedded records: each load reads one word into +16 and is logged;
    // sized loads, walks and describes are logged by their offset.
    for (const auto& [vtable, name] : std::vector<std::pair<u32, std::string>>{
             {kSlotVtable, "slot"}, {kRefVtable, "ref"}, {kRecord335Vtable, "record"}, {kRecord472Vtable, "record"},
             {kRecord529Vtable, "record"}}) {
      // Fifteen entries reach up to slot 14, the describe. Slots without a fake stay 0 in the
      // table.
      std::vector<u32> slots(15, 0);
      slots[0] = script::testing::kLeafGetType;
      slots[4] = env.AddFake().Does([this, name](PPCContext& c, u8*) { Note(name + " sized", c.r3.u32); }).address();
      slots[5] = env.AddFake().Does([this, name](PPCContext& c, u8*) {
        // The word goes to +16 of the member itself, which is where the load tests look for it: a
        // slot at op+12 leaves its word at op+28, a reference at op+80 at op+96.
        g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), c.r3.u32 + 16);
        Note(name + " loaded", c.r3.u32);
        // A result of 1 tells the caller that this member was loaded, so its load goes on to the
        // next one.
        c.r3.u64 = 1;
      }).address();
      slots[11] = env.AddFake().Does([this, name](PPCContext& c, u8*) {
        Note(name + " walked", c.r3.u32);
        // The walk's arguments are the member in r3, the parent in r5, the callback in r6 and the
        // callback's own argument in r7. The callback gets parent first and member second, as the
        // `report` fake expects.
        if (c.r6.u32 != 0) env.Call(c.r6.u32, c.r5.u32, c.r3.u32, c.r7.u32);
      }).address();
      slots[14] = env.AddFake().Does([this, name](PPCContext& c, u8*) {
        // The offset is taken from `op`, so `op` must already name the object being described.
        Append(c.r4.u32, fmt::format("[{} +{}]", name, c.r3.u32 - op));
      }).address();
      for (u32 i = 0; i < slots.size(); ++i) env.PutTitle<u32>(vtable + 4 * i, slots[i]);
    }
    // Leaves walk, evaluate to their value and describe themselves on one line.
    env.PutTitle<u32>(kLeafVtable + 4 * 11, env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("leaf {} walked", g.Read<u32>(c.r3.u32 + 12)));
    }).address());
    // The result goes to f1, where a float is returned. Class335's describe uses it to compare an
    // element with the default value.
    env.PutTitle<u32>(kLeafVtable + 4 * 13, env.AddFake().Does([this](PPCContext& c, u8*) {
      c.f[1] = static_cast<float>(g.Read<s32>(c.r3.u32 + 12));
    }).address());
    env.PutTitle<u32>(kLeafVtable + 4 * 25, env.AddFake().Does([this](PPCContext& c, u8*) {
      Append(c.r4.u32, fmt::format("<{}>", g.Read<u32>(c.r3.u32 + 12)));
    }).address());
    // The callback handed to the walks: r4 is the object reported and r3 the object that holds it.
    report = env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("report {} from {}", Name(c.r4.u32), Name(c.r3.u32)));
    }).address();
  }

  // Logs the address as an offset from `op`, so a call on another object than the current one
  // would show as a wrong number.
  void Note(const std::string& what, u32 at) { log.events.push_back(fmt::format("{} +{}", what, at - op)); }
  void Append(u32 text, const std::string& what) { std::strcat(reinterpret_cast<char*>(g.Host(text)), what.c_str()); }
  // The order of the tests matters: 0x7777 is only a number passed as the parent and must be
  // recognised before the last line reads memory at the address. Addresses inside the first 200
  // bytes after the op are given as offsets, others as leaves by their value.
  std::string Name(u32 at) {
    if (at == op) return "op";
    if (at == 0x7777) return "parent";
    if (at > op && at < op + 200) return fmt::format("+{}", at - op);
    return fmt::format("leaf {}", g.Read<u32>(at + 12));
  }
  // Gives a host load function a guest address, since the archive helper calls the load it is
  // given through such an address.
  u32 Host(u32 (*load)(Guest&, u32, u32, u32)) {
    return env.AddFake().Does([this, load](PPCContext& c, u8*) { c.r3.u64 = load(g, c.r3.u32, c.r4.u32, c.r5.u32); }).address();
  }
  // Takes a new buffer for each call, so a text does not continue the one before it.
  std::string Describe(const std::function<void(u32)>& describe) {
    const u32 out = env.Alloc(2048);
    describe(out);
    return reinterpret_cast<const char*>(g.Host(out));
  }
  // The op holds the array's address and the array its count in the word before entry 0. A null
  // entry is returned as 0 and any other as its leaf's value, so the tests give array leaves
  // values other than 0 to tell the two apart.
  std::vector<u32> Entries(u32 at) {
    const u32 data = g.Read<u32>(op + at);
    std::vector<u32> out;
    if (data == 0) return out;
    for (u32 i = 0; i < g.Read<u32>(data - 4); ++i) {
      const u32 e = g.Read<u32>(data + 4 * i);
      out.push_back(e == 0 ? 0 : g.Read<u32>(e + 12));
    }
    return out;
  }
  // A Class332 as its constructor leaves it (its vtable is the test's).
  u32 NewClass332() {
    const u32 at = NewOp(112, 0x82007900, {});
    // Each slot takes 44 bytes: the first runs from +24 to +67 and the second from +68 to +111,
    // the end of the 112-byte op.
    for (const u32 slot : {24u, 68u}) {
      g.Write<u32>(at + slot, kSlotVtable);
      g.Write<u32>(at + slot + 4, at);
      // The slot's own address with bit 0 set is an empty word keyed by the slot: it owns nothing
      // yet and still names its owner.
      g.Write<u32>(at + slot + 8, (at + slot) | 1);
      g.Write<u8>(at + slot + 12, 1);
      // The reference inside the slot starts at the slot's +20; its second word names the slot,
      // and its element word at +40 is empty and keyed by the slot too.
      g.Write<u32>(at + slot + 20, kRefVtable);
      g.Write<u32>(at + slot + 24, at + slot);
      g.Write<u32>(at + slot + 40, (at + slot) | 1);
    }
    return at;
  }
  // Whether the heap block that holds `at` is free.
  bool IsFree(u32 at) {
    for (const auto& b : world.Blocks(world.ArenaOf(heap))) {
      // Tests whether the address lies in the block's range, so it does not have to be the block's
      // first byte. An address in no block gives false.
      if (at >= b.address && at < b.address + b.size) return b.free;
    }
    return false;
  }
  // Opens an archive whose first word after the header is the marker and runs the pass on it. The
  // members' fakes read nothing, so the marker must still be the next word afterwards.
  void Sized(const std::function<void(u32)>& pass) {
    Writer w;
    w.Header();
    w.Word(kMarker);
    const u32 handle = Open(w);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(handle, 0u);
    log.events.clear();
    pass(handle);
    EXPECT_EQ(NextWord(handle), kMarker) << "the sized pass reads nothing of its own";
    Close(handle);
  }

  // The object under test. The fakes read it at the moment they run, so it has to be set before a
  // method is called and again for each new object.
  u32 op = 0;
  u32 report = 0;
};

// ---------------------------------------------------------------------------
// Construction

TEST_F(ElementArrayOpsTest, ConstructionGivesEachClassItsDefaults) {
  // Marks table values that depend on where the op was allocated. kTagged | 1 means op | 1, an
  // empty word keyed by the op, and kTagged | 65 means op + 65, the address of the record at +64
  // with bit 0 set. The vtable addresses in the table do not have this bit, so they compare as
  // they stand.
  constexpr u32 kTagged = 0x40000000;  // the value is op + low bits
  struct Case {
    std::string name;
    u32 creator, vtable;
    std::vector<u32> slots;  // offsets of reference slots
    // The byte at the slot's +12, which is 0 in both slots of Class507 and 1 in the other classes
    // here.
    u8 slot_flag;
    std::vector<std::pair<u32, u32>> words;
    u32 entries = 0;      // offset of a four-entry array, or 0
    u32 constructor = 0;  // with creator 0: run over a block of this size
    u32 size = 0;
  };
  for (const Case& c : {
           Case{"Class192", kClass192Create, 0x820125B0, {12}, 1,
                {{56, kRefVtable}, {60, kTagged}, {76, kTagged | 1}, {84, kTagged}, {88, kTagged | 1}, {92, 0}}, 80},
           Case{"Class267", kClass267Create, 0x82012620, {12}, 1,
                {{56, kRefVtable}, {76, kTagged | 1}, {80, kRefVtable}, {100, kTagged | 1}, {108, kTagged}, {112, kTagged | 1}}, 104},
           Case{"Class768", kClass768Create, 0x82012690, {12}, 1,
                {{76, kTagged | 1}, {80, kRefVtable}, {84, kTagged}, {100, kTagged | 1}, {104, kTagged | 1}, {108, kTagged | 1}}},
           Case{"Class507", kClass507Create, 0x82012700, {16, 60}, 0, {{12, 0}, {140, 0}, {144, kTagged | 1}}},
           Case{"Class335", kClass335Create, 0x82012520, {16}, 1,
                {{12, 0}, {60, kTagged | 1}, {64, kRecord335Vtable}, {68, kTagged}, {72, kTagged | 65}, {76, 7}, {80, 0},
                 {84, kTagged | 1}, {88, kTagged | 1}, {92, kTagged | 1}}},
           Case{"Class472", kClass472Create, 0x82012868, {12, 84}, 1,
                {{56, 0}, {60, 0}, {64, kRecord472Vtable}, {72, kTagged | 65}, {76, 7}, {80, 0}, {164, 0}}},
           // Its creator makes nothing while its table is not known: its
           // constructor runs over a block that the arena held.
           Case{"Class332", 0, kNoTable, {24, 68}, 1, {{12, 0}, {16, 0}, {20, 0}}, 0, 0x821E3090, 112},
       }) {
    SCOPED_TRACE(c.name);
    if (c.creator != 0) {
      op = env.Call<u32>(c.creator, heap, 0x5555u);
    } else {
      op = world.Alloc(world.ArenaOf(heap), c.size);
      // Fills the block with a pattern first, so a word that the constructor fails to set is found
      // as 0xABABABAB instead of passing as 0 by chance.
      for (u32 b = 0; b < c.size; b += 4) g.Write<u32>(op + b, 0xABABABAB);
      // The constructor returns the block it was given, as the creators return their new object.
      EXPECT_EQ(env.Call<u32>(c.constructor, op, 0x5555u), op);
    }
    ASSERT_NE(op, 0u);
    EXPECT_EQ(g.Read<u32>(op), c.vtable);
    EXPECT_EQ(g.Read<u32>(op + 4), 0x5555u);
    EXPECT_EQ(g.Read<u32>(op + 8), 0u);
    for (const u32 s : c.slots) {
      EXPECT_EQ(g.Read<u32>(op + s), kSlotVtable) << "+" << s;
      // The slot's owner word has to be the op itself, without bit 0, unlike the element words
      // that carry the bit.
      EXPECT_EQ(g.Read<u32>(op + s + 4), op) << "the slot's owner, +" << s;
      EXPECT_EQ(g.Read<u8>(op + s + 12), c.slot_flag) << "+" << s;
      EXPECT_EQ(g.Read<u8>(op + s + 13), 0) << "+" << s;
      EXPECT_EQ(g.Read<u8>(op + s + 14), 0) << "+" << s;
      EXPECT_EQ(g.Read<u32>(op + s + 40), (op + s) | 1) << "the slot's ElementRef is keyed by the slot";
    }
    for (const auto& [at, value] : c.words) {
      // For Class192 the entry {76, kTagged | 1} expects op | 1 at +76, while {92, 0} expects a
      // plain zero at +92.
      EXPECT_EQ(g.Read<u32>(op + at), (value & kTagged) ? op + (value & ~kTagged) : value) << "+" << at;
    }
    if (c.entries != 0) {
      EXPECT_EQ(Entries(c.entries), (std::vector<u32>{0, 0, 0, 0})) << "four null entries";
    }
  }
  // Class269: 24 bytes, three zero words and 255 at +20; no object when the
  // arena has no room.
  const u32 small = Class269Create(g, heap, 0x5555u);
  ASSERT_NE(small, 0u);
  EXPECT_EQ(g.Read<u32>(small), 0x8200F418u);
  EXPECT_EQ(g.Read<u32>(small + 4), 0x5555u);
  for (const u32 at : {8u, 12u, 16u}) EXPECT_EQ(g.Read<u32>(small + at), 0u) << "+" << at;
  EXPECT_EQ(g.Read<u8>(small + 20), 255);
  // A small heap of its own, so that running it full does not disturb the others. The loop ends at
  // the first refusal, and one more call shows that the creator keeps returning 0.
  const u32 full = world.NewBinnedHeap(0x100, 0, "full");
  while (Class269Create(g, full, 0) != 0) {
  }
  EXPECT_EQ(Class269Create(g, full, 0), 0u);
}

// ---------------------------------------------------------------------------
// Version windows

TEST_F(ElementArrayOpsTest, Class267CutsAndPadsItsStoredEntriesToFour) {
  // The guest address is made once and serves both loops, as it depends on the function and not on
  // the op.
  const u32 load = Host(Class267Load);
  for (const u32 stored : {6u, 2u}) {
    SCOPED_TRACE(stored);
    op = env.Call<u32>(kClass267Create, heap, 0x5555u);
    log.events.clear();
    // The stream holds one word for each of the three embedded members, then the count, the
    // entries and the last element. With six entries, 10 to 13 stay and 14 and 15 are deleted;
    // with two, the array becomes 10, 11, 0, 0.
    EXPECT_EQ(Load(load, op, 3, [&](Writer& w, u32) {
      w.Word(0x51);
      w.Word(0x52);
      w.Word(0x53);
      w.Word(stored);
      for (u32 i = 0; i < stored; ++i) LeafObject(w, 10 + i);
      LeafObject(w, 99);
    }), 1u);
    EXPECT_EQ(Entries(104), stored == 6 ? (std::vector<u32>{10, 11, 12, 13}) : (std::vector<u32>{10, 11, 0, 0}));
    // This leaf follows the entries in the stream. It comes out right only if all stored entries
    // were read, also those that do not fit in the array.
    EXPECT_EQ(Value(op, 112), 99u);
    EXPECT_EQ(g.Read<u32>(op + 28), 0x51u);
    EXPECT_EQ(g.Read<u32>(op + 96), 0x53u);
    EXPECT_EQ(Deletions(), stored == 6 ? (std::vector<std::string>{"leaf 14 deleted", "leaf 15 deleted"})
                                       : std::vector<std::string>{});
  }
  // The versions on either side of 3 are refused before a member is read: otherwise the slot's
  // fake would have put 0x51 at +28.
  for (const u32 version : {2u, 4u}) {
    op = env.Call<u32>(kClass267Create, heap, 0x5555u);
    EXPECT_EQ(Load(load, op, version, [&](Writer& w, u32) { w.Word(0x51); }), 0u) << version;
    EXPECT_EQ(g.Read<u32>(op + 28), 0u);
  }
}

// Each case gives the version, the bytes that version stores and what must be in the op
// afterwards. The versions next to the accepted range are included, so both ends of each window
// are fixed.
TEST_F(ElementArrayOpsTest, EachClassTakesItsVersionsOnly) {
  struct Case {
    std::string name;
    u32 creator;  // 0: Class332
    u32 (*load)(Guest&, u32, u32, u32);
    u32 version;
    bool accepted;
    // Writes only what that version stores. For a refused version it writes one word, which the
    // load must leave alone.
    std::function<void(Writer&)> body;
    std::function<void()> check;
  };
  // The checks use `op` through `this`, so they see the object the loop has just created and not
  // the value from when the table was built.
  const std::vector<Case> cases = {
      {"Class192 v6", kClass192Create, Class192Load, 6, true, [](Writer& w) {
         w.Word(0x51); w.Word(0x52); w.Word(1); LeafObject(w, 7); LeafObject(w, 8); w.Word(0xDEAD); w.Byte(1);
       }, [&] {
         EXPECT_EQ(g.Read<u32>(op + 92), 2u) << "a set bool becomes 2";
         // One entry was stored; the array still has four, the other three null.
         EXPECT_EQ(Entries(80), (std::vector<u32>{7, 0, 0, 0}));
         EXPECT_EQ(Value(op, 88), 8u);
       }},
      {"Class192 v7", kClass192Create, Class192Load, 7, true, [](Writer& w) {
         w.Word(0x51); w.Word(0x52); w.Word(0); LeafObject(w, 8); w.Word(0xDEAD); w.Word(5);
       }, [&] { EXPECT_EQ(g.Read<u32>(op + 92), 5u); }},
      {"Class192 v8", kClass192Create, Class192Load, 8, true, [](Writer& w) {
         w.Word(0x51); w.Word(0x52); w.Word(0); LeafObject(w, 8); w.Word(6);
       }, [&] { EXPECT_EQ(g.Read<u32>(op + 92), 6u) << "no obsolete word"; }},
      {"Class192 v5", kClass192Create, Class192Load, 5, false, [](Writer& w) { w.Word(0x51); }, [] {}},
      {"Class192 v9", kClass192Create, Class192Load, 9, false, [](Writer& w) { w.Word(0x51); }, [] {}},
      {"Class768 v1", kClass768Create, Class768Load, 1, true, [](Writer& w) {
         w.Word(0x51); w.Word(0x52); MemberChunk(w, 3);
       }, [&] {
         // Version 1 stores one element, version 2 adds the one at +108 and version 3 adds the
         // reference at +80, whose word arrives at +96.
         EXPECT_EQ(Value(op, 104), 3u);
         EXPECT_EQ(g.Read<u32>(op + 108), op | 1);
         EXPECT_EQ(g.Read<u32>(op + 96), 0u) << "no second ElementRef before version 3";
       }},
      {"Class768 v2", kClass768Create, Class768Load, 2, true, [](Writer& w) {
         w.Word(0x51); w.Word(0x52); MemberChunk(w, 3); MemberChunk(w, 4);
       }, [&] { EXPECT_EQ(Value(op, 108), 4u); EXPECT_EQ(g.Read<u32>(op + 96), 0u); }},
      {"Class768 v3", kClass768Create, Class768Load, 3, true, [](Writer& w) {
         w.Word(0x51); w.Word(0x52); MemberChunk(w, 3); MemberChunk(w, 4); w.Word(0x53);
       }, [&] { EXPECT_EQ(g.Read<u32>(op + 96), 0x53u); }},
      {"Class768 v4", kClass768Create, Class768Load, 4, false, [](Writer& w) { w.Word(0x51); }, [] {}},
      {"Class507 v1", kClass507Create, Class507Load, 1, true, [](Writer& w) {
         // The mode, a word for each of the slots at +16 and +60, then the name as its length and
         // characters, two halves and the element. The second half, 0x7777, is a key that the load
         // must not keep.
         w.Word(0x0C); w.Word(0x51); w.Word(0x52); w.Word(3); for (char ch : std::string("abc")) w.Byte(static_cast<u8>(ch)); w.Half(3); w.Half(0x7777); MemberChunk(w, 5);
       }, [&] {
         EXPECT_EQ(g.Read<u32>(op + 12), 0x0Cu);
         EXPECT_EQ(g.Read<u32>(op + 76), 0x52u);
         // The name lies in the op itself at +104 and is terminated there, though the stream has
         // only the length and the three characters.
         EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(op + 104)), "abc");
         EXPECT_NE(g.Read<u16>(op + 142), 0x7777) << "the key comes from the text";
         EXPECT_EQ(Value(op, 144), 5u);
       }},
      {"Class507 v2", kClass507Create, Class507Load, 2, false, [](Writer& w) { w.Word(0x0C); }, [&] {
         EXPECT_EQ(g.Read<u32>(op + 12), 0u) << "the members stay as they were";
       }},
      {"Class335 v3", kClass335Create, Class335Load, 3, true, [](Writer&) {}, [&] {
         EXPECT_EQ(g.Read<u32>(op + 60), op | 1) << "base data only";
       }},
      {"Class335 v5", kClass335Create, Class335Load, 5, true, [](Writer& w) {
         // Versions before 6 store no element for +84: the four elements of version 6 are 1, 2, 3
         // and 4 for +60, +84, +88 and +92, and here the 2 is left out.
         w.Word(2); w.Word(0x51); MemberChunk(w, 1); w.Word(0x52); MemberChunk(w, 3); MemberChunk(w, 4);
       }, [&] {
         // 0x4445 is the old element's owner 0x4444 with bit 0 set. The load thus leaves an empty
         // word there and deletes the leaf that the op had owned.
         EXPECT_EQ(g.Read<u32>(op + 84), 0x4445u) << "the owned element gives way to a reference keyed by its owner";
         EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 9 deleted"}));
         EXPECT_EQ(Value(op, 92), 4u);
         EXPECT_EQ(g.Read<u8>(op + 96), 0);
       }},
      {"Class335 v6", kClass335Create, Class335Load, 6, true, [](Writer& w) {
         w.Word(2); w.Word(0x51); MemberChunk(w, 1); w.Word(0x52); MemberChunk(w, 2); MemberChunk(w, 3); MemberChunk(w, 4);
       }, [&] { EXPECT_EQ(g.Read<u8>(op + 96), 0) << "no flag before version 7"; EXPECT_EQ(Value(op, 84), 2u); }},
      {"Class335 v7", kClass335Create, Class335Load, 7, true, [](Writer& w) {
         w.Word(2); w.Word(0x51); MemberChunk(w, 1); w.Word(0x52); MemberChunk(w, 2); MemberChunk(w, 3); MemberChunk(w, 4);
         w.Byte(1);
       }, [&] { EXPECT_EQ(g.Read<u8>(op + 96), 1); EXPECT_EQ(g.Read<u32>(op + 12), 2u); }},
      {"Class335 v2", kClass335Create, Class335Load, 2, false, [](Writer& w) { w.Word(2); }, [] {}},
      {"Class335 v8", kClass335Create, Class335Load, 8, false, [](Writer& w) { w.Word(2); }, [] {}},
      {"Class332 v7", 0, Class332Load, 7, true, [](Writer& w) { w.Word(5); w.Word(1); w.Word(0x51); w.Word(0x52); },
       [&] { EXPECT_EQ(g.Read<u32>(op + 20), 0x2020u) << "the form word stays"; EXPECT_EQ(g.Read<u32>(op + 84), 0x52u); }},
      {"Class332 v8", 0, Class332Load, 8, true, [](Writer& w) { w.Word(5); w.Word(1); w.Word(0x51); w.Word(0x52); w.Word(1); },
       [&] { EXPECT_EQ(g.Read<u32>(op + 20), 1u); EXPECT_EQ(g.Read<u32>(op + 12), 5u); }},
      {"Class332 v6", 0, Class332Load, 6, false, [](Writer& w) { w.Word(5); }, [] {}},
      {"Class332 v9", 0, Class332Load, 9, false, [](Writer& w) { w.Word(5); }, [] {}},
      {"Class472 v3", kClass472Create, Class472Load, 3, true, [](Writer& w) {
         // The second and third words go to +56 and +60. The record at +64 puts its 0x64 at +80,
         // the slot at +84 its 0x54 at +100, and the name goes to +128.
         w.Word(0x51); w.Word(9); w.Word(1); w.Word(0x64); w.Word(0x54); w.Name("hi");
       }, [&] {
         EXPECT_EQ(g.Read<u32>(op + 56), 9u);
         EXPECT_EQ(g.Read<u32>(op + 80), 0x64u);
         EXPECT_EQ(g.Read<u32>(op + 100), 0x54u);
         EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(op + 128)), "hi");
       }},
      {"Class472 v2", kClass472Create, Class472Load, 2, false, [](Writer& w) { w.Word(0x51); }, [] {}},
      {"Class472 v4", kClass472Create, Class472Load, 4, false, [](Writer& w) { w.Word(0x51); }, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op = c.creator != 0 ? env.Call<u32>(c.creator, heap, 0x5555u) : NewClass332();
    // A value that neither the archive nor a fresh op holds, so the check can tell a word left
    // alone from one that was cleared.
    if (c.creator == 0) g.Write<u32>(op + 20, 0x2020);
    // The leaf's owner is 0x4444 and not the op, so that the check can tell a key taken from the
    // old element from one made with the op's address.
    if (c.name == "Class335 v5") g.Write<u32>(op + 84, NewLeaf(9, heap, 0x4444));
    // Cleared after the set-up, so the deletions that a check looks at come from the load alone.
    log.events.clear();
    // A load answers 1 for a version it takes and 0 for one it refuses.
    EXPECT_EQ(Load(Host(c.load), op, c.version, [&](Writer& w, u32) { c.body(w); }), c.accepted ? 1u : 0u);
    c.check();
  }
}

TEST_F(ElementArrayOpsTest, SizedPassesRunTheMembersInOrderAndEndAtTheWritersBlockEnd) {
  struct Case {
    std::string name;
    u32 creator;
    std::function<void(u32)> pass;
    std::vector<std::string> expected;
  };
  // The order belongs to the class: Class267 runs both references before its elements, while
  // Class768 comes to its second reference only after both elements.
  const std::vector<Case> cases = {
      {"Class192", kClass192Create, [&](u32 h) { env.Call(0x821E15B0u, op, h); },
       {"slot sized +12", "ref sized +56", "leaf 1 sized", "leaf 2 sized"}},
      {"Class267", kClass267Create, [&](u32 h) { env.Call(0x821E1CD0u, op, h); },
       {"slot sized +12", "ref sized +56", "ref sized +80", "leaf 1 sized", "leaf 2 sized"}},
      {"Class768", kClass768Create, [&](u32 h) { env.Call(0x821E2408u, op, h); },
       {"slot sized +12", "ref sized +56", "leaf 1 sized", "leaf 2 sized", "ref sized +80"}},
      {"Class507", kClass507Create, [&](u32 h) { Class507LoadSized(g, op, h); },
       {"slot sized +16", "slot sized +60", "leaf 1 sized"}},
      {"Class335", kClass335Create, [&](u32 h) { env.Call(0x821E0A58u, op, h); },
       {"slot sized +16", "leaf 1 sized", "record sized +64", "leaf 2 sized"}},
      {"Class472", kClass472Create, [&](u32 h) { Class472LoadSized(g, op, h); },
       {"slot sized +12", "record sized +64", "slot sized +84"}},
      {"Class332", 0, [&](u32 h) { Class332LoadSized(g, op, h); }, {"slot sized +24", "slot sized +68"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op = c.creator != 0 ? env.Call<u32>(c.creator, heap, 0x5555u) : NewClass332();
    if (c.name == "Class192" || c.name == "Class267") {
      const u32 entries = c.name == "Class192" ? 80 : 104;
      // Only entry 0 is filled; the three null entries must add nothing to the log.
      g.Write<u32>(g.Read<u32>(op + entries), NewLeaf(1, heap, op));
      g.Write<u32>(op + (c.name == "Class192" ? 88 : 112), NewLeaf(2, heap, op));
    } else if (c.name == "Class768") {
      g.Write<u32>(op + 104, NewLeaf(1, heap, op));
      g.Write<u32>(op + 108, NewLeaf(2, heap, op));
    } else if (c.name == "Class507") {
      g.Write<u32>(op + 144, NewLeaf(1, heap, op));
    } else if (c.name == "Class335") {
      g.Write<u32>(op + 60, NewLeaf(1, heap, op));
      // Class335's words at +84 and +88 stay empty, so the record at +64 stands between its two
      // elements in the log.
      g.Write<u32>(op + 92, NewLeaf(2, heap, op));
    }
    Sized(c.pass);
    std::vector<std::string> seen;
    for (const std::string& e : log.events) {
      // Keeps only the lines of the sized passes, so that the comparison is about their order and
      // nothing else.
      if (e.find("sized") != std::string::npos) seen.push_back(e);
    }
    EXPECT_EQ(seen, c.expected);
  }
}

// ---------------------------------------------------------------------------
// Walks

TEST_F(ElementArrayOpsTest, WalksReportTheOpThenEachMemberInTheClassesOrder) {
  struct Case {
    std::string name;
    u32 creator;
    // The callback is a parameter, so that the same walk can run with the logging callback and
    // with 0.
    std::function<void(u32)> walk;  // (callback)
    std::vector<std::string> expected;
  };
  // The elements have no report lines because the leaf's fake ignores the callback; the lines for
  // the embedded members come from those members' fakes, which call it.
  const std::vector<Case> cases = {
      {"Class192", kClass192Create, [&](u32 cb) { Class192VisitMembers(g, op, 0, 0x7777, cb, 0, 0); },
       {"report op from parent", "slot walked +12", "report +12 from op", "ref walked +56", "report +56 from op",
        "leaf 1 walked", "leaf 3 walked", "leaf 4 walked"}},
      {"Class267", kClass267Create, [&](u32 cb) { env.Call(0x821E1EE8u, op, 0u, 0x7777u, cb, 0u, 0u); },
       {"report op from parent", "slot walked +12", "report +12 from op", "ref walked +56", "report +56 from op",
        "ref walked +80", "report +80 from op", "leaf 1 walked", "leaf 3 walked", "leaf 4 walked"}},
      {"Class768", kClass768Create, [&](u32 cb) { env.Call(0x821E25F8u, op, 0u, 0x7777u, cb, 0u, 0u); },
       {"report op from parent", "slot walked +12", "report +12 from op", "ref walked +56", "report +56 from op",
        "ref walked +80", "report +80 from op", "leaf 1 walked"}},
      {"Class507", kClass507Create, [&](u32 cb) { Class507VisitMembers(g, op, 0, 0x7777, cb, 0, 0); },
       {"report op from parent", "slot walked +16", "report +16 from op", "slot walked +60", "report +60 from op",
        "leaf 1 walked"}},
      {"Class335", kClass335Create, [&](u32 cb) { Class335VisitMembers(g, op, 0, 0x7777, cb, 0, 0); },
       {"report op from parent", "slot walked +16", "report +16 from op", "leaf 1 walked", "record walked +64",
        "report +64 from op", "leaf 4 walked"}},
      {"Class472", kClass472Create, [&](u32 cb) { env.Call(0x821E3B18u, op, 0u, 0x7777u, cb, 0u, 0u); },
       {"report op from parent", "slot walked +12", "report +12 from op", "record walked +64", "report +64 from op",
        "slot walked +84", "report +84 from op"}},
      {"Class332", 0, [&](u32 cb) { Class332VisitMembers(g, op, 0, 0x7777, cb, 0, 0); },
       {"report op from parent", "slot walked +24", "report +24 from op", "slot walked +68", "report +68 from op"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    op = c.creator != 0 ? env.Call<u32>(c.creator, heap, 0x5555u) : NewClass332();
    if (c.name == "Class192" || c.name == "Class267") {
      const u32 data = g.Read<u32>(op + (c.name == "Class192" ? 80 : 104));
      g.Write<u32>(data, NewLeaf(1, heap, op));
      // Entry 2 follows a null entry, so the walk has to test each entry and cannot stop at the
      // first null.
      g.Write<u32>(data + 8, NewLeaf(3, heap, op));  // entry 1 stays null
      g.Write<u32>(op + (c.name == "Class192" ? 88 : 112), NewLeaf(4, heap, op));
    } else if (c.name == "Class768") {
      g.Write<u32>(op + 104, NewLeaf(1, heap, op));
      g.Write<u32>(op + 108, NewLeaf(2, heap, op));  // never walked
    } else if (c.name == "Class507") {
      g.Write<u32>(op + 144, NewLeaf(1, heap, op));
    } else if (c.name == "Class335") {
      g.Write<u32>(op + 60, NewLeaf(1, heap, op));
      // Bit 0 is set on an address inside the op. A walk that did not test the bit would take this
      // for an element.
      g.Write<u32>(op + 88, (op + 4) | 1);  // borrowed: skipped
      g.Write<u32>(op + 92, NewLeaf(4, heap, op));
    }
    log.events.clear();
    c.walk(report);
    EXPECT_EQ(log.events, c.expected);
    // With no callback the walk still descends and reports nothing.
    log.events.clear();
    // The expected list is the same one without its report lines: a missing callback changes what
    // is reported, not where the walk goes.
    c.walk(0);
    std::vector<std::string> descended;
    for (const std::string& e : c.expected) {
      if (e.find("report") == std::string::npos) descended.push_back(e);
    }
    EXPECT_EQ(log.events, descended) << "callback 0";
  }
}

TEST_F(ElementArrayOpsTest, AMemberOfTheMasksCategoryIsReportedAndNotEntered) {
  // Every object is a SharedBase here; the category word is at +56.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
  // Builds a leaf whose category word equals the mask passed below. NewLeaf's leaves do not match
  // that mask and are entered as before.
  const auto stop = [&](u32 value) {
    const u32 at = env.Alloc(64);
    g.Write<u32>(at, kLeafVtable);
    g.Write<u32>(at + 12, value);
    g.Write<u32>(at + 56, 0x00100000);
    return at;
  };
  op = env.Call<u32>(kClass192Create, heap, 0x5555u);
  g.Write<u32>(g.Read<u32>(op + 80), stop(1));
  g.Write<u32>(g.Read<u32>(op + 80) + 4, NewLeaf(2, heap, op));
  g.Write<u32>(op + 88, stop(3));
  log.events.clear();
  // Leaves 1 and 3 match the mask: the walk reports them itself, from the op, and does not call
  // their own walk. Leaf 2 between them is entered, so one match does not end the walk.
  Class192VisitMembers(g, op, 0x00100000, 0x7777, report, 0, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"report op from parent", "slot walked +12", "report +12 from op",
                                                  "ref walked +56", "report +56 from op", "report leaf 1 from op",
                                                  "leaf 2 walked", "report leaf 3 from op"}));
  op = env.Call<u32>(kClass768Create, heap, 0x5555u);
  g.Write<u32>(op + 104, stop(4));
  g.Write<u32>(op + 108, stop(5));
  log.events.clear();
  env.Call(0x821E25F8u, op, 0x00100000u, 0x7777u, report, 0u, 0u);
  // Only the last event is compared: a report or a visit of leaf 5 would come after that of leaf
  // 4.
  EXPECT_EQ(log.events.back(), "report leaf 4 from op") << "+108 is neither reported nor entered";
}

// ---------------------------------------------------------------------------
// Destruction and copies

TEST_F(ElementArrayOpsTest, DestructionReleasesOwnedMembersOnceAndFreesOnlyWithBitZero) {
  struct Case {
    std::string name;
    u32 creator;
    std::function<u32(u32)> destroy;  // (flags) -> result
    // Listed in the order of release, which goes from the highest offset down: Class335 releases
    // +92, +84 and then +60.
    std::vector<std::pair<u32, u32>> owned;  // offset, leaf value
    // Offsets of embedded records whose first word must be the root vtable once the op is
    // destroyed but not freed.
    std::vector<u32> records;  // records that go back to the root vtable
  };
  const std::vector<Case> cases = {
      {"Class192", kClass192Create, [&](u32 f) { return env.Call<u32>(0x821E1B78u, op, f); }, {{88, 2}}, {56}},
      {"Class267", kClass267Create, [&](u32 f) { return Class267Delete(g, op, f); }, {{112, 2}}, {56, 80}},
      {"Class768", kClass768Create, [&](u32 f) { return env.Call<u32>(0x821E2948u, op, f); }, {{108, 2}, {104, 3}}, {56, 80}},
      {"Class507", kClass507Create, [&](u32 f) { return Class507Delete(g, op, f); }, {{144, 2}}, {}},
      {"Class335", kClass335Create, [&](u32 f) { return Class335Delete(g, op, f); }, {{92, 2}, {84, 3}, {60, 4}}, {64}},
      {"Class472", kClass472Create, [&](u32 f) { return Class472Delete(g, op, f); }, {}, {64}},
      {"Class332", 0, [&](u32 f) { return Class332Delete(g, op, f); }, {}, {}},
  };
  for (const Case& c : cases) {
    for (const u32 flags : {0u, 1u}) {
      SCOPED_TRACE(fmt::format("{} flags {}", c.name, flags));
      op = c.creator != 0 ? env.Call<u32>(c.creator, heap, 0x5555u) : NewClass332();
      std::vector<std::string> expected;
      for (const auto& [at, value] : c.owned) {
        g.Write<u32>(op + at, NewLeaf(value, heap, op));
        expected.push_back(fmt::format("leaf {} deleted", value));
      }
      if (c.name == "Class192" || c.name == "Class267") {
        const u32 data = g.Read<u32>(op + (c.name == "Class192" ? 80 : 104));
        // The array's leaf is expected after the element at +88 or +112 and before the slot's. It
        // is in entry 1, so a release that stops at a null entry 0 would miss it.
        g.Write<u32>(data + 4, NewLeaf(7, heap, op));
        expected.push_back("leaf 7 deleted");
      }
      const u32 slot_leaf = NewLeaf(8, heap, op + 12);
      // The first slot starts at +16 in Class507 and Class335, at +24 in Class332 and at +12 in
      // the others. Its owned element is the word at the slot's +8, released last of all.
      const u32 first_slot = c.name == "Class507" || c.name == "Class335" ? 16 : c.name == "Class332" ? 24 : 12;
      g.Write<u32>(op + first_slot + 8, slot_leaf);
      expected.push_back("leaf 8 deleted");
      log.events.clear();
      EXPECT_EQ(c.destroy(flags), op);
      EXPECT_EQ(Deletions(), expected);
      // With flags 1 the op's memory has gone back to the heap, so its words are read only in the
      // other case.
      if (flags == 0) {
        EXPECT_EQ(g.Read<u32>(op), kRoot);
        for (const u32 at : c.records) EXPECT_EQ(g.Read<u32>(op + at), kRoot) << "+" << at;
      }
      // The same call has to free the op for flags 1 and leave it in use for flags 0.
      EXPECT_EQ(IsFree(op), flags == 1) << "freed only with bit 0";
    }
  }
}

// The destination is made in another heap than the source wherever a creator can choose one, so a
// clone taken from the source's heap would be noticed.
TEST_F(ElementArrayOpsTest, CopiesCloneOwnedElementsIntoTheDestinationsHeapAndKeepTheHigherFlagBits) {
  struct Case {
    std::string name;
    u32 creator;
    std::function<void(u32, u32)> assign;
    u32 owned, borrowed;  // an owning word the source owns, one it borrows
  };
  const std::vector<Case> cases = {
      {"Class192", kClass192Create, [&](u32 d, u32 s) { env.Call(0x821E1AF0u, d, s); }, 88, 0},
      {"Class267", kClass267Create, [&](u32 d, u32 s) { Class267Assign(g, d, s); }, 112, 0},
      {"Class768", kClass768Create, [&](u32 d, u32 s) { env.Call(0x821E28B8u, d, s); }, 104, 108},
      {"Class507", kClass507Create, [&](u32 d, u32 s) { env.Call(0x821E2FA0u, d, s); }, 144, 0},
      {"Class335", kClass335Create, [&](u32 d, u32 s) { Class335Assign(g, d, s); }, 84, 88},
      {"Class472", kClass472Create, [&](u32 d, u32 s) { env.Call(0x821E3D10u, d, s); }, 0, 0},
      {"Class332", 0, [&](u32 d, u32 s) { env.Call(0x821E3510u, d, s); }, 0, 0},
  };
  // Source and destination of each case, in the order of the table. The sources are made first, in
  // the usual heap.
  std::vector<std::pair<u32, u32>> objects;
  for (const Case& c : cases) {
    const u32 source = c.creator != 0 ? env.Call<u32>(c.creator, heap, 0x5555u) : NewClass332();
    objects.emplace_back(source, 0);
  }
  const u32 other = world.NewBinnedHeap(0x40000, 0, "other");
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    objects[i].second = c.creator != 0 ? env.Call<u32>(c.creator, other, 0x6666u) : NewClass332();
    // Class332 has no creator here and NewClass332 takes no owner, so the destination's owner is
    // written by hand for the check below.
    if (c.creator == 0) g.Write<u32>(objects[i].second + 4, 0x6666);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto [source, destination] = objects[i];
    ASSERT_NE(destination, 0u);
    // The source's low two bits are 1 and its higher bits must not pass over: 0x0C with bit 0
    // taken from 0xF1 gives 0x0D.
    g.Write<u32>(source + 8, 0xF1);
    g.Write<u32>(destination + 8, 0x0C);
    if (c.owned != 0) g.Write<u32>(source + c.owned, NewLeaf(31, heap, source));
    if (c.borrowed != 0) g.Write<u32>(source + c.borrowed, NewLeaf(32, heap, source) | 1);
    if (c.name == "Class192" || c.name == "Class267") {
      const u32 at = c.name == "Class192" ? 80 : 104;
      g.Write<u32>(g.Read<u32>(source + at), NewLeaf(41, heap, source));
      // Entries 0 and 3 are filled in the source and entry 1 in the destination, so the result 41,
      // 0, 0, 42 shows that null entries are copied as well and replace what was there.
      g.Write<u32>(g.Read<u32>(source + at) + 12, NewLeaf(42, heap, source));
      g.Write<u32>(g.Read<u32>(destination + at) + 4, NewLeaf(43, other, destination));
    }
    if (c.name == "Class507" || c.name == "Class472") {
      const u32 name = c.name == "Class507" ? 104 : 128;
      // The 40 bytes have their zero at index 3 and go on after it. A copy that stops at the
      // terminator would leave the other 36 bytes different.
      for (u32 b = 0; b < 40; ++b) g.Write<u8>(source + name + b, static_cast<u8>(b == 3 ? 0 : 'a' + b));
    }
    log.events.clear();
    c.assign(destination, source);
    EXPECT_EQ(g.Read<u32>(destination + 8), 0x0Du) << "bits 0-1 from the source, 2-31 kept";
    EXPECT_EQ(g.Read<u32>(destination + 4), 0x6666u);
    if (c.owned != 0) {
      const u32 clone = g.Read<u32>(destination + c.owned);
      // A clear bit 0 means that the destination owns the clone and does not merely refer to it.
      ASSERT_TRUE(clone != 0 && (clone & 1) == 0);
      EXPECT_NE(clone, g.Read<u32>(source + c.owned));
      EXPECT_EQ(g.Read<u32>(clone + 12), 31u);
      // The clone has to lie in the destination's heap, since the destination releases it later.
      EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), clone), other);
    }
    if (c.borrowed != 0) {
      EXPECT_EQ(g.Read<u32>(destination + c.borrowed), destination | 1) << "a borrowed word copies as empty";
    }
    if (c.name == "Class192" || c.name == "Class267") {
      const u32 at = c.name == "Class192" ? 80 : 104;
      // `Entries` reads through `op`, so it is pointed at the destination first.
      op = destination;
      EXPECT_EQ(Entries(at), (std::vector<u32>{41, 0, 0, 42}));
      EXPECT_NE(g.Read<u32>(g.Read<u32>(destination + at)), g.Read<u32>(g.Read<u32>(source + at))) << "clones, not the same";
      EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 43 deleted"})) << "the old entries go";
    }
    if (c.name == "Class507" || c.name == "Class472") {
      const u32 name = c.name == "Class507" ? 104 : 128;
      for (u32 b = 0; b < 40; ++b) EXPECT_EQ(g.Read<u8>(destination + name + b), g.Read<u8>(source + name + b)) << b;
    }
  }
}

// ---------------------------------------------------------------------------
// Describe texts and entry accessors

TEST_F(ElementArrayOpsTest, DescribeTextsExactly) {
  op = env.Call<u32>(kClass507Create, heap, 0x5555u);
  const auto d507 = [&] { return Describe([&](u32 t) { env.Call(0x821E2C20u, op, t); }); };
  EXPECT_EQ(d507(), "[slot +16] second=[slot +60])") << "mode 0, no name and no element: no separator";
  std::strcpy(reinterpret_cast<char*>(g.Host(op + 104)), "nm");
  g.Write<u32>(op + 144, NewLeaf(5, heap, op));
  // Name and element are joined after the separator: "/" then nm then <5>. The separator appears
  // because there is something to follow it.
  EXPECT_EQ(d507(), "[slot +16] second=[slot +60]/nm<5>)");
  g.Write<u32>(op + 12, 1);
  // Mode 1 writes the first slot and " short" and leaves out the second slot, the name and the
  // element, though all are still set.
  EXPECT_EQ(d507(), "[slot +16] short");
  g.Write<u32>(op + 12, 2);
  EXPECT_EQ(d507(), "") << "other modes append nothing";

  op = NewClass332();
  const auto d332 = [&] { return Describe([&](u32 t) { env.Call(0x821E3160u, op, t); }); };
  EXPECT_EQ(d332(), "[slot +24]<none>");
  g.Write<u32>(op + 12, 0x15);
  // 0x15 has bits 0, 2 and 4 set, listed as 1,3,5. With no bit set the list above reads none.
  EXPECT_EQ(d332(), "[slot +24]<1,3,5>");
  g.Write<u32>(op + 20, 1);
  // The word at +20 changes only the format around the list, from <...> to {...}.
  EXPECT_EQ(d332(), "[slot +24]{1,3,5}");
  g.Write<u32>(op + 16, 1);
  // With +16 set the second slot's text takes the place of the bit list; the braces chosen by +20
  // stay.
  EXPECT_EQ(d332(), "[slot +24]{[slot +68]}");

  op = env.Call<u32>(kClass335Create, heap, 0x5555u);
  const auto d335 = [&] { return Describe([&](u32 t) { env.Call(0x821E0CC0u, op, t); }); };
  EXPECT_EQ(d335(), "[slot +16] lang: A=?,[record +64])");
  g.Write<u32>(op + 84, NewLeaf(0, heap, op));
  EXPECT_EQ(d335(), "[slot +16] lang: A=?,[record +64])") << "a value equal to the default shows no element";
  // The same leaf now evaluates to 3 instead of 0, which is enough to bring in " [<3>]" after the
  // record.
  g.Write<u32>(g.Read<u32>(op + 84) + 12, 3);
  g.Write<u8>(op + 96, 1);
  g.Write<u32>(op + 60, NewLeaf(1, heap, op));
  EXPECT_EQ(d335(), "[slot +16] lang: A=<1>,[record +64] [<3>] flag)");
  g.Write<u32>(op + 12, 2);
  g.Write<u32>(op + 92, NewLeaf(4, heap, op));
  // In mode 2 the part after the comma is the element at +88, here empty and shown as ?, then ;
  // and the one at +92. The element at +84 and the flag are still set but belong to mode 0 and are
  // not shown.
  EXPECT_EQ(d335(), "[slot +16] lang: A=<1>,?;<4>)");
  g.Write<u32>(op + 12, 1);
  EXPECT_EQ(d335(), "[slot +16] lang: A=<1>)");

  env.PutTitleText(0x82007A00, " v=%d s=%s t=%s");
  env.PutTitleText(0x82007A40, " v=%d r=%s");
  // Class472's describe is given its formats by address, so the two strings are first put into
  // title memory.
  static constexpr Class472Texts kTexts{.slot_format = 0x82007A00, .record_format = 0x82007A40};
  op = env.Call<u32>(kClass472Create, heap, 0x5555u);
  g.Write<u32>(op + 56, 7);
  std::strcpy(reinterpret_cast<char*>(g.Host(op + 128)), "txt");
  const auto d472 = [&] { return Describe([&](u32 t) { Class472Describe(g, op, t, kTexts); }); };
  EXPECT_EQ(d472(), "[slot +12] v=7 s=[slot +84] t=txt");
  // The word at +60 chooses what follows the first slot: 0 the second slot and the text, 1 the
  // record, and with 2 nothing follows.
  g.Write<u32>(op + 60, 1);
  EXPECT_EQ(d472(), "[slot +12] v=7 r=[record +64]");
  g.Write<u32>(op + 60, 2);
  EXPECT_EQ(d472(), "[slot +12]");
}

TEST_F(ElementArrayOpsTest, EntryAccessorsStayInsideTheArray) {
  op = env.Call<u32>(kClass267Create, heap, 0x5555u);
  const u32 data = g.Read<u32>(op + 104);
  // The word right after the four entries, at 4 * 4 = 16 bytes. A setter that takes index 4 would
  // write it.
  const u32 after = g.Read<u32>(data + 16);
  // Below the array, just past its end and far past it. The setter must ignore such an index and
  // the getter must answer 0.
  for (const s32 index : {-1, 4, 1000}) {
    env.Call(0x821E1ED8u, op, static_cast<u32>(index), 0x1234u);
    EXPECT_EQ(env.Call<u32>(0x821E1EC8u, op, static_cast<u32>(index)), 0u) << index;
  }
  EXPECT_EQ(g.Read<u32>(data + 16), after) << "nothing stored past the array";
  // Index 3 is the last valid one: the stored value comes back from the getter.
  env.Call(0x821E1ED8u, op, 3u, 0x1234u);
  EXPECT_EQ(env.Call<u32>(0x821E1EC8u, op, 3u), 0x1234u);
  op = env.Call<u32>(kClass192Create, heap, 0x5555u);
  env.Call(0x821E17F0u, op, 4u, 0x1234u);
  env.Call(0x821E17F0u, op, 2u, 0x4321u);
  EXPECT_EQ(Class192Entry(g, op, 2), 0x4321u);
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(op + 80) + 16), after);
}

TEST_F(ElementArrayOpsTest, Class192CutsSixLoadedEntriesToFourAndItsSetterNeedsAnArray) {
  op = env.Call<u32>(kClass192Create, heap, 0x5555u);
  log.events.clear();
  // Version 8 has no old word before the last one, so 3 follows directly after leaf 99 and must
  // arrive at +92.
  EXPECT_EQ(Load(Host(Class192Load), op, 8, [&](Writer& w, u32) {
    w.Word(0x51);
    w.Word(0x52);
    w.Word(6);
    for (u32 i = 0; i < 6; ++i) LeafObject(w, 10 + i);
    LeafObject(w, 99);
    w.Word(3);
  }), 1u);
  // The entries past the fourth are read and then deleted, not kept and not left in the heap.
  EXPECT_EQ(Entries(80), (std::vector<u32>{10, 11, 12, 13}));
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 14 deleted", "leaf 15 deleted"}));
  EXPECT_EQ(g.Read<u32>(op + 92), 3u);

  // Leaves the op with 0 in place of its array. Setter and getter have to test for that before
  // they look at the count in the word before the array.
  g.Call(guest::core::routine::DeleteOwnedPtrArray, op + 80);
  ASSERT_EQ(g.Read<u32>(op + 80), 0u);
  env.Call(0x821E17F0u, op, 0u, 0x1234u);
  EXPECT_EQ(g.Read<u32>(op + 80), 0u) << "no array: nothing written";
  EXPECT_EQ(Class192Entry(g, op, 0), 0u);
  op = env.Call<u32>(kClass267Create, heap, 0x5555u);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, op + 104);
  env.Call(0x821E1ED8u, op, 0u, 0x1234u);
  EXPECT_EQ(env.Call<u32>(0x821E1EC8u, op, 0u), 0u);
}

// Each local text of the two-slot describes holds at most 255 characters,
// however long what fills it.
TEST_F(ElementArrayOpsTest, TwoSlotDescribesCutTheirLocalTextsTo255Characters) {
  const u32 vtable = 0x82007E40;
  env.PutTitle<u32>(vtable + 4 * 14, env.AddFake().Does([this](PPCContext& c, u8*) { Append(c.r4.u32, std::string(600, 'y')); }).address());
  env.PutTitle<u32>(vtable + 4 * 25, env.AddFake().Does([this](PPCContext& c, u8*) { Append(c.r4.u32, std::string(600, 'z')); }).address());
  op = env.Call<u32>(kClass507Create, heap, 0x5555u);
  // Only the second slot gets the long describe; the first keeps the fixture's, so its text shows
  // that the cut affects the local text alone.
  g.Write<u32>(op + 60, vtable);
  const auto d507 = [&] { return Describe([&](u32 t) { env.Call(0x821E2C20u, op, t); }); };
  EXPECT_EQ(d507(), "[slot +16] second=" + std::string(255, 'y') + ")");
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, vtable);
  g.Write<u32>(op + 144, element);
  std::strcpy(reinterpret_cast<char*>(g.Host(op + 104)), "nm");
  // Name and element share one local text: nm takes 2 of the 255 characters, which leaves 253 for
  // the element.
  EXPECT_EQ(d507(), "[slot +16] second=" + std::string(255, 'y') + "/nm" + std::string(253, 'z') + ")");

  op = NewClass332();
  g.Write<u32>(op + 68, vtable);
  g.Write<u32>(op + 16, 1);
  // Here the opening < is inside the local text, so 254 characters follow it and the closing > is
  // cut off.
  EXPECT_EQ(Describe([&](u32 t) { env.Call(0x821E3160u, op, t); }), "[slot +24]<" + std::string(254, 'y'));
}

// ---------------------------------------------------------------------------
// Methods of op classes kept elsewhere

TEST_F(ElementArrayOpsTest, Class448AndClass529DestructionAndClass529sWalk) {
  for (const u32 flags : {0u, 1u}) {
    op = NewOp(176, 0x82007900, {60, 168, 172});
    for (const u32 s : {16u, 64u}) {
      g.Write<u32>(op + s, kSlotVtable);
      g.Write<u32>(op + s + 8, (op + s) | 1);
      g.Write<u32>(op + s + 40, (op + s) | 1);
    }
    // The record starts at +108 and owns the word at its +8, which is +116. Its leaf 1 is released
    // after the one at +172 and before the one at +60.
    g.Write<u32>(op + 108, kRecord448Vtable);
    g.Write<u32>(op + 116, NewLeaf(1, heap, op));
    g.Write<u32>(op + 60, NewLeaf(2, heap, op));
    g.Write<u32>(op + 172, NewLeaf(3, heap, op));
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(0x821E8F60u, op, flags), op);
    EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 3 deleted", "leaf 1 deleted", "leaf 2 deleted"}));
    if (flags == 0) {
      EXPECT_EQ(g.Read<u32>(op + 108), kRoot);
      EXPECT_EQ(g.Read<u32>(op), kRoot);
    }
    EXPECT_EQ(IsFree(op), flags == 1);
  }
  // Builds an op with a slot at +12, element words at +80, +84 and +88 and a record at +92, their
  // owning words empty and keyed by the member that holds them.
  const auto class529 = [&] {
    const u32 at = NewOp(112, 0x82007900, {80, 84, 88});
    g.Write<u32>(at + 12, kSlotVtable);
    g.Write<u32>(at + 20, (at + 12) | 1);
    g.Write<u32>(at + 52, (at + 12) | 1);
    g.Write<u32>(at + 92, kRecord529Vtable);
    g.Write<u32>(at + 100, (at + 92) | 1);
    return at;
  };
  op = class529();
  log.events.clear();
  env.Call(0x821EB2E8u, op, 0u, 0x7777u, report, 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"report op from parent", "slot walked +12", "report +12 from op",
                                                  "record walked +92", "report +92 from op"}))
      << "empty element words are skipped";
  g.Write<u32>(op + 84, NewLeaf(5, heap, op));
  log.events.clear();
  env.Call(0x821EB2E8u, op, 0u, 0x7777u, 0u, 0u, 0u);
  // The element words come between the slot and the record, in the order of their offsets.
  EXPECT_EQ(log.events, (std::vector<std::string>{"slot walked +12", "leaf 5 walked", "record walked +92"}));
  // The record's owned word is at 92 + 8 = 100. Destruction goes from the end of the op, so leaf 6
  // is released before leaf 5.
  g.Write<u32>(op + 100, NewLeaf(6, heap, op));
  log.events.clear();
  EXPECT_EQ(env.Call<u32>(0x821EB750u, op, 0u), op);
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 6 deleted", "leaf 5 deleted"}));
  EXPECT_EQ(g.Read<u32>(op + 92), kRoot);
}

TEST_F(ElementArrayOpsTest, SmallMethodsOfOtherClasses) {
  // Class671's copy takes its members only from a Class671 source, the whole
  // flag word with them; the bytes at +34 stay.
  env.PutTitle<u32>(0x8200C0C0, 0x821EB830);  // Class671's vtable: its type entry
  // The class's type has to be there before the copy, which compares the type of its source with
  // it.
  ASSERT_NE(env.Call<u32>(0x821AD380u), 0u);
  const u32 a = env.Call<u32>(0x821AD2C0u, heap, 0x5555u), b = env.Call<u32>(0x821AD2C0u, heap, 0x5555u);
  ASSERT_TRUE(a != 0 && b != 0);
  for (u32 at = 8; at < 44; at += 4) {
    // Each source word differs from its neighbours, 0x22222222 at +8 and 0x33333333 at +12, and
    // from the destination's filling, so a member that is copied from a wrong offset or left out
    // is seen.
    g.Write<u32>(a + at, 0x11111111 * (at / 4));
    g.Write<u32>(b + at, 0xA0A0A0A0);
  }
  // Carried as an integer, this pattern keeps its bits; the comparison below is on the words and
  // not on floats, as a NaN is not equal to itself.
  g.Write<u32>(a + 16, 0x7FC00001);  // a NaN pattern moves bit for bit
  const u32 leaf = NewLeaf(1);
  Class671CopyFrom(g, b, leaf);
  EXPECT_EQ(g.Read<u32>(b + 8), 0xA0A0A0A0u) << "a source of another class leaves the object unchanged";
  Class671CopyFrom(g, b, a);
  for (const u32 at : {8u, 12u, 16u, 20u, 24u}) EXPECT_EQ(g.Read<u32>(b + at), g.Read<u32>(a + at)) << "+" << at;
  // The halves are checked one by one because +34 lies among them and must be left out.
  for (const u32 at : {28u, 30u, 32u, 36u, 38u, 40u}) EXPECT_EQ(g.Read<u16>(b + at), g.Read<u16>(a + at)) << "+" << at;
  EXPECT_EQ(g.Read<u16>(b + 34), 0xA0A0) << "the bytes at +34 stay";

  // The type-query entries answer their getters' descriptors.
  for (const auto& [getter, entry] : std::vector<std::pair<u32, u32 (*)(Guest&, u32)>>{
           {0x821ACBE8, Class118TypeOf}, {0x821ACE40, Class115TypeOf}, {0x821AD498, Class178TypeOf},
           {0x821ADAB0, Class394TypeOf}, {0x821ADD98, Class499TypeOf}, {0x821AE410, Class291TypeOf}}) {
    const u32 type = env.Call<u32>(getter);
    EXPECT_NE(type, 0u) << std::hex << getter;
    // The entry is given a plain leaf and still answers its own class's type, so the result does
    // not depend on the object.
    EXPECT_EQ(entry(g, leaf), type) << std::hex << getter;
  }

  // Class385's evaluate answers the default float whatever the op holds.
  env.PutTitle<float>(0x82000A0C, 2.5f);
  const u32 any = NewOp(64, 0x82007900, {});
  // Each member reads as 1.0, so an evaluate that took its result from the op would not give 2.5.
  for (u32 at = 12; at < 64; at += 4) g.Write<u32>(any + at, 0x3F800000);
  EXPECT_EQ(Class385Evaluate(g, any), 2.5f);

  // The list position texts: the current element of the Class118 that
  // holds it, and any other element.
  struct Position {
    std::string name;
    bool holder_is_class118, names_element;
    u32 slot20;
    std::string text;
  };
  const u32 element_vtable = 0x82007980;
  std::vector<u32> slots(21, 0);
  u32 answer = 0;
  // Reads `answer` when it is called, so each case can set the result of slot 20 without building
  // the table again.
  slots[20] = env.AddFake().Does([&](PPCContext& c, u8*) { c.r3.u64 = answer; }).address();
  for (u32 i = 0; i < slots.size(); ++i) env.PutTitle<u32>(element_vtable + 4 * i, slots[i]);
  // Recognises a Class118 by the number 118 that the test puts at the holder's +28. A null or
  // another holder gives 0, as a failed cast does.
  env.FakeAt(AddressOf(guest::script::routine::Class118DynamicCast)).Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 != 0 && g.Read<u32>(c.r3.u32 + 28) == 118 ? c.r3.u32 : 0;
  });
  // The text cur needs three things at once: the holder is a Class118, its word at +24 names this
  // element, and slot 20 answers 0. Each other case breaks one of them and expects oth.
  for (const Position& p : {Position{"current", true, true, 0, "cur"}, Position{"slot 20 answers 1", true, true, 1, "oth"},
                            Position{"another element", true, false, 0, "oth"},
                            Position{"holder of another class", false, true, 0, "oth"}}) {
    SCOPED_TRACE(p.name);
    const u32 holder = env.Alloc(32), element = env.Alloc(32);
    g.Write<u32>(holder + 28, p.holder_is_class118 ? 118 : 0);
    g.Write<u32>(holder + 24, p.names_element ? element : 0x1000u);
    g.Write<u32>(element, element_vtable);
    // The describe finds the holder through the element's owner word at +4.
    g.Write<u32>(element + 4, holder);
    answer = p.slot20;
    EXPECT_EQ(Describe([&](u32 t) { env.Call(0x821E9068u, element, t); }), p.text);
  }
}

TEST_F(ElementArrayOpsTest, Class115DescribesItsNameAndThenItsElementBlock) {
  env.PutTitleText(0x82007A00, "n=%s");
  env.PutTitleText(0x82007A20, ",");
  env.PutTitleText(0x82007A30, ".");
  static constexpr Class115Texts kTexts{.name_format = 0x82007A00, .separator = 0x82007A20, .closing = 0x82007A30,
                                        .array = {.null_text = 0x8200A348, .format = 0x82007A00, .reference = {}}};
  struct Case {
    std::string name;
    bool block, entry, first_slot;
    std::string text;
  };
  // The word at +24 is the op's element block. It starts out empty, and each case stores either a
  // real block or op | 1 in it.
  op = NewOp(28, 0x82007900, {24});
  const u32 element = env.Alloc(32);
  g.Write<u32>(element, kRefVtable);
  // The element lies outside the op, so its offset depends on the allocation and the expected text
  // is made from the real addresses.
  const std::string element_text = fmt::format("[ref +{}]", element - op);
  // Without a block or without an entry only the name is written. With an entry the element's text
  // follows, and the first slot decides between the separator and the closing.
  for (const Case& c : {Case{"borrowed block", false, false, false, "n=none"},
                        Case{"empty block", true, false, false, "n=none"},
                        Case{"first slot set", true, true, true, "n=none" + element_text + ","},
                        Case{"first slot empty", true, true, false, "n=none" + element_text + "."}}) {
    SCOPED_TRACE(c.name);
    const u32 block = env.Alloc(32), entries = env.Alloc(16), references = env.Alloc(8), slots = env.Alloc(20);
    g.Write<u32>(block + 8, entries);
    g.Write<u32>(block + 16, references);
    // The block's own element word, empty and keyed by the block, so the describe finds nothing
    // owned in it.
    g.Write<u32>(block + 24, block | 1);
    if (c.entry) g.Write<u32>(entries, element);
    g.Write<u32>(slots, 4);
    g.Write<u32>(slots + 4, c.first_slot ? element : 0u);
    // The op points at the first slot and not at the count, which lies in the word before it.
    g.Write<u32>(op + 16, slots + 4);
    g.Write<u32>(op + 24, c.block ? block : (op | 1));
    EXPECT_EQ(Describe([&](u32 t) { Class115Describe(g, op, t, kTexts); }), c.text);
  }
}

}  // namespace
}  // namespace corvale::guest::script::oplike
