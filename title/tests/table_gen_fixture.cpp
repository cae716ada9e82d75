// A tiny guest program for the table generator's own test, linked with the
// generator in place of the title's guest libraries: a class row whose
// member copy calls a neighbour's routine (declared, bound nowhere here), and
// a body that calls a typed declaration. Each executable of the test binds
// one, the other or both of the two routines as least forms
// (table_gen_fixture_*_least_form.cpp); the generator must stop on each
// routine left unbound, naming it and its caller.
#include "guest/kit/classes.h"
#include "guest/kit/references.h"
#include "title/tests/table_gen_fixture_routines.h"

namespace fixture {

using ::corvale::guest::Guest;
using ::corvale::guest::u32;

u32 FixtureCast(Guest&, u32 object) { return object; }
GUEST_FUNCTION(0x82100080, FixtureCast);

GUEST_DECLARE_NEIGHBOUR(0x82300000);
GUEST_COPY_FROM(0x82100040, {.cast = 0x82100080, .steps = {::corvale::guest::classes::CopyCall(0x82300000)}});

u32 FixtureCaller(Guest& g, u32 value) { return g.Call(routine::FixtureMissing, value); }
GUEST_FUNCTION(0x821000C0, FixtureCaller);

}  // namespace fixture
