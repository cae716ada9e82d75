// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

// The read-back of one face of the cube map's render source.
GUEST_NOT_TRANSLATED(0x820E13E0, "asked for by the cube-map mip builder (guest/world); the platform front end gives no body for it; searched by name, by 0x820E13xx, by the 128 x 128 source and the read-back record's +4: no piece gives it");  // ReadBackCubeFace

// The media streams that play a video on a texture: until they are
// translated, opening one fails (the video texture records the failure and
// shows nothing) and applying parameters does nothing.
GUEST_ANSWER(0x820ACDB8, 0xFFFFFFFF, "asked for by the video textures (guest/render); the platform front end gives no body for it; searched by name, by 0x820ACDxx, by the video texture's +300/+492 and by the movie open of the front end (a player, not a stream): no piece gives it");  // MediaStreamOpen
GUEST_NO_EFFECT(0x820DFE18, "asked for by the video textures (guest/render); the platform front end gives no body for it; searched by name, by 0x820DFExx, by the video texture's +304 and by the playback block of the slot players: no piece gives it");  // MediaStreamApplyParams
