// The built-in pipelines of the Vulkan command processor: gamma ramp
// application (graphics and compute, with red/blue fallbacks on devices that
// cannot swizzle image views), FXAA and the resolve downscale.

#include "gpu/vulkan/builtin_shaders.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_log.h"

namespace qel::gpu::vulkan {

// Picks a set layout by the descriptor type it exposes. The handle still belongs to the member it
// is read from, so callers must not destroy it. A type outside the four cases gives
// VK_NULL_HANDLE, which a caller has to check before building anything on it.
VkDescriptorSetLayout VulkanCommandProcessor::GetPresentSetLayout(VkDescriptorType type) const {
  switch (type) {
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
      return present_layout_sampled_image_;
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
      return present_layout_uniform_texel_buffer_;
    case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER:
      return present_layout_combined_image_sampler_;
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
      return present_layout_storage_image_;
    default:
      return VK_NULL_HANDLE;
  }
}

VkShaderModule VulkanCommandProcessor::CreateShaderModule(std::span<const uint32_t> spirv) {
  auto info = MakeStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  // Vulkan takes the code size in bytes while the span counts 32-bit words, so a 100-word shader
  // passes 400 here.
  info.codeSize = spirv.size_bytes();
  info.pCode = spirv.data();
  VkShaderModule module = VK_NULL_HANDLE;
  if (dfn_.vkCreateShaderModule(device_->device, &info, nullptr, &module) != VK_SUCCESS) return VK_NULL_HANDLE;
  return module;
}

// Wraps the SPIR-V in a temporary module, builds the pipeline against the caller's layout and
// returns a handle the caller owns. Null covers both a failed module and a failed pipeline, and
// nothing is logged here, so each caller reports the failure under its own name.
VkPipeline VulkanCommandProcessor::CreateComputePipeline(std::span<const uint32_t> spirv, VkPipelineLayout layout) {
  const VkShaderModule module = CreateShaderModule(spirv);
  if (!module) return VK_NULL_HANDLE;
  auto info = MakeStruct<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
  info.stage = MakeStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module;
  info.stage.pName = "main";
  info.layout = layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  // Failure falls through instead of returning, so that the module is destroyed on both outcomes.
  // Vulkan allows a module to be destroyed once pipeline creation has returned.
  if (dfn_.vkCreateComputePipelines(device_->device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) != VK_SUCCESS) {
    pipeline = VK_NULL_HANDLE;
  }
  dfn_.vkDestroyShaderModule(device_->device, module, nullptr);
  return pipeline;
}

// Builds one gamma pass pipeline and leaves both modules to the caller, which lets
// CreateBuiltinPipelines share a single vertex module among four variants. The state structs are
// locals linked by pointer, so they have to stay in scope until the create call returns.
VkPipeline VulkanCommandProcessor::CreateGammaGraphicsPipeline(VkShaderModule vertex, VkShaderModule fragment) {
  VkPipelineShaderStageCreateInfo stages[2];
  for (VkPipelineShaderStageCreateInfo& stage : stages) {
    stage = MakeStruct<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    stage.pName = "main";
  }
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex;
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment;
  // No bindings or attributes are filled in, so the vertex shader gets no vertex buffer data and
  // has to produce its positions by itself.
  auto vertex_input =
      MakeStruct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  auto assembly =
      MakeStruct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  auto viewport = MakeStruct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  // Only the counts are set. The rectangles are dynamic state and must be recorded before a draw
  // with this pipeline.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  auto raster =
      MakeStruct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // With culling off, the winding of the strip cannot make the pass disappear.
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
  raster.lineWidth = 1.0f;
  auto multisample =
      MakeStruct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // Zero initialization leaves blending disabled, so the shader output replaces the destination in
  // the four channels enabled below.
  VkPipelineColorBlendAttachmentState attachment = {};
  attachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  auto blend = MakeStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  blend.attachmentCount = 1;
  blend.pAttachments = &attachment;
  // Keeping these two dynamic lets one pipeline serve different output sizes. SetViewport and
  // SetScissor record the values.
  const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  auto dynamic = MakeStruct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamic_states;
  auto info = MakeStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  // The layout and the render pass are read from members, so both must exist before
  // CreateBuiltinPipelines runs.
  info.layout = gamma_ramp_pipeline_layout_;
  info.renderPass = gamma_ramp_render_pass_;
  info.subpass = 0;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (dfn_.vkCreateGraphicsPipelines(device_->device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return pipeline;
}

// Compiles a GLSL fragment shader at run time and stores the result in the caller's slot. Failures
// only log a warning. The early returns leave the slot untouched, so it has to be null on entry
// for a null slot to mean that the fallback is unavailable.
void VulkanCommandProcessor::CreateFallbackGammaGraphicsPipeline(const std::string& source, VkPipeline& pipeline,
                                                                 std::string_view name) {
  std::vector<uint32_t> spirv;
  std::string error;
  if (!CompileGlslToSpirv(VK_SHADER_STAGE_FRAGMENT_BIT, source, spirv, error)) {
    QEL_LOG(g_log, log::kWarning, "Failed to compile {} shader to SPIR-V ({})", name, error);
    return;
  }
  const VkShaderModule fragment = CreateShaderModule(spirv);
  if (!fragment) {
    QEL_LOG(g_log, log::kWarning, "Failed to create {} shader module", name);
    return;
  }
  // A fresh vertex module is needed because CreateBuiltinPipelines has already destroyed its own
  // by the time the fallbacks are built.
  const VkShaderModule vertex = CreateShaderModule(builtin_shaders::FullscreenVs());
  if (vertex) {
    pipeline = CreateGammaGraphicsPipeline(vertex, fragment);
    dfn_.vkDestroyShaderModule(device_->device, vertex, nullptr);
  }
  // This one check reports both a missing vertex module and a failed pipeline, since either leaves
  // the slot null. A stale handle in the slot would hide the first case.
  if (!pipeline) QEL_LOG(g_log, log::kWarning, "Failed to create {} pipeline", name);
  dfn_.vkDestroyShaderModule(device_->device, fragment, nullptr);
}

// Compute counterpart of the GLSL fallback path. It is tied to the gamma ramp compute layout,
// which is why the FXAA shaders, with a different layout, are compiled separately in
// CreateBuiltinPipelines.
void VulkanCommandProcessor::CreateGlslComputePipeline(const std::string& source, VkPipeline& pipeline,
                                                       std::string_view name) {
  std::vector<uint32_t> spirv;
  std::string error;
  if (!CompileGlslToSpirv(VK_SHADER_STAGE_COMPUTE_BIT, source, spirv, error)) {
    QEL_LOG(g_log, log::kWarning, "Failed to compile {} shader to SPIR-V ({})", name, error);
    return;
  }
  pipeline = CreateComputePipeline(spirv, gamma_ramp_compute_pipeline_layout_);
  if (!pipeline) QEL_LOG(g_log, log::kWarning, "Failed to create {} pipeline", name);
}

// Returns false only when one of the four main gamma graphics pipelines cannot be made. Later
// failures log a warning and leave a null handle, so users of the optional pipelines must test
// them even after success. After a false return, gamma_graphics_ may be partly filled, and
// DestroyBuiltinPipelines copes with that.
bool VulkanCommandProcessor::CreateBuiltinPipelines() {
  const VkDevice device = device_->device;
  // The gamma ramp graphics pipelines are required.
  const VkShaderModule vertex = CreateShaderModule(builtin_shaders::FullscreenVs());
  if (!vertex) {
    QEL_LOG(g_log, log::kError, "Failed to create the gamma ramp application vertex shader module");
    return false;
  }
  // Indexed [pwl][luma] like the pipeline arrays. Starting from null lets the cleanup below skip
  // the modules that failed.
  VkShaderModule fragments[2][2] = {};
  bool modules = true;
  for (int pwl = 0; pwl < 2; ++pwl) {
    for (int luma = 0; luma < 2; ++luma) {
      fragments[pwl][luma] = CreateShaderModule(builtin_shaders::ApplyGammaPs(pwl, luma));
      modules &= fragments[pwl][luma] != VK_NULL_HANDLE;
    }
  }
  // One missing module skips pipeline creation entirely. If only fragments[1][0] fails, the other
  // three modules are still created and then destroyed, and no pipeline is attempted.
  bool pipelines = modules;
  for (int pwl = 0; pwl < 2 && pipelines; ++pwl) {
    for (int luma = 0; luma < 2 && pipelines; ++luma) {
      gamma_graphics_[pwl][luma] = CreateGammaGraphicsPipeline(vertex, fragments[pwl][luma]);
      pipelines = gamma_graphics_[pwl][luma] != VK_NULL_HANDLE;
    }
  }
  // Modules are released before the results are examined, so the error returns below have nothing
  // left to free.
  dfn_.vkDestroyShaderModule(device, vertex, nullptr);
  for (auto& row : fragments) {
    for (VkShaderModule module : row) {
      if (module) dfn_.vkDestroyShaderModule(device, module, nullptr);
    }
  }
  // This test has to come before the pipeline test: failed modules also make `pipelines` false,
  // and the log would then blame the wrong stage.
  if (!modules) {
    QEL_LOG(g_log, log::kError, "Failed to create the gamma ramp application pixel shader modules");
    return false;
  }
  if (!pipelines) {
    QEL_LOG(g_log, log::kError, "Failed to create the gamma ramp application pipelines");
    return false;
  }

  // Everything below is optional.
  const bool red_blue_fallbacks = !device_->imageViewFormatSwizzle;
  if (red_blue_fallbacks) {
    // The arguments select PWL, luma output and compute, in that order. The graphics fallbacks
    // exist only without luma output, hence an array with a single index: 1 for PWL and 0 for the
    // table.
    CreateFallbackGammaGraphicsPipeline(builtin_shaders::ApplyGammaRedBlueFallbackGlsl(true, false, false),
                                        gamma_graphics_red_blue_[1], "swap gamma PWL red/blue fallback");
    CreateFallbackGammaGraphicsPipeline(builtin_shaders::ApplyGammaRedBlueFallbackGlsl(false, false, false),
                                        gamma_graphics_red_blue_[0], "swap gamma table red/blue fallback");
  }
  // Indexed [pwl][luma], so the rows must stay in table, PWL order to match the loop below.
  static constexpr const char* kComputeWarnings[2][2] = {
      {"Failed to create the 256-entry table gamma ramp application compute pipeline, keeping graphics fallback",
       "Failed to create the 256-entry table gamma ramp application compute pipeline with luma output"},
      {"Failed to create the PWL gamma ramp application compute pipeline",
       "Failed to create the PWL gamma ramp application compute pipeline with luma output"}};
  for (int pwl = 0; pwl < 2; ++pwl) {
    for (int luma = 0; luma < 2; ++luma) {
      gamma_compute_[pwl][luma] =
          CreateComputePipeline(builtin_shaders::ApplyGammaCs(pwl, luma), gamma_ramp_compute_pipeline_layout_);
      if (!gamma_compute_[pwl][luma]) QEL_LOG(g_log, log::kWarning, "{}", kComputeWarnings[pwl][luma]);
    }
  }
  if (red_blue_fallbacks) {
    // Unlike the graphics fallbacks, compute covers the luma variants too, filling all four
    // [pwl][luma] slots.
    CreateGlslComputePipeline(builtin_shaders::ApplyGammaRedBlueFallbackGlsl(false, false, true),
                              gamma_compute_red_blue_[0][0], "swap gamma table compute red/blue fallback");
    CreateGlslComputePipeline(builtin_shaders::ApplyGammaRedBlueFallbackGlsl(true, false, true),
                              gamma_compute_red_blue_[1][0], "swap gamma PWL compute red/blue fallback");
    CreateGlslComputePipeline(builtin_shaders::ApplyGammaRedBlueFallbackGlsl(false, true, true),
                              gamma_compute_red_blue_[0][1], "swap gamma table FXAA luma compute red/blue fallback");
    CreateGlslComputePipeline(builtin_shaders::ApplyGammaRedBlueFallbackGlsl(true, true, true),
                              gamma_compute_red_blue_[1][1], "swap gamma PWL FXAA luma compute red/blue fallback");
  }

  for (bool extreme : {false, true}) {
    std::vector<uint32_t> spirv;
    std::string error;
    // Binding the member by reference stores the result directly. When compilation fails,
    // `continue` leaves that member as it was and the other quality level is still tried.
    VkPipeline& pipeline = extreme ? fxaa_extreme_pipeline_ : fxaa_pipeline_;
    if (!CompileGlslToSpirv(VK_SHADER_STAGE_COMPUTE_BIT, builtin_shaders::FxaaGlsl(extreme), spirv, error)) {
      QEL_LOG(g_log, log::kWarning, "Failed to compile {}FXAA compute shader to SPIR-V ({})", extreme ? "extreme " : "",
              error);
      continue;
    }
    pipeline = CreateComputePipeline(spirv, fxaa_pipeline_layout_);
    if (!pipeline) {
      QEL_LOG(g_log, log::kWarning, "Failed to create the {}FXAA compute pipeline",
              extreme ? "extreme quality " : "");
    }
  }

  // The range must cover the push constants that the downscale shader declares, and code recording
  // them has to use the compute stage and stay within these 24 bytes.
  const VkPushConstantRange push = {VK_SHADER_STAGE_COMPUTE_BIT, 0, 24};
  auto layout_info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  layout_info.setLayoutCount = 1;
  layout_info.pSetLayouts = &descriptor_set_layout_storage_buffer_pair_compute_;
  layout_info.pushConstantRangeCount = 1;
  layout_info.pPushConstantRanges = &push;
  if (dfn_.vkCreatePipelineLayout(device, &layout_info, nullptr, &resolve_downscale_layout_) != VK_SUCCESS) {
    resolve_downscale_layout_ = VK_NULL_HANDLE;
    QEL_LOG(g_log, log::kWarning, "Failed to create Vulkan resolve downscale pipeline layout");
  } else {
    resolve_downscale_pipeline_ =
        CreateComputePipeline(builtin_shaders::ResolveDownscaleCs(), resolve_downscale_layout_);
    if (!resolve_downscale_pipeline_) {
      QEL_LOG(g_log, log::kWarning, "Failed to create Vulkan resolve downscale readback pipeline");
      // Dropping the layout along with the failed pipeline keeps the two handles paired: after
      // this block either both are set or both are null.
      dfn_.vkDestroyPipelineLayout(device, resolve_downscale_layout_, nullptr);
      resolve_downscale_layout_ = VK_NULL_HANDLE;
    }
  }
  return true;
}

// Releases what CreateBuiltinPipelines made and nulls the handles, so it works after a partial
// creation and can be called twice. The gamma and FXAA layouts are not created there and are left
// alone. As Vulkan requires, the GPU must have finished using the pipelines.
void VulkanCommandProcessor::DestroyBuiltinPipelines() {
  const VkDevice device = device_->device;
  const auto destroy = [&](VkPipeline& pipeline) {
    if (pipeline) dfn_.vkDestroyPipeline(device, pipeline, nullptr);
    pipeline = VK_NULL_HANDLE;
  };
  destroy(resolve_downscale_pipeline_);
  if (resolve_downscale_layout_) dfn_.vkDestroyPipelineLayout(device, resolve_downscale_layout_, nullptr);
  resolve_downscale_layout_ = VK_NULL_HANDLE;
  destroy(fxaa_extreme_pipeline_);
  destroy(fxaa_pipeline_);
  for (int pwl = 1; pwl >= 0; --pwl) {
    destroy(gamma_compute_[pwl][1]);
    destroy(gamma_compute_[pwl][0]);
  }
  for (auto& row : gamma_compute_red_blue_) {
    for (VkPipeline& pipeline : row) destroy(pipeline);
  }
  for (VkPipeline& pipeline : gamma_graphics_red_blue_) destroy(pipeline);
  for (auto& row : gamma_graphics_) {
    for (VkPipeline& pipeline : row) destroy(pipeline);
  }
}

}  // namespace qel::gpu::vulkan
