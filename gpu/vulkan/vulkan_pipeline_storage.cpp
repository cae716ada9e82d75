// The pipeline cache's storage: the title's shader file and pipeline
// description file, loaded when a title attaches and appended to by the
// "Vulkan Storage writer" thread while it runs.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <span>
#include <system_error>

#include "gpu/core/gpu_log.h"
#include "gpu/core/pipeline_precompile_tracker.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_pipeline_cache.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"

namespace qel::gpu::vulkan {

namespace {

// Fields of stored descriptions that the live draw path never produces and
// that translation or pipeline creation cannot take: such records are not
// for this program, whatever the device supports.
bool IsStoredDescriptionInRange(const PipelineDescription& d) {
  // The host type is the four bits from bit 32 of the vertex modification, so it ranges over 0-15.
  // Of these, 0-6, 9 and 10 pass the test below.
  const uint32_t host_type = d.host_vertex_shader_type();
  if (host_type == 7 || host_type == 8 || host_type >= 11) return false;
  // Bits 25-27 hold a three-bit field in which 0-6 are accepted. A record whose bits are all set
  // is turned away before its modification can reach translation.
  if (((d.vertex_shader_modification >> 25) & 7) == 7) return false;
  return true;
}

}  // namespace

// The steps depend on each other: descriptions are read first to learn which shader modifications
// are wanted, then shaders are loaded and translated, then pipelines are built from them. An early
// return comes before StartWriter, so that title runs without the writer thread.
void VulkanPipelineCache::InitializeShaderStorage(const std::filesystem::path& root, uint32_t title_id, bool) {
  // Closes what an earlier title left open, so attaching a second title cannot mix the two.
  ShutdownShaderStorage();
  storage_report_ = {};
  {
    std::lock_guard lock(creation_mutex_);
    creating_from_storage_ = false;
  }
  // Lives until the method ends, whichever return is taken.
  PrecompileStartUp start_up(command_processor_.GetGraphicsDriver().GetPipelinePrecompileTracker(),
                             IsFragmentShaderInterlock() ? "fsi.vk" : "fbo.vk");

  const std::filesystem::path folder = root / "shaders" / "shareable";
  {
    std::error_code error;
    if (!gpu::ShaderStorage::PrepareFolder(folder, error)) {
      QEL_LOG(g_log, log::kError,
              "Failed to create the shareable shader storage directory, persistent shader storage will be disabled: "
              "{}, {}",
              folder.string(), error.message());
      return;
    }
  }

  // Descriptions.
  const PipelineStorageKind& kind = PipelineStorageKindOf(render_target_cache_.GetPath());
  const std::filesystem::path pipeline_path = folder / gpu::PipelineStorageFileName(title_id, kind);
  if (!storage_.OpenPipelines(pipeline_path, kind)) {
    QEL_LOG(g_log, log::kError,
            "Failed to open the Vulkan pipeline description storage file for writing, persistent shader storage "
            "will be disabled: {}",
            pipeline_path.string());
    return;
  }
  // Filter: a bad hash ends the usable records; unsupported ones are skipped.
  std::vector<PipelineDescription> kept;
  // A set, because many pipelines share a shader: ten descriptions with one vertex shader and
  // modification lead to one translation.
  std::set<std::pair<uint64_t, uint64_t>> shader_pairs;
  storage_report_.corrupted = storage_.pipelines().unverified;
  for (std::span<const uint8_t> record : storage_.pipelines().records) {
    PipelineDescription d;
    static_assert(sizeof(PipelineDescription) == kStoredPipelineDescriptionSize - kPipelineRecordChecksumSize);
    // Copied rather than cast, since the body follows a checksum inside a byte buffer and need not
    // be aligned for 64-bit members.
    std::memcpy(&d, record.data() + kPipelineRecordChecksumSize, sizeof(d));
    if (!IsStoredDescriptionInRange(d) || !IsDescriptionUsable(d)) {
      ++storage_report_.unsupported;
      continue;
    }
    kept.push_back(d);
    shader_pairs.emplace(d.vertex_shader_hash, d.vertex_shader_modification);
    // A zero pixel hash means the pipeline has no pixel shader, so there is nothing to translate
    // for it.
    if (d.pixel_shader_hash) shader_pairs.emplace(d.pixel_shader_hash, d.pixel_shader_modification);
  }
  storage_report_.kept = uint32_t(kept.size());
  if (storage_report_.unsupported || storage_report_.corrupted) {
    QEL_LOG(g_log, log::kInfo,
            "VulkanPipelineCache: Pipeline storage filtering kept {} descriptions (skipped {} unsupported, {} "
            "corrupted)",
            storage_report_.kept, storage_report_.unsupported, storage_report_.corrupted);
  }

  // Shaders.
  const std::filesystem::path shader_path = folder / ShaderStorageFileName(title_id);
  if (!storage_.OpenShaders(shader_path, kVulkanShaderStorageVersion)) {
    QEL_LOG(g_log, log::kError,
            "Failed to open the title shader storage file for writing, persistent shader storage will be disabled: "
            "{}",
            shader_path.string());
    return;
  }
  {
    std::vector<uint32_t> microcode;
    for (const StoredShaderRecord& record : storage_.shaders().records) {
      microcode.resize(record.microcode.size() / 4);
      // The copy gives the bytes 32-bit alignment. An empty record is left out because memcpy must
      // not be given a null pointer even for zero bytes.
      if (!record.microcode.empty()) std::memcpy(microcode.data(), record.microcode.data(), record.microcode.size());
      const xenos::ShaderType type = record.pixel ? xenos::ShaderType::kPixel : xenos::ShaderType::kVertex;
      VulkanShader* shader = LoadShader(type, microcode.data(), uint32_t(microcode.size()), record.id);
      shader->SetUcodeStorageIndex(storage_.storage_index());
      ++storage_report_.shaders_loaded;
    }
    storage_.TrimShaders();
  }

  // Translations the stored pipelines need.
  for (const auto& [hash, modification] : shader_pairs) {
    auto found = shaders_.find(hash);
    // A description can name a shader that the shader file does not hold. It is passed over, and
    // the argument lookup below decides about its pipeline.
    if (found == shaders_.end()) continue;
    VulkanShader& shader = *found->second;
    AnalyzeShaderMicrocode(shader);
    bool is_new = false;
    auto* translation = static_cast<VulkanShader::VulkanTranslation*>(shader.GetOrCreateTranslation(modification, &is_new));
    // A failed translation is removed only when this loop made it; one that existed before may be
    // in use elsewhere.
    if (!translation->IsTranslated() && !TranslateShader(*translation) && is_new) {
      shader.DestroyTranslation(modification);
    }
  }

  // Pipelines, in the order they were stored.
  std::vector<PipelineCreationArguments> list;
  for (const PipelineDescription& d : kept) {
    if (pipelines_.count(d)) continue;
    auto [it, inserted] = pipelines_.try_emplace(d);
    PipelineCreationArguments args;
    // The entry is inserted before this call because the arguments are built from its key and the
    // address of its value. On failure it is taken out again, so that a later draw does not find
    // an empty pipeline.
    if (TryGetPipelineCreationArgumentsForDescription(it->first, &it->second, args, false)) {
      list.push_back(args);
    } else {
      // The pointer to the last used entry must be cleared before the erase, or it would dangle.
      if (last_pipeline_ == &*it) last_pipeline_ = nullptr;
      pipelines_.erase(it);
    }
  }
  storage_report_.pipelines_requested = uint32_t(list.size());
  if (!list.empty()) {
    {
      std::lock_guard lock(creation_mutex_);
      creating_from_storage_ = true;
    }
    // Announces the total before the first pipeline is counted, so progress has something to be
    // measured against.
    start_up.BeginCreating(uint32_t(list.size()));
    CreateStoredPipelines(list);
    QEL_LOG(g_log, log::kInfo, "Created {} graphics pipelines from Vulkan storage ({} requested)",
            storage_report_.pipelines_created, list.size());
    {
      std::lock_guard lock(creation_mutex_);
      creating_from_storage_ = false;
    }
  }

  // Keep the descriptions before the first corrupted one.
  storage_.TrimPipelines();
  // Started last, so nothing is appended while the files are still being read and trimmed.
  storage_.StartWriter("Vulkan Storage writer");
}

// Builds the listed pipelines and returns when all have been tried. The caller passes a list that
// is not empty.
void VulkanPipelineCache::CreateStoredPipelines(const std::vector<PipelineCreationArguments>& list) {
  PipelinePrecompileTracker& tracker = command_processor_.GetGraphicsDriver().GetPipelinePrecompileTracker();
  const int32_t setting = command_processor_.GetVulkanSettings().pipeline_creation_threads.Get();
  uint32_t threads = setting == 0 ? 1 : PipelineCreationThreadCount(setting, platform::GetLogicalProcessorCount());
  // More threads than pipelines would have nothing to do: a count of 8 with 3 pipelines becomes 3.
  // A setting of 0 gives one, which means the calling thread.
  threads = std::min(threads, uint32_t(list.size()));
  std::atomic<uint32_t> created{0};
  std::atomic<size_t> next{0};
  // Each worker takes the next free index with an atomic add, so no pipeline is built twice and
  // slow ones do not hold up a fixed share. The lambda refers to locals of this method, so no
  // worker may outlive it.
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < list.size();) {
      const bool ok = EnsurePipelineCreated(list[i]);
      if (ok) created.fetch_add(1);
      tracker.CountPipeline(!ok);
    }
  };
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::unique_ptr<platform::Thread>> pool;
    for (uint32_t i = 0; i < threads; ++i) {
      platform::Thread::CreationParameters parameters;
      parameters.stack_size = 4 * 1024 * 1024;
      auto thread = platform::Thread::Create(parameters, work);
      // Fewer threads than asked for is enough, as those already running share the whole list.
      if (!thread) break;
      thread->SetName("Vulkan Pipelines");
      pool.push_back(std::move(thread));
    }
    // Without any thread the command thread does the work.
    if (pool.empty()) work();
    // The threads' destructors wait for them.
    pool.clear();
  }
  // Read after the pool is cleared, when no worker can add to the count any more.
  storage_report_.pipelines_created = created.load();
}

void VulkanPipelineCache::EnqueueShaderForStorage(Shader& shader) { storage_.EnqueueShader(shader); }

void VulkanPipelineCache::EnqueueDescriptionForStorage(const PipelineDescription& description) {
  // Hands over only the 60-byte body. The record has no padding, so these bytes are exactly the
  // fields that are hashed and compared.
  storage_.EnqueueDescription(std::span(reinterpret_cast<const uint8_t*>(&description), sizeof(description)));
}

void VulkanPipelineCache::FlushStorage() { storage_.Flush(); }

void VulkanPipelineCache::ShutdownShaderStorage() { storage_.Close(); }

}  // namespace qel::gpu::vulkan
