#pragma once

// The back-end-independent model of the EDRAM, the GPU's 10 MiB embedded
// frame buffer: which render targets a draw binds, host render targets for
// each distinct layout, which render target owns each EDRAM tile (so that data
// moves between targets when the guest reinterprets the same EDRAM with
// another layout), and the EDRAM side of resolves. Back ends derive from it:
// with host render targets, or with pixel shader interlock (one EDRAM buffer
// written directly, where the cache only decides when a barrier is needed).
// Only the GPU command thread uses a cache.

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gpu/core/draw_extent_estimator.h"
#include "gpu/core/draw_state.h"
#include "gpu/core/formats.h"
#include "gpu/core/register_file.h"
#include "gpu/core/shader.h"
#include "gpu/core/xenos_settings.h"
#include "runtime/app/host_interfaces.h"

namespace qel::gpu {

enum class RenderTargetPath : uint32_t {
  kHostRenderTargets = 0,
  kPixelShaderInterlock = 1,
};

// Bits 0-10 base tile, 11-18 pitch in tiles of 32-bit samples, 19-20 MSAA
// samples, 21 depth, 22-25 resource format. 0 is no render target.
struct RenderTargetKey {
  uint32_t key = 0;

  static RenderTargetKey Make(uint32_t base_tiles, uint32_t pitch_tiles_at_32bpp, uint32_t msaa_samples,
                              bool is_depth, uint32_t resource_format) {
    return {(base_tiles & 0x7FF) | ((pitch_tiles_at_32bpp & 0xFF) << 11) | ((msaa_samples & 3) << 19) |
            (uint32_t(is_depth) << 21) | ((resource_format & 0xF) << 22)};
  }
  uint32_t base_tiles() const { return key & 0x7FF; }
  uint32_t pitch_tiles_at_32bpp() const { return (key >> 11) & 0xFF; }
  uint32_t msaa_samples() const { return (key >> 19) & 3; }
  bool is_depth() const { return (key >> 21) & 1; }
  uint32_t resource_format() const { return (key >> 22) & 0xF; }
  bool Is64bpp() const {
    return !is_depth() && xenos::IsColorRenderTargetFormat64bpp(xenos::ColorRenderTargetFormat(resource_format()));
  }
  // The pitch in tiles of this target's own pixels' size.
  uint32_t GetPitchTiles() const { return pitch_tiles_at_32bpp() << (Is64bpp() ? 1 : 0); }
  bool IsEmpty() const { return key == 0; }
  friend bool operator==(RenderTargetKey, RenderTargetKey) = default;
};

class RenderTarget {
 public:
  explicit RenderTarget(RenderTargetKey key) : key_(key) {}
  virtual ~RenderTarget() = default;
  RenderTargetKey key() const { return key_; }

 private:
  RenderTargetKey key_;
};

class RenderTargetCache {
 public:
  static constexpr uint32_t kEdramTileCount = 2048;
  static constexpr uint32_t kEdramTileWidthSamples = 80;
  static constexpr uint32_t kEdramTileHeightSamples = 16;
  static constexpr uint32_t kMaxPitchPixels = 8192;

  class Transfer {
   public:
    struct Rectangle {
      uint32_t x = 0;
      uint32_t y = 0;
      uint32_t width = 0;
      uint32_t height = 0;
      bool IsEmpty() const { return !width || !height; }
      friend bool operator==(const Rectangle&, const Rectangle&) = default;
    };
    static constexpr uint32_t kMaxRectanglesWithoutCutout = 3;
    static constexpr uint32_t kMaxCutoutBorderRectangles = 4;
    static constexpr uint32_t kMaxRectanglesWithCutout = 12;

    Transfer(uint32_t start_tiles_in, uint32_t end_tiles_in, RenderTarget* source_in, RenderTarget* host_depth_source_in)
        : start_tiles(start_tiles_in), end_tiles(end_tiles_in), source(source_in), host_depth_source(host_depth_source_in) {}
    bool AreSourcesSame(const Transfer& other) const {
      return source == other.source && host_depth_source == other.host_depth_source;
    }

    // The rectangles, in pixels of the destination target, that tiles
    // [start, end) cover; parts inside the cutout are left out. `out` holds
    // kMaxRectanglesWithCutout entries.
    static uint32_t GetRangeRectangles(uint32_t start_tiles, uint32_t end_tiles, uint32_t base_tiles,
                                       uint32_t pitch_tiles, uint32_t msaa_samples, bool is_64bpp, Rectangle* out,
                                       const Rectangle* cutout = nullptr);
    uint32_t GetRectangles(uint32_t base_tiles, uint32_t pitch_tiles, uint32_t msaa_samples, bool is_64bpp,
                           Rectangle* out, const Rectangle* cutout = nullptr) const {
      return GetRangeRectangles(start_tiles, end_tiles, base_tiles, pitch_tiles, msaa_samples, is_64bpp, out, cutout);
    }

    uint32_t start_tiles;
    uint32_t end_tiles;
    RenderTarget* source;
    RenderTarget* host_depth_source;
  };

  // Rows and tiles relative to the resolve region.
  struct ResolveCopyDumpRectangle {
    RenderTarget* render_target = nullptr;
    uint32_t row_first = 0;
    uint32_t row_count = 0;
    uint32_t row_first_start = 0;
    uint32_t row_last_end = 0;
  };
  struct ResolveCopyDispatch {
    uint32_t rectangle_index = 0;
    uint32_t start_tile_offset = 0;
    uint32_t width_tiles = 0;
    uint32_t height_tiles = 0;
  };

  // One range of the ownership map: tiles [start, end_tiles).
  struct OwnershipRange {
    uint32_t end_tiles;
    RenderTargetKey owner;
    // The host depth targets holding this range's depth as 24-bit unorm (0)
    // and 24-bit float (1).
    RenderTargetKey host_depth[2];
    bool AreKeysSame(const OwnershipRange& other) const {
      return owner == other.owner && host_depth[0] == other.host_depth[0] && host_depth[1] == other.host_depth[1];
    }
  };

  RenderTargetCache(const RenderTargetCache&) = delete;
  RenderTargetCache& operator=(const RenderTargetCache&) = delete;
  virtual ~RenderTargetCache();

  virtual RenderTargetPath GetPath() const = 0;
  // Destroys the render targets that no ownership range names.
  virtual void ClearCache();
  virtual void BeginFrame();
  // Before a draw: false means skip the draw.
  virtual bool Update(bool is_rasterization_done, uint32_t normalized_depth_control, uint32_t normalized_color_mask,
                      const Shader& vertex_shader);

  uint32_t draw_resolution_scale_x() const { return draw_resolution_scale_x_; }
  uint32_t draw_resolution_scale_y() const { return draw_resolution_scale_y_; }
  bool IsDrawResolutionScaled() const { return draw_resolution_scale_x_ > 1 || draw_resolution_scale_y_ > 1; }

  // Bit 0 depth, bits 1-4 colour 0-3; `formats` (five, optional) gets their
  // resource formats. 0 on the interlock path.
  uint32_t GetLastUpdateBoundRenderTargets(uint32_t* formats = nullptr) const;
  RenderTarget* const* GetLastUpdateAccumulatedRenderTargets() const { return last_update_accumulated_; }
  RenderTarget* const* GetLastUpdateBoundTargets() const { return last_update_bound_; }
  const std::vector<Transfer>* GetLastUpdateTransfers() const { return last_update_transfers_; }

  uint32_t GetRenderTargetHeight(uint32_t pitch_tiles_at_32bpp, uint32_t msaa_samples) const;
  RenderTarget* GetOrCreateRenderTarget(RenderTargetKey key);

  bool WouldOwnershipChangeRequireTransfers(RenderTargetKey key, uint32_t start_offset_tiles,
                                            uint32_t length_tiles) const;
  void ChangeOwnership(RenderTargetKey key, uint32_t start_offset_tiles, uint32_t length_tiles,
                       std::vector<Transfer>* transfers, const Transfer::Rectangle* cutout = nullptr);

  bool PrepareHostRenderTargetsResolveClear(const draw_state::ResolveRequest& request,
                                            Transfer::Rectangle& clear_rectangle, RenderTarget*& depth_target,
                                            std::vector<Transfer>& depth_transfers, RenderTarget*& color_target,
                                            std::vector<Transfer>& color_transfers);

  void GetResolveCopyRectanglesToDump(uint32_t base_tiles, uint32_t row_length_tiles, uint32_t rows,
                                      uint32_t pitch_tiles, std::vector<ResolveCopyDumpRectangle>& out) const;
  void GetResolveCopyDispatchesToDump(uint32_t base_tiles, uint32_t row_length_tiles, uint32_t rows,
                                      uint32_t pitch_tiles, std::vector<ResolveCopyDumpRectangle>& rectangles,
                                      std::vector<ResolveCopyDispatch>& dispatches) const;

  // Bits 0-9 x / 8, 10-19 y / 8, 20-29 width / 8 - 1.
  void GetHostDepthStoreRectangleDispatch(const Transfer::Rectangle& rectangle, uint32_t msaa_samples,
                                          uint32_t& constant, uint32_t& group_count_x,
                                          uint32_t& group_count_y) const;
  // Bits 0-9 pitch, 10-12 and 13-15 the draw resolution scale, 16 the flag.
  uint32_t GetHostDepthStoreRenderTargetConstant(uint32_t pitch_tiles, bool flag) const;

  // The host depth a resolve clear writes for a depth word (24-bit depth in
  // bits 8-31): kD24S8 maps 0xFFFFFF to exactly 1.0; kD24FS8 host depth holds
  // the 20e4 value halved; other formats 0.
  static float GetResolveClearHostDepth(xenos::DepthRenderTargetFormat format, uint32_t value);

  static uint32_t AddPSIColorFormatFlags(xenos::ColorRenderTargetFormat format);
  struct PSIClampsAndKeepMasks {
    float clamp_rgb_low = 0.0f, clamp_alpha_low = 0.0f, clamp_rgb_high = 0.0f, clamp_alpha_high = 0.0f;
    uint32_t keep_mask_low = 0, keep_mask_high = 0;
  };
  static PSIClampsAndKeepMasks GetPSIColorClampsAndKeepMasks(xenos::ColorRenderTargetFormat format,
                                                             uint32_t write_mask);

  xenos::ColorRenderTargetFormat GetColorResourceFormat(xenos::ColorRenderTargetFormat format) const;
  void ResetAccumulatedRenderTargets() { are_accumulated_render_targets_valid_ = false; }
  void PixelShaderInterlockFullEDRAMBarrierPlaced();

  const std::map<uint32_t, OwnershipRange>& ownership_ranges() const { return ownership_ranges_; }

 protected:
  RenderTargetCache(const xenos::RegisterFile& registers, const XenosSettings& settings, IPhysicalMemory& memory,
                    uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y);

  // Whether k_8_8_8_8_GAMMA targets are kept as their own format.
  virtual bool IsGammaFormatStoredAsGamma() const = 0;
  virtual uint32_t GetMaxRenderTargetWidth() const = 0;
  virtual uint32_t GetMaxRenderTargetHeight() const = 0;
  // An owned render target, or null when it cannot be created.
  virtual RenderTarget* CreateRenderTarget(RenderTargetKey key) = 0;
  virtual bool IsHostDepthEncodingDifferent(xenos::DepthRenderTargetFormat format) const = 0;
  virtual void RequestPixelShaderInterlockBarrier() {}

  void InitializeCommon();
  void ShutdownCommon();
  void DestroyAllRenderTargets();

  const xenos::RegisterFile& registers() const { return registers_; }
  const XenosSettings& settings() const { return settings_; }

 private:
  RenderTarget* FindRenderTarget(RenderTargetKey key) const;
  void SplitAt(uint32_t tile);
  void MergeRanges();
  void ResetOwnership();
  void ClearLastUpdate(uint32_t pitch_tiles, uint32_t msaa_samples);

  const xenos::RegisterFile& registers_;
  const XenosSettings& settings_;
  uint32_t draw_resolution_scale_x_;
  uint32_t draw_resolution_scale_y_;
  DrawExtentEstimator draw_extent_estimator_;
  std::unordered_map<uint32_t, RenderTarget*> render_targets_;
  std::map<uint32_t, OwnershipRange> ownership_ranges_;
  RenderTarget* last_update_bound_[5] = {};
  RenderTarget* last_update_accumulated_[5] = {};
  bool are_accumulated_render_targets_valid_ = false;
  std::vector<Transfer> last_update_transfers_[5];
};

}  // namespace qel::gpu
