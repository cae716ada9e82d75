/*
 * Draws n points as four-vertex strips into an image n pixels wide and one pixel high, and reads
 * back one RGBA float value per pixel. Draw drives it all: it destroys the objects of the previous
 * call, has Create and CreateTextures build new ones, uploads the constants, records and submits
 * one command buffer, waits on the fence and copies the results out. The Vulkan objects live in
 * members, so a step that fails can simply return and leave the release to the next Draw or the
 * destructor. The free functions at the top define the constant buffer layout and the guest memory
 * descriptors, and the compute rig relies on them as well.
 */
#include "gpu/vulkan/testing/translated_point_rig.h"

#include <cstring>

#include "gpu/vulkan/testing/submit_and_wait.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan::testing {

namespace {
// Vulkan lets a device demand at most 256 bytes of uniform offset alignment, so offsets that are
// multiples of 256 work on all devices. Each block starts at such a multiple past the end of the
// one before: the fourth ends at 9216 + 160 = 9376, and the next multiple of 256 is 9472.
constexpr VkDeviceSize kUniformAlignment = 256;
// Offsets of the five uniform buffers in the one uniform allocation.
constexpr VkDeviceSize kUniformOffsets[5] = {0, 1024, 5120, 9216, 9472};
// The float blocks hold 256 vectors of 16 bytes, hence 4096. The 160 bytes are 32 of bool
// constants followed by 128 of loop constants.
constexpr VkDeviceSize kUniformSizes[5] = {640, 4096, 4096, 160, 768};
constexpr VkDeviceSize kUniformTotal = kRigUniformBufferSize;
constexpr VkDeviceSize kSharedMemorySize = TranslatedPointRig::kGuestMemoryWords * 4;
// Checks the last offset only; when a block size changes, the other offsets have to be checked by
// hand.
static_assert(kUniformOffsets[4] % kUniformAlignment == 0);

// Writes a value at a byte offset of the system constants. Going through memcpy avoids alignment
// and aliasing trouble in the byte array, but the offset is not checked: offset + sizeof(T) must
// stay within 640.
template <typename T>
void Put(std::array<uint8_t, 640>& bytes, uint32_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}
}  // namespace

// Picks how many storage buffer descriptors the guest memory binding has from the largest range
// the device can bind. A limit of 0x20000000 or more gives 1, one of 0x10000000 gives 2, and one
// of 0x08000000 gives 4. Layouts and descriptor writes must both take their count from here, and
// the descriptor pools reserve for the maximum of 4.
uint32_t SharedMemoryBindings(const VulkanLogicalDevice& device) {
  if (device.maxStorageBufferRange >= 0x20000000u) return 1;
  return device.maxStorageBufferRange < 0x10000000u ? 4 : 2;
}

// Fills both buffers from the start on each call, so nothing from an earlier upload survives. It
// has to run before the work is submitted, and both allocations must be host visible and at least
// as large as the sizes cleared here. Returns false if either mapping fails; when the second one
// fails, the uniforms have already been written.
bool UploadRigConstants(const VulkanLogicalDevice& device, VkDeviceMemory uniforms, VkDeviceMemory guest_memory,
                        const PointRigConstants& c) {
  const DeviceFunctions& f = device.functions;
  VkDevice d = device.device;
  void* mapped = nullptr;
  if (f.vkMapMemory(d, uniforms, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return false;
  auto* bytes = static_cast<uint8_t*>(mapped);
  // Clearing first gives defined zeros to the gaps between blocks and to float constants the
  // caller did not supply.
  std::memset(bytes, 0, kRigUniformBufferSize);
  std::memcpy(bytes + kUniformOffsets[0], c.system.data(), 640);
  // Entries past 256 are dropped, since they would run into the next block. With 3 vectors
  // supplied, 48 bytes are copied and the other 4048 stay zero.
  std::memcpy(bytes + kUniformOffsets[1], c.vertex_float.data(), std::min<size_t>(c.vertex_float.size(), 256) * 16);
  std::memcpy(bytes + kUniformOffsets[2], c.pixel_float.data(), std::min<size_t>(c.pixel_float.size(), 256) * 16);
  std::memcpy(bytes + kUniformOffsets[3], c.bool_constants.data(), 32);
  // Loop constants share the fourth uniform buffer with the bool constants and start right after
  // their 32 bytes.
  std::memcpy(bytes + kUniformOffsets[3] + 32, c.loop_constants.data(), 128);
  std::memcpy(bytes + kUniformOffsets[4], c.fetch_constants.data(), 768);
  f.vkUnmapMemory(d, uniforms);
  if (f.vkMapMemory(d, guest_memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return false;
  std::memset(mapped, 0, kSharedMemorySize);
  // Guest words beyond the buffer are dropped, and a shorter input leaves zeros behind it.
  std::memcpy(mapped, c.guest_memory.data(),
              std::min<size_t>(c.guest_memory.size(), TranslatedPointRig::kGuestMemoryWords) * sizeof(uint32_t));
  f.vkUnmapMemory(d, guest_memory);
  return true;
}

// Points the guest memory set and the constants set at the two buffers. Both sets must come from
// layouts with the same counts and types as the writes below, and neither may be in use by pending
// work.
void WriteRigBufferDescriptors(const VulkanLogicalDevice& device, VkDescriptorSet guest_memory_set,
                               VkDescriptorSet constants_set, VkBuffer guest_memory, VkBuffer uniforms) {
  uint32_t shared_count = SharedMemoryBindings(device);
  // Each element of the descriptor array refers to the same whole buffer from offset 0, not to a
  // slice of it. The vector has to outlive the update call, because the write holds a pointer into
  // it.
  std::vector<VkDescriptorBufferInfo> shared_infos(shared_count, {guest_memory, 0, VK_WHOLE_SIZE});
  VkDescriptorBufferInfo uniform_infos[5];
  VkWriteDescriptorSet writes[6];
  writes[0] = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  writes[0].dstSet = guest_memory_set;
  writes[0].descriptorCount = shared_count;
  writes[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  writes[0].pBufferInfo = shared_infos.data();
  for (uint32_t i = 0; i < 5; ++i) {
    // The bound range is the block's real size, so the padding between blocks is not part of any
    // binding.
    uniform_infos[i] = {uniforms, kUniformOffsets[i], kUniformSizes[i]};
    writes[1 + i] = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[1 + i].dstSet = constants_set;
    writes[1 + i].dstBinding = i;
    writes[1 + i].descriptorCount = 1;
    writes[1 + i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[1 + i].pBufferInfo = &uniform_infos[i];
  }
  device.functions.vkUpdateDescriptorSets(device.device, 6, writes, 0, nullptr);
}

TranslatedPointRig::~TranslatedPointRig() { Destroy(); }

// Sets the system constants that a point draw needs and leaves the rest of the block and the other
// constants as the caller had them. point_count should equal the n given to Draw, because the
// radius is derived from the width of the target.
void TranslatedPointRig::SetPointSystemConstants(PointRigConstants& c, uint32_t point_count) {
  // w is not a reciprocal; the alpha test always passes.
  Put(c.system, 0, (uint32_t(1) << 10) | (uint32_t(7) << 16));
  for (uint32_t i = 0; i < 4; ++i) Put(c.system, 288 + 4 * i, 1.0f);  // color_exp_bias
  Put(c.system, 496, uint32_t(0));      // vertex_index_min
  Put(c.system, 500, uint32_t(0xFFFFFF));
  Put(c.system, 12, uint32_t(0xFFFFFFFF));  // no line loop closing index
  for (uint32_t i = 0; i < 3; ++i) Put(c.system, 124 + 4 * i, 1.0f);  // ndc_scale
  Put(c.system, 156, 1.0f);  // point_constant_diameter
  Put(c.system, 160, 1.0f);
  // Clip space is 2 units wide, so a pixel of an n pixel row is 2 / n wide and half of it is 1 /
  // n. With 4 points a pixel spans 0.5 and the radius is 0.25, which makes each point fill its own
  // column and no more.
  Put(c.system, 164, 1.0f / float(point_count));  // radius: half a pixel in x
  Put(c.system, 168, 2.0f);
}

// Puts the texels of all images into one staging buffer, then makes the images, views and
// samplers. Nothing is copied to the images here; RecordTextureUploads does that later and counts
// on the staging order being the order of c.images. On failure the objects made so far stay in
// members for Destroy.
bool TranslatedPointRig::CreateTextures(const PointRigConstants& c, std::string* error) {
  const DeviceFunctions& f = device_.functions;
  VkDevice d = device_.device;
  size_t texel_count = 0;
  for (const PointRigConstants::Image& image : c.images) texel_count += image.texels.size();
  // Vulkan does not allow a buffer of size zero, so without texels no staging buffer is made. The
  // factor 16 is the size of one texel of four 32-bit floats.
  if (texel_count) {
    auto b = CreateBufferWithMemory(device_, texel_count * 16, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryPurpose::kUpload);
    if (!b) {
      *error = "staging buffer";
      return false;
    }
    staging_.buffer = b->object;
    staging_.memory = b->memory;
    void* mapped = nullptr;
    if (f.vkMapMemory(d, staging_.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
      *error = "map staging";
      return false;
    }
    auto* out = static_cast<uint8_t*>(mapped);
    // Images are packed back to back with no padding, matching the running offset in
    // RecordTextureUploads.
    for (const PointRigConstants::Image& image : c.images) {
      std::memcpy(out, image.texels.data(), image.texels.size() * 16);
      out += image.texels.size() * 16;
    }
    f.vkUnmapMemory(d, staging_.memory);
  }
  for (const PointRigConstants::Image& image : c.images) {
    bool cube = image.view_type == VK_IMAGE_VIEW_TYPE_CUBE;
    bool volume = image.view_type == VK_IMAGE_VIEW_TYPE_3D;
    auto info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    // A cube view can only be made on an image created with this flag. Such a view also needs six
    // layers and square faces, which the caller has to provide.
    info.flags = cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    info.imageType = volume ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R32G32B32A32_SFLOAT;
    // The layers field has two meanings: for a 3D view it is the depth of a single-layer volume,
    // otherwise the number of array layers.
    info.extent = {image.width, image.height, volume ? image.layers : 1};
    info.mipLevels = image.mip_levels;
    info.arrayLayers = volume ? 1 : image.layers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    auto created = CreateImageWithMemory(device_, info, MemoryPurpose::kDeviceLocal);
    if (!created) {
      *error = "texture creation failed";
      return false;
    }
    Texture t;
    t.image = created->object;
    t.memory = created->memory;
    auto view_info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view_info.image = t.image;
    view_info.viewType = image.view_type;
    view_info.format = info.format;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, image.mip_levels, 0, info.arrayLayers};
    VkResult result = f.vkCreateImageView(d, &view_info, nullptr, &t.view);
    // The texture is stored before the view result is checked, so that Destroy also frees the
    // image and memory when the view could not be made.
    textures_.push_back(t);
    if (result != VK_SUCCESS) {
      *error = "texture view";
      return false;
    }
  }
  for (const PointRigConstants::Sampler& sampler : c.samplers) {
    auto info = MakeStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    info.magFilter = sampler.mag_filter;
    info.minFilter = sampler.min_filter;
    info.mipmapMode = sampler.mip_mode;
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // A maxLod of zero would hold sampling at the base level; with no clamp the whole mip chain
    // can be reached.
    info.maxLod = VK_LOD_CLAMP_NONE;
    VkSampler s = VK_NULL_HANDLE;
    if (f.vkCreateSampler(d, &info, nullptr, &s) != VK_SUCCESS) {
      *error = "sampler";
      return false;
    }
    samplers_.push_back(s);
  }
  return true;
}

// Records the copies from the staging buffer and leaves each image ready for sampling. It must be
// recorded before the render pass begins, as copies are not allowed inside one, and c must be the
// same constants that CreateTextures was given, since textures_ is indexed in step with c.images.
void TranslatedPointRig::RecordTextureUploads(VkCommandBuffer cmd, const PointRigConstants& c) {
  const DeviceFunctions& f = device_.functions;
  VkDeviceSize offset = 0;
  for (size_t i = 0; i < c.images.size(); ++i) {
    const PointRigConstants::Image& image = c.images[i];
    bool volume = image.view_type == VK_IMAGE_VIEW_TYPE_3D;
    uint32_t layers = volume ? 1 : image.layers;
    auto barrier = MakeStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = textures_[i].image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, image.mip_levels, 0, layers};
    // An undefined old layout discards the contents, which costs nothing because the image has
    // just been created.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                           nullptr, 1, &barrier);
    for (uint32_t level = 0; level < image.mip_levels; ++level) {
      // Each level halves the size, rounding down but never below 1: an image 5 wide and 1 high
      // has levels of 5x1, 2x1 and 1x1.
      uint32_t w = std::max(image.width >> level, 1u), h = std::max(image.height >> level, 1u);
      // The depth of a volume shrinks with the level, while array layers stay the same in number
      // at each level.
      uint32_t depth = volume ? std::max(image.layers >> level, 1u) : 1;
      VkBufferImageCopy region{};
      region.bufferOffset = offset;
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, layers};
      region.imageExtent = {w, h, depth};
      f.vkCmdCopyBufferToImage(cmd, staging_.buffer, textures_[i].image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                               &region);
      // The texels of an image must be ordered by level, with all layers of one level together. A
      // 4x4 image with 2 layers and 2 levels takes 4*4*2*16 = 512 bytes and then 2*2*2*16 = 128,
      // so the next image starts 640 bytes on. A texel vector of any other length would shift each
      // image after it.
      offset += VkDeviceSize(w) * h * depth * layers * 16;
    }
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    // Only the fragment stage waits for the copies, in line with the texture bindings, which are
    // visible to that stage alone. Sampling in the vertex shader would need both places changed.
    f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr,
                           0, nullptr, 1, &barrier);
  }
}

// Builds all objects for one draw of n points. It expects the members to be empty, so Draw calls
// Destroy first; a handle still held would be overwritten and lost. n must be at least 1 and
// within the device's image width limit. On failure it sets the error and returns false, with the
// finished objects left in their members.
bool TranslatedPointRig::Create(uint32_t n, VkShaderModule vs, VkShaderModule ps, uint32_t samples, bool depth,
                                const PointRigConstants& c, std::string* error) {
  const DeviceFunctions& f = device_.functions;
  VkDevice d = device_.device;
  auto fail = [&](const char* what) {
    *error = what;
    return false;
  };
  // Stores the handles in a member straight away, so that Destroy finds them if a later step
  // fails.
  auto make_buffer = [&](Buffer& out, VkDeviceSize size, VkBufferUsageFlags usage, MemoryPurpose purpose) {
    auto b = CreateBufferWithMemory(device_, size, usage, purpose);
    if (!b) return false;
    out.buffer = b->object;
    out.memory = b->memory;
    return true;
  };
  // The readback buffers hold one row of n pixels: 16 bytes per pixel for color and 4 for depth.
  // The depth one is made only when depth is read.
  if (!make_buffer(uniforms_, kUniformTotal, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, MemoryPurpose::kUpload) ||
      !make_buffer(shared_memory_, kSharedMemorySize, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryPurpose::kUpload) ||
      !make_buffer(readback_, VkDeviceSize(n) * 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryPurpose::kReadback) ||
      (depth && !make_buffer(depth_readback_, VkDeviceSize(n) * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                             MemoryPurpose::kReadback))) {
    return fail("buffer creation failed");
  }
  auto image_info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  image_info.imageType = VK_IMAGE_TYPE_2D;
  image_info.format = VK_FORMAT_R32G32B32A32_SFLOAT;
  image_info.extent = {n, 1, 1};
  image_info.mipLevels = image_info.arrayLayers = 1;
  image_info.samples = VK_SAMPLE_COUNT_1_BIT;
  image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
  image_info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  auto image = CreateImageWithMemory(device_, image_info, MemoryPurpose::kDeviceLocal);
  if (!image) return fail("image creation failed");
  image_ = image->object;
  image_memory_ = image->memory;
  auto view_info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  view_info.image = image_;
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = image_info.format;
  view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (f.vkCreateImageView(d, &view_info, nullptr, &image_view_) != VK_SUCCESS) return fail("image view");
  // The cast works because each sample count flag has the value of its count, such as 4 for
  // VK_SAMPLE_COUNT_4_BIT. Other values, such as 3, are not valid here.
  VkSampleCountFlagBits sample_count = VkSampleCountFlagBits(samples);
  if (samples > 1) {
    // The multisampled image is only drawn to and resolved. It cannot be copied to a buffer, which
    // is why the single-sample image remains the one that is read back.
    auto ms_info = image_info;
    ms_info.samples = sample_count;
    ms_info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    auto ms = CreateImageWithMemory(device_, ms_info, MemoryPurpose::kDeviceLocal);
    if (!ms) return fail("multisampled image creation failed");
    ms_image_ = ms->object;
    ms_image_memory_ = ms->memory;
    view_info.image = ms_image_;
    if (f.vkCreateImageView(d, &view_info, nullptr, &ms_image_view_) != VK_SUCCESS) return fail("image view");
  }
  if (depth) {
    // The depth image inherits one sample per pixel from image_info. All attachments of the
    // subpass need the same count, so depth goes only with single-sample drawing, and Draw turns
    // it off otherwise.
    auto depth_info = image_info;
    depth_info.format = VK_FORMAT_D32_SFLOAT;
    depth_info.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    auto depth_image = CreateImageWithMemory(device_, depth_info, MemoryPurpose::kDeviceLocal);
    if (!depth_image) return fail("depth image creation failed");
    depth_image_ = depth_image->object;
    depth_image_memory_ = depth_image->memory;
    view_info.image = depth_image_;
    view_info.format = depth_info.format;
    view_info.subresourceRange.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    if (f.vkCreateImageView(d, &view_info, nullptr, &depth_image_view_) != VK_SUCCESS) return fail("image view");
  }

  // Draw copies from the color image in the transfer source layout without a barrier of its own,
  // so the render pass has to leave the image in that layout.
  VkAttachmentDescription attachment = ClearedColorAttachmentForReadback(image_info.format);
  // Attachments: the single-sample color image, then the multisampled one
  // (resolved into the first) or the depth buffer.
  VkAttachmentDescription attachments[2] = {attachment, attachment};
  VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkAttachmentReference second{1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &reference;
  if (samples > 1) {
    attachments[1].samples = sample_count;
    // The samples are not needed once resolved, so they are not stored. The resolve target, in
    // turn, needs no load because the resolve overwrites it.
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    // Drawing moves to attachment 1 and attachment 0 becomes the resolve target, so image_ holds
    // the final color with or without multisampling.
    subpass.pColorAttachments = &second;
    subpass.pResolveAttachments = &reference;
  } else if (depth) {
    attachments[1].format = VK_FORMAT_D32_SFLOAT;
    // Ends in the layout that the depth copy in Draw names, which saves a separate transition.
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    second.layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    subpass.pDepthStencilAttachment = &second;
  }
  uint32_t attachment_count = samples > 1 || depth ? 2 : 1;
  // Makes the attachment writes, including the resolve and late depth writes, visible to the
  // copies after the pass. The dependency Vulkan adds when none is given has no access for
  // transfer reads.
  VkSubpassDependency dependency{};
  dependency.srcSubpass = 0;
  dependency.dstSubpass = VK_SUBPASS_EXTERNAL;
  dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  dependency.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
  dependency.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  dependency.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  auto pass_info = MakeStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
  pass_info.attachmentCount = attachment_count;
  pass_info.pAttachments = attachments;
  pass_info.subpassCount = 1;
  pass_info.pSubpasses = &subpass;
  pass_info.dependencyCount = 1;
  pass_info.pDependencies = &dependency;
  if (f.vkCreateRenderPass(d, &pass_info, nullptr, &render_pass_) != VK_SUCCESS) return fail("render pass");
  auto fb_info = MakeStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
  fb_info.renderPass = render_pass_;
  // With a single attachment the second view may be null; attachment_count is then 1 and it is not
  // read.
  VkImageView views[2] = {image_view_, samples > 1 ? ms_image_view_ : depth_image_view_};
  fb_info.attachmentCount = attachment_count;
  fb_info.pAttachments = views;
  fb_info.width = n;
  fb_info.height = 1;
  fb_info.layers = 1;
  if (f.vkCreateFramebuffer(d, &fb_info, nullptr, &framebuffer_) != VK_SUCCESS) return fail("framebuffer");

  VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutBinding shared{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, SharedMemoryBindings(device_), stages,
                                      nullptr};
  VkDescriptorSetLayoutBinding uniforms[5];
  for (uint32_t i = 0; i < 5; ++i) uniforms[i] = {i, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, stages, nullptr};
  auto set_info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  set_info.bindingCount = 1;
  set_info.pBindings = &shared;
  if (f.vkCreateDescriptorSetLayout(d, &set_info, nullptr, &set_layouts_[0]) != VK_SUCCESS) return fail("set layout");
  set_info.bindingCount = 5;
  set_info.pBindings = uniforms;
  if (f.vkCreateDescriptorSetLayout(d, &set_info, nullptr, &set_layouts_[1]) != VK_SUCCESS) return fail("set layout");
  // CreateTextures has already set the message, so fail is not used here.
  if (!CreateTextures(c, error)) return false;
  // Set 2 is empty and exists only because the pipeline layout finds sets by position: the
  // textures are at set 3, so something has to fill the place before it.
  set_info.bindingCount = 0;
  if (f.vkCreateDescriptorSetLayout(d, &set_info, nullptr, &set_layouts_[2]) != VK_SUCCESS) return fail("set layout");
  std::vector<VkDescriptorSetLayoutBinding> texture_bindings;
  // Images come first and samplers after them in one run of binding numbers. With 2 images and 1
  // sampler, bindings 0 and 1 are images and 2 is the sampler. Draw writes its descriptors with
  // the same numbering, so the two loops must change together.
  for (uint32_t i = 0; i < c.images.size() + c.samplers.size(); ++i) {
    texture_bindings.push_back({i, i < c.images.size() ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLER, 1,
                                VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
  }
  set_info.bindingCount = uint32_t(texture_bindings.size());
  set_info.pBindings = texture_bindings.data();
  if (f.vkCreateDescriptorSetLayout(d, &set_info, nullptr, &set_layouts_[3]) != VK_SUCCESS) return fail("set layout");
  auto layout_info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  layout_info.setLayoutCount = 4;
  layout_info.pSetLayouts = set_layouts_;
  if (f.vkCreatePipelineLayout(d, &layout_info, nullptr, &pipeline_layout_) != VK_SUCCESS) return fail("layout");

  VkPipelineShaderStageCreateInfo shader_stages[2]{};
  for (uint32_t i = 0; i < 2; ++i) {
    shader_stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    shader_stages[i].stage = i ? VK_SHADER_STAGE_FRAGMENT_BIT : VK_SHADER_STAGE_VERTEX_BIT;
    shader_stages[i].module = i ? ps : vs;
    shader_stages[i].pName = "main";
  }
  // There are no vertex attributes; the vertex shader has to work from its vertex index and the
  // bound buffers.
  auto vertex_input = MakeStruct<VkPipelineVertexInputStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  auto assembly = MakeStruct<VkPipelineInputAssemblyStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  // The four vertices of each draw form a quad of two triangles.
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  VkViewport viewport{0.0f, 0.0f, float(n), 1.0f, 0.0f, 1.0f};
  VkRect2D scissor{{0, 0}, {n, 1}};
  auto viewport_state = MakeStruct<VkPipelineViewportStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  viewport_state.viewportCount = 1;
  viewport_state.pViewports = &viewport;
  viewport_state.scissorCount = 1;
  viewport_state.pScissors = &scissor;
  auto raster = MakeStruct<VkPipelineRasterizationStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.lineWidth = 1.0f;
  auto multisample = MakeStruct<VkPipelineMultisampleStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  multisample.rasterizationSamples = sample_count;
  auto depth_state = MakeStruct<VkPipelineDepthStencilStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
  // Vulkan writes depth only when the depth test is enabled, so the test is on but always passes.
  // The buffer then ends up with the depth of the last fragment drawn to a pixel, not the nearest.
  depth_state.depthTestEnable = VK_TRUE;
  depth_state.depthWriteEnable = VK_TRUE;
  depth_state.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  VkPipelineColorBlendAttachmentState blend_attachment{};
  // Enables all four channels. A zero mask would leave just the clear color in the image.
  blend_attachment.colorWriteMask = 0xF;
  auto blend = MakeStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  blend.attachmentCount = 1;
  blend.pAttachments = &blend_attachment;
  auto pipeline_info = MakeStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  pipeline_info.stageCount = 2;
  pipeline_info.pStages = shader_stages;
  pipeline_info.pVertexInputState = &vertex_input;
  pipeline_info.pInputAssemblyState = &assembly;
  pipeline_info.pViewportState = &viewport_state;
  pipeline_info.pRasterizationState = &raster;
  pipeline_info.pMultisampleState = &multisample;
  pipeline_info.pColorBlendState = &blend;
  if (depth) pipeline_info.pDepthStencilState = &depth_state;
  pipeline_info.layout = pipeline_layout_;
  pipeline_info.renderPass = render_pass_;
  if (f.vkCreateGraphicsPipelines(d, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline_) != VK_SUCCESS) {
    return fail("graphics pipeline");
  }

  // A pool size entry must have a nonzero count, so the image and sampler entries get one extra
  // for the case where the caller supplies none.
  VkDescriptorPoolSize sizes[4] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4},
                                   {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 5},
                                   {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, uint32_t(c.images.size()) + 1},
                                   {VK_DESCRIPTOR_TYPE_SAMPLER, uint32_t(c.samplers.size()) + 1}};
  auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  // The empty set 2 is allocated like the others and counts toward the limit.
  pool_info.maxSets = 4;
  pool_info.poolSizeCount = 4;
  pool_info.pPoolSizes = sizes;
  if (f.vkCreateDescriptorPool(d, &pool_info, nullptr, &descriptor_pool_) != VK_SUCCESS) return fail("pool");
  auto command_pool_info = MakeStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  // The command buffers must go to a queue of this family, which is the one Draw acquires.
  command_pool_info.queueFamilyIndex = device_.queue_family_graphics_compute;
  if (f.vkCreateCommandPool(d, &command_pool_info, nullptr, &command_pool_) != VK_SUCCESS) return fail("command pool");
  // The fence starts unsignaled and is created last. Destroy uses it as the sign that work may
  // have been submitted, so a new step that submits work must not come before it.
  auto fence_info = MakeStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  if (f.vkCreateFence(d, &fence_info, nullptr, &fence_) != VK_SUCCESS) return fail("fence");
  return true;
}

// Releases whatever exists, including what a half-finished Create left, and resets each handle so
// that a repeated call does nothing. Both Draw and the destructor rely on that.
void TranslatedPointRig::Destroy() {
  const DeviceFunctions& f = device_.functions;
  VkDevice d = device_.device;
  if (fence_) {
    // The driver's own threads finish with the submission before anything
    // it used goes away.
    auto queue = const_cast<VulkanLogicalDevice&>(device_).AcquireQueue(device_.queue_family_graphics_compute, 0);
    f.vkQueueWaitIdle(queue.queue);
  }
  // Destroying the command pool and the descriptor pool also frees the command buffer and the sets
  // taken from them, so Draw does not keep those in members.
  if (fence_) f.vkDestroyFence(d, fence_, nullptr);
  if (command_pool_) f.vkDestroyCommandPool(d, command_pool_, nullptr);
  if (descriptor_pool_) f.vkDestroyDescriptorPool(d, descriptor_pool_, nullptr);
  if (pipeline_) f.vkDestroyPipeline(d, pipeline_, nullptr);
  if (pipeline_layout_) f.vkDestroyPipelineLayout(d, pipeline_layout_, nullptr);
  for (VkDescriptorSetLayout& l : set_layouts_) {
    if (l) f.vkDestroyDescriptorSetLayout(d, l, nullptr);
    l = VK_NULL_HANDLE;
  }
  for (Texture& t : textures_) {
    // The null checks matter here because a texture can be stored without a view.
    if (t.view) f.vkDestroyImageView(d, t.view, nullptr);
    if (t.image) f.vkDestroyImage(d, t.image, nullptr);
    if (t.memory) f.vkFreeMemory(d, t.memory, nullptr);
  }
  textures_.clear();
  // No null check is needed, as a sampler is stored only after it was created.
  for (VkSampler sampler : samplers_) f.vkDestroySampler(d, sampler, nullptr);
  samplers_.clear();
  if (framebuffer_) f.vkDestroyFramebuffer(d, framebuffer_, nullptr);
  if (render_pass_) f.vkDestroyRenderPass(d, render_pass_, nullptr);
  // Views go before their images and images before the memory bound to them, so nothing refers to
  // an object that is already gone.
  for (VkImageView* v : {&image_view_, &ms_image_view_, &depth_image_view_}) {
    if (*v) f.vkDestroyImageView(d, *v, nullptr);
    *v = VK_NULL_HANDLE;
  }
  for (VkImage* i : {&image_, &ms_image_, &depth_image_}) {
    if (*i) f.vkDestroyImage(d, *i, nullptr);
    *i = VK_NULL_HANDLE;
  }
  for (VkDeviceMemory* m : {&image_memory_, &ms_image_memory_, &depth_image_memory_}) {
    if (*m) f.vkFreeMemory(d, *m, nullptr);
    *m = VK_NULL_HANDLE;
  }
  for (Buffer* b : {&uniforms_, &shared_memory_, &readback_, &depth_readback_, &staging_}) {
    if (b->buffer) f.vkDestroyBuffer(d, b->buffer, nullptr);
    if (b->memory) f.vkFreeMemory(d, b->memory, nullptr);
    *b = {};
  }
  fence_ = VK_NULL_HANDLE;
  command_pool_ = VK_NULL_HANDLE;
  descriptor_pool_ = VK_NULL_HANDLE;
  pipeline_ = VK_NULL_HANDLE;
  pipeline_layout_ = VK_NULL_HANDLE;
  framebuffer_ = VK_NULL_HANDLE;
  render_pass_ = VK_NULL_HANDLE;
  image_view_ = VK_NULL_HANDLE;
  image_ = VK_NULL_HANDLE;
  image_memory_ = VK_NULL_HANDLE;
}

// Draws and reads back in one blocking call; element i of the result is the pixel at x = i.
// Nothing is reused between calls, so each one pays for pipeline creation. On failure it returns
// nullopt with a message, and since the outputs are filled one after another, depth_out may
// already be written when the guest memory read fails.
std::optional<std::vector<std::array<float, 4>>> TranslatedPointRig::Draw(VkShaderModule vs, VkShaderModule ps,
                                                                          uint32_t n, const PointRigConstants& c,
                                                                          std::string* error,
                                                                          std::vector<uint32_t>* guest_memory_out,
                                                                          std::vector<float>* depth_out) {
  Destroy();
  // A depth request together with multisampling is dropped without an error, and depth_out then
  // stays as the caller passed it.
  bool depth = c.depth && c.samples == 1;
  if (!Create(n, vs, ps, c.samples, depth, c, error)) return std::nullopt;
  const DeviceFunctions& f = device_.functions;
  VkDevice d = device_.device;

  void* mapped = nullptr;
  if (!UploadRigConstants(device_, uniforms_.memory, shared_memory_.memory, c)) {
    *error = "map";
    return std::nullopt;
  }

  VkDescriptorSet sets[4];
  auto alloc = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  alloc.descriptorPool = descriptor_pool_;
  alloc.descriptorSetCount = 4;
  alloc.pSetLayouts = set_layouts_;
  if (f.vkAllocateDescriptorSets(d, &alloc, sets) != VK_SUCCESS) {
    *error = "descriptor sets";
    return std::nullopt;
  }
  // Fills sets 0 and 1. Set 2 has no bindings, and set 3 is written by the loop below.
  WriteRigBufferDescriptors(device_, sets[0], sets[1], shared_memory_.buffer, uniforms_.buffer);
  // Sized up front because the writes keep pointers to its elements; growing it in the loop could
  // move them.
  std::vector<VkDescriptorImageInfo> image_infos(textures_.size() + samplers_.size());
  std::vector<VkWriteDescriptorSet> texture_writes;
  for (uint32_t i = 0; i < image_infos.size(); ++i) {
    bool is_image = i < textures_.size();
    // One descriptor type uses only the view and layout, the other only the sampler, so the unused
    // handle is null. With 2 images, entry 2 takes samplers_[0].
    image_infos[i] = {is_image ? VK_NULL_HANDLE : samplers_[i - textures_.size()],
                      is_image ? textures_[i].view : VK_NULL_HANDLE, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    auto w = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    w.dstSet = sets[3];
    w.dstBinding = i;
    w.descriptorCount = 1;
    w.descriptorType = is_image ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLER;
    w.pImageInfo = &image_infos[i];
    texture_writes.push_back(w);
  }
  if (!texture_writes.empty()) {
    f.vkUpdateDescriptorSets(d, uint32_t(texture_writes.size()), texture_writes.data(), 0, nullptr);
  }

  VkCommandBuffer cmd;
  auto cmd_alloc = MakeStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  cmd_alloc.commandPool = command_pool_;
  cmd_alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cmd_alloc.commandBufferCount = 1;
  if (f.vkAllocateCommandBuffers(d, &cmd_alloc, &cmd) != VK_SUCCESS) {
    *error = "command buffer";
    return std::nullopt;
  }
  auto begin = MakeStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  f.vkBeginCommandBuffer(cmd, &begin);
  RecordTextureUploads(cmd, c);
  VkClearValue clear[2]{};
  // The clear value is a union, and with multisampling entry 1 clears the multisampled color
  // image. Setting the depth only when there is a depth buffer keeps that color at zero.
  if (depth) clear[1].depthStencil.depth = 1.0f;
  auto pass_begin = MakeStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
  pass_begin.renderPass = render_pass_;
  pass_begin.framebuffer = framebuffer_;
  pass_begin.renderArea = {{0, 0}, {n, 1}};
  // Two values are passed even with one attachment; Vulkan ignores the surplus entry.
  pass_begin.clearValueCount = 2;
  pass_begin.pClearValues = clear;
  f.vkCmdBeginRenderPass(cmd, &pass_begin, VK_SUBPASS_CONTENTS_INLINE);
  f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
  f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 4, sets, 0, nullptr);
  // Each point is a draw of its own, so no triangles connect neighboring strips. The first vertex
  // is 4 * i: point 3 gets vertex indices 12 to 15, from which the shader can derive the point and
  // the corner.
  for (uint32_t i = 0; i < n; ++i) f.vkCmdDraw(cmd, 4, 1, 4 * i, 0);
  f.vkCmdEndRenderPass(cmd);
  VkBufferImageCopy region{};
  // The region's row length stays zero, which means tightly packed, so the buffer can be copied
  // straight into the output vector.
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {n, 1, 1};
  f.vkCmdCopyImageToBuffer(cmd, image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_.buffer, 1, &region);
  if (depth) {
    // The rest of the region is kept, as both images are n by 1 with a single level and layer.
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    f.vkCmdCopyImageToBuffer(cmd, depth_image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, depth_readback_.buffer, 1, &region);
  }
  auto barrier = MakeStruct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  // Two kinds of writes must reach the host: the copies into the readback buffers and what the
  // shaders stored to guest memory. That is why the source stages below name the transfer, vertex
  // and fragment stages.
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.srcAccessMask |= VK_ACCESS_SHADER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                         VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0,
                         nullptr);
  f.vkEndCommandBuffer(cmd);
  auto submit = MakeStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  {
    auto queue = const_cast<VulkanLogicalDevice&>(device_).AcquireQueue(device_.queue_family_graphics_compute, 0);
    // If the submission fails, the fence will never signal, so returning here avoids waiting on it
    // forever.
    if (f.vkQueueSubmit(queue.queue, 1, &submit, fence_) != VK_SUCCESS) {
      *error = "submit";
      return std::nullopt;
    }
  }
  // There is no time limit, so a shader that never ends blocks the caller unless the driver
  // reports the device as lost.
  if (f.vkWaitForFences(d, 1, &fence_, VK_TRUE, UINT64_MAX) != VK_SUCCESS) {
    *error = "wait";
    return std::nullopt;
  }
  std::vector<std::array<float, 4>> out(n);
  if (f.vkMapMemory(d, readback_.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
    *error = "map readback";
    return std::nullopt;
  }
  // The CPU may hold stale data for memory that is not coherent, so each buffer is invalidated
  // after mapping and before its copy. The same structure serves the later reads with only the
  // memory changed.
  auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
  range.memory = readback_.memory;
  range.size = VK_WHOLE_SIZE;
  f.vkInvalidateMappedMemoryRanges(d, 1, &range);
  std::memcpy(out.data(), mapped, size_t(n) * 16);
  f.vkUnmapMemory(d, readback_.memory);
  // Passing no depth_out skips this read, although the depth image is still drawn and copied.
  if (depth && depth_out) {
    if (f.vkMapMemory(d, depth_readback_.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
      *error = "map depth";
      return std::nullopt;
    }
    range.memory = depth_readback_.memory;
    f.vkInvalidateMappedMemoryRanges(d, 1, &range);
    depth_out->resize(n);
    std::memcpy(depth_out->data(), mapped, size_t(n) * 4);
    f.vkUnmapMemory(d, depth_readback_.memory);
  }
  // Returns the whole guest buffer, including the uploaded words the shaders did not change, so a
  // caller can compare it with its input.
  if (guest_memory_out) {
    if (f.vkMapMemory(d, shared_memory_.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
      *error = "map guest memory";
      return std::nullopt;
    }
    range.memory = shared_memory_.memory;
    f.vkInvalidateMappedMemoryRanges(d, 1, &range);
    guest_memory_out->resize(kGuestMemoryWords);
    std::memcpy(guest_memory_out->data(), mapped, kSharedMemorySize);
    f.vkUnmapMemory(d, shared_memory_.memory);
  }
  return out;
}

}  // namespace qel::gpu::vulkan::testing
