// The root class's versioned load and the class-family roots: the abstract
// classes right under the root (or one level below it) that the title's
// class families register under, and the deleting destructors of two
// member-less classes under the root.
#include "guest/core/stream.h"
#include "guest/objects/objects.h"

namespace corvale::guest::objects {

// Slot 5 of the root class: a version-1 chunk with no data of its own; a
// chunk of any other version is stepped over and false returned. An end word
// that points back before the payload or past the file (a damaged archive)
// ends the archive: the stream goes to the end of the file.
u32 RootObjectLoad(Guest& g, u32, u32 handle) {
  GuestFrame frame(g, sizeof(core::ChunkReader));
  const Ptr<core::ChunkReader> reader(frame.Locals());
  g.Call(core::address::kChunkReaderBegin, reader, handle, 1u, u8{1});
  const bool accepted = g[reader].version == 1u;
  if (!accepted) {
    const u32 stream = g.At<core::StreamHandle>(handle).stream;
    const u32 here = g.Call<u32>(core::address::kStreamTell, stream);
    const u32 size = g.At<core::BlockStream>(stream).file_size;
    const u32 end = g[reader].end;
    g.Call(core::address::kStreamHandleSeek, handle, end < here || end > size ? size : end);
  }
  g.Call(core::address::kChunkReaderEnd, reader);
  return accepted ? 1 : 0;
}
GUEST_FUNCTION(0x820A7840, RootObjectLoad);

// Every root registers with no creator, so none can be instantiated.
namespace {
using core::address::kRootObjectGetType;
constexpr u32 kClass22 = address::kClass22GetType;
}  // namespace

GUEST_TYPE_GETTER(0x8209F378, {.cache = globals::kClass624Type, .parent = kRootObjectGetType, .id = 624,
                               .name = title::kClass624Name, .sort = title::kClass624Sort});
GUEST_TYPE_GETTER(0x8209F828, {.cache = globals::kClass22Type, .parent = kRootObjectGetType, .id = 22,
                               .name = title::kClass22Name, .sort = title::kClass22Sort});
GUEST_TYPE_GETTER(0x8209F8F8, {.cache = globals::kClass26Type, .parent = kClass22, .id = 26,
                               .name = title::kClass26Name, .sort = title::kClass26Sort});
GUEST_TYPE_GETTER(0x8209FA28, {.cache = globals::kClass772Type, .parent = kRootObjectGetType, .id = 772,
                               .name = title::kClass772Name, .sort = title::kClass772Sort});
GUEST_TYPE_GETTER(0x820A0160, {.cache = globals::kClass551Type, .parent = kRootObjectGetType, .id = 551,
                               .name = title::kClass551Name, .sort = title::kClass551Sort});
GUEST_TYPE_GETTER(0x820A0530, {.cache = globals::kClass23Type, .parent = kClass22, .id = 23,
                               .name = title::kClass23Name, .sort = title::kClass23Sort});
GUEST_TYPE_GETTER(0x820A0EB0, {.cache = globals::kClass762Type, .parent = kRootObjectGetType, .id = 762,
                               .name = title::kClass762Name, .sort = title::kClass762Sort});
GUEST_TYPE_GETTER(0x820A0F20, {.cache = globals::kClass562Type, .parent = kRootObjectGetType, .id = 562,
                               .name = title::kClass562Name, .sort = title::kClass562Sort});
GUEST_TYPE_GETTER(0x820A1388, {.cache = globals::kClass730Type, .parent = kRootObjectGetType, .id = 730,
                               .name = title::kClass730Name, .sort = title::kClass730Sort});
GUEST_TYPE_GETTER(0x820A14B8, {.cache = globals::kClass573Type, .parent = kRootObjectGetType, .id = 573,
                               .name = title::kClass573Name, .sort = title::kClass573Name});
GUEST_TYPE_GETTER(0x820A1520, {.cache = globals::kClass559Type, .parent = kRootObjectGetType, .id = 559,
                               .name = title::kClass559Name, .sort = title::kClass559Sort});

// Deleting destructor of a class under the root that owns nothing: its own
// table first (the kit's deleting-destructor row does not store one), then
// the managed-object destructor and, on flag bit 0, the release.
template <u32 Vtable>
u32 RootClassDeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Write<u32>(object, Vtable);
  g.Call(core::address::kManagedObjectDestroy, object);
  if (flags & 1) g.Call(address::kObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x8209F3E8, RootClassDeletingDestructor<title::kRootClassAVtable>);
GUEST_FUNCTION(0x8209FA98, RootClassDeletingDestructor<title::kRootClassBVtable>);

}  // namespace corvale::guest::objects
