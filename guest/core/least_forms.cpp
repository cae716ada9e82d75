// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

// The type pool's exit routine, which the type registry hands to the C
// runtime's exit list.
GUEST_NOT_TRANSLATED(0x823B31F8, "asked for by the run-time type registry (guest/core) as the type pool's exit routine; the core runtime's type description gives its address and calls it platform code of the title image, with no body; searched its own routines by 0x823B31xx and by the pool's 800 records, and compared the other exit routines of the core runtime it gives (0x823B31E8, the heap-list lock's, which does nothing; 0x823B3200, the global heap's, which restores its tables and destroys it): the pool's records are plain data, and no description says what its routine does; compared besides by its neighbours in the title image (InitJobWorker 0x823AD2F8, HeapListLockExit 0x823B31E8 below it, GlobalHeapExit 0x823B3200, ExitRoutine 0x823B35E8 above it): no routine that their descriptions leave without an address has a body here");
