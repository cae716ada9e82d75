#pragma once

// The Direct3D 12 buffer that mirrors the 512 MiB of guest physical memory
// at the same offsets: a reserved resource whose memory is committed in
// 4 MiB heaps as guest memory gets used, where the device has tiled
// resources and the settings allow, else one committed buffer. Invalid pages
// are uploaded through an upload buffer pool; the buffer's state is tracked
// and every change queues its barrier on the command processor.

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/core/shared_memory.h"
#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_upload_buffer_pool.h"

namespace qel::gpu::d3d12 {

class D3D12CommandProcessor;
class D3D12Provider;

class D3D12SharedMemory : public SharedMemory {
 public:
  // The calls of the reserved-resource path; by default the device's and
  // the direct queue's, replaced in tests.
  class TiledResources {
   public:
    virtual ~TiledResources() = default;
    virtual uint32_t GetTier() = 0;
    virtual HRESULT CreateReservedBuffer(const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES state,
                                         ComPtr<ID3D12Resource>& buffer_out) = 0;
    virtual HRESULT CreateHeap(const HeapDesc& desc, ComPtr<ID3D12Heap>& heap_out) = 0;
    virtual void UpdateTileMappings(ID3D12Resource* buffer, const D3D12_TILED_RESOURCE_COORDINATE& start,
                                    const D3D12_TILE_REGION_SIZE& size, ID3D12Heap* heap, uint32_t heap_first_tile,
                                    uint32_t tile_count) = 0;
  };

  // The device's and the direct queue's tiled resource calls.
  static std::unique_ptr<TiledResources> CreateDeviceTiledResources(const D3D12Provider& provider);

  static constexpr uint32_t kTileSizeLog2 = 16;
  static constexpr uint64_t kUploadPageSize = 2 * 1024 * 1024;

  D3D12SharedMemory(D3D12CommandProcessor& command_processor, IPhysicalMemory& memory,
                    IPhysicalWriteWatch& write_watch);
  ~D3D12SharedMemory() override;

  // `tiled` replaces the device's tiled resource calls (null: the device's).
  bool Initialize(std::unique_ptr<TiledResources> tiled = nullptr);
  void Shutdown(bool from_destructor = false);
  void ClearCache() override;
  void CompletedSubmissionUpdated();

  // Makes the buffer usable in `state` for the commands recorded next; the
  // caller flushes the barriers.
  void SetBufferState(D3D12_RESOURCE_STATES state);
  void MarkUnorderedAccessWritesPending() { pending_unordered_access_writes_ = true; }
  D3D12_RESOURCE_STATES GetBufferState() const { return buffer_state_; }

  // Copies of the buffer's views into a shader-visible heap; a typed view
  // with an element size log2 outside 2 to 4 writes nothing.
  void WriteRawSRV(D3D12_CPU_DESCRIPTOR_HANDLE handle);
  void WriteRawUAV(D3D12_CPU_DESCRIPTOR_HANDLE handle);
  void WriteTypedSRV(D3D12_CPU_DESCRIPTOR_HANDLE handle, uint32_t element_size_log2);
  void WriteTypedUAV(D3D12_CPU_DESCRIPTOR_HANDLE handle, uint32_t element_size_log2);

  ID3D12Resource* GetBuffer() const { return buffer_.Get(); }
  D3D12_GPU_VIRTUAL_ADDRESS GetGPUAddress() const { return buffer_gpu_address_; }
  bool IsTiled() const { return GetHostGPUMemorySparseGranularityLog2() != UINT32_MAX; }
  size_t GetTileHeapCount() const { return tile_heaps_.size(); }

 protected:
  bool AllocateSparseHostGPUMemoryRange(uint32_t first_block, uint32_t block_count) override;
  bool UploadPageRanges(const std::vector<PageRange>& page_ranges) override;

 private:
  void WriteView(D3D12_CPU_DESCRIPTOR_HANDLE handle, uint32_t index);

  D3D12CommandProcessor& command_processor_;
  std::unique_ptr<TiledResources> tiled_;
  ComPtr<ID3D12Resource> buffer_;
  D3D12_GPU_VIRTUAL_ADDRESS buffer_gpu_address_ = 0;
  D3D12_RESOURCE_STATES buffer_state_ = D3D12_RESOURCE_STATE_COPY_DEST;
  bool pending_unordered_access_writes_ = false;
  ComPtr<ID3D12DescriptorHeap> view_heap_;
  D3D12_CPU_DESCRIPTOR_HANDLE view_heap_start_{};
  std::vector<ComPtr<ID3D12Heap>> tile_heaps_;
  std::unique_ptr<D3D12UploadBufferPool> upload_pool_;
};

}  // namespace qel::gpu::d3d12
