#pragma once

// Objects that the core's lookup finds again by id (a fake over `by_id`),
// and one of the core's real bit streams, 256 bytes, to write them to.
#include <map>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::script {

class IdObjectsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.FakeAt(AddressOf(guest::core::routine::LookupObjectById), "by id").Does([this](PPCContext& ctx, u8*) {
      const auto it = by_id.find(g.Read<u32>(ctx.r3.u32));
      ctx.r3.u64 = it == by_id.end() ? 0 : it->second;
    });
    stream = Ptr<core::BitStream>(env.Alloc(sizeof(core::BitStream)));
    g[stream].buffer = env.Alloc(256);
    g[stream].capacity = 256;
  }
  // The handle of a live object made from a record, in the handle table's
  // `slot` with `generation`, found again by `id`.
  u32 Object(u32 slot, u32 id, u32 generation, u32 size = 112) {
    const u32 object = env.Alloc(size);
    const u32 handle = (generation << 16) | slot;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(object + 48, id);
    g.Write<u32>(object + 52, 0);
    g.Write<u32>(object + 56, core::kObjectFromRecord);
    by_id[id] = object;
    return handle;
  }

  std::map<u32, u32> by_id;
  Ptr<core::BitStream> stream;
};

}  // namespace corvale::guest::script
