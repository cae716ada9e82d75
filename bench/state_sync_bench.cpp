// The world object state sync writing and then reading 500 world objects
// (three member values each, the core state and the placement) next to a
// loop that writes and reads the same fields straight through the core's
// bit-stream routines: what the section framing, the field lists and the
// relevance tests cost. Goal: at most 2 times the straight loop.
//   build/default/bench/corvale_bench_state_sync
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_timing.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/object_sync.h"
#include "guest/script/model/model.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {
namespace {

namespace ca = core::address;
constexpr u32 kObjects = 500;
constexpr u32 kBufferBytes = 1 << 16;

u32 Zeroed(guest::testing::GuestEnvironment& env, u32 size) {
  const u32 at = env.Alloc(size);
  std::memset(env.g().Host(at), 0, size);
  return at;
}

u32 Counted(guest::testing::GuestEnvironment& env, const std::vector<u32>& words) {
  const u32 block = Zeroed(env, 8 + 4 * static_cast<u32>(words.size()));
  env.g().Write<u32>(block, static_cast<u32>(words.size()));
  for (size_t i = 0; i < words.size(); ++i) env.g().Write<u32>(block + 4 + 4 * static_cast<u32>(i), words[i]);
  return block + 4;
}

u32 Live(Guest& g, u32 object, u32 index) {
  const u32 handle = 0x10000 | index;
  g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
  g.Write<u32>(object + 68, handle);
  return handle;
}

int Run() {
  guest::testing::GuestEnvironment env;
  Guest& g = env.g();
  script::testing::PutSyncTitleData(env);
  env.PutTitle<float>(guest::core::title::kFloatEpsilon, -100.0f);
  g.Write<s32>(guest::core::title::kScriptRunMode, 1);

  // One group with one member whose root has three channels, all on.
  const u32 member = Zeroed(env, 1024);
  g.Write<u8>(member + 96, 0x3);
  g.Write<u32>(member + 100, 3);
  const u32 member_handle = Live(g, member, 2);
  const u32 defaults = Zeroed(env, 16);
  g.Write<u32>(defaults + 8, member_handle);
  g.Write<u32>(defaults + 12, Counted(env, {0, 0, 0}));
  const u32 group = Zeroed(env, 1024);
  g.Write<u32>(group + 160, Counted(env, {defaults}));
  g.Write<u32>(group + 172, Counted(env, {}));
  const u32 group_handle = Live(g, group, 1);

  std::vector<u32> objects;
  for (u32 i = 0; i < kObjects; ++i) {
    const u32 o = Zeroed(env, 1024);
    g.Write<u32>(o + 88, group_handle);
    g.Write<u32>(o + 420, 1);
    const float v = static_cast<float>(i) * 0.125f;
    g.Write<u32>(o + 752, Counted(env, {Counted(env, {std::bit_cast<u32>(v), 0, std::bit_cast<u32>(v + 1.0f)})}));
    g.Write<float>(o + 172, 1.5f);
    g.Write<s16>(o + 152, -1);
    g.Write<u16>(o + 544, 0xFFFF);
    g.Write<s8>(o + 148, 2);  // placed by a child record that is not there
    Live(g, o, 10 + i);
    objects.push_back(o);
  }

  const u32 buffer = env.Alloc(kBufferBytes);
  const u32 stream = Zeroed(env, sizeof(core::BitStream));
  const u32 context = Zeroed(env, sizeof(BitSyncContext));
  auto reset = [&](u32 mode) {
    script::testing::ResetStream(g, stream, buffer, static_cast<s32>(kBufferBytes));
    script::testing::ResetContext(g, context, stream, mode);
  };

  s32 sync_bits = 0, straight_bits = 0;
  auto sync_round = [&] {
    reset(sync_mode::kWrite);
    for (const u32 o : objects) g.Call(guest::script::routine::WorldObjectSyncState, o, context);
    sync_bits = g.At<core::BitStream>(stream).cursor;
    reset(sync_mode::kRead);
    for (const u32 o : objects) g.Call(guest::script::routine::WorldObjectSyncState, o, context);
  };
  // The same fields, one call per field.
  auto fields = [&](u32 o, bool write) {
    auto bit = [&](u32 v) {
      if (write) {
        g.Call(guest::core::routine::BitStreamPutBit, stream, v);
      } else {
        core::ReadRawBit(g, Ptr<core::BitStream>{stream});
      }
    };
    auto fixed = [&](u32 at, u32 i, u32 f, u32 compact) {
      if (write) {
        g.Call(guest::core::routine::BitStreamWriteFixed, stream, g.Read<float>(at), i, f, compact);
      } else {
        g.Call(guest::core::routine::BitStreamReadFixed, stream, at, i, f, compact);
      }
    };
    auto integer = [&](u32 at, u32 n) {
      if (write) {
        g.Call(guest::core::routine::BitStreamWriteS32, stream, g.Read<u32>(at), n, 1u);
      } else {
        g.Call(guest::core::routine::BitStreamReadS32, stream, at, n, 1u);
      }
    };
    const u32 row = g.Read<u32>(g.Read<u32>(o + 752));
    bit(1);  // member values: the two that differ from their defaults
    for (u32 j = 0; j < 3; ++j) {
      bit(j != 1);
      if (j != 1) fixed(row + 4 * j, 17, 11, 1);
    }
    bit(1);  // member instances
    bit(1);  // core state
    for (u32 k = 0; k < 4; ++k) bit(0);
    if (write) {
      g.Call(guest::core::routine::BitStreamWriteObjectRef, o + 760, stream);
    } else {
      g.Call(guest::core::routine::BitStreamReadU32, stream, o + 760, 32u, 1u);
    }
    integer(o + 148, 4);
    for (u32 k = 0; k < 3; ++k) bit(0);
    fixed(o + 172, 3, 7, 1);
    bit(0);
    bit(0);
    bit(1);  // node links
    bit(1);  // entries
    bit(1);  // placement
    bit(1);
    integer(o + 436, 3);
    integer(o + 148, 4);
  };
  auto straight_round = [&] {
    reset(sync_mode::kWrite);
    for (const u32 o : objects) fields(o, true);
    straight_bits = g.At<core::BitStream>(stream).cursor;
    reset(sync_mode::kRead);
    for (const u32 o : objects) fields(o, false);
  };
  const auto [synced, straight] = bench::BestNanosecondsPerRound(sync_round, straight_round, 5, 10);
  if (!bench::NoGuestTraps(env)) return 1;
  const double ratio = synced / straight;
  std::printf("state sync, %u objects written and read: %12.1f ns per round (%d bits)\n", kObjects, synced,
              sync_bits);
  std::printf("straight bit-stream calls, same fields:  %12.1f ns per round (%d bits)\n", straight, straight_bits);
  std::printf("ratio %.3f (goal 2: %s)\n", ratio, ratio <= 2.0 ? "met" : "not met");
  return 0;
}

}  // namespace
}  // namespace corvale::guest::script::flow

int main() { return corvale::guest::script::flow::Run(); }
