#include "gpu/vulkan/vulkan_pipeline_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"

namespace qel::gpu::vulkan {
namespace {

using gpu::testing::UcodeText;
using xenos::ShaderType;
namespace reg = xenos::reg;

TEST(PipelineCreationThreads, CountsFromTheSetting) {
  struct Case {
    int32_t setting;
    uint32_t processors, threads;
  };
  const Case cases[] = {{-1, 8, 6}, {-1, 1, 1}, {-1, 0, 4}, {32, 8, 8}, {0, 8, 0}, {3, 8, 3}, {32, 0, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(PipelineCreationThreadCount(c.setting, c.processors), c.threads) << c.setting << " " << c.processors;
  }
}

class PipelineCacheTest : public testing::CommandProcessorFixture {
 protected:
  VulkanPipelineCache* Setup(int32_t threads, bool async) {
    EXPECT_TRUE(driver_.vulkan_settings().pipeline_creation_threads.Set(threads));
    EXPECT_TRUE(driver_.async_shader_compilation.Set(async));
    EXPECT_TRUE(processor_->SetupContext());
    VulkanPipelineCache* cache = processor_->pipeline_cache();
    EXPECT_NE(cache, nullptr);
    VulkanCommandProcessor& r = *processor_;
    r.WriteRegister(reg::RB_MODECONTROL, 4);
    r.WriteRegister(reg::RB_SURFACE_INFO, 80);
    r.WriteRegister(reg::VGT_DRAW_INITIATOR, 4);
    return cache;
  }

  VulkanShader* Load(VulkanPipelineCache& cache, const std::string& text, ShaderType type) {
    auto words = gpu::testing::AssembleUcodeBigEndian(text, type);
    EXPECT_TRUE(words.has_value());
    if (!words) return nullptr;
    return cache.LoadShader(type, words->data(), uint32_t(words->size()));
  }

  // A vertex shader and a pixel shader writing color 0 (`variant` changes the
  // pixel shader's constant, giving another shader).
  struct Pair {
    VulkanShader::VulkanTranslation* vs;
    VulkanShader::VulkanTranslation* ps;
  };
  Pair Shaders(VulkanPipelineCache& cache, uint32_t variant = 0) {
    VulkanShader* vs = Load(cache,
                            UcodeText().Cf("      alloc position").Cf("      exece", {UcodeText::Line("max oPos, c0, c0")})
                                .Build(),
                            ShaderType::kVertex);
    const std::string constant = "c" + std::to_string(variant);
    VulkanShader* ps = Load(
        cache, UcodeText().Cf("      exece", {UcodeText::Line("max oC0, " + constant + ", " + constant)}).Build(),
        ShaderType::kPixel);
    if (!vs || !ps) return {nullptr, nullptr};
    cache.AnalyzeShaderMicrocode(*vs);
    cache.AnalyzeShaderMicrocode(*ps);
    const uint64_t vm = cache.GetCurrentVertexShaderModification(*vs, Shader::HostVertexShaderType::kVertex, 0, false);
    const uint64_t pm = cache.GetCurrentPixelShaderModification(*ps, 0, 16, 0);
    return {static_cast<VulkanShader::VulkanTranslation*>(vs->GetOrCreateTranslation(vm)),
            static_cast<VulkanShader::VulkanTranslation*>(ps->GetOrCreateTranslation(pm))};
  }

  static PrimitiveProcessor::ProcessingResult Triangles() {
    PrimitiveProcessor::ProcessingResult result{};
    result.guest_primitive_type = PrimitiveType::kTriangleList;
    result.host_primitive_type = PrimitiveType::kTriangleList;
    return result;
  }

  static uint32_t ColorKey() {
    RenderPassKey key;
    key.SetColor(0, xenos::ColorRenderTargetFormat(0));
    return key.key;
  }
};

TEST_F(PipelineCacheTest, ShadersLoadedOnceByHash) {
  VulkanPipelineCache* cache = Setup(0, false);
  ASSERT_NE(cache, nullptr);
  const std::string text = UcodeText().Cf("      exece", {UcodeText::Line("max oC0, c0, c0")}).Build();
  VulkanShader* a = Load(*cache, text, ShaderType::kPixel);
  EXPECT_EQ(Load(*cache, text, ShaderType::kPixel), a);
  // Another microcode under a known hash gives the known shader.
  const uint32_t words[2] = {0, 0};
  EXPECT_EQ(cache->LoadShader(ShaderType::kPixel, words, 2, a->GetUcodeDataHash()), a);
  EXPECT_NE(cache->LoadShader(ShaderType::kPixel, words, 2), a);
}

TEST_F(PipelineCacheTest, SynchronousCreationReusesTheLastPipeline) {
  VulkanPipelineCache* cache = Setup(0, true);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->GetWorkerThreadCount(), 0u);
  Pair shaders = Shaders(*cache);
  ASSERT_NE(shaders.vs, nullptr);
  VkPipeline pipeline = VK_NULL_HANDLE, again = VK_NULL_HANDLE;
  const IPipelineLayoutProvider* layout = nullptr;
  const IPipelineLayoutProvider* layout_again = nullptr;
  VulkanPipelineCache::CachedPipeline* entry = nullptr;
  ASSERT_TRUE(cache->ConfigurePipeline(shaders.vs, shaders.ps, Triangles(), 0, 0xF, ColorKey(), pipeline, layout,
                                       &entry));
  EXPECT_NE(pipeline, VK_NULL_HANDLE);
  EXPECT_NE(layout, nullptr);
  bool placeholder = true;
  VkPipeline read;
  const IPipelineLayoutProvider* read_layout;
  VulkanPipelineCache::GetPipelineAndLayout(entry, read, read_layout, &placeholder);
  // Without workers nothing is a placeholder.
  EXPECT_FALSE(placeholder);
  ASSERT_TRUE(cache->ConfigurePipeline(shaders.vs, shaders.ps, Triangles(), 0, 0xF, ColorKey(), again,
                                       layout_again));
  EXPECT_EQ(again, pipeline);
  EXPECT_EQ(layout_again, layout);
  EXPECT_EQ(cache->GetPipelineCount(), 1u);
  EXPECT_FALSE(cache->IsCreatingPipelines());

  // A triangle fan cannot be described: the draw is dropped.
  PrimitiveProcessor::ProcessingResult fan = Triangles();
  fan.host_primitive_type = PrimitiveType::kTriangleFan;
  EXPECT_FALSE(cache->ConfigurePipeline(shaders.vs, shaders.ps, fan, 0, 0xF, ColorKey(), again, layout_again));
  EXPECT_EQ(cache->GetPipelineCount(), 1u);
}

TEST_F(PipelineCacheTest, ArgumentGatheringReasons) {
  VulkanPipelineCache* cache = Setup(0, false);
  ASSERT_NE(cache, nullptr);
  Pair shaders = Shaders(*cache);
  ASSERT_NE(shaders.vs, nullptr);
  ASSERT_TRUE(cache->TranslateShadersIfNeeded(shaders.vs, shaders.ps));
  PipelineDescription base;
  ASSERT_TRUE(cache->GetCurrentStateDescription(shaders.vs, shaders.ps, Triangles(), 0, 0xF, ColorKey(), base));
  VulkanPipelineCache::CachedPipeline entry;
  struct Case {
    const char* reason;
    void (*edit)(PipelineDescription&);
    bool for_placeholder;
    bool has_entry;
  };
  const Case cases[] = {
      {nullptr, [](PipelineDescription&) {}, false, true},
      {"null_pipeline_storage", [](PipelineDescription&) {}, false, false},
      {"pipeline_requirements_not_met", [](PipelineDescription& d) { d.SetField(2, 3, 5); }, false, true},
      {"vertex_shader_not_found", [](PipelineDescription& d) { d.vertex_shader_hash ^= 1; }, false, true},
      {"vertex_shader_translation_missing_or_invalid",
       [](PipelineDescription& d) { d.vertex_shader_modification ^= 1; }, false, true},
      {"pixel_shader_not_found", [](PipelineDescription& d) { d.pixel_shader_hash ^= 1; }, false, true},
      // A placeholder does not look the pixel shader up.
      {nullptr, [](PipelineDescription& d) { d.pixel_shader_hash ^= 1; }, true, true},
      {"pixel_shader_translation_missing_or_invalid",
       [](PipelineDescription& d) { d.pixel_shader_modification ^= 1; }, false, true},
      {"geometry_shader_unavailable", [](PipelineDescription& d) { d.SetField(0, 2, 2); }, false, true},
  };
  for (const Case& c : cases) {
    PipelineDescription d = base;
    c.edit(d);
    VulkanPipelineCache::PipelineCreationArguments args;
    const char* reason = "unset";
    const bool ok = cache->TryGetPipelineCreationArgumentsForDescription(d, c.has_entry ? &entry : nullptr, args,
                                                                        c.for_placeholder, &reason);
    EXPECT_EQ(ok, c.reason == nullptr) << (c.reason ? c.reason : "success");
    EXPECT_EQ(std::string(reason ? reason : ""), std::string(c.reason ? c.reason : ""));
    if (ok) {
      EXPECT_EQ(args.pipeline, &entry);
      EXPECT_NE(args.pipeline_layout, nullptr);
      EXPECT_EQ(args.pixel_shader, c.for_placeholder ? nullptr : shaders.ps);
    }
  }
}

TEST_F(PipelineCacheTest, PlaceholderReplacedByTheEndOfTheSubmission) {
  VulkanPipelineCache* cache = Setup(2, true);
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->GetWorkerThreadCount(), 2u);
  ASSERT_NE(cache->placeholder_pixel_shader(), VK_NULL_HANDLE);
  std::vector<VulkanPipelineCache::CachedPipeline*> entries;
  for (uint32_t i = 0; i < 4; ++i) {
    Pair shaders = Shaders(*cache, i);
    ASSERT_NE(shaders.ps, nullptr);
    VkPipeline pipeline;
    const IPipelineLayoutProvider* layout;
    VulkanPipelineCache::CachedPipeline* entry = nullptr;
    ASSERT_TRUE(cache->ConfigurePipeline(shaders.vs, shaders.ps, Triangles(), 0, 0xF, ColorKey(), pipeline, layout,
                                         &entry));
    EXPECT_NE(pipeline, VK_NULL_HANDLE);
    entries.push_back(entry);
  }
  processor_->pipeline_cache()->EndSubmission();
  EXPECT_FALSE(cache->IsCreatingPipelines());
  for (auto* entry : entries) {
    VkPipeline pipeline;
    const IPipelineLayoutProvider* layout;
    bool placeholder = true;
    VulkanPipelineCache::GetPipelineAndLayout(entry, pipeline, layout, &placeholder);
    EXPECT_FALSE(placeholder);
    EXPECT_NE(pipeline, VK_NULL_HANDLE);
  }
  // Every placeholder waits for its submission to complete.
  EXPECT_EQ(cache->GetRetiredPipelineCount(), entries.size());
  cache->ReleaseRetiredPipelines(false);
  EXPECT_EQ(cache->GetRetiredPipelineCount(), entries.size());
  cache->ReleaseRetiredPipelines(true);
  EXPECT_EQ(cache->GetRetiredPipelineCount(), 0u);
}

// Lets the first pipeline creation through and fails the others.
PFN_vkCreateGraphicsPipelines g_real_create_pipelines = nullptr;
std::atomic<int> g_pipeline_creations{0};
VKAPI_ATTR VkResult VKAPI_CALL CreateFirstPipelineOnly(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                        const VkGraphicsPipelineCreateInfo* infos,
                                                        const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
  if (g_pipeline_creations.fetch_add(1) > 0) return VK_ERROR_OUT_OF_HOST_MEMORY;
  return g_real_create_pipelines(device, cache, count, infos, allocator, pipelines);
}

TEST_F(PipelineCacheTest, FailedRealCreationKeepsThePlaceholder) {
  VulkanPipelineCache* cache = Setup(1, true);
  ASSERT_NE(cache, nullptr);
  Pair shaders = Shaders(*cache);
  ASSERT_TRUE(cache->TranslateShadersIfNeeded(shaders.vs, shaders.ps));
  g_real_create_pipelines = device().functions.vkCreateGraphicsPipelines;
  g_pipeline_creations = 0;
  device().functions.vkCreateGraphicsPipelines = CreateFirstPipelineOnly;
  qel::testing::LogCapture log;
  VkPipeline pipeline;
  const IPipelineLayoutProvider* layout;
  VulkanPipelineCache::CachedPipeline* entry = nullptr;
  ASSERT_TRUE(cache->ConfigurePipeline(shaders.vs, shaders.ps, Triangles(), 0, 0xF, ColorKey(), pipeline, layout,
                                       &entry));
  const VkPipeline placeholder_pipeline = pipeline;
  cache->EndSubmission();
  device().functions.vkCreateGraphicsPipelines = g_real_create_pipelines;
  bool placeholder = true;
  VulkanPipelineCache::GetPipelineAndLayout(entry, pipeline, layout, &placeholder);
  // The placeholder is the final pipeline and nothing was retired.
  EXPECT_EQ(pipeline, placeholder_pipeline);
  EXPECT_FALSE(placeholder);
  EXPECT_NE(layout, nullptr);
  EXPECT_EQ(cache->GetRetiredPipelineCount(), 0u);
  EXPECT_EQ(log.Count(log::kError, {"VulkanPipelineCache: vkCreateGraphicsPipelines failed (result=-1"}), 1);
}

TEST_F(PipelineCacheTest, DrawWithoutPixelShaderGetsNoPlaceholder) {
  VulkanPipelineCache* cache = Setup(2, true);
  ASSERT_NE(cache, nullptr);
  Pair shaders = Shaders(*cache);
  VkPipeline pipeline;
  const IPipelineLayoutProvider* layout;
  VulkanPipelineCache::CachedPipeline* entry = nullptr;
  ASSERT_TRUE(cache->ConfigurePipeline(shaders.vs, nullptr, Triangles(), 0, 0, 0, pipeline, layout, &entry));
  bool placeholder = true;
  VulkanPipelineCache::GetPipelineAndLayout(entry, pipeline, layout, &placeholder);
  EXPECT_FALSE(placeholder);
  EXPECT_FALSE(cache->IsCreatingPipelines());
}

TEST_F(PipelineCacheTest, ShutdownTwice) {
  VulkanPipelineCache* cache = Setup(1, true);
  ASSERT_NE(cache, nullptr);
  Pair shaders = Shaders(*cache);
  VkPipeline pipeline;
  const IPipelineLayoutProvider* layout;
  ASSERT_TRUE(cache->ConfigurePipeline(shaders.vs, shaders.ps, Triangles(), 0, 0xF, ColorKey(), pipeline, layout));
  cache->Shutdown();
  EXPECT_EQ(cache->GetPipelineCount(), 0u);
  EXPECT_EQ(cache->GetWorkerThreadCount(), 0u);
  cache->Shutdown();
  EXPECT_EQ(cache->GetRetiredPipelineCount(), 0u);
}

}  // namespace
}  // namespace qel::gpu::vulkan

namespace qel::gpu::vulkan {
namespace {

class DrawIssuingTest : public testing::CommandProcessorFixture {};

TEST_F(DrawIssuingTest, FailureReportNamesTheStageWithTheRegisterFields) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanCommandProcessor& r = *processor_;
  r.WriteRegister(reg::RB_MODECONTROL, 4);
  r.WriteRegister(reg::VGT_DRAW_INITIATOR, (2u << 6) | (1u << 8));
  r.WriteRegister(reg::VGT_OUTPUT_PATH_CNTL, 1);
  r.WriteRegister(reg::VGT_HOS_CNTL, 2);
  qel::testing::LogCapture log;
  EXPECT_FALSE(processor_->IssueDraw(4, 3, nullptr, true));
  EXPECT_EQ(log.Count(log::kError, {"Vulkan IssueDraw failed at missing_vertex_shader (prim_type=4, index_count=3, "
                                    "source_select=2, major_mode=1, explicit_major=true, path_select=1, "
                                    "tess_mode=2, edram_mode=4)"}),
            1);
  // A copy mode draw is a resolve: without a resolve rectangle the resolve
  // fails, and the draw path reports nothing.
  r.WriteRegister(reg::RB_MODECONTROL, 6);
  EXPECT_FALSE(processor_->IssueDraw(4, 3, nullptr, false));
  EXPECT_EQ(log.Count(log::kError, {"Unsupported resolve vertex buffer format"}), 1);
  EXPECT_EQ(log.Count(log::kError, {"Vulkan IssueDraw failed"}), 1);
}

TEST_F(DrawIssuingTest, LoadShaderGoesThroughThePipelineCache) {
  ASSERT_TRUE(processor_->SetupContext());
  auto words = gpu::testing::AssembleUcodeBigEndian(
      UcodeText().Cf("      exece", {UcodeText::Line("max oC0, c0, c0")}).Build(), ShaderType::kPixel);
  ASSERT_TRUE(words.has_value());
  Shader* a = processor_->LoadShader(uint32_t(ShaderType::kPixel), 0, words->data(), uint32_t(words->size()));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(processor_->LoadShader(uint32_t(ShaderType::kPixel), 64, words->data(), uint32_t(words->size())), a);
  EXPECT_EQ(processor_->pipeline_cache()->LoadShader(ShaderType::kPixel, words->data(), uint32_t(words->size())), a);
}

}  // namespace
}  // namespace qel::gpu::vulkan
