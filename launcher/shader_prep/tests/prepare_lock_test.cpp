#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "launcher/shader_prep/prepare_lock.h"
#include "launcher/shader_prep/tests/support.h"

namespace corvale::launcher {
namespace {

using namespace test;

#ifndef _WIN32
// Whether a forked process, with its own handle, gets the lock.
bool ChildTakes(const fs::path& path) {
  const pid_t child = fork();
  if (child == 0) {
    PrepareLockHandle handle = kNoPrepareLock;
    _exit(TryTakePrepareLock(handle, path) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

TEST(PrepareLock, OneHolderAcrossProcesses) {
#ifdef _WIN32
  GTEST_SKIP() << "holds the lock in a forked process; Windows has no fork";
#else
  TempFolder folder;
  const fs::path path = folder / "cache" / "shaders" / ".prepare.lock";
  PrepareLockHandle handle = kNoPrepareLock;
  ASSERT_TRUE(TryTakePrepareLock(handle, path));
  EXPECT_NE(handle, kNoPrepareLock);
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(fs::file_size(path), 0u);

  const PrepareLockHandle held = handle;
  EXPECT_TRUE(TryTakePrepareLock(handle, path));  // the holder asking again
  EXPECT_EQ(handle, held);

  EXPECT_FALSE(ChildTakes(path));
  PrepareLockHandle second = kNoPrepareLock;  // another opening in this process
  EXPECT_FALSE(TryTakePrepareLock(second, path));
  EXPECT_EQ(second, kNoPrepareLock);

  ReleasePrepareLock(handle);
  EXPECT_EQ(handle, kNoPrepareLock);
  ReleasePrepareLock(handle);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(ChildTakes(path));
#endif
}

TEST(PrepareLock, ALockHeldByAnotherProcessGoesWithIt) {
#ifdef _WIN32
  GTEST_SKIP() << "holds the lock in a forked process; Windows has no fork";
#else
  TempFolder folder;
  const fs::path path = folder / ".prepare.lock";
  int ready[2], stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  const pid_t child = fork();
  if (child == 0) {
    PrepareLockHandle handle = kNoPrepareLock;
    const char taken = TryTakePrepareLock(handle, path) ? 1 : 0;
    (void)!write(ready[1], &taken, 1);
    char ignored;
    (void)!read(stop[0], &ignored, 1);
    _exit(0);  // without releasing
  }
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 1);
  PrepareLockHandle handle = kNoPrepareLock;
  EXPECT_FALSE(TryTakePrepareLock(handle, path));
  (void)!write(stop[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(TryTakePrepareLock(handle, path));
  ReleasePrepareLock(handle);
  for (int fd : {ready[0], ready[1], stop[0], stop[1]}) close(fd);
#endif
}

TEST(PrepareLock, AFileThatCannotBeOpenedIsNoLock) {
  TempFolder folder;
  fs::create_directories(folder / "dir");
  PrepareLockHandle handle = kNoPrepareLock;
  EXPECT_FALSE(TryTakePrepareLock(handle, folder / "dir"));
  WriteFile(folder / "file", "x");
  EXPECT_FALSE(TryTakePrepareLock(handle, folder / "file" / ".prepare.lock"));
  EXPECT_EQ(handle, kNoPrepareLock);
}

}  // namespace
}  // namespace corvale::launcher
