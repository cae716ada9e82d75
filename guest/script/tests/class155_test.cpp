// Class155's copy-assignment and member visit on objects in guest memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/elements/class155.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::elements {
namespace {

using guest::testing::FakeFunction;
using script::testing::ScriptLoadTest;

constexpr u32 kAssign = 0x821D2BF8;
constexpr u32 kVisit = 0x823F4600;
GUEST_FUNCTION(0x823F4600, Class155VisitMembers);
constexpr u32 kRecordVtable = 0x82007B00;

// Objects are laid out by hand instead of through a constructor, so what a test finds in them
// comes from the test or from the routine it calls.
class Class155Test : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    // Slot 11 is the visit entry. The holders, the record at +208 and the handles' targets share
    // this table, so one fake hears them all, with r3 as the visited object and r5 as the one it
    // came from.
    env.PutTitleVtable(kRecordVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, visit_.address()});
    visit_.Does([this](PPCContext& c, u8*) { log.events.push_back(fmt::format("visit {:X} from {:X}", c.r3.u32, c.r5.u32)); });
  }
  // Clears all 352 bytes and sets up three holders, 28 bytes apart. Each has a table, the object
  // as its owner at +4 and its own address at +12. The object's own table word stays 0.
  u32 NewObject() {
    const u32 o = world.Alloc(world.ArenaOf(heap), 352);
    for (u32 b = 0; b < 352; b += 4) g.Write<u32>(o + b, 0);
    for (const u32 h : {88u, 116u, 144u}) {
      g.Write<u32>(o + h, kRecordVtable);
      g.Write<u32>(o + h + 4, o);
      g.Write<u32>(o + h + 12, o + h);
    }
    g.Write<u32>(o + 208, kRecordVtable);
    return o;
  }
  // Builds a counted array of pairs with the count just before the returned address. For two pairs
  // the block is 24 bytes: count at +0, data from +4 to +19, four bytes spare.
  u32 Pairs(const std::vector<std::pair<u32, u32>>& pairs) {
    const u32 data = world.Alloc(world.ArenaOf(heap), 8 + 8 * static_cast<u32>(pairs.size())) + 4;
    g.Write<u32>(data - 4, static_cast<u32>(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i) {
      g.Write<u32>(data + 8 * static_cast<u32>(i), pairs[i].first);
      g.Write<u32>(data + 8 * static_cast<u32>(i) + 4, pairs[i].second);
    }
    return data;
  }
  // Enters the object in the handle table and repeats the handle at +68. Slot 50 gives 0x20000 |
  // 0x10000 | 0x32 = 0x30032.
  u32 Enter(u32 object, u32 slot) {
    const u32 handle = (1u << 17) | 0x10000 | slot;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    g.Write<u32>(object + 68, handle);
    return handle;
  }
  // Bound when the fixture is constructed, so SetUp can already put its address in the table.
  FakeFunction& visit_ = env.FakeAt(0x823F46F0, "visit");
};

TEST_F(Class155Test, AssignmentCopiesTheListsPairsWordsHandleAndTheVolumeShape) {
  const u32 source = NewObject(), object = NewObject();
  // Each word after the record's table gets a value that names its offset, so a word copied to the
  // wrong place is noticed.
  for (u32 b = 4; b < 144; b += 4) g.Write<u32>(source + 208 + b, 0x5000 + b);
  for (u32 b = 8; b < 48; ++b) g.Write<u8>(source + b, static_cast<u8>('a' + b % 26));
  g.Write<u32>(source + 116 + 8, Chain({3, 4}));
  g.Write<u32>(source + 116 + 16, 0x1616);
  g.Write<u32>(source + 172, Pairs({{0x11, 0x12}, {0x21, 0x22}}));
  g.Write<u32>(source + 176, 176);
  g.Write<u32>(source + 180, 180);
  g.Write<u8>(source + 184, 0x84);
  g.Write<u32>(source + 188, 188);
  g.Write<u32>(source + 192, 192);
  EXPECT_EQ(env.Call<u32>(kAssign, object, source), object);
  EXPECT_EQ(g.Read<u8>(object + 8), g.Read<u8>(source + 8)) << "the name block";
  EXPECT_EQ(Values(g.Read<u32>(object + 116 + 8)), (std::vector<u32>{3, 4}));
  EXPECT_NE(g.Read<u32>(object + 116 + 8), g.Read<u32>(source + 116 + 8)) << "the list is copied, not shared";
  EXPECT_EQ(g.Read<u32>(object + 116 + 16), 0x1616u);
  // An empty list in the source must stay empty in the copy.
  EXPECT_EQ(g.Read<u32>(object + 88 + 8), 0u);
  const u32 pairs = g.Read<u32>(object + 172);
  ASSERT_EQ(CountedArrayCount(g, pairs), 2u);
  // +12 is the second word of the second pair (8 * 1 + 4), the last word copied.
  EXPECT_EQ(g.Read<u32>(pairs + 12), 0x22u);
  for (const u32 at : {176u, 180u, 188u, 192u}) EXPECT_EQ(g.Read<u32>(object + at), at) << at;
  EXPECT_EQ(g.Read<u8>(object + 184), 0x84);
  // The volume's shape words move; its owner and links stay.
  for (const u32 at : {8u, 36u, 48u, 92u, 96u, 112u, 120u, 132u}) EXPECT_EQ(g.Read<u32>(object + 208 + at), 0x5000 + at) << "+208+" << at;
  // These words are non-zero in the source and zero in the destination, so 0 here means that the
  // assignment left them alone.
  for (const u32 at : {4u, 40u, 44u, 136u, 140u}) EXPECT_EQ(g.Read<u32>(object + 208 + at), 0u) << "+208+" << at;
}

TEST_F(Class155Test, TheVisitEntersTheHoldersThenLivePairsThenTheHandleAndTheRecord) {
  const u32 object = NewObject();
  const u32 a = env.Alloc(128), b = env.Alloc(128), h = env.Alloc(128);
  for (const u32 t : {a, b, h}) g.Write<u32>(t, kRecordVtable);
  const u32 ha = Enter(a, 50), hb = Enter(b, 51), hh = Enter(h, 52);
  // The middle entry names slot 51 like the last one, but with higher bits: 0x50033 against the
  // 0x30033 stored in the object. The slot is occupied, yet the handle does not match.
  g.Write<u32>(object + 172, Pairs({{ha, 1}, {hb + (1u << 17), 2}, {hb, 3}}));
  g.Write<u32>(object + 192, hh);
  env.Call(kVisit, object, 0u, 0x9999u, 0u, 0u, 0u);
  std::vector<std::string> expected;
  for (const u32 t : {object + 88, object + 116, object + 144, a, b, h, object + 208}) {
    expected.push_back(fmt::format("visit {:X} from {:X}", t, object));
  }
  EXPECT_EQ(log.events, expected) << "the stale pair is skipped";
}

TEST_F(Class155Test, TheDestructorReleasesTheVolumeTheArrayThenTheHoldersFromTheLastThenTheBase) {
  const u32 object = NewObject();
  std::vector<std::string> steps;
  // Makes a fake that logs its argument's offset and the table the object has at that moment.
  // `what` and `object` are copied into the fake, while `steps` is shared.
  auto step = [&](const char* what) {
    return [&steps, object, what, this](PPCContext& c, u8*) {
      steps.push_back(fmt::format("{} +{} table {:X}", what, c.r3.u32 - object, g.Read<u32>(object)));
    };
  };
  env.FakeAt(AddressOf(guest::render::routine::ZoneVolumeDestruct)).Does(step("volume"));
  env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray)).Does(step("free"));
  env.FakeAt(AddressOf(guest::script::routine::DeleteObjectList)).Does(step("list"));
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does(step("base"));
  env.Call(AddressOf(guest::script::routine::Class155DestroyMembers), object);
  const u32 table = guest::script::title::kClass155Vtable;
  const std::string t = fmt::format(" table {:X}", table);
  // NewObject leaves the table word 0, so the class's table in every step shows that the
  // destructor stores it before its first release. The list offsets are the holders' +8 words: 152
  // = 144 + 8, then 124 and 96.
  EXPECT_EQ(steps, (std::vector<std::string>{"volume +208" + t, "free +172" + t, "list +152" + t, "list +124" + t,
                                             "list +96" + t, "base +0" + t}));
  // The base destructor is faked, so this table was put in each holder by the member destruction
  // itself.
  for (const u32 h : {88u, 116u, 144u}) EXPECT_EQ(g.Read<u32>(object + h), guest::core::title::kRootVtable);
}

}  // namespace
}  // namespace corvale::guest::script::elements
