#pragma once

// DXBC containers: the header with its chunk table, chunk strings, the
// container checksum, and the writers of the signature (ISGN, OSGN, OSG5,
// PCSG) and resource definition (RDEF) chunks from plain models that the
// translator, the assembler and the back end's generated shaders fill.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel::gpu {

// Appends `text` NUL-terminated and padded with 0xAB to whole dwords; returns
// the padded length in bytes.
uint32_t AppendChunkString(std::vector<uint32_t>& words, std::string_view text);

// The hashing of the container checksum: MD5's compression function over the
// bytes after the checksum field, with the container's own padding. Takes any
// length in any number of appends.
class DxbcChecksumHash {
 public:
  DxbcChecksumHash();
  void Append(const void* data, size_t size);
  // The four state words once the padding is compressed.
  void Finish(uint32_t out[4]);

 private:
  void Compress(const uint8_t block[64]);

  uint64_t bit_count_ = 0;
  uint32_t state_[4];
  uint8_t block_[64];
};

// The checksum of a complete container of `size` bytes (bytes 20 on are
// hashed). A container shorter than its 20-byte checksum prefix is refused:
// false, and `out` is left alone.
bool DxbcChecksum(const void* container, uint32_t size, uint32_t out[4]);

// Builds a container in a word vector: the header and chunk table first, then
// each chunk between BeginChunk and EndChunk (its data appended by the
// caller), then Finish writes the header and the checksum.
class DXBCContainerWriter {
 public:
  DXBCContainerWriter(std::vector<uint32_t>& words, uint32_t chunk_count);
  void BeginChunk(uint32_t fourcc);
  void EndChunk();
  uint32_t chunk_count() const { return chunk_count_; }
  // The container bytes.
  std::vector<uint8_t> Finish();

 private:
  std::vector<uint32_t>& words_;
  uint32_t chunk_count_;
  uint32_t next_chunk_ = 0;
  uint32_t chunk_offset_ = 0;
  uint32_t chunk_fourcc_ = 0;
};

// One element of an input, output or patch constant signature.
struct DXBCSignatureElement {
  std::string name;
  uint32_t semantic_index = 0;
  uint32_t system_value = 0;
  uint32_t component_type = 0;
  uint32_t register_index = 0;
  uint8_t mask = 0;
  // Read mask of inputs, never-written mask of outputs.
  uint8_t rw_mask = 0;
  // OSG5 only.
  uint32_t stream = 0;
  friend bool operator==(const DXBCSignatureElement&, const DXBCSignatureElement&) = default;
};

// The data of a signature chunk: count, offset 8, the elements (with their
// stream for OSG5), then the names, each distinct name once.
void WriteSignature(std::vector<uint32_t>& words, std::span<const DXBCSignatureElement> elements, bool with_stream);

// Resource definitions (shader model 5 RDEF).
struct DXBCRdefType {
  uint16_t variable_class = 0;
  uint16_t variable_type = 0;
  uint16_t rows = 1;
  uint16_t columns = 1;
  uint16_t elements = 0;
  std::string name;
  friend bool operator==(const DXBCRdefType&, const DXBCRdefType&) = default;
};
struct DXBCRdefVariable {
  std::string name;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t flags = 0;
  // Index into the type list.
  uint32_t type = 0;
  friend bool operator==(const DXBCRdefVariable&, const DXBCRdefVariable&) = default;
};
struct DXBCRdefConstantBuffer {
  std::string name;
  // The buffer's variables: a run of the variable list.
  uint32_t first_variable = 0;
  uint32_t variable_count = 0;
  uint32_t size = 0;
  uint32_t flags = 0;
  uint32_t type = 0;
  friend bool operator==(const DXBCRdefConstantBuffer&, const DXBCRdefConstantBuffer&) = default;
};
struct DXBCRdefBinding {
  std::string name;
  uint32_t input_type = 0;
  uint32_t return_type = 0;
  uint32_t dimension = 0;
  uint32_t sample_count = 0;
  uint32_t bind_point = 0;
  // 0 = unbounded.
  uint32_t bind_count = 1;
  uint32_t flags = 0;
  uint32_t space = 0;
  uint32_t range_id = 0;
  friend bool operator==(const DXBCRdefBinding&, const DXBCRdefBinding&) = default;
};
struct DXBCResourceDefinitions {
  // Program kind in bits 16-31, then major and minor version.
  uint32_t version = 0;
  uint32_t compile_flags = 0;
  std::string creator;
  std::vector<DXBCRdefType> types;
  // In the order they are written; each buffer names its run.
  std::vector<DXBCRdefVariable> variables;
  std::vector<DXBCRdefConstantBuffer> constant_buffers;
  std::vector<DXBCRdefBinding> bindings;
  friend bool operator==(const DXBCResourceDefinitions&, const DXBCResourceDefinitions&) = default;
};

// The RDEF data in the order: header, creator, type names, types, variable
// names, variables, buffer names, buffers, binding names, bindings. A name
// written before is shared, except that variable names share only with
// variable names: the type list ends where the variable names begin.
void WriteResourceDefinitions(std::vector<uint32_t>& words, const DXBCResourceDefinitions& definitions);

}  // namespace qel::gpu
