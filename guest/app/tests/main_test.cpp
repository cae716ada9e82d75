// The title's main function: the checked start-up chain, the handler
// registration, the loop and the fixed shutdown order, and the launch-data
// buffer.
#include "guest/app/tests/app_fixture.h"
#include "guest/core/title_data.h"
#include "guest/platform/platform_calls.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::app {
namespace {

constexpr u32 kCloseHandle = 0x822686D8;

const std::vector<std::string> kAfterChain = {"CreateGraphicsDevice", "InitAudio",      "CreateListener",
                                              "RegistryInit",         "Notification",   "GameLoop",
                                              "RegistryShutdown",     "CloseListener",  "ReleaseAudio",
                                              "ReleaseGraphics",      "DestroyTopLevel"};

enum class Failure { kNone, kNoMemory, kStartUpZero, kGraphics, kAudio, kListenerZero, kListenerInvalid };

class GameMainTest : public AppTest {
 protected:
  void SetUp() override {
    // The global heap: its arena's slot 4 hands out scratch memory while
    // memory_left is set.
    const u32 heap = Zeroed(sizeof(core::Heap));
    const u32 arena = ObjectWithTable();
    g.Write<u32>(heap + offsetof(core::Heap, arena), arena);
    g.Write<u32>(guest::core::title::kGlobalHeapPointer, heap);
    Slot(arena, core::kArenaSlotAlloc, "alloc", 0, [this](PPCContext& c, u8*) {
      c.r3.u64 = memory_left ? env.Alloc(c.r4.u32) : 0;
    });
    env.PutTitleText(guest::core::title::kEmptyText, "default");
  }

  // The steps and shutdown steps as fakes, with one failure.
  void Fake(Failure failure) {
    launch = &Track(AddressOf(guest::core::routine::InitLaunchText), "InitLaunchText", 1);
    Track(AddressOf(guest::core::routine::InitLanguage), "SelectLanguage", 1);
    Track(AddressOf(guest::render::routine::CreateGraphicsDevice), "CreateGraphicsDevice", failure == Failure::kGraphics ? 0 : 1);
    Track(AddressOf(guest::platform::routine::InitAudio), "InitAudio", failure == Failure::kAudio ? 0x200 : 1);  // low byte 0 fails
    const u64 listener = failure == Failure::kListenerZero      ? 0
                         : failure == Failure::kListenerInvalid ? 0xFFFFFFFF
                                                                : 0x40;
    Track(AddressOf(guest::console::routine::CreateNotificationListener), "CreateListener", listener);
    Track(AddressOf(guest::app::routine::RegistryInit), "RegistryInit", 1);
    notification = &Track(AddressOf(guest::core::routine::AddNotificationHandler), "Notification");
    Track(AddressOf(guest::app::routine::GameLoop), "GameLoop");
    Track(AddressOf(guest::app::routine::RegistryShutdown), "RegistryShutdown");
    Track(kCloseHandle, "CloseListener");
    Track(AddressOf(guest::platform::routine::ReleaseAudio), "ReleaseAudio");
    Track(AddressOf(guest::platform::routine::GraphicsShutdown), "ReleaseGraphics");
    Track(AddressOf(guest::script::routine::DeleteGameGlobals), "DestroyTopLevel");
    if (failure == Failure::kNoMemory) memory_left = false;
    // The application object, whose start-up (slot 15) answers 0 for
    // kStartUpZero (the top-level objects are then not made); none without
    // memory. The game root object is made by a fake.
    const u32 app = ObjectWithTable();
    g.Write<u32>(tables[app] + 4 * 15, env.AddFake("app start-up").Returns(failure == Failure::kStartUpZero ? 0 : 1).address());
    env.FakeAt(AddressOf(guest::script::routine::CreateGameServices)).Does([this, app](PPCContext& c, u8*) {
      if (memory_left) g.Write<u32>(guest::script::title::kGameServices, app);
      c.r3.u64 = memory_left ? app : 0;
    });
    env.FakeAt(AddressOf(guest::script::routine::CreateGameRoot)).Does([this](PPCContext& c, u8*) {
      const u32 root = Zeroed(108);
      g.Write<u32>(guest::core::title::kGameObject, root);
      c.r3.u64 = root;
    });
  }

  bool memory_left = true;
  FakeFunction* launch = nullptr;
  FakeFunction* notification = nullptr;
};

struct FailureCase {
  const char* what;
  Failure failure;
  std::vector<std::string> ran;
};

class GameMainFailureTest : public GameMainTest, public ::testing::WithParamInterface<FailureCase> {};

// One failing step per row: nothing after it runs (no later step, no
// handler, no loop, no shutdown) and the result is 0; nothing started
// before it is released.
TEST_P(GameMainFailureTest, AFailingStepEndsTheChainAtOnce) {
  Fake(GetParam().failure);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::GameMain), 0u), 0u);
  EXPECT_EQ(OrderOf(kAfterChain), GetParam().ran);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, GameMainFailureTest,
    ::testing::Values(FailureCase{"no memory for GameServices", Failure::kNoMemory, {}},
                      FailureCase{"GameServices start-up answers 0", Failure::kStartUpZero, {}},
                      FailureCase{"graphics device", Failure::kGraphics, {"CreateGraphicsDevice"}},
                      FailureCase{"audio", Failure::kAudio, {"CreateGraphicsDevice", "InitAudio"}},
                      FailureCase{"listener handle 0", Failure::kListenerZero,
                                  {"CreateGraphicsDevice", "InitAudio", "CreateListener"}},
                      FailureCase{"listener handle -1", Failure::kListenerInvalid,
                                  {"CreateGraphicsDevice", "InitAudio", "CreateListener"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(GameMainTest, ANormalRunRegistersTheHandlerLoopsAndShutsDownInItsOrder) {
  Fake(Failure::kNone);
  const u32 launch_text = env.AddText("/level=3");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::GameMain), launch_text), 1u);
  EXPECT_EQ(OrderOf(kAfterChain), kAfterChain);
  // The start-up stub's launch text goes to the first step.
  ASSERT_EQ(launch->calls().size(), 1u);
  EXPECT_EQ(launch->calls()[0].r[0], launch_text);
  ASSERT_EQ(notification->calls().size(), 1u);
  EXPECT_EQ(notification->calls()[0].r[0], 9u);
  EXPECT_EQ(notification->calls()[0].r[1], AddressOf(guest::app::routine::Notification9Handler));
  EXPECT_NE(g.Read<u32>(0x824FA3BC), 0u);  // GameServices
  EXPECT_NE(g.Read<u32>(0x824FA3AC), 0u);  // GameObject
  EXPECT_EQ(g.Read<u32>(guest::core::title::kReadFailureHandler), AddressOf(guest::app::routine::RunSystemPauseLoop));
  EXPECT_EQ(g.Read<u32>(guest::app::title::kDiscErrorCallback2), AddressOf(guest::script::routine::NotifyDiscErrorForMainUser));
}

TEST_F(GameMainTest, TheLaunchDataBufferIsZeroFilledThenHoldsTheDefaultText) {
  Fake(Failure::kNoMemory);  // the chain fails; the buffer is made before it
  std::memset(g.Host(guest::core::title::kLaunchData), 0xAA, globals::kLaunchDataSize);
  env.Call<u32>(AddressOf(guest::app::routine::GameMain), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(guest::core::title::kLaunchData)), "default");
  for (u32 i = 7; i < globals::kLaunchDataSize; ++i) ASSERT_EQ(g.Read<u8>(guest::core::title::kLaunchData + i), 0) << i;
}

}  // namespace
}  // namespace corvale::guest::app
