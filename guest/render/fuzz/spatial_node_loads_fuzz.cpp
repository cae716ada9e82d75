// Fuzzes the loads of the spatial-node and float-parameter classes: the input
// is an archive file that every versioned Load and sized form reads from its
// start. No load writes past its object, and every load returns.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/testing/fuzz_loads.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kObjectRoom = 1024;

struct Load {
  u32 address;
  u32 size;  // the bytes the load may write
};

// The versioned Loads: the version-1 level, the five floats, the script
// node's base, Class627, Class746, the level over the container, the managed
// float object (text at +120), Class792 with its held node, the member
// container, Class763, Class644 and Class74.
constexpr Load kLoads[] = {
    {AddressOf(guest::render::routine::LoadVersion1Chunk), 88},
    {0x820D3990, 112},
    {AddressOf(guest::render::routine::LoadVersion1ScriptNodeBase), 440},
    {0x820DA0A8, 120},
    {0x820DD040, 120},
    {0x820D9BC8, 96},
    {AddressOf(guest::render::routine::ManagedFloatObjectLoad), 376},
    {0x820D99D0, 128},
    {0x820D8AE8, 112},
    {0x820D2EA8, 96},
    {0x820DD2D0, 120},
    {0x820DD550, 144},
};
constexpr Load kSizedLoads[] = {
    {0x820D3900, 112}, {0x820D46E8, 440}, {AddressOf(guest::render::routine::LoadSizedScriptNodeBase), 440}, {0x820DA008, 120}, {0x820DCFA0, 120},
    {0x820D9B70, 96},  {AddressOf(guest::render::routine::ManagedFloatObjectLoadSized), 376}, {0x820D9950, 128}, {0x820D8A78, 112}, {0x820D2E48, 96},
    {0x820DD260, 120}, {0x820DD4E8, 144},
};

class SpatialNodeLoadsWorld : public guest::testing::GuestTest {
 public:
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    core::testing::WithFuzzFile(env, data, size, "guest-render-fuzz", [this](u32 slot) { Loads(slot); });
  }

 private:
  void Loads(u32 slot) {
    const u32 handle = env.Alloc(sizeof(core::StreamHandle));
    g.Write<u32>(handle, slot);
    for (const Load& l : kLoads) {
      env.Call(AddressOf(guest::core::routine::Stream_Seek), slot, 0u);
      const u32 object = objects_.New();
      env.Call(l.address, object, handle, 0u);
      objects_.Check(object, std::max<u32>(l.size, sizeof(core::ManagedObject)));
    }
    for (const Load& l : kSizedLoads) {
      env.Call(AddressOf(guest::core::routine::Stream_Seek), slot, 0u);
      const u32 object = objects_.New();
      env.Call(l.address, object, handle);
      objects_.Check(object, std::max<u32>(l.size, sizeof(core::ManagedObject)));
    }
  }

  core::testing::GuardedObjects objects_{env, kObjectRoom};
};

}  // namespace
}  // namespace corvale::guest::render

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvale::guest::render::SpatialNodeLoadsWorld world;
  world.Run(data, size);
  return 0;
}
