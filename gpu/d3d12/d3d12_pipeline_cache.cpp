/*
 * Turns guest shaders and draw state into Direct3D 12 pipeline state objects and keeps them for
 * reuse. For a draw, the state is packed into a fixed-layout description, which finds an existing
 * pipeline or adds a new one. A new pipeline is built at once on the calling thread or, with
 * asynchronous compilation, queued for creation threads that translate its shaders first. The
 * claimed flag decides which thread builds; the state pointer and then the created flag publish
 * the result. creation_lock_ guards the queues, completion_lock_ the wait for a result,
 * translation_lock_ serializes translation, and binding_layout_lock_ guards the layout tables.
 */
#include "gpu/d3d12/d3d12_pipeline_cache.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "gpu/core/draw_state.h"
#include "gpu/core/gpu_log.h"
#include "gpu/core/pipeline_creation_threads.h"
#include "gpu/core/pipeline_state.h"
#include "gpu/core/registers.h"
#include "gpu/core/xenos_settings.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_geometry_shader.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_settings.h"
#include "gpu/d3d12/d3d12_util.h"
#include "kFloat24RoundDepthPs.h"
#include "kFloat24TruncateDepthPs.h"
#include "kTessellationAdaptiveQuadPatchIndexedHs.h"
#include "kTessellationAdaptiveTrianglePatchIndexedHs.h"
#include "kTessellationAdaptiveVs.h"
#include "kTessellationContinuousQuadCPIndexedHs.h"
#include "kTessellationContinuousQuadPatchIndexedHs.h"
#include "kTessellationContinuousTriangleCPIndexedHs.h"
#include "kTessellationContinuousTrianglePatchIndexedHs.h"
#include "kTessellationDiscreteQuadCPIndexedHs.h"
#include "kTessellationDiscreteQuadPatchIndexedHs.h"
#include "kTessellationDiscreteTriangleCPIndexedHs.h"
#include "kTessellationDiscreteTrianglePatchIndexedHs.h"
#include "kTessellationVs.h"
#include "runtime/base/hash.h"

namespace qel::gpu::d3d12 {

namespace {

// Creation threads run both shader translation and the driver's pipeline compilation on this
// stack, 4 MiB per thread.
constexpr size_t kCreationThreadStackSize = 4 * 1024 * 1024;
// The longest single wait of AwaitPipeline, one day.
constexpr int64_t kLongestWaitMs = 86'400'000;

// Reads the settings anew on every call. TranslateModification calls it before each translation,
// so a setting changed at run time applies from the next shader on, without a new translator.
DXBCTranslationOptions TranslationOptions(const D3D12Settings& settings) {
  DXBCTranslationOptions options;
  options.dxbc_source_map = settings.dxbc_source_map.Get();
  options.dxbc_switch = settings.dxbc_switch.Get();
  options.use_fuzzy_alpha_epsilon = settings.use_fuzzy_alpha_epsilon.Get();
  options.draw_resolution_scaled_texture_offsets = settings.draw_resolution_scaled_texture_offsets.Get();
  return options;
}

// Used for the trace line of TranslateModification. Types without a name of their own fall to the
// default.
const char* VertexShaderTypeName(Shader::HostVertexShaderType type) {
  switch (type) {
    case Shader::HostVertexShaderType::kLineDomainCPIndexed:
      return "control point indexed line domain";
    case Shader::HostVertexShaderType::kLineDomainPatchIndexed:
      return "patch indexed line domain";
    case Shader::HostVertexShaderType::kTriangleDomainCPIndexed:
      return "control point indexed triangle domain";
    case Shader::HostVertexShaderType::kTriangleDomainPatchIndexed:
      return "patch indexed triangle domain";
    case Shader::HostVertexShaderType::kQuadDomainCPIndexed:
      return "control point indexed quad domain";
    case Shader::HostVertexShaderType::kQuadDomainPatchIndexed:
      return "patch indexed quad domain";
    default:
      return "vertex";
  }
}

// The host type is not stored separately: it is a bit field of the modification value, so it is as
// good as the value the translation was created with.
Shader::HostVertexShaderType HostVertexShaderTypeOf(const Shader::Translation& translation) {
  DXBCShaderTranslator::VertexShaderModification modification;
  modification.value = translation.GetModification();
  return Shader::HostVertexShaderType(modification.host_vertex_shader_type);
}

}  // namespace

// Builds the key from raw bit positions of the two modification values, so the shifts here must
// follow the translator's bit layout. Of the low 16 vertex bits just the number of set bits
// counts: 0x0003 and 0x0005 both give 2, and vertex shaders that agree in the other bits then
// share one geometry shader.
uint32_t GeometryShaderKeyOf(uint32_t type, uint64_t vertex_modification, uint64_t pixel_modification) {
  const uint64_t vm = vertex_modification;
  return GeometryShaderKey::Make(GeometryShaderKey::Type(type), uint32_t(std::popcount(uint32_t(vm & 0xFFFF))),
                                 uint32_t(vm >> 16) & 7, (vm >> 19) & 1, (vm >> 20) & 1, (vm >> 21) & 1,
                                 (pixel_modification >> 37) & 1, uint32_t(vm >> 30) & 3)
      .value;
}

namespace {

// Orders the creation heap: a null entry counts as priority 0.
bool LowerPriority(const CachedPipeline* a, const CachedPipeline* b) {
  // As the less-than of the standard heap functions, this puts the highest priority at the front.
  // Entries of equal priority come out in no particular order.
  return (a ? a->priority : 0) < (b ? b->priority : 0);
}

}  // namespace

D3D12PipelineCache::D3D12PipelineCache(D3D12CommandProcessor& command_processor, const xenos::RegisterFile& registers,
                                       D3D12RenderTargetCache& render_target_cache, bool bindless)
    : command_processor_(command_processor),
      registers_(registers),
      render_target_cache_(render_target_cache),
      bindless_(bindless) {
  // MakeTranslator reads the render target cache, the command processor and bindless_, so it can
  // run only once the initializer list has set them.
  translator_ = MakeTranslator();
  // On the interlock path a draw without a guest pixel shader still needs a host one. It is built
  // once here, and CreatePipelineState points into these bytes, so they have to stay unchanged
  // while pipelines are created.
  if (render_target_cache.GetPath() == D3D12RenderTargetCache::Path::kPixelShaderInterlock) {
    depth_only_pixel_shader_ = translator_->BuildDepthOnlyPixelShader();
  }
}

// Configuration such as the resolution scale, the 2x MSAA support and the render target path is
// fixed into the translator here. UpdateOptions later refreshes just the values of
// TranslationOptions.
std::unique_ptr<DXBCShaderTranslator> D3D12PipelineCache::MakeTranslator() const {
  const bool rov = render_target_cache_.GetPath() == D3D12RenderTargetCache::Path::kPixelShaderInterlock;
  // No graphics analysis tool is attached here, so the source map is not
  // forced.
  auto translator = std::make_unique<DXBCShaderTranslator>(
      command_processor_.GetD3D12Driver(), TranslationOptions(command_processor_.GetD3D12Driver().d3d12_settings()),
      command_processor_.GetProvider().GetAdapterVendorID(), bindless_, rov,
      !render_target_cache_.GetGammaRenderTargetAsUnorm16(), render_target_cache_.IsNative2xMsaa(),
      render_target_cache_.draw_resolution_scale_x(), render_target_cache_.draw_resolution_scale_y(), false);
  if (rov && command_processor_.IsRasterizerOrderedViewsForTesting()) translator->SetEdramRasterizerOrdered(false);
  return translator;
}

// A destructor must not let an exception out, as that would terminate the process, and taking a
// mutex or a teardown step can throw. Failures are therefore logged and dropped.
D3D12PipelineCache::~D3D12PipelineCache() {
  try {
    Shutdown();
  } catch (const std::exception& e) {
    QEL_LOG(g_log, log::kError, "teardown step failed, {}", e.what());
  } catch (...) {
    QEL_LOG(g_log, log::kError, "teardown step failed, unknown exception");
  }
}

// Prepares the queue state and starts the creation threads. It returns true even if no thread
// could be started: PreparePipelineForDraw checks for an empty thread list and then creates
// pipelines on the calling thread.
bool D3D12PipelineCache::Initialize() {
  const D3D12Settings& settings = command_processor_.GetD3D12Driver().d3d12_settings();
  if (settings.dxbc_disasm_dxilconv.Get()) {
    // The converter and the compiler libraries do not exist on this host.
    for (const char* object : {"DxbcConverter", "DxcUtils", "DxcCompiler"}) {
      QEL_LOG(g_log, log::kError,
              "Failed to create {}, converted DXIL disassembly for debugging will be unavailable", object);
    }
  }
  const uint32_t processors = platform::GetLogicalProcessorCount();
  {
    // UINT64_MAX as the shutdown limit means that no thread index reaches it, so all threads keep
    // running. These values must be in place before the first thread starts, because it reads them
    // straight away.
    std::lock_guard lock(creation_lock_);
    creation_busy_count_ = 0;
    creation_signal_idle_ = false;
    creation_threads_shutdown_from_ = UINT64_MAX;
  }
  // The event has to exist before the threads, since any of them may set it. It is a manual reset
  // event that starts signaled; OnSubmissionEnd resets it before waiting.
  creation_idle_event_ = platform::Event::CreateManualResetEvent(true);
  const uint32_t thread_count = PipelineCreationThreadCount(settings.pipeline_creation_threads.Get(), processors);
  for (uint32_t i = 0; i < thread_count; ++i) {
    platform::Thread::CreationParameters parameters;
    parameters.stack_size = kCreationThreadStackSize;
    auto thread = platform::Thread::Create(parameters, [this, i] { CreationThreadMain(i); });
    // A failed start ends the loop but keeps the threads already running, so the cache works with
    // fewer of them.
    if (!thread) break;
    thread->SetName("D3D12 Pipelines");
    creation_threads_.push_back(std::move(thread));
  }
  return true;
}

// Tears down in dependency order: storage first, then the threads, then what the threads were
// using. After it the queue fields hold their starting values again, so Initialize can be called
// once more.
void D3D12PipelineCache::Shutdown() {
  ShutdownShaderStorage();
  if (!creation_threads_.empty()) {
    {
      std::lock_guard lock(creation_lock_);
      // With a limit of 0 every index is at or above it. A thread finishes the pipeline it has in
      // hand and takes no further one; entries still queued are dropped below.
      creation_threads_shutdown_from_ = 0;
    }
    creation_condition_.notify_all();
    // Each handle's destructor waits for its thread.
    for (auto& thread : creation_threads_) thread.reset();
    creation_threads_.clear();
  }
  // Only after the threads have ended, because a thread going idle may still set this event.
  creation_idle_event_.reset();
  {
    std::lock_guard lock(creation_lock_);
    creation_heap_.clear();
    urgent_queue_.clear();
    creation_busy_count_ = 0;
    creation_signal_idle_ = false;
    creation_threads_shutdown_from_ = UINT64_MAX;
  }

  // It points into pipelines_, so it would dangle once the map is cleared.
  last_pipeline_ = nullptr;
  // The cache owns one reference to each state object. The exchange takes the pointer out before
  // the release; a pipeline that failed or was never built holds null and is skipped.
  for (auto& [hash, pipeline] : pipelines_) {
    if (ID3D12PipelineState* state = pipeline->state.exchange(nullptr, std::memory_order_acq_rel)) state->Release();
  }
  pipelines_.clear();
  {
    std::lock_guard lock(binding_layout_lock_);
    // AssignBindingLayouts fills the sampler tables only in bindless mode, so otherwise there is
    // nothing to clear.
    if (bindless_) {
      sampler_binding_layout_map_.clear();
      sampler_binding_layouts_.clear();
    }
    texture_binding_layout_map_.clear();
    texture_binding_layouts_.clear();
  }
  // Shaders go after the pipelines, whose build info holds plain pointers to translations of these
  // shaders.
  shaders_.clear();
}

// Counts work in progress as well as queued work: a pipeline being built has already left the
// queues and shows up only in the busy count. Pipelines being built by DrainCreationQueue or
// AwaitPipeline on another thread are not counted.
bool D3D12PipelineCache::HasPendingCreation() {
  if (creation_threads_.empty()) return false;
  std::lock_guard lock(creation_lock_);
  return !creation_heap_.empty() || !urgent_queue_.empty() || creation_busy_count_ != 0;
}

// The caller must hold creation_lock_. Urgent requests come first in their order of arrival, then
// the heap by priority; null means both are empty. A pipeline asked for urgently also stays in the
// heap, so the same pointer can come out twice, and callers must test the claimed flag before
// building.
CachedPipeline* D3D12PipelineCache::PopQueuedLocked() {
  if (!urgent_queue_.empty()) {
    CachedPipeline* pipeline = urgent_queue_.front();
    urgent_queue_.pop_front();
    return pipeline;
  }
  if (creation_heap_.empty()) return nullptr;
  // std::pop_heap moves the top entry to the back and restores the heap order among the rest, so
  // the entry is read from the back and then removed.
  std::pop_heap(creation_heap_.begin(), creation_heap_.end(), LowerPriority);
  CachedPipeline* pipeline = creation_heap_.back();
  creation_heap_.pop_back();
  return pipeline;
}

// Main loop of a creation thread. The lock is held except while a pipeline is built or the thread
// sleeps, so the queues, the busy count and the shutdown limit are always looked at together.
void D3D12PipelineCache::CreationThreadMain(uint64_t index) {
  std::unique_lock lock(creation_lock_);
  while (true) {
    if (index < creation_threads_shutdown_from_ && (!urgent_queue_.empty() || !creation_heap_.empty())) {
      CachedPipeline* pipeline = PopQueuedLocked();
      // The exchange lets exactly one thread win a pipeline. A duplicate entry, or one that
      // AwaitPipeline has meanwhile claimed, is dropped here and the loop goes on to the next.
      if (pipeline && !pipeline->claimed.exchange(true, std::memory_order_acq_rel)) {
        // Raised before the lock is released; otherwise another thread could see empty queues and
        // a zero count and report idle while this pipeline is still being built.
        ++creation_busy_count_;
        lock.unlock();
        FinishQueuedPipeline(*pipeline);
        lock.lock();
        --creation_busy_count_;
      }
      continue;
    }
    // Reached when there is nothing left to take or the thread is to leave. The last busy thread
    // finds the count at zero and wakes OnSubmissionEnd; clearing the request makes the event fire
    // once for it.
    if (creation_signal_idle_ && creation_busy_count_ == 0) {
      creation_signal_idle_ = false;
      creation_idle_event_->Set();
    }
    if (index >= creation_threads_shutdown_from_) return;
    // No predicate is needed: after any wakeup, a spurious one included, the loop checks all
    // conditions again.
    creation_condition_.wait(lock);
  }
}

// Lets the calling thread help to build what is queued. On return the queues were empty, but
// pipelines claimed by other threads may still be in progress, which is why OnSubmissionEnd then
// waits for the busy count.
void D3D12PipelineCache::DrainCreationQueue() {
  std::unique_lock lock(creation_lock_);
  while (true) {
    if (urgent_queue_.empty() && creation_heap_.empty()) return;
    CachedPipeline* pipeline = PopQueuedLocked();
    if (!pipeline || pipeline->claimed.exchange(true, std::memory_order_acq_rel)) continue;
    lock.unlock();
    FinishQueuedPipeline(*pipeline);
    lock.lock();
  }
}

// Flushes the storage, then, without asynchronous compilation, blocks until every queued pipeline
// is finished. With asynchronous compilation the creation threads carry on past the end of the
// submission.
void D3D12PipelineCache::OnSubmissionEnd() {
  {
    // Creation threads mark new shader records under the translation lock.
    std::lock_guard lock(translation_lock_);
    storage_.Flush();
  }
  if (creation_threads_.empty() || command_processor_.GetXenosSettings().async_shader_compilation.Get()) return;
  DrainCreationQueue();
  {
    // The check, the reset and the request happen under one lock. If the reset came after the
    // request outside the lock, a thread could set the event in between and the wait below would
    // never end.
    std::lock_guard lock(creation_lock_);
    if (creation_busy_count_ == 0) return;
    creation_idle_event_->Reset();
    creation_signal_idle_ = true;
  }
  // A sleeping thread is woken to look at the request. If it still finds others busy it sleeps
  // again, and the last of those meets the request when it returns to the loop.
  creation_condition_.notify_one();
  platform::Wait(creation_idle_event_.get(), false);
}

// Returns the state object, or null if creation failed or did not end in time. With create_here
// the caller builds an unclaimed pipeline itself, or waits without limit for the thread that
// claimed it. Otherwise it asks the creation threads to hurry and waits at most wait_ms
// milliseconds; zero or less does not wait at all.
ID3D12PipelineState* D3D12PipelineCache::AwaitPipeline(CachedPipeline& pipeline, bool create_here, int64_t wait_ms) {
  // The acquire load pairs with the release store of the created flag, so once the flag is seen
  // the state pointer is final, null included.
  if (pipeline.created.load(std::memory_order_acquire)) return pipeline.state.load(std::memory_order_acquire);
  if (create_here) {
    if (!pipeline.claimed.exchange(true, std::memory_order_acq_rel)) {
      FinishQueuedPipeline(pipeline);
      return pipeline.state.load(std::memory_order_acquire);
    }
  } else if (!pipeline.claimed.load(std::memory_order_acquire) && !creation_threads_.empty()) {
    // The exchange puts the pipeline into the urgent queue at most once, however many draws wait
    // for it. Its entry in the heap stays and is dropped later through the claimed flag.
    if (!pipeline.urgent_requested.exchange(true, std::memory_order_acq_rel)) {
      {
        std::lock_guard lock(creation_lock_);
        urgent_queue_.push_back(&pipeline);
      }
      creation_condition_.notify_one();
    }
  }
  {
    std::unique_lock lock(completion_lock_);
    // Relaxed is enough here, since both this load and the store of the flag happen under
    // completion_lock_.
    const auto created = [&] { return pipeline.created.load(std::memory_order_relaxed); };
    if (create_here) {
      completion_condition_.wait(lock, created);
    } else if (wait_ms > 0) {
      using namespace std::chrono;
      const int64_t now = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
      const int64_t max = std::numeric_limits<int64_t>::max();
      // Computed in nanoseconds and clamped so that a huge wait_ms cannot overflow: the limit is
      // compared by division before multiplying. A wait of 5 ms gives now + 5,000,000.
      const int64_t deadline = wait_ms > (max - now) / 1'000'000 ? max : now + wait_ms * 1'000'000;
      while (!created()) {
        const int64_t current = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
        if (current >= deadline) break;
        // Rounds up to whole milliseconds: 1,200,000 ns left gives 2 ms, and 1 ns gives 1 ms.
        // Rounding down would yield 0 near the deadline and make the loop spin. Longer waits are
        // cut into pieces of at most a day.
        const int64_t remaining_ms = std::min((deadline - current + 999'999) / 1'000'000, kLongestWaitMs);
        completion_condition_.wait_for(lock, milliseconds(remaining_ms));
      }
    }
  }
  return pipeline.state.load(std::memory_order_acquire);
}

// Builds a pipeline from start to end; the caller must have won the claimed flag, as the pending
// translation fields are read and cleared here without a lock. Every outcome sets the created
// flag, because waiters with no time limit would otherwise hang after a failure.
void D3D12PipelineCache::FinishQueuedPipeline(CachedPipeline& pipeline) {
  // A local copy: the root signature replaced below reaches CreateState without changing the build
  // info, which the command thread compares against on later draws.
  PipelineBuildInfo info = pipeline.build_info;
  bool failed = false;
  if (D3D12Shader::D3D12Translation* vertex = pipeline.pending_vertex_translation) {
    pipeline.pending_vertex_translation = nullptr;
    failed = !TranslateQueuedShader(*vertex, "vertex");
  }
  // After a failed vertex shader the pixel shader is not translated, as no pipeline could come of
  // it.
  if (D3D12Shader::D3D12Translation* pixel = pipeline.pending_pixel_translation; pixel && !failed) {
    pipeline.pending_pixel_translation = nullptr;
    if (!TranslateQueuedShader(*pixel, "pixel")) {
      failed = true;
    } else {
      // A deferred pipeline was queued with a root signature made from the vertex shader alone.
      // The final one depends on the pixel shader too, so it is fetched now that this shader has
      // been translated.
      auto& vertex_shader = static_cast<const DXBCShader&>(info.vertex_shader->GetShader());
      info.root_signature = command_processor_.GetRootSignature(
          vertex_shader, &static_cast<const DXBCShader&>(pixel->GetShader()),
          Shader::IsHostVertexShaderTypeDomain(HostVertexShaderTypeOf(*info.vertex_shader)));
      // The command thread may read the pipeline's root signature now; its
      // build info keeps the one it was queued with.
      pipeline.root_signature.store(info.root_signature, std::memory_order_release);
      failed = info.root_signature == nullptr;
    }
  }
  ID3D12PipelineState* state = failed ? nullptr : CreateState(info);
  // The state goes first and the flag second. In the other order a reader could see the flag set
  // and still load a null state.
  pipeline.state.store(state, std::memory_order_release);
  {
    // Setting the flag under the lock closes the gap between a waiter's check and its sleep;
    // without it the notification could fall into that gap and be lost.
    std::lock_guard lock(completion_lock_);
    pipeline.created.store(true, std::memory_order_release);
  }
  completion_condition_.notify_all();
  // Pipelines recreated from storage are reported to the precompile tracker, with true for a
  // failed one, so that failures count as processed too.
  if (pipeline.from_storage) {
    command_processor_.GetD3D12Driver().GetPipelinePrecompileTracker().CountPipeline(state == nullptr);
  }
}

// Both the immediate and the queued path come through here, so a state_creator_, when set,
// replaces the Direct3D creation for both.
ID3D12PipelineState* D3D12PipelineCache::CreateState(const PipelineBuildInfo& info) {
  if (state_creator_) return state_creator_(info);
  return CreatePipelineState(info);
}

// Picks the fixed vertex and hull shaders that go in front of a guest shader run as a domain
// shader. The mode is 0 for discrete, 1 for continuous and 2 for adaptive. An empty hull span
// means the combination is unsupported, and callers must test for it. The spans refer to static
// arrays, so there is nothing to free.
TessellationShaders GetTessellationShaders(uint32_t tessellation_mode, Shader::HostVertexShaderType host_type) {
  using T = Shader::HostVertexShaderType;
  switch (tessellation_mode) {
    case 0:
    case 1: {
      const bool discrete = tessellation_mode == 0;
      std::span<const uint8_t> hull;
      switch (host_type) {
        case T::kTriangleDomainCPIndexed:
          hull = discrete ? std::span<const uint8_t>(kTessellationDiscreteTriangleCPIndexedHs)
                          : std::span<const uint8_t>(kTessellationContinuousTriangleCPIndexedHs);
          break;
        case T::kTriangleDomainPatchIndexed:
          hull = discrete ? std::span<const uint8_t>(kTessellationDiscreteTrianglePatchIndexedHs)
                          : std::span<const uint8_t>(kTessellationContinuousTrianglePatchIndexedHs);
          break;
        case T::kQuadDomainCPIndexed:
          hull = discrete ? std::span<const uint8_t>(kTessellationDiscreteQuadCPIndexedHs)
                          : std::span<const uint8_t>(kTessellationContinuousQuadCPIndexedHs);
          break;
        case T::kQuadDomainPatchIndexed:
          hull = discrete ? std::span<const uint8_t>(kTessellationDiscreteQuadPatchIndexedHs)
                          : std::span<const uint8_t>(kTessellationContinuousQuadPatchIndexedHs);
          break;
        default:
          return {};
      }
      // Discrete and continuous tessellation share the vertex shader and differ in the hull shader
      // alone.
      return {kTessellationVs, hull};
    }
    case 2:
      // Adaptive factors come per patch edge from the index buffer: only the
      // patch-indexed domains have them.
      if (host_type == T::kTriangleDomainPatchIndexed) {
        return {kTessellationAdaptiveVs, kTessellationAdaptiveTrianglePatchIndexedHs};
      }
      if (host_type == T::kQuadDomainPatchIndexed) return {kTessellationAdaptiveVs, kTessellationAdaptiveQuadPatchIndexedHs};
      return {};
    default:
      return {};
  }
}

// Expands the packed description into a Direct3D descriptor and creates the object. The caller
// owns the returned reference; null means an unsupported state, an untranslated shader or a failed
// creation. It runs on creation threads as well as the command thread, and the descriptor points
// into the translated binaries, which must stay alive until the creation call returns.
ID3D12PipelineState* D3D12PipelineCache::CreatePipelineState(const PipelineBuildInfo& info) const {
  using D = PipelineDescription;
  const D& d = info.description;
  const Shader* pixel = info.pixel_shader ? &info.pixel_shader->GetShader() : nullptr;
  const uint64_t vertex_hash = info.vertex_shader->GetShader().GetUcodeDataHash();
  const std::string name = pixel ? fmt::format("VS {:016X}, PS {:016X}", vertex_hash, pixel->GetUcodeDataHash())
                                 : fmt::format("VS {:016X}", vertex_hash);
  QEL_LOG(g_log, log::kDetail, "Creating graphics pipeline with {}", name);

  // Zeroing is not enough: in Direct3D 12 the blend factors, blend operations, stencil operations
  // and comparison functions start at 1, so 0 is no valid value. The loops below give disabled
  // targets and faces valid neutral ones.
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
  for (D3D12_RENDER_TARGET_BLEND_DESC& blend : desc.BlendState.RenderTarget) {
    blend.SrcBlend = blend.SrcBlendAlpha = D3D12_BLEND_ONE;
    blend.DestBlend = blend.DestBlendAlpha = D3D12_BLEND_ZERO;
    blend.BlendOp = blend.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    blend.LogicOp = D3D12_LOGIC_OP_NOOP;
  }
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  for (D3D12_DEPTH_STENCILOP_DESC* face : {&desc.DepthStencilState.FrontFace, &desc.DepthStencilState.BackFace}) {
    face->StencilFailOp = face->StencilDepthFailOp = face->StencilPassOp = D3D12_STENCIL_OP_KEEP;
    face->StencilFunc = D3D12_COMPARISON_FUNC_ALWAYS;
  }
  desc.pRootSignature = info.root_signature;
  desc.IBStripCutValue = d.strip_cut_index() == 1   ? D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF
                         : d.strip_cut_index() == 2 ? D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFFFFFF
                                                    : D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;

  // Vertex stages.
  if (!info.vertex_shader->IsTranslated()) {
    QEL_LOG(g_log, log::kError, "Vertex shader {:016X} not translated", vertex_hash);
    return nullptr;
  }
  const uint32_t host_type = uint32_t(HostVertexShaderTypeOf(*info.vertex_shader));
  if (Shader::IsHostVertexShaderTypeDomain(Shader::HostVertexShaderType(host_type))) {
    // Line domains, control point indexed adaptive tessellation and mode 3
    // have no hull shader.
    const TessellationShaders tessellation =
        GetTessellationShaders(d.topology_or_tessellation(), Shader::HostVertexShaderType(host_type));
    if (tessellation.hull.empty()) return nullptr;
    // Under tessellation the guest vertex shader becomes the domain shader, and the vertex stage
    // is taken by one of the fixed shaders.
    const std::vector<uint8_t>& domain_bytes = info.vertex_shader->GetTranslatedBinary();
    desc.VS = {tessellation.vertex.data(), tessellation.vertex.size()};
    desc.HS = {tessellation.hull.data(), tessellation.hull.size()};
    desc.DS = {domain_bytes.data(), domain_bytes.size()};
    desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH;
  } else {
    // Any other type outside the domain ones has no pipeline form here and is refused.
    if (host_type != 0) return nullptr;
    const std::vector<uint8_t>& vertex_bytes = info.vertex_shader->GetTranslatedBinary();
    desc.VS = {vertex_bytes.data(), vertex_bytes.size()};
    static constexpr D3D12_PRIMITIVE_TOPOLOGY_TYPE kTopologies[] = {D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT,
                                                                   D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE,
                                                                   D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE};
    // The field has two bits but the table three entries, so 3 would read past its end.
    if (d.topology_or_tessellation() == 3) return nullptr;
    desc.PrimitiveTopologyType = kTopologies[d.topology_or_tessellation()];
  }

  // Pixel stage.
  const bool rov = render_target_cache_.GetPath() == D3D12RenderTargetCache::Path::kPixelShaderInterlock;
  // Function 7 always passes, so together with disabled writes depth has no effect and can be left
  // off.
  const bool depth_tested_or_written = d.depth_function() != 7 || d.depth_write();
  if (pixel) {
    if (!info.pixel_shader->IsTranslated()) {
      QEL_LOG(g_log, log::kError, "Pixel shader {:016X} not translated", pixel->GetUcodeDataHash());
      return nullptr;
    }
    const std::vector<uint8_t>& bytes = info.pixel_shader->GetTranslatedBinary();
    desc.PS = {bytes.data(), bytes.size()};
  } else if (rov) {
    desc.PS = {depth_only_pixel_shader_.data(), depth_only_pixel_shader_.size()};
  } else if (render_target_cache_.IsDepthFloat24ConvertedInPixelShader() && depth_tested_or_written &&
             d.depth_float24()) {
    // With no guest pixel shader, the conversion of depth to the 24-bit float format still has to
    // happen in a pixel shader, rounding or truncating as the render target cache is set up.
    desc.PS = render_target_cache_.IsDepthFloat24Rounded()
                  ? D3D12_SHADER_BYTECODE{kFloat24RoundDepthPs, sizeof(kFloat24RoundDepthPs)}
                  : D3D12_SHADER_BYTECODE{kFloat24TruncateDepthPs, sizeof(kFloat24TruncateDepthPs)};
  }
  if (info.geometry_shader) desc.GS = {info.geometry_shader->data(), info.geometry_shader->size()};

  // Rasterizer.
  D3D12_RASTERIZER_DESC& rasterizer = desc.RasterizerState;
  rasterizer.FillMode = d.fill_wireframe() ? D3D12_FILL_MODE_WIREFRAME : D3D12_FILL_MODE_SOLID;
  rasterizer.CullMode = d.cull_mode() == D::kCullFront  ? D3D12_CULL_MODE_FRONT
                        : d.cull_mode() == D::kCullBack ? D3D12_CULL_MODE_BACK
                                                        : D3D12_CULL_MODE_NONE;
  rasterizer.FrontCounterClockwise = d.front_counter_clockwise();
  rasterizer.DepthBias = d.depth_bias;
  // A primitive's depth changes less from one host pixel to the next when the resolution is scaled
  // up. Multiplying by the larger scale makes up for it: at 3x2 the factor is 3.
  rasterizer.SlopeScaledDepthBias =
      d.depth_bias_slope_scaled * float(std::max(render_target_cache_.draw_resolution_scale_x(),
                                                 render_target_cache_.draw_resolution_scale_y()));
  rasterizer.DepthClipEnable = d.depth_clip();

  // Samples, depth, stencil and color.
  const uint32_t samples_log2 = d.sample_count_log2();
  desc.SampleMask = UINT32_MAX;
  if (rov) {
    // Accepts 0 and 2, that is 1 or 4 samples. GetCurrentStateDescription has already turned two
    // samples into four for this path. With no render targets bound, the sample count is forced
    // through the rasterizer and SampleDesc stays at 1.
    if (samples_log2 & 1) return nullptr;
    rasterizer.ForcedSampleCount = 1u << samples_log2;
    desc.SampleDesc.Count = 1;
  } else {
    // The value 3 would mean 8 samples, which is not supported here.
    if (samples_log2 == 3) return nullptr;
    desc.SampleDesc.Count = 1u << samples_log2;
    if (samples_log2 == 1 && !render_target_cache_.IsNative2xMsaa()) {
      // Two samples as the top-left and bottom-right ones of four.
      desc.SampleMask = 0b1001;
      desc.SampleDesc.Count = 4;
    }
    D3D12_DEPTH_STENCIL_DESC& depth = desc.DepthStencilState;
    if (depth_tested_or_written) {
      depth.DepthEnable = TRUE;
      depth.DepthWriteMask = d.depth_write() ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
      // The description counts comparisons from 0 and Direct3D from 1, in the same order: 0
      // becomes NEVER (1) and 7 becomes ALWAYS (8). The stencil functions and operations below are
      // shifted by one in the same way.
      depth.DepthFunc = D3D12_COMPARISON_FUNC(d.depth_function() + 1);
    }
    if (d.stencil_enable()) {
      depth.StencilEnable = TRUE;
      depth.StencilReadMask = uint8_t(d.stencil_read_mask());
      depth.StencilWriteMask = uint8_t(D::Field(d.stencil, 0, 8));
      for (uint32_t face = 0; face < 2; ++face) {
        D3D12_DEPTH_STENCILOP_DESC& op = face ? depth.BackFace : depth.FrontFace;
        // Bits 0 to 7 of the stencil word are the write mask, followed by 12 bits for the front
        // face and 12 for the back. Each face has four 3-bit fields: fail, depth fail, pass and
        // compare. The pass operation of the back face is thus at bit 20 + 6 = 26.
        const uint32_t shift = face ? 20 : 8;
        op.StencilFailOp = D3D12_STENCIL_OP(D::Field(d.stencil, shift, 3) + 1);
        op.StencilDepthFailOp = D3D12_STENCIL_OP(D::Field(d.stencil, shift + 3, 3) + 1);
        op.StencilPassOp = D3D12_STENCIL_OP(D::Field(d.stencil, shift + 6, 3) + 1);
        op.StencilFunc = D3D12_COMPARISON_FUNC(D::Field(d.stencil, shift + 9, 3) + 1);
      }
    }
    // Without any use of depth or stencil the format stays unknown, so the pipeline declares no
    // depth buffer.
    if (depth_tested_or_written || d.stencil_enable()) {
      desc.DSVFormat = D3D12RenderTargetCache::GetDepthDSVDXGIFormat(
          d.depth_float24() ? xenos::DepthRenderTargetFormat::kD24FS8 : xenos::DepthRenderTargetFormat::kD24S8);
    }
    desc.BlendState.IndependentBlendEnable = TRUE;
    // Sixteen entries cover every value of the 4-bit field, so no range check is needed; the last
    // three are filled with ZERO. The eight blend operations cover their 3-bit field likewise,
    // padded with ADD.
    static constexpr D3D12_BLEND kBlends[16] = {
        D3D12_BLEND_ZERO,          D3D12_BLEND_ONE,           D3D12_BLEND_SRC_COLOR,      D3D12_BLEND_INV_SRC_COLOR,
        D3D12_BLEND_SRC_ALPHA,     D3D12_BLEND_INV_SRC_ALPHA, D3D12_BLEND_DEST_COLOR,     D3D12_BLEND_INV_DEST_COLOR,
        D3D12_BLEND_DEST_ALPHA,    D3D12_BLEND_INV_DEST_ALPHA, D3D12_BLEND_BLEND_FACTOR,  D3D12_BLEND_INV_BLEND_FACTOR,
        D3D12_BLEND_SRC_ALPHA_SAT, D3D12_BLEND_ZERO,          D3D12_BLEND_ZERO,           D3D12_BLEND_ZERO};
    static constexpr D3D12_BLEND_OP kBlendOps[8] = {D3D12_BLEND_OP_ADD,          D3D12_BLEND_OP_SUBTRACT,
                                                    D3D12_BLEND_OP_MIN,          D3D12_BLEND_OP_MAX,
                                                    D3D12_BLEND_OP_REV_SUBTRACT, D3D12_BLEND_OP_ADD,
                                                    D3D12_BLEND_OP_ADD,          D3D12_BLEND_OP_ADD};
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t rt = d.render_targets[i];
      if (!(rt & 1)) continue;
      // The count is the highest used index plus one. With targets 0 and 2 it is 3, and slot 1
      // keeps the unknown format, which marks a gap.
      desc.NumRenderTargets = i + 1;
      desc.RTVFormats[i] =
          render_target_cache_.GetColorDrawDXGIFormat(xenos::ColorRenderTargetFormat(D::Field(rt, 1, 4)));
      if (desc.RTVFormats[i] == DXGI_FORMAT_UNKNOWN) return nullptr;
      D3D12_RENDER_TARGET_BLEND_DESC& blend = desc.BlendState.RenderTarget[i];
      // One times the source plus zero times the destination, for colour
      // and alpha, is no blending: a blend unit that keeps blending on may
      // leave a trace of the destination in float targets.
      static constexpr uint32_t kNoBlend = 1 | 1u << 11;
      // The 22 bits from bit 5 hold source, destination and operation for colour at offsets 0, 4
      // and 8 and for alpha at 11, 15 and 19. A source factor of 1 in both, with all else 0, is
      // therefore 1 + 2048 = 2049. The masked value marks a target without writes, for which
      // blending is left off as well.
      if (D::Field(rt, 5, 22) != D::kMaskedBlend && D::Field(rt, 5, 22) != kNoBlend) {
        blend.BlendEnable = TRUE;
        blend.SrcBlend = kBlends[D::Field(rt, 5, 4)];
        blend.DestBlend = kBlends[D::Field(rt, 9, 4)];
        blend.BlendOp = kBlendOps[D::Field(rt, 13, 3)];
        blend.SrcBlendAlpha = kBlends[D::Field(rt, 16, 4)];
        blend.DestBlendAlpha = kBlends[D::Field(rt, 20, 4)];
        blend.BlendOpAlpha = kBlendOps[D::Field(rt, 24, 3)];
      }
      blend.RenderTargetWriteMask = uint8_t(D::Field(rt, 27, 4));
    }
  }
  // Direct3D 12 has no rasterizer discard switch: rasterization is off when there is no pixel
  // shader and depth and stencil are disabled. This comes last so that it overrides whatever was
  // set above, including the depth-only pixel shader.
  if (d.cull_mode() == D::kCullNoRasterization) {
    desc.DepthStencilState.DepthEnable = FALSE;
    desc.DepthStencilState.StencilEnable = FALSE;
    desc.PS = {};
  }

  ID3D12PipelineState* state = nullptr;
  if (FAILED(command_processor_.GetDevice()->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState,
                                                                         reinterpret_cast<void**>(&state))) ||
      !state) {
    QEL_LOG(g_log, log::kError, "Failed to create graphics pipeline with {}", name);
    return nullptr;
  }
  SetObjectName(state, name);
  return state;
}

// Puts a new entry into the map without queuing or building it; the caller must do one or the
// other. Different descriptions may share a hash, so nothing is looked up or replaced here. The
// entry is allocated on its own, so the returned reference stays valid while the map grows, until
// Shutdown.
CachedPipeline& D3D12PipelineCache::AddPipeline(uint64_t description_hash, const PipelineBuildInfo& info,
                                                uint8_t priority, bool from_storage) {
  auto pipeline = std::make_unique<CachedPipeline>();
  pipeline->build_info = info;
  pipeline->root_signature.store(info.root_signature, std::memory_order_relaxed);
  pipeline->priority = priority;
  pipeline->from_storage = from_storage;
  CachedPipeline& result = *pipeline;
  pipelines_.emplace(description_hash, std::move(pipeline));
  return result;
}

// The pending translations must be set before this call. Once the entry is in the heap a creation
// thread may take it and read them without a lock.
void D3D12PipelineCache::QueuePipelineForCreation(CachedPipeline& pipeline) {
  {
    std::lock_guard lock(creation_lock_);
    creation_heap_.push_back(&pipeline);
    std::push_heap(creation_heap_.begin(), creation_heap_.end(), LowerPriority);
  }
  creation_condition_.notify_one();
}

// This and the next two getters take the lock for a consistent read, but the value may be out of
// date by the time the caller uses it.
size_t D3D12PipelineCache::GetUrgentQueueSize() {
  std::lock_guard lock(creation_lock_);
  return urgent_queue_.size();
}

size_t D3D12PipelineCache::GetCreationHeapSize() {
  std::lock_guard lock(creation_lock_);
  return creation_heap_.size();
}

uint64_t D3D12PipelineCache::GetCreationThreadsShutdownFrom() {
  std::lock_guard lock(creation_lock_);
  return creation_threads_shutdown_from_;
}

// Descriptions and selection.

const std::vector<uint8_t>* D3D12PipelineCache::GetGeometryShader(uint32_t key) {
  // Generates a geometry shader on the first use of its key. Build infos keep the returned pointer
  // and creation threads read through it later, so an entry must not be moved, changed or removed
  // while pipelines may still be built. The map is accessed without a lock, so calls have to come
  // from one thread at a time.
  auto [it, inserted] = geometry_shaders_.try_emplace(key);
  if (inserted) GenerateGeometryShader(GeometryShaderKey(key), it->second);
  return &it->second;
}

// Packs the state of a draw into info_out. It returns false if the guest state cannot be
// expressed, if a pixel shader comes with discarded rasterization, or if there is no root
// signature. State that has no effect is left at zero or a fixed value throughout, so that draws
// which differ only in such state share a pipeline.
bool D3D12PipelineCache::GetCurrentStateDescription(
    D3D12Shader::D3D12Translation& vertex_shader, D3D12Shader::D3D12Translation* pixel_shader,
    const PrimitiveProcessor::ProcessingResult& primitive, uint32_t normalized_depth_control,
    uint32_t normalized_color_mask, uint32_t bound_render_targets, const uint32_t* formats,
    PipelineBuildInfo& info_out, bool defer_pixel_shader) {
  namespace reg = xenos::reg;
  using D = PipelineDescription;
  // Lookup hashes the raw bytes of the description, so a field not written below must hold the
  // same default every time.
  info_out = PipelineBuildInfo{};
  D& d = info_out.description;
  const Shader* pixel = pixel_shader ? &pixel_shader->GetShader() : nullptr;
  const bool rov = render_target_cache_.GetPath() == D3D12RenderTargetCache::Path::kPixelShaderInterlock;

  // The guest state, as the core reads it for every back end.
  GuestPipelineInputs inputs;
  inputs.pixel_shader = pixel;
  inputs.vertex_shader_modification = vertex_shader.GetModification();
  inputs.pixel_shader_modification = pixel ? pixel_shader->GetModification() : 0;
  inputs.primitive = &primitive;
  inputs.normalized_depth_control = normalized_depth_control;
  inputs.normalized_color_mask = normalized_color_mask;
  inputs.output_merger_in_pipeline = !rov;
  // Bit 0 stands for the depth target and bits 1 to 4 for the colour targets: a value of 0b00101
  // means depth and colour target 1.
  inputs.depth_target = bound_render_targets & 1;
  inputs.color_targets = (bound_render_targets >> 1) & 0xF;
  inputs.tessellation_wireframe = command_processor_.GetD3D12Driver().d3d12_settings().tessellation_wireframe.Get();
  GuestPipelineState s;
  if (!BuildGuestPipelineState(registers_, inputs, s)) return false;
  if (pixel && s.rasterization_discard) return false;

  const bool tessellated = IsTessellatedHostVertexShaderType(primitive.host_vertex_shader_type);
  // When deferred, the pixel shader may not be translated yet, so its bindings are unknown. The
  // root signature is then made without it, and FinishQueuedPipeline later replaces it.
  info_out.root_signature = command_processor_.GetRootSignature(
      static_cast<const DXBCShader&>(vertex_shader.GetShader()),
      pixel && !defer_pixel_shader ? static_cast<const DXBCShader*>(pixel) : nullptr, tessellated);
  if (!info_out.root_signature) return false;

  info_out.vertex_shader = &vertex_shader;
  d.vertex_shader_hash = vertex_shader.GetShader().GetUcodeDataHash();
  d.vertex_shader_modification = inputs.vertex_shader_modification;
  if (s.primitive_restart) {
    // The value selects the cut index in CreatePipelineState: 1 for 0xFFFF with 16-bit indices, 2
    // for 0xFFFFFFFF with 32-bit ones, and 0 for no restart.
    D::SetField(d.state, 0, 2, primitive.host_index_format == PrimitiveProcessor::IndexFormat::kInt16 ? 1 : 2);
  }
  if (tessellated) {
    // The same two bits hold the tessellation mode here and the topology below.
    // CreatePipelineState tells them apart by the host type in the vertex shader modification.
    D::SetField(d.state, 2, 2, s.tessellation_mode & 3);
  } else {
    const uint32_t topology = s.primitive == PipelinePrimitive::kPointList ? 0
                              : s.primitive == PipelinePrimitive::kLineList ||
                                      s.primitive == PipelinePrimitive::kLineStrip ||
                                      s.primitive == PipelinePrimitive::kLineListWithAdjacency
                                  ? 1
                                  : 2;
    D::SetField(d.state, 2, 2, topology);
    D::SetField(d.state, 4, 2, uint32_t(s.geometry));
  }
  // The field reads 0 when no geometry shader is needed, and also for tessellated draws, where it
  // is not written.
  if (const uint32_t geometry_shader = D::Field(d.state, 4, 2)) {
    info_out.geometry_shader =
        GetGeometryShader(GeometryShaderKeyOf(geometry_shader, d.vertex_shader_modification,
                                              inputs.pixel_shader_modification));
  }
  // Leaves early: with nothing rasterized, the remaining state cannot matter and stays at zero.
  if (s.rasterization_discard) {
    D::SetField(d.state, 7, 2, D::kCullNoRasterization);
    return true;
  }
  if (pixel) {
    info_out.pixel_shader = pixel_shader;
    d.pixel_shader_hash = pixel->GetUcodeDataHash();
    d.pixel_shader_modification = inputs.pixel_shader_modification;
  }
  // Points and lines have no facing, so culling and winding keep their defaults for them.
  if (s.polygonal) {
    D::SetField(d.state, 9, 1, !s.front_face_clockwise);
    D::SetField(d.state, 7, 2, s.cull_front ? D::kCullFront : s.cull_back ? D::kCullBack : D::kCullNone);
  }
  // Fill wireframe whenever a face drawn is not filled with triangles, the
  // reserved polygon types included.
  if (s.IsWireframe(GuestPipelineState::ReservedPolygonTypes::kLines)) D::SetField(d.state, 6, 1, 1);
  DXBCShaderTranslator::PixelShaderModification pixel_modification;
  pixel_modification.value = d.pixel_shader_modification;
  const uint32_t depth_mode = pixel_modification.depth_mode;
  // Skipped where the shader applies the polygon offset itself, as on the interlock path or in the
  // three polygon offset depth modes; otherwise it would be applied twice.
  if (!rov && depth_mode != DXBCShaderTranslator::kDepthModePolygonOffset &&
      depth_mode != DXBCShaderTranslator::kDepthModeFloat24TruncatePolygonOffset &&
      depth_mode != DXBCShaderTranslator::kDepthModeFloat24RoundPolygonOffset) {
    const double magnitude = std::abs(double(s.polygon_offset));
    // Rounds the magnitude up, away from zero, so that a small offset does not vanish. An offset
    // of 0.000001 gives ceil(16.78) = 17 for integer depth and ceil(2.10) * 8 = 24 for float
    // depth; the sign is put back on the next line.
    const double bias = s.depth_float24 ? std::ceil(magnitude * 2097152.0) * 8.0 : std::ceil(magnitude * 16777215.0);
    d.depth_bias = int32_t(s.polygon_offset < 0.0f ? -bias : bias);
    d.depth_bias_slope_scaled = s.polygon_offset_scale * 0.0625f;
  }
  D::SetField(d.state, 10, 1, !s.depth_clamp);
  const uint32_t samples = s.msaa_samples;
  // The interlock path stops here with depth, stencil and colour fields at zero, because there the
  // output merger is not part of the pipeline.
  if (rov) {
    // Two samples are drawn as four on this path.
    D::SetField(d.state, 11, 2, samples == 1 ? 2 : samples);
    return true;
  }
  bool depth_used = false;
  if (s.depth_target) {
    if (s.stencil_test) {
      const auto face = [](const GuestStencilFace& f) {
        // Packs a face into 12 bits in the order in which CreatePipelineState unpacks it.
        return f.fail | f.depth_fail << 3 | f.pass << 6 | f.compare << 9;
      };
      D::SetField(d.state, 18, 1, 1);
      D::SetField(d.state, 19, 8, s.stencil_read_mask);
      D::SetField(d.stencil, 0, 8, s.stencil_write_mask);
      D::SetField(d.stencil, 8, 12, face(s.stencil_front));
      D::SetField(d.stencil, 20, 12, face(s.stencil_back));
    }
    depth_used = s.depth_compare != 7 || s.depth_write || s.stencil_test;
    D::SetField(d.state, 17, 1, s.depth_write);
    // The format is recorded only when depth or stencil is really used. A bound but idle depth
    // buffer then does not split pipelines by its format.
    if (depth_used) D::SetField(d.state, 13, 1, formats[0] & 1);
  }
  // Written even without a depth target, because 0 is not neutral here: CreatePipelineState takes
  // any function other than 7 as a depth test.
  D::SetField(d.state, 14, 3, s.depth_compare);
  for (uint32_t i = 0; i < 4; ++i) {
    if (!((s.color_targets >> i) & 1)) continue;
    uint32_t& rt = d.render_targets[i];
    const uint32_t write_mask = s.write_mask[i];
    D::SetField(rt, 0, 1, 1);
    // Entry 0 of the formats is the depth target, so colour target i is at i + 1.
    D::SetField(rt, 1, 4, formats[i + 1] & 0xF);
    D::SetField(rt, 27, 4, write_mask);
    // Blend settings mean nothing for a target that is not written. One fixed value replaces them,
    // so that changes of the blend registers do not produce new pipelines.
    if (!write_mask) {
      D::SetField(rt, 5, 22, D::kMaskedBlend);
      continue;
    }
    // The guest register holds the colour source factor in bits 0 to 4, the operation in 5 to 7
    // and the destination factor in 8 to 12, with the same layout for alpha from bit 16. The 5-bit
    // guest factors are mapped to the 4-bit indices of the kBlends table.
    const uint32_t blend = s.blend_control[i];
    D::SetField(rt, 5, 4, D::ColorBlendFactor(blend & 31));
    D::SetField(rt, 9, 4, D::ColorBlendFactor((blend >> 8) & 31));
    D::SetField(rt, 13, 3, (blend >> 5) & 7);
    D::SetField(rt, 16, 4, D::AlphaBlendFactor((blend >> 16) & 31));
    D::SetField(rt, 20, 4, D::AlphaBlendFactor((blend >> 24) & 31));
    D::SetField(rt, 24, 3, (blend >> 21) & 7);
  }
  // Without any used target the field stays 0, meaning one sample.
  if (depth_used || s.color_targets) D::SetField(d.state, 11, 2, samples);
  return true;
}

// Finds or creates the pipeline of a draw. A return of true does not mean that the state object
// exists: a deferred pipeline may still be in the queue, and a failed one stays cached with a null
// state, so the same description is not tried again on every draw. Callers get the object through
// the pipeline, for example with AwaitPipeline.
bool D3D12PipelineCache::PreparePipelineForDraw(D3D12Shader::D3D12Translation& vertex_shader,
                                                D3D12Shader::D3D12Translation* pixel_shader,
                                                const PrimitiveProcessor::ProcessingResult& primitive,
                                                uint32_t normalized_depth_control, uint32_t normalized_color_mask,
                                                uint32_t bound_render_targets, const uint32_t* formats,
                                                CachedPipeline*& pipeline_out,
                                                ID3D12RootSignature*& root_signature_out) {
  // Draws without a pixel shader are not deferred, and neither are any when there are no creation
  // threads to take the work.
  const bool deferred = command_processor_.GetXenosSettings().async_shader_compilation.Get() && pixel_shader &&
                        !creation_threads_.empty();
  AnalyzeShaderUcode(vertex_shader.GetShader());
  for (D3D12Shader::D3D12Translation* translation : {&vertex_shader, pixel_shader}) {
    if (!translation) continue;
    // An immediate draw needs both translations now. A deferred one is refused only if a shader is
    // already known to be invalid; an untranslated shader is left to the creation thread.
    if (!deferred) {
      if (!translation->IsTranslated() && !TranslateForDraw(*translation)) return false;
      if (!translation->IsValid()) return false;
    } else if (translation->IsTranslated() && !translation->IsValid()) {
      return false;
    }
  }
  PipelineBuildInfo info;
  if (!GetCurrentStateDescription(vertex_shader, pixel_shader, primitive, normalized_depth_control,
                                  normalized_color_mask, bound_render_targets, formats, info, deferred)) {
    return false;
  }
  // Consecutive draws often use the same state, and this comparison saves them the hash and the
  // map lookup. The root signature is loaded again each time, as a creation thread may have
  // replaced it since.
  if (last_pipeline_ && last_pipeline_->build_info.description == info.description) {
    pipeline_out = last_pipeline_;
    root_signature_out = last_pipeline_->root_signature.load(std::memory_order_acquire);
    return true;
  }
  const uint64_t hash = HashXXH3(&info.description, sizeof(info.description));
  auto [first, last] = pipelines_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    // Equal hashes do not prove equal state, so the whole description is compared before a
    // pipeline is reused.
    if (it->second->build_info.description == info.description) {
      last_pipeline_ = it->second.get();
      pipeline_out = last_pipeline_;
      root_signature_out = last_pipeline_->root_signature.load(std::memory_order_acquire);
      return true;
    }
  }
  // Higher values are built sooner: 3 if the shader writes colour target 0 through the mask, 2 for
  // other colour targets, 1 if it writes just depth, and 0 otherwise.
  uint8_t priority = 0;
  if (pixel_shader) {
    const Shader& pixel = pixel_shader->GetShader();
    uint32_t written = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      // The mask has four bits per target. With a mask of 0x00F0 and a shader that writes targets
      // 0 and 1, only target 1 counts, so written is 0b10 and the priority is 2.
      if (((pixel.GetWritesColorTargets() >> i) & 1) && ((normalized_color_mask >> (4 * i)) & 0xF)) written |= 1u << i;
    }
    priority = written ? 2 + (written & 1) : pixel.IsDepthWritten() ? 1 : 0;
  }
  CachedPipeline& pipeline = AddPipeline(hash, info, priority, false);
  // Reached only for a description not seen before, so a repeated draw does not store it again.
  storage_.EnqueueDescription(std::span(reinterpret_cast<const uint8_t*>(&info.description), sizeof(info.description)));
  if (deferred) {
    pipeline.pending_vertex_translation = &vertex_shader;
    pipeline.pending_pixel_translation = pixel_shader;
    QueuePipelineForCreation(pipeline);
  } else {
    // Marks the pipeline as taken although it never enters a queue, so that its flags read the
    // same as for a queued one. Relaxed suffices, as no other thread has been given this pipeline
    // yet.
    pipeline.claimed.store(true, std::memory_order_relaxed);
    pipeline.state.store(CreateState(info), std::memory_order_release);
    {
      std::lock_guard lock(completion_lock_);
      pipeline.created.store(true, std::memory_order_release);
    }
    completion_condition_.notify_all();
  }
  last_pipeline_ = &pipeline;
  pipeline_out = &pipeline;
  root_signature_out = pipeline.root_signature.load(std::memory_order_acquire);
  return true;
}

// Shader translation.

D3D12Shader* D3D12PipelineCache::LoadShader(xenos::ShaderType type, const uint32_t* ucode, uint32_t dword_count) {
  // Shaders are shared by the hash of their raw words, taken as they lie in memory before any byte
  // swapping. The map owns the result, and the pointer stays valid until Shutdown.
  const uint64_t hash = HashXXH3(ucode, size_t(dword_count) * sizeof(uint32_t));
  auto it = shaders_.find(hash);
  if (it != shaders_.end()) return it->second.get();
  auto shader = std::make_unique<D3D12Shader>(type, hash, ucode, dword_count, std::endian::big);
  D3D12Shader* result = shader.get();
  shaders_.emplace(hash, std::move(shader));
  return result;
}

// Uses the cache's shared disassembly buffer, so it must not run on two threads at once.
// TranslateQueuedShader has a buffer of its own for that reason.
void D3D12PipelineCache::AnalyzeShaderUcode(Shader& shader) {
  if (shader.IsUcodeAnalyzed()) return;
  shader.AnalyzeUcode(ucode_disasm_buffer_, command_processor_.GetXenosSettings().dump_shaders.Get());
}

// The translator numbers the depth modes as the core does.
static_assert(uint32_t(PixelShaderDepthMode::kEarlyHint) == DXBCShaderTranslator::kDepthModeEarlyHint &&
              uint32_t(PixelShaderDepthMode::kFloat24Round) == DXBCShaderTranslator::kDepthModeFloat24Round &&
              uint32_t(PixelShaderDepthMode::kPolygonOffset) == DXBCShaderTranslator::kDepthModePolygonOffset &&
              uint32_t(PixelShaderDepthMode::kFloat24RoundPolygonOffset) ==
                  DXBCShaderTranslator::kDepthModeFloat24RoundPolygonOffset);

// Computes the value that selects a vertex shader variant for the draw: the core decides the guest
// side, and the result is packed into the translator's bit fields. GeometryShaderKeyOf and
// HostVertexShaderTypeOf later read it back.
uint64_t D3D12PipelineCache::GetVertexShaderModificationForDraw(const Shader& shader,
                                                              Shader::HostVertexShaderType host_type,
                                                              uint32_t interpolator_mask) const {
  // Direct3D 12 vertex stages write both clip and cull distances.
  const GuestVertexShaderVariant v = DecideVertexShaderVariant(registers_, shader, host_type, {}, false);
  DXBCShaderTranslator::VertexShaderModification m;
  // The default has to be assigned first, since writing the whole value overwrites all of the bit
  // fields set after it.
  m.value = translator_->GetDefaultVertexShaderModification(v.dynamic_addressable_register_count, host_type);
  m.interpolator_set = interpolator_mask & 0xFFFF;
  m.clip_plane_count = v.clip_plane_count;
  m.clip_planes_as_cull = v.clip_planes_as_cull;
  m.vertex_kill_cull = v.vertex_kill_cull;
  m.point_size_out = v.point_size_out;
  m.clip_plane_mode = v.clip_plane_mode;
  return m.value;
}

// The pixel counterpart. The depth mode chosen here also decides whether
// GetCurrentStateDescription puts the polygon offset into the pipeline or leaves it to the shader.
uint64_t D3D12PipelineCache::GetPixelShaderModificationForDraw(const Shader& shader, uint32_t interpolator_mask,
                                                             uint32_t parameter_generation_interpolator,
                                                             uint32_t normalized_depth_control,
                                                             bool depth_offset_in_shader) const {
  PixelShaderDepthPath path;
  path.interlock = render_target_cache_.GetPath() == D3D12RenderTargetCache::Path::kPixelShaderInterlock;
  path.float24_converted = render_target_cache_.IsDepthFloat24ConvertedInPixelShader();
  path.float24_rounded = render_target_cache_.IsDepthFloat24Rounded();
  path.polygon_offset_in_shader = depth_offset_in_shader;
  const GuestPixelShaderVariant v = DecidePixelShaderVariant(
      registers_, shader, interpolator_mask, parameter_generation_interpolator, normalized_depth_control, path);
  DXBCShaderTranslator::PixelShaderModification m;
  m.value = translator_->GetDefaultPixelShaderModification(v.dynamic_addressable_register_count);
  m.interpolator_set = interpolator_mask & 0xFFFF;
  m.centroid_interpolators = v.centroid_interpolators;
  m.param_gen_on = v.param_gen;
  m.param_gen_register = v.param_gen_register;
  m.param_gen_point_list = v.param_gen_point_list;
  m.depth_mode = uint32_t(v.depth_mode);
  return m.value;
}

// Gives equal word sequences the same identifier. All sequences lie one after another in the list,
// and the map records offset and length, which stay correct when the list reallocates. The caller
// must hold binding_layout_lock_. An empty layout is 0, and others count up from 1: a first layout
// of 3 words gets identifier 1 at offset 0, the next one identifier 2 at offset 3.
uint64_t D3D12PipelineCache::FindOrAddBindingLayout(const std::vector<uint32_t>& words,
                                                    std::unordered_multimap<uint64_t, BindingLayout>& map,
                                                    std::vector<uint32_t>& list) {
  if (words.empty()) return 0;
  const size_t size = words.size() * sizeof(uint32_t);
  const uint64_t hash = HashXXH3(words.data(), size);
  auto [first, last] = map.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    // The length is compared before the bytes, which also keeps the comparison inside the list.
    if (it->second.count == words.size() && !std::memcmp(list.data() + it->second.first, words.data(), size)) {
      return it->second.uid;
    }
  }
  const uint64_t uid = map.size() + 1;
  // The size of the list before the insertion is the offset of the new words, so these two lines
  // must keep their order.
  map.emplace(hash, BindingLayout{uid, list.size(), words.size()});
  list.insert(list.end(), words.begin(), words.end());
  return uid;
}

// Reduces the bindings of a shader to word sequences and stores their identifiers in it. Two
// shaders with equal identifiers use the same layout. The sequences are built before the lock is
// taken, so it covers just the table access.
void D3D12PipelineCache::AssignBindingLayouts(D3D12Shader& shader) {
  // Published bindings only: a translation that failed leaves them unset.
  std::vector<uint32_t> texture_words, sampler_slots;
  if (shader.bindings_published()) {
    // A texture record is compared by its four fields: the bytes after the
    // signedness flag are padding with no defined value.
    for (const DXBCShader::TextureBinding& texture : shader.texture_binding_list()) {
      texture_words.insert(texture_words.end(), {texture.descriptor_slot, texture.fetch_constant, texture.dimension,
                                                 uint32_t(texture.is_signed)});
    }
    // The layout of samplers is the sequence of their descriptor slots.
    for (const DXBCShader::SamplerBinding& sampler : shader.sampler_binding_list()) {
      sampler_slots.push_back(sampler.descriptor_slot);
    }
  }
  std::lock_guard lock(binding_layout_lock_);
  const uint64_t texture_uid =
      FindOrAddBindingLayout(texture_words, texture_binding_layout_map_, texture_binding_layouts_);
  // Without bindless the sampler identifier is always 0 and the sampler tables stay empty.
  const uint64_t sampler_uid =
      bindless_ ? FindOrAddBindingLayout(sampler_slots, sampler_binding_layout_map_, sampler_binding_layouts_) : 0;
  // Identifiers first, then the flag that publishes them.
  shader.SetBindingLayoutUserUIDs(texture_uid, sampler_uid);
}

// Does the translation proper for both the draw and the queue path. The translator is shared and
// is modified here, so callers must hold translation_lock_, and the microcode must have been
// analyzed before.
bool D3D12PipelineCache::TranslateModification(DXBCShaderTranslator& translator, Shader::Translation& translation) {
  const D3D12Settings& settings = command_processor_.GetD3D12Driver().d3d12_settings();
  const XenosSettings& xenos_settings = command_processor_.GetXenosSettings();
  translator.UpdateOptions(TranslationOptions(settings));
  auto& shader = static_cast<D3D12Shader&>(translation.GetShader());
  if (!translator.TranslateAnalyzedShader(translation)) {
    QEL_LOG(g_log, log::kError, "Shader {:016X} translation failed and the shader is marked as ignored",
            shader.GetUcodeDataHash());
    return false;
  }
  const bool vertex = shader.GetType() == xenos::ShaderType::kVertex;
  QEL_LOG(g_log, log::kTrace, "Generated {} shader ({}b) with hash {:016X}\n{}\n",
          vertex ? VertexShaderTypeName(HostVertexShaderTypeOf(translation)) : "pixel",
          size_t(shader.GetUcodeDwordCount()) * sizeof(uint32_t), shader.GetUcodeDataHash(),
          shader.GetUcodeDisassembly());
  // Only the first thread to claim the shader assigns; it publishes after
  // assigning, and readers check the published flag.
  if (shader.ClaimBindingLayoutAssignment()) AssignBindingLayouts(shader);
  static_cast<D3D12Shader::D3D12Translation&>(translation)
      .DisassembleDxbcAndDxil(settings.dxbc_disasm.Get(), settings.dxbc_disasm_dxilconv.Get());
  const std::string dump = xenos_settings.dump_shaders.Get();
  // An empty setting turns dumping off. The name tells the pixel shader paths apart because the
  // translator's output for them differs, while vertex shaders share one name.
  if (!dump.empty()) {
    const bool rov = render_target_cache_.GetPath() == D3D12RenderTargetCache::Path::kPixelShaderInterlock;
    translation.DumpTranslation(dump, vertex ? "d3d12" : rov ? "d3d12_rov" : "d3d12_rtv");
  }
  return translation.IsValid();
}

// Translates on the command thread. True means that a translation exists, not that it is usable:
// if another thread did the work, the result may be invalid, so PreparePipelineForDraw checks
// validity afterwards.
bool D3D12PipelineCache::TranslateForDraw(D3D12Shader::D3D12Translation& translation) {
  std::lock_guard lock(translation_lock_);
  // Checked again under the lock, as a creation thread may have finished the same translation
  // between the caller's check and this point.
  if (translation.IsTranslated()) return true;
  const bool pixel = translation.GetShader().GetType() == xenos::ShaderType::kPixel;
  // PreparePipelineForDraw has analyzed the vertex shader already, but not the pixel shader.
  if (pixel) AnalyzeShaderUcode(translation.GetShader());
  if (!TranslateModification(*translator_, translation)) {
    QEL_LOG(g_log, log::kError, "{}",
            pixel ? "Failed to translate the pixel shader!" : "Failed to translate the vertex shader!");
    return false;
  }
  storage_.EnqueueShader(translation.GetShader());
  return true;
}

// The counterpart for pipelines finished from the queue. Unlike TranslateForDraw it returns
// whether the translation is valid, because FinishQueuedPipeline has no further check. The name
// serves the error message.
bool D3D12PipelineCache::TranslateQueuedShader(D3D12Shader::D3D12Translation& translation, std::string_view name) {
  // The command thread translates under the lock at the same time: the
  // translated flag is read under it too.
  std::lock_guard lock(translation_lock_);
  if (translation.IsTranslated()) return translation.IsValid();
  Shader& shader = translation.GetShader();
  // A deferred draw does not analyze its pixel shader, so this may be the first time the microcode
  // is looked at.
  if (!shader.IsUcodeAnalyzed()) {
    string::StringBuffer buffer;
    shader.AnalyzeUcode(buffer, command_processor_.GetXenosSettings().dump_shaders.Get());
  }
  if (!TranslateModification(*translator_, translation)) {
    QEL_LOG(g_log, log::kError, "Failed to translate queued {} shader", name);
    return false;
  }
  // Enqueued while translation_lock_ is still held, the same lock under which OnSubmissionEnd
  // flushes the storage. A failed translation returns above and is not recorded.
  storage_.EnqueueShader(shader);
  return translation.IsValid();
}

}  // namespace qel::gpu::d3d12
