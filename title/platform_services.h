#pragma once

// The application's side of the title's platform: the pads of the input
// system (with their motors where the runtime's input system drives them),
// the system's message boxes as a modal panel of the UI system, and the
// content packages in a folder under the player's data folder. Installed on
// the kernel of every launched title.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "runtime/app/systems.h"
#include "runtime/app/ui_system.h"
#include "runtime/kernel/platform_services.h"
#include "runtime/kernel/title_runtime.h"

namespace corvale::platform_services {

class TitlePlatformServices final : public qel::kernel::PadSource, public qel::kernel::SystemUi {
 public:
  TitlePlatformServices(qel::hid::IInputSystem& input, qel::ui::IUISystem& ui);
  ~TitlePlatformServices() override;

  std::optional<qel::kernel::PadReading> ReadPad(uint32_t user) override;
  bool CanVibrate(uint32_t user) override;
  void SetMotors(uint32_t user, uint16_t left, uint16_t right) override;

  // Blocks the calling guest thread until the player presses a button. With
  // no window the first button answers (logged); a panel taken down before
  // an answer (the UI ends) counts as a failed box.
  qel::kernel::MessageBoxAnswer ShowMessageBox(const qel::kernel::MessageBoxRequest& request) override;
  // The one local profile is always signed in; the request is logged.
  void ShowSignIn(uint32_t panes, uint32_t flags) override;

 private:
  qel::hid::IInputSystem& input_;
  qel::ui::IUISystem& ui_;
};

// The folder of the title's content packages below the player's data folder.
std::filesystem::path ContentFolder(const std::filesystem::path& user_folder);

// Hands the services and the content folder to the launched title's kernel;
// the services live until the next launch.
void OnTitleLaunch(qel::kernel::TitleRuntime& runtime, qel::hid::IInputSystem& input, qel::ui::IUISystem& ui,
                   const std::filesystem::path& user_folder);

}  // namespace corvale::platform_services
