// Assembled containers run on vkd3d over lavapipe: a compute shader writing
// into a UAV, and a vertex and pixel shader pair drawing into float render
// targets. The shaders are assembled at build time by dxbc_embed.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <algorithm>
#include <optional>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/testing/d3d12_harness.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"
#include "runtime/base/testing/files.h"
#include "kFullscreenVs.h"
#include "kStoreValuesCs.h"
#include "kTwoTargetsPs.h"

namespace qel::gpu {
namespace {

using d3d12::testing::D3D12Harness;
using d3d12::testing::RootParameter;

std::unique_ptr<D3D12Harness> MakeHarness() {
  auto harness = D3D12Harness::Create();
  EXPECT_TRUE(harness.has_value()) << (harness ? "" : harness.error().message);
  return harness ? std::move(*harness) : nullptr;
}

TEST(DXBCExecution, EmbeddedContainersPassTheOracle) {
  for (std::span<const uint8_t> container : {std::span<const uint8_t>(kStoreValuesCs),
                                             std::span<const uint8_t>(kFullscreenVs),
                                             std::span<const uint8_t>(kTwoTargetsPs)}) {
    EXPECT_EQ(d3d12::testing::CheckDXBCContainer(container), "");
  }
}

TEST(DXBCExecution, ComputeShaderWritesIntoAUAV) {
  auto harness = MakeHarness();
  ASSERT_TRUE(harness);
  // Two groups of 8 threads; the last four words are past them.
  std::vector<RootParameter> parameters = {
      {RootParameter::Type::kConstants, 0, 0, {3, 100}},
      {RootParameter::Type::kUnorderedAccess, 0, 0, std::vector<uint32_t>(20, 0xDEADBEEF)},
  };
  auto result = harness->Dispatch(kStoreValuesCs, parameters, 2);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  std::vector<uint32_t> expected(20, 0xDEADBEEF);
  for (uint32_t i = 0; i < 16; ++i) expected[i] = i * 3 + 100;
  EXPECT_EQ((*result)[0], expected);

  // The same shader assembled at run time from the same text is the same
  // container.
  std::ifstream file(std::string(DXBC_TEST_SHADERS) + "/store_values.cs.asm");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto assembled = AssembleDXBC(text);
  ASSERT_TRUE(assembled.has_value()) << assembled.error().message;
  EXPECT_TRUE(std::ranges::equal(*assembled, kStoreValuesCs));
}

TEST(DXBCExecution, VertexAndPixelShadersDrawIntoFloatTargets) {
  auto harness = MakeHarness();
  ASSERT_TRUE(harness);
  std::vector<RootParameter> parameters = {
      {RootParameter::Type::kConstants, 0, 0,
       {std::bit_cast<uint32_t>(2.0f), std::bit_cast<uint32_t>(4.0f), std::bit_cast<uint32_t>(8.0f),
        std::bit_cast<uint32_t>(0.5f)}},
  };
  auto targets = harness->Draw(kFullscreenVs, kTwoTargetsPs, parameters, 3, 4, 4, 2);
  ASSERT_TRUE(targets.has_value()) << targets.error().message;
  ASSERT_EQ(targets->size(), 2u);
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const float scaled[4] = {0.5f, 2.0f, 6.0f, 0.5f};
  for (uint32_t texel = 0; texel < 16; ++texel) {
    for (uint32_t c = 0; c < 4; ++c) {
      EXPECT_EQ((*targets)[0][texel * 4 + c], colour[c]) << "texel " << texel << " component " << c;
      EXPECT_EQ((*targets)[1][texel * 4 + c], scaled[c]) << "texel " << texel << " component " << c;
    }
  }
}

// The build tool names the file and the line of a mistake and fails.
// The check the tests that need descriptor tables make: Direct3D 12 over
// lavapipe reads them here (vkd3d takes any base descriptor), so none of
// those tests is skipped. Under wine the answer depends on the Vulkan
// device; scripts/test-windows holds it against a program of its own.
TEST(DXBCExecution, TheDescriptorTableCheckFindsTheTablesRead) {
#if defined(_WIN32)
  GTEST_SKIP() << "under wine the answer depends on the Vulkan device: scripts/test-windows checks it against the "
                  "table triangle";
#endif
  EXPECT_EQ(d3d12::testing::WhyNoDescriptorTables(), std::nullopt);
}

TEST(DXBCExecution, EmbedToolReportsMistakes) {
  qel::testing::TempFolder scratch;
  const std::filesystem::path folder = scratch.path();
  std::filesystem::path input = folder / "bad.asm";
  std::ofstream(input) << "cs_5_1\nmov r0.x\n";
  std::string tool = DXBC_EMBED;
#if defined(_WIN32)
  // The build's path of the tool, on the drive the test runs from.
  std::replace(tool.begin(), tool.end(), '/', '\\');
#endif
  std::string command = tool + " " + input.string() + " " + (folder / "bad.h").string() + " kBad 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  size_t read = std::fread(buffer, 1, sizeof(buffer) - 1, pipe);
  const int status = pclose(pipe);
#if defined(_WIN32)
  EXPECT_EQ(status, 1);
#else
  EXPECT_EQ(WEXITSTATUS(status), 1);
#endif
  std::string said(buffer, read);
  std::erase(said, '\r');
  EXPECT_EQ(said, input.string() + ": line 2: expected ',' at \"\"\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "bad.h"));
}

}  // namespace
}  // namespace qel::gpu
