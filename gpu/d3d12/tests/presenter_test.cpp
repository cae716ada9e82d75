// The presenter and the swap chain of dxgi/: the connection's choices, the
// view slot and present choices, the dither table, and frames painted into
// a real window under Xvfb on lavapipe, read back from the X server and
// compared with CPU renderings of the paint effects.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/presentation.h"
#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_presenter.h"
#include "gpu/d3d12/d3d12_presenter_shaders.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/dxgi/dxgi_factory.h"
#include "gpu/d3d12/tests/d3d12_device_fixture.h"
#include "gpu/d3d12/tests/overlay_pixels.h"
#include "runtime/app/testing/x_display.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace testing {
// Takes the Xlib display as an opaque pointer. AnXcbWindowShowsTheFrameToo puts the result into
// `NativeWindow::display`, since a kXcb window is named through its XCB connection and not through
// the Xlib display.
void* XcbConnectionOf(void* display);
}  // namespace testing
namespace {

namespace x = qel::app::testing;

// Calls static choice functions, so no device, window or X server is needed. 20000 is cut to
// 16384, and that cut is what turns the scaling to kStretch; the height of 100 is within the limit
// and passes through.
TEST(D3D12PresenterChoiceTest, SwapChainSizeScalingAndPresentFlags) {
  dxgi::SwapChainDesc desc = D3D12Presenter::MakeSwapChainDesc(20000, 100, false);
  EXPECT_EQ(desc.width, 16384u);
  EXPECT_EQ(desc.height, 100u);
  EXPECT_EQ(desc.scaling, dxgi::Scaling::kStretch);
  EXPECT_EQ(desc.buffer_count, 3u);
  EXPECT_EQ(desc.format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(desc.flags, 0u);
  // Both sides sit exactly at the limit, so nothing is cut and the scaling stays kNone. The last
  // argument is what sets the tearing flag.
  desc = D3D12Presenter::MakeSwapChainDesc(16384, 16384, true);
  EXPECT_EQ(desc.scaling, dxgi::Scaling::kNone);
  EXPECT_EQ(desc.flags, dxgi::kSwapChainFlagAllowTearing);

  struct Case {
    bool vsync, tearing;
    uint32_t interval, flags;
  };
  // The interval follows vsync alone. Tearing adds its flag just to presents with interval 0,
  // because the swap chain refuses the flag together with a nonzero interval, as the tearing test
  // at the end of the file shows.
  const Case cases[] = {{true, false, 1, 0},
                        {true, true, 1, 0},
                        {false, false, 0, dxgi::kPresentRestart},
                        {false, true, 0, dxgi::kPresentRestart | dxgi::kPresentAllowTearing}};
  for (const Case& c : cases) {
    const auto present = D3D12Presenter::GetPresentParameters(c.vsync, c.tearing);
    EXPECT_EQ(present.sync_interval, c.interval) << c.vsync << c.tearing;
    EXPECT_EQ(present.flags, c.flags) << c.vsync << c.tearing;
  }

  // Vulkan present modes for those presents.
  const std::vector<VkPresentModeKHR> all = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                             VK_PRESENT_MODE_IMMEDIATE_KHR};
  // FIFO is the one present mode Vulkan requires of each surface, so it is what remains when the
  // wanted mode is not offered. The two reduced lists check that fallback for a tearing and a
  // non-tearing present.
  const std::vector<VkPresentModeKHR> fifo = {VK_PRESENT_MODE_FIFO_KHR};
  const std::vector<VkPresentModeKHR> no_mailbox = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
  EXPECT_EQ(dxgi::ChoosePresentMode(all, 1, false), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(dxgi::ChoosePresentMode(all, 0, true), VK_PRESENT_MODE_IMMEDIATE_KHR);
  EXPECT_EQ(dxgi::ChoosePresentMode(all, 0, false), VK_PRESENT_MODE_MAILBOX_KHR);
  EXPECT_EQ(dxgi::ChoosePresentMode(no_mailbox, 0, false), VK_PRESENT_MODE_FIFO_KHR) << "never tears unasked";
  EXPECT_EQ(dxgi::ChoosePresentMode(fifo, 0, true), VK_PRESENT_MODE_FIFO_KHR);
}

// SelectGuestOutputViewSlot picks a slot, and the test records the paint itself, so the order of
// use is fully under its control. A slot's state is the texture it shows and the number of the
// paint that last used it.
TEST(D3D12PresenterChoiceTest, FourTexturesInTurnReuseTheLeastRecentlyUsedViewSlot) {
  using State = D3D12Presenter::GuestOutputViewSlotState;
  // Value initialization leaves null textures and paint number 0, which counts as never painted.
  // That is why `paint` starts at 1.
  std::array<State, 3> slots{};
  // Made-up addresses that are compared and never dereferenced; `textures + i` just has to differ
  // for each i.
  const auto* textures = reinterpret_cast<const ID3D12Resource*>(uintptr_t(0x1000));
  uint64_t paint = 1;
  std::vector<uint32_t> chosen;
  std::vector<bool> waited;
  // After four paints slot 0 holds texture 3 with paint 4, slot 1 texture 1 with paint 2 and slot
  // 2 texture 2 with paint 3. Texture 1 then raises slot 1 to 5, which leaves slot 2 with the
  // lowest number for texture 4.
  for (int i : {0, 1, 2, 3, 1, 4}) {
    const ID3D12Resource* texture = textures + i;
    bool wait = false;
    const uint32_t slot = D3D12Presenter::SelectGuestOutputViewSlot(slots, texture, &wait);
    chosen.push_back(slot);
    waited.push_back(wait);
    slots[slot] = {texture, paint++};
  }
  // The fourth takes slot 0 (painted first); painting texture 1 again keeps
  // slot 1, so the fifth texture takes slot 2.
  EXPECT_EQ(chosen, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2}));
  // A wait is asked for where a slot painted with another texture is about to be rewritten. First
  // use of a slot and a repeat of the texture it already holds need none.
  EXPECT_EQ(waited, (std::vector<bool>{false, false, false, true, false, true}));
  // A slot never painted is taken before an older painted one.
  slots = {State{textures, 5}, State{textures + 1, 0}, State{textures + 2, 3}};
  // Starts as true so that the check below proves the function writes false and does not merely
  // leave the variable alone.
  bool wait = true;
  EXPECT_EQ(D3D12Presenter::SelectGuestOutputViewSlot(slots, textures + 7, &wait), 1u);
  EXPECT_FALSE(wait);
}

// The table is a 16 by 16 permutation of 0 to 255. Having each value once makes the dither average
// out over a tile, and DitherSpreadsAFlatValueBetweenTwoLevelsByTheTable relies on it for its
// pixel counts.
TEST(D3D12PresenterChoiceTest, TheDitherTableHoldsEachValueOnceWithTheFixedFirstRow) {
  const auto& table = GetPresenterDitherTable();
  const uint8_t first_row[16] = {62, 185, 238, 26, 211, 88, 197, 37, 216, 161, 207, 23, 166, 109, 200, 35};
  EXPECT_TRUE(std::equal(first_row, first_row + 16, table.begin()));
  // A uint8_t index cannot leave the 256 counters. Each count being exactly 1 rules out both a
  // missing and a repeated value.
  std::array<int, 256> seen{};
  for (uint8_t k : table) ++seen[k];
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int count) { return count == 1; }));
  // Values within 1/512 of 0: the extremes are k 0 and 255.
  EXPECT_FLOAT_EQ(PresenterDitherValue(10, 9), -0.5f / 256.0f) << "k 0 at row 9, column 10";
  // The arguments are column, then row. An entry k becomes (k / 255 - 0.5) / 256, so 62 gives
  // about -0.0010. The extremes, 0.5 / 256 either way, stay just under half an 8-bit step, so a
  // color exactly on a level is not moved off it.
  EXPECT_FLOAT_EQ(PresenterDitherValue(0, 0), (62.0f / 255.0f - 0.5f) / 256.0f);
  EXPECT_FLOAT_EQ(PresenterDitherValue(16 + 1, 32), PresenterDitherValue(1, 0)) << "repeats every 16 pixels";
}

// Goes through each effect number, including those that no paint in these tests selects, so a
// shader that does not assemble is reported with its number and message and not first met as a
// failed paint.
TEST(D3D12PresenterChoiceTest, EveryPaintShaderAssembles) {
  EXPECT_TRUE(AssemblePresenterVertexShader());
  for (uint32_t effect = 0; effect < kPresenterEffectCount; ++effect) {
    auto assembled = AssemblePresenterPixelShader(effect);
    EXPECT_TRUE(assembled) << effect << ": " << (assembled ? "" : assembled.error().message);
  }
}

// ---- CPU references ------------------------------------------------------------

using Color = std::array<float, 3>;

// Rows are stored top to bottom without padding, channels as red, green, blue in 0 to 1. `at` does
// no range check: Load and LoadClamped bring the coordinates into the image before they call it.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<Color> pixels;
  const Color& at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// The comparison is written so that NaN fails it and gives 0. The references depend on this: a
// black cross in CAS and a flat one in EASU divide 0 by 0, and the result must count as no
// sharpening or no edge. std::clamp would pass the NaN on.
float Sat(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }
Color Zero() { return {0.0f, 0.0f, 0.0f}; }

// A load: zero outside the image.
Color Load(const Image& image, int x, int y) {
  // At the picture's border the missing neighbour makes the minimum 0. CasSharpen then gets weight
  // 0 and Rcas gets lobe 0, so both return the border texel unchanged.
  if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height)) return Zero();
  return image.at(uint32_t(x), uint32_t(y));
}
// A sample at a texel center with the clamping sampler.
Color LoadClamped(const Image& image, int x, int y) {
  // Bilinear filtering and EASU reach one or two texels past the edge. Repeating the edge texel
  // keeps the border from darkening, which zeros as in Load would cause.
  return image.at(uint32_t(std::clamp(x, 0, int(image.width) - 1)), uint32_t(std::clamp(y, 0, int(image.height) - 1)));
}
Color Square(Color c) { return {c[0] * c[0], c[1] * c[1], c[2] * c[2]}; }

// Filters one texel with its four direct neighbours: b above, d left, e center, f right, h below.
// One weight, taken from green alone, serves all three channels. Dividing by 4w + 1 keeps flat
// areas unchanged: with all five equal to v the result is (4vw + v) / (4w + 1) = v.
Color CasSharpen(const Image& in, int px, int py, float peak) {
  const Color b = Square(Load(in, px, py - 1)), d = Square(Load(in, px - 1, py)), e = Square(Load(in, px, py));
  const Color f = Square(Load(in, px + 1, py)), h = Square(Load(in, px, py + 1));
  const float mn = std::min(std::min(std::min(std::min(b[1], d[1]), e[1]), f[1]), h[1]);
  const float mx = std::max(std::max(std::max(std::max(b[1], d[1]), e[1]), f[1]), h[1]);
  // The weight shrinks as the cross nears black or white, where sharpening would clip. With a
  // minimum of 0.25 and a maximum of 0.5, min(0.25, 0.5) / 0.5 is 0.5 and amp is about 0.71.
  const float amp = std::sqrt(Sat(std::min(mn, 1.0f - mx) / mx));
  const float w = amp * peak;
  Color out;
  for (int c = 0; c < 3; ++c) out[c] = std::sqrt(Sat(((b[c] + d[c] + f[c] + h[c]) * w + e[c]) / (4.0f * w + 1.0f)));
  return out;
}

// The scaling form of CAS. It takes 12 texels around the output position, works out a sharpening
// weight for each of the four nearest ones from its own cross, and blends the four by their
// bilinear shares. The ratios are input size over output size.
Color CasResample(const Image& in, int px, int py, float ratio_x, float ratio_y, float peak) {
  // Maps output pixel centers to input texel centers. For pixel 0 at ratio 16/24 this gives
  // -0.167, so the base texel is -1 and the fraction 0.833. std::floor matters here: a cast to int
  // would round toward zero and give base 0.
  const float ppx = (float(px) + 0.5f) * ratio_x - 0.5f, ppy = (float(py) + 0.5f) * ratio_y - 0.5f;
  const float fx = std::floor(ppx), fy = std::floor(ppy);
  const float tx = ppx - fx, ty = ppy - fy;
  const int bx = int(fx), by = int(fy);
  const auto tap = [&](int dx, int dy) { return Square(Load(in, bx + dx, by + dy)); };
  // The taps form rows b c, e f g h, i j k l and n o. The inner four, f g j k, surround the sample
  // position; the outer eight serve as their neighbours.
  const Color b = tap(0, -1), c = tap(1, -1), e = tap(-1, 0), f = tap(0, 0), g = tap(1, 0), h = tap(2, 0);
  const Color i = tap(-1, 1), j = tap(0, 1), k = tap(1, 1), l = tap(2, 1), n = tap(0, 2), o = tap(1, 2);
  const auto cross = [](const Color& center, const Color& up, const Color& left, const Color& right,
                        const Color& down, float& mn, float& mx) {
    mn = std::min({center[1], left[1], right[1], up[1], down[1]});
    mx = std::max({center[1], left[1], right[1], up[1], down[1]});
  };
  float mn[4], mx[4];
  cross(f, b, e, g, j, mn[0], mx[0]);
  cross(g, c, f, h, k, mn[1], mx[1]);
  cross(j, f, i, k, n, mn[2], mx[2]);
  cross(k, g, j, l, o, mn[3], mx[3]);
  float w[4], share[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
  for (int q = 0; q < 4; ++q) {
    w[q] = std::sqrt(Sat(std::min(mn[q], 1.0f - mx[q]) / mx[q])) * peak;
    // Favours the texels in calm surroundings, so that an edge is not smeared over its flat side.
    // A contrast of 0 multiplies the share by 32, a contrast of 0.5 by about 1.9. The 1/32 keeps
    // the divisor above zero where minimum and maximum are equal.
    share[q] /= 1.0f / 32.0f + (mx[q] - mn[q]);
  }
  // An outer tap borders just one of the four inner texels, so b and e take the weight of f alone.
  // An inner tap is its own center and also a neighbour of two others: f borders g and j, hence
  // `wt + wu` besides its own share.
  const float ws = w[0] * share[0], wt = w[1] * share[1], wu = w[2] * share[2], wv = w[3] * share[3];
  const float qf = wt + wu + share[0], qg = ws + wv + share[1], qj = ws + wv + share[2], qk = wt + wu + share[3];
  const float total = 2.0f * (ws + wt + wu + wv) + share[0] + share[1] + share[2] + share[3];
  Color out;
  for (int ch = 0; ch < 3; ++ch) {
    const float sum = (b[ch] + e[ch]) * ws + (c[ch] + h[ch]) * wt + (i[ch] + n[ch]) * wu + (l[ch] + o[ch]) * wv +
                      f[ch] * qf + g[ch] * qg + j[ch] * qj + k[ch] * qk;
    out[ch] = std::sqrt(Sat(sum / total));
  }
  return out;
}

// The second FSR pass, run on the EASU result at output size. It uses the same cross as CasSharpen
// but on unsquared values, and finds the strongest negative lobe that keeps each channel within 0
// to 1.
Color Rcas(const Image& in, int px, int py, float sharpness) {
  const Color b = Load(in, px, py - 1), d = Load(in, px - 1, py), e = Load(in, px, py);
  const Color f = Load(in, px + 1, py), h = Load(in, px, py + 1);
  float lobe = -1e30f;
  for (int c = 0; c < 3; ++c) {
    const float mn4 = std::min({b[c], d[c], f[c], h[c]}), mx4 = std::max({b[c], d[c], f[c], h[c]});
    // With neighbours from 0.4 to 0.6 and a center of 0.5, hit_min is 0.4 / 2.4 = 0.167 and
    // hit_max is 0.4 / -2.4 = -0.167, so this channel allows a lobe of -0.167. The largest value
    // over the channels wins, which is the weakest sharpening, so one lobe suits all three without
    // a color shift.
    const float hit_min = std::min(mn4, e[c]) / (4.0f * mx4);
    const float hit_max = (1.0f - std::max(mx4, e[c])) / (4.0f * mn4 - 4.0f);
    lobe = std::max(lobe, std::max(-hit_min, hit_max));
  }
  // The floor of -0.1875 keeps the divisor 4 * lobe + 1 at 0.25 or more for a sharpness up to 1.
  // The ceiling of 0 keeps the filter from blurring. Sharpness scales the lobe after both limits.
  lobe = std::max(-(0.25f - 1.0f / 16.0f), std::min(lobe, 0.0f)) * sharpness;
  Color out;
  for (int c = 0; c < 3; ++c) out[c] = (lobe * (b[c] + d[c] + h[c] + f[c]) + e[c]) / (4.0f * lobe + 1.0f);
  return out;
}

// The first FSR pass, which scales up. It estimates the direction and strength of the edge at the
// sample position from the luma of 12 texels, shapes a kernel along that edge, and limits the
// result to the range of the four nearest texels. The taps lie as in CasResample but repeat the
// edge texels outside the picture.
Color Easu(const Image& in, int px, int py, float ratio_x, float ratio_y) {
  const float ppx0 = (float(px) + 0.5f) * ratio_x - 0.5f, ppy0 = (float(py) + 0.5f) * ratio_y - 0.5f;
  const float fx = std::floor(ppx0), fy = std::floor(ppy0);
  const float ppx = ppx0 - fx, ppy = ppy0 - fy;
  static constexpr int kTaps[12][2] = {{0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {2, 0},
                                       {-1, 1}, {0, 1},  {1, 1},  {2, 1}, {0, 2}, {1, 2}};
  Color colors[12];
  float luma[12];
  for (int t = 0; t < 12; ++t) {
    colors[t] = LoadClamped(in, int(fx) + kTaps[t][0], int(fy) + kTaps[t][1]);
    // An approximate luma from 0 to 2 with green counted double. Just differences and ratios of it
    // are used, so the scale matters nowhere but in the threshold on the squared direction.
    luma[t] = colors[t][2] * 0.5f + (colors[t][0] * 0.5f + colors[t][1]);
  }
  // b0 c1 e2 f3 g4 h5 i6 j7 k8 l9 n10 o11; crosses {a, b, c, d, e}.
  static constexpr int kCrosses[4][5] = {{0, 2, 3, 4, 7}, {1, 3, 4, 5, 8}, {3, 6, 7, 8, 10}, {4, 7, 8, 9, 11}};
  // The bilinear shares weigh what the four crosses say about the edge, so the estimate changes
  // smoothly as the sample position moves between texels.
  const float share[4] = {(1 - ppx) * (1 - ppy), ppx * (1 - ppy), (1 - ppx) * ppy, ppx * ppy};
  float dir_x = 0, dir_y = 0, len = 0;
  for (int q = 0; q < 4; ++q) {
    const float la = luma[kCrosses[q][0]], lb = luma[kCrosses[q][1]], lc = luma[kCrosses[q][2]];
    const float ld = luma[kCrosses[q][3]], le = luma[kCrosses[q][4]];
    // Compares the change across the cross with the larger one-sided step. A ramp of 0, 0.1, 0.2
    // gives 0.2 / 0.1, cut to 1, a clear edge; a one-texel ridge has equal sides and gives 0. A
    // flat cross gives 0 / 0, which Sat turns into 0.
    float len_x = std::max(std::abs(ld - lc), std::abs(lc - lb));
    const float dx = ld - lb;
    dir_x += dx * share[q];
    len_x = Sat(std::abs(dx) / len_x);
    len += len_x * len_x * share[q];
    float len_y = std::max(std::abs(le - lc), std::abs(lc - la));
    const float dy = le - la;
    dir_y += dy * share[q];
    len_y = Sat(std::abs(dy) / len_y);
    len += len_y * len_y * share[q];
  }
  float dir_r = dir_x * dir_x + dir_y * dir_y;
  // Without a usable gradient the direction falls back to the x axis. Normalizing it would
  // otherwise divide by zero or by a tiny number and blow up noise.
  const bool zero = dir_r < 1.0f / 32768.0f;
  dir_r = zero ? 1.0f : 1.0f / std::sqrt(dir_r);
  if (zero) dir_x = 1.0f;
  dir_x *= dir_r;
  dir_y *= dir_r;
  // The two axes add up to at most 2, so halving brings the strength back to 0 to 1. Squaring then
  // keeps weak edges close to the round kernel.
  len *= 0.5f;
  len *= len;
  // For a unit direction this is 1 along an axis and about 1.41 on a diagonal.
  const float stretch = (dir_x * dir_x + dir_y * dir_y) / std::max(std::abs(dir_x), std::abs(dir_y));
  // These scale distances, so a smaller factor means a longer reach. At full strength the kernel
  // reaches twice as far along the edge (factor 0.5) and is narrowed across it by `stretch`; at
  // strength 0 both are 1 and the kernel is round.
  const float len2_x = 1.0f + (stretch - 1.0f) * len, len2_y = 1.0f - 0.5f * len;
  // Runs from 0.5 on flat content to 0.21 on a strong edge. `clp`, the squared distance where the
  // window reaches zero, moves from 2 to about 4.76 with it.
  const float lob = 0.5f + (1.0f / 4.0f - 0.04f - 0.5f) * len;
  const float clp = 1.0f / lob;
  Color sum = Zero();
  float weight = 0;
  for (int t = 0; t < 12; ++t) {
    const float ox = float(kTaps[t][0]) - ppx, oy = float(kTaps[t][1]) - ppy;
    const float vx = (ox * dir_x + oy * dir_y) * len2_x, vy = (ox * -dir_y + oy * dir_x) * len2_y;
    // The window term `lob * d2 - 1` is zero exactly at `clp`. It is squared below, so without
    // this limit it would grow again and give far texels weight.
    const float d2 = std::min(vx * vx + vy * vy, clp);
    float wb = 2.0f / 5.0f * d2 - 1.0f, wa = lob * d2 - 1.0f;
    wb *= wb;
    wa *= wa;
    // At distance 0 both squared terms are 1 and the weight is 25/16 - 9/16 = 1. Farther out it
    // turns negative, which is what sharpens and also what can overshoot.
    const float w = (25.0f / 16.0f * wb - (25.0f / 16.0f - 1.0f)) * wa;
    for (int c = 0; c < 3; ++c) sum[c] += colors[t][c] * w;
    weight += w;
  }
  Color out;
  for (int c = 0; c < 3; ++c) {
    // Indices 3, 4, 7 and 8 are the texels f, g, j and k around the sample position. Staying
    // within their range removes the ringing that the negative weights leave beside hard edges.
    const float mn = std::min({colors[3][c], colors[4][c], colors[7][c], colors[8][c]});
    const float mx = std::max({colors[3][c], colors[4][c], colors[7][c], colors[8][c]});
    out[c] = std::min(mx, std::max(mn, sum[c] / weight));
  }
  return out;
}

// EASU writes to a 10-bit intermediate and RCAS reads it back, so the reference has to round in
// between as well. 0.5 becomes 512 / 1023, about 0.5005.
float Quantize10(float v) { return std::round(Sat(v) * 1023.0f) / 1023.0f; }
// Packs red, green and blue as 0xRRGGBB without alpha, the layout the captured window is compared
// in. The dither is added before Sat, so a bright or dark pixel cannot wrap into the next channel.
uint32_t To8(Color c, float dither = 0.0f) {
  uint32_t pixel = 0;
  for (int i = 0; i < 3; ++i) pixel |= uint32_t(std::lround(Sat(c[i] + dither) * 255.0f)) << (16 - 8 * i);
  return pixel;
}

// A test picture of 10-bit values: smooth ramps with a bright block and a
// diagonal edge, so that every effect has contrast to work on.
Image TestPicture(uint32_t width, uint32_t height) {
  Image image{width, height, {}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Whole numbers below 1024 over 1023 survive the rounding in Upload exactly, so the GPU and
      // the CPU references start from the same values.
      uint32_t r = (x * 61 + y * 17) % 1024, g = (x * 23 + y * 71 + 300) % 1024, b = (x * x * 7 + y * 5) % 1024;
      // For the 16 by 16 picture used below the block covers columns and rows 4 to 7, and the red
      // edge on the next line starts where x + y exceeds 16.
      if (x >= width / 4 && x < width / 2 && y >= height / 4 && y < height / 2) g = 1000;
      if (x + y > width) r = 100;
      image.pixels.push_back({float(r) / 1023.0f, float(g) / 1023.0f, float(b) / 1023.0f});
    }
  }
  return image;
}

// The tests call Paint themselves, so a paint request needs no answer. Attach takes a pointer to
// the host, which is why the fixture owns one.
class Host final : public IPresentationHost {
 public:
  void RequestPaint() override {}
  void OnPresenterDetached() override {}
};

// A window on a private X server and a presenter of a lavapipe provider.
class D3D12PresenterXvfbTest : public ::testing::Test {
 protected:
  // The order matters: the Vulkan driver is chosen before the provider is made, and the X server
  // runs before a display is opened. A missing driver or server skips the test; a failure after
  // that point is a real one.
  void SetUp() override {
    if (!gpu::testing::SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
    auto xvfb = app::testing::XvfbDisplay::Start(320, 240);
    if (!xvfb) GTEST_SKIP() << "no X server for the test: " << xvfb.error().message;
    xvfb_ = std::move(*xvfb);
    display_ = x::OpenXDisplay();
    ASSERT_NE(display_, nullptr);
    auto provider = D3D12Provider::TryCreate(-2, settings_);
    ASSERT_TRUE(provider) << provider.error().message;
    provider_ = std::move(*provider);
    MakePresenter();
  }

  void TearDown() override {
    // Also runs after a skipped SetUp, hence the null checks. The presenter lets go of the window
    // and surface first, then goes before its provider; windows are destroyed after the swap chain
    // on them, and the display closes while the server still runs.
    if (presenter_) presenter_->Attach(nullptr, nullptr);
    presenter_.reset();
    provider_.reset();
    for (unsigned long window : windows_) x::DestroyXWindow(display_, window);
    if (display_) x::CloseXDisplay(display_);
  }

  // Called again by tests that change a present setting, after the change, so that the new
  // presenter starts with it. An ASSERT in this helper returns from the helper alone; the calling
  // test carries on.
  void MakePresenter() {
    if (presenter_) presenter_->Attach(nullptr, nullptr);
    presenter_.reset();
    auto presenter = provider_->CreatePresenter(driver_, [this](bool, bool) { ++losses_; });
    ASSERT_TRUE(presenter);
    presenter_.reset(static_cast<D3D12Presenter*>(presenter.release()));
  }

  // Creates another window each time and leaves the earlier ones to TearDown. The presenter has to
  // be detached beforehand, because assigning `surface_` destroys the surface it would still be
  // pointing at.
  void AttachWindow(uint32_t width, uint32_t height) {
    window_ = x::CreateXWindow(display_, width, height);
    ASSERT_NE(window_, 0u);
    windows_.push_back(window_);
    NativeWindow native;
    native.kind = NativeWindow::kXlib;
    // The handle carries the X window's number in a pointer-sized field; it is not an address.
    native.handle = reinterpret_cast<void*>(uintptr_t(window_));
    native.display = display_;
    surface_ = std::make_unique<NativeSurface>(native);
    surface_->SetSize(width, height);
    ASSERT_TRUE(presenter_->Attach(&host_, surface_.get()));
    ASSERT_NE(presenter_->swap_chain(), nullptr);
    // Render, Expected and PaintAndCapture size their pixels by these two, so a test that resizes
    // the window has to update them as well.
    width_ = width;
    height_ = height;
  }

  // Publishes `image` as the guest output with the screen aspect given.
  void Publish(const Image& image, uint32_t screen_w, uint32_t screen_h) {
    const bool published = presenter_->RefreshGuestOutput(
        image.width, image.height, screen_w, screen_h, [&](GuestOutputRefreshContext& base) {
          auto& context = static_cast<D3D12GuestOutputRefreshContext&>(base);
          return Upload(image, context.resource());
        });
    ASSERT_TRUE(published);
  }
  // Copies the picture through an upload buffer into the guest output texture, which is taken and
  // handed back in the pixel shader resource state. A false result means some step failed and the
  // texture may not hold the picture.
  bool Upload(const Image& image, ID3D12Resource* texture) {
    ID3D12Device* device = provider_->GetDevice();
    // D3D12 wants buffer rows in texture copies aligned to 256 bytes. 16 texels take 64 bytes and
    // get a pitch of 256; 65 texels take 260 and get 512.
    const uint32_t pitch = (image.width * 4 + 255) & ~255u;
    D3D12_RESOURCE_DESC desc;
    FillBufferResourceDesc(desc, uint64_t{pitch} * image.height, D3D12_RESOURCE_FLAG_NONE);
    ComPtr<ID3D12Resource> upload;
    if (FAILED(device->CreateCommittedResource(&kHeapPropertiesUpload, D3D12_HEAP_FLAG_NONE, &desc,
                                               D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_ID3D12Resource,
                                               upload.ReleaseAndGetVoidAddress()))) {
      return false;
    }
    uint8_t* mapped = nullptr;
    if (FAILED(upload->Map(0, nullptr, reinterpret_cast<void**>(&mapped)))) return false;
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x_ = 0; x_ < image.width; ++x_) {
        const Color& c = image.at(x_, y);
        // Red sits in the low ten bits, green and blue above it, and the two alpha bits are set
        // for opaque. Channels must lie in 0 to 1: anything larger would spill into its neighbour.
        const uint32_t word = uint32_t(std::lround(c[0] * 1023.0f)) | uint32_t(std::lround(c[1] * 1023.0f)) << 10 |
                              uint32_t(std::lround(c[2] * 1023.0f)) << 20 | 3u << 30;
        std::memcpy(mapped + size_t{y} * pitch + size_t{x_} * 4, &word, 4);
      }
    }
    upload->Unmap(0, nullptr);
    auto open = testing::OpenCommandList(device);
    if (!open.list) return false;
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = texture;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_COPY_DEST;
    open.list->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = texture;
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = upload.Get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    from.PlacedFootprint.Footprint = {DXGI_FORMAT_R10G10B10A2_UNORM, image.width, image.height, 1, pitch};
    open.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    // The same barrier with its states exchanged returns the texture to the state the presenter
    // expects when it samples it.
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    open.list->ResourceBarrier(1, &barrier);
    // Waiting is required: `upload` is released on return, and D3D12 does not keep a resource
    // alive for commands the GPU still has to run.
    return testing::SubmitAndWait(device, provider_->GetDirectQueue(), open.list.Get());
  }

  // Fills a swap chain buffer (at rest in the present state) with the
  // B8G8R8A8 words of `texel(x, y)`.
  bool UploadBgra(ID3D12Resource* texture, uint32_t width, uint32_t height,
                  const std::function<uint32_t(int, int)>& texel) {
    // Takes the same route as Upload, but the words arrive already packed, and the texture has to
    // be back in the present state when this returns because the caller presents it next.
    ID3D12Device* device = provider_->GetDevice();
    const uint32_t pitch = (width * 4 + 255) & ~255u;
    D3D12_RESOURCE_DESC desc;
    FillBufferResourceDesc(desc, uint64_t{pitch} * height, D3D12_RESOURCE_FLAG_NONE);
    ComPtr<ID3D12Resource> upload;
    if (FAILED(device->CreateCommittedResource(&kHeapPropertiesUpload, D3D12_HEAP_FLAG_NONE, &desc,
                                               D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_ID3D12Resource,
                                               upload.ReleaseAndGetVoidAddress()))) {
      return false;
    }
    uint8_t* mapped = nullptr;
    if (FAILED(upload->Map(0, nullptr, reinterpret_cast<void**>(&mapped)))) return false;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x_ = 0; x_ < width; ++x_) {
        const uint32_t word = texel(int(x_), int(y));
        std::memcpy(mapped + size_t{y} * pitch + size_t{x_} * 4, &word, 4);
      }
    }
    upload->Unmap(0, nullptr);
    auto open = testing::OpenCommandList(device);
    if (!open.list) return false;
    D3D12_RESOURCE_BARRIER barrier =
        MakeTransitionBarrier(texture, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_COPY_DEST);
    open.list->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = texture;
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = upload.Get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    from.PlacedFootprint.Footprint = {DXGI_FORMAT_B8G8R8A8_UNORM, width, height, 1, pitch};
    open.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    open.list->ResourceBarrier(1, &barrier);
    return testing::SubmitAndWait(device, provider_->GetDirectQueue(), open.list.Get());
  }

  std::vector<uint32_t> PaintAndCapture(const std::vector<uint32_t>& expected, int tolerance) {
    return testing::PaintAndCapture(*presenter_, display_, window_, width_, height_, expected, tolerance);
  }
  static int MaxDifference(const std::vector<uint32_t>& pixels, const std::vector<uint32_t>& expected) {
    return testing::MaxDifference(pixels, expected);
  }
  // The window with `color` in the rectangle and black elsewhere.
  std::vector<uint32_t> Expected(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, uint32_t color) const {
    // `right` and `bottom` are exclusive, so 0, 0, 0, 0 is an empty rectangle and gives a black
    // window.
    std::vector<uint32_t> pixels(size_t{width_} * height_, 0);
    for (uint32_t y = top; y < bottom; ++y) {
      for (uint32_t x_ = left; x_ < right; ++x_) pixels[size_t{y} * width_ + x_] = color;
    }
    return pixels;
  }
  std::vector<uint32_t> Render(const std::function<uint32_t(int x, int y)>& pixel) const {
    std::vector<uint32_t> pixels(size_t{width_} * height_);
    for (uint32_t y = 0; y < height_; ++y) {
      for (uint32_t x_ = 0; x_ < width_; ++x_) pixels[size_t{y} * width_ + x_] = pixel(int(x_), int(y));
    }
    return pixels;
  }

  // Declared ahead of the driver and the settings, so it is constructed before them and destroyed
  // after them.
  qel::testing::ScopedSettingsRegistry registry_;
  D3D12XenosGraphicsDriver driver_;
  D3D12Settings settings_;
  std::unique_ptr<app::testing::XvfbDisplay> xvfb_;
  void* display_ = nullptr;
  std::unique_ptr<D3D12Provider> provider_;
  // `host_` and `surface_` are declared later and would be destroyed before the presenter that
  // points at them. TearDown avoids this by detaching and resetting the presenter itself.
  std::unique_ptr<D3D12Presenter> presenter_;
  Host host_;
  std::unique_ptr<NativeSurface> surface_;
  std::vector<unsigned long> windows_;
  unsigned long window_ = 0;
  uint32_t width_ = 0, height_ = 0;
  int losses_ = 0;
};

TEST_F(D3D12PresenterXvfbTest, WithoutGuestOutputTheWindowIsBlackAndOnlyX11WindowsConnect) {
  qel::testing::LogCapture log;
  AttachWindow(48, 24);
  EXPECT_TRUE(presenter_->GetSupportedSurfaceTypes() & Surface::TypeBit(Surface::kTypeXlibWindow));
  const std::vector<uint32_t> expected = Expected(0, 0, 0, 0, 0);
  EXPECT_EQ(MaxDifference(PaintAndCapture(expected, 0), expected), 0);
  EXPECT_EQ(losses_, 0);

  // Detached first, so the calls below try the connection alone, without a window that is already
  // being painted. Kinds other than the two X11 ones are refused with one logged error each, which
  // makes three.
  presenter_->Attach(nullptr, nullptr);
  bool vsync = false;
  for (uint8_t kind : {uint8_t(NativeWindow::kWin32), uint8_t(NativeWindow::kWayland), uint8_t(200)}) {
    NativeWindow other;
    other.kind = kind;
    other.handle = reinterpret_cast<void*>(uintptr_t(window_));
    other.display = display_;
    NativeSurface surface(other);
    EXPECT_EQ(presenter_->ConnectOrReconnectPaintingToSurfaceFromUIThread(surface, 16, 16, false, vsync),
              Presenter::SurfacePaintConnectResult::kFailureSurfaceUnusable)
        << int(kind);
  }
  EXPECT_EQ(log.Count(log::kError, {"D3D12Presenter: Tried to create a swap chain for an unsupported QelGlue surface "
                                    "type"}),
            3);
  // The right kind of window but no display set: refused with its own message, so the log tells
  // this case from an unsupported kind.
  NativeWindow no_display;
  no_display.kind = NativeWindow::kXlib;
  no_display.handle = reinterpret_cast<void*>(uintptr_t(window_));
  NativeSurface surface(no_display);
  EXPECT_EQ(presenter_->ConnectOrReconnectPaintingToSurfaceFromUIThread(surface, 16, 16, false, vsync),
            Presenter::SurfacePaintConnectResult::kFailureSurfaceUnusable);
  EXPECT_EQ(log.Count(log::kError, {"D3D12Presenter: The window has no X display connection"}), 1);
}

// The same window named through its XCB connection.
TEST_F(D3D12PresenterXvfbTest, AnXcbWindowShowsTheFrameToo) {
  // AttachWindow builds kXlib windows, so its steps are repeated here by hand, including the
  // fields that Expected and PaintAndCapture read.
  const unsigned long window = x::CreateXWindow(display_, 16, 16);
  ASSERT_NE(window, 0u);
  windows_.push_back(window);
  window_ = window;
  width_ = height_ = 16;
  NativeWindow native;
  native.kind = NativeWindow::kXcb;
  native.handle = reinterpret_cast<void*>(uintptr_t(window));
  native.display = testing::XcbConnectionOf(display_);
  ASSERT_NE(native.display, nullptr);
  ASSERT_TRUE(presenter_->GetSupportedSurfaceTypes() & Surface::TypeBit(Surface::kTypeXcbWindow));
  surface_ = std::make_unique<NativeSurface>(native);
  surface_->SetSize(16, 16);
  ASSERT_TRUE(presenter_->Attach(&host_, surface_.get()));
  ASSERT_NE(presenter_->swap_chain(), nullptr);
  // A 1:1 picture fills the square window without bars, and channels of exactly 0 and 1 need no
  // rounding, so the comparison allows no difference.
  Publish(Image{2, 2, std::vector<Color>(4, Color{1.0f, 0.0f, 1.0f})}, 1, 1);
  const std::vector<uint32_t> expected = Expected(0, 0, 16, 16, 0xFF00FF);
  EXPECT_EQ(MaxDifference(PaintAndCapture(expected, 0), expected), 0);
}

TEST_F(D3D12PresenterXvfbTest, ReconnectingKeepsTheSwapChainAtTheSameSizeAndResizesItOtherwise) {
  AttachWindow(32, 32);
  dxgi::SwapChain* chain = presenter_->swap_chain();
  bool vsync = false;
  // The result tells an unchanged connection from a changed one: kSuccess for the same 32 by 32,
  // kSuccessUnpresented once the size differs and the buffers need a new frame.
  EXPECT_EQ(presenter_->ConnectOrReconnectPaintingToSurfaceFromUIThread(*surface_, 32, 32, true, vsync),
            Presenter::SurfacePaintConnectResult::kSuccess);
  EXPECT_EQ(presenter_->swap_chain(), chain);
  EXPECT_EQ(vsync, presenter_->GetPaintConnectionVsync());
  EXPECT_EQ(presenter_->ConnectOrReconnectPaintingToSurfaceFromUIThread(*surface_, 48, 32, true, vsync),
            Presenter::SurfacePaintConnectResult::kSuccessUnpresented);
  EXPECT_EQ(presenter_->swap_chain(), chain) << "resized, not made again";
  EXPECT_EQ(chain->GetDesc().width, 48u);
  EXPECT_EQ(presenter_->swap_chain_width(), 48u);

  // A surface wider than a swap chain can be gets the widest, stretched: a
  // new swap chain, since scaling is fixed when one is made.
  EXPECT_EQ(presenter_->ConnectOrReconnectPaintingToSurfaceFromUIThread(*surface_, 20000, 100, true, vsync),
            Presenter::SurfacePaintConnectResult::kSuccessUnpresented);
  // Fetched again and not compared with the old pointer: the earlier swap chain has been replaced,
  // and a new one could even land at the same address.
  chain = presenter_->swap_chain();
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->GetDesc().width, 16384u);
  EXPECT_EQ(chain->GetDesc().height, 100u);
  EXPECT_EQ(chain->GetDesc().scaling, dxgi::Scaling::kStretch);
  EXPECT_EQ(presenter_->swap_chain_width(), 16384u);
  // Its presents stretch the buffer over the (here smaller) window.
  presenter_->Paint(true);
  EXPECT_TRUE(chain->last_present_stretched());
  EXPECT_EQ(presenter_->ConnectOrReconnectPaintingToSurfaceFromUIThread(*surface_, 48, 32, true, vsync),
            Presenter::SurfacePaintConnectResult::kSuccessUnpresented);
  chain = presenter_->swap_chain();
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->GetDesc().scaling, dxgi::Scaling::kNone) << "back within the largest side";

  // The window itself resized: the next frame fills it.
  x::ResizeXWindow(display_, window_, 48, 32);
  surface_->SetSize(48, 32);
  width_ = 48;
  presenter_->OnSurfaceResize();
  // The 3:2 aspect matches 48 by 32, so the green reaches each edge. A bar or an old buffer size
  // would show up as black pixels.
  Image flat{4, 4, std::vector<Color>(16, Color{0.0f, 1.0f, 0.0f})};
  Publish(flat, 3, 2);
  const std::vector<uint32_t> expected = Expected(0, 0, 48, 32, 0x00FF00);
  EXPECT_EQ(MaxDifference(PaintAndCapture(expected, 1), expected), 0);
}

// A 16:9 screen in a square window: black bars above and below; the picture
// stretched bilinearly.
TEST_F(D3D12PresenterXvfbTest, BilinearStretchWithLetterboxBarsFor16To9) {
  AttachWindow(64, 64);
  // 16 x 8 texels of four quadrant colours shown at 64 x 36 between bars of
  // 14 rows.
  Image image{16, 8, {}};
  const Color quadrants[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  for (uint32_t y = 0; y < 8; ++y) {
    // The column half adds 1 and the row half adds 2, giving red and green on top, blue and white
    // below.
    for (uint32_t x_ = 0; x_ < 16; ++x_) image.pixels.push_back(quadrants[(x_ >= 8) + 2 * (y >= 4)]);
  }
  Publish(image, 16, 9);
  const std::vector<uint32_t> expected = Render([&](int x_, int y) -> uint32_t {
    if (y < 14 || y >= 50) return 0;
    // Row 14 is the first of the picture: 0.5 / 36 * 8 - 0.5 is -0.39, so it blends rows -1 and 0,
    // and LoadClamped makes both of them row 0.
    const double u = (x_ + 0.5) / 64.0 * 16 - 0.5, v = (y - 14 + 0.5) / 36.0 * 8 - 0.5;
    const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    const double fx = u - x0, fy = v - y0;
    Color out;
    for (int c = 0; c < 3; ++c) {
      const auto texel = [&](int tx, int ty) { return double(LoadClamped(image, tx, ty)[c]); };
      out[c] = float((texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx) * (1 - fy) +
                     (texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx) * fy);
    }
    return To8(out);
  });
  const std::vector<uint32_t> pixels = PaintAndCapture(expected, 2);
  EXPECT_LE(MaxDifference(pixels, expected), 2);
  ASSERT_EQ(pixels.size(), expected.size());
  // Checked exactly, because the comparison above would accept a bar that is off by up to 2.
  EXPECT_EQ(pixels[0], 0u) << "bar";
  EXPECT_EQ(pixels[size_t{63} * 64 + 63], 0u) << "bar";
  ASSERT_EQ(presenter_->last_painted_effects().size(), 1u);
  EXPECT_EQ(presenter_->last_painted_effects()[0].effect, 0u);
  EXPECT_FALSE(presenter_->last_painted_effects()[0].to_intermediate) << "straight into the back buffer";
}

// The effects against their CPU references. Tolerance: 2 of 255 per
// channel for CAS and bilinear (the GPU's division and square root), 3 for
// FSR, whose RCAS amplifies the 10-bit rounding of the EASU intermediate.
TEST_F(D3D12PresenterXvfbTest, PaintEffectsMatchTheirCpuReferences) {
  struct Case {
    const char* effect;
    bool dither;
    uint32_t window;
    std::vector<uint32_t> effects;
    int tolerance;
  };
  // The window side picks the path for the 16-texel input: 16 keeps the size and sharpens, 24
  // resamples, and 32 runs EASU and then RCAS as two passes. Dither changes the number of the last
  // pass alone, as in 7 against 8.
  const Case cases[] = {
      {"cas", false, 16, {2}, 2},         {"cas", true, 16, {3}, 2},        {"cas", false, 24, {4}, 2},
      {"cas", true, 24, {5}, 2},          {"fsr", false, 32, {6, 7}, 3},    {"fsr", true, 32, {6, 8}, 3},
      {"bilinear", true, 24, {1}, 2},
  };
  const Image input = TestPicture(16, 16);
  const float peak = Presenter::CalculateCasPostSetupSharpness(0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.effect) + (c.dither ? " dithered " : " ") + std::to_string(c.window));
    // Both settings are in place before MakePresenter builds the presenter that is to use them.
    ASSERT_TRUE(driver_.present_effect.Set(std::string(c.effect)));
    ASSERT_TRUE(driver_.present_dither.Set(c.dither));
    MakePresenter();
    AttachWindow(c.window, c.window);
    Publish(input, 1, 1);
    const float ratio = 16.0f / float(c.window);
    Image easu;
    // RCAS reads the neighbours of a pixel, so the whole EASU picture has to exist before the
    // first output pixel can be computed.
    if (c.effects[0] == 6) {
      easu = {c.window, c.window, {}};
      for (uint32_t y = 0; y < c.window; ++y) {
        for (uint32_t x_ = 0; x_ < c.window; ++x_) {
          Color e = Easu(input, int(x_), int(y), ratio, ratio);
          for (float& v : e) v = Quantize10(v);
          easu.pixels.push_back(e);
        }
      }
    }
    const std::vector<uint32_t> expected = Render([&](int x_, int y) {
      // The dither goes by window position. The square picture fills the square window, so picture
      // and window coordinates are the same here.
      const float dither = c.dither ? PresenterDitherValue(uint32_t(x_), uint32_t(y)) : 0.0f;
      switch (c.effects.back()) {
        case 1: {
          const float u = (float(x_) + 0.5f) * ratio - 0.5f, v = (float(y) + 0.5f) * ratio - 0.5f;
          const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
          const float fx = u - float(x0), fy = v - float(y0);
          Color out;
          for (int ch = 0; ch < 3; ++ch) {
            const auto t = [&](int tx, int ty) { return LoadClamped(input, tx, ty)[ch]; };
            out[ch] = (t(x0, y0) * (1 - fx) + t(x0 + 1, y0) * fx) * (1 - fy) +
                      (t(x0, y0 + 1) * (1 - fx) + t(x0 + 1, y0 + 1) * fx) * fy;
          }
          return To8(out, dither);
        }
        case 2:
        case 3:
          return To8(CasSharpen(input, x_, y, peak), dither);
        case 4:
        case 5:
          return To8(CasResample(input, x_, y, ratio, ratio, peak), dither);
        default:
          // RCAS takes its sharpness in stops, so a setting of 0.2 scales the lobe by 2 to the
          // power -0.2, about 0.87.
          return To8(Rcas(easu, x_, y, std::exp2(-0.2f)), dither);
      }
    });
    const std::vector<uint32_t> pixels = PaintAndCapture(expected, c.tolerance);
    EXPECT_LE(MaxDifference(pixels, expected), c.tolerance);
    // The sharpening effects are far from a plain stretch, so the match
    // shows the effect ran.
    if (c.effects.back() != 1) {
      // A nearest-texel stretch compared with the reference, not with the capture. It has to
      // differ by more than four times the tolerance, or a plain stretch could pass as the effect.
      const std::vector<uint32_t> plain = Render([&](int x_, int y) {
        return To8(LoadClamped(input, int(float(x_) * ratio), int(float(y) * ratio)));
      });
      EXPECT_GT(MaxDifference(plain, expected), 4 * c.tolerance);
    }
    std::vector<uint32_t> painted;
    for (const auto& effect : presenter_->last_painted_effects()) painted.push_back(effect.effect);
    EXPECT_EQ(painted, c.effects);
    presenter_->Attach(nullptr, nullptr);
  }
}

// Overlay layers draw into the back buffer's paint with its size, the
// paint's command list and the overlay submission numbers.
TEST_F(D3D12PresenterXvfbTest, OverlayLayersGetTheBackBufferPaint) {
  struct Layer final : IOverlayLayer {
    void Draw(OverlayDrawContext& base) override {
      auto& context = static_cast<D3D12OverlayDrawContext&>(base);
      sizes.push_back({context.render_target_width, context.render_target_height});
      submissions.push_back(context.overlay_submission);
      lists += context.command_list ? 1 : 0;
      // The submission being recorded cannot have finished yet, so the completed number has to be
      // lower. A layer can use the two numbers to tell which of its resources the GPU is done
      // with.
      EXPECT_LT(context.overlay_completed, context.overlay_submission);
    }
    std::vector<std::array<uint32_t, 2>> sizes;
    std::vector<uint64_t> submissions;
    int lists = 0;
  } layer;
  AttachWindow(24, 16);
  presenter_->AddOverlayLayer(&layer);
  presenter_->Paint(true);
  presenter_->Paint(true);
  // `layer` lives on the stack and is gone before TearDown touches the presenter, so it has to be
  // taken off the list here.
  presenter_->RemoveOverlayLayer(&layer);
  ASSERT_EQ(layer.sizes.size(), 2u);
  EXPECT_EQ(layer.sizes[0], (std::array<uint32_t, 2>{24, 16}));
  EXPECT_EQ(layer.lists, 2);
  EXPECT_EQ(layer.submissions[1], layer.submissions[0] + 1);
}

// A flat value between two 8-bit levels: without the dither every pixel
// rounds alike; with it the table's pattern decides, pixel by pixel.
TEST_F(D3D12PresenterXvfbTest, DitherSpreadsAFlatValueBetweenTwoLevelsByTheTable) {
  ASSERT_TRUE(driver_.present_dither.Set(true));
  MakePresenter();
  AttachWindow(16, 16);
  // 514 / 1023 is 128.12 in 8 bits. The dither moves it by up to 0.498 either way, so table
  // entries from 224 up lift it past 128.5: 32 pixels of 0x81 and 224 of 0x80 over the one 16 by
  // 16 tile.
  const Color value = {514.0f / 1023.0f, 514.0f / 1023.0f, 514.0f / 1023.0f};
  Publish(Image{16, 16, std::vector<Color>(256, value)}, 1, 1);
  const std::vector<uint32_t> expected =
      Render([&](int x_, int y) { return To8(value, PresenterDitherValue(uint32_t(x_), uint32_t(y))); });
  const std::vector<uint32_t> pixels = PaintAndCapture(expected, 0);
  ASSERT_EQ(pixels.size(), expected.size());
  int exact = 0;
  for (size_t i = 0; i < pixels.size(); ++i) exact += pixels[i] == expected[i];
  // Values within a rounding step of a level boundary may go either way.
  EXPECT_GE(exact, 250);
  // Checks the reference itself: each pixel is one of the two neighbouring grays and nothing else.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), 0x808080u) + std::count(expected.begin(), expected.end(),
                                                                                 0x818181u),
            256);
  // Shows that the capture really mixes both levels. 24 leaves room below the expected 32 for
  // pixels that round the other way.
  EXPECT_GE(std::count(pixels.begin(), pixels.end(), 0x818181u), 24);
  EXPECT_GE(std::count(pixels.begin(), pixels.end(), 0x808080u), 24);
  ASSERT_EQ(presenter_->last_painted_effects().size(), 1u);
  EXPECT_EQ(presenter_->last_painted_effects()[0].effect, 1u);
}

// Stretch scaling of a back buffer of another size than the window (as a
// swap chain capped at 16,384 pixels in a wider window has): the buffer
// filtered bilinearly over the whole window. Without stretch, or at the
// window's size, the buffer is copied unscaled to the top left.
TEST_F(D3D12PresenterXvfbTest, StretchScalingFillsTheWindowWithABufferOfAnotherSize) {
  // Works on dxgi::SwapChain directly, without the presenter, so that the buffer size and the
  // scaling can be chosen independently of the window.
  constexpr uint32_t kWidth = 64, kHeight = 32;
  window_ = x::CreateXWindow(display_, kWidth, kHeight);
  ASSERT_NE(window_, 0u);
  windows_.push_back(window_);
  width_ = kWidth;
  height_ = kHeight;
  // B8G8R8A8 words: red across, green down, a blue checkerboard.
  const auto texel = [](int x_, int y) -> uint32_t {
    // In the 16 by 8 buffer red runs from 8 to 248 and green from 16 to 240, so neighbours differ
    // clearly in both directions. The upload and the reference call the same function.
    return uint32_t(x_ * 16 + 8) << 16 | uint32_t(y * 32 + 16) << 8 | ((x_ + y) % 2 ? 0xE0u : 0x20u) | 0xFF000000u;
  };
  struct Case {
    dxgi::Scaling scaling;
    uint32_t width, height;
    bool stretched;
  };
  for (const Case& c : {Case{dxgi::Scaling::kStretch, 16, 8, true}, Case{dxgi::Scaling::kNone, 16, 8, false},
                        Case{dxgi::Scaling::kStretch, kWidth, kHeight, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + (c.stretched ? " stretched" : " copied"));
    dxgi::SwapChainWindow window;
    window.display = display_;
    window.window = window_;
    dxgi::SwapChainDesc desc;
    desc.width = c.width;
    desc.height = c.height;
    desc.scaling = c.scaling;
    // A new swap chain for each case on the same window; it is released at the end of the pass,
    // before the next one is created.
    std::unique_ptr<dxgi::SwapChain> chain;
    std::string error;
    ASSERT_EQ(dxgi::SwapChain::Create(*provider_->GetDXGIFactory(), provider_->GetDirectQueue(), window, desc, &chain,
                                      &error),
              S_OK)
        << error;
    {
      // The inner block drops the buffer reference before the present, as a swap chain cannot be
      // resized while its buffers are held.
      ComPtr<ID3D12Resource> buffer;
      ASSERT_EQ(chain->GetBuffer(chain->GetCurrentBackBufferIndex(), IID_ID3D12Resource,
                                 buffer.ReleaseAndGetVoidAddress()),
                S_OK);
      ASSERT_TRUE(UploadBgra(buffer.Get(), c.width, c.height, texel));
    }
    ASSERT_EQ(chain->Present(1, 0), S_OK);
    EXPECT_EQ(chain->last_present_stretched(), c.stretched);
    const auto surface = chain->surface_extent();
    ASSERT_EQ(surface.width, kWidth);
    ASSERT_EQ(surface.height, kHeight);
    const bool scaled = c.stretched;
    const std::vector<uint32_t> expected = Render([&](int x_, int y) -> uint32_t {
      // The mask drops alpha, which the captured pixels are compared without. The modulo keeps
      // coordinates inside the buffer; outside the copied part its result is blanked before
      // comparing.
      if (!scaled) return texel(x_ % int(c.width), y % int(c.height)) & 0xFFFFFF;
      const double u = (x_ + 0.5) / kWidth * c.width - 0.5, v = (y + 0.5) / kHeight * c.height - 0.5;
      const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
      const double fx = u - x0, fy = v - y0;
      const auto at = [&](int tx, int ty) {
        return texel(std::clamp(tx, 0, int(c.width) - 1), std::clamp(ty, 0, int(c.height) - 1));
      };
      uint32_t out = 0;
      for (int shift : {0, 8, 16}) {
        const auto t = [&](int tx, int ty) { return double(at(tx, ty) >> shift & 0xFF); };
        out |= uint32_t(std::lround((t(x0, y0) * (1 - fx) + t(x0 + 1, y0) * fx) * (1 - fy) +
                                    (t(x0, y0 + 1) * (1 - fx) + t(x0 + 1, y0 + 1) * fx) * fy))
               << shift;
      }
      return out;
    });
    std::vector<uint32_t> pixels;
    // Reads `pixels` as it is at the time of the call and indexes it by the window size. The loop
    // below therefore tests the size first, so an empty or short capture never gets here.
    const auto compared = [&] {
      // Unscaled, only the copied top-left part is defined.
      std::vector<uint32_t> part = pixels, want = expected;
      if (!scaled) {
        for (uint32_t y = 0; y < kHeight; ++y) {
          for (uint32_t x_ = 0; x_ < kWidth; ++x_) {
            if (x_ >= c.width || y >= c.height) part[size_t{y} * kWidth + x_] = want[size_t{y} * kWidth + x_] = 0;
          }
        }
      }
      return MaxDifference(part, want);
    };
    // The X server shows a present some time after Present returns, so the window is captured up
    // to 20 times, 50 ms apart, before the result counts.
    for (int attempt = 0; attempt < 20; ++attempt) {
      pixels = x::CaptureXWindow(display_, window_, kWidth, kHeight);
      if (pixels.size() == expected.size() && compared() <= 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(pixels.size(), expected.size());
    EXPECT_LE(compared(), 2);
    if (scaled) {
      // The buffer's far corner reaches the window's far corner.
      EXPECT_LE(MaxDifference({pixels.back()}, {texel(int(c.width) - 1, int(c.height) - 1) & 0xFFFFFF}), 2);
    }
  }
}

TEST_F(D3D12PresenterXvfbTest, TearingPresentsImmediatelyWhereTheSurfaceOffersIt) {
  // Set before a second provider is created to replace the one from SetUp, so that the new one
  // starts with tearing allowed.
  ASSERT_TRUE(settings_.allow_tearing.Set(true));
  auto provider = D3D12Provider::TryCreate(-2, settings_);
  ASSERT_TRUE(provider);
  // The presenter depends on the provider it was made from, so it goes before that provider is
  // replaced.
  presenter_.reset();
  provider_ = std::move(*provider);
  MakePresenter();
  EXPECT_TRUE(presenter_->IsTearingSupported());
  AttachWindow(16, 16);
  dxgi::SwapChain& chain = *presenter_->swap_chain();
  EXPECT_EQ(chain.GetDesc().flags, dxgi::kSwapChainFlagAllowTearing);
  presenter_->Paint(true);
  EXPECT_EQ(presenter_->last_present().sync_interval, presenter_->GetPaintConnectionVsync() ? 1u : 0u);
  // Which modes exist depends on the X server and driver. The expectation follows the offered
  // list, with FIFO where immediate is absent, so the test holds on either.
  const auto& modes = chain.offered_present_modes();
  const bool immediate = std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end();
  EXPECT_EQ(chain.Present(0, dxgi::kPresentRestart | dxgi::kPresentAllowTearing), S_OK);
  EXPECT_EQ(chain.current_present_mode(), immediate ? VK_PRESENT_MODE_IMMEDIATE_KHR : VK_PRESENT_MODE_FIFO_KHR);
  // The mode can change from one present to the next: an interval of 1 brings FIFO back after the
  // immediate present.
  EXPECT_EQ(chain.Present(1, 0), S_OK);
  EXPECT_EQ(chain.current_present_mode(), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(chain.Present(1, dxgi::kPresentAllowTearing), dxgi::kErrorInvalidCall) << "tearing with vertical sync";
  // Buffers the presenter holds keep the swap chain from resizing.
  EXPECT_EQ(chain.ResizeBuffers(3, 8, 8, DXGI_FORMAT_UNKNOWN, dxgi::kSwapChainFlagAllowTearing),
            dxgi::kErrorInvalidCall);
  // Detaching gives up the swap chain, so the reference `chain` must not be used after this.
  presenter_->Attach(nullptr, nullptr);
}

}  // namespace
}  // namespace qel::gpu::d3d12
