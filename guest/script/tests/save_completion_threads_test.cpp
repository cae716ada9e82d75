// The save worker's completion, with the worker's side on a second thread:
// once the completion service sees the finished code (acquire), what the
// worker wrote before it published the code is there (also run under the
// tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/save/save.h"
#include "guest/script/save/session_save_context.h"
#include "guest/script/tests/save_fixture.h"

namespace corvale::guest::script::save {
namespace {

class CompletionHandOverTest : public testing::OwnedManagerTest {
 protected:
  void SetUp() override {
    OwnedManagerTest::SetUp();
    const u32 session = env.Alloc(kSessionSaveContextOffset + sizeof(SessionSaveContext));
    results = env.Alloc(4 + kSaveRecordSize) + 4;
    g.Write<u32>(results - 4, 1);
    g.Write<u32>(session + kSessionSaveContextOffset + offsetof(SessionSaveContext, results), results);
    g.Write<u32>(guest::core::title::kCurrentSession, session);
  }
  u32 results = 0;
};

// Job 7 leaves its answer in the first word of the first buffer; completion
// 16 copies it into the session's result record.
TEST_F(CompletionHandOverTest, TheServiceSeesTheWorkersAnswerOnceItSeesTheCode) {
  for (u32 round = 0; round < 50; ++round) {
    StoreCode(g, manager, 7);
    const u32 answer = 0x5A000000 + round;
    std::thread worker([&] {
      g.Write<u32>(manager + offsetof(SaveManager, data_buffer), answer);
      StoreCode(g, manager, 16);
    });
    // The main thread's frame steps service completions until one is
    // consumed; the test's own look at the word is relaxed, so only the
    // service's read orders the worker's answer before the copy.
    std::atomic_ref<u32> word(*reinterpret_cast<u32*>(g.Host(manager + offsetof(SaveManager, code))));
    while (word.load(std::memory_order_relaxed) != 0) {
      env.Call(AddressOf(guest::script::routine::SaveManagerConsumeCompletion), manager);
    }
    worker.join();
    EXPECT_EQ(g.Read<u32>(results), answer) << round;
  }
}

}  // namespace
}  // namespace corvale::guest::script::save
