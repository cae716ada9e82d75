// The root class's versioned load and the class-family roots: the abstract
// classes right under the root (or one level below it) that the title's
// class families register under, and the deleting destructors of two
// member-less classes under the root.
#include "guest/core/stream.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

// Slot 5 of the root class: a version-1 chunk with no data of its own; a
// chunk of any other version is stepped over and false returned. An end word
// that points back before the payload or past the file (a damaged archive)
// ends the archive: the stream goes to the end of the file.
u32 RootObjectLoad(Guest& g, u32, u32 handle) {
  GuestFrame frame(g, sizeof(core::ChunkReader));
  const Ptr<core::ChunkReader> reader(frame.Locals());
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 1u, u8{1});
  const bool accepted = g[reader].version == 1u;
  if (!accepted) {
    const u32 stream = g.At<core::StreamHandle>(handle).stream;
    const u32 here = g.Call(guest::core::routine::Stream_Tell, stream);
    const u32 size = g.At<core::BlockStream>(stream).file_size;
    const u32 end = g[reader].end;
    g.Call(guest::core::routine::StreamHandleSeek, handle, end < here || end > size ? size : end);
  }
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return accepted ? 1 : 0;
}
GUEST_FUNCTION(0x820A7840, RootObjectLoad);

// Every root registers with no creator, so none can be instantiated.
namespace {
constexpr u32 kClass22 = AddressOf(guest::objects::routine::Class22GetType);
}  // namespace

GUEST_TYPE_GETTER(0x8209F378, {.cache = guest::objects::title::kClass624Type, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 624,
                               .name = guest::objects::title::kClass624Name, .sort = guest::objects::title::kClass624Sort});
GUEST_TYPE_GETTER(0x8209F828, {.cache = guest::objects::title::kClass22Type, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 22,
                               .name = guest::objects::title::kClass22Name, .sort = guest::objects::title::kClass22Sort});
GUEST_TYPE_GETTER(0x8209F8F8, {.cache = guest::objects::title::kClass26Type, .parent = kClass22, .id = 26,
                               .name = guest::objects::title::kClass26Name, .sort = guest::objects::title::kClass26Sort});
GUEST_TYPE_GETTER(0x8209FA28, {.cache = guest::objects::title::kClass772Type, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 772,
                               .name = guest::objects::title::kClass772Name, .sort = guest::objects::title::kClass772Sort});
GUEST_TYPE_GETTER(0x820A0160, {.cache = guest::objects::title::kClass551Type, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 551,
                               .name = guest::objects::title::kClass551Name, .sort = guest::objects::title::kClass551Sort});
GUEST_TYPE_GETTER(0x820A0530, {.cache = guest::objects::title::kClass23Type, .parent = kClass22, .id = 23,
                               .name = guest::objects::title::kClass23Name, .sort = guest::objects::title::kClass23Sort});
GUEST_TYPE_GETTER(0x820A0EB0, {.cache = guest::objects::title::kClass762Type, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 762,
                               .name = guest::objects::title::kClass762Name, .sort = guest::objects::title::kClass762Sort});
GUEST_TYPE_GETTER(0x820A0F20, {.cache = guest::objects::title::kClass562Type, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 562,
                               .name = guest::objects::title::kClass562Name, .sort = guest::objects::title::kClass562Sort});
GUEST_TYPE_GETTER(0x820A1388, {.cache = guest::objects::title::kClass730Type, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 730,
                               .name = guest::objects::title::kClass730Name, .sort = guest::objects::title::kClass730Sort});
GUEST_TYPE_GETTER(0x820A14B8, {.cache = guest::objects::title::kClass573Type, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 573,
                               .name = guest::objects::title::kClass573Name, .sort = guest::objects::title::kClass573Name});
GUEST_TYPE_GETTER(0x820A1520, {.cache = guest::objects::title::kClass559Type, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 559,
                               .name = guest::objects::title::kClass559Name, .sort = guest::objects::title::kClass559Sort});

// Deleting destructor of a class under the root that owns nothing: its own
// table first (the kit's deleting-destructor row does not store one), then
// the managed-object destructor and, on flag bit 0, the release.
template <u32 Vtable>
u32 RootClassDeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Write<u32>(object, Vtable);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
  if (flags & 1) g.CallAt(address::kObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x8209F3E8, RootClassDeletingDestructor<guest::core::title::kRootClassAVtable>);
GUEST_FUNCTION(0x8209FA98, RootClassDeletingDestructor<guest::objects::title::kRootClassBVtable>);

}  // namespace corvale::guest::objects
