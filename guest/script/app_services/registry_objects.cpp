// Stand-in for the script world tables that the game application calls:
// the index table reset.
#include "guest/core/memory.h"
#include "guest/kit/least_forms.h"
#include "guest/script/app_services/app_services.h"
#include "guest/app/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::app_services {

// (object): every entry of the index array +376 becomes -1, the count +384 0.
void ResetIndexTable(Guest& g, u32 object) {
  const u32 elements = g.Read<u32>(object + 376);
  if (elements != 0) {
    const u32 count = core::CountedArrayCount(g, elements);
    for (u32 i = 0; i < count; ++i) g.Write<s32>(elements + 4 * i, -1);
  }
  g.Write<u32>(object + 384, 0);
}
GUEST_FUNCTION(0x821796B8, ResetIndexTable);

}  // namespace corvale::guest::script::app_services
