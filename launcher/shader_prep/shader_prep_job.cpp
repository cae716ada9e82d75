/*
 * Prepares the shader cache on a detached thread and reports through state shared with the job
 * object. The thread opens the game, reads the shipped recipes, rebuilds the shader file, merges
 * the pipeline lists, counts the usable pipelines and finally writes the preparation record. The
 * shader file has to come before the count, which needs its ids. The record comes last because its
 * match with the plan is what makes the next launch skip the work. Cancelling raises a flag that
 * the thread looks at between steps, and each way out of the run publishes a result and a final
 * state.
 */
#include "launcher/shader_prep/shader_prep_job.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "launcher/shader_prep/commit.h"
#include "launcher/shader_prep/pipeline_list.h"
#include "launcher/shader_prep/recipes.h"
#include "launcher/shader_prep/shader_file.h"
#include "launcher/sources/disc_image_source.h"
#include "launcher/sources/folder_source.h"
#include "os/files.h"
#include "runtime/base/atomic_file.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxShippedBytes = 64ull << 20;
constexpr uint64_t kMaxCacheBytes = 256ull << 20;

// No one joins this thread, so the body must own everything it uses.
void StartDetached(std::function<void()> body) { std::thread(std::move(body)).detach(); }

ShaderPrepJob::ThreadStarter& Starter() {
  // A function-local static, so the default is in place before the first use, whichever caller
  // comes first.
  static ShaderPrepJob::ThreadStarter starter = StartDetached;
  return starter;
}

fs::path ShareableDir(const ShaderPrepPlan& plan) { return JoinWidePath(plan.cache_dir, "shareable"); }

void Finish(ShaderPrepJob::Shared& shared, const ShaderPrepResult& local, ShaderPrepState state) {
  {
    std::lock_guard lock(shared.result_lock);
    shared.result = local;
  }
  // The state is stored after the result, so a caller that has seen a finished state finds the
  // complete result under the lock. The other order would let it read an empty one.
  shared.state.store(state);
}

std::unique_ptr<GameSource> OpenGame(const ShaderPrepPlan& plan, ShaderPrepResult& r) {
  // A template because the two Open functions return pointers to different source types; both end
  // up as a GameSource.
  auto opened = [&]<class Source>(Result<std::unique_ptr<Source>> source) -> std::unique_ptr<GameSource> {
    if (source) return std::move(*source);
    r.notes.push_back(fmt::format("shaders: can't read the game files: {}", source.error()));
    // A null source is no failure: shaders already in the storage file are kept, and the missing
    // ones are counted as dropped.
    return nullptr;
  };
  if (plan.source_kind == InstallKind::kImage) return opened(DiscImageSource::Open(plan.game_path));
  return opened(FolderSource::Open(plan.game_path));
}

// The preparation thread's whole run; finishes the shared state once.
void Prepare(const ShaderPrepPlan& plan, ShaderPrepJob::Shared& shared) {
  ShaderPrepResult r;
  r.cache_dir = plan.cache_dir;
  CancelToken* token = &shared.cancel;
  // One step is one recipe or one list, the same units that make up the total. The callback runs
  // on the preparation thread.
  auto step = [&] {
    shared.done.fetch_add(1);
    if (plan.on_progress) plan.on_progress();
  };
  std::unique_ptr<GameSource> game = OpenGame(plan, r);

  std::vector<ShaderRecipe> recipes;
  std::vector<fs::path> lists;
  for (const fs::path& file : ListShaderSources(plan.data_dir)) {
    // Any source not named recipes.bin is taken for a pipeline list.
    if (file.filename() != "recipes.bin") {
      lists.push_back(file);
      continue;
    }
    const Result<std::vector<uint8_t>> bytes = ReadFileCapped(file, kMaxShippedBytes);
    Result<std::vector<ShaderRecipe>> parsed = bytes ? ParseRecipes(*bytes) : Fail(bytes.error());
    if (parsed) {
      recipes = std::move(*parsed);
    } else {
      // The run goes on without recipes; the storage file's records are still kept and the lists
      // still merged.
      r.notes.push_back(fmt::format("shaders: {} is unusable: {}", WideToUtf8(file), parsed.error()));
    }
  }
  // Published before the first step, so that the done count doesn't run ahead of it. With 2 lists
  // and 1500 recipes the total is 1502.
  shared.total.store(lists.size() + recipes.size());

  const ShaderRebuildResult rebuild = RebuildShaderFile(
      recipes, game.get(), ShaderStoragePath(ShaderPaths{plan.data_dir, plan.cache_dir}), plan.backend, token, step);
  // Tested before the error, because a cancelled rebuild also returns an error text and would
  // otherwise be reported as a failure.
  if (token->IsCancelled()) return Finish(shared, r, ShaderPrepState::kSkipped);
  if (!rebuild.error.empty()) {
    r.message = rebuild.error;
    r.write_error = rebuild.write_error;
    return Finish(shared, r, ShaderPrepState::kFailed);
  }
  // Counts the recipes whose shader is in the file, including those that were there before this
  // run.
  r.rebuilt = rebuild.present;
  r.dropped = rebuild.dropped;
  if (rebuild.set_aside) r.notes.push_back("shaders: set another version's .xsh aside");
  if (rebuild.restored) r.notes.push_back("shaders: took back this driver's own .xsh, set aside earlier");
  if (r.dropped != 0) {
    r.notes.push_back(fmt::format("shaders: {} of {} recipes didn't rebuild; their pipelines are created in play",
                                  r.dropped, recipes.size()));
  }

  for (const fs::path& list : lists) {
    if (token->IsCancelled()) return Finish(shared, r, ShaderPrepState::kSkipped);
    Result<std::vector<uint8_t>> bytes = ReadFileCapped(list, kMaxShippedBytes);
    if (!bytes) {
      r.message = bytes.error();
      return Finish(shared, r, ShaderPrepState::kFailed);
    }
    const std::string name = WideToUtf8(list.filename());
    const ListMergeResult merged = MergePipelineList(*bytes, JoinWidePath(ShareableDir(plan), list.filename()), token);
    // As after the rebuild, a cancel must be recognised before the merge's error is read.
    if (token->IsCancelled()) return Finish(shared, r, ShaderPrepState::kSkipped);
    // A rejected list costs only its own pipelines, while any other merge error ends the whole run
    // as failed.
    if (merged.rejected) {
      ++r.lists_refused;
      r.notes.push_back(fmt::format("shaders: not using {}: {}", name, merged.error));
    } else if (!merged.error.empty()) {
      r.message = merged.error;
      r.write_error = merged.write_error;
      return Finish(shared, r, ShaderPrepState::kFailed);
    } else {
      ++r.lists_merged;
      r.pipelines_added += merged.added;
      if (merged.set_aside) r.notes.push_back(fmt::format("shaders: set an old-format {} aside as .old", name));
    }
    // A refused list advances the progress as well, so the bar can still reach its end.
    step();
  }

  // Starts from the same values that the next launch will compare; the counts are added on top.
  PreparationRecord record = ExpectedPreparationRecord(plan);
  record.shaders_rebuilt = rebuild.present;
  record.shaders_dropped = rebuild.dropped;
  const std::string_view label = plan.backend == ShaderBackend::kVulkan ? "vk" : "d3d12";
  std::error_code ec;
  // The error code form doesn't throw: a folder that is missing or stops being readable ends the
  // loop, and the record is written with the counts found so far.
  for (fs::directory_iterator it(ShareableDir(plan), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".xpso") continue;
    Result<std::vector<uint8_t>> bytes = ReadFileCapped(it->path(), kMaxCacheBytes);
    if (!bytes) continue;
    const ParsedPipelineList parsed = ParsePipelineList(*bytes);
    // The recognised test must come first, since the later ones read through kind. Lists of the
    // other back end or of an old storage version are left out of the counts.
    if (!parsed.recognised || parsed.kind->backend_name != label || parsed.version != parsed.kind->storage_version) {
      continue;
    }
    // Measured against the ids now in the shader file, as a pipeline can't be created without its
    // shaders.
    const uint64_t usable = CountUsablePipelines(parsed.records, rebuild.ids);
    record.pipelines_usable_by_path[std::string(parsed.kind->path_name)] = usable;
    // The largest count of a single list, not the sum: lists with 300 and 450 usable pipelines
    // give 450.
    record.pipelines_usable = std::max(record.pipelines_usable, usable);
  }
  record.at = UtcStampNow();
  // The only place where the record is written. A run that was skipped or failed earlier leaves
  // the old record alone, so the next start compares against that one again.
  const WriteResult<void> committed = CommitFile(token, PreparedRecordPath(plan), record.ToToml(), {}, {});
  if (committed) return Finish(shared, r, ShaderPrepState::kPrepared);
  if (token->IsCancelled()) return Finish(shared, r, ShaderPrepState::kSkipped);
  r.message = committed.error().message;
  r.write_error = committed.error().error;
  Finish(shared, r, ShaderPrepState::kFailed);
}

}  // namespace

std::string ShaderPrepResult::Summary() const {
  switch (state) {
    case ShaderPrepState::kPrepared:
      // All three counts must be 0; with no recipes but some pipelines added, the text below
      // reports 0 shaders prepared.
      if (rebuilt == 0 && dropped == 0 && pipelines_added == 0) return "Nothing to prepare.";
      if (dropped != 0) return fmt::format("{} shaders prepared, {} skipped (they'll load during play).", rebuilt, dropped);
      return fmt::format("{} shaders prepared.", rebuilt);
    case ShaderPrepState::kSkipped:
      return "Skipped. If anything still needs preparing, the game does it the next time it starts.";
    case ShaderPrepState::kFailed:
      // The drive with no room left, or the player's quota of it used up.
      if (const std::optional<qel::NoRoomWords> room = qel::WordsForNoRoom(os::NoRoomIn(write_error))) {
        return fmt::format("The graphics couldn't be prepared in {}: {}. {}; the game prepares them as you play.",
                           WideToUtf8(cache_dir), room->happened, room->remedy);
      }
      return "The graphics couldn't be prepared now; the game prepares them as you play.";
    // An idle or running job has no summary.
    default:
      return {};
  }
}

// Used both to decide whether to prepare and to fill the new record, so the two can't drift apart.
// The shader and pipeline counts are left at their defaults here.
PreparationRecord ExpectedPreparationRecord(const ShaderPrepPlan& plan) {
  PreparationRecord record;
  record.exe_version = plan.exe_version;
  record.backend = std::string(ShaderBackendName(plan.backend));
  record.storage_version = PipelineStorageVersionFor(plan.backend);
  record.list_hash = ComputeListHash(plan.data_dir);
  record.game_manifest = plan.game_manifest;
  return record;
}

bool ShaderPreparationNeeded(const ShaderPrepPlan& plan) {
  return !SameSource(ReadPreparationRecord(PreparedRecordPath(plan)), ExpectedPreparationRecord(plan));
}

ShaderPrepJob::ThreadStarter ShaderPrepJob::SetThreadStarterForTesting(ThreadStarter starter) {
  // Returns the former starter so that a test can put it back; an empty one restores the detached
  // thread.
  return std::exchange(Starter(), starter ? std::move(starter) : ThreadStarter(StartDetached));
}

ShaderPrepJob::ShaderPrepJob(ShaderPrepPlan plan) : plan_(std::move(plan)), shared_(std::make_shared<Shared>()) {}

// Only asks the thread to stop. It doesn't wait, since the thread holds its own reference to the
// shared state.
ShaderPrepJob::~ShaderPrepJob() { Cancel(); }

void ShaderPrepJob::Start() {
  ShaderPrepState idle = ShaderPrepState::kIdle;
  // The exchange succeeds once, from idle to running, so a second call does nothing, even after
  // the job has finished.
  if (!shared_->state.compare_exchange_strong(idle, ShaderPrepState::kRunning)) return;
  try {
    // The plan is copied and the shared state is co-owned, because the thread can outlive the job
    // object; capturing this would leave it with a dangling pointer.
    Starter()([plan = plan_, shared = shared_] { Prepare(plan, *shared); });
  } catch (const std::system_error&) {
    // No thread: the launch goes on without a preparation.
    ShaderPrepResult failed;
    failed.message = "the preparation couldn't start";
    // The job still reaches a final state, so a loop polling IsFinished ends instead of waiting
    // for a thread that doesn't exist.
    Finish(*shared_, failed, ShaderPrepState::kFailed);
  }
}

void ShaderPrepJob::Cancel() { shared_->cancel.Cancel(); }

// False for a job that was never started, and after Cancel until the thread has noticed the
// request.
bool ShaderPrepJob::IsFinished() const {
  const ShaderPrepState state = shared_->state.load();
  return state == ShaderPrepState::kPrepared || state == ShaderPrepState::kFailed ||
         state == ShaderPrepState::kSkipped;
}

uint64_t ShaderPrepJob::Done() const { return shared_->done.load(); }
uint64_t ShaderPrepJob::Total() const { return shared_->total.load(); }

ShaderPrepResult ShaderPrepJob::Result() const {
  std::lock_guard lock(shared_->result_lock);
  ShaderPrepResult result = shared_->result;
  // The state kept in the stored result is never set by the run, so the shared one is filled in
  // here; Summary depends on it.
  result.state = shared_->state.load();
  return result;
}

}  // namespace corvale::launcher
