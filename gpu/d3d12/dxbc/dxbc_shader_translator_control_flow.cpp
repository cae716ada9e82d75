// The register plan, the vertex, domain and pixel prologues, the lowering of
// the flat control-flow program onto one loop over a next-label variable, and
// the operand loads and result stores every instruction goes through.

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;
using D = DXBCDestOperand;
using S = DXBCSrcOperand;

namespace {

constexpr uint32_t kSwizzleXYZW = 0xE4;

uint32_t Popcount(uint32_t value) { return uint32_t(std::popcount(value)); }

// Lane i reads component `c[i]`.
constexpr uint32_t MakeSwizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  // Two bits per lane, x lowest. MakeSwizzle(0, 1, 2, 3) gives 0 + 4 + 32 + 192 = 0xE4, the
  // identity held in kSwizzleXYZW.
  return x | y << 2 | z << 4 | w << 6;
}

}  // namespace

// Registers and constants.

DXBCDestOperand DXBCShaderTranslator::XenosRegisterDest(uint32_t k, uint32_t mask) const {
  // Guest registers live either in the array x0, addressed as x0[k], or directly in r0 upwards.
  // The choice has to match the one in XenosRegisterSrc, or reads and writes would go to different
  // storage.
  if (XenosRegistersIndexable()) return D(D3D10_SB_OPERAND_TYPE_INDEXABLE_TEMP, mask, 2, 0, k);
  return D::Temp(k, mask);
}

DXBCSrcOperand DXBCShaderTranslator::XenosRegisterSrc(uint32_t k) const {
  if (XenosRegistersIndexable()) return S(D3D10_SB_OPERAND_TYPE_INDEXABLE_TEMP, kSwizzleXYZW, 2, 0, k);
  return S::Temp(k);
}

// Turns a byte offset into a vector index and a replicated component, and records the constant in
// system_constant_mask_. For a constant at byte 20, component 0, the dword is 5: vector 1,
// component y, swizzle 0x55.
DXBCSrcOperand DXBCShaderTranslator::SystemConstantSrc(SystemConstant constant, uint32_t component) {
  system_constant_mask_ |= uint64_t(1) << constant;
  const SystemConstantInfo& info = kSystemConstants[constant];
  uint32_t offset = info.offset + 4 * component;
  return S(D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, ((offset >> 2) & 3) * 0x55, 3, cb_id_system_,
           kCbufferRegisterSystem, offset >> 4);
}

DXBCSrcOperand DXBCShaderTranslator::BoolConstantWord(uint32_t b) {
  // The buffer gets its binding id at the first bool or loop constant read, whichever comes first,
  // and LoopConstant shares that id. A shader that reads neither leaves cb_id_bool_loop_ at kNone.
  if (cb_id_bool_loop_ == kNone) cb_id_bool_loop_ = cbuffer_total_++;
  // The 256 bools are bits of eight dwords in vectors 0 and 1. Bool 70 is in dword 2, so vector 0
  // component z. The operand is the whole dword, and the caller must still test bit b & 31, here
  // bit 6.
  b &= 255;
  return S(D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, ((b >> 5) & 3) * 0x55, 3, cb_id_bool_loop_,
           kCbufferRegisterBoolLoop, b >> 7);
}

DXBCSrcOperand DXBCShaderTranslator::LoopConstant(uint32_t i) {
  if (cb_id_bool_loop_ == kNone) cb_id_bool_loop_ = cbuffer_total_++;
  // The 32 loop constants follow the two vectors of bools, four to a vector. Loop constant 5 is
  // vector 2 + 1 = 3, component y.
  i &= 31;
  return S(D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, (i & 3) * 0x55, 3, cb_id_bool_loop_, kCbufferRegisterBoolLoop,
           2 + i / 4);
}

// Translation start.

void DXBCShaderTranslator::StartTranslation() {
  const Shader& shader = GetCurrentShader();
  DXBCCodeWriter& w = code_writer_;

  if (IsPixelShader()) {
    PixelShaderModification m = GetPixelModification();
    // Input registers are packed: present interpolators first, then point coordinates if used,
    // position, and face with sample index. With interpolators 0 and 2 and a point list, the
    // interpolators take v0 and v1, the coordinates v2, the position v3 and the face v4.
    uint32_t next = Popcount(uint32_t(m.interpolator_set));
    if (next) ps_in_interpolators_ = 0;
    if (m.param_gen_point_list) ps_in_point_coordinates_ = next++;
    ps_in_position_ = next++;
    ps_in_face_sample_ = next;
  } else {
    VertexShaderModification m = GetVertexModification();
    uint32_t interpolators = Popcount(uint32_t(m.interpolator_set));
    if (interpolators) vs_out_interpolators_ = 0;
    vs_out_position_ = interpolators;
    uint32_t next = interpolators + 1;
    uint32_t distances = uint32_t(m.clip_plane_count + m.vertex_kill_cull);
    if (distances) {
      vs_out_clip_cull_ = next;
      // Clip and cull distances share registers, four to each, rounded up: five distances take two
      // registers, and the point size follows them.
      next += (distances + 3) / 4;
    }
    if (m.point_size_out) vs_out_point_size_ = next;
  }

  // Stage temps.
  if (IsVertexShader()) {
    // The argument of AcquireScratchTemps is the mask of components that start at zero. Temps
    // taken here stay held for the whole shader, so they must be acquired before the short-lived
    // ones, which ReleaseScratchTemps gives back from the top.
    temp_vs_position_ = AcquireScratchTemps(0xF);
    temp_vs_point_size_edge_kill_ = AcquireScratchTemps(0b0100);
    // A point size of -1 remains when the shader never exports one. The clamp in
    // StoreInstructionResult runs at an export of x, so it does not touch this default.
    w.EmitMov(D::Temp(temp_vs_point_size_edge_kill_, 0b0001), S::Float(-1.0f));
  } else {
    uint32_t depth_mode = uint32_t(GetPixelModification().depth_mode);
    bool depth_written = shader.IsDepthWritten();
    if (rov_path_) {
      temp_rov_state_ = AcquireScratchTemps(0);
      // With the depth derivatives taken in the prologue, nothing needs clearing, as x and y are
      // overwritten there. This case must stay in step with the derivatives condition in
      // EmitPixelShaderPrologue. If the shader writes depth, x starts at zero, and otherwise the
      // whole register does.
      uint32_t zero = depth_written ? 0b0001 : (depth_only_mode_ || shader.GetMemExportEMWritten()) ? 0 : 0xF;
      temp_depth_ = AcquireScratchTemps(zero);
    } else if (depth_written || depth_mode >= kDepthModePolygonOffset) {
      temp_depth_ = AcquireScratchTemps(depth_written ? 0b0001 : 0);
    }
    for (uint32_t k = 0; k < 4; ++k) {
      // Targets the shader never writes keep kNone here, and StoreInstructionResult drops exports
      // to them by that value.
      if (shader.IsColorTargetWritten(k)) temps_color_[k] = AcquireScratchTemps(0xF);
    }
  }

  // Memory export: the state, the address and the written data registers.
  if (uint8_t em = shader.GetMemExportEMWritten()) {
    temp_memexport_state_ = AcquireScratchTemps(0b0010);
    // Bit 0 of the flags is sign-extended to 0 or 0xFFFFFFFF in x, so that comparison results can
    // later be ANDed into it. Component y starts at zero and collects one bit for each data
    // register written.
    w.EmitDestSrc3(D3D11_SB_OPCODE_IBFE, 0b111, D::Temp(temp_memexport_state_, 0b0001), S::Immediate(1),
                   S::Immediate(0), SystemConstantSrc(kSysConstFlags));
    temp_memexport_address_ = AcquireScratchTemps(0xF);
    for (uint32_t b = 0; b < 5; ++b) {
      if (em & (1u << b)) temps_memexport_data_[b] = AcquireScratchTemps(0xF);
    }
  }

  if (!depth_only_mode_) {
    temp_instruction_result_ = AcquireScratchTemps(0);
    // Shared control-flow state: y is the next label, z the predicate, w the a0 address. Starting
    // at zero means execution begins at label 0 with a false predicate.
    temp_cf_state_ = AcquireScratchTemps(0xF);
    temp_loop_address_stack_ = AcquireScratchTemps(0xF);
    temp_loop_counter_stack_ = AcquireScratchTemps(0xF);
    temp_fetch_0_ = AcquireScratchTemps(0xF);
    temp_fetch_1_ = AcquireScratchTemps(0xF);
  }

  if (IsVertexShader()) {
    StartVertexOrDomainShader();
  } else {
    EmitPixelShaderPrologue();
  }

  // Guest code runs inside this loop. The prologue is emitted before it, so a jump, which goes
  // round the loop again, does not reset the registers.
  if (!depth_only_mode_) {
    w.EmitLoop();
    if (ControlFlowUsesSwitch()) {
      w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, S::Temp(temp_cf_state_).Select(1));
      w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(0));
    } else {
      // Block 0 runs while the next label is zero. Later blocks come from ProcessLabel with a
      // wider test, so without jumps the blocks simply run one after another.
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, S::Temp(temp_cf_state_).Select(1), false);
    }
  }
}

// Clears the guest registers and the interpolator outputs, then loads r0 and r1 with what the host
// stage provides: a vertex index, or a domain location with control point or patch indices. Loads
// into a register the shader does not have are left out.
void DXBCShaderTranslator::StartVertexOrDomainShader() {
  DXBCCodeWriter& w = code_writer_;
  uint32_t n = GetRegisterCount();
  // With indexable registers x0 has 64 entries (relative indices wrap there),
  // all of them start at zero.
  uint32_t zeroed = XenosRegistersIndexable() ? 64 : n;
  for (uint32_t k = 0; k < zeroed; ++k) w.EmitMov(XenosRegisterDest(k, 0xF), S::Immediate(0));
  uint32_t interpolators = Popcount(uint32_t(GetVertexModification().interpolator_set));
  // Exports may be conditional or cover just some components, so the outputs get a defined value
  // first.
  for (uint32_t k = 0; k < interpolators; ++k) {
    w.EmitMov(D::Output(vs_out_interpolators_ + k), S::Immediate(0));
  }

  // The operand is indexed by control point, then by register 0. The zero swizzle replicates x, so
  // the index can be written to whichever component the destination mask picks.
  auto control_point = [](uint32_t point) {
    return S(D3D11_SB_OPERAND_TYPE_INPUT_CONTROL_POINT, 0, 2, point, 0);
  };
  S domain(D3D11_SB_OPERAND_TYPE_INPUT_DOMAIN_POINT);
  switch (GetHostVertexShaderType()) {
    case Shader::HostVertexShaderType::kVertex:
      EmitVertexIndexLoad();
      break;
    case Shader::HostVertexShaderType::kTriangleDomainCPIndexed:
    case Shader::HostVertexShaderType::kTriangleDomainPatchIndexed: {
      if (!n) break;
      // Records which domain components are read, and control_point_index_read_ below does the
      // same for the control points. A new read of these inputs has to update them too.
      domain_location_mask_ |= 0b0111;
      // The location is stored in reverse order: r0.x takes domain z, r0.y takes y and r0.z takes
      // x.
      w.EmitMov(XenosRegisterDest(0, 0b0111), domain.Swizzle(MakeSwizzle(2, 1, 0, 0)));
      if (n < 2) break;
      control_point_index_read_ = true;
      if (GetHostVertexShaderType() == Shader::HostVertexShaderType::kTriangleDomainCPIndexed) {
        // r1.x, r1.y and r1.z get the indices from control points 0, 1 and 2 in turn.
        for (uint32_t i = 0; i < 3; ++i) w.EmitMov(XenosRegisterDest(1, 1u << i), control_point(i));
      } else {
        // In the patch-indexed form a single index is enough, taken from control point 0.
        w.EmitMov(XenosRegisterDest(1, 0b0001), control_point(0));
        w.EmitMov(XenosRegisterDest(1, 0b0010), S::Immediate(0));
      }
      break;
    }
    case Shader::HostVertexShaderType::kQuadDomainCPIndexed:
      if (!n) break;
      domain_location_mask_ |= 0b0011;
      w.EmitMov(XenosRegisterDest(0, 0b0011), domain);
      control_point_index_read_ = true;
      // Four indices do not fit beside the location, so point 0 goes to r0.z and points 1 to 3 go
      // to r1.x, r1.y and r1.z.
      w.EmitMov(XenosRegisterDest(0, 0b0100), control_point(0));
      if (n < 2) break;
      for (uint32_t i = 0; i < 3; ++i) w.EmitMov(XenosRegisterDest(1, 1u << i), control_point(i + 1));
      break;
    case Shader::HostVertexShaderType::kQuadDomainPatchIndexed:
      if (!n) break;
      domain_location_mask_ |= 0b0011;
      // The write mask covers y and z. Lane y reads domain x and lane z reads domain y, which
      // leaves r0.x for the patch index.
      w.EmitMov(XenosRegisterDest(0, 0b0110), domain.Swizzle(MakeSwizzle(0, 0, 1, 1)));
      control_point_index_read_ = true;
      w.EmitMov(XenosRegisterDest(0, 0b0001), control_point(0));
      if (n < 2) break;
      w.EmitMov(XenosRegisterDest(1, 0b0001), S::Immediate(0));
      break;
    default:
      EmitTranslationError("Unsupported host vertex shader type in StartVertexOrDomainShader", true);
      break;
  }
}

// Swaps bytes in two stages chosen at run time. Modes 1 and 2 swap the bytes within both halves,
// modes 2 and 3 swap the halves, other modes leave the value alone. Mode 2 turns 0x11223344 into
// 0x22114433 and then 0x44332211. value_dest and value must name the same component, and so must
// scratch_dest and scratch, with the scratch separate from the value.
void DXBCShaderTranslator::EmitEndianSwap(DXBCCodeWriter& w, const S& mode, const D& value_dest, const S& value,
                                          const D& scratch_dest, const S& scratch) {
  w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, mode);
  w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(1));
  w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(2));
  // The low byte of both halves is saved before the value is overwritten: 0x11223344 leaves
  // 0x00220044 in the scratch.
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, scratch_dest, value, S::Immediate(0x00FF00FF));
  w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, value_dest, value, S::Immediate(8));
  // The shift carried a byte across the middle, giving 0x00112233. The mask removes it, leaving
  // 0x00110033, so the later OR joins disjoint bytes.
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, value_dest, value, S::Immediate(0x00FF00FF));
  // The high bytes moved back up: a shift and an or, the fields being
  // disjoint (the same as an unsigned multiply-add by 256, which older
  // vkd3d-shader versions do not translate).
  w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0b11, scratch_dest, scratch, S::Immediate(8));
  w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, value_dest, scratch, value);
  w.EmitBreak();
  w.EmitEndSwitch();
  w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, mode);
  w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(2));
  w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(3));
  w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, scratch_dest, value, S::Immediate(16));
  // The low half of the value is inserted at bit 16 over the old high half, which the line above
  // moved down into the scratch: 0x4433 above 0x2211.
  w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, value_dest, S::Immediate(16), S::Immediate(16), value, scratch);
  w.EmitBreak();
  w.EmitEndSwitch();
}

// Builds the guest vertex index in r0.x: closing index to zero, endian swap, then
// EmitVertexIndexRemap. Without indexable registers r0 itself is the working register, otherwise a
// scratch temp is used and the result copied to x0[0].
void DXBCShaderTranslator::EmitVertexIndexLoad() {
  if (!GetRegisterCount()) return;
  DXBCCodeWriter& w = code_writer_;
  bool indexable = XenosRegistersIndexable();
  uint32_t r = indexable ? AcquireScratchTemps(0) : 0;
  S rx = S::Temp(r).Select(0), ry = S::Temp(r).Select(1);
  D dx = D::Temp(r, 0b0001), dy = D::Temp(r, 0b0010);
  S index = S::Input(0).Select(0);
  // The comparison gives all ones or zero, so the AND keeps the index unless it equals the closing
  // index, which becomes 0. With a closing index of 5, vertex 5 reads as vertex 0 and a line loop
  // ends at its start.
  w.EmitDestSrc2(D3D10_SB_OPCODE_INE, 0b11, dx, index, SystemConstantSrc(kSysConstLineLoopClosingIndex));
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, dx, index, rx);
  S endian = SystemConstantSrc(kSysConstVertexIndexEndian);
  EmitEndianSwap(w, endian, dx, rx, dy, ry);
  if (!indexable) {
    // r0.y served as scratch for the swap, so it is put back to the zero that guest registers
    // start with.
    w.EmitMov(D::Temp(0, 0b0010), S::Immediate(0));
    EmitVertexIndexRemap(0, 0b0001, S::Temp(0).Select(0));
  } else {
    EmitVertexIndexRemap(r, 0b0001, rx);
    w.EmitMov(XenosRegisterDest(0, 0b0001), rx);
    ReleaseScratchTemps();
  }
}

// Adds the index offset, wraps to 24 bits, clamps to the range and converts to float. The steps
// after the first read temp in the lanes of mask, so the value is changed in place. Wrapping
// precedes the clamp: 0xFFFFFF plus an offset of 1 becomes 0 and is then raised to the minimum.
void DXBCShaderTranslator::EmitVertexIndexRemap(uint32_t temp, uint32_t mask, const DXBCSrcOperand& source) {
  DXBCCodeWriter& w = code_writer_;
  D dest = D::Temp(temp, mask);
  S t = S::Temp(temp);
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, dest, source, SystemConstantSrc(kSysConstVertexIndexOffset));
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, dest, t, S::Immediate(0x00FFFFFF));
  w.EmitDestSrc2(D3D10_SB_OPCODE_UMAX, 0b11, dest, t, SystemConstantSrc(kSysConstVertexIndexMinMax, 0));
  w.EmitDestSrc2(D3D10_SB_OPCODE_UMIN, 0b11, dest, t, SystemConstantSrc(kSysConstVertexIndexMinMax, 1));
  // Guest registers hold floats, and a 32-bit float represents integers of 24 bits exactly.
  w.EmitDestSrc1(D3D10_SB_OPCODE_UTOF, 0b1, dest, t);
}

// Takes depth derivatives where needed, fills the guest registers from the packed inputs, builds
// the generated parameter register and narrows the memory export condition. On the rov_path_ the
// EDRAM setup comes first, since the early depth and stencil test follows it.
void DXBCShaderTranslator::EmitPixelShaderPrologue() {
  DXBCCodeWriter& w = code_writer_;
  const Shader& shader = GetCurrentShader();
  PixelShaderModification m = GetPixelModification();
  uint32_t depth_mode = uint32_t(m.depth_mode);
  S position = S::Input(ps_in_position_);
  if (rov_path_) {
    EmitEDRAMPixelSetup();
    if (EDRAMDepthStencilTestIsEarly()) EmitEDRAMDepthStencilTest();
  }
  bool derivatives = rov_path_ ? (!shader.IsDepthWritten() && (depth_only_mode_ || shader.GetMemExportEMWritten()))
                               : (depth_mode >= kDepthModePolygonOffset && !shader.IsDepthWritten());
  if (derivatives) {
    pixel_position_mask_ |= 0b0100;
    // The slopes of z go to x and y of the depth temp. They are taken before the guest control
    // flow opens, because derivatives compare neighbouring pixels and those may take different
    // branches later.
    w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTX_COARSE, 0, D::Temp(temp_depth_, 0b0001), position.Select(2));
    w.EmitDestSrc1(D3D11_SB_OPCODE_DERIV_RTY_COARSE, 0, D::Temp(temp_depth_, 0b0010), position.Select(2));
  }
  if (depth_only_mode_) return;

  uint32_t n = GetRegisterCount();
  uint32_t interpolators = uint32_t(m.interpolator_set);
  // A parameter register the shader does not have counts as none, which keeps the loop below from
  // skipping a register and the later block from writing one.
  uint32_t param = (m.param_gen_on && m.param_gen_register < n) ? uint32_t(m.param_gen_register) : kNone;
  uint32_t zeroed = XenosRegistersIndexable() ? 64 : n;
  for (uint32_t k = 0; k < zeroed; ++k) {
    // Skipped because the block below writes its four components.
    if (k == param) continue;
    // The bound of 15 also protects the shift: with indexable registers k runs to 63, beyond the
    // width of the mask.
    if (k < n && k <= 15 && (interpolators & (1u << k))) {
      // The input number is the count of present interpolators below k. With a set of 0b1011,
      // register 3 has two below it and reads the third input.
      w.EmitMov(XenosRegisterDest(k, 0xF),
                S::Input(ps_in_interpolators_ + Popcount(interpolators & ((1u << k) - 1))));
    } else {
      w.EmitMov(XenosRegisterDest(k, 0xF), S::Immediate(0));
    }
  }

  if (param != kNone) {
    bool indexable = XenosRegistersIndexable();
    // The parameter is built in several steps that reread it, so with indexable registers it is
    // assembled in a temp and copied to x0 once.
    uint32_t g = indexable ? AcquireScratchTemps(0) : param;
    S gs = S::Temp(g);
    pixel_position_mask_ |= 0b0011;
    // Flooring happens before the division by the resolution scale, and the quotient keeps its
    // fraction. At scale 2, x = 641.5 becomes 641 and then 320.5.
    w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NI, 0, D::Temp(g, 0b0011), position);
    uint32_t scale_mask = (resolution_scale_x_ >= 2 ? 0b01u : 0u) | (resolution_scale_y_ >= 2 ? 0b10u : 0u);
    if (scale_mask) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(g, scale_mask), gs,
                     S::Float(1.0f / float(std::max(resolution_scale_x_, 1u)),
                              1.0f / float(std::max(resolution_scale_y_, 1u)), 1.0f, 1.0f));
    }
    if (m.param_gen_point_list) {
      w.EmitMov(D::Temp(g, 0b0001), gs.Select(0).Abs());
      // The sign bits of this register carry flags, so the magnitude is taken first. For point
      // lists y is negative, and a y of zero becomes -0.0, which still has the sign bit set.
      w.EmitMov(D::Temp(g, 0b0010), -gs.Select(1).Abs());
      // Point coordinates go to z and w, saturated to the range 0 to 1.
      w.EmitMov(D::Temp(g, 0b1100), S::Input(ps_in_point_coordinates_).Swizzle(MakeSwizzle(0, 0, 0, 1)), true);
    } else {
      w.EmitMov(D::Temp(g, 0b0011), gs.Abs());
      // z is borrowed to hold the flag that enables the face test. It gets its final value after
      // the block ends.
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(g, 0b0100), SystemConstantSrc(kSysConstFlags),
                     S::Immediate(0x10));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, gs.Select(2), true);
      front_face_mask_ = 1;
      // A front face keeps x positive, a back face negates it.
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, D::Temp(g, 0b0001), S::Input(ps_in_face_sample_).Select(0),
                     gs.Select(0), -gs.Select(0));
      w.EmitEndIf();
      // Bit 5 of the flags is moved to bit 31, so z ends as 0.0 or as -0.0, again a flag in the
      // sign bit.
      w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(g, 0b0100), S::Immediate(1), S::Immediate(5),
                     SystemConstantSrc(kSysConstFlags));
      w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0b11, D::Temp(g, 0b0100), gs.Select(2), S::Immediate(31));
      w.EmitMov(D::Temp(g, 0b1000), S::Immediate(0));
    }
    if (indexable) {
      w.EmitMov(XenosRegisterDest(param, 0xF), gs);
      ReleaseScratchTemps();
    }
  }

  // x of the export state already holds the flag mask from StartTranslation. The tests below can
  // clear it but not set it.
  if (shader.GetMemExportEMWritten() && temp_memexport_state_ != kNone) {
    D ex = D::Temp(temp_memexport_state_, 0b0001);
    S es = S::Temp(temp_memexport_state_).Select(0);
    uint32_t scale_mask = (resolution_scale_x_ >= 2 ? 0b01u : 0u) | (resolution_scale_y_ >= 2 ? 0b10u : 0u);
    if (scale_mask) {
      uint32_t t = AcquireScratchTemps(0);
      pixel_position_mask_ |= scale_mask;
      // Scaled rendering runs several host pixels for a guest pixel, and one of them should
      // export. The remainder of the position by the scale must equal half the scale: at scale 3
      // that is remainder 1 out of 0, 1, 2, and at scale 2 it is remainder 1.
      w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, D::Temp(t, scale_mask), position);
      w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 0b11, D::Null(), D::Temp(t, scale_mask), S::Temp(t),
                      S::Immediate(resolution_scale_x_, resolution_scale_y_, 0, 0));
      w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0b11, D::Temp(t, scale_mask), S::Temp(t),
                     S::Immediate(resolution_scale_x_ / 2, resolution_scale_y_ / 2, 0, 0));
      if (scale_mask & 1) w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ex, es, S::Temp(t).Select(0));
      if (scale_mask & 2) w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ex, es, S::Temp(t).Select(1));
      ReleaseScratchTemps();
    }
    if (!rov_path_ && IsDepthModeFloat24(depth_mode) && !shader.IsDepthWritten()) {
      uint32_t t = AcquireScratchTemps(0);
      // Where samples are shaded separately, the export belongs to the lowest covered sample. With
      // coverage 0b1010 the lowest set bit is 1, so the invocation with sample index 1 keeps its
      // export mask.
      w.EmitDestSrc1(D3D11_SB_OPCODE_FIRSTBIT_LO, 0b1, D::Temp(t, 0b0001),
                     S(D3D11_SB_OPERAND_TYPE_INPUT_COVERAGE_MASK, 0));
      w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0b11, D::Temp(t, 0b0001), S::Input(ps_in_face_sample_).Select(1),
                     S::Temp(t).Select(0));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ex, es, S::Temp(t).Select(0));
      ReleaseScratchTemps();
    }
  }
}

// Control flow.

void DXBCShaderTranslator::EmitGotoLabel(uint32_t label) {
  // A jump stores the label and goes round the loop, where the switch or the chain of ifs finds
  // the block. Loops, jumps and fall-through between switch cases are built on it.
  code_writer_.EmitMov(D::Temp(temp_cf_state_, 0b0010), S::Immediate(label));
  EmitContinue();
}

void DXBCShaderTranslator::EmitContinue() {
  // A continue on a constant condition: the same jump, after which the code
  // that follows (unreachable, up to the next label) stays in a block for
  // older vkd3d-shader versions, which emit it outside any block after a
  // plain continue.
  code_writer_.EmitSrcTest(D3D10_SB_OPCODE_CONTINUEC, S::Immediate(0xFFFFFFFFu), true);
}



// Writes the text currently in the disassembly buffer. Callers fill the buffer first, and the
// condition helpers emit it after closing old blocks but before opening new ones, so the text
// stands next to the code it describes.
void DXBCShaderTranslator::EmitDisassemblyComment() {
  if (!source_map_on_) return;
  std::string_view text = instruction_disassembly_buffer_.to_string_view();
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.empty()) return;
  code_writer_.EmitComment(text);
}

// Ends the previous block and starts the one for cf_index. Label 0 needs nothing, as
// StartTranslation has opened it. Condition blocks are closed first because they must not span two
// labels.
void DXBCShaderTranslator::ProcessLabel(uint32_t cf_index) {
  if (cf_index == 0 || depth_only_mode_) return;
  CloseExecAndPredicateBlocks();
  DXBCCodeWriter& w = code_writer_;
  if (ControlFlowUsesSwitch()) {
    // A case may not run on into the next one, so falling through is written as a jump to the new
    // label. The break after it just ends the case.
    EmitGotoLabel(cf_index);
    w.EmitBreak();
    w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(cf_index));
  } else {
    w.EmitEndIf();
    uint32_t t = AcquireScratchTemps(0);
    // The block runs if its index is at or beyond the wanted label. For a jump to 7, block 3 is
    // skipped as 3 >= 7 fails, while 7 and those after it run in order. This depends on labels
    // being emitted in ascending order.
    w.EmitDestSrc2(D3D10_SB_OPCODE_UGE, 0b11, D::Temp(t, 0b0001), S::Immediate(cf_index),
                   S::Temp(temp_cf_state_).Select(1));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, S::Temp(t).Select(0), true);
    ReleaseScratchTemps();
  }
}

// The instruction predicate block lies inside the exec block, so it is closed first. A bool and a
// predicate condition are never open together, so one endif serves both.
void DXBCShaderTranslator::CloseExecAndPredicateBlocks() {
  if (open_instr_predicate_) {
    code_writer_.EmitEndIf();
    open_instr_predicate_ = false;
  }
  if (open_exec_bool_index_ != kNone || open_exec_on_predicate_) {
    code_writer_.EmitEndIf();
    open_exec_bool_index_ = kNone;
    open_exec_on_predicate_ = false;
  }
  // The next block tests the predicate afresh, so earlier changes no longer matter.
  predicate_changed_in_exec_ = false;
}

// Neighbouring execs and jumps with the same condition share one if block. Otherwise the open
// blocks are closed and a new test is emitted, or none for an unconditional exec.
void DXBCShaderTranslator::OpenExecConditionBlock(ExecKind type, uint32_t b, bool c) {
  bool fits = false;
  switch (type) {
    case ExecKind::kBoolConstant:
      fits = open_exec_bool_index_ == b && open_exec_bool_value_ == c;
      break;
    case ExecKind::kPredicate:
      // After the predicate has been written, the open block reflects its old value. It cannot be
      // shared and the test must be repeated.
      fits = open_exec_on_predicate_ && open_exec_predicate_value_ == c && !predicate_changed_in_exec_;
      break;
    default:
      fits = open_exec_bool_index_ == kNone && !open_exec_on_predicate_;
      break;
  }
  if (fits) {
    EmitDisassemblyComment();
    return;
  }
  CloseExecAndPredicateBlocks();
  EmitDisassemblyComment();
  DXBCCodeWriter& w = code_writer_;
  if (type == ExecKind::kBoolConstant) {
    uint32_t t = AcquireScratchTemps(0);
    // The bool is isolated by its bit in the dword and tested for nonzero or zero according to c.
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(t, 0b0001), BoolConstantWord(b), S::Immediate(1u << (b & 31)));
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, S::Temp(t).Select(0), c);
    ReleaseScratchTemps();
    open_exec_bool_index_ = b;
    open_exec_bool_value_ = c;
  } else if (type == ExecKind::kPredicate) {
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, S::Temp(temp_cf_state_).Select(2), c);
    open_exec_on_predicate_ = true;
    open_exec_predicate_value_ = c;
  }
}

// Places the next instruction under the required predicate and avoids repeated tests: a run of
// instructions with the same condition stays in one block, and a change of condition closes it.
// Sharing the block relies on the predicate not being written while it is open.
void DXBCShaderTranslator::SetInstructionPredicate(bool predicated, bool c) {
  if (!predicated) {
    CloseInstructionPredicateBlock();
    EmitDisassemblyComment();
    return;
  }
  if (open_instr_predicate_) {
    if (open_instr_predicate_value_ == c) {
      EmitDisassemblyComment();
      return;
    }
    CloseInstructionPredicateBlock();
  }
  EmitDisassemblyComment();
  // The surrounding exec block already tests the same value, so a nested test would add nothing.
  // Once the predicate has changed, that no longer holds and a nested if is needed.
  if (open_exec_on_predicate_ && open_exec_predicate_value_ == c && !predicate_changed_in_exec_) return;
  code_writer_.EmitSrcTest(D3D10_SB_OPCODE_IF, S::Temp(temp_cf_state_).Select(2), c);
  open_instr_predicate_ = true;
  open_instr_predicate_value_ = c;
}

void DXBCShaderTranslator::CloseInstructionPredicateBlock() {
  if (!open_instr_predicate_) return;
  code_writer_.EmitEndIf();
  open_instr_predicate_ = false;
}

void DXBCShaderTranslator::ProcessExecInstructionBegin(const ParsedExecInstruction& exec) {
  // The depth-only shader has no control flow and no instructions.
  if (depth_only_mode_) return;
  if (source_map_on_) {
    instruction_disassembly_buffer_.Reset();
    exec.Disassemble(&instruction_disassembly_buffer_);
  }
  OpenExecConditionBlock(exec.type, exec.bool_constant_index, exec.condition);
}

void DXBCShaderTranslator::ProcessExecInstructionEnd(const ParsedExecInstruction& exec) {
  // The depth-only shader has no control flow and no instructions.
  if (depth_only_mode_) return;
  if (!exec.is_end) return;
  // Leaving the shader must not depend on the last instruction's predicate. The exec block stays
  // open on purpose, so a conditional final exec ends the shader when its own condition holds.
  CloseInstructionPredicateBlock();
  if (ControlFlowUsesSwitch()) {
    // Inside the switch a break would leave just the switch and not the loop. The label is set to
    // 0xFFFFFFFF, which matches no control-flow index, and the loop goes round. The if form below
    // can break out directly.
    code_writer_.EmitMov(D::Temp(temp_cf_state_, 0b0010), S::Immediate(0xFFFFFFFFu));
    EmitContinue();
  } else {
    // As for continue: a break on a constant condition.
    code_writer_.EmitSrcTest(D3D10_SB_OPCODE_BREAKC, S::Immediate(0xFFFFFFFFu), true);
  }
}

void DXBCShaderTranslator::ProcessJumpInstruction(const ParsedJumpInstruction& jump) {
  // The depth-only shader has no control flow and no instructions.
  if (depth_only_mode_) return;
  if (source_map_on_) {
    instruction_disassembly_buffer_.Reset();
    jump.Disassemble(&instruction_disassembly_buffer_);
  }
  // Jump kinds other than bool constant and predicate are treated as unconditional.
  ExecKind type = jump.type == ExecKind::kBoolConstant || jump.type == ExecKind::kPredicate ? jump.type
                                                                                            : ExecKind::kUnconditional;
  OpenExecConditionBlock(type, jump.bool_constant_index, jump.condition);
  // OpenExecConditionBlock can share a block that still has an instruction predicate open inside
  // it. Without this the jump would also depend on that predicate.
  CloseInstructionPredicateBlock();
  EmitGotoLabel(jump.target_address);
}

// Tests the count, then pushes it on the counter stack and pushes aL. The low byte of the constant
// is the count, the next byte the start of aL, and the third the signed step. 0x00020305 means
// five passes with aL starting at 3 and rising by 2.
void DXBCShaderTranslator::ProcessLoopStartInstruction(const ParsedLoopStartInstruction& loop) {
  // The depth-only shader has no control flow and no instructions.
  if (depth_only_mode_) return;
  CloseExecAndPredicateBlocks();
  if (source_map_on_) {
    instruction_disassembly_buffer_.Reset();
    loop.Disassemble(&instruction_disassembly_buffer_);
    EmitDisassemblyComment();
  }
  // The counter and aL stacks hold four loops. A loop started inside four
  // others would push the outermost one's values out of them: it is skipped,
  // as the interpreter does, and its end does nothing.
  uint32_t depth = 0;
  // Skipped loops occupy no stack component, so they do not count towards the depth.
  for (bool skipped : loop_nesting_) depth += skipped ? 0 : 1;
  if (depth >= kMaxLoopNesting) {
    EmitTranslationError(
        fmt::format("Loop at control-flow instruction {} is nested deeper than {} loops and is skipped",
                    loop.cf_index, kMaxLoopNesting)
            .c_str(),
        false);
    // The entry is pushed even for a skipped loop, so that its end pops its own entry and not that
    // of the enclosing loop.
    loop_nesting_.push_back(true);
    EmitGotoLabel(loop.loop_skip_address);
    return;
  }
  loop_nesting_.push_back(false);
  DXBCCodeWriter& w = code_writer_;
  S c = LoopConstant(loop.loop_constant_index);
  uint32_t t = AcquireScratchTemps(0);
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(t, 0b0001), c, S::Immediate(0xFF));
  // A count of zero jumps past the loop before the push, so the stacks still belong to the
  // enclosing loop.
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, S::Temp(t).Select(0), false);
  EmitGotoLabel(loop.loop_skip_address);
  w.EmitEndIf();
  uint32_t lc = temp_loop_counter_stack_, al = temp_loop_address_stack_;
  // Components x, y and z move to y, z and w in one mov, which reads its source before writing.
  // With (3, 1, 0, 0) and a new count of 5 the stack becomes (5, 3, 1, 0).
  w.EmitMov(D::Temp(lc, 0b1110), S::Temp(lc).Swizzle(MakeSwizzle(0, 0, 1, 2)));
  w.EmitMov(D::Temp(lc, 0b0001), S::Temp(t).Select(0));
  ReleaseScratchTemps();
  // A repeat keeps the enclosing aL readable in x, so x is written with its own value and a copy
  // goes to y. Other loops take their start value into x instead.
  w.EmitMov(D::Temp(al, loop.is_repeat ? 0xF : 0b1110), S::Temp(al).Swizzle(MakeSwizzle(0, 0, 1, 2)));
  if (!loop.is_repeat) {
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, D::Temp(al, 0b0001), S::Immediate(8), S::Immediate(8), c);
  }
}

// Decrements the count, then either pops both stacks and falls out of the loop, or steps aL and
// jumps to the body. The nesting entry tells whether the matching start was skipped and pushed
// nothing.
void DXBCShaderTranslator::ProcessLoopEndInstruction(const ParsedLoopEndInstruction& loop) {
  // The depth-only shader has no control flow and no instructions.
  if (depth_only_mode_) return;
  CloseExecAndPredicateBlocks();
  if (source_map_on_) {
    instruction_disassembly_buffer_.Reset();
    loop.Disassemble(&instruction_disassembly_buffer_);
    EmitDisassemblyComment();
  }
  bool skipped = false;
  if (!loop_nesting_.empty()) {
    skipped = loop_nesting_.back();
    loop_nesting_.pop_back();
  }
  if (skipped) return;
  DXBCCodeWriter& w = code_writer_;
  uint32_t lc = temp_loop_counter_stack_, al = temp_loop_address_stack_;
  S c = LoopConstant(loop.loop_constant_index);
  // Adding 0xFFFFFFFF subtracts one. The start has already rejected a count of zero, so this does
  // not wrap on a loop entered through its start.
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, D::Temp(lc, 0b0001), S::Temp(lc).Select(0), S::Immediate(0xFFFFFFFFu));
  if (loop.is_predicated_break) {
    uint32_t t = AcquireScratchTemps(0);
    S p = S::Temp(temp_cf_state_).Select(2);
    // The break condition is folded into the count: when the predicate matches, the tested value
    // is zero, otherwise it is the remaining count. One test for zero then covers both ways out.
    if (loop.predicate_condition) {
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, D::Temp(t, 0b0001), p, S::Immediate(0), S::Temp(lc).Select(0));
    } else {
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, D::Temp(t, 0b0001), p, S::Temp(lc).Select(0), S::Immediate(0));
    }
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, S::Temp(t).Select(0), false);
    ReleaseScratchTemps();
  } else {
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, S::Temp(lc).Select(0), false);
  }
  // The pop moves y, z and w down and clears w: (0, 3, 1, 0) becomes (3, 1, 0, 0). Both stacks are
  // popped for a repeat as well, since its start pushed both.
  w.EmitMov(D::Temp(lc, 0b0111), S::Temp(lc).Swizzle(MakeSwizzle(1, 2, 3, 3)));
  w.EmitMov(D::Temp(lc, 0b1000), S::Immediate(0));
  w.EmitMov(D::Temp(al, 0b0111), S::Temp(al).Swizzle(MakeSwizzle(1, 2, 3, 3)));
  w.EmitMov(D::Temp(al, 0b1000), S::Immediate(0));
  w.EmitElse();
  uint32_t t = AcquireScratchTemps(0);
  // The step is signed, so a byte of 0xFF moves aL down by one. A repeat steps its own copy in x,
  // and the enclosing value comes back from y with the pop.
  w.EmitDestSrc3(D3D11_SB_OPCODE_IBFE, 0b111, D::Temp(t, 0b0001), S::Immediate(8), S::Immediate(16), c);
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, D::Temp(al, 0b0001), S::Temp(al).Select(0), S::Temp(t).Select(0));
  ReleaseScratchTemps();
  EmitGotoLabel(loop.loop_body_address);
  w.EmitEndIf();
}

// Finishes the export in progress and prepares for the next. em_written_before has one bit for
// each data register that may have been written since the previous alloc.
void DXBCShaderTranslator::ProcessAllocInstruction(const ParsedAllocInstruction& alloc, uint8_t em_written_before) {
  // The depth-only shader has no control flow and no instructions.
  if (depth_only_mode_) return;
  bool exports = alloc.type == 3 && GetCurrentShader().GetMemExportEMWritten();
  // The export and the clearing below must run regardless of the last exec's condition, so they
  // are placed outside its blocks.
  if (em_written_before || exports) CloseExecAndPredicateBlocks();
  if (source_map_on_) {
    instruction_disassembly_buffer_.Reset();
    alloc.Disassemble(&instruction_disassembly_buffer_);
    EmitDisassemblyComment();
  }
  // The export that the alloc ends is written, then its state cleared.
  EmitMemoryExport(em_written_before);
  if (em_written_before && temp_memexport_state_ != kNone) {
    // Clears the written bits in y. The permission to export in x is kept for the exports that
    // follow.
    code_writer_.EmitMov(D::Temp(temp_memexport_state_, 0b0010), S::Immediate(0));
    for (uint32_t b = 0; b < 5; ++b) {
      if ((em_written_before & (1u << b)) && temps_memexport_data_[b] != kNone) {
        // Components the next export leaves unwritten then read as zero and not as data from this
        // one.
        code_writer_.EmitMov(D::Temp(temps_memexport_data_[b]), S::Immediate(0));
      }
    }
  }
  if (exports && temp_memexport_address_ != kNone) {
    code_writer_.EmitMov(D::Temp(temp_memexport_address_), S::Immediate(0));
  }
}

// Operands and results.

DXBCSrcOperand DXBCShaderTranslator::LoadSourceOperand(const InstructionOperand& operand, uint32_t needed,
                                                       bool& temp_pushed) {
  // When this returns true, one scratch temp backs the operand. The caller must release it, and
  // only after emitting the instruction that reads it.
  temp_pushed = false;
  if (!(needed & 0xF)) return S::Float(0.0f);
  DXBCCodeWriter& w = code_writer_;
  S relative = operand.addressing == AddressingMode::kRelativeA0   ? S::Temp(temp_cf_state_).Select(3)
               : operand.addressing == AddressingMode::kRelativeAL ? S::Temp(temp_loop_address_stack_).Select(0)
                                                                   : S::Immediate(0);
  bool is_relative = operand.addressing != AddressingMode::kAbsolute;
  S source;
  if (operand.source == OperandSource::kTempRegister) {
    if (XenosRegistersIndexable()) {
      uint32_t t = AcquireScratchTemps(0);
      temp_pushed = true;
      uint32_t register_mask = 0;
      for (uint32_t i = 0; i < 4; ++i) {
        // Copies just the components the operand's swizzle reaches. Lanes x and y both reading z
        // give a mask of z alone.
        if (needed & (1u << i)) register_mask |= 1u << (uint32_t(operand.GetComponent(i)) & 3);
      }
      if (is_relative) {
        // Register indices wrap at 64, as on the guest; x0 has 64 entries.
        w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, D::Temp(t, 0b0001), relative, S::Immediate(operand.index));
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(t, 0b0001), S::Temp(t).Select(0), S::Immediate(63));
        // t.x holds the index and may also be overwritten by this mov, which works because the
        // index is read before the result is written.
        w.EmitMov(D::Temp(t, register_mask),
                  S(D3D10_SB_OPERAND_TYPE_INDEXABLE_TEMP, kSwizzleXYZW, 2, 0, DXBCOperandIndex::Relative(t, 0)));
      } else {
        w.EmitMov(D::Temp(t, register_mask), XenosRegisterSrc(operand.index & 63));
      }
      source = S::Temp(t);
    } else {
      source = S::Temp(operand.index);
    }
  } else if (operand.source == OperandSource::kFloatConstant) {
    const Shader::ConstantRegisterMap& map = GetCurrentShader().GetConstantRegisterMap();
    if (cb_id_float_ == kNone) cb_id_float_ = cbuffer_total_++;
    if (!is_relative && !map.float_constants_relative) {
      uint32_t c = operand.index;
      // Constants absent from the usage map have no place in the packed buffer, so they read as
      // zero. The range test comes first because it protects the map lookup.
      if (c >= 256 || !((map.float_constants_used[c >> 6] >> (c & 63)) & 1)) return S::Float(0.0f);
      uint32_t element = 0;
      // Without relative addressing in the shader, the buffer holds just the used constants. The
      // element is the number of used ones below c: with c3, c10 and c70 in use, c70 is element 2.
      for (uint32_t i = 0; i < (c >> 6); ++i) element += uint32_t(std::popcount(map.float_constants_used[i]));
      element += uint32_t(std::popcount(map.float_constants_used[c >> 6] & ((uint64_t(1) << (c & 63)) - 1)));
      source = S(D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, kSwizzleXYZW, 3, cb_id_float_, kCbufferRegisterFloat,
                 element);
    } else if (!is_relative) {
      // A shader with relative addressing elsewhere uses an unpacked buffer, where the constant's
      // own index is the element.
      if (operand.index >= 256) return S::Float(0.0f);
      source = S(D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, kSwizzleXYZW, 3, cb_id_float_, kCbufferRegisterFloat,
                 operand.index);
    } else {
      // A relative index outside the 256 constants reads zeros, as an
      // absolute one does; the buffer is never indexed outside.
      uint32_t t = AcquireScratchTemps(0);
      temp_pushed = true;
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, D::Temp(t, 0b0001), relative, S::Immediate(operand.index));
      // The range is tested before the mask hides it. The comparison is unsigned, so a negative
      // sum also fails: an address of -5 with index 2 gives 0xFFFFFFFD. Masking then keeps the
      // read within the 256 entries.
      w.EmitDestSrc2(D3D10_SB_OPCODE_ULT, 0b11, D::Temp(t, 0b0010), S::Temp(t).Select(0), S::Immediate(256));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(t, 0b0001), S::Temp(t).Select(0), S::Immediate(255));
      S element(D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, kSwizzleXYZW, 3, cb_id_float_, kCbufferRegisterFloat,
                DXBCOperandIndex::Relative(t, 0));
      // The constant goes to a second temp because t.y still holds the range result that the
      // selection needs. The second temp is released at once, t stays for the caller.
      uint32_t t2 = AcquireScratchTemps(0);
      w.EmitMov(D::Temp(t2), element);
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, D::Temp(t), S::Temp(t).Select(1), S::Temp(t2), S::Immediate(0));
      ReleaseScratchTemps();
      source = S::Temp(t);
    }
  } else {
    return S::Float(0.0f);
  }

  uint32_t first_needed = uint32_t(std::countr_zero(needed & 0xF));
  uint32_t swizzle = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    // Lanes that are not needed repeat the first needed one, so the operand never names a
    // component that was not copied. If just z is needed, the four lanes read the component chosen
    // for z.
    uint32_t lane = (needed & (1u << i)) ? i : first_needed;
    swizzle |= (uint32_t(operand.GetComponent(lane)) & 3) << (2 * i);
  }
  source.swizzle = swizzle;
  source.absolute = operand.is_absolute_value;
  source.negate = operand.is_negated;
  return source;
}

// Resolves the target, then writes swizzled components and constant ones with separate movs. A
// target the shader variant has no storage for is dropped silently. Depending on the target,
// bookkeeping for export or colour writes is emitted as well.
void DXBCShaderTranslator::StoreInstructionResult(const InstructionResult& result, const DXBCSrcOperand& value,
                                                  bool allow_export_address) {
  uint32_t used = result.GetUsedWriteMask();
  if (!used) return;
  DXBCCodeWriter& w = code_writer_;
  const Shader& shader = GetCurrentShader();
  D dest;
  bool saturate = result.saturate;
  uint32_t pushed = 0;
  switch (result.target) {
    case ResultTarget::kTempRegister:
      if (XenosRegistersIndexable()) {
        if (result.addressing != AddressingMode::kAbsolute) {
          S relative = result.addressing == AddressingMode::kRelativeA0 ? S::Temp(temp_cf_state_).Select(3)
                                                                         : S::Temp(temp_loop_address_stack_).Select(0);
          // The temp holds the index used by dest, so it must stay acquired until both movs are
          // out and is released at the end.
          uint32_t t = AcquireScratchTemps(0);
          ++pushed;
          w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, D::Temp(t, 0b0001), relative, S::Immediate(result.index));
          w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(t, 0b0001), S::Temp(t).Select(0), S::Immediate(63));
          dest = D(D3D10_SB_OPERAND_TYPE_INDEXABLE_TEMP, 0xF, 2, 0, DXBCOperandIndex::Relative(t, 0));
        } else {
          dest = XenosRegisterDest(result.index & 63, 0xF);
        }
      } else {
        dest = D::Temp(result.index);
      }
      break;
    case ResultTarget::kInterpolatorExport: {
      uint32_t set = IsPixelShader() ? 0 : uint32_t(GetVertexModification().interpolator_set);
      // Interpolators outside the set have no output register. The bound is tested first, to keep
      // the shift in range. The register number is packed by counting lower bits, in the same way
      // as the pixel inputs.
      if (result.index >= 16 || !(set & (1u << result.index))) return;
      dest = D::Output(vs_out_interpolators_ + Popcount(set & ((1u << result.index) - 1)));
      break;
    }
    case ResultTarget::kPositionExport:
      if (temp_vs_position_ == kNone) return;
      dest = D::Temp(temp_vs_position_);
      break;
    case ResultTarget::kPointSizeEdgeKillExport:
      if (temp_vs_point_size_edge_kill_ == kNone) return;
      dest = D::Temp(temp_vs_point_size_edge_kill_);
      break;
    case ResultTarget::kMemExportAddress:
      // Callers can forbid address writes through allow_export_address, and the result is then
      // ignored.
      if (!allow_export_address || !shader.GetMemExportEMWritten() || temp_memexport_address_ == kNone) return;
      dest = D::Temp(temp_memexport_address_);
      break;
    case ResultTarget::kMemExportData:
      if (result.index >= 5 || temps_memexport_data_[result.index] == kNone) return;
      // The written bit is set at run time beside the data, so an export inside a skipped branch
      // leaves no mark.
      w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, D::Temp(temp_memexport_state_, 0b0010),
                     S::Temp(temp_memexport_state_).Select(1), S::Immediate(1u << result.index));
      dest = D::Temp(temps_memexport_data_[result.index]);
      break;
    case ResultTarget::kColorExport:
      if (result.index >= 4 || temps_color_[result.index] == kNone) return;
      if (rov_path_ && temp_rov_state_ != kNone) {
        // Bits 8 to 11 of the state record which of the four colour targets were really written
        // during execution.
        w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, D::Temp(temp_rov_state_, 0b0001),
                       S::Temp(temp_rov_state_).Select(0), S::Immediate(1u << (8 + result.index)));
      }
      dest = D::Temp(temps_color_[result.index]);
      break;
    case ResultTarget::kDepthExport: {
      // Depth is clamped to the range 0 to 1 whether or not the instruction asks for it.
      saturate = true;
      uint32_t depth_mode = IsPixelShader() ? uint32_t(GetPixelModification().depth_mode) : 0;
      if (rov_path_ || shader.IsDepthWritten() || depth_mode >= kDepthModePolygonOffset) {
        if (temp_depth_ == kNone) return;
        dest = D::Temp(temp_depth_, 0b0001);
      } else {
        dest = D(D3D10_SB_OPERAND_TYPE_OUTPUT_DEPTH, 0b0001);
      }
      break;
    }
    default:
      return;
  }

  uint32_t ones = 0;
  // Components set to constant 0 or 1 are split off, as they do not come from value. The two masks
  // are disjoint, so the order of the two movs does not matter.
  uint32_t constants = result.GetUsedConstantComponents(ones) & used;
  uint32_t swizzled = used & ~constants;
  bool one_component_dest = DXBCIsOneComponentType(dest.type);
  if (swizzled) {
    D d = dest;
    d.write_mask = one_component_dest ? 0b0001 : swizzled;
    S v = value;
    uint32_t swizzle = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      uint32_t source_component = uint32_t(result.components[i]) & 3;
      if (uint32_t(result.components[i]) > 3) source_component = 0;
      // Combines two swizzles: the result picks a component, and value's own swizzle says where
      // that one is. If value reads w, z, y, x and lane y wants component x, lane y ends up
      // reading w.
      swizzle |= ((value.swizzle >> (2 * source_component)) & 3) << (2 * i);
    }
    v.swizzle = swizzle;
    w.EmitMov(d, v, saturate);
  }
  if (constants) {
    D d = dest;
    d.write_mask = one_component_dest ? 0b0001 : constants;
    // No saturation is needed here, as the values are 0 and 1.
    w.EmitMov(d, S::Float((ones & 1) ? 1.0f : 0.0f, (ones & 2) ? 1.0f : 0.0f, (ones & 4) ? 1.0f : 0.0f,
                          (ones & 8) ? 1.0f : 0.0f));
  }
  // The size is clamped by comparing float bits as signed integers, which orders non-negative
  // floats correctly. A negative size has the sign bit set, compares below a non-negative minimum
  // and is raised to it.
  if (result.target == ResultTarget::kPointSizeEdgeKillExport && (used & 1)) {
    uint32_t k = temp_vs_point_size_edge_kill_;
    w.EmitDestSrc2(D3D10_SB_OPCODE_IMAX, 0b11, D::Temp(k, 0b0001), SystemConstantSrc(kSysConstPointVertexDiameterMin),
                   S::Temp(k).Select(0));
    w.EmitDestSrc2(D3D10_SB_OPCODE_IMIN, 0b11, D::Temp(k, 0b0001), SystemConstantSrc(kSysConstPointVertexDiameterMax),
                   S::Temp(k).Select(0));
  }
  if (pushed) ReleaseScratchTemps(pushed);
}

// Emits a conditional discard. em_written_before names the data registers that may hold a pending
// export, which has to go out first because a discarded pixel's later memory writes have no
// effect.
void DXBCShaderTranslator::EmitPixelKill(bool test_nonzero, const DXBCSrcOperand& condition,
                                         uint8_t em_written_before) {
  DXBCCodeWriter& w = code_writer_;
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, condition, test_nonzero);
  // Exports made before the kill still reach memory.
  EmitMemoryExport(em_written_before);
  w.EmitSrcTest(D3D10_SB_OPCODE_DISCARD, S::Immediate(0xFFFFFFFFu), true);
  // The discard is followed by zeroing the state, which drops the colour write bits collected so
  // far on this path.
  if (rov_path_ && temp_rov_state_ != kNone) w.EmitMov(D::Temp(temp_rov_state_, 0b0001), S::Immediate(0));
  w.EmitEndIf();
}

}  // namespace qel::gpu
