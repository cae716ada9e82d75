#pragma once

// The emulated Xenos command processor. It owns the GPU thread "GPU Commands",
// which executes the PM4 packets the title writes into its ring buffer up to
// the write pointer the title publishes, applies register writes with their
// side effects, runs work other threads queue for it, and writes the ring's
// read pointer back to guest memory. Back ends derive from it and implement
// the draw, copy, swap and shader-load operations.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gpu/core/occlusion_query.h"
#include "gpu/core/packet_ring.h"
#include "gpu/core/register_file.h"
#include "gpu/core/xenos_settings.h"
#include "runtime/app/host_interfaces.h"
#include "runtime/app/unique_guard.h"
#include "runtime/base/utility.h"

namespace qel::gpu {

class XenosGraphicsDriverBase;
namespace draw_state {
struct MemExportRange;
}
// A loaded shader; defined by the shader model, only passed on here.
class Shader;
class TextureCache;

// The index buffer of an indexed draw.
struct IndexBufferInfo {
  enum Format : uint32_t {
    k16Bit = 0,
    k32Bit = 1,
  };
  uint32_t format = k16Bit;
  // The endian mode of the indices.
  uint32_t endianness = 0;
  uint32_t count = 0;
  uint32_t guest_base = 0;
  uint64_t length = 0;
};

class CommandProcessor : NonCopyable {
 public:
  static constexpr uint32_t kMaxOcclusionQueries = 8192;
  static constexpr uint32_t kMaxReadbackBuffers = 256;
  static constexpr uint32_t kReadbackBufferSizeIncrement = 0x1000000;
  static constexpr uint32_t kReadbackBufferEvictionAgeFrames = 60;
  // The end-of-query mark of an occlusion query record (bytes FF FF FE ED),
  // read as a host word.
  static constexpr uint32_t kQueryFinished = 0xEDFEFFFF;
  static constexpr uint32_t kVertexFetchCount = 96;
  // A write pointer that never starts execution.
  static constexpr uint32_t kWritePointerUnset = 0xBAADF00D;
  // Indirect buffers may call further indirect buffers this deep; a deeper
  // call is refused.
  static constexpr uint32_t kMaxIndirectBufferDepth = 4;
  // The smallest ring that holds a packet with a payload word.
  static constexpr uint32_t kMinRingBytes = 8;
  // The packets one primary batch may run through indirect buffers: far more
  // than a frame's command buffers hold, and few enough that buffers calling
  // one another many times over end in a fraction of a second. The rest of
  // a batch that reaches it is dropped.
  static constexpr uint32_t kMaxIndirectPacketsPerBatch = 1u << 20;

  CommandProcessor(XenosGraphicsDriverBase& driver, const TitleInfo& title, IPhysicalMemory& memory,
                   IPhysicalWriteWatch& write_watch, IGuestInterrupts& interrupts);
  virtual ~CommandProcessor();

  virtual bool Initialize();
  virtual void Shutdown();
  virtual void ClearCaches() {}
  virtual void InvalidateGPUMemory() {}
  virtual void IssueSwap(uint32_t frontbuffer_address, uint32_t width, uint32_t height) = 0;
  virtual void InitializeShaderStorage(const std::filesystem::path& folder, uint32_t title_id, bool blocking);

  // Threading.
  void CallInThread(std::move_only_function<void()> fn);
  void CallInThreadAndWait(std::move_only_function<void()> fn);
  bool IsWorkerThread() const;

  // Ring.
  void InitializeRingBuffer(uint32_t guest_address, uint32_t size_exponent);
  void EnableReadPointerWriteBack(uint32_t guest_address, uint32_t block_size_exponent);
  void UpdateWritePointer(uint32_t write_index);
  // Runs a whole buffer of packets like an indirect buffer.
  void ExecutePacket(uint32_t guest_address, uint32_t word_count);

  // Registers.
  uint32_t ReadRegisterValue(uint32_t index) const;
  virtual void WriteRegister(uint32_t index, uint32_t value);
  virtual void WriteRegistersFromMem(uint32_t first, const uint32_t* big_endian_values, uint32_t count);
  virtual void WriteRegisterRangeFromRing(PacketRing& ring, uint32_t first, uint32_t count);
  void WriteALURangeFromRing(PacketRing& ring, uint32_t first, uint32_t count);
  void WriteFetchRangeFromRing(PacketRing& ring, uint32_t first, uint32_t count);
  void WriteBoolRangeFromRing(PacketRing& ring, uint32_t first, uint32_t count);
  void WriteLoopRangeFromRing(PacketRing& ring, uint32_t first, uint32_t count);
  void WriteRegisterBlockRangeFromRing(PacketRing& ring, uint32_t first, uint32_t count);
  void WriteALURangeFromMem(uint32_t first, const uint32_t* values, uint32_t count);
  void WriteFetchRangeFromMem(uint32_t first, const uint32_t* values, uint32_t count);
  void WriteBoolRangeFromMem(uint32_t first, const uint32_t* values, uint32_t count);
  void WriteLoopRangeFromMem(uint32_t first, const uint32_t* values, uint32_t count);
  void WriteRegisterBlockRangeFromMem(uint32_t first, const uint32_t* values, uint32_t count);

  // State.
  XenosGraphicsDriverBase& GetGraphicsDriver() const { return driver_; }
  const XenosSettings& GetXenosSettings() const;
  uint32_t GetCounter() const { return counter_.load(std::memory_order_relaxed); }
  // Queues an increment of the frame counter onto the GPU thread.
  void IncrementCounter();
  Shader* GetActiveVertexShader() const { return active_vertex_shader_; }
  Shader* GetActivePixelShader() const { return active_pixel_shader_; }
  const std::array<uint32_t, 256>& GetGammaRamp256EntryTable() const { return gamma_ramp_256_; }
  const std::array<std::array<uint32_t, 3>, 128>& GetGammaRampPWLRGB() const { return gamma_ramp_pwl_; }
  SwapPostEffect GetActualSwapPostEffect() const { return actual_swap_post_effect_; }
  void SetDesiredSwapPostEffect(SwapPostEffect effect);
  ReadbackResolveMode GetReadbackResolveMode(bool fast_by_default) const;
  bool IsReadbackMemexportEnabled() const;
  bool AcquireOcclusionQueryIndex(uint32_t& index);
  void ResetOcclusionQueryIndex() { next_occlusion_query_ = 0; }
  void InvalidateAllVertexBufferResidency();
  void InvalidateVertexBufferResidency(uint32_t fetch_constant);
  void InvalidateVertexBufferResidencyRange(uint32_t first, uint32_t last);
  bool IsVertexBufferResident(uint32_t fetch_constant) const;
  void MarkVertexBufferResident(uint32_t fetch_constant);
  const std::vector<uint32_t>& GetMeInitData() const { return me_init_data_; }
  uint64_t GetBinMask() const { return bin_mask_; }
  uint64_t GetBinSelect() const { return bin_select_; }

  static uint32_t AlignReadbackBufferSize(uint32_t size);
  static uint64_t BuildReadbackResolveKey(uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; }
  static uint64_t BuildMemexportReadbackKey(uint32_t high, uint32_t low) { return BuildReadbackResolveKey(high, low); }
  // Writes an occlusion query record (eight host-order words) with `count`
  // samples passed.
  static void WriteSampleCounts(uint8_t* record, uint32_t count);
  // Whether an occlusion query record is an end event: one of its z-fail or
  // z-pass words holds kQueryFinished.
  static bool IsSampleCountRecordFinished(const uint8_t* record);
  // A host sample count at a raised draw resolution as guest samples (to the
  // nearest; 0 stays 0).
  static uint64_t ScaleHostSampleCount(uint64_t host_count, uint32_t scale_x, uint32_t scale_y);
  // The samples of a host query made of parts (one per submission it spans):
  // the sum of the 64-bit results at the parts' indices of `results` (8
  // bytes per query index).
  static uint64_t SumHostSampleCounts(const void* results, const std::vector<uint32_t>& parts);
  // WriteSampleCounts with `count` clamped to 32 bits, unless `record` is null.
  static void WriteClampedSampleCount(uint8_t* record, uint64_t count);
  // Whether the back end's host occlusion queries answer the sample-count
  // events: its query resources exist, and the events have paired since the
  // context was set up.
  bool AreHostQueriesUsable() const { return host_queries_usable_; }

  // The constant buffers of a host back end's draws: up-to-date bits, which
  // the back end sets when it uploads them and clears at the start of a
  // frame, and which register writes clear (OutdateDrawConstants).
  enum ConstantBufferBit : uint8_t {
    kConstantBufferSystem = 1 << 0,
    kConstantBufferFloatVertex = 1 << 1,
    kConstantBufferFloatPixel = 1 << 2,
    kConstantBufferBoolLoop = 1 << 3,
    kConstantBufferFetch = 1 << 4,
  };
  uint8_t GetConstantBuffersUpToDate() const { return constant_buffers_up_to_date_; }
  void SetConstantBuffersUpToDate(uint8_t bits) { constant_buffers_up_to_date_ = bits; }
  // The float constants the bound shaders read (constant c: bit c % 64 of
  // word c / 64), filled by the back end's draws.
  std::array<uint64_t, 4>& float_constant_map_vertex() { return float_constant_map_vertex_; }
  std::array<uint64_t, 4>& float_constant_map_pixel() { return float_constant_map_pixel_; }

 protected:
  virtual bool SetupContext() { return true; }
  virtual void ShutdownContext() {}
  virtual void OnGammaRamp256EntryTableValueWritten() {}
  virtual void OnGammaRampPWLValueWritten() {}
  virtual void SyncCoherency();
  virtual void PrepareForWait(bool memory, uint32_t address_or_register, uint32_t iteration);
  virtual void ReturnFromWait(bool memory, uint32_t address_or_register, uint32_t iteration);
  virtual void OnPrimaryBufferEnd() {}
  // The sample-count event: answered by the back end's host occlusion
  // queries while they are usable and the occlusion_query_enable setting is
  // on, by the query_occlusion_fake_sample_count setting otherwise.
  bool ExecutePacketType3_EVENT_WRITE_ZPD(PacketRing& ring, uint32_t packet, uint32_t count);
  // The back end's host occlusion queries, which the event's handler pairs.
  // Opens the query for the record at `guest_address`; false when none was
  // opened (a back end that finds one open turns host queries off).
  virtual bool BeginHostOcclusionQuery(uint32_t) { return false; }
  // Ends the open query and waits for its result: the samples passed in
  // guest pixels (ScaleHostSampleCount); none when it could not be read.
  virtual std::optional<uint64_t> EndHostOcclusionQuery() { return std::nullopt; }
  // Ends the part at `index`, open in the current submission, of a query
  // that is forgotten unread: in a submission of its own.
  virtual void EndHostOcclusionQueryPart(uint32_t) {}
  // Forgets the open query (EndHostOcclusionQueryPart for its part open in
  // the current submission; earlier parts ended with their submissions).
  void ResetHostOcclusionQuery();
  // ResetHostOcclusionQuery, then host queries stay off until the next
  // set-up: the fake counts answer.
  void AbandonHostOcclusionQueries();
  virtual Shader* LoadShader(uint32_t shader_type, uint32_t guest_address, const uint32_t* microcode,
                             uint32_t dword_count) = 0;
  virtual bool IssueDraw(uint32_t primitive_type, uint32_t index_count, const IndexBufferInfo* index_buffer,
                         bool major_mode_explicit) = 0;
  virtual bool IssueCopy() = 0;

  // Work for the GPU thread: queued while a worker runs, else run at once.
  void CallInThreadNoWait(std::move_only_function<void()> fn);
  bool HasPendingFns() const;
  void RunPendingFns();

  // Buffer walks.
  uint32_t ExecutePrimaryBuffer(uint32_t read_index, uint32_t write_index);
  void ExecuteIndirectBuffer(uint32_t guest_address, uint32_t word_count);
  bool ExecutePacket(PacketRing& ring);
  bool ExecutePacketType0(PacketRing& ring, uint32_t packet);
  bool ExecutePacketType1(PacketRing& ring, uint32_t packet);
  bool ExecutePacketType2(PacketRing& ring, uint32_t packet);
  bool ExecutePacketType3(PacketRing& ring, uint32_t packet);

  // A 32-bit big-endian guest store at (address & 0x1FFFFFFF); a failure is
  // logged once per process.
  void StoreGuestWord(uint32_t address, uint32_t value);
  // Copies memory export ranges, packed one after another in `data`, back
  // into guest memory; a range the guest memory cannot give is skipped.
  void CopyMemExportToGuest(const std::vector<draw_state::MemExportRange>& ranges, const uint8_t* data);

  IPhysicalMemory& memory() const { return memory_; }
  IPhysicalWriteWatch& write_watch() const { return write_watch_; }
  xenos::RegisterFile& registers() const { return register_file_; }
  uint32_t read_index() const { return read_index_; }
  uint32_t ring_size() const { return ring_size_; }

  // Fills the gamma ramps with their identity values.
  void ResetGammaRamps();

  // What a write of the registers first..last, all of the float constants
  // (0x4000-0x47FF), all of the fetch constants (0x4800-0x48BF) or all of the
  // bool and loop constants (0x4900-0x4927), outdates of a host back end's
  // draws: float constants only those the bound shaders read and only while
  // a frame is open (`frame_open`); fetch constants their texture bindings
  // in `texture_cache` (when there is one) and the residency of their vertex
  // buffers. A write outside these ranges outdates nothing.
  void OutdateDrawConstants(uint32_t first, uint32_t last, bool frame_open, TextureCache* texture_cache);
  // The WriteRegister and WriteRegistersFromMem of a host back end: the
  // core's, then what the write outdates. A run within one of the constant
  // ranges is stored at once, without a WriteRegister per value (the hot
  // path of constant uploads); any other run goes register by register, and
  // a run that reaches past the register file (a damaged packet) stops at
  // its end.
  void WriteDrawRegister(uint32_t index, uint32_t value, bool frame_open, TextureCache* texture_cache);
  void WriteDrawRegistersFromMem(uint32_t first, const uint32_t* big_endian_values, uint32_t count, bool frame_open,
                                 TextureCache* texture_cache);

  // The host occlusion query of a back end that measures sample counts, and
  // whether host queries are usable (set by the back end when its query
  // resources exist).
  HostOcclusionQuery host_occlusion_query_{kMaxOcclusionQueries};
  bool host_queries_usable_ = false;
  uint8_t constant_buffers_up_to_date_ = 0;
  std::array<uint64_t, 4> float_constant_map_vertex_{};
  std::array<uint64_t, 4> float_constant_map_pixel_{};
  // At the start of a submission: the index under which the suspended query
  // goes on, taken from the query index counter; kNoIndex when it stays as
  // it is.
  uint32_t ResumeHostOcclusionQuery();
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }

  // Sleeps between polls of a wait; tests replace it.
  std::function<void(std::chrono::microseconds)> wait_sleep_;
  // The bound on packets run through indirect buffers per primary batch;
  // tests lower it.
  uint32_t indirect_packet_budget_ = kMaxIndirectPacketsPerBatch;

 private:
  class WakeEvent {
   public:
    void Set();
    // Waits until set or the time-out passes; clears the event.
    void WaitFor(std::chrono::milliseconds timeout);

   private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool set_ = false;
  };

  void WorkerLoop();
  void WriteReadPointerBack();
  uint32_t LoadGuestWord(uint32_t address_word);
  void StoreGuestWordWithMode(uint32_t address_word, uint32_t value);
  uint32_t ReadRegisterForPacket(uint32_t index) const;
  void AdvanceGammaIndex(uint32_t mask);
  bool RunBuffer(PacketRing& ring, const char* failed_message);
  bool ExecuteDraw(PacketRing& ring, const char* name, uint32_t remaining);
  bool ConstantRangeFirst(uint32_t location, uint32_t& first) const;

  bool ExecutePacketType3_REG_RMW(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_REG_TO_MEM(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_MEM_WRITE(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_COND_WRITE(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_WAIT_REG_MEM(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_SET_CONSTANT(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_SET_CONSTANT2(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_LOAD_ALU_CONSTANT(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_EVENT_WRITE(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_EVENT_WRITE_SHD(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_EVENT_WRITE_EXT(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_INTERRUPT(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_IM_LOAD(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_IM_LOAD_IMMEDIATE(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_XE_SWAP(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_VIZ_QUERY(PacketRing& ring, uint32_t count);
  bool ExecutePacketType3_INDIRECT_BUFFER(PacketRing& ring, uint32_t count);

  uint32_t next_occlusion_query_ = 0;
  std::array<uint64_t, 2> vertex_buffer_resident_{};
  TitleInfo title_;
  IPhysicalMemory& memory_;
  IPhysicalWriteWatch& write_watch_;
  IGuestInterrupts& interrupts_;
  XenosGraphicsDriverBase& driver_;
  xenos::RegisterFile& register_file_;
  xenos::RegisterReportSet unknown_write_reported_;

  std::atomic<bool> running_{true};
  UniqueGuard worker_guard_;
  std::atomic<std::thread::id> worker_id_{};

  mutable std::mutex pending_lock_;
  std::deque<std::move_only_function<void()>> pending_;
  // A worker thread exists and will run what is queued: from Initialize until
  // the worker has drained its queue for the last time. Guarded by
  // pending_lock_.
  bool worker_alive_ = false;

  std::vector<uint32_t> me_init_data_;
  std::atomic<uint32_t> counter_{0};

  uint32_t ring_base_ = 0;
  uint32_t ring_size_ = 0;
  uint32_t read_index_ = 0;
  uint32_t read_pointer_write_back_ = 0;
  WakeEvent write_pointer_event_;
  std::atomic<uint32_t> write_pointer_{0};
  uint32_t indirect_depth_ = 0;
  // Per primary batch: packets run through indirect buffers, whether the
  // budget ran out (the batch is then dropped), and whether a refused nesting
  // was logged.
  uint32_t indirect_packets_ = 0;
  bool batch_over_budget_ = false;
  bool nesting_refusal_logged_ = false;
  // A primary batch is running; a ring re-initialisation queued meanwhile
  // (run by a wait between its polls) waits for the batch to end.
  bool in_primary_batch_ = false;
  struct RingSetup {
    uint32_t guest_address;
    uint32_t size_exponent;
  };
  std::optional<RingSetup> deferred_ring_setup_;
  void ApplyRingSetup(const RingSetup& setup);

  std::unordered_map<uint32_t, uint32_t> extended_registers_;
  uint64_t bin_select_ = 0x00000000FFFFFFFF;
  uint64_t bin_mask_ = 0x00000000FFFFFFFF;
  Shader* active_vertex_shader_ = nullptr;
  Shader* active_pixel_shader_ = nullptr;
  SwapPostEffect desired_swap_post_effect_ = SwapPostEffect::kNone;
  SwapPostEffect actual_swap_post_effect_ = SwapPostEffect::kNone;

 protected:
  // A back end's own readback-memexport setting, when it has one.
  const Setting<bool>* backend_readback_memexport_ = nullptr;

 private:
  std::array<uint32_t, 256> gamma_ramp_256_{};
  std::array<std::array<uint32_t, 3>, 128> gamma_ramp_pwl_{};
  uint32_t gamma_ramp_component_ = 0;
};

}  // namespace qel::gpu
