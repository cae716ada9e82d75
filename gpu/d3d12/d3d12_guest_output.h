#pragma once

// What a swap's refresher writes into: the presenter's guest output texture
// of one mailbox slot (R10G10B10A2_UNORM, unordered access allowed, resting
// in the pixel shader resource state between refreshes and paints).

#include "gpu/core/presenter.h"
#include "gpu/d3d12/d3d12_api.h"

namespace qel::gpu::d3d12 {

class D3D12GuestOutputRefreshContext final : public GuestOutputRefreshContext {
 public:
  static constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R10G10B10A2_UNORM;
  static constexpr D3D12_RESOURCE_STATES kRestingState = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;

  D3D12GuestOutputRefreshContext(bool& is_8bpc, ID3D12Resource* resource) : is_8bpc_(is_8bpc), resource_(resource) {}

  // Whether the output holds 8 bits per channel (no piecewise linear ramp,
  // no FXAA).
  void SetIs8bpc(bool is_8bpc) { is_8bpc_ = is_8bpc; }
  ID3D12Resource* resource() const { return resource_; }

 private:
  bool& is_8bpc_;
  ID3D12Resource* resource_;
};

}  // namespace qel::gpu::d3d12
