// The graphics pipeline cache: its creation threads with the urgent queue and
// the priority heap, waiting for a pipeline, the drain at submission end and
// the shutdown; queued shader translation with the binding layout
// identifiers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/draw_registers.h"
#include "gpu/core/pm4.h"
#include "gpu/core/pipeline_creation_threads.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_shader.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"
#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/testing/d3d12_harness.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "kConstantColorPs.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace {

namespace reg = xenos::reg;
using D = PipelineDescription;
using Modification = DXBCShaderTranslator;

// A setting of 0 gives no threads on any number of processors tried, and a positive setting is
// capped by the processors: 100 on 8 gives 8, while 3 on 8 stays 3. A negative setting leaves the
// choice to the processor count, where 1 gives 1, 8 gives 6, and a count of 0 still gives 4 and
// not none.
TEST(PipelineCreationThreadCountTest, FollowsTheSettingAndTheProcessors) {
  struct Case {
    int32_t setting;
    uint32_t processors, threads;
  };
  const Case cases[] = {{-1, 1, 1}, {-1, 8, 6}, {0, 1, 0},  {0, 8, 0},
                        {100, 1, 1}, {100, 8, 8}, {-1, 0, 4}, {3, 8, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(PipelineCreationThreadCount(c.setting, c.processors), c.threads) << c.setting << " on " << c.processors;
  }
}

// Records which pipelines are created, in order; the creation of `hold`
// waits until Release.
class CreationLog {
 public:
  // The state is borrowed without a reference of its own, so whoever passes it must keep it alive
  // for as long as creations may be logged.
  explicit CreationLog(ID3D12PipelineState* state) : state_(state) {}
  // The returned function captures this log by pointer, so the log must outlive the last creation
  // the cache runs through it. It may run on several creation threads at once, which is why it
  // works under the lock.
  D3D12PipelineCache::PipelineStateCreator Creator() {
    return [this](const PipelineBuildInfo& info) -> ID3D12PipelineState* {
      std::unique_lock lock(lock_);
      // The entry is written before the wait below, so a held creation already counts for
      // AwaitCount and shows in Order. The shutdown test relies on this when it expects the held
      // pipeline as the one entry.
      order_.push_back(info.root_signature);
      // A null root signature also matches while nothing is held, but then the wait ends at once,
      // because its condition is that hold_ is null.
      if (info.root_signature == hold_) {
        holding_ = true;
        changed_.notify_all();
        // Waiting gives up the lock, so Release, Order and creations on other threads can go on
        // meanwhile. The wait ends when hold_ becomes null, not when it changes: a call of Hold
        // with another tag would leave this creation waiting.
        changed_.wait(lock, [&] { return !hold_; });
      }
      // The same state object stands behind each logged pipeline, so every creation hands out a
      // reference of its own. Without it, releasing several pipelines would drop references that
      // nobody had taken.
      state_->AddRef();
      // This wakes AwaitCount for creations that were not held. The lock is still owned here, so
      // the waiter sees the new length of the order only after the return.
      changed_.notify_all();
      return state_;
    };
  }
  // Must be called before the pipeline with this tag can be picked up, or its creation may run
  // through without stopping.
  void Hold(ID3D12RootSignature* tag) {
    std::lock_guard lock(lock_);
    hold_ = tag;
  }
  // holding_ is set once and not cleared again, so one log supports one meaningful hold. After a
  // first hold has been reached, this returns at once, even if Hold was called with another tag.
  void AwaitHolding() {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return holding_; });
  }
  void Release() {
    std::lock_guard lock(lock_);
    hold_ = nullptr;
    changed_.notify_all();
  }
  // Until `count` creations have begun.
  void AwaitCount(size_t count) {
    // A creation is counted when it begins, so on return the last one may not have given its state
    // to the cache yet. Tests must still await each pipeline before they look at its state.
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return order_.size() >= count; });
  }
  // Returns a copy taken under the lock, since creation threads may be appending at the same time.
  std::vector<ID3D12RootSignature*> Order() {
    std::lock_guard lock(lock_);
    return order_;
  }

 private:
  ID3D12PipelineState* state_;
  // Guards hold_, holding_ and order_. The one condition variable serves three different waits on
  // them, so each change wakes all waiters and each waiter checks its own condition.
  std::mutex lock_;
  std::condition_variable changed_;
  ID3D12RootSignature* hold_ = nullptr;
  bool holding_ = false;
  std::vector<ID3D12RootSignature*> order_;
};

// Pipelines are told apart by a made-up root signature pointer, which the
// creator records and never uses.
ID3D12RootSignature* Tag(uintptr_t n) { return reinterpret_cast<ID3D12RootSignature*>(n * 16); }

// Runs the pipeline cache inside a real command processor but replaces the last step, the making
// of the state object, with a CreationLog. Tests can then check the order and number of creations,
// and stop one in the middle, without compiling shaders for a driver.
class D3D12PipelineCacheTest : public testing::D3D12CommandProcessorTest {
 protected:
  // Both settings are set before the context is set up, and the creator is installed before any
  // pipeline is added, so every creation a test causes is logged. A failed setup gives null, which
  // each test must check, since a fatal assertion cannot be used in a function that returns a
  // value.
  D3D12PipelineCache* SetupWithThreads(int32_t threads, bool async = false) {
    EXPECT_TRUE(driver_.d3d12_settings().pipeline_creation_threads.Set(threads));
    EXPECT_TRUE(driver_.async_shader_compilation.Set(async));
    if (!SetupContext()) return nullptr;
    D3D12PipelineCache* cache = processor_->GetPipelineCache();
    // The processor's own gamma pipeline is the state returned for every logged creation.
    // Comparing a pipeline's state with it therefore tells created from not created, but cannot
    // tell two pipelines apart; the tags in the order do that.
    log_ = std::make_unique<CreationLog>(processor_->GetApplyGammaPipeline(false, false));
    cache->SetPipelineStateCreator(log_->Creator());
    return cache;
  }
  // One number serves both as the hash and as the tag, so tests must use different numbers for
  // different pipelines. The pipeline is only registered: it reaches no thread until it is queued
  // or awaited. It has no shaders, which the logging creator does not mind.
  CachedPipeline& Add(D3D12PipelineCache& cache, uintptr_t n, uint8_t priority) {
    PipelineBuildInfo info;
    info.root_signature = Tag(n);
    return cache.AddPipeline(n, info, priority, false);
  }
  std::unique_ptr<CreationLog> log_;
};

// With no creation threads, queued pipelines stay in the heap until the caller drains it.
// Priorities 1, 3 and 2 for tags 1, 2 and 3 must come out as tags 2, 3, 1. Until then, awaiting
// without the demand to finish gives null and must not leave an entry in the urgent queue.
TEST_F(D3D12PipelineCacheTest, WithoutThreadsNothingIsPendingAndTheCommandThreadDrainsByPriority) {
  D3D12PipelineCache* cache = SetupWithThreads(0);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->GetCreationThreadCount(), 0u);
  CachedPipeline& low = Add(*cache, 1, 1);
  CachedPipeline& high = Add(*cache, 2, 3);
  CachedPipeline& middle = Add(*cache, 3, 2);
  for (CachedPipeline* p : {&low, &high, &middle}) cache->QueuePipelineForCreation(*p);
  EXPECT_FALSE(cache->HasPendingCreation()) << "no threads";
  EXPECT_EQ(cache->AwaitPipeline(low, false, 0), nullptr);
  EXPECT_EQ(cache->GetUrgentQueueSize(), 0u) << "nothing would serve the urgent queue";
  cache->DrainCreationQueue();
  EXPECT_EQ(log_->Order(), (std::vector{Tag(2), Tag(3), Tag(1)}));
  EXPECT_EQ(cache->AwaitPipeline(low, false, 0), processor_->GetApplyGammaPipeline(false, false));
  // Here the second argument is true, which without threads can make the caller create the
  // pipeline itself. The order must still have three entries afterwards, so a finished pipeline is
  // handed back and not made again.
  EXPECT_EQ(cache->AwaitPipeline(high, true, 0), processor_->GetApplyGammaPipeline(false, false))
      << "created already: not again";
  EXPECT_EQ(log_->Order().size(), 3u);
}

// One thread is stopped inside the first creation while both queues fill, so the order in which it
// later empties them does not depend on timing. Tags 2 and 3 go in the urgent queue, and tags 4,
// 3, 5 and 6 in the heap.
TEST_F(D3D12PipelineCacheTest, UrgentPipelinesGoFirstOnceAndHeapEntriesTakenAlreadyAreSkipped) {
  D3D12PipelineCache* cache = SetupWithThreads(1);
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->GetCreationThreadCount(), 1u);
  ID3D12PipelineState* state = processor_->GetApplyGammaPipeline(false, false);
  // The only thread is busy with the first pipeline while the rest queue.
  log_->Hold(Tag(1));
  CachedPipeline& busy = Add(*cache, 1, 0);
  cache->QueuePipelineForCreation(busy);
  // Without this wait the thread might still be idle when the others are queued, and could take
  // one of them before tag 1.
  log_->AwaitHolding();
  EXPECT_TRUE(cache->HasPendingCreation()) << "one pipeline being created";
  // This one is never put in the heap: it gets to the thread only through the urgent queue, by
  // being awaited below. The next one goes in both.
  CachedPipeline& urgent = Add(*cache, 2, 0);
  CachedPipeline& both = Add(*cache, 3, 0);
  CachedPipeline& first = Add(*cache, 4, 3);
  CachedPipeline& last = Add(*cache, 5, 1);
  CachedPipeline& second = Add(*cache, 6, 2);
  for (CachedPipeline* p : {&first, &both, &last, &second}) cache->QueuePipelineForCreation(*p);
  EXPECT_EQ(cache->AwaitPipeline(urgent, false, 0), nullptr) << "a wait of 0 returns at once";
  EXPECT_EQ(cache->AwaitPipeline(urgent, false, 0), nullptr);
  // A negative wait behaves like a wait of 0: it returns at once, but still makes the request
  // urgent.
  EXPECT_EQ(cache->AwaitPipeline(both, false, -5), nullptr);
  EXPECT_EQ(cache->GetUrgentQueueSize(), 2u) << "requested twice, queued once";
  EXPECT_EQ(cache->GetCreationHeapSize(), 4u);
  log_->Release();
  // All six must have been begun by the thread before any is awaited with the demand to finish.
  // Otherwise this thread might claim one itself and change the logged order.
  log_->AwaitCount(6);
  // Claimed by the thread: these wait for it.
  for (CachedPipeline* p : {&busy, &urgent, &both, &first, &last, &second}) {
    EXPECT_EQ(cache->AwaitPipeline(*p, true, 0), state);
  }
  // Tag 3 was asked for urgently, so it comes third although its priority of 0 is the lowest in
  // the heap. Its heap entry is met after tags 4, 6 and 5, with priorities 3, 2 and 1, and adds no
  // seventh creation.
  EXPECT_EQ(log_->Order(), (std::vector{Tag(1), Tag(2), Tag(3), Tag(4), Tag(6), Tag(5)}))
      << "urgent in request order, then the heap by priority; the urgent pipeline's heap entry is skipped";
  EXPECT_EQ(cache->AwaitPipeline(urgent, false, 0), state);
  EXPECT_EQ(cache->AwaitPipeline(busy, false, 1000), state);
  cache->OnSubmissionEnd();
  EXPECT_FALSE(cache->HasPendingCreation()) << "the submission end waited for the idle thread";
}

// Walks OnPrimaryBufferEnd through the conditions that decide whether it ends the submission: the
// setting, a pending creation, asynchronous compilation and an open submission. One condition is
// changed at a time, so each result has a single cause.
TEST_F(D3D12PipelineCacheTest, APrimaryBufferEndKeepsTheSubmissionOpenWhilePipelinesAreBeingCreated) {
  D3D12PipelineCache* cache = SetupWithThreads(1);
  ASSERT_NE(cache, nullptr);
  ASSERT_TRUE(driver_.d3d12_settings().submit_on_primary_buffer_end.Set(true));
  log_->Hold(Tag(1));
  cache->QueuePipelineForCreation(Add(*cache, 1, 0));
  log_->AwaitHolding();
  ASSERT_TRUE(processor_->BeginSubmission());
  processor_->OnPrimaryBufferEnd();
  EXPECT_TRUE(processor_->IsSubmissionOpen()) << "a pipeline is being created, compilation is not async";
  ASSERT_TRUE(driver_.async_shader_compilation.Set(true));
  // The creation thread is still held here, so this call can return only because ending a
  // submission under asynchronous compilation does not wait for pending pipelines. If it did, the
  // test would hang.
  processor_->OnPrimaryBufferEnd();
  EXPECT_FALSE(processor_->IsSubmissionOpen()) << "async compilation: the draws do not wait";
  // The thread must be let go before OnSubmissionEnd below, which waits for pending creations and
  // would otherwise never return.
  log_->Release();
  ASSERT_TRUE(driver_.async_shader_compilation.Set(false));
  cache->OnSubmissionEnd();
  ASSERT_FALSE(cache->HasPendingCreation());
  // The call above ended the previous submission, so a new one is needed. Nothing is pending now,
  // which leaves the setting as the sole reason for the submission to stay open.
  ASSERT_TRUE(processor_->BeginSubmission());
  ASSERT_TRUE(driver_.d3d12_settings().submit_on_primary_buffer_end.Set(false));
  processor_->OnPrimaryBufferEnd();
  EXPECT_TRUE(processor_->IsSubmissionOpen()) << "the setting is off";
  ASSERT_TRUE(driver_.d3d12_settings().submit_on_primary_buffer_end.Set(true));
  processor_->OnPrimaryBufferEnd();
  EXPECT_FALSE(processor_->IsSubmissionOpen()) << "nothing pending";
  processor_->OnPrimaryBufferEnd();
  EXPECT_FALSE(processor_->IsSubmissionOpen()) << "no submission to end";
}

TEST_F(D3D12PipelineCacheTest, AWaitWithATimeOutEndsWithTheCreation) {
  D3D12PipelineCache* cache = SetupWithThreads(2);
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->GetCreationThreadCount(), 2u);
  // The pipeline is added but not queued, so the wait itself has to hand it to a thread. The
  // single log entry shows that the two threads do not both create it.
  CachedPipeline& pipeline = Add(*cache, 1, 0);
  EXPECT_EQ(cache->AwaitPipeline(pipeline, false, INT64_MAX), processor_->GetApplyGammaPipeline(false, false))
      << "queued urgently, created by a thread; the longest wait saturates";
  EXPECT_EQ(log_->Order().size(), 1u);
}

// At shutdown there is work in all three places: tag 1 is being created, tags 2 and 3 are in the
// heap and tag 4 is in the urgent queue. The running creation is finished, the waiting ones are
// dropped without being created, and the cache ends with no pipelines and no threads.
TEST_F(D3D12PipelineCacheTest, ShutdownLeavesQueuedPipelinesUncreatedAndDeletesThem) {
  D3D12PipelineCache* cache = SetupWithThreads(1);
  ASSERT_NE(cache, nullptr);
  log_->Hold(Tag(1));
  cache->QueuePipelineForCreation(Add(*cache, 1, 0));
  log_->AwaitHolding();
  cache->QueuePipelineForCreation(Add(*cache, 2, 3));
  cache->QueuePipelineForCreation(Add(*cache, 3, 1));
  EXPECT_EQ(cache->AwaitPipeline(Add(*cache, 4, 0), false, 0), nullptr);
  // Shutdown has to wait for the creation thread, which is still held, so it runs on a thread of
  // its own while this one lets the creation go. No fatal assertion may stand between here and the
  // join: returning with a joinable thread ends the process.
  std::thread shutdown([cache] { cache->Shutdown(); });
  // The thread is told to leave before its creation ends.
  while (cache->GetCreationThreadsShutdownFrom() != 0) std::this_thread::yield();
  // Released only once the threads from index 0 on are marked to leave. Any earlier, the thread
  // could finish tag 1 and take the next pipeline before it noticed the shutdown, and the order
  // would have more than one entry.
  log_->Release();
  shutdown.join();
  EXPECT_EQ(log_->Order(), (std::vector{Tag(1)}));
  EXPECT_EQ(cache->GetPipelineCount(), 0u);
  EXPECT_EQ(cache->GetCreationThreadCount(), 0u);
  EXPECT_FALSE(cache->HasPendingCreation());
}

// Pixel shaders sampling the textures of these fetch constants.
std::vector<uint32_t> TexturedPixelUcode(const std::string& fetches) {
  auto words = gpu::testing::AssembleUcodeBigEndian(gpu::testing::PixelUcode(fetches), xenos::ShaderType::kPixel);
  // A failure here does not end the test: the caller goes on with an empty microcode.
  EXPECT_TRUE(words.has_value());
  return words ? *words : std::vector<uint32_t>{};
}

// Without creation threads each pipeline is created by the awaiting call, which first has to
// translate the pending pixel shader. The test follows what that leaves behind: a valid
// translation, layout identifiers, a root signature that fits and a cleared pending pointer.
TEST_F(D3D12PipelineCacheTest, QueuedPixelShadersAreTranslatedWithBindingLayoutsInFirstSeenOrder) {
  ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(false));
  D3D12PipelineCache* cache = SetupWithThreads(0);
  ASSERT_NE(cache, nullptr);
  // The first and third differ only in the destination register, so they are two shaders with one
  // texture layout. The second reads another fetch constant and needs a layout of its own, and the
  // last reads no texture.
  const std::vector<uint32_t> ucodes[] = {
      TexturedPixelUcode("tfetch2D r1, r0.xy, tf0"), TexturedPixelUcode("tfetch2D r1, r0.xy, tf3"),
      TexturedPixelUcode("tfetch2D r2, r0.xy, tf0"), TexturedPixelUcode("max oC0, r0, r0")};
  std::vector<D3D12Shader*> shaders;
  for (const auto& ucode : ucodes) {
    shaders.push_back(cache->LoadShader(xenos::ShaderType::kPixel, ucode.data(), uint32_t(ucode.size())));
  }
  EXPECT_EQ(cache->LoadShader(xenos::ShaderType::kPixel, ucodes[1].data(), uint32_t(ucodes[1].size())), shaders[1])
      << "one shader per microcode";
  const uint32_t word = 0;
  // One zero word is enough for a vertex shader here. It supplies a shader object for the root
  // signature lookup, and the logging creator does not read its code.
  D3D12Shader vertex(xenos::ShaderType::kVertex, 1, &word, 1);
  auto* vertex_translation = static_cast<D3D12Shader::D3D12Translation*>(vertex.GetOrCreateTranslation(0));

  // Identifiers are handed out from 1 in the order in which layouts are first seen, and 0 means no
  // bindings: fetch constant 0 gets 1, constant 3 gets 2, the repeat of constant 0 finds 1 again,
  // and the shader without textures keeps 0. The loop must therefore translate the shaders in this
  // order.
  const uint64_t expected_uids[] = {1, 2, 1, 0};
  for (size_t i = 0; i < shaders.size(); ++i) {
    auto* pixel = static_cast<D3D12Shader::D3D12Translation*>(
        shaders[i]->GetOrCreateTranslation(cache->GetTranslator().GetDefaultPixelShaderModification(0)));
    PipelineBuildInfo info;
    info.vertex_shader = vertex_translation;
    info.pixel_shader = pixel;
    CachedPipeline& pipeline = cache->AddPipeline(i, info, 3, false);
    // This marks the pixel shader as still to be translated when the pipeline is created. The
    // pipeline is not queued; the await below, which demands a result, does both steps on this
    // thread.
    pipeline.pending_pixel_translation = pixel;
    EXPECT_EQ(cache->AwaitPipeline(pipeline, true, 0), processor_->GetApplyGammaPipeline(false, false)) << i;
    ASSERT_TRUE(pixel->IsTranslated());
    ASSERT_TRUE(pixel->IsValid()) << i;
    EXPECT_TRUE(shaders[i]->AreBindingLayoutsAssigned());
    EXPECT_EQ(shaders[i]->GetTextureBindingLayoutUserUID(), expected_uids[i]) << i;
    EXPECT_EQ(shaders[i]->GetSamplerBindingLayoutUserUID(), 0u) << "bindful: no sampler layouts";
    EXPECT_EQ(pipeline.root_signature.load(), processor_->GetRootSignature(vertex, shaders[i], false))
        << "the root signature is taken again with the translated pixel shader";
    EXPECT_EQ(pipeline.pending_pixel_translation, nullptr);
  }
}

// Fetch constants 0, 5 and 0 give the texture layouts 1, 2 and 1, but the sampler layout stays 1
// for all three. So with bindless resources the fetch constant that a sampler belongs to is not
// part of its layout identity.
TEST_F(D3D12PipelineCacheTest, BindlessSamplerLayoutsFollowTheirSlots) {
  D3D12PipelineCache* cache = SetupWithThreads(0);
  ASSERT_NE(cache, nullptr);
  ASSERT_TRUE(processor_->IsBindless());
  const std::vector<uint32_t> ucodes[] = {TexturedPixelUcode("tfetch2D r1, r0.xy, tf0"),
                                          TexturedPixelUcode("tfetch2D r1, r0.xy, tf5"),
                                          TexturedPixelUcode("tfetch2D r3, r0.xy, tf0")};
  std::vector<uint64_t> texture_uids, sampler_uids;
  for (const auto& ucode : ucodes) {
    D3D12Shader* shader = cache->LoadShader(xenos::ShaderType::kPixel, ucode.data(), uint32_t(ucode.size()));
    auto* translation = static_cast<D3D12Shader::D3D12Translation*>(
        shader->GetOrCreateTranslation(cache->GetTranslator().GetDefaultPixelShaderModification(0)));
    // Translates directly, without a pipeline, since the identifiers are assigned to the shader
    // during translation.
    ASSERT_TRUE(cache->TranslateQueuedShader(*translation, "pixel"));
    texture_uids.push_back(shader->GetTextureBindingLayoutUserUID());
    sampler_uids.push_back(shader->GetSamplerBindingLayoutUserUID());
  }
  EXPECT_EQ(texture_uids, (std::vector<uint64_t>{1, 2, 1}));
  EXPECT_EQ(sampler_uids, (std::vector<uint64_t>{1, 1, 1})) << "one sampler in slot 0 each";
}

// The command thread translates for draws while creation threads translate
// the same shaders for queued pipelines: each translation is made once, and
// no thread sees the binding layouts published with identifiers still 0.
TEST_F(D3D12PipelineCacheTest, ConcurrentTranslationsAndCreationsAgree) {
  // Set before the context is made. The root signature and the layouts depend on the binding mode,
  // so it has to be settled before any shader is translated.
  ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(false));
  D3D12PipelineCache* cache = SetupWithThreads(4);
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->GetCreationThreadCount(), 4u);
  constexpr int kShaders = 6;
  std::vector<D3D12Shader*> shaders;
  std::vector<D3D12Shader::D3D12Translation*> translations;
  for (int i = 0; i < kShaders; ++i) {
    // The destination register makes six different microcodes, while the fetch constant repeats
    // after three. Shaders 0 and 3 thus share the layout for constant 0, 1 and 4 that for constant
    // 1, and 2 and 5 that for constant 2.
    const auto ucode = TexturedPixelUcode("tfetch2D r" + std::to_string(i + 1) + ", r0.xy, tf" + std::to_string(i % 3));
    D3D12Shader* shader = cache->LoadShader(xenos::ShaderType::kPixel, ucode.data(), uint32_t(ucode.size()));
    shaders.push_back(shader);
    translations.push_back(static_cast<D3D12Shader::D3D12Translation*>(
        shader->GetOrCreateTranslation(cache->GetTranslator().GetDefaultPixelShaderModification(0))));
  }
  const uint32_t word = 0;
  D3D12Shader vertex(xenos::ShaderType::kVertex, 1, &word, 1);
  auto* vertex_translation = static_cast<D3D12Shader::D3D12Translation*>(vertex.GetOrCreateTranslation(0));
  std::vector<CachedPipeline*> pipelines;
  // Twelve pipelines over six shaders: pipelines 0 and 6 both wait for translation 0, so two
  // creation threads may want the same translation at the same time. The priorities run through 0
  // to 3 and mix the order in which the threads take them.
  for (int i = 0; i < kShaders * 2; ++i) {
    PipelineBuildInfo info;
    info.vertex_shader = vertex_translation;
    info.pixel_shader = translations[i % kShaders];
    CachedPipeline& pipeline = cache->AddPipeline(i, info, uint8_t(i % 4), false);
    pipeline.pending_pixel_translation = info.pixel_shader;
    pipelines.push_back(&pipeline);
  }
  std::atomic<bool> zero_seen{false};
  std::atomic<bool> done{false};
  // Reads the shaders without pause while they are being translated. An identifier must be in
  // place before the assigned flag is visible, so a set flag with identifier 0 would mean the two
  // were published in the wrong order. Each shader here has a texture, so 0 is never its final
  // identifier.
  std::thread watcher([&] {
    while (!done.load()) {
      for (D3D12Shader* shader : shaders) {
        if (shader->AreBindingLayoutsAssigned() && shader->GetTextureBindingLayoutUserUID() == 0) zero_seen = true;
      }
    }
  });
  for (CachedPipeline* pipeline : pipelines) cache->QueuePipelineForCreation(*pipeline);
  // This thread starts at shader 5 and works down while the creation threads take pipelines by
  // priority, so both sides may ask for one translation at once. Each call must succeed whether
  // this thread or another made the translation.
  for (int i = kShaders - 1; i >= 0; --i) EXPECT_TRUE(cache->TranslateForDraw(*translations[i]));
  for (CachedPipeline* pipeline : pipelines) {
    EXPECT_EQ(cache->AwaitPipeline(*pipeline, true, 0), processor_->GetApplyGammaPipeline(false, false));
  }
  // The watcher loops until it sees this, so it must be set before the join. From the start of the
  // watcher to the join there are only non-fatal checks, because an early return would destroy a
  // running thread.
  done = true;
  watcher.join();
  EXPECT_FALSE(zero_seen.load());
  EXPECT_EQ(log_->Order().size(), pipelines.size()) << "each pipeline created once";
  for (int i = 0; i < kShaders; ++i) {
    EXPECT_TRUE(translations[i]->IsValid());
    // Only equality is checked, not the numbers themselves: which layout is seen first depends on
    // how the threads ran.
    EXPECT_EQ(shaders[i]->GetTextureBindingLayoutUserUID(), shaders[i % 3]->GetTextureBindingLayoutUserUID());
    EXPECT_NE(shaders[i]->GetTextureBindingLayoutUserUID(), 0u);
  }
}

// Adds what tests of draw state need: shaders analysed from one line of microcode and direct
// writes to the register file. Registers keep their values between cases of a test, so each case
// has to write the ones it depends on.
class D3D12ShaderModificationTest : public D3D12PipelineCacheTest {
 protected:
  // cache_ must be set before this is called. The shader is analysed but not translated, which is
  // enough for the modification lookups, since they use facts such as the outputs written. The
  // result is null if the line does not assemble, so callers check it.
  D3D12Shader* Analysed(const std::string& line, xenos::ShaderType type) {
    auto words = gpu::testing::AssembleUcodeBigEndian(gpu::testing::PixelUcode(line), type);
    EXPECT_TRUE(words.has_value());
    if (!words) return nullptr;
    D3D12Shader* shader = cache_->LoadShader(type, words->data(), uint32_t(words->size()));
    cache_->AnalyzeShaderUcode(*shader);
    return shader;
  }
  void SetRegister(uint32_t index, uint32_t value) { driver_.GetRegisterFile().Set(index, value); }
  D3D12PipelineCache* cache_ = nullptr;
};

TEST_F(D3D12ShaderModificationTest, VertexShaderFieldsComeFromTheClipControlAndThePrimitive) {
  cache_ = SetupWithThreads(0);
  ASSERT_NE(cache_, nullptr);
  D3D12Shader* plain = Analysed("max oPos, r0, r0", xenos::ShaderType::kVertex);
  D3D12Shader* sized = Analysed("max oPts.x___, r0, r0", xenos::ShaderType::kVertex);
  ASSERT_TRUE(plain && sized);
  // Bit 0 records that the shader writes the point size. The last two cases below depend on it, so
  // it is checked before they run.
  ASSERT_EQ(sized->GetWritesPointSizeEdgeFlagKillVertex() & 1, 1u);
  struct Case {
    uint32_t clip, primitive;
    D3D12Shader* shader;
    uint32_t planes, cull_only, point_size, corner_mode;
  };
  // The low six bits of the clip control select planes: 0x2B has bits 0, 1, 3 and 5 set, which
  // makes four. Bit 16 turns clipping off and bit 17 makes the planes cull only, which counts for
  // nothing without planes. Bits 14 and 15 are the mode: 0xC000 gives 3 and 0x4000 gives 1.
  const Case cases[] = {
      {0x2B, 4, plain, 4, 0, 0, 0},                  // four planes of six
      {0x1002B, 4, plain, 0, 0, 0, 0},               // clipping off
      {0x2002B, 4, plain, 4, 1, 0, 0},               // cull only
      {0x20000, 4, plain, 0, 0, 0, 0},               // cull only without planes
      {0xC000, 1, sized, 0, 0, 1, 3},                // point size on point lists
      {0x4000, 4, sized, 0, 0, 0, 1},                // not on triangle lists
  };
  for (const Case& c : cases) {
    SetRegister(reg::PA_CL_CLIP_CNTL, c.clip);
    SetRegister(reg::VGT_DRAW_INITIATOR, c.primitive);
    Modification::VertexShaderModification m;
    // The interpolator mask passed in has bit 16 set on purpose. The field keeps 16 bits, so
    // 0x10005 must come out as 5 and not spill into the fields next to it.
    m.value = cache_->GetVertexShaderModificationForDraw(*c.shader, Shader::HostVertexShaderType::kVertex, 0x10005);
    EXPECT_EQ(m.interpolator_set, 5u) << "16 bits";
    EXPECT_EQ(m.clip_plane_count, c.planes) << std::hex << c.clip;
    EXPECT_EQ(m.clip_planes_as_cull, c.cull_only) << std::hex << c.clip;
    EXPECT_EQ(m.point_size_out, c.point_size) << std::hex << c.clip;
    EXPECT_EQ(m.clip_plane_mode, c.corner_mode) << std::hex << c.clip;
    EXPECT_EQ(m.vertex_kill_cull, 0u);
  }
  Modification::VertexShaderModification domain;
  domain.value =
      cache_->GetVertexShaderModificationForDraw(*plain, Shader::HostVertexShaderType::kQuadDomainPatchIndexed, 0);
  EXPECT_EQ(domain.host_vertex_shader_type, 6u);
  EXPECT_EQ(domain.interpolator_set, 0u) << "no pixel shader reads any";
}

TEST_F(D3D12ShaderModificationTest, PixelShaderCentroidParametersAndDepthModes) {
  // The two depth settings are made before the context, and the render target cache is then asked
  // whether it took up the conversion. Without that, the float24 cases below would test another
  // mode.
  ASSERT_TRUE(driver_.depth_float24_convert_in_pixel_shader.Set(true));
  ASSERT_TRUE(driver_.depth_float24_round.Set(false));
  cache_ = SetupWithThreads(0);
  ASSERT_NE(cache_, nullptr);
  ASSERT_TRUE(processor_->GetRenderTargetCache()->IsDepthFloat24ConvertedInPixelShader());
  // One shader writes color target 0 and the other only target 1. The difference matters in the
  // last depth case, where alpha test and alpha to mask are on but there is no target 0 output to
  // take the alpha from.
  D3D12Shader* color0 = Analysed("max oC0, r0, r0", xenos::ShaderType::kPixel);
  D3D12Shader* color1 = Analysed("max oC1, r0, r0", xenos::ShaderType::kPixel);
  ASSERT_TRUE(color0 && color1);

  // Centroid interpolators by the sample count and the sample control.
  struct CentroidCase {
    uint32_t surface_info, context_misc, interpolator_cntl, centroid;
  };
  // The sample count starts at bit 16 of the surface info and the sample control at bit 2 of the
  // context register. All cases use interpolators 0xF3. Control 0 takes centroid for all of them
  // and control 1 for none. Control 2 leaves out those marked in the upper half of the
  // interpolator register: 0xF3 without 0xF0 is 0x03.
  const CentroidCase centroid_cases[] = {
      {0, 0, 0, 0},                        // single-sampled: none whatever the control
      {0x10000, 0, 0, 0x00F3},             // all
      {0x20000, 1 << 2, 0, 0},             // none
      {0x10000, 2 << 2, 0x00F0u << 16, 0x0003},  // those not marked
  };
  for (const CentroidCase& c : centroid_cases) {
    SetRegister(reg::RB_SURFACE_INFO, c.surface_info);
    SetRegister(reg::SQ_CONTEXT_MISC, c.context_misc);
    SetRegister(reg::SQ_INTERPOLATOR_CNTL, c.interpolator_cntl);
    Modification::PixelShaderModification m;
    m.value = cache_->GetPixelShaderModificationForDraw(*color0, 0xF3, 16, 0, false);
    EXPECT_EQ(m.interpolator_set, 0xF3u);
    EXPECT_EQ(m.centroid_interpolators, c.centroid) << std::hex << c.surface_info << " " << c.context_misc;
    EXPECT_EQ(m.param_gen_on, 0u) << "interpolator 16 is none";
    EXPECT_EQ(m.param_gen_register, 0u);
  }
  // Puts the surface back to single-sampled after the last centroid case and selects a point list.
  // A parameter interpolator of 9, unlike 16 above, is a real one, so generation is turned on and
  // register 9 is recorded.
  SetRegister(reg::RB_SURFACE_INFO, 0);
  SetRegister(reg::VGT_DRAW_INITIATOR, 1);
  Modification::PixelShaderModification points;
  points.value = cache_->GetPixelShaderModificationForDraw(*color0, 1, 9, 0, false);
  EXPECT_EQ(points.param_gen_on, 1u);
  EXPECT_EQ(points.param_gen_register, 9u);
  EXPECT_EQ(points.param_gen_point_list, 1u);

  // Depth modes: float24 depth converted in the shader (depth enabled and a
  // float24 format), the depth offset, the early hint.
  SetRegister(reg::VGT_DRAW_INITIATOR, 4);
  struct DepthCase {
    D3D12Shader* shader;
    uint32_t depth_control, depth_info, color_control;
    bool offset;
    uint32_t mode;
  };
  // Bit 1 of the depth control enables depth and bit 16 of the depth info selects float24;
  // conversion needs both, so the third case gets only the polygon offset. In the color control
  // bit 3 enables the alpha test, with its function in the low three bits, and bit 4 enables alpha
  // to mask. Either can discard samples and rules out the early hint, unless the function is 7 or
  // the shader writes no target 0.
  const DepthCase depth_cases[] = {
      {color0, 2, 1 << 16, 0, false, Modification::kDepthModeFloat24Truncate},
      {color0, 2, 1 << 16, 0, true, Modification::kDepthModeFloat24TruncatePolygonOffset},
      {color0, 0, 1 << 16, 0, true, Modification::kDepthModePolygonOffset},
      {color0, 2, 0, 0, false, Modification::kDepthModeEarlyHint},
      {color0, 0, 0, 0x8 | 7, false, Modification::kDepthModeEarlyHint},  // alpha test that always passes
      {color0, 0, 0, 0x8 | 3, false, Modification::kDepthModeNone},       // alpha test
      {color0, 0, 0, 0x10, false, Modification::kDepthModeNone},          // alpha to mask
      {color1, 0, 0, 0x10 | 0x8 | 3, false, Modification::kDepthModeEarlyHint},  // no color target 0
  };
  for (const DepthCase& c : depth_cases) {
    SetRegister(reg::RB_DEPTH_INFO, c.depth_info);
    SetRegister(reg::RB_COLORCONTROL, c.color_control);
    Modification::PixelShaderModification m;
    m.value = cache_->GetPixelShaderModificationForDraw(*c.shader, 1, 16, c.depth_control, c.offset);
    EXPECT_EQ(m.depth_mode, c.mode) << c.depth_control << " " << std::hex << c.depth_info << " " << c.color_control
                                    << " " << c.offset;
  }
}

// Uses the same depth state as the truncating cases, float24 with depth enabled, and changes only
// the rounding setting. Both variants, with and without the polygon offset, must move to their
// rounding counterparts.
TEST_F(D3D12ShaderModificationTest, RoundedFloat24DepthTakesTheRoundingModes) {
  ASSERT_TRUE(driver_.depth_float24_convert_in_pixel_shader.Set(true));
  ASSERT_TRUE(driver_.depth_float24_round.Set(true));
  cache_ = SetupWithThreads(0);
  ASSERT_NE(cache_, nullptr);
  ASSERT_TRUE(processor_->GetRenderTargetCache()->IsDepthFloat24Rounded());
  D3D12Shader* shader = Analysed("max oC0, r0, r0", xenos::ShaderType::kPixel);
  ASSERT_NE(shader, nullptr);
  SetRegister(reg::RB_DEPTH_INFO, 1 << 16);
  Modification::PixelShaderModification m;
  m.value = cache_->GetPixelShaderModificationForDraw(*shader, 1, 16, 2, false);
  EXPECT_EQ(m.depth_mode, Modification::kDepthModeFloat24Round);
  m.value = cache_->GetPixelShaderModificationForDraw(*shader, 1, 16, 2, true);
  EXPECT_EQ(m.depth_mode, Modification::kDepthModeFloat24RoundPolygonOffset);
}

// Builds the smallest complete draw state, which tests then vary by one register or field at a
// time. Describe gives the description without creating a pipeline, so the packed fields can be
// compared directly.
class D3D12PipelineDescriptionTest : public D3D12ShaderModificationTest {
 protected:
  // A triangle list drawn with color and depth; the shaders translated
  // unless `translate` is false.
  void SetUpDraw(int32_t threads = 0, bool async = false, bool translate = true) {
    // A fatal failure here returns from this function only, not from the test that called it.
    cache_ = SetupWithThreads(threads, async);
    ASSERT_NE(cache_, nullptr);
    SetRegister(reg::RB_MODECONTROL, 4);
    // The surface info holds just the pitch of 1280. The sample count bits at 16 and 17 stay 0, so
    // the draw is single-sampled unless a test sets them.
    SetRegister(reg::RB_SURFACE_INFO, 1280);
    SetRegister(reg::VGT_DRAW_INITIATOR, 4);
    vertex_ = Translation(Analysed("max oPos, r0, r0", xenos::ShaderType::kVertex), false, translate);
    pixel_ = Translation(Analysed("max oC0, r0, r0", xenos::ShaderType::kPixel), true, translate);
    primitive_.host_primitive_type = PrimitiveType::kTriangleList;
  }
  // The two default modifications have different layouts, so the flag must match the type of the
  // shader. Without translation the object exists but has no code yet, which the test of deferred
  // draws needs.
  D3D12Shader::D3D12Translation* Translation(D3D12Shader* shader, bool pixel, bool translate) {
    auto* translation = static_cast<D3D12Shader::D3D12Translation*>(shader->GetOrCreateTranslation(
        pixel ? cache_->GetTranslator().GetDefaultPixelShaderModification(0)
              : cache_->GetTranslator().GetDefaultVertexShaderModification(0, Shader::HostVertexShaderType::kVertex)));
    if (translate) {
      EXPECT_TRUE(cache_->TranslateForDraw(*translation));
    }
    return translation;
  }
  // The bound mask has bit 0 for depth and bit 1 for color target 0, so the default of 3 binds
  // both. The result is false for a draw that gets no pipeline.
  bool Describe(bool with_pixel, PipelineBuildInfo& info, uint32_t depth_control = 0, uint32_t color_mask = 0xF,
                uint32_t bound = 3) {
    return cache_->GetCurrentStateDescription(*vertex_, with_pixel ? pixel_ : nullptr, primitive_, depth_control,
                                              color_mask, bound, formats_, info, false);
  }
  // Registers hold raw words, so the bits of the float are stored; converting 1.0 to the integer 1
  // would give a different value.
  void SetFloat(uint32_t index, float value) { SetRegister(index, std::bit_cast<uint32_t>(value)); }

  D3D12Shader::D3D12Translation* vertex_ = nullptr;
  D3D12Shader::D3D12Translation* pixel_ = nullptr;
  PrimitiveProcessor::ProcessingResult primitive_{};
  // Entry 0 is the depth format and the entries after it are the color targets, so the format of
  // color target 0 stands at index 1.
  uint32_t formats_[5] = {};
};

TEST_F(D3D12PipelineDescriptionTest, PrimitivesTessellationAndStripCuts) {
  SetUpDraw();
  struct Case {
    uint32_t host_primitive, host_vertex_shader_type, tessellation_mode;
    bool reset;
    PrimitiveProcessor::IndexFormat format;
    uint32_t topology, geometry_shader, strip_cut;
  };
  using F = PrimitiveProcessor::IndexFormat;
  // One description field holds the topology for plain draws and the tessellation mode for
  // tessellated ones, so the last three cases expect their modes 0, 1 and 2 there. Points,
  // rectangles and quads name geometry shaders 1, 2 and 3. The strip cut is 0 without primitive
  // reset, 1 with 16-bit and 2 with 32-bit indices.
  const Case cases[] = {
      {1, 0, 0, false, F::kInt16, 0, 1, 0},  {2, 0, 0, false, F::kInt16, 1, 0, 0},
      {3, 0, 0, true, F::kInt16, 1, 0, 1},   {6, 0, 0, true, F::kInt32, 2, 0, 2},
      {8, 0, 0, false, F::kInt16, 2, 2, 0},  {13, 0, 0, false, F::kInt16, 1, 3, 0},
      {4, 3, 0, false, F::kInt16, 0, 0, 0},  {4, 4, 1, false, F::kInt16, 1, 0, 0},
      {4, 6, 2, false, F::kInt16, 2, 0, 0},
  };
  for (const Case& c : cases) {
    primitive_.host_primitive_type = PrimitiveType(c.host_primitive);
    primitive_.host_vertex_shader_type = c.host_vertex_shader_type;
    primitive_.tessellation_mode = c.tessellation_mode;
    primitive_.host_primitive_reset_enabled = c.reset;
    primitive_.host_index_format = c.format;
    PipelineBuildInfo info;
    ASSERT_TRUE(Describe(true, info)) << c.host_primitive;
    const D& d = info.description;
    EXPECT_EQ(d.topology_or_tessellation(), c.topology) << c.host_primitive << " " << c.host_vertex_shader_type;
    EXPECT_EQ(d.geometry_shader(), c.geometry_shader) << c.host_primitive;
    EXPECT_EQ(d.strip_cut_index(), c.strip_cut) << c.host_primitive;
    EXPECT_EQ(info.geometry_shader != nullptr, c.geometry_shader != 0);
    EXPECT_EQ(info.root_signature,
              processor_->GetRootSignature(static_cast<const DXBCShader&>(vertex_->GetShader()),
                                           static_cast<const DXBCShader*>(&pixel_->GetShader()),
                                           c.host_vertex_shader_type != 0))
        << "tessellated draws take the domain shader root signature";
  }
  // Nine descriptions ask for a geometry shader three times, with three different keys.
  EXPECT_EQ(cache_->GetGeometryShaderCount(), 3u) << "one per key, kept";
  // Fans and line loops reach no pipeline: the primitive processor makes
  // lists and strips of them for this back end.
  for (PrimitiveType type : {PrimitiveType::kTriangleFan, PrimitiveType::kLineLoop}) {
    // The last table case left a tessellated draw behind, so the whole result is cleared before
    // the type is set.
    primitive_ = {};
    primitive_.host_primitive_type = type;
    PipelineBuildInfo info;
    EXPECT_FALSE(Describe(true, info)) << uint32_t(type);
  }
}

// Fill wireframe whenever a face that is drawn, in the dual polygon mode, has
// a type other than triangles: points, lines and the reserved types 3-7.
TEST_F(D3D12PipelineDescriptionTest, FacesDrawnWithAnyTypeButTrianglesFillWireframe) {
  SetUpDraw();
  struct Case {
    uint32_t mode_control;
    bool wireframe;
  };
  // Bit 3 selects the dual mode. The front face's type then stands at bits 5 to 7 and the back
  // face's at bits 8 to 10, while bits 0 and 1 cull the front and the back.
  const uint32_t dual = 1u << 3;
  // In the sixth case the front has type 5 but bit 0 culls it, so only the back's triangles count
  // and the fill stays solid. The last case has type 3 on the front but bit 3 clear, so the types
  // are not looked at.
  const Case cases[] = {
      {dual, true},                              // points on both faces
      {dual | 1u << 5 | 1u << 8, true},          // lines
      {dual | 2u << 5 | 2u << 8, false},         // triangles
      {dual | 3u << 5 | 2u << 8, true},          // a reserved type on the front
      {dual | 2u << 5 | 7u << 8, true},          // and on the back
      {dual | 1 | 5u << 5 | 2u << 8, false},     // a culled front's type is not drawn
      {dual | 2 | 2u << 5 | 4u << 8, false},     // nor a culled back's
      {3u << 5 | 0u << 8, false},                // polygon mode off
  };
  for (const Case& c : cases) {
    SetRegister(reg::PA_SU_SC_MODE_CNTL, c.mode_control);
    PipelineBuildInfo info;
    ASSERT_TRUE(Describe(true, info)) << std::hex << c.mode_control;
    EXPECT_EQ(info.description.fill_wireframe(), c.wireframe) << std::hex << c.mode_control;
  }
}

// Depth, stencil, a depth bias and a color mask are all asked for along with the culling of both
// faces. None may reach the description: draws that differ only in state without effect then share
// one pipeline.
TEST_F(D3D12PipelineDescriptionTest, RasterizationOffCullsAllAndFillsNothingElse) {
  SetUpDraw();
  SetRegister(reg::PA_SU_SC_MODE_CNTL, 3 | 1 << 11);  // both faces culled
  SetFloat(draw_reg::PA_SU_POLY_OFFSET_FRONT_OFFSET, 1.0f);
  PipelineBuildInfo info;
  EXPECT_FALSE(Describe(true, info)) << "a pixel shader without rasterization is dropped";
  ASSERT_TRUE(Describe(false, info, 0x7, 0xF, 3));
  const D& d = info.description;
  EXPECT_EQ(d.cull_mode(), D::kCullNoRasterization);
  // The two cull mode bits at bit 7 are masked out, since they were checked above. What is left
  // must be exactly the topology 2 at bit 2, so any other field that slipped through would show.
  EXPECT_EQ(d.state & ~uint32_t(0x3 << 7), 2u << 2) << "only the topology besides";
  EXPECT_EQ(d.stencil, 0u);
  EXPECT_EQ(d.depth_bias, 0);
  EXPECT_EQ(d.pixel_shader_hash, 0u);
  for (uint32_t rt : d.render_targets) EXPECT_EQ(rt, 0u);
}

TEST_F(D3D12PipelineDescriptionTest, DepthBiasFollowsTheDepthFormat) {
  SetUpDraw();
  struct Case {
    float offset, scale;
    bool float24;
    int32_t bias;
  };
  // The offset is scaled to steps of the depth format: 1.0 gives 2 to the 24th, 16777216, for
  // float24 but 16777215 for the integer format. For -0.5 the exact product is -8388607.5, and
  // -8388608 is expected. The slope scale is divided by 16, so 2.0 becomes 0.125.
  const Case cases[] = {{1.0f, 0.0f, true, 16777216}, {1.0f, 2.0f, false, 16777215}, {-0.5f, 0.0f, false, -8388608}};
  for (const Case& c : cases) {
    // Bit 11 enables the front face offset. Without it the offset and scale registers would have
    // no effect.
    SetRegister(reg::PA_SU_SC_MODE_CNTL, 1 << 11);
    SetFloat(draw_reg::PA_SU_POLY_OFFSET_FRONT_SCALE, c.scale);
    SetFloat(draw_reg::PA_SU_POLY_OFFSET_FRONT_OFFSET, c.offset);
    SetRegister(reg::RB_DEPTH_INFO, c.float24 ? 1 << 16 : 0);
    PipelineBuildInfo info;
    ASSERT_TRUE(Describe(true, info));
    EXPECT_EQ(info.description.depth_bias, c.bias) << c.offset;
    EXPECT_EQ(info.description.depth_bias_slope_scaled, c.scale * 0.0625f);
  }
}

TEST_F(D3D12PipelineDescriptionTest, DepthStencilFacesSamplesAndBlending) {
  SetUpDraw();
  // Counter-clockwise front faces, back faces culled; four samples.
  SetRegister(reg::PA_SU_SC_MODE_CNTL, 2);
  // The value 2 at bit 16 is the base 2 logarithm of the sample count, so it stands for four
  // samples.
  SetRegister(reg::RB_SURFACE_INFO, 1280 | 2 << 16);
  SetRegister(reg::RB_STENCILREFMASK, 0xA5 << 8 | 0x3C << 16);
  // The color part has source 4, operation 1 and destination 5, and the alpha part source 14,
  // operation 3 and destination 17. In the expected target word below these become the source
  // color and its inverse for color, and the blend factor and zero for alpha.
  SetRegister(reg::RB_BLENDCONTROL0, 4 | 1 << 5 | 5 << 8 | 14 << 16 | 3 << 21 | 17 << 24);
  formats_[0] = 1;
  formats_[1] = 6;
  // Depth less-or-equal with writes, stencil with separate back faces.
  const uint32_t depth_control = 1 | 2 | 4 | 3 << 4 | 1 << 7 | 4 << 8 | 1 << 11 | 2 << 14 | 3 << 17 | 5 << 20 |
                                 4u << 23 | 6u << 26 | 7u << 29;
  PipelineBuildInfo info;
  ASSERT_TRUE(Describe(true, info, depth_control, 0x7));
  const D& d = info.description;
  EXPECT_EQ(d.cull_mode(), D::kCullBack);
  EXPECT_TRUE(d.front_counter_clockwise()) << "bit 2 clear";
  EXPECT_TRUE(d.depth_clip());
  EXPECT_EQ(d.sample_count_log2(), 2u);
  EXPECT_TRUE(d.depth_float24());
  EXPECT_EQ(d.depth_function(), 3u);
  EXPECT_TRUE(d.depth_write());
  EXPECT_TRUE(d.stencil_enable());
  EXPECT_EQ(d.stencil_read_mask(), 0xA5u);
  // The register stores each face as function, then three operations, but the description packs
  // the operations first and the function last. For the front, function 4 and operations 1, 2 and
  // 3 from bit 8 on become 1, 3, 2 and then 4. The back face has the same 12-bit layout, starting
  // at bit 20 instead of bit 8, above the write mask.
  EXPECT_EQ(d.stencil, 0x3Cu | (1u | 3u << 3 | 2u << 6 | 4u << 9) << 8 | (4u | 7u << 3 | 6u << 6 | 5u << 9) << 20);
  // From the low end: the used bit, format 6, color source, destination and operation, alpha
  // source, destination and operation, and the write mask 7 at bit 27. Target 1 is not in the
  // bound mask, so its whole word must be 0.
  EXPECT_EQ(d.render_targets[0], 1u | 6u << 1 | D::kBlendSrcColor << 5 | D::kBlendInvSrcColor << 9 | 1u << 13 |
                                     D::kBlendFactor << 16 | D::kBlendZero << 20 | 3u << 24 | 7u << 27);
  EXPECT_EQ(d.render_targets[1], 0u);
}

TEST_F(D3D12PipelineDescriptionTest, MaskedTargetsShareAPipelineAndEqualStateReusesIt) {
  SetUpDraw();
  CachedPipeline* pipelines[4] = {};
  ID3D12RootSignature* root_signature = nullptr;
  // The first two draws differ in their blend alone and write no channel, so they must share a
  // pipeline. The last two have the same two blends with all channels written, and need one each.
  // That makes three pipelines from four draws.
  const uint32_t blends[4] = {0x00010001, 0x04050405, 0x00010001, 0x04050405};
  const uint32_t masks[4] = {0, 0, 0xF, 0xF};
  for (int i = 0; i < 4; ++i) {
    SetRegister(reg::RB_BLENDCONTROL0, blends[i]);
    ASSERT_TRUE(cache_->PreparePipelineForDraw(*vertex_, pixel_, primitive_, 0, masks[i], 3, formats_, pipelines[i],
                                               root_signature));
    EXPECT_EQ(root_signature, pipelines[i]->root_signature.load());
  }
  EXPECT_EQ(pipelines[0], pipelines[1]) << "the blend of a masked target does not matter";
  // Takes the 22 bits from 5 to 26, the blend factors and operations between the format and the
  // write mask. A masked target gets one fixed value there, which is what makes the first two
  // descriptions equal.
  EXPECT_EQ(pipelines[0]->build_info.description.render_targets[0] >> 5 & 0x3FFFFF, D::kMaskedBlend);
  EXPECT_NE(pipelines[2], pipelines[0]);
  EXPECT_NE(pipelines[3], pipelines[2]);
  EXPECT_EQ(cache_->GetPipelineCount(), 3u);
  CachedPipeline* again = nullptr;
  // The register still holds the blend of the last draw, so it is set back to that of the third.
  // The draw must then find the third pipeline, with the count of creations still 3.
  SetRegister(reg::RB_BLENDCONTROL0, blends[2]);
  ASSERT_TRUE(cache_->PreparePipelineForDraw(*vertex_, pixel_, primitive_, 0, 0xF, 3, formats_, again, root_signature));
  EXPECT_EQ(again, pipelines[2]) << "found by its hash";
  EXPECT_EQ(log_->Order().size(), 3u) << "created once each, at once without deferral";
  EXPECT_EQ(again->state.load(), processor_->GetApplyGammaPipeline(false, false));
}

TEST_F(D3D12PipelineDescriptionTest, DeferredDrawsAreQueuedByPriorityAndTranslatedByTheThreads) {
  // One creation thread, asynchronous compilation and shaders left untranslated: the draw is
  // accepted before its pixel shader exists in translated form.
  SetUpDraw(1, true, false);
  CachedPipeline* pipeline = nullptr;
  ID3D12RootSignature* root_signature = nullptr;
  ASSERT_TRUE(
      cache_->PreparePipelineForDraw(*vertex_, pixel_, primitive_, 0, 0xF, 3, formats_, pipeline, root_signature));
  EXPECT_EQ(pipeline->priority, 3u) << "writes color target 0";
  EXPECT_EQ(cache_->AwaitPipeline(*pipeline, false, INT64_MAX), processor_->GetApplyGammaPipeline(false, false));
  EXPECT_TRUE(pixel_->IsTranslated()) << "translated by the creation thread";
  // The signature is compared only after the wait, since it can depend on bindings that are known
  // once the pixel shader is translated.
  EXPECT_EQ(pipeline->root_signature.load(),
            processor_->GetRootSignature(static_cast<const DXBCShader&>(vertex_->GetShader()),
                                         static_cast<const DXBCShader*>(&pixel_->GetShader()), false));
}

class D3D12PipelineCreationTest : public D3D12PipelineDescriptionTest {
 protected:
  // The real creation, on lavapipe.
  void SetUpCreation() {
    SetUpDraw();
    // SetUpDraw installs the logging creator, so it is removed afterwards. A null creator brings
    // back the cache's own creation; from here on the log stays empty and states come from the
    // driver.
    cache_->SetPipelineStateCreator(nullptr);
  }
};

TEST_F(D3D12PipelineCreationTest, DescribedStatesAreCreated) {
  ASSERT_TRUE(driver_.depth_float24_convert_in_pixel_shader.Set(true));
  SetUpCreation();
  struct Case {
    const char* name;
    uint32_t host_primitive;
    bool pixel;
    uint32_t mode_control, samples, depth_control, color_mask, bound, depth_format, blend;
  };
  // Depth test and depth write enabled with function 1. The next value enables the stencil alone:
  // its depth function of 7 is set, but the depth enable bit is clear.
  const uint32_t less_write = 2 | 4 | 1 << 4;
  const uint32_t stencil_only = 1 | 7 << 4 | 2 << 8 | 2 << 14;
  const Case cases[] = {
      {"triangles with depth", 4, true, 0, 0, less_write, 0xF, 3, 0, 0x00010001},
      {"points", 1, true, 0, 0, 0, 0xF, 2, 0, 0x00010001},
      {"rectangles", 8, true, 0, 0, 0, 0xF, 2, 0, 0x00010001},
      {"quads as lines", 13, true, 0, 0, 0, 0xF, 2, 0, 0x00010001},
      {"line strips", 3, true, 0, 0, 0, 0xF, 2, 0, 0x00010001},
      {"two samples as four", 4, true, 0, 1, less_write, 0xF, 3, 0, 0x00010001},
      {"four samples", 4, true, 0, 2, less_write, 0xF, 3, 1, 0x00010001},
      {"stencil without depth", 4, true, 0, 0, stencil_only, 0xF, 3, 0, 0x00010001},
      {"blending, culled front, wireframe back", 4, true, 1 | 1 << 3 | 1 << 8, 0, 0, 0x7, 2, 0, 0x05040504},
      {"culled back", 4, true, 2, 0, 0, 0x0, 2, 0, 0x05040504},
      {"float24 depth without a pixel shader", 4, false, 0, 0, less_write, 0, 1, 1, 0},
      {"no rasterization", 4, false, 3, 0, less_write, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    primitive_.host_primitive_type = PrimitiveType(c.host_primitive);
    // Rectangles and quads keep their own type in the guest register as well; all other cases,
    // points and line strips included, draw with type 4 there and differ only in the host
    // primitive.
    SetRegister(reg::VGT_DRAW_INITIATOR, c.host_primitive == 13 ? 13 : c.host_primitive == 8 ? 8 : 4);
    SetRegister(reg::PA_SU_SC_MODE_CNTL, c.mode_control);
    SetRegister(reg::RB_SURFACE_INFO, 1280 | c.samples << 16);
    SetRegister(reg::RB_BLENDCONTROL0, c.blend);
    formats_[0] = c.depth_format;
    CachedPipeline* pipeline = nullptr;
    ID3D12RootSignature* root_signature = nullptr;
    ASSERT_TRUE(cache_->PreparePipelineForDraw(*vertex_, c.pixel ? pixel_ : nullptr, primitive_, c.depth_control,
                                               c.color_mask, c.bound, formats_, pipeline, root_signature))
        << c.name;
    // There are no creation threads and no deferral, so the state must be there as soon as the
    // draw has been prepared.
    EXPECT_NE(pipeline->state.load(), nullptr) << c.name;
    EXPECT_TRUE(pipeline->created.load()) << c.name;
  }
  // Equal only if no two cases had the same description; a case that fell together with an earlier
  // one would find that pipeline and test nothing new.
  EXPECT_EQ(cache_->GetPipelineCount(), std::size(cases));
}

TEST_F(D3D12PipelineCreationTest, CombinationsWithoutAHostFormOfThemAreNotCreated) {
  SetUpCreation();
  PipelineBuildInfo base;
  ASSERT_TRUE(Describe(true, base));
  // The unchanged description has to work first. Each case below starts from a copy of it, so a
  // null result can be blamed on the changed field.
  ID3D12PipelineState* state = cache_->CreatePipelineState(base);
  ASSERT_NE(state, nullptr) << "the base case is created";
  // CreatePipelineState hands the reference to its caller, as these pipelines are not stored in
  // the cache.
  state->Release();

  struct Case {
    uint32_t host_vertex_shader_type, mode;
  };
  // Line domains in every mode, adaptive control point indexed domains,
  // tessellation mode 3.
  const Case cases[] = {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {3, 2}, {5, 2}, {4, 3}};
  D3D12Shader* vertex = Analysed("max oPos, r0, r0", xenos::ShaderType::kVertex);
  for (const Case& c : cases) {
    auto* domain = static_cast<D3D12Shader::D3D12Translation*>(vertex->GetOrCreateTranslation(
        cache_->GetTranslator().GetDefaultVertexShaderModification(
            0, Shader::HostVertexShaderType(c.host_vertex_shader_type))));
    // The translator has no line domains: those translations are made
    // invalid, which creation does not look at.
    cache_->TranslateForDraw(*domain);
    ASSERT_TRUE(domain->IsTranslated());
    PipelineBuildInfo info = base;
    info.vertex_shader = domain;
    // Overwrites the two-bit field at bit 2, which holds the tessellation mode when the vertex
    // shader is a domain shader. The same field is set to 3 further down, where it is read as a
    // topology.
    D::SetField(info.description.state, 2, 2, c.mode);
    EXPECT_EQ(cache_->CreatePipelineState(info), nullptr) << c.host_vertex_shader_type << " " << c.mode;
  }
  // The two-bit field at bit 11 is the logarithm of the sample count. The value 3 would be eight
  // samples and fits the field, so creation itself has to refuse it.
  PipelineBuildInfo eight_samples = base;
  D::SetField(eight_samples.description.state, 11, 2, 3);
  EXPECT_EQ(cache_->CreatePipelineState(eight_samples), nullptr) << "sample count log2 3";
  PipelineBuildInfo topology = base;
  D::SetField(topology.description.state, 2, 2, 3);
  EXPECT_EQ(cache_->CreatePipelineState(topology), nullptr) << "topology 3";
}

TEST_F(D3D12PipelineCreationTest, TessellatedPipelinesAreCreatedForEveryHullShader) {
  SetUpCreation();
  PipelineBuildInfo base;
  ASSERT_TRUE(Describe(true, base));
  struct Case {
    uint32_t host_vertex_shader_type, mode;
  };
  // Modes 0 and 1 take triangle and quad domains, types 3 to 6, indexed by control point or by
  // patch. Mode 2 takes only the patch indexed types 4 and 6, which makes ten combinations.
  const Case cases[] = {{3, 0}, {4, 0}, {5, 0}, {6, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {4, 2}, {6, 2}};
  D3D12Shader* vertex = Analysed("max oPos, r0, r0", xenos::ShaderType::kVertex);
  for (const Case& c : cases) {
    auto* domain = static_cast<D3D12Shader::D3D12Translation*>(vertex->GetOrCreateTranslation(
        cache_->GetTranslator().GetDefaultVertexShaderModification(
            0, Shader::HostVertexShaderType(c.host_vertex_shader_type))));
    ASSERT_TRUE(cache_->TranslateForDraw(*domain));
    PipelineBuildInfo info = base;
    info.vertex_shader = domain;
    // The base signature was chosen for a plain vertex shader. A domain shader needs its resources
    // visible to another stage, so the signature is looked up again with the tessellation flag
    // set.
    info.root_signature = processor_->GetRootSignature(static_cast<const DXBCShader&>(domain->GetShader()),
                                                       static_cast<const DXBCShader*>(&pixel_->GetShader()), true);
    ASSERT_NE(info.root_signature, nullptr);
    D::SetField(info.description.state, 2, 2, c.mode);
    ID3D12PipelineState* state = cache_->CreatePipelineState(info);
    EXPECT_NE(state, nullptr) << c.host_vertex_shader_type << " " << c.mode;
    if (state) state->Release();
  }
}

// The shipped vertex and hull shaders of each tessellation mode and host
// vertex shader type, by their declarations; vkd3d compiles each of them.
TEST(D3D12TessellationShaderTest, EachModeAndDomainHasItsShaders) {
  using T = Shader::HostVertexShaderType;
  struct Case {
    uint32_t mode;
    T type;
    const char* vertex_output;
    uint32_t input_points, output_points;
    const char* domain;
    const char* partitioning;
  };
  // Control point indexed patches have 3 or 4 points and patch indexed ones a single point. In
  // mode 2 the vertices carry edge factors instead of indices, so the hull shader takes one per
  // corner, 3 or 4, and puts out one control point.
  const Case cases[] = {
      {0, T::kTriangleDomainCPIndexed, "XEVERTEXID", 3, 3, "domain_tri", "partitioning_integer"},
      {0, T::kTriangleDomainPatchIndexed, "XEVERTEXID", 1, 1, "domain_tri", "partitioning_integer"},
      {0, T::kQuadDomainCPIndexed, "XEVERTEXID", 4, 4, "domain_quad", "partitioning_integer"},
      {0, T::kQuadDomainPatchIndexed, "XEVERTEXID", 1, 1, "domain_quad", "partitioning_integer"},
      {1, T::kTriangleDomainCPIndexed, "XEVERTEXID", 3, 3, "domain_tri", "partitioning_fractional_even"},
      {1, T::kTriangleDomainPatchIndexed, "XEVERTEXID", 1, 1, "domain_tri", "partitioning_fractional_even"},
      {1, T::kQuadDomainCPIndexed, "XEVERTEXID", 4, 4, "domain_quad", "partitioning_fractional_even"},
      {1, T::kQuadDomainPatchIndexed, "XEVERTEXID", 1, 1, "domain_quad", "partitioning_fractional_even"},
      {2, T::kTriangleDomainPatchIndexed, "XETESSFACTOR", 3, 1, "domain_tri", "partitioning_fractional_even"},
      {2, T::kQuadDomainPatchIndexed, "XETESSFACTOR", 4, 1, "domain_quad", "partitioning_fractional_even"},
  };
  for (const Case& c : cases) {
    const std::string what = fmt::format("mode {} type {}", c.mode, uint32_t(c.type));
    TessellationShaders shaders = GetTessellationShaders(c.mode, c.type);
    ASSERT_FALSE(shaders.vertex.empty()) << what;
    ASSERT_FALSE(shaders.hull.empty()) << what;
    EXPECT_EQ(d3d12::testing::CheckDXBCContainer(shaders.vertex), "") << what;
    EXPECT_EQ(d3d12::testing::CheckDXBCContainer(shaders.hull), "") << what;
    auto vertex_text = DisassembleDXBC(shaders.vertex);
    auto hull_text = DisassembleDXBC(shaders.hull);
    ASSERT_TRUE(vertex_text.has_value() && hull_text.has_value()) << what;
    // Assembling the disassembly must give the same bytes. This shows that the text searched below
    // stands for the whole shader and drops nothing.
    auto again = AssembleDXBC(*hull_text);
    EXPECT_TRUE(again.has_value() && std::ranges::equal(*again, shaders.hull)) << what << ": the disassembly assembles";
    EXPECT_NE(vertex_text->find(fmt::format(".osgn\n.element \"{}\"", c.vertex_output)), std::string::npos) << what;
    // The hull shader's first input must have the name of the vertex shader's first output, or the
    // two stages would not link. The name differs only in mode 2.
    EXPECT_NE(hull_text->find(fmt::format(".isgn\n.element \"{}\"", c.vertex_output)), std::string::npos) << what;
    EXPECT_NE(hull_text->find(".osgn\n.element \"XEVERTEXID\""), std::string::npos) << what;
    for (const std::string& line :
         {fmt::format("dcl_input_control_point_count {}\n", c.input_points),
          fmt::format("dcl_output_control_point_count {}\n", c.output_points),
          fmt::format("dcl_tessellator_domain {}\n", c.domain),
          fmt::format("dcl_tessellator_partitioning {}\n", c.partitioning),
          std::string("dcl_tessellator_output_primitive output_triangle_cw\n"),
          std::string("dcl_constantbuffer CB0[0:0]")}) {
      EXPECT_NE(hull_text->find(line), std::string::npos) << what << ": " << line;
    }
    // Every factor the upper end of the range, or the adaptive edges and
    // insides from the vertices' factors.
    const uint32_t factor_count = c.domain == std::string("domain_quad") ? 6 : 4;
    for (uint32_t i = 0; i < factor_count; ++i) {
      // In mode 2 the edges take the vertices' factors in a shifted order. A triangle's edges 0, 1
      // and 2 read vertices 1, 2 and 0, and a quad's edges 0 to 3 read 3, 0, 1 and 2. A triangle's
      // inside factor is the smallest of all three. A quad's are the smaller of two opposite ones:
      // output 4 uses vertices 0 and 2, output 5 uses 1 and 3.
      const std::string line = c.mode != 2 ? fmt::format("mov o{}.x, CB0[0][0].z\n", i)
                               : factor_count == 4
                                   ? (i < 3 ? fmt::format("mov o{}.x, vicp[{}][0].x\n", i, (i + 1) % 3)
                                            : std::string("min o3.x, r0.x, vicp[2][0].x\n"))
                                   : (i < 4 ? fmt::format("mov o{}.x, vicp[{}][0].x\n", i, (i + 3) % 4)
                                            : fmt::format("min o{}.x, vicp[{}][0].x, vicp[{}][0].x\n", i, i - 4, i - 2));
      EXPECT_NE(hull_text->find(line), std::string::npos) << what << ": " << line;
    }
    // The adaptive hull shader makes its one control point itself; the others
    // pass theirs through.
    EXPECT_EQ(hull_text->find("hs_control_point_phase") != std::string::npos, c.mode == 2) << what;
  }
  // Line domains, control point indexed adaptive tessellation, mode 3 and
  // untessellated draws have none.
  for (auto [mode, type] : {std::pair{0u, T::kLineDomainCPIndexed}, std::pair{1u, T::kLineDomainPatchIndexed},
                            std::pair{2u, T::kLineDomainCPIndexed}, std::pair{2u, T::kTriangleDomainCPIndexed},
                            std::pair{2u, T::kQuadDomainCPIndexed}, std::pair{3u, T::kTriangleDomainPatchIndexed},
                            std::pair{0u, T::kVertex}}) {
    TessellationShaders shaders = GetTessellationShaders(mode, type);
    EXPECT_TRUE(shaders.vertex.empty() && shaders.hull.empty()) << mode << " " << uint32_t(type);
  }
}

// A domain shader that stores, per patch (32 bytes at vPrim), the patch
// constants it reads (edge and inside factors, the triangle's in the first
// four words) and the input (XEVERTEXID) of the first and last control point.
std::string FactorStoreDomainShader(bool quad, uint32_t control_points, const char* input = "XEVERTEXID") {
  // The input name is a parameter because it must equal the name the hull shader puts out.
  std::string text =
      fmt::format(".isgn\n.element \"{}\" index=0 sv=0 type=3 reg=0 mask=0x1 rw=0x1\n.pcsg\n", input);
  const uint32_t edges = quad ? 4 : 3, insides = quad ? 2 : 1;
  for (uint32_t i = 0; i < edges; ++i) {
    text += fmt::format(".element \"SV_TessFactor\" index={} sv={} type=3 reg={} mask=0x1 rw=0x1\n", i,
                        quad ? 11 : 13, i);
  }
  for (uint32_t i = 0; i < insides; ++i) {
    // The inside factors take the registers after the edges: 4 and 5 for a quad, 3 for a triangle.
    text += fmt::format(".element \"SV_InsideTessFactor\" index={} sv={} type=3 reg={} mask=0x1 rw=0x1\n", i,
                        quad ? 12 : 14, edges + i);
  }
  text += ".osgn\n.element \"SV_Position\" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0\nds_5_1\n";
  text += fmt::format("dcl_input_control_point_count {}\ndcl_tessellator_domain {}\n", control_points,
                      quad ? "domain_quad" : "domain_tri");
  text += "dcl_globalFlags refactoringAllowed\ndcl_uav_raw U0[0:0], space=0\ndcl_input vPrim\n";
  for (uint32_t i = 0; i < edges + insides; ++i) text += fmt::format("dcl_input vpc{}.x\n", i);
  text += fmt::format("dcl_input vicp[{}][0].x\n", control_points);
  // The patch number shifted left by 5 is the byte offset of its 32 bytes, and the second offset
  // is for the upper 16. Patch 2, for example, writes at 64 and 80.
  text += "dcl_output_siv o0.xyzw, position\ndcl_temps 3\nishl r0.x, vPrim, l(5)\niadd r0.y, r0.x, l(16)\n";
  const char* components = "xyzw";
  // Six slots are filled in r1.xyzw and r2.xy. A triangle has only four factors, so its last two
  // slots are set to 0 and the words read back are defined for both domains.
  for (uint32_t i = 0; i < 6; ++i) {
    text += i < edges + insides ? fmt::format("mov r{}.{}, vpc{}.x\n", 1 + i / 4, components[i % 4], i)
                                : fmt::format("mov r{}.{}, l(0.0)\n", 1 + i / 4, components[i % 4]);
  }
  // These become words 6 and 7 of the patch, the ones the draw tests read. With a single control
  // point both come from point 0.
  text += fmt::format("mov r2.z, vicp[0][0].x\nmov r2.w, vicp[{}][0].x\n", control_points - 1);
  text += "store_raw U0[0].xyzw, r0.x, r1.xyzw\nstore_raw U0[0].xyzw, r0.y, r2.xyzw\n";
  // Every vertex lands on one point, so the triangles have no area; the result of the draw is the
  // buffer. The shader runs several times per patch, but each run stores the same patch-wide
  // values.
  text += "mov o0.xyzw, l(0.0, 0.0, 0.0, 1.0)\nret\n";
  return text;
}

// The vertex index byte swap of the system constants' endianness.
uint32_t SwapIndex(uint32_t v, uint32_t endian) { return xenos::pm4::SwapByMode(v, xenos::pm4::Endian(endian)); }

// Tessellated draws through the shipped vertex and hull shaders on lavapipe:
// the control point indices the domain shader receives, against a model of
// the two shaders, per patch. vkd3d 1.2 hands domain shaders 0 for every
// tessellation factor they read (the patch is tessellated all the same, so
// the hull shader's factors are not 0), so the factors are checked by their
// code in EachModeAndDomainHasItsShaders instead.
TEST(D3D12TessellationShaderTest, DrawsGiveTheDomainShaderItsControlPointIndices) {
  auto harness = d3d12::testing::D3D12Harness::Create();
  ASSERT_TRUE(harness.has_value()) << harness.error().message;
  const std::span<const uint8_t> pixel_shader(kConstantColorPs);
  using T = Shader::HostVertexShaderType;
  struct Case {
    uint32_t mode;
    T type;
    uint32_t patches, endian, offset, min, max;
  };
  // In the first adaptive case patches 0, 1 and 2 plus the offset 0x1000007 keep 24 bits: 7, 8 and
  // 9, of which the last is clamped to 8. In the second, patch 0 plus 2 is raised to the minimum
  // of 3, and patch 1 gives 3 by itself.
  const Case cases[] = {
      // Offsets with bits above 24, indices clamped at both ends.
      {0, T::kTriangleDomainCPIndexed, 2, 1, 0x10, 0x20, 0x400},
      {0, T::kTriangleDomainPatchIndexed, 3, 3, 0x1000002, 0, 0xFFFFFF},
      {0, T::kQuadDomainCPIndexed, 2, 2, 5, 0, 0xFFFFFF},
      {0, T::kQuadDomainPatchIndexed, 2, 0, 7, 0, 7},
      {1, T::kTriangleDomainCPIndexed, 2, 2, 1, 0, 0xFFFFFF},
      {1, T::kTriangleDomainPatchIndexed, 2, 0, 0, 1, 0xFFFFFF},
      {1, T::kQuadDomainCPIndexed, 1, 1, 0, 0, 0xFFFFFF},
      {1, T::kQuadDomainPatchIndexed, 2, 2, 5, 0, 0xFFFFFF},
      // The adaptive hull shader's control point: the patch index.
      {2, T::kTriangleDomainPatchIndexed, 3, 2, 0x1000007, 0, 8},
      {2, T::kQuadDomainPatchIndexed, 2, 2, 2, 3, 10},
  };
  for (const Case& c : cases) {
    const std::string what = fmt::format("mode {} type {}", c.mode, uint32_t(c.type));
    const bool quad = c.type == T::kQuadDomainCPIndexed || c.type == T::kQuadDomainPatchIndexed;
    const bool cp_indexed = c.type == T::kTriangleDomainCPIndexed || c.type == T::kQuadDomainCPIndexed;
    const uint32_t input_points = c.mode == 2 || cp_indexed ? (quad ? 4 : 3) : 1;
    const uint32_t output_points = c.mode == 2 ? 1 : input_points;
    TessellationShaders shaders = GetTessellationShaders(c.mode, c.type);
    // The domain shader receives what the hull shader puts out, so it is built for the output
    // points. In mode 2 that is one, although the patch has three or four vertices.
    auto domain_shader = AssembleDXBC(FactorStoreDomainShader(quad, output_points));
    ASSERT_TRUE(domain_shader.has_value()) << domain_shader.error().message;

    // Word 2 is the upper end of the factor range, which the hull shaders read as the z component
    // of the first constant. Words 4 to 7 are the index endianness, offset, minimum and maximum.
    // Mode 1 gets 3.5, as its fractional partitioning allows factors between whole numbers.
    std::vector<uint32_t> system(64, 0);
    system[1] = std::bit_cast<uint32_t>(1.0f);
    system[2] = std::bit_cast<uint32_t>(c.mode == 1 ? 3.5f : 3.0f);
    system[4] = c.endian;
    system[5] = c.offset;
    system[6] = c.min;
    system[7] = c.max;
    std::vector<d3d12::testing::RootParameter> parameters(2);
    parameters[0].type = d3d12::testing::RootParameter::Type::kConstantBuffer;
    parameters[0].data = system;
    parameters[1].type = d3d12::testing::RootParameter::Type::kUnorderedAccess;
    // Eight words for each patch, matching the 32 bytes the domain shader stores. The fill value
    // makes a patch that was never drawn fail the comparison.
    parameters[1].data.assign(c.patches * 8, 0xDEADBEEFu);
    d3d12::testing::DrawPrimitives primitives;
    // Direct3D numbers the patch list topologies from 33 for one control point, so three points
    // give 35 and four give 36.
    primitives.topology = 32 + input_points;
    primitives.hull_shader = shaders.hull;
    primitives.domain_shader = *domain_shader;
    std::vector<std::vector<uint32_t>> stored;
    auto drawn = (*harness)->Draw(shaders.vertex, pixel_shader, parameters, c.patches * input_points, 4, 4, 1,
                                  nullptr, 1, &stored, primitives);
    ASSERT_TRUE(drawn.has_value()) << what << ": " << drawn.error().message;
    ASSERT_EQ(stored.size(), 1u);

    // The sum wraps at 24 bits before it is clamped, so offset bits above that have no effect. The
    // shaders pass the index as a float, which holds every 24-bit integer exactly, so the values
    // can be compared for equality.
    auto clamp_index = [&](uint32_t v) { return float(std::clamp((v + c.offset) & 0xFFFFFF, c.min, c.max)); };
    for (uint32_t patch = 0; patch < c.patches; ++patch) {
      const uint32_t* words = &stored[0][patch * 8];
      const uint32_t base = patch * input_points;
      // In modes 0 and 1 the index comes from the vertex number, swapped first. In mode 2 it comes
      // from the patch number, which is not swapped, and the single control point is both first
      // and last.
      const float first = c.mode == 2 ? clamp_index(patch) : clamp_index(SwapIndex(base, c.endian));
      const float last = c.mode == 2 ? first : clamp_index(SwapIndex(base + input_points - 1, c.endian));
      EXPECT_EQ(std::bit_cast<float>(words[6]), first) << what << " patch " << patch;
      EXPECT_EQ(std::bit_cast<float>(words[7]), last) << what << " patch " << patch;
    }
  }
}

// The adaptive vertex shader's factors, through a hull shader that passes
// them on as control points (the discrete quad one with the element
// renamed): the index words are the vertex indices, swapped, so the 17th
// patch's four read 2, 8, 32 and 128; the rest are tiny floats.
TEST(D3D12TessellationShaderTest, AdaptiveVertexShaderFactorsAreTheSwappedIndexWordsPlusOneInRange) {
  auto harness = d3d12::testing::D3D12Harness::Create();
  ASSERT_TRUE(harness.has_value()) << harness.error().message;
  const std::span<const uint8_t> pixel_shader(kConstantColorPs);
  using T = Shader::HostVertexShaderType;
  auto hull_text = DisassembleDXBC(GetTessellationShaders(0, T::kQuadDomainCPIndexed).hull);
  ASSERT_TRUE(hull_text.has_value());
  std::string text = *hull_text;
  // The loop ends because the new name does not contain the old one. Both the input and the output
  // elements are renamed, so the shader links to the adaptive vertex shader before it and to the
  // domain shader after it.
  for (size_t at; (at = text.find("XEVERTEXID")) != std::string::npos;) text.replace(at, 10, "XETESSFACTOR");
  auto hull_shader = AssembleDXBC(text);
  ASSERT_TRUE(hull_shader.has_value()) << hull_shader.error().message;
  auto domain_shader = AssembleDXBC(FactorStoreDomainShader(true, 4, "XETESSFACTOR"));
  ASSERT_TRUE(domain_shader.has_value()) << domain_shader.error().message;

  // Enough patches for the last to start at vertex 64. Swapped as a whole word, 64 or 0x40 becomes
  // 0x40000000, the float 2.0; 65, 66 and 67 give 8, 32 and 128.
  constexpr uint32_t kPatches = 17;
  constexpr float kRange[2] = {1.5f, 16.0f};
  for (uint32_t endian : {0u, 2u}) {
    std::vector<uint32_t> system(64, 0);
    system[1] = std::bit_cast<uint32_t>(kRange[0]);
    system[2] = std::bit_cast<uint32_t>(kRange[1]);
    system[4] = endian;
    std::vector<d3d12::testing::RootParameter> parameters(2);
    parameters[0].type = d3d12::testing::RootParameter::Type::kConstantBuffer;
    parameters[0].data = system;
    parameters[1].type = d3d12::testing::RootParameter::Type::kUnorderedAccess;
    parameters[1].data.assign(kPatches * 8, 0xDEADBEEFu);
    d3d12::testing::DrawPrimitives primitives;
    primitives.topology = 36;
    primitives.hull_shader = *hull_shader;
    primitives.domain_shader = *domain_shader;
    std::vector<std::vector<uint32_t>> stored;
    // Only the vertex shader is the shipped adaptive one; the hull shader is the renamed one from
    // above, which passes all four factors on. The shipped adaptive hull shader would put out a
    // single control point without them.
    auto drawn = (*harness)->Draw(GetTessellationShaders(2, T::kQuadDomainPatchIndexed).vertex, pixel_shader,
                                  parameters, kPatches * 4, 4, 4, 1, nullptr, 1, &stored, primitives);
    ASSERT_TRUE(drawn.has_value()) << drawn.error().message;
    ASSERT_EQ(stored.size(), 1u);
    auto factor = [&](uint32_t index) {
      // One is added before the range is applied. Without a swap the index words are tiny as
      // floats, so the sum is 1 and is raised to 1.5.
      return std::min(std::max(std::bit_cast<float>(SwapIndex(index, endian)) + 1.0f, kRange[0]), kRange[1]);
    };
    for (uint32_t patch = 0; patch < kPatches; ++patch) {
      EXPECT_EQ(std::bit_cast<float>(stored[0][patch * 8 + 6]), factor(patch * 4)) << endian << " " << patch;
      EXPECT_EQ(std::bit_cast<float>(stored[0][patch * 8 + 7]), factor(patch * 4 + 3)) << endian << " " << patch;
    }
    if (endian == 2) {
      // Fixed numbers for the last patch, so the check does not rest on the lambda alone: 2 plus 1
      // is 3, within the range, and 128 plus 1 is 129, which is cut to 16.
      EXPECT_EQ(std::bit_cast<float>(stored[0][16 * 8 + 6]), 3.0f);
      EXPECT_EQ(std::bit_cast<float>(stored[0][16 * 8 + 7]), 16.0f) << "129 bounded";
    }
  }
}

}  // namespace
}  // namespace qel::gpu::d3d12
