/*
 * Brings up Direct3D 12 and holds the result: the libraries, the DXGI factory, one device and its
 * direct queue. Setup runs strictly in that order, because each step uses the one before, and
 * stops at the first failure with a logged error. TryCreate hands that error to its caller, while
 * Create ends the process through a callback. Once the queue exists, the descriptor sizes and
 * optional features are read into members. The destructor releases everything in reverse and
 * closes the libraries last.
 */
#include "gpu/d3d12/d3d12_provider.h"

#include <atomic>
#include <iterator>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_immediate_drawer.h"
#include "gpu/d3d12/d3d12_presenter.h"

namespace qel::gpu::d3d12 {

namespace {

const char* YesNo(bool value) { return value ? "yes" : "no"; }

// The debugging aids this program goes without; each is said once per
// process.
void LogUnavailableOnce(std::atomic<bool>& said, int level, std::string_view message) {
  // The exchange returns the old value, so even when several threads arrive together just one of
  // them logs.
  if (!said.exchange(true)) QEL_LOG(g_ui_log, level, "{}", message);
}

std::atomic<bool> g_disassemblers_said{false};
#if !defined(_WIN32)
std::atomic<bool> g_debug_aids_said{false};
#endif
std::atomic<bool> g_break_said{false};

// The size passed comes from T, so T has to be the structure that belongs to the feature. Data
// goes both ways: some features read input fields, which the caller fills in first. False means
// the runtime rejected the query, and the contents of the structure should then not be used.
template <class T>
bool Query(ID3D12Device* device, UINT feature, T& data) {
  return SUCCEEDED(CheckFeatureSupport(device, feature, &data, sizeof(data)));
}

}  // namespace

// The detailed error is dropped here because Setup has already logged it; the callback gets the
// fixed message. Null is returned only if the callback comes back.
std::unique_ptr<D3D12Provider> D3D12Provider::Create(int32_t adapter, const D3D12Settings& settings,
                                                     const ProcessEnd& end_process) {
  auto provider = TryCreate(adapter, settings);
  if (provider) return std::move(*provider);
  end_process(kSetupFailedMessage);
  return nullptr;
}

Expected<std::unique_ptr<D3D12Provider>> D3D12Provider::TryCreate(int32_t adapter, const D3D12Settings& settings) {
  std::unique_ptr<D3D12Provider> provider(new D3D12Provider(settings));
  // On failure the half-built provider is destroyed on return, so the destructor must cope with a
  // queue, device or factory that was never made.
  if (auto setup = provider->Setup(adapter); !setup) return std::unexpected(setup.error());
  return provider;
}

D3D12Provider::~D3D12Provider() {
  // The queue goes before the device and the device before the factory. The live object report
  // comes after these releases, so that the provider's own references are not listed in it.
  direct_queue_.Reset();
  device_.Reset();
  factory_.reset();
#if defined(_WIN32)
  // With the debug layer, what is still alive is reported.
  if (settings_.debug.Get() && library_.dxgi_get_debug_interface1) {
    // The pointer's scope ends before the libraries are closed; releasing it afterwards would call
    // into unloaded code.
    ComPtr<IDXGIDebug> debug;
    if (SUCCEEDED(library_.dxgi_get_debug_interface1(0, IID_IDXGIDebug, debug.ReleaseAndGetVoidAddress())) && debug) {
      debug->ReportLiveObjects(DXGI_DEBUG_ALL, DXGI_DEBUG_RLO_ALL);
    }
  }
#endif
  library_.Close();
}

std::unique_ptr<Presenter> D3D12Provider::CreatePresenter(const XenosGraphicsDriverBase& driver,
                                                          Presenter::HostGpuLossCallback on_loss) {
  return D3D12Presenter::Create(std::move(on_loss), driver, *this);
}

std::unique_ptr<OverlayDrawer> D3D12Provider::CreateImmediateDrawer() {
  auto drawer = std::make_unique<D3D12ImmediateDrawer>(*this);
  // A drawer that fails to initialize is destroyed here, and the caller sees null.
  if (!drawer->Initialize()) return nullptr;
  return drawer;
}

Expected<> D3D12Provider::Setup(int32_t adapter_index) {
  // Failures in this method leave through this helper, which logs the text before moving it into
  // the error. They share one error code, so only the text tells them apart.
  auto fail = [](std::string message) {
    QEL_LOG(g_ui_log, log::kError, "{}", message);
    return std::unexpected(Error{kErrorBackendUnavailable, std::move(message)});
  };

  std::string load_error;
  if (!library_.Load(&load_error)) return fail("Failed to load dxgi.dll or D3D12.dll");
  if (!library_.HasAllFunctions()) return fail("Failed to get DXGI or Direct3D 12 functions");

#if defined(_WIN32)
  LogUnavailableOnce(g_disassemblers_said, log::kDetail,
                     "D3D12Provider: this program does not use D3DCompiler_47.dll, dxilconv.dll or dxcompiler.dll, "
                     "DXBC and DXIL disassembly for debugging will be unavailable");
  // This only gives the notice about DXGI messages. The breaks themselves are set further down, on
  // an info queue that exists only once there is a device.
  if (settings_.break_on_error.Get() || settings_.break_on_warning.Get()) {
    LogUnavailableOnce(g_break_said, log::kWarning,
                       "D3D12Provider: the DXGI info queue is not used, DXGI messages cannot break into the "
                       "debugger; Direct3D 12 validation messages can");
  }
  // The debug layer and device-removed diagnostics, before the factory and
  // the device are made.
  bool debug = false;
  // The local flag becomes true only when the layer was really obtained, and it is what the
  // factory is created with. A missing layer gives a warning and set-up goes on without it.
  if (settings_.debug.Get()) {
    ComPtr<ID3D12Debug> debug_layer;
    if (SUCCEEDED(library_.get_debug_interface(IID_ID3D12Debug, debug_layer.ReleaseAndGetVoidAddress())) &&
        debug_layer) {
      debug_layer->EnableDebugLayer();
      debug = true;
    } else {
      QEL_LOG(g_ui_log, log::kWarning, "Failed to enable the Direct3D 12 debug layer");
    }
    // Asked for separately from the debug layer, so device removal data can still be collected
    // where the layer could not be enabled.
    ComPtr<ID3D12DeviceRemovedExtendedDataSettings> dred;
    if (SUCCEEDED(library_.get_debug_interface(kIIDDeviceRemovedExtendedDataSettings,
                                               dred.ReleaseAndGetVoidAddress())) &&
        dred) {
      dred->SetAutoBreadcrumbsEnablement(kDredEnablementForcedOn);
      dred->SetPageFaultEnablement(kDredEnablementForcedOn);
      QEL_LOG(g_ui_log, log::kInfo, "DRED (Device Removed Extended Data) enabled");
    } else {
      QEL_LOG(g_ui_log, log::kWarning, "Failed to enable DRED, device removal diagnostics will be limited");
    }
  }
#else
  LogUnavailableOnce(g_disassemblers_said, log::kDetail,
                     "D3D12Provider: D3DCompiler_47.dll, dxilconv.dll and dxcompiler.dll do not exist on this "
                     "system, DXBC and DXIL disassembly for debugging will be unavailable");
  if (settings_.break_on_error.Get() || settings_.break_on_warning.Get()) {
    LogUnavailableOnce(g_break_said, log::kWarning,
                       "D3D12Provider: Direct3D 12 and DXGI info queues are unavailable, validation messages "
                       "cannot break into the debugger");
  }
  // There is no layer to probe on this side, so the setting itself goes to the factory.
  const bool debug = settings_.debug.Get();
  if (debug) {
    LogUnavailableOnce(g_debug_aids_said, log::kWarning,
                       "D3D12Provider: DRED, the live object report and the graphics analysis interface are "
                       "unavailable, the Vulkan validation layer under Direct3D 12 is used where installed");
  }
#endif

  std::string factory_error;
  factory_ = dxgi::Factory::Create(library_, debug, &factory_error);
  if (!factory_) return fail("Failed to create a DXGI factory");

  // The adapter: an exact index, the first software one (-2), or the first
  // other one (-1), among those that can make a feature level 11_0 device.
  const dxgi::Adapter* chosen = nullptr;
  // Used only for the error text below. When a requested index is not found, the loop has run
  // through all adapters, so the list is complete at that point.
  std::vector<uint32_t> usable;  // the indices that can make a device
  // The counter also advances past adapters that are skipped, so the setting refers to the
  // enumeration index and not to a position among the usable ones. If adapter 0 cannot make a
  // device and adapter 1 can, the list is {1} and the setting 1 selects it.
  for (uint32_t i = 0;; ++i) {
    const dxgi::Adapter* adapter = nullptr;
    if (factory_->EnumAdapters(i, &adapter) == dxgi::kErrorNotFound || !adapter) break;
    dxgi::AdapterDesc desc;
    if (FAILED(adapter->GetDesc(desc))) continue;
    // With a null output pointer this only tests whether a device could be made; the real one is
    // created after the choice.
    if (FAILED(factory_->CreateDevice(*adapter, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device, nullptr))) continue;
    usable.push_back(i);
    const bool software = (desc.flags & dxgi::kAdapterFlagSoftware) != 0;
    if (adapter_index >= 0) {
      if (int32_t(i) == adapter_index) {
        chosen = adapter;
        break;
      }
    } else if (adapter_index == -2 ? software : !software) {
      chosen = adapter;
      break;
    }
  }
  if (!chosen) {
    factory_.reset();
    // With the setting 3 and usable adapters 0 and 1, the message lists "0, 1". The general
    // message below serves the automatic choices and the case where nothing is usable; with -1 and
    // only a software adapter, for example, the list is not empty but nothing was chosen. The list
    // holds plain numbers, so it can still be printed after the factory is gone.
    if (adapter_index >= 0 && !usable.empty()) {
      // The player's number names no adapter that can be used: say which can.
      return fail(fmt::format("there is no graphics adapter {} that Direct3D 12 can use (the setting "
                              "gpu.d3d12.adapter); the ones it can use are numbered {}, and -1 picks the first "
                              "graphics card",
                              adapter_index, fmt::join(usable, ", ")));
    }
    return fail("Failed to get an adapter supporting Direct3D 12 with the feature level of at least 11_0");
  }

  dxgi::AdapterDesc desc;
  if (FAILED(chosen->GetDesc(desc))) {
    factory_.reset();
    return fail("Failed to get the DXGI adapter description");
  }
  adapter_vendor_id_ = uint16_t(desc.vendor_id);
  adapter_device_id_ = desc.device_id;
  adapter_name_ = desc.description;
  // The version packs four 16-bit fields, highest first: 0x001F000F00051234 becomes 31.15.5.4660.
  // If the query fails, set-up continues and the log line says "unknown".
  uint64_t umd_version = 0;
  if (SUCCEEDED(chosen->CheckInterfaceSupport(umd_version))) {
    driver_version_ = fmt::format("{}.{}.{}.{}", umd_version >> 48, (umd_version >> 32) & 0xFFFF,
                                  (umd_version >> 16) & 0xFFFF, umd_version & 0xFFFF);
  }
  QEL_LOG(g_log, log::kInfo, "DXGI adapter: {} (vendor 0x{:04X}, device 0x{:04X}, driver {})", adapter_name_,
          adapter_vendor_id_, adapter_device_id_, driver_version_.empty() ? "unknown" : driver_version_);

  // Asks for the same feature level as the test in the loop, yet creation can still fail and is
  // checked again.
  if (FAILED(factory_->CreateDevice(*chosen, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device,
                                    device_.ReleaseAndGetVoidAddress()))) {
    factory_.reset();
    return fail("Failed to create a Direct3D 12 feature level 11_0 device");
  }

#if defined(_WIN32)
  // With the debug layer: its informational messages and a few that the
  // back end causes knowingly are not kept; errors and warnings break into
  // the debugger when asked to.
  if (auto info_queue = device_.As<ID3D12InfoQueue>(IID_ID3D12InfoQueue)) {
    D3D12_MESSAGE_SEVERITY severities[] = {D3D12_MESSAGE_SEVERITY_INFO};
    D3D12_MESSAGE_ID ids[] = {D3D12_MESSAGE_ID(253), D3D12_MESSAGE_ID(613), D3D12_MESSAGE_ID(679),
                              D3D12_MESSAGE_ID(695), D3D12_MESSAGE_ID(820), D3D12_MESSAGE_ID(821)};
    D3D12_INFO_QUEUE_FILTER filter = {};
    filter.DenyList.NumSeverities = UINT(std::size(severities));
    filter.DenyList.pSeverityList = severities;
    filter.DenyList.NumIDs = UINT(std::size(ids));
    filter.DenyList.pIDList = ids;
    info_queue->PushStorageFilter(&filter);
    // The two settings are independent. Breaking on errors also covers corruption, while breaking
    // on warnings alone does not stop at errors.
    if (settings_.break_on_error.Get()) {
      info_queue->SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_CORRUPTION, TRUE);
      info_queue->SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_ERROR, TRUE);
    }
    if (settings_.break_on_warning.Get()) info_queue->SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_WARNING, TRUE);
  }
#endif

  // The queue priority. Global realtime is asked for as it is and never
  // through raised process rights: when the device does not offer it, high.
  const int32_t priority_setting = settings_.queue_priority.Get();
  // Values of 0 and below give normal, 1 gives high, and 2 and above ask for global realtime.
  D3D12_COMMAND_QUEUE_PRIORITY priority = priority_setting < 1    ? D3D12_COMMAND_QUEUE_PRIORITY_NORMAL
                                          : priority_setting == 1 ? D3D12_COMMAND_QUEUE_PRIORITY_HIGH
                                                                  : D3D12_COMMAND_QUEUE_PRIORITY_GLOBAL_REALTIME;
  if (priority == D3D12_COMMAND_QUEUE_PRIORITY_GLOBAL_REALTIME) {
    D3D12_FEATURE_DATA_COMMAND_QUEUE_PRIORITY support = {};
    // The list type and priority are inputs of the query and must be set before the call; the
    // answer comes back in the same structure.
    support.CommandListType = D3D12_COMMAND_LIST_TYPE_DIRECT;
    support.Priority = D3D12_COMMAND_QUEUE_PRIORITY_GLOBAL_REALTIME;
    if (!Query(device_.Get(), D3D12_FEATURE_COMMAND_QUEUE_PRIORITY, support) ||
        !support.PriorityForTypeIsSupported) {
      QEL_LOG(g_ui_log, log::kWarning,
              "Global realtime Direct3D 12 command queue priority is not available, falling back to high priority");
      priority = D3D12_COMMAND_QUEUE_PRIORITY_HIGH;
    }
  }
  D3D12_COMMAND_QUEUE_DESC queue_desc = {};
  queue_desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  queue_desc.Priority = priority;
  queue_desc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
  queue_desc.NodeMask = 0;
  HRESULT result =
      device_->CreateCommandQueue(&queue_desc, IID_ID3D12CommandQueue, direct_queue_.ReleaseAndGetVoidAddress());
  // Creation can be refused even though the query reported support, so this is a second way down
  // to high priority. It retries once, and only for global realtime; a failure at normal or high
  // goes straight to the error below.
  if (FAILED(result) && priority == D3D12_COMMAND_QUEUE_PRIORITY_GLOBAL_REALTIME) {
    QEL_LOG(g_ui_log, log::kWarning,
            "Failed to create a Direct3D 12 direct command queue with global realtime priority, falling back to "
            "high priority");
    priority = D3D12_COMMAND_QUEUE_PRIORITY_HIGH;
    queue_desc.Priority = priority;
    result =
        device_->CreateCommandQueue(&queue_desc, IID_ID3D12CommandQueue, direct_queue_.ReleaseAndGetVoidAddress());
  }
  if (FAILED(result)) {
    device_.Reset();
    factory_.reset();
    return fail("Failed to create a Direct3D 12 direct command queue");
  }
  // Records the priority the queue was really created with, which may be lower than the setting
  // asked for.
  queue_priority_ = priority;

  // The increments differ between devices, so they are read once here for stepping through
  // descriptor heaps. The positions 0 to 3 equal the numeric values of the heap types, so
  // reordering them would break lookups by type.
  descriptor_sizes_[0] = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  descriptor_sizes_[1] = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
  descriptor_sizes_[2] = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  descriptor_sizes_[3] = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_DSV);

  // Has to run before the log line, which prints the members it fills.
  QueryFeatures();
  QEL_LOG(g_log, log::kInfo,
          "Direct3D 12 device and OS features:\n* Independent front and back stencil reference: {}\n* Max GPU "
          "virtual address bits per resource: {}\n* Non-zeroed heap creation: {}\n* Pixel shader specified stencil "
          "reference: {}\n* Programmable sample positions: tier {}\n* Rasterizer ordered views: {}\n* Resource "
          "binding: tier {}\n* Tiled resources: tier {}\n* Unaligned block-compressed textures: {}",
          YesNo(independent_front_back_stencil_ref_), virtual_address_bits_per_resource_,
          YesNo(heap_flag_create_not_zeroed_ != 0), YesNo(ps_specified_stencil_reference_),
          programmable_sample_positions_tier_, YesNo(rasterizer_ordered_views_), resource_binding_tier_,
          tiled_resources_tier_, YesNo(unaligned_block_textures_));
  return {};
}

// Each query stands alone: one that an older runtime does not know leaves its members at their
// initial values and does not fail set-up. Code that uses an optional feature therefore relies on
// those initial values meaning unsupported.
void D3D12Provider::QueryFeatures() {
  ID3D12Device* device = device_.Get();
  // No field of this structure is read. A runtime that accepts the query also knows the heap flag,
  // whereas passing the flag to an older one would make resource creation fail.
  if (FeatureDataOptions7 options7 = {}; Query(device, kFeatureOptions7, options7)) {
    heap_flag_create_not_zeroed_ = kHeapFlagCreateNotZeroed;
  }
  if (D3D12_FEATURE_DATA_D3D12_OPTIONS options = {}; Query(device, D3D12_FEATURE_D3D12_OPTIONS, options)) {
    ps_specified_stencil_reference_ = options.PSSpecifiedStencilRefSupported != FALSE;
    rasterizer_ordered_views_ = options.ROVsSupported != FALSE;
    resource_binding_tier_ = uint32_t(options.ResourceBindingTier);
    tiled_resources_tier_ = uint32_t(options.TiledResourcesTier);
  }
  // Kept apart from the first options query because it is a later structure that can be refused on
  // its own, leaving the tiers read above intact.
  if (D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2 = {}; Query(device, D3D12_FEATURE_D3D12_OPTIONS2, options2)) {
    programmable_sample_positions_tier_ = uint32_t(options2.ProgrammableSamplePositionsTier);
  }
  if (FeatureDataOptions8 options8 = {}; Query(device, kFeatureOptions8, options8)) {
    unaligned_block_textures_ = options8.UnalignedBlockTexturesSupported != FALSE;
  }
  if (FeatureDataOptions14 options14 = {}; Query(device, kFeatureOptions14, options14)) {
    independent_front_back_stencil_ref_ = options14.IndependentFrontAndBackStencilRefMaskSupported != FALSE;
  }
  if (D3D12_FEATURE_DATA_GPU_VIRTUAL_ADDRESS_SUPPORT address = {};
      Query(device, D3D12_FEATURE_GPU_VIRTUAL_ADDRESS_SUPPORT, address)) {
    // This is the limit for a single resource, not for the whole address space of the process: 40
    // bits, for instance, would allow 1 TiB in one resource.
    virtual_address_bits_per_resource_ = address.MaxGPUVirtualAddressBitsPerResource;
  }
}

}  // namespace qel::gpu::d3d12
