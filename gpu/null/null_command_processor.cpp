#include "gpu/null/null_command_processor.h"

#include "runtime/base/hash.h"

namespace qel::gpu::null {

NullCommandProcessor::NullCommandProcessor(XenosGraphicsDriverBase& driver, const TitleInfo& title,
                                           IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch,
                                           IGuestInterrupts& interrupts)
    : CommandProcessor(driver, title, memory, write_watch, interrupts) {}

// The shaders go before the core part.
NullCommandProcessor::~NullCommandProcessor() { shaders_.clear(); }

void NullCommandProcessor::IssueSwap(uint32_t, uint32_t, uint32_t) {}

bool NullCommandProcessor::SetupContext() { return true; }

void NullCommandProcessor::ShutdownContext() { shaders_.clear(); }

Shader* NullCommandProcessor::LoadShader(uint32_t shader_type, uint32_t, const uint32_t* microcode,
                                         uint32_t dword_count) {
  // The words as they lie in guest memory, not swapped.
  const uint64_t hash = HashXXH3(microcode, size_t{dword_count} * 4);
  auto [it, inserted] = shaders_.try_emplace(hash);
  if (inserted) {
    it->second = std::make_unique<Shader>(static_cast<xenos::ShaderType>(shader_type), hash, microcode, dword_count,
                                          std::endian::big);
  }
  return it->second.get();
}

bool NullCommandProcessor::IssueDraw(uint32_t, uint32_t, const IndexBufferInfo*, bool) { return true; }

bool NullCommandProcessor::IssueCopy() { return true; }

}  // namespace qel::gpu::null
