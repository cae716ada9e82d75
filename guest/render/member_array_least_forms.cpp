// Render-object routines that the effect definitions' member copies, array
// readers and reference descriptions reach, as least forms until the render
// objects' lists, record readers and element references are translated.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/least_forms.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

// A failed clone: the caller's list head becomes 0.
GUEST_NOT_TRANSLATED(0x8210A4E0);  // CloneLinkedList
// No slot index: descriptions say so rather than name a slot.
GUEST_ANSWER(0x82108980, 0xFFFFFFFF);  // ElementRef::GetSlotIndex
// Record readers that read nothing until their formats are translated.
GUEST_NOT_TRANSLATED(0x820BACE0);  // ReadElement32
// The script nodes' u16 array reader, bound here until the script nodes' own
// arrays are translated.
GUEST_NOT_TRANSLATED(0x821C5478);  // ChunkReader::ReadU16Array

}  // namespace corvale::guest::render
