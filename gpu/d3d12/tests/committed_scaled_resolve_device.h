/*
 * Backs each scaled resolve buffer index with a single fixed-size committed buffer, so the heap
 * calls have nothing to map and simply succeed. CreateBuffer has to run for an index before
 * barriers or other work name it. The barrier methods look the buffer up through GetBuffer and
 * queue on the command processor.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_scaled_resolve_memory.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12::testing {

// Scaled resolve memory on committed, CPU-written buffers of the first
// bytes of each buffer's range (the device's reserved buffers need tiled
// resources); barriers through the command processor.
class CommittedScaledResolveDevice final : public D3D12ScaledResolveDevice {
 public:
  static constexpr uint64_t kBufferSize = 8u << 20;
  explicit CommittedScaledResolveDevice(D3D12CommandProcessor& processor) : processor_(processor) {}
  // The requested size is ignored: the buffer holds 8 << 20 = 8388608 bytes, and offsets from
  // there on have no memory behind them.
  bool CreateBuffer(uint32_t buffer, uint64_t) override {
    D3D12_RESOURCE_DESC desc;
    FillBufferResourceDesc(desc, kBufferSize, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    // A custom write-back heap lets the CPU map a buffer that also allows unordered access, which
    // an upload heap refuses.
    const D3D12_HEAP_PROPERTIES heap = {D3D12_HEAP_TYPE_CUSTOM, D3D12_CPU_PAGE_PROPERTY_WRITE_BACK,
                                        D3D12_MEMORY_POOL_L0, 1, 1};
    // Creating index 2 first leaves entries 0 and 1 null.
    if (buffers_.size() <= buffer) buffers_.resize(buffer + 1);
    return SUCCEEDED(processor_.GetDevice()->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, nullptr, IID_ID3D12Resource,
        buffers_[buffer].ReleaseAndGetVoidAddress()));
  }
  ID3D12Resource* GetBuffer(uint32_t buffer) const override {
    return buffer < buffers_.size() ? buffers_[buffer].Get() : nullptr;
  }
  bool CreateHeap(uint32_t) override { return true; }
  void MapHeap(uint32_t, uint32_t, uint32_t) override {}
  void QueueOperationsDone() override {}
  void AliasingBarrier(uint32_t before, uint32_t after) override {
    processor_.QueueAliasingBarrier(GetBuffer(before), GetBuffer(after));
  }
  void TransitionBarrier(uint32_t buffer, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) override {
    processor_.QueueTransitionBarrier(GetBuffer(buffer), before, after);
  }
  void UavBarrier(uint32_t buffer) override { processor_.QueueUavBarrier(GetBuffer(buffer)); }

 private:
  // Not owned: the processor must outlive this object.
  D3D12CommandProcessor& processor_;
  std::vector<ComPtr<ID3D12Resource>> buffers_;
};

}  // namespace qel::gpu::d3d12::testing
