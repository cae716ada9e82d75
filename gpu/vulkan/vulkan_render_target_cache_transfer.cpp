// Host render target path: ownership transfers between render targets that
// share EDRAM tiles, the host depth store, and the dumps of render targets
// into the EDRAM buffer before resolves.

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "gpu/core/formats.h"
#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {

using xenos::ColorRenderTargetFormat;
using xenos::DepthRenderTargetFormat;

namespace {

// Depth targets name both depth and stencil because a Vulkan barrier on a combined depth/stencil
// image has to cover the two aspects together, unless separate layouts are enabled.
VkImageAspectFlags AspectsOf(const RenderTarget& target) {
  return target.key().is_depth() ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                 : VK_IMAGE_ASPECT_COLOR_BIT;
}

}  // namespace

// The payload is a 24-byte header followed by the constant data: the layout handle at byte 0, then
// stages, offset and size at bytes 8 to 19, with bytes 20 to 23 left unwritten. A 4-byte constant
// therefore takes 28 bytes. The data is copied at once, so callers can pass the address of a local
// variable.
void RecordPushConstants(RecordedCommandList& commands, VkPipelineLayout layout, VkShaderStageFlags stages,
                         uint32_t offset, const void* data, uint32_t size) {
  auto* push = static_cast<uint8_t*>(commands.AppendCommand(RecordedCommandList::Command::kVkPushConstants, 24 + size));
  const uint32_t header[3] = {stages, offset, size};
  std::memcpy(push, &layout, sizeof(layout));
  std::memcpy(push + 8, header, sizeof(header));
  std::memcpy(push + 24, data, size);
}

// The Z group count is fixed at 1, since the compute work recorded here covers two-dimensional
// rectangles.
void RecordDispatch(RecordedCommandList& commands, uint32_t x, uint32_t y) {
  const uint32_t groups[3] = {x, y, 1};
  std::memcpy(commands.AppendCommand(RecordedCommandList::Command::kVkDispatch, sizeof(groups)), groups,
              sizeof(groups));
}

// Gathers the device and configuration choices that the generated shaders depend on. None of them
// is part of the shader or pipeline cache keys, so if one changes, the objects already cached no
// longer match and have to go through DestroyGeneratedPipelines first.
RenderTargetShaderOptions VulkanRenderTargetCache::GetShaderOptions() const {
  RenderTargetShaderOptions options;
  options.scale_x = draw_resolution_scale_x();
  options.scale_y = draw_resolution_scale_y();
  options.msaa_2x_attachments_supported = choice_.msaa_2x_attachments_supported;
  // A missing device gives false here and for stencil export, so the options can be built before
  // the device is set.
  options.sample_rate_shading = device_ && device_->sampleRateShading;
  options.stencil_export = device_ && device_->ext_VK_EXT_shader_stencil_export;
  options.gamma_as_unorm16 = gamma_as_unorm16_;
  options.r16g16_snorm_as_sfloat = choice_.r16g16_snorm_as_sfloat;
  options.r16g16b16a16_snorm_as_sfloat = choice_.r16g16b16a16_snorm_as_sfloat;
  options.depth_float24_round = depth_float24_round_;
  // The sample index is the base-2 logarithm of the sample count, 0 to 2 for 1, 2 and 4 samples.
  // Each integer-typed transfer format sets the bit of its format number, so format 5 with 4
  // samples sets bit 0x20 in integer_transfer_formats[2].
  for (uint32_t samples = 0; samples < 3; ++samples) {
    for (uint32_t format = 0; format < 16; ++format) {
      bool integer = false;
      GetColorTransferFormat(ColorRenderTargetFormat(format), samples, &integer);
      if (integer) options.integer_transfer_formats[samples] |= uint16_t(1u << format);
    }
  }
  return options;
}

// Shaders are built on first use and cached by key. A failed creation is cached as a null handle
// too, so it is logged once and not retried on later draws; callers must check for null.
VkShaderModule VulkanRenderTargetCache::GetOwnershipTransferShader(OwnershipTransferShaderKey key) {
  if (const auto found = transfer_shaders_.find(key.key); found != transfer_shaders_.end()) return found->second;
  const std::vector<uint32_t> code = BuildOwnershipTransferShader(key, GetShaderOptions());
  // The binary is written out before the driver sees it, so a shader that fails to create can
  // still be inspected.
  if (const std::string& folder = settings().dump_shaders.Get(); !folder.empty()) {
    DumpSpirvBinary(folder, fmt::format("transfer_{:08X}", key.key), code);
  }
  auto info = MakeStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  // Vulkan takes the code size in bytes, while the vector counts 32-bit words.
  info.codeSize = code.size() * sizeof(uint32_t);
  info.pCode = code.data();
  VkShaderModule module = VK_NULL_HANDLE;
  if (command_processor_.dfn().vkCreateShaderModule(device_->device, &info, nullptr, &module) != VK_SUCCESS) {
    // The handle is reset because its content can't be relied on after a failed call, and null is
    // what marks a failure in the cache.
    module = VK_NULL_HANDLE;
    QEL_LOG(g_log, log::kError,
            "VulkanRenderTargetCache: Failed to create the render target ownership transfer shader 0x{:08X}", key.key);
  }
  transfer_shaders_.emplace(key.key, module);
  return module;
}

// Packs two keys into one: the low 32 bits are the render pass key, the high 32 bits the transfer
// shader key. Element 0 of the result is usable whenever the pointer is not null. Elements 1 to 3
// are filled only when a multisampled destination has to be drawn one sample at a time, and the
// caller must then draw with each of them.
const std::array<VkPipeline, 4>* VulkanRenderTargetCache::GetOwnershipTransferPipelines(uint64_t key) {
  // An entry whose first pipeline is null records an earlier failure, which is reported as a null
  // pointer without another attempt.
  if (const auto found = transfer_pipelines_.find(key); found != transfer_pipelines_.end()) {
    return found->second[0] ? &found->second : nullptr;
  }
  const RenderPassKey pass_key{uint32_t(key)};
  const OwnershipTransferShaderKey shader_key{uint32_t(key >> 32)};
  // Stores an all-null array, the failure mark tested at the top of the function, so that a broken
  // key costs one lookup from then on.
  const auto fail = [&]() -> const std::array<VkPipeline, 4>* {
    transfer_pipelines_.emplace(key, std::array<VkPipeline, 4>{});
    return nullptr;
  };
  const bool dynamic_rendering = command_processor_.UsesDynamicRendering();
  // With dynamic rendering the attachment formats are chained to the pipeline instead, so a null
  // render pass is an error only without it.
  const VkRenderPass render_pass = dynamic_rendering ? VK_NULL_HANDLE : GetRenderPass(pass_key);
  const VkShaderModule fragment = GetOwnershipTransferShader(shader_key);
  if ((!dynamic_rendering && !render_pass) || !fragment) return fail();

  const OwnershipTransferMode mode = shader_key.mode();
  const TransferModeInfo mode_info = kTransferModes[uint32_t(mode)];
  const uint32_t dest_samples = shader_key.dest_samples();
  // Without sample rate shading, a fragment shader can't be made to run for every sample. Each
  // sample then gets its own pipeline, which restricts coverage to that sample and tells the
  // shader its index through a specialization constant.
  const bool per_sample = dest_samples && !device_->sampleRateShading;
  const bool native_2x = choice_.msaa_2x_attachments_supported;

  uint32_t sample_value = 0;
  const VkSpecializationMapEntry map_entry = {0, 0, sizeof(uint32_t)};
  // The specialization data points at the local sample_value, not at a copy. Changing that
  // variable between pipeline creations below is what gives each pipeline its own sample index.
  VkSpecializationInfo specialization = {1, &map_entry, sizeof(uint32_t), &sample_value};
  VkPipelineShaderStageCreateInfo stages[2] = {
      MakeStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
      MakeStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = transfer_vertex_shader_;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment;
  stages[1].pName = "main";
  if (per_sample) stages[1].pSpecializationInfo = &specialization;

  // Vertices are two tightly packed floats, 8 bytes each, matching the corners that
  // RunTransfersAndResolveClears writes.
  const VkVertexInputBindingDescription binding = {0, 8, VK_VERTEX_INPUT_RATE_VERTEX};
  const VkVertexInputAttributeDescription attribute = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
  auto vertex_input = MakeStruct<VkPipelineVertexInputStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  vertex_input.vertexBindingDescriptionCount = 1;
  vertex_input.pVertexBindingDescriptions = &binding;
  vertex_input.vertexAttributeDescriptionCount = 1;
  vertex_input.pVertexAttributeDescriptions = &attribute;
  auto input_assembly = MakeStruct<VkPipelineInputAssemblyStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  input_assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  auto viewport = MakeStruct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  // Only the counts are given, because the viewport and scissor rectangles themselves are dynamic
  // state.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  auto rasterization = MakeStruct<VkPipelineRasterizationStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  rasterization.polygonMode = VK_POLYGON_MODE_FILL;
  rasterization.cullMode = VK_CULL_MODE_NONE;
  rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  rasterization.lineWidth = 1.0f;
  // Starts at sample 0, which agrees with the initial sample_value of 0, so the first per-sample
  // pipeline needs no special setup. It must stay alive until the last creation call because the
  // multisample state points at it.
  VkSampleMask sample_mask = 1;
  auto multisample = MakeStruct<VkPipelineMultisampleStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  // When 2-sample attachments are unsupported, a 2-sample target is backed by a 4-sample image,
  // and the pipeline has to match the image. So dest_samples 1 gives 2 samples with native support
  // and 4 without, while 0 and 2 give 1 and 4 either way.
  multisample.rasterizationSamples = dest_samples == 1 && !native_2x ? VK_SAMPLE_COUNT_4_BIT
                                                                     : VkSampleCountFlagBits(1u << dest_samples);
  if (dest_samples && !per_sample) {
    multisample.sampleShadingEnable = VK_TRUE;
    // A minimum fraction of 1.0 forces one shader invocation per covered sample, letting each
    // sample fetch its own source value in a single draw.
    multisample.minSampleShading = 1.0f;
    if (dest_samples == 1 && !native_2x) {
      // Only samples 0 and 3 of the 4-sample image hold data of an emulated 2-sample target, so
      // the other two are masked out.
      sample_mask = 0b1001;
      multisample.pSampleMask = &sample_mask;
    }
  } else if (per_sample) {
    multisample.pSampleMask = &sample_mask;
  }
  const bool writes_depth = mode_info.output == TransferOutput::kDepth;
  const bool stencil_bit = mode_info.output == TransferOutput::kStencilBit;
  auto depth_stencil = MakeStruct<VkPipelineDepthStencilStateCreateInfo>(
      VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
  if (writes_depth) {
    // Depth writes take effect only while the depth test is enabled, hence a test even when the
    // comparison always passes. The not-equal comparison instead skips writes of a depth that is
    // already in place.
    depth_stencil.depthTestEnable = VK_TRUE;
    depth_stencil.depthWriteEnable = VK_TRUE;
    depth_stencil.depthCompareOp =
        settings().depth_transfer_not_equal_test.Get() ? VK_COMPARE_OP_NOT_EQUAL : VK_COMPARE_OP_ALWAYS;
  }
  // Stencil is written either one bit at a time or, with stencil export, together with depth by
  // the same draw.
  if (stencil_bit || (writes_depth && device_->ext_VK_EXT_shader_stencil_export)) {
    depth_stencil.stencilTestEnable = VK_TRUE;
    // Replacing on depth failure matters with the not-equal depth test: a pixel whose depth is
    // unchanged fails that test but may still need new stencil. The reference of 0xFF supplies a
    // one for whichever bit the dynamic write mask selects; with export the shader's value takes
    // its place.
    depth_stencil.front = {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_REPLACE, VK_COMPARE_OP_ALWAYS,
                           0, 0xFF, 0xFF};
    depth_stencil.back = depth_stencil.front;
  }
  const bool color_mode = mode_info.output == TransferOutput::kColor;
  uint32_t attachment_count = 0;
  // The count is the highest used slot plus one, not the number of used slots: slots 0 and 2 alone
  // give 3, with slot 1 as an unused gap.
  for (uint32_t i = 0; i < 4; ++i) {
    if (pass_key.color_used(i)) attachment_count = i + 1;
  }
  std::array<VkPipelineColorBlendAttachmentState, 4> blend_attachments{};
  // Every other slot keeps a zero write mask, so a transfer can't alter attachments that merely
  // share the pass. Depth and stencil modes leave all color masks at zero.
  if (color_mode && shader_key.dest_attachment() < attachment_count) {
    blend_attachments[shader_key.dest_attachment()].colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  }
  auto blend = MakeStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  blend.attachmentCount = attachment_count;
  blend.pAttachments = blend_attachments.data();
  const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                           VK_DYNAMIC_STATE_STENCIL_WRITE_MASK};
  auto dynamic = MakeStruct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
  // The stencil write mask is last in the array, so a count of 2 leaves it out. Modes that don't
  // cycle through stencil bits then use the static 0xFF mask and needn't set it while recording.
  dynamic.dynamicStateCount = stencil_bit ? 3 : 2;
  dynamic.pDynamicStates = dynamic_states;

  // Declared outside the branch because the rendering info keeps a pointer to it until the
  // pipelines are created.
  VkFormat color_format = VK_FORMAT_UNDEFINED;
  auto rendering = MakeStruct<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
  if (dynamic_rendering) {
    if (pass_key.depth_used()) {
      // Depth and stencil live in one combined image, so both attachments must name the same
      // format.
      rendering.depthAttachmentFormat = GetDepthHostFormat(pass_key.depth_format());
      rendering.stencilAttachmentFormat = rendering.depthAttachmentFormat;
    } else {
      color_format = GetColorTransferFormat(pass_key.color_format(0), pass_key.msaa_samples());
      rendering.colorAttachmentCount = 1;
      rendering.pColorAttachmentFormats = &color_format;
    }
  }

  auto info = MakeStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  if (dynamic_rendering) info.pNext = &rendering;
  // The first per-sample pipeline is the parent of the others, and Vulkan requires a parent to be
  // created with this flag.
  info.flags = per_sample ? VK_PIPELINE_CREATE_ALLOW_DERIVATIVES_BIT : 0;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &input_assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &rasterization;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth_stencil;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = transfer_pipeline_layouts_[mode_info.layout];
  info.renderPass = render_pass;
  info.subpass = 0;
  // The parent is given by handle, and Vulkan requires the index to be -1 in that case.
  info.basePipelineIndex = -1;

  const DeviceFunctions& dfn = command_processor_.dfn();
  std::array<VkPipeline, 4> pipelines{};
  if (dfn.vkCreateGraphicsPipelines(device_->device, VK_NULL_HANDLE, 1, &info, nullptr, &pipelines[0]) !=
      VK_SUCCESS) {
    QEL_LOG(g_log, log::kError,
            "VulkanRenderTargetCache: Failed to create the render target ownership transfer pipeline for render pass "
            "0x{:08X}, shader 0x{:08X}",
            pass_key.key, shader_key.key);
    return fail();
  }
  if (per_sample) {
    // Only the specialized sample index and the sample mask differ from the parent; everything
    // else in the create info is reused.
    info.flags = VK_PIPELINE_CREATE_DERIVATIVE_BIT;
    info.basePipelineHandle = pipelines[0];
    // 2x on a 4x image uses its samples 0 and 3.
    const std::vector<uint32_t> samples =
        dest_samples == 1 ? std::vector<uint32_t>{native_2x ? 1u : 3u} : std::vector<uint32_t>{1, 2, 3};
    // Slots are filled in order and are not indexed by sample number. For 2 samples on a 4-sample
    // image, slot 1 holds the pipeline for sample 3 with mask 0b1000; for 4 samples, slots 1 to 3
    // hold samples 1 to 3.
    for (uint32_t i = 0; i < samples.size(); ++i) {
      sample_value = samples[i];
      sample_mask = 1u << sample_value;
      if (dfn.vkCreateGraphicsPipelines(device_->device, VK_NULL_HANDLE, 1, &info, nullptr, &pipelines[1 + i]) !=
          VK_SUCCESS) {
        QEL_LOG(g_log, log::kError,
                "VulkanRenderTargetCache: Failed to create the render target ownership transfer pipeline for render "
                "pass 0x{:08X}, shader 0x{:08X}, sample {}",
                pass_key.key, shader_key.key, sample_value);
        // A partial set would leave some samples untransferred, so everything created so far is
        // destroyed and the whole key is cached as failed.
        for (VkPipeline& pipeline : pipelines) {
          if (pipeline) dfn.vkDestroyPipeline(device_->device, pipeline, nullptr);
        }
        return fail();
      }
    }
  }
  return &transfer_pipelines_.emplace(key, pipelines).first->second;
}

// Moves a target from its tracked usage to a new one. The barrier must be queued before SetUsage,
// since it takes its source stages, access and layout from the tracked values. The barrier is only
// queued here, so compute work that depends on it needs FlushBarriers before its dispatch.
void VulkanRenderTargetCache::TransitionTarget(VulkanRenderTarget& target, VkPipelineStageFlags stages,
                                               VkAccessFlags access, VkImageLayout layout) {
  command_processor_.QueueImageBarrier(target.image(),
                                       {AspectsOf(target), 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS},
                                       target.current_stage_mask(), stages, target.current_access_mask(), access,
                                       target.current_layout(), layout);
  target.SetUsage(stages, access, layout);
}

void VulkanRenderTargetCache::TransitionToShaderRead(VulkanRenderTarget& target, VkPipelineStageFlags stages) {
  TransitionTarget(target, stages, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

// Copies a depth target's own host depth into the EDRAM buffer for the transfers that need it
// while writing to that same target. The image is about to become the attachment being written, so
// the transfer shader reads the saved copy instead. Sets stored when there was something to save,
// which tells the caller to make the buffer readable by fragment shaders.
void VulkanRenderTargetCache::StoreHostDepth(VulkanRenderTarget& target, const std::vector<Transfer>& transfers,
                                             const Transfer::Rectangle* cutout, bool& stored) {
  RecordedCommandList& commands = command_processor_.command_list();
  const RenderTargetKey key = target.key();
  const VkPipeline pipeline = host_depth_store_pipeline(key.msaa_samples());
  for (const Transfer& transfer : transfers) {
    // Host depth that belongs to another target is sampled directly from its image later, so only
    // transfers naming this target count.
    if (transfer.host_depth_source != &target || !pipeline) continue;
    // Bindings, the per-target constant and the barriers are shared by all rectangles, so they are
    // set up once, and not at all if no transfer needs them.
    if (!stored) {
      stored = true;
      command_processor_.BindExternalComputePipeline(pipeline);
      const VkDescriptorSet sets[2] = {edram_descriptor_set_, target.GetDescriptorSet()};
      commands.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, host_depth_store_pipeline_layout_, 0, 2, sets,
                                        0, nullptr);
      const uint32_t constant =
          GetHostDepthStoreRenderTargetConstant(key.pitch_tiles_at_32bpp(), choice_.msaa_2x_attachments_supported);
      // The per-target constant sits at offset 4 and the per-rectangle one at offset 0, so the
      // loop below can update the latter alone.
      RecordPushConstants(commands, host_depth_store_pipeline_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 4, &constant, 4);
      SwitchEdramAccessState(EdramAccessState::kComputeShaderWrite);
      TransitionToShaderRead(target, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    }
    // Cutting the cleared area out can split one tile range into several rectangles, or leave
    // none, hence the larger bound.
    Transfer::Rectangle rectangles[Transfer::kMaxRectanglesWithCutout];
    const uint32_t count = transfer.GetRectangles(key.base_tiles(), key.pitch_tiles_at_32bpp(), key.msaa_samples(),
                                                  false, rectangles, cutout);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t constant = 0, groups_x = 0, groups_y = 0;
      GetHostDepthStoreRectangleDispatch(rectangles[i], key.msaa_samples(), constant, groups_x, groups_y);
      RecordPushConstants(commands, host_depth_store_pipeline_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, &constant, 4);
      // The barriers queued during setup must be in the command list before the dispatch that
      // relies on them.
      command_processor_.FlushBarriers(true);
      RecordDispatch(commands, groups_x, groups_y);
      RaiseEdramWriteState(EdramWriteState::kWrittenUnordered);
    }
  }
}

// Brings each target up to date with tiles last owned by other targets, then optionally clears one
// rectangle in all of them. Own host depth is saved first, barriers are batched next, and then
// each target gets its own pass: transfers are sorted into groups, drawn, and followed by the
// clear. The transfers and clear_values arrays run parallel to targets, and a depth target is
// expected in slot 0. The clear needs both its values and its rectangle; with either one null only
// the transfers run.
void VulkanRenderTargetCache::RunTransfersAndResolveClears(uint32_t target_count, RenderTarget* const* targets,
                                                           const std::vector<Transfer>* transfers,
                                                           const uint64_t* clear_values,
                                                           const Transfer::Rectangle* clear_rectangle) {
  const bool clear = clear_values && clear_rectangle;
  // Pixels about to be cleared would be overwritten anyway, so the transfers leave that rectangle
  // out.
  const Transfer::Rectangle* cutout = clear ? clear_rectangle : nullptr;
  // A target without transfers still needs a pass when there is a clear.
  const auto active = [&](uint32_t i) { return targets[i] && (!transfers[i].empty() || clear); };
  RecordedCommandList& commands = command_processor_.command_list();
  const uint32_t sx = draw_resolution_scale_x(), sy = draw_resolution_scale_y();
  const bool stencil_export = device_->ext_VK_EXT_shader_stencil_export;

  // Depth whose own host depth must survive goes to the EDRAM buffer first.
  bool stored = false;
  if (target_count && targets[0] && targets[0]->key().is_depth()) {
    StoreHostDepth(static_cast<VulkanRenderTarget&>(*targets[0]), transfers[0], cutout, stored);
  }

  // Barriers batched before the first pass.
  const auto is_earlier_source = [&](uint32_t i, const RenderTarget* target) {
    for (uint32_t j = 0; j < i; ++j) {
      if (!targets[j]) continue;
      for (const Transfer& transfer : transfers[j]) {
        if (transfer.source == target || transfer.host_depth_source == target) return true;
      }
    }
    return false;
  };
  // Tells whether an earlier pass draws to this image. Making it readable now would be undone by
  // that pass, so its transition is left to the loop that prepares the reading pass.
  const auto is_earlier_target = [&](uint32_t i, const RenderTarget* target, bool with_transfers) {
    for (uint32_t j = 0; j < i; ++j) {
      if (targets[j] == target && (!with_transfers || !transfers[j].empty())) return true;
    }
    return false;
  };
  for (uint32_t i = 0; i < target_count; ++i) {
    if (!active(i)) continue;
    if (!is_earlier_source(i, targets[i])) TransitionToAttachment(static_cast<VulkanRenderTarget&>(*targets[i]));
    for (const Transfer& transfer : transfers[i]) {
      if (!is_earlier_target(i, transfer.source, true)) {
        TransitionToShaderRead(static_cast<VulkanRenderTarget&>(*transfer.source), VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
      }
      // A target that is its own host depth source is skipped, because its depth is read from the
      // EDRAM buffer while the image is the attachment.
      if (transfer.host_depth_source && transfer.host_depth_source != targets[i] &&
          !is_earlier_target(i, transfer.host_depth_source, false)) {
        TransitionToShaderRead(static_cast<VulkanRenderTarget&>(*transfer.host_depth_source),
                               VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
      }
    }
  }
  if (stored) SwitchEdramAccessState(EdramAccessState::kFragmentShaderRead);

  // Targets are handled strictly in order, so a later target can read what an earlier pass has
  // just written. The barriers are requested again in this loop, as an image may have changed
  // roles since the batch above.
  for (uint32_t j = 0; j < target_count; ++j) {
    if (!active(j)) continue;
    auto& target = static_cast<VulkanRenderTarget&>(*targets[j]);
    const RenderTargetKey key = target.key();
    const bool depth = key.is_depth();
    TransitionToAttachment(target);
    // The key starts with the sample count alone and then gets a single attachment: depth in
    // framebuffer slot 0 or color in slot 1.
    RenderPassKey pass_key{key.msaa_samples()};
    const RenderTarget* slots[5] = {};
    if (depth) {
      pass_key.SetDepth(DepthRenderTargetFormat(key.resource_format() & 1));
      slots[0] = &target;
    } else {
      pass_key.SetColor(0, ColorRenderTargetFormat(key.resource_format()));
      pass_key.key |= 1u << 24;
      slots[1] = &target;
    }
    const VkRenderPass render_pass = GetRenderPass(pass_key);
    if (!render_pass) continue;
    const Framebuffer* framebuffer = GetFramebuffer(pass_key, key.pitch_tiles_at_32bpp(), slots);
    if (!framebuffer) continue;
    const uint32_t dest_pitch = key.GetPitchTiles();
    const bool dest_64bpp = key.Is64bpp();

    // The invocations of both passes, sorted so that equal keys and sources
    // draw together.
    transfer_invocations_.clear();
    // Without stencil export a fragment shader can't output stencil, so a depth target needs a
    // second pass over its transfers that writes stencil bit by bit. Color targets, and depth
    // targets with export, need one.
    const uint32_t passes = depth && !stencil_export ? 2 : 1;
    bool stencil_rectangles = false;
    // The sort indices are stored in the targets themselves, so values left from the previous pass
    // or an earlier use must be reset before numbering starts. The second pass renumbers the same
    // sources, so the sort below sees a valid index for the invocations of both passes.
    for (uint32_t pass = 0; pass < passes; ++pass) {
      for (const Transfer& transfer : transfers[j]) {
        static_cast<VulkanRenderTarget&>(*transfer.source).temporary_sort_index = -1;
        if (transfer.host_depth_source) {
          static_cast<VulkanRenderTarget&>(*transfer.host_depth_source).temporary_sort_index = -1;
        }
      }
      int32_t next_sort_index = 0;
      for (const Transfer& transfer : transfers[j]) {
        auto& source = static_cast<VulkanRenderTarget&>(*transfer.source);
        // Host depth affects only the depth output, so the stencil pass drops it, which also lets
        // more of its transfers share one draw.
        RenderTarget* host_depth_source = pass == 0 ? transfer.host_depth_source : nullptr;
        if (host_depth_source) {
          auto& host = static_cast<VulkanRenderTarget&>(*host_depth_source);
          if (host.temporary_sort_index < 0) host.temporary_sort_index = next_sort_index++;
        }
        if (source.temporary_sort_index < 0) source.temporary_sort_index = next_sort_index++;
        const bool source_depth = source.key().is_depth();
        // The mode follows from the output, the kind of source and where host depth comes from.
        // For example, a color source going to a depth target that keeps its own host depth gives
        // kColorSourceHostDepthBuffer in pass 0, reading what StoreHostDepth saved, and
        // kColorSourceStencilBit in pass 1.
        OwnershipTransferMode mode;
        if (pass == 1) {
          mode = source_depth ? OwnershipTransferMode::kDepthSourceStencilBit
                              : OwnershipTransferMode::kColorSourceStencilBit;
          stencil_rectangles = true;
        } else if (!depth) {
          mode = source_depth ? OwnershipTransferMode::kDepthSourceColorTarget
                              : OwnershipTransferMode::kColorSourceColorTarget;
        } else if (host_depth_source == &target) {
          mode = source_depth ? OwnershipTransferMode::kDepthSourceHostDepthBuffer
                              : OwnershipTransferMode::kColorSourceHostDepthBuffer;
        } else if (host_depth_source) {
          mode = source_depth ? OwnershipTransferMode::kDepthSourceHostDepthImage
                              : OwnershipTransferMode::kColorSourceHostDepthImage;
        } else {
          mode = source_depth ? OwnershipTransferMode::kDepthSourceDepthTarget
                              : OwnershipTransferMode::kColorSourceDepthTarget;
        }
        // The sample count matters only when host depth is sampled from an image; for the buffer
        // it stays 0, so equal shaders don't get different keys.
        const uint32_t host_samples =
            host_depth_source && host_depth_source != &target ? host_depth_source->key().msaa_samples() : 0;
        // The destination attachment is 0 because each pass here binds exactly one image.
        const auto shader_key = OwnershipTransferShaderKey::Make(
            key.msaa_samples(), 0, key.resource_format(), source.key().msaa_samples(), host_samples,
            source.key().resource_format(), mode);
        transfer_invocations_.push_back({Transfer(transfer.start_tiles, transfer.end_tiles, transfer.source,
                                                  host_depth_source),
                                         shader_key});
      }
    }
    // The shader key comes first to limit pipeline changes, then the source to limit descriptor
    // changes. First-use indices stand in for pointers, keeping the order independent of memory
    // addresses, and the start tile settles the rest.
    std::sort(transfer_invocations_.begin(), transfer_invocations_.end(),
              [](const TransferInvocation& a, const TransferInvocation& b) {
                if (a.key.key != b.key.key) return a.key.key < b.key.key;
                const int32_t a_index = static_cast<VulkanRenderTarget*>(a.transfer.source)->temporary_sort_index;
                const int32_t b_index = static_cast<VulkanRenderTarget*>(b.transfer.source)->temporary_sort_index;
                if (a_index != b_index) return a_index < b_index;
                return a.transfer.start_tiles < b.transfer.start_tiles;
              });
    // All sources are made readable before rendering begins, since barriers are heavily restricted
    // once a render pass is open.
    for (const TransferInvocation& invocation : transfer_invocations_) {
      TransitionToShaderRead(static_cast<VulkanRenderTarget&>(*invocation.transfer.source),
                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
      const OwnershipTransferMode mode = invocation.key.mode();
      if (mode == OwnershipTransferMode::kColorSourceHostDepthBuffer ||
          mode == OwnershipTransferMode::kDepthSourceHostDepthBuffer) {
        SwitchEdramAccessState(EdramAccessState::kFragmentShaderRead);
      } else if (invocation.transfer.host_depth_source) {
        TransitionToShaderRead(static_cast<VulkanRenderTarget&>(*invocation.transfer.host_depth_source),
                               VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
      }
    }

    command_processor_.BeginSingleImageRendering(render_pass, framebuffer,
                                                 depth ? target.view_depth_stencil() : target.view_for_transfer(),
                                                 depth);
    // Rectangles are in unscaled pixels. At a scale of 2 by 2, one at x 80 with size 80x16 becomes
    // x 160 with size 160x32.
    const auto scaled = [&](const Transfer::Rectangle& r) {
      return VkClearRect{{{int32_t(r.x * sx), int32_t(r.y * sy)}, {r.width * sx, r.height * sy}}, 0, 1};
    };
    // The payload holds the attachment and rectangle counts, then the attachment, then the
    // rectangles. With 24 bytes for each of the two Vulkan structures, one rectangle takes 8 + 24
    // + 24 = 56 bytes.
    const auto clear_attachments = [&](const VkClearAttachment& attachment, const std::vector<VkClearRect>& rects) {
      auto* payload = static_cast<uint8_t*>(commands.AppendCommand(
          RecordedCommandList::Command::kVkClearAttachments, 8 + sizeof(attachment) + sizeof(VkClearRect) * rects.size()));
      const uint32_t counts[2] = {1, uint32_t(rects.size())};
      std::memcpy(payload, counts, sizeof(counts));
      std::memcpy(payload + 8, &attachment, sizeof(attachment));
      std::memcpy(payload + 8 + sizeof(attachment), rects.data(), sizeof(VkClearRect) * rects.size());
    };
    // The bitwise stencil draws can only turn bits on, as their reference is 0xFF. The area they
    // cover must therefore be zeroed first, or bits from the previous contents would remain.
    if (stencil_rectangles) {
      std::vector<VkClearRect> rects;
      for (const Transfer& transfer : transfers[j]) {
        Transfer::Rectangle rectangles[Transfer::kMaxRectanglesWithCutout];
        const uint32_t count = transfer.GetRectangles(key.base_tiles(), dest_pitch, key.msaa_samples(), dest_64bpp,
                                                      rectangles, cutout);
        for (uint32_t i = 0; i < count; ++i) rects.push_back(scaled(rectangles[i]));
      }
      if (!rects.empty()) clear_attachments({VK_IMAGE_ASPECT_STENCIL_BIT, 0, {}}, rects);
    }

    const VkExtent2D extent = framebuffer->extent;
    // Rounding up to a power of two makes the division in the vertex coordinates exact in floating
    // point, so edges land on pixel boundaries. A 1280x720 framebuffer gets a 2048x1024 viewport,
    // within the device limits, and the scissor keeps drawing inside the real extent.
    const float viewport_width = float(std::min(device_->maxViewportDimensions[0], std::bit_ceil(extent.width)));
    const float viewport_height = float(std::min(device_->maxViewportDimensions[1], std::bit_ceil(extent.height)));
    command_processor_.SetViewport({0.0f, 0.0f, viewport_width, viewport_height, 0.0f, 1.0f});
    command_processor_.SetScissor({{0, 0}, extent});

    // Bound state is remembered only within this target's pass. The impossible layout index makes
    // the first draw bind and push everything.
    uint32_t bound_layout = UINT32_MAX;
    std::array<VkDescriptorSet, 4> bound_sets{};
    uint32_t pushed[3] = {};
    for (size_t first = 0; first < transfer_invocations_.size();) {
      const TransferInvocation& head = transfer_invocations_[first];
      // Joins neighboring invocations with the same shader and the same sources, host depth
      // included, into one draw. Transfers that aren't adjacent after sorting simply end up in
      // separate draws, with the same result.
      size_t end = first + 1;
      while (end < transfer_invocations_.size() && transfer_invocations_[end].key.key == head.key.key &&
             transfer_invocations_[end].transfer.AreSourcesSame(head.transfer)) {
        ++end;
      }
      std::vector<Transfer::Rectangle> rectangles;
      for (size_t i = first; i < end; ++i) {
        Transfer::Rectangle group[Transfer::kMaxRectanglesWithCutout];
        const uint32_t count = transfer_invocations_[i].transfer.GetRectangles(
            key.base_tiles(), dest_pitch, key.msaa_samples(), dest_64bpp, group, cutout);
        rectangles.insert(rectangles.end(), group, group + count);
      }
      // Advanced before the early exits below, so a skipped group can't be visited again.
      first = end;
      // The cutout can remove every rectangle of a group, leaving nothing to draw.
      if (rectangles.empty()) continue;
      // Each rectangle needs 6 vertices of 8 bytes, hence 48 bytes.
      const auto mapped = transfer_vertex_buffer_pool_->RequestMapped(command_processor_.GetCurrentSubmission(),
                                                                      48 * rectangles.size(), 4);
      if (!mapped) continue;
      const auto* pipelines = GetOwnershipTransferPipelines(uint64_t(pass_key.key) | (uint64_t(head.key.key) << 32));
      if (!pipelines) continue;
      auto* vertices = reinterpret_cast<float*>(mapped->data);
      for (const Transfer::Rectangle& r : rectangles) {
        // Maps scaled pixels to the -1 to 1 clip range. With a viewport width of 2048 and a scale
        // of 1, a rectangle at x 80 with width 80 gets x0 = 80 * 2 / 2048 - 1 = -0.921875 and x1 =
        // -0.84375.
        const float x0 = float(r.x * sx) * (2.0f / viewport_width) - 1.0f;
        const float y0 = float(r.y * sy) * (2.0f / viewport_height) - 1.0f;
        const float x1 = x0 + float(r.width * sx) * (2.0f / viewport_width);
        const float y1 = y0 + float(r.height * sy) * (2.0f / viewport_height);
        // Two triangles sharing the diagonal from bottom left to top right. Culling is off, so
        // their winding doesn't matter.
        const float corners[12] = {x0, y0, x0, y1, x1, y0, x1, y0, x0, y1, x1, y1};
        std::memcpy(vertices, corners, sizeof(corners));
        vertices += 12;
      }
      {
        // Binding 0 and a count of 1 come first, followed by the buffer handle and its 64-bit
        // offset.
        auto* payload = static_cast<uint8_t*>(
            commands.AppendCommand(RecordedCommandList::Command::kVkBindVertexBuffers, 8 + 16));
        const uint32_t header[2] = {0, 1};
        std::memcpy(payload, header, sizeof(header));
        std::memcpy(payload + 8, &mapped->buffer, sizeof(VkBuffer));
        std::memcpy(payload + 16, &mapped->offset, sizeof(VkDeviceSize));
      }
      command_processor_.BindExternalGraphicsPipeline((*pipelines)[0]);

      const TransferModeInfo mode_info = kTransferModes[uint32_t(head.key.mode())];
      const TransferLayoutInfo layout_info = kTransferLayouts[mode_info.layout];
      const VkPipelineLayout layout = transfer_pipeline_layouts_[mode_info.layout];
      // Sets and push constants may not survive a change to a different pipeline layout, so a
      // change makes both helpers below record again even when the values are equal.
      const bool layout_changed = bound_layout != mode_info.layout;
      const auto& source = static_cast<const VulkanRenderTarget&>(*head.transfer.source);
      const auto bind_set = [&](uint32_t set, VkDescriptorSet descriptor_set) {
        if (!layout_changed && bound_sets[set] == descriptor_set) return;
        bound_sets[set] = descriptor_set;
        commands.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, layout, set, 1, &descriptor_set, 0,
                                          nullptr);
      };
      // The low four bits say which sets the layout has: bit 0 the EDRAM buffer, bit 1 the host
      // depth image, bits 2 and 3 the source image. Sets are numbered without gaps, so an index is
      // the number of lower bits set. With a mask of 0b0110, host depth is set 0 and the source is
      // set 1.
      const uint32_t mask = layout_info.set_mask;
      if (mask & 1) bind_set(0, edram_descriptor_set_);
      if (mask & 2) {
        bind_set(mask & 1, static_cast<const VulkanRenderTarget&>(*head.transfer.host_depth_source).GetDescriptorSet());
      }
      if (mask & 4) bind_set(uint32_t(std::popcount(mask & 3)), source.GetDescriptorSet());
      if (mask & 8) bind_set(uint32_t(std::popcount(mask & 7)), source.GetDescriptorSet());
      const auto push = [&](uint32_t index, uint32_t offset, uint32_t value) {
        if (!layout_changed && pushed[index] == value) return;
        pushed[index] = value;
        RecordPushConstants(commands, layout, VK_SHADER_STAGE_FRAGMENT_BIT, offset, &value, 4);
      };
      const uint32_t dest_base = key.base_tiles();
      if (layout_info.push_constant_mask & 1) {
        const RenderTargetKey host = head.transfer.host_depth_source ? head.transfer.host_depth_source->key() : key;
        // Packs the destination pitch in bits 0 to 9, the host depth pitch in bits 10 to 19 and
        // the base tile difference from bit 20. If the host depth target starts later, the
        // subtraction wraps and the top 12 bits hold the difference modulo 4096.
        push(0, 0, dest_pitch | (host.pitch_tiles_at_32bpp() << 10) | ((dest_base - host.base_tiles()) << 20));
      }
      // The source address comes after the host depth one when that is present, at offset 4, and
      // otherwise at offset 0. With both pitches 16, destination base 100 and source base 40, the
      // value is 16 | (16 << 10) | (60 << 20) = 0x03C04010. With the bases swapped, the top 12
      // bits become 4096 - 60 = 0xFC4.
      push(1, 4 * (layout_info.push_constant_mask & 1),
           dest_pitch | (source.key().GetPitchTiles() << 10) | ((dest_base - source.key().base_tiles()) << 20));
      bound_layout = mode_info.layout;

      // Must agree with how GetOwnershipTransferPipelines fills its array: one pipeline with
      // sample rate shading or a single sample, otherwise one per sample, 2 or 4. A 4-sample
      // stencil transfer without sample rate shading thus takes 4 * 8 = 32 draws.
      const uint32_t pipeline_count = device_->sampleRateShading ? 1 : 1u << key.msaa_samples();
      const uint32_t vertex_count = uint32_t(6 * rectangles.size());
      for (uint32_t k = 0; k < pipeline_count; ++k) {
        if (k) command_processor_.BindExternalGraphicsPipeline((*pipelines)[k]);
        if (mode_info.output != TransferOutput::kStencilBit) {
          commands.RecordDraw(vertex_count, 1, 0, 0);
          continue;
        }
        // Each draw handles one stencil bit: the shader receives the bit as a constant, and the
        // write mask confines the result to it. Bit 3, for example, uses 0x08 for both.
        for (uint32_t bit = 0; bit < 8; ++bit) {
          // The mask follows "address" in the push constant block.
          const uint32_t stencil_mask = 1u << bit;
          RecordPushConstants(commands, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 4, &stencil_mask, 4);
          auto* payload = static_cast<uint32_t*>(
              commands.AppendCommand(RecordedCommandList::Command::kVkSetStencilWriteMask, 8));
          payload[0] = VK_STENCIL_FACE_FRONT_AND_BACK;
          payload[1] = stencil_mask;
          commands.RecordDraw(vertex_count, 1, 0, 0);
        }
        pushed[2] = UINT32_MAX;
      }
    }

    // Done in the same pass after the transfers, which left this rectangle out, so the order
    // doesn't affect the outcome. The clear covers the rectangle whether or not any transfer
    // touched it.
    if (clear) {
      const HostClear host_clear = GetHostResolveClear(key, clear_values[j]);
      clear_attachments({host_clear.aspects, 0, host_clear.value}, {scaled(*clear_rectangle)});
    }
  }
}


// Empties the caches of generated objects, so the next lookups build them again with the current
// options. Vulkan requires that no pending submission still uses a pipeline when it is destroyed.
// Null entries are remembered failures and have nothing to destroy; clearing them allows another
// attempt.
void VulkanRenderTargetCache::DestroyGeneratedPipelines() {
  if (!device_) return;
  const DeviceFunctions& dfn = command_processor_.dfn();
  for (auto& [key, pipelines] : transfer_pipelines_) {
    for (VkPipeline pipeline : pipelines) {
      if (pipeline) dfn.vkDestroyPipeline(device_->device, pipeline, nullptr);
    }
  }
  transfer_pipelines_.clear();
  // The modules aren't needed by pipelines that already exist, so the order between the two groups
  // is free.
  for (auto& [key, module] : transfer_shaders_) {
    if (module) dfn.vkDestroyShaderModule(device_->device, module, nullptr);
  }
  transfer_shaders_.clear();
  for (auto& [key, pipeline] : dump_pipelines_) {
    if (pipeline) dfn.vkDestroyPipeline(device_->device, pipeline, nullptr);
  }
  dump_pipelines_.clear();
  // These are the resolve copy pipelines, destroyed with them.
  direct_resolve_pipelines_.clear();
}

// As with the transfer shaders, the result is cached even when null, so a failure is logged once
// and every later request for the key returns null right away.
VkPipeline VulkanRenderTargetCache::GetEdramDumpPipeline(EdramDumpPipelineKey key) {
  if (const auto found = dump_pipelines_.find(key.key); found != dump_pipelines_.end()) return found->second;
  const std::vector<uint32_t> code = BuildEdramDumpShader(key, GetShaderOptions());
  if (const std::string& folder = settings().dump_shaders.Get(); !folder.empty()) {
    DumpSpirvBinary(folder, fmt::format("edram_dump_{:08X}", key.key), code);
  }
  // Color and depth dumps use different layouts, chosen by using the boolean as an index;
  // DumpRenderTargetsToEdram must pick the same one when binding.
  const VkPipeline pipeline = MakeComputePipelineFromSpirv(*device_, dump_pipeline_layouts_[key.is_depth()],
                                                           code.data(), code.size() * sizeof(uint32_t));
  if (!pipeline) {
    QEL_LOG(g_log, log::kError,
            "VulkanRenderTargetCache: Failed to create a render target dumping pipeline for {}-sample render targets "
            "with format {}",
            1u << key.msaa_samples(),
            key.is_depth() ? GetDepthRenderTargetFormatName(DepthRenderTargetFormat(key.format() & 1))
                           : GetColorRenderTargetFormatName(ColorRenderTargetFormat(key.format())));
  }
  dump_pipelines_.emplace(key.key, pipeline);
  return pipeline;
}

// Writes the contents of the render targets owning the given EDRAM tiles into the EDRAM buffer
// with compute shaders. An empty set of rectangles is a success, since the buffer needs no update
// then. A missing pipeline makes the result false, but the remaining rectangles are still dumped,
// so after false the buffer may be partly updated.
bool VulkanRenderTargetCache::DumpRenderTargetsToEdram(uint32_t base_tiles, uint32_t row_length_tiles,
                                                       uint32_t rows, uint32_t pitch_tiles) {
  dump_rectangles_.clear();
  GetResolveCopyRectanglesToDump(base_tiles, row_length_tiles, rows, pitch_tiles, dump_rectangles_);
  if (dump_rectangles_.empty()) return true;
  // One target can own several rectangles, so all indices are reset before any is assigned in the
  // loop below.
  for (const ResolveCopyDumpRectangle& rectangle : dump_rectangles_) {
    static_cast<VulkanRenderTarget&>(*rectangle.render_target).temporary_sort_index = -1;
  }
  SwitchEdramAccessState(EdramAccessState::kComputeShaderWrite);
  dump_invocations_.clear();
  int32_t next_sort_index = 0;
  for (const ResolveCopyDumpRectangle& rectangle : dump_rectangles_) {
    auto& target = static_cast<VulkanRenderTarget&>(*rectangle.render_target);
    // Queued for all targets before the first dispatch, so that the first flush can emit these
    // barriers together.
    TransitionToShaderRead(target, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    if (target.temporary_sort_index < 0) target.temporary_sort_index = next_sort_index++;
    const RenderTargetKey key = target.key();
    dump_invocations_.push_back(
        {rectangle, EdramDumpPipelineKey::Make(key.msaa_samples(), key.resource_format(), key.is_depth())});
  }
  // Groups rectangles by pipeline and then by target, so the checks in the recording loop can skip
  // repeated bindings. The position in EDRAM comes last and makes the order repeatable.
  std::sort(dump_invocations_.begin(), dump_invocations_.end(), [](const DumpInvocation& a, const DumpInvocation& b) {
    if (a.key.key != b.key.key) return a.key.key < b.key.key;
    const int32_t a_index = static_cast<VulkanRenderTarget*>(a.rectangle.render_target)->temporary_sort_index;
    const int32_t b_index = static_cast<VulkanRenderTarget*>(b.rectangle.render_target)->temporary_sort_index;
    if (a_index != b_index) return a_index < b_index;
    if (a.rectangle.row_first != b.rectangle.row_first) return a.rectangle.row_first < b.rectangle.row_first;
    return a.rectangle.row_first_start < b.rectangle.row_first_start;
  });

  RecordedCommandList& commands = command_processor_.command_list();
  const uint32_t sx = draw_resolution_scale_x(), sy = draw_resolution_scale_y();
  bool result = true;
  bool edram_bound = false;
  VkDescriptorSet bound_set = VK_NULL_HANDLE;
  VkPipelineLayout bound_layout = VK_NULL_HANDLE;
  // All ones stands for nothing pushed yet.
  uint32_t pushed_pitches = UINT32_MAX, pushed_offsets = UINT32_MAX;
  for (const DumpInvocation& invocation : dump_invocations_) {
    const VkPipeline pipeline = GetEdramDumpPipeline(invocation.key);
    if (!pipeline) {
      result = false;
      continue;
    }
    command_processor_.BindExternalComputePipeline(pipeline);
    const auto& target = static_cast<const VulkanRenderTarget&>(*invocation.rectangle.render_target);
    const RenderTargetKey key = target.key();
    const VkPipelineLayout layout = dump_pipeline_layouts_[key.is_depth()];
    if (layout != bound_layout) {
      // Another layout disturbs the sets and constants bound so far.
      bound_layout = layout;
      edram_bound = false;
      bound_set = VK_NULL_HANDLE;
      pushed_pitches = pushed_offsets = UINT32_MAX;
    }
    if (!edram_bound) {
      commands.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &edram_descriptor_set_, 0,
                                        nullptr);
      edram_bound = true;
    }
    const VkDescriptorSet set = target.GetDescriptorSet();
    if (set != bound_set) {
      commands.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, layout, 1, 1, &set, 0, nullptr);
      bound_set = set;
    }
    // The pitch of the EDRAM area being written takes bits 0 to 9 and the target's own pitch
    // starts at bit 10. Both are constant for a target, so they are pushed apart from the offsets
    // that change per dispatch.
    const uint32_t pitches = pitch_tiles | (key.GetPitchTiles() << 10);
    if (pitches != pushed_pitches) {
      RecordPushConstants(commands, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, &pitches, 4);
      pushed_pitches = pitches;
    }
    // A range that starts or ends partway through a row isn't a single rectangle, so one dump
    // rectangle can need up to three dispatches.
    std::array<DumpDispatchRectangle, 3> dispatches;
    const uint32_t count = GetDumpDispatchRectangles(invocation.rectangle, row_length_tiles, pitch_tiles, dispatches);
    // A 64bpp tile takes half as many groups across as a 32bpp one. At a scale of 2, a 32bpp
    // dispatch 3 tiles wide and 4 rows high records 3 * 10 * 2 = 60 by 4 * 2 = 8 groups.
    const uint32_t groups_per_tile = (key.Is64bpp() ? 5 : 10) * sx;
    for (uint32_t i = 0; i < count; ++i) {
      // The destination tile is wrapped to 12 bits, both to stay within the tile range and to keep
      // it out of the target's base in the bits above. Tile 0xFF0 plus an offset of 0x20 gives
      // 0x010.
      const uint32_t offsets = ((base_tiles + dispatches[i].offset_tiles) & 0xFFF) | (key.base_tiles() << 12);
      if (offsets != pushed_offsets) {
        RecordPushConstants(commands, layout, VK_SHADER_STAGE_COMPUTE_BIT, 4, &offsets, 4);
        pushed_offsets = offsets;
      }
      command_processor_.FlushBarriers(true);
      RecordDispatch(commands, dispatches[i].width_tiles * groups_per_tile, dispatches[i].height_rows * sy);
    }
    if (edram_access_state_ == EdramAccessState::kFragmentShaderReadWrite ||
        edram_access_state_ == EdramAccessState::kComputeShaderWrite) {
      RaiseEdramWriteState(EdramWriteState::kWrittenUnordered);
    }
  }
  return result;
}

// Returns the resolve copy pipeline for the shader index, or null for an index above 8. The handle
// is borrowed, so different keys can hold the same pipeline and this map must not destroy it.
VkPipeline VulkanRenderTargetCache::GetDirectResolvePipeline(EdramDumpPipelineKey key, uint8_t copy_shader,
                                                             uint8_t scaled) {
  // The casts to 64 bits come before the shifts, which would otherwise overflow. A dump key of
  // 0x12 with copy shader 3 and scaled 1 gives 0x10300000012.
  const uint64_t map_key = uint64_t(key.key) | (uint64_t(copy_shader) << 32) | (uint64_t(scaled) << 40);
  if (const auto found = direct_resolve_pipelines_.find(map_key); found != direct_resolve_pipelines_.end()) {
    return found->second;
  }
  const VkPipeline pipeline = copy_shader <= 8 ? resolve_copy_pipeline(copy_shader) : VK_NULL_HANDLE;
  direct_resolve_pipelines_.emplace(map_key, pipeline);
  return pipeline;
}

// Checks that everything needed is available before recording anything, then performs the regular
// dump. A false return from the checks leaves the command list untouched, though pipelines may
// have been created and cached meanwhile. The attempt counter includes the rejected calls.
bool VulkanRenderTargetCache::DumpRenderTargetsForDirectResolve(const draw_state::ResolveRequest& request,
                                                                uint8_t copy_shader, uint8_t scaled) {
  ++direct_resolve_attempts_;
  if (!direct_resolve_pipeline_layouts_[0] || !direct_resolve_pipeline_layouts_[1]) return false;
  const draw_state::TileSpan span = request.GetCopyEDRAMTileSpan();
  dump_rectangles_.clear();
  direct_resolve_dispatches_.clear();
  GetResolveCopyDispatchesToDump(span.first_tile, span.row_length, span.rows, span.pitch, dump_rectangles_,
                                 direct_resolve_dispatches_);
  // Nothing to dump counts as false here, unlike in DumpRenderTargetsToEdram, where it is a
  // success.
  if (direct_resolve_dispatches_.empty()) return false;
  // Every rectangle is checked, because one unavailable pipeline would leave part of the area out.
  // The lookups also fill the caches, so the dump that follows finds these dump pipelines ready.
  for (const ResolveCopyDumpRectangle& rectangle : dump_rectangles_) {
    if (!rectangle.render_target) return false;
    const RenderTargetKey key = rectangle.render_target->key();
    const auto dump_key = EdramDumpPipelineKey::Make(key.msaa_samples(), key.resource_format(), key.is_depth());
    if (!GetEdramDumpPipeline(dump_key) || !GetDirectResolvePipeline(dump_key, copy_shader, scaled)) return false;
  }
  // The call clears and rebuilds dump_rectangles_, so no reference into that list may be kept
  // across it.
  return DumpRenderTargetsToEdram(span.first_tile, span.row_length, span.rows, span.pitch);
}

}  // namespace qel::gpu::vulkan
