#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <cerrno>

#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "launcher/tests/test_support.h"
#include "os/files.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// A path as the messages show it.
std::string U(const fs::path& path) { return WideToUtf8(path); }

// A message is `prefix` and then the system's reason. The reason texts are the
// system's own: on Linux they are checked word for word, on Windows only that
// there is one.
void ExpectMessage(const std::string& message, const std::string& prefix, std::string_view linux_reason) {
#ifdef _WIN32
  (void)linux_reason;
  EXPECT_TRUE(message.starts_with(prefix) && message.size() > prefix.size()) << message;
#else
  EXPECT_EQ(message, prefix + std::string(linux_reason));
#endif
}

TEST(ReadFileCapped, RefusesWhatItCannotOrMayNotRead) {
  TempFolder dir;
  WriteFile(dir / "ten", "0123456789");
  WriteFile(dir / "empty", "");
  struct Case {
    const char* name;
    uint64_t cap;
    std::string expected_error;  // empty: the read succeeds
    std::string linux_reason;    // the system's reason that follows the message
  };
  const Case cases[] = {
      {"missing", 100, "can't read '" + U(dir / "missing") + "': ", "No such file or directory"},
      {"", 100, "can't open '" + U(dir / "") + "': ", "Is a directory"},
      {"ten", 9, "'" + U(dir / "ten") + "' is too large", ""},
      {"ten", 10, "", ""},
      {"empty", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = ReadFileCapped(dir / c.name, c.cap);
    if (c.expected_error.empty()) {
      ASSERT_TRUE(bytes) << bytes.error();
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), ReadFile(dir / c.name));
    } else {
      ASSERT_FALSE(bytes);
      if (c.linux_reason.empty()) {
        EXPECT_EQ(bytes.error(), c.expected_error);
      } else {
        ExpectMessage(bytes.error(), c.expected_error, c.linux_reason);
      }
    }
  }
  auto text = ReadTextFileLimited(dir / "ten", 10);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "0123456789");
  EXPECT_EQ(ReadTextFileLimited(dir / "ten", 3).error(), "'" + U(dir / "ten") + "' is too large");
}

#ifndef _WIN32
// Files whose size the file system reports as 0 still hold text: read to the
// end, and the cap still holds.
TEST(ReadFileCapped, ReadsFilesThatReportNoSizeToTheirEnd) {
  ASSERT_EQ(fs::file_size("/proc/meminfo"), 0u) << "a file of /proc reports no size";
  Result<std::string> meminfo = ReadTextFileLimited("/proc/meminfo", 1u << 20);
  ASSERT_TRUE(meminfo) << meminfo.error();
  EXPECT_TRUE(meminfo->starts_with("MemTotal:")) << *meminfo;
  Result<std::string> mounts = ReadTextFileLimited("/proc/self/mounts", 4u << 20);
  ASSERT_TRUE(mounts) << mounts.error();
  EXPECT_NE(mounts->find(" / "), std::string::npos) << "the root is mounted: " << *mounts;
  // Longer than its cap: refused, and one byte short of its length is too.
  EXPECT_EQ(ReadFileCapped("/proc/meminfo", 8).error(), "'/proc/meminfo' is too large");
  TempFolder dir;
  const std::string copy = *ReadTextFileLimited("/proc/self/mounts", 4u << 20);
  WriteFile(dir / "copy", copy);
  EXPECT_TRUE(ReadFileCapped(dir / "copy", copy.size()));
  EXPECT_FALSE(ReadFileCapped(dir / "copy", copy.size() - 1));
}
#endif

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

  ExpectMessage(writer.Create(dir / "f" / "inside").error().message,
                "can't create '" + U(dir / "f" / "inside") + "': ", "Not a directory");
  ExpectMessage(writer.OpenAppend(dir.path()).error().message, "can't open '" + U(dir.path()) + "': ",
                "Is a directory");
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(U(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomic, MakesMissingFoldersWhenAskedAndReplacesTheFileWhole) {
  TempFolder dir;
  const fs::path target = dir / "a" / "b" / "record.toml";
  ExpectMessage(WriteFileAtomic(target, "first", os::MissingFolder::kFail).error().message,
                "can't create a temporary file for '" + U(target) + "': ", "No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "a")) << "no folder made unasked";
  ASSERT_TRUE(WriteFileAtomic(target, "first", os::MissingFolder::kMake));
  EXPECT_EQ(ReadFile(target), "first");
  ASSERT_TRUE(WriteFileAtomic(target, "second, longer", os::MissingFolder::kFail));
  EXPECT_EQ(ReadFile(target), "second, longer");
  EXPECT_EQ(Names(dir / "a" / "b"), std::vector<std::string>{"record.toml"});
}

// A write that fails at any step leaves the previous file as it was and no
// temporary file behind, and gives the system's error beside its words.
TEST(WriteFileAtomic, FailureAtAnyStepKeepsTheOldFile) {
  TempFolder dir;
  const fs::path target = dir / "settings.toml";
  struct Case {
    os::FileStep step;
    int error;
    std::string message;
  };
  // The C runtime's texts for these numbers are the same on Linux and Windows.
  const Case cases[] = {
      {os::FileStep::kCreate, ENOSPC, "can't create a temporary file for '" + U(target) + "': No space left on device"},
      {os::FileStep::kWrite, ENOSPC, "can't write '" + U(target) + "': No space left on device"},
      {os::FileStep::kFlush, EIO, "can't write '" + U(target) + "': Input/output error"},
      {os::FileStep::kClose, EFBIG, "can't write '" + U(target) + "': File too large"},
      {os::FileStep::kMove, EROFS, "can't replace '" + U(target) + "': Read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    WriteFile(target, "the player's settings");
    os::ScopedFileFault fault(c.step, c.error);
    auto written = WriteFileAtomic(target, std::string(4096, 'x'), os::MissingFolder::kFail);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, c.message);
    EXPECT_EQ(written.error().error, std::error_code(c.error, std::generic_category()));
    EXPECT_EQ(fault.Hits(), 1);
    EXPECT_EQ(ReadFile(target), "the player's settings");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"settings.toml"});
  }
}

TEST(WriteFileAtomic, ReportsTargetsThatCannotBeReplacedOrCreated) {
  TempFolder dir;
  fs::create_directories(dir / "folder" / "child");
  auto over_folder = WriteFileAtomic(dir / "folder", "x", os::MissingFolder::kFail);
  ASSERT_FALSE(over_folder);
  ExpectMessage(over_folder.error().message, "can't replace '" + U(dir / "folder") + "': ", "Is a directory");
  EXPECT_TRUE(fs::exists(dir / "folder" / "child"));

  WriteFile(dir / "file", "keep");
  auto under_file = WriteFileAtomic(dir / "file" / "x", "y", os::MissingFolder::kFail);
  ASSERT_FALSE(under_file);
  ExpectMessage(under_file.error().message, "can't create a temporary file for '" + U(dir / "file" / "x") + "': ",
                "Not a directory");
  auto folder_under_file = WriteFileAtomic(dir / "file" / "x" / "y", "z", os::MissingFolder::kMake);
  ASSERT_FALSE(folder_under_file);
  EXPECT_TRUE(
      folder_under_file.error().message.starts_with("can't create the folder '" + U(dir / "file" / "x") + "': "))
      << folder_under_file.error().message;
  EXPECT_EQ(ReadFile(dir / "file"), "keep");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"file", "folder"}));
}

// Two writers of one file never share a temporary file: one that another
// writer (or a crash) left under the old fixed name is neither written over
// nor moved into place, in a folder held open as by path.
TEST(WriteFileAtomic, AnotherWritersTemporaryFileIsLeftAlone) {
  TempFolder dir;
  WriteFile(dir / "install.toml", "old");
  WriteFile(dir / "install.toml.tmp", "another writer's");
  ASSERT_TRUE(WriteFileAtomic(dir / "install.toml", "new", os::MissingFolder::kFail));
  EXPECT_EQ(ReadFile(dir / "install.toml"), "new");
  EXPECT_EQ(ReadFile(dir / "install.toml.tmp"), "another writer's");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"install.toml", "install.toml.tmp"}));
#ifndef _WIN32
  WriteFile(dir / "marker", "old");
  WriteFile(dir / "marker.tmp", "another writer's");
  std::expected<os::FolderHandle, std::error_code> held = os::FolderHandle::Open(dir.path());
  ASSERT_TRUE(held);
  ASSERT_TRUE(WriteFileAtomicIn(*held, dir.path(), "marker", "new"));
  EXPECT_EQ(ReadFile(dir / "marker"), "new");
  EXPECT_EQ(ReadFile(dir / "marker.tmp"), "another writer's");
  {
    os::ScopedFileFault fault(os::FileStep::kMove, EIO);
    EXPECT_EQ(WriteFileAtomicIn(*held, dir.path(), "marker", "newer").error().message,
              "can't replace '" + U(dir / "marker") + "': Input/output error");
  }
  EXPECT_EQ(ReadFile(dir / "marker"), "new");
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{"install.toml", "install.toml.tmp", "marker", "marker.tmp"}));
#endif
}

// A file whose folder can't be made (a read-only drive, a folder of another
// user's) names that folder and the system's reason, not the "No such file or
// directory" of the file's open that follows.
TEST(WriteFileAtomic, AFolderThatCannotBeMadeIsTheReason) {
#ifdef _WIN32
  GTEST_SKIP() << "another user's rights: no fixture on Windows";
#else
  TempFolder dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path folder = dir / ".config" / "CorvalePC";
  const std::string expected = "can't create the folder '" + U(folder) + "': Permission denied";
  const int end = test::RunInChild(
      [&] {
        const WriteResult<void> written = WriteFileAtomic(folder / "install.toml", "x", os::MissingFolder::kMake);
        return !written && written.error().message == expected ? 0 : 1;
      },
      test::kUnprivilegedUid);
  EXPECT_EQ(end, 0) << expected;
#endif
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

// Each unit from its first byte on; kilobytes round up, so a file is never
// "0 KB".
TEST(Text, DriveSizesPickTheirUnit) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 KB"},          {1, "1 KB"},          {1000, "1 KB"},          {1001, "2 KB"},
      {999'999, "1000 KB"}, {1'000'000, "1.0 MB"}, {420'000, "420 KB"},     {999'949'999, "999.9 MB"},
      {1'000'000'000, "1.0 GB"}, {1'073'741'824, "1.1 GB"}, {18'446'744'073'709'551'615ull, "18446744073.7 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(DriveSizeText(bytes), text) << bytes;
}

// Two sizes the player compares read differently whenever they differ: each
// in its own unit while those tell them apart, else in a finer unit, bytes
// at the last.
TEST(Text, SizesThatAreComparedShowTheirDifference) {
  struct Case {
    uint64_t a, b;
    const char* text_a;
    const char* text_b;
  };
  const Case cases[] = {
      {7'300'000'000, 7'800'000'000, "7.3 GB", "7.8 GB"},
      {420'000, 1'073'741'824, "420 KB", "1.1 GB"},            // units of their own
      {1'073'741'824, 1'073'800'000, "1073.7 MB", "1073.8 MB"},  // alike in GB
      {1'073'741'824, 1'073'745'000, "1073742 KB", "1073745 KB"},
      {12'000, 70'000, "12 KB", "70 KB"},
      {409'599, 409'600, "409,599 bytes", "409,600 bytes"},  // alike down to kilobytes
      {1, 2, "1 byte", "2 bytes"},
      {7'300'000'000, 7'300'000'000, "7.3 GB", "7.3 GB"},  // equal: nothing to show
  };
  for (const Case& c : cases) {
    const auto [a, b] = DriveSizeTexts(c.a, c.b);
    EXPECT_EQ(a, c.text_a) << c.a << " vs " << c.b;
    EXPECT_EQ(b, c.text_b) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(UnitToTellApart(12'000, 70'000), std::nullopt);
  EXPECT_EQ(UnitToTellApart(14'700, 14'699), SizeUnit::kBytes);
  EXPECT_EQ(DriveSizeTextIn(SizeUnit::kBytes, 18'446'744'073'709'551'615ull), "18,446,744,073,709,551,615 bytes");
}

TEST(Text, JoinWidePath) {
  struct Case {
    const char* left;
    const char* right;
    const char* joined;
  };
  const Case cases[] = {
      {"/data", "patch", "/data/patch"},
      {"/data/", "patch", "/data/patch"},
      {"", "patch", "patch"},
      {"/data", "", "/data"},
      {"/data", "/x", "/x"},
      {"rel", "a/b", "rel/a/b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinWidePath(c.left, c.right), fs::path(c.joined)) << c.left << " + " << c.right;
  }
#ifdef _WIN32
  // Drive letters and backslashes.
  EXPECT_EQ(JoinWidePath(L"C:\\Games\\", L"patch").native(), L"C:\\Games\\patch");
  EXPECT_EQ(JoinWidePath(L"C:\\Games", L"patch").native(), L"C:\\Games\\patch");
  EXPECT_EQ(JoinWidePath(L"C:\\Games", L"\\x").native(), L"\\x");
#endif
}

// Names outside ASCII go through UTF-8 both ways, in messages too.
TEST(Text, PathsAndMessagesCarryNonAsciiNamesAsUtf8) {
  const std::string name = "Spielst\xC3\xA4nde \xCE\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
  EXPECT_EQ(WideToUtf8(Utf8ToWide(name)), name);
  TempFolder dir;
  const fs::path file = dir.path() / Utf8ToWide(name);
  ASSERT_TRUE(WriteFileAtomic(file, "saved", os::MissingFolder::kFail));
  Result<std::string> text = ReadTextFileLimited(file, 100);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "saved");
  EXPECT_TRUE(WideToUtf8(file).ends_with(name)) << WideToUtf8(file);
  EXPECT_EQ(ReadTextFileLimited(file, 2).error(), "'" + WideToUtf8(file) + "' is too large");
}

// A file of `size` zero bytes that takes no room where the file system has
// sparse files. A Windows file is sparse only when asked, and the C library's
// resize wants the whole size free on the drive: it is made through the system
// itself.
void MakeSparseFile(const fs::path& file, uint64_t size) {
#ifdef _WIN32
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << ::GetLastError();
  DWORD returned = 0;
  // Refused where the file system has no sparse files: a plain file then.
  ::DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  const bool sized = ::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  ASSERT_TRUE(sized) << error;
#else
  WriteFile(file, "");
  fs::resize_file(file, size);
#endif
}

// Offsets and sizes past 4 GiB (a 32-bit file offset would wrap).
TEST(FileReader, ReadsAFileOfFiveGibibytes) {
  TempFolder dir;
  const fs::path file = dir / "large.iso";
  constexpr uint64_t kSize = uint64_t{5} << 30;
  constexpr uint64_t kMark = (uint64_t{9} << 29) + 7;  // 4.5 GiB and a bit
  ASSERT_NO_FATAL_FAILURE(MakeSparseFile(file, kSize));
  std::FILE* out = os::OpenFile(file, "r+b");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(::fseeko(out, static_cast<off_t>(kMark), SEEK_SET), 0);
  ASSERT_TRUE(os::WriteFile(out, "mark", 4));
  ASSERT_TRUE(os::CloseFile(out));

  FileReader reader;
  ASSERT_TRUE(reader.Open(file));
  EXPECT_EQ(reader.Size(), static_cast<int64_t>(kSize));
  char buffer[4] = {};
  ASSERT_TRUE(reader.ReadAt(kMark, buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "mark");
  EXPECT_TRUE(reader.ReadAt(kSize - 1, buffer, 1));
  EXPECT_EQ(buffer[0], 0);
  EXPECT_FALSE(reader.ReadAt(kSize, buffer, 1));
  reader.Close();
  fs::remove(file);
}

TEST(Text, OpenHttpsUrlRefusesEverythingButHttps) {
  for (const char* url : {"http://example.invalid/", "HTTPS://example.invalid/", "/tmp/file.html", "https:/", ""}) {
    EXPECT_FALSE(OpenHttpsUrl(url)) << url;
  }
}

}  // namespace
}  // namespace corvale::launcher
