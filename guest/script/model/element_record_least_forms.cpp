// Least forms of the element record helpers' services that the reference
// records call and no translated body gives yet: each does only what is
// known of it, logs once that it ran and gives the "nothing done" value.
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/script/model/owned_refs.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

// ElementRef::Describe (reference, text, path flag): the descriptor's text
// (the flag handed on to its path) and, for an owned element, the separator
// and the element's one-line text, as the reference records describe them,
// with the empty text for the label and its suffix, which have no known
// title address.
namespace {
constexpr RefDescriptorTexts kUnlabelledReference{.label = guest::core::title::kEmptyText,
                                                  .suffix_format = guest::core::title::kEmptyText};
}  // namespace
void ElementRefDescribeUnlabelled(Guest& g, u32 reference, u32 text, u32 path_flag) {
  GUEST_LOG_ONCE(kWarning, "corvale: an element reference's description is a least form; its label is empty");
  DescribeElementRef(g, reference, text, kUnlabelledReference, static_cast<u8>(path_flag));
}
GUEST_FUNCTION(0x821C7878, ElementRefDescribeUnlabelled);
GUEST_LEAST_FORM_BODY(0x821C7878, ElementRefDescribeUnlabelled, "asked for by the script classes' describes; the multiple-inheritance script classes give its address and steps but not the addresses of its default key text and by-name suffix; searched by name, by the key description's label and format, by the describes that write a label beside a reference (their texts are their own) and by the script layer's shared texts (the null text 0x8200A348, the separator 0x82010544); compared besides by its neighbours in the title image (SetHandleCell 0x821C76F8, Class421::GetType 0x821C7808 below it, TrackCameraTarget 0x821C79D0, CameraBlock::CameraBlock 0x821C7DA8 above it): ResolveIndexedMemberRef, the one routine of their descriptions with a host body and no address, fills a handle reference and gives no text");

// DescribeElementArray (element array, text, separator pending): the entries
// and the set references as the array describes them, a null entry as the
// script layer's null text (what describes write for an empty member), the
// references' label and suffix as the empty text, and without the text
// source's text, whose format has no known title address either.
namespace {
constexpr ElementArrayTexts kUnlabelledArray{.null_text = guest::script::title::kPlaceholderText,
                                             .format = guest::core::title::kEmptyText,
                                             .reference = kUnlabelledReference};
}  // namespace
u32 ElementArrayDescribeUnlabelled(Guest& g, u32 block, u32 text, u8 separator_pending) {
  GUEST_LOG_ONCE(kWarning, "corvale: an element array's description is a least form; its source's text and its references' labels are empty");
  return DescribeElementArray(g, block, text, separator_pending, kUnlabelledArray);
}
GUEST_FUNCTION(0x821CA820, ElementArrayDescribeUnlabelled);
GUEST_LEAST_FORM_BODY(0x821CA820, ElementArrayDescribeUnlabelled, "asked for by the script classes' describes; the multiple-inheritance script classes give its address and steps, and its null text is the script layer's null text, but not the address of its source's format nor those of the references' default key text and by-name suffix; searched by name, by the describes that append a text source's text through a format (their formats are their own) and by the script layer's shared texts (the null text, the separator); compared besides RefValue::LoadHandleChunk, the reference values' routine around it with a host body and no address: a load, which gives no text");

}  // namespace corvale::guest::script
