#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "runtime/app/module_host.h"
#include "runtime/app/plugin_loader.h"
#include "runtime/base/library_file.h"
#include "runtime/base/testing/files.h"

namespace qel::app {
namespace {

#if !defined(_WIN32)
// A program run from its build folder finds its plug-ins beside it; one
// installed under a prefix finds them in <prefix>/lib/corvale.
TEST(FindPluginFile, BesideTheProgramFirstThenThePrefixsLibraryFolder) {
  qel::testing::TempFolder prefix;
  const std::filesystem::path bin = prefix.path() / "bin";
  const std::filesystem::path lib = prefix.path() / "lib" / "corvale";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(lib);
  const auto touch = [](const std::filesystem::path& path) { std::ofstream(path) << "x"; };
  touch(bin / "both.so");
  touch(lib / "both.so");
  touch(bin / "beside.so");
  touch(lib / "installed.so");
  EXPECT_EQ(FindPluginFile("both.so", bin), bin / "both.so");
  EXPECT_EQ(FindPluginFile("beside.so", bin), bin / "beside.so");
  EXPECT_EQ(FindPluginFile("installed.so", bin), lib / "installed.so");
  // A file found nowhere: the failure names where it belongs, the prefix's
  // library folder for an installed program, beside one unpacked anywhere else.
  EXPECT_EQ(FindPluginFile("missing.so", bin), lib / "missing.so");
  EXPECT_EQ(FindPluginFile("missing.so", prefix.path()), prefix.path() / "missing.so");
}
#endif

std::string PluginPath(const char* name) { return std::string(TEST_PLUGIN_DIR) + "/" + name + std::string(kPluginSuffix); }

// A driver's start that failed on a file of the program's own reads back as
// that file and why, whatever either holds; no other error does.
TEST(ProgramFileError, ReadsBackAsTheFileAndWhy) {
  const std::filesystem::path file = "/opt/a\nb/lib x.so";
  const std::optional<ProgramFileFault> read = ReadProgramFileError(ProgramFileError(file, "it is\ncut short"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->file, file);
  EXPECT_EQ(read->why, "it is cut short");
  EXPECT_FALSE(ReadProgramFileError(Error{kErrorLibrary, "/opt/lib.so\nwhy", 0}));
  EXPECT_FALSE(ReadProgramFileError(Error{kErrorProgramFile, "no line end", 0}));
}

TEST(PluginLoader, RefusesLibrariesItCannotUse) {
  struct Case {
    const char* library;
    uint8_t code;
    std::string message_part;
  };
  const Case cases[] = {
      {"test_missing", kErrorLibrary, "cannot load"},
      {"test_no_exports", kErrorLibrary, "lacks the export QelBuildIdentity"},
      {"test_fake_foreign_identity", kErrorLibrary, "built for runtime \"some other runtime\""},
      {"test_fake_old_module", kErrorLibrary, "offers qel::IModule version 1, this runtime needs version 2"},
      // A module that fails to initialise keeps its own error code.
      {"test_fake_failing_init", kErrorBackendUnavailable, "fake-plugin: no device here"},
  };
  ModuleHost host;
  PluginLoader loader(host);
  for (const Case& c : cases) {
    auto loaded = loader.Load(PluginPath(c.library));
    ASSERT_FALSE(loaded) << c.library;
    EXPECT_EQ(loaded.error().code, c.code) << c.library;
    EXPECT_NE(loaded.error().message.find(c.message_part), std::string::npos) << loaded.error().message;
  }
  EXPECT_TRUE(loader.plugins().empty());
}

// A copy cut short (an interrupted copy, a full disk) is refused before the
// system opens it: opened, it ends the process where it is first used.
TEST(PluginLoader, RefusesALibraryCutShortWithoutOpeningIt) {
  const std::string whole = qel::testing::ReadFile(PluginPath("test_fake_good"));
  ASSERT_GT(whole.size(), 4096u);
  qel::testing::TempFolder folder;
  const std::filesystem::path intact = folder.path() / ("intact" + std::string(kPluginSuffix));
  qel::testing::WriteFile(intact, whole);
  EXPECT_TRUE(platform::CheckLibraryFile(intact)) << platform::CheckLibraryFile(intact).error().message;
  ModuleHost host;
  PluginLoader loader(host);
  for (const size_t size : {size_t{0}, size_t{20}, size_t{64}, size_t{1000}, whole.size() / 2, whole.size() - 1}) {
    const std::filesystem::path cut = folder.path() / fmt::format("cut{}{}", size, kPluginSuffix);
    qel::testing::WriteFile(cut, std::string_view(whole).substr(0, size));
    auto loaded = loader.Load(cut);
    ASSERT_FALSE(loaded) << size;
    EXPECT_EQ(loaded.error().code, kErrorLibrary);
    const std::string said = size == 0 ? "is empty" : fmt::format("is cut short: {} of its ", size);
    EXPECT_NE(loaded.error().message.find(said), std::string::npos) << loaded.error().message;
  }
  EXPECT_TRUE(loader.plugins().empty());
  // Bytes of no library format, and a library of another kind (32-bit), are
  // the loader's to refuse: it maps nothing of them.
  const std::filesystem::path noise = folder.path() / ("noise" + std::string(kPluginSuffix));
  for (const std::string& bytes : {std::string(1000, '\x5a'), std::string("\x7f" "ELF\x01\x01") + std::string(994, '\xff')}) {
    qel::testing::WriteFile(noise, bytes);
    EXPECT_TRUE(platform::CheckLibraryFile(noise));
    EXPECT_FALSE(loader.Load(noise));
  }
}

// A file that begins with a format's signature but ends before that format's
// header (64 bytes for ELF and PE alike) is refused as a cut-short copy, the
// bare signature included; a file of the whole header and no more parts
// passes, and so do one too short to hold the signature, an ELF file of
// another class once it says so, and one whose signature is only begun.
TEST(PluginLoader, RefusesAFileTooShortForItsFormatsHeader) {
  struct Format {
    const char* name;
    std::string header;  // 64 bytes
    size_t refused_from;  // the lengths refused
    size_t refused_to;
  };
  const Format formats[] = {
      {"ELF", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(57, '\0'), 4, 64},
      {"PE", std::string("MZ") + std::string(62, '\0'), 2, 64},
      // Too short to say its class (at byte 4) and its byte order: too short
      // for any ELF header.
      {"ELF of 32 bits", std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(57, '\0'), 4, 6},
      {"an M and no Z", std::string("MQ") + std::string(62, '\0'), 0, 0},
  };
  qel::testing::TempFolder folder;
  const std::filesystem::path file = folder.path() / ("short" + std::string(kPluginSuffix));
  for (const Format& format : formats) {
    ASSERT_EQ(format.header.size(), 64u);
    for (size_t size = 1; size <= format.header.size(); ++size) {
      SCOPED_TRACE(fmt::format("{}, {} bytes", format.name, size));
      qel::testing::WriteFile(file, std::string_view(format.header).substr(0, size));
      const Expected<> checked = platform::CheckLibraryFile(file);
      if (size < format.refused_from || size >= format.refused_to) {
        EXPECT_TRUE(checked) << checked.error().message;
        continue;
      }
      EXPECT_FALSE(checked);
      if (checked) continue;
      EXPECT_EQ(checked.error().code, kErrorLibrary);
      EXPECT_EQ(checked.error().message,
                fmt::format("{} is cut short: {} of its 64 bytes are there (a copy that was interrupted, or made on a "
                            "full disk)",
                            file.string(), size));
    }
  }
}

TEST(PluginLoader, InitialisesLoadsOnceCreatesDriversAndShutsDown) {
  ModuleHost host;
  PluginLoader loader(host);
  auto loaded = loader.Load(PluginPath("test_fake_good"));
  ASSERT_TRUE(loaded) << loaded.error().message;
  auto initialized = reinterpret_cast<int (*)()>(FindPluginSymbol((*loaded)->library, "FakePluginInitializeCount"));
  auto shut_down = reinterpret_cast<int (*)()>(FindPluginSymbol((*loaded)->library, "FakePluginShutdownCount"));
  ASSERT_TRUE(initialized && shut_down);
  const int initialized_before = initialized() - 1;  // this load's Initialize has run
  const int shut_down_before = shut_down();
  EXPECT_EQ((*loaded)->identity, kBuildIdentity);

  auto again = loader.Load(PluginPath("test_fake_good"));
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message.find("already loaded"), std::string::npos);
  EXPECT_EQ(initialized(), initialized_before + 1);

  auto driver = loader.CreateDriver(DriverKind::kInput, "fake");
  ASSERT_TRUE(driver) << driver.error().message;
  EXPECT_EQ((*driver)->GetName(), "fake");
  driver->reset();
  auto missing = loader.CreateDriver(DriverKind::kGraphics, "fake");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, kErrorNotFound);

  loader.Shutdown();
  loader.Shutdown();
  EXPECT_EQ(shut_down(), shut_down_before + 1) << "Shutdown runs once, the destructor adds nothing";
  EXPECT_FALSE(loader.CreateDriver(DriverKind::kInput, "fake"));
}

}  // namespace
}  // namespace qel::app
