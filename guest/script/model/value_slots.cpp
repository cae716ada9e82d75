// Value slot classes: the 16-byte slots that hold one value for an element
// class (constructed with the element class's flag, copied after a checked
// cast), and the holders of one counted array at +12 (resized, counted,
// freed and loaded).
#include "guest/script/elements/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/classes/routines.h"

namespace corvale::guest::script {

namespace {

namespace kit = guest::classes;

constexpr u32 kValueArray = 12;
constexpr u32 kSlotAfterLoad = 6;  // (object, stream handle, 0)


// The cast source: its flag byte +8 and its value word +12 copied as they
// are.
constexpr kit::CopyStep kSlotCopy[] = {kit::CopyByte(8), kit::CopyWord(12)};

template <u32 kCast>
u32 AssignSlot(Guest& g, u32 object, u32 source) {
  static constexpr kit::CopyRow kRow{.cast = kCast, .steps = {kSlotCopy[0], kSlotCopy[1]}};
  return kit::CastAndCopy(g, kRow, object, source);
}

using ArrayLoad = void (*)(Guest&, u32, u32);

}  // namespace

// The parent level of the array holders: a version-1 chunk of its own with
// the object reference at +8; another version is passed over (false).
u32 LoadValueSlotBase(Guest& g, u32 object, u32 stream) {
  Chunk chunk(g, stream, 1);
  if (chunk.version() != 1) return chunk.Refuse();
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, object + 8, chunk.reader());
  return chunk.Accept();
}
GUEST_FUNCTION(0x821A27F8, LoadValueSlotBase);

namespace {

// Version 1 only, over the parent level's own chunk (the object reference at
// +8); then the array and the after-load virtual.
u32 LoadValueArray(Guest& g, u32 object, u32 stream, ArrayLoad load) {
  Chunk chunk(g, stream, 1);
  if (chunk.version() != 1 || (g.Call(guest::script::routine::LoadValueSlotBase, object, stream) & 0xFF) == 0) {
    return chunk.Refuse();
  }
  load(g, object + kValueArray, chunk.reader());
  g.CallVirtual<void>(object, kSlotAfterLoad, stream, 0u);
  return chunk.Accept();
}

}  // namespace

// Constructors: the flag is forced by a non-zero third argument, else set
// while the element class's descriptor has bit 0 of its flags clear.
// Element classes: Class116 (ValueSlotA), Class221 (getter 0x821CBD58,
// ValueSlotB) and Class461 (getter 0x821C9A90, ValueSlotC).
GUEST_HOLDER_CONSTRUCTOR(0x822028A0, {.vtable = 0x82014C80, .partner = AddressOf(guest::script::routine::Class116GetType)});
GUEST_HOLDER_CONSTRUCTOR(0x82202AB0, {.vtable = 0x82014CD8, .partner = AddressOf(::corvale::guest::script::elements::routine::Class221GetType)});
GUEST_HOLDER_CONSTRUCTOR(0x82202B98, {.vtable = 0x82014D20, .partner = AddressOf(guest::script::classes::routine::Class461GetType)});
// ElementFlag: bit 0 of the element class's descriptor flags.
GUEST_TYPE_FLAG(0x82202918, AddressOf(guest::script::routine::Class116GetType));
GUEST_TYPE_FLAG(0x82202B28, AddressOf(::corvale::guest::script::elements::routine::Class221GetType));
GUEST_TYPE_FLAG(0x82202C10, AddressOf(guest::script::classes::routine::Class461GetType));

// The assign virtuals answer the cast source (0: nothing copied).
u32 Class122AssignFrom(Guest& g, u32 object, u32 source) { return AssignSlot<0x82200838>(g, object, source); }
GUEST_FUNCTION(0x82202940, Class122AssignFrom);
u32 Class124AssignFrom(Guest& g, u32 object, u32 source) { return AssignSlot<0x82200888>(g, object, source); }
GUEST_FUNCTION(0x82202988, Class124AssignFrom);
u32 Class359AssignFrom(Guest& g, u32 object, u32 source) { return AssignSlot<0x822008D8>(g, object, source); }
GUEST_FUNCTION(0x82202B50, Class359AssignFrom);
u32 Class711AssignFrom(Guest& g, u32 object, u32 source) { return AssignSlot<0x82200928>(g, object, source); }
GUEST_FUNCTION(0x82202C38, Class711AssignFrom);

u32 ValueSlotResizeBytes(Guest& g, u32 object, s32 count) {
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), 0);
  return g.Call(guest::render::routine::ByteArrayResize, object + kValueArray, count, frame.Locals());
}
GUEST_FUNCTION(0x82202E40, ValueSlotResizeBytes);

// New elements take the title's default float. The resize answers 1.
u32 ValueSlotResizeFloats(Guest& g, u32 object, s32 count) {
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), g.Read<u32>(guest::core::title::kFloatZero));
  g.Call(guest::input::routine::FloatArrayResize, object + kValueArray, count, frame.Locals());
  return 1;
}
GUEST_FUNCTION(0x82203230, ValueSlotResizeFloats);

u32 ValueSlotCount(Guest& g, u32 object) {
  const u32 data = g.Read<u32>(object + kValueArray);
  return data == 0 ? 0 : g.Read<u32>(data - 4) & kit::kCountedArrayCountMask;
}
GUEST_FUNCTION(0x82203210, ValueSlotCount);

u32 ValueSlotDelete(Guest& g, u32 object, u32 flags) { return DeleteArrayHolder(g, object, flags, kValueArray); }
GUEST_FUNCTION(0x82203268, ValueSlotDelete);

u32 ValueSlotLoadBools(Guest& g, u32 object, u32 stream) {
  return LoadValueArray(g, object, stream, [](Guest& g, u32 array, u32 reader) {
    g.Call(guest::render::routine::ByteArrayLoadBools, array, reader);
  });
}
GUEST_FUNCTION(0x82202E70, ValueSlotLoadBools);

u32 ValueSlotLoadFloats(Guest& g, u32 object, u32 stream) {
  return LoadValueArray(g, object, stream, [](Guest& g, u32 array, u32 reader) {
    g.Call(guest::render::routine::LoadFloatArray, array, reader);
  });
}
GUEST_FUNCTION(0x822067F0, ValueSlotLoadFloats);

}  // namespace corvale::guest::script
