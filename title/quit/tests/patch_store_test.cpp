/*
 * Checks how patch inputs are fingerprinted, which files a patch reads, and when a finished build
 * on disk may be reused. The build tests write outputs along with a stamp that holds the key,
 * three item positions and the output sizes; reading the stamp back either yields those positions
 * or refuses. Their folder is named after the process and removed after each test, so each begins
 * with nothing on disk.
 */
#include "title/quit/patch_store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace corvale::quit::data {
namespace {

namespace fs = std::filesystem;

// FNV-1a 64 written out independently, over given ranges of a buffer.
uint64_t Fnv(const std::vector<uint8_t>& bytes, const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (auto [start, length] : ranges) {
    for (uint64_t i = start; i < start + length; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  }
  return hash;
}

TEST(PatchStore, FingerprintHashesSmallFilesWholeAndLargeOnesInSixteenSamples) {
  // 1,048,576 bytes is the largest size hashed whole and one byte more switches to samples, so
  // both sides of the limit are tried, along with an empty file.
  for (uint64_t size : {0ull, 5ull, 1048576ull, 1048577ull}) {
    std::vector<uint8_t> bytes(size);
    // The i / 251 term keeps the pattern from repeating every 256 bytes, so blocks taken 256 bytes
    // apart do not hold the same data.
    for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    uint64_t read_total = 0;
    const auto hash = FingerprintHash(size, [&](uint64_t offset, std::span<uint8_t> out) {
      if (offset + out.size() > bytes.size()) return false;
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
      read_total += out.size();
      return true;
    });
    ASSERT_TRUE(hash) << size;
    if (size <= 1048576) {
      EXPECT_EQ(*hash, Fnv(bytes, {{0, size}})) << size;
      EXPECT_EQ(read_total, size);
    } else {
      std::vector<std::pair<uint64_t, uint64_t>> samples;
      // Multiplying before dividing puts the last sample exactly at the end: for 1,048,577 bytes,
      // sample 14 starts at 917,504 and sample 15 at 983,041, leaving only byte 983,040 unread.
      for (uint64_t i = 0; i < 16; ++i) samples.push_back({i * (size - 65536) / 15, 65536});
      EXPECT_EQ(samples.back().first + 65536, size);
      EXPECT_EQ(*hash, Fnv(bytes, samples));
      EXPECT_EQ(read_total, 16u * 65536u);
    }
  }
  EXPECT_FALSE(FingerprintHash(10, [](uint64_t, std::span<uint8_t>) { return false; }));
  EXPECT_EQ(Fingerprint(38374376, 0xabc), "38374376:0000000000000abc");
}

TEST(PatchStore, FolderNamesAndInputLists) {
  EXPECT_EQ(PatchFolderName(true), "corvale-quit-8");
  EXPECT_EQ(PatchFolderName(false), "corvale-quit-8-noquit");
  EXPECT_EQ(PatchInputFiles(true).size(), 7u);
  EXPECT_EQ(PatchInputFiles(true).front(), "Maps\\CE314EA5F3F1F99E.map");
  EXPECT_EQ(PatchInputFiles(false).size(), 6u);
  EXPECT_EQ(PatchInputFiles(false)[5], "Games\\spa\\0000000100000001.loc");
  EXPECT_EQ(PatchFilePath("/p", "Games\\eng\\x.loc"), fs::path("/p/Games/eng/x.loc"));
}

class PatchStoreFolder : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder = fs::temp_directory_path() / ("patch-store-" + std::to_string(::getpid()));
  const std::vector<std::string> names = {"Games\\a.gam", "Games\\eng\\b.loc"};
  const std::vector<std::vector<uint8_t>> contents = {{1, 2, 3}, {4, 5}};
};

TEST_F(PatchStoreFolder, AWrittenBuildIsRecognisedUntilAnythingDiffers) {
  ASSERT_TRUE(WritePatchOutputs(folder, names, contents, "corvale-quit-8 k=1:00", {10, 20, 30}));
  std::ifstream stamp(folder / "stamp.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stamp), {}), "corvale-quit-8 k=1:00\n10 20 30\n3\n2\n");
  const auto positions = CheckStamp(folder, "corvale-quit-8 k=1:00", true, names);
  ASSERT_TRUE(positions);
  EXPECT_EQ(positions->pause_item_pos, 20u);
  EXPECT_FALSE(CheckStamp(folder, "corvale-quit-8 k=1:01", true, names));
  EXPECT_FALSE(CheckStamp(folder, "corvale-quit-8 k=1:00", true, {names[0], names[1], "Games\\c"}));
  // Leftover temporaries of the durable writes are not left behind.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
  // The file grows from 2 bytes to 3 while the stamp still records 2, so the build is refused
  // although the stamp itself has not changed.
  std::ofstream(PatchFilePath(folder, names[1]), std::ios::binary) << "xyz";
  EXPECT_FALSE(CheckStamp(folder, "corvale-quit-8 k=1:00", true, names));
  fs::remove(PatchFilePath(folder, names[1]));
  EXPECT_FALSE(CheckStamp(folder, "corvale-quit-8 k=1:00", true, names));
}

TEST_F(PatchStoreFolder, ZeroItemPositionsAreAcceptedOnlyWithTheItemsOff) {
  // Zeros in the first two positions mean that those items were not added, which fits only a build
  // made with the items off. The third position may not be zero even then, as the next write
  // shows.
  ASSERT_TRUE(WritePatchOutputs(folder, names, contents, "key", {0, 0, 30}));
  EXPECT_TRUE(CheckStamp(folder, "key", false, names));
  EXPECT_FALSE(CheckStamp(folder, "key", true, names));
  ASSERT_TRUE(WritePatchOutputs(folder, names, contents, "key", {1, 2, 0}));
  EXPECT_FALSE(CheckStamp(folder, "key", false, names));
  EXPECT_FALSE(CheckStamp(folder / "none", "key", false, names));
}

}  // namespace
}  // namespace corvale::quit::data
