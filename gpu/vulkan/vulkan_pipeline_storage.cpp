// The pipeline cache's storage: the title's shader file and pipeline
// description file, loaded when a title attaches and appended to by the
// "Vulkan Storage writer" thread while it runs.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>

#include "gpu/core/gpu_log.h"
#include "gpu/core/pipeline_precompile_tracker.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_pipeline_cache.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "runtime/base/hash.h"

namespace qel::gpu::vulkan {

namespace {

constexpr uint8_t kPipelineMagic[4] = {'X', 'E', 'P', 'S'};
constexpr uint8_t kShaderMagic[4] = {'X', 'E', 'S', 'H'};
constexpr size_t kPipelineHeaderSize = 12;
constexpr size_t kShaderHeaderSize = 8;
constexpr size_t kShaderRecordHeaderSize = 12;

// Big-endian bytes of a version word.
void PutBigEndian(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (24 - 8 * i));
}

std::array<uint8_t, kPipelineHeaderSize> PipelineHeader(uint32_t path_kind) {
  std::array<uint8_t, kPipelineHeaderSize> header{};
  std::memcpy(header.data(), kPipelineMagic, 4);
  std::memcpy(header.data() + 4, &path_kind, 4);
  PutBigEndian(header.data() + 8, kPipelineStorageVersion);
  return header;
}

// Fields of stored descriptions that the live draw path never produces and
// that translation or pipeline creation cannot take: such records are not
// for this program, whatever the device supports.
bool IsStoredDescriptionInRange(const PipelineDescription& d) {
  const uint32_t host_type = d.host_vertex_shader_type();
  if (host_type == 7 || host_type == 8 || host_type >= 11) return false;
  if (((d.vertex_shader_modification >> 25) & 7) == 7) return false;
  return true;
}

}  // namespace

void VulkanPipelineCache::InitializeShaderStorage(const std::filesystem::path& root, uint32_t title_id, bool) {
  ShutdownShaderStorage();
  storage_report_ = {};
  {
    std::lock_guard lock(creation_mutex_);
    creating_from_storage_ = false;
  }
  PipelinePrecompileTracker& tracker = command_processor_.GetGraphicsDriver().GetPipelinePrecompileTracker();
  const bool interlock = IsFragmentShaderInterlock();
  tracker.BeginTranslating(interlock ? "fsi.vk" : "fbo.vk");
  bool creating = false;
  struct FinishOnLeave {
    PipelinePrecompileTracker& tracker;
    const bool& creating;
    ~FinishOnLeave() {
      if (!creating) tracker.Finish();
    }
  } finish_on_leave{tracker, creating};

  const std::filesystem::path folder = root / "shaders" / "shareable";
  {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    bool ready = std::filesystem::is_directory(status);
    if (status.type() == std::filesystem::file_type::not_found) {
      error.clear();
      std::filesystem::create_directories(folder, error);
      ready = !error;
    } else if (!ready && !error) {
      error = std::make_error_code(std::errc::not_a_directory);
    }
    if (!ready) {
      QEL_LOG(g_log, log::kError,
              "Failed to create the shareable shader storage directory, persistent shader storage will be disabled: "
              "{}, {}",
              folder.string(), error.message());
      return;
    }
  }

  // Descriptions.
  const uint32_t path_kind = interlock ? 1 : 0;
  storage_.pipeline_path = folder / PipelineStorageFileName(title_id, render_target_cache_.GetPath());
  if (!platform::OpenStorageFile(storage_.pipeline_stream, storage_.pipeline_path)) {
    QEL_LOG(g_log, log::kError,
            "Failed to open the Vulkan pipeline description storage file for writing, persistent shader storage "
            "will be disabled: {}",
            storage_.pipeline_path.string());
    return;
  }
  storage_.descriptions_written = false;
  std::vector<std::array<uint8_t, kStoredPipelineDescriptionSize>> records;
  bool pipeline_header_good = false;
  {
    std::array<uint8_t, kPipelineHeaderSize> header{};
    pipeline_header_good =
        platform::ReadStorageFile(storage_.pipeline_stream, header.data(), header.size()) == header.size() &&
        header == PipelineHeader(path_kind);
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(storage_.pipeline_path, error);
    if (pipeline_header_good && !error && size >= kPipelineHeaderSize + kStoredPipelineDescriptionSize) {
      records.resize((size - kPipelineHeaderSize) / kStoredPipelineDescriptionSize);
      const size_t read = platform::ReadStorageFile(storage_.pipeline_stream, records.data(),
                                                    records.size() * kStoredPipelineDescriptionSize);
      records.resize(read / kStoredPipelineDescriptionSize);
    }
  }
  // Filter: a bad hash ends the usable records; unsupported ones are skipped.
  std::vector<PipelineDescription> kept;
  std::set<std::pair<uint64_t, uint64_t>> shader_pairs;
  size_t good_records = records.size();
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& record = records[i];
    uint64_t hash;
    std::memcpy(&hash, record.data(), sizeof(hash));
    if (hash != HashXXH3(record.data() + 8, record.size() - 8)) {
      good_records = i;
      storage_report_.corrupted = uint32_t(records.size() - i);
      break;
    }
    PipelineDescription d;
    static_assert(sizeof(PipelineDescription) == kStoredPipelineDescriptionSize - 8);
    std::memcpy(&d, record.data() + 8, sizeof(d));
    if (!IsStoredDescriptionInRange(d) || !IsDescriptionUsable(d)) {
      ++storage_report_.unsupported;
      continue;
    }
    kept.push_back(d);
    shader_pairs.emplace(d.vertex_shader_hash, d.vertex_shader_modification);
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
  storage_.shader_path = folder / ShaderStorageFileName(title_id);
  if (!platform::OpenStorageFile(storage_.shader_stream, storage_.shader_path)) {
    QEL_LOG(g_log, log::kError,
            "Failed to open the title shader storage file for writing, persistent shader storage will be disabled: "
            "{}",
            storage_.shader_path.string());
    storage_.pipeline_stream.Close();
    return;
  }
  ++storage_.storage_index;
  storage_.shaders_written = false;
  {
    uint8_t header[kShaderHeaderSize];
    uint8_t expected[kShaderHeaderSize];
    std::memcpy(expected, kShaderMagic, 4);
    PutBigEndian(expected + 4, kShaderStorageVersion);
    const bool good = platform::ReadStorageFile(storage_.shader_stream, header, sizeof(header)) == sizeof(header) &&
                      std::memcmp(header, expected, sizeof(header)) == 0;
    uint64_t valid_bytes = 0;
    if (good) {
      valid_bytes = kShaderHeaderSize;
      std::error_code error;
      const uint64_t file_size = std::filesystem::file_size(storage_.shader_path, error);
      std::vector<uint32_t> microcode;
      while (!error) {
        uint8_t record[kShaderRecordHeaderSize];
        if (platform::ReadStorageFile(storage_.shader_stream, record, sizeof(record)) != sizeof(record)) break;
        uint64_t hash;
        uint32_t word;
        std::memcpy(&hash, record, 8);
        std::memcpy(&word, record + 8, 4);
        const uint32_t count = word & 0x7FFFFFFF;
        // A count larger than what the file still holds is a short read:
        // nothing is allocated for it.
        const uint64_t left = file_size - std::min(file_size, valid_bytes + kShaderRecordHeaderSize);
        if (uint64_t(count) * 4 > left) break;
        microcode.resize(count);
        if (count && platform::ReadStorageFile(storage_.shader_stream, microcode.data(), size_t(count) * 4) !=
                         size_t(count) * 4) {
          break;
        }
        if (hash != HashXXH3(microcode.data(), size_t(count) * 4)) break;
        const xenos::ShaderType type = (word >> 31) ? xenos::ShaderType::kPixel : xenos::ShaderType::kVertex;
        VulkanShader* shader = LoadShader(type, microcode.data(), count, hash);
        shader->SetUcodeStorageIndex(storage_.storage_index);
        ++storage_report_.shaders_loaded;
        valid_bytes += kShaderRecordHeaderSize + uint64_t(count) * 4;
      }
    }
    platform::ResetStorageFile(storage_.shader_stream, storage_.shader_path, valid_bytes);
    if (!good) platform::AppendStorageFile(storage_.shader_stream, expected, sizeof(expected));
  }

  // Translations the stored pipelines need.
  for (const auto& [hash, modification] : shader_pairs) {
    auto found = shaders_.find(hash);
    if (found == shaders_.end()) continue;
    VulkanShader& shader = *found->second;
    AnalyzeShaderMicrocode(shader);
    bool is_new = false;
    auto* translation = static_cast<VulkanShader::VulkanTranslation*>(shader.GetOrCreateTranslation(modification, &is_new));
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
    if (TryGetPipelineCreationArgumentsForDescription(it->first, &it->second, args, false)) {
      list.push_back(args);
    } else {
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
    creating = true;
    tracker.BeginCreating(uint32_t(list.size()));
    CreateStoredPipelines(list);
    QEL_LOG(g_log, log::kInfo, "Created {} graphics pipelines from Vulkan storage ({} requested)",
            storage_report_.pipelines_created, list.size());
    {
      std::lock_guard lock(creation_mutex_);
      creating_from_storage_ = false;
    }
  }

  // Keep the descriptions before the first corrupted one.
  if (pipeline_header_good && good_records) {
    platform::ResetStorageFile(storage_.pipeline_stream, storage_.pipeline_path,
                               kPipelineHeaderSize + uint64_t(good_records) * kStoredPipelineDescriptionSize);
  } else {
    platform::ResetStorageFile(storage_.pipeline_stream, storage_.pipeline_path, 0);
    const auto header = PipelineHeader(path_kind);
    platform::AppendStorageFile(storage_.pipeline_stream, header.data(), header.size());
  }

  storage_.root = root;
  storage_.title_id = title_id;
  {
    std::lock_guard lock(storage_.mutex);
    storage_.flush_shaders = storage_.flush_descriptions = storage_.shutdown = false;
  }
  platform::Thread::CreationParameters parameters;
  parameters.stack_size = 4 * 1024 * 1024;
  storage_.writer = platform::Thread::Create(parameters, [this] { StorageWriterLoop(); });
  if (storage_.writer) storage_.writer->SetName("Vulkan Storage writer");
}

void VulkanPipelineCache::CreateStoredPipelines(const std::vector<PipelineCreationArguments>& list) {
  PipelinePrecompileTracker& tracker = command_processor_.GetGraphicsDriver().GetPipelinePrecompileTracker();
  const int32_t setting = command_processor_.GetVulkanSettings().pipeline_creation_threads.Get();
  uint32_t threads = setting == 0 ? 1 : PipelineCreationThreadCount(setting, platform::GetLogicalProcessorCount());
  threads = std::min(threads, uint32_t(list.size()));
  std::atomic<uint32_t> created{0};
  std::atomic<size_t> next{0};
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
      if (!thread) break;
      thread->SetName("Vulkan Pipelines");
      pool.push_back(std::move(thread));
    }
    // Without any thread the command thread does the work.
    if (pool.empty()) work();
    // The threads' destructors wait for them.
    pool.clear();
  }
  storage_report_.pipelines_created = created.load();
}

void VulkanPipelineCache::StorageWriterLoop() {
  std::vector<uint32_t> words;
  bool flush_shaders = false, flush_descriptions = false;
  while (true) {
    // Appends go straight to the file: a flush has nothing left to push.
    flush_shaders = flush_descriptions = false;
    std::unique_lock lock(storage_.mutex);
    if (storage_.shutdown) return;
    const Shader* shader = nullptr;
    if (!storage_.shader_queue.empty()) {
      shader = storage_.shader_queue.front();
      storage_.shader_queue.pop_front();
    } else if (storage_.flush_shaders) {
      storage_.flush_shaders = false;
      flush_shaders = true;
    }
    std::optional<std::array<uint8_t, kStoredPipelineDescriptionSize>> description;
    if (!storage_.description_queue.empty()) {
      description = storage_.description_queue.front();
      storage_.description_queue.pop_front();
    } else if (storage_.flush_descriptions) {
      storage_.flush_descriptions = false;
      flush_descriptions = true;
    } else if (!shader && !flush_shaders) {
      storage_.request.wait(lock);
      continue;
    }
    lock.unlock();
    if (shader) {
      const std::vector<uint32_t>& microcode = shader->GetUcodeData();
      uint8_t header[kShaderRecordHeaderSize];
      const uint64_t hash = shader->GetUcodeDataHash();
      const uint32_t word = (shader->GetType() == xenos::ShaderType::kPixel ? 0x80000000u : 0) |
                            (uint32_t(microcode.size()) & 0x7FFFFFFF);
      std::memcpy(header, &hash, 8);
      std::memcpy(header + 8, &word, 4);
      words.resize(microcode.size());
      std::transform(microcode.begin(), microcode.end(), words.begin(), [](uint32_t w) {
        return std::endian::native == std::endian::big ? w : std::byteswap(w);
      });
      // One append per record: a shutdown never leaves half a record.
      std::vector<uint8_t> bytes(sizeof(header) + words.size() * 4);
      std::memcpy(bytes.data(), header, sizeof(header));
      if (!words.empty()) std::memcpy(bytes.data() + sizeof(header), words.data(), words.size() * 4);
      platform::AppendStorageFile(storage_.shader_stream, bytes.data(), bytes.size());
    }
    if (description) {
      platform::AppendStorageFile(storage_.pipeline_stream, description->data(), description->size());
    }
  }
}

void VulkanPipelineCache::EnqueueShaderForStorage(Shader& shader) {
  if (!storage_.shader_stream.IsOpen()) return;
  if (shader.GetUcodeStorageIndex() == storage_.storage_index) return;
  shader.SetUcodeStorageIndex(storage_.storage_index);
  storage_.shaders_written = true;
  {
    std::lock_guard lock(storage_.mutex);
    storage_.shader_queue.push_back(&shader);
  }
  storage_.request.notify_all();
}

void VulkanPipelineCache::EnqueueDescriptionForStorage(const PipelineDescription& description) {
  if (!storage_.pipeline_stream.IsOpen()) return;
  storage_.descriptions_written = true;
  std::array<uint8_t, kStoredPipelineDescriptionSize> record;
  const uint64_t hash = HashXXH3(&description, sizeof(description));
  std::memcpy(record.data(), &hash, 8);
  std::memcpy(record.data() + 8, &description, sizeof(description));
  {
    std::lock_guard lock(storage_.mutex);
    storage_.description_queue.push_back(record);
  }
  storage_.request.notify_all();
}

void VulkanPipelineCache::FlushStorage() {
  if (!storage_.shaders_written && !storage_.descriptions_written) return;
  {
    std::lock_guard lock(storage_.mutex);
    if (storage_.shaders_written) storage_.flush_shaders = true;
    if (storage_.descriptions_written) storage_.flush_descriptions = true;
  }
  storage_.request.notify_one();
  storage_.shaders_written = storage_.descriptions_written = false;
}

void VulkanPipelineCache::ShutdownShaderStorage() {
  if (storage_.writer) {
    {
      std::lock_guard lock(storage_.mutex);
      storage_.shutdown = true;
    }
    storage_.request.notify_all();
    // The thread's destructor waits for it to end.
    storage_.writer.reset();
  }
  {
    std::lock_guard lock(storage_.mutex);
    storage_.shader_queue.clear();
    storage_.description_queue.clear();
  }
  if (storage_.pipeline_stream.IsOpen()) storage_.pipeline_stream.Close();
  storage_.descriptions_written = false;
  if (storage_.shader_stream.IsOpen()) storage_.shader_stream.Close();
  storage_.shaders_written = false;
  storage_.root.clear();
  storage_.title_id = 0;
}

}  // namespace qel::gpu::vulkan
