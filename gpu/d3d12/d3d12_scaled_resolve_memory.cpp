/*
 * Tracks which reserved buffer currently stands for each 1 GiB region of the scaled address space,
 * and supplies the buffers, heaps and barriers that needs. A range is first committed, which
 * creates its buffers and maps its heaps, then made current, which picks one buffer and queues
 * aliasing barriers. Transitions, pending-write marks and views then act on that current range.
 * Region ownership and pending writes last for one submission, while buffers, heaps and resource
 * states persist. The bookkeeping reaches D3D12 only through the device interface, implemented
 * here over the command processor.
 */
#include "gpu/d3d12/d3d12_scaled_resolve_memory.h"

#include <algorithm>
#include <bit>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

namespace {

// Bits needed to address the last scaled byte, hence the minus one: 2 × 2 gives 2^31 bytes and 31
// bits, while 3 × 3 gives 9 × 2^29 bytes and 33.
uint32_t AddressBits(uint32_t scale_x, uint32_t scale_y) {
  return uint32_t(std::bit_width(uint64_t{scale_x} * scale_y * D3D12ScaledResolveMemory::kGuestSize - 1));
}

}  // namespace

bool ClampDrawResolutionScaleToMaxSupported(uint32_t& scale_x, uint32_t& scale_y, uint32_t tiled_resources_tier,
                                            uint32_t virtual_address_bits_per_resource) {
  if (tiled_resources_tier == 0) {
    const bool unchanged = scale_x <= 1 && scale_y <= 1;
    scale_x = 1;
    scale_y = 1;
    return unchanged;
  }
  if ((scale_x <= 1 && scale_y <= 1) || virtual_address_bits_per_resource >= AddressBits(scale_x, scale_y)) {
    return true;
  }
  // Lowers the larger axis by one each time, x on a tie, so the two stay close. With 32 address
  // bits, 3 × 3 needs 33, and 2 × 3 needs 32 and is kept. The loop ends at 1 × 1 even if that does
  // not fit.
  do {
    if (scale_x < scale_y) {
      --scale_y;
    } else {
      --scale_x;
    }
  } while ((scale_x > 1 || scale_y > 1) && virtual_address_bits_per_resource < AddressBits(scale_x, scale_y));
  return false;
}

bool ClampDrawResolutionScaleToMaxSupported(uint32_t& scale_x, uint32_t& scale_y, const D3D12Provider& provider) {
  return ClampDrawResolutionScaleToMaxSupported(scale_x, scale_y, provider.GetTiledResourcesTier(),
                                                provider.GetVirtualAddressBitsPerResource());
}

// The device's objects.

D3D12ScaledResolveResources::D3D12ScaledResolveResources(D3D12CommandProcessor& command_processor, uint32_t area)
    : command_processor_(command_processor),
      tiled_(D3D12SharedMemory::CreateDeviceTiledResources(command_processor.GetProvider())),
      buffers_(D3D12ScaledResolveMemory::kMaxBufferCount),
      heaps_(size_t{area} << (29 - D3D12ScaledResolveMemory::kHeapSizeLog2)) {}

bool D3D12ScaledResolveResources::CreateBuffer(uint32_t buffer, uint64_t size) {
  D3D12_RESOURCE_DESC desc;
  FillBufferResourceDesc(desc, size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
  // The initial state must match the one Commit records for a new buffer, or the first transition
  // would name a wrong before state.
  return SUCCEEDED(tiled_->CreateReservedBuffer(desc, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, buffers_[buffer]));
}

ID3D12Resource* D3D12ScaledResolveResources::GetBuffer(uint32_t buffer) const {
  return buffer < buffers_.size() ? buffers_[buffer].Get() : nullptr;
}

bool D3D12ScaledResolveResources::CreateHeap(uint32_t heap) {
  HeapDesc desc = {};
  desc.SizeInBytes = uint64_t{1} << D3D12ScaledResolveMemory::kHeapSizeLog2;
  desc.Properties = kHeapPropertiesDefault;
  desc.Alignment = 0;
  desc.Flags = command_processor_.GetProvider().GetHeapFlagCreateNotZeroed() | D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS;
  return SUCCEEDED(tiled_->CreateHeap(desc, heaps_[heap]));
}

void D3D12ScaledResolveResources::MapHeap(uint32_t buffer, uint32_t first_tile, uint32_t heap) {
  const D3D12_TILED_RESOURCE_COORDINATE start = {first_tile, 0, 0, 0};
  // With no box, the size is a run of 256 consecutive 64 KiB tiles, which is exactly one 16 MiB
  // heap.
  const D3D12_TILE_REGION_SIZE size = {D3D12ScaledResolveMemory::kTilesPerHeap, FALSE, 0, 0, 0};
  tiled_->UpdateTileMappings(buffers_[buffer].Get(), start, size, heaps_[heap].Get(), 0,
                             D3D12ScaledResolveMemory::kTilesPerHeap);
}

void D3D12ScaledResolveResources::QueueOperationsDone() {
  command_processor_.SetQueueOperationsDoneSinceSubmissionSignal();
}

void D3D12ScaledResolveResources::AliasingBarrier(uint32_t before_buffer, uint32_t after_buffer) {
  command_processor_.QueueAliasingBarrier(buffers_[before_buffer].Get(), buffers_[after_buffer].Get());
}

void D3D12ScaledResolveResources::TransitionBarrier(uint32_t buffer, D3D12_RESOURCE_STATES before,
                                                    D3D12_RESOURCE_STATES after) {
  command_processor_.QueueTransitionBarrier(buffers_[buffer].Get(), before, after);
}

void D3D12ScaledResolveResources::UavBarrier(uint32_t buffer) {
  command_processor_.QueueUavBarrier(buffers_[buffer].Get());
}

// The address space.

D3D12ScaledResolveMemory::D3D12ScaledResolveMemory(D3D12ScaledResolveDevice& device, uint32_t area)
    : device_(device),
      area_(std::clamp(area, 1u, 49u)),
      total_size_(uint64_t{area_} * kGuestSize),
      heaps_(size_t(total_size_ >> kHeapSizeLog2), false) {
  // Regions round up, and each buffer spans two, so the last buffer starts one region before the
  // final one. Area 9 is 4.5 GiB, giving 5 regions and last buffer 3; the maximum of 49 gives 25
  // regions and last buffer 23, filling both fixed arrays.
  const uint64_t regions = (total_size_ + (uint64_t{1} << kRegionSizeLog2) - 1) >> kRegionSizeLog2;
  last_buffer_ = regions >= 2 ? uint32_t(regions - 2) : 0;
  region_buffers_.fill(kNone);
}

uint32_t D3D12ScaledResolveMemory::ClampBuffer(int64_t buffer) const {
  return uint32_t(std::clamp<int64_t>(buffer, 0, last_buffer_));
}

// Only the length is rounded, not the start. At area 9, start 0x1000 and length 0x100 with 4 KiB
// alignment give first 36864, length 2304 rounded to 4096, and last 40959. Callers reject empty
// ranges beforehand, since those could put the last byte before the first.
void D3D12ScaledResolveMemory::ScaledRange(uint32_t start, uint32_t length, uint32_t alignment_log2,
                                           uint64_t& first, uint64_t& aligned_length, uint64_t& last) const {
  first = uint64_t{start} * area_;
  const uint64_t alignment_mask = (uint64_t{1} << alignment_log2) - 1;
  aligned_length = (uint64_t{length} * area_ + alignment_mask) & ~alignment_mask;
  // The rounding may reach past the end of the scaled space, where there is
  // neither a heap nor a region.
  last = std::min(first + aligned_length, total_size_) - 1;
}

bool D3D12ScaledResolveMemory::Commit(uint32_t start, uint32_t length, uint32_t length_alignment_log2) {
  if (length == 0) return true;
  if (start > kGuestSize || length > kGuestSize - start) return false;
  uint64_t first, aligned_length, last;
  ScaledRange(start, length, length_alignment_log2, first, aligned_length, last);

  // Region r lies in buffers r - 1 and r, so the buffer before the first region is included. The
  // signed argument lets region 0 produce -1, which clamps to 0.
  const uint32_t buffer_first = ClampBuffer(int64_t(first >> kRegionSizeLog2) - 1);
  const uint32_t buffer_last = ClampBuffer(int64_t(last >> kRegionSizeLog2));
  for (uint32_t i = buffer_first; i <= buffer_last; ++i) {
    if (buffers_[i].created) continue;
    // A buffer near the end is cut to the remaining space: at area 9, buffer 3 starts at 3 GiB and
    // gets 1.5 GiB.
    const uint64_t size = std::min(kBufferMaxSize, total_size_ - (uint64_t{i} << kRegionSizeLog2));
    if (!device_.CreateBuffer(i, size)) {
      QEL_LOG(g_log, log::kError, "D3D12TextureCache: Failed to create a 2 GB tiled buffer for draw resolution scaling");
      return false;
    }
    buffers_[i] = Buffer{true, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, false};
  }

  constexpr uint32_t kHeapsPerRegion = 1u << (kRegionSizeLog2 - kHeapSizeLog2);
  // A heap is mapped only once, when created, so every buffer overlapping it must already exist;
  // the loop above ensures that. Heaps finished before a failure stay recorded, and a later call
  // continues from there.
  for (uint32_t j = uint32_t(first >> kHeapSizeLog2); j <= uint32_t(last >> kHeapSizeLog2); ++j) {
    if (heaps_[j]) continue;
    if (!device_.CreateHeap(j)) {
      QEL_LOG(g_log, log::kError, "Failed to create a scaled resolve tile heap");
      return false;
    }
    heaps_[j] = true;
    ++heap_count_;
    const uint32_t covering = ClampBuffer(j / kHeapsPerRegion);
    // Tile offsets are relative to the buffer's own start. Heap 70 is in region 1: it goes to tile
    // 17920 - 16384 = 1536 of buffer 1 and to tile 17920 of buffer 0.
    device_.MapHeap(covering, j * kTilesPerHeap - covering * kTilesPerRegion, j);
    if (j >= kHeapsPerRegion) {
      const uint32_t previous = ClampBuffer(j / kHeapsPerRegion - 1);
      // In the final region both indices clamp to the last buffer, so the second mapping is
      // skipped.
      if (previous != covering) device_.MapHeap(previous, j * kTilesPerHeap - previous * kTilesPerRegion, j);
    }
    device_.QueueOperationsDone();
  }
  return true;
}

bool D3D12ScaledResolveMemory::MakeRangeCurrent(uint32_t start, uint32_t length, uint32_t length_alignment_log2) {
  if (start >= kGuestSize || length == 0 || length > kGuestSize - start) return false;
  uint64_t first, aligned_length, last;
  ScaledRange(start, length, length_alignment_log2, first, aligned_length, last);
  const uint32_t r0 = uint32_t(first >> kRegionSizeLog2), r1 = uint32_t(last >> kRegionSizeLog2);

  auto holders = [this](uint32_t region, uint32_t out[2]) {
    uint32_t count = 0;
    out[count++] = ClampBuffer(region);
    if (region >= 1 && ClampBuffer(region - 1) != out[0]) out[count++] = ClampBuffer(region - 1);
    return count;
  };
  uint32_t first_holders[2], last_holders[2], candidates[2];
  const uint32_t first_count = holders(r0, first_holders), last_count = holders(r1, last_holders);
  uint32_t candidate_count = 0;
  // A usable buffer must hold both end regions. Regions 1 and 2 share only buffer 1; a range
  // touching three regions has none and fails before any state changes.
  for (uint32_t i = 0; i < first_count; ++i) {
    if (std::find(last_holders, last_holders + last_count, first_holders[i]) != last_holders + last_count) {
      candidates[candidate_count++] = first_holders[i];
    }
  }
  if (candidate_count == 0) return false;
  // Two candidates occur only when the range stays in one region. The higher index wins unless the
  // region already uses the lower one, which avoids an aliasing barrier.
  uint32_t chosen = candidates[0];
  if (candidate_count == 2) {
    uint32_t uses[2] = {};
    for (uint32_t r = r0; r <= r1; ++r) {
      uses[0] += region_buffers_[r] == candidates[0];
      uses[1] += region_buffers_[r] == candidates[1];
    }
    if (uses[1] > uses[0]) chosen = candidates[1];
  }
  for (uint32_t r = r0; r <= r1; ++r) {
    const uint32_t old = region_buffers_[r];
    if (old == chosen) continue;
    // A region without an owner in this submission has no earlier use to separate, so it is
    // claimed without a barrier.
    if (old != kNone) {
      device_.AliasingBarrier(old, chosen);
      buffers_[old].uav_writes_pending = false;
    }
    region_buffers_[r] = chosen;
  }
  current_start_ = first;
  current_length_ = aligned_length;
  return true;
}

uint32_t D3D12ScaledResolveMemory::GetCurrentBuffer() const {
  // Looking up the first region is enough, because making a range current gives all its regions
  // the same buffer. After BeginSubmission this returns kNone until a range is made current again,
  // although the old start remains.
  return region_buffers_[std::min<uint64_t>(current_start_ >> kRegionSizeLog2, kRegionCount - 1)];
}

void D3D12ScaledResolveMemory::TransitionCurrentRange(D3D12_RESOURCE_STATES state) {
  const uint32_t index = GetCurrentBuffer();
  if (index == kNone) return;
  Buffer& buffer = buffers_[index];
  // State is tracked for the whole buffer, not the range. Staying in the unordered-access state
  // needs a barrier only after recorded writes; a real transition already orders them, so the
  // pending mark is cleared either way.
  if (buffer.state != state) {
    device_.TransitionBarrier(index, buffer.state, state);
  } else if (state == D3D12_RESOURCE_STATE_UNORDERED_ACCESS && buffer.uav_writes_pending) {
    device_.UavBarrier(index);
  }
  buffer.state = state;
  buffer.uav_writes_pending = false;
}

void D3D12ScaledResolveMemory::SetCurrentBufferUavWritesPending() {
  const uint32_t index = GetCurrentBuffer();
  if (index != kNone && buffers_[index].state == D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
    buffers_[index].uav_writes_pending = true;
  }
}

void D3D12ScaledResolveMemory::BeginSubmission() {
  // Resource states are deliberately left alone here, as they carry over into the next submission.
  for (Buffer& buffer : buffers_) buffer.uav_writes_pending = false;
  region_buffers_.fill(kNone);
}

D3D12ScaledResolveMemory::View D3D12ScaledResolveMemory::GetCurrentRangeView(uint32_t element_size_log2) const {
  static constexpr DXGI_FORMAT kFormats[5] = {DXGI_FORMAT_R8_UINT, DXGI_FORMAT_R16_UINT, DXGI_FORMAT_R32_UINT,
                                              DXGI_FORMAT_R32G32_UINT, DXGI_FORMAT_R32G32B32A32_UINT};
  View view;
  view.buffer = GetCurrentBuffer();
  if (view.buffer == kNone || element_size_log2 > 4) return view;
  view.format = kFormats[element_size_log2];
  // Elements count from the buffer's start: at area 9, guest offset 256 MiB scales to 2.25 GiB,
  // which is 0.25 GiB into buffer 2, or element 16777216 at 16 bytes each. The shifts drop
  // remainders, so offsets must be multiples of the element size to be exact.
  view.first_element = (current_start_ - (uint64_t{view.buffer} << kRegionSizeLog2)) >> element_size_log2;
  view.element_count = uint32_t(current_length_ >> element_size_log2);
  return view;
}

}  // namespace qel::gpu::d3d12
