#pragma once

// Describers of two script ops that have no known guest address, and whose
// texts have none either: named host functions registered nowhere, each over
// its class's texts. A slot-14 body for a vtable is the template form over
// a texts record (bind one with GUEST_FUNCTION(address, Name<kTexts>) once
// the addresses are known).
//
// Class586's kind-selected description is not the one bound at 0x821EE1F0:
// that one reads the layout Class586's bound constructor, loads and copy
// build (+20..+28 owned members, a reference pair at +32), where the form
// here reads +20 as a handle, +24 as a name pair, +32 as an element word and
// +36 as a pointer. Run over such an object it would call through the
// reference record's vtable word, so it stays a named function.
#include "guest/kit/kit.h"

namespace corvale::guest::script::ops {

// Class586 in the kind form: +12 u32 kind (0..8), +16 handle (kinds 0 and
// 5), +20 handle (kinds 3 and 6), +24 two-word name pair (kind 1), +32
// element word, +36 pointer to the word that picks the suffix, +44 and +48
// sub-element words (kinds 4, 7 and 8).
struct Class586KindDescribeTexts {
  u32 label_format = 0;     // one argument: label_argument
  u32 label_argument = 0;
  u32 null_element = 0;     // the element text of a zero or tagged +32
  u32 named_format = 0;     // two text arguments: the target's name, the element text
  u32 separator = 0;        // between the sub-elements (a format without arguments), and the suffix
  u32 pair_tail_format = 0; // one text argument: the element text
  u32 null_sub_element = 0; // in place of a zero or tagged sub-element
  u32 second_suffix = 0;    // the suffix while the word behind +36 is 0
};

// (op, text): the label, the target part the kind picks, the suffix.
void DescribeClass586ByKind(Guest& g, u32 op, u32 text, const Class586KindDescribeTexts& texts);

template <const Class586KindDescribeTexts& T>
void Class586DescribeByKind(Guest& g, u32 op, u32 text) {
  DescribeClass586ByKind(g, op, text, T);
}

// The target-pair op: +12 mode (0 and 1 both targets, 3 neither, others
// the second only); the first target +16 (by element flag), +20 element
// word, +24 name pair of a Class101 object; the second +32, +36, +40 (a
// Class399 object); +48 and +52 the extra element words.
struct TargetPairOpDescribeTexts {
  u32 label_format = 0;  // one argument: label_argument
  u32 label_argument = 0;
  u32 part_format = 0;   // two text arguments
  u32 null_element = 0;  // a target by element whose word owns nothing
  u32 connective_a = 0;
  u32 connective_b = 0;
  u32 closing = 0;       // a format without arguments
  u32 line_end = 0;
};

// (op, text): the label, the targets the mode uses and the owned extra
// elements, each through the part format, the closing and the line end.
void DescribeTargetPairOp(Guest& g, u32 op, u32 text, const TargetPairOpDescribeTexts& texts);

template <const TargetPairOpDescribeTexts& T>
void TargetPairOpDescribe(Guest& g, u32 op, u32 text) {
  DescribeTargetPairOp(g, op, text, T);
}

}  // namespace corvale::guest::script::ops
