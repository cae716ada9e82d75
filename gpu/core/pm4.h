#pragma once

// The PM4 command packets of the Xenos command processor: header fields and
// type-3 opcodes.

#include <cstdint>

namespace qel::xenos::pm4 {

inline constexpr uint32_t PacketType(uint32_t header) { return header >> 30; }
inline constexpr uint32_t Type3Opcode(uint32_t header) { return (header >> 8) & 0x7F; }
inline constexpr uint32_t PacketCount(uint32_t header) { return ((header >> 16) & 0x3FFF) + 1; }

enum Opcode : uint32_t {
  NOP = 0x10,
  REG_RMW = 0x21,
  DRAW_INDX = 0x22,
  VIZ_QUERY = 0x23,
  WAIT_FOR_IDLE = 0x26,
  IM_LOAD = 0x27,
  IM_LOAD_IMMEDIATE = 0x2B,
  SET_CONSTANT = 0x2D,
  LOAD_ALU_CONSTANT = 0x2F,
  DRAW_INDX_2 = 0x36,
  INDIRECT_BUFFER_PFD = 0x37,
  INVALIDATE_STATE = 0x3B,
  WAIT_REG_MEM = 0x3C,
  MEM_WRITE = 0x3D,
  REG_TO_MEM = 0x3E,
  INDIRECT_BUFFER = 0x3F,
  COND_WRITE = 0x45,
  EVENT_WRITE = 0x46,
  ME_INIT = 0x48,
  SET_BIN_MASK = 0x50,
  SET_BIN_SELECT = 0x51,
  INTERRUPT = 0x54,
  SET_CONSTANT2 = 0x55,
  SET_SHADER_CONSTANTS = 0x56,
  EVENT_WRITE_SHD = 0x58,
  EVENT_WRITE_EXT = 0x5A,
  EVENT_WRITE_ZPD = 0x5B,
  CONTEXT_UPDATE = 0x5E,
  SET_BIN_MASK_LO = 0x60,
  SET_BIN_MASK_HI = 0x61,
  SET_BIN_SELECT_LO = 0x62,
  SET_BIN_SELECT_HI = 0x63,
  XE_SWAP = 0x64,
};

// Byte order of a 32-bit value between the GPU and memory, from the low two
// bits of an address word.
enum class Endian : uint32_t {
  kNone = 0,
  k8In16 = 1,
  k8In32 = 2,
  k16In32 = 3,
};

inline constexpr uint32_t SwapByMode(uint32_t value, Endian mode) {
  switch (mode) {
    case Endian::k8In16:
      return ((value & 0x00FF00FF) << 8) | ((value >> 8) & 0x00FF00FF);
    case Endian::k8In32:
      return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
    case Endian::k16In32:
      return (value >> 16) | (value << 16);
    case Endian::kNone:
      break;
  }
  return value;
}

}  // namespace qel::xenos::pm4
