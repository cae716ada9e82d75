/*
 * Loads an XInput library, keeps its entry points as function pointers and answers pad queries
 * through them. A polling thread probes the pads every 500 ms and records each as a flag in
 * connected_; a flag that changes raises generation_, by which callers notice that the device list
 * is out of date. Queries check the flag first, then hold calls_lock_ shared during the library
 * call. Initialize and Shutdown end the thread before they take that lock exclusively; the other
 * order could deadlock, as the thread's probe needs the lock too.
 */
#include "hid/xinput/xinput_driver.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <chrono>
#include <fmt/format.h>

namespace qel::hid::xinput {

namespace {

constexpr char kDisconnected[] = "the pad disconnected";
constexpr auto kPollInterval = std::chrono::milliseconds(500);

// The one answer for an invalid id, an absent pad, a failed call and a driver that isn't
// initialized.
std::unexpected<Error> PadDisconnected() { return MakeError(kErrorPadDisconnected, kDisconnected); }

}  // namespace

std::filesystem::path DefaultXInputLibrary() {
#ifdef _WIN32
  return "xinput1_4.dll";
#else
  // The stand-in lies beside this plug-in.
  Dl_info info{};
  // Looks up the module that holds this very function, so the folder is the plug-in's and not the
  // program's or the current one.
  if (::dladdr(reinterpret_cast<const void*>(&DefaultXInputLibrary), &info) && info.dli_fname)
    return std::filesystem::path(info.dli_fname).parent_path() / "qelxinput-sdl.so";
  // Without a folder the dynamic linker searches for the name, and Initialize then treats the
  // library as the system's.
  return "qelxinput-sdl.so";
#endif
}

XInputInputDriver::XInputInputDriver(std::filesystem::path library) : library_path_(std::move(library)) {}

// Destroying a std::thread that is still joinable would end the process, so the polling thread
// must be joined first.
XInputInputDriver::~XInputInputDriver() { Shutdown(); }

Expected<> XInputInputDriver::Initialize(IDriverContext&) {
  StopPolling();
  std::unique_lock lock(calls_lock_);
  // A second Initialize reloads: nothing may call into the library it replaces.
  ClearEntryPoints();
  const std::string name = library_path_.filename().string();
  // A library named by its path is the program's own (the stand-in beside
  // the plug-in): one that can't be used is the program's install damaged.
  // A bare name is the system's.
  const bool ours = library_path_.has_parent_path();
  if (!library_.Load(library_path_)) {
    if (ours) return std::unexpected(ProgramFileError(library_path_, library_.GetLastError()));
    return MakeError(kErrorLibrary, fmt::format("{} cannot be loaded, {}", name, library_.GetLastError()));
  }
  auto* get_capabilities = reinterpret_cast<GetCapabilitiesFunction>(library_.GetRawSymbol(kGetCapabilitiesName));
  auto* get_state = reinterpret_cast<GetStateFunction>(library_.GetRawSymbol(kGetStateName));
  // May be null without failing Initialize; GetState then uses the plain form.
  auto* get_state_with_guide = reinterpret_cast<GetStateFunction>(
      library_.GetRawSymbol(kGetStateWithGuideOrdinal, kGetStateWithGuideName));
  auto* set_state = reinterpret_cast<SetStateFunction>(library_.GetRawSymbol(kSetStateName));
  if (!get_capabilities || !get_state || !set_state) {
    library_.Close();
    if (ours) {
      return std::unexpected(
          ProgramFileError(library_path_, fmt::format("{} lacks a required export", library_path_.string())));
    }
    return MakeError(kErrorLibrary, fmt::format("{} lacks a required export", name));
  }
#ifdef _WIN32
  // The system's library stays loaded for the process's life: wine's starts
  // a thread of its own on the first call and takes its own reference to the
  // library only once that thread runs, so unloading it soon after crashes
  // the process in the unloaded code (seen at the end of short runs).
  if (library_path_ == DefaultXInputLibrary()) {
    HMODULE pinned = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, library_path_.c_str(), &pinned);
  }
#endif
  // Set only once the required exports are known to be there; after a failed Initialize the
  // pointers stay null and queries report a disconnected pad.
  get_capabilities_ = get_capabilities;
  get_state_ = get_state;
  get_state_with_guide_ = get_state_with_guide;
  set_state_ = set_state;
  // Probe takes the same lock shared, and a thread that already holds it exclusively would block
  // itself.
  lock.unlock();
  // Done here and not left to the thread, so the device list is right as soon as Initialize
  // returns.
  Probe();
  {
    const std::lock_guard hold(wait_lock_);
    // An earlier StopPolling leaves this true, and a new thread would then end at once.
    stopping_ = false;
  }
  poll_thread_ = std::thread([this] { PollThread(); });
  return {};
}

void XInputInputDriver::StopPolling() {
  // Nothing to stop before the first Initialize or after an earlier stop, which lets Shutdown run
  // more than once.
  if (!poll_thread_.joinable()) return;
  {
    // Setting the flag under the lock keeps the thread from testing it, missing the notification
    // and sleeping out its interval.
    const std::lock_guard hold(wait_lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  poll_thread_.join();
}

void XInputInputDriver::Shutdown() {
  StopPolling();
  // Waits for the calls in flight; later calls find no entry points.
  std::unique_lock lock(calls_lock_);
  // The flags in connected_ stay as they are, so a later query may pass the flag check and is then
  // refused at the null pointer.
  ClearEntryPoints();
  library_.Close();
}

void XInputInputDriver::ClearEntryPoints() {
  get_capabilities_ = nullptr;
  get_state_ = nullptr;
  get_state_with_guide_ = nullptr;
  set_state_ = nullptr;
}

void XInputInputDriver::Probe() {
  std::shared_lock lock(calls_lock_);
  if (!get_capabilities_) return;
  for (uint32_t pad = 0; pad < kPadCount; ++pad) {
    XInputCapabilities capabilities{};
    const uint8_t connected = get_capabilities_(pad, 0, &capabilities) == kXInputSuccess ? 1 : 0;
    // exchange returns the old flag, so an unplugging seen by both a probe and GetState is counted
    // once, by whichever comes first.
    if (connected_[pad].exchange(connected) != connected) generation_.fetch_add(1);
  }
}

void XInputInputDriver::PollThread() {
  std::unique_lock lock(wait_lock_);
  while (!stopping_) {
    // Spurious wake-ups wait again for the same deadline.
    if (wake_.wait_until(lock, std::chrono::steady_clock::now() + kPollInterval, [this] { return stopping_; })) break;
    // Released during the library calls so that StopPolling can set its flag meanwhile; the loop
    // sees it after locking again.
    lock.unlock();
    Probe();
    lock.lock();
  }
}

uint32_t XInputInputDriver::PadOf(uint64_t device_id) {
  // The bounds admit 0x58490000 to 0x584900FF. Without them 0x58490100 would pass as pad 0, its
  // low byte.
  if (device_id < kXInputDeviceIdBase || device_id > kXInputDeviceIdBase + 0xFF) return kPadCount;
  const uint64_t pad = device_id & 0xFF;
  return pad < kPadCount ? static_cast<uint32_t>(pad) : kPadCount;
}

void XInputInputDriver::MarkDisconnected(uint32_t pad) {
  if (connected_[pad].exchange(0)) generation_.fetch_add(1);
}

void XInputInputDriver::EnumerateDevices(std::vector<PadDeviceInfo>& out) const {
  out.clear();
  // Takes no lock: the flags are atomic, and the list is in slot order, though a pad may change
  // while it is built.
  for (uint32_t pad = 0; pad < kPadCount; ++pad) {
    if (!connected_[pad].load()) continue;
    PadDeviceInfo info;
    info.device_id = kXInputDeviceIdBase + pad;
    info.name = "XInput Controller";
    info.device_kind = 2;
    info.user_index = static_cast<int32_t>(pad);
    out.push_back(std::move(info));
  }
}

namespace {
PadState ToPadState(const XInputGamepad& pad) {
  return {pad.buttons, pad.left_trigger, pad.right_trigger, pad.thumb_lx, pad.thumb_ly, pad.thumb_rx, pad.thumb_ry};
}
}  // namespace

Expected<PadState> XInputInputDriver::GetState(uint64_t device_id) {
  const uint32_t pad = PadOf(device_id);
  if (pad >= kPadCount || !connected_[pad].load()) return PadDisconnected();
  std::shared_lock lock(calls_lock_);
  GetStateFunction get = get_state_with_guide_ ? get_state_with_guide_ : get_state_;
  // Shutdown may have run between the flag check and the lock.
  if (!get) return PadDisconnected();
  XInputState state{};
  // Any failure code counts as unplugged. Only a later probe sets the flag again.
  if (get(pad, &state) != kXInputSuccess) {
    MarkDisconnected(pad);
    return PadDisconnected();
  }
  return ToPadState(state.gamepad);
}

Expected<PadCapabilities> XInputInputDriver::GetCapabilities(uint64_t device_id) {
  const uint32_t pad = PadOf(device_id);
  if (pad >= kPadCount || !connected_[pad].load()) return PadDisconnected();
  std::shared_lock lock(calls_lock_);
  XInputCapabilities capabilities{};
  // Unlike in GetState, a failure leaves the pad's flag alone; polling or the next GetState will
  // settle it.
  if (!get_capabilities_ || get_capabilities_(pad, 0, &capabilities) != kXInputSuccess) return PadDisconnected();
  PadCapabilities out;
  out.sub_type = capabilities.sub_type;
  out.flags = capabilities.flags;
  out.gamepad = ToPadState(capabilities.gamepad);
  out.gamepad.buttons |= kButtonGuide;
  out.left_motor = capabilities.vibration.left_motor_speed;
  out.right_motor = capabilities.vibration.right_motor_speed;
  return out;
}

Expected<> XInputInputDriver::SetVibration(uint64_t device_id, const PadVibration& vibration) {
  const uint32_t pad = PadOf(device_id);
  if (pad >= kPadCount || !connected_[pad].load()) return PadDisconnected();
  std::shared_lock lock(calls_lock_);
  // A local copy, since the entry point takes a pointer to non-const.
  XInputVibration request{vibration.left_motor_speed, vibration.right_motor_speed};
  if (!set_state_ || set_state_(pad, &request) != kXInputSuccess) return PadDisconnected();
  return {};
}

std::unique_ptr<IDriver> CreateXInputDriver() { return std::make_unique<XInputInputDriver>(); }

}  // namespace qel::hid::xinput
