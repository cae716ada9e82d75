/*
 * Checks the stamp that lets the launcher tell later whether a disc image is still the same file.
 * ReadSourceStamp records path, size, write time and fingerprint; CheckSourceStamp compares the
 * file with them and returns the first reason it differs, or an empty text. The second test walks
 * through these reasons in order, changing the file so that all earlier checks still pass or
 * showing that the earlier one wins.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/install/folders.h"
#include "launcher/sources/source_stamp.h"
#include "launcher/testing/test_game.h"
#include "launcher/testing/xdvdfs_writer.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;
using test::WriteFile;

TEST(SourceStamp, ReadsOnlyDiscImages) {
  TempFolder temp;
  const fs::path image = temp / "game.iso";
  ASSERT_TRUE(testing::WriteTestGameImage(image));
  const std::optional<SourceStamp> stamp = ReadSourceStamp(image);
  ASSERT_TRUE(stamp);
  EXPECT_TRUE(stamp->path.is_absolute());
  EXPECT_EQ(stamp->path, image);
  EXPECT_EQ(stamp->size, fs::file_size(image));
  EXPECT_EQ(stamp->fingerprint.size(), 32u);
  EXPECT_NE(stamp->write_time, 0);

  // The extension does not count: a text file named .iso gets no stamp, nor does a folder or a
  // missing file.
  WriteFile(temp / "text.iso", "no disc here");
  EXPECT_FALSE(ReadSourceStamp(temp / "text.iso"));
  EXPECT_FALSE(ReadSourceStamp(temp.path()));
  EXPECT_FALSE(ReadSourceStamp(temp / "missing.iso"));
}

TEST(SourceStamp, EveryReasonTheFileIsNotTheStampedOne) {
  TempFolder temp;
  const fs::path image = temp / "game.iso";
  ASSERT_TRUE(testing::WriteTestGameImage(image));
  const SourceStamp stamp = *ReadSourceStamp(image);
  // The write time is set back exactly: std::filesystem on Windows keeps
  // whole seconds only, which the stamp would tell from the time it holds.
  const int64_t old_time = LastWriteTicks(image);
  const auto set_time = [&image](int64_t ticks) { ASSERT_EQ(test::SetLastWriteTicks(image, ticks), ""); };
  const std::string original = test::ReadFile(image);
  // Brings back the original bytes and time. remove_all is used because a folder may stand at the
  // path, and the time is set last because writing the file changes it.
  auto restore = [&] {
    std::error_code ignored;
    fs::remove_all(image, ignored);
    WriteFile(image, original);
    set_time(old_time);
  };

  EXPECT_EQ(CheckSourceStamp(SourceStamp{}), "nothing recorded about the file");
  // A stamp without a fingerprint counts as nothing recorded, even though its path, size and time
  // are right.
  EXPECT_EQ(CheckSourceStamp(SourceStamp{image, stamp.size, "", stamp.write_time}), "nothing recorded about the file");
  EXPECT_EQ(CheckSourceStamp(stamp), "");

  fs::rename(image, temp / "moved.iso");
  EXPECT_EQ(CheckSourceStamp(stamp), "it isn't there any more");
  // A folder at the path is reported as if the file were gone.
  fs::create_directory(image);
  EXPECT_EQ(CheckSourceStamp(stamp), "it isn't there any more");

  restore();
  EXPECT_EQ(CheckSourceStamp(stamp), "");
  // Cutting the file also changes its write time, but the size is reported first.
  fs::resize_file(image, stamp.size - 1);
  EXPECT_EQ(CheckSourceStamp(stamp), "its size changed");

  // Same size, other bytes: the write time alone decides.
  WriteFile(image, std::string(stamp.size, 'x'));
  // The contents differ here as well, yet the time is what gets reported.
  set_time(old_time + 2 * 10'000'000);
  EXPECT_EQ(CheckSourceStamp(stamp), "it was changed since");
  // With size and time matching again, the check goes on to the contents, and this file of x
  // characters has no disc volume.
  set_time(old_time);
  EXPECT_EQ(CheckSourceStamp(stamp), "it can't be read as a disc image");

  testing::XdvdfsWriter other;
  other.AddFile("default.xex", {1, 2, 3});
  // Padded to the stamped size and given the old time below, so that this valid image can differ
  // only in its fingerprint.
  other.image_size = stamp.size;
  ASSERT_TRUE(other.Write(image));
  set_time(old_time);
  EXPECT_EQ(CheckSourceStamp(stamp), "its contents changed");

  // The file was deleted and written anew, so what counts is its recorded properties, not that it
  // is the same file on disk.
  restore();
  EXPECT_EQ(CheckSourceStamp(stamp), "");
}

}  // namespace
}  // namespace corvale::launcher
