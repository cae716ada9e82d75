// The shaders the back end carries as DXBC containers: the command
// processor's table of built-in compute shaders, and the containers of the
// overlay drawer, the swap chain and the presenter. The render target,
// resolve, depth and tessellation containers are checked beside their
// users' tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_immediate_drawer.h"
#include "gpu/d3d12/d3d12_presenter_shaders.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"
#include "kSwapChainStretchPs.h"

namespace qel::gpu::d3d12 {
namespace {

TEST(BuiltinShaders, TheTableHoldsSevenDistinctShadersNoneAStandInAndEachPassesTheOracle) {
  const auto shaders = D3D12CommandProcessor::GetBuiltinShaders();
  ASSERT_EQ(shaders.size(), 7u);
  for (size_t i = 0; i < shaders.size(); ++i) {
    const auto& shader = shaders[i];
    EXPECT_FALSE(shader.stand_in) << shader.name;
    ASSERT_GT(shader.size, 32u) << shader.name;
    EXPECT_EQ(std::memcmp(shader.bytes, "DXBC", 4), 0) << shader.name;
    EXPECT_EQ(testing::CheckDXBCContainer({shader.bytes, shader.size}), "") << shader.name;
    // A stand-in shared by two passes shows as two equal containers.
    for (size_t j = 0; j < i; ++j) {
      EXPECT_NE(shader.name, shaders[j].name);
      EXPECT_FALSE(shader.size == shaders[j].size && std::memcmp(shader.bytes, shaders[j].bytes, shader.size) == 0)
          << shader.name << " and " << shaders[j].name << " are one container";
    }
  }
}

TEST(BuiltinShaders, TheOverlaySwapChainAndPaintContainersPassTheOracle) {
  struct Case {
    std::string name;
    std::vector<uint8_t> container;
  };
  auto bytes = [](std::span<const uint8_t> container) { return std::vector<uint8_t>(container.begin(), container.end()); };
  std::vector<Case> cases = {
      {"overlay vertex", bytes(D3D12ImmediateDrawer::GetVertexShader())},
      {"overlay pixel", bytes(D3D12ImmediateDrawer::GetPixelShader())},
      {"swap chain stretch", bytes(kSwapChainStretchPs)},
  };
  auto vertex = AssemblePresenterVertexShader();
  ASSERT_TRUE(vertex) << vertex.error().message;
  cases.push_back({"paint vertex", *vertex});
  for (uint32_t effect = 0; effect < kPresenterEffectCount; ++effect) {
    auto pixel = AssemblePresenterPixelShader(effect);
    ASSERT_TRUE(pixel) << effect << ": " << pixel.error().message;
    cases.push_back({"paint effect " + std::to_string(effect), *pixel});
  }
  for (const Case& c : cases) EXPECT_EQ(testing::CheckDXBCContainer(c.container), "") << c.name;
}

}  // namespace
}  // namespace qel::gpu::d3d12
