/*
 * Gives Xenos GPU registers compile-time indices and declares the lookup that describes a register
 * by index. The constants are register numbers, not values or byte addresses: a RegisterFile takes
 * them to read or write the register, and GetRegisterInfo takes them to return its type and name.
 * The shader constant entries name just the first register of a block, and the others are reached
 * by adding an offset. The two arrays at the end let a loop over the render targets find its
 * registers by slot.
 */
#pragma once

#include <cstdint>

namespace qel::xenos {

// Register indices run from 0 to kRegisterCount - 1 (the register file's size).
inline constexpr uint32_t kRegisterCount = 0x5003;

// How the 32 bits of a register are to be read. Among the generated shader constants, the float
// constants are kFloat and the fetch, bool, loop and flush registers are kDword.
enum class RegisterValueType : uint32_t {
  kDword = 0,
  kFloat = 1,
};

// GetRegisterInfo hands out pointers to records in constant static tables, so they stay valid for
// the whole run and the caller must not free them.
struct RegisterInfo {
  RegisterValueType type;
  const char* name;
};

// The static record of a known register, or null for an index that has none
// (every index at or above kRegisterCount among them).
const RegisterInfo* GetRegisterInfo(uint32_t index);

// Registers that the GPU core reads by name.
namespace reg {
inline constexpr uint32_t CP_RB_WPTR = 0x01C5;
inline constexpr uint32_t SCRATCH_UMSK = 0x01DC;
inline constexpr uint32_t SCRATCH_ADDR = 0x01DD;
// SCRATCH_REG0 and SCRATCH_REG7 are the two ends of a run of eight consecutive indices.
inline constexpr uint32_t SCRATCH_REG0 = 0x0578;
inline constexpr uint32_t SCRATCH_REG7 = 0x057F;
inline constexpr uint32_t COHER_SIZE_HOST = 0x0A2F;
inline constexpr uint32_t COHER_BASE_HOST = 0x0A30;
inline constexpr uint32_t COHER_STATUS_HOST = 0x0A31;
inline constexpr uint32_t PA_SC_VIZ_QUERY_STATUS_0 = 0x0C44;
inline constexpr uint32_t PA_SC_VIZ_QUERY_STATUS_1 = 0x0C45;
inline constexpr uint32_t RB_EDRAM_TIMING = 0x0F00;
inline constexpr uint32_t RB_BC_CONTROL = 0x0F01;
inline constexpr uint32_t D1GRPH_PRIMARY_SURFACE_ADDRESS = 0x1844;
inline constexpr uint32_t DC_LUT_RW_INDEX = 0x1922;
inline constexpr uint32_t DC_LUT_SEQ_COLOR = 0x1923;
inline constexpr uint32_t DC_LUT_PWL_DATA = 0x1924;
inline constexpr uint32_t DC_LUT_30_COLOR = 0x1925;
inline constexpr uint32_t DC_LUT_WRITE_EN_MASK = 0x1927;
inline constexpr uint32_t D1MODE_V_COUNTER = 0x194C;
inline constexpr uint32_t D1MODE_VBLANK_VLINE_STATUS = 0x1951;
inline constexpr uint32_t AVIVO_D1MODE_VIEWPORT_SIZE = 0x1961;
// RenderTargetCache::Update takes the pitch in pixels from the low 14 bits and the MSAA mode from
// the two bits at 16.
inline constexpr uint32_t RB_SURFACE_INFO = 0x2000;
// The low 11 bits hold the EDRAM base tile and the four bits at 16 the format. The depth register
// follows directly, so colour n is not at RB_COLOR_INFO + n; kColorInfoRegisters gives the right
// index.
inline constexpr uint32_t RB_COLOR_INFO = 0x2001;
// Base tile in the low 11 bits, as for colour, but the format is the single bit 16.
inline constexpr uint32_t RB_DEPTH_INFO = 0x2002;
inline constexpr uint32_t RB_COLOR1_INFO = 0x2003;
inline constexpr uint32_t RB_COLOR2_INFO = 0x2004;
inline constexpr uint32_t RB_COLOR3_INFO = 0x2005;
inline constexpr uint32_t PA_SC_SCREEN_SCISSOR_TL = 0x200E;
inline constexpr uint32_t PA_SC_SCREEN_SCISSOR_BR = 0x200F;
inline constexpr uint32_t PA_SC_WINDOW_OFFSET = 0x2080;
inline constexpr uint32_t PA_SC_WINDOW_SCISSOR_TL = 0x2081;
inline constexpr uint32_t PA_SC_WINDOW_SCISSOR_BR = 0x2082;
inline constexpr uint32_t RB_COLOR_MASK = 0x2104;
inline constexpr uint32_t RB_STENCILREFMASK_BF = 0x210C;
inline constexpr uint32_t RB_STENCILREFMASK = 0x210D;
inline constexpr uint32_t SQ_PROGRAM_CNTL = 0x2180;
inline constexpr uint32_t SQ_CONTEXT_MISC = 0x2181;
inline constexpr uint32_t SQ_INTERPOLATOR_CNTL = 0x2182;
inline constexpr uint32_t VGT_EVENT_INITIATOR = 0x21F9;
inline constexpr uint32_t VGT_DMA_BASE = 0x21FA;
inline constexpr uint32_t VGT_DMA_SIZE = 0x21FB;
inline constexpr uint32_t VGT_DRAW_INITIATOR = 0x21FC;
inline constexpr uint32_t RB_DEPTHCONTROL = 0x2200;
// Slot 0 stands apart from slots 1 to 3, which start at 0x2209, so go through
// kBlendControlRegisters.
inline constexpr uint32_t RB_BLENDCONTROL0 = 0x2201;
inline constexpr uint32_t RB_COLORCONTROL = 0x2202;
inline constexpr uint32_t PA_CL_CLIP_CNTL = 0x2204;
inline constexpr uint32_t PA_SU_SC_MODE_CNTL = 0x2205;
inline constexpr uint32_t PA_CL_VTE_CNTL = 0x2206;
inline constexpr uint32_t RB_MODECONTROL = 0x2208;
inline constexpr uint32_t RB_BLENDCONTROL1 = 0x2209;
inline constexpr uint32_t RB_BLENDCONTROL2 = 0x220A;
inline constexpr uint32_t RB_BLENDCONTROL3 = 0x220B;
inline constexpr uint32_t VGT_OUTPUT_PATH_CNTL = 0x2284;
inline constexpr uint32_t VGT_HOS_CNTL = 0x2285;
inline constexpr uint32_t PA_SC_VIZ_QUERY = 0x2293;
inline constexpr uint32_t PA_SU_VTX_CNTL = 0x2302;
inline constexpr uint32_t SQ_VS_CONST = 0x2307;
inline constexpr uint32_t SQ_PS_CONST = 0x2308;
inline constexpr uint32_t RB_COPY_CONTROL = 0x2318;
inline constexpr uint32_t RB_COPY_DEST_BASE = 0x2319;
inline constexpr uint32_t RB_COPY_DEST_PITCH = 0x231A;
inline constexpr uint32_t RB_COPY_DEST_INFO = 0x231B;
inline constexpr uint32_t RB_DEPTH_CLEAR = 0x231D;
inline constexpr uint32_t RB_COLOR_CLEAR = 0x231E;
inline constexpr uint32_t RB_COLOR_CLEAR_LO = 0x231F;
inline constexpr uint32_t RB_SAMPLE_COUNT_ADDR = 0x2325;
inline constexpr uint32_t SHADER_CONSTANT_000_X = 0x4000;
inline constexpr uint32_t SHADER_CONSTANT_FETCH_00_0 = 0x4800;
inline constexpr uint32_t SHADER_CONSTANT_BOOL_000_031 = 0x4900;
inline constexpr uint32_t SHADER_CONSTANT_LOOP_00 = 0x4908;
// The last block holds three registers, up to 0x5002, which is kRegisterCount - 1.
inline constexpr uint32_t SHADER_CONSTANT_FLUSH_FETCH_0 = 0x5000;
}  // namespace reg

// The four render-target slots: their colour information registers, then
// their blend control registers.
inline constexpr uint16_t kColorInfoRegisters[4] = {reg::RB_COLOR_INFO, reg::RB_COLOR1_INFO, reg::RB_COLOR2_INFO,
                                                    reg::RB_COLOR3_INFO};
// 16 bits are enough for an element, since indices stay below 0x5003.
inline constexpr uint16_t kBlendControlRegisters[4] = {reg::RB_BLENDCONTROL0, reg::RB_BLENDCONTROL1,
                                                       reg::RB_BLENDCONTROL2, reg::RB_BLENDCONTROL3};

}  // namespace qel::xenos
