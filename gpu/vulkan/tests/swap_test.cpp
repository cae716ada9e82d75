// The swap on lavapipe: the frontbuffer through the guest's gamma ramp into
// a guest output image, read back and compared with the ramp applied on the
// CPU; and host occlusion queries over guest sample-count records.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "gpu/core/registers.h"
#include "gpu/core/tests/occlusion_packets.h"
#include "gpu/vulkan/testing/submit_and_wait.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/tests/triangle_stream.h"
#include "gpu/vulkan/vulkan_presenter.h"
#include "gpu/vulkan/vulkan_util.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::vulkan {
namespace {

namespace reg = xenos::reg;
using testing::Cleanup;
using testing::SubmitAndWait;

// Checks first the arithmetic that sizes a swap's output, then swaps and occlusion queries run
// through a real command processor. In the swap tests the fixture is the texture source and a
// small presenter supplies the target, so a test sets up the context, makes the images, writes a
// ramp through registers, issues the swap and reads the words back. Context setup must come first,
// and the ramp must be in place before the swap that uses it. The query tests write a record in
// guest memory, send the event packet and compare the record's eight words with those that
// WriteSampleCounts produces.
TEST(GuestOutputSizeTest, MapsThePacketSizeIntoTheScaledSource) {
  struct Case {
    uint32_t source, unscaled, packet, expected;
  };
  for (const Case& c : {
           Case{2560, 1280, 1280, 2560},  // scale 2: the packet covers the whole unscaled source
           Case{1280, 1280, 1920, 1280},  // a packet larger than the source
           Case{1280, 1280, 0, 1280},     // 0: the unscaled size
           Case{2560, 1280, 640, 1280},   // half the packet, half the scaled source
           Case{1920, 1280, 3, 5},        // 3 * 1.5 = 4.5 rounds to 5
           Case{1280, 0, 720, 720},       // no unscaled size: the smaller one
           Case{0, 0, 720, 720},          // no source: the packet's
           Case{1280, 1280, 1, 1},
       }) {
    // The expected value is packet * source / unscaled, rounded and limited to the source where
    // there is one. For instance 640 * 2560 / 1280 = 1280, while a packet of 1920 at scale 1 would
    // give 1920 and is held to 1280.
    EXPECT_EQ(VulkanCommandProcessor::GuestOutputSize(c.source, c.unscaled, c.packet), c.expected)
        << c.source << " " << c.unscaled << " " << c.packet;
  }
}

// A presenter whose refresh draws into one image that the test owns; each
// refresh may name another view key.
class ImagePresenter final : public Presenter {
 public:
  // The base class gets a callback that does nothing, since no window or UI thread takes part.
  // Connecting a surface fails and painting presents nothing, which leaves the guest output
  // refresh as the working part of this presenter.
  explicit ImagePresenter(const XenosGraphicsDriverBase& driver) : Presenter([](bool, bool) {}, driver) {}
  uint32_t GetSupportedSurfaceTypes() const override { return 0; }
  SurfacePaintConnectResult ConnectOrReconnectPaintingToSurfaceFromUIThread(Surface&, uint32_t, uint32_t, bool,
                                                                            bool&) override {
    return SurfacePaintConnectResult::kFailure;
  }
  void DisconnectPaintingFromSurfaceFromUIThreadImpl() override {}
  // Stands in for the presenter's own image handling. The context gets the value of `written` from
  // before this refresh, so the first refresh sees false and later ones true. The flag is set
  // whether or not the refresher succeeds. `last_is_8bpc` is copied after the refresher has run,
  // because that is when the answer is known.
  bool RefreshGuestOutputImpl(uint32_t, uint32_t width, uint32_t height, GuestOutputRefresher& refresher,
                              bool& is_8bpc) override {
    sizes.emplace_back(width, height);
    VulkanGuestOutputRefreshContext context(is_8bpc, image, view, view_key, written);
    const bool result = refresher(context);
    written = true;
    last_is_8bpc = is_8bpc;
    return result;
  }
  PaintResult PaintAndPresentImpl(bool) override { return PaintResult::kNotPresented; }

  // Both handles are borrowed: SwapTest creates them and destroys them in its cleanup, so this
  // presenter must not outlive their use.
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  // Identifies the view to the processor's framebuffer cache. A test can change it without making
  // another view, which is enough to look like a new target.
  uint64_t view_key = 1;
  bool written = false;
  bool last_is_8bpc = false;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
};

// Owns the source image, the output image and the staging buffer of a swap, and hands itself to
// the processor as the texture source. The order within a test is SetupContext, MakeImages, a
// ramp, a swap or RefreshWith, then ReadOutput.
class SwapTest : public testing::CommandProcessorFixture, public VulkanCommandProcessor::ISwapTextureSource {
 protected:
  static constexpr uint32_t kWidth = 4, kHeight = 2;
  // The images, the staging buffer and both copies take their size from these, so a test that
  // wants another size must set them before MakeImages and leave them alone afterwards.
  uint32_t width_ = kWidth, height_ = kHeight;

  // Returns whatever `swap_` holds at the time of the call, so a test changes the format or the
  // view between two swaps just by assigning to it.
  VulkanCommandProcessor::SwapTexture AcquireSwapTexture() override { return swap_; }

  // Makes the source (RGBA8 texels) and the guest output image.
  void MakeImages(const std::vector<uint32_t>& texels) {
    const DeviceFunctions& f = device().functions;
    const VkDevice d = device().device;
    source_ = MakeImage(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    // One output image serves both paths: storage usage for the compute pipeline, color attachment
    // usage for the graphics one. Transfer source is needed by ReadOutput.
    output_ = MakeImage(VK_FORMAT_A2B10G10R10_UNORM_PACK32,
                        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
                            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    ASSERT_TRUE(source_ && output_);
    source_view_ = MakeView(source_->object, VK_FORMAT_R8G8B8A8_UNORM);
    output_view_ = MakeView(output_->object, VK_FORMAT_A2B10G10R10_UNORM_PACK32);
    // The same buffer carries the upload and later the readback. That works because both formats
    // take 4 bytes per texel, so 4 x 2 pixels need 32 bytes either way.
    staging_ = CreateBufferWithMemory(device(), width_ * height_ * 4,
                                      VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                      MemoryPurpose::kReadback);
    ASSERT_TRUE(staging_);
    // The lambda reads the members when it runs, not now, so they must still hold their handles
    // when TearDown resets `cleanup_`.
    cleanup_->Add([this, &f, d] {
      f.vkDestroyImageView(d, source_view_, nullptr);
      f.vkDestroyImageView(d, output_view_, nullptr);
      for (auto* image : {&*source_, &*output_}) {
        f.vkDestroyImage(d, image->object, nullptr);
        f.vkFreeMemory(d, image->memory, nullptr);
      }
      f.vkDestroyBuffer(d, staging_->object, nullptr);
      f.vkFreeMemory(d, staging_->memory, nullptr);
    });
    void* mapped;
    ASSERT_EQ(f.vkMapMemory(d, staging_->memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
    std::memcpy(mapped, texels.data(), texels.size() * 4);
    auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = staging_->memory;
    range.size = VK_WHOLE_SIZE;
    // Readback memory need not be host coherent, so the written texels are flushed before the
    // device copies them. The whole-size range avoids having to round the length to the device's
    // atom size.
    f.vkFlushMappedMemoryRanges(d, 1, &range);
    f.vkUnmapMemory(d, staging_->memory);
    std::string error;
    ASSERT_TRUE(SubmitAndWait(
        device(),
        [&](VkCommandBuffer cb) {
          // The undefined old layout lets the driver drop the image's contents, which is fine as
          // the copy below fills every texel. The zero row length and image height in that copy
          // mean tightly packed rows.
          Transition(cb, source_->object, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
          const VkBufferImageCopy copy = {0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {width_, height_, 1}};
          f.vkCmdCopyBufferToImage(cb, staging_->object, source_->object, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                   &copy);
          Transition(cb, source_->object, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        },
        &error))
        << error;
    // The size is given twice with equal values, which makes the scale 1 and lets a packet size of
    // 0 cover the whole image. Format 6 takes the 256-entry table; the tests for the other ramp
    // replace it with 7 or 54.
    swap_ = {source_view_, width_, height_, width_, height_, 6, false};
    presenter_ = std::make_unique<ImagePresenter>(driver_);
    presenter_->image = output_->object;
    presenter_->view = output_view_;
    // The processor gets plain pointers to this fixture and to the presenter, so its context is
    // shut down in TearDown before the presenter is freed.
    processor_->SetSwapTextureSource(this);
    processor_->SetSwapPresenter(presenter_.get());
  }

  // The guest output as A2B10G10R10 words, after the processor's work.
  std::vector<uint32_t> ReadOutput() {
    // The copy below goes to the queue by itself, outside the processor's submissions. The swap's
    // work must therefore be finished first, or the copy could read a half-drawn image.
    processor_->AwaitSubmission(processor_->GetCurrentSubmission());
    const DeviceFunctions& f = device().functions;
    const VkDevice d = device().device;
    std::string error;
    EXPECT_TRUE(SubmitAndWait(
        device(),
        [&](VkCommandBuffer cb) {
          // Needs a refresh to have run before, since that is what leaves the image in the shader
          // read layout. The second transition puts it back into the same layout, so a later
          // refresh finds the image as it left it and ReadOutput can be called repeatedly.
          Transition(cb, output_->object, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
          const VkBufferImageCopy copy = {0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {width_, height_, 1}};
          f.vkCmdCopyImageToBuffer(cb, output_->object, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging_->object, 1,
                                   &copy);
          Transition(cb, output_->object, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        },
        &error))
        << error;
    std::vector<uint32_t> words(width_ * height_);
    void* mapped;
    f.vkMapMemory(d, staging_->memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = staging_->memory;
    range.size = VK_WHOLE_SIZE;
    // Without this a CPU cache could still show the uploaded texels on memory that is not host
    // coherent, since the buffer was used for the upload too.
    f.vkInvalidateMappedMemoryRanges(d, 1, &range);
    std::memcpy(words.data(), mapped, words.size() * 4);
    f.vkUnmapMemory(d, staging_->memory);
    return words;
  }

  void Transition(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to) {
    testing::RecordImageTransition(device(), cb, image, from, to);
  }

  // Hides the fixture's function of the same name to fill in the current width and height.
  std::optional<ObjectWithMemory<VkImage>> MakeImage(VkFormat format, VkImageUsageFlags usage) {
    return CommandProcessorFixture::MakeImage(format, usage, width_, height_);
  }

  // The order matters: the processor gives up its context while the images and the presenter still
  // exist, then the presenter goes, then the images, and last the base fixture's objects, which
  // include the device. `processor_` is tested because SetUp may have stopped before making it.
  void TearDown() override {
    if (processor_) processor_->ShutdownContext();
    presenter_.reset();
    cleanup_.reset();
    CommandProcessorFixture::TearDown();
  }

  // A refresh with a post effect, as a swap records it.
  bool RefreshWith(SwapPostEffect effect) {
    // Calls the processor directly, past IssueSwap and the presenter, because the record is where
    // the post effect is chosen. It therefore does the presenter's bookkeeping itself: it passes
    // on `written`, sets it afterwards and stores the bit depth answer. `is_8bpc` starts as true,
    // so a false result must come from the refresh. `sizes` gets no entry.
    VulkanCommandProcessor::SwapRefresh record;
    record.width = width_;
    record.height = height_;
    record.format = 6;
    record.view = source_view_;
    record.post_effect = effect;
    bool is_8bpc = true;
    VulkanGuestOutputRefreshContext context(is_8bpc, output_->object, output_view_, 1, presenter_->written);
    const bool result = processor_->RefreshGuestOutputImage(record, context);
    presenter_->written = true;
    presenter_->last_is_8bpc = is_8bpc;
    return result;
  }

  // A ramp where each channel reads a different field pattern.
  void WriteTableRamp() {
    // The index is set once and all entries then go to the same data register, so the writes
    // depend on the index moving on by itself. Mask 7 enables the three channels.
    processor_->WriteRegister(reg::DC_LUT_RW_INDEX, 0);
    processor_->WriteRegister(reg::DC_LUT_WRITE_EN_MASK, 7);
    for (uint32_t i = 0; i < 256; ++i) processor_->WriteRegister(reg::DC_LUT_30_COLOR, TableEntry(i));
  }
  // 8 bits widened to 10 in every channel.
  void WriteIdentityRamp() {
    processor_->WriteRegister(reg::DC_LUT_RW_INDEX, 0);
    processor_->WriteRegister(reg::DC_LUT_WRITE_EN_MASK, 7);
    for (uint32_t i = 0; i < 256; ++i) {
      // Adding 127 before the division rounds to the nearest value: 128 gives (130944 + 127) / 255
      // = 514, and 255 gives exactly 1023.
      const uint32_t v = (i * 1023 + 127) / 255;
      processor_->WriteRegister(reg::DC_LUT_30_COLOR, v << 20 | v << 10 | v);
    }
  }
  // Red sits in the high field and falls, green rises in the middle, and blue wraps in the low
  // field, so a swapped channel or a wrong index shows up. Entry 255 holds red 3, green 1020 and
  // blue 1785 & 0x3FF = 761.
  static uint32_t TableEntry(uint32_t i) { return (1023 - 4 * i) << 20 | (4 * i) << 10 | ((i * 7) & 0x3FF); }

  // Base i * 512 and delta 448 for every channel.
  void WritePwlRamp() {
    // Here an entry takes three data writes, one per channel, before the index moves on. The base
    // is in the low half and the delta in the high half; the largest base, 127 * 512 = 65024,
    // still fits 16 bits. A delta of 448 is less than the 512 between bases, so a ramp that
    // ignored the deltas and interpolated between bases would give other values.
    processor_->WriteRegister(reg::DC_LUT_RW_INDEX, 0);
    processor_->WriteRegister(reg::DC_LUT_WRITE_EN_MASK, 7);
    for (uint32_t i = 0; i < 128; ++i) {
      for (int c = 0; c < 3; ++c) processor_->WriteRegister(reg::DC_LUT_PWL_DATA, 448u << 16 | (i * 512));
    }
  }
  // Widens 8 bits to 10, then uses the upper 7 bits as the entry and the lower 3 as eighths of its
  // delta. For 255 the widened value is 1023, entry 127 and step 7: 65024 + 392 = 65416, and 65416
  // / 65472 * 1023 = 1022.1, so the result is 1022 and not 1023.
  static uint32_t PwlReference(uint32_t c8) {
    const uint32_t v = uint32_t(std::floor(double(c8) / 255.0 * 1023.0 + 0.5));
    const double value = std::clamp(((v >> 3) * 512.0 + (v & 7) * 448.0 / 8.0) / 65472.0, 0.0, 1.0);
    return uint32_t(std::lround(value * 1023.0));
  }

  // One texel for each of the 4 x 2 pixels. ExpectTableApplied has its own copy of this list, so
  // the two must be changed together.
  static std::vector<uint32_t> Texels() {
    // RGBA8, red in the low byte.
    return {0x00000000, 0xFFFFFFFF, 0x00FF8000, 0x00123456, 0x0080FF01, 0x00010203, 0x00C0A080, 0x007F7F7F};
  }

  // Goes before the device does.
  std::optional<Cleanup> cleanup_{std::in_place};
  std::optional<ObjectWithMemory<VkImage>> source_, output_;
  std::optional<ObjectWithMemory<VkBuffer>> staging_;
  VkImageView source_view_ = VK_NULL_HANDLE, output_view_ = VK_NULL_HANDLE;
  VulkanCommandProcessor::SwapTexture swap_;
  std::unique_ptr<ImagePresenter> presenter_;
};

// Compute pipelines cannot be made: the swap takes the graphics path.
void FailComputePipelines(DeviceFunctions& functions) {
  // A lambda without captures converts to the plain function pointer the table holds. Replacing
  // the entry makes the FXAA compute pipelines fail along with the gamma ones, which the fallback
  // test depends on.
  functions.vkCreateComputePipelines = [](VkDevice, VkPipelineCache, uint32_t, const VkComputePipelineCreateInfo*,
                                          const VkAllocationCallbacks*, VkPipeline* pipelines) {
    *pipelines = VK_NULL_HANDLE;
    return VK_ERROR_INITIALIZATION_FAILED;
  };
}

class GraphicsSwapTest : public SwapTest {
 protected:
  void SetUp() override {
    // The hook has to be in place before the base SetUp runs, since that is where the fixture
    // builds what the hook alters.
    hook_ = FailComputePipelines;
    SwapTest::SetUp();
  }
};

// Needs at least eight words. It recomputes the TableEntry formulas per channel and also checks
// the change of field order: red is the ramp's high field but the output's low one. Texel
// 0x00123456 has red 86, green 52 and blue 18, so it must come out as 1023 - 344 = 679, 208 and
// 126.
void ExpectTableApplied(const std::vector<uint32_t>& output, const char* path) {
  const std::vector<uint32_t> texels = {0x00000000, 0xFFFFFFFF, 0x00FF8000, 0x00123456,
                                        0x0080FF01, 0x00010203, 0x00C0A080, 0x007F7F7F};
  for (size_t i = 0; i < texels.size(); ++i) {
    const uint32_t r = texels[i] & 0xFF, g = texels[i] >> 8 & 0xFF, b = texels[i] >> 16 & 0xFF;
    const uint32_t expected_r = 1023 - 4 * r, expected_g = 4 * g, expected_b = (b * 7) & 0x3FF;
    EXPECT_EQ(output[i] & 0x3FF, expected_r) << path << " pixel " << i;
    EXPECT_EQ(output[i] >> 10 & 0x3FF, expected_g) << path << " pixel " << i;
    EXPECT_EQ(output[i] >> 20 & 0x3FF, expected_b) << path << " pixel " << i;
  }
}

TEST_F(SwapTest, TableRampThroughTheComputePathReachesTheGuestOutput) {
  ASSERT_TRUE(processor_->SetupContext());
  // Without this check a missing compute pipeline would let the swap take the graphics path and
  // the test would pass without touching the code it is named for.
  ASSERT_NE(processor_->GetGammaComputePipeline(false, false), VK_NULL_HANDLE);
  MakeImages(Texels());
  WriteTableRamp();
  const uint64_t frame = processor_->GetCurrentFrame();
  processor_->IssueSwap(0, 0, 0);
  EXPECT_EQ(processor_->GetCurrentFrame(), frame + 1) << "the swap closes the frame";
  ASSERT_EQ(presenter_->sizes.size(), 1u);
  EXPECT_EQ(presenter_->sizes[0], std::make_pair(kWidth, kHeight));
  EXPECT_TRUE(presenter_->last_is_8bpc);
  EXPECT_NE(processor_->GetGammaRamp256UploadSlot(), -1) << "uploaded";
  ExpectTableApplied(ReadOutput(), "compute");
}

TEST_F(GraphicsSwapTest, TableRampThroughTheGraphicsPathReachesTheGuestOutput) {
  ASSERT_TRUE(processor_->SetupContext());
  // The counterpart of the check in the compute test: it proves that the hook took effect, so what
  // follows really draws.
  ASSERT_EQ(processor_->GetGammaComputePipeline(false, false), VK_NULL_HANDLE);
  MakeImages(Texels());
  WriteTableRamp();
  processor_->IssueSwap(0, kWidth, kHeight);
  ExpectTableApplied(ReadOutput(), "graphics");
  // Written before now: the second refresh reads the painter's layout.
  WriteTableRamp();
  processor_->IssueSwap(0, kWidth, kHeight);
  ExpectTableApplied(ReadOutput(), "graphics again");
}

TEST_F(SwapTest, TwoTenTenTenFormatsUseThePwlRamp) {
  ASSERT_TRUE(processor_->SetupContext());
  MakeImages(Texels());
  WritePwlRamp();
  // The images and the ramp stay the same for both formats. The source is still RGBA8 memory; the
  // number in `swap_` alone moves the processor to the other ramp.
  for (uint32_t format : {7u, 54u}) {
    swap_.format = format;
    processor_->IssueSwap(0, 0, 0);
    EXPECT_FALSE(presenter_->last_is_8bpc) << format;
    const std::vector<uint32_t> output = ReadOutput();
    const std::vector<uint32_t> texels = Texels();
    for (size_t i = 0; i < texels.size(); ++i) {
      for (uint32_t c = 0; c < 3; ++c) {
        const int expected = int(PwlReference(texels[i] >> (8 * c) & 0xFF));
        // Source and output both keep red lowest, so channel c is at bit 8 * c in one and 10 * c
        // in the other. One step of tolerance covers the shader's float arithmetic against the
        // doubles of the reference.
        EXPECT_NEAR(int(output[i] >> (10 * c) & 0x3FF), expected, 1) << "format " << format << " pixel " << i;
      }
    }
  }
}

TEST_F(GraphicsSwapTest, FxaaWithoutItsPipelinesFallsBackToGammaOnceWarned) {
  // Capturing starts before the context is set up, so a warning given during setup would be
  // counted too. The two refreshes below must together log it once.
  qel::testing::LogCapture log;
  ASSERT_TRUE(processor_->SetupContext());
  MakeImages(Texels());
  WriteTableRamp();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(RefreshWith(SwapPostEffect::kFxaa));
  EXPECT_TRUE(presenter_->last_is_8bpc);
  ExpectTableApplied(ReadOutput(), "fallback");
  EXPECT_EQ(log.Count(log::kWarning, {"FXAA compute pipelines are unavailable, falling back to gamma only"}), 1);
  // The intermediate image is for FXAA alone, so the fallback must not have created it.
  EXPECT_EQ(processor_->GetFxaaSourceImage(), VK_NULL_HANDLE);
}

TEST_F(SwapTest, FxaaKeepsAFlatImageFlat) {
  ASSERT_TRUE(processor_->SetupContext());
  ASSERT_NE(processor_->GetFxaaPipeline(false), VK_NULL_HANDLE);
  // Red 0x80, green 0x60, blue 0x40: three different values, so the checks below also notice
  // exchanged channels. With no contrast anywhere, FXAA has to return its input.
  MakeImages(std::vector<uint32_t>(kWidth * kHeight, 0x00406080));
  WriteIdentityRamp();
  ASSERT_TRUE(RefreshWith(SwapPostEffect::kFxaaExtreme));
  EXPECT_FALSE(presenter_->last_is_8bpc);
  EXPECT_NE(processor_->GetFxaaSourceImage(), VK_NULL_HANDLE);
  // The identity ramp: 8 bits widened to 10 (through a 16-bit float).
  const auto& table = processor_->GetGammaRamp256EntryTable();
  for (uint32_t word : ReadOutput()) {
    EXPECT_NEAR(int(word & 0x3FF), int(table[0x80] >> 20 & 0x3FF), 1);
    EXPECT_NEAR(int(word >> 10 & 0x3FF), int(table[0x60] >> 10 & 0x3FF), 1);
    EXPECT_NEAR(int(word >> 20 & 0x3FF), int(table[0x40] & 0x3FF), 1);
  }
  // Same size: the image stays; another size: a new one.
  const VkImage image = processor_->GetFxaaSourceImage();
  EXPECT_TRUE(processor_->EnsureFxaaSourceImage(kWidth, kHeight));
  EXPECT_EQ(processor_->GetFxaaSourceImage(), image);
  // A zero extent is refused rather than passed on to image creation.
  EXPECT_FALSE(processor_->EnsureFxaaSourceImage(0, kHeight));
}

// FXAA on the compute path against a CPU implementation of its steps over
// the identity ramp's output stored as half floats, sampled bilinearly with
// clamping to the edge. An 8x8 picture with a diagonal edge and a vertical
// one gives both blended and kept pixels.
TEST_F(SwapTest, FxaaMatchesTheCpuSteps) {
  ASSERT_TRUE(processor_->SetupContext());
  ASSERT_NE(processor_->GetFxaaPipeline(false), VK_NULL_HANDLE);
  constexpr uint32_t kSide = 8;
  // Set before MakeImages, which sizes everything from these members.
  width_ = height_ = kSide;
  std::vector<uint32_t> texels(kSide * kSide);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      // White lies above the diagonal. Below it the first two columns are a dim color and the rest
      // is black, which makes the vertical edge between columns 1 and 2.
      texels[y * kSide + x] = x > y ? 0x00FFFFFF : (x < 2 ? 0x00204080 : 0x00000000);
    }
  }
  MakeImages(texels);
  WriteIdentityRamp();
  const auto& table = processor_->GetGammaRamp256EntryTable();
  // The gamma pass's output with luma in alpha, as the half float image holds it.
  const auto half = [](float value) { return float(_Float16(value)); };
  std::vector<std::array<float, 4>> source(kSide * kSide);
  for (size_t i = 0; i < texels.size(); ++i) {
    const float r = float(table[texels[i] & 0xFF] >> 20 & 0x3FF) / 1023.0f;
    const float g = float(table[texels[i] >> 8 & 0xFF] >> 10 & 0x3FF) / 1023.0f;
    const float b = float(table[texels[i] >> 16 & 0xFF] & 0x3FF) / 1023.0f;
    source[i] = {half(r), half(g), half(b), half(r * 0.299f + g * 0.587f + b * 0.114f)};
  }
  const auto sample = [&](float u, float v) {
    // Moves from coordinates to texel indices with centres on whole numbers: pixel 3 has u = 3.5 /
    // 8, so x = 3 and fx = 0, and the texel is read unmixed. The same holds for the diagonal
    // neighbours, one whole texel away. At the border x becomes -1 and the clamp in `at` repeats
    // texel 0.
    const float x = u * kSide - 0.5f, y = v * kSide - 0.5f;
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = x - x0, fy = y - y0;
    const auto at = [&](int tx, int ty) {
      return source[size_t(std::clamp(ty, 0, int(kSide) - 1)) * kSide + size_t(std::clamp(tx, 0, int(kSide) - 1))];
    };
    std::array<float, 4> out;
    for (int c = 0; c < 4; ++c) {
      out[c] = (at(int(x0), int(y0))[c] * (1 - fx) + at(int(x0) + 1, int(y0))[c] * fx) * (1 - fy) +
               (at(int(x0), int(y0) + 1)[c] * (1 - fx) + at(int(x0) + 1, int(y0) + 1)[c] * fx) * fy;
    }
    return out;
  };
  std::vector<std::array<int, 3>> expected(kSide * kSide);
  size_t blended = 0;
  const float inv = 1.0f / kSide;
  for (uint32_t py = 0; py < kSide; ++py) {
    for (uint32_t px = 0; px < kSide; ++px) {
      const float u = (px + 0.5f) * inv, v = (py + 0.5f) * inv;
      const auto center = sample(u, v);
      const float nw = sample(u - inv, v - inv)[3], ne = sample(u + inv, v - inv)[3];
      const float sw = sample(u - inv, v + inv)[3], se = sample(u + inv, v + inv)[3];
      const float m = center[3];
      const float lmin = std::min({m, nw, ne, sw, se}), lmax = std::max({m, nw, ne, sw, se});
      std::array<float, 3> result = {center[0], center[1], center[2]};
      // A pixel is filtered only if its local luma range is large enough, both in absolute terms
      // and relative to the brightest neighbour. Next to white the limit is 0.166; where the
      // maximum is below about 0.5, the fixed 0.0833 decides. Flat areas have range 0 and keep the
      // centre color.
      if (lmax - lmin >= std::max(0.0833f, lmax * 0.166f)) {
        // The direction runs along the edge, at right angles to the luma gradient. For a vertical
        // edge with luma L on the left and 0 on the right, dx is 0 and dy is 2L.
        float dx = -((nw + ne) - (sw + se)), dy = (nw + sw) - (ne + se);
        // Keeps the divisor above zero when one component is 0, as on straight edges. In the
        // vertical case with L about 0.31 it is 2L / 32, so dy becomes 32 and is clamped to 8
        // texels.
        const float reduce = std::max((nw + ne + sw + se) * 0.25f * 0.125f, 1.0f / 128.0f);
        const float scale = 1.0f / (std::min(std::abs(dx), std::abs(dy)) + reduce);
        dx = std::clamp(dx * scale, -8.0f, 8.0f) * inv;
        dy = std::clamp(dy * scale, -8.0f, 8.0f) * inv;
        // The first two taps lie a sixth of the span either side of the centre, the other two at
        // its ends. With a span of 8 texels that is about 1.33 and 4 texels away.
        const auto s1 = sample(u + dx * (1.0f / 3.0f - 0.5f), v + dy * (1.0f / 3.0f - 0.5f));
        const auto s2 = sample(u + dx * (2.0f / 3.0f - 0.5f), v + dy * (2.0f / 3.0f - 0.5f));
        const auto s3 = sample(u - dx * 0.5f, v - dy * 0.5f);
        const auto s4 = sample(u + dx * 0.5f, v + dy * 0.5f);
        std::array<float, 3> a, b;
        for (int c = 0; c < 3; ++c) {
          a[c] = 0.5f * (s1[c] + s2[c]);
          b[c] = 0.5f * a[c] + 0.25f * (s3[c] + s4[c]);
        }
        const float luma_b = b[0] * 0.299f + b[1] * 0.587f + b[2] * 0.114f;
        // `b` averages all four taps and is smoother, but its outer ones may land on something
        // beyond this edge. A luma outside the local range is the sign of that, and then the two
        // inner taps are used alone.
        result = (luma_b < lmin || luma_b > lmax) ? a : b;
        ++blended;
      }
      for (int c = 0; c < 3; ++c) expected[py * kSide + px][c] = int(std::lround(result[c] * 1023.0f));
    }
  }
  // If no pixel passed the contrast test, the expected picture would be just the gamma output and
  // the comparison would say nothing about the filter.
  ASSERT_GT(blended, 8u) << "the picture must have edges for FXAA to work on";
  ASSERT_TRUE(RefreshWith(SwapPostEffect::kFxaa));
  const std::vector<uint32_t> output = ReadOutput();
  // Within one 10-bit step (the device's filtering and rounding).
  for (size_t i = 0; i < output.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(int(output[i] >> (10 * c) & 0x3FF), expected[i][c], 1) << "pixel " << i << " channel " << c;
    }
  }
}

TEST_F(GraphicsSwapTest, AFourthViewReplacesTheFramebufferUsedLongestAgo) {
  ASSERT_TRUE(processor_->SetupContext());
  MakeImages(Texels());
  // The image and the view are the same throughout, so the key alone decides whether a framebuffer
  // is reused. With three slots, 11, 12 and 13 fill them, the second 11 is a hit that renews its
  // age, and 14 needs a slot.
  for (uint64_t key : {11u, 12u, 13u, 11u, 14u}) {
    presenter_->view_key = key;
    processor_->IssueSwap(0, 0, 0);
  }
  std::vector<uint64_t> keys;
  for (const auto& framebuffer : processor_->presentation_framebuffers()) keys.push_back(framebuffer.view_key);
  // Slots fill from the highest; 11 was used again, so 12 goes.
  EXPECT_EQ(keys, (std::vector<uint64_t>{13, 14, 11}));
}

TEST_F(SwapTest, SwapWithoutTextureOrPresenterDrawsNothing) {
  qel::testing::LogCapture log;
  ASSERT_TRUE(processor_->SetupContext());
  MakeImages(Texels());
  // A source that returns a null view is a different case from having no source: it logs an error
  // and leaves the frame open, whereas the two cases after it close the frame without drawing.
  swap_.view = VK_NULL_HANDLE;
  processor_->IssueSwap(0, 0, 0);
  EXPECT_TRUE(presenter_->sizes.empty());
  EXPECT_TRUE(processor_->IsFrameOpen()) << "the frame stays open until the next swap";
  EXPECT_EQ(log.Count(log::kError, {"XELOG_GPU PRESENT: swap_texture_view=NULL"}), 1);

  // Without any source of swap textures the frame still closes.
  processor_->SetSwapTextureSource(nullptr);
  const uint64_t frame = processor_->GetCurrentFrame();
  processor_->IssueSwap(0, 0, 0);
  EXPECT_EQ(processor_->GetCurrentFrame(), frame + 1);
  EXPECT_FALSE(processor_->IsFrameOpen());
  EXPECT_TRUE(presenter_->sizes.empty());

  // Headless, without a presenter, likewise.
  processor_->SetSwapTextureSource(this);
  // The valid view is restored so that the missing presenter is the one reason left for drawing
  // nothing.
  swap_.view = source_view_;
  processor_->SetSwapPresenter(nullptr);
  processor_->IssueSwap(0, 0, 0);
  EXPECT_EQ(processor_->GetCurrentFrame(), frame + 2);
  EXPECT_TRUE(presenter_->sizes.empty());
}

// Occlusion queries over a guest record at 0x1000.
class OcclusionQueryTest : public testing::CommandProcessorFixture {
 protected:
  static constexpr uint32_t kRecord = 0x1000;

  void SetUp() override {
    CommandProcessorFixture::SetUp();
    // A fatal failure or a skip in the base SetUp returns only from that function, so it has to be
    // tested here before the processor is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // Switched on before SetupContext, so that the setting is already in force when the context is
    // made; the last assertion confirms that host queries came up.
    ASSERT_TRUE(driver_.occlusion_query_enable.Set(true));
    ASSERT_TRUE(processor_->SetupContext());
    ASSERT_TRUE(processor_->IsHostOcclusionQueryAvailable());
  }

  // The guest marks the record as a begin (zeroed) or an end (finished marks).
  void Prepare(uint32_t address, bool end) {
    uint32_t words[8] = {};
    // Event sends the same packet for a begin and an end, so these marks in the record are what
    // tells them apart. Prepare must therefore run before each Event call.
    if (end) words[2] = words[3] = words[4] = words[5] = CommandProcessor::kQueryFinished;
    std::memcpy(memory_.data() + address, words, sizeof(words));
  }
  bool Event(uint32_t address) {
    processor_->WriteRegister(reg::RB_SAMPLE_COUNT_ADDR, address);
    // The ring holds guest words, which are big-endian, hence the swap. The packet carries no
    // address, so the register write above has to come first.
    const uint32_t initiator = std::byteswap(uint32_t{0x15});
    PacketRing ring(reinterpret_cast<const uint8_t*>(&initiator), 4, 0, 4);
    return processor_->ExecutePacketType3_EVENT_WRITE_ZPD(ring, 0, 1);
  }
  uint32_t Word(uint32_t address, uint32_t index) {
    uint32_t word;
    // Copied without a byte swap. Filled does the same with what WriteSampleCounts wrote, so the
    // two can be compared word for word in guest order.
    std::memcpy(&word, memory_.data() + address + index * 4, 4);
    return word;
  }
  // A record filled with `count` as WriteSampleCounts leaves it.
  std::vector<uint32_t> Filled(uint32_t count) {
    uint8_t bytes[32] = {};
    CommandProcessor::WriteSampleCounts(bytes, count);
    std::vector<uint32_t> words(8);
    std::memcpy(words.data(), bytes, 32);
    return words;
  }
  std::vector<uint32_t> Record(uint32_t address) {
    std::vector<uint32_t> words(8);
    for (uint32_t i = 0; i < 8; ++i) words[i] = Word(address, i);
    return words;
  }
};

TEST_F(OcclusionQueryTest, BeginAndEndMeasureOnTheHost) {
  Prepare(kRecord, false);
  ASSERT_TRUE(Event(kRecord));
  EXPECT_TRUE(processor_->IsHostOcclusionQueryActive());
  const auto commands = testing::Commands(processor_->command_list());
  // Guards the `size() - 2` below, which would wrap around on a shorter list. Vulkan requires a
  // query to be reset before it begins, so the order of the last two commands matters.
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[commands.size() - 2].type, RecordedCommandList::Command::kVkResetQueryPool);
  EXPECT_EQ(commands.back().type, RecordedCommandList::Command::kVkBeginQuery);
  Prepare(kRecord, true);
  ASSERT_TRUE(Event(kRecord));
  EXPECT_FALSE(processor_->IsHostOcclusionQueryActive());
  EXPECT_TRUE(processor_->IsHostOcclusionQueryAvailable());
  // Nothing was drawn between: zero samples passed.
  EXPECT_EQ(Record(kRecord), Filled(0));
}

TEST_F(OcclusionQueryTest, MismatchedEventsSwitchHostQueriesOffAndGetTheFixedCount) {
  const uint32_t fixed = uint32_t(driver_.query_occlusion_fake_sample_count.Get());
  struct Case {
    const char* name;
    bool second_begin;  // else an end without a begin
  };
  for (const Case& c : {Case{"two begins at different addresses", true}, Case{"an end without a begin", false}}) {
    SCOPED_TRACE(c.name);
    // A mismatch leaves host queries off for the rest of the context's life, so a new context is
    // made for each case.
    processor_->ShutdownContext();
    ASSERT_TRUE(processor_->SetupContext());
    if (c.second_begin) {
      Prepare(kRecord, false);
      ASSERT_TRUE(Event(kRecord));
      Prepare(kRecord + 0x40, true);
      Prepare(kRecord + 0x40, false);
      ASSERT_TRUE(Event(kRecord + 0x40));
      EXPECT_EQ(Record(kRecord + 0x40), Filled(0)) << "a begin's fixed count is 0";
    } else {
      Prepare(kRecord, true);
      ASSERT_TRUE(Event(kRecord));
      EXPECT_EQ(Record(kRecord), Filled(fixed));
    }
    EXPECT_FALSE(processor_->IsHostOcclusionQueryAvailable());
    EXPECT_FALSE(processor_->IsHostOcclusionQueryActive());
    // From now on the fixed count, without host queries.
    Prepare(kRecord, true);
    ASSERT_TRUE(Event(kRecord));
    EXPECT_EQ(Record(kRecord), Filled(fixed));
  }
}

TEST_F(OcclusionQueryTest, UntranslatableRecordAbandonsTheQueryAndWritesNothing) {
  Prepare(kRecord, false);
  ASSERT_TRUE(Event(kRecord));
  // Beyond the fake memory's 16 MiB.
  EXPECT_TRUE(Event(0x1F000000));
  // The event itself still reports success. The query begun at `kRecord` is dropped without a
  // count, and host queries stay off from here on.
  EXPECT_FALSE(processor_->IsHostOcclusionQueryActive());
  EXPECT_FALSE(processor_->IsHostOcclusionQueryAvailable());
}

// A triangle drawn between the begin and the end: the record gets the
// samples the host counted, one per covered pixel of the 1x target.
TEST_F(OcclusionQueryTest, DrawnTriangleGivesItsCoveredSampleCount) {
  // With shaders compiled in the foreground, the triangle's draw does not depend on a background
  // compile finishing before the query ends.
  ASSERT_TRUE(driver_.async_shader_compilation.Set(false));
  // Counts the pixels of the 64 x 32 target with the coverage rule that belongs to the triangle
  // stream, so the expected number follows the geometry.
  uint32_t covered = 0;
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 64; ++x) covered += testing::TriangleCovers(x, y);
  }
  constexpr uint32_t kStream = 0x20000;
  gpu::testing::Pm4Builder pm4(memory_.data(), kStream);
  // This only writes packets into guest memory. Nothing is drawn until ExecutePacket runs the
  // stream, which is why it can be built before the query begins.
  ASSERT_TRUE(testing::AppendTriangleDraw(pm4, {1, 0, 1, 1}));
  Prepare(kRecord, false);
  ASSERT_TRUE(Event(kRecord));
  processor_->ExecutePacket(kStream, pm4.words());
  Prepare(kRecord, true);
  ASSERT_TRUE(Event(kRecord));
  EXPECT_TRUE(processor_->IsHostOcclusionQueryAvailable());
  EXPECT_EQ(Record(kRecord), Filled(covered)) << covered << " pixels covered";
  // A later query around no draw counts nothing.
  Prepare(kRecord, false);
  ASSERT_TRUE(Event(kRecord));
  Prepare(kRecord, true);
  ASSERT_TRUE(Event(kRecord));
  EXPECT_EQ(Record(kRecord), Filled(0));
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// The packets of a query around the triangle in three buffers (the begin,
// the draw, the end), each buffer a primary buffer whose end may end the
// submission (the default submit_on_primary_buffer_end): run in one
// submission, or with the query across two or three. Every way counts the
// covered samples, with no validation message, and later queries still count.
TEST_F(OcclusionQueryTest, AQueryAcrossSubmissionsCountsAsInOne) {
  ASSERT_TRUE(driver_.async_shader_compilation.Set(false));
  // The cases rely on OnPrimaryBufferEnd really ending the submission; with the setting off they
  // would all run as one.
  ASSERT_TRUE(driver_.vulkan_settings().submit_on_primary_buffer_end.Get());
  uint32_t covered = 0;
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 64; ++x) covered += testing::TriangleCovers(x, y);
  }
  constexpr uint32_t kBuffers[3] = {0x20000, 0x28000, 0x30000};
  gpu::testing::Pm4Builder begin(memory_.data(), kBuffers[0]), draw(memory_.data(), kBuffers[1]),
      end(memory_.data(), kBuffers[2]);
  gpu::testing::AppendOcclusionEvent(begin, kRecord, false);
  ASSERT_TRUE(testing::AppendTriangleDraw(draw, {1, 0, 1, 1}));
  gpu::testing::AppendOcclusionEvent(end, kRecord, true);
  const uint32_t words[3] = {begin.words(), draw.words(), end.words()};
  struct Case {
    const char* name;
    bool ends[2];  // a primary buffer end after the begin, after the draw
  };
  for (const Case& c : {Case{"one submission", {false, false}}, Case{"two submissions", {false, true}},
                        Case{"three submissions", {true, true}}, Case{"one submission again", {false, false}}}) {
    SCOPED_TRACE(c.name);
    // Fills the record with a pattern that is no valid count, so a value left by the previous case
    // cannot pass. There is no Prepare call here, because the packets built above mark the record
    // themselves.
    std::memset(memory_.data() + kRecord, 0xCD, 32);
    for (uint32_t i = 0; i < 3; ++i) {
      processor_->ExecutePacket(kBuffers[i], words[i]);
      // The end after the last buffer is made for all cases below the loop, so it is left out
      // here. For {false, true} the begin and the draw share a submission and the end gets the
      // second one.
      if (i == 2 || !c.ends[i]) continue;
      processor_->OnPrimaryBufferEnd();
      EXPECT_FALSE(processor_->IsSubmissionOpen());
      EXPECT_TRUE(processor_->IsHostOcclusionQueryActive()) << "the query goes on in the next submission";
    }
    // Closes the last submission, so that the next case starts with none open and its submissions
    // are split just as its flags say.
    processor_->OnPrimaryBufferEnd();
    EXPECT_EQ(Record(kRecord), Filled(covered)) << covered << " pixels covered";
    EXPECT_TRUE(processor_->IsHostOcclusionQueryAvailable());
  }
  // A query across a swap (it closes the frame) around no draw counts
  // nothing.
  gpu::testing::Pm4Builder swap(memory_.data(), kBuffers[1]);
  // Reuses the memory of the draw buffer, which is possible only because the cases that needed
  // those packets are done. The begin and end streams are untouched and run again around the swap.
  swap.Type3(xenos::pm4::XE_SWAP, {0, 0, 64, 32});
  const uint64_t frame = processor_->GetCurrentFrame();
  processor_->ExecutePacket(kBuffers[0], words[0]);
  processor_->ExecutePacket(kBuffers[1], swap.words());
  EXPECT_EQ(processor_->GetCurrentFrame(), frame + 1);
  processor_->ExecutePacket(kBuffers[2], words[2]);
  EXPECT_EQ(Record(kRecord), Filled(0));
  EXPECT_TRUE(processor_->IsHostOcclusionQueryAvailable());
  EXPECT_TRUE(log_.DebugMessages().empty());
}

}  // namespace
}  // namespace qel::gpu::vulkan
