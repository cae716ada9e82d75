#include "runtime/base/run_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/base/testing/files.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qel::log {
namespace {

namespace fs = std::filesystem;

LogCategory& RunLogCategory() {
  static LogCategory category("run-log", "run log test messages", kInfo);
  return category;
}

// The log of one run: what was said before the folder was known comes first,
// then every later line, each with its time, category and level.
TEST(RunLogFile, WritesTheWholeRunIntoAFileOfItsOwn) {
  qel::testing::TempFolder folder;
  fs::path path;
  {
    RunLogFile run_log;
    QEL_LOG(RunLogCategory(), kWarning, "before the folder was known");
    Expected<fs::path> opened = run_log.Open(folder / "logs", "corvale", 5);
    ASSERT_TRUE(opened) << opened.error().message;
    path = *opened;
    EXPECT_EQ(run_log.GetPath(), path);
    EXPECT_EQ(path.parent_path(), folder / "logs");
    EXPECT_TRUE(path.filename().string().starts_with("corvale-")) << path;
    EXPECT_EQ(path.extension(), ".log");
    QEL_LOG(RunLogCategory(), kInfo, "after {}", 1);
    // Written as it comes: readable before the run ends.
    EXPECT_NE(qel::testing::ReadFile(path).find("after 1"), std::string::npos);
    EXPECT_FALSE(run_log.Open(folder / "logs", "corvale", 5)) << "once only";
  }
  QEL_LOG(RunLogCategory(), kInfo, "after the end");
  const std::string text = qel::testing::ReadFile(path);
  const size_t before = text.find("[run-log] warning: before the folder was known\n");
  const size_t after = text.find("[run-log] info: after 1\n");
  ASSERT_NE(before, std::string::npos) << text;
  ASSERT_NE(after, std::string::npos) << text;
  EXPECT_LT(before, after);
  EXPECT_EQ(text.find("after the end"), std::string::npos);
  EXPECT_EQ(text[2], ':') << "each line starts with its time: " << text;
}

// The folder keeps the newest logs of the program's earlier runs; other files
// stay.
TEST(RunLogFile, KeepsTheLogsOfTheLastFewRuns) {
  qel::testing::TempFolder folder;
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 6; ++i) {
    const fs::path old = folder / ("corvale-run" + std::to_string(i) + ".log");
    qel::testing::WriteFile(old, "old");
    fs::last_write_time(old, now - std::chrono::minutes(10 - i));
  }
  qel::testing::WriteFile(folder / "other-run.log", "another program's");
  qel::testing::WriteFile(folder / "corvale-notes.txt", "not a log");
  RunLogFile run_log;
  Expected<fs::path> opened = run_log.Open(folder.path(), "corvale", 3);
  ASSERT_TRUE(opened) << opened.error().message;
  std::vector<std::string> names = folder.List();
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{"corvale-notes.txt", "corvale-run4.log", "corvale-run5.log",
                                    opened->filename().string(), "other-run.log"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// A log folder that can't be made is named with the reason it can't: in a
// folder the user may not write to, that is no permission, not a missing
// file (on Linux a child without root's rights tries).
TEST(RunLogFile, AFolderThatCannotBeMadeIsNamedWithTheReason) {
  qel::testing::TempFolder folder;
  qel::testing::WriteFile(folder / "a_file", "");
  {
    RunLogFile run_log;
    Expected<fs::path> opened = run_log.Open(folder / "a_file" / "logs", "corvale", 5);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message.find("cannot make the log folder " + (folder / "a_file" / "logs").string()),
              std::string::npos)
        << opened.error().message;
    QEL_LOG(RunLogCategory(), kInfo, "still fine");
    // The messages so far are still held: a folder that can be made gets
    // them all, the failure's time included.
    opened = run_log.Open(folder / "elsewhere", "corvale", 5);
    ASSERT_TRUE(opened) << opened.error().message;
    QEL_LOG(RunLogCategory(), kInfo, "after");
    const std::string text = qel::testing::ReadFile(*opened);
    EXPECT_LT(text.find("still fine"), text.find("after")) << text;
    EXPECT_NE(text.find("after"), std::string::npos) << text;
  }
#ifndef _WIN32
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start an unprivileged child";
  const fs::path home = folder / "home";
  fs::create_directories(home);
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(home, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    RunLogFile run_log;
    Expected<fs::path> opened = run_log.Open(home / "data" / "logs", "corvale", 5);
    const bool said = !opened &&
                      opened.error().message ==
                          "cannot make the log folder " + (home / "data" / "logs").string() + ": Permission denied";
    ::_exit(said ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another message; 2: no unprivileged user";
#endif
}

}  // namespace
}  // namespace qel::log
