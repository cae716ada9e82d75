// Stand-ins for routines of the script block that its translated parts call
// before they are translated themselves: the node and op classes (fourth
// part) that the graph sums and the tree helpers reach.
#include "guest/kit/least_forms.h"
#include "guest/script/neighbours/neighbours.h"

namespace corvale::guest::script::neighbours {

// (node, value word, handle) -> the failure sentinel: no child value is
// known yet, so every graph sum that reaches a child fails.
float GetGraphChildValue(Guest& g, u32, u32, u32) {
  least::NoteNotTranslated<0x82227CD8>();
  return g.Read<float>(0x820019A4);
}
GUEST_FUNCTION(0x82227CD8, GetGraphChildValue);

GUEST_NOT_TRANSLATED(0x8221C5D0);  // Class155::GetType: not registered
GUEST_NOT_TRANSLATED(0x82227888);  // Class435::CopyFrom: nothing copied
GUEST_NOT_TRANSLATED(0x82224C40);  // Class582::CopySubRecord: nothing copied
GUEST_NOT_TRANSLATED(0x82218C90);  // Class8CCAB06D::DynamicCast: not one
GUEST_NOT_TRANSLATED(0x82221230);  // CompositeRecord::Assign: nothing copied
GUEST_NOT_TRANSLATED(0x8221C0D8);  // FindPendingTimedNode: none
GUEST_NOT_TRANSLATED(0x82229468);  // InitSpawnedObject: left as made
GUEST_NOT_TRANSLATED(0x82228F30);  // TestObjectLevel: false

}  // namespace corvale::guest::script::neighbours
