#pragma once

// Paged, submission-tracked upload memory: CPU-written staging memory handed
// out in aligned pieces from fixed-size pages. A page is reused only after
// the GPU completed the last submission that took memory from it. Back ends
// create the pages (host-visible buffers) and flush CPU writes. Used only by
// the thread that owns the submissions.

#include <cstdint>

#include "runtime/base/utility.h"

namespace qel::gpu {

class GraphicsUploadBufferPool : public NonCopyable {
 public:
  static constexpr uint64_t kDefaultPageSize = 2 * 1024 * 1024;

  class Page {
   public:
    virtual ~Page() = default;
    Page() = default;
    Page(const Page&) = default;
    Page& operator=(const Page&) = default;

    // The submission that last took memory from the page.
    uint64_t last_submission_index_ = 0;
    // The next page in whichever list holds this one.
    Page* next_page_ = nullptr;
  };

  virtual ~GraphicsUploadBufferPool();

  uint64_t GetPageSize() const { return page_size_; }

  // Passes the unflushed part of the current page to FlushPageWrites. Called
  // before a submission is sent.
  void FlushWrites();
  // Makes the pages whose last submission completed writable again, oldest
  // first, up to the first page still in use.
  void Reclaim(uint64_t completed_submission_index);
  // Every submitted page becomes writable, with submission index 0: for a
  // back end restarting its submission numbering.
  void ResetSubmissionTimeline();
  // Deletes every page.
  void ClearCache();

 protected:
  explicit GraphicsUploadBufferPool(uint64_t page_size) : page_size_(page_size) {}

  // `size` bytes at an offset aligned to `alignment` (0 counts as 1; the size
  // is rounded up to it too). Null when the rounded size exceeds a page or a
  // needed page cannot be created.
  Page* Request(uint64_t submission_index, uint64_t size, uint64_t alignment, uint64_t& offset_out);
  // Like Request, but takes what remains of the current page when that is
  // less than asked and at least one alignment unit; `size_out` receives the
  // amount taken. Callers loop until their data is placed.
  Page* RequestPartial(uint64_t submission_index, uint64_t size, uint64_t alignment, uint64_t& offset_out,
                       uint64_t& size_out);

  // One new page of the page size, or null on failure.
  virtual Page* CreatePage() = 0;
  // For a back end whose first page came out larger than asked: the pages
  // grow to that size. Only while the first page is being created.
  void SetPageSize(uint64_t page_size) { page_size_ = page_size; }
  // Makes CPU writes to that part of the page visible to the GPU.
  virtual void FlushPageWrites(Page* page, uint64_t offset, uint64_t size);

 private:
  // The current page, when it exists, with its offset for `rounded_size`
  // bytes at `alignment`; otherwise the next writable or a new page.
  Page* TakeCurrentOrNextPage(uint64_t used_before, uint64_t rounded_size, uint64_t alignment, uint64_t& offset);

  uint64_t page_size_;
  Page* writable_first_ = nullptr;
  Page* writable_last_ = nullptr;
  Page* submitted_first_ = nullptr;
  Page* submitted_last_ = nullptr;
  uint64_t current_page_used_ = 0;
  uint64_t current_page_flushed_ = 0;
};

}  // namespace qel::gpu
