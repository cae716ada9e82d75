// The archive forms of the classes next to the constraint component: both
// forms of Class771, the sized form of the large placed object, both forms of
// ClassB85311E8, Class345 and Class550, Class470's sized form, the sized
// form of the handle-pair node over its target-holder level; the deleting
// destructors of ClassB85311E8 and Class263, and the handle record and state
// block that Class263's fields hold.
//
//   ClassB85311E8 (Class261 part first): +20 a flag byte, +22 a half-word.
//   HandlePairNode (target-holder level first): +352 and +356 words, +360
//     and +364 object handles.
//   Class263 (Class261 part first): +8 an object whose u32 +16 is a handle
//     and whose byte +20 asks for the state block; +12 a 32-byte handle
//     record; +48 the flag half-word; +56 the 160-byte state block it owns.
//   Class470: +128 byte, +132 word, +136 list holder, +164 tagged owned
//     element, +168 word, +172 handle, +176 word, +180 record array.
#include "guest/script/ops/linked_class_loads.h"

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/script/classes/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tracks/routines.h"

namespace corvale::guest::script::ops {

namespace {

namespace cls = ::corvale::guest::classes;
namespace cr = ::corvale::guest::core::routine;
namespace sr = ::corvale::guest::script::routine;
using cls::FieldKind;
using cls::LoadField;

inline constexpr u32 kSlotExtraPass = 26;  // the placed object's +176 member, when +376 has bit 0x0004
inline constexpr u32 kStateBlockSize = 160;
inline constexpr u32 kStateBlock = 56;

// Opens a sized block on the guest stack and closes it when it goes.
class SizedBlock {
 public:
  SizedBlock(Guest& g, u32 stream, u32 version) : g_(g), frame_(g, cls::kChunkReaderSize) {
    g.Call(cr::ChunkReaderBeginSized, Ptr<core::ChunkReader>(reader()), Ptr<core::StreamHandle>(stream), version);
  }
  ~SizedBlock() { g_.Call(cr::ChunkReaderEndSized, Ptr<core::ChunkReader>(reader())); }
  SizedBlock(const SizedBlock&) = delete;
  SizedBlock& operator=(const SizedBlock&) = delete;

  u32 reader() const { return frame_.Locals(); }
  // A plain member, passed to the trace hook (which reads nothing).
  void Hook(u32 member) const { g_.Call(sr::EmptyHook, member, reader()); }
  void HandleTarget(u32 member) const { g_.Call(cr::SerializeHandleTarget, member, reader()); }

 private:
  Guest& g_;
  GuestFrame frame_;
};

// ClassB85311E8's sized form: the Class261 part, then the flag byte and the
// half-word to the trace hook. Its versioned form is written out below.
constexpr LoadField kClassB85311E8Fields[] = {
    {.offset = 20, .kind = FieldKind::kBool, .first = 4, .last = 4},
    {.kind = FieldKind::kNestedSkip, .first = 3, .last = 3, .routine = AddressOf(cr::SkipObjectList)},
    {.offset = 22, .kind = FieldKind::kRaw2},
    {.kind = FieldKind::kNestedSkip, .first = 3, .last = 3, .routine = AddressOf(cr::SkipObjectList)},
};
constexpr cls::LoadTableRow kClassB85311E8Load{.version = 4, .first = 3, .last = 4,
                                               .base_load = AddressOf(sr::HandleObjectBaseLoad),
                                               .base_sized = AddressOf(sr::HandleObjectBaseLoadSized),
                                               .fields = kClassB85311E8Fields};

// Class345: Class343's level, then its word +100.
constexpr LoadField kClass345Fields[] = {{.offset = 100, .kind = FieldKind::kRaw4}};
constexpr cls::LoadTableRow kClass345Load{.version = 1, .first = 1, .last = 1,
                                          .base_load = AddressOf(routine::Class343Load),
                                          .base_sized = AddressOf(routine::Class343LoadSized), .fields = kClass345Fields};

// Class550: its parent level only; version 4 chunks hold a bool that no
// later version keeps, read and dropped.
constexpr LoadField kClass550Fields[] = {{.kind = FieldKind::kDiscardBytes, .first = 4, .last = 4, .bytes = 1}};
constexpr cls::LoadTableRow kClass550Load{.version = 5, .first = 3, .last = 5,
                                          .base_load = AddressOf(classes::routine::Class550LoadParentPart),
                                          .base_sized = AddressOf(routine::Class771LoadSized), .fields = kClass550Fields};

// Class771 (the level Class550 loads first): its handle-element level inside
// a block of its own, in both forms; the versioned form takes version 2 only
// and passes its third argument on as the element level's heap.
constexpr cls::LoadTableRow kClass771Load{.version = 2, .first = 2, .last = 2,
                                          .base_load = AddressOf(sr::HandleElementBaseLoad),
                                          .base_sized = AddressOf(sr::HandleElementBaseLoadSized)};

// (record +12, the handle of the object at +8, an empty key pair), with bit 0
// of the flag half-word set. An object at +8 of 0 (as constructed) gives
// handle 0 in place of reading through the null pointer.
void RebindHandleRecord(Guest& g, u32 object) {
  g.Write<u16>(object + 48, g.Read<u16>(object + 48) | 1);
  GuestFrame frame(g, 8);
  const u32 key = frame.Locals();
  g.Write<u32>(key, 0);
  g.Write<u32>(key + 4, 0);
  const u32 source = g.Read<u32>(object + 8);
  g.Call(tracks::routine::InitHandleRecord, object + 12, source != 0 ? g.Read<u32>(source + 16) : 0u, key);
}

}  // namespace

GUEST_SIZED_LOAD(0x82214BE0, kClass771Load);
GUEST_VERSIONED_LOAD(0x82214C38, kClass771Load);  // Class550::LoadParentPart

GUEST_SIZED_LOAD(0x82215208, kClassB85311E8Load);

// ClassB85311E8 (object, stream handle, heap) over the Class261 part. The
// archives hold it in two forms, both taken: a version-1 chunk holds the
// flag byte as one raw byte; version 4 holds it as a bool, then the
// half-word; version 3 keeps +20 and steps over two legacy object lists
// around the half-word. Versions 0, 2 and from 5 on are refused.
u32 ClassB85311E8Load(Guest& g, u32 object, u32 stream, u32 heap) {
  Chunk chunk(g, stream, 4);
  const u32 version = chunk.version();
  if ((version != 1 && version != 3 && version != 4) || !Ok(g.Call(sr::HandleObjectBaseLoad, object, stream, heap))) {
    return chunk.Refuse();
  }
  if (version == 1) {
    chunk.Raw(object + 20, 1);
    return chunk.Accept();
  }
  if (version == 4) chunk.Bool(object + 20);
  if (version == 3) g.Call(cr::SkipObjectList, chunk.reader());
  g.Call(cr::ChunkReaderReadU16, chunk.reader(), object + 22);
  if (version == 3) g.Call(cr::SkipObjectList, chunk.reader());
  return chunk.Accept();
}
GUEST_FUNCTION(0x82215278, ClassB85311E8Load);

GUEST_SIZED_LOAD(0x82222868, kClass345Load);
GUEST_VERSIONED_LOAD(0x822228C8, kClass345Load);

GUEST_SIZED_LOAD(0x82223B38, kClass550Load);
GUEST_VERSIONED_LOAD(0x82223B90, kClass550Load);

// The large placed object: its two leading sized parts, handles +88 and
// +136, the extra pass of the member at +176 when +376 asks for it, the
// placement, the object array +772, the handle +128, the handle array +764,
// then the +176 member's own sized form.
void LoadSizedPlacedObject(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 17);
  g.Call(cr::ChunkReaderSkipTwoSized, object, Ptr<core::StreamHandle>(stream));
  block.HandleTarget(object + 88);
  block.HandleTarget(object + 136);
  for (u32 at = 144; at < 148; ++at) block.Hook(object + at);
  block.Hook(object + 156);
  if ((g.Read<u16>(object + 376) & 0x0004) != 0) g.CallVirtual(object + 176, kSlotExtraPass);
  g.Call(guest::world::routine::PlacementSetPosition, object + 304, block.reader());
  g.Call(cr::LoadPolymorphicArray, object + 772, block.reader());
  block.HandleTarget(object + 128);
  block.Hook(object + 132);
  g.Call(elements::routine::HandleArrayLoadSized, object + 764, block.reader());
  g.CallVirtual(object + 176, members::kSlotLoadSized, stream);
}
GUEST_FUNCTION(0x82214D00, LoadSizedPlacedObject);

// Class470's sized form: the family level, then its members; a tagged
// element word at +164 loads nothing.
void Class470LoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 5);
  g.Call(sr::FamilyF11BaseLoadSized, object, stream);
  block.Hook(object + 128);
  block.Hook(object + 132);
  g.CallVirtual(object + 136, members::kSlotLoadSized, stream);
  const u32 element = g.Read<u32>(object + 164);
  g.Call(cr::LoadPolymorphicObject, block.reader(), (element & members::kUnsetTag) == 0 ? element : 0u);
  block.Hook(object + 168);
  block.HandleTarget(object + 172);
  block.Hook(object + 176);
  g.Call(sr::HandleFlagsRecordArrayLoadSized, object + 180, block.reader());
}
GUEST_FUNCTION(0x82223DA0, Class470LoadSized);

// HandlePairNode (node, stream handle): its block holds the target-holder
// level's sized form (the handler objects' own), the words +352 and +356
// (trace hook) and the targets of the handles +360 and +364.
void HandlePairNodeLoadSized(Guest& g, u32 node, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(elements::routine::WidgetHandlerLoadSized, node, stream);
  block.Hook(node + 352);
  block.Hook(node + 356);
  block.HandleTarget(node + 360);
  block.HandleTarget(node + 364);
}

// The deleting destructor here runs the destructor body at 0x821F61F8 (the
// body that releases the record array, the owned element and the list
// holder) and frees the object when bit 0 of the flags is set.
GUEST_DELETING_DESTRUCTOR(0x822150B8, {.destructor = AddressOf(sr::Class470DestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // ClassB85311E8
GUEST_DELETING_DESTRUCTOR(0x82215358, {.destructor = AddressOf(sr::Class263DestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class263

void Class263BindHandleRecord(Guest& g, u32 object) { RebindHandleRecord(g, object); }
GUEST_FUNCTION(0x822153A8, Class263BindHandleRecord);

// (object, heap, reset flag byte): the handle record rebound when the flag is
// set; then the 160-byte state block made (its first five words cleared)
// while the object at +8 asks for one with its byte +20, and freed when it no
// longer does. A failed allocation leaves +56 at 0; the next call tries again.
void SyncStateBlock(Guest& g, u32 object, u32 heap, u8 reset) {
  if (reset != 0) RebindHandleRecord(g, object);
  const u32 source = g.Read<u32>(object + 8);
  const bool wanted = source != 0 && g.Read<u8>(source + 20) != 0;
  const u32 held = g.Read<u32>(object + kStateBlock);
  if (wanted && held == 0) {
    const u32 arena = g.Read<u32>(heap + cls::kHeapArenaOffset);
    const u32 block = g.CallVirtual<u32>(arena, cls::kArenaAllocSlot, kStateBlockSize, 16u, 0u, 0u);
    if (block != 0) {
      for (u32 w = 0; w < 5; ++w) g.Write<u32>(block + 4 * w, 0);
    }
    g.Write<u32>(object + kStateBlock, block);
  } else if (!wanted && held != 0) {
    g.Call(guest::objects::routine::ObjectFree, held);
    g.Write<u32>(object + kStateBlock, 0);
  }
}
GUEST_FUNCTION(0x82223FB8, SyncStateBlock);

}  // namespace corvale::guest::script::ops
