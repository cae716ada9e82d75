#pragma once

// What the presenter and overlay drawer tests share: the drawer's vertex,
// rectangles as indexed triangles, the largest channel difference of two
// pictures and a window painted until it shows a picture.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "gpu/d3d12/d3d12_immediate_drawer.h"
#include "gpu/d3d12/d3d12_presenter.h"
#include "runtime/app/testing/x_display.h"

namespace qel::gpu::d3d12::testing {

struct OverlayVertex {
  float x, y, u, v;
  uint32_t color;  // R in the low byte
};
static_assert(sizeof(OverlayVertex) == D3D12ImmediateDrawer::kVertexSize);

// An axis-aligned rectangle as two indexed triangles.
inline void AppendRect(std::vector<OverlayVertex>& vertices, std::vector<uint16_t>& indices, float x0, float y0,
                       float x1, float y1, uint32_t color) {
  const uint16_t base = uint16_t(vertices.size());
  vertices.push_back({x0, y0, 0.0f, 0.0f, color});
  vertices.push_back({x1, y0, 1.0f, 0.0f, color});
  vertices.push_back({x0, y1, 0.0f, 1.0f, color});
  vertices.push_back({x1, y1, 1.0f, 1.0f, color});
  for (uint16_t i : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(base + i));
}

// A line of `color` across the top `width` pixels at row `y` + 0.5, clipped
// to columns 4..12 and rows 0..`height`, as a batch of its own.
inline void DrawClippedLine(OverlayDrawer& drawer, uint32_t y, uint32_t width, uint32_t height, uint32_t color) {
  const float row = float(y) + 0.5f;
  const OverlayVertex line[2] = {{0.0f, row, 0, 0, color}, {float(width), row, 0, 0, color}};
  drawer.BeginBatch({line, 2, nullptr, 0});
  OverlayDraw line_draw;
  line_draw.primitive_type = D3D12ImmediateDrawer::kPrimitiveLines;
  line_draw.index_count = 2;
  line_draw.scissor = true;
  line_draw.clip_left = 4;
  line_draw.clip_top = 0;
  line_draw.clip_right = 12;
  line_draw.clip_bottom = float(height);
  drawer.DrawPrimitives(line_draw);
  drawer.EndBatch();
}

// The largest difference of the R, G and B channels; 256 for pictures of two
// sizes.
inline int MaxDifference(const std::vector<uint32_t>& pixels, const std::vector<uint32_t>& expected) {
  if (pixels.size() != expected.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      worst = std::max(worst, std::abs(int(pixels[i] >> shift & 0xFF) - int(expected[i] >> shift & 0xFF)));
    }
  }
  return worst;
}

// Paints and reads the window until it shows `expected` within `tolerance`
// per channel, or a second passed; the last capture.
inline std::vector<uint32_t> PaintAndCapture(D3D12Presenter& presenter, void* display, unsigned long window,
                                             uint32_t width, uint32_t height, const std::vector<uint32_t>& expected,
                                             int tolerance) {
  presenter.Paint(true);
  std::vector<uint32_t> pixels;
  for (int attempt = 0; attempt < 20; ++attempt) {
    pixels = qel::app::testing::CaptureXWindow(display, window, width, height);
    if (MaxDifference(pixels, expected) <= tolerance) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pixels;
}

}  // namespace qel::gpu::d3d12::testing
