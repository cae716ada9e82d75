/*
 * Runs the guest's file open and create routines against a real kernel file system over a
 * temporary folder and checks what the hooks around them add. Paths go in as guest text, and
 * results come back as return values and through the shared quit state. A redirect table decides
 * which paths are served from elsewhere, and while it has entries the quit state also notes the
 * last stream opened. The table, the quit state and the clock live outside the fixture, so tests
 * empty the table and restore the clock when done, and reset the quit state before relying on it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/kernel/kernel.h"
#include "title/hooks/file_hooks.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/quit.h"
#include "title/quit/redirect.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"

namespace corvale::title::hooks {
namespace {

namespace fs = std::filesystem;
using namespace corvale::guest;

class FileHooksTest : public guest::testing::GuestTest {
 protected:
  // The folder and its one archive exist before the mount names them. The process id keeps test
  // programs running side by side apart, while tests in one process reuse the same folder name,
  // which is why TearDown has to remove it.
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    folder = fs::temp_directory_path() / ("title-hooks-" + std::to_string(::getpid()));
    fs::create_directories(folder / "data");
    std::ofstream(folder / "data" / "x.arc") << "archive";
    ASSERT_TRUE(kernel->file_system().Mount("game", folder));
    core::ResetStreamSlots(g);
  }
  // The kernel goes before the folder its file system was mounted on. The error code overload does
  // not throw, so a failed removal does not fail the test.
  void TearDown() override {
    kernel.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  std::unique_ptr<qel::kernel::Kernel> kernel;
  fs::path folder;
};

TEST_F(FileHooksTest, OverridesRunTheBodiesAndKeepTheFormatText) {
  // The format expands to data/x.arc, the file SetUp wrote, while the text kept by the hook is
  // still the unexpanded one. With the slots reset in SetUp, the first open gets the first slot.
  const u32 slot = env.Call<u32>(AddressOf(::corvale::guest::core::routine::FileOpen), env.AddText("game:/data/%s.arc"), env.AddText("x"));
  EXPECT_EQ(slot, ::corvale::guest::core::title::kStreamSlots);
  EXPECT_EQ(LastFileOpenFormat(), "game:/data/%s.arc");
  // The two routines report failure differently: a file open gives 0, a create gives all ones.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::core::routine::FileOpen), env.AddText("game:/data/none.arc")), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::CreateFile), env.AddText("game:\\data\\none"), 0x80000000u, 0u, 0u, 3u,
                          0x60000000u, 0u),
            0xFFFFFFFFu);
  core::CloseStreamSlotsAtExit(g);
}

// only.arc exists in the patch folder and not in the game folder, so an open can succeed only by
// being redirected.
TEST_F(FileHooksTest, ServedFilesAreOpenedUnderThePatchLink) {
  const fs::path patch = folder.string() + "-patch";
  fs::create_directories(patch / "data");
  std::ofstream(patch / "data" / "only.arc") << "patched";
  ASSERT_TRUE(kernel->file_system().Mount("patch", patch));
  auto open = [&](const char* text) {
    return env.Call<u32>(AddressOf(::corvale::guest::console::routine::CreateFile), env.AddText(text), 0x80000000u, 0u, 0u, 3u, 0x60000000u, 0u);
  };
  EXPECT_EQ(open("game:\\data\\only.arc"), 0xFFFFFFFFu);
  corvale::quit::SetRedirectTable({{"data\\only.arc", env.AddText("patch:\\data\\only.arc")}});
  // The table's key is lower case, has backslashes and names no device. This spelling still finds
  // it, so case, slash direction and the choice between game: and D: make no difference to the
  // match.
  const u32 served = open("D:/Data/ONLY.arc");
  EXPECT_NE(served, 0xFFFFFFFFu);
  // Another device is never redirected.
  EXPECT_EQ(open("cache:\\data\\only.arc"), 0xFFFFFFFFu);
  corvale::quit::SetRedirectTable({});
  EXPECT_EQ(open("game:\\data\\only.arc"), 0xFFFFFFFFu);
  // Closed before its folder goes: Windows removes no file that is open.
  if (served != 0xFFFFFFFFu) env.Call<u32>(AddressOf(::corvale::guest::console::routine::CloseHandle), served);
  std::error_code ignored;
  fs::remove_all(patch, ignored);
  // The removal's error is dropped above, so this check is what reports a patch folder left
  // behind.
  EXPECT_FALSE(fs::exists(patch));
}

TEST_F(FileHooksTest, WhilePatchedFilesAreServedTheLastOpenedStreamIsNoted) {
  fs::create_directories(folder / "Games");
  std::ofstream(folder / "Games" / "0000000100000001.gam") << "game data";
  auto& state = corvale::quit::GetQuitState();
  corvale::quit::ResetQuitState();
  const u32 first = env.Call<u32>(AddressOf(::corvale::guest::core::routine::FileOpen), env.AddText("game:\\Games\\0000000100000001.gam"));
  ASSERT_NE(first, 0u);
  EXPECT_EQ(state.last_stream.load(), 0u) << "no patch served";
  // The entry leads the file to itself, so the same file opens as before. What changes is that the
  // table is no longer empty.
  corvale::quit::SetRedirectTable({{"games\\0000000100000001.gam", env.AddText("game:\\Games\\0000000100000001.gam")}});
  const u32 game = env.Call<u32>(AddressOf(::corvale::guest::core::routine::FileOpen), env.AddText("game:\\Games\\0000000100000001.gam"));
  ASSERT_NE(game, 0u);
  EXPECT_EQ(state.last_stream.load(), game);
  EXPECT_EQ(state.last_stream_file.load(), 2);
  // x.arc is not in the table, yet its stream is noted: one entry for some other file is enough.
  // The file code drops from 2 to 0 with it, so it does not go on describing the earlier stream.
  const u32 other = env.Call<u32>(AddressOf(::corvale::guest::core::routine::FileOpen), env.AddText("game:/data/x.arc"));
  EXPECT_EQ(state.last_stream.load(), other);
  EXPECT_EQ(state.last_stream_file.load(), 0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::core::routine::FileOpen), env.AddText("game:/data/none.arc")), 0u);
  EXPECT_EQ(state.last_stream.load(), other) << "a failed open changes nothing";
  corvale::quit::SetRedirectTable({});
  core::CloseStreamSlotsAtExit(g);
}

// The lookup goes from context to reader to stream, each link being the first word of the one
// before, and a zero link gives stream 0. The block starts are words from offset 20, so block 2 is
// read at 28: 0x40000 + 0x100 = 0x40100. Reading block 1 by mistake would give 0x20100.
TEST_F(FileHooksTest, AMenuItemLoadReadsItsStreamsPositionThroughTheLoaderContext) {
  const u32 context = env.Alloc(4);
  const u32 reader = env.Alloc(4);
  const u32 stream = env.Alloc(64);
  EXPECT_EQ(MenuItemStreamPosition(g, 0).stream, 0u);
  EXPECT_EQ(MenuItemStreamPosition(g, context).stream, 0u) << "no reader";
  g.Write<u32>(context, reader);
  EXPECT_EQ(MenuItemStreamPosition(g, context).stream, 0u) << "no stream";
  g.Write<u32>(reader, stream);
  g.Write<u32>(stream + 12, 2);            // current block
  g.Write<u32>(stream + 16, 0x100);        // offset in it
  g.Write<u32>(stream + 20 + 8, 0x40000);  // its start
  g.Write<u32>(stream + 20 + 4, 0x20000);  // another block's
  const MenuItemStream at = MenuItemStreamPosition(g, context);
  EXPECT_EQ(at.stream, stream);
  EXPECT_EQ(at.position, 0x40100u);
  // 0x40000 + 0xFFFFFFF0 carries out of 32 bits and leaves 0x3FFF0, so the offset acts as 16 back
  // from the block's start.
  g.Write<u32>(stream + 16, 0xFFFFFFF0u);
  EXPECT_EQ(MenuItemStreamPosition(g, context).position, 0x3FFF0u) << "32-bit arithmetic";
}

TEST_F(FileHooksTest, TheFirstFrontEndMapOpenStartsTheFrontEndClock) {
  // Static, so the lambda can read it without a capture and still convert to a plain function
  // pointer.
  static int64_t now = 0;
  SetMonotonicClockForTesting([] { return now; });
  corvale::quit::ResetQuitState();
  auto& state = corvale::quit::GetQuitState();
  // Opened by hand so that the front-end open can be seen to close it.
  state.confirm_open.store(true);
  auto open = [&](const char* text) {
    env.Call<u32>(AddressOf(::corvale::guest::console::routine::CreateFile), env.AddText(text), 0x80000000u, 0u, 0u, 3u, 0x60000000u, 0u);
  };
  // Each open has its own time, so the stored value tells which one started the clock: 5 is the
  // wrong device, 7 the first match, 9 a repeat that must not restart it. No maps folder was made,
  // so the path asked for counts, not a successful open.
  now = 5;
  open("cache:\\maps\\ce314ea5f3f1f99e.map");
  EXPECT_FALSE(state.front_end_loaded.load());
  EXPECT_TRUE(state.confirm_open.load());
  now = 7;
  open("D:/Maps/CE314EA5F3F1F99E.MAP");
  now = 9;
  open("game:\\maps\\ce314ea5f3f1f99e.map");
  EXPECT_TRUE(state.front_end_loaded.load());
  EXPECT_EQ(state.front_end_load_time.load(), 7);
  EXPECT_FALSE(state.confirm_open.load());
  EXPECT_TRUE(state.focus_on_no.load());
  corvale::quit::ResetQuitState();
  EXPECT_FALSE(state.front_end_loaded.load());
  // Because the time outlives a reset, it means nothing for the current launch until
  // front_end_loaded is set again.
  EXPECT_EQ(state.front_end_load_time.load(), 7);  // kept across launches
  SetMonotonicClockForTesting(nullptr);
}

}  // namespace
}  // namespace corvale::title::hooks
