#pragma once

#include <string>
#include <vector>

#include "guest/world/tests/load_fixture.h"
#include "guest/kit/called_routines.h"

// Loads of the module's records over written chunk files: the placement
// reader as a fake that reads the position and then three rows, the
// placement's sized pass recorded, and a runner for sized forms.
namespace corvale::guest::input::testing {

class RecordLoadTest : public world::testing::ChunkLoadTest {
 protected:
  void SetUp() override {
    ChunkLoadTest::SetUp();
    env.FakeAt(AddressOf(guest::world::routine::PlacementReadPosition)).Does([](PPCContext& c, u8* base) {
      Guest g(c, base);
      const u32 placement = c.r3.u32, reader = c.r4.u32;
      for (const u32 row : {48u, 0u, 16u, 32u}) {
        for (u32 i = 0; i < 3; ++i) g.Call(guest::core::routine::ChunkReader_ReadU32, reader, placement + row + 4 * i);
      }
    });
    set_position = &env.FakeAt(AddressOf(guest::world::routine::PlacementSetPosition), "set position");
  }

  // A sized form over an empty archive: it reads nothing, so the stream
  // stays at the header's end, and it changes no member of the `size` bytes.
  void RunSized(u32 routine, u32 object, u32 size, const std::string& what) {
    world::testing::Writer w;
    w.Header();
    const u32 start = static_cast<u32>(w.bytes.size());
    const u32 handle = Open(w);
    std::vector<u32> before;
    for (u32 at = 0; at < size; at += 4) before.push_back(g.Read<u32>(object + at));
    handle_visits.clear();
    env.Call(routine, object, handle);
    EXPECT_EQ(Tell(handle), start) << what;
    for (u32 at = 0; at < size; at += 4) EXPECT_EQ(g.Read<u32>(object + at), before[at / 4]) << what << " +" << at;
    Close(handle);
  }

  guest::testing::FakeFunction* set_position = nullptr;
};

}  // namespace corvale::guest::input::testing
