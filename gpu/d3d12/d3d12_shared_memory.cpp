/*
 * Creates the buffer that mirrors guest memory and keeps it filled. Initialize picks reserved or
 * committed storage, writes the buffer's views once into a CPU-only heap and makes the upload
 * pool. After that the base class calls in through two overrides, one that backs blocks of a
 * reserved buffer with heaps and one that copies invalid pages. Copies and barriers are recorded
 * through the command processor, while tile mappings go straight to the direct queue. The tracked
 * buffer state is shared by the uploads and by SetBufferState, so every transition has to go
 * through it.
 */
#include "gpu/d3d12/d3d12_shared_memory.h"

#include <cstring>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

namespace {

// Forwards the tiled resource calls to the real device and direct queue. It keeps only a reference
// to the provider, which must therefore outlive it.
class DeviceTiledResources final : public D3D12SharedMemory::TiledResources {
 public:
  explicit DeviceTiledResources(const D3D12Provider& provider) : provider_(provider) {}
  uint32_t GetTier() override { return provider_.GetTiledResourcesTier(); }
  // A reserved buffer has an address range but no memory of its own until tiles are mapped to a
  // heap. The null argument is the optimised clear value, which buffers may not have.
  HRESULT CreateReservedBuffer(const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES state,
                               ComPtr<ID3D12Resource>& buffer_out) override {
    return provider_.GetDevice()->CreateReservedResource(&desc, state, nullptr, IID_ID3D12Resource,
                                                         buffer_out.ReleaseAndGetVoidAddress());
  }
  HRESULT CreateHeap(const HeapDesc& desc, ComPtr<ID3D12Heap>& heap_out) override {
    return d3d12::CreateHeap(provider_.GetDevice(), &desc, IID_ID3D12Heap, heap_out.ReleaseAndGetVoidAddress());
  }
  // Maps one region of the buffer to one run of heap tiles. With the range flag NONE, the tiles
  // follow each other in the heap from `heap_first_tile` on, so a single range is enough for the
  // whole region.
  void UpdateTileMappings(ID3D12Resource* buffer, const D3D12_TILED_RESOURCE_COORDINATE& start,
                          const D3D12_TILE_REGION_SIZE& size, ID3D12Heap* heap, uint32_t heap_first_tile,
                          uint32_t tile_count) override {
    const D3D12_TILE_RANGE_FLAGS flags = D3D12_TILE_RANGE_FLAG_NONE;
    UINT first = heap_first_tile, count = tile_count;
    UpdateTileMappingsWithHeap(provider_.GetDirectQueue(), buffer, 1, &start, &size, heap, 1, &flags, &first, &count,
                               D3D12_TILE_MAPPING_FLAG_NONE);
  }

 private:
  const D3D12Provider& provider_;
};

constexpr uint32_t kBufferMB = SharedMemory::kBufferSize >> 20;

}  // namespace

// Creates no GPU objects; the buffer, views and pool exist only after Initialize succeeds.
D3D12SharedMemory::D3D12SharedMemory(D3D12CommandProcessor& command_processor, IPhysicalMemory& memory,
                                     IPhysicalWriteWatch& write_watch)
    : SharedMemory(memory, write_watch), command_processor_(command_processor) {}

// Passing true leaves out ShutdownCommon and releases only what this class owns.
D3D12SharedMemory::~D3D12SharedMemory() { Shutdown(true); }

std::unique_ptr<D3D12SharedMemory::TiledResources> D3D12SharedMemory::CreateDeviceTiledResources(
    const D3D12Provider& provider) {
  return std::make_unique<DeviceTiledResources>(provider);
}

// Each failure after InitializeCommon goes through Shutdown before returning false, so a
// half-built object keeps no buffer, views or pool.
bool D3D12SharedMemory::Initialize(std::unique_ptr<TiledResources> tiled) {
  const D3D12Provider& provider = command_processor_.GetProvider();
  tiled_ = tiled ? std::move(tiled) : CreateDeviceTiledResources(provider);
  InitializeCommon();
  D3D12_RESOURCE_DESC desc;
  FillBufferResourceDesc(desc, kBufferSize, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
  // Set before the buffer is created, because both creation paths pass it as the initial state.
  // The tracked state then matches the real one from the start.
  buffer_state_ = D3D12_RESOURCE_STATE_COPY_DEST;
  // PIX, whose capture would refuse tiled resources, is never attached here.
  if (provider.settings().tiled_shared_memory.Get() && tiled_->GetTier() > 0) {
    if (FAILED(tiled_->CreateReservedBuffer(desc, buffer_state_, buffer_))) {
      QEL_LOG(g_log, log::kError, "Shared memory: Failed to create the {} MB tiled buffer", kBufferMB);
      Shutdown();
      return false;
    }
    // Gives the base class the block size for backing memory on demand. This is also what makes
    // IsTiled return true, so the committed path must not call it.
    InitializeSparseHostGPUMemory(kHostGPUMemoryOptimalSparseAllocationLog2);
  } else {
    QEL_LOG(g_log, log::kInfo,
            "Direct3D 12 tiled resources are not used for shared memory emulation. Video memory usage may increase "
            "significantly because a full {} MB buffer will be created",
            kBufferMB);
    if (FAILED(CreateCommittedResource(provider.GetDevice(), &kHeapPropertiesDefault,
                                       provider.GetHeapFlagCreateNotZeroed(), &desc, buffer_state_, nullptr,
                                       IID_ID3D12Resource, buffer_.ReleaseAndGetVoidAddress()))) {
      QEL_LOG(g_log, log::kError, "Shared memory: Failed to create the {} MB buffer", kBufferMB);
      Shutdown();
      return false;
    }
  }
  buffer_gpu_address_ = buffer_->GetGPUVirtualAddress();
  pending_unordered_access_writes_ = false;

  // Eight views: 0 is the raw SRV, 1 to 3 the typed SRVs, 4 the raw UAV and 5 to 7 the typed UAVs.
  // The heap is not shader-visible because its descriptors serve as copy sources, and D3D12 does
  // not allow copying from a shader-visible heap.
  D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 8,
                                          D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  if (FAILED(provider.GetDevice()->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                                        view_heap_.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_log, log::kError, "Shared memory: Failed to create the descriptor heap for buffer views");
    Shutdown();
    return false;
  }
  view_heap_start_ = view_heap_->GetCPUDescriptorHandleForHeapStart();
  ID3D12Device* device = provider.GetDevice();
  const uint32_t increment = provider.GetDescriptorSizeView();
  auto at = [&](uint32_t index) { return D3D12_CPU_DESCRIPTOR_HANDLE{view_heap_start_.ptr + size_t{index} * increment}; };
  const DXGI_FORMAT formats[] = {DXGI_FORMAT_R32_UINT, DXGI_FORMAT_R32G32_UINT, DXGI_FORMAT_R32G32B32A32_UINT};
  CreateBufferRawSRV(device, at(0), buffer_.Get(), kBufferSize);
  CreateBufferRawUAV(device, at(4), buffer_.Get(), kBufferSize);
  // Elements are 4, 8 and 16 bytes, so the count halves at each step. For 512 MiB, i = 0 gives
  // 134217728 elements and i = 2 gives 33554432.
  for (uint32_t i = 0; i < 3; ++i) {
    CreateBufferTypedSRV(device, at(1 + i), buffer_.Get(), formats[i], kBufferSize >> (2 + i));
    CreateBufferTypedUAV(device, at(5 + i), buffer_.Get(), formats[i], kBufferSize >> (2 + i));
  }

  // The pool page size is rounded up to a multiple of the guest page size, so that one pool page
  // can hold at least one whole guest page. With 4 KiB pages it stays 2 MiB; with 4 MiB pages it
  // would become 4 MiB. The whole-page request in UploadPageRanges relies on this.
  const uint64_t page = uint64_t{1} << GetPageSizeLog2();
  upload_pool_ = std::make_unique<D3D12UploadBufferPool>(provider, (kUploadPageSize + page - 1) / page * page);
  return true;
}

// The buffer is released before the heaps that back its tiles. The GPU must have finished with all
// of them by then. Resetting empty members does nothing, so a second call has no further effect on
// them.
void D3D12SharedMemory::Shutdown(bool from_destructor) {
  upload_pool_.reset();
  view_heap_.Reset();
  buffer_.Reset();
  buffer_gpu_address_ = 0;
  tile_heaps_.clear();
  if (!from_destructor) ShutdownCommon();
}

// The pool is null before Initialize and after Shutdown, hence the check.
void D3D12SharedMemory::ClearCache() {
  SharedMemory::ClearCache();
  if (upload_pool_) upload_pool_->ClearCache();
}

// Upload space is tagged with the submission that used it, so it can be reused only once that
// submission has completed.
void D3D12SharedMemory::CompletedSubmissionUpdated() {
  if (upload_pool_) upload_pool_->Reclaim(command_processor_.GetCompletedSubmission());
}

// Staying in the same state normally needs no barrier. The exception is unordered access after
// writes, where a UAV barrier makes the earlier writes visible to the next accesses. The pending
// flag is then cleared, so calling twice without new writes queues one barrier, not two.
void D3D12SharedMemory::SetBufferState(D3D12_RESOURCE_STATES state) {
  if (state == buffer_state_) {
    if (state == D3D12_RESOURCE_STATE_UNORDERED_ACCESS && pending_unordered_access_writes_) {
      command_processor_.QueueUavBarrier(buffer_.Get());
      pending_unordered_access_writes_ = false;
    }
    return;
  }
  // A transition out of unordered access already orders the earlier writes, so the pending flag
  // can be dropped without a UAV barrier.
  command_processor_.QueueTransitionBarrier(buffer_.Get(), buffer_state_, state);
  buffer_state_ = state;
  pending_unordered_access_writes_ = false;
}

// Copies one prepared descriptor. `index` is the slot in the eight-view layout set up by
// Initialize and is not checked here.
void D3D12SharedMemory::WriteView(D3D12_CPU_DESCRIPTOR_HANDLE handle, uint32_t index) {
  const D3D12Provider& provider = command_processor_.GetProvider();
  provider.GetDevice()->CopyDescriptorsSimple(
      1, handle, {view_heap_start_.ptr + size_t{index} * provider.GetDescriptorSizeView()},
      D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
}

void D3D12SharedMemory::WriteRawSRV(D3D12_CPU_DESCRIPTOR_HANDLE handle) { WriteView(handle, 0); }
void D3D12SharedMemory::WriteRawUAV(D3D12_CPU_DESCRIPTOR_HANDLE handle) { WriteView(handle, 4); }
void D3D12SharedMemory::WriteTypedSRV(D3D12_CPU_DESCRIPTOR_HANDLE handle, uint32_t element_size_log2) {
  // Maps log2 2, 3 and 4 to slots 1, 2 and 3; for 16-byte elements, 1 + 4 - 2 = 3.
  if (element_size_log2 >= 2 && element_size_log2 <= 4) WriteView(handle, 1 + element_size_log2 - 2);
}
void D3D12SharedMemory::WriteTypedUAV(D3D12_CPU_DESCRIPTOR_HANDLE handle, uint32_t element_size_log2) {
  if (element_size_log2 >= 2 && element_size_log2 <= 4) WriteView(handle, 5 + element_size_log2 - 2);
}

// Backs a run of blocks with one new heap, however many blocks it spans. On failure nothing has
// been mapped or stored. Example with 4 MiB blocks: first_block 3 and block_count 2 create an 8
// MiB heap and map 128 tiles starting at tile 192.
bool D3D12SharedMemory::AllocateSparseHostGPUMemoryRange(uint32_t first_block, uint32_t block_count) {
  if (block_count == 0) return true;
  // Tiles are 64 KiB, so a 4 MiB block has 64 of them.
  const uint32_t tiles_per_block = 1u << (kHostGPUMemoryOptimalSparseAllocationLog2 - kTileSizeLog2);
  HeapDesc desc = {};
  desc.SizeInBytes = uint64_t{block_count} << kHostGPUMemoryOptimalSparseAllocationLog2;
  desc.Properties = kHeapPropertiesDefault;
  desc.Alignment = 0;
  // Denying both texture kinds leaves a heap for buffers only, which devices of the lowest
  // resource heap tier require.
  desc.Flags = command_processor_.GetProvider().GetHeapFlagCreateNotZeroed() | D3D12_HEAP_FLAG_DENY_RT_DS_TEXTURES |
               D3D12_HEAP_FLAG_DENY_NON_RT_DS_TEXTURES;
  ComPtr<ID3D12Heap> heap;
  if (FAILED(tiled_->CreateHeap(desc, heap))) {
    QEL_LOG(g_log, log::kError, "Failed to create a shared memory tile heap");
    return false;
  }
  // For a buffer only the X coordinate counts, in tiles rather than bytes. With UseBox FALSE, the
  // region is simply a number of consecutive tiles.
  D3D12_TILED_RESOURCE_COORDINATE start = {first_block * tiles_per_block, 0, 0, 0};
  D3D12_TILE_REGION_SIZE size = {block_count * tiles_per_block, FALSE, 0, 0, 0};
  tiled_->UpdateTileMappings(buffer_.Get(), start, size, heap.Get(), 0, block_count * tiles_per_block);
  // A tile mapping does not keep its heap alive, so the heap is held here until Shutdown.
  tile_heaps_.push_back(std::move(heap));
  // The mapping went to the queue outside any recorded command list, so the command processor has
  // to be told about it separately.
  command_processor_.SetQueueOperationsDoneSinceSubmissionSignal();
  return true;
}

// Records copies for the ranges, splitting each one wherever the pool grants less than was asked.
// A failure returns false at once, but pieces handled before it stay valid and their copies stay
// recorded.
bool D3D12SharedMemory::UploadPageRanges(const std::vector<PageRange>& page_ranges) {
  if (page_ranges.empty()) return true;
  if (!upload_pool_) return false;
  if (buffer_state_ != D3D12_RESOURCE_STATE_COPY_DEST) {
    command_processor_.QueueTransitionBarrier(buffer_.Get(), buffer_state_, D3D12_RESOURCE_STATE_COPY_DEST);
    buffer_state_ = D3D12_RESOURCE_STATE_COPY_DEST;
    pending_unordered_access_writes_ = false;
  }
  // The copies below need the buffer in the copy destination state, so queued barriers must be
  // recorded ahead of them.
  command_processor_.FlushBarriers();
  const uint32_t page_log2 = GetPageSizeLog2();
  const uint64_t submission = command_processor_.GetCurrentSubmission();
  RecordedCommandList& commands = command_processor_.GetDeferredCommandList();
  for (const PageRange& range : page_ranges) {
    uint32_t page = range.first_page;
    uint32_t count = range.page_count;
    while (count) {
      ID3D12Resource* upload = nullptr;
      uint64_t offset = 0, granted = 0;
      // Asks for the whole rest of the range and takes what it gets. With 5 pages left and 3
      // granted, this pass copies 3 and the next asks for 2.
      uint8_t* mapping = upload_pool_->RequestPartial(submission, uint64_t{count} << page_log2,
                                                      uint64_t{1} << page_log2, &upload, &offset, &granted, nullptr);
      // Grants are whole pages: a piece smaller than a page would never
      // advance, so such a rest of a pool page is left and a whole page asked.
      if (mapping && (granted >> page_log2) == 0) {
        granted = uint64_t{1} << page_log2;
        mapping = upload_pool_->Request(submission, granted, granted, &upload, &offset, nullptr);
      }
      if (!mapping) {
        QEL_LOG(g_log, log::kError, "Failed to get a shared memory upload buffer");
        return false;
      }
      const uint32_t pages = static_cast<uint32_t>(granted >> page_log2);
      // Guest address and buffer offset are the same number, so it serves for both the read view
      // and the copy destination.
      const uint32_t address = page << page_log2;
      const uint32_t size = pages << page_log2;
      const auto source = GetMemory().GetReadView({address, size});
      // Pages become valid only once their guest bytes can be read, so what
      // a failure leaves behind stays invalid and is asked for again. Marked
      // before the copy, so that a CPU write during it invalidates again.
      if (!source || !*source) return false;
      MarkRangeValid(address, size, false);
      std::memcpy(mapping, *source, size);
      // The bytes are already in the upload buffer; the GPU moves them only when this command list
      // executes.
      commands.D3DCopyBufferRegion(buffer_.Get(), address, upload, offset, size);
      page += pages;
      count -= pages;
    }
  }
  return true;
}

}  // namespace qel::gpu::d3d12
