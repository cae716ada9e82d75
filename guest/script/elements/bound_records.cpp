// Class8CCAB06D and the Class7ABC85D2 record bound to it at +304: the
// element's overrides (destructor, update, event, refresh, activation and
// bounds), which run the base behaviour and then hand the same operation to
// the record; the record's update with its pending reference event, its
// refresh (event 26 and the shift of its value arrays), its activation
// (events 12 and 27) and the refresh of its root element; the handler
// objects' sized load and the handle describer.
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/math/routines.h"
#include "guest/script/elements/bound_records.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/model/model.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

// Class8CCAB06D.
constexpr u32 kFlags = 24, kBoundRecord = 304;
// Class7ABC85D2.
constexpr u32 kRecordFlags = 88, kRoot = kBoundRecordRoot, kValueArrays = 436, kReference = 444;
constexpr u32 kEvent12Pending = 0x1;
// Its root element.
constexpr u32 kBoxMin = 48, kBoxMax = 64, kCentre = 144;
constexpr u32 kRootActivates = 0x20, kPassMark = 0x10000;
// Reference record: +0 target handle, +8 pending value, +12 second value.
constexpr u32 kReferenceTarget = 0, kReferencePending = 8, kReferenceSecond = 12;
constexpr u32 kSlotUpdate = 21, kSlotActivate = 22, kSlotRefresh = 23, kSlotSizedLoad = 4;

constexpr u32 kEventRecordSize = 28, kEventRecordSuccess = 24;

float Neutral(Guest& g) { return g.Read<float>(title::kFloatZero); }

// The event record of the bound record: the record, five zero words and a
// success byte of 1.
void FillEventRecord(Guest& g, u32 at, u32 record) {
  std::memset(g.Host(at), 0, kEventRecordSize);
  g.Write<u32>(at, record);
  g.Write<u8>(at + kEventRecordSuccess, 1);
}

// Sends world event `code` to the entries of the record's handler.
void SendRecordEvent(Guest& g, u32 record, u32 code, u32 argument) {
  GuestFrame frame(g, 32 + 8);
  const u32 event_record = frame.Locals(), key = event_record + 32;
  FillEventRecord(g, event_record, record);
  g.Call(guest::script::routine::AttachWorldPrimaryObject, key, g.Read<u32>(title::kCurrentSession), code);
  g.Call(model::routine::ForEachTargetEntry, record, key, event_record, argument);
}

void ClearBits(Guest& g, u32 at, u32 bits) { g.Write<u32>(at, g.Read<u32>(at) & ~bits); }

}  // namespace

// ---------------------------------------------------------------------------
// Class8CCAB06D

u32 Class8CCAB06DDelete(Guest& g, u32 element, u32 flags) {
  g.Call(routine::Class8CCAB06DDestroyBody, element);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, element);
  return element;
}
GUEST_FUNCTION(0x8220C4A0, Class8CCAB06DDelete);

void Class8CCAB06DUpdateChildren(Guest& g, u32 element) {
  g.Call(guest::script::routine::CallChildrenSlot21, element);
  if (const u32 record = g.Read<u32>(element + kBoundRecord); record != 0)
    g.Call(routine::Class7ABC85D2Update, record);
}
GUEST_FUNCTION(0x8220C4F0, Class8CCAB06DUpdateChildren);

float Class8CCAB06DHandleEvent(Guest& g, u32 element, u32 event, u32 event_record, u32 flags) {
  const float answer = g.Call(guest::script::routine::BaseClassAEvaluateKeyedFloat, element, event, event_record, flags);
  const u32 record = g.Read<u32>(element + kBoundRecord);
  if (answer == Neutral(g) && record != 0) {
    g.Write<u32>(event_record, record);
    g.Call(model::routine::ForEachTargetEntry, record, event, event_record, flags);
  }
  return answer;
}
GUEST_FUNCTION(0x8220C530, Class8CCAB06DHandleEvent);

u32 Class8CCAB06DRefresh(Guest& g, u32 element, u32 a, u32 b, u32 flags) {
  // Bit 1 keeps the base from raising its own event 26.
  const u32 refreshed = g.Call(routine::ClassC3E82354Refresh, element, a, b, flags | 2);
  if (refreshed == 0) return 0;
  if (const u32 record = g.Read<u32>(element + kBoundRecord); record != 0)
    g.Call(routine::Class7ABC85D2Refresh, record, a, b);
  return 1;
}
GUEST_FUNCTION(0x8220C598, Class8CCAB06DRefresh);

u32 Class8CCAB06DActivate(Guest& g, u32 element, u32 a, u32 b, u32 flags) {
  // Bit 1 hands the base's event 27 straight to the base event handler.
  const u32 acted = g.Call(model::routine::MarkAndVisitSubtree, element, a, b, flags | 2);
  const u32 record = g.Read<u32>(element + kBoundRecord);
  if (acted != 0 && record != 0) g.Call(routine::Class7ABC85D2Activate, record, a, b);
  return acted;
}
GUEST_FUNCTION(0x82220FA8, Class8CCAB06DActivate);

void Class8CCAB06DUpdateBounds(Guest& g, u32 element) {
  const u32 record = g.Read<u32>(element + kBoundRecord);
  if (record == 0) return;
  const u32 root = record + kRoot;
  // The dirty bits are the root's; the bits cleared are the element's own.
  if (BoundRootBoxDirty(g, record)) {
    g.Call(routine::RecomputeElementBounds, root, 1u);
    ClearBits(g, element + kFlags, 0x1000);
  }
  GuestFrame frame(g, 48);
  const u32 extent = frame.Locals(), empty = extent + 16;
  g.Call(guest::script::routine::GetBoundsExtent, extent, root);
  // The merged box is empty on every axis, so the root's box keeps its
  // extent; the centre offset stored below is the zero vector.
  for (u32 lane = 0; lane < 4; ++lane) {
    g.Write<float>(empty + 4 * lane, 1.0f);
    g.Write<float>(empty + 16 + 4 * lane, -1.0f);
  }
  g.Call(guest::math::routine::BoxUnion, root + kBoxMin, empty);
  ClearBits(g, element + kFlags, 0x0800);
  bool inverted = true;
  for (u32 lane = 0; lane < 3; ++lane) {
    if (!(g.Read<float>(root + kBoxMax + 4 * lane) < g.Read<float>(root + kBoxMin + 4 * lane))) inverted = false;
  }
  if (inverted) return;
  for (u32 lane = 0; lane < 4; ++lane) g.Write<u32>(root + kCentre + 4 * lane, 0);
  g.Call(routine::PropagateFlagsToChildrenC, root);
}
GUEST_FUNCTION(0x82221000, Class8CCAB06DUpdateBounds);

// ---------------------------------------------------------------------------
// Class7ABC85D2

void Class7ABC85D2Update(Guest& g, u32 record) {
  g.CallVirtual(record + kRoot, kSlotUpdate);
  if (g.Read<u32>(title::kScriptRunMode) != 1) return;
  GuestFrame frame(g, 32);
  FillEventRecord(g, frame.Locals(), record);
  g.Call(routine::Class7ABC85D2FirePendingReference, record + kReference, frame.Locals());
}
GUEST_FUNCTION(0x8220C270, Class7ABC85D2Update);

void Class7ABC85D2FirePendingReference(Guest& g, u32 reference, u32 event_record) {
  if (guest::core::ResolveHandle(g, g.Read<u32>(reference + kReferenceTarget)) == 0) return;
  if (g.Read<u32>(reference + kReferencePending) == 0) return;
  GuestFrame frame(g, sizeof(FloatParamRecord) + 12 + 16 + 8);
  const u32 params = frame.Locals(), words = params + sizeof(FloatParamRecord) + 12;
  const u32 block = words + 8, key = block + 8;
  const float k = Neutral(g);
  g.Write<u64>(words, 0);
  g.Write<u64>(block, 0);
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(params), k, k, k, k, words, words);
  g.Call(guest::script::routine::AttachWorldPrimaryObject, key, g.Read<u32>(title::kCurrentSession), 1u);
  g.Call(guest::script::routine::TargetQueryEvaluateFloat, reference, block, key, event_record, params);
  g.Write<u32>(reference + kReferencePending, 0);
  g.Write<u32>(reference + kReferenceSecond, 0);
}
GUEST_FUNCTION(0x8220C090, Class7ABC85D2FirePendingReference);

void Class7ABC85D2Refresh(Guest& g, u32 record, u32 a, u32 b) {
  SendRecordEvent(g, record, 26, b);
  g.CallVirtual(record + kRoot, kSlotRefresh, a, b, 0u);
  const u32 arrays = g.Read<u32>(record + kValueArrays);
  for (u32 i = 0; i < CountedArrayCount(g, arrays); ++i) {
    const u32 values = g.Read<u32>(arrays + 4 * i);
    for (u32 j = 0; j < CountedArrayCount(g, values); ++j)
      g.Write<u32>(values + 4 * j, g.Read<u32>(values + 4 * j) + a);
  }
}
GUEST_FUNCTION(0x8220C2F0, Class7ABC85D2Refresh);

void RefreshIfFlagged(Guest& g, u32 record) {
  if (!BoundRootBoxDirty(g, record)) return;
  const u32 root = record + kRoot;
  g.Call(routine::RecomputeElementBounds, root, 1u);
  for (const u32 pass : {0u, 1u}) {
    g.Call(routine::TrackedElementLayoutAxis, root, pass);
    ClearBits(g, root + kFlags, kPassMark);
  }
}
GUEST_FUNCTION(0x8220C408, RefreshIfFlagged);

void Class7ABC85D2Activate(Guest& g, u32 record, u32 a, u32 b) {
  if ((g.Read<u32>(record + kRecordFlags) & kEvent12Pending) != 0) {
    SendRecordEvent(g, record, 12, b);
    ClearBits(g, record + kRecordFlags, kEvent12Pending);
  }
  SendRecordEvent(g, record, 27, b);
  const u32 root = record + kRoot;
  if ((g.Read<u32>(root + kFlags) & kRootActivates) != 0) g.CallVirtual(root, kSlotActivate, a, b, 0u);
  g.Call(routine::RefreshIfFlagged, record);
}
GUEST_FUNCTION(0x822206D8, Class7ABC85D2Activate);

// ---------------------------------------------------------------------------
// Handler objects and the handle describer

void WidgetHandlerLoadSized(Guest& g, u32 handler, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 2u);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, handler, stream);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(handler + 88));
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(handler + 92));
  g.Call(guest::core::routine::SerializeHandleTarget, handler + 96, reader);
  g.Call(guest::core::routine::LoadPolymorphicArray, handler + 100, reader);
  g.Call(guest::core::routine::LoadPolymorphicArray, handler + 108, reader);
  g.Call(guest::render::routine::SerializeHandleArray, handler + 116, reader);
  g.Call(routine::HandleArrayLoadSized, handler + 120, reader);
  g.Call(guest::render::routine::SerializeHandleArray, handler + 124, reader);
  g.Call(guest::core::routine::LoadPolymorphicArray, handler + 128, reader);
  g.Call(guest::script::routine::EmptyHook, reader, CountedArrayCount(g, g.Read<u32>(handler + 136)));
  g.CallVirtual(handler + 144, kSlotSizedLoad, g.Read<u32>(reader));
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x8220C170, WidgetHandlerLoadSized);

void DescribeTargetHandle(Guest& g, u32 object, u32 text) {
  g.Call(guest::script::routine::DescribeHandleRefA, object + 12, text, u8{0}, u8{1});
}
GUEST_FUNCTION(0x8220C080, DescribeTargetHandle);

}  // namespace corvale::guest::script::elements

// The base refresh of the tracked elements (event 26, then the children).
namespace corvale::guest::script::elements {
GUEST_FUNCTION(0x821D5DC8, BaseClassARefresh);  // ClassC3E82354::Refresh
}  // namespace corvale::guest::script::elements
