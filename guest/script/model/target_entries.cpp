// Target entries and the record helpers beside them: the walk over a
// target's entries (each stepped by the float-source evaluation), the typed
// default of a value slot, the flagged-subtree walk, an element's wide text,
// and the sorted key search with its paired insert.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

// Target entry.
constexpr u32 kEntryFirstId = 8;
constexpr u32 kEntrySecondId = 12;

// Element of the walk and its target.
constexpr u32 kElementTarget = 92;
constexpr u32 kElementLinked = 444;
constexpr u32 kTargetEntries = 100;

float DefaultFloat(const Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

}  // namespace

// (element, key pair, frame, parameter record) -> float. The entries of the
// target that the element's handle names, but the one with the caller's key,
// each stepped until one answers; then the linked object, when it lives.
// The count is taken once, but a step may shrink the target's array: the
// walk also stops at the array's count as it is then.
float ForEachTargetEntry(Guest& g, u32 element, u32 key, u32 frame, u32 params) {
  const u32 target = core::ResolveHandle(g, g.Read<u32>(element + kElementTarget));
  if (target == 0) return DefaultFloat(g);
  GuestFrame locals(g, 16);
  const u32 result = locals.Locals();
  const u32 linked_record = result + 8;
  g.Write<float>(result, DefaultFloat(g));
  const u32 count = CountedArrayCount(g, g.Read<u32>(target + kTargetEntries));
  for (u32 i = 0; i < count; ++i) {
    const u32 entries = g.Read<u32>(target + kTargetEntries);
    if (i >= CountedArrayCount(g, entries)) break;
    const u32 entry = g.Read<u32>(entries + 4 * i);
    if (g.Read<u32>(entry + kEntryFirstId) == g.Read<u32>(key) && g.Read<u32>(entry + kEntrySecondId) == g.Read<u32>(key + 4)) continue;
    if ((g.Call(guest::script::routine::EvaluateFloatSource, entry, frame, params, result) & 0xFF) != 0) return g.Read<float>(result);
  }
  if (core::ResolveHandle(g, g.Read<u32>(element + kElementLinked)) == 0) return g.Read<float>(result);
  g.Write<u32>(linked_record, 0);
  g.Write<u32>(linked_record + 4, 0);
  return g.Call(guest::script::routine::TargetQueryEvaluateFloat, element + kElementLinked, linked_record, key, frame, params);
}
GUEST_FUNCTION(0x821D4998, ForEachTargetEntry);

namespace {

constexpr u32 kSlotValueType = 13;

}  // namespace

// No parent chain is longer than the pool of descriptors.
bool TypeDerivesFrom(const Guest& g, u32 descriptor, u32 wanted) {
  u32 d = descriptor;
  for (u32 step = 0; d != 0; ++step, d = g.At<core::TypeDescriptor>(d).parent) {
    if (step == core::kTypePoolSize) {
      GUEST_LOG_ONCE(kWarning, "corvale: a type's parent chain runs past the {} descriptors there are", core::kTypePoolSize);
      return false;
    }
    if (d == wanted) return true;
  }
  return false;
}

// (element, value slot): the default of the element's value type (the
// element's slot 13): the default float, a zero word or two zero words.
void WriteDefaultValue(Guest& g, u32 element, u32 slot) {
  const u32 type = g.CallVirtual<u32>(element, kSlotValueType, slot);
  if (type == 0) return;
  if (TypeDerivesFrom(g, type, g.Call(guest::script::routine::ClassAD48A8B4GetType))) {
    g.Write<u32>(slot, g.Read<u32>(guest::core::title::kFloatZero));
  } else if (TypeDerivesFrom(g, type, g.Call(guest::script::routine::Class422CD051GetType))) {
    g.Write<u32>(slot, 0);
  } else if (TypeDerivesFrom(g, type, g.Call(guest::script::routine::Class05FD0C0AGetType))) {
    g.Write<u32>(slot + 4, 0);
    g.Write<u32>(slot, 0);
  }
}
GUEST_FUNCTION(0x821D3B48, WriteDefaultValue);

namespace {

constexpr u32 kNodeFlags = 24;
constexpr u32 kNodeFirstChild = 28;
constexpr u32 kChildNext = 36;
constexpr u32 kNodeMarked = 0x21;  // bits 5 and 0
constexpr u32 kModeNoChildren = 1;
constexpr u32 kModeOwnAction = 2;
constexpr u32 kSlotOwnAction = 19;
constexpr u32 kSlotVisitSubtree = 22;
constexpr u32 kFrameRecord = 28;
constexpr u32 kPassThrough = 27;
constexpr u32 kMaxChildren = 30000;
constexpr u32 kMaxDepth = 256;

thread_local u32 subtree_depth = 0;

class SubtreeLevel {
 public:
  SubtreeLevel() { ++subtree_depth; }
  ~SubtreeLevel() { --subtree_depth; }
  SubtreeLevel(const SubtreeLevel&) = delete;
  SubtreeLevel& operator=(const SubtreeLevel&) = delete;
};

}  // namespace

// (node, a2, a3, mode bits) -> 1 when the node was flagged and processed.
// A child ring that does not close ends after 30,000 children, and the walk
// goes no deeper than 256 levels (both logged).
u32 MarkAndVisitSubtree(Guest& g, u32 node, u32 a2, u32 a3, u32 mode) {
  if ((g.Read<u32>(node + kNodeFlags) & kNodeMarked) != kNodeMarked) return 0;
  const SubtreeLevel level;
  // The frame record with room below it for either attachment record.
  GuestFrame stack(g, 40 + kFrameRecord + 4);
  const u32 frame = stack.Locals() + 40;
  for (u32 at = 0; at < kFrameRecord; at += 4) g.Write<u32>(frame + at, 0);
  g.Write<u32>(frame, node);
  g.Write<u8>(frame + 24, 1);
  const bool own_action = (mode & kModeOwnAction) != 0;
  const u32 record = g.Call(guest::script::routine::AttachWorldPrimaryObject, frame - (own_action ? 40 : 16), 0u, kPassThrough);
  if (own_action) {
    g.CallVirtual(node, kSlotOwnAction, record, frame, a3);
  } else {
    g.Call(guest::script::routine::BaseClassAEvaluateKeyedFloat, node, record, frame, a3);
  }
  if ((mode & kModeNoChildren) != 0) return 1;
  const u32 first = g.Read<u32>(node + kNodeFirstChild);
  if (first == 0) return 1;
  if (subtree_depth >= kMaxDepth) {
    GUEST_LOG_ONCE(kWarning, "corvale: a node subtree deeper than {} levels is not visited further", kMaxDepth);
    return 1;
  }
  u32 child = first;
  for (u32 n = 0;; ++n) {
    if (n == kMaxChildren) {
      GUEST_LOG_ONCE(kWarning, "corvale: a node's child ring did not close within {} children", kMaxChildren);
      break;
    }
    g.CallVirtual(child, kSlotVisitSubtree, a2, a3, 0u);
    child = g.Read<u32>(child + kChildNext);
    if (child == first || child == 0) break;
  }
  return 1;
}
GUEST_FUNCTION(0x821D5CA0, MarkAndVisitSubtree);

namespace {
constexpr u32 kWideText = 24;
}  // namespace

// (element, text or 0): a copy of the text with its terminator in the
// element's array; an empty or missing text leaves no element at all. When
// the array cannot be resized nothing is copied.
void AssignWideText(Guest& g, u32 element, u32 text) {
  GuestFrame fill(g, 8);
  g.Write<u16>(fill.Locals(), 0);
  const u32 array = element + kWideText;
  if (text == 0 || g.Read<u16>(text) == 0) {
    g.Call(guest::input::routine::U16ArrayResize, array, 0, fill.Locals());
    return;
  }
  const u32 length = g.Call(guest::core::routine::WStrLen, text);
  if (!g.Call(guest::input::routine::U16ArrayResize, array, static_cast<s32>(length + 1), fill.Locals())) {
    GUEST_LOG_ONCE(kWarning, "corvale: an element's text of {} characters found no room; it was not stored", length);
    return;
  }
  g.Call(guest::core::routine::WStrCpy, g.Read<u32>(array), text);
}
GUEST_FUNCTION(0x821D1E88, AssignWideText);

namespace {

constexpr u32 kSortedKeys = 16;
constexpr u32 kSortedValues = 20;
constexpr u32 kResultIndex = 0;
constexpr u32 kResultInsert = 4;

// Takes the element at `index` out of a counted word array in place (its
// block keeps its size; the count drops by one).
void RemoveAt(Guest& g, u32 member, u32 index) {
  const u32 data = g.Read<u32>(member);
  const u32 n = CountedArrayCount(g, data);
  if (index >= n) return;
  for (u32 i = index; i + 1 < n; ++i) g.Write<u32>(data + 4 * i, g.Read<u32>(data + 4 * (i + 1)));
  const u32 word = g.Read<u32>(data - 4);
  g.Write<u32>(data - 4, (word & ~kArrayCountMask) | (n - 1));
}

}  // namespace

// (result, key record, key array member, key) -> 1 when the key is absent.
// The result: the first equal key's index with flag 0, else the first
// greater key's index (or the count) with flag 1; keys compare signed.
u32 SearchSortedKeys(Guest& g, u32 result, u32, u32 member, s32 key) {
  const u32 data = g.Read<u32>(member);
  const u32 n = CountedArrayCount(g, data);
  u32 i = 0;
  while (i < n && g.Read<s32>(data + 4 * i) < key) ++i;
  const bool found = i < n && g.Read<s32>(data + 4 * i) == key;
  g.Write<u32>(result + kResultIndex, i);
  g.Write<u8>(result + kResultInsert, found ? 0 : 1);
  return found ? 0 : 1;
}
GUEST_FUNCTION(0x8217DF70, SearchSortedKeys);

// (result, sorted key record, key) -> result. A new key takes the value of
// the key before it (0 at the front). The two arrays stay the same length:
// when only one insert finds room, that one is taken out again (logged).
u32 InsertSortedKey(Guest& g, u32 result, u32 record, s32 key) {
  g.Call(guest::script::routine::SearchSortedKeys, result, record, record + kSortedKeys, key);
  if (g.Read<u8>(result + kResultInsert) == 0) return result;
  const s32 index = g.Read<s32>(result + kResultIndex);
  GuestFrame words(g, 8);
  g.Write<s32>(words.Locals(), key);
  const u32 values = g.Read<u32>(record + kSortedValues);
  const u32 before = index > 0 && static_cast<u32>(index) <= CountedArrayCount(g, values) ? g.Read<u32>(values + 4 * static_cast<u32>(index - 1)) : 0;
  g.Write<u32>(words.Locals() + 4, before);
  const bool key_in = g.Call(guest::script::routine::PointerArrayInsertAt, record + kSortedKeys, index, words.Locals()) != 0;
  const bool value_in = g.Call(guest::script::routine::PointerArrayInsertAt, record + kSortedValues, index, words.Locals() + 4) != 0;
  if (key_in != value_in) {
    GUEST_LOG_ONCE(kWarning, "corvale: a sorted key found room for only one of its key and value; neither is kept");
    const u32 at = index < 0 ? 0 : static_cast<u32>(index);
    RemoveAt(g, record + (key_in ? kSortedKeys : kSortedValues), at);
  }
  return result;
}
GUEST_FUNCTION(0x821D2FE8, InsertSortedKey);

}  // namespace corvale::guest::script
