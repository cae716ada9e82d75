// The camera stack record lookup over a synthetic camera-stack object of
// five stacks, pad slot records and world elements; the record reset with
// the rate, entry and view routines it calls bound or faked; the camera
// stack's copy body.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/script/tests/world_fixture.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using testing::kDefault;
using testing::kTrue;

// Checks four camera-stack routines against guest memory laid out by hand: the record lookup for
// an element, the record reset, the stack assignment and the height view. The base fixture
// supplies five stacks, eight pad slot records and a faked search whose answer a test sets. The
// reset fixture adds recognisable title constants, overwrites a record with a pattern and lets the
// tests compare fields afterwards. Fakes for the called routines write to a shared log, so results
// and call order can be checked together.
constexpr u32 kStackSize = 18912;
constexpr u32 kRecord = 16;

class CameraStackRecordsTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    stacks = env.Alloc(5 * kStackSize);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    pads = env.Alloc(8 * 68);
    // -1 marks a pad that names no stack, so a test has to write the index at 48 for a slot it
    // wants to resolve.
    for (u32 i = 0; i < 8; ++i) g.Write<s32>(pads + 68 * i + 48, -1);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, pads);
    env.FakeAt(AddressOf(guest::script::routine::FindCameraStackForObject), "search").Does([this](PPCContext& c, u8*) {
      log.push_back("search " + NameOf(c.r3.u32));
      // The search answers with a stack address; the lookup adds 16 to reach the record, yet
      // passes a 0 on as 0.
      c.r3.u64 = searched;
    });
  }
  u32 Stack(u32 i) const { return stacks + i * kStackSize; }
  u32 Element(const std::string& name, s8 slot, u32 parent) {
    const u32 e = NewObject(name);
    g.Write<s8>(e + 149, slot);
    g.Write<u32>(e + 780, parent);
    return e;
  }
  u32 Find(u32 element) {
    log.clear();
    return env.Call<u32>(AddressOf(guest::script::routine::CameraStackFindRecordForElement), element, 1u);
  }

  u32 stacks = 0, pads = 0, searched = 0;
};

TEST_F(CameraStackRecordsTest, FindRecordForElement) {
  const u32 owner = Element("owner", 2, 0);
  // The owner handle wins over the pad slot: the slot written next would lead to stack 1, but
  // stack 3 is expected.
  g.Write<u32>(Stack(3) + 6192, Live(owner, 7));
  g.Write<s32>(pads + 68 * 2 + 48, 1);  // the owner's own slot names stack 1
  const u32 stale = Element("stale", -1, 0);
  g.Write<u32>(Stack(0) + 6192, Live(stale, 9) + 0x10000);  // an older generation
  const u32 root = Element("root", 5, 0);
  g.Write<s32>(pads + 68 * 5 + 48, 4);
  // leaf and mid carry slot -1, so the lookup climbs the parent links at 780 to root, whose slot 5
  // leads to stack 4.
  const u32 mid = Element("mid", -1, root);
  const u32 leaf = Element("leaf", -1, mid);
  const u32 orphan = Element("orphan", -1, Element("orphan parent", -1, 0));
  const u32 eight = Element("eight", 8, 0);
  const u32 unset = Element("unset", 3, 0);  // pad 3 names no stack
  const u32 a = Element("a", -1, 0), b = Element("b", -1, a);
  // a and b are each other's parent. The lookup must stop climbing by itself and go on to the
  // search.
  g.Write<u32>(a + 780, b);  // a cycle
  const u32 s4 = Stack(4) + kRecord;
  struct Case {
    const char* name;
    u32 element, searched, want;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"no element", 0, 0, 0, {}},
      {"owner of stack 3 over its pad slot", owner, 0, Stack(3) + kRecord, {}},
      {"a stale owner handle is no match", stale, 0, 0, {"search stale"}},
      {"pad slot through two parents", leaf, 0, s4, {}},
      {"chain ends without a slot", orphan, Stack(2), Stack(2) + kRecord, {"search orphan"}},
      {"slot 8", eight, 0, 0, {"search eight"}},
      {"slot with stack index -1", unset, Stack(1), Stack(1) + kRecord, {"search unset"}},
      {"a cyclic chain ends", a, 0, 0, {"search a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    searched = c.searched;
    EXPECT_EQ(Find(c.element), c.want);
    EXPECT_EQ(log, c.log);
  }

  SCOPED_TRACE("without pad slot records only the search answers");
  // The parent walk needs the pad table. Without it leaf, which resolved to stack 4 above, ends at
  // the search; without the camera-stack object not even the search is called.
  g.Write<u32>(guest::core::title::kPlayerSlotTable, 0);
  searched = 0;
  EXPECT_EQ(Find(leaf), 0u);
  EXPECT_EQ(log, std::vector<std::string>{"search leaf"});
  g.Write<u32>(guest::core::title::kCameraStacks, 0);
  EXPECT_EQ(Find(owner), 0u);
  EXPECT_TRUE(log.empty());
}

class CameraStackResetTest : public CameraStackRecordsTest {
 protected:
  void SetUp() override {
    CameraStackRecordsTest::SetUp();
    for (const auto& [address, value] : std::vector<std::pair<u32, float>>{
             {guest::core::title::kFloatHalf, 0.5f},
             {guest::script::title::kPathHeightKeep, 0.25f},
             {guest::core::title::kShapeInverseMass, 3.0f},
             {guest::core::title::kDefaultRange, 7.0f},
             {guest::core::title::kTimebaseFrequency, 60.0f},
             {guest::core::title::kElementScale, 11.0f},
             {guest::core::title::kElementScale + 4, 12.0f},
             {guest::core::title::kElementScale + 8, 13.0f},
             {guest::core::title::kElementScale + 12, 14.0f}}) {
      env.PutTitle<float>(address, value);
    }
    settings = env.Alloc(128);
    g.Write<float>(settings + 80, 2.5f);
    g.Write<u32>(guest::core::title::kCameraSettings, settings);
    services = env.Alloc(256);
    g.Write<u32>(guest::core::title::kSceneServices, services);
    record = Stack(2) + kRecord;
    names[record + 48] = "entry";
    names[record + 4544] = "view";
    names[record + 5360] = "view copy";
    Logged(AddressOf(guest::render::routine::CameraViewApplyDefaults), "view defaults");
    Logged(AddressOf(guest::objects::routine::CameraViewCopyFrom), "copy view").Does([this](PPCContext& c, u8*) {
      log.push_back("copy view " + NameOf(c.r3.u32) + " " + NameOf(c.r4.u32));
    });
  }
  void Reset() {
    // The pattern exposes a field the reset leaves unwritten. 18880 bytes from the record, plus
    // the 16 before it, end at 18896, just short of the stack's two flag bytes.
    for (u32 i = 0; i < 18880; i += 4) g.Write<u32>(record + i, 0x5A5A5A5A);
    // Both writes must follow the fill, which would overwrite them. 1.5 comes back negated as the
    // -1.5 at 3564 and 3588, and the 4 shows that the reset puts 1 there.
    g.Write<float>(record + 4604, 1.5f);
    g.Write<u32>(record + 32, 4);
    log.clear();
    env.Call(AddressOf(guest::script::routine::CameraStackRecordReset), record);
  }
  float F(u32 offset) const { return g.Read<float>(record + offset); }

  u32 settings = 0, services = 0, record = 0;
};

TEST_F(CameraStackResetTest, EveryFieldOfTheResetRecord) {
  Reset();
  EXPECT_EQ(log, (std::vector<std::string>{"view defaults view", "copy view view copy view"}));
  for (u32 i = 0; i < 32; i += 4) EXPECT_EQ(g.Read<u32>(record + i), 0u) << i;
  EXPECT_EQ(g.Read<u32>(record + 32), 1u);
  EXPECT_EQ(g.Read<u32>(record + 48), 1u);  // entry 0 in use
  EXPECT_EQ(g.Read<u32>(record + 3504), 0xFFFFFFFFu);
  EXPECT_EQ(g.Read<u32>(record + 3508), 0xFFFFFFFFu);
  EXPECT_EQ(F(3512), kDefault);
  struct Rate {
    u32 at;
    float start;
  };
  // A rate takes its start value twice, at 0 and 4, then 0.5 at 12 and 0.25 at 16. The 2.5 at 3516
  // is the settings float at 80.
  for (const Rate r : {Rate{3516, 2.5f}, {3540, kTrue}, {3564, -1.5f}, {3588, -1.5f}, {3680, kTrue}, {3704, kTrue},
                       {3936, kDefault}, {3960, 7.0f}, {3984, kDefault}}) {
    SCOPED_TRACE(r.at);
    EXPECT_EQ(F(r.at), r.start);
    EXPECT_EQ(F(r.at + 4), r.start);
    EXPECT_EQ(F(r.at + 12), 0.5f);
    EXPECT_EQ(F(r.at + 16), 0.25f);
  }
  struct VectorRate {
    u32 at;
    float x, y, z;
  };
  // The vector form keeps three floats first and has 0.5 and 0.25 at 48 and 52; 3744, 3808 and
  // 3872 are 64 bytes apart.
  for (const VectorRate r : {VectorRate{3616, 0, 0, 0}, {3744, 3, 3, 3}, {3808, 3, 3, 3}, {3872, kDefault, kDefault, kDefault},
                             {4016, 11, 12, 13}}) {
    SCOPED_TRACE(r.at);
    EXPECT_EQ(F(r.at), r.x);
    EXPECT_EQ(F(r.at + 4), r.y);
    EXPECT_EQ(F(r.at + 8), r.z);
    EXPECT_EQ(F(r.at + 48), 0.5f);
    EXPECT_EQ(F(r.at + 52), 0.25f);
  }
  EXPECT_EQ(g.Read<u32>(record + 4080), 0u);
  for (u32 i = 4532; i <= 4536; ++i) EXPECT_EQ(g.Read<u8>(record + i), 0u) << i;
  // This pointer leads into the record itself, to the sixteen floats at 4468, so it is right for
  // this record's address alone.
  EXPECT_EQ(g.Read<u32>(record + 5352), record + 4468);
  for (const u32 at : {6200u, 6252u}) {
    SCOPED_TRACE(at);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u8>(record + at + i), 0u);
    EXPECT_EQ(F(at + 4), 60.0f);
    EXPECT_EQ(g.Read<u32>(record + at + 8), 0u);
    EXPECT_EQ(F(at + 12), kDefault);
    EXPECT_EQ(g.Read<u32>(record + at + 24), 0u);
  }
}

TEST_F(CameraStackResetTest, SixteenGeneralSlots) {
  std::vector<u32> twenty;
  for (u32 i = 0; i < 20; ++i) twenty.push_back(std::bit_cast<u32>(100.0f + static_cast<float>(i)));
  struct Case {
    const char* name;
    bool has_services;
    u32 array;
    u32 filled;
  };
  // The array's length is capped at 16: of twenty floats, 100 to 115 are taken and 116 to 119
  // ignored. A seventeenth at 4468 + 64 = 4532 would hit the bytes that the reset clears.
  const Case cases[] = {
      {"no source", false, 0, 0},
      {"no array", true, 0, 0},
      {"an empty array", true, Counted({}), 0},
      {"three floats", true, Counted({twenty[0], twenty[1], twenty[2]}), 3},
      {"twenty floats", true, Counted(twenty), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(guest::core::title::kSceneServices, c.has_services ? services : 0);
    g.Write<u32>(services + 104, c.array);
    Reset();
    for (u32 i = 0; i < 16; ++i) {
      // Slots past the array's end get kDefault; with three floats, slot 2 holds 102 and slot 3
      // the default. The value also starts a 24-byte rate, and sixteen of those fill 4084 up to
      // 4468.
      const float want = i < c.filled ? 100.0f + static_cast<float>(i) : kDefault;
      EXPECT_EQ(F(4468 + 4 * i), want) << i;
      EXPECT_EQ(F(4084 + 24 * i), want) << i;
      EXPECT_EQ(F(4084 + 24 * i + 4), want) << i;
    }
    EXPECT_EQ(g.Read<u32>(record + 32), 1u);
  }
}

TEST_F(CameraStackRecordsTest, CopyTakesBothFlagBytes) {
  // 7 and 9 show that the bytes are copied as they are, not reduced to 0 or 1, and 0x55 beforehand
  // shows that both are written.
  for (const auto& [in_use, active] : std::vector<std::pair<u8, u8>>{{0, 1}, {1, 0}, {7, 9}}) {
    SCOPED_TRACE(std::to_string(in_use) + " " + std::to_string(active));
    g.Write<u8>(Stack(1) + 18896, in_use);
    g.Write<u8>(Stack(1) + 18897, active);
    g.Write<u8>(Stack(0) + 18896, 0x55);
    g.Write<u8>(Stack(0) + 18897, 0x55);
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::Class238Assign), Stack(0), Stack(1)), Stack(0));
    EXPECT_EQ(g.Read<u8>(Stack(0) + 18896), in_use);
    EXPECT_EQ(g.Read<u8>(Stack(0) + 18897), active);
  }
}

TEST_F(CameraStackRecordsTest, CameraHeightViewTakesTheHighestActiveStack) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  u32 view = 0;
  Logged(AddressOf(guest::render::routine::CameraViewReset), "reset").Does([&](PPCContext& c, u8*) {
    view = c.r3.u32;
    // The fake puts 5 in the view's first word. The next call must see 0x40000005, so the code
    // under test has to set one more bit between the two calls and keep the others.
    g.Write<u32>(view, 0x5);
    log.push_back("reset");
  });
  Logged(AddressOf(guest::effects::routine::SetViewProjectionFromExtents), "attached").Does([&](PPCContext& c, u8*) {
    log.push_back((c.r3.u32 == view ? "attached view " + std::to_string(g.Read<u32>(view)) : "attached other") + " " +
                  std::to_string(c.r4.u32));
  });
  Logged(AddressOf(guest::platform::routine::ApplyA), "device").Does([&](PPCContext& c, u8*) {
    log.push_back("device " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32));
  });
  Logged(AddressOf(guest::math::routine::GetStaticIdentityRows), "identity").Does([&](PPCContext& c, u8*) {
    // Ones land at 0, 5 and 10, the diagonal of three rows of four. The fourth row gets junk, so
    // the caller must fill it in itself.
    for (u32 i = 0; i < 12; ++i) g.Write<float>(c.r3.u32 + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    for (u32 i = 48; i < 64; i += 4) g.Write<u32>(c.r3.u32 + i, 0xDEADBEEF);
  });
  float row3[4] = {};
  Logged(AddressOf(guest::script::routine::ApplyViewRecord), "apply").Does([&](PPCContext& c, u8*) {
    const bool shape = c.r3.u32 == guest::core::title::kWaitScreenSource && c.r4.u32 == 77 && c.r5.u32 == view;
    // The row is copied during the call because the matrix belongs to the caller and may be gone
    // once it returns.
    for (u32 i = 0; i < 4; ++i) row3[i] = g.Read<float>(c.r6.u32 + 48 + 4 * i);
    log.push_back(std::string(shape ? "apply" : "apply wrong") + " " + std::to_string(c.f[1]));
  });
  Logged(AddressOf(guest::script::routine::EmptyHook), "hook").Does([&](PPCContext& c, u8*) {
    log.push_back(c.r3.u32 == view ? "hook view" : "hook other");
  });
  struct Case {
    const char* name;
    std::vector<std::pair<u32, float>> active;  // (stack, height)
    bool no_object;
    float want;
  };
  // The running highest starts at kDefault and is kept only while it compares greater. NaN fails
  // that comparison: 1.0 gives way to NaN, and NaN to 2.0, though a NaN in the last active stack
  // stays.
  const Case cases[] = {
      {"none active", {}, false, kDefault},
      {"one", {{2, 14.0f}}, false, 14.0f},
      {"one below the neutral value", {{2, -4.0f}}, false, kDefault},
      {"several", {{0, 1.0f}, {3, 9.0f}, {4, 2.0f}}, false, 9.0f},
      {"a NaN height replaces the highest so far", {{0, 1.0f}, {1, nan}, {4, 2.0f}}, false, 2.0f},
      {"a NaN height last", {{0, 3.0f}, {4, nan}}, false, nan},
      {"no camera-stack object", {{1, 6.0f}}, true, kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 0; i < 5; ++i) {
      g.Write<u8>(Stack(i) + 18896, 0);
      // 100 is above the heights in the cases, so counting an inactive stack would change the
      // result.
      g.Write<float>(Stack(i) + 6528, 100.0f);  // inactive stacks do not count
    }
    for (const auto& [i, h] : c.active) {
      g.Write<u8>(Stack(i) + 18896, 1);
      g.Write<float>(Stack(i) + 6528, h);
    }
    g.Write<u32>(guest::core::title::kCameraStacks, c.no_object ? 0 : stacks);
    log.clear();
    env.Call(AddressOf(guest::script::routine::ApplyCameraHeightView), 77u);
    EXPECT_EQ(log, (std::vector<std::string>{"reset", "attached view " + std::to_string(0x40000005) + " 0", "device 77 0 0",
                                             "apply " + std::to_string(double{kTrue}), "hook view"}));
    EXPECT_EQ(row3[0], kDefault);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(row3[1]));
    } else {
      EXPECT_EQ(row3[1], c.want);
    }
    EXPECT_EQ(row3[2], kDefault);
    EXPECT_EQ(row3[3], kTrue);
  }
}

}  // namespace
}  // namespace corvale::guest::script
