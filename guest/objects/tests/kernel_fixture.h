#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "guest/core/stream.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/platform_calls.h"
#include "runtime/kernel/kernel.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::objects::testing {

// A guest test over a real kernel: the platform stand-ins run for real
// (guest threads, critical sections, files), with a temporary folder mounted
// as "game:" and the stream slots ready.
class KernelTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    folder = std::filesystem::temp_directory_path() / ("guest-objects-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(kernel->file_system().Mount("game", folder));
    core::ResetStreamSlots(g);
  }
  void TearDown() override {
    core::CloseStreamSlotsAtExit(g);
    kernel.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // A StreamHandle over a file of these bytes.
  u32 OpenHandle(const std::string& name, const std::vector<u8>& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const u32 handle = env.Alloc(sizeof(core::StreamHandle));
    g.Write<u32>(handle, env.Call<u32>(AddressOf(guest::core::routine::FileOpen), env.AddText("game:/%s"), env.AddText(name)));
    return handle;
  }
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }
  void Seek(u32 handle, u32 position) { env.Call(AddressOf(guest::core::routine::Stream_Seek), g.Read<u32>(handle), position); }

  // Starts a guest thread at a bound routine and waits for all of them.
  u32 StartThread(u32 routine, u32 parameter) {
    return env.Call<u32>(AddressOf(guest::console::routine::BeginThread), 0u, 0x10000u, routine, parameter, 0u, 0u);
  }
  void Join(std::initializer_list<u32> threads) {
    for (const u32 t : threads) {
      ASSERT_NE(t, 0u);
      EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::console::routine::WaitForSingleObject), t, platform::kInfinite), 0u);
      env.Call<u32>(AddressOf(guest::console::routine::CloseHandle), t);
    }
  }

  std::unique_ptr<qel::kernel::Kernel> kernel;
  std::filesystem::path folder;
};

// Big-endian words of a file image.
inline void PutWord(std::vector<u8>& bytes, size_t position, u32 word) {
  if (bytes.size() < position + 4) bytes.resize(position + 4);
  for (int i = 0; i < 4; ++i) bytes[position + i] = static_cast<u8>(word >> (24 - 8 * i));
}

}  // namespace corvale::guest::objects::testing
