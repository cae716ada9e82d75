// The target links' loads on archive images from the core's writer, with
// recording member readers: version 1 only (a subclass's base level chunk
// too), any other chunk passed over to its end with the members untouched,
// and the sized forms' visits and traces in member order.
#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/elements/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/routines.h"
#include "guest/script/tests/member_load_fixture.h"

namespace corvale::guest::script::testing {
namespace {

// Two of the tests write chunks or marker words into one archive image, open it once and run the
// loads over that shared stream in the order of writing; the third runs the lookups on objects
// built in memory. Each load is judged by its journal in log.events and by the marker read after
// it. Since the stream is shared, a load that stops at the wrong place also upsets the rows that
// follow.
constexpr u32 kMarker = 0x5E5E5E5E;

class TargetLinksTest : public MemberLoadTest {
 protected:
  void SetUp() override {
    MemberLoadTest::SetUp();
    // The last argument matches the number of words an entry shows after its label: "handle"
    // entries are compared with one, "record" entries with two.
    Note(AddressOf(guest::world::routine::ObjectHandleLoad), "handle", 1);
    Note(AddressOf(guest::script::routine::ReadObjectRefAndU32), "record", 2);
    Note(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), "object", 1);
    Note(AddressOf(guest::core::routine::SerializeHandleTarget), "visit", 1);
    Note(AddressOf(guest::script::routine::EmptyHook), "trace", 2);
  }
  // The next raw word of the stream.
  u32 NextWord(u32 handle) {
    // The reader delivers into guest memory, so the word needs a guest address. The handle's first
    // word leads to the block stream, and reading moves it on, so each call uses up one marker.
    const u32 word = env.Alloc(4);
    g.Call(guest::core::routine::BlockStreamRead, Ptr<core::BlockStream>(g.Read<u32>(handle)), word, 4);
    return g.Read<u32>(word);
  }
};

using Load = std::function<u32(Guest&, u32, u32, u32)>;

TEST_F(TargetLinksTest, VersionedLoadsTakeVersionOneAfterTheBaseAndPassOverTheRest) {
  struct Row {
    const char* name;
    Load load;
    bool subclass;
    u32 raw_words;  // what the subclass reads raw after its base chunk
  };
  const Row rows[] = {
      {"base", elements::TargetLinkBaseLoad, false, 0},
      {"A", elements::TargetLinkALoad, true, 0},
      {"B", elements::TargetLinkBLoad, true, 1},
      {"D", elements::TargetLinkDLoad, true, 0},
  };
  struct Case {
    u32 outer, inner;  // versions; inner only for subclasses
  };
  // In order: both levels accepted, the outer version refused, the base's version refused inside
  // an accepted outer chunk, and version 0 refused like 2.
  const Case cases[] = {{1, 1}, {2, 1}, {1, 2}, {0, 1}};
  Writer w;
  w.Header();
  for (const Row& row : rows) {
    for (const Case& c : cases) {
      // The reading loop below must skip the same combinations, or its loads would meet chunks
      // written for other cases.
      if (!row.subclass && c.inner != 1) continue;
      const size_t at = w.Begin(c.outer);
      bool reads_all = c.outer == 1;
      // With a refused outer version no base chunk is written: {2, 1} holds just the word 0xCDCD.
      // With {1, 2} the base passes over 0xABAB and the subclass then passes over 0xCDCD.
      if (row.subclass && c.outer == 1) {
        const size_t inner = w.Begin(c.inner);
        if (c.inner != 1) w.Word(0xABAB);  // passed over by the base
        w.End(inner);
        reads_all = c.inner == 1;
      }
      if (reads_all) {
        // Recorded member readers take nothing from the stream, so B's raw word is the one member
        // value the image has to hold.
        for (u32 k = 0; k < row.raw_words; ++k) w.Word(0xB0B0B0B0);
      } else {
        w.Word(0xCDCD);  // passed over by the seek to the end
      }
      w.End(at);
      w.Word(kMarker);
    }
  }
  const u32 handle = Open(w);
  for (const Row& row : rows) {
    for (const Case& c : cases) {
      if (!row.subclass && c.inner != 1) continue;
      SCOPED_TRACE(::testing::Message() << row.name << " v" << c.outer << "/" << c.inner);
      const u32 object = NewObject(32);
      log.events.clear();
      const bool loads = c.outer == 1 && (!row.subclass || c.inner == 1);
      EXPECT_EQ(row.load(g, object, handle, heap) & 0xFF, loads ? 1u : 0u);
      EXPECT_EQ(NextWord(handle), kMarker) << "the stream stands after the chunk";
      std::vector<std::string> want;
      // For a refused chunk the list stays empty, so no member reader may run; under {1, 2} that
      // includes the base's own +8.
      if (c.outer == 1 && (!row.subclass || c.inner == 1)) want.push_back("handle " + Hex(object + 8));
      if (loads && std::string(row.name) == "A") want.push_back("handle " + Hex(object + 16));
      if (loads && std::string(row.name) == "D") want.push_back("object " + Hex(object + 16));
      // B is checked apart because the first word of its record entry is left open, and because
      // its raw word lands at +16, where the other rows expect the fill.
      if (loads && std::string(row.name) == "B") {
        ASSERT_EQ(log.events.size(), 2u);
        EXPECT_EQ(log.events[0], want[0]);
        EXPECT_TRUE(log.events[1].starts_with("record ") && log.events[1].ends_with(" " + Hex(object + 20))) << log.events[1];
        EXPECT_EQ(g.Read<u32>(object + 16), 0xB0B0B0B0u);
        continue;
      }
      EXPECT_EQ(log.events, want);
      // This holds for A and D after a successful load too, since the recorder standing in for
      // their +16 reader writes nothing.
      EXPECT_EQ(g.Read<u32>(object + 16), kMemberFill) << "untouched";
      EXPECT_EQ(g.Read<u32>(object + 20), kMemberFill);
    }
  }
}

TEST_F(TargetLinksTest, SizedLoadsVisitAndTraceTheirMembersInOrder) {
  struct Row {
    const char* name;
    std::function<void(Guest&, u32, u32)> load;
    std::vector<std::string> after_base;  // "visit +16", "trace +16", "trace +20"
  };
  const Row rows[] = {
      {"base", elements::TargetLinkBaseLoadSized, {}},
      {"C", elements::TargetLinkCLoadSized, {"trace 16"}},
      {"D", elements::TargetLinkDLoadSized, {"visit 16"}},
      {"E", elements::TargetLinkELoadSized, {"visit 16", "trace 20"}},
  };
  Writer w;
  w.Header();
  // One marker per row is enough because the sized loads take nothing from the stream.
  for (size_t i = 0; i < std::size(rows); ++i) w.Word(kMarker);
  const u32 handle = Open(w);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 object = NewObject(32);
    // Distinct values let a trace entry show which member it came from, as a trace carries the
    // member's value where a visit carries its address.
    g.Write<u32>(object + 12, 0x1212);
    g.Write<u32>(object + 16, 0x1616);
    g.Write<u32>(object + 20, 0x2020);
    log.events.clear();
    row.load(g, object, handle);
    // The base's two entries must exist before they are indexed; the exact count is checked
    // afterwards.
    ASSERT_GE(log.events.size(), 2u);
    EXPECT_EQ(log.events[0], "visit " + Hex(object + 8));
    EXPECT_TRUE(log.events[1].starts_with("trace ") && log.events[1].ends_with(" 1212")) << log.events[1];
    ASSERT_EQ(log.events.size(), 2 + row.after_base.size());
    for (size_t k = 0; k < row.after_base.size(); ++k) {
      const std::string& e = log.events[2 + k];
      const std::string& step = row.after_base[k];
      if (step == "visit 16") {
        EXPECT_EQ(e, "visit " + Hex(object + 16));
      } else {
        EXPECT_TRUE(e.starts_with("trace ") && e.ends_with(step == "trace 16" ? " 1616" : " 2020")) << e;
      }
    }
    EXPECT_EQ(NextWord(handle), kMarker) << "nothing read";
  }
}


TEST_F(TargetLinksTest, LookupsTurnTheKeyIntoACellOfTheTargetsTables) {
  // The key search answers the cell the key word names: {column, row} from
  // its low and high halves, -1 halves meaning none.
  env.FakeAt(AddressOf(elements::routine::ResolveHandleFromQuery)).Does([this](PPCContext& c, u8*) {
    // The casts keep the sign: 0x00010000 gives column 0, row 1, and 0x0000FFFF gives column -1,
    // row 0.
    const u32 key = g.Read<u32>(c.r4.u32);
    g.Write<s32>(c.r6.u32, static_cast<s16>(key & 0xFFFF));
    g.Write<s32>(c.r7.u32, static_cast<s16>(key >> 16));
  });
  std::vector<std::string> cells;
  const u32 found = NewObject(128);
  g.Write<u32>(found + 68, 0x00F10007);
  env.FakeAt(AddressOf(elements::routine::LookupTwoLevelTableEntry)).Does([&](PPCContext& c, u8*) {
    cells.push_back(Hex(c.r4.u32) + " " + Hex(c.r5.u32));
    // There is no upper bound here, so cells past the float table still yield the handle at +68 of
    // the found object, while the float lookup falls back to the title's zero.
    c.r3.u64 = c.r4.s32 >= 0 && c.r5.s32 >= 0 ? found : 0;
  });
  // Negative zero has other bits than a plain 0.0f, so the bitwise comparison below shows that the
  // fallback is read from the title data.
  env.PutTitle<float>(guest::core::title::kFloatZero, -0.0f);
  const u32 target = NewObject(512);
  auto floats = [&](std::vector<float> values) {
    // The count sits in the word before the first element and the returned address is past it, so
    // {1.5f, 2.5f} takes 12 bytes.
    const u32 block = world.Alloc(world.ArenaOf(heap), 4 + 4 * static_cast<u32>(values.size()));
    g.Write<u32>(block, static_cast<u32>(values.size()));
    for (u32 i = 0; i < values.size(); ++i) g.Write<float>(block + 4 + 4 * i, values[i]);
    return block + 4;
  };
  const u32 rows = world.Alloc(world.ArenaOf(heap), 12);
  // The rows differ in length on purpose: column 1 exists in row 0 but lies past the end of row 1.
  g.Write<u32>(rows, 2);
  g.Write<u32>(rows + 4, floats({1.5f, 2.5f}));
  g.Write<u32>(rows + 8, floats({3.5f}));
  g.Write<u32>(target + 432, rows + 4);
  struct Case {
    const char* name;
    u32 key;
    float value;
    u32 handle;
  } cases[] = {
      {"row 0, column 1", 0x00000001, 2.5f, 0x00F10007},
      {"row 1, column 0", 0x00010000, 3.5f, 0x00F10007},
      {"no column", 0x0000FFFF, -0.0f, 0},
      {"a row past the table", 0x00020000, -0.0f, 0x00F10007},
      {"a column past the row", 0x00010001, -0.0f, 0x00F10007},
  };
  for (const Case& k : cases) {
    cells.clear();
    const u32 link = NewObject(32), result = NewObject(8);
    g.Write<u32>(link + 16, k.key);
    const float value = elements::TargetLinkALookupFloat(g, link, target);
    EXPECT_EQ(std::bit_cast<u32>(value), std::bit_cast<u32>(k.value)) << k.name;
    EXPECT_EQ(elements::TargetLinkALookupHandle(g, result, link, target), result) << k.name;
    EXPECT_EQ(g.Read<u32>(result), k.handle) << k.name;
    // Both lookups have run by now, so a single entry means that only the handle lookup asks for
    // the table entry.
    ASSERT_EQ(cells.size(), 1u) << k.name;
    EXPECT_EQ(cells[0], Hex(static_cast<u32>(static_cast<s32>(static_cast<s16>(k.key >> 16)))) + " " +
                            Hex(static_cast<u32>(static_cast<s32>(static_cast<s16>(k.key & 0xFFFF)))))
        << k.name << ": the table entry is asked for (row, column)";
  }
}

}  // namespace
}  // namespace corvale::guest::script::testing
