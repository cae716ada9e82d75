#pragma once

// The GPU-visible copy of the low 512 MiB of guest physical memory: which
// pages of the back end's host buffer hold current data, uploads of the pages
// that do not, CPU-write notifications through the runtime's write watch, and
// watches that tell the caches derived from guest memory when a range changed.

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/app/host_interfaces.h"
#include "runtime/app/unique_guard.h"
#include "runtime/base/utility.h"

namespace qel::gpu {

class SharedMemory : public NonCopyable, public IPhysicalWriteListener {
 public:
  static constexpr uint32_t kBufferSizeLog2 = 29;
  static constexpr uint32_t kBufferSize = uint32_t{1} << kBufferSizeLog2;
  static constexpr uint32_t kHostGPUMemoryOptimalSparseAllocationLog2 = 22;
  static constexpr uint32_t kWatchBucketSizeLog2 = 22;
  static constexpr uint32_t kWatchBucketCount = kBufferSize >> kWatchBucketSizeLog2;
  static constexpr uint32_t kWatchRangePoolSize = 8192;
  static constexpr uint32_t kWatchNodePoolSize = 8192;

  struct Range {
    uint32_t start;
    uint32_t length;
  };
  struct PageRange {
    uint32_t first_page;
    uint32_t page_count;
    friend bool operator==(const PageRange&, const PageRange&) = default;
  };

  // (context, data, argument, invalidated by GPU).
  using WatchCallback = void (*)(void* context, void* data, uint64_t argument, bool invalidated_by_gpu);
  // (context, first address, last address inclusive, invalidated by GPU).
  using GlobalWatchCallback = void (*)(void* context, uint32_t address_first, uint32_t address_last,
                                       bool invalidated_by_gpu);

  struct WatchNode;
  struct WatchRange {
    // While the record is free, the free-list link.
    union {
      WatchCallback callback;
      WatchRange* next_free;
    };
    void* callback_context;
    void* callback_data;
    uint64_t callback_argument;
    WatchNode* first_node;
    uint32_t page_first;
    uint32_t page_last;
  };
  struct WatchNode {
    // While the node is free, the free-list link.
    union {
      WatchRange* range;
      WatchNode* next_free;
    };
    WatchNode* range_node_next;
    WatchNode* bucket_node_previous;
    WatchNode* bucket_node_next;
  };
  using WatchHandle = WatchRange*;
  struct GlobalWatch;
  using GlobalWatchHandle = GlobalWatch*;

  ~SharedMemory() override;

  IPhysicalMemory& GetMemory() const { return memory_; }
  uint32_t GetPageSizeLog2() const { return page_size_log2_; }
  uint32_t GetHostGPUMemorySparseGranularityLog2() const { return sparse_granularity_log2_; }
  uint32_t GetSparseCommitCount() const { return sparse_commit_count_; }
  uint64_t GetSparseCommittedBytes() const { return sparse_committed_bytes_; }

  // The write watch's global lock, held until the guard goes. Calls that take
  // a guard reference need the caller to hold it.
  [[nodiscard]] UniqueGuard AcquireLock() { return write_watch_.AcquireLock(); }

  GlobalWatchHandle RegisterGlobalWatch(GlobalWatchCallback callback, void* context);
  void UnregisterGlobalWatch(GlobalWatchHandle handle);

  // Null when nothing is watched (start past the buffer or length 0). The
  // range fires at most once; its owner drops the handle in the callback.
  WatchHandle WatchMemoryRange(const UniqueGuard& lock, uint32_t start, uint32_t length, WatchCallback callback,
                               void* callback_context, void* callback_data, uint64_t callback_argument);
  // The handle must be live (not null, not fired).
  void UnwatchMemoryRange(const UniqueGuard& lock, WatchHandle handle);

  bool IsRangeValid(const UniqueGuard& lock, uint32_t start, uint32_t length) const;
  // Uploads the invalid pages of a range; false for a range leaving the
  // buffer (nothing uploaded) or a failed commit or upload.
  bool RequestRange(uint32_t start, uint32_t length);
  bool RequestRanges(const Range* ranges, uint32_t count);

  // The GPU wrote guest memory: watches fire, the pages become valid and
  // GPU-written.
  void RangeWrittenByGPU(uint32_t start, uint32_t length);
  void InvalidateAllPages();
  // Only GPU-written pages stay valid.
  void SetSystemPageFlagsValidWithGPUDataWritten();
  virtual void ClearCache();

  // For tests and back ends that inspect page state.
  bool IsPageValid(uint32_t page) const;
  bool IsPageGPUWritten(uint32_t page) const;

  PhysicalRange OnPhysicalWrite(PhysicalRange range, bool exact_range) override;

 protected:
  SharedMemory(IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch);

  void InitializeCommon();
  void InitializeSparseHostGPUMemory(uint32_t granularity_log2);
  void ShutdownCommon();

  void MarkRangeValid(uint32_t start, uint32_t length, bool written_by_gpu);

  virtual bool AllocateSparseHostGPUMemoryRange(uint32_t first_block, uint32_t block_count);
  // Copies the current guest contents of each page range into the host buffer;
  // marks each piece valid (MarkRangeValid(start, length, false)) before
  // reading it.
  virtual bool UploadPageRanges(const std::vector<PageRange>& page_ranges) = 0;

 private:
  // [start, end) in bytes, clamped to the buffer; empty for ranges starting
  // past it.
  struct ByteRange {
    uint32_t start;
    uint32_t end;
  };
  static ByteRange Clamp(uint32_t start, uint32_t length);

  bool AllocateHostGPUMemory(uint32_t start, uint32_t length);
  bool UploadMergedRanges(const ByteRange* ranges, size_t count);
  void FireWatchesLocked(uint32_t page_first, uint32_t page_last, bool invalidated_by_gpu);
  void FireAllAndFreePools(bool invalidated_by_gpu);
  void ReleaseRangeLocked(WatchRange* range);
  WatchRange* AllocateRange();
  WatchNode* AllocateNode();
  void FreePools();
  void SetPageBits(std::vector<uint64_t>& bitmap, uint32_t first, uint32_t last, bool value);

  IPhysicalMemory& memory_;
  IPhysicalWriteWatch& write_watch_;
  uint32_t page_size_log2_;
  uint32_t sparse_granularity_log2_ = UINT32_MAX;
  std::vector<uint64_t> sparse_allocated_;
  uint32_t sparse_commit_count_ = 0;
  uint64_t sparse_committed_bytes_ = 0;
  UniqueGuard write_listener_registration_;
  bool write_listener_registered_ = false;
  std::vector<PageRange> upload_page_ranges_;
  std::vector<uint64_t> valid_;
  std::vector<uint64_t> gpu_written_;
  uint32_t bitmap_word_count_ = 0;
  std::vector<std::unique_ptr<GlobalWatch>> global_watches_;
  WatchNode* watch_buckets_[kWatchBucketCount] = {};
  std::vector<std::unique_ptr<WatchRange[]>> range_pools_;
  std::vector<std::unique_ptr<WatchNode[]>> node_pools_;
  uint32_t range_pool_used_ = 0;
  uint32_t node_pool_used_ = 0;
  WatchRange* free_ranges_ = nullptr;
  WatchNode* free_nodes_ = nullptr;
};

}  // namespace qel::gpu
