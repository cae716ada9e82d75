#pragma once

// Descriptor heap pools.
//
// D3D12DescriptorHeapPool hands out ranges of shader-visible descriptors from
// pages (heaps) of a fixed size. A page is reused once every submission or
// frame that wrote into it has completed. A change of the returned heap
// index tells the caller to bind the new heap and write all its descriptors
// again.
//
// D3D12CPUDescriptorPool hands out single non-shader-visible descriptors
// (render target and depth stencil views) that live as long as what holds
// them; it grows by whole heaps and reuses released descriptors.
//
// Both are used by one thread at a time.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "gpu/d3d12/d3d12_api.h"

namespace qel::gpu::d3d12 {

class D3D12Provider;

class D3D12DescriptorHeapPool {
 public:
  static constexpr uint64_t kHeapIndexInvalid = UINT64_MAX;

  D3D12DescriptorHeapPool(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, uint32_t page_size)
      : device_(device), type_(type), page_size_(page_size) {}
  ~D3D12DescriptorHeapPool();
  D3D12DescriptorHeapPool(const D3D12DescriptorHeapPool&) = delete;
  D3D12DescriptorHeapPool& operator=(const D3D12DescriptorHeapPool&) = delete;

  // Takes the partial count when `previous_heap_index` is the current heap,
  // otherwise the full count; the heap index the range is in, with its first
  // descriptor in `index_out`, or kHeapIndexInvalid.
  uint64_t Request(uint64_t usage_index, uint64_t previous_heap_index, uint32_t count_for_partial_update,
                   uint32_t count_for_full_update, uint32_t& index_out);
  // The pages whose usage completed become writable again, oldest first.
  void Reclaim(uint64_t completed_usage_index);
  // Deletes every page; the next request is in a new heap.
  void ClearCache();
  // Every submitted page becomes writable with usage 0: for a caller whose
  // counter restarts.
  void ChangeSubmissionTimeline();

  // The current page, after a successful Request.
  ID3D12DescriptorHeap* GetLastRequestHeap() const { return writable_first_->heap.Get(); }
  D3D12_CPU_DESCRIPTOR_HANDLE GetLastRequestHeapCPUStart() const { return writable_first_->cpu_start; }
  D3D12_GPU_DESCRIPTOR_HANDLE GetLastRequestHeapGPUStart() const { return writable_first_->gpu_start; }
  uint64_t GetCurrentHeapIndex() const { return current_heap_index_; }

 private:
  struct Page {
    ComPtr<ID3D12DescriptorHeap> heap;
    D3D12_CPU_DESCRIPTOR_HANDLE cpu_start;
    D3D12_GPU_DESCRIPTOR_HANDLE gpu_start;
    uint64_t last_usage = 0;
    Page* next = nullptr;
  };

  ID3D12Device* device_;
  D3D12_DESCRIPTOR_HEAP_TYPE type_;
  uint32_t page_size_;
  Page* writable_first_ = nullptr;
  Page* writable_last_ = nullptr;
  Page* submitted_first_ = nullptr;
  Page* submitted_last_ = nullptr;
  uint64_t current_heap_index_ = 0;
  uint32_t current_page_used_ = 0;
};

class D3D12CPUDescriptorPool : public std::enable_shared_from_this<D3D12CPUDescriptorPool> {
 public:
  // A descriptor, keeping its pool alive; empty when none could be had.
  struct Handle {
    std::shared_ptr<D3D12CPUDescriptorPool> pool;
    uint64_t index = 0;
    explicit operator bool() const { return pool != nullptr; }
  };

  // A descriptor owned by what holds it: released back to its pool when
  // destroyed or replaced; movable, not copyable.
  class Descriptor {
   public:
    Descriptor() = default;
    explicit Descriptor(Handle handle) : handle_(std::move(handle)) {}
    Descriptor(Descriptor&& other) noexcept : handle_(std::move(other.handle_)) { other.handle_ = {}; }
    Descriptor& operator=(Descriptor&& other) noexcept {
      if (this != &other) {
        Release();
        handle_ = std::move(other.handle_);
        other.handle_ = {};
      }
      return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Release(); }
    void Release() {
      if (!handle_.pool) return;
      handle_.pool->ReleaseDescriptor(handle_.index);
      handle_.pool.reset();
    }
    explicit operator bool() const { return bool(handle_); }
    uint64_t index() const { return handle_.index; }
    D3D12_CPU_DESCRIPTOR_HANDLE GetCPUHandle() const { return handle_.pool->GetCPUHandle(handle_.index); }

   private:
    Handle handle_;
  };

  static std::shared_ptr<D3D12CPUDescriptorPool> Create(const D3D12Provider& provider,
                                                        D3D12_DESCRIPTOR_HEAP_TYPE type, uint32_t heap_size_log2) {
    return std::make_shared<D3D12CPUDescriptorPool>(provider, type, heap_size_log2);
  }
  D3D12CPUDescriptorPool(const D3D12Provider& provider, D3D12_DESCRIPTOR_HEAP_TYPE type, uint32_t heap_size_log2)
      : provider_(provider), type_(type), heap_size_log2_(heap_size_log2) {}

  // A free descriptor; empty when a new heap cannot be made or when the pool
  // is not owned by a shared pointer (nothing could keep it alive).
  Handle AllocateDescriptor();
  // Puts the descriptor at the head of the free list.
  void ReleaseDescriptor(uint64_t index);
  D3D12_CPU_DESCRIPTOR_HANDLE GetCPUHandle(uint64_t index) const;
  size_t GetHeapCount() const { return heaps_.size(); }

 private:
  static constexpr uint64_t kNoFree = UINT64_MAX;

  const D3D12Provider& provider_;
  D3D12_DESCRIPTOR_HEAP_TYPE type_;
  uint32_t heap_size_log2_;
  std::vector<ComPtr<ID3D12DescriptorHeap>> heaps_;
  std::vector<uint64_t> free_links_;
  uint64_t first_free_ = kNoFree;
  uint32_t last_heap_used_ = 0;
};

}  // namespace qel::gpu::d3d12
