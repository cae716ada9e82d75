// The rasterizer-ordered EDRAM path: the pixel set-up (EDRAM addresses of the
// pixel's samples and the guest coverage), the depth/stencil test with its
// update of the EDRAM words, the depth conversion to the 24-bit formats, and
// the end of the pixel shader that stores the deferred depth/stencil words
// and writes the colour targets (exponent bias, clamp, blending, keep mask).
// Then the packing and unpacking of the colour formats, the blend factors
// and the 7e3 conversions.

#include <cstdint>

#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;
using D = DXBCDestOperand;
using S = DXBCSrcOperand;

namespace {

// These bits are tested against the flags system constant at run time, so one translated shader
// serves several depth/stencil states. The three depth pass bits stand for the outcomes less,
// equal and greater. The test turns its outcome into one of these bits and ANDs it with the flags,
// so a less-or-equal comparison is 0x8000 | 0x10000 and "always" is all three.
constexpr uint32_t kFlagDepthFloat24 = 0x40;
constexpr uint32_t kFlagDepthStencil = 0x4000;
constexpr uint32_t kFlagDepthPassLess = 0x8000;
constexpr uint32_t kFlagDepthPassEqual = 0x10000;
constexpr uint32_t kFlagDepthPassGreater = 0x20000;
constexpr uint32_t kFlagDepthWrite = 0x40000;
constexpr uint32_t kFlagStencil = 0x80000;
constexpr uint32_t kFlagEarlyStoreNow = 0x100000;

// Colour render target format flags: the format in bits 0-3, and these.
constexpr uint32_t kFormatFlag64bpp = 0x10;
// The two fixed-point bits ask for clamping of the blend inputs, factors and products, not just of
// the final result. They are separate for colour and alpha because a format can mix both kinds:
// 0x43 has floating-point colour with a fixed-point alpha.
constexpr uint32_t kFormatFlagFixedColor = 0x20;
constexpr uint32_t kFormatFlagFixedAlpha = 0x40;
// The whole words, one per format (switch labels).
constexpr uint32_t kFormatFlags8888 = 0x60;  // gamma: + 1
// Each word is the format number plus the flags above, for example 0x62 = 0x20 | 0x40 | 2 and 0x75
// = 0x10 | 0x20 | 0x40 | 5. The switches compare the entire constant, so a flag bit changed in one
// place without the other would send the format to the default case.
constexpr uint32_t kFormatFlags2101010 = 0x62;
constexpr uint32_t kFormatFlags2101010Float = 0x43;
constexpr uint32_t kFormatFlags1616 = 0x64;
constexpr uint32_t kFormatFlags16161616 = 0x75;
constexpr uint32_t kFormatFlags1616Float = 0x06;
constexpr uint32_t kFormatFlags16161616Float = 0x17;
constexpr uint32_t kFormatFlags2101010As10101010 = 0x6A;
constexpr uint32_t kFormatFlags2101010FloatAs16161616 = 0x4C;

// Blend control: operation bits of the colour (shifted by 16 for alpha).
constexpr uint32_t kBlendColorSubtractDest = 0x20;  // with min/max: max
// With this bit set the blend factors are ignored. Without it the result is the source term,
// negated by 0x80, plus the destination term, negated by 0x20. With terms 0.25 and 0.75, no bits
// give 1.0, 0x20 gives -0.5 and 0x80 gives 0.5, before the clamp.
constexpr uint32_t kBlendColorMinMax = 0x40;
constexpr uint32_t kBlendColorNegateSource = 0x80;
// Source factors one, destination factors zero, add: no blending.
constexpr uint32_t kBlendNone = 0x00010001;

// Reads one component replicated to all, and the helper below writes one component. Nearly all the
// address and bit work here is scalar, so several unrelated values live side by side in one
// temporary.
S Component(uint32_t temp, uint32_t component) { return S::Temp(temp).Select(component); }
D ComponentDest(uint32_t temp, uint32_t component) { return D::Temp(temp, 1u << component); }

// Clamps to a target's limits `clamp` (x RGB low, y alpha low, z RGB high,
// w alpha high): the RGB of `temp`, or one alpha component.
void EmitClampRGB(DXBCCodeWriter& w, uint32_t temp, const S& clamp) {
  // The swizzle 0x24 reads x, y, z and x again, so alpha is neither read nor written. The maximum
  // comes first: it returns the other operand when one is NaN, so a NaN colour ends up at the low
  // limit.
  w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, D::Temp(temp, 0b0111), S::Temp(temp, 0x24), clamp.Swizzle(0x00));
  w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, D::Temp(temp, 0b0111), S::Temp(temp, 0x24), clamp.Swizzle(0xAA));
}
// The value operand has to name the same component as the destination. The second instruction
// reads it again and must see the result of the first, otherwise the low limit would be lost.
void EmitClampAlpha(DXBCCodeWriter& w, const D& dest, const S& value, const S& clamp) {
  w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, dest, value, clamp.Swizzle(0x55));
  w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, dest, value, clamp.Swizzle(0xFF));
}

}  // namespace

// The view number is assigned on first use, by this method or by the destination form below,
// whichever runs first. Both share the field, so loads and stores refer to the same view, and a
// shader that touches neither takes no view number for it.
DXBCSrcOperand DXBCShaderTranslator::EdramSrc() {
  if (uav_id_edram_ == kNone) uav_id_edram_ = uav_total_++;
  return S(D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW, 0, 2, uav_id_edram_, 1);
}

DXBCDestOperand DXBCShaderTranslator::EdramDest() {
  if (uav_id_edram_ == kNone) uav_id_edram_ = uav_total_++;
  return D(D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW, 0xF, 2, uav_id_edram_, 1);
}

void DXBCShaderTranslator::EmitEDRAMPixelSetup() {
  DXBCCodeWriter& w = code_writer_;
  // The layout of this temporary is shared by all the code below. x holds the guest coverage in
  // bits 0-3, deferred depth/stencil stores in bits 4-7 and written colour targets from bit 8 on.
  // y is the depth address of the current sample, z the 32-bpp and w the 64-bpp colour address of
  // sample 0, both still without the target's base.
  const uint32_t r = temp_rov_state_;
  const S rs = S::Temp(r);
  const uint32_t sx = resolution_scale_x_, sy = resolution_scale_y_;
  // A tile is 80 by 16 samples, one word each at 32 bpp, so 1280 words. Resolution scaling
  // enlarges both sides, and the word count grows by their product.
  const uint32_t tile_width = 80 * sx, tile_height = 16 * sy, tile_words = 1280 * sx * sy;
  pixel_position_mask_ |= 0b0011;
  // The horizontal and vertical sample counts (log2) as x and y.
  S sample_count = SystemConstantSrc(kSysConstSampleCountLog2);
  const uint32_t log2_x = sample_count.swizzle & 3;
  // Replicates the pair as x, y, x, y, whichever two components of the constant vector hold it, so
  // the shift below can use it directly on the position's x and y.
  sample_count.swizzle = log2_x | ((log2_x + 1) << 2) | (log2_x << 4) | ((log2_x + 1) << 6);
  S pitch = SystemConstantSrc(kSysConstEdram32bppTilePitchDwordsScaled);
  S depth_base = SystemConstantSrc(kSysConstEdramDepthBaseDwordsScaled);

  // The sample grid coordinates of sample 0.
  w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, D::Temp(r, 0b0011), S::Input(ps_in_position_));
  // One pixel covers 1 << log2 samples along each axis. With 4x, pixel (10, 7) starts at sample
  // (20, 14); with 2x, where just the vertical count is doubled, at (10, 14).
  w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0b11, D::Temp(r, 0b0011), rs, sample_count);
  // Multiplications by imad: the low 32 bits are those of the unsigned ones.
  const S half_swap_left = S::Immediate(uint32_t(-int32_t(tile_width / 2)));
  // Exchanging the halves adds half a tile to a column in the left half and subtracts it in the
  // right one. At scale 1, column 20 becomes 60 and column 60 becomes 20.
  const S half_swap_right = S::Immediate(tile_width / 2);
  // Without colour writes the colour addresses are not needed, so z and w serve as work components
  // here. One division per axis gives tile numbers in zw and remainders in xy. At scale 1, sample
  // (100, 20) is tile (1, 1), column 20, row 4: pitch + 1280 + 4 * 80 + 20 = pitch + 1620, and
  // after the exchange pitch + 1660.
  if (!(GetCurrentShader().GetWritesColorTargets() & 0xF)) {
    // The 32-bpp word within the surface, its tile halves exchanged as depth.
    w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 0b11, D::Temp(r, 0b1100), D::Temp(r, 0b0011), rs.Swizzle(0x44),
                    S::Immediate(tile_width, tile_height, tile_width, tile_height));
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(r, 1), Component(r, 1), S::Immediate(tile_width),
                   S::Immediate(0));
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(r, 2), Component(r, 2), S::Immediate(tile_words),
                   Component(r, 1));
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(r, 1), Component(r, 3), pitch, Component(r, 2));
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 1), Component(r, 1), Component(r, 0));
    w.EmitDestSrc2(D3D10_SB_OPCODE_UGE, 0b11, ComponentDest(r, 0), Component(r, 0), S::Immediate(tile_width / 2));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(r, 0), Component(r, 0), half_swap_left,
                   half_swap_right);
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 1), Component(r, 1), Component(r, 0));
  } else {
    // By half tiles: z the half-tile column, w the tile row, x the column in
    // the half tile, y the row in the tile. A 64-bpp tile is a half 32-bpp
    // tile wide, and a row of 64-bpp tiles takes twice the pitch.
    const uint32_t st = AcquireScratchTemps(0);
    // For the same sample (100, 20) at scale 1, this gives half-tile column 2, column 20, tile row
    // 1 and row 4. The results are pitch + 1620 for 32-bpp colour, pitch + 1660 for depth and 2 *
    // pitch + 2 * 1280 + 320 + 2 * 20 = 2 * pitch + 2920 for 64-bpp colour.
    w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 0b11, D::Temp(r, 0b1100), D::Temp(r, 0b0011), rs.Swizzle(0x44),
                    S::Immediate(tile_width / 2, tile_height, tile_width / 2, tile_height));
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(r, 1), Component(r, 1), S::Immediate(tile_width),
                   S::Immediate(0));
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(r, 3), Component(r, 3), pitch, S::Immediate(0));
    // st.x: the 32-bpp tile and row.
    w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, ComponentDest(st, 0), Component(r, 2), S::Immediate(1));
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(st, 0), Component(st, 0), S::Immediate(tile_words),
                   Component(r, 1));
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(st, 0), Component(st, 0), Component(r, 3));
    // The 64-bpp colour address.
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(r, 1), Component(r, 2), S::Immediate(tile_words),
                   Component(r, 1));
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(r, 3), Component(r, 3), S::Immediate(2),
                   Component(r, 1));
    // A 64-bpp sample takes two words, so the column counts double. The row length stays one tile
    // width in words, because 40 samples of two words equal 80 of one.
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(r, 3), Component(r, 0), S::Immediate(2),
                   Component(r, 3));
    // The 32-bpp colour address, then the depth one with the halves
    // exchanged.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(r, 1), Component(r, 2), S::Immediate(1));
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(r, 2), Component(r, 1), S::Immediate(tile_width / 2),
                   Component(r, 0));
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 2), Component(r, 2), Component(st, 0));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(r, 1), Component(r, 1), half_swap_left,
                   half_swap_right);
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 1), Component(r, 2), Component(r, 1));
    ReleaseScratchTemps();
  }
  // The depth base, and the wrap around the EDRAM.
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 1), Component(r, 1), depth_base);
  // The quotient is discarded and the remainder kept. The EDRAM is 0x280000 words at scale 1,
  // which is 2048 tiles of 1280, so an address running past the end continues at word 0.
  w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 0b11, D::Null(), ComponentDest(r, 1), Component(r, 1),
                  S::Immediate(0x280000u * sx * sy));

  // The guest coverage: 4x exchanges host samples 1 and 2; 1x and 2x take
  // guest sample 1 from host sample 3.
  S coverage(D3D11_SB_OPERAND_TYPE_INPUT_COVERAGE_MASK, 0);
  // A nonzero horizontal count means 4x, since 2x doubles just the vertical one.
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, sample_count.Select(log2_x), true);
  // The reversed mask shifted right by 29 holds host samples 2, 1 and 0 in bits 0, 1 and 2. Its
  // low two bits then replace bits 1 and 2 of the mask. A coverage of 0b0010 gives 0b010 after the
  // shift and 0b0100 as the result.
  w.EmitDestSrc1(D3D11_SB_OPCODE_BFREV, 0b1, ComponentDest(r, 0), coverage);
  w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, ComponentDest(r, 0), Component(r, 0), S::Immediate(29));
  w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, ComponentDest(r, 0), S::Immediate(2), S::Immediate(1), Component(r, 0),
                 coverage);
  w.EmitElse();
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, ComponentDest(r, 0), S::Immediate(1), S::Immediate(3), coverage);
  // Inserting 31 bits also clears everything above bit 1, so no stray host sample bit remains
  // where the higher flags of this component are kept. A host coverage of 0b1001 becomes 0b0011.
  w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, ComponentDest(r, 0), S::Immediate(31), S::Immediate(1),
                 Component(r, 0), coverage);
  w.EmitEndIf();
}

// Converts one depth value to its 24-bit integer form in the format chosen at run time. Source and
// destination may be the same component, but the scratch must differ from the source, as it is
// overwritten with the format flag before the source is read.
void DXBCShaderTranslator::EmitDepthToEDRAMFormat(uint32_t dest_temp, uint32_t dest_component, uint32_t source_temp,
                                                  uint32_t source_component, uint32_t scratch_temp,
                                                  uint32_t scratch_component) {
  DXBCCodeWriter& w = code_writer_;
  D d = ComponentDest(dest_temp, dest_component);
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(scratch_temp, scratch_component),
                 SystemConstantSrc(kSysConstFlags), S::Immediate(kFlagDepthFloat24));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(scratch_temp, scratch_component), true);
  EmitFloat32ToDepth20e4(w, dest_temp, dest_component, source_temp, source_component, scratch_temp,
                         scratch_component, true, false);
  w.EmitElse();
  // Fixed point scales by 2^24 - 1 and rounds to nearest even before the truncating conversion. A
  // depth of 0.5 gives 8388607.5, which rounds to 8388608, or 0x800000. The conversion also turns
  // negative values into 0.
  w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, d, Component(source_temp, source_component), S::Float(16777215.0f));
  w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NE, 0, d, Component(dest_temp, dest_component));
  w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, d, Component(dest_temp, dest_component));
  w.EmitEndIf();
}

// The late cases are a shader that writes its own depth, whose value is not known at the start,
// one that exports memory, which the return at the end of the early test would cut short, and
// depth-only mode. The test and the shader's end both ask here, so they agree on where the test
// and its stores happen.
bool DXBCShaderTranslator::EDRAMDepthStencilTestIsEarly() const {
  const Shader& shader = GetCurrentShader();
  return !shader.IsDepthWritten() && !shader.GetMemExportEMWritten() && !depth_only_mode_;
}

// Emits the test for either place. For every covered sample it derives a depth, compares it with
// the stored word, applies the stencil operation and stores or defers the new word. Samples that
// fail lose their coverage bit in r.x, which later decides which samples receive colour. The
// address in r.y is expected at sample 0 and is back there at the end.
void DXBCShaderTranslator::EmitEDRAMDepthStencilTest() {
  DXBCCodeWriter& w = code_writer_;
  const Shader& shader = GetCurrentShader();
  const bool early = EDRAMDepthStencilTestIsEarly();
  const bool depth_written = shader.IsDepthWritten();
  const uint32_t r = temp_rov_state_, depth = temp_depth_;
  const uint32_t tile_width = 80 * resolution_scale_x_;
  const S flags = SystemConstantSrc(kSysConstFlags);
  S sample_count = SystemConstantSrc(kSysConstSampleCountLog2);
  const uint32_t log2_x = sample_count.swizzle & 3;
  const S log2_horizontal = sample_count.Select(log2_x), log2_vertical = sample_count.Select(log2_x + 1);
  const S position_z = S::Input(ps_in_position_).Select(2);
  // Requests the front-face input, which selects both the polygon offset and the stencil state
  // below.
  front_face_mask_ |= 0b0001;
  const S front = S::Input(ps_in_face_sample_).Select(0);
  const S edram = EdramSrc();
  const D edram_dest = EdramDest();

  // v: work values; t: the stored word and its tests; z: z', dx, dy.
  const uint32_t v = AcquireScratchTemps(0), t = AcquireScratchTemps(0), z = AcquireScratchTemps(0);
  // With the flag clear the whole block is skipped at run time: the coverage stays as set up, no
  // word is loaded and the early return is not reached.
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(v, 0), flags, S::Immediate(kFlagDepthStencil));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(v, 0), true);

  if (depth_written) {
    // The shader's depth is a single value for the pixel, so it is converted once, in place,
    // before the loop over the samples.
    EmitDepthToEDRAMFormat(depth, 0, depth, 0, t, 0);
  } else {
    S dx = Component(z, 1), dy = Component(z, 2);
    if (early) {
      pixel_position_mask_ |= 0b0100;
      // Taken from the position in the early test. Each quad shares one slope per axis with the
      // coarse derivatives, which suits a depth that is linear across the triangle.
      w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTX_COARSE, 0, ComponentDest(z, 1), position_z);
      w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTY_COARSE, 0, ComponentDest(z, 2), position_z);
    } else {
      // In the late test the slopes are read from x and y of the depth temporary, so the code that
      // ran before must have left them there. The swizzle moves them to y and z, matching the
      // early case.
      w.EmitMov(D::Temp(z, 0b0110), S::Temp(depth).Swizzle(0x00 | (0 << 2) | (1 << 4)));
    }
    pixel_position_mask_ |= 0b0100;
    // The polygon offset of the face: the larger slope times the factor,
    // plus the constant.
    w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, ComponentDest(z, 0), dx.Abs(), dy.Abs());
    S offset_front = SystemConstantSrc(kSysConstEdramPolyOffsetFront);
    S offset_back = SystemConstantSrc(kSysConstEdramPolyOffsetBack);
    uint32_t ff = offset_front.swizzle & 3, fb = offset_back.swizzle & 3;
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, front, true);
    w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, ComponentDest(z, 0), Component(z, 0), offset_front.Select(ff),
                   offset_front.Select(ff + 1));
    w.EmitElse();
    w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, ComponentDest(z, 0), Component(z, 0), offset_back.Select(fb),
                   offset_back.Select(fb + 1));
    w.EmitEndIf();
    w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, ComponentDest(z, 0), Component(z, 0), position_z);
  }

  // The four components are used as the reference, the read mask, the write mask and the packed
  // functions. In the last one bits 0-2 are the comparison, 3-5 the operation on stencil failure,
  // 6-8 on passing both tests and 9-11 on depth failure. Both masks have to fit in 8 bits, because
  // they are applied to a word that has the depth above the stencil.
  S stencil_front = SystemConstantSrc(kSysConstEdramStencil, 0);
  stencil_front.swizzle = 0xE4;
  S stencil_back = SystemConstantSrc(kSysConstEdramStencil, 4);
  stencil_back.swizzle = 0xE4;
  // Offsets from the pixel centre, in pixels, by guest sample. They follow the coverage mapping:
  // guest samples 1 and 2 of 4x are host samples 2 and 1. The entry of sample 1 is not read, as
  // its position depends on the sample count and is selected at run time.
  static constexpr float kOffsets[4][2] = {{-0.125f, -0.375f}, {0.0f, 0.0f}, {0.375f, -0.125f}, {0.125f, 0.375f}};
  for (uint32_t i = 0; i < 4; ++i) {
    // The sample's value: D.i in the early test, v.y in the late one.
    const uint32_t vt = early ? depth : v, vc = early ? i : 1;
    const D vd = ComponentDest(vt, vc);
    const S vs = Component(vt, vc);
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(v, 3), Component(r, 0), S::Immediate(1u << i));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(v, 3), true);
    if (depth_written) {
      // Copied for every sample, because the value is merged with stencil bits below while the
      // converted depth is still needed for the next sample.
      if (vt != depth || vc != 0) w.EmitMov(vd, Component(depth, 0));
    } else {
      S dx = Component(z, 1), dy = Component(z, 2), zp = Component(z, 0);
      if (i == 1) {
        // 4x: (-0.375, 0.125); 2x: (0.125, 0.375).
        w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, D::Temp(t, 0b0011), log2_horizontal,
                       S::Float(-0.375f, 0.125f, 0.0f, 0.0f), S::Float(0.125f, 0.375f, 0.0f, 0.0f));
        w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, vd, dx, Component(t, 0), zp);
        w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, vd, dy, Component(t, 1), vs, 1);
      } else {
        w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, vd, dx, S::Float(kOffsets[i][0]), zp);
        w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, vd, dy, S::Float(kOffsets[i][1]), vs, 1);
        if (i == 0) {
          // Without vertical multisampling the only sample is at the centre.
          w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, vd, log2_vertical, vs, zp, 1);
        }
      }
      // Converted before the comparison, so both sides have the precision of the stored format and
      // an equal test can succeed on a surface drawn twice.
      EmitDepthToEDRAMFormat(vt, vc, vt, vc, t, 3);
    }
    // The depth test against the stored word.
    S old = Component(t, 0);
    // The stored word has the depth in bits 8-31 and the stencil in bits 0-7.
    w.EmitLdUAVTyped(ComponentDest(t, 0), Component(r, 1), edram);
    w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, ComponentDest(t, 1), old, S::Immediate(8));
    // Both values have 24 bits, so the signed difference cannot overflow and its sign gives the
    // outcome. For a new depth of 0x800000 and a stored one of 0x7FFFFF it is 1, which selects the
    // greater bit, 0x20000. The less comparison is made first, as the next one overwrites the
    // difference.
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(t, 2), vs, -Component(t, 1));
    w.EmitDestSrc2(D3D10_SB_OPCODE_ILT, 0b11, ComponentDest(t, 3), Component(t, 2), S::Immediate(0));
    w.EmitDestSrc2(D3D10_SB_OPCODE_ILT, 0b11, ComponentDest(t, 2), S::Immediate(0), Component(t, 2));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(t, 2), Component(t, 2),
                   S::Immediate(kFlagDepthPassGreater), S::Immediate(kFlagDepthPassEqual));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(t, 2), Component(t, 3),
                   S::Immediate(kFlagDepthPassLess), Component(t, 2));
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 2), Component(t, 2), flags);
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 2), true);
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 3), flags, S::Immediate(kFlagDepthWrite));
    // With depth writes off, a passing sample takes the stored depth back, so the word can differ
    // in the stencil alone.
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, vd, Component(t, 3), vs, Component(t, 1));
    w.EmitElse();
    // Clearing the coverage bit records the failure. The stencil part reads it to choose between
    // the pass and the depth-fail operation, and the colour code skips the sample.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(r, 0), Component(r, 0), S::Immediate(~(1u << i)));
    w.EmitEndIf();
    // Joins the 24-bit depth with the stored stencil. After a failed test this still holds the new
    // depth, which is put right after the stencil operation.
    w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, vd, S::Immediate(24), S::Immediate(8), vs, old);

    // The stencil test and operation of the face.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 1), flags, S::Immediate(kFlagStencil));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 1), true);
    {
      const uint32_t f = AcquireScratchTemps(0);
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, D::Temp(f), front, stencil_front, stencil_back);
      // Compares the masked reference with the masked stored stencil, giving 1 for less, 2 for
      // equal and 4 for greater. A less-or-equal function is 3, so a reference of 5 against a
      // stored 5 yields 2 & 3, nonzero, and passes.
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 1), Component(f, 0), Component(f, 1));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 2), old, Component(f, 1));
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(t, 1), Component(t, 1), -Component(t, 2));
      w.EmitDestSrc2(D3D10_SB_OPCODE_ILT, 0b11, ComponentDest(t, 2), Component(t, 1), S::Immediate(0));
      w.EmitDestSrc2(D3D10_SB_OPCODE_ILT, 0b11, ComponentDest(t, 3), S::Immediate(0), Component(t, 1));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(t, 3), Component(t, 3), S::Immediate(4),
                     S::Immediate(2));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(t, 1), Component(t, 2), S::Immediate(1),
                     Component(t, 3));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 1), Component(t, 1), Component(f, 3));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 1), true);
      // Extracts the pass operation to z and the depth-fail operation to w in one instruction. The
      // coverage bit, already updated by the depth test, then picks one.
      w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(t, 0b1100), S::Immediate(3), S::Immediate(0, 0, 6, 9),
                     Component(f, 3));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 1), Component(r, 0), S::Immediate(1u << i));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(t, 1), Component(t, 1), Component(t, 2),
                     Component(t, 3));
      w.EmitElse();
      w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, ComponentDest(t, 1), S::Immediate(3), S::Immediate(3),
                     Component(f, 3));
      // A stencil failure drops the sample too, even if its depth passed. The operation has been
      // read already and does not depend on this bit.
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(r, 0), Component(r, 0), S::Immediate(~(1u << i)));
      w.EmitEndIf();
      D result = ComponentDest(t, 1);
      S rs = Component(t, 1);
      // Every case leaves its value in the same component. The operations without saturation work
      // on the entire stored word, and any change above bit 7 is removed by the write mask
      // afterwards.
      w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, rs);
      auto op_case = [&](uint32_t op) { w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(op)); };
      op_case(1);
      w.EmitMov(result, S::Immediate(0));
      w.EmitBreak();
      op_case(2);
      w.EmitMov(result, Component(f, 0));
      w.EmitBreak();
      op_case(3);
      // The saturating forms isolate the 8 bits first, otherwise the depth above them would take
      // part in the limit. Incrementing 255 gives 256, limited to 255; in the next case 0 - 1 is
      // -1, and the signed maximum makes it 0.
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, result, old, S::Immediate(255));
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, result, rs, S::Immediate(1));
      w.EmitDestSrc2(D3D10_SB_OPCODE_UMIN, 0b11, result, rs, S::Immediate(255));
      w.EmitBreak();
      op_case(4);
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, result, old, S::Immediate(255));
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, result, rs, S::Immediate(0xFFFFFFFFu));
      w.EmitDestSrc2(D3D10_SB_OPCODE_IMAX, 0b11, result, rs, S::Immediate(0));
      w.EmitBreak();
      op_case(5);
      w.EmitDestSrc1(D3D10_SB_OPCODE_NOT, 0b1, result, old);
      w.EmitBreak();
      op_case(6);
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, result, old, S::Immediate(1));
      w.EmitBreak();
      op_case(7);
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, result, old, S::Immediate(0xFFFFFFFFu));
      w.EmitBreak();
      // Operation 0 has no label of its own and lands here, keeping the stored stencil.
      w.EmitDefault();
      w.EmitMov(result, old);
      w.EmitBreak();
      w.EmitEndSwitch();
      // Merged under the face's write mask.
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, result, rs, Component(f, 2));
      w.EmitDestSrc1(D3D10_SB_OPCODE_NOT, 0b1, ComponentDest(t, 2), Component(f, 2));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, vd, vs, Component(t, 2));
      w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, vd, vs, rs);
      ReleaseScratchTemps();
    }
    w.EmitEndIf();
    // A failed sample keeps its stored depth, with the new stencil.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 1), Component(r, 0), S::Immediate(1u << i));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 1), false);
    // Here the low 8 bits come from the new word and the rest from the stored one. It runs after
    // the stencil operation so that failures of either test are covered.
    w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, vd, S::Immediate(8), S::Immediate(0), vs, old);
    w.EmitEndIf();
    // Store when changed: at once, or deferred to the end of the shader.
    w.EmitDestSrc2(D3D10_SB_OPCODE_INE, 0b11, ComponentDest(t, 1), vs, old);
    if (!early) {
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 1), true);
      w.EmitStoreUAVTyped(edram_dest, Component(r, 1), vs);
      w.EmitEndIf();
    } else if (shader.DoesKillPixels()) {
      // The pixel may still be discarded by the shader, so the result is recorded in bit 4 + i and
      // the store is left to the shader's end. The insert writes the bit in both cases, set or
      // cleared.
      w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, ComponentDest(r, 0), S::Immediate(1), S::Immediate(4 + i),
                     Component(t, 1), Component(r, 0));
    } else {
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 1), true);
      // Without a discard in the code the choice is left to a flag at run time: store now, or set
      // the same deferred bit as above.
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 2), flags, S::Immediate(kFlagEarlyStoreNow));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 2), true);
      w.EmitStoreUAVTyped(edram_dest, Component(r, 1), vs);
      w.EmitElse();
      w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, ComponentDest(r, 0), Component(r, 0), S::Immediate(1u << (4 + i)));
      w.EmitEndIf();
      w.EmitEndIf();
    }
    w.EmitEndIf();
    // The next sample's word (and back to sample 0 after sample 3).
    int32_t step = i == 0 ? int32_t(tile_width)
                   : i == 1 ? 1 - int32_t(tile_width)
                   : i == 2 ? int32_t(tile_width)
                            : -int32_t(tile_width + 1);
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 1), Component(r, 1), S::Immediate(uint32_t(step)));
  }

  if (early) {
    // Return when no pixel of the quad has anything left to do.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(v, 0), Component(r, 0), S::Immediate(0xFF));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ComponentDest(v, 0), Component(v, 0), S::Float(1.0f),
                   S::Float(0.0f));
    // Derivatives spread the state through the quad. If just the top left pixel is active, the x
    // step makes the top row 1, 1 and leaves the bottom 0, 0. The y step then sees a difference
    // and sets the bottom as well. The x step must be fine, because each row needs its own
    // difference; after it both pixels of a row agree and a coarse y step is enough.
    w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTX_FINE, 0, ComponentDest(v, 1), Component(v, 0));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ComponentDest(v, 0), Component(v, 1), S::Float(1.0f),
                   Component(v, 0));
    w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTY_COARSE, 0, ComponentDest(v, 1), Component(v, 0));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ComponentDest(v, 0), Component(v, 1), S::Float(1.0f),
                   Component(v, 0));
    // Returning by whole quads keeps the neighbours running that active pixels rely on for their
    // own derivatives, for instance in texture sampling.
    w.EmitSrcTest(D3D10_SB_OPCODE_RETC, Component(v, 0), false);
  }
  w.EmitEndIf();
  ReleaseScratchTemps(3);
}

// Runs the late depth test or the deferred stores first, so the coverage is final before any
// colour is written. The colour temporaries are modified in place, so nothing after this may
// expect the shader's original output values.
void DXBCShaderTranslator::CompletePixelShaderToEDRAM() {
  DXBCCodeWriter& w = code_writer_;
  const uint32_t r = temp_rov_state_;
  const uint32_t tile_width = 80 * resolution_scale_x_;
  const uint32_t t = AcquireScratchTemps(0);
  if (!EDRAMDepthStencilTestIsEarly()) {
    EmitEDRAMDepthStencilTest();
  } else {
    const D edram_dest = EdramDest();
    for (uint32_t s = 0; s < 4; ++s) {
      // Tests the deferred bits 4-7. The words come from the components of the depth temporary
      // that the early test filled, and the address takes the same steps as there. No step follows
      // sample 3, since each colour target loads its own address.
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 0), Component(r, 0), S::Immediate(16u << s));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 0), true);
      w.EmitStoreUAVTyped(edram_dest, Component(r, 1), Component(temp_depth_, s));
      w.EmitEndIf();
      if (s < 3) {
        uint32_t step = s == 1 ? uint32_t(1 - int32_t(tile_width)) : tile_width;
        w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 1), Component(r, 1), S::Immediate(step));
      }
    }
  }
  if (!depth_only_mode_) {
    // Bits 0-3 alone are checked: with no sample left there is no colour to write, and the
    // depth/stencil stores are already done.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 0), Component(r, 0), S::Immediate(15));
    w.EmitSrcTest(D3D10_SB_OPCODE_RETC, Component(t, 0), false);
  }

  const Shader& shader = GetCurrentShader();
  const uint32_t edram_words = 0x280000u * resolution_scale_x_ * resolution_scale_y_;
  const S no_blending = S::Immediate(kBlendNone);
  for (uint32_t i = 0; i < 4; ++i) {
    if (depth_only_mode_ || !shader.IsColorTargetWritten(i) || temps_color_[i] == kNone) continue;
    const uint32_t c = temps_color_[i];
    // Each target has two adjacent mask components, one per word of a pixel. A set bit keeps the
    // stored bit of the EDRAM word.
    const S keep_mask = SystemConstantSrc(kSysConstEdramRTKeepMask, 2 * i);
    const uint32_t k0 = keep_mask.swizzle & 3, k1 = k0 + 1;
    const S format = SystemConstantSrc(kSysConstEdramRTFormatFlags, i);
    const S blend = SystemConstantSrc(kSysConstEdramRTBlendFactorsOps, i);
    const S clamp = SystemConstantSrc(kSysConstEdramRTClamp, 4 * i);
    const S edram = EdramSrc();
    const D edram_dest = EdramDest();

    // Only a target written at run time and not kept whole.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 0), keep_mask.Select(k0), keep_mask.Select(k1));
    w.EmitDestSrc1(D3D10_SB_OPCODE_NOT, 0b1, ComponentDest(t, 0), Component(t, 0));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(t, 0), Component(t, 0), Component(r, 0),
                   S::Immediate(0));
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 0), Component(t, 0), S::Immediate(0x100u << i));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 0), true);

    w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(c), S::Temp(c), SystemConstantSrc(kSysConstColorExpBias, i));

    // Sample 0's word of the target, wrapped around the EDRAM.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(r, 1), format, S::Immediate(kFormatFlag64bpp));
    // The address is built in y, whose depth address is no longer needed. z and w stay unchanged,
    // as the following targets start from them again.
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(r, 1), Component(r, 1), Component(r, 3),
                   Component(r, 2));
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 1), Component(r, 1),
                   SystemConstantSrc(kSysConstEdramRTBaseDwordsScaled, i));
    w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 0b11, D::Null(), ComponentDest(r, 1), Component(r, 1),
                    S::Immediate(edram_words));

    // Without blending the clamped colour is packed once for all samples.
    w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0b11, ComponentDest(t, 0), blend, no_blending);
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 0), true);
    // The swizzles spread the limits as x, x, x, y for the low and z, z, z, w for the high ones,
    // so one maximum and one minimum handle colour and alpha together.
    w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, D::Temp(c), S::Temp(c), clamp.Swizzle(0x40));
    w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, D::Temp(c), S::Temp(c), clamp.Swizzle(0xEA));
    EmitEDRAMPackColor(i, c, t, 0, t, 2, t, 3);
    w.EmitElse();
    // Before blending, the source is limited for fixed-point formats alone. Floating-point values
    // enter the blending unlimited, and colour and alpha are decided separately because a format
    // may have one of each kind.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 0), format, S::Immediate(kFormatFlagFixedColor));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 0), true);
    EmitClampRGB(w, c, clamp);
    w.EmitEndIf();
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 0), format, S::Immediate(kFormatFlagFixedAlpha));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 0), true);
    EmitClampAlpha(w, ComponentDest(c, 3), Component(c, 3), clamp);
    w.EmitEndIf();
    w.EmitMov(D::Temp(t, 0b0011), S::Immediate(0));
    w.EmitEndIf();

    for (uint32_t sample = 0; sample < 4; ++sample) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 2), Component(r, 0), S::Immediate(1u << sample));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 2), true);
      // The stored words are needed when bits are kept or for blending.
      w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, ComponentDest(t, 2), keep_mask.Select(k0), keep_mask.Select(k1));
      // One comparison covers both reasons. Any kept bit replaces the blend word with 0, which
      // differs from the no-blending value; without kept bits the blend word itself is compared. A
      // plain overwrite thus avoids the load.
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(t, 2), Component(t, 2), S::Immediate(0), blend);
      w.EmitDestSrc2(D3D10_SB_OPCODE_INE, 0b11, ComponentDest(t, 2), Component(t, 2), no_blending);
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 2), true);
      w.EmitLdUAVTyped(ComponentDest(t, 2), Component(r, 1), edram);
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 3), format, S::Immediate(kFormatFlag64bpp));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 3), true);
      // The second word of a 64-bpp sample follows the first. At 32 bpp it is taken as zero.
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(t, 3), Component(r, 1), S::Immediate(1));
      w.EmitLdUAVTyped(ComponentDest(t, 3), Component(t, 3), edram);
      w.EmitElse();
      w.EmitMov(ComponentDest(t, 3), S::Immediate(0));
      w.EmitEndIf();
      {
        const uint32_t d = AcquireScratchTemps(0);
        w.EmitDestSrc2(D3D10_SB_OPCODE_INE, 0b11, ComponentDest(d, 0), blend, no_blending);
        w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(d, 0), true);
        EmitEDRAMUnpackColor(i, t, 2, d, t, 0, t, 1);
        // Colour goes first: its factors may read the destination alpha, which the alpha step
        // overwrites. The alpha step reads no colour, so the changed RGB does not disturb it. The
        // source stays intact, as the next sample blends the same one.
        EmitEDRAMColorBlend(i, c, d, t);
        EmitEDRAMAlphaBlend(i, c, d, t);
        // The packing needs its own scratch here, because z and w of the work temporary still hold
        // the stored words for the keep mask.
        const uint32_t p = AcquireScratchTemps(0);
        EmitEDRAMPackColor(i, d, t, 0, p, 0, p, 1);
        ReleaseScratchTemps();
        w.EmitEndIf();
        // The kept bits of the stored words, the rest from the new ones.
        S keep_zw = keep_mask;
        keep_zw.swizzle = k0 | (k0 << 2) | (k0 << 4) | (k1 << 6);
        S keep_xy = keep_mask;
        keep_xy.swizzle = k0 | (k1 << 2) | (k1 << 4) | (k1 << 6);
        // For a keep mask of 0xFF000000, a stored 0x11223344 and a new 0xAABBCCDD, the word
        // becomes 0x11BBCCDD. Without blending the packed colour is reused from sample to sample,
        // and the AND with the inverted mask removes the bits kept from the previous sample before
        // those of this one are added.
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(t, 0b1100), S::Temp(t), keep_zw);
        w.EmitDestSrc1(D3D10_SB_OPCODE_NOT, 0b1, D::Temp(d, 0b0011), keep_xy);
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(t, 0b0011), S::Temp(t), S::Temp(d));
        w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, D::Temp(t, 0b0011), S::Temp(t), S::Temp(t).Swizzle(0xEE));
        ReleaseScratchTemps();
      }
      w.EmitEndIf();
      w.EmitStoreUAVTyped(edram_dest, Component(r, 1), Component(t, 0));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 2), format, S::Immediate(kFormatFlag64bpp));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 2), true);
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(t, 2), Component(r, 1), S::Immediate(1));
      w.EmitStoreUAVTyped(edram_dest, Component(t, 2), Component(t, 1));
      w.EmitEndIf();
      w.EmitEndIf();
      // Sample 1 is a row below sample 0, sample 2 right of sample 0 (one
      // sample: 1 word at 32 bpp, 2 at 64 bpp), sample 3 below sample 2.
      if (sample == 0 || sample == 2) {
        // A row is one tile width in words at both sizes. Like the depth steps, these are outside
        // the coverage condition, so the address is right for the next sample whichever were
        // skipped.
        w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 1), Component(r, 1), S::Immediate(tile_width));
      } else if (sample == 1) {
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 2), format, S::Immediate(kFormatFlag64bpp));
        w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(t, 2), Component(t, 2),
                       S::Immediate(uint32_t(2 - int32_t(tile_width))),
                       S::Immediate(uint32_t(1 - int32_t(tile_width))));
        w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 1), Component(r, 1), Component(t, 2));
      }
    }
    w.EmitEndIf();
  }
  ReleaseScratchTemps();
}

// Replaces the RGB of the destination with the blended colour and leaves its alpha alone. The x
// component of the work temporary is overwritten with conditions throughout. Both factors are
// evaluated before the destination is multiplied, since either may depend on the original value.
void DXBCShaderTranslator::EmitEDRAMColorBlend(uint32_t rt, uint32_t source, uint32_t dest, uint32_t work) {
  DXBCCodeWriter& w = code_writer_;
  const S blend = SystemConstantSrc(kSysConstEdramRTBlendFactorsOps, rt);
  const S format = SystemConstantSrc(kSysConstEdramRTFormatFlags, rt);
  const S clamp = SystemConstantSrc(kSysConstEdramRTClamp, 4 * rt);
  const D tx = ComponentDest(work, 0);
  const S txs = Component(work, 0);
  const D rgb_dest = D::Temp(dest, 0b0111);
  const S rgb_source = S::Temp(source, 0x24), rgb_dest_src = S::Temp(dest, 0x24);
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, blend, S::Immediate(kBlendColorMinMax));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, txs, false);
  {
    // The source term.
    const uint32_t e = AcquireScratchTemps(0);
    // Bits 0-4 are the source factor. Factor zero skips the multiplication and sets the term to 0,
    // so an infinite or NaN source does not turn into NaN.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, blend, S::Immediate(31));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, txs, true);
    w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, txs);
    EmitBlendFactorColorCases(source, dest, e);
    w.EmitEndSwitch();
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, format, S::Immediate(kFormatFlagFixedColor));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, txs, true);
    EmitClampRGB(w, e, clamp);
    w.EmitEndIf();
    w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(e, 0b0111), rgb_source, S::Temp(e, 0x24));
    // The condition still holds the fixed-point flag from before the multiplication, so the factor
    // and the product are both limited.
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, txs, true);
    EmitClampRGB(w, e, clamp);
    w.EmitEndIf();
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, blend, S::Immediate(kBlendColorNegateSource));
    // Negation comes after the clamp of the product; a negated term limited to a low of 0 would
    // disappear.
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, D::Temp(e, 0b0111), txs, -S::Temp(e, 0x24), S::Temp(e, 0x24));
    w.EmitElse();
    w.EmitMov(D::Temp(e, 0b0111), S::Immediate(0));
    w.EmitEndIf();
    // The destination term, added or subtracted.
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, tx, S::Immediate(5), S::Immediate(8), blend);
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, txs, true);
    {
      const uint32_t f = AcquireScratchTemps(0);
      w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, txs);
      EmitBlendFactorColorCases(source, dest, f);
      w.EmitEndSwitch();
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, format, S::Immediate(kFormatFlagFixedColor));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, txs, true);
      EmitClampRGB(w, f, clamp);
      w.EmitEndIf();
      w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, rgb_dest, rgb_dest_src, S::Temp(f, 0x24));
      ReleaseScratchTemps();
    }
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, txs, true);
    EmitClampRGB(w, dest, clamp);
    w.EmitEndIf();
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, blend, S::Immediate(kBlendColorSubtractDest));
    // Turns the operation bit into a factor of -1 or 1, so a single multiply-add does both the
    // addition and the subtraction.
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, tx, txs, S::Float(-1.0f), S::Float(1.0f));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, rgb_dest, rgb_dest_src, txs, S::Temp(e, 0x24));
    w.EmitElse();
    w.EmitMov(rgb_dest, S::Temp(e, 0x24));
    w.EmitEndIf();
    ReleaseScratchTemps();
    // Applied to every format, fixed or floating point, so the packing that follows gets values
    // within the target's limits.
    EmitClampRGB(w, dest, clamp);
  }
  w.EmitElse();
  // Min or max, unclamped.
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, blend, S::Immediate(kBlendColorSubtractDest));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, txs, true);
  w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, rgb_dest, rgb_source, rgb_dest_src);
  w.EmitElse();
  w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, rgb_dest, rgb_source, rgb_dest_src);
  w.EmitEndIf();
  w.EmitEndIf();
}

// The same steps as for the colour, with the control bits 16 higher: the source factor in bits
// 16-20 and the destination factor in 24-28. x and y of the work temporary carry the two terms, so
// x must survive until the final multiply-add.
void DXBCShaderTranslator::EmitEDRAMAlphaBlend(uint32_t rt, uint32_t source, uint32_t dest, uint32_t work) {
  DXBCCodeWriter& w = code_writer_;
  const S blend = SystemConstantSrc(kSysConstEdramRTBlendFactorsOps, rt);
  const S format = SystemConstantSrc(kSysConstEdramRTFormatFlags, rt);
  const S clamp = SystemConstantSrc(kSysConstEdramRTClamp, 4 * rt);
  const D tx = ComponentDest(work, 0), ty = ComponentDest(work, 1), dw = ComponentDest(dest, 3);
  const S txs = Component(work, 0), tys = Component(work, 1), dws = Component(dest, 3), sws = Component(source, 3);
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, blend, S::Immediate(kBlendColorMinMax << 16));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, txs, false);
  // The source term in x.
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, tx, S::Immediate(5), S::Immediate(16), blend);
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, txs, true);
  w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, txs);
  EmitBlendFactorAlphaCases(source, dest, work, 0);
  w.EmitEndSwitch();
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ty, format, S::Immediate(kFormatFlagFixedAlpha));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, tys, true);
  EmitClampAlpha(w, tx, txs, clamp);
  w.EmitEndIf();
  w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, tx, sws, txs);
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, tys, true);
  EmitClampAlpha(w, tx, txs, clamp);
  w.EmitEndIf();
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ty, blend, S::Immediate(kBlendColorNegateSource << 16));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, tx, tys, -txs, txs);
  w.EmitElse();
  w.EmitMov(tx, S::Immediate(0));
  w.EmitEndIf();
  // The destination term in y.
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, ty, S::Immediate(5), S::Immediate(24), blend);
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, tys, true);
  w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, tys);
  EmitBlendFactorAlphaCases(source, dest, work, 1);
  w.EmitEndSwitch();
  {
    // A further temporary holds the format flag here, because x has the source term and y the
    // factor, and the flag is needed both before and after the multiplication.
    const uint32_t g = AcquireScratchTemps(0);
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(g, 0), format, S::Immediate(kFormatFlagFixedAlpha));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(g, 0), true);
    EmitClampAlpha(w, ty, tys, clamp);
    w.EmitEndIf();
    w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, dw, dws, tys);
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(g, 0), true);
    EmitClampAlpha(w, dw, dws, clamp);
    w.EmitEndIf();
    ReleaseScratchTemps();
  }
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ty, blend, S::Immediate(kBlendColorSubtractDest << 16));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ty, tys, S::Float(-1.0f), S::Float(1.0f));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, dw, dws, tys, txs);
  w.EmitElse();
  // With destination factor zero the stored alpha is dropped altogether and the result is the
  // source term, which still passes through the clamp below.
  w.EmitMov(dw, txs);
  w.EmitEndIf();
  EmitClampAlpha(w, dw, dws, clamp);
  w.EmitElse();
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, blend, S::Immediate(kBlendColorSubtractDest << 16));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, txs, true);
  w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, dw, sws, dws);
  w.EmitElse();
  w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, dw, sws, dws);
  w.EmitEndIf();
  w.EmitEndIf();
}

// Emits just the case labels and their bodies, so the caller has to open the switch on the factor
// code and close it. Calls sit inside a check for a nonzero code, but the default still produces 0
// for codes without a label.
void DXBCShaderTranslator::EmitBlendFactorColorCases(uint32_t source, uint32_t dest, uint32_t factor) {
  DXBCCodeWriter& w = code_writer_;
  const D f = D::Temp(factor, 0b0111);
  const S one = S::Float(1.0f);
  auto label = [&](uint32_t code) { w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(code)); };
  label(1);
  w.EmitMov(f, one);
  w.EmitBreak();
  // 4-7 from the source, 8-11 from the destination, 12-15 from the blend
  // constant: the colour, one minus it, its alpha, one minus that.
  for (uint32_t group = 0; group < 3; ++group) {
    const uint32_t base = 4 + 4 * group;
    S colour = group == 0   ? S::Temp(source)
               : group == 1 ? S::Temp(dest)
                            : SystemConstantSrc(kSysConstEdramBlendConstant).Swizzle(0xE4);
    // True when the factor register is the very input being selected, in which case the move would
    // copy a register to itself.
    const bool is_factor = (group == 0 && source == factor) || (group == 1 && dest == factor);
    label(base);
    if (!is_factor) w.EmitMov(f, colour.Swizzle(0xE4));
    w.EmitBreak();
    label(base + 1);
    w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, f, one, -colour.Swizzle(0xE4));
    w.EmitBreak();
    label(base + 2);
    w.EmitMov(f, colour.Swizzle(0xFF));
    w.EmitBreak();
    label(base + 3);
    w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, f, one, -colour.Swizzle(0xFF));
    w.EmitBreak();
  }
  label(16);
  // The factor is the smaller of the source alpha and one minus the destination alpha. Source
  // alpha 0.75 over destination alpha 0.5 gives 0.5 for all three channels. The x component serves
  // as scratch before the full write.
  w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, ComponentDest(factor, 0), S::Float(1.0f), -Component(dest, 3));
  w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, f, Component(source, 3), Component(factor, 0));
  w.EmitBreak();
  w.EmitDefault();
  w.EmitMov(f, S::Immediate(0));
  w.EmitBreak();
}

// In the alpha channel the colour and alpha forms of a factor mean the same value, so each case
// carries two labels. Code 16, the saturating factor of the colour, is simply one here. The switch
// belongs to the caller, as with the colour.
void DXBCShaderTranslator::EmitBlendFactorAlphaCases(uint32_t source, uint32_t dest, uint32_t factor,
                                                     uint32_t factor_component) {
  DXBCCodeWriter& w = code_writer_;
  const D f = ComponentDest(factor, factor_component);
  const bool is_source = factor == source && factor_component == 3, is_dest = factor == dest && factor_component == 3;
  auto labels = [&](uint32_t a, uint32_t b) {
    w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(a));
    w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(b));
  };
  labels(1, 16);
  w.EmitMov(f, S::Float(1.0f));
  w.EmitBreak();
  labels(4, 6);
  if (!is_source) w.EmitMov(f, Component(source, 3));
  w.EmitBreak();
  labels(5, 7);
  w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, f, S::Float(1.0f), -Component(source, 3));
  w.EmitBreak();
  labels(8, 10);
  if (!is_dest) w.EmitMov(f, Component(dest, 3));
  w.EmitBreak();
  labels(9, 11);
  w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, f, S::Float(1.0f), -Component(dest, 3));
  w.EmitBreak();
  S constant_alpha = SystemConstantSrc(kSysConstEdramBlendConstant).Swizzle(0xFF);
  labels(12, 14);
  w.EmitMov(f, constant_alpha);
  w.EmitBreak();
  labels(13, 15);
  w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, f, S::Float(1.0f), -constant_alpha);
  w.EmitBreak();
  w.EmitDefault();
  w.EmitMov(f, S::Immediate(0));
  w.EmitBreak();
}

void DXBCShaderTranslator::EmitEDRAMUnpackColor(uint32_t rt, uint32_t packed, uint32_t p, uint32_t color,
                                                uint32_t s1t, uint32_t s1c, uint32_t s2t, uint32_t s2c) {
  DXBCCodeWriter& w = code_writer_;
  const D c = D::Temp(color);
  const S cs = S::Temp(color);
  const S word = Component(packed, p);
  // The two words as x, x, y, y.
  const S words = S::Temp(packed, p | (p << 2) | ((p + 1) << 4) | ((p + 1) << 6));
  auto label = [&](uint32_t flags) { w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(flags)); };
  // Presets blue to 0 and alpha to 1 for formats that store two channels. This happens before the
  // packed words are read, so if both share a temporary, the words must not be in z or w.
  w.EmitMov(D::Temp(color, 0b1100), S::Float(0.0f, 0.0f, 0.0f, 1.0f));
  w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, SystemConstantSrc(kSysConstEdramRTFormatFlags, rt));
  for (uint32_t gamma = 0; gamma < 2; ++gamma) {
    label(kFormatFlags8888 + gamma);
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, c, S::Immediate(8), S::Immediate(0, 8, 16, 24), word);
    w.EmitDestSrc1(D3D10_SB_OPCODE_UTOF, 0b1, c, cs);
    w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, c, cs, S::Float(1.0f / 255.0f));
    // The three colour channels are converted after the scaling to 0-1; alpha is stored linearly
    // and skipped.
    if (gamma) {
      for (uint32_t k = 0; k < 3; ++k) EmitGammaToLinear(w, color, k, color, k, true, s1t, s1c, s2t, s2c);
    }
    w.EmitBreak();
  }
  label(kFormatFlags2101010);
  label(kFormatFlags2101010As10101010);
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, c, S::Immediate(10, 10, 10, 2), S::Immediate(0, 10, 20, 30), word);
  w.EmitDestSrc1(D3D10_SB_OPCODE_UTOF, 0b1, c, cs);
  w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, c, cs,
                 S::Float(1.0f / 1023.0f, 1.0f / 1023.0f, 1.0f / 1023.0f, 1.0f / 3.0f));
  w.EmitBreak();
  label(kFormatFlags2101010Float);
  label(kFormatFlags2101010FloatAs16161616);
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, ComponentDest(color, 3), S::Immediate(2), S::Immediate(30), word);
  w.EmitDestSrc1(D3D10_SB_OPCODE_UTOF, 0b1, ComponentDest(color, 3), Component(color, 3));
  w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, ComponentDest(color, 3), Component(color, 3), S::Float(1.0f / 3.0f));
  // Channels are unpacked from blue down to red, so if the packed word is the red component, it is
  // overwritten last. Alpha is extracted beforehand for the same reason.
  for (uint32_t k = 3; k-- > 0;) {
    EmitFloat7e3ToFloat32(w, ComponentDest(color, k), packed, p, 10 * k, color, k, s1t, s1c);
  }
  w.EmitBreak();
  for (uint32_t wide = 0; wide < 2; ++wide) {
    const D target = D::Temp(color, wide ? 0b1111 : 0b0011);
    label(wide ? kFormatFlags16161616 : kFormatFlags1616);
    // The extraction sign-extends each half. The scale maps 32767 to 32.0, so the range is about
    // -32 to 32.
    w.EmitDestSrc3(D3D11_SB_OPCODE_IBFE, 0b111, target, S::Immediate(16), S::Immediate(0, 16, 0, 16), words);
    w.EmitDestSrc1(D3D10_SB_OPCODE_ITOF, 0b1, target, cs);
    w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, target, cs, S::Float(32.0f / 32767.0f));
    w.EmitBreak();
  }
  for (uint32_t wide = 0; wide < 2; ++wide) {
    const D target = D::Temp(color, wide ? 0b1111 : 0b0011);
    label(wide ? kFormatFlags16161616Float : kFormatFlags1616Float);
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, target, S::Immediate(16), S::Immediate(0, 16, 0, 16), words);
    w.EmitDestSrc1(D3D11_SB_OPCODE_F16TOF32, 0b1, target, cs);
    w.EmitBreak();
  }
  if (color != packed) {
    // The 32-bit float formats: the words as they are.
    w.EmitDefault();
    w.EmitMov(D::Temp(color, 0b0011), S::Temp(packed, p | ((p + 1) << 2) | ((p + 1) << 4) | ((p + 1) << 6)));
    w.EmitBreak();
  }
  w.EmitEndSwitch();
}

// Writes the packed words to two adjacent components. The fixed-point and 7e3 paths rely on a
// value that is already clamped. An excess is not limited here: 1.5 in an 8-bit channel gives 383,
// or 0x17F, of which the insert takes 0x7F.
void DXBCShaderTranslator::EmitEDRAMPackColor(uint32_t rt, uint32_t color, uint32_t packed, uint32_t p,
                                              uint32_t s1t, uint32_t s1c, uint32_t s2t, uint32_t s2c) {
  DXBCCodeWriter& w = code_writer_;
  const D s1 = ComponentDest(s1t, s1c), s2 = ComponentDest(s2t, s2c);
  const S s1s = Component(s1t, s1c), s2s = Component(s2t, s2c);
  auto word_dest = [&](uint32_t k) { return ComponentDest(packed, p + k); };
  auto word = [&](uint32_t k) { return Component(packed, p + k); };
  auto label = [&](uint32_t flags) { w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(flags)); };
  // Unsigned fixed point: v x scale + 0.5 truncated into the field.
  auto unorm = [&](const S& value, float scale, uint32_t width, uint32_t offset) {
    w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, s1, value, S::Float(scale), S::Float(0.5f));
    if (!offset) {
      w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, word_dest(0), s1s);
    } else {
      w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, s1, s1s);
      w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, word_dest(0), S::Immediate(width), S::Immediate(offset), s1s,
                     word(0));
    }
  };
  w.EmitMov(word_dest(1), S::Immediate(0));
  w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, SystemConstantSrc(kSysConstEdramRTFormatFlags, rt));
  for (uint32_t gamma = 0; gamma < 2; ++gamma) {
    label(kFormatFlags8888 + gamma);
    for (uint32_t k = 0; k < 4; ++k) {
      S value = Component(color, k);
      if (gamma && k < 3) {
        // The gamma value is produced in the first scratch, which the conversion then reads and
        // overwrites within a single instruction.
        EmitLinearToGamma(w, s1t, s1c, color, k, s1t, s1c, s2t, s2c);
        value = s1s;
      }
      unorm(value, 255.0f, 8, 8 * k);
    }
    w.EmitBreak();
  }
  label(kFormatFlags2101010);
  label(kFormatFlags2101010As10101010);
  for (uint32_t k = 0; k < 4; ++k) unorm(Component(color, k), k < 3 ? 1023.0f : 3.0f, k < 3 ? 10 : 2, 10 * k);
  w.EmitBreak();
  label(kFormatFlags2101010Float);
  label(kFormatFlags2101010FloatAs16161616);
  // Red goes straight into the word and clears its upper bits. Green and blue are converted in the
  // first scratch, with the second as the converter's own, and then inserted.
  EmitPreClampedFloat32To7e3(w, packed, p, color, 0, s1t, s1c);
  for (uint32_t k = 1; k < 3; ++k) {
    EmitPreClampedFloat32To7e3(w, s1t, s1c, color, k, s2t, s2c);
    w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, word_dest(0), S::Immediate(10), S::Immediate(10 * k), s1s, word(0));
  }
  unorm(Component(color, 3), 3.0f, 2, 30);
  w.EmitBreak();
  for (uint32_t wide = 0; wide < 2; ++wide) {
    // Signed, value x 32767 / 32 rounded half away from zero; the bfi
    // replaces the sign extension of the low half.
    label(wide ? kFormatFlags16161616 : kFormatFlags1616);
    for (uint32_t k = 0; k < (wide ? 4u : 2u); ++k) {
      // Selects 0.5 or -0.5 by the sign, since the conversion to integer truncates towards zero.
      // For -1.0 the sum is -1023.96875 - 0.5 = -1024.46875, which becomes -1024.
      w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, s2, Component(color, k), S::Float(0.0f));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, s2, s2s, S::Float(0.5f), S::Float(-0.5f));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, s1, Component(color, k), S::Float(32767.0f / 32.0f), s2s);
      if (!(k & 1)) {
        w.EmitDestSrc1(D3D10_SB_OPCODE_FTOI, 0, word_dest(k >> 1), s1s);
      } else {
        w.EmitDestSrc1(D3D10_SB_OPCODE_FTOI, 0, s1, s1s);
        w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, word_dest(k >> 1), S::Immediate(16), S::Immediate(16), s1s,
                       word(k >> 1));
      }
    }
    w.EmitBreak();
  }
  for (uint32_t wide = 0; wide < 2; ++wide) {
    label(wide ? kFormatFlags16161616Float : kFormatFlags1616Float);
    for (uint32_t half = 0; half < (wide ? 2u : 1u); ++half) {
      // The conversion leaves the upper 16 bits zero, and the insert fills them with the second
      // channel of the pair.
      w.EmitDestSrc1(D3D11_SB_OPCODE_F32TOF16, 0, word_dest(half), Component(color, 2 * half));
      w.EmitDestSrc1(D3D11_SB_OPCODE_F32TOF16, 0, s1, Component(color, 2 * half + 1));
      w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, word_dest(half), S::Immediate(16), S::Immediate(16), s1s,
                     word(half));
    }
    w.EmitBreak();
  }
  if (packed != color) {
    w.EmitDefault();
    // The 32-bit float formats need no conversion. The swizzle value puts red in component p and
    // green in the one after it: for p = 0 it is 0x04, which reads x, then y.
    w.EmitMov(D::Temp(packed, 0b11u << p), S::Temp(color, (1u << (2 * (p + 1)))));
    w.EmitBreak();
  }
  w.EmitEndSwitch();
}

}  // namespace qel::gpu

namespace qel::gpu {

// The 10-bit 7e3 floats of the 2_10_10_10_FLOAT colour formats: mantissa in
// bits 0-6, exponent (bias 3) in bits 7-9, no sign.

void DXBCShaderTranslator::EmitFloat7e3ToFloat32(DXBCCodeWriter& w, const DXBCDestOperand& target,
                                                 uint32_t source_temp, uint32_t source_component, uint32_t bit_offset,
                                                 uint32_t exponent_temp, uint32_t exponent_component,
                                                 uint32_t mantissa_temp, uint32_t mantissa_component) {
  S source = Component(source_temp, source_component);
  D e = ComponentDest(exponent_temp, exponent_component), m = ComponentDest(mantissa_temp, mantissa_component);
  S es = Component(exponent_temp, exponent_component), ms = Component(mantissa_temp, mantissa_component);
  bool exponent_is_source = exponent_temp == source_temp && exponent_component == source_component;
  if (!exponent_is_source) {
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, e, S::Immediate(3), S::Immediate(bit_offset + 7), source);
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, m, S::Immediate(7), S::Immediate(bit_offset), source);
  } else {
    // The source is read before the exponent overwrites it.
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, m, S::Immediate(7), S::Immediate(bit_offset), source);
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, e, S::Immediate(3), S::Immediate(bit_offset + 7), source);
  }
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, es, false);
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, ms, true);
  // Denormal: normalised, the leading 1 moved to bit 7.
  w.EmitDestSrc1(D3D11_SB_OPCODE_FIRSTBIT_HI, 0b1, e, ms);
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, e, es, S::Immediate(uint32_t(-24)));
  w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0b11, m, ms, es);
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, e, S::Immediate(1), -es);
  w.EmitElse();
  // Zero has no leading 1. The value -124 cancels the bias added below, so the result is exactly
  // 0.0.
  w.EmitMov(e, S::Immediate(uint32_t(-124)));
  w.EmitEndIf();
  w.EmitEndIf();
  // 0x3E000000 is 124 in the exponent field, the difference of the biases 127 and 3. Exponent 0
  // with mantissa 0x80 gives 0.125, and the largest code, exponent 7 with mantissa 0x7F, gives
  // 31.875. The insert takes 7 bits, which drops the leading 1 of a normalised denormal.
  w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, e, es, S::Immediate(0x00800000), S::Immediate(0x3E000000));
  w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, target, S::Immediate(7), S::Immediate(16), ms, es);
}

// The source has to lie between 0 and 31.875, because its bits are compared as an unsigned integer
// and the rounding can carry out of the field: 31.9375 would come out as 0. The target may be the
// source, but the scratch must be neither.
void DXBCShaderTranslator::EmitPreClampedFloat32To7e3(DXBCCodeWriter& w, uint32_t target_temp,
                                                      uint32_t target_component, uint32_t source_temp,
                                                      uint32_t source_component, uint32_t scratch_temp,
                                                      uint32_t scratch_component) {
  D t = ComponentDest(target_temp, target_component), s = ComponentDest(scratch_temp, scratch_component);
  S ts = Component(target_temp, target_component), ss = Component(scratch_temp, scratch_component);
  S source = Component(source_temp, source_component);
  w.EmitDestSrc2(D3D10_SB_OPCODE_ULT, 0b11, s, source, S::Immediate(0x3E800000));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, ss, true);
  // Below 0.25: a denormal, the mantissa with its implicit 1 shifted right.
  w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, s, source, S::Immediate(23));
  // The shift is 125 minus the exponent, 1 for values from 0.125 up to 0.25. It is limited to 24
  // because shifts use just the low 5 bits of the count; 24 already moves the implicit 1 out, so
  // zero and tiny values become 0. For 0.125, 0x800000 >> 1 leaves 0x40 in the field.
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, s, S::Immediate(125), -ss);
  w.EmitDestSrc2(D3D10_SB_OPCODE_UMIN, 0b11, s, ss, S::Immediate(24));
  w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, t, S::Immediate(9), S::Immediate(23), S::Immediate(1), source);
  w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, t, ts, ss);
  w.EmitElse();
  // Subtracts 124 from the exponent by wrapping addition. 1.0, or 0x3F800000, becomes 0x01800000,
  // whose field is 0x180: exponent 3, mantissa 0.
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, t, source, S::Immediate(0xC2000000u));
  w.EmitEndIf();
  // Round to nearest even at bit 16, then the 10 bits.
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, s, S::Immediate(1), S::Immediate(16), ts);
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, t, ts, S::Immediate(0x7FFF));
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, t, ts, ss);
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, t, S::Immediate(10), S::Immediate(16), ts);
}

void DXBCShaderTranslator::EmitFloat32To7e3(DXBCCodeWriter& w, uint32_t target_temp, uint32_t target_component,
                                            uint32_t source_temp, uint32_t source_component, uint32_t scratch_temp,
                                            uint32_t scratch_component) {
  D t = ComponentDest(target_temp, target_component);
  S ts = Component(target_temp, target_component);
  // The maximum first turns negative values and NaN into 0. The upper limit 0x41FF0000 is 31.875,
  // the largest 7e3 value. That meets the range the conversion needs, which then runs in place on
  // the target.
  w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, t, Component(source_temp, source_component), S::Float(0.0f));
  w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, t, ts, S::Immediate(0x41FF0000));
  EmitPreClampedFloat32To7e3(w, target_temp, target_component, target_temp, target_component, scratch_temp,
                             scratch_component);
}

}  // namespace qel::gpu
