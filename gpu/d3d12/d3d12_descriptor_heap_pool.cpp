/*
 * Hands out descriptors from two kinds of pool. The shader-visible one fills a page front to back,
 * parks it on a submitted list when a request no longer fits, and reuses it once Reclaim learns
 * that the GPU has passed its last usage. The CPU-only one grows heap by heap and recycles single
 * descriptors through a free list, its handles sharing ownership of the pool. Usage indices given
 * to the first must not decrease, because its submitted list is examined oldest first.
 */
#include "gpu/d3d12/d3d12_descriptor_heap_pool.h"

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_provider.h"

namespace qel::gpu::d3d12 {

namespace {

// Reads the link before deleting the page that holds it, and leaves both ends null.
template <class Page>
void DeleteList(Page*& first, Page*& last) {
  while (first) {
    Page* next = first->next;
    delete first;
    first = next;
  }
  last = nullptr;
}

}  // namespace

D3D12DescriptorHeapPool::~D3D12DescriptorHeapPool() { ClearCache(); }

// The caller compares the returned heap index with its previous one: if equal, the partial count
// was reserved, otherwise the full count, and all its descriptors must be written again. With 1024
// per page and 1000 used, a partial request for 10 starts at 1000; one for 30 moves to a new page
// and starts at 0.
uint64_t D3D12DescriptorHeapPool::Request(uint64_t usage_index, uint64_t previous_heap_index,
                                          uint32_t count_for_partial_update, uint32_t count_for_full_update,
                                          uint32_t& index_out) {
  // Guarantees that either count fits in an empty page, so one page change is enough.
  if (count_for_partial_update > count_for_full_update || count_for_full_update > page_size_) {
    return kHeapIndexInvalid;
  }
  uint32_t count = previous_heap_index == current_heap_index_ ? count_for_partial_update : count_for_full_update;
  if (writable_first_ && page_size_ - current_page_used_ < count) {
    // The current page is full: it waits for the GPU; the next one is current.
    Page* full = writable_first_;
    writable_first_ = full->next;
    if (!writable_first_) writable_last_ = nullptr;
    full->next = nullptr;
    if (submitted_last_) {
      submitted_last_->next = full;
    } else {
      submitted_first_ = full;
    }
    submitted_last_ = full;
    // A new index makes earlier callers fail the comparison above and request a full update.
    ++current_heap_index_;
    current_page_used_ = 0;
    count = count_for_full_update;
  }
  if (!writable_first_) {
    D3D12_DESCRIPTOR_HEAP_DESC desc = {};
    desc.Type = type_;
    desc.NumDescriptors = page_size_;
    desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    desc.NodeMask = 0;
    ComPtr<ID3D12DescriptorHeap> heap;
    if (FAILED(device_->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, heap.ReleaseAndGetVoidAddress()))) {
      QEL_LOG(g_ui_log, log::kError, "Failed to create a heap for {} shader visible descriptors", page_size_);
      return kHeapIndexInvalid;
    }
    auto* page = new Page;
    page->cpu_start = heap->GetCPUDescriptorHandleForHeapStart();
    page->gpu_start = heap->GetGPUDescriptorHandleForHeapStart();
    page->heap = std::move(heap);
    writable_first_ = writable_last_ = page;
  }
  // Each request renews the stamp, so the page is held until its latest user completes.
  writable_first_->last_usage = usage_index;
  index_out = current_page_used_;
  current_page_used_ += count;
  return current_heap_index_;
}

// Stops at the first unfinished page. With 5 completed, pages last used at 3, 5 and 6 yield the
// first two. They join the back of the writable list, leaving the partly filled front page
// current.
void D3D12DescriptorHeapPool::Reclaim(uint64_t completed_usage_index) {
  while (submitted_first_ && submitted_first_->last_usage <= completed_usage_index) {
    Page* page = submitted_first_;
    submitted_first_ = page->next;
    page->next = nullptr;
    if (writable_last_) {
      writable_last_->next = page;
    } else {
      writable_first_ = page;
    }
    writable_last_ = page;
  }
  if (!submitted_first_) submitted_last_ = nullptr;
}

// Deletes pages without checking their usage, so the GPU must be done with them. The index
// advances so that no caller treats its old descriptors as present.
void D3D12DescriptorHeapPool::ClearCache() {
  ++current_heap_index_;
  current_page_used_ = 0;
  DeleteList(submitted_first_, submitted_last_);
  DeleteList(writable_first_, writable_last_);
}

// Old usage numbers mean nothing on the new timeline, so submitted pages become writable at once
// with their stamps zeroed. Work from the old timeline must have finished.
void D3D12DescriptorHeapPool::ChangeSubmissionTimeline() {
  if (submitted_first_) {
    if (writable_last_) {
      writable_last_->next = submitted_first_;
    } else {
      writable_first_ = submitted_first_;
    }
    writable_last_ = submitted_last_;
    submitted_first_ = submitted_last_ = nullptr;
  }
  for (Page* page = writable_first_; page; page = page->next) page->last_usage = 0;
}

// Tries the free list, then the unused end of the newest heap, then a new heap. An index combines
// heap and slot: slot 5 of the second 1024-entry heap is 1029.
D3D12CPUDescriptorPool::Handle D3D12CPUDescriptorPool::AllocateDescriptor() {
  // A pool that nothing owns cannot be kept alive by a handle: empty, where
  // asking for a shared owner would throw across the plug-in boundary.
  std::shared_ptr<D3D12CPUDescriptorPool> self = weak_from_this().lock();
  if (!self) return {};
  const uint64_t heap_size = uint64_t(1) << heap_size_log2_;
  if (first_free_ != kNoFree) {
    const uint64_t index = first_free_;
    first_free_ = free_links_[index];
    return {std::move(self), index};
  }
  if (!heaps_.empty() && last_heap_used_ < heap_size) {
    return {std::move(self), (heaps_.size() - 1) * heap_size + last_heap_used_++};
  }
  D3D12_DESCRIPTOR_HEAP_DESC desc = {};
  desc.Type = type_;
  desc.NumDescriptors = UINT(heap_size);
  desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
  ComPtr<ID3D12DescriptorHeap> heap;
  if (FAILED(provider_.GetDevice()->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap,
                                                         heap.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_ui_log, log::kError, "Failed to create a non shader visible descriptor heap for {} descriptors",
            heap_size);
    return {};
  }
  // Gives each descriptor of the new heap a link in advance, so releasing one never allocates.
  free_links_.resize((heaps_.size() + 1) * heap_size, 0);
  heaps_.push_back(std::move(heap));
  // Slot 0 goes to this caller.
  last_heap_used_ = 1;
  return {std::move(self), (heaps_.size() - 1) * heap_size};
}

// Pushes the index on the front of the free list, so it is the next one reused. Releasing it twice
// in a row would link it to itself.
void D3D12CPUDescriptorPool::ReleaseDescriptor(uint64_t index) {
  free_links_[index] = first_free_;
  first_free_ = index;
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12CPUDescriptorPool::GetCPUHandle(uint64_t index) const {
  // The high bits select the heap and the low bits the slot: with 1024 per heap, 1029 is heap 1,
  // slot 5.
  D3D12_CPU_DESCRIPTOR_HANDLE handle = heaps_[index >> heap_size_log2_]->GetCPUDescriptorHandleForHeapStart();
  handle.ptr += (index & ((uint64_t(1) << heap_size_log2_) - 1)) * provider_.GetDescriptorSize(type_);
  return handle;
}

}  // namespace qel::gpu::d3d12
