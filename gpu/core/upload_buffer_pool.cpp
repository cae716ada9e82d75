/*
 * Hands out memory by advancing an offset through the page at the head of the writable list; the
 * used and flushed counters describe that page alone. When a request does not fit, the page is
 * flushed and appended to the submitted list, and the next writable or a new page takes over from
 * offset 0. Reclaim returns submitted pages to the tail of the writable list once their submission
 * has completed.
 */
#include "gpu/core/upload_buffer_pool.h"

#include <algorithm>

namespace qel::gpu {
namespace {

// Dividing instead of masking lets the alignment be any nonzero number: 10 aligned to 6 gives 15 /
// 6 * 6 = 12. Zero would divide by zero, so the request methods raise it to 1 first.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

GraphicsUploadBufferPool::~GraphicsUploadBufferPool() { ClearCache(); }

void GraphicsUploadBufferPool::FlushPageWrites(Page*, uint64_t, uint64_t) {}

void GraphicsUploadBufferPool::FlushWrites() {
  if (writable_first_ && current_page_used_ > current_page_flushed_) {
    // Only bytes added since the last flush are passed on: with 256 flushed and 1024 used, that is
    // offset 256, size 768.
    FlushPageWrites(writable_first_, current_page_flushed_, current_page_used_ - current_page_flushed_);
    current_page_flushed_ = current_page_used_;
  }
}

void GraphicsUploadBufferPool::Reclaim(uint64_t completed_submission_index) {
  // Stopping at the first unfinished page relies on pages being retired in submission order, so
  // requests should come with indices that do not decrease.
  while (submitted_first_ && submitted_first_->last_submission_index_ <= completed_submission_index) {
    Page* page = submitted_first_;
    submitted_first_ = page->next_page_;
    if (!submitted_first_) submitted_last_ = nullptr;
    page->next_page_ = nullptr;
    // Appending at the tail leaves the current page and its counters alone. Only when the list was
    // empty does the page become current, and then the counters must restart at zero.
    if (writable_last_) {
      writable_last_->next_page_ = page;
    } else {
      writable_first_ = page;
      current_page_used_ = 0;
      current_page_flushed_ = 0;
    }
    writable_last_ = page;
  }
}

void GraphicsUploadBufferPool::ResetSubmissionTimeline() {
  // Completion is not checked here, so the GPU must be done with these pages before the call.
  for (Page* page = submitted_first_; page; page = page->next_page_) page->last_submission_index_ = 0;
  for (Page* page = writable_first_; page; page = page->next_page_) page->last_submission_index_ = 0;
  if (!submitted_first_) return;
  if (writable_last_) {
    writable_last_->next_page_ = submitted_first_;
  } else {
    writable_first_ = submitted_first_;
    current_page_used_ = 0;
    current_page_flushed_ = 0;
  }
  writable_last_ = submitted_last_;
  submitted_first_ = nullptr;
  submitted_last_ = nullptr;
}

void GraphicsUploadBufferPool::ClearCache() {
  current_page_used_ = 0;
  current_page_flushed_ = 0;
  for (Page* list : {writable_first_, submitted_first_}) {
    while (list) {
      Page* next = list->next_page_;
      delete list;
      list = next;
    }
  }
  // The loop works on copies of the two heads, so the members still point at deleted pages until
  // this line.
  writable_first_ = writable_last_ = submitted_first_ = submitted_last_ = nullptr;
}

GraphicsUploadBufferPool::Page* GraphicsUploadBufferPool::TakeCurrentOrNextPage(uint64_t used_before,
                                                                                 uint64_t rounded_size,
                                                                                 uint64_t alignment,
                                                                                 uint64_t& offset) {
  offset = AlignUp(used_before, alignment);
  if (writable_first_ && offset + rounded_size <= page_size_) return writable_first_;
  if (writable_first_) {
    // Retire the full current page.
    FlushWrites();
    Page* retired = writable_first_;
    writable_first_ = retired->next_page_;
    if (!writable_first_) writable_last_ = nullptr;
    retired->next_page_ = nullptr;
    if (submitted_last_) {
      submitted_last_->next_page_ = retired;
    } else {
      submitted_first_ = retired;
    }
    submitted_last_ = retired;
  }
  offset = 0;
  current_page_used_ = 0;
  current_page_flushed_ = 0;
  if (writable_first_) return writable_first_;
  Page* page = CreatePage();
  if (!page) return nullptr;
  page->next_page_ = nullptr;
  writable_first_ = writable_last_ = page;
  return page;
}

GraphicsUploadBufferPool::Page* GraphicsUploadBufferPool::Request(uint64_t submission_index, uint64_t size,
                                                                  uint64_t alignment, uint64_t& offset_out) {
  alignment = std::max<uint64_t>(alignment, 1);
  const uint64_t rounded = AlignUp(size, alignment);
  // Refusing an oversized request here keeps the current page from being retired for nothing.
  if (rounded > page_size_) return nullptr;
  uint64_t offset = 0;
  Page* page = TakeCurrentOrNextPage(current_page_used_, rounded, alignment, offset);
  if (!page) return nullptr;
  // The latest user overwrites the index, which holds the page back until that submission
  // completes.
  page->last_submission_index_ = submission_index;
  offset_out = offset;
  current_page_used_ = offset + rounded;
  return page;
}

GraphicsUploadBufferPool::Page* GraphicsUploadBufferPool::RequestPartial(uint64_t submission_index, uint64_t size,
                                                                         uint64_t alignment, uint64_t& offset_out,
                                                                         uint64_t& size_out) {
  alignment = std::max<uint64_t>(alignment, 1);
  const uint64_t rounded = AlignUp(size, alignment);
  if (writable_first_) {
    const uint64_t offset = AlignUp(current_page_used_, alignment);
    // The rest is cut to whole alignment units: with a page of 1000, 100 used and alignment 64,
    // the offset is 128 and 832 bytes remain.
    const uint64_t remaining = offset < page_size_ ? (page_size_ - offset) / alignment * alignment : 0;
    if (remaining < rounded && remaining >= alignment) {
      writable_first_->last_submission_index_ = submission_index;
      offset_out = offset;
      size_out = remaining;
      current_page_used_ = offset + remaining;
      return writable_first_;
    }
  }
  // The amount is rounded up, so size_out can exceed the bytes asked for: 100 at alignment 64
  // yields 128.
  const uint64_t taken = std::min(rounded, page_size_ / alignment * alignment);
  if (taken == 0 && rounded != 0) return nullptr;  // the alignment exceeds a page
  Page* page = Request(submission_index, taken, alignment, offset_out);
  if (page) size_out = taken;
  return page;
}

}  // namespace qel::gpu
