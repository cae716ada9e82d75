#include <gtest/gtest.h>
#include <fstream>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "launcher/common/files.h"
#include "launcher/download_progress.h"
#include "launcher/picker_request.h"
#include "launcher/shaders.h"
#include "launcher/sources/game_lookup.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::TempFolder;

TEST(ShaderBackendNames, MatchWholeLowerCaseNamesOnly) {
  EXPECT_EQ(ShaderBackendFromName("vulkan"), ShaderBackend::kVulkan);
  EXPECT_EQ(ShaderBackendFromName("d3d12"), ShaderBackend::kD3d12);
  // Both functions must stay inverses: a name written for a back end has to read back as that same
  // back end.
  for (ShaderBackend backend : {ShaderBackend::kD3d12, ShaderBackend::kVulkan}) {
    EXPECT_EQ(ShaderBackendFromName(ShaderBackendName(backend)), backend);
  }
  EXPECT_EQ(ShaderBackendName(ShaderBackend::kVulkan), "vulkan");
  EXPECT_EQ(ShaderBackendName(ShaderBackend::kD3d12), "d3d12");
  // Near misses in turn: other case, a trailing space, a cut name, a longer name, a word that is
  // no shader back end, and no text.
  for (std::string_view other : {"Vulkan", "D3D12", "vulkan ", "vulk", "d3d12x", "null", ""}) {
    EXPECT_FALSE(ShaderBackendFromName(other)) << '"' << other << '"';
  }
  // The explicit length 7 keeps the zero byte in the view. Built from the pointer alone, the view
  // would end at that byte, read "vulkan" and match.
  EXPECT_EQ(ShaderBackendFromName(std::string_view("vulkan\0", 7)), std::nullopt);
}

TEST(PreparedRecordPath, IsInTheCacheFolder) {
  ShaderPrepPlan plan;
  plan.cache_dir = "/cache/shaders";
  EXPECT_EQ(PreparedRecordPath(plan).generic_string(), "/cache/shaders/prepared.toml");
  // A trailing slash must not double the separator. generic_string gives forward slashes on every
  // platform, so one expected text serves all.
  plan.cache_dir = "/cache/shaders/";
  EXPECT_EQ(PreparedRecordPath(plan).generic_string(), "/cache/shaders/prepared.toml");
}

TEST(CancelToken, StopsLaterCommitsAndWaitsForARunningOne) {
  CancelToken token;
  int commits = 0;
  ASSERT_TRUE(token.RunUnlessCancelled([&]() -> Result<void> {
    ++commits;
    return {};
  }));
  // A commit's own error passes through unchanged, and a failed commit does not cancel the token:
  // the worker below can still enter its commit.
  EXPECT_EQ(token.RunUnlessCancelled([]() -> Result<void> { return Fail("disk full"); }).error(), "disk full");

  // A cancel that arrives during a commit returns only after the commit.
  std::atomic<bool> inside{false};
  // Atomic because this thread may read it while the worker is still running.
  std::atomic<bool> commit_ended{false};
  bool ended_before_cancel_returned = false;
  std::thread worker([&] {
    (void)token.RunUnlessCancelled([&]() -> Result<void> {
      // Set from inside the commit, so the Cancel below surely arrives while it runs. If the token
      // refused this commit, the loop waiting for the flag would never end.
      inside = true;
      // Leaves Cancel time to return too early: if it did not wait, commit_ended would still be
      // false when it is read.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      commit_ended = true;
      return {};
    });
  });
  while (!inside) std::this_thread::yield();
  token.Cancel();
  // Must be read before the join; after it the commit has ended in any case and the check would
  // prove nothing.
  ended_before_cancel_returned = commit_ended;
  worker.join();
  EXPECT_TRUE(ended_before_cancel_returned);
  EXPECT_TRUE(token.IsCancelled());

  token.Cancel();
  EXPECT_TRUE(token.IsCancelled());
  // After cancelling, the callback must not run at all, so commits stays at the 1 from the first
  // call.
  auto refused = token.RunUnlessCancelled([&]() -> Result<void> {
    ++commits;
    return {};
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "cancelled");
  EXPECT_EQ(commits, 1);
}

// A transport that writes `chunks` and reports each running total, stopping at
// a false answer, as the updater's transport does.
uint64_t RunTransport(const TransportProgress& progress, std::initializer_list<uint64_t> chunks) {
  uint64_t written = 0;
  for (uint64_t chunk : chunks) {
    written += chunk;
    // The chunk is added before the question is asked, so a refused report still counts its bytes:
    // chunks of 100 refused at 200 return 200, not 100. An empty callback lets every chunk
    // through.
    if (progress && !progress(written)) break;
  }
  return written;
}

TEST(DownloadProgress, StagingAdapterReportsThePackageSize) {
  UpdateFeed update;
  update.package.size = 300;
  // An empty callback must not stop the download or be called: all three chunks arrive.
  StagingProgress empty;
  EXPECT_EQ(RunTransport(StagingProgressAdapter(empty, update), {100, 100, 100}), 300u);

  std::vector<std::pair<uint64_t, uint64_t>> reports;
  // The transport knows only the running total; the adapter adds the package size, 300, as the
  // second argument and hands this callback's answer back.
  StagingProgress stop_at_200 = [&](uint64_t received, uint64_t total) {
    reports.emplace_back(received, total);
    return received < 200;
  };
  EXPECT_EQ(RunTransport(StagingProgressAdapter(stop_at_200, update), {100, 100, 100}), 200u);
  // The refusal at 200 ends the run, so there is no report of 300.
  EXPECT_EQ(reports, (std::vector<std::pair<uint64_t, uint64_t>>{{100, 300}, {200, 300}}));
}

TEST(DownloadProgress, ApplyAdapterReportsThenReadsTheCancelFlag) {
  std::atomic<bool> cancel{false};
  std::vector<uint64_t> reports;
  ApplyProgress progress = [&](uint64_t received, uint64_t total) {
    reports.push_back(received);
    EXPECT_EQ(total, 300u);
    if (received == 200) cancel = true;  // a request between two reports
  };
  UpdateFeed update;
  update.package.size = 300;
  // Two adapters are chained here. The apply callback returns nothing, so this one makes the yes
  // or no answer from the flag, and the staging adapter below supplies the total.
  StagingProgress staging = ApplyProgressAdapter(progress, cancel);
  EXPECT_EQ(RunTransport(StagingProgressAdapter(staging, update), {100, 100, 100}), 200u);
  EXPECT_EQ(reports, (std::vector<uint64_t>{100, 200})) << "the report comes before the stop";

  // Without a progress callback the flag still stops it; one already set stops
  // it at the first report.
  ApplyProgress none;
  // The flag is still true from the run above, so the first report, at 100, already stops this
  // one.
  StagingProgress silent = ApplyProgressAdapter(none, cancel);
  EXPECT_EQ(RunTransport(StagingProgressAdapter(silent, update), {100, 100, 100}), 100u);
  // The same adapter is used again after the flag is cleared, which shows that it reads the flag
  // at each report and keeps no copy from when it was made.
  cancel = false;
  EXPECT_EQ(RunTransport(StagingProgressAdapter(silent, update), {100, 100, 100}), 300u);
}

// What the request carries for its caller and hands back with the answer. The tests need the
// equality to compare what Take returns.
struct Ticket {
  int32_t page = 0;
  uint64_t generation = 0;
  friend bool operator==(const Ticket&, const Ticket&) = default;
};

TEST(FilePickerRequest, NoticesAMissingWindowAndMatchesTheAnswer) {
  // Times are in nanoseconds and passed in, so the test needs no waiting.
  constexpr int64_t kSecond = 1'000'000'000;
  FilePickerRequest<Ticket> request;
  request.Observe(false, 100 * kSecond);
  EXPECT_FALSE(request.PickerMissing()) << "nothing is open";

  request.Start(1, {3, 7}, 10 * kSecond);
  // 4.9 seconds after the start a window not yet seen is still tolerated; at 15 - 10 = 5 seconds
  // it counts as missing.
  request.Observe(false, 10 * kSecond + 4'900'000'000);
  EXPECT_FALSE(request.PickerMissing());
  request.Observe(false, 15 * kSecond);
  EXPECT_TRUE(request.PickerMissing());
  // Seeing the window takes the finding back. A second later its absence counts at once, so a
  // sighting does not start a new wait of five seconds.
  request.Observe(true, 16 * kSecond);
  EXPECT_FALSE(request.PickerMissing());
  request.Observe(false, 17 * kSecond);
  EXPECT_TRUE(request.PickerMissing());

  request.Start(2, {4, 8}, 20 * kSecond);
  EXPECT_FALSE(request.PickerMissing()) << "a new request starts fresh";
  // Take hands the ticket out once; the second call finds no open request.
  EXPECT_EQ(request.Take(2), (Ticket{4, 8}));
  EXPECT_EQ(request.Take(2), std::nullopt);

  // The answer's kind must match the one given to Start. A mismatch returns nothing and also
  // closes the request, so a late answer of the right kind finds nothing either.
  request.Start(1, {5, 9}, 30 * kSecond);
  EXPECT_EQ(request.Take(2), std::nullopt);
  EXPECT_FALSE(request.IsOpen()) << "another kind drops the request too";

  request.Start(1, {5, 9}, 30 * kSecond);
  request.Observe(false, 40 * kSecond);
  request.Clear();
  EXPECT_FALSE(request.IsOpen());
  EXPECT_TRUE(request.PickerMissing()) << "clearing keeps the flag";
  EXPECT_EQ(request.Take(1), std::nullopt);
}

// A source with a fixed listing. ReadAt always fails, so a lookup that needed the files' bytes
// would not pass.
class ListSource final : public GameSource {
 public:
  explicit ListSource(std::vector<SourceFile> files) : files_(std::move(files)) {}
  const std::vector<SourceFile>& Files() const override { return files_; }
  bool ReadAt(const SourceFile&, uint64_t, void*, uint64_t) override { return false; }
  bool IsDiscImage() const override { return false; }

 private:
  std::vector<SourceFile> files_;
};

TEST(FindGameFile, FirstMatchIgnoringAsciiCase) {
  // The sizes 1 to 4 differ so that a result's size tells which entry was matched.
  ListSource source({{"media/shaders.bin", 1, 0, 0},
                     {"Media/Shaders.bin", 2, 0, 1},
                     {"media/shaders.bi", 3, 0, 2},
                     {"media\\shaders.bin", 4, 0, 3}});
  // The text is closer to the second entry's spelling, yet the first entry wins: listing order
  // decides, not the number of equal letters.
  const SourceFile* found = FindGameFile(source, "Media/Shaders.BIN");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->size, 1u) << "the first in listing order";
  EXPECT_EQ(source.FindFile("MEDIA/SHADERS.BI")->size, 3u);
  // Only letter case is forgiven: another character in the separator's place or a trailing space
  // is a different name.
  EXPECT_EQ(FindGameFile(source, "media_shaders.bin"), nullptr);
  EXPECT_EQ(FindGameFile(source, "media/shaders.bin "), nullptr);
  EXPECT_EQ(FindGameFile(ListSource({}), "x"), nullptr);
}

// Disc images made as sparse files: only the volume descriptors hold bytes.
TEST(FindXdvdfsVolume, TriesTheKnownOffsetsInOrder) {
  TempFolder dir;
  auto make_image = [&](const char* name, uint64_t size, std::initializer_list<uint64_t> volumes) {
    const fs::path path = dir / name;
    // Creates the empty file first, because resize_file works only on one that exists.
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    fs::resize_file(path, size);
    // Opening for both reading and writing keeps the size just set; opening for output alone would
    // cut the file back to nothing.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (uint64_t volume : volumes) {
      // The descriptor lies 0x10000 bytes after the volume's start: for the volume at 0x20600 the
      // mark is written at 0x30600.
      file.seekp(static_cast<std::streamoff>(volume + 0x10000));
      file.write("MICROSOFT*XBOX*MEDIA", 20);
    }
    // EXPECT, not ASSERT, since an ASSERT returns without a value and this lambda returns a path.
    EXPECT_TRUE(file.good());
    return path;
  };
  struct Case {
    const char* name;
    uint64_t size;
    std::initializer_list<uint64_t> volumes;
    std::optional<uint64_t> found;
  };
  // With a 20-byte mark, 0x10014 is the smallest size that holds a descriptor for a volume at 0,
  // and "short" is one byte less. "third" and "last" end right after their mark. "both" has two
  // valid volumes, and the one at 0 must win.
  const Case cases[] = {
      {"plain", 0x20000, {0}, 0},
      {"short", 0x10013, {}, std::nullopt},
      {"both", 0xFD90000 + 0x10800, {0, 0xFD90000}, 0},
      {"game partition", 0xFD90000 + 0x10800, {0xFD90000}, 0xFD90000},
      {"third", 0x20600 + 0x10014, {0x20600}, 0x20600},
      {"last", 0x18300000 + 0x10014, {0x18300000}, 0x18300000},
      {"none", 0x40000, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    FileReader reader;
    ASSERT_TRUE(reader.Open(make_image(c.name, c.size, c.volumes)));
    // A volume at offset 0 is a real find and differs from nullopt, so callers must not treat 0 as
    // "none".
    EXPECT_EQ(FindXdvdfsVolume(reader), c.found) << c.name;
  }
  // A descriptor cut off by the end of the image does not count.
  const fs::path cut = make_image("cut", 0x10013, {});
  {
    // The 19 bytes written fill the image to its end, 0x10000 + 19 = 0x10013. The block closes the
    // stream, which flushes them before the reader opens the file.
    std::fstream file(cut, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(0x10000);
    file.write("MICROSOFT*XBOX*MEDIA", 19);
    ASSERT_TRUE(file.good());
  }
  FileReader reader;
  ASSERT_TRUE(reader.Open(cut));
  EXPECT_EQ(FindXdvdfsVolume(reader), std::nullopt);
}

}  // namespace
}  // namespace corvale::launcher
