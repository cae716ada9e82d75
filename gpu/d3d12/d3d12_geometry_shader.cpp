// The geometry shaders of point, rectangle and quad lists, written token by
// token for each key.

#include "gpu/d3d12/d3d12_geometry_shader.h"

#include <algorithm>
#include <cstring>

#include "gpu/d3d12/dxbc/dxbc_code_writer.h"
#include "gpu/d3d12/dxbc/dxbc_container.h"
#include "gpu/d3d12/dxbc/dxbc_operand_shorthands.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu::d3d12 {

using namespace dxbc;
using namespace dxbc::shorthands;
using Type = GeometryShaderKey::Type;

namespace {

constexpr uint32_t kXYXX = Swizzle(0, 1, 0, 0), kZWZZ = Swizzle(2, 3, 2, 2), kXXXY = Swizzle(0, 0, 0, 1),
                   kWWWW = Swizzle(3, 3, 3, 3);

// Element `element` of the system constants (cb0 at b0, space 0).
S SystemConstant(uint32_t element, uint32_t swizzle = D3D10_SB_4_COMPONENT_NOSWIZZLE) {
  return S(D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, swizzle, 3, 0, 0, element);
}
// Elements of 16 bytes: six clip planes fill 2 to 7, so a plane index must stay below 6, or it
// reads the scale at 8. The point constants at 10 sit at byte 160, as the resource definitions
// further down state.
constexpr uint32_t kClipPlanes = 2, kNdcScale = 8, kNdcOffset = 9, kPointConstants = 10;

}  // namespace

// Fixes the register layout from the key, writes the program into `code`, then packs it with its
// definitions, signatures and statistics into `container`. Declarations, instructions and
// signatures all use the same layout, so a change to it has to be made in all three. The tests
// that drop a primitive come before the first emitted vertex, so a dropped one leaves no output.
void GenerateGeometryShader(GeometryShaderKey key, std::vector<uint8_t>& container) {
  const Type type = key.type();
  const bool points = type == Type::kPointList;
  const uint32_t interpolators = key.interpolator_count();
  const uint32_t clip_count = key.clip_count(), cull_count = key.cull_count();
  const uint32_t distance_count = clip_count + cull_count;
  const uint32_t distance_registers = (distance_count + 3) / 4;
  const uint32_t clip_registers = (clip_count + 3) / 4;
  const uint32_t vertex_count = key.input_vertex_count();
  const bool sprite = key.sprite_coordinates();
  const bool point_size = key.point_size_input();
  const bool corner_clip = key.corner_clip(), corner_cull = key.corner_cull();
  // Input registers: the interpolators, the position, the distances (clip
  // first), the point size.
  const uint32_t in_position = interpolators, in_distances = interpolators + 1;
  const uint32_t in_point_size = in_distances + distance_registers;
  // Output registers: the interpolators, the sprite coordinate, the
  // position, the clip distances.
  const uint32_t out_sprite = interpolators, out_position = interpolators + (sprite ? 1 : 0);
  const uint32_t out_clip = out_position + 1;
  // Components of register r that hold clip distances; cull distances follow directly and may
  // share it. With 3 clip and 3 cull distances, register 0 gives clip 0x7 and cull 0x8, register 1
  // gives clip 0 and cull 0x3. The test before the subtraction keeps the unsigned difference from
  // wrapping.
  auto clip_mask = [&](uint32_t r) -> uint32_t {
    return clip_count > r * 4 ? (1u << std::min(clip_count - r * 4, 4u)) - 1 : 0u;
  };
  auto cull_mask = [&](uint32_t r) -> uint32_t {
    return distance_count > r * 4 ? ((1u << std::min(distance_count - r * 4, 4u)) - 1) & ~clip_mask(r) : 0u;
  };

  std::vector<uint32_t> code;
  DXBCStatistics stat = {};
  DXBCCodeWriter w(code, stat);
  code.push_back(D3D10_SB_TOKENIZED_PROGRAM_VERSION_TOKEN(D3D10_SB_GEOMETRY_SHADER, 5, 1));
  code.push_back(0);

  // Declarations.
  w.EmitDclGlobalFlags(D3D12_SB_GLOBAL_FLAG_ALL_RESOURCES_BOUND);
  if (points) w.EmitDclConstantBuffer(S::Range(D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, 0, 0, 0), 11, false, 0);
  auto input = [&](uint32_t r, uint32_t mask) { return D(D3D10_SB_OPERAND_TYPE_INPUT, mask, 2, vertex_count, r); };
  for (uint32_t i = 0; i < interpolators; ++i) w.EmitDclInput(input(i, 0xF));
  w.EmitDclInputSIV(input(in_position, 0xF), D3D10_SB_NAME_POSITION);
  for (uint32_t r = 0; r < distance_registers; ++r) {
    if (clip_mask(r)) w.EmitDclInputSIV(input(in_distances + r, clip_mask(r)), D3D10_SB_NAME_CLIP_DISTANCE);
    if (cull_mask(r)) w.EmitDclInputSIV(input(in_distances + r, cull_mask(r)), D3D10_SB_NAME_CULL_DISTANCE);
  }
  if (points && point_size) w.EmitDclInput(input(in_point_size, 0x1));
  // Rectangles and corner clipping work in r0 and r1, corner culling also in r2; the other paths
  // must stay within r0.
  w.EmitDclTemps(corner_cull ? 4 : (type == Type::kRectangleList || corner_clip) ? 2 : 1);
  w.EmitDclGSInputPrimitive(points                           ? D3D10_SB_PRIMITIVE_POINT
                            : type == Type::kRectangleList ? D3D10_SB_PRIMITIVE_TRIANGLE
                                                             : D3D10_SB_PRIMITIVE_LINE_ADJ);
  w.EmitDclStream(0);
  w.EmitDclGSOutputTopology(D3D10_SB_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  for (uint32_t i = 0; i < interpolators; ++i) w.EmitDclOutput(D::Output(i, 0xF));
  if (sprite) w.EmitDclOutput(D::Output(out_sprite, 0x3));
  w.EmitDclOutputSIV(D::Output(out_position, 0xF), D3D10_SB_NAME_POSITION);
  for (uint32_t r = 0; r < clip_registers; ++r) {
    w.EmitDclOutputSIV(D::Output(out_clip + r, clip_mask(r)), D3D10_SB_NAME_CLIP_DISTANCE);
  }
  w.EmitDclMaxOutputVertexCount(4);

  auto in = [&](DXBCOperandIndex vertex, uint32_t r, uint32_t swizzle = D3D10_SB_4_COMPONENT_NOSWIZZLE) {
    return S(D3D10_SB_OPERAND_TYPE_INPUT, swizzle, 2, vertex, r);
  };
  // The write mask leaves out cull distances that share the last clip register: they are tested in
  // this shader and not passed on.
  auto copy_clip = [&](DXBCOperandIndex vertex) {
    for (uint32_t r = 0; r < clip_registers; ++r) {
      w.EmitMov(D::Output(out_clip + r, clip_mask(r)), in(vertex, in_distances + r));
    }
  };
  // Copies the interpolators, the sprite coordinate (0, 0), the position and
  // the clip distances of one input vertex, and emits it.
  auto emit_copy = [&](DXBCOperandIndex vertex) {
    for (uint32_t i = 0; i < interpolators; ++i) w.EmitMov(D::Output(i, 0xF), in(vertex, i));
    if (sprite) w.EmitMov(D::Output(out_sprite, 0x3), S::Float(0.0f));
    w.EmitMov(D::Output(out_position, 0xF), in(vertex, in_position));
    copy_clip(vertex);
    w.EmitEmitStream(0);
  };

  // A position with a component that is not equal to itself (NaN) drops
  // the primitive.
  for (uint32_t s = 0; s < vertex_count; ++s) {
    // NE gives all ones for each component that is NaN. The two ORs gather xyzw into r0.x, and
    // RETC leaves the shader when that is not zero.
    w.EmitDestSrc2(D3D10_SB_OPCODE_NE, 0, T(0, 0xF), in(s, in_position), in(s, in_position));
    w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0x3, T(0, 0x3), R4(0, kXYXX), R4(0, kZWZZ));
    w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0x3, T(0, 0x1), R(0, 0), R(0, 1));
    w.EmitSrcTest(D3D10_SB_OPCODE_RETC, R(0, 0), true);
  }
  // A cull distance below 0 at every vertex drops it too (with corner
  // culling the user ones are tested at the sprite's corners below).
  for (uint32_t j = corner_cull ? key.user_distance_count() : 0; j < cull_count; ++j) {
    // Cull distances are numbered after the clip ones: with 3 clip distances, cull distance 1 is k
    // = 4, so register in_distances + 1, component x.
    const uint32_t k = clip_count + j, r = in_distances + k / 4, c = k % 4;
    w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, T(0, 0x1), in(0, r).Select(c), S::Float(0.0f));
    for (uint32_t s = 1; s < vertex_count; ++s) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, T(0, 0x2), in(s, r).Select(c), S::Float(0.0f));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(0, 0x1), R(0, 0), R(0, 1));
    }
    w.EmitSrcTest(D3D10_SB_OPCODE_RETC, R(0, 0), true);
  }

  if (type == Type::kRectangleList) {
    // r0.x, y, z: the squared lengths of the edges 1-2, 2-0 and 0-1.
    const uint32_t xy = 0x3;
    const DXBCOpcodeInfo& dp2_info = *FindDXBCOpcodeInfo(D3D10_SB_OPCODE_DP2);
    auto dp2 = [&](const D& dest, const S& a) {
      const S sources[] = {a, a};
      w.EmitTableInstruction(dp2_info, 0, {&dest, 1}, sources, 0);
    };
    // The first difference may use r0, as its own length then replaces r0.x; the next two go
    // through r1 so that the lengths already in r0 survive. Squares are enough, since the lengths
    // are only compared.
    w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, T(0, xy), in(1, in_position), -in(2, in_position));
    dp2(T(0, 0x1), R4(0));
    w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, T(1, xy), in(2, in_position), -in(0, in_position));
    dp2(T(0, 0x2), R4(1));
    w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, T(1, xy), in(0, in_position), -in(1, in_position));
    dp2(T(0, 0x4), R4(1));
    // The longest edge is the diagonal; the vertex facing it comes first.
    w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, T(1, 0x1), R(0, 1), R(0, 0));
    w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, T(1, 0x2), R(0, 2), R(0, 0));
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(1, 0x1), R(1, 0), R(1, 1));
    w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, T(1, 0x2), R(0, 2), R(0, 1));
    // r0 takes the order 1, 2, 0 when edge 2-0 is longer than 0-1, else 2, 0, 1; the next step
    // puts 0, 1, 2 in its place when edge 1-2 is the longest. For (4,0), (0,0), (0,3) the squares
    // are 9, 25 and 16, so the order is 1, 2, 0.
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0x7, T(0, 0x7), R(1, 1), S::Immediate(1, 2, 0, 0), S::Immediate(2, 0, 1, 0));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0x7, T(1, 0x7), R(1, 0), S::Immediate(0, 1, 2, 0), R4(0));
    // The order in r1.xyz indexes the input vertices at run time, so nothing may write r1 until
    // the fourth corner is done.
    for (uint32_t i = 0; i < 3; ++i) emit_copy(DXBCOperandIndex::Relative(1, i));
    // The fourth corner: order.y + order.z - order.x, for every register.
    const DXBCOperandIndex ox = DXBCOperandIndex::Relative(1, 0), oy = DXBCOperandIndex::Relative(1, 1),
                           oz = DXBCOperandIndex::Relative(1, 2);
    auto complete = [&](const D& dest, uint32_t r) {
      // r0 is free as scratch by now. With the order 1, 2, 0 from the example above, (0,3) + (4,0)
      // - (0,0) gives the corner (4,3). Interpolators and clip distances get the same sum, which
      // continues them linearly over the rectangle.
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, T(0, dest.write_mask), in(oy, r), in(oz, r));
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, dest, R4(0), -in(ox, r));
    };
    for (uint32_t i = 0; i < interpolators; ++i) complete(D::Output(i, 0xF), i);
    if (sprite) w.EmitMov(D::Output(out_sprite, 0x3), S::Float(0.0f));
    complete(D::Output(out_position, 0xF), in_position);
    for (uint32_t r = 0; r < clip_registers; ++r) complete(D::Output(out_clip + r, clip_mask(r)), in_distances + r);
    w.EmitEmitStream(0);
    w.EmitCutStream(0);
  } else if (type == Type::kQuadList) {
    // A strip's second triangle takes the last three vertices, so 3 goes before 2: triangles 0-1-3
    // and 1-3-2 cover a quad whose vertices run around its outline.
    for (uint32_t s : {0u, 1u, 3u, 2u}) emit_copy(s);
    w.EmitCutStream(0);
  } else {
    // r0.xy: the diameter.
    if (point_size) {
      // A size that is below 0 or NaN fails GE, and the constant diameters are taken; a size of 0
      // passes and is dropped by the test that follows.
      w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, T(0, 0x4), in(0, in_point_size).Select(0), S::Float(0.0f));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0x1, T(0, 0x3), R(0, 2), in(0, in_point_size).Select(0),
                     SystemConstant(kPointConstants));
    } else {
      w.EmitMov(T(0, 0x3), SystemConstant(kPointConstants));
    }
    // Nothing unless both are above 0 (NaN is not).
    w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, T(0, 0xC), S::Float(0.0f), R4(0, kXXXY));
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(0, 0x4), R(0, 2), R(0, 3));
    w.EmitSrcTest(D3D10_SB_OPCODE_RETC, R(0, 2), false);
    // r0.xy: the clip-space radius.
    w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, T(0, 0x3), R4(0), SystemConstant(kPointConstants, Swizzle(2, 3, 2, 3)));
    // Scaled by w because the position has not been divided yet: diameter 8 with a factor of 0.001
    // and w 2 gives 0.016, which the divide by w brings back to 0.008.
    w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, T(0, 0x3), R4(0), in(0, in_position, kWWWW));
    // r1: corner k's position; with `guest`, in the guest's clip space.
    auto corner = [&](uint32_t k, bool guest) {
      // Corners run top left, top right, bottom left, bottom right: strip order, with bit 0 of k
      // as the right side and bit 1 as the bottom. The sprite coordinate below uses the same bits,
      // so k = 2 pairs (-1, -1) with (0, 1).
      const float sx = (k & 1) ? 1.0f : -1.0f, sy = k < 2 ? 1.0f : -1.0f;
      w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, T(1, 0x3), R4(0), S::Float(sx, sy, 0.0f, 0.0f), in(0, in_position));
      w.EmitMov(T(1, 0xC), in(0, in_position));
      if (!guest) return;
      // Undoes host = guest * scale + offset * w for xyz; w stays as it is. With scale 0.5, offset
      // 0.25 and w 2, a host x of 1 gives (1 - 0.5) / 0.5 = 1. The scale must not be zero in x, y
      // or z.
      w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, T(1, 0x7), -R4(1, kWWWW), SystemConstant(kNdcOffset), R4(1));
      w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, T(1, 0x7), R4(1), SystemConstant(kNdcScale));
    };
    if (corner_cull) {
      // A user cull plane that has all four corners behind it drops the
      // point.
      for (uint32_t j = 0; j < key.user_distance_count(); ++j) {
        for (uint32_t k = 0; k < 4; ++k) {
          // Corner k's distance lands in component k of r2, so one comparison covers all four; r0
          // has to keep the radius throughout.
          corner(k, true);
          w.EmitDP4(T(2, 1u << k), SystemConstant(kClipPlanes + j), R4(1));
        }
        w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, T(2, 0xF), R4(2), S::Float(0.0f));
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(2, 0x3), R4(2, kXYXX), R4(2, kZWZZ));
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(2, 0x1), R(2, 0), R(2, 1));
        w.EmitSrcTest(D3D10_SB_OPCODE_RETC, R(2, 0), true);
      }
    }
    for (uint32_t k = 0; k < 4; ++k) {
      // Outputs are undefined after an emit, so each corner writes them all again, even those that
      // are equal on all four.
      for (uint32_t i = 0; i < interpolators; ++i) w.EmitMov(D::Output(i, 0xF), in(0, i));
      if (sprite) w.EmitMov(D::Output(out_sprite, 0x3), S::Float(float(k & 1), float(k >> 1), 0.0f, 0.0f));
      if (corner_clip) {
        corner(k, false);
        // The host position has to go out before the next two steps turn r1 into guest space for
        // the clip planes.
        w.EmitMov(D::Output(out_position, 0xF), R4(1));
        w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, T(1, 0x7), -R4(1, kWWWW), SystemConstant(kNdcOffset), R4(1));
        w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, T(1, 0x7), R4(1), SystemConstant(kNdcScale));
        for (uint32_t c = 0; c < clip_count; ++c) {
          w.EmitDP4(D::Output(out_clip + c / 4, 1u << (c % 4)), SystemConstant(kClipPlanes + c), R4(1));
        }
      } else {
        const float sx = (k & 1) ? 1.0f : -1.0f, sy = k < 2 ? 1.0f : -1.0f;
        w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, D::Output(out_position, 0x3), R4(0), S::Float(sx, sy, 0.0f, 0.0f),
                       in(0, in_position));
        w.EmitMov(D::Output(out_position, 0xC), in(0, in_position));
        copy_clip(0);
      }
      w.EmitEmitStream(0);
    }
    w.EmitCutStream(0);
  }
  w.EmitRet();
  // Counts every token, the two header ones included, so it must follow the last instruction.
  code[1] = uint32_t(code.size());

  std::vector<uint32_t> out;
  // The count has to match the chunks written below: RDEF, ISGN, OSG5, SHEX and STAT.
  DXBCContainerWriter writer(out, 5);
  writer.BeginChunk(DXBC_FOURCC_RDEF);
  {
    DXBCResourceDefinitions rdef;
    rdef.version = RDEF_VERSION(RDEF_PROGRAM_GEOMETRY, 5, 1);
    rdef.compile_flags = 0x202500;
    rdef.creator = "QelGlue";
    if (points) {
      rdef.types = {{D3D_SVC_VECTOR, D3D_SVT_FLOAT, 1, 2, 0, "float2"}};
      // Byte 160 is x and y of element 10, byte 168 its z and w; the 176 bytes are the 11 elements
      // declared in the program.
      rdef.variables = {{"xe_point_constant_diameter", 160, 8, D3D_SVF_USED, 0},
                        {"xe_point_screen_diameter_to_ndc_radius", 168, 8, D3D_SVF_USED, 0}};
      rdef.constant_buffers = {{"xe_system_cbuffer", 0, 2, 176, 0, D3D_CT_CBUFFER}};
      rdef.bindings = {{"xe_system_cbuffer", D3D_SIT_CBUFFER, 0, 0, 0, 0, 1, D3D_SIF_USERPACKED, 0, 0}};
    }
    WriteResourceDefinitions(out, rdef);
  }
  writer.EndChunk();
  writer.BeginChunk(DXBC_FOURCC_ISGN);
  {
    std::vector<DXBCSignatureElement> inputs;
    for (uint32_t i = 0; i < interpolators; ++i) {
      inputs.push_back({"TEXCOORD", i, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, i, 0xF, 0xF});
    }
    inputs.push_back({"SV_Position", 0, D3D_NAME_POSITION, D3D_REGISTER_COMPONENT_FLOAT32, in_position, 0xF, 0xF});
    // The semantic index counts registers that hold cull distances, not all distance registers: 4
    // clip and 2 cull distances put the cull ones in register 1 with index 0, while 3 and 3 give
    // indices 0 and 1.
    bool cull_in_first = false;
    for (uint32_t r = 0; r < distance_registers; ++r) {
      const uint8_t clip = uint8_t(clip_mask(r)), cull = uint8_t(cull_mask(r));
      if (clip) {
        inputs.push_back(
            {"SV_ClipDistance", r, D3D_NAME_CLIP_DISTANCE, D3D_REGISTER_COMPONENT_FLOAT32, in_distances + r, clip, clip});
      }
      if (cull) {
        inputs.push_back({"SV_CullDistance", r == 1 && cull_in_first ? 1u : 0u, D3D_NAME_CULL_DISTANCE,
                          D3D_REGISTER_COMPONENT_FLOAT32, in_distances + r, cull, cull});
        if (r == 0) cull_in_first = true;
      }
    }
    if (point_size) {
      // Listed for each primitive type when the key has this input, but marked as read for points
      // alone, the one type that declares it.
      inputs.push_back({"XEPSIZE", 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, in_point_size, 0x1,
                        uint8_t(points ? 0x1 : 0x0)});
    }
    WriteSignature(out, inputs, false);
  }
  writer.EndChunk();
  writer.BeginChunk(DXBC_FOURCC_OSG5);
  {
    std::vector<DXBCSignatureElement> outputs;
    for (uint32_t i = 0; i < interpolators; ++i) {
      outputs.push_back({"TEXCOORD", i, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, i, 0xF, 0x0});
    }
    if (sprite) {
      outputs.push_back(
          {"XESPRITETEXCOORD", 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, out_sprite, 0x3, 0xC});
    }
    outputs.push_back({"SV_Position", 0, D3D_NAME_POSITION, D3D_REGISTER_COMPONENT_FLOAT32, out_position, 0xF, 0x0});
    for (uint32_t r = 0; r < clip_registers; ++r) {
      const uint8_t clip = uint8_t(clip_mask(r));
      outputs.push_back({"SV_ClipDistance", r, D3D_NAME_CLIP_DISTANCE, D3D_REGISTER_COMPONENT_FLOAT32, out_clip + r,
                         clip, uint8_t(0xF & ~clip)});
    }
    WriteSignature(out, outputs, true);
  }
  writer.EndChunk();
  writer.BeginChunk(DXBC_FOURCC_SHEX);
  out.insert(out.end(), code.begin(), code.end());
  writer.EndChunk();
  writer.BeginChunk(DXBC_FOURCC_STAT);
  // The writer gathered these counts while emitting, so they are complete only once the program
  // is; they are copied as raw 32-bit words.
  const auto* statistics = reinterpret_cast<const uint32_t*>(&stat);
  out.insert(out.end(), statistics, statistics + sizeof(stat) / 4);
  writer.EndChunk();
  container = writer.Finish();
}

}  // namespace qel::gpu::d3d12
