#include "gpu/d3d12/d3d12_shader.h"

#include <atomic>
#include <span>
#include <string>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/dxbc/dxbc_disassembler.h"

namespace qel::gpu::d3d12 {

void D3D12Shader::D3D12Translation::DisassembleDxbcAndDxil(bool disassemble_dxbc, bool disassemble_dxil) {
  const uint64_t hash = GetShader().GetUcodeDataHash();
  std::string text;
  if (disassemble_dxbc) {
    // The listing comes from this project's own disassembler, which needs no
    // outside compiler library.
    const std::vector<uint8_t>& binary = GetTranslatedBinary();
    Expected<std::string> listing = DisassembleDXBC(std::span<const uint8_t>(binary.data(), binary.size()));
    if (listing) {
      text = std::move(*listing);
    } else {
      QEL_LOG(g_log, log::kError, "Failed to disassemble DXBC shader {:016X}", hash);
    }
  }
  if (disassemble_dxil) {
    // Converting DXBC to DXIL needs libraries that exist only on Windows and
    // are not shipped: said once, the DXBC listing stands alone.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true, std::memory_order_relaxed)) {
      QEL_LOG(g_log, log::kWarning, "DXIL disassembly of shaders is unavailable: the DXBC to DXIL converter is not present");
    }
  }
  SetHostDisassembly(std::move(text));
}

}  // namespace qel::gpu::d3d12
