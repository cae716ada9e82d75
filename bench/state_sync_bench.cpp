// The world object state sync against the same fields written and read
// straight through the core's bit-stream routines (see kAbout).
//   build/default/bench/corvale_bench_state_sync [trials]
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/spare_code_addresses.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/object_sync.h"
#include "guest/script/model/model.h"
#include "guest/script/services/sync.h"
#include "guest/script/tests/sync_fixture.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/core/routines.h"

namespace corvale::guest::script::flow {
namespace {

constexpr char kAbout[] =
    "The world object state sync writing and then reading 500 world objects (three member values each, the\n"
    "core state, and the placement by a child record whose own sync is empty) against the same fields\n"
    "written and read straight through the core's bit-stream routines, one call per field, each read the\n"
    "way the sync reads it: what the section framing, the field lists and the relevance tests cost. The\n"
    "two sides must write the same number of bits and read back all they wrote. Goal: at most 2 times the\n"
    "straight calls.";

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

// The sync methods of the child records (a pass, the placement write and
// the placement read): empty.
void RecordSyncNothing(PPCContext&, u8*) {}

// One field at a time through the bit-stream routines, as the sync's field
// list reads and writes them: bits through PutBit and TakeBit, numbers
// written from their values and read into a frame word, references through
// the object-reference routines.
class Straight {
 public:
  Straight(Guest& g, u32 stream, bool write) : g_(g), s_(stream), write_(write) {}
  bool Bit(bool value) {
    if (write_) {
      g_.Call(guest::core::routine::BitStreamPutBit, s_, value ? 1u : 0u);
      return value;
    }
    return TakeBit(g_, s_) != 0;
  }
  s32 Signed(s32 value, u32 n) {
    if (write_) {
      g_.Call(guest::core::routine::BitStreamWriteS32, s_, static_cast<u32>(value), n, 1u);
      return value;
    }
    GuestFrame frame(g_, 16);
    g_.Call(guest::core::routine::BitStreamReadS32, s_, frame.Locals(), n, 1u);
    return g_.Read<s32>(frame.Locals());
  }
  float Fixed(float value, u32 i, u32 f) {
    if (write_) {
      g_.Call(guest::core::routine::BitStreamWriteFixed, s_, value, i, f, 1u);
      return value;
    }
    GuestFrame frame(g_, 16);
    g_.Call(guest::core::routine::BitStreamReadFixed, s_, frame.Locals(), i, f, 1u);
    return g_.Read<float>(frame.Locals());
  }
  void Id(u32 slot) {
    if (write_) {
      g_.Call(guest::core::routine::BitStreamWriteObjectRef, slot, s_);
    } else {
      g_.Call(guest::core::routine::BitStreamReadObjectRef, slot, s_);
    }
  }

 private:
  Guest& g_;
  u32 s_;
  bool write_;
};

// The fields the sync sends for one of the benchmark's objects, in its
// order; a reader stores what it reads.
void StraightFields(Guest& g, u32 stream, u32 o, bool write) {
  Straight f(g, stream, write);
  f.Bit(true);  // member values: each value and whether it differs from its default 0
  const u32 row = g.Read<u32>(g.Read<u32>(o + 752));
  for (u32 j = 0; j < 3; ++j) {
    const float value = g.Read<float>(row + 4 * j);
    const float sent = f.Bit(value != 0.0f) ? f.Fixed(value, 17, 11) : 0.0f;
    if (!write) g.Write<float>(row + 4 * j, sent);
  }
  f.Bit(true);  // member instances: none
  f.Bit(true);  // core state: four flags, the referenced object, the child index, no parent,
                // entry or tracked object, the time scale, no node bits or four values
  const u32 flags = g.Read<u32>(o + 140);
  for (const u32 bit : {0x1u, 0x2u, 0x4u, 0x10u}) f.Bit((flags & bit) != 0);
  f.Id(o + 760);
  const s32 child = f.Signed(static_cast<s8>(g.Read<u8>(o + 148)), 4);
  if (!write) g.Write<s8>(o + 148, static_cast<s8>(child));
  for (u32 k = 0; k < 3; ++k) f.Bit(false);
  const float scale = f.Fixed(g.Read<float>(o + 172), 3, 7);
  if (!write) g.Write<float>(o + 172, scale);
  f.Bit(false);
  f.Bit(false);
  f.Bit(true);  // node links: none
  f.Bit(true);  // entries: none
  f.Bit(true);  // placement: at top level, the node level, the child record
  f.Bit(true);
  const s32 level = f.Signed(g.Read<s32>(o + 436), 3);
  if (!write) g.Write<s32>(o + 436, level);
  f.Signed(static_cast<s8>(g.Read<u8>(o + 148)), 4);
}

u32 Live(Guest& g, u32 object, u32 index) {
  const u32 handle = 0x10000 | index;
  g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
  g.Write<u32>(object + 68, handle);
  return handle;
}

int Run(int trials) {
  const auto [kRecordSync] = bench::SpareCodeAddresses<1>();
  const BindingRecord extra[] = {
      {kRecordSync, BindingKind::kBody, {}, 0, 0, RecordSyncNothing, "RecordSyncNothing", "record sync", __FILE__,
       nullptr, nullptr},
  };
  guest::testing::GuestEnvironment env(extra);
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
  // The child record that places every object.
  const u32 record_vtable = Zeroed(env, 4 * 20);
  for (const u32 slot : {17u, 18u, 19u}) g.Write<u32>(record_vtable + 4 * slot, kRecordSync);
  const u32 record = Zeroed(env, 16);
  g.Write<u32>(record, record_vtable);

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
    g.Write<s8>(o + 148, 0);  // placed by child record 0
    g.Write<u32>(o + 724, Counted(env, {record}));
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
  auto cursor = [&] { return static_cast<s32>(g.At<core::BitStream>(stream).cursor); };

  // Each round writes every object and reads every object back.
  s32 sync_bits = 0, sync_read = 0, straight_bits = 0, straight_read = 0;
  auto sync_round = [&] {
    reset(sync_mode::kWrite);
    for (const u32 o : objects) g.Call(guest::script::routine::WorldObjectSyncState, o, context);
    sync_bits = cursor();
    reset(sync_mode::kRead);
    for (const u32 o : objects) g.Call(guest::script::routine::WorldObjectSyncState, o, context);
    sync_read = cursor();
  };
  auto straight_round = [&] {
    reset(sync_mode::kWrite);
    for (const u32 o : objects) StraightFields(g, stream, o, true);
    straight_bits = cursor();
    reset(sync_mode::kRead);
    for (const u32 o : objects) StraightFields(g, stream, o, false);
    straight_read = cursor();
  };
  sync_round();
  straight_round();
  if (sync_bits != straight_bits || sync_read != sync_bits || straight_read != straight_bits) {
    std::fprintf(stderr,
                 "the sides disagree: the sync wrote %d bits and read %d, the straight calls wrote %d and read %d\n",
                 sync_bits, sync_read, straight_bits, straight_read);
    return bench::kRunFailed;
  }
  const auto r = bench::MedianRatio(sync_round, straight_round, bench::RoundsLasting(straight_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("state sync, %u objects written and read: %12.1f ns per round (%d bits)\n", kObjects, r.a_ns, sync_bits);
  std::printf("straight bit-stream calls, same fields:  %12.1f ns per round (%d bits)\n", r.b_ns, straight_bits);
  return bench::Report("state sync / straight calls", r, bench::AtMost(2.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script::flow

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::flow::kAbout, 101, corvale::guest::script::flow::Run);
}
