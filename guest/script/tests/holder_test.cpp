// The game services holder, the memory configuration (session limits) and
// the threaded service with its request posting.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/platform/platform_calls.h"
#include "guest/script/services/services.h"
#include "guest/script/tests/object_world.h"
#include "runtime/kernel/kernel.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Checks how the services holder and its configuration are built, derived and destroyed, and how
// requests reach a real worker thread. The holder tests replace the heap, the factor query and the
// class creators with fakes, so that allocation sizes and arguments can be checked and a chosen
// size can be refused. The threaded tests start a kernel in the fixture, post a request, wait
// until the worker is idle and then read the request area. That wait has to come before the
// checks, and the worker has to be destroyed before the kernel goes.
constexpr u32 kLimitsVtable = 0x8200A690;
constexpr u32 kServicesVtable = 0x820090D0;
constexpr u32 kServiceVtable = 0x8200A3D4;

class HolderTest : public testing::ObjectWorldTest {
 protected:
  // The global pointer and the lookup by pointer lead to the same heap block, whose word at +40
  // names the allocator. Sizes are logged even when refused, and a refusal goes by size, which
  // lets a test fail one allocation: 104 for the holder, 120 for the configuration.
  void SetUp() override {
    FakeFunction& alloc = env.AddFake("heap alloc").Does([this](PPCContext& c, u8*) {
      sizes.push_back(c.r4.u32);
      c.r3.u64 = refused.count(c.r4.u32) ? 0 : env.Alloc(c.r4.u32, 16);
    });
    heap = env.Alloc(160);
    g.Write<u32>(heap + 40, Object({{4, &alloc}}));
    g.Write<u32>(guest::core::title::kGlobalHeapPointer, heap);
    env.FakeAt(0x82095C18, "heap for pointer").Returns(heap);
    // Slot 14 of this object answers the factor that the limits are multiplied by. It reads the
    // member at call time, so a test can change factor between derivations.
    const u32 platform = Object({{14, &env.AddFake("factor").Does([this](PPCContext& c, u8*) {
                                          factor_args.push_back(c.r4.u32);
                                          c.r3.u64 = factor;
                                        })}});
    g.Write<u32>(guest::core::title::kCameraSettings, platform);
  }
  u32 heap = 0;
  u32 factor = 3;
  std::vector<u32> sizes;
  std::vector<u32> factor_args;
  std::set<u32> refused;
};

// The constructor also derives: with the factor at 3, 100 at +16 gives 300 at +20, and 30 at +32
// gives 90 at +36. The word at +48 is the one at +40 less twice 0x60000, that is 0x340000.
TEST_F(HolderTest, SessionLimitsAreConstructedAndDerived) {
  struct Case {
    u32 factor;
    u32 at16, at32, at80;  // inputs the products use (+16 and +80 come from the constructor: 100)
  };
  const u32 limits = env.Alloc(120);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ConstructSessionLimits), limits, 0x4444u), limits);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kMemoryConfig), limits);
  const std::pair<u32, u32> words[] = {
      {0, kLimitsVtable}, {4, 0x4444},      {8, 0x300000},   {12, 0x200000},  {16, 100},        {20, 300},
      {24, 0x60000},      {28, 0x60000},    {32, 30},        {36, 90},        {40, 0x400000},   {44, 0x400000},
      {48, 0x400000 - 2 * 0x60000}, {52, 0x809F0}, {56, 0x80003B0}, {60, 0xC00000}, {64, 0xC00000}, {68, 0xC00000},
      {72, 0x2000},       {76, 0x8000000},  {80, 100},       {84, 300},       {88, 300},        {92, 3},
      {96, 6000},         {100, 0x60000},   {104, 0x60000},  {108, 0x4000},   {112, 0x18000},   {116, 0x1000},
  };
  for (const auto& [offset, value] : words) EXPECT_EQ(g.Read<u32>(limits + offset), value) << offset;
  EXPECT_EQ(factor_args, std::vector<u32>(6, 2u)) << "six queries, each with 2";

  // Products that overflow 32 bits wrap; the subtraction wraps too.
  for (const Case c : {Case{0x80000001, 0x7FFFFFFF, 3, 2}, Case{0xFFFFFFFF, 2, 0x10000, 0x10001},
                       Case{0x10000, 0x10000, 0x20000, 0xFFFF}}) {
    factor = c.factor;
    g.Write<u32>(limits + 16, c.at16);
    g.Write<u32>(limits + 32, c.at32);
    g.Write<u32>(limits + 80, c.at80);
    g.Write<u32>(limits + 40, 1);
    // In the first case 0x80000001 * 0x7FFFFFFF is 2^62 - 1, whose low 32 bits are 0xFFFFFFFF; in
    // the last, 0x10000 * 0x10000 leaves 0. With 1 at +40 the subtraction drops below zero and
    // must give 0xFFF40001.
    env.Call(AddressOf(guest::script::routine::DeriveSessionLimits), limits);
    EXPECT_EQ(g.Read<u32>(limits + 20), static_cast<u32>(u64{c.factor} * c.at16));
    EXPECT_EQ(g.Read<u32>(limits + 36), static_cast<u32>(u64{c.factor} * c.at32));
    EXPECT_EQ(g.Read<u32>(limits + 84), static_cast<u32>(u64{c.factor} * c.at80));
    EXPECT_EQ(g.Read<u32>(limits + 96), static_cast<u32>(u64{c.factor} * 2000));
    EXPECT_EQ(g.Read<u32>(limits + 48), static_cast<u32>(1 - 2 * 0x60000));
  }
}

TEST_F(HolderTest, MemoryConfigDestructionAndReapply) {
  FakeFunction& free = env.FakeAt(0x820A8D70, "free");
  const u32 config = env.Alloc(120), other = env.Alloc(120);
  g.Write<u32>(guest::core::title::kMemoryConfig, other);
  // Flag 0 tears the object down and leaves its memory alone, which is why the same block can be
  // passed again below, where flag 1 also frees it.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::DestroyMemoryConfig), config, 0u), config);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kMemoryConfig), 0u) << "cleared even while it held another";
  EXPECT_EQ(g.Read<u32>(config), guest::core::title::kRootVtable);
  EXPECT_TRUE(free.calls().empty());
  env.Call(AddressOf(guest::script::routine::DestroyMemoryConfig), config, 1u);
  ASSERT_EQ(free.calls().size(), 1u);
  EXPECT_EQ(free.calls()[0].r[0], config);

  // The title's constant for one is set to 2.0 so that a routine using a built-in 1.0 would be
  // caught: the time step has to come out as 2.0, and the 30 ticks as 60.
  env.PutTitle<float>(guest::core::title::kFloatOne, 2.0f);
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  g.Write<s32>(guest::core::title::kTicksPerFrame, 30);
  g.Write<u32>(config + 16, 7);
  env.Call(AddressOf(guest::script::routine::ReapplyMemoryConfig), config);
  EXPECT_EQ(g.Read<u32>(config + 20), 21u);
  EXPECT_EQ(g.Read<float>(guest::script::title::kTimeStep), 2.0f);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kWorldTimeStep), 60);

  FakeFunction& forget = env.FakeAt(AddressOf(guest::script::routine::ForgetHeapPointers), "forget");
  env.Call(AddressOf(guest::script::routine::ReleaseHeapReferences), 0x1111u, 0x2222u, 0x3333u);
  ASSERT_EQ(forget.calls().size(), 1u);
  EXPECT_EQ(forget.calls()[0].r[0], 0x2222u);
  EXPECT_EQ(forget.calls()[0].r[1], 0x3333u);
}

class GameServicesTest : public HolderTest {
 protected:
  void SetUp() override {
    HolderTest::SetUp();
    start_up = &env.AddFake("slot 13");
    // The title's table, as the holder writes it: slot 13 is the fake.
    env.PutTitle<u32>(kServicesVtable + 4 * 13, start_up->address());
    name = &env.FakeAt(0x82095C80, "name");
    creator_a = &env.AddFake("650 creator").Returns(0xA650);
    creator_c = &env.AddFake("652 creator").Returns(0xA652);
    // A class descriptor has its creator's address at +16. The three lookups answer a, nothing and
    // c, so the creation meets classes it can build and one it cannot.
    const u32 a = env.Alloc(32), c = env.Alloc(32);
    g.Write<u32>(a + 16, creator_a->address());
    g.Write<u32>(c + 16, creator_c->address());
    env.FakeAt(0x8209B3A8, "650").Returns(a);
    env.FakeAt(0x82134CA0, "798").Returns(0);  // no descriptor
    env.FakeAt(0x82167CA8, "652").Returns(c);
  }
  FakeFunction* start_up = nullptr;
  FakeFunction* name = nullptr;
  FakeFunction* creator_a = nullptr;
  FakeFunction* creator_c = nullptr;
};

TEST_F(GameServicesTest, CreationBuildsTheHolderAndItsMembers) {
  FakeFunction& old_delete = env.AddFake("old slot 9");
  const u32 old = Object({{9, &old_delete}});
  g.Write<u32>(guest::script::title::kGameServices, old);
  const u32 services = env.Call<u32>(AddressOf(guest::script::routine::CreateGameServices));
  ASSERT_NE(services, 0u);
  ASSERT_EQ(old_delete.calls().size(), 1u);
  EXPECT_EQ(old_delete.calls()[0].r[1], 1u);
  EXPECT_EQ(sizes, (std::vector<u32>{104, 120}));
  EXPECT_EQ(g.Read<u32>(guest::script::title::kGameServices), services);
  EXPECT_EQ(g.Read<u32>(services), kServicesVtable);
  ASSERT_EQ(name->calls().size(), 1u);
  EXPECT_EQ(name->calls()[0].r[0], services + 8);
  EXPECT_EQ(name->calls()[0].r[1], 0x820009CCu) << "ReturnTwo picks the third text";
  ASSERT_EQ(start_up->calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(services + 48), 1u);
  EXPECT_EQ(g.Read<u32>(services + 52), 1u);
  EXPECT_EQ(creator_a->calls()[0].r[0], heap);
  // A creator receives the heap and the new holder, and its result is stored in the holder as it
  // is; 0xA650 and 0xA652 are marks, not addresses of objects.
  EXPECT_EQ(creator_a->calls()[0].r[1], services);
  EXPECT_EQ(g.Read<u32>(services + 88), 0xA650u);
  EXPECT_EQ(g.Read<u32>(services + 92), 0u) << "a class without a descriptor makes nothing";
  EXPECT_EQ(g.Read<u32>(services + 96), 0xA652u);
  const u32 config = g.Read<u32>(services + 100);
  ASSERT_NE(config, 0u);
  EXPECT_EQ(g.Read<u32>(config), kLimitsVtable);
  EXPECT_EQ(g.Read<u32>(config + 4), services);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kMemoryConfig), config);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(GameServicesTest, RefusedAllocationsAndCreatorsOfZero) {
  // A descriptor whose creator word is 0 is not called.
  const u32 empty = env.Alloc(32);
  env.FakeAt(0x82167CA8, "652").Returns(empty);
  // Refusing 120 bytes fails the configuration alone. The holder is still returned, with 0 at
  // +100, so its users have to expect a holder without a configuration.
  refused = {120};
  g.Write<u32>(guest::core::title::kMemoryConfig, 0x5555);
  const u32 services = env.Call<u32>(AddressOf(guest::script::routine::CreateGameServices));
  ASSERT_NE(services, 0u);
  EXPECT_EQ(g.Read<u32>(services + 96), 0u);
  EXPECT_TRUE(creator_c->calls().empty());
  EXPECT_EQ(g.Read<u32>(services + 100), 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kMemoryConfig), 0x5555u) << "kept when the configuration was not made";

  refused = {104};
  FakeFunction& old_delete = env.AddFake("old slot 9");
  g.Write<u32>(guest::script::title::kGameServices, Object({{9, &old_delete}}));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CreateGameServices)), 0u);
  EXPECT_EQ(old_delete.calls().size(), 1u) << "the old holder is gone even so";
}

// ---------------------------------------------------------------------------
// The threaded service on a real guest worker thread.

class ThreadedServiceTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    processor = &env.FakeAt(AddressOf(guest::console::routine::SetThreadProcessor), "processor");
    // This runs on the worker's thread, so it reads guest memory through a Guest made from the
    // context it was given and not through the fixture's g. The log in seen is to be read after
    // Wait, when the worker is idle.
    work = &env.AddFake("work").Does([this](PPCContext& c, u8* b) {
      Guest worker(c, b);
      seen.push_back(worker.Read<u32>(c.r3.u32 + 0x838));
    });
    FakeFunction& after = env.AddFake("after work");
    env.PutTitleVtable(kServiceVtable,
                       {0, AddressOf(guest::core::routine::WorkerThreadSignal), 0, 0, work->address(), after.address()});
    service = env.Alloc(0x848);
    std::memset(g.Host(service), 0xCD, 0x848);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ConstructThreadedService), service), service);
  }
  void TearDown() override {
    // The service's worker thread runs on the kernel, so the service is destroyed while the kernel
    // still exists.
    env.Call(AddressOf(guest::core::routine::WorkerThreadDestroy), service);
    kernel.reset();
  }
  // The three fills join up and cover +36 to +2117: the fields before the table, the table of 2000
  // bytes from +84, and the fields after it. Lower offsets are left alone because the worker's own
  // state is there, such as the thread handle at +20.
  void Dirty() {
    std::memset(g.Host(service + 36), 0xEE, 84 - 36);
    std::memset(g.Host(service + 84), 0xEE, 2000);
    std::memset(g.Host(service + 2084), 0xEE, 2118 - 2084);
  }
  // Each kept range is half-open, so {60, 68} stands for the bytes 60 to 67. Bytes 42 and 43 are
  // passed over, so this check says nothing about them.
  void ExpectClearedExcept(std::initializer_list<std::pair<u32, u32>> kept) {
    for (u32 offset = 36; offset < 2118; ++offset) {
      if (offset == 42 || offset == 43) continue;
      bool skip = false;
      for (const auto& [from, to] : kept) skip = skip || (offset >= from && offset < to);
      if (!skip) {
        ASSERT_EQ(g.Read<u8>(service + offset), 0) << offset;
      }
    }
  }
  void Wait() { env.Call(AddressOf(guest::core::routine::WorkerThreadWaitIdle), service); }

  std::unique_ptr<qel::kernel::Kernel> kernel;
  FakeFunction* processor = nullptr;
  FakeFunction* work = nullptr;
  std::vector<u32> seen;
  u32 service = 0;
};

TEST_F(ThreadedServiceTest, ConstructedOnProcessorFive) {
  ASSERT_EQ(processor->calls().size(), 1u);
  EXPECT_EQ(processor->calls()[0].r[1], 5u);
  EXPECT_EQ(g.Read<u32>(service), kServiceVtable);
  EXPECT_NE(g.Read<u32>(service + 20), 0u) << "the worker's thread handle";
  for (u32 offset = 0x24; offset < 0x83C; ++offset) {
    if (offset == 0x2A || offset == 0x2B) continue;
    ASSERT_EQ(g.Read<u8>(service + offset), 0) << offset;
  }
  EXPECT_EQ(g.Read<u32>(service + 0x83C), 0xCDCDCDCDu) << "past the request count nothing is written";
}

TEST_F(ThreadedServiceTest, EachPostClearsTheRequestsAndWakesTheWorkerOnce) {
  const u32 pair = env.Alloc(8), block = env.Alloc(16);
  g.Write<u32>(pair, 0x11111111);
  g.Write<u32>(pair + 4, 0x22222222);
  for (u32 i = 0; i < 16; ++i) g.Write<u8>(block + i, static_cast<u8>(0x30 + i));

  Dirty();
  // The post starts from dirty fields, so a zero outside the kept range shows that the post
  // cleared it, and the kept range shows where its arguments went. The number of work calls goes
  // up by one per post: none is lost and none wakes the worker twice.
  env.Call(AddressOf(guest::script::routine::RequestPair), service, pair);
  Wait();
  EXPECT_EQ(work->calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(service + 0x4C), 0x11111111u);
  EXPECT_EQ(g.Read<u32>(service + 0x50), 0x22222222u);
  ExpectClearedExcept({{0x4C, 0x54}});

  Dirty();
  env.Call(AddressOf(guest::script::routine::PostPairRequest), service, pair, 0x77u);
  Wait();
  EXPECT_EQ(work->calls().size(), 2u);
  EXPECT_EQ(g.Read<u32>(service + 60), 0x11111111u);
  EXPECT_EQ(g.Read<u32>(service + 64), 0x22222222u);
  EXPECT_EQ(g.Read<u32>(service + 2108), 0x77u);
  ExpectClearedExcept({{60, 68}, {2108, 2112}});

  Dirty();
  env.Call(AddressOf(guest::script::routine::PostBlockRequest), service, block, pair);
  Wait();
  EXPECT_EQ(work->calls().size(), 3u);
  EXPECT_EQ(std::memcmp(g.Host(service + 60), g.Host(block), 16), 0);
  EXPECT_EQ(g.Read<u32>(service + 2108), 0x11111111u);
  EXPECT_EQ(g.Read<u32>(service + 2112), 0x22222222u);
  ExpectClearedExcept({{60, 76}, {2108, 2116}});
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ThreadedServiceTest, RequestRecordsCopyAtMostTheTable) {
  // A record is five words, 20 bytes, and the table takes 100 of them. The source holds one more,
  // so that a copy without the limit would put 0x1000 + 500 = 0x11F4 in the word after the table.
  const u32 records = env.Alloc(20 * 101);
  for (u32 i = 0; i < 5 * 101; ++i) g.Write<u32>(records + 4 * i, 0x1000 + i);
  const u32 after_table = service + 0x54 + 2000;
  g.Write<u32>(after_table, 0xABCD);
  struct Case {
    u32 count;
    u32 stored;
  };
  // The count is unsigned and cut to 100: 101 drops the last record, and 0xFFFFFFFF is not taken
  // as -1. A count of 0 still wakes the worker, with an empty table.
  for (const Case c : {Case{0, 0}, Case{100, 100}, Case{101, 100}, Case{0xFFFFFFFF, 100}}) {
    Dirty();
    g.Write<u32>(after_table, 0xABCD);
    const size_t before = work->calls().size();
    env.Call(AddressOf(guest::script::routine::RequestRecords), service, c.count, records);
    Wait();
    EXPECT_EQ(work->calls().size(), before + 1) << c.count;
    EXPECT_EQ(g.Read<u32>(service + 0x838), c.stored);
    // The worker itself read the cut count, which shows that the count was stored before the work
    // ran and not corrected afterwards.
    EXPECT_EQ(seen.back(), c.stored);
    for (u32 i = 0; i < 5 * 100; ++i) {
      ASSERT_EQ(g.Read<u32>(service + 0x54 + 4 * i), i < 5 * c.stored ? 0x1000 + i : 0u) << c.count << " " << i;
    }
    EXPECT_EQ(g.Read<u32>(after_table), 0u) << "the word after the table is a request word, cleared, never a record";
  }
}

}  // namespace
}  // namespace corvale::guest::script
