// The overlay drawer on lavapipe: triangles and lines, textured and not,
// with clip rectangles, drawn into an offscreen B8G8R8A8 frame and read
// back; texture uploads, destroyed textures kept while a submission may use
// them, and the texture size limits.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/d3d12/d3d12_immediate_drawer.h"
#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "gpu/d3d12/tests/overlay_pixels.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;

using Vertex = testing::OverlayVertex;

constexpr uint32_t kSide = 32;
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;

class ImmediateDrawerTest : public D3D12CommandProcessorTest {
 protected:
  void SetUp() override {
    D3D12CommandProcessorTest::SetUp();
    std::unique_ptr<OverlayDrawer> drawer = provider().CreateImmediateDrawer();
    ASSERT_NE(drawer, nullptr);
    drawer_.reset(static_cast<D3D12ImmediateDrawer*>(drawer.release()));
    ID3D12Device* device = provider().GetDevice();
    frame_ = testing::CreateTexture2D(device, kSide, kSide, DXGI_FORMAT_B8G8R8A8_UNORM,
                                      D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, D3D12_RESOURCE_STATE_RENDER_TARGET);
    ASSERT_TRUE(frame_);
    const D3D12_DESCRIPTOR_HEAP_DESC heap = {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ASSERT_TRUE(SUCCEEDED(
        device->CreateDescriptorHeap(&heap, IID_ID3D12DescriptorHeap, rtv_heap_.ReleaseAndGetVoidAddress())));
    rtv_ = rtv_heap_->GetCPUDescriptorHandleForHeapStart();
    device->CreateRenderTargetView(frame_.Get(), nullptr, rtv_);
  }
  void TearDown() override {
    textures_.clear();
    drawer_.reset();
    frame_.Reset();
    rtv_heap_.Reset();
    D3D12CommandProcessorTest::TearDown();
  }

  // One paint: the frame cleared to transparent black, `draw` recording
  // between Begin and End, then the frame read back as BGRA words.
  template <typename Draw>
  std::vector<uint32_t> Paint(uint64_t submission, uint64_t completed, Draw draw) {
    testing::OpenList list = OpenCommandList();
    list.list->OMSetRenderTargets(1, &rtv_, FALSE, nullptr);
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    list.list->ClearRenderTargetView(rtv_, clear, 0, nullptr);
    D3D12OverlayDrawContext context(kSide, kSide, list.list.Get(), submission, completed);
    drawer_->Begin(context, float(kSide), float(kSide));
    draw();
    drawer_->End();
    ComPtr<ID3D12Resource> readback = CreateBuffer(kSide * kSide * 4, D3D12_HEAP_TYPE_READBACK);
    D3D12_RESOURCE_BARRIER barrier = MakeTransitionBarrier(frame_.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                         D3D12_RESOURCE_STATE_COPY_SOURCE);
    list.list->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = frame_.Get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = readback.Get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint.Footprint = {DXGI_FORMAT_B8G8R8A8_UNORM, kSide, kSide, 1, kSide * 4};
    list.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    list.list->ResourceBarrier(1, &barrier);
    if (!SubmitAndWait(list.list.Get())) return {};
    const std::vector<uint8_t> bytes = ReadBack(readback.Get(), kSide * kSide * 4);
    std::vector<uint32_t> pixels(kSide * kSide);
    std::memcpy(pixels.data(), bytes.data(), bytes.size());
    return pixels;
  }

  OverlayTexture* MakeTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& rgba, bool linear = false,
                              bool repeat = false) {
    auto texture = drawer_->CreateOverlayTexture(width, height, linear, repeat,
                                                 reinterpret_cast<const uint8_t*>(rgba.data()));
    EXPECT_TRUE(texture.has_value());
    if (!texture) return nullptr;
    textures_.push_back(std::move(*texture));
    return textures_.back().get();
  }


  // `texture` over the whole frame.
  void DrawTexturedFrame(OverlayTexture* texture) {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    testing::AppendRect(vertices, indices, 0, 0, float(kSide), float(kSide), kWhite);
    drawer_->BeginBatch({vertices.data(), 4, indices.data(), 6});
    OverlayDraw draw;
    draw.index_count = 6;
    draw.texture = texture;
    drawer_->DrawPrimitives(draw);
    drawer_->EndBatch();
  }

  // The BGRA word of an RGBA8 colour.
  static uint32_t Bgra(uint32_t rgba) {
    return (rgba & 0xFF00FF00u) | (rgba & 0xFF) << 16 | (rgba >> 16 & 0xFF);
  }

  std::unique_ptr<D3D12ImmediateDrawer> drawer_;
  std::vector<std::unique_ptr<OverlayTexture>> textures_;
  ComPtr<ID3D12Resource> frame_;
  ComPtr<ID3D12DescriptorHeap> rtv_heap_;
  D3D12_CPU_DESCRIPTOR_HANDLE rtv_ = {};
};

// Left half: an untextured red rectangle clipped to its top quarter; right
// half: a 2x2 nearest texture (created after Begin) over a white quad; a
// green line, unindexed and clipped to x 4-11; a rectangle whose clip lies
// outside the frame draws nothing.
TEST_F(ImmediateDrawerTest, TrianglesAndLinesWithClipRectangles) {
  const std::vector<uint32_t> texels = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF808080u};
  const std::vector<uint32_t> pixels = Paint(1, 0, [&] {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    testing::AppendRect(vertices, indices, 0, 0, 16, 32, kRed);
    testing::AppendRect(vertices, indices, 16, 0, 32, 16, kWhite);
    testing::AppendRect(vertices, indices, 0, 0, 32, 32, kGreen);
    OverlayTexture* texture = MakeTexture(2, 2, texels);
    ASSERT_EQ(drawer_->GetPendingUploadCount(), 1u);
    drawer_->BeginBatch({vertices.data(), uint32_t(vertices.size()), indices.data(), uint32_t(indices.size())});
    OverlayDraw draw;
    draw.index_count = 6;
    draw.scissor = true;
    draw.clip_left = 0;
    draw.clip_top = 0;
    draw.clip_right = 16;
    draw.clip_bottom = 8;
    drawer_->DrawPrimitives(draw);
    draw.first_index = 6;
    draw.texture = texture;
    draw.scissor = false;
    drawer_->DrawPrimitives(draw);
    EXPECT_EQ(drawer_->GetPendingUploadCount(), 0u);
    draw.first_index = 12;
    draw.texture = nullptr;
    draw.scissor = true;
    draw.clip_left = 40;
    draw.clip_right = 50;
    drawer_->DrawPrimitives(draw);
    drawer_->EndBatch();

    testing::DrawClippedLine(*drawer_, 20, 32, 32, kGreen);
  });
  ASSERT_EQ(pixels.size(), size_t{kSide * kSide});
  size_t mismatches = 0;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      uint32_t expected = 0;
      if (x < 16 && y < 8) expected = Bgra(kRed);  // white texture times red
      if (x >= 16 && y < 16) expected = Bgra(texels[(y / 8) * 2 + (x - 16) / 8]);
      if (y == 20 && x >= 4 && x < 12) expected = Bgra(kGreen);
      if (pixels[y * kSide + x] != expected && ++mismatches <= 8) {
        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << pixels[y * kSide + x] << ", expected "
                      << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // The texture's and the drawer's own white texel.
  EXPECT_EQ(drawer_->GetUploadsInFlightCount(), 2u);
}

// A texture destroyed while the submission that drew with it may still run
// is kept until a paint sees that submission completed; its upload buffer
// too.
TEST_F(ImmediateDrawerTest, ADestroyedTextureIsKeptUntilItsSubmissionCompletes) {
  OverlayTexture* texture = MakeTexture(1, 1, {kGreen});
  ASSERT_FALSE(Paint(5, 4, [&] { DrawTexturedFrame(texture); }).empty());
  textures_.clear();
  EXPECT_EQ(drawer_->GetTextureCount(), 0u);
  EXPECT_EQ(drawer_->GetDeferredDeletionCount(), 1u);
  // Submission 5 has not completed yet.
  std::vector<uint32_t> pixels = Paint(6, 4, [] {});
  EXPECT_EQ(drawer_->GetDeferredDeletionCount(), 1u);
  EXPECT_EQ(drawer_->GetUploadsInFlightCount(), 2u);
  pixels = Paint(7, 5, [] {});
  EXPECT_EQ(drawer_->GetDeferredDeletionCount(), 0u);
  EXPECT_EQ(drawer_->GetUploadsInFlightCount(), 0u);
  // A texture that no submission used goes at once.
  MakeTexture(1, 1, {kGreen});
  textures_.clear();
  EXPECT_EQ(drawer_->GetDeferredDeletionCount(), 0u);
}

// A presenter that records the drawer's waits for its submissions.
class WaitingPresenter final : public testing::StubPresenter, public D3D12PaintSubmissionWaiter {
 public:
  using StubPresenter::StubPresenter;
  bool AwaitPaintSubmission(uint64_t submission) override {
    waits.push_back(submission);
    return true;
  }
  std::vector<uint64_t> waits;
};

// Leaving a presenter waits for its last submission and restarts the
// drawer's timeline: what was kept for that presenter's submissions goes.
TEST_F(ImmediateDrawerTest, LeavingAPresenterWaitsForItsSubmissionAndForgetsItsTimeline) {
  WaitingPresenter presenter(driver_);
  drawer_->SetPresenter(&presenter);
  OverlayTexture* texture = MakeTexture(1, 1, {kGreen});
  ASSERT_FALSE(Paint(9, 8, [&] { DrawTexturedFrame(texture); }).empty());
  EXPECT_EQ(drawer_->GetUploadsInFlightCount(), 2u);
  drawer_->SetPresenter(nullptr);
  EXPECT_EQ(presenter.waits, std::vector<uint64_t>{9});
  EXPECT_EQ(drawer_->GetUploadsInFlightCount(), 0u);
  // Its last use forgotten, the texture goes at once.
  textures_.clear();
  EXPECT_EQ(drawer_->GetDeferredDeletionCount(), 0u);
}

// Sizes are checked against the device's limits before anything is
// computed from them: 65536 x 65536 x 4 bytes does not fit in 32 bits.
TEST_F(ImmediateDrawerTest, TexturesBeyondTheDeviceLimitsAreRefused) {
  qel::testing::LogCapture log;
  const uint32_t texel = kWhite;
  for (const auto& [width, height] : {std::pair{65536u, 65536u}, std::pair{16385u, 1u}, std::pair{1u, 16385u},
                                      std::pair{0u, 4u}}) {
    auto texture = drawer_->CreateOverlayTexture(width, height, false, false, reinterpret_cast<const uint8_t*>(&texel));
    ASSERT_FALSE(texture.has_value()) << width << "x" << height;
    EXPECT_EQ(texture.error(), fmt::format("Failed to create a {}x{} texture", width, height));
  }
  EXPECT_EQ(log.Count(log::kError, {"D3D12ImmediateDrawer: Failed to create a 65536x65536 texture"}), 1);
  EXPECT_EQ(drawer_->GetTextureCount(), 0u);
  // Only the drawer's own white texel waits for a paint.
  EXPECT_EQ(drawer_->GetPendingUploadCount(), 1u);
}

}  // namespace
}  // namespace qel::gpu::d3d12
