#version 450
// Resolve data drawn at a raised resolution, one sample per scaled block:
// the top-left one, or the centre one with the flag. Each workgroup writes
// one block of 1024 destination pixels. The source is in the scaled resolve
// layout: guest units of 8 (1-byte pixels) or 16 bytes, each stored as
// scale x * scale y host units ordered by host column group, then host row.
layout(local_size_x = 32, local_size_y = 32, local_size_z = 1) in;
layout(set = 0, binding = 0) readonly buffer XeSource { uint xe_source[]; };
layout(set = 0, binding = 1) writeonly buffer XeDest { uint xe_dest[]; };
layout(push_constant) uniform XeResolveDownscale {
  uint scale_x;
  uint scale_y;
  uint bytes_per_pixel_log2;
  uint block_count;
  uint source_offset;
  uint center;
};

shared uint gathered[1024];

void main() {
  uint w = gl_WorkGroupID.x;
  uint i = gl_LocalInvocationID.y * 32u + gl_LocalInvocationID.x;
  uint b = 1u << bytes_per_pixel_log2;
  uint s = scale_x * scale_y;
  bool centered = center != 0u && s > 1u;
  uint sample_x = centered ? scale_x >> 1u : 0u;
  uint sample_y = centered ? scale_y >> 1u : 0u;
  uint unit_bytes = b == 1u ? 8u : 16u;
  uint g = unit_bytes >> bytes_per_pixel_log2;
  uint pixel = w * 1024u + i;
  uint host_column = (pixel % g) * scale_x + sample_x;
  uint source = source_offset + (pixel / g) * unit_bytes * s +
                (((host_column / g) * scale_y + sample_y) * g + host_column % g) * b;
  bool in_range = w < block_count;
  if (b >= 4u) {
    if (!in_range) {
      return;
    }
    uint destination = (w * 1024u * b + i * b) >> 2u;
    xe_dest[destination] = xe_source[source >> 2u];
    if (b == 8u) {
      xe_dest[destination + 1u] = xe_source[(source >> 2u) + 1u];
    }
    return;
  }
  // 1- and 2-byte pixels are gathered into whole words first; every
  // invocation of the group reaches the barriers.
  uint value = in_range ? (xe_source[source >> 2u] >> (8u * (source & 3u))) & ((1u << (8u * b)) - 1u) : 0u;
  uint pixels_per_word = 4u >> bytes_per_pixel_log2;
  uint first = i - i % pixels_per_word;
  uint shift = b == 1u ? 8u * (i & 3u) : 16u * (i & 1u);
  if (i == first) {
    gathered[first] = value;
  }
  barrier();
  if (i != first) {
    atomicOr(gathered[first], value << shift);
  }
  barrier();
  if (in_range && i == first) {
    xe_dest[b == 1u ? w * 256u + i / 4u : w * 512u + i / 2u] = gathered[first];
  }
}
