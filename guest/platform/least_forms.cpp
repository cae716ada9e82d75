// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

// The read-back of one face of the cube map's render source.
GUEST_NOT_TRANSLATED(0x820E13E0, "asked for by the cube-map mip builder (guest/world); the world registry's outline gives its address and arguments (read-back record, face 0-5: a 128 x 128 face copied to the global read-back buffer, whose address goes to the record's +4); searched the platform front end's own routines by name, by 0x820E13xx, by the 128 x 128 source and the record's +4, and compared the environment cube texture's face upload 0x820AE520 (the other way: pixels into a face) and the render texture resolve routines: no description gives the read-back's steps or buffer");  // ReadBackCubeFace

// The media streams that play a video on a texture: until they are
// translated, opening one fails (the video texture records the failure and
// shows nothing) and applying parameters does nothing.
GUEST_ANSWER(0x820ACDB8, 0xFFFFFFFF, "asked for by the video textures (guest/render); the render objects' outline gives MediaStream::Open its address and form (stream, option byte, open parameters) -> negative on failure; searched the platform front end's own routines by name, by 0x820ACDxx and by the video texture's +300/+492, and compared the movie playback's open (OpenMovie 0x820AFB90, a player over a file, not a stream) and the audio stream workers' requests: none opens a media stream, so opening one fails");  // MediaStreamOpen
GUEST_NO_EFFECT(0x820DFE18, "asked for by the video textures (guest/render); the render objects' outline gives MediaStream::ApplyParams its address and form (stream, playback parameters); searched the platform front end's own routines by name, by 0x820DFExx and by the video texture's +304, and compared the voice parameter step ApplyVoiceParams (a voice record and sound parameters) and the movie player's parameter hand-over: none takes a media stream; with no stream ever opened there is nothing to apply to");  // MediaStreamApplyParams
