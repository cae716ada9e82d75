// The child value of the node classes that the graph sums reach, until
// their own translation.
#include "guest/kit/least_forms.h"
#include "guest/script/app_services/app_services.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::app_services {

// (node, value word, handle) -> the failure sentinel: no child value is
// known yet, so every graph sum that reaches a child fails.
float GetGraphChildValue(Guest& g, u32, u32, u32) {
  least::NoteNotTranslated<AddressOf(guest::script::routine::GetGraphChildValue)>();
  return g.Read<float>(guest::core::title::kFloatMinusOne);
}
GUEST_FUNCTION(0x82227CD8, GetGraphChildValue);

}  // namespace corvale::guest::script::app_services
