#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guest/kit/kit.h"
#include "runtime/kernel/guest_services.h"
#include "runtime/ppc/guest_memory.h"
#include "runtime/ppc/image.h"

namespace corvale::guest::testing {

// One call that a fake function received.
struct FakeCall {
  std::array<u64, 8> r;       // r3..r10
  std::array<double, 8> f;    // f1..f8
  u64 lr;
  u64 ctr;
  u32 r1;
};

// A function bound at a spare guest address that records its calls. By default
// it returns by leaving r3 and f1 as the values set with Returns; an action
// replaces that.
class FakeFunction {
 public:
  u32 address() const { return address_; }
  const std::string& name() const { return name_; }
  const std::vector<FakeCall>& calls() const { return calls_; }

  FakeFunction& Returns(u64 r3) {
    r3_ = r3;
    return *this;
  }
  FakeFunction& ReturnsFloat(double f1) {
    f1_ = f1;
    return *this;
  }
  FakeFunction& Does(std::function<void(PPCContext&, u8*)> action) {
    action_ = std::move(action);
    return *this;
  }

  void Invoke(PPCContext& ctx, u8* base);

 private:
  friend class GuestEnvironment;
  u32 address_ = 0;
  std::string name_;
  std::vector<FakeCall> calls_;
  std::optional<u64> r3_;
  std::optional<double> f1_;
  std::function<void(PPCContext&, u8*)> action_;
};

struct TrapRecord {
  uint16_t code;
  u32 lr;
  u32 miss_target;
};

// A fresh guest world for one test: 4 GiB of guest memory, a context with a
// guest stack, the calling thread's guest state (its stack and an address
// space whose read-write heaps are the title image, the scratch memory and
// the stack with the thread block), the lookup table filled from every binding linked into the
// test program plus a pool of fake functions at spare addresses (past the end
// of the code, inside the lookup range), and a record of traps.
class GuestEnvironment {
 public:
  static constexpr u32 kStackBase = 0x70000000;
  static constexpr u32 kStackSize = 0x100000;
  static constexpr u32 kThreadBlock = 0x70200000;  // r13
  static constexpr u32 kScratchBase = 0x40000000;
  static constexpr unsigned kMaxFakes = 64;
  // Fakes take the last slots of the lookup range, past the end of the code.
  static constexpr u32 kFakeBase = kCodeBase + kLookupRange - 4 * kMaxFakes;

  // Extra bindings (for example test bodies at test addresses) join the linked ones.
  explicit GuestEnvironment(std::span<const BindingRecord> extra = {});
  ~GuestEnvironment();
  GuestEnvironment(const GuestEnvironment&) = delete;
  GuestEnvironment& operator=(const GuestEnvironment&) = delete;

  PPCContext& ctx() { return *ctx_; }
  u8* base() { return memory_->base(); }
  Guest& g() { return guest_; }
  qel::ppc::GuestMemory& memory() { return *memory_; }
  qel::kernel::GuestAddressSpace& address_space() { return address_space_; }
  qel::kernel::ThreadState& thread_state() { return thread_state_; }
  qel::ppc::ImageBinding& binding() { return *binding_; }
  const qel::ppc::PPCImage& image() const { return image_; }
  const std::vector<ResolvedBinding>& bindings() const { return resolved_; }

  // A recording fake at the next spare guest address.
  FakeFunction& AddFake(std::string name = {});
  // A recording fake bound at a given guest address (for example a platform
  // routine that the code under test calls), in place of whatever is bound there.
  FakeFunction& FakeAt(u32 address, std::string name = {});
  // The body linked at `address` (null when none is), for a fake that passes
  // calls on to it; and binding it there again after a fixture faked it.
  PPCFunc* LinkedBody(u32 address) const;
  void RestoreLinked(u32 address);

  // Bump allocation of guest scratch memory (zeroed), 16-byte aligned by default.
  u32 Alloc(u32 size, u32 align = 16);
  // Copies text (with its terminator) into scratch memory.
  u32 AddText(std::string_view text);

  // Title data at the addresses the code reads it from (0x82000000 and up):
  // values, texts and virtual tables. Writing into the lookup table is refused.
  template <class T>
  void PutTitle(u32 address, T value) {
    CheckTitleAddress(address, sizeof(T));
    guest_.Write<T>(address, value);
  }
  void PutTitleText(u32 address, std::string_view text);
  void PutTitleVtable(u32 address, std::initializer_list<u32> functions);

  // Calls a guest address with the argument position rule, through the
  // lookup table (what is bound there runs, with its registers).
  template <class R = void, class... Args>
  R Call(u32 address, Args... args) {
    return guest_.CallAt<R>(address, args...);
  }
  template <class R = void, class... Args>
  R CallAt(u32 address, Args... args) {
    return guest_.CallAt<R>(address, args...);
  }

  const std::vector<TrapRecord>& traps() const;

 private:
  friend class GuestEnvironmentAccess;
  void CheckTitleAddress(u32 address, size_t size) const;

  std::unique_ptr<qel::ppc::GuestMemory> memory_;
  std::unique_ptr<PPCContext> ctx_;
  Guest guest_;
  qel::kernel::GuestAddressSpace address_space_;
  std::unique_ptr<qel::kernel::GuestMemory> guest_memory_;
  qel::kernel::ThreadState thread_state_;
  qel::kernel::ThreadState* previous_thread_state_ = nullptr;
  std::vector<ResolvedBinding> resolved_;
  std::vector<qel::ppc::PPCFuncMapping> table_;
  qel::ppc::PPCImage image_{};
  std::unique_ptr<qel::ppc::ImageBinding> binding_;
  std::array<FakeFunction, kMaxFakes> fakes_;
  unsigned fake_count_ = 0;
  u32 scratch_next_ = kScratchBase;
  qel::ppc::TrapHandler* previous_trap_handler_ = nullptr;
  // The host control register as it was before, put back on destruction.
  u32 previous_csr_ = 0;
};

}  // namespace corvale::guest::testing
