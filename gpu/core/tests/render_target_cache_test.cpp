// The render target cache over the recording back end: keys, the ownership
// map and its transfers, updates, resolve clears and dumps, and the interlock
// helpers.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gpu/core/draw_registers.h"
#include "gpu/core/render_target_cache.h"
#include "gpu/core/testing/recording_render_target_cache.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu {
namespace {

using testing::RecordingRenderTargetCache;
using testing::UcodeText;
using Rectangle = RenderTargetCache::Transfer::Rectangle;
namespace reg = xenos::reg;

// Fixture whose register state makes an Update with one colour target succeed on its own. The
// cache follows `registers_` and `settings_` as they change: tests write both after Make and
// expect the next Update to see the new values.
class RenderTargetCacheTest : public ::testing::Test {
 protected:
  // The vertex shader is a single empty ending exec. It is analysed here once, and the tests pass
  // the same object to their Update calls.
  RenderTargetCacheTest() {
    auto words = testing::AssembleUcode(UcodeText().Cf("      exece").Build(), xenos::ShaderType::kVertex);
    shader_ = std::make_unique<Shader>(xenos::ShaderType::kVertex, 1, words->data(), words->size(),
                                       std::endian::native);
    string::StringBuffer buffer;
    shader_->AnalyzeUcode(buffer);
    // Clipping on, the viewport covering rows 0 to `height`.
    registers_.Set(reg::PA_SU_VTX_CNTL, 1);
    // Both scissors reach 8191 in x and y, far beyond the heights the tests set, so the viewport
    // from SetHeight is what decides how many rows a draw covers.
    registers_.Set(reg::PA_SC_WINDOW_SCISSOR_BR, 8191 | (8191u << 16));
    registers_.Set(reg::PA_SC_SCREEN_SCISSOR_BR, 8191 | (8191u << 16));
    SetHeight(720);
    registers_.Set(reg::RB_SURFACE_INFO, 1280);
  }
  // Scale plus offset comes to height - 1. For 720 that is 360 + 359 = 719, which still lies in
  // the 45th row of 16-pixel tiles, so a height that is a multiple of 16 claims exactly height /
  // 16 tile rows at 1x.
  void SetHeight(uint32_t height) {
    registers_.Set(reg::PA_CL_VTE_CNTL, (1u << 2) | (1u << 3));
    registers_.Set(draw_reg::PA_CL_VPORT_YSCALE, std::bit_cast<uint32_t>(float(height) / 2));
    registers_.Set(draw_reg::PA_CL_VPORT_YOFFSET, std::bit_cast<uint32_t>(float(height) / 2 - 1));
  }
  // Gives a fresh cache with its own ownership map and its own `created` list. Tests that count
  // creations rely on this.
  std::unique_ptr<RecordingRenderTargetCache> Make(RecordingRenderTargetCache::Options options = {}) {
    return std::make_unique<RecordingRenderTargetCache>(registers_, settings_, memory_, options);
  }

  xenos::RegisterFile registers_;
  XenosSettings settings_;
  app::testing::FakePhysicalMemory memory_{1 << 16};
  std::unique_ptr<Shader> shader_;
};

// A tile is 80x16 pixels at 1x and 32 bpp. A range of tiles becomes at most a partial first row, a
// block of whole rows and a partial last row, and a cutout then splits what it touches.
TEST(RenderTargetTransfers, RangeRectangles) {
  Rectangle out[RenderTargetCache::Transfer::kMaxRectanglesWithCutout];
  // First row traced: tiles 3 to 36 at pitch 16 start in column 3, giving x = 240 and 13 tiles =
  // 1040 pixels. Tiles 16 to 31 fill a row of 1280, and tiles 32 to 36 leave 5 x 80 = 400. In the
  // wrapping case, start 4 is tile 4 + 2048 - 2040 = 12 from the base, so row 1, column 4 at pitch
  // 8.
  struct Case {
    uint32_t start, end, base, pitch, samples;
    bool is_64bpp;
    std::vector<Rectangle> expected;
  } cases[] = {
      {3, 37, 0, 16, 0, false, {{240, 0, 1040, 16}, {0, 16, 1280, 16}, {0, 32, 400, 16}}},
      {0, 32, 0, 16, 0, false, {{0, 0, 1280, 32}}},
      {5, 9, 0, 16, 0, false, {{400, 0, 320, 16}}},
      {16, 20, 0, 16, 2, false, {{0, 8, 160, 8}}},            // 4x: 40 pixels, 8 rows per tile
      {2, 4, 0, 16, 0, true, {{80, 0, 80, 16}}},              // 64 bpp: 40 pixels per tile
      {2040, 2056, 2040, 8, 0, false, {{0, 0, 640, 32}}},     // relative to the base
      {4, 12, 2040, 8, 0, false, {{320, 16, 320, 16}, {0, 32, 320, 16}}},  // start below the base wraps
      {7, 7, 0, 16, 0, false, {}},
  };
  for (const Case& c : cases) {
    uint32_t count = RenderTargetCache::Transfer::GetRangeRectangles(c.start, c.end, c.base, c.pitch, c.samples,
                                                                     c.is_64bpp, out);
    // The count is asserted before the comparison because `out` is reused: entries past the count
    // still hold rectangles of an earlier case.
    ASSERT_EQ(count, c.expected.size()) << c.start << ".." << c.end;
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.start << " #" << i;
  }
  // A cutout leaves the parts around it: above, left, right, below.
  const Rectangle cutout = {160, 4, 80, 8};
  // Tiles 0 to 15 form one row of 1280x16. The cutout ends at x = 240 and y = 12, so 1280 - 240 =
  // 1040 pixels remain on its right and 4 rows below it.
  uint32_t count = RenderTargetCache::Transfer::GetRangeRectangles(0, 16, 0, 16, 0, false, out, &cutout);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(out[0], (Rectangle{0, 0, 1280, 4}));
  EXPECT_EQ(out[1], (Rectangle{0, 4, 160, 8}));
  EXPECT_EQ(out[2], (Rectangle{240, 4, 1040, 8}));
  EXPECT_EQ(out[3], (Rectangle{0, 12, 1280, 4}));
  // The range covers three tile rows, 48 pixels high, so this cutout swallows all three rectangles
  // and the count is 0.
  const Rectangle everything = {0, 0, 1280, 48};
  EXPECT_EQ(RenderTargetCache::Transfer::GetRangeRectangles(3, 37, 0, 16, 0, false, out, &everything), 0u);
}

// The pitch in tiles is the pixel pitch divided by 80, rounded up: 1281 gives 17. Sample mode 2
// doubles the samples across, so 1280 gives 32, while mode 1 leaves the width alone and 640 gives
// 8.
TEST_F(RenderTargetCacheTest, KeysPitchesAndHeights) {
  struct Case {
    uint32_t pitch, samples, format, pitch_tiles;
  } cases[] = {{1280, 0, 0, 16}, {1280, 2, 0, 32}, {1280, 0, 15, 16}, {1281, 0, 0, 17}, {640, 1, 0, 8}};
  for (const Case& c : cases) {
    // A new cache for each case, so that `created` holds just the key this case produced.
    auto cache = Make();
    registers_.Set(reg::RB_SURFACE_INFO, c.pitch | (c.samples << 16));
    registers_.Set(reg::RB_COLOR_INFO, c.format << 16);
    ASSERT_TRUE(cache->Update(true, 0, 0xF, *shader_));
    ASSERT_EQ(cache->created.size(), 1u);
    EXPECT_EQ(cache->created[0].pitch_tiles_at_32bpp(), c.pitch_tiles) << c.pitch << " " << c.samples;
    // Format 15 takes 64 bits per pixel and so twice the tiles per row: 16 at 32 bpp becomes 32.
    EXPECT_EQ(cache->created[0].GetPitchTiles(), c.pitch_tiles * (c.format == 15 ? 2 : 1));
  }
  auto cache = Make();
  // The 2048 tiles divided by the pitch give the tile rows: 2048 / 16 = 128 rows of 16 pixels make
  // 2048. In sample mode 2 a tile is 8 pixels high, hence 1024. Pitch 0 gives 0 instead of
  // dividing.
  EXPECT_EQ(cache->GetRenderTargetHeight(16, 0), 2048u);
  EXPECT_EQ(cache->GetRenderTargetHeight(16, 2), 1024u);
  EXPECT_EQ(cache->GetRenderTargetHeight(0, 0), 0u);
  EXPECT_EQ(cache->GetRenderTargetHeight(1, 0), 8192u);  // limited by the host height
  RecordingRenderTargetCache::Options small;
  small.max_height = 1000;
  // The limit is cut to whole tile rows: 1000 / 16 = 62 rows, 992 pixels.
  EXPECT_EQ(Make(small)->GetRenderTargetHeight(1, 0), 62u * 16);
}

TEST_F(RenderTargetCacheTest, UpdateBindsDeduplicatedTargetsAndFailsCleanly) {
  auto cache = Make();
  // The base tile sits in the low bits of the register and the format starts at bit 16.
  registers_.Set(reg::RB_COLOR_INFO, 100);
  registers_.Set(reg::RB_COLOR1_INFO, 100);  // the same base: dropped
  registers_.Set(reg::RB_COLOR2_INFO, 300 | (1u << 16));
  registers_.Set(reg::RB_DEPTH_INFO, 300);   // the base of colour 2: dropped
  // The colour mask has four bits per target, so 0xFFF enables colours 0 to 2. Slot 0 of the bound
  // targets is depth and slot 1 + i is colour i.
  ASSERT_TRUE(cache->Update(true, 0x6, 0xFFF, *shader_));
  RenderTarget* const* bound = cache->GetLastUpdateBoundTargets();
  EXPECT_EQ(bound[0], nullptr);
  ASSERT_NE(bound[1], nullptr);
  EXPECT_EQ(bound[2], nullptr);
  ASSERT_NE(bound[3], nullptr);
  EXPECT_EQ(bound[1]->key().base_tiles(), 100u);
  uint32_t formats[5];
  // Bits 1 and 3 stand for colours 0 and 2. The dropped depth and colour 1 leave their bits clear.
  EXPECT_EQ(cache->GetLastUpdateBoundRenderTargets(formats), 0b1010u);
  EXPECT_EQ(formats[3], 0u);  // k_8_8_8_8_GAMMA stored as k_8_8_8_8
  // Colour 0 owns 100 up to 300; the smallest gap (200 tiles, 400 in 64-bit
  // units) limits colour 2 to 200 tiles too while the clamp setting is on,
  // and 720 rows of pitch 16 (45 x 16 tiles) without it.
  auto ranges = cache->ownership_ranges();
  EXPECT_EQ(ranges.at(100).end_tiles, 100u + 200u);
  EXPECT_EQ(ranges.at(300).end_tiles, 300u + 200u);
  // The setting is changed on a live cache and the registers stay the same, so the longer range in
  // the next Update comes from the setting alone.
  ASSERT_TRUE(settings_.mrt_edram_used_range_clamp_to_min.Set(false));
  ASSERT_TRUE(cache->Update(true, 0x6, 0xFFF, *shader_));
  EXPECT_EQ(cache->ownership_ranges().at(300).end_tiles, 300u + 720u);

  ::qel::testing::LogCapture log;
  // Sample mode 3 fails the Update before anything is drawn, and the log capture checks that the
  // message appears exactly once.
  registers_.Set(reg::RB_SURFACE_INFO, 1280 | (3u << 16));
  EXPECT_FALSE(cache->Update(true, 0, 0xF, *shader_));
  EXPECT_EQ(log.Count(log::kError, {"8x MSAA requested by the guest"}), 1);
  registers_.Set(reg::RB_SURFACE_INFO, 8200);
  EXPECT_FALSE(cache->Update(true, 0, 0xF, *shader_));
  EXPECT_EQ(log.Count(log::kError, {"Surface pitch 8200 larger than the maximum texture width 8192"}), 1);
  // The guest pitch of 1280 is valid here. It is the host's width limit of 1000 that makes this
  // Update fail.
  RecordingRenderTargetCache::Options narrow;
  narrow.max_width = 1000;
  auto narrow_cache = Make(narrow);
  registers_.Set(reg::RB_SURFACE_INFO, 1280);
  EXPECT_FALSE(narrow_cache->Update(true, 0, 0xF, *shader_));
  // A target that cannot be created is remembered and not retried.
  cache->failing_keys.insert(RenderTargetKey::Make(100, 16, 0, false, 0).key);
  // `cache` has already created the target with this key, so the failure needs a new cache that
  // has never seen it.
  auto failing = Make();
  failing->failing_keys = cache->failing_keys;
  EXPECT_FALSE(failing->Update(true, 0, 0xF, *shader_));
  EXPECT_FALSE(failing->Update(true, 0, 0xF, *shader_));
  // `created` counts attempts, including the failed one. A single entry after two Updates shows
  // that the second took the failure from memory, and so does the single log line.
  EXPECT_EQ(failing->created.size(), 1u);
  EXPECT_EQ(log.Count(log::kError, {"Failed to create a 1280x2048 1xMSAA color render target"}), 1);
  // Nothing to draw: nothing bound, the call succeeds.
  EXPECT_TRUE(cache->Update(false, 0, 0xF, *shader_));
  // A draw without rasterisation clears the bindings left by earlier Updates.
  EXPECT_EQ(cache->GetLastUpdateBoundTargets()[1], nullptr);
}

// Accumulated targets are those kept from earlier draws for as long as they fit with the current
// one, which lets draws with and without depth share a set.
TEST_F(RenderTargetCacheTest, AccumulatedTargetsAcrossUpdates) {
  auto cache = Make();
  registers_.Set(reg::RB_COLOR_INFO, 0);
  registers_.Set(reg::RB_DEPTH_INFO, 500);
  ASSERT_TRUE(cache->Update(true, 0x6, 0xF, *shader_));
  RenderTarget* color = cache->GetLastUpdateAccumulatedRenderTargets()[1];
  RenderTarget* depth = cache->GetLastUpdateAccumulatedRenderTargets()[0];
  ASSERT_TRUE(color && depth);
  // Colour alone: the depth target stays accumulated.
  ASSERT_TRUE(cache->Update(true, 0, 0xF, *shader_));
  EXPECT_EQ(cache->GetLastUpdateAccumulatedRenderTargets()[0], depth);
  // Bits 0 and 1: depth is still reported although this draw used colour alone.
  EXPECT_EQ(cache->GetLastUpdateBoundRenderTargets(), 0b11u);
  // Another colour target replaces the set.
  registers_.Set(reg::RB_COLOR_INFO, 1000);
  // Colour slot 1 now needs a target at base 1000, which cannot join the set holding the one at
  // base 0. The whole set starts again, so the depth target goes as well.
  ASSERT_TRUE(cache->Update(true, 0, 0xF, *shader_));
  EXPECT_EQ(cache->GetLastUpdateAccumulatedRenderTargets()[0], nullptr);
  cache->BeginFrame();
  // After BeginFrame both bits come from the targets this draw itself uses: depth at 500 and
  // colour at 1000.
  ASSERT_TRUE(cache->Update(true, 0x6, 0xF, *shader_));
  EXPECT_EQ(cache->GetLastUpdateBoundRenderTargets(), 0b11u);
}

TEST_F(RenderTargetCacheTest, OwnershipWrapsAndTransfersFollowOwners) {
  auto cache = Make();
  const RenderTargetKey a = RenderTargetKey::Make(2040, 4, 0, false, 0);
  const RenderTargetKey b = RenderTargetKey::Make(0, 4, 0, false, 6);
  cache->GetOrCreateRenderTarget(a);
  cache->GetOrCreateRenderTarget(b);
  std::vector<RenderTargetCache::Transfer> transfers;
  // Twenty tiles from 2040 run over the end of the 2048-tile map: 8 tiles at 2040 to 2047 and 12
  // at 0 to 11. The map stays sorted by start tile, so they appear as two ranges with the unowned
  // one between them.
  cache->ChangeOwnership(a, 0, 20, &transfers);
  // The tiles had no owner before, so there is no data to move.
  EXPECT_TRUE(transfers.empty());
  const auto& ranges = cache->ownership_ranges();
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges.at(0).end_tiles, 12u);
  EXPECT_EQ(ranges.at(0).owner, a);
  EXPECT_EQ(ranges.at(12).end_tiles, 2040u);
  EXPECT_EQ(ranges.at(2040).end_tiles, 2048u);
  // Tiles 8 to 15 overlap the 8 to 11 held by `a`. Tiles 12 to 111 have no owner, and `a` taking
  // its own tiles moves nothing.
  EXPECT_TRUE(cache->WouldOwnershipChangeRequireTransfers(b, 8, 8));
  EXPECT_FALSE(cache->WouldOwnershipChangeRequireTransfers(b, 12, 100));
  EXPECT_FALSE(cache->WouldOwnershipChangeRequireTransfers(a, 0, 20));
  cache->ChangeOwnership(b, 8, 8, &transfers);
  // The request covers tiles 8 to 15, but the transfer stops at 12 because nobody owned the rest.
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].start_tiles, 8u);
  EXPECT_EQ(transfers[0].end_tiles, 12u);
  EXPECT_EQ(transfers[0].source->key(), a);
  // A cutout over the whole range: no transfer.
  transfers.clear();
  const Rectangle cutout = {0, 0, 320, 64};
  cache->ChangeOwnership(a, 8, 8, &transfers, &cutout);
  EXPECT_TRUE(transfers.empty());
  // ClearCache keeps what the map names.
  const RenderTargetKey unused = RenderTargetKey::Make(700, 4, 0, false, 0);
  // Creating a target does not give it any tiles, so the map never names this one and ClearCache
  // may destroy it.
  RenderTarget* unused_target = cache->GetOrCreateRenderTarget(unused);
  ASSERT_NE(unused_target, nullptr);
  cache->ClearCache();
  // `created` only grows, so an unchanged size means the target of `a` survived, and one more
  // entry means `unused` had to be made anew.
  size_t created = cache->created.size();
  EXPECT_NE(cache->GetOrCreateRenderTarget(a), nullptr);
  EXPECT_EQ(cache->created.size(), created);
  cache->GetOrCreateRenderTarget(unused);
  EXPECT_EQ(cache->created.size(), created + 1);  // destroyed and made again
}

// The reference model: one owner and two host depth keys per tile.
struct TileModel {
  // Key of the target owning each tile. Zero means no owner, and Change tests it as such.
  uint32_t owner[2048] = {};
  // Indexed by the low bit of the depth format. Each entry is the key of the last target to write
  // the tile in that host encoding. It stays when a colour target takes the tile, so a later depth
  // target can still find it.
  uint32_t host_depth[2][2048] = {};
  struct ModelTransfer {
    uint32_t start, end, source, host_depth_source;
  };

  // Walks the tiles one by one and returns the transfers in walk order. Tile 2047 is followed by
  // tile 0, and since the previous run ends at 2048 the two parts stay separate transfers. A tile
  // the key already owns yields no transfer.
  std::vector<ModelTransfer> Change(RenderTargetKey key, uint32_t start_offset, uint32_t length, bool encodings_differ) {
    std::vector<ModelTransfer> transfers;
    // Colour keys get an index too, but `host_depth` is touched just when `encodings_differ` is
    // set, which the test does for depth keys alone.
    const uint32_t format = key.resource_format() & 1;
    const uint32_t first = (key.base_tiles() + start_offset) % 2048;
    // The cap makes the walk visit each tile at most once, even for lengths above 2048.
    for (uint32_t i = 0; i < std::min(length, 2048u); ++i) {
      const uint32_t t = (first + i) % 2048;
      const bool differs = owner[t] != key.key || (encodings_differ && host_depth[format][t] != key.key);
      if (!differs) continue;
      if (owner[t] && owner[t] != key.key) {
        // A host depth source is named when a target other than the current owner holds the depth
        // in this encoding. Otherwise it is 0, as the owner is enough.
        uint32_t hd = (encodings_differ && host_depth[format][t] != owner[t]) ? host_depth[format][t] : 0;
        // A run grows only while tile, owner and host depth source all continue it. A change in
        // one of them starts a new transfer.
        if (!transfers.empty() && transfers.back().end == t && transfers.back().source == owner[t] &&
            transfers.back().host_depth_source == hd) {
          transfers.back().end = t + 1;
        } else {
          transfers.push_back({t, t + 1, owner[t], hd});
        }
      }
      // The tile changes hands after its transfer is recorded, because the transfer has to name
      // the old owner.
      owner[t] = key.key;
      if (encodings_differ) host_depth[format][t] = key.key;
    }
    return transfers;
  }
};

// Checks that the ranges cover 0 to 2048 without gaps, that none is empty, that equal neighbours
// were merged, and that each tile agrees with the model. A failed ASSERT leaves just this helper,
// so the caller has to look for fatal failures.
void ExpectMatchesModel(const RenderTargetCache& cache, const TileModel& model, int step) {
  const auto& ranges = cache.ownership_ranges();
  uint32_t expected_start = 0;
  const RenderTargetCache::OwnershipRange* previous = nullptr;
  for (const auto& [start, range] : ranges) {
    ASSERT_EQ(start, expected_start) << "step " << step;
    ASSERT_LT(start, range.end_tiles) << "step " << step;
    if (previous) {
      ASSERT_FALSE(previous->AreKeysSame(range)) << "unmerged neighbours at " << start << " step " << step;
    }
    for (uint32_t t = start; t < range.end_tiles; ++t) {
      ASSERT_EQ(range.owner.key, model.owner[t]) << "tile " << t << " step " << step;
      ASSERT_EQ(range.host_depth[0].key, model.host_depth[0][t]) << "tile " << t << " step " << step;
      ASSERT_EQ(range.host_depth[1].key, model.host_depth[1][t]) << "tile " << t << " step " << step;
    }
    expected_start = range.end_tiles;
    previous = &range;
  }
  // The last range has to end at 2048. Without this check a map cut short would pass.
  ASSERT_EQ(expected_start, 2048u) << "step " << step;
}

// Compares in order, so the cache must also list transfers from the key's first tile onwards, with
// the part past the wrap last.
void ExpectSameTransfers(const std::vector<RenderTargetCache::Transfer>& transfers,
                         const std::vector<TileModel::ModelTransfer>& expected, int step) {
  ASSERT_EQ(transfers.size(), expected.size()) << "step " << step;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(transfers[i].start_tiles, expected[i].start) << "step " << step;
    EXPECT_EQ(transfers[i].end_tiles, expected[i].end) << "step " << step;
    ASSERT_NE(transfers[i].source, nullptr);
    EXPECT_EQ(transfers[i].source->key().key, expected[i].source) << "step " << step;
    EXPECT_EQ(transfers[i].host_depth_source ? transfers[i].host_depth_source->key().key : 0u,
              expected[i].host_depth_source)
        << "step " << step;
  }
}

TEST_F(RenderTargetCacheTest, RandomUpdatesAndOwnershipChangesMatchATileModel) {
  RecordingRenderTargetCache::Options options;
  options.depth_encoding_differs[1] = true;  // float24 depth is stored differently on the host
  auto cache = Make(options);
  TileModel model;
  // The fixed seed repeats the same 3000 steps on each run, so a step number in a failure can be
  // reproduced.
  std::mt19937 random(1234);
  auto pick = [&random](uint32_t n) { return uint32_t(random() % n); };
  for (int step = 0; step < 3000; ++step) {
    const uint32_t pitch_pixels = 80 * (1 + pick(20));
    const uint32_t pitch_tiles = pitch_pixels / 80;
    const uint32_t base = pick(2048);
    const bool is_depth = pick(3) == 0;
    const uint32_t format = is_depth ? pick(2) : std::array<uint32_t, 4>{0, 4, 7, 15}[pick(4)];
    const RenderTargetKey key = RenderTargetKey::Make(base, pitch_tiles, 0, is_depth, format);
    // Mirrors the option set above: depth format 1 is the one with a separate host encoding.
    const bool differ = is_depth && format == 1;
    if (pick(2)) {
      // Update with one target of height 16 x (1 to 40) rows.
      const uint32_t rows = 1 + pick(40);
      SetHeight(rows * 16);
      registers_.Set(reg::RB_SURFACE_INFO, pitch_pixels);
      registers_.Set(reg::RB_MODECONTROL, 4);
      if (is_depth) {
        registers_.Set(reg::RB_DEPTH_INFO, base | (format << 16));
      } else {
        registers_.Set(reg::RB_COLOR_INFO, base | (format << 16));
      }
      // One target per draw: depth draws pass a colour mask of 0 and colour draws a depth control
      // of 0. The expected transfers then belong to a single slot.
      ASSERT_TRUE(cache->Update(true, is_depth ? 0x6 : 0, is_depth ? 0 : 0xF, *shader_)) << step;
      // Tile rows times pitch, doubled at 64 bpp. The largest draw here is 40 x 20 x 2 = 1600
      // tiles, so the cap is not reached on this path.
      const uint32_t length = std::min(2048u, rows * pitch_tiles * (key.Is64bpp() ? 2 : 1));
      auto expected = model.Change(key, 0, length, differ);
      ExpectSameTransfers(cache->GetLastUpdateTransfers()[is_depth ? 0 : 1], expected, step);
    } else {
      // The target is created before it takes tiles, so that a later transfer out of them has a
      // source to point at.
      cache->GetOrCreateRenderTarget(key);
      const uint32_t start = pick(64);
      // Lengths run from 0, which must change nothing, to 2099, which goes past the whole map and
      // has to be capped.
      const uint32_t length = pick(3) == 0 ? pick(2100) : pick(200);
      std::vector<RenderTargetCache::Transfer> transfers;
      cache->ChangeOwnership(key, start, length, &transfers);
      auto expected = model.Change(key, start, length, differ);
      ExpectSameTransfers(transfers, expected, step);
    }
    ExpectMatchesModel(*cache, model, step);
    // Stops at the first bad step. The helpers' ASSERTs return to this loop, and later steps would
    // only repeat the mismatch.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST_F(RenderTargetCacheTest, ResolveClearAndDumps) {
  auto cache = Make();
  draw_state::ResolveRequest request;
  request.rb_copy_control = 1u << 8;  // clear colour 0
  request.color_base_tile = 100;
  request.color_layout.value = 16 | ((100u + 16u + 1u) << 13);  // one tile row and one tile in
  request.coordinates.value = (20u << 5) | 2;                    // 160 wide from 16 pixels into the tile
  request.height_8px = 4;
  Rectangle rectangle;
  RenderTarget *depth = nullptr, *color = nullptr;
  std::vector<RenderTargetCache::Transfer> depth_transfers, color_transfers;
  // An earlier owner of the tiles: its data outside the cleared rectangle moves.
  const RenderTargetKey earlier = RenderTargetKey::Make(100, 16, 0, false, 6);
  cache->GetOrCreateRenderTarget(earlier);
  cache->ChangeOwnership(earlier, 0, 64, nullptr);
  ASSERT_TRUE(cache->PrepareHostRenderTargetsResolveClear(request, rectangle, depth, depth_transfers, color,
                                                          color_transfers));
  // Tile 117 is 17 tiles from the base: row 1, column 1 at pitch 16. That puts x at 80 + 16 = 96
  // and y at 16, with a width of 20 x 8 = 160 and a height of 4 x 8 = 32.
  EXPECT_EQ(rectangle, (Rectangle{96, 16, 160, 32}));
  EXPECT_EQ(depth, nullptr);
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->key(), RenderTargetKey::Make(100, 16, 0, false, 0));
  ASSERT_EQ(color_transfers.size(), 1u);
  // The rectangle touches columns 1 to 3 of tile rows 1 and 2. Its first tile is 17 and its last 2
  // x 16 + 3 = 35, so the range ends at 36. Tiles between the two rows are inside the range but
  // outside the rectangle, which is why the earlier owner's data must move.
  EXPECT_EQ(color_transfers[0].start_tiles, 100u + 17u);
  EXPECT_EQ(color_transfers[0].end_tiles, 100u + 16u * 2 + 4u);  // up to the tile of the last pixel
  // Nothing cleared: false.
  request.rb_copy_control = 0;
  EXPECT_FALSE(cache->PrepareHostRenderTargetsResolveClear(request, rectangle, depth, depth_transfers, color,
                                                           color_transfers));

  // Dumps: tiles 100 .. of rows of 16 with a row length of 4.
  std::vector<RenderTargetCache::ResolveCopyDumpRectangle> rectangles;
  std::vector<RenderTargetCache::ResolveCopyDispatch> dispatches;
  // Three rows of four tiles start at 100, 116 and 132, one pitch of 16 apart, all within tiles
  // the earlier calls gave an owner.
  cache->GetResolveCopyDispatchesToDump(100, 4, 3, 16, rectangles, dispatches);
  ASSERT_FALSE(rectangles.empty());
  for (const auto& r : rectangles) EXPECT_NE(r.render_target, nullptr);
  uint32_t tiles = 0;
  for (const auto& d : dispatches) tiles += d.width_tiles * d.height_tiles;
  EXPECT_EQ(tiles, 12u);  // every tile of the three rows of four, once
  // A row length of 0 gives no rectangles, and the ones left in the vector by the previous call
  // must be cleared.
  cache->GetResolveCopyRectanglesToDump(100, 0, 3, 16, rectangles);
  EXPECT_TRUE(rectangles.empty());
}

TEST_F(RenderTargetCacheTest, HostDepthStoreAndInterlockHelpers) {
  RecordingRenderTargetCache::Options options;
  options.scale_x = 2;
  options.scale_y = 3;
  auto cache = Make(options);
  uint32_t constant, gx, gy;
  // The constant packs units of 8 pixels: x = 16 / 8 = 2, y = 8 / 8 = 1 at bit 10, and width 80 /
  // 8 - 1 = 9 at bit 20. The groups count scaled samples: 2 x 2 x 80 = 320 across needs 5 groups
  // of 64, and 3 x 2 x 16 = 96 down needs 12 groups of 8.
  cache->GetHostDepthStoreRectangleDispatch({16, 8, 80, 16}, 2, constant, gx, gy);
  EXPECT_EQ(constant, 2u | (1u << 10) | (9u << 20));
  EXPECT_EQ(gx, (2u * 2 * 80 + 63) / 64);
  EXPECT_EQ(gy, 3u * 2 * 16 / 8);
  EXPECT_EQ(cache->GetHostDepthStoreRenderTargetConstant(16, true), 16u | (2u << 10) | (3u << 13) | (1u << 16));

  using F = xenos::ColorRenderTargetFormat;
  // The low four bits repeat the format and the bits above are flags. Bit 4 is set for formats 5
  // and 15, which span two 32-bit words, and clear for 0 and 3.
  EXPECT_EQ(RenderTargetCache::AddPSIColorFormatFlags(F(0)), 0x60u);
  EXPECT_EQ(RenderTargetCache::AddPSIColorFormatFlags(F(5)), 0x75u);
  EXPECT_EQ(RenderTargetCache::AddPSIColorFormatFlags(F(3)), 0x43u);
  EXPECT_EQ(RenderTargetCache::AddPSIColorFormatFlags(F(15)), 0x1Fu);
  // A keep mask has ones where the old data stays. Writing components 0 and 2 of four bytes frees
  // bytes 0 and 2, which leaves 0xFF00FF00.
  auto masks = RenderTargetCache::GetPSIColorClampsAndKeepMasks(F(0), 0b0101);
  EXPECT_EQ(masks.keep_mask_low, 0xFF00FF00u);
  EXPECT_EQ(masks.clamp_rgb_high, 1.0f);
  // The three 10-bit components are written, so only the top two bits are kept.
  masks = RenderTargetCache::GetPSIColorClampsAndKeepMasks(F(3), 0b0111);
  EXPECT_EQ(masks.keep_mask_low, 0xC0000000u);
  EXPECT_EQ(masks.clamp_rgb_high, 31.875f);
  // Four 16-bit components over two words: component 0 is the low half of the first word and
  // component 3 the high half of the second.
  masks = RenderTargetCache::GetPSIColorClampsAndKeepMasks(F(5), 0b1001);
  EXPECT_EQ(masks.keep_mask_low, 0xFFFF0000u);
  EXPECT_EQ(masks.keep_mask_high, 0x0000FFFFu);
  // Format 4 has no components 2 and 3, so a mask naming just those writes nothing and both words
  // are kept.
  masks = RenderTargetCache::GetPSIColorClampsAndKeepMasks(F(4), 0b1100);
  EXPECT_EQ(masks.keep_mask_low, 0xFFFFFFFFu);
  EXPECT_EQ(masks.keep_mask_high, 0xFFFFFFFFu);
  // Component 1 of format 15 fills the whole second word, so the first is kept in full. The lower
  // clamp comes back as NaN.
  masks = RenderTargetCache::GetPSIColorClampsAndKeepMasks(F(15), 0b0010);
  EXPECT_EQ(masks.keep_mask_low, 0xFFFFFFFFu);
  EXPECT_EQ(masks.keep_mask_high, 0u);
  EXPECT_TRUE(std::isnan(masks.clamp_rgb_low));
  // Format 8 keeps the low word untouched even when all four components are asked for.
  masks = RenderTargetCache::GetPSIColorClampsAndKeepMasks(F(8), 0b1111);
  EXPECT_EQ(masks.keep_mask_low, 0xFFFFFFFFu);

  // The interlock path asks for a barrier when a target overlaps another's tiles.
  RecordingRenderTargetCache::Options interlock;
  interlock.path = RenderTargetPath::kPixelShaderInterlock;
  auto psi = Make(interlock);
  registers_.Set(reg::RB_COLOR_INFO, 0);
  ASSERT_TRUE(psi->Update(true, 0, 0xF, *shader_));
  EXPECT_EQ(psi->barriers, 0u);
  // On this path the cache tracks ownership but creates no host targets, and none is reported as
  // bound further down.
  EXPECT_TRUE(psi->created.empty());
  // The same base with another format makes a different key over the same tiles, which counts as
  // an overlap.
  registers_.Set(reg::RB_COLOR_INFO, 0 | (15u << 16));
  ASSERT_TRUE(psi->Update(true, 0, 0xF, *shader_));
  EXPECT_EQ(psi->barriers, 1u);
  EXPECT_EQ(psi->GetLastUpdateBoundRenderTargets(), 0u);
  psi->PixelShaderInterlockFullEDRAMBarrierPlaced();
  // Placing the full barrier clears the owners, and the map falls back to one range over all
  // tiles.
  EXPECT_EQ(psi->ownership_ranges().size(), 1u);
}

}  // namespace
}  // namespace qel::gpu
