#pragma once

// Declarations of the routines that the element model's own code calls by
// name and that no other folder declares.
#include "guest/core/objects.h"
#include "guest/kit/routine.h"

namespace corvale::guest::script::model::routine {

// (text reference record) -> the text it names: the table entry's text, a
// default text or the record's own literal, or 0.
GUEST_ROUTINE(TextRefGetText, 0x8219C750, u32(u32));

// The base constructor of the tracked element class built at 0x821D3658,
// taking (object, owner) as the creators call it.
GUEST_ROUTINE(TrackedElementBConstruct, 0x821D3470, u32(u32, u32));

// (slot-table object, key, evaluation record, parameter record) -> float:
// the entries of the object's target but the key's own, then its target
// query.
GUEST_ROUTINE(ForEachTargetEntry, 0x821D4998, float(u32, u32, u32, u32));
// (node, a, b, mode bits) -> 1 when the flagged node was processed; and
// (object, value): the first value of the object's pair.
GUEST_ROUTINE(MarkAndVisitSubtree, 0x821D5CA0, u32(u32, u32, u32, u32));
GUEST_ROUTINE(SetFirstOfPair, 0x82167A08, void(u32, float));
// (object, distance): +48 placed behind +16 along the angles +64/+68 (a
// camera entry's follow of its target).
GUEST_ROUTINE(PlaceBehindAlongAngles, 0x821684D0, void(u32, float));
// (record, parent chunk reader): the flag-pair reference record's versioned
// chunk, also the slot records' older-form body.
GUEST_ROUTINE(FlagPairRefBLoadVersioned, 0x8219E578, void(u32, u32));

// (array slot, bit stream): the byte and 16-bit array readers of the
// compact bit-stream form.
GUEST_ROUTINE(ByteArrayReadBits, 0x821CB788, void(u32, Ptr<::corvale::guest::core::BitStream>));
GUEST_ROUTINE(S16ArrayReadBits, 0x821CB9C8, void(u32, Ptr<::corvale::guest::core::BitStream>));

// (destination, source): Class261's field copy, and the element-reference
// record's (ElementRef +8, words +32 and +36; returns the destination).
GUEST_ROUTINE(Class261Assign, 0x821BBF98, void(u32, u32));
GUEST_ROUTINE(ElementRefRecordAssign, 0x821B9D60, u32(u32, u32));
// ElementRef::Describe (reference, text, flag): appends the reference's text,
// then the element's one-line text after the separator, or the placeholder.
GUEST_ROUTINE(ElementRefDescribe, 0x821C7878, void(u32, u32, u32));
// (element array, text, separator pending): the array's entries and
// references (DescribeElementArray of this folder is its form over given
// texts); the answer is not read by the op describers.
GUEST_ROUTINE(DescribeElementArrayAt, 0x821CA820, u32(u32, u32, u8));
// (reference, text, separator pending, with label) -> 1 when the reference
// is set and was described, else 0 with nothing written.
GUEST_ROUTINE(DescribeElementRefIfSet, 0x821CA230, u32(u32, u32, u8, u8));

// Class266's constructor (object, owner) -> the object.
GUEST_ROUTINE(Class266Construct, 0x821D96D8, u32(u32, u32));

// (record, stream handle): a handle-and-flags record's chunk (three bytes and
// an object reference).
GUEST_ROUTINE(ReadByteTripleRecord, 0x8219D400, void(u32, u32));

}  // namespace corvale::guest::script::model::routine
