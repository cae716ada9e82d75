// Small value classes that the controller, spatial-node, render-object,
// effect and script classes embed or derive from: constructors, copies,
// destroy bodies, loads and a few forwarding bodies. What counts is the
// layout, the defaults and the copy and load order.
#include <cstring>

#include "guest/core/stream.h"
#include "guest/core/text.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

namespace {

void CopyWord(Guest& g, u32 destination, u32 source, u32 at) {
  g.Write<u32>(destination + at, g.Read<u32>(source + at));
}
void CopyWords(Guest& g, u32 destination, u32 source, u32 first, u32 end) {
  for (u32 at = first; at < end; at += 4) CopyWord(g, destination, source, at);
}
void CopyByte(Guest& g, u32 destination, u32 source, u32 at) {
  g.Write<u8>(destination + at, g.Read<u8>(source + at));
}
void CopyBlock(Guest& g, u32 destination, u32 source, u32 at, u32 size) {
  std::memmove(g.Host(destination + at), g.Host(source + at), size);
}
void StoreTitleWord(Guest& g, u32 at, u32 constant) { g.Write<u32>(at, g.Read<u32>(constant)); }

void ConstructBase(Guest& g, u32 object, u32 owner, u32 vtable) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, vtable);
}

}  // namespace

// ---------------------------------------------------------------------------
// Constructors, copies and destroy bodies

u32 SmallRecordCConstruct(Guest& g, u32 object, u32 owner) {
  static constexpr u32 kDefaults[6] = {guest::objects::title::kFloat2408, guest::core::title::kFloatFour, guest::core::title::kSmoothStepC3,
                                       guest::core::title::kFloatFour, guest::core::title::kFloatOne,         guest::core::title::kFloatZero};
  ConstructBase(g, object, owner, guest::objects::title::kSmallRecordCVtable);
  for (u32 i = 0; i < 6; ++i) StoreTitleWord(g, object + 88 + 4 * i, kDefaults[i]);
  return object;
}
GUEST_FUNCTION(0x820A9C68, SmallRecordCConstruct);

u32 SmallRecordCCopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, destination, source);
  CopyWords(g, destination, source, 88, 112);
  return destination;
}
GUEST_FUNCTION(0x820A9CE8, SmallRecordCCopyFrom);

u32 SmallRecordDConstruct(Guest& g, u32 object, u32 owner) {
  ConstructBase(g, object, owner, guest::objects::title::kSmallRecordDVtable);
  g.Write<s32>(object + 92, -1);
  StoreTitleWord(g, object + 88, guest::core::title::kCubeDepthBias);
  return object;
}
GUEST_FUNCTION(0x820AA8A8, SmallRecordDConstruct);

// SmallRecordE and SmallRecordF differ only in their table.
template <u32 Vtable>
u32 SmallRecordDSubclassConstruct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::objects::routine::SmallRecordDConstruct, object, owner);
  g.Write<u32>(object, Vtable);
  g.Write<u32>(object + 96, 0);
  g.Write<u32>(object + 100, 128);
  g.Write<u8>(object + 104, 0);
  StoreTitleWord(g, object + 108, guest::core::title::kDepthOffsetScale2);
  StoreTitleWord(g, object + 112, guest::core::title::kFloat2948);
  StoreTitleWord(g, object + 116, guest::core::title::kFloat2944);
  return object;
}
GUEST_FUNCTION(0x820AAB08, SmallRecordDSubclassConstruct<guest::objects::title::kSmallRecordEVtable>);
GUEST_FUNCTION(0x820AB3B0, SmallRecordDSubclassConstruct<guest::objects::title::kSmallRecordFVtable>);

u32 SmallRecordGConstruct(Guest& g, u32 object, u32 owner) {
  ConstructBase(g, object, owner, guest::objects::title::kSmallRecordGVtable);
  g.Write<u32>(object + 88, 0);
  for (u32 at = 96; at <= 104; at += 4) StoreTitleWord(g, object + at, guest::core::title::kFloatFour);
  g.Write<u32>(object + kSmallRecordGOwned, 0);
  g.Write<u8>(object + 120, 0);
  return object;
}
GUEST_FUNCTION(0x820AAA18, SmallRecordGConstruct);

void SmallRecordGDestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::objects::title::kSmallRecordGVtable);
  if (const u32 owned = g.Read<u32>(object + kSmallRecordGOwned)) {
    g.CallVirtual(owned, core::kSlotDeletingDestructor, 1u);
    g.Write<u32>(object + kSmallRecordGOwned, 0);
  }
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x820AAA78, SmallRecordGDestroyBody);

// The parameter record: eight words, a 256-byte block, a word, a vector and
// its last lane once more.
u32 SmallRecordACopyWithVectors(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, destination, source);
  CopyWords(g, destination, source, 88, 120);
  CopyBlock(g, destination, source, 120, 256);
  CopyWord(g, destination, source, 376);
  CopyBlock(g, destination, source, 384, 16);
  CopyWord(g, destination, source, 396);
  return destination;
}
GUEST_FUNCTION(0x820AA8F8, SmallRecordACopyWithVectors);

u32 WideRecordCopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, destination, source);
  CopyWords(g, destination, source, 88, 124);
  CopyByte(g, destination, source, 124);
  CopyWords(g, destination, source, 128, 144);
  return destination;
}
GUEST_FUNCTION(0x820AB470, WideRecordCopyFrom);

u32 TinyHandleConstruct(Guest& g, u32 object, u32 value) {
  g.Write<u32>(object + 4, value);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object, guest::objects::title::kTinyHandleVtable);
  return object;
}
GUEST_FUNCTION(0x820A95E8, TinyHandleConstruct);

// Fifteen vectors, three words, three bytes (the fourth is not copied), six
// words.
u32 CopyMatrixBlockRecord(Guest& g, u32 destination, u32 source) {
  CopyBlock(g, destination, source, 0, 240);
  CopyWords(g, destination, source, 240, 252);
  for (u32 at = 252; at < 255; ++at) CopyByte(g, destination, source, at);
  CopyWords(g, destination, source, 256, kMatrixBlockRecordSize);
  return destination;
}
GUEST_FUNCTION(0x820A9F18, CopyMatrixBlockRecord);

// ---------------------------------------------------------------------------
// Loads

constexpr LoadField kFlagFiveFloatsFields[] = {{.offset = 8, .kind = FieldKind::kBool},
                                               {.offset = 12},
                                               {.offset = 16},
                                               {.offset = 20},
                                               {.offset = 24},
                                               {.offset = 28}};
constexpr LoadTableRow kFlagFiveFloatsRow{.version = 2, .first = 2, .last = 2, .fields = kFlagFiveFloatsFields};
GUEST_VERSIONED_LOAD(0x820AA0C8, kFlagFiveFloatsRow);
GUEST_SIZED_LOAD(0x820AA040, kFlagFiveFloatsRow);

// A sized level of version 3 whose fields only go to the trace hook.
constexpr LoadTableRow kSizedLevel3Row{.version = 3};
GUEST_SIZED_LOAD(0x820AA9A8, kSizedLevel3Row);

// A level of version 1 over the container level, with its sized form over
// the three data-less levels.
constexpr LoadTableRow kContainerChunkRow{.version = 1, .base_load = AddressOf(guest::objects::routine::ContainerObjectLoad),
                                          .base_sized = AddressOf(guest::objects::routine::SkipThreeSized)};
GUEST_SIZED_LOAD(0x820AB200, kContainerChunkRow);
GUEST_VERSIONED_LOAD(0x820AB258, kContainerChunkRow);

void ReadEightByteHeader(Guest& g, u32 destination, u32 handle) {
  const u32 stream = g.Read<u32>(handle);
  g.Call(guest::core::routine::BlockStreamRead, stream, destination, 2);
  g.Call(guest::core::routine::BlockStreamRead, stream, destination + 2, 2);
  g.Call(guest::core::routine::BlockStreamRead, stream, destination + 4, 4);
}
GUEST_FUNCTION(0x820AB2D8, ReadEightByteHeader);

// ---------------------------------------------------------------------------
// Name text, the fader and forwarding bodies

void CopyNameText(Guest& g, u32 object, u32 buffer) {
  g.Call(guest::core::routine::StrCpy, buffer, object + kNameTextOffset);
}
GUEST_FUNCTION(0x820AA030, CopyNameText);

// Without a duration the fader jumps to its end; with one it gets a target
// and the duration to reach it in.
void FaderStart(Guest& g, u32 owner, bool on, s32 duration) {
  if (duration == 0) {
    StoreTitleWord(g, owner + kFaderCurrent, on ? guest::core::title::kFloatOne : guest::core::title::kFloatZero);
    return;
  }
  StoreTitleWord(g, owner + kFaderTarget, on ? guest::core::title::kFloatOne : guest::core::title::kFloatMinusOne);
  g.Write<s32>(owner + kFaderDuration, duration);
}
GUEST_FUNCTION(0x820AA770, FaderStart);

u32 UpdateFaderAndTest(Guest& g, u32 object, u32 step) {
  const u32 fader = g.Read<u32>(object + kFaderObject);
  g.CallVirtual(fader, kSlotFaderUpdate, step);
  EnterScalarFloatMode(g.ctx);
  return g.Read<float>(fader + kFaderCurrent) > g.Read<float>(guest::core::title::kFloatZero) ? 1 : 0;
}
GUEST_FUNCTION(0x820AA848, UpdateFaderAndTest);

// (object, a, b, c): slot 18 of the object at a + 4 with (b, a, c + 16,
// c + 32, c + 48); the callee's result registers come back as they are.
void ForwardToOwnerSlot18(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 a = ctx.r4.u32, b = ctx.r5.u32, c = ctx.r6.u32;
  g.CallVirtual(g.Read<u32>(a + 4), kSlotOwnerForward18, b, a, c + 16, c + 32, c + 48);
}
GUEST_FUNCTION(0x820A9EE0, ForwardToOwnerSlot18);

// (object, a, b, c, d): slot 20 of the object at a + 4 with (b, c, d, a).
void ForwardToOwnerSlot20(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 a = ctx.r4.u32, b = ctx.r5.u32, c = ctx.r6.u32, d = ctx.r7.u32;
  g.CallVirtual(g.Read<u32>(a + 4), kSlotOwnerForward20, b, c, d, a);
}
GUEST_FUNCTION(0x820AB348, ForwardToOwnerSlot20);

void ForwardToInvokeCallback(PPCContext& ctx, u8* base) {
  CallAddress(ctx, base, AddressOf(guest::core::routine::InvokeCallbackAndFlag));
}
GUEST_FUNCTION(0x820AAAE0, ForwardToInvokeCallback);

}  // namespace corvale::guest::objects
