// Draws through the generated geometry and tessellation shaders on lavapipe
// and reads the pixels back: small GLSL shaders feed their inputs and write
// what they produced.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpu/vulkan/builtin_shaders.h"
#include "gpu/vulkan/generated_shaders.h"
#include "gpu/vulkan/testing/submit_and_wait.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_system_constants.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {
namespace {

// Side of the square target in pixels. NDC -1 to 1 spans 8 pixels, so a pixel is 0.25 wide and its
// centre lies at (x + 0.5) / 4 - 1; the NDC range -0.5 to 0.5 covers pixels 2 to 5.
constexpr uint32_t kSize = 8;
using Pixel = std::array<float, 4>;

// One draw through a generated geometry shader. The key decides both which geometry shader is
// built and which inputs and outputs Draw declares around it, so the vertex body has to write
// exactly what the key asks for.
struct DrawSetup {
  // Bits 0-1 pick the primitive, 2-6 the interpolator count, 7-9 the plane count; bit 10 turns the
  // planes into cull distances, 11 adds one more cull distance, 12 adds a point size and 13 point
  // coordinates. Draw does not decode the bits from 14 up but hands them to
  // BuildPrimitiveGeometryShader with the rest.
  uint32_t key;
  // Vertex shader body: sets gl_Position, xe_out_interpolator_0 and whatever
  // else the key reads, from the vertex index `i`.
  std::string vertex_body;
  uint32_t vertex_count;
  SystemConstants constants{};
};

class GeometryShaderDrawTest : public testing::LavapipeTest {
 protected:
  // The module lives until TearDown rather than until the pipeline is built, so callers need not
  // track it. The handle starts as null because vkDestroyShaderModule accepts a null handle, which
  // keeps the queued cleanup valid if creation fails.
  VkShaderModule Module(const std::vector<uint32_t>& words) {
    auto info = MakeStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // Vulkan takes the size in bytes although pCode points at 32-bit words.
    info.codeSize = words.size() * 4;
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    EXPECT_EQ(f().vkCreateShaderModule(dev(), &info, nullptr, &module), VK_SUCCESS);
    cleanup_->Add([this, module] { f().vkDestroyShaderModule(dev(), module, nullptr); });
    return module;
  }
  VkShaderModule Glsl(VkShaderStageFlagBits stage, const std::string& text) {
    std::vector<uint32_t> words;
    std::string error;
    // The shader text is printed with the error because it is put together at run time and cannot
    // be looked up in the source.
    EXPECT_TRUE(CompileGlslToSpirv(stage, text, words, error)) << error << text;
    return Module(words);
  }
  const DeviceFunctions& f() { return device_->functions; }
  VkDevice dev() { return device_->device; }

  // The pixels of the 8 x 8 target, rows from the top.
  std::vector<Pixel> Draw(const DrawSetup& s);
  struct Stage {
    VkShaderStageFlagBits stage;
    VkShaderModule module;
  };
  // Draws `vertex_count` vertices, or the 32-bit `indices` when given.
  std::vector<Pixel> Run(const std::vector<Stage>& stages, VkPrimitiveTopology topology, uint32_t patch_control_points,
                         const SystemConstants& constants, uint32_t vertex_count, const std::vector<uint32_t>& indices);

  // Every object goes before the device does.
  void TearDown() override {
    cleanup_.reset();
    LavapipeTest::TearDown();
  }

  // Held by pointer so that TearDown can destroy it while the device still exists. A plain member
  // would last until the fixture's destructor, which runs after TearDown.
  std::unique_ptr<testing::Cleanup> cleanup_ = std::make_unique<testing::Cleanup>();
};

// Writes a vertex and a fragment shader whose interfaces fit the geometry shader built from the
// same key, then hands the three stages to Run. A mismatch in locations or in the gl_PerVertex
// block would break the link between the stages.
std::vector<Pixel> GeometryShaderDrawTest::Draw(const DrawSetup& s) {
  // For example 0x1 | (1u << 2) | (2u << 7) | (1u << 10) gives g = 1, one interpolator, two planes
  // and as_cull set.
  const uint32_t g = s.key & 3, interpolators = (s.key >> 2) & 31, planes = (s.key >> 7) & 7;
  const bool as_cull = s.key & (1u << 10), kill = s.key & (1u << 11), size = s.key & (1u << 12),
             coordinates = s.key & (1u << 13);
  // The planes count as either clip or cull distances, not both, while `kill` adds a cull distance
  // in either case. Two planes with `kill` give clip 2 and cull 1, or clip 0 and cull 3 when
  // as_cull is set.
  const uint32_t clip = as_cull ? 0 : planes, cull = (as_cull ? planes : 0) + kill;
  std::string vs = "#version 450\n";
  for (uint32_t j = 0; j < interpolators; ++j) {
    vs += "layout(location = " + std::to_string(j) + ") out vec4 xe_out_interpolator_" + std::to_string(j) + ";\n";
  }
  // The point size takes the first location after the interpolators, so with one interpolator it
  // sits at location 1.
  if (size) vs += "layout(location = " + std::to_string(interpolators) + ") out float xe_out_point_size;\n";
  // Redeclares the built-in block with just the members the key calls for. The distance arrays are
  // left out at a count of zero, since GLSL has no arrays of size zero.
  vs += "out gl_PerVertex { vec4 gl_Position;";
  if (clip) vs += " float gl_ClipDistance[" + std::to_string(clip) + "];";
  if (cull) vs += " float gl_CullDistance[" + std::to_string(cull) + "];";
  vs += " };\nvoid main() {\n  int i = gl_VertexIndex;\n" + s.vertex_body + "}\n";
  // Input 0 is declared whatever the key says because the colour below reads it, so a key needs at
  // least one interpolator. That is also why the loop starts at 1.
  std::string fs = "#version 450\nlayout(location = 0) in vec4 xe_in_0;\n";
  for (uint32_t j = 1; j < interpolators; ++j) {
    fs += "layout(location = " + std::to_string(j) + ") in vec4 xe_in_" + std::to_string(j) + ";\n";
  }
  // Same location number as the point size on the vertex side, but without a clash: that one is an
  // input of the geometry shader and this one an output of it.
  if (coordinates) fs += "layout(location = " + std::to_string(interpolators) + ") in vec2 xe_in_coordinates;\n";
  fs += "layout(location = 0) out vec4 color;\nvoid main() {\n";
  // Alpha is 1 in both forms and the target is cleared to 0, which is how Coverage tells drawn
  // pixels from untouched ones.
  fs += coordinates ? "  color = vec4(xe_in_coordinates, xe_in_0.x, 1.0);\n" : "  color = vec4(xe_in_0.x, 0.0, 0.0, 1.0);\n";
  fs += "}\n";

  SPIRVShaderTranslator::Features features(*device_);
  const std::vector<Stage> stages = {{VK_SHADER_STAGE_VERTEX_BIT, Glsl(VK_SHADER_STAGE_VERTEX_BIT, vs)},
                                     {VK_SHADER_STAGE_GEOMETRY_BIT, Module(BuildPrimitiveGeometryShader(s.key, features))},
                                     {VK_SHADER_STAGE_FRAGMENT_BIT, Glsl(VK_SHADER_STAGE_FRAGMENT_BIT, fs)}};
  // A quad has no topology of its own, so its four vertices arrive as one line with adjacency, the
  // list topology that feeds four vertices to a geometry shader.
  const VkPrimitiveTopology topology = g == 1   ? VK_PRIMITIVE_TOPOLOGY_POINT_LIST
                                       : g == 2 ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST
                                                : VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY;
  // Zero patch control points leave out the tessellation state, and the empty index list selects
  // the plain draw.
  return Run(stages, topology, 0, s.constants, s.vertex_count, {});
}

// Builds every object anew for one draw, submits it, waits, and copies the image back to the host.
// The result is empty if an allocation or the pipeline fails, so callers check the size before
// they index into it. Cleanup actions pile up until TearDown, which lets a test call this many
// times.
std::vector<Pixel> GeometryShaderDrawTest::Run(const std::vector<Stage>& stages, VkPrimitiveTopology topology,
                                                uint32_t patch_control_points, const SystemConstants& constants,
                                                uint32_t vertex_count, const std::vector<uint32_t>& indices) {

  auto image_info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  image_info.imageType = VK_IMAGE_TYPE_2D;
  image_info.format = VK_FORMAT_R32G32B32A32_SFLOAT;
  image_info.extent = {kSize, kSize, 1};
  image_info.mipLevels = image_info.arrayLayers = 1;
  image_info.samples = VK_SAMPLE_COUNT_1_BIT;
  image_info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  auto image = CreateImageWithMemory(*device_, image_info, MemoryPurpose::kDeviceLocal);
  // Four 32-bit floats make 16 bytes a pixel, 8 * 8 * 16 = 1024 bytes in all.
  auto readback = CreateBufferWithMemory(*device_, kSize * kSize * 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                         MemoryPurpose::kReadback);
  auto uniforms = CreateBufferWithMemory(*device_, sizeof(SystemConstants), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                         MemoryPurpose::kUpload);
  auto index_buffer = CreateBufferWithMemory(*device_, 64, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, MemoryPurpose::kUpload);
  EXPECT_TRUE(image && readback && uniforms && index_buffer);
  // Returns by hand because the ASSERT macros only work in functions that return void.
  if (!image || !readback || !uniforms || !index_buffer) return {};
  // Each handle pair is copied into its lambda, since these locals are gone by the time TearDown
  // runs the cleanup. The buffer is destroyed before the memory bound to it is freed.
  for (auto* object : {&*readback, &*uniforms, &*index_buffer}) {
    cleanup_->Add([this, o = *object] {
      f().vkDestroyBuffer(dev(), o.object, nullptr);
      f().vkFreeMemory(dev(), o.memory, nullptr);
    });
  }
  cleanup_->Add([this, o = *image] {
    f().vkDestroyImage(dev(), o.object, nullptr);
    f().vkFreeMemory(dev(), o.memory, nullptr);
  });
  void* mapped = nullptr;
  f().vkMapMemory(dev(), uniforms->memory, 0, VK_WHOLE_SIZE, 0, &mapped);
  std::memcpy(mapped, &constants, sizeof(constants));
  // Needed when the memory is not host coherent: without the flush the device might read old
  // constants. The queue submission later makes flushed host writes visible to the device, so no
  // barrier is recorded for them.
  FlushMappedRange(*device_, uniforms->memory, uniforms->memory_type, 0, uniforms->allocation_size, VK_WHOLE_SIZE);
  f().vkUnmapMemory(dev(), uniforms->memory);
  if (!indices.empty()) {
    f().vkMapMemory(dev(), index_buffer->memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    // The buffer holds 64 bytes, or 16 indices, and the copy is capped to that. The longest list
    // in these tests has four.
    std::memcpy(mapped, indices.data(), std::min<size_t>(64, indices.size() * 4));
    FlushMappedRange(*device_, index_buffer->memory, index_buffer->memory_type, 0, index_buffer->allocation_size,
                     VK_WHOLE_SIZE);
    f().vkUnmapMemory(dev(), index_buffer->memory);
  }

  auto view_info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  view_info.image = image->object;
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = image_info.format;
  view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkImageView view;
  f().vkCreateImageView(dev(), &view_info, nullptr, &view);
  cleanup_->Add([this, view] { f().vkDestroyImageView(dev(), view, nullptr); });

  // The attachment has to leave the pass in TRANSFER_SRC_OPTIMAL: the copy below names that layout
  // and no separate image barrier is recorded.
  VkAttachmentDescription attachment = testing::ClearedColorAttachmentForReadback(image_info.format);
  VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &reference;
  // Makes the colour writes visible to the copy that follows the pass. The implicit dependency at
  // the end of a render pass does not cover transfer reads, so without this one the copy could run
  // too early.
  VkSubpassDependency dependency{};
  dependency.srcSubpass = 0;
  dependency.dstSubpass = VK_SUBPASS_EXTERNAL;
  dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dependency.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
  dependency.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  dependency.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  auto pass_info = MakeStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
  pass_info.attachmentCount = 1;
  pass_info.pAttachments = &attachment;
  pass_info.subpassCount = 1;
  pass_info.pSubpasses = &subpass;
  pass_info.dependencyCount = 1;
  pass_info.pDependencies = &dependency;
  VkRenderPass pass;
  f().vkCreateRenderPass(dev(), &pass_info, nullptr, &pass);
  cleanup_->Add([this, pass] { f().vkDestroyRenderPass(dev(), pass, nullptr); });
  auto fb_info = MakeStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
  fb_info.renderPass = pass;
  fb_info.attachmentCount = 1;
  fb_info.pAttachments = &view;
  fb_info.width = fb_info.height = kSize;
  fb_info.layers = 1;
  VkFramebuffer framebuffer;
  f().vkCreateFramebuffer(dev(), &fb_info, nullptr, &framebuffer);
  cleanup_->Add([this, framebuffer] { f().vkDestroyFramebuffer(dev(), framebuffer, nullptr); });

  // Set 0 empty, set 1 the system constants.
  VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                       VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_GEOMETRY_BIT |
                                           VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT,
                                       nullptr};
  // The same struct is used twice: first with no bindings for set 0, then with the uniform buffer
  // for set 1.
  auto set_info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  VkDescriptorSetLayout layouts[2];
  f().vkCreateDescriptorSetLayout(dev(), &set_info, nullptr, &layouts[0]);
  set_info.bindingCount = 1;
  set_info.pBindings = &binding;
  f().vkCreateDescriptorSetLayout(dev(), &set_info, nullptr, &layouts[1]);
  // Capturing the array by value copies both handles, so the lambda does not refer to the local
  // array.
  cleanup_->Add([this, layouts] {
    for (VkDescriptorSetLayout l : layouts) f().vkDestroyDescriptorSetLayout(dev(), l, nullptr);
  });
  auto layout_info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  // The empty layout has to be listed too, because a set's number is its position in this array.
  layout_info.setLayoutCount = 2;
  layout_info.pSetLayouts = layouts;
  VkPipelineLayout layout;
  f().vkCreatePipelineLayout(dev(), &layout_info, nullptr, &layout);
  cleanup_->Add([this, layout] { f().vkDestroyPipelineLayout(dev(), layout, nullptr); });
  VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
  auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  // One set is enough: set 0 has no bindings, so only set 1 is allocated, written and bound.
  // Destroying the pool frees it, which is why the set has no cleanup of its own.
  pool_info.maxSets = 1;
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &pool_size;
  VkDescriptorPool pool;
  f().vkCreateDescriptorPool(dev(), &pool_info, nullptr, &pool);
  cleanup_->Add([this, pool] { f().vkDestroyDescriptorPool(dev(), pool, nullptr); });
  auto allocate = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  allocate.descriptorPool = pool;
  allocate.descriptorSetCount = 1;
  allocate.pSetLayouts = &layouts[1];
  VkDescriptorSet set;
  f().vkAllocateDescriptorSets(dev(), &allocate, &set);
  VkDescriptorBufferInfo buffer_info{uniforms->object, 0, VK_WHOLE_SIZE};
  auto write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = set;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  write.pBufferInfo = &buffer_info;
  f().vkUpdateDescriptorSets(dev(), 1, &write, 0, nullptr);

  std::vector<VkPipelineShaderStageCreateInfo> stage_infos;
  for (const Stage& stage : stages) {
    auto info = MakeStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    info.stage = stage.stage;
    info.module = stage.module;
    info.pName = "main";
    stage_infos.push_back(info);
  }
  // Left empty because no vertex buffer is bound; the vertex shaders written by Draw work from
  // gl_VertexIndex alone.
  auto vertex_input = MakeStruct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  auto assembly = MakeStruct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  assembly.topology = topology;
  auto tessellation =
      MakeStruct<VkPipelineTessellationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO);
  tessellation.patchControlPoints = patch_control_points;
  // With a positive height, NDC y = -1 maps to row 0, so y grows downwards in the shaders as it
  // does in the returned rows.
  VkViewport viewport{0, 0, float(kSize), float(kSize), 0, 1};
  VkRect2D scissor{{0, 0}, {kSize, kSize}};
  auto viewport_state = MakeStruct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  viewport_state.viewportCount = viewport_state.scissorCount = 1;
  viewport_state.pViewports = &viewport;
  viewport_state.pScissors = &scissor;
  // The zeroed cullMode means no face culling, so the winding of the triangles the generated
  // shaders emit does not affect coverage.
  auto raster = MakeStruct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.lineWidth = 1;
  auto multisample = MakeStruct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState blend{};
  // Enables all four channels. The zeroed mask would write nothing, while the zeroed blendEnable
  // stores the shader's colour unchanged.
  blend.colorWriteMask = 0xF;
  auto blend_state = MakeStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  blend_state.attachmentCount = 1;
  blend_state.pAttachments = &blend;
  auto info = MakeStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  info.stageCount = uint32_t(stage_infos.size());
  info.pStages = stage_infos.data();
  // A patch size of zero is not valid in Vulkan, so the state is attached only when there are
  // patches to draw.
  info.pTessellationState = patch_control_points ? &tessellation : nullptr;
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport_state;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blend_state;
  info.layout = layout;
  info.renderPass = pass;
  VkPipeline pipeline = VK_NULL_HANDLE;
  EXPECT_EQ(f().vkCreateGraphicsPipelines(dev(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline), VK_SUCCESS);
  if (!pipeline) return {};
  cleanup_->Add([this, pipeline] { f().vkDestroyPipeline(dev(), pipeline, nullptr); });

  std::string error;
  const bool ok = testing::SubmitAndWait(
      *device_,
      [&](VkCommandBuffer cmd) {
        // Clears to zero in all channels, alpha included, which Coverage counts as not covered.
        VkClearValue clear{};
        auto begin = MakeStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
        begin.renderPass = pass;
        begin.framebuffer = framebuffer;
        begin.renderArea = scissor;
        begin.clearValueCount = 1;
        begin.pClearValues = &clear;
        f().vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
        f().vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        // Binding starts at set 1, in line with the pipeline layout above.
        f().vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 1, 1, &set, 0, nullptr);
        // With indices the draw count comes from the list and vertex_count is ignored.
        if (indices.empty()) {
          f().vkCmdDraw(cmd, vertex_count, 1, 0, 0);
        } else {
          f().vkCmdBindIndexBuffer(cmd, index_buffer->object, 0, VK_INDEX_TYPE_UINT32);
          f().vkCmdDrawIndexed(cmd, uint32_t(indices.size()), 1, 0, 0, 0);
        }
        f().vkCmdEndRenderPass(cmd);
        // Row length and image height stay zero, which means tightly packed: pixel (x, y) ends up
        // at element y * kSize + x.
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {kSize, kSize, 1};
        f().vkCmdCopyImageToBuffer(cmd, image->object, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback->object, 1,
                                   &copy);
        // Waiting for the submission does not by itself make device writes visible to the host, so
        // the copy's writes are handed over to host reads here.
        auto barrier = MakeStruct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        f().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                                 nullptr, 0, nullptr);
      },
      &error);
  EXPECT_TRUE(ok) << error;
  std::vector<Pixel> pixels(kSize * kSize);
  f().vkMapMemory(dev(), readback->memory, 0, VK_WHOLE_SIZE, 0, &mapped);
  // The counterpart of the flush: on memory that is not coherent, the host could otherwise read
  // stale cache contents. It has to come after the wait and before the memcpy.
  auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
  range.memory = readback->memory;
  range.size = VK_WHOLE_SIZE;
  f().vkInvalidateMappedMemoryRanges(dev(), 1, &range);
  // Pixel is four floats, the same layout as a texel of the target, so the bytes can be copied
  // straight across.
  std::memcpy(pixels.data(), mapped, pixels.size() * sizeof(Pixel));
  f().vkUnmapMemory(dev(), readback->memory);
  return pixels;
}

// A 4-pixel point at the centre; 'sizes' etc. from the vertex body.
SystemConstants PointConstants() {
  SystemConstants c{};
  // A diameter of d pixels has an NDC radius of d / 2 * 2 / kSize = d / 8. The 4 here gives 0.5,
  // so a sprite at the centre covers pixels 2 to 5 both ways.
  c.point_constant_diameter[0] = c.point_constant_diameter[1] = 4.0f;
  c.point_screen_diameter_to_ndc_radius[0] = c.point_screen_diameter_to_ndc_radius[1] = 1.0f / kSize;
  c.ndc_scale[0] = c.ndc_scale[1] = c.ndc_scale[2] = 1.0f;
  return c;
}

// Covered pixels as text rows ('#' covered, '.' not).
std::string Coverage(const std::vector<Pixel>& pixels) {
  // Rows of text rather than a count, so that a failed comparison prints the shape that was drawn.
  // Reads all kSize * kSize entries.
  std::string text;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) text += pixels[y * kSize + x][3] != 0.0f ? '#' : '.';
    text += '\n';
  }
  return text;
}

// The expected counterpart of Coverage. The range is half open on both axes: Square(2, 6) is a 4 x
// 4 block in the middle, and Square(0, 0) is an empty target.
std::string Square(uint32_t from, uint32_t to) {
  std::string text;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) text += (x >= from && x < to && y >= from && y < to) ? '#' : '.';
    text += '\n';
  }
  return text;
}

TEST_F(GeometryShaderDrawTest, PointSprites) {
  if (IsSkipped()) return;
  // One vertex in the middle of the target; z = 0.5 lies inside the depth range, so depth clipping
  // does not affect the result.
  const std::string center = "  gl_Position = vec4(0.0, 0.0, 0.5, 1.0);\n  xe_out_interpolator_0 = vec4(0.25);\n";
  struct Case {
    const char* name;
    uint32_t key;
    std::string body;
    std::string coverage;
  };
  // A shader size of 2 has radius 0.25 and fills pixels 3 and 4, where the constant 4 fills 2 to
  // 5. In the culled case one negative distance out of two is enough: a primitive goes when some
  // cull distance is negative at all its vertices, and here the corners share the distances of
  // their single source vertex.
  const Case cases[] = {
      {"constant size", 0x1 | (1u << 2), center, Square(2, 6)},
      {"size from the shader", 0x1 | (1u << 2) | (1u << 12), center + "  xe_out_point_size = 2.0;\n", Square(3, 5)},
      {"negative size takes the constant", 0x1 | (1u << 2) | (1u << 12), center + "  xe_out_point_size = -1.0;\n",
       Square(2, 6)},
      {"zero size dropped", 0x1 | (1u << 2) | (1u << 12), center + "  xe_out_point_size = 0.0;\n", Square(0, 0)},
      // The vertex's own cull distance culls the whole sprite.
      {"culled by the vertex", 0x1 | (1u << 2) | (2u << 7) | (1u << 10),
       center + "  gl_CullDistance[0] = -1.0;\n  gl_CullDistance[1] = 1.0;\n", Square(0, 0)},
      {"kept by the vertex", 0x1 | (1u << 2) | (2u << 7) | (1u << 10),
       center + "  gl_CullDistance[0] = 1.0;\n  gl_CullDistance[1] = 1.0;\n", Square(2, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Pixel> pixels = Draw({c.key, c.body, 1, PointConstants()});
    ASSERT_EQ(pixels.size(), kSize * kSize);
    EXPECT_EQ(Coverage(pixels), c.coverage);
  }
}

TEST_F(GeometryShaderDrawTest, PointCoordinatesAndUserPlanes) {
  if (IsSkipped()) return;
  const std::string center = "  gl_Position = vec4(0.0, 0.0, 0.5, 1.0);\n  xe_out_interpolator_0 = vec4(0.25);\n";
  // Corner 0 top left (0, 0), corner 1 bottom left (0, 1), corner 2 top right (1, 0).
  std::vector<Pixel> pixels = Draw({0x1 | (1u << 2) | (1u << 13), center, 1, PointConstants()});
  ASSERT_EQ(pixels.size(), kSize * kSize);
  // Coordinates are sampled at pixel centres: the sprite starts at pixel 2 and is 4 wide, so pixel
  // 2 reads (2.5 - 2) / 4 = 0.125 and pixel 5 reads (5.5 - 2) / 4 = 0.875. The four corner pixels
  // would expose swapped or mirrored axes.
  struct Probe {
    uint32_t x, y;
    float u, v;
  };
  for (const Probe& p : {Probe{2, 2, 0.125f, 0.125f}, Probe{5, 2, 0.875f, 0.125f}, Probe{2, 5, 0.125f, 0.875f},
                         Probe{5, 5, 0.875f, 0.875f}}) {
    const Pixel& pixel = pixels[p.y * kSize + p.x];
    EXPECT_FLOAT_EQ(pixel[0], p.u) << p.x << "," << p.y;
    EXPECT_FLOAT_EQ(pixel[1], p.v) << p.x << "," << p.y;
    // Blue carries the interpolator, which has to reach all four corners unchanged.
    EXPECT_FLOAT_EQ(pixel[2], 0.25f);
  }

  // Clip distances per corner from user plane 0 (x >= 0): the left half goes.
  SystemConstants constants = PointConstants();
  // With the other components zero, the plane's distance is x itself.
  constants.user_clip_planes[0][0] = 1.0f;
  // The vertex writes a distance of -1, which would remove the whole sprite if it were used.
  // Seeing the right half proves that the corners take theirs from the plane instead.
  pixels = Draw({0x1 | (1u << 2) | (1u << 7) | (2u << 14), center + "  gl_ClipDistance[0] = -1.0;\n", 1, constants});
  ASSERT_EQ(pixels.size(), kSize * kSize);
  EXPECT_EQ(Coverage(pixels), "........\n........\n....##..\n....##..\n....##..\n....##..\n........\n........\n");
  // Without the per-corner mode the vertex's clip distance applies to all.
  pixels = Draw({0x1 | (1u << 2) | (1u << 7), center + "  gl_ClipDistance[0] = -1.0;\n", 1, constants});
  EXPECT_EQ(Coverage(pixels), Square(0, 0));
  // Per-corner culling: a sprite outside plane 0 at every corner is dropped,
  // one that crosses it is kept whole.
  constants.user_clip_planes[0][3] = -0.75f;
  // The distance is x - 0.75, so the corners at x = -0.5 and 0.5 get -1.25 and -0.25, all
  // negative. The vertex's own distances are both 1, so the drop can only come from the plane.
  pixels = Draw({0x1 | (1u << 2) | (2u << 7) | (1u << 10) | (3u << 14),
                 center + "  gl_CullDistance[0] = 1.0;\n  gl_CullDistance[1] = 1.0;\n", 1, constants});
  EXPECT_EQ(Coverage(pixels), Square(0, 0));
  // Now the corners get -0.75 and 0.25. Culling needs a negative value at every corner, and unlike
  // clipping it does not cut the sprite at the plane.
  constants.user_clip_planes[0][3] = -0.25f;
  pixels = Draw({0x1 | (1u << 2) | (2u << 7) | (1u << 10) | (3u << 14),
                 center + "  gl_CullDistance[0] = 1.0;\n  gl_CullDistance[1] = 1.0;\n", 1, constants});
  EXPECT_EQ(Coverage(pixels), Square(2, 6));
}

TEST_F(GeometryShaderDrawTest, RectanglesAndQuads) {
  if (IsSkipped()) return;
  // Builds a vertex body from tables of positions and values indexed by the vertex. The tables
  // have four entries in each case because the GLSL constructors need the exact count; a rectangle
  // draws three vertices, so its last entry is only filler.
  const auto body = [](const std::string& positions, const std::string& values) {
    return "  const vec2 p[4] = vec2[4](" + positions + ");\n  const float v[4] = float[4](" + values +
           ");\n  gl_Position = vec4(p[i], 0.5, 1.0);\n  xe_out_interpolator_0 = vec4(v[i]);\n";
  };
  // Right angle at vertex 2: emitted 2, 0, 1 and 0 - 2 + 1; the value grows
  // by 1 to the right and 2 downwards, the fourth corner gets 3.
  std::vector<Pixel> pixels =
      Draw({0x2 | (1u << 2), body("vec2(0.5, -0.5), vec2(-0.5, 0.5), vec2(-0.5, -0.5), vec2(0.0)", "1, 2, 0, 0"), 3,
            SystemConstants{}});
  ASSERT_EQ(pixels.size(), kSize * kSize);
  EXPECT_EQ(Coverage(pixels), Square(2, 6));
  for (uint32_t y = 2; y < 6; ++y) {
    for (uint32_t x = 2; x < 6; ++x) {
      // The pixel centre lies (x - 1.5) / 4 of the way across the rectangle. Pixel (2, 2) expects
      // 0.125 + 2 * 0.125 = 0.375. Checking all 16 pixels also covers the triangle that holds the
      // derived fourth corner.
      EXPECT_NEAR(pixels[y * kSize + x][0], (x - 1.5f) / 4 + 2 * (y - 1.5f) / 4, 1e-5f) << x << "," << y;
    }
  }
  // Ties between the longest opposite edges: the probe pixel lies only in the
  // parallelogram of the right corner.
  struct Tie {
    // L(n) in the cases below is the length of the edge opposite vertex n. The chosen vertex is
    // the one the fourth corner mirrors: the sum of the other two minus it.
    const char* name;
    std::string positions;
    uint32_t inside_x, inside_y, outside_x, outside_y;
  };
  // In the first case vertex 1 gives (-0.5, -0.5) + (0, 0.5) - (0.5, -0.5) = (-1, 0.5), to the
  // left. Picking vertex 0 would give (1, 0.5) and cover pixel (7, 5) instead of (0, 5), so the
  // two probes tell the choices apart.
  const Tie ties[] = {
      // L(0) = L(1) > L(2): vertex 1; the fourth corner is (-1, 0.5).
      {"0 and 1", "vec2(-0.5, -0.5), vec2(0.5, -0.5), vec2(0.0, 0.5), vec2(0.0)", 0, 5, 7, 5},
      // L(0) = L(2) > L(1): vertex 2; the fourth corner is (-1, 0.5).
      {"0 and 2", "vec2(-0.5, -0.5), vec2(0.0, 0.5), vec2(0.5, -0.5), vec2(0.0)", 0, 5, 7, 5},
      // L(1) = L(2) > L(0): vertex 2; the fourth corner is (1, 0.5).
      {"1 and 2", "vec2(0.0, 0.5), vec2(0.5, -0.5), vec2(-0.5, -0.5), vec2(0.0)", 7, 5, 0, 5},
  };
  for (const Tie& t : ties) {
    SCOPED_TRACE(t.name);
    pixels = Draw({0x2 | (1u << 2), body(t.positions, "1, 1, 1, 1"), 3, SystemConstants{}});
    ASSERT_EQ(pixels.size(), kSize * kSize);
    // Alpha alone decides, as in Coverage, whose picture is printed if a probe fails.
    EXPECT_NE(pixels[t.inside_y * kSize + t.inside_x][3], 0.0f) << Coverage(pixels);
    EXPECT_EQ(pixels[t.outside_y * kSize + t.outside_x][3], 0.0f) << Coverage(pixels);
  }
  // A quad in drawing order fills its square when emitted 0, 1, 3, 2.
  pixels = Draw({0x3 | (1u << 2),
                 body("vec2(-0.5, -0.5), vec2(0.5, -0.5), vec2(0.5, 0.5), vec2(-0.5, 0.5)", "0, 1, 3, 2"), 4,
                 SystemConstants{}});
  ASSERT_EQ(pixels.size(), kSize * kSize);
  EXPECT_EQ(Coverage(pixels), Square(2, 6));
  // The values grow by 1 to the right and by 2 downwards, so pixel (5, 2) holds 0.875 + 0.25 =
  // 1.125. A corner paired with the wrong value would change this even where the coverage is
  // right.
  EXPECT_NEAR(pixels[2 * kSize + 5][0], 0.875f + 2 * 0.125f, 1e-5f);
  // A clip distance copied through the quad: x >= 0 is kept.
  pixels = Draw({0x3 | (1u << 2) | (1u << 7),
                 body("vec2(-0.5, -0.5), vec2(0.5, -0.5), vec2(0.5, 0.5), vec2(-0.5, 0.5)", "0, 1, 3, 2") +
                     "  gl_ClipDistance[0] = p[i].x;\n",
                 4, SystemConstants{}});
  // The distance runs from -0.5 to 0.5 across the quad and crosses zero between columns 3 and 4,
  // so columns 4 and 5 remain.
  EXPECT_EQ(Coverage(pixels), "........\n........\n....##..\n....##..\n....##..\n....##..\n........\n........\n");
}

// Tessellated patches behind the generated vertex and control shaders: the
// evaluation stage covers the target and writes what the control shader
// passed on, so each pixel holds the patch's indices or levels.
class TessellationDrawTest : public GeometryShaderDrawTest {
 protected:
  // Puts the generated vertex and control shaders in front of an evaluation shader written here
  // and draws one indexed patch list. The patch data reaches the colour target unmodified, which
  // makes the control shader's outputs readable as floats.
  std::vector<Pixel> DrawPatch(uint32_t type, uint32_t mode, const SystemConstants& constants,
                               const std::vector<uint32_t>& indices) {
    const uint32_t points = GetPatchControlPointCount(type, mode);
    // Selects the domain of the evaluation shader, which has to suit the levels the control shader
    // writes for this type.
    const bool quads = type == 5 || type == 6;
    // The scaling makes the patch larger than the target. A triangle reaches (-2, -2), (6, -2) and
    // (-2, 6), and its long edge x + y = 4 passes outside the corner (1, 1); a square spans -2 to
    // 2. Flat outputs give each vertex of the patch the same value, so it does not matter which
    // pixel is read.
    std::string tes = "#version 450\nlayout(";
    tes += quads ? "quads" : "triangles";
    tes += ", equal_spacing, cw) in;\n"
           "layout(location = 0) patch in vec4 xe_in_patch_control_point_indices;\n"
           "layout(location = 0) flat out vec4 xe_out_value;\n"
           "void main() {\n";
    // One big triangle (or square) over the whole target.
    tes += quads ? "  gl_Position = vec4(gl_TessCoord.xy * 4.0 - 2.0, 0.5, 1.0);\n"
                 : "  gl_Position = vec4(gl_TessCoord.xy * 8.0 - 2.0, 0.5, 1.0);\n";
    // Mode 2 reports the tessellation levels, the other modes the control point indices.
    tes += mode == 2 ? "  xe_out_value = vec4(gl_TessLevelOuter[0], gl_TessLevelOuter[1], gl_TessLevelOuter[2], "
                       "gl_TessLevelInner[0]);\n"
                     : "  xe_out_value = xe_in_patch_control_point_indices;\n";
    tes += "}\n";
    const std::string fs =
        "#version 450\nlayout(location = 0) flat in vec4 xe_in_value;\nlayout(location = 0) out vec4 color;\n"
        "void main() { color = xe_in_value; }\n";
    const std::vector<Stage> stages = {
        {VK_SHADER_STAGE_VERTEX_BIT, Glsl(VK_SHADER_STAGE_VERTEX_BIT, mode == 2
                                                                            ? GenerateTessellationAdaptiveVertexShaderGlsl()
                                                                            : GenerateTessellationIndexedVertexShaderGlsl())},
        {VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT,
         Glsl(VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT,
              GenerateTessellationControlShaderGlsl(type, mode, points,
                                                    GetTessellationOutputControlPointCount(type, mode)))},
        {VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, Glsl(VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, tes)},
        {VK_SHADER_STAGE_FRAGMENT_BIT, Glsl(VK_SHADER_STAGE_FRAGMENT_BIT, fs)}};
    // The vertex count is 0 because the draw is indexed, so `indices` must not be empty. The patch
    // size comes from the same `points` the control shader was generated with; the two have to
    // agree.
    return Run(stages, VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, points, constants, 0, indices);
  }
  static SystemConstants Constants(uint32_t endian, int32_t base = 0) {
    SystemConstants c{};
    c.vertex_index_endian = endian;
    c.vertex_base_index = base;
    // The largest 24-bit index, which leaves the upper clamp without effect. The zeroed default
    // would clamp the indices down to 0.
    c.vertex_index_max = 0xFFFFFF;
    c.tessellation_factor_range[0] = 1.0f;
    c.tessellation_factor_range[1] = 1.0f;
    return c;
  }
};

TEST_F(TessellationDrawTest, IndexedPatchesSwapTheIndicesByEndianCode) {
  if (IsSkipped()) return;
  struct Case {
    uint32_t endian;
    int32_t base;
    uint32_t word;
    float expected;
  };
  // Code 1 turns 0x0102 into 0x0201. Code 2 takes 0x01020304 through 0x02010403 to 0x04030201, and
  // code 3 takes it to 0x03040102; the low 24 bits of each are expected. In the last case 0xFFFFFF
  // + 2 = 0x1000001, which leaves 1.
  const Case cases[] = {
      {0, 0, 0x00000102, float(0x102)},
      {1, 0, 0x00000102, float(0x201)},
      // Bytes within halves, then the halves.
      {2, 0, 0x01020304, float(0x030201)},
      // The halves alone.
      {3, 0, 0x01020304, float(0x040102)},
      // The sum wraps within 24 bits before the clamps.
      {0, 2, 0x00FFFFFF, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endian);
    // Triangles per control point: x, y and z from the three indices, w 0.
    std::vector<Pixel> pixels = DrawPatch(3, 1, Constants(c.endian, c.base), {c.word, 0, 0});
    ASSERT_EQ(pixels.size(), kSize * kSize);
    const Pixel& pixel = pixels[3 * kSize + 3];
    // Exact comparison works because a float represents every 24-bit integer without rounding.
    EXPECT_EQ(pixel[0], c.expected);
    EXPECT_EQ(pixel[3], 0.0f);
  }
  // Quads per control point fill all four.
  SystemConstants clamped = Constants(0);
  // The limits 5 and 100 raise 1 to 5 and lower 200 to 100, while 7 and 9 lie between them and
  // pass unchanged.
  clamped.vertex_index_min = 5;
  clamped.vertex_index_max = 100;
  std::vector<Pixel> pixels = DrawPatch(5, 0, clamped, {1, 7, 200, 9});
  ASSERT_EQ(pixels.size(), kSize * kSize);
  EXPECT_EQ(pixels[3 * kSize + 3], (Pixel{5.0f, 7.0f, 100.0f, 9.0f}));
}

TEST_F(TessellationDrawTest, AdaptivePatchesTakeTheirLevelsFromTheIndexBuffer) {
  if (IsSkipped()) return;
  SystemConstants c = Constants(1);
  // Widens the range that Constants sets to 1 at both ends, so that different levels can come
  // through.
  c.tessellation_factor_range[0] = 2.0f;
  c.tessellation_factor_range[1] = 16.0f;
  // Factor words minus one, byte-swapped within halves: 0 (raised to 2), 3, 5.
  const std::vector<Pixel> pixels = DrawPatch(4, 2, c, {0x0000, 0x0200, 0x0400});
  ASSERT_EQ(pixels.size(), kSize * kSize);
  // Outer 0, 1, 2 from inputs 1, 2, 0; inner the smallest.
  EXPECT_EQ(pixels[3 * kSize + 3], (Pixel{3.0f, 5.0f, 2.0f, 2.0f}));
}

}  // namespace
}  // namespace qel::gpu::vulkan
