/*
 * Carries one emulated GPU from start-up to the end of a title. Initialize registers the settings,
 * SetSurface or OpenDevice obtains a provider, and AttachTitle builds the command processor and
 * starts the vertical-blank thread; DetachTitle and Shutdown take these down again, users before
 * what they use. Guest register writes land in the register file, and the ring write pointer also
 * goes to the command processor. Swaps raise a counter under frame_lock_, on which WaitForFrame
 * sleeps. Calls that forward to the command processor or the presentation do nothing while it is
 * absent.
 */
#include "gpu/core/xenos_graphics_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gpu/core/gpu_log.h"
#include "gpu/core/host_graphics_settings.h"
#include "gpu/core/registers.h"
#include "runtime/base/paths.h"

namespace qel::gpu {

namespace reg = xenos::reg;

// The default end ignores the message, since EndProcess has already logged it.
XenosGraphicsDriverBase::XenosGraphicsDriverBase()
    : process_end_([](std::string_view) { std::abort(); }) {}

XenosGraphicsDriverBase::~XenosGraphicsDriverBase() {
  // The threads go before the objects they use.
  vsync_running_.store(false, std::memory_order_release);
  // Members are destroyed in reverse order of declaration, so tracker_ and the frame lock go
  // before command_processor_. Its threads must therefore have ended by the close of this body.
  vsync_guard_.Reset();
  if (command_processor_) command_processor_->Shutdown();
}

void XenosGraphicsDriverBase::SetGraphicsSettings(GraphicsSettings* settings) { gpu::SetGraphicsSettings(settings); }

Expected<> XenosGraphicsDriverBase::Initialize(IDriverContext& context) {
  // registry_ doubles as the initialized mark. It is set only after Register succeeds, so a failed
  // call can be repeated and a second successful one changes nothing.
  if (registry_) return {};
  SettingsRegistry* registry = context.GetSettingsRegistry();
  if (!registry) return MakeError(8, "gpu.xenos settings: the runtime has no settings registry");
  if (auto registered = registry->Register(*this); !registered) {
    return MakeError(8, "gpu.xenos settings: " + registered.error().message);
  }
  registry_ = registry;
  // The pointer is taken once here: settings installed later through SetGraphicsSettings do not
  // reach a driver that is already initialized.
  host_settings_ = GetGraphicsSettings();
  return {};
}

void XenosGraphicsDriverBase::Shutdown() {
  // The title goes first because its vertical-blank thread reads host_settings_, which is cleared
  // below. The presentation was made over the provider and so goes before it.
  DetachTitle();
  presentation_.reset();
  provider_.reset();
  if (registry_) {
    host_settings_ = nullptr;
    registry_->Unregister(*this);
    registry_ = nullptr;
  }
}

std::unique_ptr<XenosPresentation> XenosGraphicsDriverBase::CreatePresentation(
    const NativeWindow& window, GraphicsProvider& provider, XenosPresentation::HostGpuLossCallback on_loss) {
  return XenosPresentation::Create(window, provider, *this, std::move(on_loss));
}

std::filesystem::path XenosGraphicsDriverBase::ResolveCacheFolder() const {
  return GetPathSettings().cache_folder.GetResolved();
}

Expected<> XenosGraphicsDriverBase::SetSurface(const NativeWindow& window) {
  CreateProvider(true);
  if (!provider_) return MakeError(kErrorBackendUnavailable, ProviderFailure());
  presentation_.reset();
  // The callback captures this driver and passes on only the first of its two flags. As its
  // target's name says, it may come from any thread.
  presentation_ = CreatePresentation(window, *provider_, [this](bool is_responsible, bool) { OnHostGPULossFromAnyThread(is_responsible); });
  if (!presentation_) {
    provider_.reset();
    return MakeError(kErrorBackendUnavailable, "Unable to create presenter");
  }
  return {};
}

Expected<> XenosGraphicsDriverBase::OpenDevice() {
  // A provider already made by SetSurface is kept, so presentation and command processor share one
  // device.
  if (!provider_) CreateProvider(false);
  if (!provider_ && !DrawsWithoutProvider()) return MakeError(kErrorBackendUnavailable, ProviderFailure());
  return {};
}

Expected<> XenosGraphicsDriverBase::AttachTitle(const TitleInfo& title, IPhysicalMemory& memory,
                                                IPhysicalWriteWatch& write_watch, IGuestInterrupts& interrupts) {
  if (!registry_) return MakeError(kErrorBackendUnavailable, "AttachTitle needs Initialize first");
  // A title still attached is detached first: its vertical-blank thread ends
  // before the command processor it uses goes.
  if (command_processor_ || vsync_running_.load(std::memory_order_acquire)) DetachTitle();
  // No device, no command processor: its context is made on the device.
  if (Expected<> device = OpenDevice(); !device) return device;
  // The title and the three interfaces are stored before the command processor is created, because
  // a back end reaches them through the protected accessors. The vertical-blank thread also takes
  // its refresh rate from title_.
  title_ = title;
  memory_ = &memory;
  write_watch_ = &write_watch;
  interrupts_ = &interrupts;

  command_processor_.reset();
  command_processor_ = CreateCommandProcessor();
  if (!command_processor_ || !command_processor_->Initialize()) {
    QEL_LOG(g_log, log::kError, "XenosGraphicsDriverBase: Unable to initialize command processor");
    return MakeError(kErrorBackendUnavailable, "Unable to initialize command processor");
  }
  // The setting is read once per attach; a later change does not touch a running title.
  command_processor_->SetDesiredSwapPostEffect(SwapPostEffectFromText(swap_post_effect.Get()));

  // The flag is raised before the thread starts. Otherwise the timer could find it false on its
  // first look and end at once.
  vsync_running_.store(true, std::memory_order_release);
  auto vsync = interrupts.StartThread("GPU VSync", [this] { VsyncThreadBody(); });
  if (!vsync) {
    vsync_running_.store(false, std::memory_order_release);
    return MakeError(kErrorBackendUnavailable, "Unable to start the vsync thread, " + vsync.error().message);
  }
  vsync_guard_ = std::move(*vsync);

  const std::filesystem::path cache_folder = ResolveCacheFolder();
  // Storage needs both a cache folder and store_shaders. Without it the tracker is told not to
  // hold the title, whatever precompile_hold_title says, as there is no stored pipeline list to
  // wait for.
  const bool storage = !cache_folder.empty() && store_shaders.Get();
  const int32_t timeout = precompile_hold_timeout_s.Get();
  // Timeouts below 1 become 0, which means no timeout: -5 gives 0, 600 stays 600.
  tracker_.Reset(storage && precompile_hold_title.Get(), timeout < 1 ? 0 : timeout);
  if (storage) return InitializeShaderStorage(cache_folder, title.title_id, false);
  return {};
}

Expected<> XenosGraphicsDriverBase::InitializeShaderStorage(const std::filesystem::path& folder, uint32_t title_id,
                                                            bool blocking) {
  if (store_shaders.Get() && !shader_storage_initialized_ && command_processor_) {
    // Set when the work is queued, not when it has finished, so a second call for the same title
    // queues nothing. DetachTitle clears it.
    shader_storage_initialized_ = true;
    CommandProcessor* processor = command_processor_.get();
    // The lambda owns a copy of the folder, because the caller's path may be gone by the time the
    // command processor's thread runs it.
    auto run = [processor, folder, title_id, blocking] { processor->InitializeShaderStorage(folder, title_id, blocking); };
    if (blocking) {
      processor->CallInThreadAndWait(std::move(run));
    } else {
      processor->CallInThread(std::move(run));
    }
  }
  return {};
}

// Also runs with no title attached, as each step tolerates absent objects. The hold is released
// before anything is torn down, and the interfaces are cleared only after the vertical-blank
// thread and the command processor that use them have ended.
void XenosGraphicsDriverBase::DetachTitle() {
  tracker_.ReleaseHold();
  vsync_running_.store(false, std::memory_order_release);
  vsync_guard_.Reset();
  if (command_processor_) {
    command_processor_->Shutdown();
    command_processor_.reset();
  }
  tracker_.Reset(false, 0);
  shader_storage_initialized_ = false;
  memory_ = nullptr;
  write_watch_ = nullptr;
  interrupts_ = nullptr;
}

void XenosGraphicsDriverBase::ResizeSurface(uint32_t width, uint32_t height) {
  if (presentation_) presentation_->Resize(width, height);
}

bool XenosGraphicsDriverBase::BeginPresent() { return presentation_ && presentation_->ConnectToWindow(); }

void XenosGraphicsDriverBase::EndPresent() {
  if (presentation_) presentation_->Present();
}

void XenosGraphicsDriverBase::RenderOverlays(ImDrawData& draw_data) {
  if (presentation_) presentation_->SetOverlays(draw_data);
}

Presenter* XenosGraphicsDriverBase::GetHostPresenter() const {
  return presentation_ ? presentation_->GetPresenter() : nullptr;
}

void XenosGraphicsDriverBase::InitializeRingBuffer(uint32_t guest_address, uint32_t size_exponent) {
  if (command_processor_) command_processor_->InitializeRingBuffer(guest_address, size_exponent);
}

void XenosGraphicsDriverBase::EnableReadPointerWriteBack(uint32_t guest_address, uint32_t block_size_exponent) {
  if (command_processor_) command_processor_->EnableReadPointerWriteBack(guest_address, block_size_exponent);
}

void XenosGraphicsDriverBase::ClearCaches() {
  if (CommandProcessor* processor = command_processor_.get()) {
    // Queued to the command processor's own thread, so the caches are not cleared in the middle of
    // a command it is executing.
    processor->CallInThread([processor] { processor->ClearCaches(); });
  }
}

void XenosGraphicsDriverBase::InvalidateGPUMemory() {
  if (CommandProcessor* processor = command_processor_.get()) {
    processor->CallInThread([processor] { processor->InvalidateGPUMemory(); });
  }
}

uint32_t XenosGraphicsDriverBase::ReadRegister(uint32_t index) {
  // Without guest memory, or beyond the register file, a read gives 0 and logs nothing.
  if (!memory_ || index >= xenos::kRegisterCount) return 0;
  switch (index) {
    case reg::RB_EDRAM_TIMING:
      return 0x08100748;
    case reg::RB_BC_CONTROL:
      return 0x0000200E;
    case reg::D1MODE_V_COUNTER:
      return std::min<uint32_t>(title_.display_height, 4095);
    case reg::D1MODE_VBLANK_VLINE_STATUS:
      return 1;
    case reg::AVIVO_D1MODE_VIEWPORT_SIZE:
      // Width sits in the high half and height in the low half, each capped at 4095 to fit 12
      // bits. A 1280x720 title reads 0x050002D0.
      return std::min<uint32_t>(title_.display_width, 4095) << 16 | std::min<uint32_t>(title_.display_height, 4095);
    default:
      break;
  }
  // MarkFirst comes last so that a register is not marked as reported while warnings are off. The
  // read still returns the stored value.
  if (!xenos::GetRegisterInfo(index) && g_log.IsEnabled(log::kWarning) && unknown_read_reported_.MarkFirst(index)) {
    QEL_LOG(g_log, log::kWarning, "GPU: Read from unknown register ({:04X})", index);
  }
  return register_file_.Get(index);
}

void XenosGraphicsDriverBase::WriteRegister(uint32_t index, uint32_t value) {
  if (index >= xenos::kRegisterCount) {
    QEL_LOG(g_log, log::kWarning, "XenosGraphicsDriverBase: write of {:08X} to register {:X} beyond the register file ignored",
            value, index);
    return;
  }
  switch (index) {
    case reg::CP_RB_WPTR:
      if (command_processor_) command_processor_->UpdateWritePointer(value);
      break;
    case reg::D1GRPH_PRIMARY_SURFACE_ADDRESS:
      break;
    default:
      if (g_log.IsEnabled(log::kWarning) && unknown_write_reported_.MarkFirst(index)) {
        QEL_LOG(g_log, log::kWarning, "Unknown GPU register {:04X} write: {:08X}", index, value);
      }
      break;
  }
  // Writes handled by a case above are stored too, so a later read through the register file sees
  // them.
  register_file_.Set(index, value);
}

void XenosGraphicsDriverBase::DispatchInterruptCallback(uint32_t source, uint32_t cpu) {
  if (!interrupts_) return;
  if (auto delivered = interrupts_->Deliver(source, cpu); !delivered) {
    QEL_LOG(g_log, log::kError, "XenosGraphicsDriverBase: Graphics interrupt refused, {}", delivered.error().message);
  }
}

void XenosGraphicsDriverBase::MarkVblank() {
  // The counter rises before the interrupt goes out, so it already includes this blank when the
  // title is told of it.
  if (command_processor_) command_processor_->IncrementCounter();
  DispatchInterruptCallback(0, 2);
}

void XenosGraphicsDriverBase::VsyncThreadBody() {
  VerticalBlankTimer timer(time_, title_.refresh_rate);
  // The settings pointer is handed over as a function, fetched anew on each call and null when no
  // host settings exist.
  timer.Run([this] { return host_settings_; }, vsync_running_, [this] { MarkVblank(); });
}

void XenosGraphicsDriverBase::NotifySwap() {
  {
    // Counting under the lock keeps a waiter from missing a swap between its check and its sleep.
    // Notifying after the unlock spares the woken thread a wait for the mutex.
    std::lock_guard lock(frame_lock_);
    ++swap_count_;
  }
  frame_cv_.notify_all();
}

uint64_t XenosGraphicsDriverBase::GetSwapCount() {
  std::lock_guard lock(frame_lock_);
  return swap_count_;
}

// Reports whether any swap came since the previous call, not how many: with 3 last seen and 5
// counted it returns at once with true and remembers 5. A timeout of 0 only polls. The remembered
// count is shared, so a swap reported to one caller is not reported to another.
FrameStatus XenosGraphicsDriverBase::WaitForFrame(uint32_t timeout_ms) {
  std::unique_lock lock(frame_lock_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (swap_count_ == last_seen_swap_count_ && timeout_ms) {
    // The predicate absorbs spurious wakeups, and the fixed deadline keeps them from stretching
    // the timeout.
    frame_cv_.wait_until(lock, deadline, [&] { return swap_count_ != last_seen_swap_count_; });
  }
  FrameStatus status{swap_count_ != last_seen_swap_count_};
  last_seen_swap_count_ = swap_count_;
  return status;
}

void XenosGraphicsDriverBase::OnHostGPULossFromAnyThread(bool) {
  // The exchange lets just one thread through, so a loss reported from several threads ends the
  // process once.
  if (host_gpu_lost_.exchange(1)) return;
  EndProcess("XenosGraphicsDriverBase: Graphics device lost (probably due to an internal error)");
}

void XenosGraphicsDriverBase::EndProcess(std::string_view message) {
  QEL_LOG(g_log, log::kError, "{}", message);
  // abort need not flush open streams, so all of them are flushed here first.
  std::fflush(nullptr);
  process_end_(message);
}

bool XenosGraphicsDriverBase::IsVSyncEnabled() const {
  return host_settings_ ? host_settings_->vsync.load(std::memory_order_relaxed) : true;
}

uint32_t XenosGraphicsDriverBase::GetResolutionScaleX() const {
  if (!host_settings_) return 1;
  const uint32_t scale = host_settings_->resolution_scale_x.load(std::memory_order_relaxed);
  // Scales of 0 and 1 both mean unscaled, so callers can multiply or divide by the result.
  return scale < 2 ? 1 : scale;
}

uint32_t XenosGraphicsDriverBase::GetResolutionScaleY() const {
  if (!host_settings_) return 1;
  const uint32_t scale = host_settings_->resolution_scale_y.load(std::memory_order_relaxed);
  return scale < 2 ? 1 : scale;
}

int32_t XenosGraphicsDriverBase::GetAnisotropicOverride() const {
  return host_settings_ ? host_settings_->anisotropic_override.load(std::memory_order_relaxed) : 3;
}

}  // namespace qel::gpu
