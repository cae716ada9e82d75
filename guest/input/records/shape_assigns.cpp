// The shape base assignment of Class557, and Class85D09245's
// checked cast.
#include "guest/kit/classes.h"
#include "guest/objects/routines.h"

namespace corvale::guest::input::records {
namespace {

// (destination, source) -> destination, for a shape class whose own members
// are not known here: the least form copies the shape base part.
u32 ShapeBaseAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::objects::routine::Class551CopyFrom, destination, source);
  return destination;
}

}  // namespace

GUEST_FUNCTION(0x820C6230, ShapeBaseAssign);  // Class557::Assign
GUEST_DECLARE_GETTER(0x82105100);             // Class85D09245 (not translated: registers nothing)
GUEST_CHECKED_CAST(0x82198A10, 0x82105100);   // Class85D09245::DynamicCast

}  // namespace corvale::guest::input::records
