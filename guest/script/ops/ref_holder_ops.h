#pragma once

// Script ops built around a RefHolder and RefRecordE reference records: the
// holder op base and its three subclasses, the multi-mode op, the selection
// op with its slot-object forwarders, and the bit-number list text their
// describers use. Layouts are member tables; the describers are templates
// over the title texts they append, which only the title image names.
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/model/owned_refs.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

// The holder op base's vtable and the vtables of the records the holder ops
// build. No vtable is named for the RefRecordE members of these ops; they
// take the pair of the record a RefHolder embeds (with its ElementRef),
// which the other constructors of the same layout also store.
inline constexpr u32 kRefHolderOpVtable = guest::script::title::kRefHolderOpVtable;
inline constexpr u32 kRefRecordVtable = guest::script::title::kRefSlotVtable;
inline constexpr u32 kElementRefVtable = guest::script::title::kElementRefVtable;

inline constexpr u32 kSlotEvaluate = 13;
inline constexpr u32 kSlotDescribe = 14;

// The layouts (offsets from the object).
namespace layout {
inline constexpr u32 kHolder = 12;
inline constexpr u32 kHolderWord = 20;
inline constexpr u32 kHolderRecord = 24;
inline constexpr u32 kChild = 68;      // holder op base: tagged owned element
inline constexpr u32 kBaseFlag = 72;   // holder op base: flag byte
inline constexpr u32 kRecord = 76;     // subclasses: RefRecordE (or OwnedRef) at +76
inline constexpr u32 kScaleWord = 120;    // Class593
inline constexpr u32 kSecondRecord = 96;  // Class592
inline constexpr u32 kName = 120;         // Class594 ObjectName
inline constexpr u32 kNameChild = 160;    // Class594
inline constexpr u32 kNameFlag = 164;     // Class594
}  // namespace layout

// Vtables of one title's subclasses, which only the title image names.
struct HolderOpVtables {
  u32 class593 = 0;
  u32 class592 = 0;
  u32 class594 = 0;
};

// Title texts of the describers (NUL-terminated 8-bit texts in guest memory).
struct OpTexts {
  u32 label_arg = 0;       // the argument of the common label formats
  u32 none = 0;            // an operand without an owned element
  u32 separator = 0;
  u32 closing = 0;
  u32 empty = 0;
  u32 none_selected = 0;   // a selection mask of 0
  u32 number_format = 0;   // one "%d"-like argument
  u32 label_format = 0;    // the label format of Class593 (one text argument)
  u32 second_label = 0;    // Class592's second-record label (or EmptyText)
  u32 name_label = 0;      // Class594's label text
  u32 name_format = 0;     // name part: stored text and the element text
  u32 name_outer = 0;      // name part: wraps the formatted name
  u32 name_number = 0;     // FormatName: stored text and a number
  u32 absent_label = 0;    // Class589 modes 3, 15, 16 without an element
  u32 handle_format = 0;   // Class589 modes 8, 9: the handle's object name
  u32 handle_fallback = 0; // Class589 modes 8, 9: no live handle
  RefDescriptorTexts element_ref{};  // ElementRef::Describe's texts
  u32 mask_label_format = 0;  // Class195: the label before its selection (one text argument)
  u32 child_label = 0;        // Class195: the label of a second child with a selection
  u32 child_open = 0;         // Class195: around the second child's text
  u32 child_close = 0;
  u32 parameter_format = 0;        // Class266: label and parameter text
  u32 parameter_child_format = 0;  // Class266: label, parameter text and child text
  u32 kind_formats[4] = {};        // Class342: the format of kinds 0, 2 and 3 (index 1 unused)
  u32 kind1_label = 0;             // Class342 kind 1
  u32 kind1_child_format = 0;      // Class342 kind 1: a child's text
  u32 name_mode_format = 0;        // Class450 name mode 1 (the name as its argument)
  u32 name_mode_label = 0;         // Class450 name mode 2, before and after the child's text
  u32 name_mode_close = 0;
  u32 sub_kind_labels[5] = {};     // Class450 sub-kinds 4, 5, 3, 7 and any other
  u32 first_choice = 0;            // Class450 kinds 2 and 4 (and 3 alone)
  u32 second_choice = 0;
  u32 further_label = 0;           // Class450 kinds 4 and 7
  u32 four_format = 0;             // Class450: further label, choice, sub-kind label, operand text
  u32 one_format = 0;              // Class450 other kinds: the choice
  u32 array_format = 0;            // Class194: the handle's text and the flag text
  u32 flag_text = 0;               // Class194 with its flag byte set
  u32 array_end = 0;               // Class194 whose first array entry is empty
};

// Class591, the holder op base.
u32 HolderOpConstruct(Guest& g, u32 object, u32 owner);
void HolderOpLoadSized(Guest& g, u32 object, u32 stream);
u32 HolderOpLoad(Guest& g, u32 object, u32 stream, u32 heap);
u32 HolderOpDestroyAndFree(Guest& g, u32 object, u32 flags);
void HolderOpDestroyBody(Guest& g, u32 object);

// Class593.
u32 Class593Construct(Guest& g, u32 object, u32 owner, u32 vtable);
void Class593LoadSized(Guest& g, u32 object, u32 stream);
u32 Class593Load(Guest& g, u32 object, u32 stream, u32 heap);
void Class593VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class593DestroyBody(Guest& g, u32 object);
u32 Class593DestroyAndFree(Guest& g, u32 object, u32 flags);
void Class593Describe(Guest& g, u32 object, u32 text, const OpTexts& t);
// The child's value (the default float without one) times the scale integer,
// rounded to single precision and truncated with saturation.
u32 Class593EvaluateScaledInt(Guest& g, u32 result, u32 object, u32 scale_int_word);

// Class592.
u32 Class592Construct(Guest& g, u32 object, u32 owner, u32 vtable);
void Class592LoadSized(Guest& g, u32 object, u32 stream);
u32 Class592Load(Guest& g, u32 object, u32 stream, u32 heap);
void Class592DestroyBody(Guest& g, u32 object);
u32 Class592DestroyAndFree(Guest& g, u32 object, u32 flags);
void Class592VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class592Describe(Guest& g, u32 object, u32 text, const OpTexts& t);

// Class594.
u32 Class594Construct(Guest& g, u32 object, u32 owner, u32 vtable);
void Class594LoadSized(Guest& g, u32 object, u32 stream);
u32 Class594Load(Guest& g, u32 object, u32 stream, u32 heap);
void Class594VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class594DestroyBody(Guest& g, u32 object);
u32 Class594DestroyAndFree(Guest& g, u32 object, u32 flags);
void Class594FormatName(Guest& g, u32 object, u32 name, const OpTexts& t);
void Class594DescribeName(Guest& g, u32 object, u32 text, const OpTexts& t);
void Class594Describe(Guest& g, u32 object, u32 text, const OpTexts& t);

// Class589, the multi-mode op.
u32 Class589Construct(Guest& g, u32 object, u32 owner, u32 vtable);
void Class589LoadSized(Guest& g, u32 object, u32 stream);
u32 Class589Load(Guest& g, u32 object, u32 stream, u32 heap);
void Class589VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class589DestroyBody(Guest& g, u32 object);
u32 Class589DestroyAndFree(Guest& g, u32 object, u32 flags);
void Class589Describe(Guest& g, u32 object, u32 text, const OpTexts& t);

template <const OpTexts& T>
void Class589DescribeWith(Guest& g, u32 object, u32 text) { Class589Describe(g, object, text, T); }
template <u32 Vtable>
u32 Class589ConstructWith(Guest& g, u32 object, u32 owner) { return Class589Construct(g, object, owner, Vtable); }

// Class195, the selection op.
u32 Class195Construct(Guest& g, u32 object, u32 owner, u32 vtable);
u32 Class195Load(Guest& g, u32 object, u32 stream, u32 heap);
void Class195VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class195DestroyBody(Guest& g, u32 object);
u32 Class195DestroyAndFree(Guest& g, u32 object, u32 flags);
void Class195Describe(Guest& g, u32 object, u32 text, const OpTexts& t);

template <const OpTexts& T>
void Class195DescribeWith(Guest& g, u32 object, u32 text) { Class195Describe(g, object, text, T); }
template <u32 Vtable>
u32 Class195ConstructWith(Guest& g, u32 object, u32 owner) { return Class195Construct(g, object, owner, Vtable); }

// Class266, the op with a reference record, a word, an ElementRef parameter
// and one child element (its constructor is the element block's, at its
// address).
void Class266LoadSized(Guest& g, u32 object, u32 stream);
u32 Class266Load(Guest& g, u32 object, u32 stream, u32 heap);
void Class266VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class266DestroyBody(Guest& g, u32 object);
u32 Class266DestroyAndFree(Guest& g, u32 object, u32 flags);
void Class266Describe(Guest& g, u32 object, u32 text, const OpTexts& t);

template <const OpTexts& T>
void Class266DescribeWith(Guest& g, u32 object, u32 text) { Class266Describe(g, object, text, T); }

// Class342, the op with a kind word, two records, a name and five children.
u32 Class342Construct(Guest& g, u32 object, u32 owner, u32 vtable);
void Class342LoadSized(Guest& g, u32 object, u32 stream);
u32 Class342Load(Guest& g, u32 object, u32 stream, u32 heap);
void Class342VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class342DestroyBody(Guest& g, u32 object);
u32 Class342DestroyAndFree(Guest& g, u32 object, u32 flags);
void Class342FormatName(Guest& g, u32 object, u32 name, const OpTexts& t);
void Class342DescribeName(Guest& g, u32 object, u32 text, const OpTexts& t);
void Class342Describe(Guest& g, u32 object, u32 text, const OpTexts& t);

template <const OpTexts& T>
void Class342DescribeWith(Guest& g, u32 object, u32 text) { Class342Describe(g, object, text, T); }
template <const OpTexts& T>
void Class342FormatNameWith(Guest& g, u32 object, u32 name) { Class342FormatName(g, object, name, T); }
template <u32 Vtable>
u32 Class342ConstructWith(Guest& g, u32 object, u32 owner) { return Class342Construct(g, object, owner, Vtable); }

// Class450, the largest op: three kind words, two names, two reference
// records and eight child elements.
u32 Class450Construct(Guest& g, u32 object, u32 owner, u32 vtable);
void Class450LoadSized(Guest& g, u32 object, u32 stream);
void Class450VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class450DestroyBody(Guest& g, u32 object);
u32 Class450DestroyAndFree(Guest& g, u32 object, u32 flags);
void Class450Describe(Guest& g, u32 object, u32 text, const OpTexts& t);

template <const OpTexts& T>
void Class450DescribeWith(Guest& g, u32 object, u32 text) { Class450Describe(g, object, text, T); }
template <u32 Vtable>
u32 Class450ConstructWith(Guest& g, u32 object, u32 owner) { return Class450Construct(g, object, owner, Vtable); }

// Class354, the loadable value with an object reference (+120) and a word
// (+124): its versioned load and its deleting destructor.
u32 Class354Load(Guest& g, u32 object, u32 stream, u32 heap);
u32 Class354DestroyAndFree(Guest& g, u32 object, u32 flags, u32 vtable);

// Class194, the op with an object handle, a child, an array of exactly four
// owned elements and an owning slot (its constructor and destructor body are
// the element classes', at their addresses).
u32 Class194Create(Guest& g, u32 heap, u32 owner);
void Class194LoadSized(Guest& g, u32 object, u32 stream);
u32 Class194Load(Guest& g, u32 object, u32 stream, u32 heap);
u32 Class194DestroyAndFree(Guest& g, u32 object, u32 flags);
void Class194Describe(Guest& g, u32 object, u32 text, const OpTexts& t, const ElementArrayTexts& array_texts);

template <const OpTexts& T, const ElementArrayTexts& A>
void Class194DescribeWith(Guest& g, u32 object, u32 text) { Class194Describe(g, object, text, T, A); }

template <u32 Vtable>
u32 Class354DestroyAndFreeWith(Guest& g, u32 object, u32 flags) { return Class354DestroyAndFree(g, object, flags, Vtable); }

// The name part of a describe text: `format` over the stored text and the
// child's one-line text (EmptyText without a child) into a local text, then
// appended through `outer`. Every local holds at most 255 characters.
void DescribeStoredName(Guest& g, u32 stored, u32 child, u32 text, u32 format, u32 outer, u32 empty);

// Shared pieces.
// A deleting destructor: the destructor body, then ObjectFree when bit 0 of
// the flags is set.
u32 DestroyThenFree(Guest& g, u32 object, u32 flags, void (*body)(Guest&, u32));
// Fills `local` (a local text of 256 bytes) from what `fill` writes into a
// staging text, which a describer fills without a bound: at most the 255
// characters of a local text.
template <class Fill>
void FillLocalText(Guest& g, u32 local, Fill fill) {
  GuestFrame frame(g, describe::kDescribeStaging);
  const u32 staging = frame.Locals();
  g.Write<u8>(staging, 0);
  fill(staging);
  g.Write<u8>(staging + describe::kDescribeStaging - 1, 0);
  describe::CopyBounded(g, local, staging);
}

// An element word's value: its Evaluate (slot 13) when it owns an element,
// else the default float.
float OwnedValue(Guest& g, u32 element);
// ObjectName::Format of a name from a number and a stored text through a
// title format, or (no child) of the stored text alone as a format without
// arguments would come out ("%%" gives "%", no argument read). Answers what
// the name store answers.
u32 FormatNameWithNumber(Guest& g, u32 name, u32 stored, u32 child, u32 format);
// The numbers (from 1) of the set bits of the word at `mask`, in increasing
// order, with the separator between them, into `text` (overwritten; at most
// the 255 characters of a local text, which 32 numbers always fit).
void FormatBitNumberList(Guest& g, u32 mask, u32 text, const OpTexts& t);

template <const OpTexts& T>
void Class593DescribeWith(Guest& g, u32 object, u32 text) { Class593Describe(g, object, text, T); }
template <const OpTexts& T>
void Class592DescribeWith(Guest& g, u32 object, u32 text) { Class592Describe(g, object, text, T); }
template <const OpTexts& T>
void Class594DescribeWith(Guest& g, u32 object, u32 text) { Class594Describe(g, object, text, T); }
template <const OpTexts& T>
void Class594FormatNameWith(Guest& g, u32 object, u32 name) { Class594FormatName(g, object, name, T); }
template <const OpTexts& T>
void FormatBitNumberListWith(Guest& g, u32 mask, u32 text) { FormatBitNumberList(g, mask, text, T); }
template <u32 Vtable>
u32 Class593ConstructWith(Guest& g, u32 object, u32 owner) { return Class593Construct(g, object, owner, Vtable); }
template <u32 Vtable>
u32 Class592ConstructWith(Guest& g, u32 object, u32 owner) { return Class592Construct(g, object, owner, Vtable); }
template <u32 Vtable>
u32 Class594ConstructWith(Guest& g, u32 object, u32 owner) { return Class594Construct(g, object, owner, Vtable); }
template <u32 ScaleIntWord>
u32 Class593EvaluateScaledIntWith(Guest& g, u32 result, u32 object) {
  return Class593EvaluateScaledInt(g, result, object, ScaleIntWord);
}

}  // namespace corvale::guest::script::ops
