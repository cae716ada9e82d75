// Fuzzes the world's loadable classes: the input is an archive file that
// every versioned Load and sized form reads from its start. No load writes
// past its object, and every load returns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/world/world_loads.h"
#include "runtime/kernel/kernel.h"

namespace corvale::guest::world {
namespace {

namespace fs = std::filesystem;
constexpr u32 kObjectRoom = 1024;
constexpr u32 kGuard = 64;

struct Load {
  u32 address;  // 0: the host form
  u32 (*versioned)(Guest&, u32, u32, u32);
  void (*sized)(Guest&, u32, u32);
  u32 size;
};

constexpr Load kLoads[] = {
    {0x820FC518, nullptr, nullptr, 108},          {0x820FEEC0, nullptr, nullptr, 124},
    {0x82102560, nullptr, nullptr, 532},          {0x821047D0, nullptr, nullptr, 144},
    {0x82102EB8, nullptr, nullptr, 128},          {0, Class467Load, nullptr, 144},
    {0, Class631Load, nullptr, 128},              {0, Class73CEB6A4Load, nullptr, 132},
    {0, TemplateAttachmentLoad, nullptr, 196},    {0x820D3868, nullptr, nullptr, 92},
    {0x820D8690, nullptr, nullptr, 96},
};
constexpr Load kSizedLoads[] = {
    {0x820FC4A0, nullptr, nullptr, 108}, {0x820FE938, nullptr, nullptr, 144}, {0x820FB8D8, nullptr, nullptr, 152},
    {0x82102050, nullptr, nullptr, 532}, {0x821046D0, nullptr, nullptr, 144}, {0x82102E00, nullptr, nullptr, 128},
    {0, nullptr, Class53LoadSized, 124}, {0, nullptr, Class73CEB6A4LoadSized, 132},
    {0, nullptr, FourHandleObjectLoadSized, 112}, {0, nullptr, TemplateAttachmentLoadSized, 196},
};

class ClassLoadsWorld : public guest::testing::GuestTest {
 public:
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    auto created = qel::kernel::Kernel::Create(env.memory());
    if (!created) return;
    auto kernel = std::move(*created);
    const fs::path folder = fs::temp_directory_path() / ("guest-world-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "data");
    std::ofstream(folder / "data" / "f.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (kernel->file_system().Mount("game", folder)) {
      core::ResetStreamSlots(g);
      const u32 slot = env.Call<u32>(core::address::kFileOpen, env.AddText("game:/data/%s"), env.AddText("f.bin"));
      if (slot != 0) Loads(slot);
      core::CloseStreamSlotsAtExit(g);
    }
    kernel.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

 private:
  // An object with a table of do-nothing slots and a guard after it.
  u32 Object() {
    if (vtable_ == 0) {
      const u32 nothing = env.AddFake("nothing").address();
      vtable_ = env.Alloc(4 * 64);
      for (u32 i = 0; i < 64; ++i) g.Write<u32>(vtable_ + 4 * i, nothing);
      // The two-value trace of the sized forms belongs to the script model.
      env.FakeAt(0x8216FD88, "two values");
    }
    const u32 object = env.Alloc(kObjectRoom + kGuard);
    std::memset(g.Host(object), 0, kObjectRoom);
    std::memset(g.Host(object + kObjectRoom), 0xAB, kGuard);
    env.Call(core::address::kManagedObjectConstruct, object, 0u);
    g.Write<u32>(object, vtable_);
    return object;
  }
  void CheckGuard(u32 object, u32 size) {
    for (u32 k = size; k < kObjectRoom; ++k) {
      if (g.Read<u8>(object + k) != 0) __builtin_trap();
    }
    for (u32 k = 0; k < kGuard; ++k) {
      if (g.Read<u8>(object + kObjectRoom + k) != 0xAB) __builtin_trap();
    }
  }

  void Loads(u32 slot) {
    const u32 handle = env.Alloc(sizeof(core::StreamHandle));
    g.Write<u32>(handle, slot);
    for (const Load& l : kLoads) {
      env.Call(core::address::kStreamSeek, slot, 0u);
      const u32 object = Object();
      if (l.versioned != nullptr) {
        l.versioned(g, object, handle, 0u);
      } else {
        env.Call(l.address, object, handle, 0u);
      }
      CheckGuard(object, std::max<u32>(l.size, sizeof(core::ManagedObject)));
    }
    for (const Load& l : kSizedLoads) {
      env.Call(core::address::kStreamSeek, slot, 0u);
      const u32 object = Object();
      if (l.sized != nullptr) {
        l.sized(g, object, handle);
      } else {
        env.Call(l.address, object, handle);
      }
      CheckGuard(object, std::max<u32>(l.size, sizeof(core::ManagedObject)));
    }
  }

  u32 vtable_ = 0;
};

}  // namespace
}  // namespace corvale::guest::world

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvale::guest::world::ClassLoadsWorld world;
  world.Run(data, size);
  return 0;
}
