// The save request's hand-over to the save worker, with the worker's side on
// a second thread: once the worker sees the posted code (acquire), every
// field of the request is there (also run under the tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/script/save/save.h"
#include "guest/script/save/save_record.h"
#include "guest/script/save/session_save_context.h"
#include "guest/script/tests/save_fixture.h"
#include "guest/script/tests/sync_fixture.h"

namespace corvale::guest::script::save {
namespace {

// Checks that a save request is published as a whole, by racing a spinning reader thread against
// WriteSaveRecord. Each round names an element, starts the reader, writes the record, and compares
// what the reader copied once it saw the write code. The reader answers with the code plus 9, and
// the test sets it back to 0 so that the next round finds an idle manager. The manager's hand-over
// slot is a fake, so no other worker takes the request.
class SaveHandOverTest : public testing::OwnedManagerTest {
 protected:
  void SetUp() override {
    OwnedManagerTest::SetUp();
    script::testing::PutSyncTitleData(env);
    env.PutTitleText(guest::core::title::kLanguageSecondFormat, "corvale");
    env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath)).ReturnsFloat(0.0);
    env.FakeAt(AddressOf(guest::script::routine::GetCurrentSlotEntry)).Returns(static_cast<u32>(-1));
    env.FakeAt(AddressOf(guest::core::routine::GetBuildTimeNumber)).Returns(0x1234);
    const u32 config = env.Alloc(128);
    g.Write<u32>(guest::core::title::kMemoryConfig, config);
    // This value comes back as the size word of the request, checked as 512 below.
    g.Write<u32>(config + 116, 512);
    const u32 session = env.Alloc(kSessionSaveContextOffset + sizeof(SessionSaveContext));
    // The context lies inside the session, so one allocation has to cover its offset plus its
    // size.
    context = session + kSessionSaveContextOffset;
    env.Call(AddressOf(guest::script::routine::SessionSaveContextConstruct), context, session);
    g.Write<u32>(guest::core::title::kCurrentSession, session);
    for (u32 i = 0; i < 2; ++i) elements.push_back(Object({}, 600));
    g.Write<u32>(context + offsetof(SessionSaveContext, elements), Counted(elements));
  }
  u32 context = 0;
  std::vector<u32> elements;
};

TEST_F(SaveHandOverTest, TheWorkerSeesTheWholeRequestOnceItSeesTheCode) {
  for (u32 round = 0; round < 50; ++round) {
    const u32 element = elements[round % 2];
    const std::string name = "save " + std::to_string(round);
    // The cleared bytes end the name, which is copied without its terminator.
    std::memset(g.Host(element + 8), 0, 40);
    std::memcpy(g.Host(element + 8), name.data(), name.size());
    std::atomic<bool> ready{false};
    std::string seen_name;
    u32 seen_data = 0, seen_size = 0, seen_text_c = 0;
    // The start value -2 is no index that a round expects, so a read that didn't happen can't pass
    // for one.
    s32 seen_index = -2;
    u8 seen_precheck = 0;
    std::thread worker([&] {
      // The writer waits for this flag, so the reader is already running when the request is
      // written and can catch the code as it appears.
      ready.store(true, std::memory_order_release);
      while (LoadCode(g, manager) != record::kWriteJob) std::this_thread::yield();
      // These are plain reads. Only the acquire in LoadCode orders them after the writer's stores,
      // so a field written after the code could be seen stale here.
      seen_name = reinterpret_cast<const char*>(g.Host(manager + record::kNameA));
      seen_data = g.Read<u32>(manager + record::kRequest + 24);
      seen_size = g.Read<u32>(manager + record::kRequest + 28);
      seen_text_c = g.Read<u16>(manager + record::kTextC);
      seen_index = g.Read<s32>(manager + record::kElementIndex);
      seen_precheck = g.Read<u8>(manager + record::kPrecheck);
      StoreCode(g, manager, record::kWriteJob + 9);
    });
    while (!ready.load(std::memory_order_acquire)) std::this_thread::yield();
    WriteSaveRecord(g, element, 1, 0, 0);
    // The join makes the plain seen_ variables readable on this thread without atomics.
    worker.join();
    EXPECT_EQ(seen_name, name);
    EXPECT_EQ(seen_data, manager + offsetof(SaveManager, data_buffer));
    EXPECT_EQ(seen_size, 512u);
    EXPECT_EQ(seen_text_c, u'c');
    // Rounds alternate between the two elements, so an index left over from the round before would
    // be wrong.
    EXPECT_EQ(seen_index, static_cast<s32>(round % 2));
    EXPECT_EQ(seen_precheck, 1);
    EXPECT_EQ(LoadCode(g, manager), record::kWriteJob + 9);
    StoreCode(g, manager, 0);
  }
}

}  // namespace
}  // namespace corvale::guest::script::save
