// The presenter's and the overlay drawer's shaders are valid SPIR-V 1.0.
// Only the bilinear pass has an exact reference (the presenter tests);
// sharpening and upscaling are checked here for validity and there for
// range and for leaving a flat picture flat.

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "gpu/vulkan/testing/spirv_validation.h"
#include "gpu/vulkan/vulkan_immediate_drawer.h"
#include "gpu/vulkan/vulkan_presenter.h"

namespace qel::gpu::vulkan {
namespace {

std::vector<uint8_t> Bytes(std::span<const uint32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

TEST(PresentationShaders, EveryModuleValidates) {
  for (uint32_t effect = 0; effect < VulkanPresenter::kEffectCount; ++effect) {
    EXPECT_EQ(testing::ValidateSpirv(Bytes(VulkanPresenter::GetEffectFragmentSpirv(effect)), 0x00010000), "")
        << "effect " << effect;
  }
  EXPECT_EQ(testing::ValidateSpirv(Bytes(VulkanPresenter::GetEffectVertexSpirv()), 0x00010000), "");
  EXPECT_EQ(testing::ValidateSpirv(Bytes(VulkanImmediateDrawer::GetVertexSpirv()), 0x00010000), "");
  EXPECT_EQ(testing::ValidateSpirv(Bytes(VulkanImmediateDrawer::GetFragmentSpirv()), 0x00010000), "");
}

}  // namespace
}  // namespace qel::gpu::vulkan
