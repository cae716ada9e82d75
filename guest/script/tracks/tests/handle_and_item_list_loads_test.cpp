// Loads, sized passes and visits of the handle-list classes, Class182,
// Class534 and Class218 over chunk files the tests write; the member
// readers and base levels are journalling fakes, so each test shows which
// member each step reaches, in order, and where the stream is left.
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/tracks/item_lists.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::tracks {
namespace {

using guest::testing::FakeFunction;
using script::testing::Writer;

// Follows each chunk that File writes. Reading it as the next word shows that a load left the
// stream at its chunk's end, whether it read the payload or passed over it.
constexpr u32 kSentinel = 0x5E5E5E5E;
namespace cr = guest::core::routine;
namespace sr = guest::script::routine;

// Runs guest loads by address against fakes that add a line to `journal` per call, so a test
// checks both which members were reached and in what order by comparing one list of strings.
class ClassLoadsTest : public testing::ManagedObjectsTest {
 protected:
  void SetUp() override {
    ManagedObjectsTest::SetUp();
    // The base level reads nothing from the stream, so a test's payload starts with the class's
    // own data.
    env.FakeAt(AddressOf(cr::LoadNameAndFlags)).Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("base {:X}", c.r3.u32));
      c.r3.u64 = base_answer;
    });
    // The last argument is how many guest arguments go into the journal line: with 1, a load of
    // the member at +88 gives `object` and that address in hex.
    Journal("object", AddressOf(cr::ReadObjectInOwnerHeap), 1);
    Journal("owned", AddressOf(cr::LoadOwnedPtrArray), 1);
    env.FakeAt(AddressOf(sr::ReadObjectRefAndU32)).Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("reference {:X}", c.r4.u32));
      g.Write<u32>(c.r4.u32, 0xEEEE);
    });
  }
  // A chunk of `version` whose payload `fill` writes, then the sentinel.
  template <class Fill>
  u32 File(u32 version, Fill&& fill) {
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(version);
    fill(w);
    w.End(chunk);
    w.Word(kSentinel);
    return Open(w);
  }
  void Close(u32 stream) { g.Call(cr::StreamHandleClose, Ptr<core::StreamHandle>(stream), false); }
  std::string At(const char* step, u32 at) { return fmt::format("{} {:X}", step, at); }
  u32 base_answer = 1;
};

TEST_F(ClassLoadsTest, Class182TakesVersionsThreeAndFour) {
  Journal("pairs", AddressOf(routine::Class182BuildElementTable), 1);
  // No expected list below holds an `entry owner` line, so this fake makes the test fail if the
  // load constructs an entry.
  env.FakeAt(AddressOf(routine::Class181Construct)).Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("entry owner {:X}", c.r4.u32));
  });
  FakeFunction& deleted = env.AddFake("delete");
  const u32 entry_table = env.Alloc(4 * 12);
  g.Write<u32>(entry_table + 4 * 9, deleted.address());
  for (const u32 version : {2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(version);
    const u32 object = New(128);
    const u32 old_entry = New(68);
    g.Write<u32>(old_entry, entry_table);
    // One empty and one filled place, so the version-4 table meets both: it finds no record at
    // index 0 and an old one to delete at index 1.
    g.Write<u32>(object + 100, Array({0, old_entry}));
    // Three entries, each a presence byte followed by data only when the byte is 1: present,
    // absent, present. The third lies past the old array's two places, so the array has to grow to
    // three.
    const u32 stream = File(version, [](Writer& w) {
      w.Word(3);  // the entry table of a version-4 chunk, read only then
      w.Byte(1);
      w.Word(0x11);
      w.Byte(0);
      w.Byte(1);
      w.Word(0x33);
    });
    journal.clear();
    const bool taken = version == 3 || version == 4;
    EXPECT_EQ(env.CallAt<u32>(0x82208910, object, stream, heap), taken ? 1u : 0u);
    std::vector<std::string> want;
    if (version != 2 && version != 5) want.push_back(At("base", object));
    // The link record's table is not known, so no record is made: each
    // present entry's data is read all the same, into no record.
    if (version == 4) want.insert(want.end(), {"reference (no record)", "reference (no record)"});
    if (taken) {
      want.insert(want.end(), {At("object", object + 88), At("reference", object + 92), At("owned", object + 100),
                               At("owned", object + 108), At("owned", object + 116), At("pairs", object)});
    }
    // The destination of a read without a record is an address the test can't predict, so each
    // reference line except the member at +92 gets one fixed text before the comparison.
    for (std::string& line : journal) {
      if (line.starts_with("reference ") && line != At("reference", object + 92)) line = "reference (no record)";
    }
    if (version == 4) {
      EXPECT_EQ(Elements(g.Read<u32>(object + 100)), (std::vector<u32>{0, 0, 0}))
          << "no record made, and a cleared presence flag deletes the record there";
      // ASSERT stops here when nothing was deleted, since calls()[0] would then not exist. The
      // fake outlives the loop, so the count also shows that versions 2 and 3 deleted nothing.
      ASSERT_EQ(deleted.calls().size(), 1u);
      EXPECT_EQ(deleted.calls()[0].r[0], old_entry);
      EXPECT_EQ(deleted.calls()[0].r[1], 1u);
    } else {
      EXPECT_EQ(Elements(g.Read<u32>(object + 100)), (std::vector<u32>{0, old_entry}));
    }
    EXPECT_EQ(journal, want);
    // A version-3 load succeeds without reading the table bytes that the payload still holds, so
    // the stream's place after it isn't checked.
    if (version != 3) {
      EXPECT_EQ(NextWord(stream), kSentinel) << "the table is read whole, or the chunk passed over";
    }
    Close(stream);
  }
}

TEST_F(ClassLoadsTest, Class182RefusesAnEntryCountItsChunkCannotHold) {
  const u32 object = New(128);
  const u32 stream = File(4, [](Writer& w) {
    // At 4 bytes a place, 0x40000000 entries need 0x100000000 bytes, which is 0 in 32 bits. The
    // count therefore has to be checked against the chunk's room, one more byte here, before it is
    // multiplied into a size.
    w.Word(0x40000000);
    w.Byte(1);
  });
  journal.clear();
  EXPECT_EQ(env.CallAt<u32>(0x82208910, object, stream, heap), 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{At("base", object)}));
  EXPECT_EQ(g.Read<u32>(object + 100), 0u);
  EXPECT_EQ(NextWord(stream), kSentinel);
  Close(stream);
}

// Each case runs one load routine at one chunk version. An empty `steps` list stands for a
// refusal, for which the test expects the answer 0, an empty journal and no virtual calls.
TEST_F(ClassLoadsTest, Class534AndClass712AndClass218TakeOneVersion) {
  Journal("numbers", AddressOf(guest::render::routine::LoadPointerArrayRawB), 1);
  Journal("words", AddressOf(guest::render::routine::ReadRawArrayA), 1);
  Journal("targets", AddressOf(guest::effects::routine::ReadRawArrayC), 1);
  Journal("part", AddressOf(guest::script::elements::routine::TargetRefRecordLoad), 1);
  // Class218Load goes on to its target arrays only when this part answers nonzero, so the fake has
  // to set r3 to 1.
  env.FakeAt(AddressOf(guest::script::elements::routine::TargetRefRecordLoad)).Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("part {:X}", c.r3.u32));
    c.r3.u64 = 1;
  });
  FakeFunction& after = env.AddFake("after load");
  FakeFunction& record_load = env.AddFake("record load");
  const u32 table = env.Alloc(4 * 12);
  // Slot 6 is the after-load virtual that Class534 calls on itself, slot 5 the load that Class712
  // calls on its element record at +88. One table can serve both since no case uses both slots.
  g.Write<u32>(table + 4 * 6, after.address());
  g.Write<u32>(table + 4 * 5, record_load.address());
  struct Case {
    const char* name;
    u32 routine;
    u32 version;
    std::vector<std::pair<const char*, u32>> steps;  // after the base level
  };
  const Case cases[] = {
      {"Class534", 0x82209558, 1, {{"object", 88}, {"owned", 92}, {"numbers", 100}}},
      {"Class534 version 2", 0x82209558, 2, {}},
      {"Class712", 0x822071D0, 1, {{"words", 116}}},
      {"Class712 version 2", 0x822071D0, 2, {}},
      {"Class218", 0x8221E608, 2, {{"targets", 48}, {"targets", 52}}},
      {"Class218 version 1", 0x8221E608, 1, {}},
      {"Class218 version 3", 0x8221E608, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 object = New(128);
    g.Write<u32>(object, table);
    g.Write<u32>(object + 88, table);  // Class712's element record
    const u32 stream = File(c.version, [](Writer& w) { w.Word(0x1234); });
    journal.clear();
    const size_t afters = after.calls().size(), records = record_load.calls().size();
    const bool taken = !c.steps.empty();
    EXPECT_EQ(env.CallAt<u32>(c.routine, object, stream, heap), taken ? 1u : 0u);
    std::vector<std::string> want;
    const bool is218 = c.routine == 0x8221E608;
    if (taken) want.push_back(At(is218 ? "part" : "base", object));
    for (const auto& [step, at] : c.steps) want.push_back(At(step, object + at));
    EXPECT_EQ(journal, want);
    EXPECT_EQ(after.calls().size(), afters + (taken && c.routine == 0x82209558 ? 1 : 0));
    if (taken && c.routine == 0x82209558) {
      EXPECT_EQ(after.calls().back().r[1], heap);
      EXPECT_EQ(after.calls().back().r[2], 0u);
    }
    EXPECT_EQ(record_load.calls().size(), records + (taken && c.routine == 0x822071D0 ? 1 : 0));
    if (!taken) {
      EXPECT_EQ(NextWord(stream), kSentinel) << "a refused chunk is passed over";
    }
    Close(stream);
  }
}

TEST_F(ClassLoadsTest, SizedPassesOfClass718AndClass715) {
  JournalSizedBlock();
  Journal("base levels", AddressOf(guest::objects::routine::SkipThreeSized), 1);
  Journal("two base levels", AddressOf(cr::ChunkReaderSkipTwoSized), 1);
  Journal("trace", AddressOf(sr::EmptyHook), 2);
  env.FakeAt(AddressOf(guest::render::routine::SerializeHandleArray)).Does([this](PPCContext& c, u8*) {
    journal.push_back(Step("handles", c.r3.u32));
  });
  FakeFunction& sized = env.AddFake("record sized").Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("record {:X}", c.r3.u32));
  });
  const u32 table = env.Alloc(4 * 12);
  g.Write<u32>(table + 4 * 4, sized.address());
  const u32 selector = New(128), lists = New(152);
  g.Write<u8>(selector + 89, 1);
  for (const u32 at : {100u}) g.Write<u32>(selector + at, table);
  for (const u32 at : {96u, 124u}) g.Write<u32>(lists + at, table);
  env.CallAt(0x82207080, selector, 0x5150u);
  // Entry 2 only holds a place so that the indexes line up; the trace line is compared separately
  // because its arguments are the reader and the byte at +89.
  const std::vector<std::string> want718 = {"begin 5150 2", At("base levels", selector), Step("trace", 0) + "",
                                            Step("handles", selector + 92), At("record", selector + 100),
                                            fmt::format("end {:X}", reader)};
  EXPECT_EQ(journal.size(), want718.size());
  EXPECT_EQ(journal[0], want718[0]);
  EXPECT_EQ(journal[1], want718[1]);
  EXPECT_EQ(journal[2], fmt::format("trace {:X} 1", reader)) << "the first-scored byte goes to the trace hook";
  EXPECT_EQ(journal[3], want718[3]);
  EXPECT_EQ(journal[4], want718[4]);
  EXPECT_EQ(journal[5], want718[5]);
  journal.clear();
  env.CallAt(0x82207408, lists, 0x5150u);
  EXPECT_EQ(journal, (std::vector<std::string>{"begin 5150 3", At("two base levels", lists), Step("handles", lists + 88),
                                                Step("handles", lists + 92), At("record", lists + 96),
                                                At("record", lists + 124), fmt::format("end {:X}", reader)}));
}

TEST_F(ClassLoadsTest, Class218VisitsLiveTargets) {
  Journal("part", AddressOf(routine::TripleHandleElementVisitMembers), 2);
  FakeFunction& callback = env.AddFake("callback").Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("callback {:X} {:X} {:X}", c.r3.u32, c.r4.u32, c.r5.u32));
  });
  FakeFunction& visit = env.AddFake("visit").Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("visit {:X} parent {:X} callback {:X}", c.r3.u32, c.r5.u32, c.r6.u32));
  });
  const u32 table = env.Alloc(4 * 12);
  g.Write<u32>(table + 4 * 11, visit.address());
  // Objects of SharedBase: the cast is faked to answer every object.
  env.FakeAt(AddressOf(cr::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
  // Registers an object under a handle: the low half picks the slot in the handle table, and the
  // whole handle must equal the object's word at +68. Slot 20 gives 0x10014.
  const auto live = [&](u32 slot, u32 category) {
    const u32 object = New(128);
    g.Write<u32>(object, table);
    g.Write<u32>(object + 56, category);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    g.Write<u32>(object + 68, 0x10000 | slot);
    return object;
  };
  // With a mask of all ones, 0x00100000 survives kCategoryBits (0xFFF00000) and goes to the
  // callback, while 0x00000001 is masked out to 0 and the object visits its own members.
  const u32 wanted = live(20, 0x00100000), other = live(21, 0x00000001);
  // Same slot as `other` but another upper half: 0x20015 differs from the stored 0x10015, so it
  // resolves to nothing.
  const u32 stale = 0x20000 | 21;
  const u32 owner = New(56);
  // Words pair up as {handle, word}: a live, a stale and a null handle. The visit steps by 8
  // bytes, so the 7 is never taken for a handle.
  g.Write<u32>(owner + 48, Array({0x10000 | 20, 7, stale, 0, 0, 0}));
  g.Write<u32>(owner + 52, Array({0x10000 | 21, 9}));
  // Without a callback, an object of a wanted category is skipped altogether: it isn't visited
  // instead, so just the callback line drops out.
  for (const u32 cb : {callback.address(), 0u}) {
    journal.clear();
    env.CallAt(0x8221B920, owner, 0xFFFFFFFFu, 0x99u, cb, 0x77u, 0x55u);
    std::vector<std::string> want = {fmt::format("part {:X} FFFFFFFF", owner)};
    if (cb != 0) want.push_back(fmt::format("callback {:X} {:X} 77", owner, wanted));
    want.push_back(fmt::format("visit {:X} parent {:X} callback {:X}", other, owner, cb));
    EXPECT_EQ(journal, want) << "callback " << cb;
  }
}

// Class218's visit starts with its Class217 part: the object itself, the
// live targets of the handles +8, +20 and +32, then the owned +40; the owned
// +28 is not visited.
TEST_F(ClassLoadsTest, Class218VisitsItsClass217PartFirst) {
  FakeFunction& callback = env.AddFake("callback").Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("callback {:X} {:X} {:X}", c.r3.u32, c.r4.u32, c.r5.u32));
  });
  FakeFunction& visit = env.AddFake("visit").Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("visit {:X} parent {:X}", c.r3.u32, c.r5.u32));
  });
  const u32 table = env.Alloc(4 * 12);
  g.Write<u32>(table + 4 * 11, visit.address());
  env.FakeAt(AddressOf(cr::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
  const auto object = [&](u32 category) {
    const u32 o = New(128);
    g.Write<u32>(o, table);
    g.Write<u32>(o + 56, category);
    return o;
  };
  const auto live = [&](u32 slot, u32 category) {
    const u32 o = object(category);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, o);
    g.Write<u32>(o + 68, 0x10000 | slot);
    return o;
  };
  const u32 a = live(30, 0x00100000), c = live(32, 0x00000001);
  const u32 first_owned = object(0x00000001), second_owned = object(0x00000001);
  const u32 owner = New(56);
  for (u32 at = 0; at < 56; at += 4) g.Write<u32>(owner + at, 0);
  // The handle at +20 names slot 32 with the wrong upper half, so `c` is reached just once,
  // through +32. The object at +28 is planted so that a visit to it would add an unexpected line.
  for (const auto& [at, word] : std::vector<std::pair<u32, u32>>{
           {8, 0x10000 | 30}, {20, 0x20000 | 32}, {28, first_owned}, {32, 0x10000 | 32}, {40, second_owned}}) {
    g.Write<u32>(owner + at, word);
  }
  journal.clear();
  // 0x00300000 is a narrower mask: `a` (0x00100000) shares a bit with it and goes to the callback;
  // `c` and the owned member at +40 (0x00000001) share none and are visited.
  env.CallAt(0x8221B920, owner, 0x00300000u, 0x99u, callback.address(), 0x77u, 0x55u);
  EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("callback 99 {:X} 77", owner), fmt::format("callback {:X} {:X} 77", owner, a),
                                               fmt::format("visit {:X} parent {:X}", c, owner),
                                               fmt::format("visit {:X} parent {:X}", second_owned, owner)}));
}

TEST_F(ClassLoadsTest, HandleListConstructionAndCopies) {
  Journal("managed", AddressOf(cr::ManagedObjectConstruct), 2);
  Journal("copy base", AddressOf(cr::ManagedObjectCopyFrom), 2);
  Journal("handles", AddressOf(sr::PointerArrayAssign), 2);
  Journal("record", AddressOf(sr::RefRecordDAssign), 2);
  const u32 selector = New(128);
  for (u32 at = 88; at < 128; at += 4) g.Write<u32>(selector + at, 0xCDCDCDCD);
  EXPECT_EQ(env.CallAt<u32>(0x82206FB0, selector, 0x4444u), selector);
  EXPECT_EQ(g.Read<u32>(selector), 0x82010D38u);
  EXPECT_EQ(g.Read<u8>(selector + 88), 0xCD) << "the flag byte is not the constructor's";
  EXPECT_EQ(g.Read<u8>(selector + 89), 1);
  // From +92: no children, chosen index 0, then the element record at +100. The record holds its
  // owner and, in its fourth word, its own address, so it can't be moved or copied as plain words.
  EXPECT_EQ(Words(selector + 92, 9), (std::vector<u32>{0, 0, 0x8200DA74, selector, 0, selector + 100, 0x820151F0, 0, 0}));
  const u32 words = New(120);
  EXPECT_EQ(env.CallAt<u32>(0x82207108, words, 0x4444u), words);
  EXPECT_EQ(g.Read<u32>(words), 0x82010D88u);
  EXPECT_EQ(Words(words + 88, 8), (std::vector<u32>{0x8200DA74, words, 0, words + 88, 0x8200DB74, 0, 0, 0}));

  const u32 source = New(128);
  // Each value set here differs from what the constructed selector holds (0xCD, 1 and 0), so a
  // field that isn't copied shows.
  g.Write<u8>(source + 88, 7);
  g.Write<u8>(source + 89, 0);
  g.Write<u32>(source + 96, 3);
  journal.clear();
  EXPECT_EQ(env.CallAt<u32>(0x82206F40, selector, source), selector);
  EXPECT_EQ(g.Read<u8>(selector + 88), 7);
  EXPECT_EQ(g.Read<u8>(selector + 89), 0);
  EXPECT_EQ(g.Read<u32>(selector + 96), 3u);
  EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("copy base {:X} {:X}", selector, source),
                                               fmt::format("handles {:X} {:X}", selector + 92, source + 92),
                                               fmt::format("record {:X} {:X}", selector + 100, source + 100)}));
  journal.clear();
  // Record and array are again taken in offset order, so here the record comes first.
  env.CallAt<u32>(0x82206EE8, words, source);
  EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("copy base {:X} {:X}", words, source),
                                               fmt::format("record {:X} {:X}", words + 88, source + 88),
                                               fmt::format("handles {:X} {:X}", words + 116, source + 116)}));
}

}  // namespace
}  // namespace corvale::guest::script::tracks
