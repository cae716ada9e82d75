// Routines of neighbouring areas that the input module's loads call.
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/references.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::input::records {
namespace {


// (reader, member): an object record read into the owner's heap for the
// word at +0, then one raw word into +4.
void ReadObjectRefAndU32(Guest& g, u32 reader, u32 member) {
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, member, reader);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, member + 4);
}

// (object, handle): two nested sized blocks, opened and closed; nothing read.
void ScriptNodeLoadSizedBase(Guest& g, u32, u32 handle) {
  GuestFrame frame(g, 2 * classes::kChunkReaderSize);
  const u32 outer = frame.Locals(), inner = outer + classes::kChunkReaderSize;
  g.Call(guest::core::routine::ChunkReaderBeginSized, outer, handle, 1u);
  g.Call(guest::core::routine::ChunkReaderBeginSized, inner, handle, 1u);
  g.Call(guest::core::routine::ChunkReaderEndSized, inner);
  g.Call(guest::core::routine::ChunkReaderEndSized, outer);
}

// (destination, source): the link at +8 and the words +16, +20, +24.
void Class559CopyMembers(Guest& g, u32 destination, u32 source) {
  for (const u32 at : {8u, 16u, 20u, 24u}) g.Write<u32>(destination + at, g.Read<u32>(source + at));
}

// (destination, source) -> destination, for three shape classes whose own
// members are not known here: the least form copies the shape base part.
u32 ShapeBaseAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::objects::routine::Class551CopyFrom, destination, source);
  return destination;
}

}  // namespace

GUEST_FUNCTION(0x820C6230, ShapeBaseAssign);  // Class557::Assign
GUEST_FUNCTION(0x820CAD38, ShapeBaseAssign);  // Class555::Assign
GUEST_FUNCTION(0x820CBED0, ShapeBaseAssign);  // Class475::Assign
GUEST_DECLARE_GETTER(0x82105100);             // Class85D09245 (not translated: registers nothing)
GUEST_CHECKED_CAST(0x82198A10, 0x82105100);   // Class85D09245::DynamicCast
// The contact solver of the collision layer is not translated: it solves
// nothing and answers 0.
GUEST_NOT_TRANSLATED(0x820C8440);  // SolveContactPair

GUEST_FUNCTION(0x821C3C50, ReadObjectRefAndU32);
GUEST_FUNCTION(0x8218E2D8, ScriptNodeLoadSizedBase);
GUEST_FUNCTION(0x820CB4A8, Class559CopyMembers);
// The shape's derived extents come from its own extent query, not translated yet.
GUEST_NOT_TRANSLATED(0x820CD568);  // ComputeFromShapeExtents (shape)

}  // namespace corvale::guest::input::records
