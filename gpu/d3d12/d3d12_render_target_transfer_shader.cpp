// The pixel shaders of ownership transfers, generated per transfer pipeline
// key: each destination sample finds the guest EDRAM sample it stands for,
// loads it from the source render target, moves it through its guest
// words when the formats differ, and writes it.

#include <array>
#include <cstring>

#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/dxbc/dxbc_code_writer.h"
#include "gpu/d3d12/dxbc/dxbc_container.h"
#include "gpu/d3d12/dxbc/dxbc_operand_shorthands.h"
#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu::d3d12 {

using namespace dxbc;
using namespace dxbc::shorthands;
using ColorFormat = xenos::ColorRenderTargetFormat;

namespace {


// The copy class of a color format: formats of one class share their host
// texels bit for bit.
uint32_t CopyClass(ColorFormat format) {
  switch (format) {
    case ColorFormat::k_2_10_10_10_AS_10_10_10_10:
      return uint32_t(ColorFormat::k_2_10_10_10);
    case ColorFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16:
      return uint32_t(ColorFormat::k_2_10_10_10_FLOAT);
    case ColorFormat::k_16_16_FLOAT:
      return uint32_t(ColorFormat::k_16_16);
    case ColorFormat::k_16_16_16_16_FLOAT:
      return uint32_t(ColorFormat::k_16_16_16_16);
    default:
      return uint32_t(format);
  }
}

// Formats whose transfer views are integer.
bool IsIntegerTransferFormat(ColorFormat format) {
  switch (format) {
    case ColorFormat::k_16_16:
    case ColorFormat::k_16_16_16_16:
    case ColorFormat::k_16_16_FLOAT:
    case ColorFormat::k_16_16_16_16_FLOAT:
    case ColorFormat::k_32_FLOAT:
    case ColorFormat::k_32_32_FLOAT:
      return true;
    default:
      return false;
  }
}

// The highest texel component a format has (0 x .. 3 w).
uint32_t HighestComponent(ColorFormat format) {
  switch (CopyClass(format)) {
    case uint32_t(ColorFormat::k_16_16):
    case uint32_t(ColorFormat::k_32_32_FLOAT):
      return 1;
    case uint32_t(ColorFormat::k_32_FLOAT):
      return 0;
    default:
      return 3;
  }
}

}  // namespace

bool D3D12RenderTargetCache::BuildTransferPixelShader(TransferPipelineKey key, std::vector<uint32_t>& out) const {
  out.clear();
  const TransferKind kind = key.kind();
  const bool host_depth = kind == TransferKind::kColorAndHostDepthIntoDepth ||
                          kind == TransferKind::kDepthAndHostDepthIntoDepth;
  const bool host_depth_copy = host_depth && key.host_depth_source_is_copy();
  const uint32_t host_samples = key.host_depth_source_msaa_samples();
  const TransferOutputKind output = kTransferKinds[uint32_t(kind)].output;
  // Depth outputs write the guest stencil too where the device takes the
  // stencil reference from the pixel shader.
  const bool stencil_reference = output == TransferOutputKind::kDepth && UsesStencilReferenceOutput();
  // Keys naming color formats without a host format (no render target
  // of them exists).
  const auto has_host_format = [this](uint32_t format) {
    return GetColorOwnershipTransferDXGIFormat(ColorFormat(format)) != DXGI_FORMAT_UNKNOWN;
  };
  const bool source_depth = kind == TransferKind::kDepthIntoColor || kind == TransferKind::kDepthIntoDepth ||
                            kind == TransferKind::kDepthIntoStencilBit ||
                            kind == TransferKind::kDepthAndHostDepthIntoDepth;
  const bool dest_color = output == TransferOutputKind::kColor;
  if ((dest_color && !has_host_format(key.dest_format())) || (!source_depth && !has_host_format(key.source_format()))) {
    return false;
  }
  const bool stencil_bit = output == TransferOutputKind::kStencilBit;
  // What is bound: the depth texture (not for stencil bits of depth), the
  // stencil texture (depth into color, stencil bits of depth, and depth into
  // depth when the stencil reference is written).
  const bool depth_bound = source_depth && kind != TransferKind::kDepthIntoStencilBit;
  const bool stencil_bound = kind == TransferKind::kDepthIntoColor || kind == TransferKind::kDepthIntoStencilBit ||
                             (stencil_reference && source_depth);

  const auto source_format = ColorFormat(key.source_format());
  const auto dest_format = ColorFormat(key.dest_format());
  const uint32_t source_samples = key.source_msaa_samples();
  const uint32_t dest_samples = key.dest_msaa_samples();
  const bool source_64bpp = !source_depth && xenos::IsColorRenderTargetFormat64bpp(source_format);
  const bool dest_64bpp = dest_color && xenos::IsColorRenderTargetFormat64bpp(dest_format);
  const bool source_integer = !source_depth && IsIntegerTransferFormat(source_format);
  const bool dest_integer = dest_color && IsIntegerTransferFormat(dest_format);
  const bool native_2x = IsNative2xMsaa();
  const uint32_t sx = draw_resolution_scale_x(), sy = draw_resolution_scale_y();
  // Host pixels per tile.
  const uint32_t dest_width = (80 * sx >> (dest_samples >= 2 ? 1 : 0)) >> (dest_64bpp ? 1 : 0);
  const uint32_t dest_height = 16 * sy >> (dest_samples ? 1 : 0);
  const uint32_t source_width = (80 * sx >> (source_samples >= 2 ? 1 : 0)) >> (source_64bpp ? 1 : 0);
  const uint32_t source_height = 16 * sy >> (source_samples ? 1 : 0);
  const bool same_class = dest_color && !source_depth && CopyClass(source_format) == CopyClass(dest_format);
  // Depth render targets hold the two 40-unit halves of each tile in the
  // other order than color ones.
  const bool swap_halves = source_depth == dest_color;

  // The program.
  std::vector<uint32_t> code;
  DXBCStatistics stat = {};
  DXBCCodeWriter w(code, stat);
  code.push_back(D3D10_SB_TOKENIZED_PROGRAM_VERSION_TOKEN(D3D10_SB_PIXEL_SHADER, 5, 1));
  code.push_back(0);
  w.EmitDclGlobalFlags(D3D10_SB_GLOBAL_FLAG_REFACTORING_ALLOWED);
  constexpr uint32_t kCB = D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER;
  constexpr uint32_t kResource = D3D10_SB_OPERAND_TYPE_RESOURCE;
  // xe_transfer_stencil_mask (b0, range 0) for stencil bits, then
  // xe_transfer_address (b1).
  const uint32_t address_range = stencil_bit ? 1 : 0;
  if (stencil_bit) w.EmitDclConstantBuffer(S::Range(kCB, 0, 0, 0), 1, false, 0);
  w.EmitDclConstantBuffer(S::Range(kCB, address_range, 1, 1), 1, false, 0);
  // xe_transfer_host_depth_address (b2, range 1).
  if (host_depth) w.EmitDclConstantBuffer(S::Range(kCB, 1, 2, 2), 1, false, 0);
  // xe_transfer_color (t0), or xe_transfer_depth (t1) and / or
  // xe_transfer_stencil (t2); ranges counted from 0.
  const uint32_t source_dimension =
      source_samples ? D3D10_SB_RESOURCE_DIMENSION_TEXTURE2DMS : D3D10_SB_RESOURCE_DIMENSION_TEXTURE2D;
  const uint32_t stencil_range = depth_bound ? 1 : 0;
  // The host depth follows the source textures' ranges.
  const uint32_t host_range = stencil_bound ? 2 : 1;
  if (source_depth) {
    if (depth_bound) {
      w.EmitDclResource(source_dimension, DXBCCodeWriter::ReturnTypeToken(D3D10_SB_RETURN_TYPE_FLOAT),
                        S::Range(kResource, 0, 1, 1), 0, 0);
    }
    if (stencil_bound) {
      w.EmitDclResource(source_dimension, DXBCCodeWriter::ReturnTypeToken(D3D10_SB_RETURN_TYPE_UINT),
                        S::Range(kResource, stencil_range, 2, 2), 0, 0);
    }
  } else {
    w.EmitDclResource(source_dimension,
                      DXBCCodeWriter::ReturnTypeToken(source_integer ? D3D10_SB_RETURN_TYPE_UINT
                                                                     : D3D10_SB_RETURN_TYPE_FLOAT),
                      S::Range(kResource, 0, 0, 0), 0, 0);
  }
  // xe_transfer_host_depth (t3, range 1): a texture, or the EDRAM buffer's
  // copy as 32-bit unsigned elements holding the bits of the host depth
  // floats (declared and reflected unsigned, used as floats unchanged).
  const uint32_t host_dimension =
      host_depth_copy ? D3D10_SB_RESOURCE_DIMENSION_BUFFER
                      : (host_samples ? D3D10_SB_RESOURCE_DIMENSION_TEXTURE2DMS : D3D10_SB_RESOURCE_DIMENSION_TEXTURE2D);
  if (host_depth) {
    w.EmitDclResource(host_dimension,
                      DXBCCodeWriter::ReturnTypeToken(host_depth_copy ? D3D10_SB_RETURN_TYPE_UINT
                                                                      : D3D10_SB_RETURN_TYPE_FLOAT),
                      S::Range(kResource, host_range, 3, 3), 0, 0);
  }
  w.EmitDclInputPSSIV(D3D10_SB_INTERPOLATION_LINEAR_NOPERSPECTIVE, D::Input(0, 0x3), D3D10_SB_NAME_POSITION);
  if (dest_samples) w.EmitDclInputPSSGV(D::Input(1, 0x1), D3D10_SB_NAME_SAMPLE_INDEX);
  const D depth_output(D3D10_SB_OPERAND_TYPE_OUTPUT_DEPTH, 0x1);
  const D stencil_output(D3D11_SB_OPERAND_TYPE_OUTPUT_STENCIL_REF, 0x1);
  if (dest_color) {
    w.EmitDclOutput(D::Output(0, 0xF));
  } else if (!stencil_bit) {
    w.EmitDclOutput(depth_output);
    if (stencil_reference) w.EmitDclOutput(stencil_output);
  }
  constexpr uint32_t kTemps = 7;
  w.EmitDclTemps(kTemps);

  const S address = S(kCB, D3D10_SB_4_COMPONENT_NOSWIZZLE, 3, address_range, 1, 0).Select(0);
  const S stencil_mask = S(kCB, D3D10_SB_4_COMPONENT_NOSWIZZLE, 3, 0, 0, 0).Select(0);
  const S source = source_depth ? S::Range(kResource, 0, 1, 1) : S::Range(kResource, 0, 0, 0);
  const S stencil = S::Range(kResource, stencil_range, 2, 2);
  const S host_address = S(kCB, D3D10_SB_4_COMPONENT_NOSWIZZLE, 3, 1, 2, 0).Select(0);
  const S host = S::Range(kResource, host_range, 3, 3);

  // r0.xy: the pixel; then r0.x the tile column, r0.y the row, r0.zw the
  // pixel in the tile.
  w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, T(0, 0x3), S::Input(0, Swizzle(0, 1, 0, 0)));
  // Divisions write into r6, never over their own sources: vkd3d gives wrong
  // remainders when the quotient overwrites a source.
  w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 0x3, T(6, 0x3), T(6, 0xC), R4(0, Swizzle(0, 1, 0, 1)),
                  L4(dest_width, dest_height, dest_width, dest_height));
  w.EmitMov(T(0, 0xF), R4(6), false, 0x1);
  // r0.x: the destination tile t.
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0x7, T(1, 0x1), L(10), L(0), address);
  w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(0, 0x1), R(0, 1), R(1, 0), R(0, 0));
  // r5.z: t, kept for the host depth.
  if (host_depth) w.EmitMov(T(5, 0x4), R(0, 0), false, 0x1);
  // r0.y: the sample column sc in the tile, r0.z its unit row uy.
  if (dest_samples == 0) {
    w.EmitMov(T(0, 0x2), R(0, 2), false, 0x1);
    w.EmitMov(T(0, 0x4), R(0, 3), false, 0x1);
  } else {
    if (dest_samples == 1) {
      // Rows of the 2x sample pair: native 2x has sample 1 on top; a 2x
      // target held as 4x uses samples 0 and 3.
      if (native_2x) {
        w.EmitDestSrc2(D3D10_SB_OPCODE_XOR, 0x3, T(1, 0x2), S::Input(1).Select(0), L(1));
      } else {
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(1, 0x2), S::Input(1).Select(0), L(1));
      }
      w.EmitMov(T(0, 0x2), R(0, 2), false, 0x1);
    } else {
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(1, 0x1), S::Input(1).Select(0), L(1));
      w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(1, 0x2), S::Input(1).Select(0), L(1));
      w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(0, 0x2), R(0, 2), L(2), R(1, 0));
    }
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(0, 0x4), R(0, 3), L(2), R(1, 1));
  }
  // r0.x: the source tile (t + offset) mod 2048; r1.x its row, r1.y its
  // column.
  w.EmitDestSrc3(D3D11_SB_OPCODE_IBFE, 0x7, T(1, 0x1), L(12), L(20), address);
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0x3, T(0, 0x1), R(0, 0), R(1, 0));
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(0, 0x1), R(0, 0), L(2047));
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0x7, T(1, 0x2), L(10), L(10), address);
  w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 0x3, T(6, 0x1), T(6, 0x2), R(0, 0), R(1, 1));
  w.EmitMov(T(1, 0x3), R4(6), false, 0x1);

  // r4.xy: the pixel in the tile of sample column `column` and unit row uy
  // (r0.z) for a layout of `samples`, r4.w its host sample index.
  auto map_sample = [&](uint32_t samples, S column) {
    switch (samples) {
      case 0:
        w.EmitMov(T(4, 0x1), column, false, 0x1);
        w.EmitMov(T(4, 0x2), R(0, 2), false, 0x1);
        break;
      case 1:
        w.EmitMov(T(4, 0x1), column, false, 0x1);
        w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(4, 0x2), R(0, 2), L(1));
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(4, 0x8), R(0, 2), L(1));
        if (native_2x) {
          w.EmitDestSrc2(D3D10_SB_OPCODE_XOR, 0x3, T(4, 0x8), R(4, 3), L(1));
        } else {
          w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(4, 0x8), R(4, 3), L(3), L(0));
        }
        break;
      default:
        w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(4, 0x1), column, L(1));
        w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(4, 0x2), R(0, 2), L(1));
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(4, 0x4), column, L(1));
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(4, 0x8), R(0, 2), L(1));
        w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(4, 0x8), R(4, 3), L(2), R(4, 2));
        break;
    }
  };

  // Loads the source texel of unit column `unit` (a temp component) in r2;
  // r3.x is left with the unit's half of a 64-bit source (0 low, 1 high).
  auto load = [&](S unit) {
    if (swap_halves) {
      // r3.w: the unit in the other half of the tile.
      w.EmitDestSrc2(D3D10_SB_OPCODE_UGE, 0x3, T(3, 0x8), unit, L(40 * sx));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0x1, T(3, 0x8), R(3, 3), L(uint32_t(-int32_t(40 * sx))), L(40 * sx));
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0x3, T(3, 0x8), unit, R(3, 3));
      unit = R(3, 3);
    }
    // r3.y: the source column.
    if (source_64bpp) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(3, 0x1), unit, L(1));
      w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(3, 0x2), unit, L(1));
    } else {
      w.EmitMov(T(3, 0x2), unit, false, 0x1);
    }
    // r4.xy: the pixel in the tile, r4.w the sample.
    map_sample(source_samples, R(3, 1));
    // r4.xy: the source pixel.
    w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(4, 0x3), R4(1, Swizzle(1, 0, 0, 0)),
                   L4(source_width, source_height, 0, 0), R4(4, Swizzle(0, 1, 0, 0)));
    // Depth in r2.x and stencil in r2.y (0 when not bound), or the color
    // texel.
    const D texel = T(2, source_depth ? 0x1 : 0xF);
    if (source_depth && !stencil_bound) w.EmitMov(T(2, 0x2), L(0), false, 0x1);
    if (source_samples) {
      if (depth_bound || !source_depth) w.EmitLdMs(texel, R4(4), 0x3, source, R(4, 3));
      if (stencil_bound) w.EmitLdMs(T(2, 0x2), R4(4), 0x3, stencil, R(4, 3));
    } else {
      w.EmitMov(T(4, 0xC), L(0), false, 0x1);
      if (depth_bound || !source_depth) w.EmitLd(texel, R4(4), 0xF, source);
      if (stencil_bound) w.EmitLd(T(2, 0x2), R4(4), 0xF, stencil);
    }
  };

  // Packs the texel in r2 into its guest word in `dest` (r3 components
  // other than x), the half in r3.x choosing the word of a 64-bit source.
  auto pack = [&](uint32_t dest_component) {
    const D word = T(3, 1u << dest_component);
    const S word_source = R(3, dest_component);
    if (source_depth) {
      // The 24-bit guest depth above the stencil.
      if (xenos::DepthRenderTargetFormat(key.source_format()) == xenos::DepthRenderTargetFormat::kD24FS8) {
        DXBCShaderTranslator::EmitFloat32ToDepth20e4(
            w, 3, dest_component, 2, 0, 4, 0, IsDepthFloat24Rounded() && !IsDepthFloat24ConvertedInPixelShader(),
            true);
      } else {
        w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, T(2, 0x1), R(2, 0), L(0x4B7FFFFF));
        w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NE, 0, T(2, 0x1), R(2, 0));
        w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, word, R(2, 0));
      }
      w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0xF, word, L(24), L(8), word_source, R(2, 1));
      return;
    }
    switch (source_format) {
      case ColorFormat::k_8_8_8_8:
      case ColorFormat::k_8_8_8_8_GAMMA:
        if (source_format == ColorFormat::k_8_8_8_8_GAMMA) {
          for (uint32_t i = 0; i < 3; ++i) DXBCShaderTranslator::EmitLinearToGamma(w, 2, i, 2, i, 4, 0, 4, 1);
        }
        w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, T(2, 0xF), R4(2), S::Float(255.0f), S::Float(0.5f), 0);
        w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, T(2, 0xF), R4(2));
        w.EmitMov(word, R(2, 0), false, 0x1);
        for (uint32_t i = 1; i < 4; ++i) {
          w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0xF, word, L(8), L(8 * i), R(2, i), word_source);
        }
        break;
      case ColorFormat::k_2_10_10_10:
      case ColorFormat::k_2_10_10_10_AS_10_10_10_10:
      case ColorFormat::k_2_10_10_10_FLOAT:
      case ColorFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16:
        if (source_format == ColorFormat::k_2_10_10_10 || source_format == ColorFormat::k_2_10_10_10_AS_10_10_10_10) {
          w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, T(2, 0xF), R4(2), S::Float(1023.0f, 1023.0f, 1023.0f, 3.0f),
                         S::Float(0.5f), 0);
          w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, T(2, 0xF), R4(2));
        } else {
          for (uint32_t i = 0; i < 3; ++i) DXBCShaderTranslator::EmitFloat32To7e3(w, 2, i, 2, i, 4, 0);
          w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, T(2, 0x8), R(2, 3), S::Float(3.0f), S::Float(0.5f),
                         1);
          w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, T(2, 0x8), R(2, 3));
        }
        w.EmitMov(word, R(2, 0), false, 0x1);
        for (uint32_t i = 1; i < 4; ++i) {
          w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0xF, word, L(i == 3 ? 2 : 10), L(10 * i), R(2, i), word_source);
        }
        break;
      case ColorFormat::k_16_16:
      case ColorFormat::k_16_16_FLOAT:
        w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0xF, word, L(16), L(16), R(2, 1), R(2, 0));
        break;
      case ColorFormat::k_16_16_16_16:
      case ColorFormat::k_16_16_16_16_FLOAT:
        w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0xF, T(2, 0x3), L(16), L(16), R4(2, Swizzle(1, 3, 0, 0)),
                       R4(2, Swizzle(0, 2, 0, 0)));
        w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0x1, word, R(3, 0), R(2, 1), R(2, 0));
        break;
      case ColorFormat::k_32_FLOAT:
        w.EmitMov(word, R(2, 0), false, 0x1);
        break;
      case ColorFormat::k_32_32_FLOAT:
        w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0x1, word, R(3, 0), R(2, 1), R(2, 0));
        break;
      default:
        w.EmitMov(word, L(0), false, 0x1);
        break;
    }
  };

  if (stencil_bit) {
    // The guest stencil's bit of this pipeline: the sample is discarded when
    // it is clear, else the pipeline's stencil replace writes it.
    load(R(0, 1));
    if (source_depth) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(3, 0x2), R(2, 1), stencil_mask);
    } else {
      pack(1);
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(3, 0x2), R(3, 1), L(0xFF));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(3, 0x2), R(3, 1), stencil_mask);
    }
    w.EmitSrcTest(D3D10_SB_OPCODE_DISCARD, R(3, 1), false);
  } else if (!dest_color) {
    load(R(0, 1));
    if (source_depth && key.source_format() == key.dest_format()) {
      // The same depth format: the host depth as fetched (host depth not
      // read either), the stencil texture's value as the stencil.
      w.EmitMov(depth_output, R(2, 0), false, 0);
      if (stencil_reference) w.EmitMov(stencil_output, R(2, 1), false, 0x1);
    } else {
      // The guest d24 (word bits 8-31) in the destination's depth format.
      pack(1);
      if (xenos::DepthRenderTargetFormat(key.dest_format()) == xenos::DepthRenderTargetFormat::kD24FS8) {
        DXBCShaderTranslator::EmitDepth20e4ToFloat32(w, T(2, 0x1), 3, 1, 8, 4, 0, 4, 1, true);
      } else {
        // (d24 + (d24 >> 23)) * 2^-24: 0xFFFFFF is exactly 1.0.
        w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(3, 0x4), R(3, 1), L(8));
        w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(3, 0x8), R(3, 2), L(23));
        w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0x3, T(3, 0x4), R(3, 2), R(3, 3));
        w.EmitDestSrc1(D3D10_SB_OPCODE_UTOF, 0x1, T(2, 0x1), R(3, 2));
        w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, T(2, 0x1), R(2, 0), L(0x33800000));
      }
      if (host_depth) {
        // r4.x: the host depth at the destination sample's unit (before the
        // half swap): ux r0.y, uy r0.z, t r5.z.
        if (host_depth_copy) {
          w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(4, 0x1), R(0, 2), L(80 * sx), R(0, 1));
          w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(4, 0x1), R(5, 2), L(80 * sx * 16 * sy), R(4, 0));
          w.EmitLd(T(4, 0x1), R4(4, Swizzle(0, 0, 0, 0)), 0x1, host);
        } else {
          const uint32_t host_width = 80 * sx >> (host_samples >= 2 ? 1 : 0);
          const uint32_t host_height = 16 * sy >> (host_samples ? 1 : 0);
          w.EmitDestSrc3(D3D11_SB_OPCODE_IBFE, 0x7, T(4, 0x1), L(12), L(20), host_address);
          w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0x3, T(4, 0x1), R(5, 2), R(4, 0));
          w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(4, 0x1), R(4, 0), L(2047));
          w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0x7, T(4, 0x2), L(10), L(10), host_address);
          // r6.x the host tile row, r6.y its column.
          w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 0x3, T(6, 0x1), T(6, 0x2), R(4, 0), R(4, 1));
          map_sample(host_samples, R(0, 1));
          w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(4, 0x3), R4(6, Swizzle(1, 0, 0, 0)),
                         L4(host_width, host_height, 0, 0), R4(4, Swizzle(0, 1, 0, 0)));
          if (host_samples) {
            w.EmitLdMs(T(4, 0x1), R4(4), 0x3, host, R(4, 3));
          } else {
            w.EmitMov(T(4, 0xC), L(0), false, 0x1);
            w.EmitLd(T(4, 0x1), R4(4), 0xF, host);
          }
        }
        // r4.y: the host depth's d24 in the destination format; where it is
        // the guest d24 (r3.z), the host depth keeps its precision.
        if (xenos::DepthRenderTargetFormat(key.dest_format()) == xenos::DepthRenderTargetFormat::kD24FS8) {
          DXBCShaderTranslator::EmitFloat32ToDepth20e4(
              w, 4, 1, 4, 0, 6, 0, IsDepthFloat24Rounded() && !IsDepthFloat24ConvertedInPixelShader(), true);
        } else {
          w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, T(4, 0x2), R(4, 0), L(0x4B7FFFFF));
          w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NE, 0, T(4, 0x2), R(4, 1));
          w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, T(4, 0x2), R(4, 1));
        }
        w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(3, 0x4), R(3, 1), L(8));
        w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0x3, T(4, 0x2), R(4, 1), R(3, 2));
        w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0x1, T(2, 0x1), R(4, 1), R(4, 0), R(2, 0));
      }
      w.EmitMov(depth_output, R(2, 0), false, 0);
      // The guest word's bits 0-7 (for a depth source its stencil).
      if (stencil_reference) w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, stencil_output, R(3, 1), L(0xFF));
    }
  } else if (same_class) {
    // One texel, written as fetched; components the destination lacks are 0.
    if (dest_64bpp) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0x3, T(5, 0x1), R(0, 1), L(1));
      load(R(5, 0));
    } else {
      load(R(0, 1));
    }
    const uint32_t highest = HighestComponent(dest_format);
    const uint32_t kept = (1u << (highest + 1)) - 1;
    if (kept != 0xF) w.EmitMov(T(2, 0xF & ~kept), L(0), false, 0x1);
    w.EmitMov(D::Output(0, 0xF), R4(2), false, dest_integer ? 0x1 : 0);
  } else {
    // r3.y (and r3.z for a 64-bit destination): the guest words.
    if (dest_64bpp) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_ISHL, 0x3, T(5, 0x1), R(0, 1), L(1));
      load(R(5, 0));
      pack(1);
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0x3, T(5, 0x1), R(5, 0), L(1));
      w.EmitMov(T(5, 0x2), R(3, 1), false, 0x1);
      load(R(5, 0));
      pack(2);
      w.EmitMov(T(3, 0x2), R(5, 1), false, 0x1);
    } else {
      load(R(0, 1));
      pack(1);
    }
    // Unpack into r2.
    const S low = R(3, 1), high = R(3, 2);
    switch (dest_format) {
      case ColorFormat::k_8_8_8_8:
      case ColorFormat::k_8_8_8_8_GAMMA:
        w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0x7, T(2, 0xF), L(8), L4(0, 8, 16, 24), R4(3, Swizzle(1, 1, 1, 1)));
        w.EmitDestSrc1(D3D10_SB_OPCODE_UTOF, 0x1, T(2, 0xF), R4(2));
        w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, T(2, 0xF), R4(2), L(0x3B808081));
        if (dest_format == ColorFormat::k_8_8_8_8_GAMMA) {
          for (uint32_t i = 0; i < 3; ++i) {
            DXBCShaderTranslator::EmitGammaToLinear(w, 2, i, 2, i, true, 4, 0, 4, 1);
          }
        }
        break;
      case ColorFormat::k_2_10_10_10:
      case ColorFormat::k_2_10_10_10_AS_10_10_10_10:
        w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0x7, T(2, 0xF), L4(10, 10, 10, 2), L4(0, 10, 20, 30),
                       R4(3, Swizzle(1, 1, 1, 1)));
        w.EmitDestSrc1(D3D10_SB_OPCODE_UTOF, 0x1, T(2, 0xF), R4(2));
        w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, T(2, 0xF), R4(2),
                       L4(0x3A802008, 0x3A802008, 0x3A802008, 0x3EAAAAAB));
        break;
      case ColorFormat::k_2_10_10_10_FLOAT:
      case ColorFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16:
        for (uint32_t i = 0; i < 3; ++i) {
          DXBCShaderTranslator::EmitFloat7e3ToFloat32(w, T(2, 1u << i), 3, 1, 10 * i, 4, 0, 4, 1);
        }
        w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(2, 0x8), low, L(30));
        w.EmitDestSrc1(D3D10_SB_OPCODE_UTOF, 0x1, T(2, 0x8), R(2, 3));
        w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, T(2, 0x8), R(2, 3), L(0x3EAAAAAB));
        break;
      case ColorFormat::k_16_16:
      case ColorFormat::k_16_16_FLOAT:
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(2, 0x1), low, L(0xFFFF));
        w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(2, 0x2), low, L(16));
        w.EmitMov(T(2, 0xC), L(0), false, 0x1);
        break;
      case ColorFormat::k_16_16_16_16:
      case ColorFormat::k_16_16_16_16_FLOAT:
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(2, 0x5), R4(3, Swizzle(1, 1, 2, 2)), L(0xFFFF));
        w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(2, 0xA), R4(3, Swizzle(1, 1, 2, 2)), L(16));
        break;
      case ColorFormat::k_32_FLOAT:
        w.EmitMov(T(2, 0x1), low, false, 0x1);
        w.EmitMov(T(2, 0xE), L(0), false, 0x1);
        break;
      case ColorFormat::k_32_32_FLOAT:
        w.EmitMov(T(2, 0x1), low, false, 0x1);
        w.EmitMov(T(2, 0x2), high, false, 0x1);
        w.EmitMov(T(2, 0xC), L(0), false, 0x1);
        break;
      default:
        w.EmitMov(T(2, 0xF), L(0), false, 0x1);
        break;
    }
    w.EmitMov(D::Output(0, 0xF), R4(2), false, dest_integer ? 0x1 : 0);
  }
  w.EmitRet();
  code[1] = uint32_t(code.size());

  // The container: RDEF, ISGN, OSGN, SHEX, SFI0 (only with the stencil
  // reference written), STAT.
  DXBCContainerWriter container(out, stencil_reference ? 6 : 5);
  container.BeginChunk(DXBC_FOURCC_RDEF);
  {
    DXBCResourceDefinitions rdef;
    rdef.version = RDEF_VERSION(RDEF_PROGRAM_PIXEL, 5, 1);
    // No preshader, flow control preferred, IEEE strictness, all resources
    // bound.
    rdef.compile_flags = 0x202500;
    rdef.creator = "QelGlue";
    rdef.types = {{D3D_SVC_SCALAR, D3D_SVT_UINT, 1, 1, 0, "dword"}};
    if (stencil_bit) {
      rdef.variables = {{"xe_transfer_stencil_mask", 0, 4, D3D_SVF_USED, 0},
                        {"xe_transfer_address", 0, 4, D3D_SVF_USED, 0}};
      rdef.constant_buffers = {{"xe_transfer_stencil_mask", 0, 1, 16, 0, D3D_CT_CBUFFER},
                               {"xe_transfer_address", 1, 1, 16, 0, D3D_CT_CBUFFER}};
    } else if (host_depth) {
      rdef.variables = {{"xe_transfer_address", 0, 4, D3D_SVF_USED, 0},
                        {"xe_transfer_host_depth_address", 0, 4, D3D_SVF_USED, 0}};
      rdef.constant_buffers = {{"xe_transfer_address", 0, 1, 16, 0, D3D_CT_CBUFFER},
                               {"xe_transfer_host_depth_address", 1, 1, 16, 0, D3D_CT_CBUFFER}};
    } else {
      rdef.variables = {{"xe_transfer_address", 0, 4, D3D_SVF_USED, 0}};
      rdef.constant_buffers = {{"xe_transfer_address", 0, 1, 16, 0, D3D_CT_CBUFFER}};
    }
    const uint32_t dimension = source_samples ? D3D_SRV_DIMENSION_TEXTURE2DMS : D3D_SRV_DIMENSION_TEXTURE2D;
    const uint32_t sample_count = source_samples ? 0u : 0xFFFFFFFFu;
    if (source_depth) {
      if (depth_bound) {
        rdef.bindings.push_back(
            {"xe_transfer_depth", D3D_SIT_TEXTURE, D3D_RETURN_TYPE_FLOAT, dimension, sample_count, 1, 1, 0, 0, 0});
      }
      if (stencil_bound) {
        rdef.bindings.push_back({"xe_transfer_stencil", D3D_SIT_TEXTURE, D3D_RETURN_TYPE_UINT, dimension,
                                 sample_count, 2, 1, 4, 0, stencil_range});
      }
    } else {
      rdef.bindings.push_back({"xe_transfer_color", D3D_SIT_TEXTURE,
                               uint32_t(source_integer ? D3D_RETURN_TYPE_UINT : D3D_RETURN_TYPE_FLOAT), dimension,
                               sample_count, 0, 1, 4 * HighestComponent(source_format), 0, 0});
    }
    if (host_depth) {
      if (host_depth_copy) {
        rdef.bindings.push_back({"xe_transfer_host_depth", D3D_SIT_TEXTURE, D3D_RETURN_TYPE_UINT,
                                 D3D_SRV_DIMENSION_BUFFER, 0xFFFFFFFFu, 3, 1, 0, 0, host_range});
      } else {
        rdef.bindings.push_back({"xe_transfer_host_depth", D3D_SIT_TEXTURE, D3D_RETURN_TYPE_FLOAT,
                                 uint32_t(host_samples ? D3D_SRV_DIMENSION_TEXTURE2DMS : D3D_SRV_DIMENSION_TEXTURE2D),
                                 host_samples ? 0u : 0xFFFFFFFFu, 3, 1, 0, 0, host_range});
      }
    }
    if (stencil_bit) {
      rdef.bindings.push_back(
          {"xe_transfer_stencil_mask", D3D_SIT_CBUFFER, 0, 0, 0, 0, 1, D3D_SIF_USERPACKED, 0, 0});
    }
    rdef.bindings.push_back(
        {"xe_transfer_address", D3D_SIT_CBUFFER, 0, 0, 0, 1, 1, D3D_SIF_USERPACKED, 0, address_range});
    if (host_depth) {
      rdef.bindings.push_back(
          {"xe_transfer_host_depth_address", D3D_SIT_CBUFFER, 0, 0, 0, 2, 1, D3D_SIF_USERPACKED, 0, 1});
    }
    WriteResourceDefinitions(out, rdef);
  }
  container.EndChunk();
  container.BeginChunk(DXBC_FOURCC_ISGN);
  {
    std::vector<DXBCSignatureElement> inputs = {{"SV_Position", 0, D3D_NAME_POSITION, D3D_REGISTER_COMPONENT_FLOAT32,
                                                 0, 0xF, 0x3}};
    if (dest_samples) {
      inputs.push_back({"SV_SampleIndex", 0, D3D_NAME_SAMPLE_INDEX, D3D_REGISTER_COMPONENT_UINT32, 1, 0x1, 0x1});
    }
    WriteSignature(out, inputs, false);
  }
  container.EndChunk();
  container.BeginChunk(DXBC_FOURCC_OSGN);
  {
    std::vector<DXBCSignatureElement> outputs;
    if (dest_color) {
      outputs.push_back({"SV_Target", 0, 0,
                         uint32_t(dest_integer ? D3D_REGISTER_COMPONENT_UINT32 : D3D_REGISTER_COMPONENT_FLOAT32), 0,
                         0xF, 0});
    } else if (!stencil_bit) {
      outputs.push_back({"SV_Depth", 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, 0xFFFFFFFFu, 0x1, 0xE});
      if (stencil_reference) {
        outputs.push_back(
            {"SV_StencilRef", 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_UINT32, 0xFFFFFFFFu, 0x1, 0xE});
      }
    }
    WriteSignature(out, outputs, false);
  }
  container.EndChunk();
  container.BeginChunk(DXBC_FOURCC_SHEX);
  out.insert(out.end(), code.begin(), code.end());
  container.EndChunk();
  if (stencil_reference) {
    container.BeginChunk(DXBC_FOURCC_SFI0);
    out.push_back(uint32_t(D3D_SHADER_REQUIRES_STENCIL_REF));
    out.push_back(uint32_t(D3D_SHADER_REQUIRES_STENCIL_REF >> 32));
    container.EndChunk();
  }
  container.BeginChunk(DXBC_FOURCC_STAT);
  const auto* statistics = reinterpret_cast<const uint32_t*>(&stat);
  out.insert(out.end(), statistics, statistics + sizeof(stat) / 4);
  container.EndChunk();
  const std::vector<uint8_t> bytes = container.Finish();
  out.assign(bytes.size() / 4, 0);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return w.refused_count() == 0;
}

}  // namespace qel::gpu::d3d12
