// Class385's registry session: its count from the first member, its text
// from the third, handed with an empty session record to the registry's
// session start.
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/ops/ops.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

namespace {

constexpr u32 kCountMember = 16, kTextMember = 24;
constexpr u32 kTextRoom = 8;
constexpr u32 kSessionRecordWords = 6;

}  // namespace

// (op) -> 1 when the registry entry exists afterwards. The service object
// that would take the count and name the registry comes from a query that
// gives none: no service is called, the registry id stays 0 (a cleared
// service record), and the session is opened with the empty record and the
// text.
u32 Class385OpenSession(Guest& g, u32 op) {
  const u32 service = g.Call(guest::objects::routine::ReturnZero);
  // The count the service would take, saturated; nothing takes it here.
  const s32 count = IntegerOf(g, g.Read<u32>(op + kCountMember), ToInt(g.Read<float>(guest::core::title::kFloatZero)));
  GuestFrame frame(g, kTextRoom + 4 * kSessionRecordWords);
  const u32 name = frame.Locals(), record = name + kTextRoom;
  g.Write<u64>(name, 0);
  const u32 text = g.Read<u32>(op + kTextMember);
  if (Owns(text)) g.Call(guest::script::routine::DescribeToString, text, name, kTextRoom);
  for (u32 i = 0; i < kSessionRecordWords; ++i) g.Write<u32>(record + 4 * i, 0);
  static_cast<void>(service);
  static_cast<void>(count);
  constexpr u32 kRegistryId = 0;
  return g.Call(guest::script::routine::OpenRegistrySession, kRegistryId, record, name);
}
GUEST_FUNCTION(0x821AE000, Class385OpenSession);

}  // namespace corvale::guest::script::ops
