#pragma once

// What a swap's refresher writes into: the presenter's guest output texture
// of one mailbox slot (R10G10B10A2_UNORM, unordered access allowed, resting
// in the pixel shader resource state between refreshes and paints).

#include "gpu/core/presenter.h"
#include "gpu/d3d12/d3d12_api.h"

namespace qel::gpu::d3d12 {

class D3D12GuestOutputRefreshContext final : public GuestOutputRefreshContext {
 public:
  D3D12GuestOutputRefreshContext(bool& is_8bpc, ID3D12Resource* resource) : is_8bpc_(is_8bpc) {
    resource->AddRef();
    resource_ = ComPtr<ID3D12Resource>(resource);
  }
  ID3D12Resource* resource() const { return resource_.Get(); }
  // Whether the output holds 8 bits per channel (no PWL ramp, no FXAA).
  void SetIs8bpc(bool is_8bpc) { is_8bpc_ = is_8bpc; }

 private:
  bool& is_8bpc_;
  ComPtr<ID3D12Resource> resource_;
};

}  // namespace qel::gpu::d3d12
