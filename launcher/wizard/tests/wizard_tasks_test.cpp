// The wizard's background tasks: re-checks, what destroying the model stops,
// tasks that can't start, and the status check's hold on the probe's source.

#include <gtest/gtest.h>

#include <stdexcept>
#ifndef _WIN32
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "launcher/wizard/tests/wizard_fixture.h"

namespace corvale::launcher {
namespace {

using namespace test;

TEST_F(WizardTest, DriveChecksAskedForWhileOneRunsGiveOneMoreRun) {
  std::atomic<int> calls{0};
  std::atomic<bool> released{false};
  auto enumerator = [&] {
    ++calls;
    while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::vector<OpticalVolume>{};
  };
  auto model = MakeModel();
  model->CheckDiscDrives(enumerator);
  model->CheckDiscDrives(enumerator);
  model->CheckDiscDrives(enumerator);
  EXPECT_TRUE(model->drive_recheck);
  released = true;
  ASSERT_TRUE(PollUntil(*model, [&] { return !model->drive_task.Exists(); }));
  EXPECT_EQ(calls.load(), 2);
  EXPECT_FALSE(model->drive_recheck);
}

#ifndef _WIN32
// The names of the files opened in a folder, as the kernel reports them.
class OpenWatch {
 public:
  explicit OpenWatch(const fs::path& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool Works() const { return fd_ >= 0; }
  const std::set<std::string>& Opened() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(fd_, buffer, sizeof(buffer))) > 0;) {
      for (char* p = buffer; p < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if (event->len > 0 && (event->mask & IN_ISDIR) == 0) opened_.insert(event->name);
        p += sizeof(inotify_event) + event->len;
      }
    }
    return opened_;
  }

 private:
  int fd_ = -1;
  std::set<std::string> opened_;
};
#endif

TEST_F(WizardTest, DestroyingTheModelDuringTheSearchEndsAfterTheProbeUnderWay) {
  // Forty large files that aren't disc images.
  constexpr int kCandidates = 40;
  for (int i = 0; i < kCandidates; ++i) {
    WriteFile(temp / "Downloads" / ("not-a-disc-" + std::to_string(i) + ".iso"), "");
    fs::resize_file(temp / "Downloads" / ("not-a-disc-" + std::to_string(i) + ".iso"), kGiB);
  }
  // The model goes while the search's first probe is held; that probe ends,
  // and no other starts.
  std::mutex mutex;
  std::condition_variable changed;
  int probes = 0;
  bool released = false;
  auto model = MakeModel();
  model->search_prober = [&](const fs::path& path, const DiscManifest& manifest) {
    std::unique_lock lock(mutex);
    ++probes;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return ProbeSource(path, manifest);
  };
  model->StartSearch({temp / "Downloads"});
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return probes == 1; }));
  }
  // The destructor asks the search to stop, then waits for it, which the held
  // probe keeps from ending until it is let go.
  const std::atomic<bool>& cancel = model->search_cancel;
  std::thread destroy([&] { model.reset(); });
  for (int ms = 0; ms < 30'000 && !cancel.load(); ++ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  destroy.join();
  EXPECT_EQ(probes, 1);

#ifndef _WIN32
  // Left alone, the search probes them all and finds nothing.
  OpenWatch watch(temp / "Downloads");
  ASSERT_TRUE(watch.Works());
  auto searching = MakeModel();
  searching->StartSearch({temp / "Downloads"});
  ASSERT_TRUE(PollUntil(*searching, [&] { return !searching->IsSearching(); }));
  EXPECT_FALSE(searching->found_file);
  EXPECT_EQ(watch.Opened().size(), static_cast<size_t>(kCandidates));
#endif
}

// What an install record names is looked at first, whatever its size (the
// folders' search takes only large images); a folder it names is no disc
// image, and the folders' image is found.
TEST_F(WizardTest, TheSearchOffersTheRecordedImageFirst) {
  const fs::path found = temp / "Downloads" / "found.iso";
  const fs::path recorded = temp / "Elsewhere" / "recorded.iso";
  WriteGameImage(found);
  WriteGameImage(recorded, 64u << 20);
  const std::vector<fs::path> folders = {temp / "Downloads"};
  const std::vector<std::pair<fs::path, fs::path>> cases = {
      {recorded, recorded}, {fs::path(), found}, {temp / "Elsewhere", found}, {temp / "gone.iso", found}, {found, found}};
  for (const auto& [named, offered] : cases) {
    SCOPED_TRACE(named.string());
    const std::optional<FoundDiscImage> result = SearchForDiscImage(folders, manifest, nullptr, named);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->path, offered);
  }
}

TEST_F(WizardTest, DestroyingTheModelWithAJobRunningCancelsItBeforeItsNextTransfer) {
  const fs::path image = temp / "game.iso";
  WriteGameImage(image, 64u << 20);
  auto model = MakeModel();
  Pick(*model, image);
  model->SetTypedTarget(temp / "Games");
  model->StartInstall();
  // The job holds at its free-space check until the destructor has asked it
  // to stop (the model's search flag is set right after the cancel).
  WizardModel* raw = model.get();
  model->free_space_override = [raw](const fs::path&) {
    while (!raw->search_cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::optional<uint64_t>(100 * kGiB);
  };
  ASSERT_TRUE(PollUntil(*model, [&] { return model->page == WizardPage::Working; }));
  model.reset();
  EXPECT_FALSE(fs::exists(temp / "Games" / "default.xex"));
  EXPECT_FALSE(fs::exists(temp / "Games" / "nxeart"));
}

TEST_F(WizardTest, TasksThatCannotStartGiveTheirFailedResults) {
  testing::WriteTestGameFolder(temp / "game");
  auto model = MakeModel();
  {
    RefuseTasksForTesting refuse;
    model->StartSearch({temp.path()});
    model->CheckDiscDrives([] { return std::vector<OpticalVolume>{}; });
    model->PickSource(temp / "game");
  }
  model->Poll();
  EXPECT_FALSE(model->IsSearching());
  EXPECT_FALSE(model->found_file);
  EXPECT_FALSE(model->drive_task.Exists());
  EXPECT_EQ(model->page, WizardPage::Welcome);
  EXPECT_EQ(model->notice_title, "The game file couldn't be checked.");
  EXPECT_NE(model->notice_text.find(std::make_error_code(std::errc::resource_unavailable_try_again).message()),
            std::string::npos)
      << model->notice_text;

  Pick(*model, temp / "game");
  model->SetInstallMode(InstallMode::Copy);
  model->SetTypedTarget(temp / "Games");
  const TargetStatus* status = nullptr;
  {
    RefuseTasksForTesting refuse;
    EXPECT_EQ(model->PeekTargetStatus(), nullptr);
    status = model->PeekTargetStatus();
  }
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->note.starts_with("The folder couldn't be checked (")) << status->note;
  EXPECT_FALSE(model->CanStartInstall(*status));
}

// What the body of a task that is let go throws reaches Take, as a task's
// that is waited for does: the process goes on.
TEST(TaskTest, ATaskLetGoHandsOnWhatItsBodyThrew) {
  Task<int> task = Task<int>::StartLetGo([]() -> int { throw std::runtime_error("unreadable"); },
                                         [](const std::string&) { return 0; });
  EXPECT_THROW(task.Take(), std::runtime_error);
  Task<int> fine = Task<int>::StartLetGo([] { return 7; }, [](const std::string&) { return 0; });
  EXPECT_EQ(fine.Take(), 7);
}

TEST_F(WizardTest, ARemovalThatCannotStartLeavesTheImageAlone) {
  const fs::path image = temp / "game.iso";
  WriteGameImage(image, 64u << 20);
  auto model = CopiedFromImage(image);
  model->remove_source = true;
  {
    RefuseTasksForTesting refuse;
    ASSERT_EQ(model->Finish(), "");
  }
  model->Poll();
  EXPECT_EQ(model->removal_state, SourceRemovalState::Reported);
  EXPECT_TRUE(model->removal_message.starts_with(
      "Your game file was left alone: the system couldn't start the removal ("))
      << model->removal_message;
  EXPECT_TRUE(fs::exists(image));
}

TEST_F(WizardTest, DroppingTheSourceWaitsForTheStatusCheckThatReadsIt) {
  testing::WriteTestGameFolder(temp / "game");
  auto model = MakeModel();
  Pick(*model, temp / "game");
  model->SetInstallMode(InstallMode::Copy);
  model->SetTypedTarget(temp / "Games");
  GameSource* source = model->probe->game_source.get();
  std::atomic<bool> checking{false};
  std::atomic<bool> released{false};
  std::atomic<size_t> listed{0};
  model->free_space_override = [&, source](const fs::path&) {
    checking = true;
    while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    listed = source->Files().size();  // the source is still alive here
    return std::optional<uint64_t>(100 * kGiB);
  };
  EXPECT_EQ(model->PeekTargetStatus(), nullptr);
  while (!checking.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    released = true;
  });
  model->BackToStart();
  EXPECT_TRUE(released.load());
  EXPECT_FALSE(model->probe);
  EXPECT_EQ(model->page, WizardPage::Welcome);
  release.join();
  EXPECT_EQ(listed.load(), testing::TestGameFiles().size());
}

}  // namespace
}  // namespace corvale::launcher
