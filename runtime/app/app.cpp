#include "runtime/app/app.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <mutex>

#include "os/system.h"
#include "runtime/base/log.h"
#include "runtime/base/platform.h"

namespace qel::app {

namespace {

// The application between Init and Shutdown, for RequestShutdown.
std::atomic<App*> g_running_app{nullptr};

// The arguments go to the new process as they are: no shell reads them.
bool StartProcess(const std::vector<std::string>& arguments) { return corvale::os::StartProgramAgain(arguments); }

std::mutex g_starter_lock;
detail::ProcessStarter g_starter = StartProcess;

}  // namespace

App::App(std::string_view name)
    : SettingOwner("app"),
      config_folder(*this, "config_folder", {}, "Folder of the player's configuration; empty: the runtime's user folder"),
      log_folder(*this, "log_folder", "Folder for logs and screenshots; empty: the program's folder",
                 PathSetting::Empty::kProgramFolder),
      name_(name) {}

App::~App() {
  App* self = this;
  g_running_app.compare_exchange_strong(self, nullptr);
}

void App::InjectBaseFailure(BaseOperation operation, Error error) { injected_[operation] = std::move(error); }

Expected<void> App::InjectedFailure(BaseOperation operation) const {
  if (auto it = injected_.find(operation); it != injected_.end()) return std::unexpected(it->second);
  return {};
}

AppSysRequirements App::GetRequirements() const { return {}; }

Expected<void> App::OnConfigure(SettingsRegistry& registry) {
  if (Expected<void> failed = InjectedFailure(BaseOperation::kConfigure); !failed) return failed;
  for (SettingOwner* owner : {static_cast<SettingOwner*>(this), static_cast<SettingOwner*>(&GetPathSettings()),
                              static_cast<SettingOwner*>(&graphics_.GetOptions()),
                              static_cast<SettingOwner*>(&ui_.GetSettings()),
                              static_cast<SettingOwner*>(&input_.GetSettings()),
                              static_cast<SettingOwner*>(&audio_.GetSettings())}) {
    if (Expected<void> registered = registry.Register(*owner); !registered) return registered;
  }
  return {};
}

std::span<const CLIAction> App::GetActions() const { return {}; }

std::vector<std::string> App::GetActionNames() const {
  std::vector<std::string> names;
  for (const CLIAction& action : GetActions()) names.emplace_back(action.name);
  return names;
}

Expected<void> App::OnAction(const CLIActionHit&) { return {}; }

void App::OnModules(std::vector<std::string>&) {}

void App::OnRegisterModules(std::vector<IModule*>&) {}

Expected<void> App::OnInit() { return InjectedFailure(BaseOperation::kInit); }

void App::OnRun() {}

void App::OnShutdown() {}

void App::ReportError(std::string_view message) { QEL_LOG(log::Core(), log::kError, "app: {}", message); }

platform::CrashReporterOptions App::GetCrashOptions() { return {}; }
ui::WindowLook App::GetWindowLook() const { return {name_, std::nullopt}; }

void App::OnStop() {}

void App::OnRelease() {}

namespace {

// The command line's keys that no setting has, refused: a misspelt key would
// otherwise be ignored and the start go on without it.
Expected<void> RefuseUnknownCommandLineKeys(const SettingsRegistry& registry, bool loaded_plugins) {
  const std::vector<SettingsRegistry::UnknownKey> unknown = registry.UnknownCommandLineKeys(loaded_plugins);
  if (unknown.empty()) return {};
  std::string lines;
  for (const SettingsRegistry::UnknownKey& key : unknown) {
    if (!lines.empty()) lines += '\n';
    lines += fmt::format("the command line sets {}, which is no setting.{}", key.key,
                         key.nearest ? fmt::format(" Did you mean {}?", *key.nearest) : std::string());
  }
  return MakeError(kErrorCommandLine, std::move(lines));
}

}  // namespace

Expected<void> App::Configure(SettingsRegistry& registry) {
  // The command line's overrides first: those of owners that register later
  // are kept and applied when they do.
  registry.AddPluginSections(GraphicsSystem::PluginSections());
  registry.ApplyCommandLine(args_);
  if (Expected<void> configured = OnConfigure(registry); !configured) return configured;
  const std::filesystem::path settings_file = GetPathSettings().settings_file.GetResolved();
  if (!settings_file.empty()) {
    // A settings file that cannot be loaded is no reason not to start: the
    // message says which file, why, and that the defaults stand.
    if (Expected<void> loaded = registry.Load(settings_file); !loaded) {
      QEL_LOG(log::Core(), log::kWarning, "{}", loaded.error().message);
    }
  }
  return {};
}

Expected<void> App::DescribeSettings(SettingsRegistry& registry) {
  if (init_attempted_) return MakeError(kErrorFailed, fmt::format("app: {} is initialised already", name_));
  if (Expected<void> configured = OnConfigure(registry); !configured) return configured;
  graphics_.RegisterDriverSettings(registry);
  return {};
}

Expected<void> App::Init(const CLIArgList& args) {
  if (init_attempted_) return MakeError(kErrorFailed, fmt::format("app: {} is initialised already", name_));
  init_attempted_ = true;
  init_failed_ = true;  // until it succeeds
  args_ = args;
  App* expected = nullptr;
  if (!g_running_app.compare_exchange_strong(expected, this)) {
    return MakeError(kErrorFailed, "app: another application is running");
  }

  if (Expected<void> configured = Configure(GetSettingsRegistry()); !configured) return configured;
  // Every owner but the plug-ins' has registered: before anything shows.
  if (Expected<void> known = RefuseUnknownCommandLineKeys(GetSettingsRegistry(), false); !known) return known;

  for (const CLIAction& action : GetActions()) {
    if (!args_.Has(action.name)) continue;
    if (Expected<void> done = OnAction(CLIActionHit{&action, &args_}); !done) return done;
  }

  std::vector<std::string> modules;
  OnModules(modules);
  for (const std::string& module : modules) {
    QEL_LOG(log::Core(), log::kWarning, "app: module {} not loaded: this runtime loads no modules", module);
  }
  std::vector<IModule*> linked;
  OnRegisterModules(linked);

  const AppSysRequirements requirements = GetRequirements();
  QEL_LOG(log::Core(), log::kDetail, "app: {} starts (graphics {}, input {}, audio {})", name_, requirements.graphics,
          requirements.input, requirements.audio);
  ui_.Start(GetWindowLook());
  // The driver's settings owners register here, before OnInit looks at them.
  if (requirements.graphics) {
    graphics_.Start(GetSettingsRegistry(), ui_);
    // The window's frames go through the driver's presentation when it has
    // one: the guest's picture with the UI drawn over it.
    ui_.SetFramePresenter([this](ImDrawData& draw_data, uint32_t width, uint32_t height) {
      return graphics_.PresentFrame(draw_data, width, height);
    });
  }
  if (requirements.input) input_.Start(GetSettingsRegistry());
  input_feed_guard_ = ui_.AddListener(input_feed_);
  // Events handed to the input system's window entry go the way of the window's own.
  input_.SetWindowInputHandler([this](const ui::UIEvent& event) { ui_.DeliverInputEvent(event); });

  const Expected<void> started = OnInit();
  // Every owner has registered by now (the plug-ins' with their drivers, the
  // application's own in OnConfigure and OnInit): what the file or the command
  // line set and nobody declares is a typo or a setting of another program.
  // Said here, whatever the start does next (it may end before any run).
  GetSettingsRegistry().ReportUnknownKeys();
  if (!started) return started;
  if (Expected<void> known = RefuseUnknownCommandLineKeys(GetSettingsRegistry(), true); !known) return known;
  init_failed_ = false;
  initialized_ = true;
  return {};
}

int App::Run() {
  if (!initialized_) return exit_code_.load();
  GetSettingsRegistry().Freeze();
  OnRun();
  while (RunFrame()) platform::SleepFor(std::chrono::milliseconds(5));
  OnStop();
  return exit_code_.load();
}

void App::InputFeed::OnUIEvent(const ui::UIEvent& event) { input_.FeedEvent(event); }

bool App::RunFrame() {
  if (!initialized_ || shut_down_) return false;
  ui_.WaitForNextFrame();
  if (ui_.PumpEvents()) RequestStop(0);
  if (IsStopRequested()) return false;
  ui_.SetPointerLocked(input_.GetPointerMode() == hid::kPointerLocked);
  ui_.DrawFrame();
  return !IsStopRequested();
}

int App::Shutdown() {
  if (!shut_down_ && init_attempted_) {
    shut_down_ = true;
    OnShutdown();
    OnRelease();
    input_.SetWindowInputHandler({});
    input_feed_guard_.Reset();
    input_.Stop();
    ui_.SetFramePresenter({});
    graphics_.Stop();
    ui_.Stop();
    App* self = this;
    g_running_app.compare_exchange_strong(self, nullptr);
    if (IsRestartRequested()) {
      std::vector<std::string> arguments = args_.GetAll();
      detail::ProcessStarter starter;
      {
        std::lock_guard lock(g_starter_lock);
        starter = g_starter;
      }
      if (!starter || !starter(arguments)) {
        QEL_LOG(log::Core(), log::kError, "app: {} could not start again", name_);
      }
    }
  }
  int code = exit_code_.load();
  if (init_failed_ && code == 0) code = kExitInitFailed;
  return code;
}

void App::RequestStop(int code) {
  bool expected = false;
  if (stop_requested_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) exit_code_.store(code);
}

void RequestShutdown(int code) {
  if (App* app = g_running_app.load(std::memory_order_acquire)) app->RequestStop(code);
}

void RequestRestart() {
  if (App* app = g_running_app.load(std::memory_order_acquire)) {
    app->RequestRestartAtShutdown();
    app->RequestStop(0);
  }
}

namespace detail {

int ReportEntryFailure(const char* message) {
  const std::string text = message ? message : "";
  std::fprintf(stderr, "app: fatal: %s\n", text.c_str());
  std::fflush(stderr);
  // A windowed program started from the desktop has no error output: there
  // the player reads the report in a message box.
  if (!corvale::os::ErrorOutputIsSeen()) {
    corvale::os::ShowErrorBox("Fatal error", "The program stopped because of an error:\n\n" + text);
  }
  return 2;
}

ProcessStarter SetProcessStarter(ProcessStarter starter) {
  std::lock_guard lock(g_starter_lock);
  return std::exchange(g_starter, std::move(starter));
}

}  // namespace detail
}  // namespace qel::app
