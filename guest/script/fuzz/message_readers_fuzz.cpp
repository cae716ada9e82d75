// Fuzzes one registry message reader (chosen at build time by
// MESSAGE_READER: 0 key-pair flag, 1 global state, 2 object sync). The
// input's first byte is the mode word's low bits and the global state
// object's flag bits; the rest is the message's bit stream. The reader never
// reads past the stream nor writes past its message, and always returns.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "guest/app/routines.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/routines.h"
#include "guest/script/services/message_readers.h"
#include "guest/script/services/session_state.h"

#if !defined(MESSAGE_READER) || MESSAGE_READER < 0 || MESSAGE_READER > 2
#error "MESSAGE_READER names the reader: 0, 1 or 2"
#endif

namespace corvale::guest::script {
namespace {

// Each run builds a world with one session state, one sender entry and two live objects, puts
// fakes in place of routines around the reader, and calls the reader that the build selected. The
// message and the stream buffer both lie between pattern bytes that are compared after the call. A
// changed pattern byte or a recorded trap ends in __builtin_trap, which the fuzzer reports as a
// crash. The fakes and title words have to be set before the reader is called.
constexpr u32 kGuard = 32;
constexpr u32 kSender = 0x0702;

class MessageWorld : public guest::testing::GuestTest {
 public:
  // Empty because the fuzz entry point calls Run directly.
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    // An input of zero or one byte still runs the reader, on a stream of capacity 0; an empty
    // input also gives control 0.
    const u8 control = size > 0 ? data[0] : 0;
    const u32 capacity = static_cast<u32>(size > 1 ? size - 1 : 0);
    const u32 buffer = Guarded(capacity, 0xAB);
    if (capacity != 0) std::memcpy(g.Host(buffer), data + 1, capacity);
    const u32 stream = env.Alloc(sizeof(core::BitStream));
    std::memset(g.Host(stream), 0, sizeof(core::BitStream));
    g.At<core::BitStream>(stream).buffer = buffer;
    g.At<core::BitStream>(stream).capacity = static_cast<s32>(capacity);

    const u32 state = env.Alloc(1024);
    const u32 world = env.Alloc(6400);
    const u32 entry = env.Alloc(64);
    object_ = env.Alloc(1024);
    target_ = env.Alloc(1024);
    const u32 link = env.Alloc(256);
    Enter(object_, 40);
    Enter(target_, 41);
    g.Write<u32>(object_ + 748, link);
    g.Write<u32>(guest::core::title::kGlobalStateObject, state);
    g.Write<u32>(guest::core::title::kCurrentSession, world);
    g.Write<u32>(guest::core::title::kNetModeWord, control & 0x7);
    // Control 0x5A, for example, gives mode word 2, state flags 0x81 (bit 3 goes to bit 0, bit 4
    // to bit 7) and a flag query that answers 1 (bit 6). Bits 5 and 7 are not used.
    g.Write<u32>(state + offsetof(SessionState, flags), ((control >> 3) & 1) | ((control >> 4) & 1) << 7);
    env.FakeAt(AddressOf(routine::QueryGlobalStateObject)).Returns(1);
    env.FakeAt(AddressOf(routine::IsGlobalStateFlagSet)).Returns((control >> 6) & 1);
    env.FakeAt(AddressOf(routine::IsObjectActive)).Returns(1);
    env.FakeAt(AddressOf(routine::RefreshLinkedObjects));
    env.FakeAt(AddressOf(routine::PackMessageForGlobalEntry));
    env.FakeAt(AddressOf(guest::app::routine::PackMessage));
    env.FakeAt(AddressOf(routine::BuildStateQuery)).Does([](PPCContext&, u8*) {});
    env.FakeAt(AddressOf(guest::app::routine::Lookup)).Does([entry](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == kSender ? entry : 0;
    });
    // Object ids 1 and 2 name the two live objects.
    env.FakeAt(AddressOf(guest::core::routine::LookupObjectById)).Does([this](PPCContext& c, u8* base) {
      Guest gg(c, base);
      // The argument is the address of the id word, not the id itself. Ids other than 1 and 2 give
      // 0, so the stream can also name objects that do not exist.
      const u32 id = gg.Read<u32>(c.r3.u32);
      c.r3.u64 = id == 1 ? object_ : id == 2 ? target_ : 0;
    });

    // The block has the size of ObjectSyncMessage whichever reader is built, and the closing
    // CheckGuard must use that same size. Its contents start as 0xCD bytes, not as zeros.
    const u32 message = Guarded(sizeof(ObjectSyncMessage), 0xCD);
    constexpr u32 kReader = MESSAGE_READER;
    if constexpr (kReader == 0) KeyPairFlagMessageReadAndApply(g, message, stream, 0, 0, kSender);
    if constexpr (kReader == 1) GlobalStateMessageReadAndApply(g, message, stream, 0, 0, kSender);
    if constexpr (kReader == 2) ObjectSyncMessageReadAndApply(g, message, stream, 0, 0, kSender);
    CheckGuard(buffer, capacity, 0xAB);
    CheckGuard(message, sizeof(ObjectSyncMessage), 0xCD);
    if (!env.traps().empty()) __builtin_trap();
  }

 private:
  // The table entry and the object's own handle word are written together so that both name the
  // same slot: index 40 gives handle 0x30028 and the entry at byte 160 of the table.
  void Enter(u32 object, u32 index) {
    const u32 handle = 0x30000 | index;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    g.At<core::ManagedObject>(object).handle = handle;
    g.At<core::ManagedObject>(object).flags = core::kObjectFromRecord;
  }
  // Returns the address of the payload, not of the block. For size 10 it allocates 74 bytes: guard
  // at 0 to 31, payload at 32 to 41, guard at 42 to 73.
  u32 Guarded(u32 size, u8 fill) {
    const u32 at = env.Alloc(size + 2 * kGuard);
    std::memset(g.Host(at), fill, size + 2 * kGuard);
    return at + kGuard;
  }
  // Takes the payload address from Guarded with the same size and fill, since it finds both guards
  // from them. With size 0 the two guards simply adjoin.
  void CheckGuard(u32 at, u32 size, u8 fill) {
    for (u32 i = 0; i < kGuard; ++i) {
      if (g.Read<u8>(at - kGuard + i) != fill || g.Read<u8>(at + size + i) != fill) __builtin_trap();
    }
  }
  u32 object_ = 0, target_ = 0;
};

}  // namespace
}  // namespace corvale::guest::script

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A new world for each input keeps its objects and fakes from carrying over to the next one.
  corvale::guest::script::MessageWorld world;
  world.Run(data, size);
  return 0;
}
