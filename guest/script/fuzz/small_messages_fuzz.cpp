// Fuzzes the readers of the small messages: the input's first byte chooses
// the state gates, the rest is the bit stream that each reader (the two
// pending-record list readers, the object-flag and the pad-slot receivers)
// reads from its start. Each reader runs twice, with the bytes past the
// stream's capacity zero and then all ones: what it leaves must not differ
// (nothing past the stream is read), the list keeps to its 100 records and
// nothing is written past it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/routines.h"
#include "guest/script/services/session_state.h"

namespace corvale::guest::script {
namespace {

// One input drives four readers in turn in a single world. Setup installs the fakes and title
// words once; Read then resets the state, runs one reader, checks the bounds and flattens what is
// left into a vector. Run compares the two vectors of each reader, whose reads differ only in the
// bytes behind the stream. The fakes append their arguments to a shared log that ends up in the
// vector, so a call made with other arguments counts as a difference too.
constexpr u32 kTail = 64;
// 100 records of 20 bytes, 2000 bytes in all.
constexpr u32 kListBytes = 100 * 20;
constexpr u32 kListGuard = 64;
constexpr size_t kMaxStream = 4096;

class MessageReadersWorld : public guest::testing::GuestTest {
 public:
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    // Without a first byte there are no gates to set, so an empty input is skipped.
    if (size == 0) return;
    const u8 gates = data[0];
    // Longer inputs are cut: of 5000 bytes, one is the gate byte, the next 4096 form the stream
    // and the rest is ignored.
    const size_t bytes = std::min(size - 1, kMaxStream);
    Setup(gates);
    buffer_ = env.Alloc(static_cast<u32>(bytes) + kTail);
    stream_ = env.Alloc(sizeof(core::BitStream));
    message_ = env.Alloc(64);
    owner_ = env.Alloc(1024);
    // All eight reads share the same blocks, so whatever a reader changes and the result includes
    // must be reset in Read; otherwise the second vector could differ for a reason other than the
    // tail.
    for (u32 reader = 0; reader < 4; ++reader) {
      const std::vector<u32> zeros = Read(reader, data + 1, bytes, 0x00);
      const std::vector<u32> ones = Read(reader, data + 1, bytes, 0xFF);
      if (zeros != ones) __builtin_trap();
    }
  }

 private:
  // Gates 5, for example, makes the state query answer 1, the flag query answer 0 and sets bit 0
  // of the state's flags.
  void Setup(u8 gates) {
    holds_ = gates & 1;
    env.FakeAt(AddressOf(routine::QueryGlobalStateObject), "query").Does([this](PPCContext& c, u8*) { c.r3.u64 = holds_; });
    env.FakeAt(AddressOf(routine::IsGlobalStateFlagSet), "flag").Returns((gates >> 1) & 1);
    env.FakeAt(AddressOf(routine::SetFlagAndPackMessage), "set flag").Does([this](PPCContext& c, u8*) {
      log_.insert(log_.end(), {c.r3.u32, c.r4.u32, c.r5.u32});
    });
    const u32 state = env.Alloc(sizeof(SessionState));
    g.At(Ptr<SessionState>(state)).flags = (gates >> 2) & 1;
    g.Write<u32>(guest::core::title::kGlobalStateObject, state);
    guest::testing::FakeFunction& slot13 = env.AddFake("pad slot");
    // Logs the object called and the words at +0 and +24 of the record it is handed, so these
    // become part of the compared result.
    slot13.Does([this](PPCContext& c, u8*) {
      log_.insert(log_.end(), {c.r3.u32, g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 24)});
    });
    const u32 table = env.Alloc(4 * 16);
    g.Write<u32>(table + 4 * 13, slot13.address());
    const u32 records = env.Alloc(8 * 68);
    // All eight slot records begin with the same table, whose entry 13 is the fake. The logged
    // object address still tells which slot was called.
    for (u32 i = 0; i < 8; ++i) g.Write<u32>(records + 68 * i, table);
    g.Write<u32>(guest::core::title::kPlayerSlotTable, records);
  }

  std::vector<u32> Read(u32 reader, const uint8_t* data, size_t bytes, u8 tail) {
    log_.clear();
    // The fill covers the whole buffer first and the data is copied over its start, which leaves
    // exactly the 64 bytes past the capacity holding the tail value.
    std::memset(g.Host(buffer_), tail, static_cast<u32>(bytes) + kTail);
    if (bytes != 0) std::memcpy(g.Host(buffer_), data, bytes);
    core::BitStream& s = g.At<core::BitStream>(stream_);
    std::memset(&s, 0, sizeof s);
    s.buffer = buffer_;
    s.capacity = static_cast<s32>(bytes);
    // The same pattern before each read makes untouched list bytes compare equal, and it extends
    // 64 bytes past the last record to serve as the guard checked below.
    std::memset(g.Host(guest::core::title::kPendingEventBatch), 0xA5, kListBytes + kListGuard);
    g.Write<u32>(guest::core::title::kPendingBatchCount, 0);
    std::memset(g.Host(message_), 0, 64);
    std::memset(g.Host(owner_), 0, 1024);
    switch (reader) {
      case 0: env.Call(AddressOf(routine::ReadPendingRecords), 0u, stream_); break;
      case 1: env.Call(AddressOf(routine::ReadPendingRecordsForObject), owner_, stream_); break;
      case 2: env.Call(AddressOf(routine::ReceiveObjectFlagByte), message_, stream_); break;
      case 3: env.Call(AddressOf(routine::ReceivePadSlotEvent), message_, stream_, 0u, 0u, 0u); break;
    }
    for (u32 i = 0; i < kListGuard; ++i) {
      if (g.Read<u8>(guest::core::title::kPendingEventBatch + kListBytes + i) != 0xA5) __builtin_trap();
    }
    // The count starts at 0 for each read and may reach 100, but not pass it.
    if (g.Read<s32>(guest::core::title::kPendingBatchCount) > 100) __builtin_trap();
    for (u32 i = 0; i < kTail; ++i) {
      if (g.Read<u8>(buffer_ + static_cast<u32>(bytes) + i) != tail) __builtin_trap();
    }
    // The cursor is included so that two reads consuming different numbers of bits are told apart
    // even when they store the same values.
    std::vector<u32> out{g.Read<u32>(guest::core::title::kPendingBatchCount), static_cast<u32>(s.cursor),
                         g.Read<u32>(owner_ + 908), g.Read<u32>(owner_ + 360)};
    for (u32 i = 0; i < kListBytes; i += 4) out.push_back(g.Read<u32>(guest::core::title::kPendingEventBatch + i));
    for (u32 i = 0; i < 64; i += 4) out.push_back(g.Read<u32>(message_ + i));
    // The log goes last because its length varies; vectors of unequal length compare as different,
    // so an extra call is noticed as well.
    out.insert(out.end(), log_.begin(), log_.end());
    return out;
  }

  u32 buffer_ = 0, stream_ = 0, message_ = 0, owner_ = 0;
  u32 holds_ = 1;
  std::vector<u32> log_;
};

}  // namespace
}  // namespace corvale::guest::script

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvale::guest::script::MessageReadersWorld world;
  world.Run(data, size);
  return 0;
}
