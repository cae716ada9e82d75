// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

// The handler of system notification 9 that the start-up chain registers.
GUEST_NOT_TRANSLATED(0x82197850, "asked for by the title's start-up chain (guest/app) as the handler of system notification 9; the script layer gives no body for it; searched by 0x821978xx, by notification 9 and by the script layer's session element routines: no piece gives it");
// The frame callback that runs after each rendered movie frame.
GUEST_NOT_TRANSLATED(0x8219F190, "asked for by the movie playback (guest/app) as the callback after each movie frame; the game application gives no body for it; searched by 0x8219F1xx, by the frame callback's context (the chosen sequence) and by the movie playback's steps: no piece gives it");
