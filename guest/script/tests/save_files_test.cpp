// The save worker on a real guest thread over the front end's save content,
// rooted at a temporary folder: write, scan, read and delete slot files, and
// a full disk that keeps the earlier save.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "guest/core/threads.h"
#include "guest/platform/saves.h"
#include "guest/script/tests/save_content_fixture.h"
#include "guest/script/save/save.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::save {
namespace {

namespace fs = std::filesystem;

// Drives the save worker through its code word: a test fills the manager's descriptor, posts a
// request code, and waits for the worker to replace it with a completion code that is 9 higher,
// such as 14 for 5. It then checks both the files on disk and the guest tables that the step
// updates. The fixture builds those tables in guest memory and publishes them at fixed addresses
// before any request goes out. A request's fields must be complete before its code is stored, and
// the code must be back at 0 before the next request.
constexpr u32 kDirectory = 6272;
constexpr u32 kSlotSize = 64;

class SaveFilesTest : public script::testing::SaveContentTest {
 protected:
  // The manager's table of functions must be in place before the instance call, which constructs
  // the manager and starts its worker thread. The directory tables can follow, because the worker
  // has no request yet.
  void SetUp() override {
    SaveContentTest::SetUp();
    env.PutTitleText(guest::script::title::kSlotFileFormat, "slot%d");
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82000A10, 0.0f);

    // Entry 4 is the real Dispatch, so posted codes run the actual save steps. Entry 5 is a fake
    // that only records its calls.
    env.PutTitleVtable(guest::script::title::kManagerVtable, {0, AddressOf(guest::core::routine::WorkerThreadSignal), 0, 0, AddressOf(guest::script::routine::Dispatch),
                                        env.AddFake("after").address()});
    manager = env.Call<u32>(AddressOf(guest::script::routine::SaveManagerInstance));

    // The directory lies inside the holder, 6272 bytes in. The 256 bytes after it cover the
    // highest field set here, the word at +104.
    holder = env.Alloc(kDirectory + 256);
    g.Write<u32>(0x824FA3B0, holder);
    dir = holder + kDirectory;
    const u32 limits = env.Alloc(128);
    g.Write<u32>(limits + 116, 24);
    g.Write<u32>(0x824FA3B8, limits);
    owner = env.Alloc(64);
    // The owner's name matches the root name in DescribeSlot and the folder in Slot, so that steps
    // which start from the owner and steps which start from the descriptor meet in the same
    // folder.
    std::strcpy(reinterpret_cast<char*>(g.Host(owner + 8)), "slotA");
    g.Write<u32>(dir + 84, Counted({owner}));
    headers = Block(2, 56);
    g.Write<u32>(dir + 92, headers);
    buffer = Block(kSlotSize, 1);
    g.Write<u32>(dir + 104, Counted({buffer}));
    flags = env.Alloc(8);
    g.Write<u32>(dir + 100, flags);
    data = env.Alloc(kSlotSize);
  }
  void TearDown() override {
    // The manager's exit comes first, so that it still runs with the base fixture's services up.
    env.Call(AddressOf(guest::script::routine::SaveManagerExit));
    ServicesTest::TearDown();
  }
  // Lays out a guest array with its count in the word before the first element and returns the
  // address of that element. Counted({owner}) takes 8 bytes, writes 1 and then the owner, and
  // returns block + 4.
  u32 Counted(std::initializer_list<u32> words) {
    const u32 block = env.Alloc(4 + 4 * static_cast<u32>(words.size()));
    g.Write<u32>(block, static_cast<u32>(words.size()));
    u32 at = block + 4;
    for (const u32 w : words) {
      g.Write<u32>(at, w);
      at += 4;
    }
    return block + 4;
  }
  // A counted array of `count` elements of `size` bytes.
  u32 Block(u32 count, u32 size) {
    const u32 block = env.Alloc(4 + count * size);
    g.Write<u32>(block, count);
    return block + 4;
  }
  // Hands the code to the worker and waits for its completion code.
  u32 Post(u32 code) {
    // The code goes in before the hand-over call wakes the worker, because the worker picks its
    // step by that code.
    StoreCode(g, manager, code);
    g.CallVirtual(manager, kSlotHandOver);
    return Await(code);
  }
  // Polls until the code differs from the one posted, for at most ten seconds. Past that the loop
  // ends with the code unchanged, so a caller that expects 14 sees 5 and fails.
  u32 Await(u32 code) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LoadCode(g, manager) == code && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The completion code is kept here because the reset to 0 below overwrites it.
    const u32 done = LoadCode(g, manager);
    // The worker's loop clears its request flag after the step: the next
    // request waits for the loop to go idle (the flag word has no other
    // hand-over).
    env.Call(AddressOf(guest::core::routine::WorkerThreadWaitIdle), manager);
    StoreCode(g, manager, 0);  // the consumer puts the manager back to idle
    return done;
  }
  // Fills the request for one file of the slotA root. The descriptor holds guest addresses, so the
  // names are first copied into the manager's own buffers. The text may have at most 64 bytes,
  // since it is copied without a bound.
  void DescribeSlot(const char* file, const std::string& bytes) {
    std::strcpy(reinterpret_cast<char*>(g.Host(manager + offsetof(SaveManager, root_name))), "slotA");
    std::strcpy(reinterpret_cast<char*>(g.Host(manager + offsetof(SaveManager, file_name))), file);
    // Clearing first pads a short text with zeros up to the fixed length of 64 and removes what an
    // earlier, longer text left behind.
    std::memset(g.Host(data), 0, kSlotSize);
    std::memcpy(g.Host(data), bytes.data(), bytes.size());
    const u32 desc = manager + offsetof(SaveManager, descriptor);
    g.Write<u32>(desc + offsetof(ContentDescriptor, root), manager + offsetof(SaveManager, root_name));
    g.Write<u32>(desc + offsetof(ContentDescriptor, file), manager + offsetof(SaveManager, file_name));
    g.Write<u32>(desc + offsetof(ContentDescriptor, version), g.Call(guest::core::routine::GetBuildTimeNumber));
    g.Write<u32>(desc + offsetof(ContentDescriptor, data), data);
    g.Write<u32>(desc + offsetof(ContentDescriptor, length), kSlotSize);
    g.Write<u8>(desc + offsetof(ContentDescriptor, create), 1);
  }
  fs::path Slot(const char* file) { return folder / "corvale" / "slotA" / file; }
  // Reads in binary mode so that no byte is translated. A file that can't be opened gives an empty
  // string.
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  u32 manager = 0, holder = 0, dir = 0, owner = 0, headers = 0, buffer = 0, flags = 0, data = 0;
};

TEST_F(SaveFilesTest, WriteScanReadAndDeleteSlotFiles) {
  DescribeSlot("slot1", "header of the first slot");
  g.Write<s32>(manager + offsetof(SaveManager, slot_index), 0);
  g.Write<u32>(manager + offsetof(SaveManager, header_values), 0x12);
  g.Write<u32>(manager + offsetof(SaveManager, header_values) + 4, 0x04);
  g.Write<u32>(manager + offsetof(SaveManager, header_values) + 8, 0x08);
  // The 0xAA fill tells written bytes from untouched ones in both header records.
  std::memset(g.Host(headers), 0xAA, 2 * 56);
  ASSERT_EQ(Post(5), 14u);
  const std::string file = Contents(Slot("slot1"));
  // The file is the 4-byte version word followed by the whole 64-byte block, 68 bytes, however
  // short the text is.
  ASSERT_EQ(file.size(), 4 + kSlotSize);
  const u32 version = g.Call(guest::core::routine::GetBuildTimeNumber);
  // The word is stored big-endian, as in guest memory: its top byte is at 0 and its lowest at 3.
  EXPECT_EQ(static_cast<u8>(file[0]), version >> 24) << "the version word comes first";
  EXPECT_EQ(static_cast<u8>(file[3]), version & 0xFF);
  EXPECT_EQ(file.substr(4, 24), "header of the first slot");
  EXPECT_EQ(g.Read<u8>(headers), 0);
  // The header doesn't keep the order of the values: the first one lands at +12 and the second at
  // +4.
  EXPECT_EQ(g.Read<u32>(headers + 12), 0x12u);
  EXPECT_EQ(g.Read<u32>(headers + 4), 0x04u);
  // Slot index 0 selects the first record, so the second one keeps its fill.
  EXPECT_EQ(g.Read<u32>(headers + 56 + 4), 0xAAAAAAAAu);

  // The scan collects each slot's header; the second slot has no file.
  g.Write<s32>(manager + offsetof(SaveManager, owner_index), 0);
  // The fill covers four records of 56 bytes, more than the two slots, to show that the scan
  // clears what it doesn't fill.
  std::memset(g.Host(manager + offsetof(SaveManager, data_buffer)), 0xEE, 4 * 56);
  ASSERT_EQ(Post(7), 16u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(manager + offsetof(SaveManager, data_buffer))), 24), "header of the first slot");
  for (u32 i = 56; i < 4 * 56; ++i) ASSERT_EQ(g.Read<u8>(manager + offsetof(SaveManager, data_buffer) + i), 0) << i;

  // The read fills the owner's buffer and marks it loaded.
  g.Write<s32>(dir + 52, 0);
  // This request stores code 6 itself, so the test only awaits it. Had the request been refused,
  // the code would still be 0 and Await would return 0 at once instead of 15.
  env.Call(AddressOf(guest::script::routine::RequestSlotRead), dir, 0u, 0u);
  ASSERT_EQ(Await(6), 15u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(buffer)), 24), "header of the first slot");
  EXPECT_EQ(g.Read<u8>(flags), 1);

  DescribeSlot("slot1", "");
  g.Write<u32>(manager + offsetof(SaveManager, descriptor) + offsetof(ContentDescriptor, file), manager + offsetof(SaveManager, file_name));
  ASSERT_EQ(Post(3), 12u);
  EXPECT_FALSE(fs::exists(Slot("slot1")));
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(SaveFilesTest, AFullDiskKeepsTheEarlierSaveAndTheSlotHeader) {
  // The content's main file: with it the space check lets every write through.
  DescribeSlot("slotA", "main");
  ASSERT_EQ(Post(8), 17u);
  DescribeSlot("slot1", "the first save");
  g.Write<s32>(manager + offsetof(SaveManager, slot_index), 0);
  ASSERT_EQ(Post(5), 14u);
  const std::string before = Contents(Slot("slot1"));
  // The first save has already updated this header, so it is filled again to show whether the
  // second save touches it.
  std::memset(g.Host(headers), 0xAA, 56);

  DescribeSlot("slot1", "the second, longer save");
  g.Write<u32>(manager + offsetof(SaveManager, header_values), 0x99);
  // The limit is set after the first save and lifted after the second, so only the second one
  // meets it.
  kernel->LimitWritesForTesting(4);
  // The completion code is 14 here too. The failure shows only in the platform's busy word,
  // checked below.
  ASSERT_EQ(Post(5), 14u);
  kernel->LimitWritesForTesting(std::nullopt);
  EXPECT_TRUE(fs::exists(Slot("slotA")));
  EXPECT_EQ(g.Read<u32>(guest::core::title::kPlatformBusyWord), platform::save_error::kDiskFull);
  EXPECT_EQ(Contents(Slot("slot1")), before) << "byte for byte";
  // A completed save would have put 0x99 here, as the first header value goes to +12.
  EXPECT_EQ(g.Read<u32>(headers + 12), 0xAAAAAAAAu) << "the header stays";
  EXPECT_EQ(g.Read<u8>(headers), 0xAA);
}

}  // namespace
}  // namespace corvale::guest::script::save

namespace corvale::guest::script::save {
namespace {

// The camera flow's wait for the save manager, over the real worker.
TEST_F(SaveFilesTest, TheIdleWaitReturnsOnceTheWorkersCompletionIsConsumed) {
  constexpr u32 kWaitForSaveManagerIdle = AddressOf(guest::script::routine::WaitForSaveManagerIdle);
  constexpr u32 kConsumeCompletion = AddressOf(guest::script::routine::SaveManagerConsumeCompletion);
  // With the consuming call faked, an empty call list proves that the wait doesn't try to consume
  // anything while the code is 0.
  guest::testing::FakeFunction& consume = env.FakeAt(kConsumeCompletion, "consume");
  env.Call(kWaitForSaveManagerIdle, manager);
  EXPECT_TRUE(consume.calls().empty()) << "no request pending: returns at once";

  // The real function has to be back before a request is posted, since it is what returns the code
  // to 0. The fake would leave the completion code standing.
  env.RestoreLinked(kConsumeCompletion);
  DescribeSlot("slot1", "written while the flow waits");
  g.Write<s32>(manager + offsetof(SaveManager, slot_index), 0);
  // Post would consume the completion itself, so the request is handed over directly and the wait
  // under test is left to do it.
  HandOver(g, manager, 5);
  env.Call(kWaitForSaveManagerIdle, manager);
  EXPECT_EQ(LoadCode(g, manager), 0u);
  EXPECT_EQ(Contents(Slot("slot1")).substr(4, 28), "written while the flow waits");
  // The code can be 0 while the worker's loop is still finishing its step, so the test waits for
  // the loop before it ends.
  env.Call(AddressOf(guest::core::routine::WorkerThreadWaitIdle), manager);
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::save
