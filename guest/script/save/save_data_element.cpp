// The save-data element's starting values, copy-assignment and destruction.
#include "guest/script/save/save_data_element.h"

#include <cstring>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/lists/array_lists.h"
#include "guest/script/save/title_data.h"

namespace corvale::guest::script::save {

namespace {

// Starts, copies and tears down a save-data element held in guest memory. Starting gives the four
// list words a defined 0, so it has to come before assignment or destruction works on them. Texts
// are copied as whole blocks, skipped when source and destination are the same address, while the
// lists go through their own assign helpers.
void CopyBytes(Guest& g, u32 destination, u32 source, u32 count) {
  if (destination != source) std::memmove(g.Host(destination), g.Host(source), count);
}

}  // namespace

u32 SaveDataElementStart(Guest& g, u32 element, u32 owner) {
  auto& e = g.At<SaveDataElement>(element);
  e.vtable = title::kSaveDataElementVtable;
  e.owner = owner;
  e.name[0] = 0;
  // Offsets 44 and 46 are the length and key inside the name field; 48 and 304 are the first units
  // of the two display texts, which makes both empty.
  for (const u32 at : {44u, 46u, 48u, 304u}) g.Write<u16>(element + at, 0);
  e.values_a = 0;
  e.names_a = 0;
  e.values_b = 0;
  e.names_b = 0;
  e.checksum = 0;
  e.name_source[0] = 0;
  return element;
}

u32 SaveDataElementAssign(Guest& g, u32 destination, u32 source) {
  CopyBytes(g, destination + offsetof(SaveDataElement, name), source + offsetof(SaveDataElement, name), 40);
  CopyBytes(g, destination + offsetof(SaveDataElement, first_text), source + offsetof(SaveDataElement, first_text), 256);
  CopyBytes(g, destination + offsetof(SaveDataElement, second_text), source + offsetof(SaveDataElement, second_text), 256);
  // The element holds only a word for each list. Copying that word would leave two elements
  // sharing one list, and destroying both would release it twice.
  lists::FloatArrayListAssign(g, destination + offsetof(SaveDataElement, values_a), source + offsetof(SaveDataElement, values_a));
  lists::TextBlockListAssign(g, destination + offsetof(SaveDataElement, names_a), source + offsetof(SaveDataElement, names_a));
  lists::FloatArrayListAssign(g, destination + offsetof(SaveDataElement, values_b), source + offsetof(SaveDataElement, values_b));
  lists::TextBlockListAssign(g, destination + offsetof(SaveDataElement, names_b), source + offsetof(SaveDataElement, names_b));
  CopyBytes(g, destination + offsetof(SaveDataElement, name_source), source + offsetof(SaveDataElement, name_source), 9);
  // The copy keeps the source's state: a checksum of 0, meaning changed, stays 0.
  g.Write<u32>(destination + offsetof(SaveDataElement, checksum), g.Read<u32>(source + offsetof(SaveDataElement, checksum)));
  return destination;
}
GUEST_FUNCTION(0x82232410, SaveDataElementAssign);

void SaveDataElementDestroy(Guest& g, u32 element) {
  for (const u32 list : {offsetof(SaveDataElement, names_b), offsetof(SaveDataElement, values_b),
                         offsetof(SaveDataElement, names_a), offsetof(SaveDataElement, values_a)}) {
    // The call gets the address of the list word in the element, not the word's value.
    g.Call(guest::effects::routine::ReleasePointerArray, element + list);
  }
  g.Write<u32>(element, guest::core::title::kCoreObjectVtable);
}

// With flags 1 the memory is freed, and the returned address must not be read any more; with flags
// 2 only the destructor body runs.
u32 SaveDataElementDeletingDestructor(Guest& g, u32 element, u32 flags) {
  SaveDataElementDestroy(g, element);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, element);
  return element;
}

}  // namespace corvale::guest::script::save
