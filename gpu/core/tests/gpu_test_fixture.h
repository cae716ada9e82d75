#pragma once

// Test doubles for the GPU core: a PM4 builder that writes big-endian packets
// into fake physical memory, a command processor that records what reaches
// the back end, a driver over it, and guest interrupts that record deliveries.

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/command_processor.h"
#include "gpu/core/pm4.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "runtime/app/driver_context.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/settings.h"

namespace qel::gpu::testing {

// Writes PM4 packets as big-endian words at a physical address; wraps at the
// end of a ring when given one.
class Pm4Builder {
 public:
  Pm4Builder(uint8_t* memory, uint32_t address, uint32_t ring_bytes = 0)
      : memory_(memory), base_(address), ring_bytes_(ring_bytes) {}

  // Words written so far (the write index of a ring that starts at the base).
  uint32_t words() const { return written_; }
  uint32_t address() const { return base_; }

  // Continues at word `index` of the buffer.
  Pm4Builder& At(uint32_t index) {
    written_ = index;
    return *this;
  }
  Pm4Builder& Word(uint32_t value) {
    uint32_t offset = written_ * 4;
    if (ring_bytes_) offset %= ring_bytes_;
    const uint32_t be = std::byteswap(value);
    std::memcpy(memory_ + base_ + offset, &be, 4);
    ++written_;
    return *this;
  }
  Pm4Builder& Words(std::initializer_list<uint32_t> values) {
    for (uint32_t v : values) Word(v);
    return *this;
  }
  Pm4Builder& Type0(uint32_t base, std::initializer_list<uint32_t> values, bool same_register = false) {
    Word((uint32_t(values.size() - 1) << 16) | (same_register ? 0x8000 : 0) | base);
    return Words(values);
  }
  Pm4Builder& Type1(uint32_t first, uint32_t first_value, uint32_t second, uint32_t second_value) {
    return Word(0x40000000u | second << 11 | first).Word(first_value).Word(second_value);
  }
  Pm4Builder& Type2() { return Word(0x80000000u); }
  static uint32_t Type3Header(uint32_t opcode, uint32_t count, bool predicated = false) {
    return 0xC0000000u | (count - 1) << 16 | opcode << 8 | (predicated ? 1 : 0);
  }
  Pm4Builder& Type3(uint32_t opcode, std::initializer_list<uint32_t> payload, bool predicated = false) {
    Word(Type3Header(opcode, static_cast<uint32_t>(payload.size()), predicated));
    return Words(payload);
  }

 private:
  uint8_t* memory_;
  uint32_t base_;
  uint32_t ring_bytes_;
  uint32_t written_ = 0;
};

// Records deliveries; runs thread bodies on real threads, except those it is
// told to refuse or to keep (a kept body never runs).
class TestInterrupts final : public IGuestInterrupts {
 public:
  struct Delivery {
    uint32_t source;
    uint32_t cpu;
    friend bool operator==(const Delivery&, const Delivery&) = default;
  };

  std::set<std::string> refuse_threads;
  std::set<std::string> keep_threads;

  Expected<> Deliver(uint32_t source, uint32_t cpu) override {
    std::lock_guard lock(lock_);
    deliveries_.push_back({source, cpu});
    return {};
  }
  Expected<UniqueGuard> StartThread(std::string_view name, std::move_only_function<void()> body) override {
    std::lock_guard lock(lock_);
    started_.emplace_back(name);
    if (refuse_threads.contains(std::string(name))) return MakeError(kErrorFailed, "no threads today");
    if (keep_threads.contains(std::string(name))) return UniqueGuard([] {});
    std::thread thread(std::move(body));
    return UniqueGuard([thread = std::move(thread)]() mutable { thread.join(); });
  }
  std::vector<Delivery> deliveries() const {
    std::lock_guard lock(lock_);
    return deliveries_;
  }
  std::vector<std::string> started() const {
    std::lock_guard lock(lock_);
    return started_;
  }
  void ClearDeliveries() {
    std::lock_guard lock(lock_);
    deliveries_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::vector<Delivery> deliveries_;
  std::vector<std::string> started_;
};

struct DrawCall {
  uint32_t primitive_type;
  uint32_t index_count;
  std::optional<IndexBufferInfo> index_buffer;
  bool major_mode_explicit;
};

struct SwapCall {
  uint32_t frontbuffer;
  uint32_t width;
  uint32_t height;
  friend bool operator==(const SwapCall&, const SwapCall&) = default;
};

struct ShaderLoad {
  uint32_t type;
  uint32_t guest_address;
  std::vector<uint32_t> microcode;  // byte-swapped to host order
};

// A back end that records what reaches it. Without a worker thread
// (`threaded` false) packets run on the test's thread through Run.
class RecordingCommandProcessor : public CommandProcessor {
 public:
  using CommandProcessor::CommandProcessor;
  using CommandProcessor::ExecuteIndirectBuffer;
  using CommandProcessor::ExecutePrimaryBuffer;
  using CommandProcessor::RunPendingFns;
  using CommandProcessor::ring_size;
  using CommandProcessor::wait_sleep_;
  using CommandProcessor::indirect_packet_budget_;

  bool threaded = true;
  bool setup_context_result = true;
  bool draw_result = true;
  std::vector<DrawCall> draws;
  std::vector<SwapCall> swaps;
  std::vector<ShaderLoad> shaders;
  std::vector<std::string> events;  // context and wait brackets, primary buffer ends
  // Called at the start of each wait between polls (PrepareForWait).
  std::function<void(bool memory, uint32_t poll, uint32_t iteration)> on_prepare_wait;
  std::atomic<int> primary_buffer_ends{0};

  using CommandProcessor::IsRunning;
  std::vector<std::string> storage_calls;

  // Host occlusion queries, off until a test turns them on: the calls that
  // reach the back end ("begin A", "end", "end part I"), whether a begin
  // opens its query, and the samples an end reads (none: unread).
  void SetHostQueriesUsable(bool usable) { host_queries_usable_ = usable; }
  const HostOcclusionQuery& host_query() const { return host_occlusion_query_; }
  std::vector<std::string> query_calls;
  bool query_begin_result = true;
  std::optional<uint64_t> query_samples;

  bool Initialize() override {
    if (threaded) return CommandProcessor::Initialize();
    ResetGammaRamps();
    return true;
  }
  void InitializeShaderStorage(const std::filesystem::path& folder, uint32_t title_id, bool blocking) override {
    storage_calls.push_back(folder.string() + " " + std::to_string(title_id) + (blocking ? " blocking" : ""));
  }

  // Runs the ring from the current read index to `write_index` on this thread.
  void Run(uint32_t write_index) { read_ = ExecutePrimaryBuffer(read_, write_index); }
  uint32_t read_ = 0;

  // A stand-in shader object: the position of the load, never dereferenced.
  static Shader* ShaderTag(size_t n) { return reinterpret_cast<Shader*>(uintptr_t{0x1000} + n * 16); }

 protected:
  bool SetupContext() override {
    events.push_back("setup");
    return setup_context_result;
  }
  void ShutdownContext() override { events.push_back("shutdown"); }
  void OnPrimaryBufferEnd() override { ++primary_buffer_ends; }
  void PrepareForWait(bool memory, uint32_t poll, uint32_t iteration) override {
    if (on_prepare_wait) on_prepare_wait(memory, poll, iteration);
  }
  void IssueSwap(uint32_t frontbuffer, uint32_t width, uint32_t height) override {
    swaps.push_back({frontbuffer, width, height});
  }
  Shader* LoadShader(uint32_t type, uint32_t guest_address, const uint32_t* microcode, uint32_t count) override {
    ShaderLoad load{type, guest_address, {}};
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t raw;
      std::memcpy(&raw, microcode + i, 4);
      load.microcode.push_back(std::byteswap(raw));
    }
    shaders.push_back(std::move(load));
    return ShaderTag(shaders.size());
  }
  bool IssueDraw(uint32_t primitive_type, uint32_t index_count, const IndexBufferInfo* index_buffer,
                 bool major_mode_explicit) override {
    draws.push_back({primitive_type, index_count,
                     index_buffer ? std::optional<IndexBufferInfo>(*index_buffer) : std::nullopt,
                     major_mode_explicit});
    return draw_result;
  }
  bool IssueCopy() override { return true; }
  bool BeginHostOcclusionQuery(uint32_t guest_address) override {
    query_calls.push_back("begin " + std::to_string(guest_address));
    uint32_t index;
    if (!query_begin_result || !AcquireOcclusionQueryIndex(index)) return false;
    host_occlusion_query_.Begin(guest_address, index);
    return true;
  }
  std::optional<uint64_t> EndHostOcclusionQuery() override {
    query_calls.push_back("end");
    host_occlusion_query_.TakeParts();
    return query_samples;
  }
  void EndHostOcclusionQueryPart(uint32_t index) override {
    query_calls.push_back("end part " + std::to_string(index));
  }
};

class TestProvider final : public GraphicsProvider {};

class RecordingDriver final : public XenosGraphicsDriverBase {
 public:
  RecordingDriver() {
    SetProcessEnd([this](std::string_view message) {
      std::lock_guard lock(end_lock_);
      process_ends_.emplace_back(message);
    });
  }
  ~RecordingDriver() override { Shutdown(); }

  bool threaded = true;
  bool provider_available = true;
  std::filesystem::path cache_folder;
  std::function<std::unique_ptr<XenosPresentation>()> make_presentation;
  std::function<std::unique_ptr<GraphicsProvider>()> make_provider;
  // Runs on a new command processor before it is initialised.
  std::function<void(RecordingCommandProcessor&)> configure;

  std::string_view GetName() const override { return "test"; }
  RecordingCommandProcessor* processor() const {
    return static_cast<RecordingCommandProcessor*>(GetCommandProcessor());
  }
  std::vector<std::string> process_ends() const {
    std::lock_guard lock(end_lock_);
    return process_ends_;
  }

 protected:
  void CreateProvider(bool) override {
    if (provider_available) SetProvider(make_provider ? make_provider() : std::make_unique<TestProvider>());
  }
  std::unique_ptr<CommandProcessor> CreateCommandProcessor() override {
    auto processor = std::make_unique<RecordingCommandProcessor>(*this, GetTitleInfo(), *physical_memory(),
                                                                 *write_watch(), *guest_interrupts());
    processor->threaded = threaded;
    if (configure) configure(*processor);
    return processor;
  }
  // Without a double, the base makes the presentation from the provider (the
  // test provider makes no presenter).
  std::unique_ptr<XenosPresentation> CreatePresentation(const NativeWindow& window, GraphicsProvider& provider,
                                                        XenosPresentation::HostGpuLossCallback on_loss) override {
    if (make_presentation) return make_presentation();
    return XenosGraphicsDriverBase::CreatePresentation(window, provider, std::move(on_loss));
  }
  std::filesystem::path ResolveCacheFolder() const override { return cache_folder; }

 private:
  mutable std::mutex end_lock_;
  std::vector<std::string> process_ends_;
};

// A driver initialised with its own registry, ready to attach.
struct DriverHarness {
  SettingsRegistry registry;
  app::DriverContext context{&registry};
  app::testing::FakePhysicalMemory memory{1 << 20};
  app::testing::FakeWriteWatch watch;
  TestInterrupts interrupts;
  RecordingDriver driver;

  DriverHarness() {
    if (!driver.Initialize(context)) std::abort();
  }
  Expected<> Attach(TitleInfo title = {0x4D5307E6, 1280, 720, 60.0f}) {
    return driver.AttachTitle(title, memory, watch, interrupts);
  }
  uint32_t LoadBE(uint32_t address) { return *memory.LoadBE32(address); }
  void StoreBE(uint32_t address, uint32_t value) { (void)memory.StoreBE32(address, value); }
};

// Polls `condition` for up to five seconds.
template <class F>
bool Eventually(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qel::gpu::testing
