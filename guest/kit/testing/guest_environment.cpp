/*
 * Builds a guest world for a test and undoes its process-wide parts at the end. The constructor
 * puts the linked bodies, extra bindings and a pool of fakes into one function table, binds it to
 * fresh guest memory, then installs registers, thread state and trap handler. A call to a fake's
 * guest address reaches a host trampoline, which finds its FakeFunction through g_active and
 * records the call. That pointer and the trap list are globals, so one environment can exist at a
 * time.
 */
#include "guest/kit/testing/guest_environment.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <xmmintrin.h>

namespace corvale::guest::testing {
namespace {

GuestEnvironment* g_active = nullptr;
std::vector<TrapRecord> g_traps;

void RecordTrap(PPCContext& ctx, u8*, uint16_t code) { g_traps.push_back({code, ctx.lr.u32, ctx.miss_target}); }

std::unique_ptr<qel::ppc::GuestMemory> CreateMemory() {
  auto memory = qel::ppc::GuestMemory::Create();
  if (!memory) throw std::runtime_error(memory.error().message);
  return std::move(*memory);
}

// One host function per fake slot, since a bound function carries no state.
struct FakeSlots {
  template <unsigned I>
  static void Trampoline(PPCContext& ctx, u8* base);
};

template <size_t... I>
constexpr std::array<PPCFunc*, sizeof...(I)> MakeTrampolines(std::index_sequence<I...>) {
  return {&FakeSlots::Trampoline<I>...};
}

}  // namespace

// Registers are copied before the action runs, since it may overwrite them. The lock covers just
// the recording, so an action can call another fake without deadlock.
void FakeFunction::Invoke(PPCContext& ctx, u8* base) {
  FakeCall call{};
  for (unsigned i = 0; i < 8; ++i) {
    call.r[i] = ctx.Gpr(3 + i).u64;
    call.f[i] = ctx.f[1 + i];
  }
  call.lr = ctx.lr.u64;
  call.ctr = ctx.ctr.u64;
  call.r1 = ctx.r1.u32;
  {
    // Guest threads of a test may call one fake at once.
    static std::mutex record_lock;
    const std::lock_guard hold(record_lock);
    calls_.push_back(call);
  }
  if (action_) {
    action_(ctx, base);
    return;
  }
  // With neither value set, r3 and f1 still hold the caller's arguments on return.
  if (r3_) ctx.r3.u64 = *r3_;
  if (f1_) ctx.f[1] = *f1_;
}

// The friend that opens fakes_ to the trampolines, whose own type is local to this file and cannot
// be named in the header.
class GuestEnvironmentAccess {
 public:
  static FakeFunction& Fake(unsigned i) { return g_active->fakes_[i]; }
};

template <unsigned I>
void FakeSlots::Trampoline(PPCContext& ctx, u8* base) {
  GuestEnvironmentAccess::Fake(I).Invoke(ctx, base);
}

GuestEnvironment::GuestEnvironment(std::span<const BindingRecord> extra)
    : memory_(CreateMemory()), ctx_(std::make_unique<PPCContext>()), guest_(*ctx_, memory_->base()) {
  if (g_active != nullptr) throw std::logic_error("only one guest environment can exist at a time");

  std::vector<BindingRecord> records(LinkedBindings().begin(), LinkedBindings().end());
  records.insert(records.end(), extra.begin(), extra.end());
  auto resolved = ResolveBindings(records);
  if (!resolved) throw std::runtime_error(resolved.error().message);
  resolved_ = std::move(*resolved);

  static constexpr auto trampolines = MakeTrampolines(std::make_index_sequence<kMaxFakes>{});
  for (const ResolvedBinding& binding : resolved_) table_.push_back({binding.address, 0, binding.function});
  for (unsigned i = 0; i < kMaxFakes; ++i) {
    // Slot i must pair with trampoline i. With 64 slots the last lies at kFakeBase + 252, the
    // final word of the lookup range.
    fakes_[i].address_ = kFakeBase + 4 * i;
    table_.push_back({fakes_[i].address_, 0, trampolines[i]});
  }
  // The null entry ends the list, which image_ holds as a bare pointer without a count. Growing
  // table_ after that pointer is taken could leave it dangling.
  table_.push_back({0, 0, nullptr});

  image_.code_base = kCodeBase;
  image_.code_size = kCodeSize;
  image_.image_base = kImageBase;
  image_.image_size = kImageSize;
  image_.lookup_table = kLookupTable;
  image_.functions = table_.data();
  auto binding = qel::ppc::ImageBinding::Bind(image_, *memory_);
  if (!binding) throw std::runtime_error(binding.error().message);
  binding_ = std::move(*binding);

  PPCContext& ctx = *ctx_;
  // Starts at 0x700FFF00; the 256 bytes above give the first callee room to store into its
  // caller's parameter save slots.
  ctx.r1.u64 = kStackBase + kStackSize - 0x100;
  ctx.r13.u64 = kThreadBlock;
  // The register starts as its image says, without flushing, whatever an
  // earlier test left in it.
  previous_csr_ = _mm_getcsr();
  ctx.fpscr = previous_csr_ & ~kDenormalFlushBits;
  _mm_setcsr(ctx.fpscr);
  ctx.vscr_nj = 1;

  using qel::kernel::kProtectReadWrite;
  address_space_.AddHeap(kImageBase, kImageSize, kProtectReadWrite);
  address_space_.AddHeap(kScratchBase, 0x10000000, kProtectReadWrite);
  // One heap of 0x201000 bytes runs from the stack base through the thread block's page, the gap
  // between them included.
  address_space_.AddHeap(kStackBase, kThreadBlock + 0x1000 - kStackBase, kProtectReadWrite);
  guest_memory_ = std::make_unique<qel::kernel::GuestMemory>(*memory_, address_space_);
  thread_state_ = {memory_->base(), guest_memory_.get(), &address_space_, kStackBase, kStackBase + kStackSize};
  previous_thread_state_ = qel::kernel::ThreadState::Bind(&thread_state_);

  g_traps.clear();
  previous_trap_handler_ = qel::ppc::SetTrapHandler(&RecordTrap);
  // Set after the throw statements above: a constructor that throws runs no destructor to clear
  // it, and the next environment would then be refused.
  g_active = this;
}

GuestEnvironment::~GuestEnvironment() {
  qel::ppc::SetTrapHandler(previous_trap_handler_);
  qel::kernel::ThreadState::Bind(previous_thread_state_);
  g_active = nullptr;
  _mm_setcsr(previous_csr_);
}

FakeFunction& GuestEnvironment::AddFake(std::string name) {
  if (fake_count_ == kMaxFakes) throw std::length_error("too many fake functions");
  FakeFunction& fake = fakes_[fake_count_++];
  fake.name_ = name.empty() ? fmt::format("fake{}", fake_count_) : std::move(name);
  return fake;
}

FakeFunction& GuestEnvironment::FakeAt(u32 address, std::string name) {
  FakeFunction& fake = AddFake(name.empty() ? fmt::format("fake@{:08X}", address) : std::move(name));
  // The lookup needs the fake's spare address, so address_ changes after the patch. Faking one
  // address twice uses two slots, and the later fake gets the calls.
  const qel::ppc::PPCFuncMapping slot[] = {{address, 0, binding_->Lookup(fake.address_)}};
  if (auto patched = binding_->Patch(slot); !patched) throw std::invalid_argument(patched.error().message);
  fake.address_ = address;
  return fake;
}

// Patching leaves resolved_ alone, so the linked body is found even while a fake stands at its
// address.
PPCFunc* GuestEnvironment::LinkedBody(u32 address) const {
  for (const ResolvedBinding& b : resolved_) {
    if (b.address == address) return b.function;
  }
  return nullptr;
}

void GuestEnvironment::RestoreLinked(u32 address) {
  PPCFunc* body = LinkedBody(address);
  if (!body) throw std::invalid_argument(fmt::format("nothing is linked at {:08X}", address));
  const qel::ppc::PPCFuncMapping slot[] = {{address, 0, body}};
  if (auto patched = binding_->Patch(slot); !patched) throw std::invalid_argument(patched.error().message);
}

u32 GuestEnvironment::Alloc(u32 size, u32 align) {
  // Rounds up, which needs a power-of-two align: after 44 bytes at 0x40000000, the next 16-byte
  // aligned block starts at 0x40000030.
  const u32 address = (scratch_next_ + align - 1) & ~(align - 1);
  scratch_next_ = address + size;
  return address;
}

u32 GuestEnvironment::AddText(std::string_view text) {
  const u32 address = Alloc(static_cast<u32>(text.size()) + 1, 4);
  std::memcpy(base() + address, text.data(), text.size());
  base()[address + text.size()] = 0;
  return address;
}

void GuestEnvironment::PutTitleText(u32 address, std::string_view text) {
  CheckTitleAddress(address, text.size() + 1);
  std::memcpy(base() + address, text.data(), text.size());
  base()[address + text.size()] = 0;
}

void GuestEnvironment::PutTitleVtable(u32 address, std::initializer_list<u32> functions) {
  // Checks the whole table first, so a refused one writes nothing.
  CheckTitleAddress(address, functions.size() * 4);
  for (u32 fn : functions) {
    guest_.Write<u32>(address, fn);
    address += 4;
  }
}

void GuestEnvironment::CheckTitleAddress(u32 address, size_t size) const {
  // The 64-bit sum cannot wrap past the range check; data may end exactly at kLookupTable.
  if (address < kImageBase || u64{address} + size > kLookupTable) {
    throw std::out_of_range(fmt::format("title data at {:08X} lies outside the title image", address));
  }
}

const std::vector<TrapRecord>& GuestEnvironment::traps() const { return g_traps; }

}  // namespace corvale::guest::testing
