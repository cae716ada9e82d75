/*
 * Declares the options of graphics, input and audio, and runs the graphics and input systems on
 * drivers that come from plug-ins. Both systems follow one path: the driver option gives a file
 * name, a PluginLoader loads it and creates the driver, the driver is initialised with a
 * DriverContext, and only then does driver_ point to it. Later calls are forwarded to driver_, or
 * answered with an empty result or an error while there is none. The input system also keeps key,
 * mouse and pointer state fed by window events, and fake pads that take precedence over real ones.
 * Stop undoes this in reverse: drivers first, then the loader.
 */
#include "runtime/app/systems.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "runtime/app/app_log.h"
#include "runtime/app/driver_context.h"
#include "runtime/app/input_driver.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/clock.h"
#include "runtime/base/paths.h"

namespace qel::gpu {

GraphicsOptions::GraphicsOptions()
    : SettingOwner("gpu"),
      resolution_scale_x(*this, "resolution_scale_x", 1, "Horizontal draw-resolution scale of the guest's frames"),
      resolution_scale_y(*this, "resolution_scale_y", 1, "Vertical draw-resolution scale of the guest's frames"),
      anisotropic_override(*this, "anisotropic_override", -1,
                           "Anisotropic filtering: -1 the game's own choice, 0 off, 1 to 5 for 1x to 16x"),
      driver(*this, "driver", std::string(kDefaultGraphicsDriver),
             "The GPU plug-in to run the game's graphics with: vulkan, d3d12 (Direct3D 12) or null (no picture)") {
  // These names also become part of the plug-in file names, and RegisterDriverSettings walks this
  // list to find the drivers to describe.
  driver.EditConstraints().allowed_values = {"vulkan", "d3d12", "null"};
  driver.EditConstraints().apply_timing = kApplyAfterRestart;
  resolution_scale_x.EditConstraints().SetRange(1.0, 3.0);
  resolution_scale_y.EditConstraints().SetRange(1.0, 3.0);
  anisotropic_override.EditConstraints().SetRange(-1.0, 5.0);
}

GraphicsOptions::~GraphicsOptions() = default;

}  // namespace qel::gpu

namespace qel::hid {

InputSettings::InputSettings()
    : SettingOwner("hid"),
      mnk_mode(*this, "mnk_mode", false, "Feed the keyboard into the game's pad"),
      mnk_mouse(*this, "mnk_mouse", false, "Feed the mouse into the game's right stick"),
      driver(*this, "driver", "xinput", "The pad plug-in to read the controllers with") {
  driver.EditConstraints().allowed_values = {"xinput"};
  driver.EditConstraints().apply_timing = kApplyAfterRestart;
}

InputSettings::~InputSettings() = default;

// Makes one string setting per row, in the order of the rows, so the index that GetInputs takes is
// the row's index.
KeyBindingSet::KeyBindingSet(std::string_view section, std::span<const KeyBindingRow> rows) : SettingOwner(section) {
  bindings_.reserve(rows.size());
  for (const KeyBindingRow& row : rows) {
    bindings_.push_back(
        std::make_unique<Setting<std::string>>(*this, row.name, std::string(row.default_keys), row.help));
  }
}

KeyBindingSet::~KeyBindingSet() = default;

void KeyBindingSet::Close() { closed_ = true; }

// Parses the setting's text on each call. An index past the last binding empties the list, so the
// caller never keeps the inputs of an earlier call.
void KeyBindingSet::GetInputs(size_t i, std::vector<BindingInput>& inputs) const {
  if (i >= bindings_.size()) {
    inputs.clear();
    return;
  }
  inputs = ParseBindingKeys(bindings_[i]->Get());
}

// Compare the result for inequality with an earlier one: it tells that some binding changed, not
// which.
uint64_t KeyBindingSet::GetGeneration() const {
  // Each binding's generation only grows, so their sum moves on every edit.
  uint64_t sum = 0;
  for (const auto& binding : bindings_) sum += binding->GetGeneration();
  return sum;
}

// Gives one line per binding in row order, with the names that the parser set aside as unknown at
// the end, as in "name = A, B [ignored: xyz]".
std::vector<std::string> KeyBindingSet::Describe() const {
  std::vector<std::string> lines;
  lines.reserve(bindings_.size());
  for (const auto& binding : bindings_) {
    std::vector<std::string> unknown;
    std::string line = std::string(binding->GetName()) + " =";
    for (const BindingInput& input : ParseBindingKeys(binding->Get(), &unknown)) {
      line += (line.back() == '=' ? " " : ", ") + DescribeBindingInput(input);
    }
    if (line.back() == '=') line += " (none)";
    for (const std::string& name : unknown) line += " [ignored: " + name + "]";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace qel::hid

namespace qel::apu {

AudioSettings::AudioSettings()
    : SettingOwner("apu"), mute_unfocused(*this, "mute_unfocused", false, "Mute the game while its window is not focused") {}

AudioSettings::~AudioSettings() = default;

}  // namespace qel::apu

namespace qel::app {

namespace {

// The window as drivers take it, with its X display connection for X11.
NativeWindow ToDriverWindow(const ui::NativeWindow& window) {
  NativeWindow out;
  out.handle = window.handle;
  out.display = window.display;
  switch (window.kind) {
    case ui::kNativeWindowX11: out.kind = NativeWindow::kXlib; break;
    case ui::kNativeWindowWayland: out.kind = NativeWindow::kWayland; break;
    // A window of any kind but the two above is passed on as a Win32 one.
    default: out.kind = NativeWindow::kWin32; break;
  }
  return out;
}

}  // namespace

const std::vector<std::string>& GraphicsSystem::PluginSections() {
  static const std::vector<std::string> sections = {"gpu.xenos", "gpu.vulkan", "gpu.d3d12"};
  return sections;
}

// GetSettings is called for its side effect: it copies the options into settings_, which then
// holds them before anyone asks. The interface is offered here because Load queries the host for
// what a module requires and passes it to Initialize.
GraphicsSystem::GraphicsSystem() {
  GetSettings();
  host_.Offer<gpu::IGraphicsSystem>(*this);
}

GraphicsSystem::~GraphicsSystem() { Stop(); }

// Returns nothing: a failure is kept in failure_ with the path and reason. The registry and the UI
// are kept by pointer, as UseNullDriver needs them again, so both must outlive that call.
void GraphicsSystem::Start(SettingsRegistry& registry, const ui::IUISystem& ui, const std::filesystem::path& folder) {
  if (started_) return;
  // Set before anything can fail, so a second call does not retry; after a failure the way on is
  // UseNullDriver.
  started_ = true;
  registry_ = &registry;
  ui_ = &ui;
  plugin_folder_ = folder;
  registry.AddPluginSections(PluginSections());
  loader_ = std::make_unique<PluginLoader>(host_);
  const std::string wanted = options_.driver.Get();
  const std::filesystem::path path = PluginPath(wanted);
  bool plugin_failed = false;
  if (auto loaded = LoadDriver(wanted, path, plugin_failed); !loaded) {
    // No silent stand-in: the start says that it has no graphics driver, and
    // the player decides whether to go on without a picture.
    QEL_LOG(g_log, log::kError, "gpu: the {} graphics driver could not be loaded ({}); the game has no graphics driver",
            wanted, loaded.error().message);
    std::error_code ec;
    // Only a failure in the plug-in stage can mean a missing file. A driver that loaded but could
    // not set up its device is not reported as missing.
    const bool missing = plugin_failed && !std::filesystem::exists(path, ec);
    failure_ = GraphicsDriverFailure{wanted, path, loaded.error().message, plugin_failed, missing};
    return;
  }
  QEL_LOG(g_log, log::kInfo, "gpu: graphics driver {} loaded", driver_->GetName());
}

// Works only between a failed Start and the first driver. On success failure_ stays set, so it
// still names the driver that was chosen.
Expected<void> GraphicsSystem::UseNullDriver() {
  if (!failure_ || driver_ || !registry_ || !ui_) {
    return MakeError(kErrorFailed, "gpu: the null driver stands in only for a chosen driver that failed");
  }
  bool plugin_failed = false;
  if (Expected<void> loaded = LoadDriver(kNullDriver, PluginPath(kNullDriver), plugin_failed); !loaded) {
    QEL_LOG(g_log, log::kError, "gpu: the null graphics driver could not be loaded either ({})",
            loaded.error().message);
    return loaded;
  }
  QEL_LOG(g_log, log::kWarning, "gpu: graphics driver null loaded in place of {}, as the player chose: no picture",
          failure_->driver);
  return {};
}

// The name "vulkan" gives qelgpu-xenos-vulkan.dll on Windows and qelgpu-xenos-vulkan.so elsewhere.
// A folder given to Start or RegisterDriverSettings is used as it is, without a search.
std::filesystem::path GraphicsSystem::PluginPath(std::string_view name) const {
  const std::string file_name = fmt::format("qelgpu-xenos-{}{}", name, kPluginSuffix);
  return plugin_folder_.empty() ? FindPluginFile(file_name, detail::GetExecutableFolder()) : plugin_folder_ / file_name;
}

// Takes a driver from file to ready device. The members are set only at the very end, so on each
// failure the local owner destroys the driver and the system is left without one. `plugin_failed`
// tells the caller which half failed: the plug-in or the driver's own start.
Expected<void> GraphicsSystem::LoadDriver(std::string_view name, const std::filesystem::path& path,
                                          bool& plugin_failed) {
  // Up to the driver's own start, what fails is the program's plug-in file.
  plugin_failed = true;
  // Load refuses a library that is already loaded. When the chosen driver was null and failed
  // after loading, UseNullDriver comes here again and must find it instead of loading it.
  if (!loader_->FindDriver(DriverKind::kGraphics, name)) {
    auto plugin = loader_->Load(path);
    if (!plugin) return std::unexpected(plugin.error());
  }
  auto created = loader_->CreateDriver(DriverKind::kGraphics, name);
  if (!created) return std::unexpected(created.error());
  plugin_failed = false;
  // A driver of the graphics kind is a Xenos graphics driver; its own
  // accessor answers the interface.
  std::unique_ptr<IDriver> owned = std::move(*created);
  gpu::IXenosGraphicsDriver& driver = static_cast<gpu::IXenosGraphicsDriver&>(*owned).AsXenosDriver();

  DriverContext context(registry_);
  // A driver whose Initialize failed is dropped without Shutdown; from here on each failure calls
  // Shutdown before it returns.
  if (auto initialized = driver.Initialize(context); !initialized) {
    return MakeError(initialized.error().code,
                     fmt::format("the {} driver did not initialise: {}", name, initialized.error().message));
  }
  bool surface_set = false;
  // The surface stays unset both when no window is open and when the window has no native handle;
  // either way the device is opened below.
  if (ui_->IsWindowOpen()) {
    if (auto window = ui_->GetNativeWindow(); window) {
      if (auto surface = driver.SetSurface(ToDriverWindow(*window)); !surface) {
        driver.Shutdown();
        return MakeError(surface.error().code,
                         fmt::format("the {} driver cannot draw into the window: {}", name, surface.error().message));
      }
      surface_set = true;
    } else {
      QEL_LOG(g_log, log::kInfo, "gpu: the window has no native handle ({}); the driver gets none",
              window.error().message);
    }
  }
  // Without a window the device is still set up now: a driver that cannot
  // have one fails this start, which then says so and runs without it,
  // rather than the title's attach later.
  if (!surface_set) {
    if (auto device = driver.OpenDevice(); !device) {
      driver.Shutdown();
      return MakeError(device.error().code,
                       fmt::format("the {} driver cannot set up its device: {}", name, device.error().message));
    }
  }
  // Moving the owner leaves the driver object where it is, so `driver` is still valid for the
  // pointer taken next.
  owned_driver_ = std::move(owned);
  driver_ = &driver;
  backend_ = std::string(driver.GetName());
  return {};
}

// Lists the settings of all allowed drivers without opening a device, and does nothing once Start
// has run. The drivers must stay alive afterwards, since `registry` holds setting owners that
// belong to them; they are kept in described_drivers_ until Stop.
void GraphicsSystem::RegisterDriverSettings(SettingsRegistry& registry, const std::filesystem::path& folder) {
  if (started_) return;
  plugin_folder_ = folder;
  if (!loader_) loader_ = std::make_unique<PluginLoader>(host_);
  for (const std::string& name : options_.driver.GetConstraints().allowed_values) {
    if (!loader_->FindDriver(DriverKind::kGraphics, name)) {
      if (auto loaded = loader_->Load(PluginPath(name)); !loaded) {
        QEL_LOG(g_log, log::kWarning, "gpu: the settings of the {} graphics driver are not listed: {}", name,
                loaded.error().message);
        continue;
      }
    }
    auto created = loader_->CreateDriver(DriverKind::kGraphics, name);
    if (!created) continue;
    DescribedDriver described;
    described.driver = std::move(*created);
    gpu::IXenosGraphicsDriver& driver = static_cast<gpu::IXenosGraphicsDriver&>(*described.driver).AsXenosDriver();
    // Each driver registers its sections where it finds no other driver's
    // (they share gpu.xenos, which one of them would refuse): into a
    // registry of its own, from which the sections that `registry` does not
    // have yet are lent to it. The first driver's gpu.xenos stands for all.
    described.own = std::make_unique<SettingsRegistry>();
    DriverContext context(described.own.get());
    // Nothing has been lent yet, so a driver that fails here simply goes away with `described`.
    if (!driver.Initialize(context)) continue;
    for (const SettingOwner* listed : described.own->GetOwners()) {
      // Read again for each owner, so that sections lent a moment ago count as present.
      const std::vector<const SettingOwner*> present = registry.GetOwners();
      if (std::any_of(present.begin(), present.end(),
                      [&](const SettingOwner* other) { return other->GetSection() == listed->GetSection(); })) {
        continue;
      }
      // The owners are the driver's own: the registries only hold them.
      SettingOwner& owner = const_cast<SettingOwner&>(*listed);
      // Taken out of the driver's registry before it is offered, so that the owner is never in two
      // registries at once. If `registry` refuses it, it goes back.
      described.own->Unregister(owner);
      if (registry.Register(owner)) {
        // Records what Stop has to take out of `registry` again.
        described.lent.push_back(&owner);
      } else {
        (void)described.own->Register(owner);
      }
    }
    described.registry = &registry;
    described_drivers_.push_back(std::move(described));
  }
}

// Lent owners leave the registry before the drivers that own them are destroyed, so that registry
// must still exist here. The modules shut down last, when no driver is left. A second call finds
// nothing to do, which lets the destructor call it after an explicit Stop.
void GraphicsSystem::Stop() {
  for (DescribedDriver& described : described_drivers_) {
    for (SettingOwner* owner : described.lent) described.registry->Unregister(*owner);
    static_cast<gpu::IXenosGraphicsDriver&>(*described.driver).AsXenosDriver().Shutdown();
  }
  described_drivers_.clear();
  if (driver_) {
    driver_->Shutdown();
    driver_ = nullptr;
    owned_driver_.reset();
    backend_ = "none";
    surface_width_ = surface_height_ = 0;
  }
  if (loader_) loader_->Shutdown();
}

// Returns whether a frame was presented: false without a driver, or when the driver declines to
// begin.
bool GraphicsSystem::PresentFrame(ImDrawData& draw_data, uint32_t width, uint32_t height) {
  if (!driver_) return false;
  // The size is remembered so that the driver hears of changes only, not of each frame.
  if (width != surface_width_ || height != surface_height_) {
    surface_width_ = width;
    surface_height_ = height;
    driver_->ResizeSurface(width, height);
  }
  // EndPresent is called only after a BeginPresent that succeeded.
  if (!driver_->BeginPresent()) return false;
  driver_->RenderOverlays(draw_data);
  driver_->EndPresent();
  return true;
}

std::string GraphicsSystem::GetBackendName() const { return backend_; }

gpu::FrameStats GraphicsSystem::GetFrameStats() {
  if (!driver_) return {};
  // Keeps the sample time, the swap count and the result in step when several threads ask.
  std::lock_guard lock(stats_lock_);
  // Over the swaps since the previous measurement, at least kStatsInterval
  // ago; a call within it gets the last measurement.
  const uint64_t now = Clock::QueryHostNanoseconds();
  const uint64_t swaps = driver_->GetSwapCount();
  // Zero means that no sample was taken yet: the first call only sets the starting point and
  // returns stats_ as it is.
  if (last_sample_ns_ == 0) {
    last_sample_ns_ = now;
    last_sample_swaps_ = swaps;
  } else if (now - last_sample_ns_ >= kStatsIntervalNs) {
    const double elapsed_ms = static_cast<double>(now - last_sample_ns_) / 1e6;
    const uint64_t frames = swaps - last_sample_swaps_;
    // With 30 swaps in 500 ms this gives 30 * 1000 / 500 = 60 fps, and a frame time of 500 / 30,
    // about 16.7 ms.
    stats_.fps = static_cast<double>(frames) * 1000.0 / elapsed_ms;
    // Without a swap in the interval the frame time is 0, which avoids a division by zero.
    stats_.frame_time_ms = frames ? elapsed_ms / static_cast<double>(frames) : 0.0;
    last_sample_ns_ = now;
    last_sample_swaps_ = swaps;
  }
  return stats_;
}

gpu::PipelinePrecompileProgress GraphicsSystem::GetPipelinePrecompileProgress() {
  return driver_ ? driver_->GetPipelinePrecompileProgress() : gpu::PipelinePrecompileProgress{};
}

void GraphicsSystem::ReleaseTitleHold() {
  if (driver_) driver_->ReleaseTitleHold();
}

gpu::DeviceInfo GraphicsSystem::GetDeviceInfo() { return driver_ ? driver_->GetDeviceInfo() : gpu::DeviceInfo{}; }

gpu::StorageInfo GraphicsSystem::GetStorageInfo() { return driver_ ? driver_->GetStorageInfo() : gpu::StorageInfo{}; }

bool GraphicsSystem::IsShaderStorageAvailable() { return driver_ && driver_->IsShaderStorageAvailable(); }

// Copies the options anew on each call and returns the one shared object. Whoever keeps the
// reference sees a changed option only after somebody calls this again.
gpu::GraphicsSettings& GraphicsSystem::GetSettings() {
  settings_.resolution_scale_x.store(static_cast<uint32_t>(options_.resolution_scale_x.Get()));
  settings_.resolution_scale_y.store(static_cast<uint32_t>(options_.resolution_scale_y.Get()));
  settings_.anisotropic_override.store(options_.anisotropic_override.Get());
  return settings_;
}

InputSystem::InputSystem() { capture_hub_->SetSystem(this); }

// Captures share the hub, so it is told that the system is gone before anything is torn down.
InputSystem::~InputSystem() {
  capture_hub_->SetSystem(nullptr);
  Stop();
}

// Reports through members and the log, not a result: driver_ is set on success, plugin_failure_
// when a program file is at fault, and any other failure is only logged.
void InputSystem::Start(SettingsRegistry& registry, const std::filesystem::path& folder) {
  if (started_) return;
  started_ = true;
  loader_ = std::make_unique<PluginLoader>(host_);
  const std::string name = settings_.driver.Get();
  // The name "xinput" gives qelhid-xinput.dll on Windows and qelhid-xinput.so elsewhere.
  const std::string file_name = fmt::format("qelhid-{}{}", name, kPluginSuffix);
  const std::filesystem::path path =
      folder.empty() ? FindPluginFile(file_name, detail::GetExecutableFolder()) : folder / file_name;
  auto failed = [&](const std::string& why) {
    // No pads is no error: the game runs with the keyboard, or waits for a pad.
    QEL_LOG(g_log, log::kWarning, "hid: the {} pad driver is not available ({}); no pads", name, why);
  };
  // Up to the driver's own start, what fails is the program's plug-in file.
  auto plugin_failed = [&](const std::string& why) {
    // Only the non-throwing overload needs it; the code itself is not read.
    std::error_code ec;
    plugin_failure_ = PadPluginFailure{name, path, why, !std::filesystem::exists(path, ec)};
    failed(why);
  };
  if (auto plugin = loader_->Load(path); !plugin) return plugin_failed(plugin.error().message);
  auto created = loader_->CreateDriver(DriverKind::kInput, name);
  if (!created) return plugin_failed(created.error().message);
  // A driver of the input kind is an input driver.
  auto& driver = static_cast<hid::IInputDriver&>(**created);
  DriverContext context(&registry);
  if (auto initialized = driver.Initialize(context); !initialized) {
    // A file of the program's own that the driver opens itself (its library
    // beside the plug-in) is the program's damaged install too.
    if (const std::optional<ProgramFileFault> file = ReadProgramFileError(initialized.error())) {
      std::error_code ec;
      // Names the file that the driver could not use, not the plug-in, which did load.
      plugin_failure_ = PadPluginFailure{name, file->file, file->why, !std::filesystem::exists(file->file, ec)};
      return failed(file->why);
    }
    return failed(initialized.error().message);
  }
  owned_driver_ = std::move(*created);
  driver_ = &driver;
  QEL_LOG(g_log, log::kInfo, "hid: pad driver {} loaded", name);
}

// The driver object is destroyed before the loader shuts down the module that made it.
void InputSystem::Stop() {
  if (driver_) {
    driver_->Shutdown();
    driver_ = nullptr;
  }
  owned_driver_.reset();
  if (loader_) loader_->Shutdown();
  loader_.reset();
}

// Asks the driver anew on each call, so pads that come and go are seen at once. Without a driver
// the list is empty.
std::vector<hid::PadDeviceInfo> InputSystem::GetDevices() const {
  std::vector<hid::PadDeviceInfo> devices;
  if (driver_) driver_->EnumerateDevices(devices);
  return devices;
}

std::optional<uint64_t> InputSystem::DeviceOf(uint32_t user) const {
  // A negative index is skipped before the cast, which would turn -1 into 4294967295.
  for (const hid::PadDeviceInfo& device : GetDevices())
    if (device.user_index >= 0 && static_cast<uint32_t>(device.user_index) == user) return device.device_id;
  return std::nullopt;
}

// A fake pad hides the real one of the same user. The lock covers only the fake pads and is
// released before the driver is called.
Expected<hid::PadState> InputSystem::GetPadState(uint32_t user) {
  {
    std::lock_guard lock(pads_lock_);
    if (user < kPadCount && pads_[user]) return *pads_[user];
  }
  // A device is found only when there is a driver, so driver_ needs no check of its own here or in
  // the two methods below.
  if (const auto device = DeviceOf(user)) return driver_->GetState(*device);
  return MakeError(kErrorPadDisconnected, "no pad is connected");
}

Expected<hid::PadCapabilities> InputSystem::GetCapabilities(uint32_t user) {
  if (const auto device = DeviceOf(user)) return driver_->GetCapabilities(*device);
  return MakeError(kErrorPadDisconnected, "no pad is connected");
}

Expected<void> InputSystem::SetVibration(uint32_t user, const hid::PadVibration& vibration) {
  {
    std::lock_guard lock(pads_lock_);
    if (user < kPadCount && pads_[user]) {
      FakeVibration& fake = fake_vibration_[user];
      // For a fake pad the speeds are recorded and no motor runs. The count on the right is read
      // before the assignment, so 2 becomes 3 and a repeated equal vibration can still be noticed.
      fake = {vibration.left_motor_speed, vibration.right_motor_speed, fake.count + 1};
      return {};
    }
  }
  if (const auto device = DeviceOf(user)) return driver_->SetVibration(*device, vibration);
  return MakeError(kErrorPadDisconnected, "no pad is connected");
}

// An empty state removes the fake pad, and the user's calls reach the driver again. A user out of
// range is ignored.
void InputSystem::SetFakePad(uint32_t user, std::optional<hid::PadState> state) {
  std::lock_guard lock(pads_lock_);
  if (user < kPadCount) pads_[user] = state;
}

// The table has one bit per key code in 64-bit words: code 65 is bit 1 of word 1. Codes from 256
// up count as not held. AnyKeyOf decides which codes are tested for `key`.
bool InputSystem::IsKeyDown(uint16_t key) const {
  const auto held = [this](uint16_t code) {
    return code < 256 && (keys_[code / 64].load(std::memory_order_relaxed) >> (code % 64) & 1) != 0;
  };
  return hid::AnyKeyOf(key, held);
}

// The three codes are the Windows virtual keys for Shift, Ctrl and Alt.
uint8_t InputSystem::GetModifiers() const {
  return static_cast<uint8_t>((IsKeyDown(0x10) ? hid::BindingInput::kModShift : 0) |
                              (IsKeyDown(0x11) ? hid::BindingInput::kModCtrl : 0) |
                              (IsKeyDown(0x12) ? hid::BindingInput::kModAlt : 0));
}

bool InputSystem::IsMouseButtonDown(uint32_t button) const {
  return button < hid::kMouseButtonKeys.size() && IsKeyDown(hid::kMouseButtonKeys[button]);
}

// Each exchange reads and clears in one step, so motion fed at the same time is either in this
// result or kept for the next. The three values are taken one after the other, not as one unit.
hid::MouseMotion InputSystem::TakeMouseMotion() {
  return {motion_dx_.exchange(0, std::memory_order_relaxed), motion_dy_.exchange(0, std::memory_order_relaxed),
          wheel_.exchange(0, std::memory_order_relaxed)};
}

void InputSystem::FeedKey(uint16_t key, bool down) {
  // Code 0 means no key, and the table ends at 255.
  if (key == 0 || key >= 256) return;
  const uint64_t bit = uint64_t{1} << (key % 64);
  // The atomic operation returns the word as it was, which shows whether this very call changed
  // the key, even with several threads feeding.
  const uint64_t before = down ? keys_[key / 64].fetch_or(bit, std::memory_order_relaxed)
                               : keys_[key / 64].fetch_and(~bit, std::memory_order_relaxed);
  // A capture hears changes only, not the key's auto-repeat.
  if (((before & bit) != 0) != down) capture_hub_->Feed({.virtual_key = key, .down = down});
}

// Buttons are stored as key codes in the same table, so bindings, captures and ReleaseAll treat
// them like keys.
void InputSystem::FeedMouseButton(uint32_t button, bool down) {
  if (button < hid::kMouseButtonKeys.size()) FeedKey(hid::kMouseButtonKeys[button], down);
}

void InputSystem::FeedMouseMotion(int32_t dx, int32_t dy) {
  motion_dx_.fetch_add(dx, std::memory_order_relaxed);
  motion_dy_.fetch_add(dy, std::memory_order_relaxed);
}

// Unlike keys, the wheel has no held state: notches add up until TakeMouseMotion, and each
// non-zero turn goes to the capture hub.
void InputSystem::FeedWheel(int32_t notches) {
  wheel_.fetch_add(notches, std::memory_order_relaxed);
  if (notches != 0) capture_hub_->Feed({.wheel = notches});
}

// Clears the table directly, so the capture hub hears no releases. Mouse motion and wheel counts
// are left alone.
void InputSystem::ReleaseAll() {
  for (std::atomic<uint64_t>& word : keys_) word.store(0, std::memory_order_relaxed);
}

void InputSystem::FeedEvent(const ui::UIEvent& event) {
  const auto place = [this, &event] {
    // Both coordinates go into one word, y in the upper half, so a reader never gets x of one
    // event with y of another. For x = 1.0 and y = 2.0 the word is 0x400000003F800000.
    const uint64_t bits = uint64_t{std::bit_cast<uint32_t>(event.y)} << 32 | std::bit_cast<uint32_t>(event.x);
    pointer_position_.store(bits, std::memory_order_relaxed);
  };
  switch (event.kind) {
    case ui::kUIKeyDown:
    case ui::kUIKeyUp:
      FeedKey(event.key, event.kind == ui::kUIKeyDown);
      break;
    case ui::kUIMouseDown:
    case ui::kUIMouseUp:
      // Stored before the button, so whoever reacts to the press already reads the position where
      // it happened.
      place();
      FeedMouseButton(event.button, event.kind == ui::kUIMouseDown);
      break;
    case ui::kUIMouseMove:
      place();
      FeedMouseMotion(static_cast<int32_t>(event.dx), static_cast<int32_t>(event.dy));
      break;
    case ui::kUIMouseWheel:
      FeedWheel(static_cast<int32_t>(event.dy));
      break;
    case ui::kUIFocusLost:
      // The releases of keys still held go to another window, and without this they would stay
      // down here.
      ReleaseAll();
      break;
    default:
      break;
  }
}

// Returns 0 for a name that is unknown or is not a key, such as a wheel direction. FeedKey never
// accepts 0, so it can't be mistaken for a key.
uint16_t InputSystem::GetKeyCode(std::string_view name) const {
  const std::optional<hid::BindingInput> input = hid::ParseKeyName(name);
  return input && input->kind == hid::BindingInput::kKindKey ? input->virtual_key : 0;
}

hid::PointerPosition InputSystem::GetPointerPosition() const {
  const uint64_t bits = pointer_position_.load(std::memory_order_relaxed);
  return {std::bit_cast<float>(static_cast<uint32_t>(bits)), std::bit_cast<float>(static_cast<uint32_t>(bits >> 32))};
}

// An installed handler takes the event instead of FeedEvent, so keys and pointer are tracked only
// if it passes the event on itself.
void InputSystem::HandleWindowInputEvent(const ui::UIEvent& event) {
  std::function<void(const ui::UIEvent&)> handler;
  {
    std::lock_guard lock(handler_lock_);
    // Copied under the lock and called outside it, so the handler may itself replace the handler
    // without a deadlock. One that was just replaced can still receive this event.
    handler = window_input_handler_;
  }
  if (handler) {
    handler(event);
  } else {
    FeedEvent(event);
  }
}

// An empty function brings back the direct path to FeedEvent.
void InputSystem::SetWindowInputHandler(std::function<void(const ui::UIEvent&)> handler) {
  std::lock_guard lock(handler_lock_);
  window_input_handler_ = std::move(handler);
}

std::unique_ptr<hid::KeyBindingSet> InputSystem::CreateKeyBindingSet(std::string_view section,
                                                                     std::span<const hid::KeyBindingRow> rows) {
  return std::make_unique<hid::KeyBindingSet>(section, rows);
}

std::unique_ptr<hid::IInputCapture> InputSystem::BeginInputCapture(const hid::InputCaptureOptions& options) {
  return MakeInputCapture(capture_hub_, options);
}

// Only keys and wheel turns have a name here; any other kind gives an empty string.
std::string InputSystem::GetCapturedInputName(const hid::CapturedInput& input) const {
  if (input.kind != hid::BindingInput::kKindKey && input.kind != hid::BindingInput::kKindWheel) return {};
  return hid::DescribeBindingInput(input);
}

// Returns a copy taken under the lock, so speeds and count belong to the same SetVibration call.
InputSystem::FakeVibration InputSystem::GetFakeVibration(uint32_t user) const {
  std::lock_guard lock(pads_lock_);
  return user < kPadCount ? fake_vibration_[user] : FakeVibration{};
}

}  // namespace qel::app
