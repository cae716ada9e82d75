#pragma once
// The resolution-scaled copy of guest memory that resolves write at the
// scaled resolution and scaled textures load from: guest byte a at a scale
// area s lives at scaled bytes [a × s, (a + 1) × s). The s × 512 MiB of
// address space are covered by reserved buffers of up to 2 GiB starting
// every 1 GiB (so any range of up to 1 GiB lies whole in one of them),
// backed on demand by 16 MiB tile heaps that each back their bytes in every
// buffer covering them. The objects and barriers go through a device seam.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_shared_memory.h"

namespace qel::gpu::d3d12 {

class D3D12CommandProcessor;
class D3D12Provider;

// Reduces the draw resolution scale to what the device can address in one
// resource (without tiled resources, to 1 × 1); true when nothing changed.
bool ClampDrawResolutionScaleToMaxSupported(uint32_t& scale_x, uint32_t& scale_y, uint32_t tiled_resources_tier,
                                            uint32_t virtual_address_bits_per_resource);
bool ClampDrawResolutionScaleToMaxSupported(uint32_t& scale_x, uint32_t& scale_y, const D3D12Provider& provider);

class D3D12ScaledResolveDevice {
 public:
  virtual ~D3D12ScaledResolveDevice() = default;
  // A reserved buffer of `size` bytes in the unordered-access state.
  virtual bool CreateBuffer(uint32_t buffer, uint64_t size) = 0;
  virtual ID3D12Resource* GetBuffer(uint32_t buffer) const = 0;
  // A 16 MiB heap that may hold buffers only.
  virtual bool CreateHeap(uint32_t heap) = 0;
  // Maps the 256 tiles of `heap` at tile `first_tile` of `buffer`.
  virtual void MapHeap(uint32_t buffer, uint32_t first_tile, uint32_t heap) = 0;
  // Tile mappings were queued since the last submission signal.
  virtual void QueueOperationsDone() = 0;
  virtual void AliasingBarrier(uint32_t before_buffer, uint32_t after_buffer) = 0;
  virtual void TransitionBarrier(uint32_t buffer, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) = 0;
  virtual void UavBarrier(uint32_t buffer) = 0;
};

// The device's reserved buffers and heaps, the command processor's barriers.
class D3D12ScaledResolveResources final : public D3D12ScaledResolveDevice {
 public:
  D3D12ScaledResolveResources(D3D12CommandProcessor& command_processor, uint32_t area);
  bool CreateBuffer(uint32_t buffer, uint64_t size) override;
  ID3D12Resource* GetBuffer(uint32_t buffer) const override;
  bool CreateHeap(uint32_t heap) override;
  void MapHeap(uint32_t buffer, uint32_t first_tile, uint32_t heap) override;
  void QueueOperationsDone() override;
  void AliasingBarrier(uint32_t before_buffer, uint32_t after_buffer) override;
  void TransitionBarrier(uint32_t buffer, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) override;
  void UavBarrier(uint32_t buffer) override;

 private:
  D3D12CommandProcessor& command_processor_;
  std::unique_ptr<D3D12SharedMemory::TiledResources> tiled_;
  std::vector<ComPtr<ID3D12Resource>> buffers_;
  std::vector<ComPtr<ID3D12Heap>> heaps_;
};

class D3D12ScaledResolveMemory {
 public:
  static constexpr uint32_t kGuestSize = 512u << 20;
  static constexpr uint32_t kRegionSizeLog2 = 30;
  static constexpr uint64_t kBufferMaxSize = uint64_t(2) << 30;
  static constexpr uint32_t kHeapSizeLog2 = 24;
  static constexpr uint32_t kTilesPerHeap = 256;
  static constexpr uint32_t kTilesPerRegion = 16384;
  static constexpr uint32_t kRegionCount = 25;
  static constexpr uint32_t kMaxBufferCount = 24;
  static constexpr uint32_t kNone = UINT32_MAX;

  struct View {
    uint32_t buffer = kNone;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    uint64_t first_element = 0;
    uint32_t element_count = 0;
  };

  D3D12ScaledResolveMemory(D3D12ScaledResolveDevice& device, uint32_t area);

  uint32_t GetArea() const { return area_; }
  uint32_t GetLastBufferIndex() const { return last_buffer_; }
  uint32_t GetHeapCount() const { return heap_count_; }
  bool IsBufferCreated(uint32_t buffer) const { return buffers_[buffer].created; }

  // Creates the buffers and the heaps that the scaled bytes of the guest range
  // need, the length rounded up to 2^`length_alignment_log2` scaled bytes.
  bool Commit(uint32_t start, uint32_t length, uint32_t length_alignment_log2);
  // Chooses the buffer holding the whole scaled range, the one most of its
  // regions already use; false when no one buffer holds it.
  bool MakeRangeCurrent(uint32_t start, uint32_t length, uint32_t length_alignment_log2);
  void TransitionCurrentRange(D3D12_RESOURCE_STATES state);
  // A resolve wrote the current range through an unordered access view.
  void SetCurrentBufferUavWritesPending();
  // Every submission starts with no current buffers and no pending writes.
  void BeginSubmission();

  uint32_t GetCurrentBuffer() const;
  uint32_t GetRegionBuffer(uint32_t region) const { return region_buffers_[region]; }
  uint64_t GetCurrentRangeStart() const { return current_start_; }
  uint64_t GetCurrentRangeLength() const { return current_length_; }
  // The typed view of the current range with elements of 2^`element_size_log2`
  // bytes (1 to 16).
  View GetCurrentRangeView(uint32_t element_size_log2) const;

 private:
  struct Buffer {
    bool created = false;
    D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    bool uav_writes_pending = false;
  };

  uint32_t ClampBuffer(int64_t buffer) const;
  // The scaled [first, last byte] of a guest range, the last byte kept inside
  // the scaled space.
  void ScaledRange(uint32_t start, uint32_t length, uint32_t alignment_log2, uint64_t& first,
                   uint64_t& aligned_length, uint64_t& last) const;

  D3D12ScaledResolveDevice& device_;
  uint32_t area_;
  uint64_t total_size_;
  uint32_t last_buffer_;
  std::array<Buffer, kMaxBufferCount> buffers_{};
  std::vector<bool> heaps_;
  uint32_t heap_count_ = 0;
  std::array<uint32_t, kRegionCount> region_buffers_;
  uint64_t current_start_ = 0;
  uint64_t current_length_ = 0;
};

}  // namespace qel::gpu::d3d12
