/*
 * Tests the mapping of guest paths to host paths, the block allocator for guest address ranges,
 * the creation of the one active kernel, and thread ids. The path tests work on real folders and
 * links in temporary places, because the result depends on where links lead. The other tests need
 * no files and build what they use themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "runtime/kernel/file_system.h"
#include "runtime/kernel/guest_region.h"
#include "runtime/kernel/kernel.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/fixtures.h"
#include "os/files.h"

namespace qel::kernel {
namespace {

namespace fs = std::filesystem;

using qel::testing::TempFolder;

// Both devices reach the same files: d: is mounted on the data folder inside game:. The link
// "escape" leads out of the mounted tree and "alias" stays within it, so the tests can tell a link
// that may be followed from one that must be refused.
class TitleFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(game_ / "data" / "sub");
    fs::create_directories(outside_.path() / "secret");
    std::ofstream(game_ / "data" / "x.arc") << "x";
    for (const auto& [target, link] : {std::pair{outside_.path() / "secret", game_ / "escape"},
                                       std::pair{game_ / "data", game_ / "alias"}}) {
      // Skipping here in SetUp also keeps the test body from running, so a system that refuses to
      // make links reports a skip and not a failure.
      if (const std::string why = qel::testing::MakeFolderLink(target, link); !why.empty()) GTEST_SKIP() << why;
    }
    ASSERT_TRUE(files_.Mount("game", game_));
    ASSERT_TRUE(files_.Mount("d", game_ / "data"));
  }

  TempFolder root_;
  TempFolder outside_;
  fs::path game_ = root_.path() / "game";
  TitleFileSystem files_;
};

TEST_F(TitleFileSystemTest, MapsGuestPathsInsideTheirDevice) {
  std::error_code error;
  // The temporary folder may itself lie behind a link. Resolve answers with real paths, so the
  // expected ones must start from the real path too.
  const fs::path game = corvale::os::RealPath(game_, error);
  struct Case {
    const char* guest;
    fs::path host;
  } cases[] = {
      {"game:\\data\\x.arc", game / "data" / "x.arc"},
      {"GAME:/data/x.arc", game / "data" / "x.arc"},
      {"d:\\x.arc", game / "data" / "x.arc"},
      {"game:\\data\\missing\\new.bin", game / "data" / "missing" / "new.bin"},
      {"game:\\data\\sub\\..\\.\\x.arc", game / "data" / "x.arc"},
      {"game:", game},
      {"game:\\\\data\\\\", game / "data"},
      // A host path after the device is a path inside the device.
      {"game:/etc/passwd", game / "etc" / "passwd"},
      // A link that stays inside is followed.
      {"game:\\alias\\x.arc", game / "data" / "x.arc"},
  };
  for (const Case& c : cases) {
    // A path need not exist to resolve: data/missing/new.bin gets a host path although neither the
    // folder nor the file is there, which lets a caller create it.
    auto host = files_.Resolve(c.guest);
    ASSERT_TRUE(host) << c.guest << ": " << host.error().message;
    EXPECT_EQ(*host, c.host) << c.guest;
  }
}

TEST_F(TitleFileSystemTest, RefusesPathsThatLeaveTheirDevice) {
  const char* refused[] = {
      "game:\\..\\outside.txt",
      "game:\\data\\..\\..\\x",
      "d:\\..\\data\\x.arc",  // climbs above d:'s own folder even though it comes back
      "/etc/passwd",
      "data\\x.arc",
      ":\\x",
      "e:\\x.arc",
      "game:\\escape\\file.txt",
      "game:\\escape",
  };
  for (const char* path : refused) {
    // Counting steps shows the rule for "..": game:\data\..\..\x goes down one folder and up two,
    // so it ends above the device. Names without a device, with an empty one or with one that is
    // not mounted are refused as well.
    EXPECT_FALSE(files_.Resolve(path)) << path;
  }
}

TEST_F(TitleFileSystemTest, MountNeedsAnExistingFolderAndAPlainName) {
  EXPECT_FALSE(files_.Mount("cache", root_.path() / "nowhere"));
  EXPECT_FALSE(files_.Mount("a:b", game_));
  EXPECT_FALSE(files_.Mount("", game_));
  // Mounted as "d" and unmounted as "D", so the device name must match without regard to case here
  // too.
  files_.Unmount("D");
  EXPECT_FALSE(files_.Resolve("d:\\x.arc"));
}

// A name with letters outside ASCII, given as UTF-8 (as folder listings give
// it), names that file on every system.
TEST(TitleFileSystem, NamesWithNonAsciiLettersNameTheirFile) {
  TempFolder root;
  const std::string name = "Spielst\xc3\xa4nde \xe6\x97\xa5\xe6\x9c\xac.sav";
  // Built from a u8string because a path made from plain char bytes would be read in the system's
  // own code page on Windows and could name another file.
  const fs::path file = root.path() / fs::path(std::u8string(name.begin(), name.end()));
  std::ofstream(file) << "saved";
  TitleFileSystem files;
  ASSERT_TRUE(files.Mount("save", root.path()));
  auto host = files.Resolve("save:\\" + name);
  ASSERT_TRUE(host) << host.error().message;
  std::error_code error;
  EXPECT_EQ(*host, corvale::os::RealPath(root.path(), error) / fs::path(std::u8string(name.begin(), name.end())));
  EXPECT_TRUE(fs::is_regular_file(*host));
}

TEST(GuestRegion, AllocatesAlignedDisjointBlocksAndMergesFreedOnes) {
  GuestRegion region(0x10000, 0x10000);
  // With alignment 0 the block still starts on a multiple of 16, and its size is rounded up to
  // one: 100 bytes become 7 * 16 = 112. A request for 0 bytes gets 16, so it too has an address of
  // its own.
  const uint32_t a = region.Allocate(100, 0);
  const uint32_t b = region.Allocate(0x100, 0x1000);
  const uint32_t c = region.Allocate(0, 0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(a % 16, 0u);
  EXPECT_EQ(b % 0x1000, 0u);
  EXPECT_EQ(region.BlockSize(a), 112u);
  EXPECT_EQ(region.BlockSize(c), 16u);
  // Disjoint and inside the region.
  std::set<std::pair<uint32_t, uint32_t>> blocks{{a, a + 112}, {b, b + 0x100}, {c, c + 16}};
  uint32_t end = 0x10000;
  // The set sorts the blocks by start address, so each must begin at or after the end of the one
  // before, wherever the allocator placed them.
  for (auto [start, stop] : blocks) {
    EXPECT_GE(start, end);
    end = stop;
  }
  EXPECT_LE(end, 0x20000u);

  EXPECT_EQ(region.Allocate(16, 3), 0u) << "alignment must be a power of two";
  EXPECT_EQ(region.Allocate(0x10000, 0), 0u) << "does not fit beside the live blocks";
  // Only the start of a block frees it; a + 16 lies inside the 112 bytes of the first one.
  EXPECT_FALSE(region.Free(a + 16));
  EXPECT_TRUE(region.Free(b));
  EXPECT_TRUE(region.Free(a));
  EXPECT_TRUE(region.Free(c));
  EXPECT_FALSE(region.Free(c)) << "freed twice";
  // Everything merged back into one range.
  EXPECT_EQ(region.FreeBytes(), 0x10000u);
  // The count of free bytes would be the same for scattered pieces. A block of the whole size fits
  // only when they are one range again.
  EXPECT_EQ(region.Allocate(0x10000, 0), 0x10000u);
}

TEST(KernelCreate, RefusesBadRegionsAndASecondKernel) {
  auto memory = ppc::GuestMemory::Create();
  ASSERT_TRUE(memory);
  KernelConfig overlapping;
  // Each of the three configs changes a single setting from its default, so each refusal has one
  // cause.
  overlapping.physical = {0x20000000, 0x1000};
  EXPECT_FALSE(Kernel::Create(**memory, overlapping));
  KernelConfig at_zero;
  at_zero.heap = {0, 0x1000};
  EXPECT_FALSE(Kernel::Create(**memory, at_zero));
  KernelConfig language;
  language.language = 13;
  EXPECT_FALSE(Kernel::Create(**memory, language));

  auto kernel = Kernel::Create(**memory);
  // This also shows that the refused attempts above left no active kernel behind, since a second
  // one is not allowed.
  ASSERT_TRUE(kernel) << kernel.error().message;
  EXPECT_EQ(ActiveKernel(), kernel->get());
  EXPECT_FALSE(Kernel::Create(**memory));
  kernel->reset();
  EXPECT_EQ(ActiveKernel(), nullptr);
}

TEST(ThreadIds, DifferBetweenThreadsAndAreNeverReserved) {
  const uint32_t mine = CurrentThreadId();
  EXPECT_EQ(CurrentThreadId(), mine);
  uint32_t other = 0;
  // The join comes before the id is read, so the write in the other thread is finished and
  // visible.
  std::thread([&] { other = CurrentThreadId(); }).join();
  EXPECT_NE(other, mine);
  for (uint32_t id : {mine, other}) {
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, 0xFFFFFFFFu);
  }
}

}  // namespace
}  // namespace qel::kernel
