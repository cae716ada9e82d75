// The camera look transition op per look kind (and with a preset), its
// guards and duration, and the dialog layer entry op on entries 0, 1 and 2.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/objects/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/camera_dialog_fixture.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::kK1;
namespace sr = guest::script::routine;

// The tick rate and the seconds are chosen so that both single roundings
// matter: the rate as a float is 30000000, and the product 20999999.64...
// rounds to 21000000 in single precision (a double product truncates to
// 20999999).
constexpr s32 kRate = 30000001;
constexpr float kSeconds = 0.7f;
// Computed with the same single precision steps the op is expected to take, so expectation and
// result round alike; the assertion on 21000000 below pins the number itself.
const s32 kTicks = static_cast<s32>(static_cast<float>(kRate) * kSeconds);
constexpr float kByteScale = 1.0f / 255.0f;
constexpr u32 kColour = 0x40C08020;  // alpha 0x40, R 0xC0, G 0x80, B 0x20

// Multiplies by the rounded 1/255 instead of dividing by 255, because the results are compared
// exactly and the two ways can differ in the last bit.
float Byte(u32 b) { return static_cast<float>(b) * kByteScale; }

// One transition a look kind started: where, towards what, over how long.
struct Started {
  std::string what;
  u32 at;
  std::vector<float> target;
  s32 ticks;
  bool operator==(const Started&) const = default;
};

// Runs the camera look op on a prepared op block, with the routines that begin a transition
// replaced by fakes that append to started. The guards pass by default: the view code names an
// existing record and its control byte matches the op's.
class LookTransitionTest : public testing::CameraDialogTest {
 protected:
  void SetUp() override {
    CameraDialogTest::SetUp();
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, kRate);
    env.PutTitle<float>(guest::core::title::kByteToUnit, kByteScale);
    // The ticks arrive in r5, not r4: the float in f1 takes up the second argument position.
    env.FakeAt(AddressOf(sr::FloatRateRecordUpdate)).Does([this](PPCContext& c, u8*) {
      started.push_back({"float", c.r3.u32, {static_cast<float>(c.f[1])}, static_cast<s32>(c.r5.u32)});
    });
    env.FakeAt(AddressOf(sr::UpdateSpeedTracker)).Does([this](PPCContext& c, u8*) {
      std::vector<float> v;
      for (u32 i = 0; i < 4; ++i) v.push_back(g.Read<float>(c.r4.u32 + 4 * i));
      started.push_back({"vector", c.r3.u32, v, static_cast<s32>(c.r5.u32)});
    });
    env.FakeAt(AddressOf(sr::BeginRateTransition)).Does([this](PPCContext& c, u8*) {
      started.push_back({"crossfade " + std::to_string(c.r4.u32), c.r3.u32, {}, static_cast<s32>(c.r5.u32)});
    });
    env.FakeAt(AddressOf(sr::ApplyAtmosphereSettings)).Does([this](PPCContext& c, u8*) {
      started.push_back({"preset " + std::to_string(c.r4.u32), c.r3.u32, {}, 0});
    });
    countdown = &env.FakeAt(AddressOf(guest::objects::routine::StartCountdown), "countdown");
    op = env.Alloc(128);
    g.Write<u32>(op + 20, 4);  // view code 4: slot 2
    record = Record(2);
    // The op acts when this byte equals its own at +72; both are 1 here, and the guard test breaks
    // the match.
    g.Write<u8>(record + 4534, 1);
    g.Write<u8>(op + 72, 1);
    seconds = Element(kSeconds);
    target = Element(2.5);
    g.Write<u32>(op + 80, seconds);
    g.Write<u32>(op + 76, target);
    g.Write<u32>(op + 84, kColour);
    // The words at +88, +92 and +96 belong to kinds 0, 7 and 12 in turn: preset 0x00050007
    // (327687), the look word and the crossfade argument 0x1234 (4660).
    g.Write<u32>(op + 88, 0x00050007);
    g.Write<u32>(op + 92, 0xFEEDF00D);
    g.Write<u32>(op + 96, 0x1234);
  }
  float Execute() { return env.Call<float>(AddressOf(routine::CameraLookTransitionOpExecute), op); }

  FakeFunction* countdown = nullptr;
  std::vector<Started> started;
  u32 op = 0, record = 0, seconds = 0, target = 0;
};

TEST_F(LookTransitionTest, EachLookKindStartsItsTransitionOverTheDuration) {
  // The colour's top byte, alpha 0x40, is left out and the fourth float is 0; kind 11 passes alpha
  // on by itself, as a float of 64/255 with 0 ticks.
  const std::vector<float> rgb = {Byte(0xC0), Byte(0x80), Byte(0x20), 0.0f};
  struct Case {
    u32 kind;
    std::vector<Started> started;
  };
  const Case cases[] = {
      {0, {{"preset 327687", record, {}, 0}}},
      {1, {{"vector", record + 3744, rgb, kTicks}}},
      {2, {{"vector", record + 3808, rgb, kTicks}}},
      {3, {{"vector", record + 4016, rgb, kTicks}}},
      {4, {{"float", record + 3936, {2.5f}, kTicks}}},
      {5, {{"float", record + 3960, {2.5f}, kTicks}}},
      {6, {{"float", record + 3984, {2.5f}, kTicks}}},
      {7, {}},
      {8, {{"vector", record + 3872, rgb, kTicks}}},
      {9, {{"float", record + 3564, {2.5f}, kTicks}}},
      {10, {{"float", record + 3588, {2.5f}, kTicks}}},
      {11, {{"vector", record + 3616, rgb, kTicks}, {"float", record + 3680, {Byte(0x40)}, 0}}},
      {12, {{"crossfade 4660", record, {}, kTicks}}},
      {13, {}},
  };
  ASSERT_EQ(kTicks, 21000000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    started.clear();
    evaluated.clear();
    g.Write<u32>(op + 68, c.kind);
    // Cleared for each kind, so that the word kind 7 wrote cannot be taken for a write by a later
    // kind.
    g.Write<u32>(record + 5136, 0);
    EXPECT_EQ(Execute(), kK1);
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(g.Read<u32>(record + 5136), c.kind == 7 ? 0xFEEDF00Du : 0u) << "the look word is set at once";
    // The colour kinds take their target from the colour word in the op, so no target element is
    // evaluated for them. The duration is evaluated even for kinds 0, 7 and 13, though nothing
    // timed starts for them.
    const bool takes_target = c.kind == 4 || c.kind == 5 || c.kind == 6 || c.kind == 9 || c.kind == 10;
    EXPECT_EQ(evaluated, takes_target ? (std::vector<u32>{seconds, target}) : (std::vector<u32>{seconds}))
        << "the duration first, the target only for the float kinds";
  }
  EXPECT_TRUE(countdown->calls().empty());
}

// Kind 2's fade is the stack's second colour fade at its own address, handed
// (camera record, colour word, ticks).
TEST_F(LookTransitionTest, KindTwoFadesThroughTheSecondColourFadesAddress) {
  std::vector<std::vector<u32>> heard;
  // Replacing the routine at its own address shows that kind 2 calls it rather than doing the fade
  // inline. The colour arrives as the packed word, so unpacking it into floats is the callee's
  // work.
  env.FakeAt(AddressOf(guest::script::oplike::routine::CameraStackFadeColourB), "fade B").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
  });
  g.Write<u32>(op + 68, 2);
  EXPECT_EQ(Execute(), kK1);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{record, kColour, static_cast<u32>(kTicks)}}));
  EXPECT_TRUE(started.empty());
}

TEST_F(LookTransitionTest, TheCountdownFlagStartsTheGlobalCountdownWithTheTicks) {
  g.Write<u8>(op + 73, 1);
  struct Case {
    std::string name;
    double seconds;
    s32 ticks;
  };
  // The conversion to ticks saturates: 1.0e30 seconds times 30000000 is 3.0e37, still finite as a
  // float, and becomes the largest s32. A NaN becomes the smallest, as in PowerPC's float to
  // integer conversion.
  const Case cases[] = {
      {"the pinned duration", kSeconds, kTicks},
      {"0 seconds", 0.0, 0},
      {"a NaN", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<s32>::min()},
      {"too long", 1.0e30, std::numeric_limits<s32>::max()},
      {"too far back", -1.0e30, std::numeric_limits<s32>::min()},
  };
  // Neither kind starts a timed transition, which shows that the countdown depends on the flag at
  // +73 and not on the look kind.
  for (const u32 kind : {7u, 13u}) {
    g.Write<u32>(op + 68, kind);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " with look kind " + std::to_string(kind));
      g.Write<u32>(op + 80, Element(c.seconds));
      EXPECT_EQ(Execute(), kK1);
      ASSERT_FALSE(countdown->calls().empty());
      EXPECT_EQ(static_cast<s32>(countdown->calls().back().r[0]), c.ticks);
    }
  }
  // A rate that single precision rounds (16777217 is 16777216 as a float):
  // the product of the rounded rate, 50331648, not the rounding of the
  // exact one, 50331652.
  env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 16777217);
  g.Write<u32>(op + 80, Element(3.0));
  EXPECT_EQ(Execute(), kK1);
  EXPECT_EQ(static_cast<s32>(countdown->calls().back().r[0]), static_cast<s32>(static_cast<float>(16777217) * 3.0f));
  EXPECT_EQ(static_cast<s32>(countdown->calls().back().r[0]), 50331648);
}

TEST_F(LookTransitionTest, WithoutARecordOrWithAnotherControlFlagNothingIsEvaluated) {
  g.Write<u32>(op + 68, 4);
  g.Write<u8>(op + 73, 1);
  struct Case {
    std::string name;
    u32 view_code, global_record;
    u8 flag;
    float result;
  };
  // A camera record outside the view slots, found through the word at kGlobalCameraRecord. It
  // needs its own control byte of 1, or the last case would stop at the flag guard.
  const u32 global = env.Alloc(6400);
  g.Write<u8>(global + 4534, 1);
  const Case cases[] = {
      {"the control flags differ", 4, 0, 0, kK0},
      {"view code 8", 8, 0, 1, kK0},
      {"view code 6 without a global record", 6, 0, 1, kK0},
      {"view code 6 with the global record", 6, global, 1, kK1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    started.clear();
    evaluated.clear();
    g.Write<u32>(op + 20, c.view_code);
    g.Write<u32>(guest::script::title::kGlobalCameraRecord, c.global_record);
    g.Write<u8>(op + 72, c.flag);
    EXPECT_EQ(Execute(), c.result);
    if (c.result == kK0) {
      EXPECT_TRUE(evaluated.empty());
      EXPECT_TRUE(started.empty());
    } else {
      EXPECT_EQ(started, (std::vector<Started>{{"float", global + 3936, {2.5f}, kTicks}}));
    }
  }
  EXPECT_EQ(countdown->calls().size(), 1u) << "only the op that acted starts the countdown";
}

// Runs the dialog layer entry op on a block whose object, view and parameters all resolve; the
// tests then vary the inputs and read back the entry it filled.
class LayerEntryTest : public testing::CameraDialogTest {
 protected:
  void SetUp() override {
    CameraDialogTest::SetUp();
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, kRate);
    // Entry +4 is expected to hold the duration less 2000 ticks, which is two frames of this
    // length.
    g.Write<u32>(guest::core::title::kTicksPerFrame, 1000);
    op = env.Alloc(128);
    object = LiveObject(0x00110022);
    second = LiveObject(0x00330044);
    env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});  // the object itself
    g.Write<u32>(op + 76, 0x00110022);
    g.Write<u32>(op + 28, 3);  // view code 3: slot 1
    g.Write<u32>(op + 80, Element(kSeconds));
    g.Write<u32>(op + 84, Element(1.5));
    g.Write<u32>(op + 116, Element(0.0, second));
    // op + 120 holds the address of a word that in turn holds the element, one step more than the
    // other parameters.
    const u32 word = env.Alloc(8);
    g.Write<u32>(word, Element(-4.0));
    g.Write<u32>(op + 120, word);
    g.Write<u32>(op + 88 + 8, 1);  // the block has content: its address is kept
  }
  float Execute() { return env.Call<float>(AddressOf(routine::DialogLayerEntryOpExecute), op); }

  u32 op = 0, object = 0, second = 0;
};

TEST_F(LayerEntryTest, EntriesZeroAndOneStartForTheObjectAndOtherEntriesDoNothing) {
  const u32 layer = Record(1) + testing::kRecordLayer;
  struct Case {
    std::string name;
    u32 entry_number, flags;
    u32 entry;  // 0: nothing starts
  };
  // Bit 0 of the flags selects the global layer over the view's own. Entry 1 sits at +8 and entry
  // 0 at +60, so the two are 52 bytes apart.
  const Case cases[] = {
      {"entry 0 of the view's layer", 0, 0x2, layer + 60},
      {"entry 1 of the view's layer", 1, 0x8, layer + 8},
      {"entry 1 of the global layer", 1, 0x1 | 0x4, testing::kGlobalLayer + 8},
      {"entry 2", 2, 0x1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evaluated.clear();
    // 112 bytes reach from the layer's start to the end of entry 0 (60 + 52). The pattern makes a
    // field the op leaves alone recognisable, and refilling both layers removes the previous
    // case's entry.
    for (const u32 base : {layer, testing::kGlobalLayer}) {
      for (u32 i = 0; i < 112; i += 4) g.Write<u32>(base + i, 0xABABABAB);
    }
    g.Write<u32>(op + 12, c.entry_number);
    g.Write<u32>(op + 16, c.flags);
    if (c.entry == 0) {
      EXPECT_EQ(Execute(), kK0);
      EXPECT_TRUE(evaluated.empty()) << "no parameter is evaluated";
      continue;
    }
    EXPECT_EQ(Execute(), kK1);
    const u32 e = c.entry;
    // Bits 1 to 3 of the flags drive single fields: flags 0x1 | 0x4 give b1 = 0, b2 = 1 and b3 =
    // 0, so +1 is 0, +2 is 1 and +12 is reset to kK1.
    const u8 b1 = (c.flags >> 1) & 1, b2 = (c.flags >> 2) & 1, b3 = (c.flags >> 3) & 1;
    EXPECT_EQ(g.Read<u8>(e + 0), 1u);
    EXPECT_EQ(g.Read<u8>(e + 1), b1);
    EXPECT_EQ(g.Read<u8>(e + 2), 1 - b1);
    EXPECT_EQ(g.Read<u8>(e + 3), b3);
    EXPECT_EQ(g.Read<s32>(e + 4), kTicks - 2000);
    EXPECT_EQ(g.Read<s32>(e + 8), kTicks);
    if (b2 != 0) {
      EXPECT_EQ(g.Read<float>(e + 12), b1 != 0 ? kK0 : kK1);
    } else {
      EXPECT_EQ(g.Read<u32>(e + 12), 0xABABABABu) << "reset only when asked";
    }
    EXPECT_EQ(g.Read<u32>(e + 16), 0x00110022u);
    EXPECT_EQ(g.Read<float>(e + 20), 1.5f);
    // The entry keeps a pointer into the op and not a copy, so the op's block has to outlive the
    // entry.
    EXPECT_EQ(g.Read<u32>(e + 24), op + 88);
    EXPECT_EQ(g.Read<u32>(e + 28), 0x00330044u) << "the second object's handle";
    EXPECT_EQ(g.Read<float>(e + 32), -4.0f);
    const u32 other = c.entry_number == 0 ? e - 52 : e + 52;
    EXPECT_EQ(g.Read<u32>(other), 0xABABABABu) << "the layer's other entry is untouched";
  }
}

TEST_F(LayerEntryTest, AnUnresolvedHandleOrAMissingRecordStartsNothing) {
  const u32 word = g.Read<u32>(op + 120);
  struct Case {
    std::string name;
    u32 handle, view_code, value_element;
    float result;
  };
  // The stale handle 0x00120022 shares its low half with the live 0x00110022 and differs in the
  // upper half, so finding the slot is not enough to pass.
  const Case cases[] = {
      {"handle 0", 0, 3, 1, kK0},
      {"a stale handle", 0x00120022, 3, 1, kK0},
      {"a view code without a record", 0x00110022, 9, 1, kK0},
      {"no second value element: K0, no second object", 0x00110022, 3, 0, kK1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evaluated.clear();
    g.Write<u32>(op + 12, 0);
    g.Write<u32>(op + 16, 0);
    g.Write<u32>(op + 76, c.handle);
    g.Write<u32>(op + 28, c.view_code);
    // These writes are not undone by a later case, so this case has to stay last.
    if (c.value_element == 0) {
      g.Write<u32>(word, 0);
      g.Write<u32>(op + 116, 0);
    }
    EXPECT_EQ(Execute(), c.result);
    if (c.result == kK0) {
      EXPECT_TRUE(evaluated.empty());
    } else {
      const u32 e = Record(1) + testing::kRecordLayer + 60;
      EXPECT_EQ(g.Read<float>(e + 32), kK0);
      EXPECT_EQ(g.Read<u32>(e + 28), 0u);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands
