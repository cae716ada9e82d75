#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "guest/console/c_runtime_math.h"
#include "guest/console/platform.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/base/clock.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/fixtures.h"
#include "guest/platform/platform_calls.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/imports.h"
#include "guest/kit/least_forms.h"
#include "guest/console/routines.h"
#include "guest/console/title_data.h"
#include "guest/platform/routines.h"

namespace qel::kernel {
namespace {

namespace fs = std::filesystem;
using corvale::guest::Guest;
using corvale::guest::PPCContext;
using corvale::guest::s32;
using corvale::guest::u32;
using corvale::guest::u64;
using corvale::guest::u8;
using corvale::guest::testing::GuestEnvironment;
namespace platform = corvale::guest::platform;

// The C runtime's fill, which only these tests call by address.
constexpr u32 kFill = 0x822dd9a0;

// Long enough for a thread that could run to have run; used only where the
// expected outcome is that nothing happens.
constexpr u32 kSettleMs = 50;

// A guest thread routine for several threads at once (fakes record their
// calls and are for one thread at a time). The parameter is a job record:
// +0 critical section, +4 counter, +8 rounds. Each round enters the section
// twice, adds 1 to the counter and leaves twice.
u32 CountUnderSection(Guest& g, u32 job) {
  const u32 section = g.Read<u32>(job);
  const u32 counter = job + 4;
  for (u32 i = g.Read<u32>(job + 8); i > 0; --i) {
    g.Call(::corvale::guest::platform::routine::RtlEnterCriticalSection, section);
    g.Call(::corvale::guest::platform::routine::RtlEnterCriticalSection, section);
    g.Write<u32>(counter, g.Read<u32>(counter) + 1);
    g.Call(::corvale::guest::platform::routine::RtlLeaveCriticalSection, section);
    g.Call(::corvale::guest::platform::routine::RtlLeaveCriticalSection, section);
  }
  return 0;
}
GUEST_FUNCTION(0x82100100, CountUnderSection);
constexpr u32 kCountUnderSection = 0x82100100;

// A guest routine that never stops calling itself, each call opening a frame
// of its own: it runs any stack out.
u32 RecurseForever(Guest& g, u32 depth) {
  corvale::guest::GuestFrame frame(g, 0x100);
  g.Write<u32>(frame.Locals(), depth);
  return g.CallAt<u32>(0x82100180u, depth + 1);
}
GUEST_FUNCTION(0x82100180, RecurseForever);
constexpr u32 kRecurseForever = 0x82100180;

class PlatformTest : public corvale::guest::testing::GuestTest {
 protected:
  void SetUp() override {
    auto created = Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    // A folder of this test's own: a name from the process id alone can meet
    // a folder an earlier process left behind (read-only files stay on Windows).
    folder = qel::testing::MakeUniqueFolder(fs::temp_directory_path(), "qelkernel-platform-");
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder / "data");
    ASSERT_TRUE(kernel->file_system().Mount("game", folder));
  }
  void TearDown() override {
    kernel.reset();
    std::error_code ignored;
    // Windows refuses to remove a read-only file: make the test's files
    // writable first (links are left as they are).
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
      if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    qel::testing::RemoveTestFolder(folder);
  }

  u32 Event(bool manual, bool signalled) {
    return env.Call<u32>(AddressOf(::corvale::guest::console::routine::CreateEvent), 0u, u32{manual}, u32{signalled}, 0u);
  }
  // A guest thread running `routine` (a fake's address) with a parameter.
  u32 Thread(u32 routine, u32 parameter, u32 flags = 0, u32 id_out = 0) {
    return env.Call<u32>(AddressOf(::corvale::guest::console::routine::BeginThread), 0u, 0x4000u, routine, parameter, flags, id_out);
  }
  u32 Wait(u32 handle, u32 ms) { return env.Call<u32>(AddressOf(::corvale::guest::console::routine::WaitForSingleObject), handle, ms); }
  u32 LastError() { return env.Call<u32>(AddressOf(::corvale::guest::console::routine::GetLastError)); }

  std::unique_ptr<Kernel> kernel;
  fs::path folder;
};

TEST_F(PlatformTest, SuspendedThreadRunsItsRoutineOnItsOwnContextAfterResume) {
  struct Seen {
    const PPCContext* ctx;
    u32 r1;
    u32 r13;
    u32 r3;
    u32 id;
    std::thread::id host;
    qel::kernel::ThreadState state;  // the thread's guest state while it runs
    u32 guard_protect;
  } seen{};
  auto& routine = env.AddFake("routine").Does([&](PPCContext& c, u8* b) {
    Guest tg(c, b);
    seen = {&c, c.r1.u32, c.r13.u32, c.r3.u32, tg.Call(::corvale::guest::console::routine::GetCurrentThreadId), std::this_thread::get_id(),
            *qel::kernel::ThreadState::Get(), 0xFF};
    seen.state.address_space->LookupHeap(seen.state.stack_low - 1)
        ->QueryProtect(seen.state.stack_low - 1, &seen.guard_protect, nullptr);
    c.r3.u64 = 0x1234;
  });
  const u32 id_out = env.Alloc(4);
  const u32 caller_r1 = ctx.r1.u32;

  const u32 thread = Thread(routine.address(), 0xCAFE, platform::kCreateSuspended, id_out);
  ASSERT_NE(thread, 0u);
  EXPECT_EQ(Wait(thread, kSettleMs), kWaitTimeout) << "a suspended thread does not run";
  EXPECT_TRUE(routine.calls().empty());

  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::ResumeThread), thread), 1u);
  ASSERT_EQ(Wait(thread, kInfinite), 0u);
  ASSERT_EQ(routine.calls().size(), 1u);
  EXPECT_EQ(seen.r3, 0xCAFEu);
  EXPECT_NE(seen.ctx, &ctx);
  EXPECT_NE(seen.host, std::this_thread::get_id());
  // Its own stack and thread block, from the kernel's stack region.
  const GuestRange stacks = kernel->config().stacks;
  EXPECT_GE(seen.r1, stacks.base);
  EXPECT_LT(seen.r1, stacks.base + stacks.size);
  EXPECT_GT(seen.r13, seen.r1);
  EXPECT_LT(seen.r13, stacks.base + stacks.size);
  EXPECT_EQ(ctx.r1.u32, caller_r1);
  EXPECT_GE(seen.r1, seen.state.stack_low);
  EXPECT_LE(seen.r1, seen.state.stack_high);
  EXPECT_EQ(seen.state.memory_base, base);
  EXPECT_EQ(seen.state.address_space, &kernel->address_space());
  EXPECT_EQ(seen.guard_protect, qel::kernel::kProtectNoAccess) << "the guard below the stack";
  // The id it reads is the one its creator got, and not the creator's own.
  EXPECT_EQ(seen.id, g.Read<u32>(id_out));
  EXPECT_NE(seen.id, env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::GetCurrentThreadId)));
  EXPECT_NE(seen.id, 0xFFFFFFFFu);
  EXPECT_EQ(kernel->ThreadExitCode(thread), 0x1234u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::ResumeThread), thread), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::CloseHandle), thread), 1u);
}

// Guest stacks lie back to back; a thread that runs its stack out stops at
// the guard below it, and the report names the thread.
TEST_F(PlatformTest, AThreadThatRunsItsStackOutStopsAtTheGuardNamingTheThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        qel::testing::EndUnhandledFaultsAtOnce();
        const u32 id_out = env.Alloc(4);
        const u32 thread = Thread(kRecurseForever, 0, 0, id_out);
        Wait(thread, kInfinite);
      },
#ifdef _WIN32
      // googletest's own simple expressions there: no classes nor counts.
      "kernel: guest thread \\d+ \\(routine 82100180\\) ran out of its 0x10000-byte guest stack; it stopped at "
      "the guard below it \\(fault at guest \\w\\w\\w\\w\\w\\w\\w\\w\\)");
#else
      "kernel: guest thread [0-9]+ \\(routine 82100180\\) ran out of its 0x10000-byte guest stack; it stopped at "
      "the guard below it \\(fault at guest [0-9A-F]{8}\\)");
#endif
}

TEST_F(PlatformTest, EndingTheKernelReleasesBlockedThreadsAndDropsSuspendedOnes) {
  const u32 event = Event(false, false);
  std::atomic<u32> result{0};
  auto& waiter = env.AddFake("waiter").Does([&](PPCContext& c, u8* b) {
    Guest tg(c, b);
    result = tg.Call(::corvale::guest::console::routine::WaitForSingleObject, event, kInfinite);
  });
  auto& never = env.AddFake("never");
  const u32 blocked = Thread(waiter.address(), 0);
  ASSERT_NE(Thread(never.address(), 0, platform::kCreateSuspended), 0u);
  EXPECT_EQ(Wait(blocked, kSettleMs), kWaitTimeout);
  kernel.reset();  // returns once every thread is joined
  EXPECT_EQ(result, kWaitFailed);
  EXPECT_TRUE(never.calls().empty());
}

TEST_F(PlatformTest, WaitForSeveralBlocksAndReturnsTheIndexOfTheSignalledEvent) {
  const u32 events = env.Alloc(12);
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(events + 4 * i, Event(false, false));
  auto& waiter = env.AddFake("waiter").Does([&](PPCContext& c, u8* b) {
    Guest tg(c, b);
    c.r3.u64 = tg.Call(::corvale::guest::console::routine::WaitForMultipleObjects, 3u, events, 0u, kInfinite);
  });
  const u32 thread = Thread(waiter.address(), 0);
  EXPECT_EQ(Wait(thread, kSettleMs), kWaitTimeout) << "the wait blocks while no event is set";
  ASSERT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::SetEvent), g.Read<u32>(events + 8)), 1u);
  ASSERT_EQ(Wait(thread, kInfinite), 0u);
  EXPECT_EQ(kernel->ThreadExitCode(thread), 2u);

  // The auto-reset event was consumed by that wait.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::WaitForMultipleObjects), 3u, events, 0u, 0u), kWaitTimeout);
  // With several set, the lowest index wins and each wait consumes one.
  env.Call<u32>(AddressOf(::corvale::guest::console::routine::SetEvent), g.Read<u32>(events + 8));
  env.Call<u32>(AddressOf(::corvale::guest::console::routine::SetEvent), g.Read<u32>(events + 4));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::WaitForMultipleObjects), 3u, events, 0u, kInfinite), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::WaitForMultipleObjects), 3u, events, 0u, kInfinite), 2u);
  // Wait-all needs every one.
  env.Call<u32>(AddressOf(::corvale::guest::console::routine::SetEvent), g.Read<u32>(events + 0));
  env.Call<u32>(AddressOf(::corvale::guest::console::routine::SetEvent), g.Read<u32>(events + 4));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::WaitForMultipleObjects), 3u, events, 1u, 0u), kWaitTimeout);
  env.Call<u32>(AddressOf(::corvale::guest::console::routine::SetEvent), g.Read<u32>(events + 8));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::WaitForMultipleObjects), 3u, events, 1u, 0u), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::WaitForMultipleObjects), 3u, events, 0u, 0u), kWaitTimeout);
}

TEST_F(PlatformTest, EventsResetAsCreatedAndBadHandlesFailWaits) {
  const u32 manual = Event(true, true);
  EXPECT_EQ(Wait(manual, 0), 0u);
  EXPECT_EQ(Wait(manual, 0), 0u) << "a manual-reset event stays set";
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::ResetEvent), manual), 1u);
  EXPECT_EQ(Wait(manual, 0), kWaitTimeout);

  const u32 automatic = Event(false, true);
  EXPECT_EQ(Wait(automatic, 0), 0u);
  EXPECT_EQ(Wait(automatic, 0), kWaitTimeout);

  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::CloseHandle), automatic), 1u);
  EXPECT_EQ(Wait(automatic, 0), kWaitFailed);
  EXPECT_EQ(LastError(), kErrorInvalidHandle);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::SetEvent), automatic), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::CloseHandle), automatic), 0u);
}

TEST_F(PlatformTest, OverlappedReadSignalsItsEventAndReportsPendingAndEndOfFile) {
  constexpr u32 kSize = 50000;
  std::vector<u8> bytes(kSize);
  for (u32 i = 0; i < kSize; ++i) bytes[i] = static_cast<u8>(i * 7 + (i >> 9));
  std::ofstream(folder / "data" / "blocks.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), kSize);

  const u32 file = env.Call<u32>(AddressOf(::corvale::guest::console::routine::CreateFile), env.AddText("game:\\data\\blocks.bin"), 0x80000000u, 0u, 0u, 3u,
                                 0x60000000u, 0u);
  ASSERT_NE(file, 0xFFFFFFFFu);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::GetFileSize), file, 0u), kSize);
  const u32 event = Event(false, false);
  const u32 buffer = env.Call<u32>(AddressOf(::corvale::guest::console::routine::PhysicalAlloc), 0x8000u, 0xFFFFFFFFu, 4096u, 4u);
  ASSERT_NE(buffer, 0u);
  const u32 record = env.Alloc(20);
  const u32 count = env.Alloc(4);
  auto issue = [&](u32 offset) {
    g.Write<u32>(record + 8, offset);
    g.Write<u32>(record + 12, 0);
    g.Write<u32>(record + 16, event);
    return env.Call<u32>(AddressOf(::corvale::guest::console::routine::ReadFile), file, buffer, 0x8000u, count, record);
  };

  // While the read is held back it is pending: no event, no result yet.
  kernel->HoldReads(true);
  EXPECT_EQ(issue(0), 0u);
  EXPECT_EQ(LastError(), kErrorIoPending);
  EXPECT_EQ(Wait(event, 0), kWaitTimeout);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::GetOverlappedResult), file, record, count, 0u), 0u);
  EXPECT_EQ(LastError(), kErrorIoIncomplete);
  kernel->HoldReads(false);
  ASSERT_EQ(Wait(event, kInfinite), 0u);
  ASSERT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::GetOverlappedResult), file, record, count, 0u), 1u);
  EXPECT_EQ(g.Read<u32>(count), 0x8000u);
  EXPECT_EQ(std::memcmp(base + buffer, bytes.data(), 0x8000), 0);

  // The last block is short.
  EXPECT_EQ(issue(0x8000), 0u);
  EXPECT_EQ(LastError(), kErrorIoPending);
  ASSERT_EQ(Wait(event, kInfinite), 0u);
  ASSERT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::GetOverlappedResult), file, record, count, 0u), 1u);
  EXPECT_EQ(g.Read<u32>(count), kSize - 0x8000);
  EXPECT_EQ(std::memcmp(base + buffer, bytes.data() + 0x8000, kSize - 0x8000), 0);

  // Past the end: the read completes with end of file.
  EXPECT_EQ(issue(0x10000), 0u);
  EXPECT_EQ(LastError(), kErrorIoPending);
  ASSERT_EQ(Wait(event, kInfinite), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::GetOverlappedResult), file, record, count, 1u), 0u);
  EXPECT_EQ(LastError(), kErrorHandleEof);
  EXPECT_EQ(g.Read<u32>(count), 0u);
  // A result taken with waiting after the event was consumed does not block.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::GetOverlappedResult), file, record, count, 1u), 0u);

  env.Call(AddressOf(::corvale::guest::console::routine::PhysicalFree), buffer);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::CloseHandle), file), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::ReadFile), file, buffer, 0x8000u, count, record), 0u);
  EXPECT_EQ(LastError(), kErrorInvalidHandle);
}

TEST_F(PlatformTest, OpenFileTakesOnlyReadableFilesInsideTheDevice) {
  std::ofstream(folder / "data" / "present.bin") << "abc";
  // A link out of the device, to a folder that holds the file asked for.
  const qel::testing::TempFolder outside;
  qel::testing::WriteFile(outside / "hostname", "a host");
  if (const std::string why = qel::testing::MakeFolderLink(outside.path(), folder / "etc_link"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  struct Case {
    const char* path;
    u32 access;
    u32 error;  // 0: opens
  } cases[] = {
      {"game:\\data\\present.bin", 0x80000000, 0},
      {"game:/DATA/../data/present.bin", 0x80000000, 0},
      {"game:\\data\\missing.bin", 0x80000000, kErrorFileNotFound},
      {"game:\\data", 0x80000000, kErrorAccessDenied},
      {"game:\\..\\present.bin", 0x80000000, kErrorPathNotFound},
      {"game:\\etc_link\\hostname", 0x80000000, kErrorPathNotFound},
      {"/etc/hostname", 0x80000000, kErrorPathNotFound},
      {"game:\\data\\present.bin", 0xC0000000, kErrorAccessDenied},
  };
  for (const Case& c : cases) {
    const u32 file = env.Call<u32>(AddressOf(::corvale::guest::console::routine::CreateFile), env.AddText(c.path), c.access, 0u, 0u, 3u, 0x60000000u, 0u);
    if (c.error == 0) {
      EXPECT_NE(file, 0xFFFFFFFFu) << c.path;
      env.Call<u32>(AddressOf(::corvale::guest::console::routine::CloseHandle), file);
    } else {
      EXPECT_EQ(file, 0xFFFFFFFFu) << c.path;
      EXPECT_EQ(LastError(), c.error) << c.path;
    }
  }
}

TEST_F(PlatformTest, FileAttributesAndDirectories) {
  std::ofstream(folder / "data" / "normal.bin") << "n";
  std::ofstream(folder / "data" / "locked.bin") << "r";
  fs::permissions(folder / "data" / "locked.bin", fs::perms::owner_read | fs::perms::group_read);
  auto attributes = [&](const char* path) { return env.Call<u32>(AddressOf(::corvale::guest::console::routine::GetFileAttributes), env.AddText(path)); };
  EXPECT_EQ(attributes("game:\\data\\normal.bin"), kAttributeNormal);
  EXPECT_EQ(attributes("game:\\data\\locked.bin") & kAttributeReadOnly, kAttributeReadOnly);
  EXPECT_EQ(attributes("game:\\data"), kAttributeDirectory);
  EXPECT_EQ(attributes("game:\\data\\missing.bin"), kNoAttributes);
  EXPECT_EQ(attributes("game:\\..\\data"), kNoAttributes);

  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::MakeDirectory), env.AddText("game:\\saves\\")), 0);
  EXPECT_TRUE(fs::is_directory(folder / "saves"));
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::MakeDirectory), env.AddText("game:\\saves\\")), -1) << "already there";
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::MakeDirectory), env.AddText("game:\\..\\outside\\")), -1);
  EXPECT_FALSE(fs::exists(folder.parent_path() / "outside"));
}

TEST_F(PlatformTest, CriticalSectionsAreRecursiveAndExcludeOtherThreads) {
  const u32 section = env.Alloc(28, 4);
  std::memset(base + section, 0xAA, 28);
  env.Call(AddressOf(::corvale::guest::platform::routine::RtlInitializeCriticalSection), section);
  for (u32 i = 0; i < 28; ++i) ASSERT_EQ(base[section + i], 0) << "initialised record, byte " << i;

  env.Call(AddressOf(::corvale::guest::platform::routine::RtlEnterCriticalSection), section);
  env.Call(AddressOf(::corvale::guest::platform::routine::RtlEnterCriticalSection), section);  // the owner enters again
  std::atomic<bool> entered{false};
  auto& contender = env.AddFake("contender").Does([&](PPCContext& c, u8* b) {
    Guest tg(c, b);
    tg.Call(::corvale::guest::platform::routine::RtlEnterCriticalSection, section);
    entered = true;
    tg.Call(::corvale::guest::platform::routine::RtlLeaveCriticalSection, section);
  });
  const u32 thread = Thread(contender.address(), 0);
  EXPECT_EQ(Wait(thread, kSettleMs), kWaitTimeout);
  EXPECT_FALSE(entered);
  env.Call(AddressOf(::corvale::guest::platform::routine::RtlLeaveCriticalSection), section);
  EXPECT_EQ(Wait(thread, kSettleMs), kWaitTimeout) << "still held once";
  EXPECT_FALSE(entered);
  env.Call(AddressOf(::corvale::guest::platform::routine::RtlLeaveCriticalSection), section);
  ASSERT_EQ(Wait(thread, kInfinite), 0u);
  EXPECT_TRUE(entered);

  // Two threads adding to a guest word under the section lose no update.
  constexpr u32 kRounds = 20000;
  const u32 job = env.Alloc(12);
  g.Write<u32>(job, section);
  g.Write<u32>(job + 8, kRounds);
  const u32 threads = env.Alloc(8);
  g.Write<u32>(threads, Thread(kCountUnderSection, job));
  g.Write<u32>(threads + 4, Thread(kCountUnderSection, job));
  ASSERT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::WaitForMultipleObjects), 2u, threads, 1u, kInfinite), 0u);
  EXPECT_EQ(g.Read<u32>(job + 4), 2 * kRounds);
}

TEST_F(PlatformTest, NotificationsReachListenersOfTheirArea) {
  const u32 listener = env.Call<u32>(AddressOf(::corvale::guest::console::routine::CreateNotificationListener), u64{0xEF});
  ASSERT_NE(listener, 0u);
  ASSERT_NE(listener, 0xFFFFFFFFu);
  kernel->PostNotification(0x11, 5);         // area 0
  kernel->PostNotification(0x8000001, 6);    // area 4: not in the mask
  kernel->PostNotification(0x2000003, 7);    // area 1
  kernel->PostNotification(0x12, 8);
  const u32 id = env.Alloc(4);
  const u32 parameter = env.Alloc(4);
  auto next = [&](u32 handle, u32 wanted) { return env.Call<u32>(AddressOf(::corvale::guest::platform::routine::XNotifyGetNext), handle, wanted, id, parameter); };

  ASSERT_EQ(next(listener, 10), 1u) << "a new listener hears who is signed in";
  EXPECT_EQ(g.Read<u32>(parameter), 1u) << "the local profile at user 0";
  ASSERT_EQ(next(listener, 0x12), 1u) << "a wanted id is taken ahead of older ones";
  EXPECT_EQ(g.Read<u32>(id), 0x12u);
  EXPECT_EQ(g.Read<u32>(parameter), 8u);
  ASSERT_EQ(next(listener, 0), 1u);
  EXPECT_EQ(g.Read<u32>(id), 0x11u);
  EXPECT_EQ(g.Read<u32>(parameter), 5u);
  ASSERT_EQ(next(listener, 0), 1u);
  EXPECT_EQ(g.Read<u32>(id), 0x2000003u);
  EXPECT_EQ(g.Read<u32>(parameter), 7u);
  EXPECT_EQ(next(listener, 0), 0u);
  EXPECT_EQ(next(0, 0), 0u) << "no listener yet";
}

TEST_F(PlatformTest, ExitRoutinesRunOnceLastFirst) {
  std::vector<std::string> order;
  auto& first = env.AddFake("first").Does([&](PPCContext&, u8*) { order.push_back("first"); });
  auto& second = env.AddFake("second").Does([&](PPCContext&, u8*) { order.push_back("second"); });
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::AtExit), first.address()), 0);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::AtExit), second.address()), 0);
  kernel->RunExitRoutines(ctx);
  kernel->RunExitRoutines(ctx);
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

// The title's end on a guest thread: the thread stops where it stands (what
// follows the call never runs), the kernel keeps the end with its launch
// text, the first end recorded stays, and the process goes on.
TEST_F(PlatformTest, TheTitlesEndStopsItsGuestThreadAndIsRecorded) {
  constexpr u32 kLaunchNewImage = 0x82269860;
  const u32 launch_data = env.AddText("dash:\\home");
  std::atomic<bool> after_launch{false};
  auto& launcher = env.AddFake("launcher").Does([&](PPCContext& c, u8* b) {
    Guest tg(c, b);
    tg.CallAt(kLaunchNewImage, c.r3.u32);
    after_launch = true;
  });
  auto& exiter = env.AddFake("exiter").Does([&](PPCContext& c, u8* b) {
    Guest tg(c, b);
    corvale::guest::console::ExitTitle(tg, 3);
  });
  const u32 id_out = env.Alloc(4);
  const u32 first = Thread(launcher.address(), launch_data, 0, id_out);
  ASSERT_EQ(Wait(first, kInfinite), 0u);
  EXPECT_FALSE(after_launch);
  EXPECT_EQ(kernel->ThreadExitCode(first), 0u);
  const u32 second = Thread(exiter.address(), 0);
  ASSERT_EQ(Wait(second, kInfinite), 0u);
  EXPECT_EQ(kernel->ThreadExitCode(second), 3u);

  const auto end = kernel->GetTitleEnd();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->reason, TitleExitReason::kExited);
  EXPECT_TRUE(end->launch_new_image);
  EXPECT_EQ(end->launch_text, "dash:\\home");
  EXPECT_EQ(end->thread_id, g.Read<u32>(id_out));
  // The dirty-disc screen only reports.
  env.Call(0x82268F80u, 0u);
}

TEST_F(PlatformTest, AllocationsComeAlignedFromTheirRegions) {
  const GuestRange physical = kernel->config().physical;
  const u32 a = env.Call<u32>(AddressOf(::corvale::guest::console::routine::PhysicalAlloc), 0x8000u, 0xFFFFFFFFu, 4096u, 4u);
  const u32 b = env.Call<u32>(AddressOf(::corvale::guest::console::routine::PhysicalAlloc), 100u, 0xFFFFFFFFu, 128u, 0x404u);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(a % 4096, 0u);
  EXPECT_EQ(b % 128, 0u);
  EXPECT_TRUE(b >= a + 0x8000 || b + 100 <= a);
  for (u32 p : {a, b}) {
    EXPECT_GE(p, physical.base);
    EXPECT_LE(u64{p} + 100, u64{physical.base} + physical.size);
  }
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::PhysicalAlloc), physical.size, 0xFFFFFFFFu, 4096u, 4u), 0u) << "does not fit";
  env.Call(AddressOf(::corvale::guest::console::routine::PhysicalFree), a);
  env.Call(AddressOf(::corvale::guest::console::routine::PhysicalFree), b);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::PhysicalAlloc), physical.size, 0xFFFFFFFFu, 4096u, 4u), physical.base);

  const GuestRange heap = kernel->config().heap;
  const u32 node = env.Call<u32>(AddressOf(::corvale::guest::console::routine::AlignedAlloc), 12u, 4u);
  const u32 aligned = env.Call<u32>(AddressOf(::corvale::guest::console::routine::AlignedAlloc), 64u, 256u);
  ASSERT_NE(node, 0u);
  ASSERT_NE(aligned, 0u);
  EXPECT_EQ(aligned % 256, 0u);
  EXPECT_GE(node, heap.base);
  EXPECT_LT(node, heap.base + heap.size);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::AlignedAlloc), 16u, 24u), 0u) << "alignment not a power of two";
  env.Call(AddressOf(::corvale::guest::console::routine::AlignedFree), 0u);
  env.Call(AddressOf(::corvale::guest::console::routine::AlignedFree), node);
  env.Call(AddressOf(::corvale::guest::console::routine::AlignedFree), aligned);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::AlignedAlloc), heap.size, 16u), heap.base) << "both blocks went back";
}

TEST_F(PlatformTest, ThreadSettingsOnTheCurrentThreadPseudoHandle) {
  constexpr u32 kCurrent = 0xFFFFFFFE;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::SetThreadPriority), kCurrent, -1), 1u);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::GetThreadPriority), kCurrent), -1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::SetThreadPriority), kCurrent, 0), 1u);
  env.Call<u32>(AddressOf(::corvale::guest::console::routine::SetThreadProcessor), kCurrent, 3u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::SetThreadProcessor), kCurrent, 0u), 3u);
  env.Call(AddressOf(::corvale::guest::console::routine::Sleep), 0u);

  // A created thread keeps its own settings.
  const u32 thread = Thread(env.AddFake().address(), 0, platform::kCreateSuspended);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::SetThreadPriority), thread, 1), 1u);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::GetThreadPriority), thread), 1);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(::corvale::guest::console::routine::GetThreadPriority), kCurrent), 0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::GetConsoleLanguage)), 1u);
  env.Call<u32>(AddressOf(::corvale::guest::console::routine::ResumeThread), thread);
  EXPECT_EQ(Wait(thread, kInfinite), 0u);
}

TEST_F(PlatformTest, CRuntimeTextMemoryTimeAndTrigonometry) {
  const u32 text = env.AddText("one two two");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::FindSubstring), text, env.AddText("two")), text + 4);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::FindSubstring), text, env.AddText("three")), 0u);

  // Copies of overlapping ranges keep the source bytes.
  const u32 bytes = env.AddText("abcdefgh");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(::corvale::guest::console::routine::CopyMemory), bytes + 2, bytes, 6u), bytes + 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(base + bytes), "ababcdef");
  EXPECT_EQ(env.Call<u32>(kFill, bytes + 1, 0x17A, 3u), bytes + 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(base + bytes), 5), "a\x7A\x7A\x7A" "c");

  struct Number {
    const char* text;
    double value;
  } numbers[] = {{"3.25", 3.25}, {"  -1e3xyz", -1000.0}, {"abc", 0.0}, {"", 0.0}, {".5", 0.5}};
  for (const Number& n : numbers) {
    EXPECT_EQ(env.CallAt<double>(AddressOf(::corvale::guest::console::routine::TextToDouble), env.AddText(n.text)), n.value) << n.text;
  }
  // The integer conversion: the leading base-10 digits, saturated at the
  // 32-bit long's bounds.
  for (const auto& [text, value] : std::vector<std::pair<std::string, s32>>{
           {"12abc", 12}, {"\t+7", 7}, {" -41", -41}, {"", 0}, {"-", 0}, {"x9", 0}, {"2147483647", INT32_MAX},
           {"2147483648", INT32_MAX}, {"-2147483648", INT32_MIN}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}}) {
    EXPECT_EQ(corvale::guest::console::CrtStrToLong(g, env.AddText(text)), value) << text;
  }

  const u64 before = static_cast<u64>(std::time(nullptr));
  const u32 out = env.Alloc(8);
  const u64 now = env.Call<u64>(AddressOf(::corvale::guest::console::routine::Time), out);
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 5);
  EXPECT_EQ(g.Read<u64>(out), now);

  EXPECT_EQ(env.CallAt<double>(AddressOf(::corvale::guest::console::routine::Sine), 0.5), std::sin(0.5));
  EXPECT_EQ(env.CallAt<double>(AddressOf(::corvale::guest::console::routine::Cosine), 0.5), std::cos(0.5));
  EXPECT_EQ(env.CallAt<double>(AddressOf(::corvale::guest::console::routine::ArcSine), 0.5), std::asin(0.5));
  EXPECT_EQ(env.CallAt<double>(AddressOf(::corvale::guest::console::routine::ArcCosine), 0.5), std::acos(0.5));
  EXPECT_EQ(env.CallAt<double>(AddressOf(::corvale::guest::console::routine::ArcTangent2), 1.0, 0.0), std::atan2(1.0, 0.0)) << "y comes first";
  EXPECT_EQ(env.CallAt<double>(AddressOf(::corvale::guest::console::routine::ArcTangent2), 0.0, -1.0), std::atan2(0.0, -1.0));
  EXPECT_EQ(env.CallAt<double>(AddressOf(::corvale::guest::console::routine::ArcTangent), 0.75), std::atan(0.75));
  EXPECT_EQ(env.CallAt<double>(AddressOf(::corvale::guest::console::routine::Ceiling), 2.25), 3.0);
  EXPECT_EQ(env.CallAt<double>(AddressOf(::corvale::guest::console::routine::Ceiling), -2.75), -2.0);
  EXPECT_EQ(corvale::guest::console::Power(g, 2.5, -1.75), std::pow(2.5, -1.75));
  g.Write<double>(::corvale::guest::console::title::kLogarithmBaseFactor, 0.375);
  EXPECT_EQ(corvale::guest::console::LogarithmFixedBase(g, 7.0), std::log(7.0) * 0.375) << "the runtime's factor scales ln";
}

TEST_F(PlatformTest, ThePerformanceCounterIsTheRuntimeClockUnlessASourceIsSet) {
  constexpr u32 kQueryPerformanceCounter = 0x822684E0;
  const u32 out = env.Alloc(8);
  const u64 before = qel::Clock::QueryGuestTickCount();
  env.Call(kQueryPerformanceCounter, out);
  const u64 read = g.Read<u64>(out);
  EXPECT_GE(read, before);
  EXPECT_LE(read, qel::Clock::QueryGuestTickCount());
  EXPECT_EQ(g.Read<u32>(out + 8), 0u) << "eight bytes, no more";

  const auto previous = corvale::guest::console::SetPerformanceCounterSource([]() -> u64 { return 0x0123456789ABCDEF; });
  env.Call(kQueryPerformanceCounter, out);
  EXPECT_EQ(g.Read<u64>(out), 0x0123456789ABCDEFu);
  EXPECT_NE(corvale::guest::console::SetPerformanceCounterSource(previous), nullptr) << "the scripted source is handed back";
}

// Each of the title image's import thunks runs its kernel export; those the
// runtime does not offer are least forms that say why they stand, and a call
// of one (here through the lookup table) answers "not done".
TEST_F(PlatformTest, EveryImportThunkRunsItsKernelExport) {
  std::map<u32, const corvale::guest::BindingRecord*> thunks;
  for (const corvale::guest::BindingRecord& b : corvale::guest::LinkedBindings()) {
    if (b.kind == corvale::guest::BindingKind::kImport) thunks.emplace(b.address, &b);
  }
  std::map<u32, const corvale::guest::least::LeastFormNote*> notes;
  for (const auto& note : corvale::guest::least::LinkedLeastFormNotes()) notes.emplace(note.address, &note);
  const auto exports = KernelExports();
  ASSERT_EQ(thunks.size(), exports.size());
  for (size_t n = 0; n < exports.size(); ++n) {
    const u32 thunk = kFirstImportThunk + kImportThunkStride * static_cast<u32>(n);
    const auto bound = thunks.find(thunk);
    ASSERT_NE(bound, thunks.end()) << std::hex << thunk;
    const std::string_view name = bound->second->name;  // the export's C++ name
    EXPECT_EQ("__imp__" + std::string(name.substr(name.rfind(':') + 1)), exports[n].name);
    const auto note = notes.find(thunk);
    EXPECT_EQ(note != notes.end(), !exports[n].offered) << exports[n].name;
    if (note != notes.end()) {
      EXPECT_NE(std::string_view(note->second->reason), "") << exports[n].name;
    }
  }
  const u32 create_file = kFirstImportThunk + kImportThunkStride * 62;
  ASSERT_EQ(exports[62].name, "__imp__NtCreateFile");
  EXPECT_EQ(env.Call<u32>(create_file, 0u, 0u, 0u, 0u), 0xC0000002u);
}

}  // namespace
}  // namespace qel::kernel
