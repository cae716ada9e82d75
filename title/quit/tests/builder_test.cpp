/*
 * Runs the whole build on synthetic retail files on disk and checks when it trusts its stamp, when
 * it rebuilds, what it refuses and what the title then reads. The retail files are written once
 * for the suite and shared, so a test that changes one puts it back before it asserts; the output
 * folder is separate for each test. The bytes_read figure tells a sampled check from a full build.
 */
#include "title/quit/builder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "runtime/kernel/file_system.h"
#include "runtime/kernel/kernel.h"
#include "runtime/ppc/guest_memory.h"
#include "title/quit/patch_store.h"
#include "title/quit/redirect.h"
#include "title/quit/tests/retail_files.h"

namespace corvale::quit::data {
namespace {

using L = testing::RetailLayout;

// The process id in root_ keeps test runs in parallel processes apart, and the test's name in
// base_ keeps one test's outputs from passing as another's up-to-date build.
class PatchBuilder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::filesystem::temp_directory_path() / ("quit-builder-" + std::to_string(::getpid()));
    testing::WriteSyntheticRetail(root_ / "retail", true);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }

  // Creates no folder at base_, so a test can check that a refused build left nothing there.
  void SetUp() override {
    base_ = root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(files_.Mount("game", root_ / "retail"));
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

  static std::filesystem::path Retail(std::string_view name) { return PatchFilePath(root_ / "retail", name); }

  static inline std::filesystem::path root_;
  std::filesystem::path base_;
  qel::kernel::TitleFileSystem files_;
};

// The most a fingerprint reads of one file: 16 samples of 65'536 bytes, 1'048'576 in all.
constexpr uint64_t kSampledBytes = 16 * 65536;
const std::string kEnglish = "Games\\eng\\0000000100000001.loc";

TEST_F(PatchBuilder, AnUpToDateStampIsTrustedWithoutReadingTheFilesInFull) {
  const auto built = BuildPatchedMenuData(files_, base_, true);
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(built->folder, base_ / "corvale-quit-8");
  EXPECT_TRUE(built->menu_items);
  // The insertion point 13'159'096 plus the op's offset 1'544 in the item.
  EXPECT_EQ(built->pc_settings_item_pos, 13'160'640u);
  EXPECT_NE(built->main_menu_item_pos, 0u);
  // More than the two large files together, so both were read in full.
  EXPECT_GT(built->bytes_read, L::kMapSize + L::kGameSize);
  for (const std::string& name : PatchInputFiles(true)) {
    EXPECT_TRUE(std::filesystem::exists(PatchFilePath(built->folder, name))) << name;
  }

  const auto again = BuildPatchedMenuData(files_, base_, true);
  ASSERT_TRUE(again);
  // Two large files at one full set of samples each, plus at most 5 KiB for the five small
  // language files.
  EXPECT_LT(again->bytes_read, 2 * kSampledBytes + 5 * 1024);
  EXPECT_EQ(again->main_menu_item_pos, built->main_menu_item_pos);
  EXPECT_EQ(again->pause_item_pos, built->pause_item_pos);
  EXPECT_EQ(again->pc_settings_item_pos, built->pc_settings_item_pos);
}

// Covers both halves of the stamp check: an input whose fingerprint changed and an output that is
// gone.
TEST_F(PatchBuilder, AChangedSampleOrAMissingOutputRebuilds) {
  ASSERT_TRUE(BuildPatchedMenuData(files_, base_, true));
  const auto changed = Retail(kEnglish);
  std::string original;
  {
    std::ifstream in(changed, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string edited = original;
  // The size stays the same, so only the hash can tell the difference; a file this small is hashed
  // whole, so byte 0 counts.
  edited[0] = 'x';  // outside every table: the recipe still fits
  std::ofstream(changed, std::ios::binary) << edited;
  const auto rebuilt = BuildPatchedMenuData(files_, base_, true);
  // Restored before the assertion, since a failed ASSERT leaves the test and would hand the edited
  // file to the others.
  std::ofstream(changed, std::ios::binary) << original;
  ASSERT_TRUE(rebuilt);
  EXPECT_GT(rebuilt->bytes_read, L::kGameSize);

  // The stamp now belongs to the edited file, so this builds once more from the restored one. The
  // missing output is then the only reason left for the next rebuild.
  ASSERT_TRUE(BuildPatchedMenuData(files_, base_, true));
  std::filesystem::remove(PatchFilePath(base_ / "corvale-quit-8", "Games\\ita\\0000000100000001.loc"));
  const auto restored = BuildPatchedMenuData(files_, base_, true);
  ASSERT_TRUE(restored);
  EXPECT_GT(restored->bytes_read, L::kGameSize);
  EXPECT_TRUE(std::filesystem::exists(PatchFilePath(base_ / "corvale-quit-8", "Games\\ita\\0000000100000001.loc")));
}

TEST_F(PatchBuilder, WithoutTheItemsTheNoquitFolderHoldsNoMap) {
  const auto built = BuildPatchedMenuData(files_, base_, false);
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(built->folder, base_ / "corvale-quit-8-noquit");
  EXPECT_FALSE(built->menu_items);
  EXPECT_EQ(built->main_menu_item_pos, 0u);
  EXPECT_EQ(built->pause_item_pos, 0u);
  // The same position as with the items, because the pause item goes in further up the file.
  EXPECT_EQ(built->pc_settings_item_pos, 13'160'640u);
  EXPECT_FALSE(std::filesystem::exists(PatchFilePath(built->folder, "Maps\\CE314EA5F3F1F99E.map")));
  EXPECT_FALSE(std::filesystem::exists(base_ / "corvale-quit-8"));
}

TEST_F(PatchBuilder, RefusedOrMissingInputsWriteNothing) {
  const auto map = Retail("Maps\\CE314EA5F3F1F99E.map");
  // One byte too long trips the recipe's first check, whose label appears in the message. Cutting
  // the file back restores it exactly.
  std::filesystem::resize_file(map, L::kMapSize + 1);
  const auto refused = BuildPatchedMenuData(files_, base_, true);
  std::filesystem::resize_file(map, L::kMapSize);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, 9);
  EXPECT_EQ(refused.error().message, "the disc data is not the expected retail version (front end map size)");
  EXPECT_FALSE(std::filesystem::exists(base_));

  qel::kernel::TitleFileSystem empty;
  // The parent holds the "retail" folder but no "Games" folder, so the first input of a build
  // without the items cannot be opened.
  ASSERT_TRUE(empty.Mount("game", base_.parent_path()));
  const auto missing = BuildPatchedMenuData(empty, base_, false);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("cannot open game:\\Games\\0000000100000001.gam: "))
      << missing.error().message;
}

TEST_F(PatchBuilder, AGuestOpenUnderThePatchDeviceReadsThePatchedBytes) {
  auto memory = qel::ppc::GuestMemory::Create();
  ASSERT_TRUE(memory);
  auto kernel = qel::kernel::Kernel::Create(**memory);
  ASSERT_TRUE(kernel);
  auto& fs = (*kernel)->file_system();
  // The kernel has a file system of its own, so it needs its own "game" mount; ServePatchFolder
  // adds "patch" to that same one.
  ASSERT_TRUE(fs.Mount("game", root_ / "retail"));
  const auto built = BuildPatchedMenuData(fs, base_, true);
  ASSERT_TRUE(built);
  ASSERT_TRUE(ServePatchFolder(**kernel, built->folder, true));

  const auto guest_path = FindRedirect("games\\eng\\0000000100000001.loc");
  ASSERT_TRUE(guest_path);
  const char* text = reinterpret_cast<const char*>((*kernel)->guest_memory().GetView(*guest_path));
  auto file = fs.OpenRead(text);
  ASSERT_TRUE(file) << text;
  Bytes bytes(file->Size());
  ASSERT_EQ(file->ReadAt(bytes, 0).value_or(0), bytes.size());
  // Three texts were added to the 12 entries of table A, and one to the 7 of table B.
  EXPECT_EQ(testing::TableEntryCount(bytes, kTextTableA), 15u);
  EXPECT_EQ(testing::TableEntryCount(bytes, kTextTableB), 8u);
  Bytes tail(8);
  EXPECT_EQ(file->ReadAt(tail, bytes.size() - 4).value_or(0), 4u);  // short at the end
  // The redirect table is global to the process, so it is emptied for the tests that follow.
  SetRedirectTable({});
}

}  // namespace
}  // namespace corvale::quit::data
