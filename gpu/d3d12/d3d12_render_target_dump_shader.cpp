// The compute shaders that dump host render targets into the EDRAM buffer
// before a resolve reads it, generated per dump key: each thread finds its
// EDRAM element in the dispatch's tiles, loads the host sample it stands for
// and stores it packed in the guest's format. Also the caches of the dump
// pipelines and of the copy pipelines of direct host resolves.

#include <cstring>

#include <fmt/format.h>

#include "gpu/core/formats.h"
#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_util.h"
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


// Components a color target's dump reads (0 for formats without host
// render targets) and whether it reads them as raw bits.
uint32_t DumpSourceComponents(ColorFormat format, bool& integer) {
  integer = false;
  switch (format) {
    case ColorFormat::k_8_8_8_8:
    case ColorFormat::k_8_8_8_8_GAMMA:
    case ColorFormat::k_2_10_10_10:
    case ColorFormat::k_2_10_10_10_AS_10_10_10_10:
    case ColorFormat::k_2_10_10_10_FLOAT:
    case ColorFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16:
      return 4;
    case ColorFormat::k_16_16:
    case ColorFormat::k_16_16_FLOAT:
    case ColorFormat::k_32_32_FLOAT:
      integer = true;
      return 2;
    case ColorFormat::k_16_16_16_16:
    case ColorFormat::k_16_16_16_16_FLOAT:
      integer = true;
      return 4;
    case ColorFormat::k_32_FLOAT:
      integer = true;
      return 1;
    default:
      return 0;
  }
}

}  // namespace

bool D3D12RenderTargetCache::BuildDumpShader(DumpPipelineKey key, std::vector<uint32_t>& out) const {
  out.clear();
  const bool depth = key.is_depth();
  const auto color_format = ColorFormat(key.resource_format());
  bool integer = false;
  const uint32_t components = depth ? 1 : DumpSourceComponents(color_format, integer);
  if (!components || key.msaa_samples() > 2 || (depth && key.resource_format() > 1)) return false;
  const bool is_64bpp = key.Is64bpp();
  const uint32_t samples = key.msaa_samples();
  const uint32_t sx = draw_resolution_scale_x(), sy = draw_resolution_scale_y();
  // Elements per tile row, rows per tile, elements per tile.
  const uint32_t width = is_64bpp ? 40 * sx : 80 * sx;
  const uint32_t height = 16 * sy;
  const uint32_t tile_size = width * height;

  std::vector<uint32_t> code;
  DXBCStatistics stat = {};
  DXBCCodeWriter w(code, stat);
  code.push_back(D3D10_SB_TOKENIZED_PROGRAM_VERSION_TOKEN(D3D11_SB_COMPUTE_SHADER, 5, 1));
  code.push_back(0);
  constexpr uint32_t kCB = D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER;
  constexpr uint32_t kResource = D3D10_SB_OPERAND_TYPE_RESOURCE;
  constexpr uint32_t kUAV = D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW;
  w.EmitDclGlobalFlags(D3D12_SB_GLOBAL_FLAG_ALL_RESOURCES_BOUND);
  // xe_edram_dump_offsets (b0) and xe_edram_dump_pitches (b1).
  w.EmitDclConstantBuffer(S::Range(kCB, 0, 0, 0), 1, false, 0);
  w.EmitDclConstantBuffer(S::Range(kCB, 1, 1, 1), 1, false, 0);
  const uint32_t dimension = samples ? D3D10_SB_RESOURCE_DIMENSION_TEXTURE2DMS : D3D10_SB_RESOURCE_DIMENSION_TEXTURE2D;
  const bool float_source = depth || !integer;
  w.EmitDclResource(dimension,
                    DXBCCodeWriter::ReturnTypeToken(float_source ? D3D10_SB_RETURN_TYPE_FLOAT
                                                                 : D3D10_SB_RETURN_TYPE_UINT),
                    S::Range(kResource, 0, 0, 0), 0, 0);
  if (depth) {
    w.EmitDclResource(dimension, DXBCCodeWriter::ReturnTypeToken(D3D10_SB_RETURN_TYPE_UINT),
                      S::Range(kResource, 1, 1, 1), 0, 0);
  }
  w.EmitDclUAVTyped(D3D10_SB_RESOURCE_DIMENSION_BUFFER, 0, DXBCCodeWriter::ReturnTypeToken(D3D10_SB_RETURN_TYPE_UINT),
                    S::Range(kUAV, 0, 0, 0), 0);
  w.EmitDclInput(D(D3D11_SB_OPERAND_TYPE_INPUT_THREAD_ID, 0x3));
  // r0 the addressing, r1.x the element, r2 the sample and r0.xy its packed
  // element.
  w.EmitDclTemps(3);
  w.EmitDclThreadGroup(40, 16, 1);

  const S offsets = S(kCB, D3D10_SB_4_COMPONENT_NOSWIZZLE, 3, 0, 0, 0).Select(0);
  const S pitches = S(kCB, D3D10_SB_4_COMPONENT_NOSWIZZLE, 3, 1, 1, 0).Select(0);
  const S thread_id(D3D11_SB_OPERAND_TYPE_INPUT_THREAD_ID, Swizzle(0, 1, 0, 1));

  // r0.xy: the tile column and row in the dispatch, r0.zw the element's
  // column and row in the tile.
  w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 0x3, T(0, 0x3), T(0, 0xC), thread_id, L4(width, height, width, height));
  // r0.x: the absolute tile, not wrapped.
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0x7, T(1, 0x1), L(10), L(0), pitches);
  w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(0, 0x1), R(0, 1), R(1, 0), R(0, 0));
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0x7, T(1, 0x1), L(12), L(0), offsets);
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0x3, T(0, 0x1), R(0, 0), R(1, 0));
  // r1.x: the element in the EDRAM of 2048 tiles.
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(1, 0x1), R(0, 0), L(2047));
  w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(1, 0x1), R(1, 0), L(tile_size), R(0, 2));
  w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(1, 0x1), R(0, 3), L(width), R(1, 0));
  if (depth) {
    // Depth tiles hold the two halves of each row swapped.
    w.EmitDestSrc2(D3D10_SB_OPCODE_UGE, 0x3, T(1, 0x2), R(0, 2), L(width / 2));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0x1, T(1, 0x2), R(1, 1), L(uint32_t(-int32_t(width / 2))), L(width / 2));
    w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0x3, T(1, 0x1), R(1, 0), R(1, 1));
  }
  // r0.x: the tile relative to the render target; r0.y its row and r1.z its
  // column there (the division writes no register it reads).
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0x7, T(1, 0x2), L(11), L(12), offsets);
  S base = R(1, 1);
  base.negate = true;
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0x3, T(0, 0x1), R(0, 0), base);
  w.EmitDestSrc3(D3D11_SB_OPCODE_UBFE, 0x7, T(1, 0x2), L(10), L(10), pitches);
  w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 0x3, T(0, 0x2), T(1, 0x4), R(0, 0), R(1, 1));
  // r0.xy: the sample in the host render target.
  w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(0, 0x1), R(1, 2), L(width), R(0, 2));
  w.EmitDestSrc3(D3D10_SB_OPCODE_IMAD, 0x7, T(0, 0x2), R(0, 1), L(height), R(0, 3));
  // r0.z: the host sample index; r0.xy the host pixel.
  if (samples == 1) {
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(0, 0x4), R(0, 1), L(1));
    // Native 2x has its top sample as 1; 2x held in 4x targets uses 0 and 3.
    const bool native_2x = IsNative2xMsaa();
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0x1, T(0, 0x4), R(0, 2), L(native_2x ? 0 : 3), L(native_2x ? 1 : 0));
    w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(0, 0x2), R(0, 1), L(1));
  } else if (samples == 2) {
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0x3, T(0, 0xC), R4(0, Swizzle(0, 0, 0, 1)), L(1));
    w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0xF, T(0, 0x4), L(1), L(1), R(0, 3), R(0, 2));
    w.EmitDestSrc2(D3D10_SB_OPCODE_USHR, 0x3, T(0, 0x3), R4(0), L(1));
  } else {
    w.EmitMov(T(0, 0xC), L(0), false, 0x1);
  }
  const S source = S::Range(kResource, 0, 0, 0);
  const S stencil = S::Range(kResource, 1, 1, 1);
  const uint32_t read_mask = depth ? 0x1 : (1u << components) - 1;
  if (samples) {
    w.EmitLdMs(T(2, read_mask), R4(0), 0x3, source, R(0, 2));
    if (depth) w.EmitLdMs(T(2, 0x2), R4(0), 0x3, stencil, R(0, 2));
  } else {
    w.EmitLd(T(2, read_mask), R4(0), 0xF, source);
    if (depth) w.EmitLd(T(2, 0x2), R4(0), 0xF, stencil);
  }

  // r0.x (and r0.y): the packed element.
  if (depth) {
    if (xenos::DepthRenderTargetFormat(key.resource_format()) == xenos::DepthRenderTargetFormat::kD24FS8) {
      DXBCShaderTranslator::EmitFloat32ToDepth20e4(
          w, 0, 0, 2, 0, 0, 1, IsDepthFloat24Rounded() && !IsDepthFloat24ConvertedInPixelShader(), true);
    } else {
      w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, T(2, 0x1), R(2, 0), S::Float(16777215.0f));
      w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NE, 0, T(2, 0x1), R(2, 0));
      w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, T(0, 0x1), R(2, 0));
    }
    w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0xF, T(0, 0x1), L(24), L(8), R(0, 0), R(2, 1));
  } else {
    switch (color_format) {
      case ColorFormat::k_8_8_8_8:
      case ColorFormat::k_8_8_8_8_GAMMA:
        if (color_format == ColorFormat::k_8_8_8_8_GAMMA) {
          if (gamma_render_target_as_unorm16_) {
            // A linear k / 1023 may be held a little below itself in 16 bits:
            // half a 16-bit step keeps the truncating conversion on the
            // value that was written.
            w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, T(2, 0x7), R4(2), S::Float(0.5f / 65535.0f));
          }
          for (uint32_t i = 0; i < 3; ++i) DXBCShaderTranslator::EmitLinearToGamma(w, 2, i, 2, i, 0, 0, 0, 1);
        }
        w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, T(2, 0xF), R4(2), S::Float(255.0f), S::Float(0.5f), 0);
        w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, T(2, 0xF), R4(2));
        w.EmitMov(T(0, 0x1), R(2, 0), false, 0x1);
        for (uint32_t i = 1; i < 4; ++i) {
          w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0xF, T(0, 0x1), L(8), L(8 * i), R(2, i), R(0, 0));
        }
        break;
      case ColorFormat::k_2_10_10_10:
      case ColorFormat::k_2_10_10_10_AS_10_10_10_10:
        w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, T(2, 0xF), R4(2), S::Float(1023.0f, 1023.0f, 1023.0f, 3.0f),
                       S::Float(0.5f), 0);
        w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, T(2, 0xF), R4(2));
        [[fallthrough]];
      case ColorFormat::k_2_10_10_10_FLOAT:
      case ColorFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16:
        if (color_format == ColorFormat::k_2_10_10_10_FLOAT ||
            color_format == ColorFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16) {
          for (uint32_t i = 0; i < 3; ++i) DXBCShaderTranslator::EmitFloat32To7e3(w, 2, i, 2, i, 0, 0);
          // Alpha from the float target clamped to [0, 1] before it becomes
          // 2 bits (a saturated result of the scaling would keep only 0 or 1).
          w.EmitDestSrc1(D3D10_SB_OPCODE_MOV, 0, T(2, 0x8), R(2, 3), 1);
          w.EmitDestSrc3(D3D10_SB_OPCODE_MAD, 0, T(2, 0x8), R(2, 3), S::Float(3.0f), S::Float(0.5f), 0);
          w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, T(2, 0x8), R(2, 3));
        }
        w.EmitMov(T(0, 0x1), R(2, 0), false, 0x1);
        for (uint32_t i = 1; i < 4; ++i) {
          w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0xF, T(0, 0x1), L(i == 3 ? 2 : 10), L(10 * i), R(2, i), R(0, 0));
        }
        break;
      case ColorFormat::k_16_16:
      case ColorFormat::k_16_16_FLOAT:
        w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0xF, T(0, 0x1), L(16), L(16), R(2, 1), R(2, 0));
        break;
      case ColorFormat::k_16_16_16_16:
      case ColorFormat::k_16_16_16_16_FLOAT:
        w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 0xF, T(0, 0x3), L(16), L(16), R4(2, Swizzle(1, 3, 0, 0)),
                       R4(2, Swizzle(0, 2, 0, 0)));
        break;
      case ColorFormat::k_32_FLOAT:
        w.EmitMov(T(0, 0x1), R(2, 0), false, 0x1);
        break;
      default:
        w.EmitMov(T(0, 0x3), R4(2), false, 0x3);
        break;
    }
  }
  w.EmitStoreUAVTyped(D(kUAV, 0xF, 2, 0, 0), R4(1, Swizzle(0, 0, 0, 0)),
                      is_64bpp ? R4(0, Swizzle(0, 1, 1, 1)) : R4(0, Swizzle(0, 0, 0, 0)));
  w.EmitRet();
  code[1] = uint32_t(code.size());

  DXBCContainerWriter container(out, 5);
  container.BeginChunk(DXBC_FOURCC_RDEF);
  {
    DXBCResourceDefinitions rdef;
    rdef.version = RDEF_VERSION(RDEF_PROGRAM_COMPUTE, 5, 1);
    // No preshader, flow control preferred, IEEE strictness, all resources
    // bound.
    rdef.compile_flags = 0x202500;
    rdef.creator = "QelGlue";
    rdef.types = {{D3D_SVC_SCALAR, D3D_SVT_UINT, 1, 1, 0, "dword"}};
    rdef.variables = {{"xe_edram_dump_offsets", 0, 4, D3D_SVF_USED, 0},
                      {"xe_edram_dump_pitches", 0, 4, D3D_SVF_USED, 0}};
    rdef.constant_buffers = {{"xe_edram_dump_offsets", 0, 1, 16, 0, D3D_CT_CBUFFER},
                             {"xe_edram_dump_pitches", 1, 1, 16, 0, D3D_CT_CBUFFER}};
    const uint32_t rdef_dimension = samples ? D3D_SRV_DIMENSION_TEXTURE2DMS : D3D_SRV_DIMENSION_TEXTURE2D;
    const uint32_t sample_count = samples ? 0u : 0xFFFFFFFFu;
    rdef.bindings.push_back({"xe_edram_dump_source", D3D_SIT_TEXTURE,
                             uint32_t(float_source ? D3D_RETURN_TYPE_FLOAT : D3D_RETURN_TYPE_UINT), rdef_dimension,
                             sample_count, 0, 1, 4 * (components - 1), 0, 0});
    if (depth) {
      rdef.bindings.push_back({"xe_edram_dump_stencil", D3D_SIT_TEXTURE, D3D_RETURN_TYPE_UINT, rdef_dimension,
                               sample_count, 1, 1, 4, 0, 1});
    }
    rdef.bindings.push_back({"xe_edram", D3D_SIT_UAV_RWTYPED, D3D_RETURN_TYPE_UINT, D3D_SRV_DIMENSION_BUFFER,
                             0xFFFFFFFFu, 0, 1, 0, 0, 0});
    rdef.bindings.push_back({"xe_edram_dump_offsets", D3D_SIT_CBUFFER, 0, 0, 0, 0, 1, D3D_SIF_USERPACKED, 0, 0});
    rdef.bindings.push_back({"xe_edram_dump_pitches", D3D_SIT_CBUFFER, 0, 0, 0, 1, 1, D3D_SIF_USERPACKED, 0, 1});
    WriteResourceDefinitions(out, rdef);
  }
  container.EndChunk();
  container.BeginChunk(DXBC_FOURCC_ISGN);
  WriteSignature(out, {}, false);
  container.EndChunk();
  container.BeginChunk(DXBC_FOURCC_OSGN);
  WriteSignature(out, {}, false);
  container.EndChunk();
  container.BeginChunk(DXBC_FOURCC_SHEX);
  out.insert(out.end(), code.begin(), code.end());
  container.EndChunk();
  container.BeginChunk(DXBC_FOURCC_STAT);
  const auto* statistics = reinterpret_cast<const uint32_t*>(&stat);
  out.insert(out.end(), statistics, statistics + sizeof(stat) / 4);
  container.EndChunk();
  const std::vector<uint8_t> bytes = container.Finish();
  out.assign(bytes.size() / 4, 0);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return w.refused_count() == 0;
}

std::string D3D12RenderTargetCache::GetDumpPipelineName(DumpPipelineKey key) {
  return fmt::format("RT Dump {} {}xMSAA", GetDumpFormatName(key), 1u << key.msaa_samples());
}

const char* D3D12RenderTargetCache::GetDumpFormatName(DumpPipelineKey key) {
  return key.is_depth() ? xenos::GetDepthRenderTargetFormatName(xenos::DepthRenderTargetFormat(key.resource_format()))
                        : xenos::GetColorRenderTargetFormatName(ColorFormat(key.resource_format()));
}

ID3D12PipelineState* D3D12RenderTargetCache::GetOrCreateDumpPipeline(DumpPipelineKey key) {
  auto [it, inserted] = dump_pipelines_.try_emplace(key.value);
  if (!inserted) return it->second.Get();
  // A failure stays cached as null: the key is not tried again.
  if (BuildDumpShader(key, built_shader_)) {
    it->second = CreateComputePipeline(command_processor_.GetDevice(), built_shader_.data(),
                                       built_shader_.size() * sizeof(uint32_t),
                                       GetDumpRootSignature(key.is_depth()));
  }
  if (!it->second) {
    QEL_LOG(g_log, log::kError,
            "D3D12RenderTargetCache: Failed to create a render target dumping pipeline for {}-sample render targets "
            "with format {}",
            1u << key.msaa_samples(), GetDumpFormatName(key));
    return nullptr;
  }
  SetObjectName(it->second.Get(), GetDumpPipelineName(key));
  return it->second.Get();
}

ID3D12PipelineState* D3D12RenderTargetCache::GetDirectHostResolvePipeline(uint64_t key) {
  auto [it, inserted] = direct_host_resolve_pipelines_.try_emplace(key, nullptr);
  if (inserted) {
    const uint32_t index = uint32_t(key >> 32) & 0xFF;
    if (index < draw_state::kResolveCopyShaderCount) it->second = resolve_copy_pipelines_[index].Get();
  }
  return it->second;
}

}  // namespace qel::gpu::d3d12
