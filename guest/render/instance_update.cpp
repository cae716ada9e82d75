// The update of an instance record at most once per frame stamp: gated by
// the flags of its definition and second object, its list entries marked,
// then the overlap update or the definition's test object and the reaction.
#include <cstring>

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

struct InstanceRecord {
  be<float> position[4];
  be<u32> definition;
  be<u32> second;
  be<u32> node;
  be<u32> key;
  u8 pad32[24];
  be<u32> argument_a;
  be<u32> argument_b;
  be<u16> state;
  be<u16> first_count;
  be<u16> stamp;
  u8 pad70[2];
  be<u32> first_list;
  be<u32> second_list;
  be<u16> second_count;
};
GUEST_OFFSET(InstanceRecord, definition, 16);
GUEST_OFFSET(InstanceRecord, second, 20);
GUEST_OFFSET(InstanceRecord, node, 24);
GUEST_OFFSET(InstanceRecord, key, 28);
GUEST_OFFSET(InstanceRecord, argument_a, 56);
GUEST_OFFSET(InstanceRecord, argument_b, 60);
GUEST_OFFSET(InstanceRecord, state, 64);
GUEST_OFFSET(InstanceRecord, first_count, 66);
GUEST_OFFSET(InstanceRecord, stamp, 68);
GUEST_OFFSET(InstanceRecord, first_list, 72);
GUEST_OFFSET(InstanceRecord, second_list, 76);
GUEST_OFFSET(InstanceRecord, second_count, 80);

inline constexpr u16 kStateChanged = 0x0002;
inline constexpr u32 kObjectFlags = 248;
inline constexpr u32 kDefinitionTest = 264;
inline constexpr u32 kSecondKey = 264;
inline constexpr u32 kNeedsSecond = 0x40;
inline constexpr u32 kDisabled = 0x10000;
inline constexpr u32 kStandsAlone = 0x2;
inline constexpr u32 kByOverlap = 0x400;
inline constexpr u32 kNodeBlock = 128;
inline constexpr u32 kNodeFlags = 200;
inline constexpr u16 kNodePending = 0x0004;
inline constexpr u32 kNodeSlotBringUpToDate = 26;
inline constexpr u32 kTestSlot = 32;
inline constexpr u32 kMatrixBytes = 64;

// Sets the two-bit state of every entry of a list (next word at `next`, u16
// state at `state`), at most `count` entries and never past a 0 link.
void MarkEntries(Guest& g, u32 entry, u32 count, u32 next, u32 state) {
  for (u32 i = 0; i < count && entry != 0; ++i, entry = g.Read<u32>(entry + next)) {
    g.Write<u16>(entry + state, static_cast<u16>((g.Read<u16>(entry + state) & ~u16{3}) | 1));
  }
}

bool PassesGate(const Guest& g, u32 definition, u32 second) {
  const u32 f = g.Read<u32>(definition + kObjectFlags);
  const u32 e = second != 0 ? g.Read<u32>(second + kObjectFlags) : 0;
  if ((f & kNeedsSecond) != 0 && (second == 0 || (e & kNeedsSecond) != 0)) return false;
  if ((f & kDisabled) != 0 || (e & kDisabled) != 0) return false;
  if ((f & kStandsAlone) == 0 && (second == 0 || (e & kStandsAlone) == 0)) return false;
  return true;
}

}  // namespace

// (record, stamp, context, value) -> 1 when the instance changed this frame.
// The test object's slot 32 gets (test, key, record +56, record +60, matrix
// A, matrix B, result R); the flag byte it may set is the byte just after R,
// and its address goes along as an eighth argument, so a test that takes the
// byte either way finds it.
u32 UpdateInstanceOnce(Guest& g, u32 record, u16 stamp, u32 context, float value) {
  InstanceRecord& r = g.At<InstanceRecord>(record);
  if (r.stamp == stamp) return 0;
  r.stamp = stamp;
  const u32 definition = r.definition;
  const u32 second = r.second;
  if (!PassesGate(g, definition, second)) return 0;
  MarkEntries(g, r.first_list, r.first_count, 12, 16);
  MarkEntries(g, g.At<InstanceRecord>(record).second_list, g.At<InstanceRecord>(record).second_count, 20, 24);

  bool changed = false;
  if (second != 0 && (g.Read<u32>(second + kObjectFlags) & kByOverlap) != 0) {
    changed = (g.Call(guest::render::routine::CollisionPairCollideTreeShape, record, context, value) & 0xFF) != 0;
  } else {
    GuestFrame frame(g, 2 * kMatrixBytes + 32);
    const u32 a = frame.Locals();
    const u32 b = a + kMatrixBytes;
    const u32 result = b + kMatrixBytes;
    const u32 flag = result + 16;
    std::memmove(g.Host(a), g.Host(definition), kMatrixBytes);
    u32 block = second;
    if (block == 0) {
      const u32 node = g.At<InstanceRecord>(record).node;
      if ((g.Read<u16>(node + kNodeFlags) & kNodePending) != 0) g.CallVirtual(node, kNodeSlotBringUpToDate);
      block = node + kNodeBlock;
    }
    std::memmove(g.Host(b), g.Host(block), kMatrixBytes);
    std::memset(g.Host(result), 0, 16);
    g.Write<u8>(flag, 0);
    const u32 test = g.Read<u32>(definition + kDefinitionTest);
    const u32 key = second != 0 ? g.Read<u32>(second + kSecondKey) : static_cast<u32>(g.At<InstanceRecord>(record).key);
    const InstanceRecord& now = g.At<InstanceRecord>(record);
    const u32 arg_a = now.argument_a, arg_b = now.argument_b;
    if ((g.CallVirtual<u32>(test, kTestSlot, key, arg_a, arg_b, a, b, result, flag) & 0xFF) != 0) {
      // The reaction is the pair's contact response, whose fourth word is the
      // part id (0 here) and fifth the pair's second word.
      changed = (g.Call(guest::render::routine::CollisionPairRespondToContacts, record, result, context, 0u, arg_b, value) &
                 0xFF) != 0;
    } else if (g.Read<u8>(flag) != 0) {
      std::memmove(g.Host(record), g.Host(result), 16);
      g.At<InstanceRecord>(record).state = static_cast<u16>(g.At<InstanceRecord>(record).state | kStateChanged);
      changed = true;
    }
  }
  if (changed) {
    g.Call(guest::objects::routine::BodyContactNotifyEntities, record, u32{0});
    g.Call(guest::objects::routine::BodyContactDropMarkedPoints, record);
    g.At<InstanceRecord>(record).state = static_cast<u16>(g.At<InstanceRecord>(record).state & ~kStateChanged);
    return 1;
  }
  g.Call(guest::objects::routine::BodyContactFreeAllPoints, record);
  return 0;
}
GUEST_FUNCTION(0x8213A570, UpdateInstanceOnce);

}  // namespace corvale::guest::render
