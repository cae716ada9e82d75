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

MESSAGE_TYPE_GETTER(0x821CF1E0, 6, 1, 0x82010EE0, AddressOf(guest::script::routine::MakeMessage8240));
MESSAGE_TYPE_GETTER(0x821CF398, 7, 1, 0x82010F5C, AddressOf(guest::script::routine::MakeMessage827C));
MESSAGE_TYPE_GETTER(0x821CF820, 8, 1, 0x82010F88, AddressOf(guest::script::routine::MakeMessage8294));
MESSAGE_TYPE_GETTER(0x821CF7C8, 9, 0, 0x82010F70, AddressOf(guest::script::routine::MakeMessage8288));
MESSAGE_TYPE_GETTER(0x821CEE50, 10, 0, 0x82010EA4, AddressOf(guest::script::routine::MakeMessage821C));
MESSAGE_TYPE_GETTER(0x821CEEA8, 11, 0, 0x82010EBC, AddressOf(guest::script::routine::MakeMessage8228));
MESSAGE_TYPE_GETTER(0x821CD6E8, 14, 0, 0x82010CC8, AddressOf(guest::script::routine::ArenaPlaceObject));
MESSAGE_TYPE_GETTER(0x821CEC88, 15, 0, 0x82010E90, AddressOf(guest::script::routine::MakeMessage8210));
MESSAGE_TYPE_GETTER(0x821CF878, 16, 0, 0x82010F9C, AddressOf(guest::script::routine::MakeMessage82A0));
MESSAGE_TYPE_GETTER(0x821CF290, 17, 1, 0x82010F08, AddressOf(guest::script::routine::MakeMessage8258));
MESSAGE_TYPE_GETTER(0x821CEF00, 19, 0, 0x82010ED0, AddressOf(guest::script::routine::MakeMessage8234));
MESSAGE_TYPE_GETTER(0x821CF340, 20, 0, 0x82010F40, AddressOf(guest::script::routine::MakeMessage8270));
MESSAGE_TYPE_GETTER(0x821CF238, 22, 0, 0x82010EF4, AddressOf(guest::script::routine::MakeMessage824C));
MESSAGE_TYPE_GETTER(0x821CF2E8, 23, 1, 0x82010F20, AddressOf(guest::script::routine::MakeMessage8264));
MESSAGE_TYPE_GETTER(0x821CF8D0, 34, 0, 0x82010FB4, AddressOf(guest::script::routine::MakeMessage82AC));
MESSAGE_TYPE_GETTER(0x821CF928, 35, 0, 0x82010FC8, AddressOf(guest::script::routine::MakeMessage82B8));

}  // namespace corvale::guest::script::app_services
