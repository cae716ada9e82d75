// The title's main function run to a quit with its frames reaching the null
// graphics driver: the real frame end, present and clear steps write into the
// command ring, and every frame end is a swap the driver sees. And the
// library's textured mesh, whose draw reaches the null driver with what it is
// drawn with.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "gpu/core/texture_layout.h"
#include "gpu/null/null_command_processor.h"
#include "gpu/null/null_graphics_driver.h"
#include "runtime/app/driver_context.h"
#include "runtime/base/hash.h"
#include "runtime/base/testing/test_support.h"
#include "title/tests/library_frames.h"
#include "guest/platform/profile.h"
#include "guest/platform/saves.h"
#include "guest/platform/tests/services_fixture.h"
#include "guest/platform/title_data.h"
#include "title/tests/title_run_fixture.h"

namespace corvale::guest::app {
namespace {

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

class TitleFramesTest : public TitleRunTest {
 protected:
  void SetUp() override {
    // A thread sanitizer starts its helper thread with the process's first
    // thread; one thread run here first keeps it out of the count.
    std::thread([] {}).join();
    threads_at_start_ = ThreadCount();
    ASSERT_TRUE(driver_.Initialize(context_));
    StartRun(driver_);
  }
  void TearDown() override {
    EndRun();
    driver_.Shutdown();
  }

  size_t threads_at_start_ = 0;
  qel::testing::ScopedSettingsRegistry registry_;
  qel::app::DriverContext context_{&qel::GetSettingsRegistry()};
  qel::gpu::null::NullXenosGraphicsDriver driver_;
};

// The run starts as the platform starts the title: the initialisers, the
// main function, then the exit-time table. Among the initialisers the
// network layer's defines its message types and marks its eight records
// unused before the main function runs.
TEST_F(TitleFramesTest, EveryFrameEndOfARunIsASwapTheNullDriverSees) {
  EXPECT_EQ(RunTitleFromStart(), 1u);
  for (const u32 cache : {guest::app::title::kWelcomeType, guest::app::title::kUserDataType, guest::app::title::kStateType}) {
    EXPECT_NE(g.Read<u32>(cache), 0u) << fmt::format("the message type cached at {:08X} is defined", cache);
  }
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(g.Read<u32>(guest::app::title::kUnusedRecords + 8 * i), 0xFFFFFFFFu) << i;
  }
  EXPECT_GE(session_frame_ends, kSessionFrameEnds);
  EXPECT_EQ(frame_ends_at_exit_table, frame_ends.load()) << "the exit-time table runs after the last frame";
  EXPECT_TRUE(env.traps().empty());
  ExpectNoLeastFormReachedBeyondTheKnownOnes();

  // The GPU reads the ring on its own thread: every frame end's swap arrives.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (driver_.GetSwapCount() < static_cast<uint64_t>(frame_ends) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  driver_.GetCommandProcessor()->CallInThreadAndWait([] {});
  EXPECT_EQ(driver_.GetSwapCount(), static_cast<uint64_t>(frame_ends));

  // What the run asked of the library that does not reach the GPU yet.
  std::string gaps;
  for (const auto& [name, call] : console::gfx::CallsNotWritten()) {
    gaps += fmt::format("  {:<36} {:>6}  {}\n", name, call.count, call.reason);
  }
  std::printf("Graphics library calls not yet passed to the GPU:\n%s", gaps.empty() ? "  none\n" : gaps.c_str());
  const auto* processor = static_cast<const qel::gpu::null::NullCommandProcessor*>(driver_.GetCommandProcessor());
  std::printf("Draws the null driver was given: %llu\n", static_cast<unsigned long long>(processor->GetDrawCount()));

  EndRun();
  driver_.Shutdown();
  EXPECT_EQ(ThreadCount(), threads_at_start_) << "every thread of the run is joined";
}

// The session's pending key names a world: its frames run, each a world step
// and a frame end, until the player quits.
TEST_F(TitleFramesTest, AWorldsFramesAdvanceItsTimeAndReachTheDriver) {
  AddWorld();
  const u32 time_before = g.Read<u32>(guest::app::title::kWorldTimeTotal);
  EXPECT_EQ(RunTitleFromStart(), 1u);
  EXPECT_TRUE(world_handed_over);
  EXPECT_GE(world_frame_ends, kWorldFrameEnds);
  EXPECT_EQ(frame_ends_at_exit_table, frame_ends.load()) << "the exit-time table runs after the last frame";
  EXPECT_TRUE(env.traps().empty());
  ExpectNoLeastFormReachedBeyondTheKnownOnes();
  // One world step before the first frame and one with each frame of the
  // world; the two cleared frames that close the world are no steps.
  constexpr int kClosingFrames = 2;
  EXPECT_EQ(g.Read<u32>(guest::app::title::kWorldTimeTotal) - time_before,
            kWorldStep * static_cast<u32>(world_frame_ends - kClosingFrames + 1));

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (driver_.GetSwapCount() < static_cast<uint64_t>(frame_ends) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  driver_.GetCommandProcessor()->CallInThreadAndWait([] {});
  EXPECT_EQ(driver_.GetSwapCount(), static_cast<uint64_t>(frame_ends));
  EndRun();
  driver_.Shutdown();
  EXPECT_EQ(ThreadCount(), threads_at_start_) << "every thread of the run is joined";
}

// The title started as the program starts it: its platform-services set-up
// registers the profile's and the storage devices' handlers, so the sign-in
// the platform reports while the session runs reaches the profile through
// the title's own event pump, a storage device pulled out is noticed, and a
// save of the signed-in player goes through.
TEST_F(TitleFramesTest, ASignedInPlayerSavesAfterTheTitlesOwnStart) {
  platform::testing::ScriptedPads pads;
  platform::testing::ScriptedProfile profile;
  platform::testing::ScriptedUi ui;
  profile.users[0] = {.signin_state = 1, .identity = 0xE000000000000001, .name = "Ada", .guest = false, .sponsor = 0,
                      .vibration = 1};
  kernel->SetPlatformServices({&pads, &profile, &ui});
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("corvale-title-saves-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  kernel->SetContentFolder(folder);
  console::SetStorageScriptForTesting({});
  for (const auto& [text, value] :
       {std::pair{guest::platform::title::kContentRoot, "save:"}, std::pair{guest::core::title::kLanguageSecondFormat, "corvale"},
        std::pair{guest::platform::title::kFilePathFormat, "save:\\%s\\%s"},
        std::pair{guest::platform::title::kDirectoryFormat, "save:\\%s"}}) {
    env.PutTitleText(text, value);
  }
  env.PutTitle<u16>(guest::platform::title::kDisplayNameFormat, 0);
  // While the session runs: the sign-in, then a chosen storage device pulled
  // out, and what the pump made of that at the first frame end after it ran
  // (the pump takes one notification a pass, and the start-up's wait frames
  // and the session's passes run on two threads: how many frame ends that
  // takes is not fixed).
  u32 error_after_removal = 0xEE;
  bool removal_seen = false;
  after_frame_end = [&](int frame) {
    if (frame == 2) kernel->PostNotification(platform::kSystemNotifySigninChanged, 0x1);
    if (frame == 3) {
      g.Write<u32>(guest::platform::title::kStorageDeviceId, 1);
      g.Write<u8>(guest::platform::title::kStorageDeviceChosen, 1);
      console::SetStorageScriptForTesting({.present = false});
      kernel->PostNotification(platform::kSystemNotifyStorageChanged, 0);
    }
    if (frame > 3 && !removal_seen && g.Read<u8>(guest::platform::title::kStorageDeviceChosen) == 0) {
      removal_seen = true;
      error_after_removal = g.Read<u32>(guest::core::title::kPlatformBusyWord);
      console::SetStorageScriptForTesting({});
    }
  };
  ASSERT_EQ(g.Read<u16>(guest::core::title::kSlotNameMask), 0u);
  EXPECT_EQ(RunTitleFromStart(), 1u);
  EXPECT_TRUE(env.traps().empty());
  EXPECT_EQ(g.Read<u16>(guest::core::title::kSlotNameMask) & 1, 1) << "the sign-in reached the profile";
  EXPECT_EQ(g.Read<u16>(guest::platform::title::kVibrationAllowed) & 0xF, 0xF) << "the profile's start set them";
  ASSERT_TRUE(removal_seen) << "the storage devices' handler saw the device gone";
  EXPECT_EQ(error_after_removal, 2u);

  const u32 request = env.Alloc(sizeof(platform::SaveRequest));
  auto& r = g.At<platform::SaveRequest>(request);
  r.directory = env.AddText("slot1");
  r.file = env.AddText("game.sav");
  r.header = 0xC0FFEE01;
  r.data = env.AddText("saved bytes");
  r.length = 11;
  r.overwrite = 1;
  // The player saves: the device gone, a new one is chosen, and the save of
  // the signed-in player goes through.
  g.Call(guest::platform::routine::SaveContentWrite, request);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kPlatformBusyWord), 0u) << "the save went through";
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kStorageDeviceChosen), 1);
  {
    // Closed before the folder goes: Windows removes no file that is open.
    std::ifstream saved(folder / "corvale" / "slot1" / "game.sav", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), std::string("\xC0\xFF\xEE\x01", 4) + "saved bytes");
  }
  std::filesystem::remove_all(folder);
}

// The library's frames over the null driver.
class LibraryFramesNullTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    auto kernel = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(kernel) << kernel.error().message;
    kernel_ = std::move(*kernel);
    ASSERT_TRUE(driver_.Initialize(context_));
    const u32 stack = env.Alloc(0x10000 + TitleGraphics::kThreadBlockSize, 0x1000);
    auto graphics = TitleGraphics::Create(env.memory(), &driver_,
                                          {qel::TitleInfo{0, library_frames::kWidth, library_frames::kHeight, 60.0f}, stack, 0x10000});
    ASSERT_TRUE(graphics) << graphics.error().message;
    graphics_ = std::move(*graphics);
    console::gfx::ClearCallLog();
  }
  void TearDown() override {
    graphics_.reset();
    driver_.Shutdown();
    kernel_.reset();
  }
  // The draws the driver kept once it has seen `swaps` swaps.
  std::vector<qel::gpu::null::NullDraw> DrawsAfter(uint64_t swaps) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (driver_.GetSwapCount() < swaps && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    driver_.GetCommandProcessor()->CallInThreadAndWait([] {});
    EXPECT_EQ(driver_.GetSwapCount(), swaps);
    return static_cast<const qel::gpu::null::NullCommandProcessor*>(driver_.GetCommandProcessor())->GetDraws();
  }

  qel::testing::ScopedSettingsRegistry registry_;
  qel::app::DriverContext context_{&qel::GetSettingsRegistry()};
  std::unique_ptr<qel::kernel::Kernel> kernel_;
  qel::gpu::null::NullXenosGraphicsDriver driver_;
  std::unique_ptr<TitleGraphics> graphics_;
};

// The hash the GPU keeps a shader by: over the microcode as it lies in guest
// memory (big-endian words).
uint64_t GuestUcodeHash(const std::vector<uint32_t>& words) {
  std::vector<uint32_t> in_memory;
  for (const uint32_t w : words) in_memory.push_back(std::byteswap(w));
  return qel::HashXXH3(in_memory.data(), 4 * in_memory.size());
}

// The textured mesh's draw reaches the null driver as one indexed triangle
// list of its six 16-bit indices, with its two shaders and the fetch
// constants over its vertex data (stream 95 is fetch constant 0) and its
// 2 x 2 texture.
TEST_F(LibraryFramesNullTest, TheTexturedMeshsDrawReachesTheDriverWithItsShadersAndFetchConstants) {
  namespace mesh = library_frames::mesh;
  mesh::Placed placed;
  library_frames::PresentLibraryFrame(env, 0xFF000000, [&](u32 device) { placed = mesh::Draw(env, device); });
  ASSERT_NE(placed.vertex_data, 0u) << "the mesh's shaders assemble";
  EXPECT_TRUE(console::gfx::CallsNotWritten().empty());

  const std::vector<qel::gpu::null::NullDraw> draws = DrawsAfter(1);
  ASSERT_EQ(draws.size(), 1u);
  const qel::gpu::null::NullDraw& draw = draws[0];
  EXPECT_EQ(draw.primitive_type, mesh::kTriangleList);
  EXPECT_EQ(draw.index_count, 3 * mesh::kTriangles);
  EXPECT_TRUE(draw.indexed);
  EXPECT_EQ(draw.index_format, qel::gpu::IndexBufferInfo::k16Bit);
  EXPECT_EQ(draw.index_base, placed.index_data & 0x1FFFFFFF);
  EXPECT_EQ(draw.vertex_shader_hash, GuestUcodeHash(mesh::VertexUcode()));
  EXPECT_EQ(draw.pixel_shader_hash, GuestUcodeHash(mesh::PixelUcode()));
  EXPECT_EQ(draw.vertex_fetches, (std::vector<qel::gpu::null::NullDraw::VertexFetch>{
                                     {95 - mesh::kStream, placed.vertex_data & 0x1FFFFFFF, mesh::kVertexBytes * mesh::kVertexCount}}))
      << "both fetches read one constant";
  ASSERT_EQ(draw.texture_fetches.size(), 1u);
  EXPECT_EQ(draw.texture_fetches[0].constant, mesh::kTextureSlot);
  qel::xenos::TextureFetchConstant fetch;
  std::copy(draw.texture_fetches[0].words.begin(), draw.texture_fetches[0].words.end(), fetch.words);
  uint32_t width_minus_1 = 0, height_minus_1 = 0, base_page = 0;
  qel::xenos::GetFetchConstantSizeAndMips(fetch, &width_minus_1, &height_minus_1, nullptr, &base_page, nullptr, nullptr,
                                          nullptr);
  EXPECT_EQ(width_minus_1, 1u);
  EXPECT_EQ(height_minus_1, 1u);
  EXPECT_EQ(base_page, (placed.texels & 0x1FFFFFFF) >> 12);
  EXPECT_EQ(fetch.words[1] & 0x3F, mesh::kTextureFormat & 0x3F) << "8:8:8:8";
  EXPECT_EQ(fetch.dimension(), qel::xenos::DataDimension::k2DOrStacked);
}

// The driver keeps each draw as it comes, a draw without a pixel shader
// with hash 0 and no texture, and counts them all.
TEST_F(LibraryFramesNullTest, EachDrawOfAFrameIsKeptInOrder) {
  library_frames::PresentLibraryFrame(env, 0xFF000000, [&](u32 device) {
    library_frames::mesh::Draw(env, device);
    EXPECT_TRUE(library_frames::DrawLibraryTriangle(env, device, {1.0f, 0.5f, 0.0f, 1.0f}));
  });
  const std::vector<qel::gpu::null::NullDraw> draws = DrawsAfter(1);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_TRUE(draws[0].indexed);
  EXPECT_FALSE(draws[1].indexed) << "the triangle is auto-indexed";
  EXPECT_EQ(draws[1].index_count, 3u);
  EXPECT_TRUE(draws[1].vertex_fetches.empty());
  EXPECT_TRUE(draws[1].texture_fetches.empty());
  EXPECT_NE(draws[1].vertex_shader_hash, draws[0].vertex_shader_hash);
  EXPECT_EQ(static_cast<const qel::gpu::null::NullCommandProcessor*>(driver_.GetCommandProcessor())->GetDrawCount(), 2u);
}

}  // namespace
}  // namespace corvale::guest::app
