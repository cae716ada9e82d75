// The float24 depth pixel shaders of draws without a pixel shader: the
// depth they write against a model of the rounding and the truncation.

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/testing/d3d12_harness.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"
#include "kFloat24RoundDepthPs.h"
#include "kFloat24TruncateDepthPs.h"

namespace qel::gpu::d3d12 {
namespace {

constexpr uint32_t kWidth = 16;

// Pixel p (row-major over 16 columns) gets a triangle from its top left
// corner two pixels right and down, at the depth of the buffer's float p;
// later pixels' triangles cover what earlier ones spill over. Outputs as a
// translated vertex shader's: 17 interpolators, then the position.
constexpr const char* kVertexShader = R"(
.isgn
.element "SV_VertexID" index=0 sv=6 type=1 reg=0 mask=0x1 rw=0x1
.osgn
.element "TEXCOORD" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0
.element "TEXCOORD" index=1 sv=0 type=3 reg=1 mask=0xF rw=0x0
.element "TEXCOORD" index=2 sv=0 type=3 reg=2 mask=0xF rw=0x0
.element "TEXCOORD" index=3 sv=0 type=3 reg=3 mask=0xF rw=0x0
.element "TEXCOORD" index=4 sv=0 type=3 reg=4 mask=0xF rw=0x0
.element "TEXCOORD" index=5 sv=0 type=3 reg=5 mask=0xF rw=0x0
.element "TEXCOORD" index=6 sv=0 type=3 reg=6 mask=0xF rw=0x0
.element "TEXCOORD" index=7 sv=0 type=3 reg=7 mask=0xF rw=0x0
.element "TEXCOORD" index=8 sv=0 type=3 reg=8 mask=0xF rw=0x0
.element "TEXCOORD" index=9 sv=0 type=3 reg=9 mask=0xF rw=0x0
.element "TEXCOORD" index=10 sv=0 type=3 reg=10 mask=0xF rw=0x0
.element "TEXCOORD" index=11 sv=0 type=3 reg=11 mask=0xF rw=0x0
.element "TEXCOORD" index=12 sv=0 type=3 reg=12 mask=0xF rw=0x0
.element "TEXCOORD" index=13 sv=0 type=3 reg=13 mask=0xF rw=0x0
.element "TEXCOORD" index=14 sv=0 type=3 reg=14 mask=0xF rw=0x0
.element "TEXCOORD" index=15 sv=0 type=3 reg=15 mask=0xF rw=0x0
.element "TEXCOORD" index=16 sv=0 type=3 reg=16 mask=0xF rw=0x0
.element "SV_Position" index=0 sv=1 type=3 reg=17 mask=0xF rw=0x0
vs_5_1
dcl_globalFlags refactoringAllowed
dcl_resource_raw T0[0:0], space=0
dcl_input_sgv v0.x, vertex_id
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_output o5.xyzw
dcl_output o6.xyzw
dcl_output o7.xyzw
dcl_output o8.xyzw
dcl_output o9.xyzw
dcl_output o10.xyzw
dcl_output o11.xyzw
dcl_output o12.xyzw
dcl_output o13.xyzw
dcl_output o14.xyzw
dcl_output o15.xyzw
dcl_output o16.xyzw
dcl_output_siv o17.xyzw, position
dcl_temps 2
udiv r0.x, r0.y, v0.x, l(3)
ishl r1.x, r0.x, l(2)
ld_raw r1.x, r1.x, T0[0].xxxx
and r0.z, r0.x, l(15)
ushr r0.w, r0.x, l(4)
ieq r1.yz, r0.yyyy, l(0, 1, 2, 0)
and r1.yz, r1.yyzy, l(0, 2, 2, 0)
iadd r0.zw, r0.zzzw, r1.yyyz
utof r0.zw, r0.zzzw
mad o17.x, r0.z, l(0.125), l(-1.0)
mad o17.y, r0.w, l(-0.125), l(1.0)
mov o17.z, r1.x
mov o17.w, l(1.0)
mov o0.xyzw, l(0.0)
mov o1.xyzw, l(0.0)
mov o2.xyzw, l(0.0)
mov o3.xyzw, l(0.0)
mov o4.xyzw, l(0.0)
mov o5.xyzw, l(0.0)
mov o6.xyzw, l(0.0)
mov o7.xyzw, l(0.0)
mov o8.xyzw, l(0.0)
mov o9.xyzw, l(0.0)
mov o10.xyzw, l(0.0)
mov o11.xyzw, l(0.0)
mov o12.xyzw, l(0.0)
mov o13.xyzw, l(0.0)
mov o14.xyzw, l(0.0)
mov o15.xyzw, l(0.0)
mov o16.xyzw, l(0.0)
ret
.stat
)";

// d = saturate(2 z) as the shaders take it (NaN and negatives 0).
double Saturated(float z) {
  const double d = 2.0 * double(z);
  if (!(d > 0.0)) return 0.0;
  return d > 1.0 ? 1.0 : double(float(d));
}

// The step of 24-bit floats at d: 2^-34 below 2^-14, else 20 mantissa bits.
double Step(double d) {
  if (d < std::ldexp(1.0, -14)) return std::ldexp(1.0, -34);
  int exponent;
  std::frexp(d, &exponent);
  return std::ldexp(1.0, exponent - 1 - 20);
}

float RoundedModel(float z) {
  const double d = Saturated(z);
  const double step = Step(d);
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double f = std::nearbyint(d / step) * step;
  std::fesetround(saved);
  return float(f * 0.5);
}

float TruncatedModel(float z) {
  const double d = Saturated(z);
  if (d < std::ldexp(1.0, -34)) return 0.0f;
  return float(std::floor(d / Step(d)) * Step(d) * 0.5);
}

std::vector<float> Inputs() {
  // Drawn depths lie in [0, 1]: the rasterizer clips negative and NaN ones
  // before a pixel shader sees them.
  std::vector<float> z = {
      0.0f, -0.0f, 1.0f, 0.75f, 0.5f, 0.25f,
      std::bit_cast<float>(1u),                         // a denormal
      std::ldexp(1.0f, -37), std::ldexp(1.0f, -36),     // below and at half of 2^-35 doubled
      std::ldexp(1.0f, -36) * 1.5f, std::ldexp(1.0f, -35),
      std::ldexp(1.0f, -35) * 1.5f,                     // d = 1.5 * 2^-34: a tie, to 2^-33
      std::ldexp(1.0f, -35) * 2.5f,                     // d = 2.5 * 2^-34: a tie, to 2^-33
      std::ldexp(1.0f, -15),                            // d = 2^-14
      std::ldexp(1.0f, -15) * (1.0f - std::ldexp(1.0f, -21)),  // just below: a denormal step
      std::bit_cast<float>(0x3E000004u), std::bit_cast<float>(0x3E00000Cu),  // ties to even, down and up
      std::bit_cast<float>(0x3E00000Bu), std::bit_cast<float>(0x3EFFFFFFu),  // rounds up into the next exponent
  };
  std::mt19937 random(7);
  std::uniform_int_distribution<uint32_t> bits(0x2C000000u, 0x3F000000u);
  while (z.size() < kWidth * kWidth) z.push_back(std::bit_cast<float>(bits(random)));
  return z;
}

class D3D12Float24DepthShaderTest : public ::testing::Test {
 protected:
  void Check(const uint8_t* shader, size_t size, float (*model)(float)) {
    const std::span<const uint8_t> pixel_shader(shader, size);
    EXPECT_EQ(testing::CheckDXBCContainer(pixel_shader), "");
    auto harness = testing::D3D12Harness::Create();
    ASSERT_TRUE(harness.has_value()) << harness.error().message;
    auto vertex_shader = AssembleDXBC(kVertexShader);
    ASSERT_TRUE(vertex_shader.has_value()) << vertex_shader.error().message;
    const std::vector<float> inputs = Inputs();
    std::vector<testing::RootParameter> parameters(1);
    parameters[0].type = testing::RootParameter::Type::kShaderResource;
    for (float z : inputs) parameters[0].data.push_back(std::bit_cast<uint32_t>(z));
    std::vector<float> depth;
    auto drawn = (*harness)->Draw(*vertex_shader, pixel_shader, parameters, uint32_t(inputs.size() * 3), kWidth,
                                  kWidth, 1, &depth);
    ASSERT_TRUE(drawn.has_value()) << drawn.error().message;
    ASSERT_EQ(depth.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(std::bit_cast<uint32_t>(depth[i]), std::bit_cast<uint32_t>(model(inputs[i])))
          << "z " << inputs[i] << " (0x" << std::hex << std::bit_cast<uint32_t>(inputs[i]) << ")";
    }
  }
};

TEST_F(D3D12Float24DepthShaderTest, TheRoundingShaderWritesHalfTheNearest24BitFloat) {
  Check(kFloat24RoundDepthPs, sizeof(kFloat24RoundDepthPs), RoundedModel);
}

TEST_F(D3D12Float24DepthShaderTest, TheTruncatingShaderWritesHalfTheTruncated24BitFloat) {
  Check(kFloat24TruncateDepthPs, sizeof(kFloat24TruncateDepthPs), TruncatedModel);
}

}  // namespace
}  // namespace qel::gpu::d3d12
