/*
 * Checks the two steps that turn a guest texture fetch constant into a Direct3D 12 sampler.
 * GetD3D12SamplerKey folds a binding's filters, the fetch constant and an anisotropy override into
 * a compact key, and MakeD3D12SamplerDesc expands that key into the descriptor. The tests write
 * raw fields into the words that Fetch sets up and then look at both the key and the descriptor.
 * Binding filters are listed as magnification, minification, mip and anisotropy, in that order.
 */
#include "gpu/d3d12/d3d12_texture_cache_samplers.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace qel::gpu::d3d12 {
namespace {

using xenos::ClampMode;

// A 2D 1024×1024 texture with mips, levels `mip_min` to `mip_max`.
xenos::TextureFetchConstant Fetch(uint32_t mip_min = 0, uint32_t mip_max = 10) {
  xenos::TextureFetchConstant fetch;
  fetch.words[1] = 1u << 12;
  // Width and height are stored minus one, so 1024 goes in as 1023.
  fetch.words[2] = 1023u | 1023u << 13;
  fetch.words[4] = mip_min << 2 | mip_max << 6;
  fetch.words[5] = 1u << 9 | 2u << 12;
  return fetch;
}
void SetClamp(xenos::TextureFetchConstant& fetch, ClampMode x, ClampMode y, ClampMode z) {
  // Overwrites the whole of word 0, so a second call leaves nothing of the earlier modes.
  fetch.words[0] = uint32_t(x) << 10 | uint32_t(y) << 13 | uint32_t(z) << 16;
}

TEST(D3D12SamplerTest, AnisotropyFromTheFetchConstantAndTheOverride) {
  xenos::TextureFetchConstant fetch = Fetch();
  fetch.words[3] = 3u << 25;
  const D3D12SamplerFilters from_fetch{1, 1, 1, 7};
  // Anisotropy 7 in the binding takes the fetch constant's value, and an override of -1 leaves it
  // alone. The 3 read here becomes 1 << (3 - 1) = 4 in the descriptor, and the override of 5 below
  // becomes 1 << 4 = 16.
  SamplerKey key = GetD3D12SamplerKey(from_fetch, fetch, -1);
  EXPECT_EQ(key.anisotropy(), 3u);
  EXPECT_TRUE(key.mag_linear() && key.min_linear() && key.mip_linear());
  D3D12_SAMPLER_DESC desc = MakeD3D12SamplerDesc(key);
  EXPECT_EQ(desc.Filter, D3D12_FILTER_ANISOTROPIC);
  EXPECT_EQ(desc.MaxAnisotropy, 4u);

  key = GetD3D12SamplerKey(from_fetch, fetch, 5);
  EXPECT_EQ(MakeD3D12SamplerDesc(key).MaxAnisotropy, 16u);
  // The override needs linear filters, a point or linear mip filter and more
  // than one level.
  EXPECT_EQ(GetD3D12SamplerKey({0, 1, 1, 0}, fetch, 5).anisotropy(), 0u);
  EXPECT_EQ(GetD3D12SamplerKey({1, 1, 2, 0}, fetch, 5).anisotropy(), 0u);
  EXPECT_EQ(GetD3D12SamplerKey({1, 1, 1, 0}, Fetch(4, 4), 5).anisotropy(), 0u);
  EXPECT_EQ(GetD3D12SamplerKey({1, 1, 0, 0}, fetch, 0).anisotropy(), 0u);
  // An override of 0 also switches off the 2 that the binding itself asks for.
  EXPECT_EQ(GetD3D12SamplerKey({1, 1, 0, 2}, fetch, 0).anisotropy(), 0u);
  EXPECT_EQ(GetD3D12SamplerKey({1, 1, 0, 0}, fetch, 1).anisotropy(), 1u);
  EXPECT_EQ(MakeD3D12SamplerDesc(GetD3D12SamplerKey({1, 1, 0, 0}, fetch, 1)).MaxAnisotropy, 1u);
}

TEST(D3D12SamplerTest, FiltersFromTheBindingOrTheFetchConstant) {
  xenos::TextureFetchConstant fetch = Fetch();
  // Linear magnification, point minification, linear mip. A 3 in the binding takes the filter from
  // here, while its minification of 1 wins over the point filter.
  fetch.words[3] = 1u << 19 | 0u << 21 | 1u << 23;
  const SamplerKey key = GetD3D12SamplerKey({3, 1, 3, 0}, fetch, -1);
  EXPECT_TRUE(key.mag_linear());
  EXPECT_TRUE(key.min_linear());
  EXPECT_TRUE(key.mip_linear());
  EXPECT_EQ(MakeD3D12SamplerDesc(key).Filter, D3D12_FILTER_MIN_MAG_MIP_LINEAR);
  EXPECT_EQ(MakeD3D12SamplerDesc(GetD3D12SamplerKey({1, 0, 0, 0}, fetch, -1)).Filter,
            D3D12_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT);
  EXPECT_EQ(MakeD3D12SamplerDesc(GetD3D12SamplerKey({0, 1, 1, 0}, fetch, -1)).Filter,
            D3D12_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR);
}

TEST(D3D12SamplerTest, AddressModesAndTheBorderColourOnlyWithClampToBorder) {
  xenos::TextureFetchConstant fetch = Fetch();
  fetch.words[5] |= 2;
  SetClamp(fetch, ClampMode::kClampToHalfway, ClampMode::kClampToBorder, ClampMode::kMirrorClampToBorder);
  SamplerKey key = GetD3D12SamplerKey({}, fetch, -1);
  EXPECT_EQ(key.address_mode(0), 2u);
  EXPECT_EQ(key.address_mode(1), 6u);
  // A 2D fetch keeps W at clamp to edge.
  EXPECT_EQ(key.address_mode(2), 2u);
  EXPECT_EQ(key.border_color(), 2u);
  D3D12_SAMPLER_DESC desc = MakeD3D12SamplerDesc(key);
  EXPECT_EQ(desc.AddressU, D3D12_TEXTURE_ADDRESS_MODE_CLAMP);
  EXPECT_EQ(desc.AddressV, D3D12_TEXTURE_ADDRESS_MODE_BORDER);
  EXPECT_EQ(desc.BorderColor[0], 0.5f);
  EXPECT_EQ(desc.BorderColor[2], 0.5f);
  EXPECT_EQ(desc.BorderColor[3], 0.0f);

  // Word 5 still holds border colour 2, but without a border mode the key records 0, so an unused
  // colour does not make two keys differ.
  SetClamp(fetch, ClampMode::kMirrorClampToHalfway, ClampMode::kMirroredRepeat, ClampMode::kRepeat);
  key = GetD3D12SamplerKey({}, fetch, -1);
  EXPECT_EQ(key.border_color(), 0u);
  desc = MakeD3D12SamplerDesc(key);
  EXPECT_EQ(desc.AddressU, D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE);
  EXPECT_EQ(desc.AddressV, D3D12_TEXTURE_ADDRESS_MODE_MIRROR);
  EXPECT_EQ(desc.BorderColor[0], 0.0f);
  EXPECT_EQ(desc.ComparisonFunc, D3D12_COMPARISON_FUNC_NEVER);
}

TEST(D3D12SamplerTest, BaseMapSamplersStopAQuarterLevelAboveTheMinimum) {
  SamplerKey key = GetD3D12SamplerKey({1, 1, 2, 0}, Fetch(2, 6), -1);
  EXPECT_TRUE(key.mip_base_only());
  EXPECT_EQ(key.mip_min_level(), 2u);
  D3D12_SAMPLER_DESC desc = MakeD3D12SamplerDesc(key);
  EXPECT_EQ(desc.MinLOD, 2.0f);
  EXPECT_EQ(desc.MaxLOD, 2.25f);
  // Anisotropic base-map samplers stop at the minimum itself.
  desc = MakeD3D12SamplerDesc(GetD3D12SamplerKey({1, 1, 2, 3}, Fetch(2, 6), -1));
  EXPECT_EQ(desc.MaxLOD, 2.0f);
  // The fetch constant's last level, 6, does not limit the sampler: the range stays open at the
  // top.
  desc = MakeD3D12SamplerDesc(GetD3D12SamplerKey({1, 1, 1, 0}, Fetch(2, 6), -1));
  EXPECT_EQ(desc.MinLOD, 2.0f);
  EXPECT_EQ(desc.MaxLOD, FLT_MAX);
}

}  // namespace
}  // namespace qel::gpu::d3d12
