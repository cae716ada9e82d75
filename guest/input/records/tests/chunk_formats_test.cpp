// Chunk formats of the small loadable classes over chunk files written by the
// archive writer and read by the core's stream and chunk reader: every
// version around the accepted ones (fields read, fields left, result, stream
// position after the chunk) and the sized forms (handle visits, stream
// position, no member changed).
#include <string>
#include <vector>

#include "guest/input/records/tests/records_fixture.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::input {
namespace {

using world::testing::FieldByte;
using world::testing::FormatField;
using world::testing::kUntouched;
using world::testing::Writer;
using F = FormatField;

// Builds chunk streams in memory, opens them as guest handles and calls the loads by address, then
// compares the object's members, the result and the stream position. Sized forms go through
// RunSized, and the fakes record the addresses those forms visit. New objects hold a fill pattern,
// so a member that was not loaded still reads as kUntouched. The Class126 tests reuse the same
// fixture and add the chunk counts of the older layouts.
constexpr u32 kObjectHandleLoad = 0x820E6B88;
constexpr u32 kSerializeHandleArray = 0x8210C0D0;
constexpr u32 kLoadEmptySizedChunk = 0x8216D878;

class ChunkFormatsTest : public testing::RecordLoadTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, and the fakes below are then installed in the environment it
    // leaves.
    RecordLoadTest::SetUp();
    // A handle is one word of the stream here.
    env.FakeAt(kObjectHandleLoad).Does([](PPCContext& c, u8* base) {
      // The handle load receives the destination in r3 and the reader in r4, while the word read
      // takes the reader first, so the two are swapped. Each handle thus consumes four bytes of
      // the stream.
      Guest(c, base).Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, c.r3.u32);
    });
    env.FakeAt(kSerializeHandleArray).Does([this](PPCContext& c, u8*) { array_visits.push_back(c.r3.u32); });
    empty_sized = &env.FakeAt(kLoadEmptySizedChunk, "empty sized level");
  }

  // Clears the array visits before handing over to the base fixture, so that a test which runs
  // several sized forms in a loop can compare the whole list after each run.
  void RunSized(u32 routine, u32 object, u32 size, const std::string& what) {
    array_visits.clear();
    RecordLoadTest::RunSized(routine, object, size, what);
  }

  // Set by SetUp and kept so that a test can look at the calls after a run.
  guest::testing::FakeFunction* empty_sized = nullptr;
  std::vector<u32> array_visits;
};

// ---------------------------------------------------------------------------
// The table-made loads

struct TableLoadCase {
  const char* name;
  u32 load, sized;
  bool named;  // a name chunk leads the chunk
  // Both bounds are accepted versions. The test also tries one below and one above, so first must
  // be at least 1 or the unsigned subtraction wraps.
  u32 first, last;
  // An entry gives offset, width and first version, in stream order. A first version of 0xFFFF
  // lies above the versions tried here, so that member is expected to stay untouched by the load.
  std::vector<FormatField> format;
  std::vector<u32> handles;  // the sized form's handle visits
};

TEST_F(ChunkFormatsTest, TableLoadsReadTheirVersionsFieldsAndSkipOtherVersions) {
  const TableLoadCase cases[] = {
      {"named handle settings", 0x821133D0, 0x82113340, true, 1, 3,
       {{56}, {48, 4, 2}, {52, 4, 2}, {60, 4, 3}, {64, 4, 0xFFFF}}, {60}},
      {"handle pair", 0x82113570, 0x821134B8, false, 1, 1,
       {{8}, {16}, {24}, {28}, {32}, {36}, {40}, {44}, {12, 4, 0xFFFF}, {20, 4, 0xFFFF}}, {8, 16}},
      {"placed record", 0x82113738, 0x821136C8, false, 1, 1, {{8}, {12}, {16, 12}, {96, 12}, {48, 12}, {64, 12}, {80, 12}},
       {}},
  };
  for (const TableLoadCase& c : cases) {
    // For the named settings, accepted from 1 to 3, this runs versions 0 to 4, which covers both
    // edges of the range.
    for (u32 version = c.first - 1; version <= c.last + 1; ++version) {
      Writer w;
      w.Header();
      const size_t end = w.Begin(version);
      if (c.named) {
        const size_t name_end = w.Begin(1);
        w.Name("pad");
        w.End(name_end);
      }
      Body(w, c.format, version);
      w.End(end);
      const u32 after = static_cast<u32>(w.bytes.size());
      // A word beyond the chunk lets a load that reads too far succeed in reading, so the overrun
      // shows up as a wrong stream position below.
      w.Word(0xFEEDFACE);
      const u32 handle = Open(w);
      const u32 object = Object(160);
      const bool accepted = version >= c.first && version <= c.last;
      // The result is a byte-sized flag, so the upper bits of the register are masked off before
      // the comparison.
      EXPECT_EQ(env.Call<u32>(c.load, object, handle, 0xC0C0u) & 0xFF, accepted ? 1u : 0u) << c.name << " v" << version;
      ExpectFields(object, c.format, version, accepted, c.name);
      // The position must be the same for accepted and rejected versions: a load that refuses a
      // chunk still has to leave the stream at the next one.
      EXPECT_EQ(Tell(handle), after) << c.name << " v" << version;
      Close(handle);
    }
    const u32 object = Object(160);
    RunSized(c.sized, object, 160, c.name);
    std::vector<u32> expected;
    for (const u32 at : c.handles) expected.push_back(object + at);
    EXPECT_EQ(handle_visits, expected) << c.name;
  }
}

// The outer version 3 is acceptable by itself, so the failure comes from the nested name chunk
// alone. The load must then give 0, leave the members as they were and still move past the whole
// outer chunk.
TEST_F(ChunkFormatsTest, NamedSettingsFailWithTheirNameChunk) {
  Writer w;
  w.Header();
  const size_t end = w.Begin(3);
  const size_t name_end = w.Begin(2);  // the name chunk takes version 1 only
  w.Name("pad");
  w.End(name_end);
  // The hex digits spell the decimal offsets in stream order: 0x56 would go to +56, then +48, +52
  // and +60.
  w.Word(0x56), w.Word(0x48), w.Word(0x52), w.Word(0x60);
  w.End(end);
  const u32 after = static_cast<u32>(w.bytes.size());
  const u32 handle = Open(w);
  const u32 object = Object(160);
  EXPECT_EQ(env.Call<u32>(0x821133D0, object, handle, 0u) & 0xFF, 0u);
  for (const u32 at : {48u, 52u, 56u, 60u}) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << at;
  EXPECT_EQ(Tell(handle), after);
  Close(handle);
}

TEST_F(ChunkFormatsTest, ThePlacementsRowEndsAreNeverWritten) {
  Writer w;
  w.Header();
  const size_t end = w.Begin(1);
  // Seventeen words fill the record exactly: one each for +8 and +12, then three each for +16,
  // +96, +48, +64 and +80. Numbering them shows where each lands: five words precede +96, so it
  // gets 0x105, and +48 gets 0x108.
  for (u32 i = 0; i < 17; ++i) w.Word(0x100 + i);
  w.End(end);
  const u32 handle = Open(w);
  const u32 object = Object(160);
  EXPECT_EQ(env.Call<u32>(0x82113738, object, handle, 0u), 1u);
  EXPECT_EQ(g.Read<u32>(object + 96), 0x105u) << "the position comes first";
  EXPECT_EQ(g.Read<u32>(object + 48), 0x108u);
  // The rows at +48, +64 and +80 are 16 bytes apart and 12 bytes long, which leaves the fourth
  // word of each, at +60, +76 and +92, outside the load.
  for (const u32 at : {60u, 76u, 92u}) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << at;
  Close(handle);
  RunSized(0x821136C8, object, 160, "placed record");
  ASSERT_EQ(set_position->calls().size(), 1u);
  // The sized form passes the address of the rows at +48, not the position at +96, although the
  // position comes first in the stream.
  EXPECT_EQ(set_position->calls()[0].r[0], object + 48);
}

TEST_F(ChunkFormatsTest, SizedFormsOfTheListObjectsVisitEveryArrayAndTheirBase) {
  struct Case {
    u32 sized;
    std::vector<u32> arrays;
  };
  // The first object holds three handle arrays and the second one. Visits are compared as
  // addresses and in order.
  const Case cases[] = {{0x821124C8, {88, 92, 96}}, {0x821149E0, {88}}};
  for (const Case& c : cases) {
    const u32 object = Object(112);
    RunSized(c.sized, object, 112, "list object");
    std::vector<u32> expected;
    for (const u32 at : c.arrays) expected.push_back(object + at);
    EXPECT_EQ(array_visits, expected);
    EXPECT_TRUE(handle_visits.empty());
  }
  const u32 object = Object(160);
  RunSized(0x82113340, object, 160, "named settings");
  // Calls add up over the whole test, so a count of one also shows that neither list object above
  // went through the empty sized level.
  ASSERT_EQ(empty_sized->calls().size(), 1u);
  EXPECT_EQ(empty_sized->calls()[0].r[0], object);
}

// ---------------------------------------------------------------------------
// Class126

constexpr u32 kClass126Load = 0x82114668;
constexpr u32 kClass126Sized = 0x821145D8;

class Class126Test : public ChunkFormatsTest {
 protected:
  // The chunks an old-layout chunk of `version` carries after its inner one.
  static u32 SkippedChunks(u32 version) {
    // Indexed by version, with valid indexes 0 to 7; the tests use 2 to 7. The counts do not
    // simply grow: version 6 carries eight chunks and version 7 carries seven.
    const u32 table[] = {0, 0, 1, 2, 4, 5, 8, 7};
    return table[version];
  }
};

TEST_F(Class126Test, NewLayoutVersions) {
  struct Case {
    u32 version;
    bool accepted, container, objects;
  };
  // Version 8 loads two words without calling the container routine. Versions 9 and 12 call it
  // once and load three more words, to +96, +100 and +104.
  const Case cases[] = {{0, false, false, false}, {1, false, false, false}, {8, true, false, false},
                        {9, true, true, true},    {12, true, true, true}};
  for (const Case& c : cases) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(c.version);
    w.Word(0x88), w.Word(0x92);
    if (c.version != 8) w.Word(0x96), w.Word(0x100), w.Word(0x104);
    w.End(end);
    const u32 after = static_cast<u32>(w.bytes.size());
    const u32 handle = Open(w);
    const u32 object = Object(112);
    // The list outlives a pass of the loop, so it is cleared to make the count below belong to
    // this version.
    container_calls.clear();
    EXPECT_EQ(env.Call<u32>(kClass126Load, object, handle, 0xC0C0u) & 0xFF, c.accepted ? 1u : 0u) << c.version;
    EXPECT_EQ(container_calls.size(), c.container ? 1u : 0u) << c.version;
    EXPECT_EQ(g.Read<u32>(object + 88), c.accepted ? 0x88u : kUntouched) << c.version;
    EXPECT_EQ(g.Read<u32>(object + 92), c.accepted ? 0x92u : kUntouched) << c.version;
    EXPECT_EQ(g.Read<u32>(object + 96), c.objects ? 0x96u : kUntouched) << c.version;
    EXPECT_EQ(g.Read<u32>(object + 100), c.objects ? 0x100u : kUntouched) << c.version;
    EXPECT_EQ(g.Read<u32>(object + 104), c.objects ? 0x104u : kUntouched) << c.version;
    EXPECT_EQ(Tell(handle), after) << c.version;
    Close(handle);
  }
  // With the container routine answering 0, an otherwise acceptable version 9 chunk fails. Since
  // +88 stays untouched, the container step must come before the first word is stored.
  container_answer = 0;
  Writer w;
  w.Header();
  const size_t end = w.Begin(9);
  w.Word(0x88), w.Word(0x92);
  w.End(end);
  const u32 after = static_cast<u32>(w.bytes.size());
  const u32 handle = Open(w);
  const u32 object = Object(112);
  EXPECT_EQ(env.Call<u32>(kClass126Load, object, handle, 0u) & 0xFF, 0u);
  EXPECT_EQ(g.Read<u32>(object + 88), kUntouched);
  EXPECT_EQ(Tell(handle), after);
  Close(handle);
}

TEST_F(Class126Test, OldLayoutReadsItsInnerChunkAndSkipsTheCarriedChunks) {
  for (u32 version = 2; version <= 7; ++version) {
    // The inner versions sit on both sides of the accepted range 6 to 14, so 5 and 15 must fail
    // where 6 and 14 pass.
    for (const u32 inner : {5u, 6u, 14u, 15u}) {
      for (const bool container : {true, false}) {
        container_answer = container;
        Writer w;
        w.Header();
        const size_t end = w.Begin(version);
        const size_t inner_end = w.Begin(inner);
        w.Word(0x88), w.Word(0xD0);
        // Inner version 6 has four extra words between the two values that are kept. The load has
        // to drop them, or +92 would receive 0xD1 in place of 0x92.
        if (inner == 6) w.Word(0xD1), w.Word(0xD2), w.Word(0xD3), w.Word(0xD4);
        w.Word(0x92), w.Word(0xD5);  // room the load passes over
        w.End(inner_end);
        for (u32 i = 0; i < SkippedChunks(version); ++i) {
          // Carried chunks get versions from 40 upward and a one-word body, so they are passed
          // over whatever their version. An outer version 4, for example, carries four of them,
          // numbered 40 to 43.
          const size_t skipped = w.Begin(40 + i);
          w.Word(0x5000 + i);
          w.End(skipped);
        }
        w.End(end);
        const u32 after = static_cast<u32>(w.bytes.size());
        w.Word(0xFEEDFACE);
        const u32 handle = Open(w);
        const u32 object = Object(112);
        // Two conditions decide the result: the inner version must be in range and the container
        // routine must answer nonzero. The outer version plays no part here, as 2 to 7 all take
        // this path.
        const bool accepted = inner >= 6 && inner <= 14 && container;
        const std::string what = "v" + std::to_string(version) + " inner " + std::to_string(inner);
        EXPECT_EQ(env.Call<u32>(kClass126Load, object, handle, 0u) & 0xFF, accepted ? 1u : 0u) << what;
        EXPECT_EQ(g.Read<u32>(object + 88), accepted ? 0x88u : kUntouched) << what;
        EXPECT_EQ(g.Read<u32>(object + 92), accepted ? 0x92u : kUntouched) << what;
        // The old layouts have no source for these three members, so they keep their fill even
        // when the load succeeds.
        for (const u32 at : {96u, 100u, 104u}) EXPECT_EQ(g.Read<u32>(object + at), kUntouched) << what;
        EXPECT_EQ(Tell(handle), after) << what;
        Close(handle);
      }
    }
  }
}

// One carried chunk too few leaves the outer chunk's trailer unread where the
// load expects it: the counts per version are exact.
TEST_F(Class126Test, TheCarriedChunksAreCountedPerVersion) {
  for (u32 version = 2; version <= 7; ++version) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    const size_t inner_end = w.Begin(14);
    w.Word(0x88), w.Word(0xD0), w.Word(0x92);
    w.End(inner_end);
    // Writes one chunk more than the load should skip. For version 3 that is three chunks, of
    // which the load may pass two.
    for (u32 i = 0; i < SkippedChunks(version) + 1; ++i) {
      const size_t skipped = w.Begin(1);
      w.End(skipped);
    }
    // An empty chunk occupies 16 bytes, so subtracting them gives the start of the extra one. This
    // has to be taken before the outer chunk is closed, as closing appends its trailer.
    const u32 after_carried = static_cast<u32>(w.bytes.size()) - 16;  // before the extra chunk
    w.End(end);
    const u32 handle = Open(w);
    const u32 object = Object(112);
    EXPECT_EQ(env.Call<u32>(kClass126Load, object, handle, 0u), 1u);
    // The close reads the trailer word right after the last carried chunk.
    EXPECT_EQ(Tell(handle), after_carried + 4) << version;
    Close(handle);
  }
}

TEST_F(Class126Test, SizedFormVisitsItsTwoObjects) {
  const u32 object = Object(112);
  RunSized(kClass126Sized, object, 112, "Class126");
  // The word at +104, which the newer layouts also load, is not among the handle visits.
  EXPECT_EQ(handle_visits, (std::vector<u32>{object + 96, object + 100}));
}

}  // namespace
}  // namespace corvale::guest::input

namespace corvale::guest::input {
namespace {

TEST_F(ChunkFormatsTest, SmallRecordLoadsAndSizedForms) {
  for (u32 version = 0; version <= 2; ++version) {
    Writer w;
    w.Header();
    const size_t end = w.Begin(version);
    w.Byte(0x5A);  // the words follow the byte unaligned
    // Calls Class769's load, whose table gives +20 a step that reads both the reference and the
    // word at +24. That is why those two words need no further read entries, and why they are
    // expected to follow +16 directly.
    w.Word(0x12), w.Word(0x3F800000), w.Word(0x20), w.Word(0x24);
    w.End(end);
    const u32 after = static_cast<u32>(w.bytes.size());
    const u32 handle = Open(w);
    const u32 object = Object(32);
    const bool accepted = version == 1;
    EXPECT_EQ(env.Call<u32>(0x821185F0, object, handle, 0u) & 0xFF, accepted ? 1u : 0u) << version;
    EXPECT_EQ(g.Read<u8>(object + 8), accepted ? 0x5A : 0xEE) << version;
    EXPECT_EQ(g.Read<u32>(object + 12), accepted ? 0x12u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 16), accepted ? 0x3F800000u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 20), accepted ? 0x20u : kUntouched);
    EXPECT_EQ(g.Read<u32>(object + 24), accepted ? 0x24u : kUntouched);
    EXPECT_EQ(Tell(handle), after) << version;
    Close(handle);
  }
  auto& arrays = env.FakeAt(0x82097568, "object arrays");
  struct Case {
    u32 sized, size;
    std::vector<u32> handles, arrays;
  };
  // For Class406 the array visits follow its table, not a scan of the object. The raw members at
  // +152 and +154 lie between +96 and +104 in that table and must not appear in the list of
  // arrays.
  const Case cases[] = {{0x82118578, 32, {20}, {}}, {0x82117F78, 160, {144}, {88, 96, 104, 112, 120, 128, 136}}};
  for (const Case& c : cases) {
    const u32 object = Object(c.size);
    // This fake keeps its calls across cases, so the starting count marks where the current run's
    // calls begin.
    const size_t before = arrays.calls().size();
    RunSized(c.sized, object, c.size, "small record");
    std::vector<u32> expected, visited;
    for (const u32 at : c.handles) expected.push_back(object + at);
    EXPECT_EQ(handle_visits, expected) << std::hex << c.sized;
    for (size_t i = before; i < arrays.calls().size(); ++i) visited.push_back(arrays.calls()[i].r[0] - object);
    EXPECT_EQ(visited, c.arrays) << std::hex << c.sized;
  }
}

// Class761's sized form passes its members in their order, the array of
// 8-byte records at +20 through the 8-byte arrays' visitor: its count to the
// trace hook, then each record to the record trace, all with the reader.
TEST_F(ChunkFormatsTest, Class761SizedFormVisitsEachRecordOfItsArray) {
  // The array pointer refers to the first record and the count sits in the word before it. The
  // allocation is therefore 4 bytes for the count plus two records of 8 bytes, with the pointer
  // moved past the count.
  const u32 object = Object(40), data = env.Alloc(4 + 2 * 8) + 4;
  g.Write<u32>(data - 4, 2);
  g.Write<u32>(object + 20, data);
  std::vector<std::string> journal;
  u32 reader = 0;
  // Turns addresses into offsets from the object or the array, so the journal can be compared with
  // fixed text although the addresses are allocated at run time.
  const auto name = [&](u32 at) {
    if (at >= object && at < object + 40) return "+" + std::to_string(at - object);
    if (at >= data && at < data + 16) return "record +" + std::to_string(at - data);
    return at == reader ? std::string("reader") : "other " + std::to_string(at);
  };
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook), "trace hook").Does([&](PPCContext& c, u8*) {
    if (reader == 0) reader = c.r4.u32;  // the first member's call
    // Member calls pass the address in r3 and the reader in r4. The array's count call has the
    // reader in r3 and the count in r4, which produces the line "hook reader 2".
    journal.push_back("hook " + name(c.r3.u32) + " " + (c.r4.u32 == reader ? "reader" : std::to_string(c.r4.u32)));
  });
  env.FakeAt(AddressOf(guest::objects::routine::BytePairFloatTrace), "record trace").Does([&](PPCContext& c, u8*) {
    journal.push_back("trace " + name(c.r3.u32) + " " + name(c.r4.u32));
  });
  RunSized(0x82117EA0, object, 40, "Class761");
  // The handle at +12 takes the handle path, so it is recorded here and is absent from the
  // journal.
  EXPECT_EQ(handle_visits, std::vector<u32>{object + 12});
  EXPECT_EQ(journal, (std::vector<std::string>{"hook +16 reader", "hook +8 reader", "hook reader 2", "trace record +0 reader",
                                               "trace record +8 reader", "hook +32 reader", "hook +24 reader"}));
}

}  // namespace
}  // namespace corvale::guest::input
