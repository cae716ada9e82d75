// Creators of the script node, op and element classes: each allocates in
// the heap's arena and constructs the object there, or answers 0 and
// constructs nothing when the arena fails.
#include "guest/script/classes/classes.h"

namespace corvale::guest::script::classes {

GUEST_CREATOR(0x821FF0E8, {.size = 68, .constructor = 0x821C0CD8});  // Class735
GUEST_CREATOR(0x821FF830, {.size = 76, .constructor = 0x821C14C0});  // Class46AA2537
GUEST_CREATOR(0x821FF910, {.size = 80, .constructor = 0x821C16B8});  // Class152
GUEST_CREATOR(0x822027C0, {.size = 16, .constructor = 0x821C5928, .zero_args = 1});  // Class104
GUEST_CREATOR(0x822029D0, {.size = 16, .constructor = 0x821C5B88, .zero_args = 1});  // Class136
GUEST_CREATOR(0x82202C80, {.size = 16, .constructor = 0x821C5DE8, .zero_args = 1});  // Class690
GUEST_CREATOR(0x82202D60, {.size = 16, .constructor = 0x821C5E88, .zero_args = 1});  // Class723
GUEST_CREATOR(0x82203020, {.size = 320, .alignment = 16, .constructor = 0x821D3470});  // ClassC3E82354
GUEST_CREATOR(0x82203428, {.size = 76, .constructor = 0x821C8A48});  // Class356
GUEST_CREATOR(0x822035B0, {.size = 148, .constructor = 0x821C90C8});  // Class355
GUEST_CREATOR(0x82203690, {.size = 236, .constructor = 0x821C9608});  // Class521
GUEST_CREATOR(0x822037E0, {.size = 18912, .alignment = 16, .constructor = 0x821D6130});  // Class238
GUEST_CREATOR(0x82203CC8, {.size = 128, .constructor = 0x821D0E20});  // Class182
GUEST_CREATOR(0x82204028, {.size = 68, .constructor = 0x821F75A8});  // Class137
GUEST_CREATOR(0x82204CB8, {.size = 56, .constructor = 0x821C9698});  // Class166
GUEST_CREATOR(0x822061A8, {.size = 108, .constructor = 0x821D2368});  // Class534

// Class341: the node's fields are an element reference at +8 that holds no
// element and is owned by the node.
u32 Class341Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = guest::classes::AllocateInHeap(g, heap, 32, 4);
  if (object == 0) return 0;
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 0, 0x8200F620);
  g.Write<u32>(object + 12, object);
  g.Write<u32>(object + 8, 0x8200D490);
  g.Write<u8>(object + 16, 0);
  g.Write<u8>(object + 17, 0);
  g.Write<u32>(object + 20, 0);
  g.Write<u32>(object + 24, 0);
  g.Write<u32>(object + 28, object | 1);
  return object;
}
GUEST_FUNCTION(0x821FC488, Class341Create);

}  // namespace corvale::guest::script::classes
