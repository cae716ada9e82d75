// The render context's set-up and release, and the cleared frames presented
// through the platform front end and the graphics library stand-in.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;

// Title constants are filled with odd bit patterns so that a field loaded from the title's "zero"
// can be told apart from a field stored as literal 0.
inline constexpr u32 kK0Bits = 0x3E000000;  // 0.125: distinct from the zero the set-up also writes
inline constexpr u32 kK1Bits = 0x3F400000;  // 0.75
// The fourth row does not follow the third in memory, so each row is filled and read from its own
// base address.
inline constexpr u32 kConstantRows[4] = {0x82004B30, 0x82004B40, 0x82004B50, 0x820032F0};
inline constexpr u32 kDefaultO1 = 0x0BADF00D;

// Gives the set-up known inputs: title constants, the default-record initialiser, and the frame
// size and texture globals. The expected bytes below are derived from these values alone.
class FrameViewTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<u32>(guest::core::title::kFloatZero, kK0Bits);
    env.PutTitle<u32>(guest::core::title::kFloatOne, kK1Bits);
    for (u32 row = 0; row < 4; ++row) {
      // Each word names its own row and lane, so a swapped row or lane shows in the value: row 2,
      // lane 3 holds 0x41000023.
      for (u32 lane = 0; lane < 4; ++lane) env.PutTitle<u32>(kConstantRows[row] + 4 * lane, 0x41000000 + 16 * row + lane);
    }
    // The routine receives the default record's address in r3. Writing a marker there lets the
    // tests follow that word from the record into the context.
    env.FakeAt(AddressOf(guest::platform::routine::RingMergeSort)).Does([](PPCContext& c, u8* b) { Guest(c, b).Write<u32>(c.r3.u32, kDefaultO1); });
    g.Write<u32>(guest::core::title::kFrameWidth, 1280);
    g.Write<u32>(guest::core::title::kFrameHeight, 720);
    g.Write<u32>(guest::core::title::kFrameRenderTextureA, 0x40200000);
    g.Write<u32>(guest::core::title::kFrameRenderTextureB, 0x40210000);
  }
  // Word i of a 4x4 matrix copied row by row from kConstantRows; word 6 is row 1, lane 2, so
  // 0x41000012.
  u32 ConstantMatrixWord(u32 i) const { return 0x41000000 + 16 * (i / 4) + i % 4; }
  // Words 0, 5 and 10 are the "one" constant. Word 15 is on the diagonal too, but i < 12 excludes
  // it, so it holds the "zero" constant like the rest.
  u32 VmxWord(u32 i) const { return i / 4 == i % 4 && i < 12 ? kK1Bits : kK0Bits; }
};

TEST_F(FrameViewTest, SetupWritesEveryFieldOfTheRecordAndNothingElse) {
  // The 16 extra bytes are a guard area: a write past the end of the record changes them and fails
  // the comparison.
  const u32 context = env.Alloc(sizeof(RenderContext) + 16);
  for (u32 i = 0; i < sizeof(RenderContext) + 16; i += 4) g.Write<u32>(context + i, 0xA5A5A5A5);
  env.Call(AddressOf(guest::render::routine::FrameViewSetup), context);

  // Every byte the set-up writes, with its value; the rest keeps 0xA5.
  std::vector<u8> expected(sizeof(RenderContext) + 16, 0xA5);
  // Guest memory is big-endian, so the high byte goes to the lowest address: put32(0x4BA8, 2)
  // expects 00 00 00 02.
  const auto put32 = [&](u32 at, u32 value) {
    for (u32 i = 0; i < 4; ++i) expected[at + i] = static_cast<u8>(value >> (24 - 8 * i));
  };
  const auto zero = [&](u32 at, u32 size) {
    for (u32 i = 0; i < size; ++i) expected[at + i] = 0;
  };
  // Only six bytes are cleared here. Bytes 6 and 7 must keep the fill pattern, so a set-up that
  // cleared two whole words would fail.
  zero(0, 6);
  zero(0x08, 16);
  put32(0x18, 0x40200000);
  put32(0x1C, 0x40210000);
  zero(0x20, 12);
  zero(0x282C, 4);
  zero(0x2850, 12);
  put32(0x285C, 0xFFFFFFFF);
  for (u32 at : {0x2860u, 0x3864u, 0x3D68u, 0x3DECu}) zero(at, 4);
  zero(0x46F0, 16);
  zero(0x4700, 4);
  expected[0x4704] = 1;
  // Three 16-byte rectangles follow each other: origin 0, 0, then the width and height taken from
  // the frame globals.
  for (u32 at : {0x4708u, 0x4718u, 0x4728u}) {
    zero(at, 8);
    put32(at + 8, 1280);
    put32(at + 12, 720);
  }
  zero(0x4738, 32);
  zero(0x4758, 2);
  // These four words are loaded from the title's "zero" constant, so they carry kK0Bits here,
  // unlike the literal zeros around them.
  for (u32 at = 0x475C; at <= 0x4768; at += 4) put32(at, kK0Bits);
  // Seven matrices come from the constant rows, the last four of them packed 64 bytes apart from
  // 0x4960. The one at 0x47F0 has the VmxWord pattern instead.
  for (u32 i = 0; i < 16; ++i) {
    put32(0x4770 + 4 * i, ConstantMatrixWord(i));
    put32(0x47B0 + 4 * i, ConstantMatrixWord(i));
    put32(0x47F0 + 4 * i, VmxWord(i));
    put32(0x4910 + 4 * i, ConstantMatrixWord(i));
    for (u32 m = 0; m < 4; ++m) put32(0x4960 + 64 * m + 4 * i, ConstantMatrixWord(i));
  }
  zero(0x4830, 80);
  zero(0x4880, 96);
  // This word is the last of the 96 bytes cleared from 0x4880, so it has to be put after that
  // clear or the expectation would be zero.
  put32(0x48DC, kK0Bits);
  zero(0x48E0, 4);
  zero(0x48F0, 32);
  zero(0x4950, 16);
  zero(0x4A60, 16);
  zero(0x4A70, 16);
  zero(0x4A80, 16);
  for (u32 at : {0x4A90u, 0x4A94u, 0x4A98u}) put32(at, kK0Bits);
  zero(0x4AA0, 16);
  zero(0x4AB0, 4);
  zero(0x4AC0, 128);
  zero(0x4B40, 4);
  zero(0x4B50, 32);
  expected[0x4B70] = 0;
  zero(0x4B80, 32);
  put32(0x4BA0, 0xFFFFFFFF);
  put32(0x4BA4, 0xFFFFFFFF);
  put32(0x4BA8, 2);
  zero(0x4BAC, 4);
  // Arrives through the default record, where the faked initialiser put it, and not from a
  // constant of the set-up itself.
  put32(0x4BB0, kDefaultO1);
  put32(0x4BB4, 0xFFFC9FFF);
  // Eleven bytes end at 0x4BC2, just before the single byte that is set to 1. After 0x4BC4, the
  // three bytes up to 0x4BC8 stay untouched.
  zero(0x4BB8, 11);
  expected[0x4BC3] = 1;
  expected[0x4BC4] = 0;
  zero(0x4BC8, 4);

  // Comparing bytes over the record and its guard finds missing writes as well as extra ones; the
  // assertion stops at the first wrong offset.
  for (u32 i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(g.Read<u8>(context + i), expected[i]) << "byte +0x" << std::hex << i;
  }
}

TEST_F(FrameViewTest, TheDefaultRecordIsSetUpOnceAndTheWidthFollowsTheGlobals) {
  // The fixture installs the same behaviour but keeps no reference, so it is installed again here
  // to have a call list to count.
  FakeFunction& init = env.FakeAt(AddressOf(guest::platform::routine::RingMergeSort)).Does([](PPCContext& c, u8* b) {
    Guest(c, b).Write<u32>(c.r3.u32, kDefaultO1);
  });
  const u32 context = env.Alloc(sizeof(RenderContext));
  g.Write<u32>(guest::core::title::kFrameWidth, 640);
  env.Call(AddressOf(guest::render::routine::FrameViewSetup), context);
  g.Write<u32>(0x8244DEA8, 0x77);  // later changes of the record show through
  // Only the height changes between the two set-ups. Ending with 640 by 480 shows that the size is
  // read from the globals each time, while the default record is kept.
  g.Write<u32>(guest::core::title::kFrameHeight, 480);
  env.Call(AddressOf(guest::render::routine::FrameViewSetup), context);
  EXPECT_EQ(init.calls().size(), 1u);
  // The address handed to the initialiser is the one this test wrote 0x77 to, which ties the
  // initialised record to the one the second set-up copies from.
  EXPECT_EQ(init.calls()[0].r[0], 0x8244DEA8u);
  EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, option_o1)), 0x77u);
  EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, scissor_cache) + 8), 640u);
  EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, scissor_cache) + 12), 480u);
}

TEST_F(FrameViewTest, ReleaseFreesEachBufferThroughItsOwnerOnce) {
  FakeFunction& heap_free = env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap));
  FakeFunction& object_free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree));
  struct Case {
    u32 a, b;
  };
  // Neither buffer, each one alone, and both, so that one null buffer cannot hide or block the
  // release of the other.
  const Case cases[] = {{0, 0}, {0x40300000, 0}, {0, 0x40310010}, {0x40300000, 0x40310010}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " " << c.b);
    // The fakes collect calls across the cases, so each case counts from where the previous one
    // stopped.
    const size_t heap_before = heap_free.calls().size(), object_before = object_free.calls().size();
    const u32 context = env.Alloc(sizeof(RenderContext));
    g.Write<u32>(context + offsetof(RenderContext, buffer_a), c.a);
    g.Write<u32>(context + offsetof(RenderContext, buffer_b), c.b);
    env.Call(AddressOf(guest::render::routine::FrameViewReleaseBuffers), context);
    env.Call(AddressOf(guest::render::routine::FrameViewReleaseBuffers), context);  // the second call frees nothing
    ASSERT_EQ(heap_free.calls().size() - heap_before, c.a != 0 ? 1u : 0u);
    ASSERT_EQ(object_free.calls().size() - object_before, c.b != 0 ? 1u : 0u);
    if (c.a != 0) {
      EXPECT_EQ(heap_free.calls().back().r[0], c.a);
    }
    if (c.b != 0) {
      // Buffer b is stored as an address 16 bytes into its heap object: 0x40310010 must be freed
      // as 0x40310000. Buffer a is freed at the address stored.
      EXPECT_EQ(object_free.calls().back().r[0], c.b - 16) << "the heap object's start";
    }
    // The release zeroes both fields, and this is what makes the second call above harmless.
    EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, buffer_a)), 0u);
    EXPECT_EQ(g.Read<u32>(context + offsetof(RenderContext, buffer_b)), 0u);
  }
}

// Runs the whole present routine on a graphics device record, with the set-up and release wrapped
// so that the tests can see which context they receive.
class PresentClearedFramesTest : public FrameViewTest {
 protected:
  static constexpr u32 kDevice = 0x40100000;
  void SetUp() override {
    // The base fixture has to run as well, because the real set-up body executes in these tests
    // and reads its constants and globals.
    FrameViewTest::SetUp();
    namespace gfx = console::gfx;
    env.FakeAt(0x82090000);  // the frame end's low-priority yield
    env.FakeAt(0x822684E0);  // and its performance counter
    gfx::InitializeDeviceRecord(g, kDevice);
    g.Write<u32>(guest::core::title::kGraphicsDevice, kDevice);
    completion = &env.AddFake("completion");
    // The device record holds the callback as a guest address, so the fake's address is stored
    // there and its calls can be counted per present.
    g.Write<u32>(kDevice + offsetof(gfx::DeviceRecord, completion_callback), completion->address());
    // This fake has no behaviour: the release is recorded but does nothing, until a test restores
    // the linked routine.
    release = &env.FakeAt(AddressOf(guest::render::routine::FrameViewReleaseBuffers));
    // Notes the context address from r3 and then runs the linked body, so the context is still
    // filled in as the rest of the routine expects.
    setup = &env.FakeAt(AddressOf(guest::render::routine::FrameViewSetup)).Does([this](PPCContext& c, u8* b) {
      contexts.push_back(c.r3.u32);
      env.LinkedBody(AddressOf(guest::render::routine::FrameViewSetup))(c, b);
    });
    gfx::ClearCallLog();
  }
  // The graphics calls of the clears, copies and presents, in order.
  std::vector<std::string> FrameCalls() const {
    std::vector<std::string> names;
    for (const auto& call : console::gfx::CallLog()) {
      if (call.name == "GfxClear" || call.name == "GfxResolve" || call.name == "GfxPresent") names.push_back(call.name);
    }
    return names;
  }
  FakeFunction* completion = nullptr;
  FakeFunction* release = nullptr;
  FakeFunction* setup = nullptr;
  std::vector<u32> contexts;
};

TEST_F(PresentClearedFramesTest, TwoClearedFramesGoThroughBothFrontBuffers) {
  // Starting from 1 makes the order visible: the first copy goes to the second 52-byte front
  // buffer record, the next one to the first.
  g.Write<u32>(guest::core::title::kFrontBufferIndex, 1);
  env.Call(AddressOf(guest::render::routine::PresentClearedFrames));
  EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"GfxClear", "GfxResolve", "GfxPresent", "GfxClear", "GfxResolve",
                                                    "GfxPresent"}));
  EXPECT_EQ(completion->calls().size(), 2u) << "each present is answered";
  std::vector<u32> copied;
  for (const auto& call : console::gfx::CallLog()) {
    if (call.name == "GfxClear") {
      // The depth argument K1 is cleared to K1 - K1, held at K0; the clear writes no depth.
      EXPECT_EQ(call.args, (std::vector<u32>{kDevice, 0, 0x0F, 0, kK0Bits, 0, 0})) << "the whole target, colour 0 only";
    }
    if (call.name == "GfxResolve") copied.push_back(call.args[3]);
  }
  EXPECT_EQ(copied, (std::vector<u32>{0x824479B0 + 52, 0x824479B0})) << "front buffer 1, then 0";
  EXPECT_EQ(g.Read<u32>(guest::core::title::kFrontBufferIndex), 1u) << "two presents bring the index back";
  ASSERT_EQ(contexts.size(), 1u);
  ASSERT_EQ(release->calls().size(), 1u);
  EXPECT_EQ(release->calls()[0].r[0], contexts[0]) << "the same stack context is released";

  env.Call(AddressOf(guest::render::routine::PresentClearedFrames));
  // Six calls from each of the two runs, since the log is not cleared in between.
  EXPECT_EQ(FrameCalls().size(), 12u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kFrontBufferIndex), 1u);
}

TEST_F(PresentClearedFramesTest, TheCurrentFrameOptionsReplaceTheSetUpDefaults) {
  std::vector<std::vector<u32>> seen;
  // The reset is the point of observation: it gets the context in r3, so whatever it reads there
  // was in place before the frame was drawn.
  env.FakeAt(AddressOf(guest::platform::routine::ResetDefaults)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 context = c.r3.u32;
    seen.push_back({guest.Read<u32>(context + offsetof(RenderContext, option_o1)), guest.Read<u32>(context + offsetof(RenderContext, option_o2)),
                    guest.Read<u32>(context + offsetof(RenderContext, option_o3)), guest.Read<u8>(context + offsetof(RenderContext, option_o4)),
                    guest.Read<u8>(context + offsetof(RenderContext, option_o5)), guest.Read<u8>(context + offsetof(RenderContext, option_o6)),
                    guest.Read<u32>(context + offsetof(RenderContext, option_o7))});
    // A zero result would make the routine skip the frame, as the failing-reset test shows.
    c.r3.u64 = 1;
  });
  // Differs from the second list in each entry, including 0 against 1 for the fifth option, so a
  // value left over from the set-up or from the other run would be noticed.
  const std::vector<u32> first{0x11, 0x22, 0x33, 0x44, 0, 0x66, 0x77};
  const std::vector<u32> second{0, 0xFFFC9FFF, 0, 0, 1, 0, 0};  // the set-up's own values, passed as the globals hold them
  for (const auto* options : {&first, &second}) {
    const auto& o = *options;
    g.Write<u32>(guest::core::title::kViewSettingWordA, o[0]);
    g.Write<u32>(guest::core::title::kViewSettingWordB, o[1]);
    g.Write<u32>(guest::core::title::kViewSettingWordC, o[2]);
    g.Write<u8>(guest::core::title::kViewSettingByteA, static_cast<u8>(o[3]));
    g.Write<u8>(guest::core::title::kViewSettingByteB, static_cast<u8>(o[4]));
    g.Write<u8>(guest::core::title::kViewSettingByteC, static_cast<u8>(o[5]));
    g.Write<u32>(guest::core::title::kViewSettingWordD, o[6]);
    env.Call(AddressOf(guest::render::routine::PresentClearedFrames));
  }
  // Two option sets times two frames. Both frames of a run must see the same options.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], first);
  EXPECT_EQ(seen[1], first);
  EXPECT_EQ(seen[2], second);
  EXPECT_EQ(seen[3], second);
}

TEST_F(PresentClearedFramesTest, AResetThatFailsSkipsThatFrame) {
  int resets = 0;
  // Returns 0 for the first reset and 1 for the second. One clear, copy and present remain, and
  // the context is still released once.
  env.FakeAt(AddressOf(guest::platform::routine::ResetDefaults)).Does([&](PPCContext& c, u8*) { c.r3.u64 = ++resets == 1 ? 0 : 1; });
  env.Call(AddressOf(guest::render::routine::PresentClearedFrames));
  EXPECT_EQ(resets, 2);
  EXPECT_EQ(FrameCalls(), (std::vector<std::string>{"GfxClear", "GfxResolve", "GfxPresent"}));
  EXPECT_EQ(release->calls().size(), 1u);
}

TEST_F(PresentClearedFramesTest, AContextWhoseBuffersWereNeverAllocatedFreesNothing) {
  // Puts the real release back in place of the recording fake, so that it would reach the two free
  // routines if the set-up had left a buffer field non-zero.
  env.RestoreLinked(AddressOf(guest::render::routine::FrameViewReleaseBuffers));
  FakeFunction& heap_free = env.FakeAt(AddressOf(guest::core::routine::FreeToOwningHeap));
  FakeFunction& object_free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree));
  env.Call(AddressOf(guest::render::routine::PresentClearedFrames));
  EXPECT_TRUE(heap_free.calls().empty());
  EXPECT_TRUE(object_free.calls().empty());
}

}  // namespace
}  // namespace corvale::guest::render
