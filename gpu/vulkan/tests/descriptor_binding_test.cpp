/*
 * Checks how the command processor caches descriptor set layouts, uploads constant buffers, and
 * binds and recycles descriptor sets, by inspecting handles and recorded commands rather than
 * rendered output. The fixture assembles and translates four small shaders, whose binding counts
 * select a pipeline layout. Draw() stands in for one draw: it sets that layout, calls
 * BindDrawResources and returns the descriptor set binds this added to the command list. Tests
 * open a submission before drawing, since state carried from one draw to the next within it is
 * what most expectations are about.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/vulkan_util.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::vulkan {
namespace {

using Command = RecordedCommandList::Command;
using gpu::testing::UcodeText;
using testing::At;
using testing::Commands;

// Global because the hook below is a lambda stored in a plain function pointer, which can't
// capture anything.
DeviceFunctions g_real;
int g_layouts_created = 0;

void CountLayouts(DeviceFunctions& f) {
  // The table has to be copied before its entry is replaced; copied afterwards, g_real would hold
  // the lambda itself and the call would recurse without end.
  g_real = f;
  f.vkCreateDescriptorSetLayout = [](VkDevice d, const VkDescriptorSetLayoutCreateInfo* i,
                                     const VkAllocationCallbacks* a, VkDescriptorSetLayout* o) {
    ++g_layouts_created;
    return g_real.vkCreateDescriptorSetLayout(d, i, a, o);
  };
}

// A 1x1 image's view and a sampler for every texture binding.
class OneTexelSource final : public VulkanCommandProcessor::IDrawTextureSource {
 public:
  explicit OneTexelSource(const VulkanLogicalDevice& device) : device_(device) {
    auto info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {1, 1, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    image_ = CreateImageWithMemory(device, info, MemoryPurpose::kDeviceLocal);
    // On failure the view and sampler stay null, and the destructor skips whatever was not
    // created.
    if (!image_) return;
    auto view_info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view_info.image = image_->object;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    view_info.format = info.format;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    device.functions.vkCreateImageView(device.device, &view_info, nullptr, &view_);
    auto sampler_info = MakeStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    sampler_info.maxAnisotropy = 1.0f;
    device.functions.vkCreateSampler(device.device, &sampler_info, nullptr, &sampler_);
  }
  // Destroys the view before its image and the image before its memory. The GPU must be done with
  // them by then, which TearDown ensures by waiting first.
  ~OneTexelSource() override {
    const DeviceFunctions& f = device_.functions;
    if (sampler_) f.vkDestroySampler(device_.device, sampler_, nullptr);
    if (view_) f.vkDestroyImageView(device_.device, view_, nullptr);
    if (image_) {
      f.vkDestroyImage(device_.device, image_->object, nullptr);
      f.vkFreeMemory(device_.device, image_->memory, nullptr);
    }
  }
  // The fetch constant and signedness don't matter here: every binding gets the same view and
  // sampler, as the tests look at binding and not at texels.
  VkImageView GetImageView(uint32_t) override { return view_; }
  VkSampler GetSampler(bool, uint32_t) override { return sampler_; }

 private:
  const VulkanLogicalDevice& device_;
  std::optional<ObjectWithMemory<VkImage>> image_;
  VkImageView view_ = VK_NULL_HANDLE;
  VkSampler sampler_ = VK_NULL_HANDLE;
};

// One recorded bind of consecutive sets: {0, 3} covers sets 0, 1 and 2, while {3, 1} is set 3
// alone.
struct BindCall {
  uint32_t first, count;
};

class DescriptorBindingTest : public testing::CommandProcessorFixture {
 protected:
  void SetUp() override {
    g_layouts_created = 0;
    // Assigned ahead of the base SetUp so that the hook is already in place while that runs.
    hook_ = CountLayouts;
    CommandProcessorFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it must be
    // checked here before processor_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(processor_->SetupContext());
    source_ = std::make_unique<OneTexelSource>(device());
    // The processor gets a raw pointer; the fixture keeps ownership and must detach it before
    // source_ dies.
    processor_->SetDrawTextureSource(source_.get());
    translator_ = std::make_unique<SPIRVShaderTranslator>(SPIRVShaderTranslator::Features(device()));
    // Vertex: c3 and c5; with a texture fetch from tf2. Pixel: c1; with a
    // texture fetch from tf4.
    vertex_ = Make(UcodeText().Cf("      exece", {UcodeText::Line("add oPos, c3, c5")}).Build(),
                   xenos::ShaderType::kVertex);
    vertex_textured_ = Make(UcodeText()
                                .Cf("      exec", {UcodeText::Line("tfetch2D r1, r0.xy, tf2")})
                                .Cf("      exece", {UcodeText::Line("add oPos, r1, c3")})
                                .Build(),
                            xenos::ShaderType::kVertex);
    pixel_ = Make(UcodeText().Cf("      exece", {UcodeText::Line("mul oC0, r0, c1")}).Build(),
                  xenos::ShaderType::kPixel);
    pixel_textured_ = Make(UcodeText()
                               .Cf("      exec", {UcodeText::Line("tfetch2D r1, r0.xy, tf4")})
                               .Cf("      exece", {UcodeText::Line("mul oC0, r1, c1")})
                               .Build(),
                           xenos::ShaderType::kPixel);
  }

  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, hence the null checks. Submitted work
    // may still use the source's view and sampler, so wait before releasing them.
    if (processor_) processor_->AwaitAllSubmissionsCompletion();
    if (processor_) processor_->SetDrawTextureSource(nullptr);
    // Reset before the base TearDown, because the source's destructor still calls through the
    // device.
    source_.reset();
    CommandProcessorFixture::TearDown();
  }

  std::unique_ptr<SPIRVShader> Make(const std::string& text, xenos::ShaderType type) {
    auto words = gpu::testing::AssembleUcode(text, type);
    EXPECT_TRUE(words.has_value()) << text;
    if (!words) return nullptr;
    auto shader = std::make_unique<SPIRVShader>(type, 1, words->data(), words->size(), std::endian::native);
    string::StringBuffer scratch;
    shader->AnalyzeUcode(scratch);
    // Translation fills the texture and sampler layouts.
    const uint64_t modification = type == xenos::ShaderType::kVertex
                                      ? translator_->GetDefaultVertexShaderModification(0, Shader::HostVertexShaderType::kVertex)
                                      : translator_->GetDefaultPixelShaderModification(0);
    EXPECT_TRUE(translator_->TranslateAnalyzedShader(*shader->GetOrCreateTranslation(modification)));
    return shader;
  }

  // Binds the layout for the shaders and their resources; returns the
  // descriptor set binds recorded.
  std::vector<BindCall> Draw(const SPIRVShader& vertex, const SPIRVShader* pixel) {
    // Pixel counts come before vertex counts, textures before samplers. Without a pixel shader its
    // two counts are 0.
    const auto* layout = processor_->GetPipelineLayout(
        pixel ? uint32_t(pixel->texture_binding_layout().size()) : 0,
        pixel ? uint32_t(pixel->sampler_binding_layout().size()) : 0, uint32_t(vertex.texture_binding_layout().size()),
        uint32_t(vertex.sampler_binding_layout().size()));
    EXPECT_NE(layout, nullptr);
    processor_->SetGuestPipelineLayout(layout);
    // The list may already hold commands from earlier draws in the submission; those from this
    // index on belong to this draw.
    const size_t before = Commands(processor_->command_list()).size();
    EXPECT_TRUE(processor_->BindDrawResources(vertex, pixel));
    std::vector<BindCall> calls;
    const auto commands = Commands(processor_->command_list());
    for (size_t i = before; i < commands.size(); ++i) {
      if (commands[i].type != Command::kVkBindDescriptorSets) continue;
      // Bytes 16 and 20 of the payload hold the first set and the set count, so these offsets must
      // follow any change to the recorded command's arguments.
      calls.push_back({At<uint32_t>(commands[i].payload, 16), At<uint32_t>(commands[i].payload, 20)});
    }
    return calls;
  }

  std::unique_ptr<OneTexelSource> source_;
  std::unique_ptr<SPIRVShaderTranslator> translator_;
  std::unique_ptr<SPIRVShader> vertex_, vertex_textured_, pixel_, pixel_textured_;
};

bool operator==(const BindCall& a, const BindCall& b) { return a.first == b.first && a.count == b.count; }
// Lets a failed EXPECT_EQ show the pairs instead of raw bytes.
void PrintTo(const BindCall& c, std::ostream* out) { *out << "{" << c.first << ", " << c.count << "}"; }

TEST_F(DescriptorBindingTest, LayoutsAreCachedAndTheEmptyOneIsShared) {
  // Set-up may have created layouts already, so the test compares against this baseline and not
  // against zero.
  const int created = g_layouts_created;
  EXPECT_EQ(processor_->GetTextureDescriptorSetLayout(true, 0, 0), processor_->GetEmptySetLayout());
  EXPECT_EQ(processor_->GetTextureDescriptorSetLayout(false, 0, 0), processor_->GetEmptySetLayout());
  EXPECT_EQ(g_layouts_created, created) << "the empty layout creates nothing";
  const VkDescriptorSetLayout vertex = processor_->GetTextureDescriptorSetLayout(true, 2, 1);
  EXPECT_NE(vertex, processor_->GetTextureDescriptorSetLayout(false, 2, 1)) << "stages differ";
  EXPECT_EQ(vertex, processor_->GetTextureDescriptorSetLayout(true, 2, 1));
  // One creation for the vertex stage and one for the pixel stage; the repeated vertex request
  // adds none.
  EXPECT_EQ(g_layouts_created, created + 2);
  const auto* layout = processor_->GetPipelineLayout(1, 1, 2, 1);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout, processor_->GetPipelineLayout(1, 1, 2, 1));
  EXPECT_NE(layout, processor_->GetPipelineLayout(1, 2, 1, 1)) << "the four counts are one key";
  EXPECT_EQ(layout->vertex_textures(), vertex);
  EXPECT_NE(layout->GetPipelineLayout(), VK_NULL_HANDLE);
}

TEST_F(DescriptorBindingTest, ConstantBuffersAreUploadedOnlyWhenTheyChange) {
  VulkanCommandProcessor& p = *processor_;
  ASSERT_TRUE(p.BeginSubmission(true));
  // Marks all five buffers stale, so the first draw has to upload each of them.
  p.SetConstantBuffersUpToDate(0);
  EXPECT_EQ(Draw(*vertex_, pixel_.get()), (std::vector<BindCall>{{0, 2}}));
  EXPECT_EQ(p.GetConstantBuffersUpToDate(), 0x1F);
  const auto first = p.constant_buffer_infos();
  // Float constants are packed to those the shader reads: c3 and c5 take 2 * 16 = 32 bytes, not
  // the 96 that indexing up to c5 would need, and the pixel shader's c1 takes 16.
  const uint32_t ranges[5] = {640, 2 * 16, 16, 160, 768};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(first[i].range, ranges[i]) << i;
  const VkDescriptorSet constants_set = p.current_descriptor_sets()[1];

  // The same draw: nothing uploaded, written or bound.
  EXPECT_TRUE(Draw(*vertex_, pixel_.get()).empty());
  EXPECT_EQ(p.current_descriptor_sets()[1], constants_set);

  // A bool constant changed: only its buffer moves, but set 1 is new.
  p.WriteRegister(0x4900, 1);
  // Set 0 stays bound. Set 1 can't be rewritten in place, as the earlier draw recorded in this
  // submission still refers to it.
  EXPECT_EQ(Draw(*vertex_, pixel_.get()), (std::vector<BindCall>{{1, 1}}));
  const auto second = p.constant_buffer_infos();
  for (uint32_t i = 0; i < 5; ++i) {
    // Expects an unchanged offset and buffer for every index but 3, where at least one of them
    // must differ.
    EXPECT_EQ(second[i].offset == first[i].offset && second[i].buffer == first[i].buffer, i != 3) << i;
  }
  EXPECT_NE(p.current_descriptor_sets()[1], constants_set);

  // A vertex shader reading no float constants still gets 16 bytes.
  auto no_constants = Make(UcodeText().Cf("      exece", {UcodeText::Line("max oPos, r0, r0")}).Build(),
                           xenos::ShaderType::kVertex);
  // Clears just the vertex float bit, so the next draw must size that buffer again for the new
  // shader. Vulkan does not allow a descriptor range of zero.
  p.SetConstantBuffersUpToDate(0x1F & ~VulkanCommandProcessor::kConstantBufferFloatVertex);
  Draw(*no_constants, pixel_.get());
  EXPECT_EQ(p.constant_buffer_infos()[1].range, 16u);
  ASSERT_TRUE(p.EndSubmission(true));
}

TEST_F(DescriptorBindingTest, NeededSetsAreBoundInRunsOfConsecutiveNumbers) {
  VulkanCommandProcessor& p = *processor_;
  struct Case {
    const char* name;
    const SPIRVShader* vertex;
    const SPIRVShader* pixel;
    std::vector<BindCall> calls;
  };
  // Set 2 holds vertex textures and set 3 pixel textures. A set that isn't needed ends a run:
  // needing 0, 1 and 3 gives {0, 2} and {3, 1}.
  const Case cases[] = {
      {"no pixel shader: sets 0 and 1", vertex_.get(), nullptr, {{0, 2}}},
      {"no pixel shader, vertex textures: 0-2", vertex_textured_.get(), nullptr, {{0, 3}}},
      {"pixel textures only: 0-1 and 3", vertex_.get(), pixel_textured_.get(), {{0, 2}, {3, 1}}},
      {"textures in both: one call", vertex_textured_.get(), pixel_textured_.get(), {{0, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case in a frame of its own: nothing is bound yet.
    ASSERT_TRUE(p.BeginSubmission(true));
    EXPECT_EQ(Draw(*c.vertex, c.pixel), c.calls);
    if (!c.pixel) {
      EXPECT_FALSE(p.GetDescriptorSetsBound() & 0b1000) << "never set 3";
    }
    // Texture sets are written and bound again for every draw.
    std::vector<BindCall> again;
    for (const BindCall& call : c.calls) {
      // Clips each call to sets 2 and up, since sets 0 and 1 stay bound: {0, 4} becomes {2, 2},
      // {0, 3} becomes {2, 1}, {3, 1} is kept and {0, 2} drops out.
      if (call.first + call.count > 2) again.push_back({std::max(call.first, 2u), call.first + call.count - std::max(call.first, 2u)});
    }
    EXPECT_EQ(Draw(*c.vertex, c.pixel), again);
    ASSERT_TRUE(p.EndSubmission(true));
  }
  EXPECT_TRUE(p.AwaitAllSubmissionsCompletion());
}

// Reuse goes by completed frame: a set handed out in frame 1 must not return within that frame,
// but must once the frame is known complete.
TEST_F(DescriptorBindingTest, TransientSetsComeBackWhenTheirFrameCompleted) {
  VulkanCommandProcessor& p = *processor_;
  using Layout = VulkanCommandProcessor::SingleTransientDescriptorLayout;
  ASSERT_TRUE(p.BeginSubmission(true));
  const VkDescriptorSet single = p.AllocateSingleTransientDescriptorSet(Layout::kStorageBufferCompute);
  const VkDescriptorSet pair = p.AllocateSingleTransientDescriptorSet(Layout::kStorageBufferPairCompute);
  ASSERT_NE(single, VK_NULL_HANDLE);
  ASSERT_NE(pair, VK_NULL_HANDLE);
  EXPECT_NE(single, p.AllocateSingleTransientDescriptorSet(Layout::kStorageBufferCompute)) << "in use this frame";
  Draw(*vertex_, pixel_.get());
  const VkDescriptorSet constants = p.current_descriptor_sets()[1];
  ASSERT_TRUE(p.EndSubmission(true));
  ASSERT_TRUE(p.AwaitAllSubmissionsCompletion());
  // Frames 2-4 open; frame 1 is known complete once frame 4 opens.
  for (int frame = 2; frame <= 4; ++frame) {
    ASSERT_TRUE(p.BeginSubmission(true));
    // Frame 4 is left open, because the allocations and the draw below need an open submission.
    if (frame < 4) {
      ASSERT_TRUE(p.EndSubmission(true));
    }
  }
  EXPECT_GE(p.GetCompletedFrame(), 1u);
  // Checked with the pair layout because the test took one such set in frame 1, so the handle to
  // expect is unambiguous; it took two of the single kind.
  EXPECT_EQ(p.AllocateSingleTransientDescriptorSet(Layout::kStorageBufferPairCompute), pair);
  // Makes the constants stale so that the draw needs a set 1, which should be the one recycled
  // from frame 1.
  p.SetConstantBuffersUpToDate(0);
  Draw(*vertex_, pixel_.get());
  EXPECT_EQ(p.current_descriptor_sets()[1], constants);
  ASSERT_TRUE(p.EndSubmission(true));
}

}  // namespace
}  // namespace qel::gpu::vulkan
