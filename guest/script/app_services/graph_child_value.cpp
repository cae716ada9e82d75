// The child value of the node classes that the graph sums reach, until
// their own translation.
#include "guest/kit/least_forms.h"
#include "guest/script/app_services/app_services.h"

namespace corvale::guest::script::app_services {

// (node, value word, handle) -> the failure sentinel: no child value is
// known yet, so every graph sum that reaches a child fails.
float GetGraphChildValue(Guest& g, u32, u32, u32) {
  least::NoteNotTranslated<0x82227CD8>();
  return g.Read<float>(0x820019A4);
}
GUEST_FUNCTION(0x82227CD8, GetGraphChildValue);

}  // namespace corvale::guest::script::app_services
