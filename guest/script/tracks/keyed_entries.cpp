// Keyed entries: the lookups that pick an entry of an owner's list by its
// 8-byte key (with or without condition lists) and the run of one entry; the
// 32-byte handle record's initialiser and bit-stream forms; the two hooks on
// the world's entry list.
#include <cmath>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/handle_references.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/routines.h"
#include "guest/script/tracks/keyed_entries.h"

namespace corvale::guest::script::tracks {

namespace {

namespace title = guest::core::title;

// Entry fields.
constexpr u32 kKey0 = 8, kKey1 = 12, kKind = 16, kTarget = 20, kHolder = 28, kSubmitPair = 32, kCount = 40;
constexpr u32 kRequired = 48, kExcluding = 52;
constexpr u32 kFloatHolder = 48;  // of a kind-0 target
// Owner lists and the manager.
constexpr u32 kConditionalEntries = 116, kEntries = 60;
constexpr u32 kManagerPair = 8, kManagerCount = 24;
constexpr u32 kArgsResult = 24;  // byte of the arguments record
constexpr u32 kSlotEvaluate = 13;

// Handle record fields.
constexpr u32 kRecordTarget = 0, kRecordFlags = 4, kRecordFlag5 = 5, kRecordRef = 8, kRecordPair = 16;
constexpr u32 kRecordValueA = 24, kRecordValueB = 28;
constexpr u32 kTargetPair = 92, kTargetPairs = 124;  // of the record's target object
constexpr u32 kNone = 0xFFFFFFFF;

// World record fields.
constexpr u32 kWorldCurrent = 52, kWorldEntries = 84, kWorldFloatHolder = 548;

bool Live(u32 pointer) { return pointer != 0 && (pointer & 1) == 0; }

// The count of an array taken unmasked (the word before the data), 0 without one.
s32 RawCount(Guest& g, u32 member) {
  const u32 data = g.Read<u32>(member);
  return data == 0 ? 0 : g.Read<s32>(data - 4);
}

bool KeyMatches(Guest& g, u32 entry, u32 key) {
  return g.Read<u32>(entry + kKey0) == g.Read<u32>(key) && g.Read<u32>(entry + kKey1) == g.Read<u32>(key + 4);
}

// The condition rule: a non-empty required list needs one pair in the chain;
// else a non-empty excluding list needs none there; else the entry is chosen.
bool ConditionsAccept(Guest& g, u32 owner, u32 entry, u32 manager) {
  const auto in_chain = [&](u32 pair) {
    return (g.Call(routine::HandleRefChainContains, owner, Ptr<core::HandleRef>(manager + kManagerPair),
                   Ptr<core::HandleRef>(pair)) &
            0xFF) != 0;
  };
  const u32 required = g.Read<u32>(entry + kRequired), excluding = g.Read<u32>(entry + kExcluding);
  const u32 r = CountedArrayCount(g, required), x = CountedArrayCount(g, excluding);
  if (r > 0) {
    for (u32 i = 0; i < r; ++i) {
      if (in_chain(required + 8 * i)) return true;
    }
    return false;
  }
  for (u32 i = 0; i < x; ++i) {
    if (in_chain(excluding + 8 * i)) return false;
  }
  return true;
}

// Moves the chosen entry one place toward the front, marks the key found and
// runs the entry.
u32 RunChosen(Guest& g, u32 member, s32 i, u32 manager, u32 args, u32 params, u32 result, u32 found) {
  const u32 data = g.Read<u32>(member);
  const u32 entry = g.Read<u32>(data + 4 * static_cast<u32>(i));
  if (i > 0) {
    const u32 before = g.Read<u32>(data + 4 * static_cast<u32>(i - 1));
    g.Write<u32>(data + 4 * static_cast<u32>(i - 1), entry);
    g.Write<u32>(data + 4 * static_cast<u32>(i), before);
  }
  g.Write<u8>(found, 1);
  return entry != 0 ? g.Call(routine::RunKeyedEntry, entry, manager, args, params, result) : 0;
}

// The count element evaluated inside its own frame on the chain; the product
// with K rounded to single precision and truncated toward zero.
s32 EvaluateCount(Guest& g, u32 element, u32 args, u32 params) {
  GuestFrame stack(g, sizeof(EvaluationFrame));
  const Ptr<EvaluationFrame> frame(stack.Locals());
  const u32 head = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  g[frame].previous = head;
  g[frame].current = 0;
  g[frame].holder = head != 0 ? g.Read<u32>(head + offsetof(EvaluationFrame, holder)) : 0;
  g[frame].args = args;
  g[frame].record = params;
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame.address);
  g.Write<u32>(params, g.Read<u32>(params) & ~0x07000000u);
  const float value = g.CallVirtual<float>(element, kSlotEvaluate);
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, head);
  const double k = static_cast<double>(g.Read<s32>(title::kTimebaseFrequency));
  return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(MultiplySingle(value, RoundToSingle(k)))));
}

float DefaultFloat(Guest& g) { return g.Read<float>(title::kFloatZero); }

// Kinds 0 and 1: the holder evaluated with a local copy of the caller's
// parameter record; the float is the result, the arguments' flag the answer.
u32 EvaluateHolder(Guest& g, u32 holder, u32 args, u32 params, u32 result) {
  GuestFrame stack(g, sizeof(FloatParamRecord));
  const u32 local = stack.Locals();
  g.Call(guest::script::routine::FloatParamRecordAssign, local, params);
  g.Write<float>(result, g.Call(guest::script::routine::EvaluateFloatElement, holder, args, local));
  return g.Read<u8>(args + kArgsResult);
}

// One bit at the stream's cursor, counted from the byte's least significant
// bit. A stream read to its end gives 0 and is marked overflowed.
u32 TakeBit(Guest& g, u32 stream) {
  auto& s = g.At<core::BitStream>(stream);
  const s32 cursor = s.cursor;
  if (cursor < 0 || cursor >= 8 * s32{s.capacity}) {
    if (s.overflow == 0) GUEST_LOG_ONCE(kWarning, "corvale: a handle record reads past its bit stream's {} bytes", s32{s.capacity});
    s.overflow = 1;
    return 0;
  }
  const u32 byte = g.Read<u8>(s.buffer + static_cast<u32>(cursor >> 3));
  s.cursor = cursor + 1;
  return (byte >> (cursor & 7)) & 1;
}

void PutBit(Guest& g, u32 stream, bool bit) {
  g.Call(guest::core::routine::BitStreamPutBit, Ptr<core::BitStream>(stream), static_cast<u8>(bit ? 1 : 0));
}

}  // namespace

u32 RunKeyedEntry(Guest& g, u32 entry, u32 manager, u32 args, u32 params, u32 result) {
  s32 count = -1;
  const u32 element = g.Read<u32>(entry + kCount);
  const bool evaluated = Live(element);
  if (evaluated) count = EvaluateCount(g, element, args, params);
  const u32 kind = g.Read<u32>(entry + kKind);
  if (kind == 2 || kind == 3) {
    g.Call(guest::script::elements::routine::BindReferenceData, manager, Ptr<core::HandleRef>(entry + kSubmitPair), args,
           params, static_cast<u32>(count), kind == 3 ? 1u : 0u);
    g.Write<float>(result, DefaultFloat(g));
    return 1;
  }
  if (kind >= 5) {
    g.Write<float>(result, DefaultFloat(g));
    return 0;
  }
  if (evaluated) g.Write<s32>(manager + kManagerCount, count == 0 ? 1 : count);
  if (kind == 4) {
    g.Write<u8>(args + kArgsResult, 1);
    return 1;
  }
  if (kind == 1) {
    const u32 holder = g.Read<u32>(entry + kHolder);
    if (!Live(holder)) return g.Read<u8>(args + kArgsResult);
    return EvaluateHolder(g, holder, args, params, result);
  }
  const u32 target = g.Call(guest::script::routine::HandleRefResolveAndCall, Ptr<core::HandleRef>(entry + kTarget), 0);
  if (target == 0) {
    g.Write<float>(result, DefaultFloat(g));
    return 0;
  }
  return EvaluateHolder(g, target + kFloatHolder, args, params, result);
}
GUEST_FUNCTION(0x82208240, RunKeyedEntry);

u32 RunConditionalEntryByKey(Guest& g, u32 owner, u32 key, u32 manager, u32 args, u32 params, u32 result, u32 found) {
  g.Write<u8>(args + kArgsResult, 1);
  const u32 member = owner + kConditionalEntries;
  for (s32 i = 0; i < RawCount(g, member); ++i) {
    const u32 entry = g.Read<u32>(g.Read<u32>(member) + 4 * static_cast<u32>(i));
    // A null entry has no key: it is passed over.
    if (entry == 0 || !KeyMatches(g, entry, key) || !ConditionsAccept(g, owner, entry, manager)) continue;
    return RunChosen(g, member, i, manager, args, params, result, found);
  }
  return 0;
}
GUEST_FUNCTION(0x82208B08, RunConditionalEntryByKey);

// A null entry in the list is passed over (its key cannot be read).
u32 RunEntryByKey(Guest& g, u32 owner, u32 key, u32 manager, u32 args, u32 params, u32 result, u32 found) {
  g.Write<u8>(args + kArgsResult, 1);
  const u32 member = owner + kEntries;
  for (s32 i = 0; i < static_cast<s32>(CountedArrayCount(g, g.Read<u32>(member))); ++i) {
    const u32 entry = g.Read<u32>(g.Read<u32>(member) + 4 * static_cast<u32>(i));
    if (entry == 0 || !KeyMatches(g, entry, key)) continue;
    return RunChosen(g, member, i, manager, args, params, result, found);
  }
  return 0;
}
GUEST_FUNCTION(0x8221E528, RunEntryByKey);

void InitHandleRecord(Guest& g, u32 record, u32 handle, u32 key) {
  const u32 object = members::LiveHandleTarget(g, handle);
  g.Write<u32>(record + kRecordTarget, object);
  g.Write<u8>(record + kRecordFlags, 0);
  g.Write<u8>(record + kRecordFlag5, 0);
  g.Write<u32>(record + kRecordValueA, kNone);
  g.Write<u32>(record + kRecordValueB, kNone);
  g.Write<u32>(record + kRecordRef, 0);
  g.Write<u32>(record + kRecordRef + 4, 0);
  const auto set_pair = [&](u32 a, u32 b) {
    g.Write<u32>(record + kRecordPair, a);
    g.Write<u32>(record + kRecordPair + 4, b);
  };
  bool resolve = true;
  if (g.Call(guest::script::routine::HandleRefResolve, Ptr<core::HandleRef>(key), 0) != 0) {
    set_pair(g.Read<u32>(key), g.Read<u32>(key + 4));
    resolve = object == 0 || CountedArrayCount(g, g.Read<u32>(object + kTargetPairs)) != 0;
  } else if (object != 0) {
    set_pair(g.Read<u32>(object + kTargetPair), g.Read<u32>(object + kTargetPair + 4));
    resolve = CountedArrayCount(g, g.Read<u32>(object + kTargetPairs)) != 0;
  }
  if (!resolve) return;
  GuestFrame stack(g, 8);
  const u32 local = stack.Locals();
  g.Write<u32>(local, 0);
  g.Write<u32>(local + 4, 0);
  if (g.Call(guest::script::elements::routine::ResolveReferenceForOwner, record, Ptr<core::HandleRef>(record + kRecordPair),
             Ptr<core::HandleRef>(local)) != 0) {
    set_pair(g.Read<u32>(local), g.Read<u32>(local + 4));
  } else {
    set_pair(0, 0);
  }
}
GUEST_FUNCTION(0x822084B0, InitHandleRecord);

void PackHandleRecord(Guest& g, u32 record, u32 stream) {
  const u32 object = g.Read<u32>(record + kRecordTarget);
  if (object == 0) return;
  const bool own = g.Read<u32>(record + kRecordRef) == g.Read<u32>(object + kTargetPair) &&
                   g.Read<u32>(record + kRecordRef + 4) == g.Read<u32>(object + kTargetPair + 4);
  PutBit(g, stream, own);
  if (!own) g.Call(guest::script::routine::HandleRefWriteBits, Ptr<core::BitStream>(stream), record + kRecordRef);
  g.Call(guest::script::routine::HandleRefWriteBits, Ptr<core::BitStream>(stream), record + kRecordPair);
  for (const u32 at : {kRecordValueA, kRecordValueB}) {
    const bool none = g.Read<u32>(record + at) == kNone;
    PutBit(g, stream, none);
    if (!none) g.Call(guest::core::routine::WriteBitS32, record + at, stream);
  }
  PutBit(g, stream, (g.Read<u8>(record + kRecordFlags) & 1) != 0);
}
GUEST_FUNCTION(0x822085D0, PackHandleRecord);

void UnpackHandleRecord(Guest& g, u32 record, u32 stream) {
  const u32 object = g.Read<u32>(record + kRecordTarget);
  if (object == 0) return;
  if (TakeBit(g, stream) != 0) {
    g.Write<u32>(record + kRecordRef, g.Read<u32>(object + kTargetPair));
    g.Write<u32>(record + kRecordRef + 4, g.Read<u32>(object + kTargetPair + 4));
  } else {
    g.Call(guest::script::routine::HandleRefReadBits, Ptr<core::BitStream>(stream), record + kRecordRef);
  }
  g.Call(guest::script::routine::HandleRefReadBits, Ptr<core::BitStream>(stream), record + kRecordPair);
  for (const u32 at : {kRecordValueA, kRecordValueB}) {
    if (TakeBit(g, stream) != 0) {
      g.Write<u32>(record + at, kNone);
    } else {
      g.Call(guest::core::routine::ReadBitS32, record + at, stream);
    }
  }
  const u32 bit = TakeBit(g, stream);
  g.Write<u8>(record + kRecordFlags, static_cast<u8>((g.Read<u8>(record + kRecordFlags) & ~3u) | bit));
}
GUEST_FUNCTION(0x822086D8, UnpackHandleRecord);

namespace {

// Resets the world object's index table when the record's current entry is
// the element.
void ResetWhenCurrent(Guest& g, u32 world, u32 element) {
  const s32 current = g.Read<s32>(world + kWorldCurrent);
  if (current < 0 || current >= RawCount(g, world + kWorldEntries)) return;
  if (g.Read<u32>(g.Read<u32>(world + kWorldEntries) + 4 * static_cast<u32>(current)) != element) return;
  const u32 instance = g.Read<u32>(title::kGlobalStateObject);
  if (instance != 0) g.Call(guest::script::routine::ResetIndexTable, instance);
}

}  // namespace

void ApplyWorldFloatHook(Guest& g, u32 world, u32 element, float value) {
  const u32 instance = g.Read<u32>(title::kCurrentSession);
  if (instance == 0) return;
  if (world != 0) ResetWhenCurrent(g, world, element);
  GuestFrame stack(g, sizeof(FloatParamRecord) + 32 + 16);
  const u32 params = stack.Locals(), args = params + sizeof(FloatParamRecord), zero = args + 32;
  for (u32 b = 0; b < 32 + 16; b += 4) g.Write<u32>(args + b, 0);
  g.Write<u8>(args + kArgsResult, 1);
  const float f0 = DefaultFloat(g);
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(params), value, f0, f0, f0, zero, zero + 8);
  g.Call(guest::script::routine::EvaluateFloatElement, instance + kWorldFloatHolder, args, params);
}
GUEST_FUNCTION(0x82206C28, ApplyWorldFloatHook);

// Its callers pass 0 when there is no world object: nothing is reset then.
void ResetIndexTableIfCurrent(Guest& g, u32 world, u32 element) {
  if (world != 0) ResetWhenCurrent(g, world, element);
}
GUEST_FUNCTION(0x82206D20, ResetIndexTableIfCurrent);

void EmptyFunctionA(Guest&) {}
GUEST_FUNCTION(0x82206D80, EmptyFunctionA);

}  // namespace corvale::guest::script::tracks
