// The world record (load, visit, copy, destruction), the world-entry text
// element and the 16-bit and float array list helpers, on objects in a
// binned heap and chunk files written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/world_objects.h"
#include "guest/script/routines.h"
#include "guest/script/tests/managed_objects_fixture.h"
#include "guest/script/tests/world_entries_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {
namespace {

using guest::testing::FakeFunction;
namespace sr = guest::script::routine;
namespace cr = guest::core::routine;
namespace rr = guest::render::routine;
namespace ct = guest::core::title;

// Runs guest routines on records, entries and lists laid out by hand in guest memory, then checks
// the words they leave behind. Fakes replace some of the routines that the tested code calls and
// append a line to journal, so one comparison of vectors pins which calls ran, with which
// arguments and in which order. The load test puts its chunks one after another in a single file,
// so a load that consumes too much or too little upsets the one after it. Journal lines name a
// record's members by their offset from current, which must therefore be set before each load.
class WorldRecordTest : public script::testing::ManagedObjectsTest {
 protected:
  // The first word of a record points to its method table, so the faked method after the load can
  // be reached. The records of one test share that table.
  u32 NewRecord() {
    const u32 record = New(kWorldRecordSize);
    g.Write<u32>(record, record_vtable);
    return record;
  }
  void SetUp() override {
    ManagedObjectsTest::SetUp();
    // The table has room for 16 method words, of which only the one at +24 is filled.
    record_vtable = env.Alloc(64);
    // Journals the two arguments behind the object: a load called with 0x99 gives "after 99 0". An
    // absent line shows that the load gave up before this call.
    g.Write<u32>(record_vtable + 24, env.AddFake("after load").Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("after {:X} {}", c.r4.u32, c.r5.u32));
    }).address());
  }
  // "NAME +OFFSET" of a member of the record being loaded (or "NAME dropped").
  std::string At(const std::string& name, u32 at) const {
    // Offsets make the lines independent of where the heap put the record: current + 68 becomes
    // "handle +68". A destination outside the record means that the loader read the value only to
    // move past it.
    return at >= current && at < current + kWorldRecordSize ? fmt::format("{} +{}", name, at - current) : name + " dropped";
  }
  // Moves the stream on by the given bytes, as the replaced loader would. Two reads lead from the
  // reader to the stream argument of BlockStreamRead.
  void Consume(u32 reader, u32 into, s32 bytes) {
    env.Call(AddressOf(cr::BlockStreamRead), g.Read<u32>(g.Read<u32>(reader)), into, bytes);
  }
  // Loaders of the record's members that each read their own words.
  void FakeMemberLoads() {
    // The list and raw array fakes read their one word into scratch, which leaves the record's own
    // pointer as it was. The test has to allocate scratch before the first load.
    env.FakeAt(AddressOf(cr::LoadOwnedPtrArray)).Does([this](PPCContext& c, u8*) {
      journal.push_back(At("list", c.r3.u32));
      Consume(c.r4.u32, scratch, 4);
    });
    env.FakeAt(AddressOf(rr::ReadRawArrayA)).Does([this](PPCContext& c, u8*) {
      journal.push_back(At("handles", c.r3.u32));
      Consume(c.r4.u32, scratch, 4);
    });
    // Unlike the lists, the two words go into the destination itself, so the test can later
    // compare them in the record.
    env.FakeAt(AddressOf(guest::world::routine::ObjectHandleLoad)).Does([this](PPCContext& c, u8*) {
      journal.push_back(At("handle", c.r3.u32));
      Consume(c.r4.u32, c.r3.u32, 8);
    });
    // The arguments are the other way round here: the reader comes in r3 and the member in r4.
    env.FakeAt(AddressOf(sr::ReadObjectRefAndU32)).Does([this](PPCContext& c, u8*) {
      journal.push_back(At("ref", c.r4.u32));
      Consume(c.r3.u32, c.r4.u32, 8);
    });
  }
  u32 record_vtable = 0, current = 0, scratch = 0;
};

// Each case states the version, the count of handle records, the expected result and the expected
// order of the member loads. Versions 3 and 9 lie just outside the accepted range and must leave
// the record as it was, yet still move past their chunk.
TEST_F(WorldRecordTest, LoadsVersions4To8FieldByFieldAndSkipsTheOthersWhole) {
  FakeMemberLoads();
  scratch = env.Alloc(16);
  struct Case {
    u32 version, handles, result;
    std::vector<std::string> journal;
  };
  // The sequences grow with the version: 5 adds the lists at +28 and +36, and 7 puts a handle
  // array behind each pair of lists.
  const std::vector<std::string> v4 = {"list +8", "list +16"};
  const std::vector<std::string> v5 = {"list +8", "list +16", "list +28", "list +36"};
  const std::vector<std::string> v7 = {"list +8", "list +16", "handles +24", "list +28", "list +36", "handles +44"};
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A record has room for two handle records, at +68 and +76, while the file may hold any number.
  // The two refs exist from version 6 on.
  const std::vector<std::string> two = {"handle +68", "handle +76"}, refs = {"ref +112", "ref +120"};
  const std::vector<std::string> after = {"after 99 0"};
  // With five handle records in version 7, the first two land in the record and the other three
  // are read and dropped. The count 0x10000000 at 8 bytes each would need 0x80000000 bytes, so the
  // load stops there: it returns 0 after the arrays, with no handle, no ref and no call after the
  // load.
  const std::vector<Case> cases = {
      {3, 2, 0, {}},
      {4, 2, 1, with(with(v4, two), after)},
      {5, 0, 1, with(v5, after)},
      {6, 2, 1, with(with(with(v5, two), refs), after)},
      {7, 5, 1, with(with(with(v7, with(two, {"handle dropped", "handle dropped", "handle dropped"})), refs), after)},
      {8, 2, 1, with(with(with(v7, two), refs), after)},
      {8, 0x10000000, 0, v7},  // more handle records than the file holds
      {9, 2, 0, {}},
  };
  script::testing::Writer w;
  w.Header();
  // The words must follow the order in which the loader asks for them, since the fakes take
  // whatever comes next.
  for (const Case& c : cases) {
    const size_t chunk = w.Begin(c.version);
    w.Word(3);  // entries
    w.Word(2);  // 56-byte records
    // Only version 8 stores a count of byte lists; the earlier accepted versions get one list
    // without a word in the file.
    if (c.version == 8) w.Word(3);
    // These marker words, 0xA to 0xF, are each eaten by one faked list or handle array load.
    w.Word(0xA);
    w.Word(0xB);
    if (c.version >= 7) w.Word(0xC);
    if (c.version >= 5) {
      w.Word(0xD);
      w.Word(0xE);
    }
    if (c.version >= 7) w.Word(0xF);
    w.Word(c.handles);
    // The bound of 8 keeps the damaged case small: it claims 0x10000000 records but eight are
    // written.
    for (u32 i = 0; i < c.handles && i < 8; ++i) {
      w.Word(0x100 + i);
      w.Word(0x200 + i);
    }
    if (c.version >= 6) {
      // The values repeat the offsets where they should end up: 0x112 and 0x116 form the first ref
      // at +112, 0x120 and 0x124 the second at +120.
      for (const u32 word : {0x112u, 0x116u, 0x120u, 0x124u}) w.Word(word);
    }
    w.End(chunk);
  }
  // A marker behind the last chunk, read at the end to prove where the stream stands.
  w.Word(0x5E5E5E5E);
  const u32 stream = Open(w);
  ASSERT_NE(stream, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    journal.clear();
    // Each case gets a fresh record, so members set by an earlier version cannot satisfy a later
    // check.
    current = NewRecord();
    // Three old bytes: versions 4 to 7 keep the first one only.
    const u32 bytes = world.Alloc(world.ArenaOf(heap), 8);
    // A counted array keeps its count in the word before the data, and the member points to the
    // data. That is why the block address itself holds 3 and the record gets bytes + 4.
    g.Write<u32>(bytes, 3);
    // Guest words are big-endian, so this stores the bytes 7, 8, 9 and a spare 0 in that order.
    g.Write<u32>(bytes + 4, 0x07080900);
    g.Write<u32>(current + kRecordBytes, bytes + 4);
    EXPECT_EQ(env.Call<u32>(AddressOf(sr::WorldRecordLoad), current, stream, 0x99u), c.result);
    EXPECT_EQ(journal, c.journal);
    // This covers the damaged version 8 case too: its entries, 56-byte records and byte lists come
    // before the bad count and stay loaded although the result is 0.
    const bool read = c.version >= 4 && c.version <= 8;
    // The file gives only the number of entries, so three entries appear as three null words.
    EXPECT_EQ(Elements(g.Read<u32>(current + kRecordEntries)), (read ? std::vector<u32>{0, 0, 0} : std::vector<u32>{}));
    const u32 records = g.Read<u32>(current + kRecordArray56);
    EXPECT_EQ(CountedArrayCount(g, records), read ? 2u : 0u);
    // Two records of 56 bytes are 28 words, and all must start as zero. The assertion stops at the
    // first bad word instead of reporting each one.
    for (u32 b = 0; read && b < 2 * 56; b += 4) ASSERT_EQ(g.Read<u32>(records + b), 0u) << b;
    const u32 lists = c.version == 8 ? 3 : 1;
    EXPECT_EQ(CountedArrayCount(g, g.Read<u32>(current + kRecordByteLists)), read ? lists : 0u);
    const u32 kept = g.Read<u32>(current + kRecordBytes);
    // The byte array follows the number of byte lists: 1 for versions 4 to 7 and 3 for version 8.
    // A skipped chunk keeps the old count of 3.
    EXPECT_EQ(CountedArrayCount(g, kept), read ? lists : 3u);
    EXPECT_EQ(g.Read<u8>(kept), 7u) << "the first old byte stays";
    // The cases with no handle records and with the damaged count have nothing to compare here. In
    // version 7 this also shows that the three dropped records did not overwrite the first two.
    if (c.result && c.handles >= 2) {
      EXPECT_EQ(Words(current + kRecordHandleRecords, 4), (std::vector<u32>{0x100, 0x200, 0x101, 0x201}));
    }
    if (c.result && c.version >= 6) {
      EXPECT_EQ(Words(current + kRecordHandleG, 4), (std::vector<u32>{0x112, 0x116, 0x120, 0x124}));
    }
  }
  // This holds only if the skipped chunks and the one given up halfway also left the stream at
  // their end.
  EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu) << "every chunk was consumed whole";
  EXPECT_TRUE(env.traps().empty());
}

// Members are reached in two ways, by pointer in the A and B lists and by handle elsewhere. Null
// pointers, zero handles and stale handles must be passed over without a call.
TEST_F(WorldRecordTest, VisitsReportMaskedMembersAndDescendIntoTheRest) {
  // The cast gives back its argument, so each object counts as having the wanted base. Only the
  // low 32 bits are kept, since that is the guest address.
  env.FakeAt(AddressOf(cr::SharedBaseDynamicCast)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32; });
  const u32 record = NewRecord();
  std::vector<std::pair<u32, std::string>> names;
  // Turns addresses into names so the expected journal can be written as plain text. It searches
  // names by reference, so entries added later, such as "parent", are found too.
  const auto name = [&](u32 object) {
    for (const auto& [o, n] : names) if (o == object) return n;
    return object == record ? std::string("record") : fmt::format("{:X}", object);
  };
  const u32 vtable = env.Alloc(64);
  // The method at +44 is the descent into a member. The callback is journalled as 1 or 0 because
  // its address is not fixed, while the mask and the last two arguments must come through
  // unchanged.
  g.Write<u32>(vtable + 44, env.AddFake("visit").Does([&](PPCContext& c, u8*) {
    journal.push_back(fmt::format("enter {} {:X} {} {} {:X} {}", name(c.r3.u32), c.r4.u32, name(c.r5.u32), c.r6.u32 != 0 ? 1 : 0,
                                  c.r7.u32, c.r8.u32));
  }).address());
  // The low half of a handle picks the slot in the table, so counting up gives each object its own
  // slot: 0x10 for the first, 0x11 for the next.
  u32 next_handle = 0x00010010;
  const auto object = [&](const std::string& n, u32 flags) {
    const u32 o = New(80);
    g.Write<u32>(o, vtable);
    g.Write<u32>(o + 56, flags);
    g.Write<u32>(o + 68, next_handle);
    // A lookup needs both sides to agree: the slot points to the object and the object's word at
    // +68 holds the full handle.
    g.Write<u32>(ct::kHandleTable + 4 * (next_handle & 0xFFFF), o);
    ++next_handle;
    names.emplace_back(o, n);
    return o;
  };
  const u32 marked = object("marked", 0x00100000), a = object("a", 0), b = object("b", 0);
  const u32 c_live = object("c", 0), f = object("f", 0), handle_g = object("g", 0);
  // For c this turns 0x00010013 into 0x00020013. The slot is still 0x13, but the handle at +68 of
  // the object there differs, so the lookup must fail.
  const u32 stale = g.Read<u32>(c_live + 68) + 0x10000;  // the slot's object carries another handle
  // The null between two objects shows that the walk goes on past an empty element instead of
  // ending at it.
  g.Write<u32>(record + kRecordListA, Array({marked, 0, a}));
  g.Write<u32>(record + kRecordListB, Array({b}));
  g.Write<u32>(record + kRecordHandlesC, Array({stale, g.Read<u32>(c_live + 68), 0}));
  g.Write<u32>(record + kRecordHandlesF, Array({g.Read<u32>(f + 68)}));
  g.Write<u32>(record + kRecordHandleG, g.Read<u32>(handle_g + 68));
  g.Write<u32>(record + kRecordHandleH, stale);
  // The callback receives the parent, the object and the caller's own word, here 0x77.
  FakeFunction& callback = env.AddFake("callback").Does([&](PPCContext& c, u8*) {
    journal.push_back(fmt::format("report {} {} {:X}", name(c.r3.u32), name(c.r4.u32), c.r5.u32));
  });
  names.emplace_back(0x5550, "parent");
  // The flag 0x00100000 of "marked" lies inside the mask 0xFFF00000, so that object is reported
  // and not entered. The others have no flags and are entered, with the record as their parent.
  env.Call(AddressOf(sr::WorldRecordVisitMembers), record, 0xFFF00000u, 0x5550u, callback.address(), 0x77u, 1u);
  EXPECT_EQ(journal, (std::vector<std::string>{"report parent record 77", "report record marked 77",
                                               "enter a FFF00000 record 1 77 1", "enter b FFF00000 record 1 77 1",
                                               "enter c FFF00000 record 1 77 1", "enter f FFF00000 record 1 77 1",
                                               "enter g FFF00000 record 1 77 1"}));
  // A mask of no category enters every member; without a callback nothing
  // is reported.
  journal.clear();
  // The mask 0x000FFFFF shares no bit with 0x00100000, so "marked" is now entered like its
  // neighbours.
  env.Call(AddressOf(sr::WorldRecordVisitMembers), record, 0x000FFFFFu, 0x5550u, 0u, 0u, 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{"enter marked FFFFF record 0 0 0", "enter a FFFFF record 0 0 0",
                                               "enter b FFFFF record 0 0 0", "enter c FFFFF record 0 0 0",
                                               "enter f FFFFF record 0 0 0", "enter g FFFFF record 0 0 0"}));
  EXPECT_TRUE(env.traps().empty());
}

// Filling both records with different patterns makes the origin of each word visible: after the
// copy, +48 reads 0x5030 if it came from the source and 0xC030 if it was left alone.
TEST_F(WorldRecordTest, CopiesEveryMemberButTheOwnerWordsAndReleasesInReverse) {
  const u32 source = NewRecord(), copy = NewRecord();
  // Starts at 4 to keep the method table word of both records.
  for (u32 at = 4; at < kWorldRecordSize; at += 4) {
    g.Write<u32>(source + at, 0x5000 + at);
    g.Write<u32>(copy + at, 0xC000 + at);
  }
  // The fill values are no valid array pointers, so the array members must be cleared before the
  // copy follows them.
  for (const u32 at : {kRecordListA, kRecordListB, kRecordListD, kRecordListE, kRecordEntries, kRecordArray24, kRecordArray56,
                       kRecordBytes, kRecordByteLists}) {
    g.Write<u32>(source + at, 0);
    g.Write<u32>(copy + at, 0);
  }
  const u32 leaf = NewLeaf(5, heap);
  g.Write<u32>(source + kRecordListA, Array({leaf}));
  g.Write<u32>(source + kRecordHandlesC, Array({0x10001, 0x10002}));
  g.Write<u32>(source + kRecordHandlesF, 0);
  g.Write<u32>(copy + kRecordHandlesC, 0);
  // The two handle arrays cover opposite directions: C goes from an array to none in the copy, and
  // F from none to an existing array, which must be gone afterwards.
  g.Write<u32>(copy + kRecordHandlesF, Array({9}));
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::WorldRecordAssign), copy, source), copy);
  // Apart from +4, these are the words right behind the five owned pointer lists at +8, +16, +28,
  // +36 and +84. They belong to the record itself, so the copy keeps its own.
  for (const u32 at : {4u, 12u, 20u, 32u, 40u, 88u}) EXPECT_EQ(g.Read<u32>(copy + at), 0xC000 + at) << "not copied: +" << at;
  for (const u32 at : {48u, 52u, 56u, 60u, 68u, 72u, 76u, 80u, 96u, 108u, 112u, 116u, 120u, 124u, 128u, 132u}) {
    EXPECT_EQ(g.Read<u32>(copy + at), 0x5000 + at) << "+" << at;
  }
  const std::vector<u32> cloned = Elements(g.Read<u32>(copy + kRecordListA));
  ASSERT_EQ(cloned.size(), 1u);
  EXPECT_NE(cloned[0], leaf) << "owned objects are cloned";
  EXPECT_EQ(Elements(g.Read<u32>(copy + kRecordHandlesC)), (std::vector<u32>{0x10001, 0x10002})) << "handles are shared";
  EXPECT_EQ(g.Read<u32>(copy + kRecordHandlesF), 0u);

  // The destructor body: every array member from the last to the first.
  for (const auto& [what, at] : {std::pair{"free", AddressOf(cr::FreeCountedArray)},
                                 std::pair{"delete", AddressOf(cr::DeleteOwnedPtrArray)},
                                 std::pair{"release", AddressOf(guest::effects::routine::ReleasePointerArray)}}) {
    // The fake keeps its own string and address, because the loop's names are gone when the
    // destructor later calls it. The offset of r3 from the record tells which member is being
    // released.
    env.FakeAt(at).Does([this, what = std::string(what), copy](PPCContext& c, u8*) {
      journal.push_back(fmt::format("{} +{}", what, c.r3.u32 - copy));
    });
  }
  env.Call(AddressOf(sr::WorldRecordDestroyMembers), copy);
  EXPECT_EQ(journal, (std::vector<std::string>{"release +104", "free +100", "free +92", "delete +84", "free +64", "free +44",
                                               "delete +36", "delete +28", "free +24", "delete +16", "delete +8"}));
  // With its members released, the object is left with the root class's method table.
  EXPECT_EQ(g.Read<u32>(copy), ct::kRootVtable);
  EXPECT_TRUE(env.traps().empty());
}

// ---------------------------------------------------------------------------
// The world-entry text element over a world of three entries and two
// 24-byte records.

class EntryTextTest : public script::testing::WorldEntriesTest {
 protected:
  // Each text carries the number of its entry, so a wrong selection shows in the result. Names and
  // short texts are stored as bytes, the first and second texts as 16-bit characters.
  void SetUp() override {
    WorldEntriesTest::SetUp();
    MakeWorld(3, 600);
    const u32 record = world_at + kWorldRecord;
    for (u32 i = 0; i < 3; ++i) {
      const u32 e = entries[i];
      PutText(e + 8, fmt::format("name{}", i));
      PutText(e + 576, fmt::format("short{}", i));
      PutWide(e + 48, fmt::format("first{}", i));
      PutWide(e + 304, fmt::format("second{}", i));
    }
    // One count word and two records of 24 bytes. The text of a record starts at its byte 1, not
    // at its start.
    const u32 records = world.Alloc(world.ArenaOf(heap), 4 + 48);
    g.Write<u32>(records, 2);
    PutText(records + 4 + 1, "rec0");
    PutText(records + 4 + 24 + 1, "rec1");
    g.Write<u32>(record + kRecordArray24, records + 4);
    // Kind 1 goes through this fake first: it checks that the reference at +16 of the element is
    // evaluated and hands out 0x10005, which the slot fakes then show.
    env.FakeAt(AddressOf(sr::ElementRefEvaluate)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, element + 16);
      g.Write<u32>(c.r4.u32, 0x10005);
    });
    // The text spells out the arguments received: entry 1, handle 0x10005 and a size of 32 give
    // "slot1 10005 32".
    env.FakeAt(AddressOf(sr::ReadHandleTextSlot)).Does([this](PPCContext& c, u8*) {
      PutWide(c.r5.u32, fmt::format("slot{} {:X} {}", Entry(c.r3.u32), g.Read<u32>(c.r4.u32), c.r6.s32));
    });
    env.FakeAt(AddressOf(sr::WriteHandleTextSlot)).Does([this](PPCContext& c, u8*) {
      journal.push_back(fmt::format("slot{} {:X} {}", Entry(c.r3.u32), g.Read<u32>(c.r4.u32), Wide(c.r5.u32)));
    });
    element = New(40);
    operand = New(16);
    const u32 vtable = env.Alloc(64);
    // The operand is asked for its value through the method at +52; keeping the fake in a member
    // lets tests set the answer and count the calls.
    index = &env.AddFake("index");
    g.Write<u32>(vtable + 52, index->address());
    g.Write<u32>(operand, vtable);
    buffer = env.Alloc(128);
    text = env.Alloc(128);
  }
  // Copies one byte more than the length so that the terminating zero is included.
  void PutText(u32 at, const std::string& s) { std::memcpy(g.Host(at), s.c_str(), s.size() + 1); }
  void PutWide(u32 at, const std::string& s) {
    // Runs one step past the text to write the terminating zero, and writes through the guest so
    // that each character gets the guest's byte order.
    for (size_t i = 0; i <= s.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), i < s.size() ? static_cast<u8>(s[i]) : 0);
  }
  std::string Wide(u32 at) {
    std::string s;
    for (u16 c; (c = g.Read<u16>(at)) != 0; at += 2) s.push_back(static_cast<char>(c));
    return s;
  }
  std::string Narrow(u32 at) { return reinterpret_cast<const char*>(g.Host(at)); }
  // The buffer is filled with "untouched" first, so an empty result proves that the routine
  // cleared it rather than leaving it alone.
  std::string Get(u32 kind, u32 with = 0, s32 size = 32) {
    g.Write<u32>(element + 8, with);
    g.Write<u32>(element + 12, kind);
    PutWide(buffer, "untouched");
    env.Call(AddressOf(sr::Class494GetText), element, buffer, size);
    return Wide(buffer);
  }
  // Stores the operand and kind anew on each call, so no setting carries over from an earlier
  // call.
  void Set(u32 kind, const std::string& s, u32 with = 0) {
    g.Write<u32>(element + 8, with);
    g.Write<u32>(element + 12, kind);
    PutWide(text, s);
    env.Call(AddressOf(sr::Class494SetText), element, text);
  }
  u32 element = 0, operand = 0, buffer = 0, text = 0;
  FakeFunction* index = nullptr;
};

TEST_F(EntryTextTest, EachKindGetsItsTextOfTheSelectedEntry) {
  EXPECT_EQ(Get(0), "name1") << "no operand: the current entry";
  EXPECT_EQ(Get(0, operand | 1), "name1") << "a tagged operand is none";
  EXPECT_EQ(Get(1), "slot1 10005 32");
  EXPECT_EQ(Get(2), "rec0") << "no operand: record 0 (the title's zero)";
  EXPECT_EQ(Get(3), "short1");
  EXPECT_EQ(Get(4), "first1");
  EXPECT_EQ(Get(5), "second1");
  // A size of 4 counts characters including the terminating zero, which leaves three for the text.
  EXPECT_EQ(Get(5, 0, 4), "sec") << "bounded by the buffer";
  EXPECT_EQ(Get(6), "");
  struct Case {
    double value;
    u32 filter;
    std::string name, record;
  };
  // The value is cut towards zero: 2.9 selects 2 and -0.5 selects 0, while -1.0 and NaN select
  // nothing. Index 2 is a valid entry but lies past the two records, hence the name without a
  // record text.
  for (const Case& c : {Case{2.9, 0, "name2", ""}, Case{-0.5, 0, "name0", "rec0"}, Case{-1.0, 0, "", ""},
                        Case{1.0, 0, "name1", "rec1"}, Case{std::nan(""), 0, "", ""},
                        Case{2.9, 1, "name1", ""}, Case{1.0, 1, "name1", "rec1"}}) {
    SCOPED_TRACE(fmt::format("{} {}", c.value, c.filter));
    // A nonzero word makes the entry choice fall back to the current entry, so 2.9 gives "name1"
    // instead of "name2".
    g.Write<u32>(ct::kNetModeWord, c.filter);
    index->ReturnsFloat(c.value);
    const size_t asked = index->calls().size();
    EXPECT_EQ(Get(0, operand), c.name);
    // Has to stand before the kind 2 request, which asks the operand once more and would change
    // the count.
    EXPECT_EQ(index->calls().size(), asked + (c.filter == 0 ? 1 : 0)) << "the filter leaves the operand unasked";
    EXPECT_EQ(Get(2, operand), c.record) << "kind 2 always asks its operand";
  }
  // Without a session each kind must still write an empty text; "untouched" would show through
  // otherwise.
  g.Write<u32>(ct::kCurrentSession, 0);
  for (u32 kind = 0; kind <= 6; ++kind) EXPECT_EQ(Get(kind), "") << kind;
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(EntryTextTest, EachKindSetsItsTextOfTheSelectedEntry) {
  Set(0, "twelve chars");
  EXPECT_EQ(Narrow(entries[1] + 8), "twelve c") << "the first 8 characters";
  // The length word lies 36 bytes behind the start of the name and must match the shortened text,
  // not the 12 characters passed in.
  EXPECT_EQ(g.Read<u16>(entries[1] + 8 + 36), 8u) << "the name's length";
  Set(0, "50%s%d");
  EXPECT_EQ(Narrow(entries[1] + 8), "50%s%d") << "taken literally";
  Set(1, "value");
  EXPECT_EQ(journal, (std::vector<std::string>{"slot1 10005 value"}));
  Set(3, "a longer short text");
  // The short text is cut to 8 characters as well, while the wide text of kind 4 below keeps all
  // nine of its own.
  EXPECT_EQ(Narrow(entries[1] + 576), "a longer");
  Set(4, "new first");
  EXPECT_EQ(Wide(entries[1] + 48), "new first");
  index->ReturnsFloat(2.5);
  Set(5, "new second", operand);
  EXPECT_EQ(Wide(entries[2] + 304), "new second");
  // The operand's 2.5 selected entry 2, so the current entry must keep its old text.
  EXPECT_EQ(Wide(entries[1] + 304), "second1");
  // Kind 2, kinds past 5 and no world object store nothing.
  Set(2, "x");
  Set(6, "x");
  g.Write<u32>(ct::kCurrentSession, 0);
  for (u32 kind = 0; kind <= 6; ++kind) Set(kind, "x");
  EXPECT_EQ(Wide(entries[1] + 48), "new first");
  EXPECT_EQ(Narrow(entries[1] + 576), "a longer");
  // Kind 1 was tried without a session too, and the one line from before shows that it did not
  // reach the slot writer.
  EXPECT_EQ(journal.size(), 1u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(EntryTextTest, CopyVirtualsCopyOnlyFromTheirOwnClass) {
  struct Case {
    u32 copy_from, cast, assign;
  };
  // Class494 and Class537: their checked casts, then the typed copies.
  for (const Case& c : {Case{0x82207920, 0x82201328, AddressOf(sr::Class494Assign)}, Case{0x82209230, 0x82201378, 0x821C01A8}}) {
    SCOPED_TRACE(fmt::format("{:X}", c.copy_from));
    const u32 self = New(40), same = New(40), other = New(40);
    // The cast accepts one object and returns null for others, which is how the copy tells its own
    // class from another.
    env.FakeAt(c.cast).Does([same](PPCContext& ctx, u8*) { ctx.r3.u64 = ctx.r3.u32 == same ? same : 0; });
    FakeFunction& assign = env.FakeAt(c.assign).Does([self](PPCContext& ctx, u8*) { ctx.r3.u64 = self; });
    EXPECT_EQ(env.Call<u32>(c.copy_from, self, same), self);
    ASSERT_EQ(assign.calls().size(), 1u);
    // The source is passed on as the second argument of the typed copy.
    EXPECT_EQ(assign.calls()[0].r[1], same);
    EXPECT_EQ(env.Call<u32>(c.copy_from, self, other), self);
    EXPECT_EQ(assign.calls().size(), 1u) << "another class copies nothing";
  }
  // Class494's typed copy: the operand, the kind word, the value reference.
  env.FakeAt(AddressOf(guest::objects::routine::OwnedPtrAssign)).Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("operand {:X}", c.r4.u32 - c.r3.u32));
  });
  env.FakeAt(AddressOf(sr::ElementRefAssign)).Does([this](PPCContext& c, u8*) {
    journal.push_back(fmt::format("reference {:X}", c.r4.u32 - c.r3.u32));
  });
  // A fixed distance of 0x100 makes the journal independent of the members' offsets: any pair of
  // matching members differs by exactly that much.
  const u32 to = New(40), from = to + 0x100;
  g.Write<u32>(from + 12, 4);
  // The loop above put a fake at this address, so the real routine must be back before it is
  // called directly.
  env.RestoreLinked(AddressOf(sr::Class494Assign));
  EXPECT_EQ(env.Call<u32>(AddressOf(sr::Class494Assign), to, from), to);
  EXPECT_EQ(g.Read<u32>(to + 12), 4u);
  EXPECT_EQ(journal, (std::vector<std::string>{"operand 100", "reference 100"}));
}

// ---------------------------------------------------------------------------
// Lists of 16-bit arrays and of float arrays.

using ArrayListsTest = script::testing::ManagedObjectsTest;

// Reads a counted array with a step of two bytes per element, where Elements reads whole words.
std::vector<u16> Halves(Guest& g, u32 array) {
  std::vector<u16> h;
  for (u32 i = 0; i < CountedArrayCount(g, array); ++i) h.push_back(g.Read<u16>(array + 2 * i));
  return h;
}

// The same list is filled from two sources that treat a damaged count differently: the chunk form
// empties the list, the bit-stream form keeps the old rows.
TEST_F(ArrayListsTest, U16ListsLoadFromChunksAndBitStreams) {
  script::testing::Writer w;
  w.Header();
  w.Word(0);  // an empty list
  w.Word(3);  // three arrays
  for (const std::vector<u16>& a : {std::vector<u16>{1, 2}, std::vector<u16>{}, std::vector<u16>{0xBEEF}}) {
    // Counts are 32-bit and values 16-bit with no padding, so the marker after the single 0xBEEF
    // starts right behind it.
    w.Word(static_cast<u32>(a.size()));
    for (const u16 v : a) w.Half(v);
  }
  w.Word(0x5E5E5E5E);
  w.Word(0x40000000);  // more arrays than the file holds
  const u32 stream = Open(w);
  ASSERT_NE(stream, 0u);
  const u32 reader = ReaderOver(stream), list = New(8);
  // The list starts with an old row, so a count of zero has something to remove.
  g.Write<u32>(list, Array({Array({7})}));
  env.Call(AddressOf(sr::U16ArrayListLoad), list, reader);
  EXPECT_EQ(g.Read<u32>(list), 0u);
  env.Call(AddressOf(sr::U16ArrayListLoad), list, reader);
  std::vector<u32> rows = Elements(g.Read<u32>(list));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Halves(g, rows[0]), (std::vector<u16>{1, 2}));
  EXPECT_EQ(Halves(g, rows[1]), (std::vector<u16>{}));
  EXPECT_EQ(Halves(g, rows[2]), (std::vector<u16>{0xBEEF}));
  // Reading the marker also moves the stream to the damaged count, which the next load takes.
  EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);
  env.Call(AddressOf(sr::U16ArrayListLoad), list, reader);
  EXPECT_EQ(g.Read<u32>(list), 0u) << "a damaged count leaves the list empty";

  // The bit-stream form, written by the title's writers.
  const u32 buffer = env.Alloc(64);
  const Ptr<core::BitStream> bits(env.Alloc(sizeof(core::BitStream)));
  std::memset(g.Host(bits.address), 0, sizeof(core::BitStream));
  g[bits].buffer = buffer;
  g[bits].capacity = 64;
  const auto put = [&](u32 value, s32 width) { env.CallAt(AddressOf(cr::BitStreamWriteU32), bits.address, value, width, 1u); };
  // Two rows follow: one with 0x1234, then one with 5 and 0xFFFF. Each row brings its own 32-bit
  // count.
  put(2, 32);
  put(1, 32);
  put(0x1234, 16);
  put(2, 32);
  put(5, 16);
  put(0xFFFF, 16);
  put(0x7FFFFFFF, 32);  // a count the rest cannot hold
  const s32 written = g[bits].cursor;
  // One cursor serves writing and reading, so it must go back to the start.
  g[bits].cursor = 0;
  env.Call(AddressOf(sr::U16ArrayListLoadBits), list, bits.address);
  rows = Elements(g.Read<u32>(list));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Halves(g, rows[0]), (std::vector<u16>{0x1234}));
  EXPECT_EQ(Halves(g, rows[1]), (std::vector<u16>{5, 0xFFFF}));
  // By the widths above, the good list takes 144 bits and the damaged count 32 more, which must
  // still be unread.
  EXPECT_LT(g[bits].cursor, written);
  env.Call(AddressOf(sr::U16ArrayListLoadBits), list, bits.address);
  EXPECT_EQ(Elements(g.Read<u32>(list)).size(), 2u) << "the damaged count reads nothing";
  EXPECT_EQ(g[bits].cursor, 8 * 64) << "and ends the stream";
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ArrayListsTest, GridRowsKeepTheirCellsAndFloatListsFollowTheirObjects) {
  // The fixture's Array stores 32-bit elements, so 16-bit rows are laid out here with the count in
  // front.
  const auto u16s = [&](std::vector<u16> v) {
    const u32 block = world.Alloc(world.ArenaOf(heap), 4 + 2 * static_cast<u32>(v.size()));
    g.Write<u32>(block, static_cast<u32>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) g.Write<u16>(block + 4 + 2 * static_cast<u32>(i), v[i]);
    return block + 4;
  };
  const u32 grid = New(16);
  // The word at +8 is the row length and +12 holds the rows; the row length must be set before the
  // call that uses it.
  g.Write<u32>(grid + 8, 3);
  g.Write<u32>(grid + 12, Array({u16s({5, 6, 7})}));
  env.Call(AddressOf(sr::U16GridSetRowCount), grid, 2);
  std::vector<u32> rows = Elements(g.Read<u32>(grid + 12));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Halves(g, rows[0]), (std::vector<u16>{5, 6, 7}));
  EXPECT_EQ(Halves(g, rows[1]), (std::vector<u16>{0, 0, 0}));
  g.Write<u32>(grid + 8, 4);
  // The row count stays 2, yet the rows must still be fitted to the new length of 4, with a zero
  // in the added cell.
  env.Call(AddressOf(sr::U16GridSetRowCount), grid, 2);
  rows = Elements(g.Read<u32>(grid + 12));
  EXPECT_EQ(Halves(g, rows[0]), (std::vector<u16>{5, 6, 7, 0}));
  env.Call(AddressOf(sr::U16GridSetRowCount), grid, 0);
  EXPECT_EQ(g.Read<u32>(grid + 12), 0u);

  // Float arrays: one copy per object, of the object's member +12.
  const auto object = [&](std::vector<u32> floats) {
    // Floats are given as their bit patterns, 1.0, 2.0 and 3.0, so the comparison is exact.
    const u32 o = New(16);
    g.Write<u32>(o + 12, Array(floats));
    return o;
  };
  const u32 list = New(4), source = New(4);
  const u32 first = object({0x3F800000, 0x40000000}), second = object({0x40400000});
  g.Write<u32>(source, Array({first, second}));
  env.Call(AddressOf(sr::FloatArrayListAssignFromMembers), list, source);
  rows = Elements(g.Read<u32>(list));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Elements(rows[0]), (std::vector<u32>{0x3F800000, 0x40000000}));
  EXPECT_EQ(Elements(rows[1]), (std::vector<u32>{0x40400000}));
  EXPECT_NE(rows[0], g.Read<u32>(first + 12)) << "copies";
  g.Write<u32>(source, Array({second}));
  // Assigning one object over two must drop the surplus row rather than leave it behind.
  env.Call(AddressOf(sr::FloatArrayListAssignFromMembers), list, source);
  rows = Elements(g.Read<u32>(list));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Elements(rows[0]), (std::vector<u32>{0x40400000}));
  g.Write<u32>(source, 0);
  env.Call(AddressOf(sr::FloatArrayListAssignFromMembers), list, source);
  EXPECT_EQ(g.Read<u32>(list), 0u);
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::flow
