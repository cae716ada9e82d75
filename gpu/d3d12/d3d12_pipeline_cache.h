#pragma once

// The graphics pipeline cache of the Direct3D 12 command processor: the guest
// shaders with their translations through one shared translator, the cached
// pipelines and the "D3D12 Pipelines" threads that create queued pipelines,
// draws that wait for one first, the rest by priority.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gpu/core/primitive_processor.h"
#include "gpu/core/shader_storage.h"
#include "gpu/core/register_file.h"
#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_pipeline_description.h"
#include "gpu/d3d12/d3d12_recorded_command_list.h"
#include "gpu/d3d12/d3d12_shader.h"
#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "runtime/base/platform.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::d3d12 {

class D3D12CommandProcessor;
class D3D12RenderTargetCache;

// What creating one pipeline takes.
struct PipelineBuildInfo {
  ID3D12RootSignature* root_signature = nullptr;
  D3D12Shader::D3D12Translation* vertex_shader = nullptr;
  // Null without a pixel shader.
  D3D12Shader::D3D12Translation* pixel_shader = nullptr;
  // An entry of the geometry shader map, null without one.
  const std::vector<uint8_t>* geometry_shader = nullptr;
  PipelineDescription description;
};

// One cached graphics pipeline, owned by the cache's pipeline map.
struct CachedPipeline {
  // Null until created, and for good when the creation failed. The creating
  // thread stores it with release order; the command thread and the replay
  // of recorded draws load it with acquire order.
  PipelineSlot state{nullptr};
  // Replaced by a creation thread that translated the pixel shader, while
  // the command thread may read it: atomic, release and acquire.
  std::atomic<ID3D12RootSignature*> root_signature{nullptr};
  PipelineBuildInfo build_info;
  // Set when queued before the shader was translated; cleared when taken.
  D3D12Shader::D3D12Translation* pending_vertex_translation = nullptr;
  D3D12Shader::D3D12Translation* pending_pixel_translation = nullptr;
  // Creation order in the heap, higher first.
  uint8_t priority = 0;
  // Made for the stored pipeline list: counted by the precompile tracker.
  bool from_storage = false;
  // Some thread has taken the creation.
  std::atomic<bool> claimed{false};
  // Written under the completion lock; read first without it.
  std::atomic<bool> created{false};
  // Already put on the urgent queue.
  std::atomic<bool> urgent_requested{false};
};

// The vertex and hull shaders that precede a translated domain shader: for
// tessellation mode 0 (discrete) and 1 (continuous) with host vertex shader
// types 3 to 6, and 2 (adaptive) with types 4 and 6. Both empty for every
// other combination, which has no pipeline.
struct TessellationShaders {
  std::span<const uint8_t> vertex;
  std::span<const uint8_t> hull;
};
TessellationShaders GetTessellationShaders(uint32_t tessellation_mode, Shader::HostVertexShaderType host_type);

// The key of the generated geometry shader of type `type` (1 points, 2
// rectangles, 3 quads) for a pipeline's shader modifications.
uint32_t GeometryShaderKeyOf(uint32_t type, uint64_t vertex_modification, uint64_t pixel_modification);

class D3D12PipelineCache {
 public:
  // Makes the state of a pipeline; null on failure. Any thread, no lock held.
  using PipelineStateCreator = std::function<ID3D12PipelineState*(const PipelineBuildInfo& info)>;

  D3D12PipelineCache(D3D12CommandProcessor& command_processor, const xenos::RegisterFile& registers,
                     D3D12RenderTargetCache& render_target_cache, bool bindless);
  ~D3D12PipelineCache();
  D3D12PipelineCache(const D3D12PipelineCache&) = delete;
  D3D12PipelineCache& operator=(const D3D12PipelineCache&) = delete;

  // Starts the creation threads; always succeeds.
  bool Initialize();
  void Shutdown();

  // Opens the title's shader and pipeline storage under `root`, translates
  // the stored shaders for the stored pipelines, creates those pipelines (in
  // the background, or before returning when `blocking` or without
  // asynchronous compilation) and starts the "D3D12 Storage writer". Command
  // thread, when a title attaches. A storage that cannot be opened leaves
  // the title with translation and creation on demand.
  void InitializeShaderStorage(const std::filesystem::path& root, uint32_t title_id, bool blocking);
  // Ends the writer (what is still queued is not written) and closes the
  // files.
  void ShutdownShaderStorage();
  bool IsShaderStorageOpen() const { return storage_.IsOpen(); }
  const std::filesystem::path& GetStorageRoot() const { return storage_root_; }
  uint32_t GetStorageTitleId() const { return storage_title_id_; }

  // False without creation threads; otherwise whether a pipeline is queued
  // or being created.
  bool HasPendingCreation();
  // Creates queued pipelines on the calling thread until both queues are
  // empty.
  void DrainCreationQueue();
  // Without asynchronous compilation, helps with the queued creations and
  // waits until no creation thread is busy.
  void OnSubmissionEnd();
  // The state once created; may create it here (`create_here`), queues it
  // urgently otherwise and waits up to `wait_ms` (0 or less: no wait).
  ID3D12PipelineState* AwaitPipeline(CachedPipeline& pipeline, bool create_here, int64_t wait_ms);
  // Creates one queued pipeline on the calling thread.
  void FinishQueuedPipeline(CachedPipeline& pipeline);
  // The body of creation thread `index`.
  void CreationThreadMain(uint64_t index);

  // The pipeline of a draw: the shaders translated unless creation is
  // deferred, the description of the current state, the pipeline found or
  // made for it (created now, or queued when deferred). `bound_render_targets`
  // (bit 0 depth, 1-4 colors) and `formats` (depth, then colors) are of the
  // render target path, 0 on the rasterizer-ordered one. False: the draw is
  // dropped. The pipeline's state may still be null.
  bool PreparePipelineForDraw(D3D12Shader::D3D12Translation& vertex_shader, D3D12Shader::D3D12Translation* pixel_shader,
                              const PrimitiveProcessor::ProcessingResult& primitive, uint32_t normalized_depth_control,
                              uint32_t normalized_color_mask, uint32_t bound_render_targets, const uint32_t* formats,
                              CachedPipeline*& pipeline_out, ID3D12RootSignature*& root_signature_out);
  bool GetCurrentStateDescription(D3D12Shader::D3D12Translation& vertex_shader,
                                  D3D12Shader::D3D12Translation* pixel_shader,
                                  const PrimitiveProcessor::ProcessingResult& primitive,
                                  uint32_t normalized_depth_control, uint32_t normalized_color_mask,
                                  uint32_t bound_render_targets, const uint32_t* formats, PipelineBuildInfo& info_out,
                                  bool defer_pixel_shader);
  // The generated geometry shader of a key, made on first use. Command
  // thread.
  const std::vector<uint8_t>* GetGeometryShader(uint32_t key);
  size_t GetGeometryShaderCount() const { return geometry_shaders_.size(); }

  // The state of a described pipeline; null on failure and for combinations
  // that cannot be made. Any thread, no lock of the cache.
  ID3D12PipelineState* CreatePipelineState(const PipelineBuildInfo& info) const;

  // A new pipeline in the map under its description hash, not created yet.
  CachedPipeline& AddPipeline(uint64_t description_hash, const PipelineBuildInfo& info, uint8_t priority,
                              bool from_storage);
  // Puts a pipeline on the priority heap for the creation threads.
  void QueuePipelineForCreation(CachedPipeline& pipeline);
  size_t GetPipelineCount() const { return pipelines_.size(); }

  // The shader of this microcode (big-endian dwords as in guest memory),
  // made on first use. Command thread.
  D3D12Shader* LoadShader(xenos::ShaderType type, const uint32_t* ucode, uint32_t dword_count);
  void AnalyzeShaderUcode(Shader& shader);
  // The modifications of a draw's shaders from the register file. The
  // interpolator mask is those the vertex shader writes and the pixel
  // shader reads; a parameter generation interpolator of 16 or more is none.
  uint64_t GetVertexShaderModificationForDraw(const Shader& shader, Shader::HostVertexShaderType host_type,
                                              uint32_t interpolator_mask) const;
  uint64_t GetPixelShaderModificationForDraw(const Shader& shader, uint32_t interpolator_mask,
                                             uint32_t parameter_generation_interpolator,
                                             uint32_t normalized_depth_control, bool depth_offset_in_shader) const;
  // Translates for a draw that is not deferred (command thread); false
  // when the translation failed. The caller then requires it to be valid.
  bool TranslateForDraw(D3D12Shader::D3D12Translation& translation);
  // Translates a shader that a queued pipeline needs (creation threads); the
  // translation's valid flag.
  bool TranslateQueuedShader(D3D12Shader::D3D12Translation& translation, std::string_view name);
  // Translates through `translator` and assigns the shader's binding layout
  // identifiers once; the translation's valid flag. The caller serialises
  // the use of the translator.
  bool TranslateModification(DXBCShaderTranslator& translator, Shader::Translation& translation);

  size_t GetCreationThreadCount() const { return creation_threads_.size(); }
  const std::vector<uint8_t>& GetDepthOnlyPixelShader() const { return depth_only_pixel_shader_; }
  DXBCShaderTranslator& GetTranslator() { return *translator_; }

  // Seams for tests: the state creator replaces CreatePipelineState;
  // the rest look at the queues.
  void SetPipelineStateCreator(PipelineStateCreator creator) { state_creator_ = std::move(creator); }
  // The logical processors the storage start-up plans its threads for; 0
  // asks the system.
  void SetLogicalProcessorCountForTesting(uint32_t count) { logical_processors_for_testing_ = count; }
  // The threads the last storage start-up started: translation workers and
  // temporary creation threads.
  uint32_t GetStorageTranslationThreadsStarted() const { return storage_translation_threads_started_; }
  uint32_t GetStorageCreationThreadsAdded() const { return storage_creation_threads_added_; }
  size_t GetUrgentQueueSize();
  size_t GetCreationHeapSize();
  uint64_t GetCreationThreadsShutdownFrom();

 private:
  struct BindingLayout {
    uint64_t uid;
    size_t first;
    size_t count;
  };
  // The identifier of `words` among the layouts stored in `list` (1 and up,
  // in first-seen order; 0 for none); adds it when new.
  static uint64_t FindOrAddBindingLayout(const std::vector<uint32_t>& words,
                                         std::unordered_multimap<uint64_t, BindingLayout>& map,
                                         std::vector<uint32_t>& list);
  void AssignBindingLayouts(D3D12Shader& shader);
  // Pops the urgent queue's front, else the heap's top; null when both are
  // empty. Under the creation lock.
  CachedPipeline* PopQueuedLocked();
  // A translator made as the cache's own is.
  std::unique_ptr<DXBCShaderTranslator> MakeTranslator() const;
  ID3D12PipelineState* CreateState(const PipelineBuildInfo& info);

  D3D12CommandProcessor& command_processor_;
  const xenos::RegisterFile& registers_;
  D3D12RenderTargetCache& render_target_cache_;
  bool bindless_;
  string::StringBuffer ucode_disasm_buffer_;
  std::unique_ptr<DXBCShaderTranslator> translator_;
  std::mutex translation_lock_;

  std::mutex binding_layout_lock_;
  std::unordered_multimap<uint64_t, BindingLayout> texture_binding_layout_map_;
  // Four words per texture binding.
  std::vector<uint32_t> texture_binding_layouts_;
  std::unordered_multimap<uint64_t, BindingLayout> sampler_binding_layout_map_;
  std::vector<uint32_t> sampler_binding_layouts_;

  std::unordered_map<uint64_t, std::unique_ptr<D3D12Shader>> shaders_;
  std::unordered_map<uint32_t, std::vector<uint8_t>> geometry_shaders_;
  std::vector<uint8_t> depth_only_pixel_shader_;
  std::unordered_multimap<uint64_t, std::unique_ptr<CachedPipeline>> pipelines_;
  CachedPipeline* last_pipeline_ = nullptr;

  std::mutex creation_lock_;
  std::condition_variable creation_condition_;
  // A max-heap by priority.
  std::vector<CachedPipeline*> creation_heap_;
  std::deque<CachedPipeline*> urgent_queue_;
  std::mutex completion_lock_;
  std::condition_variable completion_condition_;
  uint64_t creation_busy_count_ = 0;
  std::unique_ptr<platform::Event> creation_idle_event_;
  bool creation_signal_idle_ = false;
  uint64_t creation_threads_shutdown_from_ = UINT64_MAX;
  std::vector<std::unique_ptr<platform::Thread>> creation_threads_;

  PipelineStateCreator state_creator_;

  // The title's storage files and their writer.
  struct StorageTranslationQueue;
  void StorageTranslationWorker(StorageTranslationQueue& queue);
  gpu::ShaderStorage storage_;
  std::filesystem::path storage_root_;
  uint32_t storage_title_id_ = 0;
  uint32_t logical_processors_for_testing_ = 0;
  uint32_t storage_translation_threads_started_ = 0;
  uint32_t storage_creation_threads_added_ = 0;
};

}  // namespace qel::gpu::d3d12
