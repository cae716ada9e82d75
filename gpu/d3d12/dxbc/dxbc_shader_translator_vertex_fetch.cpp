// Vertex fetch: the element read straight from guest memory through the
// shared memory view, byte-swapped by the fetch constant's endian mode,
// unpacked by format and scaled by the exponent adjustment.

#include <bit>
#include <cmath>

#include "gpu/core/vertex_format.h"
#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;
using D = DXBCDestOperand;
using S = DXBCSrcOperand;

namespace {

// Turns one guest vertex fetch into DXBC instructions and holds the table that drives the
// unpacking. A full fetch computes the element's byte address into the w component of
// temp_fetch_1_; a mini fetch reuses it, so it relies on an earlier full fetch having run. Only
// the 32-bit words that the used components need are loaded, word k into component k of the result
// temp. The endian swap, field extraction, conversion, normalization and exponent scaling then
// work in place on that temp, in that order, before it is stored to the instruction's destination.
struct FormatLayout {
  uint32_t format;
  uint32_t components;
  // 0 packed integers, 1 half floats, 2 32-bit integers, 3 floats.
  uint32_t kind;
  uint32_t widths[4];
  // Bit offset inside the source lane, not inside the whole element: the third component of format
  // 26 starts at bit 0 of the second word.
  uint32_t offsets[4];
  // Source lane of each component (xxxx, or xxyy for 16_16_16_16).
  uint32_t lanes;
};

constexpr uint32_t kXXXX = 0x00;
// Swizzles take two bits per component, x lowest: 0x50 reads lanes 0, 0, 1, 1.
constexpr uint32_t kXXYY = 0x50;
constexpr uint32_t kXYZW = 0xE4;

constexpr FormatLayout kLayouts[] = {
    {6, 4, 0, {8, 8, 8, 8}, {0, 8, 16, 24}, kXXXX},
    {7, 4, 0, {10, 10, 10, 2}, {0, 10, 20, 30}, kXXXX},
    {16, 3, 0, {11, 11, 10, 0}, {0, 11, 22, 0}, kXXXX},
    {17, 3, 0, {10, 11, 11, 0}, {0, 10, 21, 0}, kXXXX},
    {25, 2, 0, {16, 16, 0, 0}, {0, 16, 0, 0}, kXXXX},
    {26, 4, 0, {16, 16, 16, 16}, {0, 16, 0, 16}, kXXYY},
    {31, 2, 1, {16, 16, 0, 0}, {0, 16, 0, 0}, kXXXX},
    {32, 4, 1, {16, 16, 16, 16}, {0, 16, 0, 16}, kXXYY},
    {33, 1, 2, {32, 0, 0, 0}, {}, kXYZW},
    {34, 2, 2, {32, 32, 0, 0}, {}, kXYZW},
    {35, 4, 2, {32, 32, 32, 32}, {}, kXYZW},
    {36, 1, 3, {}, {}, kXYZW},
    {37, 2, 3, {}, {}, kXYZW},
    {38, 4, 3, {}, {}, kXYZW},
    {57, 3, 3, {}, {}, kXYZW},
};

// Returns null for a format without a table entry; the caller then treats every component as
// missing and writes zeros.
const FormatLayout* FindLayout(uint32_t format) {
  for (const FormatLayout& layout : kLayouts) {
    if (layout.format == format) return &layout;
  }
  return nullptr;
}

uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

}  // namespace

// Bit k of the result stands for word k of the element.
uint32_t DXBCShaderTranslator::VertexFormatNeededWords(uint32_t format, uint32_t used_components) {
  return VertexFormatWordMask(format, used_components & 0xF);
}

void DXBCShaderTranslator::ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction& instruction) {
  if (depth_only_mode_) return;
  DXBCCodeWriter& w = code_writer_;
  if (source_map_on_) {
    instruction_disassembly_buffer_.Reset();
    instruction.Disassemble(&instruction_disassembly_buffer_);
  }
  SetInstructionPredicate(instruction.is_predicated, instruction.predicate_condition);
  const auto& attributes = instruction.attributes;
  uint32_t used = instruction.result.GetUsedResultComponents();
  uint32_t words = attributes.fetch_constant_valid ? VertexFormatNeededWords(attributes.data_format, used) : 0;
  // A mini fetch that needs no words has nothing to emit but zeros. A full fetch must go on even
  // then, because later mini fetches read the address it computes.
  if (!words && instruction.is_mini_fetch) {
    StoreInstructionResult(instruction.result, S::Float(0.0f), false);
    return;
  }
  if (cb_id_fetch_ == kNone) cb_id_fetch_ = cbuffer_total_++;
  uint32_t fetch_constant = instruction.operands[1].index % 96;
  // Two fetch constants share one four-component register: constant 5 is in register 2, components
  // z and w.
  S constant(D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, kXYZW, 3, cb_id_fetch_, kCbufferRegisterFetch, fetch_constant / 2);
  S word0 = constant.Select((fetch_constant & 1) ? 2 : 0);
  S word1 = constant.Select((fetch_constant & 1) ? 3 : 1);
  uint32_t r = temp_instruction_result_;
  S rs = S::Temp(r);
  D address_dest = D::Temp(temp_fetch_1_, 0b1000);
  S address = S::Temp(temp_fetch_1_).Select(3);

  if (!instruction.is_mini_fetch) {
    // With a stride of zero every vertex reads the same element, so the index is not evaluated.
    if (!attributes.stride) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, address_dest, word0, S::Immediate(0xFFFFFFFCu));
    } else {
      bool pushed;
      S index = LoadSourceOperand(instruction.operands[0], 0b0001, pushed);
      // Rounding is floor(index + 0.5), so 2.5 becomes 3; otherwise the index is floored, and 2.5
      // becomes 2.
      if (attributes.is_index_rounded) {
        w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, address_dest, index, S::Float(0.5f));
        w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NI, 0, address_dest, address);
      } else {
        w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NI, 0, address_dest, index);
      }
      if (pushed) ReleaseScratchTemps();
      w.EmitDestSrc1(D3D10_SB_OPCODE_FTOI, 0, address_dest, address);
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(r, 0b1000), word0, S::Immediate(0xFFFFFFFCu));
      // The stride is in words: index 3 with stride 5 adds 60 bytes to the base held in the result
      // temp's w.
      w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, address_dest, address, S::Immediate(attributes.stride * 4),
                     rs.Select(3));
    }
  }
  if (!words) {
    StoreInstructionResult(instruction.result, S::Float(0.0f), false);
    return;
  }

  // Loads.
  uint32_t first_word = uint32_t(std::countr_zero(words));
  S load_address = address;
  int32_t first_offset = attributes.offset + int32_t(first_word);
  if (first_offset) {
    // The sum goes to the result temp, leaving the address in temp_fetch_1_ intact for later mini
    // fetches. With offset 2 and first needed word 1, it adds 12 bytes. A negative offset works
    // through 32-bit wraparound.
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, D::Temp(r, 0b1000), address, S::Immediate(uint32_t(first_offset * 4)));
    load_address = rs.Select(3);
  }
  if (srv_id_shared_memory_ == kNone) srv_id_shared_memory_ = srv_total_++;
  if (uav_id_shared_memory_ == kNone) uav_id_shared_memory_ = uav_total_++;
  // Bit 0 of the flags picks the view at run time: clear takes the SRV branch, set the UAV branch.
  // The test uses x because w may already hold the load address.
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(r, 0b0001), SystemConstantSrc(kSysConstFlags), S::Immediate(1));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, rs.Select(0), false);
  for (uint32_t view = 0; view < 2; ++view) {
    if (view) w.EmitElse();
    S resource = view ? S(D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW, kXYZW, 2, uav_id_shared_memory_, 0)
                      : S(D3D10_SB_OPERAND_TYPE_RESOURCE, kXYZW, 2, srv_id_shared_memory_, 0);
    // Each branch starts again from the initial address, since only one of them executes and moves
    // it.
    S run_address = load_address;
    uint32_t previous_start = first_word;
    for (uint32_t k = 0; k < 4;) {
      if (!(words & (1u << k))) {
        ++k;
        continue;
      }
      // Adjacent needed words are loaded together. The address may live in the result temp's w
      // because a run that overwrites w is necessarily the last one.
      uint32_t n = 1;
      while (k + n < 4 && (words & (1u << (k + n)))) ++n;
      // Skips the gap since the previous run: for a mask of 0b0101 the second run adds 8 bytes.
      if (k != previous_start) {
        w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, D::Temp(r, 0b1000), run_address,
                       S::Immediate((k - previous_start) * 4));
        run_address = rs.Select(3);
        previous_start = k;
      }
      uint32_t run_mask = ((1u << n) - 1) << k;
      if (k == 0 || n == 1) {
        S source = resource;
        if (n == 1) source.swizzle = 0;
        w.EmitLdRaw(D::Temp(r, run_mask), run_address, source);
      } else {
        // A run that starts past x is loaded into a scratch temp and shifted into place. For words
        // 1 and 2 the swizzle is 0x10, so y takes the scratch x and z takes the scratch y.
        uint32_t t = AcquireScratchTemps(0);
        w.EmitLdRaw(D::Temp(t, (1u << n) - 1), run_address, resource);
        S moved = S::Temp(t);
        moved.swizzle = 0;
        for (uint32_t i = 0; i < n; ++i) moved.swizzle |= i << (2 * (k + i));
        w.EmitMov(D::Temp(r, run_mask), moved);
        ReleaseScratchTemps();
      }
      k += n;
    }
  }
  w.EmitEndIf();

  // Byte order: the endian mode in a component no needed word occupies.
  uint32_t s = AcquireScratchTemps(0);
  uint32_t mode_temp = s, mode_component = 0;
  uint32_t extra = 0;
  // The swap writes its scratch temp only in the needed components, so the mode can sit in a free
  // one: a mask of 0b0011 puts it in z. With all four needed, it gets a temp of its own.
  if (words == 0xF) {
    mode_temp = AcquireScratchTemps(0);
    extra = 1;
  } else {
    mode_component = uint32_t(std::countr_zero(~words & 0xF));
  }
  S mode = S::Temp(mode_temp).Select(mode_component);
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(mode_temp, 1u << mode_component), word1, S::Immediate(3));
  D rn = D::Temp(r, words);
  D sn = D::Temp(s, words);
  S ss = S::Temp(s);
  EmitEndianSwap(w, mode, rn, rs, sn, ss);
  ReleaseScratchTemps(1 + extra);

  // Unpacking.
  const FormatLayout* layout = FindLayout(attributes.data_format);
  uint32_t format_mask = layout ? (1u << layout->components) - 1 : 0;
  // Components the format lacks are kept out of the arithmetic and zeroed at the end.
  uint32_t uf = used & format_mask;
  D ruf = D::Temp(r, uf);
  if (layout && uf) {
    auto per_component = [&](auto&& value) {
      return S::Immediate(value(0), value(1), value(2), value(3));
    };
    switch (layout->kind) {
      case 0: {
        S widths = per_component([&](uint32_t i) { return layout->widths[i]; });
        S offsets = per_component([&](uint32_t i) { return layout->offsets[i]; });
        // For format 7, z is the 10 bits from bit 20 of the first word; the signed opcode also
        // extends the sign.
        w.EmitDestSrc3(attributes.is_signed ? D3D11_SB_OPCODE_IBFE : D3D11_SB_OPCODE_UBFE, 0b111, ruf, widths, offsets,
                       rs.Swizzle(layout->lanes));
        w.EmitDestSrc1(attributes.is_signed ? D3D10_SB_OPCODE_ITOF : D3D10_SB_OPCODE_UTOF, 0b1, ruf, rs);
        if (!attributes.is_integer) {
          if (!attributes.is_signed) {
            S unit = per_component([&](uint32_t i) {
              // Width 1 stands in for absent components to avoid a division by zero; the write
              // mask drops their results.
              uint32_t width = layout->widths[i] ? layout->widths[i] : 1;
              return FloatBits(float(1.0 / double((uint64_t(1) << width) - 1)));
            });
            w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, ruf, rs, unit);
          } else if (attributes.signed_rf_mode == 1) {
            S twice = per_component([&](uint32_t i) {
              uint32_t width = layout->widths[i] ? layout->widths[i] : 1;
              return FloatBits(float(2.0 / double((uint64_t(1) << width) - 1)));
            });
            S once = per_component([&](uint32_t i) {
              uint32_t width = layout->widths[i] ? layout->widths[i] : 1;
              return FloatBits(float(1.0 / double((uint64_t(1) << width) - 1)));
            });
            w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, ruf, rs, twice, once);
          } else if (attributes.signed_rf_mode == 0) {
            S half = per_component([&](uint32_t i) {
              uint32_t width = layout->widths[i] ? layout->widths[i] : 2;
              return FloatBits(float(1.0 / double((uint64_t(1) << (width - 1)) - 1)));
            });
            w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, ruf, rs, half);
            // The lowest value overshoots: for 8 bits, -128 / 127 is below -1 and must be clamped.
            w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, ruf, rs, S::Float(-1.0f));
          }
        }
        break;
      }
      case 1:
        w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, ruf, S::Immediate(16), S::Immediate(0, 16, 0, 16),
                       rs.Swizzle(kXXYY));
        w.EmitDestSrc1(D3D11_SB_OPCODE_F16TOF32, 0b1, ruf, rs);
        break;
      case 2:
        w.EmitDestSrc1(attributes.is_signed ? D3D10_SB_OPCODE_ITOF : D3D10_SB_OPCODE_UTOF, 0b1, ruf, rs);
        if (!attributes.is_integer) {
          if (!attributes.is_signed) {
            // The bits of 2^-32, which is what 1 / (2^32 - 1) rounds to as a float.
            w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, ruf, rs, S::Immediate(0x2F800000));
          } else if (attributes.signed_rf_mode == 1) {
            w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, ruf, rs, S::Immediate(0x30000000), S::Immediate(0x2F800000));
          } else if (attributes.signed_rf_mode == 0) {
            // The scale is 2^-31, so the lowest integer maps to exactly -1 and needs no clamp.
            w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, ruf, rs, S::Immediate(0x30000000));
          }
        }
        break;
      // 32-bit floats are already usable once their bytes are swapped.
      default:
        break;
    }
    // Applies to unnormalized integers and floats as well; an adjustment of -3 multiplies by
    // 0.125.
    if (attributes.exp_adjust) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, ruf, rs, S::Float(std::ldexp(1.0f, attributes.exp_adjust)));
    }
  }
  // Must come before the store, as these components can still hold the load address or the view
  // flag. A used w of format 57 reads 0, not 1.
  if (uint32_t missing = used & ~format_mask) w.EmitMov(D::Temp(r, missing), S::Float(0.0f));
  StoreInstructionResult(instruction.result, rs, false);
}

}  // namespace qel::gpu
