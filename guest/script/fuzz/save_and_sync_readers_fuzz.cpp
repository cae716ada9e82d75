// Fuzzes the readers of the save data and of the state sync that read a
// record from a bit stream: the priority-list record, the owner placement
// and part states, the settings block with its carry-over part, and the
// reference member of Class471 and Class504, and the focus host trees (one
// host's record, and a holder's list of hosts) whose records name the two
// plain objects of the world as well as its one focus host. The input's first
// byte chooses the reader and its flags (0 to 79: one of the first five and
// four flags; 80 and above: the focus host trees, the list when bit 0 of the
// rest is set), the rest is the stream. Each read runs twice,
// with the bytes past the stream's capacity zero and then all ones: what it
// leaves must not differ (nothing past the stream is read), and nothing is
// written outside the record it was given: the plain objects a focus host
// record names stay as they are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/fuzz_loads.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/title_data.h"
#include "guest/script/save/settings_record.h"
#include "guest/script/services/family_f5_sync.h"
#include "guest/script/services/part_states.h"
#include "guest/script/services/priority_lists.h"
#include "guest/script/services/sync.h"
#include "guest/script/ui/focus_host.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

constexpr u32 kTail = 64;
constexpr u32 kGuard = 64;
constexpr u32 kRoom = 1024;  // the record each reader is given
constexpr size_t kMaxStream = 4096;
constexpr u32 kReaders = 5;
constexpr u32 kFocusHostTrees = 80;  // first bytes from here choose the focus host trees
// The plain objects are 112 bytes at the start of blocks of a focus host's
// size, the rest a pattern, so that a host record read into one shows.
constexpr u32 kPlainSize = 112, kHostSize = 720;

class SaveAndSyncReadersWorld : public guest::testing::GuestTest {
 public:
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const u32 reader = data[0] >= kFocusHostTrees ? kReaders : data[0] % kReaders;
    flags_ = data[0] >= kFocusHostTrees ? data[0] - kFocusHostTrees : data[0] / kReaders;
    const size_t bytes = std::min(size - 1, kMaxStream);
    Prepare();
    if (reader == kReaders) PrepareFocusHosts();
    buffer_ = env.Alloc(static_cast<u32>(bytes) + kTail);
    stream_ = env.Alloc(sizeof(core::BitStream));
    record_ = guards_.New(kRoom);
    const std::vector<u32> zeros = Read(reader, data + 1, bytes, 0x00);
    const std::vector<u32> ones = Read(reader, data + 1, bytes, 0xFF);
    if (zeros != ones) __builtin_trap();
  }

 private:
  void Log(std::initializer_list<u32> words) { log_.insert(log_.end(), words); }

  void Prepare() {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 3.5f);
    env.PutTitle<float>(guest::core::title::kBoxHigh, -7.0f);
    // Object ids 1 and 2 name two live objects, and id 3 the focus host.
    for (u32 id : {1u, 2u}) {
      const u32 object = guards_.New(kHostSize);
      std::memset(g.Host(object), 0, kPlainSize);
      std::memset(g.Host(object) + kPlainSize, 0xA7, kHostSize - kPlainSize);
      Name(object, id);
    }
    host_ = guards_.New(kHostSize);
    holder_ = env.Alloc(256);
    // A node path's class check registers its type on first use, and the
    // type pool's exit routine goes to the exit-time table: no kernel runs here.
    env.FakeAt(AddressOf(guest::console::routine::AtExit)).Returns(0);
    env.FakeAt(AddressOf(guest::core::routine::LookupObjectById)).Does([this](PPCContext& c, u8*) {
      const auto it = by_id_.find(g.Read<u32>(c.r3.u32));
      c.r3.u64 = it == by_id_.end() ? 0 : it->second;
    });
    // The owner placement's neighbours.
    env.FakeAt(AddressOf(guest::script::routine::RefreshLinkedObjects)).Does([this](PPCContext& c, u8*) {
      Log({c.r3.u32, c.r5.u32, c.r6.u32});
      for (u32 i = 0; i < 64; i += 4) Log({g.Read<u32>(c.r4.u32 + i)});
    });
    env.FakeAt(AddressOf(guest::effects::routine::VmxObjectUpdate)).Does([this](PPCContext& c, u8*) { Log({c.r3.u32}); });
    guest::testing::FakeFunction& part_of = env.AddFake("part by index");
    guest::testing::FakeFunction& flag = env.AddFake("flag");
    flag.Does([this](PPCContext& c, u8*) { Log({c.r4.u32}); });
    const u32 table = env.Alloc(4 * 64);
    g.Write<u32>(table + 4 * part_state::kPartSlot, part_of.address());
    g.Write<u32>(table + 4 * part_state::kFlagASlot, flag.address());
    g.Write<u32>(table + 4 * part_state::kFlagBSlot, flag.address());
    const u32 render = env.Alloc(64);
    g.Write<u32>(render, table);
    part_ = env.Alloc(64);
    state_ = guards_.New(272);
    g.Write<u32>(part_ + part_state::kStateOfPart, state_);
    part_of.Does([this](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 == 1 ? part_ : 0; });
    env.FakeAt(AddressOf(guest::render::routine::GetSlotObject)).Returns((flags_ & 1) != 0 ? render : 0);
    env.FakeAt(AddressOf(guest::effects::routine::Class563DynamicCast)).Does([](PPCContext&, u8*) {});
    // The settings block's neighbours.
    env.FakeAt(AddressOf(guest::script::routine::GetCurrentSlotEntry)).Returns((flags_ & 2) != 0 ? 1u : 0xFFFFFFFFu);
    env.FakeAt(AddressOf(guest::platform::routine::StopPadVibration)).Does([this](PPCContext& c, u8*) { Log({c.r3.u32}); });
    env.FakeAt(AddressOf(guest::world::routine::FaderBlockSetFader)).Does([this](PPCContext& c, u8*) {
      double f1 = c.f[1];
      u64 bits;
      std::memcpy(&bits, &f1, sizeof bits);
      Log({c.r3.u32, c.r4.u32, static_cast<u32>(bits >> 32), static_cast<u32>(bits)});
    });
    world_ = (flags_ & 4) != 0 ? env.Alloc(8192) : 0;
    g.Write<u32>(guest::core::title::kCurrentSession, world_);
    context_ = env.Alloc(sizeof(BitSyncContext));
    owner_ = env.Alloc(256);
    g.Write<u32>(owner_ + 176, env.Alloc(16));
  }

  // The focus host trees' neighbours: the one focus host is host_, an id
  // table finds nothing, and the entries of a list are read into scratch
  // records.
  void PrepareFocusHosts() {
    env.FakeAt(AddressOf(guest::script::routine::Class4FFA0C5BDynamicCast)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == host_ ? host_ : 0;
    });
    env.FakeAt(AddressOf(guest::script::routine::IdTableFind)).Returns(0);
    env.FakeAt(AddressOf(guest::script::routine::Class8CCAB06DDynamicCast)).Returns(0);
    env.FakeAt(AddressOf(guest::script::routine::AllocatePendingRecord)).Returns(0);
    env.FakeAt(AddressOf(guest::script::routine::ClearPendingChain)).Does([](PPCContext&, u8*) {});
  }

  // Gives `object` the handle of table slot 10 + id and the persistent id.
  void Name(u32 object, u32 id) {
    const u32 handle = (1u << 17) | 0x10000 | (10 + id);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (10 + id), object);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(object + 48, id);
    g.Write<u32>(object + 56, core::kObjectFromRecord);
    by_id_[id] = object;
  }

  std::vector<u32> Read(u32 reader, const uint8_t* data, size_t bytes, u8 tail) {
    log_.clear();
    std::memset(g.Host(buffer_), tail, static_cast<u32>(bytes) + kTail);
    if (bytes != 0) std::memcpy(g.Host(buffer_), data, bytes);
    core::BitStream& s = g.At<core::BitStream>(stream_);
    std::memset(&s, 0, sizeof s);
    s.buffer = buffer_;
    s.capacity = static_cast<s32>(bytes);
    std::memset(g.Host(record_), 0x5C, kRoom);
    std::memset(g.Host(state_), 0, 272);
    std::memset(g.Host(owner_), 0, 176);
    g.Write<u32>(state_ + part_state::kFlags, 0xFF);
    std::memset(g.Host(host_), 0, kHostSize);
    Name(host_, 3);
    std::vector<u8> plain[2];
    for (u32 id : {1u, 2u}) plain[id - 1].assign(g.Host(by_id_[id]), g.Host(by_id_[id]) + kHostSize);
    std::memset(g.Host(guest::platform::title::kGammaSetting), 0, 4);
    g.Write<u8>(guest::core::title::kGammaDirty, 0);
    switch (reader) {
      case 0: PriorityListRecordUnpack(g, record_, stream_); break;
      case 1:
        g.Write<u32>(record_ + 4, owner_);
        ReadOwnerPlacementAndParts(g, record_, stream_, static_cast<u8>((flags_ >> 3) & 1));
        break;
      case 2:
        save::SettingsSaveRecordRead(g, record_, stream_);
        save::SettingsSaveRecordReadCarryOver(g, record_, stream_);
        break;
      case 3:
      case 4: {
        ReadContext(sync_mode::kRead);
        (reader == 3 ? Class471SyncState : Class504SyncState)(g, record_, context_);
        break;
      }
      case kReaders:
        if ((flags_ & 1) != 0) {
          ReadContext(sync_mode::kRead);
          ui::SyncAttachmentList(g, holder_, context_, 1);
        } else {
          ui::FocusHostReadState(g, host_, stream_);
        }
        break;
    }
    for (u32 id : {1u, 2u}) {
      guards_.Check(by_id_[id], kHostSize);
      if (reader == kReaders && std::memcmp(g.Host(by_id_[id]), plain[id - 1].data(), kHostSize) != 0) __builtin_trap();
    }
    guards_.Check(host_, kHostSize);
    guards_.Check(record_, kRoom);
    guards_.Check(state_, 272);
    for (u32 i = 0; i < kTail; ++i) {
      if (g.Read<u8>(buffer_ + static_cast<u32>(bytes) + i) != tail) __builtin_trap();
    }
    std::vector<u32> out{static_cast<u32>(g.At<core::BitStream>(stream_).cursor.value()),
                         g.Read<u32>(guest::platform::title::kGammaSetting), g.Read<u8>(guest::core::title::kGammaDirty),
                         g.Read<u32>(context_ + offsetof(BitSyncContext, open_state))};
    for (u32 i = 0; i < kRoom; i += 4) out.push_back(g.Read<u32>(record_ + i));
    for (u32 i = 0; i < 272; i += 4) out.push_back(g.Read<u32>(state_ + i));
    for (u32 i = 0; i < kHostSize; i += 4) out.push_back(g.Read<u32>(host_ + i));
    out.insert(out.end(), log_.begin(), log_.end());
    return out;
  }

  void ReadContext(u32 mode) {
    std::memset(g.Host(context_), 0, sizeof(BitSyncContext));
    BitSyncContext& x = g.At<BitSyncContext>(context_);
    x.mode = mode;
    x.read_stream = stream_;
    x.cursor = -1;
    x.open_state = 0x5EE5EE5E;
  }

  core::testing::GuardedBlocks guards_{env, kGuard};
  std::map<u32, u32> by_id_;
  u32 flags_ = 0, buffer_ = 0, stream_ = 0, record_ = 0, part_ = 0, state_ = 0, world_ = 0, context_ = 0, owner_ = 0;
  u32 host_ = 0, holder_ = 0;
  std::vector<u32> log_;
};

}  // namespace
}  // namespace corvale::guest::script

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvale::guest::script::SaveAndSyncReadersWorld world;
  world.Run(data, size);
  return 0;
}
