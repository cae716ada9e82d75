/*
 * Checks three services between the guest and the host: the window through which physical memory
 * is reached, the watch that reports writes to chosen pages, and the delivery of interrupts to a
 * handler thread. The write tests store through plain host pointers, so a write to a watched page
 * raises a real memory fault, which the watch handles on the writing thread before the store
 * completes. Faults that are not the watch's must travel on, which is tested with signals on POSIX
 * and vectored handlers on Windows. Tests with threads join them, or wait under a lock, before
 * they read what the threads recorded.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "os/memory.h"
#include "runtime/app/guest_interrupts.h"
#include "runtime/app/guest_physical_memory.h"
#include "runtime/app/physical_write_watch.h"

namespace qel::app {
namespace {

std::unique_ptr<ppc::GuestMemory> NewGuestMemory() {
  auto memory = ppc::GuestMemory::Create();
  EXPECT_TRUE(memory) << memory.error().message;
  return std::move(*memory);
}

// Watching works in whole host pages, whose size differs between systems, so the tests compute
// addresses from it instead of assuming 4096. It is narrowed to 32 bits to mix with guest
// addresses.
uint32_t PageSize() { return static_cast<uint32_t>(corvale::os::PageSize()); }

TEST(GuestPhysicalMemory, MapsPhysicalAddressesIntoTheWindow) {
  auto guest = NewGuestMemory();
  auto physical = GuestPhysicalMemory::Create(*guest);
  ASSERT_TRUE(physical) << physical.error().message;
  IPhysicalMemory& memory = **physical;

  EXPECT_EQ(memory.GetSize(), 0x20000000u);
  ASSERT_TRUE(memory.StoreBE32(0x1000, 0x11223344));
  const uint8_t* guest_bytes = guest->Translate(kPhysicalWindowBase + 0x1000);
  // The bytes are compared one by one, so the big-endian order is checked in memory itself and not
  // just by a load that would undo the same swap.
  EXPECT_EQ(std::vector<uint8_t>(guest_bytes, guest_bytes + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(memory.LoadBE32(0x1000).value_or(0), 0x11223344u);
  auto view = memory.GetReadView({0x1000, 4});
  ASSERT_TRUE(view);
  // The view is a pointer straight into guest memory, not a copy: it equals the translated
  // address.
  EXPECT_EQ(*view, guest_bytes);
  // The last four bytes are still inside: 0x1FFFFFFC + 4 is exactly 0x20000000, the size.
  EXPECT_TRUE(memory.GetWriteView({0x1FFFFFFC, 4}));

  // The first range ends one byte too far, at 0x20000001, and the second starts at the end. The
  // third wraps in 32 bits, 0xFFFFFFFF + 2 = 1, so a check of the wrapped end alone would let it
  // through.
  for (PhysicalRange outside : {PhysicalRange{0x1FFFFFFD, 4}, PhysicalRange{0x20000000, 1},
                                PhysicalRange{0xFFFFFFFF, 2}, PhysicalRange::Unrestricted()}) {
    EXPECT_FALSE(memory.Contains(outside)) << std::hex << outside.start;
    EXPECT_FALSE(memory.GetReadView(outside)) << std::hex << outside.start;
  }
  EXPECT_FALSE(memory.StoreBE32(0x1FFFFFFE, 1));
  // Here the wrapped end would be 0, so this too has to be refused by its start.
  EXPECT_FALSE(memory.LoadBE32(0xFFFFFFFC));

  EXPECT_FALSE(GuestPhysicalMemory::Create(*guest, 0xA0000001));
  // A window of 0x20000000 bytes from 0xF0000000 would end at 0x110000000, past the 32-bit guest
  // address space.
  EXPECT_FALSE(GuestPhysicalMemory::Create(*guest, 0xF0000000, 0x20000000));
}

// Records the writes it is told about and answers with a fixed range.
class RecordingListener : public IPhysicalWriteListener {
 public:
  // Runs on the thread whose store faulted, while that store is held up. The vectors have no lock,
  // so a test reads them after joining the writer or while the watch's lock keeps it out.
  PhysicalRange OnPhysicalWrite(PhysicalRange range, bool exact) override {
    writes.push_back(range);
    exact_flags.push_back(exact);
    threads.push_back(std::this_thread::get_id());
    return answer;
  }
  // The range this listener no longer needs watched. The watch drops what the answers have in
  // common, so the unrestricted default sets no limit and leaves the decision to the other
  // listeners.
  PhysicalRange answer = PhysicalRange::Unrestricted();
  std::vector<PhysicalRange> writes;
  std::vector<bool> exact_flags;
  std::vector<std::thread::id> threads;
};

class PhysicalWriteWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guest_ = NewGuestMemory();
    auto watch = PhysicalWriteWatch::Create(*guest_);
    ASSERT_TRUE(watch) << watch.error().message;
    watch_ = std::move(*watch);
    page_ = PageSize();
  }
  // Gives the raw host address behind a physical one. A store through it bypasses the memory
  // interface, so nothing but page protection can reveal it to the watch.
  uint8_t* Physical(uint32_t address) { return guest_->Translate(kPhysicalWindowBase + address); }

  // Declared before the watch and so destroyed after it: the watch still has its memory when it
  // gives the pages back.
  std::unique_ptr<ppc::GuestMemory> guest_;
  std::unique_ptr<PhysicalWriteWatch> watch_;
  uint32_t page_ = 0;
};

TEST_F(PhysicalWriteWatchTest, ReportsTheFirstWriteToAWatchedPageUntilRearmed) {
  RecordingListener listener;
  UniqueGuard registration = watch_->RegisterListener(listener);
  const uint32_t page = 16 * page_;
  // Eight bytes are asked for, but protection covers whole pages. The write at offset 200 lies
  // outside bytes 100 to 107 and is reported all the same, as the full page and with the exact
  // flag false.
  ASSERT_TRUE(watch_->Watch({page + 100, 8}));
  EXPECT_TRUE(watch_->IsWatched(page));
  EXPECT_FALSE(watch_->IsWatched(page + page_));

  Physical(page + page_)[0] = 1;  // not watched
  Physical(page + 200)[0] = 7;    // watched: reported, then written
  Physical(page + 300)[0] = 8;    // no longer watched
  EXPECT_EQ(Physical(page + 200)[0], 7);
  EXPECT_EQ(Physical(page + 300)[0], 8);
  ASSERT_EQ(listener.writes, (std::vector<PhysicalRange>{{page, page_}}));
  EXPECT_EQ(listener.exact_flags, std::vector<bool>{false});
  EXPECT_EQ(listener.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
  EXPECT_FALSE(watch_->IsWatched(page));

  // A report uses up the watch on the page, so it has to be armed again before a further write is
  // heard.
  ASSERT_TRUE(watch_->Watch({page, 1}));
  std::thread writer([&] { Physical(page + 400)[0] = 9; });
  writer.join();
  ASSERT_EQ(listener.writes.size(), 2u);
  EXPECT_EQ(listener.writes[1], (PhysicalRange{page, page_}));
  EXPECT_NE(listener.threads[1], std::this_thread::get_id()) << "listeners run on the writing thread";

  registration.Reset();
  ASSERT_TRUE(watch_->Watch({page, 1}));
  Physical(page)[0] = 10;
  EXPECT_EQ(listener.writes.size(), 2u) << "an unregistered listener hears nothing";
}

TEST_F(PhysicalWriteWatchTest, StopsWatchingWhatEveryListenerGaveUp) {
  RecordingListener wide;
  RecordingListener narrow;
  RecordingListener indifferent;
  UniqueGuard r1 = watch_->RegisterListener(wide);
  UniqueGuard r2 = watch_->RegisterListener(narrow);
  UniqueGuard r3 = watch_->RegisterListener(indifferent);
  const uint32_t first = 32 * page_;
  ASSERT_TRUE(watch_->Watch({first, 8 * page_}));  // pages 32-39

  // Written: page 34. Gave up: pages 32-37 and 33-35; the rest stays watched.
  wide.answer = {first, 6 * page_};
  // The answers overlap in pages 33 to 35, and those alone are released. Page 32 stays watched
  // because the narrow listener still wants it, and pages 36 and 37 for the same reason.
  narrow.answer = {first + page_, 3 * page_};
  Physical(first + 2 * page_)[5] = 1;
  EXPECT_EQ(indifferent.writes.size(), 1u);
  const bool expected[8] = {true, false, false, false, true, true, true, true};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(watch_->IsWatched(first + i * page_), expected[i]) << "page " << 32 + i;

  // An answer that does not hold the written page unwatches that page alone.
  wide.answer = {first + 6 * page_, page_};
  narrow.answer = PhysicalRange::Unrestricted();
  Physical(first + 4 * page_)[0] = 1;
  EXPECT_FALSE(watch_->IsWatched(first + 4 * page_));
  EXPECT_TRUE(watch_->IsWatched(first + 5 * page_));
  EXPECT_TRUE(watch_->IsWatched(first + 6 * page_));
}

TEST_F(PhysicalWriteWatchTest, RefusesRangesOutsidePhysicalMemoryAndUnwatchesWhenGone) {
  // A range that starts outside is refused and an empty one is accepted. One that starts inside
  // but runs over is cut: 0x1FFFF000 + 0x10000 would end at 0x2000F000 and stops at 0x20000000.
  EXPECT_FALSE(watch_->Watch({0x20000000, 4}));
  EXPECT_TRUE(watch_->Watch({0, 0}));
  ASSERT_TRUE(watch_->Watch({0x1FFFF000, 0x10000}));  // clamped to the end
  EXPECT_TRUE(watch_->IsWatched(0x1FFFFFFF));

  ASSERT_TRUE(watch_->Watch({0x4000, 4}));
  // Destroying the watch has to make its pages writable again. If page 0x4000 stayed protected,
  // the store below would fault with nobody left to handle it.
  watch_.reset();
  Physical(0x4000)[0] = 3;  // writable again: no fault, no handler
  EXPECT_EQ(Physical(0x4000)[0], 3);
}

TEST_F(PhysicalWriteWatchTest, TheGlobalLockHoldsOffListeners) {
  RecordingListener listener;
  UniqueGuard registration = watch_->RegisterListener(listener);
  ASSERT_TRUE(watch_->Watch({0, 1}));
  std::atomic<bool> written{false};
  // Declared outside the block so that it is joined after the lock is released. Joining inside
  // would never return, since the writer waits for that very lock.
  std::thread writer;
  {
    UniqueGuard lock = watch_->AcquireLock();
    writer = std::thread([&] {
      Physical(0)[0] = 1;
      written = true;
    });
    // Gives the writer time to reach its store. A slow thread cannot make the checks below fail,
    // as the flag would still be false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written) << "the write waits for the lock";
    EXPECT_TRUE(listener.writes.empty());
  }
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(listener.writes.size(), 1u);
}

#if !defined(_WIN32)
// Faults that are not the watch's go where they would have gone without it:
// to the signal handler installed before the watch's. (A POSIX matter: on
// Windows the watch's handler is a vectored one, which hands other faults on
// by returning, WriteWatchFaults.OtherFaultsAreHandedOn.)
TEST(PhysicalWriteWatchDeathTest, OtherFaultsReachThePreviousHandler) {
  // In this style the child process runs the test binary afresh instead of continuing from a fork,
  // which matters in a program whose other tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The page is mapped apart from guest memory, so the watch has no claim on its fault. The
  // volatile access keeps the compiler from dropping a store whose result nobody reads.
  auto write_read_only_page = [] {
    void* page = mmap(nullptr, PageSize(), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    static_cast<volatile uint8_t*>(page)[0] = 1;
  };
  // The handler is installed before the watch is created, so exit code 42 can come about only if
  // the watch passes the fault back to it.
  EXPECT_EXIT(
      {
        struct sigaction action {};
        action.sa_handler = [](int) { _exit(42); };
        sigaction(SIGSEGV, &action, nullptr);
        auto guest = ppc::GuestMemory::Create();
        auto watch = PhysicalWriteWatch::Create(**guest);
        write_read_only_page();
      },
      ::testing::ExitedWithCode(42), "");
  // With the default action in place before the watch, the process must die of the signal. A watch
  // that simply returned would let the same store fault again without end.
  EXPECT_EXIT(
      {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(SIGSEGV, &action, nullptr);
        auto guest = ppc::GuestMemory::Create();
        auto watch = PhysicalWriteWatch::Create(**guest);
        write_read_only_page();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}
#endif

#if defined(_WIN32)
// A vectored handler that runs after the watch's: it sees the faults the
// watch hands on, and skips the faulting store.
std::atomic<int> g_handed_on{0};
// Access violations are counted and stepped over, anything else is left to the next handler.
// Without moving the instruction pointer, continuing would run the same store again.
LONG CALLBACK CountAndSkip(EXCEPTION_POINTERS* pointers) {
  if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
  g_handed_on.fetch_add(1);
  pointers->ContextRecord->Rip += 3;  // the test's store is "mov byte ptr [rax], 1" (3 bytes): see below
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(WriteWatchFaults, OtherFaultsAreHandedOn) {
  PVOID last = ::AddVectoredExceptionHandler(0, CountAndSkip);
  ASSERT_NE(last, nullptr);
  auto guest = NewGuestMemory();
  auto watch = PhysicalWriteWatch::Create(*guest);
  ASSERT_TRUE(watch) << watch.error().message;
  // Read-only memory outside the guest's, so the fault is none of the watch's business.
  void* page = ::VirtualAlloc(nullptr, PageSize(), MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
  ASSERT_NE(page, nullptr);
  // A store of exactly three bytes of code, so that the handler can step over it.
  __asm__ volatile("movb $1, (%0)" : : "a"(page) : "memory");  // c6 00 01
  ::RemoveVectoredExceptionHandler(last);
  ::VirtualFree(page, 0, MEM_RELEASE);
  EXPECT_EQ(g_handed_on.load(), 1);
}
#endif

TEST(GuestInterrupts, DeliversInOrderOnItsOwnThread) {
  auto created = GuestInterrupts::Create();
  ASSERT_TRUE(created) << created.error().message;
  GuestInterrupts& interrupts = **created;

  // Without a handler an interrupt is refused, not kept for later: it does not appear in the
  // deliveries compared at the end.
  auto refused = interrupts.Deliver(0, 2);
  ASSERT_FALSE(refused) << "no handler yet";
  EXPECT_EQ(refused.error().code, kErrorNotFound);

  std::mutex lock;
  std::condition_variable done;
  std::vector<std::pair<uint32_t, uint32_t>> delivered;
  std::string thread_name;
  interrupts.SetHandler([&](uint32_t source, uint32_t cpu) {
    // Sixteen bytes, the terminating zero included, are the most a thread name takes on Linux.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    std::lock_guard guard(lock);
    thread_name = name;
    delivered.emplace_back(source, cpu);
    done.notify_all();
  });
  // Processors are numbered 0 to 5, so 6 is the first one refused. It must not reach the handler
  // either, as exactly three deliveries are expected.
  EXPECT_FALSE(interrupts.Deliver(0, 6)) << "there are six guest processors";
  ASSERT_TRUE(interrupts.Deliver(0, 2));
  ASSERT_TRUE(interrupts.Deliver(1, 5));
  ASSERT_TRUE(interrupts.Deliver(1, 0));
  std::unique_lock wait(lock);
  // The predicate covers deliveries made before the wait began, and the five seconds turn a lost
  // interrupt into a failure instead of a hang. The lock is still held for the comparisons that
  // follow.
  ASSERT_TRUE(done.wait_for(wait, std::chrono::seconds(5), [&] { return delivered.size() == 3; }));
  EXPECT_EQ(delivered, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {1, 5}, {1, 0}}));
  EXPECT_EQ(thread_name, "Guest IRQs");
}

TEST(GuestInterrupts, StartsNamedThreadsThatTheGuardJoins) {
  auto interrupts = GuestInterrupts::Create();
  ASSERT_TRUE(interrupts);
  std::atomic<bool> running{true};
  std::atomic<bool> finished{false};
  std::string name;
  auto guard = (*interrupts)->StartThread("GPU VSync", [&] {
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    // A plain string shared between two threads. It needs no lock because the test reads it after
    // Reset has joined this one.
    name = buffer;
    while (running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    finished = true;
  });
  ASSERT_TRUE(guard) << guard.error().message;
  // Has to come before Reset, which waits for the body to end: with the flag still set, the loop
  // would go on and Reset would not return.
  running = false;
  guard->Reset();
  EXPECT_TRUE(finished) << "Reset returns once the body has ended";
  EXPECT_EQ(name, "GPU VSync");
}

}  // namespace
}  // namespace qel::app
