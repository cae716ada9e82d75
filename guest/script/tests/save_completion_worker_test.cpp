// The completion service over the save worker on a real guest thread and the
// front end's save content in a temporary folder: a write deferred while the
// manager is busy goes out with the next completion as it was staged, and the
// black frames of a wait for the manager are presented until the worker is
// done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/save/completion.h"
#include "guest/script/save/save.h"
#include "guest/script/save/save_data_element.h"
#include "guest/script/save/save_record.h"
#include "guest/script/save/session_save_context.h"
#include "guest/script/tests/save_content_fixture.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::save {
namespace {

namespace fs = std::filesystem;
using guest::testing::FakeFunction;

// The save manager's worker runs each posted job only once the test lets it:
// its work method waits at a gate that counts the jobs.
class GatedWorkerTest : public script::testing::SaveContentTest {
 protected:
  void SetUp() override {
    SaveContentTest::SetUp();
    FakeFunction& gate = env.AddFake("gate").Does([this](PPCContext& c, u8* b) {
      Guest worker(c, b);
      const u32 code = LoadCode(worker, c.r3.u32);
      if (code >= 1 && code <= 9) {
        const int job = started.fetch_add(1) + 1;
        while (!Allowed(job) && !closing.load()) std::this_thread::yield();
      }
      worker.Call(guest::script::routine::Dispatch, static_cast<u32>(c.r3.u32));
    });
    env.PutTitleVtable(guest::script::title::kManagerVtable,
                       {0, AddressOf(guest::core::routine::WorkerThreadSignal), 0, 0, gate.address(), env.AddFake("after").address()});
    manager = env.Call<u32>(AddressOf(guest::script::routine::SaveManagerInstance));
  }
  void TearDown() override {
    closing.store(true);
    env.Call(AddressOf(guest::script::routine::SaveManagerExit));
    ServicesTest::TearDown();
  }
  // Whether the gate lets the job with this number (from 1) run.
  virtual bool Allowed(int job) { return allowed.load() >= job; }
  // Waits until the request word reads `code` (10 seconds at most) and the
  // worker is idle again.
  u32 Await(u32 code) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LoadCode(g, manager) != code && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    env.Call(AddressOf(guest::core::routine::WorkerThreadWaitIdle), manager);
    return LoadCode(g, manager);
  }
  void Service() { env.Call(AddressOf(guest::script::routine::SaveManagerConsumeCompletion), manager); }

  u32 manager = 0;
  std::atomic<int> allowed{0}, started{0};
  std::atomic<bool> closing{false};
};

// ---------------------------------------------------------------------------
// A deferred write through the completions.

constexpr u32 kCapacity = 256;
constexpr u32 kStampSize = 4;

class DeferredWriteTest : public GatedWorkerTest {
 protected:
  void SetUp() override {
    GatedWorkerTest::SetUp();
    script::testing::PutSaveRecordTitleData(env);
    const u32 limits = env.Alloc(128);
    g.Write<u32>(limits + 116, kCapacity);
    g.Write<u32>(guest::core::title::kMemoryConfig, limits);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, env.Alloc(8 * 68));
    const u32 session = env.Alloc(kSessionSaveContextOffset + sizeof(SessionSaveContext));
    env.Call(AddressOf(guest::script::routine::SessionSaveContextConstruct), session + kSessionSaveContextOffset, session);
    g.Write<u32>(guest::core::title::kCurrentSession, session);
    // The written element and the one its files are read back into.
    for (u32* e : {&element, &copy}) {
      *e = env.Alloc(sizeof(SaveDataElement));
      g.Write<u32>(*e, env.Alloc(64));
    }
    std::strcpy(reinterpret_cast<char*>(g.Host(element + offsetof(SaveDataElement, name))), "profile_one");
    const u32 block = env.Alloc(12);
    g.Write<u32>(block, 2);
    g.Write<u32>(block + 4, element);
    g.Write<u32>(block + 8, copy);
    g.Write<u32>(session + kSessionSaveContextOffset + offsetof(SessionSaveContext, elements), block + 4);
  }

  void PutWide(u32 at, const std::u16string& text) {
    for (size_t i = 0; i <= text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), i < text.size() ? text[i] : 0);
  }
  std::u16string Wide(u32 at) {
    std::u16string text;
    for (u16 c; text.size() < 200 && (c = g.Read<u16>(at + 2 * static_cast<u32>(text.size()))) != 0;) text.push_back(c);
    return text;
  }
  std::string Bytes(u32 at, u32 size) { return std::string(reinterpret_cast<const char*>(g.Host(at)), size); }
  u32 Second() { return manager + record::kSecondBuffer; }
  u32 PostedData() { return g.Read<u32>(manager + record::kRequest + offsetof(ContentDescriptor, data)); }
  std::string File() {
    std::ifstream in(folder / "corvale" / "profile_one" / "profile_one", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The first wide text of the element as the save file holds it: the file's
  // data read back into the other element (the manager is idle).
  std::u16string FileText() {
    const std::string file = File();
    if (file.size() != kStampSize + kCapacity) return u"(no file of the capacity)";
    std::memcpy(g.Host(manager + offsetof(SaveManager, data_buffer)), file.data() + kStampSize, kCapacity);
    ReadSaveRecord(g, copy);
    return Wide(copy + offsetof(SaveDataElement, first_text));
  }

  u32 element = 0, copy = 0;
};

TEST_F(DeferredWriteTest, TheNextCompletionPostsTheStagedRecordWithoutSerialisingAgain) {
  PutWide(element + offsetof(SaveDataElement, first_text), u"first");
  WriteSaveRecord(g, element, 0, 1, 0);
  ASSERT_EQ(LoadCode(g, manager), record::kWriteJob) << "job 1 runs (held at the gate)";

  // The manager is busy: the second buffer receives the record, no job starts.
  PutWide(element + offsetof(SaveDataElement, first_text), u"staged");
  g.Write<u8>(manager + record::kDeferredSlotRequest, 1);
  WriteSaveRecord(g, element, 0, 1, 0);
  EXPECT_EQ(g.Read<u8>(manager + record::kDeferredWrite), 1);
  EXPECT_EQ(g.Read<u8>(manager + record::kDeferredSlotRequest), 0);
  EXPECT_EQ(Bytes(Second(), 12), std::string("\0profile_on\0", 12)) << "the header, its name cut at 10";
  EXPECT_EQ(LoadCode(g, manager), record::kWriteJob);
  const std::string staged = Bytes(Second(), kCapacity);
  PutWide(element + offsetof(SaveDataElement, first_text), u"changed later");

  allowed = 1;
  ASSERT_EQ(Await(10), 10u);
  EXPECT_EQ(started.load(), 1) << "the deferred write started no job";
  EXPECT_EQ(FileText(), u"first");

  // The next completion posts the staged record as it is.
  Service();
  EXPECT_EQ(LoadCode(g, manager), record::kWriteJob);
  EXPECT_EQ(PostedData(), Second());
  EXPECT_EQ(g.Read<u8>(manager + record::kDeferredWrite), 0);
  EXPECT_EQ(Bytes(Second(), kCapacity), staged) << "not serialised again";

  // A write deferred while that retry runs stages nothing over its buffer.
  WriteSaveRecord(g, element, 0, 1, 0);
  EXPECT_EQ(g.Read<u8>(manager + record::kDeferredWrite), record::kNotStaged);
  EXPECT_EQ(Bytes(Second(), kCapacity), staged);
  allowed = 2;
  ASSERT_EQ(Await(10), 10u);
  EXPECT_EQ(File().substr(kStampSize), staged);
  EXPECT_EQ(FileText(), u"staged");

  // The completion after it serialises the element afresh.
  Service();
  EXPECT_EQ(PostedData(), manager + offsetof(SaveManager, data_buffer));
  allowed = 3;
  ASSERT_EQ(Await(10), 10u);
  EXPECT_EQ(FileText(), u"changed later");
  Service();
  EXPECT_EQ(LoadCode(g, manager), 0u) << "nothing more is pending";
  EXPECT_EQ(started.load(), 3);
  EXPECT_TRUE(env.traps().empty());
}

// ---------------------------------------------------------------------------
// Black frames while the worker runs a job.

constexpr u32 kK0Bits = 0x3E000000;  // 0.125
constexpr u32 kK1Bits = 0x3F400000;  // 0.75
constexpr int kFramesBeforeTheJob = 3;

class WaitFramesTest : public GatedWorkerTest {
 protected:
  void SetUp() override {
    GatedWorkerTest::SetUp();
    namespace gfx = console::gfx;
    env.PutTitle<u32>(guest::core::title::kFloatZero, kK0Bits);
    env.PutTitle<u32>(guest::core::title::kFloatOne, kK1Bits);
    env.FakeAt(AddressOf(guest::platform::routine::RingMergeSort));
    g.Write<u32>(guest::core::title::kFrameWidth, 1280);
    g.Write<u32>(guest::core::title::kFrameHeight, 720);
    g.Write<u32>(guest::core::title::kFrameRenderTextureA, env.Alloc(256));
    g.Write<u32>(guest::core::title::kFrameRenderTextureB, env.Alloc(256));
    // The frame end's low-priority yield and its performance counter.
    env.FakeAt(AddressOf(guest::core::routine::YieldAtLowPriority));
    env.FakeAt(AddressOf(guest::console::routine::QueryPerformanceCounter));
    device = env.Alloc(gfx::kDeviceRecordSize);
    gfx::InitializeDeviceRecord(g, device);
    g.Write<u32>(guest::core::title::kGraphicsDevice, device);
    // The graphics library answers each present on the presenting thread.
    FakeFunction& presented = env.AddFake("presented").Does([this](PPCContext&, u8*) { frames.fetch_add(1); });
    g.Write<u32>(device + offsetof(gfx::DeviceRecord, completion_callback), presented.address());
    // A quit request does not end the wait.
    env.FakeAt(AddressOf(guest::core::routine::PumpSystemEvents)).Returns(0);
    gfx::ClearCallLog();
  }
  // The job runs once the main thread has presented a few frames.
  bool Allowed(int) override { return frames.load() >= kFramesBeforeTheJob; }
  std::vector<console::gfx::GraphicsCall> Calls(const std::string& name) {
    std::vector<console::gfx::GraphicsCall> calls;
    for (const auto& call : console::gfx::CallLog()) {
      if (call.name == name) calls.push_back(call);
    }
    return calls;
  }

  u32 device = 0;
  std::atomic<int> frames{0};
};

// Through the address the session start calls.
TEST_F(WaitFramesTest, BlackFramesUntilTheWorkerFinishesNoneWhenIdle) {
  env.Call(AddressOf(guest::script::routine::RunSaveWaitFrames), manager);
  EXPECT_TRUE(console::gfx::CallLog().empty()) << "idle: no frame";
  EXPECT_EQ(g.Read<u32>(device + offsetof(console::gfx::DeviceRecord, present_count)), 0u);

  HandOver(g, manager, 9);  // the worker's step without content
  env.Call(AddressOf(guest::script::routine::RunSaveWaitFrames), manager);
  EXPECT_EQ(LoadCode(g, manager), 0u) << "the worker's completion was consumed";
  const u32 presents = g.Read<u32>(device + offsetof(console::gfx::DeviceRecord, present_count));
  EXPECT_GE(presents, static_cast<u32>(kFramesBeforeTheJob));
  EXPECT_EQ(presents, static_cast<u32>(frames.load()));
  const auto clears = Calls("GfxClear");
  ASSERT_EQ(clears.size(), presents) << "one cleared frame per present";
  for (const auto& clear : clears) {
    // Colour, depth and stencil over the whole target, colour 0; the depth
    // argument K1 is cleared to K1 - K1, held at K0.
    EXPECT_EQ(clear.args, (std::vector<u32>{device, 0, 0x7F, 0, kK0Bits, 0, 0}));
  }
  EXPECT_EQ(Calls("GfxSwap").size(), presents);
  env.Call(AddressOf(guest::core::routine::WorkerThreadWaitIdle), manager);
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::save
