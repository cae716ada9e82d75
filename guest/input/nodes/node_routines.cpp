// Small node routines: Class90's bit-stream state, the model node's refresh
// from its definition, the multi-part node's requeue, Class757's member walk,
// Class744's constructor and two one-line virtuals.
#include <cstring>

#include "guest/input/nodes/model_common.h"
#include "guest/input/nodes/nodes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/objects/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::nodes {

namespace {


// Keeps node state in step with streams, definitions and owners. The bit-stream pair walks one
// shared field table, so writer and reader agree on order and kinds by construction. The other
// routines reset a model node from its definition, requeue a moved node with its owner, visit an
// object's members after its children, and construct one class on top of a smaller record. Their
// steps run in a fixed order, because later ones use or overwrite what earlier ones left.
enum class Field { kRecord20, kRecord24, kU16, kFloat };
// One streamed field: its byte offset from the object and the kind that selects the routine pair.
struct StateField {
  u32 offset;
  Field kind;
};
// Table order is stream order, and it is not address order: the record at 460 goes out before the
// one at 440. Adding, moving or retyping an entry changes the stream layout for writer and reader
// together, so data written with the old table no longer reads back.
constexpr StateField kState[] = {
    {420, Field::kRecord20}, {460, Field::kRecord24}, {440, Field::kRecord20}, {484, Field::kRecord24},
    {508, Field::kU16},      {512, Field::kU16},      {516, Field::kFloat},    {520, Field::kFloat},
    {532, Field::kFloat},    {536, Field::kFloat},    {540, Field::kU16},
};

}  // namespace

// The loop adds no tag or count of its own between fields, so the reader depends entirely on
// walking the same table.
void Class90WriteState(Guest& g, u32 object, u32 stream) {
  for (const StateField& f : kState) {
    const u32 at = object + f.offset;
    switch (f.kind) {
      case Field::kRecord20: g.Call(guest::world::routine::SyncRecordAWrite, at, stream); break;
      case Field::kRecord24: g.Call(guest::world::routine::SyncRecordBWrite, at, stream); break;
      case Field::kU16: g.Call(guest::core::routine::WriteBitS32, at, stream); break;
      // The write passes the reads' compact flag, so that what is written
      // reads back.
      case Field::kFloat: g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(at), u8{1}); break;
    }
  }
}
GUEST_FUNCTION(0x8211A4C0, Class90WriteState);

// Mirrors the writer entry by entry. Floats are the case where the calls differ in shape: the
// write passes the value, the read passes the address to fill.
void Class90ReadState(Guest& g, u32 object, u32 stream) {
  for (const StateField& f : kState) {
    const u32 at = object + f.offset;
    switch (f.kind) {
      case Field::kRecord20: g.Call(guest::world::routine::SyncRecordARead, at, stream); break;
      case Field::kRecord24: g.Call(guest::world::routine::SyncRecordBRead, at, stream); break;
      case Field::kU16: g.Call(guest::core::routine::ReadBitS32, at, stream); break;
      case Field::kFloat: g.Call(guest::core::routine::BitStreamReadFloat, stream, at, u8{1}); break;
    }
  }
}
GUEST_FUNCTION(0x8211A578, Class90ReadState);

void ModelNodeRefreshFromDefinition(Guest& g, u32 node) {
  // These two words are cleared before the definition is looked at, so they are reset even for a
  // node that has none.
  g.Write<u32>(node + 412, 0);
  g.Write<u32>(node + 404, 0);
  const u32 def = g.Read<u32>(node + 240);
  GuestFrame frame(g, 32);
  const u32 fill = frame.Locals();
  std::memset(g.Host(fill), 0, 32);  // new records are all zero
  if (def == 0) {
    // Without a definition the array is resized to zero records, and the early return leaves the
    // halfword at 202 as it was.
    g.Call(guest::world::routine::Array32Resize, node + 408, 0u, fill);
    return;
  }
  // count + 1 in 32 bits: a count that wraps leaves the array as it was, as
  // one whose records cannot be allocated does.
  const u32 count = g.Read<u32>(def + 100) + 1;
  if (count != 0) g.Call(guest::world::routine::Array32Resize, node + 408, count, fill);
  const u32 model_object = detail::ResolveAt(g, def + 92);
  // Copies the pass mask of the model, or 0 when the model handle does not resolve, so no mask
  // from an earlier model stays behind.
  g.Write<u16>(node + 202, model_object != 0 ? g.Read<u16>(model_object + 114) : u16{0});
}
GUEST_FUNCTION(0x8211A2C8, ModelNodeRefreshFromDefinition);

// Sets the moved byte first, then joins the owner's ring, then follows the linked bone. A node
// with no owner skips just the ring step.
void PartModelMarkMovedAndRequeue(Guest& g, u32 node) {
  g.Write<u8>(node + 544, 1);
  if (const u32 owner = g.Read<u32>(node + 244); owner != 0) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, node);
  g.Call(guest::input::routine::SpatialNodeFollowLinkedBone, node);
}
GUEST_FUNCTION(0x8211A6E0, PartModelMarkMovedAndRequeue);

// `parent` goes to the inherited visit alone; the members are visited with `object` in that role.
// Null members are skipped, and the count is read again on each turn, so a callback that changes
// it changes where the loop ends.
void Class757VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 argument, u32 extra) {
  g.Call(guest::core::routine::MarkAndVisitChildren, object, mask, parent, callback, argument, extra);
  const u32 members = g.Read<u32>(object + 100);
  for (u32 i = 0; i < core::CountedArrayCount(g, members); ++i) {
    if (const u32 element = g.Read<u32>(members + 4 * i); element != 0) {
      detail::VisitMember(g, object, element, mask, callback, argument, extra);
    }
  }
}
GUEST_FUNCTION(0x8211AE50, Class757VisitMembers);

u32 Class744Construct(Guest& g, u32 block, u32 owner) {
  const u32 object = g.Call(guest::objects::routine::SmallRecordDConstruct, block, owner);
  // Written after the base constructor has run, so the object ends up with this vtable whatever
  // the base stored there.
  g.Write<u32>(object, guest::input::title::kClass744Vtable);
  g.Write<u32>(object + 96, 0);
  g.Write<u32>(object + 100, 128);
  g.Write<u8>(object + 104, 0);
  // The title constants are copied as raw words, which keeps their exact bits.
  g.Write<u32>(object + 108, g.Read<u32>(guest::core::title::kDepthOffsetScale2));
  g.Write<u32>(object + 112, g.Read<u32>(guest::core::title::kFloat2948));
  g.Write<u32>(object + 116, g.Read<u32>(guest::core::title::kFloat2944));
  g.Write<u32>(object + 120, 0);
  g.Write<u32>(object + 124, g.Read<u32>(guest::core::title::kPeriodB));
  g.Write<u32>(object + 128, g.Read<u32>(guest::input::title::kFloat744E));
  return object;
}
GUEST_FUNCTION(0x8211C608, Class744Construct);

// The two unnamed parameters keep `out` in its argument position for callers through the virtual
// table.
void ClearOutWord(Guest& g, u32, u32, u32 out) { g.Write<u32>(out, 0); }
GUEST_FUNCTION(0x8211AE40, ClearOutWord);

u32 CountAt120(Guest& g, u32 object) { return detail::CountAt(g, object + 120); }
GUEST_FUNCTION(0x8211C698, CountAt120);

}  // namespace corvale::guest::input::nodes
