// Resolves and their readback, and the readback of what draws wrote through
// memory export: the written ranges are copied from the shared memory
// buffer (or, for resolves at a raised draw resolution, downscaled from the
// scaled resolve memory) into readback buffers and from there into guest
// memory.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "gpu/core/formats.h"
#include "gpu/core/gpu_log.h"
#include "gpu/core/registers.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_scaled_resolve_memory.h"
#include "gpu/d3d12/d3d12_settings.h"
#include "gpu/d3d12/d3d12_shared_memory.h"
#include "gpu/d3d12/d3d12_texture_cache.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

// Carries out resolves and brings what the GPU wrote back into guest memory. IssueCopy runs the
// resolve, through CopyBackResolve when readback is on, while the draw path calls one of the two
// memory export readbacks after an exporting draw. The resolve readback and the double-buffered
// export readback keep a pair of mapped buffers per key and switch between them: one takes the new
// copy while the other may already hold a finished earlier one, which spares a wait at the price
// of older data.
ComPtr<ID3D12Resource> D3D12CommandProcessor::CreateReadbackBuffer(uint32_t size) {
  D3D12_RESOURCE_DESC desc;
  FillBufferResourceDesc(desc, size, D3D12_RESOURCE_FLAG_NONE);
  ComPtr<ID3D12Resource> buffer;
  // Direct3D 12 requires resources on a readback heap to be created in the copy destination state
  // and to stay in it, so the copies below queue no barrier for these buffers.
  if (FAILED(CreateCommittedResource(GetDevice(), &kHeapPropertiesReadback, GetProvider().GetHeapFlagCreateNotZeroed(),
                                     &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
                                     buffer.ReleaseAndGetVoidAddress()))) {
    return {};
  }
  return buffer;
}

// Packs the ranges one after another into the destination, which has to hold the sum of their
// sizes.
bool D3D12CommandProcessor::RecordMemExportCopies(ID3D12Resource* destination) {
  // A wait before may have ended the draw's submission.
  if (!BeginSubmission()) return false;
  shared_memory_->SetBufferState(D3D12_RESOURCE_STATE_COPY_SOURCE);
  FlushBarriers();
  uint64_t offset = 0;
  for (const draw_state::MemExportRange& range : memexport_ranges_) {
    // A range past the shared memory buffer would remove the device: only
    // what lies in the buffer is copied, the offset still advances by the
    // whole range.
    const uint32_t length = ClampToSharedMemory(uint64_t{range.base} * 4, range.size);
    if (length) {
      deferred_command_list_.D3DCopyBufferRegion(destination, offset, shared_memory_->GetBuffer(),
                                                 uint64_t{range.base} * 4, length);
    }
    offset += range.size;
  }
  return true;
}

// Gives how many bytes from start lie inside the buffer. A range of 0x400 bytes starting 0x100
// before the end yields 0x100, and one starting at the end yields 0. The early return also keeps
// the subtraction from wrapping.
uint32_t D3D12CommandProcessor::ClampToSharedMemory(uint64_t start, uint32_t length) {
  if (start >= SharedMemory::kBufferSize) return 0;
  return uint32_t(std::min<uint64_t>(length, SharedMemory::kBufferSize - start));
}

// The submission is opened first because the resolve records commands into it. CopyBackResolve
// makes its own call to Resolve, so on either path the resolve is made once.
bool D3D12CommandProcessor::IssueCopy() {
  if (!BeginSubmission()) return false;
  if (!render_target_cache_ || !shared_memory_ || !texture_cache_) return false;
  if (GetReadbackResolveMode(GetD3D12Driver().d3d12_settings().readback_resolve.Get()) == ReadbackResolveMode::kNone) {
    uint32_t written_address = 0, written_length = 0;
    return render_target_cache_->Resolve(memory(), *shared_memory_, *texture_cache_, written_address,
                                         written_length);
  }
  return CopyBackResolve();
}

// The return value is that of the resolve alone: a readback step that fails leaves guest memory
// without the update but does not turn a successful resolve into a failure.
bool D3D12CommandProcessor::CopyBackResolve() {
  uint32_t address = 0, length = 0;
  const bool result = render_target_cache_->Resolve(memory(), *shared_memory_, *texture_cache_, address, length);
  if (!result || !length) return result;
  const auto guest_pointer = [&]() -> uint8_t* {
    // The top three address bits are dropped for the guest memory lookup: 0xA0001000 becomes
    // 0x00001000.
    auto view = memory().GetWriteView({address & 0x1FFFFFFF, length});
    return view ? *view : nullptr;
  };
  if (!guest_pointer()) return result;
  ReadbackBuffers& entry = readback_resolve_buffers_[BuildReadbackResolveKey(address, length)];
  entry.last_use_frame = frame_current_;
  const uint32_t i = entry.current;
  const uint32_t size = AlignReadbackBufferSize(length);
  if (entry.sizes[i] < size) {
    ComPtr<ID3D12Resource> buffer = CreateReadbackBuffer(size);
    if (!buffer) {
      QEL_LOG(g_log, log::kError, "Failed to create a {} MB readback buffer", size >> 20);
      return result;
    }
    if (entry.buffers[i] && entry.mappings[i]) entry.buffers[i]->Unmap(0, nullptr);
    entry.buffers[i] = std::move(buffer);
    entry.sizes[i] = size;
    entry.mappings[i] = nullptr;
    const D3D12_RANGE read_range = {0, size};
    if (FAILED(entry.buffers[i]->Map(0, &read_range, &entry.mappings[i])) || !entry.mappings[i]) {
      entry.mappings[i] = nullptr;
      QEL_LOG(g_log, log::kError, "Failed to persistently map resolve readback buffer");
    }
  }
  if (!entry.buffers[i]) return result;

  if (texture_cache_->IsDrawResolutionScaled()) {
    if (!RecordResolveDownscale(address, length, entry.buffers[i].Get())) return result;
  } else {
    // Only what lies in the shared memory buffer is copied.
    const uint32_t copied = ClampToSharedMemory(address, length);
    if (!copied) return result;
    shared_memory_->SetBufferState(D3D12_RESOURCE_STATE_COPY_SOURCE);
    FlushBarriers();
    deferred_command_list_.D3DCopyBufferRegion(entry.buffers[i].Get(), 0, shared_memory_->GetBuffer(), address,
                                               copied);
  }

  // Noted before the wait below, because waiting for the current submission can end it and move
  // submission_current_ on.
  const uint64_t copy_submission = submission_current_;
  const ReadbackResolveMode mode =
      GetReadbackResolveMode(GetD3D12Driver().d3d12_settings().readback_resolve.Get());
  const uint32_t other = i ^ 1;
  const bool other_usable = entry.buffers[other] && entry.sizes[other] >= length && entry.mappings[other];
  // The slot whose data goes to the guest, none for "some" with the other
  // slot's data.
  int32_t source = i;
  // In this mode the guest gets data only while the other slot is not usable: the first resolve of
  // a key waits and is copied, the next one finds the first slot filled and skips the guest copy.
  if (mode == ReadbackResolveMode::kSome && other_usable) {
    source = -1;
  } else if (mode == ReadbackResolveMode::kFast && other_usable && entry.submissions[other]) {
    // Asking for submission 0 waits for nothing new and serves to refresh submission_completed_.
    // If the other slot's copy is done, the guest gets that earlier result; otherwise this slot's
    // copy is waited for below.
    CheckSubmissionFence(0);
    if (entry.submissions[other] <= submission_completed_) source = other;
  }
  if (source == int32_t(i)) {
    // If the copy went into submission 7 and the wait ended it, the current one is 8. With 7
    // complete, 7 + 1 < 8 is false and the data is used; with only 6 complete the test is true and
    // the guest copy is left out.
    CheckSubmissionFence(submission_current_);
    if (submission_completed_ + 1 < submission_current_) source = -1;
  }
  if (source >= 0 && entry.mappings[source]) {
    if (uint8_t* guest = guest_pointer()) std::memcpy(guest, entry.mappings[source], length);
  }
  entry.submissions[i] = copy_submission;
  entry.written[i] = length;
  entry.current = other;
  return result;
}

// Shrinks the resolved range to guest size with a compute shader and copies the result into the
// slot. The reasons to fail are all checked before the first barrier, so a false result leaves no
// half-recorded downscale.
bool D3D12CommandProcessor::RecordResolveDownscale(uint32_t address, uint32_t length, ID3D12Resource* slot) {
  if (!resolve_downscale_pipeline_ || !resolve_downscale_root_signature_) return false;
  const auto format = xenos::TextureFormat((registers().Get(xenos::reg::RB_COPY_DEST_INFO) >> 7) & 0x3F);
  const uint32_t bits = GetTextureFormatInfo(format).bits_per_texel;
  // The texel size must be a power of two from 8 to 64 bits so that the shader can be given it as
  // a shift: 32 bits are 4 bytes, hence a shift of 2.
  if (bits < 8 || bits > 64 || !std::has_single_bit(bits)) return false;
  const uint32_t bytes_log2 = uint32_t(std::countr_zero(bits >> 3));
  // Whole blocks of 1024 pixels, the last one partial: the shader ends the
  // threads past the written range's blocks, and a range below one block is
  // still read back.
  const uint32_t pixels = length >> bytes_log2;
  // At 4 bytes per pixel, 10240 bytes are 2560 pixels, and (2560 + 1023) >> 10 gives 3 blocks.
  const uint32_t blocks = (pixels + 1023) >> 10;
  if (!blocks) return false;
  D3D12ScaledResolveMemory* scaled = texture_cache_->GetScaledResolveMemory();
  if (!scaled || scaled->GetCurrentBuffer() == D3D12ScaledResolveMemory::kNone) return false;
  const uint32_t size = AlignReadbackBufferSize(length);
  if (resolve_downscale_buffer_size_ < size) {
    D3D12_RESOURCE_DESC desc;
    FillBufferResourceDesc(desc, size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    ComPtr<ID3D12Resource> buffer;
    if (FAILED(CreateCommittedResource(GetDevice(), &kHeapPropertiesDefault, GetProvider().GetHeapFlagCreateNotZeroed(),
                                       &desc, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, nullptr, IID_ID3D12Resource,
                                       buffer.ReleaseAndGetVoidAddress()))) {
      QEL_LOG(g_log, log::kError, "Failed to create a {} MB resolve downscale buffer", size >> 20);
      return false;
    }
    // Commands already recorded may still use the smaller buffer, so its release waits for their
    // submission.
    if (resolve_downscale_buffer_) ReleaseAfterSubmission(std::move(resolve_downscale_buffer_));
    resolve_downscale_buffer_ = std::move(buffer);
    resolve_downscale_buffer_size_ = size;
  }
  // The scaled buffer holding the range's start, and the start in it.
  const uint64_t area = uint64_t{texture_cache_->GetDrawResolutionScaleX()} * texture_cache_->GetDrawResolutionScaleY();
  // Each guest byte takes scale X times scale Y bytes in the scaled memory, so at 2x2 the address
  // 0x1000 starts at 0x4000. The product is 64-bit because it can pass the 32-bit range.
  const uint64_t scaled_start = uint64_t{address} * area;
  const uint32_t buffer_index = scaled->GetRegionBuffer(uint32_t(scaled_start >> D3D12ScaledResolveMemory::kRegionSizeLog2));
  ID3D12Resource* scaled_buffer =
      buffer_index == D3D12ScaledResolveMemory::kNone ? nullptr : texture_cache_->GetScaledResolveBuffer(buffer_index);
  if (!scaled_buffer) return false;
  const uint64_t offset = scaled_start - (uint64_t{buffer_index} << D3D12ScaledResolveMemory::kRegionSizeLog2);
  DescriptorHandles views[2];
  if (!AllocateOneUseViewDescriptors(2, views)) return false;
  // The source view covers whole blocks at scaled size: 3 blocks of 4-byte pixels are 12288 bytes,
  // and 49152 at 2x2.
  const uint64_t scaled_length = uint64_t{blocks} * 1024 << bytes_log2;
  CreateBufferRawSRV(GetDevice(), views[0].cpu, scaled_buffer, uint32_t((scaled_length * area + 15) & ~uint64_t{15}),
                     offset);
  CreateBufferRawUAV(GetDevice(), views[1].cpu, resolve_downscale_buffer_.Get(), uint32_t((length + 15) & ~15u));

  QueueUavBarrier(scaled_buffer);
  texture_cache_->TransitionCurrentScaledResolveRange(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  FlushBarriers();
  BindPipeline(resolve_downscale_pipeline_.Get());
  deferred_command_list_.D3DSetComputeRootSignature(resolve_downscale_root_signature_.Get());
  const uint32_t scale_x = texture_cache_->GetDrawResolutionScaleX(), scale_y = texture_cache_->GetDrawResolutionScaleY();
  const uint32_t constants[5] = {
      scale_x, scale_y, bytes_log2, blocks,
      GetXenosSettings().readback_resolve_half_pixel_offset.Get() && (scale_x > 1 || scale_y > 1) ? 1u : 0u};
  deferred_command_list_.D3DSetComputeRoot32BitConstants(0, 5, constants, 0);
  deferred_command_list_.D3DSetComputeRootDescriptorTable(1, views[0].gpu);
  deferred_command_list_.D3DSetComputeRootDescriptorTable(2, views[1].gpu);
  deferred_command_list_.D3DDispatch(blocks, 1, 1);
  QueueUavBarrier(resolve_downscale_buffer_.Get());
  QueueTransitionBarrier(resolve_downscale_buffer_.Get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                         D3D12_RESOURCE_STATE_COPY_SOURCE);
  FlushBarriers();
  deferred_command_list_.D3DCopyBufferRegion(slot, 0, resolve_downscale_buffer_.Get(), 0, length);
  // The downscale buffer goes back to the state it was created in, because the next call assumes
  // unordered access without checking.
  QueueTransitionBarrier(resolve_downscale_buffer_.Get(), D3D12_RESOURCE_STATE_COPY_SOURCE,
                         D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  texture_cache_->TransitionCurrentScaledResolveRange(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  FlushBarriers();
  return true;
}

// Keeps one buffer that only grows, in steps of the increment: one byte above a step takes the
// next full step. The sum is made in 64 bits so that it cannot wrap. If creation fails, null is
// returned and the earlier buffer stays in place.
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

// Waits for the GPU to finish the copies, so the guest gets this draw's own data at the cost of a
// stall. It is also the fallback of the double-buffered way.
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
  // The empty range tells Direct3D 12 that the CPU wrote nothing.
  const D3D12_RANGE written_range = {0, 0};
  buffer->Unmap(0, &written_range);
}

// Gives the guest the result of an earlier export with the same first base and total size, if its
// copy is complete. The first such draw fills one slot, finds the other empty and reads back
// synchronously; the second fills the other and can deliver the first without a wait. The slots
// switch only at the end, so after an early return the same slot is used again.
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
    // The new buffer is mapped before the old one is touched, so a failure leaves the slot as it
    // was.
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
    // Zero marks a slot without a recorded copy, which the test of the other slot further down
    // rejects.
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
