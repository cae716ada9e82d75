#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "guest/console/audio_library.h"
#include "guest/console/platform.h"
#include "guest/console/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/kernel/kernel.h"

namespace corvale::guest::console {
namespace {

namespace fs = std::filesystem;

// Atomic because the test thread advances it while the engine's thread may be reading it.
std::atomic<u64> g_counter{0};
u64 ScriptedCounter() { return g_counter.load(); }

// Ticks of the performance counter for `samples` at 48,000 Hz, rounded up.
u64 TicksOf(u64 samples) { return (samples * kPerformanceFrequency + 47999) / 48000; }

class AudioLibraryTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    // The counter source is shared by the whole process, so the old one is kept and put back in
    // TearDown.
    previous = SetPerformanceCounterSource(&ScriptedCounter);
    g_counter = 1000;
    audio::Reset();
    // The process id keeps test processes that run side by side out of each other's folder. Tests
    // in one process share the name, so leftovers are removed first.
    folder = fs::temp_directory_path() / ("corvale-audio-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "media");
    ASSERT_TRUE(kernel->file_system().Mount("game", folder));
  }
  void TearDown() override {
    // The kernel goes first because it has the folder mounted.
    kernel.reset();
    SetPerformanceCounterSource(previous);
    // With an error code, a failed removal is ignored instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Uses EXPECT because googletest's ASSERT macros work only in functions that return void. The
  // caller has to check the result for 0 where that matters.
  u32 Engine() {
    const u32 out = env.Alloc(4);
    EXPECT_EQ(AudioCreateEngine(g, out, 0, 16), 0);
    return g.Read<u32>(out);
  }
  // A 16-bit stereo format at 48,000 Hz.
  u32 Format() {
    const u32 format = env.Alloc(52);
    g.Write<u16>(format + 2, 2);
    g.Write<u32>(format + 4, 48000);
    g.Write<u16>(format + 14, 16);
    return format;
  }
  // A play length of 0 means the length follows from the bytes, at 4 bytes for each 16-bit stereo
  // sample. The context is the number handed back to the callback, which lets a test tell which
  // buffer ended.
  u32 Descriptor(u32 bytes, u32 play_length, u32 loop_count, u32 context) {
    const u32 d = env.Alloc(36);
    g.Write<u32>(d + 4, bytes);
    g.Write<u32>(d + 8, 0x40100000);
    g.Write<u32>(d + 16, play_length);
    g.Write<u32>(d + 28, loop_count);
    g.Write<u32>(d + 32, context);
    return d;
  }
  // Waits (bounded) until the engine's thread has ended `count` buffers.
  bool WaitForBufferEnds(size_t count) {
    // At least five seconds in all, as each of the 5,000 rounds sleeps for 1 ms or more. A passing
    // test leaves as soon as the count is reached.
    for (int i = 0; i < 5000; ++i) {
      if (audio::CallsNamed("BufferEnd").size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  std::unique_ptr<qel::kernel::Kernel> kernel;
  CounterSource previous = nullptr;
  fs::path folder;
};

TEST_F(AudioLibraryTest, EngineAndVoiceTablesReachTheStandIns) {
  const u32 engine = Engine();
  ASSERT_NE(engine, 0u);
  const u32 out = env.Alloc(4);
  EXPECT_EQ(g.CallVirtual<s32>(engine, audio::kEngineCreateSubmixVoice, out, 6u, 48000u, 0u, 1u, 0u, 0u), 0);
  const u32 submix = g.Read<u32>(out);
  ASSERT_NE(submix, 0u);
  EXPECT_EQ(g.CallVirtual<s32>(submix, audio::kVoiceSetVolume, 0.5f, 0u), 0);
  EXPECT_EQ(g.CallVirtual<s32>(submix, 3u), audio::kFailed) << "a slot the stand-in does not offer fails";
  // Recorded arguments are plain 32-bit words, so the float is compared by its bits: 0.5f is
  // 0x3F000000.
  EXPECT_EQ(audio::CallsNamed("Voice::SetVolume").at(0).args,
            (std::vector<u32>{submix, std::bit_cast<u32>(0.5f), 0u}));
  EXPECT_EQ(audio::LiveVoiceCount(), 1u);

  audio::FailCall("AudioEngine::CreateSubmixVoice", 0);
  EXPECT_LT(g.CallVirtual<s32>(engine, audio::kEngineCreateSubmixVoice, out, 6u, 48000u, 0u, 1u, 0u, 0u), 0);
  EXPECT_EQ(audio::LiveVoiceCount(), 1u) << "a failed creation makes no voice";

  // The submix voice was not destroyed by the test, so a count of 0 shows that releasing the
  // engine did it.
  g.CallVirtual<u32>(engine, audio::kEngineRelease);
  EXPECT_EQ(audio::LiveVoiceCount(), 0u) << "the engine takes its voices with it";
}

TEST_F(AudioLibraryTest, BuffersEndAtTheVoicesRateAndRatioOnTheEngineThread) {
  const u32 engine = Engine();
  auto& buffer_end = env.AddFake("buffer end");
  const u32 callback = env.Alloc(16);
  const u32 table = env.Alloc(4 * 8);
  // The callback is laid out as a guest object: its first word points to a table of 4-byte routine
  // addresses. Only the buffer-end slot is filled.
  g.Write<u32>(callback, table);
  g.Write<u32>(table + 4 * audio::kCallbackBufferEnd, buffer_end.address());

  const u32 out = env.Alloc(4);
  ASSERT_EQ(g.CallVirtual<s32>(engine, audio::kEngineCreateSourceVoice, out, Format(), 8u, 2.0f, callback, 0u, 0u), 0);
  const u32 voice = g.Read<u32>(out);
  // 480 samples by play length; 1,920 bytes of 16-bit stereo = 480 samples;
  // a buffer that loops for ever.
  ASSERT_EQ(g.CallVirtual<s32>(voice, audio::kVoiceSubmitBuffer, Descriptor(0x10000, 480, 0, 11), 0u), 0);
  ASSERT_EQ(g.CallVirtual<s32>(voice, audio::kVoiceSubmitBuffer, Descriptor(1920, 0, 0, 12), 0u), 0);
  ASSERT_EQ(g.CallVirtual<s32>(voice, audio::kVoiceSubmitBuffer, Descriptor(64, 0, audio::kLoopForever, 13), 0u), 0);
  // The counter stands still here; the real sleep gives the engine's thread time to end a buffer
  // by mistake.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(audio::CallsNamed("BufferEnd").empty()) << "a voice not started plays nothing";

  ASSERT_EQ(g.CallVirtual<s32>(voice, audio::kVoiceStart, 0u, 0u), 0);
  g_counter += TicksOf(479);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(audio::CallsNamed("BufferEnd").empty()) << "479 of 480 samples played";
  // Both advances are rounded up, so together they cover at least 480 samples and the first buffer
  // has to end.
  g_counter += TicksOf(1);
  ASSERT_TRUE(WaitForBufferEnds(1));

  // The counter has not moved since the first buffer ended, so the new ratio covers the whole
  // second buffer.
  ASSERT_EQ(g.CallVirtual<s32>(voice, audio::kVoiceSetFrequencyRatio, 2.0f, 0u), 0);
  g_counter += TicksOf(240);  // 480 samples at twice the rate
  ASSERT_TRUE(WaitForBufferEnds(2));
  // Ten seconds of counter time against a buffer of 64 bytes, or 16 samples, which would have
  // ended long before without the loop.
  g_counter += TicksOf(48000 * 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(audio::CallsNamed("BufferEnd").size(), 2u) << "a buffer that loops for ever never ends";

  ASSERT_EQ(buffer_end.calls().size(), 2u);
  // The first argument is the callback object itself, the second the context of the buffer that
  // ended, in the order of submission.
  EXPECT_EQ(buffer_end.calls()[0].r[0], callback);
  EXPECT_EQ(buffer_end.calls()[0].r[1], 11u);
  EXPECT_EQ(buffer_end.calls()[1].r[1], 12u);
  g.CallVirtual<u32>(engine, audio::kEngineRelease);
}

TEST_F(AudioLibraryTest, MediaPlayerOpensTheMovieFileAndEndsAtOnce) {
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // player looks for it.
  std::ofstream(folder / "media" / "intro.bik") << "movie";
  const u32 parameters = env.Alloc(72);
  const u32 out = env.Alloc(4);
  struct Case {
    const char* path;
    bool made;
  };
  for (const Case& c : {Case{"game:\\media\\intro.bik", true}, Case{"game:\\media\\missing.bik", false}}) {
    g.Write<u32>(parameters + offsetof(media::PlayerParameters, path), env.AddText(c.path));
    // A marker that is neither 0 nor a player, so the 0 expected after a failure must have been
    // written by the call.
    g.Write<u32>(out, 0xDEADBEEF);
    const s32 result = MediaCreatePlayer(g, 0x40000100, 0x40000200, parameters, out);
    const u32 player = g.Read<u32>(out);
    if (!c.made) {
      EXPECT_LT(result, 0) << c.path;
      EXPECT_EQ(player, 0u) << c.path;
      continue;
    }
    ASSERT_EQ(result, 0) << c.path;
    ASSERT_NE(player, 0u);
    EXPECT_EQ(g.Read<u32>(player + offsetof(media::PlayerRecord, state)), media::kStateEnded) << "no decoder: ended at once";
    // Its first frame, through the title's call, already says the movie has
    // no further frame; a playing player counts its frames.
    EXPECT_EQ(g.Call(routine::MediaPlayerRenderFrame, player, 0u, 0u), media::kNoFurtherFrame);
    g.Write<u32>(player + offsetof(media::PlayerRecord, state), media::kStatePlaying);
    EXPECT_EQ(g.Call(routine::MediaPlayerRenderFrame, player, 0u, 0u), 0u);
    EXPECT_EQ(g.Call(routine::MediaPlayerRenderFrame, player, 0u, 0u), 0u);
    // Two and not three: the render call made while the player was ended did not count a frame.
    EXPECT_EQ(g.Read<u32>(player + offsetof(media::PlayerRecord, frames)), 2u);
    EXPECT_EQ(MediaPlayerRelease(g, player), 0u);
  }
  // The call that failed is recorded as well.
  EXPECT_EQ(audio::CallsNamed("MediaCreatePlayer").size(), 2u);
  EXPECT_EQ(g.Call(routine::MediaPlayerRenderFrame, 0u, 0u, 0u), media::kNoFurtherFrame) << "no player: no frame";
}

}  // namespace
}  // namespace corvale::guest::console
