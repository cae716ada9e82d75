// The screen-size object: built with 640 x 480 and an empty list, visited
// through its flagging self report and its list holder, destroyed with or
// without freeing, and copied without touching the base's handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

namespace routine = guest::script::routine;
using guest::testing::FakeFunction;

// Replaces the routines that the screen-size code calls with fakes that append their name and
// arguments to one list, so a test can compare the calls and their order in one step.
class ScreenSizesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // The constructor takes the floats at +88 and +100 from these two title words, so they must be
    // in place before an object is built.
    env.PutTitle<float>(guest::render::title::kDefaultFarDepth, 4096.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    for (const auto& [at, name] : std::vector<std::pair<u32, std::string>>{
             {AddressOf(guest::core::routine::ManagedObjectConstruct), "base"},
             {AddressOf(guest::core::routine::ManagedObjectDestroy), "~base"},
             {AddressOf(guest::core::routine::ManagedObjectCopyFrom), "copy base"},
             {AddressOf(routine::DeleteObjectList), "delete list"},
             {AddressOf(routine::RefRecordDAssign), "assign list"},
             {AddressOf(guest::objects::routine::ObjectFree), "free"},
             {AddressOf(guest::core::routine::InvokeCallbackAndFlag), "self"}}) {
      // Routines with two arguments show the second one too.
      const bool pair = name == "base" || name == "copy base" || name == "assign list" || name == "self";
      // The name and the pair flag are captured by value because the fakes run long after the
      // loop's strings are gone.
      env.FakeAt(at, name).Does([this, name, pair](PPCContext& c, u8*) {
        order.push_back(pair ? fmt::format("{} {:X} {:X}", name, c.r3.u32, c.r4.u32) : fmt::format("{} {:X}", name, c.r3.u32));
        // The base copy answers its destination with the upper half of r3 cleared. The other fakes
        // leave the register as it came in.
        if (name == "copy base") c.r3.u64 = c.r3.u32;
      });
    }
  }
  u32 Build(u32 owner) {
    const u32 o = env.Alloc(136 + 16);
    // The fill makes bytes that the constructor does not write recognisable. The 16 bytes
    // allocated beyond the object's 136 are not filled.
    std::memset(base + o, 0xAB, 136);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::ConstructScreenSize), o, owner), o);
    return o;
  }
  std::vector<std::string> order;
};

TEST_F(ScreenSizesTest, ANewObjectIs640By480WithItsSettingsAndAnEmptyList) {
  const u32 o = Build(0x4400);
  // The owner is handed on to the base constructor, and no other faked routine is called while
  // building.
  EXPECT_EQ(order, std::vector<std::string>{fmt::format("base {:X} 4400", o)});
  EXPECT_EQ(g.Read<u32>(o), guest::script::title::kScreenSizeVtable);
  EXPECT_EQ(g.Read<float>(o + 88), 4096.0f);
  EXPECT_EQ(g.Read<s32>(o + 92), 640);
  EXPECT_EQ(g.Read<s32>(o + 96), 480);
  EXPECT_EQ(g.Read<float>(o + 100), 1.0f);
  EXPECT_EQ(g.Read<u8>(o + 104), 0u);
  for (u32 at = 105; at < 108; ++at) EXPECT_EQ(g.Read<u8>(o + at), 0xABu) << at;  // left alone
  // Seven words from +108 to the object's end at +136: the vtable, the object itself, then from
  // +116 the list, whose second word points back at the holder.
  const std::vector<u32> holder{guest::app::title::kListVtable, o, 0, o + 108, 0, 0, 0};
  std::vector<u32> words;
  for (u32 w = 0; w < 7; ++w) words.push_back(g.Read<u32>(o + 108 + 4 * w));
  EXPECT_EQ(words, holder);
}

TEST_F(ScreenSizesTest, TheVisitReportsTheObjectThenItsHolderAndDeletionFreesOnlyOnFlagBitZero) {
  FakeFunction& holder_visit = env.AddFake("holder visit").Does([this](PPCContext& c, u8*) {
    order.push_back(fmt::format("visit {:X} from {:X}", c.r3.u32, c.r5.u32));
  });
  // The holder's visit is reached through slot 11 of its vtable, at byte 44, so the fake's address
  // is planted there.
  env.PutTitle<u32>(guest::app::title::kListVtable + 4 * 11, holder_visit.address());
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast), "cast").Returns(0);
  const u32 o = Build(0);
  order.clear();
  env.Call(AddressOf(routine::ScreenSizeVisitMembers), o, 0xFFF00000u, 0x7700u, 0u, 0u, 0u);
  EXPECT_EQ(order, (std::vector<std::string>{fmt::format("self {:X} FFF00000", o), fmt::format("visit {:X} from {:X}", o + 108, o)}));

  // The list goes before the base part; the memory is freed on bit 0 only.
  for (const u32 flags : {0u, 2u, 1u}) {
    order.clear();
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::DeleteScreenSize), o, flags), o);
    std::vector<std::string> want{fmt::format("delete list {:X}", o + 116), fmt::format("~base {:X}", o)};
    if (flags & 1) want.push_back(fmt::format("free {:X}", o));
    EXPECT_EQ(order, want) << flags;
    // The base destructor is a fake, so DeleteScreenSize itself must have put these two vtables in
    // place.
    EXPECT_EQ(g.Read<u32>(o), guest::core::title::kRootClassAVtable);
    EXPECT_EQ(g.Read<u32>(o + 108), guest::core::title::kRootVtable);
  }
}

TEST_F(ScreenSizesTest, ACopyTakesTheBasePartTheSettingsTheFlagAndTheList) {
  const u32 a = Build(0), b = Build(0);
  // None of the values written to b equals what the constructor sets, so each one found in a later
  // must have been copied.
  g.Write<float>(b + 88, 2.5f);
  g.Write<s32>(b + 92, 1280);
  g.Write<s32>(b + 96, 720);
  g.Write<float>(b + 100, 0.75f);
  g.Write<u8>(b + 104, 1);
  // The base copy is only recorded here, so a keeping 0x10001 shows that ScreenSizeCopyFrom does
  // not write +68 on its own.
  g.Write<u32>(a + 68, 0x10001);
  g.Write<u32>(b + 68, 0x20002);
  order.clear();
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::ScreenSizeCopyFrom), a, b), a);
  // The base part is copied first. The list assignment gets the holders at +108, whereas deletion
  // is given the list at +116.
  EXPECT_EQ(order, (std::vector<std::string>{fmt::format("copy base {:X} {:X}", a, b),
                                             fmt::format("assign list {:X} {:X}", a + 108, b + 108)}));
  EXPECT_EQ(g.Read<float>(a + 88), 2.5f);
  EXPECT_EQ(g.Read<s32>(a + 92), 1280);
  EXPECT_EQ(g.Read<s32>(a + 96), 720);
  EXPECT_EQ(g.Read<float>(a + 100), 0.75f);
  EXPECT_EQ(g.Read<u8>(a + 104), 1u);
  EXPECT_EQ(g.Read<u32>(a + 68), 0x10001u);  // the base copy leaves the handle
  EXPECT_EQ(g.Read<u32>(a + 108 + 4), a);     // the holder stays this object's
}

}  // namespace
}  // namespace corvale::guest::script
