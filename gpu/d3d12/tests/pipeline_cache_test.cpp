// The graphics pipeline cache: its creation threads with the urgent queue and
// the priority heap, waiting for a pipeline, the drain at submission end and
// the shutdown; queued shader translation with the binding layout
// identifiers.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/pipeline_creation_threads.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_shader.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace {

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
  explicit CreationLog(ID3D12PipelineState* state) : state_(state) {}
  D3D12PipelineCache::PipelineStateCreator Creator() {
    return [this](const PipelineBuildInfo& info) -> ID3D12PipelineState* {
      std::unique_lock lock(lock_);
      order_.push_back(info.root_signature);
      if (info.root_signature == hold_) {
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !hold_; });
      }
      state_->AddRef();
      changed_.notify_all();
      return state_;
    };
  }
  void Hold(ID3D12RootSignature* tag) {
    std::lock_guard lock(lock_);
    hold_ = tag;
  }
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
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return order_.size() >= count; });
  }
  std::vector<ID3D12RootSignature*> Order() {
    std::lock_guard lock(lock_);
    return order_;
  }

 private:
  ID3D12PipelineState* state_;
  std::mutex lock_;
  std::condition_variable changed_;
  ID3D12RootSignature* hold_ = nullptr;
  bool holding_ = false;
  std::vector<ID3D12RootSignature*> order_;
};

// Pipelines are told apart by a made-up root signature pointer, which the
// creator records and never uses.
ID3D12RootSignature* Tag(uintptr_t n) { return reinterpret_cast<ID3D12RootSignature*>(n * 16); }

class D3D12PipelineCacheTest : public testing::D3D12CommandProcessorTest {
 protected:
  D3D12PipelineCache* SetupWithThreads(int32_t threads, bool async = false) {
    EXPECT_TRUE(driver_.d3d12_settings().pipeline_creation_threads.Set(threads));
    EXPECT_TRUE(driver_.async_shader_compilation.Set(async));
    if (!SetupContext()) return nullptr;
    D3D12PipelineCache* cache = processor_->GetPipelineCache();
    log_ = std::make_unique<CreationLog>(processor_->GetApplyGammaPipeline(false, false));
    cache->SetPipelineStateCreator(log_->Creator());
    return cache;
  }
  CachedPipeline& Add(D3D12PipelineCache& cache, uintptr_t n, uint8_t priority) {
    PipelineBuildInfo info;
    info.root_signature = Tag(n);
    return cache.AddPipeline(n, info, priority, false);
  }
  std::unique_ptr<CreationLog> log_;
};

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
  EXPECT_EQ(cache->AwaitPipeline(high, true, 0), processor_->GetApplyGammaPipeline(false, false))
      << "created already: not again";
  EXPECT_EQ(log_->Order().size(), 3u);
}

TEST_F(D3D12PipelineCacheTest, UrgentPipelinesGoFirstOnceAndHeapEntriesTakenAlreadyAreSkipped) {
  D3D12PipelineCache* cache = SetupWithThreads(1);
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->GetCreationThreadCount(), 1u);
  ID3D12PipelineState* state = processor_->GetApplyGammaPipeline(false, false);
  // The only thread is busy with the first pipeline while the rest queue.
  log_->Hold(Tag(1));
  CachedPipeline& busy = Add(*cache, 1, 0);
  cache->QueuePipelineForCreation(busy);
  log_->AwaitHolding();
  EXPECT_TRUE(cache->HasPendingCreation()) << "one pipeline being created";
  CachedPipeline& urgent = Add(*cache, 2, 0);
  CachedPipeline& both = Add(*cache, 3, 0);
  CachedPipeline& first = Add(*cache, 4, 3);
  CachedPipeline& last = Add(*cache, 5, 1);
  CachedPipeline& second = Add(*cache, 6, 2);
  for (CachedPipeline* p : {&first, &both, &last, &second}) cache->QueuePipelineForCreation(*p);
  EXPECT_EQ(cache->AwaitPipeline(urgent, false, 0), nullptr) << "a wait of 0 returns at once";
  EXPECT_EQ(cache->AwaitPipeline(urgent, false, 0), nullptr);
  EXPECT_EQ(cache->AwaitPipeline(both, false, -5), nullptr);
  EXPECT_EQ(cache->GetUrgentQueueSize(), 2u) << "requested twice, queued once";
  EXPECT_EQ(cache->GetCreationHeapSize(), 4u);
  log_->Release();
  log_->AwaitCount(6);
  // Claimed by the thread: these wait for it.
  for (CachedPipeline* p : {&busy, &urgent, &both, &first, &last, &second}) {
    EXPECT_EQ(cache->AwaitPipeline(*p, true, 0), state);
  }
  EXPECT_EQ(log_->Order(), (std::vector{Tag(1), Tag(2), Tag(3), Tag(4), Tag(6), Tag(5)}))
      << "urgent in request order, then the heap by priority; the urgent pipeline's heap entry is skipped";
  EXPECT_EQ(cache->AwaitPipeline(urgent, false, 0), state);
  EXPECT_EQ(cache->AwaitPipeline(busy, false, 1000), state);
  cache->OnSubmissionEnd();
  EXPECT_FALSE(cache->HasPendingCreation()) << "the submission end waited for the idle thread";
}

TEST_F(D3D12PipelineCacheTest, AWaitWithATimeOutEndsWithTheCreation) {
  D3D12PipelineCache* cache = SetupWithThreads(2);
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->GetCreationThreadCount(), 2u);
  CachedPipeline& pipeline = Add(*cache, 1, 0);
  EXPECT_EQ(cache->AwaitPipeline(pipeline, false, INT64_MAX), processor_->GetApplyGammaPipeline(false, false))
      << "queued urgently, created by a thread; the longest wait saturates";
  EXPECT_EQ(log_->Order().size(), 1u);
}

TEST_F(D3D12PipelineCacheTest, ShutdownLeavesQueuedPipelinesUncreatedAndDeletesThem) {
  D3D12PipelineCache* cache = SetupWithThreads(1);
  ASSERT_NE(cache, nullptr);
  log_->Hold(Tag(1));
  cache->QueuePipelineForCreation(Add(*cache, 1, 0));
  log_->AwaitHolding();
  cache->QueuePipelineForCreation(Add(*cache, 2, 3));
  cache->QueuePipelineForCreation(Add(*cache, 3, 1));
  EXPECT_EQ(cache->AwaitPipeline(Add(*cache, 4, 0), false, 0), nullptr);
  std::thread shutdown([cache] { cache->Shutdown(); });
  // The thread is told to leave before its creation ends.
  while (cache->GetCreationThreadsShutdownFrom() != 0) std::this_thread::yield();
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
  EXPECT_TRUE(words.has_value());
  return words ? *words : std::vector<uint32_t>{};
}

TEST_F(D3D12PipelineCacheTest, QueuedPixelShadersAreTranslatedWithBindingLayoutsInFirstSeenOrder) {
  ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(false));
  D3D12PipelineCache* cache = SetupWithThreads(0);
  ASSERT_NE(cache, nullptr);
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
  D3D12Shader vertex(xenos::ShaderType::kVertex, 1, &word, 1);
  auto* vertex_translation = static_cast<D3D12Shader::D3D12Translation*>(vertex.GetOrCreateTranslation(0));

  const uint64_t expected_uids[] = {1, 2, 1, 0};
  for (size_t i = 0; i < shaders.size(); ++i) {
    auto* pixel = static_cast<D3D12Shader::D3D12Translation*>(
        shaders[i]->GetOrCreateTranslation(cache->GetTranslator().GetDefaultPixelShaderModification(0)));
    PipelineBuildInfo info;
    info.vertex_shader = vertex_translation;
    info.pixel_shader = pixel;
    CachedPipeline& pipeline = cache->AddPipeline(i, info, 3, false);
    pipeline.pending_pixel_translation = pixel;
    EXPECT_EQ(cache->AwaitPipeline(pipeline, true, 0), processor_->GetApplyGammaPipeline(false, false)) << i;
    ASSERT_TRUE(pixel->IsTranslated());
    ASSERT_TRUE(pixel->IsValid()) << i;
    EXPECT_TRUE(shaders[i]->AreBindingLayoutsAssigned());
    EXPECT_EQ(shaders[i]->GetTextureBindingLayoutUserUID(), expected_uids[i]) << i;
    EXPECT_EQ(shaders[i]->GetSamplerBindingLayoutUserUID(), 0u) << "bindful: no sampler layouts";
    EXPECT_EQ(pipeline.root_signature, processor_->GetRootSignature(vertex, shaders[i], false))
        << "the root signature is taken again with the translated pixel shader";
    EXPECT_EQ(pipeline.pending_pixel_translation, nullptr);
  }
}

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
  ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(false));
  D3D12PipelineCache* cache = SetupWithThreads(4);
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->GetCreationThreadCount(), 4u);
  constexpr int kShaders = 6;
  std::vector<D3D12Shader*> shaders;
  std::vector<D3D12Shader::D3D12Translation*> translations;
  for (int i = 0; i < kShaders; ++i) {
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
  std::thread watcher([&] {
    while (!done.load()) {
      for (D3D12Shader* shader : shaders) {
        if (shader->AreBindingLayoutsAssigned() && shader->GetTextureBindingLayoutUserUID() == 0) zero_seen = true;
      }
    }
  });
  for (CachedPipeline* pipeline : pipelines) cache->QueuePipelineForCreation(*pipeline);
  for (int i = kShaders - 1; i >= 0; --i) EXPECT_TRUE(cache->TranslateForDraw(*translations[i]));
  for (CachedPipeline* pipeline : pipelines) {
    EXPECT_EQ(cache->AwaitPipeline(*pipeline, true, 0), processor_->GetApplyGammaPipeline(false, false));
  }
  done = true;
  watcher.join();
  EXPECT_FALSE(zero_seen.load());
  EXPECT_EQ(log_->Order().size(), pipelines.size()) << "each pipeline created once";
  for (int i = 0; i < kShaders; ++i) {
    EXPECT_TRUE(translations[i]->IsValid());
    EXPECT_EQ(shaders[i]->GetTextureBindingLayoutUserUID(), shaders[i % 3]->GetTextureBindingLayoutUserUID());
    EXPECT_NE(shaders[i]->GetTextureBindingLayoutUserUID(), 0u);
  }
}

}  // namespace
}  // namespace qel::gpu::d3d12

namespace qel::gpu::d3d12 {
namespace {

namespace reg = xenos::reg;
using Modification = DXBCShaderTranslator;

class D3D12ShaderModificationTest : public D3D12PipelineCacheTest {
 protected:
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
  ASSERT_EQ(sized->GetWritesPointSizeEdgeFlagKillVertex() & 1, 1u);
  struct Case {
    uint32_t clip, primitive;
    D3D12Shader* shader;
    uint32_t planes, cull_only, point_size, corner_mode;
  };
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
  ASSERT_TRUE(driver_.depth_float24_convert_in_pixel_shader.Set(true));
  ASSERT_TRUE(driver_.depth_float24_round.Set(false));
  cache_ = SetupWithThreads(0);
  ASSERT_NE(cache_, nullptr);
  ASSERT_TRUE(processor_->GetRenderTargetCache()->IsDepthFloat24ConvertedInPixelShader());
  D3D12Shader* color0 = Analysed("max oC0, r0, r0", xenos::ShaderType::kPixel);
  D3D12Shader* color1 = Analysed("max oC1, r0, r0", xenos::ShaderType::kPixel);
  ASSERT_TRUE(color0 && color1);

  // Centroid interpolators by the sample count and the sample control.
  struct CentroidCase {
    uint32_t surface_info, context_misc, interpolator_cntl, centroid;
  };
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

}  // namespace
}  // namespace qel::gpu::d3d12
