#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "launcher/common/text.h"
#include "launcher/install/hash.h"
#include "launcher/sources/disc_image_source.h"
#include "launcher/sources/probe.h"
#include "launcher/testing/iso9660_writer.h"
#include "launcher/testing/memory_source.h"
#include "launcher/testing/test_game.h"
#include "launcher/testing/xdvdfs_writer.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::Bytes;
using test::TempFolder;
using test::WriteFile;
using testing::XdvdfsWriter;

constexpr std::string_view kNotADisc = "This isn't a copy of an Xbox 360 disc.";
constexpr std::string_view kPs3Disc = "This is the PlayStation 3 version of Corvale.";

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// An executable header with one optional record, the execution info, at
// byte 32.
std::vector<uint8_t> XexWithTitle(uint32_t title, size_t size = 4096) {
  std::vector<uint8_t> bytes(size, 0);
  std::memcpy(bytes.data(), "XEX2", 4);
  Put32(bytes, 20, 1);
  Put32(bytes, 24, 0x00040006);
  Put32(bytes, 28, 32);
  Put32(bytes, 32, 0xAABBCCDD);  // media id
  Put32(bytes, 36, 0x20010400);  // version
  Put32(bytes, 44, title);
  return bytes;
}

std::vector<uint8_t> TestExecutable() {
  for (const testing::TestGameFile& file : testing::TestGameFiles()) {
    if (file.path == "default.xex") return file.bytes;
  }
  return {};
}

// The test game as an image, with `change` applied to its writer first.
fs::path GameImage(const TempFolder& temp, const std::string& name, const std::function<void(XdvdfsWriter&)>& change = {}) {
  XdvdfsWriter writer;
  testing::AddTestGame(writer);
  if (change) change(writer);
  const fs::path path = temp / name;
  EXPECT_TRUE(writer.Write(path));
  return path;
}

bool WriteZip(const fs::path& path) {
  int error = 0;
  zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  static const char kText[] = "the game, zipped";
  zip_source_t* source = zip_source_buffer(archive, kText, sizeof(kText) - 1, 0);
  if (source == nullptr || zip_file_add(archive, "game.iso", source, ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(source);
    zip_discard(archive);
    return false;
  }
  return zip_close(archive) == 0;
}

struct Expect {
  ProbeVerdict verdict;
  std::string_view headline;
  std::string_view detail_part = {};
};

void ExpectVerdict(const ProbeResult& result, const Expect& expect) {
  EXPECT_EQ(result.verdict, expect.verdict) << result.headline << " / " << result.detail;
  EXPECT_EQ(result.headline, expect.headline);
  EXPECT_NE(result.detail.find(expect.detail_part), std::string::npos) << result.detail;
  EXPECT_EQ(result.game_source, nullptr);
  EXPECT_FALSE(result.is_disc_image);
}

TEST(ProbeSource, RecognisesWrongFilesByTheirFirstBytes) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  ASSERT_TRUE(WriteZip(temp / "zipped.iso"));
  const std::string_view kArchive = "This is a compressed (zipped) file.";
  const std::string_view kDownload = "This is an Xbox 360 download, not the disc.";
#ifdef _WIN32
  const std::string_view kArchiveTools = "(or use 7-Zip)";
  // Windows refuses a file named "con" (a device's name there).
  const char* kConName = "con-download";
#else
  const std::string_view kArchiveTools = "unzip, 7z x or unrar x";
  const char* kConName = "con";
#endif
  struct Case {
    const char* name;
    std::string bytes;
    Expect expect;
  };
  const std::vector<Case> cases = {
      {"7z.iso", std::string("7z\xBC\xAF\x27\x1C" "rest", 10), {ProbeVerdict::Archive, kArchive, kArchiveTools}},
      {"rar.iso", "Rar!\x1A\x07\x01", {ProbeVerdict::Archive, kArchive}},
      {"7z-five.iso", "7z\xBC\xAF\x27", {ProbeVerdict::NotXbox360Disc, kNotADisc}},
      {"three.iso", "PK\x03", {ProbeVerdict::NotXbox360Disc, kNotADisc, "Corvale disc"}},
      {"empty.iso", "", {ProbeVerdict::NotXbox360Disc, "This file is empty.", "a download that never started"}},
      {"game.pkg", "\x7FPKG and more", {ProbeVerdict::PlayStation3, "This is from the PlayStation 3 version.", "Xbox 360 version of Corvale: The Return of Tobin Crask."}},
      {kConName, "CON rest", {ProbeVerdict::Xbox360Download, kDownload, "as an .iso file"}},
      {"live", "LIVE rest", {ProbeVerdict::Xbox360Download, kDownload}},
      {"pirs", "PIRS rest", {ProbeVerdict::Xbox360Download, kDownload}},
      {"default.xex", "XEX2 and the rest", {ProbeVerdict::NotXbox360Disc, "This is just one file from the game.", "whole disc"}},
      {"text.iso", std::string(0x9000, 'x'), {ProbeVerdict::NotXbox360Disc, kNotADisc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(temp / c.name, c.bytes);
    ExpectVerdict(ProbeSource(temp / c.name, manifest), c.expect);
  }
  SCOPED_TRACE("zip made by libzip");
  ExpectVerdict(ProbeSource(temp / "zipped.iso", manifest), {ProbeVerdict::Archive, kArchive});
  // Said as what isn't there: the name in its folder, or the first folder on
  // the way that isn't (a drive that went takes its files with it).
  ExpectVerdict(ProbeSource(temp / "missing.iso", manifest),
                {ProbeVerdict::NotFound, "missing.iso can't be found.",
                 "There's nothing named missing.iso in " + temp.path().string() +
                     ". Check the name for a typing mistake; if it was there, it may have been moved or deleted."});
  const std::string no_folder = ". Check the path for a typing mistake, or whether the drive it is on is connected.";
  ExpectVerdict(ProbeSource(temp / "never" / "made" / "game.iso", manifest),
                {ProbeVerdict::NotFound, "game.iso can't be found.",
                 "The folder " + (temp / "never").string() + " isn't there" + no_folder});
  ExpectVerdict(ProbeSource(temp / "never" / "game.iso", manifest),
                {ProbeVerdict::NotFound, "game.iso can't be found.",
                 "The folder " + (temp / "never").string() + " isn't there" + no_folder});
  // A folder named with its separator is the name itself; a folder above it
  // that isn't there is said.
  ExpectVerdict(ProbeSource(temp / "gone" / "", manifest),
                {ProbeVerdict::NotFound, (temp / "gone" / "").string() + " can't be found.",
                 "It may have been moved or deleted, or the drive it is on may not be connected."});
  ExpectVerdict(ProbeSource(temp / "never" / "made" / "", manifest),
                {ProbeVerdict::NotFound, (temp / "never" / "made" / "").string() + " can't be found.",
                 "The folder " + (temp / "never").string() + " isn't there" + no_folder});
}

TEST(ProbeSource, Iso9660ImagesAreVideoPartsOrThePs3Version) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  WriteFile(temp / "video/VIDEO_TS/VIDEO_TS.IFO", "video");
  WriteFile(temp / "ps3/PS3_GAME/PARAM.SFO", "params");
  for (const auto& [folder, image, volume] : {std::tuple{"video", "video.iso", "XGD3_VIDEO"},
                                               std::tuple{"video", "ps3volume.iso", "PS3VOLUME"},
                                               std::tuple{"ps3", "ps3game.iso", "GAME"}}) {
    testing::Iso9660Writer writer(volume);
    writer.AddFolder(temp / folder);
    ASSERT_TRUE(writer.Write(temp / image)) << image;
  }

  ExpectVerdict(ProbeSource(temp / "video.iso", manifest),
                {ProbeVerdict::VideoPartitionOnly,
                 "This copy only has the \"play this disc on Xbox 360\" message, not the game.",
#ifdef _WIN32
                 "PC drives can't read the game part. See \"How do I get my game file?\" for the ways to make a full "
#else
                 "those drives can't read the game part. See \"How do I get my game file?\" for the ways to make a full "
#endif
                 "copy of your disc."});
  ExpectVerdict(ProbeSource(temp / "ps3volume.iso", manifest), {ProbeVerdict::PlayStation3, kPs3Disc});
  ExpectVerdict(ProbeSource(temp / "ps3game.iso", manifest), {ProbeVerdict::PlayStation3, kPs3Disc, "can't be used"});
  // The same files as a folder.
  ExpectVerdict(ProbeSource(temp / "ps3", manifest), {ProbeVerdict::PlayStation3, kPs3Disc});
}

// What a command of the Linux host prints on its standard output.
std::string OutputOf(const std::string& command) { return test::HostShellOutput(command).value_or(""); }

// The images the probe tests read are held to isoinfo (genisoimage's reader):
// it finds the volume's name, every folder and file, and each file's bytes,
// in a tree with a folder whose records fill more than one sector and a file
// of more than two sectors.
TEST(Iso9660Writer, IsoinfoReadsTheVolumeEveryNameAndTheBytes) {
  if (!test::HostShellOutput("true")) {
    GTEST_SKIP() << "runs isoinfo, a tool of a Linux host; the probe tests read the same images here";
  }
  TempFolder temp;
  testing::Iso9660Writer writer("CHECKED_VOLUME");
  const std::string big(2 * testing::Iso9660Writer::kSectorBytes + 5, 'b');
  writer.AddFile("TOP.TXT", "top");
  writer.AddFile("SUB/EMPTY.DAT", "");
  writer.AddFile("SUB/DEEP/BIG.BIN", big);
  std::vector<std::string> expected = {"/SUB", "/TOP.TXT;1", "/SUB/DEEP", "/SUB/EMPTY.DAT;1", "/SUB/DEEP/BIG.BIN;1"};
  for (int i = 0; i < 60; ++i) {
    const std::string name = fmt::format("FILE{:02}.DAT", i);
    writer.AddFile("MANY/" + name, std::to_string(i));
    expected.push_back("/MANY/" + name + ";1");
  }
  expected.push_back("/MANY");
  const fs::path image = temp / "checked.iso";
  ASSERT_TRUE(writer.Write(image));
  const std::string from = " -i '" + test::HostPathOf(image) + "'";

  const std::string description = OutputOf("isoinfo -d" + from);
  ASSERT_FALSE(description.empty()) << "isoinfo (package genisoimage) must be installed";
  EXPECT_NE(description.find("Volume id: CHECKED_VOLUME\n"), std::string::npos) << description;
  std::vector<std::string> listed;
  const std::string listing = OutputOf("isoinfo -f" + from);
  for (size_t at = 0, end; at < listing.size(); at = end + 1) {
    end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    if (end > at) listed.push_back(listing.substr(at, end - at));
  }
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(OutputOf("isoinfo -x '/SUB/DEEP/BIG.BIN;1'" + from), big);
  EXPECT_EQ(OutputOf("isoinfo -x '/TOP.TXT;1'" + from), "top");
  EXPECT_EQ(OutputOf("isoinfo -x '/MANY/FILE59.DAT;1'" + from), "59");
  EXPECT_EQ(OutputOf("isoinfo -x '/SUB/EMPTY.DAT;1'" + from), "");
}

TEST(ProbeSource, FindsTheGameAsImageAndAsFolder) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  testing::WriteTestGameFolder(temp / "folder");
  // The folder's executable in capitals is the same file.
  fs::rename(temp / "folder/default.xex", temp / "folder/DEFAULT.XEX");
  std::vector<fs::path> paths = {GameImage(temp, "game.iso"), temp / "folder"};
#ifndef _WIN32
  // An image or a folder reached through a link is what the link leads to.
  fs::create_symlink(temp / "game.iso", temp / "link.iso");
  fs::create_directory_symlink(temp / "folder", temp / "link");
  paths.insert(paths.end(), {temp / "link.iso", temp / "link"});
#endif
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path);
    ProbeResult result = ProbeSource(path, manifest);
    EXPECT_EQ(result.verdict, ProbeVerdict::Found) << result.headline << " / " << result.detail;
    EXPECT_EQ(result.headline, "We found your game: Corvale test disc.");
    EXPECT_EQ(result.detail, "");
    ASSERT_NE(result.game_source, nullptr);
    EXPECT_EQ(result.is_disc_image, path.extension() == ".iso");
    EXPECT_EQ(result.game_source->IsDiscImage(), result.is_disc_image);
    EXPECT_EQ(result.game_source->Files().size(), testing::TestGameFiles().size());
  }
}

#ifndef _WIN32
// A pipe, a socket or a device is refused by what it is, never opened: a
// pipe's open would wait for a program to write into it, the wizard with it.
TEST(ProbeSource, APipeASocketOrADeviceIsRefusedUnopened) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  ASSERT_EQ(::mkfifo((temp / "game.iso").c_str(), 0600), 0);
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socket, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (temp / "game.sock").string();
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  const struct {
    fs::path path;
    std::string headline;
    std::string detail_starts;
  } cases[] = {
      {temp / "game.iso", "game.iso is a pipe, not a file.", "A pipe only passes on what another program writes"},
      {temp / "game.sock", "game.sock is a socket, not a file.", "A socket is a connection between programs"},
      {"/dev/null", "null is a device, not a file.", "The game is installed from a copy of your disc saved as a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ProbeResult result = ProbeSource(c.path, manifest);
    EXPECT_EQ(result.verdict, ProbeVerdict::Unreadable);
    EXPECT_EQ(result.headline, c.headline);
    EXPECT_TRUE(result.detail.starts_with(c.detail_starts)) << result.detail;
    EXPECT_TRUE(result.detail.ends_with("Choose the .iso file you made from your Corvale disc, or the folder of its "
                                        "files."))
        << result.detail;
  }
  ::close(socket);
}
#endif

TEST(ProbeSource, WhatIsWrongWithAnXboxImageOrFolder) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  std::vector<uint8_t> changed = TestExecutable();
  changed.back() ^= 1;
  const std::vector<uint8_t> other_title = XexWithTitle(0x12345678);
  const std::vector<uint8_t> no_header = Bytes("not an executable header at all");
  std::vector<uint8_t> no_info = XexWithTitle(0x51A0C3E9);
  Put32(no_info, 24, 0x00010001);  // its one record is another kind

  XdvdfsWriter no_game;
  no_game.AddFile("media/a.bin", {1, 2});
  ASSERT_TRUE(no_game.Write(temp / "nogame.iso"));
  XdvdfsWriter xbox;
  xbox.AddFile("default.xbe", Bytes("XBEH"));
  ASSERT_TRUE(xbox.Write(temp / "xbox.iso"));
  XdvdfsWriter damaged;
  damaged.AddFile("a\\b", {1});
  ASSERT_TRUE(damaged.Write(temp / "damaged.iso"));
  WriteFile(temp / "empty-folder/readme.txt", "nothing");
  WriteFile(temp / "empty-exe-folder/default.xex", "");
  WriteFile(temp / "no-header-folder/default.xex", "not an executable header at all");

  struct Case {
    fs::path path;
    Expect expect;
    uint32_t xex_title = 0;  // when the header is read
    bool damaged_copy = false;
  };
  const std::vector<Case> cases = {
      {temp / "nogame.iso", {ProbeVerdict::NoGame, "This doesn't look like an Xbox 360 game.", "Corvale disc"}},
      {temp / "empty-folder",
       {ProbeVerdict::NoGame, "This folder doesn't have the game in it.", "directly inside it, or the .iso file"}},
      {temp / "xbox.iso", {ProbeVerdict::OriginalXbox, "This is an original Xbox game, not Xbox 360.", "Xbox 360 disc"}},
      {temp / "damaged.iso",
       {ProbeVerdict::Unreadable, "The disc image is damaged or incomplete.",
        "the disc image is damaged (a file name can't be read)"}},
      {GameImage(temp, "other-title.iso", [&](XdvdfsWriter& w) { w.AddFile("default.xex", other_title); }),
       {ProbeVerdict::OtherGame, "This is a different Xbox 360 game.",
        "This only works with Corvale test disc. (Game code 12345678.)"},
       0x12345678},
      // One bit of the executable changed, every file there with its size: a
      // copy damaged on the way, not another version.
      {GameImage(temp, "changed.iso", [&](XdvdfsWriter& w) { w.AddFile("default.xex", changed); }),
       {ProbeVerdict::Damaged, "This copy of the game is damaged.",
        "Its file default.xex doesn't match the original disc: some of its bytes changed on the way. A new copy of the "
        "disc image is needed: make it again from your disc, then choose the new file."},
       0, true},
      // Another version: the executable names this game, at another size.
      {GameImage(temp, "other-size.iso",
                 [&](XdvdfsWriter& w) { w.AddFile("default.xex", XexWithTitle(0x51A0C3E9, 40 * 1024 + 2048)); }),
       {ProbeVerdict::OtherVersion, "This is Corvale, but a different version of it.", "\"Report a problem\""},
       0x51A0C3E9},
      // An executable whose start is not the console's, or that lacks the
      // record naming its game: only that is said, no version is guessed.
      {GameImage(temp, "no-header.iso", [&](XdvdfsWriter& w) { w.AddFile("default.xex", no_header); }),
       {ProbeVerdict::OtherVersion, "This disc image's default.xex isn't an Xbox 360 program.",
        "The game's main program, default.xex, should begin as every Xbox 360 program does, and this one doesn't. "
        "Choose the .iso file you made from your Corvale disc."}},
      {GameImage(temp, "no-info.iso", [&](XdvdfsWriter& w) { w.AddFile("default.xex", no_info); }),
       {ProbeVerdict::OtherVersion, "This disc image's default.xex doesn't say which game it is.",
        "It's an Xbox 360 program, but without the record that names its game"}},
      // Four bytes are the least start there is to look at; three can't be one.
      {GameImage(temp, "magic-only.iso", [&](XdvdfsWriter& w) { w.AddFile("default.xex", Bytes("XEX2")); }),
       {ProbeVerdict::OtherVersion, "This disc image's default.xex doesn't say which game it is."}},
      {GameImage(temp, "three-bytes.iso", [&](XdvdfsWriter& w) { w.AddFile("default.xex", Bytes("XEX")); }),
       {ProbeVerdict::OtherVersion, "This disc image's default.xex isn't an Xbox 360 program."}},
      {temp / "no-header-folder",
       {ProbeVerdict::OtherVersion, "This folder's default.xex isn't an Xbox 360 program.",
        "Choose the folder that has your Corvale disc's files, or the .iso file."}},
      {GameImage(temp, "this-title.iso", [&](XdvdfsWriter& w) { w.AddFile("default.xex", XexWithTitle(0x51A0C3E9)); }),
       {ProbeVerdict::OtherVersion, "This is Corvale, but a different version of it."},
       0x51A0C3E9},
      // The file is named, with what is wrong with it.
      {GameImage(temp, "empty-exe.iso", [&](XdvdfsWriter& w) { w.AddFile("default.xex", {}); }),
       {ProbeVerdict::Unreadable, "The game file empty-exe.iso has an empty default.xex.",
        "The disc image's default.xex, the game's main program, has nothing in it: the copy didn't finish or was cut "
        "short. Copy it again from where you made it."},
       0, true},
      {temp / "empty-exe-folder",
       {ProbeVerdict::Unreadable, "The folder empty-exe-folder has an empty default.xex.",
        "The folder's default.xex, the game's main program, has nothing in it. Copy the game's files into the folder "
        "again from your disc, then choose the folder again."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ProbeResult result = ProbeSource(c.path, manifest);
    ExpectVerdict(result, c.expect);
    EXPECT_EQ(result.xex.found, c.xex_title != 0);
    EXPECT_EQ(result.damaged_copy, c.damaged_copy);
    if (c.xex_title != 0) {
      EXPECT_EQ(result.xex.title_id, c.xex_title);
    }
  }
}

// An executable that can't be read is named, with where the reading
// stopped; a source that holds the rest of the game as the disc has it is a
// damaged copy of the game, one that lacks some of it, or holds it at another
// size, is not.
TEST(CheckSourceContents, AnExecutableThatCantBeReadIsNamed) {
  constexpr std::string_view kImageUnreadable =
      "The disc image's DEFAULT.XEX, the game's main program, couldn't be read: the disc image may be damaged or "
      "still copying. Copy it again from where you made it.";
  const struct Case {
    bool disc_image;
    uint64_t failing_offset;  // reads from here on fail
    uint64_t level_size;      // the other file's size in the source: 0 for none, the disc's 4096
    std::string_view detail;
  } cases[] = {
      {true, 0, 4096, kImageUnreadable},
      {true, 0, 4095, kImageUnreadable},
      {false, 0, 0,
       "The folder's DEFAULT.XEX, the game's main program, couldn't be read. Check the folder is still there and try "
       "again."},
      {true, 1 << 20, 0,
       "The disc image's DEFAULT.XEX, the game's main program, couldn't be read all the way through: it may be "
       "damaged. Copy it again from where you made it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    // The disc: the executable and one more file; the source lacks that one
    // unless it holds the whole game.
    testing::MemorySource disc;
    disc.AddGenerated("DEFAULT.XEX", 3 << 20, 1);
    disc.AddGenerated("media/level.bin", 4096, 2);
    const DiscManifest manifest = disc.Manifest();
    auto source = std::make_unique<testing::MemorySource>(c.disc_image);
    source->AddGenerated("DEFAULT.XEX", 3 << 20, 1);
    if (c.level_size != 0) source->AddGenerated("media/level.bin", c.level_size, 2);
    source->before_read = [&](const SourceFile& file, uint64_t offset) {
      return !(file.path == "DEFAULT.XEX" && offset >= c.failing_offset);
    };
    const ProbeResult result = CheckSourceContents(std::move(source), manifest, c.disc_image);
    ExpectVerdict(result, {ProbeVerdict::Unreadable, "DEFAULT.XEX couldn't be read.", c.detail});
    EXPECT_EQ(result.detail, c.detail);
    EXPECT_EQ(result.damaged_copy, c.level_size == 4096);
  }
}

// A folder listed before a file of its name, as a damaged image may list them,
// is one name held twice too.
TEST(CheckSourceContents, AFolderListedBeforeAFileOfItsNameIsRefused) {
  testing::MemorySource disc(true);
  disc.AddGenerated("default.xex", 4096, 1);
  const DiscManifest manifest = disc.Manifest();
  auto source = std::make_unique<testing::MemorySource>(true);
  source->AddGenerated("default.xex", 4096, 1);
  source->AddGenerated("a/b", 16, 2);
  source->AddGenerated("a", 16, 3);
  const ProbeResult result = CheckSourceContents(std::move(source), manifest, true);
  EXPECT_EQ(result.verdict, ProbeVerdict::DuplicateName) << result.headline;
  EXPECT_EQ(result.headline, "This disc image lists a twice.");
}

// A folder of the image holds two entries named default.xex, the disc's own
// executable and another file of its size: whichever one the check reads, the
// install would copy both to one place.
TEST(ProbeSource, APathListedTwiceIsRefused) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  for (const bool doubled_first : {false, true}) {
    SCOPED_TRACE(doubled_first ? "the other file comes first" : "the game's comes first");
    const fs::path image = temp / (doubled_first ? "a.iso" : "b.iso");
    ASSERT_TRUE(testing::WriteTestGameImageWithDoubledEntry(image, doubled_first));
    const ProbeResult result = ProbeSource(image, manifest);
    // The name as the later of the two entries spells it.
    ExpectVerdict(result, {ProbeVerdict::DuplicateName, result.headline,
                           "Make a new copy of the disc image from your disc, then choose the new file."});
    EXPECT_EQ(ToLowerAscii(result.headline), "this disc image lists default.xex twice.");
  }
#ifndef _WIN32
  // Names that differ only in letter case are two files here, one on the
  // disc and in the install's own records.
  testing::WriteTestGameFolder(temp / "folder");
  fs::copy_file(temp / "folder/default.xex", temp / "folder/Default.xex");
  const ProbeResult result = ProbeSource(temp / "folder", manifest);
  EXPECT_EQ(result.verdict, ProbeVerdict::DuplicateName) << result.headline;
  EXPECT_NE(result.headline.find("twice"), std::string::npos) << result.headline;
  EXPECT_EQ(result.game_source, nullptr);
#endif
}

// One name twice in a folder, letter case ignored, is one name on the disc's
// file system and in a case-blind install folder, whatever the two are: a
// file and a folder ("a" and "A/b", or "a" and "a/b", which only an image can
// list), or two folders at any depth. Such a listing is refused, as a disc
// image and as a folder.
TEST(ProbeSource, ANameHeldTwiceInAFolderIsRefusedAtEveryDepth) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  struct Case {
    const char* name;
    std::vector<std::string> extra;  // beside the test game's files
    std::string doubled;             // lower-cased: which of the two spellings is named depends on the order
    std::string_view image_words;
    std::string_view folder_words;  // empty: no folder can hold the two
  };
  const Case cases[] = {
      {"a file and a folder", {"a", "A/b"}, "a", "holds a file and a folder named ", "A file and a folder are named "},
      {"a file and a folder of one spelling", {"a", "a/b"}, "a", "holds a file and a folder named ", ""},
      {"two folders", {"SOUNDS/extra.bin"}, "sounds", "holds two folders named ", "Two folders are named "},
      {"two folders a level down", {"Regions/REGION01/extra.bin"}, "regions/region01", "holds two folders named ",
       "Two folders are named "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path image = GameImage(temp, std::string(c.name) + ".iso", [&](XdvdfsWriter& writer) {
      for (const std::string& path : c.extra) writer.AddFile(path, Bytes("extra"));
    });
    const ProbeResult listed = ProbeSource(image, manifest);
    ExpectVerdict(listed, {ProbeVerdict::DuplicateName, listed.headline, c.image_words});
    EXPECT_EQ(ToLowerAscii(listed.headline), "this disc image lists " + c.doubled + " twice.");
#ifndef _WIN32
    if (c.folder_words.empty()) continue;
    const fs::path folder = temp / c.name;
    testing::WriteTestGameFolder(folder);
    for (const std::string& path : c.extra) {
      fs::create_directories((folder / path).parent_path());
      WriteFile(folder / path, "extra");
    }
    const ProbeResult held = ProbeSource(folder, manifest);
    ExpectVerdict(held, {ProbeVerdict::DuplicateName, held.headline, c.folder_words});
    EXPECT_EQ(ToLowerAscii(held.headline), "this folder has " + c.doubled + " twice.");
#endif
  }
}

TEST(ProbeSource, AnImageShorterThanItsFileSystemIsIncomplete) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  const fs::path full = GameImage(temp, "full.iso");
  const uint64_t required = (*DiscImageSource::Open(full))->RequiredSize();
  const fs::path short_by_one = GameImage(temp, "short.iso", [&](XdvdfsWriter& w) { w.image_size = required - 1; });
  // A byte short: the two sizes in bytes, which show it.
  ExpectVerdict(ProbeSource(short_by_one, manifest),
                {ProbeVerdict::Incomplete, "This game file is incomplete.",
                 "It's " + DriveSizeTextIn(SizeUnit::kBytes, required - 1) + " but should be at least " +
                     DriveSizeTextIn(SizeUnit::kBytes, required) +
                     ", so the copy probably didn't finish. Copy it again from where you made it."});
  // A copy cut off early: kilobytes, never "0.0 GB" twice.
  const fs::path cut = GameImage(temp, "cut.iso", [&](XdvdfsWriter& w) { w.image_size = 0x10800 + 2048 * 40; });
  ExpectVerdict(ProbeSource(cut, manifest), {ProbeVerdict::Incomplete, "This game file is incomplete.",
                                             "It's 150 KB but should be at least " + DriveSizeText(required)});

  const fs::path sparse = GameImage(temp, "sparse.iso", [](XdvdfsWriter& w) {
    w.AddSizedFile("zz/part1", 3'900'000'000);
    w.AddSizedFile("zz/part2", 3'899'000'000);
    w.image_size = 7'300'000'000;
  });
  ExpectVerdict(ProbeSource(sparse, manifest),
                {ProbeVerdict::Incomplete, "This game file is incomplete.",
                 "It's 7.3 GB but should be at least 7.8 GB, so the copy probably didn't finish."});

  // A file made full size beforehand that holds only the image's first bytes
  // (zeros up to where the disc's file system begins, and past it): a copy
  // stopped near its start. One that ends before that place, or holds other
  // bytes there, is no copy of a disc.
  const std::string near_start = "but it holds only zeros where a disc's contents begin, so the download or copy "
                                 "probably stopped near its start. Copy it again from where you made it.";
  const auto start_of = [&](const std::string& name, uint64_t kept, uint64_t size) {
    const fs::path path = temp / name;
    fs::copy_file(full, path);
    fs::resize_file(path, kept);
    fs::resize_file(path, size);
    return path;
  };
  const uint64_t gib = uint64_t{1} << 30;
  for (const uint64_t kept : {uint64_t{4096}, uint64_t{0x10000}}) {
    SCOPED_TRACE(kept);
    ExpectVerdict(ProbeSource(start_of(fmt::format("start-{}.iso", kept), kept, gib), manifest),
                  {ProbeVerdict::Incomplete, "This game file is incomplete.",
                   "It's " + DriveSizeText(gib) + ", " + near_start});
  }
  const uint64_t place_end = 0x10000 + 2048;
  ExpectVerdict(ProbeSource(start_of("zeros-to-the-place.iso", 0, place_end), manifest),
                {ProbeVerdict::Incomplete, "This game file is incomplete.", near_start});
  ExpectVerdict(ProbeSource(start_of("zeros-short-of-it.iso", 0, place_end - 1), manifest),
                {ProbeVerdict::NotXbox360Disc, kNotADisc});
  std::string last_byte_set(place_end, '\0');
  last_byte_set.back() = 'x';
  WriteFile(temp / "a-byte-there.iso", last_byte_set);
  ExpectVerdict(ProbeSource(temp / "a-byte-there.iso", manifest), {ProbeVerdict::NotXbox360Disc, kNotADisc});
}

// A copy cut short and filled out with zeros to the disc's size (a download
// stopped in a file made full size beforehand) is incomplete, said at its
// first check, wherever the cut is; a disc whose data ends in zeros itself is
// the game.
TEST(ProbeSource, AnImageFilledWithZerosAfterACutIsIncomplete) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  const fs::path full = GameImage(temp, "full.iso");
  const uint64_t size = fs::file_size(full);
  uint64_t entry_at = 0;
  const SourceFile* last = nullptr;
  const std::unique_ptr<DiscImageSource> source = std::move(*DiscImageSource::Open(full));
  for (const SourceFile& file : source->Files()) {
    if (file.path == "default.xex") entry_at = file.offset;
    if (!manifest.IsSkipped(file.path) && (last == nullptr || file.offset + file.size > last->offset + last->size)) {
      last = &file;
    }
  }
  ASSERT_NE(last, nullptr);
  ASSERT_NE(last->path, "default.xex") << "the cuts below fall between the two";
  const std::string words = "It's as large as the disc, but its end holds only zeros where the game's files should be (" +
                            last->path + " among them), so the download or copy probably stopped part way.";
  const auto cut_and_fill = [&](const std::string& name, uint64_t cut) {
    const fs::path path = temp / name;
    fs::copy_file(full, path);
    fs::resize_file(path, cut);
    fs::resize_file(path, size);
    return path;
  };
  // Cut after the executable (which is found good), at the last file's last
  // byte, before the executable (which then doesn't match).
  for (const uint64_t cut : {entry_at + TestExecutable().size(), last->offset + last->size - 1, entry_at}) {
    SCOPED_TRACE(cut);
    ExpectVerdict(ProbeSource(cut_and_fill(fmt::format("cut-{}.iso", cut), cut), manifest),
                  {ProbeVerdict::Incomplete, "This game file is incomplete.", words});
  }
  // Cut past the data, in the disc's own padding: the game.
  EXPECT_EQ(ProbeSource(cut_and_fill("cut-past.iso", last->offset + last->size), manifest).verdict, ProbeVerdict::Found);

  // A disc whose last file ends in zeros is read whole, and is the game when
  // the manifest says the file holds them.
  const std::string last_path = last->path;
  const std::vector<uint8_t> zeros(last->size, 0);
  const fs::path zero_disc = temp / "zeros.iso";
  ASSERT_TRUE(testing::WriteTestGameImageWithFile(zero_disc, last_path, zeros));
  DiscManifest zero_ended = manifest;
  zero_ended.AddFile({last_path, zeros.size(), {Xxh128(zeros)}});
  EXPECT_EQ(ProbeSource(zero_disc, zero_ended).verdict, ProbeVerdict::Found);
  EXPECT_EQ(ProbeSource(zero_disc, manifest).detail, words + " Copy it again from where you made it.");
  // A file of another size than the manifest's is none of its files: the
  // data's end is the one before it.
  std::string text = WriteDiscManifest(manifest);
  const std::string line = fmt::format(" {}\n", last_path);
  const size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos);
  const size_t start = text.rfind("\nfile ", at) + 6;
  text.replace(start, text.find(' ', start) - start, std::to_string(zeros.size() + 1));
  const Result<DiscManifest> resized = ParseDiscManifest(text);
  ASSERT_TRUE(resized) << resized.error();
  ASSERT_EQ(resized->Find(last_path)->size, zeros.size() + 1);
  EXPECT_EQ(ProbeSource(zero_disc, *resized).verdict, ProbeVerdict::Found);

  // A manifest whose skips cover every path (a bare skip line) has no file
  // of the game's data to read: the game.
  const Result<DiscManifest> all_skipped = ParseDiscManifest(WriteDiscManifest(manifest) + "skip\n");
  ASSERT_TRUE(all_skipped) << all_skipped.error();
  ASSERT_TRUE(all_skipped->IsSkipped(last_path));
  EXPECT_EQ(ProbeSource(full, *all_skipped).verdict, ProbeVerdict::Found);
}

// The image's data ends with the listed file that ends furthest into it: a
// file of one byte right after another's whole sectors, though an empty file
// is listed past it, and not a file listed inside another's bytes (a damaged
// table) that ends with it. A cut there is found and names that file; other
// bytes there than the manifest's that don't end in a zero are no cut. A last
// file of zeros longer than one read is read whole.
TEST(ProbeSource, TheDataEndsWithTheFileThatEndsFurthestIntoTheImage) {
  TempFolder temp;
  const std::string speech = "Sounds/English/Speech01.xwb";
  const std::string one = "Sounds/English/Extra/one.bin";  // deepest: laid out last
  const auto cut_and_fill = [&](const fs::path& full, const std::string& name, uint64_t cut) {
    const fs::path path = temp / name;
    fs::copy_file(full, path);
    fs::resize_file(path, cut);
    fs::resize_file(path, fs::file_size(full));
    return path;
  };
  const auto words = [](const std::string& path) { return "(" + path + " among them)"; };
  {
    SCOPED_TRACE("one byte last");
    XdvdfsWriter writer;
    testing::AddTestGame(writer);
    const std::vector<uint8_t> byte = {0x5A};
    writer.AddFile(one, byte);
    writer.AddFile("Sounds/English/Extra/z-empty.cfg", {});
    const fs::path full = temp / "one-byte.iso";
    ASSERT_TRUE(writer.Write(full));
    DiscManifest manifest = testing::TestGameManifest();
    manifest.AddFile({one, 1, {Xxh128(byte)}});
    manifest.AddFile({"Sounds/English/Extra/z-empty.cfg", 0, {Xxh128(std::vector<uint8_t>{})}});
    const uint64_t at = writer.PositionOf(one).value_or(0);
    ASSERT_EQ(writer.PositionOf(speech).value_or(0) + 12 * 1024, at) << "right after the whole sectors of another";
    ASSERT_GT(writer.PositionOf("Sounds/English/Extra/z-empty.cfg").value_or(0), at + 1);
    EXPECT_EQ(ProbeSource(full, manifest).verdict, ProbeVerdict::Found);
    // Other bytes than the manifest's that don't end in a zero are no cut.
    DiscManifest other = testing::TestGameManifest();
    other.AddFile({one, 1, {Xxh128(std::vector<uint8_t>{0x5B})}});
    EXPECT_EQ(ProbeSource(full, other).verdict, ProbeVerdict::Found);
    ExpectVerdict(ProbeSource(cut_and_fill(full, "one-byte-cut.iso", at), manifest),
                  {ProbeVerdict::Incomplete, "This game file is incomplete.", words(one)});
  }
  {
    SCOPED_TRACE("listed inside another");
    XdvdfsWriter writer;
    testing::AddTestGame(writer);
    const std::vector<uint8_t> sector(XdvdfsWriter::kSectorBytes, 0x5A);
    writer.AddFile(one, sector);
    // Its entry points at the last sector of the file before it.
    uint32_t speech_sector = 0;
    writer.patch_entry = [&](const std::string& path, testing::XdvdfsRawEntry& entry) {
      if (path == speech) speech_sector = entry.sector;
      if (path == one) entry.sector = speech_sector + 5;
    };
    const fs::path full = temp / "inside.iso";
    ASSERT_TRUE(writer.Write(full));
    ASSERT_NE(speech_sector, 0u);
    DiscManifest manifest = testing::TestGameManifest();
    manifest.AddFile({one, sector.size(), {Xxh128(sector)}});
    const uint64_t speech_at = writer.PositionOf(speech).value_or(0);
    EXPECT_EQ(ProbeSource(full, manifest).verdict, ProbeVerdict::Found);
    ExpectVerdict(ProbeSource(cut_and_fill(full, "inside-cut.iso", speech_at + XdvdfsWriter::kSectorBytes), manifest),
                  {ProbeVerdict::Incomplete, "This game file is incomplete.", words(speech)});
  }
  {
    SCOPED_TRACE("a last file of zeros longer than a read");
    XdvdfsWriter writer;
    testing::AddTestGame(writer);
    const uint64_t size = (uint64_t{1} << 20) + 1;  // a byte more than one piece
    writer.AddSizedFile(one, size);
    const fs::path full = temp / "long-zeros.iso";
    ASSERT_TRUE(writer.Write(full));
    // Read whole, to its last byte: the game when the disc's file holds zeros,
    // cut when it holds other bytes.
    std::vector<uint8_t> bytes(size, 0);
    DiscManifest zeros = testing::TestGameManifest();
    zeros.AddFile({one, size, {Xxh128(bytes)}});
    EXPECT_EQ(ProbeSource(full, zeros).verdict, ProbeVerdict::Found);
    bytes.front() = 1;
    DiscManifest data = testing::TestGameManifest();
    data.AddFile({one, size, {Xxh128(bytes)}});
    ExpectVerdict(ProbeSource(full, data), {ProbeVerdict::Incomplete, "This game file is incomplete.", words(one)});
  }
  {
    SCOPED_TRACE("files of zeros last");
    // The disc's own last files hold only zeros (one byte, and more than a
    // sector): their bytes can't tell a cut, so the file before them does.
    XdvdfsWriter writer;
    testing::AddTestGame(writer);
    const std::string more = "Sounds/English/Extra/zeros.bin";
    const std::vector<uint8_t> zero(1, 0);
    const std::vector<uint8_t> zeros(XdvdfsWriter::kSectorBytes + 5, 0);
    writer.AddFile(one, zero);
    writer.AddSizedFile(more, zeros.size());
    const fs::path full = temp / "zeros-last.iso";
    ASSERT_TRUE(writer.Write(full));
    DiscManifest manifest = testing::TestGameManifest();
    manifest.AddFile({one, 1, {Xxh128(zero)}});
    manifest.AddFile({more, zeros.size(), {Xxh128(zeros)}});
    const uint64_t speech_at = writer.PositionOf(speech).value_or(0);
    const uint64_t speech_end = speech_at + 12 * 1024;
    ASSERT_EQ(writer.PositionOf(one).value_or(0), speech_end);
    ASSERT_GT(writer.PositionOf(more).value_or(0), speech_end);
    EXPECT_EQ(ProbeSource(full, manifest).verdict, ProbeVerdict::Found);
    for (const uint64_t cut : {speech_at + 1, speech_end - 1}) {
      SCOPED_TRACE(cut);
      ExpectVerdict(ProbeSource(cut_and_fill(full, fmt::format("zeros-last-{}.iso", cut), cut), manifest),
                    {ProbeVerdict::Incomplete, "This game file is incomplete.", words(speech)});
    }
    // Cut where only zeros follow on the disc: the game.
    EXPECT_EQ(ProbeSource(cut_and_fill(full, "zeros-last-past.iso", speech_end), manifest).verdict,
              ProbeVerdict::Found);
  }
  {
    SCOPED_TRACE("a last file of the manifest's bytes that ends in zeros");
    // Its bytes other than zeros, in its first read of several, show that the
    // data reaches it: a file before it that ends in a zero and holds other
    // bytes than the manifest's is damaged, not cut, which the install says.
    XdvdfsWriter writer;
    testing::AddTestGame(writer);
    const std::string damaged = "Sounds/English/Extra/a.bin";
    const std::string last = "Sounds/English/Extra/b.bin";
    std::vector<uint8_t> bytes((uint64_t{1} << 20) + 1, 0);
    bytes.front() = 9;
    writer.AddFile(damaged, {5, 0});
    writer.AddFile(last, bytes);
    const fs::path full = temp / "data-then-zeros.iso";
    ASSERT_TRUE(writer.Write(full));
    ASSERT_GT(writer.PositionOf(last).value_or(0), writer.PositionOf(damaged).value_or(0));
    DiscManifest manifest = testing::TestGameManifest();
    manifest.AddFile({damaged, 2, {Xxh128(std::vector<uint8_t>{6, 0})}});
    manifest.AddFile({last, bytes.size(), {Xxh128(bytes)}});
    EXPECT_EQ(ProbeSource(full, manifest).verdict, ProbeVerdict::Found);
  }
}

// Only an image the game is recognised in is checked for an end of zeros: a
// folder's files are checked by the install, and an image of another version
// is said as that, cut or not.
TEST(ProbeSource, OnlyARecognisedImageIsCheckedForAnEndOfZeros) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  ASSERT_EQ(testing::WriteTestGameFolder(temp / "folder"), "");
  for (const testing::TestGameFile& file : testing::TestGameFiles()) {
    if (file.path != "default.xex") WriteFile(temp / "folder" / file.path, std::string(file.bytes.size(), '\0'));
  }
  EXPECT_EQ(ProbeSource(temp / "folder", manifest).verdict, ProbeVerdict::Found);

  XdvdfsWriter writer;
  testing::AddTestGame(writer);
  writer.AddFile("default.xex", std::vector<uint8_t>(4096, 0x11));  // no program's start
  const fs::path full = temp / "other.iso";
  ASSERT_TRUE(writer.Write(full));
  const fs::path cut = temp / "other-cut.iso";
  fs::copy_file(full, cut);
  fs::resize_file(cut, writer.PositionOf("Sounds/English/Speech01.xwb").value_or(0) + 1);
  fs::resize_file(cut, fs::file_size(full));
  ExpectVerdict(ProbeSource(cut, manifest),
                {ProbeVerdict::OtherVersion, "This disc image's default.xex isn't an Xbox 360 program."});
}

#ifndef _WIN32
// Where no missing name or folder can be shown, the general words are said:
// a link that leads to itself is there, a path longer than the system takes
// can't be looked at (below a folder that isn't there too), and a bare name
// has no folder to name.
TEST(ProbeSource, TheGeneralWordsServeWhereNoMissingNameOrFolderCanBeShown) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  fs::create_symlink("loop.iso", temp / "loop.iso");
  fs::path too_long = temp / "never";
  while (too_long.native().size() <= 4096) too_long /= std::string(200, 'n');
  too_long /= "game.iso";
  for (const fs::path& path : {temp / "loop.iso", too_long, fs::path("no such game file.iso")}) {
    SCOPED_TRACE(path.native().substr(0, 80));
    const ProbeResult result = ProbeSource(path, manifest);
    EXPECT_EQ(result.verdict, ProbeVerdict::NotFound);
    EXPECT_EQ(result.detail, "It may have been moved or deleted, or the drive it is on may not be connected.");
  }
}
#endif

TEST(ReadXexInfo, ReadsTheExecutionInfoAndNothingOutsideTheBuffer) {
  const XexInfo info = ReadXexInfo(XexWithTitle(0x12345678));
  EXPECT_TRUE(info.found);
  EXPECT_EQ(info.title_id, 0x12345678u);
  EXPECT_EQ(info.media_id, 0xAABBCCDDu);
  EXPECT_EQ(info.exe_version, 0x20010400u);

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    bool found;
  };
  const std::vector<Case> cases = {
      {"23 bytes", [](auto& b) { b.resize(23); }, false},
      {"another magic", [](auto& b) { b[3] = '1'; }, false},
      {"no records", [](auto& b) { Put32(b, 20, 0); }, false},
      {"4,097 records", [](auto& b) { Put32(b, 20, 4097); }, false},
      {"records past the buffer", [](auto& b) { Put32(b, 20, 600); }, false},
      {"no execution info", [](auto& b) { Put32(b, 24, 0x00040005); }, false},
      {"block past the buffer", [](auto& b) { Put32(b, 28, 4096 - 15); }, false},
      {"block at the buffer's end", [](auto& b) { Put32(b, 28, 4096 - 16); }, true},
      // offset + 16 wraps to 12 in 32 bits.
      {"offset near 2^32", [](auto& b) { Put32(b, 28, 0xFFFFFFFC); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = XexWithTitle(0x12345678);
    c.change(bytes);
    EXPECT_EQ(ReadXexInfo(bytes).found, c.found);
  }
}

}  // namespace
}  // namespace corvale::launcher
