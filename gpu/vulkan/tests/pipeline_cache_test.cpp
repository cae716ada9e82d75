/*
 * Tests the graphics pipeline cache from shader loading to the files that carry pipelines over to
 * the next start. Most tests call Setup for a context with a chosen number of workers, Shaders for
 * a translated pair's inputs, and ConfigurePipeline as a draw would. Failures are made by swapping
 * entries of the device's function table for stubs, which are put back before the test goes on.
 * The storage tests add a temporary folder and Restart, which replaces the command processor, so
 * pointers from the old cache must not be used after it. The last tests go through the command
 * processor's own draw and shader entry points.
 */
#include "gpu/vulkan/vulkan_pipeline_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "gpu/core/pipeline_precompile_tracker.h"
#include "runtime/base/hash.h"
#include "runtime/base/testing/files.h"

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
  // The settings go in before the context is set up, since that is when the cache and its workers
  // are made. The checks here are not fatal because the function returns a value; callers assert
  // on the pointer instead.
  VulkanPipelineCache* Setup(int32_t threads, bool async) {
    EXPECT_TRUE(driver_.vulkan_settings().pipeline_creation_threads.Set(threads));
    EXPECT_TRUE(driver_.async_shader_compilation.Set(async));
    EXPECT_TRUE(processor_->SetupContext());
    VulkanPipelineCache* cache = processor_->pipeline_cache();
    EXPECT_NE(cache, nullptr);
    VulkanCommandProcessor& r = *processor_;
    // Mode 4 is ordinary drawing; mode 6 would turn a draw into a resolve. Pipeline descriptions
    // are built from the registers, so these have to be written before any draw.
    r.WriteRegister(reg::RB_MODECONTROL, 4);
    r.WriteRegister(reg::RB_SURFACE_INFO, 80);
    r.WriteRegister(reg::VGT_DRAW_INITIATOR, 4);
    return cache;
  }

  // Assembles the text into big-endian microcode, the order in which guest memory holds it, and
  // loads it with a count in words, not bytes. Returns null when the text does not assemble.
  VulkanShader* Load(VulkanPipelineCache& cache, const std::string& text, ShaderType type) {
    auto words = gpu::testing::AssembleUcodeBigEndian(text, type);
    EXPECT_TRUE(words.has_value());
    if (!words) return nullptr;
    return cache.LoadShader(type, words->data(), uint32_t(words->size()));
  }

  // A vertex shader and a pixel shader writing color 0 (`variant` changes the
  // pixel shader's constant, giving another shader).
  struct Pair {
    // Both pointers are null when either shader failed to load, so testing one is enough.
    VulkanShader::VulkanTranslation* vs;
    VulkanShader::VulkanTranslation* ps;
  };
  // The vertex shader text is the same for every variant, so repeated calls share one vertex
  // shader while the pixel shaders differ: variant 1 reads c1 in place of c0.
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
    // Analysis comes before the modifications, which are worked out from what the analysis found
    // in the microcode and from the current registers.
    cache.AnalyzeShaderMicrocode(*vs);
    cache.AnalyzeShaderMicrocode(*ps);
    const uint64_t vm = cache.GetCurrentVertexShaderModification(*vs, Shader::HostVertexShaderType::kVertex, 0, false);
    const uint64_t pm = cache.GetCurrentPixelShaderModification(*ps, 0, 16, 0);
    // The translation objects are made here but not translated; ConfigurePipeline or
    // TranslateShadersIfNeeded does that.
    return {static_cast<VulkanShader::VulkanTranslation*>(vs->GetOrCreateTranslation(vm)),
            static_cast<VulkanShader::VulkanTranslation*>(ps->GetOrCreateTranslation(pm))};
  }

  // The other fields stay zero, which means an untessellated draw.
  static PrimitiveProcessor::ProcessingResult Triangles() {
    PrimitiveProcessor::ProcessingResult result{};
    result.guest_primitive_type = PrimitiveType::kTriangleList;
    result.host_primitive_type = PrimitiveType::kTriangleList;
    return result;
  }

  // A render pass with color target 0 in format 0, matching the pixel shaders here, which write
  // oC0.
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
  // A hash given by the caller is believed without being computed from the words, so these two
  // zero words return the earlier shader. Without it they are hashed and become a shader of their
  // own.
  EXPECT_EQ(cache->LoadShader(ShaderType::kPixel, words, 2, a->GetUcodeDataHash()), a);
  EXPECT_NE(cache->LoadShader(ShaderType::kPixel, words, 2), a);
}

TEST_F(PipelineCacheTest, SynchronousCreationReusesTheLastPipeline) {
  // Asynchronous compilation is on but there are no workers, so creation has to happen inside the
  // call.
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
  // The same state again must give the same handle and layout without a second entry, as the count
  // of 1 confirms.
  ASSERT_TRUE(cache->ConfigurePipeline(shaders.vs, shaders.ps, Triangles(), 0, 0xF, ColorKey(), again,
                                       layout_again));
  EXPECT_EQ(again, pipeline);
  EXPECT_EQ(layout_again, layout);
  EXPECT_EQ(cache->GetPipelineCount(), 1u);
  EXPECT_FALSE(cache->IsCreatingPipelines());

  // A triangle fan cannot be described: the draw is dropped.
  PrimitiveProcessor::ProcessingResult fan = Triangles();
  fan.host_primitive_type = PrimitiveType::kTriangleFan;
  // The refusal must also leave no half-made entry in the cache.
  EXPECT_FALSE(cache->ConfigurePipeline(shaders.vs, shaders.ps, fan, 0, 0xF, ColorKey(), again, layout_again));
  EXPECT_EQ(cache->GetPipelineCount(), 1u);
}

TEST_F(PipelineCacheTest, ArgumentGatheringReasons) {
  VulkanPipelineCache* cache = Setup(0, false);
  ASSERT_NE(cache, nullptr);
  Pair shaders = Shaders(*cache);
  ASSERT_NE(shaders.vs, nullptr);
  // Without this, every description would stop at the missing vertex shader translation and the
  // later reasons could not be reached.
  ASSERT_TRUE(cache->TranslateShadersIfNeeded(shaders.vs, shaders.ps));
  // A description of a real draw that succeeds as it stands. Each case changes one thing in a
  // copy, so the reason reported belongs to that change.
  PipelineDescription base;
  ASSERT_TRUE(cache->GetCurrentStateDescription(shaders.vs, shaders.ps, Triangles(), 0, 0xF, ColorKey(), base));
  VulkanPipelineCache::CachedPipeline entry;
  struct Case {
    const char* reason;
    // The edits capture nothing, so plain function pointers can hold them.
    void (*edit)(PipelineDescription&);
    bool for_placeholder;
    // When false the call gets a null entry, which has a reason of its own.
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
      // A rectangle list's geometry shader is made for it.
      {nullptr, [](PipelineDescription& d) { d.SetField(0, 2, 2); }, false, true},
  };
  for (const Case& c : cases) {
    PipelineDescription d = base;
    c.edit(d);
    VulkanPipelineCache::PipelineCreationArguments args;
    // On success the reason must be overwritten as well; if it kept this text, the comparison
    // below would fail.
    const char* reason = "unset";
    const bool ok = cache->TryGetPipelineCreationArgumentsForDescription(d, c.has_entry ? &entry : nullptr, args,
                                                                        c.for_placeholder, &reason);
    EXPECT_EQ(ok, c.reason == nullptr) << (c.reason ? c.reason : "success");
    EXPECT_EQ(std::string(reason ? reason : ""), std::string(c.reason ? c.reason : ""));
    if (ok) {
      // The arguments refer to the caller's entry, and a placeholder's have no pixel shader of the
      // draw, even if its hash is unknown.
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
  // Four different pixel shaders need four pipelines, so the two workers have a queue to get
  // through.
  for (uint32_t i = 0; i < 4; ++i) {
    Pair shaders = Shaders(*cache, i);
    ASSERT_NE(shaders.ps, nullptr);
    VkPipeline pipeline;
    const IPipelineLayoutProvider* layout;
    VulkanPipelineCache::CachedPipeline* entry = nullptr;
    ASSERT_TRUE(cache->ConfigurePipeline(shaders.vs, shaders.ps, Triangles(), 0, 0xF, ColorKey(), pipeline, layout,
                                         &entry));
    // The draw gets a usable pipeline whether or not a worker has finished the real one.
    EXPECT_NE(pipeline, VK_NULL_HANDLE);
    entries.push_back(entry);
  }
  // Returns once the queue is empty, so from here on no entry may still hold a placeholder.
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
  // False leaves the retired pipelines alone because the submission that uses them may still be
  // running; destroying a pipeline in use breaks Vulkan's rules. True releases them all.
  cache->ReleaseRetiredPipelines(false);
  EXPECT_EQ(cache->GetRetiredPipelineCount(), entries.size());
  cache->ReleaseRetiredPipelines(true);
  EXPECT_EQ(cache->GetRetiredPipelineCount(), 0u);
}

// Lets the first pipeline creation through and fails the others.
PFN_vkCreateGraphicsPipelines g_real_create_pipelines = nullptr;
// Atomic because a worker thread makes the second call while the test thread makes the first.
std::atomic<int> g_pipeline_creations{0};
// The first call makes the placeholder on the drawing thread; the next one is the real pipeline
// and fails.
VKAPI_ATTR VkResult VKAPI_CALL CreateFirstPipelineOnly(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                        const VkGraphicsPipelineCreateInfo* infos,
                                                        const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
  // fetch_add gives the value before the addition, so the first caller sees 0 and passes.
  if (g_pipeline_creations.fetch_add(1) > 0) return VK_ERROR_OUT_OF_HOST_MEMORY;
  return g_real_create_pipelines(device, cache, count, infos, allocator, pipelines);
}

TEST_F(PipelineCacheTest, FailedRealCreationKeepsThePlaceholder) {
  VulkanPipelineCache* cache = Setup(1, true);
  ASSERT_NE(cache, nullptr);
  Pair shaders = Shaders(*cache);
  ASSERT_TRUE(cache->TranslateShadersIfNeeded(shaders.vs, shaders.ps));
  // The real function is kept before the table is changed, as the stub calls it for the first
  // pipeline.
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
  // Waits for the worker's failed attempt. The table must not be put back earlier, or that attempt
  // might succeed.
  cache->EndSubmission();
  device().functions.vkCreateGraphicsPipelines = g_real_create_pipelines;
  bool placeholder = true;
  VulkanPipelineCache::GetPipelineAndLayout(entry, pipeline, layout, &placeholder);
  // The placeholder is the final pipeline and nothing was retired.
  EXPECT_EQ(pipeline, placeholder_pipeline);
  // The entry keeps its pipeline but is no longer marked as a placeholder, so nothing goes on
  // waiting for a replacement and the handle is not retired while still in use.
  EXPECT_FALSE(placeholder);
  EXPECT_NE(layout, nullptr);
  EXPECT_EQ(cache->GetRetiredPipelineCount(), 0u);
  // The result -1 is VK_ERROR_OUT_OF_HOST_MEMORY, returned by the stub. A count of 1 shows that
  // the failed creation was not tried again.
  EXPECT_EQ(log.Count(log::kError, {"VulkanPipelineCache: vkCreateGraphicsPipelines failed (result=-1"}), 1);
}

TEST_F(PipelineCacheTest, DrawWithoutPixelShaderGetsNoPlaceholder) {
  VulkanPipelineCache* cache = Setup(2, true);
  ASSERT_NE(cache, nullptr);
  Pair shaders = Shaders(*cache);
  VkPipeline pipeline;
  const IPipelineLayoutProvider* layout;
  VulkanPipelineCache::CachedPipeline* entry = nullptr;
  // With no pixel shader there is nothing slow to stand in for, so the pipeline is made during the
  // call despite the two workers. The color mask and render pass key are 0 as there is no color
  // output.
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
  // The first call ends the worker and drops the pipelines; the second has to find nothing left
  // and do no harm. The fixture may shut the cache down once more at its end.
  cache->Shutdown();
  EXPECT_EQ(cache->GetPipelineCount(), 0u);
  EXPECT_EQ(cache->GetWorkerThreadCount(), 0u);
  cache->Shutdown();
  EXPECT_EQ(cache->GetRetiredPipelineCount(), 0u);
}

TEST_F(PipelineCacheTest, GeneratedShadersForDescriptions) {
  VulkanPipelineCache* cache = Setup(0, false);
  ASSERT_NE(cache, nullptr);
  Pair shaders = Shaders(*cache);
  VkPipeline pipeline;
  const IPipelineLayoutProvider* layout;
  // Point, rectangle and quad lists get their geometry shaders.
  for (PrimitiveType type : {PrimitiveType::kPointList, PrimitiveType::kRectangleList, PrimitiveType::kQuadList}) {
    PrimitiveProcessor::ProcessingResult primitive = Triangles();
    primitive.guest_primitive_type = primitive.host_primitive_type = type;
    EXPECT_TRUE(cache->ConfigurePipeline(shaders.vs, shaders.ps, primitive, 0, 0xF, ColorKey(), pipeline, layout))
        << uint32_t(type);
  }
  // Key 1 is a point list with no interpolators, clip planes or flags.
  EXPECT_NE(cache->GetGeometryShader(1), VK_NULL_HANDLE);

  // A tessellated draw: the guest vertex shader runs as the evaluation stage
  // behind the generated vertex and control shaders.
  VulkanShader& vs = static_cast<VulkanShader&>(shaders.vs->GetShader());
  for (uint32_t mode : {1u, 2u}) {
    // Each mode gets a host type that has control points in it: type 3 has 3 in mode 1, and type 4
    // has 3 in mode 2.
    const auto host_type = Shader::HostVertexShaderType(mode == 2 ? 4 : 3);
    // Written before the modification is asked for, so the register and the tessellation_mode
    // field below describe the same draw.
    processor_->WriteRegister(reg::VGT_HOS_CNTL, mode);
    const uint64_t vm = cache->GetCurrentVertexShaderModification(vs, host_type, 0, false);
    auto* domain = static_cast<VulkanShader::VulkanTranslation*>(vs.GetOrCreateTranslation(vm));
    PrimitiveProcessor::ProcessingResult primitive = Triangles();
    primitive.host_vertex_shader_type = uint32_t(host_type);
    primitive.tessellation_mode = mode;
    EXPECT_TRUE(cache->ConfigurePipeline(domain, shaders.ps, primitive, 0, 0xF, ColorKey(), pipeline, layout))
        << mode;
  }
  // False is the vertex shader for indexed patches and true the adaptive one; the two modes above
  // need one each.
  EXPECT_NE(cache->GetTessellationVertexShader(false), VK_NULL_HANDLE);
  EXPECT_NE(cache->GetTessellationVertexShader(true), VK_NULL_HANDLE);
  EXPECT_NE(cache->GetTessellationControlShader(3, 1), VK_NULL_HANDLE);
  EXPECT_NE(cache->GetTessellationControlShader(4, 2), VK_NULL_HANDLE);
  // Type 3 has no control points in mode 2, so there is no shader to make and null is the right
  // answer.
  EXPECT_EQ(cache->GetTessellationControlShader(3, 2), VK_NULL_HANDLE);

  // Host type 3 in adaptive mode has no control points.
  PipelineDescription patches;
  {
    // The description itself can be made for this combination; it is refused later, when the
    // creation arguments are gathered. VGT_HOS_CNTL still holds 2 from the loop.
    const uint64_t vm = cache->GetCurrentVertexShaderModification(vs, Shader::HostVertexShaderType(3), 0, false);
    auto* domain = static_cast<VulkanShader::VulkanTranslation*>(vs.GetOrCreateTranslation(vm));
    ASSERT_TRUE(cache->TranslateShadersIfNeeded(domain, shaders.ps));
    PrimitiveProcessor::ProcessingResult primitive = Triangles();
    primitive.host_vertex_shader_type = 3;
    primitive.tessellation_mode = 2;
    ASSERT_TRUE(cache->GetCurrentStateDescription(domain, shaders.ps, primitive, 0, 0xF, ColorKey(), patches));
  }
  VulkanPipelineCache::CachedPipeline entry;
  VulkanPipelineCache::PipelineCreationArguments args;
  const char* reason = nullptr;
  EXPECT_FALSE(cache->TryGetPipelineCreationArgumentsForDescription(patches, &entry, args, false, &reason));
  // The translation is valid, so the reason has to be the control point count and not an earlier
  // check.
  EXPECT_STREQ(reason, "tessellation_patch_control_points_zero");
}

// Fails every shader module creation.
PFN_vkCreateShaderModule g_real_create_module = nullptr;
// Counts the attempts to create a module, which tells a remembered failure from a repeated one.
std::atomic<int> g_module_creations{0};
VKAPI_ATTR VkResult VKAPI_CALL FailModules(VkDevice, const VkShaderModuleCreateInfo*, const VkAllocationCallbacks*,
                                           VkShaderModule*) {
  g_module_creations.fetch_add(1);
  return VK_ERROR_OUT_OF_HOST_MEMORY;
}

// Each getter is called twice. A failed shader is kept as null, so the second call answers from
// the cache; otherwise every draw would compile and log again.
TEST_F(PipelineCacheTest, FailedGeneratedShadersAreNotRetried) {
  VulkanPipelineCache* cache = Setup(0, false);
  ASSERT_NE(cache, nullptr);
  g_real_create_module = device().functions.vkCreateShaderModule;
  g_module_creations = 0;
  device().functions.vkCreateShaderModule = FailModules;
  qel::testing::LogCapture log;
  EXPECT_EQ(cache->GetTessellationControlShader(3, 1), VK_NULL_HANDLE);
  EXPECT_EQ(cache->GetTessellationControlShader(3, 1), VK_NULL_HANDLE);
  // Key 9 is a point list with two interpolators: 1 | (2 << 2).
  EXPECT_EQ(cache->GetGeometryShader(9), VK_NULL_HANDLE);
  EXPECT_EQ(cache->GetGeometryShader(9), VK_NULL_HANDLE);
  EXPECT_EQ(cache->GetTessellationVertexShader(true), VK_NULL_HANDLE);
  EXPECT_EQ(cache->GetTessellationVertexShader(true), VK_NULL_HANDLE);
  // Key 0x23 has no control points: stored as null without compiling.
  EXPECT_EQ(cache->GetTessellationControlShader(3, 2), VK_NULL_HANDLE);
  device().functions.vkCreateShaderModule = g_real_create_module;
  // One attempt each for the control, geometry and adaptive vertex shader. The repeated calls and
  // the combination without control points add none.
  EXPECT_EQ(g_module_creations.load(), 3);
  EXPECT_EQ(log.Count(log::kError, {"Failed to create tessellation control shader module 0x00000013"}), 1);
  EXPECT_EQ(log.Count(log::kError, {"Failed to create the primitive type geometry shader 0x00000009"}), 1);
  EXPECT_EQ(log.Count(log::kError, {"Failed to create tessellation adaptive vertex shader module"}), 1);
}

// Storage: files under a temporary root.
class PipelineStorageTest : public PipelineCacheTest {
 protected:
  // Part of both file names, so a title finds just its own shaders and pipelines.
  static constexpr uint32_t kTitle = 0x4D5307E6;
  std::filesystem::path Folder() const { return root_.path() / "shaders" / "shareable"; }
  std::filesystem::path ShaderFile() const { return Folder() / ShaderStorageFileName(kTitle); }
  // The name also depends on the render target path, as descriptions made for one path don't fit
  // another.
  std::filesystem::path PipelineFile() const {
    return Folder() / PipelineStorageFileName(kTitle, RenderTargetPath::kHostRenderTargets);
  }
  // Waits until the writer has made the file this long.
  static bool WaitForSize(const std::filesystem::path& path, uint64_t size) {
    for (int i = 0; i < 500; ++i) {
      std::error_code error;
      if (std::filesystem::file_size(path, error) == size && !error) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // A new command processor and pipeline cache, as at the next start.
  VulkanPipelineCache* Restart() {
    // The old context is shut down first because make_unique builds the new processor before the
    // assignment destroys the old one.
    processor_->ShutdownContext();
    processor_ = std::make_unique<VulkanCommandProcessor>(driver_, TitleInfo{}, *guest_memory_, watch_, interrupts_);
    return Setup(0, false);
  }
  // A stored pipeline is 68 bytes: an 8-byte XXH3 hash of the description, then the description. A
  // bad hash differs in its lowest bit, so the description stays intact and just the check fails.
  static std::string Record(const PipelineDescription& d, bool good_hash = true) {
    std::string record(kStoredPipelineDescriptionSize, '\0');
    const uint64_t hash = HashXXH3(&d, sizeof(d)) ^ (good_hash ? 0 : 1);
    std::memcpy(record.data(), &hash, 8);
    std::memcpy(record.data() + 8, &d, sizeof(d));
    return record;
  }
  // Twelve bytes: four of magic, the render target path kind as a 32-bit number, and four more
  // fixed bytes. Kind 0 is the one that PipelineFile is opened with.
  static std::string PipelineHeader(uint32_t kind) {
    std::string header = "XEPS";
    header.append(reinterpret_cast<const char*>(&kind), 4);
    header += std::string("\x20\x26\x02\x28", 4);
    return header;
  }
  // A 12-byte head and then the microcode: the hash in 8 bytes, then a word with the shader type
  // in bit 31 and the word count below it. hash_xor spoils the hash, and count_override claims
  // another length than the words that follow; 0 leaves either correct.
  static std::string ShaderRecord(uint32_t type_bit, const std::vector<uint32_t>& words, uint64_t hash_xor = 0,
                                  uint32_t count_override = 0) {
    std::string record(12, '\0');
    const uint64_t hash = HashXXH3(words.data(), words.size() * 4) ^ hash_xor;
    const uint32_t word = (type_bit << 31) | (count_override ? count_override : uint32_t(words.size()));
    std::memcpy(record.data(), &hash, 8);
    std::memcpy(record.data() + 8, &word, 4);
    record.append(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    return record;
  }
  // The description of a triangle draw with the fixture's shader pair.
  bool Description(VulkanPipelineCache& cache, PipelineDescription& d) {
    // Needs a cache from Setup, as the description takes in the registers written there. It is a
    // plain value and stays usable after Restart.
    Pair shaders = Shaders(cache);
    return shaders.vs && cache.TranslateShadersIfNeeded(shaders.vs, shaders.ps) &&
           cache.GetCurrentStateDescription(shaders.vs, shaders.ps, Triangles(), 0, 0xF, ColorKey(), d);
  }
  // Eight bytes, so the first shader record starts at offset 8.
  static inline const std::string kShaderHeader = std::string("XESH\x20\x26\x10\x17", 8);

  // Belongs to the test and not to the processor, so the files are still there after Restart.
  qel::testing::TempFolder root_;
};

TEST_F(PipelineStorageTest, RoundTripRecreatesThePipelinesBeforeTheFirstDraw) {
  VulkanPipelineCache* cache = Setup(0, false);
  ASSERT_NE(cache, nullptr);
  cache->InitializeShaderStorage(root_.path(), kTitle, false);
  ASSERT_TRUE(cache->IsStorageOpen());
  // Opening the storage writes both headers at once, before any shader or pipeline exists.
  EXPECT_EQ(qel::testing::ReadFile(ShaderFile()), kShaderHeader);
  EXPECT_EQ(qel::testing::ReadFile(PipelineFile()), PipelineHeader(0));
  // One vertex shader used by two new pipelines is written once.
  Pair first = Shaders(*cache, 0), second = Shaders(*cache, 1);
  VkPipeline pipeline;
  const IPipelineLayoutProvider* layout;
  ASSERT_TRUE(cache->ConfigurePipeline(first.vs, first.ps, Triangles(), 0, 0xF, ColorKey(), pipeline, layout));
  ASSERT_TRUE(cache->ConfigurePipeline(second.vs, second.ps, Triangles(), 0, 0xF, ColorKey(), pipeline, layout));
  // Pipelines are handed to the writer thread by the end of the submission, so the files are
  // looked at after it and with a wait.
  cache->EndSubmission();
  const auto record_size = [](const VulkanShader::VulkanTranslation* t) {
    return 12 + 4 * uint64_t(t->GetShader().GetUcodeDwordCount());
  };
  // The header, one vertex shader and two pixel shaders. A second copy of the vertex shader would
  // make the file longer and the wait would fail.
  EXPECT_TRUE(WaitForSize(ShaderFile(), 8 + record_size(first.vs) + record_size(first.ps) + record_size(second.ps)));
  // 12 bytes of header and two records: 12 + 2 * 68 = 148.
  EXPECT_TRUE(WaitForSize(PipelineFile(), 12 + 2 * 68));
  // Copied now, because Restart destroys the shader that first.vs belongs to.
  const uint64_t vs_hash = first.vs->GetShader().GetUcodeDataHash();

  cache = Restart();
  ASSERT_NE(cache, nullptr);
  // The tracker belongs to the driver, so it outlives the processor that Restart replaced.
  PipelinePrecompileTracker& tracker = driver_.GetPipelinePrecompileTracker();
  tracker.Reset(true, 0);
  std::vector<uint8_t> phases;
  std::mutex phases_lock;
  UniqueGuard subscription = tracker.Subscribe([&](const PipelinePrecompileProgress& progress) {
    std::lock_guard lock(phases_lock);
    // Progress comes many times within a phase; repeats are folded so that the order of phases can
    // be compared. The lock is there because the callback may run on another thread than the
    // check.
    if (phases.empty() || phases.back() != progress.phase) phases.push_back(progress.phase);
  });
  // The title start waits for the stored pipelines.
  std::atomic<bool> started{false};
  // Begins to wait before the storage is opened. The join below returns once loading has let the
  // title start, so a load that forgot to finish would hang here.
  std::jthread title([&](std::stop_token stop) { started = tracker.WaitForTitleStart(stop); });
  qel::testing::LogCapture log;
  cache->InitializeShaderStorage(root_.path(), kTitle, false);
  title.join();
  EXPECT_TRUE(started.load());
  // Three shaders and two pipelines, as many as were written, and all made before any draw.
  EXPECT_EQ(cache->storage_load_report().shaders_loaded, 3u);
  EXPECT_EQ(cache->storage_load_report().pipelines_created, 2u);
  EXPECT_EQ(cache->GetPipelineCount(), 2u);
  EXPECT_EQ(log.Count(log::kInfo, {"Created 2 graphics pipelines from Vulkan storage (2 requested)"}), 1);
  {
    std::lock_guard lock(phases_lock);
    // Translation ends before creation begins, and the finished phase comes last.
    EXPECT_EQ(phases, (std::vector<uint8_t>{PipelinePrecompileProgress::kTranslating,
                                             PipelinePrecompileProgress::kCreating,
                                             PipelinePrecompileProgress::kFinished}));
  }
  // The first draw finds its pipeline made; nothing new is written.
  first = Shaders(*cache, 0);
  EXPECT_EQ(first.vs->GetShader().GetUcodeDataHash(), vs_hash);
  ASSERT_TRUE(cache->ConfigurePipeline(first.vs, first.ps, Triangles(), 0, 0xF, ColorKey(), pipeline, layout));
  // The draw matched an entry made from storage; a third pipeline would mean that the stored
  // description differs from the live one.
  EXPECT_EQ(cache->GetPipelineCount(), 2u);
  cache->EndSubmission();
  // Closing ends the writer, so a record that was queued by mistake would be in the file when its
  // size is read.
  cache->ShutdownShaderStorage();
  EXPECT_EQ(std::filesystem::file_size(PipelineFile()), 12u + 2 * 68);
}

// Fails each creation, with no state and no exception for the first call.
VKAPI_ATTR VkResult VKAPI_CALL FailEveryPipeline(VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo*,
                                                 const VkAllocationCallbacks*, VkPipeline*) {
  return VK_ERROR_OUT_OF_HOST_MEMORY;
}

TEST_F(PipelineStorageTest, OnlyCreatedPipelinesAreStored) {
  VulkanPipelineCache* cache = Setup(0, false);
  ASSERT_NE(cache, nullptr);
  cache->InitializeShaderStorage(root_.path(), kTitle, false);
  ASSERT_TRUE(cache->IsStorageOpen());
  Pair shaders = Shaders(*cache);
  VkPipeline pipeline;
  const IPipelineLayoutProvider* layout;
  // Kept locally because this stub does not call the real function.
  const auto create = device().functions.vkCreateGraphicsPipelines;
  device().functions.vkCreateGraphicsPipelines = FailEveryPipeline;
  qel::testing::LogCapture log;
  // A failed pipeline is not remembered: each of the five draws tries again and logs one error.
  // Generated shaders, by contrast, are kept as failed.
  for (int draw = 0; draw < 5; ++draw) {
    EXPECT_FALSE(cache->ConfigurePipeline(shaders.vs, shaders.ps, Triangles(), 0, 0xF, ColorKey(), pipeline, layout));
    cache->EndSubmission();
  }
  device().functions.vkCreateGraphicsPipelines = create;
  EXPECT_EQ(log.Count(log::kError, {"VulkanPipelineCache: vkCreateGraphicsPipelines failed"}), 5);
  // The shaders are stored once; the description only when it made a pipeline.
  const uint64_t shaders_size = 8 + 2 * 12 + 4 * uint64_t(shaders.vs->GetShader().GetUcodeDwordCount() +
                                                          shaders.ps->GetShader().GetUcodeDwordCount());
  EXPECT_TRUE(WaitForSize(ShaderFile(), shaders_size));
  EXPECT_EQ(std::filesystem::file_size(PipelineFile()), 12u);
  // With creation working again, the same state makes a pipeline, and now its description is
  // stored.
  ASSERT_TRUE(cache->ConfigurePipeline(shaders.vs, shaders.ps, Triangles(), 0, 0xF, ColorKey(), pipeline, layout));
  cache->EndSubmission();
  EXPECT_TRUE(WaitForSize(PipelineFile(), 12 + 68));
  cache->ShutdownShaderStorage();
  // Read again after closing, when nothing is left in the writer's queue: 12 + 68 = 80 bytes, and
  // the shader file has not grown.
  EXPECT_EQ(std::filesystem::file_size(PipelineFile()), 12u + 68);
  EXPECT_EQ(std::filesystem::file_size(ShaderFile()), shaders_size);
}

TEST_F(PipelineStorageTest, DamagedFiles) {
  VulkanPipelineCache* cache = Setup(0, false);
  ASSERT_NE(cache, nullptr);
  PipelineDescription base;
  ASSERT_TRUE(Description(*cache, base));
  // Each record gets a vertex shader hash of its own. Such a record is valid and stays in the
  // file, but no loaded shader matches it, so no pipeline is made.
  const auto numbered = [&](uint32_t i) {
    PipelineDescription d = base;
    d.vertex_shader_hash += i + 1;  // unknown shaders: kept, never created
    return d;
  };
  std::string ten;
  // Record 3 is unsupported and record 7 has a bad hash. Reading stops at 7, so 7, 8 and 9 count
  // as corrupted, 6 of the first seven are kept, and the file is cut to 12 + 7 * 68 = 488 bytes.
  for (uint32_t i = 0; i < 10; ++i) {
    PipelineDescription d = numbered(i);
    // Changed before the hash is computed, so the record is intact and is refused for its content
    // alone.
    if (i == 3) d.SetField(2, 3, 5);  // a triangle fan: unsupported
    ten += Record(d, i != 7);
  }
  const auto out_of_range = [&](uint64_t host_type, uint64_t clip_planes) {
    PipelineDescription d = base;
    // Replaces the host vertex shader type in bits 32-35 and the clip plane count in bits 25-27
    // and leaves the rest. The hash is made afterwards, so these records pass it and must be
    // caught by the range checks.
    d.vertex_shader_modification = (d.vertex_shader_modification & ~((0xFull << 32) | (7ull << 25))) |
                                   (host_type << 32) | (clip_planes << 25);
    return Record(d);
  };
  const std::vector<uint32_t> words = {0x12345678, 0x9ABCDEF0, 0x0F1E2D3C};
  // Header, record head and three words: 8 + 12 + 12 = 32 bytes.
  const uint64_t one_shader = 8 + 12 + 12;
  // File contents to start from, then the expected load report, then both file sizes after
  // closing.
  struct Case {
    const char* name;
    std::string pipelines, shaders;
    uint32_t kept, unsupported, corrupted, shaders_loaded;
    uint64_t pipeline_size, shader_size;
    // Set where the header itself is replaced; left empty, the first 12 bytes must stay as they
    // were given.
    std::string pipeline_head = "";
  };
  // Damage cuts a file back to its last good record: 67 stray bytes, one short of a record,
  // vanish, and a bad second shader takes the good third one with it. Unsupported pipelines are
  // different and stay, so four of them and a kept one give 12 + 5 * 68 = 352. A wrong header or
  // path kind empties the file and writes a new header. A shader of zero words is valid and counts
  // as loaded.
  const Case cases[] = {
      {"header only", PipelineHeader(0), kShaderHeader, 0, 0, 0, 0, 12, 8},
      {"partial record", PipelineHeader(0) + std::string(67, 'x'), kShaderHeader, 0, 0, 0, 0, 12, 8},
      {"other path kind", PipelineHeader(1) + Record(numbered(0)), kShaderHeader, 0, 0, 0, 0, 12, 8,
       PipelineHeader(0)},
      {"ten records", PipelineHeader(0) + ten, kShaderHeader, 6, 1, 3, 0, 12 + 7 * 68, 8},
      {"out-of-range fields",
       PipelineHeader(0) + out_of_range(8, 0) + out_of_range(7, 0) + out_of_range(12, 0) + out_of_range(0, 7) +
           Record(numbered(0)),
       kShaderHeader, 1, 4, 0, 0, 12 + 5 * 68, 8},
      {"empty files", "", "", 0, 0, 0, 0, 12, 8, PipelineHeader(0)},
      {"bad second shader", PipelineHeader(0),
       kShaderHeader + ShaderRecord(0, words) + ShaderRecord(1, {1, 2}, 1) + ShaderRecord(1, {3}), 0, 0, 0, 1, 12,
       one_shader},
      {"zero-word shader", PipelineHeader(0), kShaderHeader + ShaderRecord(1, {}), 0, 0, 0, 1, 12, 8 + 12},
      {"huge word count", PipelineHeader(0), kShaderHeader + ShaderRecord(0, words, 0, 0x7FFFFFFF), 0, 0, 0, 0, 12, 8},
      {"bad shader header", PipelineHeader(0), "XESH\x20\x26\x10\x18" + ShaderRecord(0, words), 0, 0, 0, 0, 12, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new processor for each case, so that no shader or pipeline of the last one is counted.
    cache = Restart();
    ASSERT_NE(cache, nullptr);
    // Nothing has opened the storage yet, so the folder may not exist when the files are written.
    std::filesystem::create_directories(Folder());
    qel::testing::WriteFile(PipelineFile(), c.pipelines);
    qel::testing::WriteFile(ShaderFile(), c.shaders);
    cache->InitializeShaderStorage(root_.path(), kTitle, false);
    ASSERT_TRUE(cache->IsStorageOpen());
    const auto& report = cache->storage_load_report();
    EXPECT_EQ(report.kept, c.kept);
    EXPECT_EQ(report.unsupported, c.unsupported);
    EXPECT_EQ(report.corrupted, c.corrupted);
    EXPECT_EQ(report.shaders_loaded, c.shaders_loaded);
    // The kept records name vertex shaders that no file holds, so there is nothing to create.
    EXPECT_EQ(report.pipelines_created, 0u);
    // Sizes are read after closing, when truncation and new headers have reached the files.
    cache->ShutdownShaderStorage();
    EXPECT_EQ(std::filesystem::file_size(PipelineFile()), c.pipeline_size);
    EXPECT_EQ(std::filesystem::file_size(ShaderFile()), c.shader_size);
    const std::string pipelines = qel::testing::ReadFile(PipelineFile());
    EXPECT_EQ(pipelines.substr(0, 12), c.pipeline_head.empty() ? c.pipelines.substr(0, 12) : c.pipeline_head);
    EXPECT_EQ(qel::testing::ReadFile(ShaderFile()).substr(0, 8), kShaderHeader);
  }
}

// The shader record and the pipeline record both carry correct hashes, so the storage checks let
// them through and the broken microcode reaches analysis and translation.
TEST_F(PipelineStorageTest, DamagedMicrocodeFromTheShaderFile) {
  VulkanPipelineCache* cache = Setup(0, false);
  ASSERT_NE(cache, nullptr);
  PipelineDescription d;
  ASSERT_TRUE(Description(*cache, d));
  // Control flow words that jump and loop far outside the program, as one
  // stored vertex shader that a stored pipeline uses.
  std::vector<uint32_t> words(48);
  // Gives 0xFFFFFFFF, 0xFEFEFEFE, 0xFDFDFDFD and so on: a fixed pattern, so a failure repeats.
  for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(0xFFFFFFFFu - i * 0x01010101u);
  const std::string record = ShaderRecord(0, words);
  // Points the pipeline at the broken shader. Its own record is hashed later, in Record, and so
  // includes this change.
  d.vertex_shader_hash = HashXXH3(words.data(), words.size() * 4);
  cache = Restart();
  ASSERT_NE(cache, nullptr);
  std::filesystem::create_directories(Folder());
  qel::testing::WriteFile(PipelineFile(), PipelineHeader(0) + Record(d));
  qel::testing::WriteFile(ShaderFile(), kShaderHeader + record);
  cache->InitializeShaderStorage(root_.path(), kTitle, false);
  EXPECT_EQ(cache->storage_load_report().shaders_loaded, 1u);
  EXPECT_EQ(cache->storage_load_report().kept, 1u);
  // Either outcome is accepted, a pipeline or none; what matters is that the load comes to an end
  // and the storage closes.
  EXPECT_LE(cache->storage_load_report().pipelines_created, 1u);
  cache->ShutdownShaderStorage();
}

// The files the plug-in wrote for two draws when the format was last settled
// (gpu/core/tests/data/storage): the same draws write the same bytes, and the
// files load whole and stay as they are. CORVALE_WRITE_STORAGE_FIXTURES=1
// writes them anew.
TEST_F(PipelineStorageTest, StoredFilesMatchTheFixtures) {
  // The folder comes from a macro set by the build, so the files are found whatever the working
  // directory is.
  const std::filesystem::path fixtures = STORAGE_FIXTURES;
  const std::filesystem::path shader_fixture = fixtures / ShaderStorageFileName(kTitle);
  const std::filesystem::path pipeline_fixture =
      fixtures / PipelineStorageFileName(kTitle, RenderTargetPath::kHostRenderTargets);
  VulkanPipelineCache* cache = Setup(0, false);
  ASSERT_NE(cache, nullptr);
  cache->InitializeShaderStorage(root_.path(), kTitle, false);
  ASSERT_TRUE(cache->IsStorageOpen());
  // Variants 0 and 1 in this order: the records are compared byte for byte, so another order would
  // fail.
  Pair first = Shaders(*cache, 0), second = Shaders(*cache, 1);
  VkPipeline pipeline;
  const IPipelineLayoutProvider* layout;
  ASSERT_TRUE(cache->ConfigurePipeline(first.vs, first.ps, Triangles(), 0, 0xF, ColorKey(), pipeline, layout));
  ASSERT_TRUE(cache->ConfigurePipeline(second.vs, second.ps, Triangles(), 0, 0xF, ColorKey(), pipeline, layout));
  cache->EndSubmission();
  const auto record_size = [](const VulkanShader::VulkanTranslation* t) {
    return 12 + 4 * uint64_t(t->GetShader().GetUcodeDwordCount());
  };
  // Fatal, because files that were not written in full would be compared, or copied over the
  // fixtures, below.
  ASSERT_TRUE(WaitForSize(ShaderFile(), 8 + record_size(first.vs) + record_size(first.ps) + record_size(second.ps)));
  ASSERT_TRUE(WaitForSize(PipelineFile(), 12 + 2 * 68));
  cache->ShutdownShaderStorage();
  // Just the presence of the variable counts, whatever its value. The comparison after it then
  // passes by construction, so such a run proves nothing about the format.
  if (std::getenv("CORVALE_WRITE_STORAGE_FIXTURES")) {
    std::filesystem::create_directories(fixtures);
    qel::testing::WriteFile(shader_fixture, qel::testing::ReadFile(ShaderFile()));
    qel::testing::WriteFile(pipeline_fixture, qel::testing::ReadFile(PipelineFile()));
  }
  const std::string shaders = qel::testing::ReadFile(shader_fixture);
  const std::string pipelines = qel::testing::ReadFile(pipeline_fixture);
  // A difference means that files from earlier runs would no longer match: in a header, a record's
  // layout, a hash or a description's fields.
  EXPECT_EQ(qel::testing::ReadFile(ShaderFile()), shaders);
  EXPECT_EQ(qel::testing::ReadFile(PipelineFile()), pipelines);

  // The fixtures, as found at the next start.
  cache = Restart();
  ASSERT_NE(cache, nullptr);
  // Written before the storage opens, since opening is what reads them.
  qel::testing::WriteFile(ShaderFile(), shaders);
  qel::testing::WriteFile(PipelineFile(), pipelines);
  cache->InitializeShaderStorage(root_.path(), kTitle, false);
  EXPECT_EQ(cache->storage_load_report().shaders_loaded, 3u);
  // Both descriptions are kept and both become pipelines, which also needs all three shaders found
  // by hash.
  EXPECT_EQ(cache->storage_load_report().kept, 2u);
  EXPECT_EQ(cache->storage_load_report().pipelines_created, 2u);
  cache->ShutdownShaderStorage();
  // Loading and closing must not rewrite, reorder or cut files that are whole.
  EXPECT_EQ(qel::testing::ReadFile(ShaderFile()), shaders);
  EXPECT_EQ(qel::testing::ReadFile(PipelineFile()), pipelines);
}

}  // namespace
}  // namespace qel::gpu::vulkan

namespace qel::gpu::vulkan {
namespace {

// Has no setup of its own: each test calls SetupContext and writes the registers it needs.
class DrawIssuingTest : public testing::CommandProcessorFixture {};

TEST_F(DrawIssuingTest, FailureReportNamesTheStageWithTheRegisterFields) {
  ASSERT_TRUE(processor_->SetupContext());
  VulkanCommandProcessor& r = *processor_;
  r.WriteRegister(reg::RB_MODECONTROL, 4);
  // Source select 2 goes in bits 6-7 and major mode 1 in bit 8. The fields have distinct places in
  // the message below, so a mix-up shows.
  r.WriteRegister(reg::VGT_DRAW_INITIATOR, (2u << 6) | (1u << 8));
  r.WriteRegister(reg::VGT_OUTPUT_PATH_CNTL, 1);
  r.WriteRegister(reg::VGT_HOS_CNTL, 2);
  qel::testing::LogCapture log;
  // No vertex shader has been loaded, so the draw stops at that stage, after the registers for the
  // report can be read.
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
  // Still the one line from the first draw, so the failed resolve has added none.
  EXPECT_EQ(log.Count(log::kError, {"Vulkan IssueDraw failed"}), 1);
}

TEST_F(DrawIssuingTest, LoadShaderGoesThroughThePipelineCache) {
  ASSERT_TRUE(processor_->SetupContext());
  auto words = gpu::testing::AssembleUcodeBigEndian(
      UcodeText().Cf("      exece", {UcodeText::Line("max oC0, c0, c0")}).Build(), ShaderType::kPixel);
  ASSERT_TRUE(words.has_value());
  Shader* a = processor_->LoadShader(uint32_t(ShaderType::kPixel), 0, words->data(), uint32_t(words->size()));
  ASSERT_NE(a, nullptr);
  // The same microcode with another second argument, 64 in place of 0, gives the same shader: it
  // is found by content.
  EXPECT_EQ(processor_->LoadShader(uint32_t(ShaderType::kPixel), 64, words->data(), uint32_t(words->size())), a);
  // The pipeline cache returns the same object when asked directly, so the processor keeps no
  // separate set of shaders.
  EXPECT_EQ(processor_->pipeline_cache()->LoadShader(ShaderType::kPixel, words->data(), uint32_t(words->size())), a);
}

}  // namespace
}  // namespace qel::gpu::vulkan
