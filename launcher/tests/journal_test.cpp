/*
 * Checks the text formats an install leaves in its folder: the journal .corvale-install.log and
 * the marker .corvale-installed. The read tests write raw bytes to a temporary folder and compare
 * what the readers return, so each table row fixes one rule of the format. The writer test
 * compares whole strings, which ties the texts written to those the read tables use.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "launcher/install/journal.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

using namespace test;
using Set = std::unordered_set<std::string>;

struct JournalCase {
  const char* name;
  std::string text;
  bool header_ok;
  std::string manifest_id;
  std::string source;
  // Paths in lower case, as the reader returns them: "D Maps/A.map" is expected here as
  // "maps/a.map". A path is in done or in mismatched by its last record, not in both.
  Set done;
  Set mismatched;
};

TEST(InstallJournal, ReadsHeadersAndTheLastRecordOfEachPath) {
  const std::string header = "corvale-install 1 51A0C3E9-r1 image:C:/My Games/x.iso\n";
  // The id ends at the first space and the source is the rest of the line, so a source may hold
  // spaces. In the "records" row, "D  " is a record for the path " ", while "X ...", a bare "D"
  // and "Dx y" add nothing.
  const std::vector<JournalCase> cases = {
      {"a header with a source holding spaces", header, true, "51A0C3E9-r1", "image:C:/My Games/x.iso", {}, {}},
      {"only the fixed start", "corvale-install 1\n", true, "", "", {}, {}},
      {"version 12: the whole version word counts", "corvale-install 12 folder\n", false, "", "", {}, {}},
      {"version 10", "corvale-install 10 id folder\nD a\n", false, "", "", {}, {}},
      {"no space before the source", "corvale-install 1 id\n", true, "id", "", {}, {}},
      {"another version", "corvale-install 2 id folder\nD a\n", false, "", "", {}, {}},
      {"a header without its line feed", "corvale-install 1 id folder", false, "", "", {}, {}},
      {"records", header + "D Maps/A.map\nM Sounds/b.xwb\nX Sounds/c.xwb\nD\nDx y\nD  \n", true, "51A0C3E9-r1",
       "image:C:/My Games/x.iso", {"maps/a.map", " "}, {"sounds/b.xwb"}},
      {"done, then mismatched in other case", header + "D Maps/a.map\nM MAPS/A.MAP\n", true, "51A0C3E9-r1",
       "image:C:/My Games/x.iso", {}, {"maps/a.map"}},
      {"mismatched, then done", header + "M Maps/a.map\nD maps/a.map\n", true, "51A0C3E9-r1",
       "image:C:/My Games/x.iso", {"maps/a.map"}, {}},
      {"a last record cut off", header + "D Maps/a.map\nD Maps/b.map", true, "51A0C3E9-r1", "image:C:/My Games/x.iso",
       {"maps/a.map"}, {}},
  };
  for (const JournalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    WriteFile(folder / ".corvale-install.log", c.text);
    const InstallJournal journal = ReadInstallJournal(folder.path());
    EXPECT_EQ(journal.header_ok, c.header_ok);
    EXPECT_EQ(journal.manifest_id, c.manifest_id);
    EXPECT_EQ(journal.source, c.source);
    EXPECT_EQ(journal.done, c.done);
    EXPECT_EQ(journal.mismatched, c.mismatched);
    // The summary must agree with the full read on the same file: D then M for one path gives a
    // count of 0, not 1.
    const InstallJournalSummary summary = ReadInstallJournalSummary(folder.path());
    EXPECT_EQ(summary.valid, c.header_ok);
    EXPECT_EQ(summary.done_count, c.done.size());
  }
  TempFolder empty;
  EXPECT_FALSE(ReadInstallJournal(empty.path()).header_ok);
  // The header is valid and an unfinished last record is ignored, so only the size can make this
  // read fail.
  WriteFile(empty / ".corvale-install.log", "corvale-install 1 id folder\n" + std::string(kMaxInstallJournalBytes, 'x'));
  EXPECT_FALSE(ReadInstallJournal(empty.path()).header_ok) << "over 64 MiB";
}

TEST(InstallJournal, HeaderAndMarkerTexts) {
  EXPECT_EQ(InstallJournalHeader("51A0C3E9-r1", "folder"), "corvale-install 1 51A0C3E9-r1 folder\n");
  // This byte count is above 4294967295, so a 32-bit count would change the text.
  EXPECT_EQ(InstallMarkerText("51A0C3E9-r1", 11265, 5877963527, true),
            "manifest 51A0C3E9-r1\nfiles 11265\nbytes 5877963527\noverride 1\n");
}

TEST(InstallMarker, NeedsAManifestLine) {
  struct Case {
    const char* name;
    // No value means that no marker file is written, which differs from an empty file.
    std::optional<std::string> text;
    bool has;
    std::string id;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, false, ""},
      {"written by the job", "manifest 51A0C3E9-r1\nfiles 1\nbytes 2\noverride 0\n", true, "51A0C3E9-r1"},
      {"an empty id", "manifest \n", true, ""},
      {"no space", "manifest\nfiles 1\n", false, ""},
      {"a later line, nothing trimmed", "files 1\nmanifest  id \r\n", true, " id \r"},
      {"a last line without a line feed", "x\nmanifest id", true, "id"},
      {"no manifest line", "files 1\nbytes 2\n", false, ""},
      {"over 64 KiB", "manifest id\n" + std::string(kMaxInstallMarkerBytes, 'x'), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    if (c.text) WriteFile(folder / ".corvale-installed", *c.text);
    // Shows that a failed read leaves the caller's string alone, and tells that apart from a
    // marker whose id is empty.
    std::string id = "unset";
    EXPECT_EQ(HasInstallMarker(folder.path(), &id), c.has);
    EXPECT_EQ(id, c.has ? c.id : "unset");
    EXPECT_EQ(HasInstallMarker(folder.path()), c.has);
  }
}

}  // namespace
}  // namespace corvale::launcher
