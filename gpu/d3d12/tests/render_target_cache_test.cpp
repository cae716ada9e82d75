/*
 * Checks how a Direct3D 12 render target cache picks its path, builds its objects, tracks EDRAM
 * buffer barriers, clears and binds targets, and makes ownership transfer pipelines. The cache
 * tests first set up a context, changing beforehand the settings that setup reads, and then reach
 * the cache through the command processor. Work they record lands in the processor's deferred
 * command list; two tests replay it into a list that notes calls as text, and one of those also
 * submits it and reads texels back. The pool and view ownership tests make their own descriptor
 * pool, and the path, name and shader checks use no fixture.
 */
#include "gpu/d3d12/d3d12_render_target_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/core/xenos_graphics_driver.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "gpu/d3d12/tests/noting_command_list.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"
#include "kClearUint2Ps.h"
#include "kFullscreenTriangleVs.h"
#include "kHostDepthStore1xMsaaCs.h"
#include "kHostDepthStore2xMsaaCs.h"
#include "kHostDepthStore4xMsaaCs.h"
#include "kTransferVs.h"
#include "runtime/app/graphics_system.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using testing::NotingCommandList;
using Path = D3D12RenderTargetCache::Path;
using Descriptor = D3D12CPUDescriptorPool::Descriptor;
using Status = D3D12RenderTargetCache::EdramBufferModificationStatus;

// An explicit "rtv" keeps host render targets even on a device that has rasterizer-ordered views.
// "rov" is a request that holds when the device has them: the second row gets the interlock path,
// while the third, without the views, falls back to host render targets.
TEST(D3D12RenderTargetCachePath, TheSettingAndTheDeviceChooseThePath) {
  struct Case {
    const char* setting;
    bool rasterizer_ordered_views;
    uint16_t vendor;
    Path path;
  };
  const Case cases[] = {
      {"rtv", true, 0x8086, Path::kHostRenderTargets},
      {"rov", true, 0x10DE, Path::kPixelShaderInterlock},
      {"rov", false, 0x8086, Path::kHostRenderTargets},
      {"", true, 0x8086, Path::kPixelShaderInterlock},
      {"", true, 0x10DE, Path::kHostRenderTargets},
      {"", false, 0x8086, Path::kHostRenderTargets},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + std::to_string(c.vendor));
    EXPECT_EQ(D3D12RenderTargetCache::ChoosePath(c.setting, c.rasterizer_ordered_views, c.vendor), c.path);
  }
}

// Pitches print in tiles and sample counts come from their log2. Key pitch 8 in the 64-bit format
// prints as <16t>, and sample value 2 prints as 4xMSAA (1 << 2). The depth key keeps its own
// pitch, 5 as <5t>, and its depth flag selects the depth format names.
TEST(D3D12RenderTargetCacheNames, TheDebugNameGivesBasePitchSamplesAndFormat) {
  // 64-bit color formats show their own pitch, twice the key's.
  EXPECT_EQ(D3D12RenderTargetCache::GetRenderTargetDebugName(RenderTargetKey::Make(
                100, 8, 2, false, uint32_t(xenos::ColorRenderTargetFormat::k_16_16_16_16))),
            "RT @ 100t, <16t>, 4xMSAA, k_16_16_16_16");
  EXPECT_EQ(D3D12RenderTargetCache::GetRenderTargetDebugName(
                RenderTargetKey::Make(7, 5, 0, true, uint32_t(xenos::DepthRenderTargetFormat::kD24FS8))),
            "RT @ 7t, <5t>, 1xMSAA, kD24FS8");
}

TEST(D3D12RenderTargetCacheShaders, TheBuiltInShadersPassTheContainerOracle) {
  // Spans keep the size of each array, so shaders of different lengths go through one loop. The
  // index streamed on a failure is the position in this list.
  const std::span<const uint8_t> shaders[] = {kClearUint2Ps, kFullscreenTriangleVs, kHostDepthStore1xMsaaCs,
                                              kHostDepthStore2xMsaaCs, kHostDepthStore4xMsaaCs,
                                              kTransferVs};
  for (size_t i = 0; i < std::size(shaders); ++i) EXPECT_EQ(testing::CheckDXBCContainer(shaders[i]), "") << i;
}

class D3D12RenderTargetCacheTest : public D3D12CommandProcessorTest {
 protected:
  // Dereferences the processor's cache pointer, so the tests here call it only after context setup
  // has succeeded. The tests that need just a descriptor pool never touch it and skip the setup.
  D3D12RenderTargetCache& cache() { return *processor_->GetRenderTargetCache(); }
};

TEST_F(D3D12RenderTargetCacheTest, SetUpMakesTheEdramBufferAndEveryHostRenderTargetObject) {
  // Has to come before SetupContext, because the path is settled when the cache is made.
  ASSERT_TRUE(driver_.d3d12_settings().render_target_path.Set("rov"));
  // The fallback below can be seen only on a device without these views, so a device that has them
  // stops the test here.
  ASSERT_FALSE(provider().AreRasterizerOrderedViewsSupported()) << "lavapipe has no rasterizer-ordered views";
  ASSERT_TRUE(SetupContext());
  EXPECT_EQ(cache().GetPath(), Path::kHostRenderTargets) << "rov falls back";
  // Masked to the low byte, which is 0 on the host render target path; the higher bits are left
  // out of this check.
  EXPECT_EQ(processor_->GetBackendDescriptionWord() & 0xFF, 0u);
  ID3D12Resource* edram = cache().GetEdramBuffer();
  ASSERT_NE(edram, nullptr);
  const D3D12_RESOURCE_DESC desc = edram->GetDesc();
  // 10 << 20 is 10485760 bytes, the buffer's size at a 1x1 draw resolution scale.
  EXPECT_EQ(desc.Width, 10u << 20);
  EXPECT_EQ(desc.Flags, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
  // The buffer starts out in the unordered access state, the one in which its writes are tracked,
  // so it needs no transition before its first use as a UAV.
  EXPECT_EQ(cache().GetEdramBufferState(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  EXPECT_NE(cache().GetResolveCopyRootSignature(), nullptr);
  for (uint32_t i = 0; i < draw_state::kResolveCopyShaderCount; ++i) EXPECT_NE(cache().GetResolveCopyPipeline(i), nullptr);
  EXPECT_NE(cache().GetHostDepthStoreRootSignature(), nullptr);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_NE(cache().GetHostDepthStorePipeline(i), nullptr);
  for (uint32_t i = 0; i < D3D12RenderTargetCache::kTransferBindingLayoutCount; ++i) {
    EXPECT_NE(cache().GetTransferRootSignature(i), nullptr) << i;
  }
  EXPECT_NE(cache().GetDumpRootSignature(false), nullptr);
  EXPECT_NE(cache().GetDumpRootSignature(true), nullptr);
  EXPECT_NE(cache().GetUintClearRootSignature(), nullptr);
  // The index is the log2 of the sample count, so 0, 1 and 2 stand for 1, 2 and 4 samples.
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_NE(cache().GetUintClearPipeline(false, i), nullptr) << i;
    EXPECT_NE(cache().GetUintClearPipeline(true, i), nullptr) << i;
  }
  EXPECT_NE(cache().GetTransferVertexBufferPool(), nullptr);
  EXPECT_GE(cache().GetShaderCodeCapacity(), 1024u);
  // The two null views are the first render target view descriptors.
  ASSERT_NE(cache().GetDescriptorPoolRTV(), nullptr);
  // Pins the allocation order as well as the views: the cache has to take both null views before
  // any other render target view, the false one at index 0 and the true one at index 1.
  EXPECT_EQ(cache().GetNullRTV(false).ptr, cache().GetDescriptorPoolRTV()->GetCPUHandle(0).ptr);
  EXPECT_EQ(cache().GetNullRTV(true).ptr, cache().GetDescriptorPoolRTV()->GetCPUHandle(1).ptr);
  EXPECT_NE(cache().GetDescriptorPoolDSV(), nullptr);
  EXPECT_NE(cache().GetDescriptorPoolView(), nullptr);
}

// The driver reads the scale from the graphics settings given before it
// initialises.
class D3D12RenderTargetCacheScaledTest : public D3D12RenderTargetCacheTest {
 protected:
  // Being a member, it is constructed with the fixture, ahead of the SetupContext call in the test
  // body, and lives until the test is over.
  testing::ScopedDrawResolutionScale scale_{2, 2};
};

TEST_F(D3D12RenderTargetCacheScaledTest, AScaledDrawResolutionQuadruplesTheEdramBufferAt2x2) {
  ASSERT_TRUE(SetupContext());
  // Either device capability is a valid outcome: without tiled resources the test checks the
  // clamped 1x1 cache and returns, otherwise it goes on to the scaled one.
  if (provider().GetTiledResourcesTier() == 0) {
    // Without tiled resources the scaled resolve memory cannot exist, so the
    // scale is clamped to 1x1 before the cache is made.
    EXPECT_FALSE(cache().IsDrawResolutionScaled());
    EXPECT_EQ(cache().GetEdramBuffer()->GetDesc().Width, 10u << 20);
    return;
  }
  ASSERT_TRUE(cache().IsDrawResolutionScaled());
  const D3D12_RESOURCE_DESC desc = cache().GetEdramBuffer()->GetDesc();
  // Both axes scale, so the size is 10 MiB * 2 * 2 = 40 MiB.
  EXPECT_EQ(desc.Width, 40u << 20);
  EXPECT_NE(cache().GetResolveCopyRootSignature(), nullptr);
  for (uint32_t i = 0; i < draw_state::kResolveCopyShaderCount; ++i) EXPECT_NE(cache().GetResolveCopyPipeline(i), nullptr);
}

TEST_F(D3D12RenderTargetCacheTest, WithoutNative2xSupportTheWarningIsLogged) {
  ASSERT_TRUE(driver_.native_2x_msaa.Set(true));
  // Capturing has to start before SetupContext, since the warning is logged while the cache is
  // being set up.
  qel::testing::LogCapture log;
  ASSERT_TRUE(SetupContext());
  const char* warning = "2x MSAA is not supported, emulated via top-left and bottom-right samples of 4x MSAA";
  // Native support was asked for above, but the device has the last word: the warning appears
  // exactly once when it can't provide it and not at all when it can.
  EXPECT_EQ(log.Count(log::kWarning, {warning}), cache().IsNative2xMsaa() ? 0 : 1);
  // Either way the 2-sample clear pipeline exists (4 samples, mask 0x9
  // without native support).
  EXPECT_NE(cache().GetUintClearPipeline(true, 1), nullptr);
}

TEST_F(D3D12RenderTargetCacheTest, TheBindlessEdramViewsAreCopiesOfTheCachesViews) {
  ASSERT_TRUE(SetupContext());
  ASSERT_TRUE(processor_->IsBindless());
  // A view written by the cache's writer equals the bindless system view.
  const uint32_t size = provider().GetDescriptorSizeView();
  // Eight slots, one for each EDRAM system view compared below. Without the shader-visible flag
  // the heap stays on the CPU side, where its descriptors can be read back.
  D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 8, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  ComPtr<ID3D12DescriptorHeap> heap;
  ASSERT_TRUE(SUCCEEDED(provider().GetDevice()->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                                                     heap.ReleaseAndGetVoidAddress())));
  const D3D12_CPU_DESCRIPTOR_HANDLE start = heap->GetCPUDescriptorHandleForHeapStart();
  auto at = [&](uint32_t i) { return D3D12_CPU_DESCRIPTOR_HANDLE{start.ptr + size_t{i} * size}; };
  // The slots follow the order of the system views that start at kSystemViewEdramRawSRV: the raw
  // SRV in 0, the uint SRVs with size exponents 2, 3 and 4 in 1 to 3, then the raw UAV in 4 and
  // the uint UAVs in 5 to 7. The comparison loop adds the same i to both sides, so a change of
  // order on one side breaks it.
  cache().WriteEdramRawSRVDescriptor(at(0));
  for (uint32_t i = 0; i < 3; ++i) cache().WriteEdramUintPow2SRVDescriptor(at(1 + i), 2 + i);
  cache().WriteEdramRawUAVDescriptor(at(4));
  for (uint32_t i = 0; i < 3; ++i) cache().WriteEdramUintPow2UAVDescriptor(at(5 + i), 2 + i);
  for (uint32_t i = 0; i < 8; ++i) {
    const auto system = processor_->GetSystemViewHandles(D3D12CommandProcessor::kSystemViewEdramRawSRV + i).first;
    // Compares raw descriptor bytes by treating CPU handles as plain addresses. D3D12 itself
    // doesn't promise that, so the check depends on a driver whose handles point at the descriptor
    // memory.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(at(i).ptr), reinterpret_cast<const void*>(system.ptr), size),
              0)
        << i;
  }
  // Other element sizes write nothing.
  std::vector<uint8_t> before(size);
  // Slot 1 already holds a valid SRV of exponent 2, so a write from either call below would change
  // its bytes. Exponents 1 and 5 lie just outside the accepted 2 to 4.
  std::memcpy(before.data(), reinterpret_cast<const void*>(at(1).ptr), size);
  cache().WriteEdramUintPow2SRVDescriptor(at(1), 1);
  cache().WriteEdramUintPow2UAVDescriptor(at(1), 5);
  EXPECT_EQ(std::memcmp(before.data(), reinterpret_cast<const void*>(at(1).ptr), size), 0);
}

TEST_F(D3D12RenderTargetCacheTest, EdramStateHelpersTrackTheBufferAndItsWrites) {
  ASSERT_TRUE(SetupContext());
  ASSERT_TRUE(processor_->BeginSubmission());
  cache().MarkEdramBufferModified(Status::kViaUnorderedAccess);
  cache().MarkEdramBufferModified(Status::kViaPixelShaderInterlock);
  // The statuses are ordered, unmodified lowest and unordered access highest. Marking keeps the
  // higher of the old and new values, so the weaker interlock mark that came second changes
  // nothing.
  EXPECT_EQ(cache().GetEdramBufferModificationStatus(), Status::kViaUnorderedAccess) << "never lowered";
  // A commit below the status places a UAV barrier and clears it.
  const size_t barriers = processor_->GetPendingBarrierCount();
  // The argument is a threshold: writes are committed when the status is at or above it. Here
  // unordered access is above the interlock threshold, so one barrier is added. The count is
  // compared with an earlier one because other barriers may already be pending.
  cache().CommitEdramBufferUAVWrites(Status::kViaPixelShaderInterlock);
  EXPECT_EQ(processor_->GetPendingBarrierCount(), barriers + 1);
  EXPECT_EQ(cache().GetEdramBufferModificationStatus(), Status::kUnmodified);
  // The status is now unmodified, below the threshold, so a second commit must not add a redundant
  // barrier.
  cache().CommitEdramBufferUAVWrites(Status::kViaUnorderedAccess);
  EXPECT_EQ(processor_->GetPendingBarrierCount(), barriers + 1) << "nothing to commit";

  // Outside unordered access writes are not tracked; a transition commits.
  cache().MarkEdramBufferModified(Status::kViaUnorderedAccess);
  // Leaving the unordered access state already orders the earlier writes before later reads, so
  // the pending status can be dropped without a separate UAV barrier.
  cache().TransitionEdramBuffer(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  EXPECT_EQ(cache().GetEdramBufferModificationStatus(), Status::kUnmodified);
  EXPECT_EQ(cache().GetEdramBufferState(), D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  cache().MarkEdramBufferModified(Status::kViaUnorderedAccess);
  EXPECT_EQ(cache().GetEdramBufferModificationStatus(), Status::kUnmodified);
  // Back in the unordered access state marks count again. The mark that follows is left
  // uncommitted on purpose, so that the status after the next BeginSubmission shows the reset.
  cache().TransitionEdramBuffer(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  cache().MarkEdramBufferModified(Status::kViaUnorderedAccess);
  ASSERT_TRUE(processor_->EndSubmission(false));
  // The next command list starts with the writes behind it.
  ASSERT_TRUE(processor_->BeginSubmission());
  EXPECT_EQ(cache().GetEdramBufferModificationStatus(), Status::kUnmodified);
  // A new D3D12 command list inherits no render target bindings, so the record of the last bound
  // targets has to be dropped along with the write status.
  EXPECT_FALSE(cache().IsLastBoundRecordValid());
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST_F(D3D12RenderTargetCacheTest, DescriptorsGoBackToTheirPoolLastReleasedFirstTakenAgain) {
  auto pool = D3D12CPUDescriptorPool::Create(provider(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV,
                                             D3D12RenderTargetCache::kCpuDescriptorHeapSizeLog2);
  // Declared after the pool, so the handles are destroyed first and can still return their indices
  // to it.
  std::vector<Descriptor> held;
  // A fresh pool hands out rising indices, so held[i] owns index i. Heaps have 2048 slots: indices
  // 0 to 2047 fill heap 0, and 2048 and 2049 become slots 0 and 1 of a second heap.
  for (int i = 0; i < 2050; ++i) held.emplace_back(pool->AllocateDescriptor());
  EXPECT_EQ(pool->GetHeapCount(), 2u);
  // Index 2049 is slot 1 of heap 1.
  EXPECT_EQ(held[2049].GetCPUHandle().ptr, held[2048].GetCPUHandle().ptr + provider().GetDescriptorSizeRTV());
  // Freed indices form a stack. After releasing 5, 9 and 7 in that order, 7 is on top and 5 at the
  // bottom.
  for (int index : {5, 9, 7}) held[index].Release();
  Descriptor moved = std::move(held[3]);
  EXPECT_FALSE(held[3]);
  // Move assignment releases what the target held before taking over the source, so without a
  // self-check this line would give index 3 back while it is still in use.
  moved = std::move(moved);
  EXPECT_TRUE(moved) << "a move onto itself keeps the descriptor";
  moved = Descriptor();
  // Index 3 was released last and so comes out first. The raw allocation isn't wrapped in a
  // Descriptor, so nothing gives the index back, and the loop below finds just 7, 9 and 5 on the
  // stack.
  EXPECT_EQ(pool->AllocateDescriptor().index, 3u) << "replacing the contents released it";
  std::vector<uint64_t> next;
  for (int i = 0; i < 3; ++i) {
    Descriptor taken(pool->AllocateDescriptor());
    next.push_back(taken.index());
    // Keeps the handle alive past the end of the iteration. If it were destroyed there, its index
    // would go back on top and each round would get 7 again.
    held.push_back(std::move(taken));
  }
  EXPECT_EQ(next, (std::vector<uint64_t>{7, 9, 5}));
}

TEST_F(D3D12RenderTargetCacheTest, ARenderTargetReleasesItsViewsStencilFirstThenItsTexture) {
  // A size log2 of 2 gives heaps of four slots, enough for the three views below and one fresh
  // index.
  auto pool = D3D12CPUDescriptorPool::Create(provider(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2);
  // A plain buffer serves as the texture, since only its reference count is looked at.
  ComPtr<ID3D12Resource> texture = CreateBuffer(256);
  // Release returns the count that remains, so an AddRef and Release pair reads the count without
  // changing it.
  texture->AddRef();
  const ULONG references = texture->Release();
  {
    // The order of allocation fixes the indices that the end of the test relies on: 0 for the
    // depth stencil view, 1 for the depth SRV and 2 for the stencil SRV.
    Descriptor dsv(pool->AllocateDescriptor());
    Descriptor srv(pool->AllocateDescriptor());
    Descriptor srv_stencil(pool->AllocateDescriptor());
    // The empty Descriptor fills the place of the integer draw view, which this target doesn't
    // have. An empty handle owns no index, so it returns nothing to the pool when the target is
    // destroyed.
    D3D12RenderTargetCache::D3D12RenderTarget target(RenderTargetKey::Make(0, 1, 0, true, 0), texture.Get(),
                                                     std::move(dsv), Descriptor(), std::move(srv),
                                                     std::move(srv_stencil), D3D12_RESOURCE_STATE_DEPTH_WRITE);
    EXPECT_FALSE(dsv) << "the handles moved in";
    EXPECT_EQ(target.temporary_srv_index, D3D12RenderTargetCache::D3D12RenderTarget::kTemporaryIndexNone);
    EXPECT_EQ(target.temporary_srv_stencil_index, D3D12RenderTargetCache::D3D12RenderTarget::kTemporaryIndexNone);
    EXPECT_EQ(target.temporary_sequence_index, 0u);
    EXPECT_EQ(target.resource_state(), D3D12_RESOURCE_STATE_DEPTH_WRITE);
    texture->AddRef();
    // The count is one higher because the target takes a reference of its own; the caller's ComPtr
    // keeps the one it had.
    EXPECT_EQ(texture->Release(), references + 1) << "the target holds one reference";
  }
  texture->AddRef();
  // The target went out of scope with the block and gave its reference back.
  EXPECT_EQ(texture->Release(), references);
  // Stencil view (2), depth view (1), depth stencil view (0): taken back in
  // the reverse order.
  std::vector<uint64_t> next;
  std::vector<Descriptor> held;
  // The release order 2, 1, 0 leaves 0 on top of the stack, so 0, 1 and 2 come back first. The
  // fourth allocation gets the unused index 3, which shows that no index was returned twice, as
  // the moved-from local handles might have done.
  for (int i = 0; i < 4; ++i) {
    held.emplace_back(pool->AllocateDescriptor());
    next.push_back(held.back().index());
  }
  EXPECT_EQ(next, (std::vector<uint64_t>{0, 1, 2, 3}));
}

using xenos::ColorRenderTargetFormat;

// Base and pitch are in EDRAM tiles and msaa is the log2 of the sample count; the false marks the
// key as color rather than depth.
RenderTargetKey ColorKey(uint32_t base, uint32_t pitch, uint32_t msaa, ColorRenderTargetFormat format) {
  return RenderTargetKey::Make(base, pitch, msaa, false, uint32_t(format));
}

TEST_F(D3D12RenderTargetCacheTest, HostRenderTargetsTakeTheirSizeFormatsAndViewsFromTheKey) {
  ASSERT_TRUE(driver_.gamma_render_target_as_unorm16.Set(true));
  ASSERT_TRUE(SetupContext());
  auto get = [&](RenderTargetKey key) {
    // The cache hands out its base type. The cast leaves a null pointer null, which the unknown
    // format check at the end of the test needs.
    return static_cast<D3D12RenderTargetCache::D3D12RenderTarget*>(cache().GetOrCreateRenderTarget(key));
  };
  // 4x halves the width of the same pitch.
  auto* wide = get(ColorKey(0, 16, 0, ColorRenderTargetFormat::k_8_8_8_8));
  // A tile is 80 pixels wide at 1x and 40 at 4x, so pitch 16 gives 16 * 80 = 1280 for the first
  // target and 16 * 40 = 640 for this one.
  auto* narrow = get(ColorKey(0, 16, 2, ColorRenderTargetFormat::k_8_8_8_8));
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(wide->resource()->GetDesc().Width, 1280u);
  EXPECT_EQ(narrow->resource()->GetDesc().Width, 640u);
  EXPECT_EQ(narrow->resource()->GetDesc().SampleDesc.Count, 4u);
  // This format is drawn and transferred through the same UNORM format, so one view does for both
  // and no integer view is made.
  EXPECT_FALSE(wide->descriptor_draw_integer());
  EXPECT_FALSE(wide->descriptor_srv_stencil());
  EXPECT_EQ(wide->resource_state(), D3D12_RESOURCE_STATE_RENDER_TARGET);

  auto* two = get(ColorKey(0, 16, 1, ColorRenderTargetFormat::k_8_8_8_8));
  ASSERT_NE(two, nullptr);
  // Without native support a 2x target is a 4-sample texture of which two samples are used.
  EXPECT_EQ(two->resource()->GetDesc().SampleDesc.Count, cache().IsNative2xMsaa() ? 2u : 4u);

  auto* gamma = get(ColorKey(0, 8, 0, ColorRenderTargetFormat::k_8_8_8_8_GAMMA));
  ASSERT_NE(gamma, nullptr);
  EXPECT_EQ(gamma->resource()->GetDesc().Format, DXGI_FORMAT_R16G16B16A16_UNORM);
  EXPECT_FALSE(gamma->descriptor_draw_integer());

  auto* snorm = get(ColorKey(0, 8, 0, ColorRenderTargetFormat::k_16_16));
  ASSERT_NE(snorm, nullptr);
  // Typeless storage lets one texture have an SNORM view for drawing and a UINT view for ownership
  // transfers. SNORM reads both 0x8000 and 0x8001 as -1.0, so passing guest bits through it would
  // lose the difference.
  EXPECT_EQ(snorm->resource()->GetDesc().Format, DXGI_FORMAT_R16G16_TYPELESS);
  EXPECT_TRUE(snorm->descriptor_draw_integer());
  EXPECT_EQ(cache().GetColorDrawDXGIFormat(ColorRenderTargetFormat::k_16_16), DXGI_FORMAT_R16G16_SNORM);
  // Starts false, so the first call has to write true. It is then left true for the second call,
  // which has to write false.
  bool is_integer = false;
  EXPECT_EQ(cache().GetColorOwnershipTransferDXGIFormat(ColorRenderTargetFormat::k_16_16, &is_integer),
            DXGI_FORMAT_R16G16_UINT);
  EXPECT_TRUE(is_integer);
  EXPECT_EQ(cache().GetColorOwnershipTransferDXGIFormat(ColorRenderTargetFormat::k_8_8_8_8, &is_integer),
            DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_FALSE(is_integer);

  auto* depth = get(RenderTargetKey::Make(0, 8, 0, true, uint32_t(xenos::DepthRenderTargetFormat::kD24S8)));
  ASSERT_NE(depth, nullptr);
  // A depth format can't be sampled directly, so the texture is typeless: the depth stencil view
  // and the shader views each give their own typed reading. Stencil is a separate plane and needs
  // its own SRV.
  EXPECT_EQ(depth->resource()->GetDesc().Format, DXGI_FORMAT_R24G8_TYPELESS);
  EXPECT_TRUE(depth->descriptor_srv_stencil());
  EXPECT_FALSE(depth->descriptor_draw_integer());
  EXPECT_EQ(depth->resource_state(), D3D12_RESOURCE_STATE_DEPTH_WRITE);

  qel::testing::LogCapture log;
  // An unknown format yields null instead of a target and logs a single error. The capture starts
  // just above, so earlier messages can't add to the count.
  EXPECT_EQ(get(ColorKey(0, 8, 0, ColorRenderTargetFormat(9))), nullptr);
  EXPECT_EQ(log.Count(log::kError, {"D3D12RenderTargetCache: Unknown color render target format 9"}), 1);
}

TEST_F(D3D12RenderTargetCacheTest, ResolveClearValuesPerFormatAreExact) {
  ASSERT_TRUE(SetupContext());
  using Depth = xenos::DepthRenderTargetFormat;
  auto depth = [&](Depth format, uint64_t value) {
    // Takes the value as a guest depth word: the upper 24 bits are depth and the low 8 bits are
    // stencil, so 0x00000012 means depth 0 and stencil 0x12.
    return cache().GetResolveClearValues(RenderTargetKey::Make(0, 8, 0, true, uint32_t(format)), value);
  };
  // All 24 depth bits give exactly 1.0.
  EXPECT_EQ(depth(Depth::kD24S8, 0xFFFFFF00).depth, 1.0f);
  EXPECT_EQ(depth(Depth::kD24S8, 0xFFFFFF00).stencil, 0);
  EXPECT_EQ(depth(Depth::kD24S8, 0x00000012).depth, 0.0f);
  EXPECT_EQ(depth(Depth::kD24S8, 0x00000012).stencil, 0x12);
  // The expected depths match the 24-bit value plus its own top bit, divided by 2^24. Here
  // 0x800000 becomes 0x800001, 0xFFFFFF becomes 0x1000000 and so exactly 1.0, and 0 stays 0.
  EXPECT_EQ(depth(Depth::kD24S8, 0x80000000).depth, float(0x800001) / 16777216.0f);
  // 20e4 1.0 (exponent 15) is held at half on the host.
  EXPECT_EQ(depth(Depth::kD24FS8, 0xF0000000).depth, 0.5f);

  struct Case {
    ColorRenderTargetFormat format;
    uint64_t value;
    std::array<float, 4> color;
    // True when some component is an integer that a float can't hold, so that a normal clear would
    // write a different value and the clear has to be drawn.
    bool drawn;
  };
  // Components are taken from the low bits up: 0x80FF0000 has red 0, green 0, blue 255 and alpha
  // 128. Formats that transfer through integer views give their raw integers as floats, even the
  // ones named FLOAT, so 0xFFFF8001 becomes 32769 and 65535. In the 32_32 rows the low half is red
  // and the high half green: green 16777217 rounds to 16777216 and must be drawn, while 7 is
  // exact.
  const Case cases[] = {
      {ColorRenderTargetFormat::k_8_8_8_8, 0x80FF0000, {0.0f, 0.0f, 1.0f, 128.0f / 255.0f}, false},
      {ColorRenderTargetFormat::k_2_10_10_10, 0xFFFFFFFF, {1.0f, 1.0f, 1.0f, 1.0f}, false},
      {ColorRenderTargetFormat::k_16_16, 0xFFFF8001, {32769.0f, 65535.0f, 0.0f, 0.0f}, false},
      {ColorRenderTargetFormat::k_16_16_16_16_FLOAT, 0x0004000300020001, {1.0f, 2.0f, 3.0f, 4.0f}, false},
      {ColorRenderTargetFormat::k_32_FLOAT, 4096, {4096.0f, 0.0f, 0.0f, 0.0f}, false},
      {ColorRenderTargetFormat::k_32_FLOAT, 0x80000000, {2147483648.0f, 0.0f, 0.0f, 0.0f}, false},
      // Odd integers above 2^24 are not floats: drawn.
      {ColorRenderTargetFormat::k_32_FLOAT, 16777217, {16777216.0f, 0.0f, 0.0f, 0.0f}, true},
      {ColorRenderTargetFormat::k_32_FLOAT, 0xFFFFFFFF, {4294967296.0f, 0.0f, 0.0f, 0.0f}, true},
      {ColorRenderTargetFormat::k_32_32_FLOAT, uint64_t{16777217} << 32 | 1, {1.0f, 16777216.0f, 0.0f, 0.0f}, true},
      {ColorRenderTargetFormat::k_32_32_FLOAT, uint64_t{7} << 32 | 1, {1.0f, 7.0f, 0.0f, 0.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {:x}", uint32_t(c.format), c.value));
    const auto clear = cache().GetResolveClearValues(ColorKey(0, 8, 0, c.format), c.value);
    // Exact equality is intended, because a clear color that is off by one step would write
    // different guest bits.
    EXPECT_EQ(clear.color, c.color);
    EXPECT_EQ(clear.drawn, c.drawn);
  }
  // Gamma bytes become the linear values the target holds: below 64 a byte
  // g is g / 1023, 255 stays 1.0.
  const auto gamma = cache().GetResolveClearValues(ColorKey(0, 8, 0, ColorRenderTargetFormat::k_8_8_8_8_GAMMA),
                                                   0x40FF0038);
  // The red byte 0x38 is 56, below 64, so it becomes 56 / 1023, about 0.0547. A tolerance is used
  // for this converted value, while 0, 1 and the linear alpha 0x40 / 255 are compared exactly.
  EXPECT_NEAR(gamma.color[0], 56.0f / 1023.0f, 1e-6f);
  EXPECT_EQ(gamma.color[1], 0.0f);
  EXPECT_EQ(gamma.color[2], 1.0f);
  EXPECT_EQ(gamma.color[3], 64.0f / 255.0f) << "alpha is not gamma";
}

TEST_F(D3D12RenderTargetCacheTest, ResolveClearsClearWhatAFloatKeepsAndDrawTheRest) {
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_TRUE(processor_->BeginSubmission());
  using Target = D3D12RenderTargetCache::D3D12RenderTarget;
  auto* float32 = static_cast<Target*>(
      cache().GetOrCreateRenderTarget(ColorKey(0, 8, 0, ColorRenderTargetFormat::k_32_FLOAT)));
  auto* depth = static_cast<Target*>(cache().GetOrCreateRenderTarget(
      RenderTargetKey::Make(200, 8, 0, true, uint32_t(xenos::DepthRenderTargetFormat::kD24S8))));
  ASSERT_NE(float32, nullptr);
  ASSERT_NE(depth, nullptr);
  // Slot 0 is depth and slots 1 to 4 are colors 0 to 3, so this binds the float target as color 0.
  RenderTarget* const targets[5] = {nullptr, float32, nullptr, nullptr, nullptr};
  // Makes the last bound record valid first, so that finding it invalid after the drawn clear
  // means something.
  cache().SetCommandListRenderTargets(targets);
  const RenderTargetCache::Transfer::Rectangle rectangle = {0, 0, 64, 32};
  // 4096 is exact as a float, so a plain view clear is enough. 16777217 is 2^24 + 1, which a float
  // would round to 16777216, so the next call has to draw. Rectangles are x, y, width and height,
  // so the two lie side by side: columns 0 to 63 and 64 to 127.
  cache().RecordResolveClear(*float32, 4096, rectangle);
  cache().RecordResolveClear(*float32, 16777217, {64, 0, 64, 32});
  EXPECT_FALSE(cache().IsLastBoundRecordValid()) << "the drawn clear bound its own view";
  cache().RecordResolveClear(*depth, 0xFFFFFF00, rectangle);

  NotingCommandList noting(false);
  // Replaying doesn't use up the deferred list: EndSubmission later runs the same commands on the
  // device, and the readback depends on that.
  processor_->GetDeferredCommandList().Execute(&noting, nullptr);
  std::vector<std::string> calls;
  for (const std::string& call : noting.calls) {
    // Keeps just the clears and draws; the state and binding calls that a drawn clear also needs
    // would tie the test to details it doesn't check.
    if (call.starts_with("Clear") || call.starts_with("DrawInstanced")) calls.push_back(call);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"ClearRenderTargetView", "DrawInstanced 3", "ClearDepthStencilView"}));

  // The first row, read back: both values exactly.
  ComPtr<ID3D12Resource> readback = CreateBuffer(512, D3D12_HEAP_TYPE_READBACK);
  ASSERT_TRUE(processor_->QueueTransitionBarrier(float32->resource(), float32->resource_state(),
                                                 D3D12_RESOURCE_STATE_COPY_SOURCE));
  // Queuing the barrier doesn't update the state kept in the target, so it is set by hand.
  // Otherwise the next transition would start from a stale state.
  float32->set_resource_state(D3D12_RESOURCE_STATE_COPY_SOURCE);
  // Queued barriers are still pending and have to be recorded before the copy that relies on them.
  processor_->FlushBarriers();
  D3D12_TEXTURE_COPY_LOCATION destination = {};
  destination.pResource = readback.Get();
  destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  // The last value is the row pitch. D3D12 wants it to be a multiple of 256, and 128 * 4 = 512
  // meets that. The typeless format copies bits unchanged, with no float conversion.
  destination.PlacedFootprint.Footprint = {DXGI_FORMAT_R32_TYPELESS, 128, 1, 1, 512};
  D3D12_TEXTURE_COPY_LOCATION source = {};
  source.pResource = float32->resource();
  source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  // The fields are left, top, front, right, bottom and back with exclusive ends, so this is row 0,
  // columns 0 to 127.
  const D3D12_BOX box = {0, 0, 0, 128, 1, 1};
  processor_->GetDeferredCommandList().CopyTextureRegion(destination, 0, 0, 0, source, &box);
  ASSERT_TRUE(processor_->EndSubmission(false));
  // Ending the submission moves the current number on, so the one just ended is one less. The copy
  // must have finished on the GPU before the buffer is mapped.
  processor_->CheckSubmissionFence(processor_->GetCurrentSubmission() - 1);
  void* mapping = nullptr;
  const D3D12_RANGE range = {0, 512};
  ASSERT_TRUE(SUCCEEDED(readback->Map(0, &range, &mapping)));
  const auto* texels = static_cast<const uint32_t*>(mapping);
  // The first and last texel of each rectangle are checked, so a clear that spills over or stops
  // short at the border between columns 63 and 64 shows up. A value that had passed through a
  // float would read 16777216 in the second half.
  EXPECT_EQ(texels[0], 4096u);
  EXPECT_EQ(texels[63], 4096u);
  EXPECT_EQ(texels[64], 16777217u);
  EXPECT_EQ(texels[127], 16777217u);
  readback->Unmap(0, nullptr);
}

TEST_F(D3D12RenderTargetCacheTest, BindingRecordsOneSetOfViewsWithNullViewsInTheGaps) {
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_TRUE(processor_->BeginSubmission());
  RenderTarget* color0 = cache().GetOrCreateRenderTarget(ColorKey(0, 8, 2, ColorRenderTargetFormat::k_8_8_8_8));
  RenderTarget* color2 = cache().GetOrCreateRenderTarget(ColorKey(100, 8, 2, ColorRenderTargetFormat::k_8_8_8_8));
  ASSERT_NE(color0, nullptr);
  ASSERT_NE(color2, nullptr);
  // Colors 0 and 2 are set and color 1 is left empty between them, which makes the gap that needs
  // a null view.
  RenderTarget* const targets[5] = {nullptr, color0, nullptr, color2, nullptr};
  cache().SetCommandListRenderTargets(targets);
  // Binding the same targets twice should record one call, because the valid last bound record
  // already matches.
  cache().SetCommandListRenderTargets(targets);
  EXPECT_TRUE(cache().IsLastBoundRecordValid());
  // Other targets are bound again.
  RenderTarget* const single[5] = {nullptr, nullptr, color0, nullptr, nullptr};
  // Color 0 is now the empty slot and the same target sits in slot 1, so the layout differs from
  // the record and a new call is needed.
  cache().SetCommandListRenderTargets(single);

  NotingCommandList noting(false);
  processor_->GetDeferredCommandList().Execute(&noting, nullptr);
  std::vector<std::string> binds;
  for (const std::string& call : noting.calls) {
    if (call.starts_with("OMSetRenderTargets")) binds.push_back(call);
  }
  // Formats the address as hex, the form in which the noting list writes handles, so the expected
  // strings can be built from live descriptors.
  auto handle = [](D3D12_CPU_DESCRIPTOR_HANDLE h) { return fmt::format("{:x}", h.ptr); };
  auto draw = [&](RenderTarget* target) {
    return handle(static_cast<D3D12RenderTargetCache::D3D12RenderTarget*>(target)->descriptor_draw().GetCPUHandle());
  };
  // The view count ends at the last used slot: 3 for colors 0 and 2, and 2 when just color 1 is
  // set. Gaps get the null view made for 4x, since D3D12 requires the views bound together to
  // agree on sample count and both targets are 4x.
  EXPECT_EQ(binds, (std::vector<std::string>{
                       "OMSetRenderTargets 3 " + draw(color0) + " " + handle(cache().GetNullRTV(true)) + " " +
                           draw(color2) + " no depth",
                       "OMSetRenderTargets 2 " + handle(cache().GetNullRTV(true)) + " " + draw(color0) + " no depth",
                   }));
  ASSERT_TRUE(processor_->EndSubmission(false));
  ASSERT_TRUE(processor_->BeginSubmission());
  EXPECT_FALSE(cache().IsLastBoundRecordValid());
  ASSERT_TRUE(processor_->EndSubmission(false));
}


namespace transfer_pipelines {

using Key = D3D12RenderTargetCache::TransferPipelineKey;
using Kind = D3D12RenderTargetCache::TransferKind;
using Color = xenos::ColorRenderTargetFormat;
using Depth = xenos::DepthRenderTargetFormat;

TEST_F(D3D12RenderTargetCacheTest, TransferPipelinesTakeLayoutSamplesAndOutputStateFromTheKey) {
  ASSERT_TRUE(SetupContext());
  const bool stencil_reference = cache().UsesStencilReferenceOutput();
  // Layouts per kind without / with the stencil reference output.
  const uint32_t layouts[2][8] = {{0, 0, 1, 2, 3, 4, 5, 6}, {0, 0, 2, 2, 3, 4, 5, 7}};
  for (uint32_t kind = 0; kind < 8; ++kind) {
    EXPECT_EQ(cache().GetTransferBindingLayout(Key::Make(0, 0, 0, 0, 0, false, Kind(kind))),
              layouts[stencil_reference][kind])
        << kind;
  }
  // Reused for every call below, so each fill has to set the fields that an earlier kind left
  // behind, such as the render target count and the depth stencil format.
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc;
  // 2x destinations: 4 samples with the top-left and bottom-right ones
  // unless 2x is native.
  cache().FillTransferPipelineDescription(
      Key::Make(1, uint32_t(Color::k_16_16), 2, 0, uint32_t(Color::k_8_8_8_8), false, Kind::kColorIntoColor), 0, desc);
  EXPECT_EQ(desc.SampleDesc.Count, cache().IsNative2xMsaa() ? 2u : 4u);
  // 0x9 is binary 1001, so samples 0 and 3 of the four are written.
  EXPECT_EQ(desc.SampleMask, cache().IsNative2xMsaa() ? UINT_MAX : 0x9u);
  EXPECT_EQ(desc.NumRenderTargets, 1u);
  // The destination is written through its UINT transfer format, so the shader outputs raw bits
  // and no SNORM conversion touches them.
  EXPECT_EQ(desc.RTVFormats[0], DXGI_FORMAT_R16G16_UINT);
  EXPECT_EQ(desc.DSVFormat, DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(desc.BlendState.RenderTarget[0].RenderTargetWriteMask, D3D12_COLOR_WRITE_ENABLE_ALL);
  EXPECT_EQ(desc.BlendState.RenderTarget[1].RenderTargetWriteMask, 0);
  EXPECT_FALSE(desc.DepthStencilState.DepthEnable);
  EXPECT_EQ(desc.InputLayout.NumElements, 1u);
  EXPECT_STREQ(desc.InputLayout.pInputElementDescs[0].SemanticName, "POSITION");
  EXPECT_EQ(desc.InputLayout.pInputElementDescs[0].Format, DXGI_FORMAT_R32G32_FLOAT);
  cache().FillTransferPipelineDescription(
      Key::Make(2, uint32_t(Color::k_32_FLOAT), 0, 0, uint32_t(Color::k_8_8_8_8), false, Kind::kColorIntoColor), 0,
      desc);
  EXPECT_EQ(desc.SampleDesc.Count, 4u);
  EXPECT_EQ(desc.SampleMask, UINT_MAX);
  EXPECT_EQ(desc.RTVFormats[0], DXGI_FORMAT_R32_UINT);

  // Depth: NOT_EQUAL and stencil replaced on a depth failure by default,
  // ALWAYS and kept with the setting off; read each time.
  for (const bool not_equal : {true, false}) {
    ASSERT_TRUE(driver_.depth_transfer_not_equal_test.Set(not_equal));
    cache().FillTransferPipelineDescription(
        Key::Make(0, uint32_t(Depth::kD24FS8), 0, 0, uint32_t(Depth::kD24S8), false, Kind::kDepthIntoDepth), 0, desc);
    EXPECT_EQ(desc.NumRenderTargets, 0u);
    // kD24FS8 is held as 32-bit float depth on the host, while kD24S8, checked further down, keeps
    // a 24-bit UNORM format.
    EXPECT_EQ(desc.DSVFormat, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    EXPECT_TRUE(desc.DepthStencilState.DepthEnable);
    EXPECT_EQ(desc.DepthStencilState.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ALL);
    EXPECT_EQ(desc.DepthStencilState.DepthFunc,
              not_equal ? D3D12_COMPARISON_FUNC_NOT_EQUAL : D3D12_COMPARISON_FUNC_ALWAYS);
    EXPECT_EQ(bool(desc.DepthStencilState.StencilEnable), stencil_reference);
    if (stencil_reference) {
      EXPECT_EQ(desc.DepthStencilState.StencilWriteMask, 0xFF);
      // With NOT_EQUAL, a pixel whose depth is already right fails the depth test but still needs
      // its new stencil, hence REPLACE on a depth failure. ALWAYS can't fail, so the operation can
      // stay KEEP.
      EXPECT_EQ(desc.DepthStencilState.BackFace.StencilDepthFailOp,
                not_equal ? D3D12_STENCIL_OP_REPLACE : D3D12_STENCIL_OP_KEEP);
    }
  }
  // Stencil bits: one write mask bit per pipeline, no depth.
  for (uint32_t bit : {0u, 7u}) {
    cache().FillTransferPipelineDescription(
        Key::Make(0, uint32_t(Depth::kD24S8), 0, 0, uint32_t(Color::k_8_8_8_8), false, Kind::kColorIntoStencilBit),
        bit, desc);
    EXPECT_EQ(desc.DSVFormat, DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_FALSE(desc.DepthStencilState.DepthEnable);
    EXPECT_TRUE(desc.DepthStencilState.StencilEnable);
    EXPECT_EQ(desc.DepthStencilState.StencilReadMask, 0);
    // Bits 0 and 7 give masks 0x01 and 0x80, the two ends of the range. The mask is fixed in the
    // pipeline state, which is why one key needs eight pipelines.
    EXPECT_EQ(desc.DepthStencilState.StencilWriteMask, 1u << bit);
    EXPECT_EQ(desc.DepthStencilState.FrontFace.StencilDepthFailOp, D3D12_STENCIL_OP_KEEP);
    // With the depth test off, each pixel that survives takes the pass operation, which writes the
    // reference value through the one-bit mask.
    EXPECT_EQ(desc.DepthStencilState.FrontFace.StencilPassOp, D3D12_STENCIL_OP_REPLACE);
  }
}

TEST_F(D3D12RenderTargetCacheTest, StencilBitKindsMakeEightPipelinesAndAFailureLeavesEverySlotNull) {
  ASSERT_TRUE(SetupContext());
  // Any pixel shader the layout's root signature covers makes pipelines here.
  const D3D12_SHADER_BYTECODE vertex_shader = {kTransferVs, sizeof(kTransferVs)};
  const D3D12_SHADER_BYTECODE pixel_shader = {kClearUint2Ps, sizeof(kClearUint2Ps)};
  const Key stencil_key =
      Key::Make(0, uint32_t(Depth::kD24S8), 0, 0, uint32_t(Color::k_8_8_8_8), false, Kind::kColorIntoStencilBit);
  ComPtr<ID3D12PipelineState> pipelines[8];
  ASSERT_TRUE(cache().CreateTransferPipelines(stencil_key, vertex_shader, pixel_shader, pipelines));
  for (uint32_t i = 0; i < 8; ++i) {
    ASSERT_NE(pipelines[i].Get(), nullptr) << i;
    // The pipelines differ in their stencil write mask, so no two slots may share an object.
    for (uint32_t j = 0; j < i; ++j) EXPECT_NE(pipelines[i].Get(), pipelines[j].Get());
  }
  // A pixel shader the device refuses: nothing is kept.
  const uint32_t not_a_container[8] = {};
  const D3D12_SHADER_BYTECODE broken = {not_a_container, sizeof(not_a_container)};
  // The array still holds the eight pipelines made above, so finding nulls afterwards shows that a
  // failed call also clears earlier contents.
  EXPECT_FALSE(cache().CreateTransferPipelines(stencil_key, vertex_shader, broken, pipelines));
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(pipelines[i].Get(), nullptr) << i;
  // A single-pipeline kind touches only its one slot.
  ASSERT_TRUE(cache().CreateTransferPipelines(stencil_key, vertex_shader, pixel_shader, pipelines));
  // Copying the ComPtr gives this slot a live pipeline beforehand, so the null below is the work
  // of the call. The array has a single element, so a color kind must not write to further slots.
  ComPtr<ID3D12PipelineState> color_pipeline[1] = {pipelines[0]};
  const Key color_key =
      Key::Make(0, uint32_t(Color::k_32_FLOAT), 0, 0, uint32_t(Color::k_32_FLOAT), false, Kind::kColorIntoColor);
  EXPECT_FALSE(cache().CreateTransferPipelines(color_key, vertex_shader, broken, color_pipeline));
  EXPECT_EQ(color_pipeline[0].Get(), nullptr);
}

TEST_F(D3D12RenderTargetCacheTest, AStencilBitPipelineFailingAloneDropsTheOnesMadeBeforeIt) {
  ASSERT_TRUE(SetupContext());
  const Key stencil_key =
      Key::Make(0, uint32_t(Depth::kD24S8), 0, 0, uint32_t(Color::k_8_8_8_8), false, Kind::kColorIntoStencilBit);
  std::vector<uint32_t> tried;
  // The hook is asked with the pipeline index for each one about to be made, and returning true
  // makes that one fail. It captures the local vector by reference, so it must not be called after
  // this test body ends.
  cache().SetTransferPipelineFaultForTesting([&tried](uint32_t index) {
    tried.push_back(index);
    return index == 4;
  });
  // Made directly: bits 0-3 are made, the fifth fails, all eight slots end empty.
  const D3D12_SHADER_BYTECODE vertex_shader = {kTransferVs, sizeof(kTransferVs)};
  const D3D12_SHADER_BYTECODE pixel_shader = {kClearUint2Ps, sizeof(kClearUint2Ps)};
  ComPtr<ID3D12PipelineState> pipelines[8];
  EXPECT_FALSE(cache().CreateTransferPipelines(stencil_key, vertex_shader, pixel_shader, pipelines));
  // Creation stops at the first failure: indices 5 to 7 are never asked for, and the four
  // pipelines already made are dropped.
  EXPECT_EQ(tried, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(pipelines[i].Get(), nullptr) << i;
  // Through the cache: null, one message, and the failed key is never retried.
  tried.clear();
  qel::testing::LogCapture log;
  EXPECT_EQ(cache().GetTransferPipelines(stencil_key), nullptr);
  // The second lookup finds the remembered failure, so the hook sees 0 to 4 only once. The direct
  // call earlier left no such record, or the first lookup would have tried nothing.
  EXPECT_EQ(cache().GetTransferPipelines(stencil_key), nullptr);
  EXPECT_EQ(tried, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(log.Count(log::kError, {D3D12RenderTargetCache::GetTransferPipelineFailureMessage(stencil_key)}), 1);
  // Without the fault a stencil-bit key of its own gets all eight.
  cache().SetTransferPipelineFaultForTesting(nullptr);
  // Differs in the destination depth format, because the first key stays marked as failed even
  // after the fault is removed.
  const Key other_key =
      Key::Make(0, uint32_t(Depth::kD24FS8), 0, 0, uint32_t(Color::k_8_8_8_8), false, Kind::kColorIntoStencilBit);
  const ComPtr<ID3D12PipelineState>* made = cache().GetTransferPipelines(other_key);
  ASSERT_NE(made, nullptr);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_NE(made[i].Get(), nullptr) << i;
}

TEST(D3D12RenderTargetCacheTransferNames, TheFailureMessageNamesSamplesFormatsAndMode) {
  struct Case {
    // Make takes destination samples and format, source samples, host depth samples, source
    // format, the host depth copy flag and the kind. The message puts the source first: in the
    // third row, source log2 1 and host depth log2 2 print as 2-sample and 4-sample, and the flag
    // turns "host depth" into "host depth copy".
    Key key;
    const char* message;
  };
  const Case cases[] = {
      {Key::Make(1, uint32_t(Color::k_16_16_16_16), 2, 0, uint32_t(Depth::kD24FS8), false, Kind::kDepthIntoColor),
       "4-sample kD24FS8 -> 2-sample k_16_16_16_16 for mode 3"},
      {Key::Make(0, uint32_t(Depth::kD24S8), 0, 0, uint32_t(Color::k_32_FLOAT), false, Kind::kColorIntoStencilBit),
       "1-sample k_32_FLOAT -> 1-sample kD24S8 for mode 4"},
      {Key::Make(2, uint32_t(Depth::kD24FS8), 1, 2, uint32_t(Color::k_8_8_8_8), true,
                 Kind::kColorAndHostDepthIntoDepth),
       "2-sample k_8_8_8_8 + 4-sample host depth copy -> 4-sample kD24FS8 for mode 6"},
      {Key::Make(0, uint32_t(Depth::kD24S8), 0, 1, uint32_t(Depth::kD24FS8), false,
                 Kind::kDepthAndHostDepthIntoDepth),
       "1-sample kD24FS8 + 2-sample host depth -> 1-sample kD24S8 for mode 7"},
  };
  for (const Case& c : cases) {
    // The whole text is compared, prefix included, because callers match captured log lines
    // against this same function.
    EXPECT_EQ(D3D12RenderTargetCache::GetTransferPipelineFailureMessage(c.key),
              std::string("D3D12RenderTargetCache: Failed to create a render target ownership transfer pipeline for ") +
                  c.message);
  }
  // Fields sit at their bits.
  EXPECT_EQ(Key::Make(3, 0xF, 3, 3, 0xF, true, Kind(7)).value, 0x3FFFFu);
  // The kind sits above 2 + 4 + 2 + 2 + 4 + 1 = 15 lower bits, so kind 6 is 6 << 15. With its own
  // 3 bits the key fills 18 bits, which is the 0x3FFFF that the line above gets from the largest
  // value of each field.
  EXPECT_EQ(Key::Make(0, 0, 0, 0, 0, false, Kind::kColorAndHostDepthIntoDepth).value, 6u << 15);
}

}  // namespace transfer_pipelines

}  // namespace
}  // namespace qel::gpu::d3d12
