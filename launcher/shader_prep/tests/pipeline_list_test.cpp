/*
 * Builds pipeline lists with the support helpers and checks how they are parsed, merged into a
 * file and counted. Parsing keeps the records up to the first that fails; merging puts the file's
 * own records first and then those of the shipped list that it lacks. The merge tests tell three
 * outcomes apart: a rejected shipped list, which leaves the file alone, an error that is no
 * rejection, and a merge that first moves an unsuitable file to ".old".
 */
#include <gtest/gtest.h>

#include <chrono>

#include "launcher/shader_prep/pipeline_list.h"
#include "launcher/shader_prep/tests/support.h"

namespace corvale::launcher {
namespace {

using namespace test;

// The versions are hex numbers whose digits are printed as they stand: 0x20260228 appears in
// messages as 20260228, and kVk - 1 as 20260227.
constexpr uint32_t kVk = 0x20260228;
constexpr uint32_t kDx = 0x20261127;
constexpr uint32_t kDxrt = 0x54525844;
constexpr uint32_t kDxro = 0x4F525844;

// A pixel value of 0 means the pipeline has no pixel shader, so it needs just its vertex shader to
// be usable.
Blob VkRecord(uint64_t vertex, uint64_t pixel = 0, uint8_t seed = 1) {
  return PipelineRecordBytes(68, vertex, pixel, seed);
}

TEST(PipelinePathKinds, TableAndVersions) {
  struct Row {
    uint32_t code;
    std::string_view path, backend;
    uint32_t version, size;
  } rows[] = {{kDxrt, "rtv", "d3d12", kDx, 72}, {kDxro, "rov", "d3d12", kDx, 72}, {0, "fbo", "vk", kVk, 68},
              {1, "fsi", "vk", kVk, 68}};
  // An ASSERT, since the loop below indexes four entries of the table.
  ASSERT_EQ(AllPathKinds().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const PipelinePathKind& kind = AllPathKinds()[i];
    EXPECT_EQ(kind.code, rows[i].code);
    EXPECT_EQ(kind.path_name, rows[i].path);
    EXPECT_EQ(kind.backend_name, rows[i].backend);
    EXPECT_EQ(kind.storage_version, rows[i].version);
    EXPECT_EQ(kind.record_size, rows[i].size);
    // Compares addresses: the lookup must return the table's own entry, not a copy.
    // ParsedPipelineList::kind is compared in the same way further down.
    EXPECT_EQ(FindPathKind(rows[i].code), &kind);
  }
  // The code is the four letters read little-endian: 'D' is 0x44 and 'T' is 0x54, so "DXRT" loads
  // as 0x54525844.
  EXPECT_EQ(kDxrt, LoadU32LE(reinterpret_cast<const uint8_t*>("DXRT")));
  EXPECT_EQ(FindPathKind(2), nullptr);
  EXPECT_EQ(PipelineStorageVersionFor(ShaderBackend::kVulkan), kVk);
  EXPECT_EQ(PipelineStorageVersionFor(ShaderBackend::kD3d12), kDx);
}

TEST(ParsePipelineList, StopsAtTheFirstRecordThatFailsAndWritesBack) {
  for (const PipelinePathKind& kind : AllPathKinds()) {
    SCOPED_TRACE(kind.path_name);
    const Blob a = PipelineRecordBytes(kind.record_size, 1, 2, 1);
    const Blob b = PipelineRecordBytes(kind.record_size, 3, 0, 2);
    Blob bad = PipelineRecordBytes(kind.record_size, 5, 0, 3);
    // One flipped bit after the record was built makes its check fail.
    bad[40] ^= 1;
    // The bad record stands third, with a good one and three stray bytes behind it. Parsing must
    // not resume after it, so just {a, b} is left.
    const Blob bytes = PipelineListBytes(kind.code, kind.storage_version, {a, b, bad, a, Blob{1, 2, 3}});
    ParsedPipelineList list = ParsePipelineList(bytes);
    ASSERT_TRUE(list.recognised);
    EXPECT_EQ(list.kind, &kind);
    // The parser reports the version without judging it: the list with version 7 below still
    // yields its record. Refusing a version is the merge's task.
    EXPECT_EQ(list.version, kind.storage_version);
    EXPECT_EQ(list.records, (std::vector<PipelineRecord>{a, b}));
    EXPECT_EQ(WritePipelineList(list), PipelineListBytes(kind.code, kind.storage_version, {a, b}));
    // A tail shorter than a record is ignored.
    EXPECT_EQ(ParsePipelineList(Concat({PipelineListBytes(kind.code, 7, {a}), Cut(b, 1)})).records.size(), 1u);
  }
  // The header alone is 12 bytes, so cutting one leaves 11, too few to recognise.
  EXPECT_FALSE(ParsePipelineList(Cut(PipelineListBytes(0, kVk, {}), 1)).recognised);
  EXPECT_FALSE(ParsePipelineList(PipelineListBytes(2, kVk, {})).recognised);
}

struct MergeFixture : ::testing::Test {
  TempFolder folder;
  // Must stay below `folder`, which its initialiser uses. The "shareable" folder isn't made here;
  // a merge creates it when it writes.
  fs::path file = folder / "shareable" / "a.xpso";

  ListMergeResult Merge(const Blob& shipped, CancelToken* token = nullptr) {
    return MergePipelineList(shipped, file, token);
  }
};

TEST_F(MergeFixture, RejectionsLeaveTheFileAlone) {
  const Blob record = VkRecord(1);
  Blob unknown_size = PipelineListBytes(0, kVk, {});
  // The 12-byte header is followed by 40 filler bytes, less than one 68-byte record. This must be
  // refused as an unknown record size, not taken for an empty list with a short tail.
  unknown_size.resize(12 + 40, 7);
  struct Case {
    const char* name;
    Blob list;
    std::string error;
    // Empty as long as the kind is unknown. A list refused for its version or its records still
    // names its path.
    std::string path_name;
  } cases[] = {
      {"11 bytes", Cut(PipelineListBytes(0, kVk, {}), 1), "not a pipeline list this version knows", ""},
      {"other magic", [] { Blob b = PipelineListBytes(0, kVk, {}); b[0] = 'Y'; return b; }(),
       "not a pipeline list this version knows", ""},
      {"kind 2", PipelineListBytes(2, kVk, {}), "not a pipeline list this version knows", ""},
      {"older version", PipelineListBytes(1, kVk - 1, {record}),
       "made for pipeline storage version 20260227, this build uses 20260228", "fsi"},
      {"d3d12 version on a vulkan kind", PipelineListBytes(0, kDx, {record}),
       "made for pipeline storage version 20261127, this build uses 20260228", "fbo"},
      {"unknown record size", unknown_size, "its records don't verify (a record size this build doesn't know)",
       "fbo"},
  };
  WriteBlob(file, PipelineListBytes(0, kVk, {VkRecord(9)}));
  const Blob before = FileBlob(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListMergeResult result = Merge(c.list);
    EXPECT_TRUE(result.rejected);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.path_name, c.path_name);
    EXPECT_FALSE(result.written);
    EXPECT_TRUE(result.records.empty());
  }
  EXPECT_EQ(FileBlob(file), before);
  EXPECT_EQ(folder.List().size(), 1u);
}

TEST_F(MergeFixture, AnEmptyListIntoNoFileWritesTheHeader) {
  ListMergeResult result = Merge(PipelineListBytes(1, kVk, {}));
  EXPECT_FALSE(result.rejected);
  // With no file there, even a list without records is written, so the file starts out with the
  // header of the right kind.
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.record_count, 0u);
  EXPECT_EQ(result.path_name, "fsi");
  EXPECT_EQ(FileBlob(file), PipelineListBytes(1, kVk, {}));
}

TEST_F(MergeFixture, AddsWhatIsNewOnceAndThenHasNothingToDo) {
  const Blob a = VkRecord(1), b = VkRecord(2, 3), c = VkRecord(4);
  Blob broken = VkRecord(5);
  broken[60] ^= 0x80;
  WriteBlob(file, PipelineListBytes(0, kVk, {a, b}));

  // The shipped list's first records verify; from its broken one on it is cut.
  ListMergeResult first = Merge(PipelineListBytes(0, kVk, {b, c, c, broken, a}));
  EXPECT_TRUE(first.error.empty()) << first.error;
  EXPECT_TRUE(first.written);
  EXPECT_FALSE(first.set_aside);
  // Of the b, c, c before the broken record, b is in the file already and the second c repeats the
  // first. One record is added, which makes 2 + 1 = 3.
  EXPECT_EQ(first.added, 1u);
  EXPECT_EQ(first.record_count, 3u);
  EXPECT_EQ(first.records, (std::vector<PipelineRecord>{a, b, c}));
  EXPECT_EQ(FileBlob(file), PipelineListBytes(0, kVk, {a, b, c}));

  ListMergeResult second = Merge(PipelineListBytes(0, kVk, {b, c}));
  // Nothing new means no write, but `records` still returns the whole content of the file.
  EXPECT_FALSE(second.written);
  EXPECT_TRUE(second.error.empty());
  EXPECT_EQ(second.added, 0u);
  EXPECT_EQ(second.records, (std::vector<PipelineRecord>{a, b, c}));
  EXPECT_EQ(folder.List(), std::vector<std::string>{"shareable"});
}

TEST_F(MergeFixture, DuplicatesAndADamagedTailOfTheFileAreDropped) {
  const Blob a = VkRecord(1), b = VkRecord(2);
  for (const Blob& stored : {PipelineListBytes(0, kVk, {a, b, a}), Concat({PipelineListBytes(0, kVk, {a, b}), Blob{9}}),
                             Concat({PipelineListBytes(0, kVk, {a, b}), Cut(VkRecord(3), 1)})}) {
    WriteBlob(file, stored);
    ListMergeResult result = Merge(PipelineListBytes(0, kVk, {a}));
    // Nothing is added, yet the file is rewritten, because its content differs from the clean list
    // {a, b}.
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.added, 0u);
    EXPECT_FALSE(result.set_aside);
    EXPECT_EQ(FileBlob(file), PipelineListBytes(0, kVk, {a, b}));
  }
}

TEST_F(MergeFixture, AFileOfAnotherKindOrVersionIsSetAside) {
  const Blob mine = VkRecord(1);
  // In turn: another path of the same back end, an older version, another back end, and three
  // bytes that are no list at all.
  for (const Blob& stored : {PipelineListBytes(1, kVk, {VkRecord(7)}), PipelineListBytes(0, kVk - 1, {VkRecord(7)}),
                             PipelineListBytes(kDxrt, kDx, {PipelineRecordBytes(72, 7, 0)}), Blob{'x', 'y', 'z'}}) {
    WriteBlob(file, stored);
    // Removes the last round's ".old", so the one compared below was made by this merge.
    fs::remove(file.string() + ".old");
    ListMergeResult result = Merge(PipelineListBytes(0, kVk, {mine}));
    EXPECT_TRUE(result.written);
    EXPECT_TRUE(result.set_aside);
    EXPECT_EQ(result.added, 1u);
    EXPECT_EQ(FileBlob(file), PipelineListBytes(0, kVk, {mine}));
    EXPECT_EQ(FileBlob(file.string() + ".old"), stored);
  }
  // An empty file is overwritten without a set-aside.
  fs::remove(file.string() + ".old");
  WriteBlob(file, {});
  ListMergeResult result = Merge(PipelineListBytes(0, kVk, {mine}));
  EXPECT_TRUE(result.written);
  EXPECT_FALSE(result.set_aside);
  EXPECT_FALSE(fs::exists(file.string() + ".old"));
}

TEST_F(MergeFixture, CancelAndUnreadableFileAreErrorsNotRejections) {
  CancelToken token;
  token.Cancel();
  ListMergeResult cancelled = Merge(PipelineListBytes(0, kVk, {VkRecord(1)}), &token);
  EXPECT_FALSE(cancelled.rejected);
  EXPECT_EQ(cancelled.error, "cancelled");
  // A merge cancelled before it starts doesn't even create the folder.
  EXPECT_FALSE(fs::exists(file.parent_path()));

  fs::create_directories(file);  // a folder where the file should be
  ListMergeResult unreadable = Merge(PipelineListBytes(0, kVk, {VkRecord(1)}));
  EXPECT_FALSE(unreadable.rejected);
  // Tests for a prefix, as the system's own reason follows the path.
  EXPECT_EQ(unreadable.error.rfind("can't open '" + file.string() + "'", 0), 0u) << unreadable.error;
  EXPECT_FALSE(unreadable.written);
}

TEST(MergePipelineList, AHugeListOfAnUnknownRecordSizeEndsAtOnce) {
  TempFolder folder;
  Blob list = PipelineListBytes(kDxro, kDx, {});
  // 64 << 20 bytes are 64 MiB of filler without a valid record. The limit of two seconds fails a
  // merge that spends long searching them before it refuses the list.
  list.resize(64 << 20, 0x5A);
  const auto start = std::chrono::steady_clock::now();
  ListMergeResult result = MergePipelineList(list, folder / "x.xpso", nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(result.error, "its records don't verify (a record size this build doesn't know)");
}

TEST(CountUsablePipelines, NeedsTheVertexShaderAndAnyPixelShader) {
  const std::vector<PipelineRecord> records = {VkRecord(1), VkRecord(1, 2), VkRecord(1, 3), VkRecord(4, 2),
                                               PipelineRecordBytes(72, 2, 1)};
  // With {1, 2} the records (1, none), (1, 2) and (2, 1) count, while (1, 3) lacks its pixel
  // shader and (4, 2) its vertex shader. The 72-byte record counts like the 68-byte ones.
  EXPECT_EQ(CountUsablePipelines(records, {1, 2}), 3u);
  EXPECT_EQ(CountUsablePipelines(records, {1}), 1u);
  EXPECT_EQ(CountUsablePipelines(records, {}), 0u);
  EXPECT_EQ(CountUsablePipelines(records, {1, 2, 3, 4}), 5u);
}

// The pipeline file the Vulkan plug-in wrote for two draws
// (gpu/core/tests/data/storage): shipped as a list, it is taken whole and
// written back byte for byte.
TEST_F(MergeFixture, ThePluginsFileIsWrittenAsItIs) {
  const Blob stored = FileBlob(fs::path(STORAGE_FIXTURES) / "4D5307E6.fbo.vk.xpso");
  const ParsedPipelineList list = ParsePipelineList(stored);
  ASSERT_TRUE(list.recognised);
  EXPECT_EQ(list.version, kVk);
  // Both records must pass the check, since the parser would have cut the list at the first that
  // didn't.
  EXPECT_EQ(list.records.size(), 2u);
  EXPECT_EQ(WritePipelineList(list), stored);
  const ListMergeResult result = Merge(stored);
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(result.written);
  EXPECT_EQ(FileBlob(file), stored);
}

}  // namespace
}  // namespace corvale::launcher
