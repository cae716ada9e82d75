// Fuzzes the world's loadable classes: the input is an archive file that
// every versioned Load and sized form reads from its start. No load writes
// past its object, and every load returns.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/testing/fuzz_loads.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/world/world_loads.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::world {
namespace {

// Has to exceed the largest size in the tables below, 532.
constexpr u32 kObjectRoom = 1024;

// A row takes one of two routes: a set function pointer is called directly, otherwise `address` is
// called through the environment. `Loads` looks only at `versioned` for the first table and only
// at `sized` for the second, so a row with address 0 must fill its own table's pointer.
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
    {0, TemplateAttachmentLoad, nullptr, 196},    {AddressOf(guest::render::routine::LoadVersion2WithScalar), nullptr, nullptr, 92},
    {AddressOf(guest::render::routine::LoadVersion22WithWord), nullptr, nullptr, 96},           {0x82131950, nullptr, nullptr, 132},
};
constexpr Load kSizedLoads[] = {
    {0x820FC4A0, nullptr, nullptr, 108}, {0x820FE938, nullptr, nullptr, 144}, {0x820FB8D8, nullptr, nullptr, 152},
    {0x82102050, nullptr, nullptr, 532}, {0x821046D0, nullptr, nullptr, 144}, {0x82102E00, nullptr, nullptr, 128},
    {0, nullptr, Class53LoadSized, 124}, {0, nullptr, Class73CEB6A4LoadSized, 132},
    {0, nullptr, FourHandleObjectLoadSized, 112}, {0, nullptr, TemplateAttachmentLoadSized, 196},
};

class ClassLoadsWorld : public guest::testing::GuestTest {
 public:
  // Left empty: the fuzz entry point builds the fixture and drives it through Run.
  void TestBody() override {}

  void Run(const uint8_t* data, size_t size) {
    // The two-value trace of the sized forms belongs to the script model.
    env.FakeAt(AddressOf(guest::script::routine::TraceTwoValues), "two values");
    core::testing::WithFuzzFile(env, data, size, "guest-world-fuzz", [this](u32 slot) { Loads(slot); });
  }

 private:
  void Loads(u32 slot) {
    const u32 handle = env.Alloc(sizeof(core::StreamHandle));
    // The loads take the address of a word holding the stream slot, not the slot itself; one such
    // handle serves both tables.
    g.Write<u32>(handle, slot);
    for (const Load& l : kLoads) {
      // A load moves the stream on by what it reads, so without the rewind the next one would
      // start wherever this one stopped.
      env.Call(AddressOf(guest::core::routine::Stream_Seek), slot, 0u);
      // A fresh object for each load keeps a stray write tied to the load that made it.
      const u32 object = objects_.New();
      if (l.versioned != nullptr) {
        l.versioned(g, object, handle, 0u);
      } else {
        env.Call(l.address, object, handle, 0u);
      }
      // The size checked is at least that of the base object, even if a row gives less.
      objects_.Check(object, std::max<u32>(l.size, sizeof(core::ManagedObject)));
    }
    for (const Load& l : kSizedLoads) {
      env.Call(AddressOf(guest::core::routine::Stream_Seek), slot, 0u);
      const u32 object = objects_.New();
      if (l.sized != nullptr) {
        l.sized(g, object, handle);
      } else {
        env.Call(l.address, object, handle);
      }
      objects_.Check(object, std::max<u32>(l.size, sizeof(core::ManagedObject)));
    }
  }

  core::testing::GuardedObjects objects_{env, kObjectRoom};
};

}  // namespace
}  // namespace corvale::guest::world

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A new world for each input, so objects and fakes set up for one run are not reused by the
  // next.
  corvale::guest::world::ClassLoadsWorld world;
  world.Run(data, size);
  return 0;
}
