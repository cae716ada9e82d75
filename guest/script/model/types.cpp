// The lazy type getters of four root-level family bases, the lazily defined
// typed-registry slot, two checked casts and the small non-text virtuals of
// the script element classes (type name copy, selected title text, state
// colour, kind code).
#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/kit/classes.h"
#include "guest/script/model/model.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::script {

GUEST_TYPE_GETTER(0x82168460, {.cache = 0x824FE250, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 300,
                               .name = 0x82008DC4, .sort = 0x82008DB4});  // MultiBaseElement
GUEST_TYPE_GETTER(0x82167B60, {.cache = 0x824FE258, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 0xF0502BC1,
                               .name = 0x82008CCC, .sort = 0x82008CC0});  // FamilyF8Base
GUEST_TYPE_GETTER(0x8216CDF0, {.cache = 0x824FA780, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 469,
                               .name = 0x820096F4, .sort = 0x820096E0});  // FamilyF5Base
GUEST_TYPE_GETTER(0x82167738, {.cache = 0x824FE2E0, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 173,
                               .name = 0x82008C44, .sort = 0x82008C38});  // Class173

GUEST_CHECKED_CAST(0x8216FC08, AddressOf(guest::objects::routine::Class90GetType));  // Class90
GUEST_CHECKED_CAST(0x8216FCA8, AddressOf(guest::render::routine::Class45GetType));  // Class45

// () -> the typed-registry slot, defined on the first call.
u32 DefineLazyTypedSlot(Guest& g) {
  if (const u32 cached = g.Read<u32>(guest::script::title::kLazyTypedSlot)) return cached;
  const u32 slot = g.Call(guest::app::routine::DefineTypeSlot, 0u, 0u, guest::script::title::kLazyTypedSlotName, 0u);
  g.Write<u32>(guest::script::title::kLazyTypedSlot, slot);
  return slot;
}
GUEST_FUNCTION(0x82168670, DefineLazyTypedSlot);

// (element, destination): the second registration text of the element's class.
void CopyTypeName(Guest& g, u32 element, u32 destination) {
  const u32 type = g.CallVirtual<u32>(element, kSlotGetType);
  g.CallAt(AddressOf(guest::core::routine::StrCpy), destination, g.At<core::TypeDescriptor>(type).sort_text);
}
GUEST_FUNCTION(0x821690B0, CopyTypeName);

// (element, wide destination, bound): one of two title texts chosen by the
// element's word +8, widened; other values leave the destination alone.
void CopySelectedTitleText(Guest& g, u32 element, u32 destination, u32 bound) {
  u32 text = 0;
  switch (g.Read<u32>(element + 8)) {
    case 0:
      text = g.Read<u32>(guest::core::title::kBuildTextAWord);
      break;
    case 1:
      text = g.Read<u32>(guest::core::title::kBuildTextBWord) + 13;
      break;
    default:
      return;
  }
  g.Call(guest::core::routine::StrToWStrBounded, destination, text, bound);
}
GUEST_FUNCTION(0x8216A2E8, CopySelectedTitleText);

// (result slot, element): grey for a disabled element, black otherwise.
void GetStateColour(Guest& g, u32 result, u32 element) {
  const bool disabled = (g.Read<u32>(element + 8) & kLinkDisabled) != 0;
  g.Write<u32>(result, disabled ? 0xFF808080 : 0xFF000000);
}
GUEST_FUNCTION(0x8216C900, GetStateColour);

u32 GetKindCode(Guest&, u32) { return 11; }
GUEST_FUNCTION(0x8216C8D0, GetKindCode);

}  // namespace corvale::guest::script
