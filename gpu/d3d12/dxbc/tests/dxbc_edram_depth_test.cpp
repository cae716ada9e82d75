// The rasterizer-ordered EDRAM path's depth and stencil on vkd3d over
// lavapipe, through the switch that declares the EDRAM without the
// rasterizer-ordered flag (one triangle, so no primitives overlap): a
// translated pixel shader without colour targets draws over an EDRAM of
// known words, and the words afterwards are those of a C++ model of the
// sample addresses, the depth and stencil tests and their updates.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/testing/d3d12_harness.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"

namespace qel::gpu {
namespace {

using d3d12::testing::D3D12Harness;
using d3d12::testing::RootParameter;
using testing::Translated;
using testing::UcodeText;

struct Draw {
  uint32_t width = 8, height = 4;
  // Guest samples (log2 across, down): 1x (0, 0), 2x (0, 1), 4x (1, 1);
  // host 4x multisampling for 2x and 4x.
  uint32_t log2_x = 0, log2_y = 0;
  uint32_t scale = 1;
  uint32_t pitch_tiles = 1;
  uint32_t depth_base = 0;
  uint32_t flags = 0;
  float offset[2] = {0.0f, 0.0f};  // the face's polygon offset factor and constant
  uint32_t stencil[4] = {0, 0xFF, 0xFF, 7};  // reference, read, write masks, function and operations
  bool front = false;
  // The shader: writes depth (late test), may kill (and kills when
  // `kills`), plain (early test).
  bool writes_depth = false;
  float depth_written = 0.0f;
  bool may_kill = false;
  bool kills = false;
  uint32_t initial = 0;
};

constexpr uint32_t kFlagFloat24 = 0x40, kFlagTest = 0x4000, kFlagWrite = 0x40000, kFlagStencil = 0x80000,
                   kFlagStoreNow = 0x100000;
constexpr uint32_t kEdramWords = 1u << 16;

// The word of the sample at sample grid (x, y) in a depth surface.
uint32_t DepthAddress(const Draw& d, uint32_t x, uint32_t y) {
  uint32_t w = 80 * d.scale, h = 16 * d.scale, t = 1280 * d.scale * d.scale;
  uint32_t column = x % w;
  uint32_t address = (y / h) * d.pitch_tiles * t + (x / w) * t + (y % h) * w + column;
  address = column < w / 2 ? address + w / 2 : address - w / 2;
  return (address + d.depth_base) % (0x280000u * d.scale * d.scale);
}

uint32_t Depth20e4(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  uint32_t exponent = bits >> 23, mantissa = bits & 0x7FFFFF;
  uint32_t f;
  if (exponent < 113) {
    f = (mantissa | 0x800000) >> std::min(113 - exponent, 24u);
  } else {
    f = ((exponent - 112) << 23) | mantissa;
  }
  return ((f + 3 + ((f >> 3) & 1)) >> 3) & 0xFFFFFF;
}

uint32_t DepthCode(const Draw& d, float z) {
  z = std::clamp(z, 0.0f, 1.0f);
  if (d.flags & kFlagFloat24) return Depth20e4(z);
  return uint32_t(std::nearbyint(z * 16777215.0f));
}

bool Passes(uint32_t function, int64_t a, int64_t b) {
  return ((function & 1) && a < b) || ((function & 2) && a == b) || ((function & 4) && a > b);
}

uint32_t StencilOp(uint32_t op, uint32_t old, uint32_t reference) {
  switch (op) {
    case 1:
      return 0;
    case 2:
      return reference;
    case 3:
      return std::min((old & 255) + 1, 255u);
    case 4:
      return (old & 255) ? (old & 255) - 1 : 0;
    case 5:
      return ~old;
    case 6:
      return old + 1;
    case 7:
      return old - 1;
    default:
      return old;
  }
}

void Model(const Draw& d, std::vector<uint32_t>& edram) {
  if (!(d.flags & kFlagTest) || d.kills) return;
  uint32_t samples = d.log2_y ? (d.log2_x ? 4 : 2) : 1;
  float z = d.writes_depth ? d.depth_written : 0.5f + d.offset[1];
  uint32_t new_depth = DepthCode(d, z);
  for (uint32_t py = 0; py < d.height; ++py) {
    for (uint32_t px = 0; px < d.width; ++px) {
      for (uint32_t i = 0; i < samples; ++i) {
        uint32_t x = (px << d.log2_x) + (i >> 1), y = (py << d.log2_y) + (i & 1);
        uint32_t& word = edram[DepthAddress(d, x, y)];
        uint32_t old = word;
        uint32_t depth = new_depth;
        bool covered = true;
        if (Passes((d.flags >> 15) & 7, int64_t(new_depth), int64_t(old >> 8))) {
          if (!(d.flags & kFlagWrite)) depth = old >> 8;
        } else {
          covered = false;
        }
        uint32_t value = (depth << 8) | (old & 0xFF);
        if (d.flags & kFlagStencil) {
          const uint32_t* s = d.stencil;
          uint32_t op;
          if (Passes(s[3] & 7, s[0] & s[1], old & s[1])) {
            op = covered ? (s[3] >> 6) & 7 : (s[3] >> 9) & 7;
          } else {
            op = (s[3] >> 3) & 7;
            covered = false;
          }
          uint32_t result = StencilOp(op, old, s[0]);
          value = (value & ~s[2]) | (result & s[2]);
        }
        if (!covered) value = (old & 0xFFFFFF00u) | (value & 0xFF);
        word = value;
      }
    }
  }
}

class EdramRunner {
 public:
  EdramRunner() {
    auto harness = D3D12Harness::Create();
    EXPECT_TRUE(harness.has_value()) << (harness ? "" : harness.error().message);
    if (harness) harness_ = std::move(*harness);
  }

  std::vector<uint32_t> Run(const Draw& d) {
    std::vector<std::string> lines = {UcodeText::Line("max r0, c0, c0")};
    if (d.writes_depth) lines.push_back(UcodeText::Line("max oDepth.x___, c0.wwww, c0.wwww"));
    if (d.may_kill) lines.push_back(UcodeText::Line("kill_eq r3._, c0.xxxx, c0.yyyy"));
    Translated t = testing::TranslateRasterizerOrdered(std::move(lines), d.scale);
    EXPECT_EQ(t.Errors(), "");
    // Flipped, the triangle is front-facing as drawn here.
    auto vs = AssembleDXBC(testing::FullscreenVertexShader(d.front));
    EXPECT_TRUE(vs.has_value());
    if (!harness_ || t.container.empty() || !vs) return {};

    // c0: x = y kills when `kills`; w the depth written.
    std::vector<uint32_t> floats = {std::bit_cast<uint32_t>(d.kills ? 1.0f : 0.0f), std::bit_cast<uint32_t>(1.0f), 0,
                                    std::bit_cast<uint32_t>(d.depth_written)};
    std::vector<uint32_t> system(DXBCShaderTranslator::kSystemConstantsSize / 4, 0);
    system[0] = d.flags;
    system[212 / 4] = d.log2_x;
    system[216 / 4] = d.log2_y;
    system[228 / 4] = d.pitch_tiles * 1280 * d.scale * d.scale;
    system[232 / 4] = d.depth_base;
    for (uint32_t side = 0; side < 2; ++side) {
      system[256 / 4 + 2 * side] = std::bit_cast<uint32_t>(d.offset[0]);
      system[256 / 4 + 2 * side + 1] = std::bit_cast<uint32_t>(d.offset[1]);
      std::memcpy(system.data() + 272 / 4 + 4 * side, d.stencil, 16);
    }
    // The other face gets values that would show if used.
    uint32_t other = d.front ? 1 : 0;
    system[256 / 4 + 2 * other + 1] = std::bit_cast<uint32_t>(0.25f);
    system[272 / 4 + 4 * other + 3] = 0;  // never passes, keeps
    std::vector<RootParameter> parameters = {
        {RootParameter::Type::kConstantBuffer, 0, 0, system},
        {RootParameter::Type::kConstantBuffer, 1, 0, floats},
        {RootParameter::Type::kTypedUnorderedAccess, 1, 0, std::vector<uint32_t>(kEdramWords, d.initial)},
    };
    std::vector<std::vector<uint32_t>> buffers;
    uint32_t host_samples = d.log2_y ? 4 : 1;
    auto drawn = harness_->Draw(*vs, t.container, parameters, 3, d.width, d.height, 1, nullptr, host_samples, &buffers);
    EXPECT_TRUE(drawn.has_value()) << (drawn ? "" : drawn.error().message);
    return buffers.empty() ? std::vector<uint32_t>{} : buffers[0];
  }

  void Check(const Draw& d, const std::string& what) {
    std::vector<uint32_t> expected(kEdramWords, d.initial);
    Model(d, expected);
    std::vector<uint32_t> got = Run(d);
    ASSERT_EQ(got.size(), expected.size()) << what;
    uint32_t mismatches = 0;
    for (uint32_t k = 0; k < kEdramWords && mismatches < 3; ++k) {
      if (got[k] != expected[k]) {
        ADD_FAILURE() << what << ": word " << k << " is " << fmt::format("{:08X}", got[k]) << ", expected "
                      << fmt::format("{:08X}", expected[k]);
        ++mismatches;
      }
    }
  }

 private:
  std::unique_ptr<D3D12Harness> harness_;
};

// The address example: 1x, scale 1, a surface 8 tiles wide, the pixel at
// (100, 20): 32-bpp word 11860, depth word 11900.
TEST(DXBCEdramDepth, Addresses) {
  Draw d;
  d.pitch_tiles = 8;
  EXPECT_EQ(DepthAddress(d, 100, 20), 11900u);
  // The draws below.
  if (const auto why = d3d12::testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  d.width = 104, d.height = 24;
  d.flags = kFlagTest | kFlagWrite | (7u << 15) | kFlagStoreNow;
  d.initial = 0xFFFFFF00u;
  EdramRunner runner;
  runner.Check(d, "8 tiles wide");
  d.depth_base = 3000;
  runner.Check(d, "depth base 3000");
  Draw scaled = d;
  scaled.scale = 2;
  scaled.pitch_tiles = 1;
  scaled.depth_base = 0;
  scaled.width = 12, scaled.height = 6;
  runner.Check(scaled, "draw resolution scale 2");
  for (uint32_t samples : {2u, 4u}) {
    Draw m = d;
    m.width = 12, m.height = 10;
    m.depth_base = 0;
    m.log2_y = 1;
    m.log2_x = samples == 4;
    runner.Check(m, fmt::format("{} samples", samples));
  }
}

// Depth functions with and without writes, both formats, early (at once or
// deferred) and late, a kill, and the polygon offset of each face.
TEST(DXBCEdramDepth, DepthTests) {
  if (const auto why = d3d12::testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  EdramRunner runner;
  for (bool float24 : {false, true}) {
    for (uint32_t function = 0; function < 8; ++function) {
      for (bool write : {false, true}) {
        Draw d;
        d.flags = kFlagTest | (function << 15) | (write ? kFlagWrite : 0) | (float24 ? kFlagFloat24 : 0) |
                  kFlagStoreNow;
        // The stored depth equal to the new one for half the functions.
        d.initial = ((function & 1) ? (DepthCode(d, 0.5f) << 8) : 0x80000000u) | 0x5A;
        runner.Check(d, fmt::format("float24 {} function {} write {}", float24, function, write));
      }
    }
  }
  Draw d;
  d.flags = kFlagTest | (7u << 15) | kFlagWrite;
  d.initial = 0x12345678;
  runner.Check(d, "early, deferred to the end");
  d.may_kill = true;
  runner.Check(d, "may kill, not killed");
  d.kills = true;
  runner.Check(d, "killed");
  Draw late;
  late.flags = kFlagTest | (7u << 15) | kFlagWrite;
  late.writes_depth = true;
  late.depth_written = 0.25f;
  late.initial = 0x00000011;
  runner.Check(late, "late, shader depth");
  for (bool front : {false, true}) {
    Draw offset;
    offset.flags = kFlagTest | (7u << 15) | kFlagWrite | kFlagStoreNow;
    offset.front = front;
    offset.offset[1] = 0.125f;
    runner.Check(offset, fmt::format("polygon offset, front {}", front));
  }
  Draw off;
  off.initial = 0x01020304;
  runner.Check(off, "test off");
}

// Stencil functions and operations on each face, with the write mask.
TEST(DXBCEdramDepth, StencilTests) {
  if (const auto why = d3d12::testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  EdramRunner runner;
  for (bool front : {false, true}) {
    for (uint32_t function = 0; function < 8; ++function) {
      for (uint32_t op = 0; op < 8; ++op) {
        Draw d;
        d.front = front;
        d.flags = kFlagTest | kFlagStencil | (3u << 15) | kFlagWrite | kFlagStoreNow;
        d.initial = 0x800000FF;  // stencil 255: increments clamp or wrap
        // Operations: fail op, pass op and depth-fail op rotate.
        d.stencil[0] = 0x80;
        d.stencil[1] = 0xF0;
        d.stencil[2] = op == 5 ? 0x0F : 0xFF;
        d.stencil[3] = function | (op << 3) | (((op + 1) & 7) << 6) | (((op + 2) & 7) << 9);
        runner.Check(d, fmt::format("front {} function {} op {}", front, function, op));
      }
    }
  }
  Draw masked;
  masked.flags = kFlagTest | kFlagStencil | (7u << 15) | kFlagStoreNow;
  masked.initial = 0x80000042;
  masked.stencil[0] = 0x11;
  masked.stencil[2] = 0;
  masked.stencil[3] = 7 | (2u << 6);
  runner.Check(masked, "write mask 0 keeps the stencil");
}

}  // namespace
}  // namespace qel::gpu
