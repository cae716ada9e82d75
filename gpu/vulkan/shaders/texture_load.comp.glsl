#version 450
#extension GL_GOOGLE_include_directive : require
// Copies guest blocks of 2^BLOCK_LOG2 bytes from guest memory (tiled or
// linear, 2D or 3D, big-endian words in any of the four swap modes) into a
// linear host layout. Each thread converts 2^THREAD_LOG2 blocks of one row.
// With SCALED, from the resolution-scaled resolve buffer.

#ifndef BLOCK_LOG2
#define BLOCK_LOG2 2
#endif
#ifndef THREAD_LOG2
#define THREAD_LOG2 3
#endif

layout(local_size_x = 4, local_size_y = 32, local_size_z = 1) in;

#include "texture_load_common.glsl"


#define BLOCKS (1u << THREAD_LOG2)
#define BLOCK_BYTES (1u << BLOCK_LOG2)
#define OUT_WORDS ((BLOCKS * BLOCK_BYTES) / 4u)

void main() {
  const uvec3 id = gl_GlobalInvocationID;
  const uvec3 size = xe_texture_load_size_blocks;
  const uint x0 = id.x << THREAD_LOG2;
  if (!XeLoadThreadHasBlocks(x0)) {
    return;
  }
  const uint endian = XeLoadEndian();
  const uint dest = (xe_texture_load_host_offset + (id.z * size.y + id.y) * xe_texture_load_host_pitch +
                     (x0 << BLOCK_LOG2)) >> 4u;
#if BLOCK_LOG2 >= 1
  // Blocks of a 16-byte run are consecutive in guest memory too, tiled or
  // not, so each run is one 16-byte load. Threads at the end of a row load
  // whole runs too and zero the blocks past it, without a second code path:
  // shader compilers that run both sides of a branch pay for every path.
  const uint run_blocks = 16u >> BLOCK_LOG2;
  // With blocks of 4 bytes or more, the next run of the thread lies 16 bytes
  // on in linear rows and 32 bytes on in 2D and 3D tiles (past the odd row's
  // run): the thread's first block is aligned so that its runs share the
  // tile's other address bits. Other loads compute each run's address.
#if BLOCK_LOG2 >= 2 && !defined(SCALED)
  const uint step = (xe_texture_load_is_tiled_3d_endian_scale & 1u) == 0u ? 16u : 32u;
#endif
  const uint first = XeLoadBlockAddress(x0, id.y, id.z, BLOCK_LOG2);
  for (uint run = 0u; run < OUT_WORDS / 4u; ++run) {
    const uint run_x = x0 + run * run_blocks;
    // Runs wholly past the row read the thread's first run, which exists.
    uint address = first;
    if (run != 0u && run_x < size.x) {
#if BLOCK_LOG2 >= 2 && !defined(SCALED)
      address = first + run * step;
#else
      address = XeLoadBlockAddress(run_x, id.y, id.z, BLOCK_LOG2);
#endif
    }
    uvec4 v = XeSwap4(xe_texture_load_source_runs[address >> 4u], endian);
    // Bytes of the run that hold blocks inside the row, then kept per word.
    const uint valid_bytes = min(size.x - min(run_x, size.x), run_blocks) << BLOCK_LOG2;
    const uvec4 word_bytes = uvec4(clamp(ivec4(valid_bytes) - ivec4(0, 4, 8, 12), ivec4(0), ivec4(4)));
    // Shifts stay below 32 (a shift by the full width is undefined); whole
    // words take the full mask.
    const uvec4 keep = mix((uvec4(1u) << min(word_bytes * 8u, uvec4(31u))) - 1u, uvec4(0xFFFFFFFFu),
                           greaterThanEqual(word_bytes, uvec4(4u)));
    xe_texture_load_dest[dest + run] = v & keep;
  }
#else
  uint words[OUT_WORDS];
  for (uint i = 0u; i < OUT_WORDS; ++i) {
    words[i] = 0u;
  }
  for (uint i = 0u; i < BLOCKS; ++i) {
    const uint x = x0 + i;
    if (x >= size.x) {
      break;
    }
    const uint address = XeLoadBlockAddress(x, id.y, id.z, BLOCK_LOG2);
    const uint word = XeSwap(xe_texture_load_source[address >> 2u], endian);
    const uint value = (word >> ((address & 3u) * 8u)) & ((1u << (BLOCK_BYTES * 8u)) - 1u);
    const uint bit = i * BLOCK_BYTES * 8u;
    words[bit >> 5u] |= value << (bit & 31u);
  }
  for (uint i = 0u; i < OUT_WORDS / 4u; ++i) {
    xe_texture_load_dest[dest + i] =
        uvec4(words[i * 4u], words[i * 4u + 1u], words[i * 4u + 2u], words[i * 4u + 3u]);
  }
#endif
}
