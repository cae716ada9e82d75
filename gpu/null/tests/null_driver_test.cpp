/*
 * Tests the null back end at two levels. NullCommandProcessorTest calls a processor directly, over
 * fakes, to check how shaders are shared and what the operations return. NullPluginTest loads the
 * built plug-in from NULL_GPU_PLUGIN, checks the names, interfaces and version block it shows to a
 * host, and takes its driver from creation through a title to shutdown.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "gpu/core/shader.h"
#include "gpu/null/null_command_processor.h"
#include "gpu/null/null_graphics_driver.h"
#include "runtime/app/driver_context.h"
#include "runtime/app/module_host.h"
#include "runtime/app/plugin_loader.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/hash.h"
#include "runtime/base/settings.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::null {
namespace {

// XXH3-64 (seed 0) of no bytes, as xxhsum -H3 prints it for an empty file.
constexpr uint64_t kEmptyInputHash = 0x2D06800538D394C2;

class NullCommandProcessorTest : public ::testing::Test {
 protected:
  NullCommandProcessor& processor() { return processor_; }

  // The processor takes references to these four, so they must be declared before it: members are
  // built in this order and destroyed in reverse.
  NullXenosGraphicsDriver driver_;
  app::testing::FakePhysicalMemory memory_;
  app::testing::FakeWriteWatch watch_;
  app::testing::FakeGuestInterrupts interrupts_;
  // Never started: the test's thread stands in for "GPU Commands".
  NullCommandProcessor processor_{driver_, TitleInfo{}, memory_, watch_, interrupts_};
};

TEST_F(NullCommandProcessorTest, KeepsOneShaderPerMicrocodeUntilTheContextShutsDown) {
  const std::vector<uint32_t> microcode = {0x00112233, 0x44556677, 0x8899AABB};
  std::vector<uint32_t> one_byte_changed = microcode;
  // Flips the lowest bit of byte 5, which lies in the second word: on a little-endian host
  // 0x44556677 becomes 0x44556777.
  reinterpret_cast<uint8_t*>(one_byte_changed.data())[5] ^= 0x01;

  Shader* first = processor().LoadShader(0, 0x1000, microcode.data(), 3);
  ASSERT_NE(first, nullptr);
  // Each case differs from the first load in at most one thing, so a failure shows which input
  // decides whether a shader is shared.
  struct Case {
    const char* what;
    uint32_t type;
    uint32_t address;
    const std::vector<uint32_t>* words;
    bool same_as_first;
  };
  const Case cases[] = {
      {"equal microcode", 0, 0x1000, &microcode, true},
      {"equal microcode at another address", 0, 0x2000, &microcode, true},
      {"one byte changed", 0, 0x1000, &one_byte_changed, false},
  };
  for (const Case& c : cases) {
    Shader* shader = processor().LoadShader(c.type, c.address, c.words->data(), 3);
    ASSERT_NE(shader, nullptr) << c.what;
    EXPECT_EQ(shader == first, c.same_as_first) << c.what;
  }
  // Four loads leave two shaders: the first, found again twice, and the one with the changed byte.
  EXPECT_EQ(processor().GetShaderCount(), 2u);

  // The hash is over the bytes as they lie in memory; the shader holds the
  // words swapped from big-endian.
  EXPECT_EQ(first->GetUcodeDataHash(), HashXXH3(microcode.data(), 12));
  EXPECT_EQ(first->GetType(), xenos::ShaderType::kVertex);
  ASSERT_EQ(first->GetUcodeDwordCount(), 3u);
  // For the first word, 0x00112233 in memory becomes 0x33221100 in the shader.
  EXPECT_EQ(first->GetUcodeData()[0], std::byteswap(microcode[0]));

  processor().ShutdownContext();
  EXPECT_EQ(processor().GetShaderCount(), 0u);
  // The variable first is not used from here on, as its shader lasted only until the shutdown. The
  // same words are loaded as type 1 this time, so the pixel type checked below also shows that no
  // old vertex shader came back.
  Shader* again = processor().LoadShader(1, 0x1000, microcode.data(), 3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(processor().GetShaderCount(), 1u) << "built anew after the shutdown";
  EXPECT_EQ(again->GetType(), xenos::ShaderType::kPixel);
}

TEST_F(NullCommandProcessorTest, MicrocodeOfNoWordsStillGivesAShader) {
  // With a count of 0 this word must not be read: the hash has to be that of empty input, not of
  // 0xFFFFFFFF.
  const uint32_t unused = 0xFFFFFFFF;
  Shader* shader = processor().LoadShader(1, 0, &unused, 0);
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(shader->GetUcodeDataHash(), kEmptyInputHash);
  EXPECT_EQ(shader->GetUcodeDwordCount(), 0u);
  // A null pointer is accepted when there are no words, and the equal hash finds the shader
  // already kept.
  EXPECT_EQ(processor().LoadShader(1, 0, nullptr, 0), shader);
}

TEST_F(NullCommandProcessorTest, EveryBackEndOperationSucceeds) {
  EXPECT_TRUE(processor().SetupContext());
  EXPECT_TRUE(processor().IssueDraw(4, 3, nullptr, false));
  EXPECT_TRUE(processor().IssueCopy());
  // Returns nothing to check; the call only has to come back.
  processor().IssueSwap(0x1000, 1280, 720);
}

class NullPluginTest : public ::testing::Test {
 protected:
  // Declared first, so the settings registry is in place before the host is built and is removed
  // after it.
  testing::ScopedSettingsRegistry registry_;
  app::ModuleHost host_;
  app::testing::FakeGraphicsSystem graphics_;
};

TEST_F(NullPluginTest, OffersTheNullDriverAndAnswersOnlyItsInterfaces) {
  // Offers the one interface that the module lists as required, which is checked below.
  host_.Offer<IGraphicsSystem>(graphics_);
  app::PluginLoader loader(host_);
  auto plugin = loader.Load(NULL_GPU_PLUGIN);
  ASSERT_TRUE(plugin) << plugin.error().message;
  IModule& module = *(*plugin)->module;
  EXPECT_EQ(module.GetName(), "qelgpu-xenos-null");
  ASSERT_EQ(module.GetRequiredInterfaces().size(), 1u);
  EXPECT_EQ(module.GetRequiredInterfaces()[0], IGraphicsSystem::kId);
  ASSERT_EQ(module.GetProvidedInterfaces().size(), 1u);
  EXPECT_EQ(module.GetProvidedInterfaces()[0], IDriverModule::kId);
  const auto drivers = (*plugin)->drivers->GetDrivers();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].kind, DriverKind::kGraphics);
  EXPECT_EQ(drivers[0].Name(), "null");
  EXPECT_EQ(drivers[0].flag, 1u);

  // Takes the exported function from the library itself, so the export is tested as well as the
  // module object behind it.
  auto create = reinterpret_cast<CreateInterfaceFunction>(qel::app::FindPluginSymbol((*plugin)->library, kCreateInterfaceExport));
  ASSERT_NE(create, nullptr);
  struct Query {
    const char* name;
    uint32_t version;
    void* expected;
  };
  // Name and version must both match exactly. IDriverModule is answered for version 1 but not for
  // 0 or 2, the graphics system is required and not provided, and the last name has one letter too
  // many, which a comparison by prefix would let through.
  const Query queries[] = {
      {"qel::IModule", 2, &module},
      {"qel::IDriverModule", 1, (*plugin)->drivers},
      {"qel::IDriverModule", 2, nullptr},
      {"qel::IDriverModule", 0, nullptr},
      {"qel::IModule", 1, nullptr},
      {"qel::gpu::IGraphicsSystem", 5, nullptr},
      {"qel::IDriverModules", 1, nullptr},
  };
  for (const Query& q : queries) {
    EXPECT_EQ(create(q.name, q.version), q.expected) << q.name << " " << q.version;
  }
  EXPECT_EQ(module.QueryInterface("qel::IDriverModule", 1), (*plugin)->drivers);
  EXPECT_EQ(module.QueryInterface("qel::IDriverModule", 2), nullptr);
  // The export answers this same name and version with the module, but the module's own
  // QueryInterface does not.
  EXPECT_EQ(module.QueryInterface("qel::IModule", 2), nullptr);
}

TEST_F(NullPluginTest, TheDriverAttachesATitleAndPresentsNothing) {
  app::PluginLoader loader(host_);
  ASSERT_TRUE(loader.Load(NULL_GPU_PLUGIN));
  auto created = loader.CreateDriver(DriverKind::kGraphics, "null");
  ASSERT_TRUE(created) << created.error().message;
  // The loader returns the general driver interface. The cast is unchecked and holds because this
  // plug-in's only graphics driver is a Xenos one.
  auto& driver = static_cast<IXenosGraphicsDriver&>(**created).AsXenosDriver();
  EXPECT_EQ(driver.GetName(), "null");

  app::DriverContext context(&GetSettingsRegistry());
  ASSERT_TRUE(driver.Initialize(context));
  // Initialize reached this registry through the context, so the driver's settings can be found in
  // it now.
  EXPECT_TRUE(GetSettingsRegistry().Find("gpu.xenos.present_letterbox")) << "the driver owns gpu.xenos";
  ASSERT_TRUE(driver.SetSurface(NativeWindow{}));
  EXPECT_FALSE(driver.BeginPresent()) << "no presentation exists";

  app::testing::FakePhysicalMemory memory;
  app::testing::FakeWriteWatch watch;
  app::testing::FakeGuestInterrupts interrupts;
  ASSERT_TRUE(driver.AttachTitle(TitleInfo{0x4D5307E6, 1280, 720, 60.0f}, memory, watch, interrupts));
  // The fake lists the threads by name, and the comparison also fixes their order.
  EXPECT_EQ(interrupts.thread_names(), std::vector<std::string>({"GPU Commands", "GPU VSync"}));
  driver.DetachTitle();
  driver.Shutdown();
  // Destroys the driver by hand while the context and the fakes still exist. They are declared
  // after created, so at the end of the scope they would go before it.
  created->reset();
}

#ifdef _WIN32
// The DLL's version block names the build identity its entry point returns as
// the product version, so a file's properties show which runtime it is for.
TEST_F(NullPluginTest, TheVersionBlockNamesTheBuildIdentityAsProductVersion) {
  app::PluginLoader loader(host_);
  auto plugin = loader.Load(NULL_GPU_PLUGIN);
  ASSERT_TRUE(plugin) << plugin.error().message;
  auto identity = reinterpret_cast<const char* (*)()>(qel::app::FindPluginSymbol((*plugin)->library, kBuildIdentityExport));
  ASSERT_NE(identity, nullptr);

  const std::wstring path = std::filesystem::path(NULL_GPU_PLUGIN).wstring();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u) << "no version block, error " << GetLastError();
  // VerQueryValueW returns pointers into this buffer, so it must stay alive and unchanged while
  // the values are read.
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  struct Value {
    const wchar_t* name;
    std::string expected;
  };
  // The product version is compared twice: with what the loaded library returns and with the
  // constant this test was built with. A library left from another build would fail the second.
  const Value values[] = {
      {L"\\StringFileInfo\\040904B0\\ProductVersion", identity()},
      {L"\\StringFileInfo\\040904B0\\ProductVersion", kBuildIdentity},
      {L"\\StringFileInfo\\040904B0\\OriginalFilename", "qelgpu-xenos-null.dll"},
  };
  for (const Value& v : values) {
    wchar_t* text = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), v.name, reinterpret_cast<void**>(&text), &length)) << v.expected;
    // The length may count the closing NUL, which would make the strings unequal, so one is
    // dropped: "1.2" reported with length 4 is read as 3 characters.
    const std::wstring wide(text, length > 0 && text[length - 1] == L'\0' ? length - 1 : length);
    // Narrows character by character, which is right only for ASCII text such as these values.
    EXPECT_EQ(std::string(wide.begin(), wide.end()), v.expected);
  }
}
#endif

}  // namespace
}  // namespace qel::gpu::null
