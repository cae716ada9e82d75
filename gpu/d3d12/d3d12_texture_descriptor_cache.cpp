/*
 * Hands out descriptor slots as plain indices, so callers hold a number and ask GetCPUHandle for
 * its address. Allocate takes from the free list, last released first, and otherwise grows the
 * heap list through the injected creator. Clear makes earlier indices invalid.
 */
#include "gpu/d3d12/d3d12_texture_descriptor_cache.h"

#include "gpu/core/gpu_log.h"

namespace qel::gpu::d3d12 {

D3D12TextureDescriptorCache::HeapCreator D3D12TextureDescriptorCache::DeviceHeapCreator(ID3D12Device* device) {
  // The lambda holds the raw device pointer without a reference, so the device must outlive it.
  return [device](ComPtr<ID3D12DescriptorHeap>& heap_out) {
    const D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kHeapSize,
                                             D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    return SUCCEEDED(device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, heap_out.ReleaseAndGetVoidAddress()));
  };
}

D3D12TextureDescriptorCache::D3D12TextureDescriptorCache(HeapCreator create_heap, uint32_t descriptor_size)
    : create_heap_(std::move(create_heap)), descriptor_size_(descriptor_size) {}

uint32_t D3D12TextureDescriptorCache::Allocate() {
  if (!free_.empty()) {
    const uint32_t index = free_.back();
    free_.pop_back();
    return index;
  }
  const uint32_t index = next_index_;
  const size_t heap_needed = size_t{index >> kHeapSizeLog2};
  // Index 65536 needs heap 1, so with one heap present (1 <= 1) a second is made.
  while (heaps_.size() <= heap_needed) {
    Heap heap;
    if (!create_heap_(heap.heap)) {
      QEL_LOG(g_log, log::kError,
              "D3D12TextureCache: Failed to create a texture descriptor because the descriptor cache heap could not be "
              "created");
      return kNone;
    }
    if (heap.heap) heap.start = heap.heap->GetCPUDescriptorHandleForHeapStart();
    heaps_.push_back(std::move(heap));
    free_.reserve(heaps_.size() * kHeapSize);
  }
  // Advanced only once the heap exists, so a failed call leaves the same index for the next try.
  ++next_index_;
  return index;
}

void D3D12TextureDescriptorCache::Release(uint32_t index) {
  if (index != kNone) free_.push_back(index);
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12TextureDescriptorCache::GetCPUHandle(uint32_t index) const {
  D3D12_CPU_DESCRIPTOR_HANDLE handle = heaps_[index >> kHeapSizeLog2].start;
  // Index 65539 is slot 3 of heap 1: start + 3 * descriptor_size_. The heap lookup is unchecked,
  // so kNone must not get here.
  handle.ptr += size_t{index & (kHeapSize - 1)} * descriptor_size_;
  return handle;
}

void D3D12TextureDescriptorCache::Clear() {
  free_.clear();
  next_index_ = 0;
  heaps_.clear();
}

}  // namespace qel::gpu::d3d12
