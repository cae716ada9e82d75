#pragma once

// What the driver base needs of a back end's graphics provider and of the
// presentation of frames; the presentation itself is built elsewhere and
// reaches the driver through its CreatePresentation hook.

#include <functional>
#include <memory>

#include "runtime/app/host_interfaces.h"

struct ImDrawData;

namespace qel::gpu {

// The back end's host graphics objects (instance, device and such).
class GraphicsProvider {
 public:
  virtual ~GraphicsProvider() = default;
};

// Paints guest frames into the window.
class Presenter {
 public:
  virtual ~Presenter() = default;
};

class XenosPresentation {
 public:
  // Called from any thread when the host's graphics device is lost.
  using HostGpuLossCallback = std::function<void(bool is_responsible)>;

  virtual ~XenosPresentation() = default;
  virtual void Resize(uint32_t width, uint32_t height) = 0;
  virtual bool ConnectToWindow() = 0;
  virtual void Present() = 0;
  virtual void SetOverlays(ImDrawData& draw_data) = 0;
  virtual Presenter* GetPresenter() = 0;
};

}  // namespace qel::gpu
