// Fuzzes the navigation zone loader: the input is an archive file whose
// chunk the zone data's versioned Load reads from its start. The loader
// reads at most the triangles that the file holds (51 bytes each), adds each
// under the mesh lock, and leaves the stream inside the file (or at the word
// boundary just past it); every load returns.
#include <cstddef>
#include <cstdint>

#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/testing/fuzz_loads.h"
#include "guest/effects/nav_zones.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {
namespace {

class NavZoneLoadsWorld : public guest::testing::GuestTest {
 public:
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    size_ = size;
    env.Call(AddressOf(platform::routine::RtlInitializeCriticalSection), title::kNavMeshLock);
    // The zone key comes from a CoreClassB in the object's owner chain.
    const u32 zone_holder = env.Alloc(96);
    g.Write<u32>(zone_holder + 92, 0x00500000);
    env.FakeAt(AddressOf(core::routine::CoreClassBGetType), "CoreClassB type").Returns(0x823FE800);
    env.FakeAt(AddressOf(core::routine::FindFirstOfType), "first of type").Returns(zone_holder);
    env.FakeAt(AddressOf(render::routine::ByteKeyRegistryRemoveKey), "remove zone");
    // Each triangle: its three edges, whose flags the loader sets.
    const u32 triangle = env.Alloc(64);
    for (u32 k = 0; k < 3; ++k) g.Write<u32>(triangle + 4 * k, env.Alloc(32));
    env.FakeAt(AddressOf(routine::NavMeshAddTriangle), "add triangle").Does([this, triangle](PPCContext& c, u8*) {
      ++added_;
      // Added under the lock, and never more than the file holds.
      if (g.Read<u32>(title::kNavMeshLock) == 0) __builtin_trap();
      if (u64{added_} * nav_zones::kArchiveTriangleBytes > size_) __builtin_trap();
      c.r3.u64 = triangle;
    });
    core::testing::WithFuzzFile(env, data, size, "guest-nav-zones-fuzz", [this](u32 slot) { Load(slot); });
  }

 private:
  void Load(u32 slot) {
    const u32 handle = env.Alloc(sizeof(core::StreamHandle));
    g.Write<u32>(handle, slot);
    const u32 object = env.Alloc(16);
    env.Call(AddressOf(routine::NavZoneDataLoad), object, handle);
    // The chunk's end aligns the stream to a word, which may lie just past
    // the file's last byte; nothing further.
    if (env.Call<u32>(AddressOf(core::routine::Stream_Tell), slot) > ((size_ + 3) & ~size_t{3})) __builtin_trap();
    if (g.Read<u32>(title::kNavMeshLock) != 0) __builtin_trap();
  }

  size_t size_ = 0;
  u32 added_ = 0;
};

}  // namespace
}  // namespace corvale::guest::effects

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvale::guest::effects::NavZoneLoadsWorld world;
  world.Run(data, size);
  return 0;
}
