// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

// The read-back of one face of the cube map's render source.
GUEST_NOT_TRANSLATED(0x820E13E0, "asked for by the cube-map mip builder (guest/world); the platform front end gives no "
                                 "body for it");  // ReadBackCubeFace

// Element readers and the element destructor of the platform front end's
// records that the effect definitions' array readers reach: they read
// nothing until the records' formats are translated.
GUEST_NOT_TRANSLATED(0x820E22B0, "asked for by the effect definitions' array readers (guest/effects); the platform "
                                 "front end gives no body for it");  // ReadElement92
GUEST_NOT_TRANSLATED(0x820E0AB0, "asked for by the effect definitions' array readers (guest/effects); the platform "
                                 "front end gives no body for it");  // ReadElement48
GUEST_NOT_TRANSLATED(0x820AF840, "asked for by the effect definitions' array readers (guest/effects) and the 92-byte "
                                 "array release (guest/world); the platform front end gives no body for it");  // Element92::Destroy

// The media streams that play a video on a texture: until they are
// translated, opening one fails (the video texture records the failure and
// shows nothing) and applying parameters does nothing.
GUEST_ANSWER(0x820ACDB8, 0xFFFFFFFF, "asked for by the video textures (guest/render); the platform front end gives no "
                                     "body for it");  // MediaStreamOpen
GUEST_NO_EFFECT(0x820DFE18, "asked for by the video textures (guest/render); the platform front end gives no body "
                            "for it");  // MediaStreamApplyParams
