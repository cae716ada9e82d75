// The texture cache on lavapipe: host textures for keys, the swap texture,
// the 3D-as-2D wrapper, the views of bindings, and a bound texture sampled
// by a translated pixel shader.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>
#include <memory>

#include "gpu/core/registers.h"
#include "gpu/core/texture_layout.h"
#include "gpu/d3d12/d3d12_texture_cache.h"
#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/testing/d3d12_harness.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/tests/committed_scaled_resolve_device.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "gpu/d3d12/tests/texture_key.h"

namespace qel::gpu::d3d12 {
namespace {

using F = xenos::TextureFormat;
using D = xenos::DataDimension;
using qel::testing::LogCapture;
using Texture = D3D12TextureCache::D3D12Texture;
using testing::CommittedScaledResolveDevice;

class D3D12TextureCacheTest : public testing::D3D12CommandProcessorTest {
 protected:
  void SetUp() override {
    D3D12CommandProcessorTest::SetUp();
    ASSERT_TRUE(SetupContext());
  }
  void TearDown() override {
    // Loads copy into the cache's textures: the GPU is done with them first.
    if (processor_ && set_up_) processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
    cache_.reset();
    D3D12CommandProcessorTest::TearDown();
  }
  // A cache of its own over the test's registers.
  D3D12TextureCache& MakeCache(uint32_t scale_x = 1, uint32_t scale_y = 1, bool bindless = false) {
    cache_.reset();
    cache_ = D3D12TextureCache::Create(registers_, driver_, *processor_->GetSharedMemory(), scale_x, scale_y,
                                       *processor_, bindless);
    EXPECT_NE(cache_, nullptr);
    return *cache_;
  }
  static TextureKey Key(D dimension, F format, uint32_t width, uint32_t height, uint32_t depth = 1,
                        uint32_t mip_max_level = 0) {
    return testing::MakeTextureKey(dimension, format, width, height, depth, mip_max_level);
  }
  static D3D12_RESOURCE_DESC Desc(TextureCache::Texture* texture) {
    D3D12_RESOURCE_DESC desc = {};
    if (texture) static_cast<Texture*>(texture)->GetResource()->GetDesc(&desc);
    return desc;
  }
  // Fetch constant `index`: a tiled texture of the format and size at base
  // page 0x100 (or `base_page`), mips at page `mip_page`.
  void WriteFetch(uint32_t index, D dimension, F format, uint32_t size_word, uint32_t base_page = 0x100,
                  uint32_t mip_page = 0, uint32_t signs = 0) {
    uint32_t words[6] = {};
    words[0] = 2 | signs << 2 | 1u << 22 | uint32_t(dimension != D::k1D) << 31;
    words[1] = uint32_t(format) | base_page << 12;
    words[2] = size_word;
    words[3] = (0u | 1u << 3 | 2u << 6 | 3u << 9) << 1;
    words[4] = 1u << 6;
    words[5] = uint32_t(dimension) << 9 | mip_page << 12;
    for (uint32_t i = 0; i < 6; ++i) registers_.Set(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + index * 6 + i, words[i]);
  }

  // Guest bytes of a pattern at `address`.
  void FillGuest(uint32_t address, uint32_t size) {
    for (uint32_t i = 0; i < size; i += 4) {
      const uint32_t value = (address + i) * 2654435761u;
      std::memcpy(memory_.data() + address + i, &value, 4);
    }
  }
  // The key's texture over a pattern of guest bytes, loaded in an open
  // submission; null when it cannot be.
  Texture* LoadGuestTexture(D3D12TextureCache& cache, const TextureKey& key) {
    const xenos::GuestTextureLayout layout = key.GetGuestLayout();
    FillGuest(key.base_page << 12, layout.base.level_data_extent_bytes);
    if (key.mip_page) FillGuest(key.mip_page << 12, layout.mips_total_extent_bytes);
    auto* texture = static_cast<Texture*>(cache.FindOrCreateTexture(key));
    if (!texture || !processor_->BeginSubmission() || !cache.LoadTextureData(*texture)) return nullptr;
    return texture;
  }
  // Copies subresource `subresource` (width x height 32-bit texels, in
  // `state`) into a readback buffer in the open submission (one is opened
  // when none is), ends it and returns the rows (256 bytes apart).
  std::vector<uint8_t> ReadBack(ID3D12Resource* resource, uint32_t subresource, uint32_t width, uint32_t height,
                                D3D12_RESOURCE_STATES state) {
    constexpr uint32_t kPitch = 256;
    if (!processor_->IsSubmissionOpen() && !processor_->BeginSubmission()) return {};
    D3D12_RESOURCE_DESC desc;
    FillBufferResourceDesc(desc, kPitch * height, D3D12_RESOURCE_FLAG_NONE);
    ComPtr<ID3D12Resource> readback;
    const D3D12_HEAP_PROPERTIES readback_heap = {D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                                 D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
    if (FAILED(processor_->GetDevice()->CreateCommittedResource(&readback_heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                                D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                                IID_ID3D12Resource, readback.ReleaseAndGetVoidAddress()))) {
      return {};
    }
    processor_->QueueTransitionBarrier(resource, state, D3D12_RESOURCE_STATE_COPY_SOURCE, subresource);
    processor_->FlushBarriers();
    D3D12_TEXTURE_COPY_LOCATION destination = {}, source = {};
    destination.pResource = readback.Get();
    destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    destination.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_TYPELESS, width, height, 1, kPitch};
    source.pResource = resource;
    source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    source.SubresourceIndex = subresource;
    processor_->GetDeferredCommandList().CopyTexture(destination, source);
    processor_->QueueTransitionBarrier(resource, D3D12_RESOURCE_STATE_COPY_SOURCE, state, subresource);
    if (!processor_->EndSubmission(false)) return {};
    processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
    void* mapping = nullptr;
    if (FAILED(readback->Map(0, nullptr, &mapping))) return {};
    std::vector<uint8_t> rows(static_cast<const uint8_t*>(mapping), static_cast<const uint8_t*>(mapping) + kPitch * height);
    readback->Unmap(0, nullptr);
    return rows;
  }
  // Texels of `host` that differ from the tiled 32-bit guest texels at
  // `address` with `pitch` texels a row.
  // (`x0`, `y0`: where the level starts in a packed tail).
  uint32_t CountMismatches(const std::vector<uint8_t>& host, uint32_t width, uint32_t height, uint32_t address,
                           uint32_t pitch, uint32_t x0 = 0, uint32_t y0 = 0) {
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        mismatches += std::memcmp(&host[y * 256 + x * 4],
                                  memory_.data() + address + xenos::TiledOffset2D(x0 + x, y0 + y, pitch, 2), 4) != 0;
      }
    }
    return mismatches;
  }

  xenos::RegisterFile registers_;
  std::unique_ptr<D3D12TextureCache> cache_;
};

TEST_F(D3D12TextureCacheTest, HostTexturesTakeTheResourceFormatAndShapeOfTheirKeys) {
  D3D12TextureCache& cache = MakeCache();
  cache.ForceUnalignedBlockTextures(false);
  struct Case {
    TextureKey key;
    D3D12_RESOURCE_DIMENSION dimension;
    DXGI_FORMAT format;
    uint32_t width, height, depth, levels;
  };
  const Case cases[] = {
      {Key(D::k2DOrStacked, F::k_DXT1, 30, 30), D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 30, 30,
       1, 1},
      {Key(D::k2DOrStacked, F::k_DXN, 6, 8), D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R8G8_UNORM, 6, 8, 1, 1},
      {Key(D::kCube, F::k_8_8_8_8, 16, 16, 6), D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_TYPELESS, 16, 16,
       6, 1},
      {Key(D::k3D, F::k_8_8_8_8, 32, 32, 16, 2), D3D12_RESOURCE_DIMENSION_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_TYPELESS, 32,
       32, 16, 3},
      {Key(D::k1D, F::k_16_16_FLOAT, 64, 1), D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R16G16_FLOAT, 64, 1, 1, 1},
  };
  for (const Case& c : cases) {
    TextureCache::Texture* texture = cache.FindOrCreateTexture(c.key);
    ASSERT_NE(texture, nullptr) << c.key.format;
    const D3D12_RESOURCE_DESC desc = Desc(texture);
    EXPECT_EQ(desc.Dimension, c.dimension) << c.key.format;
    EXPECT_EQ(desc.Format, c.format) << c.key.format;
    EXPECT_EQ(desc.Width, c.width);
    EXPECT_EQ(desc.Height, c.height);
    EXPECT_EQ(desc.DepthOrArraySize, c.depth);
    EXPECT_EQ(desc.MipLevels, c.levels);
    EXPECT_EQ(static_cast<Texture*>(texture)->GetState(), D3D12_RESOURCE_STATE_COPY_DEST);
    EXPECT_GT(texture->GetHostMemoryUsage(), 0u);
  }
  EXPECT_GT(cache.GetTotalHostMemoryUsage(), 0u);
  // Whole blocks stay BC1. (Where the device takes block textures of any
  // size, 30×30 asks for BC1 too, which lavapipe refuses.)
  EXPECT_EQ(Desc(cache.FindOrCreateTexture(Key(D::k2DOrStacked, F::k_DXT1, 32, 32))).Format, DXGI_FORMAT_BC1_UNORM);
  cache.ForceUnalignedBlockTextures(true);
  TextureKey bc1 = Key(D::k2DOrStacked, F::k_DXT1, 30, 30);
  bc1.base_page = 0x200;
  if (TextureCache::Texture* texture = cache.FindOrCreateTexture(bc1)) {
    EXPECT_EQ(Desc(texture).Format, DXGI_FORMAT_BC1_UNORM);
  }
  EXPECT_EQ(cache.GetUnsupportedFormats().Get(F::k_DXT1), 0);

  EXPECT_EQ(cache.FindOrCreateTexture(Key(D::k2DOrStacked, F::k_32_32, 4, 4)), nullptr);
  EXPECT_EQ(cache.GetUnsupportedFormats().Get(F::k_32_32), UnsupportedTextureFormats::kResource);
  LogCapture log;
  cache.ReportUnsupportedFormats();
  EXPECT_EQ(log.Count(log::kError, {"* k_32_32 resource"}), 1);
}

TEST_F(D3D12TextureCacheTest, ResolutionScaledKeysAreScaledHostTextures) {
  D3D12TextureCache& cache = MakeCache(2, 2);
  ASSERT_NE(cache.GetScaledResolveMemory(), nullptr);
  TextureKey key = Key(D::k2DOrStacked, F::k_8_8_8_8, 1280, 720);
  key.scaled_resolve = 1;
  const D3D12_RESOURCE_DESC desc = Desc(cache.FindOrCreateTexture(key));
  EXPECT_EQ(desc.Width, 2560u);
  EXPECT_EQ(desc.Height, 1440u);
  key.scaled_resolve = 0;
  EXPECT_EQ(Desc(cache.FindOrCreateTexture(key)).Width, 1280u);
}

// A resolution-scaled 32 x 32 texture at 2 x 2 through the whole load: its
// scaled bytes made current, read by the scaled load shader and copied into
// the 64 x 64 host texture. Guest 32-bit block a is held from scaled byte
// 4a in 16-byte units of four host blocks of one row, sub-column by
// sub-column; each scaled word here holds its own byte offset.
TEST_F(D3D12TextureCacheTest, AResolutionScaledTextureLoadsFromTheScaledResolveMemory) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  D3D12TextureCache& cache = MakeCache(2, 2);
  auto device = std::make_unique<CommittedScaledResolveDevice>(*processor_);
  CommittedScaledResolveDevice& committed = *device;
  cache.SetScaledResolveDevice(std::move(device));
  D3D12ScaledResolveMemory* memory = cache.GetScaledResolveMemory();
  ASSERT_NE(memory, nullptr);
  TextureKey key = Key(D::k2DOrStacked, F::k_8_8_8_8, 32, 32);
  key.scaled_resolve = 1;
  const uint32_t address = key.base_page << 12, size = key.GetGuestLayout().base.level_data_extent_bytes;
  ASSERT_TRUE(memory->Commit(address, size, 0));
  ASSERT_TRUE(memory->MakeRangeCurrent(address, size, 2));
  ID3D12Resource* buffer = committed.GetBuffer(memory->GetCurrentBuffer());
  ASSERT_NE(buffer, nullptr);
  const uint64_t start = memory->GetCurrentRangeStart();
  ASSERT_LE(start + uint64_t(size) * 4, CommittedScaledResolveDevice::kBufferSize);
  void* mapping = nullptr;
  ASSERT_TRUE(SUCCEEDED(buffer->Map(0, nullptr, &mapping)));
  for (uint32_t offset = 0; offset < size * 4; offset += 4) {
    std::memcpy(static_cast<uint8_t*>(mapping) + start + offset, &offset, 4);
  }
  buffer->Unmap(0, nullptr);

  auto* texture = static_cast<Texture*>(cache.FindOrCreateTexture(key));
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(Desc(texture).Width, 64u);
  ASSERT_TRUE(processor_->BeginSubmission());
  ASSERT_TRUE(cache.LoadTextureData(*texture));
  const std::vector<uint8_t> host = ReadBack(texture->GetResource(), 0, 64, 64, D3D12_RESOURCE_STATE_COPY_DEST);
  ASSERT_FALSE(host.empty());
  uint32_t mismatches = 0;
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const uint32_t unit = x / 4, a = xenos::TiledOffset2D(unit / 2 * 4, y / 2, 32, 2);
      const uint32_t expected = a * 4 + 16 * ((unit % 2) * 2 + y % 2) + (x % 4) * 4;
      uint32_t got;
      std::memcpy(&got, &host[y * 256 + x * 4], 4);
      if (got != expected && ++mismatches <= 4) {
        ADD_FAILURE() << "host texel " << x << ", " << y << ": " << got << ", expected " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_F(D3D12TextureCacheTest, TheSwapTextureIsOnlyAValid2DTextureWithABasePage) {
  D3D12TextureCache& cache = MakeCache();
  D3D12_SHADER_RESOURCE_VIEW_DESC srv;
  F format;
  WriteFetch(0, D::k1D, F::k_8_8_8_8, 63);
  EXPECT_EQ(cache.RequestSwapTexture(srv, format), nullptr);
  WriteFetch(0, D::k3D, F::k_8_8_8_8, 31 | 31 << 11 | 3 << 22);
  EXPECT_EQ(cache.RequestSwapTexture(srv, format), nullptr);
  // Mips only: the base level cannot be shown.
  WriteFetch(0, D::k2DOrStacked, F::k_8_8_8_8, 255 | 255 << 13, 0, 0x800);
  EXPECT_EQ(cache.RequestSwapTexture(srv, format), nullptr);
  EXPECT_EQ(cache.GetTextureCount(), 0u);
}

// The whole load: guest texels uploaded into shared memory, untiled by the
// load shader into the scratch buffer and copied into the texture, read back
// against the tiled addressing of the guest layout.
TEST_F(D3D12TextureCacheTest, TheSwapTextureLoadsTheTiledGuestTexels) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  D3D12TextureCache& cache = MakeCache();
  constexpr uint32_t kSize = 40, kAddress = 0x100 << 12;
  FillGuest(kAddress, 64 * 1024);
  WriteFetch(0, D::k2DOrStacked, F::k_8_8_8_8, (kSize - 1) | (kSize - 1) << 13);
  ASSERT_TRUE(processor_->BeginSubmission());
  D3D12_SHADER_RESOURCE_VIEW_DESC srv;
  F format;
  ID3D12Resource* resource = cache.RequestSwapTexture(srv, format);
  ASSERT_NE(resource, nullptr);
  const std::vector<uint8_t> host =
      ReadBack(resource, 0, kSize, kSize, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  ASSERT_FALSE(host.empty());
  // The fetch's pitch of one 32-texel unit; no byte swap.
  EXPECT_EQ(CountMismatches(host, kSize, kSize, kAddress, 32), 0u);
}

// Three layers of three levels: one dispatch and one copy per level and
// layer, each subresource holding its own guest level and layer.
TEST_F(D3D12TextureCacheTest, ArrayLayersAndMipLevelsLoadIntoTheirSubresources) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  D3D12TextureCache& cache = MakeCache();
  const TextureKey key = Key(D::k2DOrStacked, F::k_8_8_8_8, 64, 64, 3, 2);
  const xenos::GuestTextureLayout layout = key.GetGuestLayout();
  Texture* texture = LoadGuestTexture(cache, key);
  ASSERT_NE(texture, nullptr);
  for (const auto& [level, layer] : {std::pair{0u, 1u}, std::pair{1u, 2u}, std::pair{2u, 0u}}) {
    SCOPED_TRACE(::testing::Message() << "level " << level << " layer " << layer);
    const auto& record = level ? layout.mips[level] : layout.base;
    const uint32_t address = (level ? (key.mip_page << 12) + layout.mip_offsets_bytes[level] : key.base_page << 12) +
                             layer * record.array_stride_bytes;
    const uint32_t size = 64 >> level;
    const std::vector<uint8_t> host =
        ReadBack(texture->GetResource(), level + layer * 3, size, size, D3D12_RESOURCE_STATE_COPY_DEST);
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(CountMismatches(host, size, size, address, record.row_pitch_bytes / 4), 0u);
  }
}

// Levels 2-4 packed into level 2's tail: the copies take each level's box
// at its packed offset.
TEST_F(D3D12TextureCacheTest, PackedMipLevelsLoadFromTheirPlaceInTheTail) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  D3D12TextureCache& cache = MakeCache();
  const TextureKey key = testing::MakeTextureKey(D::k2DOrStacked, F::k_8_8_8_8, 64, 64, 2, 4, true);
  const xenos::GuestTextureLayout layout = key.GetGuestLayout();
  ASSERT_EQ(layout.packed_level, 2u);
  Texture* texture = LoadGuestTexture(cache, key);
  ASSERT_NE(texture, nullptr);
  for (uint32_t level : {2u, 3u, 4u}) {
    SCOPED_TRACE(::testing::Message() << "level " << level);
    uint32_t x0, y0, z0;
    xenos::GetPackedMipTailOffset(64, 64, 1, F::k_8_8_8_8, level, x0, y0, z0);
    const auto& record = layout.mips[2];
    const uint32_t address = (key.mip_page << 12) + layout.mip_offsets_bytes[2] + record.array_stride_bytes;
    const uint32_t size = 64 >> level;
    const std::vector<uint8_t> host =
        ReadBack(texture->GetResource(), level + 5, size, size, D3D12_RESOURCE_STATE_COPY_DEST);
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(CountMismatches(host, size, size, address, record.row_pitch_bytes / 4, x0, y0), 0u);
  }
}

TEST_F(D3D12TextureCacheTest, The3DAs2DWrapperFollowsItsSetting) {
  D3D12TextureCache& cache = MakeCache();
  auto* texture = static_cast<Texture*>(cache.FindOrCreateTexture(Key(D::k3D, F::k_8_8_8_8, 32, 32, 4)));
  ASSERT_NE(texture, nullptr);
  ASSERT_TRUE(driver_.texture_3d_to_2d.Set(false));
  EXPECT_EQ(cache.Request3DAs2DWrapper(*texture, D3D12TextureCache::kShaderResourceState), nullptr);
  EXPECT_EQ(texture->GetWrapper(), nullptr);
  // A 2D view of a 3D texture needs the wrapper.
  EXPECT_EQ(cache.FindOrCreateTextureDescriptor(*texture, D::k2DOrStacked, false, 0x688),
            D3D12TextureCache::kDescriptorNone);
  ASSERT_TRUE(driver_.texture_3d_to_2d.Set(true));
  // On, the wrapper is made and loaded; with no data loaded it is dropped.
  LogCapture log;
  EXPECT_EQ(cache.Request3DAs2DWrapper(*texture, D3D12TextureCache::kShaderResourceState), nullptr);
  EXPECT_EQ(log.Count(log::kError, {"D3D12TextureCache: Failed to load 3D as 2D wrapper data"}), 1);
  EXPECT_EQ(texture->GetWrapper(), nullptr);
}

TEST_F(D3D12TextureCacheTest, ViewsAreMadeOncePerDimensionSignAndSwizzleAndGoBackWithTheirTexture) {
  D3D12TextureCache& cache = MakeCache();
  auto* texture = static_cast<Texture*>(cache.FindOrCreateTexture(Key(D::k2DOrStacked, F::k_8, 16, 16)));
  ASSERT_NE(texture, nullptr);
  const uint32_t unsigned_view = cache.FindOrCreateTextureDescriptor(*texture, D::k2DOrStacked, false, 0);
  const uint32_t signed_view = cache.FindOrCreateTextureDescriptor(*texture, D::k2DOrStacked, true, 0);
  EXPECT_EQ(unsigned_view, 0u);
  EXPECT_EQ(signed_view, 1u);
  EXPECT_EQ(cache.FindOrCreateTextureDescriptor(*texture, D::k2DOrStacked, false, 0), unsigned_view);
  EXPECT_EQ(cache.FindOrCreateTextureDescriptor(*texture, D::k2DOrStacked, false, 0x688), 2u);
  EXPECT_EQ(texture->GetDescriptorCount(), 3u);

  // The two copies of a format with separate signed data each take their
  // own signedness only.
  TextureKey key = Key(D::k2DOrStacked, F::k_10_11_11, 16, 16);
  auto* unsigned_copy = static_cast<Texture*>(cache.FindOrCreateTexture(key));
  key.signed_separate = 1;
  auto* signed_copy = static_cast<Texture*>(cache.FindOrCreateTexture(key));
  ASSERT_NE(unsigned_copy, nullptr);
  ASSERT_NE(signed_copy, nullptr);
  EXPECT_NE(unsigned_copy->GetResource(), signed_copy->GetResource());
  EXPECT_EQ(cache.FindOrCreateTextureDescriptor(*unsigned_copy, D::k2DOrStacked, true, 0),
            D3D12TextureCache::kDescriptorNone);
  EXPECT_EQ(cache.FindOrCreateTextureDescriptor(*signed_copy, D::k2DOrStacked, false, 0),
            D3D12TextureCache::kDescriptorNone);
  EXPECT_NE(cache.FindOrCreateTextureDescriptor(*unsigned_copy, D::k2DOrStacked, false, 0),
            D3D12TextureCache::kDescriptorNone);
  EXPECT_NE(cache.FindOrCreateTextureDescriptor(*signed_copy, D::k2DOrStacked, true, 0),
            D3D12TextureCache::kDescriptorNone);

  // Clearing gives every index back: the next view starts at 0 again.
  cache.ClearCache();
  auto* again = static_cast<Texture*>(cache.FindOrCreateTexture(Key(D::k2DOrStacked, F::k_8, 16, 16)));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(cache.FindOrCreateTextureDescriptor(*again, D::kCube, false, 0), 0u);
}

TEST_F(D3D12TextureCacheTest, AllSignedBindingsGetOnlyTheSignedViewAndUnsignedFetchesReadTheNullView) {
  D3D12TextureCache& cache = MakeCache();
  WriteFetch(0, D::k2DOrStacked, F::k_8, 15 | 15 << 13, 0x100, 0, 0x55);
  ASSERT_TRUE(processor_->BeginSubmission());
  cache.RequestTextures(1);
  ASSERT_TRUE(processor_->EndSubmission(false));
  EXPECT_EQ(cache.GetBindingDescriptor(0, false), D3D12TextureCache::kDescriptorNone);
  EXPECT_NE(cache.GetBindingDescriptor(0, true), D3D12TextureCache::kDescriptorNone);
  const D3D12TextureCache::ShaderTextureBinding unsigned_fetch{0, D::k2DOrStacked, false};
  const D3D12TextureCache::ShaderTextureBinding signed_fetch{0, D::k2DOrStacked, true};
  EXPECT_EQ(cache.GetActiveTextureBindlessSRVIndex(unsigned_fetch), D3D12CommandProcessor::kSystemViewNullTexture2DArray);
  EXPECT_EQ(cache.GetActiveTextureBindlessSRVIndex(signed_fetch), cache.GetBindingDescriptor(0, true));
  const D3D12TextureCache::ShaderTextureBinding cube_fetch{0, D::kCube, true};
  EXPECT_EQ(cache.GetActiveTextureBindlessSRVIndex(cube_fetch), D3D12CommandProcessor::kSystemViewNullTextureCube);

  // The stored keys match until the binding changes.
  D3D12TextureCache::TextureSRVKey keys[2];
  const D3D12TextureCache::ShaderTextureBinding bindings[2] = {unsigned_fetch, {1, D::k2DOrStacked, false}};
  cache.WriteActiveTextureSRVKeys(keys, bindings, 2);
  EXPECT_TRUE(cache.AreActiveTextureSRVKeysUpToDate(keys, bindings, 2));
  EXPECT_EQ(keys[1].host_swizzle, TextureCache::kHostSwizzleConstant0);
  WriteFetch(0, D::k2DOrStacked, F::k_8, 15 | 15 << 13, 0x100, 0, 0);
  cache.TextureFetchConstantWritten(0);
  ASSERT_TRUE(processor_->BeginSubmission());
  cache.RequestTextures(1);
  ASSERT_TRUE(processor_->EndSubmission(false));
  EXPECT_FALSE(cache.AreActiveTextureSRVKeysUpToDate(keys, bindings, 2));
  EXPECT_NE(cache.GetBindingDescriptor(0, false), D3D12TextureCache::kDescriptorNone);
  EXPECT_EQ(cache.GetBindingDescriptor(0, true), D3D12TextureCache::kDescriptorNone);
}


// A triangle over an 8 x 8 target whose interpolator 0 is the pixel's
// centre in texels: (x + 0.5, y + 0.5).
const std::string kTexelCentreVertexShader =
    gpu::testing::InterpolatedCoordinatesVertexShader(16.0f, 0.0f, -16.0f, 8.0f);

// The cache's texture of fetch constant 0, loaded from tiled guest texels
// and bound with its own view, sampled texel by texel by a translated pixel
// shader (an unnormalized point fetch at each pixel's centre).
TEST_F(D3D12TextureCacheTest, ABoundTextureSampledByATranslatedShaderReturnsTheGuestTexels) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  D3D12TextureCache& cache = MakeCache();
  constexpr uint32_t kSize = 8, kAddress = 0x100 << 12;
  FillGuest(kAddress, 4096);
  WriteFetch(0, D::k2DOrStacked, F::k_8_8_8_8, (kSize - 1) | (kSize - 1) << 13);
  ASSERT_TRUE(processor_->BeginSubmission());
  cache.RequestTextures(1);
  ASSERT_TRUE(processor_->EndSubmission(false));
  processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
  const uint32_t descriptor = cache.GetBindingDescriptor(0, false);
  ASSERT_NE(descriptor, D3D12TextureCache::kDescriptorNone);

  XenosSettings settings;
  gpu::testing::TestTranslator translator(settings);
  translator.full = true;
  const gpu::testing::Translated shader = gpu::testing::Translate(
      translator,
      gpu::testing::ExecUcode({gpu::testing::UcodeText::Line(
                                   "tfetch2D r1, r0.xy, tf0, UseComputedLOD=false, UnnormalizedTextureCoords=true"),
                               gpu::testing::UcodeText::Line("max oC0, r1, r1")}),
      xenos::ShaderType::kPixel, 1);
  ASSERT_EQ(shader.Errors(), "");
  auto vertex_shader = AssembleDXBC(kTexelCentreVertexShader);
  ASSERT_TRUE(vertex_shader.has_value()) << vertex_shader.error().message;

  using d3d12::testing::RootParameter;
  std::vector<uint32_t> system(DXBCShaderTranslator::kSystemConstantsSize / 4, 0);
  system[0] = 7u << 7;  // alpha test always
  for (uint32_t k = 0; k < 4; ++k) system[240 / 4 + k] = std::bit_cast<uint32_t>(1.0f);  // colour exponent bias
  std::vector<uint32_t> fetch(32 * 6);
  for (uint32_t i = 0; i < 6; ++i) fetch[i] = registers_.Get(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + i);
  // The fetch binds the stacked and the 3D view of tf0: the cache's view is
  // the unsigned stacked one; the 3D view, which the fetch constant's
  // dimension never selects, gets a texture of its own.
  RootParameter views{RootParameter::Type::kTextures, 1, 0, {}};
  uint32_t cache_views = 0;
  for (const DXBCTextureBinding& binding : translator.texture_binding_list_) {
    d3d12::testing::TextureData& data = views.textures.emplace_back();
    if (binding.fetch_constant == 0 && binding.dimension == uint32_t(D::k2DOrStacked) && !binding.is_signed) {
      data.view = cache.GetTextureDescriptorCPUHandle(descriptor).ptr;
      ++cache_views;
    } else {
      data.kind = binding.dimension == uint32_t(D::k3D)     ? d3d12::testing::TextureData::Kind::k3D
                  : binding.dimension == uint32_t(D::kCube) ? d3d12::testing::TextureData::Kind::kCube
                                                            : d3d12::testing::TextureData::Kind::k2DArray;
      data.texels.assign(data.kind == d3d12::testing::TextureData::Kind::kCube ? 24 : 4, -1.0f);
    }
  }
  ASSERT_EQ(cache_views, 1u);
  RootParameter samplers{RootParameter::Type::kSamplers, 0, 0, {}};
  samplers.samplers.resize(translator.sampler_binding_list_.size());
  const std::vector<RootParameter> parameters = {
      {RootParameter::Type::kConstantBuffer, 0, 0, system},
      {RootParameter::Type::kConstantBuffer, 1, 0, std::vector<uint32_t>(4)},
      {RootParameter::Type::kConstantBuffer, 3, 0, fetch},
      views,
      samplers,
  };
  auto harness = d3d12::testing::D3D12Harness::CreateOnDevice(processor_->GetDevice());
  ASSERT_TRUE(harness.has_value()) << harness.error().message;
  auto targets = (*harness)->Draw(*vertex_shader, shader.container, parameters, 3, kSize, kSize);
  ASSERT_TRUE(targets.has_value()) << targets.error().message;
  const std::vector<float>& colour = (*targets)[0];
  uint32_t mismatches = 0;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const uint8_t* texel = memory_.data() + kAddress + xenos::TiledOffset2D(x, y, 32, 2);
      for (uint32_t c = 0; c < 4; ++c) {
        const bool same = std::abs(colour[(y * kSize + x) * 4 + c] - texel[c] / 255.0f) <= 1e-6f;
        mismatches += !same;
        EXPECT_TRUE(same) << "texel " << x << ", " << y << " component " << c;
        if (!same) break;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace qel::gpu::d3d12
