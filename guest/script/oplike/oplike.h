#pragma once

// The op-like script classes of this folder: script ops assembled from a
// reference slot at +12 and further reference records, owned elements,
// words and vectors. Routines with a guest address are bound there; the
// others are host functions of the same form, for the callers that reach
// them through the classes' vtables once those are known.
#include "guest/kit/kit.h"
#include "guest/script/model/owned_refs.h"
#include "guest/script/ops/ref_holder_ops.h"

namespace corvale::guest::script::oplike {

// The deleting destructor (op, flags) over a class's destructor body: the
// body, then the op freed when bit 0 of the flags is set; answers the op.
template <const auto& Body>
u32 DeleteThrough(Guest& g, u32 op, u32 flags) {
  return ops::DestroyThenFree(g, op, flags, [](Guest& g, u32 op) { g.Call(Body, op); });
}

// Texts of a describe that chooses by its mode word: mode 0 appends
// `record_format` with the record's text, mode 1 appends `mode_one_text`.
struct ModeTexts {
  u32 record_format = 0;
  u32 mode_one_text = 0;
};

// Class128: a reference slot at +12 and nothing else.
u32 Class128Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class128VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 Class128Delete(Guest& g, u32 op, u32 flags);

// Class328 and Class329: the slot, a mode word at +56, a typed reference
// record at +60; Class329 adds an ElementRef at +80.
u32 Class328Load(Guest& g, u32 op, u32 stream, u32 heap);
u32 Class329Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class328Describe(Guest& g, u32 op, u32 text, const ModeTexts& texts);
u32 Class328Assign(Guest& g, u32 op, u32 source);
void Class329LoadSized(Guest& g, u32 op, u32 stream);
void Class329VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

// Class393: the slot, an owned element at +56, a vector at +64, a flag byte
// at +80.
void Class393LoadSized(Guest& g, u32 op, u32 stream);
u32 Class393Load(Guest& g, u32 op, u32 stream, u32 heap);

// ClassFD70105E: a mode word at +12, the slot at +16, an owned element at +60.
u32 ClassFD70105EDelete(Guest& g, u32 op, u32 flags);

// Class0B06E774 and Class283: the slot, an ElementRef at +56, a word at +80,
// a target handle at +84, a second slot at +88 and a text at +132;
// Class0B06E774 adds an owned element at +172.
void Class0B06E774VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 Class0B06E774Assign(Guest& g, u32 op, u32 source);
void Class283VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 Class283Assign(Guest& g, u32 op, u32 source);
void Class283DestroyBody(Guest& g, u32 op);
u32 Class283Delete(Guest& g, u32 op, u32 flags);
void Class283LoadSized(Guest& g, u32 op, u32 stream);

// Class205's versioned load (version 4 only).
u32 Class205Load(Guest& g, u32 op, u32 stream, u32 heap);

// Class345's store (op, target holder, value, compare value) -> 1 when the
// set flag and equal values store nothing, else 0; Class346's list-head
// setter (op, unused, value); Class192's array entry getter (op, index).
u32 Class345Store(Guest& g, u32 op, u32 holder, u32 value, u32 compare);
void Class346SetListHead(Guest& g, u32 op, u32 unused, u32 value);
u32 Class192Entry(Guest& g, u32 op, s32 index);

// ---------------------------------------------------------------------------
// Target-set ops: Class343 (base of Class345 and Class346) and Class310.
// Their describe texts are title strings the caller names.

// A handle list: the opening text, the first entry's format, the join
// formats of mode 1 and of every other mode (each takes the entry's object
// path), the closing text.
struct HandleListTexts {
  u32 open = 0;
  u32 first_format = 0;
  u32 join_format = 0;
  u32 join_mode1_format = 0;
  u32 close = 0;
};

// The texts of the Class343 describe: the label format (the label), the
// slot formats for a set and a clear flag word (the slot's text), the flag
// format and the marker format (both take the marker), the list, the
// reference text of mode 2 and the closing text.
struct TargetSetTexts {
  u32 marker = 0;
  u32 label_format = 0;
  u32 slot_set_format = 0;
  u32 slot_clear_format = 0;
  u32 flag_format = 0;
  u32 marker_format = 0;
  HandleListTexts list{};
  u32 reference_text = 0;
  u32 closing = 0;
};
struct Class345Texts {
  u32 format = 0;  // takes the marker
  u32 label = 0;
  TargetSetTexts set{};
};
struct Class346Texts {
  u32 label = 0;
  TargetSetTexts set{};
};
// Class310: its label, the marker and separator, the list, the reference
// text, the slot-list format (one text: the slot numbers or the all text),
// the owned-element text and the null text, the fallback format (takes the
// marker), the closing text, and the texts of the slot numbers.
struct Class310Texts {
  u32 label = 0;
  u32 marker = 0;
  u32 separator = 0;
  HandleListTexts list{};
  u32 reference_text = 0;
  u32 slot_list_format = 0;
  u32 all = 0;
  u32 element_text = 0;
  u32 null_text = 0;
  u32 fallback_format = 0;
  u32 closing = 0;
  ops::OpTexts bits{};  // separator, none_selected, empty and number_format of the slot numbers
};

void Class343VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
// (op, text, label, flag byte): the describe of the Class343 layout.
void DescribeTargetSet(Guest& g, u32 op, u32 text, u32 label, bool flag, const TargetSetTexts& t);
void Class345Describe(Guest& g, u32 op, u32 text, const Class345Texts& t);
void Class346Describe(Guest& g, u32 op, u32 text, const Class346Texts& t);
void Class346VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class310Describe(Guest& g, u32 op, u32 text, const Class310Texts& t);
u32 Class310Delete(Guest& g, u32 op, u32 flags);

// ---------------------------------------------------------------------------
// Class125 and Class220.

// Class125's texts: the short text (bit 3 of +12), the record format (one
// text), the second text (a non-empty list) and the closing text.
struct Class125Texts {
  u32 short_text = 0;
  u32 record_format = 0;
  u32 second_text = 0;
  u32 closing = 0;
};
void Class125Describe(Guest& g, u32 op, u32 text, const Class125Texts& t);
void Class125VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 Class125Assign(Guest& g, u32 op, u32 source);
void Class220VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 Class220Assign(Guest& g, u32 op, u32 source);

// ---------------------------------------------------------------------------
// Class193 and Class268.

// Class193's texts: the record format (one text), the second text, the null
// text and the closing text.
struct Class193Texts {
  u32 record_format = 0;
  u32 second_text = 0;
  u32 null_text = 0;
  u32 closing = 0;
};
void Class193Describe(Guest& g, u32 op, u32 text, const Class193Texts& t);
void Class193VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class268LoadSized(Guest& g, u32 op, u32 stream);
void Class268VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class268DestroyBody(Guest& g, u32 op);
u32 Class268Delete(Guest& g, u32 op, u32 flags);
// Class192, Class267 and Class768: the slot, an ElementRef at +56, owned
// elements; Class192 and Class267 own four element entries. The entry
// accessors answer 0 and store nothing outside the array's count.
u32 Class192Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class192SetElement(Guest& g, u32 op, s32 index, u32 element);
void Class192VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 Class192Delete(Guest& g, u32 op, u32 flags);
u32 Class267Load(Guest& g, u32 op, u32 stream, u32 heap);
u32 Class267GetElement(Guest& g, u32 op, s32 index);
void Class267SetElement(Guest& g, u32 op, s32 index, u32 element);
void Class267DestroyBody(Guest& g, u32 op);
u32 Class267Delete(Guest& g, u32 op, u32 flags);
u32 Class267Assign(Guest& g, u32 op, u32 source);
u32 Class768Load(Guest& g, u32 op, u32 stream, u32 heap);
u32 Class768Delete(Guest& g, u32 op, u32 flags);

// Class507 (a word, two slots with the flag bytes 0, 0, 0, a text, an
// owned element) and Class332 (three words, two slots).
void Class507LoadSized(Guest& g, u32 op, u32 stream);
u32 Class507Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class507Describe(Guest& g, u32 op, u32 text);
void Class507VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class507DestroyBody(Guest& g, u32 op);
u32 Class507Delete(Guest& g, u32 op, u32 flags);
void Class332LoadSized(Guest& g, u32 op, u32 stream);
void Class332Describe(Guest& g, u32 op, u32 text);
u32 Class332Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class332VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 Class332Delete(Guest& g, u32 op, u32 flags);
// Class269's creator (heap, owner) -> the 24-byte object or 0.
u32 Class269Create(Guest& g, u32 heap, u32 owner);

// Class335 (a mode word, the slot at +16, a typed reference record, four
// owned elements, a flag byte) and Class472 (two slots, a value word, a mode
// word, a typed reference record, a text).
void Class335LoadSized(Guest& g, u32 op, u32 stream);
u32 Class335Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class335Describe(Guest& g, u32 op, u32 text);
void Class335VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class335DestroyBody(Guest& g, u32 op);
u32 Class335Delete(Guest& g, u32 op, u32 flags);
u32 Class335Assign(Guest& g, u32 op, u32 source);
// Class472's two formats: mode 0 (value word, slot text, stored text) and
// mode 1 (value word, record text).
struct Class472Texts {
  u32 slot_format = 0;
  u32 record_format = 0;
};
void Class472Describe(Guest& g, u32 op, u32 text, const Class472Texts& texts);
void Class472LoadSized(Guest& g, u32 op, u32 stream);
u32 Class472Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class472DestroyBody(Guest& g, u32 op);
u32 Class472Delete(Guest& g, u32 op, u32 flags);

// Methods of op classes kept elsewhere.
u32 Class448Delete(Guest& g, u32 op, u32 flags);
u32 Class529Delete(Guest& g, u32 op, u32 flags);
void Class118DescribeListPosition(Guest& g, u32 element, u32 text);
// Class115's texts: the name format (one text), the closing texts after its
// element block's texts, and the block's own texts.
struct Class115Texts {
  u32 name_format = 0;
  u32 separator = 0;
  u32 closing = 0;
  ElementArrayTexts array{};
};
void Class115Describe(Guest& g, u32 op, u32 text, const Class115Texts& texts);
float Class385Evaluate(Guest& g, u32 op);
// The type-query entries of Class118, Class115, Class178, Class394, Class499
// and Class291: the class's descriptor from its getter.
u32 Class118TypeOf(Guest& g, u32 object);
u32 Class115TypeOf(Guest& g, u32 object);
u32 Class178TypeOf(Guest& g, u32 object);
u32 Class394TypeOf(Guest& g, u32 object);
u32 Class499TypeOf(Guest& g, u32 object);
u32 Class291TypeOf(Guest& g, u32 object);
void Class671CopyFrom(Guest& g, u32 object, u32 source);

// ---------------------------------------------------------------------------
// Class285 (a slot, an ElementRef, a switch byte) and Class308 (a selector
// over an owned element, a second slot and a typed record, and three more
// owned elements). Their own texts are title strings the caller names.
struct Class285Texts {
  u32 first = 0;   // before the ElementRef's text (switch clear)
  u32 second = 0;  // the whole tail with the switch set
};
u32 Class285Construct(Guest& g, u32 op, u32 owner);
u32 Class285Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class285VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class285Describe(Guest& g, u32 op, u32 text, const Class285Texts& t);
struct Class308Texts {
  u32 label = 0;
  u32 none = 0;  // an owned element that is not there
};
u32 Class308Construct(Guest& g, u32 op, u32 owner);
u32 Class308Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class308Describe(Guest& g, u32 op, u32 text, const Class308Texts& t);

// Class224: the texts of its describe by the two modes.
struct Class224Texts {
  u32 marker_format = 0;  // takes the common lead text
  u32 common_lead = 0;
  u32 label = 0;
  u32 separator = 0;
  u32 mode_formats[4] = {};  // 0: choice word; 1: choice word, record text; 2 and 3: slot text
  u32 choice_owned = 0;
  u32 choice_none = 0;
  u32 second_lead = 0;
  u32 second_fallback = 0;
  u32 second_mode3 = 0;
  u32 tail_lead = 0;
  u32 tail_trail = 0;
  u32 closing = 0;
};
u32 Class224Construct(Guest& g, u32 op, u32 owner);
void Class224LoadSized(Guest& g, u32 op, u32 stream);
u32 Class224Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class224VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class224DestroyBody(Guest& g, u32 op);
u32 Class224Delete(Guest& g, u32 op, u32 flags);
u32 Class224Assign(Guest& g, u32 op, u32 source);
// A text parameter's resolution into a 40-byte name is FormatNameWithIndex,
// its description DescribeNamedMember (named_element_text.cpp).
void Class224Describe(Guest& g, u32 op, u32 text, const Class224Texts& t);

// Class796 and the camera stack's colour fades (stack, packed colour, ticks).
struct Class796Texts {
  u32 head_format = 0;  // label, filler
  u32 label = 0;
  u32 filler = 0;
  u32 handle0_format = 0;  // a name
  u32 colour_format = 0;   // the packed colour
  u32 separator = 0;
  u32 handle_format = 0;  // kinds 7 and 12: a name
  u32 null_text = 0;
  u32 default_name = 0;
  u32 closing = 0;
};
u32 Class796Construct(Guest& g, u32 op, u32 owner);
u32 Class796Load(Guest& g, u32 op, u32 stream, u32 heap);
u32 Class796Assign(Guest& g, u32 op, u32 source);
u32 Class796Delete(Guest& g, u32 op, u32 flags);
void Class796Describe(Guest& g, u32 op, u32 text, const Class796Texts& t);
void CameraStackFadeColourA(Guest& g, u32 stack, u32 colour, s32 ticks);
void CameraStackFadeColourB(Guest& g, u32 stack, u32 colour, s32 ticks);
void CameraStackFadeColourC(Guest& g, u32 stack, u32 colour, s32 ticks);
void CameraStackFadeColourD(Guest& g, u32 stack, u32 colour, s32 ticks);
void CameraStackFadeColourWithAlpha(Guest& g, u32 stack, u32 colour, s32 ticks);

// Class714 and Class645.
struct Class714Texts {
  u32 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;  // the formats A to H and the texts F and G
  u32 filler = 0;
  u32 default_name = 0;
  u32 closing = 0;
};
u32 Class714Construct(Guest& g, u32 op, u32 owner);
void Class714LoadSized(Guest& g, u32 op, u32 stream);
u32 Class714Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class714Describe(Guest& g, u32 op, u32 text, const Class714Texts& t);
void Class714DestroyBody(Guest& g, u32 op);
u32 Class714Delete(Guest& g, u32 op, u32 flags);
struct Class645Texts {
  u32 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;  // the head formats A, B and the body formats C to F
  u32 on24 = 0, on25 = 0, off = 0;
  u32 null_text = 0;
  u32 placeholder = 0;
  u32 filler = 0;
  ops::OpTexts bits{};  // the bit list's separator, none text and number format
};
u32 Class645Construct(Guest& g, u32 op, u32 owner);
u32 Class645Load(Guest& g, u32 op, u32 stream, u32 heap, u32 obsolete_record_vtable);
void Class645VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class645DestroyBody(Guest& g, u32 op);
u32 Class645Delete(Guest& g, u32 op, u32 flags);
void Class645Describe(Guest& g, u32 op, u32 text, const Class645Texts& t);

// Class113.
u32 Class113Construct(Guest& g, u32 op, u32 owner);
void Class113GetColour(Guest& g, u32 result, u32 op);
void Class113LoadSized(Guest& g, u32 op, u32 stream);
void Class113VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

// Class448's node value (op, Class226 target) and Class180's evaluation.
void Class448ApplyToNode(Guest& g, u32 op, u32 target);
float Class180Evaluate(Guest& g, u32 op);

// Class187, the owner-attached element, with the parent class's loads and
// update, which have no known address: least forms (the sized load passes
// nothing, the versioned load refuses, the update does nothing).
void Class185LoadSized(Guest& g, u32 element, u32 stream);
u32 Class185Load(Guest& g, u32 element, u32 stream, u32 heap);
void Class185Update(Guest& g, u32 element, u32 elapsed);
// The most nodes of a slot object's chain that one placement update walks.
inline constexpr u32 kChainNodeCap = 30000;
u32 Class187Delete(Guest& g, u32 element, u32 flags);
void Class187LoadSized(Guest& g, u32 element, u32 stream);
u32 Class187Load(Guest& g, u32 element, u32 stream, u32 heap);
void Class187BindToOwner(Guest& g, u32 element);
void Class187Update(Guest& g, u32 element, u32 elapsed);
void Class187UpdatePlacement(Guest& g, u32 element, u32 argument);

}  // namespace corvale::guest::script::oplike
