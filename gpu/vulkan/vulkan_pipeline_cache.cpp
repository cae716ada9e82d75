/*
 * Turns guest shaders and draw state into Vulkan graphics pipelines and keeps them by description.
 * ConfigurePipeline translates the shaders, packs the state into a PipelineDescription, looks it
 * up in pipelines_ and, on a miss, gathers creation arguments and builds the pipeline. With
 * asynchronous compilation a placeholder is built at once and the full pipeline goes to a heap
 * that worker threads drain. EndSubmission empties that heap and frees replaced placeholders whose
 * submission has completed. Initialize must succeed before shaders are translated, and
 * creation_mutex_ guards the queue, the busy count and the thread limit.
 */
#include "gpu/vulkan/vulkan_pipeline_cache.h"

#include <algorithm>
#include <cstring>

#include "gpu/core/gpu_log.h"
#include "gpu/core/xenos_settings.h"
#include "gpu/vulkan/builtin_shaders.h"
#include "gpu/vulkan/generated_shaders.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "gpu/vulkan/vulkan_util.h"
#include "runtime/base/hash.h"

namespace qel::gpu::vulkan {

namespace {

// Dereferences the device pointer unchecked, so callers need a live device. Shutdown and
// ReleaseRetiredPipelines may run without one and test the pointer themselves.
const VulkanLogicalDevice& Device(const VulkanCommandProcessor& processor) { return *processor.GetVulkanDevice(); }

// Discards each fragment, so a draw using it leaves color and depth untouched until the full
// pipeline takes its place.
constexpr const char kPlaceholderPixelShader[] = R"(#version 460
layout(location = 0) out vec4 oC0;
void main() { discard; }
)";

}  // namespace

// Keeps references only and makes no Vulkan object. The translator, the capabilities and the
// workers appear in Initialize, and the referenced objects must outlive this cache, because
// Shutdown still asks them for the device and the completed submission.
VulkanPipelineCache::VulkanPipelineCache(VulkanCommandProcessor& command_processor,
                                         const xenos::RegisterFile& registers,
                                         VulkanRenderTargetCache& render_target_cache,
                                         VkShaderStageFlags guest_shader_vertex_stages)
    : command_processor_(command_processor),
      registers_(registers),
      render_target_cache_(render_target_cache),
      guest_shader_vertex_stages_(guest_shader_vertex_stages) {}

VulkanPipelineCache::~VulkanPipelineCache() {
  // An exception leaving a destructor would end the process, so the step is run through the
  // logging wrapper. Running Shutdown a second time is harmless: the first run clears the
  // containers and nulls the handles.
  RunTeardownStep([this] { Shutdown(); });
}

// The choice belongs to the render target cache. It decides here whether depth, stencil and
// blending are set up as fixed-function state or left out of the pipeline.
bool VulkanPipelineCache::IsFragmentShaderInterlock() const {
  return render_target_cache_.GetPath() == RenderTargetPath::kPixelShaderInterlock;
}

// Builds a fresh snapshot on each call, so a changed tessellation_wireframe setting reaches the
// next description. caps_ is the exception: it is filled once, in Initialize.
PipelineStateContext VulkanPipelineCache::GetStateContext() const {
  PipelineStateContext context;
  context.caps = caps_;
  context.path = render_target_cache_.GetPath();
  context.tessellation_wireframe = command_processor_.GetVulkanSettings().tessellation_wireframe.Get();
  context.depth_float24_convert_in_pixel_shader = render_target_cache_.depth_float24_convert_in_pixel_shader();
  context.depth_float24_round = render_target_cache_.depth_float24_round();
  return context;
}

// The size is in bytes, as Vulkan wants it, while most callers hold 32-bit words and multiply by
// sizeof(uint32_t): 50 words are passed as 200. The code must be aligned for uint32_t. The caller
// owns the module; a failure returns null without a log line, so callers report it in their own
// words.
VkShaderModule VulkanPipelineCache::CreateModule(const void* code, size_t size) const {
  const VulkanLogicalDevice& device = Device(command_processor_);
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  info.codeSize = size;
  info.pCode = static_cast<const uint32_t*>(code);
  VkShaderModule module = VK_NULL_HANDLE;
  if (device.functions.vkCreateShaderModule(device.device, &info, nullptr, &module) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return module;
}

// Fails only when a depth-only fragment shader can't be made. A missing placeholder shader or
// missing worker threads merely make pipeline creation synchronous. The capabilities come first
// because descriptions are checked against them, and the threads last because they read the state
// set before them.
bool VulkanPipelineCache::Initialize() {
  const VulkanLogicalDevice& device = Device(command_processor_);
  caps_.depth_clamp = device.depthClamp;
  caps_.fill_mode_non_solid = device.fillModeNonSolid;
  caps_.point_polygons = device.pointPolygons;
  caps_.geometry_shader = device.geometryShader;
  caps_.constant_alpha_color_blend_factors = device.constantAlphaColorBlendFactors;
  caps_.shader_clip_distance = device.shaderClipDistance;
  caps_.shader_cull_distance = device.shaderCullDistance;
  // Guest vertex shaders may be allowed in either of two stages: directly as the vertex stage, or
  // as the evaluation stage behind the tessellation shaders made here. The flags given to the
  // constructor say which.
  caps_.vertex_stage = guest_shader_vertex_stages_ & VK_SHADER_STAGE_VERTEX_BIT;
  caps_.tessellation_evaluation_stage = guest_shader_vertex_stages_ & VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;

  const RenderTargetPathChoice& choice = render_target_cache_.path_choice();
  const bool interlock = IsFragmentShaderInterlock();
  // A resolution scale of 0 is raised to 1, so the translator is not given a zero factor. The
  // interlock flag is fixed here for the translator's lifetime.
  translator_ = std::make_unique<SPIRVShaderTranslator>(
      SPIRVShaderTranslator::Features(device), choice.msaa_2x_attachments_supported,
      choice.msaa_2x_no_attachments_supported, interlock,
      std::max(render_target_cache_.draw_resolution_scale_x(), 1u),
      std::max(render_target_cache_.draw_resolution_scale_y(), 1u));

  // An empty translation and a failed module creation both come out as a null handle, so the
  // callers below need a single test.
  const auto depth_only = [&](uint32_t mode) {
    const std::vector<uint8_t> code = translator_->TranslateDepthOnlyPixelShader(mode);
    return code.empty() ? VkShaderModule(VK_NULL_HANDLE) : CreateModule(code.data(), code.size());
  };
  // Only the shaders of the active path are made. Mode 0 serves interlock; otherwise mode 2 fills
  // slot 0 (truncating) and mode 3 fills slot 1 (rounding), the order in which
  // EnsurePipelineCreated indexes them by depth_float24_round().
  if (interlock) {
    interlock_depth_only_shader_ = depth_only(0);
    if (!interlock_depth_only_shader_) {
      QEL_LOG(g_log, log::kError,
              "VulkanPipelineCache: Failed to create the depth/stencil-only fragment shader for the fragment shader "
              "interlock render backend implementation");
      return false;
    }
  } else {
    float24_depth_only_shaders_[0] = depth_only(2);
    if (!float24_depth_only_shaders_[0]) {
      QEL_LOG(g_log, log::kError, "VulkanPipelineCache: Failed to create the float24 truncating depth-only fragment shader");
      return false;
    }
    float24_depth_only_shaders_[1] = depth_only(3);
    if (!float24_depth_only_shaders_[1]) {
      QEL_LOG(g_log, log::kError, "VulkanPipelineCache: Failed to create the float24 rounding depth-only fragment shader");
      return false;
    }
  }

  std::vector<uint32_t> placeholder;
  std::string error;
  if (!CompileGlslToSpirv(VK_SHADER_STAGE_FRAGMENT_BIT, kPlaceholderPixelShader, placeholder, error)) {
    QEL_LOG(g_log, log::kWarning, "VulkanPipelineCache: Failed to compile placeholder pixel shader: {}", error);
  } else {
    placeholder_pixel_shader_ = CreateModule(placeholder.data(), placeholder.size() * sizeof(uint32_t));
  }
  // Reached after a failed compilation as well as a failed module creation. It is not fatal:
  // ConfigurePipeline tests this handle and builds the full pipeline at once when it is null.
  if (!placeholder_pixel_shader_) {
    QEL_LOG(g_log, log::kWarning,
            "VulkanPipelineCache: Failed to create placeholder pixel shader. Async placeholder hot swap will be "
            "unavailable");
  }

  {
    // Set before the first thread starts, since WorkerLoop reads these values straight away. The
    // maximum limit admits every worker index; Shutdown lowers it to 0 to send them all home.
    std::lock_guard lock(creation_mutex_);
    creation_busy_count_ = 0;
    creating_from_storage_ = false;
    creation_completion_wanted_ = false;
    allowed_threads_ = UINT64_MAX;
  }
  const uint32_t threads = PipelineCreationThreadCount(
      command_processor_.GetVulkanSettings().pipeline_creation_threads.Get(), platform::GetLogicalProcessorCount());
  for (uint32_t i = 0; i < threads; ++i) {
    platform::Thread::CreationParameters parameters;
    // The stack is 4 MiB, or 4194304 bytes, for each worker.
    parameters.stack_size = 4 * 1024 * 1024;
    auto thread = platform::Thread::Create(parameters, [this, i] { WorkerLoop(i); });
    // Stopping at the first failure keeps the indices contiguous from 0. With no thread at all the
    // cache still works: ConfigurePipeline sees an empty list and creates every pipeline on the
    // calling thread.
    if (!thread) break;
    thread->SetName("Vulkan Pipelines");
    worker_threads_.push_back(std::move(thread));
  }
  return true;
}

// The order matters: the storage writer ends first, then the workers, and only then are pipelines
// and shader modules destroyed, because a worker may be using them in a creation call. The caller
// must see to it that the GPU has finished with the pipelines, since no wait happens here.
void VulkanPipelineCache::Shutdown() {
  // The writer reads shaders: it ends before any goes.
  ShutdownShaderStorage();
  storage_.ResetStorageIndex();
  if (!worker_threads_.empty()) {
    {
      std::lock_guard lock(creation_mutex_);
      // With a limit of 0 every index is too high, so each worker leaves at its next check, even
      // if work is still queued. One already inside a creation call finishes that pipeline first.
      allowed_threads_ = 0;
    }
    creation_request_.notify_all();
    // The thread's destructor waits for it to end.
    worker_threads_.clear();
  }
  {
    std::lock_guard lock(creation_mutex_);
    // Leftover requests hold pointers into pipelines_ and shaders_, which are cleared below, so
    // they are dropped unbuilt. The limit goes back to its maximum so that workers of a later
    // Initialize can run.
    creation_queue_.clear();
    creation_busy_count_ = 0;
    creating_from_storage_ = false;
    creation_completion_wanted_ = false;
    allowed_threads_ = UINT64_MAX;
  }
  // Forced, so retired placeholders go regardless of which submission has completed.
  ReleaseRetiredPipelines(true);
  // It points at an element of pipelines_ and would dangle after the clear below.
  last_pipeline_ = nullptr;

  const VulkanLogicalDevice* device = command_processor_.GetVulkanDevice();
  if (device) {
    // Each entry owns one pipeline, either placeholder or full. The state is read without its
    // mutex because the workers have already ended.
    for (auto& [description, entry] : pipelines_) {
      if (entry.state_.pipeline) device->functions.vkDestroyPipeline(device->device, entry.state_.pipeline, nullptr);
    }
    for (VkShaderModule* module : {&interlock_depth_only_shader_, &float24_depth_only_shaders_[0],
                                   &float24_depth_only_shaders_[1], &placeholder_pixel_shader_}) {
      // The handles are nulled as they go, so a repeated Shutdown does not destroy them twice.
      if (*module) device->functions.vkDestroyShaderModule(device->device, *module, nullptr);
      *module = VK_NULL_HANDLE;
    }
  }
  if (device) {
    const auto destroy = [&](VkShaderModule module) {
      if (module) device->functions.vkDestroyShaderModule(device->device, module, nullptr);
    };
    for (auto& [key, module] : geometry_shaders_) destroy(module);
    for (auto& [key, module] : tessellation_control_shaders_) destroy(module);
    for (VkShaderModule module : tessellation_vertex_shaders_) destroy(module);
  }
  geometry_shaders_.clear();
  tessellation_control_shaders_.clear();
  // Clearing the attempted flags matters as much as clearing the handles: a set flag with a null
  // handle means a failed compilation and would stop a later try.
  for (int i = 0; i < 2; ++i) {
    tessellation_vertex_shaders_[i] = VK_NULL_HANDLE;
    tessellation_vertex_shaders_attempted_[i] = false;
  }
  pipelines_.clear();
  shaders_.clear();
  texture_binding_layouts_.clear();
  texture_binding_layout_words_.clear();
  translator_.reset();
}

VulkanShader* VulkanPipelineCache::LoadShader(xenos::ShaderType type, const uint32_t* microcode,
                                              uint32_t dword_count) {
  // The hash covers dword_count * 4 bytes: 6 dwords hash 24 bytes.
  return LoadShader(type, microcode, dword_count, HashXXH3(microcode, size_t(dword_count) * sizeof(uint32_t)));
}

// Returns the shader already held under this hash, or creates it. The given hash must be that of
// the microcode, as descriptions find their shaders by it later. The map holds unique pointers, so
// a returned address stays valid while more shaders are added, until Shutdown.
VulkanShader* VulkanPipelineCache::LoadShader(xenos::ShaderType type, const uint32_t* microcode,
                                              uint32_t dword_count, uint64_t hash) {
  auto it = shaders_.find(hash);
  if (it != shaders_.end()) return it->second.get();
  auto shader = std::make_unique<VulkanShader>(Device(command_processor_), type, hash, microcode, dword_count);
  VulkanShader* result = shader.get();
  shaders_.emplace(hash, std::move(shader));
  return result;
}

// Runs once per shader, however many translations it gets. The disassembly buffer is a member
// reused between calls and no lock is taken here, so calls must not overlap.
void VulkanPipelineCache::AnalyzeShaderMicrocode(Shader& shader) {
  if (shader.IsUcodeAnalyzed()) return;
  shader.AnalyzeUcode(disassembly_buffer_, command_processor_.GetXenosSettings().dump_shaders.Get());
}

// The result picks which translation of the shader a draw uses, and it becomes part of the
// pipeline description. It needs the translator, so Initialize must have run.
uint64_t VulkanPipelineCache::GetCurrentVertexShaderModification(const Shader& shader,
                                                                 Shader::HostVertexShaderType host_type,
                                                                 uint16_t interpolator_mask,
                                                                 bool parameters_generated) const {
  return ComputeVertexShaderModification(registers_, caps_, *translator_, shader, host_type, interpolator_mask,
                                         parameters_generated);
}

uint64_t VulkanPipelineCache::GetCurrentPixelShaderModification(const Shader& shader, uint16_t interpolator_mask,
                                                                uint32_t parameter_interpolator,
                                                                uint32_t normalized_depth_control) const {
  // The whole state context is passed, not just the capabilities, which makes the render target
  // path and the float24 depth settings available to the computation.
  return ComputePixelShaderModification(registers_, GetStateContext(), *translator_, shader, interpolator_mask,
                                        parameter_interpolator, normalized_depth_control);
}

// Translates one variant, creates its module and, the first time for a shader, assigns its texture
// layout id. A failure returns false; the shader must have been analyzed already, which
// TranslateShadersIfNeeded sees to.
bool VulkanPipelineCache::TranslateShader(VulkanShader::VulkanTranslation& translation) {
  if (!translator_->TranslateAnalyzedShader(translation)) {
    QEL_LOG(g_log, log::kError, "Shader {:016X} translation failed, marking as ignored",
            translation.GetShader().GetUcodeDataHash());
    return false;
  }
  const std::string dump = command_processor_.GetXenosSettings().dump_shaders.Get();
  if (!dump.empty()) translation.DumpTranslation(dump, "vulkan");
  // The dump is written before this step, so a translation whose module can't be created can still
  // be inspected.
  if (!translation.ObtainShaderModule()) return false;

  auto& shader = static_cast<VulkanShader&>(translation.GetShader());
  // Binding layouts belong to the shader and not to one translation. The exchange lets the first
  // translation through and sends later ones back early.
  if (shader.pipeline_cache_members_set.exchange(1)) return true;
  const std::vector<uint32_t>& bindings = shader.texture_binding_layout();
  size_t uid = 0;
  // Equal binding lists share one id, so comparing two layouts takes one integer comparison. Id 0
  // is kept for shaders without texture bindings, which is why numbering starts at 1.
  if (!bindings.empty()) {
    const uint64_t hash = HashXXH3(bindings.data(), bindings.size() * sizeof(uint32_t));
    auto [first, last] = texture_binding_layouts_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      // The hash only narrows the search. Count and words are compared too, so two different
      // layouts with the same hash get separate ids.
      if (it->second.count == bindings.size() &&
          std::equal(bindings.begin(), bindings.end(),
                     texture_binding_layout_words_.begin() + it->second.offset)) {
        uid = it->second.uid;
        break;
      }
    }
    if (!uid) {
      // All layouts lie end to end in one word array. For example, a first layout of 3 words gets
      // id 1 at offset 0, and a different one of 2 words then gets id 2 at offset 3. The offset is
      // taken before the words are appended.
      uid = texture_binding_layouts_.size() + 1;
      texture_binding_layouts_.emplace(
          hash, LayoutEntry{uint32_t(texture_binding_layout_words_.size()), uint32_t(bindings.size()), uid});
      texture_binding_layout_words_.insert(texture_binding_layout_words_.end(), bindings.begin(), bindings.end());
    }
  }
  shader.texture_binding_layout_id = uid;
  shader.sampler_binding_count = shader.sampler_binding_layout().size();
  return true;
}

// The vertex translation must not be null; a null pixel translation means a draw without a pixel
// shader and is skipped.
bool VulkanPipelineCache::TranslateShadersIfNeeded(VulkanShader::VulkanTranslation* vertex_shader,
                                                   VulkanShader::VulkanTranslation* pixel_shader) {
  const auto translate = [&](VulkanShader::VulkanTranslation* translation, const char* failure) {
    if (!translation->IsTranslated()) {
      AnalyzeShaderMicrocode(translation->GetShader());
      if (!TranslateShader(*translation)) {
        QEL_LOG(g_log, log::kError, "{}", failure);
        return false;
      }
    }
    // A translation that was done earlier but is invalid ends here with false, without being
    // translated or logged again on each draw.
    return translation->IsValid();
  };
  if (!translate(vertex_shader, "Failed to translate the vertex shader!")) return false;
  if (pixel_shader && !translate(pixel_shader, "Failed to translate the pixel shader!")) return false;
  return true;
}

bool VulkanPipelineCache::GetCurrentStateDescription(const VulkanShader::VulkanTranslation* vertex_shader,
                                                     const VulkanShader::VulkanTranslation* pixel_shader,
                                                     const PrimitiveProcessor::ProcessingResult& primitive,
                                                     uint32_t depth_control, uint32_t color_mask,
                                                     uint32_t render_pass_key,
                                                     PipelineDescription& description) const {
  // Without a pixel shader the description gets a null shader and modification 0, so such draws
  // share entries whenever the rest of their state agrees.
  return BuildStateDescription(registers_, GetStateContext(), vertex_shader->GetShader(),
                               vertex_shader->GetModification(), pixel_shader ? &pixel_shader->GetShader() : nullptr,
                               pixel_shader ? pixel_shader->GetModification() : 0, primitive, depth_control,
                               color_mask, render_pass_key, description);
}

bool VulkanPipelineCache::IsDescriptionUsable(const PipelineDescription& description) const {
  // The namespace is spelled out because the member hides the free function of the same name, and
  // an unqualified call would not compile.
  return vulkan::IsDescriptionUsable(description, caps_);
}

// Resolves the hashes and packed fields of a description into live objects. Nothing is translated
// here: a shader that is absent, untranslated or invalid is a failure. On success args points to d
// itself, so d must live as long as the arguments, which may wait in the queue. ConfigurePipeline
// therefore passes the key stored in pipelines_, not its local copy.
bool VulkanPipelineCache::TryGetPipelineCreationArgumentsForDescription(const PipelineDescription& d,
                                                                        CachedPipeline* pipeline,
                                                                        PipelineCreationArguments& args,
                                                                        bool for_placeholder, const char** reason_out) {
  const char* reason = nullptr;
  VulkanShader::VulkanTranslation* vertex = nullptr;
  VulkanShader::VulkanTranslation* pixel = nullptr;
  const IPipelineLayoutProvider* layout = nullptr;
  VkRenderPass render_pass = VK_NULL_HANDLE;
  VkShaderModule tessellation_vertex = VK_NULL_HANDLE, tessellation_control = VK_NULL_HANDLE;
  VkShaderModule geometry = VK_NULL_HANDLE;
  uint32_t patch_control_points = 0;
  const uint32_t host_type = d.host_vertex_shader_type();
  const bool dynamic_rendering = command_processor_.GetVulkanSettings().dynamic_rendering.Get() &&
                                 Device(command_processor_).dynamicRendering;
  // The lambda gives each check an early exit that records a reason, so a single log statement
  // below can report any of them together with the state.
  [&] {
    if (!pipeline) return void(reason = "null_pipeline_storage");
    if (!IsDescriptionUsable(d)) return void(reason = "pipeline_requirements_not_met");
    auto vs = shaders_.find(d.vertex_shader_hash);
    if (vs == shaders_.end()) return void(reason = "vertex_shader_not_found");
    vertex = static_cast<VulkanShader::VulkanTranslation*>(vs->second->GetTranslation(d.vertex_shader_modification));
    if (!vertex || !vertex->IsTranslated() || !vertex->IsValid()) {
      return void(reason = "vertex_shader_translation_missing_or_invalid");
    }
    VulkanShader* pixel_shader = nullptr;
    // For a placeholder the pixel translation stays null and its texture and sampler counts become
    // 0 in the layout request. The placeholder's layout may thus differ from the final one, which
    // is why a layout is stored beside each pipeline.
    if (!for_placeholder && d.pixel_shader_hash) {
      auto ps = shaders_.find(d.pixel_shader_hash);
      if (ps == shaders_.end()) return void(reason = "pixel_shader_not_found");
      pixel_shader = ps->second.get();
      pixel = static_cast<VulkanShader::VulkanTranslation*>(pixel_shader->GetTranslation(d.pixel_shader_modification));
      if (!pixel || !pixel->IsTranslated() || !pixel->IsValid()) {
        return void(reason = "pixel_shader_translation_missing_or_invalid");
      }
    }
    // Host types 1 to 6 are the tessellated ones. They need generated vertex and control shaders
    // in front of the guest shader, and a patch size above zero. Mode 2 selects the adaptive
    // vertex shader, other modes the indexed one.
    if (host_type >= 1 && host_type <= 6) {
      const uint32_t mode = d.tessellation_mode();
      patch_control_points = GetPatchControlPointCount(host_type, mode);
      if (!patch_control_points) return void(reason = "tessellation_patch_control_points_zero");
      tessellation_vertex = GetTessellationVertexShader(mode == 2);
      if (!tessellation_vertex) return void(reason = "tessellation_vertex_shader_unavailable");
      tessellation_control = GetTessellationControlShader(host_type, mode);
      if (!tessellation_control) return void(reason = "tessellation_control_shader_unavailable");
    }
    uint32_t geometry_key;
    // When no key results, the draw needs no geometry shader and the handle stays null. A key
    // whose shader can't be made is an error.
    if (GetGeometryShaderKey(d.geometry_shader(), d.vertex_shader_modification, d.pixel_shader_modification,
                             geometry_key)) {
      geometry = GetGeometryShader(geometry_key);
      if (!geometry) return void(reason = "geometry_shader_unavailable");
    }
    // Dynamic rendering describes attachments by format at creation time, so the render pass stays
    // null in that case.
    if (!dynamic_rendering) {
      if (IsFragmentShaderInterlock()) {
        render_pass = render_target_cache_.interlock_render_pass();
      } else {
        render_pass = render_target_cache_.GetRenderPass(RenderPassKey{d.render_pass_key});
        if (!render_pass) return void(reason = "render_pass_unavailable");
      }
    }
    auto& vs_shader = static_cast<VulkanShader&>(vertex->GetShader());
    layout = command_processor_.GetPipelineLayout(
        pixel_shader ? uint32_t(pixel_shader->texture_binding_layout().size()) : 0,
        pixel_shader ? uint32_t(pixel_shader->sampler_binding_layout().size()) : 0,
        uint32_t(vs_shader.texture_binding_layout().size()), uint32_t(vs_shader.sampler_binding_layout().size()));
    if (!layout) return void(reason = "pipeline_layout_unavailable");
  }();
  if (reason_out) *reason_out = reason;
  if (reason) {
    QEL_LOG(g_log, log::kError,
            "VulkanPipelineCache: TryGetPipelineCreationArgumentsForDescription failed: {} (vs={:016X}, ps={:016X}, "
            "topo={}, geom={}, tess_mode={}, for_placeholder={}, render_pass_key=0x{:08X})",
            reason, d.vertex_shader_hash, d.pixel_shader_hash, uint32_t(d.topology()),
            uint32_t(d.geometry_shader()), d.tessellation_mode(), for_placeholder, d.render_pass_key);
    return false;
  }
  // Written only on success, so a failed call leaves the caller's arguments as they were. The
  // priority keeps its default and is set by ConfigurePipeline for queued work.
  args = {};
  args.pipeline = pipeline;
  args.description = &d;
  args.pipeline_layout = layout;
  args.vertex_shader = vertex;
  args.pixel_shader = pixel;
  args.render_pass = render_pass;
  args.tessellation_vertex_shader = tessellation_vertex;
  args.tessellation_control_shader = tessellation_control;
  args.patch_control_points = patch_control_points;
  args.geometry_shader = geometry;
  return true;
}

// Built on first use and kept by key. A failed creation is stored as null too, so later calls
// return null without building or logging again.
VkShaderModule VulkanPipelineCache::GetGeometryShader(uint32_t key) {
  auto found = geometry_shaders_.find(key);
  if (found != geometry_shaders_.end()) return found->second;
  const std::vector<uint32_t> words =
      BuildPrimitiveGeometryShader(key, SPIRVShaderTranslator::Features(Device(command_processor_)));
  VkShaderModule module = CreateModule(words.data(), words.size() * sizeof(uint32_t));
  if (!module) {
    QEL_LOG(g_log, log::kError, "VulkanPipelineCache: Failed to create the primitive type geometry shader 0x{:08X}",
            key);
  }
  const std::string dump = command_processor_.GetXenosSettings().dump_shaders.Get();
  if (!dump.empty()) {
    DumpSpirvBinary(dump, fmt::format("gs_{:08X}", key), words);
  }
  geometry_shaders_.emplace(key, module);
  return module;
}

VkShaderModule VulkanPipelineCache::GetTessellationVertexShader(bool adaptive) {
  // The flag separates "not tried yet" from "tried and failed", which a null handle alone can't
  // do. It is set before compiling, so a failure is compiled and logged once. The bool is the
  // index: 0 for indexed, 1 for adaptive.
  if (tessellation_vertex_shaders_attempted_[adaptive]) return tessellation_vertex_shaders_[adaptive];
  tessellation_vertex_shaders_attempted_[adaptive] = true;
  const char* kind = adaptive ? "adaptive" : "indexed";
  const std::string source =
      adaptive ? GenerateTessellationAdaptiveVertexShaderGlsl() : GenerateTessellationIndexedVertexShaderGlsl();
  std::vector<uint32_t> words;
  std::string error;
  if (!CompileGlslToSpirv(VK_SHADER_STAGE_VERTEX_BIT, source, words, error)) {
    QEL_LOG(g_log, log::kError, "VulkanPipelineCache: Failed to compile tessellation {} vertex shader: {}", kind,
            error);
    return VK_NULL_HANDLE;
  }
  VkShaderModule module = CreateModule(words.data(), words.size() * sizeof(uint32_t));
  if (!module) {
    QEL_LOG(g_log, log::kError, "VulkanPipelineCache: Failed to create tessellation {} vertex shader module", kind);
  }
  tessellation_vertex_shaders_[adaptive] = module;
  return module;
}

VkShaderModule VulkanPipelineCache::GetTessellationControlShader(uint32_t type, uint32_t mode) {
  const uint32_t key = TessellationControlShaderKey(type, mode);
  auto found = tessellation_control_shaders_.find(key);
  if (found != tessellation_control_shaders_.end()) return found->second;
  VkShaderModule module = VK_NULL_HANDLE;
  // A type and mode with no patch size skips generation, and null is stored under the key just as
  // for a failed compilation.
  if (const uint32_t points = GetPatchControlPointCount(type, mode)) {
    const std::string source =
        GenerateTessellationControlShaderGlsl(type, mode, points, GetTessellationOutputControlPointCount(type, mode));
    std::vector<uint32_t> words;
    std::string error;
    if (!CompileGlslToSpirv(VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, source, words, error)) {
      QEL_LOG(g_log, log::kError, "VulkanPipelineCache: Failed to compile tessellation control shader 0x{:08X}: {}",
              key, error);
    } else {
      module = CreateModule(words.data(), words.size() * sizeof(uint32_t));
      if (!module) {
        QEL_LOG(g_log, log::kError,
                "VulkanPipelineCache: Failed to create tessellation control shader module 0x{:08X}", key);
      }
    }
  }
  tessellation_control_shaders_.emplace(key, module);
  return module;
}

void VulkanPipelineCache::GetPipelineAndLayout(const CachedPipeline* entry, VkPipeline& pipeline,
                                               const IPipelineLayoutProvider*& layout, bool* is_placeholder) {
  // A single Get() supplies all the outputs, so the pipeline and layout come from the same state
  // even if a worker swaps in the full pipeline meanwhile. A null entry yields the default state.
  CachedPipeline::State state;
  if (entry) state = entry->Get();
  pipeline = state.pipeline;
  layout = state.layout;
  if (is_placeholder) *is_placeholder = state.placeholder;
}

// Returns true only with both a pipeline and a layout, though that pipeline may be a placeholder.
// The outputs are cleared first, so after an early failure they are null. The steps depend on each
// other: translated shaders are needed for the description, and the stored entry for the creation
// arguments.
bool VulkanPipelineCache::ConfigurePipeline(VulkanShader::VulkanTranslation* vertex_shader,
                                            VulkanShader::VulkanTranslation* pixel_shader,
                                            const PrimitiveProcessor::ProcessingResult& primitive,
                                            uint32_t depth_control, uint32_t color_mask, uint32_t render_pass_key,
                                            VkPipeline& pipeline_out, const IPipelineLayoutProvider*& layout_out,
                                            CachedPipeline** entry_out) {
  pipeline_out = VK_NULL_HANDLE;
  layout_out = nullptr;
  if (entry_out) *entry_out = nullptr;
  if (!TranslateShadersIfNeeded(vertex_shader, pixel_shader)) return false;
  EnqueueShaderForStorage(vertex_shader->GetShader());
  if (pixel_shader) EnqueueShaderForStorage(pixel_shader->GetShader());

  PipelineDescription description;
  if (!GetCurrentStateDescription(vertex_shader, pixel_shader, primitive, depth_control, color_mask,
                                  render_pass_key, description)) {
    QEL_LOG(g_log, log::kError,
            "VulkanPipelineCache: GetCurrentStateDescription failed (guest_prim={}, host_prim={}, host_vs_type={}, "
            "tess_mode={}, host_reset={}, render_pass_key=0x{:08X})",
            uint32_t(primitive.guest_primitive_type), uint32_t(primitive.host_primitive_type),
            primitive.host_vertex_shader_type, primitive.tessellation_mode, primitive.host_primitive_reset_enabled,
            render_pass_key);
    return false;
  }
  // Remembers the element for the next draw and reads its current state, so a full pipeline that a
  // worker has just finished is picked up here.
  const auto finish = [&](std::pair<const PipelineDescription, CachedPipeline>& entry) {
    last_pipeline_ = &entry;
    if (entry_out) *entry_out = &entry.second;
    GetPipelineAndLayout(&entry.second, pipeline_out, layout_out);
    return pipeline_out != VK_NULL_HANDLE && layout_out != nullptr;
  };

  // Consecutive draws often share their state, and this spares the map lookup. An entry without a
  // pipeline falls through to the lookup, where its creation is tried again.
  if (last_pipeline_ && last_pipeline_->first == description) {
    const CachedPipeline::State state = last_pipeline_->second.Get();
    if (state.pipeline && state.layout) return finish(*last_pipeline_);
  }

  // A placeholder needs the setting, at least one worker to replace it, a guest pixel shader to
  // stand in for and the placeholder module. If one is lacking, the pipeline is built on this
  // thread.
  const bool use_placeholder = command_processor_.GetXenosSettings().async_shader_compilation.Get() &&
                               !worker_threads_.empty() && pixel_shader && placeholder_pixel_shader_;
  const uint8_t priority = use_placeholder ? PipelineCreationPriority(color_mask, pixel_shader->GetShader()) : 0;

  auto found = pipelines_.find(description);
  if (found != pipelines_.end()) {
    // An entry can exist without a pipeline, since CreateQueued leaves it that way when creation
    // fails with no placeholder to keep. It is then built here directly, without a placeholder.
    if (!found->second.Get().pipeline) {
      PipelineCreationArguments args;
      if (!TryGetPipelineCreationArgumentsForDescription(found->first, &found->second, args, false) ||
          !EnsurePipelineCreated(args)) {
        return false;
      }
    }
    return finish(*found);
  }

  // The entry is inserted before anything is built because the arguments point to its key and its
  // state. Each failure path below erases it again, which can be done because nothing has been
  // queued by then.
  auto [it, inserted] = pipelines_.try_emplace(description);
  PipelineCreationArguments args;
  if (!TryGetPipelineCreationArgumentsForDescription(it->first, &it->second, args, false)) {
    if (last_pipeline_ == &*it) last_pipeline_ = nullptr;
    pipelines_.erase(it);
    return false;
  }
  bool queued = false;
  if (use_placeholder) {
    args.priority = priority;
    PipelineCreationArguments placeholder_args;
    // The full arguments were resolved above, so a description that could never be completed does
    // not get a placeholder. The placeholder is created before the push, so the entry is already
    // drawable when a worker takes the request.
    if (TryGetPipelineCreationArgumentsForDescription(it->first, &it->second, placeholder_args, true)) {
      if (EnsurePipelineCreated(placeholder_args, placeholder_pixel_shader_)) {
        {
          std::lock_guard lock(creation_mutex_);
          creation_queue_.push_back(args);
          // push_back and push_heap belong together: the vector is a heap ordered by QueueOrder,
          // and the pops elsewhere rely on it.
          std::push_heap(creation_queue_.begin(), creation_queue_.end(), QueueOrder{});
        }
        // Notified after the lock is released, so the woken worker does not at once block on the
        // mutex.
        creation_request_.notify_one();
        queued = true;
      }
    }
    if (!queued) {
      std::lock_guard lock(it->second.mutex_);
      it->second.state_.placeholder = false;
    }
  }
  // Covers draws that don't use a placeholder as well as those whose placeholder could not be
  // made.
  if (!queued && !EnsurePipelineCreated(args)) {
    pipelines_.erase(it);
    return false;
  }
  // Only a description that made a pipeline (or its placeholder) is stored: a
  // failed one is erased above and tried again by the next draw.
  EnqueueDescriptionForStorage(it->first);
  return finish(*it);
}

// Creates the pipeline and swaps it into the entry; with fragment_override set, the result is
// marked as a placeholder. It runs on the drawing thread and on workers, so the slow Vulkan call
// is made without the entry's mutex, which is taken only for the swap.
bool VulkanPipelineCache::EnsurePipelineCreated(const PipelineCreationArguments& args,
                                                VkShaderModule fragment_override) {
  CachedPipeline& entry = *args.pipeline;
  {
    const CachedPipeline::State state = entry.Get();
    // A full pipeline satisfies any request, and a placeholder satisfies a request for a
    // placeholder. Only a placeholder met by a request for the full pipeline goes on, to be
    // replaced below.
    if (state.pipeline && !(state.placeholder && !fragment_override)) return true;
  }
  const PipelineDescription& d = *args.description;
  if (args.pixel_shader) {
    QEL_LOG(g_log, log::kDetail, "Creating graphics pipeline state with VS {:016X}, PS {:016X}", d.vertex_shader_hash,
            d.pixel_shader_hash);
  } else {
    QEL_LOG(g_log, log::kDetail, "Creating graphics pipeline state with VS {:016X}", d.vertex_shader_hash);
  }
  if (!IsDescriptionUsable(d) || !args.vertex_shader || !args.vertex_shader->IsValid()) return false;

  const VulkanLogicalDevice& device = Device(command_processor_);
  const bool interlock = IsFragmentShaderInterlock();
  const RenderPassKey key{d.render_pass_key};

  std::vector<VkPipelineShaderStageCreateInfo> stages;
  const auto add_stage = [&](VkShaderStageFlagBits stage, VkShaderModule module) {
    VkPipelineShaderStageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage = stage;
    info.module = module;
    info.pName = "main";
    stages.push_back(info);
  };
  const PipelineTopology topology = d.topology();
  // With tessellation the guest vertex shader moves to the evaluation stage, and the generated
  // shaders take the vertex and control stages. A geometry shader is refused in this combination,
  // as is a missing patch size.
  if (topology == PipelineTopology::kPatchList) {
    if (!args.tessellation_vertex_shader || !args.tessellation_control_shader || !args.patch_control_points ||
        args.geometry_shader) {
      return false;
    }
    add_stage(VK_SHADER_STAGE_VERTEX_BIT, args.tessellation_vertex_shader);
    add_stage(VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, args.tessellation_control_shader);
    add_stage(VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, args.vertex_shader->shader_module());
  } else {
    add_stage(VK_SHADER_STAGE_VERTEX_BIT, args.vertex_shader->shader_module());
    if (args.geometry_shader) add_stage(VK_SHADER_STAGE_GEOMETRY_BIT, args.geometry_shader);
  }
  // Compare function 7 passes for any depth, and without a write the depth test then has no
  // effect. Such a state leaves the test disabled and needs no float24 conversion shader.
  const bool compare_always_without_write = !d.depth_write() && d.depth_compare() == 7;
  // The order sets precedence: the placeholder replaces the guest shader, which in turn replaces
  // the depth-only shaders. If no branch applies there is no fragment stage, which Vulkan permits
  // for draws that only need fixed-function depth and stencil.
  if (fragment_override) {
    add_stage(VK_SHADER_STAGE_FRAGMENT_BIT, fragment_override);
  } else if (args.pixel_shader) {
    if (!args.pixel_shader->IsValid() || !args.pixel_shader->shader_module()) return false;
    add_stage(VK_SHADER_STAGE_FRAGMENT_BIT, args.pixel_shader->shader_module());
  } else if (interlock) {
    add_stage(VK_SHADER_STAGE_FRAGMENT_BIT, interlock_depth_only_shader_);
  } else if (render_target_cache_.depth_float24_convert_in_pixel_shader() && key.depth_used() &&
             key.depth_format() == xenos::DepthRenderTargetFormat(1) && !compare_always_without_write) {
    VkShaderModule module = float24_depth_only_shaders_[render_target_cache_.depth_float24_round() ? 1 : 0];
    if (!module) return false;
    add_stage(VK_SHADER_STAGE_FRAGMENT_BIT, module);
  }

  // No bindings or attributes are declared, so the shaders can't receive vertex buffer data as
  // stage inputs.
  VkPipelineVertexInputStateCreateInfo vertex_input{};
  vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;

  // Indexed by the numeric value of PipelineTopology, so the order must follow that enum. Triangle
  // fans are rejected below, but their slot keeps the later ones in place.
  static constexpr VkPrimitiveTopology kTopologies[8] = {
      VK_PRIMITIVE_TOPOLOGY_POINT_LIST,     VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
      VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,     VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
      VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,
      VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY, VK_PRIMITIVE_TOPOLOGY_PATCH_LIST};
  if (topology == PipelineTopology::kTriangleFan) return false;
  // Vulkan allows restart on list topologies only with an extra feature, so just the two strip
  // types may carry it.
  if (d.primitive_restart() && topology != PipelineTopology::kLineStrip &&
      topology != PipelineTopology::kTriangleStrip) {
    return false;
  }
  VkPipelineInputAssemblyStateCreateInfo input_assembly{};
  input_assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  input_assembly.topology = kTopologies[uint32_t(topology)];
  input_assembly.primitiveRestartEnable = d.primitive_restart();

  VkPipelineTessellationStateCreateInfo tessellation{};
  tessellation.sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO;
  tessellation.patchControlPoints = args.patch_control_points;

  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // Only the counts are fixed; the viewport and scissor values are dynamic and must be set in the
  // command buffer before a draw.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;

  // The table has 3 entries, so mode 3 has to be turned away before it is used as an index.
  if (d.polygon_mode() == 3) return false;
  static constexpr VkPolygonMode kPolygonModes[3] = {VK_POLYGON_MODE_FILL, VK_POLYGON_MODE_LINE,
                                                     VK_POLYGON_MODE_POINT};
  VkPipelineRasterizationStateCreateInfo rasterization{};
  rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  rasterization.depthClampEnable = d.depth_clamp();
  rasterization.rasterizerDiscardEnable = d.rasterization_discard();
  rasterization.polygonMode = kPolygonModes[d.polygon_mode()];
  rasterization.cullMode = (d.cull_front() ? VK_CULL_MODE_FRONT_BIT : 0) | (d.cull_back() ? VK_CULL_MODE_BACK_BIT : 0);
  rasterization.frontFace = d.front_face_clockwise() ? VK_FRONT_FACE_CLOCKWISE : VK_FRONT_FACE_COUNTER_CLOCKWISE;
  // This only switches the bias on; its factors are dynamic state, so draws with different biases
  // share a pipeline.
  rasterization.depthBiasEnable = !interlock && key.depth_used();
  // Any other width would need the wideLines feature.
  rasterization.lineWidth = 1.0f;

  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // Bits 0 and 3 are set, which keeps samples 0 and 3 of four. It is declared outside the block
  // below because the create info keeps a pointer to it until the creation call.
  const VkSampleMask sample_mask_0_3 = 0b1001;
  if (!d.rasterization_discard() && (interlock || key.any_attachment())) {
    const uint32_t s = key.msaa_samples();
    const RenderTargetPathChoice& choice = render_target_cache_.path_choice();
    const bool with_attachments = !interlock && key.any_attachment();
    const bool native_2x =
        with_attachments ? choice.msaa_2x_attachments_supported : choice.msaa_2x_no_attachments_supported;
    // Without native 2x support, two guest samples are drawn with four host samples, and with
    // attachments the mask keeps two of them. Otherwise the field is a power of two: 0 gives 1
    // sample, 1 gives 2, and 2 gives 4.
    if (s == 1 && !native_2x) {
      multisample.rasterizationSamples = VK_SAMPLE_COUNT_4_BIT;
      if (with_attachments) multisample.pSampleMask = &sample_mask_0_3;
    } else {
      multisample.rasterizationSamples = VkSampleCountFlagBits(1u << s);
    }
    // A minimum of 1.0 requests shading for every sample. With s equal to 0 there is just one
    // sample, so the state is left off.
    if (s && d.sample_rate_shading()) {
      multisample.sampleShadingEnable = VK_TRUE;
      multisample.minSampleShading = 1.0f;
    }
  }

  VkPipelineDepthStencilStateCreateInfo depth_stencil{};
  depth_stencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  // Under interlock the depth and stencil structure stays zeroed, so both fixed-function tests are
  // disabled.
  if (!interlock) {
    if (!compare_always_without_write) {
      depth_stencil.depthTestEnable = VK_TRUE;
      depth_stencil.depthWriteEnable = d.depth_write();
      depth_stencil.depthCompareOp = VkCompareOp(d.depth_compare());
    }
    if (d.stencil_test()) {
      depth_stencil.stencilTestEnable = VK_TRUE;
      // The packed values are cast directly and must match Vulkan's numbering. The front face
      // comes from bits 20 to 31 of the field word and the back face from the low 12 bits of
      // back_state: 0xED1 gives fail 1 (zero), pass 2 (replace), depth fail 3 (increment and
      // clamp) and compare 7 (always).
      depth_stencil.front.failOp = VkStencilOp(d.Field(20, 3));
      depth_stencil.front.passOp = VkStencilOp(d.Field(23, 3));
      depth_stencil.front.depthFailOp = VkStencilOp(d.Field(26, 3));
      depth_stencil.front.compareOp = VkCompareOp(d.Field(29, 3));
      depth_stencil.back.failOp = VkStencilOp(d.back_state & 7);
      depth_stencil.back.passOp = VkStencilOp((d.back_state >> 3) & 7);
      depth_stencil.back.depthFailOp = VkStencilOp((d.back_state >> 6) & 7);
      depth_stencil.back.compareOp = VkCompareOp((d.back_state >> 9) & 7);
    }
  }

  VkPipelineColorBlendAttachmentState attachments[4] = {};
  uint32_t attachment_count = 0;
  if (!interlock) {
    for (uint32_t i = 0; i < 4; ++i) {
      // The count reaches up to the highest used target, holes included. With targets 0 and 2 used
      // it is 3, and slot 1 keeps its zeroed state, which writes no color.
      if (key.color_used(i)) attachment_count = i + 1;
    }
    // Entries 5 to 7 repeat addition, so every value of the 3-bit field indexes a valid operation.
    static constexpr VkBlendOp kOps[8] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_MIN,
                                          VK_BLEND_OP_MAX, VK_BLEND_OP_REVERSE_SUBTRACT, VK_BLEND_OP_ADD,
                                          VK_BLEND_OP_ADD, VK_BLEND_OP_ADD};
    // Value 15 would be a dual-source factor in Vulkan's numbering and is mapped to zero; lower
    // values are cast unchanged.
    const auto factor = [](uint32_t value) { return value == 15 ? VK_BLEND_FACTOR_ZERO : VkBlendFactor(value); };
    for (uint32_t i = 0; i < attachment_count; ++i) {
      if (!key.color_used(i)) continue;
      const uint32_t b = d.blend[i];
      VkPipelineColorBlendAttachmentState& a = attachments[i];
      // The low 22 bits hold the factors and operations. 0x801 sets bits 0 and 11, meaning source
      // factor one, destination factor zero and addition for both color and alpha. That just
      // passes the source through, so blending stays disabled. The write mask sits above them, in
      // bits 22 to 25.
      if ((b & 0x3FFFFF) != 0x801) {
        a.blendEnable = VK_TRUE;
        a.srcColorBlendFactor = factor(b & 0xF);
        a.dstColorBlendFactor = factor((b >> 4) & 0xF);
        a.colorBlendOp = kOps[(b >> 8) & 7];
        a.srcAlphaBlendFactor = factor((b >> 11) & 0xF);
        a.dstAlphaBlendFactor = factor((b >> 15) & 0xF);
        a.alphaBlendOp = kOps[(b >> 19) & 7];
      }
      a.colorWriteMask = (b >> 22) & 0xF;
    }
  }
  VkPipelineColorBlendStateCreateInfo color_blend{};
  color_blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  color_blend.attachmentCount = attachment_count;
  color_blend.pAttachments = attachments;

  std::vector<VkDynamicState> dynamic_states = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  // State listed here is ignored in the create info and must be set while recording. Interlock
  // pipelines have no fixed-function depth bias, blending or stencil, so they list only viewport
  // and scissor.
  if (!interlock) {
    dynamic_states.insert(dynamic_states.end(),
                          {VK_DYNAMIC_STATE_DEPTH_BIAS, VK_DYNAMIC_STATE_BLEND_CONSTANTS,
                           VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK, VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
                           VK_DYNAMIC_STATE_STENCIL_REFERENCE});
  }
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = uint32_t(dynamic_states.size());
  dynamic.pDynamicStates = dynamic_states.data();

  const bool dynamic_rendering =
      command_processor_.GetVulkanSettings().dynamic_rendering.Get() && device.dynamicRendering;
  // Both variables stay in scope until the creation call because the create info reaches them
  // through pointers.
  VkFormat color_formats[4] = {};
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  if (dynamic_rendering) {
    for (uint32_t i = 0; i < attachment_count; ++i) {
      // A hole below the highest target gets the undefined format, which keeps the attachment
      // indices in step with the blend states.
      color_formats[i] =
          key.color_used(i) ? render_target_cache_.GetColorHostFormat(key.color_format(i)) : VK_FORMAT_UNDEFINED;
    }
    rendering.colorAttachmentCount = attachment_count;
    rendering.pColorAttachmentFormats = color_formats;
    if (key.depth_used()) {
      rendering.depthAttachmentFormat = render_target_cache_.GetDepthHostFormat(key.depth_format());
      rendering.stencilAttachmentFormat = rendering.depthAttachmentFormat;
    }
  }

  if (!args.pipeline_layout) return false;
  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  // Exactly one description of the attachments is used: the chained formats with dynamic
  // rendering, or the render pass without it.
  info.pNext = dynamic_rendering ? &rendering : nullptr;
  info.stageCount = uint32_t(stages.size());
  info.pStages = stages.data();
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &input_assembly;
  info.pTessellationState = topology == PipelineTopology::kPatchList ? &tessellation : nullptr;
  info.pViewportState = &viewport;
  info.pRasterizationState = &rasterization;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth_stencil;
  info.pColorBlendState = &color_blend;
  info.pDynamicState = &dynamic;
  info.layout = args.pipeline_layout->GetPipelineLayout();
  info.renderPass = dynamic_rendering ? VK_NULL_HANDLE : args.render_pass;
  info.subpass = 0;
  info.basePipelineIndex = -1;
  VkPipeline pipeline = VK_NULL_HANDLE;
  // No VkPipelineCache is passed, so reuse rests on pipelines_ and the stored descriptions.
  const VkResult result =
      device.functions.vkCreateGraphicsPipelines(device.device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (result != VK_SUCCESS) {
    QEL_LOG(g_log, log::kError,
            "VulkanPipelineCache: vkCreateGraphicsPipelines failed (result={}, vs={:016X}, ps={:016X}, topo={}, "
            "geom={}, tess_mode={}, patch_cp={}, render_pass_key=0x{:08X}, dynamic_rendering={})",
            int32_t(result), d.vertex_shader_hash, args.pixel_shader ? d.pixel_shader_hash : 0,
            uint32_t(topology), uint32_t(d.geometry_shader()), d.tessellation_mode(), args.patch_control_points,
            d.render_pass_key, dynamic_rendering);
    return false;
  }

  VkPipeline old_pipeline;
  bool was_placeholder;
  {
    // The handle, layout and flag change under one lock, so a reader holding the mutex can't pair
    // a new pipeline with an old layout.
    std::lock_guard lock(entry.mutex_);
    old_pipeline = entry.state_.pipeline;
    was_placeholder = entry.state_.placeholder;
    entry.state_.pipeline = pipeline;
    entry.state_.layout = args.pipeline_layout;
    entry.state_.placeholder = fragment_override != VK_NULL_HANDLE;
  }
  if (old_pipeline) {
    // Commands already recorded may still use the placeholder, so it can't be destroyed yet. It is
    // queued with the current submission number: one retired during submission 12 goes once
    // submission 12 has completed.
    if (!fragment_override && was_placeholder) {
      std::lock_guard lock(retire_mutex_);
      retired_pipelines_.emplace_back(command_processor_.GetCurrentSubmission(), old_pipeline);
    } else {
      // Only a placeholder is ever replaced; anything else would leak.
      device.functions.vkDestroyPipeline(device.device, old_pipeline, nullptr);
    }
  }
  return true;
}

// Has no caller to report to, so a failure is settled in the entry itself. With its flag cleared,
// a surviving placeholder counts as complete and is not attempted again. Without one the pipeline
// is null, and the next matching draw retries it.
void VulkanPipelineCache::CreateQueued(const PipelineCreationArguments& args) {
  if (EnsurePipelineCreated(args)) return;
  CachedPipeline& entry = *args.pipeline;
  std::lock_guard lock(entry.mutex_);
  if (entry.state_.pipeline && entry.state_.placeholder) {
    // The placeholder stays as the final pipeline.
    entry.state_.placeholder = false;
  } else {
    entry.state_.pipeline = VK_NULL_HANDLE;
  }
}

// Holds creation_mutex_ throughout except while building, so the queue, the limit and the busy
// count are checked together. The limit is tested before the queue, which is why Shutdown need not
// wait for queued work.
void VulkanPipelineCache::WorkerLoop(uint32_t index) {
  std::unique_lock lock(creation_mutex_);
  while (true) {
    if (index >= allowed_threads_ || creation_queue_.empty()) {
      // A worker with nothing to take reports completion once nobody is building. The last one to
      // finish passes here on its next round, so the waiter in EndSubmission is woken.
      if (creation_completion_wanted_ && !creation_busy_count_) {
        creation_completion_wanted_ = false;
        creation_completion_.notify_all();
      }
      if (index >= allowed_threads_) return;
      // The wait has no condition of its own: after any wakeup, spurious ones included, the loop
      // tests the limit and the queue again.
      creation_request_.wait(lock);
      continue;
    }
    std::pop_heap(creation_queue_.begin(), creation_queue_.end(), QueueOrder{});
    PipelineCreationArguments args = creation_queue_.back();
    creation_queue_.pop_back();
    // Counted before the lock is released. A request is therefore visible either in the queue or
    // in the busy count, and EndSubmission can't miss one in between.
    ++creation_busy_count_;
    lock.unlock();
    CreateQueued(args);
    lock.lock();
    --creation_busy_count_;
  }
}

// Unless pipelines are being loaded from storage, this returns only when the queue is empty and no
// worker is building. A placeholder made during a submission is therefore replaced, or settled as
// final, by its end.
void VulkanPipelineCache::EndSubmission() {
  FlushStorage();
  if (worker_threads_.empty()) {
    ReleaseRetiredPipelines(false);
    return;
  }
  {
    std::lock_guard lock(creation_mutex_);
    if (creating_from_storage_) {
      creation_request_.notify_one();
    }
  }
  while (true) {
    PipelineCreationArguments args;
    {
      std::lock_guard lock(creation_mutex_);
      // The calling thread helps with the queue instead of just waiting, taking requests in the
      // same priority order as the workers. During loading from storage it leaves them to the
      // workers, so the submission is not held up.
      if (creating_from_storage_ || creation_queue_.empty()) break;
      std::pop_heap(creation_queue_.begin(), creation_queue_.end(), QueueOrder{});
      args = creation_queue_.back();
      creation_queue_.pop_back();
    }
    CreateQueued(args);
  }
  {
    std::unique_lock lock(creation_mutex_);
    if (!creating_from_storage_ && creation_busy_count_) {
      // The flag is set under the lock before waiting, and a worker clears it when the busy count
      // reaches 0. Waiting on the flag keeps a spurious wakeup from ending the wait early.
      creation_completion_wanted_ = true;
      creation_request_.notify_one();
      creation_completion_.wait(lock, [this] { return !creation_completion_wanted_; });
    }
  }
  // Comes after the wait, so placeholders retired by the builds just finished are examined as
  // well.
  ReleaseRetiredPipelines(false);
}

bool VulkanPipelineCache::IsCreatingPipelines() {
  std::lock_guard lock(creation_mutex_);
  // Without workers nothing is queued by ConfigurePipeline, so loading from storage is the only
  // work that can be pending.
  if (worker_threads_.empty()) return creating_from_storage_;
  return creating_from_storage_ || !creation_queue_.empty() || creation_busy_count_;
}

void VulkanPipelineCache::ReleaseRetiredPipelines(bool force) {
  const uint64_t completed = command_processor_.GetCompletedSubmission();
  std::vector<VkPipeline> released;
  {
    std::lock_guard lock(retire_mutex_);
    // Only the front is examined, so the scan stops at the first submission still pending. With 7
    // completed and entries for 5, 7 and 9 queued in that order, the first two are released. force
    // skips the comparison.
    while (!retired_pipelines_.empty() && (force || retired_pipelines_.front().first <= completed)) {
      released.push_back(retired_pipelines_.front().second);
      retired_pipelines_.pop_front();
    }
  }
  const VulkanLogicalDevice* device = command_processor_.GetVulkanDevice();
  if (!device) return;
  // Destroyed after the lock is released, so a worker that is retiring a placeholder does not wait
  // for the driver.
  for (VkPipeline pipeline : released) {
    if (pipeline) device->functions.vkDestroyPipeline(device->device, pipeline, nullptr);
  }
}

// Takes the lock because workers add to this queue while they build.
size_t VulkanPipelineCache::GetRetiredPipelineCount() {
  std::lock_guard lock(retire_mutex_);
  return retired_pipelines_.size();
}

}  // namespace qel::gpu::vulkan
