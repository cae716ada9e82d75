/*
 * Groups the formats by how their components share words: packed formats need word 0 or nothing,
 * 16-bit components go two to a word, and 32-bit ones map straight from component bit to word bit.
 */
#include "gpu/core/vertex_format.h"

namespace qel::gpu {

uint32_t VertexFormatWordMask(uint32_t format, uint32_t used_components) {
  used_components &= 0b1111;
  if (!used_components) return 0;
  switch (format) {
    case 6:  // FMT_8_8_8_8
    case 7:  // FMT_2_10_10_10
      return 0b0001;
    case 16:  // FMT_10_11_11
    case 17:  // FMT_11_11_10
      return (used_components & 0b0111) ? 0b0001 : 0;
    case 25:  // FMT_16_16
    case 31:  // FMT_16_16_FLOAT
      return (used_components & 0b0011) ? 0b0001 : 0;
    case 26:  // FMT_16_16_16_16
    case 32:  // FMT_16_16_16_16_FLOAT
      // X and Y share word 0, Z and W word 1, so reading only Z (0b0100) gives 0b0010.
      return ((used_components & 0b0011) ? 0b0001 : 0) | ((used_components & 0b1100) ? 0b0010 : 0);
    case 33:  // FMT_32
    case 36:  // FMT_32_FLOAT
      return used_components & 0b0001;
    case 34:  // FMT_32_32
    case 37:  // FMT_32_32_FLOAT
      return used_components & 0b0011;
    case 35:  // FMT_32_32_32_32
    case 38:  // FMT_32_32_32_32_FLOAT
      return used_components;
    case 57:  // FMT_32_32_32_FLOAT
      return used_components & 0b0111;
    default:
      return 0;
  }
}

}  // namespace qel::gpu
