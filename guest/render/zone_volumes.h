#pragma once

// Zone volumes (a sphere, an oriented box or an oriented rectangle placed by
// a matrix) and the zone query whose segment is classified against them. A
// volume's link records (`objects::OwnerLink`) hang from `links`, with the
// link owner as their far owner.

#include <cstddef>

#include "guest/kit/guest.h"

namespace corvale::guest::render {

struct ZoneVolume {
  be<u32> vtable;
  be<u32> owner;
  be<u32> kind;      // 0 sphere, 1 box, 2 rectangle; others match nothing
  be<float> radius;  // sphere radius, and the radius of the bounding sphere
  be<float> extents[4];
  be<u32> ring_owner;  // owner of the ring through ring_previous/ring_next
  be<u32> link_owner;  // set while the link records hang from `links`
  be<u32> reserved40[2];
  be<float> rows[16];  // the local axes, then the position
  be<u32> owner_word;
  u8 flag;
  u8 layer;
  u8 pad118[2];
  be<u32> ring_previous;
  be<u32> ring_next;
  be<u32> links;  // head of the ring of link records
  be<u32> stamp;
  be<u32> reserved136[2];
};
GUEST_SIZE(ZoneVolume, 144);
GUEST_OFFSET(ZoneVolume, kind, 8);
GUEST_OFFSET(ZoneVolume, radius, 12);
GUEST_OFFSET(ZoneVolume, extents, 16);
GUEST_OFFSET(ZoneVolume, ring_owner, 32);
GUEST_OFFSET(ZoneVolume, link_owner, 36);
GUEST_OFFSET(ZoneVolume, rows, 48);
GUEST_OFFSET(ZoneVolume, owner_word, 112);
GUEST_OFFSET(ZoneVolume, flag, 116);
GUEST_OFFSET(ZoneVolume, layer, 117);
GUEST_OFFSET(ZoneVolume, ring_previous, 120);
GUEST_OFFSET(ZoneVolume, links, 128);
GUEST_OFFSET(ZoneVolume, stamp, 132);

// Each of the three lists of a zone query holds this many volumes.
inline constexpr u32 kZoneListCapacity = 32;

struct ZoneQuery {
  be<float> start[4];
  be<float> end[4];
  be<u32> flags;  // 0x1: both ends inside also lists as entered; 0x2: as left, not inside
  be<u32> layer_mask;
  be<u32> reserved40[2];
  be<float> bounds[4];
  be<float> ray[12];  // origin, direction, length
  be<u32> reserved112[16];
  be<u32> entered_count;
  be<u32> inside_count;
  be<u32> left_count;
  be<u32> entered[kZoneListCapacity];
  be<u32> inside[kZoneListCapacity];
  be<u32> left[kZoneListCapacity];
};
GUEST_SIZE(ZoneQuery, 572);
GUEST_OFFSET(ZoneQuery, end, 16);
GUEST_OFFSET(ZoneQuery, flags, 32);
GUEST_OFFSET(ZoneQuery, bounds, 48);
GUEST_OFFSET(ZoneQuery, ray, 64);
GUEST_OFFSET(ZoneQuery, entered_count, 176);
GUEST_OFFSET(ZoneQuery, inside_count, 180);
GUEST_OFFSET(ZoneQuery, left_count, 184);
GUEST_OFFSET(ZoneQuery, entered, 188);
GUEST_OFFSET(ZoneQuery, inside, 316);
GUEST_OFFSET(ZoneQuery, left, 444);

}  // namespace corvale::guest::render
