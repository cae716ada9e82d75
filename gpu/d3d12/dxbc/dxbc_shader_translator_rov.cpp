// The rasterizer-ordered EDRAM path: the pixel set-up (EDRAM addresses of the
// pixel's samples and the guest coverage), the depth/stencil test with its
// update of the EDRAM words, the depth conversion to the 24-bit formats, and
// the end of the pixel shader that stores the deferred depth/stencil words.
// Colour targets on this path are not translated yet.

#include <cstdint>

#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;
using D = DXBCDestOperand;
using S = DXBCSrcOperand;

namespace {

constexpr uint32_t kFlagDepthFloat24 = 0x40;
constexpr uint32_t kFlagDepthStencil = 0x4000;
constexpr uint32_t kFlagDepthPassLess = 0x8000;
constexpr uint32_t kFlagDepthPassEqual = 0x10000;
constexpr uint32_t kFlagDepthPassGreater = 0x20000;
constexpr uint32_t kFlagDepthWrite = 0x40000;
constexpr uint32_t kFlagStencil = 0x80000;
constexpr uint32_t kFlagEarlyStoreNow = 0x100000;

S Component(uint32_t temp, uint32_t component) { return S::Temp(temp).Select(component); }
D ComponentDest(uint32_t temp, uint32_t component) { return D::Temp(temp, 1u << component); }

}  // namespace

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
  const uint32_t r = temp_rov_state_;
  const S rs = S::Temp(r);
  const uint32_t sx = resolution_scale_x_, sy = resolution_scale_y_;
  const uint32_t tile_width = 80 * sx, tile_height = 16 * sy, tile_words = 1280 * sx * sy;
  pixel_position_mask_ |= 0b0011;
  // The horizontal and vertical sample counts (log2) as x and y.
  S sample_count = SystemConstantSrc(kSysConstSampleCountLog2);
  const uint32_t log2_x = sample_count.swizzle & 3;
  sample_count.swizzle = log2_x | ((log2_x + 1) << 2) | (log2_x << 4) | ((log2_x + 1) << 6);
  S pitch = SystemConstantSrc(kSysConstEdram32bppTilePitchDwordsScaled);
  S depth_base = SystemConstantSrc(kSysConstEdramDepthBaseDwordsScaled);

  // The sample grid coordinates of sample 0.
  w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, D::Temp(r, 0b0011), S::Input(ps_in_position_));
  w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0b11, D::Temp(r, 0b0011), rs, sample_count);
  // The 32-bpp word within the surface, its tile halves exchanged as depth.
  // Multiplications by imad: the low 32 bits are those of the unsigned ones.
  w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 0b11, D::Temp(r, 0b1100), D::Temp(r, 0b0011), rs.Swizzle(0x44),
                  S::Immediate(tile_width, tile_height, tile_width, tile_height));
  w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(r, 1), Component(r, 1), S::Immediate(tile_width),
                 S::Immediate(0));
  w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(r, 2), Component(r, 2), S::Immediate(tile_words),
                 Component(r, 1));
  w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, ComponentDest(r, 1), Component(r, 3), pitch, Component(r, 2));
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 1), Component(r, 1), Component(r, 0));
  w.EmitDestSrc2(D3D10_SB_OPCODE_UGE, 0b11, ComponentDest(r, 0), Component(r, 0), S::Immediate(tile_width / 2));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(r, 0), Component(r, 0),
                 S::Immediate(uint32_t(-int32_t(tile_width / 2))), S::Immediate(tile_width / 2));
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 1), Component(r, 1), Component(r, 0));
  // The depth base, and the wrap around the EDRAM.
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ComponentDest(r, 1), Component(r, 1), depth_base);
  w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 0b11, D::Null(), ComponentDest(r, 1), Component(r, 1),
                  S::Immediate(0x280000u * sx * sy));

  // The guest coverage: 4x exchanges host samples 1 and 2; 1x and 2x take
  // guest sample 1 from host sample 3.
  S coverage(D3D11_SB_OPERAND_TYPE_INPUT_COVERAGE_MASK, 0);
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, sample_count.Select(log2_x), true);
  w.EmitDestSrc1(D3D11_SB_OPCODE_BFREV, 0b1, ComponentDest(r, 0), coverage);
  w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, ComponentDest(r, 0), Component(r, 0), S::Immediate(29));
  w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, ComponentDest(r, 0), S::Immediate(2), S::Immediate(1), Component(r, 0),
                 coverage);
  w.EmitElse();
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, ComponentDest(r, 0), S::Immediate(1), S::Immediate(3), coverage);
  w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, ComponentDest(r, 0), S::Immediate(31), S::Immediate(1),
                 Component(r, 0), coverage);
  w.EmitEndIf();
}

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
  w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, d, Component(source_temp, source_component), S::Float(16777215.0f));
  w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NE, 0, d, Component(dest_temp, dest_component));
  w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, d, Component(dest_temp, dest_component));
  w.EmitEndIf();
}

bool DXBCShaderTranslator::EDRAMDepthStencilTestIsEarly() const {
  const Shader& shader = GetCurrentShader();
  return !shader.IsDepthWritten() && !shader.GetMemExportEMWritten() && !depth_only_mode_;
}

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
  front_face_mask_ |= 0b0001;
  const S front = S::Input(ps_in_face_sample_).Select(0);
  const S edram = EdramSrc();
  const D edram_dest = EdramDest();

  // v: work values; t: the stored word and its tests; z: z', dx, dy.
  const uint32_t v = AcquireScratchTemps(0), t = AcquireScratchTemps(0), z = AcquireScratchTemps(0);
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(v, 0), flags, S::Immediate(kFlagDepthStencil));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(v, 0), true);

  if (depth_written) {
    EmitDepthToEDRAMFormat(depth, 0, depth, 0, t, 0);
  } else {
    S dx = Component(z, 1), dy = Component(z, 2);
    if (early) {
      pixel_position_mask_ |= 0b0100;
      w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTX_COARSE, 0, ComponentDest(z, 1), position_z);
      w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTY_COARSE, 0, ComponentDest(z, 2), position_z);
    } else {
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

  S stencil_front = SystemConstantSrc(kSysConstEdramStencil, 0);
  stencil_front.swizzle = 0xE4;
  S stencil_back = SystemConstantSrc(kSysConstEdramStencil, 4);
  stencil_back.swizzle = 0xE4;
  static constexpr float kOffsets[4][2] = {{-0.125f, -0.375f}, {0.0f, 0.0f}, {0.375f, -0.125f}, {0.125f, 0.375f}};
  for (uint32_t i = 0; i < 4; ++i) {
    // The sample's value: D.i in the early test, v.y in the late one.
    const uint32_t vt = early ? depth : v, vc = early ? i : 1;
    const D vd = ComponentDest(vt, vc);
    const S vs = Component(vt, vc);
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(v, 3), Component(r, 0), S::Immediate(1u << i));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(v, 3), true);
    if (depth_written) {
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
      EmitDepthToEDRAMFormat(vt, vc, vt, vc, t, 3);
    }
    // The depth test against the stored word.
    S old = Component(t, 0);
    w.EmitLdUAVTyped(ComponentDest(t, 0), Component(r, 1), edram);
    w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, ComponentDest(t, 1), old, S::Immediate(8));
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
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, vd, Component(t, 3), vs, Component(t, 1));
    w.EmitElse();
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(r, 0), Component(r, 0), S::Immediate(~(1u << i)));
    w.EmitEndIf();
    w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, vd, S::Immediate(24), S::Immediate(8), vs, old);

    // The stencil test and operation of the face.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 1), flags, S::Immediate(kFlagStencil));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 1), true);
    {
      const uint32_t f = AcquireScratchTemps(0);
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, D::Temp(f), front, stencil_front, stencil_back);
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
      w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(t, 0b1100), S::Immediate(3), S::Immediate(0, 0, 6, 9),
                     Component(f, 3));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 1), Component(r, 0), S::Immediate(1u << i));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ComponentDest(t, 1), Component(t, 1), Component(t, 2),
                     Component(t, 3));
      w.EmitElse();
      w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, ComponentDest(t, 1), S::Immediate(3), S::Immediate(3),
                     Component(f, 3));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(r, 0), Component(r, 0), S::Immediate(~(1u << i)));
      w.EmitEndIf();
      D result = ComponentDest(t, 1);
      S rs = Component(t, 1);
      w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, rs);
      auto op_case = [&](uint32_t op) { w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(op)); };
      op_case(1);
      w.EmitMov(result, S::Immediate(0));
      w.EmitBreak();
      op_case(2);
      w.EmitMov(result, Component(f, 0));
      w.EmitBreak();
      op_case(3);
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
    w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, vd, S::Immediate(8), S::Immediate(0), vs, old);
    w.EmitEndIf();
    // Store when changed: at once, or deferred to the end of the shader.
    w.EmitDestSrc2(D3D10_SB_OPCODE_INE, 0b11, ComponentDest(t, 1), vs, old);
    if (!early) {
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 1), true);
      w.EmitStoreUAVTyped(edram_dest, Component(r, 1), vs);
      w.EmitEndIf();
    } else if (shader.DoesKillPixels()) {
      w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, ComponentDest(r, 0), S::Immediate(1), S::Immediate(4 + i),
                     Component(t, 1), Component(r, 0));
    } else {
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 1), true);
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
    w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTX_FINE, 0, ComponentDest(v, 1), Component(v, 0));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ComponentDest(v, 0), Component(v, 1), S::Float(1.0f),
                   Component(v, 0));
    w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTY_COARSE, 0, ComponentDest(v, 1), Component(v, 0));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ComponentDest(v, 0), Component(v, 1), S::Float(1.0f),
                   Component(v, 0));
    w.EmitSrcTest(D3D10_SB_OPCODE_RETC, Component(v, 0), false);
  }
  w.EmitEndIf();
  ReleaseScratchTemps(3);
}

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
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 0), Component(r, 0), S::Immediate(15));
    w.EmitSrcTest(D3D10_SB_OPCODE_RETC, Component(t, 0), false);
  }
  ReleaseScratchTemps();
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
  w.EmitMov(e, S::Immediate(uint32_t(-124)));
  w.EmitEndIf();
  w.EmitEndIf();
  w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, e, es, S::Immediate(0x00800000), S::Immediate(0x3E000000));
  w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, target, S::Immediate(7), S::Immediate(16), ms, es);
}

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
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, s, S::Immediate(125), -ss);
  w.EmitDestSrc2(D3D10_SB_OPCODE_UMIN, 0b11, s, ss, S::Immediate(24));
  w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, t, S::Immediate(9), S::Immediate(23), S::Immediate(1), source);
  w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, t, ts, ss);
  w.EmitElse();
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
  w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, t, Component(source_temp, source_component), S::Float(0.0f));
  w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, t, ts, S::Immediate(0x41FF0000));
  EmitPreClampedFloat32To7e3(w, target_temp, target_component, target_temp, target_component, scratch_temp,
                             scratch_component);
}

}  // namespace qel::gpu
