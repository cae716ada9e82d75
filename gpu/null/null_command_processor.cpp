/*
 * Runs the back end's side of the GPU core without a device: swaps and copies do nothing, while
 * shaders and draws are kept for inspection. IssueDraw turns resolves away first, then, under
 * draws_lock_, counts the draw and fills a NullDraw from the registers and the active shaders.
 * GetDraws and GetDrawCount take the same lock and return copies, so they can be called while
 * draws still arrive.
 */
#include "gpu/null/null_command_processor.h"

#include "gpu/core/draw_decisions.h"
#include "gpu/core/registers.h"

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

void NullCommandProcessor::KeepTextureFetches(const Shader& shader, NullDraw& draw) const {
  for (const Shader::TextureBinding& binding : shader.GetTextureBindings()) {
    NullDraw::TextureFetch fetch{binding.fetch_constant, {}};
    for (uint32_t i = 0; i < 6; ++i) {
      // A texture fetch constant takes six registers in a row, so constant 2 is read from offsets
      // 12 to 17.
      fetch.words[i] = registers().Get(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + 6 * binding.fetch_constant + i);
    }
    draw.texture_fetches.push_back(fetch);
  }
}

// A draw in the copy mode of the EDRAM is a resolve, no draw. Only what a
// draw names is read: the shaders are analyzed here so that their fetches
// are known, and a fetch constant that names no buffer is kept with address
// and size 0.
bool NullCommandProcessor::IssueDraw(uint32_t primitive_type, uint32_t index_count, const IndexBufferInfo* index_buffer,
                                     bool) {
  constexpr uint32_t kEdramCopy = 6;
  // The mode is in the low three bits. A resolve leaves here before the lock, so it is neither
  // counted nor recorded.
  if ((registers().Get(xenos::reg::RB_MODECONTROL) & 7) == kEdramCopy) return IssueCopy();
  std::lock_guard lock(draws_lock_);
  // Counted before the limit is tested: after 300 draws the count is 300, while only the first 256
  // have records.
  ++draw_count_;
  if (draws_.size() >= kKeptDraws) return true;
  NullDraw draw;
  draw.primitive_type = primitive_type;
  draw.index_count = index_count;
  if (index_buffer != nullptr) {
    draw.indexed = true;
    draw.index_format = index_buffer->format;
    draw.index_base = index_buffer->guest_base;
  }
  for (Shader* shader : {GetActiveVertexShader(), GetActivePixelShader()}) {
    if (shader == nullptr) continue;
    // Must come before the bindings are read below. A shader that an earlier draw analyzed is not
    // analyzed again.
    if (!shader->IsUcodeAnalyzed()) shader->AnalyzeUcode(disassembly_);
    (shader == GetActiveVertexShader() ? draw.vertex_shader_hash : draw.pixel_shader_hash) = shader->GetUcodeDataHash();
  }
  if (Shader* vertex = GetActiveVertexShader()) {
    for (const VertexBufferBinding& binding : vertex->GetVertexBufferBindings()) {
      NullDraw::VertexFetch fetch{binding.fetch_constant, 0, 0};
      if (!draw_state::GetVertexBufferRange(registers(), binding.fetch_constant, true, fetch.address, fetch.size)) {
        // The call above writes straight into fetch, so both fields are cleared when it fails and
        // no partial range is recorded.
        fetch.address = fetch.size = 0;
      }
      draw.vertex_fetches.push_back(fetch);
    }
    KeepTextureFetches(*vertex, draw);
  }
  if (Shader* pixel = GetActivePixelShader()) KeepTextureFetches(*pixel, draw);
  draws_.push_back(std::move(draw));
  return true;
}

bool NullCommandProcessor::IssueCopy() { return true; }

std::vector<NullDraw> NullCommandProcessor::GetDraws() const {
  std::lock_guard lock(draws_lock_);
  return draws_;
}

uint64_t NullCommandProcessor::GetDrawCount() const {
  std::lock_guard lock(draws_lock_);
  return draw_count_;
}

}  // namespace qel::gpu::null
