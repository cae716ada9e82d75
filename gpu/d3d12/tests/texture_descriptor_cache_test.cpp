/*
 * Drives the descriptor cache through a callback that only counts heap creations or reports
 * failure, so index order, reuse, clearing and recovery are checked without a device.
 */
#include "gpu/d3d12/d3d12_texture_descriptor_cache.h"

#include <gtest/gtest.h>

#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::LogCapture;

TEST(D3D12TextureDescriptorCacheTest, HeapsOpenOnDemandAndReleasedIndicesComeBackFirst) {
  uint32_t heaps_made = 0;
  bool fail = false;
  D3D12TextureDescriptorCache cache(
      [&](ComPtr<ID3D12DescriptorHeap>&) {
        if (fail) return false;
        ++heaps_made;
        return true;
      },
      32);
  for (uint32_t i = 0; i < D3D12TextureDescriptorCache::kHeapSize; ++i) ASSERT_EQ(cache.Allocate(), i);
  EXPECT_EQ(heaps_made, 1u);
  EXPECT_EQ(cache.Allocate(), 65536u);
  EXPECT_EQ(heaps_made, 2u);
  // Index 65539 is slot 3 of the second heap; the callback fills in no heap, so the handle is just
  // 3 times the 32-byte increment.
  EXPECT_EQ(cache.GetCPUHandle(65536 + 3).ptr, 3u * 32);
  cache.Release(17);
  cache.Release(40000);
  // The last index released returns first, and 65537 is new only once both are used up.
  EXPECT_EQ(cache.Allocate(), 40000u);
  EXPECT_EQ(cache.Allocate(), 17u);
  EXPECT_EQ(cache.Allocate(), 65537u);

  cache.Clear();
  EXPECT_EQ(cache.GetHeapCount(), 0u);
  fail = true;
  {
    LogCapture log;
    EXPECT_EQ(cache.Allocate(), D3D12TextureDescriptorCache::kNone);
    EXPECT_EQ(log.Count(log::kError, {"D3D12TextureCache: Failed to create a texture descriptor because the "
                                      "descriptor cache heap could not be created"}),
              1);
  }
  fail = false;
  // The failed attempt used up no index.
  EXPECT_EQ(cache.Allocate(), 0u);
  EXPECT_EQ(heaps_made, 3u);
}

}  // namespace
}  // namespace qel::gpu::d3d12
