// Memory export: at an alloc, before a pixel kill and at the end of the
// shader, the eM registers written since the last flush are checked against
// the stream descriptor in eA, converted to its element format, byte-swapped
// by its endian mode and written to guest memory through the shared memory
// UAV.

#include <bit>
#include <cstdint>

#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;
using D = DXBCDestOperand;
using S = DXBCSrcOperand;

namespace {

// A swizzle holds two bits per destination lane, lowest lane first, naming the source component.
// 0xB1 is 10 11 00 01 in binary, so x takes y, y takes x, z takes w and w takes z.
constexpr uint32_t kSwizzleYXWZ = 0xB1;
constexpr uint32_t kSwizzleWZYX = 0x1B;
constexpr uint32_t kSwizzleZYXW = 0xC6;
constexpr uint32_t kSwizzleXZXX = 0x08;  // x, z into the first two lanes
constexpr uint32_t kSwizzleYWYY = 0x5D;  // y, w into the first two lanes

S Component(uint32_t temp, uint32_t component) { return S::Temp(temp).Select(component); }

// One conversion shared by up to three format numbers. The widths count from the low bit of the
// element and add up to 8 << size_log2 bits; a new row has to keep that, because the packed value
// is stored as an element of exactly that size.
struct ExportFormatRow {
  // Entries past format_count are zero-filled and must not become case labels.
  uint32_t formats[3];
  uint32_t format_count;
  DXBCShaderTranslator::ExportComponentWidths widths;
  // Log2 of the element size in bytes: 0 is one byte, 4 is sixteen. It is both the shift from
  // element index to byte offset and the selector of the store.
  int32_t size_log2;
  // 0 fixed-point, 1 fixed-point 16_16_16_16 in two words, 2 half floats,
  // 3 floats as they are.
  uint32_t kind;
};

// A format number must not appear twice, since all of them become case labels of one emitted
// switch. A number that is absent here reaches the default case, and nothing is stored for it.
constexpr ExportFormatRow kExportFormats[] = {
    {{2, 8, 9}, 3, {{8, 0, 0, 0}}, 0, 0},
    {{3}, 1, {{5, 5, 5, 1}}, 1, 0},
    {{4}, 1, {{5, 6, 5, 0}}, 1, 0},
    {{5}, 1, {{5, 5, 6, 0}}, 1, 0},
    {{6, 14, 50}, 3, {{8, 8, 8, 8}}, 2, 0},
    {{7, 54}, 2, {{10, 10, 10, 2}}, 2, 0},
    {{10}, 1, {{8, 8, 0, 0}}, 1, 0},
    {{15}, 1, {{4, 4, 4, 4}}, 1, 0},
    {{16, 55}, 2, {{11, 11, 10, 0}}, 2, 0},
    {{17, 56}, 2, {{10, 11, 11, 0}}, 2, 0},
    {{24}, 1, {{16, 0, 0, 0}}, 1, 0},
    {{25}, 1, {{16, 16, 0, 0}}, 2, 0},
    {{26}, 1, {{16, 16, 16, 16}}, 3, 1},
    {{30}, 1, {{16, 0, 0, 0}}, 1, 2},
    {{31}, 1, {{16, 16, 0, 0}}, 2, 2},
    {{32}, 1, {{16, 16, 16, 16}}, 3, 2},
    {{36}, 1, {{32, 0, 0, 0}}, 2, 3},
    {{37}, 1, {{32, 32, 0, 0}}, 3, 3},
    {{38}, 1, {{32, 32, 32, 32}}, 4, 3},
};

}  // namespace

// A value differs from itself just when it is NaN, so NE of a register with itself gives a lane
// mask, and MOVC puts zero in those lanes. Lanes outside component_mask keep their contents.
void DXBCShaderTranslator::EmitExportZeroNaNs(uint8_t em_mask, uint32_t component_mask) {
  if (!component_mask) return;
  DXBCCodeWriter& w = code_writer_;
  uint32_t t = AcquireScratchTemps(0);
  for (uint32_t i = 0; i < 5; ++i) {
    if (!(em_mask & (1u << i))) continue;
    uint32_t d = temps_memexport_data_[i];
    w.EmitDestSrc2(D3D10_SB_OPCODE_NE, 0, D::Temp(t, component_mask), S::Temp(d), S::Temp(d));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, D::Temp(d, component_mask), S::Temp(t), S::Immediate(0), S::Temp(d));
  }
  ReleaseScratchTemps();
}

// Turns float lanes into integers in place. The signed flag (work_temp.y) and the integer flag
// (work_temp.z) are known only when the shader runs, so all four conversions are emitted. With
// `pack` the fields are merged into x; without it each lane keeps its own integer for the caller
// to combine.
void DXBCShaderTranslator::EmitExportConvertAndPack(const ExportComponentWidths& widths, uint8_t em_mask,
                                                    uint32_t work_temp, bool pack) {
  DXBCCodeWriter& w = code_writer_;
  // The last two masks leave out scaling where it is useless or destructive: the signed scale
  // would be 0 for a one-bit field and is 1 for two bits, and the unsigned scale is 1 for one bit.
  uint32_t present = 0, above_1 = 0, above_2 = 0;
  uint32_t signed_min[4] = {}, signed_max[4] = {}, signed_scale[4] = {}, unsigned_max[4] = {};
  for (uint32_t c = 0; c < 4; ++c) {
    uint32_t width = widths.widths[c];
    if (!width) continue;
    present |= 1u << c;
    if (width > 1) above_1 |= 1u << c;
    if (width > 2) above_2 |= 1u << c;
    // The limits are kept as float bits because the clamps run before the conversion to integer.
    // Eight bits give -128, 127 and 255. The widths that arrive here are at most 16, so a float
    // holds the limits exactly.
    signed_min[c] = std::bit_cast<uint32_t>(-float(uint64_t(1) << (width - 1)));
    signed_max[c] = std::bit_cast<uint32_t>(float((uint64_t(1) << (width - 1)) - 1));
    signed_scale[c] = signed_max[c];
    unsigned_max[c] = std::bit_cast<uint32_t>(float((uint64_t(1) << width) - 1));
  }
  auto per_register = [&](auto&& body) {
    for (uint32_t i = 0; i < 5; ++i) {
      if (em_mask & (1u << i)) body(temps_memexport_data_[i]);
    }
  };
  auto imm = [](const uint32_t (&v)[4]) { return S::Immediate(v[0], v[1], v[2], v[3]); };
  // This has to precede the clamps: MAX returns the operand that is a number, so a NaN would
  // otherwise come out as the lower limit instead of zero.
  EmitExportZeroNaNs(em_mask, present);
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(work_temp, 1), true);
  {
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(work_temp, 2), true);
    per_register([&](uint32_t d) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, D::Temp(d, present), S::Temp(d), imm(signed_min));
      w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, D::Temp(d, present), S::Temp(d), imm(signed_max));
    });
    w.EmitElse();
    // Normalised values are clamped to -1..1 and scaled by the positive limit. In eight bits -1
    // becomes -127, so -128 comes only from the integer path.
    per_register([&](uint32_t d) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, D::Temp(d, present), S::Temp(d), S::Float(-1.0f));
      w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, D::Temp(d, present), S::Temp(d), S::Float(1.0f));
      if (above_2) w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(d, above_2), S::Temp(d), imm(signed_scale));
    });
    w.EmitEndIf();
    // Round half away from zero: add copysign(0.5, value), then truncate.
    uint32_t t = AcquireScratchTemps(0);
    per_register([&](uint32_t d) {
      // BFI takes the low 31 bits from 0.5 and leaves the sign bit of the value, which makes the
      // copysign. 63.5 becomes 64 and -63.5 becomes -64. The limit 127 becomes 127.5 and truncates
      // back to 127, so rounding does not leave the range.
      w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, D::Temp(t, present), S::Immediate(31), S::Immediate(0),
                     S::Immediate(0x3F000000), S::Temp(d));
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, D::Temp(d, present), S::Temp(d), S::Temp(t));
      w.EmitDestSrc1(D3D10_SB_OPCODE_FTOI, 0, D::Temp(d, present), S::Temp(d));
    });
    ReleaseScratchTemps();
  }
  w.EmitElse();
  {
    w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(work_temp, 2), true);
    per_register([&](uint32_t d) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, D::Temp(d, present), S::Temp(d), S::Float(0.0f));
      w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, D::Temp(d, present), S::Temp(d), imm(unsigned_max));
    });
    w.EmitElse();
    per_register([&](uint32_t d) {
      // The saturating move is the clamp to 0..1. In a five-bit field 0.5 then scales to 15.5,
      // which the rounding below makes 16.
      w.EmitMov(D::Temp(d, present), S::Temp(d), true);
      if (above_1) w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, D::Temp(d, above_1), S::Temp(d), imm(unsigned_max));
    });
    w.EmitEndIf();
    per_register([&](uint32_t d) {
      // No sign handling is needed here, since both branches above leave non-negative values.
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, D::Temp(d, present), S::Temp(d), S::Float(0.5f));
      w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, D::Temp(d, present), S::Temp(d));
    });
  }
  w.EmitEndIf();
  if (!pack) return;
  per_register([&](uint32_t d) {
    uint32_t offset = widths.widths[0];
    for (uint32_t c = 1; c < 4; ++c) {
      uint32_t width = widths.widths[c];
      if (!width) continue;
      // BFI masks the inserted field to its width, which drops the sign extension of negative
      // values. For 5_6_5, y goes in at bit 5 and z at bit 11. Bits above a narrow element may
      // still hold the sign of x; the narrow stores take just the low 8 or 16 bits.
      w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, D::Temp(d, 0b0001), S::Immediate(width), S::Immediate(offset),
                     Component(d, c), Component(d, 0));
      offset += width;
    }
  });
}

// Emits one flush of the registers in em_mask. The eM temps are swapped, converted and
// byte-swapped in place, so they no longer hold the values the guest shader wrote once this code
// has run. In the emitted code, C.x enables the export, C.y has one written bit per eM register,
// and A is the descriptor: x the base, y the index, z the format word, w the count.
void DXBCShaderTranslator::EmitMemoryExport(uint8_t em_mask) {
  em_mask &= GetCurrentShader().GetMemExportEMWritten();
  if (!em_mask || temp_memexport_state_ == kNone || temp_memexport_address_ == kNone) return;
  for (uint32_t i = 0; i < 5; ++i) {
    if (temps_memexport_data_[i] == kNone) em_mask &= ~(1u << i);
  }
  if (!em_mask) return;
  DXBCCodeWriter& w = code_writer_;
  // The UAV slot is taken at the first export that gets this far, and later exports reuse it.
  if (uav_id_shared_memory_ == kNone) uav_id_shared_memory_ = uav_total_++;
  const uint32_t c = temp_memexport_state_, a = temp_memexport_address_;
  const S as = S::Temp(a);
  const uint32_t wt = AcquireScratchTemps(0);
  const S ws = S::Temp(wt);
  auto wd = [&](uint32_t mask) { return D::Temp(wt, mask); };
  auto per_register = [&](auto&& body) {
    for (uint32_t i = 0; i < 5; ++i) {
      if (em_mask & (1u << i)) body(i, temps_memexport_data_[i]);
    }
  };

  // Enabled for the draw, and a valid descriptor.
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(c, 0), true);
  // The top two bits of x must be 1, and y, z and w must have 150 in their top nine bits. That is
  // the sign and exponent of a float from 2^23 up to 2^24, whose low 23 bits are a plain integer:
  // 8388613.0 carries 5.
  w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, wd(0xF), as, S::Immediate(30, 23, 23, 23));
  w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0b11, wd(0xF), ws, S::Immediate(1, 150, 150, 150));
  // Folds the four comparison masks into W.x: first xy with zw, then x with y. A single failed
  // lane refuses the whole export.
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, wd(0b0011), ws, ws.Swizzle(0xEE));
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, wd(0b0001), Component(wt, 0), Component(wt, 1));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(wt, 0), true);

  // Red/blue swap before the conversion.
  w.EmitDestSrc3(D3D11_SB_OPCODE_IBFE, 0b111, wd(0b0001), S::Immediate(1), S::Immediate(19), Component(a, 2));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(wt, 0), true);
  // One instruction reads both sources before it writes, so x and z swap without a scratch temp.
  // After packing the two would already be fields of one word.
  per_register([&](uint32_t, uint32_t d) { w.EmitMov(D::Temp(d, 0b0101), S::Temp(d).Swizzle(kSwizzleZYXW)); });
  w.EmitEndIf();

  // Format, signed and integer flags; the size of the element into W.x.
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, wd(0b0111), S::Immediate(6, 1, 1, 0), S::Immediate(8, 16, 17, 0),
                 Component(a, 2));
  w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, Component(wt, 0));
  for (const ExportFormatRow& row : kExportFormats) {
    for (uint32_t k = 0; k < row.format_count; ++k) w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(row.formats[k]));
    switch (row.kind) {
      case 0:
        EmitExportConvertAndPack(row.widths, em_mask, wt, true);
        break;
      case 1:
        // Four 16-bit fields do not fit in one word, so the lanes stay apart here and are joined
        // in pairs below: x becomes y:x and y becomes w:z, high half first.
        EmitExportConvertAndPack(row.widths, em_mask, wt, false);
        per_register([&](uint32_t, uint32_t d) {
          w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, D::Temp(d, 0b0011), S::Immediate(16), S::Immediate(16),
                         S::Temp(d).Swizzle(kSwizzleYWYY), S::Temp(d).Swizzle(kSwizzleXZXX));
        });
        break;
      case 2: {
        uint32_t count = 0;
        for (uint8_t width : row.widths.widths) count += width ? 1 : 0;
        uint32_t mask = (1u << count) - 1;
        per_register([&](uint32_t, uint32_t d) {
          // F32TOF16 leaves the half float in the low 16 bits with zeros above, so a single
          // component needs no packing. The mask relies on the present components being the
          // leading lanes.
          w.EmitDestSrc1(D3D11_SB_OPCODE_F32TOF16, 0, D::Temp(d, mask), S::Temp(d));
          if (mask == 0b0011) {
            w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, D::Temp(d, 0b0001), S::Immediate(16), S::Immediate(16),
                           Component(d, 1), Component(d, 0));
          } else if (mask == 0b1111) {
            w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, D::Temp(d, 0b0011), S::Immediate(16), S::Immediate(16),
                           S::Temp(d).Swizzle(kSwizzleYWYY), S::Temp(d).Swizzle(kSwizzleXZXX));
          }
        });
        break;
      }
      default:
        break;
    }
    // W.x may change now: the switch has already picked its case, and from here on the lane
    // carries the size for the address shift and the store switch.
    w.EmitMov(wd(0b0001), S::Immediate(uint32_t(row.size_log2)));
    w.EmitBreak();
  }
  w.EmitDefault();
  // No store case matches this size, so an unlisted format writes nothing.
  w.EmitMov(wd(0b0001), S::Immediate(0xFFFFFFFFu));
  w.EmitBreak();
  w.EmitEndSwitch();

  // Byte order.
  {
    uint32_t t = AcquireScratchTemps(0);
    w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, wd(0b0010), S::Immediate(3), S::Immediate(0), Component(a, 2));
    // Mode 4 is a swap of the two words in each pair followed by a byte reversal in each word. The
    // words are swapped here and the mode is rewritten to 2 to get the rest; mode 5 does the same
    // after reversing all four words.
    w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0b11, wd(0b0100), Component(wt, 1), S::Immediate(4));
    per_register([&](uint32_t, uint32_t d) {
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, D::Temp(d), Component(wt, 2), S::Temp(d).Swizzle(kSwizzleYXWZ),
                     S::Temp(d));
    });
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, wd(0b0010), Component(wt, 2), S::Immediate(2), Component(wt, 1));
    w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0b11, wd(0b0100), Component(wt, 1), S::Immediate(5));
    per_register([&](uint32_t, uint32_t d) {
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, D::Temp(d), Component(wt, 2), S::Temp(d).Swizzle(kSwizzleWZYX),
                     S::Temp(d));
    });
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, wd(0b0010), Component(wt, 2), S::Immediate(2), Component(wt, 1));
    // Modes 1 and 2 swap the bytes in each 16-bit half: 0x11223344 becomes 0x22114433. Modes
    // without a case pass both switches unchanged.
    w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, Component(wt, 1));
    w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(1));
    w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(2));
    per_register([&](uint32_t, uint32_t d) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(t), S::Temp(d), S::Immediate(0x00FF00FF));
      w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, D::Temp(d), S::Temp(d), S::Immediate(8));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(d), S::Temp(d), S::Immediate(0x00FF00FF));
      // imad rather than umad: the low 32 bits are the same, and vkd3d 1.2
      // does not know umad.
      w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0b111, D::Temp(d), S::Temp(t), S::Immediate(256), S::Temp(d));
    });
    w.EmitBreak();
    w.EmitEndSwitch();
    w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, Component(wt, 1));
    w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(2));
    w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(3));
    per_register([&](uint32_t, uint32_t d) {
      // Modes 2 and 3 exchange the halves. For mode 2 this completes the reversal: 0x22114433
      // becomes 0x44332211.
      w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0b11, D::Temp(t), S::Temp(d), S::Immediate(16));
      w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, D::Temp(d), S::Immediate(16), S::Immediate(16), S::Temp(d),
                     S::Temp(t));
    });
    w.EmitBreak();
    w.EmitEndSwitch();
    ReleaseScratchTemps();
  }

  // The index against the count.
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0b111, wd(0b0110), S::Immediate(0, 23, 23, 0), S::Immediate(0),
                 as.Swizzle(0xF5));  // A.yyww
  // Registers after eM0 go to higher indices, so when the base index is out of range they all are,
  // and this one test can skip the whole store.
  w.EmitDestSrc2(D3D10_SB_OPCODE_ILT, 0b11, wd(0b1000), Component(wt, 1), Component(wt, 2));
  w.EmitSrcTest(D3D10_SB_OPCODE_IF, Component(wt, 3), true);

  // Byte addresses and written tests: per register x the address, y the
  // test. The stream base plus the element offset must not carry past 32
  // bits: an element whose address wraps around would land in low memory,
  // so it is not written, as any other refused element.
  w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0b11, wd(0b1000), Component(a, 0), S::Immediate(2));
  uint32_t address_temps[5] = {};
  // eM1 to eM4 get one temp each for address and test, numbered consecutively from first_extra.
  // eM0 needs none, as it reuses W.
  uint32_t extra = uint32_t(std::popcount(uint32_t(em_mask & 0b11110)));
  uint32_t first_extra = extra ? AcquireScratchTemps(0, extra) : 0;
  {
    uint32_t next = first_extra;
    per_register([&](uint32_t i, uint32_t) {
      if (!i) return;
      uint32_t t = next++;
      address_temps[i] = t;
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, D::Temp(t, 0b0001), Component(wt, 1), S::Immediate(i));
      w.EmitDestSrc2(D3D10_SB_OPCODE_ILT, 0b11, D::Temp(t, 0b0010), Component(t, 0), Component(wt, 2));
      // Extracting one bit with sign extension gives all ones or zero, which can be ANDed directly
      // with comparison results.
      w.EmitDestSrc3(D3D11_SB_OPCODE_IBFE, 0b111, D::Temp(t, 0b0100), S::Immediate(1), S::Immediate(i),
                     Component(c, 1));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(t, 0b0010), Component(t, 1), Component(t, 2));
      w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0b11, D::Temp(t, 0b0001), Component(t, 0), Component(wt, 0));
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, D::Temp(t, 0b0001), Component(wt, 3), Component(t, 0));
      // The offset itself fits in 32 bits, so a sum below the base means a carry. With base
      // 0xFFFFFFF0, index 4 and 4-byte elements the sum is 0, and the element is refused.
      w.EmitDestSrc2(D3D10_SB_OPCODE_UGE, 0b11, D::Temp(t, 0b0100), Component(t, 0), Component(wt, 3));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(t, 0b0010), Component(t, 1), Component(t, 2));
    });
  }
  // This must follow the loop above: it overwrites the index in W.y, the count in W.z and finally
  // the base in W.w, all of which the other registers read.
  if (em_mask & 1) {
    // eM0 in W: y the address, z the test (its bound test is the one above).
    address_temps[0] = wt;
    w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0b11, wd(0b0010), Component(wt, 1), Component(wt, 0));
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, wd(0b0010), Component(wt, 3), Component(wt, 1));
    w.EmitDestSrc3(D3D11_SB_OPCODE_IBFE, 0b111, wd(0b0100), S::Immediate(1), S::Immediate(0), Component(c, 1));
    w.EmitDestSrc2(D3D10_SB_OPCODE_UGE, 0b11, wd(0b1000), Component(wt, 1), Component(wt, 3));
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, wd(0b0100), Component(wt, 2), Component(wt, 3));
  }
  // These hide the different lanes of eM0 (address y, test z) and of the others (address x, test
  // y).
  auto address_of = [&](uint32_t i) { return Component(address_temps[i], i ? 0 : 1); };
  auto test_of = [&](uint32_t i) { return Component(address_temps[i], i ? 1 : 2); };
  auto address_dest = [&](uint32_t i) { return D::Temp(address_temps[i], i ? 0b0001 : 0b0010); };

  // The stores by element size.
  auto uav = [&](uint32_t mask) {
    return D(D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW, mask, 2, uav_id_shared_memory_, 0);
  };
  uint32_t t = AcquireScratchTemps(0);
  w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, Component(wt, 0));
  for (uint32_t size = 0; size <= 4; ++size) {
    w.EmitSrcTest(D3D10_SB_OPCODE_CASE, S::Immediate(size));
    per_register([&](uint32_t i, uint32_t d) {
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, test_of(i), true);
      if (size <= 1) {
        // 8- and 16-bit elements share their word with neighbours that other
        // invocations may write: clear the field, then OR the value in.
        uint32_t bits = size ? 16 : 8;
        // The low two address bits times 8 give the bit position of the element in its word:
        // address 0x1002 gives 16.
        w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, D::Temp(t, 0b0001), S::Immediate(2), S::Immediate(3),
                       address_of(i), S::Immediate(0));
        // The address is aligned in place. It is not needed unaligned again, because a single size
        // case runs.
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, address_dest(i), address_of(i), S::Immediate(0xFFFFFFFCu));
        // All ones with a hole at the element: 8 bits at position 16 give 0xFF00FFFF.
        w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, D::Temp(t, 0b0010), S::Immediate(bits), Component(t, 0),
                       S::Immediate(0), S::Immediate(0xFFFFFFFFu));
        w.EmitAtomic(D3D11_SB_OPCODE_ATOMIC_AND, uav(0b0001), address_of(i), Component(t, 1));
        w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0b1111, D::Temp(t, 0b0010), S::Immediate(bits), Component(t, 0),
                       Component(d, 0), S::Immediate(0));
        w.EmitAtomic(D3D11_SB_OPCODE_ATOMIC_OR, uav(0b0001), address_of(i), Component(t, 1));
      } else {
        uint32_t mask = size == 2 ? 0b0001 : size == 3 ? 0b0011 : 0b1111;
        // The base is a multiple of 4 and so are offsets of these sizes, which meets the alignment
        // a raw store needs.
        w.EmitStoreRaw(uav(mask), address_of(i), S::Temp(d));
      }
      w.EmitEndIf();
    });
    w.EmitBreak();
  }
  w.EmitEndSwitch();
  // Scratch temps are given back in reverse order of acquisition: this one, the address temps,
  // then W.
  ReleaseScratchTemps();
  if (extra) ReleaseScratchTemps(extra);

  w.EmitEndIf();  // index
  w.EmitEndIf();  // descriptor
  w.EmitEndIf();  // enabled
  ReleaseScratchTemps();
}

}  // namespace qel::gpu
