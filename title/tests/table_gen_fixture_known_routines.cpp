// Three least forms that the fixture's list of known routines gives away: a
// host least form with the name of a routine whose address the list gives,
// one whose note names such a routine as Class::Method, and a body bound at
// an address that is also marked a host least form. A fourth shares a known
// routine's name, but the list of names apart says it is another routine.
#include "guest/kit/kit.h"
#include "guest/kit/least_forms.h"

namespace fixture {

using ::corvale::guest::Guest;
using ::corvale::guest::u32;

u32 FindTrackSpan(Guest&, u32) { return 0; }
GUEST_HOST_LEAST_FORM(FindTrackSpan, "asked for by the fixture; the track area gives no address or body");

u32 FixtureMarkedBody(Guest&, u32 value) { return value; }
GUEST_FUNCTION(0x82100100, FixtureMarkedBody);
GUEST_HOST_LEAST_FORM(FixtureMarkedBody, "asked for by the fixture; said to have no address");

void FillTrackGroup(Guest&, u32) {}
GUEST_HOST_LEAST_FORM(FillTrackGroup, "asked for by the fixture; the track area names FixtureTrack::FixtureTrack but gives no address or body for it");

void CopyTrackRecord(Guest&, u32, u32) {}
GUEST_HOST_LEAST_FORM(CopyTrackRecord, "asked for by the fixture; the record area gives no address or body");

}  // namespace fixture
