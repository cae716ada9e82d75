/*
 * Builds Xbox disc images with XdvdfsWriter, opens them with DiscImageSource and compares the file
 * list, the positions, the reads and the exact error texts. Damage is made through the writer's
 * patch hooks and image_size, which must be set before Write, or by changing the finished file.
 * Open walks the directory tree, so a broken or oversized tree fails there, while file data beyond
 * the image's end still opens and fails only in ReadAt.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <functional>
#include <string>
#include <vector>

#include "launcher/sources/disc_image_source.h"
#include "launcher/testing/test_game.h"
#include "launcher/testing/xdvdfs_writer.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;
using testing::XdvdfsRawEntry;
using testing::XdvdfsWriter;

// The tests compare whole texts, so a change of wording in the source must be made here too. The
// first covers broken structure: loops, links, sizes and depth.
constexpr const char* kDamaged = "the directory tree is damaged";
constexpr const char* kBadName = "the disc image is damaged (a file name can't be read)";
constexpr const char* kTooMany = "the image lists too many files";
constexpr const char* kEndsInside = "the image ends inside a directory (incomplete image?)";

// Overwrites bytes in a file that must already exist. Opening for reading as well as writing keeps
// the old content, where writing alone would empty the file. A position past the end makes the
// file longer.
void PokeBytes(const fs::path& path, uint64_t position, std::string_view bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file.is_open());
  file.seekp(static_cast<std::streamoff>(position));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good());
}

// A failed write comes back as an error of its own, whose text matches none of the expected ones,
// so it can't pass for a refused image.
Result<std::unique_ptr<DiscImageSource>> WriteAndOpen(XdvdfsWriter& writer, const fs::path& path) {
  if (!writer.Write(path)) return Fail("the writer failed");
  return DiscImageSource::Open(path);
}

// The path of a file below that many nested folders: Chain(2) is "d/d/f".
std::string Chain(int folders) {
  std::string path;
  for (int i = 0; i < folders; ++i) path += "d/";
  return path + "f";
}

TEST(DiscImageSource, ReadsTheTestGameAtEveryPartitionBase) {
  TempFolder temp;
  // The same test game is written at each base in turn, and the source has to find the base by
  // itself.
  for (uint64_t base : {0x0ull, 0xFB20ull, 0x20600ull, 0x2080000ull, 0xFD90000ull, 0x18300000ull}) {
    SCOPED_TRACE(base);
    const fs::path image = temp / "game.iso";
    ASSERT_TRUE(testing::WriteTestGameImage(image, base));
    auto source = DiscImageSource::Open(image);
    ASSERT_TRUE(source) << source.error();
    EXPECT_EQ((*source)->PartitionBase(), base);
    EXPECT_TRUE((*source)->IsDiscImage());
    EXPECT_EQ((*source)->RootFingerprint().size(), 32u);
    EXPECT_LE((*source)->RequiredSize(), (*source)->ImageSize());

    const auto& files = (*source)->Files();
    ASSERT_EQ(files.size(), testing::TestGameFiles().size());
    // Starts at 1 so that i - 1 never goes below zero. Equal orders are allowed.
    for (size_t i = 1; i < files.size(); ++i) EXPECT_LE(files[i - 1].order, files[i].order);
    for (const testing::TestGameFile& expected : testing::TestGameFiles()) {
      const SourceFile* file = (*source)->FindFile(expected.path);
      ASSERT_NE(file, nullptr) << expected.path;
      EXPECT_EQ(file->path, expected.path);
      // For a disc image the order is the position in the image, so going through Files() in
      // sequence reads the disc from front to back.
      EXPECT_EQ(file->offset, file->order);
      std::vector<uint8_t> bytes(file->size);
      ASSERT_TRUE((*source)->ReadAt(*file, 0, bytes.data(), bytes.size()));
      EXPECT_EQ(bytes, expected.bytes) << expected.path;
    }
  }
}

TEST(DiscImageSource, TheFirstMatchingBaseWinsAndShortImagesHaveNone) {
  TempFolder temp;
  const fs::path image = temp / "two.iso";
  ASSERT_TRUE(testing::WriteTestGameImage(image, 0xFD90000));
  // Puts a second magic at a later base, with no file system written behind it. If that base won,
  // PartitionBase would differ or the open would fail.
  PokeBytes(image, 0x18300000 + 0x10000, "MICROSOFT*XBOX*MEDIA");
  auto source = DiscImageSource::Open(image);
  ASSERT_TRUE(source) << source.error();
  EXPECT_EQ((*source)->PartitionBase(), 0xFD90000u);

  // 0x10013 bytes: the magic at 0x10000 is one byte short.
  const fs::path short_image = temp / "short.iso";
  ASSERT_TRUE(testing::WriteTestGameImage(short_image, 0));
  fs::resize_file(short_image, 0x10013);
  EXPECT_EQ(DiscImageSource::Open(short_image).error(), "no Xbox file system (XDVDFS) in the image");

  const auto missing = DiscImageSource::Open(temp / "missing.iso");
  ASSERT_FALSE(missing);
  // The rest of the text may come from the system, so only the file's name is looked for.
  EXPECT_NE(missing.error().find("missing.iso"), std::string::npos) << missing.error();
}

// One image and what opening it must give. build gets a fresh writer and only fills it; the loop
// at the end of the test does the writing.
struct TreeCase {
  const char* name;
  std::function<void(XdvdfsWriter&)> build;
  const char* error;     // null: the image opens
  size_t files = 0;      // when it opens
};

TEST(DiscImageSource, DamagedTreesAndTheLimits) {
  auto three_files = [](XdvdfsWriter& w) {
    for (const char* name : {"a", "b", "c"}) w.AddFile(name, {1, 2, 3});
  };
  // Makes exactly total entries. Each folder takes one and its files up to 10,000 more, so 200,000
  // is 19 full folders (190,019 entries) and a 20th with 9,980 files. That leaves 200,000 - 20
  // files.
  auto entries = [](int total) {
    // Folders of at most 10,000 files; the folders count as entries too.
    return [total](XdvdfsWriter& w) {
      int left = total;
      for (int folder = 0; left > 0; ++folder) {
        --left;
        const std::string prefix = "f" + std::to_string(folder) + "/";
        // AddFolder takes the name without the slash that the files' paths need.
        w.AddFolder(prefix.substr(0, prefix.size() - 1));
        for (int i = 0; i < 10'000 && left > 0; ++i, --left) w.AddFile(prefix + std::to_string(i), {});
      }
    };
  };
  const std::vector<TreeCase> cases = {
      {"empty root", [](XdvdfsWriter&) {}, nullptr, 0},
      {"filler-only root table",
       [&](XdvdfsWriter& w) {
         three_files(w);
         w.patch_table = [](const std::string& folder, std::vector<uint8_t>& table) {
           // A table of nothing but 0xFF bytes counts as an empty folder, so the three files
           // vanish and the image still opens.
           if (folder.empty()) std::fill(table.begin(), table.end(), 0xFF);
         };
       },
       nullptr, 0},
      {"loop inside a table",
       [&](XdvdfsWriter& w) {
         three_files(w);
         w.patch_entry = [](const std::string& path, XdvdfsRawEntry& e) {
           // "b" sits at byte 0 with "a" (16 bytes in) and "c" below it: "a"
           // points back to itself.
           if (path == "a") e.left = 16 / 4;
         };
       },
       kDamaged},
      {"loop across tables",
       [](XdvdfsWriter& w) {
         w.AddFile("sub/x", {1});
         w.patch_entry = [](const std::string& path, XdvdfsRawEntry& e) {
           // Both tables are well formed on their own; only following "sub" leads back to the
           // root, without end.
           if (path == "sub") e.sector = XdvdfsWriter::kRootSector;
         };
       },
       kDamaged},
      {"link past the table",
       [&](XdvdfsWriter& w) {
         three_files(w);
         w.patch_entry = [](const std::string& path, XdvdfsRawEntry& e) {
           // 0x1000 units of four bytes is 16,384 bytes, far beyond a table of three short
           // entries.
           if (path == "b") e.right = 0x1000;
         };
       },
       kDamaged},
      {"table above 32 MiB",
       [](XdvdfsWriter& w) {
         w.AddFile("sub/x", {1});
         w.patch_entry = [](const std::string& path, XdvdfsRawEntry& e) {
           // 32 MiB is 0x2000000, so this is one byte too many.
           if (path == "sub") e.size = 0x2000001;
         };
       },
       kDamaged},
      {"depth 32", [](XdvdfsWriter& w) { w.AddFile(Chain(32), {7}); }, nullptr, 1},
      {"depth 33", [](XdvdfsWriter& w) { w.AddFile(Chain(33), {7}); }, kDamaged},
      {"empty name",
       [](XdvdfsWriter& w) {
         w.AddFile("ab", {1});
         // Only the stored length changes; the entry itself stays in place.
         w.patch_entry = [](const std::string&, XdvdfsRawEntry& e) { e.name_length = 0; };
       },
       kDamaged},
      {"name past the table",
       [](XdvdfsWriter& w) {
         w.AddFile("ab", {1});
         // Bytes 24 and 25 are the low half of the root table's size, lowest byte first, so the
         // table becomes 16 bytes long. An entry is 14 bytes plus its name: "ab" fills the table
         // exactly, and a length of 3 would need a 17th byte.
         w.patch_descriptor = [](std::vector<uint8_t>& d) { d[24] = 16, d[25] = 0; };
         w.patch_entry = [](const std::string&, XdvdfsRawEntry& e) { e.name_length = 3; };
       },
       kDamaged},
      {"control byte in a name", [](XdvdfsWriter& w) { w.AddFile("a\x01" "b", {1}); }, kBadName},
      {"backslash in a name", [](XdvdfsWriter& w) { w.AddFile("a\\b", {1}); }, kBadName},
      {"name of two dots", [](XdvdfsWriter& w) { w.AddFile("..", {1}); }, kBadName},
      {"slash in a name",
       [](XdvdfsWriter& w) {
         w.AddFile("ab", {1});
         // The writer takes a slash in a path as a folder, so the name is changed in the raw
         // entry. It keeps its length of two bytes.
         w.patch_entry = [](const std::string&, XdvdfsRawEntry& e) { e.name = "a/"; };
       },
       kBadName},
      {"table past the image's end",
       [](XdvdfsWriter& w) {
         w.AddFile("a", {1});
         // The root table begins inside the image, but only its first 100 bytes are there.
         w.image_size = uint64_t{XdvdfsWriter::kRootSector} * 2048 + 100;
       },
       kEndsInside},
      {"table at 4 GiB (no 32-bit wrap to the image's start)",
       [](XdvdfsWriter& w) {
         w.AddFile("sub/x", {1});
         w.patch_entry = [](const std::string& path, XdvdfsRawEntry& e) {
           // Sector 0x200000 times 2048 is 0x100000000, which cut to 32 bits would be position 0.
           if (path == "sub") e.sector = 0x200000;
         };
       },
       kEndsInside},
      {"descriptor cut short",
       [](XdvdfsWriter& w) {
         w.AddFile("a", {1});
         // The 20-byte magic at 0x10000 still fits, so the partition is found and the failure
         // comes from reading the rest of the descriptor.
         w.image_size = 0x10000 + 100;
       },
       "can't read the volume descriptor"},
      {"path text past 64 MiB",
       [](XdvdfsWriter& w) {
         // 32 folders of 250-byte names, then 9,000 files below them: each
         // file's path is over 8,000 bytes.
         std::string deep;
         // Each folder adds 251 bytes with its slash, 8,032 for all 32. Times 9,000 files that is
         // over 72 million bytes, above the 67,108,864 of 64 MiB. The depth of 32 and the 9,032
         // entries are both allowed, so only the text can be too much.
         for (int i = 0; i < 32; ++i) deep += std::string(249, 'a') + std::to_string(i % 10) + "/";
         for (int i = 0; i < 9'000; ++i) w.AddFile(deep + std::to_string(i), {});
       },
       kTooMany},
      {"200,000 entries", entries(200'000), nullptr, 200'000 - 20},
      {"200,001 entries", entries(200'001), kTooMany},
  };
  TempFolder temp;
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new writer for each case, so no hook or size is carried over from the one before.
    XdvdfsWriter writer;
    c.build(writer);
    auto source = WriteAndOpen(writer, temp / "case.iso");
    if (c.error == nullptr) {
      ASSERT_TRUE(source) << source.error();
      EXPECT_EQ((*source)->Files().size(), c.files);
    } else {
      ASSERT_FALSE(source);
      EXPECT_EQ(source.error(), c.error);
    }
  }
}

TEST(DiscImageSource, EmptyRootHasNoFingerprintAndRootContentsChangeIt) {
  TempFolder temp;
  XdvdfsWriter empty;
  auto source = WriteAndOpen(empty, temp / "empty.iso");
  ASSERT_TRUE(source) << source.error();
  EXPECT_EQ((*source)->RootFingerprint(), "");

  // The two images differ only in the name of their one root file.
  XdvdfsWriter one, other;
  one.AddFile("a", {1});
  other.AddFile("b", {1});
  auto a = WriteAndOpen(one, temp / "a.iso");
  auto b = WriteAndOpen(other, temp / "b.iso");
  ASSERT_TRUE(a && b);
  EXPECT_NE((*a)->RootFingerprint(), (*b)->RootFingerprint());
}

TEST(DiscImageSource, SectorPositionsAreSixtyFourBit) {
  TempFolder temp;
  XdvdfsWriter writer(0xFB20);
  writer.AddFile("far", {1, 2});
  writer.patch_entry = [](const std::string&, XdvdfsRawEntry& e) {
    // The largest values the entry can hold: the file starts just below 8 TiB and is one byte
    // short of 4 GiB long. Opening still works, because a file's data isn't compared with the
    // image's size there.
    e.sector = 0xFFFFFFFF;
    e.size = 0xFFFFFFFF;
  };
  auto source = WriteAndOpen(writer, temp / "far.iso");
  ASSERT_TRUE(source) << source.error();
  const SourceFile& far = (*source)->Files().at(0);
  // The ull suffix makes this a 64-bit product; in 32 bits it would wrap.
  EXPECT_EQ(far.offset, 0xFB20 + 0xFFFFFFFFull * 2048);
  EXPECT_EQ((*source)->RequiredSize(), far.offset + 0xFFFFFFFFull);
  uint8_t byte = 0;
  EXPECT_FALSE((*source)->ReadAt(far, 0, &byte, 1));
}

TEST(DiscImageSource, ATruncatedImageListsWhatItCannotHold) {
  TempFolder temp;
  XdvdfsWriter writer;
  testing::AddTestGame(writer);
  // This first write settles the layout, so that PositionOf can tell where the last file lies.
  // Writing the same writer again with image_size set gives the same image, cut short.
  ASSERT_TRUE(writer.Write(temp / "full.iso"));
  const std::string last = "nxeart";  // the image is cut 100 bytes into this file
  const uint64_t last_position = *writer.PositionOf(last);
  writer.image_size = last_position + 100;
  auto source = WriteAndOpen(writer, temp / "cut.iso");
  ASSERT_TRUE(source) << source.error();
  EXPECT_EQ((*source)->ImageSize(), last_position + 100);
  EXPECT_GT((*source)->RequiredSize(), (*source)->ImageSize());
  const SourceFile* cut = (*source)->FindFile(last);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->offset, last_position);
  std::vector<uint8_t> bytes(cut->size);
  // The file is longer than 101 bytes, so these limits come from the image's end: 100 bytes are
  // there, the 101st isn't, and a read starting at 100 finds nothing.
  EXPECT_TRUE((*source)->ReadAt(*cut, 0, bytes.data(), 100));
  EXPECT_FALSE((*source)->ReadAt(*cut, 0, bytes.data(), 101));
  EXPECT_FALSE((*source)->ReadAt(*cut, 100, bytes.data(), 1));
}

TEST(DiscImageSource, ReadAtStaysInsideTheFileAndLooksUpWithoutCase) {
  TempFolder temp;
  ASSERT_TRUE(testing::WriteTestGameImage(temp / "game.iso"));
  auto source = DiscImageSource::Open(temp / "game.iso");
  ASSERT_TRUE(source) << source.error();
  const SourceFile* xex = (*source)->FindFile("DEFAULT.XEX");
  ASSERT_NE(xex, nullptr);
  EXPECT_EQ(xex->path, "default.xex");
  uint8_t bytes[4] = {};
  // Reading nothing is allowed right at the file's end but not one byte beyond it.
  EXPECT_TRUE((*source)->ReadAt(*xex, xex->size, bytes, 0));
  EXPECT_FALSE((*source)->ReadAt(*xex, xex->size + 1, bytes, 0));
  // Four bytes from size - 3 would end one byte past the file; from size - 4 they end exactly with
  // it.
  EXPECT_FALSE((*source)->ReadAt(*xex, xex->size - 3, bytes, 4));
  EXPECT_TRUE((*source)->ReadAt(*xex, xex->size - 4, bytes, 4));
  // Must be the last read, because the check below looks at what it left in the buffer.
  EXPECT_TRUE((*source)->ReadAt(*xex, 0, bytes, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "XEX2");
}

TEST(DiscImageSource, AFloodOfEntriesEndsAtTheLimits) {
  TempFolder temp;
  // 210,021 folder entries, all empty: folders count against the limit.
  XdvdfsWriter folders;
  // 21 times 10,000 folders, plus the 21 parents that their paths bring along.
  for (int f = 0; f < 21; ++f) {
    for (int i = 0; i < 10'000; ++i) folders.AddFolder("f" + std::to_string(f) + "/" + std::to_string(i));
  }
  auto flooded = WriteAndOpen(folders, temp / "folders.iso");
  ASSERT_FALSE(flooded);
  EXPECT_EQ(flooded.error(), kTooMany);

  // Forty folders whose tables overlap inside one 64 KiB run of filler: each
  // table alone is fine, but together they add up to more than the image.
  XdvdfsWriter overlapping;
  overlapping.AddFile("filler", std::vector<uint8_t>(64 * 1024, 0xFF));
  for (int i = 0; i < 40; ++i) overlapping.AddFolder("d" + std::to_string(i));
  // Written once only to learn where the filler lies; the patched image replaces it below.
  ASSERT_TRUE(overlapping.Write(temp / "overlap.iso"));
  const uint64_t filler_sector = *overlapping.PositionOf("filler") / 2048;
  overlapping.patch_entry = [&](const std::string& path, XdvdfsRawEntry& e) {
    // Must come before std::stoi, which would throw on a name without a number.
    if (path == "filler") return;
    // The filler is 32 sectors long and a table 16. Starts run from 0 to 15, so the last table
    // ends with the filler's last sector; "d17" starts at 1. Forty tables of 32 KiB make 1.25 MiB.
    e.sector = static_cast<uint32_t>(filler_sector + std::stoi(path.substr(1)) % 16);
    e.size = 32 * 1024;
  };
  auto overlapped = WriteAndOpen(overlapping, temp / "overlap.iso");
  ASSERT_FALSE(overlapped);
  EXPECT_EQ(overlapped.error(), kDamaged);
}

}  // namespace
}  // namespace corvale::launcher
