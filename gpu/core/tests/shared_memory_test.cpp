/*
 * Checks how SharedMemory tracks the pages of its buffer: which are uploaded, which stay valid,
 * which watches fire and what range a CPU write gives up. Requests go through a recording
 * subclass, so the upload and commit lists can be compared exactly, while CPU writes are simulated
 * by a fake write watch. The last test replaces the fakes with real guest memory and a real write
 * watch. Requesting a range makes its pages valid and arms them; a later write drops validity and
 * fires the watches it touches. The tests hold the lock to add or remove range watches and release
 * it before simulating a write.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fmt/format.h>
#include <string>
#include <memory>
#include <vector>

#include "gpu/core/testing/recording_shared_memory.h"
#include "runtime/app/guest_physical_memory.h"
#include "runtime/app/physical_write_watch.h"
#include "runtime/app/testing/host_fakes.h"

namespace qel::gpu {
namespace {

using PageRange = SharedMemory::PageRange;
using testing::RecordingSharedMemory;

constexpr uint32_t kBufferSize = SharedMemory::kBufferSize;

class SharedMemoryTest : public ::testing::Test {
 protected:
  // Ranges are written as multiples of the page size the object reports, so expected page numbers
  // such as {3, 2} don't depend on a fixed size.
  uint32_t Page() const { return uint32_t{1} << shared_.GetPageSizeLog2(); }
  uint32_t PageOf(uint32_t address) const { return address >> shared_.GetPageSizeLog2(); }

  // The two fakes are declared before shared_ because it is constructed from them; members are
  // destroyed in reverse order, so they also outlive it.
  app::testing::FakePhysicalMemory memory_;
  app::testing::FakeWriteWatch watch_;
  RecordingSharedMemory shared_{memory_, watch_};
};

// Counts the firings of one watch; the owner's handle is dropped on firing.
struct WatchProbe {
  int fired = 0;
  bool by_gpu = false;
  SharedMemory::WatchHandle handle = nullptr;
  // The context is the probe that Watch passed as this. Clearing the handle matters because a
  // fired watch no longer exists and must not be unwatched later.
  static void Callback(void* context, void*, uint64_t, bool invalidated_by_gpu) {
    auto* probe = static_cast<WatchProbe*>(context);
    ++probe->fired;
    probe->by_gpu = invalidated_by_gpu;
    probe->handle = nullptr;
  }
  // The lock covers the registration only and is released on return. The probe's address is the
  // callback context, so the probe must stay in place until the watch has fired or been removed.
  void Watch(SharedMemory& shared, uint32_t start, uint32_t length) {
    UniqueGuard lock = shared.AcquireLock();
    handle = shared.WatchMemoryRange(lock, start, length, Callback, this, nullptr, 0);
  }
};

TEST_F(SharedMemoryTest, RequestRangeBoundsAndUploads) {
  struct Case {
    const char* name;
    uint32_t start;
    uint32_t length;
    bool result;
    bool uploads;
  };
  const uint32_t page = Page();
  // An empty range succeeds wherever it starts. The wrapping cases catch an end computed in 32
  // bits: 0x10000000 + 0xF0000001 becomes 1 and 0x10000000 + 0xF0000000 becomes 0, and both would
  // look like they lie inside the buffer.
  const Case cases[] = {
      {"empty", 0x1000, 0, true, false},
      {"empty past the end", 0xFFFFFFFF, 0, true, false},
      {"ending exactly at 512 MiB", kBufferSize - page, page, true, true},
      {"one byte further", kBufferSize - page, page + 1, false, false},
      {"start at the end", kBufferSize, 1, false, false},
      {"start past the end", kBufferSize + 1, 1, false, false},
      {"end wraps in 32 bits", 0x10000000, 0xF0000001, false, false},
      {"end wraps to exactly 0", 0x10000000, 0xF0000000, false, false},
  };
  for (const Case& c : cases) {
    // A new instance per case starts with no valid pages and an empty upload list, so one case
    // can't hide or cause an upload in the next.
    RecordingSharedMemory shared(memory_, watch_);
    EXPECT_EQ(shared.RequestRange(c.start, c.length), c.result) << c.name;
    EXPECT_EQ(!shared.uploads.empty(), c.uploads) << c.name;
  }

  // A valid range is not uploaded again.
  ASSERT_TRUE(shared_.RequestRange(page * 3 + 5, page));
  // One page of bytes starting 5 bytes into page 3 ends inside page 4, so a single upload call
  // carries one run: first page 3, count 2.
  EXPECT_EQ(shared_.uploads, (std::vector<std::vector<PageRange>>{{{3, 2}}}));
  ASSERT_TRUE(shared_.RequestRange(page * 3, 2 * page));
  EXPECT_EQ(shared_.uploads.size(), 1u);
  EXPECT_EQ(watch_.watched().back(), (PhysicalRange{3 * page, 2 * page})) << "marked valid and armed";
  // A failed upload leaves the pages invalid.
  shared_.fail_uploads = true;
  EXPECT_FALSE(shared_.RequestRange(page * 10, 1));
  UniqueGuard lock = shared_.AcquireLock();
  EXPECT_FALSE(shared_.IsRangeValid(lock, page * 10, 1));
}

TEST_F(SharedMemoryTest, RequestRangesMergesAndRefusesBeforeUploading) {
  const uint32_t page = Page();
  // The input is unsorted, with overlaps and an empty entry. Pages 8-9 and 9-11 merge to {8, 4},
  // pages 2 and 3 touch and become {2, 2}, and the single byte at 2 * page + 7 adds nothing. Both
  // runs go out in one upload.
  const SharedMemory::Range ranges[] = {
      {8 * page, 2 * page}, {2 * page, page}, {0, 0}, {3 * page, page}, {9 * page, 3 * page}, {2 * page + 7, 1}};
  ASSERT_TRUE(shared_.RequestRanges(ranges, 6));
  EXPECT_EQ(shared_.uploads, (std::vector<std::vector<PageRange>>{{{2, 2}, {8, 4}}}));

  // Valid pages are skipped, invalid runs that touch are one page range.
  const SharedMemory::Range more[] = {{0, 16 * page}};
  ASSERT_TRUE(shared_.RequestRanges(more, 1));
  // Of pages 0-15, pages 2-3 and 8-11 are already valid, which leaves 0-1, 4-7 and 12-15.
  EXPECT_EQ(shared_.uploads.back(), (std::vector<PageRange>{{0, 2}, {4, 4}, {12, 4}}));

  // A null array means nothing to request even with a nonzero count, and so does a zero count with
  // a real array.
  EXPECT_TRUE(shared_.RequestRanges(nullptr, 3));
  EXPECT_TRUE(shared_.RequestRanges(more, 0));
  const SharedMemory::Range empty[] = {{0xFFFFFFFF, 0}};
  EXPECT_TRUE(shared_.RequestRanges(empty, 1));
  const size_t uploads = shared_.uploads.size();
  // The first range of each pair is acceptable by itself and page 20 is not yet valid, so
  // uploading before the whole list is checked would change the upload count.
  const SharedMemory::Range leaving[][2] = {
      {{20 * page, page}, {kBufferSize - page, page + 1}},
      {{20 * page, page}, {0x10000000, 0xF0000001}},
  };
  for (const auto& bad : leaving) EXPECT_FALSE(shared_.RequestRanges(bad, 2));
  EXPECT_EQ(shared_.uploads.size(), uploads) << "nothing uploaded for a refused call";
}

TEST_F(SharedMemoryTest, SparseCommitsRunsOfMissingBlocks) {
  // The granularity is given as a log2: 22 means blocks of 4 MiB.
  shared_.InitializeSparseHostGPUMemory(22);
  const uint32_t block = 1u << 22;
  ASSERT_TRUE(shared_.RequestRange(block + 5, 1));
  ASSERT_TRUE(shared_.RequestRange(0, 3 * block));  // blocks 0 and 2 remain
  // The first request touches only block 1. The second needs blocks 0-2 and finds 1 committed, so
  // it commits two separate runs of one block each.
  EXPECT_EQ(shared_.sparse_commits, (std::vector<PageRange>{{1, 1}, {0, 1}, {2, 1}}));
  EXPECT_EQ(shared_.GetSparseCommitCount(), 3u);
  EXPECT_EQ(shared_.GetSparseCommittedBytes(), 3ull * block);
  shared_.fail_sparse_from_block = 5;
  // Blocks 4 and 5 are both missing and form one run, which reaches the block where commits start
  // to fail, so the whole request fails.
  EXPECT_FALSE(shared_.RequestRange(4 * block, 2 * block));
  EXPECT_EQ(shared_.sparse_commits.back(), (PageRange{2, 1})) << "the failed run is not recorded";
}

TEST_F(SharedMemoryTest, CpuWritesFireTouchedWatchesOnce) {
  const uint32_t page = Page();
  WatchProbe texture, other, straddling;
  texture.Watch(shared_, 4 * page, 2 * page);
  other.Watch(shared_, 200 * page, page);
  const uint32_t bucket = 1u << SharedMemory::kWatchBucketSizeLog2;
  // Covers the last page of one bucket and the first page of the next, so the watch belongs to
  // both.
  straddling.Watch(shared_, bucket - page, 2 * page);

  // One byte in the second of the two watched pages is enough. No range was requested in this
  // test, so watches fire whether or not the pages are valid.
  watch_.SimulateWrite({5 * page + 3, 1});
  EXPECT_EQ(texture.fired, 1);
  EXPECT_FALSE(texture.by_gpu);
  EXPECT_EQ(other.fired, 0);
  watch_.SimulateWrite({5 * page, 4});
  EXPECT_EQ(texture.fired, 1) << "a fired watch is gone";

  watch_.SimulateWrite({bucket - 2 * page, 4 * page});
  EXPECT_EQ(straddling.fired, 1) << "a range in two buckets fires once";
  ASSERT_NE(other.handle, nullptr);
  {
    UniqueGuard lock = shared_.AcquireLock();
    shared_.UnwatchMemoryRange(lock, other.handle);
  }
  watch_.SimulateWrite({200 * page, 1});
  EXPECT_EQ(other.fired, 0) << "unwatched";

  // Nothing is watched at or past 512 MiB; a wrapping length is clamped.
  UniqueGuard lock = shared_.AcquireLock();
  EXPECT_EQ(shared_.WatchMemoryRange(lock, kBufferSize, 1, WatchProbe::Callback, &other, nullptr, 0), nullptr);
  EXPECT_EQ(shared_.WatchMemoryRange(lock, 0, 0, WatchProbe::Callback, &other, nullptr, 0), nullptr);
  // A range with no page inside the buffer counts as valid, since there is nothing in it that
  // could be invalid.
  EXPECT_TRUE(shared_.IsRangeValid(lock, kBufferSize, 0x1000));
  EXPECT_TRUE(shared_.IsRangeValid(lock, 0, 0));
  SharedMemory::WatchHandle wrapped =
      shared_.WatchMemoryRange(lock, 0x10000000, 0xF0000001, WatchProbe::Callback, &other, nullptr, 0);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->page_first, PageOf(0x10000000));
  EXPECT_EQ(wrapped->page_last, PageOf(kBufferSize - 1));
  // The probes live on this test's stack: the shared memory's shutdown would
  // fire a watch left behind into a probe that is gone.
  shared_.UnwatchMemoryRange(lock, wrapped);
}

TEST_F(SharedMemoryTest, OnPhysicalWriteReturnsExactOrWidenedRange) {
  const uint32_t page = Page();
  // Word 1 of the bitmaps: pages 64-127. GPU-written: 70 and 90.
  ASSERT_TRUE(shared_.RequestRange(64 * page, 64 * page));
  shared_.RangeWrittenByGPU(70 * page, page);
  // A single byte marks the whole of page 90 as GPU-written.
  shared_.RangeWrittenByGPU(90 * page + 10, 1);
  struct Case {
    uint32_t first_written_page;
    uint32_t pages;
    bool exact;
    uint32_t first;
    uint32_t count;
  };
  // An exact write gives up just its own pages. Otherwise the range grows both ways until it meets
  // a GPU-written page or the edge of the 64-page word: from page 80 it runs from 71 to 89, which
  // is 19 pages, and from page 95 it runs from 91 to 127, which is 37. Pages 0-63 were never
  // requested, yet a write to page 0 still widens over the whole word.
  const Case cases[] = {
      {80, 1, true, 80, 1},  {80, 1, false, 71, 19}, {66, 2, false, 64, 6},
      {95, 1, false, 91, 37}, {0, 1, false, 0, 64},   {71, 19, true, 71, 19},
  };
  for (const Case& c : cases) {
    const auto answers = watch_.SimulateWrite({c.first_written_page * page, c.pages * page}, c.exact);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (PhysicalRange{c.first * page, c.count * page})) << c.first_written_page << c.exact;
    EXPECT_TRUE(shared_.IsPageGPUWritten(70));
    EXPECT_TRUE(shared_.IsPageValid(70));
    EXPECT_FALSE(shared_.IsPageValid(c.first_written_page));
  }
  // A write outside the buffer or of no length concerns no page here, so the answer puts no limit
  // on the range.
  EXPECT_EQ(watch_.SimulateWrite({kBufferSize, 4})[0], PhysicalRange::Unrestricted());
  EXPECT_EQ(watch_.SimulateWrite({0, 0})[0], PhysicalRange::Unrestricted());
  // A wrapping length is clamped to the buffer.
  EXPECT_EQ(watch_.SimulateWrite({0x10000000, 0xF0000001}, true)[0],
            (PhysicalRange{0x10000000, kBufferSize - 0x10000000}));
}

TEST_F(SharedMemoryTest, GpuWrittenPagesSurviveFrameEndAndCacheClear) {
  const uint32_t page = Page();
  ASSERT_TRUE(shared_.RequestRange(0, 8 * page));
  WatchProbe probe;
  probe.Watch(shared_, 2 * page, page);
  shared_.RangeWrittenByGPU(2 * page, 2 * page);
  EXPECT_EQ(probe.fired, 1);
  EXPECT_TRUE(probe.by_gpu);
  EXPECT_TRUE(shared_.IsPageValid(2) && shared_.IsPageGPUWritten(3));
  shared_.RangeWrittenByGPU(kBufferSize, 1);  // ignored
  // In 32 bits this end wraps to 0x1FFFEFFF, below the start; clamping still marks the last page
  // of the buffer.
  shared_.RangeWrittenByGPU(0x1FFFF000, 0xFFFFFFFF);  // clamped
  EXPECT_TRUE(shared_.IsPageGPUWritten(PageOf(kBufferSize - 1)));

  shared_.SetSystemPageFlagsValidWithGPUDataWritten();
  // Only pages 2 and 3, written by the GPU, stay valid; the other uploaded pages must be requested
  // again.
  for (uint32_t p = 0; p < 8; ++p) EXPECT_EQ(shared_.IsPageValid(p), p == 2 || p == 3) << p;

  probe.Watch(shared_, 6 * page, page);
  shared_.ClearCache();
  EXPECT_EQ(probe.fired, 2) << "every watch fires on a cache clear";
  EXPECT_TRUE(probe.by_gpu);
  EXPECT_TRUE(shared_.IsPageValid(2));
  // Unlike the cache clear, this drops GPU-written pages as well.
  shared_.InvalidateAllPages();
  EXPECT_FALSE(shared_.IsPageValid(2) || shared_.IsPageGPUWritten(2));
}

// Both callbacks append to one log passed as context, so the letter shows which registration was
// called and the vector keeps the order across them.
struct GlobalLog {
  std::vector<std::string> calls;
  static void A(void* context, uint32_t first, uint32_t last, bool gpu) { Add(context, "A", first, last, gpu); }
  static void B(void* context, uint32_t first, uint32_t last, bool gpu) { Add(context, "B", first, last, gpu); }
  static void Add(void* context, const char* name, uint32_t first, uint32_t last, bool gpu) {
    static_cast<GlobalLog*>(context)->calls.push_back(fmt::format("{} {:X}-{:X} {}", name, first, last, gpu));
  }
};

TEST_F(SharedMemoryTest, GlobalWatchesFireFirstInRegistrationOrder) {
  const uint32_t page = Page();
  GlobalLog log;
  auto a = shared_.RegisterGlobalWatch(GlobalLog::A, &log);
  auto b = shared_.RegisterGlobalWatch(GlobalLog::B, &log);
  watch_.SimulateWrite({page + 1, 1}, true);
  shared_.UnregisterGlobalWatch(a);
  shared_.UnregisterGlobalWatch(a);  // ignored
  shared_.RangeWrittenByGPU(2 * page, page);
  // Global watches receive whole pages with an inclusive last address, so the one-byte write at
  // page + 1 is reported as page to 2 * page - 1.
  const std::string p1 = fmt::format("{:X}-{:X}", page, 2 * page - 1);
  const std::string p2 = fmt::format("{:X}-{:X}", 2 * page, 3 * page - 1);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"A " + p1 + " false", "B " + p1 + " false", "B " + p2 + " true"}));
  // The log is local to the test while shared_ belongs to the fixture and outlives it, so the
  // registration must end here.
  shared_.UnregisterGlobalWatch(b);
}

TEST_F(SharedMemoryTest, ShutdownFiresWatchesAndUnregisters) {
  WatchProbe probe;
  probe.Watch(shared_, 0, 1);
  EXPECT_EQ(watch_.listener_count(), 1u);
  shared_.ShutdownCommon();
  // Shutdown fires the remaining watch while the probe is still alive, so the fixture's later
  // destruction has none left to call.
  EXPECT_EQ(probe.fired, 1);
  EXPECT_FALSE(probe.by_gpu);
  EXPECT_EQ(watch_.listener_count(), 0u);
  EXPECT_EQ(shared_.GetHostGPUMemorySparseGranularityLog2(), UINT32_MAX);
  shared_.ShutdownCommon();  // again, harmlessly
}

// A guest write through guest memory, caught by the runtime's write watch.
struct CountingProbe {
  int fired = 0;
  static void Callback(void* context, void*, uint64_t, bool) { ++static_cast<CountingProbe*>(context)->fired; }
};

TEST(SharedMemoryWithWriteWatch, GuestWriteFiresTouchedWatchesAndUnwatchesTheReturnedRange) {
  auto guest = ppc::GuestMemory::Create();
  ASSERT_TRUE(guest) << guest.error().message;
  auto physical = app::GuestPhysicalMemory::Create(**guest);
  ASSERT_TRUE(physical);
  auto write_watch = app::PhysicalWriteWatch::Create(**guest);
  ASSERT_TRUE(write_watch) << write_watch.error().message;
  RecordingSharedMemory shared(**physical, **write_watch);
  const uint32_t page = uint32_t{1} << shared.GetPageSizeLog2();
  // Turns a physical address into a host pointer through the physical window, so a plain store
  // through it acts as a guest write.
  auto guest_byte = [&](uint32_t address) { return (*guest)->Translate(app::kPhysicalWindowBase + address); };

  ASSERT_TRUE(shared.RequestRange(64 * page, 64 * page));
  shared.RangeWrittenByGPU(70 * page, page);
  // The probes are declared after shared and destroyed before it, so both watches have to fire
  // before the test ends.
  CountingProbe touched, untouched;
  {
    UniqueGuard lock = shared.AcquireLock();
    shared.WatchMemoryRange(lock, 66 * page, 2 * page, CountingProbe::Callback, &touched, nullptr, 0);
    shared.WatchMemoryRange(lock, 100 * page, page, CountingProbe::Callback, &untouched, nullptr, 0);
  }
  for (uint32_t p = 64; p < 128; ++p) ASSERT_TRUE((*write_watch)->IsWatched(p * page)) << p;

  guest_byte(67 * page + 12)[0] = 0x5A;
  // Reading the byte back shows that the store took effect although it was caught on the way.
  EXPECT_EQ(guest_byte(67 * page + 12)[0], 0x5A);
  EXPECT_EQ(touched.fired, 1);
  EXPECT_EQ(untouched.fired, 0);
  // The widened range stops short of the GPU-written page 70.
  for (uint32_t p = 64; p < 128; ++p) {
    const bool dropped = p < 70;
    EXPECT_EQ((*write_watch)->IsWatched(p * page), !dropped) << p;
    EXPECT_EQ(shared.IsPageValid(p), !dropped) << p;
  }
  EXPECT_TRUE(shared.IsPageGPUWritten(70));
  guest_byte(66 * page)[0] = 1;  // no longer watched: nothing fires
  EXPECT_EQ(touched.fired, 1);

  // Widening now starts above page 70, so page 100 is dropped while the GPU-written page keeps its
  // validity.
  guest_byte(100 * page + 5)[0] = 2;
  EXPECT_EQ(untouched.fired, 1);
  EXPECT_FALSE(shared.IsPageValid(100));
  EXPECT_TRUE(shared.IsPageValid(70));
}

}  // namespace
}  // namespace qel::gpu
