// One run of the title's main function on the neighbours' least forms, with
// the threaded service on its own guest worker thread.
#include <atomic>
#include <chrono>
#include <thread>

#include "guest/app/tests/app_fixture.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/platform/platform_calls.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/managed/title_data.h"

namespace corvale::guest::app {
namespace {

// The test thread plays the title's main thread while the service's worker runs beside it. The
// frame counter is atomic because the worker polls it while the main thread raises it; the test
// body reads the other fields only after GameMain has returned.
class FullRunTest : public AppTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    PrepareTitleRun(world);
    // The application object's start-up (slot 15) succeeds; the game root
    // object's attach virtual (slot 13) does nothing.
    const u32 zero = AddressOf(guest::objects::routine::ReturnZero), one = AddressOf(guest::objects::routine::ReturnOne);
    env.PutTitleVtable(guest::script::title::kSessionMembersVtable, {zero, zero, zero, zero, zero, zero, zero, zero, zero, zero, zero,
                                                                    zero, zero, zero, zero, one});
    // Slot 9 holds the title's own destructor, so deleting the object through its table runs the
    // real code.
    env.PutTitleVtable(guest::script::managed::title::kClass99Vtable, {zero, zero, zero, zero, zero, zero, zero, zero, zero,
                                                                      AddressOf(guest::script::routine::Class99DeletingDestructor),
                                                                      zero, zero, zero, zero});
    env.PutTitleVtable(guest::core::title::kClass172Vtable, {zero, zero, zero, zero, zero, zero, zero, zero, zero, zero});
    // The slot containers of the game root object are not translated yet.
    env.FakeAt(AddressOf(guest::script::routine::CreateSlotContainer)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32; });
    // The application object's own construction is another area's: an
    // object with the table above stands in for it.
    env.FakeAt(AddressOf(guest::script::routine::CreateGameServices)).Does([this](PPCContext& c, u8*) {
      // The object begins with its table address. It is also stored in kGameServices, so code that
      // reads the global and code that takes the returned r3 see the same object.
      const u32 app = env.Alloc(104);
      g.Write<u32>(app, guest::script::title::kSessionMembersVtable);
      g.Write<u32>(guest::script::title::kGameServices, app);
      c.r3.u64 = app;
    });

    // The session's table: its start-up runs on the service's worker thread
    // and lets the session run; the other slots answer 0.
    FakeFunction& start_up = env.AddFake("session start-up").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      start_up_thread = std::this_thread::get_id();
      // The count is taken before the wait, so only frames ended while the start-up is still
      // running are measured. At most 200 sleeps of a millisecond follow: a main thread that
      // stopped presenting leads to a failed check, not to a hang.
      frames_before_start_up = frames.load();
      // The main thread keeps presenting wait frames meanwhile.
      for (int i = 0; i < 200 && frames.load() < frames_before_start_up + 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      busy_during_start_up = (guest.Read<u32>(kServiceInstance + 4) & kServiceBusy) != 0;
      frames_during_start_up = frames.load() - frames_before_start_up;
      const u32 session = c.r3.u32;
      // OR keeps the other flag bits of the word at +56. Without kSessionMayRun the game loop
      // would take its failed-start path and end the title instead of running frames.
      guest.Write<u32>(session + 56, guest.Read<u32>(session + 56) | kSessionMayRun);
      c.r3.u64 = 1;
    });
    std::vector<u32> slots(16, kReturnZero);
    slots[kSessionSlotStartUp] = start_up.address();
    env.PutTitleVtable(guest::app::title::kSessionVtable, {slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6],
                                               slots[7], slots[8], slots[9], slots[10], slots[11], slots[12],
                                               slots[13], slots[14], slots[15]});

    // Frames end here; after three idle frames of the session the player quits.
    env.FakeAt(AddressOf(guest::platform::routine::FrameEnd), "frame end").Does([this](PPCContext&, u8*) { frames.fetch_add(1); });
    env.FakeAt(AddressOf(guest::render::routine::PresentClearedFrames), "render").Does([this](PPCContext& c, u8* b) {
      frames.fetch_add(1);
      Guest guest(c, b);
      // Without a current session the && stops early and idle_renders keeps its value. The third
      // counted call sets the shutdown byte, and the test expects exactly 3, so no further render
      // may follow the request.
      if (g.Read<u32>(guest::core::title::kCurrentSession) != 0 && ++idle_renders >= 3) {
        guest.Write<u8>(guest::core::title::kShutdownRequest, 1);
      }
    });
    for (const auto& [address, name] :
         std::vector<std::pair<u32, std::string>>{{AddressOf(guest::app::routine::RegistryShutdown), "registry shutdown"},
                                                  {AddressOf(guest::core::routine::CloseSystemListener), "close listener"},
                                                  {AddressOf(guest::platform::routine::ReleaseAudio), "release audio"},
                                                  {AddressOf(guest::platform::routine::GraphicsShutdown), "release graphics"},
                                                  {AddressOf(guest::script::routine::DeleteGameGlobals), "destroy objects"}}) {
      // The body has to be fetched before FakeAt puts the wrapper at the same address. The wrapper
      // notes the name and then runs that body, so the real shutdown takes place and its order can
      // be compared.
      PPCFunc* linked = env.LinkedBody(address);
      ASSERT_NE(linked, nullptr) << name;
      // The init-capture copies the name, because the vector it comes from is gone once the loop
      // ends.
      env.FakeAt(address, name).Does([this, linked, name = name](PPCContext& c, u8* b) {
        order.push_back(name);
        linked(c, b);
      });
    }
  }
  void TearDown() override {
    // Bit 0 of the guard tells whether the service instance was made; if the run stopped earlier
    // there is no worker to destroy. The worker has to end before the kernel is reset.
    if (g.Read<u32>(kServiceGuard) & 1) env.Call(kWorkerThreadDestroy, kServiceInstance);
    kernel.reset();
  }

  core::testing::HeapWorld world{env};
  std::unique_ptr<qel::kernel::Kernel> kernel;
  std::atomic<int> frames{0};
  int idle_renders = 0;
  std::thread::id start_up_thread;
  int frames_before_start_up = 0;
  int frames_during_start_up = 0;
  bool busy_during_start_up = false;
};

TEST_F(FullRunTest, GameMainRunsASessionToAQuitAndShutsDown) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::GameMain), env.AddText("")), 1u);
  // A default thread id would mean the start-up never ran; the test thread's own id would mean it
  // ran on the main thread.
  EXPECT_NE(start_up_thread, std::thread::id{});
  EXPECT_NE(start_up_thread, std::this_thread::get_id());
  EXPECT_TRUE(busy_during_start_up);
  EXPECT_GE(frames_during_start_up, 3);
  EXPECT_EQ(idle_renders, 3);
  EXPECT_EQ(order, (std::vector<std::string>{"registry shutdown", "close listener", "release audio",
                                              "release graphics", "destroy objects"}));
  EXPECT_EQ(g.Read<u32>(guest::core::title::kReadFailureHandler), 0u);
  // No recorded title end means GameMain came back by returning, not through the exit that a
  // failed start takes.
  EXPECT_FALSE(kernel->GetTitleEnd().has_value());
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::app
