// Fuzzes bit streams: the input's first 16 bytes are a program of reads (and
// a few writes) over a stream whose buffer holds the rest. Readers never
// reach past the capacity, writers past the buffer, nor string reads past
// their destination; the checksum covers at most the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "guest/core/testing/fuzz_loads.h"
#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/core/routines.h"

namespace corvale::guest::core {
namespace {

// Each fuzz input builds a new world, in which Run lays out one guarded buffer, one zeroed stream
// record and one guarded output block, then executes the program bytes in order. The stream is not
// reset between operations, so every call starts from the state the previous one left. Guards are
// checked after each step, and a last checksum update must bring the checksum position level with
// the cursor.
constexpr size_t kProgram = 16;
constexpr u32 kGuard = 32;

class BitStreamWorld : public testing::HeapTest {
 public:
  // Empty because the fuzzer entry point calls Run directly.
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    // An input of 16 bytes or fewer gives a capacity of 0, and one of 20 bytes gives 4. The copy
    // below is skipped at 0, since data + 16 may then lie beyond the input.
    const u32 capacity = static_cast<u32>(size > kProgram ? size - kProgram : 0);
    const u32 buffer = guards_.New(capacity);
    if (capacity) std::memcpy(g.Host(buffer), data + kProgram, capacity);
    const Ptr<BitStream> stream(env.Alloc(sizeof(BitStream)));
    std::memset(&g[stream], 0, sizeof(BitStream));
    g[stream].buffer = buffer;
    g[stream].capacity = static_cast<s32>(capacity);
    g[stream].checksum = 0xFFFFFFFF;
    g[stream].checksum_on = 1;
    const u32 out = guards_.New(64);
    for (size_t i = 0; i < kProgram && i < size; ++i) {
      // The low three bits pick the routine, the upper five give n, and the top bit is also the
      // compact flag. So 0xA6 is case 6 with n = 20 and compact = 1, and compact is set exactly
      // when n is 16 or more.
      const u8 op = data[i];
      const u32 n = (op >> 3) % 33;
      const u32 compact = op >> 7;
      switch (op & 7) {
        case 0: env.Call(AddressOf(guest::core::routine::BitStreamReadU32), stream, out, n, compact); break;
        case 1: env.Call(AddressOf(guest::core::routine::BitStreamReadS32), stream, out, n, compact); break;
        case 2: env.Call(AddressOf(guest::core::routine::BitStreamReadFixed), stream, out, n % 17, n / 2, compact); break;
        // Doubling n gives at most 62 bytes, which stays within the 64-byte output block.
        case 3: env.Call(AddressOf(guest::core::routine::BitStreamReadBytes), stream, static_cast<s32>(n * 2), out); break;
        case 4: env.Call(AddressOf(guest::core::routine::BitStreamReadString), stream, out, static_cast<s32>(n * 2)); break;
        case 5: env.Call(AddressOf(guest::core::routine::BitStreamReadWideString), stream, out, static_cast<s32>(n)); break;
        case 6: env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0x5A5A5A5Au, n, compact); break;
        case 7: env.Call<u32>(AddressOf(guest::core::routine::BitStreamUpdateChecksum), stream); break;
      }
      // Checking inside the loop ties an overrun to the operation that caused it.
      guards_.Check(out, 64);
      guards_.Check(buffer, capacity);
    }
    env.Call<u32>(AddressOf(guest::core::routine::BitStreamUpdateChecksum), stream);
    if (g[stream].checksum_position != g[stream].cursor) __builtin_trap();
  }

 private:
  core::testing::GuardedBlocks guards_{env, kGuard};
};

}  // namespace
}  // namespace corvale::guest::core

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvale::guest::core::BitStreamWorld world;
  world.Run(data, size);
  return 0;
}
