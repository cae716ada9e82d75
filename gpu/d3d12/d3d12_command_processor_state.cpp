// The command processor's per-submission services: barriers, descriptors,
// the scratch buffer and the setters of fixed-function state.

#include <cmath>

#include <fmt/format.h>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

// Records barriers, descriptor heaps and fixed-function state into the deferred command list,
// leaving out what is already set. Barriers gather in pending_barriers_ until FlushBarriers
// records them as one batch, which has to happen before the command that depends on them.
// Descriptors come from one large heap with a free list in bindless mode and from heap pools
// otherwise. The setters compare with a cached value, so ResetSubmissionState must clear the
// caches whenever recording starts on a list with no inherited state.
bool D3D12CommandProcessor::QueueTransitionBarrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                                   D3D12_RESOURCE_STATES after, uint32_t subresource) {
  // D3D12 rejects a transition whose two states are equal. The result tells the caller whether a
  // barrier was queued.
  if (before == after) return false;
  D3D12_RESOURCE_BARRIER& barrier = pending_barriers_.emplace_back();
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = subresource;
  barrier.Transition.StateBefore = before;
  barrier.Transition.StateAfter = after;
  return true;
}

// D3D12 takes a null resource on either side to mean any placed or reserved resource that may
// share the memory.
void D3D12CommandProcessor::QueueAliasingBarrier(ID3D12Resource* before, ID3D12Resource* after) {
  D3D12_RESOURCE_BARRIER& barrier = pending_barriers_.emplace_back();
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_ALIASING;
  barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  barrier.Aliasing.pResourceBefore = before;
  barrier.Aliasing.pResourceAfter = after;
}

// Orders UAV accesses without changing state. A null resource covers all UAV accesses.
void D3D12CommandProcessor::QueueUavBarrier(ID3D12Resource* resource) {
  D3D12_RESOURCE_BARRIER& barrier = pending_barriers_.emplace_back();
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
  barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  barrier.UAV.pResource = resource;
}

// Barriers are recorded in the order they were queued, so successive transitions of one resource
// stay in sequence.
void D3D12CommandProcessor::FlushBarriers() {
  if (pending_barriers_.empty()) return;
  deferred_command_list_.D3DResourceBarrier(static_cast<uint32_t>(pending_barriers_.size()),
                                            pending_barriers_.data());
  pending_barriers_.clear();
}

// Fills count handles for views used in the current submission only. Bindless handles may be
// scattered over the heap, while bindful ones are consecutive, so callers can't assume that one
// table covers them all. A count of 0 succeeds and leaves handles_out alone.
bool D3D12CommandProcessor::AllocateOneUseViewDescriptors(uint32_t count, DescriptorHandles* handles_out) {
  if (count == 0) return true;
  const uint32_t increment = GetProvider().GetDescriptorSizeView();
  if (bindless_) {
    // Checked before anything is taken, so a failed request leaves the allocator unchanged. With
    // 10 slots never used and 3 on the free list, a request for 13 passes and one for 14 fails.
    const uint64_t available =
        uint64_t{kViewBindlessHeapSize} - view_bindless_heap_allocated_ + view_bindless_free_indices_.size();
    if (available < count) return false;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t index;
      if (!view_bindless_free_indices_.empty()) {
        index = view_bindless_free_indices_.back();
        view_bindless_free_indices_.pop_back();
      } else {
        index = view_bindless_heap_allocated_++;
      }
      // Tags the slot with the submission that uses it, because its descriptor must not be
      // overwritten while the GPU may still read it.
      view_bindless_release_queue_.push_back({index, submission_current_});
      handles_out[i] = {{view_bindless_heap_cpu_start_.ptr + size_t{index} * increment},
                        {view_bindless_heap_gpu_start_.ptr + uint64_t{index} * increment}};
    }
    return true;
  }
  DescriptorHandles first;
  // There is no earlier heap to continue from, so the invalid index is passed as the previous one
  // and the partial and full counts are equal.
  if (!view_heap_pool_ || RequestBindfulDescriptors(*view_heap_pool_, false, D3D12DescriptorHeapPool::kHeapIndexInvalid,
                                                    count, count, first) == D3D12DescriptorHeapPool::kHeapIndexInvalid) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    handles_out[i] = {{first.cpu.ptr + size_t{i} * increment}, {first.gpu.ptr + uint64_t{i} * increment}};
  }
  return true;
}

// Asks the pool for space, binds its heap if that differs from the bound one, and turns the
// returned index into handles. On failure neither handles_out nor the bound heaps change.
uint64_t D3D12CommandProcessor::RequestBindfulDescriptors(D3D12DescriptorHeapPool& pool, bool sampler,
                                                          uint64_t previous_heap_index,
                                                          uint32_t count_for_partial_update,
                                                          uint32_t count_for_full_update,
                                                          DescriptorHandles& handles_out) {
  uint32_t index = 0;
  const uint64_t heap_index =
      pool.Request(frame_current_, previous_heap_index, count_for_partial_update, count_for_full_update, index);
  if (heap_index == D3D12DescriptorHeapPool::kHeapIndexInvalid) return heap_index;
  ID3D12DescriptorHeap* heap = pool.GetLastRequestHeap();
  // A reference to the cached pointer, so the assignment below updates the view or the sampler
  // binding as needed.
  ID3D12DescriptorHeap*& bound = sampler ? sampler_heap_bound_ : view_heap_bound_;
  if (heap != bound) {
    bound = heap;
    // Setting descriptor heaps replaces the whole set, so the heap that didn't change has to be
    // passed again or it would be unbound.
    deferred_command_list_.SetDescriptorHeaps(view_heap_bound_, sampler_heap_bound_);
  }
  const uint32_t increment = sampler ? GetProvider().GetDescriptorSizeSampler() : GetProvider().GetDescriptorSizeView();
  handles_out = {{pool.GetLastRequestHeapCPUStart().ptr + size_t{index} * increment},
                 {pool.GetLastRequestHeapGPUStart().ptr + uint64_t{index} * increment}};
  return heap_index;
}

uint64_t D3D12CommandProcessor::AllocateBindfulViewDescriptors(uint64_t previous_heap_index,
                                                               uint32_t count_for_partial_update,
                                                               uint32_t count_for_full_update,
                                                               DescriptorHandles& handles_out) {
  if (!view_heap_pool_) return D3D12DescriptorHeapPool::kHeapIndexInvalid;
  return RequestBindfulDescriptors(*view_heap_pool_, false, previous_heap_index, count_for_partial_update,
                                   count_for_full_update, handles_out);
}

uint64_t D3D12CommandProcessor::AllocateBindfulSamplerDescriptors(uint64_t previous_heap_index,
                                                                  uint32_t count_for_partial_update,
                                                                  uint32_t count_for_full_update,
                                                                  DescriptorHandles& handles_out) {
  if (!sampler_heap_pool_) return D3D12DescriptorHeapPool::kHeapIndexInvalid;
  return RequestBindfulDescriptors(*sampler_heap_pool_, true, previous_heap_index, count_for_partial_update,
                                   count_for_full_update, handles_out);
}

// Takes the most recently freed slot first and grows the used part of the heap only when none is
// free. Unlike the one-use path, nothing enters the release queue, so the slot belongs to the
// caller until FreeBindlessViewIndex. A full heap gives kBindlessViewIndexInvalid.
uint32_t D3D12CommandProcessor::AllocateBindlessViewIndex() {
  if (!view_bindless_free_indices_.empty()) {
    const uint32_t index = view_bindless_free_indices_.back();
    view_bindless_free_indices_.pop_back();
    return index;
  }
  if (view_bindless_heap_allocated_ >= kViewBindlessHeapSize) return kBindlessViewIndexInvalid;
  return view_bindless_heap_allocated_++;
}

// The slot can be handed out again by the very next allocation, so the caller must free it once
// only, and only after the GPU has stopped using it.
void D3D12CommandProcessor::FreeBindlessViewIndex(uint32_t index) { view_bindless_free_indices_.push_back(index); }

// Picks one of three neighbouring slots by the log2 of the element size in bytes: 2 gives first, 3
// gives first + 1 and 4 gives first + 2, the order in which WriteFixedDescriptors lays them out.
D3D12CommandProcessor::DescriptorHandles D3D12CommandProcessor::TypedView(uint32_t first,
                                                                          uint32_t element_size_log2) const {
  // Any size other than 8 or 16 bytes is the 4-byte view.
  const uint32_t offset = element_size_log2 == 3 ? 1 : element_size_log2 == 4 ? 2 : 0;
  const auto [cpu, gpu] = GetSystemViewHandles(first + offset);
  return {cpu, gpu};
}

D3D12CommandProcessor::DescriptorHandles D3D12CommandProcessor::GetSharedMemoryTypedSRV(uint32_t log2) const {
  return TypedView(kSystemViewSharedMemoryR32UintSRV, log2);
}
D3D12CommandProcessor::DescriptorHandles D3D12CommandProcessor::GetSharedMemoryTypedUAV(uint32_t log2) const {
  return TypedView(kSystemViewSharedMemoryR32UintUAV, log2);
}
D3D12CommandProcessor::DescriptorHandles D3D12CommandProcessor::GetEdramTypedSRV(uint32_t log2) const {
  return TypedView(kSystemViewEdramR32UintSRV, log2);
}
D3D12CommandProcessor::DescriptorHandles D3D12CommandProcessor::GetEdramTypedUAV(uint32_t log2) const {
  return TypedView(kSystemViewEdramR32UintUAV, log2);
}

// Lends the single scratch buffer to one user at a time and returns null if it is already lent, no
// submission is open or the size is 0. A reused buffer gets only a queued transition, so the
// caller has to flush barriers before using it. A new buffer is created directly in the requested
// state.
ID3D12Resource* D3D12CommandProcessor::AcquireScratchBuffer(uint32_t size, D3D12_RESOURCE_STATES state) {
  if (!submission_open_ || size == 0 || scratch_buffer_used_) return nullptr;
  if (scratch_buffer_ && scratch_buffer_size_ >= size) {
    QueueTransitionBarrier(scratch_buffer_.Get(), scratch_buffer_state_, state);
    scratch_buffer_state_ = state;
    scratch_buffer_used_ = true;
    return scratch_buffer_.Get();
  }
  // Rounds up to a whole number of increments; with an increment of 16, a size of 17 would become
  // 32. The sum is done in 64 bits, since a size near the 32-bit limit would otherwise wrap to a
  // small one.
  const uint64_t rounded = (uint64_t{size} + kScratchBufferSizeIncrement - 1) / kScratchBufferSizeIncrement *
                           kScratchBufferSizeIncrement;
  D3D12_RESOURCE_DESC desc;
  FillBufferResourceDesc(desc, rounded, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
  ComPtr<ID3D12Resource> buffer;
  // The size is kept in 32 bits, so a larger rounded value is refused before any creation is
  // tried.
  if (rounded > UINT32_MAX ||
      FAILED(CreateCommittedResource(GetDevice(), &kHeapPropertiesDefault, GetProvider().GetHeapFlagCreateNotZeroed(),
                                     &desc, state, nullptr, IID_ID3D12Resource, buffer.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_log, log::kError, "Failed to create a {} MB scratch GPU buffer", rounded >> 20);
    return nullptr;
  }
  // Commands already recorded in this submission may use the smaller buffer, so it is handed over
  // for later release instead of being dropped here.
  ReleaseAfterSubmission(std::move(scratch_buffer_));
  scratch_buffer_ = std::move(buffer);
  scratch_buffer_size_ = static_cast<uint32_t>(rounded);
  scratch_buffer_state_ = state;
  scratch_buffer_used_ = true;
  return scratch_buffer_.Get();
}

// The caller reports the state it left the buffer in, and the next AcquireScratchBuffer
// transitions from that. A wrong state here would make that barrier invalid.
void D3D12CommandProcessor::ReleaseScratchBuffer(ID3D12Resource* buffer, D3D12_RESOURCE_STATES state) {
  scratch_buffer_used_ = false;
  if (buffer == scratch_buffer_.Get()) scratch_buffer_state_ = state;
}

void D3D12CommandProcessor::ReleaseScratchBufferResource() {
  scratch_buffer_.Reset();
  scratch_buffer_size_ = 0;
}

// Dirty flags are used where a cached value could happen to equal the next one and hide a needed
// command. Pointers and the topology go back to null or undefined instead, which differ from any
// real value, so the next request is recorded.
void D3D12CommandProcessor::ResetSubmissionState() {
  viewport_dirty_ = true;
  scissor_dirty_ = true;
  blend_factor_dirty_ = true;
  stencil_reference_dirty_ = true;
  host_viewport_valid_ = false;
  bound_pipeline_ = nullptr;
  bound_pipeline_handle_ = nullptr;
  bound_graphics_root_signature_ = nullptr;
  graphics_root_up_to_date_ = 0;
  primitive_topology_ = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
  view_heap_bound_ = nullptr;
  sampler_heap_bound_ = nullptr;
}

void D3D12CommandProcessor::BindPipeline(ID3D12PipelineState* pipeline) {
  if (pipeline == bound_pipeline_) return;
  bound_pipeline_ = pipeline;
  // The handle described the pipeline bound before, so it is cleared when a raw pipeline object
  // takes its place.
  bound_pipeline_handle_ = nullptr;
  deferred_command_list_.D3DSetPipelineState(pipeline);
}

void D3D12CommandProcessor::BindGraphicsRootSignature(ID3D12RootSignature* root_signature) {
  if (root_signature != bound_graphics_root_signature_) {
    bound_graphics_root_signature_ = root_signature;
    deferred_command_list_.D3DSetGraphicsRootSignature(root_signature);
  }
  // Cleared even if the signature is unchanged, so every root argument is treated as needing to be
  // set again after this call.
  graphics_root_up_to_date_ = 0;
}

// Records only on a change or when marked dirty. A viewport containing a NaN never matches the
// cache, so it is recorded each time, which costs a command but can't skip a needed one.
void D3D12CommandProcessor::ApplyViewport(const D3D12_VIEWPORT& viewport) {
  // A NaN on either side compares unequal.
  const bool same = viewport.TopLeftX == viewport_.TopLeftX && viewport.TopLeftY == viewport_.TopLeftY &&
                    viewport.Width == viewport_.Width && viewport.Height == viewport_.Height &&
                    viewport.MinDepth == viewport_.MinDepth && viewport.MaxDepth == viewport_.MaxDepth;
  if (same && !viewport_dirty_) return;
  viewport_ = viewport;
  viewport_dirty_ = false;
  deferred_command_list_.RSSetViewport(viewport);
}

void D3D12CommandProcessor::ApplyScissor(const D3D12_RECT& scissor) {
  const bool same = scissor.left == scissor_.left && scissor.top == scissor_.top && scissor.right == scissor_.right &&
                    scissor.bottom == scissor_.bottom;
  if (same && !scissor_dirty_) return;
  scissor_ = scissor;
  scissor_dirty_ = false;
  deferred_command_list_.RSSetScissorRect(scissor);
}

// The command sets the reference for both faces, so both cached values must match before it can be
// skipped, and both are updated.
void D3D12CommandProcessor::ApplyStencilReference(uint32_t reference) {
  if (reference == stencil_reference_front_ && reference == stencil_reference_back_ && !stencil_reference_dirty_) {
    return;
  }
  stencil_reference_front_ = reference;
  stencil_reference_back_ = reference;
  stencil_reference_dirty_ = false;
  deferred_command_list_.D3DOMSetStencilRef(reference);
}

void D3D12CommandProcessor::ApplyPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
  if (topology == primitive_topology_) return;
  primitive_topology_ = topology;
  deferred_command_list_.D3DIASetPrimitiveTopology(topology);
}

std::string D3D12CommandProcessor::DescribeBackEnd() const { return DescribeBackEnd(backend_description_word_); }

// Bit 31 marks the word as filled in; without it only the API name is returned. The low byte
// selects the path and the next two bytes are the x and y scales. For example, 0x80010200 gives
// "Direct3D 12 - RTV/DSV 2x1", while a 1x1 scale is not printed.
std::string D3D12CommandProcessor::DescribeBackEnd(uint32_t word) {
  std::string text = "Direct3D 12";
  if (!(word & 0x80000000u)) return text;
  switch (word & 0xFF) {
    case 0:
      text += " - RTV/DSV";
      break;
    case 1:
      text += " - ROV";
      break;
    default:
      break;
  }
  const uint32_t x = (word >> 8) & 0xFF, y = (word >> 16) & 0xFF;
  if (x >= 2 || y >= 2) text += fmt::format(" {}x{}", x, y);
  return text;
}

// An allocator owns the memory of the commands recorded from it, so the GPU must have finished the
// submitted lists before this runs.
void D3D12CommandProcessor::ReleaseCommandAllocators() {
  submitted_command_allocators_.clear();
  writable_command_allocators_.clear();
}

}  // namespace qel::gpu::d3d12
