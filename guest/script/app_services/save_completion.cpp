// The save manager's completion consumer, the least that the world update's
// idle wait needs: it puts a completion code back to 0 (its follow-up is not
// run).
#include "guest/kit/binding.h"
#include "guest/kit/least_forms.h"
#include "guest/script/save/save.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::app_services {

// (save manager): a completion code (above 9) goes back to 0.
void SaveManagerConsumeCompletion(Guest& g, u32 manager) {
  if (save::LoadCode(g, manager) > 9) {
    least::NoteNotTranslated<AddressOf(guest::script::routine::SaveManagerConsumeCompletion)>();
    save::StoreCode(g, manager, 0);
  }
}
GUEST_FUNCTION(0x82238038, SaveManagerConsumeCompletion);

}  // namespace corvale::guest::script::app_services
