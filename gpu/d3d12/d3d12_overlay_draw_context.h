#pragma once

// The overlay drawers' view of one paint of the presenter: the command list
// with the back buffer bound as the render target, the presenter's overlay
// submission being recorded and the last one completed.

#include <cstdint>

#include "gpu/core/presenter.h"
#include "gpu/d3d12/d3d12_api.h"

namespace qel::gpu::d3d12 {

class D3D12OverlayDrawContext final : public OverlayDrawContext {
 public:
  D3D12OverlayDrawContext(uint32_t width, uint32_t height, ID3D12GraphicsCommandList* command_list,
                          uint64_t overlay_submission, uint64_t overlay_completed)
      : OverlayDrawContext(width, height),
        overlay_submission(overlay_submission),
        overlay_completed(overlay_completed) {
    command_list->AddRef();
    this->command_list = ComPtr<ID3D12GraphicsCommandList>(command_list);
  }
  ComPtr<ID3D12GraphicsCommandList> command_list;
  uint64_t overlay_submission;
  uint64_t overlay_completed;
};

// What the overlay drawers need of the presenter they draw for: a wait until
// one of its overlay submissions has completed (bounded; false after a device
// loss).
class D3D12PaintSubmissionWaiter {
 public:
  virtual ~D3D12PaintSubmissionWaiter() = default;
  virtual bool AwaitPaintSubmission(uint64_t submission_index) = 0;
};

}  // namespace qel::gpu::d3d12
