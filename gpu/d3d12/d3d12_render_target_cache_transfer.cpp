// Ownership transfer pipelines of the host render target path: the binding
// layout and the fixed-function state of each transfer key.

#include <fmt/format.h>

#include <string>

#include "gpu/core/formats.h"
#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "kTransferVs.h"

namespace qel::gpu::d3d12 {

namespace {

const char* GetTransferFormatName(uint32_t format, bool color) {
  return color ? xenos::GetColorRenderTargetFormatName(xenos::ColorRenderTargetFormat(format))
               : xenos::GetDepthRenderTargetFormatName(xenos::DepthRenderTargetFormat(format));
}

bool TransferWritesColor(D3D12RenderTargetCache::TransferPipelineKey key) {
  return D3D12RenderTargetCache::kTransferKinds[uint32_t(key.kind())].output ==
         D3D12RenderTargetCache::TransferOutputKind::kColor;
}

}  // namespace

uint32_t D3D12RenderTargetCache::GetTransferBindingLayout(TransferPipelineKey key) const {
  const TransferKindInfo& info = kTransferKinds[uint32_t(key.kind())];
  return use_stencil_reference_output_ ? info.binding_layout_stencil_reference : info.binding_layout;
}

void D3D12RenderTargetCache::FillTransferPipelineDescription(TransferPipelineKey key, uint32_t stencil_bit,
                                                             D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc) const {
  desc = {};
  const TransferOutputKind output = kTransferKinds[uint32_t(key.kind())].output;
  for (D3D12_RENDER_TARGET_BLEND_DESC& blend : desc.BlendState.RenderTarget) {
    blend.SrcBlend = D3D12_BLEND_ONE;
    blend.DestBlend = D3D12_BLEND_ZERO;
    blend.BlendOp = D3D12_BLEND_OP_ADD;
    blend.SrcBlendAlpha = D3D12_BLEND_ONE;
    blend.DestBlendAlpha = D3D12_BLEND_ZERO;
    blend.BlendOpAlpha = D3D12_BLEND_OP_ADD;
    blend.LogicOp = D3D12_LOGIC_OP_CLEAR;
  }
  desc.SampleMask = UINT_MAX;
  desc.SampleDesc.Count = 1u << key.dest_msaa_samples();
  if (key.dest_msaa_samples() == 1 && !msaa_2x_supported_) {
    // 2x as the top-left and bottom-right samples of 4x.
    desc.SampleDesc.Count = 4;
    desc.SampleMask = 0b1001;
  }
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  desc.RasterizerState.DepthClipEnable = TRUE;
  static const D3D12_INPUT_ELEMENT_DESC kPosition = {
      "POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
  desc.InputLayout = {&kPosition, 1};
  desc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  if (output == TransferOutputKind::kColor) {
    desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    desc.NumRenderTargets = 1;
    desc.RTVFormats[0] = GetColorOwnershipTransferDXGIFormat(xenos::ColorRenderTargetFormat(key.dest_format()));
    desc.DSVFormat = DXGI_FORMAT_UNKNOWN;
    return;
  }
  desc.DSVFormat = GetDepthDSVDXGIFormat(xenos::DepthRenderTargetFormat(key.dest_format()));
  D3D12_DEPTH_STENCIL_DESC& depth_stencil = desc.DepthStencilState;
  auto set_stencil = [&](uint8_t write_mask, D3D12_STENCIL_OP depth_fail) {
    depth_stencil.StencilEnable = TRUE;
    depth_stencil.StencilReadMask = 0;
    depth_stencil.StencilWriteMask = write_mask;
    for (D3D12_DEPTH_STENCILOP_DESC* face : {&depth_stencil.FrontFace, &depth_stencil.BackFace}) {
      face->StencilFailOp = D3D12_STENCIL_OP_KEEP;
      face->StencilDepthFailOp = depth_fail;
      face->StencilPassOp = D3D12_STENCIL_OP_REPLACE;
      face->StencilFunc = D3D12_COMPARISON_FUNC_ALWAYS;
    }
  };
  if (output == TransferOutputKind::kStencilBit) {
    set_stencil(uint8_t(1u << (stencil_bit & 7)), D3D12_STENCIL_OP_KEEP);
    return;
  }
  const bool not_equal = settings().depth_transfer_not_equal_test.Get();
  depth_stencil.DepthEnable = TRUE;
  depth_stencil.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
  depth_stencil.DepthFunc = not_equal ? D3D12_COMPARISON_FUNC_NOT_EQUAL : D3D12_COMPARISON_FUNC_ALWAYS;
  if (use_stencil_reference_output_) {
    set_stencil(0xFF, not_equal ? D3D12_STENCIL_OP_REPLACE : D3D12_STENCIL_OP_KEEP);
  }
}

bool D3D12RenderTargetCache::CreateTransferPipelines(TransferPipelineKey key, D3D12_SHADER_BYTECODE vertex_shader,
                                                     D3D12_SHADER_BYTECODE pixel_shader,
                                                     ComPtr<ID3D12PipelineState>* pipelines) const {
  ID3D12Device* device = command_processor_.GetDevice();
  const bool stencil_bits = kTransferKinds[uint32_t(key.kind())].output == TransferOutputKind::kStencilBit;
  const uint32_t count = stencil_bits ? 8 : 1;
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc;
  for (uint32_t i = 0; i < count; ++i) {
    FillTransferPipelineDescription(key, i, desc);
    desc.pRootSignature = transfer_root_signatures_[GetTransferBindingLayout(key)].Get();
    desc.VS = vertex_shader;
    desc.PS = pixel_shader;
    if (FAILED(device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState,
                                                   pipelines[i].ReleaseAndGetVoidAddress()))) {
      for (uint32_t j = 0; j < count; ++j) pipelines[j].Reset();
      return false;
    }
  }
  return true;
}

const ComPtr<ID3D12PipelineState>* D3D12RenderTargetCache::GetTransferPipelines(TransferPipelineKey key) {
  const bool stencil_bits = kTransferKinds[uint32_t(key.kind())].output == TransferOutputKind::kStencilBit;
  ComPtr<ID3D12PipelineState>* slots;
  if (stencil_bits) {
    auto [it, inserted] = transfer_stencil_bit_pipelines_.try_emplace(key.value);
    if (!inserted) return it->second[0] ? it->second.data() : nullptr;
    slots = it->second.data();
  } else {
    auto [it, inserted] = transfer_pipelines_.try_emplace(key.value);
    if (!inserted) return it->second ? &it->second : nullptr;
    slots = &it->second;
  }
  // A failure stays cached as null: the transfer is not tried again.
  if (!BuildTransferPixelShader(key, built_shader_) ||
      !CreateTransferPipelines(key, {kTransferVs, sizeof(kTransferVs)},
                               {built_shader_.data(), built_shader_.size() * sizeof(uint32_t)}, slots)) {
    QEL_LOG(g_log, log::kError, "{}", GetTransferPipelineFailureMessage(key));
    return nullptr;
  }
  return slots;
}

std::string D3D12RenderTargetCache::GetTransferPipelineFailureMessage(TransferPipelineKey key) {
  const TransferKindInfo& info = kTransferKinds[uint32_t(key.kind())];
  // Both layout columns read the same kind of source.
  const char* source_name =
      GetTransferFormatName(key.source_format(), IsTransferBindingLayoutColorSource(info.binding_layout));
  const char* dest_name = GetTransferFormatName(key.dest_format(), TransferWritesColor(key));
  const uint32_t kind = uint32_t(key.kind());
  if (key.kind() == TransferKind::kColorAndHostDepthIntoDepth ||
      key.kind() == TransferKind::kDepthAndHostDepthIntoDepth) {
    return fmt::format(
        "D3D12RenderTargetCache: Failed to create a render target ownership transfer pipeline for {}-sample {} + "
        "{}-sample host depth{} -> {}-sample {} for mode {}",
        1u << key.source_msaa_samples(), source_name, 1u << key.host_depth_source_msaa_samples(),
        key.host_depth_source_is_copy() ? " copy" : "", 1u << key.dest_msaa_samples(), dest_name, kind);
  }
  return fmt::format(
      "D3D12RenderTargetCache: Failed to create a render target ownership transfer pipeline for {}-sample {} -> "
      "{}-sample {} for mode {}",
      1u << key.source_msaa_samples(), source_name, 1u << key.dest_msaa_samples(), dest_name, kind);
}

}  // namespace qel::gpu::d3d12
