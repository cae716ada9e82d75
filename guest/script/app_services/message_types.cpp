// The message-type getters of the script classes' registry messages: each
// defines its code in the typed registry (code, flags, name text, factory)
// and returns the record. The registry keeps the first definition of a code,
// so defining again on every call returns the same record; the globals the
// getters cache it in are not known yet.
#include "guest/script/app_services/app_services.h"
#include "guest/app/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::app_services {

namespace {

struct MessageTypeRow {
  u32 code;
  u32 flags;
  u32 name;
  u32 factory;
};

template <const MessageTypeRow& Row>
u32 GetMessageType(Guest& g) {
  return g.Call(guest::app::routine::DefineTypeSlot, Row.code, Row.flags, Row.name, Row.factory);
}

}  // namespace

#define MESSAGE_TYPE_GETTER(getter, code, flags, name, factory)                         \
  constexpr MessageTypeRow kMessageType##code{code, flags, name, factory};             \
  GUEST_FUNCTION(getter, GetMessageType<kMessageType##code>)

MESSAGE_TYPE_GETTER(0x821CF1E0, 6, 1, 0x82010EE0, 0x82179E50);
MESSAGE_TYPE_GETTER(0x821CF398, 7, 1, 0x82010F5C, 0x8217A020);
MESSAGE_TYPE_GETTER(0x821CF820, 8, 1, 0x82010F88, 0x8217A4B8);
MESSAGE_TYPE_GETTER(0x821CF7C8, 9, 0, 0x82010F70, 0x8217A478);
MESSAGE_TYPE_GETTER(0x821CEE50, 10, 0, 0x82010EA4, 0x82179C78);
MESSAGE_TYPE_GETTER(0x821CEEA8, 11, 0, 0x82010EBC, 0x82179CF8);
MESSAGE_TYPE_GETTER(0x821CD6E8, 14, 0, 0x82010CC8, AddressOf(guest::script::routine::ArenaPlaceObject));
MESSAGE_TYPE_GETTER(0x821CEC88, 15, 0, 0x82010E90, 0x82179A78);
MESSAGE_TYPE_GETTER(0x821CF878, 16, 0, 0x82010F9C, 0x8217A698);
MESSAGE_TYPE_GETTER(0x821CF290, 17, 1, 0x82010F08, 0x82179EC0);
MESSAGE_TYPE_GETTER(0x821CEF00, 19, 0, 0x82010ED0, 0x82179D70);
MESSAGE_TYPE_GETTER(0x821CF340, 20, 0, 0x82010F40, 0x82179F40);
MESSAGE_TYPE_GETTER(0x821CF238, 22, 0, 0x82010EF4, 0x82179E88);
MESSAGE_TYPE_GETTER(0x821CF2E8, 23, 1, 0x82010F20, 0x82179F00);
MESSAGE_TYPE_GETTER(0x821CF8D0, 34, 0, 0x82010FB4, 0x8217A788);
MESSAGE_TYPE_GETTER(0x821CF928, 35, 0, 0x82010FC8, 0x8217A7C8);

}  // namespace corvale::guest::script::app_services
