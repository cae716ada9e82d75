/*
 * Runs DownloadAndStage from end to end, then PathWithoutLinks and HashFile on their own. In the
 * staging tests Publish writes the package under dir_/site and returns the feed describing it,
 * Offer wraps that feed as a check result, and DownloadAndStage ends in staged files or an error
 * message. The package's size and digest are judged before its entries, so a test that edits the
 * package to reach an entry's check must refresh feed.package afterwards. Cases within one test
 * share ctx_ and dir_, so each later case runs over what the earlier ones left.
 */
#include "launcher/updater/staging.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "launcher/updater/tests/update_fixture.h"
#include "os/files.h"

namespace corvale::launcher {
namespace {

using test::Listed;
using test::PackageEntry;
using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

class Staging : public test::UpdaterFolders {
 protected:
  fs::path Staged(const std::string& path) const { return StagedFolder(ctx_) / path; }
};

// Copies a file address's file past the file seam: a fault of a step fails
// the staging's own writes alone. Records what each download is asked.
class CopyingTransport final : public Transport {
 public:
  struct Call {
    std::string address;
    fs::path destination;
    uint64_t limit;
    // Whether a callback came with the call; the callback itself isn't kept.
    bool progress;
  };
  std::vector<Call> calls;

  Result<std::string> Fetch(const std::string&, uint64_t) override { return Fail("no text here"); }
  WriteResult<void> Download(const std::string& address, const fs::path& destination, uint64_t limit,
                             const TransportProgress& progress) override {
    calls.push_back({address, destination, limit, static_cast<bool>(progress)});
    // The destination made new, as the real transports make it: the C++
    // library on Windows refuses to copy over a file that a case before left.
    std::error_code error;
    fs::remove(destination, error);
    // Sets or clears `error` anew, so only the copy's outcome counts and a failed removal shows up
    // here as a failed copy.
    fs::copy_file(FileUrlToPath(address), destination, error);
    if (error) return Fail(error.message(), error);
    return {};
  }
};

// A write of the staging that fails (the download's, the package's move, an
// unpacked file's create, write and close) carries the system's error beside
// its words.
TEST_F(Staging, AFailedWriteCarriesTheSystemsError) {
  const UpdateFeed feed = Publish("1.1.0", {{"corvale", "new program"}}, {Listed("corvale", "new program")});
  CopyingTransport copying;
  const struct {
    const char* what;
    Transport* transport;
    os::FileStep step;
    std::string said;
  } cases[] = {
      {"the download", &transport_, os::FileStep::kWrite, "download: cancelled or write error"},
      {"the package's move", &copying, os::FileStep::kMove,
       "download: " + std::error_code(ENOSPC, std::generic_category()).message()},
      {"a file's create", &copying, os::FileStep::kCreate,
       fmt::format("can't create '{}': {}", WideToUtf8(Staged("corvale")),
                   std::error_code(ENOSPC, std::generic_category()).message())},
      {"a file's write", &copying, os::FileStep::kWrite, "can't unpack 'corvale'"},
      {"a file's close", &copying, os::FileStep::kClose, "can't unpack 'corvale'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx_.transport = c.transport;
    // Set after Publish, so the fixture's own writes can't meet the fault, and inside the loop, so
    // it ends before the next case sets its own.
    const os::ScopedFileFault fault(c.step, ENOSPC);
    const WriteResult<void> staged = DownloadAndStage(ctx_, Offer(feed), {});
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message, c.said);
    // Compares by meaning rather than by category, so a system's own code for a full drive would
    // match as well.
    EXPECT_EQ(staged.error().error, std::errc::no_space_on_device);
    // One hit: the staging gives up at the first failed write and doesn't try it again.
    EXPECT_EQ(fault.Hits(), 1);
  }
  // Four of the five cases; the first one downloads through transport_.
  ASSERT_EQ(copying.calls.size(), 4u);
  for (const CopyingTransport::Call& call : copying.calls) {
    EXPECT_EQ(call.address, Offer(feed).feed_location + "package.zip");
    EXPECT_EQ(call.destination, ctx_.root / ".update" / "download" / "1.1.0.zip.part");
    EXPECT_EQ(call.limit, feed.package.size);
    // True although the caller passed an empty callback: the staging hands the transport one of
    // its own.
    EXPECT_TRUE(call.progress);
  }
}

TEST_F(Staging, UnpacksOnlyTheListedFilesAndReportsProgress) {
  const UpdateFeed feed =
      Publish("1.1.0", {{"bin/corvale", "new program"}, {"docs/", ""}, {"readme.txt", "not listed"}, {"data/a", "A"}},
              {Listed("bin/corvale", "new program"), Listed("data/a", "A")});
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  const WriteResult<void> staged = DownloadAndStage(ctx_, Offer(feed), [&](uint64_t done, uint64_t total) {
    reports.emplace_back(done, total);
    // True lets the download go on.
    return true;
  });
  ASSERT_TRUE(staged) << staged.error().message;
  EXPECT_EQ(ReadFile(Staged("bin/corvale")), "new program");
  EXPECT_EQ(ReadFile(Staged("data/a")), "A");
  EXPECT_FALSE(fs::exists(Staged("readme.txt")));
  // An entry for a folder creates nothing by itself; folders appear only where a listed file needs
  // them.
  EXPECT_FALSE(fs::exists(Staged("docs")));
  EXPECT_TRUE(fs::exists(ctx_.root / ".update/download/1.1.0.zip"));
  EXPECT_FALSE(fs::exists(ctx_.root / ".update/download/1.1.0.zip.part"));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), std::make_pair(feed.package.size, feed.package.size));

  // A second run starts from an empty staging folder.
  WriteFile(Staged("left/over"), "x");
  // The first run's 1.1.0.zip is still in the download folder, so this also covers staging the
  // same version twice.
  ASSERT_TRUE(DownloadAndStage(ctx_, Offer(feed), {}));
  EXPECT_FALSE(fs::exists(Staged("left/over")));
}

TEST_F(Staging, EveryFailureHasItsMessage) {
  const std::string body = "program bytes";
  struct Case {
    const char* name;
    std::vector<PackageEntry> entries;
    std::vector<FeedFile> listed;
    const char* message;
  };
  FeedFile wrong_digest = Listed("corvale", body);
  // One flipped bit leaves the listed size right, so only the digest can refuse this entry. The
  // "short" case lists 14 bytes for a 13-byte body and ends in the same message.
  wrong_digest.sha256[0] ^= 1;
  const Case cases[] = {
      {"twice", {{"corvale", body}, {"corvalX", body}}, {Listed("corvale", body)},
       "'corvale' appears twice in the package"},
      {"case", {{"Corvale", body}}, {Listed("corvale", body)}, "'corvale' is missing from the package"},
      {"digest", {{"corvale", body}}, {wrong_digest}, "'corvale' in the package doesn't match the signed checksum"},
      {"short", {{"corvale", body}}, {Listed("corvale", body + "!")},
       "'corvale' in the package doesn't match the signed checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateFeed feed = Publish("1.1.0", c.entries, c.listed);
    // libzip writes no name twice: the second name is renamed in the bytes.
    std::string zip = ReadFile(dir_ / "site/package.zip");
    // Index 6 is the 'X', so "corvalX" becomes a second "corvale". The length stays the same,
    // which keeps the zip's offsets valid. The loop is needed because a zip holds each name in the
    // entry's own header and again in the central directory.
    for (size_t at = zip.find("corvalX"); at != std::string::npos; at = zip.find("corvalX")) zip[at + 6] = 'e';
    WriteFile(dir_ / "site/package.zip", zip);
    // Describes the edited bytes, so that the package passes its own check and the entries are
    // what gets refused.
    feed.package = {"package.zip", zip.size(), test::ShaOf(zip)};
    const WriteResult<void> staged = DownloadAndStage(ctx_, Offer(feed), {});
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().message, c.message);
  }

  // A listed file where another listed file needs a folder.
  UpdateFeed blocked = Publish("1.1.0", {{"x", "file"}, {"x/y", "inside"}}, {Listed("x", "file"), Listed("x/y", "inside")});
  // "x" is already a file when "x/y" needs it as a folder, and the system's error for that differs
  // between platforms.
  EXPECT_EQ(DownloadAndStage(ctx_, Offer(blocked), {}).error().message,
            fmt::format("can't create '{}': {}", WideToUtf8(Staged("x") / "y"),
                        test::SystemErrorText(ENOTDIR, 3 /* ERROR_PATH_NOT_FOUND */)));

  // The package itself: no feed, a damaged package, one byte more, not a zip.
  CheckResult none;
  EXPECT_EQ(DownloadAndStage(ctx_, none, {}).error().message, "nothing to download");
  UpdateFeed feed = Publish("1.1.0", {{"corvale", body}}, {Listed("corvale", body)});
  // The feed keeps the size and digest from Publish, so this byte goes past the download's limit.
  WriteFile(dir_ / "site/package.zip", ReadFile(dir_ / "site/package.zip") + "!");
  EXPECT_EQ(DownloadAndStage(ctx_, Offer(feed), {}).error().message, "download: the download is larger than expected");
  EXPECT_FALSE(fs::exists(ctx_.root / ".update/download/1.1.0.zip.part"));
  std::string damaged = ReadFile(dir_ / "site/package.zip");
  // Takes the extra "!" off again, so the size is the signed one and the flipped bit below is left
  // for the digest to find.
  damaged.pop_back();
  damaged.back() ^= 1;
  WriteFile(dir_ / "site/package.zip", damaged);
  EXPECT_EQ(DownloadAndStage(ctx_, Offer(feed), {}).error().message,
            "the downloaded package doesn't match the signed checksum");
  EXPECT_FALSE(fs::exists(ctx_.root / ".update/download/1.1.0.zip.part"));
  const std::string not_zip = "this is no zip at all";
  WriteFile(dir_ / "site/package.zip", not_zip);
  // Size and digest fit the text, so the refusal comes from opening it as a zip.
  feed.package = {"package.zip", not_zip.size(), test::ShaOf(not_zip)};
  EXPECT_EQ(DownloadAndStage(ctx_, Offer(feed), {}).error().message, "the package isn't a valid zip");
  feed.package.url = "absent.zip";
  // The rest of the message is the transport's, so only the prefix is compared.
  EXPECT_TRUE(DownloadAndStage(ctx_, Offer(feed), {}).error().message.starts_with("download: "));
}

TEST_F(Staging, AWorkFolderThatIsALinkIsRefused) {
  const UpdateFeed feed = Publish("1.1.0", {{"corvale", "x"}}, {Listed("corvale", "x")});
  fs::create_directories(dir_ / "elsewhere");
  if (const std::string why = test::MakeFolderLink(dir_ / "elsewhere", ctx_.root / ".update"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(DownloadAndStage(ctx_, Offer(feed), {}).error().message,
            "'" + WideToUtf8(ctx_.root / ".update") + "' leads through a symbolic link");
  // The refusal comes before anything is written through the link.
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

TEST_F(Staging, AnEntryWhoseStoredBytesFailTheirCrcIsNotUnpacked) {
  const std::string body(4096, 'q');
  UpdateFeed feed = Publish("1.1.0", {{"corvale", body, true}}, {Listed("corvale", body)});
  std::string zip = ReadFile(dir_ / "site/package.zip");
  const size_t at = zip.find(body);
  // Holds only if the entry is stored uncompressed; deflated, the 4096 letters wouldn't appear in
  // the zip as they are.
  ASSERT_NE(at, std::string::npos);
  // Changes the data under an unchanged CRC and length.
  zip[at + 100] = 'x';
  WriteFile(dir_ / "site/package.zip", zip);
  feed.package = {"package.zip", zip.size(), test::ShaOf(zip)};
  // Not the checksum message: reading the entry fails before its digest is compared.
  EXPECT_EQ(DownloadAndStage(ctx_, Offer(feed), {}).error().message, "can't unpack 'corvale'");
}

TEST_F(Staging, AnEntryThatInflatesPastItsSignedSizeStopsEarly) {
  const std::string huge(size_t{64} << 20, '\0');
  UpdateFeed feed = Publish("1.1.0", {{"corvale", huge}}, {Listed("corvale", "small")});
  // 64 MiB of zeros must pack below 1 MiB, so that the entry's size, not the package's, is what is
  // out of bounds.
  EXPECT_LT(feed.package.size, uint64_t{1} << 20);
  EXPECT_EQ(DownloadAndStage(ctx_, Offer(feed), {}).error().message,
            "'corvale' in the package doesn't match the signed checksum");
  // "small" is 5 bytes. The refused file may stay in the staging folder, but no longer than that.
  EXPECT_LE(fs::file_size(Staged("corvale")), 5u) << "nothing past the signed size is written";
}

TEST(PathWithoutLinks, RefusesAnExistingComponentThatIsALink) {
  test::TempFolder dir;
  fs::create_directories(dir / "base" / "real");
  fs::create_directories(dir / "elsewhere");
  if (const std::string why = test::MakeFolderLink(dir / "elsewhere", dir / "base" / "bin"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const Result<fs::path> refused = PathWithoutLinks(dir / "base", "bin/corvale");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "'" + WideToUtf8(dir / "base" / "bin") + "' leads through a symbolic link");
  // "new" and "file" don't exist yet; missing components are accepted, since a caller may be about
  // to create them.
  EXPECT_EQ(*PathWithoutLinks(dir / "base", "real/new/file"), dir / "base" / "real" / "new" / "file");
}

TEST(HashFile, HashesInPiecesAndNamesFailures) {
  test::TempFolder dir;
  // 3,145,735 bytes, an odd number, so reading in pieces of any even size ends with a short one.
  const std::string bytes(3 * (1 << 20) + 7, 'z');
  WriteFile(dir / "f", bytes);
  uint64_t size = 0;
  const Result<Sha256Bytes> digest = HashFile(dir / "f", size);
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, test::ShaOf(bytes));
  EXPECT_EQ(size, bytes.size());
  WriteFile(dir / "empty", "");
  // An empty file isn't a failure: it has the digest of no bytes.
  EXPECT_EQ(*HashFile(dir / "empty", size), test::ShaOf(""));
  EXPECT_TRUE(HashFile(dir / "absent", size).error().starts_with("can't read '"));
}

}  // namespace
}  // namespace corvale::launcher
