#pragma once

// The Direct3D 12 form of the core's paged upload memory: each page is a
// buffer in the upload heap, mapped for its whole life, handed out in pieces
// with their GPU addresses. Upload heap memory needs no flush.

#include <cstdint>

#include "gpu/core/upload_buffer_pool.h"
#include "gpu/d3d12/d3d12_api.h"

namespace qel::gpu::d3d12 {

class D3D12Provider;

class D3D12UploadBufferPool : public GraphicsUploadBufferPool {
 public:
  static constexpr uint64_t kPageAlignment = 65536;

  // The page size is rounded up to a multiple of 64 KiB.
  explicit D3D12UploadBufferPool(const D3D12Provider& provider, uint64_t page_size = kDefaultPageSize);
  ~D3D12UploadBufferPool() override;

  // Where to write `size` bytes at `alignment`, or null when the size does
  // not fit a page or no page can be made. Every out pointer may be null.
  uint8_t* Request(uint64_t usage_index, uint64_t size, uint64_t alignment, ID3D12Resource** buffer_out,
                   uint64_t* offset_out, D3D12_GPU_VIRTUAL_ADDRESS* gpu_address_out);
  // As much of `size` as fits in the current page, the amount in `size_out`.
  uint8_t* RequestPartial(uint64_t usage_index, uint64_t size, uint64_t alignment, ID3D12Resource** buffer_out,
                          uint64_t* offset_out, uint64_t* size_out, D3D12_GPU_VIRTUAL_ADDRESS* gpu_address_out);

 protected:
  Page* CreatePage() override;

 private:
  struct D3D12Page : public Page {
    D3D12Page(ComPtr<ID3D12Resource> buffer, uint8_t* mapping, D3D12_GPU_VIRTUAL_ADDRESS gpu_address)
        : buffer(std::move(buffer)), mapping(mapping), gpu_address(gpu_address) {}
    ComPtr<ID3D12Resource> buffer;
    uint8_t* mapping;
    D3D12_GPU_VIRTUAL_ADDRESS gpu_address;
  };

  uint8_t* Hand(Page* page, uint64_t offset, ID3D12Resource** buffer_out, uint64_t* offset_out,
                D3D12_GPU_VIRTUAL_ADDRESS* gpu_address_out);

  const D3D12Provider& provider_;
};

}  // namespace qel::gpu::d3d12
