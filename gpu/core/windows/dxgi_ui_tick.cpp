// Windows: the UI ticks come from the vertical blanks of the DXGI output that
// shows the window, and the process's module handle makes Win32 surfaces.
#include <windows.h>
#include <dxgi.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "gpu/core/gpu_log.h"
#include "gpu/core/presentation.h"
#include "gpu/core/presenter.h"

namespace qel::gpu {

namespace {

// Deleter that gives back one COM reference. A Ref adopts the reference a Create or Enum call has
// already counted, so each raw pointer is wrapped once and without an AddRef.
template <typename T>
struct Released {
  void operator()(T* object) const {
    if (object) object->Release();
  }
};
template <typename T>
using Ref = std::unique_ptr<T, Released<T>>;

class DxgiUITickOutput final : public UITickOutput {
 public:
  explicit DxgiUITickOutput(Ref<IDXGIOutput> output) : output_(std::move(output)) {}
  // Blocks the calling thread until the output's next blank; a failed HRESULT becomes false.
  bool WaitForVerticalBlank() override { return SUCCEEDED(output_->WaitForVBlank()); }

 private:
  Ref<IDXGIOutput> output_;
};

// The monitor's refresh interval from its current mode (0 when unknown).
uint64_t MonitorRefreshIntervalNs(const wchar_t* device_name) {
  DEVMODEW mode{};
  // Win32 needs dmSize filled in before the call, to know which DEVMODEW layout it may write.
  mode.dmSize = sizeof(mode);
  if (!::EnumDisplaySettingsW(device_name, ENUM_CURRENT_SETTINGS, &mode)) return 0;
  // 0 and 1 stand for the hardware's default rate.
  if (mode.dmDisplayFrequency <= 1) return 0;
  // Half the divisor is added to round to nearest: 60 Hz gives 1000000030 / 60 = 16666667 ns,
  // where plain division would give 16666666.
  return (uint64_t{1'000'000'000} + mode.dmDisplayFrequency / 2) / mode.dmDisplayFrequency;
}

class DxgiUITickOutputSource final : public UITickOutputSource {
 public:
  explicit DxgiUITickOutputSource(uint64_t interval_ns) : no_output_(interval_ns) {}

  std::shared_ptr<UITickOutput> GetOutputForSurface(const Surface* surface) override {
    if (!surface) return nullptr;
    HMONITOR monitor = nullptr;
    const auto* native = dynamic_cast<const NativeSurface*>(surface);
    if (native && surface->GetType() == Surface::kTypeWin32Window && native->window().handle) {
      // A window that touches no monitor yields null here, not the nearest monitor, and so gets
      // its ticks from no_output_.
      monitor = ::MonitorFromWindow(static_cast<HWND>(native->window().handle), MONITOR_DEFAULTTONULL);
    }
    // The cached output serves only while the window stays on the same monitor and the factory is
    // current. After a display change IsCurrent is false and the old factory goes on listing the
    // old outputs, so both are replaced.
    if (monitor && monitor == monitor_ && output_ && factory_ && factory_->IsCurrent()) return output_;
    monitor_ = monitor;
    output_.reset();
    if (factory_ && !factory_->IsCurrent()) factory_.reset();
    if (monitor && !factory_) {
      IDXGIFactory1* factory = nullptr;
      if (SUCCEEDED(::CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
        factory_.reset(factory);
      } else if (!factory_failure_logged_) {
        // Without a factory DXGI reports no output: the steady clock ticks.
        factory_failure_logged_ = true;
        // Later lookups try again to create the factory, but the flag keeps this to one log line
        // per source.
        QEL_LOG(g_ui_log, log::kError, "Presenter: Failed to create a DXGI factory");
      }
    }
    wchar_t device_name[32] = {};
    Ref<IDXGIOutput> output = monitor && factory_ ? FindOutput(monitor, device_name) : nullptr;
    if (!output) return no_output_.GetOutputForSurface(surface);
    const uint64_t interval = MonitorRefreshIntervalNs(device_name);
    // The steady half of the pair runs at the monitor's own interval, or at the presenter's
    // default when the mode gives no usable rate.
    output_ = std::make_shared<UITickOutputWithFallback>(
        std::make_shared<DxgiUITickOutput>(std::move(output)),
        std::make_shared<SteadyUITickOutput>(interval ? interval : Presenter::kRefreshIntervalNs, TickClock::Steady()));
    return output_;
  }

 private:
  // Adapters in order, their outputs in order: the first that shows `monitor`.
  Ref<IDXGIOutput> FindOutput(HMONITOR monitor, wchar_t (&device_name)[32]) {
    IDXGIAdapter1* adapter_pointer = nullptr;
    // Any result but S_OK ends the walk, including the DXGI_ERROR_NOT_FOUND that comes past the
    // last index.
    for (UINT a = 0; factory_->EnumAdapters1(a, &adapter_pointer) == S_OK; ++a) {
      Ref<IDXGIAdapter1> adapter(adapter_pointer);
      IDXGIOutput* output_pointer = nullptr;
      for (UINT o = 0; adapter->EnumOutputs(o, &output_pointer) == S_OK; ++o) {
        Ref<IDXGIOutput> output(output_pointer);
        DXGI_OUTPUT_DESC description{};
        if (SUCCEEDED(output->GetDesc(&description)) && description.Monitor == monitor) {
          static_assert(sizeof(description.DeviceName) == sizeof(device_name));
          std::copy(std::begin(description.DeviceName), std::end(description.DeviceName), device_name);
          return output;
        }
      }
    }
    return nullptr;
  }

  SteadyUITickOutputSource no_output_;
  Ref<IDXGIFactory1> factory_;
  bool factory_failure_logged_ = false;
  HMONITOR monitor_ = nullptr;
  std::shared_ptr<UITickOutputWithFallback> output_;
};

}  // namespace

std::unique_ptr<UITickOutputSource> CreateHostUITickOutputSource(uint64_t interval_ns) {
  return std::make_unique<DxgiUITickOutputSource>(interval_ns);
}

// A null name asks for the executable's own module. The call adds no reference, so the handle must
// not be freed.
void* NativeSurface::GetProcessModuleHandle() { return ::GetModuleHandleW(nullptr); }

}  // namespace qel::gpu
