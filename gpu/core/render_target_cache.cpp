/*
 * Tracks which render target holds the current contents of each EDRAM tile and works out what must
 * be copied when that changes. An ordered map of ranges covers the EDRAM from tile 0 to kTiles;
 * Update derives the targets of a draw from the registers, and ChangeOwnership moves their tiles
 * to them and lists the transfers from the previous owners. Resolve clears use the same path with
 * a cutout for the area about to be cleared, while resolve copies only read the map. On the pixel
 * shader interlock path there are no host targets, and a change of owner asks for a barrier
 * instead of a transfer. InitializeCommon must run first, because the range lookups rely on an
 * entry at tile 0.
 */
#include "gpu/core/render_target_cache.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "gpu/core/gpu_log.h"

namespace qel::gpu {

namespace {

using xenos::ColorRenderTargetFormat;
using xenos::DepthRenderTargetFormat;
using xenos::ucode::Bit;
using xenos::ucode::Bits;
namespace reg = xenos::reg;

constexpr uint32_t kTiles = RenderTargetCache::kEdramTileCount;

// The up to two pieces of a range of tiles that wraps around the EDRAM.
struct TileRanges {
  uint32_t start[2];
  uint32_t end[2];
  uint32_t count;
};
// With 2048 tiles, first 2000 and length 100 give 2000 to 2048 and 0 to 52. A length of zero gives
// one empty piece, so callers test each piece for start >= end.
TileRanges SplitWrapping(uint32_t first, uint32_t length) {
  first %= kTiles;
  // With the length capped at the whole EDRAM, the second piece can't run past first, and no tile
  // is visited twice.
  length = std::min(length, kTiles);
  const uint32_t end = first + length;
  TileRanges ranges{{first, 0}, {std::min(end, kTiles), 0}, 1};
  if (end > kTiles) {
    ranges.start[1] = 0;
    ranges.end[1] = std::min(first, end - kTiles);
    ranges.count = 2;
  }
  return ranges;
}

// The register encoding is 0, 1 and 2 for 1x, 2x and 4x, not the sample count itself.
const char* SamplesName(uint32_t samples) { return samples == 0 ? "1" : samples == 1 ? "2" : "4"; }

}  // namespace

// Transfer rectangles.

uint32_t RenderTargetCache::Transfer::GetRangeRectangles(uint32_t start_tiles, uint32_t end_tiles,
                                                          uint32_t base_tiles, uint32_t pitch_tiles,
                                                          uint32_t msaa_samples, bool is_64bpp, Rectangle* out,
                                                          const Rectangle* cutout) {
  if (start_tiles == end_tiles || !pitch_tiles) return 0;
  // A start below the base belongs to the part that wrapped past the end of the EDRAM. With base
  // 2000 and 2048 tiles, tiles 0 to 52 become 48 to 100 relative to the base; without the shift
  // the unsigned subtraction would underflow.
  if (start_tiles < base_tiles) {
    start_tiles += kTiles;
    end_tiles += kTiles;
  }
  // From here the range is cut into at most three rectangles: a partial first row, full middle
  // rows and a partial last row. With pitch 10 and relative tiles 5 to 27, c0 is 5, n is 3 and
  // last_columns is 7, so the rows take 5, 10 and 7 tiles, 22 in all.
  const uint32_t rel_start = start_tiles - base_tiles;
  const uint32_t rel_end = end_tiles - base_tiles;
  const uint32_t r0 = rel_start / pitch_tiles;
  const uint32_t c0 = rel_start % pitch_tiles;
  const uint32_t rows_end = (rel_end + pitch_tiles - 1) / pitch_tiles;
  const uint32_t n = rows_end - r0;
  // Columns used in the last row, from 1 to pitch_tiles; a range that ends on a row boundary gives
  // the full pitch, not 0.
  const uint32_t last_columns = rel_end - (rows_end - 1) * pitch_tiles;
  // Tile size in target pixels. A tile is 80 by 16 samples at 32bpp, so 4x MSAA halves the width,
  // 64bpp halves it again, and 2x or 4x halves the height.
  const uint32_t tw = 80u >> ((msaa_samples >= 2 ? 1 : 0) + (is_64bpp ? 1 : 0));
  const uint32_t th = msaa_samples ? 8 : 16;

  uint32_t count = 0;
  // Each rectangle can leave up to four pieces around the cutout, so with a cutout `out` must have
  // room for kMaxRectanglesWithCutout entries. A rectangle wholly inside the cutout adds nothing,
  // and a final count of 0 tells ChangeOwnership that no transfer is needed.
  auto add = [&](const Rectangle& rectangle) {
    if (cutout && !cutout->IsEmpty()) {
      const uint32_t cx0 = std::max(rectangle.x, cutout->x);
      const uint32_t cy0 = std::max(rectangle.y, cutout->y);
      const uint32_t cx1 = std::min(rectangle.x + rectangle.width, cutout->x + cutout->width);
      const uint32_t cy1 = std::min(rectangle.y + rectangle.height, cutout->y + cutout->height);
      if (cx0 < cx1 && cy0 < cy1) {
        // The parts outside the cutout: above, left, right, below.
        if (cy0 > rectangle.y) out[count++] = {rectangle.x, rectangle.y, rectangle.width, cy0 - rectangle.y};
        // Left and right pieces span only the rows shared with the cutout, since the pieces above
        // and below already take the full width; this keeps the pieces from overlapping.
        if (cx0 > rectangle.x) out[count++] = {rectangle.x, cy0, cx0 - rectangle.x, cy1 - cy0};
        if (cx1 < rectangle.x + rectangle.width) {
          out[count++] = {cx1, cy0, rectangle.x + rectangle.width - cx1, cy1 - cy0};
        }
        if (cy1 < rectangle.y + rectangle.height) {
          out[count++] = {rectangle.x, cy1, rectangle.width, rectangle.y + rectangle.height - cy1};
        }
        return;
      }
    }
    out[count++] = rectangle;
  };

  // A range within one row is finished here, even when it starts at column 0, and its width then
  // ends at last_columns instead of the pitch.
  if (c0 > 0 || n == 1) {
    add({tw * c0, r0 * th, ((n == 1 ? last_columns : pitch_tiles) - c0) * tw, th});
    if (n == 1) return count;
  }
  const bool partial_last = (rel_end % pitch_tiles) != 0;
  const uint32_t middle = n - (c0 > 0 ? 1 : 0) - (partial_last ? 1 : 0);
  if (middle) add({0, (r0 + (c0 > 0 ? 1 : 0)) * th, pitch_tiles * tw, middle * th});
  if (partial_last) add({0, (r0 + n - 1) * th, tw * last_columns, th});
  return count;
}

// Life.

RenderTargetCache::RenderTargetCache(const xenos::RegisterFile& registers, const XenosSettings& settings,
                                     IPhysicalMemory& memory, uint32_t draw_resolution_scale_x,
                                     uint32_t draw_resolution_scale_y)
    : registers_(registers),
      settings_(settings),
      draw_resolution_scale_x_(std::max(draw_resolution_scale_x, 1u)),
      draw_resolution_scale_y_(std::max(draw_resolution_scale_y, 1u)),
      draw_extent_estimator_(registers, settings, memory) {}

// The map owns the targets through raw pointers. It can hold null for a failed creation, which
// delete ignores.
RenderTargetCache::~RenderTargetCache() {
  ownership_ranges_.clear();
  for (auto& [key, target] : render_targets_) delete target;
  render_targets_.clear();
}

void RenderTargetCache::InitializeCommon() { ResetOwnership(); }

void RenderTargetCache::ShutdownCommon() { DestroyAllRenderTargets(); }

// Leaves no ownership range at all, not one empty range, so ResetOwnership has to run before the
// next ownership lookup. The bound and accumulated pointers and the transfers refer to the deleted
// targets and are dropped with them.
void RenderTargetCache::DestroyAllRenderTargets() {
  ownership_ranges_.clear();
  for (auto& [key, target] : render_targets_) delete target;
  render_targets_.clear();
  std::fill(std::begin(last_update_bound_), std::end(last_update_bound_), nullptr);
  std::fill(std::begin(last_update_accumulated_), std::end(last_update_accumulated_), nullptr);
  are_accumulated_render_targets_valid_ = false;
  for (auto& transfers : last_update_transfers_) transfers.clear();
}

// One unowned range over the whole EDRAM. Contents are forgotten without transfers, as an empty
// owner is never a transfer source.
void RenderTargetCache::ResetOwnership() {
  ownership_ranges_.clear();
  ownership_ranges_.emplace(0, OwnershipRange{kTiles, {}, {}});
}

// Deletes the targets that no range names as owner or host depth source; the others hold EDRAM
// contents that later transfers may need. A null entry from a failed creation goes as well if its
// key is unused, so that creation is tried again on the next request.
void RenderTargetCache::ClearCache() {
  std::unordered_set<uint32_t> used;
  for (const auto& [start, range] : ownership_ranges_) {
    used.insert(range.owner.key);
    used.insert(range.host_depth[0].key);
    used.insert(range.host_depth[1].key);
  }
  for (auto it = render_targets_.begin(); it != render_targets_.end();) {
    if (used.contains(it->first)) {
      ++it;
      continue;
    }
    // Pointers to the target must be cleared before it is deleted, or later comparisons and the
    // accumulated set would use a dangling pointer.
    for (RenderTarget*& bound : last_update_bound_) {
      if (bound == it->second) bound = nullptr;
    }
    for (RenderTarget*& accumulated : last_update_accumulated_) {
      if (accumulated == it->second) accumulated = nullptr;
    }
    delete it->second;
    it = render_targets_.erase(it);
  }
}

void RenderTargetCache::BeginFrame() { ResetAccumulatedRenderTargets(); }

// A barrier over the whole EDRAM orders earlier writes, so forgetting the owners stops the next
// Update from asking for another barrier on their account.
void RenderTargetCache::PixelShaderInterlockFullEDRAMBarrierPlaced() { ResetOwnership(); }

// Targets.

xenos::ColorRenderTargetFormat RenderTargetCache::GetColorResourceFormat(ColorRenderTargetFormat format) const {
  // Formats that share one resource must give the same value here, because the value goes into the
  // key: a switch between such formats then keeps the owner and needs no transfer.
  switch (format) {
    case ColorRenderTargetFormat::k_8_8_8_8_GAMMA:
      return IsGammaFormatStoredAsGamma() ? format : ColorRenderTargetFormat::k_8_8_8_8;
    case ColorRenderTargetFormat::k_2_10_10_10_AS_10_10_10_10:
      return ColorRenderTargetFormat::k_2_10_10_10;
    case ColorRenderTargetFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16:
      return ColorRenderTargetFormat::k_2_10_10_10_FLOAT;
    default:
      return format;
  }
}

// The height in guest pixels is the smaller of what the host allows and what the EDRAM can hold,
// in whole tile rows. At 1x with a pitch of 16 tiles, 2048 EDRAM tiles give 128 rows, or 2048
// pixels; a host limit of 8192 pixels at scale 1 would allow 512 rows.
uint32_t RenderTargetCache::GetRenderTargetHeight(uint32_t pitch_tiles_at_32bpp, uint32_t msaa_samples) const {
  if (!pitch_tiles_at_32bpp) return 0;
  const uint64_t host_height = std::min<uint64_t>(GetMaxRenderTargetHeight(), uint64_t(draw_resolution_scale_y_) * 8192);
  const uint64_t rows_host = host_height * (msaa_samples ? 2 : 1) / (uint64_t(draw_resolution_scale_y_) * 16);
  // Rounded up, since a last row that is only partly backed by EDRAM still needs space in the
  // target.
  const uint64_t rows_edram = (kTiles + pitch_tiles_at_32bpp - 1) / pitch_tiles_at_32bpp;
  return uint32_t(std::min(rows_host, rows_edram) * (msaa_samples ? 8 : 16));
}

// Null can mean an empty key, a key never created or a creation that failed.
RenderTarget* RenderTargetCache::FindRenderTarget(RenderTargetKey key) const {
  if (key.IsEmpty()) return nullptr;
  auto it = render_targets_.find(key.key);
  return it != render_targets_.end() ? it->second : nullptr;
}

// A failed creation is stored as null too, so the same key is neither retried nor logged again
// until its entry is removed.
RenderTarget* RenderTargetCache::GetOrCreateRenderTarget(RenderTargetKey key) {
  auto it = render_targets_.find(key.key);
  if (it != render_targets_.end()) return it->second;
  RenderTarget* target = CreateRenderTarget(key);
  const uint32_t width = (key.msaa_samples() >= 2 ? 40 : 80) * key.pitch_tiles_at_32bpp();
  const uint32_t height = GetRenderTargetHeight(key.pitch_tiles_at_32bpp(), key.msaa_samples());
  const char* format_name =
      key.is_depth() ? xenos::GetDepthRenderTargetFormatName(DepthRenderTargetFormat(key.resource_format() & 1))
                     : xenos::GetColorRenderTargetFormatName(ColorRenderTargetFormat(key.resource_format()));
  if (target) {
    QEL_LOG(g_log, log::kDetail,
            "Created a {}x{} {}xMSAA {} render target with guest format {} at EDRAM base {}", width, height,
            SamplesName(key.msaa_samples()), key.is_depth() ? "depth" : "color", format_name, key.base_tiles());
  } else {
    QEL_LOG(g_log, log::kError,
            "Failed to create a {}x{} {}xMSAA {} render target with guest format {} at EDRAM base {}", width, height,
            SamplesName(key.msaa_samples()), key.is_depth() ? "depth" : "color", format_name, key.base_tiles());
  }
  render_targets_.emplace(key.key, target);
  return target;
}

// Ownership.

void RenderTargetCache::SplitAt(uint32_t tile) {
  // Tile 0 and the end of the EDRAM are range borders already.
  if (tile == 0 || tile >= kTiles) return;
  // upper_bound finds the first range that starts after the tile, so the one before it contains
  // the tile. The entry at 0 makes the step back valid.
  auto it = ownership_ranges_.upper_bound(tile);
  --it;
  if (it->first == tile) return;
  // Copied before the original is shortened, so the tail keeps the old end and owners. Splitting 0
  // to 2048 at 160 gives 0 to 160 and 160 to 2048.
  OwnershipRange tail = it->second;
  it->second.end_tiles = tile;
  ownership_ranges_.emplace(tile, tail);
}

void RenderTargetCache::MergeRanges() {
  auto it = ownership_ranges_.begin();
  while (it != ownership_ranges_.end()) {
    auto next = std::next(it);
    if (next != ownership_ranges_.end() && it->second.AreKeysSame(next->second)) {
      // The ranges have no gaps between them, so moving the end is enough to absorb the next one.
      // `it` stays in place, as the range after that may match too.
      it->second.end_tiles = next->second.end_tiles;
      ownership_ranges_.erase(next);
    } else {
      it = next;
    }
  }
}

// A dry run of the owner check in ChangeOwnership: true if some overlapped tile belongs to another
// target. Unowned tiles don't count, having no contents to keep or order.
bool RenderTargetCache::WouldOwnershipChangeRequireTransfers(RenderTargetKey key, uint32_t start_offset_tiles,
                                                             uint32_t length_tiles) const {
  if (!length_tiles) return false;
  const TileRanges ranges = SplitWrapping(key.base_tiles() + start_offset_tiles, length_tiles);
  for (uint32_t r = 0; r < ranges.count; ++r) {
    if (ranges.start[r] >= ranges.end[r]) continue;
    auto it = ownership_ranges_.upper_bound(ranges.start[r]);
    --it;
    for (; it != ownership_ranges_.end() && it->first < ranges.end[r]; ++it) {
      if (!it->second.owner.IsEmpty() && it->second.owner != key) return true;
    }
  }
  return false;
}

void RenderTargetCache::ChangeOwnership(RenderTargetKey key, uint32_t start_offset_tiles, uint32_t length_tiles,
                                        std::vector<Transfer>* transfers, const Transfer::Rectangle* cutout) {
  if (!length_tiles) return;
  const bool is_depth = key.is_depth();
  const uint32_t depth_format = key.resource_format() & 1;
  // On the host target path, a depth format whose host encoding differs from the guest's also
  // needs host_depth, the target that last held that format's host depth. It survives when a
  // colour target takes over the tiles.
  const bool encodings_differ = is_depth && GetPath() == RenderTargetPath::kHostRenderTargets &&
                                IsHostDepthEncodingDifferent(DepthRenderTargetFormat(depth_format));
  const uint32_t pitch_tiles = key.GetPitchTiles();
  const TileRanges ranges = SplitWrapping(key.base_tiles() + start_offset_tiles, length_tiles);
  for (uint32_t r = 0; r < ranges.count; ++r) {
    const uint32_t start = ranges.start[r], end = ranges.end[r];
    if (start >= end) continue;
    // A range needs work if its owner changes, or if the owner is right but its host depth record
    // is not. The second case only updates the record and makes no transfer.
    auto differs = [&](const OwnershipRange& range) {
      return range.owner != key || (encodings_differ && range.host_depth[depth_format] != key);
    };
    auto it = ownership_ranges_.upper_bound(start);
    --it;
    // Splits only when the range will change. A first range that needs no change is left whole and
    // skipped by the loop, which avoids fragments that MergeRanges would have to join again.
    if (it->first < start && differs(it->second)) {
      SplitAt(start);
      it = ownership_ranges_.find(start);
    }
    for (; it != ownership_ranges_.end() && it->first < end; ++it) {
      OwnershipRange& range = it->second;
      if (!differs(range)) continue;
      // Shortens this range so that tiles past `end` keep their owner. `range` and `it` must stay
      // valid across the insertion, as they do in std::map; the loop then reaches the new tail and
      // stops.
      if (range.end_tiles > end) SplitAt(end);
      if (transfers && !range.owner.IsEmpty() && range.owner != key) {
        Transfer::Rectangle rectangles[Transfer::kMaxRectanglesWithCutout];
        // If the cutout covers the whole range, its old contents are about to be replaced and
        // there is no need to copy them. A partly covered range is still transferred as a whole
        // entry.
        const bool cut_away = cutout && !cutout->IsEmpty() &&
                              !Transfer::GetRangeRectangles(it->first, range.end_tiles, key.base_tiles(), pitch_tiles,
                                                            key.msaa_samples(), key.Is64bpp(), rectangles, cutout);
        if (!cut_away) {
          RenderTarget* host_depth_source = nullptr;
          // A separate host depth source is passed only if it isn't the owner itself, which is
          // already the transfer's main source.
          if (encodings_differ && range.host_depth[depth_format] != range.owner) {
            host_depth_source = FindRenderTarget(range.host_depth[depth_format]);
          }
          Transfer transfer(it->first, range.end_tiles, FindRenderTarget(range.owner), host_depth_source);
          // Neighbouring tiles with the same sources become one transfer. The pieces of a wrapped
          // range stay apart, since the first ends at kTiles and the second starts at 0.
          if (!transfers->empty() && transfers->back().end_tiles == transfer.start_tiles &&
              transfers->back().AreSourcesSame(transfer)) {
            transfers->back().end_tiles = transfer.end_tiles;
          } else {
            transfers->push_back(transfer);
          }
        }
      }
      // Written only after the transfer has read the old owner and host depth.
      range.owner = key;
      if (encodings_differ) range.host_depth[depth_format] = key;
    }
  }
  MergeRanges();
}

// Update.

void RenderTargetCache::ClearLastUpdate(uint32_t pitch_tiles, uint32_t msaa_samples) {
  std::fill(std::begin(last_update_bound_), std::end(last_update_bound_), nullptr);
  for (auto& transfers : last_update_transfers_) transfers.clear();
  if (are_accumulated_render_targets_valid_) {
    for (RenderTarget* target : last_update_accumulated_) {
      if (target && (target->key().pitch_tiles_at_32bpp() != pitch_tiles ||
                     target->key().msaa_samples() != msaa_samples)) {
        are_accumulated_render_targets_valid_ = false;
        break;
      }
    }
  }
  if (!are_accumulated_render_targets_valid_) {
    std::fill(std::begin(last_update_accumulated_), std::end(last_update_accumulated_), nullptr);
  }
}

// Returns false for a surface setup that can't be handled or a target that can't be created. A
// draw without targets is a success with nothing bound.
bool RenderTargetCache::Update(bool is_rasterization_done, uint32_t normalized_depth_control,
                               uint32_t normalized_color_mask, const Shader& vertex_shader) {
  const bool interlock = GetPath() == RenderTargetPath::kPixelShaderInterlock;
  const uint32_t surface_info = registers_.Get(reg::RB_SURFACE_INFO);
  const uint32_t samples = Bits(surface_info, 16, 2);
  if (samples == 3) {
    QEL_LOG(g_log, log::kError, "{}x MSAA requested by the guest, Xenos only supports up to 4x", 8);
    return false;
  }
  const uint32_t pitch = Bits(surface_info, 0, 14);
  if (pitch > kMaxPitchPixels) {
    QEL_LOG(g_log, log::kError, "Surface pitch {} larger than the maximum texture width {} specified by the guest",
            pitch, kMaxPitchPixels);
    return false;
  }
  const uint32_t sample_x = samples >= 2 ? 2 : 1;
  // The pitch in tiles, rounded up, counting two samples per pixel across at 4x. With tiles 80
  // samples wide, 1280 pixels give 16 tiles at 1x or 2x and 32 at 4x.
  const uint32_t pitch_tiles = (pitch * sample_x + kEdramTileWidthSamples - 1) / kEdramTileWidthSamples;
  // The host width limit matters only where host render targets exist, which the interlock path
  // does not use.
  if (!interlock) {
    const uint64_t width = uint64_t(pitch_tiles) * (samples >= 2 ? 40 : 80) * draw_resolution_scale_x_;
    if (width > GetMaxRenderTargetWidth()) {
      QEL_LOG(g_log, log::kError,
              "Surface pitch aligned to EDRAM tiles and resolution scaled {} larger than the maximum host render "
              "target width {}",
              width, GetMaxRenderTargetWidth());
      return false;
    }
  }
  if (!pitch || !is_rasterization_done) {
    ClearLastUpdate(pitch_tiles, samples);
    return true;
  }

  struct Target {
    uint32_t slot;  // 0 depth, 1-4 colour 0-3
    uint32_t base;
    uint32_t format;
    bool is_64bpp;
    RenderTargetKey key;
    uint32_t length;
  };
  Target targets[5];
  uint32_t target_count = 0;
  // Depth goes in first so that it can only be at index 0, which the check for a shared base below
  // relies on.
  if (normalized_depth_control & 3) {
    const uint32_t depth_info = registers_.Get(reg::RB_DEPTH_INFO);
    // The interlock path uses one depth format value, so a change of depth format alone doesn't
    // look like a new owner and cause a barrier.
    targets[target_count++] = {0, Bits(depth_info, 0, 11), interlock ? 0 : Bits(depth_info, 16, 1), false, {}, 0};
  }
  for (uint32_t i = 0; i < 4; ++i) {
    // Four mask bits per target; a target with none of its components written is not bound.
    if (!((normalized_color_mask >> (4 * i)) & 0xF)) continue;
    const uint32_t info = registers_.Get(xenos::kColorInfoRegisters[i]);
    const uint32_t format = Bits(info, 16, 4);
    const bool is_64bpp = xenos::IsColorRenderTargetFormat64bpp(ColorRenderTargetFormat(format));
    // With interlock the key keeps only the difference between 32bpp and 64bpp, again so that a
    // format change of the same size keeps the owner.
    const uint32_t resource_format =
        interlock ? (is_64bpp ? 5 : 0) : uint32_t(GetColorResourceFormat(ColorRenderTargetFormat(format)));
    // A colour target at a base an earlier colour target has is dropped.
    bool duplicate = false;
    for (uint32_t t = 0; t < target_count; ++t) {
      if (targets[t].slot && targets[t].base == Bits(info, 0, 11)) duplicate = true;
    }
    if (!duplicate) targets[target_count++] = {i + 1, Bits(info, 0, 11), resource_format, is_64bpp, {}, 0};
  }
  // The depth target at a colour target's base is dropped.
  if (target_count && targets[0].slot == 0) {
    for (uint32_t t = 1; t < target_count; ++t) {
      if (targets[t].base == targets[0].base) {
        // Moves the colour targets down over the depth entry, which leaves the colour target as
        // the one user of that base.
        std::copy(targets + 1, targets + target_count, targets);
        --target_count;
        break;
      }
    }
  }
  if (!target_count) {
    ClearLastUpdate(pitch_tiles, samples);
    return true;
  }

  const bool run_vertex_shader =
      !interlock || settings_.execute_unclipped_draw_vs_on_cpu_for_psi_render_backend.Get();
  // The estimate limits how many tiles the draw claims, so that a short draw doesn't take tiles
  // below it from other targets.
  const uint32_t estimated_height = std::min(draw_extent_estimator_.ComputeMaxY(run_vertex_shader, vertex_shader),
                                             GetRenderTargetHeight(pitch_tiles, samples));

  // By base tile (an insertion sort: at most five).
  for (uint32_t i = 1; i < target_count; ++i) {
    // The order matters below: the next entry's base is where a target must stop. Duplicate bases
    // are gone by now, so each gap is above zero.
    for (uint32_t j = i; j > 0 && targets[j].base < targets[j - 1].base; --j) std::swap(targets[j], targets[j - 1]);
  }
  // Counted in 64bpp tiles, so that targets of both sizes are cut to the same number of rows. With
  // 2048 EDRAM tiles, 4096 is no limit.
  uint32_t used_range = 4096;
  if (target_count >= 2 && settings_.mrt_edram_used_range_clamp_to_min.Get()) {
    for (uint32_t t = 0; t < target_count; ++t) {
      // The last target ends at the first one's base after the wrap, so a lone target may use the
      // whole EDRAM.
      const uint32_t next_base = t + 1 < target_count ? targets[t + 1].base : targets[0].base + kTiles;
      uint32_t gap = next_base - targets[t].base;
      // A 32bpp target at 0 and a 64bpp one at 400 have gaps of 400 and 1648 tiles. The first
      // counts as 800 and becomes the limit, so the 32bpp target gets up to 400 tiles and the
      // 64bpp one 800.
      if (!targets[t].is_64bpp) gap *= 2;
      used_range = std::min(used_range, gap);
    }
  }
  // Tile rows, rounded up: a height of 720 takes 45 rows at 1x and 90 at 2x or 4x, where each
  // pixel has two samples vertically.
  const uint32_t rows = (estimated_height * (samples ? 2 : 1) + 15) / 16;
  for (uint32_t t = 0; t < target_count; ++t) {
    Target& target = targets[t];
    target.key = RenderTargetKey::Make(target.base, pitch_tiles, samples, target.slot == 0, target.format);
    // Creation comes before ownership is touched, so a failure here leaves the ownership map as it
    // was.
    if (!interlock && !GetOrCreateRenderTarget(target.key)) return false;
    const uint32_t next_base = t + 1 < target_count ? targets[t + 1].base : targets[0].base + kTiles;
    // Stops at the next target, at the common range limit or at the estimated height, whichever
    // comes first. 45 rows at a pitch of 16 make 720 tiles at 32bpp and 1440 at 64bpp. Zero rows
    // claim nothing.
    target.length = std::min({next_base - target.base, target.is_64bpp ? used_range : used_range / 2,
                              rows * pitch_tiles * (target.is_64bpp ? 2 : 1)});
  }

  if (interlock) {
    bool barrier = false;
    // The old owners must be checked for every target before any ownership moves, since the moves
    // overwrite them. One request serves the whole draw.
    for (uint32_t t = 0; t < target_count && !barrier; ++t) {
      barrier = WouldOwnershipChangeRequireTransfers(targets[t].key, 0, targets[t].length);
    }
    if (barrier) RequestPixelShaderInterlockBarrier();
    for (uint32_t t = 0; t < target_count; ++t) ChangeOwnership(targets[t].key, 0, targets[t].length, nullptr);
    return true;
  }

  for (auto& transfers : last_update_transfers_) transfers.clear();
  for (uint32_t t = 0; t < target_count; ++t) {
    // Transfers are stored by slot, 0 for depth and 1 to 4 for colour, not by the sorted position.
    ChangeOwnership(targets[t].key, 0, targets[t].length, &last_update_transfers_[targets[t].slot]);
  }
  std::fill(std::begin(last_update_bound_), std::end(last_update_bound_), nullptr);
  for (uint32_t t = 0; t < target_count; ++t) {
    last_update_bound_[targets[t].slot] = FindRenderTarget(targets[t].key);
  }

  // The accumulated set stays usable while each bound target already sits in its slot. Targets it
  // holds in slots this draw leaves empty may stay if pitch and samples match: with depth and
  // colour 0 accumulated, a draw with colour 0 alone keeps both, whereas one that adds colour 1
  // starts a new set.
  if (are_accumulated_render_targets_valid_) {
    for (uint32_t slot = 0; slot < 5 && are_accumulated_render_targets_valid_; ++slot) {
      RenderTarget* bound = last_update_bound_[slot];
      RenderTarget* accumulated = last_update_accumulated_[slot];
      if (bound) {
        if (accumulated != bound) are_accumulated_render_targets_valid_ = false;
      } else if (accumulated && (accumulated->key().pitch_tiles_at_32bpp() != pitch_tiles ||
                                 accumulated->key().msaa_samples() != samples)) {
        are_accumulated_render_targets_valid_ = false;
      }
      // The set must not have one target in two slots, which can happen when a kept target is now
      // bound to another slot.
      for (uint32_t other = 0; other < slot && are_accumulated_render_targets_valid_; ++other) {
        if (accumulated && last_update_accumulated_[other] == accumulated) are_accumulated_render_targets_valid_ = false;
      }
    }
  }
  if (!are_accumulated_render_targets_valid_) {
    std::copy(std::begin(last_update_bound_), std::end(last_update_bound_), last_update_accumulated_);
    are_accumulated_render_targets_valid_ = true;
  }
  return true;
}

// Reports the accumulated set, which can be larger than what the last draw bound. Bit 0 is depth
// and bits 1 to 4 are colour; `formats` may be null, otherwise it needs five entries, and unused
// slots read 0.
uint32_t RenderTargetCache::GetLastUpdateBoundRenderTargets(uint32_t* formats) const {
  if (formats) std::fill(formats, formats + 5, 0u);
  if (GetPath() == RenderTargetPath::kPixelShaderInterlock) return 0;
  uint32_t mask = 0;
  for (uint32_t slot = 0; slot < 5; ++slot) {
    RenderTarget* target = last_update_accumulated_[slot];
    if (!target) continue;
    mask |= 1u << slot;
    if (formats) formats[slot] = target->key().resource_format();
  }
  return mask;
}

// Resolves.

bool RenderTargetCache::PrepareHostRenderTargetsResolveClear(const draw_state::ResolveRequest& request,
                                                             Transfer::Rectangle& clear_rectangle,
                                                             RenderTarget*& depth_target,
                                                             std::vector<Transfer>& depth_transfers,
                                                             RenderTarget*& color_target,
                                                             std::vector<Transfer>& color_transfers) {
  // Clears the target and transfer outputs first, so early returns leave no stale values in them;
  // clear_rectangle is written only on success.
  depth_target = nullptr;
  color_target = nullptr;
  depth_transfers.clear();
  color_transfers.clear();
  const bool clear_depth = request.IsClearingDepth();
  const bool clear_color = request.IsClearingColor();
  draw_state::ResolveEDRAMLayout layout;
  uint32_t target_base;
  // When both are cleared, the depth layout sets the rectangle for both. The colour key still
  // takes its pitch and samples from the colour layout.
  if (clear_depth) {
    layout = request.depth_layout;
    target_base = request.depth_base_tile;
  } else if (clear_color) {
    layout = request.color_layout;
    target_base = request.color_base_tile;
  } else {
    return false;
  }
  const uint32_t samples = layout.msaa_samples();
  uint32_t pitch_tiles = layout.pitch_tiles();
  // Distance from the target's base to the layout's base, modulo the EDRAM size. With 2048 tiles,
  // base 2040 and layout base 8 give 16.
  uint32_t offset_tiles = (layout.base_tile() + kTiles - target_base) % kTiles;
  // A 64bpp layout counts two tiles for each 80-sample column, so halving gives the 32bpp pitch
  // that keys use: 32 tiles become 16.
  if (!clear_depth && layout.is_64bpp()) {
    pitch_tiles >>= 1;
    offset_tiles >>= 1;
  }
  if (!pitch_tiles) return false;
  const uint32_t sample_x = samples >= 2 ? 2 : 1;
  const uint32_t max_pitch_tiles = (kMaxPitchPixels * sample_x + kEdramTileWidthSamples - 1) / kEdramTileWidthSamples;
  if (pitch_tiles > max_pitch_tiles) {
    QEL_LOG(g_log, log::kError,
            "Surface pitch in 80-sample groups {} at {}x MSAA larger than the maximum texture width {} specified by "
            "the guest in a resolve",
            pitch_tiles, SamplesName(samples), kMaxPitchPixels);
    return false;
  }
  const uint32_t tile_width = samples >= 2 ? 40 : 80;
  const uint64_t host_width = uint64_t(pitch_tiles) * tile_width * draw_resolution_scale_x_;
  if (host_width > GetMaxRenderTargetWidth()) {
    QEL_LOG(g_log, log::kError,
            "Surface pitch aligned to EDRAM tiles and resolution scaled {} larger than the maximum host render target "
            "width {} in a resolve",
            host_width, GetMaxRenderTargetWidth());
    return false;
  }
  const uint32_t target_width = pitch_tiles * tile_width;
  const uint32_t height_limit = GetRenderTargetHeight(pitch_tiles, samples);
  const uint32_t row_height = samples ? 8 : 16;
  Transfer::Rectangle rectangle;
  // The tile offset moves the origin: offset 35 at pitch 16 and 1x is column 3 of row 2, so 240
  // pixels right and 32 down. Clamping x and y first keeps the unsigned subtractions for width and
  // height from underflowing.
  rectangle.x = std::min(target_width, tile_width * (offset_tiles % pitch_tiles) +
                                           request.coordinates.x_offset_8px() * 8);
  rectangle.y = std::min(height_limit, (offset_tiles / pitch_tiles) * row_height + request.coordinates.y_offset_8px() * 8);
  rectangle.width = std::min(target_width - rectangle.x, request.coordinates.width_8px() * 8);
  rectangle.height = std::min(height_limit - rectangle.y, request.height_8px * 8);
  if (rectangle.IsEmpty()) return false;

  // The tiles from the first to the last pixel of the rectangle.
  const uint32_t first_tile = (rectangle.y / row_height) * pitch_tiles + rectangle.x / tile_width;
  const uint32_t last_tile = ((rectangle.y + rectangle.height - 1) / row_height) * pitch_tiles +
                             (rectangle.x + rectangle.width - 1) / tile_width;
  uint32_t depth_start = std::min(first_tile, kTiles), depth_end = std::min(last_tile + 1, kTiles);
  const uint32_t color_shift = (clear_color && request.color_layout.is_64bpp()) ? 1 : 0;
  // A 64bpp column is two tiles wide, so the start and the exclusive end are both doubled.
  uint32_t color_start = std::min(first_tile << color_shift, kTiles);
  uint32_t color_end = std::min((last_tile + 1) << color_shift, kTiles);
  if (clear_depth && clear_color) {
    // Each stops where the other one's base starts.
    const uint32_t to_color = (request.color_base_tile + kTiles - request.depth_base_tile) % kTiles;
    const uint32_t to_depth = (request.depth_base_tile + kTiles - request.color_base_tile) % kTiles;
    // With depth at 0 and colour at 720, depth stops at 720 tiles from its base. Equal bases give
    // a distance of 0, which sets no limit.
    if (to_color) depth_end = std::min(depth_end, to_color);
    if (to_depth) color_end = std::min(color_end, to_depth);
  }

  const uint32_t key_pitch = layout.pitch_tiles() >> ((!clear_depth && layout.is_64bpp()) ? 1 : 0);
  bool any = false;
  if (clear_depth && depth_end > depth_start) {
    RenderTargetKey key = RenderTargetKey::Make(request.depth_base_tile, key_pitch, samples, true,
                                                request.depth_layout.format() & 1);
    depth_target = GetOrCreateRenderTarget(key);
    // A target that can't be created is skipped, and the other one can still be cleared. The
    // result is false only if neither gets tiles.
    if (depth_target) {
      ChangeOwnership(key, depth_start, depth_end - depth_start, &depth_transfers, &rectangle);
      any = true;
    }
  }
  if (clear_color && color_end > color_start) {
    const uint32_t color_pitch = request.color_layout.pitch_tiles() >> color_shift;
    RenderTargetKey key = RenderTargetKey::Make(
        request.color_base_tile, color_pitch, request.color_layout.msaa_samples(), false,
        uint32_t(GetColorResourceFormat(ColorRenderTargetFormat(request.color_layout.format()))));
    color_target = GetOrCreateRenderTarget(key);
    if (color_target) {
      ChangeOwnership(key, color_start, color_end - color_start, &color_transfers, &rectangle);
      any = true;
    }
  }
  if (!any) return false;
  clear_rectangle = rectangle;
  return true;
}

void RenderTargetCache::GetResolveCopyRectanglesToDump(uint32_t base_tiles, uint32_t row_length_tiles, uint32_t rows,
                                                       uint32_t pitch_tiles,
                                                       std::vector<ResolveCopyDumpRectangle>& out) const {
  out.clear();
  row_length_tiles = std::min(row_length_tiles, pitch_tiles);
  if (!rows || !row_length_tiles) return;
  // The last row counts only its used part, so the tiles to the right of it are not looked at.
  const uint32_t length = pitch_tiles * (rows - 1) + row_length_tiles;
  const TileRanges ranges = SplitWrapping(base_tiles, length);
  // Relative offsets of the walked ranges, merged by owner.
  struct Span {
    RenderTargetKey owner;
    uint32_t start, end;
  };
  std::vector<Span> spans;
  // Offsets run on across the wrap, so an owner whose tiles continue from the end of the EDRAM to
  // its start still forms one span.
  uint32_t relative = 0;
  for (uint32_t r = 0; r < ranges.count; ++r) {
    const uint32_t start = ranges.start[r], end = ranges.end[r];
    if (start >= end) continue;
    auto it = ownership_ranges_.upper_bound(start);
    --it;
    for (; it != ownership_ranges_.end() && it->first < end; ++it) {
      const uint32_t s = std::max(it->first, start), e = std::min(it->second.end_tiles, end);
      const Span span{it->second.owner, relative + (s - start), relative + (e - start)};
      if (!spans.empty() && spans.back().owner == span.owner && spans.back().end == span.start) {
        spans.back().end = span.end;
      } else {
        spans.push_back(span);
      }
    }
    relative += end - start;
  }
  for (const Span& span : spans) {
    // Unowned tiles have no render target to dump from.
    if (span.owner.IsEmpty()) continue;
    uint32_t row_first = span.start / pitch_tiles;
    uint32_t start_in_row = span.start % pitch_tiles;
    // A span that begins in the unused tiles between the row length and the pitch starts on the
    // next row. With pitch 10 and row length 6, a span from 7 to 13 becomes columns 0 to 3 of row
    // 1.
    if (start_in_row >= row_length_tiles) {
      ++row_first;
      start_in_row = 0;
    }
    const uint32_t row_last = (span.end - 1) / pitch_tiles;
    const uint32_t end_in_row = std::min((span.end - 1) % pitch_tiles + 1, row_length_tiles);
    // The span lies wholly in the unused tiles of one row, such as 7 to 9 in the example above.
    if (row_first > row_last) continue;
    ResolveCopyDumpRectangle rectangle;
    rectangle.render_target = FindRenderTarget(span.owner);
    rectangle.row_first = row_first;
    rectangle.row_count = row_last - row_first + 1;
    rectangle.row_first_start = start_in_row;
    rectangle.row_last_end = end_in_row;
    out.push_back(rectangle);
  }
}

void RenderTargetCache::GetResolveCopyDispatchesToDump(uint32_t base_tiles, uint32_t row_length_tiles, uint32_t rows,
                                                       uint32_t pitch_tiles,
                                                       std::vector<ResolveCopyDumpRectangle>& rectangles,
                                                       std::vector<ResolveCopyDispatch>& dispatches) const {
  GetResolveCopyRectanglesToDump(base_tiles, row_length_tiles, rows, pitch_tiles, rectangles);
  dispatches.clear();
  row_length_tiles = std::min(row_length_tiles, pitch_tiles);
  // Splits each rectangle into up to three dispatches with an offset in tiles, a width and a row
  // count. With pitch 10, row length 6 and four rows from row 1, starting at column 2 and ending
  // at 5, they are 12 with 4 by 1, 20 with 6 by 2, and 40 with 5 by 1.
  for (uint32_t i = 0; i < rectangles.size(); ++i) {
    const ResolveCopyDumpRectangle& r = rectangles[i];
    if (r.row_count == 1) {
      // After the clamp to the row length, a single row can turn out empty.
      if (r.row_last_end > r.row_first_start) {
        dispatches.push_back({i, r.row_first_start + pitch_tiles * r.row_first, r.row_last_end - r.row_first_start, 1});
      }
      continue;
    }
    uint32_t middle_first = r.row_first;
    uint32_t middle_count = r.row_count;
    if (r.row_first_start) {
      dispatches.push_back({i, r.row_first_start + pitch_tiles * r.row_first, row_length_tiles - r.row_first_start, 1});
      ++middle_first;
      --middle_count;
    }
    // A full last row stays in the middle block, which saves a dispatch.
    const bool partial_last = r.row_last_end < row_length_tiles;
    if (partial_last) --middle_count;
    if (middle_count) dispatches.push_back({i, pitch_tiles * middle_first, row_length_tiles, middle_count});
    if (partial_last) {
      dispatches.push_back({i, pitch_tiles * (r.row_first + r.row_count - 1), r.row_last_end, 1});
    }
  }
}

// Packs x, y and width in units of 8 pixels into 10 bits each. The width is stored minus one, so
// it must be at least 8 pixels, and positions should be multiples of 8, as remainders are lost.
// The groups cover 64 by 8 samples: 1280 by 720 at 4x and scale 1 needs 40 by 180.
void RenderTargetCache::GetHostDepthStoreRectangleDispatch(const Transfer::Rectangle& rectangle,
                                                           uint32_t msaa_samples, uint32_t& constant,
                                                           uint32_t& group_count_x, uint32_t& group_count_y) const {
  constant = ((rectangle.x / 8) & 0x3FF) | (((rectangle.y / 8) & 0x3FF) << 10) |
             (((rectangle.width / 8 - 1) & 0x3FF) << 20);
  group_count_x = (draw_resolution_scale_x_ * (msaa_samples >= 2 ? 2 : 1) * rectangle.width + 63) / 64;
  group_count_y = (draw_resolution_scale_y_ * (msaa_samples ? 2 : 1) * rectangle.height) / 8;
}

// Pitch in bits 0 to 9, the scales in 10 to 12 and 13 to 15, the flag in bit 16. The scales must
// not exceed 7, or their upper bits are lost. Pitch 16 with both scales 2 and the flag set gives
// 83984.
uint32_t RenderTargetCache::GetHostDepthStoreRenderTargetConstant(uint32_t pitch_tiles, bool flag) const {
  return (pitch_tiles & 0x3FF) | ((draw_resolution_scale_x_ & 7) << 10) | ((draw_resolution_scale_y_ & 7) << 13) |
         (uint32_t(flag) << 16);
}

float RenderTargetCache::GetResolveClearHostDepth(xenos::DepthRenderTargetFormat format, uint32_t value) {
  // The low 8 bits are stencil and play no part in the depth.
  const uint32_t d24 = value >> 8;
  switch (format) {
    case xenos::DepthRenderTargetFormat::kD24S8:
      // Adding the top bit makes 0xFFFFFF come out as exactly 1.0 while 0 stays 0. The sum is at
      // most 2 to the power of 24, which a float still holds exactly.
      return float(d24 + (value >> 31)) / 16777216.0f;
    case xenos::DepthRenderTargetFormat::kD24FS8:
      // The guest's 24-bit float depth reaches almost 2, so halving brings it into the host's 0 to
      // 1 range.
      return xenos::DecodeDepthFloat24(d24) * 0.5f;
    default:
      return 0.0f;
  }
}

// Pixel shader interlock.

uint32_t RenderTargetCache::AddPSIColorFormatFlags(ColorRenderTargetFormat format) {
  // The format number stays in the low bits and the flags are added above it: format 5 gives 0x75
  // and format 3 gives 0x43.
  const uint32_t value = uint32_t(format);
  uint32_t flags = value;
  if (xenos::IsColorRenderTargetFormat64bpp(format)) flags |= 0x10;
  if (value == 0 || value == 1 || value == 2 || value == 4 || value == 5 || value == 10) flags |= 0x60;
  if (value == 3 || value == 12) flags |= 0x40;
  return flags;
}

RenderTargetCache::PSIClampsAndKeepMasks RenderTargetCache::GetPSIColorClampsAndKeepMasks(
    ColorRenderTargetFormat format, uint32_t write_mask) {
  PSIClampsAndKeepMasks result;
  auto clamps = [&](float rgb_low, float rgb_high, float alpha_low, float alpha_high) {
    result.clamp_rgb_low = rgb_low;
    result.clamp_rgb_high = rgb_high;
    result.clamp_alpha_low = alpha_low;
    result.clamp_alpha_high = alpha_high;
  };
  // Full masks in both words mark a target with nothing written. For 32bpp formats the high word
  // is what separates this from an ordinary mask.
  auto keep_all = [&] {
    result.keep_mask_low = 0xFFFFFFFFu;
    result.keep_mask_high = 0xFFFFFFFFu;
  };
  const uint32_t value = uint32_t(format);
  switch (value) {
    case 0:
    case 1:
    case 2:
    case 10:
    case 3:
    case 12: {
      if (value == 3 || value == 12) {
        // 31.875 is the largest value of the 10-bit float with 7 mantissa and 3 exponent bits;
        // alpha is clamped to 0 to 1 separately.
        clamps(0.0f, 31.875f, 0.0f, 1.0f);
      } else {
        clamps(0.0f, 1.0f, 0.0f, 1.0f);
      }
      const bool is_8888 = value <= 1;
      const uint32_t masks_8888[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
      const uint32_t masks_1010102[4] = {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000};
      for (uint32_t c = 0; c < 4; ++c) {
        // A set bit keeps the old EDRAM value. Without alpha in the write mask, 8_8_8_8 keeps
        // 0xFF000000; with red alone, 2_10_10_10 keeps 0xFFFFFC00.
        if (!(write_mask & (1u << c))) result.keep_mask_low |= is_8888 ? masks_8888[c] : masks_1010102[c];
      }
      if (!(write_mask & 0xF)) keep_all();
      break;
    }
    case 4:
    case 5:
    case 6:
    case 7: {
      if (value <= 5) {
        clamps(-32.0f, 32.0f, -32.0f, 32.0f);
      } else {
        // 65504 is the largest finite 16-bit float.
        clamps(-65504.0f, 65504.0f, -65504.0f, 65504.0f);
      }
      if (!(write_mask & 1)) result.keep_mask_low |= 0xFFFF;
      if (!(write_mask & 2)) result.keep_mask_low |= 0xFFFF0000u;
      const bool four = value == 5 || value == 7;
      if (four) {
        if (!(write_mask & 4)) result.keep_mask_high |= 0xFFFF;
        if (!(write_mask & 8)) result.keep_mask_high |= 0xFFFF0000u;
      }
      // Only components the format has are counted, so a two-component format with just blue and
      // alpha enabled writes nothing.
      if (!(write_mask & (four ? 0xF : 0x3))) keep_all();
      break;
    }
    case 14: {
      const float nan = std::numeric_limits<float>::quiet_NaN();
      // HLSL min and max return the other operand when one is NaN, so a clamp with these bounds
      // leaves the value unchanged.
      clamps(nan, nan, nan, nan);
      if (!(write_mask & 1)) keep_all();
      break;
    }
    case 15: {
      const float nan = std::numeric_limits<float>::quiet_NaN();
      clamps(nan, nan, nan, nan);
      // Each component fills a whole word, so disabling both gives the same masks as keep_all
      // without a separate check.
      if (!(write_mask & 1)) result.keep_mask_low = 0xFFFFFFFFu;
      if (!(write_mask & 2)) result.keep_mask_high = 0xFFFFFFFFu;
      break;
    }
    default:
      // A format number not handled above writes nothing.
      keep_all();
      break;
  }
  return result;
}

}  // namespace qel::gpu
