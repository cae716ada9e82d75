/*
 * Pins down how an install record is written to and read back from TOML, and how CheckInstall
 * turns such a record plus the files on disk into a health value and a message. The record tests
 * need only a temporary folder. The CheckInstallTest fixture adds a small test game and its
 * manifest, which its tests damage in one way at a time. Most tests are tables run in a loop: each
 * row prepares files or edits a fresh record, then compares the result exactly. The last test
 * calls CheckEntryInImage directly on images built for it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "launcher/install/folders.h"
#include "launcher/install/hash.h"
#include "launcher/install/install_record.h"
#include "launcher/install/journal.h"
#include "launcher/sources/disc_image_source.h"
#include "launcher/testing/test_game.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

using namespace test;

// Puts the body under the table header that the reader looks in, so a row lists only keys. Rows
// about the table itself spell out their whole text instead.
std::string Record(std::string_view body) { return "[install]\n" + std::string(body); }

TEST(InstallRecord, KindNames) {
  EXPECT_EQ(InstallKindName(InstallKind::kCopy), "copy");
  EXPECT_EQ(InstallKindName(InstallKind::kFolder), "folder");
  EXPECT_EQ(InstallKindName(InstallKind::kImage), "image");
  // A value outside the enum still gets a name, that of a copy. Parsing has no such fallback: it
  // gives nullopt for text it doesn't know.
  EXPECT_EQ(InstallKindName(static_cast<InstallKind>(7)), "copy");
  EXPECT_EQ(ParseInstallKind("image"), InstallKind::kImage);
  EXPECT_EQ(ParseInstallKind("folder"), InstallKind::kFolder);
  EXPECT_EQ(ParseInstallKind("copy"), InstallKind::kCopy);
  // Names match exactly: a capital, a trailing space, an extra letter or an empty text is refused
  // rather than corrected.
  for (const char* text : {"Copy", "", "copy ", "images"}) EXPECT_EQ(ParseInstallKind(text), std::nullopt) << text;
}

TEST(InstallRecord, WritesAndReadsBackEveryField) {
  TempFolder temp;
  // The config folder doesn't exist yet, so the write has to create it.
  const fs::path path = temp / "config" / "install.toml";
  InstallRecord record;
  record.kind = InstallKind::kImage;
  // The space and the non-ASCII letter must survive the trip from path to TOML text and back.
  record.game_path = temp / "Spiele" / "Corvale ü.iso";
  record.source = temp / "from";
  record.manifest_id = "51A0C3E9-r1";
  record.files = 11265;
  // Larger than 4294967295, so a byte count squeezed through 32 bits would come back different.
  record.bytes = 5877963527;
  record.override_accepted = true;
  // The quotes inside the second name have to be escaped in the file, or the text would no longer
  // parse as the same list.
  record.mismatched = {"Sounds/a.xwb", "b \"quoted\""};
  record.missing = {"Maps/c.map"};
  // A negative size has to come back as -1, not as 0, which is what an unreadable stamp gives.
  record.stamp_size = -1;
  record.stamp_time = 133000000000000000;
  record.installed_at = "2026-12-17T22:00:00Z";
  ASSERT_TRUE(record.WriteInstallRecord(path));
  const std::string text = ReadFile(path);
  EXPECT_TRUE(text.starts_with(
      "# Written by the CorvalePC install wizard. Run the wizard again to change it.\n[install]\n"))
      << text;
  // The version is the last thing in the file, so the install table is its only table and a new
  // key must go before it.
  EXPECT_TRUE(text.ends_with("\nversion = 1\n")) << text;
  Result<InstallRecord> read = ReadInstallRecord(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, record);
}

// One text of a record file and what reading it must give. A row without a check only has to read
// without an error.
struct ReadCase {
  const char* name;
  std::string text;
  std::string error;  // "{}" is the path; empty when the record reads
  std::function<void(const InstallRecord&)> check;
};

TEST(InstallRecord, ReadingFollowsTheRulesForEveryKey) {
  TempFolder temp;
  const fs::path path = temp / "install.toml";
  // The least that reads: every other key may be left out. Rows append their odd keys to it, so a
  // failure there comes from those keys alone.
  const std::string good = "version = 1\nkind = \"copy\"\ngame_path = \"/g\"\n";
  // The rows also fix the order of the checks: version, then kind, then game path. With kind
  // "disc" and no game path, the error names the kind. A missing install table is reported as an
  // unknown version, because no version is found in it.
  const std::vector<ReadCase> cases = {
      {"version 2", Record("version = 2\nkind = \"copy\"\ngame_path = \"/g\"\n"), "{} has an unknown version", {}},
      {"no install table", "[other]\nversion = 1\n", "{} has an unknown version", {}},
      {"install not a table", "install = 1\n", "{} has an unknown version", {}},
      {"version 1.0 and true", Record("version = 1.0\nkind = \"copy\"\ngame_path = \"/g\"\n"), "", {}},
      {"version true", Record("version = true\nkind = \"copy\"\ngame_path = \"/g\"\n"), "", {}},
      {"kind with a capital", Record("version = 1\nkind = \"Copy\"\ngame_path = \"/g\"\n"),
       "{} has an unknown kind", {}},
      {"kind as an integer", Record("version = 1\nkind = 2\ngame_path = \"/g\"\n"), "{} has an unknown kind", {}},
      {"bad kind and no game path", Record("version = 1\nkind = \"disc\"\n"), "{} has an unknown kind", {}},
      {"empty game path", Record("version = 1\nkind = \"copy\"\ngame_path = \"\"\n"), "{} names no game path", {}},
      {"no game path", Record("version = 1\nkind = \"folder\"\n"), "{} names no game path", {}},
      {"not TOML", "[install\n", "{} is damaged: ", {}},
      {"numbers", Record(good + "files = 12.0\nbytes = 12.5\nstamp_size = \"12\"\nstamp_time = true\n"
                                "override_accepted = 1\n"),
       "",
       [](const InstallRecord& r) {
         // Numbers convert only when nothing is lost: 12.0 gives 12 and true gives 1, while 12.5
         // and the text "12" fall back to 0. None of them makes the record unreadable.
         EXPECT_EQ(r.files, 12);
         EXPECT_EQ(r.bytes, 0);
         EXPECT_EQ(r.stamp_size, 0);
         EXPECT_EQ(r.stamp_time, 1);
         EXPECT_TRUE(r.override_accepted);
       }},
      {"flags and lists", Record(good + "override_accepted = \"yes\"\nmismatched = [\"a\", 3, \"b\"]\nmissing = 4\n"),
       "",
       [](const InstallRecord& r) {
         // A text is no flag, so "yes" leaves the default, although the integer 1 counted as true
         // in the row above.
         EXPECT_FALSE(r.override_accepted);
         // The 3 between the two names is dropped and its neighbours are kept, so one bad element
         // doesn't cost the whole list.
         EXPECT_EQ(r.mismatched, (std::vector<std::string>{"a", "b"}));
         EXPECT_TRUE(r.missing.empty());
       }},
      {"texts of other types and unknown keys",
       "# a comment of the player's\n\n" +
           Record(good + "source = 3\nmanifest_id = [1]\ninstalled_at = 2024-05-01T12:00:00Z\nextra = 1\n") +
           "[elsewhere]\nx = 1\n",
       "",
       [](const InstallRecord& r) {
         // A value of the wrong type in an optional text key reads as empty, without an error.
         EXPECT_EQ(r.source, fs::path());
         EXPECT_EQ(r.manifest_id, "");
         EXPECT_EQ(r.installed_at, "") << "a TOML date-time is no text";
         EXPECT_EQ(r.game_path, fs::path("/g"));
       }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.text);
    Result<InstallRecord> read = ReadInstallRecord(path);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << read.error();
      if (c.check) c.check(*read);
      continue;
    }
    ASSERT_FALSE(read);
    // The row's text is a format string known only at run time, which fmt takes only through
    // fmt::runtime.
    const std::string expected = fmt::format(fmt::runtime(c.error), path.string());
    // Only the start is compared, since the "is damaged: " message goes on with details of the
    // parse error.
    EXPECT_TRUE(read.error().starts_with(expected)) << read.error();
  }
}

TEST(InstallRecord, UnknownKeysGoAtTheNextWriteAndReadErrorsComeUnchanged) {
  TempFolder temp;
  const fs::path path = temp / "install.toml";
  WriteFile(path, Record("version = 1\nkind = \"copy\"\ngame_path = \"/g\"\nplayer_note = \"hi\"\n"));
  Result<InstallRecord> read = ReadInstallRecord(path);
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->WriteInstallRecord(path));
  EXPECT_EQ(ReadFile(path).find("player_note"), std::string::npos);

  // One byte over the limit. A line of # is a valid TOML comment, so the size alone is the reason
  // for the refusal.
  WriteFile(path, std::string(kMaxInstallRecordBytes + 1, '#'));
  EXPECT_EQ(ReadInstallRecord(path).error(), fmt::format("'{}' is too large", path.string()));
  fs::remove(path);
  EXPECT_TRUE(ReadInstallRecord(path).error().starts_with(fmt::format("can't read '{}'", path.string())));
}

// Gives each test its own game folder and the manifest it is checked against. No marker or journal
// is written here, so a copy counts as unfinished until a test adds the marker.
class CheckInstallTest : public ::testing::Test {
 protected:
  CheckInstallTest() { testing::WriteTestGameFolder(game); }

  // A copy's record as the wizard writes it at the end: what the marker of
  // InstallMarkerText(manifest.id, 1, 2, false) vouches for.
  InstallRecord Copy() {
    InstallRecord record;
    record.kind = InstallKind::kCopy;
    record.game_path = game;
    record.manifest_id = manifest.id;
    // The totals need to agree only with the marker, not with the folder: the game's entry file
    // alone has more than 2 bytes, and the check still reports a healthy copy.
    record.files = 1;
    record.bytes = 2;
    return record;
  }

  // The order matters: game is built from temp, and the constructor's body then writes into game.
  TempFolder temp;
  fs::path game = temp / "game";
  DiscManifest manifest = testing::TestGameManifest();
};

TEST_F(CheckInstallTest, CopyAndFolderInstalls) {
  struct Case {
    const char* name;
    InstallKind kind;
    // Null means that CheckInstall gets no record at all. An empty lambda still gives it a record,
    // with the files left as they are.
    std::function<void()> prepare;
    InstallHealth health;
    std::string message;
  };
  const std::string marker = InstallMarkerText(manifest.id, 1, 2, false);
  // A missing marker and a leftover journal share one message and differ only in health:
  // kNeedsChecking against kInterrupted. An entry file of 67108865 bytes, one over 64 MiB, is
  // reported as missing. Kind 9 matches no known kind and counts as not installed.
  const std::vector<Case> cases = {
      {"no record", InstallKind::kCopy, nullptr, InstallHealth::kNotInstalled, ""},
      {"a complete copy", InstallKind::kCopy, [&] { WriteFile(game / ".corvale-installed", marker); },
       InstallHealth::kHealthy, ""},
      {"a copy without marker or journal", InstallKind::kCopy, [] {}, InstallHealth::kNeedsChecking,
       "The installation didn't finish."},
      {"a copy with a journal", InstallKind::kCopy,
       [&] { WriteFile(game / ".corvale-install.log", "corvale-install 1 x folder\n"); }, InstallHealth::kInterrupted,
       "The installation didn't finish."},
      {"a folder install needs no marker", InstallKind::kFolder, [] {}, InstallHealth::kHealthy, ""},
      {"a changed entry", InstallKind::kFolder, [&] { WriteFile(game / "default.xex", "other"); },
       InstallHealth::kNeedsChecking, "default.xex has changed."},
      {"a missing entry", InstallKind::kFolder, [&] { fs::remove(game / "default.xex"); },
       InstallHealth::kNeedsChecking, "default.xex is missing."},
      {"an entry over 64 MiB", InstallKind::kFolder,
       [&] { fs::resize_file(game / "default.xex", (64u << 20) + 1); }, InstallHealth::kNeedsChecking,
       "default.xex is missing."},
      {"no folder", InstallKind::kFolder, [&] { fs::remove_all(game); }, InstallHealth::kGameMissing,
       fmt::format("The game folder {} can't be found.", game.string())},
      {"an unknown kind", static_cast<InstallKind>(9), [] {}, InstallHealth::kNotInstalled, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows delete or change files, so each starts from a freshly written folder. The row's own
    // change has to come after this.
    fs::remove_all(game);
    testing::WriteTestGameFolder(game);
    std::optional<InstallRecord> record;
    if (c.prepare) {
      record = Copy();
      record->kind = c.kind;
      c.prepare();
    }
    const InstallCheck check = CheckInstall(record, manifest);
    EXPECT_EQ(check.health, c.health);
    EXPECT_EQ(check.message, c.message);
  }
}

// A copy counts only when its record says what the marker vouches for; the
// early record left by a window closed after "Install anyway" does not.
TEST_F(CheckInstallTest, ACopysRecordMustAgreeWithItsMarker) {
  struct Case {
    const char* name;
    std::string marker;
    std::function<void(InstallRecord&)> edit;
    InstallHealth health;
  };
  // Accepted problems count in one direction: the record may have the flag when the marker
  // doesn't, but a marker with the flag needs a record that has it too. Manifest id, files and
  // bytes must be equal, so 3 bytes in the marker against 2 in the record fails.
  const std::vector<Case> cases = {
      {"the record written at the end", InstallMarkerText(manifest.id, 1, 2, false), nullptr,
       InstallHealth::kHealthy},
      {"problems accepted in both", InstallMarkerText(manifest.id, 1, 2, true),
       [](InstallRecord& r) { r.override_accepted = true; }, InstallHealth::kHealthy},
      {"problems accepted by a later check", InstallMarkerText(manifest.id, 1, 2, false),
       [](InstallRecord& r) { r.override_accepted = true; }, InstallHealth::kHealthy},
      {"the early record after Install anyway", InstallMarkerText(manifest.id, 1, 2, true),
       [](InstallRecord& r) { r.files = r.bytes = 0; }, InstallHealth::kNeedsChecking},
      {"the record misses the accepted problems", InstallMarkerText(manifest.id, 1, 2, true), nullptr,
       InstallHealth::kNeedsChecking},
      {"other bytes", InstallMarkerText(manifest.id, 1, 3, false), nullptr, InstallHealth::kNeedsChecking},
      {"another manifest", InstallMarkerText("other", 1, 2, false), nullptr, InstallHealth::kNeedsChecking},
      {"a marker of its manifest line only", "manifest " + manifest.id + "\n", nullptr,
       InstallHealth::kNeedsChecking},
      {"a marker whose numbers are not numbers", "manifest " + manifest.id + "\nfiles 1\nbytes 2x\noverride 0\n",
       nullptr, InstallHealth::kNeedsChecking},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass overwrites the marker, the only file that differs between rows, so the folder
    // needn't be rebuilt.
    WriteFile(game / ".corvale-installed", c.marker);
    InstallRecord record = Copy();
    if (c.edit) c.edit(record);
    const InstallCheck check = CheckInstall(record, manifest);
    EXPECT_EQ(check.health, c.health);
    EXPECT_EQ(check.message, c.health == InstallHealth::kHealthy ? "" : "The installation didn't finish.");
  }
}

// Files a check found damaged or missing hold the game back until the player
// accepts them; an install's own checks (marker, stamps) still come first.
TEST_F(CheckInstallTest, DamageTheRecordListsCountsUntilItIsAccepted) {
  // Lies beside the game folder, not in it, so clearing that folder between rows leaves the image
  // in place.
  const fs::path image = temp / "game.iso";
  ASSERT_TRUE(testing::WriteTestGameImage(image));
  const std::string damaged = "Some game files were damaged or missing when they were last checked.";
  struct Case {
    const char* name;
    InstallKind kind;
    bool marker;
    std::vector<std::string> mismatched;
    std::vector<std::string> missing;
    bool accepted;
    InstallHealth health;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a copy with a damaged file", InstallKind::kCopy, true, {"a.bin"}, {}, false, InstallHealth::kNeedsChecking,
       damaged},
      {"a folder with a missing file", InstallKind::kFolder, false, {}, {"b.bin"}, false,
       InstallHealth::kNeedsChecking, damaged},
      {"an image with a damaged file", InstallKind::kImage, false, {"a.bin"}, {}, false,
       InstallHealth::kNeedsChecking, damaged},
      {"accepted damage", InstallKind::kFolder, false, {"a.bin"}, {"b.bin"}, true, InstallHealth::kHealthy, ""},
      {"an unfinished copy says so first", InstallKind::kCopy, false, {"a.bin"}, {}, false,
       InstallHealth::kNeedsChecking, "The installation didn't finish."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(game);
    testing::WriteTestGameFolder(game);
    InstallRecord record = Copy();
    record.kind = c.kind;
    // An image row needs the image's real size and time. With other stamps the check would stop at
    // "has changed" and never reach the listed damage.
    if (c.kind == InstallKind::kImage) {
      record.game_path = image;
      record.stamp_size = static_cast<int64_t>(fs::file_size(image));
      record.stamp_time = LastWriteTicks(image);
    }
    // The marker gets the row's accepted flag as well, so that marker and record agree and only
    // the listed files can decide the result.
    if (c.marker) WriteFile(game / ".corvale-installed", InstallMarkerText(manifest.id, 1, 2, c.accepted));
    record.mismatched = c.mismatched;
    record.missing = c.missing;
    record.override_accepted = c.accepted;
    const InstallCheck check = CheckInstall(record, manifest);
    EXPECT_EQ(check.health, c.health);
    EXPECT_EQ(check.message, c.message);
    // What the wizard offers at the next start: the check's findings.
    EXPECT_EQ(check.recorded_damage, c.message == damaged);
  }
}

TEST_F(CheckInstallTest, DiscImageInstalls) {
  const fs::path image = temp / "game.iso";
  ASSERT_TRUE(testing::WriteTestGameImage(image));
  // Manifest id, files and bytes stay at their defaults and the image is still healthy: the
  // comparison with a marker applies to copies.
  InstallRecord record;
  record.kind = InstallKind::kImage;
  record.game_path = image;
  record.stamp_size = static_cast<int64_t>(fs::file_size(image));
  record.stamp_time = LastWriteTicks(image);
  EXPECT_EQ(CheckInstall(record, manifest).health, InstallHealth::kHealthy);

  InstallRecord unknown_size = record;
  // A size of -1 is no wildcard: it differs from the real size and counts as a change.
  unknown_size.stamp_size = -1;
  EXPECT_EQ(CheckInstall(unknown_size, manifest).message, "The disc image has changed since it was checked.");
  InstallRecord other_time = record;
  // A single tick is enough, as the time is compared for equality and not within a tolerance.
  other_time.stamp_time += 1;
  EXPECT_EQ(CheckInstall(other_time, manifest).health, InstallHealth::kNeedsChecking);

  // Keeps the stamps of the real image, yet the answer is that the image is missing, not that it
  // has changed.
  InstallRecord gone = record;
  gone.game_path = temp / "gone.iso";
  EXPECT_EQ(CheckInstall(gone, manifest).health, InstallHealth::kGameMissing);
  EXPECT_EQ(CheckInstall(gone, manifest).message,
            fmt::format("The disc image {} can't be found.", (temp / "gone.iso").string()));

  // Not an image at all: the opener's reason.
  WriteFile(temp / "junk.iso", std::string(70000, 'x'));
  InstallRecord junk = record;
  junk.game_path = temp / "junk.iso";
  // The stamps match the junk file, so the check gets past them and has to open it.
  junk.stamp_size = 70000;
  junk.stamp_time = LastWriteTicks(junk.game_path);
  const InstallCheck junk_check = CheckInstall(junk, manifest);
  EXPECT_EQ(junk_check.health, InstallHealth::kNeedsChecking);
  EXPECT_FALSE(junk_check.message.empty());
}

TEST_F(CheckInstallTest, TheEntryInsideADiscImage) {
  struct Case {
    const char* name;
    std::string entry_name;
    std::vector<uint8_t> bytes;
    bool passes;
    std::string message;
  };
  // A copy of the entry's bytes from the test game. The rows below derive their damaged versions
  // from it, so it must have more than 100 bytes.
  const std::vector<uint8_t> entry = [&] {
    for (const auto& file : testing::TestGameFiles()) {
      if (file.path == "default.xex") return file.bytes;
    }
    return std::vector<uint8_t>();
  }();
  std::vector<uint8_t> changed = entry;
  // Flips one bit and keeps the length, so the size check passes and only the comparison of the
  // contents can notice.
  changed[100] ^= 1;
  const std::vector<Case> cases = {
      {"the entry", "default.xex", entry, true, ""},
      {"the entry in capitals", "DEFAULT.XEX", entry, true, ""},
      {"no entry", "", {}, false, "default.xex is missing."},
      {"a shorter entry", "default.xex", std::vector<uint8_t>(entry.begin(), entry.end() - 1), false,
       "default.xex has the wrong size."},
      {"a changed entry", "default.xex", changed, false, "default.xex has changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::XdvdfsWriter writer;
    writer.AddFile("Maps/x.map", {1, 2, 3});
    // An empty name leaves the entry out. The map file added before it keeps the image from being
    // empty in that row.
    if (!c.entry_name.empty()) writer.AddFile(c.entry_name, c.bytes);
    const fs::path image = temp / "entry.iso";
    ASSERT_TRUE(writer.Write(image));
    auto source = DiscImageSource::Open(image);
    ASSERT_TRUE(source) << source.error();
    // A stand-by text that shows whether the call wrote to message: it must still be there after a
    // pass.
    std::string message = "untouched";
    EXPECT_EQ(CheckEntryInImage(**source, manifest, message), c.passes);
    EXPECT_EQ(message, c.passes ? "untouched" : c.message);
  }
  // An image that ends before the entry's bytes: they can't be read.
  testing::XdvdfsWriter cut;
  cut.AddFile("default.xex", entry);
  // The first write lays the image out, so that the entry's position is known. The image is then
  // set to end 10 bytes after that position, and the second write makes the shortened file: an
  // entry at position p keeps only its bytes from p to p + 9.
  cut.image_size = *[&] {
    cut.Write(temp / "cut.iso");
    return cut.PositionOf("default.xex");
  }() + 10;
  ASSERT_TRUE(cut.Write(temp / "cut.iso"));
  auto source = DiscImageSource::Open(temp / "cut.iso");
  // Opening the shortened image may already fail, in which case there is no source to look for the
  // entry in.
  if (source) {
    std::string message;
    EXPECT_FALSE(CheckEntryInImage(**source, manifest, message));
    EXPECT_EQ(message, "default.xex can't be read.");
  }
}

}  // namespace
}  // namespace corvale::launcher
