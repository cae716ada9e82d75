// The pipeline cache's storage: the title's shader file and pipeline
// description file, read when a title attaches (the stored shaders translated
// on "Shader Translation" workers, the stored pipelines created in the
// background or before the title goes on) and appended to by the
// "D3D12 Storage writer" thread while it runs.

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "gpu/core/gpu_log.h"
#include "gpu/core/pipeline_precompile_tracker.h"
#include "gpu/core/storage_files.h"
#include "gpu/core/xenos_settings.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "runtime/base/clock.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::d3d12 {

namespace {

// Both the translation workers and the creation threads started below are made with this 4 MiB
// stack.
constexpr size_t kStorageThreadStackSize = 4 * 1024 * 1024;
// The longest microcode the shader loaders take: their packets' size field
// has 16 bits. A stored record claiming more is not a shader of this program.
constexpr uint32_t kLongestMicrocodeDwords = 0xFFFF;

// Integer division drops the fraction: 1,999,999 nanoseconds count as 1 millisecond.
uint64_t MillisecondsSince(uint64_t start_ns) { return (Clock::QueryHostNanoseconds() - start_ns) / 1'000'000; }

// Picks the table entry by back end and render path; its name and properties decide which
// description file InitializeShaderStorage opens, so the two render paths keep separate files.
const PipelineStorageKind& StorageKindOf(bool rov) {
  for (const PipelineStorageKind& kind : PipelineStorageKinds()) {
    if (kind.backend_name == "d3d12" && kind.path_name == (rov ? "rov" : "rtv")) return kind;
  }
  // The table holds both kinds of this back end.
  return PipelineStorageKinds().front();
}

// The translation of `modification` when it exists, is translated and valid.
D3D12Shader::D3D12Translation* UsableTranslation(Shader& shader, uint64_t modification) {
  // A translation can exist without being usable, so the three checks stay in this order: present,
  // translated, valid. A null result makes the start-up leave out the stored pipeline that wanted
  // it.
  auto* translation = static_cast<D3D12Shader::D3D12Translation*>(shader.GetTranslation(modification));
  return translation && translation->IsTranslated() && translation->IsValid() ? translation : nullptr;
}

}  // namespace

// What the start-up shares with its translation workers.
struct D3D12PipelineCache::StorageTranslationQueue {
  // Guards the three members that follow it: the queue, the end flag and the busy count. The
  // condition is signalled when a shader is added or the end flag is set.
  std::mutex lock;
  std::condition_variable condition;
  std::deque<D3D12Shader*> shaders;
  bool no_more_shaders = false;
  // Workers holding a shader they have taken off the queue. The start-up adds this to the queue's
  // length to judge how many threads the work is worth.
  uint32_t busy = 0;
  // Microcode hash to the modifications the stored pipelines use; complete
  // before the first worker starts, then only read.
  std::multimap<uint64_t, uint64_t> needed;
  // Separate from the queue's lock, so recording a failure does not hold up workers fetching
  // shaders. The start-up reads the list without it, after the workers have been joined.
  std::mutex failures_lock;
  std::vector<Shader::Translation*> failures;
};

// Body of one translation worker: takes shaders until the queue is empty and closed, and makes the
// translations that the stored pipelines name for them. It runs beside the loop that is still
// loading shaders, so an empty queue alone does not end it.
void D3D12PipelineCache::StorageTranslationWorker(StorageTranslationQueue& queue) {
  // A translator of its own: the workers never take the translation lock.
  std::unique_ptr<DXBCShaderTranslator> translator = MakeTranslator();
  // The buffer and the dump path are set up once per worker and reused for each shader it
  // analyzes.
  string::StringBuffer disassembly;
  const std::string dump = command_processor_.GetXenosSettings().dump_shaders.Get();
  while (true) {
    D3D12Shader* shader;
    {
      std::unique_lock lock(queue.lock);
      while (queue.shaders.empty()) {
        // The end flag is looked at only when the queue is empty, so shaders queued before the
        // flag was set are still taken. Testing it first would drop them.
        if (queue.no_more_shaders) return;
        queue.condition.wait(lock);
      }
      shader = queue.shaders.front();
      queue.shaders.pop_front();
      // Counted under the same lock as the pop. Otherwise the start-up could see a moment when the
      // shader is neither queued nor busy and ask for too few workers.
      ++queue.busy;
    }
    // Analysis needs no lock here: a shader is queued once, so a single worker holds it.
    if (!shader->IsUcodeAnalyzed()) shader->AnalyzeUcode(disassembly, dump);
    // A stored shader that no stored pipeline names gets an empty range, so it is analyzed but not
    // translated.
    auto [first, last] = queue.needed.equal_range(shader->GetUcodeDataHash());
    for (auto it = first; it != last; ++it) {
      Shader::Translation* translation = shader->GetOrCreateTranslation(it->second);
      // Several pipelines can share one shader and modification, and each adds an entry to the
      // map. Once the first has been translated, the repeats end here.
      if (translation->IsTranslated()) continue;
      if (!TranslateModification(*translator, *translation)) {
        std::lock_guard lock(queue.failures_lock);
        queue.failures.push_back(translation);
      }
    }
    std::lock_guard lock(queue.lock);
    --queue.busy;
  }
}

void D3D12PipelineCache::ShutdownShaderStorage() {
  {
    // Creation threads queue shaders under the translation lock.
    std::lock_guard lock(translation_lock_);
    // After this InitializeShaderStorage can open another title's files. The empty root and zero
    // title set below mark that no storage is attached.
    storage_.Close();
  }
  storage_root_.clear();
  storage_title_id_ = 0;
}

// Attaches a title's storage in a fixed order: read the pipeline descriptions, load and translate
// the shaders they need, create the pipelines, then start the writer. The descriptions come first
// because they tell the workers which modifications to translate. With `blocking` the stored
// pipelines are finished before it returns.
void D3D12PipelineCache::InitializeShaderStorage(const std::filesystem::path& root, uint32_t title_id, bool blocking) {
  ShutdownShaderStorage();
  storage_translation_threads_started_ = 0;
  storage_creation_threads_added_ = 0;
  // The render path chooses both the tag given to the precompile tracker and the description file,
  // so a change of path reads a different set of pipelines.
  const bool rov = render_target_cache_.GetPath() == D3D12RenderTargetCache::Path::kPixelShaderInterlock;
  PrecompileStartUp start_up(command_processor_.GetD3D12Driver().GetPipelinePrecompileTracker(),
                             rov ? "rov.d3d12" : "rtv.d3d12");

  const std::filesystem::path folder = root / "shaders" / "shareable";
  {
    std::error_code error;
    if (!gpu::ShaderStorage::PrepareFolder(folder, error)) {
      QEL_LOG(g_log, log::kError,
              "Failed to create the shareable shader storage directory, persistent shader storage will be disabled, "
              "path {}, {}",
              folder.string(), error.message());
      return;
    }
  }

  // The descriptions, up to the first whose checksum fails.
  const PipelineStorageKind& kind = StorageKindOf(rov);
  const std::filesystem::path pipeline_path = folder / PipelineStorageFileName(title_id, kind);
  bool opened;
  {
    std::lock_guard lock(translation_lock_);
    opened = storage_.OpenPipelines(pipeline_path, kind);
  }
  if (!opened) {
    QEL_LOG(g_log, log::kError,
            "Failed to open the Direct3D 12 pipeline description storage file for writing, persistent shader "
            "storage will be disabled, path {}",
            pipeline_path.string());
    return;
  }
  struct StoredPipeline {
    uint64_t hash;
    PipelineDescription description;
  };
  std::vector<StoredPipeline> stored;
  StorageTranslationQueue queue;
  for (std::span<const uint8_t> record : storage_.pipelines().records) {
    static_assert(sizeof(PipelineDescription) + kPipelineRecordChecksumSize == 72);
    StoredPipeline& p = stored.emplace_back();
    // A record is the 8-byte hash followed by the 64-byte description, 72 bytes together. Both are
    // copied out because a byte span promises no alignment for 64-bit members.
    std::memcpy(&p.hash, record.data(), sizeof(p.hash));
    std::memcpy(&p.description, record.data() + kPipelineRecordChecksumSize, sizeof(p.description));
    const PipelineDescription& d = p.description;
    queue.needed.emplace(d.vertex_shader_hash, d.vertex_shader_modification);
    // A zero pixel shader hash stands for a pipeline without a pixel shader, so there is nothing
    // to translate for it.
    if (d.pixel_shader_hash) queue.needed.emplace(d.pixel_shader_hash, d.pixel_shader_modification);
  }

  const uint32_t processors =
      logical_processors_for_testing_ ? logical_processors_for_testing_ : platform::GetLogicalProcessorCount();
  // Six is assumed when the processor count is unknown (zero). One processor is left to this
  // thread: with 8 the shader loop starts at most 7 workers, with 1 it starts none.
  const uint32_t worker_limit = processors ? processors : 6;
  const uint64_t translation_start = Clock::QueryHostNanoseconds();

  // The shaders.
  const std::filesystem::path shader_path = folder / ShaderStorageFileName(title_id);
  {
    std::lock_guard lock(translation_lock_);
    opened = storage_.OpenShaders(shader_path, kD3d12ShaderStorageVersion);
  }
  if (!opened) {
    QEL_LOG(g_log, log::kError,
            "Failed to open the title shader storage file for writing, persistent shader storage will be disabled, "
            "path {}",
            shader_path.string());
    // The description file is already open at this point, so both are closed together and the
    // title runs without storage.
    ShutdownShaderStorage();
    return;
  }
  {
    const std::vector<StoredShaderRecord>& records = storage_.shaders().records;
    const auto too_long = std::find_if(records.begin(), records.end(), [](const StoredShaderRecord& record) {
      // Sizes are in bytes and the limit is in dwords: 262,140 bytes are 65,535 dwords and pass,
      // 262,144 bytes are 65,536 and do not.
      return record.microcode.size() / 4 > kLongestMicrocodeDwords;
    });
    // The count is the number of records before the first one that is too long. When none is,
    // find_if returns the end and the count covers the whole list.
    storage_.KeepShaderRecords(size_t(too_long - records.begin()));
  }
  std::vector<std::unique_ptr<platform::Thread>> workers;
  uint32_t queued = 0;
  std::vector<uint32_t> microcode;
  for (const StoredShaderRecord& record : storage_.shaders().records) {
    microcode.resize(record.microcode.size() / 4);
    // An empty record skips the copy, since the data pointers of empty containers may be null and
    // memcpy does not accept null even for zero bytes.
    if (!record.microcode.empty()) std::memcpy(microcode.data(), record.microcode.data(), record.microcode.size());
    const xenos::ShaderType type = record.pixel ? xenos::ShaderType::kPixel : xenos::ShaderType::kVertex;
    D3D12Shader* shader = LoadShader(type, microcode.data(), uint32_t(microcode.size()));
    // A shader stored twice is queued once.
    if (shader->GetUcodeStorageIndex() == storage_.storage_index()) continue;
    // Marks the shader as belonging to this storage, which is what the check above finds when the
    // same microcode comes up again.
    shader->SetUcodeStorageIndex(storage_.storage_index());
    size_t wanted;
    {
      std::lock_guard lock(queue.lock);
      // Wants one worker for each shader in progress or waiting, plus one for the shader about to
      // be queued, up to the limit. With 2 busy, 3 waiting and 8 processors that is min(7, 6) = 6,
      // so a short file does not start a full set of threads.
      wanted = std::min<size_t>(worker_limit - 1, size_t(queue.busy) + queue.shaders.size() + 1);
    }
    while (workers.size() < wanted) {
      platform::Thread::CreationParameters parameters;
      parameters.stack_size = kStorageThreadStackSize;
      auto thread = platform::Thread::Create(parameters, [this, &queue] { StorageTranslationWorker(queue); });
      // A thread that cannot be created is not an error. The workers already running take the
      // work, and the next shader tries again.
      if (!thread) break;
      thread->SetName("Shader Translation");
      workers.push_back(std::move(thread));
    }
    {
      std::lock_guard lock(queue.lock);
      queue.shaders.push_back(shader);
    }
    queue.condition.notify_one();
    ++queued;
  }
  storage_translation_threads_started_ = uint32_t(workers.size());
  // Without workers (a single logical processor) the stored shaders are only
  // loaded: nothing says "translated" then.
  if (!workers.empty()) {
    {
      std::lock_guard lock(queue.lock);
      // Set under the lock, so that a worker cannot test the flag, miss the change and then sleep
      // through the notification that follows.
      queue.no_more_shaders = true;
    }
    queue.condition.notify_all();
    // Each handle's destructor waits for its thread.
    workers.clear();
    // Failed translations go again, and shaders left without any: the draws
    // that need them translate them afresh.
    for (Shader::Translation* translation : queue.failures) {
      Shader& shader = translation->GetShader();
      shader.DestroyTranslation(translation->GetModification());
      if (shader.GetTranslations().empty()) shaders_.erase(shader.GetUcodeDataHash());
    }
    QEL_LOG(g_log, log::kInfo, "Translated {} shaders from the storage in {} milliseconds", queued,
            MillisecondsSince(translation_start));
  }
  storage_.TrimShaders();

  // Pipelines registered in the cache by the loop below, gathered first so that their number is
  // known before creation begins.
  std::vector<CachedPipeline*> list;
  if (stored.empty()) {
    storage_.TrimPipelines();
  } else {
    const uint64_t creation_start = Clock::QueryHostNanoseconds();
    const size_t permanent = creation_threads_.size();
    // Background creation needs permanent threads to carry on after this returns; without them, or
    // when the caller blocks, the work is finished here.
    const bool background = !blocking && permanent > 0 && command_processor_.GetXenosSettings().async_shader_compilation.Get();
    if (!background) {
      // This thread counts as one of the creators, hence the minus one; `stored` is not empty
      // here, so it cannot wrap. With 100 pipelines, 8 processors and 2 permanent threads the
      // target is 7, so 5 are added. With 3 pipelines the target stays 2.
      const size_t wanted = std::max(permanent, std::min<size_t>(stored.size(), worker_limit) - 1);
      while (creation_threads_.size() < wanted) {
        platform::Thread::CreationParameters parameters;
        parameters.stack_size = kStorageThreadStackSize;
        // The index is the place the new handle takes in creation_threads_. Temporary threads
        // therefore have indices from `permanent` up, the value later used to end them.
        const uint64_t index = creation_threads_.size();
        auto thread = platform::Thread::Create(parameters, [this, index] { CreationThreadMain(index); });
        if (!thread) break;
        thread->SetName("D3D12 Pipelines");
        creation_threads_.push_back(std::move(thread));
      }
    }
    const size_t added = creation_threads_.size() - permanent;
    storage_creation_threads_added_ = uint32_t(added);

    for (const StoredPipeline& p : stored) {
      const PipelineDescription& d = p.description;
      auto vertex_found = shaders_.find(d.vertex_shader_hash);
      if (vertex_found == shaders_.end()) continue;
      auto [first, last] = pipelines_.equal_range(p.hash);
      // Different descriptions can share a hash, so the whole description is compared before a
      // stored pipeline is taken as present already.
      if (std::any_of(first, last, [&](const auto& entry) { return entry.second->build_info.description == d; })) {
        continue;
      }
      D3D12Shader& vertex_shader = *vertex_found->second;
      D3D12Shader::D3D12Translation* vertex = UsableTranslation(vertex_shader, d.vertex_shader_modification);
      if (!vertex) continue;
      D3D12Shader* pixel_shader = nullptr;
      D3D12Shader::D3D12Translation* pixel = nullptr;
      if (d.pixel_shader_hash) {
        auto pixel_found = shaders_.find(d.pixel_shader_hash);
        if (pixel_found == shaders_.end()) continue;
        pixel_shader = pixel_found->second.get();
        pixel = UsableTranslation(*pixel_shader, d.pixel_shader_modification);
        if (!pixel) continue;
      }
      DXBCShaderTranslator::VertexShaderModification vertex_modification;
      vertex_modification.value = d.vertex_shader_modification;
      const bool tessellated = Shader::IsHostVertexShaderTypeDomain(
          Shader::HostVertexShaderType(vertex_modification.host_vertex_shader_type));
      PipelineBuildInfo info;
      info.root_signature = command_processor_.GetRootSignature(vertex_shader, pixel_shader, tessellated);
      if (!info.root_signature) continue;
      info.vertex_shader = vertex;
      info.pixel_shader = pixel;
      // Bits 4-5 of the state hold the geometry shader type; zero means the pipeline has none and
      // the pointer keeps its default.
      if (const uint32_t geometry_shader = PipelineDescription::Field(d.state, 4, 2)) {
        info.geometry_shader =
            GetGeometryShader(GeometryShaderKeyOf(geometry_shader, d.vertex_shader_modification,
                                                  d.pixel_shader_modification));
      }
      info.description = d;
      uint8_t priority;
      if (pixel_shader) {
        uint32_t written = 0;
        for (uint32_t i = 0; i < 4; ++i) {
          // A target counts when the shader writes it and the description marks it present (bit
          // 0).
          if (((pixel_shader->GetWritesColorTargets() >> i) & 1) && (d.render_targets[i] & 1)) written |= 1u << i;
        }
        // The priority is 3 when target 0 is written, 2 when only others are, 1 for depth alone
        // and 0 for none of these. Targets 0 and 2 give the mask 5 and priority 3; target 2 alone
        // gives 4 and priority 2.
        priority = written ? 2 + (written & 1) : pixel_shader->IsDepthWritten() ? 1 : 0;
      } else {
        // Without a pixel shader, the depth write bit alone decides between 1 and 0.
        priority = uint8_t(PipelineDescription::Field(d.state, 17, 1));
      }
      list.push_back(&AddPipeline(p.hash, info, priority, true));
    }

    start_up.BeginCreating(uint32_t(list.size()));
    if (creation_threads_.empty()) {
      for (CachedPipeline* pipeline : list) {
        // There are no creation threads in this branch, so the claim has no rival and relaxed
        // ordering is enough. The pipelines are finished one by one on this thread.
        pipeline->claimed.store(true, std::memory_order_relaxed);
        FinishQueuedPipeline(*pipeline);
      }
    } else {
      for (CachedPipeline* pipeline : list) QueuePipelineForCreation(*pipeline);
      creation_condition_.notify_all();
    }

    if (!background) {
      if (!creation_threads_.empty()) {
        DrainCreationQueue();
        if (added) {
          {
            std::lock_guard lock(creation_lock_);
            // Tells the threads from this index on to end. The lock is released again before they
            // are joined, so that they can take it on their way out.
            creation_threads_shutdown_from_ = permanent;
          }
          creation_condition_.notify_all();
          while (creation_threads_.size() > permanent) creation_threads_.pop_back();
          std::lock_guard lock(creation_lock_);
          // Put back after the joins, so that the limit stays in force until the last temporary
          // thread has gone and does not affect threads started later.
          creation_threads_shutdown_from_ = UINT64_MAX;
        }
        // Blocking asks that every stored pipeline exists on return: the
        // threads that stay may still be creating the last ones, whether or
        // not temporary threads were added.
        if (blocking) {
          bool busy;
          {
            std::lock_guard lock(creation_lock_);
            busy = creation_busy_count_ != 0;
            if (busy) {
              // The event is cleared before the request for a signal is made, both under the lock,
              // so a thread going idle just afterwards cannot have its signal wiped out. With
              // nobody busy the wait is skipped.
              creation_idle_event_->Reset();
              creation_signal_idle_ = true;
            }
          }
          if (busy) {
            creation_condition_.notify_one();
            platform::Wait(creation_idle_event_.get(), false);
          }
        }
      }
      QEL_LOG(g_log, log::kInfo,
              "Created {} graphics pipelines (not including reading the descriptions) from the storage in {} "
              "milliseconds",
              list.size(), MillisecondsSince(creation_start));
    } else {
      QEL_LOG(g_log, log::kInfo, "Creating {} graphics pipelines from the storage in the background on {} threads",
              list.size(), creation_threads_.size());
    }
    storage_.TrimPipelines();
  }

  // Reached only when both files were opened; the earlier returns leave the root empty. The writer
  // starts last, after the stored records have been read and both files trimmed.
  storage_root_ = root;
  storage_title_id_ = title_id;
  storage_.StartWriter("D3D12 Storage writer");
}

}  // namespace qel::gpu::d3d12
