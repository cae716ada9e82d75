// Two bodies bound at guest addresses that note themselves not translated:
// one that a note marks as the least form at its address, and one that no
// note marks, on which the generator must stop.
#include "guest/kit/kit.h"
#include "guest/kit/least_forms.h"

namespace fixture {

using ::corvale::guest::Guest;
using ::corvale::guest::u32;

u32 FixturePosingBody(Guest&, u32 value) {
  ::corvale::guest::least::NoteNotTranslated<0x82100200>();
  return value;
}
GUEST_FUNCTION(0x82100200, FixturePosingBody);

u32 FixtureMarkedPartialBody(Guest&, u32 value) {
  ::corvale::guest::least::NoteNotTranslated<0x82100240>();
  return value;
}
GUEST_FUNCTION(0x82100240, FixtureMarkedPartialBody);
GUEST_LEAST_FORM_BODY(0x82100240, FixtureMarkedPartialBody, "asked for by the fixture; its last step is not given");

}  // namespace fixture
