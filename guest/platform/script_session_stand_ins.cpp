// Routines of the platform front end that the script block's session
// services and the classes beside them reach, until their own translation:
// the three-word element copy is done; the rest log once and answer
// "nothing done".
#include "guest/kit/least_forms.h"

namespace corvale::guest::platform {

// (destination, source): one 12-byte element.
void CopyThreeWords(Guest& g, u32 destination, u32 source) {
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(destination + 4 * i, g.Read<u32>(source + 4 * i));
}
GUEST_FUNCTION(0x820B1FD0, CopyThreeWords);

GUEST_NOT_TRANSLATED(0x820E0B50);  // VariantCount
GUEST_NOT_TRANSLATED(0x820E0C38);  // PartInPass1
GUEST_NOT_TRANSLATED(0x820E0BB8);  // PartInPass2
GUEST_NO_EFFECT(0x820DE6F0);       // TouchBufferRecord
GUEST_NO_EFFECT(0x820DE818);       // DrawFollowUp


}  // namespace corvale::guest::platform
