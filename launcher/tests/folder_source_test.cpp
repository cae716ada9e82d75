/*
 * Checks that a game kept as loose files in a folder is listed and read as a GameSource, and that
 * relative paths are worked out from the text of two paths alone. The tests build a temporary
 * folder, open it with FolderSource::Open and compare the listing, or the bytes that ReadAt gives,
 * with what was written. The listing is made once, at Open, while reads go to the disk later, so
 * several checks change the folder between the two. Paths and ReadText turn listings and reads
 * into plain values to compare.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "launcher/sources/folder_source.h"
#include "launcher/testing/test_game.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;
using test::WriteFile;

std::vector<std::string> Paths(const GameSource& source) {
  std::vector<std::string> paths;
  for (const SourceFile& file : source.Files()) paths.push_back(file.path);
  return paths;
}

// A failed read comes back as the text "<failed>", so one EXPECT_EQ can check both outcomes; no
// file in these tests may hold that text.
std::string ReadText(GameSource& source, const SourceFile& file, uint64_t offset, uint64_t length) {
  std::string bytes(length, '\0');
  if (!source.ReadAt(file, offset, bytes.data(), length)) return "<failed>";
  return bytes;
}

TEST(FolderSource, ListsTheTestGameInPathOrderAndReadsIt) {
  TempFolder temp;
  testing::WriteTestGameFolder(temp / "game");
  auto source = FolderSource::Open(temp / "game");
  ASSERT_TRUE(source) << source.error();
  EXPECT_FALSE((*source)->IsDiscImage());
  const auto& files = (*source)->Files();
  // Fatal on a mismatch, since the loop indexes both lists with the same i.
  ASSERT_EQ(files.size(), testing::TestGameFiles().size());
  for (size_t i = 0; i < files.size(); ++i) {
    const testing::TestGameFile& expected = testing::TestGameFiles()[i];
    EXPECT_EQ(files[i].path, expected.path);
    EXPECT_EQ(files[i].size, expected.bytes.size());
    // Each file of a folder starts at its own byte 0, and `order` is its place in the listing.
    EXPECT_EQ(files[i].offset, 0u);
    EXPECT_EQ(files[i].order, i);
    std::vector<uint8_t> bytes(files[i].size);
    ASSERT_TRUE((*source)->ReadAt(files[i], 0, bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, expected.bytes);
  }
  EXPECT_NE((*source)->FindFile("DEFAULT.XEX"), nullptr);
}

TEST(FolderSource, WhatIsListedAndInWhichOrder) {
  TempFolder temp;
  const fs::path top = temp / "top";
  fs::create_directories(top / "empty");
  // Sorted by the bytes of the whole path: "a.b" comes before "a/b" because '.' is 0x2E and '/' is
  // 0x2F. Names that start with ".corvale-" are left out at the top only: ".corvale" has no hyphen
  // and "sub/.corvale-installed" lies deeper, so both stay. The folder "empty" adds nothing.
  std::vector<std::string> expected = {".corvale", "a.b", "a/b", "sub/.corvale-installed"};
  for (const char* name : {"a.b", "a/b", ".corvale-install.log", ".corvale-", ".corvale", "sub/.corvale-installed"}) {
    WriteFile(top / name, name);
  }
#ifndef _WIN32
  // A name that differs from the folder "a" only in case: Windows takes it
  // for the folder's own.
  WriteFile(top / "A", "A");
  // Capitals sort before small letters, so "A" goes between ".corvale" and "a.b".
  expected.insert(expected.begin() + 1, "A");
#endif
  WriteFile(temp / "outside/hidden.iso", "x");
  WriteFile(temp / "target.txt", "linked");
  // An empty reason means the link was made. "outside/hidden.iso" must not show up through it.
  if (const std::string why = test::MakeFolderLink(temp / "outside", top / "linked-folder"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // A link to a file is listed as the file; one that leads nowhere is not.
  if (const std::string why = test::MakeFileLink(temp / "target.txt", top / "linked-file"); !why.empty()) {
    test::NoteLeftOut("a link to a file", why);
  } else {
    // Before the last entry, as "linked-file" sorts between "a/b" and "sub/".
    expected.insert(expected.end() - 1, "linked-file");
  }
  if (const std::string why = test::MakeFileLink(temp / "nothing", top / "dangling"); !why.empty()) {
    test::NoteLeftOut("a link that leads nowhere", why);
  }

  auto source = FolderSource::Open(top);
  ASSERT_TRUE(source) << source.error();
  EXPECT_EQ(Paths(**source), expected);
  if (const SourceFile* linked = (*source)->FindFile("linked-file")) {
    // The size of the target's text, "linked", not of the link itself.
    EXPECT_EQ(linked->size, 6u);
  }

  TempFolder empty;
  auto nothing = FolderSource::Open(empty.path());
  ASSERT_TRUE(nothing) << nothing.error();
  // A folder with no files opens as an empty source; only one that can't be read is an error.
  EXPECT_TRUE((*nothing)->Files().empty());

  auto missing = FolderSource::Open(temp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("can't read the folder: ")) << missing.error();
}

// The 200,001 files are made (and removed) by the host's shell under wine,
// where making them one by one takes longer than the test's time-out.
TEST(FolderSource, TwoHundredThousandFilesAndNoMore) {
  TempFolder temp;
  const fs::path top = temp / "many";
  fs::create_directories(top);
#ifdef _WIN32
  const std::string host_top = test::HostPathOf(top);
  if (host_top.empty()) GTEST_SKIP() << "makes 200,001 files, which takes this system longer than the test's time-out";
  // `seq` counts both ends, 0 to 200000, which makes 200,001 files.
  ASSERT_TRUE(test::HostShellOutput("cd '" + host_top + "' && seq 0 200000 | xargs touch"));
  // Declared after `temp`, so it is destroyed first and the host has removed the files before
  // TempFolder cleans up.
  struct RemovedByTheHost {
    std::string folder;
    ~RemovedByTheHost() { (void)test::HostShellOutput("rm -rf '" + folder + "'"); }
  } removed{host_top};
#else
  for (int i = 0; i < 200'001; ++i) {
    const std::string path = (top / std::to_string(i)).string();
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
#endif
  auto too_many = FolderSource::Open(top);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), "the folder has too many files");

  // One file fewer is exactly the limit of 200,000, which is still accepted.
  fs::remove(top / "0");
  auto enough = FolderSource::Open(top);
  ASSERT_TRUE(enough) << enough.error();
  EXPECT_EQ((*enough)->Files().size(), 200'000u);
}

TEST(FolderSource, ReadsFilesAsTheyAreNowOneOpenAtATime) {
  TempFolder temp;
  const fs::path top = temp / "top";
  WriteFile(top / "one", "first version");
  WriteFile(top / "two", "2222");
  WriteFile(top / "gone", "soon gone");
  auto source = FolderSource::Open(top);
  ASSERT_TRUE(source) << source.error();
  // Path order puts "gone" first, then "one" and "two".
  const SourceFile& gone = (*source)->Files()[0];
  const SourceFile& one = (*source)->Files()[1];
  const SourceFile& two = (*source)->Files()[2];

  EXPECT_EQ(ReadText(**source, one, 0, 5), "first");
  // Replaced under the same name: the open file is still the old one, until
  // another file is read and this one is opened again.
  WriteFile(temp / "new", "second version, longer");
#ifdef _WIN32
  // Windows refuses to replace a file that is open: it can be replaced once
  // reading another file has closed it.
  std::error_code held;
  // The error_code overload reports the refusal instead of throwing.
  fs::rename(temp / "new", top / "one", held);
  EXPECT_TRUE(held) << "the file read last is open";
  EXPECT_EQ(ReadText(**source, one, 6, 7), "version");
  EXPECT_EQ(ReadText(**source, two, 0, 4), "2222");
  fs::rename(temp / "new", top / "one");
#else
  fs::rename(temp / "new", top / "one");
  // Bytes 6 to 12 tell the two apart: the old file has "version" there, the new one " versio".
  EXPECT_EQ(ReadText(**source, one, 6, 7), "version");
  EXPECT_EQ(ReadText(**source, two, 0, 4), "2222");
#endif
  EXPECT_EQ(ReadText(**source, one, 0, 6), "second");
  // The listed size is not consulted: the file is longer now.
  EXPECT_EQ(ReadText(**source, one, 16, 6), "longer");
  // The new text is 22 bytes long: 16 + 6 ends exactly there, while 16 + 7 passes the end and
  // fails whole, with no short read.
  EXPECT_EQ(ReadText(**source, one, 16, 7), "<failed>");

  fs::remove(top / "gone");
  // "gone" was never read before, so no open handle keeps its contents within reach.
  EXPECT_EQ(ReadText(**source, gone, 0, 1), "<failed>");
  // A failed open leaves the source usable for its other files.
  EXPECT_EQ(ReadText(**source, two, 0, 4), "2222");
}

TEST(RelativePathUnder, LexicalRelativePaths) {
  EXPECT_EQ(RelativePathUnder("/games/corvale/maps/a.map", "/games/corvale"), "maps/a.map");
  // Only "/games" is shared, so the way climbs out of "maps" and "corvale" first.
  EXPECT_EQ(RelativePathUnder("/games/other/x", "/games/corvale/maps"), "../../other/x");
  // A relative path and a full one have no common start: the result is empty.
  EXPECT_EQ(RelativePathUnder("games/x", "/games"), "");
  EXPECT_EQ(RelativePathUnder("\\\\?\\C:/games/corvale/a", "\\\\?\\C:/games/corvale"),
            RelativePathUnder("C:/games/corvale/a", "C:/games/corvale"));
}

}  // namespace
}  // namespace corvale::launcher
