#pragma once
// The triangle contact set (four lists of at most 32 contacts) and the
// segment probes that keep their contacts in one.
#include "guest/kit/kit.h"
#include "guest/world/collision_volumes.h"

namespace corvale::guest::world {

// Four lists of contacts (the probe hit record), each with its count. The
// first 0x60 bytes belong to the set's owner: a probe keeps its last matrix
// there, a sweep step its working position and amount.
struct TriangleContactSet {
  static constexpr u32 kCapacity = 32, kListCount = 4;
  be<float> owner_vector[4];
  be<float> owner_value;
  u8 owner_14[12];
  be<float> owner_matrix[16];
  collision::ProbeHitRecord lists[kListCount][kCapacity];
  be<s32> counts[kListCount];
};
GUEST_SIZE(TriangleContactSet, 0x4870);
GUEST_OFFSET(TriangleContactSet, owner_value, 0x10);
GUEST_OFFSET(TriangleContactSet, owner_matrix, 0x20);
GUEST_OFFSET(TriangleContactSet, lists, 0x60);
GUEST_OFFSET(TriangleContactSet, counts, 0x4860);

// A segment: start, end, direction, f32 length.
struct ProbeSegment {
  be<float> start[4];
  be<float> end[4];
  be<float> direction[4];
  be<float> length;
  u8 unused_52[12];
};
GUEST_SIZE(ProbeSegment, 64);
GUEST_OFFSET(ProbeSegment, direction, 32);
GUEST_OFFSET(ProbeSegment, length, 48);

// A segment probe: its own segment, the segment in the last matrix's frame
// and its contact set. The cast leaves its result in the own segment's last
// two fields: the result vector where the direction lies (+0x90) and the
// result distance where the length lies (+0xa0); the carry-over reads them
// so.
struct SegmentProbe {
  u8 unused_0[0x70];
  ProbeSegment own_segment;
  ProbeSegment frame_segment;
  be<float> saved_vector[4];
  TriangleContactSet contacts;
  u8 unused_4970[0x10];
};
GUEST_OFFSET(SegmentProbe, own_segment, 0x70);
GUEST_OFFSET(SegmentProbe, frame_segment, 0xB0);
GUEST_OFFSET(SegmentProbe, saved_vector, 0xF0);
GUEST_OFFSET(SegmentProbe, contacts, 0x100);
GUEST_SIZE(SegmentProbe, 0x4980);

// One stored start point.
struct SingleProbe {
  SegmentProbe probe;
  be<float> start[4];
  be<float> local_start[4];
};
GUEST_OFFSET(SingleProbe, start, 0x4980);
GUEST_OFFSET(SingleProbe, local_start, 0x4990);

// Up to four stored points, each with a parallel segment.
struct MultiProbe {
  static constexpr s32 kPoints = 4;
  SegmentProbe probe;
  be<s32> count;
  u8 unused_4984[0x3C];
  be<float> sources[kPoints][4];
  be<float> local[kPoints][4];
  ProbeSegment segments[kPoints];
};
GUEST_OFFSET(MultiProbe, count, 0x4980);
GUEST_OFFSET(MultiProbe, sources, 0x49C0);
GUEST_OFFSET(MultiProbe, local, 0x4A00);
GUEST_OFFSET(MultiProbe, segments, 0x4A40);

// Copies a contact's first 0x84 bytes (bound in the title as its own routine).
void CopyTriangleContact(Guest& g, u32 destination, u32 source);

}  // namespace corvale::guest::world
