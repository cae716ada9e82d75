/*
 * Turns page-and-offset grants from the base class into a CPU write pointer with the matching
 * buffer, offset and GPU address. Both request methods let the base pick the page and the offset,
 * then pass them to Hand for the conversion. CreatePage is the override that supplies new pages,
 * and each page stores its mapping and GPU address at creation, so handing out a piece is plain
 * pointer arithmetic.
 */
#include "gpu/d3d12/d3d12_upload_buffer_pool.h"

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

// Rounds up by integer division: 100000 becomes 2 * 65536 = 131072, while an exact multiple stays
// as it is.
D3D12UploadBufferPool::D3D12UploadBufferPool(const D3D12Provider& provider, uint64_t page_size)
    : GraphicsUploadBufferPool((page_size + kPageAlignment - 1) / kPageAlignment * kPageAlignment),
      provider_(provider) {}

// Called here because virtual calls made from the base destructor would no longer reach this
// class.
D3D12UploadBufferPool::~D3D12UploadBufferPool() { ClearCache(); }

GraphicsUploadBufferPool::Page* D3D12UploadBufferPool::CreatePage() {
  const uint64_t size = GetPageSize();
  D3D12_RESOURCE_DESC desc;
  FillBufferResourceDesc(desc, size, D3D12_RESOURCE_FLAG_NONE);
  ComPtr<ID3D12Resource> buffer;
  if (FAILED(CreateCommittedResource(provider_.GetDevice(), &kHeapPropertiesUpload,
                                     provider_.GetHeapFlagCreateNotZeroed(), &desc, D3D12_RESOURCE_STATE_GENERIC_READ,
                                     nullptr, IID_ID3D12Resource, buffer.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_ui_log, log::kError, "Failed to create a D3D upload buffer with {} bytes", size);
    return nullptr;
  }
  // The CPU never reads the page.
  const D3D12_RANGE read_range = {0, 0};
  void* mapping = nullptr;
  if (FAILED(buffer->Map(0, &read_range, &mapping))) {
    QEL_LOG(g_ui_log, log::kError, "Failed to map a D3D upload buffer with {} bytes", size);
    // Returning here drops the only reference, so the unmapped buffer is released.
    return nullptr;
  }
  // Read before the move below leaves `buffer` empty.
  const D3D12_GPU_VIRTUAL_ADDRESS address = buffer->GetGPUVirtualAddress();
  return new D3D12Page(std::move(buffer), static_cast<uint8_t*>(mapping), address);
}

uint8_t* D3D12UploadBufferPool::Hand(Page* page, uint64_t offset, ID3D12Resource** buffer_out, uint64_t* offset_out,
                                     D3D12_GPU_VIRTUAL_ADDRESS* gpu_address_out) {
  // The cast holds because CreatePage makes every page of this pool a D3D12Page.
  auto* d3d12_page = static_cast<D3D12Page*>(page);
  if (buffer_out) *buffer_out = d3d12_page->buffer.Get();
  if (offset_out) *offset_out = offset;
  if (gpu_address_out) *gpu_address_out = d3d12_page->gpu_address + offset;
  return d3d12_page->mapping + offset;
}

uint8_t* D3D12UploadBufferPool::Request(uint64_t usage_index, uint64_t size, uint64_t alignment,
                                        ID3D12Resource** buffer_out, uint64_t* offset_out,
                                        D3D12_GPU_VIRTUAL_ADDRESS* gpu_address_out) {
  uint64_t offset = 0;
  Page* page = GraphicsUploadBufferPool::Request(usage_index, size, alignment, offset);
  // On failure the out parameters keep their old values.
  if (!page) return nullptr;
  return Hand(page, offset, buffer_out, offset_out, gpu_address_out);
}

uint8_t* D3D12UploadBufferPool::RequestPartial(uint64_t usage_index, uint64_t size, uint64_t alignment,
                                               ID3D12Resource** buffer_out, uint64_t* offset_out,
                                               uint64_t* size_out, D3D12_GPU_VIRTUAL_ADDRESS* gpu_address_out) {
  uint64_t offset = 0, granted = 0;
  Page* page = GraphicsUploadBufferPool::RequestPartial(usage_index, size, alignment, offset, granted);
  if (!page) return nullptr;
  // May be less than `size`; the caller then requests the rest separately.
  if (size_out) *size_out = granted;
  return Hand(page, offset, buffer_out, offset_out, gpu_address_out);
}

}  // namespace qel::gpu::d3d12
