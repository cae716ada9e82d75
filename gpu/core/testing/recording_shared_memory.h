#pragma once

// A shared memory for tests: uploads and sparse commits are recorded instead
// of copied, and either can be made to fail.

#include <cstdint>
#include <vector>

#include "gpu/core/shared_memory.h"

namespace qel::gpu::testing {

class RecordingSharedMemory final : public SharedMemory {
 public:
  // Initialised and registered with the write watch.
  RecordingSharedMemory(IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch);
  ~RecordingSharedMemory() override;

  using SharedMemory::InitializeSparseHostGPUMemory;
  using SharedMemory::MarkRangeValid;
  using SharedMemory::ShutdownCommon;

  // Every UploadPageRanges call, in order.
  std::vector<std::vector<PageRange>> uploads;
  // Every sparse commit {first block, block count}, in order.
  std::vector<PageRange> sparse_commits;
  bool fail_uploads = false;
  // Sparse commits of blocks at or past this one fail.
  uint32_t fail_sparse_from_block = UINT32_MAX;

  // The page ranges of every upload, one list.
  std::vector<PageRange> AllUploadedPages() const;

 protected:
  bool AllocateSparseHostGPUMemoryRange(uint32_t first_block, uint32_t block_count) override;
  bool UploadPageRanges(const std::vector<PageRange>& page_ranges) override;
};

}  // namespace qel::gpu::testing
