// A named container object with child records: one CoreClassC object, named
// and marked, holding a given number of fresh 56-byte named records.
#include <cstddef>

#include "guest/core/archive.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/handles.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::managed {

namespace {

constexpr u32 kContainerMarked = 0x20;  // bit of the managed-object flag word +56
constexpr u32 kPartFlags = 96;          // CoreClassC's part flags
constexpr u8 kPartKeysPlain = 0x04;     // parts it takes get keys without random bits
constexpr u32 kSlotNamed = 13;          // the virtual that follows a new name

}  // namespace

// (out, context, count, name text, creation record) -> out. The container is
// made for the context with the creation record (the id pair the object
// records key it by), its handle stored through out, named from the text and
// marked; each record is a Class170 (the core's 56-byte named record, whose
// table and defaults these are) made in the context's heap, named from the
// label argument text and added to the container's parts. The records are
// named from that text as this routine's own description has it, where the
// neighbouring summary says "the text" for both.
u32 CreateNamedRecordContainer(Guest& g, u32 out, u32 context, u32 count_word, u32 name, u32 creation) {
  const s32 count = static_cast<s32>(count_word);  // 0 or less: no records
  g.Write<u32>(out, 0);
  const u32 container = g.Call(guest::core::routine::CreateRecordObject, context,
                               g.Call(guest::core::routine::CoreClassCGetType), creation, u8{0}, 0u, u8{0});
  // The title goes on as if the object existed; without one nothing is named
  // or attached, and out keeps 0.
  if (container == 0) return out;
  g.Write<u32>(out, g.Read<u32>(container + offsetof(core::ManagedObject, handle)));
  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), container + offsetof(core::ManagedObject, name), name);
  g.CallVirtual(container, kSlotNamed);
  g.Write<u32>(container + offsetof(core::ManagedObject, flags),
               g.Read<u32>(container + offsetof(core::ManagedObject, flags)) | kContainerMarked);
  g.Write<u8>(container + kPartFlags, g.Read<u8>(container + kPartFlags) | kPartKeysPlain);
  for (s32 i = 0; i < count; ++i) {
    const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, context);
    // A record the heap cannot hold is left out.
    const u32 record = heap != 0 ? classes::AllocateInHeap(g, heap, sizeof(core::Class170), 4) : 0;
    if (record == 0) continue;
    core::Class170& r = g.At(Ptr<core::Class170>(record));
    r.vtable = guest::core::title::kClass170Vtable;
    r.context = handles::Resolve(g, g.Read<u32>(out));
    r.name.length = 0;
    r.name.key = 0;
    r.byte48 = 1;
    r.word52 = 0;
    r.name.text[0] = 0;
    g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), record + offsetof(core::Class170, name),
             guest::core::title::kLanguageUnknownText);
    g.CallVirtual(record, kSlotNamed);
    GuestFrame frame(g, sizeof(core::HandleRef));
    const Ptr<core::HandleRef> pair(frame.Locals());
    g[pair] = {0, 0};
    g.Call(guest::core::routine::PartHostAddPart, container, record, pair);
  }
  return out;
}
GUEST_FUNCTION(0x821C3738, CreateNamedRecordContainer);  // declared CreateSlotContainer

}  // namespace corvale::guest::script::managed
