// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x8222AFB0);
GUEST_NOT_TRANSLATED(0x82235B28);

// The platform front end's queries and steps that the session services and
// the classes beside them reach: the two pass tests log once and answer 0;
// touching a buffer record and a draw's follow-up name no effect.
GUEST_NOT_TRANSLATED(0x820E0C38);  // PartInPass1
GUEST_NOT_TRANSLATED(0x820E0BB8);  // PartInPass2
GUEST_NO_EFFECT(0x820DE6F0);       // TouchBufferRecord
GUEST_NO_EFFECT(0x820DE818);       // DrawFollowUp

// The renderer's queries that the session services reach.
GUEST_NOT_TRANSLATED(0x820D3A78);  // FindBoneByName
GUEST_NOT_TRANSLATED(0x820D8EF0);  // AddFaceRecord
GUEST_NOT_TRANSLATED(0x820D7E70);  // CheckDrawGate
GUEST_NOT_TRANSLATED(0x820D7D98);  // QueryAndFetchEntry

// The key-segment searches of a timeline's array triple and the vector-list
// query, until the spatial nodes and transform helpers are translated.
namespace corvale::guest::script {

// (timeline, time) and (timeline, key index) -> -1: no segment.
template <u32 Address>
s32 NoSegment(Guest&, u32) {
  least::NoteNotTranslated<Address>();
  return -1;
}
GUEST_FUNCTION(0x820B93B8, NoSegment<0x820B93B8>);  // ArrayTriple::FindSegment
GUEST_FUNCTION(0x820B9520, NoSegment<0x820B9520>);  // ArrayTriple::SegmentOfKey

// (out word, object, query point): no vector list is applied yet; the out
// word names no object.
void ApplyVectorList(Guest& g, u32 out, u32, u32) {
  least::NoteNotTranslated<0x820BBA30>();
  g.Write<u32>(out, 0);
}
GUEST_FUNCTION(0x820BBA30, ApplyVectorList);

}  // namespace corvale::guest::script

GUEST_NOT_TRANSLATED(0x820BF7E8);  // Class56 assignment: nothing copied
