/*
 * Checks the lookup from register index to name and value type from three sides. Sampled rows pin
 * down names, types and gaps, a second list holds the names used by the GPU core, and a scan of
 * the whole index range checks for duplicate names and fixes the totals. A register that is not
 * listed is reported as a null pointer, so each test handles null before reading a row. Adding or
 * removing a register also means adjusting the totals in the scan.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "gpu/core/registers.h"

namespace qel::xenos {
namespace {

using enum RegisterValueType;

// For rows with a null name the type is a filler and is not compared.
struct RegisterCase {
  uint32_t index;
  const char* name;  // null: no information
  RegisterValueType type;
};

TEST(RegisterInfo, KnowsTheRegistersByIndex) {
  // Many samples sit at the edges of blocks, paired with the first index beyond. Float constants
  // fill 512 * 4 = 0x800 entries up to 0x47FF, fetch constants 32 * 6 = 0xC0 entries up to 0x48BF,
  // so 0x48C0 must be empty. The last row shows that an index far outside the register range gives
  // null as well.
  const RegisterCase cases[] = {
      {0x0000, "RBBM_RTL_RELEASE", kDword},
      {0x0003, nullptr, kDword},
      {0x000B, "BIOS_7_SCRATCH", kDword},
      {0x01C5, "CP_RB_WPTR", kDword},
      {0x0518, "CP_RT14_RADR", kDword},
      {0x0579, "SCRATCH_REG1", kDword},
      {0x0587, "BIOS_15_SCRATCH", kDword},
      {0x0A05, "UNKNOWN_0A05", kDword},
      {0x0F00, "RB_EDRAM_TIMING", kDword},
      {0x0F01, "RB_BC_CONTROL", kDword},
      {0x181F, "D1CRTC_FRAME_RESET_CONTRO", kDword},
      {0x1844, "D1GRPH_PRIMARY_SURFACE_ADDRESS", kDword},
      {0x1845, nullptr, kDword},
      {0x18EC, "D1GRPH_COLOR_MATRIX_COEF_3_4", kDword},
      {0x194C, "D1MODE_V_COUNTER", kDword},
      {0x1951, "D1MODE_VBLANK_VLINE_STATUS", kDword},
      {0x1961, "AVIVO_D1MODE_VIEWPORT_SIZE", kDword},
      {0x2000, "RB_SURFACE_INFO", kDword},
      {0x2005, "RB_COLOR3_INFO", kDword},
      {0x200F, "PA_SC_SCREEN_SCISSOR_BR", kDword},
      {0x2082, "PA_SC_WINDOW_SCISSOR_BR", kDword},
      {0x2104, "RB_COLOR_MASK", kDword},
      {0x2105, "RB_BLEND_RED", kFloat},
      {0x210E, "RB_ALPHA_REF", kFloat},
      {0x2114, "PA_CL_VPORT_ZOFFSET", kFloat},
      {0x2180, "SQ_PROGRAM_CNTL", kDword},
      {0x220B, "RB_BLENDCONTROL3", kDword},
      {0x2286, "VGT_HOS_MAX_TESS_LEVEL", kFloat},
      {0x2303, "PA_CL_GB_VERT_CLIP_ADJ", kFloat},
      {0x230B, "UNKNOWN_230B", kDword},
      {0x2312, "PA_SC_AA_MASK", kDword},
      {0x231F, "RB_COLOR_CLEAR_LO", kDword},
      {0x2326, "RB_COLOR_DEST_MASK", kFloat},
      {0x2357, "GRAS_UCP5W", kFloat},
      {0x2388, "PA_CL_UCP_0_X", kFloat},
      {0x239F, "PA_CL_UCP_5_W", kFloat},
      {0x23A0, nullptr, kDword},
      {0x4000, "SHADER_CONSTANT_000_X", kFloat},
      {0x47FF, "SHADER_CONSTANT_511_W", kFloat},
      {0x4800, "SHADER_CONSTANT_FETCH_00_0", kDword},
      {0x48BF, "SHADER_CONSTANT_FETCH_31_5", kDword},
      {0x48C0, nullptr, kDword},
      {0x4900, "SHADER_CONSTANT_BOOL_000_031", kDword},
      {0x4907, "SHADER_CONSTANT_BOOL_224_255", kDword},
      {0x4908, "SHADER_CONSTANT_LOOP_00", kDword},
      {0x4927, "SHADER_CONSTANT_LOOP_31", kDword},
      {0x4928, nullptr, kDword},
      {0x5000, "SHADER_CONSTANT_FLUSH_FETCH_0", kDword},
      {0x5002, "SHADER_CONSTANT_FLUSH_FETCH_2", kDword},
      {0x5003, nullptr, kDword},
      {0xFFFFFFFF, nullptr, kDword},
  };
  for (const RegisterCase& c : cases) {
    // Adds the index in hex, as the table writes it, to any failure in this pass of the loop.
    SCOPED_TRACE(testing::Message() << std::hex << c.index);
    const RegisterInfo* info = GetRegisterInfo(c.index);
    if (!c.name) {
      EXPECT_EQ(info, nullptr);
      continue;
    }
    // Stops the test on a missing row, since the next checks read through the pointer.
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, c.name);
    EXPECT_EQ(info->type, c.type);
  }
}

// Every register the GPU core reads by name is in the table under that name.
TEST(RegisterInfo, NamesTheRegistersTheCoreReadsByName) {
  // Compares names but not value types; a type is covered only if the register is also among the
  // samples above.
  const std::pair<uint32_t, const char*> named[] = {
      {0x0000, "RBBM_RTL_RELEASE"},
      {0x01C5, "CP_RB_WPTR"},
      {0x0F00, "RB_EDRAM_TIMING"},
      {0x0F01, "RB_BC_CONTROL"},
      {0x194C, "D1MODE_V_COUNTER"},
      {0x1951, "D1MODE_VBLANK_VLINE_STATUS"},
      {0x1961, "AVIVO_D1MODE_VIEWPORT_SIZE"},
      {0x2000, "RB_SURFACE_INFO"},
      {0x2001, "RB_COLOR_INFO"},
      {0x2002, "RB_DEPTH_INFO"},
      {0x2003, "RB_COLOR1_INFO"},
      {0x2004, "RB_COLOR2_INFO"},
      {0x2005, "RB_COLOR3_INFO"},
      {0x200E, "PA_SC_SCREEN_SCISSOR_TL"},
      {0x200F, "PA_SC_SCREEN_SCISSOR_BR"},
      {0x2080, "PA_SC_WINDOW_OFFSET"},
      {0x2081, "PA_SC_WINDOW_SCISSOR_TL"},
      {0x2082, "PA_SC_WINDOW_SCISSOR_BR"},
      {0x2104, "RB_COLOR_MASK"},
      {0x2180, "SQ_PROGRAM_CNTL"},
      {0x2181, "SQ_CONTEXT_MISC"},
      {0x2200, "RB_DEPTHCONTROL"},
      {0x2201, "RB_BLENDCONTROL0"},
      {0x2202, "RB_COLORCONTROL"},
      {0x2204, "PA_CL_CLIP_CNTL"},
      {0x2205, "PA_SU_SC_MODE_CNTL"},
      {0x2206, "PA_CL_VTE_CNTL"},
      {0x2208, "RB_MODECONTROL"},
      {0x2209, "RB_BLENDCONTROL1"},
      {0x220A, "RB_BLENDCONTROL2"},
      {0x220B, "RB_BLENDCONTROL3"},
      {0x2302, "PA_SU_VTX_CNTL"},
      {0x2307, "SQ_VS_CONST"},
      {0x2308, "SQ_PS_CONST"},
      {0x2318, "RB_COPY_CONTROL"},
      {0x2319, "RB_COPY_DEST_BASE"},
      {0x231A, "RB_COPY_DEST_PITCH"},
      {0x231B, "RB_COPY_DEST_INFO"},
      {0x231D, "RB_DEPTH_CLEAR"},
      {0x231E, "RB_COLOR_CLEAR"},
      {0x231F, "RB_COLOR_CLEAR_LO"},
      {0x4000, "SHADER_CONSTANT_000_X"},
      {0x4800, "SHADER_CONSTANT_FETCH_00_0"},
      {0x5002, "SHADER_CONSTANT_FLUSH_FETCH_2"},
  };
  for (const auto& [index, name] : named) {
    const RegisterInfo* info = GetRegisterInfo(index);
    // A missing register ends the test here, so the entries after it are not checked in that run.
    ASSERT_NE(info, nullptr) << std::hex << index;
    EXPECT_STREQ(info->name, name) << std::hex << index;
  }
}

TEST(RegisterInfo, HasOneUniquelyNamedRowPerListedIndex) {
  uint32_t hardware = 0, constants = 0, floats = 0;
  std::set<std::string> names;
  // Unlisted indices are skipped and not treated as errors; gaps are caught by the totals below.
  // Index 0x4000 separates hardware registers from shader constants.
  for (uint32_t index = 0; index < kRegisterCount; ++index) {
    const RegisterInfo* info = GetRegisterInfo(index);
    if (!info) continue;
    (index < 0x4000 ? hardware : constants)++;
    if (info->type == kFloat) ++floats;
    // Inserting a name a second time reports false, which exposes two indices sharing one name.
    EXPECT_TRUE(names.insert(info->name).second) << info->name;
  }
  EXPECT_EQ(hardware, 1152u);
  // The sum of the constant blocks: 2048 float components, 192 fetch words, 8 boolean words, 32
  // loop constants and 3 flush registers.
  EXPECT_EQ(constants, 2283u);
  // The 2048 shader float components plus 56 further float registers, such as RB_BLEND_RED. A row
  // given the wrong type changes this total even if no sample covers it.
  EXPECT_EQ(floats, 2048u + 56u);
}

}  // namespace
}  // namespace qel::xenos
