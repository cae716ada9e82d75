/*
 * Runs the preparation job on a real thread over a small game folder and shipped data in a
 * temporary folder, then compares its result, step counts, notes and the record on disk. SetUp
 * writes data that prepares with one dropped recipe and one refused list; a test changes the plan
 * or the data before it builds its job. RunToEnd starts the job and polls until the result is
 * there. That can be a moment before the thread itself ends, so tests whose callbacks use local
 * variables also call WaitAll. The summary texts are checked at the end without a job.
 */
#include "launcher/shader_prep/shader_prep_job.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <utility>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "launcher/common/text.h"
#include "launcher/shader_prep/tests/support.h"
#include "launcher/shader_prep/tests/thread_ends.h"
#include "launcher/testing/test_game.h"
#include "os/files.h"

namespace corvale::launcher {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Written into the Vulkan lists below as their version and expected back as the record's
// storage_version.
constexpr uint32_t kVkStorage = 0x20260228;

const Blob& GameFile(std::string_view path) {
  for (const auto& f : testing::TestGameFiles()) {
    if (f.path == path) return f.bytes;
  }
  // A mistyped path ends the test here instead of passing on empty bytes.
  throw std::runtime_error("no such test game file");
}

// Makes a recipe that needs no deltas: its id is the hash of the very bytes it points to. A word
// is 4 bytes, so 16 words at 0x400 cover 0x400 to 0x43F. The range must lie inside default.xex, as
// the iterators aren't checked.
ShaderRecipe RecipeAt(uint64_t offset, uint32_t words) {
  const Blob& xex = GameFile("default.xex");
  const Blob microcode(xex.begin() + offset, xex.begin() + offset + 4 * words);
  return ShaderRecipe{.id = Xxh3(microcode), .dword_count = words, .file = "default.xex", .offset = offset, .deltas = {}};
}

// Shipped data: two recipes of the test game and one whose file it lacks,
// a Vulkan list over the first two shaders and a list no build knows.
class ShaderPrepJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteTestGameFolder(folder / "game");
    // The first two recipes rebuild; the third names a file the game folder lacks and is counted
    // as dropped.
    recipes = {RecipeAt(0x400, 16), RecipeAt(0x800, 8),
               ShaderRecipe{.id = 0x1234, .dword_count = 4, .file = "missing.bin", .offset = 0, .deltas = {}}};
    WriteBlob(folder / "data" / "recipes.bin", WriteRecipes(recipes));
    // All three records are merged, but the last names the dropped shader 0x1234, which leaves two
    // usable pipelines. The second record has pixel id 0 and still counts as usable.
    WriteBlob(folder / "data" / "a.xpso",
              PipelineListBytes(0, kVkStorage, {PipelineRecordBytes(68, recipes[0].id, recipes[1].id, 1),
                                                PipelineRecordBytes(68, recipes[0].id, 0, 2),
                                                PipelineRecordBytes(68, 0x1234, 0, 3)}));
    // Four bytes that aren't a list: this one is refused with a note, and the run goes on.
    WriteBlob(folder / "data" / "b.xpso", Blob{'n', 'o', 'p', 'e'});
    plan.data_dir = folder / "data";
    plan.cache_dir = folder / "cache" / "shaders";
    plan.source_kind = InstallKind::kFolder;
    plan.game_path = folder / "game";
    plan.game_manifest = "test-disc";
    plan.backend = ShaderBackend::kVulkan;
    plan.exe_version = "0.1.0-playtest.2";
  }

  // Polls every millisecond for at most 30 seconds, so a job that hangs fails the expectation
  // below instead of holding up the whole test run. The steady clock keeps the deadline unaffected
  // by changes to the system time.
  static ShaderPrepResult RunToEnd(ShaderPrepJob& job) {
    job.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!job.IsFinished() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(job.IsFinished());
    return job.Result();
  }

  // The starter is installed while the fixture is built, so the jobs made in the tests run through
  // it.
  ThreadEnds threads;
  qel::testing::TempFolder folder;
  std::vector<ShaderRecipe> recipes;
  ShaderPrepPlan plan;
};

TEST_F(ShaderPrepJobTest, PreparesTheCacheAndWritesTheRecord) {
  ASSERT_TRUE(ShaderPreparationNeeded(plan));
  std::vector<std::pair<uint64_t, uint64_t>> steps;
  ShaderPrepJob* running = nullptr;
  // The callback has to be in the plan before the job is built from it, so it reaches the job
  // through a pointer that is filled in afterwards. That is soon enough, as no step runs before
  // Start.
  plan.on_progress = [&] { steps.emplace_back(running->Done(), running->Total()); };
  ShaderPrepJob job(plan);
  running = &job;
  const ShaderPrepResult result = RunToEnd(job);
  // The callback writes to steps from the job's thread; once that thread has ended, the vector can
  // be read and left behind.
  threads.WaitAll();

  EXPECT_EQ(result.state, ShaderPrepState::kPrepared);
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(result.rebuilt, 2u);
  EXPECT_EQ(result.dropped, 1u);
  EXPECT_EQ(result.lists_merged, 1u);
  EXPECT_EQ(result.lists_refused, 1u);
  EXPECT_EQ(result.pipelines_added, 3u);
  ASSERT_EQ(result.notes.size(), 2u);
  EXPECT_EQ(result.notes[0], "shaders: 1 of 3 recipes didn't rebuild; their pipelines are created in play");
  EXPECT_TRUE(result.notes[1].starts_with("shaders: not using b.xpso: ")) << result.notes[1];
  // One step per recipe and per list, refused or not; done reaches total.
  EXPECT_EQ(job.Total(), 5u);
  EXPECT_EQ(job.Done(), 5u);
  ASSERT_EQ(steps.size(), 5u);
  // The counts are already raised when the callback runs, and the total is known from the first
  // step: (1, 5), (2, 5) and so on to (5, 5).
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], std::make_pair(uint64_t{i + 1}, uint64_t{5}));

  const std::optional<PreparationRecord> record = ReadPreparationRecord(PreparedRecordPath(plan));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->backend, "vulkan");
  EXPECT_EQ(record->storage_version, kVkStorage);
  EXPECT_EQ(record->game_manifest, "test-disc");
  EXPECT_EQ(record->list_hash, ComputeListHash(plan.data_dir));
  EXPECT_EQ(record->shaders_rebuilt, 2u);
  EXPECT_EQ(record->shaders_dropped, 1u);
  // The pipeline over the missing shader is not usable.
  EXPECT_EQ(record->pipelines_usable, 2u);
  // Both usable pipelines come from the one merged list, written with kind 0, and are counted
  // under a single path.
  EXPECT_EQ(record->pipelines_usable_by_path, (std::map<std::string, uint64_t>{{"fbo", 2}}));
  EXPECT_FALSE(ShaderPreparationNeeded(plan));
  // The record on disk is unchanged; a plan that names another manifest no longer matches it.
  plan.game_manifest = "another";
  EXPECT_TRUE(ShaderPreparationNeeded(plan));
}

// A list that reads but isn't understood is only a note; one that can't be read ends the run as
// failed, with its name in the message.
TEST_F(ShaderPrepJobTest, AnUnreadableListFailsTheRun) {
  // Over the 64 MiB a shipped list may have; sparse, so nothing is written.
  fs::resize_file(folder / "data" / "b.xpso", (64ull << 20) + 1);
  ShaderPrepJob job(plan);
  const ShaderPrepResult result = RunToEnd(job);
  EXPECT_EQ(result.state, ShaderPrepState::kFailed);
  EXPECT_NE(result.message.find("b.xpso"), std::string::npos) << result.message;
  EXPECT_EQ(result.rebuilt, 2u);  // the rebuild's counts and notes stay
  // Only the dropped recipe left a note; the list's trouble is told in the message.
  EXPECT_EQ(result.notes.size(), 1u);
  EXPECT_LT(job.Done(), job.Total());
  EXPECT_FALSE(fs::exists(PreparedRecordPath(plan)));
  EXPECT_EQ(result.Summary(), "The graphics couldn't be prepared now; the game prepares them as you play.");
}

// A write of the preparation that fails for want of room (the shader file,
// a pipeline list, the record) says the drive is full or the quota of it
// used up, in the cache's folder, and what to do; any other failure keeps
// the words that say nothing of why.
TEST_F(ShaderPrepJobTest, AWriteThatFailsForWantOfRoomSaysSo) {
  // The expected texts contain the cache folder's path, so they're put together from the plan at
  // run time.
  const std::string full = fmt::format(
      "The graphics couldn't be prepared in {}: the drive is full. Free up some space on it; the game prepares them "
      "as you play.",
      WideToUtf8(plan.cache_dir));
  const std::string quota = fmt::format(
      "The graphics couldn't be prepared in {}: you've used up your quota of space on the drive: it takes no more of "
      "your files. Delete some of your files there; the game prepares them as you play.",
      WideToUtf8(plan.cache_dir));
  const std::string other = "The graphics couldn't be prepared now; the game prepares them as you play.";
  // Kept to undo what a row's change does to the plan.
  const ShaderPrepPlan first = plan;
  struct Row {
    const char* name;
    std::function<void()> before;  // after a whole preparation, when set
  };
  // Each row arranges which write comes first, since that's the one that fails. An empty cache
  // starts with the shader file. After a whole preparation the shader file is in place, so a
  // changed list is the next thing written; with only the program's version changed, just the
  // record is.
  const Row rows[] = {
      {"the shader file", {}},
      {"a pipeline list",
       [&] {
         WriteBlob(folder / "data" / "a.xpso",
                   PipelineListBytes(0, kVkStorage, {PipelineRecordBytes(68, recipes[0].id, recipes[1].id, 1),
                                                     PipelineRecordBytes(68, recipes[1].id, 0, 4)}));
       }},
      {"the record", [&] { plan.exe_version = "0.1.0-playtest.3"; }},
  };
  struct Error {
    int number;
    // Refers to the strings above, which outlive the table.
    const std::string& said;
  };
  const Error errors[] = {
      {ENOSPC, full},
#ifndef _WIN32
      {EDQUOT, quota},
#endif
      {EIO, other},
  };
  for (const Row& row : rows) {
    for (const Error& error : errors) {
      SCOPED_TRACE(fmt::format("{}, error {}", row.name, error.number));
      // Each round starts over, because earlier rows leave behind a filled cache, a changed plan
      // and a different a.xpso.
      fs::remove_all(folder / "cache");
      plan = first;
      WriteBlob(folder / "data" / "a.xpso",
                PipelineListBytes(0, kVkStorage, {PipelineRecordBytes(68, recipes[0].id, recipes[1].id, 1)}));
      if (row.before) {
        // This run must succeed, so it comes before the fault is set.
        ShaderPrepJob whole(plan);
        ASSERT_EQ(RunToEnd(whole).state, ShaderPrepState::kPrepared);
        row.before();
      }
      ShaderPrepJob job(plan);
      // In force until the end of this round, which covers the whole run, as RunToEnd waits for
      // the result.
      const os::ScopedFileFault fault(os::FileStep::kWrite, error.number);
      const ShaderPrepResult result = RunToEnd(job);
      // One hit means the job gave up at the first failed write and tried no other.
      EXPECT_EQ(fault.Hits(), 1);
      EXPECT_EQ(result.state, ShaderPrepState::kFailed);
      // Error codes are equal only when number and category both match, so the job has to report
      // the generic category.
      EXPECT_EQ(result.write_error, std::error_code(error.number, std::generic_category()));
      EXPECT_TRUE(result.message.starts_with("can't write '") &&
                  result.message.ends_with("': " + result.write_error.message()))
          << result.message;
      EXPECT_EQ(result.cache_dir, plan.cache_dir);
      EXPECT_EQ(result.Summary(), error.said);
    }
  }
  threads.WaitAll();
}

TEST_F(ShaderPrepJobTest, ACancelDuringTheMergesSkipsTheRestAndWritesNoRecord) {
  ShaderPrepJob* running = nullptr;
  plan.on_progress = [&] {
    // Three recipes and the first list make four steps. The cancel comes from inside the callback,
    // on the job's own thread, before b.xpso is looked at: that's why no list is refused below.
    if (running->Done() == 4) running->Cancel();  // after the first list
  };
  ShaderPrepJob job(plan);
  running = &job;
  const ShaderPrepResult result = RunToEnd(job);
  threads.WaitAll();
  EXPECT_EQ(result.state, ShaderPrepState::kSkipped);
  EXPECT_EQ(result.rebuilt, 2u);
  EXPECT_EQ(result.dropped, 1u);
  EXPECT_EQ(result.lists_merged, 1u);
  EXPECT_EQ(result.lists_refused, 0u);
  EXPECT_EQ(job.Done(), 4u);
  EXPECT_FALSE(fs::exists(PreparedRecordPath(plan)));
  // What was rebuilt and merged isn't enough: without a record the next start prepares again.
  EXPECT_TRUE(ShaderPreparationNeeded(plan));
}

TEST_F(ShaderPrepJobTest, AMissingDataFolderHasNothingToPrepareButIsRecorded) {
  plan.data_dir = folder / "nowhere";
  ShaderPrepJob job(plan);
  const ShaderPrepResult result = RunToEnd(job);
  EXPECT_EQ(result.state, ShaderPrepState::kPrepared);
  EXPECT_EQ(job.Total(), 0u);
  EXPECT_EQ(result.Summary(), "Nothing to prepare.");
  // Even an empty run leaves its record; otherwise the preparation would be asked for at each
  // start.
  EXPECT_TRUE(fs::exists(PreparedRecordPath(plan)));
  EXPECT_FALSE(ShaderPreparationNeeded(plan));
}

// Losing both the recipes and the game costs only the rebuild: the run still ends as prepared,
// with a note for each. No recipe is known then, so no recipe adds to the total.
TEST_F(ShaderPrepJobTest, AnUnusableRecipesFileAndAMissingGameAreNotes) {
  WriteBlob(folder / "data" / "recipes.bin", Blob{'x'});
  plan.game_path = folder / "no-game";
  ShaderPrepJob job(plan);
  const ShaderPrepResult result = RunToEnd(job);
  EXPECT_EQ(result.state, ShaderPrepState::kPrepared);
  // At least two, because the refused b.xpso adds a note of its own.
  ASSERT_GE(result.notes.size(), 2u);
  EXPECT_TRUE(result.notes[0].starts_with("shaders: can't read the game files: ")) << result.notes[0];
  EXPECT_TRUE(result.notes[1].starts_with("shaders: ")) << result.notes[1];
  EXPECT_NE(result.notes[1].find("recipes.bin is unusable: "), std::string::npos) << result.notes[1];
  EXPECT_EQ(job.Total(), 2u);  // the two lists only
}

TEST_F(ShaderPrepJobTest, StartsOnceAndAThreadThatCannotStartFails) {
  int starts = 0;
  // Stands in for the fixture's starter and throws as std::thread does when the system has no
  // thread to give.
  ShaderPrepJob::ThreadStarter previous = ShaderPrepJob::SetThreadStarterForTesting([&](std::function<void()>) {
    ++starts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  ShaderPrepJob job(plan);
  job.Start();
  // The second call must not try again, even though the first one failed.
  job.Start();
  // Put back before the checks: an assertion that returns early would otherwise leave a starter
  // that refers to the dead local counter.
  ShaderPrepJob::SetThreadStarterForTesting(std::move(previous));
  EXPECT_EQ(starts, 1);
  // No thread ran, so Start itself must have finished the job.
  ASSERT_TRUE(job.IsFinished());
  const ShaderPrepResult result = job.Result();
  EXPECT_EQ(result.state, ShaderPrepState::kFailed);
  EXPECT_EQ(result.message, "the preparation couldn't start");
}

TEST_F(ShaderPrepJobTest, DestroyingARunningJobNeitherBlocksNorOutlivesItsState) {
  std::promise<void> entered;
  std::promise<void> go_on;
  std::shared_future<void> go = go_on.get_future().share();
  bool first = true;
  plan.on_progress = [&entered, go, first]() mutable {
    // Only the first step reports and waits; later ones run through once the job is gone.
    if (std::exchange(first, false)) {
      entered.set_value();
      go.wait();
    }
  };
  {
    ShaderPrepJob job(plan);
    job.Start();
    // Makes sure the thread is inside the callback before the job is destroyed.
    entered.get_future().wait();
  }  // destroyed while its thread waits in the first step
  // Reached only if the destructor didn't wait: the thread can't go on before this line, so
  // joining it there would hang the test.
  go_on.set_value();
  threads.WaitAll();  // the thread finished into the state only it still held
}

// A prepared run says there was nothing to do only when nothing was rebuilt, dropped or added: 7
// added pipelines alone give "0 shaders prepared." Skipped runs ignore their counts, and runs that
// are idle or still going have no text.
TEST(ShaderPrepResult, Summaries) {
  struct Row {
    ShaderPrepState state;
    uint64_t rebuilt, dropped, added;
    std::string text;
    // Last and with a default, so rows without a write error can leave it out.
    std::error_code write_error = {};
  };
  const Row rows[] = {
      {ShaderPrepState::kPrepared, 0, 0, 0, "Nothing to prepare."},
      {ShaderPrepState::kPrepared, 0, 0, 7, "0 shaders prepared."},
      {ShaderPrepState::kPrepared, 12, 0, 0, "12 shaders prepared."},
      {ShaderPrepState::kPrepared, 12, 3, 0, "12 shaders prepared, 3 skipped (they'll load during play)."},
      {ShaderPrepState::kSkipped, 1, 1, 1,
       "Skipped. If anything still needs preparing, the game does it the next time it starts."},
      {ShaderPrepState::kFailed, 0, 0, 0,
       "The graphics couldn't be prepared now; the game prepares them as you play."},
      {ShaderPrepState::kFailed, 0, 0, 0,
       "The graphics couldn't be prepared now; the game prepares them as you play.",
       std::make_error_code(std::errc::io_error)},
#ifndef _WIN32
      {ShaderPrepState::kFailed, 0, 0, 0,
       "The graphics couldn't be prepared in cache: you've used up your quota of space on the drive: it takes no "
       "more of your files. Delete some of your files there; the game prepares them as you play.",
       std::error_code(EDQUOT, std::generic_category())},
#endif
      {ShaderPrepState::kRunning, 1, 0, 0, ""},
      {ShaderPrepState::kIdle, 0, 0, 0, ""},
  };
  for (const Row& row : rows) {
    ShaderPrepResult result;
    result.state = row.state;
    result.rebuilt = row.rebuilt;
    result.dropped = row.dropped;
    result.pipelines_added = row.added;
    result.write_error = row.write_error;
    // Set for every row, but only the quota row's text shows it; a plain I/O error keeps the
    // general words.
    result.cache_dir = "cache";
    EXPECT_EQ(result.Summary(), row.text) << static_cast<int>(row.state);
  }
}

}  // namespace
}  // namespace corvale::launcher
