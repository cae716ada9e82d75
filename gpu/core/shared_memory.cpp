/*
 * Tracks which pages of the GPU's copy of physical memory are up to date, and tells watchers when
 * their pages change. Requests commit sparse blocks if needed, then turn pages not marked valid
 * into runs for UploadPageRanges. MarkRangeValid sets page bits and asks for write watching; a CPU
 * write comes back through OnPhysicalWrite, which clears the bits and fires watches. Two bitmaps,
 * valid and GPU-written, hold one bit per host page and are sized by InitializeCommon, while range
 * watches hang in per-bucket linked lists.
 */
#include "gpu/core/shared_memory.h"

#include <algorithm>
#include <bit>
#include <exception>

#include "gpu/core/gpu_log.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qel::gpu {

struct SharedMemory::GlobalWatch {
  GlobalWatchCallback callback;
  void* context;
};

namespace {

uint32_t HostPageSizeLog2() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const uint64_t page_size = info.dwPageSize;
#else
  const long queried = sysconf(_SC_PAGESIZE);
  const uint64_t page_size = queried > 0 ? static_cast<uint64_t>(queried) : 4096;
#endif
  // Rounds up to a power of two first, so that shifts can replace division: 4096 has bit width 13,
  // giving 12.
  return static_cast<uint32_t>(std::bit_width(std::bit_ceil(page_size)) - 1);
}

// Bits [first, last] of a 64-bit word, 0 <= first <= last <= 63.
uint64_t BitSpan(uint32_t first, uint32_t last) {
  // A shift by 64 is undefined, so last = 63 gets the full mask directly. For bits 4 to 7, 0xFF
  // without 0x0F leaves 0xF0.
  const uint64_t upto_last = last >= 63 ? ~uint64_t{0} : (uint64_t{1} << (last + 1)) - 1;
  return upto_last & ~((uint64_t{1} << first) - 1);
}

}  // namespace

SharedMemory::SharedMemory(IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch)
    : memory_(memory), write_watch_(write_watch), page_size_log2_(HostPageSizeLog2()) {}

SharedMemory::~SharedMemory() {
  // An exception must not leave a destructor, so failures are logged; FreePools then runs even if
  // ShutdownCommon stopped early.
  try {
    ShutdownCommon();
  } catch (const std::exception& exception) {
    QEL_LOG(g_log, log::kError, "teardown step failed, {}", exception.what());
  } catch (...) {
    QEL_LOG(g_log, log::kError, "teardown step failed, unknown exception");
  }
  FreePools();
}

void SharedMemory::InitializeCommon() {
  bitmap_word_count_ = ((kBufferSize >> page_size_log2_) + 63) / 64;
  valid_.assign(bitmap_word_count_, 0);
  gpu_written_.assign(bitmap_word_count_, 0);
  write_listener_registration_ = write_watch_.RegisterListener(*this);
  write_listener_registered_ = true;
}

void SharedMemory::InitializeSparseHostGPUMemory(uint32_t granularity_log2) {
  sparse_granularity_log2_ = granularity_log2;
  const uint64_t blocks = granularity_log2 >= 32 ? 0 : uint64_t{kBufferSize} >> granularity_log2;
  sparse_allocated_.assign(std::max<uint64_t>(1, blocks / 64), 0);
}

// Can run more than once: a repeated call finds empty buckets and no registration, and only the
// global watches hear of it again.
void SharedMemory::ShutdownCommon() {
  FireAllAndFreePools(false);
  if (write_listener_registered_) {
    write_listener_registration_ = UniqueGuard();
    write_listener_registered_ = false;
  }
  sparse_commit_count_ = 0;
  sparse_committed_bytes_ = 0;
  sparse_allocated_.clear();
  sparse_granularity_log2_ = UINT32_MAX;
  valid_.clear();
  gpu_written_.clear();
  bitmap_word_count_ = 0;
}

// Returns a half-open range cut at the buffer's end. Callers subtract 1 from the end, so they turn
// away empty ranges first.
SharedMemory::ByteRange SharedMemory::Clamp(uint32_t start, uint32_t length) {
  if (start >= kBufferSize) return {kBufferSize, kBufferSize};
  // Ends are computed in 64 bits: start + length may not fit in 32.
  const uint64_t end = std::min<uint64_t>(uint64_t{start} + length, kBufferSize);
  return {start, static_cast<uint32_t>(end)};
}

bool SharedMemory::IsPageValid(uint32_t page) const {
  return page / 64 < valid_.size() && ((valid_[page / 64] >> (page % 64)) & 1);
}

bool SharedMemory::IsPageGPUWritten(uint32_t page) const {
  return page / 64 < gpu_written_.size() && ((gpu_written_[page / 64] >> (page % 64)) & 1);
}

// Both page numbers are inclusive. Pages 60 to 70 touch bits 60 to 63 of word 0 and bits 0 to 6 of
// word 1; words beyond the bitmap are skipped.
void SharedMemory::SetPageBits(std::vector<uint64_t>& bitmap, uint32_t first, uint32_t last, bool value) {
  for (uint32_t word = first / 64; word <= last / 64 && word < bitmap.size(); ++word) {
    const uint64_t bits = BitSpan(word == first / 64 ? first % 64 : 0, word == last / 64 ? last % 64 : 63);
    if (value) {
      bitmap[word] |= bits;
    } else {
      bitmap[word] &= ~bits;
    }
  }
}

SharedMemory::GlobalWatchHandle SharedMemory::RegisterGlobalWatch(GlobalWatchCallback callback, void* context) {
  auto watch = std::make_unique<GlobalWatch>(GlobalWatch{callback, context});
  GlobalWatch* handle = watch.get();
  UniqueGuard lock = AcquireLock();
  global_watches_.push_back(std::move(watch));
  return handle;
}

void SharedMemory::UnregisterGlobalWatch(GlobalWatchHandle handle) {
  // Declared before the lock, so it is destroyed after the lock is released.
  std::unique_ptr<GlobalWatch> removed;
  UniqueGuard lock = AcquireLock();
  auto it = std::find_if(global_watches_.begin(), global_watches_.end(),
                         [handle](const auto& watch) { return watch.get() == handle; });
  if (it == global_watches_.end()) return;
  removed = std::move(*it);
  global_watches_.erase(it);
}

// Prefers a released range to a new pool slot. Pools are arrays that never move, so pointers stay
// good until FreePools; a reused range keeps old fields, which WatchMemoryRange overwrites.
SharedMemory::WatchRange* SharedMemory::AllocateRange() {
  if (WatchRange* range = free_ranges_) {
    free_ranges_ = range->next_free;
    return range;
  }
  if (range_pools_.empty() || range_pool_used_ >= kWatchRangePoolSize) {
    range_pools_.push_back(std::make_unique<WatchRange[]>(kWatchRangePoolSize));
    range_pool_used_ = 0;
  }
  return &range_pools_.back()[range_pool_used_++];
}

SharedMemory::WatchNode* SharedMemory::AllocateNode() {
  if (WatchNode* node = free_nodes_) {
    free_nodes_ = node->next_free;
    return node;
  }
  if (node_pools_.empty() || node_pool_used_ >= kWatchNodePoolSize) {
    node_pools_.push_back(std::make_unique<WatchNode[]>(kWatchNodePoolSize));
    node_pool_used_ = 0;
  }
  return &node_pools_.back()[node_pool_used_++];
}

// The watch fires at most once: FireWatchesLocked releases the range after its callback, and the
// handle is then dead. An empty range or a start beyond the buffer gives null. Matching is by
// whole pages, so a write elsewhere in the first or last page also triggers it.
SharedMemory::WatchHandle SharedMemory::WatchMemoryRange(const UniqueGuard&, uint32_t start, uint32_t length,
                                                         WatchCallback callback, void* callback_context,
                                                         void* callback_data, uint64_t callback_argument) {
  if (start >= kBufferSize || length == 0) return nullptr;
  const ByteRange range_bytes = Clamp(start, length);
  WatchRange* range = AllocateRange();
  range->callback = callback;
  range->callback_context = callback_context;
  range->callback_data = callback_data;
  range->callback_argument = callback_argument;
  range->first_node = nullptr;
  range->page_first = range_bytes.start >> page_size_log2_;
  range->page_last = (range_bytes.end - 1) >> page_size_log2_;
  WatchNode* last_node = nullptr;
  // One node goes to the head of each bucket the range touches, so a write needs to search only
  // its own buckets.
  const uint32_t bucket_last = (range_bytes.end - 1) >> kWatchBucketSizeLog2;
  for (uint32_t bucket = range_bytes.start >> kWatchBucketSizeLog2; bucket <= bucket_last; ++bucket) {
    WatchNode* node = AllocateNode();
    node->range = range;
    node->range_node_next = nullptr;
    if (last_node) {
      last_node->range_node_next = node;
    } else {
      range->first_node = node;
    }
    last_node = node;
    node->bucket_node_previous = nullptr;
    node->bucket_node_next = watch_buckets_[bucket];
    if (watch_buckets_[bucket]) watch_buckets_[bucket]->bucket_node_previous = node;
    watch_buckets_[bucket] = node;
  }
  return range;
}

// The handle must be live and not null. Nodes do not store their bucket, which is needed when a
// node is the list head, so the number is counted up from the first page; this relies on a bucket
// being no smaller than a page.
void SharedMemory::ReleaseRangeLocked(WatchRange* range) {
  // The nodes follow the range's buckets in increasing order.
  uint32_t bucket = (range->page_first << page_size_log2_) >> kWatchBucketSizeLog2;
  WatchNode* node = range->first_node;
  while (node) {
    WatchNode* next = node->range_node_next;
    if (node->bucket_node_previous) {
      node->bucket_node_previous->bucket_node_next = node->bucket_node_next;
    } else {
      watch_buckets_[bucket] = node->bucket_node_next;
    }
    if (node->bucket_node_next) node->bucket_node_next->bucket_node_previous = node->bucket_node_previous;
    node->next_free = free_nodes_;
    free_nodes_ = node;
    node = next;
    ++bucket;
  }
  range->next_free = free_ranges_;
  free_ranges_ = range;
}

void SharedMemory::UnwatchMemoryRange(const UniqueGuard&, WatchHandle handle) { ReleaseRangeLocked(handle); }

// An empty range, or one starting beyond the buffer, counts as valid; a word beyond the bitmap
// counts as invalid, so other ranges are invalid before InitializeCommon.
bool SharedMemory::IsRangeValid(const UniqueGuard&, uint32_t start, uint32_t length) const {
  if (length == 0 || start >= kBufferSize) return true;
  const ByteRange range = Clamp(start, length);
  const uint32_t first = range.start >> page_size_log2_;
  const uint32_t last = (range.end - 1) >> page_size_log2_;
  for (uint32_t word = first / 64; word <= last / 64; ++word) {
    const uint64_t bits = BitSpan(word == first / 64 ? first % 64 : 0, word == last / 64 ? last % 64 : 63);
    if (word >= valid_.size() || (valid_[word] & bits) != bits) return false;
  }
  return true;
}

// Commits the missing sparse blocks under the range, one call per unbroken run. If a run fails,
// the earlier ones stay recorded and a later request skips them.
bool SharedMemory::AllocateHostGPUMemory(uint32_t start, uint32_t length) {
  if (length == 0 || sparse_granularity_log2_ == UINT32_MAX) return true;
  const uint64_t end = uint64_t{start} + length;
  if (end > kBufferSize) return false;
  const uint32_t g = sparse_granularity_log2_;
  // The end is rounded up to a whole block: with g = 16, start 0x18000 and length 0x10000 give
  // blocks 1 up to but not including 3.
  const uint64_t block_end = std::min<uint64_t>((end + (uint64_t{1} << g) - 1) >> g, sparse_allocated_.size() * 64);
  uint64_t block = start >> g;
  auto is_set = [this](uint64_t b) { return (sparse_allocated_[b / 64] >> (b % 64)) & 1; };
  while (block < block_end) {
    if (is_set(block)) {
      ++block;
      continue;
    }
    uint64_t run_end = block + 1;
    while (run_end < block_end && !is_set(run_end)) ++run_end;
    if (!AllocateSparseHostGPUMemoryRange(static_cast<uint32_t>(block), static_cast<uint32_t>(run_end - block))) {
      return false;
    }
    for (uint64_t b = block; b < run_end; ++b) sparse_allocated_[b / 64] |= uint64_t{1} << (b % 64);
    ++sparse_commit_count_;
    sparse_committed_bytes_ += (run_end - block) << g;
    block = run_end;
  }
  return true;
}

bool SharedMemory::AllocateSparseHostGPUMemoryRange(uint32_t, uint32_t) { return false; }

bool SharedMemory::RequestRange(uint32_t start, uint32_t length) {
  if (length == 0) return true;
  if (start > kBufferSize || uint64_t{start} + length > kBufferSize) return false;
  if (!AllocateHostGPUMemory(start, length)) return false;
  const ByteRange range{start, static_cast<uint32_t>(uint64_t{start} + length)};
  return UploadMergedRanges(&range, 1);
}

// Every range is checked before anything is committed, so one that passes the buffer's end fails
// the call with no state changed.
bool SharedMemory::RequestRanges(const Range* ranges, uint32_t count) {
  if (!ranges || count == 0) return true;
  std::vector<ByteRange> sorted;
  sorted.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (ranges[i].length == 0) continue;
    const uint64_t end = uint64_t{ranges[i].start} + ranges[i].length;
    if (end > kBufferSize) return false;
    sorted.push_back({ranges[i].start, static_cast<uint32_t>(end)});
  }
  if (sorted.empty()) return true;
  std::sort(sorted.begin(), sorted.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  std::vector<ByteRange> merged;
  // Sorting lets each range be compared with the last merged one alone. Touching ranges join:
  // 0x1000-0x2000 and 0x2000-0x3000 become 0x1000-0x3000; the max keeps the longer end when one
  // lies inside another.
  for (const ByteRange& range : sorted) {
    if (!merged.empty() && range.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  for (const ByteRange& range : merged) {
    if (!AllocateHostGPUMemory(range.start, range.end - range.start)) return false;
  }
  return UploadMergedRanges(merged.data(), merged.size());
}

bool SharedMemory::UploadMergedRanges(const ByteRange* ranges, size_t count) {
  upload_page_ranges_.clear();
  {
    UniqueGuard lock = AcquireLock();
    for (size_t i = 0; i < count; ++i) {
      if (ranges[i].end <= ranges[i].start) continue;
      const uint32_t first = ranges[i].start >> page_size_log2_;
      const uint32_t last = (ranges[i].end - 1) >> page_size_log2_;
      for (uint32_t word = first / 64; word <= last / 64 && word < valid_.size(); ++word) {
        // Set bits are pages to upload, and each pass takes the lowest run of them. A run ending
        // at bit 63 can go on in the next word: pages 60 to 63 give {60, 4}, and pages 64 to 70
        // extend it to {60, 11}.
        uint64_t invalid =
            ~valid_[word] & BitSpan(word == first / 64 ? first % 64 : 0, word == last / 64 ? last % 64 : 63);
        while (invalid) {
          const uint32_t bit = static_cast<uint32_t>(std::countr_zero(invalid));
          const uint32_t run = static_cast<uint32_t>(std::countr_one(invalid >> bit));
          const uint32_t page = word * 64 + bit;
          if (!upload_page_ranges_.empty() &&
              upload_page_ranges_.back().first_page + upload_page_ranges_.back().page_count == page) {
            upload_page_ranges_.back().page_count += run;
          } else {
            upload_page_ranges_.push_back({page, run});
          }
          invalid &= run + bit >= 64 ? 0 : ~uint64_t{0} << (bit + run);
        }
      }
    }
  }
  if (upload_page_ranges_.empty()) return true;
  return UploadPageRanges(upload_page_ranges_);
}

// Passing false for written_by_gpu clears the GPU-written bits. The lock is released before the
// write watch is called, and whole pages are watched even for a partial range.
void SharedMemory::MarkRangeValid(uint32_t start, uint32_t length, bool written_by_gpu) {
  if (length == 0 || start >= kBufferSize) return;
  const ByteRange range = Clamp(start, length);
  const uint32_t first = range.start >> page_size_log2_;
  const uint32_t last = (range.end - 1) >> page_size_log2_;
  {
    UniqueGuard lock = AcquireLock();
    SetPageBits(valid_, first, last, true);
    SetPageBits(gpu_written_, first, last, written_by_gpu);
  }
  if (write_listener_registered_) {
    if (auto watched = write_watch_.Watch(
            {first << page_size_log2_, (last - first + 1) << page_size_log2_});
        !watched) {
      QEL_LOG(g_log, log::kError, "Shared memory: cannot watch 0x{:08X} for CPU writes: {}",
              first << page_size_log2_, watched.error().message);
    }
  }
}

// Watchers are told first, then the pages become valid and GPU-written. The inner scope ends the
// lock because MarkRangeValid takes it itself.
void SharedMemory::RangeWrittenByGPU(uint32_t start, uint32_t length) {
  if (length == 0 || start >= kBufferSize) return;
  const ByteRange range = Clamp(start, length);
  {
    UniqueGuard lock = AcquireLock();
    FireWatchesLocked(range.start >> page_size_log2_, (range.end - 1) >> page_size_log2_, true);
  }
  MarkRangeValid(range.start, range.end - range.start, true);
}

void SharedMemory::InvalidateAllPages() {
  UniqueGuard lock = AcquireLock();
  std::fill(valid_.begin(), valid_.end(), 0);
  std::fill(gpu_written_.begin(), gpu_written_.end(), 0);
}

// Pages the GPU did not write become invalid and are uploaded again when requested; GPU-written
// ones stay valid, so an upload does not replace their contents.
void SharedMemory::SetSystemPageFlagsValidWithGPUDataWritten() {
  UniqueGuard lock = AcquireLock();
  valid_ = gpu_written_;
}

// Callbacks run before the pools go, as the last notice that a handle is dead. Global watches stay
// registered.
void SharedMemory::FireAllAndFreePools(bool invalidated_by_gpu) {
  UniqueGuard lock = AcquireLock();
  FireWatchesLocked(0, (kBufferSize >> page_size_log2_) - 1, invalidated_by_gpu);
  FreePools();
}

void SharedMemory::FreePools() {
  range_pools_.clear();
  node_pools_.clear();
  range_pool_used_ = 0;
  node_pool_used_ = 0;
  free_ranges_ = nullptr;
  free_nodes_ = nullptr;
  std::fill(std::begin(watch_buckets_), std::end(watch_buckets_), nullptr);
}

void SharedMemory::ClearCache() {
  FireAllAndFreePools(true);
  SetSystemPageFlagsValidWithGPUDataWritten();
}

void SharedMemory::FireWatchesLocked(uint32_t page_first, uint32_t page_last, bool invalidated_by_gpu) {
  const uint32_t address_first = page_first << page_size_log2_;
  const uint32_t address_last = (page_last << page_size_log2_) + ((uint32_t{1} << page_size_log2_) - 1);
  for (const auto& watch : global_watches_) {
    watch->callback(watch->context, address_first, address_last, invalidated_by_gpu);
  }
  const uint32_t bucket_last = std::min(address_last >> kWatchBucketSizeLog2, kWatchBucketCount - 1);
  for (uint32_t bucket = address_first >> kWatchBucketSizeLog2; bucket <= bucket_last; ++bucket) {
    WatchNode* node = watch_buckets_[bucket];
    while (node) {
      // Saved first because releasing the range moves this node to the free list. Its nodes in
      // later buckets go too, so the callback runs once.
      WatchNode* next = node->bucket_node_next;
      WatchRange* range = node->range;
      // A bucket also holds ranges that the write misses. Firing pages 3 to 5 hits a range of
      // pages 5 to 9 (5 <= 5 and 9 >= 3) but not one of 6 to 9.
      if (range->page_first <= page_last && range->page_last >= page_first) {
        range->callback(range->callback_context, range->callback_data, range->callback_argument,
                        invalidated_by_gpu);
        ReleaseRangeLocked(range);
      }
      node = next;
    }
  }
}

// Handles a CPU write: the pages lose both bits and their watches fire. The result is the range
// invalidated, in whole pages and possibly wider than the write; with nothing to track it is
// unrestricted.
PhysicalRange SharedMemory::OnPhysicalWrite(PhysicalRange range, bool exact_range) {
  if (range.length == 0 || range.start >= kBufferSize || valid_.empty()) return PhysicalRange::Unrestricted();
  const ByteRange bytes = Clamp(range.start, range.length);
  uint32_t first = bytes.start >> page_size_log2_;
  uint32_t last = (bytes.end - 1) >> page_size_log2_;
  if (!exact_range) {
    // Widen within the 64-page words, never over a GPU-written page.
    const uint32_t first_word = first / 64;
    // With first = 70 and page 66 GPU-written, below holds bit 2, countl_zero gives 61 and first
    // becomes 64 + 3 = 67; with no such page it becomes 64.
    const uint64_t below = gpu_written_[first_word] & ((uint64_t{1} << (first % 64)) - 1);
    first = below ? first_word * 64 + (64 - static_cast<uint32_t>(std::countl_zero(below))) : first_word * 64;
    const uint32_t last_word = last / 64;
    // No page lies above when last is its word's top page, and the shift would then be by 64. With
    // last = 70 and page 75 GPU-written, bit 11 is found and last becomes 74; otherwise 127.
    const uint64_t above = last % 64 == 63 ? 0 : gpu_written_[last_word] & (~uint64_t{0} << (last % 64 + 1));
    last = above ? last_word * 64 + static_cast<uint32_t>(std::countr_zero(above)) - 1 : last_word * 64 + 63;
    last = std::min(last, (kBufferSize >> page_size_log2_) - 1);
  }
  SetPageBits(valid_, first, last, false);
  SetPageBits(gpu_written_, first, last, false);
  FireWatchesLocked(first, last, false);
  return {first << page_size_log2_, (last - first + 1) << page_size_log2_};
}

}  // namespace qel::gpu
