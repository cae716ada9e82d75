#pragma once

// A kernel, title data at test values (a tick rate of 1000, a build time)
// and the start-up's global objects and values, their exits run at the end.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "runtime/kernel/kernel.h"
#include "guest/kit/called_routines.h"
#include "guest/core/memory.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/init/global_objects.h"
#include "guest/init/startup.h"

namespace corvale::guest::init {

class StartUpTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 1000);
    // The arenas' capacity factors.
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kBinnedArenaFactor, 1.0f);
    env.PutTitle<u32>(guest::core::title::kBuildTimeTextWord, env.AddText(build_time));
    BeforeStartUp();
    RunGlobalObjectInitialisers(g);
    ASSERT_NE(StartUpObjects().block, 0u);
  }
  void TearDown() override {
    if (!exited) kernel->RunExitRoutines(ctx);
    kernel.reset();
  }

  // The heaps of the global heap list, from its head.
  std::vector<u32> HeapList() {
    std::vector<u32> heaps;
    const u32 head = g.Read<u32>(guest::core::title::kHeapListHead);
    for (u32 h = head; h != 0 && heaps.size() < 64;) {
      heaps.push_back(h);
      h = g.At<core::Heap>(h).next;
      if (h == head) break;
    }
    return heaps;
  }
  u32 ProcessorOf(u32 worker) {
    const u32 thread = g.At<core::WorkerThread>(worker).thread;
    // Setting a processor answers the one it had.
    const u32 processor = kernel->SetThreadProcessor(thread, 1);
    kernel->SetThreadProcessor(thread, processor);
    return processor;
  }

  // Title data a test sets before the start-up runs.
  virtual void BeforeStartUp() {}

  std::unique_ptr<qel::kernel::Kernel> kernel;
  const char* build_time = "12:34:56";
  bool exited = false;
};

}  // namespace corvale::guest::init
