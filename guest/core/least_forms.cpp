// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"

// The type pool's exit routine, which the type registry hands to the C
// runtime's exit list.
GUEST_NOT_TRANSLATED(0x823B31F8, "asked for by the run-time type registry (guest/core) as the type pool's exit routine; the core runtime's type description gives its address and calls it platform code of the title image, with no body; searched its own routines by 0x823B31xx and by the pool's 800 records, and compared the other exit routines of the core runtime it gives (0x823B31E8, the heap-list lock's, which does nothing; 0x823B3200, the global heap's, which restores its tables and destroys it): the pool's records are plain data, and no description says what its routine does; compared besides by its neighbours in the title image (InitJobWorker 0x823AD2F8, HeapListLockExit 0x823B31E8 below it, GlobalHeapExit 0x823B3200, ExitRoutine 0x823B35E8 above it): no routine that their descriptions leave without an address has a body here");

namespace corvale::guest::core {

GUEST_HOST_LEAST_FORM(MakeObjectKey, "asked for by the registry hubs of the script elements (guest/script/elements); their outline names MakeObjectKey (result, root object, object) as the core runtime's: word 0 the object's own handle, word 1 a code that locates it under the root (through the root's handle link +104 and the owner's element arrays), with no address; searched the core runtime's own routines by name and by +68/+104 and the part arrays, and compared HandleRef::Make 0x820948C8 (the element records name it MarkObjectRecursive: the output record, an object, a sub-index; the world entry's primary object reaches it so) and HandleRef::MakeOffset 0x82094710: the same two words, but the key is the object's own, built up its owner chain from a part index or key, where this locates an object under a root it is given; none takes a root; the code word is 0");
void MakeObjectKey(Guest& g, u32 result, u32, u32 object) {
  GUEST_LOG_ONCE(kWarning, "corvale: an object's key under its root is a least form; its code is 0");
  g.Write<u32>(result, object != 0 ? g.At<ManagedObject>(object).handle.value() : 0u);
  g.Write<u32>(result + 4, 0);
}


}  // namespace corvale::guest::core
