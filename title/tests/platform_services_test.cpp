/*
 * Checks how TitlePlatformServices answers a title's pad and message box requests from the app's
 * input and UI systems. Without a window a box is answered at once. With one, ShowMessageBox holds
 * its caller until the dialog is answered or destroyed, so the test calls it on a second thread
 * and takes the dialog down from the first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/app/systems.h"
#include "runtime/app/ui_system.h"
#include "title/platform_services.h"

namespace corvale::platform_services {
namespace {

using qel::kernel::MessageBoxRequest;

// A UI system with a window that never draws: it keeps the dialogs it is given.
class KeepingUi final : public qel::ui::IUISystem {
 public:
  qel::ui::UISettings& GetSettings() override { return settings_; }
  bool IsHeadless() const override { return false; }
  bool IsWindowOpen() const override { return true; }
  qel::Expected<qel::ui::NativeWindow> GetNativeWindow() const override {
    return qel::MakeError(qel::kErrorUnsupported, "none");
  }
  // Tasks run at once on the calling thread, so a dialog may be added from the guest thread; hence
  // the lock around the list.
  void RunOnUIThread(std::move_only_function<void()> task) override { task(); }
  void PostToUIThread(std::move_only_function<void()> task) override { task(); }
  void AddDialog(std::unique_ptr<qel::ui::IDialog> dialog) override {
    std::lock_guard lock(lock_);
    dialogs_.push_back(std::move(dialog));
    // Set once the dialog is stored, so whoever sees Added() return true has a dialog to drop.
    added_.store(true);
  }
  qel::UniqueGuard AddDialog(qel::ui::IDialog&) override { return {}; }
  qel::Expected<qel::ui::FontId> AddFont(const std::filesystem::path&, float) override {
    return qel::MakeError(qel::kErrorUnsupported, "none");
  }
  qel::UniqueGuard AddListener(qel::ui::IUIEventListener&) override { return {}; }
  bool HasFocus() const override { return true; }
  bool IsInputForWindow() const override { return true; }
  bool IsInputTakenByUI() const override { return false; }

  bool Added() const { return added_.load(); }
  // The UI ends: its dialogs go unanswered.
  void DropDialogs() {
    std::lock_guard lock(lock_);
    // The list owns the dialogs, so clearing it destroys them, and that is what releases the
    // waiting ShowMessageBox.
    dialogs_.clear();
  }

 private:
  qel::ui::UISettings settings_;
  std::mutex lock_;
  std::vector<std::unique_ptr<qel::ui::IDialog>> dialogs_;
  std::atomic<bool> added_{false};
};

TEST(TitlePlatformServices, PadsComeFromTheInputSystem) {
  qel::app::InputSystem input;
  qel::app::UISystem ui;
  TitlePlatformServices services(input, ui);
  EXPECT_FALSE(services.ReadPad(0));
  input.SetFakePad(0, qel::hid::PadState{.buttons = 0x1010, .left_trigger = 3, .right_trigger = 4, .thumb_lx = -7,
                                         .thumb_ly = 8, .thumb_rx = -9, .thumb_ry = 10});
  // Every field has a different value, so two swapped triggers or stick axes would show.
  EXPECT_EQ(services.ReadPad(0), (qel::kernel::PadReading{0x1010, 3, 4, -7, 8, -9, 10}));
  EXPECT_FALSE(services.CanVibrate(0)) << "no pad driver: no motors";
  services.SetMotors(0, 100, 100);
}

TEST(TitlePlatformServices, MessageBoxesWithoutAWindowOrAnAnswer) {
  qel::app::InputSystem input;
  qel::app::UISystem headless;
  TitlePlatformServices without_window(input, headless);
  const MessageBoxRequest request{.user = 0, .title = "Save", .text = "Overwrite?", .buttons = {"Yes", "No"},
                                  .focus = 0, .flags = 0};
  EXPECT_EQ(without_window.ShowMessageBox(request), 0u) << "the first button answers";
  MessageBoxRequest no_buttons = request;
  no_buttons.buttons.clear();
  // With no buttons there is no index to answer with, so the box fails instead of returning 0.
  EXPECT_EQ(without_window.ShowMessageBox(no_buttons), std::nullopt);

  KeepingUi ui;
  TitlePlatformServices services(input, ui);
  // Neither a button of the request nor nullopt, so the last check passes only if the guest thread
  // stored a result.
  qel::kernel::MessageBoxAnswer answer = 5;
  std::thread guest([&] { answer = services.ShowMessageBox(request); });
  while (!ui.Added()) std::this_thread::yield();
  // Only after the dialog has arrived: dropping earlier would clear an empty list, and the guest
  // thread would wait for good on a dialog added later.
  ui.DropDialogs();
  guest.join();
  EXPECT_EQ(answer, std::nullopt) << "a panel taken down unanswered is a failed box";
}

}  // namespace
}  // namespace corvale::platform_services
