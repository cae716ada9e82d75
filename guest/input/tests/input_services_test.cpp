/*
 * Tests a mixed set of service routines: a node pool, a grid resize, an image size lookup, a timed
 * state, object description lines, surface release and a slot table. Each test writes the fields a
 * routine reads at fixed offsets, replaces its callees with fakes and calls it by address. Many
 * fields are first given a value the routine must change or must leave, so that an untouched field
 * shows up. `log` collects calls across fakes where their order matters; elsewhere a fake's own
 * list of calls is enough.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/input/input_services.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input {
namespace {

using guest::testing::FakeFunction;

// `log` is not cleared between calls, so a test that loops over cases empties it at the start of
// each pass.
class InputServicesTest : public testing::InputTest {
 protected:
  std::vector<std::string> log;
  // Logs the first `arguments` words the routine is handed.
  FakeFunction& Record(u32 at, const char* name, u32 arguments = 2) {
    // The lambda keeps the pointer `name`, not a copy of the text, so it must outlive the fake;
    // the callers pass literals. At most three words can be logged, the size of `words`. A line
    // reads like "node 4096,0". Nothing is written to r3, so the caller sees its own first
    // argument as the return value.
    return env.FakeAt(at, name).Does([this, name, arguments](PPCContext& c, u8*) {
      std::string line = name;
      const u32 words[] = {c.r3.u32, c.r4.u32, c.r5.u32};
      for (u32 i = 0; i < arguments; ++i) line += (i == 0 ? " " : ",") + std::to_string(words[i]);
      log.push_back(line);
    });
  }
};

// A heap object whose allocation slot answers `block` (0 = failure).
struct PoolCase {
  const char* name;
  u32 count;
  bool fail;
};

TEST_F(InputServicesTest, VectorNodePool) {
  const u32 settings = env.Alloc(256);
  g.Write<u32>(settings + 128, 0x4000);
  g.Write<u32>(settings + 132, 0xABCD);
  const u32 heap = env.Alloc(16);
  const u32 vtable = env.Alloc(32);
  g.Write<u32>(heap, vtable);
  g.Write<u32>(guest::input::title::kPoolArena, heap);
  // Static so that the fakes below can use them without a capture. They also outlive the test
  // body, so both are set again for each case.
  static u32 block = 0;
  static std::vector<u32> sizes;
  FakeFunction& alloc = env.AddFake("heap alloc").Does([heap](PPCContext& c, u8*) {
    sizes.push_back(c.r4.u32);
    EXPECT_EQ(c.r3.u32, heap);
    EXPECT_EQ(c.r5.u32, 16u);
    EXPECT_EQ(c.r6.u32, 0u);
    EXPECT_EQ(c.r7.u32, 0u);
    c.r3.u64 = block;
  });
  g.Write<u32>(vtable + 16, alloc.address());
  FakeFunction& create = Record(AddressOf(guest::core::routine::HeapArenaCreateRegion), "create", 3);
  // Reached only with a count of zero: 16 bytes for the header and no nodes. Other counts go
  // through slot 4 of the heap's vtable, at byte 16.
  FakeFunction& aligned = env.FakeAt(AddressOf(guest::console::routine::AlignedAlloc)).Does([](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, 16u) << "the size";
    EXPECT_EQ(c.r4.u32, 16u) << "the alignment";
    c.r3.u64 = block;
  });
  FakeFunction& construct = Record(AddressOf(guest::input::routine::VectorNodeConstruct), "node");

  // 13421773 is the first count whose size no longer fits: x 320 gives 4294967360, past 2^32, and
  // with the header it would wrap to 80 bytes. The routine must ask for 0xFFFFFFFF instead, so
  // that the allocation fails and no small block is taken for a large pool.
  for (const PoolCase& c : {PoolCase{"three nodes", 3, false}, PoolCase{"no nodes", 0, false},
                            PoolCase{"failed allocation", 3, true}, PoolCase{"oversized count", 13421773, true}}) {
    log.clear();
    sizes.clear();
    g.Write<u32>(guest::core::title::kCameraSettings, settings);
    g.Write<u32>(guest::input::title::kCountdown, 5);
    g.Write<u8>(guest::core::title::kAllSuspended, 1);
    g.Write<u32>(guest::core::title::kVoiceCount, c.count);
    block = c.fail ? 0 : env.Alloc(16 + 320 * c.count);
    // The fake's calls add up over the cases, so the check compares with the number before this
    // one.
    const size_t aligned_before = aligned.calls().size();
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::InitVectorNodePool)), c.fail ? 0u : 1u) << c.name;
    EXPECT_EQ(create.calls().back().r[1], 0x4000u) << c.name;
    EXPECT_EQ(g.Read<u32>(guest::input::title::kCountdown), 0u) << c.name;
    EXPECT_EQ(g.Read<u32>(guest::input::title::kPoolSetting), 0xABCDu) << c.name;
    if (c.count == 0) {
      EXPECT_EQ(aligned.calls().size(), aligned_before + 1) << c.name;
      EXPECT_TRUE(sizes.empty()) << c.name;
    } else {
      ASSERT_EQ(sizes.size(), 1u) << c.name;
      EXPECT_EQ(sizes[0], c.count < 13421773 ? 16 + 320 * c.count : 0xFFFFFFFFu) << c.name;
    }
    // A failed allocation leaves the entry pointer null and the suspended flag at 1. The countdown
    // and the pool setting, checked above, have been written all the same.
    if (c.fail) {
      EXPECT_EQ(g.Read<u32>(guest::core::title::kFlaggedEntries), 0u) << c.name;
      EXPECT_EQ(g.Read<u8>(guest::core::title::kAllSuspended), 1) << c.name;
      continue;
    }
    EXPECT_EQ(g.Read<u32>(block), c.count) << c.name;
    EXPECT_EQ(g.Read<u32>(guest::core::title::kFlaggedEntries), block + 16) << c.name;
    EXPECT_EQ(g.Read<u8>(guest::core::title::kAllSuspended), 0) << c.name;
    std::vector<std::string> want;
    // The region is created before any node. The nodes are then constructed in rising order, 320
    // bytes apart, from 16 bytes into the block, whose first word holds the count. With no nodes
    // the log has just the first line.
    want.push_back("create " + std::to_string(heap) + ",16384,0");
    for (u32 i = 0; i < c.count; ++i) want.push_back("node " + std::to_string(block + 16 + 320 * i) + ",0");
    EXPECT_EQ(log, want) << c.name;
  }
  // Without settings: the default heap size.
  g.Write<u32>(guest::core::title::kCameraSettings, 0);
  env.Call<u32>(AddressOf(guest::input::routine::InitVectorNodePool));
  EXPECT_EQ(create.calls().back().r[1], 0x10000u);
  EXPECT_GE(construct.calls().size(), 3u);
}

TEST_F(InputServicesTest, ResizeGridMakesAtLeastOneCell) {
  FakeFunction& set_count = env.FakeAt(AddressOf(guest::world::routine::PointerArraySetCountAt));
  struct Case {
    u8 columns, rows;
    u32 cells;
  };
  // A zero dimension is raised to 1 and written back to the grid, so 3 x 0 becomes 3 x 1 with 3
  // cells. 255 x 255 = 65025 shows that the product is not cut to a byte.
  for (const Case& c : {Case{0, 0, 1}, Case{3, 0, 3}, Case{4, 5, 20}, Case{255, 255, 65025}}) {
    const u32 grid = env.Alloc(128);
    g.Write<u8>(grid + 104, c.columns);
    g.Write<u8>(grid + 105, c.rows);
    env.Call(AddressOf(guest::input::routine::ResizeGrid), grid);
    const auto& call = set_count.calls().back();
    EXPECT_EQ(call.r[0], grid + 108);
    EXPECT_EQ(call.r[1], c.cells);
    EXPECT_EQ(g.Read<u32>(static_cast<u32>(call.r[2])), 0u);
    EXPECT_GE(g.Read<u8>(grid + 104), 1);
    EXPECT_GE(g.Read<u8>(grid + 105), 1);
  }
}

TEST_F(InputServicesTest, LinkedImageSize) {
  // An unusual value for the zero constant. A failed lookup then gives -3, which differs both from
  // a plain 0 and from the 9 the outputs start with.
  env.PutTitle<float>(guest::core::title::kFloatZero, -3.0f);
  const u32 holder = MakeObject(128, 0x00070005);
  const u32 image = env.Alloc(128);
  g.Write<s16>(image + 104, 640);
  // The size is signed: this must come out as -2, where an unsigned read would give 65534.
  g.Write<s16>(image + 106, -2);
  static u32 found = 0;
  env.FakeAt(AddressOf(guest::render::routine::FindLinkedObjectByElementClass)).Does([holder](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, holder);
    c.r3.u64 = found;
  });
  const u32 record = env.Alloc(128);
  const u32 out = env.Alloc(8);
  struct Case {
    const char* name;
    u32 handle, image;
    u32 want;
    float w, h;
  };
  // The stale handle 0x00080005 shares slot 5 with the live 0x00070005 and differs in its upper
  // half. It comes with a usable image, so the handle alone makes that case fail.
  for (const Case& c : {Case{"found", 0x00070005, image, 1, 640.0f, -2.0f},
                        Case{"stale handle", 0x00080005, image, 0, -3.0f, -3.0f},
                        Case{"no image component", 0x00070005, 0, 0, -3.0f, -3.0f}}) {
    found = c.image;
    g.Write<u32>(record + 104, c.handle);
    g.Write<float>(out, 9.0f);
    g.Write<float>(out + 4, 9.0f);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::GetLinkedImageSize), record, out), c.want) << c.name;
    EXPECT_EQ(g.Read<float>(out), c.w) << c.name;
    EXPECT_EQ(g.Read<float>(out + 4), c.h) << c.name;
  }
}

TEST_F(InputServicesTest, StepTimedState) {
  Record(AddressOf(guest::render::routine::TimedStateOnState1), "one");
  Record(AddressOf(guest::render::routine::TimedStateOnState2), "two");
  Record(AddressOf(guest::input::routine::BoundParamNodeCheckSlot), "three");
  const u32 r = env.Alloc(64);
  struct Case {
    u32 state, hold;
    u32 total, state3;
    const char* handler;
  };
  // A step of 10 takes the total at +24 from 100 to 110 in all states, but the counter at +32 from
  // 50 to 60 only in state 3. State 4 has no handler and still adds to the total. A non-zero hold
  // word stops everything, including the handler of state 3.
  for (const Case& c : {Case{1, 0, 110, 50, "one"}, Case{2, 0, 110, 50, "two"}, Case{3, 0, 110, 60, "three"},
                        Case{4, 0, 110, 50, nullptr}, Case{3, 1, 100, 50, nullptr}}) {
    log.clear();
    g.Write<u32>(r + 16, c.state);
    g.Write<u32>(r + 24, 100);
    g.Write<u32>(r + 32, 50);
    g.Write<u32>(r + 60, c.hold);
    env.Call(AddressOf(guest::input::routine::StepTimedState), r, 10u);
    EXPECT_EQ(g.Read<u32>(r + 24), c.total) << c.state << " hold " << c.hold;
    EXPECT_EQ(g.Read<u32>(r + 32), c.state3) << c.state << " hold " << c.hold;
    if (c.handler) {
      EXPECT_EQ(log, std::vector<std::string>{std::string(c.handler) + " " + std::to_string(r) + ",10"});
    } else {
      EXPECT_TRUE(log.empty()) << c.state;
    }
  }
}

TEST_F(InputServicesTest, Class42DescribeAndDestructor) {
  Record(AddressOf(guest::core::routine::StrFormat256B), "format");
  Record(AddressOf(guest::core::routine::StrCatFormat256), "append");
  env.FakeAt(AddressOf(guest::core::routine::LanguageTableValueAt)).Returns(7);
  env.FakeAt(AddressOf(guest::core::routine::LanguagePathText)).Returns(0x82001111);
  Record(AddressOf(guest::world::routine::ResizeHolder256), "resize");
  const u32 object = env.Alloc(128);
  const u32 lines = env.Alloc(16);
  g.Write<u32>(lines + 4, 2);
  env.Call(AddressOf(guest::input::routine::Class42Describe), object, lines);
  EXPECT_TRUE(log.empty()) << "no name";

  // A non-zero halfword at +44 is what makes the object count as named. With both folder flags set
  // there are five entries, from the first format to the resize, which grows the list from 2 to 3.
  g.Write<u16>(object + 44, 3);
  g.Write<u32>(object + 56, 0x600);
  env.Call(AddressOf(guest::input::routine::Class42Describe), object, lines);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].substr(0, 6), "format");
  EXPECT_EQ(log[1].substr(0, 6), "append");
  EXPECT_EQ(log[4], "resize " + std::to_string(lines) + ",3");

  log.clear();
  Record(AddressOf(guest::platform::routine::ReleaseOwnedBlockSet), "release");
  Record(AddressOf(guest::core::routine::ManagedObjectDestroy), "base");
  Record(AddressOf(guest::objects::routine::ObjectFree), "free");
  const std::string o = std::to_string(object);
  // With bit 0 clear the object is torn down but its memory is kept; with 1, below, the free comes
  // last. The second word of each line is r4 as it stood at the call.
  env.Call(AddressOf(guest::input::routine::Class42DeletingDestructor), object, 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"release " + o + ",0", "base " + o + ",0"}));
  // The faked base destructor does not replace the vtable, so the class's own one is still there
  // to be checked.
  EXPECT_EQ(g.Read<u32>(object), guest::core::title::kClass42Vtable);
  log.clear();
  env.Call(AddressOf(guest::input::routine::Class42DeletingDestructor), object, 1u);
  EXPECT_EQ(log.back(), "free " + o + ",1");
}

// The channel set's slot 2 first, then every one of its four surfaces
// unbound (an empty word too) and cleared.
TEST_F(InputServicesTest, AChannelSetReleasesItsFourSurfaces) {
  const u32 set = env.Alloc(256), table = env.Alloc(16);
  g.Write<u32>(set, table);
  std::vector<u32> calls;  // the set for slot 2, each surface unbound
  g.Write<u32>(table + 8, env.AddFake().Does([&](PPCContext& c, u8*) { calls.push_back(c.r3.u32); }).address());
  env.FakeAt(AddressOf(guest::platform::routine::UnbindTextureSlots)).Does([&](PPCContext& c, u8*) {
    calls.push_back(c.r3.u32);
  });
  const u32 surfaces[4] = {0x700, 0, 0x720, 0x730};
  // The four entries are 48 bytes apart, starting at +48. Only the first word of an entry is the
  // surface, which is why the 0xAA at +52 has to survive.
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(set + 48 + 48 * i, surfaces[i]);
  g.Write<u32>(set + 52, 0xAA);  // the entry's other words stay
  env.Call(AddressOf(guest::input::routine::ChannelSetReleaseSurfaces), set);
  EXPECT_EQ(calls, (std::vector<u32>{set, 0x700, 0, 0x720, 0x730}));
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(set + 48 + 48 * i), 0u) << i;
  EXPECT_EQ(g.Read<u32>(set + 52), 0xAAu);
}

// The describe line of a named object, built by the title's formatters from
// the title's texts: the lead, the language's path text (0x200), the
// sub-folder text (0x400), then the name; the list grows by that one line.
TEST_F(InputServicesTest, DescribeObjectLineAppendsOneLineForANamedObject) {
  env.PutTitleText(guest::input::title::kDescribeLineFormat, "<%s>");
  env.PutTitleText(guest::core::title::kLanguageUnknownText, "?");
  env.PutTitleText(guest::core::title::kObjectFolderFormat, "%s/");
  env.PutTitleText(guest::core::title::kObjectSubFolderText, "sub");
  env.PutTitleText(guest::core::title::kObjectFileNameFormat, "%s.%s");
  env.PutTitleText(guest::core::title::kLanguagePathTexts[2], "lang2");
  // The language text is the one for the global's own value, 2.
  g.Write<u32>(guest::core::title::kLanguageIndex, 2);
  std::vector<std::string> lines;
  std::vector<u32> counts;
  // The text is copied while the call runs. The fake does not update the list, so its count stays
  // 5 and each appended line asks for 6.
  env.FakeAt(AddressOf(guest::world::routine::ResizeHolder256)).Does([&](PPCContext& c, u8* base) {
    counts.push_back(c.r4.u32);
    lines.emplace_back(reinterpret_cast<const char*>(base + c.r5.u32));
  });
  struct Case {
    u16 name_length;
    u32 flags;
    const char* line;  // null: nothing appended
  };
  // With 0x600 the parts are "<?>", "lang2/", "sub/" and "name.?", in that order. The added 0x1FF
  // shows that lower flag bits change nothing.
  const Case cases[] = {
      {0, 0x600, nullptr},  // no name: nothing, whatever the flags
      {4, 0, "<?>name.?"},
      {4, 0x200, "<?>lang2/name.?"},
      {4, 0x400, "<?>sub/name.?"},
      {4, 0x600 | 0x1FF, "<?>lang2/sub/name.?"},
  };
  const u32 list = env.Alloc(16);
  g.Write<u32>(list + 4, 5);
  for (const Case& c : cases) {
    // A patterned object: the length is the halfword at +44 alone, whatever
    // the halfword after it holds.
    const u32 object = env.Alloc(128);
    std::memset(g.Host(object), 0xA5, 128);
    std::memcpy(g.Host(object + 8), "name", 5);
    g.Write<u16>(object + 44, c.name_length);
    g.Write<u32>(object + 56, c.flags);
    lines.clear();
    counts.clear();
    env.Call(AddressOf(guest::input::routine::DescribeObjectLine), object, list);
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.flags;
      continue;
    }
    EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.flags;
    EXPECT_EQ(counts, std::vector<u32>{6}) << "the list's count + 1";
  }

  // A long lead: the line stops at 255 characters and ends in a NUL.
  env.PutTitleText(guest::input::title::kDescribeLineFormat, std::string(250, 'L') + "%s");
  const u32 object = env.Alloc(128);
  std::memcpy(g.Host(object + 8), "name", 5);
  g.Write<u16>(object + 44, 4);
  lines.clear();
  env.Call(AddressOf(guest::input::routine::DescribeObjectLine), object, list);
  // 250 letters and "?" make 251 characters, and "name" fills the line to 255. The ".?" that would
  // follow is cut off.
  EXPECT_EQ(lines, std::vector<std::string>{std::string(250, 'L') + "?name"});
}

TEST_F(InputServicesTest, SlotTableSortAndKick) {
  FakeFunction& construct = env.FakeAt(AddressOf(guest::core::routine::ConstructArrayElements));
  const u32 object = env.Alloc(132 + 128 * 144);
  // The first word of each of the 128 entries starts at 9, so the zeros checked below are the
  // routine's work. Entries are 144 bytes long and begin at +132.
  for (u32 i = 0; i < 128; ++i) g.Write<u32>(object + 132 + 144 * i, 9);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::InitSlotTable), object), object);
  ASSERT_EQ(construct.calls().size(), 128u);
  // Each entry holds an array at +28 with 3 elements of 16 bytes. Construction runs from entry 127
  // down to 0.
  EXPECT_EQ(construct.calls().front().r[0], object + 132 + 144 * 127 + 28) << "the last entry first";
  EXPECT_EQ(construct.calls().front().r[1], 16u);
  EXPECT_EQ(construct.calls().front().r[2], 3u);
  for (u32 i = 0; i < 128; ++i) EXPECT_EQ(g.Read<u32>(object + 132 + 144 * i), 0u);

  FakeFunction& sort = env.FakeAt(AddressOf(guest::render::routine::SortRecordPointers));
  const u32 list = env.Alloc(128);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::SortComponentList), list), 0u);
  // A null array is sorted with a count of 0; there is no word before it from which a count could
  // be read.
  EXPECT_EQ(sort.calls().back().r[1], 0u) << "null array";
  const u32 array = CountedArray({1, 2, 3});
  // The top two bits are set as well, to show that the count is passed on unmasked.
  g.Write<u32>(array - 4, 0xC0000003u);  // the whole word is the count
  g.Write<u32>(list + 100, array);
  env.Call<u32>(AddressOf(guest::input::routine::SortComponentList), list);
  EXPECT_EQ(sort.calls().back().r[0], array);
  EXPECT_EQ(sort.calls().back().r[1], 0xC0000003u);
  EXPECT_EQ(sort.calls().back().r[2], 0u);

  FakeFunction& kick = env.FakeAt(AddressOf(guest::render::routine::WorkerBKick));
  // The value is stored as a halfword, and the worker is kicked once for the call.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::SetKickValue), 0x1234u), 1u);
  EXPECT_EQ(g.Read<u16>(guest::core::title::kSignInArgument), 0x1234);
  EXPECT_EQ(kick.calls().size(), 1u);
}

}  // namespace
}  // namespace corvale::guest::input
