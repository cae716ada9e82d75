/*
 * Runs CommitFile and SetAside on real files in a temporary folder and checks what is on disk
 * after a success, a cancellation, a failing callback and faults injected into the file layer.
 * Temporaries counts what a commit left beside its target, so the failure cases can check both
 * that the old content survived and that nothing was left over.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "launcher/shader_prep/commit.h"
#include "launcher/shader_prep/tests/support.h"
#include "os/files.h"

namespace corvale::launcher {
namespace {

using namespace test;

// The temporary files beside `target` ("<name>.tmp-" and six characters).
int Temporaries(const fs::path& target) {
  int found = 0;
  std::error_code error;
  // A folder that is missing or can't be read makes the iterator equal to `end`, so the count is 0
  // and nothing is thrown.
  for (fs::directory_iterator it(target.parent_path(), error), end; it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    found += name.starts_with(target.filename().string() + ".tmp-") ? 1 : 0;
  }
  return found;
}

TEST(CommitFile, CreatesTheFolderAndRunsItsStepsAroundTheRename) {
  TempFolder folder;
  const fs::path target = folder / "a" / "b" / "file.bin";
  // Each callback records the state of the disk it finds: the first must see one temporary file,
  // the second the new content already under the target's name.
  std::vector<std::string> steps;
  CancelToken token;
  WriteResult<void> done = CommitFile(
      &token, target, "new",
      [&]() -> Result<void> {
        steps.push_back(Temporaries(target) == 1 ? "before, tmp written" : "before, no tmp");
        return {};
      },
      [&] { steps.push_back(ReadFile(target) == "new" ? "after, replaced" : "after, not replaced"); });
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(steps, (std::vector<std::string>{"before, tmp written", "after, replaced"}));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(Temporaries(target), 0);

  // The token and both callbacks are optional, and this time the target exists and is replaced.
  ASSERT_TRUE(CommitFile(nullptr, target, "newer", {}, {}));
  EXPECT_EQ(ReadFile(target), "newer");
}

TEST(CommitFile, EveryFailureKeepsTheOldFileAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const fs::path target = folder / "file.bin";
  // Without the dash of ".tmp-" this name isn't counted by Temporaries, so its survival is checked
  // on its own.
  const std::string tmp = target.string() + ".tmp";
  auto reset = [&] {
    WriteFile(target, "old");
    WriteFile(tmp, "stale");  // left by another writer or a crash: no commit's own
  };

  reset();
  CancelToken cancelled;
  cancelled.Cancel();
  bool ran = false;
  EXPECT_EQ(CommitFile(&cancelled, target, "new", [&]() -> Result<void> { ran = true; return {}; }, {}).error().message,
            "cancelled");
  EXPECT_FALSE(ran);
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(Temporaries(target), 0);
  EXPECT_EQ(ReadFile(tmp), "stale");

  reset();
  bool after = false;
  // The callback's own error must come back unchanged, without a path or prefix added.
  EXPECT_EQ(CommitFile(nullptr, target, "new", [] { return Result<void>(Fail("no room")); }, [&] { after = true; })
                .error()
                .message,
            "no room");
  EXPECT_FALSE(after);
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(Temporaries(target), 0);
  EXPECT_EQ(ReadFile(tmp), "stale");

  // A fault in any of these three steps comes before the rename, so all give the same "can't
  // write" message; a failed rename says "can't replace".
  for (os::FileStep step : {os::FileStep::kWrite, os::FileStep::kFlush, os::FileStep::kClose}) {
    reset();
    os::ScopedFileFault fault(step, ENOSPC);
    WriteResult<void> failed = CommitFile(nullptr, target, "new", {}, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "can't write '" + target.string() + "': No space left on device");
    EXPECT_EQ(failed.error().error, std::errc::no_space_on_device);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(Temporaries(target), 0);
    EXPECT_EQ(ReadFile(tmp), "stale");
  }

  reset();
  {
    os::ScopedFileFault fault(os::FileStep::kMove, EIO);
    WriteResult<void> failed = CommitFile(nullptr, target, "new", {}, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "can't replace '" + target.string() + "': Input/output error");
    EXPECT_EQ(failed.error().error, std::errc::io_error);
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(Temporaries(target), 0);
  EXPECT_EQ(ReadFile(tmp), "stale");
}

TEST(SetAside, MovesToTheTargetOrToDotOldReplacingWhatIsThere) {
  TempFolder folder;
  const fs::path file = folder / "f.xsh";
  WriteFile(file, "one");
  WriteFile(folder / "f.xsh.old", "older");
  ASSERT_TRUE(SetAside(file, {}));
  EXPECT_EQ(ReadFile(folder / "f.xsh.old"), "one");
  EXPECT_FALSE(fs::exists(file));

  WriteFile(file, "two");
  ASSERT_TRUE(SetAside(file, folder / "f.xsh.20201219.old"));
  EXPECT_EQ(ReadFile(folder / "f.xsh.20201219.old"), "two");

  // The call before moved the file away, so there is nothing left to set aside.
  Result<void> missing = SetAside(file, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "can't set " + Utf8(file) + " aside: " + SystemErrorText(ENOENT, 2 /* ERROR_FILE_NOT_FOUND */));
}

}  // namespace
}  // namespace corvale::launcher
