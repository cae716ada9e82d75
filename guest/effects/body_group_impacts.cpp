// The impact pass of a body group: the group's current items are asked for
// the time of their first impact within the step; each body that hit
// something is moved back to its pose at that time, the contacts that the
// other party reports give a normal and a push, and a body that is not
// heading into the contact is moved forward again. The others are recorded as
// collision events of the group (16 per step).
#include <array>
#include <bit>
#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/body_groups.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {

namespace slot = body_groups::slot;
namespace impact = body_groups::impact;

namespace {

using Words = std::array<u32, 4>;

// The four words are read as integers, so sign bits can be masked or flipped without any float
// operation touching the values. Lane turns a word into a float only where a comparison needs one.
Words LoadWords(const Guest& g, u32 at) { return {g.Read<u32>(at), g.Read<u32>(at + 4), g.Read<u32>(at + 8), g.Read<u32>(at + 12)}; }
void StoreWords(Guest& g, u32 at, const Words& v) {
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(at + 4 * i, v[i]);
}
// Copies whole words, so size has to be a multiple of 4; the callers pass 48, 64 and the record
// size.
void Copy(Guest& g, u32 to, u32 from, u32 size) {
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(to + i, g.Read<u32>(from + i));
}
float Lane(u32 bits) { return std::bit_cast<float>(bits); }

// Byte offsets in a body. The current matrix sits at 0 and the start matrix at 64, each with its
// position in the row at +48. BodySetIntegrate copies the first over the second before it moves a
// body, so the two span one step, which is what RewindTo interpolates across.
constexpr u32 kMatrix = 0, kStartMatrix = 64, kMotion = 128, kBodyAssembly = 240, kBodyFlags = 248;
constexpr u32 kModelBody = 264;
constexpr u32 kItemBody = 36, kItemEntry = 180, kGroupEntry = 40;
constexpr u32 kAssemblyFlags = 200, kAssemblyActive = 204, kAssemblyRefreshSlot = 26, kAssemblyAnswerSlot = 21;
constexpr u16 kAssemblyRefresh = 0x4;
// A body is tested when bit 0x1 is set and bit 0x40 is clear, the same condition under which
// BodySetIntegrate moves a record.
constexpr u32 kTakesPart = 0x1, kBodyLive = 0x40;
constexpr u32 kModelPartSlot = 14, kPartValueSlot = 16, kModelContactsSlot = 32;
constexpr u32 kLinkedOwner = 240, kLinkedShape = 264, kHandleOfOwner = 88, kShapeOfHandle = 420;
constexpr u32 kShapeEntries = 232, kShapeEntrySize = 24, kShapeEntryValue = 22;

// The routine's frame: the impact records, their times and flags, the saved
// rows, the rotation scratch, the contact list and the two-word answers.
constexpr u32 kRecords = 0;
constexpr u32 kTimes = kRecords + impact::kRecordSize * impact::kMaxItems;
constexpr u32 kValid = kTimes + 4 * impact::kMaxItems;
// The one-byte flags can end at any address, so the next offset is rounded up to a multiple of 16:
// an end at 500 would become 512. The vectors and matrices after it then stay 16-byte aligned
// relative to the frame.
constexpr u32 kSaved = (kValid + impact::kMaxItems + 15) & ~15u;
constexpr u32 kQuatA = kSaved + 64, kQuatB = kQuatA + 16, kQuatT = kQuatB + 16, kRows = kQuatT + 16;
constexpr u32 kNormal = kRows + 64, kAnswer = kNormal + 16, kOtherAnswer = kAnswer + 8, kLinked = kOtherAnswer + 8;
// kLinked is a single word at kSaved + 208, so rounding its end up puts the list at kSaved + 224.
constexpr u32 kList = (kLinked + 4 + 15) & ~15u;
constexpr u32 kFrameSize = kList + impact::kListEntries + impact::kListEntrySize * impact::kMaxContacts;

// A virtual slot that answers two words through a hidden result address: the
// result address goes first and the object second.
void CallTwoWordSlot(Guest& g, u32 object, u32 slot_index, u32 result, u32 value) {
  // The object's first word is its table of 4-byte entries, so slot 21 is read at table + 84.
  const u32 target = g.Read<u32>(g.Read<u32>(object) + 4 * slot_index);
  g.CallAt(target, result, object, value);
}

// True when all four lanes, the fourth included, are below their tolerance once the sign bits are
// masked off. A NaN lane fails the >= test and therefore counts as near zero.
bool NearZero(const Guest& g, u32 vector) {
  const Words v = LoadWords(g, vector), mask = LoadWords(g, core::title::kSignMask);
  const Words limit = LoadWords(g, objects::title::kDuplicateTolerance);
  for (u32 i = 0; i < 4; ++i) {
    if (Lane(v[i] & ~mask[i]) >= Lane(limit[i])) return false;
  }
  return true;
}

// The null and entry checks come first because the later reads go through the body. An item of
// another entry than the group's current one is left out.
bool TakesPart(Guest& g, u32 group, u32 item) {
  if (item == 0) return false;
  const u32 body = g.Read<u32>(item + kItemBody);
  if (body == 0 || g.Read<s32>(item + kItemEntry) != g.Read<s32>(group + kGroupEntry)) return false;
  const u32 flags = g.Read<u32>(body + kBodyFlags);
  if ((flags & kTakesPart) == 0 || (flags & kBodyLive) != 0) return false;
  const u32 assembly = g.Read<u32>(body + kBodyAssembly);
  // The refresh has to run before the active word is read, since that word decides the result and
  // may be out of date while the bit is set.
  if ((g.Read<u16>(assembly + kAssemblyFlags) & kAssemblyRefresh) != 0) g.CallVirtual(assembly, kAssemblyRefreshSlot);
  return g.Read<u32>(assembly + kAssemblyActive) != 0;
}

// Prepares the full set of records before the item count is known. Each is zeroed first, then
// given its non-zero starting values, so the order of the two steps matters.
void StartRecords(Guest& g, u32 records) {
  const u32 start = g.Read<u32>(core::title::kBoxEmptyMin);
  const u32 zero = g.Read<u32>(core::title::kFloatZero), one = g.Read<u32>(core::title::kFloatOne);
  for (u32 i = 0; i < impact::kMaxItems; ++i) {
    const u32 r = records + impact::kRecordSize * i;
    for (u32 k = 0; k < impact::kRecordSize; k += 4) g.Write<u32>(r + k, 0);
    g.Write<u32>(r + 0, start);
    StoreWords(g, r + 16, {zero, zero, zero, 0});
    StoreWords(g, r + 32, {zero, zero, one, 0});
    // The words at +48 and +52 are later used as indices, where 0 would be a valid choice; -1
    // marks them as not filled in.
    g.Write<s32>(r + 48, -1);
    g.Write<s32>(r + 52, -1);
  }
}

// The body moved to its pose at t: rotation interpolated between the start
// and current matrices, position along the straight line between them.
void RewindTo(Guest& g, u32 body, float t, float full, u32 frame) {
  g.Call(math::routine::MatrixToQuat, body + kStartMatrix, frame + kQuatA);
  g.Call(math::routine::MatrixToQuat, body + kMatrix, frame + kQuatB);
  g.Call(math::routine::QuatSlerp, frame + kQuatT, frame + kQuatA, frame + kQuatB, t);
  g.Call(math::routine::QuatToMatrix, frame + kRows, frame + kQuatT);
  std::array<float, 4> position{};
  for (u32 i = 0; i < 3; ++i) {
    const float start = g.Read<float>(body + kStartMatrix + 48 + 4 * i), now = g.Read<float>(body + kMatrix + 48 + 4 * i);
    // With a start of 2, a current value of 6 and t = 0.25 this gives 3. Both matrices must still
    // be intact here, so the current one is overwritten only after the loop.
    position[i] = start + (now - start) * t;
  }
  position[3] = full;
  // Only the three rotation rows are taken from the scratch matrix; the position row is written
  // separately from the interpolated values.
  Copy(g, body + kMatrix, frame + kRows, 48);
  for (u32 i = 0; i < 4; ++i) g.Write<float>(body + kMatrix + 48 + 4 * i, position[i]);
  g.Call(routine::VmxObjectUpdate, body, u8{0});
}

// Step 6 of one item: the linked object and the four answer words; fills the
// contact list when the record's normal is near zero.
std::array<u32, 5> Respond(Guest& g, u32 record, u32 body, u32 frame) {
  // Word 0 is the linked object, 1 and 2 are the answer of the body's own assembly, 3 and 4 that
  // of the other party. Words that no branch fills stay 0 in the event.
  std::array<u32, 5> result{};
  const bool near_zero = NearZero(g, record + 32);
  const u32 model_body = g.Read<u32>(body + kModelBody);
  const u32 part = g.CallVirtual<u32>(model_body, kModelPartSlot, g.Read<u32>(record + 56));
  const u32 value = g.CallVirtual<u32>(part, kPartValueSlot);
  CallTwoWordSlot(g, g.Read<u32>(body + kBodyAssembly), kAssemblyAnswerSlot, frame + kAnswer, value);
  result[1] = g.Read<u32>(frame + kAnswer);
  result[2] = g.Read<u32>(frame + kAnswer + 4);

  const u32 other = g.Read<u32>(record + 60);
  const u32 list = frame + kList;
  // The list area is shared by all items of the pass. Without this reset, an item whose branch
  // fills nothing would be given the contacts of the item before it.
  g.Write<s32>(list + impact::kListCount, 0);
  auto fill_contacts = [&](u32 first, u32 fifth) {
    g.CallVirtual(model_body, kModelContactsSlot, first, g.Read<u32>(record + 56), g.Read<u32>(record + 48), body, fifth, list);
  };
  // Reads a 16-bit value from the shape's 24-byte entries: index 3 is read at 3 * 24 + 22 = 94.
  // The record's +48 must hold a real index by then.
  auto entry_value = [&](u32 shape) {
    const u32 entries = g.Read<u32>(shape + kShapeEntries);
    return u32{g.Read<u16>(entries + kShapeEntrySize * g.Read<u32>(record + 48) + kShapeEntryValue)};
  };
  bool answered = false;
  if (g.Call(script::routine::Class45DynamicCast, other) != 0) {
    g.Write<u32>(frame + kLinked, 0);
    g.Call(render::routine::ResolveLinkedHandle, other, g.Read<u32>(record + 52), frame + kLinked);
    const u32 linked = g.Read<u32>(frame + kLinked);
    result[0] = linked;
    const u32 shape = g.Read<u32>(linked + kLinkedShape);
    if (near_zero) fill_contacts(shape, linked);
    const u32 shape_type = g.Call(input::routine::Class556GetType);
    // The answer is a byte-sized truth value, so the upper bits of the returned word are masked
    // off.
    if ((g.Call(core::routine::IsKindOf, shape, shape_type) & 0xFF) != 0) {
      CallTwoWordSlot(g, other, kAssemblyAnswerSlot, frame + kOtherAnswer, entry_value(shape));
    } else {
      // A shape of another kind is asked through its part, as the body's own model was above, and
      // the question goes to the linked object's owner instead of to the other party itself.
      const u32 linked_part = g.CallVirtual<u32>(shape, kModelPartSlot, g.Read<u32>(record + 48));
      const u32 linked_value = g.CallVirtual<u32>(linked_part, kPartValueSlot);
      CallTwoWordSlot(g, g.Read<u32>(linked + kLinkedOwner), kAssemblyAnswerSlot, frame + kOtherAnswer, linked_value);
    }
    answered = true;
  } else if (g.Call(render::routine::Class29DynamicCast, other) != 0) {
    const u32 owner = g.Read<u32>(other + kLinkedOwner);
    const u32 handled = core::ResolveHandle(g, g.Read<u32>(owner + kHandleOfOwner));
    const u32 shape = g.Read<u32>(handled + kShapeOfHandle);
    if (near_zero) {
      if ((g.Read<u16>(other + kAssemblyFlags) & kAssemblyRefresh) != 0) g.CallVirtual(other, kAssemblyRefreshSlot);
      fill_contacts(shape, other + kMotion);
    }
    CallTwoWordSlot(g, other, kAssemblyAnswerSlot, frame + kOtherAnswer, entry_value(shape));
    answered = true;
  }
  // The answer words in the frame may still hold an earlier item's values, so they are copied only
  // when this item's other party was asked.
  if (answered) {
    result[3] = g.Read<u32>(frame + kOtherAnswer);
    result[4] = g.Read<u32>(frame + kOtherAnswer + 4);
  }
  return result;
}

// Step 7: the normal into `normal` (false when none is formed).
bool FormNormal(Guest& g, u32 record, u32 frame, float full) {
  const Words mask = LoadWords(g, core::title::kSignMask);
  const u32 normal = frame + kNormal;
  // The working normal is the opposite of the record's. A record normal of (0, 1, 0) gives (0, -1,
  // 0), and the record keeps its own direction for the event.
  if (!NearZero(g, record + 32)) {
    const Words v = LoadWords(g, record + 32);
    StoreWords(g, normal, {v[0] ^ mask[0], v[1] ^ mask[1], v[2] ^ mask[2], v[3] ^ mask[3]});
    return true;
  }
  const u32 list = frame + kList;
  s32 count = g.Read<s32>(list + impact::kListCount);
  if (count <= 0) return false;
  if (count > static_cast<s32>(impact::kMaxContacts)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a contact list holds more than its 32 entries; the rest is not read");
    count = static_cast<s32>(impact::kMaxContacts);
  }
  std::array<float, 4> first{}, second{}, third{};
  for (s32 k = 0; k < count; ++k) {
    const u32 e = list + impact::kListEntries + impact::kListEntrySize * static_cast<u32>(k);
    for (u32 i = 0; i < 4; ++i) {
      first[i] += g.Read<float>(e + 4 * i);
      second[i] += g.Read<float>(e + 16 + 4 * i);
      third[i] += g.Read<float>(e + 32 + 4 * i);
    }
  }
  for (u32 i = 0; i < 4; ++i) g.Write<float>(normal + 4 * i, first[i]);
  // Normalizing the sum gives the same direction as normalizing the average, so the first vectors
  // are never divided by the count.
  g.Call(math::routine::Vec3Normalize, normal);
  const Words n = LoadWords(g, normal);
  StoreWords(g, record + 32, {n[0] ^ mask[0], n[1] ^ mask[1], n[2] ^ mask[2], n[3] ^ mask[3]});
  const float share = full / static_cast<float>(count), half = g.Read<float>(core::title::kFloatHalf);
  // Stores the average midpoint of the second and third vectors. With two contacts whose lanes sum
  // to 4 and 8, this is 12 * 0.5 * 0.5 = 3.
  for (u32 i = 0; i < 4; ++i) g.Write<float>(record + 16 + 4 * i, (third[i] + second[i]) * share * half);
  return true;
}

}  // namespace

// BodyGroup::ResolveContactsAtImpact (group, ...): the arguments after the
// group go on to the item count (slot 44) unchanged.
void BodyGroupResolveContactsAtImpact(Guest& g, u32 group, u32 a, u32 b, u32 c) {
  EnterScalarFloatMode(g.ctx);
  // Cleared ahead of every early return, so a step without impacts leaves no events from the step
  // before.
  g.Write<s32>(group + impact::kEventCount, 0);
  GuestFrame scope = g.Frame(kFrameSize);
  const u32 frame = scope.Locals();
  StartRecords(g, frame + kRecords);
  s32 n = g.CallVirtual<s32>(group, slot::kItemCount, a, b, c);
  if (n < 1) return;
  if (n > static_cast<s32>(impact::kMaxItems)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a body group has more than 100 items; only the first 100 are tested for impacts");
    n = static_cast<s32>(impact::kMaxItems);
  }
  const float full = g.Read<float>(core::title::kFloatOne);
  float earliest = full;
  for (s32 i = 0; i < n; ++i) {
    const u32 index = static_cast<u32>(i);
    g.Write<u8>(frame + kValid + index, 0);
    const u32 item = g.CallVirtual<u32>(group, slot::kItem, index);
    if (!TakesPart(g, group, item)) continue;
    g.Write<u8>(frame + kValid + index, 1);
    const float t = g.CallVirtual<float>(group, impact::kQuerySlot, item, frame + kRecords + impact::kRecordSize * index, u32{1});
    g.Write<float>(frame + kTimes + 4 * index, t);
    if (t < earliest) earliest = t;
  }
  // The earliest time serves only this test for whether anything was hit; below, each body goes
  // back to its own time.
  if (!(earliest < full)) return;

  const float reference = g.Read<float>(core::title::kFloatZero);
  for (s32 i = 0; i < n; ++i) {
    const u32 index = static_cast<u32>(i);
    const float t = g.Read<float>(frame + kTimes + 4 * index);
    // Times are written only for items that take part, so the flag decides whether the value just
    // read means anything.
    if (g.Read<u8>(frame + kValid + index) == 0 || !(t < full)) continue;
    const u32 item = g.CallVirtual<u32>(group, slot::kItem, index);
    const u32 body = g.Read<u32>(item + kItemBody);
    const u32 record = frame + kRecords + impact::kRecordSize * index;
    // The whole matrix is kept because RewindTo overwrites it and the body may have to be put
    // back.
    Copy(g, frame + kSaved, body + kMatrix, 64);
    RewindTo(g, body, t, full, frame);
    const std::array<u32, 5> result = Respond(g, record, body, frame);
    // Without a normal there is no heading to test: the rewind is undone, as
    // for a body moving away from the contact.
    const bool formed = FormNormal(g, record, frame, full);
    float heading = 0.0f;
    if (formed) {
      const u32 normal = frame + kNormal, motion = body + kMotion;
      heading = (g.Read<float>(motion) * g.Read<float>(normal) + g.Read<float>(motion + 4) * g.Read<float>(normal + 4)) +
                g.Read<float>(motion + 8) * g.Read<float>(normal + 8);
    }
    // With a working normal of (0, -1, 0), a motion of (0, -3, 0) gives 3 and the body stays at
    // the impact pose, while (0, 3, 0) gives -3 and it is restored. A heading of exactly zero
    // counts as a hit.
    if (!formed || heading < reference) {
      Copy(g, body + kMatrix, frame + kSaved, 64);
      // RewindTo already updated the body for the earlier pose, so it is updated again after the
      // matrix is restored.
      g.Call(routine::VmxObjectUpdate, body, u8{0});
      continue;
    }
    const s32 count = g.Read<s32>(group + impact::kEventCount);
    // Once the event array is full, further bodies are still left at their impact pose, but no
    // event is added for them.
    if (count >= static_cast<s32>(impact::kMaxEvents)) continue;
    const u32 event = group + impact::kEvents + impact::kEventSize * static_cast<u32>(count);
    // Copied after FormNormal, so the event includes any normal and midpoint that were worked out
    // from the contact list.
    Copy(g, event, record, impact::kRecordSize);
    g.Write<u32>(event + 80, body);
    for (u32 k = 0; k < 5; ++k) g.Write<u32>(event + 84 + 4 * k, result[k]);
    g.Write<s32>(group + impact::kEventCount, count + 1);
  }
}
GUEST_FUNCTION(0x82163330, BodyGroupResolveContactsAtImpact);

}  // namespace corvale::guest::effects
