// The pipeline cache's storage with real files in a temporary storage root:
// what a title's earlier runs stored is read, translated and created when it
// attaches, damaged or foreign content is cut away, and what the title
// translates and creates afterwards is appended.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/registers.h"
#include "gpu/core/storage_files.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_pipeline_cache.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "runtime/base/hash.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace {

namespace fs = std::filesystem;
namespace reg = xenos::reg;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTitle = 0x4D5307E6;
constexpr const char* kVertex = "max oPos, r0, r0";
constexpr const char* kPixel = "max oC0, r0, r0";

Bytes FileBytes(const fs::path& path) {
  const std::string text = qel::testing::ReadFile(path);
  return Bytes(text.begin(), text.end());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  qel::testing::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Until `path` holds `size` bytes (the writer appends on its own thread).
bool AwaitFileSize(const fs::path& path, uintmax_t size) {
  for (int i = 0; i < 1000; ++i) {
    std::error_code error;
    if (fs::file_size(path, error) == size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A stored shader: its microcode as the guest holds it.
struct StoredShader {
  std::vector<uint32_t> words;
  bool pixel;
  uint64_t hash() const { return HashXXH3(words.data(), words.size() * 4); }
  std::span<const uint8_t> bytes() const { return {reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4}; }
  size_t record_size() const { return kShaderRecordHeaderSize + words.size() * 4; }
};

class D3D12PipelineStorageTest : public testing::D3D12CommandProcessorTest {
 protected:
  D3D12PipelineCache* Setup(int32_t threads, bool async = false) {
    EXPECT_TRUE(driver_.d3d12_settings().pipeline_creation_threads.Set(threads));
    EXPECT_TRUE(driver_.async_shader_compilation.Set(async));
    if (!SetupContext()) return nullptr;
    cache_ = processor_->GetPipelineCache();
    cache_->SetPipelineStateCreator([this](const PipelineBuildInfo&) -> ID3D12PipelineState* {
      ID3D12PipelineState* state = processor_->GetApplyGammaPipeline(false, false);
      state->AddRef();
      std::lock_guard lock(created_lock_);
      creators_.push_back(std::this_thread::get_id());
      return state;
    });
    // A triangle list drawn into a color target and depth.
    SetRegister(reg::RB_MODECONTROL, 4);
    SetRegister(reg::RB_SURFACE_INFO, 1280);
    SetRegister(reg::VGT_DRAW_INITIATOR, 4);
    primitive_.host_primitive_type = PrimitiveType::kTriangleList;
    return cache_;
  }
  void SetRegister(uint32_t index, uint32_t value) { driver_.GetRegisterFile().Set(index, value); }

  static StoredShader Ucode(const std::string& line, bool pixel) {
    const xenos::ShaderType type = pixel ? xenos::ShaderType::kPixel : xenos::ShaderType::kVertex;
    auto words = gpu::testing::AssembleUcodeBigEndian(gpu::testing::PixelUcode(line), type);
    EXPECT_TRUE(words.has_value()) << line;
    return {words ? *words : std::vector<uint32_t>{}, pixel};
  }
  D3D12Shader::D3D12Translation* Translation(const StoredShader& stored) {
    const xenos::ShaderType type = stored.pixel ? xenos::ShaderType::kPixel : xenos::ShaderType::kVertex;
    D3D12Shader* shader = cache_->LoadShader(type, stored.words.data(), uint32_t(stored.words.size()));
    cache_->AnalyzeShaderUcode(*shader);
    DXBCShaderTranslator& translator = cache_->GetTranslator();
    return static_cast<D3D12Shader::D3D12Translation*>(shader->GetOrCreateTranslation(
        stored.pixel ? translator.GetDefaultPixelShaderModification(0)
                     : translator.GetDefaultVertexShaderModification(0, Shader::HostVertexShaderType::kVertex)));
  }
  // The blending of draw `i`: no two give one description.
  void SetBlending(uint32_t i) {
    static constexpr uint32_t kFactors[] = {0, 1, 4, 5, 6, 7, 8, 9};
    SetRegister(reg::RB_BLENDCONTROL0, kFactors[i % 8] | kFactors[(i / 8) % 8] << 8 | ((i / 64) % 5) << 5);
  }
  // The descriptions of `count` draws of these shaders, then a cache that
  // has forgotten them (and the shaders), as at a title's next run.
  std::vector<PipelineDescription> Describe(const StoredShader& vertex, const StoredShader& pixel, uint32_t count) {
    D3D12Shader::D3D12Translation* vs = Translation(vertex);
    D3D12Shader::D3D12Translation* ps = Translation(pixel);
    EXPECT_TRUE(cache_->TranslateForDraw(*vs));
    EXPECT_TRUE(cache_->TranslateForDraw(*ps));
    std::vector<PipelineDescription> out;
    std::set<uint64_t> seen;
    const uint32_t formats[5] = {};
    for (uint32_t i = 0; i < count; ++i) {
      SetBlending(i);
      PipelineBuildInfo info;
      EXPECT_TRUE(cache_->GetCurrentStateDescription(*vs, ps, primitive_, 0, 0xF, 3, formats, info, false));
      EXPECT_TRUE(seen.insert(HashXXH3(&info.description, sizeof(info.description))).second) << i;
      out.push_back(info.description);
    }
    Forget();
    return out;
  }
  void Forget() {
    cache_->Shutdown();
    EXPECT_TRUE(cache_->Initialize());
    std::lock_guard lock(created_lock_);
    creators_.clear();
  }

  fs::path Folder() const { return root_.path() / "shaders" / "shareable"; }
  fs::path ShaderPath() const { return Folder() / ShaderStorageFileName(kTitle); }
  fs::path PipelinePath(uint32_t kind_code = kDxrt) const {
    return Folder() / PipelineStorageFileName(kTitle, *FindPipelineStorageKind(kind_code));
  }
  void WriteShaders(const std::vector<const StoredShader*>& shaders) {
    fs::create_directories(Folder());
    const auto header = ShaderStorageHeader(kD3d12ShaderStorageVersion);
    Bytes bytes(header.begin(), header.end());
    for (const StoredShader* shader : shaders) AppendShaderRecord(bytes, shader->hash(), shader->pixel, shader->bytes());
    WriteBytes(ShaderPath(), bytes);
  }
  static Bytes PipelineBytes(const std::vector<PipelineDescription>& descriptions, uint32_t kind_code = kDxrt) {
    const auto header = PipelineStorageHeader(kind_code, kD3d12PipelineStorageVersion);
    Bytes bytes(header.begin(), header.end());
    for (const PipelineDescription& d : descriptions) {
      AppendPipelineRecord(bytes, std::span(reinterpret_cast<const uint8_t*>(&d), sizeof(d)));
    }
    return bytes;
  }
  std::vector<std::thread::id> Creators() {
    std::lock_guard lock(created_lock_);
    return creators_;
  }
  PipelinePrecompileTracker& Tracker() { return driver_.GetPipelinePrecompileTracker(); }

  static constexpr uint32_t kDxrt = 'D' | 'X' << 8 | 'R' << 16 | uint32_t('T') << 24;
  static constexpr uint32_t kDxro = 'D' | 'X' << 8 | 'R' << 16 | uint32_t('O') << 24;

  qel::testing::TempFolder root_;
  D3D12PipelineCache* cache_ = nullptr;
  PrimitiveProcessor::ProcessingResult primitive_{};
  std::mutex created_lock_;
  std::vector<std::thread::id> creators_;
};

// Two shaders are read (one stored twice), the third record's hash does not
// verify: the file is cut after the second shader, the stored pipelines of
// the two are created, and a shader translated later is appended there.
TEST_F(D3D12PipelineStorageTest, TheShaderFileEndsAtItsFirstDamagedRecordAndGrowsFromThere) {
  ASSERT_NE(Setup(0), nullptr);
  cache_->SetLogicalProcessorCountForTesting(8);
  const StoredShader vertex = Ucode(kVertex, false), pixel = Ucode(kPixel, true);
  const StoredShader damaged = Ucode("max oC0, r1, r1", true), later = Ucode("max oC0, r2, r2", true);
  const std::vector<PipelineDescription> descriptions = Describe(vertex, pixel, 2);
  WriteShaders({&vertex, &vertex, &pixel, &damaged});
  {
    Bytes bytes = FileBytes(ShaderPath());
    bytes.back() ^= 1;
    WriteBytes(ShaderPath(), bytes);
  }
  WriteBytes(PipelinePath(), PipelineBytes(descriptions));
  qel::testing::LogCapture log;

  cache_->InitializeShaderStorage(root_.path(), kTitle, false);
  EXPECT_TRUE(cache_->IsShaderStorageOpen());
  EXPECT_EQ(cache_->GetStorageTitleId(), kTitle);
  EXPECT_EQ(log.Count(log::kInfo, {"Translated 2 shaders from the storage in"}), 1) << "the repeated record once";
  EXPECT_GE(cache_->GetStorageTranslationThreadsStarted(), 1u);
  const uintmax_t good = kShaderStorageHeaderSize + 2 * vertex.record_size() + pixel.record_size();
  EXPECT_EQ(fs::file_size(ShaderPath()), good);
  EXPECT_EQ(Creators().size(), 2u) << "both stored pipelines";
  EXPECT_EQ(log.Count(log::kInfo, {"Created 2 graphics pipelines (not including reading the descriptions)"}), 1);
  EXPECT_EQ(cache_->GetCreationThreadsShutdownFrom(), UINT64_MAX);

  // A stored shader is not written again; a new one is, after the good part.
  EXPECT_TRUE(cache_->TranslateForDraw(*Translation(later)));
  cache_->OnSubmissionEnd();
  ASSERT_TRUE(AwaitFileSize(ShaderPath(), good + later.record_size()));
  const Bytes bytes = FileBytes(ShaderPath());
  Bytes expected;
  AppendShaderRecord(expected, later.hash(), true, later.bytes());
  EXPECT_EQ(Bytes(bytes.begin() + good, bytes.end()), expected);
}

// A record past the longest microcode the loaders take ends the usable
// content as a damaged one would, before anything of it is taken.
TEST_F(D3D12PipelineStorageTest, AShaderRecordLongerThanAnyLoadableMicrocodeEndsTheFile) {
  ASSERT_NE(Setup(0), nullptr);
  const StoredShader vertex = Ucode(kVertex, false);
  StoredShader huge{std::vector<uint32_t>(0x10000, 0), true};
  WriteShaders({&vertex, &huge});
  cache_->InitializeShaderStorage(root_.path(), kTitle, false);
  EXPECT_EQ(fs::file_size(ShaderPath()), kShaderStorageHeaderSize + vertex.record_size());
  // A record whose length word claims 2^31 - 1 words, with no such bytes.
  cache_->ShutdownShaderStorage();
  Bytes bytes = FileBytes(ShaderPath());
  const uint8_t claim[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF, 0xFF, 0x7F};
  bytes.insert(bytes.end(), std::begin(claim), std::end(claim));
  WriteBytes(ShaderPath(), bytes);
  cache_->InitializeShaderStorage(root_.path(), kTitle, false);
  EXPECT_EQ(fs::file_size(ShaderPath()), kShaderStorageHeaderSize + vertex.record_size());
}

// Whole verified records are used and kept; the rest of the file goes. A
// file of the other path has its own name; a kind field that is not this
// path's empties the file to its header.
TEST_F(D3D12PipelineStorageTest, ThePipelineFileKeepsItsWholeVerifiedRecordsOfThisPath) {
  ASSERT_NE(Setup(0), nullptr);
  const StoredShader vertex = Ucode(kVertex, false), pixel = Ucode(kPixel, true);
  const std::vector<PipelineDescription> descriptions = Describe(vertex, pixel, 5);
  const Bytes good = PipelineBytes(descriptions);
  const auto rtv_header = PipelineStorageHeader(kDxrt, kD3d12PipelineStorageVersion);
  struct Case {
    const char* name;
    Bytes file;
    size_t created;
    uintmax_t size;
  };
  Bytes tail = good;
  tail.insert(tail.end(), 30, 0xA5);
  Bytes third_damaged = good;
  third_damaged[12 + 2 * 72 + 40] ^= 1;
  Bytes other_kind = good;
  std::memcpy(other_kind.data() + 4, &kDxro, 4);
  const Case cases[] = {
      {"five records and 30 bytes", tail, 5, 372},
      {"the third record damaged", third_damaged, 2, 12 + 2 * 72},
      {"the kind field changed", other_kind, 0, 12},
  };
  const Bytes rov_file = PipelineBytes(descriptions, kDxro);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forget();
    WriteShaders({&vertex, &pixel});
    WriteBytes(PipelinePath(), c.file);
    WriteBytes(PipelinePath(kDxro), rov_file);
    cache_->InitializeShaderStorage(root_.path(), kTitle, false);
    EXPECT_EQ(Creators().size(), c.created);
    cache_->ShutdownShaderStorage();
    const Bytes written = FileBytes(PipelinePath());
    EXPECT_EQ(written.size(), c.size);
    ASSERT_GE(written.size(), 12u);
    EXPECT_TRUE(std::equal(rtv_header.begin(), rtv_header.end(), written.begin()));
    EXPECT_EQ(FileBytes(PipelinePath(kDxro)), rov_file) << "the other path's file is never opened";
  }
}

// With one logical processor no worker translates: the stored shaders are
// only loaded, the pipelines that need translations are passed over, and the
// tracker ends with an empty list.
TEST_F(D3D12PipelineStorageTest, OneLogicalProcessorOnlyLoadsTheStoredShaders) {
  ASSERT_NE(Setup(0), nullptr);
  cache_->SetLogicalProcessorCountForTesting(1);
  const StoredShader vertex = Ucode(kVertex, false), pixel = Ucode(kPixel, true);
  const std::vector<PipelineDescription> descriptions = Describe(vertex, pixel, 3);
  WriteShaders({&vertex, &pixel});
  WriteBytes(PipelinePath(), PipelineBytes(descriptions));
  qel::testing::LogCapture log;
  cache_->InitializeShaderStorage(root_.path(), kTitle, false);
  EXPECT_EQ(cache_->GetStorageTranslationThreadsStarted(), 0u);
  EXPECT_EQ(log.Count(log::kInfo, {"Translated"}), 0);
  EXPECT_TRUE(Creators().empty());
  EXPECT_EQ(cache_->GetPipelineCount(), 0u);
  D3D12Shader* shader =
      cache_->LoadShader(xenos::ShaderType::kVertex, vertex.words.data(), uint32_t(vertex.words.size()));
  EXPECT_TRUE(shader->GetTranslations().empty()) << "loaded, not translated";
  const PipelinePrecompileProgress progress = Tracker().Get();
  EXPECT_EQ(progress.phase, PipelinePrecompileProgress::kFinished);
  EXPECT_EQ(progress.total, 0u);
  EXPECT_EQ(Tracker().GetLabel(), "rtv.d3d12");
  EXPECT_EQ(fs::file_size(PipelinePath()), 12 + 3 * 72u) << "passed over, not dropped";
}

// Without creation threads the start-up adds temporary ones for a long list
// and stops them before it returns; a single pipeline is created here.
TEST_F(D3D12PipelineStorageTest, TemporaryCreationThreadsServeTheStartUpAndLeave) {
  ASSERT_NE(Setup(0), nullptr);
  ASSERT_EQ(cache_->GetCreationThreadCount(), 0u);
  cache_->SetLogicalProcessorCountForTesting(8);
  const StoredShader vertex = Ucode(kVertex, false), pixel = Ucode(kPixel, true);
  const std::vector<PipelineDescription> descriptions = Describe(vertex, pixel, 50);
  struct Case {
    size_t pipelines;
    uint32_t threads_added;
  };
  for (const Case& c : {Case{50, 7}, Case{1, 0}}) {
    SCOPED_TRACE(c.pipelines);
    Forget();
    WriteShaders({&vertex, &pixel});
    WriteBytes(PipelinePath(), PipelineBytes({descriptions.begin(), descriptions.begin() + c.pipelines}));
    cache_->InitializeShaderStorage(root_.path(), kTitle, false);
    EXPECT_EQ(cache_->GetStorageCreationThreadsAdded(), c.threads_added);
    EXPECT_EQ(cache_->GetCreationThreadCount(), 0u) << "stopped again";
    EXPECT_EQ(cache_->GetCreationThreadsShutdownFrom(), UINT64_MAX);
    const std::vector<std::thread::id> creators = Creators();
    EXPECT_EQ(creators.size(), c.pipelines);
    if (c.threads_added == 0) {
      EXPECT_EQ(creators, std::vector<std::thread::id>(c.pipelines, std::this_thread::get_id()));
    }
    const PipelinePrecompileProgress progress = Tracker().Get();
    EXPECT_EQ(progress.phase, PipelinePrecompileProgress::kFinished);
    EXPECT_EQ(progress.total, c.pipelines);
    EXPECT_EQ(progress.done, c.pipelines);
  }
}

// A title's first run stores what it translates and creates; with blocking
// start-up its next run has every pipeline before the first draw.
TEST_F(D3D12PipelineStorageTest, TheNextRunWithBlockingStartUpHasEveryPipelineBeforeItsFirstDraw) {
  ASSERT_NE(Setup(2, true), nullptr);
  ASSERT_EQ(cache_->GetCreationThreadCount(), 2u);
  const StoredShader vertex = Ucode(kVertex, false), pixel = Ucode(kPixel, true);
  constexpr uint32_t kDraws = 6;
  const uint32_t formats[5] = {};
  const auto draw = [&](uint32_t i) {
    SetBlending(i);
    CachedPipeline* pipeline = nullptr;
    ID3D12RootSignature* root_signature = nullptr;
    EXPECT_TRUE(cache_->PreparePipelineForDraw(*Translation(vertex), Translation(pixel), primitive_, 0, 0xF, 3,
                                               formats, pipeline, root_signature));
    return pipeline;
  };

  cache_->InitializeShaderStorage(root_.path(), kTitle, false);
  for (uint32_t i = 0; i < kDraws; ++i) {
    CachedPipeline* pipeline = draw(i);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_NE(cache_->AwaitPipeline(*pipeline, true, 0), nullptr);
  }
  cache_->OnSubmissionEnd();
  ASSERT_TRUE(AwaitFileSize(PipelinePath(), 12 + kDraws * 72));
  ASSERT_TRUE(AwaitFileSize(ShaderPath(), kShaderStorageHeaderSize + vertex.record_size() + pixel.record_size()));
  EXPECT_EQ(Creators().size(), kDraws);

  Forget();
  cache_->InitializeShaderStorage(root_.path(), kTitle, true);
  EXPECT_EQ(Creators().size(), kDraws) << "all created before the start-up returned";
  EXPECT_EQ(Tracker().GetLabel(), "rtv.d3d12");
  const PipelinePrecompileProgress progress = Tracker().Get();
  EXPECT_EQ(progress.phase, PipelinePrecompileProgress::kFinished);
  EXPECT_EQ(progress.total, kDraws);
  EXPECT_EQ(progress.done, kDraws);
  EXPECT_EQ(progress.failed, 0u);
  for (uint32_t i = 0; i < kDraws; ++i) {
    CachedPipeline* pipeline = draw(i);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_TRUE(pipeline->from_storage);
    EXPECT_TRUE(pipeline->created.load());
  }
  EXPECT_EQ(Creators().size(), kDraws) << "no draw made a pipeline";
  EXPECT_EQ(fs::file_size(PipelinePath()), 12 + kDraws * 72u) << "stored pipelines are not stored again";
}

// A storage root that cannot hold the folder leaves the title without
// storage, and nothing is queued for it.
TEST_F(D3D12PipelineStorageTest, AStorageThatCannotBeOpenedIsOffForTheTitle) {
  ASSERT_NE(Setup(0), nullptr);
  qel::testing::WriteFile(root_.path() / "shaders", "a file, not a folder");
  qel::testing::LogCapture log;
  cache_->InitializeShaderStorage(root_.path(), kTitle, false);
  EXPECT_EQ(log.Count(log::kError, {"Failed to create the shareable shader storage directory, persistent shader "
                                    "storage will be disabled, path"}),
            1);
  EXPECT_FALSE(cache_->IsShaderStorageOpen());
  EXPECT_TRUE(cache_->GetStorageRoot().empty());
  EXPECT_EQ(Tracker().Get().phase, PipelinePrecompileProgress::kFinished);
  EXPECT_TRUE(cache_->TranslateForDraw(*Translation(Ucode(kPixel, true))));
  cache_->OnSubmissionEnd();
}

}  // namespace
}  // namespace qel::gpu::d3d12
