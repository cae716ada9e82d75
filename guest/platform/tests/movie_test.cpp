// Movie playback and the hold counter.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/platform/frame_end.h"
#include "guest/platform/tests/audio_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform::testing {
namespace {

namespace gfx = console::gfx;

// The faked file search and the temporary folder work as a pair: the search builds the guest path
// that OpenMovie passes on, and the folder decides whether that path leads to a real file. The
// device and audio engine words get known values so that a test can recognise them among the
// player's arguments.
class MovieTest : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    // The name is put through this format before the search, so "sub/intro" is looked up as
    // "sub/intro.bik" inside "movies".
    env.PutTitleText(guest::platform::title::kMovieNameFormat, "%s.bik");
    env.PutTitleText(guest::platform::title::kMovieFolder, "movies");
    // The title file search: game:/<folder>/<name>, found when it exists
    // (or always, to reach the player with a file it cannot open).
    env.FakeAt(AddressOf(guest::core::routine::FindLocalisedFile), "find title file").Does([this](PPCContext& c, u8*) {
      const std::string folder_name = reinterpret_cast<const char*>(g.Host(c.r3.u32));
      const std::string name = reinterpret_cast<const char*>(g.Host(c.r4.u32));
      const std::string path = "game:/" + folder_name + "/" + name;
      // The extra byte copies the terminating zero, which the title needs to find the end of the
      // path in its own buffer.
      std::memcpy(g.Host(c.r5.u32), path.c_str(), path.size() + 1);
      // r3 carries the folder argument in and the result out, so it may be overwritten only after
      // the folder name has been read.
      c.r3.u64 = always_found || fs::exists(folder / folder_name / name) ? 1 : 0;
    });
    device = env.Alloc(gfx::kDeviceRecordSize);
    gfx::InitializeDeviceRecord(g, device);
    g.Write<u32>(guest::core::title::kGraphicsDevice, device);
    g.Write<u32>(guest::core::title::kAudioEngine, 0x40000200);
    fs::create_directories(folder / "movies" / "sub");
    std::ofstream(folder / "movies" / "sub" / "intro.bik") << "movie";
    gfx::ClearCallLog();
  }
  u32 Open(const std::string& name) { return env.Call<u32>(AddressOf(guest::platform::routine::OpenMovie), 0u, env.AddText(name)); }

  u32 device = 0;
  // When set, the search reports success for a path with no file behind it, so the failure comes
  // from the player instead of the search.
  bool always_found = false;
};

TEST_F(MovieTest, OpenMoviePassesABackslashedPathToThePlayer) {
  ASSERT_EQ(Open("sub/intro"), 1u);
  const auto created = audio::CallsNamed("MediaCreatePlayer");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].args[0], device);
  EXPECT_EQ(created[0].args[1], 0x40000200u);
  // The fourth argument is the address of the player word itself; the created player's address is
  // read back from there below.
  EXPECT_EQ(created[0].args[3], guest::platform::title::kMoviePlayer);
  const u32 parameters = created[0].args[2];
  EXPECT_EQ(g.Read<u32>(parameters), 1u);
  const u32 seen_path = g.Read<u32>(parameters + offsetof(console::media::PlayerParameters, path));
  // The search returned "game:/movies/sub/intro.bik"; all three forward slashes have been turned
  // round by the time the player sees the path.
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(seen_path)), "game:\\movies\\sub\\intro.bik");
  const u32 player = g.Read<u32>(guest::platform::title::kMoviePlayer);
  ASSERT_NE(player, 0u);
  EXPECT_EQ(g.Read<u32>(player + offsetof(console::media::PlayerRecord, state)), console::media::kStateEnded);
  EXPECT_EQ(audio::CallsNamed("PlatformMovieBegin").size(), 1u);
}

TEST_F(MovieTest, AMissingMovieAnnouncesNothing) {
  // With false the search fails and no player is asked for. With true the player is asked for once
  // and cannot open the file. Both ways must leave the player word 0 and send no begin call.
  for (bool found : {false, true}) {
    audio::ClearCallLog();
    always_found = found;
    EXPECT_EQ(Open("absent"), 0u) << found;
    EXPECT_EQ(g.Read<u32>(guest::platform::title::kMoviePlayer), 0u) << found;
    EXPECT_EQ(audio::CallsNamed("MediaCreatePlayer").size(), found ? 1u : 0u) << found;
    EXPECT_TRUE(audio::CallsNamed("PlatformMovieBegin").empty()) << found;
  }
}

TEST_F(MovieTest, CloseMovieReleasesThePlayerAndRestoresRenderState) {
  env.Call(AddressOf(guest::platform::routine::CloseMovie));
  EXPECT_TRUE(audio::CallLog().empty()) << "no player: no call at all";
  EXPECT_TRUE(gfx::CallLog().empty());

  ASSERT_EQ(Open("sub/intro"), 1u);
  const u32 player = g.Read<u32>(guest::platform::title::kMoviePlayer);
  audio::ClearCallLog();
  env.Call(AddressOf(guest::platform::routine::CloseMovie));
  // The order is part of the check: the player is stopped while its record is still held, then
  // released, and the end is announced last.
  EXPECT_EQ(audio::CallLog(), (std::vector<audio::AudioCall>{{"MediaPlayerStop", {player, 0}},
                                                             {"MediaPlayerRelease", {player}},
                                                             {"PlatformMovieEnd", {}}}));
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kMoviePlayer), 0u);
  EXPECT_EQ(gfx::CallLog(), (std::vector<gfx::GraphicsCall>{{"GfxSetDepthEnable", {device, 1}},
                                                           {"Gfx@8226F5A8", {device, 1}},
                                                           {"GfxSetCullMode", {device, 2}}}));
}

TEST_F(MovieTest, HoldCountRisesOnlyWithAHoldRecord) {
  g.Write<s32>(guest::core::title::kMovieInterruptCount, 3);
  env.Call(AddressOf(guest::platform::routine::HoldCountRaise));
  EXPECT_EQ(g.Read<s32>(guest::core::title::kMovieInterruptCount), 3);
  // The counter's routine needs this word to be nonzero; with the word at 0 the count stayed at 3
  // above.
  g.Write<u32>(guest::core::title::kCurrentStopwatch, env.Alloc(12));
  env.Call(AddressOf(guest::platform::routine::HoldCountRaise));
  EXPECT_EQ(g.Read<s32>(guest::core::title::kMovieInterruptCount), 4);

  ASSERT_EQ(Open("sub/intro"), 1u);
  // Shutdown does the work of CloseMovie and also clears the record word and the count, which
  // stood at 4.
  env.Call(AddressOf(guest::platform::routine::MovieSystemShutdown));
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kMoviePlayer), 0u) << "the movie is closed";
  EXPECT_EQ(audio::CallsNamed("PlatformMovieEnd").size(), 1u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCurrentStopwatch), 0u);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kMovieInterruptCount), 0);
}

}  // namespace
}  // namespace corvale::guest::platform::testing
