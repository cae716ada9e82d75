#pragma once

// The application shell: configuration, initialisation, the run loop and
// shutdown of one application, with the operations an application class
// replaces to take part in them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app/systems.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/cli.h"
#include "runtime/base/error.h"
#include "runtime/base/paths.h"
#include "runtime/base/settings.h"

namespace qel {

class IModule;

// A command-line action that an application offers, such as
// "delete-game-files".
struct CLIAction {
  std::string_view name;
  std::string_view description;
};

// An action found on the command line, with the whole argument list.
struct CLIActionHit {
  const CLIAction* action = nullptr;
  const CLIArgList* args = nullptr;
};

}  // namespace qel

namespace qel::platform {

// How the crash reporter is set up for an application.
struct CrashReporterOptions {
  bool enabled = false;
  std::string product;
};

}  // namespace qel::platform

namespace qel::app {

// The systems an application needs.
struct AppSysRequirements {
  bool graphics = false;
  bool input = false;
  bool audio = false;
};

// The process exit code of an application whose initialisation failed and
// that was asked for no other.
inline constexpr int kExitInitFailed = 1;

// Init's error when the command line sets keys that no setting has: nothing
// of the start has run that the player could see (a misspelt key of a
// graphics plug-in's section is known only once it is loaded). The message
// has one line for each key.
inline constexpr uint8_t kErrorCommandLine = 20;

// The base operations that a test can make fail (InjectBaseFailure).
enum class BaseOperation : uint8_t {
  kConfigure,
  kInit,
  kTitleLaunch,
};

// One application. The application object is also the settings owner of
// section "app": its configuration folder and its log folder.
//
// Init configures the application (the command line's setting overrides, the
// replaced OnConfigure, the settings file), runs its command-line actions,
// starts the systems and calls OnInit, then names the keys that the file or
// the command line set and no setting has (once, whether or not a run
// follows). Run calls OnRun and then handles the
// window's events until a shutdown is requested (RequestShutdown). Shutdown
// calls OnShutdown and OnRelease after any Init, successful or not, and
// returns the exit code. Every operation but the destructor is for the
// runtime to call.
class App : public SettingOwner {
 public:
  explicit App(std::string_view name);
  ~App() override;

  const std::string& GetName() const { return name_; }

  PathSetting config_folder;  // the player's configuration, empty: the runtime's user folder
  PathSetting log_folder;     // where logs and screenshots go, empty: the program's folder

  Expected<void> Init(const CLIArgList& args);
  int Run();
  int Shutdown();
  // One frame of the application between Init and Shutdown: the window's
  // events, then the UI frame with its dialogs. False once the program is
  // closing (a stop was requested or the window was closed). While the
  // application waits when still, a frame first waits for input, a task or
  // a timer when nothing on the page changes.
  bool RunFrame();
  // Pages that mostly stand still (a launcher's), true, or a running game,
  // false (the start): see UISystem::SetWaitWhenStill. UI thread.
  void SetWaitWhenStill(bool wait) { ui_.SetWaitWhenStill(wait); }

  bool IsInitialized() const { return initialized_; }
  // Registers every settings owner a start would (the application's, with
  // OnConfigure, and the graphics drivers') in `registry`, for a usage
  // text: no settings file is read, no system started, no window opened.
  // Only instead of Init; Shutdown is not needed after it.
  Expected<void> DescribeSettings(SettingsRegistry& registry);
  // The command-line actions the application offers, with their descriptions.
  std::span<const CLIAction> GetActionList() const { return GetActions(); }
  // The names of the command-line actions the application offers (GetActions).
  std::vector<std::string> GetActionNames() const;
  // The command line Init was given.
  const CLIArgList& GetCommandLine() const { return args_; }

  gpu::IGraphicsSystem& GetGraphics() { return graphics_; }
  // The graphics driver the graphics system loaded, or null.
  gpu::IXenosGraphicsDriver* GetGraphicsDriver() const { return graphics_.GetDriver(); }
  // The graphics options (section "gpu") behind the graphics system's settings.
  gpu::GraphicsOptions& GetGraphicsOptions() { return graphics_.GetOptions(); }
  // Why the graphics driver the player chose could not run; none when it
  // runs (or none was asked for).
  const std::optional<GraphicsDriverFailure>& GetGraphicsDriverFailure() const {
    return graphics_.GetDriverFailure();
  }
  // Runs the null driver in place of a chosen one that failed, once the
  // player has chosen to go on without a picture.
  Expected<void> UseNullGraphicsDriver() { return graphics_.UseNullDriver(); }
  // Why the pad driver's plug-in file could not be used; none when it was
  // (or no input was asked for).
  const std::optional<PadPluginFailure>& GetPadPluginFailure() const { return input_.GetPluginFailure(); }
  ui::IUISystem& GetUI() { return ui_; }
  hid::IInputSystem& GetInput() { return input_; }
  apu::IAudioSystem& GetAudio() { return audio_; }

  // The stop that RequestShutdown and RequestRestart make of the running
  // application; the first request's code stands.
  void RequestStop(int code);
  bool IsStopRequested() const { return stop_requested_.load(std::memory_order_acquire); }
  void RequestRestartAtShutdown() { restart_requested_.store(true, std::memory_order_release); }
  bool IsRestartRequested() const { return restart_requested_.load(std::memory_order_acquire); }

  // For tests of application classes: the base form of an operation fails
  // with this error from now on.
  void InjectBaseFailure(BaseOperation operation, Error error);

 protected:
  virtual AppSysRequirements GetRequirements() const;
  virtual Expected<void> OnConfigure(SettingsRegistry& registry);
  virtual std::span<const CLIAction> GetActions() const;
  virtual Expected<void> OnAction(const CLIActionHit& hit);
  virtual void OnModules(std::vector<std::string>& modules);
  virtual void OnRegisterModules(std::vector<IModule*>& modules);
  virtual Expected<void> OnInit();
  virtual void OnRun();
  virtual void OnShutdown();
  virtual void ReportError(std::string_view message);
  virtual platform::CrashReporterOptions GetCrashOptions();
  // The window's title and icon; by default the application's name and no
  // icon.
  virtual ui::WindowLook GetWindowLook() const;
  virtual void OnStop();
  virtual void OnRelease();

  // The injected failure of a base operation, if any.
  Expected<void> InjectedFailure(BaseOperation operation) const;

 private:
  Expected<void> Configure(SettingsRegistry& registry);

  std::string name_;
  CLIArgList args_;
  GraphicsSystem graphics_;
  UISystem ui_;
  InputSystem input_;
  AudioSystem audio_;

  // Hands the window's keys, buttons, motion and wheel to the input system.
  class InputFeed final : public ui::IUIEventListener {
   public:
    explicit InputFeed(InputSystem& input) : input_(input) {}
    void OnUIEvent(const ui::UIEvent& event) override;

   private:
    InputSystem& input_;
  };
  InputFeed input_feed_{input_};
  UniqueGuard input_feed_guard_;

  bool init_attempted_ = false;
  bool initialized_ = false;
  bool init_failed_ = false;
  bool shut_down_ = false;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> restart_requested_{false};
  std::atomic<int> exit_code_{0};
  std::map<BaseOperation, Error> injected_;
};

// Asks the running application to stop its run and end with `code`. Does
// nothing when no application is initialised.
void RequestShutdown(int code);
// Asks the running application to stop and the program to start again with
// the same command line once the application has shut down.
void RequestRestart();

namespace detail {

// Reports a failure that reached the program's entry and returns the exit
// code to end with (never 0).
int ReportEntryFailure(const char* message);

// Starts the program again: the executable with the given arguments, as a
// new process. Replaceable for tests; returns whether the process started.
using ProcessStarter = std::function<bool(const std::vector<std::string>& arguments)>;
ProcessStarter SetProcessStarter(ProcessStarter starter);

}  // namespace detail
}  // namespace qel::app
