/*
 * Feeds fuzz bytes to guest loading code as an open stream slot and hands out memory with known
 * bytes around it. The file, mount and kernel last for one WithFuzzFile call, so the slot must not
 * be kept after the callback. New fills the surrounding bytes and Check traps if one has changed,
 * which ends the run at the faulty input.
 */
#include "guest/core/testing/fuzz_loads.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "runtime/kernel/kernel.h"
#include "guest/core/routines.h"

namespace corvale::guest::core::testing {

namespace fs = std::filesystem;

void WithFuzzFile(GuestEnvironment& env, const uint8_t* data, size_t size, const std::string& tag,
                  const std::function<void(u32 slot)>& use) {
  auto created = qel::kernel::Kernel::Create(env.memory());
  if (!created) return;
  auto kernel = std::move(*created);
  const fs::path folder = fs::temp_directory_path() / (tag + "-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "data");
  std::ofstream(folder / "data" / "f.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (kernel->file_system().Mount("game", folder)) {
    Guest& g = env.g();
    ResetStreamSlots(g);
    const u32 slot = env.Call<u32>(AddressOf(guest::core::routine::FileOpen), env.AddText("game:/data/%s"), env.AddText("f.bin"));
    if (slot != 0) use(slot);
    // Slots are closed while the kernel still exists, before the reset below.
    CloseStreamSlotsAtExit(g);
  }
  kernel.reset();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

u32 GuardedObjects::New() {
  Guest& g = env_.g();
  // The table is built on first use and shared by later objects.
  if (vtable_ == 0) {
    const u32 nothing = env_.AddFake("nothing").address();
    vtable_ = env_.Alloc(4 * 64);
    for (u32 i = 0; i < 64; ++i) g.Write<u32>(vtable_ + 4 * i, nothing);
  }
  const u32 object = env_.Alloc(room_ + kGuard);
  std::memset(g.Host(object), 0, room_);
  std::memset(g.Host(object + room_), 0xAB, kGuard);
  env_.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), object, 0u);
  // Written after the constructor, so this table replaces one it may have stored.
  g.Write<u32>(object, vtable_);
  return object;
}

void GuardedObjects::Check(u32 object, u32 size) const {
  const Guest& g = env_.g();
  // With size 0x30 and room 0x100, bytes 0x30 to 0xFF must still be zero.
  for (u32 k = size; k < room_; ++k) {
    if (g.Read<u8>(object + k) != 0) __builtin_trap();
  }
  for (u32 k = 0; k < kGuard; ++k) {
    if (g.Read<u8>(object + room_ + k) != 0xAB) __builtin_trap();
  }
}

u32 GuardedBlocks::New(u32 size) {
  const u32 at = env_.Alloc(size + 2 * guard_);
  // The block itself also starts as 0xAB, not as zeros.
  std::memset(env_.g().Host(at), 0xAB, size + 2 * guard_);
  return at + guard_;
}

void GuardedBlocks::Check(u32 block, u32 size) const {
  const Guest& g = env_.g();
  for (u32 i = 0; i < guard_; ++i) {
    if (g.Read<u8>(block - guard_ + i) != 0xAB || g.Read<u8>(block + size + i) != 0xAB) __builtin_trap();
  }
}

}  // namespace corvale::guest::core::testing
