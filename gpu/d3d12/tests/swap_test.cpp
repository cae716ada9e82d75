// The swap on lavapipe: a source texture through IssueSwap and its refresher
// into a guest output texture owned by a test presenter, read back against
// the gamma ramp and FXAA 3.11 computed on the CPU; the screen aspect; and
// the frames of swaps that have nothing to present.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gpu/core/presenter.h"
#include "gpu/core/registers.h"
#include "gpu/d3d12/d3d12_guest_output.h"
#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "gpu/d3d12/tests/committed_scaled_resolve_device.h"

namespace qel::gpu::d3d12 {
namespace {

namespace reg = xenos::reg;
using testing::D3D12CommandProcessorTest;

// A presenter whose guest output is one texture of the test's.
class TexturePresenter final : public testing::StubPresenter {
 public:
  using StubPresenter::StubPresenter;
  // Runs the refresher at once on the caller's thread. The refresher reports the output's depth
  // through the context into is_8bpc, so the value is copied only after it returns. The size is
  // noted first and is kept even if the refresher fails.
  bool RefreshGuestOutputImpl(uint32_t, uint32_t width, uint32_t height, GuestOutputRefresher& refresher,
                              bool& is_8bpc) override {
    sizes.emplace_back(width, height);
    D3D12GuestOutputRefreshContext context(is_8bpc, output);
    const bool result = refresher(context);
    last_is_8bpc = is_8bpc;
    return result;
  }

  // Not owned: MakeTextures points it at the fixture's output texture, which has to stay alive
  // across the swaps.
  ID3D12Resource* output = nullptr;
  bool last_is_8bpc = false;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
};

// FXAA 3.11's quality algorithm with one preset's parameters, over an image
// of RGB and luma, sampled bilinearly with clamping as the shader's sampler.
struct FxaaPreset {
  // A pixel is an edge when its local luma range reaches edge_threshold times the local maximum,
  // but at least edge_threshold_min, which keeps dark areas from being blended for tiny
  // differences. The subpix factor scales the blending of details smaller than a pixel.
  float subpix, edge_threshold, edge_threshold_min;
  // Distances in texels, added one after another as the search walks along an edge. The first is
  // the offset of the first sample. The normal preset reaches 20.5 texels to each side, the
  // extreme one 28.5.
  std::vector<float> steps;
};
const FxaaPreset kFxaaNormal = {0.75f, 0.166f, 0.0833f, {1.0f, 1.5f, 2.0f, 4.0f, 12.0f}};
const FxaaPreset kFxaaExtreme = {
    1.0f, 0.063f, 0.0312f, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.5f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 4.0f, 8.0f}};

using Rgba = std::array<float, 4>;

// Renders one pixel at a time from an image whose fourth channel holds luma rather than alpha.
// Sample stands in for the bilinear sampler and Pixel follows the algorithm's steps on top of it.
class FxaaReference {
 public:
  FxaaReference(const std::vector<Rgba>& image, uint32_t width, uint32_t height)
      : image_(image), width_(width), height_(height) {}

  Rgba Sample(float u, float v) const {
    // Texel centres lie at half coordinates. The centre of pixel 5 gives x = 5 with no weight on
    // its neighbour, while half a texel further gives the mean of texels 5 and 6.
    const float x = u * float(width_) - 0.5f, y = v * float(height_) - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = x - x0, fy = y - y0;
    const auto at = [&](int tx, int ty) -> const Rgba& {
      // Each of the four texels is clamped by itself, so a sample past the border repeats the edge
      // texel, and -1 becomes 0.
      return image_[size_t(std::clamp(ty, 0, int(height_) - 1)) * width_ +
                    size_t(std::clamp(tx, 0, int(width_) - 1))];
    };
    Rgba out;
    for (int c = 0; c < 4; ++c) {
      out[c] = (at(int(x0), int(y0))[c] * (1 - fx) + at(int(x0) + 1, int(y0))[c] * fx) * (1 - fy) +
               (at(int(x0), int(y0) + 1)[c] * (1 - fx) + at(int(x0) + 1, int(y0) + 1)[c] * fx) * fy;
    }
    return out;
  }

  // The pixel's RGB; `blended` tells whether the pixel passed the edge test.
  Rgba Pixel(uint32_t px, uint32_t py, const FxaaPreset& p, bool& blended) const {
    const float rx = 1.0f / float(width_), ry = 1.0f / float(height_);
    float mx = (float(px) + 0.5f) * rx, my = (float(py) + 0.5f) * ry;
    const Rgba rgby_m = Sample(mx, my);
    const float luma_m = rgby_m[3];
    float luma_s = Sample(mx, my + ry)[3], luma_e = Sample(mx + rx, my)[3];
    float luma_n = Sample(mx, my - ry)[3], luma_w = Sample(mx - rx, my)[3];
    const float range_max = std::max({luma_s, luma_m, luma_e, luma_n, luma_w});
    const float range_min = std::min({luma_s, luma_m, luma_e, luma_n, luma_w});
    const float range = range_max - range_min;
    // With the normal preset, a local maximum of 1.0 asks for a range of 0.166, while one of 0.4
    // would ask for 0.0664 and gets the floor of 0.0833. A range equal to the limit counts as an
    // edge. Both presets have a floor above zero, so the division by the range further down can't
    // be by zero.
    blended = !(range < std::max(p.edge_threshold_min, range_max * p.edge_threshold));
    if (!blended) return {rgby_m[0], rgby_m[1], rgby_m[2], 1.0f};
    const float luma_nw = Sample(mx - rx, my - ry)[3], luma_se = Sample(mx + rx, my + ry)[3];
    const float luma_ne = Sample(mx + rx, my - ry)[3], luma_sw = Sample(mx - rx, my + ry)[3];
    const float luma_ns = luma_n + luma_s, luma_we = luma_w + luma_e;
    const float subpix_rcp_range = 1.0f / range;
    const float subpix_nswe = luma_ns + luma_we;
    // Second differences: north plus south minus twice the middle is large where luma changes
    // vertically, which means a horizontal edge. The lines through the pixel count twice and those
    // beside it once when the two directions are compared.
    const float edge_horz1 = -2.0f * luma_m + luma_ns, edge_vert1 = -2.0f * luma_m + luma_we;
    const float luma_nese = luma_ne + luma_se, luma_nwne = luma_nw + luma_ne;
    const float edge_horz2 = -2.0f * luma_e + luma_nese, edge_vert2 = -2.0f * luma_n + luma_nwne;
    const float luma_nwsw = luma_nw + luma_sw, luma_swse = luma_sw + luma_se;
    const float edge_horz4 = std::abs(edge_horz1) * 2.0f + std::abs(edge_horz2);
    const float edge_vert4 = std::abs(edge_vert1) * 2.0f + std::abs(edge_vert2);
    const float edge_horz3 = -2.0f * luma_w + luma_nwsw, edge_vert3 = -2.0f * luma_s + luma_swse;
    const float edge_horz = std::abs(edge_horz3) + edge_horz4, edge_vert = std::abs(edge_vert3) + edge_vert4;
    const float subpix_nwswnese = luma_nwsw + luma_nese;
    float length_sign = rx;
    // A tie is taken as a horizontal edge.
    const bool horz_span = edge_horz >= edge_vert;
    const float subpix_a = subpix_nswe * 2.0f + subpix_nwswnese;
    // From here on luma_n and luma_s mean the two neighbours across the edge. For a vertical edge
    // they are replaced by west and east, so the code below serves both directions.
    if (!horz_span) luma_n = luma_w;
    if (!horz_span) luma_s = luma_e;
    if (horz_span) length_sign = ry;
    // A low-pass of the eight neighbours minus the middle: the four direct ones weigh 2 and the
    // corners 1, which is 12 in all. The larger the difference is against the local range, the
    // more the pixel stands out alone.
    const float subpix_b = subpix_a * (1.0f / 12.0f) - luma_m;
    const float gradient_n = luma_n - luma_m, gradient_s = luma_s - luma_m;
    float luma_nn = luma_n + luma_m;
    const float luma_ss = luma_s + luma_m;
    // The steeper side is the one the edge lies on. A tie goes to north or west, and length_sign
    // turns negative to point there.
    const bool pair_n = std::abs(gradient_n) >= std::abs(gradient_s);
    const float gradient = std::max(std::abs(gradient_n), std::abs(gradient_s));
    if (pair_n) length_sign = -length_sign;
    const float subpix_c = std::clamp(std::abs(subpix_b) * subpix_rcp_range, 0.0f, 1.0f);
    float bx = mx, by = my;
    const float off_x = horz_span ? rx : 0.0f, off_y = horz_span ? 0.0f : ry;
    // The search runs on the border between the two rows or columns. Half a texel across the edge,
    // one bilinear sample returns the mean of both sides.
    if (!horz_span) bx += length_sign * 0.5f;
    if (horz_span) by += length_sign * 0.5f;
    float nx = bx - off_x * p.steps[0], ny = by - off_y * p.steps[0];
    float qx = bx + off_x * p.steps[0], qy = by + off_y * p.steps[0];
    const float subpix_d = -2.0f * subpix_c + 3.0f;
    float luma_end_n = Sample(nx, ny)[3];
    const float subpix_e = subpix_c * subpix_c;
    float luma_end_p = Sample(qx, qy)[3];
    // The sum of the two lumas across the chosen edge. Half of it is the edge's mean, which is
    // subtracted from the samples of the search so that their sign tells the side.
    if (!pair_n) luma_nn = luma_ss;
    // The search stops at an end once the luma there differs from the edge's mean by at least a
    // quarter of the gradient.
    const float gradient_scaled = gradient * 0.25f;
    const float luma_mm = luma_m - luma_nn * 0.5f;
    // The smooth curve c * c * (3 - 2c), squared further down. For c = 0.5 it gives 0.5, then
    // 0.25, and with the normal preset's factor of 0.75 an offset of 0.1875 texels.
    const float subpix_f = subpix_d * subpix_e;
    const bool luma_m_lt_zero = luma_mm < 0.0f;
    luma_end_n -= luma_nn * 0.5f;
    luma_end_p -= luma_nn * 0.5f;
    bool done_n = std::abs(luma_end_n) >= gradient_scaled, done_p = std::abs(luma_end_p) >= gradient_scaled;
    // Both ends move outwards until each has found its stop. An end that is done keeps its
    // position and its luma. The last step is still added to the distance but not sampled, so an
    // end that never stopped is judged by the luma of the step before it.
    for (size_t i = 1; i < p.steps.size(); ++i) {
      if (!done_n) nx -= off_x * p.steps[i], ny -= off_y * p.steps[i];
      if (!done_p) qx += off_x * p.steps[i], qy += off_y * p.steps[i];
      if (done_n && done_p) break;
      if (i + 1 == p.steps.size()) break;
      if (!done_n) luma_end_n = Sample(nx, ny)[3] - luma_nn * 0.5f;
      if (!done_p) luma_end_p = Sample(qx, qy)[3] - luma_nn * 0.5f;
      done_n = std::abs(luma_end_n) >= gradient_scaled;
      done_p = std::abs(luma_end_p) >= gradient_scaled;
    }
    float dst_n = mx - nx, dst_p = qx - mx;
    if (!horz_span) dst_n = my - ny, dst_p = qy - my;
    // An end counts only if the luma there lies on the other side of the edge's mean than the
    // pixel's own. Otherwise the pixel is on the side of the edge that needs no shift.
    const bool good_span_n = (luma_end_n < 0.0f) != luma_m_lt_zero;
    const bool good_span_p = (luma_end_p < 0.0f) != luma_m_lt_zero;
    const float span_length_rcp = 1.0f / (dst_p + dst_n);
    const bool direction_n = dst_n < dst_p;
    const float dst = std::min(dst_n, dst_p);
    const bool good_span = direction_n ? good_span_n : good_span_p;
    const float subpix_g = subpix_f * subpix_f;
    // The shift falls from half a texel at the near end of the span to nothing in its middle. With
    // ends 2 and 6 texels away it is 0.5 - 2 / 8 = 0.25.
    const float pixel_offset = dst * -span_length_rcp + 0.5f;
    const float subpix_h = subpix_g * p.subpix;
    const float pixel_offset_subpix = std::max(good_span ? pixel_offset : 0.0f, subpix_h);
    // The position moves only across the edge. The bilinear sample taken there does the actual
    // blending.
    if (!horz_span) mx += pixel_offset_subpix * length_sign;
    if (horz_span) my += pixel_offset_subpix * length_sign;
    const Rgba result = Sample(mx, my);
    return {result[0], result[1], result[2], 1.0f};
  }

 private:
  // A reference, not a copy: the image has to outlive this object.
  const std::vector<Rgba>& image_;
  uint32_t width_, height_;
};

// Runs what the core queued for its thread, which the test's thread stands
// in for.
class SwapProcessor final : public D3D12CommandProcessor {
 public:
  using D3D12CommandProcessor::D3D12CommandProcessor;
  using D3D12CommandProcessor::RunPendingFns;
};

class SwapTest : public D3D12CommandProcessorTest {
 protected:
  void SetUp() override {
    D3D12CommandProcessorTest::SetUp();
    // Takes the place of the processor used by the base fixture. The FXAA test casts processor_ to
    // SwapProcessor and depends on this line.
    processor_ = std::make_unique<SwapProcessor>(driver_, TitleInfo{}, memory_, watch_, interrupts_);
    presenter_ = std::make_unique<TexturePresenter>(driver_);
    processor_->SetSwapPresenter(presenter_.get());
    // The lambda reads the fixture's fields when a swap asks for its texture, so a test can change
    // the reported guest size between swaps without making a new texture. Until MakeTextures has
    // run there is no source, and the swap gets null.
    processor_->SetSwapTextureRequest([this](D3D12_SHADER_RESOURCE_VIEW_DESC& srv, xenos::TextureFormat& format,
                                             uint32_t& width, uint32_t& height) -> ID3D12Resource* {
      if (!source_) return nullptr;
      srv = {};
      srv.Format = source_format_;
      srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
      srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
      srv.Texture2D.MipLevels = 1;
      format = guest_format_;
      width = width_;
      height = height_;
      return source_.Get();
    });
  }
  void TearDown() override {
    if (processor_) {
      // The lambda holds this fixture and the processor a plain pointer to the presenter, so both
      // are taken back before anything they refer to goes away.
      processor_->SetSwapTextureRequest(nullptr);
      processor_->SetSwapPresenter(nullptr);
      // The current submission has not ended yet, so the one before it is the last that may still
      // use the textures released below.
      if (set_up_) processor_->CheckSubmissionFence(processor_->GetCurrentSubmission() - 1);
    }
    // Before the device goes.
    source_.Reset();
    output_.Reset();
    D3D12CommandProcessorTest::TearDown();
    presenter_.reset();
  }

  // Uses the size the fixture has at this moment. A test has to set width_ and height_ before
  // MakeTextures.
  ComPtr<ID3D12Resource> CreateTexture(DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state) {
    return testing::CreateTexture2D(provider().GetDevice(), width_, height_, format, flags, state);
  }

  // The source (32-bit texels, RGBA8 or 10:10:10:2) in the state the texture
  // cache leaves a swap texture in, and the guest output texture.
  void MakeTextures(const std::vector<uint32_t>& texels, DXGI_FORMAT format, xenos::TextureFormat guest_format) {
    source_format_ = format;
    guest_format_ = guest_format;
    source_ = CreateTexture(format, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
    // Starts in the state that ReadOutput expects to find it in and puts it back into, so several
    // swaps and reads can follow one another.
    output_ = CreateTexture(DXGI_FORMAT_R10G10B10A2_UNORM, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                            D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    ASSERT_TRUE(source_ && output_);
    presenter_->output = output_.Get();
    ComPtr<ID3D12Resource> upload = CreateBuffer(texels.size() * 4, D3D12_HEAP_TYPE_UPLOAD);
    void* mapping = nullptr;
    ASSERT_TRUE(SUCCEEDED(upload->Map(0, nullptr, &mapping)));
    std::memcpy(mapping, texels.data(), texels.size() * 4);
    upload->Unmap(0, nullptr);
    testing::OpenList list = OpenCommandList();
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = source_.Get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = upload.Get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    from.PlacedFootprint.Footprint = {format, width_, height_, 1, width_ * 4};
    // D3D12 wants the rows of a buffer-to-texture copy at multiples of 256 bytes. Widths of 64 and
    // 256 give 256 and 1024 bytes; a width of 32 would give 128 and fail here.
    ASSERT_EQ(width_ * 4 % D3D12_TEXTURE_DATA_PITCH_ALIGNMENT, 0u);
    list.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    const D3D12_RESOURCE_BARRIER barrier = MakeTransitionBarrier(source_.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                                                      D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    list.list->ResourceBarrier(1, &barrier);
    // The upload buffer is released when this method returns, so the copy has to be finished by
    // then.
    ASSERT_TRUE(SubmitAndWait(list.list.Get()));
  }

  // The guest output, once the processor's submissions have completed, as
  // 10-bit red, green, blue per pixel.
  std::vector<std::array<int, 3>> ReadOutput() {
    processor_->CheckSubmissionFence(processor_->GetCurrentSubmission() - 1);
    const uint32_t pitch = width_ * 4;
    ComPtr<ID3D12Resource> readback = CreateBuffer(uint64_t{pitch} * height_, D3D12_HEAP_TYPE_READBACK);
    testing::OpenList list = OpenCommandList();
    D3D12_RESOURCE_BARRIER barrier = MakeTransitionBarrier(output_.Get(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                                D3D12_RESOURCE_STATE_COPY_SOURCE);
    list.list->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = output_.Get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = readback.Get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint.Footprint = {DXGI_FORMAT_R10G10B10A2_UNORM, width_, height_, 1, pitch};
    list.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    // The same barrier reversed: the next swap has to find the texture in the state it was created
    // in.
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    list.list->ResourceBarrier(1, &barrier);
    if (!SubmitAndWait(list.list.Get())) return {};
    const std::vector<uint8_t> bytes = ReadBack(readback.Get(), size_t{pitch} * height_);
    std::vector<std::array<int, 3>> out(size_t{width_} * height_);
    for (size_t i = 0; i < out.size(); ++i) {
      uint32_t texel;
      std::memcpy(&texel, &bytes[i * 4], 4);
      // Red is in the lowest 10 bits. The shift binds tighter than the mask, so each channel is
      // moved down first and then cut to 10 bits.
      out[i] = {int(texel & 0x3FF), int(texel >> 10 & 0x3FF), int(texel >> 20 & 0x3FF)};
    }
    return out;
  }

  void WriteTable(uint32_t (*entry)(uint32_t)) {
    // The index is written once, and each colour write then moves on to the next entry, so the 256
    // writes fill the table in order. The mask of 7 enables all three channels.
    processor_->WriteRegister(reg::DC_LUT_RW_INDEX, 0);
    processor_->WriteRegister(reg::DC_LUT_WRITE_EN_MASK, 7);
    for (uint32_t i = 0; i < 256; ++i) processor_->WriteRegister(reg::DC_LUT_30_COLOR, entry(i));
  }
  // An identity ramp: entry i holds i scaled to 10 bits in every channel.
  static uint32_t IdentityEntry(uint32_t i) {
    // Rounds to the nearest level: 128 gives 131071 / 255 = 514, and the ends stay exact at 0 and
    // 1023.
    const uint32_t v = (i * 1023 + 127) / 255;
    return v << 20 | v << 10 | v;
  }
  // A ramp that tells the channels apart.
  static uint32_t MixedEntry(uint32_t i) { return (1023 - 4 * i) << 20 | (4 * i) << 10 | ((i * 7) & 0x3FF); }

  // The size of the textures when they are made and also the guest size reported to a swap. The
  // scaled test sets the two apart by changing these fields in between.
  uint32_t width_ = 64, height_ = 4;
  DXGI_FORMAT source_format_ = DXGI_FORMAT_R8G8B8A8_UNORM;
  xenos::TextureFormat guest_format_ = xenos::TextureFormat::k_8_8_8_8;
  ComPtr<ID3D12Resource> source_;
  ComPtr<ID3D12Resource> output_;
  std::unique_ptr<TexturePresenter> presenter_;
};

// Every 8-bit level through the table, and every 10-bit level through the
// piecewise linear ramp (bases i * 512, deltas 448), exact.
TEST_F(SwapTest, TheRampsThroughTheRefresherMatchTheCpu) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  {
    SCOPED_TRACE("table");
    std::vector<uint32_t> texels(size_t{width_} * height_);
    for (uint32_t i = 0; i < texels.size(); ++i) {
      // Red runs through all 256 levels, green through the same levels in another order, as 7 is
      // odd, and blue backwards. Texel 1 holds 1, 10 and 254, so mixed up channels don't compare
      // equal.
      const uint32_t x = i & 0xFF;
      texels[i] = x | ((x * 7 + 3) & 0xFF) << 8 | (255 - x) << 16 | 0xFFu << 24;
    }
    MakeTextures(texels, DXGI_FORMAT_R8G8B8A8_UNORM, xenos::TextureFormat::k_8_8_8_8);
    WriteTable(MixedEntry);
    processor_->IssueSwap(0, width_, height_);
    EXPECT_TRUE(presenter_->last_is_8bpc);
    // The argument picks the ramp: false asks about the 256-entry table, true about the piecewise
    // linear one.
    EXPECT_TRUE(processor_->IsGammaRampUpToDate(false));
    const auto output = ReadOutput();
    ASSERT_EQ(output.size(), texels.size());
    for (size_t i = 0; i < texels.size(); ++i) {
      // Each channel looks up an entry with its own level and takes only its own field from it.
      // Level 1 gives 1019 in red, 4 in green and 7 in blue.
      const uint32_t entry[3] = {MixedEntry(texels[i] & 0xFF), MixedEntry(texels[i] >> 8 & 0xFF),
                                 MixedEntry(texels[i] >> 16 & 0xFF)};
      const std::array<int, 3> expected = {int(entry[0] >> 20 & 0x3FF), int(entry[1] >> 10 & 0x3FF),
                                           int(entry[2] & 0x3FF)};
      ASSERT_EQ(output[i], expected) << "pixel " << i;
    }
  }
  {
    SCOPED_TRACE("piecewise linear");
    // 256 by 4 pixels are 1024 texels, one for each 10-bit level.
    width_ = 256;
    std::vector<uint32_t> texels(size_t{width_} * height_);
    for (uint32_t i = 0; i < texels.size(); ++i) {
      texels[i] = (i & 0x3FF) | ((1023 - (i & 0x3FF)) << 10) | (((i * 7) & 0x3FF) << 20) | 3u << 30;
    }
    MakeTextures(texels, DXGI_FORMAT_R10G10B10A2_UNORM, xenos::TextureFormat::k_2_10_10_10);
    processor_->WriteRegister(reg::DC_LUT_RW_INDEX, 0);
    processor_->WriteRegister(reg::DC_LUT_WRITE_EN_MASK, 7);
    for (uint32_t i = 0; i < 128; ++i) {
      // One write per channel, three for each of the 128 segments, with the base in the low 16
      // bits and the delta in the high ones.
      for (int c = 0; c < 3; ++c) processor_->WriteRegister(reg::DC_LUT_PWL_DATA, 448u << 16 | (i * 512));
    }
    EXPECT_FALSE(processor_->IsGammaRampUpToDate(true));
    processor_->IssueSwap(0, width_, height_);
    EXPECT_FALSE(presenter_->last_is_8bpc);
    const auto output = ReadOutput();
    ASSERT_EQ(output.size(), texels.size());
    // The upper 7 bits of a level pick the segment and the lower 3 the eighths of its delta. Level
    // 9 is segment 1 plus one eighth: 512 + 448 / 8 = 568, which is then scaled and capped at 1.
    const auto reference = [](uint32_t v) {
      const float value = std::min((float((v >> 3) * 512) + float((v & 7) * 448) * 0.125f) *
                                       std::bit_cast<float>(0x37802008u),
                                   1.0f);
      return int(std::lround(value * 1023.0f));
    };
    for (size_t i = 0; i < texels.size(); ++i) {
      const std::array<int, 3> expected = {reference(texels[i] & 0x3FF), reference(texels[i] >> 10 & 0x3FF),
                                           reference(texels[i] >> 20 & 0x3FF)};
      ASSERT_EQ(output[i], expected) << "pixel " << i;
    }
  }
}

// The ramp's copies of the last swap: {source offset, destination offset,
// byte count} from the upload buffer into the ramp buffer.
std::vector<std::array<uint64_t, 3>> RampCopies(D3D12CommandProcessor& processor) {
  std::vector<std::array<uint64_t, 3>> copies;
  const auto& words = processor.GetDeferredCommandList().words();
  for (size_t i = 0; i < words.size(); i += 1 + (words[i] >> 32)) {
    // Other buffer copies may be in the list too. The first payload word is the destination
    // resource, and only copies into the ramp buffer are taken.
    if ((words[i] & 0xFF) == uint64_t(RecordedCommandList::Kind::kCopyBufferRegion) &&
        words[i + 1] == uint64_t(reinterpret_cast<uintptr_t>(processor.GetGammaRampBuffer()))) {
      copies.push_back({words[i + 4], words[i + 2], words[i + 5]});
    }
  }
  return copies;
}

// A ramp rewritten between two swaps is uploaded once, into the slot of the
// swap's frame; an unchanged one is not uploaded again.
TEST_F(SwapTest, ARewrittenRampIsUploadedOnceIntoTheFramesSlot) {
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  MakeTextures(std::vector<uint32_t>(size_t{width_} * height_, 0xFF808080u), DXGI_FORMAT_R8G8B8A8_UNORM,
               xenos::TextureFormat::k_8_8_8_8);
  WriteTable(MixedEntry);
  constexpr uint64_t kSlot = D3D12CommandProcessor::kGammaRampSize;
  // Read before the swap, because the swap closes the frame and the number moves on. The upload
  // buffer has three slots used in turn: frame 4 writes slot 1, so its copy starts at kSlot.
  uint64_t frame = processor_->GetCurrentFrame();
  processor_->IssueSwap(0, width_, height_);
  EXPECT_EQ(RampCopies(*processor_), (std::vector<std::array<uint64_t, 3>>{{frame % 3 * kSlot, 0, 1024}}));
  processor_->IssueSwap(0, width_, height_);
  EXPECT_TRUE(RampCopies(*processor_).empty());
  // Changing a single entry makes the whole table stale: the next swap copies all 1024 bytes,
  // which are 256 entries of 4 bytes.
  processor_->WriteRegister(reg::DC_LUT_RW_INDEX, 5);
  processor_->WriteRegister(reg::DC_LUT_30_COLOR, 0x3FFFFFFF);
  EXPECT_FALSE(processor_->IsGammaRampUpToDate(false));
  frame = processor_->GetCurrentFrame();
  processor_->IssueSwap(0, width_, height_);
  EXPECT_EQ(RampCopies(*processor_), (std::vector<std::array<uint64_t, 3>>{{frame % 3 * kSlot, 0, 1024}}));
  // Entry 5 starts 20 bytes into the slot. All of its channels are now at their maximum, so its
  // lowest byte is 0xFF whichever channel is stored there.
  EXPECT_EQ(processor_->GetGammaRampUploadMapping()[frame % 3 * kSlot + 5 * 4], 0xFF);
}

// A picture with a shallow edge (long spans for the edge search), a steep
// one and a thin vertical line, through the identity table and FXAA: each
// preset against the CPU rendering of FXAA 3.11 over the gamma pass's
// output as its 16-bit texture holds it, within one 10-bit step.
TEST_F(SwapTest, FxaaAndItsExtremeFormMatchTheCpuRendering) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  width_ = 64;
  height_ = 16;
  std::vector<uint32_t> texels(size_t{width_} * height_);
  for (uint32_t y = 0; y < height_; ++y) {
    for (uint32_t x = 0; x < width_; ++x) {
      // The later conditions win: the white area covers the two-coloured background, and the black
      // column at x = 20 covers both. In column 0 the background changes between rows 3 and 4.
      uint32_t texel = float(y) > float(x) * 0.15f + 3.0f ? 0x00D0A030 : 0x00102060;
      if (x > 40 && float(y) * 3.0f > float(x - 40) * 2.0f + 6.0f) texel = 0x00FFFFFF;
      if (x == 20) texel = 0x00000000;
      texels[size_t{y} * width_ + x] = texel;
    }
  }
  MakeTextures(texels, DXGI_FORMAT_R8G8B8A8_UNORM, xenos::TextureFormat::k_8_8_8_8);
  WriteTable(IdentityEntry);
  // The gamma pass's result is stored with 16 bits per channel before FXAA reads it, so the
  // reference image has to carry the same rounding.
  const auto unorm16 = [](float value) { return float(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f)) / 65535.0f; };
  std::vector<Rgba> source(texels.size());
  for (size_t i = 0; i < texels.size(); ++i) {
    const float r = float(IdentityEntry(texels[i] & 0xFF) >> 20 & 0x3FF) / 1023.0f;
    const float g = float(IdentityEntry(texels[i] >> 8 & 0xFF) >> 10 & 0x3FF) / 1023.0f;
    const float b = float(IdentityEntry(texels[i] >> 16 & 0xFF) & 0x3FF) / 1023.0f;
    // Luma is computed from the ramp's exact values and rounded once, not from the channels that
    // are already rounded.
    source[i] = {unorm16(r), unorm16(g), unorm16(b), unorm16(0.299f * r + 0.587f * g + 0.114f * b)};
  }
  const FxaaReference reference(source, width_, height_);
  for (const auto& [effect, preset, name] :
       {std::tuple{SwapPostEffect::kFxaa, &kFxaaNormal, "fxaa"},
        std::tuple{SwapPostEffect::kFxaaExtreme, &kFxaaExtreme, "fxaa_extreme"}}) {
    SCOPED_TRACE(name);
    processor_->SetDesiredSwapPostEffect(effect);
    // The effect is only queued by the call above. It takes hold when the queued functions run,
    // and here the test has to run them itself.
    static_cast<SwapProcessor&>(*processor_).RunPendingFns();
    ASSERT_EQ(processor_->GetActualSwapPostEffect(), effect);
    processor_->IssueSwap(0, width_, height_);
    EXPECT_FALSE(presenter_->last_is_8bpc);
    ASSERT_NE(processor_->GetFxaaSourceTexture(), nullptr);
    const auto output = ReadOutput();
    ASSERT_EQ(output.size(), texels.size());
    size_t blended = 0, changed = 0, mismatches = 0;
    for (uint32_t y = 0; y < height_; ++y) {
      for (uint32_t x = 0; x < width_; ++x) {
        bool is_blended;
        const Rgba expected = reference.Pixel(x, y, *preset, is_blended);
        const size_t i = size_t{y} * width_ + x;
        blended += is_blended;
        for (int c = 0; c < 3; ++c) {
          const int want = int(std::lround(expected[c] * 1023.0f));
          // Counts the channels that FXAA should move by more than the tolerance of one step.
          // Without enough of them, an output that skipped FXAA could pass the comparison.
          changed += is_blended && std::abs(want - int(std::lround(source[i][c] * 1023.0f))) > 1;
          // Each mismatch is counted, but only the first eight are printed.
          if (std::abs(output[i][c] - want) > 1 && ++mismatches <= 8) {
            ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": " << output[i][c] << ", expected "
                          << want;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(blended, 40u) << "the picture must have edges for FXAA to work on";
    EXPECT_GT(changed, 20u);
  }
  // Another output size replaces the FXAA source texture.
  ID3D12Resource* first = processor_->GetFxaaSourceTexture();
  // Only the output becomes narrower here; the source stays the same. The texture between the
  // gamma pass and FXAA has to follow the output's size.
  processor_->IssueSwap(0, width_ / 2, height_);
  ASSERT_NE(processor_->GetFxaaSourceTexture(), nullptr);
  D3D12_RESOURCE_DESC desc;
  processor_->GetFxaaSourceTexture()->GetDesc(&desc);
  EXPECT_EQ(desc.Width, width_ / 2);
  (void)first;
}

// The screen size is the title's display size unless present_aspect is a
// ratio of two numbers from 1 to 4095, neither above 16 times the other.
TEST_F(SwapTest, PresentAspectGivesTheScreenSizeOnlyWhenItIsARatio) {
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  width_ = 64;
  height_ = 4;
  MakeTextures(std::vector<uint32_t>(size_t{width_} * height_, 0xFF808080u), DXGI_FORMAT_R8G8B8A8_UNORM,
               xenos::TextureFormat::k_8_8_8_8);
  const TitleInfo& title = driver_.GetTitleInfo();
  struct Case {
    const char* text;
    uint32_t width, height;
  };
  // The first three are valid, including both limits, 16 times and 4095. The rest each break one
  // rule: trailing text, a zero, a number above 4095, a ratio of 17, and no text at all. They fall
  // back to the title's size.
  for (const Case& c : {Case{"16:9", 16, 9}, Case{"1:16", 1, 16}, Case{"4095:4095", 4095, 4095},
                        Case{"16:9x", title.display_width, title.display_height},
                        Case{"0:9", title.display_width, title.display_height},
                        Case{"4096:1", title.display_width, title.display_height},
                        Case{"1:17", title.display_width, title.display_height},
                        Case{"", title.display_width, title.display_height}}) {
    ASSERT_TRUE(driver_.present_aspect.Set(c.text)) << c.text;
    processor_->IssueSwap(0, width_, height_);
    int32_t index;
    Presenter::GuestOutputProperties properties;
    {
      // The lock ends with the inner block, so the guest output is released before the next swap
      // refreshes it. The index and the properties are declared outside to be read afterwards.
      auto lock = presenter_->ConsumeGuestOutput(index, &properties, nullptr);
    }
    ASSERT_GE(index, 0) << c.text;
    EXPECT_EQ(properties.screen_width, c.width) << c.text;
    EXPECT_EQ(properties.screen_height, c.height) << c.text;
  }
}

// At draw resolution scale 2 the output is the front buffer's share of the
// scaled source; a source whose host size is its guest size is warned about
// once.
class ScaledSwapTest : public SwapTest {
 protected:
  // A member, so the scale is in force before SetUp runs and until after TearDown.
  testing::ScopedDrawResolutionScale scale_{2, 2};
};

TEST_F(ScaledSwapTest, TheOutputMapsTheFrontBufferIntoTheScaledSourceAndAnUnscaledSourceIsWarnedOnce) {
  qel::testing::LogCapture log;
  // This device has no tiled resources: the scaled memory on a committed buffer.
  processor_->SetScaledResolveDeviceForTesting([](D3D12CommandProcessor& processor) {
    return std::make_unique<testing::CommittedScaledResolveDevice>(processor);
  });
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_EQ(processor_->GetTextureCache()->GetDrawResolutionScaleX(), 2u);
  // The texture is made at 64 by 16, the host size. The fields are halved afterwards, so that the
  // swap's callback reports 32 by 8 as the guest size.
  width_ = 64;
  height_ = 16;
  MakeTextures(std::vector<uint32_t>(size_t{width_} * height_, 0xFF808080u), DXGI_FORMAT_R8G8B8A8_UNORM,
               xenos::TextureFormat::k_8_8_8_8);
  // The guest size is half the host's: a scaled source.
  width_ = 32;
  height_ = 8;
  processor_->IssueSwap(0, 32, 8);
  // A front buffer smaller than the source gets only its share: 16 by 4 guest pixels become 32 by
  // 8, not the whole 64 by 16.
  processor_->IssueSwap(0, 16, 4);
  EXPECT_EQ(presenter_->sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{64, 16}, {32, 8}}));
  EXPECT_EQ(log.Count(log::kWarning, {"the swap source is unscaled"}), 0);
  // Host size = guest size: unscaled, warned once whatever follows.
  width_ = 64;
  height_ = 16;
  // Three swaps in a row show that the warning is given once and not for each frame.
  for (int i = 0; i < 3; ++i) processor_->IssueSwap(0, 64, 16);
  EXPECT_EQ(log.Count(log::kWarning, {"D3D12 draw resolution scaling is enabled, but the swap source is unscaled "
                                      "(64x16)."}),
            1);
}

// Swaps with nothing to present still close their frames, so that frames
// complete and the per-frame pools are reclaimed.
TEST_F(SwapTest, SwapsWithoutPresenterOrSwapTextureStillCloseTheirFrames) {
  qel::testing::LogCapture log;
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  for (const char* what : {"no swap texture", "no presenter"}) {
    SCOPED_TRACE(what);
    // No round makes a source texture. The first one has a presenter but nothing to show; the
    // second has no presenter either.
    if (std::string_view(what) == "no presenter") processor_->SetSwapPresenter(nullptr);
    const uint64_t frame = processor_->GetCurrentFrame();
    std::set<ID3D12Resource*> pages;
    for (uint32_t i = 0; i < 12; ++i) {
      // Each frame fills a page of constant memory, as draws would.
      ASSERT_TRUE(processor_->BeginSubmission());
      ID3D12Resource* page = nullptr;
      // Asks for a whole page, so that no two requests can share one and each frame needs a page
      // to itself. If closed frames did not give theirs back, the set would grow to 12.
      ASSERT_NE(processor_->GetConstantUploadPool()->Request(processor_->GetCurrentFrame(),
                                                             D3D12CommandProcessor::kConstantUploadPageSize, 256,
                                                             &page, nullptr, nullptr),
                nullptr);
      pages.insert(page);
      // The swap has to end the submission opened above as well as the frame, though it has
      // nothing to draw.
      processor_->IssueSwap(0, 64, 4);
      EXPECT_FALSE(processor_->IsFrameOpen());
      EXPECT_FALSE(processor_->IsSubmissionOpen());
    }
    EXPECT_EQ(processor_->GetCurrentFrame(), frame + 12);
    // At most the frames in flight hold pages; the others came back.
    EXPECT_LE(pages.size(), size_t{D3D12CommandProcessor::kQueueFrames + 1});
  }
  // Without a swap texture the presenter isn't asked to refresh at all, not even in the first
  // round.
  EXPECT_TRUE(presenter_->sizes.empty());
  EXPECT_GE(log.Count(log::kError, {"IssueSwap: RequestSwapTexture failed, fetch0: "}), 1);
}

}  // namespace
}  // namespace qel::gpu::d3d12
