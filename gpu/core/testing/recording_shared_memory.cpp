/*
 * Stands in for GPU memory by logging upload and sparse-commit requests; a successful upload marks
 * its pages valid but copies no bytes.
 */
#include "gpu/core/testing/recording_shared_memory.h"

namespace qel::gpu::testing {

RecordingSharedMemory::RecordingSharedMemory(IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch)
    : SharedMemory(memory, write_watch) {
  InitializeCommon();
}

RecordingSharedMemory::~RecordingSharedMemory() { ShutdownCommon(); }

std::vector<SharedMemory::PageRange> RecordingSharedMemory::AllUploadedPages() const {
  std::vector<PageRange> all;
  for (const auto& upload : uploads) all.insert(all.end(), upload.begin(), upload.end());
  return all;
}

bool RecordingSharedMemory::AllocateSparseHostGPUMemoryRange(uint32_t first_block, uint32_t block_count) {
  // With a limit of 4, blocks 2 and 3 commit (2 + 2 = 4), while a range reaching block 4 is
  // refused unrecorded.
  if (first_block + block_count > fail_sparse_from_block) return false;
  sparse_commits.push_back({first_block, block_count});
  return true;
}

bool RecordingSharedMemory::UploadPageRanges(const std::vector<PageRange>& page_ranges) {
  // Recorded before the failure check, so refused uploads are listed too.
  uploads.push_back(page_ranges);
  if (fail_uploads) return false;
  for (const PageRange& range : page_ranges) {
    MarkRangeValid(range.first_page << GetPageSizeLog2(), range.page_count << GetPageSizeLog2(), false);
  }
  return true;
}

}  // namespace qel::gpu::testing
