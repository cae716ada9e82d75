// The end of the shader: the control-flow loop closed, the vertex epilogue
// (viewport-transform flags, user clip planes, NDC transform, vertex kill),
// the pixel epilogue (alpha test, alpha to mask, colour exponent bias and
// gamma, depth output with polygon offset and 20e4 precision), and the
// conversions that the back end's own shaders share.

#include <bit>

#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;
using D = DXBCDestOperand;
using S = DXBCSrcOperand;

namespace {

constexpr uint32_t kOne = 0x3F800000;
// The bits of the float 0.001, the tolerance of the alpha comparisons when the fuzzy option is on.
constexpr uint32_t kFuzzyAlphaEpsilon = 0x3A83126F;

S Component(uint32_t temp, uint32_t component) { return S::Temp(temp).Select(component); }
D ComponentDest(uint32_t temp, uint32_t component) { return D::Temp(temp, 1u << component); }

}  // namespace

// Closes the translated control flow, then emits the last export flush, the stage's epilogue and
// the return. The export comes before the pixel epilogue so that the alpha test there cannot stop
// it. Depth-only shaders skip the loop and the export, but still give back the export temps.
void DXBCShaderTranslator::EmitShaderCodeEpilogue() {
  DXBCCodeWriter& w = code_writer_;
  const Shader& shader = GetCurrentShader();
  if (!depth_only_mode_) {
    CloseExecAndPredicateBlocks();
    // The last case of a switch has to end in a break before the switch is closed; the chain of
    // conditions needs just its ENDIF.
    if (ControlFlowUsesSwitch()) {
      w.EmitBreak();
      w.EmitEndSwitch();
    } else {
      w.EmitEndIf();
    }
    // The loop is left here; a break on a constant condition rather than a
    // plain break, which older vkd3d-shader versions mistranslate before
    // endloop in a loop with continues.
    w.EmitSrcTest(D3D10_SB_OPCODE_BREAKC, S::Immediate(0xFFFFFFFFu), true);
    w.EmitEndLoop();
    ReleaseScratchTemps(6);
  }
  if (uint8_t em = shader.GetMemExportEMWritten()) {
    // Registers that an earlier flush has surely dealt with are left out of this mask, so they are
    // not written twice.
    if (!depth_only_mode_) EmitMemoryExport(shader.GetMemExportEMPotentiallyWrittenBeforeEnd());
    // One temp for each written eM register, and two more for the export state and the address.
    ReleaseScratchTemps(uint32_t(std::popcount(uint32_t(em))) + 2);
  }
  if (IsVertexShader()) {
    EmitVertexShaderEpilogue();
  } else {
    EmitPixelShaderEpilogue();
  }
  w.EmitRet();
  if (IsPixelShader()) {
    // The colour, depth and state temps are released after the epilogue, which still reads them.
    // The count has to mirror what is held: one per written colour target, plus two on the
    // rasterizer-ordered path, or one for depth if it exists.
    uint32_t temps = uint32_t(std::popcount(shader.GetWritesColorTargets() & 0xF));
    if (rov_path_) {
      temps += 2;
    } else if (temp_depth_ != kNone) {
      temps += 1;
    }
    ReleaseScratchTemps(temps);
  } else {
    ReleaseScratchTemps(2);
  }
}

// Brings the guest position to host clip space. The order matters: w is made a true w first, the
// user clip planes are tested on the guest position, and the NDC transform comes last.
void DXBCShaderTranslator::EmitVertexShaderEpilogue() {
  DXBCCodeWriter& w = code_writer_;
  const Shader& shader = GetCurrentShader();
  VertexShaderModification m = GetVertexModification();
  uint32_t p = temp_vs_position_, k = temp_vs_point_size_edge_kill_;
  S ps = S::Temp(p);
  uint32_t t = AcquireScratchTemps(0);
  D tx = D::Temp(t, 0b0001);
  S ts = Component(t, 0);
  S flags = SystemConstantSrc(kSysConstFlags);

  // Without flag 8, w arrives as its reciprocal and is inverted. This precedes the two
  // multiplications below, which undo a division by w already made in xy (flag 2) and z (flag 4).
  // An incoming w of 0.5 becomes 2, and a divided x of 0.25 then becomes 0.5.
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, flags, S::Immediate(8));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, ts, false);
  w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, D::Temp(p, 0b1000), S::Float(1.0f), ps.Select(3));
  w.EmitEndIf();
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, flags, S::Immediate(2));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, ts, true);
  w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(p, 0b0011), ps, ps.Select(3));
  w.EmitEndIf();
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, flags, S::Immediate(4));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, ts, true);
  w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(p, 0b0100), ps, ps.Select(3));
  w.EmitEndIf();

  uint32_t planes = std::min(uint32_t(m.clip_plane_count), 6u);
  for (uint32_t i = 0; i < planes; ++i) {
    // The swizzle is set to the identity, 0xE4, so that the dot product reads the whole plane.
    S plane = SystemConstantSrc(kSysConstUserClipPlanes, 4 * i);
    plane.swizzle = 0xE4;
    // Distances fill the outputs four to a register: plane 5 goes to y of the second one.
    w.EmitDP4(D::Output(vs_out_clip_cull_ + i / 4, 1u << (i % 4)), ps, plane);
  }

  S scale = SystemConstantSrc(kSysConstNdcScale);
  scale.swizzle = 0xE4;
  S offset = SystemConstantSrc(kSysConstNdcOffset);
  offset.swizzle = 0xE4;
  w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(p, 0b0111), ps, scale);
  // The offset is multiplied by w because the rasterizer divides by w afterwards. With x 2, w 4,
  // scale 0.5 and offset 0.25, x becomes 1 + 1 = 2, and 2 / 4 is the wanted 0.5 * 0.5 + 0.25.
  w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, D::Temp(p, 0b0111), offset, ps.Select(3), ps);

  uint32_t v = planes;
  // The kill distance takes the component right after the last clip plane: with 6 planes, z of the
  // second register. Register 0 is a placeholder for when there is no such output; the operand is
  // used only under vertex_kill_cull.
  D kill_distance = D::Output(vs_out_clip_cull_ == kNone ? 0 : vs_out_clip_cull_ + v / 4, 1u << (v % 4));
  if (shader.GetWritesPointSizeEdgeFlagKillVertex() & 0b100) {
    // Dropping the sign bit makes -0.0 count as zero, so it does not kill the vertex.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, Component(k, 2), S::Immediate(0x7FFFFFFF));
    if (m.vertex_kill_cull) {
      // A primitive is culled when this distance is negative at all its vertices, so one surviving
      // vertex keeps it. The other mode puts a NaN in w, which spoils the primitive through a
      // single killed vertex.
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, kill_distance, ts, S::Float(-1.0f), S::Float(0.0f));
    } else {
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, D::Temp(p, 0b1000), ts, S::Immediate(0x7FC00000), ps.Select(3));
    }
  } else if (m.vertex_kill_cull) {
    // The output exists in this mode even if the shader does not write the kill value, so it gets
    // a distance that culls nothing.
    w.EmitMov(kill_distance, S::Float(0.0f));
  }
  w.EmitMov(D::Output(vs_out_position_), ps);
  if (vs_out_point_size_ != kNone) w.EmitMov(D::Output(vs_out_point_size_, 0b0001), Component(k, 0));
  ReleaseScratchTemps();
}

// Shared by the alpha test and alpha to mask so that both are left out together. If it holds, the
// epilogue emits neither a discard nor a coverage output. The rasterizer-ordered path does not
// take this shortcut.
bool DXBCShaderTranslator::AlphaTestAndMaskSkipped() const {
  const Shader& shader = GetCurrentShader();
  return !rov_path_ && GetPixelModification().depth_mode == kDepthModeEarlyHint && !shader.DoesKillPixels() &&
         !shader.IsDepthWritten() && !shader.GetMemExportEMWritten();
}

// The alpha test and alpha to mask read the alpha of colour 0 as the guest wrote it, so they have
// to precede the colour outputs, which scale the colour temps in place.
void DXBCShaderTranslator::EmitPixelShaderEpilogue() {
  if (depth_only_mode_) {
    // Without guest colour there is nothing to test or export here; on the rasterizer-ordered path
    // the depth and stencil work still has to be completed.
    if (rov_path_) CompletePixelShaderToEDRAM();
    return;
  }
  DXBCCodeWriter& w = code_writer_;
  const Shader& shader = GetCurrentShader();
  if (shader.IsColorTargetWritten(0) && !AlphaTestAndMaskSkipped()) {
    if (rov_path_) {
      // Only when colour target 0 was written at run time.
      uint32_t written = AcquireScratchTemps(0);
      // Bit 8 of the state marks colour target 0 as written. The block opened here also spans
      // alpha to mask and is closed after it.
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(written, 0), Component(temp_rov_state_, 0),
                     S::Immediate(0x100));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(written, 0), true);
      ReleaseScratchTemps();
    }
    uint32_t t = AcquireScratchTemps(0);
    S tx = Component(t, 0), ty = Component(t, 1), tz = Component(t, 2);
    D dx = ComponentDest(t, 0), dy = ComponentDest(t, 1), dz = ComponentDest(t, 2);
    S alpha = Component(temps_color_[0], 3);
    S reference = SystemConstantSrc(kSysConstAlphaTestReference);
    S epsilon = S::Immediate(kFuzzyAlphaEpsilon);
    bool fuzzy = options_.use_fuzzy_alpha_epsilon;
    // The function is a three-bit set of accepted relations: 1 less, 2 equal, 4 greater. 7 accepts
    // everything, and the whole test is skipped for it.
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, dx, S::Immediate(3), S::Immediate(7),
                   SystemConstantSrc(kSysConstFlags));
    w.EmitDestSrc2(D3D10_SB_OPCODE_INE, 0b11, dy, tx, S::Immediate(7));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, ty, true);
    // Less-or-greater is handled as not-equal because of NaN: both ordered comparisons fail on it,
    // while not-equal passes.
    w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0b11, dy, tx, S::Immediate(5));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, ty, true);
    if (fuzzy) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, dz, alpha, -reference);
      w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, dx, tz.Abs(), epsilon);
      // Inverting "closer than epsilon", rather than testing "at least epsilon", lets a NaN alpha
      // pass here too.
      w.EmitDestSrc1(D3D10_SB_OPCODE_NOT, 0b1, dx, tx);
    } else {
      w.EmitDestSrc2(D3D10_SB_OPCODE_NE, 0, dx, alpha, reference);
    }
    w.EmitElse();
    // Each relation clears its bit of the function when it does not hold.
    const uint32_t keep[3] = {0xFFFFFFFEu, 0xFFFFFFFDu, 0xFFFFFFFBu};
    // What remains in t.x is the set of accepted relations that hold, and non-zero means pass.
    // With function 3 and alpha equal to the reference, less clears bit 0 and leaves 2, equal
    // keeps it, and greater clears a bit that was not set. Function 0 starts at zero and fails.
    for (uint32_t relation = 0; relation < 3; ++relation) {
      if (!fuzzy) {
        switch (relation) {
          case 0:
            w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, dy, alpha, reference);
            break;
          case 1:
            w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, dy, alpha, reference);
            break;
          default:
            w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, dy, reference, alpha);
            break;
        }
      } else {
        switch (relation) {
          case 0:
            // Here less means alpha - epsilon < reference, and greater means reference < alpha +
            // epsilon, so an alpha within epsilon of the reference satisfies both of them as well
            // as equal.
            w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, dz, alpha, -epsilon);
            w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, dy, tz, reference);
            break;
          case 1:
            w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, dz, alpha, -reference);
            w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, dy, tz.Abs(), epsilon);
            break;
          default:
            w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, dz, alpha, epsilon);
            w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, dy, reference, tz);
            break;
        }
      }
      // A relation that holds is all ones and stays so after the OR; one that fails is zero and
      // becomes the keep mask, which strips its bit in the AND.
      w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, dy, ty, S::Immediate(keep[relation]));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, dx, tx, ty);
    }
    w.EmitEndIf();
    // On the rasterizer-ordered path a failing pixel ends the shader without
    // any EDRAM write.
    w.EmitSrcTest(rov_path_ ? D3D10_SB_OPCODE_RETC : D3D10_SB_OPCODE_DISCARD, tx, false);
    w.EmitEndIf();
    ReleaseScratchTemps();
    // Outside the test's own block, since alpha to mask applies to the always-pass function too.
    EmitAlphaToMask();
    if (rov_path_) w.EmitEndIf();
  }
  if (rov_path_) {
    CompletePixelShaderToEDRAM();
    return;
  }
  EmitColorOutputs();
  EmitDepthOutput();
}

// Compares alpha with one threshold per sample, lowered by a dither value that depends on the
// pixel's place in its 2x2 block. The mask is built sample by sample and then ends or discards the
// pixel if it is empty.
void DXBCShaderTranslator::EmitAlphaToMask() {
  if (!GetCurrentShader().IsColorTargetWritten(0) || AlphaTestAndMaskSkipped()) return;
  DXBCCodeWriter& w = code_writer_;
  D mask_out(D3D10_SB_OPERAND_TYPE_OUTPUT_COVERAGE_MASK, 0b0001);
  // The coverage output needs a value on the path where alpha to mask is off as well; all ones
  // leaves the rasterizer's coverage alone.
  if (!rov_path_) w.EmitMov(mask_out, S::Immediate(0xFFFFFFFFu));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, SystemConstantSrc(kSysConstAlphaToMask), true);
  uint32_t t = AcquireScratchTemps(0);
  // Records that x and y of the position input are read. The depth code does the same for z.
  pixel_position_mask_ |= 0b0011;
  w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, D::Temp(t, 0b0011), S::Input(ps_in_position_));
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 1), Component(t, 1), S::Immediate(1));
  // Forms (x & 1) * 2 + (y & 1), then doubles it into a bit offset, as the constant holds two bits
  // per pixel of the block. Pixel (3, 6) gives 2, hence bits 4 and 5. The dither value is 0 to 3.
  w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, ComponentDest(t, 0), S::Immediate(1), S::Immediate(1), Component(t, 0),
                 Component(t, 1));
  w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0b11, ComponentDest(t, 0), Component(t, 0), S::Immediate(1));
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, ComponentDest(t, 0), S::Immediate(2), Component(t, 0),
                 SystemConstantSrc(kSysConstAlphaToMask));
  w.EmitDestSrc1(D3D10_SB_OPCODE_UTOF, 0b1, ComponentDest(t, 0), Component(t, 0));
  S dither = Component(t, 0);
  // The mask: a temp on the render-target path; the guest coverage bits of
  // `temp_rov_state`.x on the rasterizer-ordered path.
  const uint32_t mt = rov_path_ ? temp_rov_state_ : t, mc = rov_path_ ? 0 : 2;
  // The y count selects more than one sample, and within that the x count selects four over two.
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, SystemConstantSrc(kSysConstSampleCountLog2, 1), true);
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, SystemConstantSrc(kSysConstSampleCountLog2, 0), true);
  // The steps of 1/16 move a threshold by at most 3/16, less than the 1/4 between neighbouring
  // thresholds. For alpha 0.6, dither 0 covers samples 1 and 2; dither 3 lowers the threshold of
  // sample 0 to 0.5625 and covers it too. The call with `first` set must lead, because it starts
  // the mask.
  EmitAlphaToMaskSample(true, 0, 0.75f, dither, 1.0f / 16.0f, mt, mc, t, 1);
  EmitAlphaToMaskSample(false, 1, 0.25f, dither, 1.0f / 16.0f, mt, mc, t, 1);
  EmitAlphaToMaskSample(false, 2, 0.5f, dither, 1.0f / 16.0f, mt, mc, t, 1);
  EmitAlphaToMaskSample(false, 3, 1.0f, dither, 1.0f / 16.0f, mt, mc, t, 1);
  w.EmitElse();
  if (rov_path_) {
    // Guest 2x: samples 0 and 1 of the EDRAM.
    EmitAlphaToMaskSample(true, 0, 0.5f, dither, 1.0f / 8.0f, mt, mc, t, 1);
    EmitAlphaToMaskSample(false, 1, 1.0f, dither, 1.0f / 8.0f, mt, mc, t, 1);
  } else if (msaa_2x_native_) {
    // The lower threshold goes to host sample 1 with native 2x, and to sample 0 otherwise, where
    // the pair is samples 0 and 3 of four.
    EmitAlphaToMaskSample(true, 1, 0.5f, dither, 1.0f / 8.0f, mt, mc, t, 1);
    EmitAlphaToMaskSample(false, 0, 1.0f, dither, 1.0f / 8.0f, mt, mc, t, 1);
  } else {
    EmitAlphaToMaskSample(true, 0, 0.5f, dither, 1.0f / 8.0f, mt, mc, t, 1);
    EmitAlphaToMaskSample(false, 3, 1.0f, dither, 1.0f / 8.0f, mt, mc, t, 1);
  }
  w.EmitEndIf();
  w.EmitElse();
  // With one sample the dither does all the work: the threshold is 1, 0.75, 0.5 or 0.25 within
  // each 2x2 block.
  EmitAlphaToMaskSample(true, 0, 1.0f, dither, 1.0f / 4.0f, mt, mc, t, 1);
  w.EmitEndIf();
  if (rov_path_) {
    // Ends the shader when no sample is covered and none has a deferred
    // depth/stencil write.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 0), Component(temp_rov_state_, 0),
                   S::Immediate(0xFF));
    w.EmitSrcTest(D3D10_SB_OPCODE_RETC, Component(t, 0), false);
  } else {
    // An empty mask discards the pixel.
    w.EmitSrcTest(D3D10_SB_OPCODE_DISCARD, Component(t, 2), false);
    w.EmitMov(mask_out, Component(t, 2));
  }
  ReleaseScratchTemps();
  w.EmitEndIf();
}

// Tests alpha against threshold - dither * step and merges the result into the mask. Mask, dither
// and scratch must be different components: the dither is read again for the later samples. A NaN
// alpha fails the comparison and leaves the sample uncovered.
void DXBCShaderTranslator::EmitAlphaToMaskSample(bool first, uint32_t sample, float threshold,
                                                 const DXBCSrcOperand& dither, float dither_step, uint32_t mask_temp,
                                                 uint32_t mask_component, uint32_t scratch_temp,
                                                 uint32_t scratch_component) {
  DXBCCodeWriter& w = code_writer_;
  D sd = ComponentDest(scratch_temp, scratch_component);
  S ss = Component(scratch_temp, scratch_component);
  D md = ComponentDest(mask_temp, mask_component);
  S ms = Component(mask_temp, mask_component);
  w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, sd, dither, S::Float(-dither_step), S::Float(threshold));
  w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, sd, Component(temps_color_[0], 3), ss);
  if (rov_path_) {
    // A failing sample loses its coverage and its deferred depth/stencil
    // write.
    w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, sd, ss, S::Immediate(~(0x11u << sample)));
    // The state already holds coverage, so it can only lose bits here. Sample 2 clears bits 2 and
    // 6, its coverage and its deferred write; the first sample needs no special case.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, md, ms, ss);
  } else if (first) {
    // Plain assignment for the first sample, because the mask component is an uninitialised
    // scratch until then.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, md, ss, S::Immediate(1u << sample));
  } else {
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, sd, ss, S::Immediate(1u << sample));
    w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, md, ms, ss);
  }
}

void DXBCShaderTranslator::EmitColorOutputs() {
  const Shader& shader = GetCurrentShader();
  if (!(shader.GetWritesColorTargets() & 0xF)) return;
  DXBCCodeWriter& w = code_writer_;
  uint32_t t = AcquireScratchTemps(0);
  for (uint32_t k = 0; k < 4; ++k) {
    if (!shader.IsColorTargetWritten(k)) continue;
    uint32_t c = temps_color_[k];
    // The bias is a factor applied to all four components, in place, and before the gamma
    // conversion.
    w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(c), S::Temp(c), SystemConstantSrc(kSysConstColorExpBias, k));
    if (pwl_gamma_in_shader_) {
      // Flag bits 10 to 13 switch the gamma conversion for targets 0 to 3 at run time.
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(t, 0), SystemConstantSrc(kSysConstFlags),
                     S::Immediate(0x400u << k));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(t, 0), true);
      // The conversion expects 0..1 and does not clamp by itself. Alpha is left linear and
      // unclamped.
      w.EmitMov(D::Temp(c, 0b0111), S::Temp(c), true);
      for (uint32_t i = 0; i < 3; ++i) EmitLinearToGamma(w, c, i, c, i, t, 0, t, 1);
      w.EmitEndIf();
    }
    w.EmitMov(D::Output(k), S::Temp(c));
  }
  ReleaseScratchTemps();
}

// Outputs depth where the rasterizer's own value is not enough: the shader wrote it, a polygon
// offset is applied here, or it must have 20e4 precision. In the 20e4 modes the host depth is half
// the guest value. The rasterizer-ordered path does not use the depth output.
void DXBCShaderTranslator::EmitDepthOutput() {
  if (rov_path_) return;
  DXBCCodeWriter& w = code_writer_;
  const Shader& shader = GetCurrentShader();
  uint32_t mode = uint32_t(GetPixelModification().depth_mode);
  bool written = shader.IsDepthWritten();
  S position_z = S::Input(ps_in_position_).Select(2);
  D depth(D3D10_SB_OPERAND_TYPE_OUTPUT_DEPTH, 0b0001);
  if (IsDepthModeFloat24(mode)) {
    // A written depth is converted in its own temp; otherwise a scratch temp holds the
    // interpolated depth. Component y is scratch in both cases.
    uint32_t s = written ? temp_depth_ : AcquireScratchTemps(0);
    if (!written) {
      pixel_position_mask_ |= 0b0100;
      if (mode == kDepthModeFloat24Truncate || mode == kDepthModeFloat24Round) {
        // Doubling turns the halved host depth back to the guest scale before the precision is
        // reduced: 0.25 becomes 0.5.
        w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, ComponentDest(s, 0), position_z, S::Float(2.0f), 1);
      } else {
        EmitPolygonOffset(ComponentDest(s, 0), s, position_z);
        w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, ComponentDest(s, 0), Component(s, 0), S::Float(2.0f), 1);
      }
    }
    if (mode == kDepthModeFloat24Truncate || mode == kDepthModeFloat24TruncatePolygonOffset) {
      // Truncation can only lower the interpolated depth, so the less-or-equal output keeps its
      // promise. A polygon offset or a depth from the shader can raise it, and these need the
      // plain output.
      D out = (!written && mode == kDepthModeFloat24Truncate)
                  ? D(D3D11_SB_OPERAND_TYPE_OUTPUT_DEPTH_LESS_EQUAL, 0b0001)
                  : depth;
      S sx = Component(s, 0), sy = Component(s, 1);
      D dx = ComponentDest(s, 0), dy = ComponentDest(s, 1);
      // 0x2E800000 is 2^-34, the smallest non-zero 20e4 value; less than that becomes zero. The
      // limit also keeps the bit count below at 23 or less, within the mantissa.
      w.EmitDestSrc2(D3D10_SB_OPCODE_UGE, 0b11, dy, sx, S::Immediate(0x2E800000));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, sy, true);
      w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, dy, S::Immediate(8), S::Immediate(23), sx);
      // Clears the mantissa bits that 20e4 cannot hold: 3 for normal values, and one more for each
      // step of the exponent below 113, where the format is denormal. For 2^-15 the exponent is
      // 112, and 4 bits go.
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, dy, S::Immediate(116), -sy);
      w.EmitDestSrc2(D3D10_SB_OPCODE_IMAX, 0b11, dy, sy, S::Immediate(3));
      w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, dx, sy, S::Immediate(0), S::Immediate(0), sx);
      w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, out, sx, S::Float(0.5f));
      w.EmitElse();
      w.EmitMov(out, S::Float(0.0f));
      w.EmitEndIf();
    } else {
      // Rounding goes through the packed format and back. The guest value goes in at full scale
      // and the halved host value comes out.
      EmitFloat32ToDepth20e4(w, s, 0, s, 0, s, 1, true, false);
      EmitDepth20e4ToFloat32(w, depth, s, 0, 0, s, 0, s, 1, true);
    }
    if (!written) ReleaseScratchTemps();
    return;
  }
  if (written) {
    // Flag 0x40 asks for the halved host scale. The second component of the depth temp is free to
    // hold the test.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ComponentDest(temp_depth_, 1), SystemConstantSrc(kSysConstFlags),
                   S::Immediate(0x40));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(temp_depth_, 1), true);
    w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, ComponentDest(temp_depth_, 0), Component(temp_depth_, 0),
                   S::Float(0.5f));
    w.EmitEndIf();
    w.EmitMov(depth, Component(temp_depth_, 0));
  } else if (mode == kDepthModePolygonOffset) {
    uint32_t t = AcquireScratchTemps(0);
    pixel_position_mask_ |= 0b0100;
    // The interpolated depth is already in host scale here, so the offset is added to it directly.
    EmitPolygonOffset(depth, t, position_z);
    ReleaseScratchTemps();
  }
}

// Computes max(|x|, |y|) * scale + offset + z, where x and y are the slopes in temp_depth_. Those
// must still be there, so both callers use this only when the shader does not write depth. Slopes
// of -0.002 and 0.001 with scale 2 and offset 0.0001 add 0.0041. `temp`.x is overwritten.
void DXBCShaderTranslator::EmitPolygonOffset(const DXBCDestOperand& dest, uint32_t temp, const DXBCSrcOperand& z) {
  DXBCCodeWriter& w = code_writer_;
  D tx = ComponentDest(temp, 0);
  S ts = Component(temp, 0);
  w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, tx, Component(temp_depth_, 0).Abs(), Component(temp_depth_, 1).Abs());
  // Marks the face input as read; front and back faces have their own scale and offset.
  front_face_mask_ = 1;
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, S::Input(ps_in_face_sample_).Select(0), true);
  w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, tx, ts, SystemConstantSrc(kSysConstEdramPolyOffsetFront, 0),
                 SystemConstantSrc(kSysConstEdramPolyOffsetFront, 1));
  w.EmitElse();
  w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, tx, ts, SystemConstantSrc(kSysConstEdramPolyOffsetBack, 0),
                 SystemConstantSrc(kSysConstEdramPolyOffsetBack, 1));
  w.EmitEndIf();
  w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, dest, ts, z);
}

// Packs a non-negative float into 24 bits, a 4-bit exponent above a 20-bit mantissa. With `half`
// the source is half the guest value, so the exponent constants shift by one. d may be the same
// component as s, but t must differ from both. 1.0 gives 0x3F800000 - 0x38000000 = 0x07800000, and
// 0xF00000 after the shift by 3.
void DXBCShaderTranslator::EmitFloat32ToDepth20e4(DXBCCodeWriter& w, uint32_t d_temp, uint32_t d_component,
                                                  uint32_t s_temp, uint32_t s_component, uint32_t t_temp,
                                                  uint32_t t_component, bool round, bool half) {
  D d = ComponentDest(d_temp, d_component), t = ComponentDest(t_temp, t_component);
  S ds = Component(d_temp, d_component), ss = Component(s_temp, s_component), ts = Component(t_temp, t_component);
  // Values below 2^-14, or 2^-15 when halved, have no normal 20e4 exponent and are made denormal:
  // the implicit one is set at bit 23 and the mantissa is shifted right.
  w.EmitDestSrc2(D3D10_SB_OPCODE_ULT, 0b11, t, ss, S::Immediate(half ? 0x38000000 : 0x38800000));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, ts, true);
  w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, t, ss, S::Immediate(23));
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, t, S::Immediate(half ? 112 : 113), -ts);
  // Shifts use just the low five bits of the count, so a tiny input could wrap to a small shift.
  // At 24 the mantissa is already gone.
  w.EmitDestSrc2(D3D10_SB_OPCODE_UMIN, 0b11, t, ts, S::Immediate(24));
  w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, d, S::Immediate(9), S::Immediate(23), S::Immediate(1), ss);
  w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, d, ds, ts);
  w.EmitElse();
  // The constant is a negative number in two's complement: it lowers the exponent field by 112, or
  // 111 when halved, and leaves the mantissa alone.
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, d, ss, S::Immediate(half ? 0xC8800000u : 0xC8000000u));
  w.EmitEndIf();
  if (round) {
    // Rounds to nearest, ties to even, on the three bits about to be dropped. Adding 3 carries for
    // anything above the middle, and the lowest kept bit adds one more at a tie: 1.100 goes up,
    // 0.100 stays. A carry out of the mantissa raises the exponent, as it should.
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, t, S::Immediate(1), S::Immediate(3), ds);
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, d, ds, S::Immediate(3));
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, d, ds, ts);
  }
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, d, S::Immediate(24), S::Immediate(3), ds);
}

// Expands 24 bits found at `offset` in the source. With `half` the result is half the guest value:
// 0xF00000 gives 0.5 instead of 1.0. The scratch components e and m must differ, and m must not be
// the source.
void DXBCShaderTranslator::EmitDepth20e4ToFloat32(DXBCCodeWriter& w, const DXBCDestOperand& dest,
                                                  uint32_t s_temp, uint32_t s_component, uint32_t offset,
                                                  uint32_t e_temp, uint32_t e_component, uint32_t m_temp,
                                                  uint32_t m_component, bool half) {
  D e = ComponentDest(e_temp, e_component), m = ComponentDest(m_temp, m_component);
  S es = Component(e_temp, e_component), ms = Component(m_temp, m_component), ss = Component(s_temp, s_component);
  // The mantissa first: the depth output passes the source as the exponent
  // scratch too, and extracting the exponent first would overwrite it.
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, m, S::Immediate(20), S::Immediate(offset), ss);
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, e, S::Immediate(4), S::Immediate(20 + offset), ss);
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, es, false);
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, ms, true);
  // FIRSTBIT_HI counts from the top, so subtracting 11 gives the shift that brings the leading one
  // to bit 20. Mantissa 1 gives 31 - 11 = 20 and exponent -19, which ends as 2^-34. BFI later
  // drops bit 20, the implicit one.
  w.EmitDestSrc1(D3D11_SB_OPCODE_FIRSTBIT_HI, 0b1, e, ms);
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, e, es, S::Immediate(uint32_t(-11)));
  w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0b11, m, ms, es);
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, e, S::Immediate(1), -es);
  w.EmitElse();
  // Zero has no leading one to find. This exponent cancels the bias added below, so the result is
  // 0.0.
  w.EmitMov(e, S::Immediate(uint32_t(half ? -111 : -112)));
  w.EmitEndIf();
  w.EmitEndIf();
  // Rebiases and positions the exponent in one step: 15 + 112 = 127 for full scale, 126 for half.
  w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, e, es, S::Immediate(0x00800000),
                 S::Immediate(half ? 0x37800000 : 0x38000000));
  w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, dest, S::Immediate(20), S::Immediate(3), ms, es);
}

// A piecewise linear curve with breaks at 64, 96 and 192 of 255; a gets the slope and b the offset
// of the segment. t may be the source, but a and b must be separate from it and from each other.
// For 1.0: 255 * 1024 / 128 - 1024 = 1016, plus trunc(1016 / 128) = 7, is 1023, hence 1.0 again.
void DXBCShaderTranslator::EmitGammaToLinear(DXBCCodeWriter& w, uint32_t t_temp, uint32_t t_component,
                                             uint32_t s_temp, uint32_t s_component, bool pre_saturated,
                                             uint32_t a_temp, uint32_t a_component, uint32_t b_temp,
                                             uint32_t b_component) {
  D t = ComponentDest(t_temp, t_component), a = ComponentDest(a_temp, a_component),
    b = ComponentDest(b_temp, b_component);
  S ts = Component(t_temp, t_component), ss = Component(s_temp, s_component), as = Component(a_temp, a_component),
    bs = Component(b_temp, b_component);
  w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, b, ss, S::Float(96.0f / 255.0f));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, bs, true);
  w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, b, ss, S::Float(192.0f / 255.0f));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, a, bs, S::Float(1.0f / 128.0f), S::Float(1.0f / 256.0f));
  // b is the condition until here, so the slope has to be chosen before this overwrites it.
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, b, bs, S::Float(-1024.0f), S::Float(-256.0f));
  w.EmitElse();
  w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, b, ss, S::Float(64.0f / 255.0f));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, a, bs, S::Float(1.0f / 512.0f), S::Float(1.0f / 1024.0f));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, b, bs, S::Float(-64.0f), S::Float(0.0f));
  w.EmitEndIf();
  S x = ss;
  if (!pre_saturated) {
    // Clamping after the segment choice is fine: inputs above 1 pick the last segment and those
    // below 0 the first, as the clamped values would.
    w.EmitMov(t, ss, true);
    x = ts;
  }
  w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, t, x, S::Float(255.0f * 1024.0f));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, t, ts, as, bs);
  w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, a, ts, as);
  w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_Z, 0, a, as);
  w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, t, ts, as);
  w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, t, ts, S::Float(1.0f / 1023.0f));
}

// The reverse curve, with breaks at 64, 128 and 512 of 1023. The source must already be in 0..1,
// and it may share its component with t but not with a or b. For 1.0: 1023 / 8 truncates to 127,
// and 127 / 255 + 128 / 255 is 1.0.
void DXBCShaderTranslator::EmitLinearToGamma(DXBCCodeWriter& w, uint32_t t_temp, uint32_t t_component,
                                             uint32_t s_temp, uint32_t s_component, uint32_t a_temp,
                                             uint32_t a_component, uint32_t b_temp, uint32_t b_component) {
  D t = ComponentDest(t_temp, t_component), a = ComponentDest(a_temp, a_component),
    b = ComponentDest(b_temp, b_component);
  S ts = Component(t_temp, t_component), ss = Component(s_temp, s_component), as = Component(a_temp, a_component),
    bs = Component(b_temp, b_component);
  w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, b, ss, S::Float(128.0f / 1023.0f));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, bs, true);
  w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, b, ss, S::Float(512.0f / 1023.0f));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, a, bs, S::Float(1023.0f / 8.0f), S::Float(1023.0f / 4.0f));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, b, bs, S::Float(128.0f / 255.0f), S::Float(64.0f / 255.0f));
  w.EmitElse();
  w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, b, ss, S::Float(64.0f / 1023.0f));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, a, bs, S::Float(1023.0f / 2.0f), S::Float(1023.0f));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, b, bs, S::Float(32.0f / 255.0f), S::Float(0.0f));
  w.EmitEndIf();
  w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, t, ss, as);
  // Truncating before the division leaves a whole number of 1/255 steps, and the segment offsets
  // are whole steps too.
  w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_Z, 0, t, ts);
  w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, t, ts, S::Float(1.0f / 255.0f), bs);
}

}  // namespace qel::gpu
