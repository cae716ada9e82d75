#pragma once

// The application's systems as the title reaches them through App: graphics,
// UI, input and audio. Each is an interface with the runtime's stand-in
// behind it; every system owns a settings section that the application
// registers while it configures itself.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app/graphics_system.h"
#include "runtime/app/input_capture.h"
#include "runtime/app/key_names.h"
#include "runtime/app/module_host.h"
#include "runtime/app/plugin_loader.h"
#include "runtime/base/setting.h"
#include "runtime/base/error.h"
#include "runtime/base/settings.h"

namespace qel::gpu {

// The GPU plug-in a start loads unless gpu.driver names another: on Windows
// Direct3D 12, the system's own graphics interface (and the one the system
// check judges the machine by); elsewhere Vulkan, which Direct3D 12 runs over
// there.
#if defined(_WIN32)
inline constexpr std::string_view kDefaultGraphicsDriver = "d3d12";
#else
inline constexpr std::string_view kDefaultGraphicsDriver = "vulkan";
#endif

// The runtime's graphics options, section "gpu". The graphics system hands
// their values to drivers as GraphicsSettings.
class GraphicsOptions final : public SettingOwner {
 public:
  GraphicsOptions();
  ~GraphicsOptions() override;

  Setting<int32_t> resolution_scale_x;
  Setting<int32_t> resolution_scale_y;
  Setting<int32_t> anisotropic_override;
  // The GPU plug-in to load: qelgpu-xenos-<name> beside the program.
  Setting<std::string> driver;
};

}  // namespace qel::gpu

namespace qel::ui {
struct UIEvent;
}

namespace qel::hid {

// The runtime's input options, section "hid".
class InputSettings final : public SettingOwner {
 public:
  InputSettings();
  ~InputSettings() override;

  // The runtime's own feeding of keyboard and mouse into the pad.
  Setting<bool> mnk_mode;
  Setting<bool> mnk_mouse;
  // The pad plug-in to load: qelhid-<name> beside the program.
  Setting<std::string> driver;
};

class IInputDriver;
struct PadDeviceInfo;
struct PadCapabilities;
struct PadVibration;

// One key binding that a module declares: its name (the setting's name),
// its default keys and its help text.
struct KeyBindingRow {
  std::string_view name;
  std::string_view default_keys;
  std::string_view help;
};

// A set of key bindings kept by the input system: a settings section with
// one text setting per binding, in the order of the rows.
class KeyBindingSet final : public SettingOwner {
 public:
  KeyBindingSet(std::string_view section, std::span<const KeyBindingRow> rows);
  ~KeyBindingSet() override;

  size_t GetCount() const { return bindings_.size(); }
  // The keys of binding i as its setting holds them now.
  std::string GetKeys(size_t i) const { return bindings_[i]->Get(); }
  // Replaces `inputs` with the inputs binding i's keys stand for now (none
  // for an index past the end).
  void GetInputs(size_t i, std::vector<BindingInput>& inputs) const;
  // A number that moves on every applied edit of any binding.
  uint64_t GetGeneration() const;
  // One line per binding: "section.name = keys", the keys as they are read, and the
  // names nothing knows marked as ignored.
  std::vector<std::string> Describe() const;
  // The set takes no more key events.
  void Close();
  bool IsClosed() const { return closed_; }

 private:
  std::vector<std::unique_ptr<Setting<std::string>>> bindings_;
  bool closed_ = false;
};

// What one pad reports: the buttons word uses the XInput button bits.
struct PadState {
  static constexpr uint16_t kButtonA = 0x1000;
  uint16_t buttons = 0;
  uint8_t left_trigger = 0;
  uint8_t right_trigger = 0;
  int16_t thumb_lx = 0;
  int16_t thumb_ly = 0;
  int16_t thumb_rx = 0;
  int16_t thumb_ry = 0;
};

// Mouse motion in window counts and wheel notches (above 0 up).
struct MouseMotion {
  int32_t dx = 0;
  int32_t dy = 0;
  int32_t wheel = 0;
};

// The pointer's place in window pixels.
struct PointerPosition {
  float x = 0.0f;
  float y = 0.0f;
};

// Pointer modes: the pointer moves freely, or is hidden and held in the
// window with only relative motion reported.
inline constexpr uint32_t kPointerFree = 0;
inline constexpr uint32_t kPointerLocked = 2;

class IInputSystem {
 public:
  virtual ~IInputSystem() = default;
  virtual InputSettings& GetSettings() = 0;
  // A key or mouse button (Windows virtual-key code) is held. 16, 17 and 18
  // answer for either Shift, Ctrl or Alt key.
  virtual bool IsKeyDown(uint16_t virtual_key) const = 0;
  // The held modifiers: BindingInput::kModShift, kModCtrl, kModAlt.
  virtual uint8_t GetModifiers() const = 0;
  // Mouse button 0 primary, 1 secondary, 2 middle, 3 and 4 the side buttons.
  virtual bool IsMouseButtonDown(uint32_t button) const = 0;
  // The motion and wheel notches since the last call.
  virtual MouseMotion TakeMouseMotion() = 0;
  virtual void SetPointerMode(uint32_t mode) = 0;
  virtual uint32_t GetPointerMode() const = 0;
  // The state of pad `user` (0 to 3); kErrorPadDisconnected when no pad is there.
  virtual Expected<PadState> GetPadState(uint32_t user) = 0;
  // Creates a binding set over the rows; the caller registers and owns it.
  virtual std::unique_ptr<KeyBindingSet> CreateKeyBindingSet(std::string_view section,
                                                             std::span<const KeyBindingRow> rows) = 0;
  // A capture of the next key, mouse button or wheel notch (see
  // input_capture.h); the caller starts, polls and destroys it.
  virtual std::unique_ptr<IInputCapture> BeginInputCapture(const InputCaptureOptions& options) = 0;
  // The key name of a captured input of kind 0 or 1 as key bindings write it
  // ("F", "Shift+F", "LMB", "WheelUp"); empty for any other kind.
  virtual std::string GetCapturedInputName(const CapturedInput& input) const = 0;
  // Sets the motor speeds of pad `user`; kErrorPadDisconnected without one.
  virtual Expected<void> SetVibration(uint32_t user, const PadVibration& vibration) = 0;
  // The virtual-key code of a key or mouse button name as key bindings write
  // it ("W", "Space", "LMB", any letter case); 0 for a name nothing knows.
  virtual uint16_t GetKeyCode(std::string_view name) const = 0;
  // Where the window's last mouse event left the pointer.
  virtual PointerPosition GetPointerPosition() const = 0;
  // The entry of the window's keyboard and mouse events (keys, buttons,
  // moves, wheel, focus loss): an event handed here on the UI thread takes
  // the path of a real one, through the UI system's listeners into the
  // input state.
  virtual void HandleWindowInputEvent(const ui::UIEvent& event) = 0;
};

}  // namespace qel::hid

namespace qel::apu {

// The runtime's audio options, section "apu".
class AudioSettings final : public SettingOwner {
 public:
  AudioSettings();
  ~AudioSettings() override;

  Setting<bool> mute_unfocused;
};

class IAudioSystem {
 public:
  virtual ~IAudioSystem() = default;
  virtual AudioSettings& GetSettings() = 0;
};

}  // namespace qel::apu

namespace qel::ui {
class IUISystem;
}

namespace qel::app {

// Why the graphics driver the player chose could not run.
struct GraphicsDriverFailure {
  std::string driver;            // the gpu.driver value tried ("vulkan")
  std::filesystem::path plugin;  // the plug-in file
  std::string reason;
  // The plug-in file itself failed (missing, or not loadable as the
  // program's plug-in): the program's install is damaged, not the system's
  // graphics driver.
  bool plugin_damaged = false;
  bool plugin_missing = false;  // of those: no file at `plugin`
};

// Why the pad driver that hid.driver names could not run because of a file
// of the program's own: its plug-in file (missing, or not loadable as the
// program's plug-in), or a file of the program's that the driver's start
// could not use (ProgramFileError: the library beside the plug-in). The
// program's install is damaged. A driver whose start fails otherwise (the
// system lacks what it reads pads with) is no such failure: the game runs
// without pads, and the log says why.
struct PadPluginFailure {
  std::string driver;            // the hid.driver value tried ("xinput")
  std::filesystem::path plugin;  // the program's file: the plug-in, or the one its driver opens
  std::string reason;
  bool plugin_missing = false;   // no file at `plugin`
};

// The graphics system: it loads the GPU plug-in that gpu.driver names and
// runs its driver. When that plug-in or its driver fails, it runs none and
// keeps the failure: the "null" driver, which draws nothing, runs only when
// the player chose it (gpu.driver, or UseNullDriver once told of the
// failure). Without a driver there are no frames and no statistics.
class GraphicsSystem final : public gpu::IGraphicsSystem {
 public:
  // The driver that runs the title without drawing anything.
  static constexpr std::string_view kNullDriver = "null";
  // The settings sections of the graphics plug-ins: the one they share and
  // one per back end. Those of a plug-in not loaded in a run are no typos.
  static const std::vector<std::string>& PluginSections();

  GraphicsSystem();
  ~GraphicsSystem() override;

  // Loads the plug-in "qelgpu-xenos-<gpu.driver>.so" from `plugin_folder`
  // (empty: the program's folder), creates its driver, initialises it with
  // the registry (which registers the driver's settings owners) and hands it
  // the UI system's window, when there is one. A failure is logged and kept
  // (GetDriverFailure); no other driver is tried. Runs once.
  void Start(SettingsRegistry& registry, const ui::IUISystem& ui, const std::filesystem::path& plugin_folder = {});
  // Why the chosen driver could not run; none when it runs or before Start.
  const std::optional<GraphicsDriverFailure>& GetDriverFailure() const { return failure_; }
  // Runs the null driver in place of a chosen one that failed, once the
  // player has chosen to go on without a picture. Only after such a Start.
  Expected<void> UseNullDriver();
  // Shuts the driver down and destroys it, then the plug-in modules. The
  // title must have let go of the driver first.
  void Stop();
  // Registers the settings of every graphics driver that gpu.driver allows
  // in `registry`: each plug-in is loaded and its driver initialised, which
  // opens no device and draws nothing; a section that an earlier driver
  // registered is not registered twice. Plug-ins that cannot be loaded are
  // left out. For the usage text; only before Start. Stop releases them.
  void RegisterDriverSettings(SettingsRegistry& registry, const std::filesystem::path& plugin_folder = {});

  // The values drivers follow, as the options hold them now.
  gpu::GraphicsSettings& GetSettings() override;
  gpu::GraphicsOptions& GetOptions() { return options_; }
  bool HasDriver() const override { return driver_ != nullptr; }
  std::string GetBackendName() const override;
  gpu::FrameStats GetFrameStats() override;
  gpu::PipelinePrecompileProgress GetPipelinePrecompileProgress() override;
  void ReleaseTitleHold() override;
  gpu::DeviceInfo GetDeviceInfo() override;
  gpu::StorageInfo GetStorageInfo() override;
  bool IsShaderStorageAvailable() override;
  // The loaded driver, or null.
  gpu::IXenosGraphicsDriver* GetDriver() const { return driver_; }
  // Presents one UI frame through the driver: the window's size goes to the
  // driver when it changed, then the frame begins, `draw_data` is drawn over
  // the guest's picture and the frame ends. False, with nothing drawn, when
  // there is no driver or it cannot present (no presentation, an empty
  // window). UI thread.
  bool PresentFrame(ImDrawData& draw_data, uint32_t width, uint32_t height);
  // For tests: the driver the system hands its calls to (not owned; null
  // for none). Only before Start or after Stop.
  void AttachDriverForTesting(gpu::IXenosGraphicsDriver* driver) { driver_ = driver; }

  // For tests of code that depends on the back end's name.
  void SetBackendNameForTesting(std::string name) { backend_ = std::move(name); }

 private:
  // `plugin_failed`: the failure is the plug-in file's (loading it, or its
  // driver's creation), not the driver's start.
  Expected<void> LoadDriver(std::string_view name, const std::filesystem::path& path, bool& plugin_failed);
  std::filesystem::path PluginPath(std::string_view name) const;

  gpu::GraphicsOptions options_;
  gpu::GraphicsSettings settings_;
  std::string backend_ = "none";
  // What Start was given, for UseNullDriver.
  SettingsRegistry* registry_ = nullptr;
  const ui::IUISystem* ui_ = nullptr;
  std::filesystem::path plugin_folder_;
  std::optional<GraphicsDriverFailure> failure_;
  ModuleHost host_;
  std::unique_ptr<PluginLoader> loader_;
  std::unique_ptr<IDriver> owned_driver_;
  gpu::IXenosGraphicsDriver* driver_ = nullptr;
  // The drivers RegisterDriverSettings initialised, each over a registry of
  // its own, and the sections they lent `registry`.
  struct DescribedDriver {
    // Gone after the driver.
    std::unique_ptr<SettingsRegistry> own;
    std::unique_ptr<IDriver> driver;
    std::vector<SettingOwner*> lent;
    SettingsRegistry* registry = nullptr;
  };
  std::vector<DescribedDriver> described_drivers_;
  bool started_ = false;
  // The window size the driver was last told; 0 x 0 before any.
  uint32_t surface_width_ = 0;
  uint32_t surface_height_ = 0;

  static constexpr uint64_t kStatsIntervalNs = 250'000'000;
  std::mutex stats_lock_;
  gpu::FrameStats stats_;
  uint64_t last_sample_ns_ = 0;
  uint64_t last_sample_swaps_ = 0;
};

// The input system: it loads the pad plug-in that hid.driver names and hands
// its pads to the title. Without a driver (before Start, or when the plug-in
// fails) every pad reads as disconnected, unless a test connects a fake one.
class InputSystem final : public hid::IInputSystem {
 public:
  static constexpr uint32_t kPadCount = 4;

  InputSystem();
  ~InputSystem() override;

  // Loads "qelhid-<hid.driver>.so" from `plugin_folder` (empty: the program's
  // folder), creates its input driver and initialises it. Failures are
  // logged and leave the system without a driver; one of the plug-in file is
  // kept (GetPluginFailure). Runs once.
  void Start(SettingsRegistry& registry, const std::filesystem::path& plugin_folder = {});
  // Why the pad driver's plug-in file could not be used; none when it was,
  // or before Start.
  const std::optional<PadPluginFailure>& GetPluginFailure() const { return plugin_failure_; }
  // Shuts the driver down and destroys it, then the plug-in modules.
  void Stop();
  // The loaded driver, or null.
  hid::IInputDriver* GetDriver() const { return driver_; }

  // The driver's pads, their capabilities and vibration; without a driver no
  // pads and kErrorPadDisconnected.
  std::vector<hid::PadDeviceInfo> GetDevices() const;
  Expected<hid::PadCapabilities> GetCapabilities(uint32_t user);
  // A fake pad keeps what it was last set to (GetFakeVibration).
  Expected<void> SetVibration(uint32_t user, const hid::PadVibration& vibration) override;

  hid::InputSettings& GetSettings() override { return settings_; }
  std::unique_ptr<hid::KeyBindingSet> CreateKeyBindingSet(std::string_view section,
                                                          std::span<const hid::KeyBindingRow> rows) override;
  Expected<hid::PadState> GetPadState(uint32_t user) override;

  bool IsKeyDown(uint16_t virtual_key) const override;
  uint8_t GetModifiers() const override;
  bool IsMouseButtonDown(uint32_t button) const override;
  hid::MouseMotion TakeMouseMotion() override;
  void SetPointerMode(uint32_t mode) override { pointer_mode_.store(mode, std::memory_order_relaxed); }
  uint32_t GetPointerMode() const override { return pointer_mode_.load(std::memory_order_relaxed); }

  // What the window tells: keys by virtual-key code, mouse buttons 0-4,
  // relative motion and wheel notches. Any thread.
  void FeedKey(uint16_t virtual_key, bool down);
  void FeedMouseButton(uint32_t button, bool down);
  void FeedMouseMotion(int32_t dx, int32_t dy);
  void FeedWheel(int32_t notches);
  // Lets go of every key and button (the window lost the focus).
  void ReleaseAll();
  // One window event into the state above (keys, buttons with the pointer's
  // place, moves, wheel notches, focus loss); other kinds change nothing.
  void FeedEvent(const ui::UIEvent& event);

  uint16_t GetKeyCode(std::string_view name) const override;
  hid::PointerPosition GetPointerPosition() const override;
  // Hands the event to the handler the application set (its path for real
  // events), or without one feeds it straight into the state.
  void HandleWindowInputEvent(const ui::UIEvent& event) override;
  // Where HandleWindowInputEvent sends events; empty: FeedEvent.
  void SetWindowInputHandler(std::function<void(const ui::UIEvent&)> handler);

  // For tests: pad `user` reads as `state`, or as disconnected for none.
  void SetFakePad(uint32_t user, std::optional<hid::PadState> state);

  std::unique_ptr<hid::IInputCapture> BeginInputCapture(const hid::InputCaptureOptions& options) override;
  std::string GetCapturedInputName(const hid::CapturedInput& input) const override;
  // For tests: the motor speeds last set on fake pad `user` (left, right),
  // with the number of times they were set.
  struct FakeVibration {
    uint16_t left = 0;
    uint16_t right = 0;
    uint32_t count = 0;
  };
  FakeVibration GetFakeVibration(uint32_t user) const;

 private:
  // The driver's device id of pad `user`, or none.
  std::optional<uint64_t> DeviceOf(uint32_t user) const;

  hid::InputSettings settings_;
  // One bit per virtual-key code.
  std::array<std::atomic<uint64_t>, 4> keys_{};
  std::atomic<int32_t> motion_dx_{0};
  std::atomic<int32_t> motion_dy_{0};
  std::atomic<int32_t> wheel_{0};
  std::atomic<uint32_t> pointer_mode_{hid::kPointerFree};
  std::atomic<uint64_t> pointer_position_{0};  // the two floats' bits, x low
  mutable std::mutex handler_lock_;
  std::function<void(const ui::UIEvent&)> window_input_handler_;
  mutable std::mutex pads_lock_;
  std::optional<hid::PadState> pads_[kPadCount];
  FakeVibration fake_vibration_[kPadCount];
  std::shared_ptr<InputCaptureHub> capture_hub_ = std::make_shared<InputCaptureHub>();
  ModuleHost host_;
  std::unique_ptr<PluginLoader> loader_;
  std::unique_ptr<IDriver> owned_driver_;
  hid::IInputDriver* driver_ = nullptr;
  std::optional<PadPluginFailure> plugin_failure_;
  bool started_ = false;
};

class AudioSystem final : public apu::IAudioSystem {
 public:
  apu::AudioSettings& GetSettings() override { return settings_; }

 private:
  apu::AudioSettings settings_;
};

}  // namespace qel::app
