#include "gpu/null/null_command_processor.h"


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
  return shaders_.Load(shader_type, microcode, dword_count);
}

bool NullCommandProcessor::IssueDraw(uint32_t, uint32_t, const IndexBufferInfo*, bool) { return true; }

bool NullCommandProcessor::IssueCopy() { return true; }

}  // namespace qel::gpu::null
