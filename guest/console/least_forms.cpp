// Routines of the platform's libraries that are declared and called but not
// translated yet: each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

// The media library's frame render (player, surface, elapsed): no frame is
// drawn, so a movie shows nothing.
GUEST_NOT_TRANSLATED(0x822EBB40);  // MediaPlayerRenderFrame
