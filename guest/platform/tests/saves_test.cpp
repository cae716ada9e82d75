/*
 * Runs the save routines against a real temporary folder and a scripted storage device, then
 * judges them by guest memory, by the files on disk and by the selector calls they caused. A test
 * usually builds a request in guest memory, calls a routine with its address, reads the error word
 * and checks that the content was closed again. Device id, chosen flag, error word and sign-in
 * mask live in guest memory and carry over from one call to the next within a test. Where a check
 * depends on one of them, the test first writes it to a value that the routine must change or must
 * leave alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "guest/platform/saves.h"
#include "guest/platform/services_setup.h"
#include "guest/platform/tests/services_fixture.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {
namespace {

namespace fs = std::filesystem;
namespace xam = console;

// A 64-bit value, so that 5 * kGiB stays 5368709120 instead of wrapping at 32 bits.
constexpr u64 kGiB = u64{1} << 30;

// Adds to the services fixture the guest strings and words the save routines work from, helpers
// that build requests, and a record of each time the device selector was shown.
class SavesTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first: it creates the kernel and the content folder, and it
    // resets the storage script that Script replaces below.
    ServicesTest::SetUp();
    env.PutTitleText(guest::platform::title::kContentRoot, "save:");
    env.PutTitleText(guest::core::title::kLanguageSecondFormat, "corvale");
    env.PutTitle<u16>(guest::platform::title::kDisplayNameFormat, 0);  // an empty wide text
    env.PutTitleText(guest::platform::title::kDirectoryFormat, "save:\\%s");
    // Takes the directory and then the file, so "slot1" and "game.sav" give save:\slot1\game.sav.
    env.PutTitleText(guest::platform::title::kFilePathFormat, "save:\\%s\\%s");
    env.PutTitleText(guest::platform::title::kPatternWithName, "save:\\%s\\*");
    env.PutTitleText(guest::platform::title::kPattern, "save:\\*");
    env.PutTitleText(guest::core::title::kPathSeparators, ".");
    env.PutTitleText(guest::platform::title::kSkipName2, "..");
    // This value means that no search is running; the enumeration test expects the word to return
    // to it when the listing ends.
    g.Write<u32>(guest::platform::title::kFindHandle, 0xFFFFFFFF);
    // Bit n of the mask stands for user n being signed in, so 1 signs in user 0 alone. With the
    // bit clear, a save ends with error 12.
    g.Write<u16>(guest::core::title::kSlotNameMask, 1);
    Script({});
  }

  // Takes the script by value because it puts its own recorder in on_selector, whatever the test
  // passed. The recorder captures this fixture, so it must not outlive it; the base TearDown
  // replaces the script.
  void Script(xam::StorageScript script) {
    script.on_selector = [this](u32 user, u32 flags, u64 bytes) { selectors.push_back({user, flags, bytes}); };
    xam::SetStorageScriptForTesting(script);
  }

  // The save routines leave their outcome in this word, with 0 for success. It keeps its value
  // until something writes it again, so a stale error can also steer the next device selection.
  u32 Error() { return g.Read<u32>(guest::core::title::kPlatformBusyWord); }

  // Builds a request in guest memory and returns its guest address, which is the argument the save
  // routines take. The header word is kept apart from the data and is not counted in length:
  // "saved bytes" has length 11, while the file it produces holds 15 bytes.
  u32 Request(const std::string& directory, const std::string& file, u32 header, const std::string& data,
              bool overwrite = true) {
    const u32 request = env.Alloc(sizeof(SaveRequest));
    auto& r = g.At<SaveRequest>(request);
    r.directory = env.AddText(directory);
    r.file = env.AddText(file);
    r.header = header;
    // The 16 extra bytes give a request with empty data a real buffer too.
    r.data = env.Alloc(static_cast<u32>(data.size()) + 16);
    std::memcpy(g.Host(r.data), data.data(), data.size());
    r.length = static_cast<u32>(data.size());
    r.overwrite = overwrite ? 1 : 0;
    return request;
  }
  // A request whose data buffer of `length` bytes the read fills.
  u32 ReadRequest(const std::string& directory, const std::string& file, u32 header, u32 length) {
    // The buffer starts as zeros, so text found in it afterwards must have come from the read.
    return Request(directory, file, header, std::string(length, '\0'));
  }
  // Uses the request's length rather than a terminator, so zero bytes inside the data are kept.
  std::string Data(u32 request) {
    const auto& r = g.At<SaveRequest>(request);
    return std::string(reinterpret_cast<const char*>(g.Host(r.data)), r.length);
  }

  // Set-up does not create this folder. A test that needs a package to exist beforehand makes it
  // directly on disk, and one that expects a routine to create it can check for it here.
  fs::path Package() { return folder / "corvale"; }
  // Binary mode keeps the header bytes unchanged. A file that cannot be opened gives an empty
  // string, the same as an empty file.
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every operation leaves the content closed (the enumeration aside).
  void ExpectClosed(const char* after) {
    // The guest's open flag and the kernel's mount are separate states, and an operation has to
    // undo both.
    EXPECT_EQ(g.Read<u8>(guest::platform::title::kContentOpen), 0) << after;
    EXPECT_FALSE(kernel->file_system().IsMounted("save")) << after;
  }

  // The arguments of one selector call; the defaulted comparison lets a test match all three in
  // one check.
  struct Selector {
    u32 user;
    u32 flags;
    u64 bytes;
    bool operator==(const Selector&) const = default;
  };
  // Grows by one entry for each selector shown, so an empty list proves that a device was accepted
  // without asking.
  std::vector<Selector> selectors;
};

// Code 0 gives 11 just like the unlisted 80 and 0xFFFFFFFF, so it is not mapped to success.
// Callers should not pass it expecting error 0.
TEST_F(SavesTest, MapPlatformErrorGivesTheSaveErrorOfEachCode) {
  const std::pair<u32, u32> table[] = {{2, 6},   {3, 6},    {123, 6},  {5, 1},  {112, 4}, {183, 10},
                                       {1167, 2}, {1392, 7}, {1393, 3}, {0, 11}, {80, 11}, {0xFFFFFFFF, 11}};
  for (auto [code, error] : table) EXPECT_EQ(MapPlatformError(code), error) << code;
}

// Each row sets the guest state, runs one selection and checks what is left behind. The rows pin
// the boundary for room: 5000 bytes asked with 5000 free keeps the device, while 5001 shows the
// selector. They also pin the flags: force gives 0x200, and allow adds 0x100 to make 0x300.
TEST_F(SavesTest, SelectStorageDeviceFollowsTheSelectionRules) {
  // The rows name their fields, and C++ requires those names in declaration order, so moving a
  // field here means reordering the rows as well.
  struct Row {
    const char* what;
    u32 device = 0;
    u8 chosen = 0;
    u32 error = 0;
    u16 user = 0;
    u32 bytes = 0;
    u8 force = 0;
    u8 allow = 0;
    xam::StorageScript script = {};
    // Serves twice: it is the expected return value and also the device id expected in guest
    // memory afterwards, 0 when no device is held.
    u32 result;
    u32 error_after;
    std::optional<u32> flags_shown;  // nothing: no selector
    u8 chosen_after;
  } rows[] = {
      {.what = "a chosen device answers at once", .device = 1, .chosen = 1, .error = 6, .bytes = 0x7FFFFFFF,
       .script = {.free_bytes = 0}, .result = 1, .error_after = 0, .flags_shown = {}, .chosen_after = 1},
      {.what = "force shows the selector", .device = 1, .chosen = 1, .force = 1, .result = 1, .error_after = 0,
       .flags_shown = 0x200, .chosen_after = 1},
      {.what = "force and allow", .device = 1, .chosen = 1, .force = 1, .allow = 1, .result = 1, .error_after = 0,
       .flags_shown = 0x300, .chosen_after = 1},
      {.what = "no room asked of a device not marked present", .device = 1, .result = 1, .error_after = 0,
       .flags_shown = 0, .chosen_after = 1},
      {.what = "free bytes exactly enough keep the device", .device = 1, .error = 6, .bytes = 5000,
       .script = {.free_bytes = 5000}, .result = 1, .error_after = 0, .flags_shown = {}, .chosen_after = 0},
      {.what = "too little room asks again", .device = 1, .bytes = 5001, .script = {.free_bytes = 5000}, .result = 1,
       .error_after = 0, .flags_shown = 0, .chosen_after = 1},
      {.what = "the active user is not signed in", .user = 2, .result = 0, .error_after = 12, .flags_shown = {},
       .chosen_after = 0},
      {.what = "a user of 32 has no bit", .user = 40, .result = 0, .error_after = 12, .flags_shown = {},
       .chosen_after = 0},
      {.what = "the selector does not start", .error = 6, .script = {.selector_start = 5}, .result = 0,
       .error_after = 6, .flags_shown = {}, .chosen_after = 0},
      {.what = "cancelled without a device", .script = {.selector_result = 1223}, .result = 0, .error_after = 2,
       .flags_shown = 0, .chosen_after = 0},
      {.what = "cancelled keeps the previous device", .device = 1, .force = 1, .script = {.selector_result = 1223},
       .result = 1, .error_after = 0, .flags_shown = 0x200, .chosen_after = 0},
      {.what = "a full disk forgets the device", .device = 1, .chosen = 1, .error = 4,
       .script = {.selector_result = 1223}, .result = 0, .error_after = 2, .flags_shown = 0, .chosen_after = 1},
  };
  for (const Row& row : rows) {
    // Entries left from an earlier row would break the check for exactly one selector call.
    selectors.clear();
    Script(row.script);
    g.Write<u32>(guest::platform::title::kStorageDeviceId, row.device);
    g.Write<u8>(guest::platform::title::kStorageDeviceChosen, row.chosen);
    // Starts at 0, so a 1 found afterwards was set by this row's selector.
    g.Write<u8>(guest::platform::title::kStorageSelected, 0);
    g.Write<u32>(guest::core::title::kPlatformBusyWord, row.error);
    g.Write<u16>(guest::core::title::kActiveUserIndex, row.user);
    EXPECT_EQ(SelectStorageDevice(g, row.bytes, row.force, row.allow), row.result) << row.what;
    EXPECT_EQ(Error(), row.error_after) << row.what;
    EXPECT_EQ(g.Read<u8>(guest::platform::title::kStorageDeviceChosen), row.chosen_after) << row.what;
    EXPECT_EQ(g.Read<u32>(guest::platform::title::kStorageDeviceId), row.result) << row.what;
    // An empty optional means no selector, whereas a held 0 means a selector shown with no flags;
    // the two must not be merged.
    if (row.flags_shown) {
      // Stops the test before selectors[0] is read from an empty list.
      ASSERT_EQ(selectors.size(), 1u) << row.what;
      EXPECT_EQ(selectors[0], (Selector{row.user, *row.flags_shown, row.bytes})) << row.what;
      // Follows the selector's own result, not the returned device: a cancelled selector can still
      // return the previous device 1, yet this flag stays 0.
      EXPECT_EQ(g.Read<u8>(guest::platform::title::kStorageSelected), row.script.selector_result == 0 ? 1 : 0) << row.what;
    } else {
      EXPECT_TRUE(selectors.empty()) << row.what;
    }
  }
}

// Follows one device from being chosen, through its removal, to the reset of the state; each step
// relies on the state the step before it left.
TEST_F(SavesTest, TheDeviceNotificationAndTheQueriesOfTheChosenDevice) {
  Script({.free_bytes = 5 * kGiB});
  EXPECT_EQ(StorageFreeBytes(g), 0u) << "no device chosen";
  ASSERT_EQ(SaveContentSelectDevice(g), 1u);
  // 5 GiB does not fit the 32-bit answer, so the query reports at most 0x7FFFFFFF.
  EXPECT_EQ(StorageFreeBytes(g), 0x7FFFFFFFu);
  EXPECT_EQ(g.CallAt<u8>(AddressOf(guest::platform::routine::GetPlatformFlagByte)), 1);
  EXPECT_EQ(StorageWasSelected(g), 1);
  // The arguments combine as 100 + 10 * 3 = 130 bytes of data, and the answer is twice the content
  // size for that amount.
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::platform::routine::StorageSpaceForSave), 100u, 10u, 3u),
            2 * xam::ContentSizeForData(g, 130, 1));

  // With the device present, the check must leave both the chosen flag and the error word as they
  // were.
  CheckStorageDevice(g);
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kStorageDeviceChosen), 1);
  EXPECT_EQ(Error(), 0u);
  // Once the device is gone, the same check clears the chosen flag and sets error 2, after which
  // the free-bytes query answers 0 again.
  Script({.present = false});
  CheckStorageDevice(g);
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kStorageDeviceChosen), 0);
  EXPECT_EQ(Error(), 2u);
  EXPECT_EQ(StorageFreeBytes(g), 0u);

  EXPECT_EQ(StorageStateReset(g), 1u);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kStorageDeviceId), 0u);
  CheckStorageDevice(g);
  EXPECT_EQ(Error(), 2u) << "no device at all";
}

TEST_F(SavesTest, AWriteReadsBackAndEveryOperationClosesTheContent) {
  const u32 write = Request("slot1", "game.sav", 0xC0FFEE01, "saved bytes");
  g.Call(guest::platform::routine::SaveContentWrite, write);
  EXPECT_EQ(Error(), 0u);
  ExpectClosed("write");
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kAwardsEnabled), 1);
  // The header word is stored ahead of the data with its high byte first, so 0xC0FFEE01 becomes
  // the bytes C0 FF EE 01.
  EXPECT_EQ(Contents(Package() / "slot1" / "game.sav"), std::string("\xC0\xFF\xEE\x01", 4) + "saved bytes");
  // A successful write leaves a copy of the 308-byte descriptor as the last transfer.
  EXPECT_EQ(std::memcmp(g.Host(guest::platform::title::kLastTransfer), g.Host(guest::platform::title::kDescriptor), 308), 0);

  // The write left this flag at 1; clearing it shows that a successful read sets it by itself.
  g.Write<u8>(guest::platform::title::kAwardsEnabled, 0);
  const u32 read = ReadRequest("slot1", "game.sav", 0xC0FFEE01, 11);
  g.Call(guest::platform::routine::SaveContentRead, read);
  EXPECT_EQ(Error(), 0u);
  ExpectClosed("read");
  EXPECT_EQ(Data(read), "saved bytes");
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kAwardsEnabled), 1);

  // Only the header differs from the stored one, so the refusal comes from comparing that word and
  // not from the path or the length.
  const u32 other = ReadRequest("slot1", "game.sav", 0xC0FFEE02, 11);
  g.Call(guest::platform::routine::SaveContentRead, other);
  EXPECT_EQ(Error(), 7u) << "the header word differs";
  ExpectClosed("mismatched read");

  const u32 missing = ReadRequest("slot1", "none.sav", 0xC0FFEE01, 4);
  g.Call(guest::platform::routine::SaveContentRead, missing);
  EXPECT_EQ(Error(), 6u);
  ExpectClosed("read of a missing file");

  const u32 empty = Request("slot1", "empty.sav", 7, "");
  g.Call(guest::platform::routine::SaveContentWrite, empty);
  EXPECT_EQ(Error(), 0u);
  // A save without data still has its four header bytes. The explicit length 4 is needed because
  // the literal starts with zero bytes.
  EXPECT_EQ(Contents(Package() / "slot1" / "empty.sav"), std::string("\0\0\0\x07", 4));

  EXPECT_EQ(g.CallAt<u8>(AddressOf(guest::platform::routine::SaveContentFileExists), env.AddText("slot1"), env.AddText("game.sav")), 1);
  EXPECT_EQ(g.CallAt<u8>(AddressOf(guest::platform::routine::SaveContentFileExists), env.AddText("slot1"), env.AddText("gone.sav")), 0);
  ExpectClosed("file exists");
}

// The refusal concerns the package folder, not the file: the package is empty here, yet a write
// without overwrite ends with error 10 and creates nothing inside it.
TEST_F(SavesTest, CreateNewRefusesAnExistingPackage) {
  fs::create_directories(Package());
  g.Call(guest::platform::routine::SaveContentWrite, Request("slot1", "game.sav", 1, "x", false));
  EXPECT_EQ(Error(), 10u);
  ExpectClosed("create new");
  EXPECT_FALSE(fs::exists(Package() / "slot1"));

  g.Call(guest::platform::routine::SaveContentWrite, Request("slot1", "game.sav", 1, "x", true));
  EXPECT_EQ(Error(), 0u) << "overwrite opens it";
}

TEST_F(SavesTest, AFailedDataWriteKeepsTheEarlierSaveByteForByte) {
  g.Call(guest::platform::routine::SaveContentWrite, Request("slot1", "game.sav", 0x11111111, "the first save"));
  ASSERT_EQ(Error(), 0u);
  const std::string before = Contents(Package() / "slot1" / "game.sav");

  kernel->LimitWritesForTesting(4);  // the header fits, the data finds the disk full
  // Cleared so that the check below can tell a failed write, which leaves it at 0, from a
  // successful one, which sets it to 1.
  g.Write<u8>(guest::platform::title::kAwardsEnabled, 0);
  g.Call(guest::platform::routine::SaveContentWrite, Request("slot1", "game.sav", 0x22222222, "the second, longer save"));
  // The limit has to be lifted before the last write of this test, which must succeed.
  kernel->LimitWritesForTesting(std::nullopt);
  EXPECT_EQ(Error(), 4u);
  ExpectClosed("failed write");
  // Comparing the whole file covers the header too: it still fitted within the limit, but must not
  // have replaced the old one.
  EXPECT_EQ(Contents(Package() / "slot1" / "game.sav"), before);
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kAwardsEnabled), 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Package() / "slot1")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"game.sav"}) << "no temporary file is left";

  g.Call(guest::platform::routine::SaveContentWrite, Request("slot1", "game.sav", 0x22222222, "again"));
  EXPECT_EQ(Error(), 0u) << "the full disk forgot the device; the selector chose it again";
}

TEST_F(SavesTest, PathsThatLeaveTheContentAreRefused) {
  // The target folder really exists, so a write that escaped would leave a file there for the
  // checks at the end to find.
  fs::create_directories(folder / "outside");
  // Three ways out: climbing up to a sibling folder, climbing to the parent, and naming another
  // mount.
  for (const char* directory : {"..\\..\\outside", "..", "game:\\data"}) {
    // Without this reset, the error 6 of one path could pass for the result of the next.
    g.Write<u32>(guest::core::title::kPlatformBusyWord, 0);
    g.Call(guest::platform::routine::SaveContentWrite, Request(directory, "evil.sav", 1, "x"));
    EXPECT_EQ(Error(), 6u) << directory;
    ExpectClosed(directory);
  }
  EXPECT_FALSE(fs::exists(folder / "outside" / "evil.sav"));
  EXPECT_FALSE(fs::exists(folder / "evil.sav"));
}

TEST_F(SavesTest, DeleteRemovesOneFileOrTheWholePackage) {
  g.Call(guest::platform::routine::SaveContentWrite, Request("slot1", "a.sav", 1, "a"));
  g.Call(guest::platform::routine::SaveContentWrite, Request("slot1", "b.sav", 1, "b"));
  ASSERT_TRUE(fs::exists(Package() / "slot1" / "b.sav"));

  g.Call(guest::platform::routine::SaveContentDelete, Request("slot1", "a.sav", 0, ""));
  EXPECT_EQ(Error(), 0u);
  // The two writes left the flag at 1, so the 0 comes from the delete.
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kAwardsEnabled), 0);
  ExpectClosed("file delete");
  EXPECT_FALSE(fs::exists(Package() / "slot1" / "a.sav"));
  EXPECT_TRUE(fs::exists(Package() / "slot1" / "b.sav"));

  g.Call(guest::platform::routine::SaveContentDelete, Request("slot1", "missing.sav", 0, ""));
  EXPECT_EQ(Error(), 0u) << "a file delete always ends with error 0";

  // When directory and file both carry the package's name, the delete takes the whole package,
  // including b.sav, which the earlier file delete had spared.
  g.Call(guest::platform::routine::SaveContentDelete, Request("corvale", "corvale", 0, ""));
  EXPECT_EQ(Error(), 0u);
  EXPECT_FALSE(fs::exists(Package()));
  // Deleting a missing package reports error 6, unlike deleting a missing file, which ends with 0.
  g.Call(guest::platform::routine::SaveContentDelete, Request("corvale", "corvale", 0, ""));
  EXPECT_EQ(Error(), 6u) << "no package to delete";
}

TEST_F(SavesTest, EnumerationListsTheFilesWithoutTheSkippedNames) {
  // Written as b and then a, while the listing is expected as a and then b, so the result does not
  // follow the order of writing.
  g.Call(guest::platform::routine::SaveContentWrite, Request("slot1", "b.sav", 1, "b"));
  g.Call(guest::platform::routine::SaveContentWrite, Request("slot1", "a.sav", 1, "a"));
  fs::create_directories(Package() / "empty");
  const u32 name = env.AddText("slot1");
  const u32 out_name = env.Alloc(256);
  const u32 out_time = env.Alloc(8);

  std::vector<std::string> found;
  // The same arguments go in each time because the search keeps its place in guest memory. The
  // first call opens the content, and the call that finds nothing more returns a value other than
  // 1 and closes it, so a caller has to run the loop to its end.
  while (g.Call(guest::platform::routine::SaveContentEnumerateNext, name, out_name, out_time) == 1) {
    found.push_back(reinterpret_cast<const char*>(g.Host(out_name)));
    EXPECT_EQ(g.Read<u8>(guest::platform::title::kContentOpen), 1) << "the content stays open between files";
    EXPECT_EQ(g.Read<u8>(guest::platform::title::kEnumerationActive), 1);
    const u64 ticks = u64{g.Read<u32>(out_time)} << 32 | g.Read<u32>(out_time + 4);
    EXPECT_GT(ticks, u64{0x01D0000000000000}) << "a last-write time after 2015, high word first";
  }
  // The names come back without their extension: a.sav is listed as "a".
  EXPECT_EQ(found, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kFindHandle), 0xFFFFFFFFu);
  EXPECT_EQ(g.Read<u8>(guest::platform::title::kEnumerationActive), 0);
  EXPECT_EQ(Error(), 0u);
  ExpectClosed("enumeration end");

  EXPECT_EQ(g.CallAt<u8>(AddressOf(guest::platform::routine::SaveContentEnumerateNext), env.AddText("empty"), out_name, out_time), 0)
      << "a folder with only the skipped names";
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kFindHandle), 0xFFFFFFFFu);
  ExpectClosed("empty enumeration");
}

// Covers the three answers in turn: a missing package is created and 0 returned, a package without
// its main file returns the space needed, and a package with its main file returns 0.
TEST_F(SavesTest, QuerySpaceNeededCreatesTheMissingPackage) {
  Script({.free_bytes = kGiB});
  g.Write<u8>(guest::platform::title::kStorageDeviceChosen, 0);
  const u32 name = env.AddText("corvale");
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::platform::routine::SaveContentQuerySpaceNeeded), name, 0u, 1000u, 4u, 100u), 0u)
      << "no device chosen yet: the selection chooses it, then the package is created";
  EXPECT_EQ(Error(), 0u);
  EXPECT_TRUE(fs::is_directory(Package()));
  ExpectClosed("query");

  // The sizes combine as 1000 + 4 * 100 = 1400 bytes, and the need is twice the content size for
  // that.
  const u32 need = 2 * xam::ContentSizeForData(g, 1400, 1);
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::platform::routine::SaveContentQuerySpaceNeeded), name, 0u, 1000u, 4u, 100u), need)
      << "the package exists without its main file";
  // The main file is the one that has the same name as the package.
  g.Call(guest::platform::routine::SaveContentWrite, Request("corvale", "corvale", 1, "main"));
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::platform::routine::SaveContentQuerySpaceNeeded), name, 0u, 1000u, 4u, 100u), 0u);
  ExpectClosed("query with the main file");

  // With the package gone and just 100 bytes free, the query returns the need instead of 0, sets
  // error 4 and leaves no folder behind.
  fs::remove_all(Package());
  Script({.free_bytes = 100});
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::platform::routine::SaveContentQuerySpaceNeeded), name, 0u, 1000u, 4u, 100u), need) << "no room for it";
  EXPECT_EQ(Error(), 4u);
  EXPECT_FALSE(fs::exists(Package()));
}

// Nobody is signed in until the profile's poll has run; the program's own
// platform-services set-up (the profile reset at its address among its steps)
// registers the poll for the sign-in notification, so a signed-in player's
// save goes through.
TEST_F(SavesTest, ASignedInProfileSavesThroughTheProgramsOwnSetUp) {
  // Undoes the sign-in bit that SetUp wrote, so that the bit can return only through the poll.
  g.Write<u16>(guest::core::title::kSlotNameMask, 0);
  const u32 save = Request("slot1", "game.sav", 0xC0FFEE01, "saved bytes");
  g.Call(guest::platform::routine::SaveContentWrite, save);
  ASSERT_EQ(Error(), 12u) << "not signed in yet";

  // The order matters: set-up registers the poll, the listener then gives the pump something to
  // read from, and the pump delivers the sign-in notification.
  SetUpPlatformServices(g);
  g.Write<u32>(guest::core::title::kSystemListener, g.Call(guest::console::routine::CreateNotificationListener, u64{0xEF}));
  g.Call(guest::core::routine::PumpSystemEvents);
  ASSERT_EQ(g.Read<u16>(guest::core::title::kSlotNameMask) & 1, 1) << "the poll ran on the notification";

  // Sends the very same request that ended with error 12 above, so the sign-in state is what makes
  // the difference.
  g.Call(guest::platform::routine::SaveContentWrite, save);
  EXPECT_EQ(Error(), 0u);
  EXPECT_EQ(Contents(Package() / "slot1" / "game.sav"), std::string("\xC0\xFF\xEE\x01", 4) + "saved bytes");
}

TEST_F(SavesTest, NotSignedInAndWritingWhileOpenForReading) {
  g.Write<u16>(guest::core::title::kSlotNameMask, 0);
  g.Call(guest::platform::routine::SaveContentWrite, Request("slot1", "game.sav", 1, "x"));
  EXPECT_EQ(Error(), 12u);

  g.Write<u16>(guest::core::title::kSlotNameMask, 1);
  fs::create_directories(Package());
  // Leaves the content open on purpose. Modes 1 and 2 count as the same direction and may follow
  // each other; mode 0 is refused while the content is open, without setting an error.
  ASSERT_EQ(SaveContentCreate(g, 1, 0, 0), 1);
  EXPECT_EQ(SaveContentCreate(g, 2, 0, 0), 1) << "the same direction";
  EXPECT_EQ(SaveContentCreate(g, 0, 0, 0), 0) << "the other direction";
  EXPECT_EQ(Error(), 0u);
  // The write meets content that is still open for reading: it ends with error 11 and closes that
  // content as well.
  g.Call(guest::platform::routine::SaveContentWrite, Request("slot1", "game.sav", 1, "x"));
  EXPECT_EQ(Error(), 11u);
  ExpectClosed("write while open for reading");

  // Signs the user out in the profile while the guest's mask still has its bit set, so the read
  // gets past the sign-in check that gives error 12 and fails later with error 1.
  profile.users[0].signin_state = 0;
  ASSERT_EQ(SaveContentInit(g), 1u);
  g.Call(guest::platform::routine::SaveContentRead, ReadRequest("slot1", "game.sav", 1, 1));
  EXPECT_EQ(Error(), 1u) << "only the creator may read";
}

}  // namespace
}  // namespace corvale::guest::platform
