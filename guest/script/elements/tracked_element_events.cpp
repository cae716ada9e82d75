// TrackedElement's two bubbling events, its float sources and the packing of
// a whole element tree into a bit stream.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/tracked_element.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/elements/routines.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

constexpr u32 kDefinition = 12, kFlags = 24, kFirstChild = 28, kNext = 36;
constexpr u32 kDefinitionFlags = 52;

constexpr u32 kHandlerSlot = 19, kVectorSlot = 17, kPackSubclassSlot = 34;
constexpr u32 kEventRecordBytes = kElementEventRecordBytes, kEventRecordDone = 24;

// What sets the two events apart: the value handed to the attach routine, the definition flag that
// lets the parent take part, and the parent's virtual slot that is called then.
struct EventKind {
  u32 entry;
  u32 bubble_bit;  // in the parent's definition flags
  u32 parent_slot;
};
constexpr EventKind kEventA{20, 0x10, 25};
constexpr EventKind kEventB{21, 0x20, 26};

// The element's own handler goes first, and a nonzero result ends the event with 1. Otherwise the
// parent's answer is returned, provided the parent's definition carries the bubble bit. An
// inactive element returns 0 before any handler or parent is called.
u32 RaiseEvent(Guest& g, u32 element, u32 argument, const EventKind& kind) {
  if ((g.Read<u32>(element + kFlags) & kElementActive) == 0) return 0;
  const float zero = g.Read<float>(title::kFloatZero);
  // One frame holds it all: the 28-byte record plus 4 bytes of padding, so the reference starts at
  // +32, then 8 bytes for the reference, the float parameters and 32 bytes for their two vectors.
  GuestFrame frame(g, kEventRecordBytes + 4 + 8 + sizeof(FloatParamRecord) + 32);
  const u32 record = frame.Locals();
  const u32 reference = record + kEventRecordBytes + 4;
  const u32 params = reference + 8;
  const u32 vectors = params + sizeof(FloatParamRecord);
  WriteElementEventRecord(g, record, element);
  g.Call(guest::script::routine::AttachWorldPrimaryObject, reference, 0u, kind.entry);
  const float handled = g.CallVirtual<float>(element, kHandlerSlot, reference, record, argument);
  // Written as a negated equality so that a NaN result also counts as handled.
  if (!(handled == zero)) return 1;
  const u32 parent = TrackedElementParent(g, element);
  if (parent == 0) return 0;
  const u32 definition = g.Read<u32>(parent + kDefinition);
  if (definition == 0 || (g.Read<u32>(definition + kDefinitionFlags) & kind.bubble_bit) == 0) return 0;
  // The parent gets a fresh record of zero floats and vectors; the caller's argument goes no
  // further than the element's own handler.
  InitElementFloatParams(g, params, vectors, zero);
  return g.CallVirtual<u32>(parent, kind.parent_slot, params);
}

void LogCutRing() {
  GUEST_LOG_ONCE(kWarning, "corvale: an element's child ring does not close within {} steps; packing stops there",
                 kMaxElementWalk);
}

}  // namespace

void WriteElementEventRecord(Guest& g, u32 record, u32 element) {
  g.Write<u32>(record, element);
  // The loop also clears the word at +24, so the byte there has to be set afterwards; +25 to +27
  // stay zero.
  for (u32 i = 4; i < kEventRecordBytes; i += 4) g.Write<u32>(record + i, 0);
  g.Write<u8>(record + kEventRecordDone, 1);
}

void InitElementFloatParams(Guest& g, u32 params, u32 zeros, float first) {
  const float zero = g.Read<float>(title::kFloatZero);
  for (u32 i = 0; i < 32; i += 4) g.Write<u32>(zeros + i, 0);
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(params), first, zero, zero, zero, zeros,
         zeros + 16);
}

u32 TrackedElementRaiseEventA(Guest& g, u32 element, u32 argument) { return RaiseEvent(g, element, argument, kEventA); }
u32 TrackedElementRaiseEventB(Guest& g, u32 element, u32 argument) { return RaiseEvent(g, element, argument, kEventB); }

// The kind picks the base address and the index a float lane from it: kind 4 with index 2 reads
// object + 96. A null base or an unknown kind gives the title's zero.
float TrackedElementReadFloatSource(Guest& g, u32 element, u32 kind, u32 index, u32 values, u32 object) {
  const float zero = g.Read<float>(title::kFloatZero);
  const u32 source = g.Read<u32>(guest::script::title::kCurrentSpawner);
  switch (kind) {
    case 0:
      // No value array (a selector that names none): nothing to read.
      return values != 0 ? g.Read<float>(values + 4 * index) : zero;
    case 1: return source != 0 ? g.Read<float>(source + 240 + 4 * index) : zero;
    case 2: return source != 0 ? g.Read<float>(source + 224 + 4 * index) : zero;
    case 3: {
      const u32 parent = TrackedElementParent(g, element);
      // The parent's vector has four lanes; an index past them reads nothing.
      if (parent == 0 || index > 3) return zero;
      GuestFrame frame(g, 16);
      // The vector is read through the address the virtual returns, not through the frame buffer
      // passed to it.
      const u32 vector = g.CallVirtual<u32>(parent, kVectorSlot, frame.Locals());
      return g.Read<float>(vector + 4 * index);
    }
    case 4: return object != 0 ? g.Read<float>(object + 88 + 4 * index) : zero;
    default: return zero;
  }
}

// The write order is the format: flags, pivot mode, vectors, opacity, subclass data, then each
// child's whole subtree in ring order. No child count is written here.
void TrackedElementPackState(Guest& g, u32 element, u32 stream) {
  const Ptr<guest::core::BitStream> bits(stream);
  // The mask keeps bits 0 to 6 and 17 to 19, so state such as matrix-dirty and laid-out stays
  // behind: 0x10105 is written as 0x5.
  g.Call(guest::core::routine::BitStreamWriteU32, bits, g.Read<u32>(element + kFlags) & kElementPackedFlags, 32, u8{1});
  g.Call(guest::core::routine::BitStreamWriteU32, bits, u32{g.Read<u8>(element + 40)}, 8, u8{1});
  // Eight 16-byte vectors, from the box minimum at +48 to the translation at +160.
  for (u32 at = 48; at <= 160; at += 16) g.Call(guest::script::routine::BitSyncWriteVec3, element + at, stream, 0, 0, u8{0});
  g.Call(guest::core::routine::BitStreamWriteFloat, bits, g.Read<float>(element + 176), u8{1});
  g.CallVirtual(element, kPackSubclassSlot, stream);
  const u32 first = g.Read<u32>(element + kFirstChild);
  if (first == 0) return;
  // The guard lives until the routine returns, so nested calls count as deeper levels. Past the
  // cap the element's own data is already written and only its children are left out.
  const ElementDepthGuard depth;
  if (!depth.within()) return;
  u32 child = first;
  for (u32 steps = 0; steps < kMaxElementWalk; ++steps) {
    g.Call(routine::TrackedElementPackState, child, stream);
    child = g.Read<u32>(child + kNext);
    if (child == first || child == 0) return;
  }
  LogCutRing();
}

GUEST_FUNCTION(0x82181118, TrackedElementRaiseEventA);
GUEST_FUNCTION(0x82181250, TrackedElementRaiseEventB);
GUEST_FUNCTION(0x82181B80, TrackedElementReadFloatSource);
GUEST_FUNCTION(0x82182060, TrackedElementPackState);

}  // namespace corvale::guest::script::elements
