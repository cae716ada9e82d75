#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "launcher/tests/test_support.h"
#include "os/files.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

TEST(ReadFileCapped, RefusesWhatItCannotOrMayNotRead) {
  TempFolder dir;
  WriteFile(dir / "ten", "0123456789");
  WriteFile(dir / "empty", "");
  const std::string d = dir.path().string();

  struct Case {
    const char* name;
    uint64_t cap;
    std::string expected_error;  // empty: the read succeeds
  };
  const Case cases[] = {
      {"missing", 100, "can't read '" + d + "/missing': No such file or directory"},
      {"", 100, "can't open '" + d + "/': Is a directory"},
      {"ten", 9, "'" + d + "/ten' is too large"},
      {"ten", 10, ""},
      {"empty", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = ReadFileCapped(dir / c.name, c.cap);
    if (c.expected_error.empty()) {
      ASSERT_TRUE(bytes) << bytes.error();
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), ReadFile(dir / c.name));
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error(), c.expected_error);
    }
  }
  auto text = ReadTextFileLimited(dir / "ten", 10);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "0123456789");
  EXPECT_EQ(ReadTextFileLimited(dir / "ten", 3).error(), "'" + d + "/ten' is too large");
}

TEST(FileReader, ReadsOnlyInsideTheFileAndContinuesWithoutSeeking) {
  TempFolder dir;
  WriteFile(dir / "f", "abcdefgh");
  FileReader reader;
  char buffer[8] = {};
  EXPECT_FALSE(reader.ReadAt(0, buffer, 1)) << "closed";
  ASSERT_TRUE(reader.Open(dir / "f"));
  EXPECT_EQ(reader.Size(), 8);
  EXPECT_EQ(reader.Position(), 0);

  EXPECT_TRUE(reader.ReadAt(0, buffer, 3));
  EXPECT_TRUE(reader.ReadAt(3, buffer + 3, 5));
  EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
  EXPECT_EQ(reader.Position(), 8);

  EXPECT_TRUE(reader.ReadAt(8, buffer, 0)) << "nothing at the very end";
  EXPECT_FALSE(reader.ReadAt(8, buffer, 1));
  EXPECT_FALSE(reader.ReadAt(9, buffer, 0));
  EXPECT_FALSE(reader.ReadAt(6, buffer, 3)) << "a range that passes the end";
  EXPECT_TRUE(reader.ReadAt(2, buffer, 2));
  EXPECT_EQ(std::string(buffer, 2), "cd");

  FileReader moved = std::move(reader);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(moved.ReadAt(4, buffer, 1));
  moved.Close();
  EXPECT_EQ(moved.Size(), 0);
  EXPECT_EQ(moved.Position(), -1);
}

TEST(FileWriter, CreatesTruncatesAndAppends) {
  TempFolder dir;
  FileWriter writer;
  EXPECT_FALSE(writer.Write("x", 1)) << "closed";
  EXPECT_TRUE(writer.Close());
  WriteFile(dir / "f", "old contents");
  ASSERT_TRUE(writer.Create(dir / "f"));
  EXPECT_TRUE(writer.Write("new", 3));
  EXPECT_TRUE(writer.Flush());
  EXPECT_TRUE(writer.Close());
  ASSERT_TRUE(writer.OpenAppend(dir / "f"));
  EXPECT_TRUE(writer.Write("+more", 5));
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(ReadFile(dir / "f"), "new+more");

  const std::string d = dir.path().string();
  EXPECT_EQ(writer.Create(dir / "f" / "inside").error(), "can't create '" + d + "/f/inside': Not a directory");
  EXPECT_EQ(writer.OpenAppend(dir.path()).error(), "can't open '" + d + "': Is a directory");
}

TEST(WriteFileAtomic, CreatesMissingFoldersAndReplacesTheFileWhole) {
  TempFolder dir;
  const fs::path target = dir / "a" / "b" / "record.toml";
  ASSERT_TRUE(WriteFileAtomic(target, "first"));
  EXPECT_EQ(ReadFile(target), "first");
  ASSERT_TRUE(WriteFileAtomic(target, "second, longer"));
  EXPECT_EQ(ReadFile(target), "second, longer");
  EXPECT_FALSE(fs::exists(dir / "a" / "b" / "record.toml.tmp"));
}

// A write that fails at any step leaves the previous file as it was and no
// temporary file behind.
TEST(WriteFileAtomic, FailureAtAnyStepKeepsTheOldFile) {
  TempFolder dir;
  const fs::path target = dir / "settings.toml";
  const std::string d = dir.path().string();
  struct Case {
    os::FileStep step;
    int error;
    std::string message;
  };
  const Case cases[] = {
      {os::FileStep::kWrite, ENOSPC, "can't write '" + d + "/settings.toml.tmp': No space left on device"},
      {os::FileStep::kFlush, EIO, "can't write '" + d + "/settings.toml.tmp': Input/output error"},
      {os::FileStep::kClose, EDQUOT, "can't write '" + d + "/settings.toml.tmp': Disk quota exceeded"},
      {os::FileStep::kMove, EROFS, "can't replace '" + d + "/settings.toml': Read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    WriteFile(target, "the player's settings");
    os::ScopedFileFault fault(c.step, c.error);
    auto written = WriteFileAtomic(target, std::string(4096, 'x'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), c.message);
    EXPECT_EQ(fault.Hits(), 1);
    EXPECT_EQ(ReadFile(target), "the player's settings");
    EXPECT_FALSE(fs::exists(dir / "settings.toml.tmp"));
  }
}

TEST(WriteFileAtomic, ReportsTargetsThatCannotBeReplacedOrCreated) {
  TempFolder dir;
  fs::create_directories(dir / "folder" / "child");
  const std::string d = dir.path().string();
  auto over_folder = WriteFileAtomic(dir / "folder", "x");
  ASSERT_FALSE(over_folder);
  EXPECT_EQ(over_folder.error(), "can't replace '" + d + "/folder': Is a directory");
  EXPECT_FALSE(fs::exists(dir / "folder.tmp"));
  EXPECT_TRUE(fs::exists(dir / "folder" / "child"));

  WriteFile(dir / "file", "keep");
  auto under_file = WriteFileAtomic(dir / "file" / "x", "y");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "can't create '" + d + "/file/x.tmp': Not a directory");
  EXPECT_EQ(ReadFile(dir / "file"), "keep");
}

TEST(Text, AsciiCaseFoldingOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"disc.ISO", "disc.iso", true},
      {"APPDATA", "AppData", true},
      {"Media/Shaders.BIN", "media/shaders.bin", true},
      {"a/b", "a\\b", false},
      {"abc", "abcd", false},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false},  // É and é differ outside ASCII
      {"[", "{", false},                                  // 0x5B and 0x7B are not letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringEquals(c.a, c.b), c.equal) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(ToLowerAscii("Sounds/\xC3\x89X@[Z]"), "sounds/\xC3\x89x@[z]");
}

TEST(Text, OpenHttpsUrlRefusesEverythingButHttps) {
  for (const char* url : {"http://example.invalid/", "HTTPS://example.invalid/", "/tmp/file.html", "https:/", ""}) {
    EXPECT_FALSE(OpenHttpsUrl(url)) << url;
  }
}

}  // namespace
}  // namespace corvale::launcher
