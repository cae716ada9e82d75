#pragma once

// A render target cache whose back end only records: the targets it creates
// (keys the test marks fail), the interlock barriers requested. It stands in
// for a host back end in tests of the core cache.

#include <cstdint>
#include <set>
#include <vector>

#include "gpu/core/render_target_cache.h"

namespace qel::gpu::testing {

class RecordingRenderTargetCache final : public RenderTargetCache {
 public:
  struct Options {
    RenderTargetPath path = RenderTargetPath::kHostRenderTargets;
    bool gamma_stored_as_gamma = false;
    uint32_t max_width = 16384;
    uint32_t max_height = 16384;
    bool depth_encoding_differs[2] = {false, false};
    uint32_t scale_x = 1;
    uint32_t scale_y = 1;
  };

  RecordingRenderTargetCache(const xenos::RegisterFile& registers, const XenosSettings& settings,
                             IPhysicalMemory& memory, const Options& options)
      : RenderTargetCache(registers, settings, memory, options.scale_x, options.scale_y), options_(options) {
    InitializeCommon();
  }
  ~RecordingRenderTargetCache() override {
    DestroyAllRenderTargets();
    ShutdownCommon();
  }

  RenderTargetPath GetPath() const override { return options_.path; }

  std::vector<RenderTargetKey> created;
  std::set<uint32_t> failing_keys;
  uint32_t barriers = 0;

 protected:
  bool IsGammaFormatStoredAsGamma() const override { return options_.gamma_stored_as_gamma; }
  uint32_t GetMaxRenderTargetWidth() const override { return options_.max_width; }
  uint32_t GetMaxRenderTargetHeight() const override { return options_.max_height; }
  RenderTarget* CreateRenderTarget(RenderTargetKey key) override {
    created.push_back(key);
    if (failing_keys.contains(key.key)) return nullptr;
    return new RenderTarget(key);
  }
  bool IsHostDepthEncodingDifferent(xenos::DepthRenderTargetFormat format) const override {
    return options_.depth_encoding_differs[uint32_t(format) & 1];
  }
  void RequestPixelShaderInterlockBarrier() override { ++barriers; }

 private:
  Options options_;
};

}  // namespace qel::gpu::testing
