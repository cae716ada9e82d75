/*
 * Ties the title's modules to the application's life: settings at configuration, start-up at
 * initialisation, hooks and launches when the title starts, and stops at exit and shutdown. Module
 * calls that tests may replace go through a table of functions, with the title's own table as the
 * fallback. A step that returns an error ends the operation, and the error is passed on to the
 * caller. The table, the launcher's registration and the launched application are shared through
 * atomic pointers.
 */
#include "title/corvale_app.h"

#include <atomic>
#include <string>

#include "guest/console/system_services.h"
#include "runtime/base/log.h"
#include "title/corvale_settings.h"
#include "title/frame_hooks.h"
#include "title/glyphs/glyph_module.h"
#include "title/platform_services.h"
#include "title/autoplay/harness.h"
#include "title/hooks/cutscenes.h"
#include "title/hooks/focus.h"
#include "title/hooks/game_state.h"
#include "title/hooks/load_waits.h"
#include "title/hooks/pad_inject.h"
#include "title/hooks/quit.h"
#include "title/hooks/resume.h"
#include "title/hooks/system_hooks.h"
#include "title/kbm/kbm.h"
#include "title/settings_menu/settings_menu.h"
#include "title/window_icon.h"

namespace corvale {

namespace {

// Null selects the title's own table. The pointer does not own the table, so a table set here must
// live until another replaces it and no operation is still using it.
std::atomic<const TitleModules*> g_modules{nullptr};
std::atomic<LauncherSettingsRegistration> g_launcher_settings{nullptr};
// The application whose title runs, for the title's pump hook.
std::atomic<const CorvaleApp*> g_launched_app{nullptr};

// A plain function because the title's hooks take its address and pass no object. Before a launch,
// and after the launched application is destroyed, the pointer is null and the answer is false.
bool LaunchedAppQuitRequested() {
  const CorvaleApp* app = g_launched_app.load(std::memory_order_acquire);
  return app != nullptr && app->IsStopRequested();
}

// The operations fetch the table once on entry and keep the reference, so a swap halfway through
// does not mix two tables within one operation.
const TitleModules& Modules() {
  const TitleModules* modules = g_modules.load(std::memory_order_acquire);
  return modules ? *modules : DefaultTitleModules();
}

}  // namespace

// The previous value is returned so that the caller can put it back, as RunEntry does when it
// ends.
LauncherSettingsRegistration SetLauncherSettingsRegistration(LauncherSettingsRegistration registration) {
  return g_launcher_settings.exchange(registration, std::memory_order_acq_rel);
}

const TitleModules& DefaultTitleModules() {
  // Built on the first call and kept for the rest of the program, so the reference handed out
  // stays valid.
  static const TitleModules modules = {
      .default_mute_unfocused = focus::DefaultMuteUnfocused,
      .register_launcher_settings = [](qel::SettingsRegistry& registry, qel::app::App& app) -> qel::Expected<void> {
        // Read at each call and not when the table is built: the table is built once, while the
        // registration can be changed later. A null registration counts as success.
        const LauncherSettingsRegistration registration = g_launcher_settings.load(std::memory_order_acquire);
        return registration ? registration(registry, app) : qel::Expected<void>{};
      },
      .set_frame_stats_graphics = [](qel::gpu::IGraphicsSystem& graphics) { SetFrameStatsGraphics(&graphics); },
      .cutscenes_init =
          [](qel::ui::IUISystem& ui) {
            cutscenes::SetPromptSources({.language = settings_menu::MenuLanguage, .label = settings_menu::ButtonLabel});
            cutscenes::RegisterSkipPrompt(ui);
          },
      .load_waits_init = load_waits::Init,
      .focus_init = focus::StartFocusWatch,
      .autoplay_init = autoplay::Init,
      .resume_init = resume::ResumeInit,
      .glyphs_init = glyphs::LoadPanelFont,
      .settings_menu_init = settings_menu::InitSettingsMenu,
      .kbm_init = kbm::Init,
      .autoplay_launch = autoplay::Start,
      .resume_launch = resume::StartResume,
      .glyphs_launch = [](qel::kernel::TitleRuntime& runtime) { return glyphs::StartGlyphs(runtime); },
      .kbm_bind_guest = kbm::BindGuest,
      .settings_menu_launch = settings_menu::StartSettingsMenu,
      .quit_launch = quit::OnTitleLaunch,
      .autoplay_stop = autoplay::Stop,
      .quit_should_close = quit::ShouldCloseOnTitleExit,
      .kbm_stop = kbm::Stop,
  };
  return modules;
}

namespace detail {

const TitleModules* SetTitleModules(const TitleModules* modules) {
  return g_modules.exchange(modules, std::memory_order_acq_rel);
}

}  // namespace detail

CorvaleApp::~CorvaleApp() {
  const CorvaleApp* self = this;
  // Clears the pointer only if it still names this object. If another application has launched
  // since, its pointer stays. The local copy is needed because a failed exchange writes the value
  // it found into its first argument.
  g_launched_app.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

qel::Expected<void> CorvaleApp::OnConfigure(qel::SettingsRegistry& registry) {
  const TitleModules& modules = Modules();
  if (qel::Expected<void> base = qel::app::TitleApp::OnConfigure(registry); !base) return base;
  // These are set by key, before the title's owners register. OnInit checks later that the keys
  // were really declared.
  for (const BuiltInDefault& entry : kBuiltInDefaults) {
    if (qel::Expected<void> set = registry.SetText(qel::kLayerProgram, entry.key, entry.value); !set) return set;
  }
  // The casts give the braced list a single element type; without them the loop could not deduce
  // one from pointers to different classes.
  for (qel::SettingOwner* owner :
       {static_cast<qel::SettingOwner*>(&quit::GetQuitSettings()),
        static_cast<qel::SettingOwner*>(&settings_menu::GetSettingsMenuSettings()),
        static_cast<qel::SettingOwner*>(&kbm::GetKbmSettings()),
        static_cast<qel::SettingOwner*>(&resume::GetResumeSettings()),
        static_cast<qel::SettingOwner*>(&cutscenes::GetCutsceneSettings()),
        static_cast<qel::SettingOwner*>(&pad_inject::GetPadInjectSettings()),
        static_cast<qel::SettingOwner*>(&game_state::GetGameStateSettings()),
        static_cast<qel::SettingOwner*>(&focus::GetFocusDebugSettings()),
        static_cast<qel::SettingOwner*>(&guest::console::GetProfileSettings())}) {
    // The first refused owner ends configuration, and the owners after it stay unregistered.
    if (qel::Expected<void> registered = registry.Register(*owner); !registered) return registered;
  }
  // The key bindings register once the input system runs, after the checks
  // of what the file and the command line set: those know their keys. A
  // binding the command line sets to a name of no key is refused as a
  // misspelt setting is, before anything starts.
  kbm::DeclareBindingKeys(registry);
  if (const std::vector<std::string> wrong = kbm::CommandLineBindingProblems(GetCommandLine()); !wrong.empty()) {
    std::string lines;
    // Collects all the problems into one error, with a line break before each but the first, so
    // that the player sees them together.
    for (const std::string& line : wrong) lines += (lines.empty() ? "" : "\n") + line;
    return qel::MakeError(qel::app::kErrorCommandLine, std::move(lines));
  }
  modules.default_mute_unfocused(GetAudio());
  if (qel::Expected<void> launcher = modules.register_launcher_settings(registry, *this); !launcher) return launcher;
  return registry.Register(corvale::GetSettings());
}

qel::Expected<void> CorvaleApp::OnInit() {
  const TitleModules& modules = Modules();
  if (qel::Expected<void> base = qel::app::TitleApp::OnInit(); !base) return base;

  // Every built-in default should name a setting that the runtime and its
  // loaded plug-ins declare.
  const std::string backend = GetGraphics().GetBackendName();
  std::string missing;
  for (const BuiltInDefault& entry : kBuiltInDefaults) {
    // Settings of a back end that is not in use are not declared, so their absence says nothing
    // about the runtime's age.
    if (entry.key.starts_with(kD3d12Prefix) && backend != "d3d12") continue;
    // Without a graphics driver (the one chosen could not be loaded, which
    // the launcher shows) no driver declares its settings.
    if (entry.key.starts_with(kXenosPrefix) && backend == "none") continue;
    if (!qel::GetSettingsRegistry().Find(entry.key)) {
      if (!missing.empty()) missing += ", ";
      missing += entry.key;
    }
  }
  // A missing setting is only logged and start-up goes on. The check of the log level avoids
  // building the message when errors are not logged.
  if (!missing.empty() && qel::log::Core().IsEnabled(qel::log::kError)) {
    const std::string message = fmt::format(
        "built-in defaults name settings this runtime does not have: {}. The runtime is probably older than this "
        "program expects; update it",
        missing);
    // The finished message is passed as an argument and not as the format string, so braces in it
    // would not be read as placeholders.
    qel::log::Write(qel::log::Core(), qel::log::kError, "corvale: {}", message);
  }

  modules.set_frame_stats_graphics(GetGraphics());
  modules.cutscenes_init(GetUI());
  modules.load_waits_init();
  modules.focus_init(GetUI());
  modules.autoplay_init(GetInput(), GetUI(), log_folder.GetResolved());
  modules.resume_init(GetInput(), qel::GetPathSettings().user_folder.GetResolved());
  modules.glyphs_init(GetUI());
  modules.settings_menu_init(GetUI(), GetInput());
  // The only module start here that can fail; its result becomes that of the whole initialisation.
  return modules.kbm_init(GetInput(), GetUI());
}

void CorvaleApp::OnShutdown() {
  const TitleModules& modules = Modules();
  // Both modules were given the application's input and UI systems in OnInit, so they stop before
  // the base class shuts down. After a title exit this is the second call of autoplay_stop, so a
  // replacement in the table must bear being called twice.
  modules.autoplay_stop();
  modules.kbm_stop();
  qel::app::TitleApp::OnShutdown();
}

qel::Expected<void> CorvaleApp::OnTitleLaunch(qel::kernel::TitleRuntime& runtime) {
  const TitleModules& modules = Modules();
  if (qel::Expected<void> base = qel::app::TitleApp::OnTitleLaunch(runtime); !base) return base;
  // Stored before the query is installed, so that the hook finds the application from its first
  // call. If a later step fails, the pointer stays set until the destructor clears it.
  g_launched_app.store(this, std::memory_order_release);
  title::hooks::SetQuitRequestQuery(&LaunchedAppQuitRequested);
  title::hooks::InstallHookSites();
  InstallPresentIntervalSite();
  platform_services::OnTitleLaunch(runtime, GetInput(), GetUI(), qel::GetPathSettings().user_folder.GetResolved());
  // A failure here or in a later step leaves the modules after it unlaunched; those already
  // launched are not undone at this point.
  if (qel::Expected<void> autoplay = modules.autoplay_launch(runtime); !autoplay) return autoplay;
  modules.resume_launch();
  if (qel::Expected<void> glyphs = modules.glyphs_launch(runtime); !glyphs) return glyphs;
  modules.kbm_bind_guest(runtime);
  if (qel::Expected<void> menu = modules.settings_menu_launch(runtime); !menu) return menu;
  return modules.quit_launch(runtime);
}

void CorvaleApp::OnTitleExit(qel::kernel::TitleExitReason reason) {
  const TitleModules& modules = Modules();
  modules.autoplay_stop();
  // Asked only after autoplay has stopped. If the answer is yes, shutdown is requested with exit
  // code 0 and the base class does not handle the exit; otherwise the base class decides what
  // follows.
  if (modules.quit_should_close(reason)) {
    qel::app::RequestShutdown(0);
    return;
  }
  qel::app::TitleApp::OnTitleExit(reason);
}

qel::ui::WindowLook CorvaleApp::GetWindowLook() const { return {"Corvale", GameWindowIcon()}; }

}  // namespace corvale
