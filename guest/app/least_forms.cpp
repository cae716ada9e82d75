// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

// The handler of system notification 9 that the start-up chain registers.
GUEST_NOT_TRANSLATED(0x82197850, "asked for by the title's start-up chain (guest/app) as the handler of system notification 9; the game application's description gives the address and that it passes the notification's value to a script element when the current session exists, and no body; searched the script layer's own routines by name, by 0x821978xx, by notification 9 and by the session element routines that take a value (the session notice senders, RecordSystemNotification's other handlers): none is named as this handler");
// The frame callback that runs after each rendered movie frame.
GUEST_NOT_TRANSLATED(0x8219F190, "asked for by the movie playback (guest/app) as the callback after each movie frame, with the chosen sequence as its context; the game application's description gives the address and the engine base classes' frame callback description gives its form (frame record, context), and no body; searched the script layer's and the game application's own routines by name, by 0x8219F1xx and by the sequence record, and compared RenderMovieFrame 0x82106EF8 (which calls it) and the frame stopwatch routines: none is the callback");
