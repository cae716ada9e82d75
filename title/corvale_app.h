#pragma once

// The title's application: the runtime's title application with the title's
// configuration, its module start-up at initialisation and title launch, and
// its stops at title exit and shutdown.

#include <array>
#include <filesystem>
#include <functional>
#include <string_view>

#include "runtime/app/title_app.h"
#include "runtime/base/error.h"
#include "runtime/base/settings.h"
#include "title/settings_menu/backend.h"

namespace corvale {

// The title's own values of GPU settings, set at layer 1 (before the owners
// register) so that the player and the command line win over them. They are
// the PC Settings menu's defaults of these settings, which is where they live.
using BuiltInDefault = settings_menu::MenuDefault;
inline constexpr const auto& kBuiltInDefaults = settings_menu::kMenuDefaults;

// Only the Direct3D 12 back end declares the settings under this prefix.
inline constexpr std::string_view kD3d12Prefix = "gpu.d3d12.";
// Every GPU driver declares the settings under this prefix.
inline constexpr std::string_view kXenosPrefix = "gpu.xenos.";

// The launcher's part of the configuration, which the application calls
// between its own sections and the main one. The launcher stands above the
// title, so the executable's entry hands it in (RunEntry sets it for the
// application's life); the application itself holds no state of its own.
using LauncherSettingsRegistration = qel::Expected<void> (*)(qel::SettingsRegistry&, qel::app::App&);

// Sets the registration that the title's own module table calls (null: none)
// and returns the one set before.
LauncherSettingsRegistration SetLauncherSettingsRegistration(LauncherSettingsRegistration registration);

// The module operations that the application's operations call, in one table
// so that tests can watch the order of the calls and make any of them fail.
struct TitleModules {
  // Configuration.
  std::function<void(qel::apu::IAudioSystem&)> default_mute_unfocused;
  // In the title's own table: the registration set by the entry.
  std::function<qel::Expected<void>(qel::SettingsRegistry&, qel::app::App&)> register_launcher_settings;
  // Initialisation.
  std::function<void(qel::gpu::IGraphicsSystem&)> set_frame_stats_graphics;
  std::function<void(qel::ui::IUISystem&)> cutscenes_init;
  std::function<void()> load_waits_init;
  std::function<void(qel::ui::IUISystem&)> focus_init;
  std::function<void(qel::hid::IInputSystem&, qel::ui::IUISystem&, std::filesystem::path)> autoplay_init;
  std::function<void(qel::hid::IInputSystem&, std::filesystem::path)> resume_init;
  std::function<void(qel::ui::IUISystem&)> glyphs_init;
  std::function<void(qel::ui::IUISystem&, qel::hid::IInputSystem&)> settings_menu_init;
  std::function<qel::Expected<void>(qel::hid::IInputSystem&, qel::ui::IUISystem&)> kbm_init;
  // Title launch.
  std::function<qel::Expected<void>(qel::kernel::TitleRuntime&)> autoplay_launch;
  std::function<void()> resume_launch;
  std::function<qel::Expected<void>(qel::kernel::TitleRuntime&)> glyphs_launch;
  std::function<void(qel::kernel::TitleRuntime&)> kbm_bind_guest;
  std::function<qel::Expected<void>(qel::kernel::TitleRuntime&)> settings_menu_launch;
  std::function<qel::Expected<void>(qel::kernel::TitleRuntime&)> quit_launch;
  // Title exit and shutdown.
  std::function<void()> autoplay_stop;
  std::function<bool(qel::kernel::TitleExitReason)> quit_should_close;
  std::function<void()> kbm_stop;
};

// The title's modules.
const TitleModules& DefaultTitleModules();

namespace detail {
// Makes the application call `modules` (null: the title's own) and returns
// the table it called before. For tests.
const TitleModules* SetTitleModules(const TitleModules* modules);
}  // namespace detail

class CorvaleApp : public qel::app::TitleApp {
 public:
  using qel::app::TitleApp::TitleApp;
  ~CorvaleApp() override;

 protected:
  qel::Expected<void> OnConfigure(qel::SettingsRegistry& registry) override;
  qel::Expected<void> OnInit() override;
  void OnShutdown() override;
  qel::Expected<void> OnTitleLaunch(qel::kernel::TitleRuntime& runtime) override;
  void OnTitleExit(qel::kernel::TitleExitReason reason) override;
  // The window is titled with the game's name and has the game's icon.
  qel::ui::WindowLook GetWindowLook() const override;
};

}  // namespace corvale
