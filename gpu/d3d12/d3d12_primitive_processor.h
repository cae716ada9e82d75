#pragma once

// The Direct3D 12 storage of the core's primitive processor: the default-heap
// built-in index buffer, copied from its upload buffer at the first
// submission after set-up, and this frame's converted index buffers, taken
// from an upload buffer pool whose pages are recycled by frame.

#include <cstdint>
#include <deque>
#include <memory>

#include "gpu/core/primitive_processor.h"
#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_upload_buffer_pool.h"

namespace qel::gpu::d3d12 {

class D3D12CommandProcessor;

class D3D12PrimitiveProcessor final : public PrimitiveProcessor {
 public:
  static constexpr uint64_t kFrameIndexBufferPageSize = 2 * 1024 * 1024;
  static constexpr uint64_t kBuiltinUploadPending = UINT64_MAX;

  D3D12PrimitiveProcessor(const xenos::RegisterFile& register_file, const XenosSettings& settings,
                          IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch, SharedMemory& shared_memory,
                          D3D12CommandProcessor& command_processor);
  ~D3D12PrimitiveProcessor() override;

  // On false everything is released again.
  bool Initialize();
  void Shutdown(bool from_destructor = false);

  ID3D12Resource* GetBuiltinIndexBuffer() const { return builtin_index_buffer_.Get(); }
  D3D12_GPU_VIRTUAL_ADDRESS GetBuiltinIndexBufferGPUAddress() const { return builtin_index_buffer_gpu_address_; }
  ID3D12Resource* GetBuiltinIndexUploadBuffer() const { return builtin_index_upload_buffer_.Get(); }
  uint64_t GetBuiltinIndexUploadSubmission() const { return builtin_index_upload_submission_; }
  D3D12_GPU_VIRTUAL_ADDRESS GetConvertedIndexBufferGPUAddress(uint64_t handle) const {
    return converted_index_buffers_[handle];
  }
  size_t GetConvertedIndexBufferCount() const { return converted_index_buffers_.size(); }

  // Submission and frame hooks of the command processor.
  void BeginSubmission();
  void CompletedSubmissionUpdated();
  void BeginFrame();
  void EndFrame();
  void ClearFrameIndexBufferCache();

  void* RequestConvertedIndexBuffer(bool is_32bit, uint32_t index_count, bool coalign_for_simd,
                                    uint32_t coalignment_guest_address, uint64_t& handle_out) override;

 protected:
  bool CreateBuiltinIndexBuffer(uint64_t size_bytes, const BuiltinFill& fill) override;

 private:
  D3D12CommandProcessor& command_processor_;
  ComPtr<ID3D12Resource> builtin_index_buffer_;
  D3D12_GPU_VIRTUAL_ADDRESS builtin_index_buffer_gpu_address_ = 0;
  ComPtr<ID3D12Resource> builtin_index_upload_buffer_;
  uint64_t builtin_index_upload_submission_ = kBuiltinUploadPending;
  std::unique_ptr<D3D12UploadBufferPool> frame_index_buffer_pool_;
  std::deque<uint64_t> converted_index_buffers_;
};

}  // namespace qel::gpu::d3d12
