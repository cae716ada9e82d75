/*
 * Builds two kinds of index storage with different lifetimes. The built-in buffer is filled on the
 * CPU once; BeginSubmission then records its copy to the GPU, and CompletedSubmissionUpdated frees
 * the upload side when that submission is done. Converted indices are written straight into pool
 * memory by whoever asks for them and are named by a handle that lasts until EndFrame. The
 * submission and frame numbers all come from the command processor, so its hooks have to run for
 * memory to be released or reused.
 */
#include "gpu/d3d12/d3d12_primitive_processor.h"

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

D3D12PrimitiveProcessor::D3D12PrimitiveProcessor(const xenos::RegisterFile& register_file,
                                                 const XenosSettings& settings, IPhysicalMemory& memory,
                                                 IPhysicalWriteWatch& write_watch, SharedMemory& shared_memory,
                                                 D3D12CommandProcessor& command_processor)
    : PrimitiveProcessor(register_file, settings, memory, write_watch, shared_memory),
      command_processor_(command_processor) {}

D3D12PrimitiveProcessor::~D3D12PrimitiveProcessor() { Shutdown(true); }

bool D3D12PrimitiveProcessor::Initialize() {
  if (!InitializeCommon(true, false, false, true, true, true)) {
    Shutdown(false);
    return false;
  }
  frame_index_buffer_pool_ =
      std::make_unique<D3D12UploadBufferPool>(command_processor_.GetProvider(), kFrameIndexBufferPageSize);
  return true;
}

// Also the clean-up for a failed Initialize, so it has to work with members that were never set.
// The upload mark goes back to pending so that a buffer made later gets its own copy recorded. The
// destructor passes true, which leaves ShutdownCommon out.
void D3D12PrimitiveProcessor::Shutdown(bool from_destructor) {
  converted_index_buffers_.clear();
  frame_index_buffer_pool_.reset();
  builtin_index_upload_buffer_.Reset();
  builtin_index_upload_submission_ = kBuiltinUploadPending;
  builtin_index_buffer_.Reset();
  builtin_index_buffer_gpu_address_ = 0;
  if (!from_destructor) ShutdownCommon();
}

// Both resources share one description and stay in locals until the mapping has been filled. A
// failure at any step therefore releases what was made here and leaves the members as they were.
bool D3D12PrimitiveProcessor::CreateBuiltinIndexBuffer(uint64_t size_bytes, const BuiltinFill& fill) {
  const D3D12Provider& provider = command_processor_.GetProvider();
  ID3D12Device* device = provider.GetDevice();
  D3D12_RESOURCE_DESC desc;
  FillBufferResourceDesc(desc, size_bytes, D3D12_RESOURCE_FLAG_NONE);
  ComPtr<ID3D12Resource> buffer;
  if (FAILED(CreateCommittedResource(device, &kHeapPropertiesDefault, provider.GetHeapFlagCreateNotZeroed(), &desc,
                                     D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
                                     buffer.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_log, log::kError,
            "D3D12 primitive processor: Failed to create the built-in index buffer GPU resource with {} bytes",
            size_bytes);
    return false;
  }
  ComPtr<ID3D12Resource> upload;
  if (FAILED(CreateCommittedResource(device, &kHeapPropertiesUpload, provider.GetHeapFlagCreateNotZeroed(), &desc,
                                     D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_ID3D12Resource,
                                     upload.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_log, log::kError,
            "D3D12 primitive processor: Failed to create the built-in index buffer upload resource with {} bytes",
            size_bytes);
    return false;
  }
  // An empty read range tells Direct3D that the CPU will not read the old contents; the null range
  // given to Unmap marks the whole buffer as possibly written.
  D3D12_RANGE no_read = {0, 0};
  void* mapping = nullptr;
  if (FAILED(upload->Map(0, &no_read, &mapping))) {
    QEL_LOG(g_log, log::kError,
            "D3D12 primitive processor: Failed to map the built-in index buffer upload resource with {} bytes",
            size_bytes);
    return false;
  }
  fill(mapping);
  upload->Unmap(0, nullptr);
  builtin_index_buffer_ = std::move(buffer);
  builtin_index_upload_buffer_ = std::move(upload);
  builtin_index_buffer_gpu_address_ = builtin_index_buffer_->GetGPUVirtualAddress();
  builtin_index_upload_submission_ = kBuiltinUploadPending;
  return true;
}

void D3D12PrimitiveProcessor::BeginSubmission() {
  // The second test makes the copy happen once: after recording, the mark holds a real submission
  // number. The destination was created in the copy destination state, so a barrier is needed only
  // after the copy, before it is read as an index buffer.
  if (!builtin_index_upload_buffer_ || builtin_index_upload_submission_ != kBuiltinUploadPending) return;
  command_processor_.GetDeferredCommandList().D3DCopyResource(builtin_index_buffer_.Get(),
                                                              builtin_index_upload_buffer_.Get());
  command_processor_.QueueTransitionBarrier(builtin_index_buffer_.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                            D3D12_RESOURCE_STATE_INDEX_BUFFER);
  builtin_index_upload_submission_ = command_processor_.GetCurrentSubmission();
}

void D3D12PrimitiveProcessor::CompletedSubmissionUpdated() {
  // Never while the copy is not recorded: the pending mark never completes.
  if (builtin_index_upload_buffer_ &&
      command_processor_.GetCompletedSubmission() >= builtin_index_upload_submission_) {
    // With the copy recorded in submission 7, a completed value of 6 keeps the upload buffer and 7
    // frees it. Freeing it earlier would pull the source away from a copy the GPU may still be
    // running.
    builtin_index_upload_buffer_.Reset();
  }
}

void D3D12PrimitiveProcessor::BeginFrame() {
  if (frame_index_buffer_pool_) frame_index_buffer_pool_->Reclaim(command_processor_.GetCompletedFrame());
}

void D3D12PrimitiveProcessor::EndFrame() {
  ClearPerFrameCache();
  // Handles are positions in this list, so those of the ended frame become invalid and numbering
  // starts again at 0.
  converted_index_buffers_.clear();
}

void D3D12PrimitiveProcessor::ClearFrameIndexBufferCache() {
  if (frame_index_buffer_pool_) frame_index_buffer_pool_->ClearCache();
}

void* D3D12PrimitiveProcessor::RequestConvertedIndexBuffer(bool is_32bit, uint32_t index_count,
                                                           bool coalign_for_simd, uint32_t coalignment_guest_address,
                                                           uint64_t& handle_out) {
  if (!frame_index_buffer_pool_) return nullptr;
  const uint64_t element_size = is_32bit ? 4 : 2;
  D3D12_GPU_VIRTUAL_ADDRESS gpu_address = 0;
  // 100 indices of 16 bits take 200 bytes, or 216 with co-alignment; the 16 spare bytes leave room
  // for moving the start forward.
  uint8_t* mapping = frame_index_buffer_pool_->Request(command_processor_.GetCurrentFrame(),
                                                       uint64_t{index_count} * element_size + (coalign_for_simd ? 16 : 0),
                                                       element_size, nullptr, nullptr, &gpu_address);
  if (!mapping) return nullptr;
  if (coalign_for_simd) {
    // The CPU pointer and the GPU address move by the same amount, so both keep naming the same
    // first index.
    const int64_t shift = GetSIMDCoalignmentOffset(mapping, coalignment_guest_address);
    mapping += shift;
    gpu_address += static_cast<uint64_t>(shift);
  }
  // The handle is set only on success; on a null return the caller's value is untouched.
  handle_out = converted_index_buffers_.size();
  converted_index_buffers_.push_back(gpu_address);
  return mapping;
}

}  // namespace qel::gpu::d3d12
