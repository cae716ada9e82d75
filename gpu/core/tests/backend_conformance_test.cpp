// The same PM4 streams on the Vulkan and the Direct3D 12 plug-ins, both on
// lavapipe, each loaded through the runtime's plug-in loader and driven
// only through the graphics driver interface: every guest memory range a
// stream writes (resolved textures, memory exports, occlusion counts) must
// hold the same bytes on both, apart from the listed known differences.

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/storage_files.h"
#include "gpu/core/testing/conformance_streams.h"
#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/tests/occlusion_packets.h"
#include "gpu/core/tests/triangle_packets.h"
#include "runtime/app/driver_context.h"
#include "runtime/app/graphics_driver.h"
#include "runtime/app/module_host.h"
#include "runtime/app/plugin_loader.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/paths.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu {
namespace {

using testing::ConformanceCase;
using testing::ConformanceLayout;

// Ranges whose bytes may differ between the back ends, and why. `ranges`
// lists range names of the case, separated by '|'; a name ending in '*'
// stands for every name it begins.
struct KnownDifference {
  std::string_view case_name;
  std::string_view ranges;
  std::string_view cause;
};
constexpr KnownDifference kKnownDifferences[] = {
    {"colour formats", "k_2_10_10_10|k_2_10_10_10_AS_10_10_10_10",
     "The Vulkan back end keeps k_2_10_10_10 colour targets in 8 bits per component (A8B8G8R8), the Direct3D 12 "
     "one in 10 bits (R10G10B10A2): drawn and cleared values lose their low two bits on Vulkan."},
    {"textures", "k_1_5_5_5|k_5_6_5|k_6_5_5|k_4_4_4_4|k_Cr_Y1_Cb_Y0_REP|k_Y1_Cr_Y0_Cb_REP|k_DXT3A_AS_1_1_1_1",
     "vkd3d on lavapipe has no Vulkan format for DXGI's B5G5R5A1, B5G6R5, B4G4R4A4, G8R8_G8B8 and R8G8_B8G8: the "
     "Direct3D 12 back end cannot create these textures here and samples zeros."},
    {"textures", "k_10_11_11*|k_11_11_10*",
     "Widening 10- and 11-bit fields to 16-bit unorm: the Direct3D 12 load shaders repeat the top bits below, the "
     "Vulkan ones round v * 65535 / (2^w - 1) to nearest; some texels differ by 1/65535."},
    {"resolve destinations", "k_8_8_8_8 into k_32*",
     "8-bit values read in a resolve: the Vulkan copy shaders divide by 255, the Direct3D 12 ones multiply by 1/255 "
     "in single precision; 32-bit float destinations differ in the last bit for some values."},
};

bool IsKnownRange(const KnownDifference& known, std::string_view range) {
  for (size_t start = 0; start <= known.ranges.size();) {
    const size_t end = std::min(known.ranges.find('|', start), known.ranges.size());
    const std::string_view name = known.ranges.substr(start, end - start);
    if (name.ends_with('*') ? range.starts_with(name.substr(0, name.size() - 1)) : range == name) return true;
    start = end + 1;
  }
  return false;
}

const KnownDifference* FindKnownDifference(std::string_view case_name, std::string_view range) {
  for (const KnownDifference& known : kKnownDifferences) {
    if (known.case_name == case_name && IsKnownRange(known, range)) return &known;
  }
  return nullptr;
}

// What one back end left in the result ranges of every case.
struct BackendResults {
  std::vector<std::vector<std::vector<uint8_t>>> ranges;  // [case][range]
  std::vector<uint64_t> swaps;                            // per case
};

// The settings both back ends run the streams with: resolves and exports
// read back into guest memory at once, host occlusion queries, shaders
// translated before their draws, no storage.
void ApplySettings(std::string_view backend) {
  struct Value {
    const char* key;
    const char* value;
  };
  const Value values[] = {
      {"gpu.xenos.readback_resolve", "full"},       {"gpu.xenos.readback_memexport", "true"},
      {"gpu.xenos.readback_memexport_fast", "false"}, {"gpu.xenos.occlusion_query_enable", "true"},
      {"gpu.xenos.async_shader_compilation", "false"}, {"gpu.xenos.store_shaders", "false"},
      {"gpu.vulkan.readback_resolve", "true"},      {"gpu.vulkan.readback_memexport", "true"},
      {"gpu.d3d12.readback_resolve", "true"},       {"gpu.d3d12.readback_memexport", "true"},
      // Bindful: lavapipe faults executing draws of the bindless layout
      // under vkd3d.
      {"gpu.d3d12.bindless", "false"},              {"gpu.d3d12.adapter", "-2"},
  };
  for (const Value& v : values) {
    const std::string_view key = v.key;
    if (!key.starts_with("gpu.xenos.") && !key.starts_with(fmt::format("gpu.{}.", backend))) continue;
    auto setting = GetSettingsRegistry().Find(key);
    ASSERT_TRUE(setting) << key;
    auto set = (*setting)->SetFromCode(v.value);
    ASSERT_TRUE(set) << key << ": " << set.error().message;
  }
}

// A plug-in's driver as the streams run on it: made by the loader,
// initialised with the streams' settings, a title attached over guest memory
// of its own and its ring set up; detached and shut down when it goes.
class RingDriver {
 public:
  ~RingDriver() {
    if (attached_) driver_->DetachTitle();
    if (driver_) driver_->Shutdown();
  }

  // With `store_shaders` the driver keeps its shader and pipeline storage
  // in the cache folder the path settings name.
  void Start(app::PluginLoader& loader, std::string_view name, bool store_shaders = false) {
    auto created = loader.CreateDriver(DriverKind::kGraphics, name);
    ASSERT_TRUE(created) << created.error().message;
    created_ = std::move(*created);
    IXenosGraphicsDriver& driver = static_cast<IXenosGraphicsDriver&>(*created_).AsXenosDriver();
    app::DriverContext context(&GetSettingsRegistry());
    auto initialized = driver.Initialize(context);
    ASSERT_TRUE(initialized) << initialized.error().message;
    driver_ = &driver;
    ASSERT_NO_FATAL_FAILURE(ApplySettings(name));
    if (store_shaders) {
      auto store = GetSettingsRegistry().Find("gpu.xenos.store_shaders");
      ASSERT_TRUE(store && (*store)->SetFromCode("true"));
    }
    auto attached = driver.AttachTitle(TitleInfo{0x4D5307E6, 1280, 720, 60.0f}, memory_, watch_, interrupts_);
    ASSERT_TRUE(attached) << attached.error().message;
    attached_ = true;
    driver.InitializeRingBuffer(ConformanceLayout::kRing, ConformanceLayout::kRingSizeExponent);
  }

  IXenosGraphicsDriver& driver() { return *driver_; }
  app::testing::FakePhysicalMemory& memory() { return memory_; }
  app::testing::FakeWriteWatch& watch() { return watch_; }

  // Calls the buffers {address, words} from the ring, then has the ring set
  // the fence word, in one write of the ring's write pointer; waits until
  // the fence word says the buffers have run.
  void Run(std::initializer_list<std::pair<uint32_t, uint32_t>> buffers) {
    for (const auto& [address, words] : buffers) ring_.Type3(xenos::pm4::INDIRECT_BUFFER, {address, words});
    ring_.Type3(xenos::pm4::MEM_WRITE, {ConformanceLayout::kFence, ++fence_value_});
    driver_->WriteRegister(xenos::reg::CP_RB_WPTR, ring_.words());
    std::atomic_ref<uint32_t> fence(*reinterpret_cast<uint32_t*>(memory_.data() + ConformanceLayout::kFence));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (fence.load(std::memory_order_acquire) != fence_value_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(fence.load(std::memory_order_acquire), fence_value_) << "the ring did not run the buffers";
  }

 private:
  // Declared first: gone after the driver.
  app::testing::FakePhysicalMemory memory_;
  app::testing::FakeWriteWatch watch_;
  app::testing::FakeGuestInterrupts interrupts_;
  std::unique_ptr<IDriver> created_;
  IXenosGraphicsDriver* driver_ = nullptr;
  bool attached_ = false;
  testing::Pm4Builder ring_{memory_.data(), ConformanceLayout::kRing,
                           1u << (ConformanceLayout::kRingSizeExponent + 3)};
  uint32_t fence_value_ = 0;
};

class BackendConformanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::SelectLavapipe()) << "lavapipe (mesa-vulkan-drivers) is not installed";
    std::string error;
    cases_ = testing::BuildConformanceCases(error);
    ASSERT_FALSE(cases_.empty()) << error;
  }

  // Loads nothing: the loader holds both plug-ins; runs every case on the
  // driver `name` and takes it down again.
  void Run(app::PluginLoader& loader, std::string_view name, BackendResults& out) {
    RingDriver backend;
    ASSERT_NO_FATAL_FAILURE(backend.Start(loader, name));
    IXenosGraphicsDriver& driver = backend.driver();
    const auto place = [&](uint32_t address, const uint8_t* bytes, size_t size) {
      std::memcpy(backend.memory().data() + address, bytes, size);
      backend.watch().SimulateWrite({address, uint32_t(size)});
    };
    for (uint32_t i = 0; i < cases_.size(); ++i) {
      const ConformanceCase& c = cases_[i];
      SCOPED_TRACE(fmt::format("{} on {}", c.name, name));
      for (const testing::GuestData& data : c.data) place(data.address, data.bytes.data(), data.bytes.size());
      for (const testing::ResultRange& range : c.results) {
        const std::vector<uint8_t> fill(range.length, testing::kResultFill);
        place(range.address, fill.data(), fill.size());
      }
      place(ConformanceLayout::kStream, c.stream.data(), c.stream.size());
      const uint64_t swaps = driver.GetSwapCount();
      ASSERT_NO_FATAL_FAILURE(backend.Run({{ConformanceLayout::kStream, uint32_t(c.stream.size() / 4)}}));
      auto& ranges = out.ranges.emplace_back();
      for (const testing::ResultRange& range : c.results) {
        ranges.emplace_back(backend.memory().data() + range.address,
                            backend.memory().data() + range.address + range.length);
      }
      out.swaps.push_back(driver.GetSwapCount() - swaps);
    }
  }

  std::vector<ConformanceCase> cases_;
};

// Where two results first differ, and a few words around it.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  const size_t word = i & ~size_t{3};
  std::string text = fmt::format("first at byte {} of {}:", i, a.size());
  for (const auto* bytes : {&a, &b}) {
    text += bytes == &a ? " vulkan" : "; d3d12";
    for (size_t w = word; w < std::min(word + 16, bytes->size()); w += 4) {
      uint32_t value;
      std::memcpy(&value, bytes->data() + w, 4);
      text += fmt::format(" {:08X}", value);
    }
  }
  size_t count = 0, last = 0;
  for (size_t j = 0; j < a.size(); ++j) {
    if (a[j] != b[j]) ++count, last = j & ~size_t{3};
  }
  uint32_t last_a, last_b;
  std::memcpy(&last_a, a.data() + last, 4);
  std::memcpy(&last_b, b.data() + last, 4);
  return text + fmt::format(" ({} bytes differ, the last at {}: {:08X}, {:08X})", count, last, last_a, last_b);
}

TEST_F(BackendConformanceTest, BothBackEndsLeaveTheSameGuestMemoryForEveryStream) {
  qel::testing::ScopedSettingsRegistry registry;
  app::ModuleHost host;
  app::PluginLoader loader(host);
  for (const char* path : {VULKAN_GPU_PLUGIN, D3D12_GPU_PLUGIN}) {
    auto plugin = loader.Load(path);
    ASSERT_TRUE(plugin) << path << ": " << plugin.error().message;
  }
  BackendResults vulkan, d3d12;
  ASSERT_NO_FATAL_FAILURE(Run(loader, "vulkan", vulkan));
  ASSERT_NO_FATAL_FAILURE(Run(loader, "d3d12", d3d12));
  ASSERT_EQ(vulkan.ranges.size(), cases_.size());
  ASSERT_EQ(d3d12.ranges.size(), cases_.size());

  std::vector<const KnownDifference*> seen;
  for (size_t i = 0; i < cases_.size(); ++i) {
    const ConformanceCase& c = cases_[i];
    EXPECT_EQ(vulkan.swaps[i], c.swaps) << c.name << " on vulkan";
    EXPECT_EQ(d3d12.swaps[i], c.swaps) << c.name << " on d3d12";
    for (size_t r = 0; r < c.results.size(); ++r) {
      const testing::ResultRange& range = c.results[r];
      const auto& a = vulkan.ranges[i][r];
      const auto& b = d3d12.ranges[i][r];
      const auto unwritten = [](const std::vector<uint8_t>& bytes) {
        return std::ranges::all_of(bytes, [](uint8_t byte) { return byte == testing::kResultFill; });
      };
      if (range.written) {
        EXPECT_FALSE(unwritten(a)) << c.name << ": " << range.name << " not written on vulkan";
        EXPECT_FALSE(unwritten(b)) << c.name << ": " << range.name << " not written on d3d12";
      }
      if (a == b) continue;
      if (const KnownDifference* known = FindKnownDifference(c.name, range.name)) {
        if (std::ranges::find(seen, known) == seen.end()) seen.push_back(known);
        continue;
      }
      ADD_FAILURE() << c.name << ": " << range.name << ": " << FirstDifference(a, b);
    }
  }
  // The k_16_16 formats hold -32 to 32; a resolve bounds what it unpacks
  // below at -1 on both back ends (-20 drawn at pixel (0, 0)).
  for (size_t i = 0; i < cases_.size(); ++i) {
    for (size_t r = 0; r < cases_[i].results.size(); ++r) {
      if (cases_[i].results[r].name != "k_16_16 into k_32_32_FLOAT") continue;
      for (const BackendResults* results : {&vulkan, &d3d12}) {
        float red;
        std::memcpy(&red, results->ranges[i][r].data(), 4);
        EXPECT_EQ(red, -1.0f) << (results == &vulkan ? "vulkan" : "d3d12");
      }
    }
  }
  // A known difference that no longer shows is taken off the table.
  for (const KnownDifference& known : kKnownDifferences) {
    EXPECT_NE(std::ranges::find(seen, &known), seen.end())
        << known.case_name << ": " << known.ranges << " no longer differs";
  }
  loader.Shutdown();
}

// A query around the triangle through each plug-in's ring: its packets in
// one write of the ring's write pointer, then split over two (the first
// write's packets run before the second is made, so the primary buffer ends
// between the draw and the end, which ends the submission on the host back
// ends), then in one again. The host back ends count the covered samples
// every time, the null one answers its fake count every time.
TEST_F(BackendConformanceTest, AQuerySplitAcrossRingWritesCountsAsInOne) {
  qel::testing::ScopedSettingsRegistry registry;
  app::ModuleHost host;
  app::PluginLoader loader(host);
  for (const char* path : {VULKAN_GPU_PLUGIN, D3D12_GPU_PLUGIN, NULL_GPU_PLUGIN}) {
    auto plugin = loader.Load(path);
    ASSERT_TRUE(plugin) << path << ": " << plugin.error().message;
  }
  uint32_t covered = 0;
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 64; ++x) covered += testing::TriangleCovers(x, y);
  }
  constexpr uint32_t kRecord = ConformanceLayout::kStream - 0x1000;
  constexpr uint32_t kQueryBegin = ConformanceLayout::kStream, kDraw = kQueryBegin + 0x1000,
                     kQueryEnd = kDraw + 0x8000;
  for (const char* name : {"vulkan", "d3d12", "null"}) {
    SCOPED_TRACE(name);
    RingDriver backend;
    ASSERT_NO_FATAL_FAILURE(backend.Start(loader, name));
    constexpr uint32_t kFake = 77;
    auto fake = GetSettingsRegistry().Find("gpu.xenos.query_occlusion_fake_sample_count");
    ASSERT_TRUE(fake && (*fake)->SetFromCode(std::to_string(kFake)));
    const uint32_t expected = std::string_view(name) == "null" ? kFake : covered;
    uint8_t* memory = backend.memory().data();
    testing::Pm4Builder begin(memory, kQueryBegin), draw(memory, kDraw), end(memory, kQueryEnd);
    testing::AppendOcclusionEvent(begin, kRecord, false);
    ASSERT_TRUE(testing::AppendTrianglePackets(draw, {1, 0, 1, 1}));
    testing::AppendOcclusionEvent(end, kRecord, true);
    backend.watch().SimulateWrite({kQueryBegin, kQueryEnd + end.words() * 4 - kQueryBegin});

    uint8_t filled[32] = {};
    CommandProcessor::WriteSampleCounts(filled, expected);
    for (const char* split : {"in one write", "split over two writes", "in one write again"}) {
      SCOPED_TRACE(split);
      std::memset(memory + kRecord, testing::kResultFill, 32);
      if (std::string_view(split).starts_with("split")) {
        ASSERT_NO_FATAL_FAILURE(backend.Run({{kQueryBegin, begin.words()}, {kDraw, draw.words()}}));
        ASSERT_NO_FATAL_FAILURE(backend.Run({{kQueryEnd, end.words()}}));
      } else {
        ASSERT_NO_FATAL_FAILURE(
            backend.Run({{kQueryBegin, begin.words()}, {kDraw, draw.words()}, {kQueryEnd, end.words()}}));
      }
      EXPECT_EQ(std::vector<uint8_t>(memory + kRecord, memory + kRecord + 32),
                std::vector<uint8_t>(filled, filled + 32))
          << expected << " samples";
    }
  }
  loader.Shutdown();
}

// The title's storage files in a cache folder as the back ends take turns
// on it.
class StorageFolder {
 public:
  static constexpr uint32_t kTitleId = 0x4D5307E6;  // RingDriver's title

  StorageFolder() : previous_(GetPathSettings().cache_folder.Get()) {
    EXPECT_TRUE(GetPathSettings().cache_folder.Set(cache_.path()));
  }
  ~StorageFolder() { (void)GetPathSettings().cache_folder.Set(previous_); }

  std::filesystem::path Folder() const { return cache_.path() / "shaders" / "shareable"; }
  std::filesystem::path Shaders() const { return Folder() / ShaderStorageFileName(kTitleId); }
  std::filesystem::path SetAside(uint32_t version) const { return SetAsideShaderStoragePath(Shaders(), version); }
  std::filesystem::path Pipelines(uint32_t code) const {
    return Folder() / PipelineStorageFileName(kTitleId, *FindPipelineStorageKind(code));
  }
  static std::string Read(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) ? qel::testing::ReadFile(path) : std::string();
  }
  // Every file of the folder with its size, for the test's output.
  std::string Listing() const {
    std::map<std::string, uintmax_t> sizes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), error)) {
      sizes[entry.path().filename().string()] = entry.file_size(error);
    }
    std::string text;
    for (const auto& [name, size] : sizes) text += fmt::format("  {} {} bytes\n", name, size);
    return text;
  }

 private:
  qel::testing::TempFolder cache_;
  std::filesystem::path previous_;
};

// Vulkan, Direct3D 12, Vulkan, Direct3D 12 on one cache folder, every run
// drawing the same triangle (and the later runs a second pipeline of it,
// whose record arriving shows that the writer has written all that was
// queued before it): each back end's shaders, stored in the title's one
// shader file under its own version, survive the other's runs, set aside
// and brought back byte for byte, and no shader or pipeline record is ever
// stored twice.
TEST_F(BackendConformanceTest, SwitchingBackEndsKeepsEachOnesStoredShadersAndStoresNothingTwice) {
  qel::testing::ScopedSettingsRegistry registry;
  app::ModuleHost host;
  app::PluginLoader loader(host);
  for (const char* path : {VULKAN_GPU_PLUGIN, D3D12_GPU_PLUGIN}) {
    auto plugin = loader.Load(path);
    ASSERT_TRUE(plugin) << path << ": " << plugin.error().message;
  }
  StorageFolder storage;
  struct Backend {
    const char* name;
    uint32_t shader_version;
    uint32_t pipeline_kind;  // the render target path's file
    size_t record_size;
  };
  const Backend vulkan{"vulkan", kVulkanShaderStorageVersion, 0, 68};
  const Backend d3d12{"d3d12", kD3d12ShaderStorageVersion, 0x54525844 /* DXRT */, 72};
  std::map<std::string, std::string> first_shaders, first_pipelines;
  constexpr uint32_t kFirst = ConformanceLayout::kStream, kSecond = kFirst + 0x8000;
  for (const Backend* b : {&vulkan, &d3d12, &vulkan, &d3d12}) {
    const bool again = first_shaders.contains(b->name);
    SCOPED_TRACE(fmt::format("{} {}", b->name, again ? "again" : "first"));
    RingDriver backend;
    ASSERT_NO_FATAL_FAILURE(backend.Start(loader, b->name, true));
    uint8_t* memory = backend.memory().data();
    testing::Pm4Builder first(memory, kFirst), second(memory, kSecond);
    ASSERT_TRUE(testing::AppendTrianglePackets(first, {1, 0, 0, 1}));
    // The same triangle without alpha writes: another pipeline, the same
    // shaders.
    second.Type0(xenos::reg::RB_COLOR_MASK, {0x7}).Type3(xenos::pm4::DRAW_INDX_2, {4 | (2u << 6) | (3u << 16)});
    backend.watch().SimulateWrite({kFirst, kSecond + second.words() * 4 - kFirst});
    ASSERT_NO_FATAL_FAILURE(backend.Run({{kFirst, first.words()}}));
    if (again) {
      ASSERT_NO_FATAL_FAILURE(backend.Run({{kSecond, second.words()}}));
    }

    // Until the pipeline file holds what this run adds: the first run's
    // record, or a record other than it (the second pipeline's).
    const std::filesystem::path pipelines = storage.Pipelines(b->pipeline_kind);
    const size_t header = kPipelineStorageHeaderSize;
    const auto arrived = [&] {
      const std::string bytes = StorageFolder::Read(pipelines);
      if (!again) return bytes.size() >= header + b->record_size;
      const std::string& known = first_pipelines[b->name];
      for (size_t at = header; at + b->record_size <= bytes.size(); at += b->record_size) {
        if (bytes.compare(at, b->record_size, known, header, b->record_size) != 0) return true;
      }
      return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!arrived() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(arrived()) << "the pipeline was not stored";
    const std::string shaders = StorageFolder::Read(storage.Shaders());
    const std::string pipeline_bytes = StorageFolder::Read(pipelines);
    std::printf("after the %s run on %s:\n%s", again ? "second" : "first", b->name, storage.Listing().c_str());
    ASSERT_EQ(ShaderStorageVersion(std::span(reinterpret_cast<const uint8_t*>(shaders.data()), shaders.size())),
              b->shader_version);
    if (!again) {
      // The vertex and the pixel shader; one pipeline.
      const ShaderRecords records =
          ReadShaderRecords(std::span(reinterpret_cast<const uint8_t*>(shaders.data()), shaders.size()));
      EXPECT_EQ(records.records.size(), 2u);
      EXPECT_EQ(records.valid_bytes, shaders.size());
      EXPECT_EQ(pipeline_bytes.size(), header + b->record_size);
      first_shaders[b->name] = shaders;
      first_pipelines[b->name] = pipeline_bytes;
    } else {
      // The shaders as the first run left them, nothing appended; its
      // pipeline record kept once and the second pipeline's after it.
      EXPECT_EQ(shaders, first_shaders[b->name]);
      EXPECT_EQ(pipeline_bytes.size(), header + 2 * b->record_size);
      EXPECT_EQ(pipeline_bytes.substr(0, header + b->record_size), first_pipelines[b->name]);
    }
    // The other back end's shaders wait beside, as its last run left them.
    const Backend& other = b == &vulkan ? d3d12 : vulkan;
    if (first_shaders.contains(other.name)) {
      EXPECT_EQ(StorageFolder::Read(storage.SetAside(other.shader_version)), first_shaders[other.name]);
    }
    EXPECT_FALSE(std::filesystem::exists(storage.SetAside(b->shader_version))) << "its own file was brought back";
  }
  // Each back end's records of its own: the same microcode under two
  // versions, the same pipelines in two descriptions.
  EXPECT_EQ(first_shaders["vulkan"].substr(kShaderStorageHeaderSize),
            first_shaders["d3d12"].substr(kShaderStorageHeaderSize));
  EXPECT_EQ(StorageFolder::Read(storage.Pipelines(vulkan.pipeline_kind)).size(), 12u + 2 * 68);
  EXPECT_EQ(StorageFolder::Read(storage.Pipelines(d3d12.pipeline_kind)).size(), 12u + 2 * 72);
  loader.Shutdown();
}

}  // namespace
}  // namespace qel::gpu
