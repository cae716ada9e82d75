/*
 * Tests the two storage file formats, shaders and pipelines, first as bytes in memory and then
 * through ShaderStorage on a real folder. The StorageFiles tests build a file from a header and
 * appended records, damage it at a known offset, and check how much the reader keeps. The
 * ShaderStorageFiles tests write such files to a temporary folder, open them, trim them and
 * compare what is left on disk byte for byte. The bare offsets follow one layout: a shader file
 * has an 8-byte header and 12 bytes before each microcode, a pipeline file has a 12-byte header
 * and 8 checksum bytes before each description.
 */
#include "gpu/core/storage_files.h"

#include <bit>
#include <chrono>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gpu/core/shader.h"
#include "gpu/core/shader_storage.h"
#include "runtime/base/hash.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds the bytes from the string's begin and end, so zero bytes inside a fixture survive.
Bytes Fixture(const std::string& name) {
  const std::string text = qel::testing::ReadFile(std::filesystem::path(STORAGE_FIXTURES) / name);
  return Bytes(text.begin(), text.end());
}

// Templated on the size because the two headers differ in length, 8 and 12 bytes. The result is a
// vector so that records can be appended straight after the header; without a rest it is an empty
// but well-formed file.
template <size_t N>
Bytes Join(const std::array<uint8_t, N>& header, const Bytes& rest = {}) {
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The files a plug-in wrote before the format moved here read whole, and
// written back record by record they are the same bytes.
TEST(StorageFiles, FixturesReadAndWriteBackByteForByte) {
  const Bytes shaders = Fixture(ShaderStorageFileName(0x4D5307E6));
  ASSERT_EQ(ShaderStorageVersion(shaders), kVulkanShaderStorageVersion);
  const ShaderRecords read_shaders = ReadShaderRecords(shaders);
  EXPECT_EQ(read_shaders.records.size(), 3u);
  // valid_bytes reaching the file size proves that nothing was left unread at the end, which the
  // record count alone would not show.
  EXPECT_EQ(read_shaders.valid_bytes, shaders.size());
  Bytes written = Join(ShaderStorageHeader(kVulkanShaderStorageVersion));
  for (const StoredShaderRecord& record : read_shaders.records) {
    AppendShaderRecord(written, record.id, record.pixel, record.microcode);
  }
  EXPECT_EQ(written, shaders);

  const PipelineStorageKind& fbo = *FindPipelineStorageKind(0);
  const Bytes pipelines = Fixture(PipelineStorageFileName(0x4D5307E6, fbo));
  const PipelineRecords read_pipelines = ReadPipelineRecords(pipelines);
  ASSERT_TRUE(read_pipelines.recognised);
  // Compares addresses, not contents: the reader must hand back the same kind object that
  // FindPipelineStorageKind returns.
  EXPECT_EQ(read_pipelines.kind, &fbo);
  EXPECT_EQ(read_pipelines.version, kVulkanPipelineStorageVersion);
  EXPECT_EQ(read_pipelines.records.size(), 2u);
  EXPECT_EQ(read_pipelines.unverified, 0u);
  written = Join(PipelineStorageHeader(fbo.code, kVulkanPipelineStorageVersion));
  for (std::span<const uint8_t> record : read_pipelines.records) {
    // A record as read still starts with its checksum, while AppendPipelineRecord takes the bare
    // description and puts the checksum in front itself. Without the subspan the checksum would be
    // written twice.
    AppendPipelineRecord(written, record.subspan(kPipelineRecordChecksumSize));
  }
  EXPECT_EQ(written, pipelines);
}

TEST(StorageFiles, NamesAndKinds) {
  // The title id is padded to eight hex digits. The shader file name carries no kind, unlike the
  // pipeline names below, so back ends of different versions meet at the same shader file.
  EXPECT_EQ(ShaderStorageFileName(0xABCD), "0000ABCD.xsh");
  const std::pair<uint32_t, std::string> kinds[] = {
      {0x54525844, "0000ABCD.rtv.d3d12.xpso"}, {0x4F525844, "0000ABCD.rov.d3d12.xpso"},
      {0, "0000ABCD.fbo.vk.xpso"},             {1, "0000ABCD.fsi.vk.xpso"}};
  for (const auto& [code, name] : kinds) {
    ASSERT_NE(FindPipelineStorageKind(code), nullptr) << code;
    EXPECT_EQ(PipelineStorageFileName(0xABCD, *FindPipelineStorageKind(code)), name);
  }
  EXPECT_EQ(FindPipelineStorageKind(2), nullptr);
}

// Damaged shader files: the records before the damage are read, and where
// the good part ends is known.
TEST(StorageFiles, DamagedShaderFiles) {
  const Bytes header = Join(ShaderStorageHeader(kVulkanShaderStorageVersion));
  Bytes one = header;
  const Bytes microcode = {1, 2, 3, 4, 5, 6, 7, 8};
  AppendShaderRecord(one, HashXXH3(microcode.data(), microcode.size()), true, microcode);
  // Takes the base by value, so the shared header and one-record buffers stay unchanged for the
  // other cases.
  const auto with = [&](Bytes base, const Bytes& tail) {
    base.insert(base.end(), tail.begin(), tail.end());
    return base;
  };
  // The id of a record must be the XXH3 hash of its microcode. Here it is 1, so the record is
  // complete in length but must be refused.
  Bytes bad_id = header;
  AppendShaderRecord(bad_id, 1, false, microcode);
  Bytes huge = header;
  // Starts as a record with no microcode and a matching id, so that only the word count is wrong
  // once it is overwritten.
  AppendShaderRecord(huge, HashXXH3(nullptr, 0), false, {});
  // The first 8 skips the file header and the second the id, which leaves the four bytes of the
  // word count. The huge count must be rejected against the bytes that remain, not used as a
  // length.
  huge[8 + 8] = 0xFF, huge[8 + 9] = 0xFF, huge[8 + 10] = 0xFF, huge[8 + 11] = 0x7F;
  // For damaged input, valid_bytes is where the last good record ends: 8 when only the header is
  // good, one.size() when one record is. It is the length a file can be cut to before appending.
  struct Case {
    const char* name;
    Bytes bytes;
    size_t records;
    uint64_t valid_bytes;
  };
  const Case cases[] = {
      {"header only", header, 0, 8},
      {"one record", one, 1, one.size()},
      {"cut short", Bytes(one.begin(), one.end() - 1), 0, 8},
      {"part of a record header after one", with(one, {1, 2, 3}), 1, one.size()},
      {"id that does not verify", with(one, Bytes(bad_id.begin() + 8, bad_id.end())), 1, one.size()},
      {"word count past the end", huge, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShaderRecords read = ReadShaderRecords(c.bytes);
    EXPECT_EQ(read.records.size(), c.records);
    EXPECT_EQ(read.valid_bytes, c.valid_bytes);
  }
  EXPECT_FALSE(ShaderStorageVersion(Bytes(header.begin(), header.end() - 1)));
  // Eight bytes are long enough for a header, so this refusal comes from the content and not from
  // the length as in the check above.
  EXPECT_FALSE(ShaderStorageVersion(Bytes{'X', 'E', 'S', 'X', 0, 0, 0, 0}));
}

TEST(StorageFiles, DamagedPipelineFiles) {
  const Bytes header = Join(PipelineStorageHeader(1, kVulkanPipelineStorageVersion));
  Bytes good = header;
  for (uint8_t i = 0; i < 3; ++i) AppendPipelineRecord(good, Bytes(60, i));
  Bytes damaged = good;
  // Skips the 12-byte header, the first 68-byte record and 20 bytes of the second, which lands 12
  // bytes into its description, past the checksum. Flipping one bit there makes the stored
  // checksum disagree.
  damaged[12 + 68 + 20] ^= 1;  // the second record
  // Reading ends at the first record whose checksum fails, and that record and the whole ones
  // after it count as unverified. With the second of three damaged, one is kept and two are
  // unverified, though the third is intact. An incomplete record at the end is dropped without
  // being counted.
  struct Case {
    const char* name;
    Bytes bytes;
    bool recognised;
    size_t records;
    uint32_t unverified;
  };
  const Case cases[] = {
      {"three records", good, true, 3, 0},
      {"a partial record left out", Bytes(good.begin(), good.end() - 1), true, 2, 0},
      {"the second damaged", damaged, true, 1, 2},
      {"short header", Bytes(header.begin(), header.end() - 1), false, 0, 0},
      {"unknown kind", Join(PipelineStorageHeader(7, kVulkanPipelineStorageVersion)), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PipelineRecords read = ReadPipelineRecords(c.bytes);
    EXPECT_EQ(read.recognised, c.recognised);
    EXPECT_EQ(read.records.size(), c.records);
    EXPECT_EQ(read.unverified, c.unverified);
  }
}

// A title's storage as a back end keeps it: a damaged pipeline file is cut to
// what is good and a shader file of another version is set aside, then the
// writer appends a queued shader (once) and a description (once).
TEST(ShaderStorageFiles, CutToTheGoodPartThenAppended) {
  qel::testing::TempFolder root;
  const std::filesystem::path folder = root.path() / "shaders" / "shareable";
  std::error_code error;
  ASSERT_TRUE(ShaderStorage::PrepareFolder(folder, error)) << error.message();
  const PipelineStorageKind& fsi = *FindPipelineStorageKind(1);
  const std::filesystem::path pipelines = folder / PipelineStorageFileName(7, fsi);
  const std::filesystem::path shaders = folder / ShaderStorageFileName(7);
  // Three records are written and the last is then damaged, so the good part is 12 + 2 * 68 = 148
  // bytes.
  Bytes pipeline_bytes = Join(PipelineStorageHeader(fsi.code, fsi.storage_version));
  for (uint8_t i = 0; i < 3; ++i) AppendPipelineRecord(pipeline_bytes, Bytes(60, i));
  pipeline_bytes[12 + 2 * 68 + 30] ^= 1;  // the third record
  qel::testing::WriteFile(pipelines, std::string(pipeline_bytes.begin(), pipeline_bytes.end()));
  // The text after the header is no complete record. Setting a file aside must keep even such
  // bytes, which the last check of this test compares.
  const auto other_version = ShaderStorageHeader(kD3d12ShaderStorageVersion);
  qel::testing::WriteFile(shaders, std::string(other_version.begin(), other_version.end()) + "rest");

  const uint32_t words[2] = {0x11223344, 0x55667788};
  // The id is given here and not computed from the words, and the writer is expected to store it
  // as it is. The result is therefore compared as raw bytes: the reader keeps only records whose
  // id matches the hash.
  Shader shader(xenos::ShaderType::kPixel, 0xABCDEF, words, 2, std::endian::native);
  {
    ShaderStorage storage;
    ASSERT_TRUE(storage.OpenPipelines(pipelines, fsi));
    EXPECT_EQ(storage.pipelines().records.size(), 2u);
    EXPECT_EQ(storage.pipelines().unverified, 1u);
    ASSERT_TRUE(storage.OpenShaders(shaders, kVulkanShaderStorageVersion));
    EXPECT_TRUE(storage.shaders().records.empty());
    // Both files are cut before the writer starts, so that its records land directly after the
    // last good one and not behind damaged bytes.
    storage.TrimShaders();
    storage.TrimPipelines();
    storage.StartWriter("Storage writer");
    storage.EnqueueShader(shader);
    storage.EnqueueShader(shader);
    storage.EnqueueDescription(Bytes(60, 9));
    storage.EnqueueDescription(Bytes(60, 9));
    // Equals the second record already in the file. The writer has to know the descriptions read
    // at opening as well as those queued since, or this one would be stored twice.
    storage.EnqueueDescription(Bytes(60, 1)) /* read from the file */;
    storage.Flush();
    // Closing drops what is still queued: wait for the appends.
    for (int i = 0; i < 500; ++i) {
      // The error_code overload returns a value matching neither size if a file can't be read,
      // instead of throwing. The sizes waited for are 12 + 3 * 68 = 216 and 8 + 12 + 8 = 28 bytes.
      // After about five seconds the loop gives up and the comparisons below report what is
      // missing.
      std::error_code size_error;
      if (std::filesystem::file_size(pipelines, size_error) == 12 + 3 * 68 &&
          std::filesystem::file_size(shaders, size_error) == 8 + 12 + 8) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The first 148 bytes must be untouched, with one new record in place of the damaged third.
  Bytes expected_pipelines(pipeline_bytes.begin(), pipeline_bytes.begin() + 12 + 2 * 68);
  AppendPipelineRecord(expected_pipelines, Bytes(60, 9));
  const std::string written_pipelines = qel::testing::ReadFile(pipelines);
  EXPECT_EQ(Bytes(written_pipelines.begin(), written_pipelines.end()), expected_pipelines);
  Bytes expected_shaders = Join(ShaderStorageHeader(kVulkanShaderStorageVersion));
  // The microcode as the guest holds it: big-endian words.
  AppendShaderRecord(expected_shaders, 0xABCDEF, true, Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  const std::string written_shaders = qel::testing::ReadFile(shaders);
  EXPECT_EQ(Bytes(written_shaders.begin(), written_shaders.end()), expected_shaders);
  EXPECT_EQ(qel::testing::ReadFile(SetAsideShaderStoragePath(shaders, kD3d12ShaderStorageVersion)),
            std::string(other_version.begin(), other_version.end()) + "rest")
      << "the other version's file waits under its own name, as it was";
}

// The shader file as two back ends of different versions take turns with it:
// each start sets the other's file aside and brings its own back; a
// set-aside file already there (from an interrupted switch) keeps its
// records and takes those it lacks; a file that is no shader file gives way
// to this version's set-aside one.
TEST(ShaderStorageFiles, EachVersionKeepsItsShadersAcrossTheOthersStarts) {
  qel::testing::TempFolder root;
  const std::filesystem::path folder = root.path() / "shaders" / "shareable";
  std::error_code error;
  ASSERT_TRUE(ShaderStorage::PrepareFolder(folder, error)) << error.message();
  const std::filesystem::path path = folder / ShaderStorageFileName(7);
  const PipelineStorageKind& fbo = *FindPipelineStorageKind(0);
  // A record of 12 + 4 bytes whose microcode is the seed repeated four times. Its id is the true
  // hash, so the reader accepts it, and equal seeds give equal records.
  const auto record = [](uint8_t seed) {
    Bytes out;
    AppendShaderRecord(out, HashXXH3(Bytes(4, seed).data(), 4), false, Bytes(4, seed));
    return out;
  };
  const auto file = [&](uint32_t version, std::initializer_list<uint8_t> seeds) {
    Bytes out = Join(ShaderStorageHeader(version));
    for (uint8_t seed : seeds) {
      const Bytes r = record(seed);
      out.insert(out.end(), r.begin(), r.end());
    }
    return std::string(out.begin(), out.end());
  };
  // Plays one start of a back end: opens both files, returns how many shaders were read for this
  // version, trims, and closes the storage on return so that the files can be examined.
  const auto open = [&](uint32_t version) {
    ShaderStorage storage;
    EXPECT_TRUE(storage.OpenPipelines(folder / PipelineStorageFileName(7, fbo), fbo));
    EXPECT_TRUE(storage.OpenShaders(path, version));
    const size_t count = storage.shaders().records.size();
    storage.TrimShaders();
    return count;
  };
  const std::filesystem::path vulkan_aside = SetAsideShaderStoragePath(path, kVulkanShaderStorageVersion);
  const std::filesystem::path d3d12_aside = SetAsideShaderStoragePath(path, kD3d12ShaderStorageVersion);

  qel::testing::WriteFile(path, file(kVulkanShaderStorageVersion, {1, 2}));
  // The Vulkan file is in the way, so it is moved aside and the D3D12 start finds no shaders of
  // its own. After the trim the shared path holds just a D3D12 header.
  EXPECT_EQ(open(kD3d12ShaderStorageVersion), 0u);
  EXPECT_EQ(qel::testing::ReadFile(vulkan_aside), file(kVulkanShaderStorageVersion, {1, 2}));
  EXPECT_EQ(qel::testing::ReadFile(path), file(kD3d12ShaderStorageVersion, {}));
  qel::testing::WriteFile(path, file(kD3d12ShaderStorageVersion, {3}));
  EXPECT_EQ(open(kVulkanShaderStorageVersion), 2u);
  EXPECT_EQ(qel::testing::ReadFile(path), file(kVulkanShaderStorageVersion, {1, 2}));
  EXPECT_EQ(qel::testing::ReadFile(d3d12_aside), file(kD3d12ShaderStorageVersion, {3}));
  // The set-aside file is moved back, not copied, so a version's shaders are in one place after a
  // switch.
  EXPECT_FALSE(std::filesystem::exists(vulkan_aside));
  EXPECT_EQ(open(kD3d12ShaderStorageVersion), 1u);
  EXPECT_EQ(qel::testing::ReadFile(path), file(kD3d12ShaderStorageVersion, {3}));

  // A set-aside Vulkan file already there takes the records it lacks, and
  // loses nothing.
  qel::testing::WriteFile(d3d12_aside, file(kD3d12ShaderStorageVersion, {3}));
  qel::testing::WriteFile(vulkan_aside, file(kVulkanShaderStorageVersion, {1, 2}));
  // Seed 2 is in both Vulkan files and seed 4 only in the current one. Merging has to give {1, 2,
  // 4}: the old order is kept, the duplicate is skipped and the new record goes last.
  qel::testing::WriteFile(path, file(kVulkanShaderStorageVersion, {2, 4}));
  EXPECT_EQ(open(kD3d12ShaderStorageVersion), 1u);
  EXPECT_EQ(qel::testing::ReadFile(vulkan_aside), file(kVulkanShaderStorageVersion, {1, 2, 4}));
  EXPECT_EQ(open(kVulkanShaderStorageVersion), 3u);

  // Not a shader file: this version's set-aside file takes its place.
  qel::testing::WriteFile(path, "not a shader file");
  EXPECT_EQ(open(kD3d12ShaderStorageVersion), 1u);
  EXPECT_EQ(qel::testing::ReadFile(path), file(kD3d12ShaderStorageVersion, {3}));
}

// A damaged shader file is said in the log, with what it loses: a damaged
// start drops the whole file, damage after good records the bytes after them.
TEST(ShaderStorageFiles, ADamagedShaderFileIsLoggedWithWhatItLoses) {
  qel::testing::TempFolder root;
  const std::filesystem::path folder = root.path() / "shaders";
  std::error_code error;
  ASSERT_TRUE(ShaderStorage::PrepareFolder(folder, error)) << error.message();
  const std::filesystem::path path = folder / ShaderStorageFileName(7);
  Bytes good = Join(ShaderStorageHeader(kVulkanShaderStorageVersion));
  AppendShaderRecord(good, HashXXH3(Bytes(4, 1).data(), 4), false, Bytes(4, 1));
  // An empty file text means that no file is written at all, which is a normal first start and
  // must not be logged.
  struct Case {
    const char* name;
    std::string file;
    const char* said;  // nullptr: nothing
  } cases[] = {
      {"whole", std::string(good.begin(), good.end()), nullptr},
      {"missing", "", nullptr},
      {"damaged start", "not a shader file", "is damaged at its start"},
      {"damaged after one", std::string(good.begin(), good.end()) + "xyz", "after its first 1 shaders; the 3 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path, error);
    if (!c.file.empty()) qel::testing::WriteFile(path, c.file);
    // A new capture for each case, made before the storage opens, so the counts cover that case's
    // messages alone.
    qel::testing::LogCapture log;
    ShaderStorage storage;
    // Opening succeeds in all four cases: a missing or damaged file costs shaders but does not
    // stop the storage from being used.
    ASSERT_TRUE(storage.OpenShaders(path, kVulkanShaderStorageVersion));
    storage.TrimShaders();
    const int said = log.Count(log::kWarning, {"Shader storage: ", path.string()});
    EXPECT_EQ(said, c.said ? 1 : 0);
    if (c.said) {
      EXPECT_EQ(log.Count(log::kWarning, {c.said}), 1);
    }
  }
}

}  // namespace
}  // namespace qel::gpu
