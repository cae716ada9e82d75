#pragma once
// The texture views of bindful mode: non-shader-visible view heaps of 65536
// descriptors each, index i in heap i >> 16 at slot i & 0xFFFF. Released
// indices are reused before new ones; a new heap is made when the next new
// index needs it.

#include <cstdint>
#include <functional>
#include <vector>

#include "gpu/d3d12/d3d12_api.h"

namespace qel::gpu::d3d12 {

class D3D12TextureDescriptorCache {
 public:
  static constexpr uint32_t kHeapSizeLog2 = 16;
  static constexpr uint32_t kHeapSize = 1u << kHeapSizeLog2;
  static constexpr uint32_t kNone = UINT32_MAX;

  // Makes one heap of kHeapSize descriptors; false on failure.
  using HeapCreator = std::function<bool(ComPtr<ID3D12DescriptorHeap>& heap_out)>;
  static HeapCreator DeviceHeapCreator(ID3D12Device* device);

  D3D12TextureDescriptorCache(HeapCreator create_heap, uint32_t descriptor_size);

  // kNone (logged) when a heap could not be made.
  uint32_t Allocate();
  void Release(uint32_t index);
  D3D12_CPU_DESCRIPTOR_HANDLE GetCPUHandle(uint32_t index) const;
  // Forgets every index and releases the heaps.
  void Clear();

  size_t GetHeapCount() const { return heaps_.size(); }

 private:
  struct Heap {
    ComPtr<ID3D12DescriptorHeap> heap;
    D3D12_CPU_DESCRIPTOR_HANDLE start = {};
  };

  HeapCreator create_heap_;
  uint32_t descriptor_size_;
  std::vector<Heap> heaps_;
  uint32_t next_index_ = 0;
  // Its capacity is kept at heaps × kHeapSize, so releasing never allocates.
  std::vector<uint32_t> free_;
};

}  // namespace qel::gpu::d3d12
