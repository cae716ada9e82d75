// A save record through the save worker on a real guest thread and the front
// end's save content in a temporary folder: the save op writes the record's
// file, the load op has the worker load it, and the loaded data read back
// fills another session's element.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "guest/core/threads.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/saves.h"
#include "guest/script/save/save.h"
#include "guest/script/save/save_game_op.h"
#include "guest/script/save/save_record.h"
#include "guest/script/save/session_save_context.h"
#include "guest/script/tests/save_content_fixture.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::save {
namespace {

namespace fs = std::filesystem;

// SetUp stores this size in the memory config at +116, and the written file then holds 4 + 256 =
// 260 bytes.
constexpr u32 kCapacity = 256;
// The worker's file starts with this many bytes ahead of the record's data, so the save header
// begins at byte 4 of the file.
constexpr u32 kStampSize = 4;

class SaveRecordFilesTest : public script::testing::SaveContentTest {
 protected:
  void SetUp() override {
    SaveContentTest::SetUp();
    script::testing::PutSaveRecordTitleData(env);
    // Words 1 and 4 are the guest's own signal and dispatch routines, so a posted job really runs
    // on the worker thread. The last word is a fake.
    env.PutTitleVtable(guest::script::title::kManagerVtable,
                       {0, AddressOf(guest::core::routine::WorkerThreadSignal), 0, 0, AddressOf(guest::script::routine::Dispatch),
                        env.AddFake("after").address()});
    manager = env.Call<u32>(AddressOf(guest::script::routine::SaveManagerInstance));
    const u32 limits = env.Alloc(128);
    g.Write<u32>(limits + 116, kCapacity);
    g.Write<u32>(guest::core::title::kMemoryConfig, limits);
    players = env.Alloc(8 * 68);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, players);
  }
  void TearDown() override {
    // The exit is guest code called through env, so it has to run before the base teardown.
    env.Call(AddressOf(guest::script::routine::SaveManagerExit));
    ServicesTest::TearDown();
  }

  // A session with its save context and one element; returns the element.
  u32 Session(u32& session) {
    session = env.Alloc(kSessionSaveContextOffset + 256);
    const u32 context = session + kSessionSaveContextOffset;
    env.Call(AddressOf(guest::script::routine::SessionSaveContextConstruct), context, session);
    const u32 element = env.Alloc(600);
    g.Write<u32>(element, env.Alloc(64));
    // A counted array keeps its length in the word before its data: the count 1 is at block, and
    // the context gets block + 4.
    const u32 block = env.Alloc(8);
    g.Write<u32>(block, 1);
    g.Write<u32>(block + 4, element);
    g.Write<u32>(context + offsetof(SessionSaveContext, elements), block + 4);
    // The latest session built becomes the current one, so ops run after a second call act on that
    // session.
    g.Write<u32>(guest::core::title::kCurrentSession, session);
    return element;
  }
  void PutWide(u32 at, const std::u16string& text) {
    // The loop runs one step past the text to write the terminator, so 100 letters take 202 bytes
    // and end at +250 when put at +48, short of the second text at +304.
    for (size_t i = 0; i <= text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), i < text.size() ? text[i] : 0);
  }
  std::u16string Wide(u32 at) {
    std::u16string text;
    for (u16 c; text.size() < 200 && (c = g.Read<u16>(at + 2 * static_cast<u32>(text.size()))) != 0;) text.push_back(c);
    return text;
  }
  // Waits until the manager's code is no longer the given job code. After ten seconds it gives up
  // and returns whatever code is there, so a stuck job shows up as a failed comparison and not as
  // a hang.
  u32 Await(u32 code) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LoadCode(g, manager) == code && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const u32 done = LoadCode(g, manager);
    // The worker has to be idle before the code is set to 0, because 0 tells the next op that the
    // manager is free.
    env.Call(AddressOf(guest::core::routine::WorkerThreadWaitIdle), manager);
    StoreCode(g, manager, 0);
    return done;
  }
  // A file that cannot be opened gives an empty string, which the size check then catches.
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  u32 manager = 0, players = 0;
};

TEST_F(SaveRecordFilesTest, TheSaveOpWritesTheRecordAndTheLoadOpReadsItIntoAnotherSession) {
  u32 first_session = 0;
  const u32 element = Session(first_session);
  std::strcpy(reinterpret_cast<char*>(g.Host(element + 8)), "profile_name_x");
  // This is longer than the 63 units that the request's copy can hold, so the cut copy and the
  // whole text in the record can be told apart.
  PutWide(element + 48, std::u16string(100, u'D'));
  PutWide(element + 304, u"second");
  g.Write<u32>(players + 44, 0x2A);
  const u32 op = env.Alloc(32);
  g.Write<u32>(op + 12, 14);

  SaveGameOpExecute(g, op);
  // Job 1 ends with code 10, and the load below, job 2, ends with code 11.
  ASSERT_EQ(Await(1), 10u) << "the content written";
  EXPECT_EQ(Wide(manager + record::kTextD), std::u16string(63, u'D'));
  EXPECT_EQ(Wide(manager + record::kTextE), u"second");

  const std::string file = Contents(folder / "corvale" / "profile_name_x" / "profile_name_x");
  ASSERT_EQ(file.size(), kStampSize + kCapacity);
  const std::string header = file.substr(kStampSize, sizeof(SaveHeader));
  EXPECT_EQ(header[0], 0);
  // Byte 0 is zero and the name starts at byte 1, so reading stops at the terminator in byte 11.
  EXPECT_EQ(std::string(header.c_str() + 1), "profile_na") << "the name cut at 10";
  EXPECT_EQ(header.substr(12, 8), std::string(8, '\0')) << "values A and B: the default 0.0";
  // The counter is stored with its high byte first. The explicit length 4 is needed because the
  // literal starts with zero bytes.
  EXPECT_EQ(header.substr(20, 4), std::string("\0\0\0\x2A", 4)) << "the save counter";

  // Op 3 on a second session whose one listed save is that file: the element
  // takes the listed name and the worker loads the file into the first
  // buffer; the completion of the load then reads the record.
  u32 second_session = 0;
  const u32 copy = Session(second_session);
  const u32 context = second_session + kSessionSaveContextOffset;
  // One 24-byte list entry follows the count word, and its name starts at byte 1.
  const u32 list = env.Alloc(4 + 24) + 4;
  g.Write<u32>(list - 4, 1);
  std::strcpy(reinterpret_cast<char*>(g.Host(list + 1)), "profile_name_x");
  g.Write<u32>(context + offsetof(SessionSaveContext, save_list), list);
  g.Write<u32>(context + offsetof(SessionSaveContext, save_list_count), 1);
  g.Write<u32>(players + 44, 0);
  // The counter and the buffer still hold what the write left. Clearing both means that matching
  // values can come from the file alone.
  std::memset(g.Host(manager + offsetof(SaveManager, data_buffer)), 0, kCapacity);
  const u32 zero = env.Alloc(16);
  // Parameter elements are evaluated through slot 13 of their table and answer in f1. This one
  // answers 0, the first listed save.
  auto& list_index = env.AddFake().Does([](PPCContext& c, u8*) { c.f[1] = 0.0; });
  g.Write<u32>(zero, env.Alloc(64));
  g.Write<u32>(g.Read<u32>(zero) + 4 * 13, list_index.address());
  g.Write<u32>(op + 12, 3);
  // Parameter words start at +16, so +24 is parameter 2, the list index.
  g.Write<u32>(op + 24, zero);
  SaveGameOpExecute(g, op);
  ASSERT_EQ(Await(2), 11u) << "the content loaded";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(copy + 8))), "profile_name_x");
  EXPECT_EQ(std::memcmp(g.Host(manager + offsetof(SaveManager, data_buffer)), file.data() + kStampSize, kCapacity), 0)
      << "the first buffer holds the file's data";
  // The marker 0x55 shows whether the refused read touched the checksum.
  g.Write<u32>(copy + offsetof(SaveDataElement, checksum), 0x55);
  g.Write<u32>(guest::core::title::kPlatformBusyWord, 3);
  ReadSaveRecord(g, copy);
  EXPECT_EQ(Wide(copy + 48), u"") << "a save error: nothing read";
  EXPECT_EQ(g.Read<u32>(copy + offsetof(SaveDataElement, checksum)), 0x55u) << "nor reset";
  g.Write<u32>(guest::core::title::kPlatformBusyWord, 0);
  ReadSaveRecord(g, copy);
  EXPECT_EQ(Contents(folder / "corvale" / "profile_name_x" / "profile_name_x"), file) << "the save itself is unchanged";
  EXPECT_EQ(Wide(copy + 48), std::u16string(100, u'D')) << "the element's own data keeps its whole text";
  EXPECT_EQ(Wide(copy + 304), u"second");
  EXPECT_EQ(g.Read<u32>(players + 44), 0x2Au);
  EXPECT_EQ(g.Read<u32>(copy + offsetof(SaveDataElement, checksum)), g.Read<u32>(element + offsetof(SaveDataElement, checksum)))
      << "the worker's checksum of the written element";
}

}  // namespace
}  // namespace corvale::guest::script::save
