// Constructors of script classes that their creators (or their owners' loads)
// call: the float key track Class8942980C with its embedded curve,
// ClassEF7F8415 and ClassE51B89D2 over the tracked element, and the link
// record Class181. Their class tables are title-data least forms standing at
// kNoTable (title_data.h): the makers of their objects ask first, so these
// run only once the tables' addresses are known.
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/classes.h"
#include "guest/script/classes/title_data.h"
#include "guest/script/elements/link_records.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::classes {

namespace {

constexpr u32 kTrackSize = 44, kTrackCurve = 16, kTrackValues = 40;

}  // namespace

// Class8942980C (object, owner): the float key track.
u32 Class8942980CConstruct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, title::kClass8942980CVtable);
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, 0);
  g.Call(guest::effects::routine::ConstructSmallObjectB, object + kTrackCurve, object);
  g.Write<u32>(object + kTrackCurve, title::kClass8942980CCurveVtable);
  g.Write<u32>(object + kTrackValues, 0);
  return object;
}
GUEST_FUNCTION(0x8221F2A8, Class8942980CConstruct);

// Its creator (heap, owner): 44 bytes, alignment 4. Both tables the
// constructor stores must be known: the track's and, as the member record's,
// its curve's.
GUEST_CREATOR(0x82225DB8, {.size = kTrackSize, .alignment = 4, .constructor = 0x8221F2A8,
                           .table = {title::kClass8942980CVtable, "Class8942980C"},
                           .member_table = {title::kClass8942980CCurveVtable, "Class8942980C"}});

// ClassEF7F8415 (object, owner): the tracked element, the class's table, the
// words +304 and +308 zero, then four copies of the title's default float.
u32 ClassEF7F8415Construct(Guest& g, u32 object, u32 owner) {
  g.Call(elements::routine::TrackedElementConstruct, object, owner);
  g.Write<u32>(object, title::kClassEF7F8415Vtable);
  g.Write<u32>(object + 304, 0);
  g.Write<u32>(object + 308, 0);
  const u32 standard = g.Read<u32>(guest::core::title::kFloatZero);  // moved as bits
  for (u32 at = 312; at <= 324; at += 4) g.Write<u32>(object + at, standard);
  return object;
}
GUEST_FUNCTION(0x821D4300, ClassEF7F8415Construct);

GUEST_FUNCTION(0x821D4230, elements::ClassE51B89D2Construct<title::kClassE51B89D2Vtable>);

// Class181, the link record (record, owner).
u32 Class181Construct(Guest& g, u32 record, u32 owner) {
  elements::ConstructLinkRecord(g, record, owner, guest::script::title::kClass181Vtable);
  return record;
}
GUEST_FUNCTION(0x821A4408, Class181Construct);

}  // namespace corvale::guest::script::classes
