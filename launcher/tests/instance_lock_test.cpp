// One running copy for each home, shown with a second process: the copy that
// holds the lock is found with its process id, a copy that the holder started
// (a restart) waits for it to end, and a copy that crashed locks nobody out.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "launcher/instance_lock.h"
#include "os/system.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/fixtures.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// The second process on Windows is this program again, running the test with
// the lock's path in CORVALE_TEST_INSTANCE_LOCK and what to do in
// CORVALE_TEST_INSTANCE_STEP: "second" tries the lock and ends with 0 when it
// found the first copy (this test's process), "crash" takes it and ends as a
// crash ends a process, with the lock still held.
TEST(InstanceLock, ASecondCopyFindsTheFirstAndACrashedOneLocksNobodyOut) {
  if (const wchar_t* lock = ::_wgetenv(L"CORVALE_TEST_INSTANCE_LOCK")) {
    const std::wstring step = ::_wgetenv(L"CORVALE_TEST_INSTANCE_STEP");
    if (step == L"second") {
      const InstanceLock second = TakeInstanceLock(fs::path(lock), std::nullopt);
      const wchar_t* first = ::_wgetenv(L"CORVALE_TEST_INSTANCE_FIRST");
      const bool found = second.another_runs && !second.lock.Held() && first &&
                         second.holder == std::stoi(std::wstring(first));
      ::TerminateProcess(::GetCurrentProcess(), found ? 0 : 1);
    }
    const InstanceLock held = TakeInstanceLock(fs::path(lock), std::nullopt);
    ::TerminateProcess(::GetCurrentProcess(), held.lock.Held() ? 3 : 1);
  }
  qel::testing::TempFolder folder;
  const fs::path path = folder / "config" / "running.lock";
  const std::wstring own = std::to_wstring(os::CurrentProcessId());
  {
    const InstanceLock first = TakeInstanceLock(path, std::nullopt);
    ASSERT_TRUE(first.lock.Held());
    EXPECT_EQ(qel::testing::RunThisProgramAgain(
                  "InstanceLock.ASecondCopyFindsTheFirstAndACrashedOneLocksNobodyOut",
                  {{L"CORVALE_TEST_INSTANCE_LOCK", path.wstring()}, {L"CORVALE_TEST_INSTANCE_STEP", L"second"},
                   {L"CORVALE_TEST_INSTANCE_FIRST", own}}),
              0)
        << "the second copy found this one";
  }
  ASSERT_EQ(qel::testing::RunThisProgramAgain("InstanceLock.ASecondCopyFindsTheFirstAndACrashedOneLocksNobodyOut",
                                              {{L"CORVALE_TEST_INSTANCE_LOCK", path.wstring()},
                                               {L"CORVALE_TEST_INSTANCE_STEP", L"crash"}}),
            3)
      << "the copy that crashes held the lock";
  const InstanceLock after = TakeInstanceLock(path, std::nullopt);
  EXPECT_TRUE(after.lock.Held()) << "the crashed copy's lock went with it";
  EXPECT_FALSE(after.another_runs);
}

#else

// A first copy in a child process: it takes the lock, says whether it holds
// it, and waits until it is killed.
class FirstCopy {
 public:
  explicit FirstCopy(const fs::path& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const InstanceLock held = TakeInstanceLock(path, std::nullopt);
      const char said = held.lock.Held() ? 'y' : 'n';
      (void)!::write(ready[1], &said, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char said = 0;
    held_ = pid_ > 0 && ::read(ready[0], &said, 1) == 1 && said == 'y';
    ::close(ready[0]);
  }
  ~FirstCopy() { Crash(); }
  // Ends it as a crash does: nothing of it runs any more.
  void Crash() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  bool Held() const { return held_; }
  int Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST(InstanceLock, ASecondCopyFindsTheFirstAndACrashedOneLocksNobodyOut) {
  qel::testing::TempFolder folder;
  const fs::path path = folder / "config" / "running.lock";
  FirstCopy first(path);
  ASSERT_TRUE(first.Held());
  // Started by someone else than the first copy (the player): no waiting.
  const InstanceLock second = TakeInstanceLock(path, first.Pid() + 1);
  EXPECT_TRUE(second.another_runs);
  EXPECT_FALSE(second.lock.Held());
  EXPECT_EQ(second.holder, first.Pid());
  EXPECT_FALSE(second.why);
  first.Crash();
  const InstanceLock third = TakeInstanceLock(path, std::nullopt);
  EXPECT_TRUE(third.lock.Held()) << "the crashed copy's lock went with it";
  EXPECT_FALSE(third.another_runs);
  // The holder's note is this process's now.
  const InstanceLock fourth = TakeInstanceLock(path, std::nullopt);
  EXPECT_TRUE(fourth.another_runs);
  EXPECT_EQ(fourth.holder, os::CurrentProcessId());
}

// A copy that the holder started, as a restart starts one, takes the lock
// once the holder has ended.
TEST(InstanceLock, ACopyStartedByTheHolderTakesTheLockWhenTheHolderEnds) {
  qel::testing::TempFolder folder;
  const fs::path path = folder / "running.lock";
  FirstCopy first(path);
  ASSERT_TRUE(first.Held());
  InstanceLock restarted;
  std::thread start([&] { restarted = TakeInstanceLock(path, first.Pid()); });
  first.Crash();
  start.join();
  EXPECT_TRUE(restarted.lock.Held());
  EXPECT_FALSE(restarted.another_runs);
  EXPECT_FALSE(restarted.holder) << "no other holder once this copy holds it";
}

// What a start found, taken in a child process so that a start that waits on
// fails the test at a bound far above any wait it should make, instead of
// stopping the run: "runs" when another copy runs, "held" when it holds the
// lock, and the holder's process id ("-" for none of each); none when the
// start was still waiting at the bound.
std::optional<std::string> StartInAChild(const fs::path& path, std::optional<int> starter,
                                         std::chrono::milliseconds hand_over) {
  int said[2];
  if (::pipe(said) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    const InstanceLock lock = TakeInstanceLock(path, starter, hand_over);
    const std::string found = fmt::format("{} {} {}", lock.another_runs ? "runs" : "-", lock.lock.Held() ? "held" : "-",
                                          lock.holder ? std::to_string(*lock.holder) : "-");
    (void)!::write(said[1], found.data(), found.size());
    ::_exit(0);
  }
  ::close(said[1]);
  std::optional<std::string> found;
  pollfd answer{said[0], POLLIN, 0};
  if (child > 0 && ::poll(&answer, 1, 30'000) == 1) {
    char text[64];
    const ssize_t got = ::read(said[0], text, sizeof(text));
    found = std::string(text, got > 0 ? static_cast<size_t>(got) : 0);
  }
  ::close(said[0]);
  if (child > 0 && !found) ::kill(child, SIGKILL);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return found;
}

// A copy that the holder started, where the holder stays past the hand-over
// wait, gives up as a second start does.
TEST(InstanceLock, ACopyStartedByAHolderThatStaysGivesUpAfterTheHandOver) {
  qel::testing::TempFolder folder;
  const fs::path path = folder / "running.lock";
  FirstCopy first(path);
  ASSERT_TRUE(first.Held());
  const std::optional<std::string> found = StartInAChild(path, first.Pid(), std::chrono::milliseconds(100));
  ASSERT_TRUE(found) << "the restart still waits for a holder that stays";
  EXPECT_EQ(*found, fmt::format("runs - {}", first.Pid()));
}

// A holder's note that can't be read as a process id names nobody: the start
// says that another copy runs, and, started by nobody, does not wait for it.
TEST(InstanceLock, AHolderWhoseNoteIsDamagedIsNotNamed) {
  // A note of the written length: the text right-aligned before the line feed.
  const auto note = [](std::string_view text) { return std::string(11 - text.size(), ' ') + std::string(text) + "\n"; };
  const struct Case {
    const char* name;
    std::string note;
    const char* found;
  } cases[] = {
      {"a note as written", note("4242"), "runs - 4242"},
      {"shorter than a note", "42\n", "runs - -"},
      {"no line feed at its end", "       4242x", "runs - -"},
      {"more after the number", note("42 7"), "runs - -"},
      {"zero", note("0"), "runs - -"},
      {"a negative number", note("-5"), "runs - -"},
      {"not a number", note("abc"), "runs - -"},
      {"only spaces", note(""), "runs - -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::testing::TempFolder folder;
    const fs::path path = folder / "running.lock";
    FileLock holder;
    ASSERT_FALSE(holder.TryTake(path));
    ASSERT_FALSE(WriteFileLockNote(holder.Handle(), c.note));
    const std::optional<std::string> found = StartInAChild(path, std::nullopt, std::chrono::hours(1));
    ASSERT_TRUE(found) << "a start that no holder started waits";
    EXPECT_EQ(*found, c.found);
  }
}

#endif

// What a folder that can't hold the lock file gives: the reason, and no
// word of another copy (the start goes on).
TEST(InstanceLock, AFolderThatCannotHoldTheLockGivesTheReason) {
  qel::testing::TempFolder folder;
  qel::testing::WriteFile(folder / "a_file", "");
  const InstanceLock lock = TakeInstanceLock(folder / "a_file" / "running.lock", std::nullopt);
  EXPECT_FALSE(lock.lock.Held());
  EXPECT_FALSE(lock.another_runs);
  EXPECT_TRUE(lock.why);
}

}  // namespace
}  // namespace corvale::launcher
