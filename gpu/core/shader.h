#pragma once

// One guest shader: its microcode in host order, the hash it is known by, the
// one-time analysis of the microcode (bindings, constants used, exports,
// labels, the disassembly text) and the host translations made from it. Back
// ends derive from Shader and Shader::Translation.

#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gpu/core/ucode.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu {

struct VertexBufferBinding {
  uint32_t binding_index = 0;
  uint32_t fetch_constant = 0;
  uint32_t stride_words = 0;
  std::vector<ParsedVertexFetchInstruction> vertex_fetches;
};

class Shader {
 public:
  struct TextureBinding {
    uint64_t binding_index = 0;
    uint32_t fetch_constant = 0;
    ParsedTextureFetchInstruction fetch_instr;
  };

  struct ConstantRegisterMap {
    uint64_t float_constants_used[4] = {};
    uint32_t loop_constants_used = 0;
    uint32_t bool_constants_used[8] = {};
    uint32_t vertex_fetch_constants_used[3] = {};
    uint32_t float_constant_count = 0;
    bool float_constants_relative = false;
  };

  struct ControlFlowMemExportState {
    uint8_t em_potentially_written_before = 0;
    uint8_t em_written_by_instruction = 0;
  };

  enum class HostVertexShaderType : uint32_t {
    kVertex = 0,
    kLineDomainCPIndexed = 1,
    kLineDomainPatchIndexed = 2,
    kTriangleDomainCPIndexed = 3,
    kTriangleDomainPatchIndexed = 4,
    kQuadDomainCPIndexed = 5,
    kQuadDomainPatchIndexed = 6,
    kMemExportCompute = 8,
    kPointListAsTriangleStrip = 9,
    kRectangleListAsTriangleStrip = 10,
  };
  static constexpr uint32_t kHostVertexShaderTypeBitCount = 4;
  static constexpr bool IsHostVertexShaderTypeDomain(HostVertexShaderType type) {
    return uint32_t(type) >= 1 && uint32_t(type) <= 6;
  }

  struct Error {
    bool is_fatal = false;
    std::string message;
  };

  class Translation {
   public:
    Translation(Shader& shader, uint64_t modification) : shader_(shader), modification_(modification) {}
    virtual ~Translation() = default;

    Shader& GetShader() const { return shader_; }
    uint64_t GetModification() const { return modification_; }
    bool IsValid() const { return is_valid_; }
    bool IsTranslated() const { return is_translated_; }
    const std::vector<Error>& GetErrors() const { return errors_; }
    const std::vector<uint8_t>& GetTranslatedBinary() const { return translated_binary_; }
    const std::string& GetHostDisassembly() const { return host_disassembly_; }
    void SetHostDisassembly(std::string disassembly) { host_disassembly_ = std::move(disassembly); }

    // Writes the translated code, and the host disassembly when there is one,
    // into the folder. Only for a valid translation; returns the two paths
    // written (empty where nothing was written).
    std::pair<std::filesystem::path, std::filesystem::path> DumpTranslation(const std::filesystem::path& folder,
                                                                            const char* extension) const;

   protected:
    Translation(const Translation&) = default;
    void Invalidate() { is_valid_ = false; }

   private:
    friend class Shader;
    friend class ShaderTranslator;

    Shader& shader_;
    uint64_t modification_;
    bool is_valid_ = false;
    bool is_translated_ = false;
    std::vector<Error> errors_;
    std::vector<uint8_t> translated_binary_;
    std::string host_disassembly_;
  };

  // Copies the words; big-endian words are swapped to host order.
  Shader(xenos::ShaderType type, uint64_t ucode_data_hash, const uint32_t* ucode_dwords, size_t ucode_dword_count,
         std::endian ucode_source_endian = std::endian::big);
  virtual ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  xenos::ShaderType GetType() const { return type_; }
  const uint32_t* GetUcodeDwords() const { return ucode_data_.data(); }
  uint32_t GetUcodeDwordCount() const { return uint32_t(ucode_data_.size()); }
  const std::vector<uint32_t>& GetUcodeData() const { return ucode_data_; }
  uint64_t GetUcodeDataHash() const { return ucode_data_hash_; }

  bool IsUcodeAnalyzed() const { return is_ucode_analyzed_; }
  const std::string& GetUcodeDisassembly() const { return ucode_disassembly_; }
  const std::vector<VertexBufferBinding>& GetVertexBufferBindings() const { return vertex_bindings_; }
  const std::vector<TextureBinding>& GetTextureBindings() const { return texture_bindings_; }
  const ConstantRegisterMap& GetConstantRegisterMap() const { return constant_register_map_; }
  const std::set<uint32_t>& GetLabelAddresses() const { return label_addresses_; }
  uint32_t GetCFPairIndexBound() const { return cf_pair_index_bound_; }
  uint32_t GetRegisterStaticAddressBound() const { return register_static_address_bound_; }
  bool HasRegisterDynamicAddressing() const { return uses_register_dynamic_addressing_; }
  uint32_t GetDynamicAddressableRegisterCount(uint32_t program_register_count) const;
  uint32_t GetWritesInterpolators() const { return writes_interpolators_; }
  uint32_t GetWritesPointSizeEdgeFlagKillVertex() const { return writes_point_size_edge_flag_kill_vertex_; }
  uint32_t GetWritesColorTargets() const { return writes_color_targets_; }
  bool IsColorTargetWritten(uint32_t index) const { return (writes_color_targets_ >> (index & 31)) & 1; }
  bool DoesKillPixels() const { return kills_pixels_; }
  bool HasTextureFetchInstructionResults() const { return has_texture_fetch_instruction_results_; }
  bool IsDepthWritten() const { return writes_depth_; }
  const std::vector<ControlFlowMemExportState>& GetControlFlowMemExportState() const { return cf_memexport_info_; }
  uint8_t GetMemExportEMWritten() const { return memexport_eM_written_; }
  uint8_t GetMemExportEMPotentiallyWrittenBeforeEnd() const { return memexport_eM_potentially_written_before_end_; }
  const std::set<uint32_t>& GetMemExportStreamConstants() const { return memexport_stream_constants_; }
  bool IsImplicitEarlyZWriteAllowed() const { return !kills_pixels_ && !writes_depth_ && !memexport_eM_written_; }

  // The interpolators a pixel shader reads, given SQ_PROGRAM_CNTL and
  // SQ_CONTEXT_MISC; `param_gen_interpolator_out` gets the interpolator that
  // receives the generated parameters, or 0xFFFFFFFF.
  uint32_t GetInterpolatorInputMask(uint32_t sq_program_cntl, uint32_t sq_context_misc,
                                    uint32_t& param_gen_interpolator_out) const;

  // Runs the analysis once (later calls do nothing) and, with a dump folder,
  // dumps the microcode and its disassembly there.
  void AnalyzeUcode(string::StringBuffer& ucode_disassembly_buffer, const std::filesystem::path& dump_folder = {});

  // Writes the microcode words (and, once analysed, the disassembly) into the
  // folder; returns the two paths (empty where nothing was written).
  std::pair<std::filesystem::path, std::filesystem::path> DumpUcode(const std::filesystem::path& folder) const;

  const std::unordered_map<uint64_t, std::unique_ptr<Translation>>& GetTranslations() const { return translations_; }
  Translation* GetTranslation(uint64_t modification) const;
  Translation* GetOrCreateTranslation(uint64_t modification, bool* is_new = nullptr);
  void DestroyTranslation(uint64_t modification);

  uint32_t GetUcodeStorageIndex() const { return ucode_storage_index_; }
  void SetUcodeStorageIndex(uint32_t index) { ucode_storage_index_ = index; }

  // The number of clause instructions of `exec` that lie inside the
  // microcode: a clause that runs past the last word is cut there.
  uint32_t GetClauseInstructionCount(const ParsedExecInstruction& exec) const;

 protected:
  virtual std::unique_ptr<Translation> CreateTranslationInstance(uint64_t modification);

 private:
  void GatherExecInformation(const ParsedExecInstruction& exec, uint32_t* previous_full_fetch,
                             uint32_t& unique_texture_bindings, string::StringBuffer& out);
  void GatherVertexFetchInformation(const uint32_t* words, uint32_t* previous_full_fetch,
                                    string::StringBuffer& out);
  void GatherTextureFetchInformation(const uint32_t* words, uint32_t& unique_texture_bindings,
                                     string::StringBuffer& out);
  void GatherAluInstructionInformation(const uint32_t* words, uint32_t exec_cf_index, string::StringBuffer& out);
  void GatherOperandInformation(const InstructionOperand& operand);
  void GatherFetchResultInformation(const InstructionResult& result);
  void GatherAluResultInformation(const InstructionResult& result, uint32_t exec_cf_index);
  void PropagateMemExport();

  xenos::ShaderType type_;
  std::vector<uint32_t> ucode_data_;
  uint64_t ucode_data_hash_;
  bool is_ucode_analyzed_ = false;
  std::string ucode_disassembly_;
  std::vector<VertexBufferBinding> vertex_bindings_;
  std::vector<TextureBinding> texture_bindings_;
  ConstantRegisterMap constant_register_map_;
  std::set<uint32_t> label_addresses_;
  uint32_t cf_pair_index_bound_ = 0;
  uint32_t register_static_address_bound_ = 0;
  uint32_t writes_interpolators_ = 0;
  uint32_t writes_point_size_edge_flag_kill_vertex_ = 0;
  uint32_t writes_color_targets_ = 0;
  bool uses_register_dynamic_addressing_ = false;
  bool kills_pixels_ = false;
  bool has_texture_fetch_instruction_results_ = false;
  bool writes_depth_ = false;
  std::vector<ControlFlowMemExportState> cf_memexport_info_;
  uint8_t memexport_eM_written_ = 0;
  uint8_t memexport_eM_potentially_written_before_end_ = 0;
  std::set<uint32_t> memexport_stream_constants_;
  std::unordered_map<uint64_t, std::unique_ptr<Translation>> translations_;
  uint32_t ucode_storage_index_ = 0xFFFFFFFFu;
  // Analysis: damaged microcode is reported once per shader.
  bool reported_clause_past_end_ = false;
};

// Guest shaders of a back end, one per hash of the microcode as it lies in
// guest memory (not swapped), kept until cleared.
class ShaderStore {
 public:
  Shader* Load(uint32_t shader_type, const uint32_t* microcode, uint32_t dword_count);
  size_t size() const { return shaders_.size(); }
  void clear() { shaders_.clear(); }

 private:
  std::unordered_map<uint64_t, std::unique_ptr<Shader>> shaders_;
};

}  // namespace qel::gpu
