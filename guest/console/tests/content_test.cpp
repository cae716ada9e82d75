// The content, pad and profile stand-ins over a running kernel: writes to
// content devices, searches, the pad packet numbers and the local profile.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "guest/console/platform.h"
#include "guest/console/system_services.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/kernel/kernel.h"

namespace corvale::guest::console {
namespace {

namespace fs = std::filesystem;
using qel::kernel::GetLastError;
using qel::kernel::Kernel;
using qel::kernel::PadReading;

class ContentFilesTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    auto created = Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    folder = fs::temp_directory_path() / ("corvale-content-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "pkg" / "sub");
    fs::create_directories(folder / "game");
    // The third argument makes this a content device, which can be written to. "game" is mounted
    // without it, and the tests expect creating and deleting there to be refused.
    ASSERT_TRUE(kernel->file_system().Mount("save", folder / "pkg", true));
    ASSERT_TRUE(kernel->file_system().Mount("game", folder / "game"));
  }
  void TearDown() override {
    kernel.reset();
    fs::remove_all(folder);
  }
  u32 Open(const std::string& path, u32 disposition) {
    return CreateFile(g, env.AddText(path), qel::kernel::kGenericWrite, 0, 0, disposition, 0x80, 0);
  }
  // The extra byte keeps the allocation above zero for an empty text. The result tells whether
  // WriteFile succeeded; the count it writes is not checked.
  bool Write(u32 file, const std::string& bytes) {
    const u32 buffer = env.Alloc(static_cast<u32>(bytes.size()) + 1);
    std::memcpy(g.Host(buffer), bytes.data(), bytes.size());
    return WriteFile(g, file, buffer, static_cast<u32>(bytes.size()), env.Alloc(4), 0) != 0;
  }
  // A missing file also reads as an empty string, so use fs::exists to test for absence.
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Lists the names in the order the search returns them, so tests compare order as well as
  // content. A pattern without a match gives an empty list.
  std::vector<std::string> Find(const std::string& pattern) {
    std::vector<std::string> names;
    const u32 data = env.Alloc(qel::kernel::kFindDataSize);
    const u32 find = FindFirstFile(g, env.AddText(pattern), data);
    if (find == qel::kernel::kInvalidHandle) return names;
    // The first name is already in the record after FindFirstFile, so it is taken before
    // FindNextFile overwrites it.
    do {
      names.emplace_back(reinterpret_cast<const char*>(g.Host(data + qel::kernel::kFindDataName)));
    } while (FindNextFile(g, find, data) != 0);
    // 18 means no more files, so the search ended normally. It is checked before CloseHandle,
    // which could change the last error.
    EXPECT_EQ(GetLastError(), 18u);
    CloseHandle(g, find);
    return names;
  }

  std::unique_ptr<Kernel> kernel;
  fs::path folder;
};

// Follows one save through its life: written beside the old file, swapped in on close, then
// deleted. In between come the creations that must be refused.
TEST_F(ContentFilesTest, AWrittenFileReplacesTheOldOneOnlyWhenItsHandleCloses) {
  std::ofstream(folder / "pkg" / "a.sav") << "old";
  const u32 file = Open("save:\\a.sav", qel::kernel::kCreateAlways);
  ASSERT_NE(file, qel::kernel::kInvalidHandle);
  ASSERT_TRUE(Write(file, "new "));
  ASSERT_TRUE(Write(file, "bytes"));
  EXPECT_EQ(Contents(folder / "pkg" / "a.sav"), "old") << "not before the close";
  // At the root of a device the search lists no "." and "..", while in a subfolder it does, as the
  // wildcard test shows.
  EXPECT_EQ(Find("save:\\*"), (std::vector<std::string>{"a.sav", "sub"})) << "the temporary file is not listed";
  ASSERT_EQ(CloseHandle(g, file), 1u);
  EXPECT_EQ(Contents(folder / "pkg" / "a.sav"), "new bytes");

  // Creating as new must fail while the file exists; 80 is the platform's "file exists" error.
  EXPECT_EQ(Open("save:\\a.sav", qel::kernel::kCreateNew), qel::kernel::kInvalidHandle);
  EXPECT_EQ(GetLastError(), 80u);
  struct Refused {
    const char* path;
    u32 error;
  } refused[] = {{"game:\\x.sav", 3}, {"save:\\..\\x.sav", 3}, {"save:\\none\\x.sav", 3}, {"save:\\sub", 5}};
  // Error 3 (path not found) covers a device that is not content, a path that climbs out of its
  // device and a missing folder. Error 5 (access denied) is for a name that is already a folder.
  for (const Refused& r : refused) {
    EXPECT_EQ(Open(r.path, qel::kernel::kCreateAlways), qel::kernel::kInvalidHandle) << r.path;
    EXPECT_EQ(GetLastError(), r.error) << r.path;
  }
  // These are the places where a wrongly accepted path would have left its file; "save:\..\x.sav"
  // would land in the parent of "pkg".
  EXPECT_FALSE(fs::exists(folder / "game" / "x.sav"));
  EXPECT_FALSE(fs::exists(folder / "x.sav"));

  EXPECT_EQ(DeleteFile(g, env.AddText("save:\\a.sav")), 1u);
  EXPECT_FALSE(fs::exists(folder / "pkg" / "a.sav"));
  EXPECT_EQ(DeleteFile(g, env.AddText("save:\\a.sav")), 0u);
  EXPECT_EQ(GetLastError(), 2u);
  // Written through the host, since the device itself refuses writes.
  std::ofstream(folder / "game" / "keep.bin") << "k";
  EXPECT_EQ(DeleteFile(g, env.AddText("game:\\keep.bin")), 0u) << "only content may be deleted";
  EXPECT_TRUE(fs::exists(folder / "game" / "keep.bin"));
}

// Matching ignores case but the order does not: "A1.SAV" comes before "a1.bak" because capitals
// sort first by byte value. The empty result for "save:\*.sav" shows that a search does not go
// down into "sub".
TEST_F(ContentFilesTest, SearchesMatchWildcardsWithoutCase) {
  for (const char* name : {"A1.SAV", "a2.sav", "b1.sav", "a1.bak"}) std::ofstream(folder / "pkg" / "sub" / name) << "x";
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"save:\\sub\\*", {".", "..", "A1.SAV", "a1.bak", "a2.sav", "b1.sav"}},
      {"save:\\sub\\a?.sav", {"A1.SAV", "a2.sav"}},
      {"save:\\sub\\*.BAK", {"a1.bak"}},
      {"save:\\sub\\c*", {}},
      {"save:\\*.sav", {}},
      {"game:\\*", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.pattern), c.names) << c.pattern;
}

// A pad source with at most one pad, at user 1. It keeps the motor speeds it is given so that the
// test can compare them.
struct OnePad final : qel::kernel::PadSource {
  std::optional<PadReading> pad;
  bool motors = true;
  std::vector<std::pair<u16, u16>> speeds;
  std::optional<PadReading> ReadPad(u32 user) override { return user == 1 ? pad : std::nullopt; }
  bool CanVibrate(u32) override { return motors; }
  void SetMotors(u32, u16 left, u16 right) override { speeds.emplace_back(left, right); }
};

// The packet number lets a title see whether anything changed since its last read, so it has to
// stay for equal readings and go up by one for a different one.
TEST_F(ContentFilesTest, PadReadsNumberTheirPacketsByChange) {
  OnePad pads;
  kernel->SetPlatformServices({&pads, nullptr, nullptr});
  const u32 state = env.Alloc(16);
  // User 1 has no reading yet, which answers 1167 (not connected). User 4, below, is outside the
  // range and answers 160 (bad arguments) instead.
  EXPECT_EQ(XInputGetState(g, 1, state), 1167u);
  pads.pad = PadReading{.buttons = 0x1000, .left_x = -5};
  ASSERT_EQ(XInputGetState(g, 1, state), 0u);
  const u32 first = g.Read<u32>(state);
  EXPECT_EQ(g.Read<u16>(state + 4), 0x1000);
  EXPECT_EQ(g.Read<s16>(state + 8), -5);
  XInputGetState(g, 1, state);
  EXPECT_EQ(g.Read<u32>(state), first) << "the same state keeps its packet";
  pads.pad->right_trigger = 9;
  XInputGetState(g, 1, state);
  EXPECT_EQ(g.Read<u32>(state), first + 1);
  EXPECT_EQ(XInputGetState(g, 4, state), 160u);

  const u32 capabilities = env.Alloc(20);
  ASSERT_EQ(XamInputGetCapabilities(g, 1, 1, capabilities), 0u);
  // The motor field reads full range because CanVibrate answers true here.
  EXPECT_EQ(g.Read<u16>(capabilities + 16), 0xFFFF);
  EXPECT_EQ(XamInputGetCapabilities(g, 0, 1, capabilities), 1167u);
  const u32 speeds = env.Alloc(4);
  // Two 16-bit words, left motor then right; they must reach the pad source unscaled and in that
  // order.
  g.Write<u16>(speeds, 17000);
  g.Write<u16>(speeds + 2, 13500);
  EXPECT_EQ(XamInputSetState(g, 1, speeds), 0u);
  EXPECT_EQ(pads.speeds, (std::vector<std::pair<u16, u16>>{{17000, 13500}}));
}

TEST_F(ContentFilesTest, WithoutAProfileSourceTheLocalProfileIsSignedInAtUserZero) {
  ASSERT_TRUE(GetProfileSettings().name.Set(std::string("A very long player name")));
  EXPECT_EQ(XamUserGetSigninState(g, 0), 1u);
  EXPECT_EQ(XamUserGetSigninState(g, 1), 0u);
  const u32 name = env.Alloc(48);
  ASSERT_EQ(XamUserGetName(g, 0, name, 48), 0u);
  // The name is cut to 15 characters and a terminator, although the buffer has room for 48 bytes.
  EXPECT_STREQ(reinterpret_cast<const char*>(g.Host(name)), "A very long pla");
  EXPECT_EQ(XamUserGetName(g, 1, name, 48), 1245u);

  const u32 ids = env.Alloc(4);
  const u32 size = env.Alloc(4);
  g.Write<u32>(ids, kSettingVibration);
  // A first call without a buffer asks for the size: it fails with 122 (buffer too small) and
  // writes the 48 bytes needed.
  EXPECT_EQ(XamUserReadProfileSettings(g, 0, 0, 1, ids, size, 0, 0), 122u);
  EXPECT_EQ(g.Read<u32>(size), 48u);
  const u32 buffer = env.Alloc(48);
  const u32 completion = env.Alloc(kCompletionSize);
  // Set to pending beforehand, so the 0 found afterwards proves that the call itself completed the
  // request, even though it returned pending.
  g.Write<u32>(completion, kResultPending);
  EXPECT_EQ(XamUserReadProfileSettings(g, 0, 0, 1, ids, size, buffer, completion), kResultPending);
  EXPECT_EQ(g.Read<u32>(completion), 0u) << "completed at once";
  EXPECT_EQ(g.Read<u32>(buffer), 1u);
  // The word at +4 is the guest address of the setting records; in a record the id is at +16 and
  // the value at +32.
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(buffer + 4) + 16), kSettingVibration);
  EXPECT_EQ(g.Read<s32>(g.Read<u32>(buffer + 4) + 32), 1);
  EXPECT_EQ(XamUserReadProfileSettings(g, 0, 2, 1, ids, size, 0, 0), 1245u);
  // The word still held 48 from the calls above, so the 0 was written by this one.
  EXPECT_EQ(g.Read<u32>(size), 0u) << "a signed-out user has nothing to read";
  // The settings outlive the fixture, so the long name is replaced before other tests run.
  ASSERT_TRUE(GetProfileSettings().name.Set(std::string("Player")));
}

}  // namespace
}  // namespace corvale::guest::console
