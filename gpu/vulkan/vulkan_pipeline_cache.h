/*
 * Takes a draw from guest microcode to a VkPipeline and its layout. A shader is loaded and
 * analyzed, the registers choose a modification for each stage, the chosen translations are made,
 * and ConfigurePipeline maps the resulting description to an entry. The entry can be read again
 * later through GetPipelineAndLayout, which shows the real pipeline once a placeholder has been
 * replaced. The command thread and the workers share the entries, the creation queue and the
 * retired pipelines, with one lock per entry and a mutex each for the other two. The raw pointers
 * handed out lead into maps that this object owns.
 */
#pragma once

// Guest shaders, their SPIR-V translations and the graphics pipelines of the
// draw states, keyed by PipelineDescription. New pipelines are created on the
// GPU command thread or, with asynchronous compilation, as a placeholder
// (fragments discarded) at once and for real by worker threads; every queued
// creation ends with the submission it was made in.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gpu/core/pipeline_creation_threads.h"
#include "gpu/core/primitive_processor.h"
#include "gpu/core/register_file.h"
#include "gpu/core/shader_storage.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/vulkan_api.h"
#include "gpu/vulkan/vulkan_pipeline_description.h"
#include "gpu/vulkan/vulkan_pipeline_layout_provider.h"
#include "gpu/vulkan/vulkan_shader.h"
#include "runtime/base/platform.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::vulkan {

class VulkanCommandProcessor;
class VulkanRenderTargetCache;

class VulkanPipelineCache {
 public:
  // One pipeline of the map. The pipeline and its layout are published
  // together under the entry's lock: a worker replacing a placeholder must
  // never let the command thread see the new pipeline with the placeholder's
  // layout.
  class CachedPipeline {
   public:
    // The defaults describe an entry for which nothing has been created, so a reader has to expect
    // a null pipeline as well as a placeholder.
    struct State {
      VkPipeline pipeline = VK_NULL_HANDLE;
      const IPipelineLayoutProvider* layout = nullptr;
      bool placeholder = false;
    };
    // Copies all three members under one lock, so they belong to the same moment. The copy can go
    // stale as soon as the lock is released: a reader that saw a placeholder has to call again to
    // see its replacement.
    State Get() const {
      std::lock_guard lock(mutex_);
      return state_;
    }

   private:
    friend class VulkanPipelineCache;
    // Mutable so that the const Get can lock it. It also makes an entry impossible to copy or
    // move, so entries have to be constructed in place in the map.
    mutable std::mutex mutex_;
    State state_;
  };

  // One request to create a pipeline, held by value in the queue. Its pointers and handles are
  // borrowed: the entry, the description, the layout and both translations must stay alive until
  // the request has been carried out.
  struct PipelineCreationArguments {
    // PipelineCreationPriority gives 0 to 3, and a larger value is more urgent.
    uint8_t priority = 0;
    CachedPipeline* pipeline = nullptr;
    const PipelineDescription* description = nullptr;
    const IPipelineLayoutProvider* pipeline_layout = nullptr;
    VulkanShader::VulkanTranslation* vertex_shader = nullptr;
    VulkanShader::VulkanTranslation* pixel_shader = nullptr;
    VkShaderModule tessellation_vertex_shader = VK_NULL_HANDLE;
    VkShaderModule tessellation_control_shader = VK_NULL_HANDLE;
    uint32_t patch_control_points = 0;
    VkShaderModule geometry_shader = VK_NULL_HANDLE;
    VkRenderPass render_pass = VK_NULL_HANDLE;
  };

  VulkanPipelineCache(VulkanCommandProcessor& command_processor, const xenos::RegisterFile& registers,
                      VulkanRenderTargetCache& render_target_cache, VkShaderStageFlags guest_shader_vertex_stages);
  ~VulkanPipelineCache();
  VulkanPipelineCache(const VulkanPipelineCache&) = delete;
  VulkanPipelineCache& operator=(const VulkanPipelineCache&) = delete;

  bool Initialize();
  void Shutdown();

  // Shaders by the XXH3-64 of their big-endian microcode.
  VulkanShader* LoadShader(xenos::ShaderType type, const uint32_t* microcode, uint32_t dword_count);
  // Takes a hash the caller already has. It must equal the one the other overload would compute,
  // since shaders_ is keyed by it and stored descriptions name their shaders by it.
  VulkanShader* LoadShader(xenos::ShaderType type, const uint32_t* microcode, uint32_t dword_count, uint64_t hash);
  void AnalyzeShaderMicrocode(Shader& shader);
  // The result selects a translation and is part of the pipeline key, so it is needed before
  // translating and before building the description. Both stages should get the same interpolator
  // mask, or the vertex outputs would not match the pixel inputs.
  uint64_t GetCurrentVertexShaderModification(const Shader& shader, Shader::HostVertexShaderType host_type,
                                              uint16_t interpolator_mask, bool parameters_generated) const;
  uint64_t GetCurrentPixelShaderModification(const Shader& shader, uint16_t interpolator_mask,
                                             uint32_t parameter_interpolator, uint32_t normalized_depth_control) const;
  bool TranslateShadersIfNeeded(VulkanShader::VulkanTranslation* vertex_shader,
                                VulkanShader::VulkanTranslation* pixel_shader);

  bool GetCurrentStateDescription(const VulkanShader::VulkanTranslation* vertex_shader,
                                  const VulkanShader::VulkanTranslation* pixel_shader,
                                  const PrimitiveProcessor::ProcessingResult& primitive,
                                  uint32_t normalized_depth_control, uint32_t normalized_color_mask,
                                  uint32_t render_pass_key, PipelineDescription& description) const;
  // A stored description may have been built under other device capabilities, so it can fail here
  // even though its bits are intact.
  bool IsDescriptionUsable(const PipelineDescription& description) const;
  // The arguments point at `description`, which must outlive them (the map's
  // key does). On failure `reason` gets the first failing step's name.
  bool TryGetPipelineCreationArgumentsForDescription(const PipelineDescription& description,
                                                     CachedPipeline* pipeline, PipelineCreationArguments& arguments,
                                                     bool for_placeholder, const char** reason = nullptr);

  // With asynchronous compilation a successful call can hand out a placeholder. Pass entry_out to
  // keep the entry and read it again once the workers are done.
  bool ConfigurePipeline(VulkanShader::VulkanTranslation* vertex_shader, VulkanShader::VulkanTranslation* pixel_shader,
                         const PrimitiveProcessor::ProcessingResult& primitive, uint32_t normalized_depth_control,
                         uint32_t normalized_color_mask, uint32_t render_pass_key, VkPipeline& pipeline_out,
                         const IPipelineLayoutProvider*& layout_out, CachedPipeline** entry_out = nullptr);
  static void GetPipelineAndLayout(const CachedPipeline* entry, VkPipeline& pipeline,
                                   const IPipelineLayoutProvider*& layout, bool* is_placeholder = nullptr);
  // A non-null override takes the place of the pixel shader named by the arguments, so the same
  // arguments can also serve for a placeholder.
  bool EnsurePipelineCreated(const PipelineCreationArguments& arguments,
                             VkShaderModule fragment_shader_override = VK_NULL_HANDLE);

  void EndSubmission();
  bool IsCreatingPipelines();
  // Vulkan forbids destroying a pipeline while submitted commands that use it are pending, so a
  // replaced pipeline has to wait in the retired list first.
  void ReleaseRetiredPipelines(bool force);

  // Generated shaders, made on first use and kept (null when making failed,
  // so a failure is not retried).
  VkShaderModule GetGeometryShader(uint32_t key);
  VkShaderModule GetTessellationVertexShader(bool adaptive);
  VkShaderModule GetTessellationControlShader(uint32_t host_vertex_shader_type, uint32_t tessellation_mode);

  // Shader and pipeline storage of the attached title: loads and creates what
  // earlier runs stored, then a writer thread appends new entries.
  void InitializeShaderStorage(const std::filesystem::path& root, uint32_t title_id, bool blocking);
  void ShutdownShaderStorage();
  void EnqueueShaderForStorage(Shader& shader);
  void EnqueueDescriptionForStorage(const PipelineDescription& description);
  void FlushStorage();
  // What the last storage load found.
  struct StorageLoadReport {
    uint32_t kept = 0, unsupported = 0, corrupted = 0;
    uint32_t shaders_loaded = 0;
    uint32_t pipelines_requested = 0, pipelines_created = 0;
  };
  const StorageLoadReport& storage_load_report() const { return storage_report_; }
  bool IsStorageOpen() const { return storage_.IsOpen(); }
  uint32_t storage_index() const { return storage_.storage_index(); }

  size_t GetWorkerThreadCount() const { return worker_threads_.size(); }
  size_t GetPipelineCount() const { return pipelines_.size(); }
  size_t GetRetiredPipelineCount();
  const PipelineDeviceCaps& caps() const { return caps_; }
  PipelineStateContext GetStateContext() const;
  VkShaderModule placeholder_pixel_shader() const { return placeholder_pixel_shader_; }

 private:
  struct DescriptionHash {
    size_t operator()(const PipelineDescription& d) const { return PipelineDescriptionHash{}(d); }
  };
  // A "less than" on priority alone: the standard heap algorithms then bring the largest value to
  // the front, so 3 is served before 2. Requests of equal priority have no defined order among
  // themselves.
  struct QueueOrder {
    bool operator()(const PipelineCreationArguments& a, const PipelineCreationArguments& b) const {
      return a.priority < b.priority;
    }
  };

  bool TranslateShader(VulkanShader::VulkanTranslation& translation);
  VkShaderModule CreateModule(const void* code, size_t size) const;
  void WorkerLoop(uint32_t index);
  void CreateQueued(const PipelineCreationArguments& arguments);
  bool IsFragmentShaderInterlock() const;
  void CreateStoredPipelines(const std::vector<PipelineCreationArguments>& list);

  // These three are held by reference, so they must outlive the cache and its workers.
  VulkanCommandProcessor& command_processor_;
  const xenos::RegisterFile& registers_;
  VulkanRenderTargetCache& render_target_cache_;
  VkShaderStageFlags guest_shader_vertex_stages_;
  PipelineDeviceCaps caps_;
  string::StringBuffer disassembly_buffer_;
  std::unique_ptr<SPIRVShaderTranslator> translator_;

  std::vector<uint32_t> texture_binding_layout_words_;
  // A range of texture_binding_layout_words_. An offset stays valid when the growing vector
  // reallocates, which a pointer would not.
  struct LayoutEntry {
    uint32_t offset, count;
    size_t uid;
  };
  // A multimap, so different layouts whose 64-bit keys collide can stand side by side; a match on
  // the key still needs the words compared.
  std::unordered_multimap<uint64_t, LayoutEntry> texture_binding_layouts_;
  std::unordered_map<uint64_t, std::unique_ptr<VulkanShader>> shaders_;

  VkShaderModule interlock_depth_only_shader_ = VK_NULL_HANDLE;
  VkShaderModule float24_depth_only_shaders_[2] = {};
  VkShaderModule placeholder_pixel_shader_ = VK_NULL_HANDLE;

  std::unordered_map<uint32_t, VkShaderModule> geometry_shaders_;
  VkShaderModule tessellation_vertex_shaders_[2] = {};
  // A null module in the fixed array cannot tell "not tried yet" from "failed", which the maps
  // tell by whether the key is present; these flags make that difference.
  bool tessellation_vertex_shaders_attempted_[2] = {};
  std::unordered_map<uint32_t, VkShaderModule> tessellation_control_shaders_;

  // An unordered_map keeps its elements in place when it rehashes, so pointers to keys and entries
  // survive insertions. Erasing or clearing ends them, so no request may be queued or in work by
  // then.
  std::unordered_map<PipelineDescription, CachedPipeline, DescriptionHash> pipelines_;
  // Points into pipelines_, so it has to be reset whenever the map is cleared.
  std::pair<const PipelineDescription, CachedPipeline>* last_pipeline_ = nullptr;

  std::mutex retire_mutex_;
  std::deque<std::pair<uint64_t, VkPipeline>> retired_pipelines_;

  std::mutex creation_mutex_;
  std::condition_variable creation_request_;
  std::condition_variable creation_completion_;
  std::vector<PipelineCreationArguments> creation_queue_;
  // An empty queue does not prove that creation is over, since a worker may still be busy with a
  // request it has taken out; this count covers that gap.
  uint64_t creation_busy_count_ = 0;
  bool creating_from_storage_ = false;
  bool creation_completion_wanted_ = false;
  uint64_t allowed_threads_ = UINT64_MAX;
  std::vector<std::unique_ptr<platform::Thread>> worker_threads_;

  gpu::ShaderStorage storage_;
  StorageLoadReport storage_report_;
};

}  // namespace qel::gpu::vulkan
