// Class780, the op whose mode picks one action on the title's two record
// tables (ten interpolation records, 32 parameter slots): its layout, copy,
// destruction, both loads, member visit, description and op body.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/op_frames.h"
#include "guest/script/ops/op_values.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"
#include "guest/script/ops/routines.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;
namespace ct = ::corvale::guest::core::title;
namespace st = ::corvale::guest::script::title;
namespace tt = ::corvale::guest::script::ops::title;
using mem::Kind;

constexpr u32 kMode = 12, kHandles = 16, kRecordIndex = 20, kSlotSelect = 24, kFirst = 28, kSecond = 32, kCountSource = 36;
constexpr u32 kRecords = 10, kRecordSize = 80, kRecordObjects = 4;
constexpr u32 kSlots = 32, kSlotSize = 60, kSlotValue = 52;

// A mode word, its handle array (object handles, copied as words) and
// four owned elements.
GUEST_MEMBER_TABLE(kClass780Table,
                   {.size = 40, .vtable = 0x82015610,
                    .members = {{{kMode, Kind::kU32, 0, 3},
                                 {.offset = kHandles, .kind = Kind::kCountedArray, .width = 4,
                                  .assign = AddressOf(guest::script::routine::PointerArrayAssign),
                                  .release = AddressOf(guest::core::routine::FreeCountedArray), .handles = true},
                                 {kRecordIndex, Kind::kU32},
                                 {kSlotSelect, Kind::kElementSlot},
                                 {kFirst, Kind::kElementSlot},
                                 {kSecond, Kind::kElementSlot},
                                 {kCountSource, Kind::kElementSlot}}}});

float Value(Guest& g, u32 op, u32 at) { return ValueOrUnset(g, g.Read<u32>(op + at), C0(g)); }

// Outside [K, L]; a NaN is inside.
bool OutOfRange(Guest& g, float v) { return v < C0(g) || v > g.Read<float>(ct::kFloatOne); }

}  // namespace

// Modes 3 to 6 select a parameter slot.
u32 Class780ModeUsesParamSlot(Guest&, u32 mode) { return mode >= 3 && mode <= 6 ? 1 : 0; }
GUEST_FUNCTION(0x8220D140, Class780ModeUsesParamSlot);

// Every path ends with K in f1; an operand out of range or a handle that no
// longer names its object ends the op without effect.
float Class780Execute(Guest& g, u32 op) {
  const u32 mode = g.Read<u32>(op + kMode);
  const u32 handles = g.Read<u32>(op + kHandles);
  u32 record = 0;
  if (g.Call(ops::routine::Class780ModeUsesParamSlot, mode) == 0) {
    const u32 index = g.Read<u32>(op + kRecordIndex);
    if (index >= kRecords) return C0(g);
    record = ct::kSubmixChannelRecords + kRecordSize * index;
    for (u32 i = 0; i < CountedArrayCount(g, handles); ++i) {
      if (mem::LiveHandleTarget(g, g.Read<u32>(handles + 4 * i)) == 0) return C0(g);
    }
  }
  float x = 0.0f, y = 0.0f;
  if (mode == 2 || mode == 3 || mode == 6) {
    x = Value(g, op, kFirst);
    if (OutOfRange(g, x)) return C0(g);
  }
  if (mode == 2) {
    y = Value(g, op, kSecond);
    if (OutOfRange(g, y)) return C0(g);
  }
  u32 slot_index = 0, slot = 0;
  if (mode >= 3 && mode <= 6) {
    slot_index = static_cast<u32>(ToInt(Value(g, op, kSlotSelect)));
    if (slot_index >= kSlots) return C0(g);
    slot = ct::kSuspensionTable + kSlotSize * slot_index;
  }
  s32 count = 0;
  if (mode >= 3 && mode <= 5) {
    const float z = Value(g, op, kCountSource);
    // The factor is taken as a float first, as Class194's count takes it; each
    // product is rounded to single.
    const float factor = static_cast<float>(g.Read<s32>(ct::kTimebaseFrequency));
    count = ToInt(factor * z);
    const float t = static_cast<float>(count) * g.Read<float>(ct::kTickScale);
    if (t < C0(g)) return C0(g);
  }
  switch (mode) {
    case 0:
      if (g.Read<u32>(record + kRecordObjects) == 0) {
        g.Call(guest::render::routine::EffectGroupSetEffects, record, CountedArrayCount(g, handles), handles);
      }
      break;
    case 2: g.Call(guest::world::routine::InterpRecordSetTargets, record, x, y); break;
    case 3: g.Call(guest::world::routine::FaderBlockSetFader, slot, 1u, 0u, static_cast<u32>(count), u8{0}, x); break;
    case 4: g.Call(guest::render::routine::PlaybackCategorySuspend, static_cast<s32>(slot_index), static_cast<u32>(count)); break;
    case 5: g.Call(guest::render::routine::PlaybackCategoryResume, static_cast<s32>(slot_index), static_cast<u32>(count)); break;
    case 6: g.Write<float>(slot + kSlotValue, x); break;
    default: break;
  }
  return C0(g);
}
GUEST_FUNCTION(0x8220D450, Class780Execute);

void Class780Describe(Guest& g, u32 op, u32 out) {
  const u32 mode = g.Read<u32>(op + kMode);
  const auto member = [&](u32 at) { text::AppendOperandText(g, out, g.Read<u32>(op + at), st::kPlaceholderText); };
  text::AppendFormat(g, out, tt::kClass780Header, ct::kLanguageUnknownText);
  if (g.Call(ops::routine::Class780ModeUsesParamSlot, mode) == 0) {
    text::AppendText(g, out, ct::kLanguageUnknownText);
  } else {
    member(kSlotSelect);
  }
  text::AppendText(g, out, st::kChildSeparator);
  switch (mode) {
    case 0: {
      const u32 handles = g.Read<u32>(op + kHandles);
      for (u32 i = 0; i < CountedArrayCount(g, handles); ++i) {
        if (i != 0) text::AppendText(g, out, st::kChildSeparator);
        text::AppendText(g, out, g.Call(guest::core::routine::GetObjectNameByHandle, handles + 4 * i));
      }
      break;
    }
    case 2:
      text::AppendText(g, out, tt::kClass780PairOpen);
      member(kFirst);
      text::AppendText(g, out, tt::kClass780PairInfix);
      member(kSecond);
      break;
    case 3:
      member(kFirst);
      [[fallthrough]];
    case 4:
    case 5:
      text::AppendText(g, out, guest::script::oplike::title::kClass220ElementOpen);
      member(kCountSource);
      text::AppendText(g, out, tt::kPluralText);
      break;
    case 6: member(kFirst); break;
    default: break;
  }
  text::AppendText(g, out, st::kCloseText);
}
GUEST_FUNCTION(0x8220D190, Class780Describe);

// The op, then each live handle's object, then the owned elements.
GUEST_MEMBER_VISIT(0x8220D8C0, kClass780Table, {});
GUEST_MEMBER_ASSIGN(0x8220DD30, kClass780Table, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x8220DDD0, kClass780Table, {});
GUEST_DELETING_DESTRUCTOR(0x8220E058, {.destructor = 0x8220DDD0, .free = AddressOf(guest::objects::routine::ObjectFree)});

// The sized pass: the mode and index words to the trace hook, the handles'
// pass, the four elements.
void Class780LoadSized(Guest& g, u32 op, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 4u);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, op, stream);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(op + kMode));
  g.Call(guest::render::routine::SerializeHandleArray, op + kHandles, reader);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(op + kRecordIndex));
  for (const u32 at : {kSlotSelect, kFirst, kSecond, kCountSource}) {
    g.Call(guest::script::routine::LoadSizedPolymorphicMember, op + at, reader);
  }
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x8220DE30, Class780LoadSized);

// Versions 2 to 4. Version 2 holds one handle: the array is made exactly one
// element long (the old first handle kept, 0 in a new one) and the handle
// read into it; versions 3 and 4 hold a counted array, version 4 the record
// index, versions 3 and 4 the second value. A one-element array that cannot
// be made refuses the chunk.
u32 Class780Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(4, 2), heap);
  if (!load.accepted()) return load.Close();
  const u32 version = load.version();
  load.U32(kMode);
  if (version >= 3) {
    g.Call(guest::render::routine::ReadRawArrayA, op + kHandles, load.reader());
  } else {
    GuestFrame scratch(g, 16);
    g.Write<u32>(scratch.Locals(), 0);
    g.Call(guest::world::routine::PointerArraySetCountAt, op + kHandles, 1, scratch.Locals());
    const u32 handles = g.Read<u32>(op + kHandles);
    if (CountedArrayCount(g, handles) != 1) {
      classes::SeekToChunkEnd(g, load.reader());
      load.Close();
      return 0;
    }
    g.Call(guest::core::routine::ReadObjectInOwnerHeap, handles, load.reader());
  }
  if (version == 4) load.U32(kRecordIndex);
  load.MemberChunk(kSlotSelect);
  load.MemberChunk(kFirst);
  if (version >= 3) load.MemberChunk(kSecond);
  load.MemberChunk(kCountSource);
  return load.Close();
}
GUEST_FUNCTION(0x8220DED8, Class780Load);

}  // namespace corvale::guest::script::ops
