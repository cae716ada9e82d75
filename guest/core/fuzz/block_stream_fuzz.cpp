// Fuzzes block streams: the input is a file, read through a stream slot with
// seeks and reads of every size at positions taken from the file's own first
// words (so that damaged files pick their positions). Reads report no more
// than the file holds and write nothing past their destination.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "guest/core/stream.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/kernel/kernel.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {
namespace {

namespace fs = std::filesystem;
// The input is written to a real file under a temporary folder, mounted as a game volume and
// opened through the guest's own FileOpen, so reads pass through the kernel's file system. Read
// then derives eight rounds of optional seek, read and tell from the first 32 bytes of the same
// input. Slots have to be reset before the open and closed before the kernel goes, and the folder
// is deleted last.
constexpr u32 kGuard = 32;

class BlockStreamWorld : public guest::testing::GuestTest {
 public:
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    auto created = qel::kernel::Kernel::Create(env.memory());
    if (!created) return;
    auto kernel = std::move(*created);
    // The process id keeps fuzzers running side by side out of each other's folders; whatever an
    // earlier process with the same id left is removed first.
    const fs::path folder = fs::temp_directory_path() / ("guest-core-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "data");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the guest opens it.
    std::ofstream(folder / "data" / "f.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (kernel->file_system().Mount("game", folder)) {
      ResetStreamSlots(g);
      const u32 slot = env.Call<u32>(AddressOf(guest::core::routine::FileOpen), env.AddText("game:/data/%s"), env.AddText("f.bin"));
      if (slot != 0) Read(slot, data, size);
      CloseStreamSlotsAtExit(g);
    }
    kernel.reset();
    // With an error code the final cleanup reports failure without throwing.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

 private:
  void Read(u32 slot, const uint8_t* data, size_t size) {
    const u32 destination = env.Alloc(0x30000 + 2 * kGuard) + kGuard;
    // Words are big-endian and bytes beyond the input count as zero: input 01 02 03 04 05 gives
    // word(0) = 0x01020304 and word(1) = 0x05000000.
    auto word = [&](size_t i) {
      u32 w = 0;
      for (size_t k = 0; k < 4; ++k) w = w << 8 | (4 * i + k < size ? data[4 * i + k] : 0);
      return w;
    };
    for (size_t i = 0; i < 8; ++i) {
      const u32 w = word(i);
      const u32 length = (w >> 12) % 0x30000;
      // Refilled every round, because a longer earlier read may have written where a shorter
      // read's trailing guard now lies.
      std::memset(g.Host(destination - kGuard), 0xAB, 0x30000 + 2 * kGuard);
      // Bit 0 decides whether to seek, and the target may lie up to 0xFFFF bytes beyond the end of
      // the file. For a 100-byte file, w = 0x5003 seeks to 10241 and asks for 5 bytes.
      if (w & 1) env.Call(AddressOf(guest::core::routine::Stream_Seek), slot, (w >> 1) % (static_cast<u32>(size) + 0x10000));
      const s32 got = env.Call<s32>(AddressOf(guest::core::routine::BlockStreamRead), slot, destination, static_cast<s32>(length));
      // The only negative result accepted is -1; any other count must fit both the request and the
      // whole file.
      if (got < 0 ? got != -1 : static_cast<u32>(got) > length || static_cast<size_t>(got) > size) __builtin_trap();
      for (u32 k = 0; k < kGuard; ++k) {
        if (g.Read<u8>(destination - kGuard + k) != 0xAB) __builtin_trap();
        // This guard starts at the requested length, not at the end of the allocation, so even one
        // byte more than asked for is caught.
        if (g.Read<u8>(destination + length + k) != 0xAB) __builtin_trap();
      }
      (void)env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), slot);
    }
  }
};

}  // namespace
}  // namespace corvale::guest::core

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvale::guest::core::BlockStreamWorld world;
  world.Run(data, size);
  return 0;
}
