// Readback of what draws wrote through memory export: the written ranges
// are copied from the shared memory buffer into readback buffers and from
// there into guest memory.

#include <cstdint>
#include <cstring>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_shared_memory.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

ComPtr<ID3D12Resource> D3D12CommandProcessor::CreateReadbackBuffer(uint32_t size) {
  D3D12_RESOURCE_DESC desc;
  FillBufferResourceDesc(desc, size, D3D12_RESOURCE_FLAG_NONE);
  ComPtr<ID3D12Resource> buffer;
  if (FAILED(GetDevice()->CreateCommittedResource(&kHeapPropertiesReadback, GetProvider().GetHeapFlagCreateNotZeroed(),
                                                  &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
                                                  buffer.ReleaseAndGetVoidAddress()))) {
    return {};
  }
  return buffer;
}

bool D3D12CommandProcessor::RecordMemExportCopies(ID3D12Resource* destination) {
  // A wait before may have ended the draw's submission.
  if (!BeginSubmission()) return false;
  shared_memory_->SetBufferState(D3D12_RESOURCE_STATE_COPY_SOURCE);
  FlushBarriers();
  uint64_t offset = 0;
  for (const draw_state::MemExportRange& range : memexport_ranges_) {
    deferred_command_list_.D3DCopyBufferRegion(destination, offset, shared_memory_->GetBuffer(),
                                               uint64_t{range.base} * 4, range.size);
    offset += range.size;
  }
  return true;
}

ID3D12Resource* D3D12CommandProcessor::GetSharedReadbackBuffer(uint32_t size) {
  if (!size) return nullptr;
  const uint32_t rounded =
      uint32_t((uint64_t{size} + kReadbackBufferSizeIncrement - 1) / kReadbackBufferSizeIncrement *
               kReadbackBufferSizeIncrement);
  if (shared_readback_buffer_ && shared_readback_buffer_size_ >= rounded) return shared_readback_buffer_.Get();
  ComPtr<ID3D12Resource> buffer = CreateReadbackBuffer(rounded);
  if (!buffer) {
    QEL_LOG(g_log, log::kError, "Failed to create a {} MB readback buffer", rounded >> 20);
    return nullptr;
  }
  shared_readback_buffer_ = std::move(buffer);
  shared_readback_buffer_size_ = rounded;
  return shared_readback_buffer_.Get();
}

void D3D12CommandProcessor::CopyBackMemExportSynchronous(uint32_t total) {
  if (!total || memexport_ranges_.empty() || !shared_memory_) return;
  ID3D12Resource* buffer = GetSharedReadbackBuffer(total);
  if (!buffer || !RecordMemExportCopies(buffer)) return;
  CheckSubmissionFence(submission_current_);
  if (submission_completed_ + 1 < submission_current_) return;
  const D3D12_RANGE read_range = {0, total};
  void* mapping = nullptr;
  if (FAILED(buffer->Map(0, &read_range, &mapping)) || !mapping) return;
  CopyMemExportToGuest(memexport_ranges_, static_cast<const uint8_t*>(mapping));
  const D3D12_RANGE written_range = {0, 0};
  buffer->Unmap(0, &written_range);
}

void D3D12CommandProcessor::CopyBackMemExportDoubleBuffered(uint32_t total) {
  if (!total || memexport_ranges_.empty() || !shared_memory_) return;
  ReadbackBuffers& entry = readback_memexport_buffers_[BuildMemexportReadbackKey(memexport_ranges_.front().base, total)];
  entry.last_use_frame = frame_current_;
  const uint32_t i = entry.current;
  const uint32_t size = AlignReadbackBufferSize(total);
  if (!entry.buffers[i] || !entry.mappings[i] || entry.sizes[i] < size) {
    ComPtr<ID3D12Resource> buffer = CreateReadbackBuffer(size);
    void* mapping = nullptr;
    const D3D12_RANGE read_range = {0, size};
    if (!buffer || FAILED(buffer->Map(0, &read_range, &mapping)) || !mapping) {
      CopyBackMemExportSynchronous(total);
      return;
    }
    if (entry.buffers[i]) {
      // The old buffer may still be copied into.
      CheckSubmissionFence(submission_current_);
      if (submission_completed_ + 1 < submission_current_) {
        buffer->Unmap(0, nullptr);
        CopyBackMemExportSynchronous(total);
        return;
      }
      if (entry.mappings[i]) entry.buffers[i]->Unmap(0, nullptr);
    }
    entry.buffers[i] = std::move(buffer);
    entry.sizes[i] = size;
    entry.mappings[i] = mapping;
    entry.submissions[i] = 0;
    entry.written[i] = 0;
  }
  if (!RecordMemExportCopies(entry.buffers[i].Get())) return;
  entry.submissions[i] = submission_current_;
  entry.written[i] = total;
  CheckSubmissionFence(0);
  const uint32_t other = i ^ 1;
  if (entry.buffers[other] && entry.mappings[other] && entry.sizes[other] >= total && entry.written[other] >= total &&
      entry.submissions[other] && entry.submissions[other] <= submission_completed_) {
    CopyMemExportToGuest(memexport_ranges_, static_cast<const uint8_t*>(entry.mappings[other]));
  } else {
    CopyBackMemExportSynchronous(total);
  }
  entry.current = other;
}

}  // namespace qel::gpu::d3d12
