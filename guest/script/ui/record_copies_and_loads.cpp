// Small copies and loads of the script records that the screen keeps: the
// Class217 part's copy with its owner-relative handles (its loads are the
// target reference record's), Class218's and the handle-list node's sized
// passes, the versioned loads of the four
// one-array value classes and of the 36-byte reference record, and
// Class130's copy virtual.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/render_classes.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ui {

namespace {

using classes::LoadTableRow;

// The Class217 part.
constexpr u32 kHandleB = 20, kOwnedFirst = 28, kHandleC = 32, kOwnedSecond = 40;
// Class218's two handle arrays.
constexpr u32 kHandlesFirst = 48, kHandlesSecond = 52;
// The handle-list node's array.
constexpr u32 kNodeHandles = 12;
// A managed object's own handle.
constexpr u32 kOwnHandle = 68;
// The reference record.
constexpr u32 kFirstRef = 8, kSecondRef = 16, kFirstValues = 24, kSecondValues = 28, kLastWord = 32;
// Class130's two-block record.
constexpr u32 kTwoBlockRecord = 400;

// A handle that named the source's own Class182 owner names the
// destination's (0 when it has none); any other handle stays as copied.
void RepointOwnerHandle(Guest& g, u32 destination, u32 source, u32 offset) {
  const u32 named = guest::core::ResolveHandle(g, g.Read<u32>(source + offset));
  if (named == 0) return;
  const u32 type = g.Call(guest::script::routine::Class182GetType);
  if (named != g.Call(guest::core::routine::FindFirstOfType, source, type)) return;
  const u32 owner = g.Call(guest::core::routine::FindFirstOfType, destination, type);
  g.Write<u32>(destination + offset, owner != 0 ? g.Read<u32>(owner + kOwnHandle) : 0);
}

void PassHandleArrays(Guest& g, u32 object, u32, u32 reader) {
  g.Call(guest::script::routine::HandleArrayVisit, object + kHandlesFirst, reader);
  g.Call(guest::script::routine::HandleArrayVisit, object + kHandlesSecond, reader);
}
void PassNodeHandles(Guest& g, u32 object, u32, u32 reader) {
  g.Call(guest::script::routine::HandleArrayVisit, object + kNodeHandles, reader);
}

constexpr LoadTableRow kClass218Sized{.version = 2,
                                      .base_sized = AddressOf(guest::script::elements::routine::TargetRefRecordLoadSized),
                                      .after_sized = &PassHandleArrays};
constexpr LoadTableRow kHandleListNodeSized{.version = 1,
                                            .base_sized = AddressOf(guest::script::routine::HandleNodeLoadSized),
                                            .after_sized = &PassNodeHandles};

// The value classes: the root part, then the one array at +8.
template <u32 Reader>
constexpr classes::LoadField kArrayField[] = {{.offset = 8, .kind = classes::FieldKind::kMemberReader, .routine = Reader}};
template <u32 Reader>
constexpr LoadTableRow kArrayValue{.base_load = AddressOf(guest::objects::routine::RootObjectLoad), .fields = kArrayField<Reader>};

}  // namespace

u32 Class217Assign(Guest& g, u32 destination, u32 source) {
  for (const u32 at : {8u, 12u, 16u, 20u, 24u}) g.Write<u32>(destination + at, g.Read<u32>(source + at));
  g.Call(guest::objects::routine::OwnedPtrAssign, destination + kOwnedFirst, source + kOwnedFirst);
  for (const u32 at : {32u, 36u}) g.Write<u32>(destination + at, g.Read<u32>(source + at));
  g.Call(guest::objects::routine::OwnedPtrAssign, destination + kOwnedSecond, source + kOwnedSecond);
  RepointOwnerHandle(g, destination, source, kHandleB);
  RepointOwnerHandle(g, destination, source, kHandleC);
  return destination;
}
GUEST_FUNCTION(0x82208070, Class217Assign);

GUEST_SIZED_LOAD(0x82208440, kClass218Sized);  // Class218::LoadSized
GUEST_SIZED_LOAD(0x82208F90, kHandleListNodeSized);  // HandleListNode::LoadSized

GUEST_VERSIONED_LOAD(0x822092C8, kArrayValue<AddressOf(guest::render::routine::LoadByteArray)>);       // ByteArrayValue
GUEST_VERSIONED_LOAD(0x82209358, kArrayValue<AddressOf(guest::script::routine::ChunkReaderReadU16Array)>);  // U16ArrayValue
GUEST_VERSIONED_LOAD(0x822093E8, kArrayValue<AddressOf(guest::render::routine::LoadFloatArray)>);      // FloatArrayValue
GUEST_VERSIONED_LOAD(0x82209478, kArrayValue<AddressOf(guest::render::routine::PairArrayLoad)>);       // PairArrayValue

u32 DualRefRecordLoad(Guest& g, u32 record, u32 handle, u32) {
  Chunk chunk(g, handle, 5);
  const u32 version = chunk.version();
  if (version < 3 || version > 5) return chunk.Refuse();
  if (version == 3) {
    // A count of single bytes; one that the rest of the chunk cannot hold
    // is damage, and the chunk is refused before anything is sized by it.
    GuestFrame frame(g, 8);
    const u32 scratch = frame.Locals();
    chunk.Raw(scratch, 4);
    const u32 count = g.Read<u32>(scratch);
    if (count > guest::core::ChunkBytesLeft(g, chunk.reader())) {
      GUEST_LOG_ONCE(kWarning, "corvale: a reference record's value count {} runs past its chunk; the chunk is skipped", count);
      return chunk.Refuse();
    }
    g.Write<u16>(scratch + 4, 0);
    g.Call(guest::input::routine::U16ArrayResize, record + kFirstValues, static_cast<s32>(count), scratch + 4);
    const u32 values = g.Read<u32>(record + kFirstValues);
    for (u32 i = 0; i < count; ++i) {
      chunk.Raw(scratch, 1);
      if (values != 0) g.Write<u16>(values + 2 * i, g.Read<u8>(scratch));
    }
  } else {
    g.Call(guest::script::routine::ChunkReaderReadU16Array, record + kFirstValues, chunk.reader());
  }
  chunk.Raw(record + kLastWord, 4);
  if (version == 5) {
    g.Call(guest::script::routine::ReadObjectRefAndU32, chunk.reader(), record + kFirstRef);
    g.Call(guest::script::routine::ReadObjectRefAndU32, chunk.reader(), record + kSecondRef);
    g.Call(guest::script::routine::ChunkReaderReadU16Array, record + kSecondValues, chunk.reader());
  }
  return chunk.Accept();
}
GUEST_FUNCTION(0x82208E58, DualRefRecordLoad);

void Class130AssignFrom(Guest& g, u32 object, u32 source) {
  const u32 typed = g.Call(guest::script::routine::Class130DynamicCast, source);
  g.Call(guest::render::routine::LinkedSpatialNodeCopyFrom, object, typed);
  g.Call(guest::script::routine::CopyTwoBlockRecord, object + kTwoBlockRecord, typed + kTwoBlockRecord);
}
GUEST_FUNCTION(0x82209A08, Class130AssignFrom);

}  // namespace corvale::guest::script::ui
