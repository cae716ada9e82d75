// Stand-ins for the multiple-inheritance script classes, the script node
// classes (third part), the script op classes (third part), the script node
// and op classes (fourth part) and the save-data element classes that the
// game application calls.
#include "guest/kit/least_forms.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::app_services {

// (skip-screen record): released by nobody yet; the frame it presents on the
// way is presented.
void ReleaseSkipScreen(Guest& g, u32) {
  least::NoteNotTranslated<AddressOf(guest::script::routine::ReleaseSkipScreen)>();
  g.Call(guest::render::routine::PresentClearedFrames);
}
GUEST_FUNCTION(0x822341C0, ReleaseSkipScreen);
GUEST_LEAST_FORM_BODY(0x822341C0, ReleaseSkipScreen, "asked for by the game application's cinematic skip and mode change (guest/app); the save-data element classes' outline gives its address and the frame it presents on the way, but no steps for releasing the record; searched in the save/profile op and save-data element classes' own descriptions by name, by the address and by the record it releases (the spawn result record of SpawnFromTemplateInto 0x82248768: +0 the spawned object, +4 the flag), and compared with the wait-frame render 0x8217F418 that the preparing side runs twice and the wait record's release 0x82237920 run beside it (StartHeldFocusHost, bound: it starts the focus host the record holds and releases no spawn result): no description gives its steps; compared besides the routines of the wait-screen and text node classes around it with host bodies and no address (Class7ABC85D2's deleting destructor; Class6B1A8F96's ReadBits, GetFloatPair and AppendText): each a virtual of its own class, none releases a spawn result or presents a frame");

}  // namespace corvale::guest::script::app_services
