/*
 * Drives the title's application object through configuration, initialisation, launch, title end
 * and shutdown, and checks which module operations run, in which order, and what a failure does to
 * the steps after it. The first fixture installs a table of module operations that record their
 * names, so a run is judged by comparing lists of strings; the second uses the real operations and
 * looks at the filters and listeners they add. The installed table, the title's settings and those
 * lists outlive a single test, so the fixtures restore or reset what they change, and the checks
 * on the lists allow for entries already there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/app/testing/app_testing.h"
#include "runtime/base/paths.h"
#include "runtime/base/testing/test_support.h"
#include "title/corvale_app.h"
#include "title/corvale_settings.h"
#include "title/autoplay/harness.h"
#include "title/hooks/cutscenes.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/focus.h"
#include "title/hooks/game_state.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/pad_inject.h"
#include "title/hooks/quit.h"
#include "title/hooks/resume.h"
#include "title/kbm/kbm.h"
#include "title/settings_menu/settings_menu.h"

namespace corvale {
namespace {

static_assert(sizeof(CorvaleApp) == sizeof(qel::app::TitleApp), "the title's application adds no state");

using qel::Error;
using qel::Expected;
using qel::SettingBase;

class TestApp : public CorvaleApp {
 public:
  // The image is an empty test one, so the launches below exercise the order of the steps and not
  // a game.
  TestApp() : CorvaleApp("corvale", qel::app::testing::EmptyTestImage()) {}
  using CorvaleApp::OnConfigure;
  using CorvaleApp::GetWindowLook;
  // The cast is to a reference, so a graphics system of another type ends the test with
  // std::bad_cast instead of giving a null to check.
  qel::app::GraphicsSystem& Graphics() { return dynamic_cast<qel::app::GraphicsSystem&>(GetGraphics()); }
};

// Module operations that note their calls and fail when told to.
struct Recorder {
  std::vector<std::string> calls;
  // Keyed by the name given to Step. Operations that use Note have no result to fail with, so an
  // entry under a name such as "focus" has no effect.
  std::map<std::string, Error> failures;
  bool close_app = false;
  std::filesystem::path autoplay_folder;
  std::filesystem::path resume_folder;
  std::vector<qel::kernel::TitleExitReason> exit_reasons;
  // The real audio default, so that its failure can be shown.
  bool real_mute_default = false;

  // The call is noted before the failure is looked up, so a failing step still appears in `calls`.
  // That is why the launch test expects three calls when the third step, glyphs_launch, fails.
  Expected<void> Step(const char* name) {
    calls.push_back(name);
    if (auto it = failures.find(name); it != failures.end()) return std::unexpected(it->second);
    return {};
  }
  void Note(const char* name) { calls.push_back(name); }

  // The operations capture `this`, so the recorder must stay at its address for as long as the
  // table it returns is in use.
  TitleModules Modules() {
    return {
        .default_mute_unfocused =
            [this](qel::apu::IAudioSystem& audio) {
              Note("mute");
              if (real_mute_default) focus::DefaultMuteUnfocused(audio);
            },
        .register_launcher_settings = [this](qel::SettingsRegistry&, qel::app::App&) { return Step("launcher"); },
        .set_frame_stats_graphics = [this](qel::gpu::IGraphicsSystem&) { Note("frame_stats"); },
        .cutscenes_init = [this](qel::ui::IUISystem&) { Note("cutscenes"); },
        .load_waits_init = [this] { Note("load_waits"); },
        .focus_init = [this](qel::ui::IUISystem&) { Note("focus"); },
        .autoplay_init =
            [this](qel::hid::IInputSystem&, qel::ui::IUISystem&, std::filesystem::path folder) {
              Note("autoplay");
              autoplay_folder = std::move(folder);
            },
        .resume_init =
            [this](qel::hid::IInputSystem&, std::filesystem::path folder) {
              Note("resume");
              resume_folder = std::move(folder);
            },
        .glyphs_init = [this](qel::ui::IUISystem&) { Note("glyphs"); },
        .settings_menu_init = [this](qel::ui::IUISystem&, qel::hid::IInputSystem&) { Note("settings_menu"); },
        .kbm_init = [this](qel::hid::IInputSystem&, qel::ui::IUISystem&) { return Step("kbm"); },
        .autoplay_launch = [this](qel::kernel::TitleRuntime&) { return Step("autoplay_launch"); },
        .resume_launch = [this] { Note("resume_launch"); },
        .glyphs_launch = [this](qel::kernel::TitleRuntime&) { return Step("glyphs_launch"); },
        .kbm_bind_guest = [this](qel::kernel::TitleRuntime&) { Note("kbm_bind"); },
        .settings_menu_launch = [this](qel::kernel::TitleRuntime&) { return Step("menu_launch"); },
        .quit_launch = [this](qel::kernel::TitleRuntime&) { return Step("quit_launch"); },
        .autoplay_stop = [this] { Note("autoplay_stop"); },
        .quit_should_close =
            [this](qel::kernel::TitleExitReason reason) {
              Note("quit_should_close");
              exit_reasons.push_back(reason);
              return close_app;
            },
        .kbm_stop = [this] { Note("kbm_stop"); },
    };
  }
};

class ScopedModules {
 public:
  // Keeps only the pointer, so the table must outlive this object. The table installed before
  // comes back on destruction, which lets a case nest its own table inside the fixture's.
  explicit ScopedModules(const TitleModules* modules) : previous_(detail::SetTitleModules(modules)) {}
  ~ScopedModules() { detail::SetTitleModules(previous_); }

 private:
  const TitleModules* previous_;
};

// A settings section that claims a key of another owner, so that the owner's
// registration fails.
struct Clash : qel::SettingOwner {
  // The setting is a member, so it is constructed after the SettingOwner base that it attaches
  // itself to through *this.
  Clash(std::string_view section, std::string_view name) : SettingOwner(section), setting(*this, name, 0, "clash") {}
  qel::Setting<int> setting;
};

// The GPU settings that the runtime's plug-ins declare.
struct XenosProbe : qel::SettingOwner {
  XenosProbe() : SettingOwner("gpu.xenos") {}
  qel::Setting<bool> depth_bias_shader_offset{*this, "depth_bias_shader_offset", false, "probe"};
  // The defaults declared by the probes differ from the title's built-in ones, here 24 against
  // 128, so a value that was applied can be told from one that was not.
  qel::Setting<int> texture_cache_memory_limit_render_to_texture{*this, "texture_cache_memory_limit_render_to_texture",
                                                                   24, "probe"};
  qel::Setting<bool> precompile_hold_title{*this, "precompile_hold_title", false, "probe"};
};
struct D3d12Probe : qel::SettingOwner {
  D3d12Probe() : SettingOwner("gpu.d3d12") {}
  qel::Setting<std::string> render_target_path{*this, "render_target_path", "", "probe"};
};

// Compares the address as well as the name. When a Clash holds the key, Find succeeds but returns
// the Clash's setting, and the real owner counts as not registered.
bool Registered(qel::SettingsRegistry& registry, const SettingBase& setting) {
  Expected<SettingBase*> found = registry.Find(setting.GetName());
  return found && *found == &setting;
}

// One setting of each owner that the configuration registers, in its order.
std::vector<const SettingBase*> OwnerProbes() {
  // The order matters: the configuration test takes the first owners_registered entries as present
  // and the rest as absent. The last entry belongs to the title's main settings, which register
  // only after the launcher step.
  return {&quit::GetQuitSettings().menu_items,
          &settings_menu::GetSettingsMenuSettings().debug_open_after_s,
          &kbm::GetKbmSettings().mode,
          &resume::GetResumeSettings().debug_log,
          &cutscenes::GetCutsceneSettings().debug_log_hooks_s,
          &pad_inject::GetPadInjectSettings().pad_script,
          &game_state::GetGameStateSettings().log_game_state,
          &focus::GetFocusDebugSettings().debug_fake_focus_loss_s,
          &GetSettings().fps};
}

class CorvaleAppTest : public ::testing::Test {
 protected:
  void SetUp() override { qel::app::testing::UseNoVideo(); }

  // The order of these members matters. The operations in `modules` point at `recorder`, and
  // `scoped` points at `modules`; destruction runs backwards, so the previous table is installed
  // again before either of them goes away.
  qel::testing::ScopedSettingsRegistry registry;
  Recorder recorder;
  TitleModules modules = recorder.Modules();
  ScopedModules scoped{&modules};
  qel::testing::LogCapture log;
  qel::CLIArgList args = qel::CLIArgList::FromArguments("corvale", {});
};

TEST_F(CorvaleAppTest, ConfigurationStopsAtTheFirstFailingStepInItsOrder) {
  struct Case {
    const char* name;
    // The arrangement runs before OnConfigure. Clashing owners go into the caller's vector, so
    // they are still alive when the configuration meets them, after the function has returned.
    std::function<void(TestApp&, qel::SettingsRegistry&, Recorder&, std::vector<std::unique_ptr<Clash>>&)> arrange;
    bool succeeds;
    size_t owners_registered;  // of OwnerProbes, in order
    std::vector<std::string> calls;
    std::vector<std::string> defaults_set;  // keys of the built-in defaults found at layer 1
    // Empty where the error arises inside the code under test; then only the failure itself is
    // checked, not its code or text.
    std::optional<Error> error = std::nullopt;  // the error exactly, where the test made it
    bool mute_warning = false;
  };
  // In the order in which the configuration sets them; the case that fails at the third one,
  // resolution_scale_x, relies on this by expecting exactly the first two.
  const std::vector<std::string> all_defaults = {"gpu.d3d12.render_target_path",
                                                 "gpu.xenos.depth_bias_shader_offset",
                                                 "gpu.resolution_scale_x",
                                                 "gpu.resolution_scale_y",
                                                 "gpu.anisotropic_override",
                                                 "gpu.xenos.texture_cache_memory_limit_render_to_texture",
                                                 "gpu.xenos.precompile_hold_title"};
  const std::vector<Case> cases = {
      {"nothing fails", [](auto&, auto&, auto&, auto&) {}, true, 9, {"mute", "launcher"}, all_defaults},
      {"the base configuration",
       [](TestApp& app, auto&, auto&, auto&) {
         // The base class's configuration comes before everything of the title's own, so no
         // default, no owner and no module call may follow its failure.
         app.InjectBaseFailure(qel::app::BaseOperation::kConfigure, Error{qel::kErrorIo, "base", 7});
       },
       false, 0, {}, {}, Error{qel::kErrorIo, "base", 7}},
      {"the third built-in default",
       [](TestApp& app, auto&, auto&, auto&) {
         // The title sets this key to "2". With "1" as the only allowed text that is refused, and
         // neither the remaining defaults nor the owners are reached.
         app.GetGraphicsOptions().resolution_scale_x.EditConstraints().allowed_values = {"1"};
       },
       false, 0, {}, {"gpu.d3d12.render_target_path", "gpu.xenos.depth_bias_shader_offset"}},
      {"the keyboard-and-mouse owner",
       [](auto&, qel::SettingsRegistry& registry, auto&, std::vector<std::unique_ptr<Clash>>& clashes) {
         // This owner is third in OwnerProbes, so two are registered before it. The call list
         // stays empty because the mute and launcher steps come after the owner that fails.
         clashes.push_back(std::make_unique<Clash>("corvale_kbm", "mode"));
         ASSERT_TRUE(registry.Register(*clashes.back()));
       },
       false, 2, {}, all_defaults},
      {"the audio default, which is only logged",
       [](TestApp& app, auto&, Recorder& recorder, auto&) {
         // The recorder's entry now runs the real function after noting the call. With "false" as
         // the only allowed text its default of true is refused, which must leave one warning and
         // a configuration that still succeeds.
         recorder.real_mute_default = true;
         app.GetAudio().GetSettings().mute_unfocused.EditConstraints().allowed_values = {"false"};
       },
       true, 9, {"mute", "launcher"}, all_defaults, std::nullopt, true},
      {"the launcher",
       [](auto&, auto&, Recorder& recorder, auto&) {
         // The main settings register after the launcher step, so eight of the nine owners are
         // present when it fails.
         recorder.failures["launcher"] = Error{qel::kErrorIo, "launcher", 3};
       },
       false, 8, {"mute", "launcher"}, all_defaults, Error{qel::kErrorIo, "launcher", 3}},
      {"the title's main settings",
       [](auto&, qel::SettingsRegistry& registry, auto&, std::vector<std::unique_ptr<Clash>>& clashes) {
         // Takes the key of the ninth owner. The launcher has already run by then, so this case
         // has the same calls and owner count as the one before and differs in where its error
         // comes from.
         clashes.push_back(std::make_unique<Clash>("corvale", "fps"));
         ASSERT_TRUE(registry.Register(*clashes.back()));
       },
       false, 8, {"mute", "launcher"}, all_defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own registry, log capture and recorder in place of the fixture's, so
    // nothing registered or noted in one case is counted in the next.
    qel::testing::ScopedSettingsRegistry fresh;
    qel::testing::LogCapture lines;
    Recorder case_recorder;
    TitleModules case_modules = case_recorder.Modules();
    ScopedModules use(&case_modules);
    std::vector<std::unique_ptr<Clash>> clashes;
    TestApp app;
    c.arrange(app, *fresh, case_recorder, clashes);

    const Expected<void> configured = app.OnConfigure(*fresh);
    EXPECT_EQ(configured.has_value(), c.succeeds);
    if (c.error) {
      ASSERT_FALSE(configured);
      EXPECT_EQ(configured.error(), *c.error) << "returned unchanged";
    }

    const std::vector<const SettingBase*> probes = OwnerProbes();
    // With owners_registered at 2, indexes 0 and 1 must be found and 2 to 8 must not. This catches
    // an owner registered too late as well as one registered after the failure.
    for (size_t i = 0; i < probes.size(); ++i) {
      EXPECT_EQ(Registered(*fresh, *probes[i]), i < c.owners_registered) << probes[i]->GetName();
    }
    EXPECT_EQ(case_recorder.calls, c.calls);

    // Texts set for keys no owner declares yet reach the owners that come later.
    XenosProbe xenos;
    D3d12Probe d3d12;
    ASSERT_TRUE(fresh->Register(xenos));
    ASSERT_TRUE(fresh->Register(d3d12));
    for (const std::string& key : all_defaults) {
      Expected<SettingBase*> setting = fresh->Find(key);
      // The layer tells a built-in default from the value a setting was declared with, so a key
      // that exists but was not set by the title counts as not set.
      const bool set = setting && (*setting)->GetLayer() == qel::kLayerProgram;
      const bool expected = std::find(c.defaults_set.begin(), c.defaults_set.end(), key) != c.defaults_set.end();
      EXPECT_EQ(set, expected) << key;
    }
    // The values are compared only where all seven defaults went through; in the other cases some
    // of these settings still hold what they were declared with.
    if (!c.defaults_set.empty() && c.defaults_set.size() == all_defaults.size()) {
      EXPECT_EQ((*fresh->Find("gpu.resolution_scale_x"))->GetText(), "2");
      EXPECT_EQ((*fresh->Find("gpu.anisotropic_override"))->GetText(), "5");
      EXPECT_EQ(d3d12.render_target_path.Get(), "rtv");
      EXPECT_EQ(xenos.texture_cache_memory_limit_render_to_texture.Get(), 128);
    }
    EXPECT_EQ(lines.Count(qel::log::kWarning, {"corvale: focus: cannot default apu.mute_unfocused, "}),
              c.mute_warning ? 1 : 0);
  }
}

// The key bindings register once the input system runs; the configuration
// tells the registry their keys, so that the start's check of the command
// line takes them, and names a misspelt one with the nearest.
TEST_F(CorvaleAppTest, TheConfigurationKnowsTheKeyBindingsBeforeTheyRegister) {
  qel::testing::ScopedSettingsRegistry fresh;
  // One right key and one with a letter too many, both given before the application configures
  // itself. Only the second may be left as unknown, paired with the key nearest to it.
  fresh->ApplyCommandLine(qel::CLIArgList::FromArguments("corvale", {"--corvale_keys.rb=T", "--corvale_keys.rbb=T"}));
  TestApp app;
  ASSERT_TRUE(app.OnConfigure(*fresh));
  EXPECT_EQ(fresh->UnknownCommandLineKeys(false),
            (std::vector<qel::SettingsRegistry::UnknownKey>{{"corvale_keys.rbb", "corvale_keys.rb"}}));
}

// A binding the command line sets to a name of no key is refused before
// anything starts, as a misspelt setting is, each such name said with how
// keys are named; keys alone (or none) start.
TEST_F(CorvaleAppTest, ABindingNamingNoKeyOnTheCommandLineIsRefused) {
  // Each list is split at its commas, and a refused combination is quoted whole: "Shift+R,
  // Ctrl+Nope" yields "Ctrl+Nope", without the space before it and not just "Nope". The second
  // case also spreads the bad names over two bindings, which must both be reported in one go.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> refused;  // the names said, in order
  } cases[] = {
      {{"--corvale_keys.rb=NotAKey"}, {"NotAKey"}},
      {{"--corvale_keys.rb", "Shift+R, Ctrl+Nope", "--corvale_keys.a=Space,Blah"}, {"Ctrl+Nope", "Blah"}},
      {{"--corvale_keys.rb=Nope,T,Blah"}, {"Nope", "Blah"}},
      {{"--corvale_keys.rb=T,Shift+F1,WheelUp"}, {}},
      {{"--corvale_keys.rb="}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    qel::testing::ScopedSettingsRegistry fresh;
    TestApp app;
    const Expected<void> init = app.Init(qel::CLIArgList::FromArguments("corvale", c.arguments));
    if (c.refused.empty()) {
      EXPECT_TRUE(init) << init.error().message;
      continue;
    }
    ASSERT_FALSE(init);
    EXPECT_EQ(init.error().code, qel::app::kErrorCommandLine);
    const std::string& said = init.error().message;
    // The message has one line for each refused name and no newline at its end, so two names make
    // one newline, and 1 + 1 equals the two expected.
    EXPECT_EQ(static_cast<size_t>(std::count(said.begin(), said.end(), '\n')) + 1, c.refused.size()) << said;
    for (const std::string& name : c.refused) {
      // The name is searched together with its quotes, so a longer or shorter piece of the
      // argument would not match.
      EXPECT_NE(said.find(fmt::format("\"{}\" names no key. Keys are named A to Z", name)), std::string::npos) << said;
    }
    EXPECT_TRUE(said.starts_with("the command line sets corvale_keys.")) << said;
  }
}

TEST_F(CorvaleAppTest, TheAudioDefaultIsTheProgramsOwnValue) {
  TestApp app;
  focus::DefaultMuteUnfocused(app.GetAudio());
  EXPECT_TRUE(app.GetAudio().GetSettings().mute_unfocused.Get());
  EXPECT_EQ(app.GetAudio().GetSettings().mute_unfocused.GetLayer(), qel::kLayerProgram);
}

// The window says which game it is, by name and by the installed icon's
// picture: a round-cornered night-blue square, a gold C and a gold dot.
TEST_F(CorvaleAppTest, TheWindowIsNamedAfterTheGameAndHasItsIcon) {
  TestApp app;
  const qel::ui::WindowLook look = app.GetWindowLook();
  EXPECT_EQ(look.title, "Corvale");
  ASSERT_TRUE(look.icon);
  ASSERT_EQ(look.icon->width, 64);
  ASSERT_EQ(look.icon->height, 64);
  ASSERT_EQ(look.icon->rgba.size(), 64u * 64u * 4u);
  // The picture is stored row by row with four bytes a pixel, red, green, blue and alpha. Pixel
  // (44, 32) therefore starts at byte (32 * 64 + 44) * 4 = 8368. Coordinates must lie between 0
  // and 63, as nothing here checks them.
  const auto pixel = [&](int x, int y) {
    const uint8_t* p = look.icon->rgba.data() + (static_cast<size_t>(y) * 64 + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  const std::array<int, 4> gold{0xf2, 0xc1, 0x4e, 255};
  EXPECT_EQ(pixel(0, 0)[3], 0) << "the rounded corner is clear";
  EXPECT_EQ(pixel(44, 32), gold) << "the dot";
  EXPECT_EQ(pixel(14, 32), gold) << "the C's back";
  // Inside the C the pixel must be opaque, which rules out a hole through the icon, and dark with
  // more blue than red, which rules out the gold.
  const std::array<int, 4> hole = pixel(31, 32);
  EXPECT_EQ(hole[3], 255);
  EXPECT_LT(hole[0], 0x40) << "the sky inside the C";
  EXPECT_GT(hole[2], hole[0]);
}

TEST_F(CorvaleAppTest, InitialisationSetsTheModulesUpInOrder) {
  TestApp app;
  // A log folder named whole, in the system's own form.
#ifdef _WIN32
  const std::string logs = "C:\\Logs\\corvale";
#else
  const std::string logs = "/var/log/corvale";
#endif
  // Given as two arguments, the key and then its value, so the folder reaches the application as
  // text with no joining or quoting.
  ASSERT_TRUE(app.Init(qel::CLIArgList::FromArguments("corvale", {"--app.log_folder", logs})));
  // The first two names come from the configuration, which Init runs before it sets up the
  // modules. Keyboard and mouse come last, and theirs is the only one of the set-up operations
  // that can return an error.
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"mute", "launcher", "frame_stats", "cutscenes", "load_waits", "focus", "autoplay",
                                      "resume", "glyphs", "settings_menu", "kbm"}));
  // The two modules get different folders: autoplay the log folder from the command line, resume
  // the resolved user folder.
  EXPECT_EQ(recorder.autoplay_folder, logs);
  EXPECT_EQ(recorder.resume_folder, qel::GetPathSettings().user_folder.GetResolved());
  app.Shutdown();
}

TEST_F(CorvaleAppTest, InitialisationFailuresAreReturnedUnchanged) {
  const Error error{qel::kErrorIo, "no keys", 42};
  {
    qel::testing::ScopedSettingsRegistry fresh;
    TestApp app;
    // This failure strikes after the configuration but before the modules, so the two
    // configuration calls are present and nothing else is.
    app.InjectBaseFailure(qel::app::BaseOperation::kInit, error);
    const Expected<void> init = app.Init(args);
    ASSERT_FALSE(init);
    EXPECT_EQ(init.error(), error);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"mute", "launcher"})) << "no module is set up";
    EXPECT_EQ(log.Count(qel::log::kError, {"built-in defaults"}), 0) << "and nothing is checked";
    app.Shutdown();
  }
  // Both halves share the fixture's recorder; without this the two calls of the first half would
  // be added to the eleven counted below.
  recorder.calls.clear();
  {
    qel::testing::ScopedSettingsRegistry fresh;
    recorder.failures["kbm"] = error;
    TestApp app;
    const Expected<void> init = app.Init(args);
    ASSERT_FALSE(init);
    EXPECT_EQ(init.error(), error);
    // Eleven is the whole list of a successful start: mute, launcher and nine set-up operations.
    // The failing kbm step is the last of them and is itself noted.
    EXPECT_EQ(recorder.calls.size(), 11u) << "every module before it stays set up";
    // The failed start is remembered and becomes the exit code of the shutdown.
    EXPECT_EQ(app.Shutdown(), qel::app::kExitInitFailed);
  }
}

TEST_F(CorvaleAppTest, TheBuiltInDefaultsAreCheckedAgainstTheSettingsOfTheBackEnd) {
  struct Case {
    const char* backend;
    bool xenos;
    bool d3d12;
    const char* missing;  // null: no line
  };
  // The d3d12 key is expected only when the back end has exactly that name, while the xenos keys
  // are expected with any driver named here except "none". Missing names are listed in the order
  // in which the defaults are set. The resolution and anisotropy keys do not appear, as they are
  // found without either probe.
  const Case cases[] = {
      {"vulkan", false, false,
       "gpu.xenos.depth_bias_shader_offset, gpu.xenos.texture_cache_memory_limit_render_to_texture, "
       "gpu.xenos.precompile_hold_title"},
      {"d3d12", false, false,
       "gpu.d3d12.render_target_path, gpu.xenos.depth_bias_shader_offset, "
       "gpu.xenos.texture_cache_memory_limit_render_to_texture, gpu.xenos.precompile_hold_title"},
      {"vulkan", true, false, nullptr},
      {"d3d12", true, false, "gpu.d3d12.render_target_path"},
      {"d3d12", true, true, nullptr},
      {"d3d1", true, false, nullptr},  // exactly "d3d12" only
      {"none", false, false, nullptr},  // no driver: none declares its settings
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.backend << " " << c.xenos << c.d3d12);
    qel::testing::ScopedSettingsRegistry fresh;
    qel::testing::LogCapture lines;
    XenosProbe xenos;
    D3d12Probe d3d12;
    // The probes have to register before Init, because the check runs within it and looks at the
    // owners present at that moment.
    if (c.xenos) {
      ASSERT_TRUE(fresh->Register(xenos));
    }
    if (c.d3d12) {
      ASSERT_TRUE(fresh->Register(d3d12));
    }
    TestApp app;
    app.Graphics().SetBackendNameForTesting(c.backend);
    ASSERT_TRUE(app.Init(args)) << "the check never fails the initialisation";
    // With nothing missing the text shrinks to a short fragment that must occur zero times, so a
    // complaint in other words but with the same opening is caught too.
    const std::string line = c.missing ? fmt::format(
                                             "corvale: built-in defaults name settings this runtime does not have: {}. "
                                             "The runtime is probably older than this program expects; update it",
                                             c.missing)
                                       : "built-in defaults";
    EXPECT_EQ(lines.Count(qel::log::kError, {line}), c.missing ? 1 : 0);
    // Counts by the shared fragment alone, so a second line naming other keys would raise the
    // count to 2 even though the full line above matches once.
    EXPECT_EQ(lines.Count(qel::log::kError, {"built-in defaults"}), c.missing ? 1 : 0) << "one line for all";
    app.Shutdown();
  }
}

TEST_F(CorvaleAppTest, TheLaunchChainStopsAtTheFirstFailingStep) {
  const std::vector<std::string> chain = {"autoplay_launch", "resume_launch", "glyphs_launch",
                                          "kbm_bind",        "menu_launch",   "quit_launch"};
  struct Case {
    const char* failing;  // null: none; "base": the runtime's own launch
    // Includes the failing step: menu_launch is fifth in the chain, so 5 names are expected. The
    // runtime's own launch comes before the chain, so its failure leaves 0.
    size_t calls;         // how much of the chain runs
  };
  // resume_launch and kbm_bind have no case of their own because those operations return nothing
  // and so cannot stop the chain.
  const Case cases[] = {{nullptr, 6},       {"base", 0},        {"autoplay_launch", 1},
                        {"glyphs_launch", 3}, {"menu_launch", 5}, {"quit_launch", 6}};
  const Error error{qel::kErrorFailed, "refused", 99};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing ? c.failing : "none");
    qel::testing::ScopedSettingsRegistry fresh;
    Recorder case_recorder;
    if (c.failing && std::string(c.failing) != "base") case_recorder.failures[c.failing] = error;
    TitleModules case_modules = case_recorder.Modules();
    ScopedModules use(&case_modules);
    TestApp app;
    // Arranged before Init but aimed at the launch, so Init still has to succeed.
    if (c.failing && std::string(c.failing) == "base") app.InjectBaseFailure(qel::app::BaseOperation::kTitleLaunch, error);
    ASSERT_TRUE(app.Init(args));
    // Drops the names noted by Init, so that what remains can be compared with the start of the
    // chain.
    case_recorder.calls.clear();
    const Expected<void> launched = app.LaunchTitle();
    if (c.failing) {
      ASSERT_FALSE(launched);
      EXPECT_EQ(launched.error(), error);
    } else {
      EXPECT_TRUE(launched);
    }
    EXPECT_EQ(case_recorder.calls, std::vector<std::string>(chain.begin(), chain.begin() + c.calls));
    app.Shutdown();
  }
}

TEST_F(CorvaleAppTest, ATitleExitClosesTheProgramOnlyWhenTheQuitModuleSaysSo) {
  for (bool close : {true, false}) {
    SCOPED_TRACE(close);
    qel::testing::ScopedSettingsRegistry fresh;
    qel::testing::LogCapture lines;
    recorder.calls.clear();
    recorder.close_app = close;
    TestApp app;
    ASSERT_TRUE(app.Init(args));
    ASSERT_TRUE(app.LaunchTitle());
    // The launch noted its own steps; from here on only the end of the title is recorded.
    recorder.calls.clear();
    app.EndTitle(qel::kernel::TitleExitReason::kTerminated);
    // Autoplay stops first and the question is asked afterwards, whatever the answer will be.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"autoplay_stop", "quit_should_close"}));
    EXPECT_EQ(recorder.exit_reasons.back(), qel::kernel::TitleExitReason::kTerminated);
    // True for both answers, so it cannot tell the two paths apart; the log line counted next does
    // that.
    EXPECT_TRUE(app.IsStopRequested()) << "closing, or the runtime's own handling of the end";
    EXPECT_EQ(lines.Count(qel::log::kInfo, {"app: corvale: the title ended (reason 1)"}), close ? 0 : 1)
        << "the runtime's handling runs only when the program is not closed";
    EXPECT_EQ(app.Shutdown(), 0);
  }
}

TEST_F(CorvaleAppTest, ShutdownStopsAutoplayThenKeyboardAndMouse) {
  TestApp app;
  ASSERT_TRUE(app.Init(args));
  recorder.calls.clear();
  EXPECT_EQ(app.Shutdown(), 0);
  // No title was launched, and both modules are stopped all the same: shutdown follows the
  // initialisation and not a running title.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"autoplay_stop", "kbm_stop"}));
}

// Notes which module put each entry into the pad-filter chain and the
// listener lists: after each module operation, the entries not seen before
// are that module's.
class ListOwners {
 public:
  // `operation`, noting afterwards what it added under `module`.
  template <class Signature>
  std::function<Signature> Watch(const char* module, std::function<Signature> operation) {
    // The wrapper captures this object by pointer, so it must outlive the table that holds the
    // wrapper. The wrapped operation is copied in, which lets the caller assign the result over
    // the same table entry.
    return [this, module, operation](auto&&... args) {
      // Noting from a destructor happens after the operation has produced its result, and works
      // alike for operations that return nothing and those that return an Expected.
      struct NoteAfter {
        ListOwners& owners;
        const char* module;
        ~NoteAfter() { owners.Note(module); }
      } note{*this, module};
      return operation(std::forward<decltype(args)>(args)...);
    };
  }

  // The modules that own `entries`, in their order.
  template <class Entry>
  std::vector<std::string> Of(std::span<const Entry> entries) const {
    std::vector<std::string> names;
    for (Entry entry : entries) {
      // Entries are function pointers of several types; turning them into integers allows one list
      // to hold them all. An entry that no watched operation was seen to add shows up as "?".
      auto owner = std::find_if(owners_.begin(), owners_.end(),
                                [&](const auto& known) { return known.first == reinterpret_cast<uintptr_t>(entry); });
      names.push_back(owner == owners_.end() ? "?" : owner->second);
    }
    return names;
  }

 private:
  template <class Entry>
  void NoteEntries(std::span<const Entry> entries, const char* module) {
    for (Entry entry : entries) {
      const uintptr_t key = reinterpret_cast<uintptr_t>(entry);
      // The first module to be noted for an entry keeps it, so noting the lists again after every
      // later operation changes nothing for entries already known.
      if (std::none_of(owners_.begin(), owners_.end(), [&](const auto& known) { return known.first == key; })) {
        owners_.emplace_back(key, module);
      }
    }
  }
  void Note(const char* module) {
    NoteEntries(GetPadFilters(), module);
    NoteEntries(dialog_ops::GetListeners(), module);
    NoteEntries(std::span(game_state::GetTickListeners()), module);
    NoteEntries(std::span(game_state::GetMapListeners()), module);
  }

  std::vector<std::pair<uintptr_t, std::string>> owners_;
};

// The title's own modules, launched twice in one process.
class TitleModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::app::testing::UseNoVideo();
    ::setenv("HOME", home.path().string().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    // The comment and the blank line are not commands, so this script has two, "press a" and "wait
    // 1"; the test looks for that number in the log.
    qel::testing::WriteFile(home / "script.txt", "# test\npress a\n\nwait 1\n");
    // Set directly at the command line's layer, because the test starts the application with no
    // arguments.
    ASSERT_TRUE(GetSettings().autoplay.SetText(qel::kLayerCommandLine, (home / "script.txt").string()));
    ASSERT_TRUE(GetSettings().resume_on_launch.SetText(qel::kLayerCommandLine, "true"));
  }
  // These settings live in the process and not in the fixture, so without the resets a later test
  // would find autoplay and resume still switched on.
  void TearDown() override {
    GetSettings().autoplay.Reset();
    GetSettings().resume_on_launch.Reset();
    qel::GetPathSettings().user_folder.Reset();
    qel::GetPathSettings().cache_folder.Reset();
  }

  // Declared first and so destroyed last, after the log capture and the registry.
  qel::testing::TempFolder home;
  qel::testing::ScopedSettingsRegistry registry;
  qel::testing::LogCapture log;
};

TEST_F(TitleModulesTest, ASecondLaunchAddsNoFilterOrListenerTwice) {
  // The filter and listener lists belong to the process. If an earlier test has filled them, the
  // first watched operation would be credited with every entry, so the checks by owner run only
  // when the filter chain starts out empty.
  const bool fresh_process = GetPadFilters().empty();
  ListOwners owners;
  // Wraps the real operations. One that is not watched is not noted by name: whatever it added
  // would be credited to the next watched operation, so a module that starts adding entries
  // elsewhere needs a Watch there too.
  TitleModules watched = DefaultTitleModules();
  watched.load_waits_init = owners.Watch("load waits", watched.load_waits_init);
  watched.focus_init = owners.Watch("focus", watched.focus_init);
  watched.kbm_init = owners.Watch("kbm", watched.kbm_init);
  watched.autoplay_launch = owners.Watch("autoplay", watched.autoplay_launch);
  watched.resume_launch = owners.Watch("resume", watched.resume_launch);
  watched.glyphs_launch = owners.Watch("glyphs", watched.glyphs_launch);
  watched.settings_menu_launch = owners.Watch("menu", watched.settings_menu_launch);
  watched.quit_launch = owners.Watch("quit", watched.quit_launch);
  ScopedModules use(&watched);
  TestApp app;
  ASSERT_TRUE(app.Init(qel::CLIArgList::FromArguments("corvale", {})));
  ASSERT_TRUE(app.LaunchTitle());
  EXPECT_TRUE(autoplay::IsActive());
  EXPECT_TRUE(kbm::IsBoundToGuest());
  EXPECT_EQ(log.Count(qel::log::kInfo, {"autoplay: running", "(2 commands)"}), 1);
  // The getters hand out views of the live lists. Copies are needed here, since a view would
  // follow any change and the comparison after the second launch would compare a list with itself.
  const std::vector<PadFilter> filters(GetPadFilters().begin(), GetPadFilters().end());
  const std::vector<dialog_ops::Listener> dialog_listeners(dialog_ops::GetListeners().begin(),
                                                           dialog_ops::GetListeners().end());
  const auto pause_listeners = game_state::GetTickListeners();
  const auto map_listeners = game_state::GetMapListeners();
  if (fresh_process) {
    // The order of the chain is not simply that of adding: kbm is noted during Init and autoplay
    // only at launch, yet autoplay stands first.
    EXPECT_EQ(owners.Of(GetPadFilters()),
              (std::vector<std::string>{"autoplay", "kbm", "resume", "glyphs", "menu", "quit"}));
    EXPECT_EQ(owners.Of(dialog_ops::GetListeners()), (std::vector<std::string>{"resume", "glyphs", "menu", "quit"}));
    EXPECT_EQ(owners.Of(std::span(pause_listeners)), (std::vector<std::string>{"focus", "resume"}));
    EXPECT_EQ(owners.Of(std::span(map_listeners)), (std::vector<std::string>{"load waits", "resume", "menu"}));
  }

  // The second launch ends the first title, which stops autoplay.
  ASSERT_TRUE(app.LaunchTitle());
  EXPECT_TRUE(autoplay::IsActive()) << "and starts it again";
  // Equal vectors mean the same entries, in the same order and number, so this fails on a
  // duplicate and also on a filter that was removed and added again at another place.
  EXPECT_EQ(std::vector<PadFilter>(GetPadFilters().begin(), GetPadFilters().end()), filters);
  EXPECT_EQ(std::vector<dialog_ops::Listener>(dialog_ops::GetListeners().begin(), dialog_ops::GetListeners().end()),
            dialog_listeners);
  EXPECT_EQ(game_state::GetTickListeners(), pause_listeners);
  EXPECT_EQ(game_state::GetMapListeners(), map_listeners);

  // Ending the title stops autoplay without a shutdown; the keyboard bindings are checked only
  // after Shutdown, which is what releases them.
  app.EndTitle(qel::kernel::TitleExitReason::kExited);
  EXPECT_FALSE(autoplay::IsActive());
  EXPECT_EQ(app.Shutdown(), 0);
  EXPECT_EQ(kbm::GetBindings(), nullptr) << "released at shutdown";
}

}  // namespace
}  // namespace corvale
