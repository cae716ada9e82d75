// Class194, the script op with an object handle, a child element, an array of
// exactly four owned elements and an owning slot: creation, both loads, the
// describe text and the deleting destructor. Its constructor and destructor
// body are the element classes' (guest/script/elements).
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/deleting_destructor.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

namespace {

constexpr u32 kHandle = 12, kHandleWord = 16, kChild = 20, kArray = 24, kOwnedSlot = 32, kFlag = 36;
constexpr u32 kSize = 40;
// The array always holds this many entries after construction and load.
constexpr u32 kEntries = 4;
constexpr u32 kLocalText = 256;

bool Owns(u32 word) { return word != 0 && (word & members::kUnsetTag) == 0; }

}  // namespace

// The creator: the block from the heap, then the class's one constructor at
// its address (it builds the four empty entries).
u32 Class194Create(Guest& g, u32 heap, u32 owner) {
  const u32 block = guest::classes::AllocateInHeap(g, heap, kSize, 4);
  return block != 0 ? g.Call(guest::script::elements::routine::Class194Construct, block, owner) : 0;
}

void Class194LoadSized(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 4u);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, object, stream);
  g.Call(guest::core::routine::SerializeHandleTarget, object + kHandle, reader);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(object + kHandleWord));
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + kChild, reader);
  g.Call(guest::core::routine::LoadPolymorphicArray, object + kArray, reader);
  const u32 slot = g.Read<u32>(object + kOwnedSlot);
  g.Call(guest::core::routine::LoadPolymorphicObject, reader, (slot & members::kUnsetTag) == 0 ? slot : 0u);
  g.Call(guest::script::routine::EmptyHook, reader, u32{g.Read<u8>(object + kFlag)});
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

u32 Class194Load(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream,
                              {.version = 4, .first = 4, .last = 4,
                               .base = AddressOf(guest::script::routine::ScriptOpLoadBase), .base_takes_heap = true},
                              heap);
  if (load.accepted()) {
    g.Call(guest::script::routine::ReadObjectRefAndU32, load.reader(), object + kHandle);
    load.MemberChunk(kChild);
    load.PointerArray(kArray);
    load.OwnedRef(kOwnedSlot);
    load.Bool(kFlag);
    // Whatever count the chunk held, the array ends with exactly four
    // entries: further ones are deleted, missing ones added empty.
    g.Call(guest::core::routine::ResizeOwnedPtrArray, object + kArray, kEntries);
  }
  return load.Close();
}

// Through the class's destructor body at its address.
u32 Class194DestroyAndFree(Guest& g, u32 object, u32 flags) {
  return DeleteThroughBody<guest::script::elements::routine::Class194DestroyBody>(g, object, flags);
}

void Class194Describe(Guest& g, u32 object, u32 text, const OpTexts& t, const ElementArrayTexts& array_texts) {
  GuestFrame frame(g, kLocalText);
  const u32 local = frame.Locals();
  // The handle's description: its object's name, the fallback text for a
  // handle that names nothing (bounded to the local text).
  FillLocalText(g, local, [&](u32 staging) {
    const bool live = members::LiveHandleTarget(g, g.Read<u32>(object + kHandle)) != 0;
    describe::AppendText(g, staging,
                         live ? g.Call(guest::core::routine::GetObjectNameByHandle, object + kHandle) : t.handle_fallback);
  });
  describe::AppendFormat(g, text, t.array_format, local, g.Read<u8>(object + kFlag) != 0 ? t.flag_text : t.empty);
  if (const u32 child = g.Read<u32>(object + kChild); Owns(child)) {
    describe::AppendText(g, text, t.child_label);
    g.CallVirtual(child, describe::kSlotOperand, text);
  }
  if (const u32 owned = g.Read<u32>(object + kOwnedSlot); Owns(owned)) {
    DescribeElementArray(g, owned, text, 1, array_texts);
  }
  const u32 data = g.Read<u32>(object + kArray);
  const bool first_set = data != 0 && CountedArrayWord(g, data) != 0 && g.Read<u32>(data) != 0;
  describe::AppendText(g, text, first_set ? t.separator : t.array_end);
}

}  // namespace corvale::guest::script::ops
