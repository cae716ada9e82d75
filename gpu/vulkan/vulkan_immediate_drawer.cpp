/*
 * Records 2D overlay draws into the presenter's command buffer. Begin releases what the GPU has
 * finished with and readies the pipelines, BeginBatch copies vertices and indices into the upload
 * pool, DrawPrimitives records draws, and End records queued texture uploads into a separate setup
 * command buffer. Lifetimes hang on submission numbers: ui_submission_ is the one being recorded,
 * ui_completed_ the last finished, and a texture last used above ui_completed_ keeps its resources
 * until a later Begin. Textures and drawer point at each other, and whichever goes first clears
 * the texture's drawer pointer.
 */
#include "gpu/vulkan/vulkan_immediate_drawer.h"

#include <bit>
#include <cstring>
#include <exception>

#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_presenter.h"
#include "gpu/vulkan/vulkan_util.h"
#include "kImmediatePs.h"
#include "kImmediateVs.h"

namespace qel::gpu::vulkan {

// A null drawer means that the texture was never registered, or that the drawer went first and has
// already released the resources. Exceptions stop here, since one leaving a destructor would end
// the program.
VulkanImmediateDrawer::VulkanOverlayTexture::~VulkanOverlayTexture() {
  if (!drawer) return;
  try {
    drawer->DestroyTexture(*this);
  } catch (const std::exception& e) {
    QEL_LOG(g_log, log::kError, "teardown step failed, {}", e.what());
  } catch (...) {
    QEL_LOG(g_log, log::kError, "teardown step failed, unknown exception");
  }
}

std::span<const uint32_t> VulkanImmediateDrawer::GetVertexSpirv() { return kImmediateVs; }
std::span<const uint32_t> VulkanImmediateDrawer::GetFragmentSpirv() { return kImmediatePs; }

// Returns a complete drawer or null. When Initialize fails halfway, the destructor releases what
// had been made, which is why it tests handles before destroying them.
std::unique_ptr<VulkanImmediateDrawer> VulkanImmediateDrawer::Create(const VulkanLogicalDevice& device,
                                                                     const VulkanUISamplers& ui_samplers) {
  std::unique_ptr<VulkanImmediateDrawer> drawer(new VulkanImmediateDrawer(device, ui_samplers));
  if (!drawer->Initialize()) return nullptr;
  return drawer;
}

// The set layout has to come before the white texture, because AllocateDescriptor allocates sets
// with set_layout_. Pipelines are not made here: they need the render pass and format that arrive
// with Begin.
bool VulkanImmediateDrawer::Initialize() {
  const DeviceFunctions& f = device_.functions;
  const VkDescriptorSetLayoutBinding binding = {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                                VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  auto layout_info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  layout_info.bindingCount = 1;
  layout_info.pBindings = &binding;
  if (f.vkCreateDescriptorSetLayout(device_.device, &layout_info, nullptr, &set_layout_) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError,
            "VulkanImmediateDrawer: Failed to create the combined image sampler descriptor set layout");
    return false;
  }
  // One texel without pixel data: it is queued for upload with a null texture and cleared to white
  // in the first End that gets a setup command buffer. DrawPrimitives binds it for draws that have
  // no usable texture, so one fragment shader serves both cases.
  if (!CreateTextureResources(1, 1, false, false, nullptr, white_, nullptr)) {
    QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to create a white texture");
    return false;
  }
  vertex_pool_ = std::make_unique<VulkanUploadBufferPool>(
      device_, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT, kUploadPageSize);
  const VkPushConstantRange range = {VK_SHADER_STAGE_VERTEX_BIT, 0, 8};
  auto info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  info.setLayoutCount = 1;
  info.pSetLayouts = &set_layout_;
  info.pushConstantRangeCount = 1;
  info.pPushConstantRanges = &range;
  if (f.vkCreatePipelineLayout(device_.device, &info, nullptr, &pipeline_layout_) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to create the pipeline layout");
    return false;
  }
  return true;
}

VulkanPresenter* VulkanImmediateDrawer::presenter() const { return static_cast<VulkanPresenter*>(GetPresenter()); }

// Blocks until the submission last seen by Begin is done. Without a presenter, or with
// ui_submission_ at 0 as OnLeavePresenter leaves it, there is nothing to wait for.
void VulkanImmediateDrawer::AwaitCurrentUISubmission() {
  if (VulkanPresenter* owner = presenter(); owner && ui_submission_) owner->ui_tracker().AwaitSubmission(ui_submission_);
}

VulkanImmediateDrawer::~VulkanImmediateDrawer() {
  const DeviceFunctions& f = device_.functions;
  const VkDevice device = device_.device;
  // Waits first, since the objects destroyed below may still be in use by the GPU.
  RunTeardownStep([&] { AwaitCurrentUISubmission(); });
  DestroyPipelines();
  if (pipeline_layout_) f.vkDestroyPipelineLayout(device, pipeline_layout_, nullptr);
  for (RetiredTexture& retired : retired_) DestroyTextureResources(retired.resources);
  retired_.clear();
  for (QueuedBuffer& queued : upload_buffers_to_destroy_) {
    f.vkDestroyBuffer(device, queued.buffer, nullptr);
    f.vkFreeMemory(device, queued.memory, nullptr);
  }
  upload_buffers_to_destroy_.clear();
  for (PendingUpload& upload : pending_uploads_) {
    if (upload.buffer) f.vkDestroyBuffer(device, upload.buffer, nullptr);
    if (upload.memory) f.vkFreeMemory(device, upload.memory, nullptr);
    if (upload.texture) upload.texture->pending_upload = -1;
  }
  pending_uploads_.clear();
  // Textures may outlive the drawer. Their resources go now, and the null pointer keeps their
  // destructors from calling into a drawer that no longer exists.
  for (VulkanOverlayTexture* texture : live_textures_) {
    texture->drawer = nullptr;
    DestroyTextureResources(texture->resources);
  }
  live_textures_.clear();
  DestroyTextureResources(white_);
  // Pools go after all textures, because DestroyTextureResources still writes to pages_ through
  // FreeDescriptor. Destroying a pool frees its sets with it.
  for (DescriptorPage& page : pages_) f.vkDestroyDescriptorPool(device, page.pool, nullptr);
  pages_.clear();
  if (set_layout_) f.vkDestroyDescriptorSetLayout(device, set_layout_, nullptr);
  vertex_pool_.reset();
}

// ---- descriptors ----------------------------------------------------------------

uint32_t VulkanImmediateDrawer::AllocateDescriptor() {
  // A descriptor number is page * kSetsPerPage + slot, so slot 5 of page 2 is 2 * kSetsPerPage +
  // 5. Sets returned by FreeDescriptor are reused first, lowest slot first; they stay allocated in
  // their pool and are merely rewritten. The 64-bit mask limits a page to 64 sets.
  for (uint32_t page = 0; page < pages_.size(); ++page) {
    if (pages_[page].free_mask) {
      const uint32_t slot = uint32_t(std::countr_zero(pages_[page].free_mask));
      pages_[page].free_mask &= ~(uint64_t{1} << slot);
      return page * kSetsPerPage + slot;
    }
  }
  const DeviceFunctions& f = device_.functions;
  auto allocate = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  allocate.descriptorSetCount = 1;
  allocate.pSetLayouts = &set_layout_;
  for (uint32_t page = 0; page < pages_.size(); ++page) {
    DescriptorPage& candidate = pages_[page];
    if (!candidate.unallocated) continue;
    const uint32_t slot = kSetsPerPage - candidate.unallocated;
    allocate.descriptorPool = candidate.pool;
    if (f.vkAllocateDescriptorSets(device_.device, &allocate, &candidate.sets[slot]) == VK_SUCCESS) {
      --candidate.unallocated;
      return page * kSetsPerPage + slot;
    }
    // The pool refused another set, so the page counts as full and later calls do not try it
    // again. Sets already made in it can still be reused through free_mask.
    candidate.unallocated = 0;
  }
  DescriptorPage page;
  const VkDescriptorPoolSize size = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPage};
  auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pool_info.maxSets = kSetsPerPage;
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &size;
  if (f.vkCreateDescriptorPool(device_.device, &pool_info, nullptr, &page.pool) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError,
            "VulkanImmediateDrawer: Failed to create a combined image sampler descriptor pool with {} descriptors",
            kSetsPerPage);
    return UINT32_MAX;
  }
  allocate.descriptorPool = page.pool;
  if (f.vkAllocateDescriptorSets(device_.device, &allocate, &page.sets[0]) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to allocate a combined image sampler descriptor");
    f.vkDestroyDescriptorPool(device_.device, page.pool, nullptr);
    return UINT32_MAX;
  }
  // Slot 0 was just taken. The page joins pages_ only now, so the failures above leave no page
  // behind.
  page.unallocated = kSetsPerPage - 1;
  pages_.push_back(page);
  return uint32_t(pages_.size() - 1) * kSetsPerPage;
}

// Does not touch the Vulkan set, so the caller must make sure that no pending submission still
// reads it: the next AllocateDescriptor may hand it out to be rewritten. UINT32_MAX, the failure
// value of AllocateDescriptor, is ignored.
void VulkanImmediateDrawer::FreeDescriptor(uint32_t descriptor) {
  if (descriptor == UINT32_MAX) return;
  pages_[descriptor / kSetsPerPage].free_mask |= uint64_t{1} << (descriptor % kSetsPerPage);
}

// ---- textures -------------------------------------------------------------------

bool VulkanImmediateDrawer::CreateTextureResources(uint32_t width, uint32_t height, bool filter, bool repeat,
                                                   const uint8_t* rgba, TextureResources& out,
                                                   VulkanOverlayTexture* texture) {
  // Works on a local copy and fills out only on success, so a failure leaves both out and
  // pending_uploads_ unchanged. The image holds no pixels when this returns; End fills it and
  // moves it into the layout named in the descriptor. The texture pointer is null for the white
  // texture.
  const DeviceFunctions& f = device_.functions;
  const VkDevice device = device_.device;
  auto info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  auto image = CreateImageWithMemory(device_, info, MemoryPurpose::kDeviceLocal);
  if (!image) {
    QEL_LOG(g_ui_log, log::kError,
            "VulkanImmediateDrawer: Failed to create an image with dedicated memory for a {}x{} texture", width,
            height);
    return false;
  }
  TextureResources resources;
  resources.image = image->object;
  resources.memory = image->memory;
  auto view_info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  view_info.image = resources.image;
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = VK_FORMAT_R8G8B8A8_UNORM;
  view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // Without pixel data the view can return one for each channel whatever the image holds; where
  // swizzles are not supported, the clear in End supplies the white.
  if (!rgba && device_.imageViewFormatSwizzle) {
    view_info.components = {VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_ONE,
                            VK_COMPONENT_SWIZZLE_ONE};
  }
  if (f.vkCreateImageView(device, &view_info, nullptr, &resources.view) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to create an image view for a {}x{} image", width,
            height);
    resources.view = VK_NULL_HANDLE;
    DestroyTextureResources(resources);
    return false;
  }
  resources.descriptor = AllocateDescriptor();
  if (resources.descriptor == UINT32_MAX) {
    QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to allocate a descriptor for an image");
    DestroyTextureResources(resources);
    return false;
  }
  const VkDescriptorImageInfo image_info = {
      ui_samplers_.Get(filter ? (repeat ? VulkanUISamplers::kLinearRepeat : VulkanUISamplers::kLinearClampToEdge)
                              : (repeat ? VulkanUISamplers::kNearestRepeat : VulkanUISamplers::kNearestClampToEdge)),
      resources.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  auto write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = DescriptorSet(resources.descriptor);
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image_info;
  f.vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);

  PendingUpload upload = {texture, VK_NULL_HANDLE, VK_NULL_HANDLE, resources.image, width, height};
  if (rgba) {
    // Rows are tightly packed with four bytes a texel, so 256x128 takes 131072 bytes. The first
    // factor is widened so that the product is computed in 64 bits.
    const VkDeviceSize size = VkDeviceSize{width} * height * 4;
    auto buffer = CreateBufferWithMemory(device_, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryPurpose::kUpload);
    if (!buffer) {
      QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to create an upload buffer for a {}x{} image",
              width, height);
      DestroyTextureResources(resources);
      return false;
    }
    void* mapping;
    if (f.vkMapMemory(device, buffer->memory, 0, VK_WHOLE_SIZE, 0, &mapping) != VK_SUCCESS) {
      QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to map upload buffer memory for a {}x{} image",
              width, height);
      f.vkDestroyBuffer(device, buffer->object, nullptr);
      f.vkFreeMemory(device, buffer->memory, nullptr);
      DestroyTextureResources(resources);
      return false;
    }
    std::memcpy(mapping, rgba, size);
    // Memory that is not host-coherent needs the flush before the GPU can see the copy, and the
    // range must still be mapped for it.
    FlushMappedRange(device_, buffer->memory, buffer->memory_type, 0, buffer->allocation_size, VK_WHOLE_SIZE);
    f.vkUnmapMemory(device, buffer->memory);
    upload.buffer = buffer->object;
    upload.memory = buffer->memory;
  }
  if (texture) texture->pending_upload = int64_t(pending_uploads_.size());
  pending_uploads_.push_back(upload);
  out = resources;
  return true;
}

// Destroys at once, so no unfinished submission may use the resources; DestroyTexture puts busy
// ones in retired_ instead. The view goes before its image, and the image before the memory behind
// it. Null handles are skipped, which lets CreateTextureResources clean up after a partial build.
void VulkanImmediateDrawer::DestroyTextureResources(TextureResources& resources) {
  const DeviceFunctions& f = device_.functions;
  FreeDescriptor(resources.descriptor);
  if (resources.view) f.vkDestroyImageView(device_.device, resources.view, nullptr);
  if (resources.image) f.vkDestroyImage(device_.device, resources.image, nullptr);
  if (resources.memory) f.vkFreeMemory(device_.device, resources.memory, nullptr);
  resources = {};
}

std::expected<std::unique_ptr<OverlayTexture>, std::string> VulkanImmediateDrawer::CreateOverlayTexture(
    uint32_t width, uint32_t height, bool filter, bool repeat, const uint8_t* rgba) {
  auto texture = std::make_unique<VulkanOverlayTexture>(width, height, this);
  if (!width || !height || !CreateTextureResources(width, height, filter, repeat, rgba, texture->resources,
                                                   texture.get())) {
    // The texture is not in live_textures_ yet. With the pointer left set, its destructor would
    // call DestroyTexture and remove another texture's entry.
    texture->drawer = nullptr;
    return std::unexpected(fmt::format("Failed to create a {}x{} texture", width, height));
  }
  texture->live_index = live_textures_.size();
  live_textures_.push_back(texture.get());
  return texture;
}

void VulkanImmediateDrawer::DestroyTexture(VulkanOverlayTexture& texture) {
  const DeviceFunctions& f = device_.functions;
  // An upload still queued was never recorded, so its buffer can go at once. The last entry fills
  // the gap: removing index 1 of 4 moves entry 3 there and sets its texture's pending_upload to 1.
  // The white texture's entry has no texture to update.
  if (texture.pending_upload >= 0) {
    const size_t index = size_t(texture.pending_upload);
    PendingUpload& upload = pending_uploads_[index];
    if (upload.buffer) f.vkDestroyBuffer(device_.device, upload.buffer, nullptr);
    if (upload.memory) f.vkFreeMemory(device_.device, upload.memory, nullptr);
    if (index + 1 != pending_uploads_.size()) {
      upload = pending_uploads_.back();
      if (upload.texture) upload.texture->pending_upload = int64_t(index);
    }
    pending_uploads_.pop_back();
    texture.pending_upload = -1;
  }
  // Same swap with the last entry; the moved texture must learn its new live_index, or its own
  // removal would hit the wrong entry.
  if (texture.live_index + 1 != live_textures_.size()) {
    live_textures_[texture.live_index] = live_textures_.back();
    live_textures_[texture.live_index]->live_index = texture.live_index;
  }
  live_textures_.pop_back();
  // Last used in submission 7 with 5 completed, the resources wait in retired_ until a Begin sees
  // 7 or more completed. Emptying texture.resources leaves retired_ as their sole holder.
  if (texture.last_submission > ui_completed_) {
    retired_.push_back({texture.resources, texture.last_submission});
    texture.resources = {};
  } else {
    DestroyTextureResources(texture.resources);
  }
  texture.drawer = nullptr;
}

// ---- drawing --------------------------------------------------------------------

void VulkanImmediateDrawer::DestroyPipelines() {
  const DeviceFunctions& f = device_.functions;
  if (line_pipeline_) f.vkDestroyPipeline(device_.device, line_pipeline_, nullptr);
  if (triangle_pipeline_) f.vkDestroyPipeline(device_.device, triangle_pipeline_, nullptr);
  line_pipeline_ = triangle_pipeline_ = VK_NULL_HANDLE;
}

// Keeps the pipelines while the format stays the same. The render pass itself is not compared, so
// passes of one format have to be compatible with each other. Either both pipelines exist
// afterwards or neither does.
bool VulkanImmediateDrawer::EnsurePipelines(VkRenderPass render_pass, VkFormat format) {
  if (format == pipeline_format_ && triangle_pipeline_ && line_pipeline_) return true;
  if (triangle_pipeline_ && line_pipeline_) AwaitCurrentUISubmission();
  DestroyPipelines();
  pipeline_format_ = VK_FORMAT_UNDEFINED;
  const DeviceFunctions& f = device_.functions;
  const VkDevice device = device_.device;
  const auto make_module = [&](const uint32_t* code, size_t size) {
    auto info = MakeStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = size;
    info.pCode = code;
    VkShaderModule module = VK_NULL_HANDLE;
    if (f.vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS) return VkShaderModule(VK_NULL_HANDLE);
    return module;
  };
  const VkShaderModule vertex = make_module(kImmediateVs, sizeof(kImmediateVs));
  if (!vertex) {
    QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to create the vertex shader module");
    return false;
  }
  const VkShaderModule fragment = make_module(kImmediatePs, sizeof(kImmediatePs));
  if (!fragment) {
    QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to create the fragment shader module");
    f.vkDestroyShaderModule(device, vertex, nullptr);
    return false;
  }
  VkPipelineShaderStageCreateInfo stages[2] = {
      MakeStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
      MakeStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment;
  stages[1].pName = "main";
  const VkVertexInputBindingDescription binding = {0, kVertexSize, VK_VERTEX_INPUT_RATE_VERTEX};
  // Two float pairs at bytes 0 and 8 and four normalised bytes at 16. BeginBatch copies the
  // caller's vertices unchanged, so these offsets must match their layout in memory, and the
  // locations must match the vertex shader's inputs.
  const VkVertexInputAttributeDescription attributes[3] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                           {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
                                                           {2, 0, VK_FORMAT_R8G8B8A8_UNORM, 16}};
  auto vertex_input = MakeStruct<VkPipelineVertexInputStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  vertex_input.vertexBindingDescriptionCount = 1;
  vertex_input.pVertexBindingDescriptions = &binding;
  vertex_input.vertexAttributeDescriptionCount = 3;
  vertex_input.pVertexAttributeDescriptions = attributes;
  SimplePipelineState state;
  state.assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  // Colour is mixed by source alpha: at alpha 0.25 a source of 1.0 over 0.4 gives 0.25 + 0.3 =
  // 0.55. Alpha itself is summed, so 0.25 over 0.5 gives 0.75.
  state.blend_attachment.blendEnable = VK_TRUE;
  state.blend_attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  state.blend_attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  state.blend_attachment.colorBlendOp = VK_BLEND_OP_ADD;
  state.blend_attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  state.blend_attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  state.blend_attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  auto info = MakeStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  info.flags = VK_PIPELINE_CREATE_ALLOW_DERIVATIVES_BIT;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertex_input;
  state.ApplyTo(info);
  info.layout = pipeline_layout_;
  info.renderPass = render_pass;
  bool ok = true;
  if (f.vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &triangle_pipeline_) != VK_SUCCESS) {
    triangle_pipeline_ = VK_NULL_HANDLE;
    QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to create the triangle list pipeline");
    ok = false;
  } else {
    // The line pipeline derives from the triangle one, which was created with the flag that allows
    // it. Naming the base by handle requires the index to be -1.
    info.flags = VK_PIPELINE_CREATE_DERIVATIVE_BIT;
    info.basePipelineHandle = triangle_pipeline_;
    info.basePipelineIndex = -1;
    state.assembly.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    if (f.vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &line_pipeline_) != VK_SUCCESS) {
      line_pipeline_ = VK_NULL_HANDLE;
      QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to create the line list pipeline");
      DestroyPipelines();
      ok = false;
    }
  }
  f.vkDestroyShaderModule(device, fragment, nullptr);
  f.vkDestroyShaderModule(device, vertex, nullptr);
  if (ok) pipeline_format_ = format;
  return ok;
}

void VulkanImmediateDrawer::Begin(OverlayDrawContext& context, float coordinate_space_width,
                                  float coordinate_space_height) {
  OverlayDrawer::Begin(context, coordinate_space_width, coordinate_space_height);
  auto& vulkan_context = static_cast<VulkanOverlayDrawContext&>(context);
  ui_submission_ = vulkan_context.ui_submission;
  ui_completed_ = vulkan_context.ui_completed;
  command_buffer_ = vulkan_context.command_buffer;
  const DeviceFunctions& f = device_.functions;

  // The last entry replaces the freed one, so i stays put to look at the entry that moved in.
  for (size_t i = 0; i < retired_.size();) {
    if (retired_[i].submission <= ui_completed_) {
      DestroyTextureResources(retired_[i].resources);
      retired_[i] = retired_.back();
      retired_.pop_back();
    } else {
      ++i;
    }
  }
  // End appends buffers with the submission then being recorded, so the oldest is in front and the
  // first unfinished one ends the loop.
  while (!upload_buffers_to_destroy_.empty() && upload_buffers_to_destroy_.front().submission <= ui_completed_) {
    f.vkDestroyBuffer(device_.device, upload_buffers_to_destroy_.front().buffer, nullptr);
    f.vkFreeMemory(device_.device, upload_buffers_to_destroy_.front().memory, nullptr);
    upload_buffers_to_destroy_.pop_front();
  }
  vertex_pool_->Reclaim(ui_completed_);

  pipelines_ready_ = EnsurePipelines(vulkan_context.render_pass, vulkan_context.format);
  // A new command buffer inherits no state, so the cached scissor, pipeline and descriptor are
  // forgotten; otherwise DrawPrimitives would skip a bind that is needed.
  batch_open_ = false;
  scissor_set_ = false;
  bound_pipeline_ = VK_NULL_HANDLE;
  bound_descriptor_ = UINT32_MAX;
  if (!pipelines_ready_) return;
  // The viewport covers the target in pixels, while the pushed scale comes from the coordinate
  // space: 1280x720 pushes 1/1280 and 1/720. Both pipelines share pipeline_layout_, so one push
  // serves the whole pass.
  const VkViewport viewport = {0.0f, 0.0f, float(context.render_target_width), float(context.render_target_height),
                               0.0f, 1.0f};
  f.vkCmdSetViewport(command_buffer_, 0, 1, &viewport);
  const float inverse_size[2] = {1.0f / GetCoordinateSpaceWidth(), 1.0f / GetCoordinateSpaceHeight()};
  f.vkCmdPushConstants(command_buffer_, pipeline_layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(inverse_size),
                       inverse_size);
}

void VulkanImmediateDrawer::BeginBatch(const OverlayDrawBatch& batch) {
  batch_open_ = false;
  batch_indexed_ = false;
  // Without pipelines the pass draws nothing (Begin could not make them); a
  // batch of no vertices has nothing to upload. Either way the batch stays closed.
  if (!pipelines_ready_ || !batch.vertex_count) return;
  const DeviceFunctions& f = device_.functions;
  // The vertices are copied below, so the caller's array is not needed after this call. Pool space
  // is requested for ui_submission_, and Begin passes ui_completed_ to the pool to reclaim it.
  auto vertices = vertex_pool_->RequestMapped(ui_submission_, uint64_t{batch.vertex_count} * kVertexSize, 4);
  if (!vertices) {
    QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to get a buffer for {} vertices",
            batch.vertex_count);
    return;
  }
  std::memcpy(vertices->data, batch.vertices, size_t{batch.vertex_count} * kVertexSize);
  f.vkCmdBindVertexBuffers(command_buffer_, 0, 1, &vertices->buffer, &vertices->offset);
  if (batch.indices) {
    // Indices are 16 bits wide, hence two bytes each and an alignment of 2: 300 indices take 600
    // bytes. On failure the batch stays closed and its draws are dropped, instead of being drawn
    // without indices.
    auto indices = vertex_pool_->RequestMapped(ui_submission_, uint64_t{batch.index_count} * 2, 2);
    if (!indices) {
      QEL_LOG(g_ui_log, log::kError, "VulkanImmediateDrawer: Failed to get a buffer for {} indices",
              batch.index_count);
      return;
    }
    std::memcpy(indices->data, batch.indices, size_t{batch.index_count} * 2);
    f.vkCmdBindIndexBuffer(command_buffer_, indices->buffer, indices->offset, VK_INDEX_TYPE_UINT16);
    batch_indexed_ = true;
  }
  batch_open_ = true;
}

// Records one draw, binding only what differs from the draw before. Draws in a closed batch, of
// other primitive types, or for which ScissorToRenderTarget returns false are dropped before any
// command is recorded.
void VulkanImmediateDrawer::DrawPrimitives(const OverlayDraw& draw) {
  if (!batch_open_) return;
  VkPipeline pipeline;
  if (draw.primitive_type == kPrimitiveLines) {
    pipeline = line_pipeline_;
  } else if (draw.primitive_type == OverlayDraw::kTriangleList) {
    pipeline = triangle_pipeline_;
  } else {
    return;
  }
  uint32_t x, y, width, height;
  if (!ScissorToRenderTarget(draw, x, y, width, height)) return;
  const DeviceFunctions& f = device_.functions;
  const VkRect2D scissor = {{int32_t(x), int32_t(y)}, {width, height}};
  if (!scissor_set_ || scissor.offset.x != scissor_.offset.x || scissor.offset.y != scissor_.offset.y ||
      scissor.extent.width != scissor_.extent.width || scissor.extent.height != scissor_.extent.height) {
    f.vkCmdSetScissor(command_buffer_, 0, 1, &scissor);
    scissor_ = scissor;
    scissor_set_ = true;
  }
  if (pipeline != bound_pipeline_) {
    f.vkCmdBindPipeline(command_buffer_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    bound_pipeline_ = pipeline;
  }
  uint32_t descriptor = white_.descriptor;
  // A texture made by another drawer, or one whose drawer is gone, falls back to white, as its
  // descriptor number means nothing in this drawer's pages_. Storing the submission keeps
  // DestroyTexture from releasing the resources while this draw is pending.
  if (auto* texture = dynamic_cast<VulkanOverlayTexture*>(draw.texture); texture && texture->drawer == this) {
    descriptor = texture->resources.descriptor;
    texture->last_submission = ui_submission_;
  }
  if (descriptor != bound_descriptor_) {
    const VkDescriptorSet set = DescriptorSet(descriptor);
    f.vkCmdBindDescriptorSets(command_buffer_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1, &set, 0,
                              nullptr);
    bound_descriptor_ = descriptor;
  }
  // Without indices, index_count is the number of vertices and base_vertex the first one: 6 and 12
  // draw vertices 12 to 17.
  if (batch_indexed_) {
    f.vkCmdDrawIndexed(command_buffer_, draw.index_count, 1, draw.first_index, int32_t(draw.base_vertex), 0);
  } else {
    f.vkCmdDraw(command_buffer_, draw.index_count, 1, draw.base_vertex, 0);
  }
}

void VulkanImmediateDrawer::EndBatch() { batch_open_ = false; }

void VulkanImmediateDrawer::End() {
  VulkanPresenter* owner = presenter();
  // Copies and clears cannot be recorded inside a render pass, so they go to the presenter's setup
  // command buffer, which has to execute before the draws that sample the images. Without a
  // presenter or a command buffer the queue is kept for a later End.
  if (!pending_uploads_.empty() && owner) {
    if (const VkCommandBuffer cb = owner->BeginUISetupCommands()) {
      const DeviceFunctions& f = device_.functions;
      std::vector<VkImageMemoryBarrier> barriers(pending_uploads_.size(),
                                                 MakeStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER));
      for (size_t i = 0; i < pending_uploads_.size(); ++i) {
        VkImageMemoryBarrier& barrier = barriers[i];
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = pending_uploads_[i].image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      }
      f.vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                             nullptr, uint32_t(barriers.size()), barriers.data());
      for (PendingUpload& upload : pending_uploads_) {
        const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (upload.buffer) {
          VkBufferImageCopy copy = {};
          copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
          copy.imageExtent = {upload.width, upload.height, 1};
          f.vkCmdCopyBufferToImage(cb, upload.buffer, upload.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
          // The copy has yet to run, so the staging buffer lives on until a Begin finds this
          // submission completed.
          upload_buffers_to_destroy_.push_back({upload.buffer, upload.memory, ui_submission_});
        } else {
          const VkClearColorValue white = {{1.0f, 1.0f, 1.0f, 1.0f}};
          f.vkCmdClearColorImage(cb, upload.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &white, 1, &range);
        }
        if (upload.texture) {
          // The upload counts as a use even if nothing draws the texture, since it writes the
          // image. The index goes back to -1 because the queue is cleared below and DestroyTexture
          // would otherwise look up a stale entry.
          upload.texture->last_submission = ui_submission_;
          upload.texture->pending_upload = -1;
        }
      }
      // The barriers are reused with their images already filled in: fragment shader reads wait
      // for the transfer writes, and the images reach the layout their descriptors were written
      // with.
      for (VkImageMemoryBarrier& barrier : barriers) {
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      }
      f.vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr,
                             0, nullptr, uint32_t(barriers.size()), barriers.data());
      pending_uploads_.clear();
    }
  }
  // Vertex and index data written by BeginBatch must be flushed before the GPU reads it, so this
  // runs whether or not there were uploads.
  vertex_pool_->FlushWrites();
  command_buffer_ = VK_NULL_HANDLE;
  OverlayDrawer::End();
}

void VulkanImmediateDrawer::OnLeavePresenter() {
  // After the wait, the last submission seen by Begin is done, so the queued buffers below can be
  // destroyed without comparing numbers.
  AwaitCurrentUISubmission();
  // Numbers from the old timeline mean nothing on the next one. A leftover 50 against a new
  // ui_completed_ of 3 would make DestroyTexture hold back resources that are already idle.
  for (VulkanOverlayTexture* texture : live_textures_) texture->last_submission = 0;
  const DeviceFunctions& f = device_.functions;
  for (QueuedBuffer& queued : upload_buffers_to_destroy_) {
    f.vkDestroyBuffer(device_.device, queued.buffer, nullptr);
    f.vkFreeMemory(device_.device, queued.memory, nullptr);
  }
  upload_buffers_to_destroy_.clear();
  vertex_pool_->ResetSubmissionTimeline();
  ui_submission_ = 0;
  ui_completed_ = 0;
}

}  // namespace qel::gpu::vulkan
