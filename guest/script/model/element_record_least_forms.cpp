// Least forms of the element record helpers' services that the reference
// records call and no translated body gives yet: each does only what is
// known of it, logs once that it ran and gives the "nothing done" value.
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/model/model.h"
#include "guest/script/model/owned_refs.h"
#include "guest/script/model/ref_records.h"

namespace corvale::guest::script {

// The second reference value evaluator (kinds 1 to 10 over the evaluation
// frame): the pair comes out empty.
void RefValueEvaluateObject(Guest& g, u32, u32 result) {
  GUEST_LOG_ONCE(kWarning, "corvale: a reference value's object evaluation is a least form; its pair is empty");
  g.Write<u32>(result, 0);
  g.Write<u32>(result + 4, 0);
}

// (registry object, id, text) the description of a registered id: its first
// step, the default text, and no entry found.
void DescribeRegisteredId(Guest& g, u32, u32, u32 out) {
  GUEST_LOG_ONCE(kWarning, "corvale: a registered id's description is a least form; the default text stands");
  g.Call(guest::core::routine::StrCpy, out, guest::core::title::kLanguageUnknownText);
}
GUEST_FUNCTION(0x821A0AA0, DescribeRegisteredId);
GUEST_LEAST_FORM_BODY(0x821A0AA0, DescribeRegisteredId, "asked for by the second script op classes' Class180 describe; the element record helpers give its address, default text and format, not how the registry finds the id's entry");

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
GUEST_LEAST_FORM_BODY(0x821C7878, ElementRefDescribeUnlabelled, "asked for by the script classes' describes; the multiple-inheritance script classes give its address and steps but not the addresses of its default key text and by-name suffix");

// DescribeElementArray (element array, text, separator pending): the entries
// and the set references as the array describes them, with the empty text for
// a null entry and for the references' label and suffix, and without the text
// source's text, whose format has no known title address either.
namespace {
constexpr ElementArrayTexts kUnlabelledArray{.null_text = guest::core::title::kEmptyText,
                                             .format = guest::core::title::kEmptyText,
                                             .reference = kUnlabelledReference};
}  // namespace
u32 ElementArrayDescribeUnlabelled(Guest& g, u32 block, u32 text, u8 separator_pending) {
  GUEST_LOG_ONCE(kWarning, "corvale: an element array's description is a least form; its null and source texts are empty");
  return DescribeElementArray(g, block, text, separator_pending, kUnlabelledArray);
}
GUEST_FUNCTION(0x821CA820, ElementArrayDescribeUnlabelled);
GUEST_LEAST_FORM_BODY(0x821CA820, ElementArrayDescribeUnlabelled, "asked for by the script classes' describes; the multiple-inheritance script classes give its address and steps but not the addresses of its null text and its source's format");
void InitSubRecordFromRate(Guest&, u32, float, float) {
  GUEST_LOG_ONCE(kWarning, "corvale: a state sub-record's rate set-up is a least form; the sub-record is unchanged");
}
void BlendSubRecord(Guest&, u32, u32, u32, u32, float) {
  GUEST_LOG_ONCE(kWarning, "corvale: a state sub-record's blend is a least form; the result sub-record is unchanged");
}


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(RefValueEvaluateObject, "asked for by the multiple-inheritance script classes' reference values; the element record helpers name RefValue::EvaluateObject but give neither its address nor its body");
GUEST_HOST_LEAST_FORM(InitSubRecordFromRate, "asked for by the element record helpers' blend state records; the script object model core names it but gives neither its address nor its body");
GUEST_HOST_LEAST_FORM(BlendSubRecord, "asked for by the element record helpers' blend state records; the script object model core names it but gives neither its address nor its body");

}  // namespace corvale::guest::script

// The action that the subtree walk runs for a flagged node: nothing done.
GUEST_NOT_TRANSLATED(0x821D5A48, "asked for by the element record helpers' subtree walk; they give its address and arguments, but no body");  // RunNodeAction

// The version-5 chunk body that the wrapper row runs first is not
// translated: it answers 0 (the wrapper then skips its chunk); the member at
// +32's sized step passes nothing.
GUEST_NOT_TRANSLATED(0x821D09F8, "asked for by the element record helpers' version-5 wrappers; they give its address and result, but no body");  // LoadVersion5Body
GUEST_NO_EFFECT(0x8219E1D8, "asked for by the element record helpers' sized loads; they give its address and that it opens and closes its own sized block, but no body");  // ReadSizedMemberAt32
